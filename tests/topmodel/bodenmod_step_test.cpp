// The soil model's step: one soil cell on plain data (every branch of the
// water's way through the stores), the strip of make_example_basin
// --topmodel-strip stepped in the process, the TOPMODEL recession and the
// water balance over many random steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "frame/grid_table.h"
#include "tests/topmodel/topmodel_strip.h"
#include "topmodel/bodenmod_kernels.h"

namespace bodenmod_step_test {

using testsupport::ReplaceFirst;
using topmodel::SoilCellFluxes;
using topmodel::SoilCellInputs;
using topmodel::SoilCellParameters;
using topmodel::SoilCellState;
using topmodel::SoilMethod;
using topmodelstrip::ExpectCells;
using topmodelstrip::kGridHeader;
using topmodelstrip::Strip;
using topmodelstrip::TestGrid;

ModelDate Hour(int hour) { return ModelDate{2020, 1, 1, hour, 0}; }

// ------------------------------------------------------------ one soil cell

struct CellCase {
    const char* name;
    SoilCellState before;
    double water;
    SoilCellInputs in;
    SoilCellParameters p;
    SoilCellState after;
    double waterAfter;
    SoilCellFluxes fluxes;
};

SoilCellParameters Parameters(double SHmax, double Rrueck)
{
    SoilCellParameters p;
    p.m = 20.0;
    p.Kkorr = 1.0;
    p.SHmax = SHmax;
    p.f = 0.5;
    p.alpha = 0.01;
    p.Pgrenz = 5.0;
    p.Rrueck = Rrueck;
    p.QDsnow = 0.5;
    p.method = SoilMethod::WithDelayedBaseflow;
    return p;
}

// S̄ as given, λs 0, nFK 100, K 1, θd 0.25, rd 1 (thr = 250 Rrueck).
SoilCellInputs Inputs(double meanDeficit, double snow = 0.0)
{
    SoilCellInputs in;
    in.meanDeficit = meanDeficit;
    in.nFK = 100.0;
    in.K = 1.0;
    in.thetaD = 0.25;
    in.rootDepth = 1.0;
    in.snowSolid = snow;
    return in;
}

TEST(TopmodelSoilCell, EveryWayOfTheWater)
{
    // Each case by hand; drainage q = min(SUZ, exp(-SD / 20)), g = 0.01 exp(-SD / 20).
    const double e30 = std::exp(-30.0 / 20.0);
    const double e40 = std::exp(-40.0 / 20.0);
    const std::vector<CellCase> cases = {
        // Capillary rise, SIF 4 <= y = 10: c = 4 x 0.4 x 0.1 = 0.16; SD 300 is
        // far below the root zone (thr 25), no water.
        {"rise with SIF <= y", {0, 0, 4, 0.9, 0.9, 1, 0, 0}, 0.0, Inputs(300.0), Parameters(10, 0.1),
         {300, 0, 3.84 * 0.5, 0.9016, 0.9016, 1, 0, -11}, 0.0,
         {300, 1.92, 0.0, 0.0, 0.01 * std::exp(-15.0)}},
        // SIF 8 > y = 5: c = 0.8 x 5 x 0.1 = 0.4.
        {"rise with SIF > y", {0, 0, 8, 0.95, 0.95, 1, 0, 0}, 0.0, Inputs(300.0), Parameters(10, 0.1),
         {300, 0, 7.6 * 0.5, 0.954, 0.954, 1, 0, -11}, 0.0,
         {300, 3.8, 0.0, 0.0, 0.01 * std::exp(-15.0)}},
        // SD 0.05 <= 0.1: the soil is filled from the saturated zone (10),
        // SSP 1; the inactive store's water 0.5 x 4 joins the saturated
        // zone. SHmax 0: no rise, the room SD - SHmax = 8.05 takes SUZ.
        {"exchange at SD <= 0.1", {0, 0, 0, 0.9, 0.9, 0.5, 4, 0.2}, 0.0, Inputs(0.05), Parameters(0, 0.1),
         {8.05, 0, 0, 1, 1, 1, 0, 1}, 0.0,
         {8.05, 0, 0, 0, 0.01 * std::exp(-8.05 / 20.0)}},
        // SD 10 < thr 25, p = 0.6 <= SSP 0.7: c = (0.95 - 0.9) x 0.6 x 100 = 3.
        {"exchange with p <= SSP", {0, 0, 0, 0.9, 0.95, 1, 0, 0.7}, 0.0, Inputs(10.0), Parameters(0, 0.1),
         {13, 0, 0, 0.93, 0.93, 1, 0, 0.6}, 0.0,
         {13, 0, 0, 0, 0.01 * std::exp(-13.0 / 20.0)}},
        // p = 0.6 > SSP 0.2: c0 = 0.05 x 0.2 x 100 = 1, c = 1 + (10 - 1) x 0.4 / 0.8 = 5.5.
        {"exchange with p > SSP", {0, 0, 0, 0.9, 0.95, 1, 0, 0.2}, 0.0, Inputs(10.0), Parameters(0, 0.1),
         {15.5, 0, 0, 0.955, 0.955, 1, 0, 0.6}, 0.0,
         {15.5, 0, 0, 0, 0.01 * std::exp(-15.5 / 20.0)}},
        // SD 50 >= thr 25: p = -1, q = 1 - 250 / 100 = -1.5 < p: nFKia
        // shrinks to 100, the water 0.5 x 150 of the capacity leaving joins
        // the saturated zone (SD 50 - 75, above the surface: exp(0)).
        {"deep table, nFKia shrinks", {0, 0, 0, 0.9, 0.9, 0.5, 250, 0}, 0.0, Inputs(50.0), Parameters(0, 0.1),
         {-25, 0, 0, 0.9, 0.9, 0.5, 100, -1}, 0.0,
         {-25, 0, 0, 0, 0.01}},
        // SD 60: p = -1.4, 110 of 250 leave: SD 60 - 0.5 x 110.
        {"deep table, nFKia shrinks less", {0, 0, 0, 0.9, 0.9, 0.5, 250, 0}, 0.0, Inputs(60.0),
         Parameters(0, 0.1), {5, 0, 0, 0.9, 0.9, 0.5, 140, -1.4}, 0.0,
         {5, 0, 0, 0, 0.01 * std::exp(-5.0 / 20.0)}},
        // Snow of exactly 10: no share; 4 mm below Pgrenz enter the soil.
        {"snow 10, no share", {0, 0, 0, 0.5, 0.5, 1, 0, 0}, 4.0, Inputs(300.0, 10.0), Parameters(0, 0.1),
         {300, 0, 0, 0.54, 0.54, 1, 0, -11}, 4.0,
         {300, 0, 0, 0, 0.01 * std::exp(-15.0)}},
        // Snow 10.5: half of the 4 mm runs off directly, the grid keeps 2.
        {"snow 10.5, a share", {0, 0, 0, 0.5, 0.5, 1, 0, 0}, 4.0, Inputs(300.0, 10.5), Parameters(0, 0.1),
         {300, 0, 0, 0.52, 0.52, 1, 0, -11}, 2.0,
         {300, 0, 2, 0, 0.01 * std::exp(-15.0)}},
        // Water input exactly Pgrenz: all into the soil storage.
        {"WI = Pgrenz", {0, 0, 0, 0.5, 0.5, 1, 0, 0}, 5.0, Inputs(300.0), Parameters(0, 0.1),
         {300, 0, 0, 0.55, 0.55, 1, 0, -11}, 5.0,
         {300, 0, 0, 0, 0.01 * std::exp(-15.0)}},
        // 8 mm: Pgrenz into the soil, which overflows by 3 (nFKia 0.5 < 1:
        // to SUZ), 3 + 3 in SUZ; drainage min(6, e^-1.5). SD 30 lies below
        // the root zone (p = -0.2).
        {"overflow, nFKia < 1", {0, 0, 0, 0.98, 0.98, 1, 0.5, 0}, 8.0, Inputs(30.0), Parameters(0, 0.1),
         {30, 6 - e30, 0, 1, 1, 1, 0.5, -0.2}, 8.0,
         {30, 0, 0, e30, 0.01 * e30}},
        // nFKia 4: the 3 mm fill SBia 0.5 -> 1.25; the full store ends, its
        // 4 mm and the 1 mm above go to SUZ.
        {"overflow, nFKia >= 1", {0, 0, 0, 0.98, 0.98, 0.5, 4, 0}, 8.0, Inputs(30.0), Parameters(0, 0.1),
         {30, 8 - e30, 0, 1, 1, 1, 0, -0.2}, 8.0,
         {30, 0, 0, e30, 0.01 * e30}},
        // nFKia 10: the 3 mm fill SBia 0.5 -> 0.8, the store stays.
        {"overflow into the inactive store", {0, 0, 0, 0.98, 0.98, 0.5, 10, 0}, 8.0, Inputs(30.0),
         Parameters(0, 0.1), {30, 3 - e30, 0, 1, 1, 0.8, 10, -0.2}, 8.0,
         {30, 0, 0, e30, 0.01 * e30}},
        // SHmax 0.001: no capillary rise; the SIF above it runs off, SUZ 20 > SD
        // 40 - SHmax is false, so SUZ stays.
        {"SHmax 0.001", {0, 20, 5, 0.9, 0.9, 1, 0, 0}, 0.0, Inputs(40.0), Parameters(0.001, 0),
         {40, 20 - e40, 0.0005, 0.9, 0.9, 1, 0, 1}, 0.0,
         {40, 0.0005, 4.999, e40, 0.01 * e40}},
        // S̄ -2: water above the surface (a full soil takes nothing from
        // it); all of SUZ spills into SIF, 2 mm above SHmax run off; the
        // drainage finds SUZ empty, QBB uses exp(0).
        {"SD < 0", {0, 12, 0, 1, 1, 1, 0, 0}, 0.0, Inputs(-2.0), Parameters(10, 0),
         {-2, 0, 5, 1, 1, 1, 0, 1}, 0.0,
         {-2, 5, 2, 0, 0.01}},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        SoilCellState cell = c.before;
        double water = c.water;
        const SoilCellFluxes out = topmodel::SoilCellStep(cell, water, c.in, c.p);
        EXPECT_FALSE(out.capillaryFailure);
        const double tol = 1e-12;
        EXPECT_NEAR(cell.SD, c.after.SD, tol);
        EXPECT_NEAR(cell.SUZ, c.after.SUZ, tol);
        EXPECT_NEAR(cell.SIF, c.after.SIF, tol);
        EXPECT_NEAR(cell.SB, c.after.SB, tol);
        EXPECT_NEAR(cell.SBold, c.after.SBold, tol);
        EXPECT_NEAR(cell.SBia, c.after.SBia, tol);
        EXPECT_NEAR(cell.nFKia, c.after.nFKia, tol);
        EXPECT_NEAR(cell.SSP, c.after.SSP, tol);
        EXPECT_NEAR(water, c.waterAfter, tol);
        EXPECT_NEAR(out.deficit, c.fluxes.deficit, tol);
        EXPECT_NEAR(out.QI, c.fluxes.QI, tol);
        EXPECT_NEAR(out.QD, c.fluxes.QD, tol);
        EXPECT_NEAR(out.drainage, c.fluxes.drainage, tol);
        EXPECT_NEAR(out.delayed, c.fluxes.delayed, tol);
        // No branch makes or loses water: SB nFK + SBia nFKia + SUZ + SIF - SD
        // (SD of the start from S̄ - λs) changes by the water input less the
        // runoff and the drainage to the saturated zone.
        const auto held = [&](const SoilCellState& x, double SD) {
            return x.SB * c.in.nFK + x.SBia * x.nFKia + x.SUZ + x.SIF - SD;
        };
        const double start = held(c.before, c.in.meanDeficit - c.in.scaledIndex);
        EXPECT_NEAR(held(cell, cell.SD), start + c.water - out.QD - out.QI - out.drainage, tol);
    }
}

TEST(TopmodelSoilCell, SlopeStabilityIndex)
{
    // 5000 Pa of cohesion, h 1 m, ρ 1900, 30°, φ 35° (0.610865), SD 125 mm
    // at θd 0.25: half the soil saturated.
    EXPECT_NEAR(topmodel::SlopeStabilityIndex(2000, 3000, 1900, 0.610865, 1, 30, 125, 0.25), 1.430243, 1e-6);
    EXPECT_EQ(topmodel::SlopeStabilityIndex(2000, 3000, 1900, 0.610865, 1, 0, 125, 0.25), -1.0);
    EXPECT_EQ(topmodel::SlopeStabilityIndex(2000, 3000, 1900, 0.610865, 1, 90, 125, 0.25), -1.0);
    EXPECT_EQ(topmodel::SlopeStabilityIndex(2000, 3000, 0, 0.610865, 1, 30, 125, 0.25), -1.0);
    // Water above the surface counts as no saturated height.
    EXPECT_DOUBLE_EQ(topmodel::SlopeStabilityIndex(2000, 3000, 1900, 0.610865, 1, 30, -5, 0.25),
                     topmodel::SlopeStabilityIndex(2000, 3000, 1900, 0.610865, 1, 30, 1000, 0.25));
}

// ------------------------------------------------------------ the strip

TEST(TopmodelStep, TheStripAfterOneStep)
{
    Strip strip;
    TestGrid precipitation;
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    precipitation.Enter(strip.table, "precipitation");
    strip.soil->SelectWaterInputGrid(false);
    for (int c = 1; c <= 5; ++c) precipitation.cells[static_cast<std::size_t>(c)] = 12.0;
    strip.soil->RunTimeStep(Hour(0));
    ExpectCells(strip.Cells("saturation_deficite"), {40, 23.992, 19.96, 50, 9.96}, 1e-5);
    ExpectCells(strip.Cells("saturated_soil_partition"), {-0.6, 0.2, 1, -1, 1}, 1e-5);
    ExpectCells(strip.Cells("directflow"), {0, 0, 0, 0, 3.96}, 1e-5);
    ExpectCells(strip.Cells("interflow"), {0.355288, 0.355288, 0.725077, 0.355288, 1.812692}, 1e-5);
    ExpectCells(strip.Cells("soil_storage"), {0.9252, 0.94516, 1, 0.9252, 1}, 1e-5);
    double** qg = strip.soil->GetQg();
    EXPECT_NEAR(qg[0][1], 0.59934, 1e-5);
    EXPECT_NEAR(qg[0][2], 2.39764, 1e-5);
}

TEST(TopmodelStep, RecessionOfTheSaturatedZone)
{
    // λ = λ̄ = ln(3600 / 1) - 0 so that Q0 = 60000000 x 60 x 1e-6 e^-λ̄ = 1
    // mm per step; no water, no exchange (Rrueck 0), no stores.
    Strip strip;
    strip.Write("topo.asc", kGridHeader + "8.188689 8.188689 8.188689 8.188689 8.188689\n");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"2       method: with the delayed base-flow storage", "1       method"},
             {"0.02 0.03       m [m]", "0.01 0.01"},
             {"1e-7 1e-7       Tkorr", "1e-6 1e-6"},
             {"10 10           SHmax [mm]", "0 0"},
             {"2 2             SUZini [mm]", "0 0"},
             {"0.1 0.1         SDini", "0 0"},
             {"0.1 0.1         Rrueck", "0 0"}}) {
        strip.control = ReplaceFirst(strip.control, from, to);
    }
    TestGrid precipitation;
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    precipitation.Enter(strip.table, "precipitation");
    strip.soil->SelectWaterInputGrid(false);
    const double qg[] = {1.00000, 0.90484, 0.82656, 0.76099, 0.70523};
    const double sd[] = {1.00000, 1.90484, 2.73140, 3.49238, 4.19761};
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step + 1);
        strip.soil->RunTimeStep(Hour(step));
        for (int s = 1; s <= 2; ++s) {
            EXPECT_NEAR(strip.soil->GetQg()[0][s], qg[step], 1e-5);
            EXPECT_NEAR(strip.soil->Subbasins().meanDeficit[static_cast<std::size_t>(s)], sd[step], 1e-5);
        }
    }
}

TEST(TopmodelStep, GlacierCellsAndAnEmptySoil)
{
    // Cell 2 of subbasin 3 is a glacier cell (ice_firn above 0; 0 is no
    // glacier): all its stores are reset, its soil storage is 0 (no soil
    // water for the evapotranspiration), it adds weight and its water input
    // runs off directly.
    Strip strip;
    TestGrid ice;
    for (int c = 1; c <= 5; ++c) ice.cells[static_cast<std::size_t>(c)] = 0.0;
    ice.cells[2] = 1.0;
    strip.beforeSoil = [&] { ice.Enter(strip.table, "ice_firn"); };
    TestGrid precipitation;
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    precipitation.Enter(strip.table, "precipitation");
    strip.soil->SelectWaterInputGrid(false);
    ASSERT_EQ(strip.soil->Subbasins().glacier, (std::vector<int>{0, 1, 0}));
    for (int c = 1; c <= 5; ++c) precipitation.cells[static_cast<std::size_t>(c)] = 12.0;
    strip.soil->RunTimeStep(Hour(0));
    EXPECT_EQ(strip.Cells("soil_storage")[1], 0.0);
    EXPECT_EQ(strip.Cells("saturation_deficite")[1], 0.0);
    EXPECT_EQ(strip.Cells("interflow_storage")[1], 0.0);
    EXPECT_EQ(strip.Cells("inaktive_field_capacity")[1], 1.0);
    EXPECT_EQ(strip.Cells("directflow")[1], 12.0);
    // Without the snow model the glacier subbasin gives what its cells form
    // over its three cells: the interflow of cells 1 and 3, the direct runoff
    // (the ice cell's water input with it), and the base flows of the
    // saturated zone under the two soil cells by their share 2/3.
    const SoilSubbasinState& state = strip.soil->Subbasins();
    const auto soilPart = [&] {
        const std::vector<double> qi = strip.Cells("interflow");
        EXPECT_EQ(qi[1], 0.0);
        return (qi[0] + qi[2]) / 3.0 + strip.soil->SurfaceRunoff()[1] +
               2.0 / 3.0 * (state.baseflow[1] + state.delayedBaseflow[1]);
    };
    EXPECT_NEAR(strip.soil->GetQg()[0][1], soilPart(), 1e-12);
    EXPECT_GT(state.baseflow[1], 0.0);
    EXPECT_NEAR(state.iceShare[1], 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(state.soilShare[1], 2.0 / 3.0, 1e-15);
    EXPECT_EQ(state.soilShare[2], 1.0);
    // With a snow model the glacier runoff it wrote into the runoff record
    // (42 mm over the subbasin) adds whole; the record's total is the soil
    // model's.
    ASSERT_GE(strip.soil->GetZoneRanking().zoneCount, 1);
    SubbasinRunoff runoff(0, strip.soil->GetZoneRanking().zoneCount);
    strip.soil->SetRunoffRecord(runoff);
    runoff.Claim(SubbasinRunoff::kGlacier, "snow_model", nullptr);
    runoff.Rows(SubbasinRunoff::kGlacier)[0][1] = 42.0;
    strip.soil->RunTimeStep(Hour(1));
    EXPECT_EQ(state.glacierRunoff[1], 42.0);
    EXPECT_NEAR(strip.soil->GetQg()[0][1], soilPart() + 42.0, 1e-12);
    EXPECT_EQ(runoff.Rows(SubbasinRunoff::kTotal)[0][1], strip.soil->GetQg()[0][1]);
    // A snow model whose glacier part is off leaves the field at 0: no
    // glacier runoff.
    runoff.Rows(SubbasinRunoff::kGlacier)[0][1] = 0.0;
    strip.soil->RunTimeStep(Hour(2));
    EXPECT_EQ(state.glacierRunoff[1], 0.0);
    EXPECT_NEAR(strip.soil->GetQg()[0][1], soilPart(), 1e-12);

    // An available soil moisture of 0 in a soil cell stops the step.
    strip.table[strip.table.FindByGridName("available_soil_moisture")].data[1][4] = 0.0;
    EXPECT_EQ(settingstest::ErrorCodeOf([&] { strip.soil->RunTimeStep(Hour(3)); }), 216);
    const std::vector<settingstest::LogEntry> entries = strip.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        settingstest::Expected(
                            0, "available soil moisture 0 at row 1, column 4 is not above 0 in soil_model")),
              entries.end())
        << strip.console.str();
}

// Water in the model: soil, inactive, drainage and interflow storages of
// the cells, the surface-runoff and delayed base-flow storages and the
// deficit (negative) of the subbasins, and the runoff on its way in the
// zones 2.. (zone 1 leaves within the step).
double StoredWater(Strip& strip, const std::vector<double>& nFK)
{
    const auto grid = [&](const char* name) { return strip.Cells(name); };
    const std::vector<double> sb = grid("soil_storage"), sbia = grid("inaktive_soil_moisture"),
                              nfkia = grid("inaktive_field_capacity"), suz = grid("unsaturated_zone_storage"),
                              sif = grid("interflow_storage");
    double stored = 0.0;
    for (std::size_t i = 0; i < 5; ++i) stored += sb[i] * nFK[i] + sbia[i] * nfkia[i] + suz[i] + sif[i];
    const bodenmodellklasse& soil = *strip.soil;
    const double weight[] = {0.0, 3.0, 2.0};
    for (int s = 1; s <= 2; ++s) {
        const std::size_t k = static_cast<std::size_t>(s);
        const double e = std::exp(-60.0 / soil.Parameters().k_ELS_QD[k]);
        const double eB = std::exp(-60.0 / soil.Parameters().k_ELS_QBB[k]);
        stored += weight[s] * (soil.SurfaceRunoff()[k] * e / (1.0 - e) +
                               soil.Subbasins().delayedBaseflow[k] * eB / (1.0 - eB) - soil.Subbasins().meanDeficit[k]);
        for (int z = 2; z <= soil.ZoneCount(s); ++z) stored += soil.Zones(s)[static_cast<std::size_t>(z)].sx;
    }
    return stored;
}

TEST(TopmodelStep, WaterBalanceOverRandomSteps)
{
    Strip strip;
    strip.Write("flow.asc", kGridHeader + "100 3700 7300 0 5000\n");
    strip.control = ReplaceFirst(strip.control, "4       number of standard grids",
                                 "5       number of standard grids\nflow.asc flow_times 0");
    TestGrid precipitation;
    TestGrid snow;
    strip.beforeSoil = [&] { snow.Enter(strip.table, "snowstorage_solid"); };
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    precipitation.Enter(strip.table, "precipitation");
    strip.soil->SelectWaterInputGrid(false);
    ASSERT_EQ(strip.soil->ZoneCount(1), 3);
    const std::vector<double> nFK = strip.Cells("available_soil_moisture");
    const int soilStorage = strip.table.FindByGridName("soil_storage");

    std::mt19937 random(77);
    std::uniform_real_distribution<double> rain(0.0, 1.0);
    double input = 0.0, removed = 0.0, runoff = 0.0;
    const double before = StoredWater(strip, nFK);
    double scale = std::abs(before);
    for (int step = 0; step < 300; ++step) {
        for (int c = 1; c <= 5; ++c) {
            const std::size_t k = static_cast<std::size_t>(c);
            const double r = rain(random);
            precipitation.cells[k] = r < 0.5 ? 0.0 : 30.0 * (r - 0.5);
            snow.cells[k] = 20.0 * rain(random);
            const double removal = 0.3 * rain(random);
            strip.table[soilStorage].data[1][c] -= removal / nFK[k - 1];
            input += precipitation.cells[k];
            removed += removal;
        }
        strip.soil->RunTimeStep(Hour(step % 24));
        runoff += 3.0 * strip.soil->GetQg()[0][1] + 2.0 * strip.soil->GetQg()[0][2];
        scale = std::max(scale, input);
    }
    const double after = StoredWater(strip, nFK);
    EXPECT_GT(input, 100.0);
    EXPECT_NEAR(input, removed + runoff + (after - before), 1e-12 * scale);
}

}  // namespace bodenmod_step_test
