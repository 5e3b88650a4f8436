# Checks the labels CI selects by (scripts/test.sh): the tests that run the
# real programs with the thread count of OMP_NUM_THREADS carry "threads" (the
# end-to-end ones "e2e_threads"); unit tests, reference cases (which set
# their thread counts) and tests that compare thread counts themselves do not.
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P check_labels.cmake
function(listed label out)
  execute_process(COMMAND ${CTEST} -N -L ${label} WORKING_DIRECTORY ${BUILD_DIR}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N -L ${label} failed (${status})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect text label name wanted)
  string(FIND "${text}" ": ${name}\n" at)
  if(wanted AND at EQUAL -1)
    message(SEND_ERROR "label ${label}: ${name} is missing")
  elseif(NOT wanted AND NOT at EQUAL -1)
    message(SEND_ERROR "label ${label}: ${name} should not be there")
  endif()
endfunction()

listed(threads threads_text)
expect("${threads_text}" threads UzColumnRun.EveryStepClosesItsWaterBalance TRUE)
expect("${threads_text}" threads ExampleValley.StatisticsHoldEveryStepOfBothZones TRUE)
expect("${threads_text}" threads UzColumnRun.ValleyIdenticalForAnyThreadCountAndSchedule FALSE)
expect("${threads_text}" threads ExampleValley.ResultsDoNotDependOnThreads FALSE)
expect("${threads_text}" threads case_example_valley_threads1 FALSE)
expect("${threads_text}" threads GridTable.FindGrid FALSE)
expect("${threads_text}" threads thread_counts_whole FALSE)

listed(e2e e2e_text)
expect("${e2e_text}" e2e ExampleValley.StatisticsHoldEveryStepOfBothZones TRUE)
expect("${e2e_text}" e2e ExampleValley.ResultsDoNotDependOnThreads TRUE)
expect("${e2e_text}" e2e UzColumnRun.EveryStepClosesItsWaterBalance FALSE)
