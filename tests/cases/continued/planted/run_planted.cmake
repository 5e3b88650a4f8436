# Runs check_coverage.cmake on the planted table (planted/coverage.cmake)
# and expects it to fail naming each planted fault.
#   cmake -DSOURCE_DIR=<checkout> -P run_planted.cmake
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DTABLE=${CMAKE_CURRENT_LIST_DIR}/coverage.cmake
                        -P ${CMAKE_CURRENT_LIST_DIR}/../check_coverage.cmake
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(status EQUAL 0)
  message(FATAL_ERROR "the planted table passed:\n${out}${err}")
endif()
foreach(expected "snow method 14: the sources have it, the table has no entry"
                 "snow method 13: row no_such_row is not in the matrix"
                 "snow method 12: no row covers it (planted without a row)"
                 "split at midnight: listed twice"
                 "entry \"one part only\" is not \"<key> | <rows> | <what>\"")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "not reported: ${expected}")
  endif()
endforeach()
# A sound entry is not reported.
string(FIND "${err}" "snow method 11" at)
if(NOT at EQUAL -1)
  message(SEND_ERROR "snow method 11 reported though its entry is sound:\n${err}")
endif()
