// "[ExternalCoupling]" on the fixture basin: the section read in state 22,
// its errors, and the binding of its grids and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "settings/coupling.h"
#include "tests/settings/basin_run.h"

namespace coupling_test {

using basintest::BasinRun;
using basintest::ControlText;
using settingstest::Expected;

namespace {

// The tests compare whole log entries for equality, so the blank before the first line break and
// the missing full stop belong to the expected text.
const std::string kPossibleReason =
    "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block";

// Adds the section header itself, so callers pass just the lines below it. The section stands last
// in the file: a list that is cut short runs into the end of the file and not into another
// section's lines.
std::string WithCoupling(const std::string& section)
{
    return ControlText{}.Text() + "[ExternalCoupling]\n" + section;
}

// Mode, names, interval and letter, step, the three lists (items spread
// over lines), the inform file and content.
const std::string kFullSection =
    "1 coupling mode\n"
    "sync.sem   semaphore\n"
    "1500 ms\n"
    "D daily\n"
    "60 external step\n"
    "2 grids to read\n"
    "gw.asc GWTableExtern 1\n0\n"
    "dem_in.asc [elevation_model] 2 1 rest of the line\n"
    "3 grids to write\n"
    "et.asc [elevation_model] SumTotal_DM\n"
    "lower.asc [elevation_model] sum\n"
    "mean.asc RelCellArea Mean\n"
    "1 statistics\n"
    "temp.txt temp Sum\n"
    "inform.sem\n"
    "Command=Continue;\n";

TEST(CouplingSettings, FullSectionIsRead)
{
    BasinRun<> run;
    // ASSERT and not EXPECT, because the checks below read values that a run stopped early would
    // not have filled.
    ASSERT_EQ(run.Run(WithCoupling(kFullSection)), 0);
    defaultini& s = *run.settings;
    const CouplingSettings& c = s.GetCoupling();
    EXPECT_TRUE(s.IsCoupled());
    EXPECT_EQ(s.GetSemaphoreFile(), "sync.sem");
    // "1500 ms" gives 1500 and "D daily" gives 'D': the words behind a value on its line are
    // passed over.
    EXPECT_EQ(s.GetWaitInterval(), 1500);
    EXPECT_EQ(s.GetCouplingMode(), 'D');
    EXPECT_EQ(s.GetExternalTimestep(), 60);
    EXPECT_EQ(s.GetInformSemaphoreFile(), "inform.sem");
    EXPECT_EQ(s.GetInformSemaphoreContent(), "Command=Continue;");
    // True here because the first grid to read names GWTableExtern as its entity; without the
    // section the same getter gives false, as the next test shows.
    EXPECT_TRUE(s.HasGWTableExtern());

    // The size is asserted before the elements are indexed, since a wrong count would make the
    // accesses below run past the end of the vector.
    ASSERT_EQ(c.gridsToRead.size(), 2u);
    EXPECT_EQ(c.gridsToRead[0].fileName, "gw.asc");
    EXPECT_EQ(c.gridsToRead[0].fillCode, 1);
    // This code stands alone on the line after "gw.asc GWTableExtern 1", so the four items of a
    // grid are collected across line ends.
    EXPECT_EQ(c.gridsToRead[0].renameCode, 0);
    EXPECT_EQ(c.gridsToRead[1].entity, "[elevation_model]");
    EXPECT_EQ(c.gridsToRead[1].fillCode, 2);
    // The fourth item of this grid is followed by "rest of the line". That text has to be skipped,
    // or the count of the grids to write, 3, would not be found next.
    EXPECT_EQ(c.gridsToRead[1].renameCode, 1);

    ASSERT_EQ(c.gridsToWrite.size(), 3u);
    // "SumTotal_DM" and "Mean" sum up: 0 on the zone area, nodata elsewhere;
    // "sum" in lower case writes the current values and gets nothing.
    for (const size_t k : {size_t{0}, size_t{2}}) {
        // Items 0 and 2 are the summing ones of the three. The grid is asserted to exist before it
        // is indexed; rows run from 1 to 6 and columns from 1 to 8, not from 0.
        const Grid2D& sum = c.gridsToWrite[k].accumulator;
        ASSERT_TRUE(sum);
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                EXPECT_EQ(sum[row][column], basintest::InDomain(row, column) ? 0.0 : basintest::kNodata);
            }
        }
    }
    // The suffix "_DM" does not change the kind; which period files it asks for is worked out
    // separately by PeriodFilesOf, tested at the end.
    EXPECT_EQ(c.gridsToWrite[0].kind, CouplingWriteKind::SumTotal);
    EXPECT_EQ(c.gridsToWrite[1].kind, CouplingWriteKind::Current);
    EXPECT_FALSE(c.gridsToWrite[1].accumulator);
    ASSERT_EQ(c.statisticsToWrite.size(), 1u);
    EXPECT_EQ(c.statisticsToWrite[0].entity, "temp");
    EXPECT_EQ(c.statisticsToWrite[0].kind, CouplingWriteKind::Sum);
}

// Three ways to end up uncoupled: no section, mode 0 and mode 2. They differ in what is kept from
// the section, which the coupling letter shows: 'I' is the default, 'D' means the section's letter
// was taken.
TEST(CouplingSettings, OffWithoutSectionModeZeroAndModeTwo)
{
    {
        BasinRun<> run;
        ASSERT_EQ(run.Run(ControlText{}.Text()), 0);
        EXPECT_FALSE(run.settings->IsCoupled());
        EXPECT_EQ(run.settings->GetCouplingMode(), 'I');
        EXPECT_FALSE(run.settings->HasGWTableExtern());
        // An uncoupled run reads the optional section silently.
        for (const auto& entry : run.Entries()) {
            EXPECT_EQ(entry.description.find("[ExternalCoupling]"), std::string::npos) << entry;
        }
    }
    {
        BasinRun<> run;
        // The line "D" follows the mode, yet the letter stays 'I': after mode 0 the rest of the
        // section has no effect, so it may be incomplete.
        ASSERT_EQ(run.Run(WithCoupling("0\nD\n")), 0);
        EXPECT_FALSE(run.settings->IsCoupled());
        EXPECT_EQ(run.settings->GetCouplingMode(), 'I');
    }
    {
        // Mode 2 reads the whole section, but does not synchronise.
        BasinRun<> run;
        std::string section = kFullSection;
        // Works because the mode is the very first character of the section text; a blank or a
        // header in front of it would break this replacement.
        section[0] = '2';
        ASSERT_EQ(run.Run(WithCoupling(section)), 0);
        EXPECT_FALSE(run.settings->IsCoupled());
        EXPECT_EQ(run.settings->GetCouplingMode(), 'D');
        // The content is the last line of the section, so finding it proves that mode 2 read
        // through to the end.
        EXPECT_EQ(run.settings->GetInformSemaphoreContent(), "Command=Continue;");
    }
}

TEST(CouplingSettings, SectionErrors)
{
    struct Case {
        const char* name;
        std::string section;
        int code;
        std::string message;  // the FATAL entry; empty: not checked
    };
    const std::string head = "-----------------error------------\n";
    // To reach a later list, a case sets the counts before it to 0: "60\n0\n1\net.asc" is the
    // external step, no grids to read, then one grid to write with its entity and code missing.
    // The letter must be the first character of its line, so " D" fails. An interval of 2.5 is
    // refused, not cut to 2, with another message than the unreadable "soon".
    const std::vector<Case> cases{
        {"letter after a blank", "1\ns.sem\n100\n D\n", err::kCouplingList,
         head + "error reading Coupling Mode (I, H, D, M or Y) for external gw table grid defaults" + kPossibleReason},
        {"letter unknown", "1\ns.sem\n100\nW\n", err::kCouplingList, ""},
        {"read grid short", "1\ns.sem\n100\nI\n60\n1\ngw.asc GWTableExtern 1\n", err::kCouplingList,
         head + "error reading external (read) grid name/entity/fill code/rename code defaults" + kPossibleReason},
        {"read grid code no number", "1\ns.sem\n100\nI\n60\n1\ngw.asc GWTableExtern one 0\n", err::kCouplingList, ""},
        {"write grid short", "1\ns.sem\n100\nI\n60\n0\n1\net.asc\n", err::kCouplingList,
         head + "error reading external (write) grid name/entity/Writecodedefaults" + kPossibleReason},
        {"statistic short", "1\ns.sem\n100\nI\n60\n0\n0\n1\nt.txt temp\n", err::kCouplingList,
         head + "error reading external (write) Statfile name/entity/writecodedefaults" + kPossibleReason},
        {"interval unreadable", "1\ns.sem\nsoon\nI\n", err::kControlValue,
         "error in control file, wait interval for scanning for external grids ; defaultsnot found!"},
        {"interval not whole", "1\ns.sem\n2.5\nI\n", err::kControlValue,
         "error in control file basin.ctl.intern, [ExternalCoupling]: \"wait interval for scanning for external "
         "grids\" is 2.5; it must be a whole number in [0, 86400000]"},
        {"interval negative", "1\ns.sem\n-100\nI\n", err::kControlValue, ""},
        {"inform content missing", "1\ns.sem\n100\nI\n60\n0\n0\n0\ninform.sem\n", err::kControlValue, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasinRun<> run;
        // EXPECT lets the remaining cases run after a wrong code.
        EXPECT_EQ(run.Run(WithCoupling(c.section)), c.code);
        if (c.message.empty()) continue;
        const auto entries = run.Entries();
        ASSERT_FALSE(entries.empty());
        // The fatal entry has to be the last one: nothing may be logged after the error that ended
        // the run.
        EXPECT_EQ(entries.back(), Expected(0, c.message));
    }
}

// A registry of three statistics, as statistics files leave it.
struct Statistics {
    // The order matters. "temp" is contained in the second and the third name, so a search that
    // did not stop at the first hit would bind the wrong entry.
    std::vector<std::string> names{"precipitation_submodel:(default)", "temperature_submodel:(default)",
                                   "snow temp_submodel:(default)"};
    std::vector<double> values = std::vector<double>(4, 0.0);
    // Stores plain pointers to the members, so this object must outlive the use of the registry
    // and its vectors must not be resized afterwards. The three entries share one value buffer;
    // its length, 4, has to agree with valueSlots.
    void Fill(std::vector<StatisticsRegistryEntry>& registry)
    {
        for (size_t k = 0; k < names.size(); ++k) {
            registry[k].currentValues = values.data();
            registry[k].nameText = &names[k];
            registry[k].valueSlots = 4;
        }
    }
};

TEST(CouplingBinding, GridsAndStatisticsFoundByName)
{
    BasinRun<> run;
    ASSERT_EQ(run.Run(WithCoupling("1\ns.sem\n100\nI\n60\n1\nin.asc [elevation_model] 1 0\n"
                                   "1\nout.asc RelCellArea Sum\n3\na.txt temp Sum\nb.txt snow_temp Mean\n"
                                   "c.txt precip Current\ninform.sem\nx\n")),
              0);
    Statistics statistics;
    statistics.Fill(run.registry);
    // Reading the section stores names alone; they are resolved in this separate call, which
    // therefore comes after the run has filled the grid table and the registry has been filled.
    run.settings->BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
    const CouplingSettings& c = run.settings->GetCoupling();
    EXPECT_EQ(c.gridsToRead[0].gridIndex, 2);
    EXPECT_EQ(run.table[c.gridsToWrite[0].gridIndex].gridName, "RelCellArea");
    // The first name text that contains the text wins; blanks count as "_".
    EXPECT_EQ(c.statisticsToWrite[0].bound.nameText, &statistics.names[1]);
    // "snow_temp" matches "snow temp_submodel:(default)" because the blank in the registry name is
    // compared as an underscore.
    EXPECT_EQ(c.statisticsToWrite[1].bound.nameText, &statistics.names[2]);
    EXPECT_EQ(c.statisticsToWrite[2].bound.nameText, &statistics.names[0]);
    // The bound entry points at the same buffer as the registry, so values written there later are
    // seen through the binding.
    EXPECT_EQ(c.statisticsToWrite[0].bound.currentValues, statistics.values.data());
}

TEST(CouplingBinding, MissingCounterparts)
{
    const std::string head = "-----------------error------------\n";
    struct Case {
        const char* name;
        // Just the three lists; the lines before them and the two inform lines after them are
        // added in the loop.
        std::string lists;
        bool gridWithoutData;
        int code;
        std::string message;
    };
    // Grid names must match in full: "elevation" does not find "[elevation_model]", whereas a part
    // of the name is enough for statistics. Case counts for both, so "relcellarea" and "Temp"
    // fail.
    const std::vector<Case> cases{
        {"grid to read", "1\nin.asc elevation 1 0\n0\n0\n", false, err::kCoupledReadGridUnknown,
         head + "error looking for internal grid to read from in.asc, with internal name \"elevation\"\n"
                "possible reason: internal name of the grid is wrong (case sensitive!)"},
        {"grid to read without data", "1\nin.asc nodata_yet 1 0\n0\n0\n", true, err::kCoupledReadGridUnknown, ""},
        {"grid to write", "0\n1\nout.asc relcellarea Sum\n0\n", false, err::kCoupledWriteGridUnknown,
         head + "error looking for internal grid to write to out.asc with internal name \"relcellarea\"\n"
                "possible reason: internal name of the grid is wrong (case sensitive!)"},
        {"statistic", "0\n0\n1\nt.txt Temp Sum\n", false, err::kCoupledStatisticUnknown,
         head + "error looking for zonal statistic with internal name \"Temp\"\n"
                "possible reason: name of the statistic entity is wrong (case sensitive!)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BasinRun<> run;
        // The section itself is well formed and reads without error; a wrong name shows up no
        // earlier than at the binding.
        ASSERT_EQ(run.Run(WithCoupling("1\ns.sem\n100\nI\n60\n" + c.lists + "inform.sem\nx\n")), 0);
        if (c.gridWithoutData) {
            // The entry gets a file name and a grid name but no grid. Its name can be found, yet a
            // grid to read without data ends with the same code as an unknown one.
            const int free = run.table.FirstFreeByFileName();
            run.table[free].fileName = "later.asc";
            run.table[free].gridName = "nodata_yet";
        }
        Statistics statistics;
        statistics.Fill(run.registry);
        EXPECT_EQ(settingstest::ErrorCodeOf([&] {
                      run.settings->BindExternalEntities(run.registry.data(), kStatisticsRegistryCapacity);
                  }),
                  c.code);
        if (c.message.empty()) continue;
        const auto entries = run.Entries();
        EXPECT_EQ(entries.back(), Expected(0, c.message));
    }
}

TEST(CouplingWriteCodes, KindsAndPeriodFiles)
{
    struct Case {
        const char* code;
        CouplingWriteKind kind;
        PeriodFiles periods;
    };
    // Codes are compared whole and by case, and what is not recognised becomes Current: "sum" and
    // "Means" are no errors. After "SumTotal_" the letters must keep the order D, M, Y.
    // "SumTotal_YM" still sums, but asks for no period files.
    const std::vector<Case> cases{
        {"Sum", CouplingWriteKind::Sum, {}},
        {"sum", CouplingWriteKind::Current, {}},
        {"Mean", CouplingWriteKind::Mean, {}},
        {"Means", CouplingWriteKind::Current, {}},
        {"SumTotal", CouplingWriteKind::SumTotal, {}},
        {"SumTotal_D", CouplingWriteKind::SumTotal, {true, false, false}},
        {"SumTotal_DM", CouplingWriteKind::SumTotal, {true, true, false}},
        {"SumTotal_DMY", CouplingWriteKind::SumTotal, {true, true, true}},
        {"SumTotal_M", CouplingWriteKind::SumTotal, {false, true, false}},
        {"SumTotal_MY", CouplingWriteKind::SumTotal, {false, true, true}},
        {"SumTotal_Y", CouplingWriteKind::SumTotal, {false, false, true}},
        {"SumTotal_YM", CouplingWriteKind::SumTotal, {false, false, false}},
        {"Current", CouplingWriteKind::Current, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CouplingWriteKindOf(c.code), c.kind);
        EXPECT_EQ(PeriodFilesOf(c.code), c.periods);
    }
    // The prefix goes between the directory and the file name, not in front of the path. Month and
    // day are padded to two digits, and parts finer than the period are left out: the day 2 is
    // passed for a month file but does not appear.
    EXPECT_EQ(EndOfPeriodFileName("out/et.grd", PeriodKind::Day, 2001, 1, 2), "out/SumTotal_EndOf_Day_2001_01_02_et.grd");
    EXPECT_EQ(EndOfPeriodFileName("et.grd", PeriodKind::Month, 2001, 3, 2), "SumTotal_EndOf_Month_2001_03_et.grd");
    EXPECT_EQ(EndOfPeriodFileName("/a/b/et", PeriodKind::Year, 2001, 3, 2), "/a/b/SumTotal_EndOf_Year_2001_et");
}

}  // namespace

}  // namespace coupling_test
