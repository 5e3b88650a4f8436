// End-to-end: the tracer mass of irrigation, interception and snow on the
// complete valley (make_example_basin --complete --two-tracers), read from
// the basin's mass file of tracer two (not evaporating, not decaying, an
// input that varies from cell to cell). From the end of the first step on,
// each of the three keeps its own balance in every step, what one gives the
// next receives to the bit, and the precipitation's tracer enters the basin
// once, whatever the order of interception and snow and whether irrigation
// mixes river water into the rain, and the snow in the crowns passes its
// tracer on to the snow below (without a snow model, with the throughfall to
// the soil).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace tracer_mass_vertical_test {

using testsupport::NumberRows;
using testsupport::ProgramRun;
using testsupport::ReadLines;

namespace {

constexpr double kRelative = 1e-12;

// The columns of a basin mass file by their header's names.
struct MassFile {
    std::map<std::string, size_t> column;
    std::vector<std::vector<double>> rows;

    double At(size_t row, const std::string& name) const
    {
        const auto found = column.find(name);
        EXPECT_NE(found, column.end()) << name;
        return found == column.end() ? 0.0 : rows[row][found->second];
    }
};

MassFile ReadMassFile(const ProgramRun& run, const std::string& name)
{
    MassFile file;
    const std::vector<std::string> lines = ReadLines(run.Out(name));
    EXPECT_FALSE(lines.empty()) << name;
    if (lines.empty()) return file;
    size_t at = 0;
    const std::vector<std::vector<std::string>> head = testsupport::TabRows(lines.front(), 0);
    for (const std::string& field : head.front()) file.column[field] = at++;
    file.rows = NumberRows(run.Out(name), 2);
    return file;
}

struct Case {
    const char* name;
    std::vector<std::string> options;
    bool snowFirst;
    const char* entering;  // the sub-model that takes the precipitation from outside
    const char* below = "snow";  // the part the interception gives its water to
};

MassFile RunCase(const Case& c)
{
    ProgramRun run;
    run.MakeExample(c.options);
    if (c.snowFirst) {
        run.Edit("11      method: before the snow model", "1       method: after the snow model");
    }
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    return ReadMassFile(run, "t_twobasin_mass.txt");
}

}  // namespace

TEST(TracerMassVertical, IrrigationInterceptionAndSnowKeepTheirOwnBalance)
{
    const std::vector<std::string> hourly = {"--complete", "--two-tracers", "--days", "2"};
    const std::vector<std::string> daily = {"--complete", "--two-tracers", "--daily", "--days", "3"};
    const auto with = [](std::vector<std::string> options, const std::vector<std::string>& more) {
        options.insert(options.end(), more.begin(), more.end());
        return options;
    };
    const Case cases[] = {
        {"hourly", hourly, false, "interception"},
        {"hourly, snow first", hourly, true, "snow"},
        {"hourly, irrigated", with(hourly, {"--irrigation"}), false, "irrigation"},
        {"hourly, snow in the crowns", {"--whole", "--canopy-snow", "--two-tracers", "--days", "2"}, false,
         "interception"},
        {"hourly, snow in the crowns without a snow model",
         {"--whole", "--canopy-snow", "--two-tracers", "--days", "2", "--module", "snow_model=0"}, false,
         "interception", "soil"},
        {"daily", daily, false, "interception"},
        {"daily, irrigated", with(daily, {"--irrigation"}), false, "irrigation"},
    };
    std::map<std::string, std::vector<double>> enteredOf;  // per step length
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MassFile mass = RunCase(c);
        ASSERT_GE(mass.rows.size(), 3u);
        const std::vector<std::string> order = c.snowFirst
                                                   ? std::vector<std::string>{"irrigation", "snow", "interception"}
                                                   : std::vector<std::string>{"irrigation", "interception", c.below};
        // The soil's own balance has more flows than these: only what it
        // receives is checked.
        const std::vector<std::string> balanced(order.begin(), order.end() - (order.back() == "soil" ? 1 : 0));
        double entered = 0.0;
        double irrigationReceived = 0.0;
        std::vector<double> enteredRows;
        for (size_t r = 0; r < mass.rows.size(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r + 1));
            enteredRows.push_back(mass.At(r, "entered"));
            EXPECT_EQ(mass.At(r, "evaporated"), 0.0);
            EXPECT_EQ(mass.At(r, "decayed"), 0.0);
            EXPECT_EQ(mass.At(r, "irrigation_held"), 0.0);
            irrigationReceived += mass.At(r, "irrigation_received");
            // What the module before gives the next receives.
            for (size_t k = 0; k + 1 < order.size(); ++k) {
                const double given = mass.At(r, order[k] + "_given");
                EXPECT_NEAR(given, mass.At(r, order[k + 1] + "_received"), kRelative * given) << order[k];
            }
            if (r == 0) continue;
            entered += mass.At(r, "entered");
            for (const std::string& part : balanced) {
                const double change = mass.At(r, part + "_held") - mass.At(r - 1, part + "_held");
                double flows = mass.At(r, part + "_received") - mass.At(r, part + "_given");
                if (part == c.entering) flows += mass.At(r, "entered");
                const double scale = std::max({std::abs(mass.At(r, part + "_held")), mass.At(r, part + "_received"),
                                               mass.At(r, part + "_given"), mass.At(r, "entered")});
                EXPECT_NEAR(change, flows, kRelative * scale) << part;
            }
        }
        EXPECT_GT(entered, 0.0);
        EXPECT_EQ(mass.At(mass.rows.size() - 1, "snow_held") > 0.0, std::string(c.below) == "snow");
        EXPECT_EQ(irrigationReceived > 0.0, std::string(c.entering) == "irrigation");
        // The same rain enters the same mass, whichever module takes it.
        const std::string length = c.options == daily || c.options == with(daily, {"--irrigation"}) ? "daily" : "hourly";
        const auto [first, added] = enteredOf.emplace(length, enteredRows);
        if (added) continue;
        ASSERT_EQ(first->second.size(), enteredRows.size());
        for (size_t r = 0; r < enteredRows.size(); ++r) {
            EXPECT_NEAR(enteredRows[r], first->second[r], kRelative * std::max(enteredRows[r], 1.0)) << "row " << r + 1;
        }
    }
}

// The sums over the cells add per row and then the rows in order: the
// books are the same to the bit on one thread and on four.
TEST(TracerMassVertical, TheBooksAreTheSameForAnyThreadCount)
{
    std::vector<std::string> files[2];
    for (const int threads : {1, 4}) {
        ProgramRun run;
        run.MakeExample({"--complete", "--two-tracers", "--irrigation", "--days", "1"});
        run.threads = std::to_string(threads);
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        for (const char* name : {"t_onebasin_mass.txt", "t_twobasin_mass.txt"}) {
            files[threads == 1 ? 0 : 1].push_back(run.Read("out/" + std::string(name)));
        }
    }
    EXPECT_FALSE(files[0].front().empty());
    EXPECT_EQ(files[0], files[1]);
}

}  // namespace tracer_mass_vertical_test
