// -mode:routing on the outputs of a full run of the complete valley routes
// what the run routed: the full run records its channels' runoff
// (out/routed_runoff.txt), and the routing-only run in the same folder
// writes the run's routed discharge and reservoir rows again, byte for
// byte, with surface routing on and off, hourly and daily. Without that
// record it falls back on the total-runoff statistics of the model that fed
// the channels.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/water_account_file.h"

namespace routing_rerun_test {

namespace {

using testsupport::ProgramRun;

struct Valley {
    const char* name;
    std::vector<std::string> generator;
    std::pair<std::string, std::string> shorter;  // the run cut to a few days
};

const std::pair<std::string, std::string> kFiveDays{"21      end day", "5       end day"};
const std::pair<std::string, std::string> kTenDays{"endday = 21", "endday = 10"};

const Valley kValleys[] = {
    {"hourly, surface routing", {"--complete"}, kFiveDays},
    {"hourly, no surface routing", {"--complete", "--module", "SurfaceRoutingModel=0"}, kFiveDays},
    {"daily, no surface routing", {"--complete", "--daily"}, kTenDays},
    {"daily, surface routing", {"--complete", "--daily", "--module", "SurfaceRoutingModel=1"}, kTenDays},
};

void FullRun(ProgramRun& run, const Valley& valley)
{
    run.MakeExample(valley.generator);
    run.Edit(valley.shorter.first, valley.shorter.second);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
}

std::vector<double> Column(const std::string& text, std::size_t column)
{
    std::vector<double> values;
    // The dated rows; the fit measures below them are not.
    for (const auto& row : testsupport::TabRows(text)) {
        if (row.size() > column && !row[0].empty() && std::isdigit(static_cast<unsigned char>(row[0][0])) != 0) {
            values.push_back(std::stod(row[column]));
        }
    }
    return values;
}

}  // namespace

TEST(RoutingRerun, RoutesWhatTheRunRouted)
{
    for (const Valley& valley : kValleys) {
        SCOPED_TRACE(valley.name);
        ProgramRun run;
        FullRun(run, valley);
        const std::string routed = run.Read("out/qrouted.txt");
        const std::string reservoir = run.Read("out/res1.txt");
        ASSERT_FALSE(testsupport::TabRows(routed).empty());
        const auto full = testsupport::WaterAccountFile::Read(run.Out("water_account.txt"));

        run.Run({"-mode:routing"});
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        EXPECT_TRUE(run.LoggedStart(3, "looking for starting date in out/routed_runoff.txt"));
        EXPECT_EQ(run.Read("out/qrouted.txt"), routed);
        EXPECT_EQ(run.Read("out/res1.txt"), reservoir);

        // The rivers take in, step by step, what the run handed them, and
        // let the same water leave.
        const auto again = testsupport::WaterAccountFile::Read(run.Out("water_account.txt"));
        const auto before = full.Area("basin");
        const auto after = again.Area("basin");
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t step = 0; step < before.size(); ++step) {
            SCOPED_TRACE(step);
            const double handed = full.Value(*before[step], "rivers_received");
            EXPECT_NEAR(again.Value(*after[step], "rivers_entered"), handed, 1e-9 * (1.0 + handed));
            EXPECT_NEAR(again.Value(*after[step], "rivers_left"), full.Value(*before[step], "rivers_left"),
                        1e-9 * (1.0 + handed));
        }
    }
}

TEST(RoutingRerun, OfAContinuedRun)
{
    // The second part of a run continued from the first part's state: the
    // routing-only run reads the routing's state as the part did (passing
    // over the river-exchange lines it has no use for, and none of the
    // carried grids) and routes the part's record without a start row.
    ProgramRun first;
    first.MakeExample({"--complete", "--days", "2", "--start-day", "1"});
    first.Run();
    ASSERT_EQ(first.result.exitStatus, 0) << first.result.out;
    ProgramRun run;
    run.MakeExample({"--complete", "--days", "4", "--start-day", "3", "--state", first.Path("out").string() + "/"});
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::string routed = run.Read("out/qrouted.txt");
    const std::string reservoir = run.Read("out/res1.txt");
    const std::string carried = run.Read("out/carried_state.bin");
    ASSERT_FALSE(carried.empty());

    run.Run({"-mode:routing"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    EXPECT_TRUE(run.Mentions("routing only: the routing state is read from"));
    EXPECT_EQ(run.Read("out/qrouted.txt"), routed);
    EXPECT_EQ(run.Read("out/res1.txt"), reservoir);
    EXPECT_EQ(run.Read("out/carried_state.bin"), carried) << "the part's carried grids overwritten";
}

TEST(RoutingRerun, WithoutTheRecordSurfaceRoutingsTotal)
{
    // A folder of a run that wrote no record: with surface routing on, its
    // total runoff is what the channels got (the soil's total also counts
    // the direct runoff surface routing takes over); it holds six decimals,
    // the routed discharge five.
    ProgramRun run;
    FullRun(run, kValleys[0]);
    const std::vector<double> outlet = Column(run.Read("out/qrouted.txt"), 5);
    std::filesystem::remove(run.Path("out/routed_runoff.txt"));

    run.Run({"-mode:routing"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.LoggedStart(3, "looking for starting date in out/qgsr.stat"));
    const std::vector<double> again = Column(run.Read("out/qrouted.txt"), 5);
    ASSERT_EQ(again.size(), outlet.size());
    for (std::size_t r = 0; r < outlet.size(); ++r) EXPECT_NEAR(again[r], outlet[r], 1e-5 + 1e-12) << r;

    // Surface routing's total not written: the run names the file it needs.
    std::filesystem::remove(run.Path("out/qrouted.txt"));
    run.Edit("qgsr.stat 2001", "qgsr.stat 0");
    run.Run({"-mode:routing"});
    EXPECT_EQ(run.result.exitStatus, err::kRoutingOnlyInput % 256) << run.result.out;
    EXPECT_TRUE(run.Logged(1, "-mode:routing needs out/qgsr.stat, the total runoff of surface routing (line 7 after "
                              "\"[SurfaceRoutingModel]\"), which a run writes only with a statistics code above 1000 "
                              "(here 0), or the runoff out/routed_runoff.txt that a full run routed"));
    EXPECT_TRUE(!std::filesystem::exists(run.Path("out/qrouted.txt")) ||
                Column(run.Read("out/qrouted.txt"), 5).empty());
}

TEST(RoutingRerun, RecordOfTheRun)
{
    // The record: a statistics layout with a minute column, the start-up
    // passes' row one step before the first step, then one row per step
    // whose values are those the soil's statistics round.
    ProgramRun run;
    FullRun(run, kValleys[1]);
    const auto record = testsupport::TabRows(run.Read("out/routed_runoff.txt"));
    const auto soil = testsupport::TabRows(run.Read("out/qg.stat"));
    ASSERT_EQ(record.size(), soil.size() + 1);
    EXPECT_EQ((std::vector<std::string>(record[0].begin(), record[0].begin() + 5)),
              (std::vector<std::string>{"2001", " 4", "30", "23", " 0"}));
    for (std::size_t r = 0; r < soil.size(); ++r) {
        SCOPED_TRACE(r);
        ASSERT_EQ(record[r + 1].size(), soil[r].size() + 1);
        EXPECT_EQ((std::vector<std::string>(record[r + 1].begin(), record[r + 1].begin() + 4)),
                  (std::vector<std::string>(soil[r].begin(), soil[r].begin() + 4)));
        for (std::size_t c = 4; c < soil[r].size(); ++c) {
            EXPECT_NEAR(std::stod(record[r + 1][c + 1]), std::stod(soil[r][c]), 5e-7 + 1e-12) << c;
        }
    }
}

}  // namespace routing_rerun_test
