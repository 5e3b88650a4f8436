// orvanvco64: its soil model (methods 1 and 2, infiltration on and off,
// flow-time zones, ice and lake cells) on the TOPMODEL strip, hourly and
// daily, and on the complete valley's basin_topmodel.ctl (hourly: its
// stations are) with its water input from snow, interception or the
// precipitation itself and with the routing on or off.
//
// The soil part's own test (TopmodelParts below) runs each row through
// orvanvco64_balance, whose observer keeps the soil model's balance from
// outside: the account's soil columns must agree with it over the run, and
// the soil part close step by step where no evapotranspiration takes from
// it (the evapotranspiration model books what it takes from the soil).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/app/balance/balance_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/water_account_file.h"

namespace balancematrix {

namespace {

using testsupport::ProgramRun;

const std::string kStripGridHeader = "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";

// A standard grid of the strip's five cells.
void AddStripGrid(ProgramRun& run, const std::string& name, const std::string& values)
{
    run.Write(name + ".asc", kStripGridHeader + values + "\n");
    const std::size_t at = run.control.find("       number of standard grids");
    const std::size_t start = run.control.rfind('\n', at) + 1;
    const int grids = std::stoi(run.control.substr(start, at - start));
    run.Edit(run.control.substr(start, at - start) + "       number of standard grids",
             std::to_string(grids + 1) + "       number of standard grids\n" + name + ".asc " + name + " 0");
}

// Infiltration ahead of the soil model (P 0.2), 12 mm in both hours.
void StripInfiltration(ProgramRun& run)
{
    run.Edit("[infiltration_model]\n0       flow control parameter (0 = off)\n60      time interval [min]\n",
             "[infiltration_model]\n1       flow control parameter\n60      time interval [min]\n"
             "infex.asc\n0\ninfex.stat 2001\nsatm.asc\n0\n0.2\n");
    run.Write("precipitation.txt", "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\n"
                                   "station\n2020 01 01 00 12.0\n2020 01 01 01 12.0\n");
}

// Two days: 12 mm on 1 January, none on 2 January (the infiltration's
// interval too).
void StripDaily(ProgramRun& run)
{
    run.EditAll("60      time interval [min]", "1440    time interval [min]");
    run.Edit("60      min_to_int_end [min]", "1440    min_to_int_end [min]");
    run.Edit("1       end hour\n1       end day", "0       end hour\n2       end day");
    run.Write("precipitation.txt", "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\n"
                                   "station\n2020 01 01 00 12.0\n2020 01 02 00 0.0\n");
}

// Six days of 2 mm with the root depth of the land use growing from 1 to
// 3 m over the year: the daily update deepens the root zone beyond its
// capacity every day.
void StripGrowingRoots(ProgramRun& run)
{
    StripDaily(run);
    run.Edit("0       end hour\n2       end day", "0       end hour\n6       end day");
    run.Edit("RootDepth = 1 1;", "RootDepth = 1 3;");
    std::string stations = "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\nstation\n";
    for (int day = 1; day <= 6; ++day) stations += "2020 01 0" + std::to_string(day) + " 00 2.0\n";
    run.Write("precipitation.txt", stations);
}

// A grid rule of the data assimilation that sets the soil storage (a share
// of the available soil moisture) to the grid sb.asc at `date` ("y m d h"),
// at hourly or daily steps.
void AssimilateSoilStorage(ProgramRun& run, const std::string& date, bool daily)
{
    run.Write("sb.lst", "observed soil storage\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\n"
                        "YYYY MM DD HH map\n" + date + " sb.asc\n");
    run.control += std::string("[data_assimilation]\n1       flow control parameter\n") + (daily ? "1440" : "60") +
                   "      time interval\n1\ngrid {\n  grid-ID = soil_storage;\n  listfilename = sb.lst;\n}\n";
}

// The strip's soil storage set to 0.5 on every cell in the second hour, or
// at daily steps on the second day: the soil books what that adds or takes
// in mm.
void StripAssimilatedSoilStorage(ProgramRun& run)
{
    run.Write("sb.asc", kStripGridHeader + "0.5 0.5 0.5 0.5 0.5\n");
    AssimilateSoilStorage(run, "2020 1 1 1", false);
}

void StripAssimilatedSoilStorageDaily(ProgramRun& run)
{
    StripDaily(run);
    run.Write("sb.asc", kStripGridHeader + "0.5 0.5 0.5 0.5 0.5\n");
    AssimilateSoilStorage(run, "2020 1 2 0", true);
}

BalanceRow Strip(std::string name, std::vector<std::pair<std::string, std::string>> edits = {},
                 std::function<void(ProgramRun&)> prepare = {})
{
    BalanceRow row;
    row.name = std::move(name);
    row.generator = {"--topmodel-strip"};
    row.edits = std::move(edits);
    row.prepare = std::move(prepare);
    row.program = "orvanvco64";
    return row;
}

// A standard grid of the complete valley: `inside` in the first `count`
// cells of subbasin 1 (row order), `outside` in every other cell.
void AddValleyGrid(ProgramRun& run, const std::string& name, int count, double inside, double outside)
{
    run.AddZoneOneGrid(name, count, inside, outside);
}

// The two ice cells of the valley (its "icefirn.asc") and the glacier
// section of its basin.ctl.
void ValleyIce(ProgramRun& run)
{
    const std::string whole = run.Read("basin.ctl");
    const std::size_t from = whole.find("[ice_firn]");
    ASSERT_NE(from, std::string::npos);
    const std::size_t next = whole.find("\n[", from);
    const std::size_t at = run.control.find("       number of standard grids");
    const std::size_t start = run.control.rfind('\n', at) + 1;
    const int grids = std::stoi(run.control.substr(start, at - start));
    run.Edit(run.control.substr(start, at - start) + "       number of standard grids",
             std::to_string(grids + 1) + "       number of standard grids\nicefirn.asc ice_firn 0");
    run.control += whole.substr(from, next == std::string::npos ? std::string::npos : next + 1 - from);
}

// Three lake cells in subbasin 1, no lake of the routing.
void ValleyLake(ProgramRun& run)
{
    AddValleyGrid(run, "lake_codes", 3, 1.0, -9999.0);
    AddValleyGrid(run, "ponding_storage_top", 0, 0.0, 0.0);
    AddValleyGrid(run, "max_ponding_storage", 0, 1.0, 1.0);
    run.control += "[lake_model]\n1       flow control parameter\n1       initialization method\n"
                   "0.08    open-water albedo\n0.001   open-water roughness length [m]\n0       readgrids\n";
}

// The lake of the complete valley's "--lake" variant (code 1 on floor cells
// of subbasin 2) with its reservoir in the routing: the lake takes the
// water input of its cells, the soil model none of it.
void ValleyRoutedLake(ProgramRun& run)
{
    const std::string whole = run.Read("basin.ctl");
    const auto section = [&](const std::string& name) {
        const std::size_t from = whole.find("[" + name + "]");
        const std::size_t next = whole.find("\n[", from);
        return from == std::string::npos ? std::string()
                                         : whole.substr(from, next == std::string::npos ? std::string::npos : next + 1 - from);
    };
    const std::size_t sp = whole.find("\nSP 1 ");
    ASSERT_NE(sp, std::string::npos);
    const std::string reservoir = whole.substr(sp, whole.find('\n', sp + 1) - sp);
    run.Edit("\nend of descriptions", reservoir + "\nend of descriptions");
    AddValleyGrid(run, "ponding_storage_top", 0, 0.0, 0.0);
    const std::size_t at = run.control.find("       number of standard grids");
    const std::size_t start = run.control.rfind('\n', at) + 1;
    const int grids = std::stoi(run.control.substr(start, at - start));
    run.Edit(run.control.substr(start, at - start) + "       number of standard grids",
             std::to_string(grids + 2) + "       number of standard grids\nlake.asc lake_codes 0\n"
                                         "maxpond.asc max_ponding_storage 0");
    run.control += section("abstraction_rule_reservoir_1") + section("lake_model");
}

// The small valley's soil storage set to 0.5 (a share of the available
// soil moisture) at 3:00 of its first day beside the lake cells of
// ValleyLake, whose soil the step resets (at daily steps on the second
// day): the soil books the change on its soil cells alone.
void ValleyAssimilatedSoilStorage(ProgramRun& run, bool daily)
{
    ValleyLake(run);
    run.WriteBasinGrid("sb.asc", "0.5");
    AssimilateSoilStorage(run, daily ? "2001 5 2 0" : "2001 5 1 3", daily);
}

BalanceRow Valley(std::string name, std::vector<std::pair<std::string, std::string>> edits = {},
                  std::function<void(ProgramRun&)> prepare = {})
{
    BalanceRow row = Strip(std::move(name), std::move(edits), std::move(prepare));
    row.generator = {"--complete", "--days", "2"};
    row.control = "basin_topmodel.ctl";
    row.output = "out_topmodel";
    return row;
}

const std::pair<std::string, std::string> kInterceptionAfterSnow = {"11      method: before the snow model",
                                                                    "1       method: after the snow model"};

const std::string kInterceptionRead = "0       readgrid: 1 reads the storages, else they start empty\n";

const std::pair<std::string, std::string> kSnowOff = {"[snow_model]\n1       flow control parameter",
                                                      "[snow_model]\n0       flow control parameter"};
const std::pair<std::string, std::string> kInterceptionOff = {
    "[interception_model]\n1       flow control parameter", "[interception_model]\n0       flow control parameter"};

// The small valley with the snow and interception models off, with or
// without a GlacierizedCells grid (the first 20 cells of subbasin 1 all
// glacier, every other cell half): no glacier runs, so the grid changes
// nothing (the interception, which lets a glacier share's input through,
// is off).
BalanceRow GlacierGridWithoutSnow(bool grid)
{
    BalanceRow row =
        Valley(grid ? "topmodel_valley_glacier_grid_without_snow_hourly" : "topmodel_valley_without_snow_small_hourly",
               {kSnowOff, kInterceptionOff});
    if (grid) row.prepare = [](ProgramRun& run) { run.AddZoneOneGrid("GlacierizedCells", 20, 1.0, 0.5); };
    row.generator.insert(row.generator.end(), {"--size", "8x6"});
    return row;
}

// The dynamic glaciers of DynamicGlacierRow (glacier method `method`, snow
// method 1, the yearly update at the end of day `updateDay` of May) on the
// small valley of orvanvco64, hourly for two days or daily for three: the
// glacier section of ValleyIce, whose ice_firn grid GlacierizedCells takes
// the place of (no ice cells: shares of 1, 0.5, 1 and 0.4 in two subbasins).
// With `interceptionAfterSnow` the interception takes the snow cover's
// outflow of the open share and the soil its throughfall.
BalanceRow DynamicGlacierValley(int method, bool daily, int updateDay, bool interceptionAfterSnow = false)
{
    BalanceRow row = DynamicGlacierRow(method, 1, daily, updateDay);
    row.name = "topmodel_valley_dynamic_glacier_" + std::to_string(method) + (daily ? "_daily" : "_hourly") +
               (updateDay == 1 ? "" : "_update_day_" + std::to_string(updateDay)) +
               (interceptionAfterSnow ? "_interception_after_snow" : "");
    if (interceptionAfterSnow) row.edits.push_back(kInterceptionAfterSnow);
    row.program = "orvanvco64";
    row.control = "basin_topmodel.ctl";
    row.output = "out_topmodel";
    row.generator = {"--complete", "--size", "8x6", "--days", daily ? "3" : "2"};
    if (daily) row.generator.push_back("--daily");
    row.prepare = [glacier = row.prepare](ProgramRun& run) {
        ValleyIce(run);
        glacier(run);
    };
    return row;
}

const std::pair<std::string, std::string> kMethodOne = {"2       method: with the delayed base-flow storage",
                                                        "1       method: without it"};

}  // namespace

std::vector<BalanceRow> TopmodelRows()
{
    const auto both = [](auto first, auto second) {
        return [first, second](ProgramRun& run) {
            first(run);
            second(run);
        };
    };
    const auto flowTimes = [](ProgramRun& run) { AddStripGrid(run, "flow_times", "100 3700 7300 0 5000"); };
    const auto ice = [](ProgramRun& run) { AddStripGrid(run, "ice_firn", "0 1 0 0 1"); };
    std::vector<BalanceRow> rows = {
        Strip("topmodel_strip_hourly"),
        Strip("topmodel_strip_method1_hourly", {kMethodOne}),
        Strip("topmodel_strip_infiltration_hourly", {}, StripInfiltration),
        Strip("topmodel_strip_flow_times_hourly", {}, both(flowTimes, StripInfiltration)),
        Strip("topmodel_strip_ice_cells_hourly", {}, both(ice, flowTimes)),
        Strip("topmodel_strip_assimilated_soil_storage_hourly", {}, StripAssimilatedSoilStorage),
        Strip("topmodel_strip_assimilated_soil_storage_ice_cells_hourly", {}, both(ice, StripAssimilatedSoilStorage)),
        Strip("topmodel_strip_daily", {}, StripDaily),
        Strip("topmodel_strip_method1_daily", {kMethodOne}, StripDaily),
        Strip("topmodel_strip_infiltration_daily", {}, both(StripInfiltration, StripDaily)),
        Strip("topmodel_strip_ice_cells_daily", {}, both(ice, StripDaily)),
        Strip("topmodel_strip_assimilated_soil_storage_ice_cells_daily", {}, both(ice, StripAssimilatedSoilStorageDaily)),
        Valley("topmodel_valley_hourly"),
        Valley("topmodel_valley_method1_hourly", {kMethodOne}),
        Valley("topmodel_valley_without_infiltration_hourly",
               {{"[infiltration_model]\n1       flow control parameter", "[infiltration_model]\n0       flow control parameter"}}),
        // The soil takes the throughfall of interception after snow, the
        // snow cover's outflow without interception, the throughfall without
        // snow, the precipitation without both.
        Valley("topmodel_valley_interception_after_snow_hourly", {kInterceptionAfterSnow}),
        Valley("topmodel_valley_without_interception_hourly",
               {{"[interception_model]\n1       flow control parameter", "[interception_model]\n0       flow control parameter"}}),
        Valley("topmodel_valley_without_snow_hourly",
               {{"[snow_model]\n1       flow control parameter", "[snow_model]\n0       flow control parameter"}}),
        // Snow in the canopy without the snow model: the crowns' snow
        // reaches the soil with the throughfall.
        Valley("topmodel_valley_canopy_snow_without_snow_hourly",
               {{"[snow_model]\n1       flow control parameter", "[snow_model]\n0       flow control parameter"},
                {"11      method: before the snow model", "21      method: before the snow model"},
                {kInterceptionRead, kInterceptionRead + CanopySnowLines()}}),
        Valley("topmodel_valley_without_snow_and_interception_hourly",
               {{"[snow_model]\n1       flow control parameter", "[snow_model]\n0       flow control parameter"},
                {"[interception_model]\n1       flow control parameter", "[interception_model]\n0       flow control parameter"}}),
        // Without routing the application hands the total runoff out.
        Valley("topmodel_valley_without_routing_hourly",
               {{"[routing_model]\n1       flow control parameter", "[routing_model]\n0       flow control parameter"}}),
        Valley("topmodel_valley_ice_cells_hourly", {}, ValleyIce),
        // Without the snow model no glacier melts: the ice cells' water
        // input runs off directly.
        Valley("topmodel_valley_ice_cells_without_snow_hourly",
               {{"[snow_model]\n1       flow control parameter", "[snow_model]\n0       flow control parameter"}}, ValleyIce),
        // Lake cells without a lake of the routing: their water input runs
        // off as direct runoff.
        Valley("topmodel_valley_lake_cells_hourly", {}, ValleyLake),
    };
    for (const bool daily : {false, true}) {
        BalanceRow assimilatedBesideLake =
            Valley(std::string("topmodel_valley_assimilated_soil_storage_lake_cells_") + (daily ? "daily" : "hourly"),
                   {}, [daily](ProgramRun& run) { ValleyAssimilatedSoilStorage(run, daily); });
        assimilatedBesideLake.generator.insert(assimilatedBesideLake.generator.end(), {"--size", "8x6"});
        if (daily) assimilatedBesideLake.generator.push_back("--daily");
        rows.push_back(std::move(assimilatedBesideLake));
    }
    BalanceRow routedLake = Valley("topmodel_valley_routed_lake_hourly", {}, ValleyRoutedLake);
    routedLake.generator = {"--complete", "--lake", "--days", "2"};
    rows.push_back(std::move(routedLake));
    // The root zone grows beyond its storages every day: the saturated zone
    // fills the capacity beyond them (on ice cells the step resets what the
    // update gave); a shrinking one hands its water to the inactive store.
    rows.push_back(Strip("topmodel_strip_growing_roots_daily", {}, StripGrowingRoots));
    rows.push_back(Strip("topmodel_strip_growing_roots_ice_cells_daily", {}, both(ice, StripGrowingRoots)));
    const auto shrinking = [](ProgramRun& run) {
        StripGrowingRoots(run);
        run.Edit("RootDepth = 1 3;", "RootDepth = 3 1;");
    };
    rows.push_back(Strip("topmodel_strip_shrinking_roots_daily", {}, shrinking));
    // Dynamic glaciers: the soil takes the snow cover's outflow of the open
    // share beside them and each subbasin's glacier runoff; the update after
    // a day of mass balance moves the share at the end of the snow's step.
    rows.push_back(DynamicGlacierValley(11, false, 1));
    rows.push_back(DynamicGlacierValley(12, false, 2));
    rows.push_back(DynamicGlacierValley(13, true, 2));
    rows.push_back(DynamicGlacierValley(11, true, 1));
    // The interception after the snow takes the cover's outflow of the open
    // share the snow's step started from, also in the step the update moves
    // it, and hands its throughfall on over that share.
    rows.push_back(DynamicGlacierValley(12, false, 2, true));
    rows.push_back(DynamicGlacierValley(13, true, 2, true));
    // A glacier grid with the snow model off: the real evapotranspiration
    // takes every cell whole, as the soil keeps it.
    rows.push_back(GlacierGridWithoutSnow(true));
    return rows;
}

}  // namespace balancematrix

namespace topmodel_rows_test {

using balancematrix::BalanceRow;
using testsupport::ProgramRun;
using testsupport::WaterAccountFile;

// The lines of orvanvco64_balance ("subbasin 1 weight ...", "basin weight
// ..."), by area ("1", "basin") and key.
std::map<std::string, std::map<std::string, double>> ObserverLines(const std::string& out)
{
    std::map<std::string, std::map<std::string, double>> lines;
    static const std::regex line(R"(^(subbasin (\S+)|basin) weight (.*)$)");
    for (const std::string& text : testsupport::SplitLines(out)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        const std::string area = m[2].matched ? m[2].str() : "basin";
        std::istringstream words("weight " + m[3].str());
        std::string key;
        double value = 0.0;
        while (words >> key >> value) lines[area][key] = value;
    }
    return lines;
}

class TopmodelParts : public ::testing::TestWithParam<BalanceRow> {};

// The soil part against the observer over the run, per area in mm: its
// input is what the soil entered and received, its runoff what it gave,
// its storage change the change of what it held, and its
// evapotranspiration what the soil lost beyond those flows. Where no
// evapotranspiration runs (the strip) the part closes step by step; the
// rivers part too where the application hands the runoff out.
TEST_P(TopmodelParts, TheSoilAgreesWithItsObserver)
{
    const BalanceRow& row = GetParam();
    // A row of a known fault shows it in the whole account.
    if (!row.openIssue.empty()) GTEST_SKIP() << row.openIssue;
    ProgramRun run;
    run.controlFile = row.control;
    run.program = "orvanvco64_balance";
    run.MakeExample(row.generator);
    for (const auto& [from, to] : row.edits) run.Edit(from, to);
    if (row.prepare) row.prepare(run);
    if (HasFatalFailure()) return;
    // The observer sees the soil model's flows only, not what an assimilated
    // grid sets; the whole account closes on such a row.
    if (run.control.find("[data_assimilation]") != std::string::npos) GTEST_SKIP() << "assimilated soil storage";
    // Nor the water a routing lake's cells pass through the soil's part to
    // the lake, and the pond's evaporation it receives from the rivers.
    if (run.control.find("[lake_model]\n1 ") != std::string::npos && run.control.find("\nSP ") != std::string::npos) {
        GTEST_SKIP() << "a routing lake's cells";
    }
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal() << "\n" << run.result.err;
    const WaterAccountFile account = WaterAccountFile::Read(run.Path(row.output) / "water_account.txt");
    const auto observer = ObserverLines(run.result.out);
    ASSERT_FALSE(observer.empty()) << run.result.out;
    for (const auto& [area, seen] : observer) {
        SCOPED_TRACE(area);
        double in = 0.0, given = 0.0, change = 0.0;
        for (const auto* r : account.Area(area, "mm")) {
            in += account.Value(*r, "soil_entered") + account.Value(*r, "soil_received");
            given += account.Value(*r, "soil_given");
            change += account.Value(*r, "soil_change");
        }
        const double bound = 1e-9 * std::max(seen.at("input"), 1.0);
        EXPECT_NEAR(in, seen.at("input"), bound);
        EXPECT_NEAR(given, seen.at("runoff"), bound);
        EXPECT_NEAR(change, seen.at("storage_change"), bound);
        EXPECT_NEAR(in - given - change, seen.at("ET"), bound);
    }
    const bool evapotranspiration = row.control == "basin_topmodel.ctl";
    if (!evapotranspiration) {
        const testsupport::WaterClosure soil = testsupport::CloseWaterPart(account, "soil");
        EXPECT_TRUE(soil.Closes()) << soil.Text();
    }
    if (run.control.find("[routing_model]\n1 ") == std::string::npos) {
        const testsupport::WaterClosure rivers = testsupport::CloseWaterPart(account, "rivers");
        EXPECT_TRUE(rivers.Closes()) << rivers.Text();
    }
}

// The lake of the routing takes the water input of its cells through the
// soil's part, and the evapotranspiration's take from the lake's pond comes
// from the rivers: soil and rivers each close alone (the whole account on
// the matrix's row).
TEST(TopmodelRoutedLake, SoilAndRiversCloseAlone)
{
    BalanceRow row;
    for (const BalanceRow& r : balancematrix::TopmodelRows()) {
        if (r.name == "topmodel_valley_routed_lake_hourly") row = r;
    }
    testsupport::ProgramRun run;
    testsupport::WaterAccountFile account;
    balancematrix::RunRow(row, run, account);
    if (HasFatalFailure()) return;
    double toTheLake = 0.0;
    for (const auto* r : account.Area("2", "m3")) toTheLake += account.Value(*r, "rivers_received");
    EXPECT_GT(toTheLake, 0.0);
    for (const char* part : {"soil", "rivers"}) {
        const testsupport::WaterClosure closure = testsupport::CloseWaterPart(account, part);
        EXPECT_TRUE(closure.Closes()) << part << ": " << closure.Text();
    }
}

// With the snow model off a GlacierizedCells grid is no glacier's extent:
// the run's evapotranspiration, runoff and water account are those of the
// same run without the grid.
TEST(TopmodelGlacierGrid, WithTheSnowModelOffChangesNothing)
{
    ProgramRun without;
    ProgramRun with;
    WaterAccountFile account;
    balancematrix::RunRow(balancematrix::GlacierGridWithoutSnow(false), without, account);
    if (HasFatalFailure()) return;
    balancematrix::RunRow(balancematrix::GlacierGridWithoutSnow(true), with, account);
    if (HasFatalFailure()) return;
    for (const std::string file : {"etr.stat", "sb.stat", "qg.stat", "water_account.txt"}) {
        SCOPED_TRACE(file);
        const std::string expected = without.Read("out_topmodel/" + file);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(with.Read("out_topmodel/" + file), expected);
    }
}

// orvanvco64 runs the same snow model and data assimilation: the split
// weighed by the glacierized fraction beside dynamic glaciers, on the small
// valley, is booked in the snow part, which closes on its own (it booked
// nothing of what the rule set), and so does the whole account: the soil
// takes the open share's outflow and the glaciers' runoff the snow gives.
TEST(TopmodelAssimilatedSnow, TheSnowPartClosesBesideDynamicGlaciers)
{
    BalanceRow row = balancematrix::AssimilatedSnowOnGlaciersRow(false, true);
    row.program = "orvanvco64";
    row.control = "basin_topmodel.ctl";
    row.output = "out_topmodel";
    row.generator = {"--complete", "--days", "2", "--size", "8x6"};
    row.prepare = [glacier = row.prepare](ProgramRun& run) {
        balancematrix::ValleyIce(run);
        glacier(run);
    };
    ProgramRun run;
    WaterAccountFile account;
    balancematrix::RunRow(row, run, account);
    if (HasFatalFailure()) return;
    const testsupport::WaterClosure snow = testsupport::CloseWaterPart(account, "snow");
    EXPECT_GT(snow.steps, 0);
    EXPECT_TRUE(snow.Closes()) << snow.Text();
    const testsupport::WaterClosure whole = testsupport::CloseWaterAccount(account);
    EXPECT_TRUE(whole.Closes()) << whole.Text();
}

INSTANTIATE_TEST_SUITE_P(Rows, TopmodelParts, ::testing::ValuesIn(balancematrix::TopmodelRows()),
                         [](const ::testing::TestParamInfo<BalanceRow>& info) { return info.param.name; });

}  // namespace topmodel_rows_test
