// Groundwater, surface routing and soil sealing on the complete valley cut
// to 8 x 6 cells (two subbasins, two aquifer layers, surface routing, the
// channel through a reservoir): hourly for a day, daily for two days.
//
//   groundwater   methods 1 and 2, flow across the subbasins' border, a
//                 fixed head and a fixed inflow and outflow in each layer,
//                 method 1 converged to 1e-12 m and stopped after one
//                 sweep (its conservative pass closes the part either way);
//                 both methods also on cells of relative areas 0.5 to 1
//   surface       routing methods 1 to 6 in a storm (thirty times the
//                 valley's rain), the river only at the outlet, so that the
//                 water runs over the land across the border; methods 2
//                 and 6 on the valley's outline cut with
//                 holes inside rows and ragged edges (no neighbour's value
//                 taken from a cell outside the domain); method 6 under
//                 layered snow on the 12 x 9 valley, whose melt runs over
//                 the land into the other subbasin; method 6 under the
//                 melt of snow method 13 on the 12 x 9 valley, with and
//                 without the sealing; method 6 in the storm
//                 with a subbasin without river cells (the river only at the
//                 outlet, or none at all; also with both tracers, which
//                 the land keeps), and with relative cell areas of
//                 0.5 to 1 (snow off: the storm's snow keeps the cells'
//                 water apart from the surface; and on); methods 1 to 5
//                 on those cells, snow off, 2 and 4 also with the sealing,
//                 2 also at daily steps; method 2 with a negative
//                 Strickler coefficient (flows below zero move nothing);
//                 method 2 at daily steps with two soil sub-steps, flow
//                 times of up to three days and irrigation pumping the
//                 soil's own groundwater (the groundwater model off)
//   sealing       methods 1 to 3 in the same storm; method 1 under layered
//                 snow on the 12 x 9 valley, with surface routing methods
//                 2 and 6, hourly and daily (the sealing splits the water
//                 entering the layers, which take the rest)
//
// And the whole complete valley (40 x 30 cells) with one zone cell cut out
// inside a row: groundwater methods 1 and 2, hourly for two days and daily
// for four, closing as the valley does.
//
// And the valley cut to 8 x 6 cells at daily steps over its three weeks
// with the groundwater switched on as the generator does it, also with
// irrigation pumping from it: the tables of its floor fall out of the
// soil's bottom layer, and the soil still gives the aquifer all the base
// flow the aquifer's step moved.
//
// Each part's own closure (LateralParts below) is required as well: it
// does not wait for the soil to book its side of the exchanges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/balance/balance_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/water_account_file.h"

namespace balancematrix {

namespace {

using testsupport::ProgramRun;

const std::vector<std::string> kHourly = {"--complete", "--size", "8x6", "--days", "1"};
const std::vector<std::string> kDaily = {"--complete", "--daily", "--size", "8x6", "--days", "2"};

// The groundwater converged: at the valley's 1e-6 m the heads it leaves
// hold some 1e-5 mm per step more or less than its flows brought.
const std::vector<std::pair<std::string, std::string>> kGroundwaterConverged = {
    {"100     maxiter", "100000  maxiter"},
    {"1e-6    maxerror_allowed [m]", "1e-12   maxerror_allowed [m]"},
};

// A grid of the valley: `value(row, column, elevation)` on its domain cells.
template <class Value>
void WriteValleyGrid(ProgramRun& run, const std::string& file, Value value)
{
    const std::vector<std::string> lines = testsupport::SplitLines(run.Read("zone.asc"));
    const std::vector<std::vector<double>> zone = testsupport::AsciiGridCells(run.Path("zone.asc"));
    const std::vector<std::vector<double>> dem = testsupport::AsciiGridCells(run.Path("dem.asc"));
    std::ostringstream text;
    text.precision(17);
    for (std::size_t i = 0; i < 6; ++i) text << lines[i] << "\n";
    for (std::size_t r = 1; r < zone.size(); ++r) {
        for (std::size_t c = 1; c < zone[r].size(); ++c) {
            const bool inside = zone[r][c] != -9999.0;
            text << (c > 1 ? " " : "") << (inside ? value(static_cast<int>(r), static_cast<int>(c), dem[r][c]) : -9999.0);
        }
        text << "\n";
    }
    run.Write(file, text.str());
}

// A fixed head and a fixed inflow and outflow in each layer, on cells of
// both subbasins (columns 1-4 and 5-8 of rows 2-5).
void FixedHeadsAndInflows(ProgramRun& run)
{
    const auto at = [](int row, int column) { return [row, column](int r, int c) { return r == row && c == column; }; };
    WriteValleyGrid(run, "gw_boundary_fix_h_1.asc",
                    [&](int r, int c, double z) { return at(2, 1)(r, c) ? z - 1.0 : -9999.0; });
    WriteValleyGrid(run, "gw_boundary_fix_h_2.asc",
                    [&](int r, int c, double z) { return at(4, 8)(r, c) ? z - 1.5 : -9999.0; });
    WriteValleyGrid(run, "gw_boundary_fix_q_1.asc", [&](int r, int c, double) {
        return at(3, 3)(r, c) ? 2e-7 : at(3, 6)(r, c) ? -1e-7 : -9999.0;
    });
    WriteValleyGrid(run, "gw_boundary_fix_q_2.asc", [&](int r, int c, double) {
        return at(5, 5)(r, c) ? 1e-7 : at(2, 4)(r, c) ? -2e-7 : -9999.0;
    });
}

BalanceRow Groundwater(const std::string& name, const std::vector<std::string>& generator, int method)
{
    BalanceRow row{.name = name, .generator = generator, .edits = kGroundwaterConverged, .prepare = FixedHeadsAndInflows};
    if (name.find("one_sweep") != std::string::npos) row.edits = {{"100     maxiter", "1       maxiter"}};
    if (method == 2) row.edits.push_back({"1       method: point iteration", "2       method: row solver"});
    // On, with flow across the subbasins' border.
    if (generator == kDaily) {
        row.edits.push_back({"[groundwater_flow]\n0       flow control parameter (0 = off)",
                             "[groundwater_flow]\n1       flow control parameter"});
    } else {
        row.edits.push_back({"3       flow control parameter: on, no flow across the subbasins' border",
                             "1       flow control parameter: on"});
    }
    return row;
}

// The groundwater rows on cells of relative areas 0.5 to 1 from cell to
// cell: what a face moves leaves one cell's volume and enters the other's,
// whatever their areas.
BalanceRow GroundwaterOnUnequalCells(const std::string& name, const std::vector<std::string>& generator, int method)
{
    BalanceRow row = Groundwater(name, generator, method);
    row.name = "groundwater_relative_cell_area_" + name.substr(std::string("groundwater_").size());
    row.prepare = [](ProgramRun& run) {
        FixedHeadsAndInflows(run);
        AddUnequalCellAreas(run);
    };
    return row;
}

// The river only in the two floor cells of the last column: the water of
// the slopes and of subbasin 1 runs over the land into subbasin 2.
void RiverAtTheOutlet(ProgramRun& run)
{
    WriteValleyGrid(run, "river_depth.asc", [](int r, int c, double) { return c == 8 && (r == 3 || r == 4) ? 1.0 : 0.0; });
}

// Method 6 shares what a subbasin's land lost among its own river cells:
// the floor cells of the last column of each subbasin.
void RiverInEachSubbasin(ProgramRun& run)
{
    WriteValleyGrid(run, "river_depth.asc",
                    [](int r, int c, double) { return (c == 4 || c == 8) && (r == 3 || r == 4) ? 1.0 : 0.0; });
}

// Thirty times the valley's rain: its storm at the end of the day runs off.
const std::vector<std::string> kStorm = {"--complete", "--size", "8x6", "--days", "1", "--rain", "30"};

BalanceRow Surface(int method)
{
    BalanceRow row{.name = "surface_method" + std::to_string(method) + "_hourly", .generator = kStorm,
                   .edits = kGroundwaterConverged, .prepare = RiverAtTheOutlet};
    row.edits.push_back({"2       method for flowpath-calculation", std::to_string(method) + "       method for flowpath-calculation"});
    if (method == 6) row.prepare = RiverInEachSubbasin;
    return row;
}

// The storm valley's outline cut: holes inside rows 3 and 4 on the valley's
// floor (domain cells east and south of each), rows 2 and 5 starting and
// ending a column off the others; nodata there in the zone grid and the
// elevation, the other grids keep their values.
void CutOutline(ProgramRun& run)
{
    const auto cut = [](int r, int c) {
        return (r == 3 && c == 3) || (r == 4 && c == 6) || (r == 2 && c == 1) || (r == 5 && c == 8);
    };
    WriteValleyGrid(run, "dem.asc", [&](int r, int c, double z) { return cut(r, c) ? -9999.0 : z; });
    WriteValleyGrid(run, "zone.asc", [&](int r, int c, double) { return cut(r, c) ? -9999.0 : c <= 4 ? 1.0 : 2.0; });
}

BalanceRow SurfaceOnCutOutline(int method)
{
    BalanceRow row = Surface(method);
    row.name = "surface_cut_outline_method" + std::to_string(method) + "_hourly";
    const auto river = row.prepare;
    row.prepare = [river](ProgramRun& run) {
        river(run);
        CutOutline(run);
    };
    return row;
}

// Method 6 under layered snow on the complete valley of 12 x 9 cells for
// two days: the land cells along the valley's upper and lower edges fall
// towards column 7, subbasin 2's first, so the melt of subbasin 1's packs
// runs over the land across the border into subbasin 2, whose land gains
// more than it gives its rivers on the second day.
BalanceRow SurfaceLevelsAcrossTheBorder()
{
    BalanceRow row{.name = "surface_method6_layered_snow_hourly",
                   .generator = {"--complete", "--size", "12x9", "--days", "2"},
                   .edits = {{"2       method for flowpath-calculation", "6       method for flowpath-calculation"}},
                   .prepare = [](ProgramRun& run) {
                       AddHeatTransfer(run);
                       AddLayeredSnow(run);
                   }};
    return row;
}

// Method 6 under the snow of method 13 (melt by wind, snowfall scaled by a
// deposition index) on the complete valley of 12 x 9 cells for three days,
// also with the soil sealing: on the third day the melt spreads over the
// land of both subbasins, and the relaxation of the levels, which weighs
// each cell's neighbours by the cell's own conveyances, leaves the land of
// both with more than it had.
BalanceRow SurfaceLevelsUnderMelt(bool sealing)
{
    BalanceRow row{.name = std::string("surface_method6_snow_method13") + (sealing ? "_sealing" : "") + "_hourly",
                   .generator = {"--complete", "--size", "12x9", "--days", "3"},
                   .edits = {{"2       method for flowpath-calculation", "6       method for flowpath-calculation"}},
                   .prepare = [](ProgramRun& run) { SetSnowMethod(run, 13); }};
    if (sealing) {
        row.generator.insert(row.generator.end(), {"--module", "SiltingUpModel=1"});
        row.edits.push_back({"3 7     subbasin codes", "1 2     subbasin codes"});
    }
    return row;
}

// Method 6 in the storm where a subbasin has no river cell: the levels
// drain its land all the same, over the border and into the other's river
// when that has one.
BalanceRow SurfaceLevelsWithoutRiverCells(const std::string& rivers)
{
    BalanceRow row = Surface(6);
    row.name = "surface_method6_" + rivers + "_hourly";
    if (rivers == "river_at_the_outlet") {
        row.prepare = RiverAtTheOutlet;
    } else {
        row.prepare = [](ProgramRun& run) {
            WriteValleyGrid(run, "river_depth.asc", [](int, int, double) { return 0.0; });
        };
    }
    return row;
}

// The same with both tracers: a subbasin without river cells hands what its
// land lost to its outlet zone, and its land cells keep the tracer they
// held (test SurfaceLevelTracers below).
BalanceRow SurfaceLevelTracersWithoutRiverCells(const std::string& rivers)
{
    BalanceRow row = SurfaceLevelsWithoutRiverCells(rivers);
    row.name = "surface_method6_" + rivers + "_two_tracers_hourly";
    row.generator.push_back("--two-tracers");
    return row;
}

// Surface routing in the storm on cells of relative areas 0.5 to 1 in steps
// of 0.125 (a "RelCellArea" grid read as a standard grid). Methods 1-5
// with the river at the outlet, so that the water runs from cell to cell of
// unequal areas and over the border: what leaves one cell must reach the
// next as the same volume; also with the soil sealing, and at daily steps.
// Method 6 with a river in each subbasin; the storm's rain without snow, so
// that it reaches the surface, and with it: its snow and the glacier runoff
// of the valley's ice cells, handed over as the subbasin's mean over the
// unequal cells.
struct UnequalCells {
    int method = 6;
    bool snow = false;
    bool sealing = false;
    bool daily = false;
};

BalanceRow SurfaceOnUnequalCells(const UnequalCells& u)
{
    BalanceRow row = Surface(u.method);
    row.name = "surface_method" + std::to_string(u.method) + "_relative_cell_area" + (u.snow ? "_snow" : "") +
               (u.sealing ? "_sealing" : "") + (u.daily ? "_daily" : "_hourly");
    if (u.daily) {
        row.generator = {"--complete", "--daily", "--size", "8x6", "--days", "2", "--rain", "30",
                         "--module", "SurfaceRoutingModel=1"};
    }
    if (!u.snow) row.generator.insert(row.generator.end(), {"--module", "snow_model=0"});
    if (u.sealing) {
        row.generator.insert(row.generator.end(), {"--module", "SiltingUpModel=1"});
        row.edits.push_back({"3 7     subbasin codes", "1 2     subbasin codes"});
    }
    const auto river = row.prepare;
    row.prepare = [river](ProgramRun& run) {
        river(run);
        AddUnequalCellAreas(run);
    };
    return row;
}

BalanceRow Sealing(int method)
{
    BalanceRow row{.name = "sealing_method" + std::to_string(method) + "_hourly", .generator = kStorm,
                   .edits = kGroundwaterConverged, .prepare = RiverAtTheOutlet};
    row.generator.insert(row.generator.end(), {"--module", "SiltingUpModel=1"});
    row.edits.push_back({"3 7     subbasin codes", "1 2     subbasin codes"});
    if (method == 2) {
        row.edits.push_back({"1       method: 1 built-in formulas", "2       method: 1 built-in formulas"});
        row.edits.push_back({"0       readgrid: 1 reads the first four grids",
                             "0       readgrid\n65\n12.2\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19"});
    }
    if (method == 3) {
        row.edits.push_back({"1       method: 1 built-in formulas", "3       method: 1 built-in formulas"});
        row.edits.push_back(
            {"0       readgrid: 1 reads the first four grids",
             "0       readgrid\nSiltingUpExpressions { Z = 0.013*(100*L)^-1.03*K^0.7*O^-0.19; W = 11.89+8.73*LOG10(P);\n"
             "  V = (12.2*K^0.52*(100*L)^-0.64+(65-12.2*K^0.52*(100*L)^-0.64)*EXP(-Z*Q))*R/60; }"});
    }
    return row;
}

// The sealing under layered snow on the complete valley of 12 x 9 cells,
// with surface routing method 2 or 6: the water the soil lets into the snow
// layers is what the sealing splits, and the layers take only its
// infiltrating share. Hourly for two days; daily for four (surface routing
// switched on), where the snow model runs each step as a night and a day
// half before the soil lets the layers' water in.
BalanceRow SealingUnderLayeredSnow(int surfaceMethod, bool daily)
{
    BalanceRow row{.name = "sealing_layered_snow_surface_method" + std::to_string(surfaceMethod) +
                           (daily ? "_daily" : "_hourly"),
                   .generator = {"--complete", "--size", "12x9", "--days", "2", "--module", "SiltingUpModel=1"},
                   .edits = {{"3 7     subbasin codes", "1 2     subbasin codes"}},
                   .prepare = [](ProgramRun& run) {
                       AddHeatTransfer(run);
                       AddLayeredSnow(run);
                   }};
    if (daily) {
        row.generator = {"--complete", "--daily", "--size", "12x9", "--days", "4", "--module", "SiltingUpModel=1",
                         "--module", "SurfaceRoutingModel=1"};
    }
    if (surfaceMethod == 6) {
        row.edits.push_back({"2       method for flowpath-calculation", "6       method for flowpath-calculation"});
    }
    return row;
}

// The complete valley with one cell of zone.asc cut out of the domain
// (data row 11, column 6; every other grid keeps its value there): a hole
// inside a row, with domain cells east and south of it.
void CutZoneCell(ProgramRun& run)
{
    std::vector<std::string> lines = testsupport::SplitLines(run.Read("zone.asc"));
    ASSERT_GT(lines.size(), 16u);
    std::istringstream cells(lines[16]);
    std::ostringstream row;
    std::string value;
    std::string cut;
    for (int c = 1; cells >> value; ++c) {
        if (c == 6) cut = value;
        row << (c > 1 ? " " : "") << (c == 6 ? "-9999" : value);
    }
    ASSERT_EQ(cut, "1") << "the cell lies in subbasin 1";
    lines[16] = row.str();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    run.Write("zone.asc", text);
}

// The valley's groundwater as the example runs it (hourly: no flow across
// the subbasins' border; daily: on, with flow across it), by method 1 or 2.
BalanceRow CutValley(int method, bool daily)
{
    BalanceRow row{.name = "groundwater_cut_valley_method" + std::to_string(method) + (daily ? "_daily" : "_hourly"),
                   .generator = {"--complete", "--days", "2"},
                   .prepare = CutZoneCell};
    if (daily) {
        row.generator = {"--complete", "--daily", "--days", "4"};
        row.edits.push_back({"[groundwater_flow]\n0       flow control parameter (0 = off)",
                             "[groundwater_flow]\n1       flow control parameter"});
    }
    if (method == 2) row.edits.push_back({"1       method: point iteration", "2       method: row solver"});
    return row;
}

}  // namespace

std::vector<BalanceRow> LateralRows()
{
    std::vector<BalanceRow> rows = {
        Groundwater("groundwater_method1_hourly", kHourly, 1),
        Groundwater("groundwater_method2_hourly", kHourly, 2),
        Groundwater("groundwater_method1_daily", kDaily, 1),
        Groundwater("groundwater_method2_daily", kDaily, 2),
        Groundwater("groundwater_method1_one_sweep_hourly", kHourly, 1),
        Groundwater("groundwater_method1_one_sweep_daily", kDaily, 1),
        GroundwaterOnUnequalCells("groundwater_method1_hourly", kHourly, 1),
        GroundwaterOnUnequalCells("groundwater_method2_hourly", kHourly, 2),
        GroundwaterOnUnequalCells("groundwater_method1_daily", kDaily, 1),
        GroundwaterOnUnequalCells("groundwater_method2_daily", kDaily, 2),
        GroundwaterOnUnequalCells("groundwater_method1_one_sweep_daily", kDaily, 1),
    };
    for (const bool daily : {false, true}) {
        for (const int method : {1, 2}) rows.push_back(CutValley(method, daily));
    }
    const std::vector<std::string> weeks = {"--complete", "--size", "8x6", "--daily", "--module", "groundwater_flow=1"};
    rows.push_back({.name = "groundwater_three_weeks_daily", .generator = weeks});
    BalanceRow pumped{.name = "groundwater_three_weeks_irrigation_daily", .generator = weeks};
    pumped.generator.push_back("--irrigation");
    rows.push_back(pumped);
    for (int method = 1; method <= 6; ++method) rows.push_back(Surface(method));
    for (const int method : {2, 6}) rows.push_back(SurfaceOnCutOutline(method));
    rows.push_back(SurfaceLevelsAcrossTheBorder());
    for (const bool sealing : {false, true}) rows.push_back(SurfaceLevelsUnderMelt(sealing));
    for (const char* rivers : {"river_at_the_outlet", "no_river"}) {
        rows.push_back(SurfaceLevelsWithoutRiverCells(rivers));
        rows.push_back(SurfaceLevelTracersWithoutRiverCells(rivers));
    }
    for (const bool snow : {false, true}) rows.push_back(SurfaceOnUnequalCells({.snow = snow}));
    for (int method = 1; method <= 5; ++method) rows.push_back(SurfaceOnUnequalCells({.method = method}));
    for (const int method : {2, 4}) rows.push_back(SurfaceOnUnequalCells({.method = method, .sealing = true}));
    rows.push_back(SurfaceOnUnequalCells({.method = 2, .daily = true}));
    // Surface routing's flow-time zones under two soil sub-steps, the
    // groundwater model off and irrigation pumping the soil's own saturated
    // layers: the pumped water runs off on the first day through zones that
    // started empty, each booked once per sub-step.
    rows.push_back({.name = "surface_flow_time_zones_subintervals2_irrigation_from_groundwater_daily",
                    .generator = {"--complete", "--daily", "--size", "8x6", "--days", "2", "--irrigation", "--origin",
                                  "1", "--module", "SurfaceRoutingModel=1"},
                    .edits = {{"1       sub-steps per model step", "2       sub-steps per model step"}},
                    .prepare = StretchFlowTimes});
    for (int method = 1; method <= 3; ++method) rows.push_back(Sealing(method));
    for (const bool daily : {false, true}) {
        for (const int surfaceMethod : {2, 6}) rows.push_back(SealingUnderLayeredSnow(surfaceMethod, daily));
    }
    // The sealing the precipitation's first taker (no interception, no
    // snow): the soil reads the same grid, and receives from the sealing
    // what it lets through (it booked the rain as entered a second time).
    for (const bool daily : {false, true}) {
        BalanceRow first{.name = std::string("sealing_first_taker_") + (daily ? "daily" : "hourly"),
                         .generator = daily ? kDaily : kHourly,
                         .edits = {{"3 7     subbasin codes", "1 2     subbasin codes"}}};
        first.generator.insert(first.generator.end(), {"--module", "interception_model=0", "--module", "snow_model=0",
                                                       "--module", "SiltingUpModel=1"});
        rows.push_back(first);
    }
    // The sealing with several soil sub-intervals per model step: the soil
    // takes a share of the step's direct runoff in each, and what surface
    // routing keeps after one stays for the next.
    for (const auto& [method, count] : {std::pair{1, 2}, std::pair{2, 4}, std::pair{3, 2}, std::pair{3, 4}}) {
        BalanceRow subIntervals = Sealing(method);
        subIntervals.name = "sealing_method" + std::to_string(method) + "_subintervals" + std::to_string(count) + "_hourly";
        subIntervals.edits.push_back(
            {"1       sub-steps per model step", std::to_string(count) + "       sub-steps per model step"});
        rows.push_back(subIntervals);
    }
    return rows;
}

}  // namespace balancematrix

namespace lateral_rows_test {

using balancematrix::BalanceRow;
using testsupport::ProgramRun;
using testsupport::WaterAccountFile;

class LateralParts : public ::testing::TestWithParam<BalanceRow> {};

// Groundwater, surface routing and soil sealing each close by themselves,
// step by step and per subbasin, in every row they run in; and each row
// moves water through the part it is about.
TEST_P(LateralParts, EachPartClosesByItself)
{
    const BalanceRow& row = GetParam();
    if (!row.openIssue.empty()) GTEST_SKIP() << row.openIssue;
    testsupport::ProgramRun run;
    testsupport::WaterAccountFile account;
    balancematrix::RunRow(row, run, account);
    if (HasFatalFailure()) return;
    const std::string about = row.name.substr(0, row.name.find('_'));
    bool found = false;
    for (const char* part : {"groundwater", "surface", "sealing"}) {
        if (account.Column(std::string(part) + "_held") < 0) continue;
        SCOPED_TRACE(part);
        const testsupport::WaterClosure closure = testsupport::CloseWaterPart(account, part);
        EXPECT_TRUE(closure.Closes()) << closure.Text();
        if (about != part) continue;
        found = true;
        double moved = 0.0;
        for (const auto* r : account.Area("basin")) {
            for (const char* flow : {"_received", "_given", "_to_subbasins", "_entered", "_left"}) {
                moved += std::abs(account.Value(*r, std::string(part) + flow));
            }
        }
        EXPECT_GT(moved, 0.0) << "no water moved through " << part;
    }
    EXPECT_TRUE(found) << "the row runs no " << about;
}

// Method 6 moves no tracer between land cells: where a subbasin has no
// river cell, the water its land hands the outlet zone leaves the tracer on
// the land, which concentrates it. On both rows of that storm the surface
// part keeps every tracer mass it received less what it gave (none is booked
// as not carried), the parts hand on what the others receive, and the
// basin's tracer two, which neither evaporates nor decays, changes by what
// entered less what left.
TEST(SurfaceLevelTracers, NoneIsLostWhereASubbasinHasNoRiverCell)
{
    for (const char* rivers : {"river_at_the_outlet", "no_river"}) {
        const BalanceRow row = balancematrix::SurfaceLevelTracersWithoutRiverCells(rivers);
        SCOPED_TRACE(row.name);
        ProgramRun run;
        WaterAccountFile account;
        balancematrix::RunRow(row, run, account);
        if (HasFatalFailure()) return;
        for (const std::string tracer : {"one", "two"}) {
            SCOPED_TRACE("tracer " + tracer);
            const balancematrix::TracerMassTable table = balancematrix::ReadTracerMass(run, tracer);
            ASSERT_FALSE(table.header.empty());
            const auto column = [&table](const std::string& what) { return table.Column(what); };
            const std::vector<std::string>& columns = table.header;
            const std::vector<std::vector<double>>& rows = table.rows;
            ASSERT_GE(rows.size(), 3u);
            const size_t held = column("held");
            const size_t surface = column("surface_held");
            double received = 0.0;
            for (size_t r = 1; r < rows.size(); ++r) {
                const std::vector<double>& v = rows[r];
                const std::vector<double>& before = rows[r - 1];
                ASSERT_EQ(v.size(), columns.size()) << "row " << r + 1;
                const double scale = std::abs(v[held]) + 1e-12;
                EXPECT_NEAR(v[surface] - before[surface], v[column("surface_received")] - v[column("surface_given")],
                            1e-9 * scale)
                    << "row " << r + 1 << ": the surface part lost or made tracer";
                double in = 0.0;
                double out = 0.0;
                for (size_t i = held + 1; i < columns.size(); ++i) {
                    const std::string& h = columns[i];
                    if (h.ends_with("_received")) in += v[i];
                    if (h.ends_with("_given")) out += v[i];
                }
                EXPECT_NEAR(in, out, 1e-9 * scale) << "row " << r + 1;
                if (tracer == "two") {
                    EXPECT_NEAR(v[held] - before[held], v[column("entered")] - v[column("left")] -
                                                            v[column("evaporated")] - v[column("decayed")],
                                1e-9 * scale)
                        << "row " << r + 1;
                }
                received += v[column("surface_received")];
            }
            EXPECT_GT(received, 0.0) << "the storm's runoff carries tracer onto the surface";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, LateralParts, ::testing::ValuesIn(balancematrix::LateralRows()),
                         [](const ::testing::TestParamInfo<BalanceRow>& info) { return info.param.name; });

}  // namespace lateral_rows_test
