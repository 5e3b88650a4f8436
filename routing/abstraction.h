// AL_class: one abstraction ("AL" entry of a routing description), owned by
// its routing stretch (routing/routingclass.h). It takes water out of the
// stretch's outflow every routing step: a share of the flow above a
// threshold, or the values of a time-series file. Internal abstractions feed
// the internal inflow ("ZL <code> = intern") of the same code in another
// stretch; external ones leave the basin and can be written to a file.
//
// Entry (after "AL <code>", up to the next key word of a description; words
// before each "=" are free; a word is read to the next white space and cut
// at its first ")"):
//   = intern <threshold> <factor> <maximum> <unit>
//   = extern <output file> <threshold> <factor> <maximum> <unit>
//   = from_file ... input_file = <file> ... = <column> ... = <output file>
//   = intern_with_rule
//   = extern_with_rule <output file>
//   = intern_with_rule_from_reservoir
//   = intern_from_file_from_reservoir ... externalAbstractionFile = <file>
//     <column> ... replaced_Abstractions = { <code> ... }
// Units: a unit word holding "m^3/s", "m3/s" or "m3s" gives threshold and
// maximum in m3/s, converted once to mm per routing step over area / area
// factor of the stretch; any other word keeps them in mm per routing step.
// The input file is opened as written, output files with the output
// directory in front (unless they start with "/" or "~").
//
// The law, with Q the stretch's available water of the step and A what the
// abstractions before took in the same step [mm per routing step]:
//   intern, extern: 0 when Q - A < T; else d = (Q - T) F, cut to Q - A - T
//                   when Q - A - d < T; the amount is min(M, max(0, d)).
//   from_file:      min(Q - A, v), v the current row's value in the input
//                   column [m3/s, as mm]; a value of -9998 or less counts 0,
//                   and past the file's last row nothing is taken.
//                   The table advances one row per call with a year above 0
//                   (not in the initialisation passes), so it needs one row
//                   per routing step, from the start date (minute included).
//   intern_with_rule, extern_with_rule:
//                   min(Q - A, r), r the flow of the rule table of section
//                   "[abstraction_rule_abstraction_<code>]" (read by
//                   ReadRules; routing/reservoir_kernels.h) driven by Q in
//                   m3/s, as mm. No operating window. An abstraction paired
//                   with an inflow whose stretch has tributaries is capped
//                   by TargetCap against that tributary's input.
//   intern_with_rule_from_reservoir, intern_from_file_from_reservoir: 0
//                   here; the stretch's reservoirs serve them in their
//                   inner steps (routing/reservoir.h): mode 8 by its rule
//                   (EvaluateRules, with the operating window) from the
//                   reservoir's volume, mode 9 replaces the release (code
//                   0 in its list) or the listed mode-8 abstractions' rules
//                   by its file's value [m3/s] (-9999: no replacement).
// Later abstractions see the total of the earlier ones.
//
// Output file (modes extern, from_file and extern_with_rule), checked at
// start-up and written ("w") with the first rows or at the release, once the
// run's files were checked (frame/run_file_registry.h):
//   YY<tab>MM<tab>DD<tab>HH[<tab>mm]<tab>m^3/s[<tab><tracer>...]
//   abstraction_<code>
//   (the column line again)
// then per routing step with a month above 0 (the initialisation passes
// too, year 0) one row "%2.0lf" of year, month, day, hour [minute, sub-hourly
// steps], "%lg" of the amount [m3/s] and of every tracer value. Rows are
// buffered (2097152 bytes of rows) and appended ("a+") when the buffer is
// full, on FlushOutput and at the release, logging "flushing to disk: <file>
// (2097152 buffersize)".
//
// Errors thrown (FATAL entries): 44 (unknown mode word), 37 (input or
// output file cannot be opened), 38 (start date not in the input file), 65
// (output file cannot be reopened for appending), 34 (rule section missing)
// and the rule section's own (routing/reservoir.h ReadRuleSection).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/run_file_registry.h"
#include "frame/time_series_table.h"
#include "routing/reservoir_kernels.h"

class ControlFile;
class DiagStream;

enum class AbstractionMode : int {
    None = 0,
    Internal = 3,                       // "intern": threshold law, feeds an internal inflow
    External = 4,                       // "extern": threshold law, leaves the basin
    FromFile = 5,                       // "from_file": a time series [m3/s]
    InternalWithRule = 6,               // "intern_with_rule"
    ExternalWithRule = 7,               // "extern_with_rule"
    InternalWithRuleFromReservoir = 8,  // "intern_with_rule_from_reservoir"
    InternalFromFileFromReservoir = 9,  // "intern_from_file_from_reservoir"
};

// What the owning stretch hands its abstractions.
struct AbstractionContext {
    DiagStream* log = nullptr;
    int tracerCount = 0;
    std::vector<std::string> tracerNames;  // 1..tracerCount; entry 0 unused
    int subbasinCode = 0;                  // of the owning stretch
    double area = 0.0;                     // [km2] the owning stretch's
    double areaFactor = 1.0;
    double stepMinutes = 60.0;  // routing time step
    std::string outputDirectory;
    std::string initialStateDirectory;
    std::string controlFileName;  // the ".intern" copy its entries are read from
};

class AL_class {
public:
    // [bytes] of buffered output rows.
    static constexpr int kOutputBufferBytes = 2097152;
    // [bytes] buffer of the input table.
    static constexpr int64_t kInputBufferBytes = 1000000;

    AL_class() = default;
    ~AL_class();
    AL_class(const AL_class&) = delete;
    AL_class& operator=(const AL_class&) = delete;

    void Initialize(const AbstractionContext& context);
    // Parses the entry from `at` in `text` (the joined description, `at`
    // behind the code) and prepares the input table and output file.
    // Returns the mode.
    AbstractionMode ReadAbstractionMode(int code, const std::string& text, std::size_t& at, const ModelDate& start);
    // Modes 6, 7, 8: reads the rule section; other modes read nothing.
    void ReadRules(ControlFile& file);
    // Adds the amount of this step to `total` and returns it [mm per routing
    // step]; `flow` is the available water Q. `input` is the water of the
    // step's input per position [mm per routing step] (the cap of a paired
    // rule abstraction); null caps nothing.
    double CalcAbstraction(double& total, double flow, int year, int month, int day, int hour,
                           const std::vector<double>* input = nullptr);
    // The rule's flow for the driving value [m3/s] at the date, as mm per
    // routing step, capped against `input` as in CalcAbstraction.
    double SeasonalTableFlow(const std::vector<double>* input, int month, int day, double driving) const;
    const reservoir::RuleTable& Rules() const { return rules; }
    // The rule table as a section would give it (tests).
    void SetRules(const reservoir::RuleTable& table) { rules = table; }
    // Mode 8: the rule's flow [m3/s] for the driving value when the rule
    // in force operates at the date, else 0; capped against the paired
    // inflow's tributary (element 1 of its delay line in `lines`, water).
    double EvaluateRules(const std::vector<std::vector<double>>* lines, int year, int month, int day, int hour,
                         int minute, double driving, double hourShift, bool subHourly) const;
    // Mode 9: the input value of the current row [m3/s]; kNoOverride past
    // the file's end or without a file.
    static constexpr double kNoOverride = -9999.0;
    double InputValue() const;
    void AdvanceInput();
    // Mode 9: the replaced abstractions, codes as read; after the stretch
    // links them, numbers of its abstractions (0 the reservoir).
    const std::vector<int>& Replaced() const { return replaced; }
    void SetReplaced(std::vector<int> numbers) { replaced = std::move(numbers); }
    // Mode 8: what the reservoir served in the last routing step [m3/s].
    double OutputFlow() const { return outputFlow; }
    void SetOutputFlow(double flow) { outputFlow = flow; }
    // Buffers one output row (modes extern, from_file, extern_with_rule):
    // the amount [m3/s] and `tracerCount` tracer values.
    void AppendOutputRow(int year, int month, int day, int hour, int minute, double discharge, const double* tracers);
    // Writes the buffered rows when `flag` is above 0.
    void FlushOutput(int flag);
    void ConnectInternalInflow(int position, int tributaryPosition, double area, double areaFactor);
    // The area check replaced the stretch's area: threshold and maximum
    // scale by old / new, the conversion area becomes the new one.
    void RescaleArea(double controlArea, double gridArea);

    double M3sToMm(double discharge) const;
    double MmToM3s(double flowMm) const;

    AbstractionMode Mode() const { return mode; }
    int Code() const { return code; }
    // Feeds an internal inflow (modes 3, 6, 8).
    bool IsInternal() const;
    bool WritesRows() const;
    double Threshold() const { return threshold; }
    double Factor() const { return factor; }
    double Maximum() const { return maximum; }
    int InflowPosition() const { return inflowPosition; }
    int InflowTributaryPosition() const { return inflowTributaryPosition; }
    double InflowArea() const { return inflowArea; }
    double InflowAreaFactor() const { return inflowAreaFactor; }
    const std::string& OutputFileName() const { return outputFileName; }
    // The input file (modes from_file and intern_from_file_from_reservoir)
    // and the output file (modes extern, from_file, extern_with_rule).
    void RegisterFiles(RunFileRegistry& files) const;
    const std::string& InputFileName() const { return inputFileName; }
    int InputColumn() const { return inputColumn; }
    int RowsBuffered() const { return rowsBuffered; }

private:
    void OpenInput(const ModelDate& start);
    void CreateOutput();
    std::string ColumnLine() const;

    AbstractionContext context;
    bool subHourly = false;
    AbstractionMode mode = AbstractionMode::None;
    int code = 0;
    double threshold = 0.0;  // [mm per routing step]
    double factor = 0.0;
    double maximum = 0.0;  // [mm per routing step]
    int year = 0, month = 0, day = 0, hour = 0;
    std::unique_ptr<TimeSeriesTable> input;
    reservoir::RuleTable rules;  // modes 6, 7, 8
    std::vector<int> replaced;   // mode 9
    double outputFlow = 0.0;     // mode 8 [m3/s]
    int inputColumn = 0;  // 1-based value column
    int inflowPosition = -1;
    int inflowTributaryPosition = 0;
    double inflowArea = -1.0;
    double inflowAreaFactor = 1.0;
    std::string inputFileName;
    std::string outputFileName;
    std::string pendingHeader;  // written with the first rows (FlushOutput)
    // Buffered rows: year, month, day, hour, minute, amount, tracers.
    std::vector<double> rows;
    int rowCapacity = 0;
    int rowsBuffered = 0;
    int valuesPerRow = 0;
};
