// Lakes on grid cells on a 4 x 3 grid of 100 m cells: the level-volume
// table from the terrain and its file, the conversions between volume,
// level and the water on the cells (also on cells of unequal relative
// areas), the start-up checks, and the balance of a lake over one or
// several routing steps of a model step, with an irrigation release.
#include "routing/lake_cells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/tracers.h"
#include "routing/reservoir.h"
#include "routing/reservoir_kernels.h"
#include "tests/support/flat_grids.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace lake_test {

using reservoir::Term;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

constexpr double kNodata = -9999.0;
constexpr int kRows = 4;
constexpr int kCols = 3;
constexpr double kCell = 100.0;  // [m]
constexpr double kHour = 60.0;   // [min] routing time step

// A lake 12 on the 2 x 2 cells of rows 2-3, columns 1-2 (DEM 500 m, room
// for 2000 mm of ponding), in subbasin 10 (position 1); the other cells lie
// 10 m higher, without lake. Subbasin 20 is position 2.
struct LakeFixture {
    testsupport::SmallModel model{testsupport::SmallGrid{.ncols = kCols, .nrows = kRows, .cellsize = kCell}};
    testsupport::FlatGridStore store{kRows, kCols, 2};
    std::vector<int> positionOf = std::vector<int>(21, 0);
    LakeGrids grids;
    std::vector<RowExtent> extents = std::vector<RowExtent>(kRows + 1, RowExtent{1, kCols});

    explicit LakeFixture(int tracers = 0)
    {
        model.WorkInFolder();
        positionOf[10] = 1;
        positionOf[20] = 2;
        grids.lakeCodes = store.NewGrid(kNodata);
        grids.maxPonding = store.NewGrid(0.0);
        grids.ponding = store.NewGrid(0.0);
        grids.zones = store.NewGrid(10.0);
        grids.elevation = store.NewGrid(510.0);
        grids.precipitation = store.NewGrid(0.0);
        grids.transpiration = store.NewGrid(0.0);
        grids.tracers.assign(static_cast<std::size_t>(tracers) + 1, nullptr);
        for (int t = 1; t <= tracers; ++t) grids.tracers[static_cast<std::size_t>(t)] = store.NewStack();
        for (int i = 2; i <= 3; ++i) {
            for (int j = 1; j <= 2; ++j) {
                grids.lakeCodes[i][j] = 12;
                grids.maxPonding[i][j] = 2000.0;
                grids.elevation[i][j] = 500.0;
            }
        }
    }

    LakeGeometry Geometry()
    {
        return {kRows, kCols, kCell, kNodata, extents.data(), positionOf.data(), 20};
    }

    // Builds lake 12 of subbasin 10.
    LakeCells Build(const TracerSettings* tracers = nullptr)
    {
        LakeCells lake;
        lake.Build(12, 10, &model.log, Geometry(), grids, static_cast<int>(grids.tracers.size()) - 1, tracers);
        return lake;
    }

    // A reservoir on the lake with V0 `volume` and no release; its tracers
    // those of the grids, amounts on the pond, not decaying.
    void MakeReservoir(SP_class& sp, double volume)
    {
        ReservoirContext context;
        context.log = &model.log;
        context.tracerCount = static_cast<int>(grids.tracers.size()) - 1;
        context.decayPerStep.assign(grids.tracers.size(), 1.0);
        context.subbasinCode = 10;
        context.lakeSwitch = 1;
        context.lakeGrids = grids;
        context.lakeGeometry = Geometry();
        sp.Initialize(context);
        sp.ReadReservoirParams(12, "SP 12 (file = lake.txt, V0 = " + std::to_string(volume) +
                                       ", C0 = 0 0 0 0 0 0 0 0 0, dTmin = 3600)",
                               6);
        sp.BuildLevelVolumeTable();
        sp.SetLakeVolume(sp.StoredVolume());
    }

    void ForLakeCells(double** grid, double value)
    {
        for (int i = 2; i <= 3; ++i) {
            for (int j = 1; j <= 2; ++j) grid[i][j] = value;
        }
    }
};

double Column(const SP_class& sp, Term t, int unit = 0) { return sp.Columns()[3 * static_cast<std::size_t>(t) + unit]; }

}  // namespace

TEST(LakeTable, FromTheTerrainWithItsFile)
{
    LakeFixture f;
    const LakeCells lake = f.Build();
    EXPECT_EQ(lake.CellCount(), 4);
    lake.WriteTable(12, nullptr);
    const std::vector<std::string> lines = testsupport::ReadLines(f.model.file("W_V_Table_12.dat"));
    ASSERT_EQ(lines.size(), 203u);
    EXPECT_EQ(lines[0], "waterlevel-volume-table lake 12");
    EXPECT_EQ(lines[1], "Level[m a.s.l.]\tVolume[m^3]");
    EXPECT_EQ(lines[2], "502\t80000");
    EXPECT_EQ(lines[3], "501.99\t79600");
    EXPECT_EQ(lines[201], "500.01\t400");
    EXPECT_EQ(lines[202], "500\t0");
    // V = 40000 (L - 500) along the whole table.
    for (std::size_t e = 0; e < lake.Levels().size(); ++e) {
        EXPECT_NEAR(lake.Volumes()[e], 40000.0 * (lake.Levels()[e] - 500.0), 1e-6) << e;
    }

    struct Case {
        double volume;
        double level;
    };
    // Inside, at both ends, and extrapolated above the top and below the bottom.
    for (const Case c : {Case{20000, 500.5}, Case{0, 500}, Case{80000, 502}, Case{100000, 502.5},
                         Case{200, 500.005}, Case{-400, 499.99}}) {
        EXPECT_NEAR(lake.LevelFromVolume(c.volume), c.level, 1e-9) << c.volume;
        EXPECT_NEAR(lake.VolumeFromLevel(c.level), c.volume, 1e-6) << c.level;
    }
}

TEST(LakeTable, StepGroupsOfTheRange)
{
    struct Case {
        const char* name;
        double range;  // [m] top - bottom
        std::size_t entries;
        std::vector<std::pair<std::size_t, double>> belowTop;  // entry, top - level
    };
    const std::vector<Case> cases = {
        {"20 m: fine, middle and coarse steps", 20.0, 1021, {{399, 3.99}, {400, 4.0}, {899, 13.98}, {900, 14.0},
                                                             {1019, 19.95}, {1020, 20.0}}},
        {"3 m: fine steps only", 3.0, 301, {{299, 2.99}, {300, 3.0}}},
        {"8 m: fine and middle steps", 8.0, 601, {{599, 7.98}, {600, 8.0}}},
        {"0.005 m: top and bottom", 0.005, 2, {{0, 0.0}, {1, 0.005}}},
        {"no range", 0.0, 2, {{0, 0.0}, {1, 0.0}}},
    };
    for (const Case& c : cases) {
        LakeFixture f;
        // The cells' tops stay at 500 + range; the ground of one cell falls.
        f.ForLakeCells(f.grids.maxPonding, c.range * 1000.0);
        f.grids.elevation[2][1] = 500.0;
        const LakeCells lake = f.Build();
        ASSERT_EQ(lake.Levels().size(), c.entries) << c.name;
        const double top = 500.0 + c.range;
        for (const auto& [entry, depth] : c.belowTop) {
            EXPECT_NEAR(lake.Levels()[entry], top - depth, 1e-9) << c.name << " entry " << entry;
        }
        EXPECT_EQ(lake.Volumes().back(), 0.0) << c.name;
    }

    // Equal entries divide nothing: the bottom's level and volume.
    LakeFixture flat;
    flat.ForLakeCells(flat.grids.maxPonding, 0.0);
    const LakeCells lake = flat.Build();
    EXPECT_EQ(lake.LevelFromVolume(500.0), 500.0);
    EXPECT_EQ(lake.VolumeFromLevel(501.0), 0.0);
}

TEST(LakeTable, StartUpErrors)
{
    struct Case {
        const char* name;
        void (*change)(LakeFixture&);
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"tops 0.02 m apart", [](LakeFixture& f) { f.grids.maxPonding[3][2] = 2020.0; }, err::kLakeTops,
         "\n============== ERROR ====================\nError in initialization for lake 12.All Cells for a lake "
         "must have the same Altitude value for DEM + MAXPOND\nValue at row 3, col 2 is 500\nbut first value of dhm "
         "for this lake was 502\n\n\n=======================================\n"},
        {"a cell in subbasin 20", [](LakeFixture& f) { f.grids.zones[3][1] = 20; }, err::kLakeSubbasin,
         " error in routing description or LAKE grid:\n Lake 12 must be located completely within subbasin 10."},
        {"no cell with the code", [](LakeFixture& f) { f.ForLakeCells(f.grids.lakeCodes, 7); }, err::kLakeWithoutCells,
         "lake 12 has no cells in the lake grid"},
        {"a negative ponding capacity", [](LakeFixture& f) { f.grids.maxPonding[3][2] = -5.0; }, err::kControlValue,
         "lake 12: the lake cell at row 3, column 2 has max_ponding_storage -5 and elevation 500 (the ponding "
         "capacity must be 0 or more, both finite)"},
        {"an elevation that is no number", [](LakeFixture& f) { f.grids.elevation[3][2] = std::nan(""); },
         err::kControlValue,
         "lake 12: the lake cell at row 3, column 2 has max_ponding_storage 2000 and elevation nan (the ponding "
         "capacity must be 0 or more, both finite)"},
        {"the code only outside the zones", [](LakeFixture& f) { f.ForLakeCells(f.grids.zones, kNodata); },
         err::kLakeWithoutCells, "lake 12 has no cells in the lake grid"},
    };
    for (const Case& c : cases) {
        LakeFixture f;
        c.change(f);
        EXPECT_EQ(CodeOf([&] { f.Build(); }), c.code) << c.name;
        EXPECT_TRUE(f.model.Logged(DiagLine(0, c.message))) << c.name;
    }
    // 0.01 m apart is still one surface.
    LakeFixture near;
    near.grids.maxPonding[3][2] = 2010.0;
    EXPECT_EQ(CodeOf([&] { near.Build(); }), -1);
}

TEST(LakeWater, VolumeOnTheCellsAndBack)
{
    LakeFixture f;
    SP_class sp;
    f.MakeReservoir(sp, 20000.0);
    EXPECT_TRUE(sp.IsLake());
    EXPECT_TRUE(sp.HasLevelVolumeTable());
    EXPECT_NEAR(sp.LevelFromVolume(20000.0), 500.5, 1e-9);
    EXPECT_EQ(sp.SetLakeVolume(20000.0), 4);
    for (int i = 1; i <= kRows; ++i) {
        for (int j = 1; j <= kCols; ++j) {
            const bool lakeCell = i >= 2 && i <= 3 && j <= 2;
            EXPECT_NEAR(f.grids.ponding[i][j], lakeCell ? 500.0 : 0.0, 1e-6) << i << "," << j;
        }
    }
    std::vector<double> water(1, -1.0);
    EXPECT_EQ(sp.CollectLakeWater(water), 4);
    EXPECT_NEAR(water[0], 20000.0, 1e-6);
    EXPECT_NEAR(sp.Level(), 500.5, 1e-9);

    // A lower cell floods first; volume 0 dries every cell.
    LakeFixture deeper;
    deeper.grids.elevation[2][1] = 499.0;
    deeper.grids.maxPonding[2][1] = 3000.0;
    SP_class low;
    deeper.MakeReservoir(low, 5000.0);
    EXPECT_EQ(low.SetLakeVolume(5000.0), 1);
    EXPECT_NEAR(deeper.grids.ponding[2][1], 500.0, 1e-6);
    EXPECT_EQ(low.SetLakeVolume(0.0), 0);
    EXPECT_EQ(deeper.grids.ponding[2][1], 0.0);
    EXPECT_EQ(low.CollectLakeWater(water), 0);
    EXPECT_EQ(water[0], 0.0);

    // A reservoir that is no lake has no table and no cells.
    SP_class plain;
    ReservoirContext context;
    plain.Initialize(context);
    plain.ReadReservoirParams(1, "SP 1 (file = r.txt, V0 = 10, C0 = 0 0 0 0 0 0 0 0 0)", 4);
    plain.BuildLevelVolumeTable();
    EXPECT_FALSE(plain.IsLake());
    EXPECT_EQ(plain.LevelFromVolume(10.0), 0.0);
    EXPECT_EQ(plain.SetLakeVolume(10.0), 0);
    water.assign(1, -1.0);
    EXPECT_EQ(plain.CollectLakeWater(water), 0);
    EXPECT_EQ(water[0], -1.0);
}

// Cells of relative areas 0.5, 1, 0.75 and 1 (a RelCellArea grid, nodata
// outside the lake cells): a depth is that much of each cell's own area, in
// the table, the water on the cells, the wet area and the vertical fluxes,
// and a volume set on the cells is found there again.
TEST(LakeWater, CellsOfUnequalAreas)
{
    LakeFixture f;
    f.grids.relativeArea = f.store.NewGrid(kNodata);
    f.grids.relativeArea[2][1] = 0.5;
    f.grids.relativeArea[2][2] = 1.0;
    f.grids.relativeArea[3][1] = 0.75;
    f.grids.relativeArea[3][2] = 1.0;
    LakeCells lake = f.Build();
    constexpr double kArea = 32500.0;  // [m2] 10000 (0.5 + 1 + 0.75 + 1)
    for (std::size_t e = 0; e < lake.Levels().size(); ++e) {
        EXPECT_NEAR(lake.Volumes()[e], kArea * (lake.Levels()[e] - 500.0), 1e-6) << e;
    }
    double level = 0.0;
    EXPECT_EQ(lake.SetVolume(16250.0, {16250.0}, level), 4);
    EXPECT_NEAR(level, 500.5, 1e-9);
    EXPECT_NEAR(f.grids.ponding[2][1], 500.0, 1e-6);
    EXPECT_NEAR(lake.WaterOnCells(), 16250.0, 1e-6);
    EXPECT_NEAR(lake.OnCells(), 16250.0, 1e-6);
    EXPECT_NEAR(lake.WetArea(), kArea, 1e-9);
    // 100 mm more on the half cell is 500 m3.
    f.grids.ponding[2][1] += 100.0;
    std::vector<double> water(1, 0.0);
    EXPECT_EQ(lake.CollectWater(water), 4);
    EXPECT_NEAR(water[0], 16750.0, 1e-6);
    // 8 mm of input and 2 mm of evaporation on every cell.
    f.ForLakeCells(f.grids.precipitation, 8.0);
    f.ForLakeCells(f.grids.transpiration, 2.0);
    const LakeFluxes fluxes = lake.Fluxes(3600.0, 1.0);
    EXPECT_NEAR(fluxes.precipitation, 8.0 * kArea / 1000.0, 1e-9);
    EXPECT_NEAR(fluxes.evaporation, 2.0 * kArea / 1000.0, 1e-9);
}

TEST(LakeWater, TracersOnThePond)
{
    // Tracer 1 evaporates (a concentration on the pond), tracer 2 does not
    // (an amount, concentration x mm).
    LakeFixture f(2);
    TracerSettings tracers[3];
    tracers[1].evaporating = 1;
    tracers[2].evaporating = 0;
    LakeCells lake = f.Build(tracers);
    double level = 0.0;
    EXPECT_EQ(lake.SetVolume(20000.0, {20000.0, 3.0, 5.0}, level), 4);
    EXPECT_NEAR(f.grids.tracers[1][2][1][0], 3.0, 1e-12);
    EXPECT_NEAR(f.grids.tracers[2][2][1][0], 5.0 * 500.0, 1e-9);
    // Two cells with 300 mm more water of other concentrations: volume-weighted.
    for (int j = 1; j <= 2; ++j) {
        f.grids.ponding[2][j] = 800.0;
        f.grids.tracers[1][2][j][0] = 7.0;
        f.grids.tracers[2][2][j][0] = 1.0 * 800.0;
    }
    std::vector<double> water(3, 0.0);
    EXPECT_EQ(lake.CollectWater(water), 4);
    EXPECT_NEAR(water[0], 26000.0, 1e-6);
    EXPECT_NEAR(water[1], (16000.0 * 7.0 + 10000.0 * 3.0) / 26000.0, 1e-12);
    EXPECT_NEAR(water[2], (16000.0 * 1.0 + 10000.0 * 5.0) / 26000.0, 1e-12);
    // Dry cells hold no tracer.
    EXPECT_EQ(lake.SetVolume(0.0, {0.0, 3.0, 5.0}, level), 0);
    EXPECT_EQ(f.grids.tracers[1][2][1][0], 0.0);
    EXPECT_EQ(f.grids.tracers[2][3][2][0], 0.0);
}

TEST(LakeBalance, VerticalFluxesOfOneRoutingStep)
{
    LakeFixture f;
    SP_class sp;
    f.MakeReservoir(sp, 20000.0);
    f.ForLakeCells(f.grids.precipitation, 10.0);
    f.ForLakeCells(f.grids.transpiration, 2.0);
    // The soil model's net 8 mm on each cell.
    f.ForLakeCells(f.grids.ponding, 508.0);
    sp.LakeBalanceStep(0.0, {0.0}, kHour, 0.0, 0.0, 2000, 6, 1, 12, 0);
    EXPECT_NEAR(Column(sp, Term::PREC), 400.0, 1e-9);
    EXPECT_NEAR(Column(sp, Term::PREC, 1), 10.0, 1e-9);
    EXPECT_NEAR(Column(sp, Term::ETR), 80.0, 1e-9);
    EXPECT_NEAR(Column(sp, Term::dV), 320.0, 1e-9);
    EXPECT_NEAR(Column(sp, Term::dV, 2), 320.0 / 3600.0, 1e-12);
    EXPECT_EQ(Column(sp, Term::QGW), 0.0);
    EXPECT_NEAR(Column(sp, Term::Err), 0.0, 1e-9 * 20320.0);
    EXPECT_DOUBLE_EQ(sp.Area(), 40000.0);
    EXPECT_NEAR(sp.StoredVolume(), 20320.0, 1e-6);
    EXPECT_NEAR(sp.Level(), 500.508, 1e-9);
    EXPECT_NEAR(f.grids.ponding[3][2], 508.0, 1e-6);

    // Groundwater exchange with both grids bound: q_downext where it
    // flows, else the baseflow leaves.
    LakeFixture g;
    double** drainage = g.store.NewGrid(0.0);
    double** baseflow = g.store.NewGrid(0.1);
    drainage[2][1] = 1e-7;
    g.grids.drainage = drainage;
    g.grids.baseflow = baseflow;
    SP_class exchange;
    g.MakeReservoir(exchange, 20000.0);
    exchange.LakeBalanceStep(0.0, {0.0}, kHour, 0.0, 0.0, 2000, 6, 1, 12, 0);
    const double expected = 1e-7 * 10000.0 * 3600.0 - 3.0 * 0.1 / 1000.0 * 10000.0;
    EXPECT_NEAR(Column(exchange, Term::QGW), expected, 1e-9);
    EXPECT_NEAR(Column(exchange, Term::dV), expected, 1e-9);
}

// The base flow drains the column below the pond and the pond refills it:
// the lake's groundwater exchange, the base flow the soil drew over the
// model step [mm] (its own or the groundwater model's), shared among the
// routing steps. The pond lost that water, so dV is the volume's change and
// Err 0.
TEST(LakeBalance, BaseFlowBelowThePond)
{
    struct Case {
        const char* name;
        double baseflow;  // on each of the four cells [mm per model step]
        double stepsPerModelStep;
        double expected;  // QGW [m3]
    };
    const Case cases[] = {
        {"drawn from the column", 0.05, 1.0, -4.0 * 0.05 / 1000.0 * 10000.0},
        {"pushed in by the groundwater model", -0.08, 1.0, 4.0 * 0.08 / 1000.0 * 10000.0},
        {"over two routing steps", 0.05, 2.0, -4.0 * 0.025 / 1000.0 * 10000.0},
        {"no base flow", 0.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LakeFixture f;
        f.grids.drainage = f.store.NewGrid(0.0);
        f.grids.baseflow = f.store.NewGrid(0.0);
        f.ForLakeCells(f.grids.baseflow, c.baseflow);
        SP_class sp;
        f.MakeReservoir(sp, 20000.0);
        // What the soil model's step left on each cell.
        f.ForLakeCells(f.grids.ponding, 500.0 + c.expected / 4.0 / 10000.0 * 1000.0);
        sp.LakeBalanceStep(0.0, {0.0}, kHour, 0.0, 0.0, 2000, 6, 1, 12, 0, c.stepsPerModelStep);
        EXPECT_NEAR(Column(sp, Term::QGW), c.expected, 1e-9);
        EXPECT_NEAR(Column(sp, Term::QGW, 2), c.expected / 3600.0, 1e-12);
        EXPECT_NEAR(Column(sp, Term::dV), c.expected, 1e-9);
        EXPECT_NEAR(Column(sp, Term::Err), 0.0, 1e-9 * 20000.0);
        EXPECT_NEAR(sp.StoredVolume(), 20000.0 + c.expected, 1e-6);
    }
}

TEST(LakeBalance, SeveralRoutingStepsOfAModelStep)
{
    LakeFixture f;
    SP_class sp;
    f.MakeReservoir(sp, 20000.0);
    f.ForLakeCells(f.grids.precipitation, 10.0);
    f.ForLakeCells(f.grids.transpiration, 2.0);
    f.ForLakeCells(f.grids.ponding, 508.0);
    const double volumes[] = {20080.0, 20160.0, 20240.0, 20320.0};
    for (int j = 0; j < 4; ++j) {
        sp.LakeBalanceStep(0.0, {0.0}, 15.0, 0.0, 0.0, 2000, 6, 1, 12, 15 * j, 4.0, j, 4);
        EXPECT_NEAR(sp.StoredVolume(), volumes[j], 1e-6) << j;
        EXPECT_NEAR(Column(sp, Term::PREC), 100.0, 1e-9) << j;
        EXPECT_NEAR(Column(sp, Term::ETR), 20.0, 1e-9) << j;
        EXPECT_NEAR(Column(sp, Term::Err), 0.0, 1e-9 * volumes[j]) << j;
    }
}

// Four routing steps of a model step whose lake input (40 mm, 400 m3 a
// step) never reached the pond, which holds 10 mm (400 m3): the first step's
// share, 400 - 3 x 400 m3, is owed, not dropped; the later steps' shares pay
// it, and the model step ends with the 400 m3 the cells held. A continued
// run finds the owed water as a volume below 0 in the state.
TEST(LakeBalance, ShareBeyondTheWaterOnTheCellsIsOwed)
{
    LakeFixture f;
    SP_class sp;
    f.MakeReservoir(sp, 400.0);
    f.ForLakeCells(f.grids.precipitation, 40.0);
    const double held[] = {-800.0, -400.0, 0.0, 400.0};
    for (int j = 0; j < 4; ++j) {
        sp.LakeBalanceStep(0.0, {0.0}, 15.0, 0.0, 0.0, 2000, 6, 1, 12, 15 * j, 4.0, j, 4);
        EXPECT_NEAR(sp.StoredVolume() - sp.Owed(), held[j], 1e-9) << j;
        EXPECT_GE(sp.StoredVolume(), 0.0) << j;
        EXPECT_EQ(sp.Outflow(), 0.0) << j;
        if (j != 1) continue;
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        sp.WriteState(file, 1);
        std::rewind(file);
        SP_class continued;
        f.MakeReservoir(continued, 0.0);
        EXPECT_TRUE(continued.ReadState(file, {}));
        std::fclose(file);
        EXPECT_EQ(continued.StoredVolume(), 0.0);
        EXPECT_NEAR(continued.Owed(), 400.0, 1e-9);
    }
}

TEST(LakeBalance, AllCellsDry)
{
    LakeFixture f;
    SP_class sp;
    f.MakeReservoir(sp, 0.0);
    f.ForLakeCells(f.grids.transpiration, 2.0);
    sp.LakeBalanceStep(0.0, {0.0}, kHour, 0.0, 0.0, 2000, 6, 1, 12, 0);
    EXPECT_EQ(sp.Area(), 0.0);
    EXPECT_EQ(sp.StoredVolume(), 0.0);
    EXPECT_NEAR(sp.Level(), 500.0, 1e-12);
    for (int t = 0; t < reservoir::kTerms; ++t) EXPECT_EQ(sp.Columns()[3 * static_cast<std::size_t>(t) + 1], 0.0) << t;
    EXPECT_EQ(Column(sp, Term::ETR), 0.0);
}

// Irrigation's release of 3000 m3 from a lake of 4000 m3 (100 mm on each
// cell) leaves the cells before the soil model's step, which then finds 25
// mm there; it takes some or all of it. The lake gives the release and what
// the soil model took, never more than it held.
TEST(LakeBalance, IrrigationReleaseLeavesTheCellsFirst)
{
    struct Case {
        const char* name;
        double pondAfterSoil;  // [mm] what the soil model's step left on each cell
    };
    const Case cases[] = {{"the soil model takes a part", 15.0}, {"the soil model takes the rest", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LakeFixture f(1);
        SP_class sp;
        f.MakeReservoir(sp, 4000.0);
        // Tracer 1 at 0.02 per mm of the pond.
        for (int i = 2; i <= 3; ++i) {
            for (int j = 1; j <= 2; ++j) f.grids.tracers[1][i][j][0] = 0.02 * f.grids.ponding[i][j];
        }
        sp.CollectLakeStorage();
        const double level = sp.Level();
        sp.TakeIrrigationFromCells(3000.0);
        EXPECT_NEAR(f.grids.ponding[2][1], 25.0, 1e-9);
        EXPECT_NEAR(f.grids.tracers[1][2][1][0], 0.02 * 25.0, 1e-12);
        EXPECT_NEAR(sp.StoredVolume(), 4000.0, 1e-9) << "the routing step charges the release";
        EXPECT_EQ(sp.Level(), level);

        const double soilTook = (25.0 - c.pondAfterSoil) / 1000.0 * 40000.0;  // [m3]
        f.ForLakeCells(f.grids.ponding, c.pondAfterSoil);
        // The soil model's evaporation leaves tracer 1 at 0.05 per mm.
        for (int i = 2; i <= 3; ++i) {
            for (int j = 1; j <= 2; ++j) f.grids.tracers[1][i][j][0] = 0.05 * c.pondAfterSoil;
        }
        sp.LakeBalanceStep(0.0, {0.0, 0.0}, kHour, 3000.0, 0.0, 2000, 6, 1, 12, 0);
        // [m3] The level surface's volume agrees with the table to this.
        constexpr double kSurface = 1e-6;
        EXPECT_NEAR(sp.LakeExchange(), -soilTook, kSurface);
        EXPECT_NEAR(Column(sp, Term::Irrig), 3000.0, 1e-9);
        // The lake gave the release and what the soil model took: what it held.
        EXPECT_NEAR(sp.StoredVolume(), 4000.0 - 3000.0 - soilTook, kSurface);
        EXPECT_NEAR(f.grids.ponding[3][2], sp.StoredVolume() / 40.0, 1e-6);
        // The release took its tracer when it left: the rest is the pond's.
        if (sp.StoredVolume() > 0.0) { EXPECT_NEAR(sp.Current()[1], 0.05, 1e-12); }
    }
}

TEST(LakeRelease, AboveTheRuleTableTop)
{
    // The rule's top x[n] = 20000 m3 lies at 500.5 m, the spill level; above
    // it the top row's 1 m3/s goes on along the last segment (1 m3/s per
    // 20000 m3), and more than 0.5 m above the spill level at least the
    // inflow leaves. The initialisation pass (year 0) keeps the volume.
    struct Case {
        double volume;  // [m3]
        double level;   // [m]
        double release;  // [m3/s] with 5 m3/s of inflow
    };
    for (const Case c : {Case{10000, 500.25, 0.5}, Case{25000, 500.625, 1.25}, Case{39000, 500.975, 1.95},
                         Case{60000, 501.5, 5.0}}) {
        LakeFixture f;
        SP_class sp;
        f.MakeReservoir(sp, c.volume);
        sp.SetRules(reservoir::ParseRuleSection({"2", "0 0", "20000 1"}, reservoir::RuleOwner::Reservoir).table);
        EXPECT_NEAR(sp.Level(), c.level, 1e-9);
        EXPECT_NEAR(sp.CalcOutflow(0, 6, 1, 12, 0, 5.0, kHour), c.release, 1e-12) << c.volume;
    }
}

}  // namespace lake_test
