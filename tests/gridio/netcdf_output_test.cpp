// NcGridWriter and the netCDF switch of the grid and stack writers: the file
// layout, appending slices along the time axis, the names, the failure text,
// and round trips through the grid and stack readers.
#include <gtest/gtest.h>

#include <netcdf>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "gridio/netcdf_grids.h"
#include "tests/gridio/grid_io_fixture.h"

namespace netcdf_output_test {

using namespace gridtest;
using namespace netCDF;

namespace {

// Reads a whole variable as one flat array with the last dimension varying fastest. The library
// converts float and integer data to double. An unlimited dimension counts with its current
// length, so two slices of 2 x 3 cells give 12 values.
std::vector<double> Values(const NcVar& var)
{
    size_t n = 1;
    for (const NcDim& d : var.getDims()) n *= d.getSize();
    std::vector<double> values(n);
    var.getVar(values.data());
    return values;
}

// The attribute has to exist and hold text; the library throws otherwise, which fails the test.
std::string TextAtt(const NcVar& var, const std::string& name)
{
    std::string text;
    var.getAtt(name).getValues(text);
    return text;
}

// Only for attributes holding a single number, since getValues stores every element starting at
// &value. Float attributes are converted to double.
double DoubleAtt(const NcVar& var, const std::string& name)
{
    double value = 0.0;
    var.getAtt(name).getValues(&value);
    return value;
}

// A multimap iterates in key order, so the names come out alphabetically and say nothing about the
// order in which the dimensions were defined.
std::vector<std::string> Names(const std::multimap<std::string, NcDim>& dims)
{
    std::vector<std::string> names;
    for (const auto& [name, dim] : dims) names.push_back(name);
    return names;
}

// Minutes since 1970-01-01 00:00 UTC of 2020-03-15 12:30.
constexpr double kMarch15 = 26404590.0;

// The 3-row, 2-column field of the examples: cell (r, c) = 10 r + c.
const std::vector<double> kField{11, 21, 31, 12, 22, 32};

}  // namespace

// Pins the complete layout of a freshly created file: dimensions, coordinates, attributes,
// compression and the order of the cells.
TEST(NetcdfOutput, CreatesTheFileWithCoordinatesTimeAndTheFirstSlice)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("tempr.nc");
    NcGridWriter writer(nullptr);
    writer.SetGeoreference(1000, 2000, 100);
    // The leading 1 goes with the double array in the second argument; float fields pass 0 and use
    // the third. After the path and variable name come the nodata value, cell size, rows, columns
    // and the date down to the minute.
    writer.WriteGrid(1, kField.data(), nullptr, path, "tempr", -9999, 100, 3, 2, 2020, 3, 15, 12, 30);

    NcFile file(path, NcFile::read);
    // The HDF5 signature has "HDF" at offsets 1 to 3, after one non-text byte, which tells this
    // format from classic netCDF, whose files start with "CDF".
    EXPECT_EQ(std::string(ReadFile(path), 1, 3), "HDF");  // netCDF-4
    EXPECT_EQ(Names(file.getDims()), (std::vector<std::string>{"time", "x", "y"}));
    EXPECT_TRUE(file.getDim("time").isUnlimited());
    const NcVar x = file.getVar("x");
    const NcVar y = file.getVar("y");
    // Two columns of 100 starting at the georeference x: 1000 and 1100.
    EXPECT_EQ(Values(x), (std::vector<double>{1000, 1100}));
    // Row 1 is the northernmost, so y falls with the row number: 2000 + (3 - 1) * 100 = 2200 for
    // row 1, down to 2000 for row 3.
    EXPECT_EQ(Values(y), (std::vector<double>{2200, 2100, 2000}));
    EXPECT_EQ(TextAtt(x, "standard_name"), "projection_x_coordinate");
    EXPECT_EQ(TextAtt(y, "axis"), "Y");
    EXPECT_EQ(TextAtt(x, "units"), "m");
    EXPECT_EQ(DoubleAtt(y, "_FillValue"), -9999);
    const NcVar time = file.getVar("time");
    // 01:00 at offset +0100 is the same instant as 1970-01-01 00:00 UTC, so the stored number
    // equals the plain UTC minute count although the units text names 01:00.
    EXPECT_EQ(Values(time), std::vector<double>{kMarch15});
    EXPECT_EQ(TextAtt(time, "units"), "minutes since 1970-01-01 01:00:00.0 +0100");
    EXPECT_EQ(TextAtt(time, "standard_name"), "time");

    const NcVar data = file.getVar("tempr");
    EXPECT_EQ(data.getType(), ncDouble);
    ASSERT_EQ(data.getDimCount(), 3);
    EXPECT_EQ(data.getDim(0).getName(), "time");
    EXPECT_EQ(data.getDim(1).getName(), "x");
    EXPECT_EQ(data.getDim(2).getName(), "y");
    // x is the outer and y the inner dimension, so the file holds column 1 from top to bottom (11,
    // 21, 31) and then column 2 (12, 22, 32).
    EXPECT_EQ(Values(data), kField);  // field order is file order
    EXPECT_EQ(DoubleAtt(data, "missing_value"), -9999);
    EXPECT_EQ(DoubleAtt(data, "default_cellsize"), 100);
    // Each of the three starts with a value other than the expected one, so a query that left them
    // untouched would fail the checks.
    bool shuffle = true;
    bool deflate = false;
    int level = 0;
    data.getCompressionParameters(shuffle, deflate, level);
    EXPECT_FALSE(shuffle);
    EXPECT_TRUE(deflate);
    EXPECT_EQ(level, 3);
    // deflate is still true from the data variable here, so the check below proves that the time
    // variable itself reports no compression.
    file.getVar("time").getCompressionParameters(shuffle, deflate, level);
    EXPECT_FALSE(deflate);
    // getVar returns a null variable for an unknown name instead of throwing. No latitudes were
    // set, hence no such variable.
    EXPECT_TRUE(file.getVar("lat").isNull());
}

// Covers both kinds of time axis. The date of the first write decides the name: "time" with
// minutes for a usable date, "t" with 0, 1, ... when the year is 0 or a part is negative.
TEST(NetcdfOutput, LaterWritesAppendSlices)
{
    struct Case {
        const char* name;
        std::array<int, 5> date1;
        std::array<int, 5> date2;
        const char* timeName;
        std::vector<double> times;
    };
    const std::vector<Case> cases = {
        {"dated: minutes since 1970", {2020, 3, 15, 12, 30}, {2020, 3, 15, 13, 30}, "time",
         {kMarch15, kMarch15 + 60}},
        {"year 0: slice numbers", {0, 3, 15, 12, 30}, {0, 3, 15, 13, 30}, "t", {0, 1}},
        {"a negative minute: slice numbers", {2020, 3, 15, 12, -1}, {-1, -1, -1, -1, -1}, "t", {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string path = dir.file("g.nc");
        // A file of that name from an earlier run is replaced.
        WriteFile(path, "left over");
        // A single writer does both writes: its first one replaces the leftover file, its second
        // one adds to the file just made.
        NcGridWriter writer(nullptr);
        writer.SetGeoreference(1000, 2000, 100);
        const auto [y1, m1, d1, h1, n1] = c.date1;
        const auto [y2, m2, d2, h2, n2] = c.date2;
        writer.WriteGrid(1, kField.data(), nullptr, path, "g", -9999, 100, 3, 2, y1, m1, d1, h1, n1);
        std::vector<double> second(kField);
        // The offset makes the slices differ (11 against 111), so an overwritten or swapped slice
        // shows up in the comparison.
        for (double& v : second) v += 100;
        writer.WriteGrid(1, second.data(), nullptr, path, "g", -9999, 100, 3, 2, y2, m2, d2, h2, n2);

        NcFile file(path, NcFile::read);
        EXPECT_EQ(file.getDim(c.timeName).getSize(), 2u);
        EXPECT_EQ(Values(file.getVar(c.timeName)), c.times);
        // Time is the outermost dimension, so the slices lie one after the other: six values of
        // the first, then six of the second.
        std::vector<double> both(kField);
        both.insert(both.end(), second.begin(), second.end());
        EXPECT_EQ(Values(file.getVar("g")), both);
    }
}

// The type of the field carries over to the fill attributes, while the cell size stays a double.
// The field values are exact in binary, so comparing them after the conversion to double needs no
// tolerance.
TEST(NetcdfOutput, FloatFieldsGiveFloatVariablesWithFloatFillValues)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("f.nc");
    const std::vector<float> field{1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f};
    NcGridWriter writer(nullptr);
    writer.WriteGrid(0, nullptr, field.data(), path, "f", -9999, 25, 3, 2, -1, -1, -1, -1, -1);
    NcFile file(path, NcFile::read);
    const NcVar data = file.getVar("f");
    EXPECT_EQ(data.getType(), ncFloat);
    EXPECT_EQ(data.getAtt("missing_value").getType(), ncFloat);
    EXPECT_EQ(data.getAtt("_FillValue").getType(), ncFloat);
    EXPECT_EQ(data.getAtt("default_cellsize").getType(), ncDouble);
    EXPECT_EQ(Values(data), (std::vector<double>{1.5, 2.5, 3.5, 4.5, 5.5, 6.5}));
    // No date: no attributes on the time variable.
    EXPECT_EQ(file.getVar("t").getAttCount(), 0);
}

TEST(NetcdfOutput, LatitudesAndLongitudesReachOnlyFilesCreatedAfterwards)
{
    testsupport::TempDir dir;
    NcGridWriter writer(nullptr);
    writer.WriteGrid(1, kField.data(), nullptr, dir.file("early.nc"), "early", -9999, 100, 3, 2, -1, -1, -1, -1, -1);
    // Both arrays run down the columns like the field: latitude changes with each value, longitude
    // only after the three rows of a column.
    const std::vector<double> latitudes{47.1, 47.0, 46.9, 47.1, 47.0, 46.9};
    const std::vector<double> longitudes{8.0, 8.0, 8.0, 8.1, 8.1, 8.1};
    writer.SetLatitudes(latitudes.data());
    writer.SetLongitudes(longitudes.data());
    // This appends to a file that was created before the coordinates were set, and its set of
    // variables must stay as it was.
    writer.WriteGrid(1, kField.data(), nullptr, dir.file("early.nc"), "early", -9999, 100, 3, 2, -1, -1, -1, -1, -1);
    writer.WriteGrid(1, kField.data(), nullptr, dir.file("late.nc"), "late", -9999, 100, 3, 2, -1, -1, -1, -1, -1);

    NcFile early(dir.file("early.nc"), NcFile::read);
    EXPECT_TRUE(early.getVar("lat").isNull());
    NcFile late(dir.file("late.nc"), NcFile::read);
    EXPECT_EQ(Values(late.getVar("lat")), latitudes);
    EXPECT_EQ(Values(late.getVar("lon")), longitudes);
    EXPECT_EQ(TextAtt(late.getVar("lat"), "units"), "degrees north");
    EXPECT_EQ(TextAtt(late.getVar("lon"), "units"), "degrees east");
}

TEST(NetcdfOutput, SecondVariableInAFileJoinsItsTimeAxis)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("two.nc");
    NcGridWriter writer(nullptr);
    writer.WriteGrid(1, kField.data(), nullptr, path, "a", -9999, 100, 3, 2, -1, -1, -1, -1, -1);
    writer.WriteGrid(1, kField.data(), nullptr, path, "b", -9999, 100, 3, 2, -1, -1, -1, -1, -1);
    NcFile file(path, NcFile::read);
    // Each write takes the next step of the shared axis, whichever variable it is for: "a" fills
    // step 0 and "b" step 1.
    EXPECT_EQ(file.getDim("t").getSize(), 2u);
    const std::vector<double> b = Values(file.getVar("b"));
    // Skips the 3 * 2 = 6 cells of step 0, for which nothing was written to "b".
    EXPECT_EQ(std::vector<double>(b.begin() + 6, b.end()), kField);
}

// As the cases show, ".nc" anywhere in the name keeps AppendNcExtension from adding another.
// MakeNcVariableName drops the directory, the extension, "_timeseries", underscores and hyphens.
// StripDirectory drops the directory and the dots but keeps the letters of the extension. Both
// slash directions separate directories.
TEST(NetcdfOutput, Names)
{
    struct Case {
        const char* name;
        std::string (*make)(std::string_view);
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"out/tsoil.grd", AppendNcExtension, "out/tsoil.grd.nc"},
        {"temp.nc", AppendNcExtension, "temp.nc"},
        {"run.nc.bak", AppendNcExtension, "run.nc.bak"},
        {"/out/temp_2m_timeseries.nc", MakeNcVariableName, "temp2m"},
        {"snow-cover.grd", MakeNcVariableName, "snowcover"},
        {"a\\b\\tempr_timeseries", MakeNcVariableName, "tempr"},
        {"/data/temp.nc", StripDirectory, "tempnc"},
        {"d\\x.y.z", StripDirectory, "xyz"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.make(c.name), c.expected) << c.name;
}

TEST(NetcdfOutput, LibraryErrorsAreReportedWithThePath)
{
    GridFixture f;
    // The directory "missing" is not there, so the library cannot create the file.
    const std::string path = f.Path("missing/g.nc");
    NcGridWriter writer(&f.log);
    EXPECT_EQ(CodeOf([&] {
                  writer.WriteGrid(1, kField.data(), nullptr, path, "g", -9999, 100, 3, 2, -1, -1, -1, -1, -1);
              }),
              err::kGridOpenWrite);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The library's message follows.
    const std::string line = DiagLine(0, "error creating " + path + " for writing in netCDF: @@");
    // The "@@" stands where the library's own wording begins. Cutting the expected line there and
    // searching with rfind at position 0 makes this a prefix test that does not depend on that
    // wording.
    EXPECT_EQ(entries[0].rfind(line.substr(0, line.find("@@")), 0), 0u) << entries[0];
}

// ------------------------------------------------- through the model object

TEST(NetcdfOutput, GridWritersRoundTripThroughTheGridReader)
{
    GridFixture f;
    // One nodata cell at row 2, column 3 goes through the round trip with the ordinary values. All
    // values are whole numbers small enough for a float, so the float file can be compared exactly
    // too.
    Grid2D grid = f.Made([](int r, int c) { return r == 2 && c == 3 ? -9999.0 : 10.0 * r + c; });
    // WriteGridSimple does not mask the netCDF field: a row without domain
    // cells is still written.
    f.extents[4] = RowExtent{1, 0};
    GridProbe probe(f.settings);
    // Two dated writes to one name give two slices with the same content.
    probe.WriteGrid("g.asc", grid.rows(), 1, 1, 1, 2020, 3, 15, 12, 30);
    probe.WriteGrid("g.asc", grid.rows(), 1, 1, 1, 2020, 3, 15, 13, 30);
    probe.WriteGridSimple("s", grid.rows(), 0, 0, 1);
    // The data goes to the name with ".nc" appended, and no file appears under the plain name.
    EXPECT_FALSE(std::filesystem::exists(f.Path("g.asc")));
    EXPECT_FALSE(std::filesystem::exists(f.Path("s")));
    {
        // The inner block closes both files before the grid reader opens them.
        NcFile file(f.Path("g.asc.nc"), NcFile::read);
        EXPECT_EQ(file.getDim("time").getSize(), 2u);
        EXPECT_EQ(Values(file.getVar("x"))[0], 3500000);
        // The first y belongs to row 1 of 6: 5500000 + 5 * 100 = 5500500.
        EXPECT_EQ(Values(file.getVar("y"))[0], 5500500);
        NcFile simple(f.Path("s.nc"), NcFile::read);
        EXPECT_EQ(simple.getVar("s").getType(), ncFloat);
    }

    f.table[1].data = nullptr;  // no zone mask
    // The first reference names the variable in angle brackets followed by a slice number; the
    // second gives just the file. Since both slices of "g" are equal, the comparison does not show
    // which of them was read.
    for (const char* reference : {"g.asc.nc<g>1", "s.nc"}) {
        SCOPED_TRACE(reference);
        Grid2D back;
        probe.ReadGrid(reference, back, {.fillMode = 0});
        for (int r = 1; r <= 6; ++r) {
            // Covers all 48 cells, including the nodata cell and row 4, whose extent is empty
            // because its first column lies after its last.
            for (int c = 1; c <= 8; ++c) EXPECT_EQ(back[r][c], grid[r][c]) << r << "," << c;
        }
    }
    EXPECT_EQ(grid[4][1], 41.0);  // the caller's grid is not masked either
}

TEST(NetcdfOutput, StackRoundTripsLevelByLevel)
{
    GridFixture f;
    Stack3D stack = f.allocator.Matrix3D(1, 6, 1, 8, 2, 6);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            // Level, row and column each have their own decimal place, so a mixed-up index is
            // visible: level 2, row 3, column 4 holds 234.
            for (int l = 0; l <= 2; ++l) stack[r][c][l] = 100.0 * l + 10.0 * r + c;
        }
    }
    f.probe().WriteStack("soil.stk", stack.planes(), 2, 1, 1, 1);
    EXPECT_FALSE(std::filesystem::exists(f.Path("soil.stk")));
    {
        NcFile file(f.Path("soil.stk.nc"), NcFile::read);
        // Each level is one slice of the unlimited dimension, numbered from 0.
        EXPECT_EQ(Values(file.getVar("t")), (std::vector<double>{0, 1, 2}));
    }
    Stack3D back;
    // The return value is the highest level index, so three levels 0 to 2 give 2.
    EXPECT_EQ(f.probe().ReadStack("soil.stk.nc", back, 0), 2);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            for (int l = 0; l <= 2; ++l) EXPECT_EQ(back[r][c][l], stack[r][c][l]);
        }
    }
}

// An end state written with the netCDF switch lies in "<name>.nc"; a later
// run reads it under the name the control file gives, "<name>" (grids and
// stacks alike). A file of the name itself still comes first, and a name
// neither file has stops as before (21).
TEST(NetcdfOutput, GridsAndStacksWrittenUnderANameAreReadUnderIt)
{
    GridFixture f;
    f.table[1].data = nullptr;  // no zone mask
    // 0.125 is a power of two, so these values survive storage as float or double unchanged and
    // can be compared for equality.
    Grid2D grid = f.Made([](int r, int c) { return 10.0 * r + c + 0.125; });
    Stack3D stack = f.allocator.Matrix3D(1, 6, 1, 8, 1, 6);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            for (int l = 0; l <= 1; ++l) stack[r][c][l] = 100.0 * l + 10.0 * r + c;
        }
    }
    f.probe().WriteGridSimple("end.grd", grid.rows(), 0, 1, 1);
    f.probe().WriteStack("end.stk", stack.planes(), 1, 0, 1, 1);
    ASSERT_TRUE(std::filesystem::exists(f.Path("end.grd.nc")));
    ASSERT_TRUE(std::filesystem::exists(f.Path("end.stk.nc")));

    Grid2D back;
    // No file "end.grd" exists at this point, so the reader has to find "end.grd.nc".
    f.probe().ReadGrid("end.grd", back, {.fillMode = 0});
    Stack3D levels;
    EXPECT_EQ(f.probe().ReadStack("end.stk", levels, 0), 1);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            EXPECT_EQ(back[r][c], grid[r][c]) << r << "," << c;
            for (int l = 0; l <= 1; ++l) EXPECT_EQ(levels[r][c][l], stack[r][c][l]) << r << "," << c << "," << l;
        }
    }

    // The name's own file, an ASCII grid of 7 everywhere, is read.
    WriteFile(f.Path("end.grd"), AsciiGridText(8, 6, 3500000, 5500000, 100, -9999, [](int, int) { return 7.0; }));
    Grid2D own;
    f.probe().ReadGrid("end.grd", own, {.fillMode = 0});
    // "end.grd.nc" is still there and holds 34.125 in this cell, so 7 proves that the plain file
    // took precedence.
    EXPECT_EQ(own[3][4], 7.0);

    Stack3D none;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadStack("other.stk", none, 0); }), err::kGridOpenRead);
}

TEST(NetcdfOutput, LatitudeAndLongitudeGridsOfTheGridTable)
{
    GridFixture f;
    Grid2D lat = f.Made([](int r, int) { return 50.0 - r; });
    Grid2D lon = f.Made([](int, int c) { return 8.0 + c; });
    // Entry 1 of the table does not hold the coordinates itself; it flags that they exist and
    // gives the indices of the entries that do, here 5 and 6.
    f.table[5].data = lat.rows();
    f.table[6].data = lon.rows();
    f.table[1].hasLatitudeGrid = true;
    f.table[1].latitudeIndex = 5;
    f.table[1].hasLongitudeGrid = true;
    f.table[1].longitudeIndex = 6;
    Grid2D grid = f.Filled(1.0);
    f.probe().WriteGrid("g", grid.rows(), 0, 1, 1, -1, -1, -1, -1, -1);
    NcFile file(f.Path("g.nc"), NcFile::read);
    const std::vector<double> lats = Values(file.getVar("lat"));
    const std::vector<double> lons = Values(file.getVar("lon"));
    // 6 rows by 8 columns. Cell (r, c) lies at index (c - 1) * 6 + (r - 1), so index 6 is the top
    // of column 2.
    ASSERT_EQ(lats.size(), 48u);
    EXPECT_EQ(lats[0], 49.0);   // column 1, row 1
    EXPECT_EQ(lats[5], 44.0);   // column 1, row 6
    EXPECT_EQ(lons[6], 10.0);   // column 2, row 1
}

// Two model objects of one run writing the same netCDF path share the run's
// record of created files: the second appends to the first one's file
// rather than replacing it.
TEST(NetcdfOutput, TwoModelObjectsOfARunAppendToOneFile)
{
    GridFixture f;
    Grid2D grid = f.Made([](int r, int c) { return 10.0 * r + c; });
    GridProbe first(f.settings);
    GridProbe second(f.settings);
    first.WriteGrid("g.asc", grid.rows(), 1, 1, 1, 2020, 3, 15, 12, 0);
    second.WriteGrid("g.asc", grid.rows(), 1, 1, 1, 2020, 3, 15, 13, 0);
    // The first object writes again after the second has added a slice. Its new slice must land at
    // index 2, behind the other object's, instead of overwriting index 1.
    first.WriteGrid("g.asc", grid.rows(), 1, 1, 1, 2020, 3, 15, 14, 0);
    NcFile file(f.Path("g.asc.nc"), NcFile::read);
    EXPECT_EQ(file.getDim("time").getSize(), 3u);
    const std::vector<double> minutes = Values(file.getVar("time"));
    EXPECT_EQ(minutes[1] - minutes[0], 60.0);
    EXPECT_EQ(minutes[2] - minutes[1], 60.0);
}

// An independent reader (ncdump of the netCDF tools) sees the layout the
// writer promises: dimensions, coordinate and data variables with their
// attributes.
TEST(NetcdfOutput, IndependentReaderSeesTheLayout)
{
    GridFixture f;
    NcGridWriter writer(nullptr);
    writer.SetGeoreference(1000, 2000, 100);
    const std::vector<double> field{1, 2, 3, 4, 5, 6};
    writer.WriteGrid(1, field.data(), nullptr, f.Path("t.nc"), "tair", -9999, 100, 3, 2, 2020, 3, 5, 6, 0);
    // The writer object is still alive while ncdump runs, so the file must be readable as soon as
    // WriteGrid returns. The option -h prints the header without the data.
    const testsupport::ProcessResult r = testsupport::RunProcess("/usr/bin/ncdump", {"-h", f.Path("t.nc")}, f.dir.path());
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The leading tabs and the line end added below tie each text to a whole header line. The
    // number format also checks the type, as ncdump prints a double as "-9999." and a float with a
    // trailing "f".
    for (const char* line : {"\tx = 2 ;", "\ty = 3 ;", "\ttime = UNLIMITED ; // (1 currently)",
                             "\tdouble x(x) ;", "\t\tx:standard_name = \"projection_x_coordinate\" ;",
                             "\t\tx:units = \"m\" ;", "\tdouble y(y) ;", "\t\ty:axis = \"Y\" ;", "\tdouble time(time) ;",
                             "\t\ttime:units = \"minutes since 1970-01-01 01:00:00.0 +0100\" ;",
                             "\tdouble tair(time, x, y) ;", "\t\ttair:missing_value = -9999. ;",
                             "\t\ttair:_FillValue = -9999. ;", "\t\ttair:default_cellsize = 100. ;"}) {
        EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
    }
    // ncdump takes the dataset name from the file name without its extension, so "t.nc" gives "t".
    EXPECT_NE(r.out.find("netcdf t {"), std::string::npos);
}

}  // namespace netcdf_output_test
