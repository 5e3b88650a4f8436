// RoutedRunoffFile: the runoff a full run hands the channels, per model step
// and subbasin [mm per model step], written at full precision so that
// `-mode:routing` routes it again exactly as the run routed it (the
// statistics of the soil and of surface routing are rounded to six
// decimals and hold no row of the start-up passes).
//
// File (out/routed_runoff.txt), the layout of a statistics file with a
// minute column:
//   YY\tMM\tDD\tHH\tmm\t"<code>"...\ttot_average
//   runoff routed [mm per model step]_submodel:routing_model
//   --\t--\t--\t--\t--\t<share %.7f>...\t1.0000
//   the start row: the runoff of the start-up passes, dated one model step
//   before the first step (none when the run read its state and routed no
//   passes); then one row per model step, values "%.17g".
// The file is written by full runs with the routing on, never by a
// routing-only run (which reads it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/model_date.h"
#include "frame/model_settings.h"

class RoutedRunoffFile {
public:
    static constexpr const char* kFileName = "routed_runoff.txt";
    // The name text of its second line, by which a reader knows it.
    static constexpr const char* kNameText = "runoff routed [mm per model step]_submodel:routing_model";

    // The runoff of the start-up passes (1..n), for the start row; a run
    // without passes (its state read) writes none.
    void KeepStart(const double* startRunoff, int subbasins);
    // A state read after the passes: no start row.
    void ForgetStart() { start_.clear(); }
    // Creates the file and writes its header. Fatal 15 when the file cannot
    // be made.
    void Open(DiagStream* log, const std::string& path, const ZoneRecord* zones, int subbasins, int stepMinutes);
    bool IsOpen() const { return file_ != nullptr; }
    // One model step's runoff (1..n) dated as the step; the first call
    // writes the start row before it.
    void Write(const ModelDate& step, const double* runoff);
    void Flush();

private:
    void WriteRow(const ModelDate& date, const double* runoff);

    CFile file_;
    std::vector<double> shares_;  // 1..n
    std::vector<double> start_;   // 1..n
    int stepMinutes_ = 0;
    bool startWritten_ = false;
    std::string row_;  // reused for every row
};

// The date `minutes` before `date` on the calendar (a proper date: hours
// 0-23, days of the month).
ModelDate DateMinutesBefore(const ModelDate& date, int64_t minutes);
