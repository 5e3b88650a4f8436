// make_example_basin: snow, interception, ice and the whole valley.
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

#include "examples/make_example_basin/basin.h"

namespace examplebasin {

// The values of "[snow_model]" after its head, for a switched-on module:
// temperature-index method 1, rain below 0 deg C over a transition of 1 K,
// a degree-day factor of 3 mm/(deg C d) all year, no grid written, the
// statistics of every step per zone, a cold start (no state grids read);
// the total storage's grid with `totalWriteCode`.
std::vector<std::string> SnowValues(const char* totalWriteCode)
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

}  // namespace examplebasin
