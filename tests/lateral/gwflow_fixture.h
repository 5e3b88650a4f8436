// A groundwater model on a small grid for the tests and the benchmark: the
// grid table holds the zone grid, the elevation and the grids the
// unsaturated zone and the control file would give, each filled by a
// function of (row, column); the control file is written from the values
// below. Build() constructs the model as the application does.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lateral/gwflow.h"
#include "tables/soil_table.h"
#include "tests/support/flat_grids.h"
#include "tests/support/small_model.h"

namespace gwtest {

using CellValue = std::function<double(int row, int column)>;

inline CellValue Constant(double value)
{
    return [value](int, int) { return value; };
}

// The values of "[groundwater_flow]" after the module switch and interval.
struct Section {
    int moduleSwitch = 1;
    int interval = 1440;  // [min]
    int method = 1;
    int maxIterations = 100000;
    double maxError = 1e-10;
    double alpha = 1.0;
    double relaxation = 1.0;
    int readGrids = 0;
    int layers = 2;
    std::string controlCell = "0 0";
    std::string controlFile = "gwpoint.txt";
    std::string pondLine = "0       Use-Pond-Flag\n";  // empty: no line
    std::string headFile = "heads";                    // + layer + headExtension
    std::string headExtension = ".asc";
    int headCode = 0;
    std::string tuning;  // whole "[groundwater_tuning]" block, if any, and any later sections

    std::string Text() const
    {
        std::string t = "[groundwater_flow]\n" + std::to_string(moduleSwitch) + "  flow control parameter\n" +
                        std::to_string(interval) + "  time interval\n" + std::to_string(method) + "  method\n" +
                        std::to_string(maxIterations) + "  maxiter\n";
        char line[200];
        std::snprintf(line, sizeof line, "%.17g  maxerror_allowed\n%.17g  alpha\n%.17g  sor-parameter\n", maxError,
                      alpha, relaxation);
        t += line;
        t += std::to_string(readGrids) + "  grid read parameter\n" + std::to_string(layers) + "  number of layers\n" +
             controlCell + "  control cell\n" + controlFile + "  control point file\n" + pondLine;
        for (int m = 1; m <= layers; ++m) {
            const std::string n = std::to_string(m);
            t += headFile + n + headExtension + "\n" + std::to_string(headCode) + "\nflowx" + n + ".asc\n0\nflowy" + n +
                 ".asc\n0\nbalance" + n + ".asc\n0\n";
        }
        return t + "[other_model]\n0\n60\n" + tuning;
    }
};

class Model {
public:
    explicit Model(testsupport::SmallGrid grid) : small(grid), store(grid.nrows, grid.ncols, 0)
    {
        small.UseZoneRanking({0, 1, 2}, std::vector<ZoneRecord>(3));
        small.settings.outputInterval = 24;
        soils.resize(3);
        soils[0].code = 2;
        soils[1].totalThickness = 2.0;
        soils[2].totalThickness = 3.0;
        small.settings.soilTable = {soils.data(), 2, 0};
    }

    // Registers a grid in the next entry of the table.
    double** Put(const std::string& name, const CellValue& value)
    {
        double** g = store.NewGrid(0.0);
        for (int r = 1; r <= small.grid.nrows; ++r) {
            for (int c = 1; c <= small.grid.ncols; ++c) g[r][c] = value(r, c);
        }
        GridEntry& e = small.table[nextEntry++];
        e.data = g;
        e.fileName = name;
        e.gridName = name;
        e.firstRow = 1;
        e.lastRow = small.grid.nrows;
        grids[name] = g;
        return g;
    }

    // The grid of a name in the table (null when absent).
    double** Grid(const std::string& name) const
    {
        const int index = small.table.FindByGridName(name);
        return index > 0 ? small.table[index].data : nullptr;
    }
    int IndexOf(const std::string& name) const { return small.table.FindByGridName(name); }

    void Build(const Section& s)
    {
        small.WriteControlFile(s.Text());
        gw = std::make_unique<gwflowclass>(small.settings, "groundwater_flow", subSteps);
    }

    // The application's calls before the first step.
    void Start()
    {
        int error = -1;
        gw->InitTracers(error, 0, nullptr, nullptr, 0);
    }

    // One model step of `subSteps` sub-steps on day `day` of 2020.
    void Step(int day)
    {
        const ModelDate date{2020, 1, day, 0, 0};
        gw->StartTimeStep(date, 0);
        for (int j = 1; j <= subSteps; ++j) gw->RunTimeStep(date, j);
        gw->WriteGrids(date, 0);
    }

    void Finish()
    {
        gw->FinishRun();
        gw->DeleteModule();
    }

    testsupport::SmallModel small;
    testsupport::FlatGridStore store;
    std::vector<SoilTableEntry> soils;
    std::map<std::string, double**> grids;
    std::unique_ptr<gwflowclass> gw;
    int subSteps = 1;
    int nextEntry = 1;
};

// The strip: 3 rows x 11 columns of 100 m, layer 2 a confined aquifer
// between fixed heads of 100 m in the first and last column (or row, when
// turned) with a recharge of 1e-8 m/s in between; layer 1 does not conduct.
inline void PutStripGrids(Model& m, bool turned = false)
{
    const double nodata = m.small.grid.nodata;
    const auto along = [turned](int r, int c) { return turned ? r : c; };
    const int length = turned ? m.small.grid.nrows : m.small.grid.ncols;
    m.Put("[zone_grid]", Constant(1.0));
    m.Put("[elevation_model]", Constant(100.5));
    m.Put("soil_types", Constant(1.0));
    m.Put("groundwater_distance", Constant(-0.5));
    m.Put("groundwater_recharge", Constant(0.0));
    m.Put("baseflow", Constant(0.0));
    m.Put("aquifer_thickness_1", Constant(5.0));
    m.Put("aquifer_thickness_2", Constant(10.0));
    m.Put("gw_k_x_1", Constant(0.0));
    m.Put("gw_k_y_1", Constant(0.0));
    m.Put("gw_k_x_2", Constant(1e-4));
    m.Put("gw_k_y_2", Constant(1e-4));
    m.Put("gw_storage_coeff_1", Constant(0.2));
    m.Put("gw_storage_coeff_2", Constant(1e-3));
    m.Put("gw_boundary_fix_h_1", Constant(nodata));
    m.Put("gw_boundary_fix_h_2", [&](int r, int c) {
        const int x = along(r, c);
        return x == 1 || x == length ? 100.0 : nodata;
    });
    m.Put("gw_boundary_fix_q_1", Constant(nodata));
    m.Put("gw_boundary_fix_q_2", [&](int r, int c) {
        const int x = along(r, c);
        return x == 1 || x == length ? nodata : 1e-8;
    });
    m.Put("gw_kolmation_1", Constant(0.0));
}

// The strip's rows are alike, so no water crosses them; the row solver
// takes that exchange explicitly, and its daily step across 100 m rows of
// S = 1e-3 is unstable (refused at start-up): closed across the rows, the
// strip shows the same with it.
inline void CloseAcrossTheStrip(Model& m)
{
    for (int r = 1; r <= m.small.grid.nrows; ++r) {
        for (int c = 1; c <= m.small.grid.ncols; ++c) m.grids["gw_k_y_2"][r][c] = 0.0;
    }
}

// [m] Cells of unequal sizes, 60 to 100 m west-east and 70 to 100 m
// south-north, neither the same from cell to cell nor square.
inline double UnequalDx(int r, int c) { return 100.0 * (0.6 + 0.2 * ((r + c) % 3)); }
inline double UnequalDy(int r, int) { return 100.0 * (0.7 + 0.15 * (r % 3)); }

// The cell sizes and relative areas of UnequalDx and UnequalDy, as the
// settings give them to a model of a grid of 100 m (before Build).
inline void PutUnequalCells(Model& m)
{
    m.Put("CellSizeX", UnequalDx);
    m.Put("CellSizeY", UnequalDy);
    m.Put("RelCellArea", [](int r, int c) { return UnequalDx(r, c) * UnequalDy(r, c) / 1e4; });
}

}  // namespace gwtest
