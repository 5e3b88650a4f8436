/*
 * Checks how the grids a run needs beyond those in its control file are worked out: cell sizes,
 * relative area, corner coordinates, slope, aspect and soil properties, plus the lookup of the ice
 * grid. The first tests feed single names or cells straight into plain functions. The later ones
 * run the initialisation of a small basin from a control text, then look at the grid table in
 * memory, the files under out/ and the log entries. Input grids have to be written before Run, and
 * each case gets a BasinRun of its own, so no table carries over.
 */
#include "settings/derived_grids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "tests/settings/basin_run.h"

namespace derived_grids_test {

using basintest::BasinRun;
using basintest::ControlText;
using basintest::InDomain;
using basintest::kNodata;
using settingstest::Expected;

namespace {

// Lets a test ask for one message without fixing its place in the log.
bool Has(const std::vector<settingstest::LogEntry>& entries, const settingstest::LogEntry& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// The grid-table entry of a grid name, 0 when absent.
int IndexOf(const GridTable& table, const std::string& name)
{
    return table.FindByGridName(name);
}

}  // namespace

// Only the part from the last dot after the last slash is replaced. "grids/zone.v2.asc" loses
// ".asc" but keeps ".v2", a name without a dot just gains the suffix, and ".hidden" counts wholly
// as an extension, which leaves an empty stem.
TEST(DerivedGrids, InternalNames)
{
    struct Case {
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"zone.asc", "zone.intern.cx"},
        {"grids/zone.v2.asc", "grids/zone.v2.intern.cx"},
        {"zone", "zone.intern.cx"},
        // A dot in a folder name is not the extension.
        {"../grids.v2/zone", "../grids.v2/zone.intern.cx"},
        {".hidden", ".intern.cx"},
    };
    for (const Case& c : cases) EXPECT_EQ(InternalGridName(c.base, ".intern.cx"), c.expected) << c.base;
}

// The three values are tied by r = x * y / (cs * cs), here with cs * cs = 10000, and what is not
// given follows from the rest. With x = 50 alone, r is 1 and y = 10000 / 50 = 200; with x = 50 and
// r = 0.5, y = 0.5 * 10000 / 50 = 100; with r = 0.25 alone, both sides are 100 * sqrt(0.25) = 50.
TEST(DerivedGrids, CellSizesOfOneCell)
{
    struct Case {
        const char* name;
        double x, y, r;
        // The flags tell a given 0 from an absent value: "none given" and "CellSizeX 0 alone" pass
        // the same three zeros, but only the second is a fault.
        bool xGiven, yGiven, rGiven;
        CellSizeFault fault;
        double expectX, expectY, expectR;
    };
    const double cs = 100.0;
    // When all three are given, r is checked against x * y / 10000 = 1: a difference of 0.5e-5
    // passes and the given r is kept, 2e-5 is too much. Sizes of 100 and -100 are both non-zero,
    // so that fault only shows in the area of -1.
    const Case cases[] = {
        {"none given", 0, 0, 0, false, false, false, CellSizeFault::None, 100, 100, 1},
        {"only RelCellArea", 0, 0, 0.25, false, false, true, CellSizeFault::None, 50, 50, 0.25},
        {"only CellSizeX", 50, 0, 0, true, false, false, CellSizeFault::None, 50, 200, 1},
        {"only CellSizeY", 0, 80, 0, false, true, false, CellSizeFault::None, 125, 80, 1},
        {"CellSizeX and RelCellArea", 50, 0, 0.5, true, false, true, CellSizeFault::None, 50, 100, 0.5},
        {"both sizes give RelCellArea", 50, 100, 0, true, true, false, CellSizeFault::None, 50, 100, 0.5},
        {"all three, 0.5e-5 apart", 100, 100, 1 + 0.5e-5, true, true, true, CellSizeFault::None, 100, 100,
         1 + 0.5e-5},
        {"all three, 2e-5 apart", 100, 100, 1 + 2e-5, true, true, true, CellSizeFault::Mismatch, 100, 100, 1 + 2e-5},
        {"CellSizeX 0", 0, 100, 0, true, true, false, CellSizeFault::ZeroX, 0, 100, 1},
        {"CellSizeX 0 alone", 0, 0, 0, true, false, false, CellSizeFault::ZeroX, 0, 0, 1},
        {"CellSizeY 0 alone", 0, 0, 0, false, true, false, CellSizeFault::ZeroY, 0, 0, 1},
        {"RelCellArea -1", 0, 0, -1, false, false, true, CellSizeFault::AreaNotPositive, 0, 0, -1},
        {"RelCellArea 0", 0, 0, 0, false, false, true, CellSizeFault::AreaNotPositive, 0, 0, 0},
        {"sizes of opposite signs", 100, -100, 0, true, true, false, CellSizeFault::AreaNotPositive, 100, -100, -1},
    };
    for (const Case& c : cases) {
        const CellSizes s = ResolveCellSizes(c.x, c.y, c.r, c.xGiven, c.yGiven, c.rGiven, cs);
        EXPECT_EQ(s.fault, c.fault) << c.name;
        // Sizes are not compared after a zero fault, so the expected numbers in those rows have no
        // effect. The other faults still have to return their values.
        if (s.fault == CellSizeFault::ZeroX || s.fault == CellSizeFault::ZeroY) continue;
        EXPECT_DOUBLE_EQ(s.x, c.expectX) << c.name;
        EXPECT_DOUBLE_EQ(s.y, c.expectY) << c.name;
        EXPECT_DOUBLE_EQ(s.r, c.expectR) << c.name;
    }
}

TEST(DerivedGrids, SlopeAndAspectOfOneCell)
{
    struct Case {
        const char* name;
        double west, east, north, south;
        double slope, aspect;
    };
    // The opposite neighbours lie two cells apart, so a difference of 2 over 2 * 100 m is a
    // gradient of 0.01, about 0.572939 degrees.
    const double rise = std::atan(0.01) * kDegreesPerRadian;
    // Aspect is the downhill direction in degrees clockwise from north. Rising by 0.01 to both
    // east and north gives a gradient of sqrt(2) * 0.01 facing south-west, 225. A flat cell takes
    // aspect 0, the same as one facing north, so only the slope tells them apart.
    const Case cases[] = {
        {"rising to the east: faces west", 100, 102, 101, 101, rise, 270},
        {"rising to the west: faces east", 102, 100, 101, 101, rise, 90},
        {"rising to the north: faces south", 101, 101, 102, 100, rise, 180},
        {"rising to the south: faces north", 101, 101, 100, 102, rise, 0},
        {"flat", 101, 101, 101, 101, 0, 0},
        {"rising to the north-east", 100, 102, 102, 100, std::atan(std::sqrt(2.0) * 0.01) * kDegreesPerRadian, 225},
    };
    for (const Case& c : cases) {
        const SlopeAspect s = SlopeAndAspect(c.west, c.east, c.north, c.south, 100.0);
        EXPECT_NEAR(s.slope, c.slope, 1e-12) << c.name;
        // The comparison does not wrap round, so north has to come out as 0; 360 would fail.
        EXPECT_NEAR(s.aspect, c.aspect, 1e-9) << c.name;
    }
}

// -------------------------------------------------------- on the basin

TEST(DerivedGrids, WithoutGivenGridsEveryCellHasTheModelCellSize)
{
    BasinRun run;
    ASSERT_EQ(run.Run(ControlText{}.Text()), 0);
    const GridTable& t = run.table;
    const defaultini& s = *run.settings;
    struct Grid {
        const char* name;
        const char* file;
    };
    // The order matters twice: later checks pick grids by their position here, from indexes[0] for
    // RelCellArea to indexes[6] for slope_aspect, and it is also the expected order of writing.
    const Grid grids[] = {{"RelCellArea", "zone.intern.rca"}, {"CellSizeX", "zone.intern.csx"},
                          {"CellSizeY", "zone.intern.csy"},   {"CoordX", "zone.intern.cx"},
                          {"CoordY", "zone.intern.cy"},       {"slope_angle", "dem.intern.sl"},
                          {"slope_aspect", "dem.intern.ex"}};
    std::vector<int> indexes;
    for (const Grid& g : grids) {
        const int index = IndexOf(t, g.name);
        // Index 0 means the name was not found, so the test stops before it reads an entry that is
        // not this grid.
        ASSERT_GT(index, 0) << g.name;
        indexes.push_back(index);
        EXPECT_EQ(t[index].fileName, std::optional<std::string>(g.file)) << g.name;
        EXPECT_EQ(t[index].writeMode, 0) << g.name;
        EXPECT_TRUE(std::filesystem::exists(run.file(std::string("out/") + g.file))) << g.name;
        // Written once, during the initialisation.
        EXPECT_EQ(std::count(run.settings->written.begin(), run.settings->written.end(), index), 1) << g.name;
    }
    // Written in this order.
    std::vector<int> order;
    // Other grids may be written in between; only the relative order of the listed ones is tested.
    for (int index : run.settings->written) {
        if (std::find(indexes.begin(), indexes.end(), index) != indexes.end()) order.push_back(index);
    }
    EXPECT_EQ(order, indexes);
    // This compares pointers: the getter has to hand out the table's own matrix, not a copy with
    // equal values.
    EXPECT_EQ(s.GetRelCellArea(), t[indexes[0]].data);
    EXPECT_EQ(s.GetModelSettings().standardGridCount, 3 + static_cast<int>(s.GetDerivedGrids().made.size()));

    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const bool in = InDomain(row, column);
            const std::string at = std::to_string(row) + "," + std::to_string(column);
            EXPECT_EQ(t[indexes[0]].data[row][column], in ? 1.0 : kNodata) << at;
            EXPECT_EQ(t[indexes[1]].data[row][column], in ? 100.0 : kNodata) << at;
            EXPECT_EQ(t[indexes[2]].data[row][column], in ? 100.0 : kNodata) << at;
            // Lower-left corners.
            EXPECT_EQ(t[indexes[3]].data[row][column], in ? 3500000.0 + (column - 1) * 100.0 : kNodata) << at;
            // Row 1 is the northernmost, so y falls as the row number rises: row 5 lies at 5500100
            // and row 2 at 5500400.
            EXPECT_EQ(t[indexes[4]].data[row][column], in ? 5500000.0 + (6 - row) * 100.0 : kNodata) << at;
            // Border cells get their values from their neighbours.
            EXPECT_NEAR(t[indexes[5]].data[row][column], 0.572939, 1e-6) << at;
            // The elevations are 500 + column, so the ground rises 1 m per 100 m to the east and
            // faces west. Unlike the grids above, slope and aspect are expected in cells outside
            // the domain too.
            EXPECT_NEAR(t[indexes[6]].data[row][column], 270.0, 1e-9) << at;
        }
    }
    // Reading the file back shows that the large coordinates keep their digits when written as
    // text.
    const auto corners = run.ReadAsciiGrid("out/zone.intern.cx");
    EXPECT_EQ(corners[3][2], 3500100.0);
    const auto entries = run.Entries();
    for (const char* text : {"Checking cell sizes for variable Cells...", "make_Slope_and_Aspect...", "...ok",
                             "calculating the lokal topography (aspect, slope ...).. "}) {
        EXPECT_TRUE(Has(entries, Expected(4, text))) << text;
    }
}

TEST(DerivedGrids, GivenCellSizes)
{
    struct Case {
        const char* name;
        // The first line is the number of grid lines that follow and has to be kept in step with
        // them.
        std::string lines;  // standard grids
        int code;
        std::string entry;
    };
    const Case cases[] = {
        {"only CellSizeX", "1\ncsx.asc CellSizeX 0\n", 0, ""},
        {"all three agree within 1e-5", "3\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\nrca.asc RelCellArea 0\n", 0,
         ""},
        {"CellSizeX 0 in a domain cell", "1\nzero.asc CellSizeX 0\n", err::kCellSizes,
         "cell size in x direction is zero at row 3, column 4,\nread from file zero.asc\n"},
        {"CellSizeY 0 in a domain cell", "1\nzero.asc CellSizeY 0\n", err::kCellSizes,
         "cell size in y direction is zero at row 3, column 4,\nread from file zero.asc\n"},
        {"RelCellArea -1 in a domain cell", "1\nminus.asc RelCellArea 0\n", err::kCellSizes,
         "relative cell area is zero or negative at row 3, column 4,\nread from file minus.asc\n"},
        {"RelCellArea 2e-5 off", "3\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\noff.asc RelCellArea 0\n",
         err::kCellSizes,
         "Cell size Y (100, from csy.asc) times\ncell size X (50, from csx.asc) \ndivided by the mean cell area is "
         "0.5 and differs from \nthe relative grid cell size 0.50002 (from off.asc) by more than 0.001%%\n"},
    };
    for (const Case& c : cases) {
        BasinRun run;
        // The same six files are written for every case; the control text decides which of them
        // are used.
        run.WriteGrid("csx.asc", [](int, int) { return 50.0; });
        run.WriteGrid("csy.asc", [](int, int) { return 100.0; });
        run.WriteGrid("rca.asc", [](int, int) { return 0.5 + 0.5e-5; });
        // With the sizes above, 50 * 100 / 10000 = 0.5, so 0.50002 is off by 2e-5 and exceeds the
        // limit of 1e-5, while the 0.5 + 0.5e-5 of rca.asc stays within it.
        run.WriteGrid("off.asc", [](int row, int column) { return row == 3 && column == 5 ? 0.50002 : 0.5; });
        run.WriteGrid("zero.asc", [](int row, int column) { return row == 3 && column == 4 ? 0.0 : 100.0; });
        run.WriteGrid("minus.asc", [](int row, int column) { return row == 3 && column == 4 ? -1.0 : 1.0; });
        ControlText control;
        control.standardGrids = c.lines;
        EXPECT_EQ(run.Run(control.Text()), c.code) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(run.calls, 11) << c.name;
            EXPECT_TRUE(Has(run.Entries(), Expected(0, c.entry))) << c.name;
            continue;
        }
        const GridTable& t = run.table;
        double** x = t[IndexOf(t, "CellSizeX")].data;
        double** y = t[IndexOf(t, "CellSizeY")].data;
        double** r = t[IndexOf(t, "RelCellArea")].data;
        EXPECT_EQ(x[3][3], 50.0) << c.name;
        // The first letter of the case name tells "only CellSizeX" from "all three agree", so
        // renaming a case can switch its expectations. With x = 50 alone, y becomes 10000 / 50 =
        // 200 and r is 1; otherwise the given values are kept.
        EXPECT_NEAR(y[3][3], c.name[0] == 'o' ? 200.0 : 100.0, 1e-9) << c.name;
        EXPECT_NEAR(r[3][3], c.name[0] == 'o' ? 1.0 : 0.5 + 0.5e-5, 1e-12) << c.name;
        // Given grids lose their cells outside the domain.
        EXPECT_EQ(x[1][1], kNodata) << c.name;
        // Only the grids made here are written.
        EXPECT_FALSE(std::filesystem::exists(run.file("out/csx.asc"))) << c.name;
        EXPECT_EQ(std::filesystem::exists(run.file("out/zone.intern.csy")), c.name[0] == 'o') << c.name;
        // Corners follow the cell sizes: 100 m for column 1 outside the
        // domain, then 50 m.
        double** cx = t[IndexOf(t, "CoordX")].data;
        EXPECT_EQ(cx[3][3], 3500000.0 + 100.0 + 50.0) << c.name;
    }
}

TEST(DerivedGrids, CoordinatesFollowUnevenCellSizes)
{
    BasinRun run;
    // Cells of 50 m in x and 200 m in y in rows 2-3, 100 m elsewhere.
    run.WriteGrid("csx.asc", [](int row, int) { return row <= 3 ? 50.0 : 100.0; });
    // 50 * 200 and 100 * 100 both make 10000, so the relative area is 1 in all rows and the uneven
    // sizes show in the coordinates.
    run.WriteGrid("csy.asc", [](int row, int) { return row <= 3 ? 200.0 : 100.0; });
    ControlText control;
    control.standardGrids = "2\ncsx.asc CellSizeX 0\ncsy.asc CellSizeY 0\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    const GridTable& t = run.table;
    double** cx = t[IndexOf(t, "CoordX")].data;
    double** cy = t[IndexOf(t, "CoordY")].data;
    // Row 3: column 1 lies outside the domain, its size is nodata and counts
    // as the model's 100 m; the columns after it are 50 m wide.
    EXPECT_EQ(cx[3][2], 3500000.0 + 100.0);
    EXPECT_EQ(cx[3][3], 3500000.0 + 100.0 + 50.0);
    // Each row adds up its own widths: two columns of 100 m here, against 100 + 50 in row 3.
    EXPECT_EQ(cx[5][3], 3500000.0 + 200.0);
    // y from the south: row 5 at 5500100, row 4 100 m above it, row 3 100 m
    // above row 4, row 2 200 m above row 3.
    EXPECT_EQ(cy[5][3], 5500100.0);
    EXPECT_EQ(cy[4][3], 5500200.0);
    EXPECT_EQ(cy[3][3], 5500300.0);
    // A lower-left corner is raised by the rows south of it, not by its own height, so the 200 m
    // of row 3 first count in row 2.
    EXPECT_EQ(cy[2][3], 5500500.0);
    EXPECT_EQ(cx[4][4], kNodata);
}

// Slope and aspect are handled separately: the given slope is kept and gets no internal file,
// while the aspect is still made from the elevations. A slope of 3.0 is far from the 0.572939 the
// elevations would give, so overwriting would show.
TEST(DerivedGrids, GivenSlopeIsUsedAsItIs)
{
    BasinRun run;
    run.WriteGrid("slope.asc", [](int, int) { return 3.0; });
    ControlText control;
    control.standardGrids = "1\nslope.asc slope_angle 0\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    const GridTable& t = run.table;
    EXPECT_EQ(t[IndexOf(t, "slope_angle")].data[3][3], 3.0);
    EXPECT_EQ(t[IndexOf(t, "slope_angle")].fileName, std::optional<std::string>("slope.asc"));
    EXPECT_NEAR(t[IndexOf(t, "slope_aspect")].data[3][3], 270.0, 1e-9);
    EXPECT_FALSE(std::filesystem::exists(run.file("out/dem.intern.sl")));
    EXPECT_TRUE(std::filesystem::exists(run.file("out/dem.intern.ex")));
}

TEST(DerivedGrids, SlopeAtNodataElevations)
{
    BasinRun run;
    // A hole in the elevation model at (3, 3), nodata around the domain.
    run.WriteGrid("dem.asc", [](int row, int column) {
        if (row == 3 && column == 3) return -9999.0;
        return row == 1 || row == 6 || column == 1 || column == 8 ? -9999.0 : 500.0 + column;
    });
    ASSERT_EQ(run.Run(ControlText{}.Text()), 0);
    const GridTable& t = run.table;
    double** slope = t[IndexOf(t, "slope_angle")].data;
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            // This repeats the rule of the grid written above and has to change with it. Cell (4,
            // 4) counts here although it lies outside the domain, because slope depends on the
            // elevations.
            const bool elevation = !(row == 3 && column == 3) && row > 1 && row < 6 && column > 1 && column < 8;
            // Where there is an elevation the slope is computed or filled
            // from the neighbours.
            if (elevation) {
                // The rise of 1 m per column has to hold beside the hole and along the edge as
                // well. If -9999 were taken as a height, the slope at (3, 4) would be almost
                // vertical.
                EXPECT_NEAR(slope[row][column], 0.572939, 1e-6) << row << "," << column;
            }
        }
    }
    EXPECT_EQ(slope[1][1], kNodata);
}

namespace {

// Provides a soil table with the single entry 2, the code that soil_types takes as its default
// value in the test below.
class SoilTableSettings : public basintest::RecordingSettings {
public:
    using RecordingSettings::RecordingSettings;
    std::optional<TopmodelSoilValues> TopmodelSoilEntry(int entry) const override
    {
        // The test below expects 30 to be scaled by the root depth, 0.004 to be used unchanged and
        // 25 to become the fraction 0.25.
        if (entry == 2) return TopmodelSoilValues{30.0, 0.004, 25.0};
        return std::nullopt;
    }
    // The values above stand in for a soil table: the control file has
    // none, so there is nothing to check the soil codes against.
    void check_SOIL_Codes(int /*soilIndex*/) override {}
};

}  // namespace

TEST(DerivedGrids, SoilGridsOfTheTopmodelVariant)
{
    // The test writes neither file itself; its expected values rest on the defaults, soil code 2
    // and root depth 0.5.
    const std::string lines =
        "2\nsoil.asc soil_types fillcode=0 readcode=0 defaultValue=2\n"
        "rd.asc root_depth1 fillcode=0 readcode=0 defaultValue=0.5\n";
    {
        BasinRun<SoilTableSettings> run;
        ControlText control;
        control.standardGrids = lines;
        // The last argument selects the variant: 1 makes the soil grids, 2 in the next block does
        // not.
        ASSERT_EQ(run.Run(control.Text(), kInitStateCount, 1), 0);
        const GridTable& t = run.table;
        struct Grid {
            const char* name;
            const char* file;
            double value;
        };
        // The available moisture is 30 * 0.5 * 10 = 150, so it depends on the root depth; the
        // other two do not.
        const Grid grids[] = {{"available_soil_moisture", "soil.intern.fk", 30.0 * 0.5 * 10.0},
                              {"hydraulic_conductivity", "soil.intern.k", 0.004},
                              {"fillable_porosity", "soil.intern.na", 0.25}};
        for (const Grid& g : grids) {
            const int index = IndexOf(t, g.name);
            ASSERT_GT(index, 0) << g.name;
            EXPECT_DOUBLE_EQ(t[index].data[3][3], g.value) << g.name;
            EXPECT_EQ(t[index].data[4][4], kNodata) << g.name;
            EXPECT_EQ(t[index].data[1][1], kNodata) << g.name;
            EXPECT_TRUE(std::filesystem::exists(run.file(std::string("out/") + g.file))) << g.name;
        }
        EXPECT_TRUE(Has(run.Entries(), Expected(4, "make_nFK_kWert_and_Na...")));
    }
    {
        // orvanvzo64 makes none of them.
        BasinRun<SoilTableSettings> run;
        ControlText control;
        control.standardGrids = lines;
        ASSERT_EQ(run.Run(control.Text(), kInitStateCount, 2), 0);
        EXPECT_EQ(IndexOf(run.table, "available_soil_moisture"), 0);
    }
    {
        // Without the root depth of the first land-use layer.
        BasinRun<SoilTableSettings> run;
        ControlText control;
        control.standardGrids = "1\nsoil.asc soil_types fillcode=0 readcode=0 defaultValue=2\n";
        // The root depth is a factor of the available moisture, so the run has to end with an
        // error rather than assume a depth.
        EXPECT_EQ(run.Run(control.Text(), kInitStateCount, 1), err::kGridRequired);
        EXPECT_EQ(run.calls, 18);
    }
}

TEST(DerivedGrids, IceAndFirnGrid)
{
    {
        BasinRun run;
        ControlText control;
        control.standardGrids = "1\nice.asc ice_firn fillcode=0 readcode=0 defaultValue=1\n";
        ASSERT_EQ(run.Run(control.Text()), 0);
        // The one standard grid given here takes index 3, and the derived grids have to point to
        // its matrix itself.
        EXPECT_EQ(run.settings->GetDerivedGrids().iceFirn, run.table[3].data);
    }
    {
        BasinRun run;
        // Stops the initialisation after 19 steps, so that the next one, which looks for the ice
        // grid, can be called by hand with run.done.
        ASSERT_EQ(run.Run(ControlText{}.Text(), 19), 0);
        // The search stops at the first entry without file name.
        const int free = run.table.FirstFreeByFileName();
        run.settings->InitStep(run.done);
        // A missing ice grid is no error: the step returns, the pointer is null and the log names
        // the position where the search ended.
        EXPECT_EQ(run.settings->GetDerivedGrids().iceFirn, nullptr);
        EXPECT_TRUE(Has(run.Entries(), Expected(3, "ice-grid not found in memory (at position " +
                                                       std::to_string(free) + ")")));
    }
}

}  // namespace derived_grids_test
