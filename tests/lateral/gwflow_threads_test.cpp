// The groundwater step gives the same heads, flows, balances and sweep
// counts, bit for bit, for any thread count and schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <omp.h>

#include "frame/parallel.h"
#include "tests/lateral/gwflow_fixture.h"
#include "tests/support/test_support.h"

namespace gwflow_threads_test {

using namespace gwtest;

namespace {

// Runs one groundwater case under several OpenMP settings and compares each result with a
// single-threaded run. The run structs do their work in the constructor: they set the thread
// count, build and step a model on the shared test grids, copy out what is to be compared and put
// the OpenMP settings back. Those settings outlive the model, so a run that left them changed
// would alter the tests after it. The tests first check that the reference run shows real movement
// or output, since two idle runs would agree trivially.
constexpr int kSide = 200;

// Two conducting layers with leakage between them on a tilted, wavy
// surface; layer 2 held at fixed heads along its west and east edges.
void PutGrids(Model& m)
{
    const double nodata = m.small.grid.nodata;
    const auto wave = [](int r, int c) { return std::sin(0.11 * r) * std::cos(0.07 * c); };
    // Cuts off the corner where row and column add up to 11 or less: in row 1 the domain starts at
    // column 11, in row 10 at column 2. Rows therefore differ in their number of active cells.
    m.Put("[zone_grid]", [](int r, int c) { return r + c < 12 ? -9999.0 : 1.0; });
    m.Put("[elevation_model]", [&](int r, int c) { return 300.0 + 0.05 * r + 0.03 * c + 2.0 * wave(r, c); });
    m.Put("soil_types", Constant(1.0));
    m.Put("groundwater_distance", [&](int r, int c) { return -1.0 - 0.5 * wave(c, r); });
    m.Put("groundwater_recharge", Constant(0.0));
    m.Put("baseflow", Constant(0.0));
    m.Put("aquifer_thickness_1", Constant(5.0));
    m.Put("aquifer_thickness_2", Constant(20.0));
    // wave stays within [-1, 1], so the factor runs from 0.5 to 2.5 and the conductivity stays
    // above 0. An offset of 1 or less would no longer guarantee that.
    m.Put("gw_k_x_1", [&](int r, int c) { return 1e-4 * (1.5 + wave(r, c)); });
    m.Put("gw_k_y_1", Constant(5e-5));
    m.Put("gw_k_x_2", Constant(2e-4));
    m.Put("gw_k_y_2", [&](int r, int c) { return 1e-4 * (1.2 + wave(c, r)); });
    m.Put("gw_storage_coeff_1", Constant(0.15));
    m.Put("gw_storage_coeff_2", Constant(5e-3));
    m.Put("gw_boundary_fix_h_1", Constant(nodata));
    // The 4 m head difference between the two edges drives flow through layer 2; nodata leaves the
    // cells between them without a fixed head.
    m.Put("gw_boundary_fix_h_2", [&](int, int c) { return c == 1 ? 295.0 : c == kSide ? 299.0 : nodata; });
    m.Put("gw_boundary_fix_q_1", Constant(nodata));
    m.Put("gw_boundary_fix_q_2", [&](int r, int) { return r == 100 ? 1e-7 : nodata; });
    m.Put("gw_kolmation_1", Constant(1e-6));
}

struct ThreadRun {
    std::vector<std::vector<double>> grids;
    // Order: step 1 layer 1, step 1 layer 2, step 2 layer 1, step 2 layer 2. Index 1 is thus layer
    // 2 after the first step.
    std::vector<int> sweeps;

    ThreadRun(int method, int threads, bool dynamic)
    {
        const int savedThreads = omp_get_max_threads();
        omp_sched_t savedKind;
        int savedChunk = 0;
        omp_get_schedule(&savedKind, &savedChunk);
        omp_set_num_threads(threads);
        // Chunk 1 hands out iterations singly, so the thread that gets a given one can change from
        // run to run; chunk 0 asks for the default static split. This setting reaches only loops
        // declared schedule(runtime).
        omp_set_schedule(dynamic ? omp_sched_dynamic : omp_sched_static, dynamic ? 1 : 0);

        Model m(testsupport::SmallGrid{.ncols = kSide, .nrows = kSide, .cellsize = 50.0});
        PutGrids(m);
        m.subSteps = 5;
        Section s;
        s.method = method;
        s.maxIterations = 100;
        s.maxError = 1e-7;
        s.relaxation = -1.0;
        s.interval = 60;
        m.Build(s);
        m.Start();
        for (int step = 1; step <= 2; ++step) {
            m.Step(step);
            for (int layer = 1; layer <= 2; ++layer) sweeps.push_back(m.gw->LastIteration(layer).sweeps);
        }
        for (const char* name : {"gw_head_1", "gw_head_2", "gw_flow_x_1", "gw_flow_y_2", "gw_balance1",
                                 "gw_balance2", "gw_leakage_1", "baseflow"}) {
            double** g = m.Grid(name);
            std::vector<double> cells;
            // Grid rows and columns count from 1, while the copy counts from 0: cell (r, c) lands
            // at (r - 1) * 200 + c - 1. Copying is needed because the model ends with this
            // constructor.
            for (int r = 1; r <= kSide; ++r) cells.insert(cells.end(), g[r] + 1, g[r] + kSide + 1);
            grids.push_back(std::move(cells));
        }
        m.Finish();
        omp_set_num_threads(savedThreads);
        omp_set_schedule(savedKind, savedChunk);
    }
};

TEST(GwThreads, ResultsDoNotDependOnTheThreadCountOrSchedule)
{
    for (const int method : {1, 2}) {
        const ThreadRun one(method, 1, false);
        const ThreadRun four(method, 4, false);
        const ThreadRun dynamic(method, 4, true);
        // The layers move: heads change, water leaks and flows back.
        ASSERT_NE(one.grids[1][kSide * 100 + 50], one.grids[1][kSide * 100 + 51]) << method;
        // Method 1 must iterate, or the comparison would not cover repeated sweeps; method 2 is
        // expected to finish in a single one.
        if (method == 1) {
            EXPECT_GT(one.sweeps[1], 1);
        } else {
            EXPECT_EQ(one.sweeps[1], 1);
        }
        for (const ThreadRun* other : {&four, &dynamic}) {
            EXPECT_EQ(other->sweeps, one.sweeps) << method;
            ASSERT_EQ(other->grids.size(), one.grids.size());
            for (size_t k = 0; k < one.grids.size(); ++k) {
                // Comparing bytes is stricter than ==: it also tells 0.0 from -0.0, and a
                // difference in the last bit fails.
                EXPECT_EQ(std::memcmp(other->grids[k].data(), one.grids[k].data(), one.grids[k].size() * sizeof(double)),
                          0)
                    << "method " << method << " grid " << k;
            }
        }
    }
}

// One tracer and a control point on the same case: the control-point file,
// the tracer grids and the tracer statistics agree byte for byte.
struct TracerRun {
    std::string controlPoint, statistics;
    std::vector<double> grids;

    explicit TracerRun(int threads)
    {
        const int savedThreads = omp_get_max_threads();
        omp_set_num_threads(threads);
        Model m(testsupport::SmallGrid{.ncols = kSide, .nrows = kSide, .cellsize = 50.0});
        PutGrids(m);
        m.Put("zonegrid_soilmodel", [](int r, int) { return r <= 100 ? 1.0 : 2.0; });
        m.Put("MPIRegions", Constant(0.0));
        m.small.UseStatisticsRegistry();
        m.small.settings.outputDirectory = m.small.dir.path().string() + "/";
        m.subSteps = 5;
        Section s;
        s.method = 2;
        s.interval = 60;
        s.controlCell = "100 57";
        m.Build(s);
        // Tracers count from 1: element 0 only fills the slot, and the tracer count passed to
        // InitTracers is 1, not the vector's size.
        std::vector<TracerSettings> t(2);
        t[1].name = "chl";
        t[1].gwini = 3.0;
        t[1].statext = "txt";
        t[1].gridext = "asc";
        t[1].statcode = 2001;
        t[1].radioactive = 1;
        t[1].half_time = 0.5;
        // Starts at a value other than 0, so the check below passes only if InitTracers itself
        // reports success.
        int error = -1;
        m.gw->InitTracers(error, 1, t.data(), m.small.registry.data(), kStatisticsRegistryCapacity);
        EXPECT_EQ(error, 0);
        double** c = m.Grid("concstor_tracer_1_layer_2_groundwater_flow");
        for (int r = 1; r <= kSide; ++r) {
            for (int col = 1; col <= kSide; ++col) {
                // Loads rows 81 to 119 with 101 in column 1 up to 300 in column 200, leaving
                // nodata cells alone. The uneven load gives the tracer differences to carry both
                // along and across the rows.
                if (c[r][col] > -9999.0 && r > 80 && r < 120) c[r][col] = 100.0 + col;
            }
        }
        for (int step = 1; step <= 3; ++step) m.Step(step);
        m.gw->FinishRun();
        for (const char* name : {"concstor_tracer_1_layer_1_groundwater_flow", "concstor_tracer_1_layer_2_groundwater_flow",
                                 "concflux_tracer_1_groundwater_flow"}) {
            double** g = m.Grid(name);
            for (int r = 1; r <= kSide; ++r) grids.insert(grids.end(), g[r] + 1, g[r] + kSide + 1);
        }
        controlPoint = testsupport::ReadFile(m.small.file("gwpoint.txt"));
        statistics = testsupport::ReadFile(m.small.file("chlgrou2.txt"));
        m.gw->FreeTracers();
        m.Finish();
        omp_set_num_threads(savedThreads);
    }
};

TEST(GwThreads, TracerAndControlPointDoNotDependOnTheThreadCount)
{
    const TracerRun one(1);
    const TracerRun four(4);
    // Three steps of five sub-steps give 15 lines, plus one more. Checking the count first keeps
    // two empty files from passing as equal.
    ASSERT_EQ(std::count(one.controlPoint.begin(), one.controlPoint.end(), '\n'), 1 + 3 * 5);
    ASSERT_GT(std::count(one.statistics.begin(), one.statistics.end(), '\n'), 3) << one.statistics;
    EXPECT_EQ(four.controlPoint, one.controlPoint);
    EXPECT_EQ(four.statistics, one.statistics);
    // Must stop the test on a mismatch, because memcmp below reads the reference's length from
    // both buffers.
    ASSERT_EQ(four.grids.size(), one.grids.size());
    EXPECT_EQ(std::memcmp(four.grids.data(), one.grids.data(), one.grids.size() * sizeof(double)), 0);
}

}  // namespace

}  // namespace gwflow_threads_test
