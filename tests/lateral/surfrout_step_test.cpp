// The routing of a soil sub-step on a slope of 5 rows x 4 columns of 10 m
// that falls one metre per row towards the river cells of row 5: water is
// neither made nor lost, and the sub-step rules.
#include "lateral/surfrout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <omp.h>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/parallel.h"
#include "frame/water_account.h"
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

std::string SectionText(int method, int interval = 60, int maxStep = 900)
{
    return "[SurfaceRoutingModel]\n1       switch\n" + std::to_string(interval) + "      interval\n" +
           std::to_string(method) +
           "       method\nqdsr.txt 2001\nqisr.txt 2001\nqbsr.txt 2001\nqgsr.txt 2001\nvelo.stk\n0\nflux.stk\n"
           "0\n0.0001\n20\n0.000001\n50\n6\n" + std::to_string(maxStep) + "\n0.001\n1\n0\nsstor.txt 2001\n";
}

struct Slope {
    testsupport::SmallModel model{testsupport::SmallGrid{kColumns, kRows, 0.0, 0.0, 10.0, kNodata}};
    std::vector<std::unique_ptr<Field>> fields;
    int next = 1;
    double** elevation = nullptr;
    double** area = nullptr;  // the relative cell areas, null: all cells alike
    double** surface = nullptr;
    double** directflow = nullptr;
    std::unique_ptr<surfaceroutingclass> routing;

    std::vector<double> baseflow{0.0, 0.0};
    // One row of base flow (and its concentrations) per tracer, as the soil
    // model lends it: the routing reads row t for tracer t.
    double* baseflowRows[10] = {baseflow.data(), baseflow.data(), baseflow.data(), baseflow.data(), baseflow.data(),
                                baseflow.data(), baseflow.data(), baseflow.data(), baseflow.data(), baseflow.data()};
    std::vector<double> directRecession{0.0, 60.0};
    std::vector<double> interRecession{0.0, 120.0};
    std::vector<TracerSettings> tracers{TracerSettings{}};
    double** interflow = nullptr;
    int hour = 0;

    // The flow-time zones 3 in rows 1-2, 2 in row 3, 1 in rows 4-5 unless
    // `withFlowTimes` is false.
    // `interval`: the model step [min]; `maxStep`: the longest routing
    // sub-step [s].
    // `subbasins` 2: subbasin 1 in columns 1-2 (code 1), subbasin 2 in
    // columns 3-4 (code 2), each with its two river cells.
    // `unequalAreas`: relative cell areas (RelCellArea) of 0.5 to 1 from
    // cell to cell.
    explicit Slope(int method, bool withFlowTimes = false, int subSteps = 1, int interval = 60, int maxStep = 900,
                   int subbasins = 1, bool unequalAreas = false)
    {
        model.UseStatisticsRegistry();
        if (subbasins == 2) {
            model.UseZoneRanking({0, 1, 2}, {{0, 0, 0, 1.0, 0}, {10, 10, 1, 0.5, 10}, {10, 10, 2, 0.5, 10}});
            baseflow.assign(3, 0.0);
            for (double*& row : baseflowRows) row = baseflow.data();
            directRecession = {0.0, 60.0, 60.0};
            interRecession = {0.0, 120.0, 120.0};
        } else {
            model.UseZoneRanking({0, 1}, {{0, 0, 0, 1.0, 0}, {20, 20, 1, 1.0, 20}});
        }
        model.WorkInFolder();
        Field& zone = Register("[zone_grid]", 1.0);
        for (int r = 1; r <= kRows && subbasins == 2; ++r) zone[r][3] = zone[r][4] = 2.0;
        Field& z = Register("[elevation_model]", 0.0);
        elevation = z.data();
        if (unequalAreas) {
            Field& a = Register("RelCellArea", 1.0);
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kColumns; ++c) a[r][c] = 0.5 + 0.125 * ((r + c) % 5);
            }
            area = a.data();
        }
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
        interflow = Register("interflow", 0.0).data();
        if (withFlowTimes) {
            Field& times = Register("flow_times", 1.0);
            for (int c = 1; c <= kColumns; ++c) {
                times[1][c] = times[2][c] = 3.0;
                times[3][c] = 2.0;
            }
        }
        model.WriteControlFile(SectionText(method, interval, maxStep));
        routing = std::make_unique<surfaceroutingclass>(model.settings, "SurfaceRoutingModel", subSteps);
    }
    // The zones and storages, with the unsaturated zone's arrays.
    void Start()
    {
        routing->SetBaseflowArray(baseflowRows);
        routing->SetDirectflowRecession(directRecession.data());
        routing->SetInterflowRecession(interRecession.data());
        int error = 0;
        routing->InitTracers(error, 0, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
    }
    // As Start, with `count` tracers that do not evaporate: the unsaturated
    // zone hands over their amounts [mm x concentration].
    void StartWithTracers(int count)
    {
        tracers.assign(static_cast<size_t>(count) + 1, TracerSettings{});
        for (int t = 1; t <= count; ++t) {
            TracerSettings& ts = tracers[static_cast<size_t>(t)];
            ts.name = "tr" + std::to_string(t);
            ts.statext = "txt";
            ts.gridext = "asc";
            directTracer.push_back(Register("_CONC_QD_" + std::to_string(t) + "_", 0.0).data());
            interTracer.push_back(Register("_CONC_QI_" + std::to_string(t) + "_", 0.0).data());
        }
        routing->SetBaseflowArray(baseflowRows);
        routing->SetDirectflowRecession(directRecession.data());
        routing->SetInterflowRecession(interRecession.data());
        int error = 0;
        routing->InitTracers(error, count, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
    }
    std::vector<double**> directTracer;  // tracers 1..t at 0..t-1
    std::vector<double**> interTracer;

    // One model step of `subSteps` soil sub-steps; `land`, `river` and
    // `inter` [mm] are left in the first sub-step only.
    void Step(int subSteps, double land, double river, double inter)
    {
        const ModelDate date{2020, 1, 1, ++hour % 24, 0};
        routing->ProcessFlowTimeZones(date, 1);
        for (int j = 1; j <= subSteps; ++j) {
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kColumns; ++c) {
                    const bool first = j == 1;
                    directflow[r][c] = surface[r][c] + (first ? (r < kRows ? land : river) : 0.0);
                    interflow[r][c] = first ? inter : 0.0;
                }
            }
            routing->RouteSurfaceFlow(date, j);
        }
        routing->RouteSubbasinStorages(date, 1);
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

// The water account's cells of the slope: subbasin 1 in columns 1-2,
// subbasin 2 in columns 3-4, 10 m x 10 m times the relative area `area`
// (null: 1).
WaterCells TwoSubbasinCells(double** area)
{
    WaterCells cells;
    cells.Resize(kRows, kColumns, 2);
    cells.zoneCodes = {0, 1, 2};
    cells.zoneArea = {0.0, 0.0, 0.0};
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const int zone = c <= 2 ? 1 : 2;
            cells.zone[cells.Index(r, c)] = zone;
            cells.m3PerMm[cells.Index(r, c)] = 0.1 * (area != nullptr ? area[r][c] : 1.0);
            cells.zoneArea[static_cast<size_t>(zone)] += 1000.0 * cells.m3PerMm[cells.Index(r, c)];
        }
    }
    return cells;
}

// The surface part's books of the slope's two subbasins (TwoSubbasinCells),
// taken after each call: what each holds and what flowed.
struct SurfaceBooks {
    SurfaceBooks(Slope& slope, double** area)
        : slope(slope), account(TwoSubbasinCells(area), {waterpart::kSurface})
    {
        slope.routing->SetWaterAccount(&account);
        Take();
    }
    void Take()
    {
        WaterBook& book = *account.Find(waterpart::kSurface);
        book.ClearHeld();
        slope.routing->HoldWater();
        book.Take(flows, held);
    }

    Slope& slope;
    WaterAccount account;
    std::vector<WaterFlows> flows;
    std::vector<double> held;
};

std::string AllMessagesOf(Slope& slope)
{
    std::string all;
    for (const std::string& line : slope.model.Messages()) all += line + "\n";
    return all;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each of the slope's two subbasins: its surface part changed its water by
// what flowed in less what left.
void ExpectEachSubbasinCloses(const std::vector<WaterFlows>& flows, const std::vector<double>& held,
                              const std::vector<double>& before, double tolerance)
{
    for (size_t z = 1; z <= 2; ++z) {
        SCOPED_TRACE("subbasin " + std::to_string(z));
        EXPECT_NEAR(held[z] - before[z], flows[z].Net(), tolerance);
    }
}

}  // namespace

TEST(SurfaceRoutingStep, EverySubStepKeepsTheWaterOfTheExplicitMethods)
{
    for (int method = 1; method <= 5; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        Slope slope(method);
        slope.Start();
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

// With the soil sealing on (its direct runoff grid exists) the soil does not
// take back the water the cells keep, the sealing takes it at its next step:
// each later call of the step carries that water on with the new direct
// runoff, so the rivers and the cells hold all the soil ever left.
TEST(SurfaceRoutingStep, WithTheSealingTheKeptWaterJoinsTheNextCall)
{
    for (int method : {1, 6}) {
        SCOPED_TRACE("method " + std::to_string(method));
        Slope slope(method);
        slope.Register("DirectRunoffSiltingUp", 0.0);
        slope.Start();
        double left = 0.0;
        double handed = 0.0;
        for (int call = 1; call <= 4; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kColumns; ++c) {
                    slope.directflow[r][c] = r < kRows ? (call == 1 ? 10.0 : 1.0) : 0.0;
                    left += slope.directflow[r][c];
                }
            }
            const double kept = slope.SurfaceWater();
            slope.routing->RouteSurfaceFlow(ModelDate{}, call);
            handed += slope.RiverWater();
            EXPECT_NEAR(handed + slope.SurfaceWater(), left, 1e-9 * left);
            if (call == 2) { EXPECT_GT(kept, 0.0); }  // there is kept water to carry
        }
    }
}

// Method 6 hands the rivers what the land lost: R = 1000 (A - B) shared by
// the four river cells.
TEST(SurfaceRoutingStep, TheLevelSchemeSharesTheReleasedWaterAmongTheRiverCells)
{
    Slope slope(6);
    slope.Start();
    double handed = 0.0;
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE("sub-step " + std::to_string(step));
        const double in = slope.LeaveOnSurface(step == 1 ? 10.0 : 0.0);
        slope.routing->RouteSurfaceFlow(ModelDate{}, 1);
        const double released = slope.routing->Released(1);
        ASSERT_GE(released, 0.0);
        EXPECT_NEAR(slope.RiverWater(), released, 1e-12 * 160.0);
        EXPECT_NEAR(slope.RiverWater() + slope.SurfaceWater(), in, 1e-9 * 160.0);
        for (int c = 1; c <= kColumns; ++c) {
            EXPECT_EQ(slope.directflow[kRows][c], released / 4.0);
            EXPECT_EQ(slope.surface[kRows][c], 0.0);
            // River cells hold their level at the terrain.
            EXPECT_EQ(slope.routing->Grid(kHeadGrid)[kRows][c], 95.0);
            for (int r = 1; r < kRows; ++r) {
                EXPECT_EQ(slope.directflow[r][c], 0.0);
                EXPECT_GE(slope.surface[r][c], 0.0);
            }
        }
        EXPECT_GE(slope.routing->SweepsOfLastSubStep(), 3);
        EXPECT_LE(slope.routing->SweepsOfLastSubStep(), 50);
        handed += released;
    }
    EXPECT_GT(handed, 0.0);
    EXPECT_GE(slope.routing->RoutingSubStep(), 6.0);
    EXPECT_LE(slope.routing->RoutingSubStep(), 900.0);
}

// The levels of method 6 relax across the subbasins' border: water left on
// the land of subbasin 1 alone spreads onto the dry land of subbasin 2 as it
// runs down to the rivers. What subbasin 2's land gains comes from
// subbasin 1's, which releases only the rest to its rivers; the account
// books it between them, and each subbasin's surface part closes.
TEST(SurfaceRoutingStep, TheLevelSchemeTakesWhatALandGainsOverTheBorderFromTheOther)
{
    Slope slope(6, false, 1, 60, 900, 2);
    slope.Start();
    SurfaceBooks books(slope, nullptr);
    const std::vector<WaterFlows>& flows = books.flows;
    const std::vector<double>& held = books.held;
    std::vector<double> before = held;
    double left = 0.0;
    double handed = 0.0;
    double crossed = 0.0;
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const ModelDate date{2020, 1, 1, step, 0};
        slope.routing->ProcessFlowTimeZones(date, 1);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) {
                slope.directflow[r][c] = slope.surface[r][c] + (step == 1 && r < kRows && c <= 2 ? 10.0 : 0.0);
                left += step == 1 && r < kRows && c <= 2 ? 10.0 : 0.0;
            }
        }
        slope.routing->RouteSurfaceFlow(date, 1);
        handed += slope.RiverWater();
        // Nothing made: the rivers and the land hold what the soil left.
        EXPECT_NEAR(handed + slope.SurfaceWater(), left, 1e-12 * left);
        EXPECT_GE(slope.routing->Released(2), 0.0);
        const double lostBy1 = 1000.0 * (slope.routing->StartSum(1).weightedValueSum -
                                         slope.routing->EndSum(1).weightedValueSum);  // [mm summed over cells]
        const double released1 = slope.routing->Released(1);
        if (step == 1) {
            // Subbasin 2's land only gained: its rivers get nothing.
            EXPECT_EQ(slope.routing->Released(2), 0.0);
            EXPECT_EQ(slope.directflow[kRows][3] + slope.directflow[kRows][4], 0.0);
            EXPECT_LT(released1, lostBy1);
        }
        slope.routing->RouteSubbasinStorages(date, 1);
        books.Take();
        // Subbasin 1's land lost what it released and what subbasin 2's took.
        const double moved = flows[1][WaterFlow::kToSubbasins];  // [m3]
        EXPECT_NEAR(flows[2][WaterFlow::kFromSubbasins], moved, 1e-12 * 0.1 * left);
        EXPECT_NEAR(released1 + moved / 0.1, lostBy1, 1e-12 * left);
        crossed += moved;
        ExpectEachSubbasinCloses(flows, held, before, 1e-12 * 0.1 * left);
        before = held;
    }
    EXPECT_GT(crossed, 0.0);
}

// On cells of unequal relative areas a cell's flows are its depths over
// its own area: what it sends must reach the neighbour as the same volume,
// the neighbour's depth rising by the sender's times the ratio of their
// areas. Water left on the land of a slope tilted towards column 4 runs
// down to the rivers and across the border from subbasin 1 into 2: by
// volume the rivers and the land hold what the soil left, and the account
// books what crossed the border alike on both sides, each subbasin's
// surface part closing.
TEST(SurfaceRoutingStep, UnequalCellsKeepTheVolumeOfTheExplicitMethods)
{
    for (int method = 1; method <= 5; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        Slope slope(method, false, 1, 60, 900, 2, true);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) slope.elevation[r][c] = 100.0 - r - 0.5 * c;
        }
        slope.Start();
        SurfaceBooks books(slope, slope.area);
        const std::vector<WaterFlows>& flows = books.flows;
        const std::vector<double>& held = books.held;
        // [mm over a whole cell] summed over the cells, each by its area.
        const auto volume = [&](double** grid, int firstRow, int lastRow) {
            double sum = 0.0;
            for (int r = firstRow; r <= lastRow; ++r) {
                for (int c = 1; c <= kColumns; ++c) sum += grid[r][c] * slope.area[r][c];
            }
            return sum;
        };
        std::vector<double> before = held;
        double left = 0.0;
        double handed = 0.0;
        double crossed = 0.0;
        for (int step = 1; step <= 4; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const ModelDate date{2020, 1, 1, step, 0};
            slope.routing->ProcessFlowTimeZones(date, 1);
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kColumns; ++c) {
                    const double rain = step == 1 && r < kRows && c <= 2 ? 10.0 : 0.0;
                    slope.directflow[r][c] = slope.surface[r][c] + rain;
                    left += rain * slope.area[r][c];
                }
            }
            slope.routing->RouteSurfaceFlow(date, 1);
            handed += volume(slope.directflow, kRows, kRows);
            EXPECT_NEAR(handed + volume(slope.surface, 1, kRows), left, 1e-12 * left);
            slope.routing->RouteSubbasinStorages(date, 1);
            books.Take();
            const double moved = flows[1][WaterFlow::kToSubbasins];  // [m3]
            EXPECT_NEAR(flows[2][WaterFlow::kFromSubbasins], moved, 1e-12 * 0.1 * left);
            crossed += moved;
            ExpectEachSubbasinCloses(flows, held, before, 1e-12 * 0.1 * left);
            before = held;
        }
        EXPECT_GT(crossed, 0.0);
        EXPECT_GT(handed, 0.0);
    }
}

TEST(SurfaceRoutingStep, TheLevelSchemeOnADrySlopeMakesThreeSweepsAndReleasesNothing)
{
    Slope slope(6);
    slope.Start();
    slope.LeaveOnSurface(0.0);
    slope.routing->RouteSurfaceFlow(ModelDate{}, 1);
    EXPECT_EQ(slope.routing->SweepsOfLastSubStep(), 3);
    EXPECT_EQ(slope.routing->Released(1), 0.0);
    EXPECT_EQ(slope.RiverWater(), 0.0);
    // Relaxing a level onto its own terrain may leave a rounding.
    EXPECT_NEAR(slope.SurfaceWater(), 0.0, 1e-9);
    // No flow: the longest sub-step.
    EXPECT_EQ(slope.routing->RoutingSubStep(), 900.0);
}

// The tracer moves with the water: what enters the surface leaves as river
// water's amount or stays with the surface storage, every sub-step.
// The tracer's mass closes, on cells of equal and of unequal relative
// areas (the masses summed by the cells' areas): on unequal cells a flow
// carries its concentration in the same volume the water arrives in.
TEST(SurfaceRoutingStep, TheTracerMassClosesEverySubStep)
{
    for (const bool unequal : {false, true}) {
        for (int method : {1, 2, 4}) {
            SCOPED_TRACE("method " + std::to_string(method) + (unequal ? ", unequal areas" : ""));
            Slope slope(method, false, 1, 60, 900, 1, unequal);
            slope.StartWithTracers(1);
            double** amount = slope.directTracer[0];
            double** stored = slope.routing->TracerStorage(1);
            const auto area = [&](int r, int c) { return unequal ? slope.area[r][c] : 1.0; };
            for (int step = 1; step <= 4; ++step) {
                SCOPED_TRACE("sub-step " + std::to_string(step));
                double massIn = 0.0;
                for (int r = 1; r <= kRows; ++r) {
                    for (int c = 1; c <= kColumns; ++c) {
                        // The storage's tracer taken up again, and new water
                        // of concentration r + c.
                        const double old = slope.surface[r][c] * (step == 1 ? 0.0 : stored[r][c]);
                        amount[r][c] = old + (step == 1 && r < kRows ? 10.0 * (r + c) : 0.0);
                        massIn += amount[r][c] * area(r, c);
                    }
                }
                slope.LeaveOnSurface(step == 1 ? 10.0 : 0.0);
                slope.routing->RouteSurfaceFlow(ModelDate{}, 1);
                double massOut = 0.0;
                for (int r = 1; r <= kRows; ++r) {
                    for (int c = 1; c <= kColumns; ++c) {
                        massOut += slope.surface[r][c] * stored[r][c] * area(r, c);
                        // The river cells' concentrations now.
                        if (r == kRows) massOut += slope.directflow[r][c] * amount[r][c] * area(r, c);
                    }
                }
                EXPECT_NEAR(massOut, massIn, 1e-9 * massIn);
            }
            // The river water carries the mix of the concentrations 2..8.
            const double river = slope.directflow[kRows][2];
            if (river > 0.0) {
                EXPECT_GT(amount[kRows][2], 2.0);
                EXPECT_LT(amount[kRows][2], 8.0);
            }
        }
    }
}

// Method 6 moves no tracer between land cells: a wet land cell keeps its
// mass, and what the river cells held goes with the water the subbasin
// releases to them, or, where the subbasin released nothing, to its wet
// land. Water of concentration r + c on subbasin 1's land and of
// concentration 7 on every river cell: with 1 mm in the rivers both
// subbasins release water; with 0.1 mm subbasin 2's land gains more over
// the border than its rivers got, and it releases none. Every call the
// tracer on the cells and in the river water is what entered (the masses
// summed by the cells' areas), and the report leaves none uncarried.
TEST(SurfaceRoutingStep, TheLevelsCarryTheTracerTheRiverCellsHeld)
{
    for (const double riverMm : {1.0, 0.1}) {
        SCOPED_TRACE("river water " + std::to_string(riverMm) + " mm");
        Slope slope(6, false, 1, 60, 900, 2);
        slope.StartWithTracers(1);
        double** amount = slope.directTracer[0];
        double** stored = slope.routing->TracerStorage(1);
        bool releasedNothing = false;
        for (int step = 1; step <= 3; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const ModelDate date{2020, 1, 1, step, 0};
            slope.routing->ProcessFlowTimeZones(date, 1);
            double massIn = 0.0;
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kColumns; ++c) {
                    const double land = step == 1 && r < kRows && c <= 2 ? 10.0 : 0.0;
                    const double river = step == 1 && r == kRows ? riverMm : 0.0;
                    const double old = slope.surface[r][c] * (step == 1 ? 0.0 : stored[r][c]);
                    slope.directflow[r][c] = slope.surface[r][c] + land + river;
                    amount[r][c] = old + land * (r + c) + 7.0 * river;
                    massIn += amount[r][c];
                }
            }
            slope.routing->RouteSurfaceFlow(date, 1);
            releasedNothing = releasedNothing || slope.routing->Released(2) == 0.0;
            double massOut = 0.0;
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kColumns; ++c) {
                    massOut += slope.surface[r][c] * stored[r][c];
                    if (r == kRows) massOut += slope.directflow[r][c] * amount[r][c];
                }
            }
            EXPECT_NEAR(massOut, massIn, 1e-9 * massIn);
            slope.routing->RouteSubbasinStorages(date, 1);
            EXPECT_NEAR(slope.routing->ReportTracerMass(1).left, 0.0, 1e-12 * massIn);
        }
        EXPECT_EQ(releasedNothing, riverMm < 1.0);
    }
}

// Direct runoff of concentration 3, interflow of concentration 2: the
// storages pass them on and Qg mixes them by their flows.
TEST(SurfaceRoutingChain, ATracerPassesZonesAndStorages)
{
    Slope slope(1, true);
    slope.StartWithTracers(1);
    surfaceroutingclass& routing = *slope.routing;
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const ModelDate date{2020, 1, 1, step, 0};
        routing.ProcessFlowTimeZones(date, 1);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) {
                const double fresh = step == 1 && r < kRows ? 10.0 : 0.0;
                slope.directflow[r][c] = slope.surface[r][c] + fresh;
                slope.directTracer[0][r][c] = 3.0 * slope.directflow[r][c];
                slope.interflow[r][c] = step == 1 ? 2.0 : 0.0;
                slope.interTracer[0][r][c] = 2.0 * slope.interflow[r][c];
            }
        }
        routing.RouteSurfaceFlow(date, 1);
        routing.RouteSubbasinStorages(date, 1);
        const double qd = routing.DirectStorageOutflow(1);
        const double qi = routing.InterflowStorageOutflow(1);
        double** qg = routing.GetQg();
        if (qd > 0.0) {
            EXPECT_NEAR(routing.DirectStorageConcentration(1, 1), 3.0, 1e-12);
        }
        if (qi > 0.0) {
            EXPECT_NEAR(routing.InterflowStorageConcentration(1, 1), 2.0, 1e-12);
        }
        ASSERT_GT(qd + qi, 0.0);
        EXPECT_NEAR(qg[1][1], (3.0 * qd + 2.0 * qi) / (qd + qi), 1e-12);
    }
}

TEST(SurfaceRoutingStep, RoutingOrRunoffBeforeTheZonesExistStops)
{
    Slope slope(2);
    const ModelDate date{};
    EXPECT_EQ(CodeOf([&] { slope.routing->RouteSurfaceFlow(date, 1); }), err::kRunoffArrayMissing);
    EXPECT_EQ(CodeOf([&] { slope.routing->GetQg(); }), err::kRunoffArrayMissing);
    EXPECT_TRUE(slope.model.Logged(testsupport::DiagLine(
        0, "Qg (surface routing) not initialized (may be, tracer module not linked? -> programmers error!)")));
}

// Dump mode with close after dump: a NaN level is written to a dump file
// in the output folder and ends the run.
TEST(SurfaceRoutingStep, ANaNLevelIsDumpedAndEndsTheRun)
{
    Slope slope(6);
    slope.model.settings.outputDirectory = slope.model.file("out") + "/";
    ASSERT_EQ(std::system(("mkdir -p " + slope.model.file("out")).c_str()), 0);
    slope.routing->FreeArrays(false);
    slope.routing = std::make_unique<surfaceroutingclass>(slope.model.settings, "SurfaceRoutingModel", 1);
    slope.Start();
    slope.routing->SetDumpOptions(1, 1, 0, 0);
    slope.LeaveOnSurface(10.0);
    slope.directflow[3][2] = std::nan("");
    testing::internal::CaptureStdout();
    const int code = CodeOf([&] { slope.routing->RouteSurfaceFlow(ModelDate{2020, 3, 4, 5, 0}, 1); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, err::kCloseAfterDump);
    EXPECT_EQ(out, "NaN or Inf found for HEAD[3][2] (value: nan) in rank 0\nwriting dump file...\n");
    const std::string dump = ReadFile(slope.model.file("out/surfrout_dump_row_3_col_2_iteration_1_2020030405.dmp"));
    ASSERT_EQ(dump.size(), 45u * sizeof(double));
    double values[45];
    std::memcpy(values, dump.data(), sizeof values);
    EXPECT_EQ(values[0], 6.0);                        // the first sweep's sub-step
    const double terrain[5] = {97.0, 98.0, 97.0, 96.0, 97.0};  // cell, north, east, south, west
    for (int n = 0; n < 5; ++n) EXPECT_EQ(values[1 + n], terrain[n]);
    EXPECT_EQ(values[6], 0.0);                        // the conveyance stencil starts with 0
    EXPECT_EQ(values[11], kNodata);                   // river depth of the land cell
    EXPECT_TRUE(std::isnan(values[21]));              // its level
    EXPECT_TRUE(std::isnan(values[26]));              // the new level
    EXPECT_EQ(values[39], 10.0);                      // dx
    EXPECT_EQ(values[40], 10.0);                      // dy
    EXPECT_TRUE(slope.model.Logged(testsupport::DiagLine(
        0, "\n\n -------- command line option -closeAfterDump active! "
           "---------------------------------------------\n\n a dumpfile has been written and Orvan aborts now.\n"
           "-------------------------------------------------------------\n\n")))
        << AllMessagesOf(slope);
    slope.routing->FreeArrays(false);
    slope.routing.reset();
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

// Through the model: a dry slope takes the longest sub-step, a metre of
// water an integer fraction of 3600 s from its fastest flow (a stable step
// of about 30.3 s); the sub-steps fill the soil sub-step.
TEST(SurfaceRoutingStep, TheCallChoosesItsSubStepByTheRule)
{
    struct Case {
        double land;
        double dt;
        int count;
    };
    const Case cases[] = {{0.0, 900.0, 4}, {1000.0, 3600.0 / 119.0, 119}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.land);
        Slope slope(2);
        slope.Start();
        slope.LeaveOnSurface(k.land);
        slope.routing->RouteSurfaceFlow(ModelDate{}, 1);
        EXPECT_DOUBLE_EQ(slope.routing->RoutingSubStep(), k.dt);
        EXPECT_EQ(slope.routing->RoutingSubStepsOfLastCall(), k.count);
    }
}

// A soil sub-step longer than an hour is planned again every hour, the last
// window the remainder. A dry slope takes the longest sub-step (900 s) in
// each window: four per hour, two for a half hour. A longest sub-step of
// 1000 s becomes 86400 / 86 s (an integer fraction of the model step) and
// passes each hour's end; the next window starts there: 21 windows of four
// sub-steps and one of two, 86 sub-steps as with one plan for the day.
TEST(SurfaceRoutingStep, ALongSoilSubStepIsPlannedEveryHour)
{
    struct Case {
        int method, interval, subSteps, maxStep;
        int plans, count;
    };
    const Case cases[] = {
        {2, 30, 1, 900, 1, 2},      {2, 60, 1, 900, 1, 4},     {2, 90, 1, 900, 2, 6},
        {2, 1440, 1, 900, 24, 96},  {2, 1440, 2, 900, 12, 48}, {1, 1440, 1, 900, 24, 96},
        {6, 1440, 1, 900, 24, 96},  {2, 1440, 1, 1000, 22, 86},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("method " + std::to_string(k.method) + ", " + std::to_string(k.interval) + " min / " +
                     std::to_string(k.subSteps) + ", longest " + std::to_string(k.maxStep) + " s");
        Slope slope(k.method, false, k.subSteps, k.interval, k.maxStep);
        slope.Start();
        slope.LeaveOnSurface(0.0);
        slope.routing->RouteSurfaceFlow(ModelDate{}, 1);
        EXPECT_EQ(slope.routing->PlansOfLastCall(), k.plans);
        EXPECT_EQ(slope.routing->RoutingSubStepsOfLastCall(), k.count);
        EXPECT_DOUBLE_EQ(slope.routing->RoutingSubStep(), k.maxStep == 1000 ? 86400.0 / 86.0 : k.maxStep);
    }
    struct Window {
        double soilStep, start, window;
    };
    const Window windows[] = {{1800.0, 0.0, 1800.0}, {3600.0, 0.0, 3600.0}, {5400.0, 3600.0, 1800.0},
                              {86400.0, 82800.0, 3600.0}};
    for (const Window& w : windows) EXPECT_EQ(surfrout::PlanWindow(w.soilStep, w.start), w.window) << w.soilStep;
}

// A metre of water on the land of the slope over a daily soil sub-step:
// every window is planned from the water it starts with, so once the slope
// has drained the sub-steps grow. One plan from the start (what an hourly
// call of the same water gives, n + 1 sub-steps of an hour) would take at
// least 24 n + 1 sub-steps for the day. Water is kept to 1e-9 of what was
// there, and the released water is what the model's own sums differ by.
TEST(SurfaceRoutingStep, ADailySoilSubStepKeepsItsWaterAndTakesFewerSubStepsAsTheFlowSlows)
{
    for (int method = 1; method <= 5; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        Slope hourly(method);
        hourly.Start();
        hourly.LeaveOnSurface(1000.0);
        hourly.routing->RouteSurfaceFlow(ModelDate{}, 1);
        ASSERT_EQ(hourly.routing->PlansOfLastCall(), 1);
        const int n = hourly.routing->RoutingSubStepsOfLastCall() - 1;
        ASSERT_GT(n, 4);  // faster than the longest sub-step

        Slope daily(method, false, 1, 1440);
        daily.Start();
        const double in = daily.LeaveOnSurface(1000.0);
        daily.routing->RouteSurfaceFlow(ModelDate{}, 1);
        EXPECT_EQ(daily.routing->PlansOfLastCall(), 24);
        EXPECT_LT(daily.routing->RoutingSubStepsOfLastCall(), 24 * n + 1);
        const double river = daily.RiverWater();
        EXPECT_NEAR(river + daily.SurfaceWater(), in, 1e-9 * in);
        EXPECT_NEAR(daily.routing->Released(1), river, 1e-9 * in);
        EXPECT_GT(river, 0.0);
    }
}

// A daily soil sub-step of 24 windows with a tracer, on one thread and on
// a team of four that takes every loop, alone and inside a step team: the
// surface water, the river water, the tracer and the sub-steps bit for bit.
TEST(SurfaceRoutingStep, ADailySoilSubStepRoutesAlikeOnAnyTeam)
{
    const int savedThreads = omp_get_max_threads();
    const auto route = [](int method) {
        Slope daily(method, false, 1, 1440);
        daily.StartWithTracers(1);
        for (int r = 1; r < kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) daily.directTracer[0][r][c] = 10.0 * (r + c);
        }
        daily.LeaveOnSurface(1000.0);
        daily.routing->RouteSurfaceFlow(ModelDate{}, 1);
        std::vector<double> out{static_cast<double>(daily.routing->RoutingSubStepsOfLastCall()),
                                static_cast<double>(daily.routing->PlansOfLastCall()),
                                daily.routing->RoutingSubStep()};
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) {
                out.insert(out.end(), {daily.surface[r][c], daily.directflow[r][c], daily.directTracer[0][r][c],
                                       daily.routing->TracerStorage(1)[r][c]});
            }
        }
        return out;
    };
    for (int method = 1; method <= 5; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        omp_set_num_threads(1);
        const std::vector<double> one = route(method);
        ASSERT_EQ(one[1], 24.0);
        omp_set_num_threads(4);
        const ScopedParallelWorkThreshold everyLoop(0);
        for (const bool inTeam : {false, true}) {
            SCOPED_TRACE(inTeam ? "inside a step team" : "alone");
            std::vector<double> four;
            if (inTeam) {
                RunStepTeam([&] { four = route(method); });
            } else {
                four = route(method);
            }
            ASSERT_EQ(four.size(), one.size());
            EXPECT_EQ(std::memcmp(four.data(), one.data(), one.size() * sizeof(double)), 0);
        }
    }
    omp_set_num_threads(savedThreads);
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

// 10 mm on the 16 land cells and 2 mm of interflow on all 20 cells: 8 and
// 2 mm as subbasin means. Each step what left the storages, what is still
// on the surface, in the zones behind the outlet and in the two storages
// add up to the 10 mm.
TEST(SurfaceRoutingChain, TheSubbasinKeepsItsWaterThroughZonesAndStorages)
{
    const double directContent = std::exp(-1.0) / (1.0 - std::exp(-1.0));  // 0.581977
    const double interContent = std::exp(-0.5) / (1.0 - std::exp(-0.5));   // 1.541494
    for (int method : {1, 2, 6}) {
        SCOPED_TRACE("method " + std::to_string(method));
        Slope slope(method, true);
        slope.Start();
        surfaceroutingclass& routing = *slope.routing;
        ASSERT_EQ(routing.ZoneCount(1), 3);
        double released = 0.0;
        for (int step = 1; step <= 24; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            slope.Step(1, step == 1 ? 10.0 : 0.0, 0.0, step == 1 ? 2.0 : 0.0);
            const double qd = routing.DirectStorageOutflow(1);
            const double qi = routing.InterflowStorageOutflow(1);
            released += qd + qi;
            double onTheWay = 0.0;
            for (int z = 2; z <= 3; ++z) {
                onTheWay += routing.DirectZones(0, 1)[static_cast<size_t>(z)].sx;
                onTheWay += routing.InterflowZones(0, 1)[static_cast<size_t>(z)].sx;
            }
            const double total = released + slope.SurfaceWater() / 20.0 + onTheWay / 20.0 + directContent * qd +
                                 interContent * qi;
            EXPECT_NEAR(total, 10.0, 1e-9 * 10.0);
            EXPECT_DOUBLE_EQ(routing.GetQg()[0][1], qd + qi);
        }
        EXPECT_GT(released, 5.0);
    }
}

// Qg, what channel routing takes, is the storages' outflow, the soil-water
// model's base flow and the glacier runoff its Qg holds besides (the snow
// model's): each millimetre once, with or without glaciers.
TEST(SurfaceRoutingChain, TheTotalRunoffCarriesBaseFlowAndGlacierRunoff)
{
    struct Case {
        const char* name;
        bool glaciers;
        double added;  // [mm per step] besides the storages' outflow
    };
    for (const Case& k : {Case{"no glacier runoff handed", false, 0.3}, Case{"glacier runoff", true, 0.5}}) {
        SCOPED_TRACE(k.name);
        Slope slope(2);
        slope.baseflow[1] = 0.3;
        std::vector<double> glacier{0.0, 0.2};
        if (k.glaciers) slope.routing->SetGlacierRunoff(glacier.data());
        slope.Start();
        for (int step = 1; step <= 3; ++step) {
            slope.Step(1, 0.0, step == 1 ? 5.0 : 0.0, 0.0);
            const double storages =
                slope.routing->DirectStorageOutflow(1) + slope.routing->InterflowStorageOutflow(1);
            EXPECT_GT(storages, 0.0);
            EXPECT_DOUBLE_EQ(slope.routing->GetQg()[0][1], storages + k.added) << "step " << step;
        }
    }
}

TEST(SurfaceRoutingChain, FlowTimeDistributionInTheModelLog)
{
    Slope slope(2, true);
    slope.Start();
    const std::string log = ReadFile("modell_0.log");
    EXPECT_NE(log.find("Flow time distribution:\nTG\t   1\t(  3\tZonen):\t0.400\t0.200\t0.400\n"), std::string::npos)
        << log;
}

TEST(SurfaceRoutingChain, OneZoneWithoutFlowTimes)
{
    // 5 mm on the four river cells: 1 mm as subbasin mean through the
    // direct-runoff storage.
    struct Case {
        double recession;
        double rows[3];
    };
    const Case cases[] = {
        {60.0, {0.63212, 0.23254, 0.08555}},
        {0.0, {1.0, 0.0, 0.0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.recession);
        Slope slope(2);
        slope.directRecession[1] = k.recession;
        slope.Start();
        EXPECT_NE(ReadFile("modell_0.log")
                      .find("flow time distribution will not be calculated (no flow time grid provided)\n"),
                  std::string::npos);
        for (double expected : k.rows) {
            slope.Step(1, 0.0, slope.hour == 0 ? 5.0 : 0.0, 0.0);
            EXPECT_NEAR(slope.routing->DirectStorageOutflow(1), expected, 5e-6);
        }
    }
}

TEST(SurfaceRoutingChain, InterflowOfEverySoilSubStepCountsWhole)
{
    // Two soil sub-steps, 1 mm of interflow in each: 2 mm enter the
    // interflow storage, not the mean of the two.
    Slope slope(2, false, 2);
    slope.Start();
    const ModelDate date{2020, 1, 1, 1, 0};
    slope.routing->ProcessFlowTimeZones(date, 1);
    for (int j = 1; j <= 2; ++j) {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) slope.interflow[r][c] = 1.0;
        }
        slope.routing->RouteSurfaceFlow(date, j);
    }
    slope.routing->RouteSubbasinStorages(date, 1);
    EXPECT_NEAR(slope.routing->InterflowStorageOutflow(1), 2.0 * (1.0 - std::exp(-0.5)), 1e-12);
    EXPECT_NEAR(slope.routing->InterflowStorageOutflow(1), 0.78694, 5e-6);
}

namespace {

// Water only on the river cells and as interflow in the first step: nothing
// stays on the surface, so zones and storages are the whole state.
std::vector<std::pair<double, double>> RunSteps(Slope& slope, int first, int last)
{
    std::vector<std::pair<double, double>> out;
    for (int step = first; step <= last; ++step) {
        slope.Step(1, 0.0, step == 1 ? 5.0 : 0.0, step == 1 ? 2.0 : 0.0);
        out.emplace_back(slope.routing->DirectStorageOutflow(1), slope.routing->InterflowStorageOutflow(1));
    }
    return out;
}

std::string WrittenAfterTwoSteps()
{
    Slope slope(2, true);
    slope.Start();
    slope.routing->ReadStorageContent(std::string("state.txt"), 0);
    RunSteps(slope, 1, 2);
    slope.routing->FreeArrays(false);
    slope.routing.reset();
    return ReadFile(slope.model.file("state.txt"));
}

std::string AllMessages(Slope& slope)
{
    std::string all;
    for (const std::string& line : slope.model.Messages()) all += line + "\n";
    return all;
}

}  // namespace

// The last `count` lines of a file.
std::vector<std::string> LastLines(const std::string& path, size_t count)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

constexpr const char* kRunoffStatistics[] = {"qdsr.txt", "qisr.txt", "qbsr.txt", "qgsr.txt"};

TEST(SurfaceRoutingState, ARestartGoesOnAsARunThatNeverStopped)
{
    std::vector<std::pair<double, double>> whole;
    std::vector<std::vector<std::string>> wholeRows;
    {
        Slope slope(2, true);
        slope.Start();
        whole = RunSteps(slope, 1, 6);
        slope.routing->FreeArrays(false);
        slope.routing.reset();
        for (const char* name : kRunoffStatistics) wholeRows.push_back(LastLines(slope.model.file(name), 4));
    }
    const std::string text = WrittenAfterTwoSteps();
    EXPECT_EQ(text.rfind("[SurfaceRoutingModel]\n1 (number of subasins)\n0 (number of tracers)\n"
                         "0 (0=runoff, 1...9 = tracers)\n1 3 (zone 1 and maxzeit)\n",
                         0),
              0u)
        << text;
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 3), ")\n\n");

    Slope slope(2, true);
    slope.Start();
    { std::ofstream(slope.model.file("state.txt")) << text; }
    slope.routing->ReadStorageContent(std::string("state.txt"), 1);
    slope.hour = 2;
    const std::vector<std::pair<double, double>> continued = RunSteps(slope, 3, 6);
    for (size_t i = 0; i < continued.size(); ++i) {
        EXPECT_EQ(continued[i], whole[i + 2]) << "step " << i + 3;
    }
    // The statistics rows of steps 3 to 6 agree to the last character.
    slope.routing->FreeArrays(false);
    slope.routing.reset();
    for (size_t k = 0; k < std::size(kRunoffStatistics); ++k) {
        const std::vector<std::string> rows = LastLines(slope.model.file(kRunoffStatistics[k]), 4);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows, wholeRows[k]) << kRunoffStatistics[k];
    }
}

TEST(SurfaceRoutingState, StoredSectionsThatDoNotFit)
{
    const std::string text = WrittenAfterTwoSteps();
    const size_t zoneLine = text.find(" (zoneFZT_QD");
    const size_t lastNumber = text.rfind(' ', zoneLine - 1);
    struct Case {
        const char* what;
        std::string stored;
        std::string message;
    };
    std::string twoTracers = text;
    twoTracers.replace(twoTracers.find("0 (number of tracers)"), 1, "2");
    const Case cases[] = {
        {"tracers", twoTracers,
         "error in storage file content reading number of tracers:\nvalue in actual control is:   0\n"
         "but value in storage file is: 2\nOrvan throws..."},
        {"four fields", text.substr(0, lastNumber) + text.substr(zoneLine),
         "error in storage file content reading number of fields for zonal statistics QD:\n"
         "value in actual control is:   5\nbut value in storage file is: 4\nOrvan throws..."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Slope slope(2, true);
        slope.Start();
        { std::ofstream(slope.model.file("state.txt")) << k.stored; }
        EXPECT_EQ(CodeOf([&] { slope.routing->ReadStorageContent(std::string("state.txt"), 1); }),
                  err::kStorageContent);
        EXPECT_TRUE(slope.model.Logged(testsupport::DiagLine(0, k.message))) << AllMessages(slope);
        // Read modes 2 and 4 read nothing, and the section is still written.
        Slope skip(2, true);
        skip.Start();
        { std::ofstream(skip.model.file("state.txt")) << k.stored; }
        for (int mode : {2, 4}) skip.routing->ReadStorageContent(std::string("state.txt"), mode);
        skip.routing->FreeArrays(false);
        skip.routing.reset();
        EXPECT_EQ(ReadFile(skip.model.file("state.txt")).rfind("[SurfaceRoutingModel]\n1 (number of subasins)\n0 (", 0), 0u);
    }
}

TEST(SurfaceRoutingState, ASectionOfTwoTracersDoesNotFitARunWithOne)
{
    std::string text;
    {
        Slope slope(2, true);
        slope.StartWithTracers(2);
        slope.routing->ReadStorageContent(std::string("state.txt"), 0);
        RunSteps(slope, 1, 1);
        slope.routing->FreeArrays(false);
        slope.routing.reset();
        text = ReadFile(slope.model.file("state.txt"));
    }
    ASSERT_NE(text.find("2 (number of tracers)\n"), std::string::npos) << text;
    ASSERT_NE(text.find("2 (0=runoff, 1...9 = tracers)\n"), std::string::npos) << text;
    Slope slope(2, true);
    slope.StartWithTracers(1);
    { std::ofstream(slope.model.file("state.txt")) << text; }
    EXPECT_EQ(CodeOf([&] { slope.routing->ReadStorageContent(std::string("state.txt"), 1); }), err::kStorageContent);
    EXPECT_TRUE(slope.model.Logged(testsupport::DiagLine(
        0, "error in storage file content reading number of tracers:\nvalue in actual control is:   1\n"
           "but value in storage file is: 2\nOrvan throws...")))
        << AllMessages(slope);
}

TEST(SurfaceRoutingState, MissingFileIsAColdStart)
{
    Slope slope(2, true);
    slope.Start();
    slope.routing->ReadStorageContent(std::string("state.txt"), 1);
    EXPECT_TRUE(slope.model.Logged(testsupport::DiagLine(
        2, "error opening storage content file state.txt. This means that the actual model run will not initialize "
           "the flow travel time zones for direct runoff and interflow, as it was before version 9.08.06.")));
    EXPECT_EQ(slope.routing->DirectZones(0, 1)[1].RelCellSum, 20.0);
}

}  // namespace surfrout_step_test

namespace surfrout_step_test {

// Daily soil sub-steps with water left on the land: a routing started
// afresh from the surface water after the first day (what a continued run
// reads back) routes the second day as the unbroken run does.
TEST(SurfaceRoutingState, ADailyStepFromTheCarriedSurfaceWaterRoutesAsTheUnbrokenRun)
{
    Slope whole(2, false, 1, 1440);
    whole.Start();
    whole.LeaveOnSurface(300.0);
    whole.routing->RouteSurfaceFlow(ModelDate{}, 1);
    std::vector<double> carried;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) carried.push_back(whole.surface[r][c]);
    }
    whole.LeaveOnSurface(50.0);
    whole.routing->RouteSurfaceFlow(ModelDate{}, 1);

    Slope continued(2, false, 1, 1440);
    continued.Start();
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            continued.surface[r][c] = carried[static_cast<size_t>((r - 1) * kColumns + c - 1)];
        }
    }
    continued.LeaveOnSurface(50.0);
    continued.routing->RouteSurfaceFlow(ModelDate{}, 1);
    EXPECT_EQ(continued.routing->RoutingSubStepsOfLastCall(), whole.routing->RoutingSubStepsOfLastCall());
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            EXPECT_EQ(continued.surface[r][c], whole.surface[r][c]) << r << " " << c;
            EXPECT_EQ(continued.directflow[r][c], whole.directflow[r][c]) << r << " " << c;
        }
    }
}

}  // namespace surfrout_step_test
