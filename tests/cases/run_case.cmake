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
# and may hold input/, whose files are copied into the work folder first.
# The references are <case>/reference/: every file of CASE_OUTPUT.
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
include(${CASE_DIR}/case.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
if(EXISTS ${CASE_DIR}/input)
  file(COPY ${CASE_DIR}/input/ DESTINATION ${WORK_DIR})
endif()
if(CASE_GENERATOR)
  execute_process(COMMAND ${BIN_DIR}/${CASE_GENERATOR} ${WORK_DIR} ${CASE_GENERATOR_ARGS} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CASE_GENERATOR} ended with ${status}")
  endif()
endif()

execute_process(COMMAND ${BIN_DIR}/${CASE_PROGRAM} ${CASE_ARGS}
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_FILE ${WORK_DIR}/console.txt ERROR_FILE ${WORK_DIR}/console.txt
                RESULT_VARIABLE status)
if(NOT status EQUAL CASE_EXIT_STATUS)
  message(FATAL_ERROR "${CASE_PROGRAM} ${CASE_ARGS} ended with ${status}, expected ${CASE_EXIT_STATUS}; "
                      "console and files in ${WORK_DIR}")
endif()

if(MODE STREQUAL "regenerate")
  file(REMOVE_RECURSE ${CASE_DIR}/reference)
  file(COPY ${WORK_DIR}/${CASE_OUTPUT}/ DESTINATION ${CASE_DIR}/reference)
  message(STATUS "references of ${CASE_DIR} written from ${WORK_DIR}/${CASE_OUTPUT}")
  return()
endif()

if(NOT IS_DIRECTORY ${CASE_DIR}/reference)
  message(FATAL_ERROR "${CASE_DIR} has no reference/ folder; write it with the target regenerate_case_references")
endif()
execute_process(COMMAND ${COMPARER} --tolerance ${CASE_TOLERANCE} ${CASE_DIR}/reference ${WORK_DIR}/${CASE_OUTPUT}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "outputs differ from the references of ${CASE_DIR} (files in ${WORK_DIR})")
endif()
