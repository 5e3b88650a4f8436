// orvanvzo64 in dump mode on the saturated variant of the fixture uz-profile
// with heat transfer (method 1) and a station "temperature" of 100 deg C:
// the top layer heats beyond 70 deg C in the first step of every cell. The
// files of "-dumpmode:3", close after dump, repair after dump and the same
// files for one and eight threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"

namespace uz_dump_run_test {

using testsupport::DiagLine;
using testsupport::ProgramRun;
using testsupport::ReadLines;
using uzprofile::InDomain;
using uzprofile::Replace;

namespace {

// The saturated column with heat transfer (method 1) and air at 100 deg C;
// one thread.
void HotColumn(ProgramRun& run)
{
    // Puts the whole setup in the run before it starts. One thread is just the default here; a
    // test that needs more overwrites run.threads after this call, as the close-after-dump and
    // thread-count tests do.
    uzruns::Saturate(run);
    uzruns::HeatTransferAt(run, 1, 100.0);
    run.threads = "1";
}

// The bare entry, compared as a whole, line breaks included. The last announced repair carries the
// same text plus one more sentence, so the repair test appends to this string instead of keeping a
// second copy.
const char* kRepairEntry =
    "\n ---- command line option -repairAfterDump active! --------\nsetting the misbehaving parameter back to what is "
    "expected of it :-)";

// Counts entries equal to the whole text, not ones that merely contain it, so a message with
// altered dashes or line breaks yields 0.
long Count(const std::vector<std::string>& lines, const std::string& line)
{
    return std::count(lines.begin(), lines.end(), line);
}

}  // namespace

TEST(UzDumpRun, FirstThreeDumpedCellsWriteTheirFiles)
{
    ProgramRun run(uzprofile::FixtureFolder());
    HotColumn(run);
    // The number after the colon caps the dumps: the domain has more hot cells than three, yet
    // files come only from the first three in row order, all in the first step.
    run.Run({"-dumpmode:3"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<std::string> expected = {
        "MPI_0_heat(1)_dump_row_2_col_2_substep_1_2001010100",
        "MPI_0_heat(1)_dump_row_2_col_3_substep_1_2001010100",
        "MPI_0_heat(1)_dump_row_2_col_4_substep_1_2001010100",
    };
    std::vector<std::string> binary;
    std::vector<std::string> text;
    for (const std::string& name : expected) {
        binary.push_back(name + ".dmp");
        text.push_back(name + ".dmp_asc");
    }
    // The full list is compared, so a fourth dump or a missing one fails. The suffix ".dmp" must
    // not match the ".dmp_asc" files, otherwise this list would hold six names.
    EXPECT_EQ(run.OutNames("", ".dmp"), binary);
    EXPECT_EQ(run.OutNames("", ".dmp_asc"), text);
    // At 8 bytes a value, 21 arrays of 7 levels (0..6) take 1176 bytes, which leaves 128 for the
    // rest of the record.
    for (const std::string& name : binary) EXPECT_EQ(std::filesystem::file_size(run.Out(name)), 1304u) << name;
    for (const std::string& name : text) {
        const auto lines = ReadLines(run.Out(name));
        // One heading, six pairs for the layer values and one pair for the surface temperature: 1
        // + 6 * 2 + 2 = 15.
        ASSERT_EQ(lines.size(), 15u) << name;
        EXPECT_EQ(lines[0],
                  "this file contains some values in human readabel format for layered snow model and heat transfer "
                  "model");
        // The trailing blank ends each label, so a longer name with the same beginning does not
        // pass.
        const char* labels[] = {"theta_sl ", "SE_sl ", "temper_sl ", "lambda_sl ", "dEOverdT_sl ", "heatcap_sl "};
        for (std::size_t p = 0; p < 6; ++p) {
            // Each quantity takes two lines, the current value first and the dumped one below it.
            // For p = 2, temper_sl, these are lines[5] and lines[6].
            const std::string& current = lines[1 + 2 * p];
            const std::string& record = lines[2 + 2 * p];
            EXPECT_TRUE(current.starts_with(std::string("     ") + labels[p])) << current;
            EXPECT_TRUE(record.starts_with(std::string("dump.") + labels[p])) << record;
            // Every value is followed by a tab, the last one too, so six tabs mean six layers;
            // level 0 is not printed.
            EXPECT_EQ(std::count(current.begin(), current.end(), '\t'), 6) << current;
            EXPECT_EQ(std::count(record.begin(), record.end(), '\t'), 6) << record;
        }
        EXPECT_TRUE(lines[13].starts_with("    Tsurf ")) << lines[13];
        EXPECT_TRUE(lines[14].starts_with("dump.Tsurf ")) << lines[14];
        // The saturated column at the start of the step.
        EXPECT_EQ(lines[2], "dump.theta_sl 0.43\t0.43\t0.43\t0.43\t0.43\t0.43\t");
    }
}

TEST(UzDumpRun, CloseAfterDumpEndsTheRunAfterTheFirst)
{
    ProgramRun run(uzprofile::FixtureFolder());
    HotColumn(run);
    // With two threads at work there must still be exactly one dump and one closing message.
    run.threads = "2";
    run.Run({"-dumpmode", "-closeAfterDump"});
    EXPECT_EQ(run.result.exitStatus, err::kCloseAfterDump) << run.result.out;
    EXPECT_EQ(run.OutNames("", ".dmp").size(), 1u);
    EXPECT_EQ(run.OutNames("", ".dmp_asc").size(), 1u);
    EXPECT_EQ(Count(run.messages, DiagLine(0, "\n\n -------- command line option -closeAfterDump active! "
                                              "---------------------------------------------\n\n a dumpfile has been "
                                              "written and Orvan aborts now.\n-------------------------------------"
                                              "------------------------\n\n")),
              1);
}

TEST(UzDumpRun, RepairAfterDumpSetsTheTopLayerBack)
{
    ProgramRun run(uzprofile::FixtureFolder());
    HotColumn(run);
    run.Run({"-dumpmode:3", "-repairAfterDump", "-diaglevel:DEBUG"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.OutNames("", ".dmp").size(), 3u);
    EXPECT_EQ(run.OutNames("", ".dmp_asc").size(), 3u);
    std::vector<std::string> entries;
    for (const std::string& line : run.messages) {
        // Selecting by a fragment also catches entries with a different ending; the comparison
        // below then fixes their number, order and full wording.
        if (line.find("-repairAfterDump active!") != std::string::npos) entries.push_back(line);
    }
    // Three announced repairs, the third saying that later ones stay silent.
    const std::vector<std::string> expected = {
        DiagLine(4, kRepairEntry), DiagLine(4, kRepairEntry),
        DiagLine(4, std::string(kRepairEntry) + "\n continuing from now on without that message...")};
    EXPECT_EQ(entries, expected);
    // Repair must go on after the three dumps and messages are used up: layer 1 is held at exactly
    // 70 in every domain cell on all ten days.
    for (int day = 1; day <= 10; ++day) {
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                if (!InDomain(row, column)) continue;
                const auto T = uzruns::Temperatures(run, day, row, column);
                ASSERT_EQ(T.size(), 7u);
                EXPECT_EQ(T[1], 70.0) << "day " << day << " (" << row << ", " << column << ")";
            }
        }
    }

    // Without dump mode nothing is tested, so nothing is repaired.
    ProgramRun plain(uzprofile::FixtureFolder());
    HotColumn(plain);
    plain.Run({"-repairAfterDump"});
    ASSERT_EQ(plain.result.exitStatus, 0) << plain.result.out;
    EXPECT_TRUE(plain.OutNames("", ".dmp").empty());
    // Proves that the column really gets hotter than 70 when left alone, so the 70.0 above comes
    // from the repair.
    EXPECT_GT(uzruns::Temperatures(plain, 1, 2, 2).at(1), 70.0);
}

TEST(UzDumpRun, SameFilesForAnyThreadCount)
{
    std::vector<std::string> files[2];
    const char* threads[] = {"1", "8"};
    for (int t = 0; t < 2; ++t) {
        ProgramRun run(uzprofile::FixtureFolder());
        HotColumn(run);
        run.threads = threads[t];
        run.Run({"-dumpmode:5"});
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        // Only names are kept, since the run ends with each pass. They carry row, column, substep
        // and date, so equal lists mean that the same five cells were dumped.
        files[t] = run.OutNames("", ".dmp");
    }
    EXPECT_EQ(files[0].size(), 5u);
    EXPECT_EQ(files[0], files[1]);
}

// With layered snow (three snow layers of one snow type, the snow model on,
// heat transfer method 11) the record carries the snow layers: 14 + 7
// arrays of 3 + 6 + 1 levels, the four snow stacks of levels 0..3 and the
// four snow values (1968 bytes), and the text file the four snow pairs
// before the heat pairs (23 lines).
TEST(UzDumpRun, LayeredSnowFieldsInTheRecord)
{
    ProgramRun run(uzprofile::FixtureFolder());
    HotColumn(run);
    // Must come before the snow section is inserted: that section opens with the same "switch" and
    // "method" lines, and the search text would then no longer stand for the heat section alone.
    run.Edit("1       switch\n1       method\n", "1       switch\n11       method\n");
    run.control = Replace(
        run.control, "[snow_model]\n0       flow control parameter (0 = off)\n1440    time interval [min]\n",
        "[snow_model]\n1       flow control parameter\n1440    time interval [min]\n1       method\n1       transzone "
        "[K]\n0       T0R\n0       T0\n0.1     CWH\n0.5     CRFR\n3       DDF\n3       c0\n3       c1\n0.01    z0\n"
        "1       RMFMIN\n3       RMFMAX\n0.4     ALBsnow_min\n0.85    ALBsnow_max\nrain.grd\n0\nrain.stat 0\nsnow.grd\n"
        "0\nsnow.stat 0\nsnowdays.grd\n0\nsnowdays.stat 0\nsnowage.grd\n0\nsnowage.stat 0\nalbedo.stat 0\nsout.grd\n0\n"
        "sout.stat 0\nmelt.grd\n0\nmelt.stat 0\nssol.grd\n0\nsliq.grd\n0\nsnowstorage.stat 0\nstot.grd\n0\n0       "
        "readgrid\n");
    std::string snow = "[LayeredSnowModel]\n1       switch\n1       method\n400\n500\n0\n0\n0.1\n0\n1\n";
    for (const char* file : {"swes.stk", "swel.stk", "tsno.stk", "thsn.stk", "hhsn.stk", "hgsn.stk", "qusn.stk",
                             "thik.stk", "dens.stk", "uppr.grd"}) {
        snow += std::string(file) + "\n0\n";
    }
    // The three entries in "layers" give the three snow layers, all of snow type 1.
    snow += "[LayeredSnowProperties]\n1       number of snow types\n1 snow method MultipleHorizons {\n  layers = 1 1 1;\n"
            "  ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 10; Par_n = 2; Par_tau = 0.5;\n"
            "  thickness = 0.1; DryDensity = 100;\n}\n";
    // The marker is put back behind the new text, so the routing section keeps its heading.
    run.Edit("[SurfaceRoutingModel]", snow + "[SurfaceRoutingModel]");
    run.Run({"-dumpmode:1"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto binary = run.OutNames("", ".dmp");
    ASSERT_EQ(binary.size(), 1u);
    // 21 arrays of 10 levels take 1680 bytes, the four stacks of 4 levels 128 and the four single
    // values 32. That is 1840, and the remaining 128 are the same as in the record without snow.
    EXPECT_EQ(std::filesystem::file_size(run.Out(binary[0])), 1968u) << binary[0];
    const auto text = run.OutNames("", ".dmp_asc");
    ASSERT_EQ(text.size(), 1u);
    const auto lines = ReadLines(run.Out(text[0]));
    ASSERT_EQ(lines.size(), 23u);
    const char* snowLabels[] = {"swes ", "swel ", "thickSnow ", "densSnow "};
    for (std::size_t p = 0; p < 4; ++p) {
        EXPECT_TRUE(lines[1 + 2 * p].starts_with(std::string("     ") + snowLabels[p])) << lines[1 + 2 * p];
        EXPECT_TRUE(lines[2 + 2 * p].starts_with(std::string("dump.") + snowLabels[p])) << lines[2 + 2 * p];
        // One tab for each of the three snow layers.
        EXPECT_EQ(std::count(lines[1 + 2 * p].begin(), lines[1 + 2 * p].end(), '\t'), 3);
    }
    // The heat pairs start after the heading and four snow pairs: 1 + 4 * 2 = 9.
    EXPECT_TRUE(lines[9].starts_with("     theta_sl ")) << lines[9];
    EXPECT_EQ(std::count(lines[9].begin(), lines[9].end(), '\t'), 9);  // layers -2..6
}

// Without heat transfer and layered snow only the binary file is written:
// a base flow of 100 mm per step ("QB-Red.Faktor" 100 on the saturated
// column) fails the base-flow check ("dgw_"); repaired, the cells report
// 10 mm.
TEST(UzDumpRun, BaseflowDumpWithoutTextFile)
{
    ProgramRun run(uzprofile::FixtureFolder());
    // HotColumn is not used here, because heat transfer would bring in the temperature check and
    // the text file.
    uzruns::Saturate(run);
    run.threads = "1";
    run.Edit("0 0     QB-Red.Faktor", "100 100 QB-Red.Faktor");
    // Code 2 instead of 0 makes the run write the dated grid that is read back below.
    run.Edit("baseflow.grd\n0\n", "baseflow.grd\n2\n");
    uzruns::WriteDoubleGrids(run);
    run.Run({"-dumpmode:2", "-repairAfterDump"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<std::string> expected = {"MPI_0_dgw_dump_row_2_col_2_substep_1_2001010100.dmp",
                                               "MPI_0_dgw_dump_row_2_col_3_substep_1_2001010100.dmp"};
    EXPECT_EQ(run.OutNames("", ".dmp"), expected);
    EXPECT_TRUE(run.OutNames("", ".dmp_asc").empty());
    for (const std::string& name : expected) EXPECT_EQ(std::filesystem::file_size(run.Out(name)), 876u) << name;
    const auto baseflow = run.OutValues("baseflow_20010101.0000");
    ASSERT_EQ(baseflow.size(), 48u);
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            // The grid is stored row by row from index 0, so row 2, column 3 is at 1 * 8 + 2 = 10.
            // All domain cells must show 10 mm although only two were dumped.
            EXPECT_EQ(baseflow[static_cast<size_t>((row - 1) * 8 + column - 1)], 10.0) << row << ", " << column;
        }
    }
}

}  // namespace uz_dump_run_test
