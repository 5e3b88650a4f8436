/*
 * Builds small reference and output files in temporary folders and checks the comparer's verdicts,
 * counts, places and report texts against numbers worked out by hand. The first tests write single
 * files with the helpers for binary grids, ASCII grids and plain text, then call the comparer
 * directly or run the program compare_outputs on them. The tests of continued runs share a pair of
 * folders that agree as built; a test changes one thing and looks at what is then reported.
 * Expected counts include the header values, so a change to a helper's header or row layout shifts
 * the numbers of many cases.
 */
#include "tests/cases/compare/output_compare.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace output_compare_test {

namespace {

using namespace outputcompare;
using testsupport::TempDir;
using testsupport::WriteFile;

// A little-endian binary grid or stack file: 12 header values, then `cells`.
std::string Binary(bool single, std::vector<double> header, const std::vector<double>& cells)
{
    // The header is taken by value so that the cells can be appended to it: header and cells then
    // pass through one loop and get the same precision, as the comparer expects of a binary file.
    std::string bytes;
    header.insert(header.end(), cells.begin(), cells.end());
    for (const double v : header) {
        if (single) {
            // The shifts put the lowest byte first whatever the byte order of the machine running
            // the test. The cast to float must lose nothing for the expected differences to hold
            // exactly; the numbers used here, up to 5500000 and with fractions such as .25 and .5,
            // all fit.
            const uint32_t raw = std::bit_cast<uint32_t>(static_cast<float>(v));
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((raw >> (8 * b)) & 0xff));
        } else {
            const uint64_t raw = std::bit_cast<uint64_t>(v);
            for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((raw >> (8 * b)) & 0xff));
        }
    }
    return bytes;
}

// A 4 x 3 grid header (nodata -9999, the binary marker) with fields 7..12.
std::vector<double> Header(double highestLevel = 0.0)
{
    // Field 12 is the highest level index, not the number of levels: 0 makes a grid of 12 cells, 1
    // a stack of two levels that needs 4 * 3 * 2 = 24 cells. The caller has to pass a matching
    // number of cells.
    return {4, 3, 3500000, 5500000, 100, -9999, 12, 1, 12, 78, 6.5, highestLevel};
}

// Cell k, counted from 0, holds k + 1, so no two cells are equal and a cell read from the wrong
// place shows up as a difference.
std::vector<double> Cells(int count)
{
    std::vector<double> cells;
    for (int k = 1; k <= count; ++k) cells.push_back(k);
    return cells;
}

// Counts as 18 values in the comparisons: the six header numbers and 12 cells. The header's key
// words are not counted.
const char* kAsciiGrid =
    "ncols\t4\nnrows\t3\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n"
    "1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11\t12\n";

// One pair of files and everything the comparison must say about it. The places are empty when the
// files agree, and `kind` describes the reference.
struct Case {
    std::string name;
    std::string reference;
    std::string output;
    double tolerance;
    FileStatus status;
    // Header values plus cells: 12 + 12 = 24 for the binary grid, 6 + 12 = 18 for the ASCII grid,
    // 12 + 24 = 36 for the two-level stack.
    long long compared;
    long long differing;
    // Stays 0 when the numbers agree within the tolerance, even if they are not equal, and when
    // only words differ.
    double largest;
    std::string where;
    std::string kind;
};

TEST(OutputComparer, CountsTheDifferencesAndPlacesTheLargest)
{
    std::vector<double> changed = Cells(12);
    // Rows of four cells: index 6 is 1 * 4 + 2, hence row 2 column 3. The value goes from 7 to
    // 7.25, a smaller step than the next one, so the place reported must be that of the later
    // cell.
    changed[6] = 7.25;  // row 2 column 3
    // Index 9 is 2 * 4 + 1, hence row 3 column 2; 10 becomes 10.5, a difference of 0.5. The case
    // with tolerance 0.5 reuses it to show that a difference equal to the tolerance still agrees.
    changed[9] = 10.5;  // row 3 column 2, the largest
    std::vector<double> stackChanged = Cells(24);
    // With two levels stored together for each cell, index 13 is 6 * 2 + 1: the seventh cell,
    // level 1. Its value was 14, so the difference is 14.
    stackChanged[13] = 0.0;  // cell 7 (row 2 column 3), level 1
    const std::string asciiChanged =
        "ncols\t4\nnrows\t3\nxllcorner\t0\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n"
        "1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11\t-9999\n";
    const std::string asciiHeaderChanged =
        "ncols\t4\nnrows\t3\nxllcorner\t0.5\nyllcorner\t0\ncellsize\t1\nnodata_value\t-9999\n"
        "1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11\t12\n";
    // A highest level of 1 means the two levels 0 and 1, so one column carries two values and 12 +
    // 2 = 14 values are compared.
    const std::string stackText = "stack_ncols\t1\nstack_nrows\t1\nx\t0\ny\t0\nc\t1\nn\t-9999\n"
                                  "a\t0\nb\t0\nc\t0\nd\t0\ne\t0\nnumlevels\t1\n1\n2\n";
    // Two columns of three levels, as the model writes it: numlevels is the
    // highest level index.
    const std::string stackHeader = "stack_ncols\t2\nstack_nrows\t1\nx\t0\ny\t0\nc\t1\nn\t-9999\n"
                                    "a\t0\nb\t0\nc\t0\nd\t0\ne\t0\nnumlevels\t2.000000\n";
    const std::string stackOfThree = stackHeader + "1\n2\n3\n4\n5\n6\n";
    // The level varies fastest, so the fifth value, index 4 = 1 * 3 + 1, belongs to column 2,
    // level 1. Read level by level it would land elsewhere. 5 becomes 9, a difference of 4, among
    // 12 + 6 = 18 values.
    const std::string stackOfThreeChanged = stackHeader + "1\n2\n3\n4\n9\n6\n";  // column 2, level 1

    // Nodata gets no special treatment: 12 against -9999 differs by 10011. NaN against a number
    // counts as an infinite difference. A differing word adds to the count but not to the largest
    // difference, so a later number that differs takes over the reported place.
    const std::vector<Case> cases = {
        {"binary single grid, the same", Binary(true, Header(), Cells(12)), Binary(true, Header(), Cells(12)), 0,
         FileStatus::Same, 24, 0, 0, "", "binary single grid 4 x 3"},
        {"binary single grid, two cells", Binary(true, Header(), Cells(12)), Binary(true, Header(), changed), 0,
         FileStatus::Differs, 24, 2, 0.5, "row 3 column 2", "binary single grid 4 x 3"},
        {"binary single grid, within the tolerance", Binary(true, Header(), Cells(12)),
         Binary(true, Header(), changed), 0.5, FileStatus::Same, 24, 0, 0, "", "binary single grid 4 x 3"},
        {"binary double grid, a header statistic", Binary(false, Header(), Cells(12)),
         Binary(false, {4, 3, 3500000, 5500000, 100, -9999, 12, 1, 12, 78, 6.75, 0}, Cells(12)), 0,
         FileStatus::Differs, 24, 1, 0.25, "header field 11", "binary double grid 4 x 3"},
        {"binary single stack, a cell of level 1", Binary(true, Header(1), Cells(24)),
         Binary(true, Header(1), stackChanged), 0, FileStatus::Differs, 36, 1, 14, "row 2 column 3 level 1",
         "binary single stack 4 x 3 x 2"},
        {"ASCII grid, nodata against a value", kAsciiGrid, asciiChanged, 0, FileStatus::Differs, 18, 1, 10011,
         "row 3 column 4", "ASCII grid 4 x 3"},
        {"ASCII grid, the corner", kAsciiGrid, asciiHeaderChanged, 0, FileStatus::Differs, 18, 1, 0.5,
         "header field 3", "ASCII grid 4 x 3"},
        {"ASCII stack, the same", stackText, stackText, 0, FileStatus::Same, 14, 0, 0, "", "ASCII stack 1 x 1 x 2"},
        {"ASCII stack, a cell of level 1", stackOfThree, stackOfThreeChanged, 0, FileStatus::Differs, 18, 1, 4,
         "row 1 column 2 level 1", "ASCII stack 2 x 1 x 3"},
        {"text, a number", "YY MM 7\n2020 1 0.25\n", "YY MM 7\n2020 1 0.375\n", 0, FileStatus::Differs, 6, 1,
         0.125, "line 2 field 3", "text, 2 lines"},
        {"text, a word", "a b c\nd e f\n", "a b c\nd x f\n", 0, FileStatus::Differs, 6, 1, 0, "line 2 field 2",
         "text, 2 lines"},
        {"text, the number beats the earlier word", "a 1\nb 2\n", "x 1\nb 3\n", 0, FileStatus::Differs, 4, 2, 1,
         "line 2 field 2", "text, 2 lines"},
        {"text, NaN against a number", "nan 1\n", "2 1\n", 0, FileStatus::Differs, 2, 1, INFINITY,
         "line 1 field 1", "text, 1 line"},
        {"text, NaN against NaN", "nan 1\n", "nan 1\n", 0, FileStatus::Same, 2, 0, 0, "", "text, 1 line"},
    };
    // One folder serves all cases, each overwriting the two files. Their names have no extension,
    // so the kind can come from the content alone.
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir.file("reference"), c.reference);
        WriteFile(dir.file("output"), c.output);
        const FileComparison r =
            CompareFiles(dir.file("reference"), dir.file("output"), "grid", CompareOptions{c.tolerance});
        EXPECT_EQ(r.status, c.status) << c.name << ": " << Describe(r);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.compared, c.compared) << c.name;
        EXPECT_EQ(r.differing, c.differing) << c.name;
        // Exact comparison works because the inputs were chosen so that their differences have
        // exact binary values, such as 0.125 or 0.25; a case with 0.1 could fail by rounding.
        EXPECT_EQ(r.largest, c.largest) << c.name;
        EXPECT_EQ(r.where, c.where) << c.name;
        EXPECT_TRUE(r.layout.empty()) << c.name << ": " << r.layout;
    }
}

TEST(OutputComparer, LayoutDifferencesAreReportedNotMatchedCellByCell)
{
    TempDir dir;
    WriteFile(dir.file("reference"), Binary(true, Header(), Cells(12)));
    // Both files hold the same 12 cells in the same order, so a plain cell-by-cell comparison
    // would find them equal. Once the sizes differ, just the 12 header values are compared: fields
    // 1 and 2 each differ by 1, and the first of the two equal differences gives the place.
    WriteFile(dir.file("output"), Binary(true, {3, 4, 3500000, 5500000, 100, -9999, 12, 1, 12, 78, 6.5, 0}, Cells(12)));
    FileComparison r = CompareFiles(dir.file("reference"), dir.file("output"), "g", {});
    EXPECT_EQ(r.status, FileStatus::Differs);
    EXPECT_EQ(r.layout, "size 4 x 3 <-> 3 x 4");
    EXPECT_EQ(r.compared, 12) << "only the header";
    EXPECT_EQ(Describe(r), "g: binary single grid 4 x 3: layout differs (size 4 x 3 <-> 3 x 4); 2 of 12 values "
                           "differ, largest 1 at header field 1");

    // The same numbers in another precision are a difference of layout, with no value counted as
    // differing.
    WriteFile(dir.file("output"), Binary(false, Header(), Cells(12)));
    r = CompareFiles(dir.file("reference"), dir.file("output"), "g", {});
    EXPECT_EQ(r.layout, "output is a binary double grid");
    EXPECT_EQ(r.differing, 0);

    WriteFile(dir.file("output"), "some text\n");
    r = CompareFiles(dir.file("reference"), dir.file("output"), "g", {});
    EXPECT_EQ(r.status, FileStatus::Differs);
    EXPECT_EQ(r.layout, "output is no grid or stack file");

    WriteFile(dir.file("reference"), "1\n2\n");
    // The third line has no partner, so its two fields count as compared and as differing: 2 + 2 =
    // 4 compared, 2 differing. No pair of numbers differs, hence the report says "first at"
    // instead of giving a largest difference.
    WriteFile(dir.file("output"), "1\n2\n3 4\n");
    r = CompareFiles(dir.file("reference"), dir.file("output"), "t", {});
    EXPECT_EQ(r.layout, "2 <-> 3 lines");
    EXPECT_EQ(r.differing, 2);
    EXPECT_EQ(r.where, "line 3 field 1");
    EXPECT_EQ(Describe(r), "t: text, 2 lines: layout differs (2 <-> 3 lines); 2 of 4 values differ, first at line 3 "
                           "field 1");
}

TEST(OutputComparer, FoldersPairFilesByNameAndNameTheUnpaired)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "ref" / "sub");
    std::filesystem::create_directories(dir.path() / "out" / "sub");
    WriteFile(dir.path() / "ref" / "a.asc", kAsciiGrid);
    WriteFile(dir.path() / "out" / "a.asc", kAsciiGrid);
    WriteFile(dir.path() / "ref" / "sub" / "gone.txt", "1\n");
    WriteFile(dir.path() / "out" / "sub" / "new.txt", "1\n");
    const auto results = CompareFolders(dir.path() / "ref", dir.path() / "out", {});
    // Stops the test here on a wrong count, since the lines below index the results by their
    // sorted order.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(Describe(results[0]), "a.asc: ASCII grid 4 x 3: all 18 values agree");
    EXPECT_EQ(Describe(results[1]), "sub/gone.txt: in the references, not written by the run");
    EXPECT_EQ(Describe(results[2]), "sub/new.txt: written by the run, no reference");
}

TEST(OutputComparer, ProgramPrintsOneLinePerFileAndExitsWithTheVerdict)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "ref");
    std::filesystem::create_directories(dir.path() / "out");
    WriteFile(dir.path() / "ref" / "g.bin", Binary(true, Header(), Cells(12)));
    std::vector<double> changed = Cells(12);
    changed[0] = 1.5;
    WriteFile(dir.path() / "out" / "g.bin", Binary(true, Header(), changed));
    // Exit status 0 means that all files agree, 1 that something differs, and 2 that the
    // comparison could not be made.
    const std::string program = testsupport::ProgramPath("compare_outputs");

    auto r = testsupport::RunProcess(program, {"ref", "out"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "g.bin: binary single grid 4 x 3: 1 of 24 values differ, largest 0.5 at row 1 column 1\n"
                     "1 of 1 files differ (tolerance 0)\n");

    r = testsupport::RunProcess(program, {"--tolerance", "0.5", "ref", "out"}, dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "g.bin: binary single grid 4 x 3: all 24 values agree\n0 of 1 files differ (tolerance 0.5)\n");

    r = testsupport::RunProcess(program, {"ref/g.bin", "out/g.bin"}, dir.path());
    EXPECT_EQ(r.exitStatus, 1) << "two files compare as one";

    // Arguments that must be refused: one folder alone, a negative tolerance, a tolerance that is
    // no number, and a folder against a file.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"ref"}, {"--tolerance", "-1", "ref", "out"}, {"--tolerance", "x", "ref", "out"}, {"ref", "ref/g.bin"}}) {
        r = testsupport::RunProcess(program, args, dir.path());
        EXPECT_EQ(r.exitStatus, 2) << args.size();
    }
    // An unreadable file gives status 2, not 1, so a caller can tell it from a real difference.
    // The report takes its name from the output file, as the reference here is called "absent".
    r = testsupport::RunProcess(program, {"ref/absent", "out/g.bin"}, dir.path());
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out.substr(0, 20), "g.bin: cannot read r");
}

// An hourly table from day `first` hour `hour` over `rows` hours, with a
// year-0 row and a fit block when asked; values from `value`.
std::string Table(int firstDay, int firstHour, int rows, bool initialisation, bool fitBlock, double offset = 0.0)
{
    // The leading "YY" is what marks the file as a table. The three header lines hold 6 + 2 + 6 =
    // 14 fields, which are compared along with the rows.
    std::string text = "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\nsome statistics\n--\t--\t--\t--\t0.5\t0.5\n";
    if (initialisation) text += " 0\t 5\t 1\t 0\t9\t9\n";
    for (int k = 0; k < rows; ++k) {
        // Hours since day 1, 00:00. Date and values both follow from it, so two tables agree
        // wherever their dates do: Table(3, 0, ...) starts at hour 48, which is day 3, hour 0,
        // with the values 48 and 96. The month is fixed, so the rows have to stay within May.
        const int hours = (firstDay - 1) * 24 + firstHour + k;
        text += "2001\t 5\t " + std::to_string(1 + hours / 24) + "\t" + std::to_string(hours % 24) + "\t" +
                std::to_string(hours + offset) + "\t" + std::to_string(2.0 * hours) + "\n";
    }
    // The block carries the number of rows, 96 in one table and 48 in the other, so it would show
    // as a difference if it were not left out.
    if (fitBlock) text += "----------------------\nlin. R-square\t0\t" + std::to_string(rows) + "\n";
    return text;
}

// Folders of an unbroken run of days 1-4 and a run continued on day 3.
struct ContinuedFolders {
    // Must stay the first member: the two paths below are initialised from it, in the order of
    // declaration.
    TempDir dir;
    std::filesystem::path unbroken = dir.path() / "unbroken";
    std::filesystem::path continued = dir.path() / "continued";
    ContinuedFolders()
    {
        std::filesystem::create_directories(unbroken);
        std::filesystem::create_directories(continued);
        // Tables: the unbroken one with its initialisation row and fit block.
        WriteFile(unbroken / "qg.stat", Table(1, 0, 96, true, true));
        // Two days from day 3, 00:00. As the earliest first row of a table in this folder it sets
        // the junction.
        WriteFile(continued / "qg.stat", Table(3, 0, 48, false, true));
        // Dated grids: the unbroken run's of days 1 and 2 are not expected.
        for (const char* date : {"20010501.2300", "20010502.2300", "20010503.2300", "20010504.2300"}) {
            WriteFile(unbroken / (std::string("sb1_") + date), kAsciiGrid);
        }
        for (const char* date : {"20010503.2300", "20010504.2300"}) {
            WriteFile(continued / (std::string("sb1_") + date), kAsciiGrid);
        }
        // Day sums of the days before the junction, month sums, statistics
        // over the run itself.
        WriteFile(unbroken / "etr_000105.01s", kAsciiGrid);
        // The name reads as year 01, month 05, day 4, a period after the junction, so the
        // continued run must have the file too. The sum of day 1 has no partner and must not be
        // missed.
        WriteFile(unbroken / "etr_000105.04s", kAsciiGrid);
        WriteFile(continued / "etr_000105.04s", kAsciiGrid);
        // April ends before the junction on 3 May, so this one is not expected in the continued
        // folder either.
        WriteFile(unbroken / "etr_200104.sum", kAsciiGrid);
        WriteFile(unbroken / "etr.sum", kAsciiGrid);
        // Differs from the unbroken run's file on purpose: the test would fail if statistics over
        // the run were compared.
        WriteFile(continued / "etr.sum", "ncols 1\n");
        // Has no partner in the continued folder; a file left out must not be reported as missing
        // either.
        WriteFile(unbroken / "etr.max", kAsciiGrid);
        WriteFile(unbroken / "peak.asc", kAsciiGrid);
        WriteFile(continued / "peak.asc", kAsciiGrid);
        // The state file byte for byte.
        WriteFile(unbroken / "state.txt_0", "[snow]\n1.5 (x)\n");
        WriteFile(continued / "state.txt_0", "[snow]\n1.5 (x)\n");
    }
    ContinuedComparison Compare() const { return CompareContinued(unbroken, continued, {}); }
};

// Takes in missing, unexpected and unreadable files as well as differing ones, and returns the
// report lines so that a failed check shows what was found.
std::vector<std::string> Differing(const ContinuedComparison& c)
{
    std::vector<std::string> lines;
    for (const FileComparison& f : c.files) {
        if (f.status != FileStatus::Same) lines.push_back(Describe(f));
    }
    return lines;
}

TEST(ContinuedComparer, ComparesThePeriodOfTheContinuedPartAndNamesWhatIsLeftOut)
{
    ContinuedFolders f;
    const ContinuedComparison c = f.Compare();
    EXPECT_EQ(c.junction, "2001-05-03 00:00");
    EXPECT_TRUE(Differing(c).empty()) << ::testing::PrintToString(Differing(c));
    EXPECT_EQ(c.files.size(), 5u) << "qg.stat, two grids, a day sum and the state file";
    EXPECT_EQ(c.beforeJunction, 4) << "two dated grids, a day sum, a month sum";
    EXPECT_EQ(c.runStatistics, (std::vector<std::string>{"etr.max", "etr.sum", "peak.asc"}));
    for (const FileComparison& file : c.files) {
        if (file.name == "qg.stat") {
            // 14 header fields and 48 rows of 6 fields: 14 + 288 = 302. The year 0 row and the fit
            // block add nothing.
            EXPECT_EQ(Describe(file), "qg.stat: table, 48 rows from the junction: all 302 values agree");
        }
    }
}

// A run writing netCDF grids: its time series hold each part's own steps
// and are left out and named, a sum over the run is one whatever its form,
// and an end-state file is compared byte for byte.
TEST(ContinuedComparer, NetcdfFilesByTheNameTheyWereWrittenUnder)
{
    ContinuedFolders f;
    // Plain text is enough, because these files are sorted by name. The contents differ in the
    // files to be left out, so comparing them by mistake would fail the test.
    WriteFile(f.unbroken / "sb1_timeseries.nc", "four days of slices");
    WriteFile(f.continued / "sb1_timeseries.nc", "two days");
    WriteFile(f.unbroken / "balance2.sum.nc", "the sum of four days");
    WriteFile(f.continued / "balance2.sum.nc", "of two");
    WriteFile(f.unbroken / "theta.grd.nc", "the end state");
    WriteFile(f.continued / "theta.grd.nc", "the end state");
    ContinuedComparison c = f.Compare();
    EXPECT_TRUE(Differing(c).empty()) << ::testing::PrintToString(Differing(c));
    EXPECT_EQ(c.timeSeries, (std::vector<std::string>{"sb1_timeseries.nc"}));
    EXPECT_EQ(c.runStatistics, (std::vector<std::string>{"balance2.sum.nc", "etr.max", "etr.sum", "peak.asc"}));
    EXPECT_EQ(c.files.size(), 6u) << "the five of the folders and the end state";

    WriteFile(f.continued / "theta.grd.nc", "another end state");
    c = f.Compare();
    ASSERT_EQ(Differing(c).size(), 1u);
    EXPECT_EQ(Differing(c)[0].substr(0, 13), "theta.grd.nc:");
}

TEST(ContinuedComparer, FindsEveryKindOfDifference)
{
    // Hides the type of the same name used for the single files. `change` is applied to folders
    // that agree, and `expected` is the one report line that must follow.
    struct Case {
        const char* what;
        std::function<void(ContinuedFolders&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a value in the continued rows", [](ContinuedFolders& f) {
             WriteFile(f.continued / "qg.stat", Table(3, 0, 48, false, true, 0.5));
         },
         "qg.stat: table, 48 rows from the junction: 48 of 302 values differ, largest 0.5 at line 4 field 5"},
        {"a first row after the junction", [](ContinuedFolders& f) {
             WriteFile(f.continued / "qg.stat", Table(3, 1, 47, false, false));
             // Keeps the junction at 00:00. Without a second table starting there, the late first
             // row of qg.stat would itself become the junction and the two tables would agree.
             WriteFile(f.continued / "sb1.stat", Table(3, 0, 48, false, false));
             WriteFile(f.unbroken / "sb1.stat", Table(1, 0, 96, false, false));
         },
         "qg.stat: table, 48 rows from the junction: layout differs (48 <-> 47 rows from the junction, first row "
         "2001-05-03 01:00, not the junction); 142 of 296 values differ, largest 23 at line 27 field 4"},
        {"a header line", [](ContinuedFolders& f) {
             std::string text = Table(3, 0, 48, false, true);
             text.replace(text.find("some"), 4, "other");
             WriteFile(f.continued / "qg.stat", text);
         },
         "qg.stat: table, 48 rows from the junction: 1 of 302 values differ, first at line 2 field 1"},
        {"the state file's bytes", [](ContinuedFolders& f) {
             // 1.5 and 1.50 are equal as numbers, so all three values agree and the comparison of
             // the bytes alone finds the change.
             WriteFile(f.continued / "state.txt_0", "[snow]\n1.50 (x)\n");
         },
         "state.txt_0: text, 2 lines: layout differs (the bytes differ); 0 of 3 values differ"},
        {"a grid dated after the junction missing", [](ContinuedFolders& f) {
             std::filesystem::remove(f.continued / "sb1_20010504.2300");
         },
         "sb1_20010504.2300: in the references, not written by the run"},
        {"an extra file", [](ContinuedFolders& f) { WriteFile(f.continued / "new.txt", "1\n"); },
         "new.txt: written by the run, no reference"},
    };
    for (const Case& c : cases) {
        // Fresh folders for each case, so that no change carries over into the next.
        ContinuedFolders f;
        c.change(f);
        const ContinuedComparison result = f.Compare();
        // Compares the whole list, so a change that caused a second report line would fail as
        // well.
        EXPECT_EQ(Differing(result), (std::vector<std::string>{c.expected})) << c.what;
    }
}

TEST(ContinuedComparer, ProgramSummaryNamesTheJunctionAndTheRunStatistics)
{
    ContinuedFolders f;
    const std::string program = testsupport::ProgramPath("compare_outputs");
    auto r = testsupport::RunProcess(program, {"--continued", "unbroken", "continued"}, f.dir.path());
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    // Searches for the closing summary, since the output also holds the lines of the single files.
    EXPECT_NE(r.out.find("0 of 5 files differ (tolerance 0)\n"
                         "continued from 2001-05-03 00:00; 4 files of the unbroken run dated before it\n"
                         "left out, statistics over the run itself: etr.max etr.sum peak.asc\n"),
              std::string::npos)
        << r.out;
    WriteFile(f.continued / "state.txt_0", "[snow]\n1.6 (x)\n");
    r = testsupport::RunProcess(program, {"--continued", "unbroken", "continued"}, f.dir.path());
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    // A folder against a file cannot be compared in this mode either and gives status 2.
    r = testsupport::RunProcess(program, {"--continued", "unbroken", "continued/state.txt_0"}, f.dir.path());
    EXPECT_EQ(r.exitStatus, 2) << r.out;
}

}  // namespace

}  // namespace output_compare_test
