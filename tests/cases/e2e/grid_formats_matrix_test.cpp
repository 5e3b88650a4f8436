// End-to-end: the whole valley's zone, elevation and land-use grids in the
// forms GIS tools write them. Each variant rewrites one or all three of the
// example's ASCII grids (another nodata value, centre headers, keys in
// another case, no nodata line, exponent notation, CR LF line ends, extra
// rows and columns on the same lattice, a cell size and corner within the
// lattice's tolerances) and runs the real orvanvzo64 on it: every output
// file must hold the bytes of the run on the canonical grids, and nothing
// may be resampled.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace grid_formats_matrix_test {

namespace fs = std::filesystem;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

constexpr double kNodata = -9999.0;

// An ASCII grid as the generator writes it: rows from the north.
struct AsciiGrid {
    int ncols = 0;
    int nrows = 0;
    double xll = 0.0;
    double yll = 0.0;
    double cellsize = 0.0;
    std::vector<double> cells;  // row by row
};

AsciiGrid ReadGrid(const fs::path& path)
{
    std::istringstream in(ReadFile(path));
    AsciiGrid g;
    std::string word;
    double nodata = 0.0;
    in >> word >> g.ncols >> word >> g.nrows >> word >> g.xll >> word >> g.yll >> word >> g.cellsize >> word >>
        nodata;
    double v = 0.0;
    while (in >> v) g.cells.push_back(v == nodata ? kNodata : v);
    return g;
}

enum class KeyCase { Lower, Upper, Capitalised };

// How a variant writes a grid.
struct Form {
    double nodata = kNodata;  // written for the grid's nodata cells
    KeyCase keys = KeyCase::Lower;
    bool centre = false;      // xllcenter / yllcenter
    bool nodataLine = true;
    bool exponent = false;    // every number in exponent notation
    bool crlf = false;
    int west = 0, east = 0, south = 0, north = 0;  // extra nodata cells around
    double cellsizeFactor = 1.0;
    double cornerCells = 0.0;  // corner moved east and north by this share of a cell
};

std::string Key(const char* lower, KeyCase keys)
{
    std::string key = lower;
    for (size_t i = 0; i < key.size(); ++i) {
        const bool upper = keys == KeyCase::Upper || (keys == KeyCase::Capitalised && i == 0);
        if (upper) key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
    }
    return key;
}

std::string Number(double v, bool exponent)
{
    char text[64];
    std::snprintf(text, sizeof text, exponent ? "%.16e" : "%.17g", v);
    return text;
}

std::string Write(const AsciiGrid& g, const Form& f)
{
    const std::string eol = f.crlf ? "\r\n" : "\n";
    const int ncols = g.ncols + f.west + f.east;
    const int nrows = g.nrows + f.south + f.north;
    const double cs = g.cellsize * f.cellsizeFactor;
    double x = g.xll - f.west * g.cellsize + f.cornerCells * g.cellsize;
    double y = g.yll - f.south * g.cellsize + f.cornerCells * g.cellsize;
    if (f.centre) {
        x += cs / 2.0;
        y += cs / 2.0;
    }
    std::string text;
    text += Key("ncols", f.keys) + " " + Number(ncols, f.exponent) + eol;
    text += Key("nrows", f.keys) + " " + Number(nrows, f.exponent) + eol;
    text += Key(f.centre ? "xllcenter" : "xllcorner", f.keys) + " " + Number(x, f.exponent) + eol;
    text += Key(f.centre ? "yllcenter" : "yllcorner", f.keys) + " " + Number(y, f.exponent) + eol;
    text += Key("cellsize", f.keys) + " " + Number(cs, f.exponent) + eol;
    if (f.nodataLine) text += Key("nodata_value", f.keys) + " " + Number(f.nodata, f.exponent) + eol;
    for (int r = 1; r <= nrows; ++r) {
        const int row = r - f.north;
        for (int c = 1; c <= ncols; ++c) {
            const int column = c - f.west;
            const bool inside = row >= 1 && row <= g.nrows && column >= 1 && column <= g.ncols;
            const double v = inside ? g.cells[static_cast<size_t>((row - 1) * g.ncols + column - 1)] : kNodata;
            if (c > 1) text += ' ';
            text += Number(v == kNodata ? f.nodata : v, f.exponent);
        }
        text += eol;
    }
    return text;
}

// The grids a variant rewrites.
enum Grids { kZone = 1, kDem = 2, kLanduse = 4, kAll = 7 };

struct Variant {
    const char* name;
    int grids;
    Form form;
};

// Every file of out/ by name.
std::map<std::string, std::string> Outputs(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder / "out")) {
        files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

ProcessResult RunModel(const fs::path& folder)
{
    return RunProcess("/usr/bin/env", {"OMP_NUM_THREADS=1", "OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"),
                                       "basin.ctl"},
                      folder, {}, 120);
}

// Lines of the diagnostics that say a grid was resampled.
int ResampledLines(const fs::path& folder, const std::string& name)
{
    int lines = 0;
    for (const std::string& line : DiagMessageLines(folder / "Orvan_Diag.xml")) {
        if (line.find(name + " lies on another lattice") != std::string::npos) ++lines;
    }
    return lines;
}

}  // namespace

TEST(GridFormatsMatrix, EveryFormGivesTheCanonicalOutputs)
{
    TempDir dir;
    const fs::path base = dir.path() / "canonical";
    fs::create_directories(base);
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"), {base.string(), "--whole", "--days", "1"}, base);
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::map<std::string, AsciiGrid> grids = {{"zone.asc", ReadGrid(base / "zone.asc")},
                                                    {"dem.asc", ReadGrid(base / "dem.asc")},
                                                    {"landuse.asc", ReadGrid(base / "landuse.asc")}};
    fs::copy(base, dir.path() / "template", fs::copy_options::recursive);
    const ProcessResult canonicalRun = RunModel(base);
    ASSERT_EQ(canonicalRun.exitStatus, 0) << canonicalRun.out << canonicalRun.err;
    const std::map<std::string, std::string> canonical = Outputs(base);
    ASSERT_GT(canonical.size(), 20u);

    const double kFloatNodata = -3.4028234663852886e38;
    const std::vector<Variant> variants = {
        {"nodata -32768", kAll, {.nodata = -32768}},
        {"nodata -3.4e38", kAll, {.nodata = kFloatNodata}},
        {"nodata 0", kAll, {.nodata = 0}},
        {"zone grid with 0 outside", kZone, {.nodata = 0}},
        {"centre headers", kAll, {.centre = true}},
        {"keys in capitals", kAll, {.keys = KeyCase::Upper}},
        {"keys capitalised, centres", kAll, {.keys = KeyCase::Capitalised, .centre = true}},
        {"no nodata line", kAll, {.nodataLine = false}},
        {"exponent notation", kAll, {.nodata = -32768, .exponent = true}},
        {"CR LF", kAll, {.nodata = 0, .crlf = true}},
        {"one extra row and column around", kDem | kLanduse, {.west = 1, .east = 1, .south = 1, .north = 1}},
        {"three extra rows north, two columns west", kDem | kLanduse, {.west = 2, .north = 3}},
        {"extra cells, nodata -32768, centres", kDem | kLanduse,
         {.nodata = -32768, .centre = true, .east = 3, .south = 2}},
        {"cell size 1e-6 larger (100.0001)", kDem | kLanduse, {.cellsizeFactor = 1.000001}},
        {"corner 1e-3 cells off", kDem | kLanduse, {.cornerCells = 1e-3}},
        {"corner below by 1e-3 cells, extra cells", kDem | kLanduse, {.west = 1, .south = 1, .cornerCells = -9e-4}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path folder = dir.path() / ("variant_" + std::to_string(&v - variants.data()));
        fs::copy(dir.path() / "template", folder, fs::copy_options::recursive);
        const std::vector<std::pair<int, std::string>> files = {{kZone, "zone.asc"}, {kDem, "dem.asc"},
                                                                {kLanduse, "landuse.asc"}};
        for (const auto& [bit, name] : files) {
            if ((v.grids & bit) != 0) WriteFile(folder / name, Write(grids.at(name), v.form));
        }
        const ProcessResult run = RunModel(folder);
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        const std::map<std::string, std::string> outputs = Outputs(folder);
        EXPECT_EQ(outputs.size(), canonical.size());
        for (const auto& [name, bytes] : canonical) {
            const auto found = outputs.find(name);
            ASSERT_NE(found, outputs.end()) << name;
            EXPECT_TRUE(found->second == bytes) << name << " differs";
        }
        for (const auto& [bit, name] : files) EXPECT_EQ(ResampledLines(folder, name), 0) << name;
    }
}

TEST(GridFormatsMatrix, AnElevationGridOnAnotherLatticeIsResampledAndSaysSoOnce)
{
    TempDir dir;
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"), {dir.path().string(), "--whole", "--days", "2"}, dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    // Each cell split into four of 50 m: the centres of the model's cells
    // fall on corners shared by four equal cells.
    const AsciiGrid dem = ReadGrid(dir.path() / "dem.asc");
    AsciiGrid fine = dem;
    fine.ncols = 2 * dem.ncols;
    fine.nrows = 2 * dem.nrows;
    fine.cellsize = dem.cellsize / 2.0;
    fine.cells.clear();
    for (int r = 0; r < fine.nrows; ++r) {
        for (int c = 0; c < fine.ncols; ++c) {
            fine.cells.push_back(dem.cells[static_cast<size_t>(r / 2 * dem.ncols + c / 2)]);
        }
    }
    WriteFile(dir.path() / "dem.asc", Write(fine, Form{}));
    const ProcessResult run = RunModel(dir.path());
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(ResampledLines(dir.path(), "dem.asc"), 1);
    bool named = false;
    for (const std::string& line : DiagMessageLines(dir.path() / "Orvan_Diag.xml")) {
        named = named || line.find("from its own geometry (ncols 80, nrows 60, xllcorner 600000, yllcorner 5200000, "
                                   "cellsize 50;") != std::string::npos;
    }
    EXPECT_TRUE(named);
}

}  // namespace grid_formats_matrix_test
