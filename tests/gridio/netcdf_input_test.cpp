// NcFileCache and the netCDF branches of the grid reader, the stack reader:
// references, the date look-up, the variable candidates, the packing
// attributes, orientation, the open-file limit, ReadNcTime, and the texts and
// codes of the failures.
#include <gtest/gtest.h>

#include <netcdf>

#include <functional>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "gridio/netcdf_grids.h"
#include "tests/gridio/grid_io_fixture.h"

namespace netcdf_input_test {

using namespace gridtest;
using namespace netCDF;

namespace {

// A file made with the library: `build` defines and fills it.
void MakeFile(const std::string& path, const std::function<void(NcFile&)>& build,
              NcFile::FileFormat format = NcFile::nc4)
{
    // An existing file at this path is overwritten, so each call starts from an empty file.
    NcFile file(path, NcFile::replace, format);
    build(file);
    // Closing here puts the data on disk before the caller opens the path for reading.
    file.close();
}

// A variable v(t, x, y) of 2 columns and 2 rows, one slice of `stored`,
// y falling (north first), no default_cellsize.
void PackedFile(const std::string& path, const std::vector<std::pair<std::string, double>>& attributes,
                const std::vector<double>& stored)
{
    // A dimension added without a size is unlimited, and here it has no variable of its own, so
    // the file carries no dates.
    MakeFile(path, [&](NcFile& f) {
        const NcDim t = f.addDim("t");
        const NcDim x = f.addDim("x", 2);
        const NcDim y = f.addDim("y", 2);
        const std::vector<double> xs{0, 50};
        // The coordinates fall from 50 to 0. Their distance is where the cell size of 50 in the
        // packing cases comes from.
        const std::vector<double> ys{50, 0};
        f.addVar("x", ncDouble, x).putVar(xs.data());
        f.addVar("y", ncDouble, y).putVar(ys.data());
        NcVar v = f.addVar("v", ncDouble, {t, x, y});
        // Attributes go in before the data because netCDF-4 refuses a _FillValue once a variable
        // has been written to.
        for (const auto& [name, value] : attributes) v.putAtt(name, ncDouble, value);
        // The count must be given: the unlimited dimension still has length 0, and this write is
        // what makes it 1.
        v.putVar({0, 0, 0}, {1, 2, 2}, stored.data());
    });
}

// Three dated slices of tair written by the writer: slice k holds
// 100 k + 10 r + c in cell (r, c) of 3 rows and 2 columns.
void DatedTemperatures(const std::string& path)
{
    // Each slice goes down column by column, north to south, and the hour moves on by one: 06:07,
    // 07:07 and 08:07 on 2020-03-05. Repeated calls with the same path add slices to one file.
    NcGridWriter writer(nullptr);
    writer.SetGeoreference(1000, 2000, 100);
    for (int k = 0; k < 3; ++k) {
        std::vector<double> field;
        for (int c = 1; c <= 2; ++c) {
            for (int r = 1; r <= 3; ++r) field.push_back(100.0 * k + 10.0 * r + c);
        }
        writer.WriteGrid(1, field.data(), nullptr, path, "tair", -9999, 100, 3, 2, 2020, 3, 5, 6 + k, 7);
    }
}

// The expected result for slice k, in the same column-by-column order: slice 2 is 211, 221, 231,
// 212, 222, 232.
std::vector<double> Slice(int k)
{
    std::vector<double> field;
    for (int c = 1; c <= 2; ++c) {
        for (int r = 1; r <= 3; ++r) field.push_back(100.0 * k + 10.0 * r + c);
    }
    return field;
}

// The start of the entry for a message whose end is the library's text.
std::string EntryStart(const std::string& text)
{
    const std::string line = DiagLine(0, text + "@@");
    return line.substr(0, line.find("@@"));
}

// Searching backwards from position 0 can match at the very start and nowhere else, so the rest of
// the text is not scanned.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// "f<i>.nc" in the fixture's folder.
std::string NumberedFile(const GridFixture& f, int i)
{
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    name.append(".nc");
    return f.Path(name);
}

const std::string kInfoHint =
    "netcdf input file names should be provided as filename<varname>timestep (example: "
    "\"temperature.nc<tair>12\").";

}  // namespace

// ----------------------------------------------------------- the cache

TEST(NetcdfInput, ReferenceIndexDateAndWhatIsReturned)
{
    GridFixture f;
    const std::string path = f.Path("temperature.nc");
    DatedTemperatures(path);
    NcFileCache cache(&f.log);

    // The index of the reference wins; the date is not looked up.
    std::string reference = path + "<tair>2";
    std::string variable;
    NcGridInfo info;
    // A value the file does not use, so the -9999 checked later must have come from the file.
    info.missing = 1;
    std::vector<double> values;
    // The date 06:07 belongs to slice 0, but the index in the reference asks for slice 2. The
    // result shows which of the two counts.
    cache.ReadGrid(values, reference, &variable, info, -1, 2020, 3, 5, 6, 7);
    EXPECT_EQ(values, Slice(2));
    EXPECT_EQ(reference, path);
    EXPECT_EQ(variable, "tair");
    EXPECT_EQ(info.rows, 3);
    EXPECT_EQ(info.columns, 2);
    EXPECT_EQ(info.timeSteps, 3);
    EXPECT_EQ(info.xOrigin, 1000);
    EXPECT_EQ(info.yOrigin, 2000);
    EXPECT_EQ(info.cellSize, 100);
    EXPECT_EQ(info.missing, -9999);
    EXPECT_TRUE(cache.HasTimeAxis());

    // A date on the axis picks its slice (the variable by the fallback).
    reference = path;
    cache.ReadGrid(values, reference, &variable, info, -1, 2020, 3, 5, 7, 7);
    EXPECT_EQ(values, Slice(1));
    // The caller's index when the reference has none.
    reference = path + "<tair>";
    // The output for the variable name may be null when the caller does not need it.
    cache.ReadGrid(values, reference, nullptr, info, 2, -1, -1, -1, -1, -1);
    EXPECT_EQ(values, Slice(2));
    // An index of -1 in the reference leaves the caller's.
    reference = path + "<tair>-1";
    cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
    EXPECT_EQ(values, Slice(0));
    // Four reads of the same path share one open file.
    EXPECT_EQ(cache.OpenFileCount(), 1u);

    // A date off the axis stops, naming the file, the date and who asked.
    reference = path;
    // 06:08 is one minute past slice 0. The look-up wants an exact match and does not settle for
    // the nearest slice. The last argument is the caller's own text, which ends the message on a
    // new line.
    EXPECT_EQ(CodeOf([&] { cache.ReadGrid(values, reference, nullptr, info, -1, 2020, 3, 5, 6, 8, "list l.txt"); }),
              err::kGridOpenWrite);
    const auto entries = f.Entries();
    // The hint comes from the read by date, whose reference named no variable. Reads that named
    // tair left no entry before it.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], DiagLine(3, kInfoHint));
    EXPECT_EQ(entries[2], DiagLine(0, "netCDF file " + path + ": its time axis (3 values, minutes since 1970-01-01 "
                                      "00:00 UTC) holds no slice of 2020-03-05 06:08\nlist l.txt"));
}

TEST(NetcdfInput, VariableCandidates)
{
    struct Case {
        const char* name;
        std::vector<std::string> variables;
        std::string reference;  // "@" stands for the path
        int index;
        std::string read;  // empty: fails
        std::vector<std::string> entries;
    };
    // "datanc" is the file name data.nc without its dot, the last name the reader tried before
    // giving up.
    const std::string missingVariable = "cannot find variable \"datanc\" in file \"@\" for reading from netCDF.";
    // The unnamed cases show the order of the search: "data", then "datanc", then a variable that
    // is no coordinate. There "zz" is found before "zzz" although it is created later, since the
    // library lists variables by name. A named variable with an index gets no such fallback, and a
    // missing one is an error.
    const std::vector<Case> cases = {
        {"the writer's name first", {"aaa", "data", "datanc"}, "@", 0, "data", {}},
        {"then the name without directory and dots", {"aaa", "datanc"}, "@", 0, "datanc", {}},
        {"then the first that is no coordinate, with the hint", {"lat", "time", "zzz", "zz"}, "@", 0, "zz",
         {DiagLine(3, kInfoHint)}},
        {"only coordinates", {"lat", "lon", "crs"}, "@", 0, "", {DiagLine(0, missingVariable)}},
        {"a named variable", {"data", "other"}, "@<other>0", -1, "other", {}},
        {"a named variable that is missing", {"data"}, "@<nosuch>0", -1, "",
         {DiagLine(0, "cannot find variable \"nosuch\" in file \"@\" for reading from netCDF.")}},
        {"a name with the caller's index", {"data", "other"}, "@<other>", 0, "other", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        const std::string path = f.Path("data.nc");
        MakeFile(path, [&](NcFile& file) {
            const NcDim t = file.addDim("t");
            const NcDim x = file.addDim("x", 1);
            const NcDim y = file.addDim("y", 1);
            // Each variable stores its own position in the list, so the value read back tells
            // which variable was taken, independently of the name reported.
            for (size_t i = 0; i < c.variables.size(); ++i) {
                NcVar v = file.addVar(c.variables[i], ncDouble, {t, x, y});
                v.putVar({0, 0, 0}, static_cast<double>(i));
            }
        });
        NcFileCache cache(&f.log);
        std::string reference = c.reference;
        reference.replace(reference.find('@'), 1, path);
        // Shows whether the output is written: after a failure the name must still be the
        // caller's.
        std::string variable = "unchanged";
        NcGridInfo info;
        std::vector<double> values;
        const int code = CodeOf([&] { cache.ReadGrid(values, reference, &variable, info, c.index, -1, -1, -1, -1, -1); });
        if (c.read.empty()) {
            EXPECT_EQ(code, err::kGridOpenWrite);
            EXPECT_EQ(variable, "unchanged");
        } else {
            // CodeOf gives -1 when the call returns without stopping.
            EXPECT_EQ(code, -1);
            EXPECT_EQ(variable, c.read);
            const auto at = std::find(c.variables.begin(), c.variables.end(), c.read) - c.variables.begin();
            EXPECT_EQ(values, std::vector<double>{static_cast<double>(at)});
        }
        std::vector<std::string> expected = c.entries;
        // The path is known only after the fixture exists, so it is filled in here. The hint has
        // no "@" and passes through as it is.
        for (std::string& e : expected) {
            if (const size_t at = e.find('@'); at != std::string::npos) {
                e.replace(at, 1, path);
            }
        }
        EXPECT_EQ(f.Entries(), expected);
    }
}

TEST(NetcdfInput, DateWithoutTimeAxis)
{
    // No index, a date asked for, and a "t" axis that carries no dates: its
    // one slice serves any date (the fallback names are tried, so "nosuch"
    // is not reported); of two slices none can be chosen.
    GridFixture f;
    const std::string path = f.Path("data.nc");
    PackedFile(path, {}, {1, 2, 3, 4});
    NcFileCache cache(&f.log);
    // A variable but no index, so the date has to choose. In that case the wrong name is passed
    // over, whereas with an index it would be an error.
    std::string reference = path + "<nosuch>";
    NcGridInfo info;
    std::vector<double> values;
    cache.ReadGrid(values, reference, nullptr, info, -1, 2020, 3, 5, 6, 7);
    // The stored layout, x before y with y falling, is already the order ReadGrid returns, so the
    // numbers come back as written.
    EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_FALSE(cache.HasTimeAxis());

    const std::string two = f.Path("two.nc");
    MakeFile(two, [&](NcFile& file) {
        const NcDim t = file.addDim("t");
        const NcDim x = file.addDim("x", 1);
        const NcDim y = file.addDim("y", 1);
        file.addVar("x", ncDouble, x).putVar(std::vector<double>{0}.data());
        file.addVar("y", ncDouble, y).putVar(std::vector<double>{0}.data());
        // The count {2, 1, 1} makes two slices at once, 5 and 6. The temporary vector lives until
        // the end of the statement, long enough for putVar to copy from it.
        file.addVar("v", ncDouble, {t, x, y}).putVar({0, 0, 0}, {2, 1, 1}, std::vector<double>{5, 6}.data());
    });
    reference = two;
    EXPECT_EQ(CodeOf([&] { cache.ReadGrid(values, reference, nullptr, info, -1, 2020, 3, 5, 6, 7, "row r"); }),
              err::kGridOpenWrite);
    // Only the last entry is compared, so anything logged earlier in this test does not matter
    // here. The message tells the user how to name a slice.
    EXPECT_EQ(f.Entries().back(), DiagLine(0, "netCDF file " + two + " has no time axis but 2 slices: none can be "
                                              "taken for 2020-03-05 06:07; name the slice as " + two +
                                              "<variable>index\nrow r"));
}

TEST(NetcdfInput, PackingAndMissingValueAttributes)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> attributes;
        std::vector<double> stored;  // field order
        std::vector<double> expected;
        double missing;
        double cellSize;
    };
    // Unpacking is stored * scale_factor + add_offset: 3 * 2 + 0.5 = 6.5 and -1 * 2 + 0.5 = -1.5.
    // Missing values are recognised before that step, so -9 stays -9 and does not become -90. A
    // default_cellsize of 250 wins over the distance of 50 between the y coordinates.
    const std::vector<Case> cases = {
        {"no attributes: cell size from y, missing value unchanged", {}, {1, 2, 3, 4}, {1, 2, 3, 4}, 7, 50},
        {"scale and a fractional offset", {{"scale_factor", 2}, {"add_offset", 0.5}}, {3, 1, 0, -1},
         {6.5, 2.5, 0.5, -1.5}, 7, 50},
        {"offset 273", {{"add_offset", 273}}, {1, 2, 3, 4}, {274, 275, 276, 277}, 7, 50},
        {"missing_value wins over _FillValue", {{"_FillValue", -1}, {"missing_value", -2}}, {1, -2, -1, 4},
         {1, -2, -1, 4}, -2, 50},
        {"_FillValue alone", {{"_FillValue", -5}}, {1, 2, -5, 4}, {1, 2, -5, 4}, -5, 50},
        {"stored missing values stay missing when unpacked", {{"missing_value", -9}, {"scale_factor", 10}},
         {-9, 1, 2, -9}, {-9, 10, 20, -9}, -9, 50},
        {"default_cellsize", {{"default_cellsize", 250}}, {1, 2, 3, 4}, {1, 2, 3, 4}, 7, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        const std::string path = f.Path("v.nc");
        PackedFile(path, c.attributes, c.stored);
        NcFileCache cache(&f.log);
        std::string reference = path + "<v>0";
        NcGridInfo info;
        // Presets no case stores in its file: 7 must survive where no missing value is given,
        // while 123 must be replaced in every case.
        info.missing = 7;
        info.cellSize = 123;
        std::vector<double> values;
        cache.ReadGrid(values, reference, nullptr, info, -1, -1, -1, -1, -1, -1);
        EXPECT_EQ(values, c.expected);
        EXPECT_EQ(info.missing, c.missing);
        EXPECT_EQ(info.cellSize, c.cellSize);
    }
}

TEST(NetcdfInput, OrientationOfForeignLayouts)
{
    // Cell (r, c) of a 3-row, 2-column grid, r = 1 in the north, holds
    // 10 r + c; returned column by column from north to south.
    const std::vector<double> fieldOrder{11, 21, 31, 12, 22, 32};
    struct Case {
        const char* name;
        bool xFirst;        // (t, x, y) rather than (t, y, x)
        bool yRising;
        std::vector<double> stored;
    };
    // With (t, y, x) and y rising, cell (r, c) is stored at (3 - r) * 2 + (c - 1), so cell (1, 1)
    // is the fifth number, 11. With (t, x, y) and y rising it is at (c - 1) * 3 + (3 - r), so cell
    // (1, 2) is the last number, 12.
    const std::vector<Case> cases = {
        {"(t, y, x), y rising: rows from last to first", false, true, {31, 32, 21, 22, 11, 12}},
        {"(t, y, x), y falling: transposed", false, false, {11, 12, 21, 22, 31, 32}},
        {"(t, x, y), y rising: each column reversed", true, true, {31, 21, 11, 32, 22, 12}},
        {"(t, x, y), y falling: as stored", true, false, {11, 21, 31, 12, 22, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        const std::string path = f.Path("o.nc");
        MakeFile(path, [&](NcFile& file) {
            const NcDim t = file.addDim("time");
            const NcDim x = file.addDim("x", 2);
            const NcDim y = file.addDim("y", 3);
            // The sign of the step between y coordinates is what sets rising and falling apart;
            // the variable itself carries no mark of its direction.
            const std::vector<double> xs{500, 1500};
            const std::vector<double> ys = c.yRising ? std::vector<double>{0, 1000, 2000}
                                                     : std::vector<double>{2000, 1000, 0};
            file.addVar("x", ncDouble, x).putVar(xs.data());
            file.addVar("y", ncDouble, y).putVar(ys.data());
            NcVar v = c.xFirst ? file.addVar("o", ncDouble, {t, x, y}) : file.addVar("o", ncDouble, {t, y, x});
            // The counts must follow the order of the dimensions, or the write would go past the
            // end of x or y.
            const std::vector<size_t> count = c.xFirst ? std::vector<size_t>{1, 2, 3} : std::vector<size_t>{1, 3, 2};
            v.putVar({0, 0, 0}, count, c.stored.data());
        });
        NcFileCache cache(&f.log);
        std::string reference = path;
        NcGridInfo info;
        std::vector<double> values;
        cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
        EXPECT_EQ(values, fieldOrder);
        EXPECT_EQ(info.cellSize, 1000);
        // The y origin is the smallest coordinate, whichever end of the axis it is stored at. The
        // x origin is the first x as it stands, with no half cell taken off.
        EXPECT_EQ(info.yOrigin, 0);
        EXPECT_EQ(info.xOrigin, 500);
    }
}

TEST(NetcdfInput, SingleRowFloatAndIntegerVariables)
{
    GridFixture f;
    const std::string path = f.Path("row.nc");
    MakeFile(path, [](NcFile& file) {
        const NcDim t = file.addDim("t");
        const NcDim x = file.addDim("x", 3);
        const NcDim y = file.addDim("y", 1);
        const std::vector<double> xs{0.5, 1.5, 2.5};
        const double y0 = 7.25;
        file.addVar("x", ncDouble, x).putVar(xs.data());
        file.addVar("y", ncDouble, y).putVar(&y0);
        // The three singles are exact in binary, so widening them to double allows an exact
        // comparison.
        const std::vector<float> singles{1.5f, 2.5f, 3.5f};
        file.addVar("f", ncFloat, {t, x, y}).putVar({0, 0, 0}, {1, 3, 1}, singles.data());
        const std::vector<int> ints{4, 5, 6};
        file.addVar("i", ncInt, {t, x, y}).putVar({0, 0, 0}, {1, 3, 1}, ints.data());
    });
    NcFileCache cache(&f.log);
    NcGridInfo info;
    std::vector<double> values;
    std::string reference = path + "<f>0";
    cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
    EXPECT_EQ(values, (std::vector<double>{1.5, 2.5, 3.5}));
    // The x coordinates lie 1 apart, yet the cell size is 10: it is not taken from x when y has
    // just one value.
    EXPECT_EQ(info.cellSize, 10.0);  // a single row tells no cell size
    EXPECT_EQ(info.yOrigin, 7.25);   // fractional coordinates are kept
    EXPECT_EQ(info.xOrigin, 0.5);
    // The second read uses another variable of the file that is already open, this time with
    // integers that must arrive as doubles.
    reference = path + "<i>0";
    cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
    EXPECT_EQ(values, (std::vector<double>{4, 5, 6}));
}

TEST(NetcdfInput, LibraryFailuresAreCode26)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string reference;  // "@" stands for the path
        std::string reported;
    };
    // Each case fails at a different stage: opening, reading the header, taking the path apart,
    // checking the dimensions, and fetching the slice. The damaged file starts with the signature
    // of the classic format and has no valid header after it. The last file has slice 0 alone, and
    // slice 1 is asked for.
    const std::vector<Case> cases = {
        {"no such file", [](const std::string&) {}, "@", "@"},
        {"damaged file", [](const std::string& p) { WriteFile(p, "CDF\x01 and more"); }, "@", "@"},
        {"\"<\" first: the whole text is the path", [](const std::string&) {}, "<v>0@", "<v>0@"},
        {"a variable of two dimensions",
         [](const std::string& p) {
             // The braces fix the order of the two addDim calls, left to right, so x is defined
             // before y.
             MakeFile(p, [](NcFile& file) { file.addVar("v", ncDouble, {file.addDim("x", 2), file.addDim("y", 2)}); });
         },
         "@<v>0", "@"},
        {"a slice beyond the axis", [](const std::string& p) { PackedFile(p, {}, {1, 2, 3, 4}); }, "@<v>1", "@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        const std::string path = f.Path("bad.nc");
        c.make(path);
        NcFileCache cache(&f.log);
        std::string reference = c.reference;
        reference.replace(reference.find('@'), 1, path);
        // The message names the path without variable and index, except where the reference begins
        // with "<" and is taken as a path in full.
        std::string reported = c.reported;
        reported.replace(reported.find('@'), 1, path);
        NcGridInfo info;
        std::vector<double> values;
        EXPECT_EQ(CodeOf([&] { cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1); }),
                  err::kGridOpenWrite);
        const auto entries = f.Entries();
        ASSERT_EQ(entries.size(), 1u);
        // Our own part of the message is compared; the text behind it comes from the library and
        // may change with its version.
        EXPECT_TRUE(StartsWith(entries[0], EntryStart("exception occured when reading from netCDF file " + reported +
                                                      ". Internal message is: ")))
            << entries[0];
    }
}

TEST(NetcdfInput, AtMostAThousandOpenFiles)
{
    GridFixture f;
    NcFileCache cache(&f.log);
    std::vector<double> values;
    NcGridInfo info;
    // Classic files: small and quick to make.
    for (int i = 0; i <= 1000; ++i) {
        MakeFile(NumberedFile(f, i), [](NcFile& file) {
            const NcDim t = file.addDim("t");
            file.addVar("v", ncDouble, {t, file.addDim("x", 1), file.addDim("y", 1)}).putVar({0, 0, 0}, 1.0);
        }, NcFile::classic);
    }
    // Fills the cache exactly to its limit with files 0 to 999, each under a different path.
    for (int i = 0; i < 1000; ++i) {
        std::string reference = NumberedFile(f, i) + "<v>0";
        cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
    }
    EXPECT_EQ(cache.OpenFileCount(), 1000u);
    std::string reference = f.Path("f1000.nc<v>0");
    EXPECT_EQ(CodeOf([&] { cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1); }),
              err::kTooManyNetcdfFiles);
    // At the limit a file that is already open can still be read; the limit stops new files and
    // not further reads. It also shows that the refused file pushed none of the others out.
    reference = f.Path("f0.nc<v>0");
    EXPECT_EQ(CodeOf([&] { cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1); }), -1);
    cache.CloseAll();
    EXPECT_EQ(cache.OpenFileCount(), 0u);
    // The one entry is for the refused file. The thousand reads before it and the one after it
    // logged nothing.
    EXPECT_EQ(f.Entries(), (std::vector<std::string>{DiagLine(
                               0, "more than 1000 different netCDF files can not be hold open at the same time. If you "
                                  "read time series of input grids from netCDF, please put all the single nc files "
                                  "into one large file or into some groups of files")}));
}

TEST(NetcdfInput, ReadNcTime)
{
    GridFixture f;
    const std::string dated = f.Path("dated.nc");
    DatedTemperatures(dated);
    const std::string plain = f.Path("plain.nc");
    PackedFile(plain, {}, {1, 2, 3, 4});
    const std::string early = f.Path("early.nc");
    MakeFile(early, [](NcFile& file) {
        const NcDim time = file.addDim("time");
        // A time of -60 lies before the start of 1970, which the reader must refuse when asked for
        // the time.
        file.addVar("time", ncDouble, time).putVar({0}, -60.0);
        file.addVar("v", ncDouble, {time, file.addDim("x", 1), file.addDim("y", 1)}).putVar({0, 0, 0}, 1.0);
    });
    NcFileCache cache(&f.log);
    // The times come from what the last ReadGrid found, so before any read the answer is empty
    // even for a file that has dates.
    EXPECT_EQ(ReadNcTime(cache, dated, 0), "");  // nothing read yet

    NcGridInfo info;
    std::vector<double> values;
    std::string reference = dated + "<tair>0";
    cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
    // Of the date and time, the hour is padded to two digits, while month, day and minute are not:
    // 06:07 comes out as "06:7:00".
    EXPECT_EQ(ReadNcTime(cache, dated, 0), "2020-3-5 06:7:00");
    // The index is free of the slice just read: slice 0 was fetched, but index 2 gives 08:07.
    EXPECT_EQ(ReadNcTime(cache, dated, 2), "2020-3-5 08:7:00");

    reference = early + "<v>0";
    cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
    // Reading the grid by index works in spite of the bad time. The error comes when the time is
    // turned into a date.
    EXPECT_EQ(CodeOf([&] { ReadNcTime(cache, early, 0); }), err::kNetcdfTimeInvalid);

    reference = plain + "<v>0";
    cache.ReadGrid(values, reference, nullptr, info, 0, -1, -1, -1, -1, -1);
    // The path names the dated file, but the file without dates was read last, so there is no time
    // to give. Callers must ask before they read from another file.
    EXPECT_EQ(ReadNcTime(cache, dated, 0), "");  // the last read found no time axis
    EXPECT_EQ(f.Entries(), (std::vector<std::string>{DiagLine(
                               0, "actual time value in netCDF is invalid (either before 1970-01-01 or after "
                                  "3000-12-31)")}));
}

// ------------------------------------------------- through the model object

namespace {

// A netCDF file of the fixture's model grid (8 x 6, corner 3500000/5500000,
// cell size 100) with `slices` dated slices: slice k holds 100 k + 10 r + c,
// and cell (2, 3) of every slice is missing.
void ModelGridFile(const std::string& path, int slices, int columns = 8)
{
    // The missing value is -1, well apart from the model's -9999, so a test can tell whether it
    // was translated. The other cells are 11 or more and cannot be mistaken for it. A column count
    // other than 8 makes a file that does not fit the model grid.
    NcGridWriter writer(nullptr);
    writer.SetGeoreference(3500000, 5500000, 100);
    for (int k = 0; k < slices; ++k) {
        std::vector<double> field;
        for (int c = 1; c <= columns; ++c) {
            for (int r = 1; r <= 6; ++r) field.push_back(r == 2 && c == 3 ? -1.0 : 100.0 * k + 10.0 * r + c);
        }
        writer.WriteGrid(1, field.data(), nullptr, path, "g", -1, 100, 6, columns, 2020, 3, 5, 6 + k, 0);
    }
}

}  // namespace

TEST(NetcdfInput, GridReaderSlicesByIndexOrDateAndMasksByTheZoneGrid)
{
    GridFixture f;
    // The library does not create folders, so this one must exist before the file is written.
    std::filesystem::create_directory(f.Path("met"));
    ModelGridFile(f.Path("met/g.nc"), 3);
    // The zone grid must be changed before the reads, since ReadGrid masks its result with it. The
    // file holds a valid number in this cell.
    f.zone[6][8] = -9999;  // outside the zone area

    struct Case {
        const char* name;
        std::string reference;
        bool useDate;
        int slice;
    };
    // Without index and date the reader takes slice 0. The slices are dated 06:00, 07:00 and
    // 08:00, so the step date set below picks slice 1.
    const std::vector<Case> cases = {
        {"slice 0 without the date", "met/g.nc", false, 0},
        {"index of the reference", "met/g.nc<g>2", false, 2},
        {"date of the current step", "met/g.nc", true, 1},
    };
    f.probe().SetCurrentStepDate(ModelDate{2020, 3, 5, 7, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid2D grid;
        f.probe().ReadGrid(c.reference, grid, {.fillMode = 0, .useDate = c.useDate});
        // For slice 2 the two corner cells are 211 and 267. Together they show both the slice and
        // the orientation of the grid.
        EXPECT_EQ(grid[1][1], 100.0 * c.slice + 11);
        EXPECT_EQ(grid[6][7], 100.0 * c.slice + 67);
        EXPECT_EQ(grid[2][3], -9999);  // the missing value becomes nodata
        EXPECT_EQ(grid[6][8], -9999);  // outside the zone area
    }
}

TEST(NetcdfInput, GridReaderFillsHolesOfNetcdfGrids)
{
    GridFixture f;
    ModelGridFile(f.Path("g.nc"), 1);
    Grid2D grid;
    // Fill mode 2 puts the default value into nodata cells. The file has one hole, at (2, 3), and
    // the count in the log must agree.
    f.probe().ReadGrid("g.nc", grid, {.fillMode = 2, .defaultValue = 5});
    EXPECT_EQ(grid[2][3], 5.0);
    EXPECT_TRUE(f.Logged(4, "In " + f.Path("g.nc") + ": 1 nodata values replaced!"));
}

TEST(NetcdfInput, GridReaderRefusesAnotherSizeWithoutGeoreference)
{
    GridFixture f;
    // Seven columns against the model's eight; the six rows fit, so the columns alone cause the
    // refusal.
    ModelGridFile(f.Path("g.nc"), 1, 7);
    Grid2D grid;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadGrid("g.nc<g>0", grid, {.fillMode = 0}); }), err::kGridFormat);
    // The message quotes the reference in full, with variable and index, unlike the library
    // failures above, which give the bare path.
    EXPECT_EQ(f.Entries().back(),
              DiagLine(0, "error assigning cell values from a netCDF file to Orvan grids from file " +
                              f.Path("g.nc<g>0") +
                              ". number of columns (7) and/or rows (6) in nc-file not matching those in Orvan (8 and "
                              "6 resp.).\n If the error occurs in interpolation method 9, please define xllcorner, "
                              "yllcorner and cellsize in the x-, y- and z header rows of the input file for "
                              "interpolation"));

    // With an input georeference the file is resampled: a constant field
    // stays constant.
    GridFixture g;
    NcGridWriter writer(nullptr);
    writer.SetGeoreference(3400000, 5400000, 250);
    const std::vector<double> field(30 * 30, 4.0);
    writer.WriteGrid(1, field.data(), nullptr, g.Path("c.nc"), "c", -9999, 250, 30, 30, -1, -1, -1, -1, -1);
    // Corner and cell size repeat those the file was written with. Setting them is what lets a 30
    // x 30 file through where the 7-column one was refused.
    g.probe().SetInputGeoreference(nullptr, 3400000, 5400000, 250);
    Grid2D resampled;
    g.probe().ReadGrid("c.nc", resampled, {.fillMode = 0});
    for (int r = 1; r <= 6; ++r) {
        // A constant field gives 4 for any weights that add up to one, so the check does not hang
        // on the resampling method. The tolerance allows for rounding in that sum.
        for (int c = 1; c <= 8; ++c) EXPECT_NEAR(resampled[r][c], 4.0, 1e-6);
    }
}

TEST(NetcdfInput, StackReaderChecksTheMeasures)
{
    GridFixture f;
    NcGridWriter writer(nullptr);
    // Rows and columns match the model's 6 x 8, and the corner is the one accepted further down.
    // The cell size of 50 instead of 100 is what makes this file fail.
    writer.SetGeoreference(3500000.5, 5500000, 50);
    const std::vector<double> field(48, 1.0);
    writer.WriteGrid(1, field.data(), nullptr, f.Path("s.nc"), "s", -9999, 50, 6, 8, -1, -1, -1, -1, -1);
    Stack3D stack;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadStack("s.nc", stack, 0); }), err::kStackMeasures);
    // A refused file must leave the caller's stack empty.
    EXPECT_FALSE(stack);
    const std::string entry = f.Entries().back();
    // The start of the message is compared here and its closing advice below; the measures in
    // between are left open.
    EXPECT_TRUE(StartsWith(entry, EntryStart("\nError: " + f.Path("s.nc") +
                                             " has not the specified stack measures (in grid_test)\n")))
        << entry;
    EXPECT_NE(entry.find("netCDF stacks that are not meteorologic input data must still match the model domain "
                         "structure as given by the first grid and the soil table"),
              std::string::npos);

    // Half a unit off the whole-numbered corner still matches.
    writer.SetGeoreference(3500000.5, 5500000, 100);
    writer.WriteGrid(1, field.data(), nullptr, f.Path("ok.nc"), "ok", -9999, 100, 6, 8, -1, -1, -1, -1, -1);
    writer.WriteGrid(1, field.data(), nullptr, f.Path("ok.nc"), "ok", -9999, 100, 6, 8, -1, -1, -1, -1, -1);
    GridFixture g;
    // The probe looks for names in its own fixture's folder, so the file is copied into the new
    // one.
    std::filesystem::copy_file(f.Path("ok.nc"), g.Path("ok.nc"));
    EXPECT_EQ(g.probe().ReadStack("ok.nc", stack, 0), 1);
}

}  // namespace netcdf_input_test
