/*
 * Drives the river routing: it takes the subbasin runoff, sends it through the stretches in order
 * and writes routed discharge, tracer concentrations and tracer masses. The central state is
 * `input`, indexed by tracer (0 is water) and position; before routing it holds the step's runoff,
 * afterwards the routed result. The constructor reads the control file and builds the stretches,
 * SetRunoffRecord or SetRunoffInput supplies the runoff and sizes the arrays, and InitRouting
 * connects the stretches and fills the channels. RunTimeStep then does the steps, and DeleteModule
 * writes what is left and frees it.
 */
#include "routing/abfluss.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "frame/checked_name_code.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "frame/tracers.h"

namespace {

constexpr const char* kSourceName = "abfluss";
// [bytes] buffer of the observed-discharge table.
constexpr int64_t kObservedBufferBytes = 1000000;
// Rows of the observed window: lags -10..+10 around row 10.
constexpr int kWindowRows = 21;
constexpr int kWindowCurrentRow = 10;
// Rows past its end after which the observed table is no longer compared.
constexpr int kComparisonOff = 10;
// Routed discharge [m3/s or mm] with five decimals; tracers with "%.6g".
constexpr int kDischargePrecision = 5;
constexpr int kTracerPrecision = 99;
// 1 / ln 2: half-time to the e-folding time.
constexpr double kHalfTimeToEFolding = 1.442695041111;
constexpr double kMinuteColumnBelow = 60.0;  // [min]
// m3/s from mm per step over km2: q A 16.6666667 / dt.
constexpr double kMmKm2PerMinuteToM3s = 16.6666667;

}  // namespace

// The steps depend on each other. The fixed values come before the tracers, whose decay factors
// need the sub-interval count, and the stretches are built before they are finished or compared
// with the observed columns. The control file is closed last because FinishReservoirs still reads
// rules from it.
abflussmodellklasse::abflussmodellklasse(const ModelSettings& common, const std::string& moduleName,
                                         const RoutingConstruction& routingConstruction)
    : RoutingContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                      WithZoneRanking(common, routingConstruction.ranking), 1, true),
      construction(routingConstruction)
{
    if (this->moduleName.empty()) this->moduleName = moduleName;
    routingOnly = common.routingOnly;
    if (!IsActive()) return;

    *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    const int n = zoneCount;
    // The module switch minus one: 1 gives 0, where observed columns replace no inflow, and 2 or
    // more lets them do so.
    observedMode = moduleSwitch - 1;
    // The number of routing steps in one soil step, for instance 1440 / 60 = 24. It later divides
    // the runoff depths; the 0 from a time step of 0 is treated there as a divisor of 1.
    callsPerModelStep = timeStep > 0.0 ? construction.soilTimeStep / timeStep : 0.0;
    initialStateFlag = construction.readFlag;
    const auto size = static_cast<std::size_t>(n) + 1;
    // Row 0 takes the area shares, with the basin's area in km2 at entry 0. Row 1 takes the area
    // factors by which a discharge in m3/s is divided, 1 to begin with.
    abfrel[0].assign(size, 0.0);
    abfrel[1].assign(size, 1.0);
    for (int i = 0; i <= n && zoneRecords != nullptr; ++i) {
        abfrel[0][static_cast<std::size_t>(i)] = zoneRecords[i].areaShare;
    }
    routingTarget[0].assign(2 * size - 1, 0);
    routingTarget[1].assign(size, 0);
    routingTarget[2].assign(size, 0);
    // GetRoutingTarget hands out these row pointers, so the vectors they lead into must keep their
    // size from here on. The same holds for the irrigation rows below.
    for (std::size_t r = 0; r < 3; ++r) routingTargetRows[r] = routingTarget[r].data();
    observedColumns.assign(size, 0);

    ReadFixedValues();
    CountDescriptions();
    ReportCounts();

    int error = 0;
    // InitTracers reports a failure as a code instead of throwing, so the code is turned into an
    // exception here.
    InitTracers(error, construction.tracerCount, construction.tracers, statisticsRegistry,
                statisticsRegistryCapacity);
    if (error != 0) throw ModelError{error};
    const auto tracers = static_cast<std::size_t>(std::max(construction.tracerCount, 0)) + 1;
    maxIrrig.assign(tracers, std::vector<double>(size, 0.0));
    maxIrrigFromReservoirs.assign(tracers, std::vector<double>(size, 0.0));
    for (std::size_t t = 0; t < tracers; ++t) {
        maxIrrigRows.push_back(maxIrrig[t].data());
        maxIrrigFromReservoirsRows.push_back(maxIrrigFromReservoirs[t].data());
    }

    ReadLakeModelSettings(common.routingOnly, common.spinUpSwitch);
    RegisterPrecOnLakes();
    BuildStretches();
    FinishStretches();
    OpenDischargeStatistics();
    OpenObservedDischarge();
    ReportObservedInflows();
    FinishReservoirs();
    ResetFitSums();
    CloseControlFile();
}

// Writes one INFO entry per stretch in which at least one inflow is replaced. A channel can join
// several tributaries, so its own code and those of its members are looked up. External inflows
// are left out, as they are no tributaries.
void abflussmodellklasse::ReportObservedInflows()
{
    // With flow control parameter 2 or more an observed column replaces the
    // routed inflow of a tributary: said once, as it changes the water.
    if (observedMode <= 0 || !observed) return;
    for (const auto& stretch : stretches) {
        std::string replaced;
        for (int k = 1; k <= stretch->ChannelCount(); ++k) {
            const routingclass::Channel& channel = stretch->GetChannel(k);
            if (channel.kind == ChannelKind::Inflow) continue;
            std::vector<int> codes = channel.members;
            codes.push_back(channel.code);
            for (const int tributary : codes) {
                if (tributary < 0 || tributary > highestZoneCode) continue;
                // The channel gives subbasin codes while observedColumns is indexed by position,
                // hence the step through zoneCodes; the range test above keeps that lookup within
                // its array. Column 0 means that no observed column is assigned.
                const int column = observedColumns[static_cast<std::size_t>(zoneCodes[tributary])];
                if (column <= 0) continue;
                replaced += std::string(replaced.empty() ? "" : ", ") + "the inflow from subbasin " +
                            std::to_string(tributary) + " is the observed discharge of column " + std::to_string(column);
            }
        }
        if (replaced.empty()) continue;
        *log << "INFO: TG " << stretch->Code() << ": " << replaced << " of " << observedFileName
             << " (flow control parameter " << observedMode + 1 << "), not the simulated one" << kEndEntry;
    }
}

// The passes are separate and their order counts. All reservoirs are read and registered before a
// connection target is checked, so the check sees those of later stretches too. The rules of the
// abstractions are read from the same control file after those of the reservoirs, and the first
// outflow is computed last, when the rules are known.
void abflussmodellklasse::FinishReservoirs()
{
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) {
            SP_class& reservoir = stretch->Reservoir(p);
            reservoir.ReadRules(controlFile);
            reservoir.RegisterReservoir(reservoirRegistry);
            // A stretch registers one flag under its position, through its last reservoir, however
            // many it has.
            if (p == stretch->ReservoirCount()) reservoir.RegisterConnectionFlag(connectionFlags, stretch->Position());
        }
    }
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) stretch->Reservoir(p).CheckConnectionTarget();
    }
    for (const auto& stretch : stretches) {
        for (int a = 1; a <= stretch->AbstractionCount(); ++a) stretch->GetAbstraction(a).ReadRules(controlFile);
    }
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) {
            stretch->Reservoir(p).FirstOutflow(static_cast<int>(startDate.year), static_cast<int>(startDate.month),
                                               static_cast<int>(startDate.day), static_cast<int>(startDate.hour),
                                               static_cast<int>(startDate.minute), timeStep);
        }
    }
}

// Appends addresses, not copies. The stretches hold the reservoirs, so the entries are good only
// while the stretches exist. The list is not emptied first.
void abflussmodellklasse::CollectReservoirs(ReservoirList& reservoirs)
{
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) reservoirs.push_back(&stretch->Reservoir(p));
    }
}

// Follows the order of the stretches and their reservoirs. Reservoirs that are no lakes are left
// out, so an index into the result is not a reservoir number.
std::vector<int> abflussmodellklasse::LakeCodes() const
{
    std::vector<int> codes;
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) {
            if (stretch->Reservoir(p).IsLake()) codes.push_back(stretch->Reservoir(p).Code());
        }
    }
    return codes;
}

abflussmodellklasse::~abflussmodellklasse() = default;

// Reads the opening lines of the section in their fixed order: table bounds, statistics file and
// code, observed file, column descriptors and fit offset. Adding or moving a read shifts what the
// later ones see.
void abflussmodellklasse::ReadFixedValues()
{
    std::string line;
    double numbers[4] = {0.0, 0.0, 0.0, 0.0};
    bool read = controlFile.ReadLine(line);
    std::string_view text = line;
    // Takes four numbers off one line, each scan starting where the one before ended. A scan that
    // uses 0 characters found no number; `read` then stays false for the rest, so a line with
    // three numbers fails just as a missing line does.
    for (double& number : numbers) {
        const size_t used = read ? ScanNumberText(text, number) : 0;
        read = used > 0;
        text.remove_prefix(used);
    }
    if (!read) {
        fatal(log, err::kControlValue,
              "values for min/max specific discharge and/or discharge and time interval splitting   \nnot found in "
              "control file");
    }
    // Whole numbers tested before the casts. The specific discharges span
    // 1e-3 l/s/km2 (0.1 mm a century) to 1e12 (far beyond any flood): a
    // qmax of 1e300 fills the tables with NaN, and a qmin of 1e-10 makes
    // travel times in the lowest rows that the channels' delay lines take
    // minutes to walk. A table of more than 100000 rows or a step split
    // into more than 10000 sub-intervals is no routing either, only memory
    // and time.
    const std::string file = controlFile.ControlPlaceFile();
    const ValuePlace place{file, controlFile.CurrentSection()};
    const int code = err::kControlValue;
    bounds.qmin = CheckedValue(log, code, place, "qmin", numbers[0], ValueDomain::Between(1e-3, 1e12));
    bounds.qmax = CheckedValue(log, code, place, "qmax", numbers[1], ValueDomain::Between(1e-3, 1e12));
    bounds.intervals = CheckedWhole<int>(log, code, place, "table intervals", numbers[2], ValueDomain::Whole(1, 100000));
    bounds.subIntervals =
        CheckedWhole<int>(log, code, place, "time interval splitting", numbers[3], ValueDomain::Whole(1, 10000));
    // By now the values have passed their ranges one by one; this tests them as a set.
    if (!routing::ValidTableBounds(bounds)) {
        fatal(log, err::kControlValue, "invalid table bounds in [", moduleName, "]: qmin ", bounds.qmin, ", qmax ",
              bounds.qmax, ", intervals ", bounds.intervals, ", splitting ", bounds.subIntervals);
    }
    ReadNameAndCode(controlFile, log, statisticsFileName, statisticsCode, ValueDomain::WholeNumber(),
                    "name of the Qstatfiles for ", moduleName, restOfLine);
    ReadValue("%s", observedFileName, "name of spec.discharge files for ");
    int descriptors = 0;
    ReadChecked(descriptors, "number column descriptors for", ValueDomain::WholeNumber());
    ReadColumnDescriptors(descriptors);
    ReadChecked(fitOffset, "Zeitoffset fuer Beginn der R-square-Berechnung fuer ", ValueDomain::WholeNumber(), "fit offset");
}

// Reads `count` pairs of subbasin code and column. A subbasin without a pair keeps column 0, and
// if a code comes twice the later pair wins.
void abflussmodellklasse::ReadColumnDescriptors(int count)
{
    if (count > zoneCount) {
        fatal(log, err::kControlValue, "too much column descriptors (", count,
              ") in routing model (more than sub basins: ", zoneCount, ")");
    }
    for (int i = 0; i < count; ++i) {
        int code = 0;
        int column = 0;
        if (controlFile.ScanChecked(log, code, ValueDomain::WholeNumber(), "subbasin of a column descriptor") != 1) {
            fatal(log, err::kControlValue,
                  "error reading a subbasin index for column indexing in routing model");
        }
        if (controlFile.ScanChecked(log, column, ValueDomain::WholeNumber(), "column of a column descriptor") != 1 ||
            column < 0) {
            fatal(log, err::kControlValue, "error reading a column number for column indexing in routing model");
        }
        // The order of these tests matters. The code is compared with the highest code before it
        // indexes zoneCodes, and the position found there must lie in 1..zoneCount, since it
        // indexes observedColumns below.
        if (code < 0 || code > highestZoneCode || zoneCodes[code] < 1 || zoneCodes[code] > zoneCount) {
            UnknownSubbasin(code);
        }
        observedColumns[static_cast<std::size_t>(zoneCodes[code])] = column;
    }
    // Scanning pairs stops within a line, so its rest is skipped before the fit offset is read.
    // With a count of 0 nothing was scanned here and nothing is skipped.
    if (count > 0) controlFile.SkipRestOfLine();
}

// Sets up the decay factors, zone records, concentration statistic and mass file of the tracers.
// No exception leaves the set-up: a ModelError puts its own code into `error`, anything else a
// general one. tracerCount is set after the loop, so a failure partway leaves its earlier value.
void abflussmodellklasse::InitTracers(int& error, int count, TracerSettings* tracers,
                                      StatisticsRegistryEntry* registry, int capacity)
{
    error = 0;
    if (!IsActive()) return;
    try {
        routedTracers.clear();
        // Sized once: the statistics keep the address of their file name.
        routedTracers.resize(static_cast<std::size_t>(std::max(count, 0)) + 1);
        for (int i = 1; i <= count; ++i) {
            const TracerSettings& settings = tracers[i];
            RoutedTracer& tracer = routedTracers[static_cast<std::size_t>(i)];
            // The factor is exp(-t / (T / ln 2)), which halves the mass per half-time. With T = 1
            // day and a step of 1440 minutes the step factor is 0.5; with 4 sub-intervals each
            // covers 0.25 days and gets about 0.841, and four of these multiply to 0.5 again. A
            // half-time of 0 or less gives a factor of 0, full decay.
            if (settings.radioactive == 1) {
                const double T = settings.half_time;
                const double stepDays = timeStep / 60.0 / 24.0;
                const double subIntervalDays = timeStep / bounds.subIntervals / 60.0 / 24.0;
                tracer.decayPerStep = T > 0.0 ? std::exp(-stepDays / (T * kHalfTimeToEFolding)) : 0.0;
                tracer.decayPerSubInterval = T > 0.0 ? std::exp(-subIntervalDays / (kHalfTimeToEFolding * T)) : 0.0;
            }
            // These records are the tracer's own, so summing concentrations does not disturb the
            // shared zone table. The statistic gets their address, so the vector is sized before
            // it is built and must not be resized while it lives.
            tracer.zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
            for (int z = 1; z <= zoneCount && zoneRecords != nullptr; ++z) {
                tracer.zones[static_cast<std::size_t>(z)].zoneCode = zoneRecords[z].zoneCode;
                tracer.zones[static_cast<std::size_t>(z)].areaShare = zoneRecords[z].areaShare;
                tracer.zones[static_cast<std::size_t>(z)].weightedAreaSum = zoneRecords[z].weightedAreaSum;
            }
            tracer.fileName = TracerFileName(settings.path, settings.name, moduleName, settings.statext);
            tracer.statistic = std::make_unique<zonalstatistic>(
                *log, nullptr, 0, 0, tracer.zones.data(), zoneCount, settings.statcode, kTracerPrecision,
                tracer.fileName, outputDirectory, outputListLength, outputList, timeStep < kMinuteColumnBelow);
            tracer.statistic->WriteHeader(
                "tracer concentration for tracer " + std::to_string(i) + " (" + settings.name + ") ", moduleName,
                registry, capacity);
            tracer.mass.Create(log, outputDirectory,
                               TracerFileName(settings.path, settings.name, moduleName, settings.statext), i,
                               settings.name, timeStep < kMinuteColumnBelow,
                               {"received", "outlet", "abstracted", "held", "decayed"}, "the rivers");
        }
        tracerCount = std::max(count, 0);
        tracerSettings = tracers;
    } catch (const ModelError& failure) {
        error = failure.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

// Buffered mass rows are written first. The statistic is released before its tracer goes, because
// it works on that tracer's zone records and file name.
void abflussmodellklasse::FreeTracers()
{
    for (RoutedTracer& tracer : routedTracers) {
        tracer.mass.Flush(log);
        if (tracer.statistic) tracer.statistic->Release();
        tracer.statistic.reset();
    }
    routedTracers.clear();
}

// Settles whether lakes are modelled and whether a former state is read. Without a lake grid both
// settings keep the values they had. Routing only turns the lakes off but keeps the state flag, a
// spin-up turns both off, and a lake switch of 0 drops the state as well. With lakes on, the
// section's own value replaces the state flag, after three skipped lines.
void abflussmodellklasse::ReadLakeModelSettings(bool routingOnly, int spinUpSwitch)
{
    if (FindGrid(gridname::kLakeCodes, false) == 0) {
        *log << "INFO: no LAKE-grid was found in " << moduleName << "\n"
             << "Lake modelling is switched off for " << moduleName << ".\n"
             << kEndEntry;
        return;
    }
    SeekSection(sectionname::kLakeModel, SectionLookup::Required);
    ReadChecked(lakeSwitch, "flow control parameter for ", ValueDomain::WholeNumber());
    if (routingOnly) {
        // Routing only keeps its state-read switch: the routing's state is
        // read as in a full run.
        lakeSwitch = 0;
    } else if (spinUpSwitch != 0) {
        lakeSwitch = 0;
        initialStateFlag = 0;
    } else if (lakeSwitch == 0) {
        initialStateFlag = 0;
    } else {
        std::string skipped;
        for (int i = 0; i < 3; ++i) controlFile.ReadLine(skipped);
        ReadChecked(initialStateFlag, "readgrids for ", ValueDomain::WholeNumber());
    }
}

// The grid is created whether lakes are on or off. It belongs to this module, and DeleteModule
// frees it again.
void abflussmodellklasse::RegisterPrecOnLakes()
{
    precOnLakesIndex = NextFreeEntry(
        {.by = FreeEntryBy::GridName, .text = "no more free grids in memory, (max. ", .tail = ")!"});
    RegisterOwnedGrid(ownedGrids, precOnLakesIndex, gridname::kPrecOnLakes, gridname::kPrecOnLakes);
}

// Collects the cell arrays of the lake model. Those fetched with `optional` are null when the grid
// is absent, so code that uses them has to test for that; the others go through RequireGrid.
void abflussmodellklasse::BindLakeGrids()
{
    if (lakeSwitch == 0) return;
    const auto grid = [&](int index) { return (*gridTable)[index].data; };
    const auto optional = [&](const std::string& name) {
        const int index = FindGrid(name, false);
        return index > 0 ? grid(index) : nullptr;
    };
    LakeGrids& g = lakeGrids;
    g.lakeCodes = grid(RequireGrid(gridname::kLakeCodes));
    // The ponding storage is looked for as kPondingStorage first and as kPondingStorageTop
    // otherwise; the name chosen then goes through RequireGrid.
    g.ponding = grid(FindGrid(gridname::kPondingStorage, false) > 0 ? RequireGrid(gridname::kPondingStorage)
                                                                    : RequireGrid(gridname::kPondingStorageTop));
    g.maxPonding = grid(RequireGrid(gridname::kMaxPondingStorage));
    g.zones = grid(RequireGrid(gridname::kSubmodelZoneGrid));
    g.elevation = grid(RequireGrid(gridname::kElevationModel));
    g.precipitation = grid(RequireGrid(gridname::kPrecOnLakes));
    g.transpiration = optional(std::string(gridname::kRealTranspiration) + "0");
    g.interceptionEvaporation = optional(std::string(gridname::kInterceptionEvaporation) + "0");
    g.drainage = optional(gridname::kQDownExt);
    g.baseflow = optional(gridname::kStepBaseflow);
    g.relativeArea = relCellArea;
    // Tracers count from 1, so entry 0 stays null and the list has one entry more than there are
    // tracers.
    g.tracers.assign(static_cast<std::size_t>(std::max(tracerCount, 0)) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t) {
        g.tracers[static_cast<std::size_t>(t)] = (*gridTable)[RequireGrid(gridname::SoilTracerStorage(t))].stack;
    }
}

// Checks that the grids of the lake model exist, picks the lakes' input grid and counts the lake
// cells of this process. Several RequireGrid calls drop their result, as they serve as a check
// alone. RunTimeStep copies the lake input only when the input and lake code indices found here
// are above 0.
void abflussmodellklasse::InitLakeGrids(bool interceptionFirst)
{
    if (!IsActive() || lakeSwitch == 0) return;
    lakeCellsPerRank.assign(2, 0);
    lakeCodesIndex = FindGrid(gridname::kLakeCodes, false);
    if (lakeCodesIndex == 0) return;
    RequireGrid(FindGrid(gridname::kPondingStorage, false) > 0 ? gridname::kPondingStorage
                                                                : gridname::kPondingStorageTop);
    RequireGrid(std::string(gridname::kRealTranspiration) + "0");
    // interception_evaporation0 only with the interception model, which
    // registered it by now: without it nothing evaporates from the crowns,
    // and the wet cells' evaporation is the soil's whole real_transpiration0.
    // Throughfall whenever it exists, whatever comes first in the model.
    lakeInputIndex = RequireOneOfThreeGrids(std::string(gridname::kThroughfall) + "0", gridname::kSnowcoverOutflow,
                                            inputname::kPrecipitation);
    // That input follows the snow model unless the interception runs
    // before it: after the snow the lakes' ETR leaves out what the cover
    // evaporated, which PREC never held, so that both are the pond's water.
    const int snowEvaporation = FindGrid(gridname::kSnowEvaporation, false);
    // Before the snow, the pond's water is still the cover's outflow: the
    // lakes' files follow it (their routing keeps the lake input).
    const int coverOutflow = interceptionFirst ? FindGrid(gridname::kSnowcoverOutflow, false) : 0;
    // Without a snow evaporation grid, or with the interception first but no cover outflow,
    // neither setter is called and the reservoirs keep what they had.
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) {
            SP_class& reservoir = stretch->Reservoir(p);
            if (snowEvaporation > 0 && !interceptionFirst) {
                reservoir.SetLakeSnowEvaporation((*gridTable)[snowEvaporation].data);
            } else if (snowEvaporation > 0 && coverOutflow > 0) {
                reservoir.SetLakePondInput((*gridTable)[coverOutflow].data, (*gridTable)[snowEvaporation].data);
            }
        }
    }
    for (int t = 1; t <= tracerCount; ++t) RequireGrid(gridname::SoilTracerStorage(t));
    const int regionsIndex = FindGrid(gridname::kMPIRegions, false);
    double** regions = regionsIndex > 0 ? (*gridTable)[regionsIndex].data : nullptr;
    double** zones = (*gridTable)[1].data;
    double** lakes = (*gridTable)[lakeCodesIndex].data;
    int64_t count = 0;
    ForRowExtents(1, nrows, rowExtents, [&](int i, int firstColumn, int lastColumn) {
        for (int j = firstColumn; j <= lastColumn; ++j) {
            // A cell counts when the zone grid and the lake grid both hold a value there and the
            // cell belongs to this process. Without a regions grid the process test is passed by
            // all cells.
            if (zones[i][j] > nodata && lakes[i][j] > nodata && (regions == nullptr || regions[i][j] == processRank)) {
                ++count;
            }
        }
    });
    lakeCellsPerRank[static_cast<std::size_t>(processRank)] = count;
    for (std::size_t i = 0; i + 1 < lakeCellsPerRank.size(); ++i) {
        *log << "DEBUG: lakeCellsPerMPIRank[" << static_cast<int>(i) << "] " << lakeCellsPerRank[i] << kEndEntry;
    }
}

// The largest delay is handed from stretch to stretch and comes back updated, so the first loop
// ends with the value for all of them. The areas are checked afterwards against the shares and
// factors.
void abflussmodellklasse::FinishStretches()
{
    for (const auto& stretch : stretches) largestDelay = stretch->GetMaxDelay(largestDelay);
    for (const auto& stretch : stretches) stretch->CheckSubbasinArea(abfrel[0], abfrel[1], zoneCodes);
}

// Tells the run's file check what the routing reads and writes. Routing only reads the runoff of a
// former run instead of recording its own, so one of the two entries is made. Tracer files are
// listed from 1, since InitTracers sets up no file for entry 0.
void abflussmodellklasse::RegisterFiles(RunFileRegistry& files) const
{
    if (!IsActive()) return;
    if (routingOnly) {
        files.Read("the runoff a former run routed", routingOnlyFileName);
    } else {
        std::string record = RoutedRunoffFile::kFileName;
        PrependDirectory(outputDirectory, record);
        files.Written("the record of the routed runoff", record);
    }
    files.Read("the observed discharges of the routing", observedFileName);
    for (std::size_t t = 1; t < routedTracers.size(); ++t) {
        files.Written("the mass file of tracer " + std::to_string(t) + " in the rivers", routedTracers[t].mass.Path());
    }
    for (const auto& stretch : stretches) stretch->RegisterFiles(files, zoneCodes);
}

void abflussmodellklasse::CreateFiles()
{
    if (!IsActive()) return;
    for (const auto& stretch : stretches) stretch->WriteTableFiles(zoneCodes);
}

void abflussmodellklasse::OpenDischargeStatistics()
{
    // The statistics sum into records of their own: the zone table is the
    // unsaturated zone's (or the settings').
    dischargeZones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
    for (int z = 0; z <= zoneCount && zoneRecords != nullptr; ++z) {
        dischargeZones[static_cast<std::size_t>(z)].zoneCode = zoneRecords[z].zoneCode;
        dischargeZones[static_cast<std::size_t>(z)].areaShare = zoneRecords[z].areaShare;
    }
    // The statistic is given the addresses of dischargeZones and of the area shares, so neither
    // vector may be resized while it lives.
    discharge = std::make_unique<routstatistic>(*log, nullptr, 0, 0, dischargeZones.data(), abfrel[0].data(),
                                                zoneCount, statisticsCode, kDischargePrecision, statisticsFileName,
                                                outputDirectory, outputListLength, outputList,
                                                timeStep < kMinuteColumnBelow);

    // The measure is the third value of its section, hence the two skipped lines. 0 means mm and 1
    // means m3/s; another number gets the title of an unknown measure, and WriteStatistics then
    // leaves the values unconverted, as for 0.
    SeekSection("[output_interval]", SectionLookup::Required);
    std::string skipped;
    controlFile.ReadLine(skipped);
    controlFile.ReadLine(skipped);
    ReadChecked(measure, "measure of the routed discharge (third value of [output_interval]) for ", ValueDomain::WholeNumber(),
                "measure of the routed discharge");
    const char* title = measure == 0   ? "routed discharge [mm per subbasin] "
                        : measure == 1 ? "routed discharge [ m3 per sec ] "
                                       : "routed discharge (unknown measure)";
    discharge->WriteHeader(title, moduleName, statisticsRegistry, statisticsRegistryCapacity);
    hasDischargeStatistics = true;
    dischargeStatistics = discharge.get();
}

// Opens the observed table, moves to the start date and fills the comparison window. A file that
// cannot be opened just turns the comparison off, while one that opens but cannot be read ends in
// ObservedReadError. Unless the end was reached, the table then stands on the row after the last
// one in the window.
void abflussmodellklasse::OpenObservedDischarge()
{
    observed = std::make_unique<TimeSeriesTable>();
    int state = TimeSeriesTable::kReadError;
    // An exception from Open is taken as a read error, so that both cases give the same message
    // with file name and row.
    try {
        state = observed->Open(observedFileName, kObservedBufferBytes);
    } catch (const ModelError&) {
        state = TimeSeriesTable::kReadError;
    }
    const auto readError = [&] { ObservedReadError(); };
    if (state == TimeSeriesTable::kCannotOpen) {
        *log << "INFO: error opening " << observedFileName
             << "\nRouting will be done without comparison to observed discharge data!" << kEndEntry;
        // With the table gone the mode goes to 0 too, so ReportObservedInflows has nothing to
        // report. InitRouting tests `observed` and passes a null row.
        rowsPastEnd = kComparisonOff;
        observedMode = 0;
        observed.reset();
        return;
    }
    if (state == TimeSeriesTable::kReadError || state == TimeSeriesTable::kNotOpened) readError();

    const auto columns = static_cast<int>(observed->ValueColumns());
    // A column beyond those in the file becomes 0, which means no observed column, before it can
    // index a window row.
    for (int& column : observedColumns) {
        if (column > columns) column = 0;
    }
    observedWindow.assign(kWindowRows, std::vector<double>(static_cast<std::size_t>(columns) + 1, 0.0));

    const auto rowDate = [&] {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        observed->GetRowDate(y, mo, d, h, mi);
        // Years below 1000 are taken as counted from 1900: 84 becomes 1984.
        observedRowDate = {y < 1000 ? y + 1900 : y, mo, d, h, mi};
    };
    const auto advance = [&] {
        observed->NextRow();
        if (observed->State() == TimeSeriesTable::kReadError) readError();
        return observed->State() != TimeSeriesTable::kPastLastRow;
    };

    // The start row: year, month, day and hour of the start date.
    const ModelDate& start = construction.start;
    *log << "INFO: looking for starting date in " << observedFileName;
    int64_t previousDay = 0;
    // Walks the rows until year, month, day and hour match; the minute is not compared. A dot is
    // logged when the day number falls, as from 31 to 1, which shows the progress by months. If
    // the date is not in the table, the search stops past its last row and counts one row past the
    // end.
    for (;;) {
        rowDate();
        if (observedRowDate.year == start.year && observedRowDate.month == start.month &&
            observedRowDate.day == start.day && observedRowDate.hour == start.hour) {
            break;
        }
        if (observedRowDate.day < previousDay) *log << ".";
        previousDay = observedRowDate.day;
        if (!advance()) {
            ++rowsPastEnd;
            break;
        }
    }
    *log << kEndEntry;

    // Rows 10..20: the start row and the ten after it; rows 0..9 as row 10.
    for (int r = kWindowCurrentRow; r < kWindowRows; ++r) {
        if (observed->State() == TimeSeriesTable::kPastLastRow) ++rowsPastEnd;
        std::vector<double>& row = observedWindow[static_cast<std::size_t>(r)];
        for (int c = 1; c <= columns; ++c) row[static_cast<std::size_t>(c)] = observed->GetValue(c - 1);
        rowDate();
        if (observed->State() != TimeSeriesTable::kPastLastRow && advance()) {
            const ModelDate before = observedRowDate;
            rowDate();
            CheckObservedInterval(before);
        }
    }
    for (int r = 0; r < kWindowCurrentRow; ++r) {
        observedWindow[static_cast<std::size_t>(r)] = observedWindow[static_cast<std::size_t>(kWindowCurrentRow)];
    }
}

void abflussmodellklasse::CheckObservedInterval(const ModelDate& before) const
{
    // The window moves one row per routing step and compares row by row:
    // rows of another interval, or a gap, would compare other times.
    const ModelDate& after = observedRowDate;
    // Both dates are turned into seconds first, so ends of months and years need no special care:
    // 23:30 to 00:15 of the next day gives 45 minutes. The time step is compared without its
    // fraction.
    const int64_t minutes = (UtcSeconds(after.year, after.month, after.day, after.hour) + 60 * after.minute -
                             UtcSeconds(before.year, before.month, before.day, before.hour) - 60 * before.minute) /
                            60;
    if (minutes == static_cast<int64_t>(timeStep)) return;
    fatal(log, err::kObservedDischarge, "the row of ", RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", after),
          " in ", observedFileName, " lies ", minutes, " minutes after the row of ",
          RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", before), ", the routing time step is ", timeStep,
          " minutes: the observed discharge needs one row per routing step, without gaps");
}

// Takes the row number from `observed`, so the table must still exist when this is called.
void abflussmodellklasse::ObservedReadError()
{
    fatal(log, err::kObservedDischarge, "error analysing or reading ", observedFileName, " at row ",
          observed->Cursor(),
          " or before \n(e.g. due to wrong formatting or wrong number of columns or start date not found)");
}

// In routing only this module becomes the writer of the total runoff: it claims the record if that
// is large enough for its tracers and subbasins, and passes null so that SetRunoffInput prepares
// the runoff itself. In a full run the rows come from the module that claimed the total; with no
// claim null is passed on, which SetRunoffInput refuses.
void abflussmodellklasse::SetRunoffRecord(SubbasinRunoff& record)
{
    if (!IsActive()) return;
    if (routingOnly) {
        if (record.Tracers() >= tracerCount && record.Subbasins() >= zoneCount) {
            record.Claim(SubbasinRunoff::kTotal, moduleName, log);
            fileRunoff = &record;
        }
        SetRunoffInput(nullptr);
        return;
    }
    SetRunoffInput(record.HasWriter(SubbasinRunoff::kTotal) ? record.Rows(SubbasinRunoff::kTotal) : nullptr);
}

// A given pointer is stored as it is, so its rows must outlive the routing. Null in routing-only
// mode leaves it to InitRoutingOnlyMode to supply the runoff, and a runoff that is still null
// after that is fatal. This call also sizes `input`; while that is empty, InitRouting and
// RunTimeStep route nothing.
void abflussmodellklasse::SetRunoffInput(double** runoffInput)
{
    if (!IsActive()) return;
    if (!routingOnly || runoffInput != nullptr) {
        runoff = runoffInput;
    } else {
        InitRoutingOnlyMode();
    }
    AllocateInputArrays();
    if (runoff == nullptr) {
        fatal(log, err::kRoutingNoRunoff,
              "No valid discharges for discharge routing!\nYou have to run the model including at least precipitation "
              "interpolation and soil model\nif discharges are wished.");
    }
}

// Positions count from 1, the subbasins first and the inflows after them. With 5 subbasins and 2
// inflows the arrays per position have 8 entries, entry 0 included; `input` has 2 more plus one
// per abstraction, so 11 with one abstraction. The first index is the tracer, and 0, the water,
// keeps a decay factor of 1.
void abflussmodellklasse::AllocateInputArrays()
{
    const auto tracers = static_cast<std::size_t>(tracerCount) + 1;
    const auto positions = static_cast<std::size_t>(zoneCount + counts.inflows) + 1;
    input.assign(tracers, std::vector<double>(positions + static_cast<std::size_t>(counts.abstractions) + 2, 0.0));
    subInput.assign(tracers, std::vector<std::vector<double>>(static_cast<std::size_t>(bounds.subIntervals) + 1,
                                                              std::vector<double>(positions, 0.0)));
    lines.assign(tracers, std::vector<std::vector<double>>(positions));
    savedInput.assign(tracers, std::vector<double>(positions, 0.0));
    decayPerSubInterval.assign(tracers, 1.0);
    for (std::size_t t = 1; t < tracers && t < routedTracers.size(); ++t) {
        decayPerSubInterval[t] = routedTracers[t].decayPerSubInterval;
    }
}

// Each sub-interval gets the step's value undivided: 2 mm with 4 sub-intervals is 2 in all four.
// The extra entries at the end of `input` are not copied, as subInput has no room for them.
void abflussmodellklasse::CopyInputToSubIntervals()
{
    const auto positions = static_cast<std::size_t>(zoneCount + counts.inflows);
    for (std::size_t t = 0; t < input.size(); ++t) {
        for (int s = 1; s <= bounds.subIntervals; ++s) {
            std::copy(input[t].begin() + 1, input[t].begin() + static_cast<std::ptrdiff_t>(positions) + 1,
                      subInput[t][static_cast<std::size_t>(s)].begin() + 1);
        }
    }
}

// Pairs internal inflows with internal abstractions of the same code, looking from both sides. The
// first loop wants exactly one partner per inflow and refuses a second one or one in the same
// stretch. The second loop then finds abstractions that no inflow claimed. This has to run before
// water is routed, as an abstraction learns here where its water goes.
void abflussmodellklasse::CheckInternalInflows()
{
    *log << "checking connection of internal inflows and abstractions" << kEndEntry;
    const char* head = "\n ---> Error in connecting internal abstractions with internal inflows:\n";
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const routingclass& stretch = *stretches[s];
        for (int i = 1; i <= stretch.InflowCount(); ++i) {
            const routingclass::InflowRecord& inflow = stretch.GetInflow(i);
            if (inflow.mode != InflowMode::Internal) continue;
            int connected = 0;
            for (std::size_t j = 0; j < stretches.size(); ++j) {
                routingclass& other = *stretches[j];
                for (int a = 1; a <= other.AbstractionCount(); ++a) {
                    AL_class& abstraction = other.GetAbstraction(a);
                    if (!abstraction.IsInternal() || abstraction.Code() != inflow.code) continue;
                    if (connected > 0) {
                        fatal(log, err::kAbstractionPairedTwice, head, "in routing description ", j + 1, " for TG ",
                              other.Code(), ":\nInflow ", inflow.code,
                              " is already connected to an internal abstraction.\nEach abstaction (AL-element) must "
                              "be conencted to exactly one internal inflow(ZL-element)\n");
                    }
                    if (j == s) {
                        fatal(log, err::kAbstractionSameStretch, head, "Abstraction AL ", abstraction.Code(),
                              " from routing description ", j + 1, " and inflow ZL ", inflow.code,
                              " are both defined for the same routing-subbasin TG ", other.Code(),
                              ".\nthis is not allowed\n");
                    }
                    // The abstraction gets the position and area data of the receiving stretch. An
                    // inflow position above 0 then marks it as connected, which the loop at the
                    // end relies on.
                    abstraction.ConnectInternalInflow(stretch.Position(), stretch.FirstTributaryPosition(),
                                                      stretch.Area(), stretch.AreaFactor());
                    ++connected;
                }
            }
            if (connected == 0) {
                fatal(log, err::kInflowWithoutAbstraction, head, "in routing description ", s + 1, " for TG ",
                      stretch.Code(), ":\nInternal Inflow ZL ", inflow.code,
                      " has no conenction to an internal abstraction.\nthis is not allowed\n");
            }
        }
    }
    for (std::size_t j = 0; j < stretches.size(); ++j) {
        const routingclass& stretch = *stretches[j];
        for (int a = 1; a <= stretch.AbstractionCount(); ++a) {
            const AL_class& abstraction = stretch.GetAbstraction(a);
            if (!abstraction.IsInternal() || abstraction.InflowPosition() > 0) continue;
            fatal(log, err::kAbstractionWithoutInflow, head, "in routing description ", j + 1, " for TG ",
                  stretch.Code(), ":\nInternal abstraction AL ", abstraction.Code(),
                  " is not connected to any internal inflow.\n");
        }
    }
}

// Needs the arrays from SetRunoffInput and returns without them. The stretches first get the
// shared arrays, then the irrigation exchange, the filled sub-intervals and the internal
// connections, and start their channel storages after that. The initial passes come last, since
// they already route water through all of this.
void abflussmodellklasse::InitRouting()
{
    if (!IsActive() || input.empty()) return;
    const int n = zoneCount;
    const auto tracers = input.size();

    // The start runoff, divided among the routing steps as a step does.
    for (std::size_t t = 0; t < tracers; ++t) {
        // The water depth is shared out, a concentration is not: 24 mm over 24 routing steps gives
        // 1 mm, while a concentration of 5 stays 5.
        const double divisor = t == 0 && callsPerModelStep > 0.0 ? callsPerModelStep : 1.0;
        for (int i = 1; i <= n; ++i) input[t][static_cast<std::size_t>(i)] = runoff[t][i] / divisor;
        for (int i = n + 1; i <= n + counts.inflows; ++i) input[t][static_cast<std::size_t>(i)] = 0.0;
    }
    // The record carries addresses of this object's members, so those vectors must stay in place
    // while the stretches use them. The observed row is row 10 of the window, the current one, or
    // null without an observed table.
    RoutingFlows flows;
    flows.input = &input;
    flows.subInput = &subInput;
    flows.lines = &lines;
    flows.cells = abfrel[0].data();
    flows.factors = abfrel[1].data();
    flows.positionOf = zoneCodes;
    flows.connectionFlags = &connectionFlags;
    flows.decayPerSubInterval = &decayPerSubInterval;
    flows.observedRow = observed ? &observedWindow[static_cast<std::size_t>(kWindowCurrentRow)] : nullptr;
    flows.observedColumns = &observedColumns;
    flows.maxIrrigFromReservoirs = &maxIrrigFromReservoirs;
    for (const auto& stretch : stretches) stretch->AllocFlowArrays(flows);
    HandIrrigationExchange();
    CopyInputToSubIntervals();
    CheckInternalInflows();
    for (const auto& stretch : stretches) stretch->InitChannelStorages();
    // The start runoff goes into the routed-runoff record when a full run begins with passes of
    // its own. With a state read in, or in routing only, it does not.
    if (!routingOnly && initialStateFlag == 0) routedRunoff.KeepStart(runoff[0], n);
    RoutePasses();
    // Routing only: the first step routes the first step's row.
    for (std::size_t i = 1; i < routingOnlyFirstRow.size(); ++i) runoff[0][i] = routingOnlyFirstRow[i];
    routingOnlyFirstRow.clear();
}

// Brings the channels to a state that fits the start runoff by routing that same runoff
// repeatedly. The passes cover the summed first-row travel times of all stretches: 30 hours give
// 30 passes at 60 minutes and, at 1440 minutes, 1.25 rounded up to 2. At least one pass is made,
// unless a state is read in, when nothing is routed here.
void abflussmodellklasse::RoutePasses()
{
    const int n = zoneCount;
    const auto tracers = input.size();
    // Passes over the longest travel time at the smallest flow.
    int travelHours = 0;
    for (const auto& stretch : stretches) travelHours += stretch->FirstRowTravelHours();
    if (initialStateFlag != 0) return;
    initializationPasses = std::max(1, static_cast<int>(std::ceil(travelHours / timeStep * 60.0)));
    *log << "routing the initialization discharges (" << initializationPasses << " times)";
    const auto positions = static_cast<std::size_t>(n + counts.inflows) + 1;
    for (int pass = 0; pass < initializationPasses; ++pass) {
        *log << ".";
        // RouteStep leaves its result in `input`, so the start values are saved before it and
        // those of the subbasins put back after it. Otherwise the next pass would route the
        // outflow of the last one.
        for (std::size_t t = 0; t < tracers; ++t) {
            std::copy(input[t].begin(), input[t].begin() + static_cast<std::ptrdiff_t>(positions),
                      savedInput[t].begin());
        }
        CopyInputToSubIntervals();
        for (const auto& stretch : stretches) {
            stretch->RouteStep(0, static_cast<int>(startDate.month), static_cast<int>(startDate.day),
                               static_cast<int>(startDate.hour), 0, 0, 1);
        }
        for (std::size_t t = 0; t < tracers; ++t) {
            std::copy(savedInput[t].begin() + 1, savedInput[t].begin() + n + 1, input[t].begin() + 1);
        }
    }
    *log << kEndEntry;
}

// Does one routing step, in an order that matters. The runoff, the irrigation demand and the
// inflow values are prepared before `input` is copied to the sub-intervals, then the stretches
// route one after the other. The comparison and the statistics come last, because they need the
// routed values.
void abflussmodellklasse::RunTimeStep(int minute, int hour, int64_t day, int64_t month, int64_t year,
                                      int subInterval, int subIntervalCount)
{
    if (!IsActive()) return;
    // The lake input of the model step on the lake cells.
    if (lakeSwitch != 0 && lakeInputIndex > 0 && lakeCodesIndex > 0 && precOnLakesIndex > 0) {
        CopyMaskedCells(lakeInputIndex, lakeCodesIndex, 0, (*gridTable)[precOnLakesIndex].data);
    }
    if (input.empty()) return;
    if (routingOnly) {
        // The line is built once per day and reused by the later routing steps of that day; 5
        // March 1984 reads 1984-03-05.
        if (day != dayLineDay) {
            char text[64];
            std::snprintf(text, sizeof text, "routing only for day %.04lld-%.02lld-%.02lld",
                          static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day));
            dayLine = text;
            dayLineDay = day;
        }
    } else {
        dayLine.clear();
    }
    LogTimeStep(minute, hour, day, month, year, std::nullopt, dayLine);

    // The step's runoff: the water shared among the routing steps of the
    // model step, the concentrations as they are.
    for (std::size_t t = 0; t < input.size(); ++t) {
        const double divisor = t == 0 && callsPerModelStep > 0.0 ? callsPerModelStep : 1.0;
        for (int i = 1; i <= zoneCount; ++i) input[t][static_cast<std::size_t>(i)] = runoff[t][i] / divisor;
    }
    PrepareIrrigationDemand(month, subInterval, subIntervalCount);
    // The inflow values have to be read before the copy below, which takes the positions of the
    // inflows along with those of the subbasins.
    for (const auto& stretch : stretches) {
        stretch->ReadInflowValues(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), hour, minute);
    }
    CopyInputToSubIntervals();
    for (const auto& stretch : stretches) {
        stretch->RouteStep(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), hour, minute,
                           subInterval, subIntervalCount);
        // Sub-intervals count from 0, so this is true in the last one, 23 of 24. The exchange
        // table is thus updated once per round of sub-intervals, right after the stretch has been
        // routed.
        if (subInterval + 1 == subIntervalCount) stretch->UpdateRiverflowTable();
    }
    CompareObservedDischarge(year, month, day, hour);
    WriteStatistics(year, month, day, hour, minute);
}

void abflussmodellklasse::WriteStatistics(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    if (discharge) {
        discharge->NewRow();
        const double basin = abfrel[0][0];
        for (int i = 1; i <= zoneCount; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            double value = input[0][ii];
            // Turns a depth per step into m3/s over the subbasin's area. 1 mm on a basin of 100
            // km2 with a share of 0.36, a step of 60 minutes and an area factor of 1 gives 1 x 100
            // x 0.36 x 16.6666667 / 60 = 10 m3/s.
            if (measure == 1) value = value * basin * abfrel[0][ii] * kMmKm2PerMinuteToM3s / timeStep / abfrel[1][ii];
            ZoneRecord& record = dischargeZones[ii];
            // Count and area weight each go up by 1 for the one value of the row, so a mean formed
            // from the record is that value itself.
            record.weightCount += 1.0;
            record.weightedAreaSum += 1.0;
            record.weightedValueSum += value;
        }
        discharge->CompleteRouteRow(year, month, day, hour, minute);
    }
    for (std::size_t t = 1; t < routedTracers.size() && t < input.size(); ++t) {
        RoutedTracer& tracer = routedTracers[t];
        if (!tracer.statistic) continue;
        tracer.statistic->NewRow();
        for (int i = 1; i <= zoneCount; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            ZoneRecord& record = tracer.zones[ii];
            record.weightCount += 1.0;
            record.weightedAreaSum += 1.0;
            record.weightedValueSum += input[t][ii];
        }
        tracer.statistic->CompleteRow(year, month, day, hour, minute, 1);
    }
    if (stretches.empty() || zoneRecords == nullptr) return;
    // The tracers' masses [concentration x m3]: received, the subbasins'
    // runoff of the step as read (depth over the own area, entry 0 the
    // basin's [km2]), times its concentration; at the outlet, the last
    // stretch's outflow.
    const routingclass& outlet = *stretches.back();
    const auto last = static_cast<std::size_t>(outlet.Position());
    const double divisor = callsPerModelStep > 0.0 ? callsPerModelStep : 1.0;
    for (std::size_t t = 1; t < routedTracers.size() && t < input.size(); ++t) {
        double received = 0.0;
        // Takes the runoff and not `input`, which holds the routed result by now. Depth times
        // concentration times area share is summed here, and the basin's area comes in with MmToM3
        // below.
        for (int i = 1; i <= zoneCount; ++i) received += runoff[0][i] / divisor * runoff[t][i] * zoneRecords[i].areaShare;
        double abstracted = 0.0;
        double held = 0.0;
        double decayed = 0.0;
        // What is held is a stock at the end of the step, the other sums are amounts of the step.
        // The report below therefore replaces `held` and adds up the rest, with the outlet's flow
        // and the abstractions together as what left.
        for (const auto& stretch : stretches) {
            abstracted += stretch->TracerAbstracted(static_cast<int>(t));
            held += stretch->TracerHeld(static_cast<int>(t));
            decayed += stretch->TakeTracerDecayed(static_cast<int>(t));
        }
        const double out = routing::MmToM3(input[0][last], outlet.ReferenceArea()) * input[t][last];
        const double receivedMass = routing::MmToM3(received, zoneRecords[0].areaShare);
        routedTracers[t].mass.AppendRow(year, month, day, hour, minute, {receivedMass, out, abstracted, held, decayed});
        TracerMass& report = routedTracers[t].report;
        report.received += receivedMass;
        report.left += out + abstracted;
        report.decayed += decayed;
        report.held = held;
    }
}

// Tracer numbers start at 1. A lower number or one beyond the list gives an empty mass instead of
// an error.
TracerMass abflussmodellklasse::ReportTracerMass(int tracer)
{
    if (tracer < 1 || static_cast<std::size_t>(tracer) >= routedTracers.size()) return {};
    return TakeTracerReport(routedTracers[static_cast<std::size_t>(tracer)].report);
}

// Links the rivers to the water account. With a null account, an inactive module or arrays that
// are not sized yet it unlinks them instead, so it has to follow SetRunoffInput to take effect.
// The stretches share riverBook through its address and get null when there is no book.
void abflussmodellklasse::SetWaterAccount(WaterAccount* account)
{
    waterAccount = account;
    riverBook.book = account != nullptr && IsActive() && !input.empty() ? account->Find(waterpart::kRivers) : nullptr;
    for (const auto& stretch : stretches) stretch->SetRiverBook(riverBook.book != nullptr ? &riverBook : nullptr);
    if (riverBook.book == nullptr) return;
    const WaterCells& cells = account->Cells();
    const auto positions = static_cast<std::size_t>(zoneCount + counts.inflows) + 1;
    // A zone of -1 means none. `assign` makes a repeated call start over, while the resize of
    // `pending` below keeps the amounts already there.
    riverBook.zoneOf.assign(positions, -1);
    riverBook.routed.assign(positions, 0);
    riverBook.taken.assign(positions, 0);
    // What waits at the inflows may have come with the state.
    riverBook.pending.resize(positions, 0.0);
    riverBook.runoffFlow = routingOnly ? WaterFlow::kEntered : WaterFlow::kReceived;
    for (int i = 1; i <= zoneCount && zoneRecords != nullptr; ++i) {
        riverBook.zoneOf[static_cast<std::size_t>(i)] = cells.ZoneOfCode(static_cast<int>(zoneRecords[i].zoneCode));
    }
    for (const auto& stretch : stretches) {
        // `routed` marks positions that have a stretch of their own, `taken` those whose water
        // flows into one. A stretch at position 3 fed from 1 and 2 sets routed for 3 and taken for
        // 1 and 2. An external inflow takes over the zone of its stretch and is not marked as
        // taken.
        const auto own = static_cast<std::size_t>(stretch->Position());
        riverBook.routed[own] = 1;
        for (int k = 1; k <= stretch->ChannelCount(); ++k) {
            const routingclass::Channel& channel = stretch->GetChannel(k);
            const auto c = static_cast<std::size_t>(channel.position);
            if (channel.kind == ChannelKind::Inflow) {
                riverBook.zoneOf[c] = riverBook.zoneOf[own];
                continue;
            }
            riverBook.taken[c] = 1;
            for (const int member : channel.memberPositions) riverBook.taken[static_cast<std::size_t>(member)] = 1;
        }
    }
}

void abflussmodellklasse::HoldWater()
{
    if (riverBook.book == nullptr) return;
    for (const auto& stretch : stretches) stretch->HoldRiverWater();
    // The river water held out of the rivers for irrigation is still theirs.
    for (int i = 1; i <= zoneCount && surfaceWater != nullptr; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        // Entry 0 of the table carries the basin's area, so the product is the subbasin's area in
        // km2. It turns the depth held back into m3.
        const double km2 = surfaceWater[i].areaShare * surfaceWater[0].areaShare;
        riverBook.book->HoldZoneM3(riverBook.zoneOf[ii], routing::MmToM3(irrigationHeld[ii], km2));
    }
}

// Writes what the statistics, the routed-runoff record, the tracers and the stretches have
// buffered. Nothing is released here, unlike in DeleteModule.
void abflussmodellklasse::FlushOutputs()
{
    if (!IsActive()) return;
    if (discharge) discharge->Flush();
    routedRunoff.Flush();
    for (RoutedTracer& tracer : routedTracers) {
        if (tracer.statistic) tracer.statistic->Flush();
        tracer.mass.Flush(log);
    }
    for (const auto& stretch : stretches) stretch->FlushReservoirs();
    for (const auto& stretch : stretches) stretch->FlushOutputFiles();
}

// Keeps both pointers without copying, so the table and the demand must outlive their use here.
// The exchange is handed on here as well as in InitRouting, so the order of the two calls does not
// decide whether the stretches get it.
void abflussmodellklasse::SetSurfaceWaterTable(ZoneRecord* table, const double* demand)
{
    if (!IsActive()) return;
    surfaceWater = table;
    surfaceDemand = demand;
    HandIrrigationExchange();
}

// The stretches are numbered from 1 in the order of their list, not by subbasin code or position.
void abflussmodellklasse::SetRiverflowTable(RiverExchangeRecord* records)
{
    if (!IsActive()) return;
    riverflowTable = records;
    for (std::size_t k = 0; k < stretches.size(); ++k) stretches[k]->SetRiverflowTable(records, static_cast<int>(k) + 1);
}

// This pointer and those of the next three methods lead into vectors of this class, so the caller
// must not free them or use them after the module is gone. An inactive module gives null, which
// callers have to test for.
double** abflussmodellklasse::GetMaxIrrig() { return IsActive() ? maxIrrigRows.data() : nullptr; }

double** abflussmodellklasse::GetMaxIrrigFromReservoirs()
{
    return IsActive() ? maxIrrigFromReservoirsRows.data() : nullptr;
}

int** abflussmodellklasse::GetRoutingTarget() { return IsActive() ? routingTargetRows.data() : nullptr; }

double* abflussmodellklasse::GetAbfrel() { return IsActive() ? abfrel[0].data() : nullptr; }

// Writing comes before freeing: the storage content and the fit blocks are written while the
// stretches, the arrays and the observed table still exist. Neither is written by a module that
// was not initialised.
void abflussmodellklasse::DeleteModule()
{
    if (IsActive() && IsInitialized() != 0) WriteStorageContent();
    FreeTracers();
    if (IsInitialized() != 0) WriteFitBlocks();
    observed.reset();
    if (discharge) discharge->Release();
    for (const auto& stretch : stretches) stretch->DeleteModule();
    subInput.clear();
    input.clear();
    lines.clear();
    savedInput.clear();
    connectionFlags.clear();
    // The index goes back to 0 after the grid is freed, so a second call does not free it again.
    if (precOnLakesIndex > 0) {
        FreeGrid(precOnLakesIndex);
        FreeMatrix(ownedGrids[static_cast<std::size_t>(precOnLakesIndex)]);
        precOnLakesIndex = 0;
    }
    RoutingContract::DeleteModule();
}
