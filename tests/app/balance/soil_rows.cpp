// The soil-water model of orvanvzo64 (unsatzone/): methode 2 and 3 (one and
// several internal steps), 1, 2 and 4 sub-intervals per model step, hourly
// and daily, with heat transfer, on the generated valleys.
//
// The soil part's own test (SoilParts below) runs each row and requires
// the part "soil" alone to close step by step: what the soil entered,
// received, gave and evaporated against the change of what it holds. The
// whole closes only once every neighbour books its side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/balance/balance_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/water_account_file.h"

namespace balancematrix {

namespace {

using testsupport::ProgramRun;

const std::vector<std::string> kSmallWhole = {"--whole", "--size", "8x6", "--days", "2"};

std::vector<std::string> Whole(std::vector<std::string> more)
{
    std::vector<std::string> args = kSmallWhole;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

void StretchFlowTimes(ProgramRun& run)
{
    std::istringstream in(run.Read("flow.asc"));
    std::ostringstream text;
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) text << line << "\n";
    while (std::getline(in, line)) {
        std::istringstream values(line);
        std::string cell;
        for (bool first = true; values >> cell; first = false) {
            text << (first ? "" : " ") << (cell == "-9999" ? cell : std::to_string(6 * std::stoi(cell)));
        }
        text << "\n";
    }
    run.Write("flow.asc", text.str());
}

namespace {

std::pair<std::string, std::string> SubIntervals(int n)
{
    return {"1       sub-steps per model step", std::to_string(n) + "       sub-steps per model step"};
}

// The heat transfer's method in place of the generated implicit 11.
std::pair<std::string, std::string> HeatMethod(int method)
{
    std::string value = std::to_string(method);
    return {"11      method: implicit", value + std::string(8 - value.size(), ' ') + "method: implicit"};
}

// The six header lines of an ASCII grid of the run's folder, into
// `header`, and its cells as the file spells them.
std::vector<std::string> GridTokens(ProgramRun& run, const std::string& name, std::vector<std::string>& header)
{
    std::istringstream in(run.Read(name));
    header.assign(6, "");
    for (std::string& line : header) std::getline(in, line);
    std::vector<std::string> cells;
    for (std::string v; in >> v;) cells.push_back(v);
    return cells;
}

// The river exchange on the complete valley: every river cell (a river
// depth above 0) linked to its own subbasin's reach, a river bed leakage of
// 1e-6 1/s, the given surface water interaction parameter.
void RiverExchange(ProgramRun& run, int parameter)
{
    std::vector<std::string> header;
    const std::vector<std::string> zone = GridTokens(run, "zone.asc", header);
    const std::vector<std::string> depth = GridTokens(run, "river_depth.asc", header);
    ASSERT_EQ(zone.size(), depth.size());
    std::string links;
    std::string kolmation;
    for (const std::string& line : header) {
        links += line + "\n";
        kolmation += line + "\n";
    }
    const std::size_t columns = std::stoul(header[0].substr(header[0].find_first_of("0123456789")));
    for (std::size_t i = 0; i < zone.size(); ++i) {
        const bool river = depth[i] != "-9999" && std::stod(depth[i]) > 0.0;
        const char* end = (i + 1) % columns == 0 ? "\n" : " ";
        links += (river ? zone[i] : std::string("-9999")) + end;
        kolmation += (zone[i] != "-9999" ? std::string("1e-6") : zone[i]) + end;
    }
    run.Write("river_links.asc", links);
    run.Write("kolmation.asc", kolmation);
    run.Edit("21       number of standard grids", "23       number of standard grids\nriver_links.asc river_links 0\n"
                                                   "kolmation.asc kolmation 0");
    run.Edit("0       surface water interaction parameter",
             std::to_string(parameter) + "       surface water interaction parameter");
}

// The lake's cells of the complete valley as the terrain method wants them:
// the elevation grid their common surface (DEM + MAXPOND), which the soil
// model lowers by the depth again.
void LakeSurfaceAsElevation(ProgramRun& run)
{
    std::vector<std::string> header;
    const std::vector<std::string> lake = GridTokens(run, "lake.asc", header);
    const std::vector<std::string> depth = GridTokens(run, "maxpond.asc", header);
    std::vector<std::string> dem = GridTokens(run, "dem.asc", header);
    ASSERT_EQ(lake.size(), dem.size());
    ASSERT_EQ(depth.size(), dem.size());
    const std::size_t columns = std::stoul(header[0].substr(header[0].find_first_of("0123456789")));
    std::string text;
    for (const std::string& line : header) text += line + "\n";
    int cells = 0;
    for (std::size_t i = 0; i < dem.size(); ++i) {
        if (lake[i] != "-9999") {
            char top[32];
            std::snprintf(top, sizeof top, "%.4f", std::stod(dem[i]) + std::stod(depth[i]));
            dem[i] = top;
            ++cells;
        }
        text += dem[i] + ((i + 1) % columns == 0 ? "\n" : " ");
    }
    ASSERT_GT(cells, 1) << "the valley has a lake of several cells";
    run.Write("dem.asc", text);
    run.Edit("1       initialization method: grids as given", "2       initialization method: terrain");
}

// The complete valley's lake without its reservoir: no lake of the routing.
const std::pair<std::string, std::string> kWithoutReservoir = {
    "SP 1 (file = res1.txt, V0 = 5000, A0 = 20000, W0 = 5, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 600)\n", ""};
const std::pair<std::string, std::string> kTerrainMethod = {"1       initialization method: grids as given",
                                                            "2       initialization method: terrain"};

// A grid rule of the data assimilation setting the ponds ("ponding_storage")
// of every cell to 5 mm at 3:00 of the first day, at daily steps on the
// second day.
void AssimilatePonds(ProgramRun& run, bool daily)
{
    run.WriteBasinGrid("pond5.asc", "5");
    run.Write("pond.lst", std::string("observed ponds\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\n"
                                      "YYYY MM DD HH 5500300\nYYYY MM DD HH map\n") +
                              (daily ? "2001 5 2 0" : "2001 5 1 3") + " pond5.asc\n");
    run.control += std::string("[data_assimilation]\n1       flow control parameter\n") + (daily ? "1440" : "60") +
                   "    time interval\n1\ngrid {\n  grid-ID = ponding_storage;\n  listfilename = pond.lst;\n}\n";
}

// methode 3 on a generated soil of methode 2, with the dynamic step's values.
const std::pair<std::string, std::string> kMethode3 = {"2       methode", "3       methode"};
const std::pair<std::string, std::string> kDynamicStep = {
    "state.txt name of the storage content file\n",
    "state.txt name of the storage content file\n60      minimum dynamic time step [s]\n"
    "substeps.stat 0    statistics file and code of the internal steps (1000 or less: none)\n"
    "substeps.grd name of the grid of internal steps\n0       write code (0: not written)\n"};

}  // namespace

// Layered snow on the heat transfer of --whole --heat: three layers of one
// snow type, every output off.
void AddLayeredSnow(ProgramRun& run)
{
    std::string section = "[LayeredSnowModel]\n1       switch\n1       method\n400     max density\n500     max density\n"
                          "-1      dTOffsetFreshSnow [K]\n0       dDrainageDensitiySnow\n"
                          "0.1     dWaterHoldingCapacity\n0       dSEeffectiveness\n1       dSEeffectivenessSoil\n";
    for (const char* name : {"swes.stk", "swel.stk", "tsnow.stk", "thsnow.stk", "hhsnow.stk", "hgsnow.stk",
                             "qusnow.stk", "thick.stk", "dens.stk", "upper.grd"}) {
        section += std::string(name) + "\n0\n";
    }
    section += "[LayeredSnowProperties]\n1       number of snow types\n1 snow method MultipleHorizons {\n"
               "  layers = 1 1 1;\n"
               "  ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 10; Par_n = 2; Par_tau = 0.5;\n"
               "  thickness = 0.1; DryDensity = 100;\n}\n";
    run.control += section;
}

// The heat transfer section of --whole --heat (method 11, sub-steps of
// 60 s to 30 min), every output off, before the surface routing's.
void AddHeatTransfer(ProgramRun& run)
{
    std::string heat = "[heat_transfer]\n1       switch\n11      method: implicit\n0\n0\n";
    for (const char* v : {"12", "-0.007", "800", "1500", "0.58", "1e-10", "0.5562", "2.33", "4187", "1940", "2090",
                          "334000", "1000", "1.22", "0.5", "60", "1800", "1", "1"}) {
        heat += std::string(v) + "\n";
    }
    heat += "soiltemp.txt\nthaw.stat 0\nsoiltemp.stk\n0\nthaw.grd\n0\nse.stk\n0\n";
    run.Edit("[SurfaceRoutingModel]", heat + "[SurfaceRoutingModel]");
}

namespace {

// A grid of the 8 x 6 profile basin with one value everywhere.
std::string ProfileGrid(double value)
{
    std::string text = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) text += std::to_string(value) + (column < 8 ? " " : "\n");
    }
    return text;
}

// The soil column's profile basin (tests/unsatzone/fixtures/uz-profile) in
// place of the generated one, with heat transfer 11 and the vegetation
// coupling: an "isArcVegType" soil, ice wedges from `upper` to `lower` m,
// `days` daily steps at `celsius` with `rainMm` of rain a day, the season
// window over all of them so that the core runs on the last.
void ProfileWithIceWedges(ProgramRun& run, double upper, double lower, int days, double celsius,
                          double rainMm = 1.0)
{
    const std::filesystem::path fixture = testsupport::SourcePath("tests/unsatzone/fixtures/uz-profile");
    for (const auto& file : std::filesystem::directory_iterator(fixture)) {
        std::filesystem::copy_file(file.path(), run.Path(file.path().filename().string()),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    run.control = testsupport::ReadFile(fixture / "basin.ctl");
    run.Edit("DefaultOutputDirectory = out/\n", "DefaultOutputDirectory = out/\nWriteWaterAccount = 1\n");
    std::string heat = "[heat_transfer]\n1       switch\n11       method\n0\n0\n";
    for (const char* v : {"12", "-0.007", "800", "1500", "0.58", "1e-10", "0.5562", "2.33", "4187", "1940", "2090",
                          "334000", "1000", "1.22", "0.5", "60", "1800", "1", "1"}) {
        heat += std::string(v) + "\n";
    }
    heat += "temperature.txt\nthaw.stat 0\ntemper.stk\n0\nthaw.grd\n0\nse.stk\n0\n";
    run.Edit("[SurfaceRoutingModel]", heat + "[SurfaceRoutingModel]");
    run.Edit("10      end day", std::to_string(days) + "      end day");
    run.Edit("4       number of standard grids\n",
             "9       number of standard grids\navfrac.asc ArcVeg_Fraction_1 0\navbio.asc ArcVeg_Biomass_1 0\n"
             "avret.asc ArcVeg_Retrans_1 0\niwu.asc IceWedgeUpperDepth 0\niwl.asc IceWedgeLowerDepth 0\n");
    run.Edit("psi_FC = 345;", "psi_FC = 345; isArcVegType = 1;");
    run.Edit("AltDep = 0 0 0 0;\n",
             "AltDep = 0 0 0 0;\n  ArcVegBNratio = 10; ArcVegMaxBio = 1000; ArcVegRetran = 0.5; "
             "ArcVegFoliarProp = 0.5;\n  ArcVegPropN = 0.02; ArcVegSenesce = 0.1; ArcVegSeedMaxProb = 0 0 "
             "0 0 0 0 0;\n  ArcVegUptakeEfficiency = 1 1 1 1 1;\n");
    std::string arcVeg = "[ArcVegIntegration]\n1       switch\n1       start day\n" + std::to_string(days) +
                         "      end day\n7       waiting\n1 5     climate zones and periods\n0 0 0 0 0\n"
                         "1       AVActClim\n1       AVLUSEType\n2       AVLayerCnt\n1000    AVSoilDryDensity\n";
    for (const char* name : {"excess.stk", "gdd.grd", "inmax.grd", "inhlp.stk", "tdavg.grd", "indavg.grd",
                             "snowfree.grd", "pgp.grd", "inscal.stk", "nmin.stk", "nmintot.grd", "son.grd"}) {
        arcVeg += std::string(name) + "\n0\n";
    }
    run.control += arcVeg;
    std::string temperature = "temperature\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nstation\n";
    std::string precipitation = "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\n"
                                "station\n";
    for (int day = 1; day <= days + 1; ++day) {
        char date[32];
        std::snprintf(date, sizeof date, "2001 %02d %02d 00 ", day <= 31 ? 1 : 2, day <= 31 ? day : day - 31);
        temperature += date + std::to_string(celsius) + "\n";
        precipitation += std::string(date) + std::to_string(rainMm) + "\n";
    }
    run.Write("temperature.txt", temperature);
    run.Write("precipitation.txt", precipitation);
    run.Write("avfrac.asc", ProfileGrid(1.0));
    run.Write("avbio.asc", ProfileGrid(100.0));
    run.Write("avret.asc", ProfileGrid(2.0));
    run.Write("iwu.asc", ProfileGrid(upper));
    run.Write("iwl.asc", ProfileGrid(lower));
}

// The lower boundary of the heat transfer at -8 deg C: the soil freezes
// from below.
const std::pair<std::string, std::string> kFrozenBelow = {"12      dTModLowBoundBase", "-8      dTModLowBoundBase"};

// Dynamic phenology on the meadow: the season starts on the first day, the
// root zone deepens from 0.3 toward 1.5 m, and the reset on the third day
// takes it back to 0.3 m (the start written daily).
const std::pair<std::string, std::string> kPhenologyMeadow = {
    "1 meadow method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = 1 366;\n"
    " Albedo = 0.2 0.2; rsc = 60 60; LAI = 3 3; Z0 = 0.1 0.1; VCF = 0.9 0.9;\n RootDepth = 0.5 0.5; AltDep = 0 0;",
    "1 meadow method DynamicPhenology_1 {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = 1 -1 2 366;\n"
    " F* = 5; DP1_T_Bf = -20; DP1_t1_dorm = 1; JDReset_TStart = 123; maxStartJDforDP1 = 200;\n"
    " Albedo = 0.2 0.2 0.2 0.2; rsc = 60 60 50 50; LAI = 1 1 5 1; Z0 = 0.1 0.1 0.1 0.1; VCF = 0.5 0.5 0.9 0.5;\n"
    " RootDepth = 0.3 0.3 1.5 0.3; AltDep = 0 0 0 0;"};
const std::pair<std::string, std::string> kPhenologyStart = {
    "0       number of variable grids\n", "1       number of variable grids\nps.asc Pheno_start1 0 -1\n5\n0\n"};

// Heat method 12 under layered snow at daily steps with 10 mm of rain a day,
// the soil's step in `subSteps` sub-steps: thin packs on wet ground melt
// while saturated and drain in one settling. A layer shrunk below the pore
// room of its ice stood above saturation (the iteration then moved ice down
// as water) or was capped at a content of 1, and the next settling dropped
// the water beyond it. With one sub-step the valley closes either way.
BalanceRow Heat12LayeredSnowRainRow(int subSteps)
{
    return {.name = "soil_heat12_layered_snow_daily_rain10_subintervals" + std::to_string(subSteps),
            .generator = {"--complete", "--daily", "--heat", "--rain", "10", "--size", "8x6", "--days", "3"},
            .edits = {HeatMethod(12), SubIntervals(subSteps)},
            .prepare = AddLayeredSnow};
}

}  // namespace

std::vector<BalanceRow> SoilRows()
{
    return {
        {.name = "soil_methode2_hourly", .generator = kSmallWhole},
        {.name = "soil_methode2_subintervals2", .generator = kSmallWhole, .edits = {SubIntervals(2)}},
        {.name = "soil_methode2_subintervals4", .generator = kSmallWhole, .edits = {SubIntervals(4)}},
        {.name = "soil_methode3_hourly", .generator = Whole({"--thin-soil"})},
        {.name = "soil_methode3_subintervals2", .generator = Whole({"--thin-soil"}), .edits = {SubIntervals(2)}},
        {.name = "soil_methode3_subintervals4", .generator = Whole({"--thin-soil"}), .edits = {SubIntervals(4)}},
        {.name = "soil_heat11_hourly", .generator = Whole({"--heat"})},
        {.name = "soil_heat1_hourly", .generator = Whole({"--heat"}), .edits = {HeatMethod(1)}},
        {.name = "soil_heat12_hourly", .generator = Whole({"--heat"}), .edits = {HeatMethod(12)}},
        {.name = "soil_heat11_methode3_subintervals2", .generator = Whole({"--heat", "--thin-soil"}),
         .edits = {SubIntervals(2)}},
        {.name = "soil_heat11_frozen", .generator = Whole({"--heat"}), .edits = {kFrozenBelow}},
        {.name = "soil_heat1_frozen", .generator = Whole({"--heat"}), .edits = {kFrozenBelow, HeatMethod(1)}},
        {.name = "soil_heat12_frozen", .generator = Whole({"--heat"}), .edits = {kFrozenBelow, HeatMethod(12)}},
        {.name = "soil_layered_snow",
         .generator = Whole({"--heat"}),
         .prepare = AddLayeredSnow},
        // Under surface routing, which takes the pack's water the soil has
        // no room for with the column's direct runoff.
        {.name = "soil_layered_snow_surface_routing",
         .generator = {"--complete", "--size", "8x6", "--days", "2"},
         .prepare =
             [](ProgramRun& run) {
                 AddHeatTransfer(run);
                 AddLayeredSnow(run);
             }},
        // Heat method 12 at daily steps: the heat the water carries after the
        // iteration melts thin packs out in the step (on the third day), after
        // their tops took the step's input; the pack's excess holds that input,
        // the soil must not run it off a second time.
        {.name = "soil_heat12_layered_snow_daily",
         .generator = {"--complete", "--daily", "--heat", "--size", "8x6", "--days", "3"},
         .edits = {HeatMethod(12)},
         .prepare = AddLayeredSnow},
        Heat12LayeredSnowRainRow(2),
        Heat12LayeredSnowRainRow(3),
        {.name = "soil_vegetation_core_deep_ice",
         .generator = {"--uz-column"},
         .prepare = [](ProgramRun& run) { ProfileWithIceWedges(run, 5.0, 6.0, 11, 5.0); }},
        {.name = "soil_excess_ice_melting",
         .generator = {"--uz-column"},
         .prepare = [](ProgramRun& run) { ProfileWithIceWedges(run, 0.25, 1.0, 20, 10.0); }},
        // Nearly without rain (the matrix wants some input in every row).
        {.name = "soil_excess_ice_melting_nearly_dry",
         .generator = {"--uz-column"},
         .prepare = [](ProgramRun& run) { ProfileWithIceWedges(run, 0.25, 1.0, 20, 10.0, 0.1); }},
        {.name = "soil_excess_ice_melting_subintervals4",
         .generator = {"--uz-column"},
         .prepare =
             [](ProgramRun& run) {
                 ProfileWithIceWedges(run, 0.25, 1.0, 20, 10.0);
                 run.Edit("[soil_surface_groundwater_substeps]\n1\n", "[soil_surface_groundwater_substeps]\n4\n");
             }},
        {.name = "soil_phenology_roots_grow_and_shrink",
         .generator = {"--whole", "--size", "8x6", "--days", "4"},
         .edits = {kPhenologyMeadow, kPhenologyStart}},
        {.name = "soil_daily", .generator = {"--complete", "--daily"}},
        // Two sub-steps book every cell twice into the flow-time zones: the
        // zones' starting weights count each cell twice too, or the first
        // days reach the outlet as more than the cells gave.
        {.name = "soil_flow_time_zones_subintervals2_daily",
         .generator = {"--complete", "--daily", "--size", "8x6", "--days", "2"},
         .edits = {SubIntervals(2)},
         .prepare = StretchFlowTimes},
        {.name = "soil_groundwater_surface_routing", .generator = {"--complete", "--days", "2"}},
        {.name = "soil_river_exchange1",
         .generator = {"--complete", "--days", "2"},
         .prepare = [](ProgramRun& run) { RiverExchange(run, 1); }},
        {.name = "soil_river_exchange2",
         .generator = {"--complete", "--days", "2"},
         .prepare = [](ProgramRun& run) { RiverExchange(run, 2); }},
        {.name = "soil_river_exchange2_methode3_subintervals2",
         .generator = {"--complete", "--days", "2"},
         .edits = {SubIntervals(2), kMethode3, kDynamicStep},
         .prepare = [](ProgramRun& run) { RiverExchange(run, 2); }},
        {.name = "soil_lakes1", .generator = {"--complete", "--lake", "--days", "2"}},
        // The terrain lowered under the lake by its depth, its drains off.
        {.name = "soil_lakes2", .generator = {"--complete", "--lake", "--days", "2"}, .prepare = LakeSurfaceAsElevation},
        // The lake's valley on smaller grids, whose steep floors keep ponds
        // brimming over: the aquifer pushes water up into them (hourly, from
        // the 7th, 8th and 16th day on), rain soaks in from them (daily).
        {.name = "soil_lakes1_8x6", .generator = {"--complete", "--lake", "--size", "8x6", "--days", "7"}},
        {.name = "soil_lakes1_12x9", .generator = {"--complete", "--lake", "--size", "12x9", "--days", "8"}},
        {.name = "soil_lakes1_20x15", .generator = {"--complete", "--lake", "--size", "20x15", "--days", "16"}},
        {.name = "soil_lakes1_daily", .generator = {"--complete", "--lake", "--daily"}},
        {.name = "soil_lakes1_daily_8x6", .generator = {"--complete", "--lake", "--daily", "--size", "8x6"}},
        // Lake cells whose code no lake of the routing has (the outlet's
        // reservoir left out): their ponds stay the soil's, given as they
        // are (method 1) and on the ground lowered by the pond (method 2,
        // tops not level), with surface routing and groundwater and
        // without both.
        {.name = "soil_lakes1_unrouted_8x6",
         .generator = {"--complete", "--lake", "--size", "8x6", "--days", "3"},
         .edits = {kWithoutReservoir}},
        {.name = "soil_lakes2_unrouted_8x6",
         .generator = {"--complete", "--lake", "--size", "8x6", "--days", "3"},
         .edits = {kWithoutReservoir, kTerrainMethod}},
        {.name = "soil_lakes2_unrouted_soil_alone_8x6",
         .generator = {"--complete", "--lake", "--size", "8x6", "--days", "3", "--module", "groundwater_flow=0",
                       "--module", "SurfaceRoutingModel=0"},
         .edits = {kWithoutReservoir, kTerrainMethod}},
        {.name = "soil_lakes2_unrouted_daily_8x6",
         .generator = {"--complete", "--lake", "--daily", "--size", "8x6"},
         .edits = {kWithoutReservoir, kTerrainMethod}},
        // The same ponds with the lake model off: it is the ponds' water.
        {.name = "soil_ponds_without_lakes_8x6",
         .generator = {"--complete", "--lake", "--size", "8x6", "--days", "7"},
         .edits = {{"1       flow control parameter (lakes on)", "0       flow control parameter (lakes on)"}}},
        // A grid rule sets the ponds of every cell to 5 mm: the soil books
        // the change of its ponds, those of the lake cells without a lake of
        // the routing too (hourly) and, with the lake model off, every
        // cell's (daily).
        {.name = "soil_assimilated_ponds_unrouted_lake_8x6",
         .generator = {"--complete", "--lake", "--size", "8x6", "--days", "2"},
         .edits = {kWithoutReservoir},
         .prepare = [](ProgramRun& run) { AssimilatePonds(run, false); }},
        {.name = "soil_assimilated_ponds_without_lakes_daily_8x6",
         .generator = {"--complete", "--lake", "--daily", "--size", "8x6"},
         .edits = {{"1       flow control parameter (lakes on)", "0       flow control parameter (lakes on)"}},
         .prepare = [](ProgramRun& run) { AssimilatePonds(run, true); }},
    };
}

namespace {

using testsupport::WaterAccountFile;
using testsupport::WaterClosure;

class SoilParts : public ::testing::TestWithParam<BalanceRow> {};

TEST_P(SoilParts, TheSoilPartCloses)
{
    const BalanceRow& row = GetParam();
    if (!row.openIssue.empty()) GTEST_SKIP() << row.openIssue;
    testsupport::ProgramRun run;
    testsupport::WaterAccountFile account;
    balancematrix::RunRow(row, run, account);
    if (HasFatalFailure()) return;
    const WaterClosure closure = testsupport::CloseWaterPart(account, "soil");
    std::printf("SOIL_PART %s | %d steps | worst %.3g of the bound (%.3g mm)\n", row.name.c_str(), closure.steps,
                closure.worstRatio, closure.worstResidualMm);
    double held = 0.0;
    for (const auto* basin : account.Area("basin")) held += account.Value(*basin, "soil_held");
    EXPECT_GT(held, 0.0) << "the soil holds water";
    EXPECT_TRUE(closure.Closes()) << closure.Text();
}

INSTANTIATE_TEST_SUITE_P(Rows, SoilParts, ::testing::ValuesIn(SoilRows()),
                         [](const ::testing::TestParamInfo<BalanceRow>& info) { return info.param.name; });

// The ice-wedge profile of the melting row with its end state written (write
// code 3, doubles): the soil's grids and stacks, the soil temperatures and
// the vegetation coupling's, ExcessIceFactor among them.
void WithEndState(ProgramRun& run)
{
    ProfileWithIceWedges(run, 0.25, 1.0, 20, 10.0);
    run.Edit("DefaultOutputDirectory = out/\n", "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n");
    for (const char* name : {"theta.stk", "hh.stk", "hgeo.stk", "qdown.stk", "gwstand.grd", "gwtheta.grd",
                             "gwlevel.grd", "baseflow.grd", "temper.stk", "excess.stk", "gdd.grd", "inmax.grd",
                             "inhlp.stk", "tdavg.grd", "indavg.grd", "snowfree.grd", "son.grd"}) {
        run.Edit(std::string(name) + "\n0\n", std::string(name) + "\n3\n");
    }
}

// Melting ice moves the layers' boundaries, contents and ice and the ground
// (the ice melts on days 1 to 3): a run split after day 2 and continued from
// its end state ends as the unbroken one.
TEST(SoilExcessIce, AContinuedRunEndsAsTheUnbrokenOne)
{
    ProgramRun unbroken;
    unbroken.MakeExample({"--uz-column"});
    WithEndState(unbroken);
    unbroken.Run();
    ASSERT_EQ(unbroken.result.exitStatus, 0) << unbroken.FirstFatal();

    ProgramRun first;
    first.MakeExample({"--uz-column"});
    WithEndState(first);
    first.Edit("20      end day", "2       end day");
    first.Run();
    ASSERT_EQ(first.result.exitStatus, 0) << first.FirstFatal();

    // The state folder holds the input grids too.
    for (const auto& file : std::filesystem::directory_iterator(first.Path(""))) {
        if (file.path().extension() != ".asc") continue;
        std::filesystem::copy_file(file.path(), first.Out(file.path().filename().string()),
                                   std::filesystem::copy_options::skip_existing);
    }
    ProgramRun continued;
    continued.MakeExample({"--uz-column"});
    WithEndState(continued);
    continued.Edit("1       start day", "3       start day");
    continued.Edit("0       readgrid", "1       readgrid");
    continued.Edit("DefaultOutputDirectory = out/\n", "DefaultOutputDirectory = out/\nInitialStateDirectory = " +
                                                           first.Path("out").string() + "/\n");
    continued.Run();
    ASSERT_EQ(continued.result.exitStatus, 0) << continued.FirstFatal();

    for (const char* name : {"theta.stk", "hgeo.stk", "excess.stk", "hh.stk", "temper.stk"}) {
        const std::vector<double> expected = unbroken.OutValues(name);
        const std::vector<double> actual = continued.OutValues(name);
        ASSERT_EQ(actual.size(), expected.size()) << name;
        EXPECT_FALSE(expected.empty()) << name;
        std::size_t differ = 0;
        double worst = 0.0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (actual[i] == expected[i]) continue;
            ++differ;
            worst = std::max(worst, std::abs(actual[i] - expected[i]));
        }
        EXPECT_EQ(differ, 0u) << name << ": worst difference " << worst;
    }
    // The ice did melt, so the comparison saw it move.
    EXPECT_NE(testsupport::ReadFile(first.Out("excess.stk")), testsupport::ReadFile(unbroken.Out("excess.stk")));
}

}  // namespace

}  // namespace balancematrix
