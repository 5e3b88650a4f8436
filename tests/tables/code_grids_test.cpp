// Code grids against their tables on a 4 x 3 grid whose cell (1, 1) lies
// outside the domain: the first offending cell, the replacement by table
// positions and the layer codes of a multilayer land use.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tables/code_grids.h"
#include "tables/multilayer_landuse.h"
#include "tests/settings/settings_test_support.h"

namespace code_grids_test {

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::LogEntry;
using settingstest::LoggedRun;

namespace {

// Two tests fill a one-based grid, run the code check through CheckRun and compare the error code,
// the grid afterwards and the log. Matrix supplies the row pointers through which the grid is
// changed in place, and CheckRun adds the zone grid and turns a raised error into a number. The
// last test works on multilayer entries instead of a grid and calls the layer replacement directly
// on a LoggedRun. Every case gets its own run, so the log entries of one cannot satisfy the next.
constexpr int kRows = 4;
constexpr int kColumns = 3;
constexpr double kNodata = -9999.0;

// Rows 1..4, columns 0..3 (column 0 unused).
struct Matrix {
    std::vector<std::vector<double>> cells;
    // Points into cells, so the Matrix has to outlive every use of data(). A copy would still
    // point into the cells of the original; pass a Matrix by reference.
    std::vector<double*> rows;
    // Shifts the zero-based literals by one, so values[0][0] lands in cells[1][1]. The input needs
    // at least 4 rows of 3 values, because the indexes are not checked. Row 0 keeps a null
    // pointer.
    explicit Matrix(const std::vector<std::vector<double>>& values)
        : cells(kRows + 1, std::vector<double>(kColumns + 1, 0.0)), rows(kRows + 1, nullptr)
    {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kColumns; ++c) cells[r][c] = values[r - 1][c - 1];
            // The row already has its final size here, so the stored address stays valid; resizing
            // it later would leave the pointer dangling.
            rows[r] = cells[r].data();
        }
    }
    double** data() { return rows.data(); }
    std::vector<std::vector<double>> Values() const
    {
        std::vector<std::vector<double>> values;
        // Starting at begin() + 1 drops the unused column, which gives the result the same shape
        // as the literals in the case tables.
        for (int r = 1; r <= kRows; ++r) values.emplace_back(cells[r].begin() + 1, cells[r].end());
        return values;
    }
};

const std::vector<std::vector<double>> kZone = {
    {kNodata, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};

struct CheckRun : LoggedRun {
    Matrix zone{kZone};
    // Changes grid in place, so the caller reads the outcome from the same Matrix. The file and
    // grid names set here reappear in the text that Banner builds; change them together.
    int Check(Matrix& grid, const std::vector<int>& codes, CodeGridKind kind)
    {
        CodeGrid g;
        g.cells = grid.data();
        g.zone = zone.data();
        g.nrows = kRows;
        g.ncols = kColumns;
        g.nodata = kNodata;
        g.fileName = "codes.asc";
        g.gridName = "landuse";
        const int code = ErrorCodeOf([&] { CheckAndReplaceCodes(&log, g, codes, kind); });
        // ErrorCodeOf gives -1 when no error was raised; mapping it to 0 lets the tests expect 0
        // for success.
        return code == -1 ? 0 : code;
    }
    // The replacement entries, in order.
    std::vector<LogEntry> Replacements()
    {
        std::vector<LogEntry> lines;
        for (const LogEntry& e : Entries()) {
            // Selects by text alone, so a replacement logged at a wrong level is still collected
            // and then fails the comparison with Expected.
            if (e.description.find("replaced by") != std::string::npos) lines.push_back(e);
        }
        return lines;
    }
};

// The argument missing must bring its own line end, since the closing rule follows it directly.
std::string Banner(const std::string& what, const std::string& missing)
{
    const std::string rule = "-----------------------------------------------------------------------\n";
    return "\n" + rule + what + " in grid codes.asc (landuse)\n" + missing + rule + "\n";
}

}  // namespace

TEST(CodeGrids, CodesBecomeTablePositions)
{
    struct Case {
        const char* name;
        CodeGridKind kind;
        std::vector<int> codes;  // element 0 unused
        std::vector<std::vector<double>> grid;
        std::vector<std::vector<double>> expected;
        std::vector<std::string> replacements;
    };
    // A code's position in codes, counted from 1, is its replacement. With {0, 10, 1} the row 10,
    // 1, 10 becomes 1, 2, 1: the 1 written for a 10 must not be taken for code 1 and turned into
    // 2. With {0, 20, 10} the value 20.9 counts as 20 and becomes 1, and 10.4 counts as 10 and
    // becomes 2. A code that equals its position produces no log entry, hence the empty list in
    // the first case.
    const Case cases[] = {
        {"codes 1, 2, 3 in order: nothing changes", CodeGridKind::Landuse, {0, 1, 2, 3},
         {{7, 1, 2}, {3, 3, 3}, {2, 2, 1}, {1, 1, 1}},
         {{7, 1, 2}, {3, 3, 3}, {2, 2, 1}, {1, 1, 1}},
         {}},
        {"10 then 1: a code is replaced once", CodeGridKind::Landuse, {0, 10, 1},
         {{10, 1, 10}, {1, 1, 10}, {10, 10, 1}, {1, 1, 1}},
         {{1, 2, 1}, {2, 2, 1}, {1, 1, 2}, {2, 2, 2}},
         {"10 replaced by 1 ...", "1 replaced by 2 ..."}},
        {"outside the domain: a table code is replaced, another kept", CodeGridKind::Soil, {0, 4},
         {{4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}},
         {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         {"4 replaced by 1 ..."}},
        {"a code outside the domain that the table lacks", CodeGridKind::Soil, {0, 4},
         {{99, 4, 4}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}},
         {{99, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         {"4 replaced by 1 ..."}},
        {"nodata outside the domain kept, unless it is a code", CodeGridKind::Soil, {0, 3, -9999},
         {{kNodata, 3, 3}, {3, 3, 3}, {3, 3, 3}, {3, 3, 3}},
         {{2, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         {"3 replaced by 1 ...", "-9999 replaced by 2 ..."}},
        {"irrigation 0 and below pass and stay", CodeGridKind::Irrigation, {0, 5, 3},
         {{0, 5, 0}, {3, -1, 5}, {0, 0, 3}, {5, 3, 0}},
         {{0, 1, 0}, {2, -1, 1}, {0, 0, 2}, {1, 2, 0}},
         {"5 replaced by 1 ...", "3 replaced by 2 ..."}},
        {"a value that is no whole number takes its integer part", CodeGridKind::Landuse, {0, 20, 10},
         {{10.4, 10.4, 20}, {20.9, 10, 10}, {10, 10, 10}, {10, 10, 10}},
         {{2, 2, 1}, {1, 2, 2}, {2, 2, 2}, {2, 2, 2}},
         {"20 replaced by 1 ...", "10 replaced by 2 ..."}},
    };
    for (const Case& c : cases) {
        CheckRun run;
        Matrix grid(c.grid);
        EXPECT_EQ(run.Check(grid, c.codes, c.kind), 0) << c.name;
        // Exact comparison works here because positions and kept codes are whole numbers that a
        // double holds exactly.
        EXPECT_EQ(grid.Values(), c.expected) << c.name;
        std::vector<LogEntry> expected;
        for (const std::string& line : c.replacements) expected.push_back(Expected(4, line));
        // Compares the whole list, so an extra, missing or reordered replacement fails too; the
        // order is that of the table, not of the grid.
        EXPECT_EQ(run.Replacements(), expected) << c.name;
    }
}

TEST(CodeGrids, TheFirstOffendingDomainCellStops)
{
    struct Case {
        const char* name;
        CodeGridKind kind;
        std::vector<int> codes;
        std::vector<std::vector<double>> grid;
        int code;
        std::string message;
    };
    // Cell (2, 2) holds 0 and cell (2, 3) holds 7, so the code named in the message shows which
    // cell stopped the check.
    const std::vector<std::vector<double>> soil = {{1, 1, 1}, {1, 0, 7}, {1, 1, 1}, {1, 1, 1}};
    // The leading 0 in codes is the unused element and does not make 0 a valid code: soil with {0,
    // 1} stops at 0, while multilayer with {0, 1, 0} accepts it and stops at 7. In the empty-table
    // case the 5 lies outside the domain, so the 6 beside it is reported. In the last case 10.4
    // passes as 10, and 11.5 is looked up as 11 but printed unrounded.
    const Case cases[] = {
        {"land use: the first cell row by row", CodeGridKind::Landuse, {0, 1}, soil, err::kLanduseCodeMissing,
         Banner("land use 0", "is not present in the land use table in the control file \n")},
        {"soil 0", CodeGridKind::Soil, {0, 1}, soil, err::kSoilCodeMissing,
         Banner("soil type 0", "is not present in the control file \n")},
        {"multilayer", CodeGridKind::Multilayer, {0, 1, 0}, soil, err::kMultilayerCodeMissing,
         Banner("land use 7", "is not present in the multilayer-landuse-table in the control file \n")},
        {"irrigation passes 0, stops at 7", CodeGridKind::Irrigation, {0, 1}, soil, err::kLanduseCodeMissing,
         Banner("irrigation type 7", "is not present in the irrigation table in the control file \n")},
        {"an empty table fails at the first domain cell", CodeGridKind::Soil, {0},
         {{5, 6, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, err::kSoilCodeMissing,
         Banner("soil type 6", "is not present in the control file \n")},
        {"a value as stored", CodeGridKind::Landuse, {0, 10},
         {{1, 10.4, 11.5}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, err::kLanduseCodeMissing,
         Banner("land use 11.5", "is not present in the land use table in the control file \n")},
    };
    for (const Case& c : cases) {
        CheckRun run;
        Matrix grid(c.grid);
        const auto before = grid.Values();
        EXPECT_EQ(run.Check(grid, c.codes, c.kind), c.code) << c.name;
        // A failed check must leave the grid untouched, even where valid codes precede the
        // offending cell. In the last case 10.4 would already be 1 if replacement ran along with
        // the check.
        EXPECT_EQ(grid.Values(), before) << c.name;
        const auto entries = run.Entries();
        EXPECT_NE(std::find(entries.begin(), entries.end(), Expected(0, c.message)), entries.end()) << c.name;
    }
}

TEST(CodeGrids, LayerCodesOfTheMultilayerTable)
{
    // Builds a one-based table: the code of element 0 holds the number of entries, and entry j
    // gets code j * 100. Within layerCodes, element 0 is the layer count and the layers follow
    // from 1.
    const auto table = [](std::vector<std::vector<int>> layers) {
        std::vector<MultilayerLanduseEntry> t(layers.size() + 1);
        t[0].code = static_cast<int>(layers.size());
        for (size_t j = 1; j <= layers.size(); ++j) {
            t[j].code = static_cast<int>(j) * 100;
            // The braces make a vector with one element, the count; parentheses would make that
            // many zeros.
            std::vector<int> codes{static_cast<int>(layers[j - 1].size())};
            codes.insert(codes.end(), layers[j - 1].begin(), layers[j - 1].end());
            t[j].layerCodes = codes;
            t[j].layerCodesAsRead = codes;
            t[j].layerCount = codes[0];
        }
        return t;
    };
    {
        // Land-use codes 20, 10, 1 at positions 1, 2, 3; -9999 after the
        // first layer passes and keeps its value.
        LoggedRun run;
        auto multilayer = table({{20, 10}, {10, -9999}, {1, 20}});
        CheckAndReplaceLayerCodes(&run.log, multilayer, {0, 20, 10, 1}, kNodata);
        // Element 0 is the layer count and stays 2; it is not a code to be replaced.
        EXPECT_EQ(multilayer[1].layerCodes, (std::vector<int>{2, 1, 2}));
        EXPECT_EQ(multilayer[2].layerCodes, (std::vector<int>{2, 2, -9999}));
        // The second layer goes from 20 to 1 and must stay 1, although 1 is itself a code at
        // position 3.
        EXPECT_EQ(multilayer[3].layerCodes, (std::vector<int>{2, 3, 1}));
        EXPECT_EQ(multilayer[1].layerCodesAsRead, (std::vector<int>{2, 20, 10}));
        std::vector<LogEntry> lines;
        for (const LogEntry& e : run.Entries()) {
            if (e.description.starts_with("Code replacement")) lines.push_back(e);
        }
        // The order runs by land-use code first and by entry second: 20 in entries 1 and 3, then
        // 10, then 1. These messages number the entry by position, not by its code 100 or 300.
        const std::vector<LogEntry> expected = {
            Expected(4, "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #1 from 20 to 1"),
            Expected(4, "Code replacement in MultiLayer-Landuse 3: changed Layer-Code #2 from 20 to 1"),
            Expected(4, "Code replacement in MultiLayer-Landuse 1: changed Layer-Code #2 from 10 to 2"),
            Expected(4, "Code replacement in MultiLayer-Landuse 2: changed Layer-Code #1 from 10 to 2"),
            Expected(4, "Code replacement in MultiLayer-Landuse 3: changed Layer-Code #1 from 1 to 3"),
        };
        EXPECT_EQ(lines, expected);
    }
    const std::string rule = "-----------------------------------------------------------------------\n";
    struct Case {
        const char* name;
        std::vector<std::vector<int>> layers;
        std::string message;
    };
    // In both cases the first entry is valid and the second is at fault. The missing-code message
    // names the entry by its code, 200, while the nodata message names it by line, 2.
    const Case cases[] = {
        {"a layer code the land-use table lacks", {{20, 10}, {10, 30}},
         "\n" + rule + "Error: not all layer codes from landuse 200 from MultiLayer_Landuse-Table\nare present in "
                       "the landuse-table in the control file: Here, code 30 is missing.\n" + rule + "\n"},
        {"nodata as the first layer", {{20, 10}, {-9999, 10}},
         "\n\n" + rule + "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid entry (not "
                         "9999 or larger):\nHere, line 2 contains -9999 as first layer code.\n" + rule + "\n"},
    };
    for (const Case& c : cases) {
        LoggedRun run;
        auto multilayer = table(c.layers);
        // Both faults share one error code, so only the message check below tells them apart.
        EXPECT_EQ(ErrorCodeOf([&] { CheckAndReplaceLayerCodes(&run.log, multilayer, {0, 20, 10}, kNodata); }),
                  err::kLayerCodeMissing)
            << c.name;
        const auto entries = run.Entries();
        EXPECT_NE(std::find(entries.begin(), entries.end(), Expected(0, c.message)), entries.end()) << c.name;
    }
}

}  // namespace code_grids_test
