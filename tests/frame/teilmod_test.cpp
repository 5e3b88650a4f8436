/*
 * Checks how a teilmodellklasse reads the head of its control file section, when it writes its
 * time step line and how it reports failures. The fixture writes one control file and builds
 * modules from shared settings, log and registry; the tests then compare getters, console text,
 * XML log and ModelError codes. Settings are changed before Make, because construction already
 * reads and checks them, and the console is cleared where earlier output would disturb a
 * comparison. A module that is switched on keeps the control file open after construction, so
 * tests that are done with it call CloseControlFile.
 */
#include "frame/teilmod.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/model_error.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace teilmod_test {

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A section begins with the switch and the time interval in minutes. The number at the start of a
// line counts and the remark after it is skipped; "60.7" is read as 60. A third value, as in
// snow_model, belongs to the module itself and is left for ReadValue. From bad_model on, the heads
// hold values to be refused, except still accepted idle_model, whose interval may be 0 because its
// switch is 0.
constexpr const char* kControlFile =
    "[snow_model]\n"
    "1      flow control parameter\n"
    "60     time interval [min]\n"
    "7      the snow model's own value\n"
    "[routing_model]\n"
    "1\n"
    "60.7   decimal part ends the number\n"
    "[daily_model]\n"
    "1\n"
    "1440\n"
    "[quarter_model]\n"
    "1\n"
    "15\n"
    "[off_model]\n"
    "0\n"
    "60\n"
    "5\n"
    "[bad_model]\n"
    "abc\n"
    "60\n"
    "[nan_model]\n"
    "nan\n"
    "60\n"
    "[half_model]\n"
    "2.5\n"
    "60\n"
    "[still_model]\n"
    "1\n"
    "0\n"
    "[endless_model]\n"
    "1\n"
    "1e30\n"
    "[idle_model]\n"
    "0\n"
    "0\n";

// A ten-line control file, the log and the model-wide settings of a 4x3 grid.
class TeilmodTest : public ::testing::Test {
protected:
    TeilmodTest()
    {
        model_.WriteControlFile(kControlFile);
        model_.UseZoneRanking(std::vector<int>(10, 0), std::vector<ZoneRecord>(3));
        // Element 0 is the slot for the list's length and starts at 0, so a 2 found there later
        // was put in by the constructor. The settings keep a raw pointer into this vector, which
        // must therefore not be resized afterwards.
        outputList_ = {0, 3, 5};
        settings_.outputList = outputList_.data();
        settings_.outputListLength = 2;
        settings_.outputInterval = 24;
        // With no shift the time step check passes for the sections used here; tests of that check
        // raise the value themselves.
        settings_.minToIntEnd = 0.0;
        settings_.latitude = 47.5;
    }

    // The module gets the addresses of the fixture's log and registry, so it must not outlive the
    // fixture. The tests hold it in a local variable for that reason.
    std::unique_ptr<teilmodellklasse> Make(const std::string& name, bool sectionRequired = true)
    {
        return std::make_unique<teilmodellklasse>(&log_, registry_.data(), kStatisticsRegistryCapacity, name,
                                                  settings_, 1, sectionRequired);
    }

    // Code thrown by constructing the module, 0 when none.
    int MakeFails(const std::string& name, bool sectionRequired = true)
    {
        // A module that is built successfully is destroyed at the end of the statement. Only
        // ModelError is turned into a code; another exception passes through and fails the test.
        try {
            Make(name, sectionRequired);
        } catch (const ModelError& error) {
            return error.code;
        }
        return 0;
    }

    std::string Xml() { return model_.Xml(); }

    // Must stay declared before the references below. Members are initialised in declaration
    // order, and those references are bound to parts of this object.
    testsupport::SmallModel model_;
    TempDir& dir_ = model_.dir;
    std::ostringstream& console_ = model_.console;
    DiagStream& log_ = model_.log;
    std::vector<StatisticsRegistryEntry>& registry_ = model_.registry;
    std::vector<int> outputList_;
    ModelSettings& settings_ = model_.settings;
};

// After the switch and the interval have been read, the file position stands at the module's third
// value, which ReadValue then fetches.
TEST_F(TeilmodTest, SectionHeadIsReadAndTheFileStaysOpenForTheOwnValues)
{
    auto snow = Make("snow_model");
    EXPECT_EQ(snow->GetModuleSwitch(), 1);
    EXPECT_TRUE(snow->IsActive());
    EXPECT_EQ(snow->GetTimeStep(), 60);
    // 1440 minutes per day / 60 minutes per step = 24 steps.
    EXPECT_DOUBLE_EQ(snow->GetStepsPerDay(), 24.0);
    EXPECT_EQ(snow->GetSubSteps(), 1);
    EXPECT_EQ(snow->GetModuleName(), "snow_model");
    EXPECT_EQ(outputList_[0], 2) << "the output list's first element holds its length";
    EXPECT_EQ(console_.str(), "initializing module snow_model\n");

    ASSERT_TRUE(snow->GetControlFile().IsOpen());
    int own = 0;
    snow->ReadValue("%d", own, "own value for ");
    EXPECT_EQ(own, 7);
    snow->CloseControlFile();
}

// The interval is read even though the switch is 0, so GetTimeStep gives 60 here and not 0.
TEST_F(TeilmodTest, SwitchedOffModuleClosesTheFileAndStaysInactive)
{
    auto off = Make("off_model");
    EXPECT_EQ(off->GetModuleSwitch(), 0);
    EXPECT_FALSE(off->IsActive());
    EXPECT_EQ(off->GetTimeStep(), 60);
    EXPECT_FALSE(off->GetControlFile().IsOpen());
}

// With the flag false a missing section gives an inactive module and a note; with the flag true
// the same text is logged and the constructor throws code 17.
TEST_F(TeilmodTest, MissingSectionIsANoteOrAnErrorByTheFlag)
{
    auto snow = Make("missing_model", false);
    EXPECT_EQ(snow->GetModuleSwitch(), 0);
    EXPECT_FALSE(snow->GetControlFile().IsOpen()) << "an open control file would hold Ctrl-C off";
    EXPECT_NE(console_.str().find("error in control file, [missing_model]; (EOF)not found!\n"), std::string::npos);

    EXPECT_EQ(MakeFails("missing_model", true), 17);
    // Both messages are in the log by now and have the same text. They differ in the level alone:
    // 3 for the note, 0 for the error.
    const std::string xml = Xml();
    EXPECT_NE(xml.find("<line level=\"3\" description= \"error in control file, [missing_model]; (EOF)not found!\"/>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<line level=\"0\" description= \"error in control file, [missing_model]; (EOF)not found!\"/>"),
              std::string::npos)
        << xml;
}

TEST_F(TeilmodTest, HeadErrors)
{
    // "abc" is no number at all, so this takes the "not found" message and not the one about a
    // value outside its domain.
    EXPECT_EQ(MakeFails("bad_model"), 17);
    EXPECT_NE(console_.str().find("error in control file, flow control parameter for ; bad_modelnot found!"),
              std::string::npos)
        << console_.str();

    // A value that is read but outside its domain names the file, the
    // section, the key and the value; an idle module may have no interval.
    const struct {
        const char* section;
        const char* text;
    } refused[] = {
        {"nan_model", "[nan_model]: \"flow control parameter\" is nan; it must be a whole number"},
        {"half_model", "[half_model]: \"flow control parameter\" is 2.5; it must be a whole number"},
        {"still_model", "[still_model]: \"time interval\" is 0; it must be a finite number in (0, "},
        {"endless_model", "[endless_model]: \"time interval\" is 1e+30; it must be a finite number in (0, "},
    };
    // The console is not cleared between the cases. This does no harm, because each expected text
    // contains its own section name and cannot be matched by an earlier message.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.section);
        EXPECT_EQ(MakeFails(r.section), 17);
        EXPECT_NE(console_.str().find("error in control file " + settings_.controlFileName + ", " + r.text),
                  std::string::npos)
            << console_.str();
    }
    // Interval 0 is refused for still_model, whose switch is 1, but accepted here with switch 0.
    EXPECT_EQ(MakeFails("idle_model"), 0);

    // Comes last, because from here on each construction would fail at opening the file, before it
    // reaches a section.
    settings_.controlFileName = dir_.file("absent.intern");
    EXPECT_EQ(MakeFails("snow_model"), 28);
    EXPECT_NE(console_.str().find("error opening " + dir_.file("absent.intern")), std::string::npos);
}

TEST_F(TeilmodTest, TimeStepShorterThanMinToIntEnd)
{
    // The shift of 1440 minutes is longer than the module's step of 60 minutes, which is refused
    // with code 63.
    settings_.minToIntEnd = 1440.0;
    EXPECT_EQ(MakeFails("snow_model"), 63);
    const std::string expected =
        "\n-------- error --------\n\nthe time step 60 minutes as given in the section for the module snow_model "
        "\nis shorter than the parameter min_to_int_end with 1440 minutes\nfrom the [output_interval]-section which "
        "gives the shift from \nthe hour entry of meteo-data to the time step end\nthis parameter (the 4-th in the "
        "section [output_interval])\nshould be set to 0 if the hour markes the end of the time step\ne.g. like in "
        "\"1984 01 01 24\" for daily time steps -> parameter set to 0\nand it should set to the variable $time, if "
        "the hour marks the time step start\ne.g. like in \"1984 01 01 00\" for daily time steps -> parameter set "
        "to 1440 or $time\n\n-------- error --------\n";
    EXPECT_NE(console_.str().find(expected), std::string::npos) << console_.str();

    // Without clearing, the error text of snow_model would still be found by the check that the
    // routing logs none.
    console_.str("");
    EXPECT_EQ(MakeFails("routing_model"), 0) << "the routing is exempt";
    EXPECT_EQ(console_.str().find("-------- error"), std::string::npos);

    // Tolerance 0.00001 hours.
    settings_.minToIntEnd = 60.0005;
    EXPECT_EQ(MakeFails("snow_model"), 0);
    // 60.0005 exceeds the step by 0.0005 min = 0.0000083 h, which is within the tolerance. 60.001
    // exceeds it by 0.001 min = 0.0000167 h, which is not.
    settings_.minToIntEnd = 60.001;
    EXPECT_EQ(MakeFails("snow_model"), 63);
}

// The absent control file is the proof that nothing is opened: a normal construction would throw
// code 28 here. The length slot of the output list also keeps its 0.
TEST_F(TeilmodTest, NullZoneCodeListReadsAndLogsNothing)
{
    settings_.zoneCodes = nullptr;
    settings_.controlFileName = dir_.file("absent.intern");
    auto dummy = Make("snow_model");
    EXPECT_EQ(dummy->GetModuleSwitch(), 0);
    EXPECT_EQ(dummy->GetTimeStep(), 0);
    EXPECT_FALSE(dummy->GetControlFile().IsOpen());
    EXPECT_EQ(outputList_[0], 0);
    EXPECT_EQ(console_.str(), "");
}

struct LogCase {
    const char* name;
    const char* module;  // section with the wanted time step
    int interval;        // [h]
    double minToIntEnd;  // [min]
    int64_t hour;
    int64_t minute;
    const char* line;  // expected entry, "" for none
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter in
// its messages. It has to stay in the namespace of LogCase.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

// TEST_P needs a class that is both a test fixture and a parameter source, hence the two bases.
class LogTimeStepCases : public TeilmodTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogTimeStepCases, WritesTheLineWhenDue)
{
    const LogCase& c = GetParam();
    // Set before Make, since the constructor compares minToIntEnd with the module's time step.
    settings_.outputInterval = c.interval;
    settings_.minToIntEnd = c.minToIntEnd;
    auto module = Make(c.module);
    module->CloseControlFile();
    // Drops the "initializing module" line, so that the exact comparison sees the output of
    // LogTimeStep alone.
    console_.str("");
    // The arguments run from the smallest unit to the largest, minute to year, while ModelDate
    // below is filled from the year down.
    module->LogTimeStep(c.minute, c.hour, 1, 1, 1984);
    EXPECT_EQ(console_.str(), std::string(c.line).empty() ? "" : std::string(c.line) + "\n");
    // The date is recorded whether or not a line is due; Interval24Hour12 writes nothing and still
    // has to pass this.
    EXPECT_EQ(module->GetCurrentStepDate(), (ModelDate{1984, 1, 1, c.hour, c.minute}));
}

// A line is due when the hour plus the shift is a multiple of the interval: with 6 h and 60 min,
// hour 5 gives 6 and is due, hour 6 gives 7 and is not. Quarter-hour steps are due at 24:00 but
// not at 0:00; with a 15 min shift 23:45 counts as 24:00. Steps below an hour are written as
// "13:45", longer ones as "13.". Names are right-aligned to 20 characters. The case names become
// part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, LogTimeStepCases,
    ::testing::Values(
        LogCase{"DailyStepFormB", "daily_model", 24, 0, 24, 0, "         daily_model 1.1.1984 24. h (time of meteo data)"},
        LogCase{"HourlyIntervalEveryStep", "snow_model", 1, 0, 13, 0, "          snow_model 1.1.1984 13. h (time of meteo data)"},
        LogCase{"HourlyIntervalSubHourlyFormA", "quarter_model", 1, 0, 13, 45,
                "       quarter_model 1.1.1984 13:45 h (time of meteo data)"},
        LogCase{"Interval24Hour0", "snow_model", 24, 0, 0, 0, "          snow_model 1.1.1984 0. h (time of meteo data)"},
        LogCase{"Interval24Hour24", "snow_model", 24, 0, 24, 0, "          snow_model 1.1.1984 24. h (time of meteo data)"},
        LogCase{"Interval24Hour12", "snow_model", 24, 0, 12, 0, ""},
        LogCase{"Interval6ShiftOneHour", "snow_model", 6, 60, 5, 0, "          snow_model 1.1.1984 5. h (time of meteo data)"},
        LogCase{"Interval6ShiftOneHourNotDue", "snow_model", 6, 60, 6, 0, ""},
        LogCase{"QuarterHourAt24", "quarter_model", 24, 0, 24, 0, "       quarter_model 1.1.1984 24:0 h (time of meteo data)"},
        LogCase{"QuarterHourNotAtHour0", "quarter_model", 24, 0, 0, 0, ""},
        LogCase{"QuarterHourNotAt2345", "quarter_model", 24, 0, 23, 45, ""},
        LogCase{"QuarterHourShifted", "quarter_model", 24, 15, 23, 45,
                "       quarter_model 1.1.1984 23:45 h (time of meteo data)"},
        LogCase{"IntervalZeroNeverDue", "snow_model", 0, 0, 24, 0, ""}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST_F(TeilmodTest, LogTimeStepLabelSuffixSwitchAndParallelRegion)
{
    settings_.outputInterval = 1;
    auto snow = Make("snow_model");
    snow->CloseControlFile();
    console_.str("");
    // The label takes the place of the module name and is aligned in the same way; the suffix goes
    // behind the line without a separator of its own.
    snow->LogTimeStep(0, 3, 2, 12, 2000, std::string("snow"), std::string(" (sub-step 2)"));
    EXPECT_EQ(console_.str(), "                snow 2.12.2000 3. h (time of meteo data) (sub-step 2)\n");

    console_.str("");
    // Longer than the 20 characters of the name column: the label is written in full, not cut.
    const std::string longLabel(30, 'x');
    snow->LogTimeStep(0, 4, 2, 12, 2000, longLabel);
    EXPECT_EQ(console_.str(), longLabel + " 2.12.2000 4. h (time of meteo data)\n");

    console_.str("");
    // Inside a parallel region the line is held back, although interval 1 makes the step due. The
    // date and the month table are still updated.
    omp_set_num_threads(4);
#pragma omp parallel
    snow->LogTimeStep(0, 5, 3, 2, 2000);
    EXPECT_EQ(console_.str(), "");
    EXPECT_EQ(snow->GetCurrentStepDate(), (ModelDate{2000, 2, 3, 5, 0}));
    // 2000 is divisible by 400 and so a leap year.
    EXPECT_EQ(snow->MonthLength(2), 29) << "the month table follows the step's year";

    // An inactive module neither writes a line nor records the date.
    auto off = Make("off_model");
    console_.str("");
    off->LogTimeStep(0, 5, 3, 2, 2001);
    EXPECT_EQ(console_.str(), "");
    EXPECT_FALSE(off->GetCurrentStepDate().IsSet());
}

// Looking up another section must not move the position in the module's own section: after four
// lookups ReadValue still gets the 7 that follows the snow model's head.
TEST_F(TeilmodTest, ReadModuleTimeStepLeavesTheOwnSectionWhereItWas)
{
    auto snow = Make("snow_model");
    EXPECT_EQ(snow->ReadModuleTimeStep("routing_model"), 60);
    EXPECT_EQ(snow->ReadModuleTimeStep(""), 60);
    EXPECT_EQ(snow->ReadModuleTimeStep("snow_model"), 60);
    EXPECT_EQ(snow->ReadModuleTimeStep("quarter_model"), 15);
    int own = 0;
    snow->ReadValue("%d", own, "own value for ");
    EXPECT_EQ(own, 7);

    // A section that does not exist throws code 17 and does not return a default interval.
    int code = 0;
    try {
        snow->ReadModuleTimeStep("absent_model");
    } catch (const ModelError& error) {
        code = error.code;
    }
    EXPECT_EQ(code, 17);
    snow->CloseControlFile();
}

TEST_F(TeilmodTest, ReportFpeReportsARaisedFlagOnce)
{
    auto snow = Make("snow_model");
    snow->CloseControlFile();
    console_.str("");
    snow->ReportFpe(1, 2, 3, 4, 0.5, 1.5, 2, 3, 4);
    EXPECT_EQ(console_.str(), "");
    EXPECT_EQ(snow->FpeFlag().load(), 0);

    // The flag goes from 1 (raised) to 2 with the report, and the next call takes it from 2 back
    // to 0. With 0 nothing is written.
    snow->FpeFlag() = 1;
    snow->ReportFpe(1, 2, 3, 4, 0.5, 1.5, 2, 3, 4);
    EXPECT_EQ(console_.str(), "fpe in i1: 1, i2: 2, i3: 3, i4: 4\na1: 0.5 a2: 1.5 a3: 2 a4: 3 a5: 4 \n");
    EXPECT_EQ(snow->FpeFlag().load(), 2);
    snow->ReportFpe(1, 2, 3, 4, 0, 0, 0, 0, 0);
    EXPECT_EQ(snow->FpeFlag().load(), 0);
    // The line break of the console text appears as ";" in the XML log, which keeps the message in
    // one attribute.
    EXPECT_NE(Xml().find("<line level=\"3\" description= \"fpe in i1: 1, i2: 2, i3: 3, i4: 4;a1: 0.5"),
              std::string::npos);
}

TEST_F(TeilmodTest, SmallArithmetic)
{
    // Without zone codes the constructor reads no file, which is enough for methods that use their
    // arguments alone.
    settings_.zoneCodes = nullptr;
    auto m = Make("snow_model");
    EXPECT_DOUBLE_EQ(m->Multiply(2.5, 4), 10.0);
    // Two zero weights give 0 and no division by zero. With weights 3 and 1 the mean is (1 * 3 + 3
    // * 1) / 4 = 1.5.
    EXPECT_DOUBLE_EQ(m->WeightedMean(1, 3, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(m->WeightedMean(1, 3, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(m->WeightedMean(1, 3, 3, 1), 1.5);
    EXPECT_DOUBLE_EQ(m->ScaledRatio(2, 5, 5), 0.0);
    EXPECT_DOUBLE_EQ(m->ScaledRatio(2, 5, 3), 5.0);
}

}  // namespace

}  // namespace teilmod_test
