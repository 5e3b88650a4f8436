// Lake cells and the river order of river-link cells in the soil-water model
// on the fixture uz-profile (zone 7 in columns 2-4, zone 3 in columns 5-7,
// rows 2-5; one loam of six layers, theta_s 0.43; ground 500 m + column).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <omp.h>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "settings/process_regions.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_lakes_test {

using uzprofile::BasinGrid;
using uzprofile::InDomain;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

constexpr double kNodata = -9999.0;
const std::string kStandardCount = "4       number of standard grids\n";
const std::string kPond = "0       pond parameter";
const std::string kInteraction = "0       surface water interaction";

bool IsLake(int row, int column) { return row == 3 && (column == 3 || column == 4); }

// An entry of `level` starting with `part` (the log takes the level prefix
// off: "FATAL: " is level 0, "INFO: " 3, an entry without a prefix 4).
bool Logged(UzProfile& run, int level, const std::string& part)
{
    const std::string escaped = EscapeDiagText(part);
    for (const auto& entry : run.Entries()) {
        if (entry.level == level && entry.description.starts_with(escaped)) return true;
    }
    return false;
}

// "lake_codes" 0 at (3, 3) and (3, 4), "max_ponding_storage" 0.2 m, ponding
// on, and "[lake_model]" with the given switch and method lines.
void AddLakes(UzProfile& run, const std::string& lakeSection, int pond = 1)
{
    run.control = Replace(run.control, kStandardCount,
                          "6       number of standard grids\nlakes.asc lake_codes 0\nmaxpond.asc max_ponding_storage 0\n");
    run.control = Replace(run.control, kPond, std::to_string(pond) + "       pond parameter");
    run.control += lakeSection;
    run.Write("lakes.asc", BasinGrid([](int r, int c) { return IsLake(r, c) ? 0.0 : kNodata; }));
    run.Write("maxpond.asc", BasinGrid([](int, int) { return 0.2; }));
}

int InitTracers(UzProfile& run, int count = 0)
{
    int error = 0;
    run.soil->InitTracers(error, count, nullptr, run.registry.data(), kStatisticsRegistryCapacity);
    return error;
}

}  // namespace

// Without "lake_codes" the section is not read: a word in place of the
// switch passes.
TEST(UzLakes, WithoutLakeGridTheSectionIsNotRead)
{
    UzProfile run;
    run.control += "[lake_model]\nlakes   flow control parameter\n";
    ASSERT_EQ(run.Build(), -1);
    EXPECT_EQ(run.soil->GetSurfaceWater().LakeSwitch(), 0);
    EXPECT_TRUE(Logged(run, 3, "no LAKE-grid was found in unsatzon_model\nLake modelling is switched off for "
                            "unsatzon_model."));
}

// A cold start with method 1: both lake cells saturated with the table at the
// surface; every other cell as without lakes.
TEST(UzLakes, ColdStartMethodOneSaturatesTheLakeCells)
{
    UzProfile plain;
    plain.control = Replace(plain.control, kStandardCount,
                            "5       number of standard grids\nmaxpond.asc max_ponding_storage 0\n");
    plain.control = Replace(plain.control, kPond, "1       pond parameter");
    plain.Write("maxpond.asc", BasinGrid([](int, int) { return 0.2; }));
    ASSERT_EQ(plain.Build(), -1);

    UzProfile run;
    AddLakes(run, "[lake_model]\n1       flow control parameter\n1       initialization method\n");
    ASSERT_EQ(run.Build(), -1);
    EXPECT_EQ(run.soil->GetSurfaceWater().LakeSwitch(), 1);
    double*** theta = run.Stack("theta");
    double*** theta0 = plain.Stack("theta");
    double** distance = run.Grid("groundwater_distance");
    double** level = run.Grid("groundwater_level");
    double** elevation = run.table[2].data;
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            if (!InDomain(r, c)) continue;
            SCOPED_TRACE(testing::Message() << r << ", " << c);
            EXPECT_EQ(elevation[r][c], plain.table[2].data[r][c]);
            if (IsLake(r, c)) {
                for (int k = 1; k <= 6; ++k) EXPECT_DOUBLE_EQ(theta[r][c][k], 0.43);
                EXPECT_EQ(distance[r][c], 0.0);
                EXPECT_EQ(level[r][c], 1.0);
            } else {
                for (int k = 0; k <= 6; ++k) EXPECT_EQ(theta[r][c][k], theta0[r][c][k]);
                EXPECT_EQ(distance[r][c], plain.Grid("groundwater_distance")[r][c]);
                EXPECT_EQ(level[r][c], plain.Grid("groundwater_level")[r][c]);
            }
        }
    }
}

// Method 2 on a cold start: the ground of the lake cells drops by the pond
// depth (0.2 m), their slope becomes 0 and their drains are switched off;
// nothing else moves.
TEST(UzLakes, MethodTwoLowersTheGroundAndSwitchesOffSlopeAndDrains)
{
    UzProfile run;
    AddLakes(run, "[lake_model]\n1       flow control parameter\n2       initialization method\n");
    run.control = Replace(run.control, "6       number of standard grids\n",
                          "8       number of standard grids\ndrdepth.asc drainage_depth 0\ndrdist.asc drainage_distance 0\n");
    run.control = Replace(run.control, "0       drainage parameter", "1       drainage parameter");
    run.Write("drdepth.asc", BasinGrid([](int, int) { return 0.5; }));
    run.Write("drdist.asc", BasinGrid([](int, int) { return 10.0; }));
    ASSERT_EQ(run.Build(), -1);
    double** elevation = run.table[2].data;
    double** slope = run.Grid("slope_angle");
    double** drains = run.Grid("drainage_level");
    ASSERT_NE(drains, nullptr);
    EXPECT_DOUBLE_EQ(elevation[3][3], 502.8);
    EXPECT_DOUBLE_EQ(elevation[3][4], 503.8);
    EXPECT_EQ(elevation[3][5], 505.0);
    EXPECT_EQ(elevation[2][3], 503.0);
    EXPECT_EQ(slope[3][3], 0.0);
    EXPECT_EQ(slope[3][4], 0.0);
    EXPECT_EQ(drains[3][3], -1.0);
    EXPECT_EQ(drains[3][4], -1.0);
    EXPECT_NE(drains[2][3], -1.0);
    // The layer boundaries were computed before the ground was lowered.
    EXPECT_EQ(run.Stack("geodetic_heads")[3][3][0], 503.0);
}

TEST(UzLakes, FailuresOfTheLakeSection)
{
    struct Case {
        const char* name;
        int pond;
        std::string section;
        int status;
        int level;
        std::string entryStart;
    } cases[] = {
        {"lakes without ponding", 0, "[lake_model]\n1       flow control parameter\n1       method\n",
         err::kLakeWithoutPondUse, 4,
         "ERROR:\n\n=======================================\n!!!! ERROR !!!! \n\nError in initialization method for "
         "[lake_model].\npond_use must be set in unsatzon_model\nfor using the [lake_model]\n\n"
         "=======================================\n"},
        {"method 3", 1, "[lake_model]\n1       flow control parameter\n3       method\n",
         err::kUnsatLakeInitMethod, 0,
         "\n\n=======================================\n!!!! ERROR !!!! \n\n Error in initialization method "
         "for [lake_model].\nAllowed values for lake-ini-method are 1 (no change of grids) or 2 (adjust DEM, SLOPE, "
         "DRAIN).\nIn either case, theta_soil will be set to saturation,\nif the cell is marked as lake and POND is > "
         "0. Also, the groudwater level\nwill be set to 0.\n\n=======================================\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UzProfile run;
        AddLakes(run, c.section, c.pond);
        EXPECT_EQ(run.Build(), c.status);
        EXPECT_TRUE(Logged(run, c.level, c.entryStart));
    }
    EXPECT_EQ(err::kLakeWithoutPondUse, 215);
    EXPECT_EQ(err::kUnsatLakeInitMethod, 215);
    EXPECT_EQ(err::kRiverOrderWithTracers, 1150);
}

// With hydrologic response units the lake switch is 0: lakes on without
// ponding pass.
TEST(UzLakes, ResponseUnitsSwitchLakesOff)
{
    UzProfile run;
    AddLakes(run, "[lake_model]\n1       flow control parameter\n1       initialization method\n", 0);
    run.control = Replace(run.control, "6       number of standard grids\n",
                          "8       number of standard grids\nhru.asc HydrologicResponseUnits 0\n"
                          "master.asc MasterHydrologicResponseUnits 0\n");
    run.Write("hru.asc", BasinGrid([](int r, int c) { return InDomain(r, c) ? 1.0 : kNodata; }));
    run.Write("master.asc", BasinGrid([](int r, int c) { return InDomain(r, c) ? 1.0 : kNodata; }));
    HruList units;
    units.push_back(std::make_unique<HydrologicResponseUnit>());
    units.push_back(std::make_unique<HydrologicResponseUnit>(HydrologicResponseUnit{1, "a", 2, 2, 0}));
    ASSERT_EQ(run.Build(UnsatzonStartup::ConfigurationOnly,
                        [&](ModelSettings& common) {
                            common.spinUpSwitch = 1;
                            common.hruList = &units;
                        }),
              -1);
    EXPECT_EQ(run.soil->GetSurfaceWater().LakeSwitch(), 0);
    EXPECT_EQ(run.Stack("theta")[3][3][1], run.Stack("theta")[2][3][1]);
}

// ------------------------------------------------------------ river order

namespace {

// The river grids as standard grids: river 0.1 m deep (its bed above the
// table), 5 m wide, leakage 1e-5 1/s; links(row, column) gives river_links.
void AddRiverGrids(UzProfile& run, const std::function<double(int, int)>& links)
{
    run.control = Replace(run.control, kStandardCount,
                          "8       number of standard grids\nriverdepth.asc river_depth 0\nriverwidth.asc river_width "
                          "0\nriverlinks.asc river_links 0\nkolmation.asc kolmation 0\n");
    run.Write("riverdepth.asc", BasinGrid([](int, int) { return 0.1; }));
    run.Write("riverwidth.asc", BasinGrid([](int, int) { return 5.0; }));
    run.Write("kolmation.asc", BasinGrid([](int, int) { return 1e-5; }));
    run.Write("riverlinks.asc", BasinGrid(links));
}

// Link 3 over (2, 5), (2, 6), (2, 7) as the settings keep it: highest first.
struct LinkThree {
    std::vector<std::unique_ptr<RiverLink>> owned;
    void Fill(RiverLinkLists& lists)
    {
        owned.push_back(std::make_unique<RiverLink>(3));
        std::vector<RiverLinkCell> cells;
        for (const int column : {7, 6, 5}) {
            RiverLinkCell c;
            c.row = 2;
            c.column = column;
            c.link = 3;
            c.elevation = 500.0 + column;
            cells.push_back(c);
        }
        owned.back()->SetCells(cells);
        lists.RiverLinkList.push_back(owned.back().get());
    }
};

double LinkThreeCode(int row, int column) { return row == 2 && column >= 5 && column <= 7 ? 3.0 : kNodata; }

struct RiverRun {
    UzProfile run;
    LinkThree link;
    RiverExchangeRecord* table = nullptr;

    // interaction parameter, groundwater flag; links as given.
    int Start(int interaction, int groundwater, const std::function<double(int, int)>& links = LinkThreeCode,
              bool settingsLinks = true)
    {
        run.control = Replace(run.control, kInteraction, std::to_string(interaction) + "       surface water interaction");
        AddRiverGrids(run, links);
        if (settingsLinks) link.Fill(run.links);
        const int code = run.Build();
        if (code != -1) return code;
        run.soil->SetGroundwaterFlag(groundwater);
        return InitTracers(run);
    }
    void Step()
    {
        table = run.soil->GetRiverExchangeRecords();
        if (table != nullptr) table[1].flowm3s = 4e-4;  // subbasin 3
        const ModelDate date{0, 0, 1, 1, 2000};
        run.soil->StartTimeStep(date, 1);
        run.soil->RunSubInterval(date, 1);
    }
    std::vector<double> Bytes(const char* name) const
    {
        std::vector<double> values;
        double** g = run.Grid(name);
        for (int r = 1; r <= 6; ++r) {
            for (int c = 1; c <= 8; ++c) values.push_back(g[r][c]);
        }
        return values;
    }
};

}  // namespace

// With parameter 2 the link's cells take the river's water from the highest
// cell down: the first takes all 4e-4 m3/s, the two below get nothing, for
// one thread and for eight alike; the step's withdrawal is 4e-4 after the roll.
TEST(UzRiverOrder, UpstreamCellTakesTheWaterFirstForAnyThreadCount)
{
    const auto run = [](int threads) {
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        auto r = std::make_unique<RiverRun>();
        EXPECT_EQ(r->Start(2, 1), 0);
        EXPECT_EQ(r->run.soil->GetSurfaceWater().Order().Cells().size(), 0u);  // built with the first sub-interval
        r->Step();
        EXPECT_EQ(r->run.soil->GetSurfaceWater().Order().Cells().size(), 3u);
        return r;
    };
    const auto one = run(1);
    double** infiltration = one->run.Grid("river_infiltration");
    EXPECT_GT(infiltration[2][7], 0.0);
    EXPECT_EQ(infiltration[2][6], 0.0);
    EXPECT_EQ(infiltration[2][5], 0.0);
    const auto eight = run(8);
    for (const char* name : {"river_infiltration", "river_exfiltration", "groundwater_recharge", "SB_2_grid"}) {
        SCOPED_TRACE(name);
        const std::vector<double> a = one->Bytes(name);
        const std::vector<double> b = eight->Bytes(name);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
    }
    one->run.soil->GetSurfaceWater().RollRecords();
    EXPECT_NEAR(one->table[1].withdrawal, 4e-4, 1e-16);
    omp_set_num_threads(1);
}

// Which cells the ordered pass takes: parameter 1, the groundwater model
// off and parameter 2 without link cells take none; a cell of river_links 0
// is no link cell and is solved in its row.
TEST(UzRiverOrder, OrderedPassOnlyWithGroundwaterParameterTwoAndLinkCells)
{
    struct Case {
        const char* name;
        int interaction;
        int groundwater;
        bool settingsLinks;
        std::size_t ordered;
    } cases[] = {
        {"parameter 0", 0, 1, true, 0},
        {"parameter 1", 1, 1, true, 0},
        {"parameter 2", 2, 1, true, 3},
        {"groundwater off", 2, 0, true, 0},
        {"no link cell", 2, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RiverRun r;
        // (4, 3) holds river_links 0: no link, computed in its row.
        ASSERT_EQ(r.Start(c.interaction, c.groundwater,
                          [](int row, int column) { return row == 4 && column == 3 ? 0.0 : LinkThreeCode(row, column); },
                          c.settingsLinks),
                  0);
        double** percolation = r.run.Grid("Percolation");
        for (const auto& [row, column] : {std::pair{2, 5}, {2, 6}, {2, 7}, {4, 3}}) percolation[row][column] = 7.0;
        r.Step();
        EXPECT_EQ(r.run.soil->GetSurfaceWater().Order().Cells().size(), c.ordered);
        // Every one of them solved, in its row or in the ordered pass.
        for (const auto& [row, column] : {std::pair{2, 5}, {2, 6}, {2, 7}, {4, 3}}) {
            EXPECT_NE(percolation[row][column], 7.0) << row << ", " << column;
        }
    }
}

// Tracers with link cells and parameter 2 stop at initialisation.
TEST(UzRiverOrder, TracersWithLinkCellsAreRefused)
{
    RiverRun r;
    r.run.control = Replace(r.run.control, kInteraction, "2       surface water interaction");
    AddRiverGrids(r.run, LinkThreeCode);
    r.link.Fill(r.run.links);
    ASSERT_EQ(r.run.Build(), -1);
    r.run.soil->SetGroundwaterFlag(1);
    EXPECT_EQ(InitTracers(r.run, 1), err::kRiverOrderWithTracers);
    EXPECT_TRUE(Logged(r.run, 0, "prepareMPIReinfiltration() doesn't allow tracers yet"));
}

}  // namespace unsatzon_lakes_test
