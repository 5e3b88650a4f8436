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
meteo/regsuper.cpp	*	the RegionalSuperposition lists: not yet moved
output/dataassim.cpp	return std::strtoll(field.c_str(), nullptr, 10);	a date field of a fixed-column observation line
output/rule_text.cpp	std::strtod(std::string(written).c_str(), nullptr)	an overflow test of a number from_chars has read
settings/coupling.cpp	ReadValue("%ld", interval, "wait interval for scanning for external grids ");	moved by another change
settings/tracer_ini.cpp	value = std::strtod(text, &stop);	moved by another change
settings/tracer_ini.cpp	const long v = std::strtol(text, &stop, 10);	moved by another change
settings/tracer_ini.cpp	ReadValue("%d", n, " number of tracers in ");	moved by another change
tables/table_entry_reader.cpp	value = std::strtod(number.c_str(), nullptr);	moved by another change
evapo/etpetr_control.cpp	if (file.ScanItem("%lf", p.dayFraction) != 1 || file.ScanItem("%lf", p.annualVariability) != 1) {	moved by another change
evapo/etpetr_control.cpp	if (GetControlFile().ScanItem("%lf", table[static_cast<size_t>(month)]) != 1) {	moved by another change
evapo/etpetr_control.cpp	if (!control.ReadWord(file.name) || control.ScanItem("%d", file.code) != 1) {	moved by another change
evapo/etpetr_control.cpp	if (control.ScanItem("%lf", values[k]) != 1) ControlFileError(label, moduleName);	moved by another change
evapo/etpetr_control.cpp	params.cloudiness.code = end == std::string::npos ? 0 : std::atoi(line.c_str() + end);	moved by another change
evapo/etpetr_control.cpp	params.hamonOpenWater = std::strtod(line.c_str() + equals + 1, nullptr);	moved by another change
snow/glacier.cpp	if (model.GetControlFile().ScanItem("%d", code) != 1) {	moved by another change
snow/glacier.cpp	if (model.GetControlFile().ScanItem("%lf", values[k]) != 1) {	moved by another change
snow/snow_state.cpp	if (std::fscanf(in, "%d", &stored) != 1) UnreadableStorageValue("number of subbasins");	moved by another change
snow/snow_state.cpp	if (std::fscanf(in, "%lf", &storedStep) != 1) storedStep = kUnreadable;	moved by another change
snow/snow_state.cpp	if (std::fscanf(in, "%d", &index) != 1) {	moved by another change
snow/snow_state.cpp	if (std::fscanf(in, "%lf", &value) != 1) {	moved by another change
snow/snow_state.cpp	if (std::fscanf(file, "%lf", &stored) != 1) UnreadableStorageValue(label);	moved by another change
snow/snowmod.cpp	const double value = std::strtod(position, &end);	moved by another change
snow/snowmod.cpp	if (controlFile.TryReadValue("%lf", p.EnBalScaling, rest) != 1) {	moved by another change
unsatzone/arcveg.cpp	model_.ReadTwoValues("%d %d", a.AVNumClimZon, a.AVNumPGPs,	moved by another change
unsatzone/arcveg.cpp	const double value = std::strtod(position, &end);	moved by another change
unsatzone/storage_content_kernels.cpp	const long v = std::strtol(token.c_str(), &end, 10);	moved by another change
unsatzone/storage_content_kernels.cpp	const double v = std::strtod(token.c_str(), &end);	moved by another change
unsatzone/unsatzon.cpp	m.ReadTwoValues("%d %d", p.controlRow, p.controlColumn, "control_row/column for control point in ");	moved by another change
lateral/expression_parser.cpp	const double value = std::strtod(token_.c_str(), nullptr);	moved by another change
lateral/surface_state_section.cpp	if (std::sscanf(next(), "%d", &stored) != 1 || stored != current) {	moved by another change
lateral/surface_state_section.cpp	std::sscanf(next(), "%lf %lf %lf %lf %lf", &z.n, &z.sx, &z.zonenwert, &z.rel, &z.RelCellSum);	moved by another change
lateral/surface_state_section.cpp	if (std::sscanf(next(), "%lf", &v) != 1) StorageContentMismatch(log, "storage", v, 0.0);	moved by another change
lateral/surface_state_section.cpp	const int read = std::sscanf(next(), "%d%d", &storedZone, &storedCount);	moved by another change
routing/abfluss_state.cpp	if (std::fscanf(file.get(), "%lf", &storedStep) != 1 || !(storedStep > 0.0)) {	moved by another change
routing/abstraction.cpp	if (at_ < text_.size() && std::sscanf(text_.c_str() + at_, format, &value, &used) == 1) {	moved by another change
routing/abstraction.cpp	if (at_ >= text_.size() || std::sscanf(text_.c_str() + at_, "%d%n", &value, &used) != 1) return false;	moved by another change
routing/reservoir.cpp	if (std::fscanf(file, "%lf", &value) != 1) return false;	moved by another change
routing/reservoir.cpp	useRunningAverage = std::atoi(line.c_str());	moved by another change
routing/reservoir.cpp	for (double volume = std::strtod(at, &end); end != at; volume = std::strtod(at, &end)) {	moved by another change
routing/reservoir.cpp	const double stored = std::strtod(line.c_str(), &end);	moved by another change
routing/reservoir_kernels.cpp	value = std::strtod(token.c_str(), &end);	moved by another change
routing/reservoir_kernels.cpp	const double value = std::strtod(at, &end);	moved by another change
routing/river_lines.cpp	if (std::fscanf(in, "%lf", &record.flow_mm[t]) != 1) return false;	moved by another change
routing/river_lines.cpp	if (std::fscanf(in, "%lf%lf", &record.flowm3s, &record.speed) != 2) return false;	moved by another change
routing/routingclass_state.cpp	return std::fscanf(file, "%d", &value) == 1 ? value : fallback;	moved by another change
routing/routingclass_state.cpp	if (std::fscanf(file, "%d%d%d", &storedSubInterval, &storedMaxDelta, &storedSubChannels) != 3) {	moved by another change
routing/routingclass_state.cpp	if (std::fscanf(file, "%lf", &line[static_cast<std::size_t>(e)]) != 1) {	moved by another change
routing/routingclass_state.cpp	if (std::fscanf(file, "%lf", &channel.outflow[mm][static_cast<std::size_t>(s)]) != 1) {	moved by another change
routing/routingclass_state.cpp	if (std::fscanf(file, "%lf", &channel.floodShareUsed[mm]) != 1) {	moved by another change
routing/routingclass_state.cpp	const long value = std::strtol(at, &end, 10);	moved by another change
routing/routingclass_state.cpp	const bool read = std::fscanf(file, "%lf", &value) == 1;	moved by another change
routing/routingclass_state.cpp	complete = complete && std::fscanf(file, "%lf", &unused) == 1;	moved by another change
topmodel/bodenmod_state.cpp	if (!first && std::fscanf(f, "%31s", word) != 1) word[0] = '\0';	moved by another change
topmodel/bodenmod_state.cpp	if (std::fscanf(f, "%d", &readRow) != 1 || readRow != row) {	moved by another change
topmodel/bodenmod_state.cpp	if (std::fscanf(f, "%lf", &v) != 1 || !std::isfinite(v) || v < least || v > most) {	moved by another change
topmodel/bodenmod_state.cpp	if (std::fscanf(f, "%d", &stored) != 1) stored = -1;	moved by another change
topmodel/bodenmod_state.cpp	if (std::fscanf(f, "%d", &code) != 1) code = -1;	moved by another change
topmodel/bodenmod_state.cpp	if (std::fscanf(f, "%d%d", &zone, &count) != 2) zone = count = -1;	moved by another change
topmodel/bodenmod_state.cpp	const int fields = std::fscanf(f, "%lf %lf %lf %lf %lf", &r.n, &r.sx, &r.zonenwert, &r.rel, &r.RelCellSum);	moved by another change
topmodel/bodenmod_state.cpp	if (std::fscanf(f, "%lf", &qd[k]) != 1) StorageContentMismatch("QD", qd[k], 0.0);	moved by another change
topmodel/bodenmod_state.cpp	if (std::fscanf(f, "%lf", &v) != 1 || !std::isfinite(v) || v < least) {	moved by another change
topmodel/bodenmod_state.cpp	if (std::fscanf(file, "%lf", &stored) != 1) StorageContentMismatch(name, current, stored);	moved by another change
topmodel/infilt.cpp	file.ReadValue(log, "%lf", interval, "Intervall fuer ", name, rest);	moved by another change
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
