// make_example_basin: the soil-water model, soil sealing and the soil columns.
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

// The values of "[unsatzon_model]" after its head, for a switched-on
// module (which also gets a soil table of one loam entry): finite differences with a fixed step, no river interaction,
// ponding, drainage or clay layer, no statistics files (code 0), grids and
// stacks not written, no control point, one column of subbasin parameters
// for zones 3 and 7, a cold start and the state file "state.txt".
std::vector<std::string> SoilWaterValues(const SoilWaterSetup& setup)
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

}  // namespace examplebasin
