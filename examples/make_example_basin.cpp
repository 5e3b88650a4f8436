// make_example_basin: writes the example basin into a folder.
//
//   make_example_basin <folder> [--meteo | --valley | --whole [--heat] [--canopy-snow] | --complete
//                      [--connected | --lake | --daily]] [--size <n>x<m>]
//                      [--uz-column | --uz-basin] [--routing] [--days <n>] [--start-day <n>] [--state <folder>]
//                      [--module <name>=<switch>[/<minutes>]]...
//                      [--without <section>]...
//
// The basin: 8 x 6 cells of 100 m (lower-left corner 3500000/5500000), a
// frame of nodata cells around zone 7 (columns 2-4) and zone 3 (columns 5-7);
// the elevation rises by 1 m per column from 501 m. Files written:
//   zone.asc   the zone grid            dem.asc   the elevation model
//   river_links.asc  link 1 in row 3, columns 2-3; link 2 in column 6, rows 2-5
//   regions.asc      regression region 1 in columns 1-4, region 2 in columns 5-8
//   out/       the output directory     basin.ctl the control file
// The start-up derives from them, once, into out/: relative cell areas, cell
// sizes and coordinates (zone.intern.*), slope and aspect (dem.intern.*) and
// the region transition weights (regions.intern.*).
// basin.ctl holds the model-wide sections of the settings, no meteorological
// input, no tracers, and every sub-model section with flow control parameter
// 0 and time interval 60 minutes; the special output and the data
// assimilation have no section. The evapotranspiration section carries its
// values (method 1, statistics of every step) for a switch set by --module.
// Outputs go under out/, never onto an input.
//
// Options:
//   --meteo                               adds two meteorological inputs from
//       three stations (stations.txt, hourly over the model time):
//       temperature by inverse-distance weighting and precipitation by
//       an elevation regression fitted to the stations every step plus
//       inverse-distance weighting of the residuals; their means over the
//       run go to out/<name>.mit (binary grids), their zone statistics of
//       every step to out/<name>.stat.
//   --valley                              writes the example valley in place
//       of the 8 x 6 basin (described with its functions below): 40 x 30 cells,
//       zone.asc, dem.asc, basin.ctl and one station file <input>.txt per
//       input (temperature by method 10, precipitation by method 1 with
//       the correction of the station values, air humidity by method 4
//       from station values in percent scaled by 0.01 to a fraction 0..1,
//       wind speed by method 1 with anisotropy 0.7 along the valley,
//       global radiation by method 12), 504 hourly rows from 1.5.2001 00:00;
//       each input's ASCII grid at the end of every day and its zone means
//       of every step go to out/. The valley has a land-use table of two
//       entries (meadow on the floor, forest on the slopes, landuse.asc, with
//       the albedo grid albedo.asc that the table fills), so
//       that --module evapotranspiration=1 runs the evapotranspiration model
//       (Penman-Monteith) with its zone statistics of every step.
//       The valley (also with --whole and --complete) gets
//       basin_topmodel.ctl, the valley for orvanvco64 with its output in
//       out_topmodel/: radiation correction, evapotranspiration,
//       interception, snow, the soil model (method 2, subbasins 1 and 2)
//       with infiltration (P 0.2) and the routing of subbasin 1 into 2, on
//       its own grids (topmodel_soil.asc, topmodel_topo.asc,
//       topmodel_flow.asc); see "the valley for orvanvco64" below.
//   --whole                               the valley with every built
//       vertical process on it (radiation correction, evapotranspiration,
//       interception, snow with two ice cells, the soil-water model on the
//       valley's two soils) and a spring of cold fronts and warm spells in
//       place of the valley's weather; see "the whole valley" below.
//   --complete                            the whole valley with groundwater
//       (two aquifer layers), surface routing and the channel routing to
//       the outlet through a reservoir; see "the complete valley" below.
//   --daily                               with --complete: the complete
//       valley at daily steps, with "[model_time]" in its key form, a
//       flow-time grid and a channel whose water stays days in it;
//       groundwater and surface routing off; see "the daily valley" below.
//   --heat                                with --whole: heat transfer in
//       the soil columns.
//   --connected                           with --complete: a second
//       reservoir in subbasin 1 (SP 1, res1.txt) joined to the outlet's
//       (SP 2, res2.txt) by an open channel in place of a rule; see "the
//       complete valley" below.
//   --lake                                with --complete: the outlet's
//       reservoir is a lake on a block of floor cells of subbasin 2; see
//       "the complete valley" below.
//   --canopy-snow                         with --whole: interception method
//       21, snow in the canopy.
//   --thin-soil                           with --whole: the soil-water
//       model as daily runs of large basins use it, methode 3 (dynamic
//       time step) on 10 layers of 0.1 m (ThinSoil).
//   --rain <factor>                       with --valley or --whole: the
//       station precipitation times <factor> (0 to 100), hour by hour.
//   --size <n>x<m>                        with --valley or --whole: the
//       valley on n columns (8 to 4000) and m rows (6 to 3000) of 100 m,
//       its shape, heights and weather kept (see the valley below);
//       --size 40x30 writes what the option left out writes.
//   --start-day <n>                       with --valley: the run starts on
//       day n (1 to 21, not after the last day) at 00:00 and writes its end
//       state for a run that continues it, in double precision (see
//       "continued runs" below).
//   --state <folder>                      with --valley: the run starts from
//       the end state a former run wrote into <folder> (relative to the
//       run's folder; the valley's grids are written there too).
//   --uz-column                           the soil-water model on a soil
//       column (alone: one cell of 60 layers under steady rain; with
//       --valley: the valley with two soils of 20 layers); see "soil
//       columns" below.
//   --uz-basin                            the soil column of --uz-column on
//       10 x 10 domain cells of one subbasin with a travel-time grid; see
//       "soil columns" below.
//   --topmodel-strip                      orvanvco64's soil model on a strip
//       of 1 x 5 cells of 1000 m; see "the TOPMODEL strip" below.
//   --routing                             the channel routing on, one
//       routing description per subbasin (the basin: 7 into 3 through one
//       channel; --uz-basin: subbasin 1 alone), the soil-water model's
//       total runoff statistics out/qg.stat with code 2001 on the 21st line
//       of its section; the basin alone also gets out/qg.stat of a former
//       run for -mode:routing; see "routing" below.
//   --days <n>                            with --valley or --whole: runs the
//       first n of the 21 days only, the station files stay whole; with --uz-column
//       alone: n days (1 to 366) of the column's hourly rain.
//   --module <name>=<switch>[/<minutes>]  sets the flow control parameter
//       (and the time interval) of a sub-model section; special_output and
//       data_assimilation get their section this way. snow_model switched
//       on gets its whole section (SnowValues) and what it looks up and
//       the basin lacks: a land-use table of one entry, landuse.asc, the
//       albedo as a variable grid and zonegrid_soilmodel (on the valley
//       only the last). A switched-on soil-water model also gets a soil
//       table, its zone grid, the subbasin table of the zones (3 and 7,
//       on the valley 1 and 2) and the grids of its start state (see
//       AddSoilWaterGrids); with the evapotranspiration model on, that
//       model's results are left to it (DropEvapotranspirationConstants).
//       SiltingUpModel switched on gets its section (SealingValues: method
//       1) and, unless the basin has them, a tilled field in the land-use
//       table, a loam in the soil table and the land use, soil, albedo and
//       SurfStorSiltingUp as constant variable grids (AddSealingInputs);
//       its water input is the precipitation of --meteo.
//       A section that --uz-column or --whole already wrote keeps its
//       values; only its switch and time interval change.
//   --without <section>                   leaves a section out (name without
//       brackets).
//   -h, --help                            anywhere on the command line: the
//       usage and the options on standard output, exit status 0, nothing
//       written.
// A wrong argument (an unknown option, an option without its value, a
// second folder) prints the problem and the usage on standard error and
// ends with 2 before anything is written.
// Exit status: 0 written, 1 a file could not be written, 2 wrong arguments.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/grid_names.h"

namespace {

constexpr int kColumns = 8;
constexpr int kRows = 6;
constexpr double kNodata = -9999.0;

struct Section {
    std::string name;
    std::vector<std::string> lines;
    bool isModule = false;  // first two lines: flow control parameter, time interval
};

Section Module(const std::string& name)
{
    return {name, {"0       flow control parameter (0 = off)", "60      time interval [min]"}, true};
}

std::vector<Section> ControlSections()
{
    std::vector<Section> sections = {
        {"output_interval",
         {"24      log output interval [h]", "1       interpolation warnings (1 = on)", "0       third switch",
          "60      min_to_int_end [min]: the hour stamp marks the start of a step",
          "DefaultOutputDirectory = out/", ""}},
        {"output_list", {"0       number of subbasins in the output list"}},
        {"coordinates",
         {"47.5    geographic latitude [deg]", "8.5     geographic longitude [deg]", "15      reference meridian [deg]",
          "1       time shift of data time to local time [h]"}},
        {"meteo_data_count", {"0       number of meteorological inputs"}},
        {"meteo_names", {}},
        {"model_time",
         {"0       start hour", "1       start day", "1       start month", "2020    start year", "23      end hour",
          "2       end day", "1       end month", "2020    end year"}},
        {"landuse_table", {"0       number of land-use entries"}},
        {"soil_table", {"0       number of soil types"}},
        {"zone_grid", {"zone.asc"}},
        {"elevation_model", {"dem.asc"}},
        {"standard_grids",
         {"2       number of standard grids", "river_links.asc river_links 0",
          "regions.asc regression_regions 0"}},
        {"variable_grids", {"0       number of variable grids"}},
        {"region_transition_distance", {"1000    transition distance [m]"}},
        {"soil_surface_groundwater_substeps", {"1       sub-steps per model step"}},
        {"SpinUp", {"0       SpinUp-switch (0 = no spin-up)"}},
        {"substance_transport", {"0       number of tracers"}},
        {modulename::kPrecipitationCorrection,
         {"0       do_it (0 = no correction)", "0       threshold temperature [deg C]", "1       b_rain",
          "0       a_rain [s/m]", "1       b_snow", "0       a_snow [s/m]"}},
    };
    using namespace modulename;
    for (const char* name : {kRadiationCorrection, kIrrigation, kRegionalSuperposition, kEvapotranspiration, kSnow,
                             kInterception, kSiltingUp, kUnsaturatedZone, kSurfaceRouting, kGroundwater, kRouting}) {
        sections.push_back(Module(name));
    }
    // The radiation correction's own values, read when --module switches it on.
    for (Section& s : sections) {
        if (s.name != kRadiationCorrection) continue;
        s.lines.insert(s.lines.end(),
                       {"2       method: shadows and corrected temperature", "tkorr.asc corrected temperature grid",
                        "0       its write code", "1       temperature scaling factor [K]",
                        "exkorr.asc correction factor grid", "0       its write code", "shape.asc shadow grid",
                        "0       its write code", "1       computed every n-th step", "4       sub-steps per step"});
    }
    // The evapotranspiration model's own values, read when --module switches
    // it on: Penman-Monteith, the zone statistics of every output each step.
    for (Section& s : sections) {
        if (s.name != kEvapotranspiration) continue;
        s.lines.insert(s.lines.end(),
                       {"1       method: Penman-Monteith",
                        // Hamon factors PEC, Haude factors fh: free format, so
                        // no text may follow them.
                        "1 1 1 1 1 1 1 1 1 1 1 1",
                        "0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2",
                        "1.0     fk: Wendling coast factor",
                        "etp.asc potential transpiration grids", "0       their write code",
                        "etp.stat 2001   statistics file and code",
                        "etr.asc real transpiration grids", "0       their write code",
                        "etr.stat 2001   statistics file and code",
                        "evap.asc potential evaporation grid", "0       its write code",
                        "evap.stat 2001  statistics file and code",
                        "evar.asc real evaporation grid", "0       its write code",
                        "evar.stat 2001  statistics file and code",
                        "snowevap.asc snow evaporation grid", "0       its write code",
                        "snowevap.stat 2001 statistics file and code",
                        "eip.asc potential interception evaporation grids", "0       their write code",
                        "eip.stat 2001   statistics file and code",
                        "rgex.stat 2001  radiation statistics",
                        "0.2 0.8 0 0     d0..d3: radiation from sunshine",
                        "0.072 -0.808 1.749 -0.239   CS[0..3]: sunshine from radiation",
                        "0.7 0.05        transmissivity a b",
                        "1000    zA: elevation scale of the temperature amplitude [m]",
                        "6 6 6 6 6 6 6 6 6 6 6 6   monthly temperature amplitudes [K]",
                        "0.5 0.2         fd vA: day share of the amplitude, annual variability",
                        "cloudiness.stat 2001", "HamonCorrectionOpenWater = 1.0"});
    }
    return sections;
}

// An ASCII grid of `columns` x `rows` cells of 100 m with its lower-left
// corner at (x0, y0), values from `value` (rows from the north).
std::string AsciiGrid(int columns, int rows, const char* x0, const char* y0,
                      const std::function<double(int row, int column)>& value)
{
    std::ostringstream out;
    out << "ncols         " << columns << "\n"
        << "nrows         " << rows << "\n"
        << "xllcorner     " << x0 << "\n"
        << "yllcorner     " << y0 << "\n"
        << "cellsize      100\n"
        << "NODATA_value  " << kNodata << "\n";
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            out << (column > 1 ? " " : "") << value(row, column);
        }
        out << "\n";
    }
    return out.str();
}

std::string Grid(double (*value)(int row, int column))
{
    return AsciiGrid(kColumns, kRows, "3500000", "5500000", value);
}

bool InFrame(int row, int column) { return row == 1 || row == kRows || column == 1 || column == kColumns; }

double Zone(int row, int column)
{
    if (InFrame(row, column)) return kNodata;
    return column <= 4 ? 7.0 : 3.0;
}

double Elevation(int /*row*/, int column) { return 500.0 + column; }

double Landuse(int row, int column) { return InFrame(row, column) ? kNodata : 1.0; }

double RiverLink(int row, int column)
{
    if (InFrame(row, column)) return kNodata;
    if (row == 3 && column <= 3) return 1.0;
    return column == 6 ? 2.0 : 0.0;
}

double Region(int /*row*/, int column) { return column <= 4 ? 1.0 : 2.0; }

// What a variant changes in "[unsatzon_model]" (defaults: the basin's).
struct SoilWaterSetup {
    std::string iniGwLevel = "5";
    // Write codes by the short names of SoilWaterValues; 0 for the others.
    std::vector<std::pair<std::string, std::string>> writeCodes;
    // Statistics codes by the same short names; 0 (none) for the others.
    std::vector<std::pair<std::string, std::string>> statisticCodes;
    // The subbasin table: codes, kelsqd, kelsqi, density, kelsqlat,
    // QB-Red.Faktor, SnowRunoff_fraction.
    std::vector<std::string> subbasins = {"3 7", "10 10", "50 50", "1 1", "100 100", "0.5 0.5", "1 1"};
};

// The values of "[unsatzon_model]" after its head, for a switched-on
// module (which also gets a soil table of one loam entry): finite differences with a fixed step, no river interaction,
// ponding, drainage or clay layer, no statistics files (code 0), grids and
// stacks not written, no control point, one column of subbasin parameters
// for zones 3 and 7, a cold start and the state file "state.txt".
std::vector<std::string> SoilWaterValues(const SoilWaterSetup& setup = {})
{
    std::vector<std::string> lines = {
        "2       methode: 2 finite differences with fixed time step, 3 dynamic",
        "0       surface water interaction parameter",
        "0       pond parameter",
        "0       drainage parameter",
        "0       clay parameter",
        "1e-8    k_sat. for clay [m/s]",
        setup.iniGwLevel + "       ini_gw_level",
    };
    for (const char* stat : {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond", "qd", "qi", "qb",
                             "qg", "gwin", "gwex", "macro", "infilt"}) {
        std::string code = "0    ";
        for (const auto& [name, value] : setup.statisticCodes) {
            if (name == stat) code = value;
        }
        lines.push_back(std::string(stat) + ".stat " + code + " statistics file and code (1000 or less: none)");
    }
    for (const char* grid : {"sb05", "sb1", "wurz", "theta", "hh", "hgeo", "qunten", "gwstand", "gwtheta", "gwn",
                             "gwlevel", "qdrain", "satt", "infex", "qd", "qi", "deltagw", "gwin", "gwex", "pond",
                             "uprise", "percol", "macro", "irrig"}) {
        std::string code = "0";
        for (const auto& [name, value] : setup.writeCodes) {
            if (name == grid) code = value;
        }
        lines.push_back(std::string(grid) + ".grd name of the grid or stack");
        lines.push_back(code + "       write code (0: not written)");
    }
    lines.push_back("0 0     control point row and column (0 0: none)");
    for (const char* point : {"qbottom.txt", "theta.txt", "hhyd.txt", "other.txt", "etr.txt", "interflow.txt"}) {
        lines.push_back(std::string(point) + " point file of the control point");
    }
    const char* labels[] = {"subbasin codes", "kelsqd [h]", "kelsqi [h]", "channel network density", "kelsqlat",
                            "QB-Red.Faktor", "SnowRunoff_fraction"};
    for (std::size_t i = 0; i < setup.subbasins.size(); ++i) {
        const std::string& row = setup.subbasins[i];
        lines.push_back(row + std::string(row.size() < 8 ? 8 - row.size() : 1, ' ') + labels[i]);
    }
    lines.insert(lines.end(), {"0       readgrid: cold start", "state.txt name of the storage content file"});
    return lines;
}

// The values of "[snow_model]" after its head, for a switched-on module:
// temperature-index method 1, rain below 0 deg C over a transition of 1 K,
// a degree-day factor of 3 mm/(deg C d) all year, no grid written, the
// statistics of every step per zone, a cold start (no state grids read);
// the total storage's grid with `totalWriteCode`.
std::vector<std::string> SnowValues(const char* totalWriteCode = "0")
{
    std::vector<std::string> lines = {
        "1       method (1: temperature index)",
        "1       transzone [K]",
        "0       T0R: threshold temperature rain/snow [deg C]",
        "0       T0: threshold temperature of melt [deg C]",
        "0.1     CWH: liquid water held, share of the solid storage",
        "0.5     CRFR: refreezing coefficient",
        "3       DDF [mm/(deg C d)], twelve monthly values or one for the year",
        "3       c0 [mm/(deg C d)]",
        "3       c1 [mm/(deg C d) per m/s]",
        "0.01    z0 [m]",
        "1       RMFMIN",
        "3       RMFMAX",
        "0.4     ALBsnow_min",
        "0.85    ALBsnow_max",
    };
    const auto grid = [&](const char* name, const char* code = "0") {
        lines.push_back(std::string(name) + " name of the grid");
        lines.push_back(code + std::string(8 - std::strlen(code), ' ') + "write code (0: not written)");
    };
    const auto statistic = [&](const char* name) {
        lines.push_back(std::string(name) + " 2001 statistics file and code");
    };
    grid("rain.grd");
    statistic("rain.stat");
    grid("snow.grd");
    statistic("snow.stat");
    grid("snowdays.grd");
    statistic("snowdays.stat");
    grid("snowage.grd");
    statistic("snowage.stat");
    statistic("albedo.stat");
    grid("snowoutflow.grd");
    statistic("snowoutflow.stat");
    grid("meltonly.grd");
    statistic("meltonly.stat");
    grid("snowsolid.grd");
    grid("snowliquid.grd");
    statistic("snowstorage.stat");
    grid("snowtotal.grd", totalWriteCode);
    lines.push_back("0       readgrid: 1 reads the snow state grids");
    return lines;
}

// Whether a grid section of `sections` already names the grid `name`.
bool GivesGrid(const std::vector<Section>& sections, const std::string& name)
{
    for (const Section& s : sections) {
        if (s.name != "standard_grids" && s.name != "variable_grids") continue;
        for (size_t i = 1; i < s.lines.size(); ++i) {
            std::istringstream words(s.lines[i]);
            std::string file;
            std::string grid;
            if (words >> file >> grid && grid == name) return true;
        }
    }
    return false;
}

// A land-use table of one entry (code 1, albedo 0.2), the land-use grid of
// that code, the albedo as a variable grid and the subbasins of the zone
// grid: what a switched-on snow model looks up, each unless the basin has
// it (the valley has its land use and albedo as standard grids).
void AddSnowInputs(std::vector<Section>& sections)
{
    const bool givesAlbedo = GivesGrid(sections, gridname::kAlbedo);
    for (Section& s : sections) {
        if (s.name == "landuse_table" && s.lines.size() == 1) {
            s.lines = {"1       number of land-use entries", "1 meadow method VariableDayCount {",
                       "  RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 366;",
                       "  Albedo = 0.2 0.2; rsc = 80 80; LAI = 1 1; Z0 = 0.1 0.1;",
                       "  VCF = 0.5 0.5; RootDepth = 0.2 0.2; AltDep = 0 0;", "}"};
        }
        if (s.name == "standard_grids") {
            // The valley gives the land use as a standard grid already.
            if (std::find(s.lines.begin(), s.lines.end(), "landuse.asc landuse 0") == s.lines.end()) {
                s.lines.push_back("landuse.asc landuse 0");
            }
            const std::string subbasins = std::string("zone.asc ") + gridname::kSubmodelZoneGrid + " 0";
            if (std::find(s.lines.begin(), s.lines.end(), subbasins) == s.lines.end()) s.lines.push_back(subbasins);
            s.lines[0] = std::to_string(s.lines.size() - 1) + "       number of standard grids";
        }
        if (s.name == "variable_grids" && s.lines.size() == 1 && !givesAlbedo) {
            s.lines = {"1       number of variable grids", "albedo.asc albedo 0 0.2", "0", "2"};
        }
    }
}

// The values of "[SiltingUpModel]" after its head, for a switched-on
// module: method 1 (the built-in formulas), the statistics of every step per
// zone, the five grids not written, a minimum rain pause of half a day in
// zones 3 and 7, and a cold start.
std::vector<std::string> SealingValues()
{
    return {
        "1       method: 1 built-in formulas, 2 with parameters A..H, 3 expressions",
        "sdisp.stat 2001 statistics of the disposition, file and code",
        "qdsu.stat 2001  statistics of the direct runoff, file and code",
        "sdisp.grd name of the SiltingUpDisposition grid",
        "0       write code (0: not written)",
        "rainpause.grd name of the RainPause grid",
        "0       write code",
        "ekin.grd name of the KineticEnergy grid",
        "0       write code",
        "tsbb.grd name of the TimeSinceLastSoilTillage grid",
        "0       write code",
        "qdsu.grd name of the DirectRunoffSiltingUp grid",
        "0       write code",
        "3 7     subbasin codes",
        "0.5 0.5 minimum rain pause [d] of each",
        "0       readgrid: 1 reads the first four grids",
    };
}

// What a switched-on soil sealing looks up beyond its section, each unless
// the basin has it: a field tilled on day 100 (vegetation cover 0.19) in
// the land-use table, a loam without grain sizes (a third each of sand,
// silt and clay) in the soil table, and constant variable grids for the land
// use, the soil, the albedo and the surface storage SurfStorSiltingUp (0).
void AddSealingInputs(std::vector<Section>& sections)
{
    using namespace gridname;
    const std::vector<std::pair<std::string, const char*>> constants = {
        {kLanduse, "1"}, {kSoilTypes, "1"}, {kAlbedo, "0.2"}, {kSurfStorSiltingUp, "0"}};
    std::vector<std::string> added;
    for (const auto& [name, value] : constants) {
        if (GivesGrid(sections, name)) continue;
        added.insert(added.end(), {name + ".asc " + name + " 0 " + value, "0       output code (0: not written)",
                                   "0       read code: the value on the domain"});
    }
    for (Section& s : sections) {
        if (s.name == "variable_grids") {
            s.lines.insert(s.lines.end(), added.begin(), added.end());
            const std::string count = std::to_string((s.lines.size() - 1) / 3);
            s.lines[0] = count + std::string(count.size() < 8 ? 8 - count.size() : 1, ' ') + "number of variable grids";
        }
        if (s.name == "landuse_table" && s.lines.size() == 1) {
            s.lines = {"1       number of land-use entries", "1 field method VariableDayCount {",
                       " RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 366;",
                       " Albedo = 0.2 0.2; rsc = 80 80; LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.19 0.19;",
                       " RootDepth = 0.2 0.2; AltDep = 0 0; SoilTillage = 100;", "}"};
        }
        if (s.name == "soil_table" && s.lines.size() == 1) {
            s.lines = {"1       number of soil types", "1 loam method MultipleHorizons {", " layers = 2 3;",
                       " ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;",
                       " thickness = 0.1;", "}"};
        }
    }
}

// The grids the soil-water model's start state needs beyond its own
// section, for a basin without land use, soils and evapotranspiration: one
// meadow in the land-use table (whose land-use layer grids the settings
// make), and constant variable grids (read code 0: the value on the domain,
// nodata elsewhere, nothing written) for the land use, the soil (the loam of
// the soil table), the albedo, the soil-evaporation resistance and the
// evapotranspiration model's results of layers 0..1. A grid the control
// file already gives is kept.
void AddSoilWaterGrids(std::vector<Section>& sections)
{
    using namespace gridname;
    struct Constant {
        std::string name;
        const char* value;
    };
    const std::vector<Constant> constants = {
        {kLanduse, "1"},
        {kSoilTypes, "1"},
        {kAlbedo, "0.2"},
        {kSurfaceEvaporationResistance, "100"},
        {std::string(kPotTranspiration) + "0", "0.1"},
        {std::string(kPotTranspiration) + "1", "0.1"},
        {std::string(kRealTranspiration) + "0", "0.05"},
        {std::string(kRealTranspiration) + "1", "0.05"},
        {kPotentialEvaporation, "0.02"},
        {kRealEvaporation, "0.01"},
    };
    std::vector<std::string> added;
    for (const Constant& c : constants) {
        if (GivesGrid(sections, c.name)) continue;
        added.insert(added.end(), {c.name + ".asc " + c.name + " 0 " + c.value,
                                   "0       output code (0: not written)", "0       read code: the value on the domain"});
    }
    for (Section& s : sections) {
        if (s.name == "variable_grids") {
            s.lines.insert(s.lines.end(), added.begin(), added.end());
            const std::string count = std::to_string((s.lines.size() - 1) / 3);
            s.lines[0] = count + std::string(count.size() < 8 ? 8 - count.size() : 1, ' ') + "number of variable grids";
        }
        if (s.name == "landuse_table" && s.lines.size() == 1) {
            s.lines = {"1       number of land-use entries", "1 meadow method VariableDayCount {",
                       " RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 366;",
                       " Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.1 0.1; VCF = 0.8 0.8;",
                       " RootDepth = 0.5 0.5; AltDep = 0 0;", "}"};
        }
    }
}

// The evapotranspiration model's results among the constants of
// AddSoilWaterGrids.
bool IsEvapotranspirationResult(const std::string& name)
{
    using namespace gridname;
    for (const std::string& result : {std::string(kPotTranspiration) + "0", std::string(kPotTranspiration) + "1",
                                     std::string(kRealTranspiration) + "0", std::string(kRealTranspiration) + "1",
                                     std::string(kPotentialEvaporation), std::string(kRealEvaporation)}) {
        if (name == result) return true;
    }
    return false;
}

// With the evapotranspiration model on, its results reach the soil-water
// model from the model itself: a variable grid of the same name would be
// found first and hide them, so the constants of AddSoilWaterGrids go.
void DropEvapotranspirationConstants(std::vector<Section>& sections)
{
    for (Section& s : sections) {
        if (s.name != "variable_grids") continue;
        std::vector<std::string> kept = {s.lines[0]};
        for (size_t i = 1; i < s.lines.size(); i += 3) {
            std::istringstream words(s.lines[i]);
            std::string file;
            std::string grid;
            words >> file >> grid;
            if (IsEvapotranspirationResult(grid)) continue;
            for (size_t k = i; k < i + 3 && k < s.lines.size(); ++k) kept.push_back(s.lines[k]);
        }
        if (kept.size() == s.lines.size()) return;
        s.lines = kept;
        const std::string count = std::to_string((s.lines.size() - 1) / 3);
        s.lines[0] = count + std::string(count.size() < 8 ? 8 - count.size() : 1, ' ') + "number of variable grids";
    }
}

// Whether the flow control parameter of sub-model section `name` is not 0.
bool IsSwitchedOn(const std::vector<Section>& sections, const std::string& name)
{
    for (const Section& s : sections) {
        if (s.name == name && s.isModule) return s.lines[0].rfind("0 ", 0) != 0;
    }
    return false;
}

bool Write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "make_example_basin: cannot write " << path.string() << "\n";
        return false;
    }
    return true;
}

// Three stations around the basin (altitude, x, y) and their hourly values
// over the model time: a daily temperature cycle cooler with height, and a
// shower on the morning of the first day, wetter with height.
constexpr int kStations = 3;
constexpr double kStationAltitude[kStations] = {480.0, 530.0, 505.0};   // [m]
constexpr double kStationX[kStations] = {3500050.0, 3500750.0, 3500400.0};
constexpr double kStationY[kStations] = {5500050.0, 5500550.0, 5500300.0};

std::string StationFile()
{
    std::ostringstream out;
    out << "example stations\nYYYY MM DD HH";
    for (double z : kStationAltitude) out << " " << z;
    out << "\nYYYY MM DD HH";
    for (double x : kStationX) out << " " << static_cast<long>(x);
    out << "\nYYYY MM DD HH";
    for (double y : kStationY) out << " " << static_cast<long>(y);
    out << "\nValley Ridge Middle\n";
    constexpr double kPi = 3.14159265358979323846;
    for (int hour = 0; hour < 48; ++hour) {
        char row[160];
        const int day = 1 + hour / 24;
        const int h = hour % 24;
        const double cycle = 4.0 * std::sin(2.0 * kPi * (h - 9) / 24.0);
        std::snprintf(row, sizeof row, "2020 01 %02d %02d", day, h);
        out << row;
        for (int s = 0; s < kStations; ++s) {
            std::snprintf(row, sizeof row, " %.2f", 3.0 + cycle - 0.0065 * (kStationAltitude[s] - 500.0));
            out << row;
        }
        out << "\n";
    }
    return out.str();
}

// Precipitation [mm/h] of the same stations, in a file of its own.
std::string PrecipitationFile()
{
    std::ostringstream out;
    out << "example precipitation\nYYYY MM DD HH";
    for (double z : kStationAltitude) out << " " << z;
    out << "\nYYYY MM DD HH";
    for (double x : kStationX) out << " " << static_cast<long>(x);
    out << "\nYYYY MM DD HH";
    for (double y : kStationY) out << " " << static_cast<long>(y);
    out << "\nValley Ridge Middle\n";
    for (int hour = 0; hour < 48; ++hour) {
        char row[160];
        std::snprintf(row, sizeof row, "2020 01 %02d %02d", 1 + hour / 24, hour % 24);
        out << row;
        const bool shower = hour >= 6 && hour <= 9;
        for (int s = 0; s < kStations; ++s) {
            std::snprintf(row, sizeof row, " %.2f", shower ? 1.0 + 0.02 * (kStationAltitude[s] - 480.0) : 0.0);
            out << row;
        }
        out << "\n";
    }
    return out.str();
}

// The section of one interpolator: method, station file, the method's own
// line, result grid and write code (the mean over the run), statistics,
// nodata value, IDW weight, IDW share, search radius, anisotropy, limits, no
// scenario.
Section Interpolator(const std::string& name, const std::string& method, const std::string& stationFile,
                     const std::string& methodLine)
{
    return {name,
            {method + "       interpolation method",
             stationFile,
             methodLine,
             name + ".asc   result grid",
             "50      write code: mean over the run",
             "1       scaling factor",
             name + ".stat 1001   statistics file and code",
             "9999    nodata value",
             "2       IDW weight",
             "0.5     IDW share",
             "20000   search radius [m]",
             "0       anisotropy slope [deg]",
             "1       anisotropy ratio",
             "-100    lower limit", "-100    value below it", "100     upper limit", "100     value above it",
             "0       SzenUse"}};
}

void AddMeteorology(std::vector<Section>& sections)
{
    for (Section& s : sections) {
        if (s.name == "meteo_data_count") s.lines = {"2       number of meteorological inputs"};
        if (s.name == "meteo_names") s.lines = {inputname::kTemperature, inputname::kPrecipitation};
    }
    sections.push_back(Interpolator(inputname::kTemperature, "1", "stations.txt", "none"));
    // Regression zones: lower and upper inversion [m], the range that
    // counts as one altitude, overlap and the gradient's fixed part.
    sections.push_back(Interpolator(inputname::kPrecipitation, "11", "precipitation.txt", "490 520 5 0 100"));
}

// ---------------------------------------------------------------------------
// The valley (--valley): 40 x 30 cells of 100 m, lower-left corner
// 600000/5200000, a valley running west to east whose floor falls from
// 1100 m at its head to 700 m at the outlet between ridges near 1980 m;
// the cells beyond the ridges are nodata. Zone 1 is the upper valley
// (columns 1-20), zone 2 the lower valley (columns 21-40). Four stations
// give hourly weather from 1.5.2001 00:00 on, every value from a closed
// formula of the hour and the station's altitude.
//
// --size <n>x<m> lays the same valley over n columns and m rows of 100 m:
// the floor falls over the n columns, the ridges bound the same share of
// the rows, the zones split the columns in half, the stations and the
// glacier cells keep their relative positions and the interpolation's
// search radius grows with the grid; heights and weather stay.

constexpr int kValleyColumns = 40;
constexpr int kValleyRows = 30;
constexpr int kValleyHours = 21 * 24;
constexpr double kPi = 3.14159265358979323846;
// Bounds of --size: at least the small basin's 8 x 6 cells, at most 12
// million cells.
constexpr int kValleyMinColumns = 8;
constexpr int kValleyMinRows = 6;
constexpr int kValleyMaxColumns = 4000;
constexpr int kValleyMaxRows = 3000;

struct ValleyShape {
    int columns = kValleyColumns;
    int rows = kValleyRows;

    // Half the valley's width [cells] between its ridges in a column; it
    // widens towards the middle, so the domain is not a rectangle.
    double HalfWidth(int column) const
    {
        return (10.5 + 3.0 * std::sin(kPi * (column - 0.5) / columns)) * (rows / static_cast<double>(kValleyRows));
    }

    double Distance(int row) const { return std::fabs(row - (rows + 1) / 2.0); }

    bool Contains(int row, int column) const { return Distance(row) <= HalfWidth(column); }

    double Floor(int column) const { return 1100.0 - 400.0 * (column - 1) / (columns - 1); }

    double Elevation(int row, int column) const
    {
        if (!Contains(row, column)) return kNodata;
        const double share = Distance(row) / HalfWidth(column);
        return std::round((Floor(column) + (1980.0 - Floor(column)) * share * share) * 10.0) / 10.0;
    }

    double Zone(int row, int column) const
    {
        if (!Contains(row, column)) return kNodata;
        return column <= columns / 2 ? 1.0 : 2.0;
    }

    // The column and row that hold the point at `share` (0..1) of the
    // valley's length from its west edge and of its width from its north
    // edge.
    int ColumnAt(double share) const { return static_cast<int>(std::floor(share * columns)) + 1; }
    int RowAt(double share) const { return static_cast<int>(std::floor(share * rows)) + 1; }

    // [m] The search radius of the interpolation: 20 km on the 40 x 30
    // cells, growing with the larger stretch.
    int SearchRadius() const
    {
        const double stretch =
            std::max(columns / static_cast<double>(kValleyColumns), rows / static_cast<double>(kValleyRows));
        return static_cast<int>(std::lround(20000.0 * stretch));
    }

    std::string Grid(const std::function<double(int row, int column)>& value) const
    {
        return AsciiGrid(columns, rows, "600000", "5200000", value);
    }
};

// The albedo grid the land-use table fills; it starts at 0.2.
double ValleyAlbedo(const ValleyShape& shape, int row, int column)
{
    return shape.Contains(row, column) ? 0.2 : kNodata;
}

// Meadow (1) on the valley floor, forest (2) from 150 m above it.
double ValleyLanduse(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    return shape.Elevation(row, column) < shape.Floor(column) + 150.0 ? 1.0 : 2.0;
}

// Loam on the valley floor up to 1100 m, sandy loam above.
double ValleySoil(const ValleyShape& shape, int row, int column)
{
    const double z = shape.Elevation(row, column);
    if (z == kNodata) return kNodata;
    return z <= 1100.0 ? 1.0 : 2.0;
}

// The glacier cells of --whole (ice, code 1 of the ice_firn grid): the
// top of the north ridge a quarter of the valley's length from its head
// (zone 1) and of the south ridge three quarters from it (zone 2); every
// other domain cell 0.
double ValleyIceFirn(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    const int northColumn = shape.ColumnAt(9.5 / kValleyColumns);
    const int southColumn = shape.ColumnAt(29.5 / kValleyColumns);
    if (column == northColumn) {
        int top = 1;
        while (!shape.Contains(top, column)) ++top;
        if (row == top) return 1.0;
    }
    if (column == southColumn) {
        int bottom = shape.rows;
        while (!shape.Contains(bottom, column)) --bottom;
        if (row == bottom) return 1.0;
    }
    return 0.0;
}

// Outlet floor, upper floor, north slope and south ridge: not on one line,
// so that a trend plane through them is defined. Positions are the cells
// of the 40 x 30 valley; a stretched valley takes the cell at the same
// share of its length and width.
struct ValleyStation {
    const char* name;
    double altitude;  // [m]
    int row;
    int column;
};
constexpr ValleyStation kValleyStations[] = {
    {"Outlet", 720.0, 15, 38}, {"Head", 1080.0, 16, 3}, {"NorthSlope", 1450.0, 9, 20}, {"Ridge", 1950.0, 27, 28}};

// Cell centres in the grid's projected metres.
double StationX(const ValleyShape& shape, const ValleyStation& s)
{
    return 600000.0 + (shape.ColumnAt((s.column - 0.5) / kValleyColumns) - 0.5) * 100.0;
}
double StationY(const ValleyShape& shape, const ValleyStation& s)
{
    return 5200000.0 + (shape.rows - shape.RowAt((s.row - 0.5) / kValleyRows) + 0.5) * 100.0;
}

// One weather: a value of an hour since 1.5.2001 00:00 at an altitude [m]
// per input.
using StationSeries = double (*)(int hour, double altitude);
struct ValleyWeather {
    StationSeries temperature;    // [deg C]
    StationSeries precipitation;  // [mm/h]
    StationSeries humidity;       // [%]
    StationSeries wind;           // [m/s]
    StationSeries radiation;      // [W/m2]
};

// Relative humidity [%] for a precipitation [mm/h]: 55 to 95 against the
// daily cycle, 100 in rain.
double HumidityFor(int hour, double precipitation)
{
    if (precipitation > 0.0) return 100.0;
    return 75.0 - 20.0 * std::sin(2.0 * kPi * (hour % 24 - 9) / 24.0);
}

// Wind speed [m/s]: 1 to 6, strongest on the ridge and in the afternoon.
double ValleyWind(int hour, double altitude)
{
    return (1.5 + 3.0 * (altitude - 700.0) / 1250.0) * (1.0 + 0.3 * std::sin(2.0 * kPi * (hour % 24 - 8) / 24.0));
}

// Global radiation [W/m2] for a precipitation [mm/h]: a clear-sky day curve
// for 47 deg N (solar time), 0 at night, cut to 30 % in rain.
double RadiationFor(int hour, double altitude, double precipitation)
{
    const double dayOfYear = 121.0 + hour / 24;
    const double declination = 23.45 * kPi / 180.0 * std::sin(2.0 * kPi * (284.0 + dayOfYear) / 365.0);
    const double latitude = 47.0 * kPi / 180.0;
    const double hourAngle = 15.0 * kPi / 180.0 * (hour % 24 + 0.5 - 12.0);
    const double sine = std::sin(latitude) * std::sin(declination) +
                        std::cos(latitude) * std::cos(declination) * std::cos(hourAngle);
    if (sine <= 0.0) return 0.0;
    const double clear = 1100.0 * std::pow(sine, 1.15) * (1.0 + 0.00005 * (altitude - 700.0));
    return precipitation > 0.0 ? 0.3 * clear : clear;
}

// The event's rate [mm/h] in its hour `offset` of `hours`: a sine over the
// event, more at altitude (+60 % from 700 m to 1950 m), at most `peak` at
// 700 m.
double EventRate(int offset, int hours, double peak, double altitude)
{
    const double shape = std::sin(kPi * (offset + 0.5) / hours);
    return peak * (1.0 + 0.6 * (altitude - 700.0) / 1250.0) * shape;
}

// Precipitation [mm/h] of the valley: three events, the second in the cold
// spell; at most 4 mm/h on the ridge.
double ValleyPrecipitation(int hour, double altitude)
{
    struct Event {
        int start;
        int hours;
    };
    constexpr Event kEvents[] = {{2 * 24 + 6, 12}, {8 * 24 + 3, 18}, {15 * 24 + 14, 6}};
    for (const Event& e : kEvents) {
        if (hour >= e.start && hour < e.start + e.hours) return EventRate(hour - e.start, e.hours, 2.5, altitude);
    }
    return 0.0;
}

// Temperature [deg C]: a daily cycle of +-5 K around 12 deg C at 700 m,
// -0.0065 K/m, and a cold spell of up to 8 K over days 8 to 10.
double ValleyTemperature(int hour, double altitude)
{
    const int h = hour % 24;
    const double cycle = 5.0 * std::sin(2.0 * kPi * (h - 9) / 24.0);
    const double spell = hour >= 7 * 24 && hour < 10 * 24 ? 8.0 * std::sin(kPi * (hour - 7 * 24) / 72.0) : 0.0;
    return 12.0 + cycle - 0.0065 * (altitude - 700.0) - spell;
}

double ValleyHumidity(int hour, double altitude) { return HumidityFor(hour, ValleyPrecipitation(hour, altitude)); }

double ValleyRadiation(int hour, double altitude)
{
    return RadiationFor(hour, altitude, ValleyPrecipitation(hour, altitude));
}

constexpr ValleyWeather kValleyWeather = {ValleyTemperature, ValleyPrecipitation, ValleyHumidity, ValleyWind,
                                          ValleyRadiation};

// The spring of the whole valley (--whole): every week a cold front
// arrives in the evening of its first day with 18 hours of precipitation
// (snow down to the valley floor in the night), then a warm spell melts the
// snow again, and a shower falls in the afternoon of the fifth day; the
// weeks warm by 0.15 K a day. The glacier cells on the ridges lie bare on
// the warm first afternoon.
constexpr int kWeekHours = 7 * 24;
constexpr int kFrontStart = 20;  // [h into the week]
constexpr int kFrontHours = 18;
constexpr int kShowerStart = 4 * 24 + 14;
constexpr int kShowerHours = 4;

double WholePrecipitation(int hour, double altitude)
{
    const int t = hour % kWeekHours;
    if (t >= kFrontStart && t < kFrontStart + kFrontHours) {
        return EventRate(t - kFrontStart, kFrontHours, 2.5, altitude);
    }
    if (t >= kShowerStart && t < kShowerStart + kShowerHours) {
        return EventRate(t - kShowerStart, kShowerHours, 1.5, altitude);
    }
    return 0.0;
}

// Temperature [deg C]: a daily cycle of +-5 K around 12 deg C at 700 m on
// the first day, 0.15 K more every day, -0.0065 K/m, and the front's cold
// of up to 14 K around 06:00 of the week's second day.
double WholeTemperature(int hour, double altitude)
{
    const double cycle = 5.0 * std::sin(2.0 * kPi * (hour % 24 - 9) / 24.0);
    const double front = (hour % kWeekHours - 30.0) / 12.0;
    return 12.0 + 0.15 * hour / 24.0 + cycle - 0.0065 * (altitude - 700.0) - 14.0 * std::exp(-front * front);
}

double WholeHumidity(int hour, double altitude) { return HumidityFor(hour, WholePrecipitation(hour, altitude)); }

double WholeRadiation(int hour, double altitude)
{
    return RadiationFor(hour, altitude, WholePrecipitation(hour, altitude));
}

constexpr ValleyWeather kWholeWeather = {WholeTemperature, WholePrecipitation, WholeHumidity, ValleyWind,
                                         WholeRadiation};

// How the hourly values of a day become the day's station value (--daily).
enum class DailyValue { none, mean, sum };

std::string ValleyStationFile(const ValleyShape& shape, const char* title, StationSeries value,
                              DailyValue daily = DailyValue::none, double factor = 1.0)
{
    std::ostringstream out;
    out << title << "\nYYYY MM DD HH";
    for (const ValleyStation& s : kValleyStations) out << " " << s.altitude;
    out << "\nYYYY MM DD HH";
    for (const ValleyStation& s : kValleyStations) out << " " << static_cast<long>(StationX(shape, s));
    out << "\nYYYY MM DD HH";
    for (const ValleyStation& s : kValleyStations) out << " " << static_cast<long>(StationY(shape, s));
    out << "\n";
    for (const ValleyStation& s : kValleyStations) out << (&s == kValleyStations ? "" : " ") << s.name;
    out << "\n";
    // Daily rows are stamped 00, the start of their day: the sum or the
    // mean of the day's 24 hourly values.
    const int hours = daily == DailyValue::none ? 1 : 24;
    for (int hour = 0; hour < kValleyHours; hour += hours) {
        char row[64];
        std::snprintf(row, sizeof row, "2001 05 %02d %02d", 1 + hour / 24, hour % 24);
        out << row;
        for (const ValleyStation& s : kValleyStations) {
            double sum = 0.0;
            for (int h = hour; h < hour + hours; ++h) sum += factor * value(h, s.altitude);
            std::snprintf(row, sizeof row, " %.2f", daily == DailyValue::mean ? sum / hours : sum);
            out << row;
        }
        out << "\n";
    }
    return out.str();
}

// An interpolator section of the valley: its grid written at the end of
// every day (dated), its zone means every step.
Section ValleyInterpolator(const ValleyShape& shape, const std::string& name, const std::string& method,
                           const std::string& methodLine, const std::string& anisotropyRatio, const std::string& lower,
                           const std::string& upper, const std::string& scaling = "1   ")
{
    char radius[32];
    std::snprintf(radius, sizeof radius, "%-7d", shape.SearchRadius());
    return {name,
            {method + "       interpolation method",
             name + ".txt",
             methodLine,
             name + ".asc   result grid",
             "5       write code: end of every day, dated",
             scaling + "    scaling factor",
             name + ".stat 2001   statistics file and code: zone means every step",
             "9999    nodata value",
             "2       IDW weight",
             "0.5     IDW share",
             std::string(radius) + " search radius [m]",
             "0       anisotropy slope [deg]: main axis along the valley",
             anisotropyRatio + "     anisotropy ratio",
             lower + "    lower limit", lower + "    value below it", upper + "     upper limit",
             upper + "     value above it", "0       SzenUse"}};
}

void MakeValley(std::vector<Section>& sections, int days, const ValleyShape& shape)
{
    using namespace inputname;
    char endDay[32];
    std::snprintf(endDay, sizeof endDay, "%-8d", days);
    for (Section& s : sections) {
        if (s.name == "output_interval") {
            s.lines = {"24      log output interval [h]", "1       interpolation warnings (1 = on)",
                       "0       third switch",
                       "60      min_to_int_end [min]: the hour stamp marks the start of a step",
                       "WriteAsciiGrids = 1", "DefaultOutputDirectory = out/", ""};
        }
        if (s.name == "coordinates") s.lines[0] = "47.0    geographic latitude [deg]";
        if (s.name == "meteo_data_count") s.lines = {"5       number of meteorological inputs"};
        if (s.name == "meteo_names") s.lines = {kTemperature, kPrecipitation, kAirHumidity, kWindSpeed, kGlobalRadiation};
        if (s.name == "model_time") {
            s.lines = {"0       start hour", "1       start day", "5       start month", "2001    start year",
                       "23      end hour", std::string(endDay) + "end day", "5       end month", "2001    end year"};
        }
        if (s.name == "standard_grids") s.lines = {"2       number of standard grids", "landuse.asc landuse 0", "albedo.asc albedo 0"};
        if (s.name == "landuse_table") {
            s.lines = {"2       number of land-use entries",
                       "1 meadow method VariableDayCount {",
                       " RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = 1 366;",
                       " Albedo = 0.2 0.2; rsc = 60 60; LAI = 3 3; Z0 = 0.1 0.1; VCF = 0.9 0.9;",
                       " RootDepth = 0.5 0.5; AltDep = 0 0;", "}",
                       "2 forest method VariableDayCount {",
                       " RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = 1 366;",
                       " Albedo = 0.12 0.12; rsc = 90 90; LAI = 6 6; Z0 = 1.5 1.5; VCF = 1 1;",
                       " RootDepth = 1.2 1.2; AltDep = 0 0;", "}"};
        }
        if (s.name == modulename::kPrecipitationCorrection) {
            s.lines = {"1       do_it (1 = correct the station values)", "1       threshold temperature [deg C]",
                       "1.02    b_rain", "0.01    a_rain [s/m]", "1.1     b_snow", "0.05    a_snow [s/m]"};
        }
    }
    // Regression zones of method 10: lower and upper inversion [m] outside
    // the valley's range, so one gradient covers it.
    sections.push_back(ValleyInterpolator(shape, kTemperature, "10", "500 2500 5 0 100", "1", "-50", "50"));
    sections.push_back(ValleyInterpolator(shape, kPrecipitation, "1", "none", "1", "0", "100"));
    // The stations give relative humidity in percent; the models take it as
    // a fraction (0..1), so the scaling factor 0.01 converts and the limits
    // keep the result within 0..1.
    sections.push_back(ValleyInterpolator(shape, kAirHumidity, "4", "none", "1", "0", "1  ", "0.01"));
    sections.push_back(ValleyInterpolator(shape, kWindSpeed, "1", "none", "0.7", "0", "60"));
    // Method 12 with a lapse rate of 0: the night stays dark at every altitude.
    sections.push_back(ValleyInterpolator(shape, kGlobalRadiation, "12", "0", "1", "0", "1500"));
}

// The valley's grids, control file and station files; with `soils` the
// soil grid, with `whole` the glacier cells.
// The topographic index ln(a/tan b) of orvanvco64's soil model: high on the
// valley floor, where water gathers, low on the ridges.
double ValleyTopographicIndex(const ValleyShape& shape, int row, int column)
{
    const double z = shape.Elevation(row, column);
    if (z == kNodata) return kNodata;
    const double height = std::clamp((z - shape.Floor(column)) / 600.0, 0.0, 1.0);
    return 9.0 - 4.0 * height;
}

bool WriteValley(const std::filesystem::path& folder, const std::string& control, const ValleyShape& shape,
                 const ValleyWeather& weather, bool soils, bool whole, bool daily = false, double rain = 1.0)
{
    using inputname::kPrecipitation;
    using inputname::kTemperature;
    using inputname::kGlobalRadiation;
    using inputname::kWindSpeed;
    using inputname::kAirHumidity;
    const auto grid = [&](double (*value)(const ValleyShape&, int, int)) {
        return shape.Grid([&](int row, int column) { return value(shape, row, column); });
    };
    // Daily rows: the day's precipitation and radiation summed [mm, Wh/m2
    // per day], the other inputs its mean.
    const DailyValue mean = daily ? DailyValue::mean : DailyValue::none;
    const DailyValue sum = daily ? DailyValue::sum : DailyValue::none;
    const auto stations = [&](const char* title, StationSeries value, DailyValue how, double factor = 1.0) {
        return ValleyStationFile(shape, title, value, how, factor);
    };
    return Write(folder / "zone.asc", shape.Grid([&](int row, int column) { return shape.Zone(row, column); })) &&
           Write(folder / "dem.asc", shape.Grid([&](int row, int column) { return shape.Elevation(row, column); })) &&
           Write(folder / "landuse.asc", grid(ValleyLanduse)) && Write(folder / "albedo.asc", grid(ValleyAlbedo)) &&
           (!soils || Write(folder / "soil.asc", grid(ValleySoil))) &&
           (!whole || Write(folder / "icefirn.asc", grid(ValleyIceFirn))) && Write(folder / "basin.ctl", control) &&
           Write(folder / (std::string(kTemperature) + ".txt"),
                 stations("valley temperature [deg C]", weather.temperature, mean)) &&
           Write(folder / (std::string(kPrecipitation) + ".txt"),
                 stations(daily ? "valley precipitation [mm/d]" : "valley precipitation [mm/h]", weather.precipitation,
                          sum, rain)) &&
           Write(folder / (std::string(kAirHumidity) + ".txt"),
                 stations("valley relative humidity [%]", weather.humidity, mean)) &&
           Write(folder / (std::string(kWindSpeed) + ".txt"),
                 stations("valley wind speed [m/s]", weather.wind, mean)) &&
           Write(folder / (std::string(kGlobalRadiation) + ".txt"),
                 stations(daily ? "valley global radiation [Wh/m2 per day]" : "valley global radiation [W/m2]",
                          weather.radiation, sum));
}

// ---------------------------------------------------------- soil columns
//
// --uz-column alone: one soil column in a 3 x 3 grid of 100 m cells, the
// centre cell the only domain cell (zone 1, 500 m); one loam of 60 layers
// of 0.05 m (theta_r 0.078, theta_s 0.43, alpha 3.6 1/m, n 1.56, tau 0.5,
// k_sat 2.889e-6 m/s); one land use; the grids of the evapotranspiration
// model as variable grids of 0; one station with 1.0 mm of precipitation
// every hour over 480 hourly steps from 1.1.2020 00:00. "[unsatzon_model]":
// methode 2, no river interaction, ponding, drainage or clay, ini_gw_level
// 1.5 (cold start), subbasin 1 with kelsqd 1 h, kelsqi 1 h, density 0,
// kelsqlat 1, QB-Red.Faktor 10; N = 1. Grids in double precision: the
// precipitation, "SB_2_grid", directflow, interflow, baseflow,
// "infiltration_excess" and "real_transpiration0" every step (dated), the
// "theta" stack at the end.
// --uz-column with --valley: the valley's soils, two by elevation (a loam
// on the floor up to 1100 m, a sandy loam above), 20 layers of 0.1 m each,
// the soil-water model on with ini_gw_level 1.5 and the valley's zones; every
// grid and stack of the soil-water model at the end of every day (dated).

// --uz-basin: the column's soil, land use, station and parameters on 10 x 10
// domain cells of 100 m (subbasin 1, 500 m), 48 hourly steps; the standard
// grid flow_times (flow.asc, travel time to the outlet in s: 1800 in rows
// 1-5, 5400 in rows 6-8, 9000 in rows 9-10) is written once at the end as
// out/flowzones.grd.

constexpr int kColumnSize = 3;
constexpr int kColumnHours = 480;
constexpr int kColumnMaxDays = 366;
constexpr int kBasinSize = 10;

double ColumnZone(int row, int column) { return row == 2 && column == 2 ? 1.0 : kNodata; }
double ColumnElevation(int /*row*/, int /*column*/) { return 500.0; }

std::string ColumnGrid(double (*value)(int row, int column))
{
    return AsciiGrid(kColumnSize, kColumnSize, "3500000", "5500000", value);
}

// 1.0 mm every hour of `days` days from 1.1.2020 (2020 is a leap year).
std::string ColumnStationFile(int days)
{
    constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::ostringstream out;
    out << "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 3500150\nYYYY MM DD HH 5500150\nstation\n";
    int month = 0;
    int day = 1;
    for (int d = 0; d < days; ++d) {
        for (int hour = 0; hour < 24; ++hour) {
            char row[48];
            std::snprintf(row, sizeof row, "2020 %02d %02d %02d 1.0\n", month + 1, day, hour);
            out << row;
        }
        if (++day > kMonthDays[month]) {
            day = 1;
            ++month;
        }
    }
    return out.str();
}

// The model time of a column run of `days` days from 1.1.2020 00:00.
std::vector<std::string> ColumnModelTime(int days)
{
    constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    int day = days;
    while (day > kMonthDays[month]) day -= kMonthDays[month++];
    const auto field = [](int value, const char* label) {
        const std::string text = std::to_string(value);
        return text + std::string(8 - text.size(), ' ') + label;
    };
    return {"0       start hour", "1       start day", "1       start month", "2020    start year",
            "23      end hour",   field(day, "end day"), field(month + 1, "end month"), "2020    end year"};
}

// A variable grid of one value over the domain: name, value, write code.
std::vector<std::string> ConstantGrid(const std::string& name, const std::string& value, const std::string& code)
{
    return {name + ".asc " + name + " 0 " + value, code + "       output code (0: not written)",
            "0       read code: the value on the domain"};
}

void MakeColumn(std::vector<Section>& sections)
{
    using namespace gridname;
    SoilWaterSetup setup;
    setup.iniGwLevel = "1.5";
    setup.writeCodes = {{"sb1", "2"}, {"theta", "3"}, {"infex", "2"}, {"qd", "2"}, {"qi", "2"}, {"deltagw", "2"}};
    setup.subbasins = {"1", "1", "1", "0", "1", "10", "0"};
    std::vector<std::string> variable;
    const auto add = [&](const std::string& name, const char* value, const char* code) {
        const std::vector<std::string> lines = ConstantGrid(name, value, code);
        variable.insert(variable.end(), lines.begin(), lines.end());
    };
    add(kLanduse, "1", "0");
    add(kSoilTypes, "1", "0");
    add(kAlbedo, "0", "0");
    add(kSurfaceEvaporationResistance, "0", "0");
    add(std::string(kPotTranspiration) + "0", "0", "0");
    add(std::string(kPotTranspiration) + "1", "0", "0");
    add(std::string(kRealTranspiration) + "0", "0", "2");
    add(std::string(kRealTranspiration) + "1", "0", "0");
    add(kPotentialEvaporation, "0", "0");
    add(kRealEvaporation, "0", "0");
    std::string layers;
    for (int k = 0; k < 60; ++k) layers += " 1";
    std::string thickness;
    for (int k = 0; k < 60; ++k) thickness += " 0.05";
    for (Section& s : sections) {
        if (s.name == "output_interval") s.lines.insert(s.lines.end() - 1, "WriteDoubleGrids = 1");
        if (s.name == "meteo_data_count") s.lines = {"1       number of meteorological inputs"};
        if (s.name == "meteo_names") s.lines = {inputname::kPrecipitation};
        if (s.name == "model_time") s.lines = ColumnModelTime(kColumnHours / 24);
        if (s.name == "landuse_table") {
            s.lines = {"1       number of land-use entries", "1 meadow method VariableDayCount {",
                       " RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 366;",
                       " Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.1 0.1; VCF = 0.8 0.8;",
                       " RootDepth = 0.5 0.5; AltDep = 0 0;", "}"};
        }
        if (s.name == "soil_table") {
            s.lines = {"1       number of soil types", "1 loam method MultipleHorizons {", " layers =" + layers + ";",
                       " ksat = 2.889e-6; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                       "Par_tau = 0.5;",
                       " thickness =" + thickness + ";", "}"};
        }
        if (s.name == "standard_grids") {
            s.lines = {"1       number of standard grids", std::string("zone.asc ") + kSubmodelZoneGrid + " 0"};
        }
        if (s.name == "variable_grids") {
            s.lines = {std::to_string(variable.size() / 3) + "      number of variable grids"};
            s.lines.insert(s.lines.end(), variable.begin(), variable.end());
        }
        if (s.name == modulename::kUnsaturatedZone) {
            const std::vector<std::string> values = SoilWaterValues(setup);
            s.lines = {"1       flow control parameter (0 = off)", "60      time interval [min]"};
            s.lines.insert(s.lines.end(), values.begin(), values.end());
        }
    }
    sections.push_back({inputname::kPrecipitation,
                        {"1       method: inverse distance", "precipitation.txt", "none",
                         "precip.grd result grid", "2       write code: every step, dated", "1       scaling factor",
                         "precipitation.stat 0", "9999    nodata value", "2       IDW weight", "0.5     IDW share",
                         "10000   search radius [m]", "0       anisotropy slope [deg]", "1       anisotropy ratio",
                         "0       lower limit", "0       value below it", "100     upper limit",
                         "100     value above it", "0       SzenUse"}});
}

// ---------------------------------------------------------------------------
// The TOPMODEL strip (--topmodel-strip): orvanvco64 with its soil model on
// 1 row x 5 columns of 1000 m, lower-left corner (0, 0), zone 1 everywhere,
// ground at 500 m; subbasins (zonegrid_soilmodel) 3 3 3 7 7, one soil (field
// capacity 20 %, mSB 45, ksat 2e-6 m/s, suction 20), one land use with a
// root depth of 1 m all year, the topographic index 6 7 8 7 9, a soil
// storage of 0.9 and an albedo of 0.2 (variable grids), one precipitation station (12 mm in the first hour, 0
// in the second). "[soil_model]" on with method 2, every statistic of every
// step (code 2001), the subbasin table of codes 3 and 7 and a cold start;
// "[infiltration_model]" off; output in out/. The control file is
// basin.ctl.

constexpr int kStripColumns = 5;

std::string StripGrid(const std::vector<double>& values)
{
    std::ostringstream out;
    out << "ncols         " << kStripColumns << "\n"
        << "nrows         1\n"
        << "xllcorner     0\n"
        << "yllcorner     0\n"
        << "cellsize      1000\n"
        << "NODATA_value  " << kNodata << "\n";
    for (std::size_t i = 0; i < values.size(); ++i) out << (i > 0 ? " " : "") << values[i];
    out << "\n";
    return out.str();
}

const std::vector<double> kStripSubbasins = {3, 3, 3, 7, 7};
const std::vector<double> kStripTopographicIndex = {6, 7, 8, 7, 9};

std::string StripStationFile()
{
    return "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\nstation\n"
           "2020 01 01 00 12.0\n2020 01 01 01 0.0\n";
}

std::vector<std::string> SoilModelValues()
{
    return {"1       flow control parameter (0 = off)",
            "60      time interval [min]",
            "2       method: with the delayed base-flow storage",
            "sd.asc  saturation deficit grid",
            "0       its write code",
            "suz.asc drainage storage grid",
            "0       its write code",
            "sif.asc interflow storage grid",
            "0       its write code",
            "sbia.asc inactive soil moisture grid",
            "0       its write code",
            "nfkia.asc inactive field capacity grid",
            "0       its write code",
            "ssp.asc saturated soil partition grid",
            "0       its write code",
            "qd.asc  direct runoff grid",
            "0       its write code",
            "qi.asc  interflow grid",
            "0       its write code",
            "peak.asc peak flow grid",
            "qd.stat 2001    direct runoff",
            "qi.stat 2001    interflow with base flows",
            "qb.stat 2001    base flows",
            "qbb.stat 2001   delayed base flow",
            "qg.stat 2001    total runoff",
            "sb.stat 2001    soil storage",
            "suz.stat 2001   drainage storage",
            "sif.stat 2001   interflow storage",
            "sd.stat 2001    mean saturation deficit",
            "3 7             subbasin codes",
            "0.02 0.03       m [m]",
            "1e-7 1e-7       Tkorr",
            "1 1             Kkorr",
            "2 0             k_ELS_QD [h]",
            "10 10           SHmax [mm]",
            "5 5             k_ELS_QI [h]",
            "100 100         k_ELS_QBB [h]",
            "0.01 0.01       alpha [1/h]",
            "0 0             QBBini",
            "2 2             SUZini [mm]",
            "0.1 0.1         SDini",
            "5 5             Pgrenz [mm/h]",
            "0.1 0.1         Rrueck",
            "0.5 0.5         QDsnow",
            "0       read control parameter for storage grids",
            "storage.txt     name of the storage content file"};
}

void MakeTopmodelStrip(std::vector<Section>& sections)
{
    using namespace gridname;
    for (Section& s : sections) {
        if (s.name == "meteo_data_count") s.lines = {"1       number of meteorological inputs"};
        if (s.name == "meteo_names") s.lines = {inputname::kPrecipitation};
        if (s.name == "model_time") {
            s.lines = {"0       start hour", "1       start day", "1       start month", "2020    start year",
                       "1       end hour",   "1       end day",   "1       end month",   "2020    end year"};
        }
        if (s.name == "landuse_table") {
            s.lines = {"1       number of land-use entries", "1 meadow method VariableDayCount {",
                       " RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 366;",
                       " Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.1 0.1; VCF = 0.8 0.8;",
                       " RootDepth = 1 1; AltDep = 0 0;", "}"};
        }
        if (s.name == "soil_table") s.lines = {"1       number of soil types", "1 loam 20 45 2e-6 20"};
        if (s.name == "standard_grids") {
            s.lines = {"4       number of standard grids", std::string("subbasins.asc ") + kSubmodelZoneGrid + " 0",
                       std::string("soil.asc ") + kSoilTypes + " 0", std::string("landuse.asc ") + kLanduse + " 0",
                       "topo.asc topographic_faktor 0"};
        }
        if (s.name == "variable_grids") {
            s.lines = {"2       number of variable grids", std::string("soil_storage.asc ") + kSoilStorage + " 0 0.9",
                       "0", "0", std::string("albedo.asc ") + kAlbedo + " 0 0.2", "0", "0"};
        }
    }
    sections.push_back({inputname::kPrecipitation,
                        {"1       method: inverse distance", "precipitation.txt", "none",
                         "precip.grd result grid", "0       write code", "1       scaling factor",
                         "precipitation.stat 0", "9999    nodata value", "2       IDW weight", "0.5     IDW share",
                         "100000  search radius [m]", "0       anisotropy slope [deg]", "1       anisotropy ratio",
                         "0       lower limit", "0       value below it", "100     upper limit",
                         "100     value above it", "0       SzenUse"}});
    sections.push_back({"soil_model", SoilModelValues(), true});
    sections.push_back({"infiltration_model",
                        {"0       flow control parameter (0 = off)", "60      time interval [min]"}, true});
}

bool WriteTopmodelStrip(const std::filesystem::path& folder, const std::string& control)
{
    return Write(folder / "zone.asc", StripGrid({1, 1, 1, 1, 1})) &&
           Write(folder / "dem.asc", StripGrid({500, 500, 500, 500, 500})) &&
           Write(folder / "subbasins.asc", StripGrid(kStripSubbasins)) &&
           Write(folder / "soil.asc", StripGrid({1, 1, 1, 1, 1})) &&
           Write(folder / "landuse.asc", StripGrid({1, 1, 1, 1, 1})) &&
           Write(folder / "topo.asc", StripGrid(kStripTopographicIndex)) && Write(folder / "basin.ctl", control) &&
           Write(folder / (std::string(inputname::kPrecipitation) + ".txt"), StripStationFile());
}

double BasinZone(int /*row*/, int /*column*/) { return 1.0; }
double BasinFlowTime(int row, int /*column*/) { return row <= 5 ? 1800.0 : (row <= 8 ? 5400.0 : 9000.0); }

std::string BasinGrid(double (*value)(int row, int column))
{
    return AsciiGrid(kBasinSize, kBasinSize, "3500000", "5500000", value);
}

void MakeColumnBasin(std::vector<Section>& sections)
{
    MakeColumn(sections);
    for (Section& s : sections) {
        if (s.name == "model_time") s.lines[5] = "2       end day";
        if (s.name == "standard_grids") {
            s.lines = {"2       number of standard grids", std::string("zone.asc ") + gridname::kSubmodelZoneGrid + " 0",
                       std::string("flow.asc ") + gridname::kFlowTimes + " 0 writecode = 3 outname = flowzones.grd"};
        }
    }
}

// The soil-water model of the valley: a start 1.5 m above the groundwater
// table and the subbasin table of the valley's zones 1 and 2.
SoilWaterSetup ValleySoilSetup()
{
    SoilWaterSetup setup;
    setup.iniGwLevel = "1.5";
    setup.subbasins = {"1 2", "10 10", "50 50", "1 1", "100 100", "0.5 0.5", "1 1"};
    return setup;
}

// The valley's two soils of 20 layers of 0.1 m (soil.asc, a standard grid
// with zonegrid_soilmodel) and "[unsatzon_model]" switched on with `setup`.
void SetValleySoils(std::vector<Section>& sections, const SoilWaterSetup& setup)
{
    for (Section& s : sections) {
        if (s.name == "soil_table") {
            s.lines = {"2       number of soil types",
                       "1 loam method MultipleHorizons {",
                       " layers = 20;",
                       " ksat = 2.889e-6; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                       "Par_tau = 0.5;",
                       " thickness = 0.1;",
                       "}",
                       "2 sandy_loam method MultipleHorizons {",
                       " layers = 20;",
                       " ksat = 1.228e-5; theta_sat = 0.41; theta_res = 0.065; alpha = 7.5; Par_n = 1.89; "
                       "Par_tau = 0.5;",
                       " thickness = 0.1;",
                       "}"};
        }
        if (s.name == "standard_grids") {
            s.lines.push_back(std::string("soil.asc ") + gridname::kSoilTypes + " 0");
            s.lines.push_back(std::string("zone.asc ") + gridname::kSubmodelZoneGrid + " 0");
            s.lines[0] = std::to_string(s.lines.size() - 1) + "       number of standard grids";
        }
        if (s.name == modulename::kUnsaturatedZone) {
            const std::vector<std::string> values = SoilWaterValues(setup);
            s.lines = {"1       flow control parameter (0 = off)", "60      time interval [min]"};
            s.lines.insert(s.lines.end(), values.begin(), values.end());
        }
    }
}

// --uz-column with --valley: the soils alone, every grid and stack of the
// soil-water model written at the end of every day in double precision, the
// evapotranspiration results as constants (AddSoilWaterGrids).
void MakeValleySoils(std::vector<Section>& sections)
{
    SoilWaterSetup setup = ValleySoilSetup();
    for (const char* grid : {"sb05", "sb1", "wurz", "theta", "hh", "hgeo", "qunten", "gwstand", "gwtheta", "gwn",
                             "gwlevel", "satt", "infex", "qd", "qi", "deltagw", "uprise", "percol", "macro"}) {
        setup.writeCodes.emplace_back(grid, "5");
    }
    for (Section& s : sections) {
        if (s.name == "output_interval") s.lines.insert(s.lines.end() - 1, "WriteDoubleGrids = 1");
    }
    SetValleySoils(sections, setup);
    AddSoilWaterGrids(sections);
}

// ------------------------------------------------------------ the whole valley
//
// --whole: the valley (with the weather of kWholeWeather) and every built
// vertical process on it, each on the valley's own inputs:
//   radiation correction, method 2 (shadows and corrected temperature);
//   evapotranspiration, Penman-Monteith, with the statistics of every output;
//   interception, method 11 (before the snow model, evaporation within the
//     potential transpiration), its storage, evaporation and throughfall
//     statistics;
//   snow, temperature index (method 1), the snow cover grid at the end of
//     every day, with two ice cells (icefirn.asc, ice_firn 1, see
//     ValleyIceFirn) and their melt statistics;
//   the soil-water model on the valley's two soils of 20 layers, subbasins 1
//     and 2 (base flow at most 0.05 mm per step, a fifth of the water
//     below a snow cover of more than 10 mm running off directly),
//     root-zone moisture grids at the end of every day and the statistics
//     of the profile's water, the recharge and the runoff;
//   --heat: heat transfer in the soil columns (implicit, method 11).
// The land-use table fills the albedo and the soil-evaporation resistance;
// the evapotranspiration model's results reach the soil-water model itself,
// so no constant grid stands in for them (a variable grid of the same name
// would come first and hide them).
// Statistics of every step, zone means (code 2001), under out/:
//   precipitation.stat   precipitation after the correction [mm]
//   snowstorage.stat     snow water equivalent, solid and liquid [mm]
//   istore.stat          interception storage [mm]
//   sb2.stat             soil water of the profile [mm]
//   etr.stat             real evapotranspiration "real_transpiration0":
//                        transpiration, soil, interception and snow
//                        evaporation [mm]
//   qd.stat, qi.stat, qb.stat, qg.stat   direct runoff, interflow, base flow
//                        and total runoff [mm]
//   icemelt.stat, firnmelt.stat   melt from ice and firn areas [mm]
//   glaciermelt.stat     glacier runoff: the outflow of the glacier cells'
//                        ice, firn and snow storages, part of qg.stat [mm]
//   glaciermelt_qsgl_.stat   snow melt from ice areas [mm]
// and the others of every process (see the control file).

// "[interception_model]" after its head: method 11, the statistics of its
// three outputs every step, no grid written, a storage of 0.2 mm per unit
// of leaf area, empty at the start.
std::vector<std::string> InterceptionValues()
{
    return {"11      method: before the snow model, evaporation within the potential transpiration",
            "through.asc throughfall grids (\"throughfall<l>\") [mm]",
            "0       write code",
            "through.stat 2001 statistics file and code",
            "ievap.asc interception evaporation grids (\"interception_evaporation<l>\") [mm]",
            "0       write code",
            "ievap.stat 2001 statistics file and code",
            "istore.asc storage grids (\"interception_storage<l>\") [mm]",
            "0       write code",
            "istore.stat 2001 statistics file and code",
            "0.2     storage maximum [mm per unit of leaf area]",
            "0       readgrid: 1 reads the storages, else they start empty"};
}

// --canopy-snow: method 21, snow in the crowns, on the forest (leaf area
// above 4, roughness above 0.5 m); the canopy's grids not written, their
// statistics every step. (The crowns' energy balance, methods 31 and 32,
// needs an energy-balance snow model's surface temperature, which the
// whole valley's temperature-index snow has not.)
std::vector<std::string> CanopySnowInterceptionValues()
{
    std::vector<std::string> lines = InterceptionValues();
    lines[0] = "21      method: before the snow model, snow in the canopy";
    const auto block = [&](const std::string& name, const std::string& what) {
        lines.insert(lines.end(), {name + ".asc " + what, "0       write code", name + ".stat 2001 statistics file and code"});
    };
    const std::pair<const char*, const char*> canopy[] = {
        {"scn_t", "below-canopy air temperature"}, {"scn_rh", "below-canopy relative humidity"},
        {"scn_rad", "below-canopy short-wave radiation"}, {"scn_wind", "below-canopy wind"},
        {"scn_load", "canopy snow load"}, {"scn_age", "canopy snow age"}, {"scn_alb", "canopy snow albedo"},
        {"scn_subl", "canopy snow sublimation"}, {"scn_uns", "snow leaving the crowns"},
        {"scn_unl", "water leaving the crowns"}};
    for (const auto& [name, what] : canopy) block(name, what);
    lines.insert(lines.end(), {"4       minimum LAI (summed over the layers)", "0.5     minimum roughness length z0 [m]",
                               "1       LAI scaling factor"});
    return lines;
}

// "[ice_firn]": degree-day melt (method 1) with one set of values for every
// subbasin, empty glacier storages at the start, the melt statistics of
// every step.
Section IceFirnSection()
{
    // The glacier section carries the name of the glacier grid.
    return {gridname::kIceFirn,
            {"1       Glacier-Method: degree-day",
             "6       DDFice [mm/(deg C d)]",
             "4.8     DDFfirn [mm/(deg C d)]",
             "3.6     DDFsnow [mm/(deg C d)]",
             "2.4     MF",
             "0.0003  Aice_min",
             "0.0003  Aice_max",
             "0.0002  Asnow_min",
             "0.0002  Asnow_max",
             "24      kice_els [h]",
             "12      kfirn_els [h]",
             "6       ksnow_els [h]",
             "0       initial Qice_els [mm]",
             "0       initial Qfirn_els [mm]",
             "0       initial Qsnow_els [mm]",
             "firnmelt.asc firn melt grid",
             "0       its write code",
             "firnmelt.stat 2001 firn melt statistics",
             "icemelt.asc ice melt grid",
             "0       its write code",
             "icemelt.stat 2001 ice melt statistics",
             "glaciermelt.stat 2001 glacier runoff statistics (snow melt from ice areas: glaciermelt_qsgl_.stat)"}};
}

// "[heat_transfer]" switched on: the implicit method 11, the default
// constants of the heat solver, the thaw depth's statistics every step, no
// stack or grid written.
Section HeatTransferSection()
{
    std::vector<std::string> lines = {"1       switch (1: heat transfer on)", "11      method: implicit", "0",
                                      "0"};
    const std::pair<const char*, const char*> values[] = {
        {"12", "dTModLowBoundBase [deg C]"},  {"-0.007", "dTModLapseRate [K/m]"},
        {"800", "dTModCDrySoil [J/(kg K)]"},  {"1500", "dTModRhoDrySoil [kg/m3]"},
        {"0.58", "dTModLamDrySoil [W/(m K)]"}, {"1e-10", "dTModKmin"},
        {"0.5562", "dTModLamWat [W/(m K)]"},  {"2.33", "dTModLamIce [W/(m K)]"},
        {"4187", "dTModCWater [J/(kg K)]"},   {"1940", "dTModCIce20 [J/(kg K)]"},
        {"2090", "dTModCIce0 [J/(kg K)]"},    {"334000", "dTModLatHeat [J/kg]"},
        {"1000", "dTModRhoWater [kg/m3]"},    {"1.22", "dTModFactor"},
        {"0.5", "dTModSEForStat"},            {"60", "dTModShortestStep [s]"},
        {"1800", "dTModLongestStep [s]"},     {"1", "dTModNFactorFreezing"},
        {"1", "dTModNFactorThawing"}};
    for (const auto& [value, label] : values) {
        const std::string text = value;
        lines.push_back(text + std::string(text.size() < 8 ? 8 - text.size() : 1, ' ') + label);
    }
    lines.insert(lines.end(), {"soiltemp.txt temperature file of the control point",
                               "thaw.stat 2001 thaw depth statistics", "soiltemp.stk soil temperature stack",
                               "0       its write code", "thaw.grd thaw depth grid", "0       its write code",
                               "se.stk liquid share stack", "0       its write code"});
    return {"heat_transfer", lines};
}

Section* FindSection(std::vector<Section>& sections, const std::string& name)
{
    for (Section& s : sections) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// A sub-model section switched on (flow control parameter 1, 60 minutes)
// with `values` after its head.
void SwitchOn(std::vector<Section>& sections, const std::string& name, const std::vector<std::string>& values = {})
{
    Section* s = FindSection(sections, name);
    if (s == nullptr) return;
    s->lines[0] = "1       flow control parameter (0 = off)";
    if (values.empty()) return;
    s->lines.resize(2);
    s->lines.insert(s->lines.end(), values.begin(), values.end());
}

void MakeWhole(std::vector<Section>& sections, bool heat, bool canopySnow)
{
    SoilWaterSetup setup = ValleySoilSetup();
    // A base flow of at most 0.05 mm per step (1.2 mm a day) and a fifth of
    // the water below a snow cover running off directly: the valley's runoff
    // then comes from the weather, not from draining the start state, and
    // most of the melt passes through the soil.
    setup.subbasins = {"1 2", "10 10", "50 50", "1 1", "100 100", "0.05 0.05", "0.2 0.2"};
    setup.writeCodes = {{"sb1", "5"}};
    for (const char* stat :
         {"gwstand", "gwn", "sb1", "sb2", "root", "infex", "qd", "qi", "qb", "qg", "macro", "infilt"}) {
        setup.statisticCodes.emplace_back(stat, "2001");
    }
    SetValleySoils(sections, setup);
    Section* grids = FindSection(sections, "standard_grids");
    grids->lines.push_back(std::string("icefirn.asc ") + gridname::kIceFirn + " 0");
    grids->lines[0] = std::to_string(grids->lines.size() - 1) + "       number of standard grids";

    SwitchOn(sections, modulename::kRadiationCorrection);
    SwitchOn(sections, modulename::kEvapotranspiration);
    SwitchOn(sections, modulename::kInterception, canopySnow ? CanopySnowInterceptionValues() : InterceptionValues());
    SwitchOn(sections, modulename::kSnow, SnowValues("5"));
    sections.push_back(IceFirnSection());
    if (heat) sections.push_back(HeatTransferSection());
}

// --thin-soil: the whole valley's soil-water model as daily runs of large
// basins use it, the dynamic time step (methode 3, at least 60 s) on 10
// layers of 0.1 m of both soils.
void ThinSoil(std::vector<Section>& sections)
{
    for (std::string& line : FindSection(sections, "soil_table")->lines) {
        if (line == " layers = 20;") line = " layers = 10;";
    }
    std::vector<std::string>& lines = FindSection(sections, modulename::kUnsaturatedZone)->lines;
    lines[2] = "3" + lines[2].substr(1);
    // The dynamic step's own values follow the state file's name.
    lines.insert(lines.end(), {"60      minimum dynamic time step [s]",
                               "substeps.stat 0    statistics file and code of the internal steps (1000 or less: none)",
                               "substeps.grd name of the grid of internal steps", "0       write code (0: not written)"});
}

// ------------------------------------------------- the complete valley
//
// --complete: the whole valley (--whole) with the lateral models and the
// channel routing on it:
//   groundwater   two aquifer layers under the soil (5 m and 20 m thick,
//                 conductivity 1e-5 and 1e-7 m/s, storage coefficients 0.15
//                 and 0.05, leakance 1e-8 1/s between them, no fixed heads or
//                 inflows), heads solved by point iteration every step, no
//                 flow across the subbasins' border (flow control parameter
//                 3: each subbasin's groundwater stays in it, so that its
//                 water balance closes); the heads of layer 2 are written
//                 at the end (out/heads2.bin), its balance grid summed over
//                 the run (out/balance2.sum); on the valley's steep slopes
//                 a more conductive lower layer drains its ridge cells dry
//                 within a step;
//   surface       method 2 (one direction per cell) towards the river
//                 cells, the valley floor: the six rows nearest the axis
//                 (river_depth 1 m, river_width 5 m), surface storage
//                 starting at 0. Overland flow takes no account of the
//                 subbasins: on a narrower river the floor cells beside it
//                 at the border of the subbasins send water of subbasin 1
//                 across the border into 2, where neither the routing nor
//                 any statistics books it; on the whole floor it reaches
//                 a river cell of its own subbasin first;
//   routing       subbasin 1 (upper valley) flows through a channel along
//                 half the valley into subbasin 2; at the outlet of 2 the
//                 reservoir 1 (out/res1.txt, 5000 m3 at the start, a rule
//                 table of volumes and releases) and from it a small
//                 abstraction that leaves the basin (AL 1 extern: half the
//                 flow above 0.02 m3/s, at most 0.01 m3/s, out/ab1.txt,
//                 booked as the reservoir's Abstr); the routed discharge in
//                 out/qrouted.txt in m3/s (the measure 1 of
//                 "[output_interval]", the unit of obs.txt), and
//                 after its rows the goodness of fit at the outlet against
//                 obs.txt (ObservedDischargeFile).
// The catchment areas are the domain cells of the zone grid (subbasin 2's
// includes subbasin 1's), so the start-up keeps them.
// Grids are written in double precision (WriteDoubleGrids: binary grids,
// named .bin by NameBinaryGrids), so that the heads of layer 2 carry the
// water of the balance, and
// first_step.ctl runs the first step alone into out/first_step/: the
// routing state and the heads at the end of that step, where the water
// balance (examples/water_balance.cpp) starts.

// [rows] The river cells: the valley floor, the rows within this distance
// of the valley's axis.
constexpr double kRiverHalfWidth = 2.5;

double ValleyRiverDepth(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    return shape.Distance(row) <= kRiverHalfWidth ? 1.0 : 0.0;
}

double ValleyRiverWidth(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    return shape.Distance(row) <= kRiverHalfWidth ? 5.0 : 0.0;
}

// [m/s] The speed of the surface runoff towards its subbasin's outlet in the
// daily valley (--daily), slow enough that the flow times span three days.
constexpr double kDailyFlowSpeed = 0.01;

// [s] The flow time of the daily valley's soil-water model: the distance
// along the valley to the subbasin's outlet, the east end of the subbasin,
// at kDailyFlowSpeed; the cells of the outlet's column 0. With daily steps
// the cells fall into three flow-time zones.
double ValleyDailyFlowTime(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    const int outlet = column <= shape.columns / 2 ? shape.columns / 2 : shape.columns;
    return (outlet - column) * 100.0 / kDailyFlowSpeed;
}

// The grids of the aquifer layers: a constant on the domain per grid.
struct AquiferGrid {
    std::string name;
    double value;
};

std::vector<AquiferGrid> AquiferGrids()
{
    using namespace gridname;
    const auto layer = [](const char* prefix, int n) { return std::string(prefix) + std::to_string(n); };
    return {{layer(kAquiferThickness, 1), 5.0},  {layer(kAquiferThickness, 2), 20.0},
            {layer(kGwConductivityX, 1), 1e-5},  {layer(kGwConductivityY, 1), 1e-5},
            {layer(kGwConductivityX, 2), 1e-7},  {layer(kGwConductivityY, 2), 1e-7},
            {layer(kGwStorageCoeff, 1), 0.15},   {layer(kGwStorageCoeff, 2), 0.05},
            {layer(kGwKolmation, 1), 1e-8},      {"gw_boundary_fix_h_1", kNodata},
            {"gw_boundary_fix_h_2", kNodata},    {"gw_boundary_fix_q_1", kNodata},
            {"gw_boundary_fix_q_2", kNodata}};
}

// [km2] The domain cells of subbasin `zone` (0: every subbasin).
double ValleyArea(const ValleyShape& shape, int zone)
{
    int cells = 0;
    for (int row = 1; row <= shape.rows; ++row) {
        for (int column = 1; column <= shape.columns; ++column) {
            const double z = shape.Zone(row, column);
            if (z != kNodata && (zone == 0 || static_cast<int>(z) == zone)) ++cells;
        }
    }
    return cells * 0.01;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// The valley's channel: subbasin 1 through one routing stretch into
// subbasin 2, whose outlet is the basin's.
std::vector<std::string> ValleyChannel(const ValleyShape& shape)
{
    const double upper = ValleyArea(shape, 1);
    const double basin = ValleyArea(shape, 0);
    return {"TG 1 (area = " + Number(upper) + ", factor = 1.0)", "TG 2 (area = " + Number(basin) + ", factor = 1.0)",
            "OL 1 (k_main = 2, k_flood = 4, b_main = 5, b_flood = 50, depth = 1, n_main = 30, n_flood = 20, "
            "slope = 0.01, length = " +
                Number(shape.columns * 50.0) + ", area = " + Number(upper) + ")"};
}

void MakeComplete(std::vector<Section>& sections, const ValleyShape& shape, bool connected)
{
    Section* grids = FindSection(sections, "standard_grids");
    grids->lines.push_back(std::string("river_depth.asc ") + gridname::kRiverDepth + " 0");
    grids->lines.push_back(std::string("river_width.asc ") + gridname::kRiverWidth + " 0");
    grids->lines.push_back(std::string("surfstor.grd ") + gridname::kSurfStorSiltingUp + " 0");
    for (const AquiferGrid& g : AquiferGrids()) grids->lines.push_back(g.name + ".asc " + g.name + " 0");
    grids->lines[0] = std::to_string(grids->lines.size() - 1) + "       number of standard grids";

    std::vector<std::string> groundwater = {
        "1       method: point iteration", "100     maxiter", "1e-6    maxerror_allowed [m]",
        "1       alpha", "-1      sor-parameter: adaptive", "0       grid read parameter: heads from layer 1",
        "2       number of layers", "0 0     control row and column (none)", "gwpoint.txt control point file",
        "0       Use-Pond-Flag"};
    for (const char* m : {"1", "2"}) {
        groundwater.insert(groundwater.end(),
                           {std::string("heads") + m + ".asc heads of layer " + m,
                            m[0] == '2' ? "3       its write code: at the end" : "0       its write code",
                            std::string("flowx") + m + ".asc x flows of layer " + m, "0       its write code",
                            std::string("flowy") + m + ".asc y flows of layer " + m, "0       its write code",
                            std::string("balance") + m + ".asc balance of layer " + m,
                            m[0] == '2' ? "10      its write code: the sum over the run" : "0       its write code"});
    }
    SwitchOn(sections, modulename::kGroundwater, groundwater);
    FindSection(sections, modulename::kGroundwater)->lines[0] =
        "3       flow control parameter: on, no flow across the subbasins' border";
    // The routed discharge in m3/s, the unit of the observed discharge.
    for (std::string& line : FindSection(sections, "output_interval")->lines) {
        if (line == "WriteAsciiGrids = 1") line = "WriteDoubleGrids = 1";
        if (line == "0       third switch") line = "1       measure of the routed discharge: m3/s";
    }
    SwitchOn(sections, modulename::kSurfaceRouting,
             {"2       method for flowpath-calculation", "qdsr.stat 2001 direct runoff", "qisr.stat 2001 interflow",
              "qbsr.stat 2001 base flow", "qgsr.stat 2001 total runoff", "velo.stk velocity stack",
              "0       its write code", "flux.stk fluxes stack", "0       its write code",
              "0.0001  maximum iteration error for A_NL [m]", "20      maximum iteration steps for A_NL",
              "0.000001 maximum iteration error for velocity [m/s]", "50      maximum iteration steps for velocity",
              "10      minimum sub time step [s]", "1200    maximum sub time step [s]",
              "0.001   minimum flow depth for the crops' roughness [m]", "1       concentration factor",
              "0       readgrid", "sstor.stat 2001 surface storage"});

    // Key words of the descriptions (see the routing page) stay out of
    // their free text.
    Section* routing = FindSection(sections, modulename::kRouting);
    routing->lines = {
        "3       flow control parameter (1 = compare with obs.txt only; 3 = obs.txt in m3/s, compared, and a tributary with a column routes its observed discharge in place of its simulated one)",
        "60      time interval [min]",
        "10 1000 10 1    qmin qmax [l/s/km2], table intervals, time interval splitting",
        "qrouted.txt 2001 routed discharge statistics and its code",
        "obs.txt         observed discharges",
        "1       number column descriptors: per line one pair, subbasin and its column of obs.txt, nothing after it",
        "2 1",
        "0       fit offset"};
    for (const std::string& line : ValleyChannel(shape)) routing->lines.push_back(line);
    if (connected) {
        // Subbasin 1's reservoir (the description of TG 1 is its one line)
        // drains through a channel into the outlet's, whose level it
        // follows; the outlet's releases by its rule.
        routing->lines.insert(routing->lines.begin() + static_cast<long>(routing->lines.size()) - 2,
                              "SP 1 (file = res1.txt, V0 = 60000, A0 = 20000, W0 = 102, C0 = 0 0 0 0 0 0 0 0 0, "
                              "dTmin = 600)");
        routing->lines.insert(routing->lines.end(),
                              {"SP 2 (file = res2.txt, V0 = 80000, A0 = 40000, W0 = 101, C0 = 0 0 0 0 0 0 0 0 0, "
                               "dTmin = 600)",
                               "AL 1 = extern ab1.txt 0.02 0.5 0.01 m3/s", "end of descriptions"});
        sections.push_back({"abstraction_rule_reservoir_1",
                            {"0", "HydraulicConnection {", "TargetReservoir = 2", "ChannelWidth = 1",
                             "ChannelBottom = 99", "ChannelLength = 2000", "RoughnessCoeff = 20", "}", ""}});
        sections.push_back({"abstraction_rule_reservoir_2", {"3", "0 0", "50000 0.2", "200000 2", ""}});
        return;
    }
    routing->lines.insert(routing->lines.end(),
                          {"SP 1 (file = res1.txt, V0 = 5000, A0 = 20000, W0 = 5, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 600)",
                           "AL 1 = extern ab1.txt 0.02 0.5 0.01 m3/s", "end of descriptions"});
    sections.push_back({"abstraction_rule_reservoir_1",
                        {"3", "0 0", "20000 0.2", "100000 2.0", ""}});
}

// --lake: reservoir 1 at the outlet is a lake on a block of floor cells of
// subbasin 2 (InLakeBlock): the lake codes (lake.asc: 1 on the block, nodata
// elsewhere) and the ponding room (maxpond.asc [m]: on the block up to one
// level, a metre above its highest ground; 0.05 m elsewhere), ponding on in
// the soil-water model (pond.grd, at the end with --start-day) and in the
// groundwater (its pond flag 1), the lake section on for routing, soil
// water, evapotranspiration and snow (method 1: the grids as given, open
// water of albedo 0.08 and roughness 0.001 m; the start volume V0 = 5000
// m3 spread onto the cells, readgrids 0).
bool InLakeBlock(const ValleyShape& shape, int row, int column)
{
    const int axis = (shape.rows + 1) / 2;
    const int east = shape.ColumnAt(0.85);
    return shape.Contains(row, column) && row >= axis - 1 && row <= axis + 2 && column == east;
}

// [m] The lake's top: a metre above the block's highest ground.
double LakeTop(const ValleyShape& shape)
{
    double top = 0.0;
    for (int row = 1; row <= shape.rows; ++row) {
        for (int column = 1; column <= shape.columns; ++column) {
            if (InLakeBlock(shape, row, column)) top = std::max(top, shape.Elevation(row, column) + 1.0);
        }
    }
    return top;
}

void MakeLake(std::vector<Section>& sections)
{
    Section* grids = FindSection(sections, "standard_grids");
    grids->lines.push_back(std::string("lake.asc ") + gridname::kLakeCodes + " 0");
    grids->lines.push_back(std::string("maxpond.asc ") + gridname::kMaxPondingStorage + " 0");
    grids->lines[0] = std::to_string(grids->lines.size() - 1) + "       number of standard grids";
    for (std::string& line : FindSection(sections, modulename::kUnsaturatedZone)->lines) {
        if (line == "0       pond parameter") line = "1       pond parameter";
    }
    for (std::string& line : FindSection(sections, modulename::kGroundwater)->lines) {
        if (line == "0       Use-Pond-Flag") line = "1       Use-Pond-Flag";
    }
    sections.push_back({"lake_model",
                        {"1       flow control parameter (lakes on)", "1       initialization method: grids as given",
                         "0.08    open-water albedo", "0.001   open-water roughness length [m]",
                         "0       readgrids: V0 onto the cells"}});
}

bool WriteLakeGrids(const std::filesystem::path& folder, const ValleyShape& shape)
{
    const double top = LakeTop(shape);
    return Write(folder / "lake.asc", shape.Grid([&](int row, int column) {
               return InLakeBlock(shape, row, column) ? 1.0 : kNodata;
           })) &&
           Write(folder / "maxpond.asc", shape.Grid([&](int row, int column) {
               if (!shape.Contains(row, column)) return kNodata;
               return InLakeBlock(shape, row, column) ? top - shape.Elevation(row, column) : 0.05;
           }));
}

// ------------------------------------------------- the daily valley
//
// --daily (with --complete): the complete valley at a daily step, as a
// basin with daily data is set up:
//   time          "[model_time]" in its key form, `timestep = 1440` in
//                 "[output_interval]", min_to_int_end 1440 (the station
//                 rows are stamped 00, the start of their day), every
//                 sub-model's time interval 1440 min;
//   stations      one row a day: the day's sum of precipitation [mm] and
//                 global radiation [Wh/m2], the day's mean of the other
//                 inputs; obs.txt the day's mean discharge [m3/s];
//   soil water    a flow-time grid (flow.asc, gridname::kFlowTimes:
//                 ValleyDailyFlowTime), three flow-time zones per subbasin;
//   routing       24 sub-intervals of an hour per routing step; the channel
//                 of subbasin 1 40 km long on a slope of 0.0001, so that its
//                 water stays two days and more in it;
//   off           groundwater and surface routing (DailyOff; --module
//                 switches them on);
// no basin_topmodel.ctl (its valley runs hourly on the same station files).
void MakeDaily(std::vector<Section>& sections, int days)
{
    const auto padded = [](const std::string& value, const std::string& label) {
        return value + std::string(value.size() < 8 ? 8 - value.size() : 1, ' ') + label;
    };
    for (Section& s : sections) {
        if (s.name == "output_interval") {
            for (std::string& line : s.lines) {
                if (line.rfind("60 ", 0) == 0 && line.find("min_to_int_end") != std::string::npos) {
                    line = "1440    min_to_int_end [min]: the day stamp 00 marks the start of a step";
                }
            }
            s.lines.insert(s.lines.end() - 1, "timestep = 1440");
        }
        if (s.name == "model_time") {
            s.lines = {"startminute = 0", "starthour = 0",   "startday = 1", "startmonth = 5",
                       "startyear = 2001", "endminute = 0",  "endhour = 0",  "endday = " + std::to_string(days),
                       "endmonth = 5",     "endyear = 2001", ""};
        }
        if (s.name == "standard_grids") {
            s.lines.push_back(std::string("flow.asc ") + gridname::kFlowTimes + " 0");
            s.lines[0] = std::to_string(s.lines.size() - 1) + "       number of standard grids";
        }
        // Daily sums above the hourly limits.
        if (s.name == inputname::kPrecipitation || s.name == inputname::kGlobalRadiation) {
            const std::string upper = s.name == inputname::kPrecipitation ? "100 " : "1500 ";
            for (std::string& line : s.lines) {
                if (line.rfind(upper, 0) == 0) line = padded("20000", line.substr(line.find_first_not_of(' ', upper.size())));
            }
        }
        if (!s.isModule || s.lines.size() < 2) continue;
        s.lines[1] = padded("1440", "time interval [min]");
        if (s.name != modulename::kRouting) continue;
        for (std::string& line : s.lines) {
            if (line.rfind("10 1000 10 1 ", 0) == 0) {
                line = "10 1000 10 24   qmin qmax [l/s/km2], table intervals, 24 sub-intervals of an hour";
            }
            const size_t slope = line.find("slope = 0.01, length = ");
            if (line.rfind("OL 1 ", 0) == 0 && slope != std::string::npos) {
                const size_t end = line.find(',', slope + 23);
                line.replace(slope, end - slope, "slope = 0.0001, length = 40000");
            }
        }
    }
}

// The daily valley without groundwater and surface routing, switched off
// before --module, which may switch them on again.
void DailyOff(std::vector<Section>& sections)
{
    for (const char* name : {modulename::kGroundwater, modulename::kSurfaceRouting}) {
        FindSection(sections, name)->lines[0] = "0       flow control parameter (0 = off)";
    }
}

// Binary grids carry ".bin": with WriteDoubleGrids alone the model writes
// every grid it writes in double precision under the name the control file
// gives, and a GIS takes a file named ".asc" for an ASCII grid. The grids
// the run reads (zone grid, elevation, standard and variable grids) stay.
void NameBinaryGrids(std::vector<Section>& sections)
{
    const Section* output = FindSection(sections, "output_interval");
    if (output == nullptr) return;
    const auto holds = [&](const char* line) {
        return std::find(output->lines.begin(), output->lines.end(), line) != output->lines.end();
    };
    if (holds("WriteAsciiGrids = 1") || !holds("WriteDoubleGrids = 1")) return;
    for (Section& s : sections) {
        if (s.name == "zone_grid" || s.name == "elevation_model" || s.name == "standard_grids" ||
            s.name == "variable_grids") {
            continue;
        }
        for (std::string& line : s.lines) {
            const size_t end = std::min(line.find_first_of(" \t"), line.size());
            if (end > 4 && line.compare(end - 4, 4, ".asc") == 0) line.replace(end - 4, 4, ".bin");
        }
    }
}

// The observed discharge at the outlet [m3/s], hourly over the three
// weeks from 1.5.2001 00:00, from closed formulas: a base flow of
// 0.03 m3/s, and each week a wave after the cold front (its crest 12 h
// after the front has passed, 0.08 m3/s above the base) and a smaller one
// after the shower of the fifth day.
double ObservedDischarge(int hour)
{
    const auto wave = [](double since, double crest, double peak) {
        if (since <= 0.0) return 0.0;
        const double x = since / crest;
        return peak * x * std::exp(1.0 - x);
    };
    const int t = hour % kWeekHours;
    return 0.03 + wave(t - (kFrontStart + kFrontHours), 12.0, 0.08) + wave(t - (kShowerStart + kShowerHours), 6.0, 0.02);
}

// The observed discharge file; `daily`: one row a day (stamped 00), the
// day's mean.
std::string ObservedDischargeFile(bool daily)
{
    std::ostringstream out;
    out << "YY\tMM\tDD\tHH\tQ_outlet\n";
    const int hours = daily ? 24 : 1;
    for (int hour = 0; hour < kValleyHours; hour += hours) {
        double sum = 0.0;
        for (int h = hour; h < hour + hours; ++h) sum += ObservedDischarge(h);
        char row[96];
        std::snprintf(row, sizeof row, "2001\t5\t%d\t%d\t%.5f\n", 1 + hour / 24, hour % 24, sum / hours);
        out << row;
    }
    return out.str();
}

// The river, surface storage and aquifer grids of --complete and the
// observed discharge.
bool WriteCompleteGrids(const std::filesystem::path& folder, const ValleyShape& shape, bool daily)
{
    const auto grid = [&](double (*value)(const ValleyShape&, int, int)) {
        return shape.Grid([&](int row, int column) { return value(shape, row, column); });
    };
    const auto constant = [&](double value) {
        return shape.Grid([&](int row, int column) { return shape.Contains(row, column) ? value : kNodata; });
    };
    if (!Write(folder / "river_depth.asc", grid(ValleyRiverDepth)) ||
        !Write(folder / "river_width.asc", grid(ValleyRiverWidth)) || !Write(folder / "surfstor.grd", constant(0.0)) ||
        !Write(folder / "obs.txt", ObservedDischargeFile(daily)) ||
        (daily && !Write(folder / "flow.asc", grid(ValleyDailyFlowTime)))) {
        return false;
    }
    for (const AquiferGrid& g : AquiferGrids()) {
        if (!Write(folder / (g.name + ".asc"), constant(g.value))) return false;
    }
    return true;
}

// ------------------------------------------------- the valley for orvanvco64
//
// basin_topmodel.ctl (written with --valley, --whole and --complete): the
// valley of --valley for orvanvco64 over the same days, on the weather the
// folder holds, with its output in out_topmodel/:
//   standard grids   the zone grid as zonegrid_soilmodel, soil_types
//                    (topmodel_soil.asc, ValleySoil), topographic_faktor
//                    (topmodel_topo.asc, ValleyTopographicIndex) and
//                    flow_times (topmodel_flow.asc, ValleyFlowTime); no
//                    ice_firn, no lake_codes;
//   soil_storage     a constant variable grid, a share of 0.5 (a part of a
//                    series writes it at its end, the next reads it back);
//   soilmoisture.grd a part of a series only: the available soil moisture
//                    as a standard grid, written at the end;
//   soil table       the two soils in the one-line form (FCap, mSB,
//                    ksat_topmodel, suction);
//   processes        radiation correction, evapotranspiration
//                    (Penman-Monteith), interception (method 11: before the
//                    snow model), snow (temperature index), the soil model
//                    (method 2, subbasins 1 and 2) with infiltration (P 0.2)
//                    ahead of it (rain above 1 mm/h bypasses the soil
//                    storage), and the channel routing of subbasin 1 into
//                    2 (out_topmodel/qrouted.txt, mm per hour over each
//                    catchment); the root depths of the land-use table are
//                    the same all year.

// [s] The travel time of surface runoff to its subbasin's outlet, the
// east end of the subbasin on the valley's axis: the distance along the
// valley at 1 m/s, 0 in the outlet's column.
double ValleyFlowTime(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    const int outlet = column <= shape.columns / 2 ? shape.columns / 2 : shape.columns;
    return (outlet - column) * 100.0;
}

// The channel routing of basin_topmodel.ctl: subbasin 1 through the
// channel of the complete valley into subbasin 2, no reservoir, no
// observed discharges.
std::vector<std::string> TopmodelRouting(const ValleyShape& shape)
{
    std::vector<std::string> lines = {"1       flow control parameter (1 = on)",
                                      "60      time interval [min]",
                                      "10 1000 10 1    qmin qmax [l/s/km2], table intervals, time interval splitting",
                                      "qrouted.txt 2001 routed discharge statistics and its code",
                                      "none            no observed discharges",
                                      "0       number column descriptors",
                                      "0       fit offset"};
    for (const std::string& line : ValleyChannel(shape)) lines.push_back(line);
    lines.push_back("end of descriptions");
    return lines;
}

void MakeContinuable(std::vector<Section>& sections, int startDay, const std::string& state);
void SetLeadingValue(std::string& line, const std::string& from, const std::string& value);

// [mm] The available soil moisture of a part of a series: the field
// capacity of the cell's soil (loam 25 %, sandy loam 18 %) over the root
// depth of its land use (meadow 0.5 m, forest 1.2 m), as the model derives
// it from the tables.
constexpr const char* kTopmodelMoistureFile = "soilmoisture.grd";

double ValleyAvailableSoilMoisture(const ValleyShape& shape, int row, int column)
{
    if (!shape.Contains(row, column)) return kNodata;
    const double capacity = ValleySoil(shape, row, column) == 1.0 ? 25.0 : 18.0;
    const double rootDepth = ValleyLanduse(shape, row, column) == 1.0 ? 0.5 : 1.2;
    return capacity * rootDepth * 10.0;
}

// The former part's output folder of orvanvco64 beside the one of --state:
// "../first/out/" gives "../first/out_topmodel/". Empty without a state.
std::string TopmodelState(const std::string& state)
{
    if (state.empty()) return {};
    std::filesystem::path folder = std::filesystem::path(state).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    return (folder.parent_path() / "out_topmodel").generic_string() + "/";
}

// One part of a continued series (startDay above 0): the end state in
// double precision, the soil model's six state grids and the soil storage at
// the end, and with `state` read mode 1 (read code 1 for the soil storage)
// from there (the former part's out_topmodel/).
std::string TopmodelValleyControl(int days, const ValleyShape& shape, int startDay, const std::string& state)
{
    std::vector<Section> sections = ControlSections();
    MakeValley(sections, days, shape);
    for (Section& s : sections) {
        if (s.name == "output_interval") {
            for (std::string& line : s.lines) {
                if (line == "DefaultOutputDirectory = out/") line = "DefaultOutputDirectory = out_topmodel/";
            }
        } else if (s.name == "soil_table") {
            s.lines = {"2       number of soil types", "1 loam 25 35 1e-5 300", "2 sandy_loam 18 32 4e-5 200"};
        } else if (s.name == "standard_grids") {
            s.lines.push_back(std::string("zone.asc ") + gridname::kSubmodelZoneGrid + " 0");
            s.lines.push_back(std::string("topmodel_soil.asc ") + gridname::kSoilTypes + " 0");
            s.lines.push_back("topmodel_topo.asc topographic_faktor 0");
            s.lines.push_back(std::string("topmodel_flow.asc ") + gridname::kFlowTimes + " 0");
            // The land-use update rescales the available soil moisture with
            // the root depth day by day: a part of a series starts from the
            // former part's end (not an .asc: the copy of the inputs into
            // the state folder leaves it).
            if (startDay > 0) {
                s.lines.push_back(std::string(kTopmodelMoistureFile) + " " + gridname::kAvailableSoilMoisture +
                                  " 0 writecode = 3");
            }
            s.lines[0] = std::to_string(s.lines.size() - 1) + "       number of standard grids";
        } else if (s.name == "variable_grids") {
            s.lines = {"1       number of variable grids",
                       std::string("soil_storage.asc ") + gridname::kSoilStorage + " 0 0.5", "0", "0"};
            // The soil model keeps its root zone's relative storage in this
            // grid: a part of a series writes it at its end and the next
            // part starts from it.
            if (startDay > 0) s.lines[2] = "3       write code: at the end";
            if (startDay > 0 && !state.empty()) s.lines[3] = "1       read code: the former part's end";
        } else if (s.name == modulename::kRouting) {
            s.lines = TopmodelRouting(shape);
        }
    }
    SwitchOn(sections, modulename::kRadiationCorrection);
    SwitchOn(sections, modulename::kEvapotranspiration);
    SwitchOn(sections, modulename::kInterception, InterceptionValues());
    SwitchOn(sections, modulename::kSnow, SnowValues());
    if (startDay > 0) MakeContinuable(sections, startDay, state);
    std::ostringstream control;
    control << "# The example valley for orvanvco64: the valley of basin.ctl with the grids and the soil table\n"
            << "# of its soil model; output in out_topmodel/.\n"
            << "# Written by make_example_basin; radiation correction, evapotranspiration, interception, snow,\n"
            << "# the soil model with infiltration ahead of it and the routing of subbasin 1 into 2 on.\n";
    for (const Section& section : sections) {
        control << "[" << section.name << "]\n";
        for (const std::string& line : section.lines) control << line << "\n";
    }
    // The soil model (method 2) on subbasins 1 and 2 with infiltration (P
    // 0.2) ahead of it.
    control << "[soil_model]\n";
    std::vector<std::string> soil = SoilModelValues();
    if (startDay > 0) {
        // The six state grids (deficit, drainage, interflow, inactive
        // moisture and capacity, saturated share) at the end.
        for (const char* name : {"sd.asc ", "suz.asc ", "sif.asc ", "sbia.asc ", "nfkia.asc ", "ssp.asc "}) {
            for (size_t i = 0; i + 1 < soil.size(); ++i) {
                if (soil[i].starts_with(name)) SetLeadingValue(soil[i + 1], "0", "3");
            }
        }
        if (!state.empty()) {
            for (std::string& line : soil) {
                if (line.starts_with("0       read control parameter")) {
                    line = "1       read control parameter for storage grids: the former part's end";
                }
            }
        }
    }
    for (std::string line : soil) {
        if (line.rfind("3 7 ", 0) == 0) line = "1 2             subbasin codes";
        if (line.rfind("2 0 ", 0) == 0) line = "2 2             k_ELS_QD [h]";
        // Rain above 1 mm/h passes the soil storage into the drainage
        // storage, so that each of the valley's showers reaches the outlet.
        if (line.find("Pgrenz") != std::string::npos) line = "1 1             Pgrenz [mm/h]";
        control << line << "\n";
    }
    control << "[infiltration_model]\n1       flow control parameter (0 = off)\n60      time interval [min]\n"
            << "infex.asc       infiltration-excess grid\n0       its write code\n"
            << "infex.stat 2001 infiltration-excess statistics\nsatm.asc        saturation-flag grid\n"
            << "0       its write code\n0.2     P: share bypassing through macropores\n";
    return control.str();
}

// basin_topmodel.ctl and its grids, and the folder of its output.
bool WriteTopmodelValley(const std::filesystem::path& folder, int days, const ValleyShape& shape, int startDay,
                         const std::string& state)
{
    const auto grid = [&](double (*value)(const ValleyShape&, int, int)) {
        return shape.Grid([&](int row, int column) { return value(shape, row, column); });
    };
    std::error_code error;
    std::filesystem::create_directories(folder / "out_topmodel", error);
    if (!error && startDay > 0 && !Write(folder / kTopmodelMoistureFile, grid(ValleyAvailableSoilMoisture))) return false;
    return !error && Write(folder / "basin_topmodel.ctl", TopmodelValleyControl(days, shape, startDay, state)) &&
           Write(folder / "topmodel_soil.asc", grid(ValleySoil)) &&
           Write(folder / "topmodel_topo.asc", grid(ValleyTopographicIndex)) &&
           Write(folder / "topmodel_flow.asc", grid(ValleyFlowTime));
}

// The control file of the complete valley's first step alone: its model
// time ends where it starts, its output goes to out/first_step/.
std::string FirstStepControl(std::vector<Section> sections, const std::string& head)
{
    std::ostringstream control;
    control << head << "# This copy runs the first step alone into out/first_step/, where the water balance starts.\n";
    for (Section& s : sections) {
        if (s.name == "model_time" && s.lines[0].rfind("startminute", 0) == 0) {
            // The key form: "start<field> = <value>" gives "end<field>".
            for (size_t i = 0; i < 5; ++i) s.lines[i + 5] = "end" + s.lines[i].substr(5);
        } else if (s.name == "model_time") {
            // "<value> start hour" .. "<value> start year" give the end.
            for (size_t i = 0; i < 4; ++i) {
                const std::string value = s.lines[i].substr(0, s.lines[i].find(' '));
                const std::string unit = s.lines[i].substr(s.lines[i].find("start ") + 6);
                s.lines[i + 4] = value + std::string(value.size() < 8 ? 8 - value.size() : 1, ' ') + "end " + unit;
            }
        }
        if (s.name == "output_interval") {
            for (std::string& line : s.lines) {
                if (line.rfind("DefaultOutputDirectory", 0) == 0) line = "DefaultOutputDirectory = out/first_step/";
            }
        }
        control << "[" << s.name << "]\n";
        for (const std::string& line : s.lines) control << line << "\n";
    }
    return control.str();
}

// ------------------------------------------------- continued runs
//
// --start-day <n> and --state <folder> (valley only) make the run one part
// of a series whose parts continue each other: the run starts on day n at
// 00:00 and writes its end state in double precision (WriteDoubleGrids
// alone: ASCII would round the soil water), and with --state it starts from
// the end state a former part wrote into <folder> (the run's
// InitialStateDirectory, relative to the run's folder). A straight run to
// compare with gives --start-day 1. Parts meet at midnight, a night step:
// no daylight sum of the evapotranspiration is open then (only its mean,
// "SSDTemp", crosses over), and the night does not use the albedo the snow
// model set in the step before.
//
// End state, written once at the end (write code 3 where a grid is not
// written otherwise): the soil water ("theta", "hydraulic_heads",
// "geodetic_heads", the groundwater grids and the base flow), the snow
// cover (solid, liquid, total, snow days, snow age), the interception
// storages when "[interception_model]" carries its values, and with the
// evapotranspiration switched on the sunshine mean of the nights (variable
// grid "SSDTemp", SSDTemp.grd); the state file of the soil-water model
// holds its runoff storages and the snow model's glacier storages.
// --state reads them back: `readgrid` 1 of the soil-water and the snow
// model, the interception's read parameter 1 and read code 1 of "SSDTemp".

// The first word of `line` (a value followed by its comment) made `value`
// when it is `from`.
void SetLeadingValue(std::string& line, const std::string& from, const std::string& value)
{
    const size_t end = line.find_first_of(" \t");
    if (line.substr(0, end) != from) return;
    line = value + (end == std::string::npos ? "" : line.substr(end));
}

// The write code lines (after the name lines that hold `label`, counted
// from 0) of `entries` become 3 where they are 0.
void WriteAtTheEnd(Section& section, const std::string& label, const std::vector<int>& entries)
{
    int entry = 0;
    for (size_t i = 2; i + 1 < section.lines.size(); ++i) {
        if (section.lines[i].find(label) == std::string::npos) continue;
        if (std::find(entries.begin(), entries.end(), entry) != entries.end()) {
            SetLeadingValue(section.lines[i + 1], "0", "3");
        }
        ++entry;
    }
}

void ReadTheState(Section& section)
{
    for (size_t i = 2; i < section.lines.size(); ++i) {
        if (section.lines[i].find("readgrid") != std::string::npos) {
            section.lines[i] = "1       readgrid: the former part's end state";
        }
    }
}

void MakeContinuable(std::vector<Section>& sections, int startDay, const std::string& state)
{
    const bool reads = !state.empty();
    const auto on = [](const Section& s) { return s.lines.size() > 2 && s.lines[0].substr(0, 2) != "0 "; };
    bool evapotranspiration = false;
    for (Section& s : sections) {
        if (s.name == "output_interval") {
            std::erase(s.lines, std::string("WriteAsciiGrids = 1"));
            if (std::find(s.lines.begin(), s.lines.end(), "WriteDoubleGrids = 1") == s.lines.end()) {
                s.lines.insert(s.lines.end() - 1, "WriteDoubleGrids = 1");
            }
            if (reads) s.lines.insert(s.lines.end() - 1, "InitialStateDirectory = " + state);
        }
        if (s.name == "model_time") {
            const std::string day = std::to_string(startDay);
            s.lines[1] = day + std::string(8 - day.size(), ' ') + "start day";
        }
        if (!on(s)) continue;
        if (s.name == modulename::kUnsaturatedZone) {
            // theta, hh, hgeo, gwstand, gwtheta, gwlevel and deltagw of
            // SoilWaterValues, and with ponding on the pond.
            WriteAtTheEnd(s, "name of the grid or stack", {3, 4, 5, 7, 8, 10, 16});
            if (std::find(s.lines.begin(), s.lines.end(), "1       pond parameter") != s.lines.end()) {
                WriteAtTheEnd(s, "name of the grid or stack", {19});
            }
            if (reads) ReadTheState(s);
        }
        // The soil temperatures of heat transfer: the soil-water model's
        // read flag reads the stack back.
        if (s.name == "heat_transfer") WriteAtTheEnd(s, "soil temperature stack", {0});
        if (s.name == modulename::kSnow) {
            // snowdays, snowage, snowsolid, snowliquid and snowtotal of SnowValues.
            WriteAtTheEnd(s, " name of the grid", {2, 3, 6, 7, 8});
            if (reads) ReadTheState(s);
        }
        // The section's values in their order: method, three outputs of
        // three lines (throughfall, evaporation, storage), the storage
        // maximum, the read parameter.
        if (s.name == modulename::kInterception && s.lines.size() >= 14) {
            SetLeadingValue(s.lines[10], "0", "3");
            // With snow in the canopy its load, age and albedo and the
            // canopy temperature of the last step are read back too.
            for (const char* name : {"scn_load.asc ", "scn_age.asc ", "scn_alb.asc ", "ceb_told.asc "}) {
                for (size_t i = 14; i + 1 < s.lines.size(); ++i) {
                    if (s.lines[i].starts_with(name)) SetLeadingValue(s.lines[i + 1], "0", "3");
                }
            }
            if (reads) s.lines[13] = "1       read parameter: the storages of the former part's end";
        }
        if (s.name == modulename::kEvapotranspiration) evapotranspiration = true;
        // The heads of both aquifer layers (and those of the sub-step's
        // start, written with them); the former part's are read back.
        if (s.name == modulename::kGroundwater) {
            WriteAtTheEnd(s, ".asc heads of layer", {0, 1});
            for (std::string& line : s.lines) {
                if (reads && line.find("grid read parameter") != std::string::npos) {
                    line = "1       grid read parameter: the heads of the former part's end";
                }
            }
        }
        // The surface water (surfstor.grd: not an .asc, so that the copy of
        // the inputs into the state folder leaves the former part's end).
        if (s.name == "standard_grids") {
            for (std::string& line : s.lines) {
                if (line.find(std::string(" ") + gridname::kSurfStorSiltingUp + " ") != std::string::npos) {
                    line = std::string("surfstor.grd ") + gridname::kSurfStorSiltingUp + " 0 writecode = 3";
                }
            }
        }
    }
    if (!evapotranspiration) return;
    const std::string readCode = reads ? "1       read code: the former part's end" : "0       read code: 0.5";
    for (Section& s : sections) {
        if (s.name != "variable_grids") continue;
        size_t at = 1;
        while (at < s.lines.size() && s.lines[at].find(" SSDTemp ") == std::string::npos) at += 3;
        if (at >= s.lines.size()) {
            s.lines.insert(s.lines.end(), {"SSDTemp.grd SSDTemp 0 0.5", "3       write code: at the end", readCode});
        } else {
            SetLeadingValue(s.lines[at + 1], "0", "3");
            s.lines[at + 2] = readCode;
        }
        const std::string count = std::to_string((s.lines.size() - 1) / 3);
        s.lines[0] = count + std::string(count.size() < 8 ? 8 - count.size() : 1, ' ') + "number of variable grids";
    }
}

// A run reads its input grids through its InitialStateDirectory too: the
// valley's grids (every .asc of `folder`) are also written into the state
// folder.
bool WriteInputsIntoState(const std::filesystem::path& folder, const std::string& state)
{
    const std::filesystem::path target = (folder / state).lexically_normal();
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
        if (!file.is_regular_file() || file.path().extension() != ".asc") continue;
        std::filesystem::copy_file(file.path(), target / file.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::cerr << "make_example_basin: cannot write " << (target / file.path().filename()).string() << ": "
                      << error.message() << "\n";
            return false;
        }
    }
    if (error) std::cerr << "make_example_basin: cannot read " << folder.string() << ": " << error.message() << "\n";
    return !error;
}

// ---------------------------------------------------------------- routing
// --routing: "[routing_model]" switched on, hourly, without observed
// discharges, routed discharge in out/qrouted.stat (code 2001). The basin:
// zone 7 (west, 12 cells) drains through one channel into zone 3 (east, 12
// cells). --uz-basin: the one subbasin 1 (100 cells) passes its runoff to
// its outlet. The soil-water model's total runoff statistics (the 21st line
// of "[unsatzon_model]", out/qg.stat) get code 2001; for a switched-off
// soil-water model the section is padded up to that line, and the basin
// gets the file of a former run (FormerRunoffFile) for -mode:routing.

constexpr int kQgStatisticsLine = 21;  // after the section head

void AddRouting(std::vector<Section>& sections, bool uzBasin)
{
    const std::string channel =
        "(k_main = 2, k_flood = 4, b_main = 5, b_flood = 50, depth = 1, n_main = 30, n_flood = 20, slope = 0.01, "
        "length = 800, area = 0.12)";
    std::vector<std::string> lines = {"1       flow control parameter (0 = off, 1 = without observed discharges)",
                                      "60      time interval [min]",
                                      "10 1000 10 1    qmin qmax [l/s/km2], table intervals, time interval splitting",
                                      "qrouted.stat 2001 name of the Qstatfiles for the routed discharge and its code",
                                      "obs.txt         name of spec.discharge files (none: no comparison)",
                                      "0       number column descriptors",
                                      "0       Zeitoffset fuer Beginn der R-square-Berechnung"};
    if (uzBasin) {
        lines.push_back("TG 1 (area = 1.0, factor = 1.0)");
    } else {
        lines.push_back("TG 7 (area = 0.12, factor = 1.0)");
        lines.push_back("TG 3 (area = 0.24, factor = 1.0)");
        lines.push_back("OL 7 " + channel);
    }
    lines.push_back("end of descriptions");
    for (Section& s : sections) {
        if (s.name == modulename::kRouting) s.lines = lines;
        if (s.name != modulename::kUnsaturatedZone) continue;
        const std::string qg = "qg.stat 2001 total runoff statistics file and code (read by -mode:routing)";
        while (s.lines.size() < kQgStatisticsLine) {
            s.lines.push_back("0       (not read while the soil-water model is off)");
        }
        s.lines[kQgStatisticsLine - 1] = qg;
    }
}

// The total runoff per subbasin [mm per hour] of a former run of the
// basin, 48 hourly rows from 1.1.2020 00:00: 0.1 mm from both zones, and
// from zone 7 a wave of 2 mm between 6:00 and 17:00 of the first day.
std::string FormerRunoffFile()
{
    std::ostringstream out;
    out << "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\ttot_average\n"
        << "total runoff [mm] (of a former run, written by make_example_basin --routing)\n--\t--\t--\t--\t0.5\t0.5\t1\n";
    for (int h = 0; h < 48; ++h) {
        const double west = h >= 6 && h <= 17 ? 2.0 : 0.1;
        const double east = 0.1;
        char row[128];
        std::snprintf(row, sizeof row, "2020\t%2d\t%2d\t%2d\t%.3f\t%.3f\t%.3f\n", 1, 1 + h / 24, h % 24, east, west,
                      (east + west) / 2.0);
        out << row;
    }
    return out.str();
}

constexpr const char* kUsage =
    "usage: make_example_basin <folder> [--meteo | --valley | --whole [--heat] [--canopy-snow] | --complete "
    "[--connected | --lake | --daily]] [--thin-soil] [--rain <factor>] [--size <n>x<m>] "
    "[--days <n>] "
    "[--start-day <n>] [--state <folder>] [--uz-column | --uz-basin] [--routing] "
    "[--module <name>=<switch>[/<minutes>]]... "
    "[--without <section>]...\n"
    "       make_example_basin -h | --help\n";

// The usage on standard error after the problem; exit status 2.
int Usage(const std::string& problem)
{
    std::cerr << "make_example_basin: " << problem << "\n" << kUsage;
    return 2;
}

// -h or --help anywhere: the usage and the options on standard output,
// exit status 0; nothing is written.
int Help()
{
    std::cout << kUsage
              << "Writes the example basin (8 x 6 cells) into <folder>, or with\n"
                 "  --meteo          two interpolated inputs from three stations\n"
                 "  --valley         the example valley (40 x 30 cells, five interpolated inputs)\n"
                 "  --whole          the valley with every built vertical process and a spring of cold\n"
                 "                   fronts and warm spells: radiation correction, evapotranspiration,\n"
                 "                   interception, snow with two ice cells, the soil-water model\n"
                 "  --complete       the whole valley with groundwater, surface routing and the channel\n"
                 "                   routing through a reservoir to the outlet\n"
                 "  --daily          with --complete: daily steps, the model time in its key form, a flow-time\n"
                 "                   grid, a channel of 40 km; groundwater and surface routing off\n"
                 "  --heat           with --whole: heat transfer in the soil\n"
                 "  --canopy-snow    with --whole: interception method 21, snow in the canopy\n"
                 "  --thin-soil      with --whole: the soil-water model with methode 3 on 10 layers of 0.1 m\n"
                 "  --rain <factor>  with --valley or --whole: the station precipitation times <factor> (0 to 100)\n"
                 "  --connected      with --complete: a reservoir in subbasin 1 joined to the outlet's by a channel\n"
                 "  --lake           with --complete: the outlet's reservoir a lake on floor cells of subbasin 2\n"
                 "  --size <n>x<m>   with --valley or --whole: the valley on n columns (8 to 4000) and\n"
                 "                   m rows (6 to 3000) of 100 m, shape, heights and weather kept\n"
                 "  --days <n>       with --valley or --whole the first n of its 21 days; with --uz-column alone\n"
                 "                   n days (1 to 366) of the column's rain\n"
                 "  --start-day <n>  with --valley: starts on day n and writes the end state for a run\n"
                 "                   that continues it (in double precision)\n"
                 "  --state <folder> with --valley: starts from the end state a former run wrote into\n"
                 "                   <folder> (relative to <folder> of the run; its grids go there too)\n"
                 "  --uz-column      the soil-water model on a soil column (with --valley: on the valley)\n"
                 "  --uz-basin       the soil column on 10 x 10 cells of one subbasin\n"
                 "  --topmodel-strip orvanvco64's soil model on 1 x 5 cells of 1000 m, subbasins 3 and 7\n"
                 "  --routing        the channel routing on, one routing description per subbasin; alone also\n"
                 "                   out/qg.stat, the runoff statistics of a former run for -mode:routing;\n"
                 "                   with --uz-basin the soil-water model writes it (code 2001)\n"
                 "  --module <name>=<switch>[/<minutes>]\n"
                 "                   the flow control parameter (and time interval) of a sub-model section\n"
                 "  --without <section>\n"
                 "                   leaves a section out (name without brackets)\n"
                 "  -h, --help       this text; nothing is written\n"
                 "Exit status: 0 written, 1 a file could not be written, 2 wrong arguments.\n";
    return 0;
}

bool IsFlagOption(const std::string& text)
{
    return text == "--meteo" || text == "--valley" || text == "--whole" || text == "--heat" || text == "--uz-column" ||
           text == "--uz-basin" || text == "--routing" || text == "--topmodel-strip" || text == "--complete" ||
           text == "--connected" || text == "--lake" || text == "--canopy-snow" || text == "--daily" ||
           text == "--thin-soil";
}

bool IsValueOption(const std::string& text)
{
    return text == "--days" || text == "--without" || text == "--module" || text == "--size" ||
           text == "--start-day" || text == "--state" || text == "--rain";
}

// The first problem of the arguments after the program's name, empty when
// none: every argument after the folder is a known option (a value option
// with its value); the folder is no option.
std::string ArgumentProblem(int argc, char** argv)
{
    const std::string folder = argv[1];
    if (folder.size() > 1 && folder[0] == '-') {
        if (IsFlagOption(folder) || IsValueOption(folder)) return "the folder comes first, before " + folder;
        return "unknown option " + folder;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (IsFlagOption(option)) continue;
        if (!IsValueOption(option)) {
            if (option.size() > 1 && option[0] == '-') return "unknown option " + option;
            return "unexpected argument " + option + " (only one folder)";
        }
        if (i + 1 >= argc) return "option " + option + " needs a value";
        ++i;
    }
    return {};
}

// Digits only, at most six of them: a count for --size.
bool IsCount(const std::string& text)
{
    return !text.empty() && text.size() <= 6 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The columns and rows of "<n>x<m>" within the bounds of --size; false
// for anything else.
bool ParseSize(const std::string& text, ValleyShape& shape)
{
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const std::string columns = text.substr(0, x);
    const std::string rows = text.substr(x + 1);
    if (!IsCount(columns) || !IsCount(rows)) return false;
    shape.columns = std::stoi(columns);
    shape.rows = std::stoi(rows);
    return shape.columns >= kValleyMinColumns && shape.columns <= kValleyMaxColumns && shape.rows >= kValleyMinRows &&
           shape.rows <= kValleyMaxRows;
}

bool IsInteger(const std::string& text)
{
    if (text.empty()) return false;
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") return Help();
    }
    if (argc < 2) return Usage("no folder given");
    if (const std::string problem = ArgumentProblem(argc, argv); !problem.empty()) return Usage(problem);
    const std::filesystem::path folder = argv[1];
    std::vector<Section> sections = ControlSections();

    bool meteo = false;
    bool valley = false;
    bool whole = false;
    bool complete = false;
    bool daily = false;
    bool heat = false;
    bool connected = false;
    bool lake = false;
    bool canopySnow = false;
    bool thinSoil = false;
    double rain = 1.0;  // --rain: the factor of the station precipitation
    bool sized = false;
    ValleyShape shape;
    bool snowInputs = false;  // a switched-on snow model and its inputs
    bool sealingInputs = false;  // a switched-on soil sealing and its inputs
    bool uzColumn = false;
    bool uzBasin = false;
    bool routing = false;
    bool strip = false;
    int days = 21;
    int columnDays = kColumnHours / 24;
    int startDay = 0;         // 0: not a part of a continued series
    std::string stateFolder;  // --state: the former part's end state
    // The valley's and the column's sections first, so that --module and
    // --without act on them.
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--valley") valley = true;
        if (option == "--whole") whole = true;
        if (option == "--complete") complete = whole = true;
        if (option == "--daily") daily = true;
        if (option == "--heat") heat = true;
        if (option == "--connected") connected = true;
        if (option == "--lake") lake = true;
        if (option == "--canopy-snow") canopySnow = true;
        if (option == "--thin-soil") thinSoil = true;
        if (option == "--uz-column") uzColumn = true;
        if (option == "--uz-basin") uzBasin = true;
        if (option == "--routing") routing = true;
        if (option == "--topmodel-strip") strip = true;
        if (IsValueOption(option)) ++i;
        if (option == "--size") {
            sized = true;
            if (!ParseSize(argv[i], shape)) {
                return Usage("--size needs <columns>x<rows>, " + std::to_string(kValleyMinColumns) + " to " +
                             std::to_string(kValleyMaxColumns) + " columns and " + std::to_string(kValleyMinRows) +
                             " to " + std::to_string(kValleyMaxRows) + " rows");
            }
        }
    }
    if (whole && (uzColumn || uzBasin)) return Usage("--whole excludes --uz-column and --uz-basin");
    if (heat && !whole) return Usage("--heat needs --whole");
    if (canopySnow && !whole) return Usage("--canopy-snow needs --whole");
    if (thinSoil && !whole) return Usage("--thin-soil needs --whole");
    if ((connected || lake) && !complete) return Usage(std::string(connected ? "--connected" : "--lake") + " needs --complete");
    if (connected && lake) return Usage("--connected and --lake exclude each other");
    if (daily && !complete) return Usage("--daily needs --complete");
    valley = valley || whole;
    if (sized && !valley) return Usage("--size needs --valley or --whole");
    if (uzBasin && (uzColumn || valley)) return Usage("--uz-basin excludes --uz-column and --valley");
    if (strip && (valley || uzColumn || uzBasin || routing)) {
        return Usage("--topmodel-strip excludes --valley, --whole, --uz-column, --uz-basin and --routing");
    }
    if (strip) MakeTopmodelStrip(sections);
    if (valley) MakeValley(sections, days, shape);
    if (whole) MakeWhole(sections, heat, canopySnow);
    if (thinSoil) ThinSoil(sections);
    if (complete) MakeComplete(sections, shape, connected);
    if (daily) DailyOff(sections);
    if (lake) MakeLake(sections);
    if (uzColumn && valley) MakeValleySoils(sections);
    if (uzColumn && !valley) MakeColumn(sections);
    if (uzBasin) MakeColumnBasin(sections);
    if (routing && (valley || uzColumn)) return Usage("--routing needs the example basin or --uz-basin");
    if (routing) AddRouting(sections, uzBasin);
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--meteo") {
            meteo = true;
            continue;
        }
        if (IsFlagOption(option)) {
            continue;
        }
        if (i + 1 >= argc) return Usage("option " + option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--days" && uzColumn && !valley) {
            if (!IsInteger(value) || std::stoi(value) < 1 || std::stoi(value) > kColumnMaxDays) {
                return Usage("--days needs a number of days from 1 to " + std::to_string(kColumnMaxDays) +
                             " with --uz-column");
            }
            columnDays = std::stoi(value);
            for (Section& s : sections) {
                if (s.name == "model_time") s.lines = ColumnModelTime(columnDays);
            }
        } else if (option == "--days") {
            if (!valley || !IsInteger(value) || std::stoi(value) < 1 || std::stoi(value) > 21) {
                return Usage("--days needs --valley (1 to 21 days) or --uz-column");
            }
            days = std::stoi(value);
            for (Section& s : sections) {
                if (s.name == "model_time") s.lines[5] = value + std::string(8 - value.size(), ' ') + "end day";
            }
        } else if (option == "--size") {
            // Read before the sections were made.
        } else if (option == "--rain") {
            char* end = nullptr;
            rain = std::strtod(value.c_str(), &end);
            if (!valley || value.empty() || *end != '\0' || !(rain >= 0.0 && rain <= 100.0)) {
                return Usage("--rain needs --valley or --whole and a factor from 0 to 100");
            }
        } else if (option == "--start-day" || option == "--state") {
            // One part of a series of continued runs (MakeContinuable).
            if (!valley) return Usage(option + " needs --valley");
            if (option == "--state") {
                if (value.empty()) return Usage("--state needs a folder");
                stateFolder = value;
                if (startDay == 0) startDay = 1;
            } else if (!IsInteger(value) || value.size() > 2 || std::stoi(value) < 1 || std::stoi(value) > 21) {
                return Usage("--start-day needs a day from 1 to 21");
            } else {
                startDay = std::stoi(value);
            }
        } else if (option == "--without") {
            std::erase_if(sections, [&](const Section& s) { return s.name == value; });
        } else if (option == "--module") {
            const size_t equals = value.find('=');
            if (equals == std::string::npos) return Usage("--module needs <name>=<switch>[/<minutes>]");
            const std::string name = value.substr(0, equals);
            const std::string setting = value.substr(equals + 1);
            const size_t slash = setting.find('/');
            const std::string moduleSwitch = setting.substr(0, slash);
            const std::string minutes = slash == std::string::npos ? "60" : setting.substr(slash + 1);
            if (!IsInteger(moduleSwitch) || !IsInteger(minutes)) return Usage("not a number in --module " + value);
            auto found = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
            if (found == sections.end()) {
                if (name != modulename::kSpecialOutput && name != modulename::kDataAssimilation) {
                    return Usage("no sub-model section [" + name + "] to set");
                }
                sections.push_back(Module(name));
                found = sections.end() - 1;
            }
            if (!found->isModule) return Usage("[" + name + "] is no sub-model section");
            found->lines[0] = moduleSwitch + std::string(moduleSwitch.size() < 8 ? 8 - moduleSwitch.size() : 1, ' ') +
                              "flow control parameter (0 = off)";
            found->lines[1] = minutes + std::string(minutes.size() < 8 ? 8 - minutes.size() : 1, ' ') +
                              "time interval [min]";
            // A section that a variant wrote whole keeps its values.
            const bool whole = found->lines.size() > 2;
            if (name == modulename::kSnow && moduleSwitch != "0" && !whole) {
                const std::vector<std::string> values = SnowValues();
                found->lines.resize(2);
                found->lines.insert(found->lines.end(), values.begin(), values.end());
                snowInputs = true;
            }
            if (name == modulename::kSiltingUp && moduleSwitch != "0" && !whole) {
                const std::vector<std::string> values = SealingValues();
                found->lines.insert(found->lines.end(), values.begin(), values.end());
                sealingInputs = true;
            }
            // A switched-on soil-water model reads its whole section and
            // ranks the subbasins of its own zone grid (the valley's 1 and 2).
            if (name == modulename::kUnsaturatedZone && moduleSwitch != "0" && !whole) {
                SoilWaterSetup setup;
                if (valley) setup.subbasins = ValleySoilSetup().subbasins;
                const std::vector<std::string> values = SoilWaterValues(setup);
                found->lines.resize(2);
                found->lines.insert(found->lines.end(), values.begin(), values.end());
                for (Section& s : sections) {
                    if (s.name == "soil_table" && s.lines.size() == 1) {
                        s.lines = {"1       number of soil types", "1 loam method MultipleHorizons {",
                                   " layers = 2 3;",
                                   " ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;",
                                   " thickness = 0.1;", "}"};
                    }
                    if (s.name == "standard_grids" && s.lines.size() == 3) {
                        s.lines[0] = "3       number of standard grids";
                        s.lines.push_back(std::string("zone.asc ") + gridname::kSubmodelZoneGrid + " 0");
                    }
                }
                AddSoilWaterGrids(sections);
            }
        } else {
            return Usage("unknown option " + option);
        }
    }

    if (meteo && valley) return Usage("--meteo and --valley exclude each other");
    if (meteo && uzColumn) return Usage("--meteo and --uz-column exclude each other");
    if (meteo && uzBasin) return Usage("--meteo and --uz-basin exclude each other");
    if (meteo) AddMeteorology(sections);
    if (snowInputs) AddSnowInputs(sections);
    if (sealingInputs) AddSealingInputs(sections);
    if (IsSwitchedOn(sections, modulename::kEvapotranspiration)) DropEvapotranspirationConstants(sections);
    if (startDay > days) {
        return Usage("--start-day " + std::to_string(startDay) + " lies after the last day " + std::to_string(days));
    }
    if (!stateFolder.empty() && !std::filesystem::is_directory((folder / stateFolder).lexically_normal())) {
        return Usage("--state: no folder " + (folder / stateFolder).lexically_normal().string() +
                     " (run the former part first)");
    }
    if (daily && startDay > 0) return Usage("--daily excludes --start-day and --state");
    if (startDay > 0) MakeContinuable(sections, startDay, stateFolder);
    if (daily) MakeDaily(sections, days);
    if (valley) NameBinaryGrids(sections);

    std::error_code error;
    std::filesystem::create_directories(folder / "out", error);
    if (error) {
        std::cerr << "make_example_basin: cannot create " << (folder / "out").string() << ": " << error.message()
                  << "\n";
        return 1;
    }

    std::ostringstream control;
    std::string head;  // the comment lines at the top
    if (whole) {
        control << "# The whole example valley: " << shape.columns << " x " << shape.rows
                << " cells of 100 m, subbasins 1 (upper valley, west) and 2\n"
                << "# (lower valley, east), " << (daily ? "daily" : "hourly") << " steps from 1.5.2001 over " << days
                << " days of a spring with cold fronts and warm\n"
                << "# spells; radiation correction, evapotranspiration, interception, snow with two ice cells and\n"
                << "# the soil-water model" << (heat ? " with heat transfer" : "") << " on their own inputs.\n"
                << (complete ? "# With them groundwater in two aquifer layers, surface routing and the channel routing:\n"
                               "# subbasin 1 into 2, and 2 to the outlet through reservoir 1.\n"
                               "# Written by make_example_basin --complete; every other sub-model is present and "
                               "switched off.\n"
                               + std::string(daily ? "# --daily: daily station rows, 24 routing sub-intervals, a "
                                                     "flow-time grid; groundwater\n# and surface routing off.\n"
                                                   : "")
                             : "# Written by make_example_basin --whole; every other sub-model is present and "
                               "switched off.\n");
    } else if (valley) {
        control << "# Example valley: " << shape.columns << " x " << shape.rows
                << " cells of 100 m, zones 1 (upper valley, west) and 2 (lower valley,\n"
                << "# east), hourly steps from 1.5.2001 over " << days << " days, five interpolated inputs.\n"
                << "# Written by make_example_basin --valley; every other sub-model is present and switched off.\n";
    } else if (strip) {
        control << "# Example TOPMODEL strip for orvanvco64: 1 x 5 cells of 1000 m, subbasins 3 3 3 7 7, two hourly\n"
                << "# steps from 1.1.2020 with 12 and 0 mm of rain; the soil model on, infiltration off.\n"
                << "# Written by make_example_basin --topmodel-strip; every other sub-model is present and switched off.\n";
    } else if (uzBasin) {
        control << "# Example soil-column basin: 10 x 10 cells of 100 m of one subbasin with the loam column of\n"
                << "# --uz-column, travel times of 1800, 5400 and 9000 s, 48 hourly steps from 1.1.2020.\n"
                << "# Written by make_example_basin --uz-basin; every other sub-model is present and switched off.\n";
    } else if (uzColumn) {
        control << "# Example soil column: the centre cell of 3 x 3 cells of 100 m, 60 loam layers of 0.05 m,\n"
                << "# 1 mm of rain every hour over " << columnDays * 24 << " hourly steps from 1.1.2020.\n"
                << "# Written by make_example_basin --uz-column; every other sub-model is present and switched off.\n";
    } else {
        control << "# Example basin: 8 x 6 cells of 100 m, zones 7 (west) and 3 (east), hourly steps.\n"
                << "# Written by make_example_basin; every sub-model is present and switched off.\n";
    }
    head = control.str();
    head = control.str();
    for (const Section& section : sections) {
        control << "[" << section.name << "]\n";
        for (const std::string& line : section.lines) control << line << "\n";
    }
    if (complete) std::filesystem::create_directories(folder / "out" / "first_step", error);
    if (error) {
        std::cerr << "make_example_basin: cannot create " << (folder / "out" / "first_step").string() << ": "
                  << error.message() << "\n";
        return 1;
    }
    if (complete) std::filesystem::create_directories(folder / "out" / "first_step", error);
    if (error) {
        std::cerr << "make_example_basin: cannot create " << (folder / "out" / "first_step").string() << ": "
                  << error.message() << "\n";
        return 1;
    }

    if (valley) {
        return (daily || WriteTopmodelValley(folder, days, shape, startDay, TopmodelState(stateFolder))) &&
                       WriteValley(folder, control.str(), shape, whole ? kWholeWeather : kValleyWeather,
                                   uzColumn || whole, whole, daily, rain) &&
                       (!lake || WriteLakeGrids(folder, shape)) &&
                       (!complete || (WriteCompleteGrids(folder, shape, daily) &&
                                      Write(folder / "first_step.ctl", FirstStepControl(sections, head)))) &&
                       (stateFolder.empty() || WriteInputsIntoState(folder, stateFolder)) &&
                       (stateFolder.empty() || !std::filesystem::is_directory((folder / TopmodelState(stateFolder)).lexically_normal()) ||
                        WriteInputsIntoState(folder, TopmodelState(stateFolder)))
                   ? 0
                   : 1;
    }
    if (strip) return WriteTopmodelStrip(folder, control.str()) ? 0 : 1;
    if (uzBasin) {
        return Write(folder / "zone.asc", BasinGrid(BasinZone)) && Write(folder / "dem.asc", BasinGrid(ColumnElevation)) &&
                       Write(folder / "flow.asc", BasinGrid(BasinFlowTime)) &&
                       Write(folder / "basin.ctl", control.str()) &&
                       Write(folder / (std::string(inputname::kPrecipitation) + ".txt"),
                             ColumnStationFile(kColumnHours / 24))
                   ? 0
                   : 1;
    }
    if (uzColumn) {
        return Write(folder / "zone.asc", ColumnGrid(ColumnZone)) &&
                       Write(folder / "dem.asc", ColumnGrid(ColumnElevation)) &&
                       Write(folder / "basin.ctl", control.str()) &&
                       Write(folder / (std::string(inputname::kPrecipitation) + ".txt"), ColumnStationFile(columnDays))
                   ? 0
                   : 1;
    }
    const bool written = (!routing || Write(folder / "out" / "qg.stat", FormerRunoffFile())) &&
                         Write(folder / "zone.asc", Grid(Zone)) && Write(folder / "dem.asc", Grid(Elevation)) &&
                         Write(folder / "river_links.asc", Grid(RiverLink)) &&
                         Write(folder / "regions.asc", Grid(Region)) && Write(folder / "basin.ctl", control.str()) &&
                         (!snowInputs || Write(folder / "landuse.asc", Grid(Landuse))) &&
                         (!meteo || (Write(folder / "stations.txt", StationFile()) &&
                                     Write(folder / "precipitation.txt", PrecipitationFile())));
    return written ? 0 : 1;
}
