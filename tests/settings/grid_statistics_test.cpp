/*
 * Runs the model settings on a small generated basin and checks two things: the per-zone mean file
 * written for a grid, and the settings' start-up and release. A test composes a control text,
 * starts the settings from it, creates the statistics and has the pending headers written, and
 * only then runs a time step. The fixture's grid table and statistics registry are shared with the
 * settings, so the tests change cells and inspect entries there directly. Output rows stay
 * buffered until a flush or the release of the settings, which decides when the file may be read.
 */
#include "settings/grid_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "tests/settings/basin_run.h"

namespace grid_statistics_test {

using basintest::BasinRun;
using basintest::ControlText;
using settingstest::Expected;

namespace {

// Ends right before the status code so that a test can append its own. The leading 1 is the number
// of grid lines, so a control text with a second standard grid cannot reuse this string.
const std::string kElevationCopy = "1\ndem.asc elevation_copy 0 statfile = elev_stat.txt statcode = ";

// Empty fields are kept: a line with n tabs gives n + 1 fields, and a line without a tab comes
// back whole as one field. The tests rely on this to address columns by position.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// One step of the statistics as the time-step loop runs it.
void Step(defaultini& s, const ModelDate& date)
{
    // Resetting comes first so that the row written for this step holds this step's cells alone.
    // Writing comes last because it needs the finished sums.
    s.ResetGridStatistics();
    s.AddGridStatistics();
    s.WriteGridStatistics(date);
}

}  // namespace

TEST(GridStatistics, ZoneMeansOfAStandardGrid)
{
    BasinRun run;
    ControlText control;
    control.standardGrids = kElevationCopy + "2001\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    defaultini& s = *run.settings;
    s.CreateGridStatistics();
    // Puts the header lines on disk before any step has run, which is why the file can be read
    // right below without a flush.
    WritePendingStatisticHeaders(run.registry.data(), kStatisticsRegistryCapacity);

    const auto header = testsupport::ReadLines(run.file("out/elev_stat.txt"));
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(Fields(header[0]), (std::vector<std::string>{"YY", "MM", "DD", "HH", "\"3\"", "\"7\"", "tot_average"}));
    EXPECT_EQ(header[1], "elevation_copy_submodel:(default)");
    ASSERT_FALSE(run.registry[0].IsFree());
    EXPECT_EQ(*run.registry[0].nameText, "elevation_copy_submodel:(default)");
    ASSERT_NE(run.table[3].statistic, nullptr);
    EXPECT_NE(run.table[3].statisticsZones, s.GetModelSettings().zoneRecords);  // a copy of its own

    // The cell (4, 4) lies in the row's domain columns but has no zone: its
    // value never reaches a zone.
    run.table[3].data[4][4] = 1.0e6;
    Step(s, ModelDate{2020, 1, 1, 1, 0});
    // Without the flush the row would still be in the buffer and the file would end after its
    // three header lines.
    s.FlushGridStatistics();
    const auto lines = testsupport::ReadLines(run.file("out/elev_stat.txt"));
    ASSERT_EQ(lines.size(), 4u);
    const auto row = Fields(lines[3]);
    // Four date columns, two zones and the total make seven. A row must match the header's columns
    // one for one.
    ASSERT_EQ(row.size(), 7u);
    EXPECT_EQ(row[0], "2020");
    EXPECT_EQ(row[3], " 1");
    EXPECT_EQ(row[4], "506.00000");
    // The 11 cells sum to 5532. Had the cell (4, 4) been counted, the mean would be (5532 +
    // 1000000) / 12 = 83794.33333, so a leak could not hide in the rounding.
    EXPECT_EQ(row[5], "502.90909");  // (4 x 502 + 4 x 503 + 3 x 504) / 11
}

TEST(GridStatistics, InactiveStatisticWritesNothing)
{
    BasinRun run;
    ControlText control;
    control.standardGrids = kElevationCopy + "1000\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    defaultini& s = *run.settings;
    s.CreateGridStatistics();
    WritePendingStatisticHeaders(run.registry.data(), kStatisticsRegistryCapacity);
    Step(s, ModelDate{2020, 1, 1, 1, 0});
    s.FlushGridStatistics();
    // Even the header must be absent, although the same calls as for a written statistic were
    // made.
    EXPECT_FALSE(std::filesystem::exists(run.file("out/elev_stat.txt")));
    EXPECT_TRUE(std::all_of(run.registry.begin(), run.registry.end(),
                            [](const StatisticsRegistryEntry& e) { return e.IsFree(); }));
}

TEST(GridStatistics, MinuteColumnWithTimeStepsBelowAnHour)
{
    // Pins both ends of the range: 1 to 59 minutes give the column, while 0 and a full hour do
    // not.
    EXPECT_FALSE(StatisticsMinuteColumn(0));
    EXPECT_TRUE(StatisticsMinuteColumn(1));
    EXPECT_TRUE(StatisticsMinuteColumn(59));
    EXPECT_FALSE(StatisticsMinuteColumn(60));
    for (const int minutes : {15, 60}) {
        // A new basin for each time step keeps the registry entry and the output file of the first
        // pass out of the second.
        BasinRun run;
        ControlText control;
        control.outputInterval = "[output_interval]\n24\n1\n0\n0\nDefaultOutputDirectory = out/\ntimestep = " +
                                 std::to_string(minutes) + "\n\n";
        control.modelTime =
            "[model_time]\nstartminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\nstartyear = 2020\n"
            "endminute = 0\nendhour = 23\nendday = 2\nendmonth = 1\nendyear = 2020\n\n";
        control.standardGrids = kElevationCopy + "2001\n";
        ASSERT_EQ(run.Run(control.Text()), 0) << minutes;
        run.settings->CreateGridStatistics();
        WritePendingStatisticHeaders(run.registry.data(), kStatisticsRegistryCapacity);
        const auto header = testsupport::ReadLines(run.file("out/elev_stat.txt"));
        ASSERT_FALSE(header.empty());
        // Index 4 follows YY, MM, DD and HH. With 15 minutes the minute column is inserted there
        // and moves the zones one place right; with 60 minutes the first zone stands there.
        EXPECT_EQ(Fields(header[0])[4], minutes == 15 ? "mm" : "\"3\"") << minutes;
    }
}

// ------------------------------------------------------------ start-up

TEST(SettingsStartUp, DoneAfterTwentyFourCalls)
{
    BasinRun run;
    ControlText control;
    control.standardGrids = "2\nriver_links.asc river_links 0\nregions.asc regression_regions 0\n";
    control.variableGrids = "1\nsoil_storage.asc soil_storage 0 0.5\n1\n2\n";
    run.Write("basin.ctl", control.Text());
    // Starts at a value other than 0, so the check below passes only if the constructor really
    // reports success through the reference.
    int code = -1;
    defaultini s(code, run.log, "basin.ctl", run.registry.data(), kStatisticsRegistryCapacity, 2, &run.table);
    ASSERT_EQ(code, 0);
    bool done = false;
    // The flag is tested before each call, so it must still be false after the last but one. The
    // returned number is the state just run, counted from 1.
    for (int call = 1; call <= kInitStateCount; ++call) {
        EXPECT_FALSE(done) << call;
        EXPECT_EQ(s.InitStep(done), call);
    }
    EXPECT_TRUE(done);
    const auto entries = run.Entries();
    // The steps of states 10 to 22 in this order (15 says nothing without
    // irrigation, 17 nothing in orvanvzo64).
    std::vector<std::string> steps;
    for (const auto& e : entries) {
        // Goes first because a line about reading a file could also end in dots and would then be
        // taken for a step.
        if (e.description.starts_with("reading ")) continue;
        if (e.description.ends_with("...") || e.description == "...ok" ||
            e.description.starts_with("generating region weight grids")) {
            steps.push_back(e.description);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"Checking cell sizes for variable Cells...", "check_SOIL_Codes...",
                                               "...ok", "make_Slope_and_Aspect...", "...ok", "check_ice_firn_grid...",
                                               "...ok", "MakeRegionWeightGrids...",
                                               "generating region weight grids......", "...ok",
                                               "GetCouplingParameters...", "...ok"}));
}

TEST(SettingsStartUp, ReleaseInOrder)
{
    BasinRun run;
    ControlText control;
    control.standardGrids = "2\ndem.asc elevation_copy 0 statfile = elev_stat.txt statcode = 2001\n"
                            "river_links.asc river_links 0\n";
    control.variableGrids = "1\nsoil_storage.asc soil_storage 0 0.5\n1\n2\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    defaultini& s = *run.settings;
    s.CreateGridStatistics();
    WritePendingStatisticHeaders(run.registry.data(), kStatisticsRegistryCapacity);
    Step(s, ModelDate{2020, 1, 1, 1, 0});
    // Read before the release, so that the loop over the table does not depend on the count
    // DeleteModule leaves behind.
    const int count = s.GetStandardGridCount();
    // Only the header is on disk here although a step has run. The fourth line found after
    // DeleteModule must therefore come from the release itself.
    ASSERT_EQ(testsupport::ReadLines(run.file("out/elev_stat.txt")).size(), 3u);

    s.DeleteModule();
    // The statistics wrote their buffered row and left the registry.
    EXPECT_EQ(testsupport::ReadLines(run.file("out/elev_stat.txt")).size(), 4u);
    EXPECT_TRUE(run.registry[0].IsFree());
    // Every grid of the settings is released.
    for (int index = 1; index <= count + 2; ++index) {
        EXPECT_FALSE(run.table[index].fileName.has_value()) << index;
        EXPECT_EQ(run.table[index].data, nullptr) << index;
    }
    EXPECT_TRUE(s.GetRiverLinkLists().RiverLinkList.empty());
    EXPECT_TRUE(s.GetProcessRegions().links.empty());
    // Fetched after the release on purpose: a copy taken earlier would still hold the old
    // pointers.
    const ModelSettings m = s.GetModelSettings();
    EXPECT_EQ(m.zoneCodes, nullptr);
    EXPECT_EQ(m.regionCodes, nullptr);
    EXPECT_EQ(m.rowExtents, nullptr);
    EXPECT_EQ(m.processRegions.processCellCounts, nullptr);
    EXPECT_FALSE(m.outputDirectory.has_value());
    // The base release comes last.
    const auto entries = run.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), Expected(4, "deleting module defaults"));
}

}  // namespace grid_statistics_test
