// The channel routing on the complete valley (subbasin 1's channel into
// subbasin 2, its reservoir at the outlet), hourly and daily: a hydraulic
// connection, irrigation from the rivers, tracers, abstractions from the
// river and from reservoirs asking more than there is, inflows from a
// constant and from a file, an internal abstraction feeding an inflow in
// the next subbasin, assimilated snow grids and interception storages
// (hourly and daily), a lake that irrigation drains
// without groundwater, a lake without the interception model, a lake that snow packs drain under its abstraction
// (also daily, in hourly routing steps), a lake on cells of unequal
// relative areas, and -mode:routing on the outputs of a full run (its
// record and, without it, its statistics).
//
// The rivers' own test (RiversPart below) requires the rivers part alone to
// close on every row, whatever the other parts book.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <cmath>

#include "tests/app/balance/balance_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/water_account_file.h"

namespace balancematrix {

namespace {

using testsupport::ProgramRun;

const std::string kTwoDays = "2       end day";
const std::string kChannel =
    "(k_main = 2, k_flood = 4, b_main = 5, b_flood = 50, depth = 1, n_main = 30, n_flood = 20, slope = 0.01, "
    "length = 2000, area = 4.94)";
const std::string kUpper = "TG 1 (area = 4.94, factor = 1.0)\n";
const std::string kOutletReservoir =
    "SP 1 (file = res1.txt, V0 = 5000, A0 = 20000, W0 = 5, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 600)\n";
const std::string kExternAbstraction = "AL 1 = extern ab1.txt 0.02 0.5 0.01 m3/s\n";

const char* const kInterceptionBeforeSnow =
    "11      method: before the snow model, evaporation within the potential transpiration";

BalanceRow Complete(std::string name, std::vector<std::string> generator,
                    std::vector<std::pair<std::string, std::string>> edits = {},
                    std::function<void(ProgramRun&)> prepare = {})
{
    BalanceRow row;
    row.name = std::move(name);
    row.generator = {"--complete"};
    for (std::string& argument : generator) row.generator.push_back(std::move(argument));
    const bool daily = std::find(row.generator.begin(), row.generator.end(), "--daily") != row.generator.end();
    row.edits = {daily ? std::pair<std::string, std::string>{"endday = 21", "endday = 4"}
                       : std::pair<std::string, std::string>{"21      end day", kTwoDays}};
    for (auto& edit : edits) row.edits.push_back(std::move(edit));
    row.prepare = std::move(prepare);
    return row;
}

// The whole text from "TG 1" to the end of the descriptions replaced.
void Descriptions(ProgramRun& run, const std::string& descriptions)
{
    const std::size_t from = run.control.find(kUpper);
    const std::size_t to = run.control.find("end of descriptions", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    run.control.replace(from, to - from, descriptions);
}

// An hourly file of `m3s` from the start of the valley's spring over three days.
std::string InflowFile(double m3s)
{
    std::string text = "YY MM DD HH Q\n";
    for (int day = 1; day <= 4; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            char line[64];
            std::snprintf(line, sizeof line, "2001 5 %d %d %g\n", day, hour, m3s);
            text += line;
        }
    }
    return text;
}

// Subbasin 1's own reservoir, empty at the start, serves an internal
// abstraction asking 1000 m3/s into an inflow of subbasin 2.
void ServedFromAnEmptyReservoir(ProgramRun& run)
{
    Descriptions(run, kUpper +
                          "SP 3 (file = res3.txt, V0 = 0, A0 = 10000, W0 = 100, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 600)\n"
                          "AL 1 = intern_with_rule_from_reservoir\n"
                          "TG 2 (area = 9.88, factor = 1.0)\nOL 1 " +
                          kChannel + "\nZL 1 = intern " + kChannel + "\n" + kOutletReservoir +
                          "AL 2 = extern ab1.txt 0 1 1000 m3/s\n");
    run.Edit("[abstraction_rule_reservoir_1]",
             "[abstraction_rule_reservoir_3]\n2\n0 0\n2000000 0.1\n\n"
             "[abstraction_rule_abstraction_1]\n2\n0 1000\n2000000 1000\nWeekDays = 1234567\nstart_hour = 0\n"
             "stop_hour = 23\n\n[abstraction_rule_reservoir_1]");
}

// Without the outlet's reservoir: the abstraction asks more than the river
// carries, an inflow comes from a file, another is constant.
void RiverAbstractionAndInflows(ProgramRun& run)
{
    Descriptions(run, kUpper + "TG 2 (area = 9.88, factor = 1.0)\nOL 1 " + kChannel + "\nZL 1 = constant 0.4 " +
                          kChannel + "\nZL 2 = extern in2.txt 1 5 " + kChannel + "\nAL 1 = extern ab1.txt 0 1 1000 m3/s\n");
    run.Write("in2.txt", InflowFile(0.3));
}

// A grid rule of the data assimilation sets the solid snow storage to 50 mm
// on every cell of the valley at 3:00 of its first day.
void AssimilatedSnowGrid(ProgramRun& run)
{
    run.WriteBasinGrid("solid50.asc", "50");
    run.Write("solid.lst", "observed solid snow\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\n"
                           "YYYY MM DD HH map\n2001 5 1 3 solid50.asc\n");
    run.control += "[data_assimilation]\n1       flow control parameter\n60      time interval\n1\ngrid {\n"
                   "  grid-ID = snowstorage_solid;\n  listfilename = solid.lst;\n}\n";
}

// A grid rule sets the storage of the interception's first layer
// ("interception_storage1") to 0.7 mm on every cell, at 3:00 of the first
// day or at daily steps on the second: the interception books what that
// adds or takes over the cells' open share (the valley's two ice cells hold
// none of it; nothing was booked before).
void AssimilatedInterceptionLayer(ProgramRun& run, bool daily)
{
    run.WriteBasinGrid("istore07.asc", "0.7");
    run.Write("istore.lst", std::string("observed interception\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\n"
                                        "YYYY MM DD HH 5500300\nYYYY MM DD HH map\n") +
                                (daily ? "2001 5 2 0" : "2001 5 1 3") + " istore07.asc\n");
    run.control += std::string("[data_assimilation]\n1       flow control parameter\n") + (daily ? "1440" : "60") +
                   "      time interval\n1\ngrid {\n  grid-ID = interception_storage1;\n  listfilename = istore.lst;\n}\n";
}

// The lake of the complete valley set to observed levels by a reservoir
// rule whose options block names only its format (skiprows 0): 754 m at
// 6:00 and 753.6 m at 18:00 of the first day.
void AssimilatedLakeLevels(ProgramRun& run)
{
    run.Write("lake1.txt", "observed level of lake 1\nYY MM DD HH 1\nYY MM DD HH 600000\nYY MM DD HH 5200000\n"
                           "YY MM DD HH lake\n2001 5 1 6 754.0\n2001 5 1 18 753.6\n");
    run.control += "[data_assimilation]\n1       flow control parameter\n60      time interval\n1\nreservoir {\n"
                   "  lake-ID = 1;\n  AverageWaterTable = 0;\n  listfilename = lake1.txt;\n  options {\n"
                   "    format = orvan;\n  }\n}\n";
}

// The full run whose outputs a routing-only run routes again: the runoff
// it records enters the rivers.
void FullRunBefore(ProgramRun& run)
{
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
}

// As a run that wrote no record: surface routing's total-runoff statistics.
void StatisticsOfAFullRunBefore(ProgramRun& run)
{
    FullRunBefore(run);
    std::filesystem::remove(run.Out("routed_runoff.txt"));
}

// Routing steps of an hour in a daily model step; the observed discharges
// of obs.txt, one row a day, repeated for every hour.
void HourlyRoutingSteps(ProgramRun& run)
{
    run.Edit("1440    time interval [min]\n10 1000", "60      time interval [min]\n10 1000");
    std::string hourly;
    for (const std::string& line : testsupport::SplitLines(run.Read("obs.txt"))) {
        const std::size_t hour = line.rfind("\t0\t");
        if (line.rfind("2001", 0) != 0 || hour == std::string::npos) {
            hourly += line + "\n";
            continue;
        }
        for (int h = 0; h < 24; ++h) {
            hourly += line.substr(0, hour) + "\t" + std::to_string(h) + "\t" + line.substr(hour + 3) + "\n";
        }
    }
    run.Write("obs.txt", hourly);
}

}  // namespace

std::vector<BalanceRow> RoutingRows()
{
    std::vector<BalanceRow> rows = {
        Complete("routing_complete_hourly", {}),
        Complete("routing_complete_daily", {"--daily"}),
        Complete("routing_connected_hourly", {"--connected"}),
        Complete("routing_irrigation_hourly", {"--irrigation"}),
        Complete("routing_irrigation_daily", {"--daily", "--irrigation"}),
        Complete("routing_tracer_hourly", {"--tracer"}),
        Complete("routing_served_from_an_empty_reservoir_hourly", {}, {}, ServedFromAnEmptyReservoir),
        Complete("routing_river_abstraction_and_inflows_hourly", {}, {}, RiverAbstractionAndInflows),
        Complete("routing_assimilated_snow_grid_hourly", {}, {}, AssimilatedSnowGrid),
        Complete("routing_assimilated_lake_levels_hourly", {"--lake"}, {}, AssimilatedLakeLevels),
        Complete("routing_assimilated_interception_layer_hourly", {}, {},
                 [](ProgramRun& run) { AssimilatedInterceptionLayer(run, false); }),
        Complete("routing_assimilated_interception_layer_daily", {"--daily"}, {},
                 [](ProgramRun& run) { AssimilatedInterceptionLayer(run, true); }),
        // Without groundwater nothing refills the lake: irrigation's release
        // drains it while the soil model evaporates from its cells.
        Complete("routing_lake_irrigation_without_groundwater_hourly",
                 {"--size", "8x6", "--lake", "--irrigation", "--module", "groundwater_flow=0"}),
        // Daily steps have groundwater off; on the valley's full size the
        // releases empty the lake on the third day.
        Complete("routing_lake_irrigation_without_groundwater_daily", {"--daily", "--lake", "--irrigation"}),
        // The lake's groundwater exchange, both ways the base-flow grid
        // holds it: the soil's own base flow below the pond (daily, and
        // hourly with groundwater off) and the groundwater model's rate.
        Complete("routing_lake_daily", {"--daily", "--lake"}),
        // Heavy rain on the lake's cells that the pond does not cover: the
        // soil below soaks up part of it, the rest ponds and joins the lake.
        Complete("routing_lake_heavy_rain_daily", {"--daily", "--lake", "--rain", "30"}, {{"endday = 4", "endday = 5"}}),
        Complete("routing_lake_heavy_rain_hourly", {"--lake", "--rain", "30"}),
        Complete("routing_lake_without_groundwater_hourly", {"--lake", "--module", "groundwater_flow=0"}),
        Complete("routing_lake_hourly", {"--lake"}),
        // Without the interception model nothing evaporates from the crowns:
        // the wet cells evaporate the soil's whole transpiration.
        Complete("routing_lake_without_interception_hourly",
                 {"--size", "8x6", "--lake", "--module", "interception_model=0"}),
        Complete("routing_lake_without_interception_daily",
                 {"--daily", "--size", "8x6", "--lake", "--module", "interception_model=0"}),
        // Layered snow under the slides of method 6: the slides pile snow
        // onto the lake's wet cells, whose packs soak up most of the lake
        // within a morning. The outlet's abstraction, which the lake
        // supplies, takes only what the soil model's step left on the cells
        // (the lake's volume of the step before let it take water the lake
        // no longer held).
        // Slides (snow method 8) pile snow onto the lake's wet cells, whose
        // covers evaporate and melt into the pond, the lake input after the
        // snow: without the interception and with it after the snow.
        Complete("routing_lake_snow_slides_without_interception_hourly",
                 {"--lake", "--size", "8x6", "--module", "interception_model=0"}, {},
                 [](ProgramRun& run) { SetSnowMethod(run, 8); }),
        Complete("routing_lake_snow_slides_interception_after_snow_hourly", {"--lake", "--size", "8x6"},
                 {{kInterceptionBeforeSnow, "2       method: after the snow model"}},
                 [](ProgramRun& run) { SetSnowMethod(run, 8); }),
        // The interception before the snow: the lake input is the snow's
        // input, and the slid snow melts into the pond.
        Complete("routing_lake_snow_slides_interception_before_snow_hourly", {"--lake", "--size", "8x6"}, {},
                 [](ProgramRun& run) { SetSnowMethod(run, 8); }),
        Complete("routing_lake_drained_by_snow_packs_hourly", {"--lake"}, {},
                 [](ProgramRun& run) {
                     SetSnowMethod(run, 6);
                     AddHeatTransfer(run);
                     AddLayeredSnow(run);
                 }),
        // The same at daily steps on the 12 x 9 valley, routed in hourly
        // steps: the later ones add the first one's share of the day's
        // vertical water with its abstraction, more than the lake holds
        // once the outlet's abstraction has drained it on the fourth day;
        // the steps' inflow pays what the volume lacks below 0.
        Complete("routing_lake_drained_by_snow_packs_daily", {"--daily", "--lake", "--size", "12x9"}, {},
                 [](ProgramRun& run) {
                     SetSnowMethod(run, 6);
                     AddHeatTransfer(run);
                     AddLayeredSnow(run);
                     HourlyRoutingSteps(run);
                 }),
        // The daily lake routed in hourly steps: the later steps add the
        // first one's share of the day's water.
        Complete("routing_lake_hourly_routing_steps_daily", {"--daily", "--lake"}, {}, HourlyRoutingSteps),
        // The lake on cells of relative areas 0.5 to 1 (12 x 9 cells): the
        // water the soil leaves on them is depth times each cell's area.
        Complete("routing_lake_relative_cell_area_hourly", {"--lake", "--size", "12x9"}, {}, AddUnequalCellAreas),
        Complete("routing_lake_relative_cell_area_daily", {"--lake", "--daily", "--size", "12x9"}, {}, AddUnequalCellAreas),
        // The base flow below the pond summed over the soil's two sub-steps.
        Complete("routing_lake_two_sub_steps_daily", {"--daily", "--lake"},
                 {{"1       sub-steps per model step", "2       sub-steps per model step"}}),
        // A channel over its banks almost at once, its mean channel and
        // flood plain of storage constants far apart.
        Complete("routing_flood_plain_constants_apart_hourly", {},
                 {{"OL 1 (k_main = 2, k_flood = 4, b_main = 5, b_flood = 50, depth = 1,",
                   "OL 1 (k_main = 12, k_flood = 48, b_main = 5, b_flood = 50, depth = 0.01,"}}),
        Complete("routing_only_hourly", {}, {}, FullRunBefore),
        Complete("routing_only_daily", {"--daily"}, {}, FullRunBefore),
        Complete("routing_only_from_statistics_hourly", {}, {}, StatisticsOfAFullRunBefore),
    };
    for (BalanceRow& row : rows) {
        if (row.name.rfind("routing_only", 0) == 0) row.options = {"-mode:routing"};
    }
    return rows;
}

namespace {

// The lake's file explains the pond's change by its columns: Err, the volume
// change less their sum, stays at rounding in every step, except that a
// model step routed in several steps takes its first step's irrigation and
// abstraction into the share of every later step and gives it back in the
// first (+(n - 1) times in the first step, -1 times in each later one):
// that moves water between the steps, not in or out of the model step.
void ExpectLakeFileCloses(const ProgramRun& run)
{
    const std::vector<std::string> header = testsupport::TabRows(run.Read("out/res1.txt"), 0).at(0);
    const auto column = [&](const std::string& name) {
        const auto at = std::find(header.begin(), header.end(), name);
        EXPECT_NE(at, header.end()) << name;
        return static_cast<std::size_t>(at - header.begin());
    };
    const std::size_t err = column("Err[m3]");
    const std::size_t irrig = column("Irrig[m3]");
    const std::size_t abstr = column("Abstr[m3]");
    const std::vector<std::vector<double>> rows = testsupport::NumberRows(run.Path("out/res1.txt"), 3);
    std::vector<std::vector<double>> day;  // the rows of one date's model step
    const auto closeDay = [&] {
        if (day.empty()) return;
        const double heldBack = day.front()[irrig] + day.front()[abstr];
        const double n = static_cast<double>(day.size());
        for (std::size_t k = 0; k < day.size(); ++k) {
            const double expected = n > 1.0 ? (k == 0 ? (n - 1.0) * heldBack : -heldBack) : 0.0;
            EXPECT_NEAR(day[k][err], expected, 1e-6 * (1.0 + std::fabs(expected)))
                << "day " << day[k][2] << ", hour " << day[k][3] << " of " << day.size();
        }
        day.clear();
    };
    // Hourly model steps are one routing step each; daily ones routed
    // hourly share a day.
    const bool daily = run.control.find("endday = ") != std::string::npos;
    ASSERT_GT(rows.size(), 3u);
    for (const std::vector<double>& values : rows) {
        ASSERT_LT(err, values.size());
        if (values[0] <= 0.0) continue;  // the initialisation passes release nothing
        if (!daily || (!day.empty() && day.front()[2] != values[2])) closeDay();
        day.push_back(values);
    }
    closeDay();
}

class RiversPart : public ::testing::TestWithParam<BalanceRow> {};

// The rivers alone close step by step on every row: the runoff they
// receive, what they move between subbasins, give and let leave against the
// water of their channels, reservoirs and waiting inflows.
TEST_P(RiversPart, Closes)
{
    const BalanceRow& row = GetParam();
    testsupport::ProgramRun run;
    testsupport::WaterAccountFile account;
    balancematrix::RunRow(row, run, account);
    if (HasFatalFailure()) return;
    const testsupport::WaterClosure rivers = testsupport::CloseWaterPart(account, "rivers");
    ASSERT_GT(rivers.steps, 0);
    EXPECT_TRUE(rivers.Closes()) << rivers.Text();
    // Routing only, the runoff of the former run enters with the rivers.
    double received = 0.0;
    for (const auto* basin : account.Area("basin")) {
        received += account.Value(*basin, "rivers_received") + account.Value(*basin, "rivers_entered");
    }
    EXPECT_GT(received, 0.0) << "the rivers receive the runoff";
    // Layered snow packs on the wet cells take water from the pond, which
    // no column of the lake's file holds.
    const bool lake = std::find(row.generator.begin(), row.generator.end(), "--lake") != row.generator.end();
    if (lake && row.name.rfind("routing_lake_drained_by_snow_packs_", 0) != 0) ExpectLakeFileCloses(run);
    // A flow booked below 0 is water made (an abstraction served a negative
    // amount, a release from nothing): every flow of the rivers is 0 or more.
    for (const char* flow : {"entered", "received", "given", "from_subbasins", "to_subbasins", "left", "evaporated"}) {
        for (const auto& line : account.rows) {
            if (line.unit != "m3") continue;
            EXPECT_GE(account.Value(line, std::string("rivers_") + flow), -1e-9)
                << flow << " of step " << line.step << ", " << line.subbasin;
        }
    }
}

// What an assimilated grid sets is booked in the part of its store: the
// snow storage set from nothing to 50 mm enters the snow, once, in the step
// of the observation, on top of the precipitation (and the deposits) the
// same run without the observation books there.
TEST(AssimilatedGrid, EntersThePartOfItsStore)
{
    BalanceRow row;
    for (BalanceRow& r : RoutingRows()) {
        if (r.name == "routing_assimilated_snow_grid_hourly") row = r;
    }
    const auto snowEntered = [&](bool observed) {
        ProgramRun run;
        run.MakeExample(row.generator);
        for (const auto& [from, to] : row.edits) run.Edit(from, to);
        if (observed) row.prepare(run);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 0) << run.FirstFatal() << "\n" << run.result.err;
        const testsupport::WaterAccountFile account =
            testsupport::WaterAccountFile::Read(run.Path(row.output) / "water_account.txt");
        std::vector<std::pair<double, double>> steps;  // entered, left [mm]
        for (const auto* basin : account.Area("basin", "mm")) {
            steps.emplace_back(account.Value(*basin, "snow_entered"), account.Value(*basin, "snow_left"));
        }
        return steps;
    };
    const auto plain = snowEntered(false);
    const auto observed = snowEntered(true);
    ASSERT_GT(observed.size(), 4u);
    ASSERT_EQ(observed.size(), plain.size());
    for (std::size_t step = 0; step < observed.size(); ++step) {
        SCOPED_TRACE(step);
        // The rows of 0:00, 1:00, ...: the observation of 3:00 is the fourth.
        // After it the snow differs, and with it what the air deposits on
        // the snow: a trace, never a second 50 mm.
        const double added = observed[step].first - plain[step].first;
        if (step <= 3) {
            EXPECT_NEAR(added, step == 3 ? 50.0 : 0.0, 1e-9);
        } else {
            EXPECT_LT(std::abs(added), 0.1);
        }
        EXPECT_EQ(observed[step].second, 0.0);
    }
}

// The lake's own balance in its file: with the lake input after the snow
// its PREC holds the snow covers' outflow and its ETR leaves out what the
// covers of its wet cells evaporated, so that Err, the volume change less
// the columns' sum, stays at rounding while the slides' snow lies there.
TEST(LakeFile, ErrStaysAtRoundingWithSnowOnWetCellsAfterTheSnow)
{
    for (const BalanceRow& row : RoutingRows()) {
        if (row.name.rfind("routing_lake_snow_slides_", 0) != 0) continue;
        SCOPED_TRACE(row.name);
        ProgramRun run;
        testsupport::WaterAccountFile account;
        RunRow(row, run, account);
        if (HasFatalFailure()) return;
        const std::vector<std::string> header = testsupport::TabRows(run.Read("out/res1.txt"), 0).at(0);
        const auto column = [&](const std::string& name) {
            return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        double snowEvaporation = 0.0;
        for (const auto& values : testsupport::NumberRows(run.Path("out/snowevap.stat"), 3)) {
            if (values.size() > 4) snowEvaporation += values.back();
        }
        ASSERT_GT(snowEvaporation, 0.0);
        const std::vector<std::vector<double>> rows = testsupport::NumberRows(run.Path("out/res1.txt"), 3);
        ASSERT_GT(rows.size(), 24u);
        for (const std::vector<double>& values : rows) {
            ASSERT_LT(column("Err[m3]"), values.size());
            EXPECT_NEAR(values[column("Err[m3]")], 0.0, 1e-6) << "day " << values[2] << ", hour " << values[3];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RiversPart, ::testing::ValuesIn(RoutingRows()),
                         [](const ::testing::TestParamInfo<BalanceRow>& info) { return info.param.name; });

}  // namespace

}  // namespace balancematrix
