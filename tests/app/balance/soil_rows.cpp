// The soil-water model of orvanvzo64 (unsatzone/): methode 2 and 3 (one and
// several internal steps), 1, 2 and 4 sub-intervals per model step, hourly
// and daily, with heat transfer, on the generated valleys.
//
// The soil part's own test (SoilParts below) runs each row and requires
// the part "soil" alone to close step by step: what the soil entered,
// received, gave and evaporated against the change of what it holds. The
// whole closes only once every neighbour books its side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/balance/balance_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/water_account_file.h"

namespace balancematrix {

namespace {

const std::vector<std::string> kSmallWhole = {"--whole", "--size", "8x6", "--days", "2"};

std::vector<std::string> Whole(std::vector<std::string> more)
{
    std::vector<std::string> args = kSmallWhole;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::pair<std::string, std::string> SubIntervals(int n)
{
    return {"1       sub-steps per model step", std::to_string(n) + "       sub-steps per model step"};
}

// The heat transfer's method in place of the generated implicit 11.
std::pair<std::string, std::string> HeatMethod(int method)
{
    std::string value = std::to_string(method);
    return {"11      method: implicit", value + std::string(8 - value.size(), ' ') + "method: implicit"};
}

}  // namespace

std::vector<BalanceRow> SoilRows()
{
    return {
        {.name = "soil_methode2_hourly", .generator = kSmallWhole},
        {.name = "soil_methode2_subintervals2", .generator = kSmallWhole, .edits = {SubIntervals(2)}},
        {.name = "soil_methode2_subintervals4", .generator = kSmallWhole, .edits = {SubIntervals(4)}},
        {.name = "soil_methode3_hourly", .generator = Whole({"--thin-soil"})},
        {.name = "soil_methode3_subintervals2", .generator = Whole({"--thin-soil"}), .edits = {SubIntervals(2)}},
        {.name = "soil_methode3_subintervals4", .generator = Whole({"--thin-soil"}), .edits = {SubIntervals(4)}},
        {.name = "soil_heat11_hourly", .generator = Whole({"--heat"})},
        {.name = "soil_heat1_hourly", .generator = Whole({"--heat"}), .edits = {HeatMethod(1)}},
        {.name = "soil_heat12_hourly", .generator = Whole({"--heat"}), .edits = {HeatMethod(12)}},
        {.name = "soil_heat11_methode3_subintervals2", .generator = Whole({"--heat", "--thin-soil"}),
         .edits = {SubIntervals(2)}},
        {.name = "soil_daily", .generator = {"--complete", "--daily"}},
    };
}

namespace {

using testsupport::ProgramRun;
using testsupport::WaterAccountFile;
using testsupport::WaterClosure;

class SoilParts : public ::testing::TestWithParam<BalanceRow> {};

TEST_P(SoilParts, TheSoilPartCloses)
{
    const BalanceRow& row = GetParam();
    ProgramRun run;
    run.controlFile = row.control;
    run.program = row.program;
    run.MakeExample(row.generator);
    for (const auto& [from, to] : row.edits) run.Edit(from, to);
    if (row.prepare) row.prepare(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal() << "\n" << run.result.err;
    const WaterAccountFile account = WaterAccountFile::Read(run.Path(row.output) / "water_account.txt");
    const WaterClosure closure = testsupport::CloseWaterPart(account, "soil");
    std::printf("SOIL_PART %s | %d steps | worst %.3g of the bound (%.3g mm)\n", row.name.c_str(), closure.steps,
                closure.worstRatio, closure.worstResidualMm);
    double held = 0.0;
    for (const auto* basin : account.Area("basin")) held += account.Value(*basin, "soil_held");
    EXPECT_GT(held, 0.0) << "the soil holds water";
    EXPECT_TRUE(closure.Closes()) << closure.Text();
}

INSTANTIATE_TEST_SUITE_P(Rows, SoilParts, ::testing::ValuesIn(SoilRows()),
                         [](const ::testing::TestParamInfo<BalanceRow>& info) { return info.param.name; });

}  // namespace

}  // namespace balancematrix
