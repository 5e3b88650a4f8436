// orvanvzo64 -mode:routing on the routing chain (10 -> 20 -> 30, hourly)
// with a reservoir at the outlet of 20, after the channel of 10: the start
// volume through the start-up passes, the balance of the water that passes
// the reservoir, a routing-only run continued from its own state (fixed and
// changing delays), and the messages of the table bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/water_account_file.h"

namespace reservoir_chain_run_test {

using testsupport::ProgramRun;

namespace {

std::string Fixture() { return testsupport::SourcePath("tests/routing/fixtures/routing-chain").string(); }

const std::string kOl10End = "length = 1400, area = 1.0)\n";
const std::string kRules = "[abstraction_rule_reservoir_1]\n3\n0 0\n36000 0.5\n72000 1.0\n";

std::string Reservoir(const std::string& v0, const std::string& dTmin)
{
    return "SP 1 (file = res1.txt, V0 = " + v0 + ", A0 = 10000, W0 = 100, C0 = 0, dTmin = " + dTmin + ")";
}

// The reservoir (and `more` description lines) after OL 10, the rule
// section after the descriptions.
void AddReservoir(ProgramRun& run, const std::string& entry, const std::string& rules = kRules,
                  const std::string& more = "")
{
    run.Edit(kOl10End, kOl10End + entry + "\n" + more);
    run.Edit("end of descriptions\n", "end of descriptions\n" + rules + "\n");
}

// `hours` rows of runoff from 1.1.2000 01:00 on, `value10(h)` mm in 10.
std::string Runoff(int hours, const std::function<double(int)>& value10)
{
    std::string text = "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\t\"30\"\ttot_average\ntotal runoff [mm]\n--\n";
    for (int h = 1; h <= hours; ++h) {
        const int day = 1 + h / 24;
        char row[160];
        std::snprintf(row, sizeof row, "2000\t%d\t%d\t%d\t%.6f\t0.00000\t0.00000\t0.00000\n", 1 + (day - 1) / 31,
                      1 + (day - 1) % 31, h % 24, value10(h));
        text += row;
    }
    return text;
}

void SetEnd(ProgramRun& run, int day, int hour)
{
    run.Edit("12      end hour\n1       end day", std::to_string(hour) + "      end hour\n" + std::to_string(day) +
                                                         "       end day");
}

void RunRouting(ProgramRun& run, const std::string& runoff)
{
    std::filesystem::create_directories(run.Path("out"));
    run.Write("out/qg.txt", runoff);
    run.Run({"-mode:routing"});
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    return fields;
}

// The rows of res1.txt with a year above 0 and those of the start-up passes.
void ReservoirRows(const ProgramRun& run, std::vector<std::vector<std::string>>& passes,
                   std::vector<std::vector<std::string>>& steps)
{
    const std::vector<std::string> lines = Lines(run.Read("out/res1.txt"));
    for (std::size_t i = 3; i < lines.size(); ++i) {
        std::vector<std::string> f = Fields(lines[i]);
        (f[0] == " 0" ? passes : steps).push_back(f);
    }
}

// Columns of res1.txt.
constexpr std::size_t kV = 6;
constexpr std::size_t kQin = 7;
constexpr std::size_t kQout = 10;
constexpr std::size_t kAbstr = 28;

}  // namespace

TEST(ReservoirChainRun, StartVolumeStaysThroughTheStartUpPasses)
{
    struct Case {
        const char* name;
        std::string abstraction;
        double taken;  // [m3] in the first step
    };
    // 0.5 mm over the 2 km2 of 20: 1000 m3 an hour; all of it with a
    // factor of 1 and a maximum of 1e9 mm.
    const Case cases[] = {
        {"large", "AL 1 = extern ab1.txt 0 1 1e9 mm", 50000.0},
        {"small", "AL 1 = extern ab1.txt 0 0.5 0.5 mm", 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        AddReservoir(run, Reservoir("50000", "3600"), kRules, c.abstraction + "\n");
        RunRouting(run, Runoff(12, [](int) { return 0.0; }));
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        std::vector<std::vector<std::string>> passes;
        std::vector<std::vector<std::string>> steps;
        ReservoirRows(run, passes, steps);
        ASSERT_FALSE(passes.empty());
        ASSERT_EQ(steps.size(), 12u);
        for (const auto& pass : passes) {
            EXPECT_EQ(pass[kV], "50000");
            EXPECT_EQ(pass[kAbstr], "0");
        }
        // The first step starts from V0: it loses only its own balance.
        const auto& first = steps.front();
        EXPECT_EQ(std::stod(first[kAbstr]), c.taken);
        EXPECT_NEAR(std::stod(first[kV]) + std::stod(first[kQout]) + std::stod(first[kAbstr]) - std::stod(first[kQin]),
                    50000.0, 0.5);
        // The abstraction's file has no rows of the start-up passes.
        const auto rows = testsupport::TabRows(run.Read("out/ab1.txt"));
        ASSERT_EQ(rows.size(), 12u);
        for (const auto& row : rows) EXPECT_EQ(row[0], "2000");
    }
}

// Three reservoirs of V0 50000, 20000 and 70000 m3 in a chain (two in
// series at the outlet of 20, one at the outlet of 30) on a dry basin: the
// start-up passes release nothing, so the rivers hold before the first step
// just the three start volumes (the channels below the reservoirs start
// empty), and every step after closes the rivers' account.
TEST(ReservoirChainRun, StartUpPassesMoveNoWaterTheBasinDoesNotHave)
{
    ProgramRun run(Fixture());
    run.Edit("DefaultOutputDirectory = out/\n", "DefaultOutputDirectory = out/\nWriteWaterAccount = 1\n");
    std::string rules;
    const std::string rows = kRules.substr(kRules.find('\n') + 1);
    for (int code = 1; code <= 3; ++code) rules += "[abstraction_rule_reservoir_" + std::to_string(code) + "]\n" + rows + "\n";
    AddReservoir(run, Reservoir("50000", "3600"), rules,
                 "SP 2 (file = res2.txt, V0 = 20000, A0 = 10000, W0 = 100, C0 = 0, dTmin = 3600)\n");
    run.Edit("area = 2.0)\nend of descriptions",
             "area = 2.0)\nSP 3 (file = res3.txt, V0 = 70000, A0 = 10000, W0 = 100, C0 = 0, dTmin = 3600)\n"
             "end of descriptions");
    RunRouting(run, Runoff(12, [](int) { return 0.0; }));
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    ASSERT_NE(run.result.out.find("routing the initialization discharges"), std::string::npos) << run.result.out;
    const testsupport::WaterAccountFile account = testsupport::WaterAccountFile::Read(run.Out("water_account.txt"));
    const std::vector<const testsupport::WaterAccountRow*> basin = account.Area("basin");
    ASSERT_EQ(basin.size(), 12u);
    const double start = account.Value(*basin[0], "rivers_held") - account.Value(*basin[0], "rivers_change");
    EXPECT_NEAR(start, 140000.0, 1e-9 * 140000.0) << "the start-up passes moved water into the channels";
    EXPECT_GT(account.Value(*basin[0], "rivers_left"), 0.0) << "the first step releases";
    const testsupport::WaterClosure rivers = testsupport::CloseWaterPart(account, "rivers");
    EXPECT_TRUE(rivers.Closes()) << rivers.Text();
}

TEST(ReservoirChainRun, WaterPassesTheReservoirWithoutGrowing)
{
    // Thirty days of hourly pulses up to 1e6 mm on 10 for three weeks, then
    // dry; measure 0 (mm per step over each catchment): what leaves 20
    // through its reservoir and what stays in it is what fell on 10 (the
    // channel of 10 runs dry). Printed to five decimals, the sums are good to
    // about 2e-10 of the inflow; each pass of a reservoir once made 2e-9.
    ProgramRun run(Fixture());
    run.Edit("1       measure of the routed discharge: 0 mm, 1 m3/s", "0       measure of the routed discharge");
    SetEnd(run, 31, 0);
    AddReservoir(run, Reservoir("0", "600"), "[abstraction_rule_reservoir_1]\n3\n0 0\n3.6e6 50\n7.2e6 200\n");
    const auto pulse = [](int h) {
        if (h > 21 * 24) return 0.0;
        const unsigned mixed = static_cast<unsigned>(h) * 2654435761u;
        return (mixed >> 12) % 7 == 0 ? static_cast<double>((mixed >> 8) % 1000001u) : 0.0;
    };
    const int hours = 30 * 24;
    RunRouting(run, Runoff(hours, pulse));
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    double inflow = 0.0;  // [m3]
    for (int h = 1; h <= hours; ++h) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", pulse(h));
        inflow += std::stod(text) * 1000.0;
    }
    ASSERT_GT(inflow, 1e9);
    const auto rows = testsupport::TabRows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(hours));
    double outflow = 0.0;
    for (const auto& row : rows) outflow += std::stod(row[5]) * 2.0 * 1000.0;  // 20 drains 2 km2
    // The reservoir's volume at the end, every digit in the state.
    const std::string state = run.Read("out/storage.ftz");
    const std::size_t at = state.find(" (reservoir 1)");
    ASSERT_NE(at, std::string::npos);
    const double stored = std::stod(state.substr(state.rfind('\n', at) + 1));
    EXPECT_NEAR(inflow, outflow + stored, 2.5e-10 * inflow) << inflow - outflow - stored;
}

namespace {

// "[unsatzon_model]" switched on, as a full run's control file has it: in
// routing-only mode its state-read switch and state file serve the
// routing's state, the soil model does not run. Its 21st line names the
// runoff of the former run.
std::string SoilWaterSection(int readgrid)
{
    std::string text = "[unsatzon_model]\n1       flow control parameter\n60      time interval [min]\n2\n0\n0\n0\n0\n"
                       "1e-8\n1\n";
    for (const char* stat : {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond", "qd", "qi", "qb",
                             "qg", "gwin", "gwex", "macro", "infilt"}) {
        text += std::string(stat) == "qg" ? "qg.txt 2001\n" : std::string(stat) + ".stat 0\n";
    }
    for (int grid = 0; grid < 24; ++grid) text += "g" + std::to_string(grid) + ".grd\n0\n";
    text += "0 0\n";
    for (int point = 0; point < 6; ++point) text += "p" + std::to_string(point) + ".txt\n";
    text += "10 20 30\n1 1 1\n1 1 1\n1 1 1\n1 1 1\n0 0 0\n0 0 0\n";
    text += std::to_string(readgrid) + "       readgrid\nstate.txt name of the storage content file\n";
    return text;
}

void UseSoilWaterSection(ProgramRun& run, int readgrid)
{
    const std::size_t from = run.control.find("[unsatzon_model]");
    const std::size_t to = run.control.find("[SurfaceRoutingModel]");
    ASSERT_NE(from, std::string::npos);
    run.control = run.control.substr(0, from) + SoilWaterSection(readgrid) + run.control.substr(to);
}

double Wave(int h) { return h % 11 < 4 ? 2.0 + 30.0 * std::fabs(std::sin(0.4 * h)) : 0.05; }

struct ContinuedRuns {
    ProgramRun whole{Fixture()};
    ProgramRun first{Fixture()};
    ProgramRun second{Fixture()};
};

// Hours 1-48 in one run, and 1-24 then 25-48 reading the first part's state.
void RunContinued(ContinuedRuns& r, const std::string& bounds)
{
    for (ProgramRun* run : {&r.whole, &r.first, &r.second}) {
        run->Edit("100 110 1 1     qmin", bounds + "     qmin");
        AddReservoir(*run, Reservoir("20000", "3600"));
    }
    UseSoilWaterSection(r.whole, 0);
    SetEnd(r.whole, 3, 0);
    RunRouting(r.whole, Runoff(48, Wave));
    UseSoilWaterSection(r.first, 0);
    SetEnd(r.first, 2, 0);
    RunRouting(r.first, Runoff(48, Wave));
    UseSoilWaterSection(r.second, 1);
    r.second.Edit("1       start hour\n1       start day", "1       start hour\n2       start day");
    SetEnd(r.second, 3, 0);
    r.second.Edit("DefaultOutputDirectory = out/", "DefaultOutputDirectory = out/\nInitialStateDirectory = in/");
    // The grids are read from the initial-state directory too.
    std::filesystem::create_directories(r.second.Path("in"));
    for (const char* grid : {"zone.asc", "dem.asc"}) r.second.Write(std::string("in/") + grid, r.second.Read(grid));
    r.second.Write("in/state.txt_0", r.first.Read("out/state.txt_0"));
    RunRouting(r.second, Runoff(48, Wave));
}

// The data rows of a file, the start-up passes (year 0) left out.
std::vector<std::string> DataRows(const std::string& text, std::size_t skip)
{
    std::vector<std::string> rows;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t i = skip; i < lines.size(); ++i) {
        if (lines[i].rfind(" 0\t", 0) != 0) rows.push_back(lines[i]);
    }
    return rows;
}

void ExpectContinuedAsUnbroken(const ContinuedRuns& r)
{
    for (const ProgramRun* run : {&r.whole, &r.first, &r.second}) {
        ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
        EXPECT_EQ(run->FirstFatal(), "");
    }
    EXPECT_TRUE(r.first.Logged(3, "routing only: no routing state is read; the start-up passes fill the channels"));
    EXPECT_TRUE(r.second.Logged(3, "routing only: the routing state is read from in/state.txt_0"));
    for (const auto& [file, skip] : {std::pair<std::string, std::size_t>{"qrouted.txt", 3}, {"res1.txt", 3}}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> whole = DataRows(r.whole.Read("out/" + file), skip);
        std::vector<std::string> parts = DataRows(r.first.Read("out/" + file), skip);
        const std::vector<std::string> second = DataRows(r.second.Read("out/" + file), skip);
        parts.insert(parts.end(), second.begin(), second.end());
        ASSERT_EQ(whole.size(), 48u);
        ASSERT_EQ(parts.size(), 48u);
        for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(parts[i], whole[i]) << "row " << i + 1;
    }
    EXPECT_EQ(r.second.Read("out/state.txt_0"), r.whole.Read("out/state.txt_0"));
}

}  // namespace

TEST(ReservoirChainRun, RoutingOnlyContinuesFromItsState)
{
    ContinuedRuns fixed;
    RunContinued(fixed, "100 110 1 1");
    ExpectContinuedAsUnbroken(fixed);
    // The state carries the ends of the delay lines.
    EXPECT_NE(fixed.first.Read("out/state.txt_0").find("(wqtab[local tributary 1].lineEnd[1..1])"),
              std::string::npos);
}

TEST(ReservoirChainRun, ChangingDelaysContinueFromTheState)
{
    ContinuedRuns changing;
    RunContinued(changing, "10 1000 10 3");
    ExpectContinuedAsUnbroken(changing);

    // A state without the line of delay-line ends (an older one) still reads.
    std::string state = changing.first.Read("out/state.txt_0");
    for (std::size_t at = state.find(".lineEnd["); at != std::string::npos; at = state.find(".lineEnd[")) {
        const std::size_t begin = state.rfind('\n', at) + 1;
        state.erase(begin, state.find('\n', at) + 1 - begin);
    }
    changing.second.Write("in/state.txt_0", state);
    changing.second.Run({"-mode:routing"});
    ASSERT_EQ(changing.second.result.exitStatus, 0) << changing.second.result.out;
}

TEST(ReservoirChainRun, MessagesOfTheRoutingSettings)
{
    struct Case {
        const char* name;
        std::string from, to;
        int status;
        std::string fatal;
    };
    const Case cases[] = {
        {"intervals beyond an int", "100 110 1 1     qmin", "100 110 1e12 1     qmin", err::kControlValue,
         "error in control file basin.ctl.intern, [routing_model]: \"table intervals\" is 1e+12; it must be "
         "a whole number in [1, 1e+05]"},
        {"intervals not a number", "100 110 1 1     qmin", "100 110 nan 1     qmin", err::kControlValue,
         "error in control file basin.ctl.intern, [routing_model]: \"table intervals\" is nan; it must be a "
         "whole number in [1, 1e+05]"},
        {"time interval not a number", "observed discharge)\n60      time interval",
         "observed discharge)\nnan     time interval", err::kControlValue,
         "error in control file basin.ctl.intern, [routing_model]: \"time interval\" is nan; it must be a finite "
         "number in (0, 2147483647]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        run.Edit(c.from, c.to);
        RunRouting(run, Runoff(12, [](int) { return 1.0; }));
        EXPECT_EQ(run.result.exitStatus, c.status % 256) << run.result.out;
        EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, c.fatal));
    }

    // A runoff that is no number, named without a stray parenthesis.
    ProgramRun run(Fixture());
    std::string runoff = Runoff(12, [](int) { return 1.0; });
    const std::string five = "2000\t1\t1\t5\t1.000000";
    runoff.replace(runoff.find(five), five.size(), "2000\t1\t1\t5\tnan");
    RunRouting(run, runoff);
    EXPECT_EQ(run.result.exitStatus, err::kRoutingOnlyValue % 256) << run.result.out;
    EXPECT_TRUE(run.Logged(1, "the row of 2000-01-01 05:00 in out/qg.txt holds the runoff nan in value column "
                              "1; -mode:routing routes finite values only"));
}

}  // namespace reservoir_chain_run_test
