// TracerMassFile: the mass file of one tracer in the routing. Per routing
// step of the run the mass [concentration x m3] the rivers received from
// the land, let out at the outlet and lost to the abstractions that leave
// them, and the mass they hold at the step's end, so that whoever reads it
// can check that the rivers neither make nor lose tracer (received =
// outlet + abstracted + change of held). The routing model fills it
// (routing/abfluss.cpp, WriteStatistics).
//
// "<path><tracer><routi>_mass.txt" (the tracer's statistics file with
// "_mass.txt" for its extension) in the output directory:
//   YY\tMM\tDD\tHH[\tmm]\treceived\toutlet\tabstracted\theld
//   tracer mass [concentration x m3] of tracer <t> (<name>) in the rivers
//   rows: the date as the statistics write it, then "\t%.17g" per value
// Created ("w") at the start; the rows are kept and appended ("a+") at
// every Flush. A file that cannot be written stops with 15 (FATAL entry).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class DiagStream;

class TracerMassFile {
public:
    // `statistics` is the name of the tracer's statistics file.
    void Create(DiagStream* log, const std::optional<std::string>& directory, const std::string& statistics,
                int number, const std::string& tracerName, bool minuteColumn);
    void AppendRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, double received,
                   double outlet, double abstracted, double held);
    void Flush(DiagStream* log);

private:
    std::string path;
    std::string rows;
    bool minutes = false;
};
