/*
 * Checks grids that are re-read while the model runs, the variable grids of the control file, and
 * the filling of land-use layers. The period tests step bare grid entries through AdvancePeriod
 * and AdvancePersistence. The basin tests write small ASCII grids, run the set-up from a control
 * text and then inspect the grid table, the indexes recorded as written and the log. Grids to
 * re-read are loaded once at set-up under their plain name, and ReadPeriodicGrids later replaces
 * the content from a file with the date in its name. Each test builds its own run, so no state
 * passes between tests.
 */
#include "settings/variable_grids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "tests/settings/basin_run.h"

namespace variable_grids_test {

using basintest::BasinRun;
using basintest::ControlText;
using basintest::InDomain;
using basintest::kNodata;
using settingstest::Expected;

namespace {

// The date `hours` hours after `start` (hour 0..23).
ModelDate HoursLater(ModelDate date, int64_t hours)
{
    // Each hour carries upward only as far as needed: `continue` stops the chain at the first
    // field that does not overflow. From 31 December 23 h, hour 24 becomes 0, day 32 becomes 1 and
    // month 13 becomes 1 of the next year. Minutes stay as they are, and 0 hours returns the date
    // unchanged.
    for (int64_t h = 0; h < hours; ++h) {
        if (++date.hour < 24) continue;
        date.hour = 0;
        if (++date.day <= DaysInMonth(date.year, date.month)) continue;
        date.day = 1;
        if (++date.month <= 12) continue;
        date.month = 1;
        ++date.year;
    }
    return date;
}

GridEntry PeriodicEntry(int count, const std::string& word, int step, bool persistent = true, int persistentSteps = 0)
{
    GridEntry e;
    e.periodCount = count;
    e.periodWord = word;
    e.stepInPeriod = step;
    e.persistent = persistent;
    e.persistentSteps = persistentSteps;
    // With this mark no period has been seen yet, so the first call of AdvancePeriod counts as a
    // change of period.
    e.lastPeriodDateA = kNoPeriodDate;
    return e;
}

bool Has(const std::vector<settingstest::LogEntry>& entries, const settingstest::LogEntry& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

}  // namespace

// ------------------------------------------------------ period bookkeeping

TEST(PeriodicGrids, ReReadsAndReturnsAtTheirCalls)
{
    // Call numbers follow from the start at 1 January 2000, 0 h, with call 1 at the start itself.
    // 2000 is a leap year, so 366 * 24 = 8784 hourly steps put the next year at call 8785;
    // January's 744 hours put February at call 745.
    struct Case {
        const char* name;
        GridEntry entry;
        int stepHours;  // between calls
        int calls;
        std::vector<int> rereads;   // call numbers, from 1
        std::vector<int> restores;  // calls at which the first content returns
    };
    // With "2 D 1" call 1 is the first change and call 25 the second, which is the one that
    // re-reads; after that it happens every 48 calls. With "0 6" the content read at call 1 serves
    // calls 1 to 6 and the first content is back at call 7. With "0 24" the return would fall on
    // call 25, but the re-read of that call comes first, so it never shows.
    const Case cases[] = {
        {"1 Y 1: at once, then the first step of the next year", PeriodicEntry(1, "Y", 1), 1, 8785, {1, 8785}, {}},
        {"1 M 1: at once, then at the first of the next month", PeriodicEntry(1, "M", 1), 1, 800, {1, 745}, {}},
        {"2 D 1: the first call counts as a change", PeriodicEntry(2, "D", 1), 1, 130, {25, 73, 121}, {}},
        {"1 D 1 at daily steps: the hour never changes again", PeriodicEntry(1, "D", 1), 24, 5, {1}, {}},
        {"1 D 1 persistent 0 6", PeriodicEntry(1, "D", 1, false, 6), 1, 50, {1, 25, 49}, {7, 31}},
        {"1 D 1 persistent 0 24: each re-read starts the count anew", PeriodicEntry(1, "D", 1, false, 24), 1, 50,
         {1, 25, 49}, {}},
        {"1 D 7: the seventh step of the day", PeriodicEntry(1, "D", 7), 1, 30, {7}, {}},
        {"a word without H, D, M or Y", PeriodicEntry(1, "week", 1), 1, 200, {}, {}},
    };
    const ModelDate start{2000, 1, 1, 0, 0};
    for (const Case& c : cases) {
        // The entry keeps the period and persistence state between calls, so each case works on a
        // fresh one and the table stays constant.
        GridEntry e = PeriodicEntry(c.entry.periodCount, c.entry.periodWord, c.entry.stepInPeriod, c.entry.persistent,
                                    c.entry.persistentSteps);
        std::vector<int> rereads;
        std::vector<int> restores;
        ModelDate date = start;
        for (int call = 1; call <= c.calls; ++call) {
            const bool reread = AdvancePeriod(e, date);
            if (reread) rereads.push_back(call);
            // AdvancePersistence needs the result of AdvancePeriod for the same call, because a
            // re-read restarts its count. Swapping the two would shift the return of the first
            // content.
            if (AdvancePersistence(e, reread)) restores.push_back(call);
            date = HoursLater(date, c.stepHours);
        }
        EXPECT_EQ(rereads, c.rereads) << c.name;
        EXPECT_EQ(restores, c.restores) << c.name;
    }
}

TEST(PeriodicGrids, ComponentAndDatedName)
{
    // The component watched is one finer than the period: days are followed by the hour, months by
    // the day, years by the month. Only capital letters count, so "year" gives None, and in "MY"
    // the M wins over the Y.
    EXPECT_EQ(PeriodComponentOf("H"), PeriodComponent::Hour);
    EXPECT_EQ(PeriodComponentOf("Days"), PeriodComponent::Hour);
    EXPECT_EQ(PeriodComponentOf("Month"), PeriodComponent::Day);
    EXPECT_EQ(PeriodComponentOf("MY"), PeriodComponent::Day);
    EXPECT_EQ(PeriodComponentOf("Y"), PeriodComponent::Month);
    EXPECT_EQ(PeriodComponentOf("year"), PeriodComponent::None);
    EXPECT_EQ(DatedGridFileName("lu.asc", ModelDate{2000, 1, 1, 0, 0}), "lu.asc_2000010100");
    // The date is appended after the whole name, extension included, as year, month, day and hour
    // with leading zeros. Minutes are dropped: 23:45 gives the ending 23.
    EXPECT_EQ(DatedGridFileName("grids/lu", ModelDate{1999, 12, 31, 23, 45}), "grids/lu_1999123123");
}

// ------------------------------------------------------------ on the basin

namespace {

std::string FiveStandardGrids()
{
    // The leading count makes these five entries take table indexes 3 to 7, which moves the grids
    // behind them to fixed places that the tests below rely on.
    return "5\n"
           "river_links.asc river_links 0\n"
           "regions.asc regression_regions 0\n"
           "dem.asc elevation_copy fillcode=0 writecode=1 outname=elev_copy.asc\n"
           "a.asc fives fillcode=0 readcode=0 defaultValue=5\n"
           "b.asc sevens fillcode=0 readcode=0 defaultValue=7\n";
}

}  // namespace

TEST(VariableGrids, LayoutAndPerStepOutput)
{
    BasinRun run;
    // Column 3 is left as nodata inside the domain, so that the fill code of the moisture grid has
    // a hole to act on.
    run.WriteGrid("moist.asc",
                  [](int row, int column) { return InDomain(row, column) && column != 3 ? 0.25 : -9999.0; });
    ControlText control;
    control.standardGrids = FiveStandardGrids();
    // After the count, each grid has a line with file, identifier, fill code and default, then a
    // line with the output code and a line with the read code. Text behind the default is ignored.
    control.variableGrids =
        "2\n"
        "soil_storage.asc soil_storage 0 0.5  free text\n1\n2\n"
        "moist.asc moisture 2 0.75\n11\n1\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    defaultini& s = *run.settings;
    GridTable& t = run.table;

    // Table order after set-up: 3 to 7 the standard grids, 8 to 10 the three MPI grids, 11 and 12
    // the variable grids, from 13 on the derived grids.
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(t[3 + k].fileName.has_value()) << k;
    EXPECT_EQ(t[8].gridName, std::optional<std::string>("MPIRegions"));
    EXPECT_EQ(t[9].gridName, std::optional<std::string>("MPIHelper"));
    EXPECT_EQ(t[10].gridName, std::optional<std::string>("MPIHalo"));
    EXPECT_EQ(t[11].gridName, std::optional<std::string>("soil_storage"));
    EXPECT_EQ(t[12].gridName, std::optional<std::string>("moisture"));
    const VariableGrids& v = s.GetVariableGrids();
    EXPECT_EQ(v.count, 2);
    EXPECT_EQ(v.first, 11);
    // Read codes are stored from position 1, so the leading 0 belongs to no grid.
    EXPECT_EQ(v.readCodes, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(v.soilStorage, t[11].data);
    EXPECT_EQ(t[11].writeMode, 1);
    // The output code 11 of this grid is split into write mode 1 and running statistic digit 1,
    // while the plain 1 of soil_storage gives just the write mode.
    EXPECT_EQ(t[12].writeMode, 1);
    EXPECT_EQ(t[12].runningStatisticDigit, 1);
    // The derived grids follow the variable grids and count with them.
    EXPECT_EQ(t[13].gridName, std::optional<std::string>("CellSizeX"));
    // The 10 is made of 5 standard, 3 MPI and 2 variable grids.
    EXPECT_EQ(s.GetStandardGridCount(), static_cast<int>(10 + s.GetDerivedGrids().made.size()));

    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            EXPECT_EQ(t[11].data[row][column], InDomain(row, column) ? 0.5 : kNodata) << row << "," << column;
        }
    }
    // Read with fill code 2: the hole in column 3 gets 0, not the default.
    EXPECT_EQ(t[12].data[2][2], 0.25);
    EXPECT_EQ(t[12].data[2][3], 0.0);

    // Indexes recorded earlier are dropped, so the lists below hold the output of one call each.
    run.settings->written.clear();
    s.WriteStandardGrids(ModelDate{2020, 1, 1, 1, 0});
    // Standard output starts at index 2 and stops before the first variable grid. The derived
    // grids from 13 on are left out too, although they are part of the standard grid count.
    EXPECT_EQ(run.settings->written, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
    run.settings->written.clear();
    s.WriteVariableGrids(ModelDate{2020, 1, 1, 1, 0});
    EXPECT_EQ(run.settings->written, (std::vector<int>{11, 12}));
    EXPECT_EQ(s.GetCurrentStepDate(), (ModelDate{2020, 1, 1, 1, 0}));
    const auto storage = run.ReadAsciiGrid("out/soil_storage.asc");
    EXPECT_EQ(storage[3][5], 0.5);
    EXPECT_TRUE(std::filesystem::exists(run.file("out/moist.asc")));
    EXPECT_TRUE(std::filesystem::exists(run.file("out/elev_copy.asc")));

    EXPECT_TRUE(Has(run.Entries(), Expected(4, "before reading variable grids0")));
}

TEST(VariableGrids, NoneGiven)
{
    BasinRun run;
    ControlText control;
    control.standardGrids = FiveStandardGrids();
    // A count of 0 ends the reading of the section; the text behind it causes no error.
    control.variableGrids = "0\nnot read\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    defaultini& s = *run.settings;
    EXPECT_EQ(s.GetVariableGrids().first, 0);
    EXPECT_EQ(s.GetVariableGrids().soilStorage, nullptr);
    run.settings->written.clear();
    s.WriteVariableGrids(ModelDate{2020, 1, 1, 1, 0});
    EXPECT_TRUE(run.settings->written.empty());
    // Without variable grids every grid after the zone grid is visited.
    s.WriteStandardGrids(ModelDate{2020, 1, 1, 1, 0});
    // Indexes 2 to count + 2 make count + 1 entries. The assertion has to stop the test on a
    // mismatch, since front() and back() need a list that is not empty.
    ASSERT_EQ(static_cast<int>(run.settings->written.size()), s.GetStandardGridCount() + 1);
    EXPECT_EQ(run.settings->written.front(), 2);
    EXPECT_EQ(run.settings->written.back(), s.GetStandardGridCount() + 2);
}

TEST(VariableGrids, SectionErrors)
{
    struct Case {
        const char* name;
        std::string section;  // "" leaves the section out
        int code;
        std::string entry;
    };
    const Case cases[] = {
        {"section missing", "", err::kControlValue, "error in control file, [variable_grids]; (EOF)not found!"},
        // Items are read across lines: the fourth is the next section's name.
        {"three items", "1\nsoil_storage.asc soil_storage 0\n", err::kControlValue,
         "error in control file, \nfile for vargrid 1 or the identifier or the fillcode or the defaultvalue (which "
         "is new in version 7.7) in ; defaultsnot found!"},
        {"fill code not a number", "1\nsoil_storage.asc soil_storage x 0.5\n1\n2\n", err::kControlValue,
         "error in control file, \nfile for vargrid 1 or the identifier or the fillcode or the defaultvalue (which "
         "is new in version 7.7) in ; defaultsnot found!"},
        {"no output code", "1\nsoil_storage.asc soil_storage 0 0.5\nnone\n", err::kControlValue,
         "error in control file, Writegrid for a variable grid ; defaultsnot found!"},
        {"file missing", "1\nnosuch.asc soil_storage 0 0.5\n1\n1\n", err::kGridOpenRead, ""},
    };
    for (const Case& c : cases) {
        BasinRun run;
        ControlText control;
        control.variableGrids = c.section;
        std::string text = control.Text();
        // Clearing the section text would still leave its heading in place. The 17 characters are
        // "[variable_grids]" and its line break.
        if (c.section.empty()) text.replace(text.find("[variable_grids]\n"), 17, "");
        EXPECT_EQ(run.Run(text), c.code) << c.name;
        EXPECT_EQ(run.calls, 9) << c.name;
        // An empty entry means that just the error code is compared for this case.
        if (!c.entry.empty()) {
            EXPECT_TRUE(Has(run.Entries(), Expected(0, c.entry))) << c.name;
        }
    }
}

TEST(VariableGrids, OutputMustNotOverwriteItsInput)
{
    BasinRun run;
    run.WriteGrid("moist.asc", [](int, int) { return 1.0; });
    ControlText control;
    control.outputInterval = "[output_interval]\n24\n1\n0\n0\nWriteAsciiGrids = 1\n\n";
    control.variableGrids = "1\nmoist.asc moisture 0 0\n1\n1\n";
    EXPECT_EQ(run.Run(control.Text()), err::kOutputOverwritesInput);
    EXPECT_EQ(run.calls, 9);
    // The logged path is a resolved one. Without canonical() the comparison would fail where the
    // temporary directory is reached through a symbolic link.
    const std::string path = (std::filesystem::canonical(run.dir.path()) / "moist.asc").string();
    EXPECT_TRUE(Has(run.Entries(),
                    Expected(0, "the output of grid moisture would overwrite the input grid moisture: " + path)));
}

// ------------------------------------------------------ periodic re-reading

namespace {

// Checks the land-use code check of the re-read land-use grid.
class LanduseCheckSettings : public basintest::RecordingSettings {
public:
    using RecordingSettings::RecordingSettings;
    // The index is noted before a possible throw, so a refused check is recorded as well. Dividing
    // by 10 is not repeatable on the same content: 30 becomes 3, and a second check would make it
    // 0.3. The cell values therefore show that each reading was checked exactly once.
    void CheckLanduseCodes(int index) override
    {
        checks.push_back(index);
        if (failWith != 0) throw ModelError{failWith};
        // The check turns codes into table indexes: here code c is index c / 10.
        double** grid = GetGridTable() != nullptr ? (*GetGridTable())[index].data : nullptr;
        for (int row = 1; grid != nullptr && row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                if (grid[row][column] != -9999.0) grid[row][column] /= 10.0;
            }
        }
    }
    std::vector<int> checks;
    int failWith = 0;
};

double DomainValue(const GridTable& table, int index)
{
    // One domain cell can stand for the whole grid because the periodic tests write files with a
    // single value throughout.
    return table[index].data[3][3];
}

}  // namespace

TEST(PeriodicGrids, YearlyLanduseIsReadFromItsDatedFiles)
{
    BasinRun run;
    run.WriteGrid("lu.asc", [](int, int) { return 1.0; });
    run.WriteGrid("lu.asc_2000010100", [](int, int) { return 2.0; });
    run.WriteGrid("lu.asc_2001010100", [](int, int) { return 3.0; });
    ControlText control;
    control.standardGrids = "1\nlu.asc lu 0 periodicity = 1 Y 1\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    defaultini& s = *run.settings;
    EXPECT_EQ(DomainValue(run.table, 3), 1.0);

    ModelDate date{2000, 1, 1, 0, 0};
    s.ReadPeriodicGrids(date, 1440);
    EXPECT_EQ(DomainValue(run.table, 3), 2.0);
    EXPECT_EQ(run.table[3].datedName, "lu.asc_2000010100");
    double** before = run.table[3].data;
    // Runs hourly up to 31 December 23 h. Only two dated files exist, so a re-read at another hour
    // would end with a file error instead of passing unnoticed.
    for (int hour = 1; hour < 8784; ++hour) {
        date = HoursLater(date, 1);
        s.ReadPeriodicGrids(date, 1440);
    }
    EXPECT_EQ(date, (ModelDate{2000, 12, 31, 23, 0}));
    EXPECT_EQ(DomainValue(run.table, 3), 2.0);
    date = HoursLater(date, 1);
    s.ReadPeriodicGrids(date, 1440);
    EXPECT_EQ(DomainValue(run.table, 3), 3.0);
    EXPECT_EQ(run.table[3].data, before);  // read into the grid's own matrix
}

TEST(PeriodicGrids, FirstContentReturnsAfterThePersistentCount)
{
    BasinRun run;
    run.WriteGrid("lu.asc", [](int, int) { return 1.0; });
    run.WriteGrid("lu.asc_2020010100", [](int, int) { return 2.0; });
    ControlText control;
    control.standardGrids = "1\nlu.asc lu 0 periodicity = 1 D 1 persistent = 0 6\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    ModelDate date{2020, 1, 1, 0, 0};
    std::vector<double> values;
    for (int call = 0; call < 8; ++call) {
        run.settings->ReadPeriodicGrids(date, 60);
        values.push_back(DomainValue(run.table, 3));
        date = HoursLater(date, 1);
    }
    EXPECT_EQ(values, (std::vector<double>{2, 2, 2, 2, 2, 2, 1, 1}));
    // The restore works on domain cells only, so this corner keeps the 2 from the dated file.
    EXPECT_EQ(run.table[3].data[1][1], 2.0);  // outside the domain columns nothing returns
}

TEST(PeriodicGrids, MissingDatedFileEndsWithTheReadersCode)
{
    BasinRun run;
    run.WriteGrid("lu.asc", [](int, int) { return 1.0; });
    ControlText control;
    control.standardGrids = "1\nlu.asc lu 0 periodicity = 1 Y 1\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    // Set-up succeeds with the undated file alone; the dated one is first needed at this call, and
    // its absence is not covered by keeping the old content.
    EXPECT_EQ(settingstest::ErrorCodeOf([&] { run.settings->ReadPeriodicGrids(ModelDate{2020, 1, 1, 0, 0}, 60); }),
              err::kGridOpenRead);
}

TEST(PeriodicGrids, ReReadLanduseGoesThroughTheCodeCheck)
{
    BasinRun<LanduseCheckSettings> run;
    run.WriteGrid("lu.asc", [](int, int) { return 10.0; });
    run.WriteGrid("lu.asc_2020010100", [](int, int) { return 30.0; });
    ControlText control;
    control.standardGrids = "1\nlu.asc landuse 0 periodicity = 1 Y 1\n";
    // The land-use parameter grids need an albedo grid.
    control.variableGrids = "1\nalb.asc albedo 0 0.2\n0\n2\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    LanduseCheckSettings& s = *run.settings;
    // At start-up: checked once, then the one layer "landuse1".
    EXPECT_EQ(s.checks, (std::vector<int>{3}));
    EXPECT_EQ(run.table[3].gridName, std::optional<std::string>("landuse1"));
    EXPECT_EQ(DomainValue(run.table, 3), 1.0);
    const LanduseLayers& layers = s.GetLanduseLayers();
    EXPECT_EQ(layers.layerCount, 1);
    // Both positions hold the matrix of table entry 3 itself, not a copy, so content that is
    // re-read shows up in the layers without further work.
    EXPECT_EQ(layers.layers, (std::vector<double**>{run.table[3].data, run.table[3].data}));

    s.ReadPeriodicGrids(ModelDate{2020, 1, 1, 0, 0}, 60);
    EXPECT_EQ(s.checks, (std::vector<int>{3, 3}));
    EXPECT_EQ(DomainValue(run.table, 3), 3.0);

    // A code the check refuses ends the run with the check's code.
    run.Write("lu.asc_2021010100", testsupport::ReadFile(run.file("lu.asc_2020010100")));
    // Set after the good readings and with a readable file for 2021 in place, so that the error
    // can only come from the check and not from opening the file.
    s.failWith = err::kWrongZoneCode;
    ModelDate date{2020, 1, 1, 0, 0};
    int code = -1;
    // The loop relies on ErrorCodeOf giving -1 when nothing is thrown. 2020 has 8784 hours, so the
    // new year is reached one pass before the bound.
    for (int hour = 1; hour <= 8785 && code == -1; ++hour) {
        date = HoursLater(date, 1);
        code = settingstest::ErrorCodeOf([&] { s.ReadPeriodicGrids(date, 60); });
    }
    EXPECT_EQ(code, err::kWrongZoneCode);
    EXPECT_EQ(date, (ModelDate{2021, 1, 1, 0, 0}));
}

TEST(PeriodicGrids, WithoutLanduseTheLayerTableStaysEmpty)
{
    BasinRun<LanduseCheckSettings> run;
    ASSERT_EQ(run.Run(ControlText{}.Text()), 0);
    EXPECT_TRUE(run.settings->checks.empty());
    EXPECT_TRUE(run.settings->GetLanduseLayers().layers.empty());
    EXPECT_EQ(run.settings->GetLanduseLayers().index, 0);
}

TEST(PeriodicGrids, LanduseLayerGrid)
{
    // Rows 1..2 of three columns: domain columns 1..3 in row 1, 2..3 in row 2.
    std::vector<double> landuseCells{0, 1, 2, 7, 0, 2, 1, 2};
    std::vector<double> zoneCells{0, 5, 5, 5, 0, -9999, 5, 5};
    std::vector<double> regionCells{0, 0, 0, 0, 0, -9999, 0, 1};
    std::vector<double> layerCells(8, 0.0);
    // The row pointers refer to the vectors' own storage; the vectors must not be resized while
    // the pointers are in use. Row 0 has no storage.
    auto rows = [](std::vector<double>& cells) {
        return std::vector<double*>{nullptr, cells.data(), cells.data() + 4};
    };
    auto landuse = rows(landuseCells);
    auto zone = rows(zoneCells);
    auto regions = rows(regionCells);
    auto layer = rows(layerCells);
    const RowExtent extents[] = {{0, -1}, {1, 3}, {2, 3}};
    // Entry 1: one layer (code 11); entry 2: two layers (21, 22).
    const std::vector<LanduseLayerCodes> table = {{}, {11}, {21, 22}};
    // Layer 2 in region 0: cell (1,2) has land use 2 and gets 22. Cells within the row extents
    // that have no code for this layer get nodata, while cells outside the extents keep their 0.
    FillLanduseLayerGrid(layer.data(), 2, landuse.data(), zone.data(), regions.data(), 0, extents, 2, -9999.0, table);
    // Entry 1 has no layer 2, entry 7 is not in the table; row 2 column 3
    // lies in another region, row 2 column 1 outside the domain columns.
    EXPECT_EQ(layerCells, (std::vector<double>{0, -9999, 22, -9999, 0, 0, -9999, -9999}));
    // Filling layer 1 into the same grid shows that old results are overwritten: cell (1,1) goes
    // from -9999 to 11.
    FillLanduseLayerGrid(layer.data(), 1, landuse.data(), zone.data(), regions.data(), 0, extents, 2, -9999.0, table);
    EXPECT_EQ(layerCells, (std::vector<double>{0, 11, 21, -9999, 0, 0, 11, -9999}));
}

}  // namespace variable_grids_test
