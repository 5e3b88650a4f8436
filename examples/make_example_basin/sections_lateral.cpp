// make_example_basin: groundwater, surface and channel routing, the daily valley, continued runs.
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

// ------------------------------------------------- the daily valley
//
// --daily (with --complete): the complete valley at a daily step, as a
// basin with daily data is set up:
//   time          "[model_time]" in its key form (from day 1, or from the
//                 day of --start-day), `timestep = 1440` in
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
// basin_topmodel.ctl too: orvanvco64's valley at the same daily steps.
void MakeDaily(std::vector<Section>& sections, int days, int startDay)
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
            s.lines = {"startminute = 0",
                       "starthour = 0",
                       "startday = " + std::to_string(std::max(startDay, 1)),
                       "startmonth = 5",
                       "startyear = 2001",
                       "endminute = 0",
                       "endhour = 0",
                       "endday = " + std::to_string(days),
                       "endmonth = 5",
                       "endyear = 2001",
                       ""};
        }
        // orvanvco64's valley brings its own flow-time grid.
        const auto flowTimes = [](const std::string& line) {
            return line.find(std::string(" ") + gridname::kFlowTimes + " ") != std::string::npos;
        };
        if (s.name == "standard_grids" && std::none_of(s.lines.begin(), s.lines.end(), flowTimes)) {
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
// holds its runoff storages and the snow model's glacier storages;
// carried_state.bin ("WriteCarriedState = 1") the open running statistics,
// the radiation correction's grids and step count and the vegetation-period
// counters. --state reads them back: `readgrid` 1 of the soil-water and the snow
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
            // The running statistics and the grids kept between steps.
            s.lines.insert(s.lines.end() - 1, "WriteCarriedState = 1");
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

}  // namespace examplebasin
