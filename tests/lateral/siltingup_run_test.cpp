// orvanvzo64 with the soil sealing on the example basin (make_example_basin
// --meteo --module SiltingUpModel=1: zones 3 and 7, 23 cells; a field tilled
// on day 100 with a vegetation cover of 0.19 and the default residue cover
// of 0.01; a soil without grain sizes, a third each of sand, silt and clay;
// "SurfStorSiltingUp" 0), 40 mm of rain at every station in each hourly
// step of 20 April 2021 (day 110), the five grids written every step as
// ASCII. By hand for that cell: Dg 10.402785 mm, I_inf 4.371828 mm/h,
// W 25.875984, C_v 0.00116796 (10 days after tillage), KE 828.031, a
// capacity of 27.421524 mm and so 12.5785 mm of direct runoff; in the second
// step, with no rain pause, the energy adds up (1656.06), the capacity falls
// to 13.134891 mm and the direct runoff is 26.8651 mm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace siltingup_run_test {

namespace {

constexpr const char* kExpressions =
    "SiltingUpExpressions { Z = 0.013*(100*L)^-1.03*K^0.7*O^-0.19; W = 11.89+8.73*LOG10(P);\n"
    "  V = (12.2*K^0.52*(100*L)^-0.64+(65-12.2*K^0.52*(100*L)^-0.64)*EXP(-Z*Q))*R/60; }\n";

const char* const kMethodLine = "1       method: 1 built-in formulas, 2 with parameters A..H, 3 expressions";
const char* const kReadgridLine = "0       readgrid: 1 reads the first four grids";

// The values a grid holds on every domain cell (nodata outside).
struct GridValue {
    const char* file;
    double step1;
    double step2;
};
const GridValue kGrids[] = {
    {"qdsu.grd", 12.5785, 26.8651},
    {"ekin.grd", 828.031, 1656.06},
    {"sdisp.grd", 0.00116796, 0.00116796},
    {"tsbb.grd", 10.0, 10.0},
    {"rainpause.grd", 0.0, 0.0},
};

// The fixture basin "basin8x6links": rows 2-5, columns 2-7 without (4, 4).
bool InDomain(int row, int column)
{
    return row >= 2 && row <= 5 && column >= 2 && column <= 7 && !(row == 4 && column == 4);
}

struct SealingRun : testsupport::ProgramRun {
    // The example with `steps` hourly steps on 20.4.2021 and `rain` mm in
    // each at every station.
    // With `soilWater` the soil-water model runs too (its meadow tilled as
    // the field, the fixture basin's own soil table).
    explicit SealingRun(int steps = 2, const std::string& rain = "40.00", bool soilWater = false)
    {
        if (soilWater) {
            MakeExample({"--meteo", "--module", "SiltingUpModel=1", "--module", "unsatzon_model=1"});
            Edit("VCF = 0.8 0.8;", "VCF = 0.19 0.19;");
            Edit("AltDep = 0 0;", "AltDep = 0 0; SoilTillage = 100;");
        } else {
            MakeExample({"--meteo", "--module", "SiltingUpModel=1"});
        }
        for (const char* name : {"zone.asc", "dem.asc", "river_links.asc", "regions.asc"}) {
            Write(name, testsupport::ReadFile(
                            testsupport::SourcePath(std::string("tests/settings/fixtures/basin8x6links/") + name)));
        }
        Edit("DefaultOutputDirectory = out/", "WriteAsciiGrids = 1\nDefaultOutputDirectory = out/");
        Edit("0       start hour\n1       start day\n1       start month\n2020    start year\n"
             "23      end hour\n2       end day\n1       end month\n2020    end year",
             "0       start hour\n20      start day\n4       start month\n2021    start year\n" +
                 std::to_string(steps - 1) + "       end hour\n20      end day\n4       end month\n2021    end year");
        for (const char* grid : {"sdisp.grd", "rainpause.grd", "ekin.grd", "tsbb.grd", "qdsu.grd"}) {
            const std::size_t at = control.find(std::string(grid) + " name of the");
            EXPECT_NE(at, std::string::npos) << grid;
            if (at != std::string::npos) control[control.find('\n', at) + 1] = '1';
        }
        Stations("precipitation.txt", rain);
        Stations("stations.txt", "10.0");
    }

    // Keeps the five header lines of a station file and gives every station
    // `value` in the hours 0..2 of 20.4.2021.
    void Stations(const std::string& name, const std::string& value)
    {
        const std::string row = value + " " + value + " " + value;
        Hours(name, {row, row, row});
    }
    // The same with one row of the three stations' values per hour from 0.
    void Hours(const std::string& name, const std::vector<std::string>& rows)
    {
        std::istringstream in(Read(name));
        std::string text;
        std::string line;
        for (int k = 0; k < 5 && std::getline(in, line); ++k) text += line + "\n";
        for (std::size_t hour = 0; hour < rows.size(); ++hour) {
            text += std::string("2021 04 20 ") + (hour < 10 ? "0" : "") + std::to_string(hour) + " " + rows[hour] +
                    "\n";
        }
        Write(name, text);
    }

    void Method(const std::string& lines) { Edit(kMethodLine, lines); }
    void AfterReadgrid(const std::string& text) { Edit(kReadgridLine, std::string(kReadgridLine) + "\n" + text); }

    // A constant variable grid more.
    void VariableGrid(const std::string& name, const std::string& value)
    {
        const std::size_t at = control.find("[variable_grids]\n");
        ASSERT_NE(at, std::string::npos);
        const std::size_t countAt = at + 17;
        const int count = std::stoi(control.substr(countAt));
        const std::size_t lineEnd = control.find('\n', countAt);
        control.replace(countAt, lineEnd - countAt, std::to_string(count + 1));
        const std::size_t next = control.find("\n[", countAt) + 1;
        control.insert(next, name + ".asc " + name + " 0 " + value + "\n0\n0\n");
    }

    std::vector<std::vector<double>> Grid(const std::string& name) const
    {
        return testsupport::ExampleBasinGridCells(Out(name));
    }

    // The per-zone columns ("3", "7") of the statistics rows after the header.
    std::vector<std::vector<double>> StatisticRows(const std::string& name) const
    {
        std::vector<std::vector<double>> rows;
        const auto lines = testsupport::ReadLines(Out(name));
        for (std::size_t k = 3; k < lines.size(); ++k) {
            std::istringstream in(lines[k]);
            double y = 0, m = 0, d = 0, h = 0, zone3 = 0, zone7 = 0;
            if (in >> y >> m >> d >> h >> zone3 >> zone7) rows.push_back({zone3, zone7});
        }
        return rows;
    }

    // Every domain cell of the grid holds `expected` (relative 1e-5).
    void ExpectEverywhere(const std::string& name, double expected) const
    {
        const auto cells = Grid(name);
        ASSERT_EQ(cells.size(), 7u) << name;
        int counted = 0;
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) {
                const double v = cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
                if (!InDomain(row, column)) {
                    EXPECT_EQ(v, -9999.0) << name << " " << row << "," << column;
                    continue;
                }
                ++counted;
                EXPECT_NEAR(v, expected, 1e-5 * std::max(1.0, std::fabs(expected)))
                    << name << " at " << row << "," << column;
            }
        }
        EXPECT_EQ(counted, 23) << name;
    }
};

// The three methods give the same cells and statistics: method 2 with the
// defaults read from the section, method 3 with the built-in formulas
// written as expressions.
struct MethodCase {
    const char* name;
    std::string methodLine;
    std::string after;
};
std::vector<MethodCase> Methods()
{
    return {
        {"method 1", kMethodLine, ""},
        {"method 2", "2       method", "65\n12.2\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19"},
        {"method 3", "3       method", std::string(kExpressions)},
    };
}

}  // namespace

TEST(SiltingUpRun, OneAndTwoStormStepsByEveryMethod)
{
    std::vector<std::pair<std::string, std::string>> firstMethod;  // out/ of method 1 after two steps
    for (const MethodCase& m : Methods()) {
        for (int steps : {1, 2}) {
            SCOPED_TRACE(std::string(m.name) + ", steps " + std::to_string(steps));
            SealingRun run(steps);
            run.Method(m.methodLine);
            if (!m.after.empty()) run.AfterReadgrid(m.after);
            run.Run();
            ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.FirstFatal();
            EXPECT_EQ(run.FirstFatal(), "");
            for (const GridValue& g : kGrids) run.ExpectEverywhere(g.file, steps == 1 ? g.step1 : g.step2);
            // The model's own statistics hold the same per zone, and each
            // step's water is the capacity plus the direct runoff.
            const auto rows = run.StatisticRows("qdsu.stat");
            ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps));
            const double capacity[2] = {27.421524, 13.134891};
            for (int s = 0; s < steps; ++s) {
                for (double zone : rows[static_cast<std::size_t>(s)]) {
                    EXPECT_NEAR(zone, s == 0 ? 12.5785 : 26.8651, 1e-4);
                    EXPECT_NEAR(zone + capacity[s], 40.0, 1e-4);
                }
            }
            const auto disposition = run.StatisticRows("sdisp.stat");
            ASSERT_EQ(disposition.size(), static_cast<std::size_t>(steps));
            EXPECT_NEAR(disposition.back()[0], 0.0012, 1e-9);
            // Every method prints the same files.
            if (steps == 2) {
                if (firstMethod.empty()) firstMethod = run.OutBytes();
                EXPECT_EQ(run.OutBytes(), firstMethod);
            }
        }
    }
}

// The expressions of the documentation give method 1's statistics byte for
// byte on a basin with dry hours and an untilled land use: O is 0 there and
// P 0 in a dry hour, so the documented Z is infinite and W is -inf, and
// only where they are used (tillage, rain above 0.05 mm/h) must they be
// finite. Columns 6 and 7 (in zone 3) are a meadow without tillage; the
// stations' rain differs, so some cells are dry while others are not.
TEST(SiltingUpRun, DocumentedExpressionsEqualMethodOneWithDryHoursAndNoTillage)
{
    const std::vector<std::string> rain = {"0.00 0.00 0.00", "20.00 6.00 0.00", "0.00 0.00 0.00",
                                           "3.00 0.04 12.00", "0.03 0.00 0.00", "40.00 40.00 40.00"};
    std::vector<std::string> landuse = {"ncols 8", "nrows 6", "xllcorner 3500000", "yllcorner 5500000",
                                        "cellsize 100", "NODATA_value -9999"};
    for (int row = 1; row <= 6; ++row) {
        std::string line;
        for (int column = 1; column <= 8; ++column) {
            line += std::string(column > 1 ? " " : "") +
                    (!InDomain(row, column) ? "-9999" : column >= 6 ? "2" : "1");
        }
        landuse.push_back(line);
    }
    std::vector<std::string> statistics[2];
    const MethodCase methods[] = {Methods()[0], Methods()[2]};
    for (std::size_t m = 0; m < 2; ++m) {
        SCOPED_TRACE(methods[m].name);
        SealingRun run(static_cast<int>(rain.size()));
        run.Hours("precipitation.txt", rain);
        run.Hours("stations.txt", std::vector<std::string>(rain.size(), "10.0 10.0 10.0"));
        std::string grid;
        for (const std::string& line : landuse) grid += line + "\n";
        run.Write("landuse.asc", grid);
        run.Edit("landuse.asc landuse 0 1\n0       output code (0: not written)\n0",
                 "landuse.asc landuse 0 1\n0       output code (0: not written)\n1");
        run.Edit("1       number of land-use entries", "2       number of land-use entries");
        run.Edit("}\n[soil_table]",
                 "}\n2 meadow method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 366;\n"
                 " Albedo = 0.2 0.2; rsc = 80 80; LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.19 0.19;\n"
                 " RootDepth = 0.2 0.2; AltDep = 0 0;\n}\n[soil_table]");
        run.Method(methods[m].methodLine);
        if (!methods[m].after.empty()) run.AfterReadgrid(methods[m].after);
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        EXPECT_EQ(run.FirstFatal(), "");
        // Sealed, dry and untilled cells all occur.
        const auto direct = run.Grid("qdsu.grd");
        const auto disposition = run.Grid("sdisp.grd");
        EXPECT_GT(direct[2][2], 0.0);
        EXPECT_GT(disposition[2][5], 0.0);
        EXPECT_EQ(disposition[2][6], 0.0);
        EXPECT_EQ(direct[2][7], 0.0);
        for (const char* name : {"qdsu.stat", "sdisp.stat"}) statistics[m].push_back(run.Read("out/" + std::string(name)));
        EXPECT_EQ(run.StatisticRows("qdsu.stat").size(), rain.size());
    }
    EXPECT_EQ(statistics[0], statistics[1]);
}

TEST(SiltingUpRun, TillageDayNoTillageAndNoRain)
{
    {
        SCOPED_TRACE("tilled on the day of the storm");
        SealingRun run(1);
        run.Edit("SoilTillage = 100;", "SoilTillage = 110;");
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        run.ExpectEverywhere("tsbb.grd", 0.3);
        run.ExpectEverywhere("sdisp.grd", 0.00227392);
    }
    {
        SCOPED_TRACE("a land use without tillage days is not sealed");
        SealingRun run(2);
        run.Edit(" SoilTillage = 100;", "");
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        for (const char* grid : {"tsbb.grd", "ekin.grd", "sdisp.grd", "qdsu.grd"}) run.ExpectEverywhere(grid, 0.0);
        for (const auto& row : run.StatisticRows("qdsu.stat")) EXPECT_EQ(row, (std::vector<double>{0.0, 0.0}));
    }
    {
        SCOPED_TRACE("0.05 mm/h is no rain");
        SealingRun run(2, "0.05");
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        run.ExpectEverywhere("rainpause.grd", 2.0 / 24.0);
        run.ExpectEverywhere("ekin.grd", 0.0);
        run.ExpectEverywhere("qdsu.grd", 0.0);
    }
}

// With the soil-water model the sealing's direct runoff runs off with the
// soil's infiltration excess: its direct flow is their sum in every cell.
TEST(SiltingUpRun, SoilWaterModelTakesTheSealingRunoff)
{
    SealingRun run(1, "40.00", true);
    for (const char* grid : {"qd.grd", "infex.grd"}) {
        const std::size_t at = run.control.find(std::string(grid) + " name of the grid");
        ASSERT_NE(at, std::string::npos) << grid;
        run.control[run.control.find('\n', at) + 1] = '1';
    }
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    const auto direct = run.Grid("qd.grd");
    const auto excess = run.Grid("infex.grd");
    const auto sealing = run.Grid("qdsu.grd");
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (!InDomain(row, column)) continue;
            const auto r = static_cast<std::size_t>(row);
            const auto c = static_cast<std::size_t>(column);
            EXPECT_NEAR(sealing[r][c], 12.5785, 1e-4);
            EXPECT_NEAR(direct[r][c], excess[r][c] + sealing[r][c], 1e-3) << row << "," << column;
        }
    }
}

// One listed code covers the subbasins before it: zone 3 takes the pause of
// code 7 and adds its energy up as zone 7 does.
TEST(SiltingUpRun, OneCodeCoversTheSubbasinsBeforeIt)
{
    SealingRun run(2);
    run.Edit("3 7     subbasin codes\n0.5 0.5", "7       subbasin codes\n0.5    ");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    run.ExpectEverywhere("ekin.grd", 1656.06);
}

TEST(SiltingUpRun, StartUpFailures)
{
    const std::string head = "\n-----------------error------------\n";
    const std::string help =
        "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
        "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and "
        "the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
        "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        int status;
        std::string fatal;
    };
    const std::string block = "3       method";
    const Case cases[] = {
        {"a code that is no subbasin", "3 7     subbasin codes\n0.5 0.5", "3 5 7\n0.5 0.5 0.5", 10,
         head + "error! there is no code 5 (from basin.ctl.intern) for a subbasin in SiltingUpModel" + help},
        {"two codes, one value", "3 7     subbasin codes\n0.5 0.5", "3 7\n0.5", 10,
         head + "error reading RainPause[7] for SiltingUpModel (minimum rainpause)" + help},
        {"no opening bracket", kReadgridLine, std::string(kReadgridLine) + "\nSiltingUpExpressions Z=1; }", 144,
         "error looking for opening bracket \"{\" after \"SiltingUpExpressions\" in control file "
         "\"basin.ctl.intern\""},
        {"no closing bracket", kReadgridLine, std::string(kReadgridLine) + "\nSiltingUpExpressions { Z=1;", 145,
         "error looking for closing bracket \"}\" after \"SiltingUpExpressions\" in control file "
         "\"basin.ctl.intern\""},
        {"no semicolon", kReadgridLine, std::string(kReadgridLine) + "\nSiltingUpExpressions { Z=1 }", 146,
         "no SiltingUpExpressios found (at least X, Y and Z must be initialized) in control file "
         "\"basin.ctl.intern\""},
        {"an expression that cannot be parsed", kReadgridLine,
         std::string(kReadgridLine) + "\nSiltingUpExpressions { Z=2,5; }", 147,
         head + "in instance SiltingUpModel\nexpression Z=2,5 could not be parsed correctly. Parser message: Error: "
                "Syntax error in part: ,5 (col 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SealingRun run(1);
        if (c.from == kReadgridLine) run.Method(block);
        run.Edit(c.from, c.to);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status);
        EXPECT_TRUE(run.Logged(0, c.fatal)) << run.FirstFatal();
        EXPECT_TRUE(testsupport::XmlWellFormed(run.Path("Orvan_Diag.xml")));
    }
    {
        SCOPED_TRACE("glacier grids");
        SealingRun run(1);
        run.VariableGrid("GlacierizedCells", "0");
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 2);
        EXPECT_TRUE(run.Logged(0,
                               "error: Silting-Up module cannot be used when glacier model is active. Remove grids for "
                               "glacier codes and glaciated cell fractions from the grid list"))
            << run.FirstFatal();
    }
}

// Results and parameters that no sealing allows: an expression block
// whose capacity V is negative or not finite, or whose Z or W is not
// finite, stops the step (403) naming the expressions, the result and the
// cell before any grid is written; method 2 refuses a negative capacity
// parameter at start-up (17).
TEST(SiltingUpRun, ValuesNoSealingAllows)
{
    const std::string head = "\n-----------------error------------\nin instance SiltingUpModel\n";
    const std::string z = "Z = 0.013*(100*L)^-1.03*K^0.7*O^-0.19;";
    const std::string w = "W = 11.89+8.73*LOG10(P);";
    const std::string v = "V = (12.2*K^0.52*(100*L)^-0.64+(65-12.2*K^0.52*(100*L)^-0.64)*EXP(-Z*Q))*R/60;";
    struct Case {
        const char* name;
        std::string block;
        std::string fatal;  // the FATAL entry begins with it
    };
    const Case cases[] = {
        {"V negative", z + " " + w + " V=-5;", head + "the expressions up to V=-5 give V = -5 at row 2, column 2"},
        {"V not finite", z + " " + w + " V=-1/0;", head + "the expressions up to V=-1/0 give V = "},
        {"Z and W not finite", "Z=0/0;W=0/0; " + v, head + "the expressions up to W=0/0 give Z = "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SealingRun run(1);
        run.Method("3       method");
        run.AfterReadgrid("SiltingUpExpressions { " + c.block + " }");
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 403 % 256) << run.result.out;
        EXPECT_TRUE(run.LoggedStart(0, c.fatal)) << run.FirstFatal();
        for (const auto& [name, bytes] : run.OutBytes()) EXPECT_EQ(bytes.find("nan"), std::string::npos) << name;
    }
    // Method 2's parameters, A to H, one per line.
    const Case method2[] = {
        {"method 2, A below 0", "-10\n12.2\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19",
         "in [SiltingUpModel] of control file \"basin.ctl.intern\": parameter A for method 2 is -10; it must be a "
         "finite number of 0 or more"},
        // F raises 100 sand to its power: 1e5 made the disposition inf.
        {"method 2, an exponent beyond any measured one", "10\n12.2\n0.52\n-0.64\n0.013\n1e5\n0.7\n-0.19",
         "error in control file basin.ctl.intern, [SiltingUpModel]: \"parameter F for method 2\" is "},
    };
    for (const Case& c : method2) {
        SCOPED_TRACE(c.name);
        SealingRun run(1);
        run.Method("2       method");
        run.AfterReadgrid(c.block);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 17) << run.result.out;
        EXPECT_TRUE(run.LoggedStart(0, c.fatal)) << run.FirstFatal();
    }
}

namespace {

// The example on 200 x 200 cells of 100 m (a frame of nodata, zone 3 west
// and zone 7 east of column 100, the elevation rising by 1 m a column, link
// 1 in row 3, columns 2 and 3, regions 1 and 2 by the same halves) with
// rain of 10, 40 and 80 mm at the three stations, so that the cells differ.
void LargeBasin(SealingRun& run)
{
    const auto grid = [](double (*value)(int, int)) {
        std::string text = "ncols 200\nnrows 200\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\n"
                           "NODATA_value -9999\n";
        for (int row = 1; row <= 200; ++row) {
            for (int column = 1; column <= 200; ++column) {
                text += std::to_string(static_cast<int>(value(row, column))) + (column < 200 ? " " : "\n");
            }
        }
        return text;
    };
    static const auto frame = [](int row, int column) { return row == 1 || row == 200 || column == 1 || column == 200; };
    run.Write("zone.asc", grid([](int r, int c) { return frame(r, c) ? -9999.0 : (c <= 100 ? 3.0 : 7.0); }));
    run.Write("dem.asc", grid([](int, int c) { return 500.0 + c; }));
    run.Write("river_links.asc", grid([](int r, int c) { return frame(r, c) ? -9999.0 : (r == 3 && c <= 3 ? 1.0 : 0.0); }));
    run.Write("regions.asc", grid([](int, int c) { return c <= 100 ? 1.0 : 2.0; }));
    std::istringstream in(run.Read("precipitation.txt"));
    std::string text;
    std::string line;
    for (int k = 0; k < 5 && std::getline(in, line); ++k) text += line + "\n";
    for (int hour = 0; hour <= 2; ++hour) text += "2021 04 20 0" + std::to_string(hour) + " 10.0 40.0 80.0\n";
    run.Write("precipitation.txt", text);
}

}  // namespace

// Methods 1 and 3 on 200 x 200 cells: the grids and statistics of one
// thread and of four agree byte for byte, and an expression that fails for
// some cells only is reported for the same cell.
TEST(SiltingUpRun, IdenticalForAnyThreadCount)
{
    struct Case {
        const char* name;
        std::string methodLine;
        std::string after;
        int status;
    };
    const Case cases[] = {
        {"method 1", kMethodLine, "", 0},
        {"method 3", "3       method", std::string(kExpressions), 0},
        // (1/(P>50))! is 1 where it rains more than 50 mm/h, else the
        // factorial of an infinity.
        {"method 3, failing where the rain is 50 mm/h or less", "3       method",
         "SiltingUpExpressions { Y = (1/(P>50))!; Z = 0.001; W = 20; V = 10; }", 147},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::pair<std::string, std::string>>> outputs;
        std::vector<std::vector<std::string>> reports;
        for (const char* threads : {"1", "4"}) {
            SealingRun run(2);
            LargeBasin(run);
            run.Method(c.methodLine);
            if (!c.after.empty()) run.AfterReadgrid(c.after);
            run.threads = threads;
            run.Run();
            ASSERT_EQ(run.result.exitStatus, c.status) << run.FirstFatal();
            outputs.push_back(run.OutBytes());
            std::vector<std::string> report = run.LinesOfLevel(0);
            for (const std::string& line : run.messages) {
                if (line.find("failed first at row") != std::string::npos) report.push_back(line);
            }
            reports.push_back(report);
        }
        EXPECT_EQ(outputs[0], outputs[1]);
        EXPECT_EQ(reports[0], reports[1]);
        if (c.status != 0) {
            ASSERT_FALSE(reports[0].empty());
            EXPECT_NE(reports[0].back().find("Y=(1/(P&gt;50))! failed first at row 2, column "), std::string::npos)
                << reports[0].back();
            EXPECT_EQ(reports[0].front(),
                      testsupport::DiagLine(0, "\n-----------------error------------\nin instance SiltingUpModel\n"
                                               "expression Y=(1/(P>50))! could not be parsed correctly. Parser "
                                               "message: Error: Integer value expected in function factorial (col -1)"));
        } else {
            const auto qdsu = std::find_if(outputs[0].begin(), outputs[0].end(),
                                           [](const auto& file) { return file.first == "qdsu.grd"; });
            ASSERT_NE(qdsu, outputs[0].end());
            EXPECT_GT(qdsu->second.size(), 200u * 200u);
        }
    }
}

}  // namespace siltingup_run_test
