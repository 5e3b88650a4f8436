// End-to-end: tracers on the complete valley (make_example_basin --complete
// --tracer). Tracer one is 1 in every input cell, in the soil, the aquifer
// and the reservoir at the start, so no store may ever hold more than 1 of
// it; only the melt of the two ice cells, which enters without tracer,
// dilutes it. And the tracer inputs that no physics allows stop the run at
// its start.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace tracer_test {

using testsupport::NumberRows;
using testsupport::ProgramRun;
using testsupport::ReadLines;
using testsupport::ReplaceFirst;

namespace {

constexpr double kNodata = -9999.0;
constexpr double kTolerance = 1e-9;
constexpr int kStackLevels = 21;  // the surface store and 20 soil layers
constexpr int kCells = 40 * 30;
constexpr size_t kIceCells = 2;

bool IsOne(double value) { return std::abs(value - 1.0) <= kTolerance; }

}  // namespace

TEST(Tracers, AConcentrationOfOneEverywhereStaysOne)
{
    ProgramRun run;
    run.MakeExample({"--complete", "--tracer", "--days", "2"});
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();

    // The soil stack at the end, per cell the surface store and the layers:
    // 1 in every layer of every cell but the ice cells, which melt water of
    // concentration 0 dilutes; nothing above 1. The surface store of a cell
    // without water there holds 0.
    const std::vector<double> stack = run.OutValues("t_oneunsat.grd");
    ASSERT_EQ(stack.size(), static_cast<size_t>(kCells * kStackLevels));
    size_t diluted = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const double* v = stack.data() + static_cast<size_t>(cell * kStackLevels);
        if (v[1] == kNodata) continue;
        bool allOne = true;
        for (int k = 0; k < kStackLevels; ++k) {
            EXPECT_TRUE(v[k] >= 0.0 && v[k] <= 1.0 + kTolerance) << "cell " << cell << " level " << k << ": " << v[k];
            if (k > 0 && !IsOne(v[k])) allOne = false;
        }
        if (!allOne) ++diluted;
    }
    EXPECT_LE(diluted, kIceCells);

    // Both aquifer layers, the same.
    for (const char* name : {"t_one1grou.grd", "t_one2grou.grd"}) {
        size_t notOne = 0;
        for (const double c : run.OutValues(name)) {
            if (c == kNodata) continue;
            EXPECT_TRUE(c >= 0.0 && c <= 1.0 + kTolerance) << name << ": " << c;
            if (!IsOne(c)) ++notOne;
        }
        EXPECT_LE(notOne, kIceCells) << name;
    }

    // Every statistic of tracer one (snow, interception, soil, aquifer,
    // surface routing, channels) and the reservoir's column: never above 1.
    const std::vector<std::string> statistics = run.OutNames("t_one", ".sta");
    EXPECT_GE(statistics.size(), 6u);
    for (const std::string& name : statistics) {
        for (const std::vector<double>& row : NumberRows(run.Out(name), 3)) {
            for (size_t i = 4; i < row.size(); ++i) {
                EXPECT_TRUE(row[i] >= 0.0 && row[i] <= 1.0 + kTolerance) << name << ": " << row[i];
            }
        }
    }
    EXPECT_EQ(ReadLines(run.Out("res1.txt")).front().substr(ReadLines(run.Out("res1.txt")).front().rfind('\t') + 1),
              "one");
    for (const std::vector<double>& row : NumberRows(run.Out("res1.txt"), 2)) {
        ASSERT_FALSE(row.empty());
        EXPECT_TRUE(row.back() > 0.0 && row.back() <= 1.0 + kTolerance) << "reservoir: " << row.back();
    }

    // The soil sealing is switched off: it carries no tracer, so it writes
    // no tracer file.
    EXPECT_TRUE(run.OutNames("t_oneSilti").empty());
}

// Each a FATAL at the start naming the file or the key, never a run with
// negative or NaN concentrations.
TEST(Tracers, InputsOutsideTheirDomainStopTheRun)
{
    struct Case {
        std::string from;  // edit of the control text, or of trin1.asc when `grid`
        std::string to;
        bool grid;
        std::string fatal;
    };
    const std::string line = "one non_radioactive evaporating min_conc = 0 max_conc = 1e9 mg/l soilini = 1 gwini = 1";
    const std::vector<Case> cases = {
        {"\n1 1 1", "\n1 -1 1", true,
         "the input concentration of tracer 1 (one) in trin1.asc (concflux_tracer_1_input), row "},
        // The grid reader refuses a cell that is no number before the
        // tracer sees it.
        {"\n1 1 1", "\n1 nan 1", true, "error reading grid trin1.asc: the value in row 5, column 2 is not a finite"},
        {line, ReplaceFirst(line, "soilini = 1", "soilini = -5"), false,
         "error reading soilini for tracer 1: a concentration is a finite number not below 0, read here: -5"},
        {line, ReplaceFirst(line, "gwini = 1", "gwini = nan"), false,
         "error reading gwini for tracer 1: a concentration is a finite number not below 0, read here: nan"},
        {line, ReplaceFirst(line, "max_conc = 1e9", "max_conc = -1"), false,
         "error reading max_conc for tracer 1: a concentration is a finite number not below 0, read here: -1"},
        {"1       number of tracers", "-1      number of tracers", false,
         "the number of tracers in [substance_transport] is -1: it lies from 0 to 9"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.MakeExample({"--whole", "--tracer", "--days", "1"});
        if (c.grid) {
            run.Write("trin1.asc", ReplaceFirst(run.Read("trin1.asc"), c.from, c.to));
        } else {
            run.Edit(c.from, c.to);
        }
        run.Run();
        EXPECT_NE(run.result.exitStatus, 0) << c.to;
        EXPECT_NE(run.FirstFatal().find(c.fatal), std::string::npos) << c.to << "\n" << run.FirstFatal();
    }
}

}  // namespace tracer_test
