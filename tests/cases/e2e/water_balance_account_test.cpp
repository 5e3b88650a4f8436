// water_balance from a run's own water account (out/water_account.txt,
// "WriteWaterAccount = 1"): a hand-written account of two subbasins and
// three steps in a temporary folder, its control file holding only
// "[output_interval]". Snow takes what enters and gives its melt to the
// soil, the soil gives its runoff to the rivers, the rivers of subbasin 1
// run into those of subbasin 2, which leave the basin. The balance closes
// every step to 1e-9 of what entered; water made in one step and lost in
// the next, a hand-over booked on one side and a move between subbasins
// booked unequally do not, though each part's own book closes. A hand-over
// booked otherwise than the water moved leaves the residual closed and one
// part's book open: the hand-overs then do not match.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace water_balance_account_test {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::SplitLines;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

enum Flow { kEntered, kReceived, kGiven, kFrom, kTo, kLeft, kEvaporated };
constexpr const char* kFlowNames[] = {"entered", "received", "given", "from_subbasins", "to_subbasins", "left",
                                      "evaporated"};
const std::vector<std::string> kParts = {"snow", "soil", "rivers"};
constexpr double kArea[] = {2.0e6, 3.0e6};  // [m2] subbasins 1 and 2
constexpr int kSteps = 3;

// The account's flows [m3] per step, subbasin (0, 1) and part, and what
// each part holds before the first step; a part holds what its flows add.
// `drift` [m3] is added to a part's held from a step on without a flow.
struct Account {
    std::array<std::array<std::array<std::array<double, 7>, 3>, 2>, kSteps> flows{};
    std::array<std::array<double, 3>, 2> start{{{500.0, 80000.0, 1200.0}, {700.0, 120000.0, 2500.0}}};
    std::array<std::array<std::array<double, 3>, 2>, kSteps> drift{};

    double& At(int step, int zone, int part, Flow flow) { return flows[step][zone][part][flow]; }

    // Snow takes the precipitation and melts into the soil, the soil runs
    // off into the rivers; subbasin 1's rivers run into subbasin 2's, which
    // leave the basin.
    static Account Valley()
    {
        Account a;
        for (int s = 0; s < kSteps; ++s) {
            for (int z = 0; z < 2; ++z) {
                const double rain = 1000.0 * (z + 1) * (s + 1);
                a.At(s, z, 0, kEntered) = rain;
                a.At(s, z, 0, kEvaporated) = 0.01 * rain;
                a.At(s, z, 0, kGiven) = 0.5 * rain;
                a.At(s, z, 1, kReceived) = 0.5 * rain;
                a.At(s, z, 1, kEvaporated) = 20.0;
                a.At(s, z, 1, kGiven) = 0.1 * rain;
                a.At(s, z, 2, kReceived) = 0.1 * rain;
            }
            a.At(s, 0, 2, kTo) = 80.0;
            a.At(s, 1, 2, kFrom) = 80.0;
            a.At(s, 1, 2, kLeft) = 150.0 + 10.0 * s;
        }
        return a;
    }

    // out/water_account.txt as the model writes it: per step the basin and
    // the subbasins, each in m3 and in mm, "%.17g".
    std::string Text() const
    {
        std::string text = "YY\tMM\tDD\tHH\tsubbasin\tunit";
        for (const char* total : {"entered", "received", "given", "from_subbasins", "to_subbasins", "left",
                                  "evaporated", "held", "change", "residual"}) {
            text += std::string("\t") + total;
        }
        for (const std::string& part : kParts) {
            for (const char* flow : kFlowNames) text += "\t" + part + "_" + flow;
            text += "\t" + part + "_held\t" + part + "_change";
        }
        text += "\nwater account of the basin and its subbasins [m3, and mm over the area of each]\n";
        std::array<std::array<double, 3>, 2> held = start;
        for (int s = 0; s < kSteps; ++s) {
            std::array<std::array<double, 3>, 2> before = held;
            for (int z = 0; z < 2; ++z) {
                for (int p = 0; p < 3; ++p) {
                    const auto& f = flows[s][z][p];
                    held[z][p] += f[kEntered] + f[kReceived] - f[kGiven] + f[kFrom] - f[kTo] - f[kLeft] -
                                  f[kEvaporated] + drift[s][z][p];
                }
            }
            for (int area = -1; area < 2; ++area) {
                std::array<std::array<double, 7>, 3> partFlows{};
                std::array<double, 3> partHeld{};
                std::array<double, 3> partBefore{};
                double m2 = 0.0;
                for (int z = 0; z < 2; ++z) {
                    if (area >= 0 && z != area) continue;
                    m2 += kArea[z];
                    for (int p = 0; p < 3; ++p) {
                        for (int f = 0; f < 7; ++f) partFlows[p][f] += flows[s][z][p][f];
                        partHeld[p] += held[z][p];
                        partBefore[p] += before[z][p];
                    }
                }
                for (const bool mm : {false, true}) {
                    const double scale = mm ? 1000.0 / m2 : 1.0;
                    char head[64];
                    std::snprintf(head, sizeof head, "2001\t 5\t 1\t%2d\t%s\t%s", s, area < 0 ? "basin" : area == 0 ? "1" : "2",
                                  mm ? "mm" : "m3");
                    text += head;
                    std::array<double, 7> total{};
                    double totalHeld = 0.0;
                    double totalChange = 0.0;
                    for (int p = 0; p < 3; ++p) {
                        for (int f = 0; f < 7; ++f) total[f] += partFlows[p][f];
                        totalHeld += partHeld[p];
                        totalChange += partHeld[p] - partBefore[p];
                    }
                    std::vector<double> values(total.begin(), total.end());
                    values.push_back(totalHeld);
                    values.push_back(totalChange);
                    values.push_back(total[kEntered] + total[kReceived] - total[kGiven] + total[kFrom] - total[kTo] -
                                     total[kLeft] - total[kEvaporated] - totalChange);
                    for (int p = 0; p < 3; ++p) {
                        values.insert(values.end(), partFlows[p].begin(), partFlows[p].end());
                        values.push_back(partHeld[p]);
                        values.push_back(partHeld[p] - partBefore[p]);
                    }
                    for (const double v : values) {
                        char cell[40];
                        std::snprintf(cell, sizeof cell, "\t%.17g", v * scale);
                        text += cell;
                    }
                    text += "\n";
                }
            }
        }
        return text;
    }
};

const std::string kControl =
    "[output_interval]\n24      log output interval [h]\n1       interpolation warnings\n0       third switch\n"
    "60      min_to_int_end [min]\nDefaultOutputDirectory = out/\nWriteWaterAccount = 1\n\n";

// A folder with the control file and the account.
struct AccountRun {
    TempDir dir;

    AccountRun(const std::string& control, const std::string& account)
    {
        WriteFile(dir.path() / "basin.ctl", control);
        fs::create_directories(dir.path() / "out");
        if (!account.empty()) WriteFile(dir.path() / "out/water_account.txt", account);
    }

    ProcessResult Balance() const { return RunProcess(ProgramPath("water_balance"), {"."}, dir.path()); }
};

// The table's rows by label: subbasin 1, subbasin 2, basin.
std::map<std::string, std::vector<double>> Rows(const std::string& text)
{
    std::map<std::string, std::vector<double>> rows;
    for (const std::string& line : SplitLines(text)) {
        if (line.size() < 28) continue;
        std::string label = line.substr(0, 28);
        label.erase(label.find_last_not_of(' ') + 1);
        label.erase(0, label.find_first_not_of(' '));
        std::istringstream in(line.substr(28));
        std::vector<double> values;
        for (double v = 0.0; in >> v;) values.push_back(v);
        if (values.size() == 3) rows[label] = values;
    }
    return rows;
}

// A fault done to the valley's account, the status water_balance then ends
// with and what it says (nothing for status 0).
struct FaultCase {
    std::string name;
    std::function<void(Account&)> fault;
    int status;
    std::string says;
};

// Each case's fault on the valley's account, run through water_balance: its
// status, the table written, `check` on what it printed, then its message.
void ExpectEachFault(const std::vector<FaultCase>& cases,
                     const std::function<void(const FaultCase&, const ProcessResult&)>& check)
{
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Account account = Account::Valley();
        c.fault(account);
        const AccountRun run(kControl, account.Text());
        const ProcessResult r = run.Balance();
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        EXPECT_TRUE(fs::exists(run.dir.path() / "out/water_balance.txt"));
        check(c, r);
        if (::testing::Test::HasFatalFailure()) return;
        if (c.status == 0) continue;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace

// The valley's account: every term of the table is the account's sum over
// the run in mm over each area, the basin's without what passes between
// its subbasins; the residual is 0 to the last digits.
TEST(WaterBalanceFromAccount, TakesEveryTermFromTheAccount)
{
    const AccountRun run(kControl, Account::Valley().Text());
    const ProcessResult r = run.Balance();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(ReadFile(run.dir.path() / "out/water_balance.txt"), r.out);
    EXPECT_NE(r.out.find("from the water account out/water_account.txt, from the start of the run to the end of the "
                         "step of 1.5.2001 02:00 (3 steps, the first ending 1.5.2001 00:00)"),
              std::string::npos)
        << r.out;
    const auto rows = Rows(r.out);
    // Entered: 1000, 2000, 3000 m3 in subbasin 1, twice that in 2.
    const auto mm = [](double m3, int zone) { return m3 * 1000.0 / kArea[zone]; };
    const double basinArea = kArea[0] + kArea[1];
    const std::vector<std::pair<std::string, std::vector<double>>> expected = {
        {"entered", {mm(6000.0, 0), mm(12000.0, 1), 18000.0 * 1000.0 / basinArea}},
        {"from other subbasins", {0.0, mm(240.0, 1), 0.0}},
        {"evaporated", {mm(60.0 + 60.0, 0), mm(120.0 + 60.0, 1), 300.0 * 1000.0 / basinArea}},
        {"left the basin", {0.0, mm(480.0, 1), 480.0 * 1000.0 / basinArea}},
        {"to other subbasins", {mm(240.0, 0), 0.0, 0.0}},
        {"snow", {mm(6000.0 - 60.0 - 3000.0, 0), mm(12000.0 - 120.0 - 6000.0, 1),
                    (18000.0 - 180.0 - 9000.0) * 1000.0 / basinArea}},
        {"rivers", {mm(600.0 - 240.0, 0), mm(1200.0 + 240.0 - 480.0, 1), (1800.0 - 480.0) * 1000.0 / basinArea}},
    };
    for (const auto& [label, values] : expected) {
        ASSERT_EQ(rows.count(label), 1u) << label << "\n" << r.out;
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(rows.at(label)[c], values[c], 5e-5) << label << " " << c;
    }
    for (const char* label : {"residual", "residual / entered", "hand-overs not matched"}) {
        ASSERT_EQ(rows.count(label), 1u) << label;
        for (size_t c = 0; c < 3; ++c) EXPECT_LT(std::fabs(rows.at(label)[c]), 1e-12) << label << " " << c;
    }
}

// What does not close stops with status 3 naming the area and the step,
// after the table is written: each fault below leaves every part's own book
// closed (held follows its flows), which the balance of the areas sees. A
// drift within 1e-9 of what entered is rounding.
TEST(WaterBalanceFromAccount, StopsWhereAStepDoesNotClose)
{
    const std::vector<FaultCase> cases = {
        {"rounding", [](Account& a) { a.drift[1][0][1] = 0.5e-9 * 2000.0; }, 0, ""},
        {"a drift above 1e-9 of what entered", [](Account& a) { a.drift[1][0][1] = 2e-9 * 2000.0; }, 3,
         "the balance of subbasin 1 does not close: in the step ending 1.5.2001 01:00"},
        {"made in one step, lost in the next",
         [](Account& a) {
             a.drift[1][1][0] = 50.0;
             a.drift[2][1][0] = -50.0;
         },
         3, "the balance of subbasin 2 does not close: in the step ending 1.5.2001 01:00 its residual of -"},
        {"a hand-over booked on one side", [](Account& a) { a.At(2, 0, 1, kReceived) += 30.0; }, 3,
         "the balance of subbasin 1 does not close: in the step ending 1.5.2001 02:00 its residual of -0.015 mm"},
        {"a move between subbasins booked unequally", [](Account& a) { a.At(0, 1, 2, kFrom) += 10.0; }, 3,
         "the balance of the basin does not close: in the step ending 1.5.2001 00:00 its residual of -0.002 mm"},
    };
    ExpectEachFault(cases, [](const FaultCase& c, const ProcessResult& r) {
        if (c.status != 0) {
            EXPECT_NE(r.err.find("is more than 1e-09 of what entered"), std::string::npos) << r.err;
        }
    });
}

// A hand-over one part books otherwise than it moves the water, each store
// following the water: the areas' residual closes, one part's own book does
// not, and what the parts received and gave differ in the step. That stops
// with status 3 naming the area, the step, both sides and the part, after
// the table; a difference within 1e-9 of what entered is rounding.
TEST(WaterBalanceFromAccount, StopsWhereTheHandOversDoNotMatch)
{
    const std::vector<FaultCase> cases = {
        {"rounding",
         [](Account& a) {
             a.At(2, 0, 1, kGiven) -= 0.5e-9 * 3000.0;
             a.drift[2][0][1] = -0.5e-9 * 3000.0;
         },
         0, ""},
        // The soil gives the rivers 30 m3 more than it books.
        {"the giver books less than it gives",
         [](Account& a) {
             a.At(2, 0, 1, kGiven) -= 30.0;
             a.drift[2][0][1] = -30.0;
         },
         3,
         "the hand-overs of subbasin 1 do not match: in the step ending 1.5.2001 02:00 its parts received 0.9 mm "
         "and gave 0.885 mm, 0.015 mm apart, more than 1e-09 of what entered (1.5 mm) and more than 1e-09 mm; "
         "furthest from its own balance in that step: the part soil, its flows less its change 0.015 mm"},
        // The rivers book 60 m3 more than the soil gives them.
        {"the taker books more than it takes",
         [](Account& a) {
             a.At(0, 1, 2, kReceived) += 60.0;
             a.drift[0][1][2] = -60.0;
         },
         3,
         "the hand-overs of subbasin 2 do not match: in the step ending 1.5.2001 00:00 its parts received 0.42 mm "
         "and gave 0.4 mm, 0.02 mm apart, more than 1e-09 of what entered (0.666667 mm) and more than 1e-09 mm; "
         "furthest from its own balance in that step: the part rivers, its flows less its change 0.02 mm"},
    };
    ExpectEachFault(cases, [](const FaultCase&, const ProcessResult& r) {
        const auto rows = Rows(r.out);
        ASSERT_EQ(rows.count("residual"), 1u) << r.out;
        for (size_t a = 0; a < 3; ++a) EXPECT_LT(std::fabs(rows.at("residual")[a]), 1e-12) << a;
    });
}

// The account is read when the control file switches it on; an account
// that is missing or holds a row that does not fit its header stops with
// status 1. With the switch off the balance reads the statistics, even
// beside an account of an earlier run.
TEST(WaterBalanceFromAccount, ReadsTheAccountTheControlFileKeeps)
{
    std::string shortRow = Account::Valley().Text();
    shortRow.insert(shortRow.rfind('\t'), "\n");
    struct Case {
        std::string name;
        std::string control;
        std::string account;
        int status;
        std::string says;
    };
    const std::string off = "WriteWaterAccount = 0\n";
    std::string switchedOff = kControl;
    switchedOff.replace(switchedOff.find("WriteWaterAccount = 1\n"), off.size(), off);
    const std::vector<Case> cases = {
        {"no account", kControl, "", 1, "cannot read ./out/water_account.txt: the run did not write it"},
        {"a row cut short", kControl, shortRow, 1, "columns, the header has"},
        {"switched off", switchedOff, Account::Valley().Text(), 2,
         "the balance needs the soil-water model: [unsatzon_model] of basin.ctl is switched off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AccountRun run(c.control, c.account);
        const ProcessResult r = run.Balance();
        EXPECT_EQ(r.exitStatus, c.status) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace water_balance_account_test
