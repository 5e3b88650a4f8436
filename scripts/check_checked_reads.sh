#!/usr/bin/env bash
# Checks that the readers take their numbers through the checked reads
# (frame/checked_read.h) and parse none by hand:
#
#   bash scripts/check_checked_reads.sh <source root>
#
# In the .cpp and .h files of settings/, tables/, meteo/, evapo/, snow/,
# unsatzone/, lateral/, routing/, topmodel/, output/ and frame/ (outside the
# family's own files) a line outside // comments may not call
# sscanf/fscanf/scanf, strtod/strtof/strtold, strtol/strtoll/strtoul,
# atof/atoi/atol/atoll or std::stod/stof/stoi/stol/stoll, nor hold a string
# with a "%d" or "%lf" conversion (%d %i %ld %lld %f %lf %le %lg ...) handed
# to a control-file scan (ReadValue, TryReadValue, ReadTwoValues, ScanItem,
# Scan). "%s%d", the selector of a statistics line that ReadNameAndCode
# reads, is no parse.
# The exceptions below are each a file (and a text of the line, or "*" for
# every line) with the reason. Prints "file:line: text" per offence and exits
# 1 when there is any, 0 when there is none, 2 on a wrong call.
#
# bash, grep, sed and awk only.
set -uo pipefail
export LC_ALL=C

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: check_checked_reads.sh <source root>" >&2
  exit 2
fi
cd "$1" || exit 2

folders=(settings tables meteo evapo snow unsatzone lateral routing topmodel output frame)

# file <TAB> text of the line ("*": any) <TAB> reason
exceptions=$(cat <<'LIST'
frame/checked_read.cpp	*	the family itself
frame/checked_read.h	*	the family itself
frame/checked_name_code.cpp	*	the family itself
frame/control_file.cpp	*	the control-file reader the checked reads are built on
frame/control_file.h	*	the control-file reader the checked reads are built on
settings/preprocess.cpp	std::strtod(text.c_str(), &end);	a test whether a symbol's text is a number, no value taken
meteo/input_text_file.cpp	*	the station files' reader: dates and station columns, their values tested by the station checks
meteo/input_text_file.h	*	the station files' reader: dates and station columns, their values tested by the station checks
lateral/expression_parser.cpp	const double value = std::strtod(token_.c_str(), nullptr);	a token the tokenizer has found to be digits, points and an exponent only; the sealing values it yields are checked where they are used
output/dataassim.cpp	return std::strtoll(field.c_str(), nullptr, 10);	a date field of a fixed-column observation line
output/rule_text.cpp	std::strtod(std::string(written).c_str(), nullptr)	an overflow test of a number from_chars has read
LIST
)

is_exception() {  # file text
  local file=$1 text=$2 f t
  while IFS=$'\t' read -r f t _; do
    [ "$f" = "$file" ] || continue
    if [ "$t" = "*" ] || [[ "$text" == *"$t"* ]]; then return 0; fi
  done <<< "$exceptions"
  return 1
}

faults=0
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r file; do
    while IFS=$'\t' read -r line text; do
      if is_exception "$file" "$text"; then continue; fi
      echo "$file:$line: $text"
      faults=$((faults + 1))
    done < <(awk '
      {
        code = $0
        sub(/\/\/.*$/, "", code)
        call = code ~ /(^|[^A-Za-z0-9_])(s|f)?scanf[ \t]*\(/ ||
               code ~ /(^|[^A-Za-z0-9_])(strto(d|f|ld|l|ll|ul|ull)|ato(f|i|l|ll)|sto(d|f|ld|i|l|ll|ul|ull))[ \t]*\(/
        gsub(/"%s%d"/, "", code)
        format = code ~ /"[^"]*%(l|ll|L)?[dieEfFgG][^"]*"/ &&
                 code ~ /(ReadValue|TryReadValue|ReadTwoValues|ScanItem|Scan)[ \t]*\(/
        if (call || format) {
          text = $0
          sub(/^[ \t]+/, "", text)
          printf "%d\t%s\n", NR, text
        }
      }' "$file")
  done < <(find "$folder" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
done

[ "$faults" -eq 0 ]

