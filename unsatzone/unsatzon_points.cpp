// The control point of the unsaturated zone (its point files,
// unsatzone/control_point.h) and the optional grids derived from the soil
// profile of every cell (field capacity and relative root-zone moisture,
// unsatzone/field_capacity.h).
#include <algorithm>
#include <string>

#include "frame/diag_stream.h"
#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "unsatzone/unsatzon.h"

namespace {

constexpr const char* kMinFieldCapacity = "minFieldCapacity_mm";
constexpr const char* kMaxFieldCapacity = "maxFieldCapacity_mm";
constexpr const char* kUsableFieldCapacity = "usableFieldCapacity_mm";
constexpr const char* kUsableFieldCapacityPercent = "usableFieldCapacity_perc";
constexpr const char* kRelativeRootZoneMoisture = "SB_1_REL_grid";

// The grids of the other-data file before the land-use layers, in the order
// of uzpoint::OtherDataValue (null: the value does not come from a grid).
constexpr const char* kOtherDataGrids[uzpoint::kOtherFixedCount] = {
    "directflow",          "interflow",          "baseflow",          nullptr,
    "river_infiltration",  "river_exfiltration", "groundwater_recharge", "Capillar_Uprise",
    "Percolation",         "macropore_infiltration", "drainage_flow", gridname::kPondingStorage,
    "infiltration_excess", "groundwater_distance", "groundwater_level", "ROOTgrid",
    gridname::kAlbedo,     gridname::kSurfaceEvaporationResistance,
};

}  // namespace

// ------------------------------------------------------------ control point

bool unsatzonmodellklasse::ControlPointOfThisProcess() const
{
    // Decides which process owns the control point, so that in a run split into regions only the
    // process holding the cell creates the files.
    const int row = parameters.controlRow;
    const int column = parameters.controlColumn;
    // Must come before the grid access below, because row and column serve directly as 1-based
    // indices and 0 0 means that no point was asked for.
    if (row < 1 || column < 1) return false;
    // Without a region grid there is no split and the cell counts as this process's own; otherwise
    // the region value of the cell has to equal the rank.
    return processRegionGrid == nullptr || static_cast<int>(processRegionGrid[row][column]) == processRank;
}

void unsatzonmodellklasse::CreateControlPointFiles()
{
    // On the other processes nothing is created, and AddControlPointRecords and FlushPointFiles
    // rely on Exists() to skip their work there.
    if (!ControlPointOfThisProcess()) return;
    uzpoint::ControlPointFiles::Layout layout;
    layout.row = parameters.controlRow;
    layout.column = parameters.controlColumn;
    layout.layers = layerCount;
    layout.landuseLayers = landuseLayerCount;
    layout.paths[uzpoint::kFileBottomFlux] = parameters.pointFiles[kPointBottomFluxes];
    layout.paths[uzpoint::kFileTheta] = parameters.pointFiles[kPointTheta];
    layout.paths[uzpoint::kFileHeads] = parameters.pointFiles[kPointHeads];
    layout.paths[uzpoint::kFileOtherData] = parameters.pointFiles[kPointOtherData];
    layout.paths[uzpoint::kFileEtrDetail] = parameters.pointFiles[kPointEtrDetail];
    layout.paths[uzpoint::kFileInterflow] = parameters.pointFiles[kPointInterflow];
    layout.temperature = heat.IsOn();
    layout.paths[uzpoint::kFileTemperature] = heat.temperaturePointFile;
    controlPoint.Create(*log, layout);
    // The capture gets the same cell and layer count as the files, since AddControlPointRecords
    // later copies its per-layer values into their records by the same layer index.
    controlCapture.Prepare(layout.row, layout.column, layerCount);
}

void unsatzonmodellklasse::BindControlPointGrids()
{
    // Looks a grid up without requiring it: an index of 0 or less becomes a null pointer, which
    // AddControlPointRecords writes as nodata.
    const auto optional = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    // Starting from a fresh list of null pointers keeps one slot per fixed value, even for those
    // without a grid, and prevents a second call from appending the land-use grids twice.
    controlGrids.assign(uzpoint::kOtherFixedCount, nullptr);
    for (std::size_t i = 0; i < uzpoint::kOtherFixedCount; ++i) {
        if (kOtherDataGrids[i] != nullptr) controlGrids[i] = optional(kOtherDataGrids[i]);
    }
    // Each land-use layer adds six grids behind the fixed ones, so layer i starts at index
    // kOtherFixedCount + 6 * (i - 1). Missing grids are pushed as null too, otherwise the later
    // values would move into the wrong columns. Changing the order of this list changes the order
    // of the values in the record.
    for (int i = 1; i <= landuseLayerCount; ++i) {
        const LanduseLayerGrids& g = layerGrids[static_cast<std::size_t>(i)];
        for (double** grid : {g.leafAreaIndex, g.vegetationCover, g.canopyResistance, g.interceptionResistance,
                              g.rootDepth, g.roughnessLength}) {
            controlGrids.push_back(grid);
        }
    }
}

// Adds one record per point file for the given date, taking layer values from the stacks, cell
// values from the grids bound by BindControlPointGrids and the rest from the solver's capture.
void unsatzonmodellklasse::AddControlPointRecords(const ModelDate& date)
{
    if (!controlPoint.Exists()) return;
    const int row = parameters.controlRow;
    const int column = parameters.controlColumn;
    const int L = layerCount;
    // Fills elements 1..L of a new record, one per soil layer; a stack that does not exist still
    // gives a record, filled with nodata, so the file keeps its row for this date.
    const auto layers = [&](uzpoint::ControlPointFile file, double*** stack) {
        double* v = controlPoint.Buffer(file).Add(date);
        for (int k = 1; k <= L; ++k) v[k] = stack != nullptr ? stack[row][column][k] : nodata;
    };
    layers(uzpoint::kFileBottomFlux, fluxDown);
    layers(uzpoint::kFileTheta, theta);
    layers(uzpoint::kFileHeads, hydraulicHeads);
    // Stricter than the creation of the file, which asks only for IsOn(): with method 0 no
    // temperature records are added.
    if (heat.IsOn() && heat.method > 0) layers(uzpoint::kFileTemperature, heatGrids.temperature);

    // The cell's column values of the solver (not with response units,
    // whose members the solver does not compute).
    if (!HrusInUse()) {
        const uzpoint::ControlCellCapture& c = controlCapture;
        double* other = controlPoint.Buffer(uzpoint::kFileOtherData).Add(date);
        for (std::size_t i = 0; i < controlGrids.size(); ++i) {
            double** grid = controlGrids[i];
            // Values in a record count from 1 while the grid list counts from 0, hence the shift:
            // grid 0 goes to element 1.
            other[i + 1] = grid != nullptr ? grid[row][column] : nodata;
        }
        // Infiltration is taken from the capture instead of a grid, so this has to follow the
        // loop, which has already written to the same element.
        other[uzpoint::kOtherInfiltration + 1] = c.computed ? c.infiltration : nodata;
        double* etr = controlPoint.Buffer(uzpoint::kFileEtrDetail).Add(date);
        double* interflow = controlPoint.Buffer(uzpoint::kFileInterflow).Add(date);
        // The evapotranspiration record also uses element 0, giving L + 1 values, whereas
        // interflow starts at layer 1. If the solver did not compute the cell, all of them become
        // nodata.
        for (int k = 0; k <= L; ++k) {
            const auto i = static_cast<std::size_t>(k);
            etr[k] = c.computed ? c.etr[i] : nodata;
            if (k >= 1) interflow[k] = c.computed ? c.interflow[i] : nodata;
        }
    }
    // Comes last because the record pointers obtained from Add are filled up to here; a flush in
    // between could write incomplete records.
    controlPoint.FlushFull(*log);
}

void unsatzonmodellklasse::FlushPointFiles()
{
    if (!IsActive()) return;
    if (controlPoint.Exists()) controlPoint.FlushAll(*log);
    FlushTracerPointFiles();
    using namespace uzstep;
    // The files are flushed in this listed order, independent of the numbering of the roles. A
    // role without a file is skipped, but a role missing from the list would not be flushed here.
    static constexpr StatisticRole kFlushOrder[] = {
        kRoleDirectRunoff,      kRoleInterflow,         kRoleBaseflow,      kRoleRiverInfiltration,
        kRoleRiverExfiltration, kRoleTotalRunoff,       kRoleRootZoneMoisture, kRoleProfileMoisture,
        kRoleGlacierResizing,   kRoleRootDepth,         kRoleGroundwaterLevel, kRoleRecharge,
        kRoleTotalInfiltration, kRoleMacropores,        kRoleSubsteps,      kRoleInfiltrationExcess,
        kRolePonding,           kRoleDrainage,          kRoleThawDepth,
    };
    for (StatisticRole role : kFlushOrder) {
        if (zonalstatistic* file = stepStatistics.files[role]; file != nullptr) file->Flush();
    }
    for (UzTracer& tracer : tracerSet) tracer.statistic->Flush();
}

// ------------------------------------------------------------ derived grids

void unsatzonmodellklasse::BindFieldCapacityGrids()
{
    const char* names[] = {kMinFieldCapacity, kMaxFieldCapacity, kUsableFieldCapacity, kUsableFieldCapacityPercent};
    double** grids[4] = {};
    for (int i = 0; i < 4; ++i) {
        const int index = FindGrid(names[i], false);
        // All four grids or none: one missing name ends the binding before fieldCapacityGrids is
        // set, so UpdateFieldCapacityGrids has no partly bound set to handle.
        if (index <= 0) return;
        grids[i] = (*gridTable)[index].data;
    }
    fieldCapacityGrids = {grids[0], grids[1], grids[2], grids[3]};
    // Has to be built before the first update, which looks up the entry of each cell's soil type
    // in it.
    fieldCapacityTable = unsatkernels::FieldCapacityTable(soilTable, layerCount);
    UpdateFieldCapacityGrids();
}

double unsatzonmodellklasse::LargestRootDepth(int row, int column) const
{
    // Starting at 0 means that a cell without any root depth grid gives 0 and that negative
    // entries are ignored: depths of 0.4, 1.1 and -1 give 1.1.
    double R = 0.0;
    for (int i = 1; i <= landuseLayerCount; ++i) {
        double** grid = layerGrids[static_cast<std::size_t>(i)].rootDepth;
        if (grid != nullptr) R = std::max(R, grid[row][column]);
    }
    return R;
}

void unsatzonmodellklasse::UpdateFieldCapacityGrids()
{
    // Without bound grids this returns at once, so callers need not know whether the outputs were
    // requested.
    if (!fieldCapacityGrids) return;
    const DerivedGrids& g = *fieldCapacityGrids;
    const int L = layerCount;
    // Rows may be worked on in parallel because each one writes only its own cells and just reads
    // the shared tables and stacks.
    ParallelRows(1, nrows, LoopWork{static_cast<std::int64_t>(nrows) * ncols}, [&](int row) {
        for (int column = 1; column <= ncols; ++column) {
            unsatkernels::FieldCapacityValues v;
            if (IsDomainCell(row, column)) {
                // The soil type is used as a table index and is therefore read only after the
                // domain test.
                const int entry = static_cast<int>(soilTypes[row][column]);
                v = unsatkernels::FieldCapacityOfCell(soilTable[entry], fieldCapacityTable.Of(entry), L,
                                                      theta[row][column], LargestRootDepth(row, column), nodata);
            } else {
                // Cells outside the domain are written as well, so every cell is set on each
                // update and no earlier value remains.
                v.minimum = v.maximum = v.usable = v.usablePercent = nodata;
            }
            g.minimum[row][column] = v.minimum;
            g.maximum[row][column] = v.maximum;
            g.usable[row][column] = v.usable;
            g.usablePercent[row][column] = v.usablePercent;
        }
    });
}

void unsatzonmodellklasse::BindRelSoilMoistureGrid()
{
    const int index = FindGrid(kRelativeRootZoneMoisture, false);
    // When the grid is absent the pointer is not set, and UpdateRelSoilMoistureGrid depends on
    // that to do nothing.
    if (index <= 0) return;
    relativeMoistureGrid = (*gridTable)[index].data;
    UpdateRelSoilMoistureGrid();
}

void unsatzonmodellklasse::UpdateRelSoilMoistureGrid()
{
    // Both the target and the root-zone water content are needed; if either is missing, the grid
    // keeps its present contents.
    if (relativeMoistureGrid == nullptr || rootZoneTheta == nullptr) return;
    const int L = layerCount;
    ParallelRows(1, nrows, LoopWork{static_cast<std::int64_t>(nrows) * ncols}, [&](int row) {
        for (int column = 1; column <= ncols; ++column) {
            // The default for cells outside the domain; only domain cells replace it with the
            // value computed from their soil entry and largest root depth.
            double value = nodata;
            if (IsDomainCell(row, column)) {
                const int entry = static_cast<int>(soilTypes[row][column]);
                value = unsatkernels::RelativeRootZoneMoisture(soilTable[entry], L, rootZoneTheta[row][column],
                                                               LargestRootDepth(row, column), nodata);
            }
            relativeMoistureGrid[row][column] = value;
        }
    });
}
