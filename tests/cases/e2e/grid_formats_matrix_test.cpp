// End-to-end: the whole valley's zone, elevation and land-use grids in the
// forms GIS tools write them. Each variant rewrites one or all three of the
// example's ASCII grids (another nodata value, centre headers, keys in
// another case, no nodata line, exponent notation, CR LF line ends, extra
// rows and columns on the same lattice, a cell size and corner within the
// lattice's tolerances) and runs the real orvanvzo64 on it: every output
// file must hold the bytes of the run on the canonical grids, and nothing
// may be resampled.
//
// The same small valley (8 x 6 cells) then runs on its input grids in the
// model's other forms (binary double and single, netCDF with either row order
// and either dimension order) and must give the bytes of the ASCII run; and a
// run split in two continues from end-state grids in every form the model
// writes: to the byte from the forms that carry every double (binary double,
// netCDF double), within the form's rounding and with the same nodata cells
// from the others (ASCII "%g", single precision), on a basin whose corner no
// float holds, so that a single header rounds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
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

namespace {

// The input grids of the whole valley, each as the generator writes it.
const std::vector<std::string> kWholeInputGrids = {"zone", "dem", "landuse", "albedo", "soil", "icefirn"};

double RoundedToSingle(double v)
{
    return static_cast<double>(static_cast<float>(v));
}

// A binary grid: twelve header values (corner, cell size, -9999 in field 6,
// statistics left 0), then the rows from the north, little-endian.
std::string BinaryGrid(const AsciiGrid& g, bool single)
{
    std::string bytes;
    const auto put = [&bytes, single](double v) {
        const uint64_t bits = single ? std::bit_cast<uint32_t>(static_cast<float>(v)) : std::bit_cast<uint64_t>(v);
        for (int b = 0; b < (single ? 4 : 8); ++b) bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
    };
    for (const double v : {static_cast<double>(g.ncols), static_cast<double>(g.nrows), g.xll, g.yll, g.cellsize,
                           kNodata, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}) {
        put(v);
    }
    for (const double v : g.cells) put(v);
    return bytes;
}

// How a netCDF input file lays out its variable.
struct NcLayout {
    bool southFirst = false;  // "y" rising: the first row is the southern one
    bool columnsOuter = false;  // (time, x, y) in place of (time, y, x)
    bool single = false;  // a float variable
};

// The CDL text of a grid as one slice of variable `name` with the "x" and
// "y" coordinates of the cells' lower-left corners; ncgen turns it into the file.
std::string NcText(const AsciiGrid& g, const std::string& name, const NcLayout& layout)
{
    std::vector<int> rows;  // the grid's rows (0 = north) in the order of "y"
    for (int r = 0; r < g.nrows; ++r) rows.push_back(layout.southFirst ? g.nrows - 1 - r : r);
    std::string text = "netcdf input {\ndimensions:\n time = UNLIMITED ;\n y = " + std::to_string(g.nrows) +
                       " ;\n x = " + std::to_string(g.ncols) +
                       " ;\nvariables:\n double time(time) ;\n double x(x) ;\n double y(y) ;\n " +
                       (layout.single ? "float " : "double ") + name +
                       (layout.columnsOuter ? "(time, x, y)" : "(time, y, x)") + " ;\n  " + name +
                       ":_FillValue = -9999." + (layout.single ? "f" : "") + " ;\ndata:\n time = 0 ;\n x = ";
    for (int c = 0; c < g.ncols; ++c) text += (c > 0 ? ", " : "") + Number(g.xll + c * g.cellsize, false);
    text += " ;\n y = ";
    for (size_t k = 0; k < rows.size(); ++k) {
        text += (k > 0 ? ", " : "") + Number(g.yll + (g.nrows - 1 - rows[k]) * g.cellsize, false);
    }
    text += " ;\n " + name + " = ";
    std::vector<double> order;
    const auto cell = [&g](int r, int c) { return g.cells[static_cast<size_t>(r * g.ncols + c)]; };
    if (layout.columnsOuter) {
        for (int c = 0; c < g.ncols; ++c) {
            for (const int r : rows) order.push_back(cell(r, c));
        }
    } else {
        for (const int r : rows) {
            for (int c = 0; c < g.ncols; ++c) order.push_back(cell(r, c));
        }
    }
    for (size_t k = 0; k < order.size(); ++k) text += (k > 0 ? ", " : "") + Number(order[k], false);
    return text + " ;\n}\n";
}

// Writes `file` from the CDL text with ncgen (Debian netcdf-bin).
void WriteNetcdf(const fs::path& file, const std::string& cdl)
{
    const fs::path text = file.string() + ".cdl";
    WriteFile(text, cdl);
    const ProcessResult made = RunProcess("/usr/bin/ncgen", {"-o", file.string(), text.string()}, file.parent_path());
    ASSERT_EQ(made.exitStatus, 0) << "ncgen (Debian netcdf-bin) " << made.err;
    fs::remove(text);
}

void Generate(const fs::path& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {folder.string()};
    all.insert(all.end(), args.begin(), args.end());
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), all, folder.parent_path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
}

void ReplaceInFile(const fs::path& path, const std::string& from, const std::string& to)
{
    std::string text = ReadFile(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << path;
    text.replace(at, from.size(), to);
    WriteFile(path, text);
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// An input form: how a grid goes into the file the control file names, and
// whether the reference run needs the grids' single-rounded values.
struct InputForm {
    const char* name;
    bool singleRounded;
    std::function<void(const fs::path& folder, const std::string& grid, const AsciiGrid& g)> write;
};

void AsNetcdf(const fs::path& folder, const std::string& grid, const AsciiGrid& g, const NcLayout& layout)
{
    WriteNetcdf(folder / (grid + ".nc"), NcText(g, grid, layout));
    fs::remove(folder / (grid + ".asc"));
    std::string control = ReadFile(folder / "basin.ctl");
    control = Replaced(control, "\n" + grid + ".asc", "\n" + grid + ".nc<" + grid + ">0");
    WriteFile(folder / "basin.ctl", control);
}

}  // namespace

TEST(GridFormatsMatrix, EveryInputFormGivesTheOutputsOfTheAsciiGrids)
{
    TempDir dir;
    const fs::path made = dir.path() / "made";
    Generate(made, {"--whole", "--size", "8x6", "--days", "1"});
    std::map<std::string, AsciiGrid> grids;
    for (const std::string& grid : kWholeInputGrids) grids[grid] = ReadGrid(made / (grid + ".asc"));

    // The ASCII runs the forms answer to: the grids as made, and their
    // values rounded to single precision (written with every digit).
    std::map<bool, std::map<std::string, std::string>> references;
    for (const bool rounded : {false, true}) {
        const fs::path folder = dir.path() / (rounded ? "ascii_single_rounded" : "ascii");
        fs::copy(made, folder, fs::copy_options::recursive);
        for (auto [grid, g] : grids) {
            if (rounded) {
                for (double& v : g.cells) v = RoundedToSingle(v);
            }
            WriteFile(folder / (grid + ".asc"), Write(g, Form{}));
        }
        const ProcessResult run = RunModel(folder);
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        references[rounded] = Outputs(folder);
    }
    ASSERT_GT(references[false].size(), 20u);

    const auto binary = [](bool single) {
        return [single](const fs::path& folder, const std::string& grid, const AsciiGrid& g) {
            WriteFile(folder / (grid + ".asc"), BinaryGrid(g, single));
        };
    };
    const auto netcdf = [](NcLayout layout) {
        return [layout](const fs::path& folder, const std::string& grid, const AsciiGrid& g) {
            AsNetcdf(folder, grid, g, layout);
        };
    };
    const std::vector<InputForm> forms = {
        {"binary double", false, binary(false)},
        {"binary single", true, binary(true)},
        {"netCDF, rows from the north, (time, y, x)", false, netcdf({})},
        {"netCDF float, rows from the south, (time, x, y)", true,
         netcdf({.southFirst = true, .columnsOuter = true, .single = true})},
    };
    for (const InputForm& form : forms) {
        SCOPED_TRACE(form.name);
        const fs::path folder = dir.path() / ("form_" + std::to_string(&form - forms.data()));
        fs::copy(made, folder, fs::copy_options::recursive);
        for (const auto& [grid, g] : grids) form.write(folder, grid, g);
        const ProcessResult run = RunModel(folder);
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        const std::map<std::string, std::string>& reference = references[form.singleRounded];
        const std::map<std::string, std::string> outputs = Outputs(folder);
        EXPECT_EQ(outputs.size(), reference.size());
        for (const auto& [name, bytes] : reference) {
            const auto found = outputs.find(name);
            ASSERT_NE(found, outputs.end()) << name;
            // The interpolators' tables name the zone grid as the control file does.
            const std::string output = Replaced(found->second, "zone.nc<zone>0", "zone.asc");
            EXPECT_TRUE(output == bytes) << name << " differs";
        }
        for (const std::string& grid : kWholeInputGrids) EXPECT_EQ(ResampledLines(folder, grid), 0) << grid;
    }
}

namespace {

// A binary double grid or stack of the model's output: header and cells.
struct BinaryDouble {
    std::vector<double> header;
    std::vector<double> cells;
};

std::optional<BinaryDouble> ReadBinaryDouble(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 96 || bytes.size() % 8 != 0) return std::nullopt;
    std::vector<double> values(bytes.size() / 8);
    for (size_t k = 0; k < values.size(); ++k) {
        uint64_t bits = 0;
        for (int b = 7; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(bytes[8 * k + b]);
        values[k] = std::bit_cast<double>(bits);
    }
    if (values[5] != kNodata) return std::nullopt;
    return BinaryDouble{{values.begin(), values.begin() + 12}, {values.begin() + 12, values.end()}};
}

// Moves the basin 0.3 m north in every grid of `folder` (and of its out/,
// where the first part's grids wait for the continued one): no float holds
// 5200000.3, the nearest is 5200000.5, two thousandths of a cell away.
void MoveCornerNorth(const fs::path& folder)
{
    for (const fs::path& dir : {folder, folder / "out"}) {
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".asc") continue;
            WriteFile(entry.path(),
                      Replaced(ReadFile(entry.path()), "yllcorner     5200000\n", "yllcorner     5200000.3\n"));
        }
    }
}

// The values of `variable` in the text ncdump prints ("_" is nodata).
std::vector<double> NcdumpValues(const std::string& text, const std::string& variable)
{
    std::vector<double> values;
    const size_t data = text.find("data:");
    if (data == std::string::npos) return values;
    const size_t at = text.find("\n " + variable + " =", data);
    if (at == std::string::npos) return values;
    const size_t first = text.find('=', at) + 1;
    std::istringstream in(text.substr(first, text.find(';', first) - first));
    for (std::string field; std::getline(in, field, ',');) {
        std::istringstream word(field);
        std::string value;
        word >> value;
        values.push_back(value == "_" ? kNodata : std::stod(value));
    }
    return values;
}

// An end-state form of the first part: the edit of its control file, and
// whether the continued part must give the unbroken run's bytes.
struct StateForm {
    const char* name;
    const char* edit;  // replaces "WriteDoubleGrids = 1"
    bool netcdf;
    bool exact;
};

}  // namespace

TEST(GridFormatsMatrix, ARunContinuesFromItsEndStateInEveryForm)
{
    TempDir dir;
    const fs::path unbroken = dir.path() / "unbroken";
    Generate(unbroken, {"--whole", "--size", "8x6", "--days", "2", "--start-day", "1"});
    MoveCornerNorth(unbroken);
    ASSERT_NE(ReadFile(unbroken / "zone.asc").find("yllcorner     5200000.3\n"), std::string::npos);
    const ProcessResult whole = RunModel(unbroken);
    ASSERT_EQ(whole.exitStatus, 0) << whole.out << whole.err;

    const std::vector<StateForm> forms = {
        // First: the netCDF row compares its values with this row's.
        {"binary double", "WriteDoubleGrids = 1", false, true},
        {"netCDF double", "WriteDoubleGrids = 1\nWriteNetcdfGrids = 1", true, true},
        {"binary single", "WriteDoubleGrids = 0", false, false},
        {"ASCII", "WriteAsciiGrids = 1", false, false},
    };
    for (const StateForm& form : forms) {
        SCOPED_TRACE(form.name);
        const fs::path folder = dir.path() / ("form_" + std::to_string(&form - forms.data()));
        fs::create_directories(folder);
        Generate(folder / "first", {"--whole", "--size", "8x6", "--days", "1", "--start-day", "1"});
        Generate(folder / "continued",
                 {"--whole", "--size", "8x6", "--days", "2", "--start-day", "2", "--state", "../first/out/"});
        MoveCornerNorth(folder / "first");
        ReplaceInFile(folder / "first" / "basin.ctl", "WriteDoubleGrids = 1", form.edit);
        const ProcessResult first = RunModel(folder / "first");
        ASSERT_EQ(first.exitStatus, 0) << first.out << first.err;
        if (form.netcdf && form.exact) {
            // The netCDF writer's own order, read by ncdump: "y" falling
            // (rows from the north), columns outer, the doubles of the
            // binary double run's first part (the table's first row).
            const ProcessResult dump = RunProcess(
                "/usr/bin/ncdump", {"-p", "17,17", "-v", "snowtotal,y", "first/out/snowtotal.grd.nc"}, folder);
            ASSERT_EQ(dump.exitStatus, 0) << "ncdump (Debian netcdf-bin) " << dump.err;
            const std::vector<double> ys = NcdumpValues(dump.out, "y");
            ASSERT_EQ(ys.size(), 6u) << dump.out;
            EXPECT_GT(ys.front(), ys.back());
            const std::vector<double> field = NcdumpValues(dump.out, "snowtotal");
            const std::optional<BinaryDouble> binary =
                ReadBinaryDouble(dir.path() / "form_0" / "first" / "out" / "snowtotal.grd");
            ASSERT_TRUE(binary.has_value());
            ASSERT_EQ(field.size(), binary->cells.size()) << dump.out;
            for (size_t r = 0; r < 6; ++r) {
                for (size_t c = 0; c < 8; ++c) EXPECT_EQ(field[c * 6 + r], binary->cells[r * 8 + c]) << r << " " << c;
            }
        }
        if (form.netcdf) {
            // The continued part reads the grids by the names the first
            // part wrote them under; netCDF adds ".nc" to each.
            for (const auto& entry : fs::directory_iterator(folder / "first" / "out")) {
                const std::string name = entry.path().filename().string();
                if (name.ends_with(".nc") && !name.ends_with("_timeseries.nc")) {
                    fs::rename(entry.path(), entry.path().parent_path() / name.substr(0, name.size() - 3));
                }
            }
        }
        const ProcessResult continued = RunModel(folder / "continued");
        ASSERT_EQ(continued.exitStatus, 0) << continued.out << continued.err;
        const ProcessResult compared =
            RunProcess(ProgramPath("compare_outputs"),
                       {"--continued", (unbroken / "out").string(), (folder / "continued" / "out").string()}, folder);
        const ProcessResult balance =
            RunProcess(ProgramPath("water_balance"), {(folder / "continued").string()}, folder);
        EXPECT_EQ(balance.exitStatus, 0) << balance.out;
        if (form.exact) {
            EXPECT_EQ(compared.exitStatus, 0) << compared.out << compared.err;
            continue;
        }
        // The rounding of the read state moves the continued part a little:
        // every grid keeps the unbroken run's nodata cells and finite values
        // within a thousandth of them (a flipped or shifted grid is far off).
        int grids = 0;
        for (const auto& entry : fs::directory_iterator(unbroken / "out")) {
            const std::optional<BinaryDouble> expected = ReadBinaryDouble(entry.path());
            if (!expected) continue;
            const std::string name = entry.path().filename().string();
            if (!fs::exists(folder / "continued" / "out" / name)) continue;  // dated before the junction
            const std::optional<BinaryDouble> got = ReadBinaryDouble(folder / "continued" / "out" / name);
            ASSERT_TRUE(got.has_value()) << name;
            ASSERT_EQ(got->cells.size(), expected->cells.size()) << name;
            ++grids;
            for (size_t k = 0; k < got->cells.size(); ++k) {
                const double a = expected->cells[k];
                const double b = got->cells[k];
                ASSERT_TRUE(std::isfinite(b)) << name << " value " << k;
                ASSERT_EQ(a == kNodata, b == kNodata) << name << " value " << k;
                EXPECT_LE(std::fabs(a - b), 1e-3 * (std::max(std::fabs(a), std::fabs(b)) + 1e-3))
                    << name << " value " << k << ": " << a << " against " << b;
            }
        }
        EXPECT_GT(grids, 30) << "end-state and result grids compared";
    }
}

}  // namespace grid_formats_matrix_test
