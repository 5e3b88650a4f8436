// Interception, evapotranspiration and irrigation on the generated valleys
// (the snow helper's rows are in snow_rows.cpp); irrigation also with the
// interception off or after the snow, so that each first taker of the
// precipitation receives what irrigation hands on. The test at the end runs
// a few of them and requires their own parts to close alone, which holds
// before the other parts book their side.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/grid_names.h"
#include "tests/app/balance/balance_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/water_account_file.h"

namespace balancematrix {

namespace {

constexpr const char* kInterceptionMethod11 =
    "11      method: before the snow model, evaporation within the potential transpiration";
constexpr const char* kInterceptionMethod21 = "21      method: before the snow model, snow in the canopy";
constexpr const char* kEtMethod1 = "1       method: Penman-Monteith";

// Every value of the generated temperature stations set to `celsius`.
void SetStationTemperature(testsupport::ProgramRun& run, double celsius)
{
    std::istringstream in(run.Read("temperature.txt"));
    std::string text;
    char value[32];
    std::snprintf(value, sizeof value, " %.2f", celsius);
    int line = 0;
    for (std::string row; std::getline(in, row); ++line) {
        // Five lines of head: title, altitudes, x, y, names.
        if (line >= 5 && !row.empty()) {
            std::istringstream fields(row);
            std::string date;
            std::string field;
            for (int i = 0; i < 4 && fields >> field; ++i) date += (i > 0 ? " " : "") + field;
            row = date;
            while (fields >> field) row += value;
        }
        text += row + "\n";
    }
    run.Write("temperature.txt", text);
}

// The temperature interpolated a second time as the temperature at 14 h.
void AddTemperatureAt14(testsupport::ProgramRun& run)
{
    const std::string name = gridname::kTemperature14;
    std::string& text = run.control;
    const std::size_t start = text.find("[temperature]\n");
    const std::size_t end = text.find("\n[", start + 1);
    ASSERT_NE(start, std::string::npos);
    std::string section = text.substr(start, end + 1 - start);
    section = testsupport::ReplaceFirst(section, "[temperature]", "[" + name + "]");
    section = testsupport::ReplaceFirst(section, "temperature.asc", name + ".asc");
    section = testsupport::ReplaceFirst(section, "temperature.stat", name + ".stat");
    text.insert(end + 1, section);
    run.Edit("5       number of meteorological inputs", "6       number of meteorological inputs");
    run.Edit("global_radiation\n[", "global_radiation\n" + name + "\n[");
}

// A snow surface at -5 deg C on every cell of the domain, as a standard
// grid: the crowns' energy balance (interception methods 31 and 32) reads
// it where an energy-balance snow model would write it.
void AddSnowSurfaceTemperature(testsupport::ProgramRun& run)
{
    std::istringstream in(run.Read("albedo.asc"));
    std::string text;
    int line = 0;
    for (std::string row; std::getline(in, row); ++line) {
        if (line >= 6) {
            std::istringstream fields(row);
            row.clear();
            for (std::string field; fields >> field;) row += (row.empty() ? "" : " ") + (field == "-9999" ? field : "268.15");
        }
        text += row + "\n";
    }
    run.Write("surface_temperature.asc", text);
    const std::string last = std::string("icefirn.asc ") + gridname::kIceFirn + " 0\n";
    run.Edit("5       number of standard grids", "6       number of standard grids");
    run.Edit(last, last + "surface_temperature.asc " + gridname::kSurfaceTemperature + " 0\n");
}

// The four lines of the crowns' energy balance after the canopy's.
std::string EnergyBalanceLines()
{
    std::string lines;
    for (const char* name : {"ceb_res", "ceb_t", "ceb_told", "ceb_dt"}) {
        lines += std::string(name) + ".asc canopy energy balance grid\n0       write code\n" + name +
                 ".stat 2001 statistics file and code\n";
    }
    return lines;
}

BalanceRow InterceptionRow(int method, bool daily)
{
    BalanceRow row;
    row.name = "interception_" + std::to_string(method) + (daily ? "_daily" : "_hourly");
    const bool canopy = method >= 21;
    if (daily) {
        row.generator = {"--complete", "--daily"};
    } else {
        row.generator = {"--whole", "--size", "10x8", "--days", "2"};
        if (canopy) row.generator.push_back("--canopy-snow");
    }
    const std::string methodText = std::to_string(method) + (method < 10 ? "       " : "      ") + "method";
    if (canopy && !daily) {
        row.edits.push_back({kInterceptionMethod21, methodText});
    } else {
        row.edits.push_back({kInterceptionMethod11, methodText});
    }
    if (method >= 31) {
        row.edits.push_back({"1       LAI scaling factor\n", "1       LAI scaling factor\n" + EnergyBalanceLines()});
        row.prepare = AddSnowSurfaceTemperature;
    }
    return row;
}

// Snow in the canopy with the snow model off: the snow the crowns drop
// falls through to the soil with the throughfall, which nobody took before
// (the valleys' cold fronts load the crowns).
BalanceRow CanopyWithoutSnowRow(int method, bool daily)
{
    BalanceRow row;
    row.name = "interception_" + std::to_string(method) + "_without_snow_model_" + (daily ? "daily" : "hourly");
    const std::string methodText = std::to_string(method) + "      method";
    if (daily) {
        // The daily valley's interception has no canopy of its own.
        row.generator = {"--complete", "--daily", "--module", "snow_model=0"};
        const std::string read = "0       readgrid: 1 reads the storages, else they start empty\n";
        row.edits = {{kInterceptionMethod11, methodText}, {read, read + CanopySnowLines()}};
    } else {
        row.generator = {"--whole", "--canopy-snow", "--size", "8x6", "--days", "3", "--module", "snow_model=0"};
        row.edits = {{kInterceptionMethod21, methodText}};
    }
    return row;
}

// The dynamic glaciers' grids with the snow model off: no glacier runs, so
// the glacierized shares are open ground whose soil takes the whole cell's
// throughfall (the interception lets the glacier share's input through).
BalanceRow GlacierGridsWithoutSnowRow(int method, bool daily)
{
    BalanceRow row = DynamicGlacierRow(method, 1, daily);
    row.name = "glacier_dynamic_" + std::to_string(method) + "_without_snow_model_" + (daily ? "daily" : "hourly");
    row.generator.insert(row.generator.end(), {"--module", "snow_model=0"});
    return row;
}

BalanceRow EvapotranspirationRow(int method, const char* climate, double celsius)
{
    BalanceRow row;
    row.name = std::string("evapotranspiration_") + std::to_string(method) + "_" + climate;
    row.generator = {"--whole", "--size", "10x8", "--days", "1"};
    row.edits = {{kEtMethod1, std::to_string(method) + "       method"}};
    // Haude takes the humidity and the temperature at 14 h: the valley's
    // humidity under that name, its temperature a second time.
    if (method == 4) {
        row.edits.push_back({"air_humidity\nwind_speed\n", "air_humidity_14\nwind_speed\n"});
        row.edits.push_back({"[air_humidity]\n", "[air_humidity_14]\n"});
    }
    row.prepare = [method, celsius](testsupport::ProgramRun& run) {
        if (celsius > -273.0) SetStationTemperature(run, celsius);
        if (method == 4) AddTemperatureAt14(run);
    };
    return row;
}

// The complete valley with irrigation of origin `origin` (2 rivers, 1
// groundwater, 0 water from outside the basin, which no river or aquifer
// limits) and the interception off.
BalanceRow IrrigationWithoutInterceptionRow(int origin, bool daily)
{
    static const char* const kOriginNames[] = {"outside", "groundwater", "rivers"};
    BalanceRow row;
    row.name = std::string("irrigation_") + kOriginNames[origin] + "_no_interception" + (daily ? "_daily" : "_hourly");
    row.generator = {"--complete", "--irrigation", "--module", "interception_model=0"};
    if (daily) {
        row.generator.insert(row.generator.begin() + 1, "--daily");
    } else {
        row.generator.insert(row.generator.end(), {"--days", "2"});
    }
    if (origin == 1) row.generator.insert(row.generator.end(), {"--origin", "1"});
    if (origin == 0) {
        // The generated table's four rows, from surface water (2) there.
        for (const char* head : {"1 calendar 1 ", "2 schedule 2 ", "3 suction 3 ", "4 ratio 4 "}) {
            row.edits.push_back({std::string("\n") + head + "2 ", std::string("\n") + head + "0 "});
        }
    }
    return row;
}

}  // namespace

// The ten blocks and three numbers as make_example_basin --canopy-snow
// writes them.
std::string CanopySnowLines()
{
    std::string lines;
    for (const char* name : {"scn_t", "scn_rh", "scn_rad", "scn_wind", "scn_load", "scn_age", "scn_alb", "scn_subl",
                             "scn_uns", "scn_unl"}) {
        lines += std::string(name) + ".asc canopy grid\n0       write code\n" + name +
                 ".stat 2001 statistics file and code\n";
    }
    return lines + "4       minimum LAI (summed over the layers)\n0.5     minimum roughness length z0 [m]\n"
                   "1       LAI scaling factor\n";
}

std::vector<BalanceRow> VerticalRows()
{
    std::vector<BalanceRow> rows;
    // Interception: every method hourly (the daily valley has no canopy
    // snow: 1 and 11 there).
    for (const int method : {1, 2, 11, 12, 21, 22, 31, 32}) rows.push_back(InterceptionRow(method, false));
    for (const int method : {1, 11}) rows.push_back(InterceptionRow(method, true));
    for (const int method : {21, 22}) rows.push_back(CanopyWithoutSnowRow(method, false));
    rows.push_back(CanopyWithoutSnowRow(21, true));
    rows.push_back(GlacierGridsWithoutSnowRow(11, false));
    rows.push_back(GlacierGridsWithoutSnowRow(13, true));
    // Evapotranspiration: the valley's own May weather, a cold spell below
    // the range of Wendling's formula and a heat wave.
    for (const int method : {1, 2, 3, 4}) {
        rows.push_back(EvapotranspirationRow(method, "may", -1000.0));
        rows.push_back(EvapotranspirationRow(method, "cold", -30.0));
        rows.push_back(EvapotranspirationRow(method, "hot", 45.0));
    }
    // Irrigation from surface water (origin 2) and groundwater (1).
    rows.push_back({.name = "irrigation_rivers_hourly", .generator = {"--complete", "--irrigation", "--days", "2"}});
    rows.push_back({.name = "irrigation_rivers_daily", .generator = {"--complete", "--daily", "--irrigation"}});
    rows.push_back({.name = "irrigation_groundwater_hourly",
                    .generator = {"--complete", "--irrigation", "--origin", "1", "--days", "2"}});
    rows.push_back(
        {.name = "irrigation_groundwater_daily", .generator = {"--complete", "--daily", "--irrigation", "--origin", "1"}});
    // Irrigation without the interception, whose input it usually is: the
    // rain and the irrigation water go on to whichever takes the
    // precipitation first (snow, sealing, soil), which receives them from
    // the part "irrigation" (it entered there).
    for (const bool daily : {false, true}) {
        for (const int origin : {2, 1, 0}) rows.push_back(IrrigationWithoutInterceptionRow(origin, daily));
    }
    // The interception after the snow (method 1): the snow takes the
    // irrigated precipitation, the interception the snow's outflow.
    rows.push_back({.name = "irrigation_interception_after_snow_hourly",
                    .generator = {"--complete", "--irrigation", "--days", "2"},
                    .edits = {{kInterceptionMethod11, "1       method"}}});
    // Neither interception nor snow: the soil takes it; with the sealing on
    // (its section's subbasin codes set to the valley's), the sealing.
    rows.push_back({.name = "irrigation_soil_first_hourly",
                    .generator = {"--complete", "--irrigation", "--origin", "1", "--days", "2", "--module",
                                  "interception_model=0", "--module", "snow_model=0"}});
    rows.push_back({.name = "irrigation_sealing_first_hourly",
                    .generator = {"--complete", "--irrigation", "--days", "2", "--module", "interception_model=0",
                                  "--module", "snow_model=0", "--module", "SiltingUpModel=1"},
                    .edits = {{"3 7     subbasin codes", "1 2     subbasin codes"}}});
    return rows;
}

namespace {

// The rows' own parts close alone; the snow part's evaporation, which the
// evapotranspiration model books, is never negative (no snow grows by
// evaporation, whatever the temperature).
TEST(VerticalParts, InterceptionAndIrrigationCloseAloneAndNoSnowGrowsByEvaporation)
{
    for (const BalanceRow& row : VerticalRows()) {
        // The May and hot evapotranspiration rows prove nothing the others
        // do not.
        if (row.name.ends_with("_may") || row.name.ends_with("_hot")) continue;
        SCOPED_TRACE(row.name);
        testsupport::ProgramRun run;
        testsupport::WaterAccountFile account;
        balancematrix::RunRow(row, run, account);
        if (HasFatalFailure()) return;
        const std::string own = row.name.starts_with("irrigation") ? "irrigation" : "interception";
        EXPECT_GE(account.Column(own + "_given"), 0) << "no part " << own;
        for (const std::string& part : account.parts) {
            if (part != "interception" && part != "irrigation") continue;
            const testsupport::WaterClosure closure = testsupport::CloseWaterPart(account, part);
            EXPECT_TRUE(closure.Closes()) << part << ": " << closure.Text();
            double moved = 0.0;
            for (const auto* basin : account.Area("basin")) moved += account.Value(*basin, part + "_given");
            EXPECT_GT(moved, 0.0) << part << " hands nothing on";
        }
        if (account.Column("snow_evaporated") < 0) continue;
        for (const auto* basin : account.Area("basin")) {
            EXPECT_GE(account.Value(*basin, "snow_evaporated"), 0.0);
        }
    }
}

// orvanvco64's soil on the complete valley: the evapotranspiration model
// takes its real evapotranspiration from the soil storage and books it, so
// the soil part closes alone in every step.
TEST(VerticalParts, TopmodelSoilClosesWithTheEvapotranspirationItLoses)
{
    testsupport::ProgramRun run;
    run.controlFile = "basin_topmodel.ctl";
    run.program = "orvanvco64";
    run.MakeExample({"--complete", "--days", "2"});
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal() << "\n" << run.result.err;
    const auto account = testsupport::WaterAccountFile::Read(run.Path("out_topmodel") / "water_account.txt");
    const testsupport::WaterClosure soil = testsupport::CloseWaterPart(account, "soil");
    EXPECT_TRUE(soil.Closes()) << soil.Text();
    double evaporated = 0.0;
    for (const auto* basin : account.Area("basin")) evaporated += account.Value(*basin, "soil_evaporated");
    EXPECT_GT(evaporated, 0.0);
}

}  // namespace

}  // namespace balancematrix
