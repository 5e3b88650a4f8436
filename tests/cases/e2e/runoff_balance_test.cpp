// End-to-end: the runoff every subbasin hands to the channels is the sum of
// its parts. The complete valley (make_example_basin --complete --days 2)
// with surface routing, without it and with the snow model off; per row of
// the statistics and subbasin, each writer's total equals its direct
// runoff, interflow and base flow plus the glacier runoff of the snow
// model, within the rounding the files print.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace runoff_balance_test {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// A zone statistic of the run: per data row the values of subbasins 1 and
// 2, and half a unit of the last printed decimal.
struct Statistic {
    std::vector<std::array<double, 2>> rows;
    double halfUnit = 0.0;
};

Statistic Read(const fs::path& file)
{
    Statistic statistic;
    const std::vector<std::string> lines = ReadLines(file);
    for (size_t i = 3; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        double year = 0.0, month = 0.0, day = 0.0, hour = 0.0;
        std::string first, second;
        if (!(in >> year >> month >> day >> hour >> first >> second)) continue;
        statistic.rows.push_back({std::stod(first), std::stod(second)});
        const size_t point = first.find('.');
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(first.size() - point - 1);
        statistic.halfUnit = 0.5 * std::pow(10.0, -decimals);
    }
    return statistic;
}

// The valley generated with `options` and run; its output folder.
fs::path RunValley(const TempDir& dir, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = {dir.path().string(), "--complete", "--days", "2"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), arguments, dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    const ProcessResult run = RunProcess(
        "/usr/bin/env", {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"), "basin.ctl"}, dir.path(), {}, 300);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    return dir.path() / "out";
}

// Per row and subbasin: total = direct + inter + base + glacier within
// the printed rounding; the glacier runoff summed over the rows.
std::array<double, 2> ExpectBalance(const std::string& writer, const fs::path& out, const char* total,
                                    const char* direct, const char* inter, const char* base, const Statistic& glacier)
{
    const Statistic t = Read(out / total);
    const Statistic parts[] = {Read(out / direct), Read(out / inter), Read(out / base)};
    std::array<double, 2> glacierSum{0.0, 0.0};
    EXPECT_EQ(t.rows.size(), 48u) << writer;
    for (const Statistic& part : parts) EXPECT_EQ(part.rows.size(), t.rows.size()) << writer;
    if (!glacier.rows.empty()) { EXPECT_EQ(glacier.rows.size(), t.rows.size()) << writer; }
    const double tolerance = t.halfUnit + parts[0].halfUnit + parts[1].halfUnit + parts[2].halfUnit +
                             glacier.halfUnit + 1e-12;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        for (size_t s = 0; s < 2; ++s) {
            const double g = glacier.rows.empty() ? 0.0 : glacier.rows[r][s];
            glacierSum[s] += g;
            double sum = g;
            for (const Statistic& part : parts) sum += r < part.rows.size() ? part.rows[r][s] : 0.0;
            EXPECT_NEAR(t.rows[r][s], sum, tolerance) << writer << ", row " << r + 1 << ", subbasin " << s + 1;
        }
    }
    return glacierSum;
}

}  // namespace

TEST(RunoffBalance, EveryTotalIsItsPartsAndTheGlacierRunoff)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool surfaceRouting;
        bool snow;
    };
    const Case cases[] = {
        {"surface routing on", {}, true, true},
        {"surface routing off", {"--module", "SurfaceRoutingModel=0"}, false, true},
        {"snow off", {"--module", "snow_model=0"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path out = RunValley(dir, c.options);
        EXPECT_EQ(fs::exists(out / "glaciermelt.stat"), c.snow);
        const Statistic glacier = c.snow ? Read(out / "glaciermelt.stat") : Statistic{};
        // The soil-water model's own total always; surface routing's, which
        // the channels take, when it runs.
        const std::array<double, 2> soil = ExpectBalance("soil-water model", out, "qg.stat", "qd.stat", "qi.stat",
                                                         "qb.stat", glacier);
        EXPECT_EQ(fs::exists(out / "qgsr.stat"), c.surfaceRouting);
        if (c.surfaceRouting) {
            ExpectBalance("surface routing", out, "qgsr.stat", "qdsr.stat", "qisr.stat", "qbsr.stat", glacier);
        }
        if (c.snow) {
            EXPECT_GT(soil[0], 0.0) << "glacier runoff of subbasin 1";
            EXPECT_GT(soil[1], 0.0) << "glacier runoff of subbasin 2";
        }
    }
}

}  // namespace runoff_balance_test
