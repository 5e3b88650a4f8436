// One abstraction (AL_class) and one inflow file on their own: the law of
// the threshold modes, the entry's words and units, a series read one row
// per routing step; an inflow file's two-digit years and its columns.
#include "routing/abstraction.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "routing/routingclass.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace abstraction_test {

namespace {

const ModelDate kStart{2000, 1, 1, 1, 0};

// An abstraction of a stretch of `area` km2 and `factor`, routing step
// `minutes`, parsed from `entry` (the text after "AL").
AbstractionMode Parse(AL_class& abstraction, const std::string& entry, double area = 2.0, double factor = 1.0,
                      double minutes = 60.0)
{
    AbstractionContext context;
    context.area = area;
    context.areaFactor = factor;
    context.stepMinutes = minutes;
    abstraction.Initialize(context);
    std::size_t at = 0;
    const int code = std::stoi(entry);
    at = entry.find(' ');
    return abstraction.ReadAbstractionMode(code, entry, at, kStart);
}

void WriteFile(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

}  // namespace

TEST(AbstractionLaw, ThresholdFactorMaximum)
{
    struct Case {
        double threshold, factor, maximum, flow, before, amount;
    };
    const Case cases[] = {
        {5, 0.5, 10, 20, 0, 7.5},     // (20 - 5) 0.5
        {5, 0.5, 10, 4, 0, 0},        // below the threshold
        {0, 0.5, 100, 1.8, 0, 0.9},   // the transfer's first abstraction
        {0.5, 0.5, 100, 1.8, 0.9, 0.4},  // cut so that 0.5 stay
        {0, 1, 0.3, 1.8, 0, 0.3},     // the maximum
        {0.5, 0.5, 100, 1.8, 1.5, 0}, // earlier ones left less than the threshold
    };
    for (const Case& c : cases) {
        AL_class abstraction;
        char entry[96];
        std::snprintf(entry, sizeof entry, "1 = intern %g %g %g mm", c.threshold, c.factor, c.maximum);
        ASSERT_EQ(Parse(abstraction, entry), AbstractionMode::Internal);
        double total = c.before;
        const double amount = abstraction.CalcAbstraction(total, c.flow, 2000, 1, 1, 1);
        EXPECT_NEAR(amount, c.amount, 1e-12) << entry << " of " << c.flow;
        EXPECT_NEAR(total, c.before + c.amount, 1e-12);
    }
}

TEST(AbstractionEntry, WordsAndUnits)
{
    struct Case {
        std::string entry;
        double area, factor;
        AbstractionMode mode;
        double threshold, maximum;  // [mm per routing step]
    };
    // 1 m3/s over 2 km2 in an hour is 1.8 mm.
    const Case cases[] = {
        {"1 = intern 1 0.5 2 m3/s", 2.0, 1.0, AbstractionMode::Internal, 1.8, 3.6},
        {"1 = intern 1 0.5 2 m^3/s", 2.0, 2.0, AbstractionMode::Internal, 3.6, 7.2},
        {"1 (take = intern 1 0.5 2 m3s)", 2.0, 1.0, AbstractionMode::Internal, 1.8, 3.6},
        {"1 = intern) 1 0.5 2 mm", 2.0, 1.0, AbstractionMode::Internal, 1.0, 2.0},
        {"1 = intern_with_rule", 2.0, 1.0, AbstractionMode::InternalWithRule, 0, 0},
        {"1 = extern_with_rule rule.txt", 2.0, 1.0, AbstractionMode::ExternalWithRule, 0, 0},
        {"1 = intern_with_rule_from_reservoir", 2.0, 1.0, AbstractionMode::InternalWithRuleFromReservoir, 0, 0},
        {"1 = intern_from_file_from_reservoir externalAbstractionFile = x.txt 2 replaced_Abstractions = { 0 3 }",
         2.0, 1.0, AbstractionMode::InternalFromFileFromReservoir, 0, 0},
    };
    // The files of the modes that write or read one.
    testsupport::TempDir dir;
    testsupport::WorkingDirectory here(dir.path());
    WriteFile("x.txt", "YY MM DD HH Q R\n2000 1 1 1 0 1.5\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        AL_class abstraction;
        EXPECT_EQ(Parse(abstraction, c.entry, c.area, c.factor), c.mode);
        EXPECT_NEAR(abstraction.Threshold(), c.threshold, 1e-12);
        EXPECT_NEAR(abstraction.Maximum(), c.maximum, 1e-12);
    }
    AL_class file;
    Parse(file, cases[7].entry);
    EXPECT_EQ(file.Replaced(), (std::vector<int>{0, 3}));
    EXPECT_EQ(file.InputValue(), 1.5);
    AL_class unknown;
    EXPECT_EQ(testsupport::CodeOf([&] { Parse(unknown, "1 = pumped 1 1 1 mm"); }), err::kAbstractionMode);

    // The area check rescales threshold and maximum to the grid's area.
    AL_class checked;
    Parse(checked, "1 = intern 1 0.5 2 mm");
    checked.RescaleArea(2.5, 2.0);
    EXPECT_DOUBLE_EQ(checked.Threshold(), 1.25);
    EXPECT_DOUBLE_EQ(checked.Maximum(), 2.5);
}

TEST(AbstractionSeries, OneRowPerRoutingStep)
{
    testsupport::TempDir dir;
    testsupport::WorkingDirectory here(dir.path());
    // Hourly rows, routing steps of 15 minutes: each step takes the next
    // row, so the rows run out four times as fast as the model time.
    WriteFile("series.txt", "YY MM DD HH mm Q\n2000 1 1 1 0 1.0\n2000 1 1 2 0 -9999\n2000 1 1 3 0 0.5\n");
    AL_class abstraction;
    ASSERT_EQ(Parse(abstraction, "1 = from_file input_file = series.txt column = 1 output = out.txt", 1.0, 1.0, 15.0),
              AbstractionMode::FromFile);
    const double mmPerM3s = 0.06 * 15.0;  // over 1 km2
    double total = 0.0;
    // The initialisation passes (year 0) stay on the first row.
    EXPECT_NEAR(abstraction.CalcAbstraction(total, 10.0, 0, 1, 1, 1), 1.0 * mmPerM3s, 1e-12);
    const double expected[] = {1.0, 0.0, 0.5, 0.0};  // missing counts 0; past the end too
    for (const double value : expected) {
        total = 0.0;
        EXPECT_NEAR(abstraction.CalcAbstraction(total, 10.0, 2000, 1, 1, 1), value * mmPerM3s, 1e-12);
    }
    // Never more than the water left.
    AL_class small;
    Parse(small, "1 = from_file input_file = series.txt column = 1 output = out2.txt", 1.0, 1.0, 15.0);
    total = 0.5;
    EXPECT_NEAR(small.CalcAbstraction(total, 0.6, 2000, 1, 1, 1), 0.1, 1e-12);
    // The output file's header, with the minute column below an hour, written
    // with the first rows.
    abstraction.FlushOutput(1);
    std::ifstream header("out.txt");
    std::string line;
    std::getline(header, line);
    EXPECT_EQ(line, "YY\tMM\tDD\tHH\tmm\tm^3/s");
    std::getline(header, line);
    EXPECT_EQ(line, "abstraction_1");
}

TEST(InflowFile, TwoDigitYearsAndTracerColumns)
{
    testsupport::TempDir dir;
    testsupport::WorkingDirectory here(dir.path());
    StretchSetup setup;
    setup.code = 20;
    setup.position = 2;
    setup.subbasinCount = 3;
    setup.stepMinutes = 60.0;
    setup.inflows = 1;
    setup.tracerCount = 1;
    setup.start = {1998, 1, 1, 1, 0};
    // Column 5 and one tracer: two value columns needed.
    WriteFile("two.txt", "YY MM DD HH Q C\n98 1 1 1 2.0 0.3\n98 1 1 2 3.0 0.4\n");
    WriteFile("one.txt", "YY MM DD HH Q\n98 1 1 1 2.0\n98 1 1 2 3.0\n");
    routingclass stretch(setup);
    stretch.OpenInflowFile(1, 1, InflowMode::External, 0.0, "two.txt", 1, 5);
    EXPECT_EQ(stretch.GetInflow(1).startValues, (std::vector<double>{2.0, 0.3}));
    routingclass short_(setup);
    EXPECT_EQ(testsupport::CodeOf([&] { short_.OpenInflowFile(1, 1, InflowMode::External, 0.0, "one.txt", 1, 5); }),
              err::kRoutingFileSearch);
}

}  // namespace abstraction_test
