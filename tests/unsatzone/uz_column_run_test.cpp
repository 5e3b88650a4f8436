// orvanvzo64 on the soil-column example (make_example_basin --uz-column):
// one cell of 60 loam layers under 1 mm of rain every hour. Steady
// infiltration against two independent references, the water balance of
// every step from the written double grids, the dynamic step count, the
// iteration notes of the model log, glacier and nodata cells, and the
// stops of what this build does not model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "gridio/grid_formats.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_run_support.h"
#include "tests/unsatzone/vg_reference.h"

namespace fs = std::filesystem;
using testsupport::DiagLine;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using uzruns::ScopedEnvironment;
using uzruns::BinaryValues;

constexpr int kCentre = 4;  // the domain cell among the 3 x 3 values

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct ColumnRun {
    TempDir dir;
    std::string control;
    // One thread unless a test asks for more: the single cell gains
    // nothing from a team, which only waits on a loaded machine.
    std::string threads = "1";
    ProcessResult result;
    std::vector<std::string> messages;

    ColumnRun()
    {
        const ProcessResult made =
            RunProcess(ProgramPath("make_example_basin"), {dir.path().string(), "--uz-column"}, dir.path());
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        control = ReadFile(dir.path() / "basin.ctl");
    }
    void Run(const std::vector<std::string>& options = {})
    {
        WriteFile(dir.path() / "basin.ctl", control);
        const ScopedEnvironment threadCount("OMP_NUM_THREADS", threads);
        std::vector<std::string> args = {"basin.ctl"};
        args.insert(args.end(), options.begin(), options.end());
        result = RunProcess(ProgramPath("orvanvzo64"), args, dir.path(), {}, 240);
        messages = DiagMessageLines(dir.path() / "Orvan_Diag.xml");
    }
    std::string FirstFatal() const
    {
        const auto at = std::find_if(messages.begin(), messages.end(),
                                     [](const std::string& l) { return l.find("level=\"0\"") != std::string::npos; });
        return at == messages.end() ? std::string() : *at;
    }
    // The domain cell's value of every dated grid "<prefix>_<date>", in date order.
    std::vector<double> Series(const std::string& prefix) const
    {
        std::vector<fs::path> files;
        for (const auto& f : fs::directory_iterator(dir.path() / "out")) {
            if (f.path().filename().string().starts_with(prefix + "_2020")) files.push_back(f.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<double> values;
        for (const fs::path& f : files) {
            const std::vector<double> cells = BinaryValues(f);
            values.push_back(cells.size() == 9 ? cells[kCentre] : std::nan(""));
        }
        return values;
    }
    std::vector<std::vector<double>> AllCells(const std::string& prefix) const
    {
        std::vector<fs::path> files;
        for (const auto& f : fs::directory_iterator(dir.path() / "out")) {
            if (f.path().filename().string().starts_with(prefix + "_2020")) files.push_back(f.path());
        }
        std::sort(files.begin(), files.end());
        std::vector<std::vector<double>> grids;
        for (const fs::path& f : files) grids.push_back(BinaryValues(f));
        return grids;
    }
    std::string ModelLog() const
    {
        const fs::path path = dir.path() / "modell_0.log";
        return fs::exists(path) ? ReadFile(path) : std::string();
    }
};

const vgref::Soil kLoam{0.078, 0.43, 3.6, 1.56, 0.5};
constexpr double kRain = 1.0 / 3600.0 / 1000.0;  // [m/s] 1 mm per hour
constexpr double kLoamKsat = 2.889e-6;           // [m/s]

// The dynamic step: methode 3 with its four values, k_sat 1e-4 m/s, two days.
std::string DynamicSteps(std::string control, const std::string& minStep)
{
    control = Replace(control, "2       methode", "3       methode");
    control = Replace(control, "ksat = 2.889e-6", "ksat = 1e-4");
    control = Replace(control, "20      end day", "2       end day");
    return Replace(control, "state.txt name of the storage content file\n",
                   "state.txt name of the storage content file\n" + minStep +
                       "     minimum dynamic time step in secounds\nsubsteps.stat 0\nsubsteps.grd\n2\n");
}

}  // namespace

TEST(UzColumnRun, SteadyInfiltrationMatchesTheTableAndTheClosedCurves)
{
    const double relative = kRain / kLoamKsat;
    ASSERT_NEAR(relative, 0.0961501, 1e-7);
    const double table = vgref::TableThetaAtConductivity(kLoam, relative);
    const double closed = vgref::ClosedThetaAtConductivity(kLoam, relative);
    ASSERT_NEAR(table, 0.380443, 1e-6);
    ASSERT_NEAR(closed, 0.381391, 1e-6);

    ColumnRun run;
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<double> theta = BinaryValues(run.dir.path() / "out" / "theta.grd");
    ASSERT_EQ(theta.size(), 9u * 61u);
    for (int k = 1; k <= 10; ++k) {
        SCOPED_TRACE(k);
        const double value = theta[kCentre * 61 + k];
        EXPECT_NEAR(value, table, 1e-4);
        EXPECT_NEAR(value, closed, 1.5e-3);
    }
}

TEST(UzColumnRun, EveryStepClosesItsWaterBalance)
{
    ColumnRun run;
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<double> storage = run.Series("sb1");  // "SB_2_grid" [mm]
    const std::vector<double> rain = run.Series("precip");
    const std::vector<double> direct = run.Series("qd");
    const std::vector<double> inter = run.Series("qi");
    const std::vector<double> base = run.Series("deltagw");
    const std::vector<double> excess = run.Series("infex");
    const std::vector<double> transpiration = run.Series("real_transpiration0");
    ASSERT_EQ(storage.size(), 480u);
    for (const auto* series : {&rain, &direct, &inter, &base, &excess, &transpiration}) {
        ASSERT_EQ(series->size(), 480u);
    }
    EXPECT_NEAR(base[0], 10.0 * std::exp(-2.0), 1e-6);
    double worst = 0.0;
    for (size_t i = 1; i < storage.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(rain[i], 1.0);
        EXPECT_EQ(direct[i], 0.0);
        EXPECT_EQ(excess[i], 0.0);
        const double change = storage[i] - storage[i - 1];
        const double balance = rain[i] - direct[i] - inter[i] - base[i] - transpiration[i];
        worst = std::max(worst, std::fabs(change - balance));
    }
    EXPECT_LT(worst, 1e-6);
}

TEST(UzColumnRun, DynamicStepsFollowTheFastestLayerAndTheMinimumStep)
{
    struct Case {
        const char* minStep;
        double steps;
    } cases[] = {{"1  ", 8.0}, {"900", 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minStep);
        ColumnRun run;
        run.control = DynamicSteps(run.control, c.minStep);
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        const std::vector<double> steps = run.Series("substeps");
        ASSERT_EQ(steps.size(), 48u);
        for (double s : steps) EXPECT_EQ(s, c.steps);
    }
}

// A glacier over the whole cell: its step outputs are 0; the cells outside
// the domain keep nodata in every output.
TEST(UzColumnRun, GlacierizedCellGivesZeroAndNodataCellsStayNodata)
{
    ColumnRun run;
    run.control = DynamicSteps(run.control, "1  ");
    run.control = Replace(run.control, "1       number of standard grids\n",
                          "2       number of standard grids\nglacier.asc GlacierizedCells 0\n");
    WriteFile(run.dir.path() / "glacier.asc",
              "ncols 3\nnrows 3\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n"
              "-9999 -9999 -9999\n-9999 1 -9999\n-9999 -9999 -9999\n");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    for (const char* prefix : {"substeps", "qd", "qi", "deltagw", "infex"}) {
        SCOPED_TRACE(prefix);
        const auto grids = run.AllCells(prefix);
        ASSERT_EQ(grids.size(), 48u);
        for (const auto& cells : grids) {
            ASSERT_EQ(cells.size(), 9u);
            for (int i = 0; i < 9; ++i) EXPECT_EQ(cells[i], i == kCentre ? 0.0 : -9999.0) << i;
        }
    }
}

// Without a tolerance every step runs all its iterations: one note per
// step in the model log, the same with one thread and with four.
TEST(UzColumnRun, IterationNotesOnePerStepForAnyThreadCount)
{
    std::string logs[2];
    const char* threads[2] = {"1", "4"};
    for (int t = 0; t < 2; ++t) {
        ColumnRun run;
        run.threads = threads[t];
        run.control = Replace(run.control, "20      end day", "1       end day");
        run.control += "[unsatzon_tuning]\nmax_error = 0\nmax_iterations = 150\n";
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        logs[t] = run.ModelLog();
    }
    EXPECT_EQ(logs[0], logs[1]);
    std::vector<std::string> notes;
    for (const std::string& line : testsupport::SplitLines(logs[0])) {
        if (line.find("ziter=") != std::string::npos) notes.push_back(line);
    }
    ASSERT_EQ(notes.size(), 24u) << logs[0];
    for (const std::string& line : notes) EXPECT_NE(line.find("ziter=150"), std::string::npos) << line;
}

// The valley with two soils of 20 layers over 72 hourly steps, with one
// thread, four (rows handed out one by one) and four in fixed blocks of
// rows: every file of out/ (the soil model's grids and stacks of every day
// among them) alike byte for byte.
TEST(UzColumnRun, ValleyIdenticalForAnyThreadCountAndSchedule)
{
    struct Setting {
        const char* threads;
        const char* schedule;  // null: not set
    } settings[] = {{"1", nullptr}, {"4", nullptr}, {"4", "static"}};
    std::vector<std::vector<std::pair<std::string, std::string>>> outputs;
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::string(s.threads) + (s.schedule ? std::string(" ") + s.schedule : ""));
        TempDir dir;
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                              {dir.path().string(), "--valley", "--days", "3", "--uz-column"},
                                              dir.path());
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        const ScopedEnvironment threads("OMP_NUM_THREADS", s.threads);
        const ScopedEnvironment passive("OMP_WAIT_POLICY", "passive");
        std::optional<ScopedEnvironment> schedule;
        if (s.schedule != nullptr) schedule.emplace("OMP_SCHEDULE", s.schedule);
        const ProcessResult r = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path(), {}, 240);
        ASSERT_EQ(r.exitStatus, 0) << r.out;
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& f : fs::directory_iterator(dir.path() / "out")) {
            files.emplace_back(f.path().filename().string(), ReadFile(f.path()));
        }
        std::sort(files.begin(), files.end());
        outputs.push_back(std::move(files));
    }
    // The soil model wrote its daily grids and stacks ("theta" among them).
    const auto& first = outputs[0];
    const auto written = [&](const std::string& prefix) {
        return std::count_if(first.begin(), first.end(),
                             [&](const auto& f) { return f.first.starts_with(prefix + "_200105"); });
    };
    EXPECT_EQ(written("sb1"), 3);
    EXPECT_EQ(written("thet"), 3);
    EXPECT_EQ(written("deltagw"), 3);
    for (size_t i = 1; i < outputs.size(); ++i) {
        ASSERT_EQ(outputs[i].size(), first.size());
        for (size_t k = 0; k < first.size(); ++k) {
            EXPECT_EQ(outputs[i][k].first, first[k].first);
            EXPECT_TRUE(outputs[i][k].second == first[k].second) << first[k].first << " differs in run " << i;
        }
    }
}
