// The balance matrix: generated small basins run through every method and
// switch of every sub-model, each required to close its water account
// (tests/support/water_account_file.h). A row names its configuration; the
// rows of each group of sub-models are in a file of their own.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/water_account_file.h"

namespace balancematrix {

struct BalanceRow {
    std::string name = {};               // the test's name: letters, digits and "_"
    std::vector<std::string> generator = {};  // make_example_basin's arguments after the folder
    // Replacements of the control text, in order: the first `from` each
    // (the row fails when there is none).
    std::vector<std::pair<std::string, std::string>> edits = {};
    // Anything else the configuration needs before the run (files written
    // into the folder, edits that depend on the generated files).
    std::function<void(testsupport::ProgramRun&)> prepare = {};
    std::string program = "orvanvzo64";
    std::vector<std::string> options = {};  // the program's options before the control file ("-mode:routing")
    std::string control = "basin.ctl";
    std::string output = "out";
    // A known fault of an open issue ("issue 131: ..."): the row is run and
    // must not close yet; when it closes the test says so.
    std::string openIssue = {};
    // Why water_balance is not run on the row's folder; empty: it runs and
    // must agree with the closure (exit 0 when the account closes, 3 when
    // it does not), or stop with status 2 naming what it does not follow.
    std::string noWaterBalance = {};
};

// GoogleTest names a row by its name.
inline void PrintTo(const BalanceRow& row, std::ostream* out) { *out << row.name; }

// The groups of rows.
std::vector<BalanceRow> FrameRows();       // the example valleys as the README runs them
std::vector<BalanceRow> VerticalRows();    // snow, glaciers, interception, evapotranspiration, irrigation
std::vector<BalanceRow> SnowRows();        // the snow methods, slides, deposition, canopy snow, glaciers
std::vector<BalanceRow> SoilRows();        // the soil model and its components
std::vector<BalanceRow> LateralRows();     // groundwater, surface routing, soil sealing
std::vector<BalanceRow> RoutingRows();     // channels, reservoirs, abstractions, assimilation
std::vector<BalanceRow> TopmodelRows();    // orvanvco64

// Shared configurations: the snow method `method` with its inputs
// (snow_rows.cpp); layered snow of three layers, on a run with heat transfer
// (soil_rows.cpp); the heat transfer of make_example_basin's --heat on a
// run without it (soil_rows.cpp).
void SetSnowMethod(testsupport::ProgramRun& run, int method);
// Relative cell areas of 0.5 to 1 from cell to cell, a "RelCellArea" grid
// read as a standard grid (snow_rows.cpp).
void AddUnequalCellAreas(testsupport::ProgramRun& run);
// Dynamic glaciers of method `method` on the valley's two ice cells and two
// cells glacierized in part beside them, snow method `snowMethod`, hourly or
// daily, the yearly update at the end of day `updateDay` of May
// (snow_rows.cpp).
BalanceRow DynamicGlacierRow(int method, int snowMethod, bool daily, int updateDay = 1);
// A grid rule of the data assimilation splitting observed snow totals beside
// and on those glaciers (method 11, snow method 1), `weighed` by the
// glacierized fraction or not (snow_rows.cpp).
BalanceRow AssimilatedSnowOnGlaciersRow(bool daily, bool weighed);
// The snow canopy's lines of "[interception_model]" after its storages'
// read switch, for a valley make_example_basin writes without them
// (vertical_rows.cpp).
std::string CanopySnowLines();
void AddLayeredSnow(testsupport::ProgramRun& run);
// The daily valley's flow times six times as long (up to 180000 s: three
// zones of a day), so that the first days' runoff passes zones that started
// without water (soil_rows.cpp).
void StretchFlowTimes(testsupport::ProgramRun& run);
void AddHeatTransfer(testsupport::ProgramRun& run);

// The row's run, left in `run` (its exit status asserted 0), and its water
// account, read into `account`; callers return on HasFatalFailure().
void RunRow(const BalanceRow& row, testsupport::ProgramRun& run, testsupport::WaterAccountFile& account);

// A tracer's basin mass file ("t_<tracer>basin_mass.txt") of a run: its
// column names and numbers, a column found by name (a test failure and an
// index past the end when it is missing).
struct TracerMassTable {
    std::string name;
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;
    size_t Column(const std::string& what) const;
};
TracerMassTable ReadTracerMass(testsupport::ProgramRun& run, const std::string& tracer);

}  // namespace balancematrix
