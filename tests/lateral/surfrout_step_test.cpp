// The routing of a soil sub-step on a slope of 5 rows x 4 columns of 10 m
// that falls one metre per row towards the river cells of row 5: water is
// neither made nor lost, and the sub-step rules.
#include "lateral/surfrout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "lateral/surfrout_kernels.h"
#include "tests/support/small_model.h"

namespace surfrout_step_test {

namespace {

using testsupport::CodeOf;

constexpr int kRows = 5;
constexpr int kColumns = 4;
constexpr double kNodata = -9999.0;

class Field {
public:
    explicit Field(double fill = 0.0) : values_(kRows + 1, std::vector<double>(kColumns + 1, fill)), rows_(kRows + 1)
    {
        for (int r = 0; r <= kRows; ++r) rows_[static_cast<size_t>(r)] = values_[static_cast<size_t>(r)].data();
    }
    double** data() { return rows_.data(); }
    double* operator[](int r) { return rows_[static_cast<size_t>(r)]; }

private:
    std::vector<std::vector<double>> values_;
    std::vector<double*> rows_;
};

std::string SectionText(int method)
{
    return "[SurfaceRoutingModel]\n1       switch\n60      interval\n" + std::to_string(method) +
           "       method\nqdsr.txt 2001\nqisr.txt 2001\nqbsr.txt 2001\nqgsr.txt 2001\nvelo.stk\n0\nflux.stk\n"
           "0\n0.0001\n20\n0.000001\n50\n6\n900\n0.001\n1\n0\nsstor.txt 2001\n";
}

struct Slope {
    testsupport::SmallModel model{testsupport::SmallGrid{kColumns, kRows, 0.0, 0.0, 10.0, kNodata}};
    std::vector<std::unique_ptr<Field>> fields;
    int next = 1;
    double** surface = nullptr;
    double** directflow = nullptr;
    std::unique_ptr<surfaceroutingclass> routing;

    explicit Slope(int method)
    {
        model.UseStatisticsRegistry();
        model.UseZoneRanking({0, 1}, {{0, 0, 0, 1.0, 0}, {20, 20, 1, 1.0, 20}});
        model.WorkInFolder();
        Register("[zone_grid]", 1.0);
        Field& z = Register("[elevation_model]", 0.0);
        Field& depth = Register("river_depth", kNodata);
        Field& width = Register("river_width", kNodata);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) z[r][c] = 100.0 - r;
        }
        for (int c = 1; c <= kColumns; ++c) {
            depth[kRows][c] = 0.5;
            width[kRows][c] = 2.0;
        }
        surface = Register("SurfStorSiltingUp", 0.0).data();
        directflow = Register("directflow", 0.0).data();
        Register("interflow", 0.0);
        model.WriteControlFile(SectionText(method));
        routing = std::make_unique<surfaceroutingclass>(model.settings, "SurfaceRoutingModel", 1);
    }
    ~Slope()
    {
        if (routing) routing->FreeArrays(false);
    }

    Field& Register(const std::string& name, double fill)
    {
        fields.push_back(std::make_unique<Field>(fill));
        model.table[next].gridName = name;
        model.table[next].fileName = name + ".asc";
        model.table[next].data = fields.back()->data();
        ++next;
        return *fields.back();
    }

    // What the unsaturated zone leaves on the surface: the storage it took
    // up plus `land` mm on every land cell. Returns the sum.
    double LeaveOnSurface(double land)
    {
        double sum = 0.0;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) {
                directflow[r][c] = surface[r][c] + (r < kRows ? land : 0.0);
                sum += directflow[r][c];
            }
        }
        return sum;
    }
    double RiverWater() const
    {
        double sum = 0.0;
        for (int c = 1; c <= kColumns; ++c) sum += directflow[kRows][c];
        return sum;
    }
    double SurfaceWater() const
    {
        double sum = 0.0;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) sum += surface[r][c];
        }
        return sum;
    }
};

}  // namespace

TEST(SurfaceRoutingStep, EverySubStepKeepsTheWaterOfTheExplicitMethods)
{
    for (int method = 1; method <= 5; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        Slope slope(method);
        double handed = 0.0;
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE("sub-step " + std::to_string(step));
            const double in = slope.LeaveOnSurface(step == 1 ? 10.0 : 0.0);
            const ModelDate date{};
            slope.routing->RouteSurfaceFlow(date, 1);
            const double river = slope.RiverWater();
            const double stored = slope.SurfaceWater();
            EXPECT_NEAR(river + stored, in, 1e-9 * 160.0);
            // The released water is what the start and end sums differ by.
            EXPECT_NEAR(slope.routing->Released(1), river, 1e-9 * 160.0);
            EXPECT_EQ(slope.routing->StartSum(1).weightCount, 20.0);
            EXPECT_EQ(slope.routing->EndSum(1).weightCount, 20.0);
            for (int c = 1; c <= kColumns; ++c) {
                EXPECT_EQ(slope.surface[kRows][c], 0.0);
                for (int r = 1; r < kRows; ++r) {
                    EXPECT_EQ(slope.directflow[r][c], 0.0);
                    EXPECT_GE(slope.surface[r][c], 0.0);
                }
            }
            handed += river;
        }
        // The rivers receive water.
        EXPECT_GT(handed, 0.0);
        const double dt = slope.routing->RoutingSubStep();
        EXPECT_GE(dt, 6.0);
        EXPECT_LE(dt, 900.0);
    }
}

TEST(SurfaceRoutingStep, NotYetBuiltPathsStop)
{
    Slope slope(6);
    const ModelDate date{};
    EXPECT_EQ(CodeOf([&] { slope.routing->RouteSurfaceFlow(date, 1); }), err::kNotAvailable);
}

TEST(SurfaceRoutingStep, SubStepRule)
{
    struct Case {
        double soilStep, stable, minStep, maxStep, dt;
    };
    const Case cases[] = {
        {3600.0, 50.0, 6.0, 900.0, 3600.0 / 73.0},    // from the fastest flow
        {3600.0, 2.0, 6.0, 900.0, 6.0},               // clamped to the shortest
        {3600.0, surfrout::kNoFlowSubStep, 6.0, 900.0, 900.0},  // no flow: the longest
        {3600.0, 1e-300, 6.0, 900.0, 6.0},            // T / t_s beyond any int
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stable);
        const surfrout::SubStepPlan plan = surfrout::PlanSubSteps(k.soilStep, k.stable, k.minStep, k.maxStep);
        EXPECT_DOUBLE_EQ(plan.dt, k.dt);
        EXPECT_EQ(plan.count, static_cast<int>(std::floor(k.soilStep / plan.dt)) + 1);
    }
    EXPECT_TRUE(surfrout::RoutesSoilStep(3600.0, 6.0));
    EXPECT_FALSE(surfrout::RoutesSoilStep(60.0, 120.0));
}

TEST(SurfaceRoutingStep, OutflowIsLimitedToTheWaterHeld)
{
    // Cell of 10 m, 60 s: 1 m3/s sends 600 mm.
    struct Case {
        const char* what;
        double storage;
        double east;
        double expected;
    };
    const Case cases[] = {
        {"more than held", 300.0, 1.0, 0.5},
        {"less than held", 900.0, 1.0, 1.0},
        {"nothing held", 0.0, 1.0, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        double fluxes[9] = {7.0, 0.0, 0.0, k.east, 0.0, -1.0, 0.0, 0.0, 0.0};
        surfrout::LimitOutflow(fluxes, k.storage, 10.0, 60.0);
        EXPECT_DOUBLE_EQ(fluxes[3], k.expected);
        EXPECT_EQ(fluxes[5], -1.0);  // inflow-side values stay
        EXPECT_EQ(fluxes[0], 7.0);
    }
}

}  // namespace surfrout_step_test
