// orvanvzo64 on the example basin with the fixture basin "basin8x6links"
// (domain rows 2-5, columns 2-7 without (4, 4)) and code grids: land use,
// soil types and irrigation codes against their tables, at start-up and
// when a periodic code grid is re-read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/program_entry.h"
#include "frame/error_codes.h"
#include "tests/settings/basin_run.h"
#include "tests/support/test_support.h"

namespace code_grids_run_test {

using basintest::InDomain;
using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

using CellValue = std::function<double(int, int)>;

// Banner and several expected messages in the multilayer test are built on this rule. The length
// and the closing line break are part of the text compared with the program's log, so a change
// here breaks those expectations.
const std::string kRule = "-----------------------------------------------------------------------\n";

// Two "VariableDayCount" land uses, 20 before 10.
std::string LanduseEntry(int code)
{
    // Just the code varies. With identical parameters, two entries differ in nothing but their
    // code and their place in the table, which is what the tests look at.
    return std::to_string(code) +
           " grass method VariableDayCount {\n RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1 366;\n"
           " Albedo = 0.2 0.2; rsc = 80 80; LAI = 1 2; Z0 = 0.02 0.02; VCF = 0.5 0.5; RootDepth = 0.2 0.2;\n"
           " AltDep = 0 0;\n}\n";
}
// The order is deliberate: 20 takes position 1 and 10 takes position 2. Sorted by code, the
// positions would swap and the expected log lines and output grids here would no longer hold.
const std::string kLanduseTable = "[landuse_table]\n2\n" + LanduseEntry(20) + LanduseEntry(10);
// Two old-format soil types of orvanvzo64, 1 before 3.
const std::string kSoilTable = "[soil_table]\n2\n1 sandy 20 30 2e-5 250 1 0.4 0.05 3.5 1.8 4 0.3 900 0.5\n"
                               "3 loamy 20 30 2e-5 250 1 0.4 0.05 3.5 1.8 4 0.3 900 0.5\n";

// landuse.asc: 10 in columns 2-4, 20 in columns 5-7 of rows 2-5, 10.4 at
// (3, 3), 10 at (1, 1) and 99 at (1, 2) in the frame.
double Landuse(int row, int column)
{
    // Row 1 lies outside the domain. This 10 has a table entry and is expected to come out as
    // position 2, so the replacement also reaches cells outside the domain.
    if (row == 1 && column == 1) return 10;
    // No table row defines 99, yet the default run must succeed and write 99 back. An unknown code
    // ends the run when it lies in a domain cell, as the value 7 at (3, 6) shows in a later test.
    if (row == 1 && column == 2) return 99;
    // A value that is not whole has to be taken as code 10: the cell is expected to hold position
    // 2 in lu.asc, like its neighbours.
    if (row == 3 && column == 3) return 10.4;
    if (row < 2 || row > 5 || column < 2 || column > 7) return -9999;
    // The cell (4, 4) gets 10 here although it is outside the domain, and the expected output has
    // 2 there.
    return column <= 4 ? 10 : 20;
}

// soil.asc: 3 in columns 2-4, 1 in columns 5-7 of rows 2-5.
double Soil(int row, int column)
{
    if (row < 2 || row > 5 || column < 2 || column > 7) return -9999;
    // Code 3 stands second in the soil table and becomes 2, while code 1 stands first and keeps
    // its value.
    return column <= 4 ? 3 : 1;
}

// The inputs of one model run. The defaults describe a run that ends with status 0, so a test
// changes just the part it is about and hands the result to RunBasin.
struct Basin {
    std::vector<std::string> makeOptions;
    std::string landuseLine = "landuse.asc landuse 0 writecode = 1 outname = lu.asc\n";
    std::string soilLine = "soil.asc soil_types 0 writecode = 1 outname = so.asc\n";
    // One grid line per element, each with its own line break: RunBasin adds the number of
    // elements to the count at the head of [standard_grids].
    std::vector<std::string> extraLines;
    // Written in this order, so a test can append a second entry with the same name to replace a
    // default grid. Other tests overwrite element 0, which therefore has to remain landuse.asc.
    std::vector<std::pair<std::string, CellValue>> files = {{"landuse.asc", Landuse}, {"soil.asc", Soil}};
    std::vector<std::pair<std::string, std::string>> textFiles;
    // Goes at the very end of the control file. RunBasin removes the generated land use and soil
    // tables, so a test that assigns this field instead of appending to it must supply both again.
    std::string sections = kLanduseTable + kSoilTable;
};

// What a finished run leaves for the checks: its directory, the process result and the diagnostic
// messages. The output grids are read from the directory on demand, so the object must live as
// long as they are needed.
struct Run : testsupport::ModelRun {
    // The cells of an ASCII grid in out/, rows 1..6 with columns 1..8.
    std::vector<std::vector<double>> Grid(const std::string& name) const
    {
        return testsupport::ExampleBasinGridCells(dir.file("out/" + name));
    }
};

void WriteGrid(const std::string& path, const CellValue& value)
{
    std::string text = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            std::ostringstream cell;
            // Streaming writes 10 as "10" and 10.4 as "10.4", whereas std::to_string would give
            // "10.000000". The code grids thus contain plain whole numbers except where a test
            // wants a fraction.
            cell << value(row, column);
            text += cell.str() + (column < 8 ? " " : "\n");
        }
    }
    testsupport::WriteFile(path, text);
}

// Builds a complete project in a fresh directory, runs the model on it and collects the log. The
// steps depend on their order: the generator creates the project, fixture and test grids then
// replace its files, and the control file is extended last, before the model starts.
std::unique_ptr<Run> RunBasin(const Basin& basin)
{
    auto run = std::make_unique<Run>();
    std::vector<std::string> args = {run->dir.path().string()};
    // These are the sections appended to the control file further down. Leaving them out of the
    // generated file keeps them from appearing twice. A test that appends another section the
    // generator writes has to exclude it through makeOptions, as HourlyTemperature does.
    for (const char* section : {"output_interval", "standard_grids", "variable_grids", "region_transition_distance",
                                "landuse_table", "soil_table"}) {
        args.insert(args.end(), {"--without", section});
    }
    args.insert(args.end(), basin.makeOptions.begin(), basin.makeOptions.end());
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    for (const char* name : {"zone.asc", "dem.asc", "river_links.asc", "regions.asc"}) {
        // Without overwrite_existing, copy_file would fail on a grid that the generator has
        // already written under the same name.
        std::filesystem::copy_file(settingstest::FixturePath(std::string("basin8x6links/") + name),
                                   run->dir.file(name), std::filesystem::copy_options::overwrite_existing);
    }
    for (const auto& [name, value] : basin.files) WriteGrid(run->dir.file(name), value);
    for (const auto& [name, text] : basin.textFiles) testsupport::WriteFile(run->dir.file(name), text);

    std::string grids = basin.landuseLine + basin.soilLine;
    for (const std::string& line : basin.extraLines) grids += line;
    // Two fixed grids (river links and regions), two code grids (land use and soil), and the extra
    // lines. The irrigation test adds one line, which gives 5. The number must match the lines
    // that follow it in [standard_grids].
    const int count = 2 + 2 + static_cast<int>(basin.extraLines.size());
    const std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    // Writes the generated text back with the test's sections behind it, which is why the file is
    // read first.
    testsupport::WriteFile(run->dir.file("basin.ctl"),
                           control +
                               "[output_interval]\n24\n1\n0\n60\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n"
                               "[standard_grids]\n" + std::to_string(count) +
                               "\nriver_links.asc river_links 0\nregions.asc regression_regions 0\n" + grids +
                               "[variable_grids]\n1\nalb.asc albedo 0 0.2\n0\n2\n"  // the land-use parameter grids need it
                               "[region_transition_distance]\n300\n" + basin.sections);
    // The model runs inside the project directory because the control file names its grids and the
    // output directory by relative paths.
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    // Checked for failing runs as well: a run that stops with an error code must still leave a
    // well-formed diagnostic file.
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    return run;
}

// Every cell of an output grid against the expected function.
void ExpectGrid(const Run& run, const std::string& name, const CellValue& expected)
{
    // Compares the frame too, not just the domain, so the expected function must give a value for
    // all 48 cells. The comparison is exact, which suits whole codes and positions.
    const auto cells = run.Grid(name);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            EXPECT_EQ(cells[row][column], expected(row, column)) << name << " at " << row << "," << column;
        }
    }
}

std::string Banner(const std::string& what, const std::string& missing)
{
    // A line break is added after the first text but not after the second, so the caller ends the
    // second with its own. The blank before that line break in the callers' texts is part of the
    // message.
    return "\n" + kRule + what + "\n" + missing + kRule + "\n";
}

}  // namespace

TEST(CodeGridsRun, LandUseAndSoilCodesBecomeTablePositions)
{
    const auto run = RunBasin(Basin{});
    // Stops the test here, since the log and the output grids checked below need a completed run.
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    const std::vector<std::string> inOrder = {"1.: checking codes in land use grid",
                                              "2.:replacing codes in land use grid landuse.asc",
                                              "20 replaced by 1 ...",
                                              "10 replaced by 2 ...",
                                              "check_SOIL_Codes...",
                                              "1.: checking soil type codes",
                                              "2.:replacing soil type codes soil.asc",
                                              "3 replaced by 2 ..."};
    // Starting below zero lets the first text stand at index 0. After that, each text must be
    // found at a later index than the one before it, so the check covers the order and not just
    // the presence of the messages.
    long last = -1;
    for (const std::string& text : inOrder) {
        const long at = run->Find(4, text);
        EXPECT_GT(at, last) << text;
        last = at;
    }
    // The closing message must directly follow the last soil replacement, with nothing logged in
    // between.
    EXPECT_EQ(run->messages[static_cast<size_t>(last) + 1], DiagLine(4, "...ok"));
    // Soil code 1 already equals its position, and a code that does not change is not reported.
    EXPECT_FALSE(run->Logged(4, "1 replaced by 1 ..."));

    ExpectGrid(*run, "lu.asc", [](int row, int column) -> double {
        // The 10 in the frame was replaced by its position, while the 99 beside it stays as read.
        if (row == 1 && column == 1) return 2;
        if (row == 1 && column == 2) return 99;
        if (row < 2 || row > 5 || column < 2 || column > 7) return -9999;
        return column <= 4 ? 2 : 1;
    });
    ExpectGrid(*run, "so.asc", [](int row, int column) -> double {
        if (row < 2 || row > 5 || column < 2 || column > 7) return -9999;
        return column <= 4 ? 2 : 1;
    });
}

TEST(CodeGridsRun, ACodeNoTableDefines)
{
    struct Case {
        const char* name;
        std::pair<std::string, CellValue> file;
        int code;
        std::string message;
    };
    // Each case puts one undefined code into a single domain cell. Soil code 0 counts as undefined
    // here, unlike irrigation code 0 in the next test.
    const Case cases[] = {
        {"land use 7", {"landuse.asc", [](int r, int c) { return r == 3 && c == 6 ? 7 : Landuse(r, c); }},
         err::kLanduseCodeMissing,
         Banner("land use 7 in grid landuse.asc (landuse)", "is not present in the land use table in the control file \n")},
        {"soil 0", {"soil.asc", [](int r, int c) { return r == 5 && c == 2 ? 0 : Soil(r, c); }}, err::kSoilCodeMissing,
         Banner("soil type 0 in grid soil.asc (soil_types)", "is not present in the control file \n")},
    };
    for (const Case& c : cases) {
        Basin basin;
        // Appended behind the default grid of the same name and so written after it, which makes
        // this the content the model reads.
        basin.files.push_back(c.file);
        const auto run = RunBasin(basin);
        // Together with the next check this pins that these error codes reach the shell unchanged.
        // The multilayer cases below state the expected status as a separate number.
        EXPECT_EQ(run->result.exitStatus, c.code) << c.name;
        EXPECT_EQ(run->result.exitStatus, ProcessStatusForError(c.code)) << c.name;
        EXPECT_TRUE(run->Logged(0, c.message)) << c.name;
    }
}

TEST(CodeGridsRun, IrrigationCodes)
{
    Basin basin;
    basin.makeOptions = {"--module", "irrigation=1"};
    basin.extraLines = {"irr.asc irrigation_codes 0 writecode = 1 outname = irr_out.asc\n"};
    basin.files.emplace_back("irr.asc", [](int row, int column) -> double {
        if (!InDomain(row, column)) return -9999;
        // Columns 2-3 hold 5, columns 4-5 hold 3 and columns 6-7 hold 0. The table has no row for
        // 0, yet the run must pass and leave those cells at 0.
        return column <= 3 ? 5 : (column <= 5 ? 3 : 0);
    });
    const std::string rows = "5 sprinkler 2 1 3.5 0.5 starting from 05 01 with 10 mm to 05 31 with 20 mm every 10 day\n"
                             "3 drip 4 1 0.6\n";
    basin.sections += "[irrigation_table]\n2\n" + rows;
    {
        const auto run = RunBasin(basin);
        ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
        // Even with the module inactive, the irrigation codes are still checked and replaced, as
        // the following expectations show.
        EXPECT_TRUE(run->Logged(
            2, "module irrigation is switched on but stays inactive because the unsaturated zone model is off"));
        const long check = run->Find(4, "check_irrig_Codes");
        EXPECT_GE(check, 0);
        EXPECT_GT(run->Find(4, "5 replaced by 1 ..."), check);
        // Replacements follow the order of the table, 5 before 3, and not the numeric order of the
        // codes.
        EXPECT_GT(run->Find(4, "3 replaced by 2 ..."), run->Find(4, "5 replaced by 1 ..."));
        ExpectGrid(*run, "irr_out.asc", [](int row, int column) -> double {
            if (!InDomain(row, column)) return -9999;
            return column <= 3 ? 1 : (column <= 5 ? 2 : 0);
        });
    }
    {
        Basin wrong = basin;
        // Assigned afresh because the copied sections already contain a valid irrigation table.
        // The first row now lacks the "to" date with its amount, which the valid row has. The
        // expected message speaks of type 1 although that row's code is 5.
        wrong.sections = kLanduseTable + kSoilTable +
                         "[irrigation_table]\n2\n5 sprinkler 2 1 3.5 0.5 starting from 05 01 with 10 mm every 10 "
                         "days\n3 drip 4 1 0.6\n";
        const auto run = RunBasin(wrong);
        EXPECT_EQ(run->result.exitStatus, err::kTableEntry);
        const std::string message = "irrigation description for irrigation type 1 is wrong there are 4 possible ways "
                                    "to define irrigation rules:\ntwo schedule variants:\n";
        EXPECT_TRUE(std::any_of(run->messages.begin(), run->messages.end(), [&](const std::string& line) {
            const std::string head = DiagLine(0, message);
            // The expected text is just the beginning of the logged message. Cutting the last
            // three characters off the formatted line removes its ending, so a message that
            // continues after this text still matches.
            return line.starts_with(head.substr(0, head.size() - 3));
        }));
    }
}

TEST(CodeGridsRun, MultilayerLandUse)
{
    const auto layered = [](const std::string& entries) {
        Basin basin;
        // Here the grid holds codes of the multilayer table, 1 and 2, while the layers listed in
        // that table refer to the codes 20 and 10 of the ordinary land use table.
        basin.files[0] = {"landuse.asc", [](int row, int column) -> double {
                              if (!InDomain(row, column)) return -9999;
                              return column <= 4 ? 1 : 2;
                          }};
        basin.sections += "[multilayer_landuse]\n2\n" + entries;
        return basin;
    };
    // The second layer is -9999, which is accepted in that place. As a first layer it is an error,
    // which one of the cases below covers.
    const std::string type2 = "2 meadow { Landuse_Layers = 10, -9999; }\n";
    {
        const auto run = RunBasin(layered("1 forest { Landuse_Layers = 20, 10; }\n" + type2));
        ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
        // Layer codes are replaced by positions in the land use table just like grid codes: 20
        // becomes 1 and 10 becomes 2. The entries are handled in table order and their layers from
        // first to last.
        const long first = run->Find(4, "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 20 to 1");
        const long second = run->Find(4, "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #2 from 10 to 2");
        const long third = run->Find(4, "Code replacement in MultiLayer-Landuse 2: changed Layer-Code #1 from 10 to 2");
        EXPECT_GE(first, 0);
        EXPECT_GT(second, first);
        EXPECT_GT(third, second);
    }
    struct Case {
        const char* name;
        Basin basin;
        int code;
        int status;
        std::string message;
    };
    // Both multilayer entries are valid, so the single cell with 3 at (2, 7) is what must stop the
    // run.
    Basin cell3 = layered("1 forest { Landuse_Layers = 20, 10; }\n" + type2);
    cell3.files[0] = {"landuse.asc", [](int row, int column) -> double {
                          if (!InDomain(row, column)) return -9999;
                          return row == 2 && column == 7 ? 3 : 1;
                      }};
    // The faults lie at different levels: a layer code missing from the land use table, an invalid
    // first layer, a grid code missing from the multilayer table, and a biomass list of one value
    // for two layers. The number of leading line breaks differs between the messages and is part
    // of the comparison.
    const Case cases[] = {
        {"a layer code 30", layered("1 forest { Landuse_Layers = 20, 30; }\n" + type2), err::kLayerCodeMissing, 56,
         "\n" + kRule + "Error: not all layer codes from landuse 1 from MultiLayer_Landuse-Table\nare present in the "
                        "landuse-table in the control file: Here, code 30 is missing.\n" + kRule + "\n"},
        {"-9999 as first layer",
         layered("1 forest { Landuse_Layers = 20, 10; }\n2 meadow { Landuse_Layers = -9999, 10; }\n"),
         err::kLayerCodeMissing, 56,
         "\n\n" + kRule + "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid entry (not "
                          "9999 or larger):\nHere, line 2 contains -9999 as first layer code.\n" + kRule + "\n"},
        {"a grid cell 3", cell3, err::kMultilayerCodeMissing, 55,
         Banner("land use 3 in grid landuse.asc (landuse)",
                "is not present in the multilayer-landuse-table in the control file \n")},
        {"biomass of one value for two layers",
         layered("1 forest { Landuse_Layers = 20, 10; ArcVeg_Initial_Biomass = 1; }\n" + type2),
         err::kMultilayerMismatch, 111,
         "\nError in [multilayer_landuse]: The numbers of landuse layers and ArcVeg_Initial_Biomass has to be identical "
         "if ArcVeg_Initial_Biomass is used. \n(here: multilayer-landuse type 1 (entry number 1), number of layers is "
         "2 , but number of biomasses for ArcVeg is 1)"},
    };
    for (const Case& c : cases) {
        const auto run = RunBasin(c.basin);
        // Pins the literal exit status, while the next check ties the same number to the error
        // code through the program's own mapping.
        EXPECT_EQ(run->result.exitStatus, c.status) << c.name;
        EXPECT_EQ(run->result.exitStatus, ProcessStatusForError(c.code)) << c.name;
        EXPECT_TRUE(run->Logged(0, c.message)) << c.name;
    }
}

namespace {

// An hourly temperature station from 1.5.2001 20:00 to 2.5.2001 03:00 and
// the model time 1.5.2001 22:00 - 2.5.2001 01:00.
Basin HourlyTemperature()
{
    std::string station = "station\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nMiddle\n";
    // Hours count on past midnight: 24 becomes day 2, hour 0, and 27 becomes day 2, hour 3. The
    // records therefore begin two hours before the model time and end two hours after it.
    for (int hour = 20; hour <= 27; ++hour) {
        char row[64];
        std::snprintf(row, sizeof row, "2001 05 %02d %02d 10.0\n", 1 + hour / 24, hour % 24);
        station += row;
    }
    Basin basin;
    // The generator must not write these three sections, because this function appends its own
    // versions with the short model time and the one station.
    basin.makeOptions = {"--without", "model_time", "--without", "meteo_data_count", "--without", "meteo_names"};
    basin.textFiles = {{"temp.txt", station}};
    basin.sections +=
        "[model_time]\n22\n1\n5\n2001\n1\n2\n5\n2001\n[meteo_data_count]\n1\n[meteo_names]\ntemperature\n"
        "[temperature]\n1\ntemp.txt\nnone\ntemperature.asc\n0\n1\ntemperature.stat 0\n9999\n2\n0.5\n20000\n0\n1\n"
        "-100\n-100\n100\n100\n0\n";
    return basin;
}

}  // namespace

TEST(CodeGridsRun, ReReadCodeGridsAreCheckedAgain)
{
    struct Case {
        const char* name;
        bool soil;
        CellValue second;
        int status;
        std::string message;
    };
    // The second grid is the file for midnight. In the failing cases the message names that dated
    // file. For land use it also gives the grid as landuse1, where the start-up error says
    // landuse; the soil name is the same in both.
    const Case cases[] = {
        {"20 everywhere", false, [](int r, int c) -> double { return InDomain(r, c) ? 20 : -9999; }, 0, ""},
        {"7 in a domain cell", false,
         [](int r, int c) -> double { return r == 4 && c == 6 ? 7 : (InDomain(r, c) ? 20 : -9999); },
         err::kLanduseCodeMissing,
         Banner("land use 7 in grid landuse.asc_2001050200 (landuse1)",
                "is not present in the land use table in the control file \n")},
        {"soil 5", true, [](int r, int c) -> double { return InDomain(r, c) ? 5 : -9999; }, err::kSoilCodeMissing,
         Banner("soil type 5 in grid soil.asc_2001050200 (soil_types)", "is not present in the control file \n")},
    };
    for (const Case& c : cases) {
        Basin basin = HourlyTemperature();
        if (c.soil) {
            basin.soilLine = "soil.asc soil_types 0 writecode = 1 outname = so.asc periodicity = 1 D 1\n";
            // The suffix is year, month, day and hour. The file for 22:00 holds valid codes, so a
            // failure can come from the midnight file alone.
            basin.files.emplace_back("soil.asc_2001050122", Soil);
            basin.files.emplace_back("soil.asc_2001050200", c.second);
        } else {
            basin.landuseLine = "landuse.asc landuse 0 writecode = 1 outname = lu.asc periodicity = 1 D 1\n";
            basin.files.emplace_back("landuse.asc_2001050122", Landuse);
            basin.files.emplace_back("landuse.asc_2001050200", c.second);
        }
        const auto run = RunBasin(basin);
        EXPECT_EQ(run->result.exitStatus, c.status) << c.name << "\n" << run->result.out;
        if (c.status == 0) {
            // The 22:00 file has 10 in columns 2-4, which would give position 2. Finding 1 there
            // shows that the midnight file was read and its code 20 replaced.
            ExpectGrid(*run, "lu.asc", [](int row, int column) -> double {
                if (InDomain(row, column)) return 1;
                // The frame keeps what the last file held there.
                return -9999;
            });
            // A successful run has no error message to look for.
            continue;
        }
        // The file of 1.5.2001 22:00 passed; the run stops in the step of
        // 2.5.2001 00:00, right after reading its file.
        const std::string file = c.soil ? "soil.asc" : "landuse.asc";
        const std::string what = c.soil ? "2.:replacing soil type codes " : "2.:replacing codes in land use grid ";
        // Reaching the replacement step for the 22:00 file shows that its codes passed the check.
        EXPECT_GE(run->Find(4, what + file + "_2001050122"), 0) << c.name;
        const long read = run->Find(4, "reading " + file + "_2001050200 for defaults...");
        ASSERT_GE(read, 0) << c.name;
        // Leaves room for exactly one line between reading the file and the error, so the check
        // must happen right after the read and before other work of that step is logged.
        EXPECT_EQ(run->Find(0, c.message), read + 2) << c.name;
    }
}

TEST(CodeGridsRun, ANonPersistentCodeGridReturnsToItsPositions)
{
    // Re-read at 22:00 and 0:00, the start-up content back one step after
    // each: at the end the grid holds the positions of landuse.asc again.
    Basin basin = HourlyTemperature();
    // Differs from the periodic line of the previous test by the persistent setting, and that is
    // what brings the start-up content back.
    basin.landuseLine =
        "landuse.asc landuse 0 writecode = 1 outname = lu.asc periodicity = 1 D 1 persistent = 0 1\n";
    // Both dated files hold 20 throughout the domain, which becomes 1. Columns 2-4 can end at 2
    // only if the start-up grid has returned.
    basin.files.emplace_back("landuse.asc_2001050122", [](int r, int c) -> double { return InDomain(r, c) ? 20 : -9999; });
    basin.files.emplace_back("landuse.asc_2001050200", [](int r, int c) -> double { return InDomain(r, c) ? 20 : -9999; });
    const auto run = RunBasin(basin);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    const auto cells = run->Grid("lu.asc");
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            // The values must be positions, not the codes 10 and 20 of the start-up file, so the
            // content that comes back has to be the replaced one. Columns 5-7 are 1 in either
            // case; columns 2-4 decide the test.
            EXPECT_EQ(cells[row][column], column <= 4 ? 2 : 1) << row << "," << column;
        }
    }
}

}  // namespace code_grids_run_test
