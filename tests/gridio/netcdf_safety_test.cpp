// Outside files that must not lose cells, overflow a buffer or exhaust
// memory: netCDF files without fill attributes, malformed "time", data and
// coordinate variables, classic files whose record count claims more than
// the file holds, and a GIF whose screen is far larger than its bytes. The
// malformed netCDF files are written with the netCDF C library, as a foreign
// program would write them.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "gridio/netcdf_grids.h"
#include "tests/gridio/grid_io_fixture.h"
#include "tests/support/test_support.h"

namespace netcdf_safety_test {

using namespace gridtest;

namespace {

// Fails the test when a call of the C library does not succeed.
void Ok(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// Ids of what a `Layout` defined, for its `fill` step.
struct Defined {
    int file = 0;
    int x = 0;
    int y = 0;
    int time = 0;
    int data = 0;
};

// A classic file of the fixture's model grid (8 columns, 6 rows, corner
// 3500000/5500000, cell size 100): "x" and "y" (falling), an unlimited
// "time" with one record and variable "time" on it, and the data variable
// lu(time, x, y) holding column - 3, no fill attributes. `define` may add
// to or change the definitions before the data is written.
void ModelGridFile(const std::string& path, const std::function<void(int, Defined&)>& define = {},
                   const std::vector<std::pair<std::string, double>>& attributes = {})
{
    int nc = 0;
    Ok(nc_create(path.c_str(), NC_CLOBBER, &nc));
    int timeDim = 0;
    int xDim = 0;
    int yDim = 0;
    Ok(nc_def_dim(nc, "time", NC_UNLIMITED, &timeDim));
    Ok(nc_def_dim(nc, "x", 8, &xDim));
    Ok(nc_def_dim(nc, "y", 6, &yDim));
    Defined d;
    d.file = nc;
    Ok(nc_def_var(nc, "x", NC_DOUBLE, 1, &xDim, &d.x));
    Ok(nc_def_var(nc, "y", NC_DOUBLE, 1, &yDim, &d.y));
    Ok(nc_def_var(nc, "time", NC_DOUBLE, 1, &timeDim, &d.time));
    const int dims[] = {timeDim, xDim, yDim};
    Ok(nc_def_var(nc, "lu", NC_DOUBLE, 3, dims, &d.data));
    for (const auto& [name, value] : attributes) Ok(nc_put_att_double(nc, d.data, name.c_str(), NC_DOUBLE, 1, &value));
    if (define) define(nc, d);
    Ok(nc_enddef(nc));
    double xs[8];
    for (int i = 0; i < 8; ++i) xs[i] = 3500000.0 + 100.0 * i;
    double ys[6];
    for (int j = 0; j < 6; ++j) ys[j] = 5500000.0 + 100.0 * (5 - j);
    const size_t zero = 0;
    const size_t eight = 8;
    const size_t six = 6;
    Ok(nc_put_vara_double(nc, d.x, &zero, &eight, xs));
    Ok(nc_put_vara_double(nc, d.y, &zero, &six, ys));
    std::vector<double> field;  // field order: column by column
    for (int c = 1; c <= 8; ++c) {
        for (int r = 1; r <= 6; ++r) field.push_back(c - 3.0);
    }
    const size_t start[] = {0, 0, 0};
    const size_t count[] = {1, 8, 6};
    Ok(nc_put_vara_double(nc, d.data, start, count, field.data()));
    Ok(nc_close(nc));
}

// Overwrites the record count of a classic file (bytes 4 to 7, big-endian).
void PatchRecordCount(const std::string& path, uint32_t records)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4);
    const char bytes[] = {static_cast<char>(records >> 24), static_cast<char>(records >> 16),
                          static_cast<char>(records >> 8), static_cast<char>(records)};
    file.write(bytes, 4);
}

// The last entry is FATAL and names the file.
void ExpectFatalNaming(GridFixture& f, const std::string& path)
{
    const std::vector<std::string> entries = f.Entries();
    ASSERT_FALSE(entries.empty());
    const std::string fatalStart = DiagLine(0, "@@").substr(0, DiagLine(0, "@@").find("@@"));
    EXPECT_EQ(entries.back().rfind(fatalStart, 0), 0u) << entries.back();
    EXPECT_NE(entries.back().find(path), std::string::npos) << entries.back();
}

}  // namespace

// Without "_FillValue" or "missing_value" no value is missing: the zeros of
// column 3 stay zeros in the grid reader and the stack reader, and a raw 0
// is unpacked like any other value.
TEST(NetcdfSafety, NoFillAttributesKeepsTheZeros)
{
    GridFixture f;
    ModelGridFile(f.Path("lu.nc"));
    Grid2D grid;
    f.probe().ReadGrid("lu.nc<lu>0", grid, {.fillMode = 1, .verbose = false});
    Stack3D stack;
    ASSERT_EQ(f.probe().ReadStack("lu.nc", stack, 0), 0);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            EXPECT_EQ(grid[r][c], c - 3.0) << r << "/" << c;
            EXPECT_EQ(stack[r][c][0], c - 3.0) << r << "/" << c;
        }
    }

    GridFixture g;
    ModelGridFile(g.Path("packed.nc"), {}, {{"scale_factor", 2.0}, {"add_offset", 1.0}});
    Grid2D packed;
    g.probe().ReadGrid("packed.nc<lu>0", packed, {.fillMode = 0, .verbose = false});
    EXPECT_EQ(packed[1][3], 1.0) << "a raw 0 is unpacked";
    EXPECT_EQ(packed[1][5], 5.0);

    // A file that gives its missing value still has it replaced.
    GridFixture h;
    ModelGridFile(h.Path("fill.nc"), {}, {{"_FillValue", 2.0}});
    Grid2D filled;
    h.probe().ReadGrid("fill.nc<lu>0", filled, {.fillMode = 0, .verbose = false});
    EXPECT_EQ(filled[1][3], 0.0);
    EXPECT_EQ(filled[1][5], -9999.0);
}

// A "time" variable of two dimensions, or on another dimension than "time",
// is refused when a date is looked up, with the reader's code and the file
// named; nothing is read past a buffer.
TEST(NetcdfSafety, MalformedTimeVariableIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(int, Defined&)> define;
    };
    const std::vector<Case> cases = {
        {"two dimensions (time=1, nv=4000)",
         [](int nc, Defined& d) {
             int nv = 0;
             Ok(nc_def_dim(nc, "nv", 4000, &nv));
             int timeDim = 0;
             Ok(nc_inq_dimid(nc, "time", &timeDim));
             Ok(nc_rename_var(nc, d.time, "time_old"));
             const int dims[] = {timeDim, nv};
             Ok(nc_def_var(nc, "time", NC_DOUBLE, 2, dims, &d.time));
         }},
        {"on another dimension (time=1, t=5000)",
         [](int nc, Defined& d) {
             int t = 0;
             Ok(nc_def_dim(nc, "t", 5000, &t));
             Ok(nc_rename_var(nc, d.time, "time_old"));
             Ok(nc_def_var(nc, "time", NC_DOUBLE, 1, &t, &d.time));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        ModelGridFile(f.Path("lu.nc"), c.define);
        f.probe().SetCurrentStepDate(ModelDate{2020, 3, 5, 7, 0});
        Grid2D grid;
        EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("lu.nc", grid, {.fillMode = 0, .verbose = false, .useDate = true}); }),
                  err::kGridOpenWrite);
        ExpectFatalNaming(f, "lu.nc");

        // ReadNcTime reads the same variable.
        GridFixture g;
        ModelGridFile(g.Path("lu.nc"), c.define);
        NcFileCache cache(&g.log);
        std::string reference = g.Path("lu.nc") + "<lu>0";
        NcGridInfo info;
        std::vector<double> values;
        cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
        EXPECT_EQ(CodeOf([&] { ReadNcTime(cache, g.Path("lu.nc"), 0); }), err::kGridOpenWrite);
        ExpectFatalNaming(g, "lu.nc");
    }
}

// Files that claim more than they hold, and variables of the wrong shape,
// end with the reader's code and a FATAL entry naming the file, at once.
TEST(NetcdfSafety, ImplausibleFilesAreRefusedWithoutAllocating)
{
    struct Case {
        const char* name;
        std::function<void(int, Defined&)> define;
        uint32_t records;  // patched record count, 0 to keep it
        bool stack;        // read as a stack, else as a grid
        std::string reference = "lu.nc";  // a grid of this reference; by date without an index
    };
    const std::vector<Case> cases = {
        {"record count 2^31 - 1 on the time axis", {}, 0x7fffffffu, false},
        {"record count 2^24 as stack levels", {}, 0x01000000u, true},
        {"a data variable of four dimensions",
         [](int nc, Defined& d) {
             int z = 0;
             Ok(nc_def_dim(nc, "z", 2, &z));
             int ids[3];
             Ok(nc_inq_vardimid(nc, d.data, ids));
             const int dims[] = {ids[0], ids[1], ids[2], z};
             int four = 0;
             Ok(nc_def_var(nc, "lu4", NC_DOUBLE, 4, dims, &four));
         },
         0, false, "lu.nc<lu4>0"},
        {"a \"y\" variable of two dimensions",
         [](int nc, Defined& d) {
             int ids[3];
             Ok(nc_inq_vardimid(nc, d.data, ids));
             Ok(nc_rename_var(nc, d.y, "y_old"));
             const int dims[] = {ids[2], ids[1]};
             int y2 = 0;
             Ok(nc_def_var(nc, "y", NC_DOUBLE, 2, dims, &y2));
         },
         0, true},
        {"an \"x\" variable of two dimensions",
         [](int nc, Defined& d) {
             int ids[3];
             Ok(nc_inq_vardimid(nc, d.data, ids));
             Ok(nc_rename_var(nc, d.x, "x_old"));
             const int dims[] = {ids[1], ids[2]};
             int x2 = 0;
             Ok(nc_def_var(nc, "x", NC_DOUBLE, 2, dims, &x2));
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        ModelGridFile(f.Path("lu.nc"), c.define);
        if (c.records != 0) PatchRecordCount(f.Path("lu.nc"), c.records);
        const auto start = std::chrono::steady_clock::now();
        int code = 0;
        if (c.stack) {
            Stack3D stack;
            code = CodeOf([&] { f.probe().ReadStack("lu.nc", stack, 0); });
        } else {
            f.probe().SetCurrentStepDate(ModelDate{2020, 3, 5, 7, 0});
            const bool byDate = c.reference.find('<') == std::string::npos;
            Grid2D grid;
            code = CodeOf([&] {
                f.probe().ReadGrid(c.reference, grid, {.fillMode = 0, .verbose = false, .useDate = byDate});
            });
        }
        EXPECT_EQ(code, err::kGridOpenWrite);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        ExpectFatalNaming(f, "lu.nc");
    }
}

// A 13-byte GIF whose screen is 65535 x 65535: the grid reader refuses it
// (code 22) before it allocates the pixel matrix.
TEST(GifSafety, ScreenLargerThanTheFileIsRefused)
{
    GridFixture f;
    const std::string fixture = testsupport::SourcePath("tests/gridio/fixtures/huge_screen.gif").string();
    ASSERT_EQ(ReadFile(fixture), std::string("GIF87a\xff\xff\xff\xff\x00\x00\x00", 13));
    std::filesystem::copy_file(fixture, f.Path("huge.gif"));
    const auto start = std::chrono::steady_clock::now();
    Grid2D grid;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("huge.gif", grid, {.fillMode = 0, .verbose = false}); }), err::kGridFormat);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(f.Logged(0, "error reading GIF " + f.Path("huge.gif") +
                                " (logical screen of 65535 x 65535 pixels is more than a file of 13 bytes can fill)"));
}

namespace {

// Big-endian 32-bit number.
std::string Be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A classic header, written by hand: the library refuses to write these.
std::string ClassicHeader(const std::string& dimensionName, uint32_t attributeCount)
{
    std::string bytes = "CDF\x01" + Be32(0);
    bytes += Be32(0x0A) + Be32(1) + Be32(static_cast<uint32_t>(dimensionName.size())) + dimensionName;
    bytes.append((4 - dimensionName.size() % 4) % 4, '\0');
    bytes += Be32(2);
    if (attributeCount == 0) {
        bytes += Be32(0) + Be32(0);
    } else {
        bytes += Be32(0x0C) + Be32(1) + Be32(1) + "a" + std::string(3, '\0') + Be32(NC_DOUBLE) + Be32(attributeCount);
    }
    bytes += Be32(0) + Be32(0);  // no variables
    return bytes;
}

}  // namespace

// Names longer than the netCDF limit (the C++ interface copies them into a
// buffer of that size) and counts larger than the file are refused before
// the library reads the header.
TEST(NetcdfSafety, DamagedClassicHeadersAreRefusedBeforeTheLibraryReadsThem)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"a dimension name of 300 characters", ClassicHeader(std::string(300, 'x'), 0),
         "a name longer than 256 characters"},
        {"an attribute of 2^28 doubles", ClassicHeader("x", 1u << 28), "a count larger than the file"},
        {"a header that ends early", ClassicHeader("x", 0).substr(0, 24), "it ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        WriteFile(f.Path("bad.nc"), c.bytes);
        NcFileCache cache(&f.log);
        std::string reference = f.Path("bad.nc");
        NcGridInfo info;
        std::vector<double> values;
        EXPECT_EQ(CodeOf([&] { cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1); }),
                  err::kGridOpenWrite);
        const auto entries = f.Entries();
        EXPECT_NE(std::find(entries.begin(), entries.end(), DiagLine(0, "exception occured when reading from netCDF file " + f.Path("bad.nc") +
                                    ". Internal message is: the header of the classic netCDF file is damaged: " +
                                    c.what)), entries.end()) << (entries.empty() ? "" : entries.back());
    }
}

// A time value that no calendar date can represent (NaN, 1e300) is refused
// with 1101 before it is converted.
TEST(NetcdfSafety, TimeValuesOutsideTheCalendarAreRefused)
{
    for (const double value : {std::nan(""), 1e300, -1e300}) {
        SCOPED_TRACE(value);
        GridFixture f;
        ModelGridFile(f.Path("lu.nc"));
        {
            int nc = 0;
            Ok(nc_open(f.Path("lu.nc").c_str(), NC_WRITE, &nc));
            int timeVar = 0;
            Ok(nc_inq_varid(nc, "time", &timeVar));
            const size_t zero = 0;
            Ok(nc_put_var1_double(nc, timeVar, &zero, &value));
            Ok(nc_close(nc));
        }
        NcFileCache cache(&f.log);
        std::string reference = f.Path("lu.nc") + "<lu>0";
        NcGridInfo info;
        std::vector<double> values;
        cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
        EXPECT_EQ(CodeOf([&] { ReadNcTime(cache, f.Path("lu.nc"), 0); }), err::kNetcdfTimeInvalid);
    }
}

}  // namespace netcdf_safety_test
