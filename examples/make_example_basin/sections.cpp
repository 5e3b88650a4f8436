// make_example_basin: the control file and its model-wide sections.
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

// Builds the model's control file in memory, as an ordered list of named sections holding text
// lines. ControlSections supplies the base list with its sub-models off. AddMeteorology or
// MakeValley then rewrites some of those sections in place, found by name, and appends
// interpolator sections. FindSection and SwitchOn let later steps edit single sections by the same
// names. No state is kept outside the vector passed along, so the base list has to exist before
// any of the editing functions run.
Section Module(const std::string& name)
{
    return {name, {"0       flow control parameter (0 = off)", "60      time interval [min]"}, true};
}

// Returns a list in which the sub-model sections are switched off, though two of them already
// carry their values. Later code finds sections by name and takes the first match, so a name
// should appear once.
std::vector<Section> ControlSections()
{
    // Most lines are a value followed by free text. Their order within a section matters, because
    // later functions address some by index and others by their exact wording. The precipitation
    // correction is listed here and not built by Module: its second line is a threshold
    // temperature, not a time interval that MakeDaily may replace.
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
    // Each of these sections starts as the bare two-line head, so it is off and has no values
    // until a later step adds them.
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
        // As above, only the values are added and the switch stays 0. MakeContinuable tests the
        // switch as well as the line count, so these extra lines alone do not make it treat the
        // section as on.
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

// Whether the flow control parameter of sub-model section `name` is not 0.
bool IsSwitchedOn(const std::vector<Section>& sections, const std::string& name)
{
    for (const Section& s : sections) {
        // Compares the start of the line with a 0 and a space: "0       flow control" gives false,
        // "1       flow control" and "3       flow control" give true. The space is part of the
        // test, so a 0 must be followed by one to count as off. The section needs at least one
        // line.
        if (s.name == name && s.isModule) return s.lines[0].rfind("0 ", 0) != 0;
    }
    // A name that is absent, or that belongs to a section without the sub-model flag, counts as
    // switched off.
    return false;
}

// The section of one interpolator: method, station file, the method's own
// line, result grid and write code (the mean over the run), statistics,
// nodata value, IDW weight, IDW share, search radius, anisotropy, limits, no
// scenario.
Section Interpolator(const std::string& name, const std::string& method, const std::string& stationFile,
                     const std::string& methodLine)
{
    // The section name also forms the names of the result grid and the statistics file, so two
    // interpolators with different names do not share output. The 18 lines keep the same order as
    // in ValleyInterpolator.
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

// Expects the list from ControlSections. The count and the names are replaced in place and two
// interpolators are appended, so a second call would append them again.
void AddMeteorology(std::vector<Section>& sections)
{
    for (Section& s : sections) {
        // The number must equal the count of names set on the next line and of the interpolators
        // appended below.
        if (s.name == "meteo_data_count") s.lines = {"2       number of meteorological inputs"};
        if (s.name == "meteo_names") s.lines = {inputname::kTemperature, inputname::kPrecipitation};
    }
    // The word "none" fills the line for the method's own values, so that the lines after it keep
    // their places.
    sections.push_back(Interpolator(inputname::kTemperature, "1", "stations.txt", "none"));
    // Regression zones: lower and upper inversion [m], the range that
    // counts as one altitude, overlap and the gradient's fixed part.
    sections.push_back(Interpolator(inputname::kPrecipitation, "11", "precipitation.txt", "490 520 5 0 100"));
}

// An interpolator section of the valley: its grid written at the end of
// every day (dated), its zone means every step.
Section ValleyInterpolator(const ValleyShape& shape, const std::string& name, const std::string& method,
                           const std::string& methodLine, const std::string& anisotropyRatio, const std::string& lower,
                           const std::string& upper, const std::string& scaling)
{
    char radius[32];
    // Left-aligned in seven characters, with one space added below: 20000 becomes "20000  " and
    // its label starts in column nine, in line with the other labels.
    std::snprintf(radius, sizeof radius, "%-7d", shape.SearchRadius());
    // The lower and the upper bound are each written twice, as the limit and as the value to use
    // beyond it, so a result outside the range is set to the nearest bound.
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

// Turns the base list into the valley's set-up: matching sections are overwritten, then five
// interpolators are appended. It replaces AddMeteorology and does not build on it; running both
// would leave two sections each for temperature and precipitation.
void MakeValley(std::vector<Section>& sections, int days, const ValleyShape& shape)
{
    using namespace inputname;
    char endDay[32];
    // Padding to eight characters also supplies the gap before the label: 3 gives "3       end
    // day". The end month is fixed at 5, so days has to be a day of May, 1 to 31.
    std::snprintf(endDay, sizeof endDay, "%-8d", days);
    for (Section& s : sections) {
        if (s.name == "output_interval") {
            // MakeComplete looks for the third switch and WriteAsciiGrids lines by their full
            // text, so a change of wording here must be made there too. The empty last line is
            // kept because MakeDaily and MakeContinuable insert their keys just before it.
            s.lines = {"24      log output interval [h]", "1       interpolation warnings (1 = on)",
                       "0       third switch",
                       "60      min_to_int_end [min]: the hour stamp marks the start of a step",
                       "WriteAsciiGrids = 1", "DefaultOutputDirectory = out/", ""};
        }
        // Only the latitude changes; longitude, meridian and time shift keep the values of the
        // base list.
        if (s.name == "coordinates") s.lines[0] = "47.0    geographic latitude [deg]";
        if (s.name == "meteo_data_count") s.lines = {"5       number of meteorological inputs"};
        // Five names, matching the count above and the five interpolators appended at the end.
        if (s.name == "meteo_names") s.lines = {kTemperature, kPrecipitation, kAirHumidity, kWindSpeed, kGlobalRadiation};
        if (s.name == "model_time") {
            s.lines = {"0       start hour", "1       start day", "5       start month", "2001    start year",
                       "23      end hour", std::string(endDay) + "end day", "5       end month", "2001    end year"};
        }
        // The first line counts the grids behind it. MakeComplete, MakeLake and MakeDaily append
        // grids and set it again to the number of lines less one.
        if (s.name == "standard_grids") s.lines = {"2       number of standard grids", "landuse.asc landuse 0", "albedo.asc albedo 0"};
        if (s.name == "landuse_table") {
            // The count refers to entries, not lines: each of the two entries spans five lines up
            // to its closing brace. The lists in an entry hold two values, as many as JulDays has
            // days.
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
    // The upper limit of 100 is matched by its leading text in MakeDaily, which raises it to 20000
    // for daily sums. The 1500 of the global radiation is treated the same way, so both must
    // change together with that function.
    sections.push_back(ValleyInterpolator(shape, kPrecipitation, "1", "none", "1", "0", "100"));
    // The stations give relative humidity in percent; the models take it as
    // a fraction (0..1), so the scaling factor 0.01 converts and the limits
    // keep the result within 0..1.
    sections.push_back(ValleyInterpolator(shape, kAirHumidity, "4", "none", "1", "0", "1  ", "0.01"));
    sections.push_back(ValleyInterpolator(shape, kWindSpeed, "1", "none", "0.7", "0", "60"));
    // Method 12 with a lapse rate of 0: the night stays dark at every altitude.
    sections.push_back(ValleyInterpolator(shape, kGlobalRadiation, "12", "0", "1", "0", "1500"));
}

// Returns the first section of that name, or null. The pointer leads into the vector, so it must
// not be used after a push_back on the list, which may move the sections.
Section* FindSection(std::vector<Section>& sections, const std::string& name)
{
    for (Section& s : sections) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// A sub-model section switched on (flow control parameter 1, 60 minutes)
// with `values` after its head.
void SwitchOn(std::vector<Section>& sections, const std::string& name, const std::vector<std::string>& values)
{
    Section* s = FindSection(sections, name);
    // An unknown name is ignored without a message.
    if (s == nullptr) return;
    s->lines[0] = "1       flow control parameter (0 = off)";
    // Without new values the lines already there stay, so a section that ControlSections filled in
    // advance is switched on with those values.
    if (values.empty()) return;
    s->lines.resize(2);
    s->lines.insert(s->lines.end(), values.begin(), values.end());
}

std::string Number(double value)
{
    char text[32];
    // Up to ten significant digits without trailing zeros: 800.0 gives "800" and 0.12 gives
    // "0.12". Values of 1e10 and above come out in exponent form.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace examplebasin
