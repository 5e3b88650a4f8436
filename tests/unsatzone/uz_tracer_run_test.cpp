// Tracers of the soil-water model run by orvanvzo64: the fixture uz-profile
// with 1 mm of rain a day for ten days (no runoff leaves the columns) and
// two tracers, a conservative one brought by the rain and a radioactive one
// in the soil from the start; the failures of the tracer set-up; the valley
// with three tracers on one thread and on four.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/tracers.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/unsatzone/uz_profile.h"

namespace uz_tracer_run_test {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::ReplaceFirst;
using uzprofile::BasinGrid;
using uzprofile::BasinStack;

namespace {

constexpr int kLevels = 7;      // levels 0..6 of the fixture's six layers
constexpr int kCells = 8 * 6;   // the fixture's grid
constexpr double kNodata = -9999.0;
// Water of a column at the start [mm]: theta x 1000 x dz over the six layers.
constexpr double kStartWater = 786.237759;

std::string Tracers(int gridcode)
{
    const std::string tail = " min_conc = 0 max_conc = 1e9 mg/l statcode = 2001 gridcode = " +
                             std::to_string(gridcode) + " path = out/ statext = sta gridext = grd\n";
    return "[substance_transport]\n2       number of tracers\n"
           "chl non_radioactive non_evaporating soilini = 0 gwini = 0" + tail +
           "rad radioactive half_time = 1 d non_evaporating soilini = 1 gwini = 1" + tail;
}

// The fixture with the two tracers, every output in double precision, the
// tracer files under out/ (their path; no output directory in front), 1 mm
// of rain every day.
void TwoTracers(ProgramRun& run, int gridcode = 1)
{
    run.Edit("DefaultOutputDirectory = out/\n", "WriteDoubleGrids = 1\n");
    run.Edit("[substance_transport]\n0\n", Tracers(gridcode));
    run.Edit("4       number of standard grids\n",
             "6       number of standard grids\ntracer1.asc concflux_tracer_1_input 0\n"
             "tracer2.asc concflux_tracer_2_input 0\n");
    run.Write("tracer1.asc", BasinGrid([](int, int) { return 1.0; }));
    run.Write("tracer2.asc", BasinGrid([](int, int) { return 0.0; }));
    std::string rain = run.Read("precipitation.txt");
    for (size_t at = rain.find(" 0.0\n"); at != std::string::npos; at = rain.find(" 0.0\n", at)) {
        rain.replace(at, 5, " 1.0\n");
    }
    run.Write("precipitation.txt", rain);
}

// Per domain cell the sum of levels 0..6 of a written tracer stack.
std::vector<double> CellSums(const ProgramRun& run, const std::string& name)
{
    const std::vector<double> values = run.OutValues(name);
    EXPECT_EQ(values.size(), static_cast<size_t>(kCells * kLevels)) << name;
    std::vector<double> sums;
    if (values.size() < static_cast<size_t>(kCells * kLevels)) return sums;
    for (size_t cell = 0; cell < static_cast<size_t>(kCells); ++cell) {
        const double* v = values.data() + cell * kLevels;
        if (v[1] == kNodata) continue;
        double sum = 0.0;
        for (int k = 0; k < kLevels; ++k) sum += v[k];
        sums.push_back(sum);
    }
    return sums;
}

// The domain's 23 cells each hold `expected` (to `tolerance`).
void ExpectEveryCell(const std::vector<double>& sums, double expected, double tolerance, const std::string& what)
{
    ASSERT_EQ(sums.size(), 23u) << what;
    for (double sum : sums) EXPECT_NEAR(sum, expected, tolerance) << what;
}

}  // namespace

// Both tracers' statistics carry their header line and a row per step; the
// stacks are written every step (write code 1 keeps the last). After the
// ten days every column holds the ten units the rain brought and the
// radioactive tracer's start, halved ten times.
TEST(UzTracerRun, StatisticsStacksAndTheMassOfBothTracers)
{
    ProgramRun run(uzprofile::FixtureFolder());
    TwoTracers(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const struct {
        const char* file;
        const char* header;
    } statistics[] = {
        {"chlunsat.sta", "tracer concentration for tracer 1 (chl) _submodel:unsatzon_model"},
        {"radunsat.sta", "tracer concentration for tracer 2 (rad) _submodel:unsatzon_model"},
    };
    for (const auto& s : statistics) {
        const std::vector<std::string> lines = ReadLines(run.Out(s.file));
        ASSERT_EQ(lines.size(), 3u + 10u) << s.file;
        EXPECT_EQ(lines[1], s.header);
    }
    ExpectEveryCell(CellSums(run, "chlunsat.grd"), 10.0, 1e-9, "chl");
    ExpectEveryCell(CellSums(run, "radunsat.grd"), kStartWater * std::pow(2.0, -10), 1e-6, "rad");
}

// Dated every step: after step k the rain's tracer sums to k in every
// column, the radioactive one to its start halved k times.
TEST(UzTracerRun, MassAfterEveryStep)
{
    ProgramRun run(uzprofile::FixtureFolder());
    TwoTracers(run, 2);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    for (int k = 1; k <= 10; ++k) {
        char date[32];
        std::snprintf(date, sizeof date, "_200101%02d.000", k);
        ExpectEveryCell(CellSums(run, std::string("chlu") + date), k, 1e-9, "chl step " + std::to_string(k));
        ExpectEveryCell(CellSums(run, std::string("radu") + date), kStartWater * std::pow(2.0, -k), 1e-6,
                        "rad step " + std::to_string(k));
    }
}

// methode 3 cuts each day into three internal steps (a minimum of 8 h):
// the tracer decays by the factor of each internal step, still one halving
// a day.
TEST(UzTracerRun, DynamicStepsDecayOnceAHalfTime)
{
    ProgramRun run(uzprofile::FixtureFolder());
    TwoTracers(run);
    run.Edit("2       methode: finite differences, fixed step", "3       methode");
    run.Edit("\nstorage.txt\n",
             "\nstorage.txt\n28800     minimum dynamic time step in secounds\nsubsteps.stat 2001\n"
             "substeps.grd\n0\n");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<std::string> substeps = ReadLines(run.Path("substeps.stat"));
    ASSERT_EQ(substeps.size(), 13u);
    EXPECT_NE(substeps[3].find("\t3.000000\t3.000000\t3.000000"), std::string::npos) << substeps[3];
    ExpectEveryCell(CellSums(run, "radunsat.grd"), kStartWater * std::pow(2.0, -10), 1e-6, "rad");
    ExpectEveryCell(CellSums(run, "chlunsat.grd"), 10.0, 1e-9, "chl");
}

// With the control point (3, 3) each tracer has a point file of its
// concentration per layer, one record per sub-interval.
TEST(UzTracerRun, PointFilesOfTheControlCell)
{
    ProgramRun run(uzprofile::FixtureFolder());
    TwoTracers(run);
    run.Edit("0 0     control point row and column", "3 3     control point row and column");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::string text = run.Read("out/chlpoint.sta");
    EXPECT_TRUE(text.starts_with(
        "YY\tMM\tDD\tHH\ttracer concentration for tracer 1 (chl) [3][3][1]\t[2]\t[3]\t[4]\t[5]\t[6]\t\n"))
        << text;
    const std::vector<std::string> lines = ReadLines(run.Out("chlpoint.sta"));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_TRUE(lines[1].starts_with("2001\t1\t1\t0\t")) << lines[1];
    const std::vector<std::string> rad = ReadLines(run.Out("radpoint.sta"));
    ASSERT_EQ(rad.size(), 11u);
    EXPECT_TRUE(rad[0].starts_with("YY\tMM\tDD\tHH\ttracer concentration for tracer 2 (rad) [3][3][1]\t")) << rad[0];
}

// Two response units (columns 2-4: master (2, 2); columns 5-7: master
// (2, 5)) and a rain whose tracer differs from cell to cell: every member
// ends with its master's tracer stack, every level, as if computed itself.
TEST(UzTracerRun, ResponseUnitMembersTakeTheirMastersTracers)
{
    ProgramRun run(uzprofile::FixtureFolder());
    TwoTracers(run);
    run.Edit("6       number of standard grids\n", "7       number of standard grids\nhru.asc HydrologicResponseUnits 0\n");
    run.Edit("[SpinUp]\n0\n", "[SpinUp]\n1       SpinUp-switch\n0       doTemperaturePreSpinUp\n1       repeatCnt\n"
                             "0       numGrids\n");
    run.Write("hru.asc", BasinGrid([](int, int column) { return column <= 4 ? 4.0 : 9.0; }));
    run.Write("tracer1.asc", BasinGrid([](int row, int column) { return 1.0 + row + 0.1 * column; }));
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<double> values = run.OutValues("chlunsat.grd");
    ASSERT_EQ(values.size(), static_cast<size_t>(kCells * kLevels));
    const auto at = [&](int row, int column, int level) {
        return values[static_cast<size_t>(((row - 1) * 8 + column - 1) * kLevels + level)];
    };
    int members = 0;
    for (int row = 2; row <= 5; ++row) {
        for (int column = 2; column <= 7; ++column) {
            if (!uzprofile::InDomain(row, column)) continue;
            const int master = column <= 4 ? 2 : 5;
            if (row != 2 || column != master) ++members;
            for (int k = 0; k < kLevels; ++k) {
                ASSERT_EQ(at(row, column, k), at(2, master, k)) << row << " " << column << " level " << k;
            }
        }
    }
    EXPECT_EQ(members, 21);
    // The rain brought tracer: the masters did not keep their start.
    EXPECT_GT(at(2, 2, 1), 0.0);
    EXPECT_NE(at(2, 2, 1), at(2, 5, 1));
}

// A tracer point file that cannot be created stops the start-up (65).
TEST(UzTracerRun, PointFileThatCannotBeCreated)
{
    ProgramRun run(uzprofile::FixtureFolder());
    TwoTracers(run);
    run.Edit("0 0     control point row and column", "3 3     control point row and column");
    run.Edit("soilini = 0 gwini = 0 min_conc = 0 max_conc = 1e9 mg/l statcode = 2001 gridcode = 1 path = out/",
             "soilini = 0 gwini = 0 min_conc = 0 max_conc = 1e9 mg/l statcode = 0 gridcode = 1 path = nodir/");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, err::kTracerPointFile) << run.result.out;
    EXPECT_NE(run.FirstFatal().find("error opening tracer concentration file nodir/chlpoint.sta"), std::string::npos)
        << run.FirstFatal();
}

// A tracer stack read with readgrid 1 must have the soil's layers.
TEST(UzTracerRun, StateStackOfAnotherLevelCount)
{
    ProgramRun run(uzprofile::FixtureFolder());
    TwoTracers(run);
    run.Edit("0       readgrid", "1       readgrid");
    const auto depth = [](int level) {
        const double boundaries[] = {0.0, 0.1, 0.3, 0.6, 1.0, 1.5, 2.0};
        return boundaries[std::min(level, 6)];
    };
    run.Write("theta.stk", BasinStack(6, [](int, int, int) { return 0.3; }));
    run.Write("hh.stk", BasinStack(6, [](int, int, int) { return -1.0; }));
    run.Write("hgeo.stk", BasinStack(6, [&](int, int, int level) { return 500.0 - depth(level); }));
    run.Write("gwstand.grd", BasinGrid([](int, int) { return -1.0; }));
    run.Write("gwlevel.grd", BasinGrid([](int, int) { return 4.0; }));
    run.Write("gwtheta.grd", BasinGrid([](int, int) { return 0.43; }));
    run.Write("baseflow.grd", BasinGrid([](int, int) { return 0.0; }));
    run.Write("out/chlunsat.grd", BasinStack(5, [](int, int, int) { return 0.0; }));
    run.Run();
    EXPECT_EQ(run.result.exitStatus, err::kStackLevels) << run.result.out;
    EXPECT_NE(run.FirstFatal().find("wrong number of levels in stack out/chlunsat.grd (there are 5 levels, it must be 6"),
              std::string::npos)
        << run.FirstFatal();
}

// Every tracer grid takes the first free grid-table entry; none left is 12.
TEST(UzTracerStart, NoFreeGridEntry)
{
    uzprofile::UzProfile run;
    ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1);
    const int input = run.table.FirstFreeByGridName();
    ASSERT_GT(input, 0);
    run.table[input].gridName = "concflux_tracer_1_input";
    run.table[input].data = run.Grid("zonegrid_soilmodel");
    for (int index = run.table.FirstFreeByGridName(); index != 0; index = run.table.FirstFreeByGridName()) {
        run.table[index].gridName = "filler" + std::to_string(index);
    }
    std::vector<TracerSettings> tracers(2);
    tracers[1].name = "chl";
    tracers[1].path = "out/";
    tracers[1].statext = "sta";
    tracers[1].gridext = "grd";
    int error = -1;
    run.soil->InitTracers(error, 1, tracers.data(), run.registry.data(), kStatisticsRegistryCapacity);
    EXPECT_EQ(error, err::kNoFreeGrid);
    const auto entries = run.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), settingstest::Expected(0, "no free grid left. please contact the author to set the "
                                                       "number of grids to a larger value 1000"));
}

// Ten days at once, and five plus five: the second part starts from the
// first part's state grids, tracer stacks and state file (zones and
// storages of water and tracers, slow storages and three flow-time zones,
// rain beyond the soil's conductivity on day 2). The tracer statistics of
// the last five days, the final stacks and the state file are the same.
TEST(UzTracerRun, FiveAndFiveDaysEqualTen)
{
    const auto runPart = [](ProgramRun& run, int firstDay, int lastDay, const std::string& initial) {
        std::string rain = run.Read("precipitation.txt");
        for (size_t at = rain.find(" 0.0\n"); at != std::string::npos; at = rain.find(" 0.0\n", at)) {
            rain.replace(at, 5, " 3.0\n");
        }
        rain = ReplaceFirst(rain, "2001 01 02 00 3.0\n", "2001 01 02 00 2000.0\n");
        run.Write("precipitation.txt", rain);
        run.Write("flowtimes.asc", BasinGrid([](int, int column) { return 86400.0 * (column % 3 + 1) - 100; }));
        run.Write("tracer1.asc", BasinGrid([](int, int) { return 1.0; }));
        run.Write("tracer2.asc", BasinGrid([](int, int) { return 0.0; }));
        run.Edit("1       start day", std::to_string(firstDay) + "       start day");
        run.Edit("10      end day", std::to_string(lastDay) + "      end day");
        run.Edit("0 0     QB-Red.Faktor", "5 5     QB-Red.Faktor");
        run.Edit("1 1     kelsqd [h]", "30 30   kelsqd [h]");
        run.Edit("2 2     kelsqi [h]", "50 50   kelsqi [h]");
        run.Edit("4       number of standard grids\n",
                 "7       number of standard grids\nflowtimes.asc flow_times 0\n"
                 "tracer1.asc concflux_tracer_1_input 0\ntracer2.asc concflux_tracer_2_input 0\n");
        std::string tracers = Tracers(3);
        for (size_t at = tracers.find("path = out/"); at != std::string::npos; at = tracers.find("path = out/")) {
            tracers.replace(at, 11, "path = ./");
        }
        run.Edit("[substance_transport]\n0\n", tracers);
        std::string directories = "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n";
        if (!initial.empty()) {
            run.Edit("0       readgrid", "1       readgrid");
            directories += "InitialStateDirectory = " + initial + "\n";
        }
        run.Edit("DefaultOutputDirectory = out/\n", directories);
        for (const char* file : {"theta.stk", "hh.stk", "hgeo.stk", "gwstand.grd", "gwtheta.grd", "gwlevel.grd",
                                 "baseflow.grd"}) {
            run.Edit(std::string(file) + "\n0\n", std::string(file) + "\n3\n");
        }
        run.Run();
    };
    ProgramRun whole(uzprofile::FixtureFolder());
    runPart(whole, 1, 10, "");
    ASSERT_EQ(whole.result.exitStatus, 0) << whole.result.out;
    ProgramRun first(uzprofile::FixtureFolder());
    runPart(first, 1, 5, "");
    ASSERT_EQ(first.result.exitStatus, 0) << first.result.out;
    // The second part reads its inputs and its start state from the first
    // part's output folder.
    const fs::path firstOut = first.Out("");
    for (const auto& file : fs::directory_iterator(first.dir.path())) {
        if (file.is_regular_file() && !fs::exists(firstOut / file.path().filename())) {
            fs::copy_file(file.path(), firstOut / file.path().filename());
        }
    }
    ASSERT_NE(ReadFile(firstOut / "storage.txt_0").find("2 (number of tracers)"), std::string::npos);
    ProgramRun second(uzprofile::FixtureFolder());
    runPart(second, 6, 10, firstOut.string());
    ASSERT_EQ(second.result.exitStatus, 0) << second.result.out;
    const fs::path a = whole.Out("");
    const fs::path b = second.Out("");
    for (const char* file : {"chlunsat.grd", "radunsat.grd", "storage.txt_0", "theta.stk"}) {
        EXPECT_EQ(ReadFile(a / file), ReadFile(b / file)) << file;
    }
    for (const char* file : {"chlunsat.sta", "radunsat.sta"}) {
        const std::vector<std::string> all = ReadLines(a / file);
        const std::vector<std::string> part = ReadLines(b / file);
        ASSERT_EQ(all.size(), 13u) << file;
        ASSERT_EQ(part.size(), 8u) << file;
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(all[8 + i], part[3 + i]) << file << " day " << 6 + i;
    }
    // The rain's tracer reached the subbasins' runoff (the total column).
    const std::string last = ReadLines(a / "chlunsat.sta").back();
    EXPECT_FALSE(last.ends_with("\t0")) << last;
}

// The tracer input follows the water: the snow model's outflow value only
// when its outflow is the soil's water input (it makes that grid also when
// it is off), else the next of irrigation and input.
TEST(UzTracerStart, InputGridFollowsTheWaterInput)
{
    struct Case {
        const char* name;
        bool snowWater;        // "snowcover_outflow" registered: the soil's water input
        double expected;       // value of the bound input grid
    };
    for (const Case& c : {Case{"rain reaches the soil", false, 5.0}, Case{"snow outflow reaches the soil", true, 7.0}}) {
        SCOPED_TRACE(c.name);
        uzprofile::UzProfile run;
        ASSERT_EQ(run.Build(UnsatzonStartup::Complete), -1);
        std::vector<std::vector<double>> cells;
        std::vector<std::vector<double*>> rows;
        const auto add = [&](const std::string& name, double value) {
            cells.emplace_back(7 * 9, value);
            std::vector<double*>& r = rows.emplace_back();
            for (int row = 0; row <= 6; ++row) r.push_back(cells.back().data() + row * 9);
            const int index = run.table.FirstFreeByGridName();
            run.table[index].gridName = name;
            run.table[index].data = r.data();
            run.table[index].fileName = name + ".asc";
        };
        cells.reserve(8);
        rows.reserve(8);
        add("precipitation", 1.0);
        if (c.snowWater) add("snowcover_outflow", 1.0);
        add("concflux_tracer_1_snow_model", 7.0);
        add("concflux_tracer_1_input", 5.0);
        run.soil->SelectWaterInputGrid(true);
        std::vector<TracerSettings> tracers(2);
        tracers[1].name = "chl";
        tracers[1].path = "out/";
        tracers[1].statext = "sta";
        tracers[1].gridext = "grd";
        int error = -1;
        run.soil->InitTracers(error, 1, tracers.data(), run.registry.data(), kStatisticsRegistryCapacity);
        ASSERT_EQ(error, 0);
        // One daily step of the 1 mm of water at the input's value: the
        // rain's tracer in a column is the bound grid's value.
        run.soil->StartTimeStep({2001, 1, 1, 0, 0}, 1);
        run.soil->RunSubInterval({2001, 1, 1, 0, 0}, 1);
        double*** stack = run.Stack("concstor_tracer_1_unsatzon_model");
        ASSERT_NE(stack, nullptr);
        double sum = 0.0;
        for (int k = 0; k <= 6; ++k) sum += stack[2][2][k];
        EXPECT_NEAR(sum, c.expected, 1e-9);
        run.soil->FreeTracers();
    }
}

// The valley with two soils of 20 layers over 72 hourly steps and three
// tracers (conservative, radioactive, evaporating): one thread and four
// write the same files, byte for byte.
TEST(UzTracerRun, ValleyWithThreeTracersIdenticalForAnyThreadCount)
{
    std::vector<std::vector<std::pair<std::string, std::string>>> outputs;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        ProgramRun run;
        run.MakeExample({"--valley", "--days", "3", "--uz-column"});
        const std::string tail = " min_conc = 0 max_conc = 1e9 mg/l statcode = 2001 gridcode = 5 path = ./ "
                                 "statext = sta gridext = grd\n";
        run.Edit("[substance_transport]\n0       number of tracers\n",
                 "[substance_transport]\n3       number of tracers\n"
                 "chl non_radioactive non_evaporating soilini = 2 gwini = 5" +
                     tail + "rad radioactive half_time = 2 d non_evaporating soilini = 1 gwini = 1" + tail +
                     "iso non_radioactive evaporating soilini = 10 gwini = 12" + tail);
        std::string inputs;
        const char* values[] = {"3", "0.5", "6"};
        for (int t = 1; t <= 3; ++t) {
            const std::string name = "concflux_tracer_" + std::to_string(t) + "_input";
            inputs += name + ".asc " + name + " 0 " + values[t - 1] +
                      "\n0       output code (0: not written)\n0       read code: the value on the domain\n";
        }
        run.Edit("7       number of variable grids\n", "10      number of variable grids\n" + inputs);
        run.threads = threads;
        run.environment = {{"OMP_WAIT_POLICY", "passive"}};
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        outputs.push_back(run.OutBytes());
    }
    ASSERT_EQ(outputs.size(), 2u);
    // The tracers' statistics and their daily stacks are among the files.
    for (const char* name : {"chlunsat.sta", "radunsat.sta", "isounsat.sta", "chlunsat.grd", "isou_20010503.023"}) {
        EXPECT_NE(std::find_if(outputs[0].begin(), outputs[0].end(), [&](const auto& f) { return f.first == name; }),
                  outputs[0].end())
            << name;
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    for (size_t i = 0; i < outputs[0].size(); ++i) {
        EXPECT_EQ(outputs[0][i].first, outputs[1][i].first);
        EXPECT_TRUE(outputs[0][i].second == outputs[1][i].second) << outputs[0][i].first;
    }
}

}  // namespace uz_tracer_run_test
