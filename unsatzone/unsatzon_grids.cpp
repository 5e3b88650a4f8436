// The unsaturated zone's grids, stacks, statistics and start state: what the
// constructor binds from the grid table, what it registers there, the
// statistics files it opens, the start state of every soil column, the
// glacier shares per subbasin and the soil-water lines of the model log.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "gridio/grid_output.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"
#include "unsatzone/unsatzon.h"
#include "unsatzone/unsatzon_state_kernels.h"

namespace {

// Grids looked up and registered here that no other file names.
constexpr const char* kGwStorageCoeff = "gw_storage_coeff_";
constexpr const char* kGwConductivityX = "gw_k_x_";
constexpr const char* kGwConductivityY = "gw_k_y_";
constexpr const char* kMaxPondingStorage = "max_ponding_storage";
constexpr const char* kDrainageDepth = "drainage_depth";
constexpr const char* kDrainageDistance = "drainage_distance";
constexpr const char* kClayDepth = "clay_depth";
constexpr const char* kDirectRunoffSiltingUp = "DirectRunoffSiltingUp";
constexpr const char* kSurfStorSiltingUp = "SurfStorSiltingUp";
constexpr const char* kGlacierMassBalance = gridname::kGlacierMassBalance;
constexpr const char* kGlacierizedCellsOld = gridname::kGlacierizedCellsOld;

constexpr const char* kGroundwaterDistance = "groundwater_distance";
constexpr const char* kPondingStorage = gridname::kPondingStorage;
constexpr const char* kGeodeticHeads = "geodetic_heads";
constexpr const char* kTheta = "theta";
constexpr const char* kHydraulicHeads = "hydraulic_heads";
constexpr const char* kBaseflow = "baseflow";
constexpr const char* kGroundwaterLevel = "groundwater_level";
constexpr const char* kThetaInGwLevel = "Theta_in_GWLEVEL";
constexpr const char* kFluxDown = "q_down";

// Degrees to radians as the slope grid is converted.
constexpr double kPi = 3.141592653;
// Multiplier of the ponding capacity: m in the file, mm in the model.
constexpr double kMillimetresPerMetre = 1000.0;

constexpr const char* kNoFlowTimesNote =
    "INFO: \n------------------------------------------------------------------------\n\nWarning! There was no flow "
    "travel time grid for surface runoff read in\nAll surface runoof will be routed immediately to the outlet of the "
    "sub-basin\n(except the effects of a linear reservoir).\nA flow travel time grid may be created by MORVIK, "
    "writing the\nflow travel times for each grid cell to the sub basins outlet in secounds\nwhich are reclassified "
    "into model time steps in Orvan.\n\n------------------------------------------------------------------------\n";

std::string Numbered(const char* name, int number) { return std::string(name) + std::to_string(number); }

// The glacier-resizing statistics file: "_immo" before the last "." of the
// SB_2 file name, at its end when there is none.
std::string ImmobilisedFileName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_immo";
    return name.substr(0, dot) + "_immo" + name.substr(dot);
}

}  // namespace

// ------------------------------------------------------------ step 18

void unsatzonmodellklasse::SetUpGridsAndState()
{
    BindInputGrids();
    CreateStatistics();

    const int entries = soilTable != nullptr ? soilTable[0].code : 0;
    layerCount = 0;
    for (int e = 1; e <= entries; ++e) layerCount = std::max(layerCount, soilTable[e].layers);
    if (layerCount < 1) {
        Fail(err::kControlValue, "the soil table holds no soil layers for ", moduleName);
    }
    soilTable[0].layers = layerCount;

    NextFreeEntry();
    SetUpState();
    BindArcVegStandardGrids();
    RegisterRemainingGrids();
    InitLakes(sectionname::kLakeModel);
    RegisterArcVegOutputGrids();
    ApplyExcessIceRule();
    CreateControlPointFiles();
}

bool unsatzonmodellklasse::IsDomainCell(int row, int column) const
{
    if (zoneGrid == nullptr || zoneGrid[row][column] == nodata) return false;
    if (rowExtents != nullptr &&
        (column < rowExtents[row].firstColumn || column > rowExtents[row].lastColumn)) {
        return false;
    }
    return processRegionGrid == nullptr || static_cast<int>(processRegionGrid[row][column]) == processRank;
}

const SoilTableEntry* unsatzonmodellklasse::SoilOf(int row, int column) const
{
    const double value = soilTypes[row][column];
    const int entries = soilTable[0].code;
    if (!(value >= 1.0 && value <= static_cast<double>(entries))) {
        Fail(err::kSoilCodeMissing, "soil type ", value, " of cell row ", row, " column ", column,
             " is no entry of the soil table (", moduleName, ")");
    }
    return &soilTable[static_cast<int>(value)];
}

void unsatzonmodellklasse::BindInputGrids()
{
    zoneGrid = (*gridTable)[RequireGrid(gridname::kSubmodelZoneGrid)].data;
    static constexpr const char* kLayerNames[] = {gridname::kLanduse,
                                                  gridname::kRootDepth,
                                                  gridname::kVegetationCoverageDegree,
                                                  gridname::kLeafAreaIndex,
                                                  gridname::kSurfaceCanopyResistance,
                                                  gridname::kSurfaceIntercepResistance,
                                                  gridname::kRoughnessLength};
    for (int i = 1; i <= landuseLayerCount; ++i) {
        LanduseLayerGrids& g = layerGrids[static_cast<std::size_t>(i)];
        double** LanduseLayerGrids::*fields[] = {&LanduseLayerGrids::landuse,          &LanduseLayerGrids::rootDepth,
                                                 &LanduseLayerGrids::vegetationCover,  &LanduseLayerGrids::leafAreaIndex,
                                                 &LanduseLayerGrids::canopyResistance, &LanduseLayerGrids::interceptionResistance,
                                                 &LanduseLayerGrids::roughnessLength};
        for (std::size_t n = 0; n < std::size(kLayerNames); ++n) {
            g.*fields[n] = (*gridTable)[RequireGrid(Numbered(kLayerNames[n], i))].data;
        }
    }
    for (int i = 0; i <= landuseLayerCount; ++i) {
        LanduseLayerGrids& g = layerGrids[static_cast<std::size_t>(i)];
        g.potentialTranspiration = (*gridTable)[RequireGrid(Numbered(gridname::kPotTranspiration, i))].data;
        g.realTranspiration = (*gridTable)[RequireGrid(Numbered(gridname::kRealTranspiration, i))].data;
    }
    surfaceEvaporationResistance = (*gridTable)[RequireGrid(gridname::kSurfaceEvaporationResistance)].data;
    albedo = (*gridTable)[RequireGrid(gridname::kAlbedo)].data;
    potentialEvaporation = (*gridTable)[RequireGrid(gridname::kPotentialEvaporation)].data;
    realEvaporation = (*gridTable)[RequireGrid(gridname::kRealEvaporation)].data;
    slopeAngle = (*gridTable)[RequireGrid(gridname::kSlopeAngle)].data;
    soilTypes = (*gridTable)[RequireGrid(gridname::kSoilTypes)].data;

    const auto optional = [&](const std::string& name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    gwStorageCoefficient = optional(Numbered(kGwStorageCoeff, 1));
    gwConductivityX = optional(Numbered(kGwConductivityX, 1));
    gwConductivityY = optional(Numbered(kGwConductivityY, 1));

    if (parameters.Ponding()) {
        maxPondingStorage = (*gridTable)[RequireGrid(kMaxPondingStorage)].data;
        std::vector<RowExtent> wholeRows;
        const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
        ForDomainCells(1, nrows, extents, zoneGrid, nodata,
                       [&](int row, int column) { maxPondingStorage[row][column] *= kMillimetresPerMetre; });
        ExchangeGrid(FindGrid(kMaxPondingStorage, false), maxPondingStorage);
    }
    if (parameters.Drainage()) {
        drainageDepth = (*gridTable)[RequireGrid(kDrainageDepth)].data;
        drainageDistance = (*gridTable)[RequireGrid(kDrainageDistance)].data;
    }
    if (parameters.Clay()) clayDepth = (*gridTable)[RequireGrid(kClayDepth)].data;
    snowStorageSolid = optional(gridname::kSnowstorageSolid);
    flowTimes = optional(gridname::kFlowTimes);
    if (flowTimes == nullptr && log != nullptr) *log << kNoFlowTimesNote << kEndEntry;
    BindHeatGrids();
}

void unsatzonmodellklasse::CreateStatistic(const NamedOutput& output, const char* text, int precision)
{
    auto statistic = std::make_unique<Statistic>();
    statistic->zones.assign(static_cast<std::size_t>(ranking.zoneCount) + 1, ZoneRecord{});
    for (int r = 0; r <= ranking.zoneCount && static_cast<std::size_t>(r) < ranking.records.size(); ++r) {
        ZoneRecord& zone = statistic->zones[static_cast<std::size_t>(r)];
        zone.zoneCode = ranking.records[static_cast<std::size_t>(r)].zoneCode;
        zone.areaShare = ranking.records[static_cast<std::size_t>(r)].areaShare;
    }
    std::string path = output.name;
    statistic->file = std::make_unique<zonalstatistic>(
        *log, relCellArea, nrows, ncols, statistic->zones.data(), ranking.zoneCount, output.code, precision, path,
        outputDirectory, outputListLength, outputList, timeStep < 60.0);
    statistic->file->WriteHeader(text, moduleName, statisticsRegistry, statisticsRegistryCapacity);
    if (const uzstep::StatisticRole role = uzstep::StatisticRoleOfText(text); role != uzstep::kRoleNone) {
        stepStatistics.files[role] = statistic->file.get();
        statisticZones[role] = statistic->zones.data();
    }
    statistics.push_back(std::move(statistic));
}

void unsatzonmodellklasse::CreateStatistics()
{
    const auto& s = parameters.statistics;
    CreateStatistic(s[kStatGroundwaterLevel], "groundwater level [m below surface] (GWSTAND)", 5);
    CreateStatistic(s[kStatRecharge], "groundwater recharge per zone [mm] (GWN)", 5);
    CreateStatistic(s[kStatRootZoneMoisture], "rel. soil moisture 0..root depth per zone ", 5);
    CreateStatistic(s[kStatProfileMoisture], "abs. soil moisture 0..profile depth per zone ", 5);
    CreateStatistic(s[kStatRootDepth], "root depth [mm per zone] ", 5);
    CreateStatistic(s[kStatInfiltrationExcess], "Infiltration excess [mm per zone]  ", 5);
    CreateStatistic(s[kStatDirectRunoff], "direct discharge [mm per Zone] (QD)", 6);
    CreateStatistic(s[kStatInterflow], "Interflow [mm per zone]", 6);
    CreateStatistic(s[kStatBaseflow], "base flow [mm per Zone]", 6);
    CreateStatistic(s[kStatTotalRunoff], "total runoff [mm per zone] (sum of QB, QI und QD)", 6);
    CreateStatistic(s[kStatMacropores], "macropore_infiltration_per_zone_[mm] ", 6);
    CreateStatistic(s[kStatInfiltration], "total_infiltration_per_zone_[mm] ", 6);
    if (parameters.methode == UnsatzonMethod::DynamicStep) {
        CreateStatistic(parameters.substepsStatistic, "Number_of_Substeps_per_Time_Step[-] ", 6);
    }
    CreateHeatStatistic();
}

std::vector<const zonalstatistic*> unsatzonmodellklasse::GetStatistics() const
{
    std::vector<const zonalstatistic*> files;
    for (const auto& s : statistics) files.push_back(s->file.get());
    return files;
}

int unsatzonmodellklasse::NextFreeEntry()
{
    const int index = gridTable->FirstFreeByGridName();
    if (index == 0) Fail(err::kNoFreeGrid, "no more free grids in memeory, (max. ", kMaxGridIndex, ")!");
    return index;
}

double** unsatzonmodellklasse::RegisterNewGrid(const std::string& fileName, const std::string& gridName,
                                               int outputCode, double domainValue, double otherValue)
{
    const int index = NextFreeEntry();
    OwnedEntry& entry = owned.emplace_back();
    entry.index = index;
    entry.grid = matrix(1, nrows, 0, ncols, nrows);
    double** cells = entry.grid.rows();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            cells[row][column] = IsDomainCell(row, column) ? domainValue : otherValue;
        }
    }
    RegisterGrid(index, fileName, cells, nullptr, 0, gridName, outputCode, 1, nrows);
    return cells;
}

double*** unsatzonmodellklasse::RegisterNewStack(const std::string& fileName, const std::string& gridName,
                                                 int outputCode, Grid2D*& plain)
{
    const int index = NextFreeEntry();
    OwnedEntry& entry = owned.emplace_back();
    entry.index = index;
    entry.grid = matrix(1, nrows, 0, ncols, nrows);
    entry.stack = Matrix3D(1, nrows, 0, ncols, layerCount, nrows);
    RegisterGrid(index, fileName, entry.grid.rows(), entry.stack.planes(), layerCount, gridName, outputCode, 1,
                 nrows);
    plain = &entry.grid;
    return entry.stack.planes();
}

double** unsatzonmodellklasse::ReadStateGrid(const NamedOutput& file, const std::string& gridName)
{
    const int index = NextFreeEntry();
    OwnedEntry& entry = owned.emplace_back();
    entry.index = index;
    // State grids are taken as written: no default value, no hole filling.
    ReadGrid(file.name, entry.grid, GridReadOptions{.fillMode = 0});
    RegisterGrid(index, file.name, entry.grid.rows(), nullptr, 0, gridName, file.code, 1, nrows);
    std::string path = file.name;
    PrependDirectory(initialStateDirectory, path);
    stateInputs.push_back({gridName, path});
    return entry.grid.rows();
}

double*** unsatzonmodellklasse::ReadStateStack(const NamedOutput& file, const std::string& gridName)
{
    const int index = NextFreeEntry();
    OwnedEntry& entry = owned.emplace_back();
    entry.index = index;
    const int levels = ReadStack(file.name, entry.stack, 0);
    if (levels != layerCount) {
        Fail(err::kStackLevels, "wrong number of levels in stack ", file.name, " (there are ", levels,
             " level, it must be ", layerCount);
    }
    entry.grid = matrix(1, nrows, 0, ncols, nrows);
    RegisterGrid(index, file.name, entry.grid.rows(), entry.stack.planes(), layerCount, gridName, file.code, 1,
                 nrows);
    std::string path = file.name;
    PrependDirectory(initialStateDirectory, path);
    stateInputs.push_back({gridName, path});
    return entry.stack.planes();
}

void unsatzonmodellklasse::SetUpState()
{
    const auto& g = parameters.grids;
    const int readgrid = parameters.readgrid;
    if (readgrid == 1 || readgrid == 3) {
        theta = ReadStateStack(g[kStackTheta], kTheta);
        geodeticHeads = ReadStateStack(g[kStackGeodeticHeads], kGeodeticHeads);
        hydraulicHeads = ReadStateStack(g[kStackHydraulicHeads], kHydraulicHeads);
        RegisterHeatState(true);
        RegisterExcessIceState(true);
        RegisterArcVegState(true);
        groundwaterDistance = ReadStateGrid(g[kGridGroundwaterDistance], kGroundwaterDistance);
        groundwaterLevel = ReadStateGrid(g[kGridGroundwaterLevel], kGroundwaterLevel);
        thetaAtGroundwater = ReadStateGrid(g[kGridThetaAtGroundwater], kThetaInGwLevel);
        baseflow = ReadStateGrid(g[kGridBaseflow], kBaseflow);
        if (parameters.Ponding()) pondingStorage = ReadStateGrid(g[kGridPonding], kPondingStorage);
        return;
    }
    if (readgrid == 2) {
        groundwaterDistance = ReadStateGrid(g[kGridGroundwaterDistance], kGroundwaterDistance);
        if (parameters.Ponding()) pondingStorage = ReadStateGrid(g[kGridPonding], kPondingStorage);
    } else {
        if (!(parameters.iniGwLevel > 0.0)) {
            Fail(err::kControlValue, "ini_gw_level of ", moduleName, " must be above 0 (read: ", parameters.iniGwLevel,
                 ")");
        }
        groundwaterDistance = RegisterNewGrid(g[kGridGroundwaterDistance].name, kGroundwaterDistance,
                                              g[kGridGroundwaterDistance].code, 0.0, nodata);
        if (parameters.Ponding()) {
            pondingStorage = RegisterNewGrid(g[kGridPonding].name, kPondingStorage, g[kGridPonding].code, 0.0, nodata);
        }
    }
    Grid2D* plain = nullptr;
    geodeticHeads = RegisterNewStack(g[kStackGeodeticHeads].name, kGeodeticHeads, g[kStackGeodeticHeads].code, plain);
    theta = RegisterNewStack(g[kStackTheta].name, kTheta, g[kStackTheta].code, plain);
    hydraulicHeads = RegisterNewStack(g[kStackHydraulicHeads].name, kHydraulicHeads, g[kStackHydraulicHeads].code,
                                      plain);
    RegisterHeatState(false);
    RegisterExcessIceState(false);
    RegisterArcVegState(false);
    baseflow = RegisterNewGrid(g[kGridBaseflow].name, kBaseflow, g[kGridBaseflow].code, 0.0, nodata);
    groundwaterLevel = RegisterNewGrid(g[kGridGroundwaterLevel].name, kGroundwaterLevel,
                                       g[kGridGroundwaterLevel].code, 0.0, nodata);
    thetaAtGroundwater = RegisterNewGrid(g[kGridThetaAtGroundwater].name, kThetaInGwLevel,
                                         g[kGridThetaAtGroundwater].code, 0.0, nodata);
    ComputeState();
    FinishLowerBoundary();
}

void unsatzonmodellklasse::ComputeState()
{
    const int L = layerCount;
    const bool fromDistance = parameters.readgrid == 2;
    double** ground = (*gridTable)[2].data;
    // Cells whose groundwater layer lay below the profile, per row.
    std::vector<int> clamped(static_cast<std::size_t>(nrows) + 1, 0);
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);

    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (IsDomainCell(row, column)) continue;
            for (int k = 1; k <= L; ++k) {
                geodeticHeads[row][column][k] = nodata;
                theta[row][column][k] = nodata;
                hydraulicHeads[row][column][k] = nodata;
            }
            if (!fromDistance) groundwaterDistance[row][column] = nodata;
            groundwaterLevel[row][column] = nodata;
            thetaAtGroundwater[row][column] = nodata;
        }
    }

    ParallelDomainCells(1, nrows, extents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsDomainCell(row, column)) return;
        const SoilTableEntry& soil = *SoilOf(row, column);
        // A soil with fewer layers than the stacks fills only its own
        // levels; the ones beyond stay as they are.
        const int layers = std::min(L, soil.layers);
        double* h = geodeticHeads[row][column];
        double* t = theta[row][column];
        LayerBoundaries(soil, layers, ground[row][column], h);
        int u = fromDistance ? GroundwaterLayerFromDistance(h, layers, groundwaterDistance[row][column])
                             : ColdStartGroundwaterLayer(layers, parameters.iniGwLevel);
        if (u > layers - 1) {
            u = layers - 1;
            ++clamped[static_cast<std::size_t>(row)];
        }
        EquilibriumTheta(soil, layers, u, h, t);
        HydraulicHeads(soil, layers, h, t, hydraulicHeads[row][column]);
        const GroundwaterSearch found = SearchGroundwater(soil, layers, h, t);
        if (!fromDistance) groundwaterDistance[row][column] = found.distance;
        groundwaterLevel[row][column] = found.level;
        thetaAtGroundwater[row][column] = found.thetaAbove;
    });

    int clampedCells = 0;
    for (const int n : clamped) clampedCells += n;
    if (clampedCells > 0 && log != nullptr) {
        *log << "WARNING: in " << moduleName << " the initial groundwater table of " << clampedCells
             << " cells lies at or below the top of the lowest soil layer; the lowest layer is taken as saturated"
             << kEndEntry;
    }
}

// ------------------------------------------------------------ step 8

void unsatzonmodellklasse::RegisterRemainingGrids()
{
    const auto& g = parameters.grids;
    Grid2D* plain = nullptr;
    fluxDown = RegisterNewStack(g[kStackFluxDown].name, kFluxDown, g[kStackFluxDown].code, plain);
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            const double value = IsDomainCell(row, column) ? 0.0 : nodata;
            (*plain)[row][column] = value;
            for (int k = 1; k <= layerCount; ++k) fluxDown[row][column][k] = value;
        }
    }
    RegisterLiquidShareStack();
    const std::string fluxDownExt = std::string(kFluxDown) + "ext";
    RegisterNewGrid(fluxDownExt, fluxDownExt, 0, 0.0, nodata);

    rootZoneTheta = RegisterNewGrid(g[kGridSB1].name, gridname::kSoilWaterTop, g[kGridSB1].code, 0.0, nodata);
    rootZoneSuction = RegisterNewGrid(gridname::kMeanThetaInRootZone, gridname::kMeanThetaInRootZone, 0, 0.0, nodata);
    if (irrigationTable != nullptr) {
        irrigationCodes = (*gridTable)[RequireGrid(gridname::kIrrigationCodes)].data;
        RegisterNewGrid(g[kGridIrrigation].name, gridname::kIrrigationAmounts, g[kGridIrrigation].code, 0.0, nodata);
        maxPumping = RegisterNewGrid(gridname::kMaxPumping, gridname::kMaxPumping, 0, 0.0, nodata);
        irrigationLow = RegisterNewGrid(gridname::kSoilWaterLow, gridname::kSoilWaterLow, 0, nodata, nodata);
        irrigationHigh = RegisterNewGrid(gridname::kSoilWaterHigh, gridname::kSoilWaterHigh, 0, nodata, nodata);
    }
    if (FindGrid(gridname::kEtrToEtp, false) <= 0 && irrigationTable != nullptr) {
        RegisterNewGrid("", gridname::kEtrToEtp, 0, 1.0, nodata);
        etr2etpOwned = true;
    }
    if (const int index = FindGrid(kDirectRunoffSiltingUp, false); index > 0) {
        siltingUp = (*gridTable)[index].data;
        siltingUpIsDirectRunoff = true;
    } else if (const int other = FindGrid(kSurfStorSiltingUp, false); other > 0) {
        siltingUp = (*gridTable)[other].data;
    }
    gwTableExtern = RegisterNewGrid(gridname::kGWTableExtern, gridname::kGWTableExtern, 0, 0.0, 0.0);
    profileBalance = RegisterNewGrid("Balance", "Balance", 0, 0.0, 0.0);
    tangensBeta = RegisterNewGrid("tangens_beta", "tangens_beta", 0, 0.0, nodata);
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (IsDomainCell(row, column)) tangensBeta[row][column] = slopeAngle[row][column] * kPi / 180.0;
        }
    }
    RegisterNewGrid(g[kGridSB2].name, "SB_2_grid", g[kGridSB2].code, 0.0, nodata);
    RegisterNewGrid(g[kGridMacropores].name, "macropore_infiltration", g[kGridMacropores].code, 0.0, nodata);
    if (parameters.methode == UnsatzonMethod::DynamicStep) {
        RegisterNewGrid(parameters.substepsGrid.name, "number_of_substeps", parameters.substepsGrid.code, 0.0, nodata);
    }
    RegisterNewGrid(g[kGridRoot].name, "ROOTgrid", g[kGridRoot].code, 0.0, nodata);
    RegisterNewGrid(g[kGridRecharge].name, "groundwater_recharge", g[kGridRecharge].code, 0.0, nodata);
    RegisterNewGrid(g[kGridCapillaryRise].name, "Capillar_Uprise", g[kGridCapillaryRise].code, 0.0, nodata);
    RegisterNewGrid(g[kGridPercolation].name, "Percolation", g[kGridPercolation].code, 0.0, nodata);
    RegisterNewGrid(g[kGridDirectRunoff].name, "directflow", g[kGridDirectRunoff].code, 0.0, nodata);
    RegisterNewGrid(g[kGridInterflow].name, "interflow", g[kGridInterflow].code, 0.0, nodata);
    RegisterNewGrid(g[kGridInfiltrationExcess].name, "infiltration_excess", g[kGridInfiltrationExcess].code, 0.0,
                    nodata);
    RegisterNewGrid("total_infiltration", "total_infiltration", 0, 0.0, nodata);
    RegisterNewGrid(g[kGridSaturation].name, "infiltration_saturation", g[kGridSaturation].code, 0.0, nodata);
    RegisterHeatOutputGrids();
    if (parameters.Drainage()) {
        RegisterNewGrid(g[kGridDrainage].name, "drainage_flow", g[kGridDrainage].code, 0.0, nodata);
        drainageLevel = RegisterNewGrid("drainage_level", "drainage_level", 0, 0.0, 0.0);
        for (int row = 1; row <= nrows; ++row) {
            for (int column = 1; column <= ncols; ++column) {
                if (!IsDomainCell(row, column)) continue;
                drainageLevel[row][column] =
                    DrainageLayer(geodeticHeads[row][column], layerCount, drainageDepth[row][column]);
            }
        }
        CreateStatistic(parameters.statistics[kStatDrainage], "drainage discharge [mm per zone] (QDRAIN)", 5);
    }
    if (parameters.Ponding()) {
        CreateStatistic(parameters.statistics[kStatPonding], "ponding water storage content [mm per zone]  ", 5);
    }
    SetRootZoneAndIrrigationGrids();
    if (gridTable != nullptr && !stateInputs.empty()) {
        CheckNoInputOverwritten(*log, stateInputs, RegisteredGridOutputs(*gridTable, outputDirectory));
    }
}

void unsatzonmodellklasse::SetRootZoneAndIrrigationGrids()
{
    if (irrigationTable == nullptr) return;
    const int L = layerCount;
    const int thresholdLayer = std::min(2, L);
    double** rootDepth = layerGrids[1].rootDepth;
    double** landuse = layerGrids[1].landuse;
    const int irrigationEntries = irrigationTable[0].code;
    const int landuseEntries = landuseTable != nullptr ? landuseTable[0].code : 0;
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (!IsDomainCell(row, column)) continue;
            const SoilTableEntry& soil = *SoilOf(row, column);
            const double* t = theta[row][column];
            const double sb1 = RootZoneMeanTheta(soil, L, t, rootDepth[row][column]);
            rootZoneTheta[row][column] = sb1;
            rootZoneSuction[row][column] = soil.PsiFromTheta(1, sb1, -1.0, -1.0);

            const double code = irrigationCodes[row][column];
            if (code == nodata || !(code >= 1.0 && code <= irrigationEntries)) continue;
            const IrrigationTableEntry& irrigation = irrigationTable[static_cast<int>(code)];
            irrigationLow[row][column] = soil.ThetaFromPsi(thresholdLayer, irrigation.psi_dry, -1.0, -1.0);
            double wet = irrigation.psi_wet;
            if (irrigation.method == 4) {
                const double use = landuse[row][column];
                if (use >= 1.0 && use <= landuseEntries) wet = landuseTable[static_cast<int>(use)].HReduDry;
            }
            irrigationHigh[row][column] = soil.ThetaFromPsi(thresholdLayer, wet, -1.0, -1.0);
        }
    }
}

// ------------------------------------------------------------ step 22

void unsatzonmodellklasse::FinishStartState()
{
    SetGlacierShares();
    LogSoilWaterAtStart();
    BindHruGrids();
    BindFieldCapacityGrids();
    BindRelSoilMoistureGrid();
}

void unsatzonmodellklasse::SetGlacierShares()
{
    const bool iceFirn = FindGrid(gridname::kIceFirn, false) > 0;
    const bool massBalance = FindGrid(kGlacierMassBalance, false) > 0;
    if (!iceFirn && !massBalance) return;
    if (massBalance && FindGrid(gridname::kGlacierizedCells, false) > 0) {
        glacierFraction = (*gridTable)[RequireGrid(gridname::kGlacierizedCells)].data;
        glacierFractionOld = (*gridTable)[RequireGrid(kGlacierizedCellsOld)].data;
        NamedOutput resizing = parameters.statistics[kStatProfileMoisture];
        resizing.name = ImmobilisedFileName(resizing.name);
        glacierResizingFile = resizing.name;
        CreateStatistic(resizing,
                        "immobilised or mobilised soil water by glacier resizing 0..profile depth per zone ", 5);
    } else {
        glacierFraction = (*gridTable)[RequireGrid(gridname::kIceFirn)].data;
    }
    glacierShares.assign(static_cast<std::size_t>(ranking.zoneCount) + 1, SubbasinGlacierShare{});
    if (processRank != 0) return;
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            const double zone = zoneGrid[row][column];
            if (zone == nodata) continue;
            const int code = static_cast<int>(SubmodelZoneCodeOf(zone));
            if (code < 0 || code > ranking.highestCode) continue;
            const int rank = ranking.codeToIndex[static_cast<std::size_t>(code)];
            SubbasinGlacierShare& share = glacierShares[static_cast<std::size_t>(rank)];
            const double fraction = glacierFraction[row][column];
            if (fraction > 0.0) {
                const double g = std::min(fraction, 1.0);
                share.hasGlacier = true;
                share.glacierShareSum += g;
                share.openShareSum += 1.0 - g;
            } else {
                share.openShareSum += 1.0;
            }
        }
    }
}

void unsatzonmodellklasse::LogSoilWaterAtStart()
{
    const int L = layerCount;
    const int row = parameters.controlRow;
    const int column = parameters.controlColumn;
    const auto append = [&](const char* format, auto... values) {
        char name[32];
        std::snprintf(name, sizeof name, "modell_%d.log", processRank);
        CFile file = OpenCFile(name, "a+");
        if (file) std::fprintf(file.get(), format, values...);
    };
    if (row >= 1 && column >= 1 &&
        (processRegionGrid == nullptr || static_cast<int>(processRegionGrid[row][column]) == processRank) &&
        zoneGrid[row][column] != nodata) {
        const double water = 1000.0 * ColumnWater(*SoilOf(row, column), L, theta[row][column]);
        append("soil water content (for control point r=%d c=%d) at model-start: %lf mm\n", row, column, water);
    }

    LogMeanSoilWater(glacierFraction, "start");
}

void unsatzonmodellklasse::BindHruGrids()
{
    if (common.spinUpSwitch == 0 || common.hruList == nullptr || common.hruList->size() < 2) return;
    if (hruGrid != nullptr) return;
    hruGrid = (*gridTable)[RequireGrid(gridname::kHydrologicResponseUnits)].data;
    masterHruGrid = (*gridTable)[RequireGrid(gridname::kMasterHydrologicResponseUnits)].data;
}

// ------------------------------------------------------------ release

void unsatzonmodellklasse::ReleaseGrids()
{
    if (gridsReleased) return;
    gridsReleased = true;
    for (auto& s : statistics) s->file->Release();
    for (OwnedEntry& entry : owned) {
        if (gridTable != nullptr && (*gridTable)[entry.index].data == entry.grid.rows()) FreeGrid(entry.index);
        FreeMatrix(entry.grid);
        FreeMatrix3D(entry.stack);
    }
    owned.clear();
}

unsatzonmodellklasse::~unsatzonmodellklasse() { ReleaseGrids(); }
