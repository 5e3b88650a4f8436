// The command line of make_example_basin: -h or --help anywhere prints the
// usage on standard output and ends with 0; an unknown option prints the
// problem and the usage and ends with 2. Neither writes anything, also when
// the folder comes first. --size lays the valley over other grids: within
// its bounds it keeps the valley's shape (40x30 the very same bytes),
// outside them it stops with 2. --thin-soil and --rain change the soil
// section and the precipitation and nothing else, and the daily valley with
// both and surface routing runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace make_example_basin_test {

namespace fs = std::filesystem;
using testsupport::AsciiGridCells;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

constexpr const char* kUsage = "usage: make_example_basin <folder>";
constexpr const char* kRainProblem = "make_example_basin: --rain needs --valley or --whole and a factor from 0 to 100\n";

struct CommandLine {
    std::vector<std::string> args;
    int status;
    bool usageOnStdout;     // else the problem and the usage on standard error
    std::string problem;    // on standard error; empty: nothing there
};

// Every entry of `folder`, to show what a run left behind.
std::string Entries(const fs::path& folder)
{
    std::string names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names += entry.path().string() + " ";
    return names;
}

TEST(MakeExampleBasin, HelpAndUnknownOptionsWriteNothing)
{
    const std::vector<CommandLine> table = {
        {{"--help"}, 0, true, ""},
        {{"x", "-h"}, 0, true, ""},
        {{"x", "--foo"}, 2, false, "make_example_basin: unknown option --foo\n"},
        {{"x", "--foo", "1"}, 2, false, "make_example_basin: unknown option --foo\n"},
        // The variants of the complete and the whole valley need them.
        {{"x", "--whole", "--connected"}, 2, false, "make_example_basin: --connected needs --complete\n"},
        {{"x", "--valley", "--lake"}, 2, false, "make_example_basin: --lake needs --complete\n"},
        {{"x", "--complete", "--connected", "--lake"}, 2, false,
         "make_example_basin: --connected and --lake exclude each other\n"},
        {{"x", "--valley", "--canopy-snow"}, 2, false, "make_example_basin: --canopy-snow needs --whole\n"},
        {{"x", "--whole", "--daily"}, 2, false, "make_example_basin: --daily needs --complete\n"},
        {{"x", "--valley", "--thin-soil"}, 2, false, "make_example_basin: --thin-soil needs --whole\n"},
        {{"x", "--whole", "--irrigation"}, 2, false, "make_example_basin: --irrigation needs --complete\n"},
        {{"x", "--complete", "--irrigation", "--origin", "2"}, 2, false,
         "make_example_basin: --origin needs 1 (groundwater)\n"},
        {{"x", "--whole", "--rain"}, 2, false, "make_example_basin: option --rain needs a value\n"},
        {{"x", "--meteo", "--rain", "2"}, 2, false, kRainProblem},
        {{"x", "--whole", "--rain", "-1"}, 2, false, kRainProblem},
        {{"x", "--whole", "--rain", "101"}, 2, false, kRainProblem},
        {{"x", "--whole", "--rain", "3mm"}, 2, false, kRainProblem},
        {{"x", "--whole", "--rain", "nan"}, 2, false, kRainProblem},
    };
    for (const CommandLine& row : table) {
        std::string line;
        for (const std::string& arg : row.args) line += " " + arg;
        SCOPED_TRACE("make_example_basin" + line);
        TempDir dir;
        const ProcessResult r = RunProcess(ProgramPath("make_example_basin"), row.args, dir.path());
        EXPECT_EQ(r.exitStatus, row.status) << r.err;
        if (row.usageOnStdout) {
            EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--help"), std::string::npos) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(row.problem, 0), 0u) << r.err;
            EXPECT_NE(r.err.find(kUsage), std::string::npos) << r.err;
        }
        EXPECT_TRUE(fs::is_empty(dir.path())) << Entries(dir.path());
    }
}

// Every file the generator wrote into `folder`, by relative name.
std::map<std::string, std::string> Files(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    }
    return files;
}

ProcessResult Generate(const fs::path& folder, std::vector<std::string> options)
{
    options.insert(options.begin(), folder.string());
    return RunProcess(ProgramPath("make_example_basin"), options, folder);
}

// The usage gives the complete valley's variants as the generator takes
// them: subbasin 1's reservoir joined to the outlet's or the outlet's a
// lake, not both (refused above), and either at daily steps.
TEST(MakeExampleBasin, UsageGivesTheCompleteValleysVariantsItTakes)
{
    TempDir help;
    const ProcessResult r = RunProcess(ProgramPath("make_example_basin"), {"--help"}, help.path());
    EXPECT_NE(r.out.find("| --complete [--connected | --lake] [--daily] [--irrigation [--origin 1]]] "),
              std::string::npos)
        << r.out;
    for (const char* reservoir : {"--connected", "--lake"}) {
        SCOPED_TRACE(reservoir);
        TempDir dir;
        const ProcessResult daily = Generate(dir.path(), {"--complete", reservoir, "--daily"});
        EXPECT_EQ(daily.exitStatus, 0) << daily.err;
        EXPECT_EQ(daily.err, "");
    }
}

TEST(MakeExampleBasin, SizeWithinItsBoundsOrStatus2)
{
    constexpr const char* kBounds = "make_example_basin: --size needs <columns>x<rows>, 8 to 4000 columns and 6 to "
                                    "3000 rows\n";
    const std::vector<CommandLine> table = {
        // The valley's own size: the same bytes as without the option.
        {{"--valley", "--size", "40x30"}, 0, false, ""},
        {{"--whole", "--heat", "--size", "40x30"}, 0, false, ""},
        {{"--valley", "--size", "8x6"}, 0, false, ""},
        {{"--whole", "--size", "4000x6"}, 0, false, ""},
        {{"--valley", "--size", "0x30"}, 2, false, kBounds},
        {{"--valley", "--size", "40x0"}, 2, false, kBounds},
        {{"--valley", "--size", "7x6"}, 2, false, kBounds},
        {{"--valley", "--size", "8x5"}, 2, false, kBounds},
        {{"--valley", "--size", "4001x30"}, 2, false, kBounds},
        {{"--valley", "--size", "40x3001"}, 2, false, kBounds},
        {{"--valley", "--size", "4030"}, 2, false, kBounds},
        {{"--valley", "--size", "40X30"}, 2, false, kBounds},
        {{"--valley", "--size", "40x"}, 2, false, kBounds},
        {{"--valley", "--size", "x30"}, 2, false, kBounds},
        {{"--valley", "--size", "-40x30"}, 2, false, kBounds},
        {{"--valley", "--size", "40x30x2"}, 2, false, kBounds},
        {{"--valley", "--size", "40.5x30"}, 2, false, kBounds},
        {{"--valley", "--size", "fortyxthirty"}, 2, false, kBounds},
        {{"--valley", "--size", "99999999999x30"}, 2, false, kBounds},
        {{"--valley", "--size"}, 2, false, "make_example_basin: option --size needs a value\n"},
        {{"--size", "40x30"}, 2, false, "make_example_basin: --size needs --valley or --whole\n"},
        {{"--uz-column", "--size", "40x30"}, 2, false, "make_example_basin: --size needs --valley or --whole\n"},
    };
    for (const CommandLine& row : table) {
        std::string line;
        for (const std::string& arg : row.args) line += " " + arg;
        SCOPED_TRACE("make_example_basin <folder>" + line);
        TempDir dir;
        const ProcessResult r = Generate(dir.path(), row.args);
        EXPECT_EQ(r.exitStatus, row.status) << r.err;
        if (row.status != 0) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(row.problem, 0), 0u) << r.err;
            EXPECT_NE(r.err.find(kUsage), std::string::npos) << r.err;
            EXPECT_TRUE(fs::is_empty(dir.path())) << Entries(dir.path());
            continue;
        }
        EXPECT_EQ(r.err, "");
        const auto zone = AsciiGridCells(dir.file("zone.asc"));
        const std::string size = row.args.back();
        EXPECT_EQ(std::to_string(zone.size() - 1), size.substr(size.find('x') + 1));
        EXPECT_EQ(std::to_string(zone.at(1).size() - 1), size.substr(0, size.find('x')));
        if (size != "40x30") continue;
        TempDir plain;
        ASSERT_EQ(Generate(plain.path(), std::vector<std::string>(row.args.begin(), row.args.end() - 2)).exitStatus, 0);
        EXPECT_TRUE(Files(dir.path()) == Files(plain.path()));
    }
}

// The cell (row, column) of a station at (x, y) [m] on a valley grid of
// 100 m cells with its lower-left corner at 600000/5200000.
std::pair<size_t, size_t> StationCell(double x, double y, size_t rows)
{
    return {rows - static_cast<size_t>((y - 5200000.0) / 100.0), static_cast<size_t>((x - 600000.0) / 100.0) + 1};
}

// --size keeps the valley's shape on any grid: about 0.82 of the cells in
// the domain, half of its columns in each zone, the floor down to 700 m
// below ridges under 1980 m, the two ice cells high on the ridges, one in
// each zone, and the four stations inside the domain, the ridge station
// (1950 m) on the upper slopes. The coarsest grid has fewer cells to show
// the floor and the ridges with.
TEST(MakeExampleBasin, SizeKeepsTheValleysShape)
{
    struct Shape {
        std::string size;
        double floorBelow;  // [m] the lowest cell lies below
        double iceAbove;    // [m] both ice cells lie above
    };
    for (const Shape& shape : {Shape{"40x30", 705.0, 1900.0}, Shape{"400x300", 701.0, 1950.0},
                               Shape{"8x6", 800.0, 1350.0}}) {
        const std::string& size = shape.size;
        SCOPED_TRACE(size);
        TempDir dir;
        const ProcessResult r = Generate(dir.path(), {"--whole", "--size", size});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const auto zone = AsciiGridCells(dir.file("zone.asc"));
        const auto dem = AsciiGridCells(dir.file("dem.asc"));
        const auto ice = AsciiGridCells(dir.file("icefirn.asc"));
        const size_t rows = zone.size() - 1;
        const size_t columns = zone[1].size() - 1;
        size_t domain = 0;
        std::map<double, size_t> zoneCells;
        std::map<double, double> iceElevation;  // by zone
        double lowest = 1e9;
        double highest = -1e9;
        for (size_t row = 1; row <= rows; ++row) {
            for (size_t column = 1; column <= columns; ++column) {
                if (zone[row][column] == -9999.0) {
                    EXPECT_EQ(dem[row][column], -9999.0);
                    continue;
                }
                ++domain;
                ++zoneCells[zone[row][column]];
                lowest = std::min(lowest, dem[row][column]);
                highest = std::max(highest, dem[row][column]);
                if (ice[row][column] == 1.0) iceElevation[zone[row][column]] = dem[row][column];
                // Zone 1 the western half, zone 2 the eastern.
                EXPECT_EQ(zone[row][column], column <= columns / 2 ? 1.0 : 2.0) << row << " " << column;
            }
        }
        const double share = static_cast<double>(domain) / static_cast<double>(rows * columns);
        EXPECT_GT(share, 0.80);
        EXPECT_LT(share, 0.84);
        EXPECT_EQ(zoneCells.size(), 2u);
        EXPECT_GE(lowest, 700.0);
        EXPECT_LT(lowest, shape.floorBelow);
        EXPECT_LE(highest, 1980.0);
        EXPECT_GT(highest, 1900.0);
        ASSERT_EQ(iceElevation.size(), 2u);
        for (const auto& entry : iceElevation) EXPECT_GT(entry.second, shape.iceAbove) << "zone " << entry.first;

        const std::vector<std::string> lines = ReadLines(dir.file("temperature.txt"));
        ASSERT_GT(lines.size(), 4u);
        std::istringstream altitudes(lines[1]), xs(lines[2]), ys(lines[3]);
        std::string skip;
        altitudes >> skip >> skip >> skip >> skip;
        xs >> skip >> skip >> skip >> skip;
        ys >> skip >> skip >> skip >> skip;
        double altitude = 0.0, x = 0.0, y = 0.0;
        int stations = 0;
        while (altitudes >> altitude && xs >> x && ys >> y) {
            ++stations;
            const auto [row, column] = StationCell(x, y, rows);
            ASSERT_TRUE(row >= 1 && row <= rows && column >= 1 && column <= columns) << x << " " << y;
            EXPECT_NE(zone[row][column], -9999.0) << "station at " << altitude << " m";
            if (altitude == 1950.0) {
                EXPECT_GT(dem[row][column], 1500.0);
            }
        }
        EXPECT_EQ(stations, 4);
    }
}

// The station values of a file, row by row after its five head lines.
std::vector<std::vector<double>> StationValues(const std::string& text)
{
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::string line;
    for (int head = 0; head < 5; ++head) std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream cells(line);
        std::string stamp;
        cells >> stamp >> stamp >> stamp >> stamp;
        rows.emplace_back();
        for (double v; cells >> v;) rows.back().push_back(v);
    }
    return rows;
}

// --thin-soil makes the soil-water model's dynamic step on 10 layers and
// --rain 3 triples the station precipitation; every other file keeps its
// bytes. The daily valley with both and surface routing switched on by
// --module (which the daily valley switches off by itself) runs.
TEST(MakeExampleBasin, ThinSoilAndRainChangeTheSoilAndThePrecipitationAlone)
{
    const std::vector<std::string> daily = {"--complete", "--daily", "--size", "8x6", "--days", "3"};
    std::vector<std::string> options = daily;
    options.insert(options.end(), {"--thin-soil", "--rain", "3", "--module", "SurfaceRoutingModel=1"});
    TempDir plain;
    TempDir dir;
    ASSERT_EQ(Generate(plain.path(), daily).exitStatus, 0);
    const ProcessResult r = Generate(dir.path(), options);
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    auto files = Files(dir.path());
    auto plainFiles = Files(plain.path());
    const auto rain = StationValues(files.at("precipitation.txt"));
    const auto plainRain = StationValues(plainFiles.at("precipitation.txt"));
    ASSERT_EQ(rain.size(), plainRain.size());
    double total = 0.0;
    for (size_t row = 0; row < rain.size(); ++row) {
        ASSERT_EQ(rain[row].size(), plainRain[row].size());
        for (size_t s = 0; s < rain[row].size(); ++s) {
            EXPECT_NEAR(rain[row][s], 3.0 * plainRain[row][s], 0.02) << "row " << row << " station " << s;
            total += rain[row][s];
        }
    }
    EXPECT_GT(total, 0.0);

    // The control file: the soil table's 10 layers, methode 3 with the
    // dynamic step's values, surface routing on at a daily step.
    const std::string control = files.at("basin.ctl");
    const std::string plainControl = plainFiles.at("basin.ctl");
    EXPECT_EQ(control.find(" layers = 20;"), std::string::npos);
    EXPECT_NE(control.find(" layers = 10;"), control.rfind(" layers = 10;"));
    EXPECT_NE(control.find("\n3       methode: "), std::string::npos);
    EXPECT_NE(plainControl.find("\n2       methode: "), std::string::npos);
    EXPECT_NE(control.find("60      minimum dynamic time step [s]\n"), std::string::npos);
    EXPECT_NE(control.find("[SurfaceRoutingModel]\n1       flow control parameter (0 = off)\n1440    time interval"),
              std::string::npos);
    EXPECT_NE(plainControl.find("[SurfaceRoutingModel]\n0       flow control parameter"), std::string::npos);
    for (const char* changed : {"precipitation.txt", "basin.ctl", "first_step.ctl"}) {
        files.erase(changed);
        plainFiles.erase(changed);
    }
    EXPECT_TRUE(files == plainFiles);

    const ProcessResult run = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir.path());
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(dir.path() / "out" / "qgsr.stat"));
}

}  // namespace

}  // namespace make_example_basin_test
