#!/usr/bin/env bash
# Checks that every source of the model's libraries compiles on its own:
#
#   bash scripts/check_compile_alone.sh <build folder> [<jobs>]
#
# The libraries compile in batches (ORVAN_UNITY): a source that uses a name
# without including its header still builds when an earlier source of its
# batch included it, and then fails in a build without batches or with
# other batch sizes. This check takes each library's compile command from
# the build folder's compile_commands.json (the batch's command for the
# sources of a batch, listed in the batch file) and runs it with
# -fsyntax-only on every source alone, <jobs> at a time (default: the
# number of cores). Syntax only: no code is generated, so the whole check
# takes seconds.
#
# Prints, per source that does not compile alone, "<source>: does not
# compile on its own" and the compiler's first error lines; exits 1 when
# there is any, 0 when every source compiles, 2 on a wrong call.
#
# bash, sed, grep and xargs only.
set -uo pipefail
export LC_ALL=C

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -f "$1/compile_commands.json" ]; then
  echo "usage: check_compile_alone.sh <build folder with compile_commands.json> [<jobs>]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
case "$jobs" in
  '' | *[!0-9]* | 0) echo "usage: check_compile_alone.sh <build folder with compile_commands.json> [<jobs>]" >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-compile-alone.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One line per library entry: "<directory> TAB <command> TAB <file>". CMake
# writes every entry as the lines "directory", "command", "file" (and
# "output"), in this order, each a JSON string on a line of its own. The
# libraries are the targets orvan_<layer>; the test support, the tests and
# the programs are not checked here.
sed -n 's/^ *"\(directory\|command\|file\)": "\(.*\)",\{0,1\}$/\1\t\2/p' "$build/compile_commands.json" |
  sed 's/\\"/"/g; s/\\\\/\\/g' |
  awk -F'\t' '
    $1 == "directory" { directory = $2; next }
    $1 == "command" { command = $2; next }
    $1 == "file" {
      if (command ~ /CMakeFiles\/orvan_(frame|netcdf|settings|app|meteo|evapo|snow|unsatzone|lateral|routing|output|topmodel)\.dir\//)
        printf "%s\t%s\t%s\n", directory, command, $2
    }' > "$work/entries"
if [ ! -s "$work/entries" ]; then
  echo "check_compile_alone.sh: no library source in $build/compile_commands.json" >&2
  exit 2
fi

# One job per source: "<directory> TAB <command without -o/-c> TAB <source>".
# A batch file's sources are its #include lines.
while IFS=$'\t' read -r directory command file; do
  base=$(printf '%s\n' "$command" | sed 's/ -o [^ ]* -c [^ ]*$//')
  if [ "$base" = "$command" ]; then
    echo "check_compile_alone.sh: cannot read the command for $file" >&2
    exit 2
  fi
  case "$file" in
    */Unity/unity_*)
      sed -n 's/^#include "\(.*\)"$/\1/p' "$file" | while IFS= read -r source; do
        printf '%s\t%s\t%s\n' "$directory" "$base" "$source"
      done ;;
    *) printf '%s\t%s\t%s\n' "$directory" "$base" "$file" ;;
  esac
done < "$work/entries" > "$work/jobs"

# Each job writes the compiler's messages of a failing source to a file of
# its own; the report lists them in the sources' order.
one() {
  local directory=$1 base=$2 source=$3 out=$4
  if ! (cd "$directory" && eval "$base -fsyntax-only -c \"\$source\"") > "$out.log" 2>&1; then
    { echo "$source: does not compile on its own"; grep -m 5 'error' "$out.log"; } > "$out.failed"
  fi
  rm -f "$out.log"
}
export -f one
n=0
while IFS=$'\t' read -r directory base source; do
  n=$((n + 1))
  printf '%s\0%s\0%s\0%s\0' "$directory" "$base" "$source" "$work/$(printf '%05d' "$n")"
done < "$work/jobs" | xargs -0 -n 4 -P "$jobs" bash -c 'one "$@"' one

n=$(wc -l < "$work/jobs")
failed=0
for report in "$work"/*.failed; do
  [ -e "$report" ] || continue
  cat "$report"
  failed=$((failed + 1))
done
if [ "$failed" -gt 0 ]; then
  echo "$failed of $n library sources do not compile on their own"
  exit 1
fi
echo "all $n library sources compile on their own"
exit 0
