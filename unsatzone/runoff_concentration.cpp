/*
 * Delays the runoff of cells by their flow time, passes it through storages and forms the runoff
 * of each subbasin. InitFlowTimeZones turns flow times into zone numbers and builds chains of
 * zones for direct runoff and interflow, index 0 for water and higher ones for tracers. In a step,
 * Advance moves the chains on and clears the base flow sums, the cells are booked, and FormRunoff
 * takes zone 1 as inflow to the storages. FormTracerTotal has to follow, because it weighs
 * concentrations with the water amounts FormRunoff leaves behind.
 */
#include "unsatzone/runoff_concentration.h"

#include <algorithm>
#include <cstdio>

#include "frame/c_file.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "unsatzone/tracer_kernels.h"

namespace {

// Books a subbasin value like a single cell of weight areaShare, so that value sum over area sum
// returns the value. A share of 0.2 and a value of 5 give 0.2, 0.2 and 1.0. With a null table
// nothing is recorded.
void SetStatisticEntry(ZoneRecord* records, int subbasin, double value)
{
    if (records == nullptr) return;
    ZoneRecord& record = records[subbasin];
    record.weightCount = record.areaShare;
    record.weightedAreaSum = record.areaShare;
    record.weightedValueSum = record.areaShare * value;
}

}  // namespace

// The order is fixed: zone counts size the chains, the chains take the cell weights, and the
// weights give the shares. `setup` is a copy, so fitting the code list to subbasins + 1 entries
// leaves the caller's list alone, but the flow-time grid it points to is overwritten with zone
// numbers.
void RunoffConcentration::InitFlowTimeZones(DiagStream* log, FlowTimeSetup setup,
                                            const std::vector<SubbasinCell>& cells, int subbasins)
{
    subbasins_ = subbasins;
    tracers_ = setup.tracers;
    setup.subbasinCodes.resize(static_cast<std::size_t>(subbasins) + 1, 0.0);
    FindZoneCounts(log, setup, cells);
    SizeZones();
    if (setup.flowTimes == nullptr) {
        OneZonePerSubbasin(log, setup);
        return;
    }
    CountZoneCells(log, setup, cells);
    SetZoneShares(log, setup);
    for (int s = 1; s <= subbasins; ++s) {
        // Start weights go to the water chains alone; those of the tracers hold nothing until
        // tracer is booked.
        runoffconc::AccumulateStartWeights(zonesQD_[Index(0, s)].data(), ZoneCount(s));
        runoffconc::AccumulateStartWeights(zonesQI_[Index(0, s)].data(), ZoneCount(s));
    }
}

// Z(s) of every subbasin; the flow-time grid then holds zone numbers.
void RunoffConcentration::FindZoneCounts(DiagStream* log, const FlowTimeSetup& setup,
                                         const std::vector<SubbasinCell>& cells)
{
    const std::size_t S = static_cast<std::size_t>(subbasins_);
    double** times = setup.flowTimes;
    if (log != nullptr) *log << "looking for longest flow travel time" << kEndEntry;
    // Stays 0 for a subbasin without any valid flow time, since cells sent to zone 1 for lack of
    // one do not raise it. SizeZones still provides that zone, and the warning below passes such a
    // subbasin over.
    maxzeit_.assign(S + 1, 0.0);
    std::vector<long long> invalid(S + 1, 0);
    if (times == nullptr) {
        for (std::size_t s = 1; s <= S; ++s) maxzeit_[s] = 1.0;
    } else {
        // Zones are allocated per step of the longest time: stop on a time
        // beyond a year before any of them is.
        for (const SubbasinCell& cell : cells) {
            // This pass reads without changing anything, so the message can quote the time in
            // seconds.
            const double value = times[cell.row][cell.column];
            if (!runoffconc::FlowTimeBeyondAYear(value, setup.nodata)) continue;
            fatal(log, runoffconc::kFlowTimeBeyondAYearCode, "the flow time ", value, " s at row ", cell.row, ", column ",
                  cell.column, " of ", setup.flowTimesFile, " is longer than one year (",
                  runoffconc::kLongestFlowTime, " s)");
        }
        for (const SubbasinCell& cell : cells) {
            // A reference into the grid: the time is replaced by its zone number. A second run
            // over the same grid would take zone numbers for seconds.
            double& value = times[cell.row][cell.column];
            const int zone = runoffconc::FlowTimeZoneNumber(value, setup.stepMinutes, setup.nodata);
            const std::size_t s = static_cast<std::size_t>(cell.subbasin);
            if (zone == 0) {
                // No valid travel time: the runoff goes to the outlet zone,
                // and surface routing reads the same zone from the grid.
                ++invalid[s];
                value = 1.0;
                continue;
            }
            value = zone;
            if (zone > maxzeit_[s]) maxzeit_[s] = zone;
        }
    }
    if (log != nullptr) *log << "done" << kEndEntry;
    for (std::size_t s = 1; s <= S; ++s) {
        if (invalid[s] > 0 && maxzeit_[s] >= 1.0 && log != nullptr) {
            *log << "WARNING: " << invalid[s] << " cells of subbasin " << static_cast<int>(setup.subbasinCodes[s])
                 << " have no valid flow time in " << setup.flowTimesFile
                 << "; their runoff goes to the outlet zone" << kEndEntry;
        }
    }
}

// Zones 0..Z(s) of every tracer and subbasin, empty.
void RunoffConcentration::SizeZones()
{
    const std::size_t S = static_cast<std::size_t>(subbasins_);
    const std::size_t T = static_cast<std::size_t>(tracers_);
    zonesQD_.assign((T + 1) * (S + 1), Zones{});
    zonesQI_.assign((T + 1) * (S + 1), Zones{});
    for (std::size_t t = 0; t <= T; ++t) {
        for (std::size_t s = 1; s <= S; ++s) {
            // One element more than there are zones, so that zone numbers index directly and
            // element 0 stays spare: 5 zones give 6 elements, and the least is 2.
            const std::size_t size = static_cast<std::size_t>(maxzeit_[s] >= 1.0 ? maxzeit_[s] : 1.0) + 1;
            zonesQD_[Index(static_cast<int>(t), static_cast<int>(s))].assign(size, runoffconc::FlowTimeZone{});
            zonesQI_[Index(static_cast<int>(t), static_cast<int>(s))].assign(size, runoffconc::FlowTimeZone{});
        }
    }
}

// Without a flow-time grid every subbasin's runoff reaches its outlet at once.
void RunoffConcentration::OneZonePerSubbasin(DiagStream* log, const FlowTimeSetup& setup)
{
    for (int t = 0; t <= tracers_; ++t) {
        for (int s = 1; s <= subbasins_; ++s) {
            // A share of 1 in zone 1 puts the whole runoff at the outlet, for water and tracers
            // alike.
            zonesQD_[Index(t, s)][1].rel = 1.0;
            zonesQI_[Index(t, s)][1].rel = 1.0;
        }
    }
    // Process 0 alone writes to the model log, so the note appears once per run of this setup.
    if (setup.processRank != 0) return;
    CFile file = OpenCFile(setup.modelLog, "a");
    if (file) {
        std::fputs("flow time distribution will not be calculated since no flow time grid was provided\n", file.get());
    } else if (log != nullptr) {
        *log << "WARNING: log file " << setup.modelLog << " could not be opened" << kEndEntry;
    }
}

// The weights of the cells of each zone of water, one dot per row of the domain.
// A zone's RelCellSum starts as every sub-step will book it (the cell's
// weight once per soil sub-step): the zones' depth over the outlet's weight
// is then the subbasin's mean from the first step on, and what reaches the
// storages is what the cells gave.
void RunoffConcentration::CountZoneCells(DiagStream* log, const FlowTimeSetup& setup,
                                         const std::vector<SubbasinCell>& cells)
{
    // At least one sub-step, otherwise the start weights would vanish.
    const double subSteps = std::max(setup.subSteps, 1);
    int lastRow = -1;
    for (const SubbasinCell& cell : cells) {
        if (cell.row != lastRow && log != nullptr) *log << ".";
        lastRow = cell.row;
        const double a = setup.relCellArea != nullptr ? setup.relCellArea[cell.row][cell.column] : 1.0;
        // By now the grid holds the zone numbers FindZoneCounts wrote, so the value serves as an
        // index.
        const std::size_t zone = static_cast<std::size_t>(setup.flowTimes[cell.row][cell.column]);
        for (std::vector<Zones>* kind : {&zonesQD_, &zonesQI_}) {
            runoffconc::FlowTimeZone& z = (*kind)[Index(0, cell.subbasin)][zone];
            z.n += a;
            // A cell of weight 0.5 with 4 sub-steps adds 0.5 to n but 2 to RelCellSum.
            z.RelCellSum += a * subSteps;
        }
    }
    if (log != nullptr) *log << kEndEntry;
}

// Each zone's share of its subbasin's weight, for every tracer, with the
// distribution in the model log (process 0); 6 for a subbasin without
// weight, 61 for an empty outlet zone.
void RunoffConcentration::SetZoneShares(DiagStream* log, const FlowTimeSetup& setup)
{
    // Stays empty on the other processes, which skip the printing but still set the shares and run
    // the same checks.
    CFile file;
    if (setup.processRank == 0) {
        file = OpenCFile(setup.modelLog, "a");
        if (file) {
            std::fputs("flow time distribution:\n", file.get());
        } else if (log != nullptr) {
            *log << "WARNING: error opening log-file " << setup.modelLog << kEndEntry;
        }
    }
    for (int s = 1; s <= subbasins_; ++s) {
        const int Z = ZoneCount(s);
        const int code = static_cast<int>(setup.subbasinCodes[static_cast<std::size_t>(s)]);
        if (file) std::fprintf(file.get(), "TG\t%4d\t(%3d\tZonen):", code, Z);
        Zones& waterQD = zonesQD_[Index(0, s)];
        // Summing direct runoff is enough: CountZoneCells gave both flows the same weights, so one
        // share serves both.
        double sum = 0.0;
        for (int z = 1; z <= Z; ++z) sum += waterQD[static_cast<std::size_t>(z)].n;
        if (Z < 1 || sum == 0.0) {
            fatal(log, err::kFlowTimesAllNodata, "all cells in ", setup.flowTimesFile, ", subbasin ", code,
                  " are NODATA!");
        }
        for (int z = 1; z <= Z; ++z) {
            const std::size_t zi = static_cast<std::size_t>(z);
            // Zone weights of 2, 6 and 2 give shares of 0.2, 0.6 and 0.2.
            const double rel = waterQD[zi].n / sum;
            for (int t = 0; t <= tracers_; ++t) {
                for (std::vector<Zones>* kind : {&zonesQD_, &zonesQI_}) {
                    runoffconc::FlowTimeZone& zone = (*kind)[Index(t, s)][zi];
                    zone.rel = rel;
                    zone.zonenwert = z;
                }
            }
            if (file) std::fprintf(file.get(), "\t%5.3f", rel);
            // FormRunoff draws the outlet inflow from zone 1, so that zone must have weight. The
            // negated test also catches NaN.
            if (z == 1 && !(rel > 0.0)) {
                fatal(log, err::kFlowTimesOutletZoneEmpty, "in flow-travel-time grid: the first time zone of subbasin ",
                      code, " has no cells!");
            }
        }
        // Direct runoff starts counting its weights anew; interflow keeps them.
        for (int z = 1; z <= Z; ++z) waterQD[static_cast<std::size_t>(z)].n = 0.0;
        if (file) std::fputs("\n", file.get());
    }
    CloseCFile(file);
}

// Changes the chain length of one subbasin for both flows and all tracers together, since the
// loops elsewhere use a single zone count for all of them. Zones that remain keep their content:
// going from 5 to 3 drops zones 4 and 5, while added zones start value-initialized. Counts below 1
// become 1.
void RunoffConcentration::SetZoneCount(int subbasin, int zones)
{
    const std::size_t size = static_cast<std::size_t>(zones >= 1 ? zones : 1) + 1;
    maxzeit_[static_cast<std::size_t>(subbasin)] = zones >= 1 ? zones : 1;
    for (int t = 0; t <= tracers_; ++t) {
        zonesQD_[Index(t, subbasin)].resize(size);
        zonesQI_[Index(t, subbasin)].resize(size);
    }
}

// Removes the content but keeps rel and zonenwert, so the distribution found at setup stays valid.
void RunoffConcentration::EmptyZones() noexcept
{
    for (std::vector<Zones>* kind : {&zonesQD_, &zonesQI_}) {
        for (Zones& zones : *kind) {
            for (runoffconc::FlowTimeZone& zone : zones) zone.n = zone.sx = zone.RelCellSum = 0.0;
        }
    }
}

// Builds a row for water and one per tracer, each indexed by subbasin number with element 0 spare,
// plus a list of row pointers for readers that expect double**. The pointers refer to storage
// inside `values`, so both must be rebuilt together.
void RunoffConcentration::Allocate(std::vector<std::vector<double>>& values, std::vector<double*>& rows)
{
    values.assign(static_cast<std::size_t>(tracers_) + 1,
                  std::vector<double>(static_cast<std::size_t>(subbasins_) + 1, 0.0));
    rows.clear();
    for (std::vector<double>& row : values) rows.push_back(row.data());
}

// Needs the subbasin and tracer counts InitFlowTimeZones sets, and must come before anything that
// reads or writes runoff rows.
void RunoffConcentration::AllocateRunoff()
{
    Allocate(qg_, qgRows_);
    Allocate(qd_, qdRows_);
    Allocate(qdd_, qddRows_);
    Allocate(qi_, qiRows_);
    Allocate(qii_, qiiRows_);
    Allocate(qbb_, qbbRows_);
    baseflowSums_.assign(static_cast<std::size_t>(subbasins_) + 1, ZoneRecord{});
    retentionQD_.assign(static_cast<std::size_t>(subbasins_) + 1, 0.0);
    retentionQI_.assign(retentionQD_.size(), 0.0);
    glacierWater_.assign(retentionQD_.size(), 0.0);
}

void RunoffConcentration::SetInitialTotalRunoff(const std::vector<SubbasinCell>& cells, double** baseflow,
                                                double** relCellArea)
{
    std::vector<double> sums(static_cast<std::size_t>(subbasins_) + 1, 0.0);
    std::vector<double> weights(sums.size(), 0.0);
    for (const SubbasinCell& cell : cells) {
        const double a = relCellArea != nullptr ? relCellArea[cell.row][cell.column] : 1.0;
        const std::size_t s = static_cast<std::size_t>(cell.subbasin);
        sums[s] += a * baseflow[cell.row][cell.column];
        weights[s] += a;
    }
    for (std::size_t s = 1; s < sums.size(); ++s) qg_[0][s] = weights[s] > 0.0 ? sums[s] / weights[s] : 0.0;
}

void RunoffConcentration::Advance() noexcept
{
    for (int t = 0; t <= tracers_; ++t) {
        for (int s = 1; s <= subbasins_; ++s) {
            runoffconc::AdvanceZones(zonesQD_[Index(t, s)].data(), ZoneCount(s));
            runoffconc::AdvanceZones(zonesQI_[Index(t, s)].data(), ZoneCount(s));
        }
    }
    // Cleared field by field, because areaShare has to survive the step.
    for (ZoneRecord& record : baseflowSums_) {
        record.weightCount = 0.0;
        record.weightedValueSum = 0.0;
        record.weightedAreaSum = 0.0;
    }
}

// Splits a cell between its open part, 1 - g, and its glacier part, g, for both flows. With g =
// 0.3 the open part is booked with 0.7 and its runoff depths, while the glacier part goes in with
// 0.3 and no depth; glacier runoff joins in FormRunoff. At g = 0 or 1 one of the two is skipped.
void RunoffConcentration::Book(int subbasin, int zone, double g, double a, int N, double directRunoff,
                               double interflow) noexcept
{
    runoffconc::FlowTimeZone& qd = zonesQD_[Index(0, subbasin)][static_cast<std::size_t>(zone)];
    runoffconc::FlowTimeZone& qi = zonesQI_[Index(0, subbasin)][static_cast<std::size_t>(zone)];
    if (g < 1.0) {
        runoffconc::BookOpenPart(qd, 1.0 - g, a, N, directRunoff);
        runoffconc::BookOpenPart(qi, 1.0 - g, a, N, interflow);
    }
    if (g > 0.0) {
        runoffconc::BookGlacierPart(qd, g, a);
        runoffconc::BookGlacierPart(qi, g, a);
    }
}

// Does for one flow what Book does for both, so a call for each flow with the same arguments
// equals one call of Book.
void RunoffConcentration::BookFlow(Flow flow, int subbasin, int zone, double g, double a, int N,
                                   double depth) noexcept
{
    Zones& zones = flow == Flow::Direct ? zonesQD_[Index(0, subbasin)] : zonesQI_[Index(0, subbasin)];
    runoffconc::FlowTimeZone& z = zones[static_cast<std::size_t>(zone)];
    if (g < 1.0) runoffconc::BookOpenPart(z, 1.0 - g, a, N, depth);
    if (g > 0.0) runoffconc::BookGlacierPart(z, g, a);
}

// Adds to the sums FormRunoff turns into base flow, so it belongs between Advance and FormRunoff.
// With w = 0.25, a = 2 and a value of 4 the three sums grow by 0.25, 0.5 and 2.
void RunoffConcentration::AddBaseflowCell(int subbasin, double value, double w, double a) noexcept
{
    ZoneRecord& record = baseflowSums_[static_cast<std::size_t>(subbasin)];
    record.weightCount += w;
    record.weightedAreaSum += w * a;
    record.weightedValueSum += w * value * a;
}

// Forms the subbasin runoff from what was booked. Within each flow the water comes first, because
// mixing a tracer needs the storage's outflow both before and after this step.
void RunoffConcentration::FormRunoff(const RunoffFormation& f, const RunoffStatisticZones& statistics)
{
    for (int s = 1; s <= subbasins_; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        // Direct runoff.
        qd_[0][i] = runoffconc::OutletInflow(zonesQD_[Index(0, s)][1]);
        const double ed = runoffconc::StorageRetention(f.stepMinutes, (*f.kelsqd)[i], f.surfaceRouting);
        // Kept for TracerHeld, which derives the storage content from it.
        retentionQD_[i] = ed;
        // Saved before the next statement overwrites it; the tracer loop pairs this old outflow
        // with the old concentration.
        const double previousQDd = qdd_[0][i];
        qdd_[0][i] = runoffconc::LinearStorageOutflow(ed, qdd_[0][i], qd_[0][i]);
        for (int t = 1; t <= tracers_; ++t) {
            qd_[t][i] = runoffconc::OutletInflow(zonesQD_[Index(t, s)][1]);
            qdd_[t][i] = uztracer::StorageOutflowConcentration(ed, qdd_[t][i], previousQDd, qd_[t][i], qd_[0][i],
                                                               qdd_[0][i]);
        }
        SetStatisticEntry(statistics.directRunoff, s, qdd_[0][i]);
        // Base flow.
        const ZoneRecord& sums = baseflowSums_[i];
        qbb_[0][i] = runoffconc::SubbasinBaseflow(sums.weightedValueSum, sums.weightedAreaSum);
        SetStatisticEntry(statistics.baseflow, s, qbb_[0][i]);
        // Interflow.
        qi_[0][i] = runoffconc::OutletInflow(zonesQI_[Index(0, s)][1]);
        const double ei = runoffconc::StorageRetention(f.stepMinutes, (*f.kelsqi)[i], f.surfaceRouting);
        retentionQI_[i] = ei;
        const double previousQIi = qii_[0][i];
        qii_[0][i] = runoffconc::LinearStorageOutflow(ei, qii_[0][i], qi_[0][i]);
        for (int t = 1; t <= tracers_; ++t) {
            qi_[t][i] = runoffconc::OutletInflow(zonesQI_[Index(t, s)][1]);
            qii_[t][i] = uztracer::StorageOutflowConcentration(ei, qii_[t][i], previousQIi, qi_[t][i], qi_[0][i],
                                                               qii_[0][i]);
        }
        SetStatisticEntry(statistics.interflow, s, qii_[0][i]);
        // Total; a glacier subbasin adds the glacier runoff the snow model
        // wrote this step.
        const double own = qdd_[0][i] + qii_[0][i] + qbb_[0][i];
        // A flag list shorter than the subbasin count means no glacier for the rest, not a read
        // past its end.
        const bool glacier = f.glacierRunoff != nullptr && i < f.glacierSubbasins.size() && f.glacierSubbasins[i];
        qg_[0][i] = glacier ? f.glacierRunoff[i] + own : own;
        // Remembered so that FormTracerTotal can give this part of the total its own
        // concentration; 0 clears the value of an earlier step.
        glacierWater_[i] = glacier ? f.glacierRunoff[i] : 0.0;
        SetStatisticEntry(statistics.totalRunoff, s, qg_[0][i]);
    }
}

void RunoffConcentration::BookTracer(int tracer, int subbasin, int zone, double w, double a, bool evaporating,
                                     double directValue, double directRunoff, double interflowValue,
                                     double interflow) noexcept
{
    // The water weighs the values; the concentration is the booked tracer
    // over the booked water, whatever the number of sub-intervals.
    const auto book = [&](runoffconc::FlowTimeZone& z, double value, double water) {
        z.n += water * w;
        z.RelCellSum += water * w * a;
        // `evaporating` decides whether the value is multiplied by the water or booked as an
        // amount already. For value 10, water 2, w = 1 and a = 0.5 that adds 10 or 5.
        z.sx += w * a * (evaporating ? value * water : value);
    };
    book(zonesQD_[Index(tracer, subbasin)][static_cast<std::size_t>(zone)], directValue, directRunoff);
    book(zonesQI_[Index(tracer, subbasin)][static_cast<std::size_t>(zone)], interflowValue, interflow);
}

// Mixes the total concentration from base flow, interflow and direct runoff, so it needs this
// step's FormRunoff. The base flow part comes from the records passed in, and is 0 where they hold
// no weight.
void RunoffConcentration::FormTracerTotal(int tracer, ZoneRecord* baseflowSums, const double* glacierValues)
{
    const std::size_t t = static_cast<std::size_t>(tracer);
    for (int s = 1; s <= subbasins_; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        ZoneRecord& sums = baseflowSums[s];
        qbb_[t][i] = sums.weightedAreaSum > 0.0 ? sums.weightedValueSum / sums.weightedAreaSum : 0.0;
        qg_[t][i] = uztracer::TotalRunoffConcentration(qbb_[0][i], qbb_[t][i], qii_[0][i], qii_[t][i], qdd_[0][i],
                                                       qdd_[t][i]);
        // Glacier water in the total carries its own value, never the soil's.
        const double glacier = i < glacierWater_.size() ? glacierWater_[i] : 0.0;
        if (glacier > 0.0 && qg_[0][i] > 0.0) {
            const double own = qbb_[0][i] + qii_[0][i] + qdd_[0][i];
            const double value = glacierValues != nullptr ? glacierValues[s] : 0.0;
            // Own runoff 3 at concentration 10 with glacier water 1 at 2 gives (30 + 2) / 4 = 8.
            qg_[t][i] = (own * qg_[t][i] + glacier * value) / qg_[0][i];
        }
        // The record that brought the base flow sums leaves with the total's concentration at
        // weight 1. A second call without fresh sums would take that result for the base flow.
        sums.weightedValueSum = qg_[t][i];
        sums.weightCount = 1.0;
        sums.weightedAreaSum = 1.0;
    }
}

// Adds up the tracer still under way: the zones before the outlet and the contents of both
// storages. Counting starts at zone 2 because FormRunoff has already passed zone 1 into the
// storages, and including it would count that tracer twice.
double RunoffConcentration::TracerHeld(int tracer, const std::vector<ZoneRecord>& subbasins) const
{
    const std::size_t t = static_cast<std::size_t>(tracer);
    double held = 0.0;
    for (int s = 1; s <= subbasins_; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        for (const Zones* zones : {&zonesQD_[Index(tracer, s)], &zonesQI_[Index(tracer, s)]}) {
            for (int z = 2; z <= ZoneCount(s) && static_cast<std::size_t>(z) < zones->size(); ++z) {
                held += (*zones)[static_cast<std::size_t>(z)].sx;
            }
        }
        const double weight = i < subbasins.size() ? subbasins[i].weightCount : 0.0;
        // A linear storage with retention e and outflow q holds e / (1 - e) * q: e = 0.8 and q = 2
        // mean 8, which at value 5 and weight 10 is 400. The bounds exclude e = 1, where the
        // division fails, and e = 0, where nothing is retained.
        const auto stored = [&](double e, double outflow, double value) {
            return e > 0.0 && e < 1.0 ? e / (1.0 - e) * outflow * value * weight : 0.0;
        };
        held += stored(retentionQD_[i], qdd_[0][i], qdd_[t][i]) + stored(retentionQI_[i], qii_[0][i], qii_[t][i]);
    }
    return held;
}

// Tracer leaving the two storages in the step, with the same subbasin weight as TracerHeld so that
// both are on one scale. Base flow is not part of it. Outflows 2 and 1 at values 5 and 3 with
// weight 10 give 130.
double RunoffConcentration::TracerOutflow(int tracer, const std::vector<ZoneRecord>& subbasins) const
{
    const std::size_t t = static_cast<std::size_t>(tracer);
    double out = 0.0;
    for (int s = 1; s <= subbasins_; ++s) {
        const std::size_t i = static_cast<std::size_t>(s);
        const double weight = i < subbasins.size() ? subbasins[i].weightCount : 0.0;
        out += (qdd_[0][i] * qdd_[t][i] + qii_[0][i] * qii_[t][i]) * weight;
    }
    return out;
}

// Sets the start concentration of the total from sums the caller has gathered; `weights` must be
// as long as `sums`.
void RunoffConcentration::SetInitialTracerRunoff(int tracer, const std::vector<double>& sums,
                                                 const std::vector<double>& weights)
{
    const std::size_t t = static_cast<std::size_t>(tracer);
    for (std::size_t s = 1; s < qg_[t].size() && s < sums.size(); ++s) {
        qg_[t][s] = weights[s] > 0.0 ? sums[s] / weights[s] : 0.0;
    }
}

// Gives out the row pointers after checking that the array was allocated. The second test reads
// rows[0], so it relies on fatal not returning from the first.
double** RunoffConcentration::Checked(DiagStream* log, std::vector<double*>& rows, const char* name)
{
    if (rows.empty()) {
        fatal(log, err::kRunoffArrayMissing, name, " not initialized (may be, tracer module not linked? -> "
                                                     "programmers error!)");
    }
    // The water row is made with the array; a reader must never get an
    // array without it.
    if (rows[0] == nullptr) {
        fatal(log, err::kRunoffArrayMissing, name, "[0] not initialized (may be, tracer module not linked? -> "
                                                     "programmers error!)");
    }
    return rows.data();
}

// Base flow goes out on every call, the rest with `all`. The storage outflows qdd_ and qii_ are
// handed over, not the inflows qd_ and qi_.
void RunoffConcentration::Publish(SubbasinRunoff& record, bool all) const
{
    record.Fill(SubbasinRunoff::kQB, qbb_);
    if (!all) return;
    record.Fill(SubbasinRunoff::kQD, qdd_);
    record.Fill(SubbasinRunoff::kQI, qii_);
    record.Fill(SubbasinRunoff::kTotal, qg_);
}
