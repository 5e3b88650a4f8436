// The balance matrix (balance_matrix.h) and the account's own behaviour:
// off by default, refused where it would overwrite an input, and a closure
// check that sees a part's column left out.
//
// Each row prints one line of the matrix's table:
//   BALANCE <name> | <steps> steps | worst closure <ratio> of the bound (<mm>) | closes / open: <issue>
// and, unless the row says why not, runs water_balance on its folder:
//   WATER_BALANCE <name> | exit <status> | worst step <ratio> of its bound | <its message>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/app/balance/balance_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/water_account_file.h"

namespace balance_matrix_test {

using balancematrix::BalanceRow;
using testsupport::CloseWaterAccount;
using testsupport::ProgramRun;
using testsupport::WaterAccountFile;
using testsupport::WaterClosure;

std::vector<BalanceRow> AllRows()
{
    std::vector<BalanceRow> rows;
    for (auto group : {balancematrix::FrameRows, balancematrix::VerticalRows, balancematrix::SnowRows, balancematrix::SoilRows,
                       balancematrix::LateralRows, balancematrix::RoutingRows, balancematrix::TopmodelRows}) {
        for (BalanceRow& row : group()) rows.push_back(std::move(row));
    }
    return rows;
}

// The largest value of a row of water_balance's table (its three or more
// columns after the label), -1 when the table has no such row.
double LargestOfRow(const std::string& table, const std::string& label)
{
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(label, 0) != 0 || line.size() < 28) continue;
        std::istringstream numbers(line.substr(28));
        double largest = -1.0;
        for (double v = 0.0; numbers >> v;) largest = std::max(largest, std::abs(v));
        return largest;
    }
    return -1.0;
}

// water_balance on the row's folder, from the run's water account: it
// agrees with the closure (0 when the account closes, with every step
// within its bound; 3 when it does not), or stops with status 2 naming
// what it does not follow and how the account would.
void ExpectWaterBalanceAgrees(const BalanceRow& row, const ProgramRun& run, bool closes)
{
    const testsupport::ProcessResult r =
        testsupport::RunProcess(testsupport::ProgramPath("water_balance"), {".", row.control}, run.Path(""));
    const double worst = LargestOfRow(r.out, "worst step / its bound");
    std::string said = r.err.substr(0, r.err.find('\n'));
    std::printf("WATER_BALANCE %s | exit %d | worst step %.3g of its bound | %s\n", row.name.c_str(), r.exitStatus,
                worst, said.c_str());
    if (r.exitStatus == 2) {
        EXPECT_NE(r.err.find("the balance does not follow"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"WriteWaterAccount = 1\" in [output_interval]"), std::string::npos) << r.err;
        return;
    }
    EXPECT_EQ(r.exitStatus, closes ? 0 : 3) << r.out << r.err;
    if (r.exitStatus == 0) {
        EXPECT_GE(worst, 0.0) << "no row \"worst step / its bound\": not balanced from the account\n" << r.out;
        EXPECT_LE(worst, 1.0) << r.out;
    }
}

class BalanceMatrix : public ::testing::TestWithParam<BalanceRow> {};

TEST_P(BalanceMatrix, TheAccountCloses)
{
    const BalanceRow& row = GetParam();
    ProgramRun run;
    WaterAccountFile account;
    balancematrix::RunRow(row, run, account);
    if (HasFatalFailure()) return;
    const WaterClosure closure = CloseWaterAccount(account);
    std::printf("BALANCE %s | %d steps | worst closure %.3g of the bound (%.3g mm) | %s\n", row.name.c_str(),
                closure.steps, closure.worstRatio, closure.worstResidualMm,
                closure.Closes() ? "closes" : (row.openIssue.empty() ? "DOES NOT CLOSE" : ("open: " + row.openIssue).c_str()));
    ASSERT_GT(closure.steps, 0) << "the account has no step";
    double entered = 0.0;
    for (const auto* basin : account.Area("basin")) entered += account.Value(*basin, "entered");
    EXPECT_GT(entered, 0.0) << "the precipitation of every row enters the account";
    if (row.openIssue.empty()) {
        EXPECT_TRUE(closure.Closes()) << closure.Text();
    } else {
        EXPECT_FALSE(closure.Closes()) << "closes now (" << closure.Text() << "): the mark \"" << row.openIssue
                                       << "\" is no longer true";
    }
    if (row.noWaterBalance.empty()) {
        SCOPED_TRACE("water_balance");
        ExpectWaterBalanceAgrees(row, run, closure.Closes());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BalanceMatrix, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<BalanceRow>& info) { return info.param.name; });

// The closure is worked out from the parts' own columns: a part's given left
// out of the sum breaks it, on a run where water moves between the parts.
TEST(WaterAccount, TheClosureSeesAPartsGivenLeftOut)
{
    ProgramRun run;
    WaterAccountFile account;
    balancematrix::RunRow(balancematrix::FrameRows().front(), run, account);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CloseWaterAccount(account).Closes()) << CloseWaterAccount(account).Text();
    int giving = 0;
    for (const std::string& part : account.parts) {
        double given = 0.0;
        for (const auto* row : account.Area("basin")) given += account.Value(*row, part + "_given");
        if (given <= 0.0) continue;
        ++giving;
        EXPECT_FALSE(CloseWaterAccount(account, part).Closes()) << part << " gives " << given << " m3";
    }
    EXPECT_GE(giving, 2) << "water moves between the parts of the whole valley";
}

TEST(WaterAccount, IsOffByDefaultAndWritesNoFile)
{
    ProgramRun run;
    run.MakeExample({"--whole", "--size", "8x6", "--days", "1"});
    run.Edit("WriteWaterAccount = 1\n", "");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    EXPECT_FALSE(std::filesystem::exists(run.Out("water_account.txt")));
}

// A station file in the output folder under the account's name is never
// overwritten: the run stops before its first step.
TEST(WaterAccount, WouldOverwriteAnInputAndStops)
{
    ProgramRun run;
    run.MakeExample({"--whole", "--size", "8x6", "--days", "1"});
    std::filesystem::create_directories(run.Path("out"));
    std::filesystem::rename(run.Path("precipitation.txt"), run.Out("water_account.txt"));
    const std::string stations = testsupport::ReadFile(run.Out("water_account.txt"));
    run.EditAll("precipitation.txt", "out/water_account.txt");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, err::kOutputOverwritesInput % 256);
    EXPECT_NE(run.FirstFatal().find("WriteWaterAccount: the water account out/water_account.txt would overwrite "
                                    "the meteorological input file"),
              std::string::npos)
        << run.FirstFatal();
    EXPECT_EQ(testsupport::ReadFile(run.Out("water_account.txt")), stations) << "the input was overwritten";
}

}  // namespace balance_matrix_test
