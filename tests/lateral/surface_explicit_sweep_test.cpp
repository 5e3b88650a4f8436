// The explicit sweep on a 4 x 3 slope: the later sub-steps of a routing call
// give, byte for byte, what a sweep computing every cell afresh gives, while
// water depths move the split of the drop-path cells and the terrain changes
// between calls; a raised floating-point flag is reported from the sweep.
// On a wider slope the cells whose velocity iterations run side by side end
// as each cell computed alone.
#include "lateral/surface_explicit_sweep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/teilmod.h"
#include "tests/support/small_model.h"

namespace surface_explicit_sweep_test {

namespace {

constexpr int kRows = 4;
constexpr int kColumns = 3;
constexpr double kNodata = -9999.0;

// One grid (rows and columns from 0) or one stack of 10 levels per cell,
// kRows rows and `columns` columns.
class Field {
public:
    explicit Field(int columns, double fill = 0.0)
        : values_(static_cast<size_t>((kRows + 1) * (columns + 1)), fill), rows_(kRows + 1)
    {
        for (int r = 0; r <= kRows; ++r) rows_[static_cast<size_t>(r)] = &values_[static_cast<size_t>(r * (columns + 1))];
    }
    double** data() { return rows_.data(); }
    double* operator[](int r) { return rows_[static_cast<size_t>(r)]; }
    const std::vector<double>& values() const { return values_; }

private:
    std::vector<double> values_;
    std::vector<double*> rows_;
};

class Stack {
public:
    explicit Stack(int columns)
        : values_(static_cast<size_t>((kRows + 1) * (columns + 1) * 10), 0.0),
          rows_(kRows + 1),
          cells_(static_cast<size_t>((kRows + 1) * (columns + 1)))
    {
        for (int r = 0; r <= kRows; ++r) {
            rows_[static_cast<size_t>(r)] = &cells_[static_cast<size_t>(r * (columns + 1))];
            for (int c = 0; c <= columns; ++c) {
                rows_[static_cast<size_t>(r)][c] = &values_[static_cast<size_t>((r * (columns + 1) + c) * 10)];
            }
        }
    }
    double*** data() { return rows_.data(); }
    const std::vector<double>& values() const { return values_; }

private:
    std::vector<double> values_;
    std::vector<double**> rows_;
    std::vector<double*> cells_;
};

// The slope falls 1 m per row to the south and 0.3 m per column to the
// west; (3, 2) is a pit (every neighbour higher), (4, 2) a river cell.
// Every cell holds 2 cm of water.
struct Slope {
    int columns;
    testsupport::SmallModel model{testsupport::SmallGrid{columns, kRows, 0.0, 0.0, 10.0, kNodata}};
    teilmodellklasse reporter{&model.log, nullptr, 0, "SurfaceRoutingModel", ModelSettings{}, 1, false};
    Field zone{columns, 1.0}, elevation{columns}, depth{columns, 0.02}, riverDepth{columns}, riverWidth{columns},
        mainDirection{columns}, fluxPlane{columns}, criticalShear{columns}, inflow{columns}, outflow{columns},
        storage{columns, 20.0};
    Stack weights{columns}, velocities{columns}, fluxes{columns};
    std::vector<double**> landuse{nullptr, nullptr};

    explicit Slope(SurfaceFlowMethod method, int width = kColumns) : columns(width), method_(method)
    {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= columns; ++c) elevation[r][c] = 10.0 - r + 0.3 * c;
        }
        elevation[3][2] = 5.0;
        riverDepth[4][2] = 1.0;
        riverWidth[4][2] = 2.0;
    }

    SurfaceExplicitSweep::Grids Grids()
    {
        SurfaceExplicitSweep::Grids g;
        g.cells = {1, kRows, model.rowExtents.data(), zone.data(), nullptr, 0, kNodata, riverDepth.data(),
                   riverWidth.data()};
        g.terrain.zone = zone.data();
        g.terrain.elevation = elevation.data();
        g.terrain.depth = depth.data();
        g.terrain.riverDepth = riverDepth.data();
        g.terrain.riverWidth = riverWidth.data();
        g.terrain.nrows = kRows;
        g.terrain.ncols = columns;
        g.terrain.cellSize = 10.0;
        g.terrain.nodata = kNodata;
        g.terrain.method = method_;
        g.hydraulics = {method_, 10.0, 6.0, 900.0, 0.000001, 50, 0.001, 20, 0.0, 1.0};
        g.weights = weights.data();
        g.velocities = velocities.data();
        g.fluxes = fluxes.data();
        g.mainDirection = mainDirection.data();
        g.fluxPlane = fluxPlane.data();
        g.criticalShear = criticalShear.data();
        g.inflow = inflow.data();
        g.outflow = outflow.data();
        g.surfaceStorage = storage.data();
        g.elevation = elevation.data();
        g.landuse = &landuse;
        g.log = &model.log;
        g.reporter = &reporter;
        return g;
    }

    // What a sub-step's update might do: water moves, and after sub-step 1
    // the cell below the north-west corner fills so deep that the corner
    // no longer drops towards it.
    void Update(int i)
    {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= columns; ++c) depth[r][c] += 0.001 * (r + c * i);
        }
        if (i == 1) depth[2][1] = 2.0;
    }

private:
    SurfaceFlowMethod method_;
};

void ExpectSameBytes(const std::vector<double>& a, const std::vector<double>& b, const std::string& what)
{
    ASSERT_EQ(a.size(), b.size()) << what;
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << what;
}

void ExpectSameSweep(const Slope& kept, const Slope& fresh, const std::string& when)
{
    ExpectSameBytes(kept.weights.values(), fresh.weights.values(), "weights " + when);
    ExpectSameBytes(kept.velocities.values(), fresh.velocities.values(), "velocities " + when);
    ExpectSameBytes(kept.fluxes.values(), fresh.fluxes.values(), "fluxes " + when);
    ExpectSameBytes(kept.mainDirection.values(), fresh.mainDirection.values(), "main direction " + when);
    ExpectSameBytes(kept.fluxPlane.values(), fresh.fluxPlane.values(), "flux plane " + when);
}

}  // namespace

// One sweep object carries a routing call's sub-steps; the other side
// computes every sub-step with a new sweep object, which has nothing kept.
// Two calls, the terrain changing between them (the sloped interior cell
// (2, 2) then drains to the east); e = 2 makes sub-step 2 recompute settled
// velocities.
TEST(SurfaceExplicitSweep, LaterSubStepsEqualASweepComputedAfresh)
{
    for (const SurfaceFlowMethod method : {SurfaceFlowMethod::SplitThreeWays, SurfaceFlowMethod::SteepestDescent,
                                           SurfaceFlowMethod::SplitThreeWaysDepth}) {
        SCOPED_TRACE(static_cast<int>(method));
        Slope kept(method);
        Slope fresh(method);
        SurfaceExplicitSweep sweep;
        for (int call = 0; call < 2; ++call) {
            if (call == 1) {
                kept.elevation[2][3] = 0.5;
                fresh.elevation[2][3] = 0.5;
            }
            for (int i = 0; i < 4; ++i) {
                sweep.Step(kept.Grids(), i, 2);
                SurfaceExplicitSweep().Step(fresh.Grids(), i, 2);
                ExpectSameSweep(kept, fresh, "call " + std::to_string(call) + " sub-step " + std::to_string(i));
                kept.Update(i);
                fresh.Update(i);
            }
        }
        // The fixture reaches what it is for: the corner's split followed
        // the depth, and the interior cell turned east.
        EXPECT_EQ(kept.weights.data()[1][1][5], 0.0);
        EXPECT_EQ(kept.mainDirection[2][2], 3.0);
    }
}

// A flag the SIGFPE handler raised is reported by the next sweep (and
// cleared by the one after), with the cell, 99 and the direction.
TEST(SurfaceExplicitSweep, ARaisedFloatingPointFlagIsReportedOnce)
{
    Slope slope(SurfaceFlowMethod::SplitThreeWays);
    SurfaceExplicitSweep sweep;
    sweep.Step(slope.Grids(), 0, 0);
    EXPECT_EQ(slope.reporter.FpeFlag().load(), 0);
    slope.reporter.FpeFlag() = 1;
    sweep.Step(slope.Grids(), 1, 0);
    EXPECT_EQ(slope.reporter.FpeFlag().load(), 0);
    const std::vector<std::string> messages = slope.model.Messages();
    int reports = 0;
    for (const std::string& line : messages) {
        if (line.find("fpe in i1: 1, i2: 1, i3: 99, i4: 1") != std::string::npos) ++reports;
        EXPECT_EQ(line.find("fpe in i1: 1, i2: 1, i3: 99, i4: 2"), std::string::npos) << line;
    }
    EXPECT_EQ(reports, 1);
}

// A row holds more cells than one batch, wet and dry ones between them and
// cells with up to three directions: the sweep, whose batches run the
// velocity iterations side by side, writes every value a sweep of the same
// cells one at a time writes, its outflows limited alike.
TEST(SurfaceExplicitSweep, CellsIteratedSideBySideEndAsEachAlone)
{
    constexpr int kWide = 21;
    constexpr double kLimitStep = 60.0;
    for (const SurfaceFlowMethod method : {SurfaceFlowMethod::SplitThreeWays, SurfaceFlowMethod::SteepestDescent,
                                           SurfaceFlowMethod::SteepestDescentDepth}) {
        SCOPED_TRACE(static_cast<int>(method));
        Slope batched(method, kWide);
        Slope alone(method, kWide);
        for (Slope* slope : {&batched, &alone}) {
            for (int r = 1; r <= kRows; ++r) {
                for (int c = 1; c <= kWide; ++c) {
                    // Dry every third cell, the rest from 1 cm to a film
                    // thinner than any flow; the rows fall unevenly.
                    slope->depth[r][c] = c % 3 == 0 ? 0.0 : (c % 7 == 1 ? 5e-5 : 0.001 * (1 + (r * c) % 9));
                    slope->elevation[r][c] += 0.05 * ((r + 2 * c) % 5);
                }
            }
        }
        const SurfaceExplicitSweep::Grids g = alone.Grids();
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kWide; ++c) {
                if (!g.cells.Contains(r, c)) continue;
                const surfrout::SlopeResult slope = SurfaceExplicitSweep::CalcSlopes(g, r, c);
                int type = slope.type;
                SurfaceExplicitSweep::CalcFlowWeights(g, r, c, type, 0, slope.slope, slope.direction);
                SurfaceExplicitSweep::CalcVelocities(g, r, c, 0, 0, type);
                surfrout::LimitOutflow(g.fluxes[r][c], g.surfaceStorage[r][c], g.terrain.cellSize, kLimitStep);
            }
        }
        SurfaceExplicitSweep().Step(batched.Grids(), 0, 0, kLimitStep);
        ExpectSameSweep(batched, alone, "after one sweep");
        // The fixture reaches what it is for: flows in every row, and with
        // method 1 cells that send water in more than one direction.
        int flowing = 0;
        int split = 0;
        for (int c = 1; c <= kWide; ++c) {
            flowing += alone.fluxPlane[2][c] > 0.0 ? 1 : 0;
            int directions = 0;
            for (int d = 1; d <= 8; ++d) directions += alone.fluxes.data()[2][c][d] > 0.0 ? 1 : 0;
            split += directions > 1 ? 1 : 0;
        }
        EXPECT_GT(flowing, 8);
        if (method == SurfaceFlowMethod::SplitThreeWays) {
            EXPECT_GT(split, 0);
        }
    }
}

}  // namespace surface_explicit_sweep_test
