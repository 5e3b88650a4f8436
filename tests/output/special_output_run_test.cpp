// orvanvzo64 with the special output on the 8 x 6 fixture basin (domain rows
// 2-5, columns 2-7 without (4, 4); cell size 100, lower-left corner
// 3500000/5500000): the grids "elevation_copy" (500 + column) and
// "probe_baseflow" (0.25, summed over 4 sub-steps), one temperature station
// with 5, 6 and 7 degC in three hourly steps, every other module off.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/output/basin8x6_grid_text.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace special_output_run_test {

namespace {

using basin8x6::GridText;

// The fixture's upper edge lies at 5500600, so rows count down from there and columns count right
// from 3500000. The first point of z is in column 3 ((3500250 - 3500000) / 100 = 2.5) and row 3
// ((5500600 - 5500350) / 100 = 2.5), which the header shows as z/3/3. The last entity names a grid
// that the run does not have, to get a column of -9999.
const char* const kEntities =
    "  entity { ID = elevation_copy; Symbol = z; Xcoords = 3500250, 3500650; Ycoords = 5500350, 5500150; }\n"
    "  entity { ID = temperature; Symbol = T; Xcoords = 3500350; Ycoords = 5500450; }\n"
    "  entity { ID = probe_baseflow; Symbol = bf; Xcoords = 3500450; Ycoords = 5500250; }\n"
    "  entity { ID = no_such_grid; Symbol = n; Xcoords = 3500450; Ycoords = 5500250; }\n";

// Each object prepares one run with inputs whose results can be worked out by hand. A test may
// still edit the control text between construction and Run.
struct ProbeRun : testsupport::ProgramRun {
    // The section's text after its first two lines.
    explicit ProbeRun(const std::string& section = std::string("numfiles = 1;\n{\n  filename = so.txt;\n"
                                                               "  header = probes;\n") +
                                                   kEntities + "}\n")
    {
        // The example has to come first, because the writes and edits below build on what it made.
        MakeExample({"--meteo"});
        for (const char* name : {"zone.asc", "dem.asc", "river_links.asc", "regions.asc"}) {
            Write(name, testsupport::ReadFile(
                            testsupport::SourcePath(std::string("tests/settings/fixtures/basin8x6links/") + name)));
        }
        // The value tells the column it was read from: 503 can only come from column 3, so a wrong
        // cell shows in the output.
        Write("elevation_copy.asc", GridText([](int column) { return 500.0 + column; }));
        Write("probe_baseflow.asc", GridText([](int) { return 0.25; }));
        // The three rows of the station cover exactly the hours 0 to 2 of the period set below,
        // one value per model step.
        Write("stations.txt",
              "one station\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nMiddle\n"
              "2001 05 01 00 5\n2001 05 01 01 6\n2001 05 01 02 7\n");
        // The count and the list of names change together, since the station file above supplies
        // temperature alone.
        Edit("2       number of meteorological inputs\n[meteo_names]\ntemperature\nprecipitation",
             "1       number of meteorological inputs\n[meteo_names]\ntemperature");
        Edit("2       number of standard grids\n",
             "4       number of standard grids\nelevation_copy.asc elevation_copy 0\n"
             "probe_baseflow.asc probe_baseflow 0\n");
        // With four sub-steps a summed flux of 0.25 gives 1, while a value merely taken at the end
        // of the step would stay 0.25.
        Edit("1       sub-steps per model step", "4       sub-steps per model step");
        Edit("0       start hour\n1       start day\n1       start month\n2020    start year\n"
             "23      end hour\n2       end day\n1       end month\n2020    end year",
             "0       start hour\n1       start day\n5       start month\n2001    start year\n"
             "2       end hour\n1       end day\n5       end month\n2001    end year");
        // The section goes to the very end of the control text, so whatever ends `section` also
        // ends the control file. The unclosed-block test relies on this.
        control += "[special_output]\n1       flow control parameter\n60      time interval\n" + section;
    }
};

// A FATAL text as the diagnostics file holds it: without "FATAL: ", line
// breaks as ";", ">" escaped.
std::string InDiagnostics(std::string text)
{
    // Only a prefix at position 0 is removed. As an example, "FATAL: a\n-> b" becomes "a;-&gt; b".
    if (text.rfind("FATAL: ", 0) == 0) text.erase(0, 7);
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += ';';
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

TEST(SpecialOutputRun, PointSeriesOfGridsStacksAndSummedFluxes)
{
    ProbeRun run;
    run.Run();
    // An assertion, not an expectation: after a failed run there may be no so.txt to read below.
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
    const std::vector<std::string> lines = testsupport::ReadLines(run.Out("so.txt"));
    // Three header lines come before the rows: column/row indices, the header text, and the
    // coordinates with six significant digits. In the rows bf is 4 x 0.25 = 1, and T follows the
    // station from 5 to 7.
    const std::vector<std::string> expected = {
        "YY\tMM\tDD\tHH\tz/3/3\tz/7/5\tT/4/2\tbf/5/4\tn/5/4",
        "probes",
        "YY\tMM\tDD\tHH\tz/3.50025e+06/5.50035e+06\tz/3.50065e+06/5.50015e+06\tT/3.50035e+06/5.50045e+06"
        "\tbf/3.50045e+06/5.50025e+06\tn/3.50045e+06/5.50025e+06",
        "2001\t5\t1\t0\t503\t507\t5\t1\t-9999",
        "2001\t5\t1\t1\t503\t507\t6\t1\t-9999",
        "2001\t5\t1\t2\t503\t507\t7\t1\t-9999",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(run.Count(4, "write out/so.txt"), 1);
    // Three rows of nine values (four for the date, five points) at 8 bytes each make 216. The
    // single write shows that all rows waited in the buffer together.
    EXPECT_EQ(run.Count(4, "(216 of 2097152 buffer-bytes)"), 1);
}

// Each case changes one piece of the control text that otherwise runs through, so the exit status
// and message belong to that change alone.
TEST(SpecialOutputRun, SetUpFailuresAndEdges)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        int exitStatus;
        std::string message;  // part of the FATAL line; empty: none
    };
    // The x-coordinate is printed with six significant digits, hence 3.5e+06 for 3500000, the left
    // edge itself.
    const std::string westMessage =
        "FATAL: Error in section [special_output]: x-coordinate 3.5e+06, defined as point 0 for entity "
        "elevation_copy, is located outside the actual grid.";
    // Error codes above 255 are taken modulo 256, because a process hands back only the low eight
    // bits: 1008 arrives as 240. Of the edges, a point exactly on the west or north one is
    // refused, while x = 3500800 on the east one still counts to column 8. An empty message means
    // that only the status is compared.
    const std::vector<Case> cases = {
        {"west edge", "Xcoords = 3500250,", "Xcoords = 3500000,", 1008 % 256, westMessage},
        {"north edge", "Ycoords = 5500350,", "Ycoords = 5500600,", 1008 % 256, "y-coordinate 5.5006e+06"},
        {"east edge", "Xcoords = 3500250,", "Xcoords = 3500800,", 0, ""},
        {"three x, two y", "Xcoords = 3500250, 3500650;", "Xcoords = 3500250, 3500650, 3500650;", 1006 % 256,
         "count of X coordinates dos not match the number of Y coordinates for entity elevation_copy"},
        {"one level for two points", "Symbol = z;", "Symbol = z; Level = 1;", 1007 % 256,
         "EIther each point has a level or none has."},
        {"no folder", "filename = so.txt;", "filename = nodir/so.txt;", 1007 % 256,
         "FATAL: error opening file for special output of file\nout/nodir/so.txt\n-> check file name, disk space "
         "or user rights"},
        {"no symbol", "Symbol = T;", "", 104, ""},
        {"a number beyond a double", "Xcoords = 3500250, 3500650;", "Xcoords = 1e400, 3500650;", 104,
         "1e400"},
        {"the zone grid's file", "filename = so.txt;", "filename = ../zone.asc;", 1010 % 256,
         "FATAL: Error in section [special_output]: block 1 (filename = ../zone.asc;): the output file "
         "out/../zone.asc would overwrite the input grid "},
        {"numfiles 0", "numfiles = 1;", "numfiles = 0;", 0, ""},
        {"numfiles below 0", "numfiles = 1;", "numfiles = -1;", 104,
         "FATAL: Error in section [special_output]: numfiles = -1 is below 0"},
    };
    for (const Case& c : cases) {
        // A fresh run per case, so that edits do not add up.
        ProbeRun run;
        run.Edit(c.from, c.to);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.exitStatus) << c.name << "\n" << run.result.out;
        if (!c.message.empty()) {
            EXPECT_NE(run.FirstFatal().find(InDiagnostics(c.message)), std::string::npos)
                << c.name << ": " << run.FirstFatal();
        }
        // Comparing as std::string compares the text, not the pointers. The 18 characters are 12
        // for the four date columns and 6 for "z/8/3" with its tab.
        if (std::string(c.name) == "east edge") {
            EXPECT_EQ(testsupport::ReadLines(run.Out("so.txt")).at(0).substr(0, 18), "YY\tMM\tDD\tHH\tz/8/3\t")
                << c.name;
        }
        // 1e400 lies above the largest double, about 1.8e308. The message must also name the key,
        // so that the user finds the entry.
        if (std::string(c.name) == "a number beyond a double") {
            EXPECT_NE(run.FirstFatal().find("Xcoords"), std::string::npos) << run.FirstFatal();
            EXPECT_NE(run.FirstFatal().find("is beyond the range of a double"), std::string::npos) << run.FirstFatal();
        }
        // The refusal has to come before the output file is opened for writing, or the grid would
        // already be cut to nothing.
        if (std::string(c.name) == "the zone grid's file") {
            EXPECT_EQ(run.Read("zone.asc"),
                      testsupport::ReadFile(testsupport::SourcePath("tests/settings/fixtures/basin8x6links/zone.asc")));
        }
        // Covers both 0 and -1: no block is set up in either case, though only -1 is an error.
        if (std::string(c.name).starts_with("numfiles")) {
            EXPECT_FALSE(std::filesystem::exists(run.Out("so.txt")));
        }
    }
}

TEST(SpecialOutputRun, AFileBlockOpenAtTheEndOfTheControlFileIs104)
{
    // Same text as the default section but without the final "}", so the control file ends inside
    // the block.
    ProbeRun run(std::string("numfiles = 1;\n{\n  filename = so.txt; header = probes;\n") + kEntities);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 104) << run.result.out;
}

// The TOPMODEL strip (orvanvco64) with special-output blocks.
struct StripProbe : testsupport::ProgramRun {
    // `numfiles` is given apart from `blocks`; the caller keeps it equal to the number of blocks
    // in the text.
    StripProbe(int numfiles, const std::string& blocks)
    {
        program = "orvanvco64";
        MakeExample({"--topmodel-strip"});
        control += "[special_output]\n1       flow control parameter\n60      time interval\nnumfiles = " +
                   std::to_string(numfiles) + ";\n" + blocks;
    }
    // One complete block with a single point. `filename` is taken relative to the output folder,
    // so "../" leads to the run's input files.
    static std::string Block(const std::string& filename)
    {
        return "{ filename = " + filename +
               "; header = h;\n  entity { ID = topographic_faktor; Symbol = t; Xcoords = 500; Ycoords = 500; }\n}\n";
    }
};

// A file the run reads or writes, or another block's, is refused at the
// start-up with 1010 naming the block and the file, and the file keeps its
// bytes (`target` in the folder; empty: none made by the test).
TEST(SpecialOutputRun, NoBlockOverwritesAFileOfTheRun)
{
    struct Case {
        const char* name;
        int numfiles;
        std::string blocks;
        const char* target;
        const char* message;  // part of the FATAL line
    };
    // Several names reach their file by a detour, such as "./../out/qg.stat" for out/qg.stat, so a
    // plain comparison of the texts would miss them. In the last case both spellings lead to
    // out/so.txt, and the message names the later block first.
    const std::vector<Case> cases = {
        {"control file", 1, StripProbe::Block("../basin.ctl"), "basin.ctl",
         "block 1 (filename = ../basin.ctl;): the output file out/../basin.ctl would overwrite the control file: "},
        {"station file", 1, StripProbe::Block("../precipitation.txt"), "precipitation.txt",
         "would overwrite the meteorological input file: "},
        {"statistics file", 1, StripProbe::Block("./../out/qg.stat"), "",
         "block 1 (filename = ./../out/qg.stat;): the output file out/./../out/qg.stat would overwrite the "
         "statistics file "},
        {"state file", 1, StripProbe::Block("storage.txt"), "", "would overwrite the state file: "},
        {"input grid", 1, StripProbe::Block("../topo.asc"), "topo.asc",
         "would overwrite the input grid topographic_faktor: "},
        {"two blocks", 2, StripProbe::Block("../out/so.txt") + StripProbe::Block("./so.txt"), "",
         "block 2 (filename = ./so.txt;) and block 1 (filename = ../out/so.txt;) write the same file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StripProbe run(c.numfiles, c.blocks);
        // Run writes the control text first.
        const std::string before = std::string(c.target) == "basin.ctl" ? run.control
                                   : *c.target != '\0'                ? run.Read(c.target)
                                                                      : "";
        // The contents were taken before this call; afterwards an overwritten input could no
        // longer be told from the original.
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 1010 % 256) << run.result.out;
        EXPECT_NE(run.FirstFatal().find(std::string("Error in section [special_output]: ")), std::string::npos);
        EXPECT_NE(run.FirstFatal().find(c.message), std::string::npos) << run.FirstFatal();
        if (*c.target != '\0') {
            EXPECT_EQ(run.Read(c.target), before);
        }
        // Neither file may exist after any case: the run has to stop before it creates an output,
        // even for the first of two clashing blocks.
        EXPECT_FALSE(std::filesystem::exists(run.Out("so.txt")));
        EXPECT_FALSE(std::filesystem::exists(run.Out("storage.txt")));
    }
    // A new name runs as before: the header lines and a row per step.
    StripProbe run(1, StripProbe::Block("so.txt"));
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    // Three header lines and one row for each of two steps.
    EXPECT_EQ(testsupport::ReadLines(run.Out("so.txt")).size(), 5u);
}

}  // namespace special_output_run_test
