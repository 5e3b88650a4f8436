// orvanvzo64 with the data assimilation on the 8 x 6 fixture basin of the
// special output run (three hourly steps from 2001-05-01 00:00, time
// interval 60, min_to_int_end 0, hour shift 1): the standard grids
// "swe_obs" (0), "snowstorage_liquid" (10) and "snowstorage_solid" (30 in
// columns 2-4, 0 in columns 5-7), sampled by the special output at (3, 3)
// and (6, 3), and one grid rule splitting the observed total.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/output/basin8x6_grid_text.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace dataassim_run_test {

namespace {

using basin8x6::GridText;

// Several tests replace exact pieces of this text, down to the spaces and the semicolon, so a
// change here has to be repeated in their search strings. The replacement of "\ngrid {\n" also
// relies on the line break of the "1\n" put in front of the rule.
const char* const kGridRule =
    "grid {\n"
    "  grid-ID = swe_obs;\n"
    "  listfilename = swe.lst;\n"
    "  options {\n"
    "    split-into-liquid-and-solid = true;\n"
    "    weighing-by-glacierized-fraction = false;\n"
    "    default-liquid-percentage = 20;\n"
    "  }\n"
    "}\n";

// The file lake12.txt is written by none of the tests that use this rule; the failures they expect
// concern the reservoir and the grids.
const char* const kReservoirRule =
    "reservoir {\n"
    "  lake-ID = 12;\n"
    "  AverageWaterTable = 0;\n"
    "  listfilename = lake12.txt;\n"
    "}\n";

// The first seven characters are "FATAL: ", so substr(7) of a message starts at the line break
// before the dashes. Text put in front of that break would shift the cut in the tests that use it.
const std::string kHead = "FATAL: \n---------------------- error in data assimilation model ------------------- \n";
// Closes a message with a line of 71 dashes. Searching for a text together with this tail also
// proves that nothing follows the text within the message.
const std::string kTail = "\n" + std::string(71, '-') + "\n";

struct AssimilationRun : testsupport::ProgramRun {
    // The rules text starts with a line "1" ahead of its single rule. MakeExample has to come
    // first, because the later Edit calls replace text of the control file it sets up.
    explicit AssimilationRun(const std::string& rules = std::string("1\n") + kGridRule)
    {
        MakeExample({"--meteo"});
        for (const char* name : {"zone.asc", "dem.asc", "river_links.asc", "regions.asc"}) {
            Write(name, testsupport::ReadFile(
                            testsupport::SourcePath(std::string("tests/settings/fixtures/basin8x6links/") + name)));
        }
        // GridText counts columns from 1, so the solid storage is 30 in columns 1 to 4 and 0 from
        // column 5 on. Column 3 thus has an existing liquid share of 10 / (10 + 30), while column
        // 6 has no solid storage.
        Write("swe_obs.asc", GridText([](int) { return 0.0; }));
        Write("liquid.asc", GridText([](int) { return 10.0; }));
        Write("solid.asc", GridText([](int column) { return column <= 4 ? 30.0 : 0.0; }));
        Write("a0.asc", GridText([](int) { return 0.0; }));
        Write("a80.asc", GridText([](int) { return 80.0; }));
        Write("a10.asc", GridText([](int) { return 10.0; }));
        Write("a40.asc", GridText([](int) { return 40.0; }));
        Write("swe.lst",
              "observed snow water equivalent\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\n"
              "YYYY MM DD HH map\n2001 4 30 23 a0.asc\n2001 5 1 1 a80.asc\n2001 5 1 1 a10.asc\n"
              "2001 5 1 2 a40.asc\n");
        // One temperature for each of the three steps, at a station in the middle of the basin:
        // 400 m east and 300 m north of the lower left corner of an 800 m by 600 m grid.
        Write("stations.txt",
              "one station\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nMiddle\n"
              "2001 05 01 00 5\n2001 05 01 01 6\n2001 05 01 02 7\n");
        // The stations file above holds temperature only, so the second input is taken out and the
        // count lowered with it.
        Edit("2       number of meteorological inputs\n[meteo_names]\ntemperature\nprecipitation",
             "1       number of meteorological inputs\n[meteo_names]\ntemperature");
        // Three lines are added right behind the count and the two existing grid lines stay below
        // them, which gives 2 + 3 = 5.
        Edit("2       number of standard grids\n",
             "5       number of standard grids\nswe_obs.asc swe_obs 0\nliquid.asc snowstorage_liquid 0\n"
             "solid.asc snowstorage_solid 0\n");
        // Start at hour 0 and end at hour 2 of the same day give the steps 00:00, 01:00 and 02:00
        // that the list entries are dated for.
        Edit("0       start hour\n1       start day\n1       start month\n2020    start year\n"
             "23      end hour\n2       end day\n1       end month\n2020    end year",
             "0       start hour\n1       start day\n5       start month\n2001    start year\n"
             "2       end hour\n1       end day\n5       end month\n2001    end year");
        // The entities' order and their two points fix the columns of da.txt: four for the date,
        // then T, T, L, L, S, S. X 3500250 lies in column 3 and 3500550 in column 6; y 5500350 is
        // 250 m below the upper edge, hence row 3. The rules come last, so a rule text that breaks
        // off also ends the control file.
        control +=
            "[special_output]\n1       flow control parameter\n60      time interval\nnumfiles = 1;\n{\n"
            "  filename = da.txt;\n  header = assimilated;\n"
            "  entity { ID = swe_obs; Symbol = T; Xcoords = 3500250, 3500550; Ycoords = 5500350, 5500350; }\n"
            "  entity { ID = snowstorage_liquid; Symbol = L; Xcoords = 3500250, 3500550; Ycoords = 5500350, "
            "5500350; }\n"
            "  entity { ID = snowstorage_solid; Symbol = S; Xcoords = 3500250, 3500550; Ycoords = 5500350, "
            "5500350; }\n"
            "}\n"
            "[data_assimilation]\n1       flow control parameter\n60      time interval\n" +
            rules;
    }
};

}  // namespace

// The 10 and 30 at 00:00 also show that the earlier entry is not applied at the start, since a
// total of 0 would have emptied both storages. At 02:00 both columns are split by the share left
// from 01:00: 20 of 80 gives 10 and 30, 16 of 80 gives 8 and 32.
TEST(DataAssimilationRun, ObservedTotalsSplitIntoLiquidAndSolid)
{
    AssimilationRun run;
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    const std::vector<std::string> lines = testsupport::ReadLines(run.Out("da.txt"));
    // Three header lines and one line for each step. The assertion ends the test before a shorter
    // file could be indexed out of range.
    ASSERT_EQ(lines.size(), 6U) << run.Read("out/da.txt");
    // T, L and S at (3, 3) and (6, 3). The April entry lies before the start.
    EXPECT_EQ(lines[3], "2001\t5\t1\t0\t0\t0\t10\t10\t30\t0");
    // 80 by the old share (10 of 40) in column 3, by 20 % where solid was 0.
    EXPECT_EQ(lines[4], "2001\t5\t1\t1\t80\t80\t20\t16\t60\t64");
    // The second 01:00 entry matches no step: skipped, 40 applied at 02:00.
    EXPECT_EQ(lines[5], "2001\t5\t1\t2\t40\t40\t10\t8\t30\t32");
    // The skipped entry is a10.asc, the second one for 01:00. The date appears twice in the
    // message because a single entry is both the first and the last one skipped.
    EXPECT_EQ(run.Count(2, "data assimilation: 1 entries of swe.lst from 1.5.2001 01:00 to 1.5.2001 01:00 match "
                           "no model step and were skipped"),
              1);
    EXPECT_TRUE(run.Mentions("file dataassim, compiled at"));
}

// An observed total of nodata or below 0 is no snow cover: those cells keep
// their liquid and solid storages, with one WARNING for the grid and date.
TEST(DataAssimilationRun, CellsWithoutAnObservedTotalKeepTheirStorages)
{
    AssimilationRun run;
    // Column 3 gets the nodata value and column 6 a negative total, so the two sampled points
    // cover both kinds of cell in one run.
    run.Write("a80.asc", GridText([](int column) { return column == 3 ? -9999.0 : column == 6 ? -50.0 : 80.0; }));
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    const std::vector<std::string> lines = testsupport::ReadLines(run.Out("da.txt"));
    ASSERT_EQ(lines.size(), 6U) << run.Read("out/da.txt");
    // The observed grid itself does take the values -9999 and -50; only the split leaves the
    // storages at 10 and 30, and at 10 and 0.
    EXPECT_EQ(lines[4], "2001\t5\t1\t1\t-9999\t-50\t10\t10\t30\t0");
    // The next valid total is split from the kept storages: 10 of 40 liquid in column 3, and the
    // default 20 % in column 6, where solid is still 0.
    EXPECT_EQ(lines[5], "2001\t5\t1\t2\t40\t40\t10\t8\t30\t32");
    const std::vector<std::string> warnings = run.LinesOfLevel(2);
    // Counting the matching lines, rather than looking for one, makes a warning repeated for each
    // cell fail the test.
    const long count = std::count_if(warnings.begin(), warnings.end(), [](const std::string& line) {
        return line.find("cells of a80.asc for 1.5.2001 01:00 hold nodata or a negative total") != std::string::npos;
    });
    EXPECT_EQ(count, 1) << run.result.out;
}

TEST(DataAssimilationRun, OnlyLowerCaseTrueSwitchesTheSplitOn)
{
    AssimilationRun run;
    // The run still succeeds with "True": the observed grid is set to 80, but the liquid and solid
    // storages stay as they were.
    run.Edit("split-into-liquid-and-solid = true;", "split-into-liquid-and-solid = True;");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    const std::vector<std::string> lines = testsupport::ReadLines(run.Out("da.txt"));
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[4], "2001\t5\t1\t1\t80\t80\t10\t10\t30\t0");
}

TEST(DataAssimilationRun, SetUpFailures)
{
    // Each case replaces one piece of text in an otherwise working run. Several cases share a
    // code, so the message is what tells them apart.
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        int code;
        std::string message;  // the FATAL text; empty: not checked
    };
    // This hint stands between the message and the closing dashes, so it is joined in before
    // kTail.
    const std::string glacierHint = "\nset \"weighing-by-glacierized-fraction\" to false when glacier model is "
                                    "inactive ";
    const std::vector<Case> cases = {
        {"unknown grid", "grid-ID = swe_obs;", "grid-ID = nosuch;", 1210,
         kHead + "entity nosuch not available as grid in the actual model configuration" + kTail},
        {"split without solid storage", "solid.asc snowstorage_solid 0", "solid.asc solid_elsewhere 0", 1212,
         kHead + "entity snowstorage_solid not available as grid in the actual model configuration" + kTail},
        {"weighing without glacier grids", "weighing-by-glacierized-fraction = false;",
         "weighing-by-glacierized-fraction = true;", 1214,
         kHead + "entity TotalSnowStorage_onGlacier not available as grid in the actual model configuration" +
             glacierHint + kTail},
        {"missing list file", "listfilename = swe.lst;", "listfilename = none.lst;", 1200,
         kHead + "error opening input list file none.lst for grid-type data assimilation in entity swe_obs" + kTail},
        {"options without weighing", "    weighing-by-glacierized-fraction = false;\n", "", 1299,
         kHead + "rule 1 (grid) of [data_assimilation] in basin.ctl.intern: key \"weighing-by-glacierized-fraction\" not "
                 "found" + kTail},
        {"no list file named", "listfilename = swe.lst;", "", 1299,
         kHead + "rule 1 (grid) of [data_assimilation] in basin.ctl.intern: key \"listfilename\" not found" + kTail},
        {"no brace", "\ngrid {\n", "\ngrid\n", 1299,
         kHead + "rule 1 (grid) of [data_assimilation] in basin.ctl.intern: key \"grid-ID\" not found" + kTail},
        {"first line indented", "\ngrid {\n", "\n grid {\n", 0, ""},
        {"a liquid share above all", "default-liquid-percentage = 20;", "default-liquid-percentage = 150;", 1299,
         kHead + "default-liquid-percentage = 150 of the rule for swe_obs must be from 0 to 100" + kTail},
        {"a number beyond a double", "default-liquid-percentage = 20;", "default-liquid-percentage = 1e400;", 1299,
         kHead + "the number \"1e400\" of \"default-liquid-percentage\" is beyond the range of a double" + kTail},
        {"an entry with a word for its day", "2001 5 1 1 a80.asc", "2001 5 x 1 o80.asc", 1200,
         kHead + "line 7 of swe.lst is no entry (year month day hour grid file): \"2001 5 x 1 o80.asc\"" + kTail},
        {"an entry dated before the one above it", "2001 5 1 2 a40.asc", "2001 5 1 0 a40.asc", 1200,
         kHead + "line 9 of swe.lst (1.5.2001 00:00) is dated before the entry above it; the entries of a list must "
                 "follow their dates" + kTail},
        {"a list without its header records",
         "YYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nYYYY MM DD HH map\n", "", 1200,
         kHead + "line 2 of swe.lst is no header record (four words and a value): \"2001 4 30 23 a0.asc\"; a list "
                 "starts with a title line and four header records" + kTail},
    };
    for (const Case& c : cases) {
        AssimilationRun run;
        // The list file is written already: its lines are edited there.
        const std::string list = run.Read("swe.lst");
        // The control file is looked at first, so a text meant for the list must not occur there
        // as well. "listfilename = swe.lst;" is found in the control file, "2001 5 1 1 a80.asc"
        // only in the list.
        if (run.control.find(c.from) != std::string::npos) {
            run.Edit(c.from, c.to);
        } else {
            run.Write("swe.lst", testsupport::ReplaceFirst(list, c.from, c.to));
        }
        run.Run();
        // An exit status keeps only the low eight bits of the code: 1210 arrives as 186 and 1299
        // as 19.
        EXPECT_EQ(run.result.exitStatus, c.code % 256) << c.name << "\n" << run.result.out;
        if (!c.message.empty()) {
            // Cutting off "FATAL: " lets the search begin at the line break, whatever the output
            // puts in front of it.
            EXPECT_NE(run.result.out.find(c.message.substr(7)), std::string::npos) << c.name << ": " << run.result.out;
        }
    }
}

// A grid rule on a grid the model does not keep as it is set stops at the
// start: the interception's total over its layers and the snow cover's
// total (each step sets them from the stores), the soil water model's
// water contents (a stack of layers), and orvanvco64's soil storage in
// orvanvzo64 (read here as a standard grid), the ponds beside the routing's
// lake (the complete valley's). Each message names the rule, its list, the
// control file and the grid. A layer's storage below 0 is no water the
// interception can hold.
TEST(DataAssimilationRun, ARuleOnAGridTheModelDoesNotKeepStops)
{
    struct Case {
        std::string grid;
        std::string observed;  // the observed grid's value
        std::string message;   // the FATAL text after the head
    };
    // The start shared by the refusals that concern the grid itself. The case with the value -1
    // does not use it, because there the grid is accepted and its content is refused.
    const std::string rule = "rule 1 (grid, list observed.lst) of [data_assimilation] in basin.ctl.intern sets ";
    const std::vector<Case> cases = {
        {"interception_storage0", "1",
         rule + "interception_storage0, which is the interception's total over its layers, which its step sets from "
                "the layers' storages; a rule sets those (interception_storage1, interception_storage2, ...)"},
        {"snow_storage_total", "10",
         rule + "snow_storage_total, which is the sum of snowstorage_solid and snowstorage_liquid, which the snow "
                "model's step sets from them; a rule sets those, or splits an observed total into them "
                "(split-into-liquid-and-solid)"},
        {"theta", "0.3",
         rule + "theta, which is a stack of levels, which its model keeps level by level; a grid rule sets a grid "
                "of one level"},
        {"soil_storage", "0.5",
         rule + "soil_storage, which is the soil storage of orvanvco64's soil model, which this program does not "
                "run"},
        {"interception_storage1", "-1",
         "the grid observed.asc of observed.lst for 1.5.2001 02:00 holds -1 at row 1, column 3; "
         "interception_storage1 must be a finite number not below 0"},
        {"ponding_storage", "5",
         rule + "ponding_storage, which holds on the cells of the routing's lakes their water, which the routing "
                "keeps as the lakes' volumes; a reservoir rule sets a lake (lake-ID)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        testsupport::ProgramRun run;
        // The ponding case needs an example that has a routing lake; the other grids are tried on
        // the example without one.
        if (c.grid == "ponding_storage") {
            run.MakeExample({"--complete", "--lake", "--size", "8x6", "--days", "1"});
        } else {
            run.MakeExample({"--whole", "--size", "8x6", "--days", "1"});
        }
        run.WriteBasinGrid("observed.asc", c.observed);
        // Without this standard grid the name would be unknown to the program, and the run would
        // stop for that reason instead of the one tested here.
        if (c.grid == "soil_storage") run.AddZoneOneGrid("soil_storage", 0, 0.5, 0.5);
        // The only entry is dated 02:00 on the first day, which is the date the message about the
        // value -1 has to quote.
        run.Write("observed.lst", "observed\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\n"
                                  "YYYY MM DD HH map\n2001 5 1 2 observed.asc\n");
        // The rule has no options block, so the observed values are meant for the named grid
        // itself and no split is involved.
        run.control += "[data_assimilation]\n1       flow control parameter\n60      time interval\n1\ngrid {\n"
                       "  grid-ID = " + c.grid + ";\n  listfilename = observed.lst;\n}\n";
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 1210 % 256) << run.result.out;
        EXPECT_NE(run.result.out.find(c.message + kTail), std::string::npos) << run.result.out;
    }
}

// An observation covers part of the basin or none of it: the first keeps the
// model's values beyond its extent, the second is refused.
TEST(DataAssimilationRun, AnObservedGridBesideTheBasinIsRefused)
{
    AssimilationRun run;
    // Three columns of 100 m from x 100000 end at 100300, far west of the basin, which starts at
    // 3500000. The y range does overlap the basin, so the x range alone decides.
    run.Write("far.asc", "ncols 3\nnrows 1\nxllcorner 100000\nyllcorner 5500000\ncellsize 100\n"
                         "nodata_value -9999\n80 80 80\n");
    run.Write("swe.lst", testsupport::ReplaceFirst(run.Read("swe.lst"), "2001 5 1 1 a80.asc", "2001 5 1 1 far.asc"));
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 22) << run.result.out;
    EXPECT_NE(run.FirstFatal().find("far.asc: its extent (x 100000..100300, y 5500000..5500100) covers no cell"),
              std::string::npos)
        << run.FirstFatal();
}

TEST(DataAssimilationRun, TheControlFileEndingInsideARuleIs103)
{
    // The text stops after the first key, without a closing brace. As the constructor appends the
    // rules last, the control file ends at the same place.
    AssimilationRun run(std::string("1\ngrid {\n  grid-ID = swe_obs;\n"));
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 103) << run.result.out;
}

TEST(DataAssimilationRun, AReservoirRuleNeedsItsReservoirAndThePondingGrid)
{
    // Replaces the count and the first grid line written by the constructor: two more grids raise
    // the count from 5 to 7.
    const std::string grids = "7       number of standard grids\nswe_obs.asc swe_obs 0\n"
                              "ponding.asc ponding_storage 0\nlakes.asc lake_codes 0\n";
    {
        AssimilationRun run(std::string("1\n") + kReservoirRule);
        run.Write("ponding.asc", GridText([](int) { return 0.0; }));
        // Every cell of the lake codes is nodata, so both grids are present but no cell carries
        // the code 12 that the rule asks for.
        run.Write("lakes.asc", GridText([](int) { return -9999.0; }));
        run.Edit("5       number of standard grids\nswe_obs.asc swe_obs 0\n", grids);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 1220 % 256) << run.result.out;
        const std::string message =
            kHead + "reservoir 12 as defined for data assimilation not found in the actual model configuration" + kTail;
        EXPECT_NE(run.result.out.find(message.substr(7)), std::string::npos) << run.result.out;
    }
    {
        // Neither the ponding grid nor the lake codes are added this time, and the run has to stop
        // with a different status, 33.
        AssimilationRun run(std::string("1\n") + kReservoirRule);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 33) << run.result.out;
    }
}

}  // namespace dataassim_run_test
