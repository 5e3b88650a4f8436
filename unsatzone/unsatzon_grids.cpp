// The unsaturated zone's grids, stacks, statistics and start state: what the
// constructor binds from the grid table, what it registers there, the
// statistics files it opens, the start state of every soil column, the
// glacier shares per subbasin and the soil-water lines of the model log;
// the whole-grid operations on the columns between steps and the per-cell
// scalars that the column kernels take.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/checked_read.h"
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
#include "unsatzone/excess_ice_kernels.h"
#include "unsatzone/soil_grid_files.h"
#include "unsatzone/time_step_kernels.h"
#include "unsatzone/unsatzon.h"
#include "unsatzone/unsatzon_state_kernels.h"

namespace {

// Grids looked up and registered here that no other file names.
constexpr const char* kGwStorageCoeff = gridname::kGwStorageCoeff;
constexpr const char* kGwConductivityX = gridname::kGwConductivityX;
constexpr const char* kGwConductivityY = gridname::kGwConductivityY;
constexpr const char* kMaxPondingStorage = gridname::kMaxPondingStorage;
constexpr const char* kDrainageDepth = "drainage_depth";
constexpr const char* kDrainageDistance = "drainage_distance";
constexpr const char* kClayDepth = "clay_depth";
constexpr const char* kDirectRunoffSiltingUp = gridname::kDirectRunoffSiltingUp;
constexpr const char* kSurfStorSiltingUp = gridname::kSurfStorSiltingUp;
constexpr const char* kGlacierMassBalance = gridname::kGlacierMassBalance;
constexpr const char* kGlacierizedCellsOld = gridname::kGlacierizedCellsOld;

constexpr const char* kGroundwaterDistance = gridname::kGroundwaterDistance;
constexpr const char* kPondingStorage = gridname::kPondingStorage;
constexpr const char* kGeodeticHeads = "geodetic_heads";
constexpr const char* kTheta = "theta";
constexpr const char* kHydraulicHeads = "hydraulic_heads";
constexpr const char* kBaseflow = gridname::kBaseflow;
constexpr const char* kGroundwaterLevel = "groundwater_level";
constexpr const char* kThetaInGwLevel = "Theta_in_GWLEVEL";
constexpr const char* kFluxDown = "q_down";

// Irrigation method 4 (by the ratio ETR/ETP): irrigation ends at the land
// use's HReduDry suction.
constexpr int kIrrigationByEtrRatio = 4;
// Degrees to radians as the slope grid is converted.
constexpr double kPi = 3.141592653;
// Multiplier of the ponding capacity: m in the file, mm in the model.
constexpr double kMillimetresPerMetre = 1000.0;

// Logged by BindInputGrids when the optional flow time grid is absent. The run goes on with
// flowTimes null, so this note is the only sign of it in the start-up shown here.
constexpr const char* kNoFlowTimesNote =
    "INFO: \n------------------------------------------------------------------------\n\nWarning! There was no flow "
    "travel time grid for surface runoff read in\nAll surface runoof will be routed immediately to the outlet of the "
    "sub-basin\n(except the effects of a linear reservoir).\nA flow travel time grid may be created by MORVIK, "
    "writing the\nflow travel times for each grid cell to the sub basins outlet in secounds\nwhich are reclassified "
    "into model time steps in Orvan.\n\n------------------------------------------------------------------------\n";

// Appends the number without a separator or leading zeros, so "x" and 2 give "x2". Names of the
// layer grids in the grid table must follow this form to be found.
std::string Numbered(const char* name, int number) { return std::string(name) + std::to_string(number); }

// The glacier-resizing statistics file: "_immo" before the last "." of the
// SB_2 file name, at its end when there is none.
std::string ImmobilisedFileName(const std::string& name)
{
    // The last dot decides: "sb2.v1.stat" becomes "sb2.v1_immo.stat", and "sb2" becomes
    // "sb2_immo".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_immo";
    return name.substr(0, dot) + "_immo" + name.substr(dot);
}

}  // namespace

// ------------------------------------------------------------ step 18

void unsatzonmodellklasse::SetUpGridsAndState()
{
    // The order matters. The input grids come first because Cells() and every later step read the
    // zone and soil grids. RegisterRemainingGrids needs the layer boundaries of SetUpState for the
    // drainage layers, and makes drainageLevel, which InitLakes hands on, and siltingUp, which the
    // vegetation outputs take. InitLakes comes before ArcVegColumns() is called, since that passes
    // on the lake codes.
    BindInputGrids();
    CreateStatistics();

    // Every stack of the zone is sized with this count, so it must be set before SetUpState.
    // Without a soil table it is 0 and the start-up ends in the failure below, before anything is
    // allocated with it.
    layerCount = soilTable != nullptr ? maxSoilLayers : 0;
    if (layerCount < 1) {
        Fail(err::kControlValue, "the soil table holds no soil layers for ", moduleName);
    }

    NextFreeEntry(kSoilGridEntry);
    SetUpState();
    arcVeg.BindStandardGrids(landuseLayerCount, multilayerTable);
    RegisterRemainingGrids();
    InitLakes();
    arcVeg.RegisterOutputGrids(Cells(), landuseLayerCount, siltingUp);
    arcVeg.ApplyExcessIceRule(ArcVegColumns());
    InitControlPoint();
}

// Gathers the control cell, the layer counts and seven file paths for the point records. The two
// sides use separate index sets, kPoint... for the control file entries and uzpoint::kFile... for
// the outputs, so each path is assigned by name and the orders need not agree. The temperature
// path is the exception: it comes from the heat model's own parameters.
void unsatzonmodellklasse::InitControlPoint()
{
    SoilControlPoint::Setup setup;
    setup.cells = Cells();
    setup.row = parameters.controlRow;
    setup.column = parameters.controlColumn;
    setup.layers = layerCount;
    setup.landuseLayers = landuseLayerCount;
    setup.paths[uzpoint::kFileBottomFlux] = parameters.pointFiles[kPointBottomFluxes];
    setup.paths[uzpoint::kFileTheta] = parameters.pointFiles[kPointTheta];
    setup.paths[uzpoint::kFileHeads] = parameters.pointFiles[kPointHeads];
    setup.paths[uzpoint::kFileOtherData] = parameters.pointFiles[kPointOtherData];
    setup.paths[uzpoint::kFileEtrDetail] = parameters.pointFiles[kPointEtrDetail];
    setup.paths[uzpoint::kFileInterflow] = parameters.pointFiles[kPointInterflow];
    setup.temperature = heat.IsActive();
    setup.paths[uzpoint::kFileTemperature] = heat.Parameters().temperaturePointFile;
    controlPoint.Init(setup);
}

// Builds a new view on each call from the members as they stand. It holds pointers to the grids,
// not copies of their values, so changed cells show through, but a member bound after the call
// does not. Call it after BindInputGrids, which sets zoneGrid and soilTypes. The result points at
// moduleName and must not outlive the model.
SoilCells unsatzonmodellklasse::Cells() const
{
    SoilCells cells;
    cells.nrows = nrows;
    cells.ncols = ncols;
    cells.nodata = nodata;
    cells.zone = zoneGrid;
    cells.extents = rowExtents;
    cells.processRegion = processRegionGrid;
    cells.processRank = processRank;
    cells.soilTypes = soilTypes;
    cells.soilTable = soilTable;
    cells.soilEntries = soilEntries;
    cells.log = log;
    cells.moduleName = &moduleName;
    return cells;
}


// Runs after RegisterRemainingGrids, because it hands on drainageLevel, which is made there, and
// after SetUpState, which fills the water contents and groundwater grids that the lakes receive.
void unsatzonmodellklasse::InitLakes()
{
    SurfaceWaterInteraction::LakeColumns c;
    c.cells = Cells();
    c.layers = layerCount;
    c.readgrid = parameters.readgrid;
    c.ponding = parameters.Ponding();
    c.hrusInUse = responseUnits.IsActive();
    c.theta = theta;
    c.groundwaterDistance = groundwaterDistance;
    c.groundwaterLevel = groundwaterLevel;
    c.pondingStorage = pondingStorage;
    c.maxPondingStorage = maxPondingStorage;
    c.slope = slopeAngle;
    // The drainage depth grid serves as the switch: it is bound only with drainage on, and the
    // lakes get a null pointer otherwise.
    c.drains = drainageDepth != nullptr ? drainageLevel : nullptr;
    surfaceWater.InitLakes(sectionname::kLakeModel, c);
    // A lake of the routing takes the base flow below its pond from the
    // soil: what the columns drew over the model step's sub-intervals.
    if (FindGrid(gridname::kLakeCodes, false) > 0) {
        // Cells of the domain start at 0 so that amounts can be summed from the first sub-interval
        // on; cells outside hold nodata. The grid is made only when a lake code grid is
        // registered, so code that looks it up by name must allow for its absence.
        const GridFill domain{.inside = 0.0, .outside = nodata, .mask = DomainMask(Cells())};
        OwnGrid({gridname::kStepBaseflow, gridname::kStepBaseflow, 0}, domain, kSoilGridEntry);
    }
}

// Bundles the column data for the vegetation coupling. readState uses the same test as the first
// branch of SetUpState (readgrid 1 or 3), and the two must stay in step: it tells the coupling
// whether the boundaries and water contents were read or computed.
ArcVegCoupling::Columns unsatzonmodellklasse::ArcVegColumns() const
{
    ArcVegCoupling::Columns c;
    c.cells = Cells();
    c.layers = layerCount;
    c.heads = geodeticHeads;
    c.theta = theta;
    c.landuse = &layerGrids;
    c.landuseTable = landuseTable;
    c.lakeCodes = surfaceWater.LakeCodes();
    c.readState = parameters.readgrid == 1 || parameters.readgrid == 3;
    c.stepMinutes = timeStep;
    c.airTemperature = heat.AirTemperature();
    return c;
}

// Bundles the column data for the heat model. The groundwater flag is copied as it stands, so
// SetGroundwaterFlag must have been called before this view is taken. Only the land use of layer 1
// is passed; the size test guards a model whose layerGrids has no entry beyond index 0.
SoilHeat::Columns unsatzonmodellklasse::HeatColumns() const
{
    SoilHeat::Columns c;
    c.cells = Cells();
    c.layers = layerCount;
    c.heads = geodeticHeads;
    c.theta = theta;
    c.landuseTable = landuseTable;
    c.landuse = layerGrids.size() > 1 ? layerGrids[1].landuse : nullptr;
    c.snowSolid = snowStorageSolid;
    c.groundwaterModel = groundwaterFlag != 0;
    return c;
}

void unsatzonmodellklasse::BindInputGrids()
{
    // RequireGrid gives the table index of a grid the model cannot do without. Grids it can do
    // without go through the lambda "optional" further down and leave a null pointer.
    zoneGrid = (*gridTable)[RequireGrid(gridname::kSubmodelZoneGrid)].data;
    // These names and the member pointers in "fields" below are matched by position alone. A new
    // grid must be added at the same place in both lists: all members have the same type, so a
    // swapped pair would compile and bind the wrong grid, and a shorter "fields" would be read
    // past its end.
    static constexpr const char* kLayerNames[] = {gridname::kLanduse,
                                                  gridname::kRootDepth,
                                                  gridname::kVegetationCoverageDegree,
                                                  gridname::kLeafAreaIndex,
                                                  gridname::kSurfaceCanopyResistance,
                                                  gridname::kSurfaceIntercepResistance,
                                                  gridname::kRoughnessLength};
    // Land use layers are numbered from 1, and the number is both the index into layerGrids and
    // the ending of the grid name. Entry 0 gets none of these seven grids.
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
    // The transpiration grids start at 0, unlike those above. With three land use layers, four
    // grids of each of the two kinds are required, numbered 0 to 3.
    for (int i = 0; i <= landuseLayerCount; ++i) {
        LanduseLayerGrids& g = layerGrids[static_cast<std::size_t>(i)];
        g.potentialTranspiration = (*gridTable)[RequireGrid(Numbered(gridname::kPotTranspiration, i))].data;
        g.realTranspiration = (*gridTable)[RequireGrid(Numbered(gridname::kRealTranspiration, i))].data;
    }
    // Required, though only the control point's records read them.
    RequireGrid(gridname::kSurfaceEvaporationResistance);
    RequireGrid(gridname::kAlbedo);
    potentialEvaporation = (*gridTable)[RequireGrid(gridname::kPotentialEvaporation)].data;
    realEvaporation = (*gridTable)[RequireGrid(gridname::kRealEvaporation)].data;
    slopeAngle = (*gridTable)[RequireGrid(gridname::kSlopeAngle)].data;
    soilTypes = (*gridTable)[RequireGrid(gridname::kSoilTypes)].data;

    // An index of 0 or less counts as not found. The null pointer returned then serves as the
    // switch that later code tests, so a member bound this way must be checked before it is
    // indexed.
    const auto optional = [&](const std::string& name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    gwConductivityX = optional(Numbered(kGwConductivityX, 1));
    gwConductivityY = optional(Numbered(kGwConductivityY, 1));

    // The capacity is scaled in place, in the array the grid table holds, so everyone who reads
    // this grid afterwards gets millimetres. A capacity of 0.05 m becomes 50 mm. The method must
    // therefore run only once per run: a second pass would make it 50000.
    if (parameters.Ponding()) {
        maxPondingStorage = (*gridTable)[RequireGrid(kMaxPondingStorage)].data;
        // wholeRows is the backing store for the extents when the model has no row extents of its
        // own, so it must live as long as the loop that uses the pointer.
        std::vector<RowExtent> wholeRows;
        const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
        ForDomainCells(1, nrows, extents, zoneGrid, nodata,
                       [&](int row, int column) { maxPondingStorage[row][column] *= kMillimetresPerMetre; });
        // The exchange comes after the scaling, so that the values passed on are already in
        // millimetres.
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
    // Both conductivity directions must be there; one alone counts as none. RegisterRemainingGrids
    // passes the same condition to the heat model's output grids, and the two calls must agree.
    heat.BindGrids(gwConductivityX != nullptr && gwConductivityY != nullptr);
}

// A statistics file over the subbasins, kept in creation order; the step
// books into it by the role its text names.
void unsatzonmodellklasse::CreateStatistic(const NamedOutput& output, const char* text, int precision)
{
    // The record sits on the heap behind a unique_ptr, because raw pointers to its file and its
    // zone values are handed out below. When the statistics vector grows, only the unique_ptr
    // moves and those pointers stay valid. For the same reason zones must not be resized once the
    // file is open.
    auto statistic = std::make_unique<SoilStatistic>();
    std::string path = output.name;
    statistic->file = OpenZoneStatistic(statistic->zones, path, output.code, precision, text, moduleName,
                                        {ranking.records.data(), ranking.zoneCount});
    // The text is more than a heading: it selects the role under which the step finds this file
    // and its zone array. A text without a role still gives a file, which is kept in the list but
    // has no entry in stepStatistics. A second text with the same role would replace the first
    // one's entry.
    if (const uzstep::StatisticRole role = uzstep::StatisticRoleOfText(text); role != uzstep::kRoleNone) {
        stepStatistics.files[role] = statistic->file.get();
        statisticZones[role] = statistic->zones.data();
    }
    statistics.push_back(std::move(statistic));
}

void unsatzonmodellklasse::CreateStatistics()
{
    // The texts are passed both to the file and to uzstep::StatisticRoleOfText, so a change of
    // wording, even of blanks, has to be checked against that function or the step may no longer
    // find the file.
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
    // The substep count gets its file only with the dynamic step method. RegisterRemainingGrids
    // tests the same condition for the matching grid.
    if (parameters.methode == UnsatzonMethod::DynamicStep) {
        CreateStatistic(parameters.substepsStatistic, "Number_of_Substeps_per_Time_Step[-] ", 6);
    }
    if (const NamedOutput* thaw = heat.ThawDepthStatistic()) CreateStatistic(*thaw, "soil thaw depth [m] ", 5);
}

// Returns the files in the order of their creation: first those of CreateStatistics, then drainage
// and ponding, then glacier resizing, where these are on. The pointers remain owned by the model.
// ReleaseGrids releases the files but keeps the objects, so the pointers hold until the model is
// destroyed.
std::vector<const zonalstatistic*> unsatzonmodellklasse::GetStatistics() const
{
    std::vector<const zonalstatistic*> files;
    for (const auto& s : statistics) files.push_back(s->file.get());
    return files;
}

// There are three ways to a start state. With readgrid 1 or 3 everything is read and checked, and
// the method returns early. With readgrid 2 only the groundwater distance and, with ponding, the
// pond storage are read, and the columns are computed from them. Any other value is a cold start,
// where the groundwater table comes from ini_gw_level. The last two share the registrations and
// ComputeState.
void unsatzonmodellklasse::SetUpState()
{
    const auto& g = parameters.grids;
    const int readgrid = parameters.readgrid;
    StateGridFiles files(*this, stateInputs, initialStateDirectory);
    if (readgrid == 1 || readgrid == 3) {
        theta = files.Stack(g[kStackTheta], kTheta, layerCount);
        geodeticHeads = files.Stack(g[kStackGeodeticHeads], kGeodeticHeads, layerCount);
        hydraulicHeads = files.Stack(g[kStackHydraulicHeads], kHydraulicHeads, layerCount);
        heat.RegisterState(true, Cells(), layerCount, (*gridTable)[2].data, stateInputs);
        arcVeg.RegisterState(true, Cells(), layerCount, stateInputs);
        // The vegetation and the thaw of excess ice move the ground: the
        // elevation model takes it from the read boundaries, as the run
        // before left it.
        if (arcVeg.IsActive()) {
            double** ground = (*gridTable)[2].data;
            const SoilCells cells = Cells();
            ForGridCells(nrows, ncols, [&](int row, int column) {
                if (cells.Contains(row, column)) ground[row][column] = geodeticHeads[row][column][0];
            });
        }
        groundwaterDistance = files.Grid(g[kGridGroundwaterDistance], kGroundwaterDistance);
        groundwaterLevel = files.Grid(g[kGridGroundwaterLevel], kGroundwaterLevel);
        thetaAtGroundwater = files.Grid(g[kGridThetaAtGroundwater], kThetaInGwLevel);
        baseflow = files.Grid(g[kGridBaseflow], kBaseflow);
        if (parameters.Ponding()) pondingStorage = files.Grid(g[kGridPonding], kPondingStorage);
        // The check stands last because it needs the water contents, the boundaries, the
        // groundwater level and the excess ice of the vegetation coupling together. It is told
        // whether the content stack was stored in doubles, which decides if small deviations are
        // kept.
        CheckReadState(files.HoldsDoubles(g[kStackTheta]));
        return;
    }
    // Plain grids start with 0 in the domain and nodata outside. baseflow relies on this fill,
    // since ComputeState does not write it.
    const GridFill domain{.inside = 0.0, .outside = nodata, .mask = DomainMask(Cells())};
    const auto own = [&](const NamedOutput& file, const char* name) {
        return OwnGrid({file.name, name, file.code}, domain, kSoilGridEntry).data;
    };
    if (readgrid == 2) {
        groundwaterDistance = files.Grid(g[kGridGroundwaterDistance], kGroundwaterDistance);
        if (parameters.Ponding()) pondingStorage = files.Grid(g[kGridPonding], kPondingStorage);
    } else {
        // A divisor on a cold start only: readgrid 2 takes the groundwater
        // table from its grid.
        const std::string file = "control file " + GetControlFileName();
        CheckedValue(log, err::kControlValue, {file, "[unsatzon_model]"}, "ini_gw_level", parameters.iniGwLevel,
                     ValueDomain::Positive());
        groundwaterDistance = own(g[kGridGroundwaterDistance], kGroundwaterDistance);
        if (parameters.Ponding()) pondingStorage = own(g[kGridPonding], kPondingStorage);
    }
    // The stacks are made with the default fill, without a domain mask. ComputeState then writes
    // nodata into levels 1 and up of the cells outside and the start values into the cells inside.
    const auto stack = [&](const NamedOutput& file, const char* name) {
        return OwnStack({file.name, name, file.code}, layerCount, GridFill{}, kSoilGridEntry).stack;
    };
    geodeticHeads = stack(g[kStackGeodeticHeads], kGeodeticHeads);
    theta = stack(g[kStackTheta], kTheta);
    hydraulicHeads = stack(g[kStackHydraulicHeads], kHydraulicHeads);
    heat.RegisterState(false, Cells(), layerCount, (*gridTable)[2].data, stateInputs);
    arcVeg.RegisterState(false, Cells(), layerCount, stateInputs);
    baseflow = own(g[kGridBaseflow], kBaseflow);
    groundwaterLevel = own(g[kGridGroundwaterLevel], kGroundwaterLevel);
    thetaAtGroundwater = own(g[kGridThetaAtGroundwater], kThetaInGwLevel);
    // ComputeState writes into the stacks and grids registered above, so it must follow all of
    // them. The lower heat boundary is finished only afterwards, when the columns have their layer
    // boundaries and water contents.
    ComputeState();
    heat.FinishLowerBoundary(Cells(), (*gridTable)[2].data);
}

// A start state read from files holds, in every domain cell, a groundwater
// level that names one of the cell's soil layers and water contents its
// layers can hold: between theta_r (0 in layer 1, which the root uptake may
// empty) and theta_s of the cell's layer, with the excess ice where the
// vegetation coupling gives it. The level is checked before anything uses
// it as a layer index. A content off its range by at most
// kStartContentTolerance (the rounding of a state written as ASCII or in
// single precision) is set to the bound, with one WARNING for the stack. A
// stack of doubles holds what the run before held, bit for bit: the steps
// themselves may leave a content a rounding beyond its bound, and an
// unbroken run goes on from that value, so a continued one takes it as
// written too.
void unsatzonmodellklasse::CheckReadState(bool contentsAsWritten)
{
    const auto& g = parameters.grids;
    const SoilCells cells = Cells();
    // A temporary binding, filled only to learn where the vegetation coupling keeps its excess
    // ice. If excessIce is null afterwards, the soil table's ranges apply unchanged.
    unsatkernels::ColumnGridBinding binding;
    arcVeg.BindSolver(binding);
    const int L = layerCount;
    // Layers count from 1, with entry 0 for the surface, hence the extra element. The three arrays
    // are scratch space reused from cell to cell, and the counters below are plain variables, so
    // the loop must stay serial.
    std::vector<double> dz(static_cast<std::size_t>(L) + 1);
    std::vector<double> thetaSat(static_cast<std::size_t>(L) + 1);
    std::vector<double> thetaRes(static_cast<std::size_t>(L) + 1);
    long mended = 0;
    double largest = 0.0;
    const auto inside = [&](int row, int column) { return cells.Contains(row, column); };
    ForMaskedCells(nrows, ncols, inside, [&](int row, int column) {
        const SoilTableEntry& soil = cells.SoilOf(row, column);
        // A soil may have fewer layers than the stacks. Levels beyond its own are neither checked
        // nor changed.
        const int layers = std::min(L, soil.layers);
        // Later code cuts the level to a whole number to get a layer index, as GatherColumnCell
        // does: 3.4 means a table inside layer 3. A level outside the cell's layers would index
        // past its column, so it ends the run here.
        const double level = groundwaterLevel[row][column];
        if (!ValidStartLevel(level, layers)) {
            fatal(log, err::kControlValue, "the state grid ", g[kGridGroundwaterLevel].name, " of ", moduleName,
                  " holds ", level, " at row ", row, ", column ", column,
                  " (must name a soil layer of the cell, 1 to ", layers, "; a fraction places the table inside it)");
        }
        // The limits are copied anew for each cell, because the excess ice step below may change
        // them. The soil table entry is shared by all cells of that soil and must not be altered,
        // and the previous cell's changes must not carry over.
        for (int k = 0; k <= layers; ++k) {
            thetaSat[static_cast<std::size_t>(k)] = soil.theta_sat[static_cast<std::size_t>(k)];
            thetaRes[static_cast<std::size_t>(k)] = soil.theta_res[static_cast<std::size_t>(k)];
        }
        if (binding.excessIce != nullptr) {
            excessice::SetUpLayers(layers, geodeticHeads[row][column], binding.excessIce[row][column],
                                   soil.thickness.data(), soil.isArcVegType, nodata, dz.data(), thetaSat.data(),
                                   thetaRes.data());
        }
        // t points into the model's own stack, so a bounded value written below is at once the
        // start value of the run.
        double* t = theta[row][column];
        for (int k = 1; k <= layers; ++k) {
            const double least = k == 1 ? 0.0 : thetaRes[static_cast<std::size_t>(k)];
            const double most = thetaSat[static_cast<std::size_t>(k)];
            // The value as read is kept apart from the one being bounded, so that the error
            // message shows what the file holds.
            const double read = t[k];
            double bounded = read;
            const StartContent checked = MendStartContent(bounded, least, most);
            if (checked.wrong) {
                fatal(log, err::kControlValue, "the state stack ", g[kStackTheta].name, " of ", moduleName,
                      " holds ", read, " at row ", row, ", column ", column, ", layer ", k,
                      " (must lie between ", least, " and ", most, ", the range of this soil layer)");
            }
            // A content too far off has ended the run by now, whatever the file's precision. What
            // is left is a small deviation. Take theta_s = 0.45 and a read 0.4500001, within the
            // tolerance: from a single precision stack it is set to 0.45 and counted, from a stack
            // of doubles it stays 0.4500001 and is not counted.
            if (checked.excess > 0.0 && !contentsAsWritten) {
                t[k] = bounded;
                ++mended;
                largest = std::max(largest, checked.excess);
            }
        }
    });
    if (mended > 0 && log != nullptr) {
        *log << "WARNING: the state stack " << g[kStackTheta].name << " of " << moduleName << " holds " << mended
             << " water contents outside the range of their soil layer by at most " << largest
             << "; they are set to the nearest bound" << kEndEntry;
    }
}

// Computes the start columns in two passes: nodata for the cells outside, then boundaries, water
// contents, heads and groundwater table for the cells inside. With readgrid 2 the groundwater
// distance is input and is left untouched in both passes; on a cold start it is a result.
void unsatzonmodellklasse::ComputeState()
{
    const int L = layerCount;
    const bool fromDistance = parameters.readgrid == 2;
    double** ground = (*gridTable)[2].data;
    // Cells whose groundwater layer lay below the profile, per row.
    std::vector<int> clamped(static_cast<std::size_t>(nrows) + 1, 0);
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);

    const SoilCells cells = Cells();
    const auto outside = [&](int row, int column) { return !cells.Contains(row, column); };
    ForMaskedCells(nrows, ncols, outside, [&](int row, int column) {
        // Level 0 is not touched here; the loop sets only the soil layers 1 to L.
        for (int k = 1; k <= L; ++k) {
            geodeticHeads[row][column][k] = nodata;
            theta[row][column][k] = nodata;
            hydraulicHeads[row][column][k] = nodata;
        }
        if (!fromDistance) groundwaterDistance[row][column] = nodata;
        groundwaterLevel[row][column] = nodata;
        thetaAtGroundwater[row][column] = nodata;
    });

    // Cells are computed independently of each other, so they may run in parallel. Counting the
    // clamped cells per row keeps threads that work on different rows from writing to the same
    // counter. The body must not write to anything else that cells share.
    ParallelDomainCells(1, nrows, extents, zoneGrid, nodata, [&](int row, int column) {
        // This is the opposite of the mask used in the first pass, so a cell that was filled with
        // nodata there is not computed here.
        if (!cells.Contains(row, column)) return;
        const SoilTableEntry& soil = cells.SoilOf(row, column);
        // A soil with fewer layers than the stacks fills only its own
        // levels; the ones beyond stay as they are.
        const int layers = std::min(L, soil.layers);
        double* h = geodeticHeads[row][column];
        double* t = theta[row][column];
        // Each call feeds the next: the boundaries h are needed to place the groundwater layer u,
        // u and h give the water contents at equilibrium, and h and t give the hydraulic heads.
        // None of these calls can move up.
        LayerBoundaries(soil, layers, ground[row][column], h);
        int u = fromDistance ? GroundwaterLayerFromDistance(h, layers, groundwaterDistance[row][column])
                             : ColdStartGroundwaterLayer(layers, parameters.iniGwLevel);
        // u may be at most layers - 1, so that at least the lowest layer lies below it. In a soil
        // of 30 layers, a result of 30 or more becomes 29. The cell is counted for the warning,
        // and the run goes on.
        if (u > layers - 1) {
            u = layers - 1;
            ++clamped[static_cast<std::size_t>(row)];
        }
        EquilibriumTheta(soil, layers, u, h, t);
        HydraulicHeads(soil, layers, h, t, hydraulicHeads[row][column]);
        // The groundwater level is searched again in the finished column instead of being taken
        // from u, so the level, the distance and the content above the table match the water
        // contents just stored. With readgrid 2 only the level and the content are taken over, and
        // the distance keeps its read value.
        const GroundwaterSearch found = SearchGroundwater(soil, layers, h, t);
        if (!fromDistance) groundwaterDistance[row][column] = found.distance;
        groundwaterLevel[row][column] = found.level;
        thetaAtGroundwater[row][column] = found.thetaAbove;
    });

    // The rows are added up after the parallel loop has ended, so one warning covers the whole
    // grid.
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
    const SoilCells cells = Cells();
    const CellMask mask = DomainMask(cells);
    const auto domain = [&](int row, int column) { return cells.Contains(row, column); };
    // 0 in the domain, nodata outside, unless said.
    const GridFill zeroInside{.inside = 0.0, .outside = nodata, .mask = mask};
    // "own" registers a grid under this model's entry and returns its array. "output" is the short
    // form for a grid whose file name and write code come from the control file, starting at 0 in
    // the domain. Where the returned pointer is not stored, the grid has no member here and has to
    // be looked up by its name.
    const auto own = [&](const std::string& file, const std::string& name, int code, const GridFill& fill) {
        return OwnGrid({file, name, code}, fill, kSoilGridEntry).data;
    };
    const auto output = [&](const NamedOutput& file, const char* name) {
        return own(file.name, name, file.code, zeroInside);
    };
    // The registration gives a plain grid besides the stack, and each needs its own fill:
    // FillDomain sets the plain grid, FillDomainLevels the levels 1 to layerCount. The whole
    // record is kept, since its table index is needed again further down to mark the stack as
    // carried.
    const OwnedGrid flux = OwnStack({g[kStackFluxDown].name, kFluxDown, g[kStackFluxDown].code}, layerCount,
                                    GridFill{}, kSoilGridEntry);
    fluxDown = flux.stack;
    FillDomain(flux.data, nrows, ncols, 0.0, nodata, domain);
    FillDomainLevels(fluxDown, nrows, ncols, 1, layerCount, 0.0, nodata, domain);
    heat.RegisterLiquidShare(cells, layerCount);
    const std::string fluxDownExt = std::string(kFluxDown) + "ext";
    own(fluxDownExt, fluxDownExt, 0, zeroInside);

    rootZoneTheta = output(g[kGridSB1], gridname::kSoilWaterTop);
    // Despite the grid's name the values are suctions: SetRootZoneAndIrrigationGrids stores
    // PsiFromTheta of the root zone's mean content here. Until it does, the grid is 0 in the
    // domain.
    rootZoneSuction = own(gridname::kMeanThetaInRootZone, gridname::kMeanThetaInRootZone, 0, zeroInside);
    // These grids exist only with an irrigation table. Without one maxPumping has no array, which
    // is why CalcDrainablePoreVolume tests for it before doing anything.
    if (irrigationTable != nullptr) {
        irrigationCodes = (*gridTable)[RequireGrid(gridname::kIrrigationCodes)].data;
        output(g[kGridIrrigation], gridname::kIrrigationAmounts);
        maxPumping = own(gridname::kMaxPumping, gridname::kMaxPumping, 0, zeroInside);
        // The two irrigation thresholds start as nodata inside the domain too, so that a cell
        // without a valid irrigation code can be told from one whose threshold happens to be 0.
        const GridFill unset{.inside = nodata, .outside = nodata, .mask = mask};
        irrigationLow = own(gridname::kSoilWaterLow, gridname::kSoilWaterLow, 0, unset);
        irrigationHigh = own(gridname::kSoilWaterHigh, gridname::kSoilWaterHigh, 0, unset);
    }
    // If no other module has registered the ratio of real to potential evapotranspiration, the
    // model makes the grid itself, starting at 1 (no deficit). etr2etpOwned records that the grid
    // is its own.
    if (FindGrid(gridname::kEtrToEtp, false) <= 0 && irrigationTable != nullptr) {
        own("", gridname::kEtrToEtp, 0, GridFill{.inside = 1.0, .outside = nodata, .mask = mask});
        etr2etpOwned = true;
    }
    // The direct runoff grid takes precedence; the surface storage grid is used only when the
    // first is missing. The flag records which of the two siltingUp points at, because the pointer
    // alone does not show it. With neither grid, siltingUp is not set here.
    if (const int index = FindGrid(kDirectRunoffSiltingUp, false); index > 0) {
        siltingUp = (*gridTable)[index].data;
        siltingUpIsSurfaceStore = false;
    } else if (const int other = FindGrid(kSurfStorSiltingUp, false); other > 0) {
        siltingUp = (*gridTable)[other].data;
        siltingUpIsSurfaceStore = true;
    }
    gwTableExtern = own(gridname::kGWTableExtern, gridname::kGWTableExtern, 0, GridFill{});
    profileBalance = own("Balance", "Balance", 0, GridFill{});
    tangensBeta = own("tangens_beta", "tangens_beta", 0, zeroInside);
    // The grid gets the slope angle in radians: 45 degrees become 45 * 3.141592653 / 180 = 0.7854.
    // No tangent is taken at this point.
    ForMaskedCells(nrows, ncols, domain, [&](int row, int column) {
        tangensBeta[row][column] = slopeAngle[row][column] * kPi / 180.0;
    });
    output(g[kGridSB2], "SB_2_grid");
    output(g[kGridMacropores], "macropore_infiltration");
    if (parameters.methode == UnsatzonMethod::DynamicStep) output(parameters.substepsGrid, "number_of_substeps");
    output(g[kGridRoot], "ROOTgrid");
    output(g[kGridRecharge], gridname::kGroundwaterRecharge);
    output(g[kGridCapillaryRise], "Capillar_Uprise");
    output(g[kGridPercolation], "Percolation");
    output(g[kGridDirectRunoff], gridname::kDirectflow);
    output(g[kGridInterflow], gridname::kInterflow);
    output(g[kGridInfiltrationExcess], "infiltration_excess");
    own("total_infiltration", "total_infiltration", 0, zeroInside);
    // Unlike the outputs before it, this one keeps its pointer: InfiltrationExcess indexes it
    // without a null test, so the grid must be registered before the first time step.
    saturationMarker = output(g[kGridSaturation], "infiltration_saturation");
    heat.RegisterOutputGrids(cells, layerCount, geodeticHeads, gwConductivityX != nullptr && gwConductivityY != nullptr);
    if (parameters.Drainage()) {
        output(g[kGridDrainage], "drainage_flow");
        drainageLevel = own("drainage_level", "drainage_level", 0, GridFill{});
        // The drainage depth is turned into a layer number once, from the layer boundaries of the
        // start state, which SetUpState must have filled. The number is stored as a double like
        // any grid value and cut back to an integer in GatherColumnCell.
        ForMaskedCells(nrows, ncols, domain, [&](int row, int column) {
            drainageLevel[row][column] =
                DrainageLayer(geodeticHeads[row][column], layerCount, drainageDepth[row][column]);
        });
        CreateStatistic(parameters.statistics[kStatDrainage], "drainage discharge [mm per zone] (QDRAIN)", 5);
    }
    if (parameters.Ponding()) {
        CreateStatistic(parameters.statistics[kStatPonding], "ponding water storage content [mm per zone]  ", 5);
    }
    // A fully glacierized cell keeps the root zone, profile water, root
    // depth and flux stack of its last computed step; on a cell the yearly
    // glacier update glacierizes fully they are those of the step before it,
    // which a continued run takes as the former part left them
    // (carried_state.bin).
    if (gridTable != nullptr) {
        for (const char* kept : {gridname::kSoilWaterTop, gridname::kMeanThetaInRootZone, "SB_2_grid", "ROOTgrid"}) {
            (*gridTable)[RequireGrid(kept)].carried = true;
        }
        (*gridTable)[flux.index].carried = true;
    }
    SetRootZoneAndIrrigationGrids();
    // Compares the state files this run has read with the output files registered so far, so that
    // the run does not write over its own start state. It has to stand after the registrations
    // above, or their files would be missed. A cold start has read nothing and skips it.
    if (gridTable != nullptr && !stateInputs.empty()) {
        CheckNoInputOverwritten(*log, stateInputs, RegisteredGridOutputs(*gridTable, outputDirectory));
    }
}

void unsatzonmodellklasse::SetRootZoneAndIrrigationGrids()
{
    if (irrigationTable == nullptr) return;
    const int L = layerCount;
    // The irrigation thresholds are converted with the parameters of layer 2, or of layer 1 when
    // the stacks have only one layer.
    const int thresholdLayer = std::min(2, L);
    double** rootDepth = layerGrids[1].rootDepth;
    double** landuse = layerGrids[1].landuse;
    // Entry 0 of both tables holds the number of entries in its code field, so valid codes run
    // from 1 to that number. Without a land use table the count is 0 and no land use passes the
    // test below.
    const int irrigationEntries = irrigationTable[0].code;
    const int landuseEntries = landuseTable != nullptr ? landuseTable[0].code : 0;
    const SoilCells cells = Cells();
    const auto domain = [&](int row, int column) { return cells.Contains(row, column); };
    ForMaskedCells(nrows, ncols, domain, [&](int row, int column) {
        const SoilTableEntry& soil = cells.SoilOf(row, column);
        const double* t = theta[row][column];
        const double sb1 = RootZoneMeanTheta(soil, L, t, rootDepth[row][column]);
        rootZoneTheta[row][column] = sb1;
        // The root zone mean is converted with the retention curve of layer 1, whatever layers the
        // roots reach.
        rootZoneSuction[row][column] = soil.PsiFromTheta(1, sb1, -1.0, -1.0);

        const double code = irrigationCodes[row][column];
        // Written as a negated range so that a value that is not a number fails as well. The
        // return leaves only this cell, whose two thresholds stay nodata; its root zone values
        // above are already set. A code of 2.0 in a table of 5 entries passes and selects entry 2.
        if (code == nodata || !(code >= 1.0 && code <= irrigationEntries)) return;
        const IrrigationTableEntry& irrigation = irrigationTable[static_cast<int>(code)];
        irrigationLow[row][column] = soil.ThetaFromPsi(thresholdLayer, irrigation.psi_dry, -1.0, -1.0);
        // The upper threshold normally comes from the irrigation entry's psi_wet. Method 4
        // replaces it with the HReduDry suction of the cell's land use in layer 1. If that land
        // use code is outside the table, psi_wet stays in force.
        double wet = irrigation.psi_wet;
        if (irrigation.method == kIrrigationByEtrRatio) {
            const double use = landuse[row][column];
            if (use >= 1.0 && use <= landuseEntries) wet = landuseTable[static_cast<int>(use)].HReduDry;
        }
        irrigationHigh[row][column] = soil.ThetaFromPsi(thresholdLayer, wet, -1.0, -1.0);
    });
}

// ------------------------------------------------------------ step 22

void unsatzonmodellklasse::FinishStartState()
{
    SetGlacierShares();
    LogSoilWaterAtStart();
    responseUnits.BindGrids();
    fieldCapacity.Init(Cells(), {layerCount, theta, rootZoneTheta, &layerGrids});
}

// Picks the grid the glacier fractions come from. Without an ice and firn grid or a glacier mass
// balance grid it returns at once, and glacierShares and glacierFraction are left as they were.
// With a mass balance and a glacierized cell grid, the fractions can change during the run, so the
// old ones are bound too and a statistics file for glacier resizing is added. In every other case
// the ice and firn grid is required.
void unsatzonmodellklasse::SetGlacierShares()
{
    const bool iceFirn = FindGrid(gridname::kIceFirn, false) > 0;
    const bool massBalance = FindGrid(kGlacierMassBalance, false) > 0;
    if (!iceFirn && !massBalance) return;
    if (massBalance && FindGrid(gridname::kGlacierizedCells, false) > 0) {
        glacierFraction = (*gridTable)[RequireGrid(gridname::kGlacierizedCells)].data;
        glacierFractionOld = (*gridTable)[RequireGrid(kGlacierizedCellsOld)].data;
        // A copy of the profile moisture entry: the new file takes over its write code, and only
        // the name differs. The copy leaves the control file parameters unchanged.
        NamedOutput resizing = parameters.statistics[kStatProfileMoisture];
        resizing.name = ImmobilisedFileName(resizing.name);
        glacierResizingFile = resizing.name;
        CreateStatistic(resizing,
                        "immobilised or mobilised soil water by glacier resizing 0..profile depth per zone ", 5);
    } else {
        glacierFraction = (*gridTable)[RequireGrid(gridname::kIceFirn)].data;
    }
    // One element more than there are zones, as the shares are indexed by rank and
    // GatherColumnCell treats only ranks above 0 as subbasins. All processes get the full array,
    // but only process 0 counts the shares; the others keep the initial values.
    glacierShares.assign(static_cast<std::size_t>(ranking.zoneCount) + 1, SubbasinGlacierShare{});
    if (processRank != 0) return;
    CountGlacierShares();
}

// The shares anew from the glacier fractions; a subbasin once a glacier
// subbasin stays one (dynamic glaciers may give it its first cells at the
// yearly update).
void unsatzonmodellklasse::CountGlacierShares()
{
    // Only the sums go back to zero, which makes the method repeatable. Resetting hasGlacier as
    // well would drop a subbasin whose glacier has melted away.
    for (SubbasinGlacierShare& share : glacierShares) {
        share.glacierShareSum = 0.0;
        share.openShareSum = 0.0;
    }
    ForMaskedCells(nrows, ncols, ZoneCells{zoneGrid, nodata}, [&](int row, int column) {
        // The zone grid holds codes, while the shares are ordered by rank. The range test comes
        // first because the code is the index into codeToIndex; cells with a code outside it are
        // left out of both sums.
        const int code = static_cast<int>(SubmodelZoneCodeOf(zoneGrid[row][column]));
        if (code < 0 || code > ranking.highestCode) return;
        const int rank = ranking.codeToIndex[static_cast<std::size_t>(code)];
        SubbasinGlacierShare& share = glacierShares[static_cast<std::size_t>(rank)];
        const double fraction = glacierFraction[row][column];
        // Each cell counts as one, split between the two sums. A fraction of 0.3 adds 0.3 to the
        // glacier and 0.7 to the open share; 1.2 is cut to 1 and adds 1 and 0. Zero or a negative
        // value, such as a negative nodata, makes the cell fully open. The two sums together thus
        // give the number of cells counted in the subbasin.
        if (fraction > 0.0) {
            const double g = std::min(fraction, 1.0);
            share.hasGlacier = true;
            share.glacierShareSum += g;
            share.openShareSum += 1.0 - g;
        } else {
            share.openShareSum += 1.0;
        }
    });
}

// ------------------------------------------------------------ whole-grid operations on the columns

unsatkernels::ProfileGrids unsatzonmodellklasse::ProfileView() const
{
    // Collects the column grids for the whole-grid kernels as pointers, so these kernels write
    // straight into the model's state. Without a soil table the number of entries is given as 0.
    // The glacier fraction is not set here; CalcDrainablePoreVolume adds it where it is needed.
    unsatkernels::ProfileGrids g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.nodata = nodata;
    g.zone = zoneGrid;
    g.processRegion = processRegionGrid;
    g.processNumber = processRank;
    g.soilIndex = soilTypes;
    g.soilTable = soilTable;
    g.soilEntries = soilTable != nullptr ? soilEntries : 0;
    g.geodeticHeads = geodeticHeads;
    g.theta = theta;
    g.groundwaterLevel = groundwaterLevel;
    g.groundwaterDistance = groundwaterDistance;
    g.baseflow = baseflow;
    return g;
}

void unsatzonmodellklasse::CalcDrainablePoreVolume()
{
    // Without an irrigation table nothing pumps, and Max_Pumping does not exist.
    if (!IsActive() || gridsReleased || irrigationTable == nullptr || maxPumping == nullptr) return;
    unsatkernels::ProfileGrids grids = ProfileView();
    // The columns under dynamic glaciers stand for the open share: the
    // limit is over the whole cell, as irrigation delivers its amounts.
    const auto grid = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    // Both extents are looked up at each call and may be null, so the method also works in a run
    // without glaciers.
    grids.glacierFraction = uzstep::DynamicGlacierExtent(grid(gridname::kGlacierizedCells), grid(kGlacierizedCellsOld));
    unsatkernels::CalcDrainablePoreVolumeGrid(grids, maxPumping);
}

// The input is taken by value, so setting the coupling flag here does not change the caller's
// copy. The flag is the only thing the model adds to the kernel's calculation.
double unsatzonmodellklasse::GroundwaterCouplingFlux(unsatkernels::GroundwaterCouplingInput in) const
{
    in.externalTable = externalTableCoupled;
    return unsatkernels::GroundwaterCouplingFlux(in);
}

void unsatzonmodellklasse::CalcGroundwaterLevelInProfile(int /*externalTimeStep*/)
{
    if (!IsActive() || gridsReleased || gwTableExtern == nullptr) return;
    // From this call on, GroundwaterCouplingFlux works with the external table. The flag is set
    // only after the test above, so a model that is off or already released does not switch over.
    // profileScratch is a member handed to the kernel, so two of these calls must not run at the
    // same time.
    externalTableCoupled = true;
    unsatkernels::CalcGroundwaterLevelInProfileGrid(ProfileView(), gwTableExtern, profileBalance, profileScratch);
}

// Passes one column to the saturation excess kernel and returns the depth used and the excess
// through its arguments. The caller must give a soilIndex that is valid in the soil table, as it
// is used unchecked, and arrays that cover all layers of that soil: the kernel gets the soil's own
// layer count, not the model's.
void unsatzonmodellklasse::InfiltrationExcess(int row, int column, int clayLayer, double& depthUsed, int soilIndex,
                                              double capacityFactor, const double* dz, const double* z,
                                              const double* theta, double& input, double& excess)
{
    unsatkernels::SaturationExcessInput in;
    in.soil = &soilTable[soilIndex];
    in.n = in.soil->layers;
    in.dz = dz;
    in.z = z;
    in.theta = theta;
    in.groundwaterDistance = groundwaterDistance[row][column];
    // clayGrid says only that a clay depth grid is in use; the layer itself comes from the caller.
    in.clayGrid = clayDepth != nullptr;
    in.clayLayer = clayLayer;
    in.capacityFactor = capacityFactor;
    in.nodata = nodata;
    const unsatkernels::SaturationExcessResult out =
        unsatkernels::SaturationExcess(in, input, saturationMarker[row][column]);
    depthUsed = out.depth;
    excess = out.excess;
}

// Collects the scalars of one cell for the column kernels. It changes nothing in the model. The
// cell must lie in the domain, since its soil entry and groundwater level are read without a test.
unsatkernels::ColumnCell unsatzonmodellklasse::GatherColumnCell(int row, int column) const
{
    unsatkernels::ColumnCell cell;
    const SoilTableEntry* soil = &Cells().SoilOf(row, column);
    cell.soil = soil;
    // Cuts off the fraction: a level of 7.6 gives layer 7. The position inside the layer is not
    // lost, because the distance to the table is passed beside it.
    cell.groundwaterLayer = static_cast<int>(groundwaterLevel[row][column]);
    cell.groundwaterDistance = groundwaterDistance[row][column];
    // The drainage fields are filled only when the switch is on and both grids are there;
    // otherwise they keep the defaults of ColumnCell.
    if (parameters.Drainage() && drainageLevel != nullptr && drainageDistance != nullptr) {
        cell.drainageLayer = static_cast<int>(drainageLevel[row][column]);
        cell.drainDistance = drainageDistance[row][column];
    }
    cell.cellSize = cellsize;
    cell.nodata = nodata;
    double** thawDepth = heat.PermafrostThawDepth();
    // Without a thaw depth grid the field gets nodata, not 0, which would read as ground frozen up
    // to the surface.
    cell.thawDepth = thawDepth != nullptr ? thawDepth[row][column] : nodata;
    const double code = SubmodelZoneCodeOf(zoneGrid[row][column]);
    // The way from cell to channel density goes over the zone code and its rank. Each index is
    // tested before it is used: the code against the highest code, the rank against 0 and the size
    // of the density list. If a test fails, networkDensity keeps its default.
    if (code >= 0.0 && code <= ranking.highestCode) {
        const int rank = ranking.codeToIndex[static_cast<size_t>(code)];
        if (rank > 0 && static_cast<size_t>(rank) < subbasins.channelDensity.size()) {
            cell.networkDensity = subbasins.channelDensity[static_cast<size_t>(rank)];
        }
    }
    cell.tangensBeta = tangensBeta != nullptr ? tangensBeta[row][column] : 0.0;
    cell.maxratio = soil->maxratio;
    cell.clayKsat = parameters.kSatClay;
    cell.reducedKsat = heat.ReducedKsat();
    cell.dSEeffectivenessSoil = layeredSnow.Parameters().dSEeffectivenessSoil;
    cell.vegetationSwitch = arcVeg.Parameters().arcVegSwitch;
    cell.interaction = parameters.surfaceWaterInteraction;
    return cell;
}

// ------------------------------------------------------------ release

void unsatzonmodellklasse::ReleaseGrids()
{
    // The flag makes a second call harmless, which is needed because the destructor calls this
    // method again after a release at the end of the run. It also stops CalcDrainablePoreVolume
    // and CalcGroundwaterLevelInProfile from using grids that are gone.
    if (gridsReleased) return;
    gridsReleased = true;
    for (auto& s : statistics) s->file->Release();
    ReleaseOwnGrids();
}

// Covers a model that is destroyed without having been released before, for instance when the run
// ends early.
unsatzonmodellklasse::~unsatzonmodellklasse() { ReleaseGrids(); }
