// The soil-water model's start-up on the fixture uz-profile: the start state
// of the soil columns (cold start, groundwater distance read, state files
// read), the grids and stacks it registers and in which entries, the bound
// grids it changes, the glacier shares and the soil-water lines of the model
// log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "tables/soil_table.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_grids_test {

using uzprofile::BasinGrid;
using uzprofile::BasinStack;
using uzprofile::InDomain;
using uzprofile::kNodata;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

// Half a unit of the sixth decimal: a correct value rounded to six decimals is at most 5e-7 away
// from the printed one.
constexpr double kPrinted = 5e-7;  // the expected values carry six decimals

// These constants are search texts for Replace, so they have to match the fixture's control text
// to the blank.
const std::string kReadgrid = "0       readgrid";
const std::string kControlPoint = "0 0     control point row and column";
const std::string kStandardCount = "4       number of standard grids\n";
const std::string kVariableCount = "8       number of variable grids\n";

// Adds standard grids (lines "<file> <name> 0") to the control text.
void AddStandardGrids(UzProfile& run, const std::vector<std::string>& lines)
{
    // The fixture brings 4 grids of its own, so three added lines give the count 7. The count line
    // itself is replaced, so pass all the grids of a run in one call: a second call would no
    // longer find the text it looks for.
    std::string text = std::to_string(4 + lines.size()) + "       number of standard grids\n";
    for (const std::string& line : lines) text += line + "\n";
    run.control = Replace(run.control, kStandardCount, text);
}

// The index in `expected` is the level, and level 0 is the ground or surface entry; layers start
// at 1. Only as many levels are compared as `expected` holds.
void ExpectLevels(double*** stack, int row, int column, const std::vector<double>& expected, const char* what)
{
    // In a helper function ASSERT returns from the helper only. It keeps the loop from reading
    // through a null stack, but the calling test goes on after the failure.
    ASSERT_NE(stack, nullptr) << what;
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(stack[row][column][k], expected[k], kPrinted) << what << " level " << k;
    }
}

}  // namespace

TEST(UzProfileStart, ColdStartIsHydrostaticAboveTheGroundwaterLayer)
{
    UzProfile run;
    // The control point adds the line in mm to the model log checked at the end; with the
    // fixture's "0 0" that line is not written.
    run.control = Replace(run.control, kControlPoint, "3 3     control point row and column");
    run.Write("slope.asc", BasinGrid([](int, int column) { return 10.0 * column; }));
    // -1 stands for a start-up that ran through. It has to be an ASSERT, as the lines below use
    // the model and its grids.
    ASSERT_EQ(run.Build(), -1);
    EXPECT_EQ(run.soil->GetLayerCount(), 6);
    EXPECT_EQ(run.common.soilTable.maxLayers, 6);

    ExpectLevels(run.Stack("geodetic_heads"), 3, 3, {503, 502.9, 502.7, 502.4, 502.0, 501.5, 501.0}, "geodetic");
    ExpectLevels(run.Stack("theta"), 3, 3, {0.43, 0.267098, 0.286090, 0.334366, 0.43, 0.43, 0.43}, "theta");
    // The groundwater layer is layer 4, and its middle, (502.4 + 502.0) / 2 = 502.2 m, is the head
    // of all layers above it too: no gradient, so no flow. The layers below it carry their own
    // middles, 501.75 and 501.25 m.
    ExpectLevels(run.Stack("hydraulic_heads"), 3, 3, {503, 502.2, 502.2, 502.2, 502.2, 501.75, 501.25}, "heads");
    // The distance is negative downwards from the ground: 502.4 - 503 = -0.6 m, the top of layer
    // 4.
    EXPECT_NEAR(run.Grid("groundwater_distance")[3][3], -0.6, 1e-12);
    EXPECT_EQ(run.Grid("groundwater_level")[3][3], 4.0);
    // The grid holds the content of the layer above the groundwater layer: level 4 gives layer 3
    // with 0.334366, not the saturated 0.43.
    EXPECT_NEAR(run.Grid("Theta_in_GWLEVEL")[3][3], 0.334366, kPrinted);
    // Column 3 has a slope of 30 degrees, and the grid holds the angle in radians. The shortened
    // pi matters: EXPECT_DOUBLE_EQ allows four units in the last place, and a full-precision pi
    // would be off by far more.
    EXPECT_DOUBLE_EQ(run.Grid("tangens_beta")[3][3], 30.0 * 3.141592653 / 180.0);

    // Cells outside the domain keep nodata in the state.
    for (const auto& [row, column] : {std::pair{3, 6}, std::pair{1, 1}, std::pair{6, 8}}) {
        // One layer stands for the stack here. The cell (3, 6) is the telling one of the three, as
        // it has domain cells on both sides in its row.
        EXPECT_EQ(run.Stack("theta")[row][column][1], kNodata);
        EXPECT_EQ(run.Stack("hydraulic_heads")[row][column][6], kNodata);
        EXPECT_EQ(run.Grid("groundwater_distance")[row][column], kNodata);
        EXPECT_EQ(run.Grid("tangens_beta")[row][column], kNodata);
        EXPECT_EQ(run.Grid("baseflow")[row][column], kNodata);
    }
    // Within the domain the baseflow starts at zero, so nodata and "no flow yet" can be told
    // apart.
    EXPECT_EQ(run.Grid("baseflow")[3][3], 0.0);
    // Without an irrigation table the root-zone grids stay 0.
    EXPECT_EQ(run.Grid("SB_1_grid")[3][3], 0.0);
    EXPECT_EQ(run.Grid("MeanThetaInRootZone")[3][3], 0.0);

    // Content times thickness, summed: 0.1 * 0.267098 + 0.2 * 0.286090 + 0.3 * 0.334366 + 1.4 *
    // 0.43 = 0.786238 m, which is 786.238 mm. The mean is the same number because the domain cells
    // start with the same column. The whole log is compared, so an extra line fails too.
    EXPECT_EQ(run.ModelLog(),
              "soil water content (for control point r=3 c=3) at model-start: 786.237759 mm\n"
              "mean soil water content for all cells at model-start: 0.786238 m^3/m^2\n"
              "mean soil water content for unglacierized or only partly unglacierized cells at model-start: "
              "0.786238 m^3/m^2\n"
              "mean soil water content for partly or completely glacierized cells at model-start: 0.000000 m^3/m^2\n");
}

// readgrid 2: the groundwater layer from the distance read.
TEST(UzProfileStart, GroundwaterDistanceReadSetsTheSaturatedLayers)
{
    // The first case puts the table at 501.5 m, exactly on the boundary between layers 5 and 6.
    // Layer 5 then counts as the groundwater layer, its middle 501.75 m is the head above, and no
    // warning is due.
    struct Case {
        double distance;
        std::vector<double> theta;  // levels 0..6 at (3, 3)
        std::vector<double> heads;
        // Number of the uppermost saturated layer, counted from 1; 0 means that the search found
        // none.
        double level;
        bool warned;  // the table lay below the top of the lowest layer
    } cases[] = {
        {-1.5, {0.43, 0.227806, 0.240166, 0.260767, 0.313245, 0.43, 0.43},
         {503, 501.75, 501.75, 501.75, 501.75, 501.75, 501.25}, 5, false},
        // all saturated: the "saturated variant", no water moves
        {0.0, {0.43, 0.43, 0.43, 0.43, 0.43, 0.43, 0.43}, {503, 502.95, 502.8, 502.55, 502.2, 501.75, 501.25}, 1,
         false},
        // below the profile: the lowest layer saturated; the search, which
        // starts above it, finds no saturated layer
        {-3.0, {}, {503, 501.25, 501.25, 501.25, 501.25, 501.25, 501.25}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        UzProfile run;
        run.control = Replace(run.control, kReadgrid, "2       readgrid");
        run.Write("gwstand.grd", BasinGrid([&](int, int) { return c.distance; }));
        ASSERT_EQ(run.Build(), -1);
        // The case below the profile leaves `theta` empty and checks the heads alone.
        if (!c.theta.empty()) ExpectLevels(run.Stack("theta"), 3, 3, c.theta, "theta");
        ExpectLevels(run.Stack("hydraulic_heads"), 3, 3, c.heads, "heads");
        // The distance stays as read, even at -3.0 m, where the profile ends at -2.0 m.
        EXPECT_EQ(run.Grid("groundwater_distance")[3][3], c.distance);
        EXPECT_EQ(run.Grid("groundwater_level")[3][3], c.level);
        // The layer above the groundwater layer: level 5 gives layer 4. Level 1 gives index 0, the
        // surface entry, and level 0, where no layer was found, falls back to layer 1.
        const double above = run.Stack("theta")[3][3][c.level > 0 ? static_cast<int>(c.level) - 1 : 1];
        EXPECT_EQ(run.Grid("Theta_in_GWLEVEL")[3][3], above);
        const auto entries = run.Entries();
        const bool warned = std::any_of(entries.begin(), entries.end(), [](const auto& e) {
            // The distance grid is uniform, so the warning has to count all 23 domain cells, 11 in
            // one zone and 12 in the other.
            return e.level == 2 && e.description.find("initial groundwater table of 23 cells") != std::string::npos;
        });
        EXPECT_EQ(warned, c.warned);
    }
}

TEST(UzProfileStart, StateFilesAreTakenAsRead)
{
    UzProfile run;
    run.control = Replace(run.control, kReadgrid, "1       readgrid");
    // The digits name the place: row 3, column 5, level 2 gives 3.52. A swapped index or a shifted
    // level therefore shows up in the failed value.
    const auto value = [](int row, int column, int level) { return row + column / 10.0 + level / 100.0; };
    for (const char* stack : {"hgeo.stk", "hh.stk"}) run.Write(stack, BasinStack(6, value));
    // Contents and levels a column can hold (the start state is checked),
    // each telling its cell and level.
    const auto content = [](int row, int column, int level) {
        // Row 3, column 5, level 2 gives 0.1352. The largest value, at (6, 8) level 6, is 0.1686
        // and stays below the saturated content of 0.43.
        return 0.1 + row / 100.0 + column / 1000.0 + level / 10000.0;
    };
    run.Write("theta.stk", BasinStack(6, content));
    const auto cell = [](int row, int column) { return 1000.0 + row * 10 + column; };
    // The groundwater level is a layer number, so the values have to stay between 1 and 6: they
    // run from 1.11 to 1.68. The numbers above 1000 used for the other grids would not be a layer.
    const auto layer = [](int row, int column) { return 1.0 + row / 10.0 + column / 100.0; };
    for (const char* grid : {"gwstand.grd", "gwtheta.grd", "baseflow.grd"}) run.Write(grid, BasinGrid(cell));
    run.Write("gwlevel.grd", BasinGrid(layer));
    ASSERT_EQ(run.Build(), -1);
    for (const char* stack : {"theta", "geodetic_heads", "hydraulic_heads"}) {
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                // The loops take in level 0 and the cells outside the domain: a state that was
                // read is kept there as well and not overwritten with nodata.
                for (int level = 0; level <= 6; ++level) {
                    // The comparison needs a std::string on one side; two `const char*` would
                    // compare addresses.
                    const double expected = stack == std::string("theta") ? content(row, column, level)
                                                                           : value(row, column, level);
                    // ASSERT ends the test at the first wrong value. One wrong index would
                    // otherwise report up to 6 * 8 * 7 = 336 failures for a stack.
                    ASSERT_DOUBLE_EQ(run.Stack(stack)[row][column][level], expected) << stack;
                }
            }
        }
    }
    for (const char* grid : {"groundwater_distance", "Theta_in_GWLEVEL", "baseflow"}) {
        EXPECT_EQ(run.Grid(grid)[3][3], cell(3, 3)) << grid;
        EXPECT_EQ(run.Grid(grid)[1][1], cell(1, 1)) << grid;
    }
    EXPECT_DOUBLE_EQ(run.Grid("groundwater_level")[3][3], layer(3, 3));
    EXPECT_DOUBLE_EQ(run.Grid("groundwater_level")[1][1], layer(1, 1));
}

// The order of the entries: each grid and stack takes the next free entry
// in the order of its making.
TEST(UzProfileStart, RegisteredGridsTakeFreeEntriesInOrder)
{
    const std::vector<std::string> coldStart = {
        "groundwater_distance", "geodetic_heads",   "theta",          "hydraulic_heads",        "baseflow",
        "groundwater_level",    "Theta_in_GWLEVEL", "q_down",         "q_downext",              "SB_1_grid",
        "MeanThetaInRootZone",  "GWTableExtern",    "Balance",        "tangens_beta",           "SB_2_grid",
        "macropore_infiltration", "ROOTgrid",       "groundwater_recharge", "Capillar_Uprise", "Percolation",
        "directflow",           "interflow",        "infiltration_excess", "total_infiltration",
        "infiltration_saturation"};
    struct Case {
        std::string name;
        // A plain function pointer is enough, as the lambdas capture nothing. The edit has to run
        // before Build, which works from the control text and the files written.
        void (*edit)(UzProfile&);
        std::vector<std::string> names;
    } cases[] = {
        {"cold start", [](UzProfile&) {}, coldStart},
        {"pond, drainage, methode 3",
         [](UzProfile& run) {
             run.control = Replace(run.control, "0       pond parameter", "1       pond parameter");
             run.control = Replace(run.control, "0       drainage parameter", "1       drainage parameter");
             run.control = Replace(run.control, "2       methode", "3       methode");
             // The four extra lines belong to methode 3 in this case and have to follow the
             // storage entry directly, since the control file is read in order. The case then
             // expects number_of_substeps between macropore_infiltration and ROOTgrid.
             run.control = Replace(run.control, "storage.txt\n", "storage.txt\n10 min step\nsubsteps.stat 0\nsubsteps.grd\n0\n");
             AddStandardGrids(run, {"pond.asc max_ponding_storage 0", "ddepth.asc drainage_depth 0",
                                    "ddist.asc drainage_distance 0"});
             run.Write("pond.asc", BasinGrid([](int, int) { return 0.2; }));
             run.Write("ddepth.asc", BasinGrid([](int, int column) { return column <= 4 ? 0.005 : 0.5; }));
             run.Write("ddist.asc", BasinGrid([](int, int) { return 10.0; }));
         },
         {"groundwater_distance", "ponding_storage", "geodetic_heads", "theta", "hydraulic_heads", "baseflow",
          "groundwater_level", "Theta_in_GWLEVEL", "q_down", "q_downext", "SB_1_grid", "MeanThetaInRootZone",
          "GWTableExtern", "Balance", "tangens_beta", "SB_2_grid", "macropore_infiltration", "number_of_substeps",
          "ROOTgrid", "groundwater_recharge", "Capillar_Uprise", "Percolation", "directflow", "interflow",
          "infiltration_excess", "total_infiltration", "infiltration_saturation", "drainage_flow", "drainage_level"}},
        {"irrigation table",
         [](UzProfile& run) {
             // The section header is part of the search text, so that the switch of this section
             // is changed and not another line that starts with 0.
             run.control = Replace(run.control, "[irrigation]\n0 ", "[irrigation]\n1 ");
             run.control = Replace(run.control, "[RegionalSuperposition]",
                                   "[irrigation_table]\n2\n1 sprinkler 3 1 3.5 0.5\n2 demand 4 1 0.6\n"
                                   "[RegionalSuperposition]");
             AddStandardGrids(run, {"irrig.asc irrigation_codes 0"});
             // Both codes of the table occur in the grid: 1 in columns 1 to 4, 2 in the others.
             // The case adds five entries, irrigation_amounts to ETR2ETP, between
             // MeanThetaInRootZone and GWTableExtern.
             run.Write("irrig.asc", BasinGrid([](int, int column) { return column <= 4 ? 1.0 : 2.0; }));
         },
         {"groundwater_distance", "geodetic_heads", "theta", "hydraulic_heads", "baseflow", "groundwater_level",
          "Theta_in_GWLEVEL", "q_down", "q_downext", "SB_1_grid", "MeanThetaInRootZone", "irrigation_amounts",
          "Max_Pumping", "SBLOW_grid", "SBHIGH_grid", "ETR2ETP", "GWTableExtern", "Balance", "tangens_beta",
          "SB_2_grid", "macropore_infiltration", "ROOTgrid", "groundwater_recharge", "Capillar_Uprise",
          "Percolation", "directflow", "interflow", "infiltration_excess", "total_infiltration",
          "infiltration_saturation"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UzProfile run;
        c.edit(run);
        ASSERT_EQ(run.Build(), -1);
        const int first = run.IndexOf("groundwater_distance");
        // IndexOf gives 0 for a name that is not in the table, so this also guards the access to
        // `first - 1` below.
        ASSERT_GT(first, 0);
        // The entry in front is taken, so the model started at the first free one and left no gap
        // behind the grids loaded before it.
        EXPECT_FALSE(run.table[first - 1].gridName.value_or("").empty());
        std::vector<std::string> names;
        for (int i = first; i < first + static_cast<int>(c.names.size()); ++i) {
            names.push_back(run.table[i].gridName.value_or("<none>"));
        }
        EXPECT_EQ(names, c.names);
        // The entry after the last expected name is free. Without this check a grid registered in
        // addition at the end would go unnoticed.
        EXPECT_FALSE(run.table[first + static_cast<int>(c.names.size())].gridName.has_value());
        // Stacks carry L and a grid of their own.
        const int theta = run.IndexOf("theta");
        // The level count is the number of layers, 6, although the stack has seven values per
        // cell, with index 0 for the surface.
        EXPECT_EQ(run.table[theta].levelCount, 6);
        EXPECT_NE(run.table[theta].data, nullptr);
        EXPECT_EQ(*run.table[run.IndexOf("q_downext")].fileName, "q_downext");
    }
}

TEST(UzProfileStart, PondingCapacityInMillimetresAndTheDrainLayer)
{
    UzProfile run;
    run.control = Replace(run.control, "0       pond parameter", "1       pond parameter");
    run.control = Replace(run.control, "0       drainage parameter", "1       drainage parameter");
    AddStandardGrids(run, {"pond.asc max_ponding_storage 0", "ddepth.asc drainage_depth 0",
                           "ddist.asc drainage_distance 0"});
    run.Write("pond.asc", BasinGrid([](int, int) { return 0.2; }));
    // The depths cover three outcomes against the layer bottoms at 0.1, 0.3, 0.6, 1.0, 1.5 and 2.0
    // m: above the first layer's reach, inside the profile and below it.
    run.Write("ddepth.asc", BasinGrid([](int, int column) { return column <= 4 ? 0.005 : (column == 7 ? 9.0 : 0.5); }));
    run.Write("ddist.asc", BasinGrid([](int, int) { return 10.0; }));
    ASSERT_EQ(run.Build(), -1);
    double** pond = run.Grid("max_ponding_storage");
    double** drain = run.Grid("drainage_level");
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            SCOPED_TRACE(std::to_string(row) + " " + std::to_string(column));
            if (InDomain(row, column)) {
                // The grid is read in metres and changed in place to millimetres: 0.2 m becomes
                // 200.
                EXPECT_DOUBLE_EQ(pond[row][column], 200.0);
                // 0.005 m: no layer; 0.5 m: layer 3 (0.6 m); 9 m below the profile: layer 6
                EXPECT_EQ(drain[row][column], column <= 4 ? 0.0 : (column == 7 ? 6.0 : 3.0));
            } else {
                // The conversion must leave the cells outside the domain alone; a nodata value
                // multiplied by 1000 would no longer be recognised as nodata.
                EXPECT_NE(pond[row][column], 200.0);
                // Outside the domain the drain layer is 0, the same as "no drain layer", and not
                // nodata as in ponding_storage below.
                EXPECT_EQ(drain[row][column], 0.0);
            }
        }
    }
    EXPECT_EQ(run.Grid("ponding_storage")[3][3], 0.0);
    EXPECT_EQ(run.Grid("ponding_storage")[3][6], kNodata);
    const auto statistics = run.soil->GetStatistics();
    // This must be an ASSERT, because the two lines below index the last two of the 14 statistics.
    // Their order is fixed: drainage first, then ponding.
    ASSERT_EQ(statistics.size(), 14u);
    EXPECT_EQ(statistics[12]->NameText(), "drainage discharge [mm per zone] (QDRAIN)_submodel:unsatzon_model");
    EXPECT_EQ(statistics[13]->NameText(),
              "ponding water storage content [mm per zone]  _submodel:unsatzon_model");
}

TEST(UzProfileStart, IrrigationThresholdsAndRootZone)
{
    UzProfile run;
    run.control = Replace(run.control, "[irrigation]\n0 ", "[irrigation]\n1 ");
    run.control = Replace(run.control, "[RegionalSuperposition]",
                          "[irrigation_table]\n2\n1 sprinkler 3 1 3.5 0.5\n2 demand 4 1 0.6\n[RegionalSuperposition]");
    AddStandardGrids(run, {"irrig.asc irrigation_codes 0"});
    // Row 2 carries code 0, a domain row without irrigation; columns 1 to 4 of the other rows use
    // method 3, the rest method 4.
    run.Write("irrig.asc", BasinGrid([](int row, int column) { return row == 2 ? 0.0 : (column <= 4 ? 1.0 : 2.0); }));
    ASSERT_EQ(run.Build(), -1);
    const SoilTableEntry& loam = run.common.soilTable.entries[1];
    // Root zone 0.5 m: layers 1, 2 and 0.2 m of layer 3.
    const double sb1 = (0.1 * 0.267098 + 0.2 * 0.286090 + 0.2 * 0.334366) / 0.5;
    // The sum gives 0.150801 / 0.5 = 0.301602. The tolerance is wider than kPrinted because three
    // rounded contents enter the expected value.
    EXPECT_NEAR(run.Grid("SB_1_grid")[3][3], sb1, 2e-6);
    // The grid holds the suction that belongs to the root-zone content in SB_1_grid, taken from
    // layer 1's soil curve; it does not hold a water content.
    EXPECT_DOUBLE_EQ(run.Grid("MeanThetaInRootZone")[3][3], loam.PsiFromTheta(1, run.Grid("SB_1_grid")[3][3], -1, -1));
    // Layer 2 at psi_dry and psi_wet; method 4 at 20 m and the land use's HReduDry (3 m).
    EXPECT_DOUBLE_EQ(run.Grid("SBLOW_grid")[3][3], loam.ThetaFromPsi(2, 3.5, -1, -1));
    EXPECT_DOUBLE_EQ(run.Grid("SBHIGH_grid")[3][3], loam.ThetaFromPsi(2, 0.5, -1, -1));
    // Column 5 has code 2 and so method 4, whose table line gives no suction pair of its own.
    EXPECT_DOUBLE_EQ(run.Grid("SBLOW_grid")[3][5], loam.ThetaFromPsi(2, 20.0, -1, -1));
    EXPECT_DOUBLE_EQ(run.Grid("SBHIGH_grid")[3][5], loam.ThetaFromPsi(2, 3.0, -1, -1));
    // Shows that the check above can tell values apart: if the curve gave the same content at 3.0
    // and 3.45 m, a wrong threshold would pass.
    EXPECT_NE(loam.ThetaFromPsi(2, 3.0, -1, -1), loam.ThetaFromPsi(2, 3.45, -1, -1));
    // Without an irrigation code, and outside the domain: nodata.
    EXPECT_EQ(run.Grid("SBLOW_grid")[2][3], kNodata);
    EXPECT_EQ(run.Grid("SBHIGH_grid")[3][6], kNodata);
    EXPECT_TRUE(run.soil->OwnsEtr2Etp());
    // The model made this grid itself and starts it at 1 in the domain; a grid that was read keeps
    // its own values, as the next test shows.
    EXPECT_EQ(run.Grid("ETR2ETP")[3][3], 1.0);
    EXPECT_EQ(run.Grid("ETR2ETP")[3][6], kNodata);
    EXPECT_EQ(*run.table[run.IndexOf("ETR2ETP")].fileName, "");
}

TEST(UzProfileStart, AnExistingRatioGridIsBoundNotRegistered)
{
    UzProfile run;
    run.control = Replace(run.control, "[irrigation]\n0 ", "[irrigation]\n1 ");
    run.control = Replace(run.control, "[RegionalSuperposition]",
                          "[irrigation_table]\n1\n1 sprinkler 3 1 3.5 0.5\n[RegionalSuperposition]");
    AddStandardGrids(run, {"irrig.asc irrigation_codes 0", "ratio.asc ETR2ETP 0"});
    run.Write("irrig.asc", BasinGrid([](int, int) { return 1.0; }));
    run.Write("ratio.asc", BasinGrid([](int, int) { return 0.7; }));
    ASSERT_EQ(run.Build(), -1);
    EXPECT_FALSE(run.soil->OwnsEtr2Etp());
    // The value read, 0.7, survives the start-up and is not set back to 1.
    EXPECT_EQ(run.Grid("ETR2ETP")[3][3], 0.7);
    // In the irrigation case of the order test ETR2ETP stands between these two. Here they are
    // neighbours, so no second entry was made for it.
    EXPECT_EQ(run.IndexOf("SBHIGH_grid") + 1, run.IndexOf("GWTableExtern"));
}

TEST(UzProfileStart, GlacierSharesAndTheSoilWaterLines)
{
    UzProfile run;
    AddStandardGrids(run, {"ice.asc ice_firn 0"});
    run.Write("ice.asc", BasinGrid([](int row, int column) { return row == 3 && column == 3 ? 0.5 : 0.0; }));
    ASSERT_EQ(run.Build(), -1);
    const auto& shares = run.soil->GetGlacierShares();
    // The shares are indexed by the zone's rank, which starts at 1, so two zones need three
    // elements.
    ASSERT_EQ(shares.size(), 3u);
    // Rank 1 is zone 3 (11 cells), rank 2 zone 7 (12 cells, one half glacierized).
    EXPECT_FALSE(shares[1].hasGlacier);
    EXPECT_EQ(shares[1].glacierShareSum, 0.0);
    EXPECT_EQ(shares[1].openShareSum, 11.0);
    EXPECT_TRUE(shares[2].hasGlacier);
    EXPECT_EQ(shares[2].glacierShareSum, 0.5);
    // Eleven open cells count 1 each and the half-covered cell (3, 3) adds 0.5. The two sums of a
    // zone together give its cell count: 11.5 + 0.5 = 12.
    EXPECT_EQ(shares[2].openShareSum, 11.5);
    EXPECT_EQ(run.ModelLog(),
              "mean soil water content for all cells at model-start: 0.787841 m^3/m^2\n"
              "mean soil water content for unglacierized or only partly unglacierized cells at model-start: "
              "0.769146 m^3/m^2\n"
              "mean soil water content for partly or completely glacierized cells at model-start: 0.018696 m^3/m^2\n");
}

TEST(UzProfileStart, DynamicGlaciersNameTheResizingFile)
{
    // The suffix goes in front of the last dot, so "sb2.day.txt" keeps its inner dot. A name
    // without a dot gets the suffix at its end.
    for (const auto& [sb2, expected] : {std::pair<std::string, std::string>{"sb2.day.txt", "out/sb2.day_immo.txt"},
                                        {"sb2", "out/sb2_immo"}}) {
        SCOPED_TRACE(sb2);
        UzProfile run;
        run.control = Replace(run.control, "sb2.stat 2001", sb2 + " 2001");
        AddStandardGrids(run, {"g.asc GlacierizedCells 0", "gold.asc GlacierizedCellsOld 0",
                               "gmb.asc GlacierMassBalance 0"});
        for (const char* file : {"g.asc", "gold.asc", "gmb.asc"}) {
            run.Write(file, BasinGrid([](int, int column) { return column == 2 ? 1.0 : 0.0; }));
        }
        ASSERT_EQ(run.Build(), -1);
        // substr(4) cuts off "out/": the model keeps the bare file name, while the statistic's
        // path below carries the output directory.
        EXPECT_EQ(run.soil->GetGlacierResizingFile(), expected.substr(4));
        const auto statistics = run.soil->GetStatistics();
        ASSERT_FALSE(statistics.empty());
        // The resizing statistic has to be the last one registered; the test finds it by that
        // position.
        EXPECT_EQ(statistics.back()->Path(), expected);
        EXPECT_EQ(statistics.back()->NameText(),
                  "immobilised or mobilised soil water by glacier resizing 0..profile depth per zone "
                  "_submodel:unsatzon_model");
        EXPECT_TRUE(std::filesystem::exists(run.dir.path() / expected));
        EXPECT_TRUE(run.soil->GetGlacierShares()[2].hasGlacier);
    }
}

TEST(UzProfileStart, AFullGridTableStopsWithTwelve)
{
    UzProfile run;
    // The start-up is done by hand here instead of through Build, because the grid table has to be
    // filled after the settings are read and before the model is made.
    run.Write("basin.ctl", run.control);
    int code = 0;
    run.settings = std::make_unique<defaultini>(code, run.log, "basin.ctl", run.registry.data(),
                                                kStatisticsRegistryCapacity, 2, &run.table);
    bool done = false;
    while (!done) run.settings->InitStep(done);
    run.common = run.settings->GetModelSettings();
    // Every entry from the first free one up to the last index gets a name, since a free entry is
    // recognised by its missing grid name. The model's first registration then has nowhere to go.
    for (int i = run.table.FirstFreeByGridName(); i <= kLastGridIndex; ++i) {
        run.table[i].gridName = "filler" + std::to_string(i);
        run.table[i].fileName = "filler";
    }
    EXPECT_EQ(settingstest::ErrorCodeOf([&] {
                  unsatzonmodellklasse soil(run.common, "unsatzon_model", run.links, 1,
                                            UnsatzonStartup::ConfigurationOnly);
              }),
              err::kNoFreeGrid);
    const auto entries = run.Entries();
    ASSERT_FALSE(entries.empty());
    bool found = false;
    // The message is compared letter for letter, its spelling included, so a change of the text in
    // the model has to be made here as well.
    for (const auto& e : entries) found = found || (e.level == 0 && e.description == "no more free grids in memeory, (max. 1000)!");
    EXPECT_TRUE(found);
}

// A control point: the six point files of the section (the output
// directory in front) hold their header line after the start-up; an
// unwritable one stops it with its own text (62) and every grid of the
// model leaves the table again.
TEST(UzProfileStart, ControlPointFilesHoldTheirHeadersAfterTheStartUp)
{
    {
        UzProfile run;
        run.control = Replace(run.control, "0 0     control point row and column", "2 3     control point row and column");
        ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1);
        ASSERT_TRUE(run.soil->GetControlPoint().Exists());
        // The headers wait for the check of the run's files.
        EXPECT_EQ(testsupport::ReadFile(run.file("out/theta.txt")), "");
        // The start-up only opens the files; this call writes the headers. Lines of data may
        // follow only after it.
        run.soil->CreateFiles();
        // Four time columns, then one column per layer. Only the first layer's column names the
        // quantity and the cell; the others give just the layer number, and a tab also closes the
        // line.
        EXPECT_EQ(testsupport::ReadFile(run.file("out/theta.txt")),
                  "YY\tMM\tDD\tHH\ttheta[2][3][1]\t[2]\t[3]\t[4]\t[5]\t[6]\t\n");
        EXPECT_EQ(testsupport::ReadFile(run.file("out/qbottom.txt")),
                  "YY\tMM\tDD\tHH\tq_bottom[2][3][1]\t[2]\t[3]\t[4]\t[5]\t[6]\t\n");
        for (const char* name : {"hhyd.txt", "otherdata.txt", "etrdetail.txt", "interflow.txt"}) {
            EXPECT_EQ(testsupport::ReadLines(run.file(std::string("out/") + name)).size(), 1u) << name;
        }
    }
    UzProfile run;
    // The directory "missing" does not exist under the output directory, so opening the file
    // fails. The search text includes the line of the control point, which switches the point on
    // in the same step.
    run.control = Replace(run.control, "0 0     control point row and column\nqbottom.txt",
                          "2 3     control point row and column\nmissing/qbottom.txt");
    EXPECT_EQ(run.Build(UnsatzonStartup::Complete), err::kPointFileCreate);
    EXPECT_EQ(run.soil, nullptr);
    const auto entries = run.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(),
              settingstest::Expected(0, "error opening file for bottom fluxes (single point) \n-> check disk space or "
                                        "user rights"));
    // 0 means that the name is no longer in the table. One stack and the first grid registered
    // stand for the rest.
    EXPECT_EQ(run.IndexOf("theta"), 0);
    EXPECT_EQ(run.IndexOf("groundwater_distance"), 0);
}

// Hydrologic response units in use (spin-up on, two units and their grids):
// the start-up completes; the members take their masters' results in the
// step (tests/unsatzone/uz_runoff_run_test.cpp).
TEST(UzProfileStart, HydrologicResponseUnitsStartUp)
{
    UzProfile run;
    // Both grids come from the same file, so the unit and the master unit of a cell have the same
    // number.
    run.control = Replace(run.control, "4       number of standard grids\n",
                          std::string("6       number of standard grids\nzone.asc ") +
                              gridname::kHydrologicResponseUnits + " 0\nzone.asc " +
                              gridname::kMasterHydrologicResponseUnits + " 0\n");
    // This first model serves only to fill `run.common` from the control file. It is destroyed
    // before the real one is made, so that two models do not register the same grids in one table.
    ASSERT_EQ(run.Build(UnsatzonStartup::SectionsOnly), -1);
    run.soil.reset();
    HruList units;
    // Three elements for two units: the list is indexed by the unit's id, and the ids in use start
    // at 1.
    for (int id = 0; id < 3; ++id) {
        units.push_back(std::make_unique<HydrologicResponseUnit>());
        units.back()->id = id;
    }
    run.common.spinUpSwitch = 1;
    // The settings hold just a pointer, so the list has to outlive the model made below.
    run.common.hruList = &units;
    EXPECT_EQ(settingstest::ErrorCodeOf([&] {
                  unsatzonmodellklasse soil(run.common, "unsatzon_model", run.links, 1, UnsatzonStartup::Complete);
              }),
              -1);
}

// The runoff arrays exist from InitTracers on, water row only and zero; asked
// for before, they are a programming error (57). A tracer without an input
// grid is the missing-grid error of its four names (33).
TEST(UzProfileStart, RunoffRowsFromInitTracers)
{
    UzProfile run;
    ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1);
    ASSERT_NE(run.soil, nullptr);
    EXPECT_EQ(settingstest::ErrorCodeOf([&] { run.soil->GetQg(); }), err::kRunoffArrayMissing);
    int error = -1;
    run.soil->InitTracers(error, 0, nullptr, run.registry.data(), kStatisticsRegistryCapacity);
    EXPECT_EQ(error, 0);
    for (double** rows : {run.soil->GetQg(), run.soil->GetQBb(), run.soil->GetQD(), run.soil->GetQI()}) {
        ASSERT_NE(rows, nullptr);
        // Row 0 is the water row. The subbasin index runs up to and including the count, so the
        // arrays have one element more than there are subbasins.
        for (int s = 0; s <= run.soil->GetSubbasinCount(); ++s) EXPECT_EQ(rows[0][s], 0.0);
    }
    // The arrays of the first call are released before InitTracers sets them up again for another
    // number of tracers.
    run.soil->FreeTracers();
    // Tracer 1 sits at index 1, as index 0 belongs to water, so one tracer needs a vector of two.
    std::vector<TracerSettings> tracers(2);
    tracers[1].name = "chl";
    tracers[1].path = "out/";
    tracers[1].statext = "sta";
    tracers[1].gridext = "grd";
    run.soil->InitTracers(error, 1, tracers.data(), run.registry.data(), kStatisticsRegistryCapacity);
    // InitTracers hands its error back through the parameter, unlike GetQg above, which stops with
    // an error code that has to be caught.
    EXPECT_EQ(error, err::kGridRequired);
    const auto entries = run.Entries();
    ASSERT_GE(entries.size(), 2u);
    // The entry is searched for in the whole log, because the missing-grid error of the second
    // InitTracers call was written after it.
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        settingstest::Expected(
                            0, "Qg not initialized (may be, tracer module not linked? -> programmers error!)")),
              entries.end());
    EXPECT_NE(entries.back().description.find("concflux_tracer_1_irrigation or concflux_tracer_1_input ;where found"),
              std::string::npos)
        << entries.back().description;
}

// The soil's water input: snow cover outflow first when interception runs
// before snow, throughfall first otherwise, precipitation last; none of the
// three is 33.
TEST(UzProfileStart, WaterInputGridByWhereInterceptionRuns)
{
    const std::string snow = "snowcover_outflow";
    const std::string throughfall = std::string(gridname::kThroughfall) + "0";
    const std::string rain = inputname::kPrecipitation;
    struct Case {
        bool interceptionFirst;
        std::vector<std::string> present;
        std::string bound;  // empty: none
    } cases[] = {
        {true, {snow, throughfall, rain}, snow},
        {false, {snow, throughfall, rain}, throughfall},
        {false, {snow, rain}, snow},
        {true, {rain}, rain},
        {true, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        UzProfile run;
        ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1);
        std::vector<std::vector<double*>> rows;
        // One cell is enough, as the selection goes by the grid's name and the test compares
        // addresses, not contents.
        std::vector<double> cell(1, 0.0);
        for (const std::string& name : c.present) {
            const int index = run.table.FirstFreeByGridName();
            // The table keeps a pointer into the inner vector. When the outer vector grows, the
            // inner ones are moved and keep their buffers, so pointers stored in earlier rounds
            // stay valid.
            rows.emplace_back(1, cell.data());
            // The name has to be set before the next round, or FirstFreeByGridName would return
            // the same entry again.
            run.table[index].gridName = name;
            run.table[index].fileName = name;
            run.table[index].data = rows.back().data();
        }
        const int code = settingstest::ErrorCodeOf([&] { run.soil->SelectWaterInputGrid(c.interceptionFirst); });
        if (c.bound.empty()) {
            EXPECT_EQ(code, err::kGridRequired);
            continue;
        }
        ASSERT_EQ(code, -1);
        // Comparing the pointers shows that the model uses the table's grid itself and not a copy.
        EXPECT_EQ(run.soil->GetWaterInputGrid(), run.Grid(c.bound));
    }
}

// The scan for a negative water input looks at the domain cells only: -5 mm
// in cell (3, 6), outside the domain but inside the columns of its row, says
// nothing; in the domain cell (4, 6) one WARNING, and no second one in a
// later step that holds it as well.
TEST(UzProfileStart, NegativeWaterInputWarnsForDomainCellsOnly)
{
    UzProfile run;
    ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1);
    // Rows 0 to 6 and columns 0 to 8, as the model counts cells from 1; row 0 and column 0 are
    // only padding.
    std::vector<double> cells(7 * 9, 0.0);
    std::vector<double*> rows(7);
    for (int r = 0; r <= 6; ++r) rows[static_cast<size_t>(r)] = cells.data() + r * 9;
    const int index = run.table.FirstFreeByGridName();
    run.table[index].gridName = inputname::kPrecipitation;
    run.table[index].fileName = inputname::kPrecipitation;
    // The table points at these rows, so the values written below reach the model without binding
    // the grid again.
    run.table[index].data = rows.data();
    ASSERT_EQ(settingstest::ErrorCodeOf([&] { run.soil->SelectWaterInputGrid(true); }), -1);
    int error = -1;
    run.soil->InitTracers(error, 0, nullptr, run.registry.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    ASSERT_FALSE(InDomain(3, 6));
    rows[3][6] = -5.0;
    // Only the cell outside the domain is negative in this step. If the scan took it in, the
    // warning would carry the date 1.1.2000 and the text check at the end would fail.
    run.soil->StartTimeStep(ModelDate{2000, 1, 1, 0, 0}, 0);
    rows[4][6] = -5.0;
    run.soil->StartTimeStep(ModelDate{2000, 1, 2, 0, 0}, 0);
    // Both cells are still negative in this third step, so a scan that warned in each step would
    // give two entries.
    run.soil->StartTimeStep(ModelDate{2000, 1, 3, 0, 0}, 0);
    std::vector<std::string> warnings;
    for (const auto& entry : run.Entries()) {
        if (entry.description.find("is negative in cells") != std::string::npos) warnings.push_back(entry.description);
    }
    ASSERT_EQ(warnings.size(), 1u);
    // The date is that of the second step, written day first. The expected text contains quotes
    // and goes through EscapeDiagText, because the log's entries hold the escaped form.
    EXPECT_NE(warnings[0].find(EscapeDiagText("the water input \"precipitation\" is negative in cells of the step "
                                              "of 2.1.2000")),
              std::string::npos)
        << warnings[0];
}

}  // namespace unsatzon_grids_test
