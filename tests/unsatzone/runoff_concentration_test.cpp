// Runoff concentration per subbasin: the flow-time zones, the linear
// storages and the subbasin runoff, on plain data and on small grids whose
// runoff the tests set themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tests/support/small_model.h"
#include "unsatzone/runoff_concentration.h"
#include "unsatzone/runoff_concentration_kernels.h"
#include "unsatzone/unsatzon_parameters.h"

namespace runoff_concentration_test {

using runoffconc::FlowTimeZone;

namespace {

constexpr double kNodata = -9999.0;

// A grid of rows x columns (1-based, row and column 0 present) as double**.
struct TestGrid {
    TestGrid(int rows, int columns, double value)
        : cells(static_cast<std::size_t>(rows) + 1, std::vector<double>(static_cast<std::size_t>(columns) + 1, value))
    {
        for (auto& row : cells) pointers.push_back(row.data());
    }
    double** data() { return pointers.data(); }
    double& at(int row, int column) { return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]; }
    std::vector<std::vector<double>> cells;
    std::vector<double*> pointers;
};

// ---------------------------------------------------------------- kernels

TEST(FlowTimeZoneNumber, WholeStepsFromTheOutletWithTheOutletZoneAtLeast)
{
    struct Case {
        double seconds;
        double stepMinutes;
        int zone;
    };
    const Case cases[] = {
        {0.0, 60.0, 1},     // at the outlet: zone 1, not the zone 0 nobody reads
        {1800.0, 60.0, 1},  {3600.0, 60.0, 1}, {3601.0, 60.0, 2}, {5400.0, 60.0, 2},
        {9000.0, 60.0, 3},  {9000.0, 1440.0, 1}, {7200.0, 30.0, 4},
        {kNodata, 60.0, 0}, // no valid flow time
        {-1.0, 60.0, 0},    {NAN, 60.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runoffconc::FlowTimeZoneNumber(c.seconds, c.stepMinutes, kNodata), c.zone)
            << c.seconds << " s, step " << c.stepMinutes << " min";
    }
}

std::vector<FlowTimeZone> Zones(std::vector<double> sx)
{
    std::vector<FlowTimeZone> zones(sx.size());
    for (std::size_t z = 1; z < sx.size(); ++z) {
        zones[z] = FlowTimeZone{double(z), sx[z], double(z), 0.1 * double(z), 2.0 * double(z)};
    }
    return zones;
}

TEST(AdvanceZones, ZonesMoveOneStepAndTheirNumbersStay)
{
    // Z = 3: zone 1 takes zone 2, zone 2 takes zone 3, zone 3 is empty.
    std::vector<FlowTimeZone> three = Zones({0.0, 10.0, 20.0, 30.0});
    runoffconc::AdvanceZones(three.data(), 3);
    const double expectedSx[] = {0.0, 20.0, 30.0, 0.0};
    const double expectedN[] = {0.0, 2.0, 3.0, 0.0};
    const double expectedSum[] = {0.0, 4.0, 6.0, 0.0};
    for (int z = 1; z <= 3; ++z) {
        EXPECT_EQ(three[z].sx, expectedSx[z]) << z;
        EXPECT_EQ(three[z].n, expectedN[z]) << z;
        EXPECT_EQ(three[z].RelCellSum, expectedSum[z]) << z;
        EXPECT_EQ(three[z].zonenwert, double(z)) << z;
        EXPECT_DOUBLE_EQ(three[z].rel, 0.1 * z) << z;
    }
    // Z = 1: the outlet zone empties.
    std::vector<FlowTimeZone> one = Zones({0.0, 10.0});
    runoffconc::AdvanceZones(one.data(), 1);
    EXPECT_EQ(one[1].sx, 0.0);
    EXPECT_EQ(one[1].n, 0.0);
    EXPECT_EQ(one[1].RelCellSum, 0.0);
    EXPECT_EQ(one[1].zonenwert, 1.0);
}

TEST(AccumulateStartWeights, EachZoneHoldsTheWeightsOfAllZonesAboveIt)
{
    std::vector<FlowTimeZone> zones(4);
    const double weights[] = {0.0, 50.0, 30.0, 20.0};
    for (int z = 1; z <= 3; ++z) zones[z].n = zones[z].RelCellSum = weights[z];
    runoffconc::AccumulateStartWeights(zones.data(), 3);
    EXPECT_EQ(zones[1].RelCellSum, 100.0);
    EXPECT_EQ(zones[2].RelCellSum, 50.0);
    EXPECT_EQ(zones[3].RelCellSum, 20.0);
    EXPECT_EQ(zones[1].n, 100.0);
}

TEST(BookCell, UnglacierizedPartCarriesRunoffGlacierizedPartOnlyWeight)
{
    struct Case {
        double g;
        double n;
        double sx;
        double relCellSum;
    };
    // a = 0.5, N = 2, depth 3 mm per sub-interval.
    const Case cases[] = {
        {0.0, 1.0, 3.0, 0.5},
        {0.25, 1.0, 2.25, 0.5},  // 0.75 of the depth, the full weight
        {1.0, 1.0, 0.0, 0.5},    // weight only: lowers the subbasin mean
    };
    for (const Case& c : cases) {
        FlowTimeZone zone;
        if (c.g < 1.0) runoffconc::BookOpenPart(zone, 1.0 - c.g, 0.5, 2, 3.0);
        if (c.g > 0.0) runoffconc::BookGlacierPart(zone, c.g, 0.5);
        EXPECT_DOUBLE_EQ(zone.n, c.n) << c.g;
        EXPECT_DOUBLE_EQ(zone.sx, c.sx) << c.g;
        EXPECT_DOUBLE_EQ(zone.RelCellSum, c.relCellSum) << c.g;
    }
}

TEST(LinearStorage, RetentionWithAndWithoutSurfaceRouting)
{
    struct Case {
        double kelsqMinutes;
        bool surfaceRouting;
        double e;
    };
    const Case cases[] = {
        {60.0, false, std::exp(-1.0)},
        {RecessionMinutes(0.0005), false, 0.0},  // 0.06 min: exp(-1000) is 0 in double
        {60.0, true, 0.0},                       // surface routing delays the water itself
        {0.0, false, 0.0},
    };
    for (const Case& c : cases) {
        const double e = runoffconc::StorageRetention(60.0, c.kelsqMinutes, c.surfaceRouting);
        EXPECT_NEAR(e, c.e, 1e-15) << c.kelsqMinutes;
        // Water is neither made nor lost over a long recession.
        double outflow = runoffconc::LinearStorageOutflow(e, 0.0, 10.0);
        double total = outflow;
        for (int step = 0; step < 2000; ++step) {
            outflow = runoffconc::LinearStorageOutflow(e, outflow, 0.0);
            total += outflow;
        }
        EXPECT_NEAR(total, 10.0, 1e-9) << c.kelsqMinutes;
    }
    EXPECT_EQ(runoffconc::OutletInflow(FlowTimeZone{1.0, 5.0, 1.0, 1.0, 0.0}), 0.0);
    EXPECT_EQ(runoffconc::OutletInflow(FlowTimeZone{1.0, 5.0, 1.0, 1.0, 2.0}), 2.5);
    EXPECT_EQ(runoffconc::SubbasinBaseflow(-3.0, 1.0), 0.0);
    EXPECT_EQ(runoffconc::SubbasinBaseflow(3.0, 0.0), 0.0);
    EXPECT_EQ(runoffconc::SubbasinBaseflow(3.0, 2.0), 1.5);
}

// ---------------------------------------------------------------- subbasins

// One subbasin (code 1) on a grid; the cells in row order.
struct Basin {
    Basin(int rows, int columns) : flowTimes(rows, columns, kNodata), runoff(rows, columns, 0.0)
    {
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= columns; ++c) cells.push_back({r, c, 1});
        }
        setup.subbasinCodes = {0.0, 1.0};
        setup.flowTimesFile = "flow_times.asc";
        setup.modelLog = model.file("modell_0.log");
        kelsqd = {0.0, 60.0};
        kelsqi = {0.0, 60.0};
        formation.kelsqd = &kelsqd;
        formation.kelsqi = &kelsqi;
    }
    void Init(bool withFlowTimes = true)
    {
        setup.flowTimes = withFlowTimes ? flowTimes.data() : nullptr;
        concentration.InitFlowTimeZones(&model.log, setup, cells, 1);
        concentration.AllocateRunoff();
    }
    // One step of N = 1 in which every cell has `directRunoff`; returns QD.
    double Step(double directRunoff, bool surfaceRouting = false)
    {
        concentration.Advance();
        for (const SubbasinCell& cell : cells) {
            const bool outlet = surfaceRouting || setup.flowTimes == nullptr;
            const int zone = outlet ? 1 : static_cast<int>(flowTimes.at(cell.row, cell.column));
            concentration.Book(1, zone, 0.0, 1.0, 1, directRunoff, 0.0);
        }
        formation.surfaceRouting = surfaceRouting;
        concentration.FormRunoff(formation, {});
        return concentration.GetQD(&model.log)[0][1];
    }
    std::string ModelLog() { return testsupport::ReadFile(setup.modelLog); }

    testsupport::SmallModel model;
    TestGrid flowTimes;
    TestGrid runoff;
    std::vector<SubbasinCell> cells;
    FlowTimeSetup setup;
    std::vector<double> kelsqd, kelsqi;
    RunoffFormation formation;
    RunoffConcentration concentration;
};

// One cell of flow time 3 steps alone in its zones (as the start leaves
// them: the cell's weight in zones 1 to 3), N = 1, hourly steps; the test
// sets the cell's direct runoff of every step. Returns QD and QDd per step.
struct Series {
    std::vector<double> qd, qdd;
};
Series OneCellSeries(const std::vector<double>& directRunoff, double kelsqdMinutes, bool surfaceRouting)
{
    std::vector<FlowTimeZone> zones(4);
    const int zone = surfaceRouting ? 1 : 3;
    zones[3].RelCellSum = 1.0;
    runoffconc::AccumulateStartWeights(zones.data(), 3);
    Series out;
    double storage = 0.0;
    for (const double depth : directRunoff) {
        runoffconc::AdvanceZones(zones.data(), 3);
        runoffconc::BookOpenPart(zones[static_cast<std::size_t>(zone)], 1.0, 1.0, 1, depth);
        const double qd = runoffconc::OutletInflow(zones[1]);
        const double e = runoffconc::StorageRetention(60.0, kelsqdMinutes, surfaceRouting);
        storage = runoffconc::LinearStorageOutflow(e, storage, qd);
        out.qd.push_back(qd);
        out.qdd.push_back(storage);
    }
    return out;
}

TEST(RunoffConcentrationKernels, PulseTravelsThreeStepsThenLeavesTheStorage)
{
    const Series s = OneCellSeries({10.0, 0.0, 0.0, 0.0, 0.0}, RecessionMinutes(1.0), false);
    const double qd[] = {0.0, 0.0, 10.0, 0.0, 0.0};
    const double qdd[] = {0.0, 0.0, 6.321206, 2.325442, 0.855482};
    for (std::size_t step = 0; step < 5; ++step) {
        EXPECT_NEAR(s.qd[step], qd[step], 1e-12) << "step " << step + 1;
        EXPECT_NEAR(s.qdd[step], qdd[step], 5e-7) << "step " << step + 1;
    }
}

TEST(RunoffConcentrationKernels, ShortRecessionPassesTheInflowThrough)
{
    const Series s = OneCellSeries({10.0, 0.0, 0.0, 0.0, 0.0}, RecessionMinutes(0.0005), false);
    for (std::size_t step = 0; step < 5; ++step) EXPECT_EQ(s.qdd[step], s.qd[step]) << "step " << step + 1;
    EXPECT_EQ(s.qdd[2], 10.0);
}

TEST(RunoffConcentrationKernels, SurfaceRoutingBooksIntoTheOutletZoneWithoutStorage)
{
    const Series s = OneCellSeries({10.0, 4.0, 0.0, 7.0, 2.0}, RecessionMinutes(1.0), true);
    for (std::size_t step = 0; step < 5; ++step) EXPECT_EQ(s.qdd[step], s.qd[step]) << "step " << step + 1;
    // Once the weights of the start have passed, the step's own runoff.
    EXPECT_DOUBLE_EQ(s.qd[3], 7.0);
    EXPECT_DOUBLE_EQ(s.qd[4], 2.0);
}

TEST(RunoffConcentration, SurfaceRoutingBooksEveryCellIntoTheOutletZone)
{
    // Cells of zones 1 and 3; with surface routing both reach the storage
    // in the step, which passes them on at once.
    Basin basin(1, 2);
    basin.flowTimes.at(1, 1) = 1800.0;
    basin.flowTimes.at(1, 2) = 3 * 3600.0;
    basin.Init();
    const double pulse[] = {10.0, 4.0, 0.0, 7.0, 2.0, 0.0};
    for (int step = 0; step < 6; ++step) {
        const double qd = basin.Step(pulse[step], true);
        EXPECT_EQ(basin.concentration.QDd(1), qd) << "step " << step + 1;
        if (step >= 2) {
            EXPECT_DOUBLE_EQ(qd, pulse[step]) << "step " << step + 1;
        }
    }
}

TEST(RunoffConcentration, ZeroFlowTimeReachesTheOutletInTheSameStep)
{
    Basin basin(1, 2);
    basin.flowTimes.at(1, 1) = 0.0;
    basin.flowTimes.at(1, 2) = 0.0;
    basin.kelsqd[1] = RecessionMinutes(0.0005);
    basin.Init();
    EXPECT_EQ(basin.flowTimes.at(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(basin.Step(10.0), 10.0);
    EXPECT_DOUBLE_EQ(basin.Step(0.0), 0.0);
}

// Two cells, of the outlet zone and of the zone above it, give 3 mm in each
// of the N soil sub-steps of the first step and nothing after. Their water
// reaches the storage over two steps, half of the subbasin's mean in each:
// the start's weight of the cell on its way stands for N bookings, like
// the weight of the cell that booked.
TEST(RunoffConcentration, SubStepsPassOnWhatTheCellsBookedFromAColdStart)
{
    for (const int N : {1, 2, 4}) {
        Basin basin(1, 2);
        basin.flowTimes.at(1, 1) = 1800.0;
        basin.flowTimes.at(1, 2) = 5400.0;
        basin.kelsqd[1] = 0.0;
        basin.setup.subSteps = N;
        basin.Init();
        const double stepMm = 3.0 * N;  // each cell's runoff of the step
        double reached = 0.0;
        for (int step = 1; step <= 3; ++step) {
            basin.concentration.Advance();
            for (int j = 1; j <= N; ++j) {
                for (const SubbasinCell& cell : basin.cells) {
                    const int zone = static_cast<int>(basin.flowTimes.at(cell.row, cell.column));
                    basin.concentration.Book(1, zone, 0.0, 1.0, N, step == 1 ? 3.0 : 0.0, 0.0);
                }
            }
            basin.concentration.FormRunoff(basin.formation, {});
            const double qd = basin.concentration.GetQD(&basin.model.log)[0][1];
            EXPECT_DOUBLE_EQ(qd, step <= 2 ? stepMm / 2.0 : 0.0) << N << " sub-steps, step " << step;
            reached += qd;
        }
        EXPECT_DOUBLE_EQ(reached, stepMm) << N << " sub-steps";
    }
}

TEST(RunoffConcentration, FlowTimeDistributionInTheModelLog)
{
    // 10 x 10 cells: 50 of 1800 s, 30 of 5400 s, 20 of 9000 s.
    Basin basin(10, 10);
    for (int r = 1; r <= 10; ++r) {
        for (int c = 1; c <= 10; ++c) basin.flowTimes.at(r, c) = r <= 5 ? 1800.0 : (r <= 8 ? 5400.0 : 9000.0);
    }
    basin.Init();
    EXPECT_EQ(basin.ModelLog(), "flow time distribution:\nTG\t   1\t(  3\tZonen):\t0.500\t0.300\t0.200\n");
    EXPECT_EQ(basin.flowTimes.at(1, 1), 1.0);
    EXPECT_EQ(basin.flowTimes.at(6, 1), 2.0);
    EXPECT_EQ(basin.flowTimes.at(10, 10), 3.0);
    // Direct runoff counts anew, interflow keeps the cell counts; both carry
    // the weights of the zones above.
    const auto& qd = basin.concentration.DirectRunoffZones(0, 1);
    const auto& qi = basin.concentration.InterflowZones(0, 1);
    EXPECT_EQ(qd[1].RelCellSum, 100.0);
    EXPECT_EQ(qd[2].RelCellSum, 50.0);
    EXPECT_EQ(qd[3].RelCellSum, 20.0);
    EXPECT_EQ(qd[1].n, 0.0);
    EXPECT_EQ(qi[1].n, 100.0);
    EXPECT_EQ(qi[3].zonenwert, 3.0);
    EXPECT_DOUBLE_EQ(qi[2].rel, 0.3);
    EXPECT_TRUE(basin.model.Logged(testsupport::DiagLine(4, "looking for longest flow travel time")));
    EXPECT_TRUE(basin.model.Logged(testsupport::DiagLine(4, "..........")));
}

TEST(RunoffConcentration, WithoutFlowTimesOneZonePerSubbasin)
{
    Basin basin(2, 2);
    basin.Init(false);
    EXPECT_EQ(basin.concentration.ZoneCount(1), 1);
    EXPECT_EQ(basin.ModelLog(),
              "flow time distribution will not be calculated since no flow time grid was provided\n");
    EXPECT_EQ(basin.concentration.DirectRunoffZones(0, 1)[1].rel, 1.0);
    // Every step's runoff reaches the storage in the same step.
    basin.kelsqd[1] = RecessionMinutes(0.0005);
    EXPECT_DOUBLE_EQ(basin.Step(3.0), 3.0);
    EXPECT_DOUBLE_EQ(basin.Step(1.0), 1.0);
}

TEST(RunoffConcentration, NodataFlowTimesGoToTheOutletZoneWithOneWarning)
{
    Basin basin(2, 2);
    basin.flowTimes.at(1, 1) = 7200.0;
    basin.flowTimes.at(1, 2) = 1800.0;
    basin.flowTimes.at(2, 1) = kNodata;
    basin.flowTimes.at(2, 2) = -5.0;
    basin.Init();
    EXPECT_EQ(basin.flowTimes.at(2, 1), 1.0);
    EXPECT_EQ(basin.flowTimes.at(2, 2), 1.0);
    EXPECT_EQ(basin.concentration.ZoneCount(1), 2);
    EXPECT_EQ(basin.ModelLog(), "flow time distribution:\nTG\t   1\t(  2\tZonen):\t0.750\t0.250\n");
    const std::vector<std::string> messages = basin.model.Messages();
    int warnings = 0;
    for (const std::string& m : messages) warnings += m.find("have no valid flow time") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(basin.model.Logged(testsupport::DiagLine(
        2, "2 cells of subbasin 1 have no valid flow time in flow_times.asc; their runoff goes to the outlet zone")));
}

TEST(RunoffConcentration, FaultsOfTheFlowTimeGrid)
{
    {
        Basin basin(1, 2);  // every flow time nodata
        try {
            basin.Init();
            FAIL() << "no error";
        } catch (const ModelError& e) {
            EXPECT_EQ(e.code, err::kFlowTimesAllNodata);
            EXPECT_EQ(e.code, 6);
        }
        EXPECT_TRUE(basin.model.Logged(testsupport::DiagLine(0, "all cells in flow_times.asc, subbasin 1 are NODATA!")));
    }
    {
        Basin basin(1, 2);  // zones 2 and 3 only
        basin.flowTimes.at(1, 1) = 5400.0;
        basin.flowTimes.at(1, 2) = 9000.0;
        try {
            basin.Init();
            FAIL() << "no error";
        } catch (const ModelError& e) {
            EXPECT_EQ(e.code, err::kFlowTimesOutletZoneEmpty);
            EXPECT_EQ(e.code, 61);
        }
        EXPECT_TRUE(basin.model.Logged(
            testsupport::DiagLine(0, "in flow-travel-time grid: the first time zone of subbasin 1 has no cells!")));
    }
    {
        // A travel time beyond a year stops before any zone is allocated
        // (1e13 s would be 2.8e9 zones of an hour).
        Basin basin(1, 2);
        basin.flowTimes.at(1, 1) = 0.0;
        basin.flowTimes.at(1, 2) = 1.0e13;
        try {
            basin.Init();
            FAIL() << "no error";
        } catch (const ModelError& e) {
            EXPECT_EQ(e.code, 6);
        }
        EXPECT_TRUE(basin.model.Logged(testsupport::DiagLine(
            0, "the flow time 1e+13 s at row 1, column 2 of flow_times.asc is longer than one year (3.1536e+07 s)")));
    }
}

TEST(FlowTimeBeyondAYear, OnTheSecondsBeforeAnyRounding)
{
    EXPECT_FALSE(runoffconc::FlowTimeBeyondAYear(31536000.0, kNodata));
    EXPECT_TRUE(runoffconc::FlowTimeBeyondAYear(31536000.5, kNodata));
    EXPECT_TRUE(runoffconc::FlowTimeBeyondAYear(INFINITY, kNodata));
    EXPECT_FALSE(runoffconc::FlowTimeBeyondAYear(kNodata, kNodata));
    EXPECT_FALSE(runoffconc::FlowTimeBeyondAYear(NAN, kNodata));
    EXPECT_FALSE(runoffconc::FlowTimeBeyondAYear(-5.0, kNodata));
}

TEST(RunoffConcentration, ArraysBeforeAllocationAreAProgrammersError)
{
    testsupport::SmallModel model;
    RunoffConcentration concentration;
    using Getter = double** (RunoffConcentration::*)(DiagStream*);
    const std::pair<const char*, Getter> arrays[] = {{"Qg", &RunoffConcentration::GetQg},
                                                     {"QBb", &RunoffConcentration::GetQBb},
                                                     {"QD", &RunoffConcentration::GetQD},
                                                     {"QI", &RunoffConcentration::GetQI}};
    for (const auto& [name, get] : arrays) {
        try {
            (concentration.*get)(&model.log);
            FAIL() << name << ": no error";
        } catch (const ModelError& e) {
            EXPECT_EQ(e.code, err::kRunoffArrayMissing) << name;
            EXPECT_EQ(e.code, 57) << name;
        }
    }
    for (const auto& array : arrays) {
        const std::string name = array.first;
        EXPECT_TRUE(model.Logged(testsupport::DiagLine(
            0, name + " not initialized (may be, tracer module not linked? -> programmers error!)")))
            << name;
    }
}

TEST(RunoffConcentration, BaseflowAndTotalRunoffWithTheirStatisticEntries)
{
    Basin basin(1, 2);
    basin.Init(false);
    TestGrid baseflow(1, 2, 0.0);
    baseflow.at(1, 1) = 1.0;
    baseflow.at(1, 2) = 4.0;
    TestGrid weights(1, 2, 1.0);
    weights.at(1, 2) = 0.5;
    // Start: the weighted mean of the base flow, (1 + 0.5 x 4) / 1.5.
    basin.concentration.SetInitialTotalRunoff(basin.cells, baseflow.data(), weights.data());
    EXPECT_DOUBLE_EQ(basin.concentration.GetQg(&basin.model.log)[0][1], 2.0);

    std::vector<ZoneRecord> qd(2), qi(2), qb(2), qg(2);
    for (auto* records : {&qd, &qi, &qb, &qg}) (*records)[1].areaShare = 0.8;
    basin.concentration.Advance();
    basin.concentration.AddBaseflowCell(1, 1.0, 1.0, 1.0);
    basin.concentration.AddBaseflowCell(1, 4.0, 1.0, 0.5);
    basin.concentration.Book(1, 1, 0.0, 1.0, 1, 2.0, 1.0);
    basin.kelsqd[1] = basin.kelsqi[1] = RecessionMinutes(0.0005);
    basin.concentration.FormRunoff(basin.formation, {qd.data(), qi.data(), qb.data(), qg.data()});
    double** q = basin.concentration.GetQg(&basin.model.log);
    EXPECT_DOUBLE_EQ(basin.concentration.GetQBb(&basin.model.log)[0][1], 2.0);
    EXPECT_DOUBLE_EQ(q[0][1], 2.0 + 1.0 + 2.0);
    EXPECT_DOUBLE_EQ(qg[1].weightedValueSum / qg[1].weightedAreaSum, 5.0);
    EXPECT_DOUBLE_EQ(qg[1].weightCount, 0.8);
    EXPECT_DOUBLE_EQ(qb[1].weightedValueSum, 0.8 * 2.0);
    EXPECT_DOUBLE_EQ(qd[1].weightedValueSum, 0.8 * 2.0);
    EXPECT_DOUBLE_EQ(qi[1].weightedValueSum, 0.8 * 1.0);
}

// Booking each flow on its own leaves the bits that Book leaves in every
// zone of both flows: open and glacier parts, zones that change from cell to
// cell, sums that round.
TEST(RunoffConcentration, EachFlowBookedApartEqualsBook)
{
    struct Cell {
        int zone;
        double g, a, direct, inter;
    };
    const std::vector<Cell> cells{{1, 0.0, 1.0, 0.1, 0.7},  {3, 0.3, 0.9, 1.0 / 3.0, 0.2}, {2, 1.0, 1.1, 0.5, 0.4},
                                  {3, 0.0, 0.7, 2.3, 0.01}, {1, 0.6, 1.3, 0.9, 1.0 / 7.0}, {2, 0.0, 0.3, 0.25, 3.1}};
    const auto zones = [&](bool apart) {
        Basin basin(1, 1);
        basin.Init(false);
        basin.concentration.SetZoneCount(1, 3);
        basin.concentration.Advance();
        for (const Cell& c : cells) {
            if (apart) {
                basin.concentration.BookFlow(RunoffConcentration::Flow::Inter, 1, c.zone, c.g, c.a, 4, c.inter);
            } else {
                basin.concentration.Book(1, c.zone, c.g, c.a, 4, c.direct, c.inter);
            }
        }
        if (apart) {
            for (const Cell& c : cells) {
                basin.concentration.BookFlow(RunoffConcentration::Flow::Direct, 1, c.zone, c.g, c.a, 4, c.direct);
            }
        }
        std::vector<runoffconc::FlowTimeZone> all = basin.concentration.DirectRunoffZones(0, 1);
        const std::vector<runoffconc::FlowTimeZone>& inter = basin.concentration.InterflowZones(0, 1);
        all.insert(all.end(), inter.begin(), inter.end());
        return all;
    };
    const std::vector<runoffconc::FlowTimeZone> together = zones(false);
    const std::vector<runoffconc::FlowTimeZone> apart = zones(true);
    ASSERT_EQ(together.size(), apart.size());
    ASSERT_GE(together.size(), 8U);
    for (std::size_t z = 0; z < together.size(); ++z) {
        EXPECT_EQ(std::memcmp(&together[z], &apart[z], sizeof(runoffconc::FlowTimeZone)), 0) << z;
    }
    EXPECT_GT(together[3].sx, 0.0);
}

// The tracer of a non-evaporating tracer's runoff: three cells of flow
// times of one, two and three steps with their own weights book direct
// runoff and interflow and their amounts step after step, then nothing. What
// the zones beyond the outlet zone and the two linear storages hold changes
// by exactly what was booked less what left the storages. The start weights
// of the zones dilute the water of the first two steps, so the account
// starts at the third.
TEST(RunoffConcentration, TracerHeldInZonesAndStoragesChangesByWhatEntersAndLeaves)
{
    Basin basin(1, 3);
    const double seconds[] = {1800.0, 5400.0, 9000.0};
    const double weight[] = {1.0, 0.5, 1.25};
    for (int c = 1; c <= 3; ++c) basin.flowTimes.at(1, c) = seconds[c - 1];
    basin.setup.tracers = 1;
    basin.kelsqd[1] = RecessionMinutes(2.0);
    basin.kelsqi[1] = RecessionMinutes(5.0);
    basin.Init();
    std::vector<ZoneRecord> subbasins(2);
    subbasins[1].weightCount = 1.0 + 0.5 + 1.25;
    std::vector<ZoneRecord> baseflowSums(2);
    double held = 0.0;
    for (int step = 1; step <= 9; ++step) {
        SCOPED_TRACE(step);
        basin.concentration.Advance();
        double booked = 0.0;
        for (const SubbasinCell& cell : basin.cells) {
            const int zone = static_cast<int>(basin.flowTimes.at(cell.row, cell.column));
            const double a = weight[cell.column - 1];
            const double direct = step <= 5 ? 0.4 * cell.column + step : 0.0;
            const double inter = step <= 5 ? 1.5 / cell.column : 0.0;
            const double directAmount = direct * (2.0 + cell.column);
            const double interAmount = inter * 7.0 * step;
            basin.concentration.Book(1, zone, 0.0, a, 1, direct, inter);
            basin.concentration.BookTracer(1, 1, zone, 1.0, a, false, directAmount, direct, interAmount, inter);
            booked += a * (directAmount + interAmount);
        }
        basin.concentration.FormRunoff(basin.formation, {});
        basin.concentration.FormTracerTotal(1, baseflowSums.data());
        const double now = basin.concentration.TracerHeld(1, subbasins);
        const double left = basin.concentration.TracerOutflow(1, subbasins);
        if (step >= 3) {
            EXPECT_NEAR(now, held + booked - left, 1e-12 * (held + booked));
        }
        EXPECT_GT(left, 0.0);
        held = now;
    }
    EXPECT_GT(held, 0.0);
}

// The total hands on the glacier water that joined it at the glacier's
// value, never at the soil's: 2 mm of base flow at 3 and 3 mm of glacier
// water at 1 (or without a value from the snow model, 0).
TEST(RunoffConcentration, GlacierWaterJoinsTheTotalAtItsOwnValue)
{
    struct Case {
        const char* name;
        bool glacierValue;
        double total;
    };
    for (const Case& k : {Case{"glacier value 1", true, (2.0 * 3.0 + 3.0 * 1.0) / 5.0},
                          Case{"no glacier value", false, 2.0 * 3.0 / 5.0}}) {
        SCOPED_TRACE(k.name);
        Basin basin(1, 1);
        basin.setup.tracers = 1;
        basin.Init(false);
        basin.formation.glacierSubbasins = {false, true};
        std::vector<double> glacier = {0.0, 3.0};
        basin.formation.glacierRunoff = glacier.data();
        basin.concentration.Advance();
        basin.concentration.AddBaseflowCell(1, 2.0, 1.0, 1.0);
        basin.concentration.Book(1, 1, 0.0, 1.0, 1, 0.0, 0.0);
        basin.concentration.FormRunoff(basin.formation, {});
        // The base flow's sums: its tracer over its water.
        std::vector<ZoneRecord> sums(2);
        sums[1].weightedValueSum = 2.0 * 3.0;
        sums[1].weightedAreaSum = 2.0;
        const std::vector<double> values = {0.0, 1.0};
        basin.concentration.FormTracerTotal(1, sums.data(), k.glacierValue ? values.data() : nullptr);
        double** qg = basin.concentration.GetQg(&basin.model.log);
        EXPECT_DOUBLE_EQ(basin.concentration.GetQBb(&basin.model.log)[1][1], 3.0);
        EXPECT_DOUBLE_EQ(qg[0][1], 5.0);
        EXPECT_DOUBLE_EQ(qg[1][1], k.total);
    }
}

TEST(RunoffConcentration, GlacierRunoffIsAddedOnlyWhenTheSnowModelStoresIt)
{
    // A glacier subbasin (one cell, g = 1) with 0.5 mm base flow per step.
    Basin basin(1, 1);
    basin.Init(false);
    basin.formation.glacierSubbasins = {false, true};
    double** qg = basin.concentration.GetQg(&basin.model.log);
    std::vector<double> glacier(2, 0.0);
    const auto step = [&](double storedBySnow) {
        if (storedBySnow >= 0.0) glacier[1] = storedBySnow;
        basin.concentration.Advance();
        basin.concentration.AddBaseflowCell(1, 0.5, 1.0, 1.0);
        basin.concentration.Book(1, 1, 1.0, 1.0, 1, 0.0, 0.0);
        basin.concentration.FormRunoff(basin.formation, {});
        return qg[0][1];
    };
    // Snow model off: the total stays QDd + QIi + QBb step after step.
    for (int s = 0; s < 4; ++s) EXPECT_DOUBLE_EQ(step(-1.0), 0.5) << s;
    // An active snow model stores the glacier runoff each step first.
    basin.formation.glacierRunoff = glacier.data();
    EXPECT_DOUBLE_EQ(step(3.0), 3.5);
    EXPECT_DOUBLE_EQ(step(2.0), 2.5);
}

}  // namespace

namespace {

TEST(RunoffConcentration, StateSectionSetsZonesAndStorages)
{
    // A state read back: three zones whose contents reach the outlet in
    // turn, and a storage that empties with kelsqd 1 h.
    Basin basin(1, 1);
    basin.flowTimes.at(1, 1) = 1800.0;
    basin.Init();
    basin.concentration.SetZoneCount(1, 3);
    basin.flowTimes.at(1, 1) = 3.0;  // the cell now books into the last zone
    ASSERT_EQ(basin.concentration.ZoneCount(1), 3);
    auto& zones = basin.concentration.DirectRunoffZones(0, 1);
    ASSERT_EQ(zones.size(), 4u);
    zones[2] = FlowTimeZone{1.0, 4.0, 2.0, 0.5, 1.0};
    zones[3] = FlowTimeZone{1.0, 8.0, 3.0, 0.5, 2.0};
    basin.concentration.StorageOutflowQD(0, 1) = 1.0;
    EXPECT_DOUBLE_EQ(basin.Step(0.0), 4.0);
    EXPECT_NEAR(basin.concentration.QDd(1), std::exp(-1.0) + (1.0 - std::exp(-1.0)) * 4.0, 1e-12);
    EXPECT_DOUBLE_EQ(basin.Step(0.0), 4.0);
    EXPECT_DOUBLE_EQ(basin.Step(0.0), 0.0);
}

}  // namespace

}  // namespace runoff_concentration_test
