# The coverage table with planted faults for check_coverage.cmake: snow
# method 14 left out, snow method 13 naming a row the matrix lacks, snow
# method 12 without a row, an entry listed twice and one without its rows.
include(${CMAKE_CURRENT_LIST_DIR}/../coverage.cmake)
list(FILTER continued_coverage EXCLUDE REGEX "^snow method 1[234] ")
list(APPEND continued_coverage "snow method 13 | no_such_row | planted" "snow method 12 | | planted without a row"
     "split at midnight | whole | planted twice" "one part only")
