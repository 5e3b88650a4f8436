// meteointerpol's cells of one step: the parallel loop over the rows that
// computes the result grid, then on the main thread the warnings of cells
// without a station in range, the response-unit copies and the statistics.
#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/parallel.h"
#include "meteo/mesh_kernels.h"
#include "meteo/meteoint.h"
#include "meteo/scenario_kernels.h"

double meteointerpol::ScenarioValue(int row, int column, double x, double y) const
{
    const double gridValue = meteo::ScenarioFromGrids(params.szenMeth) && scenarioGrid.rows() != nullptr
                                 ? scenarioGrid[row][column]
                                 : 0.0;
    return meteo::ScenarioValue(params.szenMeth, gridValue, params.scenarioRows, x, y);
}

namespace {

// What a cell of a plain block takes: the IDW value, the regression value
// or the two mixed.
enum class BlockKind { Idw, Regression, Mixed };

// What every cell of one step reads; copied into each row, so the compiler
// knows the result stores change none of it.
struct StepShared {
    InterpolationMethod method = InterpolationMethod::Idw;
    meteo::StationView plain;      // station file 1, plain coordinates
    meteo::StationView distance;   // station file 1, distance coordinates
    meteo::StationView distance2;  // station file 2, distance coordinates
    meteo::IdwParams idw;
    meteo::RegressionContext regression;
    meteo::LapseRateParams lapse;
    double idwFraction = 0.0;
    // Mesh methods: the stations' distance coordinates and values of both
    // files, the corners of the cells (5, 6).
    meteo::MeshStations mesh;
    std::span<const double> values1;
    std::span<const double> values2;
    const meteo::LookupStations* lookup = nullptr;
    // 0: the method computes; 1: every cell takes equalValue; 2: method 12
    // computes; 3: the cells keep their values.
    int equal = 0;
    double equalValue = 0.0;
    // Post-processing.
    double scaling = 1.0;
    std::array<double, 4> limits{};
    bool scenario = false;
    int szenMeth = 0;
    std::span<const meteo::ScenarioRow> scenarioRows;
    // Cell selection.
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
    double gridNodata = -9999.0;
    double processRank = 0.0;
    bool warnings = false;
    // Methods 1, 3 and 11 computing: the IDW values of a block of the row
    // are formed together (IdwCells) before its cells are visited; methods
    // 2, 3, 10 and 11 computing with a regression: the regression values
    // likewise (RegressionValues).
    bool idwByBlock = false;
    bool regressionByBlock = false;
    // The block's values are the cells' values: a method of blocks (1, 2,
    // 3, 10, 11) that assigns every selected cell, without warnings or
    // scenarios; then blockKind says what a cell takes.
    bool plainBlocks = false;
    BlockKind blockKind = BlockKind::Idw;
};

// Columns per block of the row loop when IDW values are formed by block.
constexpr int kColumnBlock = 256;

// The bilinear value of a mesh cell, or the anisotropic IDW value of the
// same file when the corners cannot give one.
double MeshValue(const StepShared& s, const meteo::MeshCorners& corners, const meteo::StationView& file,
                 std::span<const double> values, double xd, double yd) noexcept
{
    const meteo::BilinearValue b = meteo::BilinearMeshValue(corners, s.mesh, values, s.plain.nodataBound, xd, yd);
    return b.useIdw ? meteo::Idw(file, s.idw, xd, yd) : b.value;
}

// The value of a selected cell. `current` is what the cell holds before the
// loop (the spline surface of methods 7 and 8, the grid of method 9),
// `second` the second spline grid's value (method 8), `idw` the cell's
// IDW value when s.idwByBlock and `regressed` its regression value when
// s.regressionByBlock.
meteo::CellValue MethodValue(const StepShared& s, const meteo::CellPoint& cell, int row, int column, double current,
                             double second, double idw, double regressed) noexcept
{
    switch (s.equal) {
        case 1:
            return {s.equalValue, true, false};
        case 3:
            return {0.0, false, false};
        default:
            break;
    }
    switch (s.method) {
        case InterpolationMethod::Idw:
            if (s.idwByBlock) return meteo::IdwCellFrom(s.distance, idw);
            return meteo::IdwCell(s.distance, s.idw, cell);
        case InterpolationMethod::Regression:
        case InterpolationMethod::ElevationRegression:
            if (s.regressionByBlock) return meteo::RegressionCellFrom(s.regression, regressed);
            return meteo::RegressionCell(s.regression, cell);
        case InterpolationMethod::IdwRegression:
        case InterpolationMethod::IdwElevationRegression:
            if (s.idwByBlock && s.regressionByBlock) {
                return meteo::MixedCellFrom(s.regression, s.distance, idw, regressed, s.idwFraction);
            }
            return meteo::MixedCell(s.regression, s.distance, s.idw, s.idwFraction, cell);
        case InterpolationMethod::Thiessen:
            return meteo::NearestStationCell(s.plain, cell);
        case InterpolationMethod::ThiessenLapseRate:
            return meteo::LapseRateCell(s.plain, s.lapse, cell);
        case InterpolationMethod::Bilinear:
            return {MeshValue(s, s.lookup->At(row, column), s.distance, s.values1, cell.xd, cell.yd), true, false};
        case InterpolationMethod::BilinearGradientsResiduals: {
            const meteo::MeshCorners& corners = s.lookup->At(row, column);
            const double gradient = MeshValue(s, corners, s.distance, s.values1, cell.xd, cell.yd);
            const double residual = MeshValue(s, corners, s.distance2, s.values2, cell.xd, cell.yd);
            return {gradient + cell.h * residual, true, false};
        }
        case InterpolationMethod::BicubicSpline:
            if (current == s.gridNodata) return {meteo::Idw(s.distance, s.idw, cell.xd, cell.yd), true, false};
            return {current, true, false};
        case InterpolationMethod::SplineGradientsResiduals:
            if (current == s.gridNodata || second == s.gridNodata) {
                return {meteo::Idw(s.distance, s.idw, cell.xd, cell.yd), true, false};
            }
            return {current + cell.h * second, true, false};
        case InterpolationMethod::ReadGrid:
            return {current, true, false};
    }
    return {0.0, false, false};
}

// The grids one row of a step reads and writes, each indexed [row][column];
// a grid the step does not use is null.
struct StepGrids {
    double* const* x = nullptr;
    double* const* y = nullptr;
    double* const* xd = nullptr;
    double* const* yd = nullptr;
    double* const* h = nullptr;
    double* const* zone = nullptr;
    double* const* regions = nullptr;
    double* const* masters = nullptr;
    double* const* scale = nullptr;
    double* const* scenario = nullptr;
    double* const* second = nullptr;
    double* const* result = nullptr;
    // Cells without a station in range (with warnings on): one flag per
    // cell of the rows from `firstRow` on, `columns` a row, and one per row.
    unsigned char* cellFlags = nullptr;
    unsigned char* rowFlags = nullptr;
    int columns = 0;
    int firstRow = 0;
};

// The cells blockStart..blockEnd of a row whose block values are the cells'
// values (s.plainBlocks) and that no master or scaling grid narrows (the
// region grid, when there is one, only with `Regions`): the selection and
// the result limits without a branch, so the loop runs in vector
// instructions. The same values as MethodValue and the post-processing of
// InterpolateRow: IdwCellFrom, RegressionCellFrom and MixedCellFrom assign
// every cell here, the mixed value is formed as there and taken where IDW
// found a station.
template <BlockKind Kind, bool Regions>
void PlainBlock(const StepShared& s, const double* __restrict xRow, const double* __restrict yRow,
                const double* __restrict zoneRow, const double* __restrict regionRow, const double* __restrict idw,
                const double* __restrict regressed, int blockStart, int blockEnd, double* __restrict resultRow) noexcept
{
    const double rank = s.processRank;
    const double xmin = s.xmin;
    const double xmax = s.xmax;
    const double ymin = s.ymin;
    const double ymax = s.ymax;
    const double gridNodata = s.gridNodata;
    const double scaling = s.scaling;
    const double lowerLimit = s.limits[0];
    const double lowerValue = s.limits[1];
    const double upperLimit = s.limits[2];
    const double upperValue = s.limits[3];
    const double f = s.idwFraction;
    const double lowestValid = s.distance.LowestValid();
    for (int column = blockStart; column <= blockEnd; ++column) {
        const int k = column - blockStart;
        const double cx = xRow[column];
        const double cy = yRow[column];
        bool selected = (cx >= xmin) & (cx <= xmax) & (cy >= ymin) & (cy <= ymax) & (zoneRow[column] != gridNodata);
        if constexpr (Regions) selected = selected & (regionRow[column] == rank);
        double v = 0.0;
        if constexpr (Kind == BlockKind::Idw) {
            v = idw[k];
        } else if constexpr (Kind == BlockKind::Regression) {
            v = regressed[k];
        } else {
            const double w = idw[k];
            const double r = regressed[k];
            const double mixed = (1.0 - f) * r + f * w;
            v = meteo::SelectedBits(w < lowestValid, r, mixed);
        }
        const double scaled = v * scaling;
        const double limited = scaled < lowerLimit ? lowerValue : (scaled > upperLimit ? upperValue : scaled);
        resultRow[column] = selected ? limited : gridNodata;
    }
}

template <BlockKind Kind>
void PlainBlockIn(const StepShared& s, const double* xRow, const double* yRow, const double* zoneRow,
                  const double* regionRow, const double* idw, const double* regressed, int blockStart, int blockEnd,
                  double* resultRow) noexcept
{
    if (regionRow != nullptr) {
        PlainBlock<Kind, true>(s, xRow, yRow, zoneRow, regionRow, idw, regressed, blockStart, blockEnd, resultRow);
    } else {
        PlainBlock<Kind, false>(s, xRow, yRow, zoneRow, regionRow, idw, regressed, blockStart, blockEnd, resultRow);
    }
}

// PlainBlock of the step's kind.
void PlainBlocks(const StepShared& s, const double* xRow, const double* yRow, const double* zoneRow,
                 const double* regionRow, const double* idw, const double* regressed, int blockStart, int blockEnd,
                 double* resultRow) noexcept
{
    switch (s.blockKind) {
        case BlockKind::Idw:
            PlainBlockIn<BlockKind::Idw>(s, xRow, yRow, zoneRow, regionRow, idw, regressed, blockStart, blockEnd,
                                         resultRow);
            break;
        case BlockKind::Regression:
            PlainBlockIn<BlockKind::Regression>(s, xRow, yRow, zoneRow, regionRow, idw, regressed, blockStart,
                                                blockEnd, resultRow);
            break;
        case BlockKind::Mixed:
            PlainBlockIn<BlockKind::Mixed>(s, xRow, yRow, zoneRow, regionRow, idw, regressed, blockStart, blockEnd,
                                           resultRow);
            break;
    }
}

// One row's cells firstColumn..lastColumn.
void InterpolateRow(const StepShared& shared, const StepGrids& g, int row, int firstColumn, int lastColumn) noexcept
{
    const StepShared s = shared;
    const double* xRow = g.x[row];
    const double* yRow = g.y[row];
    const double* xdRow = g.xd[row];
    const double* ydRow = g.yd[row];
    const double* hRow = g.h[row];
    const double* zoneRow = g.zone[row];
    const double* regionRow = g.regions != nullptr ? g.regions[row] : nullptr;
    const double* masterRow = g.masters != nullptr ? g.masters[row] : nullptr;
    const double* scaleRow = g.scale != nullptr ? g.scale[row] : nullptr;
    const double* scenarioRow = g.scenario != nullptr ? g.scenario[row] : nullptr;
    const double* secondRow = g.second != nullptr ? g.second[row] : nullptr;
    double* resultRow = g.result[row];
    unsigned char* flags =
        s.warnings ? g.cellFlags + static_cast<size_t>(row - g.firstRow) * static_cast<size_t>(g.columns) : nullptr;
    bool anyWithoutStation = false;
    double idwBlock[kColumnBlock];
    double regressionBlock[kColumnBlock];
    for (int blockStart = firstColumn; blockStart <= lastColumn; blockStart += kColumnBlock) {
        const int blockEnd = std::min(blockStart + kColumnBlock - 1, lastColumn);
        if (s.idwByBlock) {
            meteo::IdwCells(s.distance, s.idw, xdRow + blockStart, ydRow + blockStart, blockEnd - blockStart + 1,
                            idwBlock);
        }
        if (s.regressionByBlock) {
            meteo::RegressionValues(s.regression, xRow + blockStart, yRow + blockStart, hRow + blockStart,
                                    blockEnd - blockStart + 1, regressionBlock);
        }
        if (s.plainBlocks && masterRow == nullptr && scaleRow == nullptr) {
            PlainBlocks(s, xRow, yRow, zoneRow, regionRow, idwBlock, regressionBlock, blockStart, blockEnd,
                        resultRow);
            continue;
        }
        for (int column = blockStart; column <= blockEnd; ++column) {
            const double cx = xRow[column];
            const double cy = yRow[column];
            const bool selected = cx >= s.xmin && cx <= s.xmax && cy >= s.ymin && cy <= s.ymax &&
                                  zoneRow[column] != s.gridNodata &&
                                  (regionRow == nullptr || regionRow[column] == s.processRank) &&
                                  (masterRow == nullptr || masterRow[column] != s.gridNodata);
            if (!selected) {
                resultRow[column] = s.gridNodata;
                continue;
            }
            const meteo::CellValue cell =
                MethodValue(s, meteo::CellPoint{cx, cy, xdRow[column], ydRow[column], hRow[column]}, row, column,
                            resultRow[column], secondRow != nullptr ? secondRow[column] : 0.0,
                            s.idwByBlock ? idwBlock[column - blockStart] : 0.0,
                            s.regressionByBlock ? regressionBlock[column - blockStart] : 0.0);
            if (cell.noStationInRange && s.warnings) {
                flags[column] = 1;
                anyWithoutStation = true;
            }
            if (!cell.assigned) continue;
            double value = meteo::ApplyResultLimits(cell.value * s.scaling, s.limits);
            if (s.scenario) {
                const double l = meteo::ScenarioValue(s.szenMeth, scenarioRow != nullptr ? scenarioRow[column] : 0.0,
                                                      s.scenarioRows, cx, cy);
                value = meteo::ApplyScenario(value, l, s.szenMeth);
            }
            if (scaleRow != nullptr) value *= scaleRow[column];
            resultRow[column] = value;
        }
    }
    if (anyWithoutStation) g.rowFlags[row - g.firstRow] = 1;
}

}  // namespace

struct meteointerpol::RowStep {
    StepShared shared;
    StepGrids grids;
};

void meteointerpol::InterpolateGridRow(int row, int firstColumn, int lastColumn)
{
    InterpolateRow(rowStep->shared, rowStep->grids, row, firstColumn, lastColumn);
}

void meteointerpol::InterpolateGrid(const ModelDate& date)
{
    StartGrid(date, false);
    const StepShared& shared = rowStep->shared;
    const StepGrids& grids = rowStep->grids;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
        InterpolateRow(shared, grids, row, firstColumn, lastColumn);
    });
    EndGrid();
}

bool meteointerpol::JoinsRowLoop(const ModelDate& date) const
{
    if (!(date == actualDate) || params.szenUse == 1 || !params.method || rowExtents == nullptr) return false;
    // The spline surfaces and the grid list are made or read before the
    // cells, with entries of their own.
    switch (*params.method) {
        case InterpolationMethod::BicubicSpline:
        case InterpolationMethod::SplineGradientsResiduals:
        case InterpolationMethod::ReadGrid:
            return false;
        default:
            return true;
    }
}

void meteointerpol::BeginGrid(const ModelDate& date)
{
    StartGrid(date, true);
    // The statistic may be booked beside the other inputs' right after the
    // rows, before EndGrid.
    stepStatistic = StepStatistic::kDue;
}

void meteointerpol::EndGrid()
{
    if (heldStepLine) {
        *log << *heldStepLine << kEndEntry;
        heldStepLine.reset();
    }
    LogCellsWithoutStation();
    if (stepStatistic == StepStatistic::kNone) stepStatistic = StepStatistic::kDue;
    // The masters' copies go into the grid before anything else reads it.
    if (hruGrid != nullptr && masterHruGrid != nullptr && hruList != nullptr) BookStatistics(nullptr);
}


void meteointerpol::PrepareRows()
{
    const InterpolationMethod method = *params.method;
    if (rowStep == nullptr) rowStep = std::make_shared<RowStep>();
    StepShared& shared = rowStep->shared;
    shared = StepShared{};
    shared.method = method;
    if (stationFileCount > 0) {
        const StationFile& file = stationFiles[0];
        shared.plain = meteo::StationView{file.x.data() + 1, file.y.data() + 1, file.altitudes.data() + 1,
                                          file.currentValues.data() + 1, file.stationCount, params.nodata.bound,
                                          file.catchFactors.empty() ? nullptr : file.catchFactors.data() + 1};
        shared.distance = DistanceStations(0);
        shared.mesh = meteo::MeshStationsOf(distanceStationX[0], distanceStationY[0]);
        shared.values1 = std::span<const double>(file.currentValues.data() + 1, static_cast<size_t>(file.stationCount));
    }
    if (stationFileCount > 1) {
        const StationFile& file = stationFiles[1];
        shared.distance2 = DistanceStations(1);
        shared.values2 = std::span<const double>(file.currentValues.data() + 1, static_cast<size_t>(file.stationCount));
    }
    shared.plain.nodataBound = params.nodata.bound;
    shared.lookup = &lookup;
    shared.idw = idwParams;
    shared.regression = meteo::RegressionContext{regressionSet, params.nodata.bound, nodata};
    shared.lapse = meteo::MakeLapseRateParams(params.lapseRate, params.upperInversion, params.fixedUpperLapseRate,
                                              params.pType);
    shared.idwFraction = params.idwFraction;
    switch (equalValues) {
        case EqualValues::No:
            shared.equal = 0;
            break;
        case EqualValues::Copy:
            shared.equal = 1;
            break;
        case EqualValues::Compute:
            shared.equal = 2;
            break;
        case EqualValues::NoValue:
            shared.equal = 3;
            break;
    }
    shared.equalValue = equalValue;
    shared.scaling = params.scalingFactor;
    shared.limits = params.limits;
    shared.scenario = params.szenUse == 1;
    shared.szenMeth = params.szenMeth;
    shared.scenarioRows = params.scenarioRows;
    shared.xmin = params.xmin;
    shared.xmax = params.xmax;
    shared.ymin = params.ymin;
    shared.ymax = params.ymax;
    shared.gridNodata = nodata;
    shared.processRank = static_cast<double>(processRank);
    shared.warnings = warningSwitch != 0;
    shared.idwByBlock = (method == InterpolationMethod::Idw || method == InterpolationMethod::IdwRegression ||
                         method == InterpolationMethod::IdwElevationRegression) &&
                        (shared.equal == 0 || shared.equal == 2);
    shared.regressionByBlock = (method == InterpolationMethod::Regression ||
                                method == InterpolationMethod::ElevationRegression ||
                                method == InterpolationMethod::IdwRegression ||
                                method == InterpolationMethod::IdwElevationRegression) &&
                               (shared.equal == 0 || shared.equal == 2);
    // Methods 2, 10 with a missing regression leave the cells as they are;
    // 3, 11 then take IDW alone: both keep to the cell by cell path.
    const bool regressionFormed = !shared.regression.Missing();
    const bool idwAlone = method == InterpolationMethod::Idw;
    const bool regressionAlone =
        method == InterpolationMethod::Regression || method == InterpolationMethod::ElevationRegression;
    const bool mixed = shared.idwByBlock && shared.regressionByBlock;
    shared.plainBlocks = shared.equal == 0 && !shared.warnings && !shared.scenario &&
                         (idwAlone || ((regressionAlone || mixed) && regressionFormed));
    shared.blockKind = idwAlone ? BlockKind::Idw : (regressionAlone ? BlockKind::Regression : BlockKind::Mixed);

    // The flags are sized once; every step clears them.
    const size_t rowCount = static_cast<size_t>(std::max(lastRow - firstRow + 1, 0));
    if (shared.warnings) {
        noStationCell.assign(rowCount * static_cast<size_t>(ncols + 1), 0);
        noStationRow.assign(rowCount, 0);
    } else {
        noStationCell.clear();
        noStationRow.clear();
    }
    StepGrids& grids = rowStep->grids;
    grids = StepGrids{};
    grids.x = coordX;
    grids.y = coordY;
    grids.xd = distanceX;
    grids.yd = distanceY;
    grids.h = elevation;
    grids.zone = zones;
    grids.regions = processRegionGrid;
    grids.masters = hruGrid != nullptr ? masterHruGrid : nullptr;
    grids.scale = scalingGrid;
    grids.scenario =
        params.szenUse == 1 && meteo::ScenarioFromGrids(params.szenMeth) ? scenarioGrid.rows() : nullptr;
    grids.second = secondSplineGrid.rows();
    grids.result = resultGrid.rows();
    grids.cellFlags = noStationCell.data();
    grids.rowFlags = noStationRow.data();
    grids.columns = ncols + 1;
    grids.firstRow = firstRow;
}

void meteointerpol::LogCellsWithoutStation()
{
    if (noStationRow.empty()) return;
    // Method 1 has its own text, with two blanks.
    const char* head = params.method == InterpolationMethod::Idw ? " at x=" : "at x=";
    ForRows(firstRow, lastRow, [&](int row) {
        const auto offset = static_cast<size_t>(row - firstRow);
        if (noStationRow[offset] == 0) return;
        const unsigned char* flags = noStationCell.data() + offset * static_cast<size_t>(ncols + 1);
        for (int column = 1; column <= ncols; ++column) {
            if (flags[column] == 0) continue;
            *log << "WARNING: " << head << coordX[row][column] << ", y=" << coordY[row][column]
                 << " no station within the specified search radius!" << kEndEntry;
        }
    });
}

void meteointerpol::CopyMastersAndAddStatistics(const RowMarks* rows)
{
    const bool units = hruGrid != nullptr && masterHruGrid != nullptr && hruList != nullptr;
    const bool addCells = statistics && statistics->IsActive() && zoneCodes != nullptr && zones != nullptr;
    if (!units && !addCells) return;
    // A member may take its master's value from any row: then every row
    // first. Otherwise each row once it is made.
    const auto awaitRow = [&](int row) {
        if (rows != nullptr) rows->Await(row - firstRow);
    };
    if (units) {
        for (int row = firstRow; row <= lastRow; ++row) awaitRow(row);
    }
    double** result = resultGrid.rows();
    const double rank = static_cast<double>(processRank);
    // In row order on one thread (the input's task, or the step's thread):
    // masters hold their values already (and are no members), and the
    // statistic adds the cells in a fixed order. The row's grids are taken
    // once per row.
    std::optional<ZoneBooking> booking;
    if (addCells) booking.emplace(*statistics);
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
        awaitRow(row);
        const double* const zoneRow = zones != nullptr ? zones[row] : nullptr;
        const double* const regionRow = processRegionGrid != nullptr ? processRegionGrid[row] : nullptr;
        double* const values = result[row];
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (zoneRow != nullptr && zoneRow[column] == nodata) continue;
            if (regionRow != nullptr && regionRow[column] != rank) continue;
            if (units && masterHruGrid[row][column] == nodata) {
                const double unit = hruGrid[row][column];
                if (unit >= 1.0 && unit < static_cast<double>(hruList->size())) {
                    const HydrologicResponseUnit& master = *(*hruList)[static_cast<size_t>(unit)];
                    values[column] = result[master.row][master.column];
                }
            }
            if (!addCells) continue;
            const auto code = static_cast<int>(zoneRow[column]);
            if (code < 0 || code > highestZoneCode) continue;
            booking->AddCell(row, column, zoneCodes[code], values[column], 1.0);
        }
    });
}

void meteointerpol::ComputeElevationRegression(int /*unused*/)
{
    if (params.method != InterpolationMethod::ElevationRegression &&
        params.method != InterpolationMethod::IdwElevationRegression) {
        return;
    }
    const StationFile& file = stationFiles[0];
    const meteo::StationView stations{file.x.data() + 1, file.y.data() + 1, file.altitudes.data() + 1,
                                      file.currentValues.data() + 1, file.stationCount, params.nodata.bound};
    const meteo::RegressionControl control{params.lowerInversion, params.upperInversion, params.tolerance,
                                           params.overlap,        params.clusterRange,   params.lapseRate};
    regressionSet = meteo::FitElevationRegression(stations, control);
}
