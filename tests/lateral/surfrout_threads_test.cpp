// Surface routing on 100 x 100 rough cells gives the same statistics,
// stacks and state section, byte for byte, for any thread count and
// schedule; the tracer of method 1 keeps its mass every sub-step.
#include "lateral/surfrout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <omp.h>
#include <string>
#include <vector>

#include "frame/parallel.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace surfrout_threads_test {

namespace {

constexpr int kSide = 100;
constexpr double kNodata = -9999.0;

// The row pointers refer to this object's own vectors; Basin keeps each Field on the heap so that
// the pointers in the grid table stay good.
class Field {
public:
    explicit Field(double fill) : values_(kSide + 1, std::vector<double>(kSide + 1, fill)), rows_(kSide + 1)
    {
        for (int r = 0; r <= kSide; ++r) rows_[static_cast<size_t>(r)] = values_[static_cast<size_t>(r)].data();
    }
    double** data() { return rows_.data(); }

private:
    std::vector<std::vector<double>> values_;
    std::vector<double*> rows_;
};

// Half-hour steps of two soil sub-steps of 900 s, routing sub-steps of 150
// to 450 s, at most 15 sweeps (method 6).
std::string SectionText(int method)
{
    // Both bounds divide the soil sub-step of 900 s, 150 six times and 450 twice, so the model has
    // no reason to change them.
    return "[SurfaceRoutingModel]\n1       switch\n30      interval\n" + std::to_string(method) +
           "       method\nqdsr.txt 2001\nqisr.txt 2001\nqbsr.txt 2001\nqgsr.txt 2001\nvelo.stk\n0\nflux.stk\n"
           "0\n0.0001\n20\n0.000001\n15\n150\n450\n0.001\n1\n0\nsstor.txt 2001\n";
}

// The whole southern row and column 50 from row 61 down: 100 + 39 = 139 river cells.
bool IsRiver(int r, int c) { return r == kSide || (c == 50 && r > 60); }

struct Outcome {
    std::string statistics;  // the five files and the tracer's
    std::string state;
    // In this order: the velocity stack, the flux stack, the surface storage. The test finds the
    // end of the velocities by counting, so the order matters.
    std::vector<double> stacks;
};

struct Basin {
    testsupport::SmallModel model{testsupport::SmallGrid{kSide, kSide, 0.0, 0.0, 10.0, kNodata}};
    std::vector<std::unique_ptr<Field>> fields;
    int next = 1;
    std::unique_ptr<surfaceroutingclass> routing;
    std::vector<double> baseflow{0.0, 0.1};
    std::vector<double> baseflowTracer{0.0, 1.0};
    // Row 0 is the water, row 1 the tracer; within a row, index 1 is the subbasin.
    double* baseflowRows[2] = {baseflow.data(), baseflowTracer.data()};
    std::vector<double> directRecession{0.0, 60.0};
    std::vector<double> interRecession{0.0, 120.0};
    std::vector<TracerSettings> tracers{2};
    double** surface = nullptr;
    double** directflow = nullptr;
    double** interflow = nullptr;
    double** directTracer = nullptr;
    double** interTracer = nullptr;

    // The order is needed: first the grids and the control file, which the constructor reads, then
    // the arrays handed over, then the tracers, whose two concentration grids must already be
    // registered.
    explicit Basin(int method)
    {
        model.UseStatisticsRegistry();
        model.UseZoneRanking({0, 1}, {{0, 0, 0, 1.0, 0}, {kSide * kSide, kSide * kSide, 1, 1.0, kSide * kSide}});
        model.WorkInFolder();
        Put("[zone_grid]", [](int, int) { return 1.0; });
        Put("[elevation_model]", [](int r, int c) {
            // The land falls 0.3 m per row to the south, while the waves reach 0.8 m up and down.
            // They outweigh the fall in places, so the flow directions differ from cell to cell.
            return 200.0 - 0.3 * r - 0.1 * std::abs(c - 50) + 0.8 * std::sin(0.7 * r) * std::cos(0.5 * c);
        });
        Put("river_depth", [](int r, int c) { return IsRiver(r, c) ? 0.5 : kNodata; });
        Put("river_width", [](int r, int c) { return IsRiver(r, c) ? 2.0 : kNodata; });
        // The division is between integers: rows 1 to 20 get 3, rows 21 to 60 get 2 and rows 61 to
        // 100 get 1.
        Put("flow_times", [](int r, int) { return 1.0 + (kSide - r) / 40; });
        surface = Put("SurfStorSiltingUp", [](int, int) { return 0.0; });
        directflow = Put("directflow", [](int, int) { return 0.0; });
        interflow = Put("interflow", [](int, int) { return 0.0; });
        directTracer = Put("_CONC_QD_1_", [](int, int) { return 0.0; });
        interTracer = Put("_CONC_QI_1_", [](int, int) { return 0.0; });
        model.WriteControlFile(SectionText(method));
        routing = std::make_unique<surfaceroutingclass>(model.settings, "SurfaceRoutingModel", 2);
        routing->SetBaseflowArray(baseflowRows);
        routing->SetDirectflowRecession(directRecession.data());
        routing->SetInterflowRecession(interRecession.data());
        tracers[1].name = "chl";
        tracers[1].statext = "txt";
        tracers[1].gridext = "asc";
        tracers[1].statcode = 2001;
        int error = 0;
        routing->InitTracers(error, 1, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
        routing->ReadStorageContent(std::string("state.txt"), 0);
    }

    // Fills a new grid from a function of row and column and enters it in the table. The returned
    // rows stay valid for the life of the basin, so Run can write the inputs straight into them.
    template <typename Value>
    double** Put(const std::string& name, Value value)
    {
        fields.push_back(std::make_unique<Field>(0.0));
        double** g = fields.back()->data();
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) g[r][c] = value(r, c);
        }
        model.table[next].gridName = name;
        model.table[next].fileName = name + ".asc";
        model.table[next].data = g;
        ++next;
        return g;
    }

    // Two steps; rain of 10 to 20 mm with concentration 1 to 5 in the first
    // sub-step. With `checkTracer` every sub-step's tracer mass is checked.
    Outcome Run(bool checkTracer)
    {
        double** stored = routing->TracerStorage(1);
        for (int step = 1; step <= 2; ++step) {
            const ModelDate date{2020, 6, 1, step, 0};
            // Called once per step ahead of the soil sub-steps; RouteSubbasinStorages closes the
            // step after both of them.
            routing->ProcessFlowTimeZones(date, 1);
            for (int j = 1; j <= 2; ++j) {
                const bool rain = step == 1 && j == 1;
                double massIn = 0.0;
                for (int r = 1; r <= kSide; ++r) {
                    for (int c = 1; c <= kSide; ++c) {
                        // The remainder runs from 0 to 10, hence 10 to 20 mm. Cell (1, 1) gets 10
                        // + 10 % 11 = 20 mm with concentration 1 + 2 % 5 = 3, a tracer mass of 60.
                        const double fresh = rain && !IsRiver(r, c) ? 10.0 + (r * 7 + c * 3) % 11 : 0.0;
                        const double held = surface[r][c];
                        // The water still on the surface goes back into the direct runoff, so the
                        // routing starts from the whole amount, old and new.
                        directflow[r][c] = held + fresh;
                        // On input this grid holds mass, depth times concentration. A dry cell's
                        // stored concentration may be nodata, so it is left out rather than
                        // multiplied.
                        directTracer[r][c] = held * (held > 0.0 ? stored[r][c] : 0.0) + fresh * (1 + (r + c) % 5);
                        interflow[r][c] = rain ? 1.0 : 0.0;
                        interTracer[r][c] = rain ? 2.0 : 0.0;
                        massIn += directTracer[r][c];
                    }
                }
                routing->RouteSurfaceFlow(date, j);
                if (checkTracer) {
                    double massOut = 0.0;
                    for (int r = 1; r <= kSide; ++r) {
                        for (int c = 1; c <= kSide; ++c) {
                            massOut += surface[r][c] * stored[r][c];
                            // After the routing the tracer grid holds a concentration, so the mass
                            // is again a product. River cells pass their water on as direct
                            // runoff; what stays on the land is counted in the line above.
                            if (IsRiver(r, c)) massOut += directflow[r][c] * directTracer[r][c];
                        }
                    }
                    // The tolerance is relative to the mass put in, since the sum runs over 10000
                    // cells.
                    EXPECT_NEAR(massOut, massIn, 1e-9 * massIn) << "step " << step << " sub-step " << j;
                }
            }
            routing->RouteSubbasinStorages(date, 1);
        }
        Outcome out;
        for (SurfaceGrid which : {kVelocityStack, kFluxesStack}) {
            double*** stack = routing->Stack(which);
            for (int r = 1; r <= kSide; ++r) {
                for (int c = 1; c <= kSide; ++c) out.stacks.insert(out.stacks.end(), stack[r][c], stack[r][c] + 10);
            }
        }
        for (int r = 1; r <= kSide; ++r) out.stacks.insert(out.stacks.end(), surface[r] + 1, surface[r] + kSide + 1);
        // Released before the files are read, so that whatever the release still writes is in
        // them.
        routing->FreeArrays(false);
        routing.reset();
        for (const char* name : {"qdsr.txt", "qisr.txt", "qbsr.txt", "qgsr.txt", "sstor.txt", "chlSurfa.txt"}) {
            out.statistics += testsupport::ReadFile(model.file(name));
        }
        out.state = testsupport::ReadFile(model.file("state.txt"));
        return out;
    }
};

// Runs a whole basin under the given thread settings and puts the former ones back, so that later
// tests are not affected.
Outcome RunWith(int method, int threads, bool dynamic)
{
    const int savedThreads = omp_get_max_threads();
    omp_sched_t savedKind;
    int savedChunk = 0;
    omp_get_schedule(&savedKind, &savedChunk);
    omp_set_num_threads(threads);
    // Dynamic with chunk 1 deals out iterations one by one, so which thread gets which cells can
    // change from run to run. The setting reaches the loops that take their schedule at run time.
    omp_set_schedule(dynamic ? omp_sched_dynamic : omp_sched_static, dynamic ? 1 : 0);
    Outcome out;
    {
        // The inner block ends the basin's life, release included, before the thread settings are
        // restored.
        Basin basin(method);
        // The mass check is done in one run alone; the other thread settings are held to it by the
        // byte comparison.
        out = basin.Run(method == 1 && threads == 1);
    }
    omp_set_num_threads(savedThreads);
    omp_set_schedule(savedKind, savedChunk);
    return out;
}

}  // namespace

TEST(SurfaceRoutingThreads, ResultsDoNotDependOnTheThreadCountOrSchedule)
{
    const ScopedParallelWorkThreshold everyLoop(0);
    for (int method : {1, 6}) {
        SCOPED_TRACE("method " + std::to_string(method));
        const Outcome one = RunWith(method, 1, false);
        // Makes sure there is something to compare, since empty files would be equal too.
        ASSERT_GT(one.statistics.size(), 200u) << one.statistics;
        ASSERT_EQ(one.state.rfind("[SurfaceRoutingModel]\n1 (number of subasins)\n1 (number of tracers)\n", 0), 0u)
            << one.state;
        // Water moved: with method 1 it reached the rivers, and the
        // direct-runoff storage gives some; the levels of method 6 gain more
        // on this rough field than its rivers drain (what the relaxation
        // makes is taken off again), so they keep their water on the land.
        const size_t storage = one.state.find(" (QDd[0][1])");
        ASSERT_NE(storage, std::string::npos);
        if (method == 1) {
            // Goes back from the label to the start of its line, where the number stands; stod
            // stops at the blank after it.
            EXPECT_GT(std::stod(one.state.substr(one.state.rfind('\n', storage) + 1)), 0.01) << one.state;
        }
        // The velocity stack comes first with 100 x 100 x 10 = 100000 values.
        const auto velocities = one.stacks.begin() + kSide * kSide * 10;
        EXPECT_TRUE(std::any_of(one.stacks.begin(), velocities, [](double v) { return v > 0.0; }));
        for (const Outcome& other : {RunWith(method, 4, false), RunWith(method, 4, true)}) {
            EXPECT_EQ(other.statistics, one.statistics);
            EXPECT_EQ(other.state, one.state);
            ASSERT_EQ(other.stacks.size(), one.stacks.size());
            // Compares bits, not values, so even 0.0 against -0.0 counts as a difference. The
            // sizes are asserted first, which keeps the comparison within both arrays.
            EXPECT_EQ(std::memcmp(other.stacks.data(), one.stacks.data(), one.stacks.size() * sizeof(double)), 0);
        }
    }
}

}  // namespace surfrout_threads_test
