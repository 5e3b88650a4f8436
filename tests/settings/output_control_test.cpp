#include "settings/output_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace output_control_test {

TEST(OutputControl, ValueCorrections)
{
    struct Case {
        int warnings;
        int expectedWarnings;
        int third;
        int expectedThird;
        double minutes;
        double expectedMinutes;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0.0, 0.0},   {1, 1, 1, 1, 60.0, 60.0},   {5, 1, 5, 0, -60.0, 0.0},
        {-1, 1, -1, 0, 1440.0, 1440.0}, {2, 1, 2, 0, -0.5, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CorrectWarningsSwitch(c.warnings), c.expectedWarnings) << c.warnings;
        EXPECT_EQ(CorrectReservedSwitch(c.third), c.expectedThird) << c.third;
        EXPECT_EQ(CorrectMinToIntEnd(c.minutes), c.expectedMinutes) << c.minutes;
    }
}

TEST(OutputControl, KeyLines)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        OutputControl expected;
    };
    auto with = [](auto change) {
        OutputControl control;
        change(control);
        return control;
    };
    const Case cases[] = {
        {"no key lines", {}, {}},
        {"netCDF and output directory",
         {"WriteNetcdfGrids = 1\n", "DefaultOutputDirectory = /data/out/\n"},
         with([](OutputControl& c) {
             c.WriteNetcdfGrids = true;
             c.DefaultOutputDirectory = "/data/out/";
         })},
        {"ascii and double",
         {"WriteAsciiGrids = 1 # text grids\n", "WriteDoubleGrids=1\n", "WriteNetcdfGrids = 0\n"},
         with([](OutputControl& c) {
             c.WriteAsciiGrids = true;
             c.WriteDoubleGrids = true;
         })},
        {"initial-state directory is one word", {"InitialStateDirectory = init/ old states\n"},
         with([](OutputControl& c) { c.InitialStateDirectory = "init/"; })},
        {"routing shift only", {"MinutesToInvEndRouting = 60\n"},
         with([](OutputControl& c) { c.MinutesToInvEndRouting = 60.0; })},
        {"time step", {"timestep = 15\n"}, with([](OutputControl& c) { c.timestep = 15; })},
        {"carried state for a continued run", {"WriteCarriedState = 1\n", "WriteDoubleGrids = 1\n"},
         with([](OutputControl& c) {
             c.WriteCarriedState = true;
             c.WriteDoubleGrids = true;
         })},
        {"first key in the list counts", {"timestep = 15 WriteAsciiGrids\n"},
         with([](OutputControl& c) { c.WriteAsciiGrids = true; })},
        {"no equals sign reads the whole line", {"WriteAsciiGrids\n"}, {}},
        {"lines without keys ignored", {"[output_list]\n", "3\n", "ascii grids = 1\n"}, {}},
        {"keys of a section after run-on lines", {"[output_list]\n", "0\n", "timestep = 60\n"},
         with([](OutputControl& c) { c.timestep = 60; })},
        {"empty directory is none", {"DefaultOutputDirectory = \n"}, {}},
    };
    for (const Case& c : cases) {
        OutputControl control;
        for (const std::string& line : c.lines) ReadOutputKeyLine(line, control);
        EXPECT_EQ(control.WriteAsciiGrids, c.expected.WriteAsciiGrids) << c.name;
        EXPECT_EQ(control.WriteDoubleGrids, c.expected.WriteDoubleGrids) << c.name;
        EXPECT_EQ(control.WriteNetcdfGrids, c.expected.WriteNetcdfGrids) << c.name;
        EXPECT_EQ(control.WriteCarriedState, c.expected.WriteCarriedState) << c.name;
        EXPECT_EQ(control.InitialStateDirectory, c.expected.InitialStateDirectory) << c.name;
        EXPECT_EQ(control.DefaultOutputDirectory, c.expected.DefaultOutputDirectory) << c.name;
        EXPECT_EQ(control.MinutesToInvEndRouting, c.expected.MinutesToInvEndRouting) << c.name;
        EXPECT_EQ(control.timestep, c.expected.timestep) << c.name;
    }
}

TEST(OutputControl, EndOfKeyLinesAndCodeOrder)
{
    for (const char* line : {"", "\n", " \t\n", "\r\n"}) EXPECT_TRUE(EndsOutputKeyLines(line)) << line;
    for (const char* line : {"x\n", " timestep = 5"}) EXPECT_FALSE(EndsOutputKeyLines(line)) << line;

    EXPECT_EQ(FirstUnorderedOutputCode({}), -1);
    EXPECT_EQ(FirstUnorderedOutputCode({7}), -1);
    EXPECT_EQ(FirstUnorderedOutputCode({10, 20, 30}), -1);
    EXPECT_EQ(FirstUnorderedOutputCode({10, 20, 20}), 2);
    EXPECT_EQ(FirstUnorderedOutputCode({10, 5}), 1);
}

}  // namespace output_control_test
