// End-to-end: the whole valley (make_example_basin --whole) for its first
// three days, once as written and once with heat transfer. The cold front
// of the first night snows both subbasins in and the warm days after melt
// it; the ice cells melt on the first afternoon. Checked on the model's own
// statistics files, one row per step and a column per subbasin; the
// diagnostics log holds no FATAL, ERROR or WARNING. And the valley with one
// sub-model switched on by --module runs on the valley's own inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace whole_valley_test {

namespace fs = std::filesystem;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// Generates the valley with `options` in `folder` and runs orvanvzo64 there.
ProcessResult GenerateAndRun(const fs::path& folder, const std::vector<std::string>& options)
{
    std::vector<std::string> args = {folder.string()};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, folder);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    return RunProcess("/usr/bin/env", {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"), "basin.ctl"}, folder, {},
                      300);
}

// The values of subbasin 1 and 2 (the columns after the date) of every row
// of a statistics file: [subbasin - 1][step].
std::vector<std::vector<double>> Subbasins(const fs::path& path)
{
    std::vector<std::vector<double>> values(2);
    const std::vector<std::string> lines = ReadLines(path);
    for (size_t i = 3; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        double year = 0, month = 0, day = 0, hour = 0, first = 0, second = 0;
        if (!(in >> year >> month >> day >> hour >> first >> second)) {
            ADD_FAILURE() << path << " line " << i + 1 << ": " << lines[i];
            continue;
        }
        values[0].push_back(first);
        values[1].push_back(second);
    }
    return values;
}

double Sum(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum;
}

// Diagnostics lines at the levels FATAL (0), ERROR (1) and WARNING (2).
std::vector<std::string> Complaints(const fs::path& diag)
{
    std::vector<std::string> complaints;
    for (const std::string& line : DiagMessageLines(diag)) {
        for (const char* level : {"level=\"0\"", "level=\"1\"", "level=\"2\""}) {
            if (line.find(level) != std::string::npos) complaints.push_back(line);
        }
    }
    return complaints;
}

TEST(WholeValley, SnowComesAndGoesInBothSubbasinsAndTheIceMelts)
{
    const std::vector<std::vector<std::string>> variants = {{"--whole", "--days", "3"},
                                                            {"--whole", "--heat", "--days", "3"}};
    for (const std::vector<std::string>& options : variants) {
        const bool heat = options.size() == 4;
        SCOPED_TRACE(heat ? "with heat transfer" : "as written");
        TempDir dir;
        const ProcessResult run = GenerateAndRun(dir.path(), options);
        ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_TRUE(Complaints(dir.path() / "Orvan_Diag.xml").empty()) << Complaints(dir.path() / "Orvan_Diag.xml")[0];
        const fs::path out = dir.path() / "out";

        const auto snow = Subbasins(out / "snowstorage.stat");
        const auto ice = Subbasins(out / "icemelt.stat");
        const auto precipitation = Subbasins(out / "precipitation.stat");
        const auto interception = Subbasins(out / "istore.stat");
        const auto soil = Subbasins(out / "sb2.stat");
        const auto et = Subbasins(out / "etr.stat");
        const auto total = Subbasins(out / "qg.stat");
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE("subbasin " + std::to_string(s + 1));
            for (const auto* series : {&snow, &ice, &precipitation, &interception, &soil, &et, &total}) {
                ASSERT_EQ((*series)[s].size(), 72u);
            }
            for (const char* name : {"qd.stat", "qi.stat", "qb.stat"}) {
                EXPECT_EQ(Subbasins(out / name)[s].size(), 72u) << name;
            }
            // Snow-free at the start, then a snow cover of some centimetres
            // of water that melts to less than half of its peak.
            const std::vector<double>& cover = snow[s];
            EXPECT_EQ(cover.front(), 0.0);
            const auto peak = std::max_element(cover.begin(), cover.end());
            EXPECT_GT(*peak, 10.0);
            EXPECT_LT(*std::min_element(peak, cover.end()), 0.5 * *peak);
            // The ice cell melts.
            EXPECT_GT(Sum(ice[s]), 0.0);
            EXPECT_GT(Sum(precipitation[s]), 10.0);
            EXPECT_GT(*std::max_element(interception[s].begin(), interception[s].end()), 0.1);
            EXPECT_GT(*std::min_element(soil[s].begin(), soil[s].end()), 100.0);
            // The evapotranspiration model's own real ET reaches its
            // statistics: no constant grid hides it.
            EXPECT_GT(*std::max_element(et[s].begin(), et[s].end()), 0.1);
            EXPECT_GT(*std::min_element(total[s].begin(), total[s].end()), 0.0);
        }
        EXPECT_EQ(fs::exists(out / "thaw.stat"), heat);
    }
}

// The valley with the snow model or the soil-water model alone switched on:
// each takes the valley's land use, albedo and subbasins 1 and 2 and the
// run ends with 0.
TEST(WholeValley, ValleyWithOneSubModelRuns)
{
    for (const char* module : {"snow_model=1", "unsatzon_model=1"}) {
        SCOPED_TRACE(module);
        TempDir dir;
        const ProcessResult run = GenerateAndRun(dir.path(), {"--valley", "--days", "1", "--module", module});
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    }
}

}  // namespace

}  // namespace whole_valley_test
