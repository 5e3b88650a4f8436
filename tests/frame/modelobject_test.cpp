/*
 * Drives the model base class through a thin subclass, with a control file and a diagnostic log
 * that live in a temporary folder. The usual path runs from the control file text through a
 * section search to value reads, and ends by comparing results, error codes and the exact log
 * lines. Settings are changed on the fixture before the subclass object is built, because that
 * object takes its values from them at construction. Log lines are fetched as the last use of the
 * log in a test. Later tests cover running statistics, interpolation, date keys, the month table,
 * shared grids, the model log and release.
 */
#include "frame/modelobject.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "frame/diag_stream.h"
#include "frame/model_error.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace modelobject_test {

using testsupport::CodeOf;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The using declarations republish inherited members as public, so that tests can read them
// directly instead of through getters.
class Probe : public modelobject {
public:
    // The module name is set after the base is constructed; reports of failed value reads later
    // carry it.
    Probe(const ModelSettings& settings, const std::string& name) : modelobject(settings) { moduleName = name; }
    using modelobject::endDate;
    using modelobject::ncols;
    using modelobject::nrows;
    using modelobject::relCellArea;
    using modelobject::xllcorner;
};

// A log and a control file in a small model's folder.
struct Fixture : testsupport::SmallModel {
    // The control file is written as part of construction, so it exists before a test builds its
    // model object. With the default argument it is empty.
    explicit Fixture(const std::string& control = "") { WriteControlFile(control); }
    std::vector<std::string> Entries() { return Messages(); }
};

}  // namespace

// ------------------------------------------------------------ control file

TEST(ControlFile, ValueAndRestOfLine)
{
    Fixture f("[snow_model]\n1  comment\n");
    Probe p(f.settings, "snow_model");
    ASSERT_TRUE(p.SeekSection("[snow_model]", SectionLookup::Required));
    int value = 0;
    // The conversion stops behind the digit, so both blanks and the line feed are still there for
    // GetRestOfLine.
    EXPECT_EQ(p.ReadValue("%d", value, "flow control parameter for "), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(p.GetRestOfLine(), "  comment\n");
    EXPECT_TRUE(f.Entries().empty());
}

TEST(ControlFile, TextWhereANumberIsExpected)
{
    Fixture f("[snow_model]\nabc def\n");
    Probe p(f.settings, "snow_model");
    ASSERT_TRUE(p.SeekSection("[snow_model]", SectionLookup::Required));
    int value = 0;
    // A failed single read leaves three messages: two with context, the second of them holding the
    // word that did not convert, and then the error itself with the label and the module name.
    EXPECT_EQ(CodeOf([&] { p.ReadValue("%d", value, "flow control parameter for "); }), 17);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], testsupport::DiagLine(4, "--> In .\n  Next line in Orvan control file: "));
    EXPECT_EQ(entries[1], testsupport::DiagLine(4, "abc"));
    EXPECT_EQ(entries[2], testsupport::DiagLine(0, "error in control file, flow control parameter for ; snow_modelnot found!"));
}

TEST(ControlFile, MissingSectionInTheThreeLookUpModes)
{
    Fixture f("[other]\n1\n");
    Probe p(f.settings, "snow_model");
    EXPECT_EQ(CodeOf([&] { p.SeekSection("[snow_model]", SectionLookup::Required); }), 17);
    // Preset to true so that the false checked below can only come from the call.
    bool found = true;
    // CodeOf yields -1 here although the section is missing: the call returned normally and
    // assigned its result. Only the Required mode ends with code 17.
    EXPECT_EQ(CodeOf([&] { found = p.SeekSection("[snow_model]", SectionLookup::OptionalWithNote); }), -1);
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(CodeOf([&] { found = p.SeekSection("[snow_model]", SectionLookup::Optional); }), -1);
    EXPECT_FALSE(found);
    // The file is still usable after a miss.
    EXPECT_TRUE(p.SeekSection("[other]", SectionLookup::Required));

    const auto entries = f.Entries();
    // Three misses but two messages: Required reports at 0, OptionalWithNote gives the same text
    // at 3, and Optional stays silent.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], testsupport::DiagLine(0, "error in control file, [snow_model]; (EOF)not found!"));
    EXPECT_EQ(entries[1], testsupport::DiagLine(3, "error in control file, [snow_model]; (EOF)not found!"));
}

TEST(ControlFile, SectionHeaderMatching)
{
    struct Case {
        const char* text;
        bool found;
    };
    // The header must be the first word of its line, match in case and be followed by white space.
    // Blanks before it and words after it do not matter.
    const Case cases[] = {
        {"[snow_model]\n1\n", true},
        {"   \t[snow_model]   trailing words\n1\n", true},
        {"\n\n[snow_model]\n", true},
        {"[snow_model]x\n1\n", false},
        {"[Snow_model]\n1\n", false},
        {"x [snow_model]\n1\n", false},
        {"[snow_model]", false},  // last line without line end
        {"[snow_model]  ", true},  // text follows the word on that last line
        {"", false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case gives it its own control file, so no read position carries
        // over.
        Fixture f(c.text);
        Probe p(f.settings, "snow_model");
        EXPECT_EQ(p.SeekSection("[snow_model]", SectionLookup::Optional), c.found) << '"' << c.text << '"';
    }
}

TEST(ControlFile, SeekSectionFindsTheFirstOfRepeatedHeadersAndRewinds)
{
    Fixture f("[a]\n1\n[b]\n2\n[a]\n3\n");
    Probe p(f.settings, "m");
    int value = 0;
    ASSERT_TRUE(p.SeekSection("[b]", SectionLookup::Required));
    p.ReadValue("%d", value, "b");
    EXPECT_EQ(value, 2);
    // After the 2 has been read, the next header in the file is the second [a], with value 3.
    // Getting 1 shows that the search starts again from the top.
    ASSERT_TRUE(p.SeekSection("[a]", SectionLookup::Required));
    p.ReadValue("%d", value, "a");
    EXPECT_EQ(value, 1);
}

TEST(ControlFile, ScanfRulesOfTheValues)
{
    Fixture f("[m]\n12.5 text\n\n\n   7\n-3.25e2 x\nword rest\n4 5 six\n");
    Probe p(f.settings, "m");
    ASSERT_TRUE(p.SeekSection("[m]", SectionLookup::Required));
    int i = 0;
    p.ReadValue("%d", i, "int");
    // The %d conversion takes "12" and stops at the point, so ".5 text" remains as the rest of the
    // line.
    EXPECT_EQ(i, 12);
    EXPECT_EQ(p.GetRestOfLine(), ".5 text\n");
    // Leading white space is skipped across line ends, so two empty lines and the indentation do
    // not count as a missing value.
    p.ReadValue("%d", i, "int after blank lines");
    EXPECT_EQ(i, 7);
    EXPECT_EQ(p.GetRestOfLine(), "\n");
    double d = 0;
    p.ReadValue("%lf", d, "double");
    EXPECT_EQ(d, -325.0);
    std::string word;
    // The " x" behind -3.25e2 was never asked for, yet this read returns "word". A read therefore
    // removes the remainder of its line from the file, whether or not GetRestOfLine is called.
    p.ReadValue("%s", word, "word");
    EXPECT_EQ(word, "word");
    EXPECT_EQ(p.GetRestOfLine(), " rest\n");
    int a = 0;
    int b = 0;
    EXPECT_EQ(p.ReadTwoValues("%d %d", a, b, "two"), 2);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(p.GetRestOfLine(), " six\n");
    // End of the file where a value is expected.
    EXPECT_EQ(CodeOf([&] { p.ReadValue("%d", i, "missing value "); }), 17);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 3u);
    // At the end of the file there is no offending word, so the context message is empty.
    EXPECT_EQ(entries[1], testsupport::DiagLine(4, ""));
    EXPECT_EQ(entries[2], testsupport::DiagLine(0, "error in control file, missing value ; mnot found!"));
}

TEST(ControlFile, ReadTwoValuesFailsAtOnce)
{
    Fixture f("[m]\n1.5 x\n");
    Probe p(f.settings, "m");
    ASSERT_TRUE(p.SeekSection("[m]", SectionLookup::Required));
    double a = 0;
    double b = 0;
    // The 1.5 converts but the x does not, and one value out of two counts as failure. Unlike
    // ReadValue, this call logs the error alone, without the context messages.
    EXPECT_EQ(CodeOf([&] { p.ReadTwoValues("%lf %lf", a, b, "pair of "); }), 17);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], testsupport::DiagLine(0, "error in control file, pair of ; mnot found!"));
}

TEST(ControlFile, LongLinesAndWordsStayOneLine)
{
    // A 5000-character comment line whose text past the 2399th character
    // looks like the header: it is no header, the whole line is discarded.
    std::string comment = "#" + std::string(2398, 'c') + " [m]" + std::string(2600, 'd');
    const std::string longWord(3000, 'w');
    // The comment line has 2399 characters before " [m]", so a reader that took the line in pieces
    // of that size would meet the header at the start of the second piece.
    Fixture f(comment + "\n[n]\n1 " + std::string(5000, 'r') + "\n2\n" + longWord + " tail\n" + longWord + "\n");
    Probe p(f.settings, "m");
    EXPECT_FALSE(p.SeekSection("[m]", SectionLookup::Optional));
    ASSERT_TRUE(p.SeekSection("[n]", SectionLookup::Required));
    int value = 0;
    p.ReadValue("%d", value, "first");
    EXPECT_EQ(value, 1);
    // The rest of a line is kept up to 2399 characters: the blank and 2398 of the 5000 letters.
    EXPECT_EQ(p.GetRestOfLine(), " " + std::string(2398, 'r'));
    // The remainder of the long line is gone; the next line is the next value.
    p.ReadValue("%d", value, "second");
    EXPECT_EQ(value, 2);
    std::string word;
    p.ReadValue("%s", word, "word");
    // The limit on the rest of the line does not apply to a %s value: all 3000 characters arrive.
    EXPECT_EQ(word, longWord);
    EXPECT_EQ(p.GetRestOfLine(), " tail\n");
    // The offending word is logged with at most 1007 characters.
    EXPECT_EQ(CodeOf([&] { p.ReadValue("%d", value, "third"); }), 17);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], testsupport::DiagLine(4, std::string(1007, 'w')));
}

TEST(ControlFile, LongSectionNames)
{
    const std::string name = "[" + std::string(3000, 's') + "]";
    Fixture f("[x]\n" + name + "\n42\n");
    // The name has 3002 characters and the module name 2500, both longer than the 2400 characters
    // at which whole lines are cut. Neither the search nor the message may shorten the section
    // name.
    Probe p(f.settings, std::string(2500, 'n'));
    ASSERT_TRUE(p.SeekSection(name, SectionLookup::Required));
    int value = 0;
    p.ReadValue("%d", value, "v");
    EXPECT_EQ(value, 42);
    // One extra character at the end must be enough for a miss, which shows that the comparison
    // covers the full length.
    EXPECT_EQ(CodeOf([&] { p.SeekSection(name + "x", SectionLookup::Required); }), 17);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], testsupport::DiagLine(0, "error in control file, " + name + "x; (EOF)not found!"));
}

TEST(ControlFile, WholeLines)
{
    Fixture f("[m]\nkey = value\n\n" + std::string(3000, 'l') + "\nlast");
    Probe p(f.settings, "m");
    ASSERT_TRUE(p.SeekSection("[m]", SectionLookup::Required));
    // Whole lines are read from the control file object itself, continuing at the position where
    // SeekSection stopped.
    ControlFile& file = p.GetControlFile();
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "key = value\n");
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "\n");
    ASSERT_TRUE(file.ReadLine(line));
    // Cut at 2400 characters, this line comes without its line feed. The other 600 are dropped,
    // since the next read delivers "last".
    EXPECT_EQ(line, std::string(2400, 'l'));
    ASSERT_TRUE(file.ReadLine(line));
    // A last line without a line end still counts as a line; only the read after it returns false.
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(file.ReadLine(line));
}

TEST(ControlFile, OptionalValuesWithoutReport)
{
    Fixture f("[m]\nabc\n5 five\n");
    Probe p(f.settings, "m");
    ASSERT_TRUE(p.SeekSection("[m]", SectionLookup::Required));
    ControlFile& file = p.GetControlFile();
    int value = 0;
    std::string rest;
    // The results follow scanf: 0 for text that does not convert, 1 for a value, EOF at the end.
    // After a 0 the word stays in the file, which lets the %s read below pick up "abc".
    EXPECT_EQ(file.TryReadValue("%d", value, rest), 0);
    std::string word;
    EXPECT_EQ(file.TryReadValue("%s", word, rest), 1);
    EXPECT_EQ(word, "abc");
    EXPECT_EQ(file.TryReadValue("%d", value, rest), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(rest, " five\n");
    EXPECT_EQ(file.TryReadValue("%d", value, rest), EOF);
    EXPECT_TRUE(f.Entries().empty());
}

TEST(ControlFile, OpenAndCloseErrors)
{
    Fixture f;
    // Must come before the model object is built, as that object works with the settings it was
    // given.
    f.settings.controlFileName = f.dir.file("missing.intern");
    Probe p(f.settings, "m");
    // Optional covers a missing section, not a missing file: a file that cannot be opened ends
    // with code 28 in this mode too.
    EXPECT_EQ(CodeOf([&] { p.SeekSection("[m]", SectionLookup::Optional); }), 28);
    p.CloseControlFile();  // nothing open: nothing to do
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], testsupport::DiagLine(0, "error opening " + f.dir.file("missing.intern")));
}

TEST(ControlFile, FormatMustFitTheTarget)
{
    Fixture f("[m]\n1\n");
    Probe p(f.settings, "m");
    ASSERT_TRUE(p.SeekSection("[m]", SectionLookup::Required));
    double d = 0;
    int i = 0;
    // In scanf %d writes an int, which would leave a double with meaningless bytes. The mismatch
    // is thrown as a standard exception, not reported as a model error.
    EXPECT_THROW(p.ReadValue("%d", d, "d"), std::invalid_argument);
    // Two conversions for one target would make scanf write through a pointer that was never
    // passed.
    EXPECT_THROW(p.ReadValue("%d %d", i, "i"), std::invalid_argument);
}

// ----------------------------------------------------------- error reports

TEST(ModelObject, WriteAndReadErrors)
{
    Fixture f;
    Probe p(f.settings, "m");
    // The kind of failure decides the code: 18 for writing, 19 for reading, 17 for the control
    // file. The number passed in appears only in the message.
    EXPECT_EQ(CodeOf([&] { p.WriteError("out/grid.asc", 3); }), 18);
    EXPECT_EQ(CodeOf([&] { p.ReadError("in/grid.asc", 4); }), 19);
    EXPECT_EQ(CodeOf([&] { p.ControlFileError("label ", "module"); }), 17);
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], testsupport::DiagLine(0, "write error out/grid.asc ! (3)"));
    EXPECT_EQ(entries[1], testsupport::DiagLine(0, "read error in/grid.asc ! (4)"));
    EXPECT_EQ(entries[2], testsupport::DiagLine(0, "error in control file, label ; modulenot found!"));
}

// ------------------------------------------------------ running statistics

TEST(ModelObject, RunningStatistics)
{
    Fixture f;
    Probe p(f.settings, "m");
    // Left uninitialised because GetRunningStats fills all six through its parameters.
    double w, mn, mx, sum, mean, sd;

    // The argument serves two purposes: it is the threshold below which values are ignored, and
    // the result reported for statistics that cannot be computed.
    EXPECT_EQ(p.ResetRunningStats(-9999.0), -9999.0);
    p.AddToRunningStats(-9998.5, 1.0);  // within one unit of the threshold: ignored
    p.GetRunningStats(w, mn, mx, sum, mean, sd);
    EXPECT_EQ(w, 0.0);
    // With a total weight of 0 there is no mean, so the reset value comes back instead of a
    // division by zero.
    EXPECT_EQ(mean, -9999.0);
    p.AddToRunningStats(-9997.0, 1.0);  // two units above: counts
    p.GetRunningStats(w, mn, mx, sum, mean, sd);
    EXPECT_EQ(w, 1.0);
    EXPECT_EQ(mn, -9997.0);

    p.ResetRunningStats(-9999.0);
    for (const double v : {2.0, 4.0, 6.0}) p.AddToRunningStats(v, 1.0);
    p.GetRunningStats(w, mn, mx, sum, mean, sd);
    EXPECT_EQ(w, 3.0);
    EXPECT_EQ(mn, 2.0);
    EXPECT_EQ(mx, 6.0);
    EXPECT_EQ(sum, 12.0);
    EXPECT_EQ(mean, 4.0);
    // The squared deviations from 4 are 4, 0 and 4; their sum 8 divided by 3 - 1 is 4, whose root
    // is 2.
    EXPECT_DOUBLE_EQ(sd, 2.0);

    p.ResetRunningStats(-9999.0);
    p.AddToRunningStats(2.0, 1.0);
    p.AddToRunningStats(4.0, 1.0);
    p.GetRunningStats(w, mn, mx, sum, mean, sd);
    EXPECT_EQ(mean, 3.0);
    // Two values give a mean but no standard deviation yet; it keeps the reset value until a third
    // arrives.
    EXPECT_EQ(sd, -9999.0);

    // Weights other than 1: the extremes start from the first value.
    p.ResetRunningStats(-9999.0);
    for (const double v : {2.0, 4.0, 6.0}) p.AddToRunningStats(v, 0.5);
    p.GetRunningStats(w, mn, mx, sum, mean, sd);
    // Weights are added up, not values counted: 3 * 0.5 = 1.5. The weighted sum is 6, so the mean
    // is still 6 / 1.5 = 4.
    EXPECT_EQ(w, 1.5);
    EXPECT_EQ(mn, 2.0);
    EXPECT_EQ(mx, 6.0);
    EXPECT_EQ(mean, 4.0);

    // Falling values: the first is the maximum.
    p.ResetRunningStats(0.0);
    for (const double v : {9.0, 5.0, 7.0}) p.AddToRunningStats(v, 1.0);
    p.GetRunningStats(w, mn, mx, sum, mean, sd);
    EXPECT_EQ(mn, 5.0);
    EXPECT_EQ(mx, 9.0);
}

TEST(ModelObject, InterpolationAndEndDate)
{
    Fixture f;
    Probe p(f.settings, "m");
    // Both points have x = 0, so a slope would divide by zero; the first y value is returned.
    EXPECT_EQ(p.InterpolateLinear(0, 5, 0, 7, 3), 5.0);
    // An x outside the two points is extrapolated along the same line, not clamped to the nearer
    // end.
    EXPECT_EQ(p.InterpolateLinear(0, 0, 10, 10, 15), 15.0);
    EXPECT_EQ(p.InterpolateLinear(0, 0, 10, 10, 2.5), 2.5);
    // The slope is (0 - 4) / (20 - 10) = -0.4, and 5 lies 5 before the first point: 4 + 0.4 * 5 =
    // 6.
    EXPECT_EQ(p.InterpolateLinear(10, 4, 20, 0, 5), 6.0);

    p.SetEndDate(2000, 1, 1, 0, 0);
    // A key counts 1440 minutes a day, 31 days a month (44640) and 12 such months a year (535680).
    // Keys order dates correctly, but their difference is not elapsed time across shorter months.
    EXPECT_EQ(p.GetEndDateKey(), int64_t{2000} * 535680 + 44640 + 1440);
    // Keys stay exact beyond 32 bits.
    p.SetEndDate(9999, 12, 31, 23, 59);
    EXPECT_EQ(p.GetEndDateKey(), int64_t{9999} * 535680 + 12 * 44640 + 31 * 1440 + 23 * 60 + 59);
    EXPECT_EQ(p.GetEndDate(), (ModelDate{9999, 12, 31, 23, 59}));
}

TEST(ModelObject, MonthTableFollowsTheYearOfTheStep)
{
    Fixture f;
    // Set before construction because the month table is first filled from the start date: 2004
    // gives February 29 days.
    f.settings.startDate = ModelDate{2004, 1, 1, 0, 0};
    Probe p(f.settings, "m");
    EXPECT_EQ(p.MonthLength(2), 29);
    EXPECT_EQ(p.MonthLength(4), 30);
    // A month outside the calendar gives 0 days.
    EXPECT_EQ(p.MonthLength(13), 0);
    struct Case {
        int64_t year;
        int february;
    };
    // 1900 and 2100 are divisible by 100 but not by 400, so they are no leap years, while 2000 is.
    // The order alternates between 28 and 29, so February has to be set back as well as raised.
    for (const Case c : {Case{2005, 28}, {2000, 29}, {1900, 28}, {2024, 29}, {2100, 28}}) {
        p.SetCurrentStepDate(ModelDate{c.year, 3, 1, 0, 0});
        EXPECT_EQ(p.MonthLength(2), c.february) << c.year;
    }
}

TEST(ModelObject, SettingsAreCopied)
{
    Fixture f;
    GridTable table;
    // Only the address goes into the settings, so both model objects work on this one table.
    f.settings.gridTable = &table;
    f.settings.geometry.ncols = 4;
    f.settings.geometry.nrows = 3;
    f.settings.lastRow = 3;
    f.settings.geometry.xllcorner = 3500000.0;
    // Hour 24 is accepted as the end of a day. By the key formula it gives the same key as
    // 2002-01-01 00:00, since 31 * 1440 + 24 * 60 equals 32 * 1440.
    f.settings.endDate = ModelDate{2001, 12, 31, 24, 0};
    f.settings.outputInterval = 24;
    f.settings.minToIntEnd = 90.0;

    Probe owner(f.settings, "defaults");
    Grid2D area = owner.matrix(1, 3, 0, 4, 3);
    owner.RegisterGrid(1, "zone.grd", area.rows(), nullptr, 0, "[zone_grid]", 0, 1, 3);
    // Registered before the second object is built, because that object takes its relCellArea from
    // the table during construction.
    owner.RegisterGrid(2, "area.grd", area.rows(), nullptr, 0, "RelCellArea", 0, 1, 3);

    Probe p(f.settings, "m");
    EXPECT_EQ(p.GetNcols(), 4);
    EXPECT_EQ(p.GetNrows(), 3);
    EXPECT_EQ(p.xllcorner, 3500000.0);
    EXPECT_EQ(p.GetEndDateKey(), MakeDateKey(2001, 12, 31, 24, 0));
    EXPECT_EQ(p.GetOutputInterval(), 24);
    p.SetOutputInterval(1);
    EXPECT_EQ(p.GetOutputInterval(), 1);
    // Minutes become hours: 90 / 60 = 1.5.
    EXPECT_EQ(p.GetHourShift(), 1.5);
    // The pointers are equal, so the cells are shared and not copied; they belong to the grid
    // allocated by the first object, which has to outlive their use.
    EXPECT_EQ(p.relCellArea, area.rows());
    EXPECT_EQ(p.GetGridTable(), &table);
}

// --------------------------------------------------- model log and release

TEST(ModelObject, ModelLogNotes)
{
    Fixture f;
    // The model log has a plain file name, so the test works inside its own folder to find the
    // file there.
    f.WorkInFolder();
    Probe p(f.settings, "m");
    p.WriteModelLog(0, "filled 3 cells");
    p.WriteModelLog(0, "second note");
    const std::string text = ReadFile(f.dir.path() / "modell_0.log");
    // Each note is a line with the time stamp, then a colon, a blank and the text. The match
    // covers the whole file, so the second note must be appended without replacing the first.
    const std::regex whole(std::string("(") + R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\n: )" +
                           "filled 3 cells\n)(" + R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4}\n: )" +
                           "second note\n)");
    EXPECT_TRUE(std::regex_match(text, whole)) << text;
}

TEST(ModelObject, ModelLogThatCannotBeOpenedIsSkipped)
{
    Fixture f;
    f.WorkInFolder();
    // A directory under the log's name makes opening it for writing fail, regardless of the user's
    // file permissions.
    std::filesystem::create_directory(f.dir.path() / "modell_0.log");
    Probe p(f.settings, "m");
    EXPECT_EQ(CodeOf([&] { p.WriteModelLog(0, "lost"); }), -1);
    EXPECT_TRUE(std::filesystem::is_directory(f.dir.path() / "modell_0.log"));
}

TEST(ModelObject, DeleteModuleLogsOnce)
{
    Fixture f("[snow_model]\n1\n");
    Probe p(f.settings, "snow_model");
    // Finding the section leaves the control file open, which gives DeleteModule something to
    // close.
    ASSERT_TRUE(p.SeekSection("[snow_model]", SectionLookup::Required));
    p.SetInitialized(1);
    EXPECT_EQ(p.IsInitialized(), 1);
    p.SetInitialized(0);
    p.DeleteModule();
    EXPECT_FALSE(p.GetControlFile().IsOpen());
    // The second call finds the module already released and must add no second message.
    p.DeleteModule();
    const auto entries = f.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], testsupport::DiagLine(4, "deleting module snow_model"));
}

}  // namespace modelobject_test
