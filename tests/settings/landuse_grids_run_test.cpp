// orvanvzo64 on the example basin (8 x 6 cells, domain rows 2-5 and columns
// 2-7, elevation 500 m + column, every sub-model off) with one hourly
// temperature station of constant 10 °C, model time 1.5.2001 22:00 -
// 2.5.2001 23:00: the land-use parameter grids a hydrologist sees written,
// in the log and in the exit status.
//
// Land-use table: 20 (fix points on days 1, 121, 131, 366; LAI 1 1 2 2,
// albedo 0.2 0.2 0.3 0.3) and 10 (only the albedo from the table, 0.15).
// "albedo" and "leaf_area_index1" are variable grids (defaults 0.9 and 7)
// written every step with the date.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/test_support.h"

namespace landuse_grids_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// Expected outside the domain, and inside it wherever a layer has no land use.
constexpr double kNodata = -9999.0;

// Values between fix points are interpolated by day. On day 122, one of the ten days from 121 to
// 131 has passed, so LAI is 1 + 0.1 x (2 - 1) = 1.1 and albedo is 0.2 + 0.1 x (0.3 - 0.2) = 0.21.
// The argument replaces the altitude dependence of the four fix points; zeros leave their days
// unshifted.
std::string Entry20(const std::string& altDep = "0 0 0 0")
{
    return "20 meadow method VariableDayCount {\n"
           "  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 121 131 366;\n"
           "  Albedo = 0.2 0.2 0.3 0.3; rsc = 80 80 60 60; LAI = 1 1 2 2; Z0 = 0.1 0.1 0.1 0.1;\n"
           "  VCF = 0.5 0.5 0.9 0.9; RootDepth = 0.2 0.2 0.4 0.4; AltDep = " + altDep + ";\n}\n";
}

// Only the last flag of the mask is set, and it belongs to the albedo. The LAI values 3 and 5 must
// therefore not show up in an output grid; the grid's own value stays instead.
const std::string kEntry10 =
    "10 forest method VariableDayCount {\n"
    "  useInternalParameters = 00000001;\n"
    "  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 121 131 366;\n"
    "  Albedo = 0.15 0.15 0.15 0.15; rsc = 70 70 50 50; LAI = 3 3 5 5; Z0 = 1 1 1 1;\n"
    "  VCF = 0.8 0.8 0.95 0.95; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n}\n";

// The defaults describe the plain one-layer run, so a test sets only what it varies.
struct Options {
    // Minutes from a step's time stamp to the end of its interval. With hourly steps, 60 makes the
    // step stamped 23:00 close the day, and 0 makes it the one stamped 00:00.
    int minToIntEnd = 60;
    bool albedo = true;
    std::string entry20 = Entry20();
    bool twoLayers = false;
    // Between the codes of a multilayer list: commas, or blanks alone.
    std::string separator = ", ";
};

// Adds a search for part of a message, whatever its level, for texts that a test does not want to
// spell out in full.
struct Run : testsupport::ModelRun {
    bool AnyLogged(const std::string& part) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
    // Cells of an ASCII grid the run wrote, [row][column] from 1.
    std::vector<std::vector<double>> Cells(const std::string& name) const
    {
        return testsupport::AsciiGridCells(dir.file(name));
    }
};

std::string Stations()
{
    std::string text = "temperature\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nstation\n";
    // 48 hourly rows cover both days completely, so each model step from 1 May 22:00 to 2 May
    // 23:00 finds a value. Hour 25, for example, becomes day 2, hour 1.
    for (int hour = 0; hour < 48; ++hour) {
        char row[64];
        std::snprintf(row, sizeof row, "2001 05 %02d %02d 10.0\n", 1 + hour / 24, hour % 24);
        text += row;
    }
    return text;
}

// Builds the basin with the helper program, appends this test's sections to its control file, runs
// the model and collects its messages. The checks in here are EXPECT because an ASSERT cannot be
// used in a function that returns a value. The model's exit status is left to the caller, since
// some tests want a failure.
std::unique_ptr<Run> RunModel(const Options& o)
{
    auto run = std::make_unique<Run>();
    std::vector<std::string> args{run->dir.path().string()};
    // These sections are appended again below with the test's own content; leaving them out here
    // keeps each from standing twice in the control file. A section newly written below has to be
    // added to this list if the helper program also produces it.
    for (const char* section : {"output_interval", "meteo_data_count", "meteo_names", "model_time", "landuse_table",
                                "standard_grids", "variable_grids"}) {
        args.insert(args.end(), {"--without", section});
    }
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;

    std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    control += "[output_interval]\n24 log output interval\n1 warnings\n0\n" + std::to_string(o.minToIntEnd) +
               " min_to_int_end\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n";
    control += "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n";
    control += "[model_time]\n22\n1\n5\n2001\n23\n2\n5\n2001\n";
    control += "[temperature]\n1 method\nstations.txt\nregression.txt\ntemperature result grid\n0 write code\n"
               "1 scaling\ntemperature.stat 1001\n9999 nodata\n2 idw weight\n0.5 idw fraction\n10000 distance\n"
               "0 slope\n1 ratio\n-100\n-100\n100\n100\n0 SzenUse\n";
    control += "[landuse_table]\n2\n" + o.entry20 + kEntry10;
    std::string standard = "river_links.asc river_links 0\nregions.asc regression_regions 0\nlanduse.asc landuse 0\n";
    // The grid sections begin with their number of entries, so each grid line added to the text
    // must also raise its counter.
    int standardCount = 3;
    std::string variable;
    int variableCount = 1;
    if (o.albedo) {
        // The default 0.9 occurs in neither table entry, so a cell that still shows it was not
        // filled from the table.
        variable += "alb.asc albedo 0 0.9\n2\n2\n";
        ++variableCount;
    }
    // Likewise 7 is no LAI of either entry: reading 7 in a result proves that the file value was
    // kept.
    variable += "lai1.asc leaf_area_index1 0 7\n2\n2\n";
    if (o.twoLayers) {
        const std::string& b = o.separator;
        // Type 2 has no land use in its second layer but still lists a fraction of 0.7 for it,
        // which must not reach the output.
        control += "[multilayer_landuse]\n2\n"
                   "1 twenty_over_ten { Landuse_Layers = 20" + b + "10;\n"
                   "  ArcVeg_Initial_Fractions = 0.3" + b + "0.7;\n}\n"
                   "2 ten_alone { Landuse_Layers = 10" + b + "-9999;\n"
                   "  ArcVeg_Initial_Fractions = 0.3" + b + "0.7;\n}\n";
        variable += "lai2.asc leaf_area_index2 0 7\n2\n2\n";
        ++variableCount;
        // The default of -1 marks the cells as not given, so the types' initial fractions replace
        // it; a value of 0 or more would be kept.
        standard += "fr1.asc ArcVeg_Fraction_1 fillcode=0 readcode=0 defaultValue=-1 writecode=0 outname=fr1.asc\n"
                    "fr2.asc ArcVeg_Fraction_2 fillcode=0 readcode=0 defaultValue=-1 writecode=0 outname=fr2.asc\n";
        standardCount += 2;
    }
    control += "[standard_grids]\n" + std::to_string(standardCount) + "\n" + standard;
    control += "[variable_grids]\n" + std::to_string(variableCount) + "\n" + variable;
    testsupport::WriteFile(run->dir.file("basin.ctl"), control);
    testsupport::WriteFile(run->dir.file("stations.txt"), Stations());
    // With two layers the grid holds the multilayer types 1 and 2, otherwise the land-use codes 10
    // and 20. Both split the domain between columns 4 and 5.
    testsupport::WriteFile(run->dir.file("landuse.asc"),
                           o.twoLayers
                               ? testsupport::ExampleBasinGrid([](int, int column) { return column <= 4 ? 1.0 : 2.0; })
                               : testsupport::ExampleBasinGrid([](int, int column) { return column <= 4 ? 10.0 : 20.0; }));
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    // Holds for the failing runs as well: the diagnosis file must be closed properly even when the
    // model stops with an error.
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    return run;
}

// Expects `value(column)` in every domain cell and nodata elsewhere.
void ExpectColumns(const Run& run, const std::string& file, double (*value)(int column))
{
    const auto cells = run.Cells(file);
    // Rows and columns count from 1, so the 6 x 8 grid comes back with an unused row 0 and column
    // 0. The size checks protect the indexing below; a failure leaves this helper, not the calling
    // test.
    ASSERT_EQ(cells.size(), 7u) << file;
    for (int row = 1; row <= 6; ++row) {
        ASSERT_EQ(cells[static_cast<size_t>(row)].size(), 9u) << file;
        for (int column = 1; column <= 8; ++column) {
            const bool domain = row >= 2 && row <= 5 && column >= 2 && column <= 7;
            const double expected = domain ? value(column) : kNodata;
            EXPECT_NEAR(cells[static_cast<size_t>(row)][static_cast<size_t>(column)], expected, 1e-9)
                << file << " row " << row << " column " << column;
        }
    }
}

}  // namespace

TEST(LanduseGridsRun, LeafAreaAndAlbedoFollowTheTableAtTheDaysEnd)
{
    const auto run = RunModel({});
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    const long generated = run->Find(4, "generateMultiLayerParameterGrids...");
    // Guards the index used in the next line, where the success message must follow directly.
    ASSERT_GE(generated, 0);
    EXPECT_EQ(run->messages.at(static_cast<size_t>(generated) + 1), DiagLine(4, "...ok"));
    EXPECT_TRUE(run->Logged(3, "   actual parameters 1.5.2001 23. h (time of meteo data)"));
    EXPECT_TRUE(run->Logged(3, "   actual parameters 2.5.2001 23. h (time of meteo data)"));
    // At 22:00 the day is not closed yet, so the values of 1 May (day 121, exactly on a fix point)
    // still stand. One step later those of day 122 apply. Columns 2 to 4 keep the 7 of the grid in
    // both.
    ExpectColumns(*run, "out/lai1_20010502.2200", [](int column) { return column >= 5 ? 1.0 : 7.0; });
    ExpectColumns(*run, "out/lai1_20010502.2300", [](int column) { return column >= 5 ? 1.1 : 7.0; });
    ExpectColumns(*run, "out/alb_20010502.2300", [](int column) { return column >= 5 ? 0.21 : 0.15; });
}

TEST(LanduseGridsRun, DataStampedAtTheStepsEndChangeAtMidnight)
{
    Options o;
    // The stamp now is the end of the interval, so the change moves from the 23:00 step to the
    // 00:00 step of 2 May.
    o.minToIntEnd = 0;
    const auto run = RunModel(o);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectColumns(*run, "out/lai1_20010501.2300", [](int column) { return column >= 5 ? 1.0 : 7.0; });
    ExpectColumns(*run, "out/lai1_20010502.0000", [](int column) { return column >= 5 ? 1.1 : 7.0; });
    // The line is tied to steps stamped 23:00 that close a day; here days close at midnight, so
    // none may appear.
    EXPECT_FALSE(run->AnyLogged("actual parameters"));
}

TEST(LanduseGridsRun, WithoutAlbedo)
{
    Options o;
    o.albedo = false;
    const auto run = RunModel(o);
    // The missing albedo grid shares its exit status with a full grid table, so the message below
    // is needed to tell the two apart.
    EXPECT_EQ(run->result.exitStatus, err::kNoFreeGrid);
    EXPECT_TRUE(run->Logged(0, "Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as "
                               "standard or variable grid (there, it can be created automatically)"));
}

TEST(LanduseGridsRun, AltitudeShiftBeyondTheYear)
{
    Options o;
    // Only the last fix point depends on altitude. It already lies on day 366, so the smallest
    // shift to a later day leaves the year.
    o.entry20 = Entry20("0 0 0 0.025");
    const auto run = RunModel(o);
    EXPECT_EQ(run->result.exitStatus, err::kFixPointDay);
    EXPECT_TRUE(run->AnyLogged(
        "altitude correction resulted in a Julian day of 368 for fix point 4 (JD should be between 1 and 366)"));
    // This is the first cell in row order with land use 20: row 2, column 5, at 500 + 5 = 505 m.
    // Day 121 is the start date, 1 May, so the run stops while the grids are first generated and
    // not in a daily update.
    EXPECT_TRUE(
        run->Logged(0, "Coordinates: i=2, j=5\nLayer=1\nAltitude=505m\nJulday=121\nLanduse Code=20\nTStart=-1"));
}

namespace {

// Layer 2 of the two-layer table, its masks and coupling fractions.
void ExpectTwoLayers(const std::unique_ptr<Run>& run)
{
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    // Layer 2 is land use 10 (its mask keeps the file value) in columns
    // 2-4 and no land use in columns 5-7.
    ExpectColumns(*run, "out/lai2_20010502.2300", [](int column) { return column <= 4 ? 7.0 : kNodata; });
    ExpectColumns(*run, "out/fr1.asc.filled", [](int) { return 0.3; });
    // In columns 5 to 7 the second layer is empty, so the unfilled -1 turns into nodata instead of
    // the listed 0.7.
    ExpectColumns(*run, "out/fr2.asc.filled", [](int column) { return column <= 4 ? 0.7 : kNodata; });
    std::vector<std::string> filled;
    for (const auto& file : std::filesystem::directory_iterator(run->dir.file("out"))) {
        if (file.path().extension() == ".filled") filled.push_back(file.path().filename().string());
    }
    // A directory is listed in no fixed order. Comparing the whole sorted list also shows that no
    // other grid was written as filled.
    std::sort(filled.begin(), filled.end());
    EXPECT_EQ(filled, (std::vector<std::string>{"fr1.asc.filled", "fr2.asc.filled"}));
}

}  // namespace

TEST(LanduseGridsRun, TwoLayersWithTheirCouplingFractions)
{
    // Blanks alone separate the codes as commas do.
    for (const char* separator : {", ", " "}) {
        SCOPED_TRACE(separator);
        Options o;
        o.twoLayers = true;
        o.separator = separator;
        // A failed ASSERT in the helper ends only the helper, so the second separator is still
        // tried, and the trace tells which one failed.
        ExpectTwoLayers(RunModel(o));
    }
}

}  // namespace landuse_grids_run_test
