/*
 * Runs a TOPMODEL-type soil water balance on a grid, with state kept both per cell and per
 * subbasin. The constructor reads the control section, binds the input grids, registers its own
 * grids and turns some inputs into step-ready form in place, so its calls depend on one another's
 * order. In each step, StepCell works through the cells with the mean deficit left by the step
 * before and adds their fluxes to subbasin sums and flow-time zones. FinishSubbasins then turns
 * those sums into runoff, base flow and the next mean deficit, which the statistics and the runoff
 * record take up. The per-subbasin arrays are indexed by rank, starting at 1.
 */
#include "topmodel/bodenmod.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "frame/checked_name_code.h"
#include "frame/c_file.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/signals.h"
#include "frame/state_file.h"
#include "frame/string_helpers.h"
#include "frame/subbasin_code_line.h"
#include "gridio/grid_output.h"
#include "tables/multilayer_landuse.h"
#include "tables/soil_table.h"
#include "topmodel/bodenmod_kernels.h"

namespace {

constexpr const char* kSourceName = "bodenmod";
constexpr const char* kModelLog = "modell.log";

// Grids of other modules looked up here that no shared header names.
constexpr const char* kTopographicIndex = "topographic_faktor";
constexpr const char* kInfiltrationExcessGrid = "infiltration_excess";
// The order is fixed by the subscripts used in StepCell: entries 0 to 4 and 6 are inputs of the
// stability index, and entry 5 is the grid that receives the result. Moving a name here changes
// which grid is overwritten.
constexpr std::array<const char*, 7> kSlopeStabilityGrids = {
    "root_cohesion", "soil_cohesion", "wet_soil_density", "internal_friction_angle",
    "soil_depth",    "soil_stability_index", gridname::kSlopeAngle,
};

// The model's own grids, in the order they are registered.
constexpr const char* kSaturationDeficit = "saturation_deficite";
constexpr const char* kDrainageStorage = "unsaturated_zone_storage";
constexpr const char* kInterflowStorage = "interflow_storage";
constexpr const char* kInactiveMoisture = "inaktive_soil_moisture";
constexpr const char* kInactiveCapacity = "inaktive_field_capacity";
constexpr const char* kSaturatedPartition = "saturated_soil_partition";
constexpr const char* kSoilStorageOld = "soil_storage_old";
constexpr const char* kPeakflow = "peakflow";
constexpr const char* kSoilStorageOldFile = "$$sbold_grid$$";
// The grids written every step, in this order.
constexpr std::array<const char*, 8> kStepGrids = {
    kDrainageStorage,      kInterflowStorage, kSaturatedPartition, kSaturationDeficit,
    gridname::kDirectflow, gridname::kInterflow, kInactiveMoisture,  kInactiveCapacity,
};

// Labels of the grid lines (name, write code), in the order of gridOutputs.
struct NameAndCodeLabels {
    const char* name;
    const char* code;
};
// Entries 0 to 5 belong to the state grids that a later run can read back, 6 and 7 to the step's
// direct runoff and interflow. RegisterGrids and CheckReadState use these numbers directly.
// kStepGrids lists the same grids in another order, so a position in one array must not be used in
// the other.
constexpr std::array<NameAndCodeLabels, 8> kGridLabels = {{
    {"Name des Saettigungsdefizit-Grids fuer ", "Writegrid Saettigungsdefizit in "},
    {"Name des SUZ-Grids fuer ", "Writegrid Drainage in "},
    {"Name des SIF-Grids fuer ", "Writegrid Drainage in "},
    {"Name des SBia-Grids fuer ", "Writegrid SBia-Grid in "},
    {"Name des nFKia-Grids fuer ", "Writegrid nFKia-Grid in "},
    {"Name des SSP-Grids fuer ", "Writegrid SSP-Grid in "},
    {"Name des QD-Grids fuer ", "Writegrid QD-Grid in "},
    {"Name des QI-Grids fuer ", "Writegrid QI-Grid in "},
}};

// Labels and header texts of the statistics, in the order of Statistic.
struct StatisticLabels {
    const char* label;
    const char* text;
};
constexpr std::array<StatisticLabels, bodenmodellklasse::kStatisticCount> kStatisticLabels = {{
    {"Name des QDstatfiles fuer ", "gebildeter Direktabfluss in mm je Zone (QD)"},
    {"Name des QIstatfiles fuer ", "gebildeter Interflow in mm je Zone (Summe aus QBB, QB und QI)"},
    {"Name des QBstatfiles fuer ", "gebildeter schneller Basisabfluss in mm je Zone (Summe aus QBB und QB)"},
    {"Name des QBstatfiles fuer ", "gebildeter verzoegerter Basisabfluss in mm je Zone (QBB)"},
    {"Name des Qgstatfiles fuer ", "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD)"},
    {"Name des SBstatfiles fuer ", "Bodenspeicher in 1/1 je Zone "},
    {"Name des SUZstatfiles fuer ", "Drainspeicher in mm je Zone "},
    {"Name des SIFstatfiles fuer ", "Interflowspeicher in mm je Zone "},
    {"Name des SDstatfiles fuer ", "Saettigungsdefizit in mm je Zone  "},
}};

// The header texts of a run with glacier or lake cells: the saturated zone
// lies under the soil cells, QB and QBB count by their share, the glacier
// runoff adds (null: the text above).
constexpr std::array<const char*, bodenmodellklasse::kStatisticCount> kTextsWithNonSoilCells = {
    nullptr,
    "gebildeter Interflow in mm je Zone (Summe aus QBB, QB und QI; QBB und QB der Bodenzellen mal deren Anteil)",
    "gebildeter schneller Basisabfluss in mm je Zone (Summe aus QBB und QB der Bodenzellen mal deren Anteil)",
    "gebildeter verzoegerter Basisabfluss in mm je Zone (QBB der Bodenzellen mal deren Anteil)",
    "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD; QBB und QB der Bodenzellen mal deren "
    "Anteil; plus Gletscherabfluss)",
    nullptr,
    nullptr,
    nullptr,
    "Saettigungsdefizit in mm je Zone (Mittel der Bodenzellen, ohne Gletscher- und Seezellen)",
};

constexpr const char* kNoFlowTimes =
    "INFO: \n------------------------------------------------------------------------\n\nWarning! There was no flow "
    "travel time grid for surface runoff read in\nAll surface runoof will be routed immediately to the outlet of "
    "the sub-basin\n(except the effects of a linear reservoir).\nA flow travel time grid may be created by MORVIK, "
    "writing the\nflow travel times for each grid cell to the sub basins outlet in secounds\nwhich are "
    "reclassified into model time steps in Orvan.\n\n------------------------------------------------------------"
    "------------\n";

// RegisterGrids passes this one rule along with each grid it adds, so an entry is looked for in
// the same way, by its grid name, and a full table is reported in the same words.
FreeEntryRule FreeEntry()
{
    FreeEntryRule rule;
    rule.by = FreeEntryBy::GridName;
    rule.text = "no free grid left in memory at position ";
    return rule;
}

}  // namespace

// With the module switched off, nothing after the base class is set up, and the public methods
// answer for that by testing IsActive. Otherwise the sequence matters: zones are ranked before
// cells are collected, the subbasin parameters are read before the grids take their start values,
// and glacier and lake cells are marked before the start state, the statistics' header texts and
// the check of the soil storage, which depend on them.
bodenmodellklasse::bodenmodellklasse(const ModelSettings& common, const std::string& infiltrationSection)
    : SoilModelContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, kSoilModelSection,
                        common, 1, true)
{
    // A run that only routes takes no soil step, whatever the section's switch says. The control
    // file is closed here because the early return below skips the close that follows the reading
    // of the section.
    if (common.routingOnly && moduleSwitch != 0) {
        moduleSwitch = 0;
        CloseControlFile();
    }
    if (moduleSwitch == 0) return;
    try {
        // The soil step and the infiltration ahead of it run once per model
        // step: their intervals are the run's step, the "timestep" of
        // [output_interval] when given, else the soil model's own.
        const double runStep = common.timestep > 0 ? static_cast<double>(common.timestep) : timeStep;
        const char* runStepSource = common.timestep > 0 ? "the timestep of [output_interval]" : nullptr;
        // Without a common timestep, runStep is this section's own timeStep and the test cannot
        // find a difference; then only the infiltration section can disagree.
        if (timeStep != runStep) IntervalMismatch(kSoilModelSection, timeStep, runStep, runStepSource);
        if (!infiltrationSection.empty()) {
            if (const std::optional<double> interval = InfiltrationInterval(infiltrationSection)) {
                if (*interval != runStep) IntervalMismatch(infiltrationSection, *interval, runStep, runStepSource);
            }
        }
        if (log != nullptr) {
            *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
        }
        layerCount = VegetationLayerCount(common.multilayerTable);
        ReadSection();
        ranking = RankZones();
        // These are raw pointers into the vectors of ranking. After this line ranking must not be
        // assigned again, and its vectors must not grow, or ownRanking would point at freed
        // memory.
        ownRanking = {ranking.codeToIndex.data(), ranking.records.data(), ranking.zoneCount, ranking.highestCode};
        // Copying the ranked records keeps the zone codes and the order by rank, so one rank finds
        // the same subbasin in each of the four sums. Only the accumulated values start at 0.
        const auto emptied = [&] {
            std::vector<ZoneRecord> records = ranking.records;
            for (ZoneRecord& r : records) r.weightCount = r.weightedValueSum = r.weightedAreaSum = 0.0;
            return records;
        };
        deficitSums = emptied();
        interflowSums = emptied();
        qbbSums = emptied();
        drainageSums = emptied();
        soilTable = common.soilTable.entries;
        BindInputGrids();
        CollectCells();
        rootZoneFill = matrix(1, nrows, 0, ncols, nrows);
        BuildFlowTimeZones();
        const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
        for (std::vector<double>* v : {&qd, &qdIn, &qi, &perc, &state.meanIndex, &state.q0, &state.meanDeficit,
                                        &state.baseflow, &state.delayedBaseflow}) {
            v->assign(n + 1, 0.0);
        }
        // qgRows points into these two rows to give callers the double** form that GetQg returns.
        // The rows must keep their size from here on, since a reallocation would leave the
        // pointers dangling.
        qgValues.assign(2, std::vector<double>(n + 2, 0.0));
        qgRows = {qgValues[0].data(), qgValues[1].data()};
        // From here to the close of the file, the reads take the section in the order it is
        // written: the subbasin table, the read flag, then the storage file name. Swapping two of
        // them would put a value into the wrong member.
        ReadSubbasinTable();
        ReadChecked(readFlag, "read control parameter for storage grids for ", ValueDomain::WholeNumber());
        ReadValue("%s", storageFile, "name of the storage content file ");
        CloseControlFile();
        RegisterGrids();
        // The section before the start state: a mean deficit read there
        // replaces the one of the deficit grid.
        if (readFlag != 0) ReadStorageContent();
        // The glacier and lake cells before the start state: the saturated
        // zone and its mean index are the soil cells'.
        MarkGlacierSubbasins();
        InitLakes(sectionname::kLakeModel);
        MeasureSoilShares();
        DeriveStartState();
        BindStepInputs();
        OpenStatistics();
        CheckStartSoilStorage();
        BindSlopeStability();
    } catch (const ModelError&) {
        // A constructor that throws runs no destructor: the grid table must
        // not keep pointers into the grids of this object.
        Release();
        throw;
    } catch (...) {
        // Anything that is not a ModelError, such as a failed allocation, leaves as a ModelError
        // with one fixed code, so the caller has a single exception type to handle.
        Release();
        throw ModelError{err::kForeignException};
    }
}

bodenmodellklasse::~bodenmodellklasse() = default;

// Reached from FinishModel and from the constructor's catch blocks, where some statistics may not
// have been opened yet; hence the test of each slot. Resetting the pointer means that a second
// call finds the slot empty and does not release it twice.
void bodenmodellklasse::Release()
{
    for (StatisticSlot& slot : statistics) {
        if (slot.statistic) slot.statistic->Release();
        slot.statistic.reset();
    }
    ReleaseOwnGrids();
}

// ------------------------------------------------------------ [soil_model]

void bodenmodellklasse::ReadSection()
{
    ReadChecked(method, "Methode fuer ", ValueDomain::WholeNumber(), "method");
    soilMethod = ParseSoilMethod(method);
    for (std::size_t i = 0; i < gridOutputs.size(); ++i) {
        ReadValue("%s", gridOutputs[i].name, kGridLabels[i].name);
        ReadChecked(gridOutputs[i].code, kGridLabels[i].code, ValueDomain::WholeNumber());
    }
    // Only a name is read for the peak flow. RegisterGrids gives this grid the fixed write code 3,
    // and FinishModel writes it once, so the section has no code line for it.
    ReadValue("%s", peakflowFile, "Name des Peakflow-Grids fuer ");
    for (std::size_t i = 0; i < kStatisticCount; ++i) {
        ReadNameAndCode(controlFile, log, statistics[i].file.name, statistics[i].file.code, ValueDomain::WholeNumber(),
                        kStatisticLabels[i].label, moduleName, restOfLine);
    }
}

// ------------------------------------------------------------ grids

void bodenmodellklasse::BindInputGrids()
{
    GridTable& table = *gridTable;
    const auto required = [&](const std::string& name) { return table[RequireGrid(name)].data; };
    // An index of 0 or below means that no such grid is registered. The null pointer returned then
    // has to be tested where the grid is used, as StepCell does for the solid snow, which counts
    // as 0 when it is absent.
    const auto optional = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? table[index].data : nullptr;
    };
    // Gives the error messages a file to point at. A grid without an entry or without a file name
    // is reported under its grid name instead.
    const auto fileOf = [&](std::string_view name) {
        const int index = FindGrid(name, false);
        return index > 0 ? table[index].fileName.value_or(std::string(name)) : std::string(name);
    };
    conductivity = required(gridname::kHydraulicConductivity);
    topoIndex = required(kTopographicIndex);
    topoIndexFile = fileOf(kTopographicIndex);
    soilStorage = required(gridname::kSoilStorage);
    soilStorageFile = fileOf(gridname::kSoilStorage);
    availableSoilMoisture = required(gridname::kAvailableSoilMoisture);
    // Layers are numbered from 1, so entry 0 stays null and must not be read. StepCell takes layer
    // 1 without a test and compares the further layers with it, which requires at least one layer.
    rootDepth.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);
    for (int layer = 1; layer <= layerCount; ++layer) {
        rootDepth[static_cast<std::size_t>(layer)] = required(gridname::kRootDepth + std::to_string(layer));
    }
    soilTypes = required(gridname::kSoilTypes);
    snowSolid = optional(gridname::kSnowstorageSolid);
    if (const int index = FindGrid(gridname::kFlowTimes, false); index > 0) {
        flowTimes = table[index].data;
        flowTimesFile = table[index].fileName.value_or("");
    } else if (log != nullptr) {
        *log << kNoFlowTimes << kEndEntry;
    }
}

// Builds the list of cells that the later passes walk instead of the grid. Rows ascend, and
// columns ascend within a row; BuildFlowTimeZones and RunTimeStep rely on this, because both move
// a single cursor through the list row by row. Each entry carries the rank of its subbasin, so the
// code is looked up only here.
void bodenmodellklasse::CollectCells()
{
    cells.clear();
    double** subbasins = ranking.zoneGrid;
    long long withoutSubbasin = 0;
    for (int row = 1; row <= nrows; ++row) {
        const int first = rowExtents != nullptr ? rowExtents[row].firstColumn : 1;
        const int last = rowExtents != nullptr ? rowExtents[row].lastColumn : ncols;
        for (int column = first; column <= last; ++column) {
            const double value = subbasins[row][column];
            if (value == nodata) {
                // Counted for the warning only: the zone grid covers the cell but the subbasin
                // grid does not. A cell that is nodata in both lies outside the model area and is
                // passed over silently.
                if (zoneGrid != nullptr && zoneGrid[row][column] != nodata) ++withoutSubbasin;
                continue;
            }
            const double code = SubmodelZoneCodeOf(value);
            // Written as a negation so that NaN is dropped along with negative codes; either would
            // be an invalid subscript for codeToIndex. The upper bound has the same purpose: with
            // a highest code of 9, a code of 12 is left out before the table is read. Codes within
            // the range that have no rank are dropped by the next test.
            if (!(code >= 0.0) || code > ranking.highestCode) continue;
            const int rank = ranking.codeToIndex[static_cast<std::size_t>(code)];
            if (rank < 1) continue;
            cells.push_back({row, column, rank});
        }
    }
    if (withoutSubbasin > 0 && log != nullptr) {
        *log << "WARNING: " << withoutSubbasin << " cells of the zone grid have no code in "
             << gridname::kSubmodelZoneGrid << "; the soil model leaves them nodata" << kEndEntry;
    }
}

// Sorts the cells into zones by the number of model steps their surface runoff needs to the
// outlet, and sizes each subbasin's zone array by its longest time. The flow time grid is
// rewritten in place from seconds to zone numbers, so this must run once only; a second pass would
// take the zone numbers for seconds. Without the grid each subbasin gets a single zone.
void bodenmodellklasse::BuildFlowTimeZones()
{
    const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
    if (log != nullptr) *log << "looking for longest flow travel time" << kEndEntry;
    maxzeit.assign(n + 1, 0.0);
    if (flowTimes == nullptr) {
        for (std::size_t s = 1; s <= n; ++s) maxzeit[s] = 1.0;
    } else {
        // Zones are allocated per step of the longest time: stop on a time
        // beyond a year before any of them is.
        for (const Cell& cell : cells) {
            const double value = flowTimes[cell.row][cell.column];
            if (!runoffconc::FlowTimeBeyondAYear(value, nodata)) continue;
            fatal(log, runoffconc::kFlowTimeBeyondAYearCode, "the flow time ", value, " s at row ", cell.row, ", column ",
                  cell.column, " of ", flowTimesFile, " is longer than one year (", runoffconc::kLongestFlowTime,
                  " s)");
        }
        std::vector<long long> invalid(n + 1, 0);
        for (const Cell& cell : cells) {
            double& value = flowTimes[cell.row][cell.column];
            const int zone = runoffconc::FlowTimeZoneNumber(value, timeStep, nodata);
            const std::size_t s = static_cast<std::size_t>(cell.rank);
            if (zone == 0) {
                // No valid travel time: the cell drains into the outlet zone.
                ++invalid[s];
                // The grid cell itself is set to zone 1, because StepCell uses the grid value as a
                // subscript without checking it again. Raising maxzeit to 1 makes sure that this
                // zone exists even when no cell of the subbasin has a valid time.
                value = 1.0;
                if (maxzeit[s] < 1.0) maxzeit[s] = 1.0;
                continue;
            }
            // From here on the grid holds a zone number. maxzeit keeps the largest one per
            // subbasin, so zone numbers of 1, 3 and 2 give three zones and an array of four
            // entries, of which entry 0 is unused.
            value = zone;
            if (zone > maxzeit[s]) maxzeit[s] = zone;
        }
        for (std::size_t s = 1; s <= n; ++s) {
            if (invalid[s] > 0 && log != nullptr) {
                *log << "WARNING: " << invalid[s] << " cells of subbasin "
                     << static_cast<int>(ranking.records[s].zoneCode) << " have no valid flow time in "
                     << flowTimesFile << "; their runoff goes to the outlet zone" << kEndEntry;
            }
        }
    }
    zones.assign(n + 1, {});
    for (std::size_t s = 1; s <= n; ++s) {
        zones[s].assign(static_cast<std::size_t>(maxzeit[s]) + 1, runoffconc::FlowTimeZone{});
    }
    if (flowTimes == nullptr) {
        for (std::size_t s = 1; s <= n; ++s) {
            // The whole subbasin sits in zone 1, so its share is 1 and its runoff is at the outlet
            // in the step in which it forms.
            zones[s][1].zonenwert = 1.0;
            zones[s][1].rel = 1.0;
        }
        CFile file = OpenCFile(kModelLog, "a");
        if (!file) fatal(log, err::kSoilModelLog, "logdatei laesst sich nicht oeffnen");
        std::fputs("Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n", file.get());
        CloseCFile(file);
        return;
    }
    // The cursor is kept across rows. Every listed row lies within 1 to nrows and the list is
    // sorted by row, so the loop reaches each cell exactly once.
    std::size_t next = 0;
    for (int row = 1; row <= nrows; ++row) {
        if (log != nullptr) *log << ".";
        for (; next < cells.size() && cells[next].row == row; ++next) {
            const Cell& cell = cells[next];
            const double w = Weight(cell.row, cell.column);
            runoffconc::FlowTimeZone& zone =
                zones[static_cast<std::size_t>(cell.rank)][static_cast<std::size_t>(flowTimes[cell.row][cell.column])];
            // During this set-up n collects the cells' weights, not a count as in RunTimeStep.
            // WriteZoneShares relies on that when it divides n by the subbasin's sum.
            zone.n += w;
            zone.RelCellSum += w;
        }
    }
    if (log != nullptr) *log << kEndEntry;
    WriteZoneShares();
    for (std::size_t s = 1; s <= n; ++s) {
        runoffconc::AccumulateStartWeights(zones[s].data(), static_cast<int>(maxzeit[s]));
    }
}

// Each zone's share of its subbasin's weight, written to "modell.log".
void bodenmodellklasse::WriteZoneShares()
{
    // Besides writing the log, this sets zonenwert and rel of each zone and stops the run on a
    // subbasin that cannot drain. With weights of 3 in zone 1 and 1 in zone 2 the shares are 0.75
    // and 0.25, logged as 0.750 and 0.250. The file is opened for appending, so what it already
    // holds is kept.
    CFile file = OpenCFile(kModelLog, "a");
    if (!file) fatal(log, err::kSoilModelLog, "logdatei laesst sich nicht oeffnen");
    std::fputs("Fliesszeitverteilung:\n", file.get());
    for (int s = 1; s <= ranking.zoneCount; ++s) {
        const std::size_t si = static_cast<std::size_t>(s);
        const int Z = static_cast<int>(maxzeit[si]);
        const int code = static_cast<int>(ranking.records[si].zoneCode);
        std::fprintf(file.get(), "TG\t%4d\t(%3d\tZonen):", code, Z);
        double sum = 0.0;
        for (int z = 1; z <= Z; ++z) sum += zones[si][static_cast<std::size_t>(z)].n;
        // A subbasin without any listed cell has no zone at all, and a sum of 0 would make the
        // shares below a division by zero.
        if (Z < 1 || sum == 0.0) {
            CloseCFile(file);
            fatal(log, err::kFlowTimesAllNodata, "all cells in flow time grid ", flowTimesFile, ", sub basin ", code,
                  " are NODATA!");
        }
        for (int z = 1; z <= Z; ++z) {
            runoffconc::FlowTimeZone& zone = zones[si][static_cast<std::size_t>(z)];
            zone.zonenwert = z;
            zone.rel = zone.n / sum;
            std::fprintf(file.get(), "\t%5.3f", zone.rel);
            // FinishSubbasins divides by the weight collected in zone 1 in every step. A subbasin
            // without a cell there would have no divisor, so the run stops now. The negated
            // comparison also catches a share that is NaN.
            if (z == 1 && !(zone.rel > 0.0)) {
                CloseCFile(file);
                fatal(log, err::kFlowTimesOutletZoneEmpty,
                      "Error in flow-travel-time grid: the first time zone of subbasin ", s, " has no cells!");
            }
        }
        std::fputs("\n", file.get());
    }
    CloseCFile(file);
}

void bodenmodellklasse::OpenStatistics()
{
    for (std::size_t i = 0; i < kStatisticCount; ++i) {
        // The slot's pointer stays null when there is no delayed base flow. The loops over the
        // statistics therefore test each slot, and this one is skipped without further special
        // cases.
        if (i == kQBB && !WithDelayedBaseflow()) continue;
        StatisticSlot& slot = statistics[i];
        slot.path = slot.file.name;
        slot.statistic = OpenZoneStatistic(slot.records, slot.path, slot.file.code, 5, moduleName,
                                           withNonSoilCells && kTextsWithNonSoilCells[i] != nullptr
                                               ? kTextsWithNonSoilCells[i]
                                               : kStatisticLabels[i].text,
                                           {ranking.records.data(), ranking.zoneCount});
    }
}

// Adds the model's own grids to the grid table and gives them their start values. It needs the
// read flag and the subbasin parameters, so it has to follow the end of the control section. The
// deficit set here is provisional in a fresh run: DeriveStartState takes the subbasin mean from it
// and then replaces the cell values.
void bodenmodellklasse::RegisterGrids()
{
    double** subbasins = ranking.zoneGrid;
    const FreeEntryRule rule = FreeEntry();
    // The state grids are nodata off the zone grid (and off the subbasins,
    // see below); the step's results off the subbasins.
    const CellMask onZones{zoneGrid, nullptr, nullptr};
    const CellMask onSubbasins{subbasins, nullptr, nullptr};
    const auto own = [&](const std::string& file, const char* name, int code, double inside, const CellMask& mask) {
        return OwnGrid({file, name, code}, GridFill{inside, nodata, mask, 1, 0}, rule).data;
    };
    // The six state grids: as written by an earlier run (read mode 1), else
    // their start values. A read grid is taken as it is: no hole filling.
    std::vector<GridFileUse> stateInputs;
    const auto state = [&](std::size_t i, const char* name, double inside) {
        // Only a flag of exactly 1 reads the state grids. Another value that is not 0 still makes
        // the constructor read the storage content, while the grids begin with the values given
        // here.
        if (readFlag != 1) return own(gridOutputs[i].name, name, gridOutputs[i].code, inside, onZones);
        NextFreeEntry(rule);
        Grid2D grid;
        ReadGrid(gridOutputs[i].name, grid, GridReadOptions{.fillMode = 0});
        double** cells = OwnGrid(std::move(grid), {gridOutputs[i].name, name, gridOutputs[i].code}, rule).data;
        std::string path = gridOutputs[i].name;
        PrependDirectory(initialStateDirectory, path);
        stateInputs.push_back({name, path});
        return cells;
    };
    deficit = state(0, kSaturationDeficit, 0.0);
    drainageStorage = state(1, kDrainageStorage, 0.0);
    interflowStorage = state(2, kInterflowStorage, 0.0);
    inactiveMoisture = state(3, kInactiveMoisture, 1.0);
    inactiveCapacity = state(4, kInactiveCapacity, 0.0);
    saturatedPartition = state(5, kSaturatedPartition, 0.0);
    soilStorageOld = own(kSoilStorageOldFile, kSoilStorageOld, 0, 0.0, CellMask{});
    directflow = own(gridOutputs[6].name, gridname::kDirectflow, gridOutputs[6].code, 0.0, onSubbasins);
    interflow = own(gridOutputs[7].name, gridname::kInterflow, gridOutputs[7].code, 0.0, onSubbasins);
    peakflow = own(peakflowFile, kPeakflow, 3, 0.0, onSubbasins);
    // Entries looked up now: at the end of the run other modules may have
    // left holes in the table before them.
    for (std::size_t i = 0; i < kStepGrids.size(); ++i) stepGridIndices[i] = gridTable->FindByGridName(kStepGrids[i]);
    peakflowIndex = gridTable->FindByGridName(kPeakflow);

    for (int row = 1; row <= nrows; ++row) {
        // The first step needs a storage from a step before it. Starting from a copy of the
        // current storage makes the two equal, so no change is seen that did not take place. The
        // copy covers the whole grid, nodata cells included.
        for (int column = 1; column <= ncols; ++column) soilStorageOld[row][column] = soilStorage[row][column];
    }
    if (readFlag == 1) {
        // This run's outputs must not overwrite the state it starts from.
        CheckNoInputOverwritten(*log, stateInputs, RegisteredGridOutputs(*gridTable, outputDirectory));
        CheckReadState();
        // The start values further down must not touch grids that were just read, so a continued
        // run leaves here.
        return;
    }
    // A cell of the zone grid without a subbasin has no deficit to start
    // from: its state stays nodata.
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (subbasins[row][column] != nodata) continue;
            for (double** grid : {deficit, drainageStorage, interflowStorage, inactiveMoisture, inactiveCapacity,
                                  saturatedPartition}) {
                grid[row][column] = nodata;
            }
        }
    }
    for (const Cell& cell : cells) {
        const std::size_t s = static_cast<std::size_t>(cell.rank);
        // The start deficit is a share of the cell's available soil moisture: a factor of 0.2 and
        // 150 mm give 30 mm. The interflow storage starts from one value for the whole subbasin,
        // and the drainage storage keeps the 0 it was registered with.
        deficit[cell.row][cell.column] = parameters.SDini[s] * availableSoilMoisture[cell.row][cell.column];
        interflowStorage[cell.row][cell.column] = parameters.SUZini[s];
    }
}

// A state grid read from a file holds, in every soil cell, a value a soil
// can have: a finite deficit (negative where the soil is over-saturated),
// storages of 0 or more, shares between 0 and 1. The saturated partition is
// at most 1; below the root zone it goes below 0 (a water table deeper than
// the roots), and a run continued from its own state reads that back.
void bodenmodellklasse::CheckReadState() const
{
    // Infinity stands for a missing bound. The comparisons with it hold for any finite value, and
    // the message uses the same constant to choose its wording.
    constexpr double kAny = std::numeric_limits<double>::infinity();
    struct Range {
        double** grid;
        std::size_t output;
        double least;
        double most;
    };
    const Range ranges[] = {{deficit, 0, -kAny, kAny},          {drainageStorage, 1, 0.0, kAny},
                            {interflowStorage, 2, 0.0, kAny},   {inactiveMoisture, 3, 0.0, 1.0},
                            {inactiveCapacity, 4, 0.0, kAny},   {saturatedPartition, 5, -kAny, 1.0}};
    for (const Range& r : ranges) {
        for (const Cell& cell : cells) {
            const double v = r.grid[cell.row][cell.column];
            // nodata needs a test of its own, because it is an ordinary finite number and would
            // pass the unbounded range of the deficit. A cell with a subbasin but with nodata in
            // its state would otherwise carry that number into the subbasin's mean.
            if (std::isfinite(v) && v != nodata && v >= r.least && v <= r.most) continue;
            fatal(log, err::kControlValue, "the state grid ", gridOutputs[r.output].name, " of ", moduleName,
                  " holds ", v, " at row ", cell.row, ", column ", cell.column, " (must be ",
                  r.least == -kAny ? (r.most < kAny ? "a finite number and at most 1" : "a finite number")
                  : r.most < kAny  ? "0 or more and at most 1"
                                   : "0 or more",
                  ")");
        }
    }
}

// The relative soil storage a soil cell starts from is a share of its
// available soil moisture: below 0 the soil would hold negative water.
void bodenmodellklasse::CheckStartSoilStorage() const
{
    for (const Cell& cell : cells) {
        const int r = cell.row;
        const int c = cell.column;
        // StepCell sets the soil storage of glacier and lake cells to 0 and does not use what the
        // grid held, so any start value is accepted there. This check therefore has to come after
        // both kinds of cells are marked.
        if (IsGlacierCell(r, c) || IsLakeCell(r, c)) continue;
        const double v = soilStorage[r][c];
        if (std::isfinite(v) && v >= 0.0 && v <= 1.0) continue;
        // Where the grid is not read, the control file's default fills it.
        fatal(log, err::kControlValue, "the grid ", gridname::kSoilStorage, " (", soilStorageFile, ") of ",
              moduleName, " holds ", v, " at row ", r, ", column ", c, " (must be 0 or more and at most 1)",
              "\n(read from its file or, where none is read, the default value of [variable_grids] in control file ",
              controlFileName, ")");
    }
}

void bodenmodellklasse::DeriveStartState()
{
    // Conductivity and topographic index are converted in place here, so this may run once only.
    // The order is strict: the index mean is taken from the raw index, the index is then scaled,
    // the mean deficit comes from the deficit grid, and only after that are the cell deficits
    // rewritten from mean and index.
    double** subbasins = ranking.zoneGrid;
    for (int row = 1; row <= nrows; ++row) {
        const int first = rowExtents != nullptr ? rowExtents[row].firstColumn : 1;
        const int last = rowExtents != nullptr ? rowExtents[row].lastColumn : ncols;
        for (int column = first; column <= last; ++column) {
            double& k = conductivity[row][column];
            k = subbasins[row][column] == nodata ? nodata : topmodel::ConductivityPerStep(k, timeStep);
        }
    }
    // A hole in the index would carry into the subbasin's mean and from
    // there into every deficit of the subbasin. The index ln(a / tan b) of
    // any terrain lies within a few tens; the bound of 1e4 leaves room for
    // any scaling of it and keeps the deficits it makes (index times m)
    // finite, which 1e300 does not.
    for (const Cell& cell : cells) {
        const double v = topoIndex[cell.row][cell.column];
        if (std::isfinite(v) && v != nodata && std::fabs(v) <= 1e4) continue;
        fatal(log, err::kControlValue, "the grid ", kTopographicIndex, " (", topoIndexFile, ") of ", moduleName,
              " holds ", v, " at row ", cell.row, ", column ", cell.column, " (must be a finite number",
              std::isfinite(v) && v != nodata ? " from -10000 to 10000)" : ")");
    }
    // λ̄ and the start's S̄ are the soil cells' (the saturated zone lies
    // under them); a subbasin without soil cells takes all its cells.
    const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
    const auto counts = [&](const Cell& cell) {
        return soilWeights[static_cast<std::size_t>(cell.rank)] <= 0.0 || IsSoilCell(cell.row, cell.column);
    };
    std::vector<topmodel::WeightedSum> sums(n + 1);
    for (const Cell& cell : cells) {
        if (!counts(cell)) continue;
        sums[static_cast<std::size_t>(cell.rank)].Add(topoIndex[cell.row][cell.column], Weight(cell.row, cell.column));
    }
    for (std::size_t s = 1; s <= n; ++s) {
        // The mean and the transmissivity term have to be taken while the grid still holds the raw
        // index, since the next loop overwrites it. The transmissivity is checked only for
        // subbasins with soil cells; the others get a base flow of 0 and make no use of it.
        state.meanIndex[s] = sums[s].Mean(-9999.0);
        state.q0[s] = topmodel::TransmissivityTerm(timeStep, parameters.Tkorr[s], state.meanIndex[s]);
        if (soilWeights[s] > 0.0) CheckTransmissivity(s);
    }
    sums.assign(n + 1, {});
    for (const Cell& cell : cells) {
        const std::size_t s = static_cast<std::size_t>(cell.rank);
        double& index = topoIndex[cell.row][cell.column];
        // Centred on the subbasin mean, the scaled index averages to 0 over the cells that form
        // the mean. Two cells of equal weight with indices 6 and 10 have a mean of 8; with m = 10
        // they become -20 and 20.
        index = (index - state.meanIndex[s]) * parameters.m[s];
        if (counts(cell)) sums[s].Add(deficit[cell.row][cell.column], Weight(cell.row, cell.column));
    }
    for (std::size_t s = 1; s <= n; ++s) {
        // A mean deficit from the storage file takes precedence over the grid. It is the value the
        // earlier run ended with, whereas the grid holds the cell deficits that were derived from
        // an older mean.
        state.meanDeficit[s] = readMeanDeficit.empty() ? sums[s].Mean(0.0) : readMeanDeficit[s];
        state.baseflow[s] = soilWeights[s] > 0.0
                                ? topmodel::SubbasinBaseflow(state.q0[s], state.meanDeficit[s], parameters.m[s])
                                : 0.0;
    }
    // A run going on from its own state grids keeps the deficits it read:
    // the infiltration step takes them before the soil step derives new ones.
    const bool keepDeficits = !readMeanDeficit.empty() && readFlag == 1;
    sums.assign(n + 1, {});
    for (const Cell& cell : cells) {
        const std::size_t s = static_cast<std::size_t>(cell.rank);
        // Cells with a high index get a small deficit. Scaled indices of -20 and 20 with a mean
        // deficit of 50 give 70 and 30, whose mean is 50 again. With a mean of 10 they give 30 and
        // -10; the negative value is kept and marks an over-saturated cell.
        if (!keepDeficits) deficit[cell.row][cell.column] = state.meanDeficit[s] - topoIndex[cell.row][cell.column];
        // Estimates the interflow the stored water would give, so that there is a runoff before
        // the first step. A factor of 0.9 and a storage of 5 mm contribute 0.5 mm.
        sums[s].Add((1.0 - parameters.interflowFactor[s]) * interflowStorage[cell.row][cell.column],
                    Weight(cell.row, cell.column));
    }
    for (std::size_t s = 1; s <= n; ++s) {
        ZoneRecord& r = interflowSums[s];
        r.weightedValueSum = sums[s].sx;
        r.weightCount = r.weightedAreaSum = sums[s].weight;
        // The start runoff consists of interflow and base flow only; no direct runoff has formed
        // yet. SetRunoffRecord passes this value on. The base flow is multiplied by the soil share
        // because it is given over the soil cells, while the total is given over the whole
        // subbasin.
        qgValues[0][s] = sums[s].Mean(0.0) + state.soilShare[s] * state.baseflow[s];
    }
}

void bodenmodellklasse::BindStepInputs()
{
    const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
    cellParameters.assign(n + 1, {});
    const SoilSubbasinParameters& p = parameters;
    for (std::size_t s = 1; s <= n; ++s) {
        // The values are assigned by position and are nearly all plain numbers, so two swapped
        // entries would compile without complaint. They are copies: a later change to parameters
        // does not reach StepCell unless this runs again.
        cellParameters[s] = {p.m[s],      p.Kkorr[s],  p.SHmax[s],  p.interflowFactor[s], p.alpha[s],
                             p.Pgrenz[s], p.Rrueck[s], p.QDsnow[s], soilMethod};
    }
}

void bodenmodellklasse::BindSlopeStability()
{
    std::array<double**, 7> found{};
    for (std::size_t i = 0; i < kSlopeStabilityGrids.size(); ++i) {
        const int index = FindGrid(kSlopeStabilityGrids[i], false);
        if (index <= 0) return;
        found[i] = (*gridTable)[index].data;
    }
    // The grids are taken over only when all seven were found. Up to here they are collected in a
    // local array, so an early return leaves the members as they were and the feature off.
    slopeGrids = found;
    slopeStability = true;
}

// ------------------------------------------------------------ lakes

void bodenmodellklasse::InitLakes(const std::string& section)
{
    if (FindGrid(gridname::kLakeCodes, false) <= 0) {
        if (log != nullptr) {
            *log << "INFO: --> no LAKE-grid was found in " << moduleName << "\n"
                 << "Lake modelling is switched off for " << moduleName << kEndEntry;
        }
        return;
    }
    // The constructor closed the control file after the soil section, so it is opened again for
    // the lake section, and it must be closed on both ways out.
    OpenControlFile();
    SeekSection(section, SectionLookup::Required);
    ReadChecked(lakeSwitch, "flow control parameter for ", ValueDomain::WholeNumber());
    if (lakeSwitch == 0) {
        CloseControlFile();
        return;
    }
    int number = 0;
    ReadChecked(number, "initialization method for ", ValueDomain::WholeNumber());
    CloseControlFile();
    // The lake codes are bound only once the switch is known to be on, so a lake grid that merely
    // exists in the table does not turn lakes on here.
    lakeCodes = (*gridTable)[RequireGrid(gridname::kLakeCodes)].data;
    lakeMethod = ParseLakeMethod(number, section);
    pondingTop = (*gridTable)[RequireGrid(gridname::kPondingStorageTop)].data;
    maxPonding = (*gridTable)[RequireGrid(gridname::kMaxPondingStorage)].data;
    double** subbasins = ranking.zoneGrid;
    for (int row = 1; row <= nrows; ++row) {
        const int first = rowExtents != nullptr ? rowExtents[row].firstColumn : 1;
        const int last = rowExtents != nullptr ? rowExtents[row].lastColumn : ncols;
        for (int column = first; column <= last; ++column) {
            // The capacity changes from metres to millimetres in the grid itself, so 1.5 becomes
            // 1500. This happens for both lake methods and must not be repeated.
            if (subbasins[row][column] != 0.0) maxPonding[row][column] *= 1000.0;
        }
    }
    if (lakeMethod == LakeMethod::KeepGrids) return;
    // The elevation grid is taken by its fixed position 2 in the grid table, not by name.
    // Rearranging the first entries of that table would make this lower another grid.
    double** elevation = (*gridTable)[2].data;
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (subbasins[row][column] != nodata && lakeCodes[row][column] >= 0.0) {
                // The capacity is already in millimetres, hence the division. A lake cell at 400 m
                // with a capacity of 1500 mm is lowered to 398.5 m, which puts the elevation at
                // the lake bed.
                elevation[row][column] -= maxPonding[row][column] / 1000.0;
            }
        }
    }
}

bodenmodellklasse::LakeMethod bodenmodellklasse::ParseLakeMethod(int number, const std::string& section) const
{
    if (number == 1) return LakeMethod::KeepGrids;
    if (number == 2) return LakeMethod::LowerElevation;
    // Without a log there is nowhere to put the explanation, but the error code is the same as in
    // the logged case. No path below the two accepted numbers returns a method.
    if (log == nullptr) throw ModelError{err::kLakeInitMethod};
    fatalWithPrefix(*log, "", err::kLakeInitMethod, "\n\n=======================================\n",
                    "!!!! ERROR !!!! \n\n ", "Error in initialization method for ", section, ".\n",
                    "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
                    "In either case, theta_soil will be set to saturation,\n",
                    "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n",
                    "will be set to 0.", "\n\n=======================================\n");
}

// ------------------------------------------------------------ contract

bodenmodellklasse::CellView bodenmodellklasse::Cells() const
{
    // The view mostly holds pointers to this object's members and grids, not copies. It follows
    // the state from step to step, and it must not be used once this object is gone.
    return {&cells,          ranking.zoneGrid, deficit,    drainageStorage, soilStorage, availableSoilMoisture,
            conductivity,    soilTypes,        &rootDepth, soilTable,       &ranking};
}

double** bodenmodellklasse::GetQg() { return IsActive() ? qgRows.data() : nullptr; }

void bodenmodellklasse::SetRunoffRecord(::SubbasinRunoff& record)
{
    // Claims the four fields that FinishSubbasins writes, then fills the total with the start
    // runoff, so the record has a value before the first step. Only the record's address is kept,
    // so the record has to outlive the steps of this model.
    if (!IsActive()) return;
    for (::SubbasinRunoff::Field field :
         {::SubbasinRunoff::kQD, ::SubbasinRunoff::kQI, ::SubbasinRunoff::kQB, ::SubbasinRunoff::kTotal}) {
        record.Claim(field, moduleName, log);
    }
    runoffRecord = &record;
    const double* const* total = qgRows.data();
    record.Fill(::SubbasinRunoff::kTotal, total, 1);
}

std::optional<std::string> bodenmodellklasse::GetStorageFileName()
{
    if (!IsActive()) return std::nullopt;
    return storageFile;
}

void bodenmodellklasse::SelectWaterInputGrid(bool flag)
{
    if (IsActive()) BindWaterInputGrid(flag);
}

void bodenmodellklasse::BindWaterInputGrid(bool flag)
{
    interceptionFirst = flag;
    // The grid is chosen once. A later call with another flag still changes interceptionFirst but
    // keeps the grid already bound. The flag decides whether the snow cover outflow or the
    // throughfall is named first; precipitation comes last in either case.
    if (waterInput != nullptr) return;
    const std::string throughfall = std::string(gridname::kThroughfall) + "0";
    const int index =
        flag ? RequireOneOfThreeGrids(gridname::kSnowcoverOutflow, throughfall, inputname::kPrecipitation)
             : RequireOneOfThreeGrids(throughfall, gridname::kSnowcoverOutflow, inputname::kPrecipitation);
    waterInput = (*gridTable)[index].data;
    BindDynamicGlaciers();
}

// Advances the model by one step. A water input grid has to be bound beforehand, since StepCell
// reads it without a test. Sums are cleared and zones moved on before any cell adds to them, all
// cells are stepped before FinishSubbasins takes the means, and the statistics' rows are completed
// only after the subbasin values have gone in.
void bodenmodellklasse::RunTimeStep(const ModelDate& date)
{
    if (!IsActive()) return;
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    // The infiltration model registers its excess grid after this object
    // was built.
    if (!excessLookedUp) {
        // Set before the lookup, so that a run without an infiltration model searches the table
        // only once and not in every step.
        excessLookedUp = true;
        if (const int index = FindGrid(kInfiltrationExcessGrid, false); index > 0) {
            infiltrationExcess = (*gridTable)[index].data;
        }
    }
    TakeRootZoneFill();
    const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
    for (std::size_t s = 1; s <= n; ++s) {
        for (ZoneRecord* r : {&drainageSums[s], &deficitSums[s], &interflowSums[s], &qbbSums[s]}) {
            r->weightCount = r->weightedValueSum = r->weightedAreaSum = 0.0;
        }
        // Moves the runoff still on its way towards the outlet. This must come before the cells
        // add theirs, or water formed in this step would be moved along at once.
        runoffconc::AdvanceZones(zones[s].data(), static_cast<int>(maxzeit[s]));
    }
    for (StatisticSlot& slot : statistics) {
        if (slot.statistic) slot.statistic->NewRow();
    }
    zonalstatistic* suzStatistic = statistics[kSUZ].statistic.get();
    zonalstatistic* sifStatistic = statistics[kSIF].statistic.get();
    zonalstatistic* sbStatistic = statistics[kSB].statistic.get();
    // Sums a value with its weight so that FinishSubbasins can form a mean. Values of 2 and 4 with
    // weights 1 and 0.5 give 4 over 1.5, which is about 2.67.
    const auto add = [](ZoneRecord& r, double value, double w) {
        r.weightCount += 1.0;
        r.weightedValueSum += value * w;
        r.weightedAreaSum += w;
    };
    // Runoff added to zone 1 leaves in the same step, because FinishSubbasins reads that zone
    // after the cells. Runoff in the zones behind it waits until AdvanceZones of later steps has
    // brought it there.
    const auto addZone = [](runoffconc::FlowTimeZone& zone, double value, double w) {
        zone.n += 1.0;
        zone.sx += value * w;
        zone.RelCellSum += w;
    };

    // The cells list holds the cells with a subbasin in row order, columns
    // ascending: a serial pass over the row extents.
    std::size_t next = 0;
    const int lastRow = nrows;
    // The column bounds are ignored, since CollectCells already applied them. The cursor moves
    // only while the row matches, so rows must come in ascending order with none left out: a
    // skipped row that holds cells would stop the cursor there, and no later cell would be
    // stepped.
    const auto body = [&](int row, int /*first*/, int /*last*/) {
        for (; next < cells.size() && cells[next].row == row; ++next) {
            const Cell& cell = cells[next];
            StepCell(cell, add, addZone);
            if (suzStatistic != nullptr) suzStatistic->AddCell(cell.row, cell.column, cell.rank,
                                                               drainageStorage[cell.row][cell.column], 1.0);
            if (sifStatistic != nullptr) sifStatistic->AddCell(cell.row, cell.column, cell.rank,
                                                               interflowStorage[cell.row][cell.column], 1.0);
            // The soil storage of the soil cells: a cell without soil has none.
            if (sbStatistic != nullptr && IsSoilCell(cell.row, cell.column)) {
                sbStatistic->AddCell(cell.row, cell.column, cell.rank, soilStorage[cell.row][cell.column], 1.0);
            }
        }
    };
    if (rowExtents != nullptr) {
        ForRowExtents(1, lastRow, rowExtents, body);
    } else {
        for (int row = 1; row <= lastRow; ++row) body(row, 1, ncols);
    }

    // Replaces the mean deficits, so it has to wait until the last cell has used the old ones. The
    // subbasin statistics below read what it computes.
    FinishSubbasins();
    KeepOutflowShares();

    // Each subbasin enters as a single value with weight 1 under its rank, so its mean in the
    // statistic is the value itself. Row and column are 0 because no cell stands behind it.
    const auto perSubbasin = [&](Statistic which, const auto& value) {
        zonalstatistic* statistic = statistics[which].statistic.get();
        if (statistic == nullptr) return;
        for (std::size_t s = 1; s <= n; ++s) statistic->AddCell(0, 0, static_cast<int>(s), value(s), 1.0);
    };
    perSubbasin(kQD, [&](std::size_t s) { return qd[s]; });
    // QB and QBB over the whole subbasin, as they enter Qg.
    const auto qb = [&](std::size_t s) { return state.soilShare[s] * state.baseflow[s]; };
    const auto qbb = [&](std::size_t s) { return state.soilShare[s] * state.delayedBaseflow[s]; };
    perSubbasin(kQI, [&](std::size_t s) { return qi[s] + qb(s) + qbb(s); });
    perSubbasin(kQB, [&](std::size_t s) { return qb(s) + qbb(s); });
    if (WithDelayedBaseflow()) perSubbasin(kQBB, qbb);
    perSubbasin(kQg, [&](std::size_t s) { return qgValues[0][s]; });
    perSubbasin(kSD, [&](std::size_t s) { return state.meanDeficit[s]; });
    for (StatisticSlot& slot : statistics) {
        if (slot.statistic) slot.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
    for (const int index : stepGridIndices) {
        if (index > 0) WriteStatisticGrids(index, 1, 0);
    }
}

// Steps one cell in one of two ways. Cells without soil pass their water input on and get neutral
// state values; soil cells load their state from the grids, run SoilCellStep and store the result.
// Both ways add to the direct runoff and interflow sums with the cell's weight, so those means
// cover the whole subbasin.
template <typename Add, typename AddZone>
void bodenmodellklasse::StepCell(const Cell& cell, const Add& add, const AddZone& addZone)
{
    const int r = cell.row;
    const int c = cell.column;
    const std::size_t s = static_cast<std::size_t>(cell.rank);
    const double w = Weight(r, c);
    // The flow time grid has held zone numbers since BuildFlowTimeZones, and each of them is
    // within the subbasin's array. Without the grid only zone 1 exists.
    const int z = flowTimes != nullptr ? static_cast<int>(flowTimes[r][c]) : 1;
    runoffconc::FlowTimeZone& zone = zones[s][static_cast<std::size_t>(z)];
    if (IsGlacierCell(r, c) || IsLakeCell(r, c)) {
        // The water input of a cell without soil runs off directly, as the
        // surface runoff of the soil cells does, unless a lake of the routing
        // takes it.
        const bool runsOff = !cell.routedLake;
        const double runoff = runsOff ? InputShare(r, c) * waterInput[r][c] : 0.0;
        if (soilBook != nullptr && runsOff) soilBook->Add(inputFlow, r, c, runoff);
        if (!runsOff && lakePond != nullptr) {
            // The lake collects its cells' water from their ponds: the input
            // joins the pond, handed on to the lake in the same step.
            const double input = waterInput[r][c];
            // A pond that is not above 0 counts as empty, so a grid value of -2 and an input of 3
            // give 3, not 1. The account below books the amount both as taken in and as given on,
            // which leaves the soil's balance unchanged.
            lakePond[r][c] = (lakePond[r][c] > 0.0 ? lakePond[r][c] : 0.0) + input;
            if (soilBook != nullptr) {
                soilBook->Add(inputFlow, r, c, input);
                soilBook->Add(WaterFlow::kGiven, r, c, input);
            }
        }
        if (infiltrationExcess != nullptr) infiltrationExcess[r][c] = 0.0;
        directflow[r][c] = runoff;
        // Keeps the largest runoff so far: a peak of 6 stays against a runoff of 4. For a cell
        // whose water goes to a routed lake the peak becomes 0, since nothing runs off there.
        peakflow[r][c] = runsOff && peakflow[r][c] > runoff ? peakflow[r][c] : runoff;
        interflow[r][c] = 0.0;
        drainageStorage[r][c] = deficit[r][c] = interflowStorage[r][c] = 0.0;
        if (slopeStability) slopeGrids[5][r][c] = 0.0;
        soilStorageOld[r][c] = inactiveMoisture[r][c] = inactiveCapacity[r][c] = 1.0;
        saturatedPartition[r][c] = 1.0;
        // No soil water for the evapotranspiration after this step to take.
        soilStorage[r][c] = 0.0;
        // No saturated zone below: weight for direct runoff and interflow only.
        add(interflowSums[s], 0.0, w);
        // The 0 in the interflow sum lowers the mean on purpose: 4 mm from soil cells on half of
        // the subbasin's weight count as 2 mm. The deficit and drainage sums get no entry from
        // this cell, so their means stay those of the soil cells, and FinishSubbasins scales the
        // base flow by the soil share instead.
        addZone(zone, runoff, w);
        return;
    }
    const double nFK = availableSoilMoisture[r][c];
    // The negated test also stops on NaN and on a negative nodata value. It applies to soil cells
    // only, since the others have returned by now.
    if (!(nFK > 0.0)) {
        fatal(log, err::kSoilModelCapacity, "available soil moisture ", nFK, " at row ", r, ", column ", c,
              " is not above 0 in ", moduleName);
    }
    topmodel::SoilCellState st{deficit[r][c],    drainageStorage[r][c],  interflowStorage[r][c],
                               soilStorage[r][c], soilStorageOld[r][c],   inactiveMoisture[r][c],
                               inactiveCapacity[r][c], saturatedPartition[r][c]};
    // Takes the deepest root over the vegetation layers and passes over layers that are nodata:
    // 0.3, nodata and 0.8 give 0.8. If layer 1 itself is nodata, any layer with a value replaces
    // it.
    double rd = rootDepth[1][r][c];
    for (std::size_t layer = 2; layer < rootDepth.size(); ++layer) {
        const double v = rootDepth[layer][r][c];
        if (v > nodata && v > rd) rd = v;
    }
    topmodel::SoilCellInputs in;
    in.meanDeficit = state.meanDeficit[s];
    in.scaledIndex = topoIndex[r][c];
    in.nFK = nFK;
    in.K = conductivity[r][c];
    in.thetaD = soilTable[static_cast<std::size_t>(soilTypes[r][c])].mSBminusFCap;
    in.rootDepth = rd;
    in.snowSolid = snowSolid != nullptr ? snowSolid[r][c] : 0.0;
    in.infiltrationExcess = infiltrationExcess != nullptr ? infiltrationExcess[r][c] : 0.0;
    // The soil's input over the whole cell (the infiltration ahead of this
    // step left it so in the grid, as the step does).
    double& input = waterInput[r][c];
    // input refers to the grid cell, so the scaling changes the grid. A share of 0.75 turns 8 mm
    // into 6 mm. When the input was already taken ahead of this step, doing it again would reduce
    // it twice; the booking below is tied to the same flag so that the water is not counted twice.
    if (!inputTakenAhead && glacierShares != nullptr) input *= InputShare(r, c);
    if (soilBook != nullptr && !inputTakenAhead) soilBook->Add(inputFlow, r, c, input);
    const topmodel::SoilCellFluxes out = topmodel::SoilCellStep(st, input, in, cellParameters[s]);
    // Tested before the state is stored, so a failing cell leaves the grids with the values from
    // before the step. The failure report is given the state as the step left it.
    if (out.capillaryFailure) CapillaryFailure(r, c, out, st, nFK);
    deficit[r][c] = st.SD;
    drainageStorage[r][c] = st.SUZ;
    interflowStorage[r][c] = st.SIF;
    soilStorage[r][c] = st.SB;
    soilStorageOld[r][c] = st.SBold;
    inactiveMoisture[r][c] = st.SBia;
    inactiveCapacity[r][c] = st.nFKia;
    saturatedPartition[r][c] = st.SSP;
    // The subbasin mean is formed from the deficit the step hands out for it, not from the st.SD
    // stored above; FinishSubbasins still adds the base flow to that mean and subtracts the
    // drainage.
    add(deficitSums[s], out.deficit, w);
    interflow[r][c] = out.QI;
    add(interflowSums[s], out.QI, w);
    addZone(zone, out.QD, w);
    directflow[r][c] = out.QD;
    // A running maximum over the whole run. The grid starts at 0 and is written once, by
    // FinishModel.
    if (out.QD > peakflow[r][c]) peakflow[r][c] = out.QD;
    add(drainageSums[s], out.drainage, w);
    if (WithDelayedBaseflow()) add(qbbSums[s], out.delayed, w);
    if (slopeStability) {
        slopeGrids[5][r][c] = topmodel::SlopeStabilityIndex(slopeGrids[0][r][c], slopeGrids[1][r][c],
                                                             slopeGrids[2][r][c], slopeGrids[3][r][c],
                                                             slopeGrids[4][r][c], slopeGrids[6][r][c], st.SD,
                                                             in.thetaD);
    }
}

// Does not return: it appends the cell's state to the model log and then stops the run with the
// same values in the message. The file is closed before the stop, so the dump is complete on disk.
void bodenmodellklasse::CapillaryFailure(int r, int c, const topmodel::SoilCellFluxes& out,
                                         const topmodel::SoilCellState& st, double nFK)
{
    CFile file = OpenCFile(kModelLog, "a");
    if (!file) fatal(log, err::kSoilModelLog, "error opening log file modell.log");
    std::fprintf(file.get(), "\nFehler bei Kapillarflow in Zelle %d, %d\n", r, c);
    std::fprintf(file.get(),
                 "dump: SSPneu = %lf, kapillarflow = %lf \n      SSP[%d][%d] = %lf, nFK[%d][%d] = %lf\n      "
                 "SB[%d][%d]  = %lf, SD[%d][%d] = %lf\n\n",
                 out.failedPartition, out.failedFlow, r, c, st.SSP, r, c, nFK, r, c, st.SB, r, c, st.SD);
    CloseCFile(file);
    fatal(log, err::kSoilModelCapillary, "Fehler bei Kapillarflow in Zelle ", r, ",", c, "dump: SSPneu = ",
          out.failedPartition, ", kapillarflow = ", out.failedFlow, " \n", "      SSP[", r, "][", c, "] = ", st.SSP,
          ", nFK[", r, "][", c, "] = ", nFK, "\n", "      SB[", r, "][", c, "]  = ", st.SB, ", SD[", r, "][", c,
          "] = ", st.SD, "\n");
}

// Turns the sums of the step into subbasin values. Direct runoff and interflow are means over the
// whole subbasin, while drainage, deficit and base flow refer to the soil cells and are brought to
// the whole subbasin by the soil share. Each total is formed only after its parts, and the mean
// deficit is updated last of the saturated zone's values.
void bodenmodellklasse::FinishSubbasins()
{
    const std::size_t n = static_cast<std::size_t>(ranking.zoneCount);
    const auto mean = [](const ZoneRecord& r) { return r.weightedValueSum / r.weightedAreaSum; };
    // The record's water rows; the glacier field once a snow model writes it.
    double* total = runoffRecord != nullptr ? runoffRecord->Rows(::SubbasinRunoff::kTotal)[0] : nullptr;
    const double* glacierRunoff = runoffRecord != nullptr && runoffRecord->HasWriter(::SubbasinRunoff::kGlacier)
                                      ? runoffRecord->Rows(::SubbasinRunoff::kGlacier)[0]
                                      : nullptr;
    // [m3 per mm over the subbasin] for the account
    const auto m3PerMm = [&](std::size_t s) { return waterAccount->Cells().zoneArea[s] / 1000.0; };
    for (std::size_t s = 1; s <= n; ++s) {
        const runoffconc::FlowTimeZone& outlet = zones[s][1];
        // The mean depth over the cells whose runoff is at the outlet now. The weight cannot be 0
        // when flow times are used, because WriteZoneShares stops the run if zone 1 is empty.
        qdIn[s] = outlet.sx / outlet.RelCellSum;
        // Storage constant and time step must be in the same unit. A constant of five time steps
        // gives exp(-0.2), about 0.82; a longer constant brings the factor closer to 1 and damps
        // the runoff more.
        const double e = std::exp(-timeStep / parameters.k_ELS_QD[s]);
        qd[s] = runoffconc::LinearStorageOutflow(e, qd[s], qdIn[s]);
        qi[s] = mean(interflowSums[s]);
        // The saturated zone lies under the soil cells: a subbasin of glacier
        // and lake cells only has none (no drainage, no base flow, S̄ kept).
        const bool saturatedZone = soilWeights[s] > 0.0;
        // Without soil cells nothing was added to the drainage sum, and its mean would be 0
        // divided by 0. The NaN would then spread through the mean deficit into later steps.
        perc[s] = saturatedZone ? mean(drainageSums[s]) : 0.0;
        // A subbasin with ice cells: the snow model writes the glacier runoff
        // [mm per step over the subbasin] into the runoff record's glacier
        // field before this step; the total adds it to what the soil and ice
        // cells form. No snow model writing the field: no glacier runoff.
        const bool glacier = !state.glacier.empty() && state.glacier[s] == 1;
        if (glacier) {
            state.glacierRunoff[s] = glacierRunoff != nullptr ? glacierRunoff[s] : 0.0;
            // The account is kept in cubic metres. One millimetre over 2,000,000 m2 is 2000 m3, so
            // a runoff of 3 mm is booked as 6000 m3. The conversion reads the water account and is
            // therefore used only where there is a book to write to.
            if (soilBook != nullptr) soilBook->AddZoneM3(WaterFlow::kReceived, static_cast<int>(s),
                                                         state.glacierRunoff[s] * m3PerMm(s));
        }
        if (saturatedZone) {
            // Uses the mean deficit that the cells of this step worked with. Moving this below the
            // update would let the step's own drainage raise its base flow.
            state.baseflow[s] = topmodel::SubbasinBaseflow(state.q0[s], state.meanDeficit[s], parameters.m[s]);
            double generated = 0.0;
            if (WithDelayedBaseflow()) {
                generated = mean(qbbSums[s]);
                const double eB = std::exp(-timeStep / parameters.k_ELS_QBB[s]);
                state.delayedBaseflow[s] = runoffconc::LinearStorageOutflow(eB, state.delayedBaseflow[s], generated);
            } else {
                state.delayedBaseflow[s] = 0.0;
            }
            // Closes the balance of the saturated zone: outflow raises the deficit and drainage
            // lowers it. A mean of 40 mm with 1.5 mm of base flow, 4 mm of drainage and 0.5 mm
            // passed to the delayed storage gives 38 mm. The amount generated counts here at once,
            // even though the delayed storage releases it later.
            state.meanDeficit[s] = mean(deficitSums[s]) + state.baseflow[s] - perc[s] + generated;
        } else {
            state.baseflow[s] = state.delayedBaseflow[s] = 0.0;
        }
        // QB and QBB [mm over the soil cells] over the whole subbasin.
        const double share = state.soilShare[s];
        // A base flow of 2 mm over soil cells that make up 0.6 of the subbasin is 1.2 mm over the
        // whole of it. Only in this form can it be added to direct runoff and interflow.
        const double qb = share * state.baseflow[s];
        const double qbb = share * state.delayedBaseflow[s];
        qgValues[0][s] = qd[s] + qi[s] + qb + qbb;
        // The glacier runoff enters the total only. In a subbasin with ice the QD, QI and QB rows
        // of the record therefore add up to less than the total whenever there is glacier runoff.
        if (glacier) qgValues[0][s] += state.glacierRunoff[s];
        if (soilBook != nullptr) soilBook->AddZoneM3(WaterFlow::kGiven, static_cast<int>(s), qgValues[0][s] * m3PerMm(s));
        if (total != nullptr) {
            runoffRecord->Rows(::SubbasinRunoff::kQD)[0][s] = qd[s];
            runoffRecord->Rows(::SubbasinRunoff::kQI)[0][s] = qi[s];
            runoffRecord->Rows(::SubbasinRunoff::kQB)[0][s] = qb + qbb;
            total[s] = qgValues[0][s];
        }
    }
}

void bodenmodellklasse::FlushStatistics()
{
    // The delayed base flow's rows are written when it is released.
    for (std::size_t i = 0; i < kStatisticCount; ++i) {
        if (i != kQBB && statistics[i].statistic) statistics[i].statistic->Flush();
    }
}

SoilStateGrids bodenmodellklasse::GetSoilStateGrids()
{
    // An inactive model has none of these grids and returns an empty set, so callers have to
    // expect null pointers. The grids are the live state of the steps, not copies.
    if (!IsActive()) return {};
    return {soilStorageOld, saturatedPartition, inactiveCapacity, inactiveMoisture, rootZoneFill.rows()};
}

void bodenmodellklasse::FinishModel(bool stateFileWritten)
{
    // Peak flow and storage content are written before Release, because that gives up the model's
    // grids. Release also runs for an inactive model, where it finds no open statistics.
    if (IsActive() && IsInitialized() != 0) {
        if (peakflowIndex > 0) WriteStatisticGrids(peakflowIndex, 1, 0);
        WriteStorageContent(stateFileWritten);
    }
    Release();
}
