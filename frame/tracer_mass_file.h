// TracerMassFile: a tracer's mass file. One row per step of the sub-model
// that writes it, each value a tracer mass [concentration x m3] at full
// precision, so that whoever reads it can check that tracer is neither
// made nor lost. The routing writes one per tracer for the rivers
// (routing/abfluss.h), the application one for the whole basin
// (app/basin_tracer_mass.h).
//
// "<statistics file without its extension>_mass.txt" in the output
// directory:
//   YY\tMM\tDD\tHH[\tmm]\t<column>\t<column>...
//   tracer mass [concentration x m3] of tracer <t> (<name>) in <where>
//   rows: the date as the statistics write it, then "\t%.17g" per value
// Create checks at the start that the file can be written and keeps the
// header; the first Flush, after the run's files were checked
// (frame/run_file_registry.h), writes it ("w") with the rows, later ones
// append ("a+"). A file that cannot be written stops with 15 (FATAL entry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DiagStream;

class TracerMassFile {
public:
    // `statistics`: the name of the tracer's statistics file; `columns`:
    // the names of the values of a row; `where`: the end of the second
    // header line.
    void Create(DiagStream* log, const std::optional<std::string>& directory, const std::string& statistics,
                int number, const std::string& tracerName, bool minuteColumn,
                const std::vector<std::string>& columns, const std::string& where);
    void AppendRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                   const std::vector<double>& values);
    // Writes the kept header (at the first call) and rows.
    void Flush(DiagStream* log);
    // The file's path; empty before Create.
    const std::string& Path() const { return path; }

private:
    std::string path;
    std::string header;  // not yet written
    std::string rows;
    bool minutes = false;
};
