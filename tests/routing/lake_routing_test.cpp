// A lake in the routing model on a 4 x 3 grid of 100 m cells (one subbasin,
// code 10): the start volume from the cells or onto them, the lake cells
// counted by the lake set-up, the lake input chosen and copied into
// PrecOnLakes on the lake cells in every routing step.
#include "routing/abfluss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/water_account.h"
#include "routing/reservoir_kernels.h"
#include "tests/support/flat_grids.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace lake_routing_test {

using namespace testsupport;

namespace {

constexpr int kRows = 4;
constexpr int kCols = 3;

const std::string kControl =
    "[routing_model]\n1       flow control parameter\n60      time interval [min]\n100 110 1 1     qmin qmax n "
    "subint\nqrouted.txt 2001\nobs.txt\n0       number column descriptors\n0       fit offset\n"
    "TG 10 (area = 0.12, factor = 1)\n"
    "SP 12 (file = lake.txt, V0 = 0, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 3600)\n"
    "end of descriptions\n"
    "[output_interval]\n1\n1\n1       measure\n0\n"
    "[abstraction_rule_reservoir_12]\n0\n"
    "[lake_model]\n1       switch\nx\nx\nx\n";

bool LakeCell(int i, int j) { return i >= 2 && i <= 3 && j <= 2; }

}  // namespace

class LakeRouting : public ::testing::Test {
protected:
    LakeRouting()
    {
        model.UseZoneRanking({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {{0, 0, 0, 0.12, 0}, {12, 0, 10, 1.0, 12}});
        model.UseStatisticsRegistry();
        model.WorkInFolder();
        construction.ranking = ZoneRankingView::Of(model.settings);
        construction.soilTimeStep = 60;
        construction.start = {2000, 6, 1, 1, 0};
        construction.readFlag = 1;
    }

    // Enters a grid of `value` (lake cells `lakeValue`) into the next entry,
    // unless it is the one to leave out.
    double** Grid(const std::string& name, double value, double lakeValue)
    {
        if (name == leftOut) return nullptr;
        double** data = store.NewGrid(value);
        for (int i = 1; i <= kRows; ++i) {
            for (int j = 1; j <= kCols; ++j) data[i][j] = LakeCell(i, j) ? lakeValue : value;
        }
        GridEntry& entry = model.table[++entries];
        entry.gridName = name;
        entry.fileName = name + ".asc";
        entry.data = data;
        return data;
    }

    // The grids of the soil model and its neighbours, a lake 12 of 2 x 2
    // cells at 500 m with 500 mm of water on it in `pondingName`.
    void Grids(bool throughfall, const std::string& pondingName = "ponding_storage")
    {
        Grid("[zone_grid]", 10, 10);
        Grid("[elevation_model]", 510, 500);
        Grid("zonegrid_soilmodel", 10, 10);
        Grid("lake_codes", -9999, 12);
        Grid("max_ponding_storage", 0, 2000);
        ponding = Grid(pondingName, 30, 500);
        Grid("real_transpiration0", 0, 0);
        Grid("interception_evaporation0", 0, 0);
        if (throughfall) Grid("throughfall0", 7, 7);
        Grid("snowcover_outflow", 3, 3);
    }

    int Build(const std::string& readGrids)
    {
        model.WriteControlFile(kControl + readGrids + "   readgrids\n");
        return CodeOf([&] {
            routing = std::make_unique<abflussmodellklasse>(model.settings, "routing_model", construction);
        });
    }

    SP_class& Lake() { return const_cast<routingclass&>(routing->GetStretch(1)).Reservoir(1); }

    SmallModel model{SmallGrid{.ncols = kCols, .nrows = kRows, .cellsize = 100.0}};
    FlatGridStore store{kRows, kCols, 0};
    int entries = 0;
    std::string leftOut;
    double** ponding = nullptr;
    RoutingConstruction construction;
    std::unique_ptr<abflussmodellklasse> routing;
};

TEST_F(LakeRouting, StartVolumeFromTheCellsOrOntoThem)
{
    // readgrids 1: the water on the lake cells is the start volume.
    Grids(true);
    ASSERT_EQ(Build("1"), -1);
    EXPECT_TRUE(Lake().IsLake());
    EXPECT_NEAR(Lake().StoredVolume(), 20000.0, 1e-6);
    EXPECT_NEAR(Lake().Level(), 500.5, 1e-9);
    EXPECT_NEAR(ponding[2][1], 500.0, 1e-6);
    EXPECT_EQ(ponding[1][1], 30.0);
    routing->DeleteModule();
    routing.reset();

    // readgrids 0: V0 goes onto the cells, here none.
    ASSERT_EQ(Build("0"), -1);
    EXPECT_EQ(Lake().StoredVolume(), 0.0);
    EXPECT_EQ(ponding[2][1], 0.0);
    EXPECT_EQ(ponding[3][2], 0.0);
    EXPECT_EQ(ponding[1][1], 30.0);
    routing->DeleteModule();
}

TEST_F(LakeRouting, LakeGridsMissingOrInTheirPlace)
{
    // The water may lie in ponding_storage_top instead.
    Grids(true, "ponding_storage_top");
    ASSERT_EQ(Build("1"), -1);
    EXPECT_NEAR(Lake().StoredVolume(), 20000.0, 1e-6);
    routing->DeleteModule();
    routing.reset();

    for (const char* missing : {"max_ponding_storage", "zonegrid_soilmodel", "lake_codes"}) {
        SCOPED_TRACE(missing);
        for (int e = 1; e <= entries + 1; ++e) model.table[e] = GridEntry{};
        entries = 0;
        leftOut = missing;
        Grids(true);
        // Without lake_codes there are no lakes: the lake settings are not
        // read and the entry is a plain reservoir.
        if (leftOut == "lake_codes") {
            ASSERT_EQ(Build("1"), -1);
            EXPECT_FALSE(Lake().IsLake());
            routing->DeleteModule();
            routing.reset();
            continue;
        }
        EXPECT_EQ(Build("1"), 33);
    }
    // The log is read once, at the end.
    const std::vector<std::string> messages = model.Messages();
    for (const std::string missing : {"max_ponding_storage", "zonegrid_soilmodel"}) {
        const std::string entry = DiagLine(0, "\n---------------- !!! ERROR !!!  --------------------------\n" + missing +
                                                  " not found in memory,\nThese data are needed within routing_model "
                                                  "\nif they are interpolated data, please specify an interpolator "
                                                  "for\n" + missing +
                                                  " in the control file or read it in as a standardfile,\n"
                                                  "-----------------------------------------------------------\n");
        EXPECT_NE(std::find(messages.begin(), messages.end(), entry), messages.end()) << missing;
    }
}

TEST_F(LakeRouting, LakeInputCopiedOnTheLakeCellsEveryStep)
{
    struct Case {
        const char* name;
        bool throughfall;
        bool interceptionFirst;
        double input;  // [mm] of the chosen grid
    };
    for (const Case c : {Case{"throughfall0, interception first", true, true, 7.0},
                         Case{"throughfall0, snow first", true, false, 7.0},
                         Case{"no throughfall0: snowcover_outflow", false, true, 3.0}}) {
        SCOPED_TRACE(c.name);
        for (int e = 1; e <= entries + 1; ++e) model.table[e] = GridEntry{};
        entries = 0;
        Grids(c.throughfall);
        ASSERT_EQ(Build("1"), -1);
        routing->InitLakeGrids(c.interceptionFirst);
        const int expected = model.table.Find(c.throughfall ? "throughfall0" : "snowcover_outflow", false);
        EXPECT_EQ(routing->GetLakeInputIndex(), expected);
        std::vector<double> water(2, 0.0);
        std::vector<double*> runoff{water.data()};
        routing->SetRunoffInput(runoff.data());
        routing->InitRouting();
        double** input = model.table[expected].data;
        double** prec = model.table[routing->GetPrecOnLakesIndex()].data;
        // Two steps, the second with twice the input.
        for (int step = 1; step <= 2; ++step) {
            SCOPED_TRACE(step);
            routing->RunTimeStep(0, 1 + step, 1, 6, 2000, 0, 1);
            for (int i = 1; i <= kRows; ++i) {
                for (int j = 1; j <= kCols; ++j) {
                    EXPECT_EQ(prec[i][j], LakeCell(i, j) ? step * c.input : 0.0) << i << "," << j;
                }
            }
            // The lake balance takes it: input mm over the 4 wet cells.
            EXPECT_NEAR(Lake().Columns()[3 * static_cast<std::size_t>(reservoir::Term::PREC)], step * c.input * 40.0,
                        1e-9);
            for (int i = 1; i <= kRows; ++i) {
                for (int j = 1; j <= kCols; ++j) input[i][j] *= 2.0;
            }
        }
        routing->DeleteModule();
        routing.reset();
    }
    EXPECT_TRUE(model.Logged(DiagLine(4, "lakeCellsPerMPIRank[0] 4")));
}

TEST_F(LakeRouting, AStateReadPutsTheLakeVolumeOntoItsCells)
{
    // The state of a run whose lake held 12000 m3: the section written
    // here with the volume replaced.
    Grids(true);
    ASSERT_EQ(Build("1"), -1);
    std::vector<double> water(2, 0.0);
    std::vector<double*> runoff{water.data()};
    routing->SetRunoffInput(runoff.data());
    routing->InitRouting();
    routing->ReadStorageContent("state.txt", 0);  // names the file, reads nothing
    routing->WriteStorageContent();
    routing->DeleteModule();
    routing.reset();
    std::string state;
    {
        std::ifstream in(model.file("state.txt"));
        std::stringstream text;
        text << in.rdbuf();
        state = text.str();
    }
    const std::size_t label = state.find("  (reservoir 1)\n");
    ASSERT_NE(label, std::string::npos) << state;
    const std::size_t lineStart = state.rfind('\n', label) + 1;
    state.replace(lineStart, label - lineStart, "12000");
    std::ofstream(model.file("state.txt")) << state;

    // A new start-up with V0 (0 m3) on the cells, then the state read: the
    // stored volume lies on the four cells of 100 m as 300 mm each, level
    // 500.3 m, before any step.
    for (int i = 1; i <= kRows; ++i) {
        for (int j = 1; j <= kCols; ++j) ponding[i][j] = LakeCell(i, j) ? 500.0 : 30.0;
    }
    ASSERT_EQ(Build("0"), -1);
    ASSERT_EQ(ponding[2][1], 0.0) << "V0 on the cells";
    routing->SetRunoffInput(runoff.data());
    routing->InitRouting();
    routing->ReadStorageContent("state.txt", 1);
    EXPECT_EQ(Lake().StoredVolume(), 12000.0);
    EXPECT_NEAR(Lake().Level(), 500.3, 1e-9);
    for (int i = 1; i <= kRows; ++i) {
        for (int j = 1; j <= kCols; ++j) {
            EXPECT_NEAR(ponding[i][j], LakeCell(i, j) ? 300.0 : 30.0, 1e-9) << i << "," << j;
        }
    }
    routing->DeleteModule();
}


// The rivers' book of a lake: its water on the cells is moved by the soil
// model (input, evaporation, exchange with the ground), which books it
// there; the lake receives or gives what the soil's step left on its cells,
// whatever the lake input and evaporation grids say (snow that falls on the
// lake and lies there is the snow's until it melts).
TEST_F(LakeRouting, BooksWhatTheSoilLeftOnItsCells)
{
    Grids(true);
    ASSERT_EQ(Build("1"), -1);
    routing->InitLakeGrids(true);
    std::vector<double> water(2, 0.0);
    std::vector<double*> runoff{water.data()};
    routing->SetRunoffInput(runoff.data());
    routing->InitRouting();
    WaterCells cells;
    cells.Resize(kRows, kCols, 1);
    cells.zoneCodes = {0, 10};
    for (int i = 1; i <= kRows; ++i) {
        for (int j = 1; j <= kCols; ++j) {
            cells.zone[cells.Index(i, j)] = 1;
            cells.m3PerMm[cells.Index(i, j)] = 10.0;
        }
    }
    cells.zoneArea = {0.0, 120000.0};
    WaterAccount account(cells, {waterpart::kRivers});
    routing->SetWaterAccount(&account);
    WaterBook& rivers = *account.Find(waterpart::kRivers);
    double** evaporation = model.table[model.table.Find("real_transpiration0", false)].data;
    double held = Lake().StoredVolume();
    struct Step {
        const char* name;
        double pond;      // [mm] on each lake cell after the soil's step
        double received;  // [m3]
        double given;     // [m3]
    };
    // 7 mm of throughfall on the lake cells each step; the soil's step left
    // 2 mm of it (the rest lies as snow), then took 5 mm (evaporation, the
    // ground), then nothing.
    const Step steps[] = {{"2 mm left", 502.0, 80.0, 0.0}, {"5 mm taken", 497.0, 0.0, 200.0}, {"none", 497.0, 0.0, 0.0}};
    int hour = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        for (int i = 1; i <= kRows; ++i) {
            for (int j = 1; j <= kCols; ++j) {
                if (!LakeCell(i, j)) continue;
                ponding[i][j] = s.pond;
                evaporation[i][j] = 1.5;
            }
        }
        routing->RunTimeStep(0, ++hour, 1, 6, 2000, 0, 1);
        rivers.ClearHeld();
        routing->HoldWater();
        std::vector<WaterFlows> flows;
        std::vector<double> now;
        rivers.Take(flows, now);
        EXPECT_NEAR(flows[1][WaterFlow::kReceived], s.received, 1e-9);
        EXPECT_NEAR(flows[1][WaterFlow::kGiven], s.given, 1e-9);
        EXPECT_EQ(flows[1][WaterFlow::kEntered], 0.0);
        EXPECT_EQ(flows[1][WaterFlow::kEvaporated], 0.0) << "the soil model evaporates the pond";
        EXPECT_NEAR(now[1] - held, flows[1].Net(), 1e-9);
        EXPECT_NEAR(now[1], 40.0 * s.pond, 1e-6);
        held = now[1];
        // The lake's own columns still show the grids' fluxes.
        EXPECT_NEAR(Lake().Columns()[3 * static_cast<std::size_t>(reservoir::Term::PREC)], 7.0 * 40.0, 1e-9);
    }
    routing->DeleteModule();
}

}  // namespace lake_routing_test
