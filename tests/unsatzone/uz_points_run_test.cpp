// orvanvzo64 on the saturated variant of the fixture uz-profile (the table
// at the ground, every layer at theta_s 0.43, no evapotranspiration: no
// water moves), ten daily steps: the control-point files of cell (3, 3) and
// the field-capacity and relative-moisture grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"

namespace uz_points_run_test {

namespace fs = std::filesystem;
using testsupport::ReadLines;
using uzprofile::BasinGrid;
using uzprofile::InDomain;
using uzprofile::kNodata;

using testsupport::ProgramRun;

namespace {

// Cuts the line at each tab and keeps empty fields, so there is one field more than there are
// tabs: a, two tabs and b give three, the middle one empty. The size checks below count columns
// this way.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

}  // namespace

TEST(UzPointsRun, ControlPointFilesOfTheSaturatedColumn)
{
    ProgramRun run(uzprofile::FixtureFolder());
    uzruns::Saturate(run);
    uzruns::ControlPoint(run, 3, 3);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;

    // The layer names follow the cell name without a tab, so the first value column is headed
    // theta[3][3][1]. The header ends in a tab, while the theta records end in their last value.
    const std::string layers = "[1]\t[2]\t[3]\t[4]\t[5]\t[6]\t";
    const auto theta = ReadLines(run.Out("theta.txt"));
    ASSERT_EQ(theta.size(), 11u);
    EXPECT_EQ(theta[0], "YY\tMM\tDD\tHH\ttheta[3][3]" + layers);
    for (int d = 1; d <= 10; ++d) {
        EXPECT_EQ(theta[static_cast<size_t>(d)],
                  "2001\t1\t" + std::to_string(d) + "\t0\t0.43\t0.43\t0.43\t0.43\t0.43\t0.43");
    }
    EXPECT_EQ(ReadLines(run.Out("qb.txt"))[0], "YY\tMM\tDD\tHH\tq_bottom[3][3]" + layers);
    EXPECT_EQ(ReadLines(run.Out("hhyd.txt"))[0], "YY\tMM\tDD\tHH\thhyd[3][3]" + layers);
    EXPECT_EQ(ReadLines(run.Out("inter.txt"))[0], "YY\tMM\tDD\tHH\tinterflow_per_layer[3][3]" + layers);
    // Here a [0] and a tab stand between the name and the six layers, which makes the seven values
    // per record counted at the end of the test.
    EXPECT_EQ(ReadLines(run.Out("etr.txt"))[0],
              "YY\tMM\tDD\tHH\tetr[3][3](etr[0] is evaporation from first layer)[0]\t" + layers);
    const auto other = ReadLines(run.Out("other.txt"));
    ASSERT_EQ(other.size(), 11u);
    EXPECT_EQ(other[0],
              "YY\tMM\tDD\tHH\totherdata[3][3]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN"
              "\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE\tLAI_1\tVCF_1\tRSC_1\tRSI_1\tROOT_1\tZ0_1");
    for (size_t d = 1; d <= 10; ++d) {
        // Four date fields come first, so 4 + k is the k-th name of the header counted from 0:
        // QINF is k = 3, ROOT_1 is k = 22, and 24 names make 28 fields.
        const auto f = Fields(other[d]);
        ASSERT_EQ(f.size(), 4u + 24u) << other[d];
        EXPECT_EQ(f[4 + 4], "-9999") << "GWIN: grid not bound";
        EXPECT_EQ(f[4 + 13], "0") << "GWST";
        EXPECT_EQ(f[4 + 14], "1") << "GWLEVEL";
        EXPECT_EQ(f[4 + 15], "500") << "ROOT";
        EXPECT_EQ(f[4 + 3], "0") << "QINF";
        EXPECT_EQ(f[4 + 22], "0.5") << "ROOT_1";
    }
    for (size_t d = 1; d <= 10; ++d) EXPECT_EQ(Fields(ReadLines(run.Out("etr.txt"))[d]).size(), 4u + 7u);

    // One flush each at the end of the run, 10 records of (6 + 4) doubles.
    for (const char* name : {"qb.txt", "theta.txt", "hhyd.txt", "other.txt", "etr.txt", "inter.txt"}) {
        // At 8 bytes a double, 10 x 10 x 8 gives the 800 bytes. The same figure is expected for
        // other.txt with its 24 value columns, so it does not follow the width of the record.
        EXPECT_TRUE(run.Logged(4, std::string("write out/") + name + "(800 of 2097152 buffer-bytes)")) << name;
    }
}

// The five derived grids as variable grids written every step: roots
// 0.5 m, theta at 3.45 m 0.163271, the share capped at 100.
TEST(UzPointsRun, FieldCapacityGridsOfTheSaturatedColumn)
{
    ProgramRun run(uzprofile::FixtureFolder());
    uzruns::Saturate(run);
    std::string grids;
    // The order ties each name to its value in expected. A further grid needs a value there, a
    // higher loop bound than 5 and a higher count than 13 in the control file.
    const char* names[] = {"minFieldCapacity_mm", "maxFieldCapacity_mm", "usableFieldCapacity_mm",
                           "usableFieldCapacity_perc", "SB_1_REL_grid"};
    for (const char* name : names) grids += std::string(name) + ".asc " + name + " 0 0\n2\n2\n";
    run.Edit("8       number of variable grids\n", "13      number of variable grids\n" + grids);
    uzruns::WriteDoubleGrids(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    // With theta_r 0.078, theta_s 0.43 and roots of 500 mm: 0.078 x 500 = 39; (0.163271 - 0.078) x
    // 500 = 42.6355; (0.43 - 0.078) x 500 = 176. As 176 exceeds 42.6355, the share is cut to 100.
    const double expected[] = {39.0, 42.635579, 176.0, 100.0, 1.0};
    for (int i = 0; i < 5; ++i) {
        for (int day : {1, 10}) {
            char file[96];
            std::snprintf(file, sizeof file, "%s_200101%02d.0000", names[i], day);
            const auto cells = run.OutValues(file);
            ASSERT_EQ(cells.size(), 48u) << file;
            for (int row = 1; row <= 6; ++row) {
                for (int column = 1; column <= 8; ++column) {
                    // Values run along the rows from (1, 1), so cell (3, 3) is at 2 x 8 + 2 = 18.
                    // Nodata is expected on the rim and also in the hole at (3, 6).
                    const double want = InDomain(row, column) ? expected[i] : kNodata;
                    EXPECT_NEAR(cells[static_cast<size_t>((row - 1) * 8 + column - 1)], want, 5e-6)
                        << file << " (" << row << ", " << column << ")";
                }
            }
        }
    }
}

// A control point (3, 3) a dynamic glacier covers fully (its extent and the
// former one, as the snow model's glaciers keep them): the solver does not
// compute it, so its column values are nodata; its grid values are the
// cell's own.
TEST(UzPointsRun, ControlPointTheSolverDoesNotCompute)
{
    ProgramRun run(uzprofile::FixtureFolder());
    uzruns::Saturate(run);
    uzruns::ControlPoint(run, 3, 3);
    run.Write("glacier.asc", BasinGrid([](int row, int column) {
                  return !InDomain(row, column) ? kNodata : row == 3 && column == 3 ? 1.0 : 0.0;
              }));
    // One file serves under both grid names, so the present and the former extent are equal; the
    // two added entries turn the count of 4 into 6.
    run.Edit("4       number of standard grids\n",
             std::string("6       number of standard grids\nglacier.asc ") + gridname::kGlacierizedCells +
                 " 0\nglacier.asc " + gridname::kGlacierizedCellsOld + " 0\n");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const auto other = ReadLines(run.Out("other.txt"));
    const auto etr = ReadLines(run.Out("etr.txt"));
    const auto interflow = ReadLines(run.Out("inter.txt"));
    ASSERT_EQ(other.size(), 11u);
    ASSERT_EQ(etr.size(), 11u);
    ASSERT_EQ(interflow.size(), 11u);
    for (size_t d = 1; d <= 10; ++d) {
        // The saturated column without a glacier has QINF 0, so nodata here tells a cell left out
        // from one without infiltration, while ROOT_1 keeps its 0.5.
        EXPECT_EQ(Fields(other[d]).at(4 + 3), "-9999") << "QINF";
        EXPECT_EQ(Fields(other[d]).at(4 + 22), "0.5") << "ROOT_1";
        EXPECT_EQ(Fields(other[d]).at(4 + 0), "0") << "QD of the glacierized cell";
        const auto e = Fields(etr[d]);
        for (size_t k = 4; k < e.size(); ++k) EXPECT_EQ(e[k], "-9999") << etr[d];
        const auto i = Fields(interflow[d]);
        for (size_t k = 4; k < i.size(); ++k) EXPECT_EQ(i[k], "-9999") << interflow[d];
    }
}

}  // namespace uz_points_run_test
