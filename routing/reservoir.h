// SP_class: a reservoir at the outlet of a routing stretch, declared by an
// "SP" entry of the stretch's routing description; the stretch
// (routing/routingclass.h) owns its reservoirs and calls them in series in
// every routing step. With the routing's lake switch off a reservoir is a
// plain storage whose level follows the volume change over its surface area
// A0; with it on it is a lake on the cells of lake_codes that carry its
// code (routing/lake_cells.h): its water is the ponding depth of those
// cells, its level and area follow from a level-volume table of the
// terrain. A reservoir may release through an open channel to another
// reservoir instead of by rules (hydraulic connection,
// reservoir_kernels.h ConnectionRelease).
//
// Entry (keys in this order, each value after the next "=" behind the key,
// searched from the entry's code to the next "SP"):
//   SP <code> (file = <name>, V0 = <m3>, A0 = <m2>, W0 = <m>,
//              C0 = <nine concentrations>, dTmin = <s>, UseRunningAvg = <h>)
// "file" (its value ends at a comma or a blank; output directory in front),
// "V0" and "C0" are required (35); A0 and W0 default to 0, dTmin to 60 s,
// UseRunningAvg to 0 h. A negative V0 or A0, a dTmin not above 0, a
// negative UseRunningAvg, fewer C0 values than tracers or more than nine
// tracers stop with 35 naming the control file, subbasin and key.
//
// Rules: the section "[abstraction_rule_reservoir_<code>]" (missing: 34),
// its format in routing/reservoir_kernels.h; an unusable section stops with
// "FATAL: rule section <header>: <reason>" (105). A section without rows
// warns "reservoir <code> has no release rule; it releases nothing".
//
// Release (CalcOutflow): the routing step of dt minutes is split into
// int(60 dt / dTmin) inner steps (none: release 0); the table is looked up
// with the volume, or with the mean of the last UseRunningAvg 60 / dt
// volumes when UseRunningAvg > 1; above the table's top the reservoir
// releases its inflow (reservoir_kernels.h, TableRelease).
//
// Balance (LakeBalanceStep), D = 60 dt seconds: V = max(0, V - Irrig -
// Abstr); tracers decay by the routing's factor per step and mix with the
// inflow by volume; the release; in the initialisation passes (year 0) V
// stays and nothing is released (the channels below would start with water
// the basin does not have); else V += D Qin, Q D <= V, V -= D Q. dV = Qin - Irrig
// - Abstr - Qout [m3], W += dV / A (year above 0, A > 0); Err 0.
//
// Lake balance, m routing steps per model step, step j of nsub: A = 0; over
// the wet cells ETR = (real_transpiration0 - interception_evaporation0, less
// snow_evaporation where PREC is the input after the snow) / m,
// PREC = PrecOnLakes / m [mm as m3], QGW = D q_downext where |q_downext| >
// 1e-10, else -baseflow_of_step / m [mm as m3] (the base flow the soil drew
// over the model step; both grids bound, else 0); the water on the cells
// is collected; with nsub > 1 the first step takes the other steps' share
// (nsub - 1) F of F = QGW - ETR - Irrig - Abstr + PREC and each later step
// adds F; the water is put back as a level surface, A is the wet cells'
// area; then the steps of a plain storage, the end volume put on the cells;
// what V - Irrig - Abstr lacks below 0 is owed (Owed), paid out of the
// step's water before the release (and of the next steps' if that is short).
// dV = QGW + Qin + PREC - ETR - Irrig - Abstr - Qout, Err = V - V_before -
// dV, V_before the volume the step before collected. The file's PREC, ETR
// and QGW are what the pond took and gave (LakeCells::PondFluxes); the later
// steps of a model step show the first one's F, the first the rest.
//
// Lake start-up (BuildLevelVolumeTable, routing/lake_cells.h): 213 (tops
// apart), 224 (a cell in another subbasin), 225 (table file), 107 (no
// cells).
//
// Output file (checked at start-up, 37, and created with the first rows or at
// the release; appended per 2 MB buffer, 65, log
// "flushing to disk: <file> (2097152 buffersize)"): header H = "YY MM DD HH
// [mm] W[m] A[m2] V[m3]" and the 27 balance columns (Qin, Qout, Irrig, QGW,
// ETR, PREC, dV, Abstr, Err, each [m3], [mm], [m3s]) and the tracer names,
// tab-separated; the file holds H, "reservoir_<code>", H; rows "%2.0lf"
// dates (the minute only when sub-hourly) and "\t%lg" values. W is the
// lake's level (0 for a plain storage).
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "frame/checked_read.h"
#include "frame/level_volume_table.h"
#include "frame/submodel_contracts.h"
#include "routing/lake_cells.h"
#include "routing/reservoir_kernels.h"
#include "routing/state_numbers.h"

class AL_class;
class ControlFile;
class DiagStream;
struct TracerSettings;

// What the routing hands a reservoir.
struct ReservoirContext {
    DiagStream* log = nullptr;
    int tracerCount = 0;
    const TracerSettings* tracers = nullptr;  // 1..tracerCount
    std::vector<double> decayPerStep;         // per tracer 0..tracerCount; 1 for no decay
    int subbasinCode = 0;                     // of the stretch
    double hourShift = 0.0;                   // [h]
    std::optional<std::string> outputDirectory;
    std::string controlFileName;              // for messages
    int lakeSwitch = 0;
    bool subHourly = false;
    double stepMinutes = 60.0;                // [min] routing time step
    // Lakes (lake switch on): the grids, where they lie, and whether the
    // start volume is collected from the cells (the "readgrids" flag).
    LakeGrids lakeGrids;
    LakeGeometry lakeGeometry;
    bool readGrids = false;
};

// Seeks `header` (missing, or on the file's last line: 34) and reads its
// rule section; an unusable one stops with "FATAL: rule section <header>:
// <reason>" (105), its warnings are logged as "WARNING: rule section
// <header>: <text>". For reservoirs and rule-driven abstractions alike.
reservoir::RuleSection ReadRuleSection(ControlFile& file, const std::string& header, reservoir::RuleOwner owner,
                                       DiagStream* log);

// Three references into one reservoir's state, by reservoir code.
struct ReservoirLink {
    const double* level = nullptr;          // W [m]
    const double* storageChange = nullptr;  // dV [m3/s]
    const double* area = nullptr;           // A [m2]
};
using ReservoirRegistry = std::map<int, ReservoirLink>;

class SP_class : public ReservoirContract, public LevelVolumeTableEnds {
public:
    SP_class() = default;
    ~SP_class() override;
    SP_class(const SP_class&) = delete;
    SP_class& operator=(const SP_class&) = delete;

    void Initialize(const ReservoirContext& context);
    // The entry: `text` the joined routing description, `position` just
    // behind the reservoir's code.
    void ReadReservoirParams(int code, const std::string& text, std::size_t position);
    // Checks that the output file can be written and keeps its header: the
    // first FlushOutput writes it ("w"), after the run's files were checked.
    void WriteOutputHeader();
    // A lake (lake switch on): finds its cells and builds its level-volume
    // table (LakeCells::Build's errors).
    void BuildLevelVolumeTable();
    // A lake's table file "W_V_Table_<code>.dat", written once the run's
    // files were checked (225).
    void WriteLevelVolumeTable() const;
    // The output file and a lake's table file.
    void RegisterFiles(RunFileRegistry& files) const;
    // The water on the lake's cells: out[0] [m3], out[k] the
    // volume-weighted concentrations; the number of wet cells. 0 and `out`
    // untouched for a reservoir that is no lake.
    int CollectLakeWater(std::vector<double>& out) const;
    // The stored volume and concentrations taken from the lake's cells.
    void CollectLakeStorage();
    // Reads "[abstraction_rule_reservoir_<code>]"; true when the section
    // links the reservoir to another by a hydraulic connection. A block
    // with a key missing or without its "}" stops with 29, "FATAL: reading
    // HydraulicConnection parameters for SP <code>: some values could not
    // be read\n<block>".
    bool ReadRules(ControlFile& file);
    // The connection as a section would give it (tests).
    void SetConnection(const reservoir::HydraulicConnection& link);
    // The rule table as a section would give it (tests).
    void SetRules(const reservoir::RuleTable& table);
    // Enters the reservoir and keeps the registry, where a connected
    // reservoir finds its target's level.
    void RegisterReservoir(ReservoirRegistry& registry);
    // Enters the stretch's subbasin position with 1 for a hydraulic
    // connection, else 0 (the first entry of a position stays).
    void RegisterConnectionFlag(std::map<int, int>& flags, int position) const;
    // After every reservoir is registered: a TargetReservoir that none
    // carries stops with 106, "FATAL: reservoir <code>: TargetReservoir <t>
    // does not exist".
    void CheckConnectionTarget() const;

    // The stretch's abstractions (1..n, entry 0 unused) that the release
    // serves in its inner steps, and the water delay lines of the stretch
    // ([position][element], the cap of a paired abstraction); null: none.
    // Mode 8 ("intern_with_rule_from_reservoir"): a = rule flow x dTmin,
    // with the volume (or the running mean) as driving value; replaced by
    // a mode-9 file's value x dTmin when the file lists it first (0 when
    // listed later; -9999 replaces nothing); limited so that 90 % of the
    // driving value stays (rules) or the volume stays at 0 (connection);
    // the full a leaves the inner step's volume. Its output flow is the
    // sum over the routing step / (60 dt), taken from the volume in the
    // balance (Abstr). Mode 9 listing 0: its value replaces the release;
    // its file advances one row per routing step with a year above 0.
    void Serve(const std::vector<AL_class*>* list, const std::vector<std::vector<double>>* waterLines)
    {
        abstractions = list;
        lines = waterLines;
    }
    // The mean release [m3/s] of one routing step of `stepMinutes`: by the
    // rules, or, for a connected reservoir, the flow through its channel at
    // the target's level of the call's start (ConnectionRelease; it keeps
    // no date and no running mean).
    double CalcOutflow(int year, int month, int day, int hour, int minute, double inflow, double stepMinutes);
    // The release at the start date, limited to V / (60 dt).
    void FirstOutflow(int year, int month, int day, int hour, int minute, double stepMinutes);
    // One routing step: inflow [m3/s] with its concentrations (per tracer
    // 0..ntr, entry 0 unused), irrigation and abstraction volumes [m3]; for
    // a lake the routing steps per model step, the step's number j (from
    // 0) and the routing steps nsub of this model step.
    void LakeBalanceStep(double inflow, const std::vector<double>& inflowConcentrations, double stepMinutes,
                         double irrigation, double abstraction, int year, int month, int day, int hour, int minute,
                         double stepsPerModelStep = 1.0, int step = 0, int stepsThisModelStep = 1);
    void AppendOutputRow(int year, int month, int day, int hour, int minute);
    // Its lines of the routing state (reservoir `number` of the stretch):
    //   "%.17g " per tracer 0..ntr of the contents, " (reservoir <number>)"
    //   "<UseRunningAvg> (useRunningAvg reservoir <number>)"
    //   with UseRunningAvg above 0 the recent volumes, "%.17g " each, on one line
    //   "<W> (level reservoir <number>)", W at "%.17g"
    void WriteState(std::FILE* file, int number) const;
    // Reads them back; a section without the useRunningAvg line keeps the
    // configured value and list, one without the level line the level W0.
    // False when a value is missing; a value outside its domain (not
    // finite; UseRunningAvg no whole number in [0, 1e9]) is refused
    // naming `place` (71).
    bool ReadState(std::FILE* file, const routing::StatePlace& place);
    // Writes the buffered rows when flag > 0.
    void FlushOutput(int flag);

    // The snow evaporation the lake's ETR leaves out, when its PREC is the
    // input after the snow (none: ETR counts it).
    void SetLakeSnowEvaporation(double** grid) { lake.SetSnowEvaporation(grid); }
    void SetLakePondInput(double** input, double** snowEvaporation) { lake.SetPondInput(input, snowEvaporation); }

    // ReservoirContract
    int Code() const override { return code; }
    bool IsLake() const override { return context.lakeSwitch != 0 && lake.Built(); }
    double StoredVolume() const override { return current[0]; }
    double Level() const override { return level; }
    // Along the level-volume table; 0 for a reservoir that is no lake.
    double LevelFromVolume(double volume) const override;
    double VolumeFromLevel(double level) const override;
    // W from the volume and the water as a level surface on the cells
    // (tracers at the current concentrations); the current vector stays.
    // The number of flooded cells; 0 for a reservoir that is no lake.
    int SetLakeVolume(double volume) override;
    bool HasLevelVolumeTable() const override { return IsLake(); }
    bool LevelTableEnds(double& lowest, double& highest) const override
    {
        if (!IsLake() || lake.Levels().empty()) return false;
        lowest = lake.Levels().back();
        highest = lake.Levels().front();
        return true;
    }
    // Data assimilation: what it adds to the volume (or takes) is booked
    // apart, in the Assim column of the next row, never in dV or Err.
    void SetStoredVolumeAndLevel(double volume, double newLevel) override
    {
        // An observed volume is what the lake holds: nothing is owed after it.
        assimilated += volume - (current[0] - owed);
        owed = 0.0;
        current[0] = volume;
        level = newLevel;
    }

    double Outflow() const { return outflow; }
    double Area() const { return area; }
    // Per tracer 0..ntr: entry 0 the volume [m3], then concentrations.
    const std::vector<double>& Current() const { return current; }
    // [concentration x m3] Tracer `t`'s mass decayed since the last take (then cleared).
    double TakeTracerDecayed(int t);
    const reservoir::BalanceColumns& Columns() const { return columns; }
    // [m3] A lake's exchange with the soil model in the last routing step:
    // the water found on its cells less what the lake left there the step
    // before (> 0 the soil model's step put water into the lake, < 0 it
    // took some); 0 for a reservoir that is no lake.
    double LakeExchange() const { return lakeExchange; }
    // [m3] What a lake's routing steps let go beyond the water it held (a
    // later step of the model step found less on its cells than the first
    // step's share of the vertical water took out of them): the volume is
    // 0 and the next steps pay this first. The lake holds Current()[0] -
    // Owed().
    double Owed() const { return owed; }
    // [m3] What data assimilation added to the volume (< 0: took) since the last output row.
    double Assimilated() const { return assimilated; }
    // A lake that releases `m3` for irrigation in the coming routing step
    // lowers its cells by it now, before the soil model's step, which may
    // then take only what the release left on them: the release is the
    // water the lake held when irrigation asked, and the irrigated cells
    // get it before the soil model works on the lake's cells. The volume
    // stays until the routing step charges the release (LakeBalanceStep),
    // which finds the water on the cells plus what was taken here. Nothing
    // for a reservoir that is no lake.
    void TakeIrrigationFromCells(double m3);
    // [m3] The most a lake's abstractions of routing step `step` (of `steps`
    // in this model step) may take, never below 0: the water its balance will
    // start from, the water on its cells now (the soil model's step has
    // changed it since the last routing step), what irrigation took off
    // them, and with several steps the share the first keeps (without the
    // share its abstractions add back) or a later one adds, less the
    // irrigation volume `irrigation` it releases in the step. 0 for a
    // reservoir that is no lake.
    double LakeWaterForAbstractions(double irrigation, double seconds, double stepsPerModelStep, int step,
                                    int steps) const;
    const std::string& FileName() const { return fileName; }
    double InnerStepSeconds() const { return innerStep; }
    bool Connected() const { return connected; }
    const reservoir::HydraulicConnection& Connection() const { return connection; }
    int RunningAverageHours() const { return useRunningAverage; }
    std::size_t RecentVolumes() const { return recentVolumes.size(); }
    const std::deque<double>& RecentVolumeList() const { return recentVolumes; }
    const reservoir::RuleTable& Rules() const { return rules; }
    const LakeCells& Lake() const { return lake; }
    int BufferCapacity() const { return capacity; }

private:
    [[noreturn]] void EntryError(const std::string& text) const;
    double Release(int year, int month, int day, int hour, int minute, double inflow, double stepMinutes,
                   int innerSteps, bool overridden, double overrideFlow,
                   const std::function<void(double&, double)>* serving);
    // `value` when it lies in `domain`; otherwise the FATAL of the checked
    // reads naming the entry (TG and SP) and the key, code 35.
    double CheckValue(const char* key, double value, const ValueDomain& domain) const;
    // Steps 1-2 of a lake's balance: the vertical fluxes into the columns,
    // the water collected from the cells.
    void CollectLakeStep(double seconds, double stepsPerModelStep, int step, int stepsThisModelStep);
    // Decay and mixing of the tracers with the inflow into volume V.
    void MixTracers(const std::vector<double>& inflowConcentrations, double V, double inflowVolume);

    ReservoirContext context;
    int code = 0;
    std::string fileName;
    double level = 0.0;      // W [m]
    double area = 0.0;       // A [m2]
    double innerStep = reservoir::kDefaultInnerStep;  // dTmin [s]
    int useRunningAverage = 0;                       // [h]
    std::vector<double> current;                     // V, then concentrations
    std::vector<double> decayed;                     // per tracer: TakeTracerDecayed
    std::vector<double> initialConcentrations;
    LakeCells lake;
    std::vector<double> previous;   // a lake's current vector of the step before
    std::vector<double> collected;  // the water found on its cells
    double verticalBalance = 0.0;   // F [m3] of the model step's first routing step
    LakeFluxes firstStepFluxes;     // the fluxes F holds: the later steps' columns
    double lakeExchange = 0.0;      // [m3] see LakeExchange
    double takenFromCells = 0.0;    // [m3] see TakeIrrigationFromCells, until the next collection
    double owed = 0.0;              // [m3] see Owed
    double outflow = 0.0;    // [m3/s] of the last step
    double assimilated = 0.0;  // [m3] set by data assimilation since the last row
    std::deque<double> recentVolumes;
    reservoir::RuleTable rules;
    bool connected = false;
    reservoir::HydraulicConnection connection;
    const ReservoirRegistry* registry = nullptr;
    const std::vector<AL_class*>* abstractions = nullptr;
    const std::vector<std::vector<double>>* lines = nullptr;
    std::vector<double> servedVolumes;  // [m3] per abstraction of the call
    reservoir::BalanceColumns columns{};
    // Output rows: 5 date values, W, A, V, 27 columns, tracers.
    std::vector<double> rows;
    int capacity = 1;
    int rowsUsed = 0;
    int valuesPerRow = 0;
    std::string pendingHeader;  // not yet written
};
