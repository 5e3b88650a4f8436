/*
 * Checks the table in which model objects register grids under an index and find them again by
 * name. The tests register through a small model object and then look at the table entries
 * directly. A look-up walks the entries upwards from 1 and stops at the first one not in use, so
 * the order of registration and any gap decide what can be found. Calls that cannot be met write a
 * level 0 log entry and end with an error code, which the tests collect through CodeOf.
 */
#include "frame/grid_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "frame/diag_stream.h"
#include "frame/model_error.h"
#include "frame/modelobject.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace grid_table_test {

using testsupport::CodeOf;
using testsupport::ReadLines;
using testsupport::TempDir;

namespace {

// The module name is set because the error text of a failed look-up names the module that needs
// the grid.
class Probe : public modelobject {
public:
    Probe(const ModelSettings& settings, const std::string& name) : modelobject(settings) { moduleName = name; }
};

// A grid table with a 4 x 3 model grid; entries 1..5 hold grids "g1".."g5".
struct Fixture : testsupport::SmallModel {
    std::unique_ptr<Probe> object;
    Grid2D data;

    // The registered grids all share the one data matrix, since the look-up tests care about names
    // and indexes and not about cell values. Passing 0 leaves the table for the test to fill.
    explicit Fixture(int registered = 5) : SmallModel(testsupport::SmallGrid{.ncols = 4, .nrows = 3})
    {
        object = std::make_unique<Probe>(settings, "snow_model");
        data = object->matrix(1, 3, 0, 4, 3);
        for (int i = 1; i <= registered; ++i) Register(i, std::string("g").append(std::to_string(i)));
    }

    void Register(int index, const std::string& name, int code = 0)
    {
        // The file name is the grid name plus ".grd", so both can be told apart in the checks. No
        // stack is given, hence the null pointer and 0 levels, and the rows are 1 to 3 as in the
        // model grid.
        object->RegisterGrid(index, name + ".grd", data.rows(), nullptr, 0, name, code, 1, 3);
    }

    std::vector<std::string> Entries() { return Messages(); }
};

}  // namespace

TEST(GridTable, FindGrid)
{
    Fixture f;
    Probe& p = *f.object;
    EXPECT_EQ(p.FindGrid("g1", false), 1);
    EXPECT_EQ(p.FindGrid("g5", false), 5);
    EXPECT_EQ(p.FindGrid("unknown", false), 0);
    EXPECT_EQ(p.FindGrid("G1", false), 0);  // case counts
    EXPECT_EQ(p.FindGrid("g", false), 0);   // the whole name counts

    // Entry 6 declared with names but not read yet.
    f.table[6].fileName = "river_links.grd";
    f.table[6].gridName = "river_links";
    // Without the flag an entry that has names but no data does not count as found; with the flag
    // its index is returned.
    EXPECT_EQ(p.FindGrid("river_links", false), 0);
    EXPECT_EQ(p.FindGrid("river_links", true), 6);

    // An empty file name is a file name: "MPIRegions" does not stop the search.
    p.RegisterGrid(6, "", f.data.rows(), nullptr, 0, "MPIRegions", 0, 1, 3);
    f.Register(7, "after_regions");
    EXPECT_EQ(p.FindGrid("MPIRegions", false), 6);
    EXPECT_EQ(p.FindGrid("after_regions", false), 7);
    EXPECT_EQ(p.RequireGrid("after_regions"), 7);
}

TEST(GridTable, EmptyTableAndEntryOne)
{
    Fixture f(0);
    Probe& p = *f.object;
    EXPECT_EQ(p.FindGrid("g1", false), 0);
    // An unused entry has no name at all, which is different from an empty name, so searching for
    // "" finds nothing.
    EXPECT_EQ(p.FindGrid("", true), 0);
    // Entry 1 is compared even without data or file name.
    f.table[1].gridName = "[zone_grid]";
    EXPECT_EQ(p.FindGrid("[zone_grid]", false), 1);
    EXPECT_EQ(p.RequireGrid("[zone_grid]"), 1);
}

TEST(GridTable, UpperEndOfTheTable)
{
    Fixture f(0);
    Probe& p = *f.object;
    for (int i = 1; i <= 999; ++i) f.Register(i, std::string("g").append(std::to_string(i)));
    EXPECT_EQ(p.FindGrid("g999", false), 999);
    EXPECT_EQ(p.RequireGrid("g999"), 999);
    // With entries 1 to 999 all taken, 0 means that none is free. It cannot be confused with an
    // index, because registration starts at 1.
    EXPECT_EQ(f.table.FirstFreeByFileName(), 0);
    EXPECT_EQ(f.table.FirstFreeByGridName(), 0);
    // Entry 1000 exists but is never searched.
    f.table[1000].fileName = "x";
    f.table[1000].gridName = "g1000";
    f.table[1000].data = f.data.rows();
    EXPECT_EQ(p.FindGrid("g1000", false), 0);
    EXPECT_EQ(p.FindGrid("g1000", true), 0);
}

TEST(GridTable, RegisterRefusesIndexesOutsideOneTo999)
{
    Fixture f;
    Probe& p = *f.object;
    // The values lie just outside both ends of the range. Entry 1000 can be reached in the table
    // but is refused here like the others.
    for (const int index : {1000, 1001, 0, -1}) {
        EXPECT_EQ(CodeOf([&] { f.Register(index, "x"); }), 12) << index;
    }
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 4u);
    for (const auto& e : entries) EXPECT_EQ(e, testsupport::DiagLine(0, "no free grid in memory,(max. 1000)!"));
    // The flag lets entries without data match too, so this also rules out an entry left half
    // filled by a refused call.
    EXPECT_EQ(p.FindGrid("x", true), 0);
}

TEST(GridTable, RequireGrid)
{
    Fixture f;
    Probe& p = *f.object;
    EXPECT_EQ(p.RequireGrid("g3"), 3);
    EXPECT_EQ(CodeOf([&] { p.RequireGrid("x"); }), 33);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The missing name appears twice in the text, and "snow_model" comes from the module name set
    // in the probe.
    EXPECT_EQ(entries[0],
              testsupport::DiagLine(0, "\n---------------- !!! ERROR !!!  --------------------------\n"
                      "x not found in memory,\nThese data are needed within snow_model \n"
                      "if they are interpolated data, please specify an interpolator for\n"
                      "x in the control file or read it in as a standardfile,\n"
                      "-----------------------------------------------------------\n"));
}

TEST(GridTable, RequireOneOfSeveralGrids)
{
    Fixture f(0);
    Probe& p = *f.object;
    f.Register(1, "c");
    EXPECT_EQ(p.RequireOneOfThreeGrids("a", "b", "c"), 1);
    f.Register(2, "a");
    // Now "a" at index 2 wins over "c" at index 1: the order of the names in the call decides, not
    // their position in the table.
    EXPECT_EQ(p.RequireOneOfThreeGrids("a", "b", "c"), 2);
    EXPECT_EQ(p.RequireOneOfFourGrids("x", "y", "z", "c"), 1);
    EXPECT_EQ(CodeOf([&] { p.RequireOneOfThreeGrids("x", "y", "z"); }), 33);
    EXPECT_EQ(CodeOf([&] { p.RequireOneOfFourGrids("w", "x", "y", "z"); }), 33);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 2u);
    // Both variants share this text and differ only in the list of names, which appears twice. It
    // is compared as a whole, so a change of wording in the program has to be made here as well.
    const auto text = [](const std::string& names) {
        return "\n---------------- !!! ERROR !!!  ------------------------------------\n"
               "Wether " + names + " \nwhere found in memory,\n"
               "One of these data sets has to be present within snow_model \n"
               "If the data are to be interpolated, please specify an interpolatior for\n" +
               names + " in the control file,\nor read it as a standard grid \n"
               "-----------------------------------------------------------------------\n";
    };
    EXPECT_EQ(entries[0], testsupport::DiagLine(0, text("x, y or z")));
    EXPECT_EQ(entries[1], testsupport::DiagLine(0, text("w, x, y or z")));
}

TEST(GridTable, OutputCodeDigitsAndStatisticMatrices)
{
    struct Case {
        int code;
        int writeMode, running, minimum, maximum, vegetation;
    };
    // The code is read digit by digit from the right: write mode, running statistic, extremes,
    // vegetation period. In the hundreds, 1 asks for the minimum, 2 for the maximum, 3 for both,
    // and 0 or 4 for neither. So 213 gives write mode 3, running digit 1 and the maximum only,
    // while 2108 gives write mode 8, the minimum and vegetation digit 2.
    const Case cases[] = {
        {1311, 1, 1, 1, 1, 1},
        {213, 3, 1, 0, 1, 0},
        {0, 0, 0, 0, 0, 0},
        {401, 1, 0, 0, 0, 0},
        {2108, 8, 0, 1, 0, 2},
        {91352, 2, 5, 1, 1, 1},  // digits above the thousands are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Fixture f(0);
        f.Register(1, "grid", c.code);
        const GridEntry& e = f.table[1];
        EXPECT_EQ(e.writeMode, c.writeMode);
        EXPECT_EQ(e.runningStatisticDigit, c.running);
        EXPECT_EQ(e.minimumWanted, c.minimum);
        EXPECT_EQ(e.maximumWanted, c.maximum);
        EXPECT_EQ(e.vegetationDigit, c.vegetation);
        // A statistic matrix and its file name exist together, and only when the digit asks for
        // them.
        EXPECT_EQ(static_cast<bool>(e.runningStatistic), c.running != 0);
        EXPECT_EQ(e.runningStatisticFileName.has_value(), c.running != 0);
        EXPECT_EQ(static_cast<bool>(e.minimum), c.minimum != 0);
        EXPECT_EQ(e.minimumFileName.has_value(), c.minimum != 0);
        EXPECT_EQ(static_cast<bool>(e.maximum), c.maximum != 0);
        EXPECT_EQ(e.maximumFileName.has_value(), c.maximum != 0);
        EXPECT_EQ(static_cast<bool>(e.vegetationPeriod), c.vegetation != 0);
        EXPECT_EQ(e.vegetationFileName.has_value(), c.vegetation != 0);
        if (e.runningStatistic) {
            // Rows 1..3 and columns 0..4 of the model grid, zero-filled.
            EXPECT_EQ(e.runningStatistic.first(), 1);
            EXPECT_EQ(e.runningStatistic.last(), 3);
            EXPECT_EQ(e.runningStatistic.ncols(), 4);
            EXPECT_EQ(e.runningStatistic[3][4], 0.0);
            EXPECT_EQ(*e.runningStatisticFileName, "grid.grd");
        }
        // No output name was set beforehand, so the entry takes its file name and marks the name
        // as its own.
        EXPECT_EQ(e.outputName, "grid.grd");
        EXPECT_TRUE(e.outputNameOwned);
        EXPECT_EQ(e.stepCounter, 0.0);
        EXPECT_EQ(e.firstRow, 1);
        EXPECT_EQ(e.lastRow, 3);
    }
}

TEST(GridTable, FreeGridReleasesStatisticsAndHidesLaterEntries)
{
    Fixture f;
    Probe& p = *f.object;
    // Registering entry 3 again with code 11 gives it write mode 1 and a running statistic, so
    // there is something to release.
    f.Register(3, "g3", 11);
    // A counter other than 0 is needed to show that freeing the entry resets it.
    f.table[3].stepCounter = 5.0;
    // The pointer is kept here because FreeGrid clears the one in the entry, and the check that
    // the cells are still there needs it.
    double** data = f.table[3].data;
    ASSERT_TRUE(f.table[3].runningStatistic);

    p.FreeGrid(3);
    const GridEntry& e = f.table[3];
    EXPECT_FALSE(e.runningStatistic);
    EXPECT_FALSE(e.runningStatisticFileName.has_value());
    EXPECT_FALSE(e.fileName.has_value());
    EXPECT_FALSE(e.gridName.has_value());
    EXPECT_FALSE(e.outputName.has_value());
    EXPECT_EQ(e.data, nullptr);
    EXPECT_EQ(e.writeMode, 0);
    EXPECT_EQ(e.stepCounter, 0.0);
    EXPECT_EQ(e.runningStatisticDigit, 1);  // the digits stay
    EXPECT_EQ(data[3][4], 0.0);             // the data stays with its owner

    // A hole hides the entries above it from both look-ups.
    EXPECT_EQ(p.FindGrid("g3", true), 0);
    EXPECT_EQ(p.FindGrid("g4", false), 0);
    EXPECT_EQ(p.FindGrid("g2", false), 2);
    // RequireGrid stops at the gap as well, so a grid that is still registered above it is
    // reported as missing.
    EXPECT_EQ(CodeOf([&] { p.RequireGrid("g4"); }), 33);
    EXPECT_EQ(f.table.FirstFreeByFileName(), 3);
    EXPECT_EQ(f.table.FirstFreeByGridName(), 3);

    // Indexes outside the table are ignored.
    p.FreeGrid(0);
    p.FreeGrid(-1);
    p.FreeGrid(1001);
    EXPECT_EQ(p.FindGrid("g1", false), 1);

    // The entry can be registered again.
    f.Register(3, "again", 100);
    EXPECT_EQ(p.FindGrid("g4", false), 4);
    EXPECT_EQ(p.FindGrid("again", false), 3);
    EXPECT_TRUE(f.table[3].minimum);
    EXPECT_EQ(f.table[3].outputName, "again.grd");
}

TEST(GridTable, OutputNameGivenByTheOwnerIsKept)
{
    Fixture f(0);
    Probe& p = *f.object;
    // The name must be set before registering: an entry that already has an output name keeps it
    // and does not mark it as owned. FreeGrid then leaves it alone, whereas it clears a name that
    // the entry made for itself.
    f.table[1].outputName = "results/zone_out.grd";
    f.Register(1, "zone");
    EXPECT_EQ(f.table[1].outputName, "results/zone_out.grd");
    EXPECT_FALSE(f.table[1].outputNameOwned);
    p.FreeGrid(1);
    EXPECT_EQ(f.table[1].outputName, "results/zone_out.grd");
}

TEST(GridTable, LongNames)
{
    Fixture f(1);
    Probe& p = *f.object;
    // Names are stored and compared at full length: the first 100 of the 3000 characters do not
    // match the entry.
    const std::string name(3000, 'n');
    p.RegisterGrid(2, std::string(5000, 'f'), f.data.rows(), nullptr, 0, name, 0, 1, 3);
    EXPECT_EQ(p.FindGrid(name, false), 2);
    EXPECT_EQ(p.FindGrid(name.substr(0, 100), false), 0);
    EXPECT_EQ(f.table[2].fileName->size(), 5000u);
}

TEST(GridTable, StacksAndOwnerAddress)
{
    Fixture f(1);
    Probe& p = *f.object;
    Stack3D stack = p.Matrix3D(1, 3, 1, 4, 2, 3);
    // A stack is registered with a null data pointer, its planes and the number of levels, here 2.
    p.RegisterGrid(2, "layers.stk", nullptr, stack.planes(), 2, "layers", 1, 1, 3);
    EXPECT_EQ(f.table[2].stack, stack.planes());
    EXPECT_EQ(f.table[2].levelCount, 2);
    EXPECT_EQ(f.table[2].ownerMatrixAddress, nullptr);
    // A stack entry has no data: found only with the allow-without-data flag.
    EXPECT_EQ(p.FindGrid("layers", false), 0);
    EXPECT_EQ(p.FindGrid("layers", true), 2);
    // RequireGrid accepts an entry without data, as FindGrid does with its flag set.
    EXPECT_EQ(p.RequireGrid("layers"), 2);
}

TEST(GridTable, CopyMaskedCells)
{
    Fixture f(0);
    Probe& p = *f.object;
    // There are four extents because rows 1 to 3 index the array directly and element 0 is only a
    // filler. The settings hold a bare pointer to it, so the vector must stay alive while the
    // copies run.
    std::vector<RowExtent> extents(4, RowExtent{2, 3});
    f.settings.rowExtents = extents.data();
    Probe q(f.settings, "routing");
    Grid2D source = q.matrix(1, 3, 0, 4, 3);
    Grid2D mask = q.matrix(1, 3, 0, 4, 3);
    Grid2D target = q.matrix(1, 3, 0, 4, 3);
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 4; ++j) {
            // Each value spells its row and column, so 12 can only come from row 1, column 2, and
            // a shifted copy would show.
            source[i][j] = 10 * i + j;
            // All of row 2 is masked, including columns 2 and 3, which the row extent would let
            // through.
            mask[i][j] = (i == 2) ? -9999.0 : 1.0;
        }
    }
    p.RegisterGrid(1, "s", source.rows(), nullptr, 0, "s", 0, 1, 3);
    p.RegisterGrid(2, "m", mask.rows(), nullptr, 0, "m", 0, 1, 3);
    q.CopyMaskedCells(1, 2, 0, target.rows());
    // A null target is accepted, and the call returns without raising an error.
    q.CopyMaskedCells(1, 2, 0, nullptr);
    // The target starts with zeros, so a 0 below means that the cell was not written. Only columns
    // 2 and 3 of rows 1 and 3 pass both the extent and the mask.
    EXPECT_EQ(target[1][1], 0.0);  // outside the row extent
    EXPECT_EQ(target[1][2], 12.0);
    EXPECT_EQ(target[1][3], 13.0);
    EXPECT_EQ(target[2][2], 0.0);  // masked
    EXPECT_EQ(target[3][3], 33.0);
    EXPECT_EQ(target[3][4], 0.0);
}

}  // namespace grid_table_test
