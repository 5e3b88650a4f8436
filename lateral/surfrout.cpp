/*
 * Sets up the surface routing module, takes over the arrays of other modules and passes the routed
 * runoff on. The constructor runs Configure, which reads and checks the settings, then makes the
 * module's own grids and binds those of the model. InitTracers follows, as it uses the surface
 * storage bound there. In a time step ProcessFlowTimeZones opens the statistic rows, and
 * RouteSubbasinStorages routes the storages and completes the rows. FreeArrays writes the state
 * and only then releases the grids.
 */
#include "lateral/surfrout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "frame/checked_name_code.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "tables/landuse_table.h"
#include "settings/tracer_ini.h"
#include "tables/multilayer_landuse.h"

// The row tables in SurfaceTracerRows have kMaxTracers + 1 entries, so a larger limit in the
// tracer settings would index past their end.
static_assert(surfrout::kMaxTracers == tracer_ini_class::kMaxTracers);

namespace {

constexpr const char* kSourceName = "surfrout.cc";
// [-] the largest rill concentration factor: a rill a thousandth of the
// flow width. Beyond it the depth it scales overflows the velocity
// iteration (1e100 kept 529 of 600 mm on a 30 % slope).
constexpr double kMostConcentrationFactor = 1000.0;

// The surface-storage concentration of a tracer, kept by the soil sealing.
constexpr const char* kStorageTracerFormat = "concstor_tracer_%d_%s";

constexpr const char* kGridNames[kSurfaceGridCount] = {
    "SurfaceRoutingVelocity",   "SurfaceRoutingFluxes",      "SurfaceRoutingWeights",
    "SurfaceRoutingHead",       "SurfaceRoutingHeadOld",     "SurfaceRoutingRoughnessX",
    "SurfaceRoutingRoughnessY", "SurfaceRoutingManningCoeff", "Plancurvature",
    "SurfaceRoutingQIn",        "SurfaceRoutingQOut",        "CriticalShearStress"};

constexpr int kStackLevels = 9;  // levels 0..9
constexpr double kStartRoughness = 10.0;
constexpr double kStartCriticalShear = 0.9;  // [N/m2]

constexpr FreeEntryRule kGridEntry{
    .by = FreeEntryBy::GridName, .text = "no free grid anymore, allowed number of grids is ", .tail = "!"};

// Titles, precisions, settings_.statistics and zones_.statistics share one index; entry 4 is the
// surface storage, which is optional.
constexpr const char* kStatisticTitles[5] = {"Direct_Discharge_Surface_Routing", "Interflow_Surface_Routing",
                                             "Baseflow_Surface_Routing", "Total_Runoff_Surface_Routing",
                                             "Surface_Storage_in_SurfaceRouting_Module"};
constexpr int kStatisticPrecision[5] = {5, 5, 5, 6, 6};

// "<prefix><tracer>_".
std::string TracerGridName(const char* prefix, int tracer) { return prefix + std::to_string(tracer) + "_"; }

// The fraction T / k of the soil sub-step T next at or above `value`.
double IntegerFraction(double step, double value)
{
    // Cutting k down to a whole number makes the result equal to or larger than value: step 3600
    // and value 700 give k = 5 and 720. A value above the step gives k = 0, and the whole step is
    // used. The value must be above 0, which CheckSettings has made sure of.
    const int k = static_cast<int>(step / value);
    return k > 0 ? step / k : step;
}

}  // namespace

surfaceroutingclass::surfaceroutingclass(const ModelSettings& common, const std::string& moduleName, int subSteps)
    // A control file without the section runs without surface routing,
    // as with its switch 0.
    : SurfaceRoutingContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                             common, subSteps, false)
{
    if (this->moduleName.empty()) this->moduleName = moduleName;
    // The base leaves the section open for a switch other than 0.
    const bool sectionOpen = IsActive();
    // Comes after sectionOpen is taken, because the switch no longer tells whether the base left
    // the control file open.
    if (common.routingOnly) moduleSwitch = 0;
    if (!IsActive()) {
        // Configure closes the file on its own paths; this path never gets there.
        if (sectionOpen) CloseControlFile();
        return;
    }
    // A ModelError passes unchanged, a failed allocation goes to MemoryError, and anything else is
    // turned into a ModelError, so no foreign exception type leaves the constructor.
    try {
        Configure(common);
    } catch (const ModelError&) {
        throw;
    } catch (const std::bad_alloc&) {
        MemoryError(1);
    } catch (...) {
        throw ModelError{err::kForeignException};
    }
    // A completed start-up writes its state section at the release.
    if (IsActive()) initialized = 1;
}

surfaceroutingclass::~surfaceroutingclass() = default;

// The steps build on one another: the regions must be bound before RegisterGrids, which puts them
// into its cell mask, and the sub-steps can be fitted only once their bounds are read and checked.
// The routine may also switch the module off, so the constructor asks IsActive again afterwards.
void surfaceroutingclass::Configure(const ModelSettings& common)
{
    if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    // A list with a single entry does not count as use.
    bound_.hrusInUse = common.hruList != nullptr && common.hruList->size() > 1;
    if (bound_.hrusInUse) {
        moduleSwitch = 0;
        CloseControlFile();
        return;
    }
    // FindGrid with false leaves a missing grid to the caller, who takes an index above 0 as
    // found. One of the two grids is enough to end the run.
    if (FindGrid(gridname::kGlacierizedCells, false) > 0 || FindGrid(gridname::kGlacierCodes, false) > 0) {
        fatal(log, err::kSurfaceRoutingGlaciers,
              "error: Surface routing module cannot be used when glacier model is active. Remove grids for glacier "
              "codes and glaciated cell fractions from the grid list");
    }
    // A region grid handed over by the base takes precedence; the grid table is searched only
    // without one.
    if (processRegionGrid == nullptr) {
        if (const int index = FindGrid(gridname::kMPIRegions, false); index > 0) bound_.regions = (*gridTable)[index].data;
    } else {
        bound_.regions = processRegionGrid;
    }

    // The elevation is taken from the fixed table entry 2 and not looked up by name, so that entry
    // must hold it.
    bound_.elevation = (*gridTable)[2].data;
    const int soilZones = FindGrid(gridname::kSubmodelZoneGrid, false);
    // A submodel zone grid, when there is one, replaces the zone grid as the division into
    // subbasins.
    bound_.subbasins = soilZones > 0 ? (*gridTable)[soilZones].data : zoneGrid;
    bound_.landuseTable = common.landuseTable;
    const MultilayerLanduseEntry* multilayer = common.multilayerTable;
    // The layer count comes from entry 1, but only if entry 0 holds a code of at least 1;
    // otherwise there is one layer.
    bound_.landuseLayers = multilayer != nullptr && multilayer[0].code >= 1 ? multilayer[1].layerCount : 1;
    // Layers count from 1, so entry 0 stays null. A layer whose grid is missing keeps its null
    // pointer too.
    bound_.landuse.assign(static_cast<size_t>(bound_.landuseLayers) + 1, nullptr);
    for (int k = 1; k <= bound_.landuseLayers; ++k) {
        if (const int index = FindGrid(gridname::kLanduse + std::to_string(k), false); index > 0) {
            bound_.landuse[static_cast<size_t>(k)] = (*gridTable)[index].data;
        }
    }
    bound_.surfaceStorage = Require(gridname::kSurfStorSiltingUp);

    ReadSection();
    FitSubSteps();
    CloseControlFile();

    RegisterGrids();
    OpenStatistics();
    BindRunoffGrids();

    const size_t subbasins = static_cast<size_t>(zoneCount) + 1;
    // Each set of sums starts at zero but carries the code and area share of its zone. Entry 0 is
    // filled as well, which is why the loop starts at 0 and the size is zoneCount + 1.
    for (std::vector<ZoneRecord>& sums : call_.subbasinSums) {
        sums.assign(subbasins, ZoneRecord{});
        for (int z = 0; z <= zoneCount && zoneRecords != nullptr; ++z) {
            sums[static_cast<size_t>(z)].zoneCode = zoneRecords[z].zoneCode;
            sums[static_cast<size_t>(z)].areaShare = zoneRecords[z].areaShare;
        }
    }
    call_.released.assign(subbasins, 0.0);
    call_.riverArea.assign(subbasins, 0.0);
}

// The range has to be tested before the cast, since a cast of 0 or 7 would give an enum value that
// stands for no method.
SurfaceFlowMethod surfaceroutingclass::ParseSurfaceFlowMethod(int method) const
{
    if (method < 1 || method > 6) {
        fatal(log, err::kSurfaceRoutingSettings, "\n-----------------error------------\ninvalid method (", method,
              ") read for ", moduleName, "\n");
    }
    return static_cast<SurfaceFlowMethod>(method);
}

void surfaceroutingclass::ReadSection()
{
    // The values are read in the order of the control file. A read that is moved or added shifts
    // the meaning of every line after it.
    SurfaceRoutingSettings& s = settings_;
    int method = 0;
    ReadChecked(method, "method for flowpath-calculation ", ValueDomain::WholeNumber());
    s.method = ParseSurfaceFlowMethod(method);
    constexpr const char* kStatisticLabels[4] = {
        "name of the statistics for direct runoff from surface routing (QDSR) ",
        "name of the statistics for interflow from surface routing (QISR) ",
        "name of the statistics for baseflow from surface routing (QBSR) ",
        "name of the statistics for total runoff from surface routing (QGSR) "};
    for (int i = 0; i < 4; ++i) {
        SurfaceOutput& out = s.statistics[static_cast<size_t>(i)];
        ReadNameAndCode(controlFile, log, out.name, out.code, ValueDomain::WholeNumber(), kStatisticLabels[i],
                        moduleName, restOfLine);
    }
    ReadValue("%s", s.velocityStack.name, "name of the surface-routing-velocity-stack, ");
    ReadChecked(s.velocityStack.code, "Writegrid for surface-routing-velocity-stack, ", ValueDomain::WholeNumber());
    ReadValue("%s", s.fluxesStack.name, "name of the surface-routing-fluxes-stack, ");
    ReadChecked(s.fluxesStack.code, "Writegrid for surface-routing-fluxes-stack, ", ValueDomain::WholeNumber());
    // The tolerances and sub-step bounds keep their own message and code
    // (CheckSettings); the iteration limits are counts of at least 1; the
    // crop depth is a depth. The concentration factor has no physical
    // bound, but the depth it scales overflows the velocity iteration when
    // huge: at most kMostConcentrationFactor, a rill a thousandth of the
    // flow width.
    const auto positive = [&](const char* key) { return [this, key](double v) { PositiveSetting(key, v); }; };
    ReadCheckedAfter(s.wakeTolerance, "maximum iteration error for A_NL [m] in ", ValueDomain::Positive(),
                     positive("maximum iteration error for A_NL [m]"));
    ReadChecked(s.wakeIterations, "maximum iteration steps for A_NL in ", ValueDomain::AtLeast(1.0));
    ReadCheckedAfter(s.velocityTolerance, "maximum iteration error [m/s] for velocity in ", ValueDomain::Positive(),
                     positive("maximum iteration error [m/s] for velocity"));
    ReadChecked(s.velocityIterations, "maximum iteration steps for velocity in ", ValueDomain::AtLeast(1.0));
    ReadCheckedAfter(s.minSubStep, "minimum sub time step [s] in ", ValueDomain::Positive(),
                     positive("minimum sub time step [s]"));
    ReadCheckedAfter(s.maxSubStep, "maximum sub time step [s] in ", ValueDomain::Positive(),
                     positive("maximum sub time step [s]"));
    ReadChecked(s.cropDepth, "minimum flow depth to take into account the roughness of the crops [m] in ",
                ValueDomain::NotNegative(), "minimum flow depth to take into account the roughness of the crops [m]");
    ReadChecked(s.concentrationFactor, "Concentration factor [1/1] in ",
                ValueDomain::AtMost(kMostConcentrationFactor));
    // The result must be exactly 1 value; a block that ends early is reported here, with a hint at
    // the likely cause.
    if (controlFile.TryReadChecked(log, s.readgrid, ValueDomain::WholeNumber(), "readgrid", restOfLine) != 1) {
        fatal(log, err::kSurfaceRoutingSettings,
              "\n-----------------error------------\nerror reading readgrid-Parameter for ", moduleName,
              "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block");
    }
    // The reads look at one value at a time; this adds the comparison of the two sub-step bounds,
    // which needs both.
    CheckSettings();
    // The surface-storage statistics: a word and a number, both or neither.
    SurfaceOutput& storage = s.statistics[4];
    std::string word;
    std::string rest;
    int code = 0;
    double number = 0.0;
    // The number is looked for in what follows the word. A word alone, or no word, leaves the
    // entry empty, and OpenStatistics then skips it. A number that is not whole is not ignored but
    // goes to CheckedWhole.
    if (controlFile.TryReadValue("%s", word, rest) == 1 && ScanNumberText(rest, number) > 0) {
        code = CheckedWhole<int>(log, err::kControlValue, {controlFile.ControlPlaceFile(), sectionHeader},
                                 "code of the surface-storage statistics", number, ValueDomain::WholeNumber());
        storage = {word, code};
    } else {
        storage = {};
    }
}

void surfaceroutingclass::PositiveSetting(const char* key, double value) const
{
    // Both tests are needed: infinity is above 0 but not finite.
    if (std::isfinite(value) && value > 0.0) return;
    fatal(log, err::kSurfaceRoutingSettings, "in ", sectionHeader, " of control file \"", controlFileName, "\": ", key,
          " is ", value, "; it must be a finite number above 0");
}

// Tolerances and sub-step bounds the routing can work with: a tolerance
// that is not above 0 never ends an iteration, and the sub-step bounds
// divide the soil sub-step.
void surfaceroutingclass::CheckSettings() const
{
    const SurfaceRoutingSettings& s = settings_;
    PositiveSetting("maximum iteration error for A_NL [m]", s.wakeTolerance);
    PositiveSetting("maximum iteration error [m/s] for velocity", s.velocityTolerance);
    PositiveSetting("minimum sub time step [s]", s.minSubStep);
    PositiveSetting("maximum sub time step [s]", s.maxSubStep);
    // Equal bounds are allowed and give a fixed sub-step.
    if (s.minSubStep > s.maxSubStep) {
        fatal(log, err::kSurfaceRoutingSettings, "in ", sectionHeader, " of control file \"", controlFileName,
              "\": minimum sub time step [s] is ", s.minSubStep, ", above the maximum sub time step [s] of ",
              s.maxSubStep);
    }
}

// River depth and width are numbers in every own cell (nodata where no
// river runs): a cell's kind and its hydraulics depend on them.
void surfaceroutingclass::CheckRiverGrids() const
{
    // Both grids must be bound before this runs; BindRunoffGrids calls it directly after binding
    // them.
    const struct {
        const char* name;
        double** grid;
    } grids[] = {{gridname::kRiverDepth, bound_.riverDepth}, {gridname::kRiverWidth, bound_.riverWidth}};
    for (const auto& g : grids) {
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                // Cells that are not own are passed over, so whatever they hold does not stop the
                // run. The nodata number itself is finite and goes through.
                if (!IsOwnCell(r, c) || std::isfinite(g.grid[r][c])) continue;
                fatal(log, err::kSurfaceRoutingSettings, "in ", moduleName, ": the grid \"", g.name, "\" holds ",
                      g.grid[r][c], " at row ", r, ", column ", c, "; it must be a finite number (nodata: no river)");
            }
        });
    }
}

// Replaces both sub-step bounds by whole fractions of the soil sub-step. Their order is kept: the
// larger bound gives the smaller or an equal divisor, so the longest stays at or above the
// shortest.
void surfaceroutingclass::FitSubSteps()
{
    SurfaceRoutingSettings& s = settings_;
    // The time step is in minutes, the bounds are in seconds. With 60 minutes and 2 sub-steps the
    // step is 1800 s; a maximum of 500 s then becomes 1800 / 3 = 600 s and a minimum of 400 s
    // becomes 1800 / 4 = 450 s.
    const double step = timeStep / subSteps * 60.0;
    const double longest = IntegerFraction(step, s.maxSubStep);
    if (longest != s.maxSubStep && log != nullptr) {
        *log << "INFO: longest allowed subtimestep changed from " << s.maxSubStep << " to " << longest
             << ". Must be integer fraction of time step in seconds." << kEndEntry;
    }
    const double shortest = IntegerFraction(step, s.minSubStep);
    if (shortest != s.minSubStep && log != nullptr) {
        *log << "WARNING: shortest allowed subtimestep changed from " << s.minSubStep << " to " << shortest
             << ". Must be integer fraction of time step in seconds." << kEndEntry;
    }
    // Stored only after both messages, which still need the values as read.
    s.maxSubStep = longest;
    s.minSubStep = shortest;
}

void surfaceroutingclass::RegisterGrids()
{
    NextFreeEntry(kGridEntry);
    // Decides which cells get the inside value of a fill; the others get the outside value.
    const CellMask own{.zones = zoneGrid, .extents = rowExtents, .regions = bound_.regions};
    // Makes a stack of levels 0 to kStackLevels, with 0 in own cells and nodata elsewhere, and
    // records its index, its first-level data and its stack under the same enum value.
    const auto stack = [&](SurfaceGrid which, const SurfaceOutput& file) {
        const OwnedGrid g = OwnStack({file.name, kGridNames[which], file.code}, kStackLevels,
                                     GridFill{0.0, nodata, own}, kGridEntry);
        own_.gridIndex[which] = g.index;
        own_.grids[which] = g.data;
        own_.stacks[which] = g.stack;
    };
    // Makes a single grid with an empty file name and code 0. Inside and outside values are given
    // apart, because some grids need 0 and not nodata beyond the own cells.
    const auto grid = [&](SurfaceGrid which, double inside, double outside) {
        const OwnedGrid g = OwnGrid({"", kGridNames[which], 0}, GridFill{inside, outside, own}, kGridEntry);
        own_.gridIndex[which] = g.index;
        own_.grids[which] = g.data;
    };
    // A grid the table already holds is used as it is.
    const auto borrowed = [&](SurfaceGrid which) {
        const int index = FindGrid(kGridNames[which], false);
        if (index <= 0) return false;
        // The sign tells who owns a grid: table entry 12 is stored as -12 when borrowed and as 12
        // when made here. The release and the output of the stacks test for an index above 0.
        own_.gridIndex[which] = -index;
        own_.grids[which] = (*gridTable)[index].data;
        return true;
    };
    stack(kVelocityStack, settings_.velocityStack);
    // The velocities a call ends with start the next call's iterations:
    // carried (carried_state.bin) into a continued run, which reads them at
    // the end of its start-up, so its first call iterates from where the
    // former part's last one left off.
    (*gridTable)[own_.gridIndex[kVelocityStack]].carried = true;
    stack(kFluxesStack, settings_.fluxesStack);
    stack(kWeightsStack, SurfaceOutput{});
    grid(kHeadGrid, 0.0, nodata);
    grid(kHeadOldGrid, 0.0, nodata);
    // The face grids are 0 outside the own cells, which means no conveyance there; nodata would
    // enter the calculation as a number.
    grid(kRoughnessXGrid, kStartRoughness, 0.0);
    grid(kRoughnessYGrid, kStartRoughness, 0.0);
    grid(kManningGrid, 0.0, 0.0);
    double** manning = own_.grids[kManningGrid];
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const LanduseTableEntry* entry = LanduseOf(r, c);
            // A cell without a land-use entry gets the default coefficient, so no own cell is left
            // at the 0 of the fill.
            manning[r][c] = entry != nullptr ? entry->GetK_ST() : surfrout::kDefaultStrickler;
        }
    });
    // The curvature is calculated only for a grid made here. A grid found in the table keeps its
    // values, and the calculation would overwrite them.
    if (!borrowed(kCurvatureGrid)) {
        grid(kCurvatureGrid, 0.0, nodata);
        CalcPlanCurvature();
    }
    if (!borrowed(kInflowGrid)) grid(kInflowGrid, 0.0, nodata);
    if (!borrowed(kOutflowGrid)) grid(kOutflowGrid, 0.0, nodata);
    if (!borrowed(kCriticalShearGrid)) grid(kCriticalShearGrid, kStartCriticalShear, nodata);
}

void surfaceroutingclass::OpenStatistics()
{
    for (size_t i = 0; i < zones_.statistics.size(); ++i) {
        const SurfaceOutput& out = settings_.statistics[i];
        // Only the storage statistic may be without a name; its pointer then stays unset.
        if (i == 4 && out.name.empty()) continue;
        // The path is passed as a copy, so the name in settings_ stays as read.
        std::string path = out.name;
        zones_.statistics[i] = OpenZoneStatistic(zones_.statisticRecords[i], path, out.code, kStatisticPrecision[i],
                                           kStatisticTitles[i], moduleName, {zoneRecords, zoneCount});
    }
}

// For grids the module cannot work without. Grids that may be missing are looked up with FindGrid
// and an index test instead.
double** surfaceroutingclass::Require(const char* name) { return (*gridTable)[RequireGrid(name)].data; }

void surfaceroutingclass::BindRunoffGrids()
{
    bound_.directflow = Require(gridname::kDirectflow);
    bound_.interflow = Require(gridname::kInterflow);
    bound_.riverDepth = Require(gridname::kRiverDepth);
    bound_.riverWidth = Require(gridname::kRiverWidth);
    CheckRiverGrids();
    // Without a flow-time grid the pointer is left as it was; no error is raised.
    if (const int index = FindGrid(gridname::kFlowTimes, false); index > 0) bound_.flowTimes = (*gridTable)[index].data;
    // Cell sizes that vary are looked up only when relative cell areas are in use, and each
    // direction may be missing on its own.
    if (relCellArea != nullptr) {
        if (const int index = FindGrid(gridname::kCellSizeX, false); index > 0) bound_.cellSizeX = (*gridTable)[index].data;
        if (const int index = FindGrid(gridname::kCellSizeY, false); index > 0) bound_.cellSizeY = (*gridTable)[index].data;
    }
}

// ------------------------------------------------------------------ hand-overs

void surfaceroutingclass::SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles)
{
    dumps_.SetOptions(dumpMode, closeAfterDump, repairAfterDump, maxDumpFiles);
}

// Keeps the pointer and copies nothing, so the caller's array must outlive its use here and later
// changes to it take effect. With the module switched off the call is ignored.
void surfaceroutingclass::SetBaseflowArray(double** baseflow)
{
    if (IsActive()) zones_.baseflow = baseflow;
}

// Also kept as a pointer. Subbasin s is read at index s, and null means no glacier runoff.
void surfaceroutingclass::SetGlacierRunoff(const double* glacierRunoff)
{
    if (IsActive()) zones_.glacierRunoff = glacierRunoff;
}

void surfaceroutingclass::SetRunoffRecord(SubbasinRunoff& record)
{
    // The record goes through Claim with the module's name and log, unlike the plain pointers of
    // the other hand-overs.
    if (IsActive()) zones_.Claim(record, moduleName, log);
}

void surfaceroutingclass::SetDirectflowRecession(double* recession)
{
    if (IsActive()) zones_.directRecession = recession;
}

void surfaceroutingclass::SetInterflowRecession(double* recession)
{
    if (IsActive()) zones_.interRecession = recession;
}

void surfaceroutingclass::ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag)
{
    if (!IsActive() || !stateFile) return;
    // The name is kept before the read flag is looked at, because FreeArrays writes the state into
    // this file even if the run started cold.
    state_.SetFile(*stateFile);
    // These flags mean a cold start: the zones keep their start values.
    if (readFlag == 0 || readFlag == 2 || readFlag == 4) return;
    state_.Read(StateOwner(), initialStateDirectory, zones_);
}

SurfaceStateSection::Owner surfaceroutingclass::StateOwner()
{
    // The owner holds references to this module and its section header, so it is made anew for
    // each call and not stored.
    return {*this, log, sectionHeader, zoneCount};
}

// Returns row pointers by tracer, row 0 being the water. InitTracers allocates the rows and
// FreeTracers drops them, so the pointer is good only between the two. An inactive module gives
// null, which the caller has to expect; an active one without rows ends the run.
double** surfaceroutingclass::GetQg()
{
    if (!IsActive()) return nullptr;
    if (zones_.qgRows.empty()) {
        fatal(log, err::kRunoffArrayMissing,
              "Qg (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)");
    }
    if (zones_.qgRows[0] == nullptr) {
        fatal(log, err::kRunoffArrayMissing,
              "Qg[0] (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)");
    }
    return zones_.qgRows.data();
}

void surfaceroutingclass::ProcessFlowTimeZones(const ModelDate& date, int /*subStep*/)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    if (!IsActive()) return;
    zones_.StartStep();
    // Starts at 1 because the water's own statistics were opened by StartStep; a tracer without a
    // statistic is passed over.
    for (size_t i = 1; i < tracerStates.size(); ++i) {
        if (tracerStates[i].statistic) tracerStates[i].statistic->NewRow();
    }
}

void surfaceroutingclass::RouteSubbasinStorages(const ModelDate& date, int /*subStep*/)
{
    if (!IsActive()) return;
    const int tracers = tracers_.Count();
    // Only the first process routes the storages and fills the records. The rows are completed and
    // the result published by every process, so those calls stand outside the rank tests.
    if (processRank == 0) zones_.RouteStorages(zoneCount, timeStep, tracers);
    // The booking has to follow RouteStorages, since it reads the qg just calculated.
    if (processRank == 0 && book_ != nullptr) {
        // The base flow and the glacier runoff pass through into Qg, which
        // the rivers take.
        const WaterCells& cells = waterAccount->Cells();
        for (int s = 1; s <= zoneCount; ++s) {
            // Subbasin s is matched to a zone of the water account by its code. A negative result
            // means the account has no such zone, and nothing is booked.
            const int zone = cells.ZoneOfCode(static_cast<int>(zoneRecords[s].zoneCode));
            if (zone < 0) continue;
            // Turns mm over the zone into m3: an area of 2,000,000 m2 gives 2000 m3 per mm.
            const double m3PerMm = cells.zoneArea[static_cast<size_t>(zone)] / 1000.0;
            // Either array may not have been handed over; it then counts as 0.
            const double in = (zones_.baseflow != nullptr ? zones_.baseflow[0][s] : 0.0) +
                              (zones_.glacierRunoff != nullptr ? zones_.glacierRunoff[s] : 0.0);
            book_->AddZoneM3(WaterFlow::kReceived, zone, in * m3PerMm);
            // qg is booked as given in full, so the two inflows above have to be booked as
            // received or the balance would not close.
            book_->AddZoneM3(WaterFlow::kGiven, zone, zones_.qg[0][static_cast<size_t>(s)] * m3PerMm);
        }
    }
    zones_.CompleteRows(date);
    for (int t = 1; t <= tracers; ++t) {
        const size_t k = static_cast<size_t>(t);
        TracerState& state = tracerStates[k];
        if (processRank == 0) {
            // The mixing comes first, because the statistic records below take their values from
            // zones_.qg[k].
            zones_.MixTracerRunoff(t, zoneCount);
            BookSubbasins(t);
            for (size_t s = 1; s <= static_cast<size_t>(zoneCount) && s < state.zones.size(); ++s) {
                ZoneRecord& record = state.zones[s];
                // Count and area weight of 1 make the record carry the subbasin's value unchanged.
                record.weightCount = 1.0;
                record.weightedValueSum = zones_.qg[k][s];
                record.weightedAreaSum = 1.0;
            }
        }
        if (state.statistic) state.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
        // The index is negative for a borrowed grid, so its sign is dropped and both kinds are
        // written; 0 means no grid is bound.
        if (tracers_.storageIndex[k] != 0) WriteStatisticGrids(std::abs(tracers_.storageIndex[k]));
    }
    for (SurfaceGrid which : {kVelocityStack, kFluxesStack}) {
        // Only stacks that are registered here, with an index above 0, are written.
        if (own_.gridIndex[which] > 0) {
            WriteStatisticGrids(own_.gridIndex[which]);
            WriteGridEntry(own_.gridIndex[which]);
        }
    }
    // Comes last, when the water and all tracers have been mixed.
    zones_.Publish();
}

void surfaceroutingclass::ResetStatistics()
{
    if (!IsActive()) return;
    // Flushes the water statistics, then those of the tracers from 1 on.
    zones_.Flush();
    for (size_t i = 1; i < tracerStates.size(); ++i) {
        if (tracerStates[i].statistic) tracerStates[i].statistic->Flush();
    }
}

// ------------------------------------------------------------------ tracers

void surfaceroutingclass::InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                                      int capacity)
{
    error = 0;
    if (!IsActive()) return;
    teilmodellklasse::InitTracers(error, count, tracers, registry, capacity);
    // An error code of the base class is turned into an exception, so nothing below runs on
    // tracers half set up.
    if (error != 0) throw ModelError{error};
    try {
        // A negative count is treated as 0; the vectors then hold entry 0 alone and the loops do
        // not run.
        const size_t t = static_cast<size_t>(std::max(count, 0));
        tracers_.Reset(t);
        for (int j = 1; j <= count; ++j) {
            const size_t i = static_cast<size_t>(j);
            tracers_.direct[i] = Require(TracerGridName(gridname::kDirectRunoffConcentration, j).c_str());
            tracers_.inter[i] = Require(TracerGridName(gridname::kInterflowConcentration, j).c_str());
            char name[128];
            std::snprintf(name, sizeof name, kStorageTracerFormat, j, modulename::kSiltingUp);
            // A storage grid already in the table is shared with its owner: the index is stored
            // negative, so FreeTracers leaves it alone, and the kept mass is written straight into
            // the carried count of the table entry.
            if (const int index = FindGrid(name, false); index > 0) {
                tracers_.storage[i] = (*gridTable)[index].data;
                tracers_.storageIndex[i] = -index;
                tracers_.keptAtHandOver[i] = &(*gridTable)[index].carriedCount;
                continue;
            }
            // One grid made here is enough to clear the flag for all tracers.
            tracers_.allStorageBorrowed = false;
            const int index = NextFreeEntry(kGridEntry);
            tracers_.storageOwned[i] = matrix(1, nrows, 0, ncols, nrows);
            double** storage = tracers_.storageOwned[i].rows();
            // One process: own cells hold nodata like the cells outside.
            const double own = processRank == 0 ? nodata : 0.0;
            for (int r = 1; r <= nrows; ++r) {
                for (int c = 1; c <= ncols; ++c) storage[r][c] = IsOwnCell(r, c) ? own : nodata;
            }
            const TracerSettings& ts = tracers[j];
            RegisterGrid(index, TracerFileName(ts.path, ts.name, moduleName, ts.gridext), storage, nullptr, 0, name,
                         ts.gridcode, 1, nrows);
            // The tracer of the water the cells keep, which the next call's
            // book starts from: a continued run takes it too.
            (*gridTable)[index].carried = true;
            tracers_.storage[i] = storage;
            tracers_.storageIndex[i] = index;
        }
        tracers_.copy.clear();
        tracers_.copy.resize(t + 1);
        for (size_t i = 1; i <= t; ++i) {
            tracers_.copy[i] = matrix(1, nrows, 0, ncols, nrows);
            // The columns run from 0 to ncols, hence ncols + 1 values per row.
            for (int r = 1; r <= nrows; ++r) std::fill_n(tracers_.copy[i].rows()[r], ncols + 1, 0.0);
        }
        // The soil sealing (its storage grid borrowed) takes the water the
        // cells keep before the first call: what it takes of the start (a
        // continued run's state) is given then.
        for (size_t i = 1; i <= t; ++i) {
            // Own grids have an index above 0 and a null keptAtHandOver, so they must be left out
            // before that pointer is used below.
            if (tracers_.storageIndex[i] >= 0) continue;
            double kept = 0.0;
            ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
                for (int c = first; c <= last; ++c) {
                    const double value = tracers_.storage[i][r][c];
                    // A concentration of nodata marks a cell whose water carries no value;
                    // multiplied in, it would spoil the sum.
                    if (IsOwnCell(r, c) && value != nodata) {
                        const double rho = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
                        // Water depth times concentration, reduced to the cell's relative area.
                        // For 5 mm at concentration 2 in a full cell of 100 m the mass is 5 * 2 *
                        // 100 * 100 / 1000 = 100.
                        kept += CellTracerMass(bound_.surfaceStorage[r][c] * value * rho, cellsize);
                    }
                }
            });
            *tracers_.keptAtHandOver[i] = kept;
        }
        zones_.AllocateRunoff(t, static_cast<size_t>(zoneCount) + 1);
        // Two sums per row and tracer, with two spare rows so that the row number can be the
        // index: 10 rows and 3 tracers need 12 * 2 * 3 = 72 entries.
        tracers_.rowSums.assign((static_cast<size_t>(nrows) + 2) * 2 * t, 0.0);
        InitFlowTimeZones();
    } catch (const ModelError& failure) {
        // The code is set as well as thrown on, so a caller that looks at error and one that
        // catches the exception see the same failure.
        error = failure.code;
        throw;
    }
}

void surfaceroutingclass::FreeTracers()
{
    for (size_t i = 1; i < tracers_.storageIndex.size(); ++i) {
        // Only entries made here leave the grid table; this has to happen before their memory
        // goes, while the table still points to it.
        if (tracers_.storageIndex[i] > 0) FreeGrid(tracers_.storageIndex[i]);
        FreeMatrix(tracers_.storageOwned[i]);
        if (i < tracers_.copy.size()) FreeMatrix(tracers_.copy[i]);
    }
    // Comes after the loop, which needs the indices. With the vectors empty a second call finds
    // nothing to free.
    tracers_.Clear();
    zones_.FreeRunoff();
    teilmodellklasse::FreeTracers();
}

// ------------------------------------------------------------------ release

void surfaceroutingclass::FreeArrays(bool stateFileWritten)
{
    if (!IsActive()) return;
    // The state is written only after a completed start-up, with a file name handed over and zones
    // set up. It has to come before FreeTracers and the releases below, which take the data apart.
    if (initialized && state_.HasFile() && zones_.HasZones()) {
        // If another module has already written the state file, the section is appended to it.
        state_.Write(StateOwner(), outputDirectory, zones_, stateFileWritten);
    }
    FreeTracers();
    zones_.ReleaseStatistics();
    call_.Clear();
    // Owned grids leave the table; borrowed ones stay where they are.
    ReleaseOwnGrids();
    for (int i = 0; i < kSurfaceGridCount; ++i) {
        // Clearing the entries of released grids leaves no pointer to freed memory. Entries of
        // borrowed grids are negative and are left as they are.
        if (own_.gridIndex[i] > 0) {
            own_.gridIndex[i] = 0;
            own_.grids[i] = nullptr;
            own_.stacks[i] = nullptr;
        }
    }
    bound_.landuse.clear();
    // The base class finishes last, when nothing here needs its tables any more.
    modelobject::DeleteModule();
}
