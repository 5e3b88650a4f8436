// orvanvzo64 on the fixture uz-profile in a temporary folder: the soil-water
// model completes its start-up (statistics files, start state, the
// soil-water lines of the model log), runs its ten daily steps and ends
// with the model-end lines; broken set-ups stop with the status and entry
// that name them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"

namespace unsatzon_startup_run_test {

namespace fs = std::filesystem;
using testsupport::DiagLine;
using testsupport::ProgramRun;
using uzprofile::BasinGrid;
using uzprofile::BasinStack;

namespace {

// The means come in as ready-made text with six decimals, so the lines are compared digit by digit
// with what the model logs. The order is all cells, cells without or with partial ice, then
// glacierized cells.
std::string MeanLines(const char* all, const char* open, const char* glacier)
{
    return std::string("mean soil water content for all cells at model-start: ") + all +
           " m^3/m^2\nmean soil water content for unglacierized or only partly unglacierized cells at model-start: " +
           open + " m^3/m^2\nmean soil water content for partly or completely glacierized cells at model-start: " +
           glacier + " m^3/m^2\n";
}

}  // namespace

TEST(SoilWaterStartupRun, StartStateStatisticsAndModelLog)
{
    ProgramRun run(uzprofile::FixtureFolder());
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");

    // A directory iterator promises no order, so the names are collected and sorted before the
    // comparison. Files with another extension in the output folder do not count, but a missing or
    // an additional .stat file fails the test.
    std::vector<std::string> statistics;
    for (const auto& file : fs::directory_iterator(run.dir.path() / "out")) {
        if (file.path().extension() == ".stat") statistics.push_back(file.path().filename().string());
    }
    std::sort(statistics.begin(), statistics.end());
    EXPECT_EQ(statistics, (std::vector<std::string>{"gwn.stat", "gwstand.stat", "infex.stat", "infilt.stat",
                                                    "macro.stat", "qb.stat", "qd.stat", "qg.stat", "qi.stat",
                                                    "root.stat", "sb1.stat", "sb2.stat"}));
    const auto header = testsupport::ReadLines(run.Out("gwstand.stat"));
    // Asserted, not expected: header[1] below would read past the end of a shorter file.
    ASSERT_GE(header.size(), 3u);
    EXPECT_EQ(header[1], "groundwater level [m below surface] (GWSTAND)_submodel:unsatzon_model");
    EXPECT_EQ(testsupport::ReadLines(run.Out("qg.stat")).at(1),
              "total runoff [mm per zone] (sum of QB, QI und QD)_submodel:unsatzon_model");

    // No rain and no base flow (QB-Red.Faktor 0): the columns keep their water.
    const std::string start = MeanLines("0.786238", "0.786238", "0.000000");
    // The end block is derived from the start block, because the water content must not change
    // over the run. The loop stops by itself, since "model-end" no longer contains the 11
    // characters of "model-start" it searches for.
    std::string end = start;
    for (std::size_t at = end.find("model-start"); at != std::string::npos; at = end.find("model-start")) {
        end.replace(at, 11, "model-end");
    }
    // The comparison takes in the whole log, so one more line between the two blocks, such as an
    // iteration note, fails here as well.
    EXPECT_EQ(run.ModelLog(),
              start + "flow time distribution will not be calculated since no flow time grid was provided\n" + end);
    // The warning is searched among all messages of the run; its position does not matter, but its
    // text and level 3 must match exactly.
    EXPECT_NE(std::find(run.messages.begin(), run.messages.end(),
                        DiagLine(3, "\n------------------------------------------------------------------------\n\n"
                                    "Warning! There was no flow travel time grid for surface runoff read in\nAll "
                                    "surface runoof will be routed immediately to the outlet of the sub-basin\n"
                                    "(except the effects of a linear reservoir).\nA flow travel time grid may be "
                                    "created by MORVIK, writing the\nflow travel times for each grid cell to the "
                                    "sub basins outlet in secounds\nwhich are reclassified into model time steps in "
                                    "Orvan.\n\n------------------------------------------------------------------"
                                    "------\n")),
              run.messages.end());
}

// The start state is judged by the mean lines at the top of the log. Saturated columns hold 2.0 m
// * 0.43 = 0.86. With ice on half of one of the 23 cells, the open part is 22.5 * 0.786238 / 23 =
// 0.769146 and the ice part 0.5 * 0.86 / 23 = 0.018696, so the glacierized share counts as
// saturated.
TEST(SoilWaterStartupRun, StartStatesOfTheModelLog)
{
    struct Case {
        std::string name;
        std::string readgrid;
        // File name and content, written into the run's folder before the program starts; a grid
        // of the same name in the fixture is replaced for this case.
        std::vector<std::pair<std::string, std::string>> files;
        std::string standardGrid;  // an added standard grid line, or empty
        std::string expected;
    } cases[] = {
        {"groundwater 1.5 m below ground", "2", {{"gwstand.grd", BasinGrid([](int, int) { return -1.5; })}}, "",
         MeanLines("0.704342", "0.704342", "0.000000")},
        {"groundwater at the ground", "2", {{"gwstand.grd", BasinGrid([](int, int) { return 0.0; })}}, "",
         MeanLines("0.860000", "0.860000", "0.000000")},
        {"half a glacier at (3, 3)", "0",
         {{"ice.asc", BasinGrid([](int row, int column) { return row == 3 && column == 3 ? 0.5 : 0.0; })}},
         "ice.asc ice_firn 0", MeanLines("0.787841", "0.769146", "0.018696")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(uzprofile::FixtureFolder());
        run.Edit("0       readgrid", c.readgrid + "       readgrid");
        if (!c.standardGrid.empty()) {
            // The count and the list are changed together: the new line goes directly below the
            // count, which rises from 4 to 5 to cover it.
            run.Edit("4       number of standard grids\n",
                     "5       number of standard grids\n" + c.standardGrid + "\n");
        }
        for (const auto& [name, text] : c.files) run.Write(name, text);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
        // Just the beginning is compared, as the lines that follow the start block are not the
        // subject here.
        EXPECT_TRUE(run.ModelLog().starts_with(c.expected)) << run.ModelLog();
    }
}

// Each case spoils one thing in a fresh copy of the fixture and expects both the exit status and
// the first fatal entry. Checking the first entry makes sure that the run stops for the expected
// cause and not for a later consequence.
TEST(SoilWaterStartupRun, FailuresNameTheirCause)
{
    const std::string soilTypesMissing =
        "\n---------------- !!! ERROR !!!  --------------------------\nsoil_types not found in memory,\nThese data "
        "are needed within unsatzon_model \nif they are interpolated data, please specify an interpolator for\n"
        "soil_types in the control file or read it in as a standardfile,\n"
        "-----------------------------------------------------------\n";
    const std::string pondMissing =
        "\n---------------- !!! ERROR !!!  --------------------------\nmax_ponding_storage not found in memory,\n"
        "These data are needed within unsatzon_model \nif they are interpolated data, please specify an "
        "interpolator for\nmax_ponding_storage in the control file or read it in as a standardfile,\n"
        "-----------------------------------------------------------\n";
    struct Case {
        std::string name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; all they
        // may change is the run handed to them.
        void (*edit)(ProgramRun&);
        int status;
        std::string message;  // the first FATAL entry, or its beginning when `prefix`
        bool prefix = false;
    } cases[] = {
        {"no soil_types",
         [](ProgramRun& r) {
             // The count drops to 3 along with the removed line, so that the run gets as far as
             // the missing grid instead of failing on a list that does not fit its count.
             r.Edit(
                 "4       number of standard grids\nzone.asc zonegrid_soilmodel 0\n"
                 "soil.asc soil_types 0\n",
                 "3       number of standard grids\nzone.asc zonegrid_soilmodel 0\n");
             // Without the soil grid the soil table stays unused by the settings.
         },
         err::kGridRequired, soilTypesMissing},
        {"ponding without its capacity",
         [](ProgramRun& r) { r.Edit("0       pond parameter", "1       pond parameter"); }, err::kGridRequired,
         pondMissing},
        {"theta stack of 5 levels",
         [](ProgramRun& r) {
             // With readgrid 1 the start state is read from files, which brings the stack into
             // use; its 5 levels then meet a soil column of 6 layers.
             r.Edit("0       readgrid", "1       readgrid");
             r.Write("theta.stk", BasinStack(5, [](int, int, int) { return 0.3; }));
         },
         err::kStackLevels, "wrong number of levels in stack theta.stk (there are 5 level, it must be 6", true},
        {"ini_gw_level 0", [](ProgramRun& r) { r.Edit("2       ini_gw_level", "0       ini_gw_level"); },
         err::kControlValue,
         "error in control file basin.ctl.intern, [unsatzon_model]: \"ini_gw_level\" is 0; it must be a finite "
         "number above 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(uzprofile::FixtureFolder());
        c.edit(run);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        if (c.prefix) {
            // The expected text is formatted like a full entry and then loses its last three
            // characters, because the real message goes on where the given beginning ends.
            EXPECT_TRUE(run.FirstFatal().starts_with(DiagLine(0, c.message).substr(0, DiagLine(0, c.message).size() - 3)))
                << run.FirstFatal();
        } else {
            EXPECT_EQ(run.FirstFatal(), DiagLine(0, c.message));
        }
    }
}

// Rain on every cell and no tolerance: every wetting cell leaves one note
// "ziter=150" per step in the model log, the cells of a step in row and
// column order, the same with one thread and with four.
TEST(SoilWaterStartupRun, IterationNotesInRowAndColumnOrderForAnyThreadCount)
{
    std::string logs[2];
    const char* threads[2] = {"1", "4"};
    for (int t = 0; t < 2; ++t) {
        ProgramRun run(uzprofile::FixtureFolder());
        std::string rain = run.Read("precipitation.txt");
        // The pattern takes in the line end, so it matches a zero that closes a row. Its
        // replacement " 24.0" does not contain the pattern, so the loop comes to an end.
        for (std::size_t at = rain.find(" 0.0\n"); at != std::string::npos; at = rain.find(" 0.0\n")) {
            rain.replace(at, 5, " 24.0\n");
        }
        run.Write("precipitation.txt", rain);
        // With a tolerance of 0 a wetting column uses up its iterations, so the limit of 150 set
        // here is the number the notes must show.
        run.control += "[unsatzon_tuning]\nmax_error = 0\nmax_iterations = 150\n";
        run.threads = threads[t];
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        logs[t] = run.ModelLog();
    }
    // Equal text covers content and order at once, so the checks below need to parse just one of
    // the two logs.
    EXPECT_EQ(logs[0], logs[1]);
    // The steps that leave notes (the wetting ones; a column that comes to
    // rest meets even a tolerance of 0) note the 23 domain cells in row and
    // column order.
    std::vector<std::pair<int, int>> domain;
    // Rows outside, columns inside: this builds the order in which the notes of one step must
    // appear.
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (uzprofile::InDomain(row, column)) domain.emplace_back(row, column);
        }
    }
    std::vector<std::pair<int, int>> noted;
    for (const std::string& line : testsupport::SplitLines(logs[0])) {
        int day = 0, month = 0, hour = 0, row = 0, column = 0, iterations = 0;
        // All six numbers must be read for a line to count as a note. A line such as "mean soil
        // water content ..." yields none and is skipped.
        if (std::sscanf(line.c_str(), "%d.%d., %d h r=%d, c=%d : ziter=%d", &day, &month, &hour, &row, &column,
                        &iterations) != 6) {
            continue;
        }
        EXPECT_EQ(iterations, 150) << line;
        noted.emplace_back(row, column);
    }
    // Without this check an empty list would pass all that follows, since 0 is a multiple of 23
    // and the loop would not run.
    ASSERT_FALSE(noted.empty());
    // Notes come in whole blocks of 23, one block per step. This must hold before the loop,
    // because std::equal reads a full block from each start and would run past the end of an
    // incomplete one.
    ASSERT_EQ(noted.size() % domain.size(), 0u);
    for (std::size_t at = 0; at < noted.size(); at += domain.size()) {
        EXPECT_TRUE(std::equal(domain.begin(), domain.end(), noted.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }
}

}  // namespace unsatzon_startup_run_test
