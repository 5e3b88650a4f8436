# Runs one reference case and compares its outputs with the stored references,
# or stores the outputs as the new references.
#
#   cmake -DCASE_DIR=<tests/cases/name> -DWORK_DIR=<folder> -DBIN_DIR=<build/apps>
#         -DCOMPARER=<compare_outputs> [-DMODE=regenerate] -P run_case.cmake
#
# The case folder holds case.cmake, which sets
#   CASE_GENERATOR       a program of BIN_DIR run as "<generator> <work folder>"
#                        before the run (optional)
#   CASE_GENERATOR_ARGS  further arguments of the generator (optional)
#   CASE_PROGRAM         the program of BIN_DIR under test (orvanvzo64)
#   CASE_ARGS            its arguments (the control file, options)
#   CASE_EXIT_STATUS     the exit status it must end with
#   CASE_OUTPUT          the folder of the work folder whose files are compared
#   CASE_TOLERANCE       largest absolute difference taken as equal (0: exact)
#   CASE_COMPARED        the files of CASE_OUTPUT kept as references and
#                        compared, as globs (optional; default every file)
#   CASE_CONTINUE_DAY    a continued run (optional): after the run above,
#                        the generator writes the first part, its arguments
#                        and "--days <day - 1>", into <work>/first, and the
#                        part that continues it from the first part's end
#                        state, its arguments and "--start-day <day> --state
#                        ../first/out/", into <work>/continued; both run as
#                        the program above (make_example_basin: a later
#                        option replaces an earlier one)
#   CASE_CONTINUED_COMPARED  the files of the continued part's CASE_OUTPUT
#                        compared with the references, which the run above
#                        wrote: a continued run ends as the unbroken one
# and may hold input/, whose files are copied into the work folder first.
# The references are <case>/reference/: the files of CASE_OUTPUT.
# The work folder is emptied first and left behind for a look after a failure.
cmake_minimum_required(VERSION 3.22)
foreach(var CASE_DIR WORK_DIR BIN_DIR COMPARER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_case.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED MODE)
  set(MODE compare)
endif()

set(CASE_GENERATOR "")
set(CASE_GENERATOR_ARGS "")
set(CASE_ARGS "")
set(CASE_EXIT_STATUS 0)
set(CASE_TOLERANCE 0)
set(CASE_COMPARED "")
set(CASE_CONTINUE_DAY "")
set(CASE_CONTINUED_COMPARED "")
include(${CASE_DIR}/case.cmake)

# Writes the folder (generator and input/) and runs the program in it.
function(run_in folder)
  file(MAKE_DIRECTORY ${folder})
  if(EXISTS ${CASE_DIR}/input)
    file(COPY ${CASE_DIR}/input/ DESTINATION ${folder})
  endif()
  if(CASE_GENERATOR)
    execute_process(COMMAND ${BIN_DIR}/${CASE_GENERATOR} ${folder} ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CASE_GENERATOR} ${folder} ${ARGN} ended with ${status}")
    endif()
  endif()
  execute_process(COMMAND ${BIN_DIR}/${CASE_PROGRAM} ${CASE_ARGS}
                  WORKING_DIRECTORY ${folder}
                  OUTPUT_FILE ${folder}/console.txt ERROR_FILE ${folder}/console.txt
                  RESULT_VARIABLE status)
  if(NOT status EQUAL CASE_EXIT_STATUS)
    message(FATAL_ERROR "${CASE_PROGRAM} ${CASE_ARGS} ended with ${status}, expected ${CASE_EXIT_STATUS}; "
                        "console and files in ${folder}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run_in(${WORK_DIR} ${CASE_GENERATOR_ARGS})

# The compared files of the run's outputs, alone in <work>/compared.
set(compared ${WORK_DIR}/${CASE_OUTPUT})
if(CASE_COMPARED)
  set(compared ${WORK_DIR}/compared)
  file(MAKE_DIRECTORY ${compared})
  foreach(pattern IN LISTS CASE_COMPARED)
    file(GLOB files ${WORK_DIR}/${CASE_OUTPUT}/${pattern})
    if(NOT files)
      message(FATAL_ERROR "no file of ${WORK_DIR}/${CASE_OUTPUT} matches ${pattern}")
    endif()
    file(COPY ${files} DESTINATION ${compared})
  endforeach()
endif()

if(MODE STREQUAL "regenerate")
  file(REMOVE_RECURSE ${CASE_DIR}/reference)
  file(COPY ${compared}/ DESTINATION ${CASE_DIR}/reference)
  message(STATUS "references of ${CASE_DIR} written from ${compared}")
  return()
endif()

if(NOT IS_DIRECTORY ${CASE_DIR}/reference)
  message(FATAL_ERROR "${CASE_DIR} has no reference/ folder; write it with the target regenerate_case_references")
endif()
execute_process(COMMAND ${COMPARER} --tolerance ${CASE_TOLERANCE} ${CASE_DIR}/reference ${compared}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "outputs differ from the references of ${CASE_DIR} (files in ${WORK_DIR})")
endif()

if(NOT CASE_CONTINUE_DAY)
  return()
endif()
math(EXPR last_day_of_first "${CASE_CONTINUE_DAY} - 1")
run_in(${WORK_DIR}/first ${CASE_GENERATOR_ARGS} --days ${last_day_of_first})
run_in(${WORK_DIR}/continued ${CASE_GENERATOR_ARGS} --start-day ${CASE_CONTINUE_DAY} --state ../first/out/)
set(differing "")
foreach(file IN LISTS CASE_CONTINUED_COMPARED)
  execute_process(COMMAND ${COMPARER} --tolerance ${CASE_TOLERANCE} ${CASE_DIR}/reference/${file}
                          ${WORK_DIR}/continued/${CASE_OUTPUT}/${file}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND differing ${file})
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "the run continued on day ${CASE_CONTINUE_DAY} ends unlike the unbroken one in ${differing} "
                      "(files in ${WORK_DIR}/continued)")
endif()
