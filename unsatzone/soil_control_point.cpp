/*
 * Records the time series of one chosen cell. Init creates the point files only in the process
 * that holds the cell, and their existence is what switches the other steps on. BindSolver then
 * keeps pointers to the solver's stacks and to the named grids, and hands the solver a capture to
 * fill. After each solver pass AddRecords copies layers, grid values and captured values into the
 * file buffers, so it needs both earlier calls. Values without a source become nodata.
 */
#include "unsatzone/soil_control_point.h"

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"

namespace {

// The grids of the other-data file before the land-use layers, in the order
// of uzpoint::OtherDataValue (null: the value does not come from a grid).
constexpr const char* kOtherDataGrids[uzpoint::kOtherFixedCount] = {
    gridname::kDirectflow, gridname::kInterflow, gridname::kBaseflow, nullptr,
    "river_infiltration",  "river_exfiltration", gridname::kGroundwaterRecharge, "Capillar_Uprise",
    "Percolation",         "macropore_infiltration", "drainage_flow", gridname::kPondingStorage,
    "infiltration_excess", gridname::kGroundwaterDistance, "groundwater_level", "ROOTgrid",
    gridname::kAlbedo,     gridname::kSurfaceEvaporationResistance,
};

}  // namespace

void SoilControlPoint::Check(int row, int column) const
{
    const int nrows = model_.GetNrows();
    const int ncols = model_.GetNcols();
    const std::string& name = model_.GetModuleName();
    if (row < 0 || row > nrows) {
        fatal(model_.GetLog(), err::kControlPointRow, "in modul ", name, ":\n", "row index (", row,
              ") for output-cell must be between ", 1, " and ", nrows, " (Input as row col) or 0 0 ");
    }
    if (column < 0 || column > ncols) {
        fatal(model_.GetLog(), err::kControlPointColumn, "in modul ", name, ":\n", "column index (", column,
              ") for output-cell must be between ", 1, " and ", ncols, " (Input as row col) ");
    }
}

// Leaves the component inactive by returning before the files are created. The test for row and
// column below 1 must come before the region test, which indexes the grid with them.
void SoilControlPoint::Init(const Setup& setup)
{
    setup_ = setup;
    const SoilCells& cells = setup.cells;
    if (setup.row < 1 || setup.column < 1) return;
    double** region = cells.processRegion;
    if (region != nullptr && static_cast<int>(region[setup.row][setup.column]) != cells.processRank) return;
    uzpoint::ControlPointFiles::Layout layout;
    layout.row = setup.row;
    layout.column = setup.column;
    layout.layers = setup.layers;
    layout.landuseLayers = setup.landuseLayers;
    layout.paths = setup.paths;
    layout.temperature = setup.temperature;
    files_.Create(*model_.GetLog(), layout);
    capture_.Prepare(layout.row, layout.column, setup.layers);
}

// ------------------------------------------------------------ the step

void SoilControlPoint::BindSolver(unsatkernels::ColumnGridBinding& b, const std::vector<LanduseLayerGrids>& layers,
                                  bool hrus, double*** temperature, bool temperatureRecords)
{
    // An inactive component leaves `b.control` as it was. An active one keeps the address of `b`,
    // so the binding has to outlive the records that read it.
    if (!IsActive()) return;
    columns_ = &b;
    hrus_ = hrus;
    temperature_ = temperature;
    temperatureRecords_ = temperatureRecords;
    BindOtherData(layers);
    b.control = hrus ? nullptr : &capture_;
}

// Resolves the grids once, so records need no lookup by name; a grid that is not found stays null
// and is recorded as nodata. Six grids per land-use layer follow the fixed ones: with 18 fixed
// values, the vegetation cover of layer 2 has index 18 + 6 + 1 = 25 and goes to slot 26 of the
// record.
void SoilControlPoint::BindOtherData(const std::vector<LanduseLayerGrids>& layers)
{
    const GridTable& table = *model_.GetGridTable();
    otherGrids_.assign(uzpoint::kOtherFixedCount, nullptr);
    for (std::size_t i = 0; i < uzpoint::kOtherFixedCount; ++i) {
        if (kOtherDataGrids[i] == nullptr) continue;
        if (const int index = model_.FindGrid(kOtherDataGrids[i], false); index > 0) otherGrids_[i] = table[index].data;
    }
    // Land-use layers count from 1, so the vector must hold landuseLayers + 1 elements.
    for (int i = 1; i <= setup_.landuseLayers; ++i) {
        const LanduseLayerGrids& g = layers[static_cast<std::size_t>(i)];
        for (double** grid : {g.leafAreaIndex, g.vegetationCover, g.canopyResistance, g.interceptionResistance,
                              g.rootDepth, g.roughnessLength}) {
            otherGrids_.push_back(grid);
        }
    }
}

void SoilControlPoint::AddRecords(const ModelDate& date)
{
    if (!IsActive()) return;
    const unsatkernels::ColumnGridBinding& b = *columns_;
    const int row = setup_.row;
    const int column = setup_.column;
    const double nodata = setup_.cells.nodata;
    const auto layers = [&](uzpoint::ControlPointFile file, double*** stack) {
        double* v = files_.Buffer(file).Add(date);
        // The slots are numbered like the soil layers, from 1; a stack that was not bound still
        // gets a record, filled with nodata.
        for (int k = 1; k <= setup_.layers; ++k) v[k] = stack != nullptr ? stack[row][column][k] : nodata;
    };
    layers(uzpoint::kFileBottomFlux, b.qDown);
    layers(uzpoint::kFileTheta, b.theta);
    layers(uzpoint::kFileHeads, b.heads);
    if (temperatureRecords_) layers(uzpoint::kFileTemperature, temperature_);
    // With response units the solver got no capture, so these three files receive no records.
    if (!hrus_) AddColumnRecords(date);
    // Comes after every file has its record of this date, so a buffer filled by this step is
    // written now.
    files_.FlushFull(*model_.GetLog());
}

// The cell's column values of the solver.
void SoilControlPoint::AddColumnRecords(const ModelDate& date)
{
    const int row = setup_.row;
    const int column = setup_.column;
    const double nodata = setup_.cells.nodata;
    const uzpoint::ControlCellCapture& c = capture_;
    double* other = files_.Buffer(uzpoint::kFileOtherData).Add(date);
    for (std::size_t i = 0; i < otherGrids_.size(); ++i) {
        double** grid = otherGrids_[i];
        other[i + 1] = grid != nullptr ? grid[row][column] : nodata;
    }
    // Must follow the loop, which writes nodata wherever the grid is null; infiltration comes from
    // the capture instead. `computed` is false when the solver did not fill the capture since it
    // was last cleared, and then no old value is recorded.
    other[uzpoint::kOtherInfiltration + 1] = c.computed ? c.infiltration : nodata;
    double* etr = files_.Buffer(uzpoint::kFileEtrDetail).Add(date);
    double* interflow = files_.Buffer(uzpoint::kFileInterflow).Add(date);
    for (int k = 0; k <= setup_.layers; ++k) {
        const auto i = static_cast<std::size_t>(k);
        etr[k] = c.computed ? c.etr[i] : nodata;
        // Interflow starts at layer 1, while the etr record also takes index 0.
        if (k >= 1) interflow[k] = c.computed ? c.interflow[i] : nodata;
    }
}

void SoilControlPoint::FlushAll()
{
    if (IsActive()) files_.FlushAll(*model_.GetLog());
}
