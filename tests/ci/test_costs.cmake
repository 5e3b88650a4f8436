# The tests' costs (tests/ci/test_costs.txt) as their COST property, which
# ctest -j starts the tests by, the costliest first. Without it a fresh
# build folder (CI's two) has no measured times and starts the tests in the
# order they are defined: the continued runs and their thread comparisons,
# defined last, ran at the end of the pass, and its last minutes were a few
# long runs on idle cores. ctest's own record of times (CTestCostData.txt)
# does not help there, nor later for a name with a blank, which it cannot read
# back (every parameterised test's "  # GetParam() = ...").
#
# The optimised build takes the first column, the sanitizer build
# (ORVAN_SANITIZE) the second; "-" takes the other. A test defined here
# (add_test) gets its cost now; the tests gtest_discover_tests finds after
# the build get theirs from a file that ctest includes after theirs.
# Included at the end of the top CMakeLists.txt, after every test.
file(STRINGS ${CMAKE_SOURCE_DIR}/tests/ci/test_costs.txt cost_lines REGEX "^[^#]")
set(discovered_costs "")
foreach(line IN LISTS cost_lines)
  if(NOT line MATCHES "^([0-9.]+|-) ([0-9.]+|-) (.+)$")
    message(FATAL_ERROR "tests/ci/test_costs.txt: \"${line}\" is not \"<seconds> <seconds> <test>\"")
  endif()
  set(optimised ${CMAKE_MATCH_1})
  set(sanitized ${CMAKE_MATCH_2})
  set(name "${CMAKE_MATCH_3}")
  set(cost ${optimised})
  if(ORVAN_SANITIZE AND NOT sanitized STREQUAL "-" OR optimised STREQUAL "-")
    set(cost ${sanitized})
  endif()
  if(cost STREQUAL "-")
    message(FATAL_ERROR "tests/ci/test_costs.txt: ${name} has no seconds")
  endif()
  if(TEST "${name}")
    set_tests_properties("${name}" PROPERTIES COST ${cost})
  else()
    string(APPEND discovered_costs "set_tests_properties([==[${name}]==] PROPERTIES COST ${cost})\n")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/test_costs_discovered.cmake "${discovered_costs}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/test_costs_discovered.cmake)
