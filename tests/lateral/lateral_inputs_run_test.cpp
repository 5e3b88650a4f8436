// Groundwater and surface routing in the real program on the complete
// example valley (make_example_basin --complete --days 2: two aquifer
// layers, surface routing method 2 towards the river cells of the valley
// floor): values of "[groundwater_flow]", "[SurfaceRoutingModel]", their
// grids and the surface-routing state that no physics allows stop the run
// with a FATAL naming section or grid, key (cell) and value, and leave no
// NaN behind; the start-up warns when no water can leave the aquifers; the
// level scheme (method 6) treats a cell without river alike whether its
// river grids hold 0 or nodata.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace lateral_inputs_run_test {

using testsupport::ProgramRun;

namespace {

const std::vector<std::string> kValley = {"--complete", "--days", "2"};

struct Cell {
    int row = 0;
    int column = 0;
};

// The values of an ASCII grid of the folder as text, row by row from the
// north; `header` gets the header lines.
std::vector<std::vector<std::string>> GridTokens(const ProgramRun& run, const std::string& name, std::string& header)
{
    std::istringstream in(run.Read(name));
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && std::isalpha(static_cast<unsigned char>(line[0]))) {
            header += line + "\n";
            continue;
        }
        std::istringstream values(line);
        rows.emplace_back();
        for (std::string token; values >> token;) rows.back().push_back(token);
    }
    return rows;
}

// Rewrites the ASCII grid `name` of the folder: the value of the cell
// `at`, or else of the first domain cell (rows from the north; the domain
// that of the zone grid), becomes `value`. That cell.
Cell SetGridValue(ProgramRun& run, const std::string& name, const std::string& value, Cell at = {})
{
    std::string header;
    const auto zones = GridTokens(run, "zone.asc", header);
    header.clear();
    auto rows = GridTokens(run, name, header);
    Cell first = at;
    for (size_t r = 0; r < zones.size() && first.row == 0; ++r) {
        for (size_t c = 0; c < zones[r].size() && first.row == 0; ++c) {
            if (zones[r][c] != "-9999") first = {static_cast<int>(r) + 1, static_cast<int>(c) + 1};
        }
    }
    EXPECT_GT(first.row, 0) << "the zone grid has no domain cell";
    if (first.row == 0) return first;
    rows[static_cast<size_t>(first.row) - 1][static_cast<size_t>(first.column) - 1] = value;
    std::string out = header;
    for (const auto& row : rows) {
        std::string line;
        for (const std::string& token : row) line += (line.empty() ? "" : " ") + token;
        out += line + "\n";
    }
    run.Write(name, out);
    return first;
}

std::string At(const Cell& c) { return " at row " + std::to_string(c.row) + ", column " + std::to_string(c.column); }

// No file of out/ holds a value that is not a number: the text files no
// "nan" or "inf" word, the binary grids no NaN or infinity.
void ExpectNoNaN(const ProgramRun& run)
{
    for (const auto& [name, bytes] : run.OutBytes()) {
        const bool binary = std::any_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
        if (binary) {
            if (name.size() < 4 || (name.substr(name.size() - 4) != ".grd" && name.substr(name.size() - 4) != ".asc")) {
                continue;
            }
            for (const double v : testsupport::BinaryDoubles(run.Out(name))) {
                EXPECT_TRUE(std::isfinite(v)) << name;
                if (!std::isfinite(v)) break;
            }
            continue;
        }
        std::string lower = bytes;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return std::tolower(c); });
        for (const char* word : {"nan", "inf"}) {
            for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
                const bool startsWord = at == 0 || !std::isalpha(static_cast<unsigned char>(lower[at - 1]));
                const size_t end = at + 3;
                const bool endsWord = end >= lower.size() || !std::isalpha(static_cast<unsigned char>(lower[end]));
                EXPECT_FALSE(startsWord && endsWord) << name << ": " << bytes.substr(at > 40 ? at - 40 : 0, 80);
            }
        }
    }
}

struct BadInput {
    const char* name;
    // Control-text edits (from, to), then grid edits (file, value).
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::pair<std::string, std::string>> grids;
    int status;
    std::string fatal;  // the FATAL entry begins with this; "@" stands for the cell of the first grid edit
    Cell at = {};       // the cell of the grid edits; none: the first domain cell
};

void RunBadInput(const BadInput& c)
{
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.MakeExample(kValley);
    for (const auto& [from, to] : c.edits) run.Edit(from, to);
    Cell cell;
    for (const auto& [file, value] : c.grids) {
        const Cell changed = SetGridValue(run, file, value, c.at);
        if (cell.row == 0) cell = changed;
    }
    run.Run();
    EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
    std::string fatal = c.fatal;
    if (const size_t at = fatal.find('@'); at != std::string::npos) fatal.replace(at, 1, At(cell));
    EXPECT_TRUE(run.LoggedStart(0, fatal)) << run.FirstFatal();
    ExpectNoNaN(run);
}

const char* const kGroundwater = "in [groundwater_flow] of control file \"basin.ctl.intern\": ";
const char* const kSurface = "in [SurfaceRoutingModel] of control file \"basin.ctl.intern\": ";

}  // namespace

TEST(LateralInputsRun, GroundwaterValuesNoSolverTakes)
{
    const BadInput cases[] = {
        {"alpha below 0", {{"1       alpha", "-1      alpha"}}, {}, 17,
         std::string(kGroundwater) + "alpha is -1; it must be between 0 and 1"},
        {"relaxation of 2 or more", {{"-1      sor-parameter: adaptive", "5       sor-parameter"}}, {}, 17,
         std::string(kGroundwater) + "sor-parameter is 5; it must be a finite number below 2 (0 or less: adaptive)"},
        {"maxerror_allowed below 0, sweeps without end",
         {{"100     maxiter", "2147483647 maxiter"}, {"1e-6    maxerror_allowed [m]", "-1      maxerror_allowed"}},
         {}, 17, std::string(kGroundwater) + "maxerror_allowed is -1; it must be a finite number above 0 [m]"},
        {"negative leakance", {}, {{"gw_kolmation_1.asc", "-1e-06"}}, 17,
         "in modul groundwater_flow: the grid gw_kolmation_1 holds -1e-06@; a leakance must be a finite number of 0 "
         "or more [1/s]"},
        {"a cell without conductivity and storage",
         {},
         {{"gw_k_x_2.asc", "0"}, {"gw_k_y_2.asc", "0"}, {"gw_storage_coeff_2.asc", "0"}},
         17,
         "in modul groundwater_flow: the grid gw_storage_coeff_2 holds 0@; a cell whose k_x and k_y are 0 needs a "
         "storage coefficient above 0"},
        // Refused by the grid reader, before the model sees the value.
        {"a fixed head that is no number", {}, {{"gw_boundary_fix_h_1.asc", "nan"}}, 22,
         "error reading grid gw_boundary_fix_h_1.asc: the value in row 3, column 10 is not a finite number (nan)"},
        {"a thickness that is no number", {}, {{"aquifer_thickness_1.asc", "inf"}}, 22,
         "error reading grid aquifer_thickness_1.asc: the value in row 3, column 10 is not a finite number (inf)"},
        // Heads of 1e306 m after a step: a conductivity has a bound.
        {"a conductivity beyond any rock", {}, {{"gw_k_x_1.asc", "1e30"}}, 17,
         "in modul groundwater_flow: the grid gw_k_x_1 holds 1e+30@ (must be 0 or more and at most 10)"},
        // q dt / S would overflow in the first sub-step: the inflow has a bound.
        {"a fixed inflow that would drive the head to infinity", {}, {{"gw_boundary_fix_q_2.asc", "1e306"}}, 17,
         "in modul groundwater_flow: the grid gw_boundary_fix_q_2 holds 1e+306@; a fixed inflow must be a finite "
         "number in [-1, 1] [m/s]"},
    };
    for (const BadInput& c : cases) RunBadInput(c);
}

TEST(LateralInputsRun, SurfaceRoutingValuesNoIterationEnds)
{
    const BadInput cases[] = {
        {"velocity tolerance below 0, iterations without end",
         {{"0.000001 maximum iteration error for velocity [m/s]", "-1      maximum iteration error for velocity"},
          {"50      maximum iteration steps for velocity", "2147483647 maximum iteration steps for velocity"}},
         {}, 10, std::string(kSurface) + "maximum iteration error [m/s] for velocity is -1; it must be a finite "
                                        "number above 0"},
        {"minimum sub-step 0", {{"10      minimum sub time step [s]", "0       minimum sub time step [s]"}}, {}, 10,
         std::string(kSurface) + "minimum sub time step [s] is 0; it must be a finite number above 0"},
        {"maximum sub-step below 0", {{"1200    maximum sub time step [s]", "-5      maximum sub time step [s]"}}, {},
         10, std::string(kSurface) + "maximum sub time step [s] is -5; it must be a finite number above 0"},
        {"minimum above maximum", {{"10      minimum sub time step [s]", "1300    minimum sub time step [s]"}}, {},
         10, std::string(kSurface) + "minimum sub time step [s] is 1300, above the maximum sub time step [s] of 1200"},
        // 529 of 600 mm stayed on a 30 % slope with a factor of 1e100.
        {"a concentration factor beyond any rill", {{"1       concentration factor", "1e100   concentration factor"}},
         {}, 17,
         "error in control file basin.ctl.intern, [SurfaceRoutingModel]: \"Concentration factor [1/1]\" is 1e+100; "
         "it must be a finite number not above 1000"},
        {"a river depth that is no number", {}, {{"river_depth.asc", "inf"}}, 22,
         "error reading grid river_depth.asc: the value in row 3, column 10 is not a finite number (inf)"},
    };
    for (const BadInput& c : cases) RunBadInput(c);
}

// A continued run reads the surface-routing state of the first part: a
// stored zone or storage that is no number, or is negative, stops it (71).
TEST(LateralInputsRun, SurfaceRoutingStateThatCannotBe)
{
    ProgramRun first;
    first.MakeExample({"--complete", "--days", "1", "--start-day", "1"});
    first.Run();
    ASSERT_EQ(first.result.exitStatus, 0) << first.result.out;
    const std::string state = first.Read("out/state.txt_0");
    const size_t section = state.find("[SurfaceRoutingModel]");
    ASSERT_NE(section, std::string::npos);
    std::vector<std::string> lines;
    std::istringstream in(state.substr(section));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Subbasins, tracers, tracer 0, "1 maxzeit", then the zone rows (QD, QI
    // per zone) and the storages QDd and QIi of subbasin 1.
    ASSERT_GT(lines.size(), 5u);
    const int zones = std::stoi(lines[4].substr(lines[4].find_first_of(" \t")));
    const size_t storage = 5 + 2 * static_cast<size_t>(zones);
    ASSERT_GT(lines.size(), storage);
    struct Case {
        const char* name;
        size_t line;
        std::string text;
        std::string fatal;
    };
    const Case cases[] = {
        {"a zone that is no number", 5, "nan nan 0 1 nan", "a flow-time zone holds nan (line "},
        {"a negative storage", storage, "-1e300", "the direct-runoff storage QDd holds -1e+300 (line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> changed = lines;
        changed[c.line] = c.text;
        std::string text = state.substr(0, section);
        for (const std::string& line : changed) text += line + "\n";
        if (state.back() != '\n') text.pop_back();
        const std::filesystem::path saved = first.Path("saved");
        std::filesystem::create_directories(saved);
        first.Write("saved/state.txt_0", text);
        for (const auto& entry : std::filesystem::directory_iterator(first.Path("out"))) {
            if (entry.is_regular_file() && entry.path().filename() != "state.txt_0") {
                std::filesystem::copy_file(entry.path(), saved / entry.path().filename(),
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
        ProgramRun run;
        run.MakeExample({"--complete", "--days", "2", "--start-day", "2", "--state", saved.string() + "/"});
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 71) << run.result.out;
        EXPECT_TRUE(run.Mentions(c.fatal)) << run.FirstFatal();
        EXPECT_TRUE(run.Mentions("in section [SurfaceRoutingModel] of storage file ")) << run.FirstFatal();
        ExpectNoNaN(run);
    }
}

// Without its section surface routing is off, as with switch 0.
TEST(LateralInputsRun, SurfaceRoutingWithoutItsSection)
{
    ProgramRun off;
    off.MakeExample(kValley);
    off.Edit("[SurfaceRoutingModel]\n1       flow control parameter (0 = off)",
             "[SurfaceRoutingModel]\n0       flow control parameter (0 = off)");
    off.Run();
    ASSERT_EQ(off.result.exitStatus, 0) << off.result.out;

    ProgramRun missing;
    missing.MakeExample(kValley);
    const size_t at = missing.control.find("[SurfaceRoutingModel]");
    ASSERT_NE(at, std::string::npos);
    missing.control.erase(at, missing.control.find("\n[", at) + 1 - at);
    missing.Run();
    ASSERT_EQ(missing.result.exitStatus, 0) << missing.result.out;
    EXPECT_EQ(missing.FirstFatal(), "");
    EXPECT_TRUE(missing.Logged(3, "error in control file, [SurfaceRoutingModel]; (EOF)not found!"));
    EXPECT_EQ(missing.OutBytes(), off.OutBytes());
}

// No fixed head, no negative fixed inflow and no river exchange: one
// WARNING, and the run goes on. One fixed head is a way out.
TEST(LateralInputsRun, WarnsWhenNoWaterCanLeaveTheAquifers)
{
    const std::string warning =
        "in modul groundwater_flow: no water can leave the aquifer: no grid gw_boundary_fix_h_<m> holds a fixed "
        "head, no grid gw_boundary_fix_q_<m> a negative fixed inflow, and the river exchange is off (surface water "
        "interaction parameter 0)";
    for (const bool fixedHead : {false, true}) {
        SCOPED_TRACE(fixedHead ? "one fixed head" : "closed");
        ProgramRun run;
        run.MakeExample(kValley);
        if (fixedHead) SetGridValue(run, "gw_boundary_fix_h_2.asc", "1000");
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
        EXPECT_EQ(run.FirstFatal(), "");
        EXPECT_EQ(run.Count(2, warning), fixedHead ? 0 : 1);
    }
}

// Method 6: a cell is a river cell where river depth and width are both
// above 0; 0 and nodata both mean land.
TEST(LateralInputsRun, LevelSchemeLandCellsByZeroOrNodata)
{
    std::vector<std::string> statistics[2];
    for (const bool nodata : {false, true}) {
        SCOPED_TRACE(nodata ? "nodata" : "zero");
        ProgramRun run;
        run.MakeExample(kValley);
        run.Edit("2       method for flowpath-calculation", "6       method for flowpath-calculation");
        if (nodata) {
            for (const char* file : {"river_depth.asc", "river_width.asc"}) {
                std::istringstream in(run.Read(file));
                std::string out;
                for (std::string line; std::getline(in, line);) {
                    if (line.empty() || std::isalpha(static_cast<unsigned char>(line[0]))) {
                        out += line + "\n";
                        continue;
                    }
                    std::istringstream values(line);
                    std::string row;
                    for (std::string token; values >> token;) row += (row.empty() ? "" : " ") + (token == "0" ? std::string("-9999") : token);
                    out += row + "\n";
                }
                run.Write(file, out);
            }
        }
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        for (const char* file : {"qdsr.stat", "qgsr.stat", "sstor.stat"}) {
            statistics[nodata ? 1 : 0].push_back(run.Read(std::string("out/") + file));
        }
    }
    EXPECT_EQ(statistics[0], statistics[1]);
}

namespace {

// The --uz-basin example reshaped to 4 rows of 10 cells of 100 m falling
// east by `drop` m a column, river cells (depth 1 m, width 5 m) in column
// 10 and `land` in the river grids elsewhere, a soil that takes in next to
// nothing (ksat 1e-10 m/s), 10 mm of rain an hour for the first 6 hours of
// two days, surface routing by method 6. The water delivered to the river
// (sum of out/qdsr.stat) and the last surface storage row.
std::pair<double, std::string> SlopeRun(double drop, const std::string& land)
{
    ProgramRun run;
    run.MakeExample({"--uz-basin", "--module", "SurfaceRoutingModel=1"});
    run.threads = "1";
    const auto grid = [](const std::function<std::string(int)>& column) {
        std::string text = "ncols 10\nnrows 4\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 10; ++c) text += column(c) + (c < 10 ? " " : "\n");
        }
        return text;
    };
    const auto one = [](int) { return std::string("1"); };
    run.Write("zone.asc", grid(one));
    run.Write("flow.asc", grid(one));
    run.Write("zero.asc", grid([](int) { return std::string("0"); }));
    run.Write("dem.asc", grid([drop](int c) { return std::to_string(500.0 - drop * (c - 1)); }));
    run.Write("depth.asc", grid([&](int c) { return c == 10 ? std::string("1") : land; }));
    run.Write("width.asc", grid([&](int c) { return c == 10 ? std::string("5") : land; }));
    run.Edit("2       number of standard grids\n", "5       number of standard grids\n");
    run.Edit("zone.asc zonegrid_soilmodel 0\n", "zone.asc zonegrid_soilmodel 0\ndepth.asc river_depth 0\n"
                                               "width.asc river_width 0\nzero.asc SurfStorSiltingUp 0\n");
    run.Edit("ksat = 2.889e-6;", "ksat = 1e-10;");
    const std::string head =
        "[SurfaceRoutingModel]\n1       flow control parameter (0 = off)\n60      time interval [min]\n";
    run.Edit(head, head + "6       method\nqdsr.stat 2001\nqisr.stat 2001\nqbsr.stat 2001\nqgsr.stat 2001\n"
                          "velo.stk\n0\nflux.stk\n0\n0.0001\n20\n0.000001\n50\n7\n1000\n0.001\n1\n0\n"
                          "sstor.stat 2001\n");
    std::istringstream in(run.Read("precipitation.txt"));
    std::string text;
    std::string line;
    for (int k = 0; k < 5 && std::getline(in, line); ++k) text += line + "\n";
    for (int hour = 0; hour < 48; ++hour) {
        char row[64];
        std::snprintf(row, sizeof row, "2020 01 %02d %02d %s\n", 1 + hour / 24, hour % 24, hour < 6 ? "10.0" : "0.0");
        text += row;
    }
    run.Write("precipitation.txt", text);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    double delivered = 0.0;
    const auto rows = testsupport::ReadLines(run.Out("qdsr.stat"));
    for (size_t k = 3; k < rows.size(); ++k) {
        std::istringstream values(rows[k]);
        double y = 0, m = 0, d = 0, h = 0, q = 0;
        if (values >> y >> m >> d >> h >> q) delivered += q;
    }
    const auto storage = testsupport::ReadLines(run.Out("sstor.stat"));
    return {delivered, storage.empty() ? std::string() : storage.back()};
}

}  // namespace

// Method 6 follows the water depth, not the slope: towards a lower
// neighbour the level drop is the cell's own depth, so a plane falling at
// 1 % and one falling at 5 % deliver the same water to the river (19.98726
// mm over the two days), with 0 or nodata in the river grids of the land.
TEST(LateralInputsRun, LevelSchemeFollowsDepthNotSlope)
{
    const std::pair<double, std::string> gentle = SlopeRun(1.0, "0");
    EXPECT_NEAR(gentle.first, 19.98726, 1e-4);
    for (const auto& [drop, land] : {std::pair{5.0, "0"}, std::pair{1.0, "-9999"}, std::pair{5.0, "-9999"}}) {
        SCOPED_TRACE(std::to_string(drop) + " m a column, land " + land);
        const std::pair<double, std::string> other = SlopeRun(drop, land);
        EXPECT_EQ(other.first, gentle.first);
        EXPECT_EQ(other.second, gentle.second);
    }
}

}  // namespace lateral_inputs_run_test
