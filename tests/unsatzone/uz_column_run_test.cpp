// orvanvzo64 on the soil-column example (make_example_basin --uz-column):
// one cell of 60 loam layers under 1 mm of rain every hour. Steady
// infiltration against two independent references, the water balance of
// every step from the written double grids, the dynamic step count, the
// iteration notes of the model log, glacier and nodata cells, and the
// stops of what this build does not model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tables/soil_table.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/vg_reference.h"

namespace uz_column_run_test {

namespace fs = std::filesystem;
using testsupport::DiagLine;
using testsupport::ProgramRun;
using testsupport::ReadFile;
using testsupport::ReplaceFirst;

namespace {

constexpr int kCentre = 4;  // the domain cell among the 3 x 3 values

// The soil-column example in the run's folder, `options` after
// "--uz-column". One thread unless a test asks for more: the single cell
// gains nothing from a team, which only waits on a loaded machine.
void MakeColumn(ProgramRun& run, const std::vector<std::string>& options = {})
{
    std::vector<std::string> all{"--uz-column"};
    all.insert(all.end(), options.begin(), options.end());
    run.MakeExample(all);
    run.threads = "1";
}

// The domain cell's value of every dated grid "<prefix>_<date>", in date order.
std::vector<double> Series(const ProgramRun& run, const std::string& prefix)
{
    std::vector<double> values;
    for (const std::string& name : run.OutNames(prefix + "_2020")) {
        const std::vector<double> cells = run.OutValues(name);
        values.push_back(cells.size() == 9 ? cells[kCentre] : std::nan(""));
    }
    return values;
}

// Every dated grid "<prefix>_<date>", in date order.
std::vector<std::vector<double>> AllCells(const ProgramRun& run, const std::string& prefix)
{
    std::vector<std::vector<double>> grids;
    for (const std::string& name : run.OutNames(prefix + "_2020")) grids.push_back(run.OutValues(name));
    return grids;
}

const vgref::Soil kLoam{0.078, 0.43, 3.6, 1.56, 0.5};

// The column's loam as the soil table builds it (for its field capacity).
SoilTableEntry LoamColumn()
{
    SoilTableEntry e(1);
    e.ReadEntry(nullptr, "1 loam method MultipleHorizons { layers = 60; ksat = 2.889e-6; theta_sat = 0.43; "
                         "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; Par_tau = 0.5; thickness = 0.05; }");
    return e;
}
constexpr double kRain = 1.0 / 3600.0 / 1000.0;  // [m/s] 1 mm per hour
constexpr double kLoamKsat = 2.889e-6;           // [m/s]

// The dynamic step: methode 3 with its four values, k_sat 1e-4 m/s, two days.
void DynamicSteps(ProgramRun& run, const std::string& minStep)
{
    run.Edit("2       methode", "3       methode");
    run.Edit("ksat = 2.889e-6", "ksat = 1e-4");
    run.Edit("20      end day", "2       end day");
    run.Edit("state.txt name of the storage content file\n",
             "state.txt name of the storage content file\n" + minStep +
                 "     minimum dynamic time step in secounds\nsubsteps.stat 0\nsubsteps.grd\n2\n");
}

// The column run with the table written every step: "theta" (stack),
// "groundwater_distance", "groundwater_level" and "groundwater_recharge".
void WriteTableEveryStep(ProgramRun& run)
{
    run.Edit("theta.grd name of the grid or stack\n3 ", "theta.grd name of the grid or stack\n2 ");
    for (const char* grid : {"gwstand", "gwn", "gwlevel"}) {
        run.Edit(std::string(grid) + ".grd name of the grid or stack\n0 ",
                 std::string(grid) + ".grd name of the grid or stack\n2 ");
    }
}

constexpr int kLayers = 60;
constexpr double kLayerThickness = 0.05;  // [m]
constexpr double kLoamSaturated = 0.43;

// [mm] The saturated zone's water of a step: the table layer g and the
// layers below it, less the field-capacity water above the table.
double SaturatedZoneWater(const std::vector<double>& stack, int g, double distance, double fieldCapacity)
{
    double water = 0.0;
    for (int k = g; k <= kLayers; ++k) water += stack[static_cast<size_t>(kCentre * (kLayers + 1) + k)];
    water *= kLayerThickness;
    water -= fieldCapacity * (-(g - 1) * kLayerThickness - distance);
    return 1000.0 * water;
}

}  // namespace

// The table follows the recharge: it falls as the base flow drains it and
// rises as the wetting front from the cold start saturates the layers above
// it; no layer below it is left unsaturated, and the recharge adds up to the
// base flow and the saturated zone's change, step by step.
TEST(UzColumnRun, TableFollowsTheRechargeAndTheRechargeBalances)
{
    ProgramRun run;
    MakeColumn(run);
    WriteTableEveryStep(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    // Dated stack files keep four letters of the name.
    const std::vector<std::vector<double>> theta = AllCells(run, "thet");
    const std::vector<double> level = Series(run, "gwlevel");
    const std::vector<double> distance = Series(run, "gwstand");
    const std::vector<double> recharge = Series(run, "gwn");
    const std::vector<double> base = Series(run, "deltagw");
    const std::vector<double> storage = Series(run, "sb1");
    ASSERT_EQ(theta.size(), 480u);
    for (const auto* series : {&level, &distance, &recharge, &base, &storage}) ASSERT_EQ(series->size(), 480u);
    const SoilTableEntry loam = LoamColumn();
    const double fieldCapacity = loam.ThetaFromPsi(1, 3.45, -1.0, -1.0);

    // The cold start: the table at the top of layer 41 (-2 m), layers 41..60
    // saturated.
    double before = 20.0 * kLayerThickness * kLoamSaturated * 1000.0;
    ASSERT_NEAR(before, 430.0, 1e-9);
    double previousLevel = 41.0;
    double sumRecharge = 0.0;
    double sumBase = 0.0;
    double worstStep = 0.0;
    int alternations = 0;
    int rises = 0;
    for (size_t i = 0; i < theta.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(theta[i].size(), 9u * (kLayers + 1));
        const int g = static_cast<int>(level[i]);
        ASSERT_EQ(level[i], g);
        ASSERT_GE(g, 1);
        ASSERT_LE(g, kLayers);
        // The table lies in its layer, also in a step where it changed layer.
        EXPECT_LE(distance[i], -(g - 1) * kLayerThickness + 1e-9);
        EXPECT_GE(distance[i], -g * kLayerThickness - 1e-9);
        // Below the table every layer is saturated.
        for (int k = g + 1; k <= kLayers; ++k) {
            EXPECT_GE(theta[i][static_cast<size_t>(kCentre * (kLayers + 1) + k)], 0.9995 * kLoamSaturated) << k;
        }
        const double after = SaturatedZoneWater(theta[i], g, distance[i], fieldCapacity);
        worstStep = std::max(worstStep, std::fabs(recharge[i] - (after - before + base[i])));
        before = after;
        sumRecharge += recharge[i];
        sumBase += base[i];
        if (i > 0 && recharge[i - 1] > 2.0 && recharge[i] < -2.0) ++alternations;
        if (g < previousLevel) ++rises;
        previousLevel = g;
    }
    EXPECT_LT(worstStep, 1e-6);
    const double lastWater = SaturatedZoneWater(theta.back(), static_cast<int>(level.back()), distance.back(),
                                                fieldCapacity);
    EXPECT_NEAR(sumRecharge, sumBase + lastWater - 430.0, 1e-6);
    EXPECT_EQ(alternations, 0);
    // The wetting front reaches the table: it rises again, and the base flow
    // never stops.
    EXPECT_GT(rises, 0);
    for (double b : base) EXPECT_GT(b, 0.0);
    // The base flow of the first step from the table at -2 m.
    EXPECT_NEAR(base[0], 10.0 * std::exp(-2.0), 1e-6);
    RecordProperty("sum_recharge_mm", std::to_string(sumRecharge));
    RecordProperty("last_level", std::to_string(level.back()));
    RecordProperty("last_distance_m", std::to_string(distance.back()));
    RecordProperty("last_baseflow_mm", std::to_string(base.back()));
    RecordProperty("last_storage_mm", std::to_string(storage.back()));
}

// 60 days of 1 mm/h settle: base flow 10 e^d mm per step equals the input
// at d = -ln 10 = -2.3026 m (layer 47); +-2 % of base flow gives d between
// ln 0.098 and ln 0.102.
TEST(UzColumnRun, SixtyDaysReachTheSteadyTable)
{
    ProgramRun run;
    MakeColumn(run, {"--days", "60"});
    run.Edit("gwstand.grd name of the grid or stack\n0 ", "gwstand.grd name of the grid or stack\n2 ");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<double> storage = Series(run, "sb1");
    const std::vector<double> base = Series(run, "deltagw");
    const std::vector<double> distance = Series(run, "gwstand");
    ASSERT_EQ(storage.size(), 1440u);
    ASSERT_EQ(base.size(), 1440u);
    ASSERT_EQ(distance.size(), 1440u);
    double lastDay = 0.0;
    for (size_t i = 1440 - 24; i < 1440; ++i) lastDay += base[i];
    const double change = storage[1439] - storage[1439 - 24];
    EXPECT_LT(std::fabs(change), 1.0);
    EXPECT_NEAR(lastDay, 24.0, 0.48);
    EXPECT_GE(distance.back(), std::log(0.098));
    EXPECT_LE(distance.back(), std::log(0.102));
    RecordProperty("last_day_storage_change_mm", std::to_string(change));
    RecordProperty("last_day_baseflow_mm", std::to_string(lastDay));
    RecordProperty("last_distance_m", std::to_string(distance.back()));
}

// `text` with every `from` replaced.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The column with no grid written but its statistics of every step (code
// 2001) of `files`, and `rain` [mm] in every hour.
void StatisticsOnly(ProgramRun& run, const std::vector<std::string>& files, const std::string& rain)
{
    run.EditAll("2       write code (0: not written)", "0       write code (0: not written)");
    run.Edit("2       write code: every step, dated", "0       write code: every step, dated");
    run.Edit("2       output code (0: not written)", "0       output code (0: not written)");
    for (const std::string& file : files) run.Edit(file + ".stat 0 ", file + ".stat 2001 ");
    run.Write("precipitation.txt", ReplaceAll(run.Read("precipitation.txt"), " 1.0\n", " " + rain + "\n"));
}

// The subbasin's value of every step of a statistics file of out/.
std::vector<double> StatisticSeries(const ProgramRun& run, const std::string& file)
{
    std::vector<double> values;
    const std::vector<std::string> lines = testsupport::ReadLines(run.Out(file));
    for (size_t i = 3; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab = lines[i].find('\t'); tab != std::string::npos; tab = lines[i].find('\t', start)) {
            fields.push_back(lines[i].substr(start, tab - start));
            start = tab + 1;
        }
        values.push_back(fields.size() > 4 ? std::stod(fields[4]) : std::nan(""));
    }
    return values;
}

// The table settles where the base flow QB-Red.Faktor e^(d / kelsqlat), 10
// e^(d / kelsqlat) mm per hour, equals the rain: d = kelsqlat ln(rain / 10),
// within a layer (0.05 m) in every hour once the wetting front has come.
// With kelsqlat 0.6 under 0.5 mm/h the table passes, about day 20 at
// -2.5 m, a layer below it that lacks 0.02 mm of saturation: it rises past
// it instead of sticking there while the column fills to the surface.
// Every step closes the balance of the statistics (six decimals) and no
// water runs off at the surface.
TEST(UzColumnRun, TableSettlesWhereTheBaseFlowEqualsTheRain)
{
    struct Case {
        const char* kelsqlat;
        const char* rain;
        double rainMm;
        int fromDay;  // every hour of this day and the later ones
    };
    const Case cases[] = {{"0.6", "0.5", 0.5, 61}, {"0.3", "0.5", 0.5, 41}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("kelsqlat ") + c.kelsqlat + ", rain " + c.rain);
        ProgramRun run;
        MakeColumn(run, {"--days", "90"});
        StatisticsOnly(run, {"gwstand", "qd", "qi", "qb", "sb2"}, c.rain);
        run.Edit("1       kelsqlat", std::string(c.kelsqlat) + "     kelsqlat");
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        const std::vector<double> distance = StatisticSeries(run, "gwstand.stat");
        const std::vector<double> direct = StatisticSeries(run, "qd.stat");
        const std::vector<double> inter = StatisticSeries(run, "qi.stat");
        const std::vector<double> base = StatisticSeries(run, "qb.stat");
        const std::vector<double> storage = StatisticSeries(run, "sb2.stat");
        for (const auto* series : {&distance, &direct, &inter, &base, &storage}) ASSERT_EQ(series->size(), 90u * 24u);
        const double law = std::stod(c.kelsqlat) * std::log(c.rainMm / 10.0);
        double worstDistance = 0.0;
        for (size_t i = static_cast<size_t>(c.fromDay - 1) * 24; i < distance.size(); ++i) {
            worstDistance = std::max(worstDistance, std::fabs(distance[i] - law));
        }
        EXPECT_LT(worstDistance, 0.05) << "law " << law;
        double worstBalance = 0.0;
        for (size_t i = 1; i < storage.size(); ++i) {
            EXPECT_EQ(direct[i], 0.0) << i;
            const double change = storage[i] - storage[i - 1];
            worstBalance = std::max(worstBalance, std::fabs(change - (c.rainMm - direct[i] - inter[i] - base[i])));
        }
        EXPECT_LT(worstBalance, 2e-5);
        RecordProperty(std::string("worst_distance_m_") + c.kelsqlat, std::to_string(worstDistance));
    }
}

// A column that passes its conductivity: 29 layers of 0.1 m over one of
// 0.3 m, K_s 1.65144e-5 m/s (59.452 mm/h) everywhere, 120 mm of rain every
// hour, a base flow of 200 mm per hour at any depth (kelsqlat -1) that keeps
// the bottom layer drained. The layers above saturate and the drained bottom
// layer drains freely under them: every hour from day 3 on infiltrates K_s
// within 1 %, and the table stays in the bottom layer (the water perched
// above it does not lift it).
TEST(UzColumnRun, SaturatedColumnPassesItsConductivity)
{
    ProgramRun run;
    MakeColumn(run, {"--days", "60"});
    StatisticsOnly(run, {"infilt", "gwstand"}, "120.0");
    run.Edit("100     upper limit\n100     value above it", "1000    upper limit\n1000    value above it");
    const size_t entry = run.control.find(" layers =");
    ASSERT_NE(entry, std::string::npos);
    run.control.replace(entry, run.control.find("\n}", entry) - entry,
                        " layers = 29 1; thickness = 0.1 0.3; ksat = 1.65144e-5 1.65144e-5; theta_sat = 0.40 0.40;"
                        " theta_res = 0.05 0.05; alpha = 4 4; Par_n = 2 2; Par_tau = 0.5 0.5; maxratio = 1;");
    run.Edit("1.5       ini_gw_level", "1.05      ini_gw_level");
    run.Edit("1       kelsqd [h]", "0.0001  kelsqd [h]");
    run.Edit("1       kelsqi [h]", "0.0001  kelsqi [h]");
    run.Edit("1       kelsqlat", "-1      kelsqlat");
    run.Edit("10      QB-Red.Faktor", "200     QB-Red.Faktor");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<double> infiltration = StatisticSeries(run, "infilt.stat");
    const std::vector<double> distance = StatisticSeries(run, "gwstand.stat");
    ASSERT_EQ(infiltration.size(), 60u * 24u);
    ASSERT_EQ(distance.size(), 60u * 24u);
    const double ksat = 1.65144e-5 * 3600.0 * 1000.0;  // [mm/h]
    ASSERT_NEAR(ksat, 59.452, 1e-3);
    double lastDay = 0.0;
    for (size_t i = 48; i < infiltration.size(); ++i) {
        EXPECT_NEAR(infiltration[i], ksat, 0.01 * ksat) << "hour " << i + 1;
        EXPECT_LE(distance[i], -2.9) << "hour " << i + 1;
        if (i >= infiltration.size() - 24) lastDay += infiltration[i] / 24.0;
    }
    RecordProperty("last_day_mm_per_h", std::to_string(lastDay));
}

TEST(UzColumnRun, SteadyInfiltrationMatchesTheTableAndTheClosedCurves)
{
    const double relative = kRain / kLoamKsat;
    ASSERT_NEAR(relative, 0.0961501, 1e-7);
    const double table = vgref::TableThetaAtConductivity(kLoam, relative);
    const double closed = vgref::ClosedThetaAtConductivity(kLoam, relative);
    ASSERT_NEAR(table, 0.380443, 1e-6);
    ASSERT_NEAR(closed, 0.381391, 1e-6);

    ProgramRun run;
    MakeColumn(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<double> theta = run.OutValues("theta.grd");
    ASSERT_EQ(theta.size(), 9u * 61u);
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        const double value = theta[kCentre * 61 + k];
        EXPECT_NEAR(value, table, 1e-4);
        EXPECT_NEAR(value, closed, 1.5e-3);
    }
}

TEST(UzColumnRun, EveryStepClosesItsWaterBalance)
{
    ProgramRun run;
    MakeColumn(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<double> storage = Series(run, "sb1");  // "SB_2_grid" [mm]
    const std::vector<double> rain = Series(run, "precip");
    const std::vector<double> direct = Series(run, "qd");
    const std::vector<double> inter = Series(run, "qi");
    const std::vector<double> base = Series(run, "deltagw");
    const std::vector<double> excess = Series(run, "infex");
    const std::vector<double> transpiration = Series(run, "real_transpiration0");
    ASSERT_EQ(storage.size(), 480u);
    for (const auto* series : {&rain, &direct, &inter, &base, &excess, &transpiration}) {
        ASSERT_EQ(series->size(), 480u);
    }
    EXPECT_NEAR(base[0], 10.0 * std::exp(-2.0), 1e-6);
    double worst = 0.0;
    for (size_t i = 1; i < storage.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(rain[i], 1.0);
        EXPECT_EQ(direct[i], 0.0);
        EXPECT_EQ(excess[i], 0.0);
        const double change = storage[i] - storage[i - 1];
        const double balance = rain[i] - direct[i] - inter[i] - base[i] - transpiration[i];
        worst = std::max(worst, std::fabs(change - balance));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(UzColumnRun, DynamicStepsFollowTheFastestLayerAndTheMinimumStep)
{
    struct Case {
        const char* minStep;
        double steps;
    } cases[] = {{"1  ", 8.0}, {"900", 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minStep);
        ProgramRun run;
        MakeColumn(run);
        DynamicSteps(run, c.minStep);
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        const std::vector<double> steps = Series(run, "substeps");
        ASSERT_EQ(steps.size(), 48u);
        for (double s : steps) EXPECT_EQ(s, c.steps);
    }
}

// A dynamic glacier over the whole cell (its extent and the former one, as
// the snow model's glaciers keep them): its step outputs are 0; the cells
// outside the domain keep nodata in every output.
TEST(UzColumnRun, GlacierizedCellGivesZeroAndNodataCellsStayNodata)
{
    ProgramRun run;
    MakeColumn(run);
    DynamicSteps(run, "1  ");
    run.Edit("1       number of standard grids\n",
             "3       number of standard grids\nglacier.asc GlacierizedCells 0\n"
             "glacier.asc GlacierizedCellsOld 0\n");
    run.Write("glacier.asc",
              "ncols 3\nnrows 3\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n"
              "-9999 -9999 -9999\n-9999 1 -9999\n-9999 -9999 -9999\n");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    for (const char* prefix : {"substeps", "qd", "qi", "deltagw", "infex"}) {
        SCOPED_TRACE(prefix);
        const auto grids = AllCells(run, prefix);
        ASSERT_EQ(grids.size(), 48u);
        for (const auto& cells : grids) {
            ASSERT_EQ(cells.size(), 9u);
            for (int i = 0; i < 9; ++i) EXPECT_EQ(cells[i], i == kCentre ? 0.0 : -9999.0) << i;
        }
    }
}

// Without a tolerance every step runs all its iterations: one note per
// step in the model log, the same with one thread and with four.
TEST(UzColumnRun, IterationNotesOnePerStepForAnyThreadCount)
{
    std::string logs[2];
    const char* threads[2] = {"1", "4"};
    for (int t = 0; t < 2; ++t) {
        ProgramRun run;
        MakeColumn(run);
        run.threads = threads[t];
        run.Edit("20      end day", "1       end day");
        run.control += "[unsatzon_tuning]\nmax_error = 0\nmax_iterations = 150\n";
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        logs[t] = run.ModelLog();
    }
    EXPECT_EQ(logs[0], logs[1]);
    std::vector<std::string> notes;
    for (const std::string& line : testsupport::SplitLines(logs[0])) {
        if (line.find("ziter=") != std::string::npos) notes.push_back(line);
    }
    ASSERT_EQ(notes.size(), 24u) << logs[0];
    for (const std::string& line : notes) EXPECT_NE(line.find("ziter=150"), std::string::npos) << line;
}

// A negative water input (precipitation of -2 mm in three hours of the
// first day and one of the second, the result limits opened to let it
// through) is taken as none: every output of the soil model equals that of
// the run with 0 in those hours, and one WARNING names the grid and the
// first step, however many steps hold one.
TEST(UzColumnRun, NegativeWaterInputCountsAsNoneWithOneWarning)
{
    const char* const values[] = {"-2.0", "0.0"};  // in the changed hours
    ProgramRun runs[2];
    for (int i = 0; i < 2; ++i) {
        ProgramRun& run = runs[i];
        MakeColumn(run, {"--days", "2"});
        run.Edit("0       lower limit\n0       value below it", "-100    lower limit\n-100    value below it");
        std::string stations = run.Read("precipitation.txt");
        for (const char* hour : {"2020 01 01 03", "2020 01 01 04", "2020 01 01 05", "2020 01 02 10"}) {
            stations = ReplaceFirst(stations, std::string(hour) + " 1.0\n", std::string(hour) + " " + values[i] + "\n");
        }
        run.Write("precipitation.txt", stations);
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    }
    EXPECT_EQ(runs[0].LinesOfLevel(2),
              std::vector<std::string>{DiagLine(2,
                                                "in unsatzon_model the water input \"precipitation\" is negative in "
                                                "cells of the step of 1.1.2020 03:00; the soil takes such values "
                                                "as 0 (said once per run)")});
    EXPECT_TRUE(runs[1].LinesOfLevel(2).empty());
    // Every file of out/ but the precipitation grids is the same.
    bool soilGrids = false;
    for (const auto& f : fs::directory_iterator(runs[1].Out(""))) {
        const std::string name = f.path().filename().string();
        if (name.starts_with("precip")) continue;
        soilGrids = soilGrids || name.starts_with("sb1_2020");
        EXPECT_TRUE(ReadFile(f.path()) == ReadFile(runs[0].Out(name))) << name;
    }
    EXPECT_TRUE(soilGrids);
}

// The valley with two soils of 20 layers over 72 hourly steps, with one
// thread, four (rows handed out one by one) and four in fixed blocks of
// rows: every file of out/ (the soil model's grids and stacks of every day
// among them) alike byte for byte.
TEST(UzColumnRun, ValleyIdenticalForAnyThreadCountAndSchedule)
{
    struct Setting {
        const char* threads;
        const char* schedule;  // null: not set
    } settings[] = {{"1", nullptr}, {"4", nullptr}, {"4", "static"}};
    std::vector<std::vector<std::pair<std::string, std::string>>> outputs;
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::string(s.threads) + (s.schedule ? std::string(" ") + s.schedule : ""));
        ProgramRun run;
        run.MakeExample({"--valley", "--days", "3", "--uz-column"});
        run.threads = s.threads;
        run.environment = {{"OMP_WAIT_POLICY", "passive"}};
        if (s.schedule != nullptr) run.environment.emplace_back("OMP_SCHEDULE", s.schedule);
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        outputs.push_back(run.OutBytes());
    }
    // The soil model wrote its daily grids and stacks ("theta" among them).
    const auto& first = outputs[0];
    const auto written = [&](const std::string& prefix) {
        return std::count_if(first.begin(), first.end(),
                             [&](const auto& f) { return f.first.starts_with(prefix + "_200105"); });
    };
    EXPECT_EQ(written("sb1"), 3);
    EXPECT_EQ(written("thet"), 3);
    EXPECT_EQ(written("deltagw"), 3);
    for (size_t i = 1; i < outputs.size(); ++i) {
        ASSERT_EQ(outputs[i].size(), first.size());
        for (size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(outputs[i][k].first, first[k].first);
            EXPECT_TRUE(outputs[i][k].second == first[k].second) << first[k].first << " differs in run " << i;
        }
    }
}

}  // namespace uz_column_run_test
