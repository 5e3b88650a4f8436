/*
 * Treats the ponded cells of a lake as one body of water with a level and a volume. Build must
 * come first: it checks and collects the cells and tabulates volume against level from their
 * elevations. SetVolume spreads a volume over the cells as ponding depths, changing the shared
 * grids in place, while CollectWater and WaterOnCells turn depths back into m3. SetVolume also
 * keeps the depth it left in a cell, which PondFluxes compares with the current one to close the
 * cell's balance.
 */
#include "routing/lake_cells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/tracers.h"
#include "routing/reservoir_kernels.h"

namespace {

constexpr double kTopTolerance = 0.01;  // [m] allowed spread of the cells' tops
constexpr double kFineStep = 0.01;      // [m] table steps of the first 4 m below the top
constexpr double kMiddleStep = 0.02;    // [m] of the next 10 m
constexpr double kCoarseStep = 0.05;    // [m] below
constexpr double kFineRange = 4.0;      // [m]
constexpr double kMiddleRange = 10.0;   // [m]
// The 4 m range in steps of 0.01 m. The counts must change together with ranges and steps, or the
// groups would overlap or leave a gap.
constexpr int kFineEntries = 400;
constexpr int kMiddleEntries = 500;
constexpr double kNoExchange = 1e-10;   // [m/s] q_downext at or below: the baseflow leaves instead

}  // namespace

void LakeCells::Build(int code, int subbasinCode, DiagStream* log, const LakeGeometry& geometry,
                      const LakeGrids& lakeGrids, int count, const TracerSettings* table)
{
    grids = lakeGrids;
    tracerCount = count;
    tracerTable = table;
    cellArea = geometry.cellsize * geometry.cellsize;
    const auto positionOf = [&](int zone) {
        return zone >= 0 && zone <= geometry.highestCode && geometry.positionOf != nullptr ? geometry.positionOf[zone]
                                                                                         : -1;
    };
    const int ownPosition = positionOf(subbasinCode);

    bool first = true;
    double reference = 0.0;
    double bottom = 9999.0;
    double top = 0.0;
    int firstRow = 0;
    int lastRow = 0;
    int firstCol = 0;
    int lastCol = 0;
    for (int i = 1; i <= geometry.nrows; ++i) {
        const RowExtent extent = geometry.rowExtents[i];
        for (int j = extent.firstColumn; j <= extent.lastColumn; ++j) {
            if (grids.zones[i][j] == geometry.nodata || grids.lakeCodes[i][j] != code) continue;
            const double dem = grids.elevation[i][j];
            const double pond = grids.maxPonding[i][j];
            // A lake's floor and depth come from these two grids: a depth
            // below 0 or a non-number would make a table of no lake.
            if (!std::isfinite(dem) || !std::isfinite(pond) || pond < 0.0) {
                fatal(log, err::kControlValue, "lake ", code, ": the lake cell at row ", i, ", column ", j, " has ",
                      gridname::kMaxPondingStorage, " ", pond, " and elevation ", dem,
                      " (the ponding capacity must be 0 or more, both finite)");
            }
            // The ponding capacity is in mm, the elevation in m: 2500 mm on a floor at 100 m puts
            // the top at 102.5 m.
            const double cellTop = pond / 1000.0 + dem;
            if (first) {
                reference = cellTop;
                firstRow = lastRow = i;
                firstCol = lastCol = j;
                first = false;
            }
            // One table serves the whole lake, so its cells need a common top. Comparing with the
            // first cell keeps small differences from adding up across the lake.
            if (std::fabs(cellTop - reference) > kTopTolerance) {
                fatal(log, err::kLakeTops, "\n============== ERROR ====================\n",
                      "Error in initialization for lake ", code, ".",
                      "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n", "Value at row ", i,
                      ", col ", j, " is ", dem, "\n", "but first value of dhm for this lake was ", reference, "\n",
                      "\n\n=======================================\n");
            }
            if (positionOf(static_cast<int>(grids.zones[i][j])) != ownPosition) {
                fatal(log, err::kLakeSubbasin, " error in routing description or LAKE grid:\n", " Lake ", code,
                      " must be located completely within subbasin ", subbasinCode, ".");
            }
            firstRow = std::min(firstRow, i);
            lastRow = std::max(lastRow, i);
            firstCol = std::min(firstCol, j);
            lastCol = std::max(lastCol, j);
            bottom = std::min(bottom, dem);
            top = std::max(top, cellTop);
        }
    }
    // Still set means that no cell matched; the table would otherwise be built from the starting
    // values of top and bottom.
    if (first) fatal(log, err::kLakeWithoutCells, "lake ", code, " has no cells in the lake grid");

    cells.clear();
    for (int i = firstRow; i <= lastRow; ++i) {
        for (int j = firstCol; j <= lastCol; ++j) {
            if (grids.lakeCodes[i][j] != code) continue;
            // Without the grid, or with a value not above nodata, the cell counts with its full
            // area.
            const double relative = grids.relativeArea != nullptr && grids.relativeArea[i][j] > geometry.nodata
                                        ? grids.relativeArea[i][j]
                                        : 1.0;
            cells.push_back({i, j, relative, cellArea * relative});
        }
    }

    // Entries: the fine group, then the middle, then the coarse, then the bottom.
    const double range = top - bottom;
    int fine = 0;
    int middle = 0;
    int coarse = 0;
    // A lake 15 m deep gets 400 fine, 500 middle and (15 - 4 - 10) / 0.05 = 20 coarse levels, with
    // the bottom 921 entries. The minimum of one fine level keeps the top in the table of a very
    // shallow lake.
    if (range < kFineRange) {
        fine = std::max(1, static_cast<int>(range / kFineStep));
    } else if (range < kFineRange + kMiddleRange) {
        fine = kFineEntries;
        middle = static_cast<int>((range - kFineRange) / kMiddleStep);
    } else {
        fine = kFineEntries;
        middle = kMiddleEntries;
        coarse = static_cast<int>(std::ceil((range - kFineRange - kMiddleRange) / kCoarseStep));
    }
    levels.clear();
    // Levels run from the top down, the order that the descending interpolation in LevelFromVolume
    // and VolumeFromLevel needs.
    for (int i = 0; i < fine; ++i) levels.push_back(top - kFineStep * i);
    for (int i = 0; i < middle; ++i) levels.push_back(top - kFineRange - kMiddleStep * i);
    for (int i = 0; i < coarse; ++i) levels.push_back(top - kFineRange - kMiddleRange - kCoarseStep * i);
    levels.push_back(bottom);
    volumes.assign(levels.size(), 0.0);
    // The last entry, the bottom, is left out and keeps volume 0. A cell adds water only where its
    // floor is below the level: floors at 10 and 11 m with 100 m2 each hold 200 + 100 = 300 m3 at
    // 12 m.
    for (std::size_t e = 0; e + 1 < levels.size(); ++e) {
        double volume = 0.0;
        for (const Cell& c : cells) {
            const double dem = grids.elevation[c.row][c.col];
            if (dem < levels[e]) volume += c.area * (levels[e] - dem);
        }
        volumes[e] = volume;
    }
}

std::string LakeCells::TableName(int code)
{
    char name[32];
    std::snprintf(name, sizeof name, "W_V_Table_%02d.dat", code);
    return name;
}

void LakeCells::WriteTable(int code, DiagStream* log) const
{
    const std::string name = TableName(code);
    std::ofstream file(name, std::ios::trunc);
    if (!file) {
        fatal(log, err::kLakeTableFile, "error opening ", name,
              " for writing the waterlevel-volume-relation to disk.");
    }
    file << "waterlevel-volume-table lake " << code << "\n" << "Level[m a.s.l.]\tVolume[m^3]\n";
    for (std::size_t e = 0; e < levels.size(); ++e) file << levels[e] << "\t" << volumes[e] << "\n";
}

double LakeCells::LevelFromVolume(double volume) const { return reservoir::InterpolateDescending(volumes, levels, volume); }

double LakeCells::VolumeFromLevel(double level) const { return reservoir::InterpolateDescending(levels, volumes, level); }

// The grid holds an evaporating tracer as a concentration and others as concentration times depth,
// so only the latter are divided. Without a tracer table the second form is assumed.
double LakeCells::Concentration(const Cell& c, int k) const
{
    const double stored = grids.tracers[static_cast<std::size_t>(k)][c.row][c.col][0];
    if (tracerTable != nullptr && tracerTable[k].evaporating != 0) return stored;
    const double depth = grids.ponding[c.row][c.col];
    return depth > 0.0 ? stored / depth : 0.0;
}

void LakeCells::SetConcentration(const Cell& c, int k, double value) const
{
    double& stored = grids.tracers[static_cast<std::size_t>(k)][c.row][c.col][0];
    const bool amount = tracerTable == nullptr || tracerTable[k].evaporating == 0;
    // Multiplies by the depth now in the ponding grid, so a new depth must be written before the
    // concentration, as SetVolume does.
    stored = amount ? value * grids.ponding[c.row][c.col] : value;
}

int LakeCells::CollectWater(std::vector<double>& out) const
{
    std::fill(out.begin(), out.end(), 0.0);
    int wet = 0;
    // out[0] takes the volume, so `out` needs at least one element; tracers beyond its size are
    // left out.
    const int ntr = std::min(tracerCount, static_cast<int>(out.size()) - 1);
    for (const Cell& c : cells) {
        const double depth = grids.ponding[c.row][c.col];
        if (!(depth > 0.0)) continue;
        ++wet;
        const double v = depth / 1000.0 * c.area;
        out[0] += v;
        for (int k = 1; k <= ntr; ++k) out[static_cast<std::size_t>(k)] += v * Concentration(c, k);
    }
    // Turns the sums of volume times concentration into means: 10 m3 at 2 and 30 m3 at 4 give 140
    // / 40 = 3.5. A dry lake gives 0.
    for (int k = 1; k <= ntr; ++k) {
        auto& value = out[static_cast<std::size_t>(k)];
        value = out[0] > 0.0 ? value / out[0] : 0.0;
    }
    return wet;
}

double LakeCells::WaterOnCells() const
{
    double water = 0.0;
    for (const Cell& c : cells) {
        const double depth = grids.ponding[c.row][c.col];
        if (depth > 0.0) water += depth / 1000.0 * c.area;
    }
    return water;
}

int LakeCells::SetVolume(double volume, const std::vector<double>& concentrations, double& level)
{
    level = LevelFromVolume(volume);
    int flooded = 0;
    onCells = 0.0;
    const int ntr = std::min(tracerCount, static_cast<int>(concentrations.size()) - 1);
    for (Cell& c : cells) {
        const double dem = grids.elevation[c.row][c.col];
        const bool wet = level > dem;
        // Overwrites the former depth: a floor at 10.5 m under a level of 12 m gets 1500 mm, and
        // one at or above the level falls dry.
        grids.ponding[c.row][c.col] = wet ? (level - dem) * 1000.0 : 0.0;
        c.left = grids.ponding[c.row][c.col];
        if (wet) {
            ++flooded;
            // Summed from the depths written, since the level is interpolated from the table and
            // the cells may hold slightly more or less than `volume`.
            onCells += grids.ponding[c.row][c.col] / 1000.0 * c.area;
        }
        for (int k = 1; k <= ntr; ++k) SetConcentration(c, k, wet ? concentrations[static_cast<std::size_t>(k)] : 0.0);
    }
    return flooded;
}

LakeFluxes LakeCells::Fluxes(double seconds, double stepsPerModelStep) const
{
    LakeFluxes f;
    // The mm in the grids cover a model step, the result one of its m parts: 5 mm on 10000 m2 with
    // m = 10 give 5 m3. A count of 0 or less is taken as 1.
    const double m = stepsPerModelStep > 0.0 ? stepsPerModelStep : 1.0;
    const bool exchange = grids.drainage != nullptr && grids.baseflow != nullptr;
    for (const Cell& c : cells) {
        if (!(grids.ponding[c.row][c.col] > 0.0)) continue;
        if (grids.transpiration != nullptr) {
            double evaporation = grids.transpiration[c.row][c.col];
            if (grids.interceptionEvaporation != nullptr) evaporation -= grids.interceptionEvaporation[c.row][c.col];
            // A PREC after the snow holds the cover's outflow, not what the
            // cover evaporated: that never reached the pond.
            if (grids.snowEvaporation != nullptr) evaporation -= grids.snowEvaporation[c.row][c.col];
            f.evaporation += c.area / 1000.0 / m * evaporation;
        }
        if (exchange) {
            const double drainage = grids.drainage[c.row][c.col];
            if (std::fabs(drainage) > kNoExchange) {
                // The drainage is a rate in m/s, so it is multiplied by the seconds and not
                // divided by m. A positive term is a gain for the lake, while base flow is
                // subtracted.
                f.groundwater += drainage * c.area * seconds;
            } else {
                // The base flow drains the column below the pond, which the
                // pond refills: the lake's exchange with the ground. The
                // soil's sum over its sub-intervals, as it drew it: the
                // groundwater model's rate reaches the column a sub-interval
                // after that model computed it.
                f.groundwater -= c.area / 1000.0 / m * grids.baseflow[c.row][c.col];
            }
        }
        if (grids.precipitation != nullptr) f.precipitation += c.area * grids.precipitation[c.row][c.col] / 1000.0 / m;
    }
    return f;
}

LakeFluxes LakeCells::PondFluxes(double seconds, double stepsPerModelStep) const
{
    LakeFluxes f;
    const double m = stepsPerModelStep > 0.0 ? stepsPerModelStep : 1.0;
    const bool exchange = grids.drainage != nullptr && grids.baseflow != nullptr;
    for (const Cell& c : cells) {
        const double depth = grids.ponding[c.row][c.col];
        const bool wetNow = depth > 0.0;
        const bool wetBefore = c.left > 0.0;
        // A cell that fell dry or became wet since SetVolume still changed the lake's water, so it
        // counts here; Fluxes looks at the current depth only.
        if (!wetNow && !wetBefore) continue;
        double evaporation = 0.0;
        if (grids.transpiration != nullptr) {
            evaporation = grids.transpiration[c.row][c.col];
            if (grids.interceptionEvaporation != nullptr) evaporation -= grids.interceptionEvaporation[c.row][c.col];
            if (pondSnowEvaporation != nullptr) evaporation -= pondSnowEvaporation[c.row][c.col];
            evaporation *= c.area / 1000.0 / m;
        }
        double** const inputGrid = pondInput != nullptr ? pondInput : grids.precipitation;
        const double input = inputGrid != nullptr ? c.area * inputGrid[c.row][c.col] / 1000.0 / m : 0.0;
        double ground = 0.0;
        if (exchange) {
            const double drainage = grids.drainage[c.row][c.col];
            ground = std::fabs(drainage) > kNoExchange ? drainage * c.area * seconds
                                                       : -c.area / 1000.0 / m * grids.baseflow[c.row][c.col];
        }
        // A pond that its evaporation and the ground's draw would empty
        // within the step ran dry in it: the soil fed the rest.
        const double held = c.left / 1000.0 * c.area / m + input - evaporation + std::min(0.0, ground);
        if (!wetNow || !wetBefore || !(held > 0.0)) {
            // Here the ground term is what closes input - evaporation + ground = change. On 1000
            // m2 with m = 1, a depth going from 10 mm to 0 is a change of -10 m3; input 2 and
            // evaporation 3 then give -10 - 2 + 3 = -9.
            const double change = (std::max(0.0, depth) - c.left) / 1000.0 * c.area / m;
            ground = change - input + evaporation;
        }
        f.evaporation += evaporation;
        f.groundwater += ground;
        f.precipitation += input;
    }
    return f;
}

double LakeCells::WetArea() const
{
    // The relative areas summed first: with all of them 1 the product is
    // the cell area times the count of wet cells, bit for bit.
    double wet = 0.0;
    // Two wet cells of 900 m2 with relative areas 1 and 0.5 give 900 * 1.5 = 1350 m2.
    for (const Cell& c : cells) {
        if (grids.ponding[c.row][c.col] > 0.0) wet += c.relativeArea;
    }
    return cellArea * wet;
}
