/*
 * Checks how CreateHRUs turns the [SpinUp] section into a list of units and two grids, one with
 * the unit id of each domain cell and a master grid with the id only at the first cell of a unit.
 * SpinUpRun adds a section to the control text, runs the settings, calls CreateHRUs and keeps its
 * outputs for the test to read. The units come either from classified standard grids, whose class
 * texts are joined to a name, or from a given grid of codes that is renumbered. The remaining
 * tests cover the class limit, an occupied table entry and faulty sections.
 */
#include "settings/spinup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/settings/basin_run.h"

namespace spinup_test {

namespace {

using basintest::BasinRun;
using basintest::ControlText;
using basintest::InDomain;
using basintest::kNodata;
using settingstest::Expected;
using settingstest::LogEntry;

struct SpinUpRun : BasinRun<> {
    // The outputs start at -1, a value no test expects, so an output that CreateHRUs leaves unset
    // is noticed.
    int spinUp = -1;
    int preRun = -1;
    int repetitions = -1;
    HruList hrus;

    // Runs the settings on `control` with `spinUpSection` appended, then
    // CreateHRUs; returns the code it ended with (0 when none).
    int CreateCode(ControlText control, const std::string& spinUpSection)
    {
        control.transitionDistance += spinUpSection;
        // -2 keeps a failure of the settings run apart from a failure of CreateHRUs itself.
        if (Run(control.Text()) != 0) return -2;
        const int code =
            settingstest::ErrorCodeOf([&] { settings->CreateHRUs(spinUp, preRun, repetitions, hrus); });
        // ErrorCodeOf answers -1 when nothing was thrown; the tests compare with 0 for success.
        return code == -1 ? 0 : code;
    }
    // Gives -1 for a grid that is not in the table (Find answered 0). That is neither a unit id
    // nor nodata, so a missing grid cannot pass for a cell value.
    double Cell(const std::string& gridName, int row, int column)
    {
        const int index = table.Find(gridName, false);
        return index > 0 ? table[index].data[row][column] : -1.0;
    }
    // Entries closes the log before it reads the file, so call this only after the steps whose
    // messages are wanted.
    bool Has(const LogEntry& entry)
    {
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }
};

ControlText TwoClassifiedGrids()
{
    ControlText control;
    control.standardGrids = "2\na.asc gridA 0\nb.asc gridB 0\n";
    return control;
}

// With the widths 100 and 10 used below, 250 falls in class 2, the default 1234 in class 12 and 37
// in class 3. The nodata cell (2, 7) of gridB leaves one cell with a class from gridA alone. The
// files have to be written before the settings run.
void WriteTwoGrids(SpinUpRun& run, double valueA = 1234.0)
{
    run.WriteGrid("a.asc", [&](int, int c) { return c <= 4 ? 250.0 : valueA; });
    run.WriteGrid("b.asc", [](int r, int c) { return r == 2 && c == 7 ? kNodata : 37.0; });
}

TEST(HruClasses, ClassesAndTheirText)
{
    struct Case {
        double value;
        double width;
        bool squareRoot;
        double hruClass;
    };
    const std::vector<Case> cases = {
        {250, 100, false, 2}, {37, 10, false, 3}, {-400, 1, true, 20}, {999999, 100, false, 9999},
        {1000000, 100, false, 10000}, {-5, 10, false, -1},
    };
    for (const Case& c : cases) {
        // The value is divided by the width and rounded down: 250 / 100 gives 2, and -5 / 10 gives
        // -1, not 0. With the square root the magnitude counts, so -400 gives 20.
        EXPECT_EQ(HruClass(c.value, {"g", c.width, c.squareRoot}), c.hruClass) << c.value;
    }
    // A class is padded to four digits and closed by an apostrophe, which separates the classes in
    // a joined name; a longer number is kept whole.
    EXPECT_EQ(HruClassText(2), "0002'");
    EXPECT_EQ(HruClassText(12345), "12345'");
}

TEST(SpinUp, WithoutSectionOrSwitchNothingIsMade)
{
    // The words after the switch 0 are not numbers, so a result of 0 also shows that the rest of
    // the section is ignored.
    for (const std::string& section : {std::string{}, std::string("[SpinUp]\n0 SpinUp-switch\nnot read\n")}) {
        SpinUpRun run;
        ASSERT_EQ(run.CreateCode(ControlText{}, section), 0);
        EXPECT_EQ(run.spinUp + run.preRun + run.repetitions, 0);
        // Entry 0 is a placeholder with an empty name that exists even without units; real units
        // start at index 1.
        ASSERT_EQ(run.hrus.size(), 1u);
        EXPECT_EQ(run.hrus[0]->id, 0);
        EXPECT_EQ(run.hrus[0]->name, "");
        EXPECT_EQ(run.table.Find("MasterHydrologicResponseUnits", true), 0);
        if (section.empty()) {
            EXPECT_TRUE(run.Has(Expected(3, "error in control file, [SpinUp]; (EOF)not found!")));
        }
    }
}

TEST(SpinUp, ClassifiedGridsMakeNamedUnits)
{
    SpinUpRun run;
    WriteTwoGrids(run);
    ASSERT_EQ(run.CreateCode(TwoClassifiedGrids(), "[SpinUp]\n1\n1 pre-run\n3 repetitions\n2\n"
                                                   "gridA 100 lin\ngridB 10 none\n"),
              0);
    EXPECT_EQ(run.spinUp, 1);
    EXPECT_EQ(run.preRun, 1);
    EXPECT_EQ(run.repetitions, 3);
    ASSERT_EQ(run.hrus.size(), 4u);
    // Units are numbered row by row as new names turn up: (2, 2) has classes 2 and 3, (2, 5) has
    // 12 and 3, and (2, 7) has only class 12 because gridB is nodata there.
    const std::vector<std::string> names = {"", "0002'0003'", "0012'0003'", "0012'"};
    const std::vector<std::pair<int, int>> first = {{0, 0}, {2, 2}, {2, 5}, {2, 7}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(run.hrus[k]->id, static_cast<int64_t>(k));
        EXPECT_EQ(run.hrus[k]->name, names[k]);
        EXPECT_EQ(run.hrus[k]->row, first[k].first);
        EXPECT_EQ(run.hrus[k]->column, first[k].second);
        EXPECT_EQ(run.hrus[k]->value, 0);
    }
    for (int r = 2; r <= 5; ++r) {
        for (int c = 2; c <= 7; ++c) {
            double id = c <= 4 ? 1 : 2;
            if (r == 2 && c == 7) id = 3;
            if (!InDomain(r, c)) id = kNodata;
            EXPECT_EQ(run.Cell("HydrologicResponseUnits", r, c), id) << r << "," << c;
            const bool isFirst = (r == 2 && (c == 2 || c == 5 || c == 7));
            EXPECT_EQ(run.Cell("MasterHydrologicResponseUnits", r, c), isFirst ? id : kNodata) << r << "," << c;
        }
    }
    const int hruIndex = run.table.Find("HydrologicResponseUnits", false);
    EXPECT_EQ(run.table[hruIndex].fileName, "All_HydrologicResponseUnits");
    EXPECT_EQ(run.table[hruIndex + 1].gridName, "MasterHydrologicResponseUnits");
    EXPECT_EQ(run.table[hruIndex + 1].fileName, "Master_HydrologicResponseUnits");
    const auto written = run.ReadAsciiGrid("out/All_HydrologicResponseUnits");
    // The rows are indexed from 1, so eight columns make nine values with index 0 unused.
    ASSERT_EQ(written[2].size(), 9u);
    EXPECT_EQ(written[2][7], 3.0);
    const auto master = run.ReadAsciiGrid("out/Master_HydrologicResponseUnits");
    ASSERT_EQ(master[2].size(), 9u);
    EXPECT_EQ(master[2][5], 2.0);
    EXPECT_EQ(master[3][5], kNodata);
    run.settings->DeleteModule();
    EXPECT_EQ(run.table.Find("HydrologicResponseUnits", true), 0) << "the HRU grids go with the settings";
}

// The master grid goes right after the HRU grid, unless that entry is
// taken (grids released before leave such gaps): then it takes the next
// free entry and the grid in the way is left alone.
TEST(SpinUp, MasterGridFallsBackWhenTheNextEntryIsTaken)
{
    SpinUpRun run;
    WriteTwoGrids(run);
    ControlText control = TwoClassifiedGrids();
    control.transitionDistance += "[SpinUp]\n1\n0\n1\n2\ngridA 100 lin\ngridB 10 none\n";
    // CreateCode is not used here, because the table has to be changed between the settings run
    // and CreateHRUs.
    ASSERT_EQ(run.Run(control.Text()), 0);
    const int free = run.table.FirstFreeByFileName();
    ASSERT_GT(free, 0);
    Grid2D occupant = run.settings->matrix(1, 6, 0, 8, 6);
    run.table[free + 1].fileName = "occupant.asc";
    run.table[free + 1].gridName = "occupant";
    run.table[free + 1].data = occupant.rows();
    ASSERT_EQ(settingstest::ErrorCodeOf([&] { run.settings->CreateHRUs(run.spinUp, run.preRun, run.repetitions, run.hrus); }),
              -1);
    EXPECT_EQ(run.table.Find("HydrologicResponseUnits", false), free);
    const int master = run.table.Find("MasterHydrologicResponseUnits", false);
    EXPECT_EQ(master, free + 2);
    EXPECT_EQ(run.table[free + 1].gridName, "occupant");
    // Comparing the row pointers shows that the entry still refers to the same storage, not just
    // to equal values.
    EXPECT_EQ(run.table[free + 1].data, occupant.rows());
    EXPECT_EQ(run.Cell("MasterHydrologicResponseUnits", 2, 5), 2.0);
    // `occupant` is destroyed before `run`, which holds the table, so the entry must let go of its
    // rows first.
    run.table[free + 1] = GridEntry{};
}

TEST(SpinUp, ClassLimit)
{
    {
        // The inner scope ends the first run, and with it its working directory, before the second
        // one starts.
        SpinUpRun run;
        WriteTwoGrids(run, 999999.0);
        EXPECT_EQ(run.CreateCode(TwoClassifiedGrids(), "[SpinUp]\n1\n0\n1\n1\ngridA 100 lin\n"), 0);
    }
    SpinUpRun run;
    // 999999 / 100 gives class 9999, the highest allowed; 1000000 / 100 gives 10000 and is
    // refused.
    WriteTwoGrids(run, 1000000.0);
    EXPECT_EQ(run.CreateCode(TwoClassifiedGrids(), "[SpinUp]\n1\n0\n1\n1\ngridA 100 lin\n"), err::kHruClassTooHigh);
    EXPECT_EQ(run.spinUp, 0) << "the outputs stay 0 on failure";
    EXPECT_TRUE(run.Has(Expected(
        0, "Creating HRUs resulted in a re-classify result of 10000 for grid gridA at row=2 and col=5. Only 10'000 "
           "Classes are allowed for each grid. Choose a larger class width or use lg2 spacing to reduce the amount "
           "of HRUs.")));
}

TEST(SpinUp, GivenUnitGridIsRenumbered)
{
    SpinUpRun run;
    run.WriteGrid("hru.asc", [](int r, int c) { return r == 4 && c == 4 ? kNodata : (c == 3 ? 4.0 : 17.0); });
    ControlText control;
    control.standardGrids = "1\nhru.asc HydrologicResponseUnits 0\n";
    // A grid count of 0 selects the standard grid named HydrologicResponseUnits instead of
    // classified grids.
    ASSERT_EQ(run.CreateCode(control, "[SpinUp]\n1\n0\n2\n0\n"), 0);
    EXPECT_EQ(run.repetitions, 2);
    ASSERT_EQ(run.hrus.size(), 4u);
    EXPECT_EQ(run.hrus[1]->name, "17");
    EXPECT_EQ(run.hrus[2]->name, "4");
    EXPECT_EQ(run.hrus[3]->name, "-9999") << "a nodata cell inside the extent is a unit of its own";
    // Column 2 holds code 17 and becomes unit 1, column 3 holds code 4 and becomes unit 2, and the
    // other columns are 17 again. The ids follow the first appearance, not the size of the code.
    const std::vector<double> row2 = {1, 2, 1, 1, 1, 1};
    for (int c = 2; c <= 7; ++c) EXPECT_EQ(run.Cell("HydrologicResponseUnits", 2, c), row2[c - 2]) << c;
    EXPECT_EQ(run.Cell("HydrologicResponseUnits", 4, 4), 3.0);
    EXPECT_EQ(run.Cell("MasterHydrologicResponseUnits", 2, 3), 2.0);
    EXPECT_EQ(run.Cell("MasterHydrologicResponseUnits", 3, 3), kNodata);
    EXPECT_EQ(run.Cell("MasterHydrologicResponseUnits", 4, 4), 3.0);
    // The input keeps its codes; the ids go to files of their own.
    EXPECT_EQ(run.ReadAsciiGrid("hru.asc")[2][3], 4.0);
    EXPECT_EQ(run.ReadAsciiGrid("out/All_HydrologicResponseUnits")[2][3], 2.0);
    // With a given unit grid the master file has no underscore in its name, unlike
    // Master_HydrologicResponseUnits for classified grids.
    EXPECT_EQ(run.ReadAsciiGrid("out/MasterHydrologicResponseUnits")[4][4], 3.0);
}

TEST(SpinUp, SectionFaults)
{
    struct Case {
        std::string section;
        int code;
        std::string message;  // a FATAL entry, empty: not checked
    };
    // Each section has a single fault: a missing repetition count, a switch or width that is no
    // number, a width of 0, fewer grid lines than announced, an unknown grid, or a count of 0
    // without a unit grid to fall back on.
    const std::vector<Case> cases = {
        {"[SpinUp]\n1\n0\n", err::kControlValue, "error in control file, repeatCnt not found; not found!"},
        {"[SpinUp]\nyes\n", err::kControlValue, "error in control file, SpinUp-switch not found; not found!"},
        {"[SpinUp]\n1\n0\n1\n1\ngridA ten lin\n", err::kControlValue,
         "error in control file,  error reading HRU defintions ; not found!"},
        {"[SpinUp]\n1\n0\n1\n1\ngridA 0 lin\n", err::kControlValue, ""},
        {"[SpinUp]\n1\n0\n1\n2\ngridA 1 lin\n", err::kControlValue, ""},
        {"[SpinUp]\n1\n0\n1\n1\nnoSuchGrid 1 lin\n", err::kGridRequired, ""},
        {"[SpinUp]\n1\n0\n1\n0\n", err::kHruGridMissing,
         "standard grid with identifier HydrologicResponseUnits not found (Hydrologic Respond Units, HRU; used for "
         "SpinUp mode)"},
    };
    for (const Case& c : cases) {
        SpinUpRun run;
        WriteTwoGrids(run);
        EXPECT_EQ(run.CreateCode(TwoClassifiedGrids(), c.section), c.code) << c.section;
        if (!c.message.empty()) {
            EXPECT_TRUE(run.Has(Expected(0, c.message))) << c.section;
        }
    }
}

}  // namespace

}  // namespace spinup_test
