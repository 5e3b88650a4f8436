/*
 * Runs the settings class through its initialisation on small control files and checks what it
 * hands over, logs and prints. A test changes sections of a valid control text, which is written
 * to the run's folder together with tiny grids; the settings object is then stepped with InitStep
 * until it reports done or an error ends the sequence. Results are compared through the getters
 * and the ModelSettings structure, failures by error code, log entry and the number of the call
 * that failed. The class works on basin.ctl.intern, the copy with symbols resolved, and some tests
 * remove that copy between calls to show which steps open it again.
 */
#include "settings/defltuzr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "frame/error_codes.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/own_grid_table.h"

namespace defltuzr_test {

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::LogEntry;
using settingstest::LoggedRun;

namespace {

// A control file made of its sections; tests replace the ones they are about.
struct ControlText {
    // The empty line at the end closes the key lines of this section. Without it the search for
    // keys runs on into the sections that follow, as OutputIntervalKeyLinesRunOn shows.
    std::string outputInterval = "[output_interval]\n24\n1\n0\n0\nDefaultOutputDirectory = out/\n\n";
    std::string outputList = "[output_list]\n0\n";
    std::string coordinates = "[coordinates]\n50.5 latitude\n8.25\n15\n1\n";
    // The count has to fit the number of names below it; a test that adds a name must raise it
    // too.
    std::string meteo = "[meteo_data_count]\n2\n[meteo_names]\ntemperature\nprecipitation\n";
    // The form without keys: hour, day, month and year of the start, then of the end. It gives
    // 2020-01-01 00:00 to 2020-01-02 23:00.
    std::string modelTime = "[model_time]\n0\n1\n1\n2020\n23\n2\n1\n2020\n";
    std::string radiation = "[radiation_correction]\n0\n";
    // zone.asc and dem.asc are the files WriteDomainGrids creates, so a rename has to be made in
    // both places.
    std::string grids = "[landuse_table]\n0\n[soil_table]\n0\n[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n0\n"
                        "[variable_grids]\n0\n[region_transition_distance]\n0\n";
    // Placed behind the other sections, for optional sections or lines that a test adds.
    std::string extra;

    std::string Text() const
    {
        return outputInterval + outputList + coordinates + meteo + modelTime + radiation + grids + extra;
    }
};

// The smallest domain: one zone on 2 x 2 cells, an elevation model without
// data; also in "init/" for the tests that name it the initial-state
// directory.
void WriteDomainGrids(const LoggedRun& run)
{
    const std::string header = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
    // The subfolder has to exist before the second pass of the loop writes into it.
    std::filesystem::create_directories(run.file("init"));
    for (const std::string folder : {"", "init/"}) {
        run.Write(folder + "zone.asc", header + "1 1\n1 1\n");
        // The cells equal the nodata value of the header, so this elevation model holds no valid
        // height.
        run.Write(folder + "dem.asc", header + "-9999 -9999\n-9999 -9999\n");
    }
}

// One key per line with startminute first; ModelTimeForms relies on this when it cuts off the
// first line to lose that key.
const std::string kKeyTimes = "startminute = 15\nstarthour = 6\nstartday = 2\nstartmonth = 3\nstartyear = 2021\n"
                              "endminute = 30\nendhour = 12\nendday = 4\nendmonth = 5\nendyear = 2022\n";

// Gives the same lines from last to first, each closed by a line break again, to show that the
// order of the keys does not matter.
std::string ReversedLines(const std::string& text)
{
    auto lines = testsupport::SplitLines(text);
    std::string reversed;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) reversed += *line + "\n";
    return reversed;
}

// The irrigation hook of the model variants.
class CountingSettings : public defaultini {
public:
    using defaultini::defaultini;
    // Counts instead of reading a table, so a test can tell whether the sequence called the hook
    // and how often.
    void ReadIrrigationTable() override { ++irrigationReads; }
    // The derived grids are written during the initialisation; these tests
    // are about the settings read, not about grid files.
    void WriteStatisticGrids(int /*index*/, int /*regionFlag*/, int /*suppress*/) override {}
    int irrigationReads = 0;
};
using SettingsWithTable = testsupport::WithOwnGridTable<CountingSettings>;

// The log lives in the base and the settings object, which keeps a pointer to it, in a member.
// Members are destroyed before the base, so the log outlives the settings.
struct SettingsRun : LoggedRun {
    std::unique_ptr<SettingsWithTable> settings;
    // Starts at a value other than 0, so that the check for 0 passes only if the constructor has
    // set the code.
    int constructorCode = -1;
    int calls = 0;
    bool done = false;
};

// Runs the sequence and returns the code it ended with (0: done).
int RunSettings(SettingsRun& run, const std::string& control, int variant = 2)
{
    // The control file and the grids must be in place before the first step, since the steps read
    // them.
    run.Write("basin.ctl", control);
    WriteDomainGrids(run);
    run.settings = std::make_unique<SettingsWithTable>(run.constructorCode, run.log, "basin.ctl", nullptr,
                                                       kStatisticsRegistryCapacity, variant);
    // EXPECT because gtest's ASSERT macros return without a value and cannot be used in a function
    // that returns int.
    EXPECT_EQ(run.constructorCode, 0);
    const int code = ErrorCodeOf([&] {
        // The limit ends a sequence that never reports done. Such a run returns 0 as well, with
        // done still false.
        while (!run.done && run.calls < 100) {
            // Counted before the step, so that after an error calls is the number of the call that
            // failed: 1 means the very first.
            ++run.calls;
            run.settings->InitStep(run.done);
        }
    });
    // ErrorCodeOf gives -1 if no error was raised; that becomes 0, so callers compare success and
    // error codes in one value.
    return code == -1 ? 0 : code;
}

// Level and text must both match, but the position in the log does not matter.
bool HasEntry(const std::vector<LogEntry>& entries, const LogEntry& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

int CountLevel(const std::vector<LogEntry>& entries, int level)
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const LogEntry& e) { return e.level == level; }));
}

}  // namespace

TEST(Settings, MinimalControlFileIsHandedOver)
{
    SettingsRun run;
    // Steps by hand instead of using RunSettings, because the return value of each single call is
    // checked.
    run.Write("basin.ctl", ControlText{}.Text());
    WriteDomainGrids(run);
    run.settings = std::make_unique<SettingsWithTable>(run.constructorCode, run.log, "basin.ctl", nullptr,
                                                       kStatisticsRegistryCapacity, 2);
    ASSERT_EQ(run.constructorCode, 0);
    for (int call = 1; call <= kInitStateCount; ++call) {
        EXPECT_FALSE(run.done) << "before call " << call;
        // Each call handles one state and returns its number, counted from 1; done may turn true
        // in the last call and not before.
        EXPECT_EQ(run.settings->InitStep(run.done), call);
    }
    EXPECT_TRUE(run.done);

    const ModelSettings s = run.settings->GetModelSettings();
    EXPECT_EQ(s.log, &run.log);
    // Later readers are given the name of the compiled copy, not that of the file the user wrote.
    EXPECT_EQ(s.controlFileName, "basin.ctl.intern");
    EXPECT_EQ(s.outputInterval, 24);
    EXPECT_EQ(s.interpolationWarnings, 1);
    EXPECT_EQ(s.reservedSwitch, 0);
    EXPECT_EQ(s.minToIntEnd, 0.0);
    EXPECT_EQ(s.minutesToInvEndRouting, 0.0);
    // 0 stands for a timestep key that is not in the control file.
    EXPECT_EQ(s.timestep, 0);
    EXPECT_EQ(s.outputDirectory, std::optional<std::string>("out/"));
    EXPECT_FALSE(s.initialStateDirectory.has_value());
    EXPECT_EQ(s.meteoNames, (std::vector<std::string>{"temperature", "precipitation"}));
    EXPECT_EQ(s.startDate, (ModelDate{2020, 1, 1, 0, 0}));
    EXPECT_EQ(s.endDate, (ModelDate{2020, 1, 2, 23, 0}));
    // The key counts 1440 minutes a day, 31 days a month (44640) and 12 such months a year
    // (535680). Here month 1 adds 44640, day 2 adds 2880 and hour 23 adds 1380. Keys put dates in
    // order, but their difference is not the elapsed time when months shorter than 31 days lie
    // between them.
    EXPECT_EQ(run.settings->GetEndDateKey(), 2020 * 535680LL + 44640 + 2 * 1440 + 23 * 60);
    EXPECT_EQ(s.outputList, nullptr);
    EXPECT_EQ(s.outputListLength, 0);
    EXPECT_FALSE(s.writeAsciiGrids || s.writeDoubleGrids || s.writeNetcdfGrids);
    EXPECT_EQ(s.irrigationTable, nullptr);
    // Not the 24 of the section, which ModelSettings carries; the two must not be used in place of
    // each other.
    EXPECT_EQ(run.settings->GetOutputInterval(), 1);

    // The section is absent from the minimal file, and the count falls back to 1.
    EXPECT_EQ(run.settings->ReadGroundwaterSubsteps(), 1);

    const auto entries = run.Entries();
    EXPECT_EQ(CountLevel(entries, 0), 0);
    EXPECT_TRUE(HasEntry(entries, Expected(4, "compiling symbols in control file basin.ctl to basin.ctl.intern")));
    const std::string stamp = "file defltuzr, compiled at ";
    // The rest of this entry changes with each build, so just its beginning is compared.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [&](const LogEntry& e) { return e.level == 4 && e.description.starts_with(stamp); }));
}

TEST(Settings, GroundwaterSubsteps)
{
    {
        SettingsRun run;
        ControlText control;
        // The section is read by a call of its own after the initialisation. The words behind the
        // 4 are ignored, and the value is returned as well as kept in the model settings.
        control.extra = "[soil_surface_groundwater_substeps]\n4 sub-steps\n";
        ASSERT_EQ(RunSettings(run, control.Text()), 0);
        EXPECT_EQ(run.settings->ReadGroundwaterSubsteps(), 4);
        EXPECT_EQ(run.settings->GetModelSettings().subSteps, 4);
    }
    {
        SettingsRun run;
        ControlText control;
        control.extra = "[soil_surface_groundwater_substeps]\nfour\n";
        ASSERT_EQ(RunSettings(run, control.Text()), 0);
        EXPECT_EQ(ErrorCodeOf([&] { run.settings->ReadGroundwaterSubsteps(); }), err::kControlValue);
        EXPECT_TRUE(HasEntry(run.Entries(),
                             Expected(0, "error in control file, sub step counter from "
                                         "[soil_surface_groundwater_substeps] not found; not found!")));
    }
    // The soil step is divided by the count: below 1 stops the run.
    for (const char* count : {"0", "-2"}) {
        SCOPED_TRACE(count);
        SettingsRun run;
        ControlText control;
        control.extra = "[soil_surface_groundwater_substeps]\n" + std::string(count) + "\n";
        ASSERT_EQ(RunSettings(run, control.Text()), 0);
        EXPECT_EQ(ErrorCodeOf([&] { run.settings->ReadGroundwaterSubsteps(); }), err::kControlValue);
        EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, "sub step counter from [soil_surface_groundwater_substeps] "
                                                        "must be 1 or more (read: " +
                                                            std::string(count) + ")")));
    }
    {
        SettingsRun run;
        ControlText control;
        // The smallest count allowed, given explicitly, next to the refused 0.
        control.extra = "[soil_surface_groundwater_substeps]\n1\n";
        ASSERT_EQ(RunSettings(run, control.Text()), 0);
        EXPECT_EQ(run.settings->ReadGroundwaterSubsteps(), 1);
    }
    {
        SettingsRun run;
        ASSERT_EQ(RunSettings(run, ControlText{}.Text()), 0);
        // The initialisation has already succeeded with the copy. The failure shows that the
        // substep read opens the file anew instead of using values kept in memory.
        std::filesystem::remove(run.file("basin.ctl.intern"));
        EXPECT_EQ(ErrorCodeOf([&] { run.settings->ReadGroundwaterSubsteps(); }), err::kControlFileOpen);
        EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, "Error opening basin.ctl.intern")));
    }
}

TEST(Settings, OutputListCodesMustAscend)
{
    SettingsRun run;
    ControlText control;
    // 20 after 20 is enough to fail: the codes must rise strictly, so duplicates count as a wrong
    // order.
    control.outputList = "[output_list]\n3\n10\n20\n20\n";
    EXPECT_EQ(RunSettings(run, control.Text()), err::kOutputListOrder);
    EXPECT_EQ(run.calls, 1);
    const std::string text =
        "\nError in control file: order of subbasin codes in output_list!\n"
        "if output should be written for a specified set of subbasins,\n"
        "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
        "than the codes has to be arranged in ascendend order\n"
        ".look in [output_list]\n";
    // The console gets one line break more than the log entry, hence the added "\n" here and the
    // bare text below.
    EXPECT_NE(run.console.str().find(text + "\n"), std::string::npos);
    EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, text)));
}

TEST(Settings, TimestepNeedsKeyForm)
{
    SettingsRun run;
    ControlText control;
    // The timestep key demands start and end as key = value lines, while the default model time
    // section still has the eight bare values.
    control.outputInterval = "[output_interval]\n24\n1\n0\n0\ntimestep = 60\n\n";
    EXPECT_EQ(RunSettings(run, control.Text()), err::kModelTimeBlock);
    const std::string text =
        "one or more values of start and end time couldn't be read in section [[model_time]]\n"
        "when using the optional parameter timestep in section [output_interval], the start and end date/time must "
        "be provided in the new format of key = value pairs like this:\n"
        "[model_time]\n"
        "startminute = $startminute\nstarthour = $starthour\nstartday = $startday\nstartmonth = $startmonth\n"
        "startyear = $startyear\nendminute = $endminute\nendhour = $endhour\nendday = $endday\n"
        "endmonth = $endmonth\nendyear = $endyear\n"
        "\n(or, of course, by using the actual values without using variables)";
    EXPECT_NE(run.console.str().find(text + "\n"), std::string::npos);
    const auto entries = run.Entries();
    // Logged at level 1, although the run ends with an error code; the check below makes sure that
    // no entry of level 0 goes with it.
    EXPECT_TRUE(HasEntry(entries, Expected(1, text)));
    EXPECT_EQ(CountLevel(entries, 0), 0);
}

TEST(Settings, KeyFormReadsTheSameInAnyOrder)
{
    // These copies outlive the runs they come from, so the checks after the loop use plain values
    // and must not follow pointers such as the log.
    ModelSettings inOrder;
    ModelSettings reversed;
    for (auto [keys, target] : {std::pair{kKeyTimes, &inOrder}, std::pair{ReversedLines(kKeyTimes), &reversed}}) {
        SettingsRun run;
        ControlText control;
        control.outputInterval = "[output_interval]\n24\n1\n0\n0\ntimestep = 60\n\n";
        // The added line break makes an empty line, which ends the block of keys.
        control.modelTime = "[model_time]\n" + keys + "\n";
        ASSERT_EQ(RunSettings(run, control.Text()), 0) << keys;
        *target = run.settings->GetModelSettings();
    }
    EXPECT_EQ(inOrder.startDate, (ModelDate{2021, 3, 2, 6, 15}));
    EXPECT_EQ(inOrder.endDate, (ModelDate{2022, 5, 4, 12, 30}));
    EXPECT_EQ(reversed.startDate, inOrder.startDate);
    EXPECT_EQ(reversed.endDate, inOrder.endDate);
    EXPECT_EQ(inOrder.timestep, 60);
}

TEST(Settings, ModelTimeForms)
{
    struct Case {
        const char* name;
        // Extra key lines for the output interval section; a timestep here switches the model time
        // to the key form.
        std::string outputKeys;
        std::string modelTime;
        int code;
        ModelDate start;
        ModelDate end;
    };
    // Drops everything up to the first line break, which is the startminute line, and leaves nine
    // of the ten keys.
    std::string withoutStartMinute = kKeyTimes.substr(kKeyTimes.find('\n') + 1);
    // A two-digit year 95 becomes 1995, and an end hour of 24 stays as it is instead of moving to
    // the next day. Days are limited to the length of the month: April 32 becomes April 30, and
    // February 29 becomes 28 except in a leap year such as 2024. Day 0 and month 0 are raised to
    // 1. In the key form a startyear after the empty line no longer counts, so 2021 stays.
    const Case cases[] = {
        {"legacy, two-digit start year, hour 24 kept", "", "1\n1\n1\n95\n24\n31\n12\n2000\n", 0, {1995, 1, 1, 1, 0},
         {2000, 12, 31, 24, 0}},
        {"legacy, start Feb 29 of a common year", "", "0\n29\n2\n2023\n0\n1\n3\n2024\n", 0, {2023, 2, 28, 0, 0},
         {2024, 3, 1, 0, 0}},
        {"legacy, start Feb 29 of a leap year", "", "0\n29\n2\n2024\n0\n29\n2\n2025\n", 0, {2024, 2, 29, 0, 0},
         {2025, 2, 28, 0, 0}},
        {"legacy, clamped months and days", "", "0\n0\n0\n2000\n0\n32\n4\n2000\n", 0, {2000, 1, 1, 0, 0},
         {2000, 4, 30, 0, 0}},
        {"key form, block ends at an empty line", "timestep = 15\n", kKeyTimes + "\nstartyear = 1999\n", 0,
         {2021, 3, 2, 6, 15}, {2022, 5, 4, 12, 30}},
        {"key form, one key missing", "timestep = 15\n", withoutStartMinute, err::kModelTimeBlock, {}, {}},
    };
    for (const Case& c : cases) {
        SettingsRun run;
        ControlText control;
        control.outputInterval = "[output_interval]\n24\n1\n0\n0\n" + c.outputKeys + "\n";
        control.modelTime = "[model_time]\n" + c.modelTime;
        EXPECT_EQ(RunSettings(run, control.Text()), c.code) << c.name;
        if (c.code != 0) continue;
        const ModelSettings s = run.settings->GetModelSettings();
        EXPECT_EQ(s.startDate, c.start) << c.name;
        EXPECT_EQ(s.endDate, c.end) << c.name;
        // The key is built from the adjusted date, so an end hour of 24 enters it as 24 * 60
        // minutes.
        EXPECT_EQ(run.settings->GetEndDateKey(), c.end.Key()) << c.name;
    }
}

TEST(Settings, LegacyValueMissingNamesTheSectionAndTheValue)
{
    SettingsRun run;
    ControlText control;
    // The eighth value, the end year, is left out.
    control.modelTime = "[model_time]\n0\n1\n1\n2020\n23\n2\n1\n";
    // A missing radiation section gives the same code, so the message has to prove that the run
    // stopped at the model time, which is read first.
    control.radiation = "";
    EXPECT_EQ(RunSettings(run, control.Text()), err::kControlValue);
    EXPECT_TRUE(HasEntry(run.Entries(),
                         Expected(0, "error in control file, [model_time]: value 8 of 8 (end year) is missing or no "
                                     "number; the section holds, one per line, the start hour, day, month and year, "
                                     "then the end hour, day, month and year")));
}

TEST(Settings, RadiationCorrectionIsRequired)
{
    SettingsRun run;
    ControlText control;
    control.radiation = "";
    EXPECT_EQ(RunSettings(run, control.Text()), err::kControlValue);
    // The first five calls pass; the sixth looks for the section and reaches the end of the file.
    EXPECT_EQ(run.calls, 6);
    EXPECT_NE(run.console.str().find("error in control file, [radiation_correction]; (EOF)not found!\n"),
              std::string::npos);
    EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, "error in control file, [radiation_correction]; (EOF)not found!")));
}

TEST(Settings, EveryValueReadIsHandedOver)
{
    SettingsRun run;
    ControlText control;
    // $out is defined by the $set line and replaced while the copy is compiled, so the directory
    // arrives as "/data/out/". The leading blanks before WriteNetcdfGrids must not hide the key,
    // and "init/" is a folder that WriteDomainGrids fills.
    control.outputInterval =
        "$set $out = /data/out/\n"
        "[output_interval]\n6 hours\n5\n5\n60 minutes\nWriteAsciiGrids = 1\nWriteDoubleGrids = 1\n"
        "  WriteNetcdfGrids = 1\nInitialStateDirectory = init/\nDefaultOutputDirectory = $out\n"
        "MinutesToInvEndRouting = 30\n\n";
    // The first code may share a line with the count, as long as no other text stands between
    // them.
    control.outputList = "[output_list]\n3 10\n20\n35\n";
    control.coordinates = "[coordinates]\n50.5\n8.25\n15\n-1\n";
    control.meteo = "[meteo_data_count]\n3\n[meteo_names]\ntemperature # air\nprecipitation\n  wind speed\n";
    control.radiation = "[radiation_correction]\n1\n";
    ASSERT_EQ(RunSettings(run, control.Text()), 0);
    const ModelSettings s = run.settings->GetModelSettings();
    EXPECT_EQ(s.outputInterval, 6);
    // The second and third values are both 5 in the file, but neither arrives as 5: the warnings
    // switch becomes 1 and the reserved switch 0.
    EXPECT_EQ(s.interpolationWarnings, 1);
    EXPECT_EQ(s.reservedSwitch, 0);
    EXPECT_EQ(s.minToIntEnd, 60.0);
    EXPECT_EQ(s.minutesToInvEndRouting, 30.0);
    EXPECT_TRUE(s.writeAsciiGrids && s.writeDoubleGrids && s.writeNetcdfGrids);
    EXPECT_EQ(s.initialStateDirectory, std::optional<std::string>("init/"));
    EXPECT_EQ(s.outputDirectory, std::optional<std::string>("/data/out/"));
    ASSERT_EQ(s.outputListLength, 3);
    ASSERT_NE(s.outputList, nullptr);
    // The codes start at index 1 and end at the list length; element 0 is not one of them.
    EXPECT_EQ((std::vector<int>{s.outputList[1], s.outputList[2], s.outputList[3]}), (std::vector<int>{10, 20, 35}));
    EXPECT_EQ(s.latitude, 50.5);
    EXPECT_EQ(s.longitude, 8.25);
    EXPECT_EQ(s.referenceMeridian, 15.0);
    EXPECT_EQ(s.timeShift, -1.0);
    // A name is the first word of its line: the remark behind "temperature" and the word "speed"
    // are dropped, and leading blanks are skipped.
    EXPECT_EQ(s.meteoNames, (std::vector<std::string>{"temperature", "precipitation", "wind"}));
    EXPECT_EQ(run.settings->GetRadiationCorrection(), 1);
    // The time shift read is -1, while this getter gives 1: the two have opposite signs.
    EXPECT_EQ(run.settings->GetHourShift(), 1.0);
}

TEST(Settings, OutputIntervalKeyLinesRunOn)
{
    SettingsRun run;
    ControlText control;
    // No empty line follows, so the search for keys does not stop at the end of this section.
    control.outputInterval = "[output_interval]\n24\n1\n0\n0\nWriteAsciiGrids = 1\n";
    // One line serves two readers: the output list takes the 0 as its count, and the key search
    // finds WriteDoubleGrids further along the same line.
    control.outputList = "[output_list]\n0 codes; WriteDoubleGrids = 1\n";
    ASSERT_EQ(RunSettings(run, control.Text()), 0);
    const ModelSettings s = run.settings->GetModelSettings();
    EXPECT_TRUE(s.writeAsciiGrids);
    EXPECT_TRUE(s.writeDoubleGrids);
    // A key that is not found leaves the optional empty, not an empty string.
    EXPECT_FALSE(s.outputDirectory.has_value());
}

TEST(Settings, ControlFileErrors)
{
    struct Case {
        const char* name;
        ControlText control;
        int code;
        std::string entry;
    };
    // Applies one change to a fresh valid control text and returns it, so that a case fails for
    // its own reason and not for a second difference.
    auto with = [](auto change) {
        ControlText control;
        change(control);
        return control;
    };
    // "2 codes" fails because text stands before the first code to be read; with a count of 0 the
    // same word does no harm. The undefined symbol is at the very end of the file, yet it stops
    // the first call, because the whole file is compiled before values are taken from it.
    const Case cases[] = {
        {"output interval not a number", with([](ControlText& c) { c.outputInterval = "[output_interval]\nx\n"; }),
         err::kControlValue, "error in control file, output control; not found!"},
        {"output interval section missing", with([](ControlText& c) { c.outputInterval = ""; }), err::kControlValue,
         "error in control file, [output_interval]; (EOF)not found!"},
        {"text between count and first code",
         with([](ControlText& c) { c.outputList = "[output_list]\n2 codes\n10\n20\n"; }), err::kControlValue,
         "error in control file, codes in output-list; not found!"},
        {"meteo count missing", with([](ControlText& c) { c.meteo = "[meteo_data_count]\n[meteo_names]\nx\n"; }),
         err::kControlValue, "error in control file, number of meteorological variables; not found!"},
        {"coordinates incomplete", with([](ControlText& c) { c.coordinates = "[coordinates]\n50\n8\n15\n"; }),
         err::kControlValue, "error in control file, time shift of data time to lokal time; not found!"},
        {"undefined symbol", with([](ControlText& c) { c.extra = "$nosuch\n"; }), err::kControlValue, ""},
    };
    for (const Case& c : cases) {
        SettingsRun run;
        EXPECT_EQ(RunSettings(run, c.control.Text()), c.code) << c.name;
        // These errors all belong to the first call; a section moved to a later state would need
        // another number here.
        EXPECT_EQ(run.calls, 1) << c.name;
        if (!c.entry.empty()) {
            EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, c.entry))) << c.name;
        }
    }
}

TEST(Settings, ModelVariantDecidesTheIrrigationHook)
{
    // Variant 2 calls the hook exactly once during the whole sequence, variant 1 not at all.
    for (int variant : {1, 2}) {
        SettingsRun run;
        ASSERT_EQ(RunSettings(run, ControlText{}.Text(), variant), 0);
        EXPECT_EQ(run.settings->irrigationReads, variant == 2 ? 1 : 0) << variant;
        EXPECT_EQ(run.settings->GetModelVariant(), variant);
    }
}

TEST(Settings, CopyIsOpenedAgainForTheCoupling)
{
    SettingsRun run;
    run.Write("basin.ctl", ControlText{}.Text());
    WriteDomainGrids(run);
    run.settings = std::make_unique<SettingsWithTable>(run.constructorCode, run.log, "basin.ctl", nullptr,
                                                       kStatisticsRegistryCapacity, 2);
    // These 22 calls run with the copy in place. The next one reads the coupling and opens the
    // copy again, so removing it in between makes just that step fail.
    for (int call = 1; call <= 22; ++call) run.settings->InitStep(run.done);
    std::filesystem::remove(run.file("basin.ctl.intern"));
    EXPECT_EQ(ErrorCodeOf([&] { run.settings->InitStep(run.done); }), err::kCouplingCopyOpen);
    // A step that ends with an error leaves done false, so a loop waiting for done must also
    // handle the error.
    EXPECT_FALSE(run.done);
    const auto entries = run.Entries();
    EXPECT_TRUE(HasEntry(entries, Expected(4, "GetCouplingParameters...")));
    EXPECT_TRUE(HasEntry(entries, Expected(0, "error opening basin.ctl.intern")));
}

TEST(Settings, NeutralOperationsAndRelease)
{
    SettingsRun run;
    ASSERT_EQ(RunSettings(run, ControlText{}.Text()), 0);
    defaultini& s = *run.settings;
    EXPECT_FALSE(s.IsCoupled());
    EXPECT_EQ(s.GetCouplingMode(), 'I');
    // Without a coupling section the interval keeps its default of 100.
    EXPECT_EQ(s.GetWaitInterval(), 100);
    EXPECT_FALSE(s.HasGWTableExtern());
    EXPECT_EQ(s.GetGridMaximum(), s.GetNodata());
    // Started at 1 so that the sum of 0 below shows that CreateHRUs has written to them.
    int spinUp = 1, preRun = 1, repetitions = 1;
    HruList hrus;
    s.CreateHRUs(spinUp, preRun, repetitions, hrus);
    EXPECT_EQ(spinUp + preRun + repetitions, 0);
    // Asserted before hrus[0] is read; the list is not left empty even when no units are formed.
    ASSERT_EQ(hrus.size(), 1u) << "the placeholder only";
    EXPECT_EQ(hrus[0]->id, 0);

    // Clears the values handed over, but the object itself remains usable: the model settings can
    // still be fetched, now without an output directory.
    s.DeleteModule();
    EXPECT_FALSE(s.GetModelSettings().outputDirectory.has_value());
    EXPECT_TRUE(HasEntry(run.Entries(), Expected(4, "deleting module defaults")));
}

TEST(Settings, SoilTableIsReadInState4AndHandedOver)
{
    ControlText control;
    // The replacement searches for the exact default text. If that text in ControlText changes,
    // find returns npos and replace throws std::out_of_range.
    control.grids.replace(control.grids.find("[soil_table]\n0\n"), std::string("[soil_table]\n0\n").size(),
                          "[soil_table]\n2\n"
                          "3 loam method MultipleHorizons { layers = 2; ksat = 1e-5; theta_sat = 0.43; "
                          "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.1; FCap = 30; }\n"
                          "5 sand 12 20 4e-5 100\n");
    SettingsRun vco;
    ASSERT_EQ(RunSettings(vco, control.Text(), 1), err::kSoilTableMismatch);  // 2 layers against 0

    // The second soil now uses the same method form as the first, with its own layers, and the
    // same table is accepted.
    control.grids.replace(control.grids.find("5 sand 12 20 4e-5 100\n"), std::string("5 sand 12 20 4e-5 100\n").size(),
                          "5 sand method MultipleHorizons { layers = 1 1; ksat = 4e-5; theta_sat = 0.4; "
                          "theta_res = 0.05; alpha = 7; Par_n = 2; thickness = 0.2; mSB = 40; ksat_topmodel = 2e-6; }\n");
    SettingsRun run;
    ASSERT_EQ(RunSettings(run, control.Text(), 1), 0);
    const ModelSettings s = run.settings->GetModelSettings();
    // Handed read-only with its entry count and the largest layer count.
    ASSERT_TRUE(s.soilTable.Exists());
    // The pointer is that of the table the settings own, not of a copy, so it is valid only as
    // long as that table is.
    EXPECT_EQ(s.soilTable.entries, run.settings->GetSoilTable().data());
    EXPECT_EQ(s.soilTable.count, 2);
    EXPECT_EQ(s.soilTable.maxLayers, 2);
    // Entries are counted from 1 in the order of the file; the code 5 is the number at the start
    // of the second soil line, not its position.
    EXPECT_EQ(s.soilTable.entries[2].code, 5);

    struct Case {
        int entry;
        bool present;
        double FCap, ksat, mSB;
    };
    // Entry 1 gives FCap = 30 but no ksat_topmodel and no mSB: its plain ksat of 1e-5 is used and
    // mSB defaults to 35. Entry 2 has no FCap and gets 25, while its ksat_topmodel of 2e-6 takes
    // precedence over ksat = 4e-5. The argument is the position in the table, so 0 and 3 lie
    // outside 1 to 2 and give no value.
    for (const Case& c : {Case{1, true, 30, 1e-5, 35}, Case{2, true, 25, 2e-6, 40}, Case{0, false, 0, 0, 0},
                          Case{3, false, 0, 0, 0}}) {
        const std::optional<TopmodelSoilValues> v = run.settings->TopmodelSoilEntry(c.entry);
        ASSERT_EQ(v.has_value(), c.present) << c.entry;
        if (!c.present) continue;
        EXPECT_EQ(v->FCap, c.FCap) << c.entry;
        EXPECT_EQ(v->ksat_topmodel, c.ksat) << c.entry;
        EXPECT_EQ(v->mSB, c.mSB) << c.entry;
    }
}

}  // namespace defltuzr_test
