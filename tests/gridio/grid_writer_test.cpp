// modelobject::WriteGrid, WriteGridSimple and WriteStack: file forms, header
// statistics, absent rows, domain masking and write failures.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "frame/parallel.h"

#include "tests/gridio/grid_io_fixture.h"

namespace grid_writer_test {

using namespace gridtest;

namespace {

// Columns come before rows: the 3 x 150 grid further down uses the same order. A square grid
// cannot show the two swapped.
const ModelGeometry kTwoByTwo{2, 2, 1000, 2000, 50, -9999};

// The two counts print as whole numbers, the other four fields with six decimals. Separators are
// tabs, and the whole text is compared byte for byte.
const std::string kTwoByTwoHeader =
    "ncols\t2\nnrows\t2\nxllcorner\t1000.000000\nyllcorner\t2000.000000\ncellsize\t50.000000\n"
    "nodata_value\t-9999.000000\n";

// A 2 x 2 grid from its four values, row by row.
Grid2D TwoByTwo(GridFixture& f, std::array<double, 4> v)
{
    // Rows and columns count from 1, so cell (2, 1) takes v[(2 - 1) * 2 + 0] = v[2]. The array is
    // captured by value and does not depend on the caller's copy.
    return f.Made([v](int r, int c) { return v[static_cast<size_t>((r - 1) * 2 + (c - 1))]; });
}

// The statistics part of a binary header: count or weight sum, minimum, maximum, sum, mean and
// spread, in that order. The input must hold at least twelve values, since the iterators are not
// checked.
std::vector<double> Fields7To12(const std::vector<double>& values)
{
    return {values.begin() + 6, values.begin() + 12};
}

enum class Writer { Grid, Simple };

// Lets one set of expectations run against both writers. WriteGrid takes five more arguments than
// WriteGridSimple, and they are -1 throughout these tests. The callers here leave netcdf at 0, so
// text alone chooses between ASCII and binary.
void Write(GridFixture& f, Writer writer, const std::string& name, double** grid, int text, int doublePrecision,
           int netcdf = 0)
{
    if (writer == Writer::Grid) {
        f.probe().WriteGrid(name, grid, text, doublePrecision, netcdf, -1, -1, -1, -1, -1);
    } else {
        f.probe().WriteGridSimple(name, grid, text, doublePrecision, netcdf);
    }
}

}  // namespace

// ------------------------------------------------------------------- forms

TEST(GridWriter, BinaryGridsCarryTheirStatistics)
{
    struct Case {
        const char* name;
        int doublePrecision;
        size_t bytes;
        BinaryPrecision precision;
    };
    // The file is twelve header values and four cells without any padding: 16 * 8 = 128 bytes in
    // double precision, 16 * 4 = 64 in single.
    const std::vector<Case> cases = {
        {"double", 1, 128, BinaryPrecision::Double},
        {"single", 0, 64, BinaryPrecision::Single},
    };
    for (const Writer writer : {Writer::Grid, Writer::Simple}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (writer == Writer::Grid ? " WriteGrid" : " WriteGridSimple"));
            // A new fixture for each combination, so neither the file nor the header kept by the
            // probe can come from an earlier pass.
            GridFixture f(kTwoByTwo);
            Grid2D grid = TwoByTwo(f, {1, 2, 3, -9999});
            Write(f, writer, "g.bin", grid.rows(), 0, c.doublePrecision);
            const std::string bytes = ReadFile(f.Path("g.bin"));
            ASSERT_EQ(bytes.size(), c.bytes);
            const std::vector<double> values = BinaryValues(c.precision, bytes);
            // The cells 1, 2 and 3 give count 3, minimum 1, maximum 3, sum 6, mean 2 and spread 1.
            // The spread divides by n - 1: (1 + 0 + 1) / 2 = 1. All sixteen numbers are exact in
            // single precision too, so both cases can share one exact comparison.
            EXPECT_EQ(values, (std::vector<double>{2, 2, 1000, 2000, 50, -9999, 3, 1, 3, 6, 2, 1, 1, 2, 3, -9999}));
            // The object keeps the header it wrote.
            const auto& header = f.probe().header.field;
            EXPECT_EQ(std::vector<double>(header.begin() + 6, header.end()), (std::vector<double>{3, 1, 3, 6, 2, 1}));
        }
    }
}

TEST(GridWriter, StatisticsWithTooFewValues)
{
    struct Case {
        const char* name;
        std::array<double, 4> cells;
        std::vector<double> fields;
    };
    // Two values give sum 12 and mean 6, but the spread stays nodata. With no value at all, count,
    // extremes and sum are 0, while mean and spread are nodata. In the last case -9998.5 lies 0.5
    // from nodata and is left out: three fives remain, with sum 15 and spread 0.
    const std::vector<Case> cases = {
        {"two values", {4, -9999, 8, -9999}, {2, 4, 8, 12, 6, -9999}},
        {"no value", {-9999, -9999, -9999, -9999}, {0, 0, 0, 0, -9999, -9999}},
        {"within one unit of nodata", {-9998.5, 5, 5, 5}, {3, 5, 5, 15, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f(kTwoByTwo);
        Grid2D grid = TwoByTwo(f, c.cells);
        f.probe().WriteGrid("g.bin", grid.rows(), 0, 1, 0, -1, -1, -1, -1, -1);
        EXPECT_EQ(Fields7To12(BinaryValues(BinaryPrecision::Double, ReadFile(f.Path("g.bin")))), c.fields);
    }
}

TEST(GridWriter, RunningExtremesStartFromTheFirstCountedValueWhateverTheWeights)
{
    // The second argument sets the cell weight to 0.5, so the running weight sum is still below 1
    // after the first cell. Extremes that started afresh at the second cell would give a minimum
    // of 7 instead of 5.
    GridFixture f(ModelGeometry{2, 1, 1000, 2000, 50, -9999}, 0.5);
    Grid2D grid = f.Made([](int, int c) { return c == 1 ? 5.0 : 7.0; });
    f.probe().WriteGrid("g.bin", grid.rows(), 0, 1, 0, -1, -1, -1, -1, -1);
    const std::vector<double> fields = Fields7To12(BinaryValues(BinaryPrecision::Double, ReadFile(f.Path("g.bin"))));
    EXPECT_EQ(fields[0], 1.0);  // weight sum
    EXPECT_EQ(fields[1], 5.0);  // minimum
    // Weights do not scale the extremes. They do scale the sum: 0.5 * 5 + 0.5 * 7 = 6.
    EXPECT_EQ(fields[2], 7.0);  // maximum
    EXPECT_EQ(fields[3], 6.0);  // weighted sum
}

TEST(GridWriter, AsciiPrintsSixSignificantDigits)
{
    for (const Writer writer : {Writer::Grid, Writer::Simple}) {
        SCOPED_TRACE(writer == Writer::Grid ? "WriteGrid" : "WriteGridSimple");
        GridFixture f(kTwoByTwo);
        // 1234567 has seven digits and is rounded to 1.23457e+06, while 0.1 and 5 print without
        // trailing zeros. The nodata cell is written as a plain number like the others.
        Grid2D grid = TwoByTwo(f, {0.1, 1234567, -9999, 5});
        Write(f, writer, "g.asc", grid.rows(), 1, 0);
        EXPECT_EQ(ReadFile(f.Path("g.asc")), kTwoByTwoHeader + "0.1\t1.23457e+06\n-9999\t5\n");
    }
}

TEST(GridWriter, AsciiRowsPrintedSideBySideComeOutInOrder)
{
    // 150 rows: two whole blocks of printed rows and a part, on one thread
    // and on four, each row holding its own number.
    const ModelGeometry tall{3, 150, 1000, 2000, 50, -9999};
    // Built by hand rather than taken from a one-thread run, so an error common to both thread
    // counts would still show.
    std::string expected = "ncols\t3\nnrows\t150\nxllcorner\t1000.000000\nyllcorner\t2000.000000\n"
                           "cellsize\t50.000000\nnodata_value\t-9999.000000\n";
    for (int r = 1; r <= 150; ++r) {
        // The largest value is 150 * 1000 = 150000, which has six digits and so still prints in
        // full. From 1000000 on the writer would switch to an exponent and this text would no
        // longer match.
        expected += std::to_string(r) + "\t0.5\t" + std::to_string(r * 1000) + "\n";
    }
    // The threshold stays at 0 until the test ends, so a grid of just 450 cells is not kept off
    // the parallel path for being small.
    const ScopedParallelWorkThreshold everyLoop(0);
    // omp_set_num_threads outlasts the test, so the old value is saved here and put back after the
    // loop. The check inside the loop is an EXPECT, which does not return early and skip that.
    const int saved = omp_get_max_threads();
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        GridFixture f(tall);
        Grid2D grid = f.Made([](int r, int c) { return c == 1 ? r : c == 2 ? 0.5 : r * 1000.0; });
        f.probe().WriteGrid("g.asc", grid.rows(), 1, 0, 0, -1, -1, -1, -1, -1);
        EXPECT_EQ(ReadFile(f.Path("g.asc")), expected);
    }
    omp_set_num_threads(saved);
}

// ------------------------------------------------------ absent rows, extents

TEST(GridWriter, AbsentRowsAreWrittenAsTheModelsNodata)
{
    for (const Writer writer : {Writer::Grid, Writer::Simple}) {
        SCOPED_TRACE(writer == Writer::Grid ? "WriteGrid" : "WriteGridSimple");
        // The nodata value is -999 and not the usual -9999, so a constant built into the writer
        // would be noticed.
        GridFixture f(ModelGeometry{2, 2, 1000, 2000, 50, -999});
        Grid2D grid = TwoByTwo(f, {1, 2, 3, 4});
        // Slot 0 is unused because rows count from 1. Row 1 borrows the memory of grid, which must
        // outlive this vector, and row 2 is absent.
        std::vector<double*> rows = {nullptr, grid[1], nullptr};
        Write(f, writer, "g.asc", rows.data(), 1, 0);
        const std::string text = ReadFile(f.Path("g.asc"));
        // The expected tail is exactly 15 characters long. Its leading line break also shows that
        // row 1 starts on a line of its own.
        EXPECT_EQ(text.substr(text.size() - 15), "\n1\t2\n-999\t-999\n");

        // The same row pointers are used again, so the absent row must have been left unallocated
        // or at least harmless by the text writer.
        Write(f, writer, "g.bin", rows.data(), 0, 1);
        const std::vector<double> values = BinaryValues(BinaryPrecision::Double, ReadFile(f.Path("g.bin")));
        // The cells start after the twelve header values. An absent row still takes up its full
        // width in the file, which keeps the positions of later rows fixed.
        EXPECT_EQ(std::vector<double>(values.begin() + 12, values.end()), (std::vector<double>{1, 2, -999, -999}));
        EXPECT_EQ(values[6], 2.0);  // only the present row counts
    }
}

TEST(GridWriter, RowExtentsInBothGridWriters)
{
    // Row 1: domain column 2 only; row 2: no domain cell (last column 0).
    const auto setUp = [](GridFixture& f) {
        // Extents are indexed by row from 1 and hold the first and last domain column. The grid
        // itself holds 1, 2, 3 in row 1 and 4, 5, 6 in row 2.
        f.extents[1] = RowExtent{2, 2};
        f.extents[2] = RowExtent{0, 0};
        return f.Made([](int r, int c) { return 3.0 * (r - 1) + c; });
    };
    {
        // WriteGrid counts every column of a row without domain cells and
        // leaves the grid as it is.
        GridFixture f(ModelGeometry{3, 2, 1000, 2000, 50, -9999});
        Grid2D grid = setUp(f);
        f.probe().WriteGrid("g.bin", grid.rows(), 0, 1, 0, -1, -1, -1, -1, -1);
        const std::vector<double> values = BinaryValues(BinaryPrecision::Double, ReadFile(f.Path("g.bin")));
        // Row 1 counts its column 2 alone and row 2 counts all three cells: 4 values, minimum 2,
        // sum 2 + 4 + 5 + 6 = 17. The cells 1 and 3 are written to the file but stay out of the
        // statistics.
        EXPECT_EQ(Fields7To12(values)[0], 4.0);
        EXPECT_EQ(Fields7To12(values)[1], 2.0);
        EXPECT_EQ(Fields7To12(values)[3], 17.0);
        EXPECT_EQ(std::vector<double>(values.begin() + 12, values.end()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(grid[2][1], 4.0);
    }
    {
        // WriteGridSimple masks to the domain, in the file and in memory.
        GridFixture f(ModelGeometry{3, 2, 1000, 2000, 50, -9999});
        Grid2D grid = setUp(f);
        f.probe().WriteGridSimple("g.bin", grid.rows(), 0, 1, 0);
        const std::vector<double> values = BinaryValues(BinaryPrecision::Double, ReadFile(f.Path("g.bin")));
        // One cell, the 2, is left after masking. It is count 1 and at once minimum, maximum, sum
        // and mean; a single value has no spread, so that field is nodata.
        EXPECT_EQ(Fields7To12(values), (std::vector<double>{1, 2, 2, 2, 2, -9999}));
        const std::vector<double> masked = {-9999, 2, -9999, -9999, -9999, -9999};
        EXPECT_EQ(std::vector<double>(values.begin() + 12, values.end()), masked);
        EXPECT_EQ((std::vector<double>{grid[1][1], grid[1][2], grid[1][3], grid[2][1], grid[2][2], grid[2][3]}),
                  masked);

        // A fresh grid is needed because the binary write has already masked the first one in
        // memory. With that one the text form would pass even if it did no masking.
        Grid2D again = setUp(f);
        f.probe().WriteGridSimple("g.asc", again.rows(), 1, 0, 0);
        const std::string text = ReadFile(f.Path("g.asc"));
        // The search text begins with the last header line, so it also shows that the rows follow
        // the header directly.
        EXPECT_NE(text.find("nodata_value\t-9999.000000\n-9999\t2\t-9999\n-9999\t-9999\t-9999\n"), std::string::npos);
    }
}

// ------------------------------------------------------------------- stacks

TEST(StackWriter, Forms)
{
    GridFixture f(kTwoByTwo);
    Stack3D stack = f.allocator.Matrix3D(1, 2, 1, 2, 2, 2);
    for (int r = 1; r <= 2; ++r) {
        for (int c = 1; c <= 2; ++c) {
            // Each value spells out its own position: 222 is row 2, column 2, level 2. A wrong
            // loop order therefore shows in the checks below.
            for (int l = 0; l <= 2; ++l) stack[r][c][l] = 100 * r + 10 * c + l;
        }
    }
    f.probe().WriteStack("s.asc", stack.planes(), 2, 1, 0, 0);
    const auto lines = testsupport::ReadLines(f.Path("s.asc"));
    // Twelve header lines and 2 * 2 * 3 values, one to a line. The level argument 2 is the highest
    // level, and level 0 is written as well. Stopping here on a mismatch keeps the indexing below
    // in range.
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "stack_ncols\t2.000000");
    EXPECT_EQ(lines[11], "numlevels\t2.000000");
    EXPECT_EQ(lines[12], "110");
    EXPECT_EQ(lines[13], "111");  // level 1 of row 1, column 1
    EXPECT_EQ(lines[15], "120");

    f.probe().WriteStack("s.bin", stack.planes(), 2, 0, 0, 0);
    const std::string bytes = ReadFile(f.Path("s.bin"));
    ASSERT_EQ(bytes.size(), 96u);
    const std::vector<double> values = BinaryValues(BinaryPrecision::Single, bytes);
    // The same twelve header fields as a grid, in single precision (24 * 4 = 96 bytes). A stack
    // leaves fields 7 to 11 at 0 and puts the highest level into the twelfth.
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 12),
              (std::vector<double>{2, 2, 1000, 2000, 50, -9999, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(values[12 + 3], 120.0);
    EXPECT_EQ(values.back(), 222.0);
}

// --------------------------------------------------------------- failures

TEST(GridWriter, FullDiskIsAWriteError)
{
    struct Case {
        const char* name;
        std::function<void(GridFixture&, double**, double***)> write;
    };
    // On Linux /dev/full can be opened, but writing to it reports a full disk. The cases therefore
    // get past opening and fail on the data.
    const std::vector<Case> cases = {
        {"ASCII grid", [](GridFixture& f, double** g, double***) { Write(f, Writer::Grid, "/dev/full", g, 1, 0); }},
        {"double grid", [](GridFixture& f, double** g, double***) { Write(f, Writer::Grid, "/dev/full", g, 0, 1); }},
        {"single grid", [](GridFixture& f, double** g, double***) { Write(f, Writer::Grid, "/dev/full", g, 0, 0); }},
        {"ASCII simple grid",
         [](GridFixture& f, double** g, double***) { Write(f, Writer::Simple, "/dev/full", g, 1, 0); }},
        {"ASCII stack", [](GridFixture& f, double**, double*** s) { f.probe().WriteStack("/dev/full", s, 1, 1, 0, 0); }},
        {"binary stack",
         [](GridFixture& f, double**, double*** s) { f.probe().WriteStack("/dev/full", s, 1, 0, 1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        // The small grid comes to a few hundred bytes, far less than the 1 MiB the tests below
        // exceed, so the error may show no earlier than the flush.
        Grid2D grid = f.Filled(1.0);
        Stack3D stack = f.allocator.Matrix3D(1, 6, 1, 8, 1, 6);
        EXPECT_EQ(CodeOf([&] { c.write(f, grid.rows(), stack.planes()); }), 18);
        const auto entries = f.Entries();
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // logged.
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), DiagLine(0, "write error /dev/full ! (18)"));
    }
}

TEST(GridWriter, TextLargerThanTheStreamBufferFailsMidwayAndTheNextFileComesOutWhole)
{
    // About 1.3 MB of text: the full disk refuses a write of the rows
    // before the file is flushed. The thread's stream buffer then serves
    // the next file, which must hold its own rows and nothing of the
    // failed one's.
    const ModelGeometry wide{1500, 140, 1000, 2000, 50, -9999};
    GridFixture f(wide);
    // -1234.5 cannot occur in the second grid, whose cells are positive whole numbers. Any text
    // left over in the buffer would be recognised.
    Grid2D refused = f.Filled(-1234.5);
    EXPECT_EQ(CodeOf([&] { Write(f, Writer::Grid, "/dev/full", refused.rows(), 1, 0); }), 18);
    // The largest cell is 140 * 1000 + 1500 = 141500, six digits, so rounding to six significant
    // digits changes nothing.
    Grid2D grid = f.Made([](int r, int c) { return r * 1000.0 + c; });
    Write(f, Writer::Grid, "g.asc", grid.rows(), 1, 0);
    std::string expected = "ncols\t1500\nnrows\t140\nxllcorner\t1000.000000\nyllcorner\t2000.000000\n"
                           "cellsize\t50.000000\nnodata_value\t-9999.000000\n";
    for (int r = 1; r <= 140; ++r) {
        for (int c = 1; c <= 1500; ++c) expected += (c > 1 ? "\t" : "") + std::to_string(r * 1000 + c);
        expected += "\n";
    }
    // Guards the premise of the test: if the geometry shrank, the text might fit the buffer and
    // nothing would fail midway.
    ASSERT_GT(expected.size(), size_t{1} << 20);
    EXPECT_EQ(ReadFile(f.Path("g.asc")), expected);
    const auto entries = f.Entries();
    // The failure is reported once, however many rows were still to come, and the second file adds
    // no report of its own.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), DiagLine(0, "write error /dev/full ! (18)")), 1);
}

TEST(GridWriter, BinaryLargerThanTheStreamBufferFailsMidwayAndTheNextFileComesOutWhole)
{
    // About 1.7 MB of doubles: the full disk refuses the rows before the
    // statistics are written back. The thread's stream buffer, the text
    // writer's too, then serves the next file, which must hold its own
    // header, rows and statistics and nothing of the failed one's.
    const ModelGeometry wide{1500, 140, 1000, 2000, 50, -9999};
    GridFixture f(wide);
    Grid2D refused = f.Filled(-1234.5);
    EXPECT_EQ(CodeOf([&] { Write(f, Writer::Grid, "/dev/full", refused.rows(), 0, 1); }), 18);
    Grid2D grid = f.Made([](int r, int c) { return r * 1000.0 + c; });
    Write(f, Writer::Grid, "g.bin", grid.rows(), 0, 1);
    const std::string bytes = ReadFile(f.Path("g.bin"));
    ASSERT_GT(bytes.size(), size_t{1} << 20);
    const std::vector<double> values = BinaryValues(BinaryPrecision::Double, bytes);
    // 12 + 210000 doubles, or 1680096 bytes. The iterators below rely on this size, hence the
    // ASSERT.
    ASSERT_EQ(values.size(), 12u + 1500u * 140u);
    EXPECT_EQ(std::vector<double>(values.begin(), values.begin() + 6),
              (std::vector<double>{1500, 140, 1000, 2000, 50, -9999}));
    const auto& header = f.probe().header.field;
    // The statistics in the file must agree with the header the object kept. The count is also
    // checked on its own, because two equal leftovers of the refused grid would pass this
    // comparison.
    EXPECT_EQ(std::vector<double>(values.begin() + 6, values.begin() + 12),
              std::vector<double>(header.begin() + 6, header.end()));
    EXPECT_EQ(values[6], 1500.0 * 140.0);
    std::vector<double> cells;
    for (int r = 1; r <= 140; ++r) {
        for (int c = 1; c <= 1500; ++c) cells.push_back(r * 1000.0 + c);
    }
    EXPECT_EQ(std::vector<double>(values.begin() + 12, values.end()), cells);
    const auto entries = f.Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), DiagLine(0, "write error /dev/full ! (18)")), 1);
}

TEST(GridWriter, FilesThatCannotBeCreated)
{
    struct Case {
        const char* name;
        std::function<void(GridFixture&, double**, double***)> write;
        std::string message;  // "@" stands for the path
    };
    // The folder "missing" is not created by the test, so opening the file fails before any data
    // is written. That gives code 26 instead of the 18 of a failed write, and the wording differs
    // between grids and stacks.
    const std::vector<Case> cases = {
        {"ASCII grid", [](GridFixture& f, double** g, double***) { Write(f, Writer::Grid, "missing/g", g, 1, 0); },
         "error creating @ for writing in text mode."},
        {"binary grid", [](GridFixture& f, double** g, double***) { Write(f, Writer::Simple, "missing/g", g, 0, 1); },
         "error creating @ for writing in binary mode."},
        {"stack", [](GridFixture& f, double**, double*** s) { f.probe().WriteStack("missing/g", s, 1, 0, 0, 0); },
         "error opening @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        Grid2D grid = f.Filled(1.0);
        Stack3D stack = f.allocator.Matrix3D(1, 6, 1, 8, 1, 6);
        EXPECT_EQ(CodeOf([&] { c.write(f, grid.rows(), stack.planes()); }), 26);
        const std::string path = f.Path("missing/g");
        std::string expected = c.message;
        expected.replace(expected.find('@'), 1, path);
        EXPECT_TRUE(f.Logged(0, expected));
        // The writers must not fall back to the bare file name in the fixture's folder.
        EXPECT_FALSE(std::filesystem::exists(f.Path("g")));
    }
}

TEST(GridWriter, OutputDirectoryGoesInFrontWithoutSeparator)
{
    GridFixture f(kTwoByTwo);
    // The setting is used as a plain prefix: "out_" and "g.asc" join to "out_g.asc". A directory
    // therefore needs its own trailing slash.
    f.settings.outputDirectory = f.dir.path().string() + "/out_";
    // Built after the setting was changed, so the prefix is in place from the start.
    GridProbe probe(f.settings);
    Grid2D grid = TwoByTwo(f, {1, 2, 3, 4});
    probe.WriteGrid("g.asc", grid.rows(), 1, 0, 0, -1, -1, -1, -1, -1);
    EXPECT_EQ(ReadFile(f.Path("out_g.asc")), kTwoByTwoHeader + "1\t2\n3\t4\n");
}

}  // namespace grid_writer_test
