// modelobject::ReadGrid: retries, matching and resampling, header and value
// errors, GIF input and hole filling.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "gridio/gif_reader.h"
#include "tests/gridio/grid_io_fixture.h"
#include "tests/support/test_support.h"

namespace grid_reader_test {

using namespace gridtest;

namespace {

// A value that tells every cell apart: 10 x row + column.
double RowColumn(int r, int c)
{
    // Unique as long as the column stays below 10: the model's cells run from 11 to 68, and a
    // swapped row and column or a shift by one cell changes the value.
    return 10.0 * r + c;
}

std::string ModelAscii(const std::function<double(int, int)>& cell, double nodata = -9999.0)
{
    // These are the model's own columns, rows, corner and cell size, so such a file is copied cell
    // by cell and not resampled.
    return AsciiGridText(8, 6, 3500000, 5500000, 100, nodata, cell);
}

std::string Fixture(const std::string& name)
{
    return testsupport::SourcePath("tests/gridio/fixtures/" + name).string();
}

// With fill mode 0 nodata cells stay as they were read, so a test sees the reader's result before
// holes are filled.
const GridReadOptions kPlain{.fillMode = 0};

// `text` as a grid file stops the reading with 22 and `message` ("@" stands
// for the file's path) as the last entry, leaving no grid behind.
void ExpectRefused(const std::string& text, std::string message)
{
    // A fixture of its own for each text, so the last log entry comes from this reading and not
    // from an earlier case.
    GridFixture f;
    WriteFile(f.Path("bad"), text);
    Grid2D grid;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("bad", grid, kPlain); }), 22);
    const auto entries = f.Entries();
    // Has to stop the function when it fails, since back() on an empty list is undefined.
    ASSERT_FALSE(entries.empty());
    // Replaces the first "@" only, and each message must have one: without it find() gives npos
    // and replace() throws.
    message.replace(message.find('@'), 1, f.Path("bad"));
    EXPECT_EQ(entries.back(), DiagLine(0, message));
    EXPECT_FALSE(grid);
}

}  // namespace

// ----------------------------------------------------------------- opening

TEST(GridReader, RetriesWhileTheFileIsMissingAndReadsItWhenItAppears)
{
    // The first read finds no file and gives up with 21. The second starts while the file is still
    // missing and succeeds once the other thread has put it in place.
    GridFixture f;
    const std::string path = f.Path("late.asc");
    Grid2D grid;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("late.asc", grid, kPlain); }), 21);
    // Five retries with 200 ms before each make at least one second. The steady clock is used
    // because it does not jump when the system time is set.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // Written (through a rename, so never seen half-written) 500 ms after the
    // first attempt: read normally after a few retries.
    std::thread writer([&] {
        // Falls between the second retry at about 400 ms and the third at about 600 ms, well
        // before the retries run out after one second.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        WriteFile(f.Path("late.tmp"), ModelAscii(RowColumn));
        std::filesystem::rename(f.Path("late.tmp"), path);
    });
    // CodeOf gives -1 when the reading was not stopped. This is an EXPECT and not an ASSERT, so
    // that a failure still reaches the join below.
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("late.asc", grid, kPlain); }), -1);
    // Must come before the first ASSERT that could leave the test: destroying a thread that is
    // still joinable ends the whole program.
    writer.join();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid[6][8], 68.0);

    const auto entries = f.Entries();
    // Six entries come from the first read, five retries and the final failure, and at least two
    // from the second. The exact number for the second depends on timing, so only a lower bound is
    // checked.
    ASSERT_GE(entries.size(), 8u);
    // Counts down as the log does: n = 5 is entry 0 and n = 1 is entry 4.
    for (int n = 5; n >= 1; --n) {
        EXPECT_EQ(entries[static_cast<size_t>(5 - n)],
                  DiagLine(0, "error opening " + path + ". Will try again in 200 ms... (retriesleft = " +
                                  std::to_string(n) + ")"));
    }
    EXPECT_EQ(entries[5], DiagLine(0, "still error opening " + path + " - no retry."));
    // The second read starts again at five, so the retry count belongs to one call and is not used
    // up over the life of the object.
    EXPECT_EQ(entries[6], DiagLine(0, "error opening " + path + ". Will try again in 200 ms... (retriesleft = 5)"));
}

TEST(GridReader, InitialStateDirectoryGoesInFrontWithoutSeparator)
{
    GridFixture f;
    // The setting is plain text put before the name: ".../in_" and "zones.asc" give
    // ".../in_zones.asc". A directory therefore has to bring its own slash at the end.
    f.settings.initialStateDirectory = f.dir.path().string() + "/in_";
    // Built after the prefix was set, from the changed settings.
    GridProbe probe(f.settings);
    WriteFile(f.Path("in_zones.asc"), ModelAscii(RowColumn));
    WriteFile(f.Path("absolute.asc"), ModelAscii([](int, int) { return 7.0; }));
    Grid2D grid;
    probe.ReadGrid("zones.asc", grid, GridReadOptions{.fillMode = 0, .verbose = true});
    EXPECT_EQ(grid[2][3], 23.0);
    // An absolute path is taken as it stands. With the prefix in front it would name no existing
    // file, and the read would stop after its retries.
    probe.ReadGrid(f.Path("absolute.asc"), grid, kPlain);
    EXPECT_EQ(grid[2][3], 7.0);
    // The verbose message names the path after the prefix was added, which tells a user which file
    // was really opened.
    EXPECT_TRUE(f.Logged(4, "reading " + f.Path("in_zones.asc") + " for grid_test..."));
}

// ------------------------------------------------------ matching and resampling

// Whether the log says that `name` was resampled.
bool SaysResampled(GridFixture& f, const std::string& name)
{
    // Looks for the path together with the text, so a message about another file does not count.
    for (const std::string& line : f.Entries()) {
        if (line.find(f.Path(name) + " lies on another lattice") != std::string::npos) return true;
    }
    return false;
}

// The corner may be off by a small part of a cell: 0.05 of 100 is 0.0005 and is copied, 0.4 is
// 0.004 and is resampled. Cell sizes are compared relatively: 100.00005 is off by 5e-7 and passes,
// 100.001 by 1e-5 and does not. Copied grids must match to the last bit, resampled ones only
// closely.
TEST(GridReader, CopiesGridsOnTheModelsLatticeAndResamplesOthers)
{
    struct Case {
        const char* name;
        std::string text;
        bool copied;
    };
    const auto ascii = [](double xll, double cellsize, double nodata) {
        return AsciiGridText(8, 6, xll, 5500000, cellsize, nodata, RowColumn);
    };
    // The twelve header values of a binary file, to which the cells are added row by row from the
    // north.
    std::vector<double> header = {8, 6, 3500000, 5500000, 100, -9999, 0, 0, 0, 0, 0, 0};
    std::vector<double> cells;
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) cells.push_back(RowColumn(r, c));
    }
    const auto binary = [&](BinaryPrecision precision, double cellsize) {
        std::vector<double> values = header;
        // Index 4 is the cell size; the other header values stay, so this alone decides whether
        // the file lies on the model's lattice.
        values[4] = cellsize;
        values.insert(values.end(), cells.begin(), cells.end());
        return BinaryText(precision, values);
    };
    // One column west, one row north and two rows south more than the model:
    // file cell (r + 1, c + 1) is model cell (r, c).
    const std::string larger = AsciiGridText(11, 9, 3499900, 5499800, 100, -9999, [](int r, int c) {
        // Cells outside the model hold 999, so a window that is off by one row or column brings in
        // a value no model cell has.
        return r >= 2 && r <= 7 && c >= 2 && c <= 9 ? RowColumn(r - 1, c - 1) : 999.0;
    });
    // The centre of the corner cell lies half a cell, 50, from the corner on both axes: 3500050
    // here means the same grid as a corner at 3500000. The key in capitals also checks that case
    // does not matter.
    std::string centre = ascii(3500050, 100, -9999);
    centre.replace(centre.find("xllcorner"), 9, "XLLCENTER");
    centre.replace(centre.find("yllcorner\t5500000"), 17, "yllcenter\t5500050");
    const std::vector<Case> cases = {
        {"corner half a thousandth of a cell off", ascii(3500000.05, 100, -9999), true},
        {"corner four thousandths of a cell off", ascii(3500000.4, 100, -9999), false},
        {"cell size within 1e-6 of the model's", ascii(3500000, 100.00005, -9999), true},
        {"cell size 1e-5 off", ascii(3500000, 100.001, -9999), false},
        {"nodata above the model's", ascii(3500000, 100, -1), true},
        {"nodata below the model's", ascii(3500000, 100, -99999), true},
        {"centre header", centre, true},
        {"larger on the same lattice", larger, true},
        {"binary double", binary(BinaryPrecision::Double, 100), true},
        {"binary single", binary(BinaryPrecision::Single, 100), true},
        {"binary double, other cell size", binary(BinaryPrecision::Double, 100.01), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case also means a new log, so SaysResampled cannot find a message
        // of an earlier case.
        GridFixture f;
        WriteFile(f.Path("g"), c.text);
        Grid2D grid;
        ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("g", grid, kPlain); }), -1);
        for (int r = 1; r <= 6; ++r) {
            for (int col = 1; col <= 8; ++col) {
                // Resampled at the cell centres: no shift, only the slight
                // stretch of the other lattice.
                if (c.copied) {
                    // No tolerance: a copy must not pass through any interpolation.
                    ASSERT_EQ(grid[r][col], RowColumn(r, col));
                } else {
                    // The bound has to cover the widest gap. With cell size 100.01 the centre of
                    // the top row lies at 550.055 above the corner instead of 550, that is 0.00055
                    // of a cell, or 0.0055 at a slope of 10 per row.
                    ASSERT_NEAR(grid[r][col], RowColumn(r, col), 0.01);
                }
            }
        }
        EXPECT_EQ(SaysResampled(f, "g"), !c.copied);
    }
}

TEST(GridReader, EveryReadTurnsTheFilesNodataIntoTheModels)
{
    struct Case {
        const char* name;
        double fileNodata;
        bool resampled;  // the same grid on another lattice
    };
    const std::vector<Case> cases = {
        {"-32768", -32768, false}, {"0", 0, false},         {"-3.4e38", -3.4028234663852886e38, false},
        {"-9999", -9999, false},   {"0, resampled", 0, true}, {"-32768, resampled", -32768, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        // A single hole in a field of fives: whatever neighbours take part, a correct result is 5,
        // and any trace of the file's nodata in an average shows at once.
        const auto cell = [&](int r, int col) { return r == 3 && col == 4 ? c.fileNodata : 5.0; };
        WriteFile(f.Path("g.asc"),
                  AsciiGridText(8, 6, c.resampled ? 3500000.5 : 3500000.0, 5500000, 100, c.fileNodata, cell));
        Grid2D grid;
        ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("g.asc", grid, kPlain); }), -1);
        if (c.resampled) {
            // The cells around the hole take the other three neighbours.
            EXPECT_NEAR(grid[3][4], 5.0, 1e-12);
        } else {
            EXPECT_EQ(grid[3][4], -9999.0);
        }
        // The cell east of the hole. When resampled its centre lies between the hole and the next
        // cell, so nodata must be left out of the mean and not weighted into it.
        EXPECT_NEAR(grid[3][5], 5.0, 1e-12);
        // A hole filled from the cells around it, whatever the file's nodata.
        ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("g.asc", grid, GridReadOptions{.fillMode = 1, .strict = true}); }),
                  -1);
        EXPECT_NEAR(grid[3][4], 5.0, 1e-12);
    }
}

TEST(GridReader, HeadersAsGisToolsWriteThem)
{
    // CR LF, keys in capitals, centres, exponent notation, no nodata line:
    // all the example grid's cells.
    const std::string text = "NCOLS 8\r\nNROWS 6\r\nXLLCENTER 3.50005E+06\r\nYLLCENTER 5500050\r\n"
                             "CELLSIZE 1.0e2\r\n";
    std::string rows;
    for (int r = 1; r <= 6; ++r) {
        // Writes ten times the value with "e-1" behind it, so 11 appears as "110.000000e-1". A
        // parser that ignored the exponent would give 110.
        for (int c = 1; c <= 8; ++c) rows += (c > 1 ? " " : "") + std::to_string(RowColumn(r, c) * 10) + "e-1";
        rows += "\r\n";
    }
    GridFixture f;
    WriteFile(f.Path("g.asc"), text + rows);
    Grid2D grid;
    ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("g.asc", grid, kPlain); }), -1);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) EXPECT_EQ(grid[r][c], RowColumn(r, c));
    }
    // Shows that the centres were turned into corners: 3.50005E+06 less half a cell is 3500000,
    // the model's corner. Taken as a corner it would lie half a cell off and be resampled.
    EXPECT_FALSE(SaysResampled(f, "g.asc"));
}

TEST(GridReader, APlaneOnAnotherLatticeComesOutExactAtTheCellCentres)
{
    struct Case {
        const char* name;
        double cellsize;
        double offset;  // of the corner, in the file's cells
    };
    const std::vector<Case> cases = {
        {"cell size 50", 50, 0.0}, {"cell size 200", 200, 0.0}, {"corner a third of a cell off", 100, 1.0 / 3.0}};
    // z = a + b x + c y, in coordinates near the model's.
    const auto plane = [](double x, double y) { return 812.5 + 0.021 * (x - 3500000) - 0.0137 * (y - 5500000); };
    // Linear interpolation reproduces a plane exactly, so any difference beyond rounding comes
    // from wrong geometry and not from the method.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the file's cells beyond the model on every side.
        const double cs = c.cellsize;
        const double xll = 3500000 - 2 * cs + c.offset * cs;
        const double yll = 5500000 - 2 * cs + c.offset * cs;
        // The domain is 800 by 600. With cell size 50 that gives 16 + 4 = 20 columns and 12 + 4 =
        // 16 rows, the four being the two extra cells on either side.
        const int ncols = static_cast<int>(800 / cs) + 4;
        const int nrows = static_cast<int>(600 / cs) + 4;
        std::string text = "ncols " + std::to_string(ncols) + "\nnrows " + std::to_string(nrows);
        char number[64];
        const auto append = [&](const char* key, double v) {
            // Seventeen significant digits bring a double back unchanged, so the text adds no
            // rounding error of its own to the tight comparison below.
            std::snprintf(number, sizeof number, "%.17g", v);
            text += std::string(key) + number;
        };
        append("\nxllcorner ", xll);
        append("\nyllcorner ", yll);
        append("\ncellsize ", cs);
        text += "\nNODATA_value -9999\n";
        for (int r = 1; r <= nrows; ++r) {
            for (int col = 1; col <= ncols; ++col) {
                // Row 1 is the northernmost, so y falls as r grows: the last row has its centre
                // half a cell above the lower edge.
                append(col > 1 ? " " : "", plane(xll + (col - 0.5) * cs, yll + (nrows - r + 0.5) * cs));
            }
            text += "\n";
        }
        GridFixture f;
        WriteFile(f.Path("plane.asc"), text);
        Grid2D grid;
        ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("plane.asc", grid, kPlain); }), -1);
        for (int r = 1; r <= 6; ++r) {
            for (int col = 1; col <= 8; ++col) {
                // The same formula on the model's lattice: row 6 is centred at 5500050 and row 1
                // at 5500550.
                ASSERT_NEAR(grid[r][col], plane(3500000 + (col - 0.5) * 100, 5500000 + (6 - r + 0.5) * 100), 1e-9)
                    << r << "/" << col;
            }
        }
        // Read again: the log says it once, with the file's geometry.
        ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("plane.asc", grid, kPlain); }), -1);
        int said = 0;
        for (const std::string& line : f.Entries()) {
            if (line.find(f.Path("plane.asc") + " lies on another lattice") == std::string::npos) continue;
            ++said;
            // The semicolon belongs to the searched text, so that "cellsize 50;" is not found in
            // "cellsize 500;".
            std::snprintf(number, sizeof number, "cellsize %g;", cs);
            EXPECT_NE(line.find("from its own geometry (ncols " + std::to_string(ncols) + ", nrows " +
                                std::to_string(nrows)),
                      std::string::npos)
                << line;
            EXPECT_NE(line.find(number), std::string::npos) << line;
        }
        // Two reads of the same file by the same object give one message, so input that is read
        // repeatedly does not fill the log.
        EXPECT_EQ(said, 1);
    }
}

TEST(GridReader, IntoAGivenMatrix)
{
    GridFixture f;
    WriteFile(f.Path("g.asc"), ModelAscii(RowColumn));
    Grid2D grid = f.Filled(0.0);
    // Kept to see afterwards whether the reader wrote into this matrix or replaced it.
    double** rows = grid.rows();
    f.probe().ReadGrid("g.asc", grid, GridReadOptions{.fillMode = 0, .allocate = false});
    // The same row pointers as before: with allocate off the values go into the caller's memory,
    // and pointers to it held elsewhere stay valid.
    EXPECT_EQ(grid.rows(), rows);
    EXPECT_EQ(grid[3][4], 34.0);
}

// ------------------------------------------------------------ read errors

TEST(GridReader, HeaderAndValueErrors)
{
    // Expected texts carry "@" where the path goes.
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string header6 =
        "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    // A complete grid but for one word: "x" stands in row 3, column 4, the place the message has
    // to name.
    std::string badCell = header6;
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) badCell += (r == 3 && c == 4) ? "x " : "1 ";
        badCell += "\n";
    }
    std::string shortCells = header6;
    // Twenty values fill two rows of eight and four cells of the third, so the first missing one
    // is row 3, column 5.
    for (int i = 1; i <= 20; ++i) shortCells += i % 8 == 0 ? "1\n" : "1 ";
    std::string huge =
        "ncols 1000000\nnrows 1000000\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    // The header announces 10^12 cells and the file has 200 bytes. The reader must compare the two
    // and refuse the header instead of asking for memory for all those cells.
    huge.resize(200, ' ');
    // This grid lies far from the model and is also too short, by one value of twelve. The
    // expected message shows that missing values are reported before the extent is judged.
    std::string irregularShort = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
    for (int i = 1; i <= 11; ++i) irregularShort += i % 4 == 0 ? "1\n" : "1 ";
    const auto withHeader = [](double ncols, double nrows, double xll, double cellsize) {
        std::vector<double> values = {ncols, nrows, xll, 5500000, cellsize, -9999, 0, 0, 0, 0, 0, 0};
        // Twelve header values and 48 cells, just what 8 by 6 needs, so each bad header value is
        // the single flaw. With seven rows announced, 56 cells are expected and the same file is
        // too short.
        values.resize(12 + 48, 1.0);
        return BinaryText(BinaryPrecision::Double, values);
    };
    // Six whole values and two bytes more: the seventh value of the header starts but cannot be
    // completed.
    const std::string shortSingle = BinaryText(BinaryPrecision::Single, {8, 6, 3500000, 5500000, 100, -9999}) + "ab";

    const std::vector<Case> cases = {
        {"unrecognised", "hello world, this is no grid",
         "could not recognise file format (neither ascii, nor single, double, or GIF) for @"},
        {"ASCII header pair 4", "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner abc\n",
         "error reading ascii value #4 from @"},
        {"single header value 7", shortSingle, "error reading double value #7 from the header of @"},
        {"ASCII cell", badCell, "error reading ascii grid @ in ASCII-Format in row 3, col 4"},
        {"ASCII values end early", shortCells, "error reading ascii grid @ in ASCII-Format in row 3, col 5"},
        {"irregular ASCII values end early", irregularShort,
         "error reading ascii grid @ in ASCII-Format in row 3, col 4"},
        {"a million by a million in 200 bytes", huge, "invalid grid header in @"},
        {"no columns", withHeader(0, 6, 3500000, 100), "invalid grid header in @"},
        {"cell size 0", withHeader(8, 6, 3500000, 0), "invalid grid header in @"},
        {"negative cell size", withHeader(8, 6, 3500000, -100), "invalid grid header in @"},
        {"corner not finite", withHeader(8, 6, INFINITY, 100), "invalid grid header in @"},
        {"binary shorter than announced", withHeader(8, 7, 3500000, 100), "invalid grid header in @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.text, c.message);
    }
}

// Values that no grid may hold, rows that do not match the header, and
// grids of another geometry that do not reach the domain: each refused
// naming the file and where.
TEST(GridReader, RefusesCellsTheHeaderOrTheExtentCannotHold)
{
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // "@" stands for the path
    };
    const auto cellText = [](int nrows, const std::function<std::string(int, int)>& cell, int columns = 8) {
        std::string text =
            "ncols 8\nnrows " + std::to_string(nrows) + "\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\n"
            "nodata_value -9999\n";
        for (int r = 1; r <= nrows + 1; ++r) {
            // The columns argument changes row 2 alone, so a row that is too long or too short
            // stands between good ones and the message must name that row and not the end of the
            // file.
            const int count = r <= nrows ? (columns > 0 && r == 2 ? columns : 8) : 0;
            for (int c = 1; c <= count; ++c) text += (c > 1 ? " " : "") + cell(r, c);
            if (count > 0) text += "\n";
        }
        return text;
    };
    const auto one = [](int, int) { return std::string("1"); };
    // Puts the given word at row 2, column 3 and "1" elsewhere. The lambda keeps just the pointer,
    // which works because the callers pass string literals.
    const auto at23 = [](const char* value) {
        return [value](int r, int c) { return std::string(r == 2 && c == 3 ? value : "1"); };
    };
    std::string extraRows = cellText(3, one);
    // Three rows are written and the header is then changed to announce two, which makes row 3 the
    // first one too many.
    extraRows.replace(extraRows.find("nrows 3"), 7, "nrows 2");
    std::vector<double> binary = {8, 6, 3500000, 5500000, 100, -9999, 0, 0, 0, 0, 0, 0};
    binary.resize(12 + 48, 1.0);
    std::vector<double> binaryNan = binary;
    // Twelve header values, eight cells of row 1 and two of row 2 come before it, so index 22 is
    // row 2, column 3, the same place as in the text cases.
    binaryNan[12 + 8 + 2] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> binaryLong = binary;
    // One value more than the 48 announced, so it follows row 6.
    binaryLong.push_back(1.0);
    const auto foreign = [](int ncols, int nrows, double xll, double yll) {
        return AsciiGridText(ncols, nrows, xll, yll, 100, -9999, RowColumn);
    };
    const std::string modelExtent = "x 3500000..3500800, y 5500000..5500600";
    // A model cell may lie at most one of the file's cells beyond its extent. The western half
    // ends at 3500400: column 5, centred at 3500450, is half a cell beyond and passes, column 6 at
    // 3500550 is one and a half cells beyond and is the one named.
    const std::vector<Case> cases = {
        {"nan", cellText(6, at23("nan")),
         "error reading grid @: the value in row 2, column 3 is not a finite number (nan)"},
        {"inf", cellText(6, at23("inf")),
         "error reading grid @: the value in row 2, column 3 is not a finite number (inf)"},
        {"-infinity", cellText(6, at23("-infinity")),
         "error reading grid @: the value in row 2, column 3 is not a finite number (-inf)"},
        {"binary nan", BinaryText(BinaryPrecision::Double, binaryNan),
         "error reading grid @: the value in row 2, column 3 is not a finite number (nan)"},
        {"row 2 one value longer", cellText(6, one, 9),
         "error reading ascii grid @: row 2 holds more values than ncols (8); each row of the grid must be one line "
         "of ncols values"},
        {"row 2 one value shorter", cellText(6, one, 7),
         "error reading ascii grid @: row 2 holds fewer values than ncols (8); each row of the grid must be one line "
         "of ncols values"},
        {"a row more than nrows", extraRows,
         "error reading ascii grid @: row 3 lies beyond nrows (2); the file holds more rows than its header "
         "announces"},
        {"binary values after the last row", BinaryText(BinaryPrecision::Double, binaryLong),
         "error reading grid @: values follow row 6; the file holds more rows than its header announces"},
        {"the western half", foreign(4, 6, 3500000, 5500000),
         "error reading grid @: its extent (x 3500000..3500400, y 5500000..5500600) does not cover the model's (" +
             modelExtent + "); the cell in row 1, column 6 lies more than one of its cells beyond it"},
        {"100 km away", foreign(8, 6, 100000, 5500000),
         "error reading grid @: its extent (x 100000..100800, y 5500000..5500600) does not cover the model's (" +
             modelExtent + "); the cell in row 1, column 1 lies more than one of its cells beyond it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.text, c.message);
    }
}

TEST(GridReader, ReadsWhatItsRulesLeaveAlone)
{
    GridFixture f;
    // A byte-order mark, CR LF line ends and blank lines after the last row.
    std::string text = std::string("\xEF\xBB\xBF") + ModelAscii(RowColumn) + "\n\n";
    // Puts a CR before each LF. The insertion moves the LF to at + 1, so the search goes on at at
    // + 2; starting any earlier it would find the same LF again without end.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    WriteFile(f.Path("g.asc"), text);
    Grid2D grid;
    ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("g.asc", grid, kPlain); }), -1);
    EXPECT_EQ(grid[6][8], 68.0);
    // Nodata in the zone is a hole, not a refusal.
    WriteFile(f.Path("h.asc"), ModelAscii([](int r, int c) { return r == 2 && c == 2 ? -9999.0 : 1.0; }));
    ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("h.asc", grid, kPlain); }), -1);
    EXPECT_EQ(grid[2][2], -9999.0);
    // One cell short of the eastern edge is within one of the grid's cells:
    // the edge column's value.
    WriteFile(f.Path("w.asc"), AsciiGridText(7, 6, 3500000, 5500000, 100, -9999, RowColumn));
    ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("w.asc", grid, kPlain); }), -1);
    // Column 8 is centred at 3500750, half a cell beyond the file's edge at 3500700, and so takes
    // 17 from column 7.
    EXPECT_EQ(grid[1][8], RowColumn(1, 7));
    // Outside the zone nothing needs to be covered.
    for (int r = 1; r <= 6; ++r) {
        // Takes the eastern half out of the zone, so the three-column file below has to reach only
        // columns 1 to 4. Its edge is at 3500300 and column 4 is centred half a cell further on.
        for (int c = 5; c <= 8; ++c) f.zone[r][c] = -9999.0;
    }
    WriteFile(f.Path("west.asc"), AsciiGridText(3, 6, 3500000, 5500000, 100, -9999, RowColumn));
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("west.asc", grid, kPlain); }), -1);
}

TEST(GridReader, AnObservationMayCoverPartOfTheDomain)
{
    GridFixture f;
    // Partial coverage leaves cells out of reach untouched, so it is used with a matrix that
    // already holds values and not with one the reader allocates.
    const GridReadOptions partial{.fillMode = 0, .allocate = false, .partialCoverage = true};
    // Has to be filled before the read, since the value 5 is what the cells beyond the observation
    // must still show afterwards.
    Grid2D grid = f.Filled(5.0);
    WriteFile(f.Path("west.asc"), AsciiGridText(3, 6, 3500000, 5500000, 100, -9999, [](int, int) { return 80.0; }));
    ASSERT_EQ(CodeOf([&] { f.probe().ReadGrid("west.asc", grid, partial); }), -1);
    // Columns 1 to 4 lie within one cell of the observation, 5 to 8 keep
    // the model's value.
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) EXPECT_EQ(grid[r][c], c <= 4 ? 80.0 : 5.0) << r << "/" << c;
    }
    WriteFile(f.Path("far.asc"), AsciiGridText(3, 1, 100000, 5500000, 100, -9999, [](int, int) { return 80.0; }));
    // Partial coverage still needs one covered cell. Without that rule a misplaced observation
    // would pass and change nothing.
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("far.asc", grid, partial); }), 22);
    EXPECT_TRUE(f.Logged(0, "error reading grid " + f.Path("far.asc") +
                                ": its extent (x 100000..100300, y 5500000..5500100) covers no cell of the model's "
                                "domain (x 3500000..3500800, y 5500000..5500600)"));
}

TEST(GridReader, NoMatrixWithoutAllocation)
{
    GridFixture f;
    WriteFile(f.Path("g.asc"), ModelAscii(RowColumn));
    // Stays empty on purpose: with allocation off there is nowhere to put the values, and the read
    // has to stop with a message instead of writing through a null pointer.
    Grid2D grid;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("g.asc", grid, GridReadOptions{.fillMode = 0, .allocate = false}); }),
              22);
    EXPECT_TRUE(f.Logged(0, "error reading grid " + f.Path("g.asc") +
                                " no memory allocated (pointer given to function is NULL)"));
}

// --------------------------------------------------------------------- GIF

TEST(GridReader, GifPlacedAtTheDefaultsWhenTheGeoreferenceIsNotSet)
{
    // The value 42 goes through an exponential, which gives about 0.00224. Such small numbers need
    // the tight bound of 1e-12 below.
    const double expected = 8.916787e-05 * std::exp(0.0767528404 * 42);
    // Both 0 and 9999 count as not set and must lead to the same defaults.
    for (const double unset : {0.0, 9999.0}) {
        SCOPED_TRACE(unset);
        GridFixture f;
        f.probe().SetInputGeoreference(nullptr, unset, unset, unset);
        std::filesystem::copy_file(Fixture("gif_9x4_one_colour.gif"), f.Path("one.gif"));
        Grid2D grid;
        f.probe().ReadGrid("one.gif", grid, kPlain);
        // The first and the last cell are checked because together they show that the picture at
        // its default place reaches across the whole model.
        EXPECT_NEAR(grid[1][1], expected, 1e-12);
        EXPECT_NEAR(grid[6][8], expected, 1e-12);
        // Kept for later reads.
        EXPECT_EQ(f.probe().inputOriginX, 255000.0);
        EXPECT_EQ(f.probe().inputOriginY, -160000.0);
        EXPECT_EQ(f.probe().inputCellSize, 1000.0);
        // GIF input takes the model geometry as its header.
        EXPECT_EQ(f.probe().header.ncols(), 8.0);
        EXPECT_EQ(f.probe().header.xllcorner(), 3500000.0);
    }
}

TEST(GridReader, GifAtAGeoreferenceThatIsSet)
{
    GridFixture f;
    // Pixel centres on the centres of the model cells, row for row.
    f.probe().SetInputGeoreference(nullptr, 3500000, 5500000 + 100, 100);
    std::filesystem::copy_file(Fixture("gif_7x5_nodata.gif"), f.Path("n.gif"));
    Grid2D grid;
    f.probe().ReadGrid("n.gif", grid, kPlain);
    // About 5.63, far from the 0.00224 of 42 in the test above.
    EXPECT_NEAR(grid[4][4], 8.916787e-05 * std::exp(0.0767528404 * 144), 1e-9);
    // A georeference that was set stays as it is; the defaults replace unset values only.
    EXPECT_EQ(f.probe().inputOriginX, 3500000);
}

TEST(GridReader, DamagedGif)
{
    // The length 14 is passed with the bytes because they contain zeros. Without it the string
    // would end after the seventh byte and the reader would never get to the 0x99.
    GridFixture f;
    // Signature, a 2 x 2 screen without colour table, then no valid block.
    WriteFile(f.Path("bad.gif"), std::string("GIF89a\x02\x00\x02\x00\x00\x00\x00\x99", 14));
    Grid2D grid;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("bad.gif", grid, kPlain); }), 22);
    EXPECT_TRUE(f.Logged(0, "error reading GIF " + f.Path("bad.gif") + " (invalid extension type ID \"0x99\" found)"));
}

// ------------------------------------------------------------ hole filling

namespace {

// A grid of nodata but for (4, 7) = 47 and (6, 5) = 65; the zone covers
// only (5, 5), (4, 7) and (6, 5).
struct HoleExample {
    // Must be declared in the struct and not in the constructor, because the tests read the grid
    // and the logs in its directory later.
    GridFixture f;
    HoleExample()
    {
        WriteFile(f.Path("holes.asc"), ModelAscii([](int r, int c) {
                      return (r == 4 && c == 7) || (r == 6 && c == 5) ? RowColumn(r, c) : -9999.0;
                  }));
        // Of the three cells in the zone two hold values, so (5, 5) is the single hole to fill;
        // nodata elsewhere must be neither filled nor counted.
        for (int r = 1; r <= 6; ++r) {
            for (int c = 1; c <= 8; ++c) {
                const bool inside = (r == 5 && c == 5) || (r == 4 && c == 7) || (r == 6 && c == 5);
                f.zone[r][c] = inside ? 1.0 : -9999.0;
            }
        }
    }
    // The file is written during the read, so this makes sense only after ReadGrid has returned.
    std::string ModelLog() const { return ReadFile(f.Path("modell_0.log")); }
};

}  // namespace

TEST(GridReader, StrictFillTakesTheFirstValidCellOfTheTriangles)
{
    HoleExample h;
    const std::string path = h.f.Path("holes.asc");
    Grid2D grid;
    // The default options fill holes strictly, that is by searching for a valid cell nearby.
    h.f.probe().ReadGrid("holes.asc", grid, GridReadOptions{});
    // The search radius is the distance in rows plus the distance in columns: (6, 5) is 1 away and
    // (4, 7) is 1 + 2 = 3 away, so the search ends at 65.
    EXPECT_EQ(grid[5][5], 65.0);  // (4, 7) would first be visited at radius 3
    EXPECT_EQ(grid[4][7], 47.0);
    // Outside the zone, so it stays nodata and the count in the messages below is 1.
    EXPECT_EQ(grid[1][1], -9999.0);

    const auto entries = h.f.Entries();
    const auto has = [&](int level, const std::string& text) {
        return std::find(entries.begin(), entries.end(), DiagLine(level, text)) != entries.end();
    };
    EXPECT_TRUE(has(4, "... " + path + " checking nodata values and replace"));
    EXPECT_TRUE(has(4, "y: 5 x: 5in " + path + ": -9999 replaced by 65"));
    EXPECT_TRUE(has(4, "In " + path + ": 1 nodata values replaced!"));
    // The model log gets the same facts as the entries above but in wording and number format of
    // its own, with six decimals, so both texts are compared.
    EXPECT_EQ(h.ModelLog(), "y: 5 x: 5  in " + path + " -9999.000000 replaced by 65.000000!\n" + "in " + path +
                                ": 1 nodata values replaced!\n\n");
}

TEST(GridReader, DefaultValueFillsWithoutSearching)
{
    struct Case {
        const char* name;
        GridReadOptions options;
    };
    // Two ways to leave out the search: mode 1 without strict, and mode 2 even with strict set.
    const std::vector<Case> cases = {
        {"mode 1 not strict", GridReadOptions{.fillMode = 1, .defaultValue = 3.0, .strict = false}},
        {"mode 2", GridReadOptions{.fillMode = 2, .defaultValue = 3.0, .strict = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoleExample h;
        Grid2D grid;
        h.f.probe().ReadGrid("holes.asc", grid, c.options);
        // Not 65, although a valid cell is right beside the hole.
        EXPECT_EQ(grid[5][5], 3.0);
        // Just the total is logged. The lines for single cells belong to the search.
        EXPECT_EQ(h.ModelLog(), "in " + h.f.Path("holes.asc") + ": 1 nodata values replaced!\n\n");
        for (const std::string& line : h.f.Entries()) EXPECT_EQ(line.find("replaced by"), std::string::npos);
    }
}

TEST(GridReader, HoleTooBigToFill)
{
    // Only (1, 8) holds a value: every hole of rows 1..4 reaches it within
    // radius 10, the hole at row 5, column 1 does not.
    const auto onlyCorner = [](int r, int c) { return r == 1 && c == 8 ? 18.0 : -9999.0; };
    {
        GridFixture f;
        WriteFile(f.Path("big.asc"), ModelAscii(onlyCorner));
        Grid2D grid;
        // Cell (5, 1) is 4 rows and 7 columns from the value, 11 in all, one more than the search
        // allows; (4, 1) with 3 + 7 = 10 is still filled. One unfillable hole stops the whole read
        // with 25.
        EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("big.asc", grid, GridReadOptions{}); }), 25);
        const std::string path = f.Path("big.asc");
        // The position is given as x/y, column first, so 1/5 means row 5, column 1.
        EXPECT_TRUE(f.Logged(0, "In " + path + " is a too big hole at x/y = 1/5!"));
        const std::string modelLog = ReadFile(f.Path("modell_0.log"));
        // Cells are handled row by row from the north, so the last cell filled before the stop is
        // already in the log.
        EXPECT_NE(modelLog.find("y: 4 x: 1  in " + path + " -9999.000000 replaced by 18.000000!\n"), std::string::npos);
        EXPECT_NE(modelLog.find("In " + path + " is a too big hole at x/y = 1/5\n!\n"), std::string::npos);
    }
    {
        GridFixture f;
        WriteFile(f.Path("big.asc"), ModelAscii(onlyCorner));
        Grid2D grid;
        // The same file without strict: the hole takes the default and the read goes through.
        f.probe().ReadGrid("big.asc", grid, GridReadOptions{.defaultValue = 2.0, .strict = false});
        EXPECT_EQ(grid[5][1], 2.0);
        EXPECT_EQ(grid[1][8], 18.0);
    }
}

TEST(GridReader, HolesTooLargeTakeTheDefaultWithOneWarning)
{
    // Only (1, 8) holds a value: it reaches every hole within radius 10
    // except (5, 1), (6, 1) and (6, 2).
    GridFixture f;
    WriteFile(f.Path("big.asc"), ModelAscii([](int r, int c) { return r == 1 && c == 8 ? 18.0 : -9999.0; }));
    Grid2D grid;
    f.probe().ReadGrid("big.asc", grid, GridReadOptions{.defaultValue = 0.0, .defaultForLargeHoles = true});
    const std::string path = f.Path("big.asc");
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            // These three are 11, 12 and 11 steps from (1, 8), while (5, 2) and (6, 3) are exactly
            // 10 and are filled with 18.
            const bool tooFar = (r == 5 && c == 1) || (r == 6 && c <= 2);
            EXPECT_EQ(grid[r][c], tooFar ? 0.0 : 18.0) << r << "/" << c;
        }
    }
    // Filled holes are not reported one by one; the defaulted ones once.
    const auto entries = f.Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(),
                         DiagLine(2, "In " + path + ": 3 nodata values without a valid cell within 10 cells set to 0")),
              1);
    for (const std::string& line : entries) EXPECT_EQ(line.find("replaced by"), std::string::npos);
    // All 48 cells but the one with a value: the total includes the three that took the default.
    EXPECT_EQ(ReadFile(f.Path("modell_0.log")), "in " + path + ": 47 nodata values replaced!\n\n");

    // Without holes that large: no warning.
    GridFixture g;
    // The hole at (2, 2) has valid neighbours, so the search finds a value at once and the default
    // of 0 is not used.
    WriteFile(g.Path("small.asc"), ModelAscii([](int r, int c) { return r == 2 && c == 2 ? -9999.0 : 4.0; }));
    g.probe().ReadGrid("small.asc", grid, GridReadOptions{.defaultValue = 0.0, .defaultForLargeHoles = true});
    EXPECT_EQ(grid[2][2], 4.0);
    for (const std::string& line : g.Entries()) EXPECT_EQ(line.find("WARNING"), std::string::npos);
}

TEST(GridReader, CellsOutsideTheZoneBecomeNodataOnlyWhenAHoleWasFilled)
{
    for (const bool withHole : {false, true}) {
        SCOPED_TRACE(withHole);
        GridFixture f;
        f.zone[1][1] = -9999.0;  // outside the zone
        WriteFile(f.Path("g.asc"), ModelAscii([&](int r, int c) { return withHole && r == 3 && c == 3 ? -9999.0 : 5.0; }));
        Grid2D grid;
        f.probe().ReadGrid("g.asc", grid, GridReadOptions{});
        // The file holds 5 at (1, 1) in both rounds. Without a hole that value stays, so a caller
        // cannot count on nodata outside the zone after a read with filling.
        EXPECT_EQ(grid[1][1], withHole ? -9999.0 : 5.0);
        EXPECT_EQ(grid[3][3], 5.0);
    }
}

TEST(GridReader, HolesAreCellsOfTheFilesNodata)
{
    GridFixture f;
    // The file's nodata -99999 becomes the model's, so its cells are holes,
    // as is a cell holding the model's nodata.
    WriteFile(f.Path("g.asc"), ModelAscii([](int r, int c) { return r == 2 && c == 2   ? -99999.0
                                                                     : r == 5 && c == 6 ? -9999.0
                                                                                        : 4.0; },
                                          -99999));
    Grid2D grid;
    f.probe().ReadGrid("g.asc", grid, GridReadOptions{.fillMode = 2, .defaultValue = 1.5});
    // Both kinds of hole take 1.5, a value the file does not contain, so a hole that was missed
    // would stand out.
    EXPECT_EQ(grid[2][2], 1.5);
    EXPECT_EQ(grid[5][6], 1.5);
}

TEST(GridReader, HoleFillingNeedsTheZoneGridAndTheModelLog)
{
    {
        GridFixture f;
        // Takes the data away from the table entry that the hole filling uses as its zone grid.
        f.table[1].data = nullptr;
        WriteFile(f.Path("g.asc"), ModelAscii(RowColumn));
        Grid2D grid;
        // The file has no hole at all, and still the read stops with 33: the zone grid is asked
        // for before any cell is looked at.
        EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("g.asc", grid, GridReadOptions{}); }), 33);
        // Without filling the zone grid is not needed.
        EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("g.asc", grid, kPlain); }), -1);
    }
    {
        GridFixture f;
        // A directory with the name of the log file makes opening that file for writing fail.
        std::filesystem::create_directory(f.Path("modell_0.log"));
        WriteFile(f.Path("g.asc"), ModelAscii(RowColumn));
        Grid2D grid;
        // Again without any hole in the file, so the log is opened whenever filling is asked for
        // and not at the first replacement.
        EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("g.asc", grid, GridReadOptions{}); }), 5);
        EXPECT_TRUE(f.Logged(0, "error opening log file modell_0.log"));
    }
}

}  // namespace grid_reader_test
