# Runs a check (CHECK) on the planted tree (TREE) and compares its exit
# status with 1 and its output with the expected lines (EXPECTED): every
# planted offence reported at its file and line, and nothing else.
execute_process(COMMAND ${CHECK} ${TREE} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, expected 1\n${output}${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the check reported:\n${output}\nexpected:\n${expected}")
endif()
