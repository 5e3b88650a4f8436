// Dynamic glaciers on small grids: the glacier list, volume-area relation,
// bands and sweeps, the annual update, and the per-cell transfers of the
// evaluation date.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "snow/glacier_dynamics.h"
#include "snow/glacier_dynamics_kernels.h"
#include "tests/support/test_support.h"

namespace glacier_dynamics_test {

namespace {

using namespace glacier;

// Stands for no value and is also what the fixture hands over as field.nodata, so a cell whose
// code keeps this default belongs to no glacier.
constexpr double kNodata = -9999.0;

// A grid of rows 1..nrows and columns 0..ncols held in vectors.
struct TestGrid {
    // One row and one column more than asked for, so that the tests can count from 1 as the grids
    // do; index 0 exists but holds nothing of interest.
    std::vector<std::vector<double>> cells;
    // Row pointers into cells. Moving the grid keeps them valid, because the vectors keep their
    // buffers, but a copy would still point into the grid it was copied from, so pass fixtures by
    // reference or move them.
    std::vector<double*> rows;
    TestGrid(int nrows, int ncols, double value) : cells(nrows + 1, std::vector<double>(ncols + 1, value))
    {
        // The pointers are taken once cells has its final size; resizing a row later would leave
        // them dangling.
        for (auto& r : cells) rows.push_back(r.data());
    }
    // The form in which GlacierField takes a grid. Writes through this table and through at()
    // reach the same cell.
    double** table() { return rows.data(); }
    double& at(int r, int c) { return cells[r][c]; }
};

// Firn stack [row][column][level], levels 0..L.
struct TestStack {
    // Level 0 holds the sum of the firn, and levels 1 to L hold the single layers with the
    // youngest first.
    std::vector<std::vector<std::vector<double>>> cells;
    // The middle table of the three pointer levels. It has to live as long as rowTable, which
    // points into it.
    std::vector<std::vector<double*>> columnTables;
    std::vector<double**> rowTable;
    TestStack(int nrows, int ncols, int L, double value)
        : cells(nrows + 1, std::vector<std::vector<double>>(ncols + 1, std::vector<double>(L + 1, value))),
          columnTables(nrows + 1)
    {
        for (int r = 0; r <= nrows; ++r) {
            for (auto& c : cells[r]) columnTables[r].push_back(c.data());
            // Taken only after the row's column table is complete, since a later push_back could
            // move its buffer.
            rowTable.push_back(columnTables[r].data());
        }
    }
};

// One row of cells of 200 m (or more rows), every grid of the glacier model.
struct GlacierFixture {
    // Declared before the grids, but the constructor sizes the grids from its own arguments and
    // not from these copies.
    int nrows, ncols, L;
    TestGrid zone, elevation, fraction, codes, fractionOld, codesOld, mb, oldMb, firnTotal;
    TestStack firn;
    // Holds only pointers into the grids above, so the fixture must outlive every use of the
    // field. A test that changes a grid through at() changes what the model sees.
    GlacierField field;
    GlacierParameters p;

    // The start state is one subbasin with number 1, level ground at 3000 m, and no glacier, firn
    // or mass balance. With the default cell size a full cell is 0.04 km2. lakeCodes is not
    // assigned here; the lake tests point it at a grid of their own.
    GlacierFixture(int rows, int cols, int levels, double cellSize = 200.0)
        : nrows(rows), ncols(cols), L(levels), zone(rows, cols, 1.0), elevation(rows, cols, 3000.0),
          fraction(rows, cols, 0.0), codes(rows, cols, kNodata), fractionOld(rows, cols, 0.0),
          codesOld(rows, cols, kNodata), mb(rows, cols, 0.0), oldMb(rows, cols, 0.0), firnTotal(rows, cols, 0.0),
          firn(rows, cols, levels, 0.0)
    {
        field.nrows = rows;
        field.ncols = cols;
        field.cellSize = cellSize;
        field.nodata = kNodata;
        field.zone = zone.table();
        field.elevation = elevation.table();
        field.fraction = fraction.table();
        field.codes = codes.table();
        field.fractionOld = fractionOld.table();
        field.codesOld = codesOld.table();
        field.massBalance = mb.table();
        field.oldMassBalance = oldMb.table();
        field.firnTotal = firnTotal.table();
        field.firn = firn.rowTable.data();
        field.firnLevels = levels;
    }
    // Sets the current and the old grids alike, so the cell shows no change since the last
    // evaluation. A test that wants a change alters the current grids after this call.
    void Glacier(int r, int c, int code, double f)
    {
        codes.at(r, c) = code;
        codesOld.at(r, c) = code;
        fraction.at(r, c) = f;
        fractionOld.at(r, c) = f;
    }
    // Start of the run: list, initial geometry.
    GlacierList Start()
    {
        GlacierList list;
        // The list has to exist before its geometry can be computed. Cells and parameters must
        // therefore be set before Start(), while mass balances for the year are set after it in
        // the annual tests.
        BuildGlacierList(list, field, p, nullptr);
        InitialGlacierGeometry(list, field);
        return list;
    }
};

// A log whose console text the tests read.
struct CapturedLog {
    // The order of these members matters: the log is built from the directory and the console
    // stream, so both must come first, and they are then destroyed after it.
    testsupport::TempDir dir;
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};
    std::string Text()
    {
        // Closed before the text is read, so call Text() once the model has finished logging.
        log.Close();
        return console.str();
    }
};

// ---- per-cell kernels ----------------------------------------------------

TEST(GlacierFirnKernels, StartFirnFromElevation)
{
    // At 3300 m each level gets (3300 - 3200) x 1.8 = 180, and three levels give the total of 540.
    // At the base of 3200 m and below it the firn is 0, not negative.
    struct Case {
        double elevation;
        double level;
        double total;
    } cases[] = {{3300.0, 180.0, 540.0}, {3100.0, 0.0, 0.0}, {3200.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        // Filled with -1 so that a level left unwritten shows up even where the right answer is 0.
        double levels[4] = {-1, -1, -1, -1};
        EXPECT_DOUBLE_EQ(StartFirnLevels(levels, 3, c.elevation, 3200.0, 1.8), c.total) << c.elevation;
        EXPECT_DOUBLE_EQ(levels[0], c.total);
        for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(levels[k], c.level) << c.elevation;
    }
}

TEST(GlacierFirnKernels, DrainTakesYoungestLevelFirstAndPassesTheRestToIce)
{
    // The melt is taken from level 1 first and the remainder is carried down; what the firn cannot
    // supply is returned as melt for the ice. With 0.4 against levels of 0.3, 0.2 and 0.1, level 1
    // gives 0.3 and level 2 gives 0.1, which leaves a total of 0.2. With no levels at all, the
    // whole melt goes to the ice.
    struct Case {
        const char* name;
        double levels[4];
        int L;
        // A melt of 0.8 against 0.6 of firn leaves 0.2 for the ice. A negative melt must leave the
        // stack untouched.
        double melt;
        double expectedLevels[4];
        double toIce;
    } cases[] = {
        // 4.8 mm/(degC d) at 4 degC over an hour: 0.8 mm, more than the firn holds
        {"empties all levels", {0.6, 0.3, 0.2, 0.1}, 3, 4.8 * 4.0 / 24.0, {0.0, 0.0, 0.0, 0.0}, 0.2},
        {"first level suffices", {0.6, 0.3, 0.2, 0.1}, 3, 0.25, {0.35, 0.05, 0.2, 0.1}, 0.0},
        {"carries to the next level", {0.6, 0.3, 0.2, 0.1}, 3, 0.4, {0.2, 0.0, 0.1, 0.1}, 0.0},
        {"nodata level counts 0", {0.3, kNodata, 0.2, 0.1}, 3, 0.25, {0.05, 0.0, 0.0, 0.05}, 0.0},
        {"no melt", {0.6, 0.3, 0.2, 0.1}, 3, -1.0, {0.6, 0.3, 0.2, 0.1}, 0.0},
        {"no levels", {0.0, 0.0, 0.0, 0.0}, 0, 0.5, {0.0, 0.0, 0.0, 0.0}, 0.5},
    };
    for (auto& c : cases) {
        // Kept before the call, because the levels are drained in place.
        const double before = c.levels[0];
        const double toIce = DrainFirnLevels(c.levels, c.L, c.melt, kNodata);
        EXPECT_NEAR(toIce, c.toIce, 1e-12) << c.name;
        for (int k = 0; k <= 3; ++k) EXPECT_NEAR(c.levels[k], c.expectedLevels[k], 1e-12) << c.name << " level " << k;
        // The balance is total before minus total after plus the part for the ice, which must
        // equal the melt. Rows whose name begins with n are skipped, so the wording of a new row's
        // name decides whether it is checked here.
        if (c.melt > 0.0 && c.L > 0 && c.name[0] != 'n') {
            EXPECT_NEAR(before - c.levels[0] + toIce, c.melt, 1e-12) << c.name << ": water kept";
        }
    }
}

TEST(GlacierFirnKernels, MassBalanceIncrementOfAStep)
{
    // Snow and rain count as gains and the three melts as losses: 3 + 1 - 0.5 - 0.25 - 0.125 =
    // 3.125. The values are sums of powers of two, so the results are exact.
    MassBalanceTerms t;
    t.snow = 3.0;
    t.rain = 1.0;
    t.snowMeltOnGlacier = 0.5;
    t.firnMelt = 0.25;
    t.iceMelt = 0.125;
    EXPECT_DOUBLE_EQ(MassBalanceIncrement(t), 3.125);
    // The slide terms raise the balance by 2.5, which is 2.0 + 1.0 - 0.5, from 3.125 to 5.625.
    t.slides = true;
    t.mobileMass = 2.0;
    t.deposition = 1.0;
    t.inputMass = 0.5;
    EXPECT_DOUBLE_EQ(MassBalanceIncrement(t), 5.625);
    // Evaporation from the snow on the glacier is a loss: 5.625 - 0.625 = 5.0.
    t.evaporation = true;
    t.snowEvaporationOnGlacier = 0.625;
    EXPECT_DOUBLE_EQ(MassBalanceIncrement(t), 5.0);
}

// ---- evaluation date ----------------------------------------------------

// Gathers a cell of the fixture, evaluates it, scatters it back.
EvaluationResult Evaluate(GlacierFixture& g, int r, int c, double& total, double& solid, double& liquid,
                          double& totalOnGlacier, double& solidOnGlacier, double& liquidOnGlacier)
{
    // The kernel works on a flat copy of the cell, so a field added to EvaluationCell has to be
    // filled here and, if the kernel changes it, written back below.
    EvaluationCell cell;
    cell.fraction = g.fraction.at(r, c);
    cell.fractionOld = g.fractionOld.at(r, c);
    cell.code = g.codes.at(r, c);
    cell.codeOld = g.codesOld.at(r, c);
    cell.total = total;
    cell.solid = solid;
    cell.liquid = liquid;
    cell.glacierSnow = true;
    cell.totalOnGlacier = totalOnGlacier;
    cell.solidOnGlacier = solidOnGlacier;
    cell.liquidOnGlacier = liquidOnGlacier;
    cell.massBalance = g.mb.at(r, c);
    cell.oldMassBalance = g.oldMb.at(r, c);
    cell.firnTotal = g.firnTotal.at(r, c);
    // The firn levels go in by pointer and are changed in place, which is why they are missing
    // from the values written back.
    const EvaluationResult result = EvaluateGlacierCell(cell, g.firn.cells[r][c].data(), g.L,
                                                        g.p.maxSnowPackToCreateGlacier, g.p.relSizeNewGlacier, kNodata);
    g.fraction.at(r, c) = cell.fraction;
    g.fractionOld.at(r, c) = cell.fractionOld;
    g.codes.at(r, c) = cell.code;
    g.codesOld.at(r, c) = cell.codeOld;
    total = cell.total;
    solid = cell.solid;
    liquid = cell.liquid;
    totalOnGlacier = cell.totalOnGlacier;
    solidOnGlacier = cell.solidOnGlacier;
    liquidOnGlacier = cell.liquidOnGlacier;
    g.mb.at(r, c) = cell.massBalance;
    g.oldMb.at(r, c) = cell.oldMassBalance;
    g.firnTotal.at(r, c) = cell.firnTotal;
    return result;
}

TEST(GlacierEvaluation, SnowBecomesFirnAndDeepSnowBecomesGlacier)
{
    // Cell 1 is a glacier cell with firn and snow, cell 2 a glacier cell with neither, and cell 3
    // has deep snow but no glacier.
    GlacierFixture g(1, 3, 3);
    g.Glacier(1, 1, 1, 1.0);
    g.Glacier(1, 2, 1, 1.0);
    g.firn.cells[1][1] = {60.0, 10.0, 20.0, 30.0};
    g.firnTotal.at(1, 1) = 60.0;
    // The list is made while cell 3 is still free of glacier, so the annual update further down
    // has to find the new cell by itself.
    GlacierList list = g.Start();

    // Index 0 is a filler, so that the arrays are counted by column like the grids.
    double total[4] = {0, 0, 0, 1500.0}, solid[4] = {0, 0, 0, 1200.0}, liquid[4] = {0, 0, 0, 300.0};
    double totalG[4] = {0, 300.0, 0, 0}, solidG[4] = {0, 280.0, 0, 0}, liquidG[4] = {0, 20.0, 0, 0};
    for (int c = 1; c <= 3; ++c) Evaluate(g, 1, c, total[c], solid[c], liquid[c], totalG[c], solidG[c], liquidG[c]);

    // The glacier cell: a new firn layer, no snow left on the glacier.
    EXPECT_EQ(g.firn.cells[1][1], (std::vector<double>{330.0, 300.0, 10.0, 20.0}));
    // The 300 mm of snow become level 1, the older layers move down by one and the oldest layer of
    // 30 drops out: 300 + 10 + 20 = 330.
    EXPECT_DOUBLE_EQ(g.firnTotal.at(1, 1), 330.0);
    EXPECT_DOUBLE_EQ(totalG[1], 0.0);
    EXPECT_DOUBLE_EQ(solidG[1], 0.0);
    EXPECT_DOUBLE_EQ(liquidG[1], 0.0);
    EXPECT_DOUBLE_EQ(total[1], 0.0);

    // The snow-covered cell: a new glacier cell with the excess as firn.
    EXPECT_DOUBLE_EQ(g.codes.at(1, 3), -1.0);
    // The new glacier cell starts with a quarter of its area and with code -1, which means that it
    // still waits for the code of a glacier.
    EXPECT_DOUBLE_EQ(g.fraction.at(1, 3), 0.25);
    EXPECT_DOUBLE_EQ(total[3], 1000.0);
    // Only the sum is checked; how the remaining snow splits into solid and liquid is left open.
    EXPECT_DOUBLE_EQ(solid[3] + liquid[3], 1000.0);
    // The water of the cell is kept: 0.75 x 1000 on the open part and 0.25 x 3000 on the glacier
    // part give the 1500 mm there were before.
    EXPECT_DOUBLE_EQ(g.firn.cells[1][3][1], 3000.0);
    EXPECT_DOUBLE_EQ(g.firnTotal.at(1, 3), 3000.0);
    EXPECT_DOUBLE_EQ(g.mb.at(1, 3), 3000.0);
    // Balance and reference are equal, so the new cell brings no change since the last evaluation,
    // and the glacier's volume below follows from its area alone.
    EXPECT_DOUBLE_EQ(g.oldMb.at(1, 3), 3000.0);
    EXPECT_DOUBLE_EQ(totalG[3], 0.0);

    CapturedLog log;
    std::ostringstream err;
    AnnualGlacierUpdate(list, g.field, g.p, log.log, err);
    ASSERT_EQ(list.glaciers.size(), 1u);
    EXPECT_DOUBLE_EQ(g.codes.at(1, 3), 1.0);  // its left neighbour's code
    EXPECT_DOUBLE_EQ(g.fraction.at(1, 3), 0.25);
    // The full cells 1 and 2 and a quarter of cell 3 make 2.25 x 0.04 km2 = 0.09 km2.
    EXPECT_NEAR(list.glaciers[0].area, 0.09, 1e-9);
    EXPECT_NEAR(list.glaciers[0].volume, 28.5 * std::pow(0.09, 1.36), 1e-9);
    EXPECT_NEAR(list.glaciers[0].volume, 1.07799, 5e-6);
    EXPECT_DOUBLE_EQ(g.mb.at(1, 3), 3000.0);
    // The sums are in cells, not in km2: 2.25 of the three cells of subbasin 1 are glacier.
    const ShareSums s = SubbasinShareSums(g.field, 1.0);
    EXPECT_DOUBLE_EQ(s.glacier / (s.glacier + s.open), 2.25 / 3.0);
}

TEST(GlacierEvaluation, CellsThatStayOutsideAndFractionalCells)
{
    struct Case {
        const char* name;
        double fraction;
        double code;
        double total;
        bool becomes;
        double totalAfter;
        // The nodata row ends with 1800, because 0.25 x 1800 + 0.75 x 1000 is the 1200 mm it began
        // with. In the half-covered row the 200 mm excess times 0.5/0.5 joins the 100 mm already
        // on the glacier, giving 300.
        double onGlacierAfterFirn;  // level 1 afterwards
    } cases[] = {
        {"exactly the limit stays without glacier", 0.0, kNodata, 1000.0, false, 1000.0, 0.0},
        {"nodata fraction with code 0 becomes a new glacier", kNodata, 0.0, 1200.0, true, 1000.0, 1800.0},
        // h = 0.5: the 200 mm excess goes to the glacier part times (1 - h)/h
        {"partly glacierized cell gives its excess to the glacier", 0.5, 2.0, 1200.0, false, 1000.0, 300.0},
        {"fully glacierized cell loses its open snow", 1.0, 2.0, 1200.0, false, 0.0, 100.0},
    };
    // One firn level keeps only the year's snow.
    {
        // With a single level there is no place to move the old layer to, so the 50 is dropped and
        // both the level and the total become 120.
        double levels[2] = {50.0, 50.0};
        EvaluationCell cell;
        cell.fraction = 1.0;
        cell.code = 3.0;
        cell.glacierSnow = true;
        cell.totalOnGlacier = 120.0;
        EvaluateGlacierCell(cell, levels, 1, 1000.0, 0.25, kNodata);
        EXPECT_DOUBLE_EQ(levels[0], 120.0);
        EXPECT_DOUBLE_EQ(levels[1], 120.0);
        EXPECT_DOUBLE_EQ(cell.firnTotal, 120.0);
        // The evaluation also brings codeOld up to the cell's code, which this test never set
        // itself.
        EXPECT_DOUBLE_EQ(cell.codeOld, 3.0);
    }
    for (const Case& c : cases) {
        double levels[3] = {0.0, 0.0, 0.0};
        EvaluationCell cell;
        cell.fraction = c.fraction;
        cell.code = c.code;
        cell.total = c.total;
        cell.solid = c.total;
        cell.glacierSnow = true;
        // Snow on the glacier part makes sense only where there is a glacier part; a nodata
        // fraction is negative and so gets 0 as well.
        cell.totalOnGlacier = c.fraction > 0.0 ? 100.0 : 0.0;
        cell.solidOnGlacier = cell.totalOnGlacier;
        const EvaluationResult r = EvaluateGlacierCell(cell, levels, 2, 1000.0, 0.25, kNodata);
        EXPECT_EQ(r.becameGlacier, c.becomes) << c.name;
        EXPECT_DOUBLE_EQ(cell.total, c.totalAfter) << c.name;
        EXPECT_DOUBLE_EQ(levels[1], c.onGlacierAfterFirn) << c.name;
        if (c.becomes) {
            EXPECT_DOUBLE_EQ(cell.code, -1.0) << c.name;
        }
    }
}

// ---- start-up ------------------------------------------------------------

TEST(GlacierStartUp, SmallGlacierAndNewCode)
{
    // Cells of 100 m have 0.01 km2, so half a cell lies below the smallest area the model works
    // with.
    GlacierFixture g(2, 3, 1, 100.0);
    g.Glacier(1, 1, 4, 0.5);  // 0.005 km2
    GlacierList list = g.Start();
    ASSERT_EQ(list.glaciers.size(), 1u);
    EXPECT_DOUBLE_EQ(list.glaciers[0].area, 0.01);
    // Two different floors apply: the area of 0.005 km2 is raised to 0.01, whereas the old area,
    // and the old volume that belongs to it, start from 0.0543.
    EXPECT_DOUBLE_EQ(list.glaciers[0].oldArea, 0.0543);
    EXPECT_DOUBLE_EQ(list.glaciers[0].oldVolume, 28.5 * std::pow(0.0543, 1.36));

    // A new cell far from glacier 4 (no coded neighbour): code 5.
    g.codes.at(2, 3) = -1.0;
    UpdateGlacierGeometry(list, g.field, g.p, kAllGlaciers, false);
    // No neighbour has a code, so the cell founds a glacier under the largest code in use plus
    // one, 4 + 1. The old code is set too, and the fraction starts at 0.25.
    EXPECT_DOUBLE_EQ(g.codes.at(2, 3), 5.0);
    EXPECT_DOUBLE_EQ(g.codesOld.at(2, 3), 5.0);
    EXPECT_DOUBLE_EQ(g.fraction.at(2, 3), 0.25);
    // Asserted, because the next line follows the pointer.
    ASSERT_NE(list.Find(5), nullptr);
    // A quarter of 0.01 km2. The floor of 0.01 that the first glacier met at the start is not
    // applied to the new one here.
    EXPECT_DOUBLE_EQ(list.Find(5)->area, 0.0025);
}

TEST(GlacierStartUp, NewCellTakesTheFirstCodedNeighbourOfItsSubbasin)
{
    struct Case {
        const char* name;
        int r, c;  // the neighbour holding code 7
        // A neighbour counts only if it lies in the same subbasin. In the last row it lies in
        // subbasin 2, so the new cell gets code 8 and not 7.
        double neighbourZone;
        double expected;
    } cases[] = {
        {"previous row", 1, 2, 1.0, 7.0},
        {"next column", 2, 3, 1.0, 7.0},
        {"diagonal of the next row", 3, 3, 1.0, 7.0},
        {"other subbasin", 2, 1, 2.0, 8.0},  // largest code 7 + 1
    };
    for (const Case& k : cases) {
        GlacierFixture g(3, 3, 1, 100.0);
        g.Glacier(k.r, k.c, 7, 1.0);
        // Set before Start(), because building the list ties each glacier to one subbasin.
        g.zone.at(k.r, k.c) = k.neighbourZone;
        GlacierList list = g.Start();
        g.codes.at(2, 2) = -1.0;
        UpdateGlacierGeometry(list, g.field, g.p, kAllGlaciers, false);
        EXPECT_DOUBLE_EQ(g.codes.at(2, 2), k.expected) << k.name;
    }
    // In the last row the diagonals of the next row do not exist.
    GlacierFixture g(2, 2, 1, 100.0);
    g.Glacier(1, 2, 3, 1.0);
    GlacierList list = g.Start();
    g.codes.at(2, 1) = -1.0;
    UpdateGlacierGeometry(list, g.field, g.p, kAllGlaciers, false);
    EXPECT_DOUBLE_EQ(g.codes.at(2, 1), 3.0);  // previous row/next column diagonal
}

TEST(GlacierStartUp, GlacierInTwoSubbasinsStops)
{
    GlacierFixture g(1, 3, 1);
    g.Glacier(1, 1, 1, 1.0);
    g.Glacier(1, 3, 1, 1.0);
    // Puts the second cell of glacier 1 into another subbasin, which must end the run.
    g.zone.at(1, 3) = 2.0;
    CapturedLog log;
    GlacierList list;
    // Stays 0 if nothing is thrown, so a missing error fails the comparison with 84.
    int code = 0;
    try {
        BuildGlacierList(list, g.field, g.p, &log.log);
    } catch (const ModelError& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 84);
    EXPECT_NE(log.Text().find("glacier 1 is located in more than one subbasin:\nFirst cell was found in subbasin 1,\n"
                              "whereas the cell in row 1 and col 3 belongs to subbasin 2.\nPlease make sure that each "
                              "single glacier belongs to one specific subbasin only."),
              std::string::npos);
}

TEST(GlacierStartUp, GridChecks)
{
    // Only cell (1, 2) differs between the rows; the other cells have fraction 0 and no code. In
    // the last row that cell has a valid code but lies in no subbasin, so the code grid counts as
    // empty.
    struct Case {
        const char* name;
        double fraction;
        double code;
        double zone;
        const char* text;
    } cases[] = {
        {"glacierized cell without code", 1.0, kNodata, 1.0,
         "There is a cell in the GlacierizedCells-grid having no valid value in \nGlacierCodes (must be an integer ID "
         "for each separate glacier) at row 1 and col 2"},
        {"no glacierized cell", 0.0, 1.0, 1.0,
         "There are no glacierized cells in GlacierizedCells-grid (all nodata or equal to 0)!"},
        {"no coded cell in a subbasin", 1.0, 1.0, kNodata,
         "The GlacierCodes grid (codes.asc)contains nodata values only. \nDynamic glacier modelling will not be "
         "possible without \ndistinct glacier codes for each glacier"},
    };
    for (const Case& k : cases) {
        GlacierFixture g(1, 3, 1);
        g.fraction.at(1, 2) = k.fraction;
        g.codes.at(1, 2) = k.code;
        g.zone.at(1, 2) = k.zone;
        CapturedLog log;
        int code = 0;
        try {
            // The name passed here is the one that appears in brackets in the message about the
            // code grid.
            CheckGlacierGrids(g.field, "codes.asc", &log.log);
        } catch (const ModelError& e) {
            code = e.code;
        }
        // The three checks share error code 80, so only the logged text tells them apart.
        EXPECT_EQ(code, 80) << k.name;
        EXPECT_NE(log.Text().find(k.text), std::string::npos) << k.name;
    }
}

// ---- bands and sweeps ----------------------------------------------------

TEST(GlacierBands, ChangeCellsSweeps)
{
    struct Case {
        const char* name;
        std::vector<double> fractions;
        // The change asked of each cell, so the band as a whole is asked for this value times the
        // number of cells.
        double o;
        std::vector<double> after;
        std::vector<double> codes;
        // What no cell could take, with the sign of the request. Taking 0.5 from a cell that has
        // 0.1 leaves -0.4.
        double rest;
        bool stderrLine;
    } cases[] = {
        {"plain change", {1.0, 0.5}, -0.25, {0.75, 0.25}, {1, 1}, 0.0, false},
        {"below 0 leaves the glacier, rest on the others", {0.2, 0.9}, -0.5, {0.0, 0.1}, {-9999, 1}, 0.0, false},
        {"above 1 stops at 1, rest on the others", {0.95, 0.5}, 0.1, {1.0, 0.65}, {1, 1}, 0.0, false},
        {"nothing left to take", {0.1}, -0.5, {0.0}, {-9999}, -0.4, false},
        // Each sweep fills one more cell; the cells hold 0.05 less than asked.
        {"five sweeps", {0.05, 0.2, 0.5, 0.9, 0.9}, 0.5, {1.0, 1.0, 1.0, 1.0, 1.0}, {1, 1, 1, 1, 1}, 0.05, true},
    };
    for (const Case& k : cases) {
        const int n = static_cast<int>(k.fractions.size());
        GlacierFixture g(1, n, 1);
        GlacierElevationBand band;
        for (int c = 1; c <= n; ++c) {
            g.Glacier(1, c, 1, k.fractions[c - 1]);
            // candidateCells and excluded run in parallel and have to grow together; 0 lets the
            // cell take part.
            band.candidateCells.push_back({1, c});
            band.excluded.push_back(0);
        }
        std::ostringstream err;
        const double rest = band.ChangeCells(g.field, k.o, err);
        double sum = 0.0;
        for (int c = 1; c <= n; ++c) {
            // In the second row cell 1 can give only 0.2 of its 0.5, so cell 2 gives 0.5 + 0.3 and
            // falls from 0.9 to 0.1. In the third row cell 1 is full after 0.05, and the other
            // 0.05 raises cell 2 to 0.65.
            EXPECT_NEAR(g.fraction.at(1, c), k.after[c - 1], 1e-9) << k.name << " cell " << c;
            // A cell brought down to 0 also loses its glacier code, while one that is merely
            // reduced keeps it.
            EXPECT_DOUBLE_EQ(g.codes.at(1, c), k.codes[c - 1]) << k.name << " cell " << c;
            sum += g.fraction.at(1, c) - k.fractions[c - 1];
        }
        EXPECT_NEAR(rest, k.rest, 1e-9) << k.name;
        // In the second row, for example, -0.2 and -0.8 make the -1.0 that was requested from two
        // cells.
        EXPECT_NEAR(sum + rest, k.o * n, 1e-9) << k.name << ": applied + rest = requested";
        // Compared in both directions, so an unexpected message fails too. A rest alone does not
        // cause the message: the row with nothing left to take ends with -0.4 and writes nothing.
        EXPECT_EQ(err.str() == "error: could not remove or add the required number of cells for the glacier\n",
                  k.stderrLine)
            << k.name << ": " << err.str();
    }
}

TEST(GlacierBands, BandsAndWeights)
{
    Glacier g;
    // A range of 300 m in three bands gives bands of 100 m, counted from the lowest upwards.
    g.minElevation = 3000.0;
    g.maxElevation = 3300.0;
    g.bandCount = 3;
    g.BuildElevationBands();
    ASSERT_EQ(g.bands.size(), 3u);
    EXPECT_DOUBLE_EQ(g.bands[1].lowerElevation, 3100.0);
    g.AddCellToBand({1, 1}, 2900.0);  // below: band 0
    g.AddCellToBand({1, 2}, 3150.0);
    g.AddCellToBand({1, 3}, 3300.0);  // the top: last band
    g.AddCellToBand({1, 4}, 3000.0);
    // The cells at 2900 m and 3000 m. Elevations outside the range go to the nearest band, so no
    // cell is lost, and 3300 m does not open a fourth band.
    EXPECT_EQ(g.bands[0].cellCount, 2);
    EXPECT_EQ(g.bands[1].cellCount, 1);
    EXPECT_EQ(g.bands[2].cellCount, 1);
    EXPECT_EQ(g.candidateCount, 4);

    GlacierFixture f(1, 4, 1);
    // Half-covered cells can both shrink and grow, so only the cell set to 0 next is ruled out by
    // its fraction.
    for (int c = 1; c <= 4; ++c) f.Glacier(1, c, 1, 0.5);
    f.fraction.at(1, 2) = 0.0;  // cannot shrink
    // F = -6: band 0 weight 3 x 2 cells + extra 3 x 1 x 2, band 2 weight 1 x 1
    g.extraWeight = 1;
    // Negative means shrinking. The only cell of band 1 has nothing to give and drops out, so the
    // request is divided by 6 + 6 + 1 = 13 weighted cells.
    g.cellsToChange = -6.0;
    EXPECT_DOUBLE_EQ(g.CountCellsToChange(f.field), -6.0 / 13.0);
    EXPECT_EQ(g.bands[1].excluded[0], 1);
    // With nothing to change, every weight falls away; the result must be 0, and even a
    // half-covered cell is excluded.
    g.cellsToChange = 0.0;
    EXPECT_DOUBLE_EQ(g.CountCellsToChange(f.field), 0.0);
    EXPECT_EQ(g.bands[0].excluded[0], 1);
}

TEST(GlacierBands, VolumeAreaFloors)
{
    struct Case {
        double volume;
        double area;
    } cases[] = {{28.5 * std::pow(0.2, 1.36), 0.2}, {0.1, 0.0543}, {28.5 * std::pow(0.0543, 1.36), 0.0543}};
    // The middle volume of 0.1 is less than the roughly 0.54 that belongs to 0.0543 km2, so the
    // area stops at that floor.
    for (const Case& k : cases) {
        Glacier g;
        g.volume = k.volume;
        g.AreaFromVolume();
        EXPECT_NEAR(g.area, k.area, 1e-12) << k.volume;
        // The volume itself is raised as well, so that volume and area stay a matching pair. The
        // factor allows for rounding.
        EXPECT_GE(g.volume, g.SmallestVolume() * (1 - 1e-12));
    }
    Glacier g;
    // In the other direction the floor is 0.01 km2, and the volume is computed from the raised
    // area.
    g.area = 0.004;
    g.VolumeFromArea();
    EXPECT_DOUBLE_EQ(g.area, 0.01);
    EXPECT_DOUBLE_EQ(g.volume, 28.5 * std::pow(0.01, 1.36));
}

// ---- the annual update ---------------------------------------------------

// The five cells of 200 m from 3000 m down to 2960 m, glacier 1 on the
// first four, a mass balance of -500 mm since the last evaluation.
GlacierFixture FiveCellGlacier()
{
    // The mass balance stays 0 here; each test sets its own after Start().
    GlacierFixture g(1, 5, 3);
    for (int c = 1; c <= 5; ++c) g.elevation.at(1, c) = 3000.0 - 10.0 * (c - 1);
    for (int c = 1; c <= 4; ++c) g.Glacier(1, c, 1, 1.0);
    return g;
}

TEST(GlacierAnnualUpdate, ShrinksTheLowestEdgeCell)
{
    GlacierFixture g = FiveCellGlacier();
    GlacierList list = g.Start();
    // Set after Start(), so the whole -500 mm counts as this year's change. It takes 4 x 0.04 x
    // 500 / 850 = 0.09412 from the volume of 2.35748.
    for (int c = 1; c <= 4; ++c) g.mb.at(1, c) = -500.0;
    CapturedLog log;
    std::ostringstream err;
    AnnualGlacierUpdate(list, g.field, g.p, log.log, err);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Glacierbalance"), std::string::npos);
    EXPECT_NE(text.find("Glacier:\t0\nOld Volume:\t2.35748\nNew Volume:\t2.26336\nOld Area:\t0.16\nNew "
                        "Area:\t0.155278\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("number of cells to add: \t-0.118052\nnumber of changeable cells: \t1\nfraction of cells to "
                        "add per iteration: \t-0.118052"),
              std::string::npos)
        << text;
    // The area falls by 0.004722 km2, which is 0.118052 of a 0.04 km2 cell. Only cell 4 borders on
    // ground without glacier, so it gives up all of it.
    const double expectedFraction = 1.0 - 0.118052;
    EXPECT_NEAR(g.fraction.at(1, 4), expectedFraction, 1e-6);
    for (int c = 1; c <= 3; ++c) EXPECT_DOUBLE_EQ(g.fraction.at(1, c), 1.0);
    // The balance of the lost area, 0.118052 x -500 = -59.026, is shared by the 3.881948 cells
    // that remain, which adds about -15.205 to each.
    const double spread = -500.0 + (1.0 - g.fraction.at(1, 4)) * -500.0 / (3.0 + g.fraction.at(1, 4));
    for (int c = 1; c <= 4; ++c) {
        EXPECT_NEAR(g.mb.at(1, c), spread, 1e-9) << c;
        EXPECT_NEAR(g.mb.at(1, c), -515.205210, 1e-5) << c;
    }
    // The new area becomes the old area from which the next update starts.
    EXPECT_NEAR(list.glaciers[0].oldArea, 0.155278, 1e-6);
    EXPECT_TRUE(err.str().empty());
}

TEST(GlacierAnnualUpdate, ShrinkingBeyondTheEdgeRemovesCellsAndWorksInwards)
{
    GlacierFixture g = FiveCellGlacier();
    GlacierList list = g.Start();
    // Strong enough that the edge cell alone cannot supply the loss, so the update has to look for
    // a new edge once the cell is gone.
    for (int c = 1; c <= 4; ++c) g.mb.at(1, c) = -8000.0;
    CapturedLog log;
    std::ostringstream err;
    AnnualGlacierUpdate(list, g.field, g.p, log.log, err);
    const Glacier& gl = list.glaciers[0];
    // Cell 4 left the glacier; the rest came from cell 3, the new edge.
    EXPECT_DOUBLE_EQ(g.codes.at(1, 4), kRemovedCode);
    EXPECT_DOUBLE_EQ(g.fraction.at(1, 4), 0.0);
    EXPECT_LT(g.fraction.at(1, 3), 1.0);
    // The glacier's cells hold the area of its new volume.
    const double volume = 28.5 * std::pow(0.16, 1.36) + 4.0 * (-8000.0 / 0.85 / 1000.0 * 0.04);
    // The volume falls to about 0.852 and the area to about 0.0757 km2, or 1.89 cells, so a little
    // over two of the four cells have to go.
    const double area = std::pow(volume / 28.5, 1.0 / 1.36);
    double cells = 0.0;
    // Counts only cells that still have code 1, so removed cells add nothing.
    for (int c = 1; c <= 5; ++c) cells += g.codes.at(1, c) == 1.0 ? g.fraction.at(1, c) : 0.0;
    EXPECT_NEAR(cells * 0.04, area, 1e-6);
    EXPECT_NEAR(gl.volume, volume, 1e-9);
    EXPECT_NE(log.Text().find("shrinking the glacier..."), std::string::npos);
}

// Two bands, extra weight 1: a candidate of band 0 is worked 2 (1 + 1)
// times, one of band 1 once, so band 0 cells change four times as much.
TEST(GlacierAnnualUpdate, LowerBandWorkedMoreOften)
{
    GlacierFixture g(1, 5, 1);
    const double elevations[] = {0.0, 2950.0, 2900.0, 3000.0, 3000.0, 3000.0};
    for (int c = 1; c <= 5; ++c) g.elevation.at(1, c) = elevations[c];
    // Half-covered cells and a small loss keep every fraction between 0 and 1. Nothing is passed
    // on from one cell to another, and the ratio between the bands shows undisturbed.
    for (int c = 1; c <= 4; ++c) g.Glacier(1, c, 1, 0.5);
    // The band settings have to be in place before Start(), which builds the list from them.
    g.p.bandCount = 2;
    g.p.extraWeight = 1;
    GlacierList list = g.Start();
    for (int c = 1; c <= 4; ++c) g.mb.at(1, c) = -100.0;
    CapturedLog log;
    std::ostringstream err;
    AnnualGlacierUpdate(list, g.field, g.p, log.log, err);
    const double low = g.fraction.at(1, 1) - 0.5;
    EXPECT_LT(low, 0.0);
    EXPECT_DOUBLE_EQ(g.fraction.at(1, 2) - 0.5, low);
    EXPECT_NEAR(g.fraction.at(1, 3) - 0.5, low / 4.0, 1e-12);
    EXPECT_NEAR(g.fraction.at(1, 4) - 0.5, low / 4.0, 1e-12);
    // The cells hold the glacier's new area.
    double sum = 0.0;
    for (int c = 1; c <= 4; ++c) sum += g.fraction.at(1, c);
    // The weights decide only who gives how much; the total must still match the new area.
    EXPECT_NEAR(sum * 0.04, list.glaciers[0].area, 1e-9);
}

TEST(GlacierAnnualUpdate, GlacierWithoutEdgeGivesUpAfterThirtyIterations)
{
    // Both cells of the grid are glacier, so there is no free neighbour and hence no edge cell to
    // take area from, whatever the loss.
    GlacierFixture g(1, 2, 1);
    g.Glacier(1, 1, 1, 1.0);
    g.Glacier(1, 2, 1, 1.0);
    GlacierList list = g.Start();
    g.mb.at(1, 1) = -100000.0;
    g.mb.at(1, 2) = -100000.0;
    CapturedLog log;
    std::ostringstream err;
    AnnualGlacierUpdate(list, g.field, g.p, log.log, err);
    EXPECT_NE(log.Text().find("----------- WARNING: ----------\nThere were too many iterations when trying to remove or "
                              "add glacier areas for glacier0\n-----------------------------\n"),
              std::string::npos);
    // Giving up ends the search without an error and leaves the cells as they were. The number in
    // the warning is the glacier's place in the list, counted from 0, not its code.
    EXPECT_DOUBLE_EQ(g.fraction.at(1, 1), 1.0);
}

TEST(GlacierAnnualUpdate, GrowthWithoutBareIceNeighbourInheritsFirn)
{
    GlacierFixture g(1, 3, 3);
    g.Glacier(1, 1, 1, 1.0);
    g.Glacier(1, 2, 1, 1.0);
    g.firnTotal.at(1, 2) = 90.0;
    g.firn.cells[1][2] = {90.0, 30.0, 30.0, 30.0};
    // Cell 1 has a different amount of firn, so it would show if the new cell took its firn from
    // there and not from its direct neighbour, cell 2.
    g.firnTotal.at(1, 1) = 60.0;
    g.firn.cells[1][1] = {60.0, 20.0, 20.0, 20.0};
    GlacierList list = g.Start();
    g.mb.at(1, 1) = 3000.0;
    g.mb.at(1, 2) = 3000.0;
    CapturedLog log;
    std::ostringstream err;
    AnnualGlacierUpdate(list, g.field, g.p, log.log, err);
    EXPECT_NE(log.Text().find("growing the glacier..."), std::string::npos);
    EXPECT_DOUBLE_EQ(g.codes.at(1, 3), 1.0);
    EXPECT_GT(g.fraction.at(1, 3), 0.0);
    // Pass 2: the neighbour's firn total spread over the levels.
    EXPECT_DOUBLE_EQ(g.firnTotal.at(1, 3), 90.0);
    // The 90 of the neighbour divided by three levels gives 30 each, with the total in level 0.
    EXPECT_EQ(g.firn.cells[1][3], (std::vector<double>{90.0, 30.0, 30.0, 30.0}));
}

TEST(GlacierAnnualUpdate, MassBalanceOfLostAreaSpreadsOverTheRest)
{
    GlacierFixture g(1, 3, 1);
    for (int c = 1; c <= 3; ++c) g.Glacier(1, c, 2, 1.0);
    GlacierList list = g.Start();
    // Cell 3 left, cell 2 lost half.
    g.codes.at(1, 3) = kRemovedCode;
    g.fraction.at(1, 3) = 0.0;
    // The current grids are changed by hand while codesOld and fractionOld keep their start
    // values, so the call sees a loss of one and a half cells.
    g.fraction.at(1, 2) = 0.5;
    for (int c = 1; c <= 3; ++c) g.mb.at(1, c) = -300.0;
    SumGlacierMassBalance(list, g.field, kAllGlaciers);
    // The lost areas hold -300 and -150, and the 1.5 cells that remain take -450 / 1.5 = -300
    // each, which brings them to -600.
    const double shift = (-300.0 + 0.5 * -300.0) / 1.5;
    EXPECT_DOUBLE_EQ(g.mb.at(1, 1), -300.0 + shift);
    EXPECT_DOUBLE_EQ(g.mb.at(1, 2), -300.0 + shift);
    // The removed cell keeps its number although its mass now sits in the others, so a sum over
    // the glacier has to weight by the fraction.
    EXPECT_DOUBLE_EQ(g.mb.at(1, 3), -300.0);
    // Water kept: old mass = new mass over the remaining fractions.
    EXPECT_NEAR(g.mb.at(1, 1) * 1.0 + g.mb.at(1, 2) * 0.5, -900.0, 1e-9);
}

// ---- start-up grids and the whole evaluation date ------------------------

TEST(GlacierStartUp, FirnStackFromElevationAndPairedMassBalances)
{
    GlacierFixture g(1, 3, 3);
    g.Glacier(1, 1, 1, 1.0);
    g.Glacier(1, 2, 1, 0.5);
    g.elevation.at(1, 1) = 3300.0;
    g.elevation.at(1, 2) = 3100.0;
    // Higher than cell 1 and well above the firn base, yet it must get nodata and no firn, because
    // it is not glacierized.
    g.elevation.at(1, 3) = 3400.0;  // no glacier
    const std::vector<int> codeToIndex{0, 1};
    // Entry 0 of each list is a filler; the base of 3200 m and the increase of 1.8 are found at
    // index 1.
    StartFirnStack(g.field, {0.0, 3200.0}, {0.0, 1.8}, codeToIndex);
    EXPECT_EQ(g.firn.cells[1][1], (std::vector<double>{540.0, 180.0, 180.0, 180.0}));
    EXPECT_DOUBLE_EQ(g.firnTotal.at(1, 1), 540.0);
    EXPECT_EQ(g.firn.cells[1][2], (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(g.firn.cells[1][3], (std::vector<double>(4, kNodata)));
    EXPECT_DOUBLE_EQ(g.firnTotal.at(1, 3), kNodata);

    // Where only one of the two balances is missing, it takes the value of the other, so the
    // difference between them starts at 0. Where both are missing, they stay nodata.
    g.mb.at(1, 1) = kNodata;
    g.oldMb.at(1, 1) = 12.0;
    g.mb.at(1, 2) = -7.0;
    g.oldMb.at(1, 2) = kNodata;
    g.mb.at(1, 3) = kNodata;
    g.oldMb.at(1, 3) = kNodata;
    PairMassBalances(g.field);
    EXPECT_DOUBLE_EQ(g.mb.at(1, 1), 12.0);
    EXPECT_DOUBLE_EQ(g.oldMb.at(1, 2), -7.0);
    EXPECT_DOUBLE_EQ(g.mb.at(1, 3), kNodata);
}

TEST(GlacierEvaluation, DateOfTheEvaluation)
{
    struct Case {
        int minute, hour, day, month;
        // Hours added to the clock time before the comparison: 23:30 with 0.5 and 23:00 with 1.0
        // both reach 24:00 and count as the evaluation step.
        double shift;
        bool expected;
    } cases[] = {
        {0, 24, 30, 9, 0.0, true},   {0, 23, 30, 9, 0.0, false}, {0, 24, 29, 9, 0.0, false},
        {0, 24, 30, 10, 0.0, false}, {30, 23, 30, 9, 0.5, true}, {0, 23, 30, 9, 1.0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsEvaluationStep(c.minute, c.hour, c.day, c.month, c.shift, 30, 9), c.expected)
            << c.hour << ":" << c.minute << " " << c.day << "." << c.month << " shift " << c.shift;
    }
}

// The five-cell glacier at its evaluation date: its lowest edge cell gives
// up the area the volume lost, the mass balance of that area is spread
// over the glacier and becomes the new reference.
TEST(GlacierEvaluation, WholeEvaluationDateOfTheFiveCellGlacier)
{
    GlacierFixture g = FiveCellGlacier();
    GlacierList list = g.Start();
    for (int c = 1; c <= 4; ++c) g.mb.at(1, c) = -500.0;
    TestGrid total(1, 5, 0.0), solid(1, 5, 0.0), liquid(1, 5, 0.0), totalG(1, 5, 0.0), solidG(1, 5, 0.0),
        liquidG(1, 5, 0.0);
    SnowStorageGrids snow{total.table(), solid.table(), liquid.table(), totalG.table(), solidG.table(),
                          liquidG.table()};
    // Index 0 is a filler, and entry 1 belongs to the only subbasin.
    std::vector<SubbasinGlacierShare> shares(2);
    shares[1].hasGlacier = true;
    int layerCalls = 0;
    CapturedLog log;
    std::ostringstream err;
    EvaluationDate(list, g.field, snow, g.p, shares, {0, 1}, [&](int, int, double, bool) { ++layerCalls; }, log.log,
                   err);
    const std::string text = log.Text();
    // Gives the position of a message, so that comparing two positions checks the order in which
    // they were logged.
    const auto at = [&](const std::string& part) { return text.find(part); };
    ASSERT_NE(at("Glacierbalance"), std::string::npos);
    EXPECT_LT(at("Glacierbalance"), at("Glacier:\t0\nOld Volume:\t2.35748\nNew Volume:\t2.26336\nOld Area:\t0.16\n"
                                       "New Area:\t0.155278\n"));
    EXPECT_LT(at("New Area:\t0.155278"), at("number of cells to add: \t-0.118052\nnumber of changeable cells: \t1\n"
                                            "fraction of cells to add per iteration: \t-0.118052"));
    EXPECT_LT(at("number of cells to add"), at("glaciers changed, updating glaicerlist now..."));
    // Needs its own check: a text that is not found gives npos, which is larger than any position
    // and would pass as the right-hand side of the comparison above.
    EXPECT_NE(at("glaciers changed, updating glaicerlist now..."), std::string::npos);
    const double expected[] = {0.0, 1.0, 1.0, 1.0, 0.881948, 0.0};
    for (int c = 1; c <= 5; ++c) EXPECT_NEAR(g.fraction.at(1, c), expected[c], 1e-6) << c;
    for (int c = 1; c <= 4; ++c) {
        EXPECT_NEAR(g.mb.at(1, c), -515.205210, 1e-5) << c;
        // The reference takes the balance after the spreading, so the next evaluation counts only
        // what is added from here on.
        EXPECT_DOUBLE_EQ(g.oldMb.at(1, c), g.mb.at(1, c)) << c;
    }
    EXPECT_DOUBLE_EQ(g.mb.at(1, 5), 0.0);
    // Three full cells and 0.881948 of the fourth. The open share is what remains of the five
    // cells.
    EXPECT_NEAR(shares[1].glacierShareSum, 3.881948, 1e-6);
    EXPECT_NEAR(shares[1].openShareSum, 1.118052, 1e-6);
    // No cell had snow to move, so the callback for the snow layers is not needed.
    EXPECT_EQ(layerCalls, 0);
    // The firn stack took the (empty) snow of the glacier part.
    EXPECT_EQ(g.firn.cells[1][1], (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
}

// A lake is open water: at the evaluation date its deep pack stays snow,
// while the same pack beside it on land becomes a glacier cell.
TEST(GlacierEvaluation, LakeCellsBecomeNoGlacier)
{
    // The glacier in (1, 1) touches neither of the two cells with deep snow, so it cannot
    // influence how they are treated.
    GlacierFixture g(2, 3, 3);
    g.Glacier(1, 1, 1, 1.0);
    // nodata means that the cell is not a lake; a code marks open water.
    TestGrid lakes(2, 3, kNodata);
    lakes.at(1, 3) = 1.0;
    g.field.lakeCodes = lakes.table();
    GlacierList list = g.Start();
    TestGrid total(2, 3, 0.0), solid(2, 3, 0.0), liquid(2, 3, 0.0), totalG(2, 3, 0.0), solidG(2, 3, 0.0),
        liquidG(2, 3, 0.0);
    for (int r : {1, 2}) {
        total.at(r, 3) = 1500.0;
        solid.at(r, 3) = 1500.0;
    }
    SnowStorageGrids snow{total.table(), solid.table(), liquid.table(), totalG.table(), solidG.table(),
                          liquidG.table()};
    std::vector<SubbasinGlacierShare> shares(2);
    shares[1].hasGlacier = true;
    std::vector<std::pair<int, int>> layerCells;
    CapturedLog log;
    std::ostringstream err;
    EvaluationDate(list, g.field, snow, g.p, shares, {0, 1},
                   [&](int r, int c, double, bool) { layerCells.emplace_back(r, c); }, log.log, err);
    EXPECT_DOUBLE_EQ(g.fraction.at(1, 3), 0.0);
    EXPECT_DOUBLE_EQ(g.codes.at(1, 3), kNodata);
    EXPECT_DOUBLE_EQ(total.at(1, 3), 1500.0);
    EXPECT_DOUBLE_EQ(solid.at(1, 3), 1500.0);
    EXPECT_DOUBLE_EQ(g.firnTotal.at(1, 3), 0.0);
    // The callback runs only for the cell on land, whose pack was cut down; the lake cell's pack
    // is unchanged.
    EXPECT_EQ(layerCells, (std::vector<std::pair<int, int>>{{2, 3}}));
    EXPECT_GT(g.codes.at(2, 3), 0.0);
    EXPECT_GE(g.fraction.at(2, 3), 0.25);
    // The pack on land keeps the limit of 1000 mm as snow, and the excess goes to the new glacier
    // part.
    EXPECT_DOUBLE_EQ(total.at(2, 3), 1000.0);
}

// A growing glacier passes a lake cell by: the neighbour on land joins it
// instead (the glacier cell holds firn, so that the cell beside the lake
// is no edge that could only shrink).
TEST(GlacierAnnualUpdate, GrowthPassesLakeCellsBy)
{
    // The run without the lake is the control: it shows that cell 1 would join the glacier if it
    // were land.
    for (const bool lake : {false, true}) {
        GlacierFixture g(1, 3, 3);
        // The glacier sits in the middle, so its two neighbours differ only in the lake.
        g.Glacier(1, 2, 1, 1.0);
        g.firnTotal.at(1, 2) = 90.0;
        g.firn.cells[1][2] = {90.0, 30.0, 30.0, 30.0};
        TestGrid lakes(1, 3, kNodata);
        lakes.at(1, 1) = 1.0;
        if (lake) g.field.lakeCodes = lakes.table();
        GlacierList list = g.Start();
        g.mb.at(1, 2) = 3000.0;
        CapturedLog log;
        std::ostringstream err;
        AnnualGlacierUpdate(list, g.field, g.p, log.log, err);
        EXPECT_EQ(g.fraction.at(1, 1) > 0.0, !lake) << lake;
        EXPECT_GT(g.fraction.at(1, 3), 0.0) << lake;
        // A lake cell that is passed by must also stay without a code, not just without area.
        EXPECT_DOUBLE_EQ(g.codes.at(1, 1), lake ? kNodata : 1.0) << lake;
    }
}

}  // namespace

}  // namespace glacier_dynamics_test
