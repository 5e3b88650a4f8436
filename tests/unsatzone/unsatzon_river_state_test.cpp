// The soil-water model's river exchange table and state section on the
// fixture uz-profile (subbasins 3 and 7): when the table exists, the check of
// the river links at start-up, the per-step passes, and the state section
// written at the end of a run and read at the start of the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "tests/support/ctrl_c_write.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/column_fixture.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_river_state_test {

namespace fs = std::filesystem;
using uzprofile::BasinGrid;
using uzprofile::BasinStack;
using uzprofile::InDomain;
using uzprofile::Replace;
using uzprofile::UzProfile;

namespace {

const std::string kStandardCount = "4       number of standard grids\n";
const std::string kInteraction = "0       surface water interaction";
const std::string kReadgrid = "0       readgrid";

// The river grids as standard grids; links(row, column) gives "river_links".
void AddRiverGrids(UzProfile& run, const std::function<double(int, int)>& links)
{
    run.control = Replace(run.control, kStandardCount,
                          "8       number of standard grids\nriverdepth.asc river_depth 0\nriverwidth.asc river_width "
                          "0\nriverlinks.asc river_links 0\nkolmation.asc kolmation 0\n");
    run.Write("riverdepth.asc", BasinGrid([](int, int) { return 1.0; }));
    run.Write("riverwidth.asc", BasinGrid([](int, int) { return 5.0; }));
    run.Write("kolmation.asc", BasinGrid([](int, int) { return 1e-6; }));
    run.Write("riverlinks.asc", BasinGrid(links));
}

// The state grids and stacks a start with readgrid 1 reads.
void WriteStartState(UzProfile& run, const std::string& folder)
{
    const auto value = [](int, int, int level) { return 500.0 - 0.1 * level; };
    for (const char* stack : {"hgeo.stk", "hh.stk"}) run.Write(folder + stack, BasinStack(6, value));
    run.Write(folder + "theta.stk", BasinStack(6, [](int, int, int) { return 0.3; }));
    for (const char* grid : {"gwstand.grd", "gwlevel.grd", "gwtheta.grd", "baseflow.grd"}) {
        run.Write(folder + grid, BasinGrid([](int, int) { return 1.0; }));
    }
}

int InitTracers(UzProfile& run)
{
    int error = 0;
    run.soil->InitTracers(error, 0, nullptr, run.registry.data(), kStatisticsRegistryCapacity);
    return error;
}

// Closes the run's log.
bool Logged(UzProfile& run, const std::string& part)
{
    const std::string escaped = EscapeDiagText(part);
    for (const auto& entry : run.Entries()) {
        if (entry.description.find(escaped) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(UzRiverExchange, TableOnlyWithTheGroundwaterModel)
{
    for (const int groundwater : {0, 1}) {
        SCOPED_TRACE(groundwater);
        UzProfile run;
        ASSERT_EQ(run.Build(), -1);
        run.soil->SetGroundwaterFlag(groundwater);
        ASSERT_EQ(InitTracers(run), 0);
        RiverExchangeRecord* table = run.soil->GetRiverExchangeRecords();
        if (groundwater == 0) {
            EXPECT_EQ(table, nullptr);
            EXPECT_EQ(run.IndexOf("river_infiltration"), 0);
            continue;
        }
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(run.soil->GetSurfaceWater().RecordCount(), 3u);  // record 0 and subbasins 3, 7
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(table[i].flowm3s, 0.0);
            EXPECT_EQ(table[i].withdrawal, 0.0);
            EXPECT_EQ(table[i].stretch, 0);
        }
        EXPECT_EQ(run.Grid("river_infiltration")[3][3], 0.0);
        EXPECT_EQ(run.Grid("river_exfiltration")[1][1], uzprofile::kNodata);

        // Two sub-intervals of a step would average; one here: the step's
        // withdrawal is what the sub-interval booked.
        table[2].withdrawal = 4.0;
        run.soil->GetSurfaceWater().AccumulateRecords();
        run.soil->GetSurfaceWater().RollRecords();
        EXPECT_EQ(table[2].withdrawal, 4.0);
        EXPECT_EQ(table[2].withdrawal_mean, 0.0);

        run.soil->FinishModel(false);
        EXPECT_EQ(run.soil->GetRiverExchangeRecords(), nullptr);
        EXPECT_EQ(run.IndexOf("river_infiltration"), 0);
    }
}

TEST(UzRiverExchange, RiverLinksMustBeSubbasinCodes)
{
    struct Case {
        double link;      // at (4, 3)
        int code;         // of InitTracers
    } cases[] = {{3.0, 0}, {7.9, 0}, {5.0, err::kInvalidRiverLink}, {8.0, err::kInvalidRiverLink},
                 {0.0, 0}, {-9999.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        UzProfile run;
        run.control = Replace(run.control, kInteraction, "2       surface water interaction");
        AddRiverGrids(run, [&](int row, int column) { return row == 4 && column == 3 ? c.link : -9999.0; });
        ASSERT_EQ(run.Build(), -1);
        run.soil->SetGroundwaterFlag(1);
        EXPECT_EQ(InitTracers(run), c.code);
        if (c.code == 0) continue;
        const std::string code = std::to_string(static_cast<int>(c.link));
        const auto entries = run.Entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(),
                  settingstest::Expected(
                      0, "\n\n -------- error! ---------------------------------------------\n\nThere is a river link \"" +
                             code +
                             "\" from the river link grid\nwhich is not valid for the current routing structure -> "
                             "there is no routing \ndescription for a river with code " +
                             code + "\nPlease check your River link grid if there are cells defined as routing link " +
                             code + " and replace those values by nodata (-9999).\n"
                                    "-------------------------------------------------------------\n\n"));
    }
}

TEST(UzRiverExchange, CellInputsForTheSolver)
{
    UzProfile run;
    run.control = Replace(run.control, kInteraction, "2       surface water interaction");
    AddRiverGrids(run, [](int row, int column) { return row == 4 && column == 3 ? 7.0 : -9999.0; });
    ASSERT_EQ(run.Build(), -1);
    run.soil->SetGroundwaterFlag(1);
    ASSERT_EQ(InitTracers(run), 0);
    const unsatkernels::RiverCellExchange river = run.soil->GetSurfaceWater().CellExchange(4, 3);
    EXPECT_EQ(river.interaction, 2);
    EXPECT_EQ(river.depth, 1.0);
    EXPECT_EQ(river.width, 5.0);
    EXPECT_EQ(river.kolmation, 1e-6);
    EXPECT_EQ(river.record, 2);  // subbasin 7 is the second
    EXPECT_EQ(river.cellSize, 100.0);
    EXPECT_EQ(river.table, run.soil->GetRiverExchangeRecords());
    EXPECT_EQ(run.soil->GetSurfaceWater().CellExchange(3, 3).link, 0.0);
    EXPECT_EQ(run.soil->GetSurfaceWater().CellExchange(3, 3).record, 0);
}

// The section written at the end of one run is read at the start of the
// next; the zones and storages come back, and each broken file stops with
// its code and entry.
TEST(UzStateSection, WrittenAndReadBack)
{
    UzProfile first;
    ASSERT_EQ(first.Build(), -1);
    ASSERT_EQ(InitTracers(first), 0);
    RunoffConcentration& flow = first.soil->GetRunoffConcentration();
    ASSERT_EQ(flow.ZoneCount(1), 1);
    flow.DirectRunoffZones(0, 1)[1] = {2.0, 0.1 + 0.2, 1.0, 1.0, 2.0};
    flow.StorageOutflowQD(0, 2) = 1.0 / 3.0;
    flow.StorageOutflowQI(0, 2) = 2.0 / 3.0;
    first.soil->SetInitialized(1);
    first.soil->FinishModel(false);
    const fs::path state = first.dir.path() / "out" / "storage.txt_0";
    ASSERT_TRUE(fs::exists(state));
    const std::string text = testsupport::ReadFile(state);
    const std::string head = "[unsatzon_model_v2]\n2 (number of subasins)\n1440.000 (timestep in minutes)\n"
                             "3\t7\t(code)\n60 60 (kelsqd in min)\n120 120 (kelsqi in min)\n";
    EXPECT_EQ(text.substr(0, head.size()), head);

    struct Case {
        const char* name;
        std::string text;     // of the state file; empty: no file
        std::string control;  // replaces the kelsqd row when not empty
        int code;
        std::string entry;
    } cases[] = {
        {"read back", text, "", 0, ""},
        {"older section", Replace(Replace(text, "[unsatzon_model_v2]", "[unsatzon_model]"),
                                  "1440.000 (timestep in minutes)\n", ""),
         "", 0, "INFORMATION: couldn't find section [unsatzon_model_v2], looking now for [unsatzon_model] in "},
        {"kelsqd changed", text, "2 1     kelsqd [h]", err::kStorageContent,
         "error in storage file content reading m:\nvalue in actual control is:   120\nbut value in storage file "
         "is: 60\nOrvan throws..."},
        {"no file", "", "", err::kStorageContentOpen, "error opening storage content file "},
        {"no section", "[routing_model_v2]\n", "", err::kStorageContent,
         "error locking for the section [unsatzon_model_v2] or [unsatzon_model] in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UzProfile run;
        run.control = Replace(run.control, kReadgrid, "1       readgrid");
        run.control = Replace(run.control, "DefaultOutputDirectory = out/",
                              "DefaultOutputDirectory = out/\nInitialStateDirectory = in/");
        if (!c.control.empty()) run.control = Replace(run.control, "1 1     kelsqd [h]", c.control);
        // The initial-state folder also serves the input grids.
        fs::create_directory(run.dir.path() / "in");
        for (const auto& file : fs::directory_iterator(uzprofile::FixtureFolder())) {
            fs::copy_file(file.path(), run.dir.path() / "in" / file.path().filename());
        }
        WriteStartState(run, "in/");
        if (!c.text.empty()) run.Write("in/storage.txt_0", c.text);
        ASSERT_EQ(run.Build(), -1);
        EXPECT_EQ(InitTracers(run), c.code);
        if (!c.entry.empty()) {
            EXPECT_TRUE(Logged(run, c.entry)) << c.entry;
        }
        if (c.code != 0) continue;
        RunoffConcentration& read = run.soil->GetRunoffConcentration();
        EXPECT_EQ(read.DirectRunoffZones(0, 1)[1].sx, 0.1 + 0.2);
        EXPECT_EQ(read.StorageOutflowQD(0, 2), 1.0 / 3.0);
        EXPECT_EQ(read.StorageOutflowQI(0, 2), 2.0 / 3.0);
    }
}

// A state file that cannot be created ends the run with 26 after the
// release; an object that was never initialised writes nothing.
TEST(UzStateSection, WriteFailuresAndUninitialisedRuns)
{
    {
        UzProfile run;
        run.control = Replace(run.control, "storage.txt", "missing/storage.txt");
        ASSERT_EQ(run.Build(), -1);
        ASSERT_EQ(InitTracers(run), 0);
        run.soil->SetInitialized(1);
        try {
            run.soil->FinishModel(false);
            ADD_FAILURE() << "no error";
        } catch (const ModelError& e) {
            EXPECT_EQ(e.code, err::kGridOpenWrite);
        }
        EXPECT_TRUE(Logged(run, "error opening out/missing/storage.txt_0"));
        EXPECT_EQ(run.IndexOf("theta"), 0);  // released all the same
    }
    {
        UzProfile run;
        ASSERT_EQ(run.Build(), -1);
        ASSERT_EQ(InitTracers(run), 0);
        run.soil->FinishModel(false);
        EXPECT_FALSE(fs::exists(run.dir.path() / "out" / "storage.txt_0"));
    }
}

// Ctrl-C while the section is written: it is lost, the section arrives
// whole, and the handler is back afterwards (the next Ctrl-C sets the state
// that brings the menu).
TEST(UzStateSection, CtrlCWhileWrittenIsLost)
{
    UzProfile run;
    ASSERT_EQ(run.Build(), -1);
    ASSERT_EQ(InitTracers(run), 0);
    const fs::path state = run.dir.path() / "out" / "storage.txt_0";
    fs::create_directories(state.parent_path());
    const testsupport::CtrlCWrite write = testsupport::WriteWithCtrlC(state, [&] { run.soil->WriteStorageContent(false); });
    EXPECT_TRUE(write.held) << "SIGINT is not ignored while the section is written";
    EXPECT_EQ(write.exitStatus, 0);
    EXPECT_EQ(write.written.rfind("[unsatzon_model_v2]\n2 (number of subasins)\n", 0), 0u) << write.written;
    EXPECT_TRUE(write.written.ends_with(" (QIi[0][2])\n\n")) << write.written;
    EXPECT_EQ(write.console, "\nCntr-C pressed! please wait...\n\n");
}

// The exchange as the model wires it, with the groundwater model's flag set
// through the contract: two river cells of link 7 (1 m deep, 5 m wide,
// leakage 1e-6 1/s, 100 m cells), the record filled as routing would (2 m3/s
// at 1 m/s), each cell's column 20 layers of 0.1 m under a ground at 500 m
// with the table 1.5 m deep, 0.35 above it and the head 498.6 m in the bed
// layer. Solved in link order, each takes Q = 4e-4 m3/s (r_in = 4e-8 m/s
// into layer 10); the step's withdrawal is their sum.
TEST(UzRiverExchange, CellsInLinkOrderBookIntoTheRecord)
{
    UzProfile run;
    run.control = Replace(run.control, kInteraction, "2       surface water interaction");
    AddRiverGrids(run, [](int row, int column) { return column == 4 && (row == 3 || row == 4) ? 7.0 : -9999.0; });
    ASSERT_EQ(run.Build(), -1);
    UnsaturatedZoneContract& contract = *run.soil;
    contract.SetGroundwaterFlag(1);
    ASSERT_EQ(InitTracers(run), 0);
    RiverExchangeRecord* table = contract.GetRiverExchangeRecords();
    ASSERT_NE(table, nullptr);
    table[2].flowm3s = 2.0;
    table[2].speed = 1.0;

    for (const int row : {3, 4}) {
        SCOPED_TRACE(row);
        unsatkernels::RiverCellExchange river = run.soil->GetSurfaceWater().CellExchange(row, 4);
        ASSERT_EQ(river.record, 2);
        columntest::Column col(20, 0.1, 500.0);
        for (int k = 1; k <= 20; ++k) col.SetTheta(k, k < 16 ? 0.35 : 0.43);
        col(col.H, 10) = 498.6;
        std::vector<double> fieldCapacity(21, 0.25);
        river.fieldCapacity = fieldCapacity.data();
        unsatkernels::RiverAccumulators rates;
        const double before = table[2].withdrawal;
        unsatkernels::RiverReinfiltration(river, col.View(), 15, -1.5, 3600.0, rates);
        EXPECT_NEAR(rates.in, 4e-8, 1e-20);
        EXPECT_NEAR(col(col.riverIn, 10), 4e-8, 1e-20);
        unsatkernels::BookRiverWithdrawal(river, rates.in);
        EXPECT_NEAR(table[2].withdrawal - before, 4e-4, 1e-16);
    }
    run.soil->GetSurfaceWater().AccumulateRecords();
    run.soil->GetSurfaceWater().RollRecords();
    EXPECT_NEAR(table[2].withdrawal, 8e-4, 1e-16);
    EXPECT_EQ(table[2].withdrawal_mean, 0.0);
    EXPECT_EQ(table[1].withdrawal, 0.0);
}

}  // namespace unsatzon_river_state_test
