# Runs the docs check (SCRIPT) on a fixture tree (TREE) and compares its exit
# status with STATUS and its output with the expected lines (EXPECTED): every
# planted fault reported at its place, and nothing else. With ERRORS the
# standard error must hold that text.
execute_process(COMMAND bash ${SCRIPT} ${TREE} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
file(READ ${EXPECTED} expected)
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${output}${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the check reported:\n${output}\nexpected:\n${expected}")
endif()
if(DEFINED ERRORS)
  string(FIND "${errors}" "${ERRORS}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "standard error:\n${errors}\nlacks: ${ERRORS}")
  endif()
endif()
