// Snow slides: the start-up grids (largest deposit, elevation order) and one
// slide step on small grids, with the water of the basin checked after
// every step.
#include "snow/snow_slide_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace snow_slide_kernels_test {

namespace ss = snowslide;

namespace {

constexpr double kNodata = -9999.0;

// A grid in the layout of the grid table: rows 1..nrows, columns 0..ncols.
class TestGrid {
public:
    TestGrid(int nrows, int ncols, double value = 0.0)
        : cells_(static_cast<std::size_t>(nrows + 1), std::vector<double>(static_cast<std::size_t>(ncols + 1), value)),
          rows_(static_cast<std::size_t>(nrows + 1), nullptr)
    {
        for (int r = 0; r <= nrows; ++r) rows_[static_cast<std::size_t>(r)] = cells_[static_cast<std::size_t>(r)].data();
    }
    // Rows given top to bottom, columns left to right.
    TestGrid(const std::vector<std::vector<double>>& values)
        : TestGrid(static_cast<int>(values.size()), static_cast<int>(values[0].size()))
    {
        for (std::size_t r = 0; r < values.size(); ++r) {
            for (std::size_t c = 0; c < values[r].size(); ++c) cells_[r + 1][c + 1] = values[r][c];
        }
    }
    double** rows() { return rows_.data(); }
    double& at(int r, int c) { return cells_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; }

private:
    std::vector<std::vector<double>> cells_;
    std::vector<double*> rows_;
};

// A basin of nrows x ncols cells for one slide step: zone 1 everywhere
// unless given, 100 mm of solid snow, slope 40 deg, every share to the next
// row, ample deposit capacity.
struct SlideBasin {
    int nrows, ncols;
    TestGrid zone, slope, f1, f2, f3, f4, maxDeposition, orderRow, orderCol, elevation;
    TestGrid total, solid, liquid, input, mobile, deposition;
    TestGrid glacierFraction, glacierTotal, glacierSolid, glacierLiquid;
    TestGrid area;  // [-] the cells' relative areas, read with `unequal`
    std::vector<RowExtent> extents;
    bool glaciers = false;
    bool unequal = false;

    SlideBasin(int rows, int columns)
        : nrows(rows), ncols(columns), zone(rows, columns, 1.0), slope(rows, columns, 40.0), f1(rows, columns),
          f2(rows, columns), f3(rows, columns), f4(rows, columns, 1.0), maxDeposition(rows, columns, 1000.0),
          orderRow(rows, columns), orderCol(rows, columns), elevation(rows, columns), total(rows, columns, 100.0),
          solid(rows, columns, 100.0), liquid(rows, columns), input(rows, columns), mobile(rows, columns),
          deposition(rows, columns), glacierFraction(rows, columns), glacierTotal(rows, columns),
          glacierSolid(rows, columns), glacierLiquid(rows, columns), area(rows, columns, 1.0),
          extents(static_cast<std::size_t>(rows + 1), RowExtent{1, columns})
    {
        extents[0] = RowExtent{0, -1};
        // Elevation falls with the row and the column.
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= columns; ++c) elevation.at(r, c) = 2000.0 - 100.0 * r - c;
        }
    }

    void Order()
    {
        ss::ComputeElevationOrder(nrows, ncols, kNodata, zone.rows(), elevation.rows(), orderRow.rows(),
                                  orderCol.rows());
    }

    ss::SlideGrids Grids()
    {
        ss::SlideGrids g;
        g.nrows = nrows;
        g.ncols = ncols;
        g.nodata = kNodata;
        g.rowExtents = extents.data();
        g.zone = zone.rows();
        g.slope = slope.rows();
        g.fraction[0] = f1.rows();
        g.fraction[1] = f2.rows();
        g.fraction[2] = f3.rows();
        g.fraction[3] = f4.rows();
        g.maxDeposition = maxDeposition.rows();
        g.orderRow = orderRow.rows();
        g.orderCol = orderCol.rows();
        g.total = total.rows();
        g.solid = solid.rows();
        g.liquid = liquid.rows();
        g.inputMass = input.rows();
        g.mobileMass = mobile.rows();
        g.deposition = deposition.rows();
        if (unequal) g.relativeArea = area.rows();
        if (glaciers) {
            g.glacierFraction = glacierFraction.rows();
            g.glacierTotal = glacierTotal.rows();
            g.glacierSolid = glacierSolid.rows();
            g.glacierLiquid = glacierLiquid.rows();
        }
        return g;
    }

    // Water of the zone cells [mm x cells]: the open part and the
    // glacierized part of every cell, each solid + liquid (what the water
    // account holds; a total may be stale on entry), by the cells' relative
    // areas.
    double Water()
    {
        double sum = 0.0;
        for (int r = 1; r <= nrows; ++r) {
            for (int c = 1; c <= ncols; ++c) {
                if (zone.at(r, c) == kNodata) continue;
                const double h = glaciers ? std::min(1.0, std::max(0.0, glacierFraction.at(r, c))) : 0.0;
                sum += area.at(r, c) * ((1.0 - h) * (solid.at(r, c) + liquid.at(r, c)) +
                                        (glaciers ? h * (glacierSolid.at(r, c) + glacierLiquid.at(r, c)) : 0.0));
            }
        }
        return sum;
    }

    // Runs `steps` slide steps and checks after each that no water was lost
    // or made and that every storage is still solid + liquid.
    void Run(const ss::SlideParameters& p, int steps = 1)
    {
        Order();
        for (int s = 0; s < steps; ++s) {
            const double before = Water();
            ss::MoveSnowSlides(Grids(), p);
            EXPECT_NEAR(Water(), before, 1e-9) << "water after step " << s + 1;
            for (int r = 1; r <= nrows; ++r) {
                for (int c = 1; c <= ncols; ++c) {
                    if (zone.at(r, c) == kNodata) continue;
                    EXPECT_NEAR(total.at(r, c), solid.at(r, c) + liquid.at(r, c), 1e-9)
                        << "row " << r << " column " << c;
                }
            }
        }
    }
};

// Reproducible draws in [0, 1), in steps of 1/1000, from a seed.
class Draws {
public:
    explicit Draws(unsigned seed) : seed_(seed) {}
    double operator()()
    {
        seed_ = seed_ * 1103515245u + 12345u;
        return static_cast<double>((seed_ >> 8) % 1000) / 1000.0;
    }

private:
    unsigned seed_;
};

ss::SlideParameters Method8(double slideMassFrac = 0.5, double minSlideSlope = 30.0)
{
    ss::SlideParameters p;
    p.maxDepositionSlope = 55.0;
    p.maxDepositionFactor = 1.0;
    p.minSlideSlope = minSlideSlope;
    p.slideMassFrac = slideMassFrac;
    return p;
}

// One step of method 8 with half of the snow mobile on a column of two
// cells whose tracer `held` is 300 in row 1 and 100 in row 2.
void SlideTheColumnWithATracer(SlideBasin& column, TestGrid& held)
{
    TestGrid more[2] = {{2, 1}, {2, 1}};
    held.at(1, 1) = 300.0;
    held.at(2, 1) = 100.0;
    const ss::SlideTracer one{held.rows(), false, more[0].rows(), more[1].rows()};
    column.Order();
    ss::SlideGrids g = column.Grids();
    g.tracers = &one;
    g.tracerCount = 1;
    ss::MoveSnowSlides(g, Method8(0.5));
}

}  // namespace

TEST(SnowSlideStartUp, ElevationOrderTakesLaterCellFirstOnEqualHeights)
{
    TestGrid zone({{1, 1}, {1, 1}});
    TestGrid elevation({{5, 7}, {7, 3}});
    TestGrid row(2, 2), col(2, 2);
    ss::ComputeElevationOrder(2, 2, kNodata, zone.rows(), elevation.rows(), row.rows(), col.rows());
    const int expected[2][2][2] = {{{2, 1}, {1, 2}}, {{1, 1}, {2, 2}}};
    for (int r = 1; r <= 2; ++r) {
        for (int c = 1; c <= 2; ++c) {
            EXPECT_EQ(row.at(r, c), expected[r - 1][c - 1][0]) << r << "," << c;
            EXPECT_EQ(col.at(r, c), expected[r - 1][c - 1][1]) << r << "," << c;
        }
    }

    // Outside the zone grid: nodata; the zone cells share the order.
    TestGrid zone2({{kNodata, 1}, {1, 1}});
    ss::ComputeElevationOrder(2, 2, kNodata, zone2.rows(), elevation.rows(), row.rows(), col.rows());
    EXPECT_EQ(row.at(1, 1), kNodata);
    EXPECT_EQ(col.at(1, 1), kNodata);
    EXPECT_EQ(row.at(1, 2), 2);  // (2,1) at 7 m, later than (1,2)
    EXPECT_EQ(col.at(1, 2), 1);
    EXPECT_EQ(row.at(2, 1), 1);
    EXPECT_EQ(col.at(2, 1), 2);
    EXPECT_EQ(row.at(2, 2), 2);
    EXPECT_EQ(col.at(2, 2), 2);
}

TEST(SnowSlideStartUp, MaxDepositionFromSlope)
{
    TestGrid zone({{kNodata, 1, 1}, {1, 1, 1}});
    TestGrid slope({{10, 0, 40}, {55, 60, 27.5}});
    TestGrid out(2, 3);
    ss::ComputeMaxDeposition(2, 3, kNodata, zone.rows(), slope.rows(), Method8(), out.rows());
    EXPECT_EQ(out.at(1, 1), kNodata);
    EXPECT_DOUBLE_EQ(out.at(1, 2), 1.0);
    EXPECT_NEAR(out.at(1, 3), 1.0 - 40.0 / 55.0, 1e-15);
    EXPECT_EQ(out.at(2, 1), 0.0);  // at maxDepositionSlope
    EXPECT_EQ(out.at(2, 2), 0.0);  // steeper
    EXPECT_NEAR(out.at(2, 3), 0.5, 1e-15);
    ss::SlideParameters p = Method8();
    p.maxDepositionFactor = 3.0;
    EXPECT_NEAR(ss::MaxDeposition(27.5, p), 1.5, 1e-15);
    p.maxDepositionSlope = 0.0;
    EXPECT_EQ(ss::MaxDeposition(0.0, p), 0.0);
}

TEST(SnowSlideStep, CasesOfOneColumn)
{
    struct Case {
        std::string name;
        int rows;
        double slideMassFrac;
        double maxDeposition;
        double minSlideSlope;
        std::vector<double> total, input, mobile, deposition;  // per row after one step
    };
    const std::vector<Case> cases = {
        // Each cell hands half its snow to the next row; the lowest keeps
        // what reaches it.
        {"slides down the column", 3, 0.5, 1000.0, 30.0, {50, 100, 150}, {50, 50, 50}, {0, 0, 50}, {0, 50, 50}},
        // A neighbour without capacity passes everything on as mobile mass.
        {"max_deposition 0 passes everything on", 3, 0.5, 0.0, 30.0, {50, 50, 200}, {50, 50, 50}, {0, 0, 150},
         {0, 0, 0}},
        // All snow of a steep cell moves one cell per step.
        {"slideMassFrac 1 moves all snow one cell", 3, 1.0, 1000.0, 30.0, {0, 100, 200}, {100, 100, 100},
         {0, 0, 100}, {0, 100, 100}},
        // Too flat: nothing starts to move.
        {"below minSlideSlope", 3, 0.5, 1000.0, 45.0, {100, 100, 100}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        // A cell without neighbours keeps its mobilised snow.
        {"isolated cell keeps its snow", 1, 0.5, 1000.0, 30.0, {100}, {50}, {50}, {0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SlideBasin b(k.rows, 1);
        for (int r = 1; r <= k.rows; ++r) b.maxDeposition.at(r, 1) = k.maxDeposition;
        b.Run(Method8(k.slideMassFrac, k.minSlideSlope));
        for (int r = 1; r <= k.rows; ++r) {
            const std::size_t i = static_cast<std::size_t>(r - 1);
            EXPECT_NEAR(b.total.at(r, 1), k.total[i], 1e-12) << "row " << r;
            EXPECT_NEAR(b.input.at(r, 1), k.input[i], 1e-12) << "row " << r;
            EXPECT_NEAR(b.mobile.at(r, 1), k.mobile[i], 1e-12) << "row " << r;
            EXPECT_NEAR(b.deposition.at(r, 1), k.deposition[i], 1e-12) << "row " << r;
        }
    }
}

TEST(SnowSlideStep, NeighboursOfOtherZonesAndOutsideAreSkipped)
{
    // 3 x 3, the middle cell in zone 1, the rest in zone 2: the middle cell
    // keeps what it mobilises; zone 2 slides among itself around it.
    SlideBasin b(3, 3);
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) b.zone.at(r, c) = (r == 2 && c == 2) ? 1.0 : 2.0;
    }
    b.zone.at(3, 3) = kNodata;
    b.extents[3] = RowExtent{1, 2};
    b.total.at(3, 3) = b.solid.at(3, 3) = 777.0;  // outside: never touched
    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 3; ++c) b.f3.at(r, c) = 1.0;  // half next column, half next row
    }
    b.Run(Method8());
    EXPECT_NEAR(b.total.at(2, 2), 100.0, 1e-12);
    EXPECT_NEAR(b.input.at(2, 2), 50.0, 1e-12);
    EXPECT_NEAR(b.mobile.at(2, 2), 50.0, 1e-12);
    EXPECT_EQ(b.total.at(3, 3), 777.0);
    EXPECT_EQ(b.input.at(3, 3), 0.0);
    // (1,1) splits its 50 mm between (1,2) and (2,1); (1,2) cannot reach
    // the middle cell and sends everything to (1,3).
    EXPECT_NEAR(b.deposition.at(1, 2), 25.0, 1e-12);
    EXPECT_NEAR(b.deposition.at(2, 1), 25.0, 1e-12);
    EXPECT_NEAR(b.deposition.at(1, 3), 50.0, 1e-12);
    // (2,3): next column outside the grid, next row outside the zone grid:
    // it keeps what it mobilises.
    EXPECT_NEAR(b.deposition.at(2, 3), 50.0, 1e-12);
    EXPECT_NEAR(b.mobile.at(2, 3), b.input.at(2, 3), 1e-12);
    EXPECT_NEAR(b.total.at(2, 3), 150.0, 1e-12);
}

TEST(SnowSlideStep, LiquidWaterKeepsItsShareAndEmptyCellsTakeSolidSnow)
{
    SlideBasin b(2, 1);
    b.solid.at(1, 1) = 80.0;
    b.liquid.at(1, 1) = 20.0;
    // The snow evaporation took all the solid snow of row 2 and left its
    // liquid water (and the total of before): nothing slides from there,
    // the deposit joins as solid snow and the water stays.
    b.total.at(2, 1) = 10.0;
    b.solid.at(2, 1) = 0.0;
    b.liquid.at(2, 1) = 3.0;
    b.Run(Method8());
    EXPECT_NEAR(b.total.at(1, 1), 50.0, 1e-12);
    EXPECT_NEAR(b.liquid.at(1, 1), 10.0, 1e-12);
    EXPECT_NEAR(b.solid.at(1, 1), 40.0, 1e-12);
    EXPECT_EQ(b.input.at(2, 1), 0.0);  // no snow: nothing mobilised
    EXPECT_NEAR(b.solid.at(2, 1), 50.0, 1e-12);
    EXPECT_EQ(b.liquid.at(2, 1), 3.0);
    EXPECT_NEAR(b.total.at(2, 1), 53.0, 1e-12);
}

// The snow evaporation lowers the solid storages after the snow step kept
// the totals: the slide takes its share of what is left and gives none of
// the evaporated snow back, on the open and on the glacierized part.
TEST(SnowSlideStep, EvaporatedSnowStaysGoneThoughTheTotalsWereKeptBefore)
{
    SlideBasin b(2, 1);
    b.glaciers = true;
    b.glacierFraction.at(1, 1) = 0.5;
    b.solid.at(1, 1) = 70.0;  // 100 before 30 mm evaporated
    b.liquid.at(1, 1) = 10.0;
    b.total.at(1, 1) = 110.0;
    b.glacierSolid.at(1, 1) = 36.0;  // 40 before 4 mm evaporated
    b.glacierTotal.at(1, 1) = 40.0;
    b.Run(Method8());
    EXPECT_NEAR(b.total.at(1, 1), 40.0, 1e-12);
    EXPECT_NEAR(b.solid.at(1, 1), 35.0, 1e-12);
    EXPECT_NEAR(b.liquid.at(1, 1), 5.0, 1e-12);
    EXPECT_NEAR(b.glacierTotal.at(1, 1), 18.0, 1e-12);
    EXPECT_NEAR(b.input.at(1, 1), 0.5 * 40.0 + 0.5 * 18.0, 1e-12);
    EXPECT_NEAR(b.total.at(2, 1), 100.0 + 29.0, 1e-12);
}

TEST(SnowSlideStep, GlacierizedCellsSlideAndReceiveOnTheirGlacierPart)
{
    // Row 1 free of ice, row 2 fully glacierized, row 3 half.
    SlideBasin b(3, 1);
    b.glaciers = true;
    const double h[3] = {0.0, 1.0, 0.5};
    for (int r = 1; r <= 3; ++r) {
        b.glacierFraction.at(r, 1) = h[r - 1];
        b.glacierTotal.at(r, 1) = b.glacierSolid.at(r, 1) = h[r - 1] > 0.0 ? 40.0 : 0.0;
    }
    b.Run(Method8());
    // Row 1 gives 50 mm; the fully glacierized row 2 takes them on its
    // glacier part only and gives half of its glacier snow: (40 - 20) + 50.
    EXPECT_NEAR(b.input.at(2, 1), 20.0, 1e-12);
    EXPECT_NEAR(b.glacierTotal.at(2, 1), 70.0, 1e-12);
    EXPECT_NEAR(b.total.at(2, 1), 100.0, 1e-12);
    // Row 3, half glacierized: 0.5 x 50 from the open part and 0.5 x 20 from
    // the glacier part; it has no lower neighbour and keeps them plus the 20
    // from above on both parts.
    EXPECT_NEAR(b.input.at(3, 1), 35.0, 1e-12);
    EXPECT_NEAR(b.total.at(3, 1), 50.0 + 55.0, 1e-12);
    EXPECT_NEAR(b.glacierTotal.at(3, 1), 20.0 + 55.0, 1e-12);
    b.Run(Method8(), 3);
    EXPECT_NEAR(b.total.at(2, 1), 100.0, 1e-12);  // the open storage of row 2 never changes
}

TEST(SnowSlideStep, MassHoldsOverManyStepsOnARandomSlope)
{
    SlideBasin b(4, 3);
    Draws next(7);
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) {
            b.elevation.at(r, c) = 1000.0 * next();
            b.slope.at(r, c) = 60.0 * next();
            b.maxDeposition.at(r, c) = 20.0 * next();
            b.f1.at(r, c) = next();
            b.f2.at(r, c) = next();
            b.f3.at(r, c) = next();
            b.f4.at(r, c) = next();
            b.liquid.at(r, c) = 10.0 * next();
            b.total.at(r, c) = b.solid.at(r, c) + b.liquid.at(r, c);
        }
    }
    b.zone.at(2, 2) = 5.0;
    b.Run(Method8(0.3), 25);
}

// The covers' tracers slide with their snow: an amount (1) and a
// concentration (2), different in every cell, on the random slope. Every
// step keeps the tracer of the zone cells, and no cover's concentration
// leaves the range the covers started in; in one column the first step
// hands the row below just the share of the tracer that went with the snow.
TEST(SnowSlideStep, TracersSlideWithTheirSnowAndKeepTheirMass)
{
    SlideBasin b(4, 3);
    Draws next(11);
    TestGrid amount(4, 3), concentration(4, 3), scratch[4] = {{4, 3}, {4, 3}, {4, 3}, {4, 3}};
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) {
            b.elevation.at(r, c) = 1000.0 * next();
            b.slope.at(r, c) = 60.0 * next();
            b.maxDeposition.at(r, c) = 20.0 * next();
            b.f1.at(r, c) = next();
            b.f2.at(r, c) = next();
            b.f3.at(r, c) = next();
            b.f4.at(r, c) = next();
            b.solid.at(r, c) = 100.0 * next();
            b.total.at(r, c) = b.solid.at(r, c);
            amount.at(r, c) = b.total.at(r, c) * (1.0 + r + c);
            concentration.at(r, c) = 1.0 + r + c;
        }
    }
    const ss::SlideTracer tracers[2] = {{amount.rows(), false, scratch[0].rows(), scratch[1].rows()},
                                        {concentration.rows(), true, scratch[2].rows(), scratch[3].rows()}};
    const auto sums = [&] {
        std::pair<double, double> sum{0.0, 0.0};
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                sum.first += amount.at(r, c);
                sum.second += concentration.at(r, c) * b.total.at(r, c);
            }
        }
        return sum;
    };
    b.Order();
    for (int step = 0; step < 25; ++step) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        const std::pair<double, double> before = sums();
        ss::SlideGrids g = b.Grids();
        g.tracers = tracers;
        g.tracerCount = 2;
        ss::MoveSnowSlides(g, Method8(0.3));
        const std::pair<double, double> after = sums();
        EXPECT_NEAR(after.first, before.first, 1e-12 * before.first);
        EXPECT_NEAR(after.second, before.second, 1e-12 * before.second);
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                EXPECT_GE(concentration.at(r, c), 3.0 - 1e-12);
                EXPECT_LE(concentration.at(r, c), 8.0 + 1e-12);
                if (b.total.at(r, c) > 0.0) {
                    EXPECT_GE(amount.at(r, c) / b.total.at(r, c), 3.0 - 1e-12);
                    EXPECT_LE(amount.at(r, c) / b.total.at(r, c), 8.0 + 1e-12);
                }
            }
        }
    }

    // One column, all to the next row: half of row 1's snow and tracer go to row 2.
    SlideBasin column(2, 1);
    TestGrid held(2, 1);
    SlideTheColumnWithATracer(column, held);
    EXPECT_DOUBLE_EQ(column.total.at(2, 1), 150.0);
    EXPECT_DOUBLE_EQ(held.at(1, 1), 150.0);
    EXPECT_DOUBLE_EQ(held.at(2, 1), 250.0);
}

// Cells of unequal relative areas: the volume of the zone cells holds, with
// and without a glacier part, and a deposit arrives as the volume that
// left, over the area that takes it. On the random slope: 0.5 to 1 from
// cell to cell, partly glacierized cells; in one column: row 1 of area 1
// hands half of its 100 mm and of its tracer to row 2 of area 0.5.
TEST(SnowSlideStep, UnequalCellsKeepTheirVolume)
{
    for (const bool glaciers : {false, true}) {
        SCOPED_TRACE(glaciers ? "glacier parts" : "open cells");
        SlideBasin b(4, 3);
        b.unequal = true;
        b.glaciers = glaciers;
        Draws next(5);
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                b.area.at(r, c) = 0.5 + 0.125 * ((r + c) % 5);
                b.elevation.at(r, c) = 1000.0 * next();
                b.maxDeposition.at(r, c) = 20.0 * next();
                b.f1.at(r, c) = next();
                b.f2.at(r, c) = next();
                b.f3.at(r, c) = next();
                b.f4.at(r, c) = next();
                if (glaciers && (r + c) % 3 == 0) {
                    b.glacierFraction.at(r, c) = next();
                    b.glacierSolid.at(r, c) = 50.0 * next();
                    b.glacierTotal.at(r, c) = b.glacierSolid.at(r, c);
                }
            }
        }
        b.Run(Method8(0.3), 25);
    }

    SlideBasin column(2, 1);
    column.unequal = true;
    column.area.at(2, 1) = 0.5;
    TestGrid held(2, 1);
    SlideTheColumnWithATracer(column, held);
    EXPECT_DOUBLE_EQ(column.total.at(1, 1), 50.0);
    EXPECT_DOUBLE_EQ(column.total.at(2, 1), 200.0);
    EXPECT_DOUBLE_EQ(held.at(1, 1), 150.0);
    EXPECT_DOUBLE_EQ(held.at(2, 1), 400.0);
}

}  // namespace snow_slide_kernels_test
