// The solver's cell loop with heat transfer on a 5 x 4 grid of saturated
// six-layer loam columns (0.1 0.2 0.3 0.4 0.5 0.5 m, the table at the
// ground, no water input: no water moves; ground 500 m + column, lower
// boundary 12 - 0.007 ground): the temperature profiles of the explicit and
// implicit schemes, the profile of a glacierized cell copied from its donor,
// the same results for any thread count and schedule, no allocation after
// the first sub-interval. (Counted allocations: see column_grid_solver_test.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <omp.h>
#include <string>
#include <vector>

#include "frame/parallel.h"
#include "tests/unsatzone/column_grid/column_grid_store.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/soil_thermal_completion.h"
#include "unsatzone/unsatzon_state_kernels.h"

// Allocations of the process so far (column_grid_solver_test.cpp).
long CountedAllocations();

namespace column_heat_grid_test {

using namespace unsatkernels;

namespace {

SoilTableEntry SixLayerLoam(double ksat)
{
    std::vector<SoilTableEntry> table(2);
    table[1] = SoilTableEntry(1);
    table[1].ReadEntry(nullptr, "1 loam method MultipleHorizons { layers = 1 1 1 1 1 1; ksat = " +
                                    std::to_string(ksat) +
                                    "; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;"
                                    " thickness = 0.1 0.2 0.3 0.4 0.5 0.5; }");
    CompleteSoilThermalValues(table.data(), 1, HeatTransferParameters{});
    return table[1];
}

struct HeatGrid : columntest::ColumnGridStore {
    std::vector<ThermalLayerCache> caches;
    std::vector<std::vector<double>> thresholds;
    ColumnHeatBinding heat;

    // twoSoils: soil 2 (in even columns) drains and the rows alternate
    // between 1 mm per step and none.
    HeatGrid(int method, bool twoSoils = false, bool glacierCell = false)
        : ColumnGridStore(5, 4, 6, {SixLayerLoam(1e-5), SixLayerLoam(1e-5), SixLayerLoam(1e-4)}, 0.0)
    {
        caches = BuildThermalCaches(soils, heat.physics.lamWat);
        thresholds = BuildThawThresholds(soils, 0.5);
        b.zone[5][1] = nodata;
        b.glacier = NewGrid(0.0);
        if (glacierCell) b.glacier[3][3] = 1.0;
        for (int row = 0; row <= rows; ++row) {
            for (int col = 0; col <= cols; ++col) {
                b.groundwaterLevel[row][col] = 1.0;
                b.thetaAtGroundwater[row][col] = 0.43;
            }
        }
        for (double*** out : {&b.directflow, &b.interflow, &b.baseflow, &b.realTranspiration0, &b.realEvaporation,
                              &b.infiltrationExcess, &b.totalInfiltration, &b.recharge, &b.percolation,
                              &b.capillaryRise}) {
            *out = NewGrid(0.0);
        }
        heat.scheme = HeatSchemeOf(method);
        heat.nrows = rows;
        heat.ncols = cols;
        heat.temperature = NewStack();
        heat.liquidShare = NewStack();
        heat.airTemperature = NewGrid(5.0);
        heat.lowerBoundary = NewGrid(nodata);
        heat.caches = &caches;
        heat.thresholds = &thresholds;
        heat.thawDepth = NewGrid(0.0);
        b.heat = &heat;
        for (int row = 1; row <= rows; ++row) {
            for (int col = 1; col <= cols; ++col) {
                const double ground = 500.0 + col;
                if (twoSoils && col % 2 == 0) b.soilTypes[row][col] = 2.0;
                if (twoSoils) b.waterInput[row][col] = row % 2 == 1 ? 1.0 : 0.0;
                double* h = b.geodetic[row][col];
                double* t = b.theta[row][col];
                LayerBoundaries(soils[1], n, ground, h);
                for (int k = 0; k <= n; ++k) t[k] = 0.43;
                HydraulicHeads(soils[1], n, h, t, b.heads[row][col]);
                const double tLower = 12.0 - 0.007 * ground;
                heat.lowerBoundary[row][col] = tLower;
                // Linear in depth between the air (5 deg C) and the lower
                // boundary at the bottom of the profile.
                double* T = heat.temperature[row][col];
                T[0] = 5.0;
                for (int k = 1; k <= n; ++k) {
                    const double centre = ground - (h[k - 1] + h[k]) / 2.0;
                    T[k] = 5.0 + (tLower - 5.0) * centre / (ground - h[n]);
                }
                for (int k = 0; k <= n; ++k) heat.liquidShare[row][col][k] = 1.0;
            }
        }
    }

    std::vector<double> Profile(int row, int col) const
    {
        return std::vector<double>(heat.temperature[row][col] + 1, heat.temperature[row][col] + n + 1);
    }
};

// Daily steps from day `first` on: air 5 deg C on day 1, then 15 deg C.
void RunDays(HeatGrid& g, ColumnGridSolver& solver, int first, int days)
{
    ColumnGridSettings settings;
    settings.moduleStepMinutes = 1440;
    settings.iteration = {1e-5, 100.0, 10};
    std::vector<IterationLogNote> notes;
    for (int day = first; day < first + days; ++day) {
        for (int r = 1; r <= g.rows; ++r) {
            for (int c = 1; c <= g.cols; ++c) g.heat.airTemperature[r][c] = day == 1 ? 5.0 : 15.0;
        }
        solver.SolveColumns(g.b, settings, notes);
    }
}

std::vector<double> All(const HeatGrid& g)
{
    return g.AllValues();
}

void ExpectProfile(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                   const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << ", level " << k + 1;
    }
}

}  // namespace

TEST(ColumnHeatGrid, SaturatedColumnsKeepAndThenFollowTheirSteadyState)
{
    omp_set_num_threads(2);
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
    const std::vector<double> start{5.086975, 5.347900, 5.782775, 6.391600, 7.174375, 8.044125};
    struct Case {
        int method;
        std::vector<double> day2;
    };
    const Case cases[] = {
        {1, {12.958129, 7.711411, 5.989273, 6.398384, 7.174479, 8.044126}},
        {11, {12.917649, 7.685022, 5.996367, 6.399333, 7.174512, 8.044127}},
    };
    for (const Case& c : cases) {
        const std::string what = "method " + std::to_string(c.method);
        HeatGrid g(c.method);
        ColumnGridSolver solver(g.n, omp_get_max_threads());
        RunDays(g, solver, 1, 1);
        ExpectProfile(g.Profile(3, 3), start, 1e-6, what + ", day 1");
        EXPECT_EQ(g.b.theta[3][3][6], 0.43);
        RunDays(g, solver, 2, 1);
        ExpectProfile(g.Profile(3, 3), c.day2, 1e-6, what + ", day 2");
        RunDays(g, solver, 3, 363);
        ExpectProfile(g.Profile(3, 3), {14.836975, 14.347900, 13.532775, 12.391600, 10.924375, 9.294125}, 1e-5,
                      what + ", day 365");
        EXPECT_EQ(g.heat.thawDepth[3][3], 0.0);
    }
    // Without water flux the water terms of method 12 change nothing.
    HeatGrid eleven(11), twelve(12);
    ColumnGridSolver s11(6, omp_get_max_threads()), s12(6, omp_get_max_threads());
    RunDays(eleven, s11, 1, 5);
    RunDays(twelve, s12, 1, 5);
    const std::vector<double> a = All(eleven), b = All(twelve);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

TEST(ColumnHeatGrid, GlacierizedCellFollowsItsDonor)
{
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        HeatGrid g(1, false, true);
        ColumnGridSolver solver(g.n, omp_get_max_threads());
        for (int day = 1; day <= 3; ++day) {
            RunDays(g, solver, day, 1);
            const std::vector<double> donor = g.Profile(2, 2);
            const std::vector<double> cell = g.Profile(3, 3);
            for (int k = 0; k < g.n; ++k) {
                EXPECT_DOUBLE_EQ(cell[static_cast<size_t>(k)], donor[static_cast<size_t>(k)] - 0.007)
                    << threads << " threads, day " << day << ", level " << k + 1;
            }
        }
    }
}

namespace {

std::vector<double> RunMixed(int method, int threads, omp_sched_t schedule, int chunk)
{
    omp_set_num_threads(threads);
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
    omp_set_schedule(schedule, chunk);
    HeatGrid g(method, true, true);
    ColumnGridSolver solver(g.n, omp_get_max_threads());
    ColumnGridSettings settings;
    settings.moduleStepMinutes = 1440;
    settings.methode = UnsatzonMethod::DynamicStep;
    settings.iteration = {1e-5, 100.0, 10};
    std::vector<IterationLogNote> notes;
    for (int day = 1; day <= 20; ++day) {
        for (int r = 1; r <= g.rows; ++r) {
            for (int c = 1; c <= g.cols; ++c) g.heat.airTemperature[r][c] = 10.0 - day + r - c;
        }
        solver.SolveColumns(g.b, settings, notes);
    }
    // The coldest cells froze at the top.
    EXPECT_LT(g.heat.liquidShare[1][4][1], 1.0);
    return All(g);
}

}  // namespace

TEST(ColumnHeatGrid, FreezingColumnsIdenticalForAnyThreadCountAndSchedule)
{
    for (int method : {1, 11}) {
        const std::vector<double> one = RunMixed(method, 1, omp_sched_static, 0);
        const std::vector<double> four = RunMixed(method, 4, omp_sched_static, 0);
        const std::vector<double> dynamic = RunMixed(method, 4, omp_sched_dynamic, 1);
        ASSERT_EQ(one.size(), four.size());
        EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0) << method;
        EXPECT_EQ(std::memcmp(one.data(), dynamic.data(), one.size() * sizeof(double)), 0) << method;
    }
}

TEST(ColumnHeatGrid, NoAllocationAfterTheFirstSubInterval)
{
    for (int method : {1, 12}) {
        omp_set_num_threads(4);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        omp_set_schedule(omp_sched_dynamic, 1);
        HeatGrid g(method, true, true);
        ColumnGridSolver solver(g.n, omp_get_max_threads());
        ColumnGridSettings settings;
        settings.moduleStepMinutes = 1440;
        settings.methode = UnsatzonMethod::DynamicStep;
        std::vector<IterationLogNote> notes;
        solver.SolveColumns(g.b, settings, notes);
        const long before = CountedAllocations();
        for (int i = 0; i < 3; ++i) solver.SolveColumns(g.b, settings, notes);
        EXPECT_EQ(CountedAllocations() - before, 0) << method;
    }
}

TEST(ColumnHeatGrid, ColmationOfGroundwaterLayerOneByTheFrozenBottom)
{
    HeatGrid g(1);
    g.heat.colmation = g.NewGrid(0.5);
    g.heat.colmationFrozen = g.NewGrid(1e-9);
    g.heat.colmationUnfrozen = g.NewGrid(1e-6);
    g.heat.frozenInGroundwater = g.NewGrid(0.0);
    ColumnCellWorkspace ws(g.n);
    ColumnCellOutput out;
    out.bottomFrozen = true;
    out.frozenBelowTable = 1.349333;
    StoreCellHeat(g.heat, 2, 2, g.n, ws, out);
    EXPECT_EQ(g.heat.colmation[2][2], 1e-9);
    // Without the groundwater model the frozen length is not written.
    EXPECT_EQ(g.heat.frozenInGroundwater[2][2], 0.0);
    out.bottomFrozen = false;
    g.heat.groundwaterModel = true;
    StoreCellHeat(g.heat, 2, 3, g.n, ws, out);
    EXPECT_EQ(g.heat.colmation[2][3], 1e-6);
    EXPECT_EQ(g.heat.frozenInGroundwater[2][3], 1.349333);
    // Only the unfrozen value bound: a frozen bottom keeps the colmation.
    g.heat.colmationFrozen = nullptr;
    out.bottomFrozen = true;
    StoreCellHeat(g.heat, 2, 4, g.n, ws, out);
    EXPECT_EQ(g.heat.colmation[2][4], 0.5);
}

TEST(ColumnHeatGrid, FrozenSoilHoldsBackTheWater)
{
    // Half-saturated columns under 20 mm of rain in a day: frozen at -5 deg C
    // the water stays near the surface, thawed at +5 deg C it moves down.
    omp_set_num_threads(2);
    const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
    std::vector<double> deepGain;
    for (double start : {5.0, -5.0}) {
        HeatGrid g(11);
        for (int r = 1; r <= g.rows; ++r) {
            for (int c = 1; c <= g.cols; ++c) {
                for (int k = 1; k <= g.n; ++k) {
                    g.b.theta[r][c][k] = 0.25;
                    g.heat.temperature[r][c][k] = start;
                }
                g.b.groundwaterLevel[r][c] = 6.0;
                g.b.groundwaterDistance[r][c] = -1.5;
                g.b.waterInput[r][c] = 20.0;
                g.heat.airTemperature[r][c] = start;
                g.heat.lowerBoundary[r][c] = start;
            }
        }
        ColumnGridSolver solver(g.n, omp_get_max_threads());
        ColumnGridSettings settings;
        settings.moduleStepMinutes = 1440;
        settings.iteration = {1e-5, 100.0, 10};
        std::vector<IterationLogNote> notes;
        solver.SolveColumns(g.b, settings, notes);
        if (start < 0.0) {
            EXPECT_LT(g.heat.liquidShare[3][2][3], 0.5);
        }
        deepGain.push_back(g.b.theta[3][2][3] - 0.25);
    }
    EXPECT_GT(deepGain[0], 0.0);
    EXPECT_LT(deepGain[1], 0.1 * deepGain[0]);
}

namespace {

// [J/m2] Heat of a column relative to 0 deg C: sum of C dz T with the dry
// soil's and the (liquid) water's heat capacities.
double ColumnHeat(const HeatGrid& g, int row, int col)
{
    const SoilTableEntry& soil = g.soils[1];
    double heat = 0.0;
    for (int k = 1; k <= g.n; ++k) {
        const size_t layer = static_cast<size_t>(k);
        const double C = soil.DryDensity[layer] * soil.DryHeatCapacity[layer] +
                         kWaterVolumetricHeat * g.b.theta[row][col][k];
        heat += C * soil.thickness[layer] * g.heat.temperature[row][col][k];
    }
    return heat;
}

struct WarmRain {
    std::vector<double> day2;  // temperatures of cell (3, 3) at the end of day 2
    double heatChange = 0.0;   // [J/m2] of cell (3, 3) over the run
    double conducted = 0.0;    // [J/m2] through surface and bottom
    double waterHeat = 0.0;    // [J/m2] the rain brought (infiltrated mm x its temperature)
};

// Six days on columns at theta 0.30 with the table at the bottom (no base
// flow, no roots, no interflow): air 2 deg C on day 1, then 15 deg C, 30 mm
// of rain a day on days 2 to 6.
WarmRain RunWarmRain(int method)
{
    HeatGrid g(method);
    double** conducted = g.NewGrid(0.0);
    g.heat.conducted = conducted;
    for (int row = 1; row <= g.rows; ++row) {
        for (int col = 1; col <= g.cols; ++col) {
            double* t = g.b.theta[row][col];
            for (int k = 1; k <= g.n; ++k) t[k] = 0.30;
            HydraulicHeads(g.soils[1], g.n, g.b.geodetic[row][col], t, g.b.heads[row][col]);
            g.b.groundwaterLevel[row][col] = g.n;
            g.b.groundwaterDistance[row][col] = g.b.geodetic[row][col][g.n] - g.b.geodetic[row][col][0];
            g.b.thetaAtGroundwater[row][col] = 0.30;
        }
    }
    WarmRain r;
    const double before = ColumnHeat(g, 3, 3);
    ColumnGridSolver solver(g.n, omp_get_max_threads());
    ColumnGridSettings settings;
    settings.moduleStepMinutes = 1440;
    settings.iteration = {1e-5, 100.0, 10};
    std::vector<IterationLogNote> notes;
    for (int day = 1; day <= 6; ++day) {
        const double air = day == 1 ? 2.0 : 15.0;
        for (int row = 1; row <= g.rows; ++row) {
            for (int col = 1; col <= g.cols; ++col) {
                g.heat.airTemperature[row][col] = air;
                g.b.waterInput[row][col] = day >= 2 ? 30.0 : 0.0;
            }
        }
        solver.SolveColumns(g.b, settings, notes);
        r.waterHeat += kWaterVolumetricHeat * g.b.totalInfiltration[3][3] / 1000.0 * air;
        if (day == 2) r.day2 = g.Profile(3, 3);
    }
    r.heatChange = ColumnHeat(g, 3, 3) - before;
    r.conducted = conducted[3][3];
    return r;
}

}  // namespace

// Warm rain warms the soil: with heat carried by water (method 12) the
// matrix water brings its heat, and the column's heat changes by what was
// conducted through its surface and bottom plus the heat of the water.
TEST(ColumnHeatGrid, WarmRainCarriesItsHeat)
{
    omp_set_num_threads(1);
    const WarmRain conduction = RunWarmRain(11);
    const WarmRain water = RunWarmRain(12);
    ASSERT_EQ(water.day2.size(), 6u);
    EXPECT_GE(water.day2[0] - conduction.day2[0], 0.2);
    EXPECT_GE(water.day2[1] - conduction.day2[1], 0.4);
    EXPECT_GT(water.waterHeat, 0.0);
    EXPECT_NEAR(water.heatChange, water.conducted + water.waterHeat, 0.01 * water.waterHeat);
    RecordProperty("layer1_warmer_K", std::to_string(water.day2[0] - conduction.day2[0]));
    RecordProperty("layer2_warmer_K", std::to_string(water.day2[1] - conduction.day2[1]));
    RecordProperty("balance_error_share",
                   std::to_string((water.heatChange - water.conducted - water.waterHeat) / water.waterHeat));
}

}  // namespace column_heat_grid_test
