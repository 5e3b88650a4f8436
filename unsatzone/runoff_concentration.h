// RunoffConcentration: the runoff of every subbasin of the unsaturated zone
// (direct runoff, interflow, base flow and their total), formed from the
// cells' runoff of each sub-interval. Direct runoff and interflow travel
// through the flow-time zones of their subbasin and one linear storage each
// (unsatzone/runoff_concentration_kernels.h); base flow is the subbasin's
// weighted mean without delay.
//
// Arrays per tracer t = 0..T (0 = water) and subbasin rank s = 1..S
// (index 0 unused), mm per model step: QD, QI (storage inflow), QDd, QIi
// (storage outflow, also their state), QBb (base flow) and Qg = QDd + QIi +
// QBb (total runoff); they are allocated once and never move. The model
// copies what it writes of them into the runoff record
// (frame/subbasin_runoff.h) at the end of each step (Publish).
//
// The life of a run:
//   InitFlowTimeZones   once: the flow-time grid [s] overwritten with zone numbers,
//                       the flow-time distribution in the model log
//   AllocateRunoff      once: the runoff arrays, zeroed
//   SetInitialTotalRunoff  Qg from the start's base flow per subbasin
//   per step:  Advance; per sub-interval and cell Book and AddBaseflowCell;
//              FormRunoff
//
// Flow times: a cell takes zone max(1, ceil(s / 60 / dt)); a domain cell
// whose flow time is nodata or negative goes to the outlet zone 1 and gets 1
// in the flow-time grid, with one WARNING per subbasin naming how many cells.
//
// Errors thrown:
//   6    a subbasin without any cell of a valid flow time
//   61   a subbasin whose outlet zone holds no cell
//   57   a runoff array asked for before AllocateRunoff
#pragma once

#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/model_settings.h"
#include "frame/subbasin_runoff.h"
#include "unsatzone/runoff_concentration_kernels.h"

// A cell of the model domain with its subbasin rank (1..S).
struct SubbasinCell {
    int row = 0;
    int column = 0;
    int subbasin = 0;
};

// What the flow-time set-up reads.
struct FlowTimeSetup {
    double** flowTimes = nullptr;          // [s]; overwritten with zone numbers; null: one zone per subbasin
    std::string flowTimesFile;             // the grid's file name, for the messages
    double nodata = -9999.0;
    double stepMinutes = 60.0;             // [min] model step
    double** relCellArea = nullptr;        // cell weights, or null (weight 1)
    int subSteps = 1;                      // soil sub-steps per step: each books every cell's weight once
    std::vector<double> subbasinCodes;     // zone code by rank 0..S
    int tracers = 0;                       // T
    int processRank = 0;
    std::string modelLog = "modell_0.log"; // the model log the distribution is appended to
};

// Glacier share of a subbasin (rank 0..S), built from the glacier fraction.
struct SubbasinGlacierShare {
    bool hasGlacier = false;
    double glacierShareSum = 0.0;  // sum of the cells' fractions clipped to 0..1
    double openShareSum = 0.0;     // sum of 1 minus those
};

// What the end of a step needs per subbasin rank 1..S.
struct RunoffFormation {
    double stepMinutes = 60.0;
    const std::vector<double>* kelsqd = nullptr;   // [min]
    const std::vector<double>* kelsqi = nullptr;   // [min]
    bool surfaceRouting = false;
    // Per rank: the subbasin holds glacierized cells (empty: none does).
    std::vector<bool> glacierSubbasins;
    // The water row of the runoff record's glacier field [mm per step, by
    // rank], which an active snow model writes before this step's end; only
    // then (not null) is it part of a glacier subbasin's total.
    const double* glacierRunoff = nullptr;
};

// The zone records of the four runoff statistics, entries 0..S (any may be
// null); each subbasin's entry is set so that the row shows the value.
struct RunoffStatisticZones {
    ZoneRecord* directRunoff = nullptr;
    ZoneRecord* interflow = nullptr;
    ZoneRecord* baseflow = nullptr;
    ZoneRecord* totalRunoff = nullptr;
};

class RunoffConcentration {
public:
    using Zones = std::vector<runoffconc::FlowTimeZone>;

    // Sets up the zones of every subbasin from the domain cells (row
    // order). Logs to `log` (may be null) and appends the distribution to
    // the model log on process 0.
    void InitFlowTimeZones(DiagStream* log, FlowTimeSetup setup, const std::vector<SubbasinCell>& cells,
                           int subbasins);
    bool HasZones() const { return !zonesQD_.empty(); }
    // Z(s), the number of zones of subbasin rank s.
    int ZoneCount(int subbasin) const { return static_cast<int>(maxzeit_[static_cast<std::size_t>(subbasin)]); }
    const Zones& DirectRunoffZones(int tracer, int subbasin) const { return zonesQD_[Index(tracer, subbasin)]; }
    const Zones& InterflowZones(int tracer, int subbasin) const { return zonesQI_[Index(tracer, subbasin)]; }
    // For the state section, which writes and reads the zones and storages:
    // the zones of tracer t and subbasin s (resized to Z + 1 entries of every
    // tracer by SetZoneCount) and the storage outflows QDd, QIi.
    Zones& DirectRunoffZones(int tracer, int subbasin) { return zonesQD_[Index(tracer, subbasin)]; }
    Zones& InterflowZones(int tracer, int subbasin) { return zonesQI_[Index(tracer, subbasin)]; }
    void SetZoneCount(int subbasin, int zones);
    // Empties every zone of water and tracers (n, sx and RelCellSum; zone
    // numbers and shares stay): with surface routing the cells' runoff is
    // booked into the outlet zone of its own step, and the weights the
    // start-up gave the zones for the runoff on its way would count the
    // cells a second time at the outlet.
    void EmptyZones() noexcept;
    double& StorageOutflowQD(int tracer, int subbasin) { return qdd_[Index0(tracer)][static_cast<std::size_t>(subbasin)]; }
    double& StorageOutflowQI(int tracer, int subbasin) { return qii_[Index0(tracer)][static_cast<std::size_t>(subbasin)]; }

    // The runoff arrays of tracers 0..T and subbasins 0..S, zeroed.
    void AllocateRunoff();
    bool HasRunoff() const { return !qgRows_.empty(); }
    // Qg of water at the start: per subbasin the mean of the cells' base
    // flow [mm per step], weighted by the cell weights when given.
    void SetInitialTotalRunoff(const std::vector<SubbasinCell>& cells, double** baseflow, double** relCellArea);

    // Start of a step: every zone moves one step towards the outlet, and
    // the base-flow sums are cleared.
    void Advance() noexcept;
    // One cell of subbasin s in one sub-interval: its direct runoff and
    // interflow [mm per sub-interval] into zone `zone` with the glacier
    // fraction g, the cell weight a and N sub-intervals per step.
    void Book(int subbasin, int zone, double g, double a, int N, double directRunoff, double interflow) noexcept;
    // The same for one of the two flows: their sums are apart, so the two
    // can be booked side by side.
    enum class Flow { Direct, Inter };
    void BookFlow(Flow flow, int subbasin, int zone, double g, double a, int N, double depth) noexcept;
    // The cell's base flow as the base-flow statistic adds it (weight w,
    // value [mm per step], cell weight a; a missing cell weight is 1).
    void AddBaseflowCell(int subbasin, double value, double w, double a) noexcept;

    // End of a step: QD, QDd, QBb, QI, QIi and Qg of water for every
    // subbasin, and the entries of the runoff statistics; with tracers also
    // their QD, QDd, QI and QIi (values of the water leaving, 0 from a
    // storage whose water outflow is not above 0).
    void FormRunoff(const RunoffFormation& formation, const RunoffStatisticZones& statistics);

    // ---- tracers 1..T (values are concentrations, or amounts per water
    // for a non-evaporating tracer's booking)
    // One cell's unglacierized part (weight w, cell weight a) in zone
    // `zone`: its direct-runoff and interflow values with their water
    // [mm per sub-interval]; an evaporating tracer's concentration is
    // weighted by the water, a non-evaporating tracer's amount is divided by
    // it at the outlet.
    void BookTracer(int tracer, int subbasin, int zone, double w, double a, bool evaporating, double directValue,
                    double directRunoff, double interflowValue, double interflow) noexcept;
    // After FormRunoff and the tracer's base-flow sums of the step (the
    // entries 1..S of its statistic: the tracer booked over the water
    // booked): QBb of the tracer, and Qg, the flow-weighted mean of base
    // flow, interflow, direct runoff and the glacier water that joined the
    // total, at `glacierValues` (by rank; null: 0); each statistic entry is
    // set to show Qg.
    void FormTracerTotal(int tracer, ZoneRecord* baseflowSums, const double* glacierValues = nullptr);
    // [concentration x mm x cell weight] What tracer t holds after the step
    // in the flow-time zones beyond the outlet zones and in the linear
    // storages (e / (1 - e) times the outflow), and what left those
    // storages in the step; `subbasins` gives each rank's weight
    // (weightCount).
    double TracerHeld(int tracer, const std::vector<ZoneRecord>& subbasins) const;
    double TracerOutflow(int tracer, const std::vector<ZoneRecord>& subbasins) const;
    // Qg of a tracer at the start: per subbasin sums[s] / weights[s] (0
    // without weight).
    void SetInitialTracerRunoff(int tracer, const std::vector<double>& sums, const std::vector<double>& weights);

    // The arrays as the other models take them [tracer][subbasin]; 57 when
    // not allocated.
    double** GetQg(DiagStream* log) { return Checked(log, qgRows_, "Qg"); }
    double** GetQBb(DiagStream* log) { return Checked(log, qbbRows_, "QBb"); }
    double** GetQD(DiagStream* log) { return Checked(log, qdRows_, "QD"); }
    double** GetQI(DiagStream* log) { return Checked(log, qiRows_, "QI"); }
    // Copies QBb into the record's QB and, with `all`, QDd, QIi and Qg into
    // its QD, QI and total (tracers 0..T, subbasins 1..S).
    void Publish(SubbasinRunoff& record, bool all) const;
    double QDd(int subbasin) const { return qdd_[0][static_cast<std::size_t>(subbasin)]; }
    double QIi(int subbasin) const { return qii_[0][static_cast<std::size_t>(subbasin)]; }

private:
    std::size_t Index(int tracer, int subbasin) const
    {
        return static_cast<std::size_t>(tracer) * (static_cast<std::size_t>(subbasins_) + 1) +
               static_cast<std::size_t>(subbasin);
    }
    static std::size_t Index0(int tracer) { return static_cast<std::size_t>(tracer); }
    // The steps of InitFlowTimeZones.
    void FindZoneCounts(DiagStream* log, const FlowTimeSetup& setup, const std::vector<SubbasinCell>& cells);
    void SizeZones();
    void OneZonePerSubbasin(DiagStream* log, const FlowTimeSetup& setup);
    void CountZoneCells(DiagStream* log, const FlowTimeSetup& setup, const std::vector<SubbasinCell>& cells);
    void SetZoneShares(DiagStream* log, const FlowTimeSetup& setup);
    void Allocate(std::vector<std::vector<double>>& values, std::vector<double*>& rows);
    static double** Checked(DiagStream* log, std::vector<double*>& rows, const char* name);

    int subbasins_ = 0;
    int tracers_ = 0;
    std::vector<double> maxzeit_;   // Z(s) by rank, stored as double
    std::vector<Zones> zonesQD_;    // by Index(t, s)
    std::vector<Zones> zonesQI_;
    std::vector<std::vector<double>> qg_, qd_, qdd_, qi_, qii_, qbb_;
    std::vector<double*> qgRows_, qdRows_, qddRows_, qiRows_, qiiRows_, qbbRows_;
    // The base-flow sums of the step per rank (the zone records of the
    // base-flow statistic, kept also when its file is off).
    std::vector<ZoneRecord> baseflowSums_;
    // The step's retention of each rank's storages, and the glacier water
    // its total took.
    std::vector<double> retentionQD_, retentionQI_, glacierWater_;
};
