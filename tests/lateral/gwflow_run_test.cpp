// The groundwater model in the real program, under the soil column of the
// example (make_example_basin --uz-column: one cell of 3 m of soil in a 3 x 3
// grid, hourly steps): two layers, the lower one confined and fed by a fixed
// inflow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace gwflow_run_test {

using testsupport::ProgramRun;

namespace {

constexpr double kFixedInflow = 1e-8;  // [m/s] into layer 2

// The layer grids as standard grids of the control file, and the section.
void WithGroundwater(ProgramRun& run, const std::string& controlCell)
{
    run.MakeExample({"--uz-column", "--days", "2"});
    run.threads = "1";
    const std::string header = "ncols 3\nnrows 3\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\n"
                               "NODATA_value -9999\n";
    const std::vector<std::pair<std::string, double>> grids = {
        {"aquifer_thickness_1", 5.0},  {"aquifer_thickness_2", 10.0},     {"gw_k_x_1", 1e-4},
        {"gw_k_y_1", 1e-4},            {"gw_k_x_2", 1e-4},                {"gw_k_y_2", 1e-4},
        {"gw_storage_coeff_1", 0.2},   {"gw_storage_coeff_2", 1e-3},      {"gw_boundary_fix_h_1", -9999.0},
        {"gw_boundary_fix_h_2", -9999.0}, {"gw_boundary_fix_q_1", -9999.0}, {"gw_boundary_fix_q_2", kFixedInflow},
        {"gw_kolmation_1", 1e-9}};
    std::string standard;
    for (const auto& [name, value] : grids) {
        char v[32];
        std::snprintf(v, sizeof v, "%.17g", value);
        const std::string row = std::string(v) + " " + v + " " + v + "\n";
        run.Write(name + ".asc", header + row + row + row);
        standard += name + ".asc " + name + " 0\n";
    }
    run.Edit("[standard_grids]\n1       number of standard grids\nzone.asc zonegrid_soilmodel 0\n",
             "[standard_grids]\n" + std::to_string(grids.size() + 1) +
                 "       number of standard grids\nzone.asc zonegrid_soilmodel 0\n" + standard);
    std::string layers;
    for (const char* m : {"1", "2"}) {
        layers += std::string("heads") + m + ".asc\n1\nflowx" + m + ".asc\n0\nflowy" + m + ".asc\n0\nbalance" + m +
                  ".asc\n1\n";
    }
    run.Edit("[groundwater_flow]\n0       flow control parameter (0 = off)\n60      time interval [min]\n",
             "[groundwater_flow]\n1       flow control parameter\n60      time interval [min]\n1       method\n"
             "100     maxiter\n1e-10   maxerror_allowed\n1       alpha\n1       sor-parameter\n"
             "0       grid read parameter\n2       number of layers\n" +
                 controlCell + "     control cell\ngwpoint.txt   control point file\n0       Use-Pond-Flag\n" +
                 layers);
}

double Centre(const std::vector<double>& values) { return values.size() > 4 ? values[4] : -1e300; }

TEST(GwRun, BalancesOfBothLayersAfterTwoDays)
{
    ProgramRun run;
    WithGroundwater(run, "0 0");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    EXPECT_TRUE(run.Logged(3, "in modul groundwater_flow: Use-Pond-Flag is 0; --> no PONDs will be used in GW-Model"));
    // Layer 2 is confined: its balance shows exactly the fixed inflow of
    // the last hour, which the balance does not count; layer 1 balances.
    EXPECT_NEAR(Centre(run.OutValues("balance2.asc")), kFixedInflow * 3600.0 * 1000.0, 1e-7);
    EXPECT_NEAR(Centre(run.OutValues("balance1.asc")), 0.0, 1e-7);
    const double h2 = Centre(run.OutValues("heads2.asc"));
    EXPECT_GT(h2, Centre(run.OutValues("heads1.asc"))) << "fed from below, layer 2 stands higher";
    EXPECT_GT(Centre(run.OutValues("heads2_old.asc")), 0.0);
}

// The control cell in the middle of the column: one record per sub-step,
// the last one holding the heads the head grids show at the end.
TEST(GwRun, ControlPointFile)
{
    ProgramRun run;
    WithGroundwater(run, "2 2");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    const std::string text = run.Read("out/gwpoint.txt");
    ASSERT_EQ(text.rfind("YY\tMM\tDD\tHH\tcontrol_point_fluxes[2][2][lr: 1, 1]\t", 0), 0u) << text.substr(0, 200);
    std::vector<std::vector<double>> records;
    for (size_t start = text.find('\n'); start + 1 < text.size();) {
        const size_t end = text.find('\n', start + 1);
        std::vector<double> values;
        const std::string line = text.substr(start + 1, end - start - 1);
        for (const char* p = line.c_str(); *p != '\0';) {
            char* next = nullptr;
            values.push_back(std::strtod(p, &next));
            p = *next == '\t' ? next + 1 : next;
        }
        records.push_back(values);
        start = end;
    }
    ASSERT_GE(records.size(), 48u) << "at least one record per hourly step of two days";
    EXPECT_EQ(records.size() % 48, 0u);
    const std::vector<double>& last = records.back();
    ASSERT_EQ(last.size(), 4u + 12u);
    EXPECT_NEAR(last[4], Centre(run.OutValues("heads1.asc")), 5e-4) << "six digits";
    EXPECT_NEAR(last[10], Centre(run.OutValues("heads2.asc")), 5e-4);
    EXPECT_EQ(last[9], last[15]) << "the baseflow is the same in both layers";
    // All records fit in the buffer: appended once, at the end of the run.
    EXPECT_EQ(run.Count(4, "write out/gwpoint.txt(" + std::to_string(17 * records.size() * 8) +
                               " of 2097152 buffer-bytes)"),
              1)
        << run.ModelLog();
}

}  // namespace

}  // namespace gwflow_run_test
