// End-to-end: the complete valley with irrigation (make_example_basin
// --complete --irrigation), two days. The real orvanvzo64 runs it; the
// water on the fields (the dated binary grids of the applied amounts) is
// held against what was taken, step by step: subbasin 1 has no reservoir
// and no channel of its own, so its river gave what its runoff lost on the
// way to the routed discharge; subbasin 2's reservoir released what its
// file books. water_balance closes on the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace irrigation_e2e_test {

namespace fs = std::filesystem;
using testsupport::AsciiGridCells;
using testsupport::NumberRows;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;
using testsupport::XmlWellFormed;

namespace {

constexpr double kCellM2 = 100.0 * 100.0;
constexpr double kSubbasinKm2 = 4.94;

// A binary grid of double values: ncols, nrows, corner, cell size, nodata
// and six more header values, then the rows from the north.
struct BinaryGrid {
    int ncols = 0;
    int nrows = 0;
    double nodata = 0.0;
    std::vector<double> values;
    double At(int row, int column) const { return values[static_cast<size_t>((row - 1) * ncols + column - 1)]; }
};

BinaryGrid ReadBinaryGrid(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<double> all(bytes.size() / sizeof(double));
    std::memcpy(all.data(), bytes.data(), all.size() * sizeof(double));
    BinaryGrid grid;
    if (all.size() < 12) return grid;
    grid.ncols = static_cast<int>(all[0]);
    grid.nrows = static_cast<int>(all[1]);
    grid.nodata = all[5];
    grid.values.assign(all.begin() + 12, all.end());
    return grid;
}

// The valley written by the generator with `options`, its control files
// changed by `edit`, and run for two days, its first step alone too (for
// water_balance).
class IrrigatedValley {
public:
    explicit IrrigatedValley(const std::vector<std::string>& options,
                             const std::function<void(std::string&)>& edit = nullptr)
    {
        std::vector<std::string> args = {dir_.path().string(), "--complete", "--days", "2", "--irrigation"};
        args.insert(args.end(), options.begin(), options.end());
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, dir_.path());
        EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
        for (const char* control : {"first_step.ctl", "basin.ctl"}) {
            std::string text = ReadFile(Path(control));
            // water_balance from the statistics: no water account, which it
            // would read instead, and the base flow the soil still draws
            // from the groundwater written at the end.
            const std::string account = "WriteWaterAccount = 1\n";
            if (const size_t at = text.find(account); at != std::string::npos) text.erase(at, account.size());
            const std::string baseflow = "deltagw.grd name of the grid or stack\n0 ";
            if (const size_t at = text.find(baseflow); at != std::string::npos) text[at + baseflow.size() - 2] = '3';
            if (edit) edit(text);
            WriteFile(Path(control), text);
        }
        for (const char* control : {"first_step.ctl", "basin.ctl"}) {
            const ProcessResult r = RunProcess(
                "/usr/bin/env", {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"), control}, dir_.path(), {}, 300);
            EXPECT_EQ(r.exitStatus, 0) << control << "\n" << r.out << r.err;
        }
    }

    fs::path Path(const std::string& name) const { return dir_.path() / name; }

    // [m3] per step of `stepHours` (00:00 of day 1 on) and subbasin 1, 2:
    // the amounts on the cells; per cell code (column mod 5) the largest
    // amount [mm].
    void Applied(std::vector<std::map<int, double>>& volumes, std::map<int, double>& largest, int stepHours = 1) const
    {
        const std::vector<std::vector<double>> zones = AsciiGridCells(Path("zone.asc"));
        for (int day = 1; day <= 2; ++day) {
            for (int hour = 0; hour < 24; hour += stepHours) {
                char name[48];
                std::snprintf(name, sizeof name, "out/irrig_2001050%d.%02d00", day, hour);
                const BinaryGrid grid = ReadBinaryGrid(Path(name));
                EXPECT_EQ(grid.ncols, 40) << name;
                std::map<int, double> step;
                for (int r = 1; r <= grid.nrows && r < static_cast<int>(zones.size()); ++r) {
                    for (int c = 1; c <= grid.ncols; ++c) {
                        const double zone = zones[static_cast<size_t>(r)][static_cast<size_t>(c)];
                        const double amount = grid.At(r, c);
                        if (zone != 1.0 && zone != 2.0) continue;
                        EXPECT_TRUE(std::isfinite(amount) && amount >= 0.0) << name << " " << r << " " << c;
                        step[static_cast<int>(zone)] += amount * kCellM2 / 1000.0;
                        largest[c % 5] = std::max(largest[c % 5], amount);
                    }
                }
                volumes.push_back(step);
            }
        }
    }

    ProcessResult RunBalance() const
    {
        return RunProcess(ProgramPath("water_balance"), {".", "basin.ctl", "first_step.ctl"}, dir_.path());
    }

private:
    TempDir dir_;
};

// The residual / precipitation of each column of the balance's table.
std::vector<double> ResidualShares(const std::string& text)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("residual / precipitation", 0) != 0) continue;
        std::istringstream numbers(line.substr(28));
        std::vector<double> shares;
        for (double v = 0.0; numbers >> v;) shares.push_back(v);
        return shares;
    }
    return {};
}

// water_balance on the valley exits 0 and every column closes within 0.001
// of its precipitation.
void ExpectBalanceCloses(const IrrigatedValley& valley)
{
    const ProcessResult r = valley.RunBalance();
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    const std::vector<double> shares = ResidualShares(r.out);
    ASSERT_EQ(shares.size(), 3u) << r.out;
    for (const double share : shares) EXPECT_LE(std::fabs(share), 0.001) << r.out;
}

// Every row of the valley's irrigation table asks for nothing in the run:
// the calendar's and the schedule's events fall in June, the soil-suction
// row becomes a calendar row without events, the ETR/ETP row waits for a
// ratio below 0.
void AskNothing(std::string& control)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"\n5 1 24\n5 2 24\n", "\n6 1 24\n6 2 24\n"},
        {"starting from 05 01", "starting from 06 01"},
        {"\n3 suction 3 2 0.5 0.05\n", "\n3 calendar 1 2 1.5 0.3\n0\n"},
        {"\n4 ratio 4 2 1.01\n", "\n4 ratio 4 2 0\n"}};
    for (const auto& [from, to] : rows) {
        const size_t at = control.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        control.replace(at, from.size(), to);
    }
}

class IrrigationRun : public ::testing::Test {
protected:
    void SetUp() override { setenv("OMP_WAIT_POLICY", "passive", 0); }
};

// Surface water (origin 2): the per-step table of applied against taken.
// The routing holds the river water it offers out of the river, books what
// the cells got of it in the next step and gives the rest back. Subbasin 1
// has no channel and one routing sub-interval: here its cells ask for more
// than its runoff every step, so it holds all of it (qgsr.stat, mm over
// 4.94 km2) and its routed discharge (qrouted.txt, m3/s
// over an hour) is what the hold of the step before gave back, so the
// cells' water of step n is the runoff of step n - 1 less the routed
// discharge of step n, to the files' rounding, every step. Subbasin 2: its
// reservoir never releases more than its cells receive, and releases at the
// first step, when nothing is held yet, exactly what they get.
TEST_F(IrrigationRun, AppliedIsTakenStepByStepAndTheBalanceCloses)
{
    const IrrigatedValley valley({});
    std::vector<std::map<int, double>> applied;
    std::map<int, double> largest;
    valley.Applied(applied, largest);
    ASSERT_EQ(applied.size(), 48u);
    const std::vector<std::vector<double>> runoff = NumberRows(valley.Path("out/qgsr.stat"), 3);
    const std::vector<std::vector<double>> routed = NumberRows(valley.Path("out/qrouted.txt"), 3);
    std::vector<std::vector<double>> reservoir;
    for (const std::vector<double>& row : NumberRows(valley.Path("out/res1.txt"), 3)) {
        if (row.size() > 13 && row[0] > 0.0) reservoir.push_back(row);
    }
    ASSERT_GE(runoff.size(), 48u);
    ASSERT_GE(routed.size(), 48u);
    ASSERT_EQ(reservoir.size(), 48u);

    std::ostringstream table;
    table << "step  applied 1 [m3]  taken 1 [m3]  applied 2 [m3]  released 2 [m3]\n";
    double appliedSum = 0.0;
    for (size_t i = 0; i < 48; ++i) {
        const double held = i == 0 ? 0.0 : runoff[i - 1][4] * kSubbasinKm2 * 1000.0;
        const double taken = held - routed[i][4] * 3600.0;
        const double released = reservoir[i][13];
        table << i << "  " << applied[i][1] << "  " << taken << "  " << applied[i][2] << "  " << released << "\n";
        appliedSum += applied[i][1] + applied[i][2];
        EXPECT_NEAR(applied[i][1], taken, 0.5 + 1e-4 * applied[i][1]) << table.str();
        EXPECT_LE(released, applied[i][2] + 0.01) << table.str();
    }
    EXPECT_EQ(applied[0][1], 0.0) << table.str();
    EXPECT_NEAR(reservoir[0][13], applied[0][2], 0.01) << table.str();
    EXPECT_GT(reservoir[0][13], 100.0) << table.str();
    EXPECT_GT(appliedSum, 1000.0) << table.str();
    // Every row asks for water: calendar, schedule and both demand rules;
    // code 0 never gets any.
    EXPECT_EQ(largest[0], 0.0);
    for (int code = 1; code <= 4; ++code) EXPECT_GT(largest[code], 0.0) << code;

    ExpectBalanceCloses(valley);
}

// Daily steps (24 routing sub-intervals a day): what every sub-interval
// of a day can give is held for the next day's irrigation; the cells get
// water on the second day, when it is held, and the balance closes.
TEST_F(IrrigationRun, DailyStepsApplyWhatWasHeldAndTheBalanceCloses)
{
    const IrrigatedValley valley({"--daily"});
    std::vector<std::map<int, double>> applied;
    std::map<int, double> largest;
    valley.Applied(applied, largest, 24);
    ASSERT_EQ(applied.size(), 2u);
    // Subbasin 1 has no reservoir: nothing held before the first day.
    EXPECT_EQ(applied[0][1], 0.0);
    EXPECT_GT(applied[1][1], 0.0);
    EXPECT_GT(applied[0][2], 0.0);  // its reservoir's
    EXPECT_EQ(largest[0], 0.0);

    ExpectBalanceCloses(valley);
}

// Irrigation on, but no cell asks for water: no river water is held or
// delayed, so the routed discharge (qrouted.txt), the reservoir's file
// and every other output the run without irrigation writes are the same
// bytes, hourly and daily (before, each step held the river's low flow for
// the next step's irrigation whatever the demand, and subbasin 1, of one
// routing sub-interval, reached the outlet a step late).
TEST_F(IrrigationRun, NoDemandRoutesAsWithoutIrrigation)
{
    for (const bool daily : {false, true}) {
        SCOPED_TRACE(daily ? "daily" : "hourly");
        std::vector<std::string> options;
        if (daily) options.emplace_back("--daily");
        const IrrigatedValley idle(options, AskNothing);
        options.insert(options.end(), {"--module", "irrigation=0"});
        const IrrigatedValley off(options);

        std::vector<std::map<int, double>> applied;
        std::map<int, double> largest;
        idle.Applied(applied, largest, daily ? 24 : 1);
        ASSERT_EQ(applied.size(), daily ? 2u : 48u);
        for (const auto& [code, amount] : largest) EXPECT_EQ(amount, 0.0) << code;
        EXPECT_TRUE(fs::exists(idle.Path("out/irrig_sw.stat")));
        EXPECT_FALSE(fs::exists(off.Path("out/irrig_sw.stat")));

        // Irrigation's own files, the state (its irrigation section) and the
        // water account (its irrigation part) aside.
        std::vector<std::string> same;
        for (const fs::directory_entry& entry : fs::directory_iterator(off.Path("out"))) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name.rfind("irrig", 0) == 0 || name.rfind("state", 0) == 0 ||
                name == "water_account.txt") {
                continue;
            }
            EXPECT_TRUE(ReadFile(entry.path()) == ReadFile(idle.Path("out") / name)) << name;
            same.push_back(name);
        }
        EXPECT_NE(std::find(same.begin(), same.end(), "qrouted.txt"), same.end());
        EXPECT_NE(std::find(same.begin(), same.end(), "res1.txt"), same.end());
        EXPECT_TRUE(XmlWellFormed(idle.Path("Orvan_Diag.xml")));
        ExpectBalanceCloses(idle);
    }
}

// Groundwater (origin 1): the cells' amounts are pumped from their own
// saturated layers, with the groundwater flow model (its first layer is
// the soil profile below the table) and without it (the soil-water model's
// store), so the balance closes as with surface water; before, nothing
// took the water out and the balance lay about 97 mm open.
TEST_F(IrrigationRun, GroundwaterIrrigationComesOutOfTheAquifer)
{
    for (const char* groundwater : {"groundwater_flow=3", "groundwater_flow=0"}) {
        SCOPED_TRACE(groundwater);
        const IrrigatedValley valley({"--origin", "1", "--module", groundwater});
        std::vector<std::map<int, double>> applied;
        std::map<int, double> largest;
        valley.Applied(applied, largest);
        ASSERT_EQ(applied.size(), 48u);
        double appliedSum = 0.0;
        for (const std::map<int, double>& step : applied) {
            for (const auto& [zone, volume] : step) appliedSum += volume;
        }
        EXPECT_GT(appliedSum, 1000.0);
        for (int code = 1; code <= 4; ++code) EXPECT_GT(largest[code], 0.0) << code;

        ExpectBalanceCloses(valley);
    }
}

}  // namespace

}  // namespace irrigation_e2e_test
