// make_example_basin: orvanvco64's soil model.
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
// from there (the former part's out_topmodel/). `daily`: the daily valley's
// steps on its daily station rows (MakeDaily), the soil model's and the
// infiltration's interval a day.
std::string TopmodelValleyControl(int days, const ValleyShape& shape, int startDay, const std::string& state,
                                  bool daily)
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
    if (daily) MakeDaily(sections, days, startDay);
    const std::string interval = daily ? "1440    time interval [min]" : "60      time interval [min]";
    std::ostringstream control;
    control << "# The example valley for orvanvco64: the valley of basin.ctl with the grids and the soil table\n"
            << "# of its soil model; output in out_topmodel/" << (daily ? "; daily steps" : "") << ".\n"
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
        if (line == "60      time interval [min]") line = interval;
        control << line << "\n";
    }
    control << "[infiltration_model]\n1       flow control parameter (0 = off)\n" << interval << "\n"
            << "infex.asc       infiltration-excess grid\n0       its write code\n"
            << "infex.stat 2001 infiltration-excess statistics\nsatm.asc        saturation-flag grid\n"
            << "0       its write code\n0.2     P: share bypassing through macropores\n";
    return control.str();
}

}  // namespace examplebasin
