#include "lateral/surfrout.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <new>
#include <string_view>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/dump_files.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "tables/landuse_table.h"
#include "settings/tracer_ini.h"
#include "tables/multilayer_landuse.h"

static_assert(surfrout::kMaxTracers == tracer_ini_class::kMaxTracers);

namespace {

constexpr const char* kSourceName = "surfrout.cc";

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

constexpr const char* kStatisticTitles[5] = {"Direct_Discharge_Surface_Routing", "Interflow_Surface_Routing",
                                             "Baseflow_Surface_Routing", "Total_Runoff_Surface_Routing",
                                             "Surface_Storage_in_SurfaceRouting_Module"};
constexpr int kStatisticPrecision[5] = {5, 5, 5, 6, 6};

// "<prefix><tracer>_".
std::string TracerGridName(const char* prefix, int tracer) { return prefix + std::to_string(tracer) + "_"; }

// The fraction T / k of the soil sub-step T next at or above `value`.
double IntegerFraction(double step, double value)
{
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
    if (common.routingOnly) moduleSwitch = 0;
    if (!IsActive()) {
        if (sectionOpen) CloseControlFile();
        return;
    }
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

void surfaceroutingclass::Configure(const ModelSettings& common)
{
    if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    hrusInUse_ = common.hruList != nullptr && common.hruList->size() > 1;
    if (hrusInUse_) {
        moduleSwitch = 0;
        CloseControlFile();
        return;
    }
    if (FindGrid(gridname::kGlacierizedCells, false) > 0 || FindGrid(gridname::kGlacierCodes, false) > 0) {
        fatal(log, err::kSurfaceRoutingGlaciers,
              "error: Surface routing module cannot be used when glacier model is active. Remove grids for glacier "
              "codes and glaciated cell fractions from the grid list");
    }
    if (processRegionGrid == nullptr) {
        if (const int index = FindGrid(gridname::kMPIRegions, false); index > 0) regions_ = (*gridTable)[index].data;
    } else {
        regions_ = processRegionGrid;
    }

    elevation_ = (*gridTable)[2].data;
    const int soilZones = FindGrid(gridname::kSubmodelZoneGrid, false);
    subbasins_ = soilZones > 0 ? (*gridTable)[soilZones].data : zoneGrid;
    landuseTable_ = common.landuseTable;
    const MultilayerLanduseEntry* multilayer = common.multilayerTable;
    landuseLayers_ = multilayer != nullptr && multilayer[0].code >= 1 ? multilayer[1].layerCount : 1;
    landuse_.assign(static_cast<size_t>(landuseLayers_) + 1, nullptr);
    for (int k = 1; k <= landuseLayers_; ++k) {
        if (const int index = FindGrid(gridname::kLanduse + std::to_string(k), false); index > 0) {
            landuse_[static_cast<size_t>(k)] = (*gridTable)[index].data;
        }
    }
    surfaceStorage_ = Require(gridname::kSurfStorSiltingUp);

    ReadSection();
    FitSubSteps();
    CloseControlFile();

    RegisterGrids();
    OpenStatistics();
    BindRunoffGrids();

    const size_t subbasins = static_cast<size_t>(zoneCount) + 1;
    for (std::vector<ZoneRecord>& sums : subbasinSums_) {
        sums.assign(subbasins, ZoneRecord{});
        for (int z = 0; z <= zoneCount && zoneRecords != nullptr; ++z) {
            sums[static_cast<size_t>(z)].zoneCode = zoneRecords[z].zoneCode;
            sums[static_cast<size_t>(z)].areaShare = zoneRecords[z].areaShare;
        }
    }
    released_.assign(subbasins, 0.0);
    riverCells_.assign(subbasins, 0.0);
}

void surfaceroutingclass::ReadSection()
{
    SurfaceRoutingSettings& s = settings_;
    int method = 0;
    ReadValue("%d", method, "method for flowpath-calculation ");
    if (method < 1 || method > 6) {
        fatal(log, err::kSurfaceRoutingSettings, "\n-----------------error------------\ninvalid method (", method,
              ") read for ", moduleName, "\n");
    }
    s.method = static_cast<SurfaceFlowMethod>(method);
    constexpr const char* kStatisticLabels[4] = {
        "name of the statistics for direct runoff from surface routing (QDSR) ",
        "name of the statistics for interflow from surface routing (QISR) ",
        "name of the statistics for baseflow from surface routing (QBSR) ",
        "name of the statistics for total runoff from surface routing (QGSR) "};
    for (int i = 0; i < 4; ++i) {
        SurfaceOutput& out = s.statistics[static_cast<size_t>(i)];
        ReadTwoValues("%s%d", out.name, out.code, kStatisticLabels[i]);
    }
    ReadValue("%s", s.velocityStack.name, "name of the surface-routing-velocity-stack, ");
    ReadValue("%d", s.velocityStack.code, "Writegrid for surface-routing-velocity-stack, ");
    ReadValue("%s", s.fluxesStack.name, "name of the surface-routing-fluxes-stack, ");
    ReadValue("%d", s.fluxesStack.code, "Writegrid for surface-routing-fluxes-stack, ");
    ReadValue("%lf", s.wakeTolerance, "maximum iteration error for A_NL [m] in ");
    ReadValue("%d", s.wakeIterations, "maximum iteration steps for A_NL in ");
    ReadValue("%lf", s.velocityTolerance, "maximum iteration error [m/s] for velocity in ");
    ReadValue("%d", s.velocityIterations, "maximum iteration steps for velocity in ");
    ReadValue("%lf", s.minSubStep, "minimum sub time step [s] in ");
    ReadValue("%lf", s.maxSubStep, "maximum sub time step [s] in ");
    ReadValue("%lf", s.cropDepth, "minimum flow depth to take into account the roughness of the crops [m] in ");
    ReadValue("%lf", s.concentrationFactor, "Concentration factor [1/1] in ");
    if (controlFile.TryReadValue("%d", s.readgrid, restOfLine) != 1) {
        fatal(log, err::kSurfaceRoutingSettings,
              "\n-----------------error------------\nerror reading readgrid-Parameter for ", moduleName,
              "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block");
    }
    CheckSettings();
    // The surface-storage statistics: a word and a number, both or neither.
    SurfaceOutput& storage = s.statistics[4];
    std::string word;
    std::string rest;
    int code = 0;
    if (controlFile.TryReadValue("%s", word, rest) == 1 && std::sscanf(rest.c_str(), "%d", &code) == 1) {
        storage = {word, code};
    } else {
        storage = {};
    }
}

// Tolerances and sub-step bounds the routing can work with: a tolerance
// that is not above 0 never ends an iteration, and the sub-step bounds
// divide the soil sub-step.
void surfaceroutingclass::CheckSettings() const
{
    const SurfaceRoutingSettings& s = settings_;
    const auto positive = [&](const char* key, double value) {
        if (std::isfinite(value) && value > 0.0) return;
        fatal(log, err::kSurfaceRoutingSettings, "in ", sectionHeader, " of control file \"", controlFileName,
              "\": ", key, " is ", value, "; it must be a finite number above 0");
    };
    positive("maximum iteration error for A_NL [m]", s.wakeTolerance);
    positive("maximum iteration error [m/s] for velocity", s.velocityTolerance);
    positive("minimum sub time step [s]", s.minSubStep);
    positive("maximum sub time step [s]", s.maxSubStep);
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
    const struct {
        const char* name;
        double** grid;
    } grids[] = {{gridname::kRiverDepth, riverDepth_}, {gridname::kRiverWidth, riverWidth_}};
    for (const auto& g : grids) {
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (!IsOwnCell(r, c) || std::isfinite(g.grid[r][c])) continue;
                fatal(log, err::kSurfaceRoutingSettings, "in ", moduleName, ": the grid \"", g.name, "\" holds ",
                      g.grid[r][c], " at row ", r, ", column ", c, "; it must be a finite number (nodata: no river)");
            }
        });
    }
}

void surfaceroutingclass::FitSubSteps()
{
    SurfaceRoutingSettings& s = settings_;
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
    s.maxSubStep = longest;
    s.minSubStep = shortest;
}

bool surfaceroutingclass::IsOwnCell(int r, int c) const
{
    if (rowExtents != nullptr && (c < rowExtents[r].firstColumn || c > rowExtents[r].lastColumn)) return false;
    if (zoneGrid[r][c] == nodata) return false;
    return regions_ == nullptr || regions_[r][c] == static_cast<double>(processRank);
}

int surfaceroutingclass::LanduseLayerOf(int r, int c) const
{
    for (int k = landuseLayers_; k >= 1; --k) {
        double** layer = landuse_[static_cast<size_t>(k)];
        if (layer != nullptr && layer[r][c] != nodata) return k;
    }
    return 0;
}

const LanduseTableEntry* surfaceroutingclass::LanduseOf(int r, int c) const
{
    const int k = LanduseLayerOf(r, c);
    if (landuseTable_ == nullptr || k == 0) return nullptr;
    // The settings replaced the codes by table positions.
    const int index = static_cast<int>(landuse_[static_cast<size_t>(k)][r][c]);
    return index >= 1 && index <= landuseTable_[0].code ? &landuseTable_[index] : nullptr;
}

int surfaceroutingclass::SubbasinOf(int r, int c) const
{
    if (subbasins_ == nullptr || zoneCodes == nullptr || subbasins_[r][c] == nodata) return 0;
    const double code = SubmodelZoneCodeOf(subbasins_[r][c]);
    if (!(code >= 0.0) || code > highestZoneCode) return 0;
    return zoneCodes[static_cast<int>(code)];
}

void surfaceroutingclass::RegisterGrids()
{
    NextFreeEntry(kGridEntry);
    const CellMask own{.zones = zoneGrid, .extents = rowExtents, .regions = regions_};
    const auto stack = [&](SurfaceGrid which, const SurfaceOutput& file) {
        const OwnedGrid g = OwnStack({file.name, kGridNames[which], file.code}, kStackLevels,
                                     GridFill{0.0, nodata, own}, kGridEntry);
        gridIndex_[which] = g.index;
        grids_[which] = g.data;
        stacks_[which] = g.stack;
    };
    const auto grid = [&](SurfaceGrid which, double inside, double outside) {
        const OwnedGrid g = OwnGrid({"", kGridNames[which], 0}, GridFill{inside, outside, own}, kGridEntry);
        gridIndex_[which] = g.index;
        grids_[which] = g.data;
    };
    // A grid the table already holds is used as it is.
    const auto borrowed = [&](SurfaceGrid which) {
        const int index = FindGrid(kGridNames[which], false);
        if (index <= 0) return false;
        gridIndex_[which] = -index;
        grids_[which] = (*gridTable)[index].data;
        return true;
    };
    stack(kVelocityStack, settings_.velocityStack);
    stack(kFluxesStack, settings_.fluxesStack);
    stack(kWeightsStack, SurfaceOutput{});
    grid(kHeadGrid, 0.0, nodata);
    grid(kHeadOldGrid, 0.0, nodata);
    grid(kRoughnessXGrid, kStartRoughness, 0.0);
    grid(kRoughnessYGrid, kStartRoughness, 0.0);
    grid(kManningGrid, 0.0, 0.0);
    double** manning = grids_[kManningGrid];
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const LanduseTableEntry* entry = LanduseOf(r, c);
            manning[r][c] = entry != nullptr ? entry->GetK_ST() : surfrout::kDefaultStrickler;
        }
    });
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
    for (size_t i = 0; i < statistics_.size(); ++i) {
        const SurfaceOutput& out = settings_.statistics[i];
        if (i == 4 && out.name.empty()) continue;
        std::string path = out.name;
        statistics_[i] = OpenZoneStatistic(statisticRecords_[i], path, out.code, kStatisticPrecision[i],
                                           kStatisticTitles[i], moduleName, {zoneRecords, zoneCount});
    }
}

double** surfaceroutingclass::Require(const char* name) { return (*gridTable)[RequireGrid(name)].data; }

void surfaceroutingclass::BindRunoffGrids()
{
    directflow_ = Require(gridname::kDirectflow);
    interflow_ = Require(gridname::kInterflow);
    riverDepth_ = Require(gridname::kRiverDepth);
    riverWidth_ = Require(gridname::kRiverWidth);
    CheckRiverGrids();
    if (const int index = FindGrid(gridname::kFlowTimes, false); index > 0) flowTimes_ = (*gridTable)[index].data;
    if (relCellArea != nullptr) {
        if (const int index = FindGrid(gridname::kCellSizeX, false); index > 0) cellSizeX_ = (*gridTable)[index].data;
        if (const int index = FindGrid(gridname::kCellSizeY, false); index > 0) cellSizeY_ = (*gridTable)[index].data;
    }
}

// ------------------------------------------------------------------ hand-overs

void surfaceroutingclass::SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles)
{
    dumpMode_ = dumpMode;
    closeAfterDump_ = closeAfterDump;
    repairAfterDump_ = repairAfterDump;
    maxDumpFiles_ = maxDumpFiles;
}

void surfaceroutingclass::SetBaseflowArray(double** baseflow)
{
    if (IsActive()) baseflow_ = baseflow;
}

void surfaceroutingclass::SetGlacierRunoff(const double* glacierRunoff)
{
    if (IsActive()) glacierRunoff_ = glacierRunoff;
}

void surfaceroutingclass::SetRunoffRecord(SubbasinRunoff& record)
{
    if (!IsActive()) return;
    for (SubbasinRunoff::Field field : {SubbasinRunoff::kQD, SubbasinRunoff::kQI, SubbasinRunoff::kTotal}) {
        record.Claim(field, moduleName, log);
    }
    baseflow_ = record.Rows(SubbasinRunoff::kQB);
    glacierRunoff_ = record.Rows(SubbasinRunoff::kGlacier)[0];
    runoffRecord_ = &record;
    PublishRunoff();
}

void surfaceroutingclass::PublishRunoff()
{
    if (runoffRecord_ == nullptr) return;
    runoffRecord_->Fill(SubbasinRunoff::kQD, qdd_);
    runoffRecord_->Fill(SubbasinRunoff::kQI, qii_);
    runoffRecord_->Fill(SubbasinRunoff::kTotal, qg_);
}

void surfaceroutingclass::SetDirectflowRecession(double* recession)
{
    if (IsActive()) directRecession_ = recession;
}

void surfaceroutingclass::SetInterflowRecession(double* recession)
{
    if (IsActive()) interRecession_ = recession;
}

namespace {

[[noreturn]] void StorageContentMismatch(DiagStream* log, const std::string& label, double current, double stored)
{
    fatal(log, err::kStorageContent, "error in storage file content reading ", label,
          ":\nvalue in actual control is:   ", current, "\nbut value in storage file is: ", stored, "\nOrvan throws...");
}

void AppendLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

}  // namespace

void surfaceroutingclass::ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag)
{
    if (!IsActive() || !stateFile) return;
    storageFile_ = *stateFile;
    if (readFlag == 0 || readFlag == 2 || readFlag == 4) return;
    std::string path = storageFile_;
    PrependDirectory(initialStateDirectory, path);
    const char* coldStart = ". This means that the actual model run will not initialize the flow travel time zones "
                            "for direct runoff and interflow, as it was before version 9.08.06.";
    std::ifstream in(path);
    if (!in) {
        if (log != nullptr) *log << "WARNING: error opening storage content file " << path << coldStart << kEndEntry;
        return;
    }
    std::string line;
    bool found = false;
    while (!found && std::getline(in, line)) found = line.find(modulename::kSurfaceRouting) != std::string::npos;
    if (!found) {
        if (log != nullptr) {
            *log << "WARNING: error locking for the section [SurfaceRoutingModel] in " << path << coldStart
                 << kEndEntry;
        }
        return;
    }
    // One value (or row) per line; the rest of the line is its label.
    const auto next = [&]() {
        if (!std::getline(in, line)) line.clear();
        return line.c_str();
    };
    const auto integer = [&](const char* label, int current) {
        int stored = 0;
        if (std::sscanf(next(), "%d", &stored) != 1 || stored != current) {
            StorageContentMismatch(log, label, current, stored);
        }
    };
    // A stored amount is a number of 0 or more; anything else would carry
    // water that is not there into the run.
    const auto amount = [&](const char* what, double v) {
        if (std::isfinite(v) && v >= 0.0) return;
        fatal(log, err::kStorageContent, "in section ", sectionHeader, " of storage file ", path, ": ", what,
              " holds ", v, " (line \"", line.substr(0, line.find_last_not_of("\r\n") + 1),
              "\"); a stored value must be a finite number of 0 or more");
    };
    const auto zone = [&](const char* label, runoffconc::FlowTimeZone& z) {
        const int fields =
            std::sscanf(next(), "%lf %lf %lf %lf %lf", &z.n, &z.sx, &z.zonenwert, &z.rel, &z.RelCellSum);
        if (fields != 5) StorageContentMismatch(log, label, 5, std::max(fields, 0));
        for (const double v : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum}) amount("a flow-time zone", v);
    };
    const auto value = [&](const char* what, double& v) {
        if (std::sscanf(next(), "%lf", &v) != 1) StorageContentMismatch(log, "storage", v, 0.0);
        amount(what, v);
    };
    const int tracers = static_cast<int>(zonesQD_.size()) - 1;
    integer("number of subbasins", zoneCount);
    integer("number of tracers", tracers);
    for (int k = 0; k <= tracers; ++k) {
        integer("actual tracers(0=runoff)", k);
        const size_t kk = static_cast<size_t>(k);
        for (int i = 1; i <= zoneCount; ++i) {
            const size_t ii = static_cast<size_t>(i);
            int storedZone = 0;
            int storedCount = 0;
            const int read = std::sscanf(next(), "%d%d", &storedZone, &storedCount);
            if (read < 1 || storedZone != i) StorageContentMismatch(log, "actual zone", i, storedZone);
            if (read < 2 || storedCount != ZoneCount(i)) {
                StorageContentMismatch(log, "maxzeit of actual subbasin", ZoneCount(i), storedCount);
            }
            for (int z = 1; z <= ZoneCount(i); ++z) {
                zone("number of fields for zonal statistics QD", zonesQD_[kk][ii][static_cast<size_t>(z)]);
                zone("number of fields for zonal statistics QI", zonesQI_[kk][ii][static_cast<size_t>(z)]);
            }
            value("the direct-runoff storage QDd", qdd_[kk][ii]);
            value("the interflow storage QIi", qii_[kk][ii]);
        }
    }
}

void surfaceroutingclass::WriteStorageContent(bool append)
{
    std::string path = storageFile_;
    PrependDirectory(outputDirectory, path);
    // Round-trip precision, so a run continued from the file goes on as
    // one that never stopped.
    std::string text = "[SurfaceRoutingModel]\n";
    const int tracers = static_cast<int>(zonesQD_.size()) - 1;
    AppendLine(text, "%d (number of subasins)\n", zoneCount);
    AppendLine(text, "%d (number of tracers)\n", tracers);
    for (int k = 0; k <= tracers; ++k) {
        const size_t kk = static_cast<size_t>(k);
        AppendLine(text, "%d (0=runoff, 1...9 = tracers)\n", k);
        for (int i = 1; i <= zoneCount; ++i) {
            const size_t ii = static_cast<size_t>(i);
            AppendLine(text, "%d %d (zone %d and maxzeit)\n", i, ZoneCount(i), i);
            for (int z = 1; z <= ZoneCount(i); ++z) {
                const runoffconc::FlowTimeZone& d = zonesQD_[kk][ii][static_cast<size_t>(z)];
                const runoffconc::FlowTimeZone& q = zonesQI_[kk][ii][static_cast<size_t>(z)];
                AppendLine(text, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                           d.n, d.sx, d.zonenwert, d.rel, d.RelCellSum);
                AppendLine(text, "%.17g %.17g %.17g %.17g %.17g (zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n",
                           q.n, q.sx, q.zonenwert, q.rel, q.RelCellSum);
            }
            AppendLine(text, "%.17g (QDd[%d][%d])\n", qdd_[kk][ii], k, i);
            AppendLine(text, "%.17g (QIi[%d][%d])\n", qii_[kk][ii], k, i);
        }
    }
    text += "\n";
    // A Ctrl-C must not cut the section short.
    SigintGuard guard;
    std::FILE* file = std::fopen(path.c_str(), append ? "a" : "w");
    if (file == nullptr) fatal(log, err::kGridOpenWrite, "error opening ", path);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    if (!written) {
        std::fclose(file);
        WriteError(path, err::kWriteError);
    }
    if (std::fclose(file) != 0) fatal(log, err::kGridCloseWrite, "error closing ", path);
}

double** surfaceroutingclass::GetQg()
{
    if (!IsActive()) return nullptr;
    if (qgRows_.empty()) {
        fatal(log, err::kRunoffArrayMissing,
              "Qg (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)");
    }
    if (qgRows_[0] == nullptr) {
        fatal(log, err::kRunoffArrayMissing,
              "Qg[0] (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)");
    }
    return qgRows_.data();
}

void surfaceroutingclass::ProcessFlowTimeZones(const ModelDate& date, int /*subStep*/)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    if (!IsActive()) return;
    for (const std::unique_ptr<zonalstatistic>& statistic : statistics_) {
        if (statistic) statistic->NewRow();
    }
    for (size_t i = 1; i < tracerStates.size(); ++i) {
        if (tracerStates[i].statistic) tracerStates[i].statistic->NewRow();
    }
    for (auto* kind : {&zonesQD_, &zonesQI_}) {
        for (std::vector<std::vector<runoffconc::FlowTimeZone>>& tracer : *kind) {
            for (size_t z = 1; z < tracer.size(); ++z) {
                runoffconc::AdvanceZones(tracer[z].data(), ZoneCount(static_cast<int>(z)));
            }
        }
    }
}

void surfaceroutingclass::InitFlowTimeZones()
{
    const size_t m = static_cast<size_t>(zoneCount);
    if (log != nullptr) *log << "looking for longest flow travel time" << kEndEntry;
    maxzeit_.assign(m + 1, 0.0);
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const int s = SubbasinOf(r, c);
            const int zone = ZoneOfCell(r, c);
            if (s > 0 && zone > maxzeit_[static_cast<size_t>(s)]) maxzeit_[static_cast<size_t>(s)] = zone;
        }
    });
    if (log != nullptr) *log << "done" << kEndEntry;
    const size_t t = tracerDirect_.size() - 1;
    for (auto* kind : {&zonesQD_, &zonesQI_}) {
        kind->assign(t + 1, std::vector<std::vector<runoffconc::FlowTimeZone>>(m + 1));
        for (std::vector<std::vector<runoffconc::FlowTimeZone>>& tracer : *kind) {
            for (size_t i = 1; i <= m; ++i) tracer[i].assign(static_cast<size_t>(maxzeit_[i]) + 1, {});
        }
    }
    const std::string modelLog = "modell_0.log";
    if (flowTimes_ == nullptr) {
        for (auto* kind : {&zonesQD_, &zonesQI_}) {
            for (std::vector<std::vector<runoffconc::FlowTimeZone>>& tracer : *kind) {
                for (size_t i = 1; i <= m; ++i) tracer[i][1].rel = 1.0;
            }
        }
        if (processRank == 0) {
            CFile file = OpenCFile(modelLog, "a");
            if (file) {
                std::fputs("flow time distribution will not be calculated (no flow time grid provided)\n", file.get());
                CloseCFile(file);
            } else if (log != nullptr) {
                *log << "WARNING: log-file " << modelLog << " could not be opened" << kEndEntry;
            }
        }
        return;
    }
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        if (log != nullptr) *log << ".";
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const int s = SubbasinOf(r, c);
            const int zone = ZoneOfCell(r, c);
            if (s <= 0 || zone < 1) continue;
            const double a = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            for (auto* kind : {&zonesQD_, &zonesQI_}) {
                runoffconc::FlowTimeZone& record = (*kind)[0][static_cast<size_t>(s)][static_cast<size_t>(zone)];
                record.n += a;
                record.RelCellSum += a;
            }
        }
    });
    if (log != nullptr) *log << kEndEntry;
    CFile file;
    if (processRank == 0) {
        file = OpenCFile(modelLog, "a");
        if (file) {
            std::fputs("Flow time distribution:\n", file.get());
        } else if (log != nullptr) {
            *log << "WARNING:warning: error opening log-file " << modelLog << kEndEntry;
        }
    }
    const int index = FindGrid(gridname::kFlowTimes, false);
    const std::optional<std::string>& fileName = (*gridTable)[index].fileName;
    for (size_t i = 1; i <= m; ++i) {
        const int code = static_cast<int>(zoneRecords[i].zoneCode);
        const int count = static_cast<int>(maxzeit_[i]);
        if (file) std::fprintf(file.get(), "TG\t%4d\t(%3d\tZonen):", code, count);
        std::vector<runoffconc::FlowTimeZone>& direct = zonesQD_[0][i];
        double sum = 0.0;
        for (int z = 1; z <= count; ++z) sum += direct[static_cast<size_t>(z)].n;
        if (count < 1 || sum == 0.0) {
            fatal(log, err::kFlowTimesAllNodata, "all cells in ", fileName ? *fileName : std::string(gridname::kFlowTimes),
                  ", subbasin ", code, " are NODATA!");
        }
        for (int z = 1; z <= count; ++z) {
            const size_t zi = static_cast<size_t>(z);
            const double rel = direct[zi].n / sum;
            for (size_t k = 0; k < zonesQD_.size(); ++k) {
                for (auto* kind : {&zonesQD_, &zonesQI_}) {
                    runoffconc::FlowTimeZone& record = (*kind)[k][i][zi];
                    record.zonenwert = z;
                    record.rel = k == 0 ? rel : 0.0;
                }
            }
            if (file) std::fprintf(file.get(), "\t%5.3f", rel);
            if (z == 1 && !(rel > 0.0)) {
                fatal(log, err::kFlowTimesOutletZoneEmpty,
                      "in flow-travel-time grid: the first time zone of subbasin ", code, " has no cells!");
            }
        }
        // Direct runoff counts its entries anew; interflow keeps them.
        for (int z = 1; z <= count; ++z) direct[static_cast<size_t>(z)].n = 0.0;
        if (file) std::fputs("\n", file.get());
    }
    CloseCFile(file);
    for (size_t i = 1; i <= m; ++i) {
        runoffconc::AccumulateStartWeights(zonesQD_[0][i].data(), ZoneCount(static_cast<int>(i)));
        runoffconc::AccumulateStartWeights(zonesQI_[0][i].data(), ZoneCount(static_cast<int>(i)));
    }
}

int surfaceroutingclass::ZoneOfCell(int r, int c) const
{
    if (flowTimes_ == nullptr) return 1;
    // The unsaturated zone left whole zone numbers; anything below 1 has none.
    const double value = flowTimes_[r][c];
    return value >= 1.0 ? static_cast<int>(value) : 0;
}

void surfaceroutingclass::HandOver()
{
    zonalstatistic* storage = statistics_[4].get();
    const double n = subSteps;
    const bool levels = settings_.method == SurfaceFlowMethod::WaterLevelScheme;
    const int tracers = Tracers();
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const int s = SubbasinOf(r, c);
            if (s <= 0) continue;
            const bool river = IsRiverCell(r, c);
            // The tracers left on the surface go to the sealing's grids; the
            // rivers' amounts become concentrations.
            for (int t = 1; t <= tracers; ++t) {
                const size_t i = static_cast<size_t>(t);
                double& ct = tracerStates[i].storage.rows()[r][c];
                tracerStorage_[i][r][c] = ct;
                ct = 0.0;
                if (river) {
                    double& direct = tracerDirect_[i][r][c];
                    direct = directflow_[r][c] > 0.0 ? direct / directflow_[r][c] : 0.0;
                }
            }
            if (storage != nullptr) storage->AddCell(r, c, s, surfaceStorage_[r][c], 1.0);
            if (!river) {
                directflow_[r][c] = 0.0;
            } else if (levels) {
                const double cells = riverCells_[static_cast<size_t>(s)];
                directflow_[r][c] = cells != 0.0 ? released_[static_cast<size_t>(s)] / cells : 0.0;
            }
            const int zone = ZoneOfCell(r, c);
            if (zone < 1 || zone > ZoneCount(s)) continue;
            const double rho = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            const size_t si = static_cast<size_t>(s);
            const size_t zi = static_cast<size_t>(zone);
            runoffconc::FlowTimeZone& qd = zonesQD_[0][si][zi];
            runoffconc::FlowTimeZone& qi = zonesQI_[0][si][zi];
            // Both kinds count each of the n sub-steps, so each books n times
            // its value: the outlet's sx / RelCellSum is then a step sum.
            const double direct = river ? directflow_[r][c] : 0.0;
            const double inter = interflow_[r][c];
            qd.sx += direct * rho * n;
            qd.n += 1.0;
            qd.RelCellSum += rho;
            qi.sx += inter * rho * n;
            qi.n += 1.0;
            qi.RelCellSum += rho;
            // A tracer's zones weigh its concentration by the water, once per
            // sub-step: the outlet's sx / RelCellSum is the flow-weighted
            // concentration.
            for (int t = 1; t <= tracers; ++t) {
                const size_t i = static_cast<size_t>(t);
                runoffconc::FlowTimeZone& td = zonesQD_[i][si][zi];
                runoffconc::FlowTimeZone& ti = zonesQI_[i][si][zi];
                if (river) {
                    td.sx += tracerDirect_[i][r][c] * direct * rho;
                    td.n += direct;
                    td.RelCellSum += direct * rho;
                }
                const double ci =
                    surfrout::EntryConcentration(tracerInter_[i][r][c], inter, tracerSettings[t].evaporating == 1);
                ti.sx += ci * inter * rho;
                ti.n += inter;
                ti.RelCellSum += inter * rho;
            }
        }
    });
}

void surfaceroutingclass::RouteSurfaceFlow(const ModelDate& date, int /*subStep*/)
{
    if (!IsActive()) return;
    if (zonesQD_.empty()) {
        fatal(log, err::kRunoffArrayMissing,
              "flow-time zones (surface routing) not initialized (InitTracers not called? -> programmers error!)");
    }
    date_ = date;
    const bool levels = settings_.method == SurfaceFlowMethod::WaterLevelScheme;
    for (std::vector<ZoneRecord>& sums : subbasinSums_) {
        for (ZoneRecord& record : sums) {
            record.weightCount = 0.0;
            record.weightedValueSum = 0.0;
        }
    }
    StartSubStep();
    const SurfaceRoutingSettings& s = settings_;
    subStep_ = s.minSubStep;
    routingSubSteps_ = 0;
    sweepsOfCall_ = 0;
    SumSurfaceWater(0, false);
    const double soilStep = timeStep / subSteps * 60.0;
    if (surfrout::RoutesSoilStep(soilStep, s.minSubStep)) {
        int i = 0;
        int e = 0;
        int count = 0;
        double elapsed = 0.0;
        do {
            if (levels) {
                IterateLevels();
            } else {
                ExplicitSweep(i, e);
            }
            if (i == 0) {
                const surfrout::SubStepPlan plan =
                    surfrout::PlanSubSteps(soilStep, CalcMaxSubTimeStep(), s.minSubStep, s.maxSubStep);
                subStep_ = plan.dt;
                count = plan.count;
            }
            // The next sub-step at which settled velocities are recomputed,
            // about one longest sub-step later.
            if (i == e) e = static_cast<int>(count / (soilStep / s.maxSubStep) + e);
            if (levels) {
                UpdateLevels();
            } else {
                CopyConcentrations();
                UpdateDepths(subStep_);
            }
            ++i;
            elapsed += subStep_;
            ++routingSubSteps_;
        } while (elapsed < soilStep - 0.5 * s.minSubStep);
    }
    SumSurfaceWater(1, true);
    for (int z = 1; z <= zoneCount; ++z) {
        const size_t i = static_cast<size_t>(z);
        const double released = (subbasinSums_[0][i].weightedValueSum - subbasinSums_[1][i].weightedValueSum) * 1000.0;
        released_[i] = std::max(released, 0.0);
        riverCells_[i] = 0.0;
    }
    // Method 6 shares what the land lost among the river cells of the
    // subbasin; methods 1-5 hand the rivers what the depth updates
    // collected in their directflow. Every other cell keeps its water in
    // SurfStorSiltingUp.
    if (levels) {
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (!IsOwnCell(r, c) || !IsRiverCell(r, c)) continue;
                if (const int z = SubbasinOf(r, c); z > 0) riverCells_[static_cast<size_t>(z)] += 1.0;
            }
        });
    }
    HandOver();
}

void surfaceroutingclass::IterateLevels()
{
    StartIteration();
    const SurfaceRoutingSettings& s = settings_;
    double error = 0.0;
    int k = 1;
    for (; k <= 3; ++k) error = IterateVelocities(k);
    for (; k < s.velocityIterations && error > s.velocityTolerance; ++k) error = IterateVelocities(k);
    sweeps_ = k - 1;
    sweepsOfCall_ += sweeps_;
    FinishIteration();
}

surfrout::LevelGrids surfaceroutingclass::LevelView() const
{
    surfrout::LevelGrids g;
    g.zone = zoneGrid;
    g.elevation = elevation_;
    g.riverDepth = riverDepth_;
    g.riverWidth = riverWidth_;
    g.roughX = grids_[kRoughnessXGrid];
    g.roughY = grids_[kRoughnessYGrid];
    g.level = grids_[kHeadGrid];
    g.cellSizeX = cellSizeX_;
    g.cellSizeY = cellSizeY_;
    g.nrows = nrows;
    g.ncols = ncols;
    g.cellSize = cellsize;
    g.nodata = nodata;
    return g;
}

void surfaceroutingclass::StartIteration()
{
    double** level = grids_[kHeadGrid];
    double** manning = grids_[kManningGrid];
    double** roughX = grids_[kRoughnessXGrid];
    double** roughY = grids_[kRoughnessYGrid];
    const bool sameZoneOnly = moduleSwitch == 3;
    // The conveyance of a neighbour that takes part, else 0.
    const auto conveyance = [&](int r, int c, int nr, int nc) {
        if (nr > nrows || nc > ncols || zoneGrid[nr][nc] == nodata) return 0.0;
        if (sameZoneOnly && zoneGrid[nr][nc] != zoneGrid[r][c]) return 0.0;
        return surfrout::CellConveyance(level[nr][nc] - elevation_[nr][nc], manning[nr][nc], IsRiverCell(nr, nc));
    };
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) {
                roughX[r][c] = roughY[r][c] = 0.0;
                continue;
            }
            const double own = surfrout::CellConveyance(level[r][c] - elevation_[r][c], manning[r][c], IsRiverCell(r, c));
            roughX[r][c] = surfrout::HarmonicMean(own, conveyance(r, c, r, c + 1));
            roughY[r][c] = surfrout::HarmonicMean(own, conveyance(r, c, r + 1, c));
        }
    });
    // What the sweeps of this routing sub-step need besides the levels: its
    // conveyances, cell sizes, sub-step and starting levels stay as they are.
    const surfrout::LevelGrids g = LevelView();
    double** levelOld = grids_[kHeadOldGrid];
    const double dt = subStep_;
    const std::size_t stride = static_cast<std::size_t>(ncols) + 2;
    sweepCells_.resize((static_cast<std::size_t>(nrows) + 2) * stride);
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        surfrout::LevelSweepCell* cells = sweepCells_.data() + static_cast<std::size_t>(r) * stride;
        for (int c = first; c <= last; ++c) {
            const bool own = IsOwnCell(r, c) && zoneGrid[r][c] > nodata;
            cells[c] = surfrout::MakeLevelSweepCell(g, r, c, own, levelOld[r][c], dt);
        }
    });
}

double surfaceroutingclass::IterateVelocities(int k)
{
    using surfrout::LevelFace;
    using surfrout::LevelSweepKind;
    double** level = grids_[kHeadGrid];
    double** levelOld = grids_[kHeadOldGrid];
    const bool dumps = dumpMode_ != 0;
    const std::size_t stride = static_cast<std::size_t>(ncols) + 2;
    // The largest change; threads combine theirs by compare-and-exchange.
    std::atomic<double> largest{-std::numeric_limits<double>::infinity()};
    levelDumps_.clear();
    // Levels change in place: a cell reads the rows north and south of it,
    // which the other colour writes, and the cells west of it already
    // updated in this sweep. A face whose neighbour is absent reads nothing
    // of it, so the rows beyond the grid are never touched.
    ParallelRowExtentsTwoColour(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        const surfrout::LevelSweepCell* cells = sweepCells_.data() + static_cast<std::size_t>(r) * stride;
        double* H = level[r];
        const double* z = elevation_[r];
        const double* Hnorth = r > 1 ? level[r - 1] : nullptr;
        const double* znorth = r > 1 ? elevation_[r - 1] : nullptr;
        const double* Hsouth = r < nrows ? level[r + 1] : nullptr;
        const double* zsouth = r < nrows ? elevation_[r + 1] : nullptr;
        double rowLargest = -std::numeric_limits<double>::infinity();
        for (int c = first; c <= last; ++c) {
            const surfrout::LevelSweepCell& cell = cells[c];
            const LevelSweepKind kind = surfrout::SweepKind(cell.code);
            if (kind == LevelSweepKind::kSkip) continue;
            if (kind == LevelSweepKind::kRiver) {
                H[c] = levelOld[r][c] = z[c];
                continue;
            }
            const double own = H[c];
            double updated = z[c];
            if (kind == LevelSweepKind::kLand) {
                const double neighbour[4] = {
                    surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 0), own, z[c], Hnorth, znorth, c),
                    surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 1), own, z[c], H, z, c + 1),
                    surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 2), own, z[c], Hsouth, zsouth, c),
                    surfrout::SweepNeighbour(surfrout::SweepFace(cell.code, 3), own, z[c], H, z, c - 1)};
                updated = surfrout::SweptLevel(cell, neighbour);
            }
            if (dumps && !std::isfinite(updated)) {
                const LevelDump d = MakeLevelDump(r, c, updated);
                // Rare, and only in dump mode.
#pragma omp critical(surfrout_level_dumps)
                levelDumps_.push_back(d);
            }
            H[c] = updated;
            rowLargest = std::max(rowLargest, std::fabs(updated - own));
        }
        double seen = largest.load(std::memory_order_relaxed);
        while (rowLargest > seen && !largest.compare_exchange_weak(seen, rowLargest, std::memory_order_relaxed)) {
        }
    });
    if (!levelDumps_.empty()) WriteLevelDumps(k);
    return largest.load(std::memory_order_relaxed);
}

surfaceroutingclass::LevelDump surfaceroutingclass::MakeLevelDump(int r, int c, double updated) const
{
    const surfrout::LevelGrids g = LevelView();
    double** level = grids_[kHeadGrid];
    const double dt = subStep_;
    // The cell's level is still the one the update read.
    const surfrout::LevelStencil st = surfrout::MakeLevelStencil(g, r, c);
    const double alpha = surfrout::LevelWeight(st, dt);
    LevelDump d;
    d.row = r;
    d.column = c;
    double* v = d.values.data();
    *v++ = dt;
    const auto stencil = [&](const double* const* grid, bool conveyances) {
        *v++ = conveyances ? 0.0 : grid[r][c];
        for (int n = 0; n < 4; ++n) {
            if (conveyances) {
                *v++ = st.faces[n];
                continue;
            }
            const int nr = r + surfrout::kRowStep[surfrout::kFaceDirection[n]];
            const int nc = c + surfrout::kColumnStep[surfrout::kFaceDirection[n]];
            const bool inside = nr >= 1 && nr <= nrows && nc >= 1 && nc <= ncols;
            *v++ = inside ? grid[nr][nc] : -9999.0;
        }
    };
    stencil(elevation_, false);
    stencil(nullptr, true);
    stencil(riverDepth_, false);
    stencil(riverWidth_, false);
    stencil(level, false);
    *v++ = updated;
    for (double x : st.neighbour) *v++ = x;
    for (double x : st.coefficient) *v++ = x;
    for (int n = 0; n < 4; ++n) *v++ = st.coefficient[n] * st.neighbour[n];
    *v++ = st.dx;
    *v++ = st.dy;
    *v++ = st.level;
    *v++ = st.D;
    *v++ = st.weighted;
    *v++ = alpha;
    return d;
}

void surfaceroutingclass::WriteLevelDumps(int k)
{
    std::sort(levelDumps_.begin(), levelDumps_.end(), [](const LevelDump& a, const LevelDump& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    for (const LevelDump& d : levelDumps_) {
        if (maxDumpFiles_ == 0 || dumpCount_ < maxDumpFiles_) {
            std::printf("NaN or Inf found for HEAD[%d][%d] (value: %g) in rank %d\n", d.row, d.column, d.values[26],
                        processRank);
            std::printf("writing dump file...\n");
            std::fflush(stdout);
            DumpBytes bytes;
            bytes.Doubles(d.values.data(), d.values.size());
            std::string path = "surfrout_dump_row_" + std::to_string(d.row) + "_col_" + std::to_string(d.column) +
                               "_iteration_" + std::to_string(k) + "_" + DumpDateStamp(date_) + ".dmp";
            PrependDirectory(outputDirectory, path);
            WriteDumpFile(path, bytes.Bytes());
        }
        ++dumpCount_;
        if (closeAfterDump_ != 0) {
            fatal(log, err::kCloseAfterDump,
                  "\n\n -------- command line option -closeAfterDump active! "
                  "---------------------------------------------\n\n",
                  " a dumpfile has been written and Orvan aborts now.\n",
                  "-------------------------------------------------------------\n\n");
        }
    }
    levelDumps_.clear();
}

void surfaceroutingclass::FinishIteration()
{
    const surfrout::LevelGrids g = LevelView();
    double*** fluxes = stacks_[kFluxesStack];
    double*** velocities = stacks_[kVelocityStack];
    double** fluxPlane = grids_[kFluxesStack];
    double** velocityPlane = grids_[kVelocityStack];
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c) || !surfrout::IsLevelLandCell(g, r, c)) continue;
            surfrout::LandFaceFlows(g, r, c, fluxes[r][c], velocities[r][c]);
            fluxPlane[r][c] = fluxes[r][c][0];
            velocityPlane[r][c] = velocities[r][c][0];
        }
    });
    const bool sameZoneOnly = moduleSwitch == 3;
    // A river cell may take a face of a river neighbour: in two colours, so
    // the rows it reads are not being written.
    ParallelRowExtentsTwoColour(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c) || !IsRiverCell(r, c)) continue;
            surfrout::RiverFaceFlows(g, fluxes, velocities, sameZoneOnly, r, c, fluxes[r][c], velocities[r][c]);
            fluxPlane[r][c] = fluxes[r][c][0];
            velocityPlane[r][c] = velocities[r][c][0];
        }
    });
}

void surfaceroutingclass::UpdateLevels()
{
    double** level = grids_[kHeadGrid];
    double** levelOld = grids_[kHeadOldGrid];
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const double z = elevation_[r][c];
            const double H = std::max(level[r][c], z);
            level[r][c] = H;
            levelOld[r][c] = H;
            surfaceStorage_[r][c] = std::max((H - z) * 1000.0, 0.0);
        }
    });
}

bool surfaceroutingclass::IsRiverCell(int r, int c) const
{
    return riverDepth_[r][c] > 0.0 && riverWidth_[r][c] > 0.0;
}

void surfaceroutingclass::StartSubStep()
{
    double** depth = grids_[kHeadGrid];
    double** levelOld = grids_[kHeadOldGrid];
    const bool levels = settings_.method == SurfaceFlowMethod::WaterLevelScheme;
    const int tracers = Tracers();
    double** conc[surfrout::kMaxTracers + 1] = {};
    for (int t = 1; t <= tracers; ++t) conc[t] = tracerStates[static_cast<size_t>(t)].storage.rows();
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const double q = directflow_[r][c];
            if (levels) {
                depth[r][c] = levelOld[r][c] = q / 1000.0 + elevation_[r][c];
            } else {
                depth[r][c] = q / 1000.0;
            }
            surfaceStorage_[r][c] = q;
            for (int t = 1; t <= tracers; ++t) {
                double& value = tracerDirect_[static_cast<size_t>(t)][r][c];
                conc[t][r][c] = surfrout::EntryConcentration(value, q, tracerSettings[t].evaporating == 1);
                tracerStorage_[static_cast<size_t>(t)][r][c] = 0.0;
                value = 0.0;
            }
            directflow_[r][c] = 0.0;
        }
    });
}

void surfaceroutingclass::SumSurfaceWater(size_t which, bool clampAtZero)
{
    // Methods 1-5 keep the water depth in the head grid, method 6 the level.
    double** head = grids_[kHeadGrid];
    const double levels = settings_.method == SurfaceFlowMethod::WaterLevelScheme ? 1.0 : 0.0;
    std::vector<ZoneRecord>& sums = subbasinSums_[which];
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const int z = SubbasinOf(r, c);
            if (z <= 0) continue;
            ZoneRecord& record = sums[static_cast<size_t>(z)];
            const double depth = head[r][c] - levels * elevation_[r][c];
            record.weightCount += 1.0;
            record.weightedValueSum += clampAtZero ? std::max(depth, 0.0) : depth;
        }
    });
}

void surfaceroutingclass::ExplicitSweep(int i, int e)
{
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const surfrout::SlopeResult slope = CalcSlopes(r, c);
            int type = slope.type;
            CalcFlowWeights(r, c, type, i, slope.slope, slope.direction);
            CalcVelocities(r, c, i, e, type);
        }
    });
}

void surfaceroutingclass::CopyConcentrations()
{
    const int tracers = Tracers();
    if (tracers == 0) return;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int t = 1; t <= tracers; ++t) {
            const double* from = tracerStates[static_cast<size_t>(t)].storage.rows()[r];
            double* to = tracerCopy_[static_cast<size_t>(t)].rows()[r];
            for (int c = first; c <= last; ++c) to[c] = from[c];
        }
    });
}

void surfaceroutingclass::UpdateDepths(double dt)
{
    double*** fluxes = stacks_[kFluxesStack];
    const double a = cellsize;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (IsOwnCell(r, c)) surfrout::LimitOutflow(fluxes[r][c], surfaceStorage_[r][c], a, dt);
        }
    });
    double** depth = grids_[kHeadGrid];
    double** in = grids_[kInflowGrid];
    double** out = grids_[kOutflowGrid];
    const double toMillimetres = 1000.0 / (a * a);
    const int tracers = Tracers();
    double** conc[surfrout::kMaxTracers + 1] = {};
    double** copy[surfrout::kMaxTracers + 1] = {};
    double** tracerIn[surfrout::kMaxTracers + 1] = {};
    for (int t = 1; t <= tracers; ++t) {
        conc[t] = tracerStates[static_cast<size_t>(t)].storage.rows();
        copy[t] = tracerCopy_[static_cast<size_t>(t)].rows();
        tracerIn[t] = tracerStates[static_cast<size_t>(t)].flux.rows();
    }
    const surfrout::Terrain terrain = TerrainView();
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        double mass[surfrout::kMaxTracers + 1];
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            GatherInflows(r, c, dt);
            in[r][c] *= toMillimetres;
            out[r][c] *= toMillimetres;
            const double held = surfaceStorage_[r][c];
            for (int t = 1; t <= tracers; ++t) {
                tracerIn[t][r][c] = surfrout::GatherTracerInflow(terrain, fluxes, copy[t], r, c, dt);
                const double ct = conc[t][r][c];
                mass[t] = ct * held - out[r][c] * ct + tracerIn[t][r][c] / (a * a);
            }
            double stored = in[r][c] + held - out[r][c];
            // A rounding guard: the outflow was limited to what the cell held.
            if (stored < 0.0) {
                out[r][c] += stored;
                stored = 0.0;
            }
            const bool river = IsRiverCell(r, c);
            for (int t = 1; t <= tracers; ++t) {
                double& ct = conc[t][r][c];
                ct = stored > 0.0 ? mass[t] / stored : 0.0;
                double& direct = tracerDirect_[static_cast<size_t>(t)][r][c];
                if (river) {
                    direct += ct * stored;
                    ct = 0.0;
                } else {
                    direct = 0.0;
                }
            }
            if (river) {
                directflow_[r][c] += stored;
                surfaceStorage_[r][c] = 0.0;
                depth[r][c] = 0.0;
            } else {
                directflow_[r][c] = 0.0;
                surfaceStorage_[r][c] = stored;
                depth[r][c] = stored / 1000.0;
            }
        }
    });
}

void surfaceroutingclass::RouteSubbasinStorages(const ModelDate& date, int /*subStep*/)
{
    if (!IsActive()) return;
    const int tracers = Tracers();
    const auto book = [&](int which, int i, double value) {
        std::vector<ZoneRecord>& records = statisticRecords_[static_cast<size_t>(which)];
        if (records.empty()) return;
        ZoneRecord& record = records[static_cast<size_t>(i)];
        record.weightCount = record.areaShare;
        record.weightedAreaSum = record.areaShare;
        record.weightedValueSum = record.areaShare * value;
    };
    if (processRank == 0) {
        for (int i = 1; i <= zoneCount; ++i) {
            const size_t s = static_cast<size_t>(i);
            const double direct = runoffconc::OutletInflow(zonesQD_[0][s][1]);
            const double inter = runoffconc::OutletInflow(zonesQI_[0][s][1]);
            directInflow_[0][s] = direct;
            interInflow_[0][s] = inter;
            const double hd = runoffconc::StorageRetention(timeStep, directRecession_ ? directRecession_[i] : 0.0, false);
            const double hi = runoffconc::StorageRetention(timeStep, interRecession_ ? interRecession_[i] : 0.0, false);
            const double qd = runoffconc::LinearStorageOutflow(hd, qdd_[0][s], direct);
            const double qi = runoffconc::LinearStorageOutflow(hi, qii_[0][s], inter);
            // The concentrations leaving the storages mix the water held
            // (the outflow before this step's) with the inflow.
            for (int t = 1; t <= tracers; ++t) {
                const size_t k = static_cast<size_t>(t);
                directInflow_[k][s] = runoffconc::OutletInflow(zonesQD_[k][s][1]);
                interInflow_[k][s] = runoffconc::OutletInflow(zonesQI_[k][s][1]);
                qdd_[k][s] = qd > 0.0 ? (hd * qdd_[0][s] * qdd_[k][s] + direct * directInflow_[k][s] * (1.0 - hd)) / qd
                                      : 0.0;
                qii_[k][s] = qi > 0.0 ? (hi * qii_[0][s] * qii_[k][s] + inter * interInflow_[k][s] * (1.0 - hi)) / qi
                                      : 0.0;
            }
            qdd_[0][s] = qd;
            qii_[0][s] = qi;
            const double baseflow = baseflow_ != nullptr ? baseflow_[0][i] : 0.0;
            // The glacier runoff passes on as the soil-water model's Qg
            // would pass it.
            const double glacier = glacierRunoff_ != nullptr ? glacierRunoff_[i] : 0.0;
            qg_[0][s] = qdd_[0][s] + qii_[0][s] + baseflow + glacier;
            book(0, i, qdd_[0][s]);
            book(1, i, qii_[0][s]);
            book(2, i, baseflow);
            book(3, i, qg_[0][s]);
        }
    }
    for (int which : {0, 1, 3, 2, 4}) {
        zonalstatistic* statistic = statistics_[static_cast<size_t>(which)].get();
        if (statistic) statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
    for (int t = 1; t <= tracers; ++t) {
        const size_t k = static_cast<size_t>(t);
        TracerState& state = tracerStates[k];
        if (processRank == 0) {
            for (int j = 1; j <= zoneCount; ++j) {
                const size_t s = static_cast<size_t>(j);
                const double water = baseflow_ != nullptr ? baseflow_[0][j] : 0.0;
                const double sum = water + qii_[0][s] + qdd_[0][s];
                const double base = baseflow_ != nullptr ? baseflow_[t][j] : 0.0;
                qg_[k][s] = sum > 0.0 ? (water * base + qii_[0][s] * qii_[k][s] + qdd_[0][s] * qdd_[k][s]) / sum : 0.0;
                if (s < state.zones.size()) {
                    ZoneRecord& record = state.zones[s];
                    record.weightCount = 1.0;
                    record.weightedValueSum = qg_[k][s];
                    record.weightedAreaSum = 1.0;
                }
            }
        }
        if (state.statistic) state.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
        if (tracerStorageIndex_[k] != 0) WriteStatisticGrids(std::abs(tracerStorageIndex_[k]));
    }
    for (SurfaceGrid which : {kVelocityStack, kFluxesStack}) {
        if (gridIndex_[which] > 0) {
            WriteStatisticGrids(gridIndex_[which]);
            WriteGridEntry(gridIndex_[which]);
        }
    }
    PublishRunoff();
}

void surfaceroutingclass::ResetStatistics()
{
    if (!IsActive()) return;
    for (const std::unique_ptr<zonalstatistic>& statistic : statistics_) {
        if (statistic) statistic->Flush();
    }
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
    if (error != 0) throw ModelError{error};
    try {
        const size_t t = static_cast<size_t>(std::max(count, 0));
        tracerDirect_.assign(t + 1, nullptr);
        tracerInter_.assign(t + 1, nullptr);
        tracerStorage_.assign(t + 1, nullptr);
        tracerStorageIndex_.assign(t + 1, 0);
        tracerStorageOwned_.clear();
        tracerStorageOwned_.resize(t + 1);
        allStorageBorrowed_ = true;
        for (int j = 1; j <= count; ++j) {
            const size_t i = static_cast<size_t>(j);
            tracerDirect_[i] = Require(TracerGridName(gridname::kDirectRunoffConcentration, j).c_str());
            tracerInter_[i] = Require(TracerGridName(gridname::kInterflowConcentration, j).c_str());
            char name[128];
            std::snprintf(name, sizeof name, kStorageTracerFormat, j, modulename::kSiltingUp);
            if (const int index = FindGrid(name, false); index > 0) {
                tracerStorage_[i] = (*gridTable)[index].data;
                tracerStorageIndex_[i] = -index;
                continue;
            }
            allStorageBorrowed_ = false;
            const int index = NextFreeEntry(kGridEntry);
            tracerStorageOwned_[i] = matrix(1, nrows, 0, ncols, nrows);
            double** storage = tracerStorageOwned_[i].rows();
            // One process: own cells hold nodata like the cells outside.
            const double own = processRank == 0 ? nodata : 0.0;
            for (int r = 1; r <= nrows; ++r) {
                for (int c = 1; c <= ncols; ++c) storage[r][c] = IsOwnCell(r, c) ? own : nodata;
            }
            const TracerSettings& ts = tracers[j];
            RegisterGrid(index, TracerFileName(ts.path, ts.name, moduleName, ts.gridext), storage, nullptr, 0, name,
                         ts.gridcode, 1, nrows);
            tracerStorage_[i] = storage;
            tracerStorageIndex_[i] = index;
        }
        tracerCopy_.clear();
        tracerCopy_.resize(t + 1);
        for (size_t i = 1; i <= t; ++i) {
            tracerCopy_[i] = matrix(1, nrows, 0, ncols, nrows);
            for (int r = 1; r <= nrows; ++r) std::fill_n(tracerCopy_[i].rows()[r], ncols + 1, 0.0);
        }
        const size_t subbasins = static_cast<size_t>(zoneCount) + 1;
        for (auto* arrays : {&qg_, &directInflow_, &qdd_, &interInflow_, &qii_}) {
            arrays->assign(t + 1, std::vector<double>(subbasins, 0.0));
        }
        qgRows_.assign(t + 1, nullptr);
        for (size_t i = 0; i <= t; ++i) qgRows_[i] = qg_[i].data();
        InitFlowTimeZones();
    } catch (const ModelError& failure) {
        error = failure.code;
        throw;
    }
}

void surfaceroutingclass::FreeTracers()
{
    for (size_t i = 1; i < tracerStorageIndex_.size(); ++i) {
        if (tracerStorageIndex_[i] > 0) FreeGrid(tracerStorageIndex_[i]);
        FreeMatrix(tracerStorageOwned_[i]);
        if (i < tracerCopy_.size()) FreeMatrix(tracerCopy_[i]);
    }
    tracerCopy_.clear();
    tracerDirect_.clear();
    tracerInter_.clear();
    tracerStorage_.clear();
    tracerStorageIndex_.clear();
    tracerStorageOwned_.clear();
    for (auto* arrays : {&qg_, &directInflow_, &qdd_, &interInflow_, &qii_}) arrays->clear();
    qgRows_.clear();
    teilmodellklasse::FreeTracers();
}

// ------------------------------------------------------------------ release

void surfaceroutingclass::FreeArrays(bool stateFileWritten)
{
    if (!IsActive()) return;
    if (initialized && !storageFile_.empty() && !zonesQD_.empty()) WriteStorageContent(stateFileWritten);
    FreeTracers();
    for (size_t i = 0; i < statistics_.size(); ++i) {
        if (statistics_[i]) {
            statistics_[i]->Release();
            statistics_[i].reset();
        }
        statisticRecords_[i].clear();
    }
    for (std::vector<ZoneRecord>& sums : subbasinSums_) sums.clear();
    released_.clear();
    riverCells_.clear();
    // Owned grids leave the table; borrowed ones stay where they are.
    ReleaseOwnGrids();
    for (int i = 0; i < kSurfaceGridCount; ++i) {
        if (gridIndex_[i] > 0) {
            gridIndex_[i] = 0;
            grids_[i] = nullptr;
            stacks_[i] = nullptr;
        }
    }
    landuse_.clear();
    modelobject::DeleteModule();
}

// ------------------------------------------------------------------ per-cell hydraulics

surfrout::Terrain surfaceroutingclass::TerrainView() const
{
    surfrout::Terrain t;
    t.zone = zoneGrid;
    t.elevation = elevation_;
    t.depth = grids_[kHeadGrid];
    t.riverDepth = riverDepth_;
    t.riverWidth = riverWidth_;
    t.curvature = grids_[kCurvatureGrid];
    t.nrows = nrows;
    t.ncols = ncols;
    t.cellSize = cellsize;
    t.nodata = nodata;
    t.method = static_cast<int>(settings_.method);
    return t;
}

surfrout::HydraulicSettings surfaceroutingclass::Hydraulics() const
{
    const SurfaceRoutingSettings& s = settings_;
    return {static_cast<int>(s.method), cellsize,          s.minSubStep,      s.maxSubStep,
            s.velocityTolerance,        s.velocityIterations, s.wakeTolerance, s.wakeIterations,
            s.cropDepth,                s.concentrationFactor};
}

surfrout::SlopeResult surfaceroutingclass::CalcSlopes(int r, int c) const
{
    return surfrout::CalcSlopes(TerrainView(), r, c);
}

void surfaceroutingclass::CalcFlowWeights(int r, int c, int& type, int i, double slope, double direction)
{
    if (type == surfrout::kRiverCell) return;
    const int main = surfrout::CalcFlowWeights(TerrainView(), r, c, type, i, slope, direction,
                                               stacks_[kWeightsStack][r][c]);
    double* velocity = stacks_[kVelocityStack][r][c];
    velocity[0] = main;
    grids_[kVelocityStack][r][c] = main;
    velocity[9] = surfaceStorage_[r][c] / 1000.0 + elevation_[r][c];
}

void surfaceroutingclass::CalcVelocities(int r, int c, int i, int e, int type)
{
    surfrout::CellVegetation veg;
    const LanduseTableEntry* entry = LanduseOf(r, c);
    if (entry != nullptr) {
        const ModelDate& date = GetCurrentStepDate();
        const int day = static_cast<int>(date.day);
        const int month = static_cast<int>(date.month);
        const int year = static_cast<int>(date.year);
        const double z = elevation_[r][c];
        const int layer = LanduseLayerOf(r, c);
        veg.cultivation = entry->GetCultivation();
        veg.strickler = entry->GetK_ST();
        if (veg.cultivation == 1 || veg.cultivation == 2) {
            veg.residueCover = entry->GetResidueCoverage(log, day, month, year, layer, z, r, c);
        }
        if (veg.cultivation == 2) veg.stemDiameter = entry->GetStemDiameter(log, day, month, year, layer, z, r, c);
        veg.cropDistX = entry->GetCropDistX();
        veg.cropDistY = entry->GetCropDistY();
        veg.wakeDrag = entry->GetC_WR();
        entry->GetRoughCoeff1(veg.rough1[0], veg.rough1[1], veg.rough1[2]);
        entry->GetRoughCoeff2(veg.rough2[0], veg.rough2[1], veg.rough2[2]);
    }
    double* weights = stacks_[kWeightsStack][r][c];
    double* velocity = stacks_[kVelocityStack][r][c];
    double* fluxes = stacks_[kFluxesStack][r][c];
    grids_[kFluxesStack][r][c] = surfrout::CalcVelocities(TerrainView(), Hydraulics(), veg,
                                                          grids_[kCriticalShearGrid][r][c], r, c, i, e, type,
                                                          weights, velocity, fluxes);
    for (int d = 1; d <= 8; ++d) ReportFpe(r, c, 99, d, weights[d], velocity[d], fluxes[d], 0.0, 0.0);
}

double surfaceroutingclass::CalcMaxSubTimeStep() const
{
    double t = surfrout::kNoFlowSubStep;
    const int method = static_cast<int>(settings_.method);
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            t = std::min(t, surfrout::CellMaxSubTimeStep(method, cellsize, stacks_[kWeightsStack][r][c],
                                                         stacks_[kVelocityStack][r][c]));
        }
    });
    return t;
}

void surfaceroutingclass::GatherInflows(int r, int c, double dt)
{
    const surfrout::Terrain t = TerrainView();
    double*** fluxes = stacks_[kFluxesStack];
    const surfrout::CellExchange x = surfrout::GatherInflows(t, fluxes, r, c, dt);
    grids_[kInflowGrid][r][c] = x.inflow;
    grids_[kOutflowGrid][r][c] = x.outflow;
}

void surfaceroutingclass::FillFromNeighbours(int r, int c, double** grid)
{
    surfrout::FillFromNeighbours(grid, nrows, ncols, nodata, r, c);
}

void surfaceroutingclass::CalcPlanCurvature()
{
    double** curvature = grids_[kCurvatureGrid];
    const double a = cellsize;
    ForRows(firstRow, lastRow, [&](int r) {
        for (int c = 1; c <= ncols; ++c) {
            if (r == 1 || r == nrows || c == 1 || c == ncols) {
                curvature[r][c] = nodata;
                continue;
            }
            double z[9];
            bool complete = true;
            for (int k = 0; k < 9; ++k) {
                z[k] = elevation_[r - 1 + k / 3][c - 1 + k % 3];
                complete = complete && z[k] != nodata;
            }
            curvature[r][c] = complete ? surfrout::PlanCurvature(z, a) : nodata;
        }
    });
    // Gaps in row order, each filled cell counting for the next.
    ForRows(firstRow, lastRow, [&](int r) {
        for (int c = 1; c <= ncols; ++c) {
            const bool ours = regions_ == nullptr || regions_[r][c] == static_cast<double>(processRank);
            if (elevation_[r][c] != nodata && ours && curvature[r][c] == nodata) {
                surfrout::FillFromNeighbours(curvature, nrows, ncols, nodata, r, c);
            }
        }
    });
}
