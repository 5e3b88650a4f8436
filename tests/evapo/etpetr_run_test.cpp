// orvanvzo64 with the evapotranspiration module switched on, in a temporary
// folder with every other module off: a row of three 100 m cells at 0, 1800
// and 0 m, one zone, one land-use entry, one hourly step on 21.06.2021 12:00,
// the temperature from one station and constant standard grids of radiation,
// sunshine, humidity and wind. The start-up registers the module's grids and
// statistics; the first step stops at the potentials, which are not part of
// this build. The settings that stop the start-up end the program with their
// status and entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string Grid(const std::string& values)
{
    return "ncols 3\nnrows 1\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n" + values +
           "\n";
}

// The land-use grid (entry 1 everywhere) and its albedo; the settings make
// the layer grids from the table.
const std::vector<std::pair<std::string, std::string>> kStandardGrids = {
    {"global_radiation", "600"}, {"sunshine_duration", "1"}, {"air_humidity", "0.6"},
    {"wind_speed", "2"},         {"landuse", "1"},           {"albedo", "0.2"},
};

constexpr const char* kSections =
    "[output_interval]\n24\n1\n0\n0       min_to_int_end\nDefaultOutputDirectory = out/\n\n"
    "[coordinates]\n47\n15\n15\n0\n"
    "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n"
    "[model_time]\n12\n21\n6\n2021\n12\n21\n6\n2021\n"
    "[landuse_table]\n1\n"
    "1 meadow method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n JulDays = 1 366;\n"
    " Albedo = 0.2 0.2; rsc = 60 60; LAI = 3 3; Z0 = 0.1 0.1; VCF = 1 1;\n RootDepth = 0.5 0.5; AltDep = 0 0;\n}\n"
    "[region_transition_distance]\n0\n"
    "[temperature]\n1\nstations.txt\nnone\ntemperature.asc\n0\n1\ntemperature.stat 0\n9999\n2\n0.5\n20000\n0\n1\n"
    "-100\n-100\n100\n100\n0\n";

// The section; `method`, `pec`, `d` and `after` changed by the variants.
struct Section {
    std::string method = "1";
    std::string pec = "1 1 1 1 1 1 1 1 1 1 1 1\n";
    std::string d = "0.2 0.8 0 0";
    std::string cs = "0.072 -0.808 1.749 -0.239";
    std::string elevationScale = "1000";
    std::string after;
    std::vector<std::string> withoutGrids;
    std::vector<std::pair<std::string, std::string>> extraGrids;
    bool twoLayers = false;  // a multilayer land use of two layers of entry 1
};

std::string EtpSection(const Section& s)
{
    std::string text = "[evapotranspiration]\n1       flow control parameter\n60      time interval\n";
    text += s.method + "       method\n" + s.pec + "1 1 1 1 1 1 1 1 1 1 1 1\n1.0     fk\n";
    text += "etp.asc\n0\netp.stat 2001\netr.asc\n0\netr.stat 2001\nevap.asc\n0\nevap.stat 2001\n";
    text += "evar.asc\n0\nevar.stat 2001\nsnowevap.asc\n0\nsnowevap.stat 2001\neip.asc\n0\neip.stat 2001\n";
    text += "rgex.stat 2001\n" + s.d + "\n" + s.cs + "\n0.25 0.5\n" + s.elevationScale + "\n";
    text += "6 6 6 6 6 6 6 6 6 6 6 6\n0.5 0.2\ncloudiness.stat 2001\n\n";
    return text + s.after;
}

struct Run {
    TempDir dir;
    ProcessResult result;
    std::vector<std::string> messages;

    bool Logged(int level, const std::string& text) const
    {
        return std::find(messages.begin(), messages.end(), DiagLine(level, text)) != messages.end();
    }
    size_t Position(const std::string& text) const
    {
        const auto at = std::find_if(messages.begin(), messages.end(), [&](const std::string& line) {
            return line.find("description= \"" + text) != std::string::npos;
        });
        return static_cast<size_t>(at - messages.begin());
    }
};

std::unique_ptr<Run> RunModel(const Section& section)
{
    auto run = std::make_unique<Run>();
    std::vector<std::string> args = {run->dir.path().string()};
    for (const char* without : {"output_interval", "coordinates", "meteo_data_count", "meteo_names", "model_time",
                                "landuse_table", "standard_grids", "region_transition_distance",
                                "evapotranspiration"}) {
        args.push_back("--without");
        args.push_back(without);
    }
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    WriteFile(run->dir.file("zone.asc"), Grid("1 1 1"));
    WriteFile(run->dir.file("dem.asc"), Grid("0 1800 0"));
    std::string standard;
    int count = 0;
    std::vector<std::pair<std::string, std::string>> grids = kStandardGrids;
    grids.insert(grids.end(), section.extraGrids.begin(), section.extraGrids.end());
    for (const auto& [name, value] : grids) {
        if (std::find(section.withoutGrids.begin(), section.withoutGrids.end(), name) != section.withoutGrids.end()) {
            continue;
        }
        WriteFile(run->dir.file(name + ".asc"), Grid(value + " " + value + " " + value));
        standard += name + ".asc " + name + " 0\n";
        ++count;
    }
    WriteFile(run->dir.file("stations.txt"),
              "one station\nYYYY MM DD HH 500\nYYYY MM DD HH 3500150\nYYYY MM DD HH 5500050\nStation\n"
              "2021 06 21 12 20.0\n2021 06 21 13 20.0\n");
    const std::string control = ReadFile(run->dir.file("basin.ctl"));
    const std::string multilayer =
        section.twoLayers ? "[multilayer_landuse]\n1\n1 two { Landuse_Layers = 1, 1; }\n" : "";
    WriteFile(run->dir.file("basin.ctl"), control + kSections + multilayer + "[standard_grids]\n" +
                                              std::to_string(count) + "\n" + standard + EtpSection(section));
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

TEST(EvapotranspirationRun, StartUpRegistersTheGridsAndStatistics)
{
    const auto run = RunModel({});
    EXPECT_EQ(run->result.exitStatus, 231) << run->result.err;
    const size_t init = run->Position("initializing module evapotranspiration");
    const size_t stamp = run->Position("file etpetr, compiled at ");
    const size_t lakes = run->Position("no LAKE-grid was found in evapotranspiration");
    const size_t end = run->Position("end of initialization reached...");
    const size_t stop = run->Position("module evapotranspiration is not available in this build");
    ASSERT_LT(stop, run->messages.size());
    EXPECT_LT(init, stamp);
    EXPECT_LT(stamp, lakes);
    EXPECT_LT(lakes, end);
    EXPECT_LT(end, stop);
    EXPECT_TRUE(run->Logged(3, "no LAKE-grid was found in evapotranspiration\nLake modelling is switched off for "
                               "evapotranspiration.\n"));
    EXPECT_TRUE(run->Logged(0, "module evapotranspiration is not available in this build"));
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));

    const auto header = [&](const std::string& file) {
        const auto lines = ReadLines(run->dir.file("out/" + file));
        return lines.size() > 1 ? lines[1] : std::string("(missing)");
    };
    EXPECT_EQ(header("etp.stat"), "pot_transpiration0(Penman/Monteith)__submodel:evapotranspiration");
    EXPECT_EQ(header("etp_Layer_1.stat"), "pot_transpiration1(Penman/Monteith)__submodel:evapotranspiration");
    EXPECT_EQ(header("etr.stat"),
              "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS__submodel:evapotranspiration");
    EXPECT_EQ(header("evap.stat"), "potential_evaporation_submodel:");
}

TEST(EvapotranspirationRun, SettingsThatStopTheStartUp)
{
    struct Case {
        const char* name;
        Section section;
        int status;
        int level;
        std::string entry;
    };
    const auto with = [](auto change) {
        Section s;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"eleven PEC numbers then text", with([](Section& s) { s.pec = "1 1 1 1 1 1 1 1 1 1 1 PEC\n"; }), 45, -1, ""},
        {"d0 0.04", with([](Section& s) { s.d = "0.04 0.96 0 0"; }), 10, 0,
         "fraction of diffuse radiation is too small: 0.04 (should be 0.05 ... 0.5)\n"},
        {"sum 1.02", with([](Section& s) { s.d = "0.2 0.8 0.02 0"; }), 10, -1, ""},
        {"CS 0.5 1 0 0", with([](Section& s) { s.cs = "0.5 1 0 0"; }), 10, -1, ""},
        {"no radiation and no sunshine",
         with([](Section& s) { s.withoutGrids = {"global_radiation", "sunshine_duration"}; }), 46, -1, ""},
        {"method 5", with([](Section& s) { s.method = "5"; }), 46, -1, ""},
        {"abc on row 27", with([](Section& s) { s.elevationScale = "abc"; }), 17, -1, ""},
        {"method 2 with two layers",
         with([](Section& s) {
             s.method = "2";
             s.twoLayers = true;
         }),
         44, 0,
         "\n---------------------- error in evapotranspiration model ------------------- \n\nModelling "
         "evapotranspiration after HAMON, WENDLING or HAUDE is only possible\nfor unlayered Vegetation. Actual "
         "parameters: method: 2, number of layers: 2\n\n"
         "-----------------------------------------------------------------------\n"},
        {"ArcVeg with two layers and one fraction grid",
         with([](Section& s) {
             s.after = "[ArcVegIntegration]\n1\n";
             s.twoLayers = true;
             s.extraGrids = {{"ArcVeg_Fraction_1", "0.5"}};
         }),
         120, 0,
         "ERROR in initializing ETPETR: [ArcVegIntegration] is active but there are no or not all fraction grids "
         "found as standard grids (ArcVeg_Fraction_1..n according to the number of land use layers)"},
        {"ArcVeg without its fraction grid", with([](Section& s) { s.after = "[ArcVegIntegration]\n1\n"; }), 120, -1,
         ""},
        {"lakes without a ponding grid",
         with([](Section& s) {
             s.after = "[lake_model]\n1\n1\n0.08\n0.001\n";
             s.extraGrids = {{"lake_codes", "4"}};
         }),
         28, 0,
         "\n=======================================\n!!!! ERROR !!!! \n\n\nLAKE-grid was found, but no POND-Grid. "
         "For using lakes,\nboth grids as well as the MAXPOND grid must be present.\n\n"
         "=======================================\n"},
        {"lake initialisation method 3",
         with([](Section& s) {
             s.after = "[lake_model]\n1\n3\n0.08\n0.001\n";
             s.extraGrids = {{"lake_codes", "4"}, {"ponding_storage", "3"}};
         }),
         211, -1, ""},
        {"lakes without their section", with([](Section& s) { s.extraGrids = {{"lake_codes", "4"}}; }), 17, 0,
         "error in control file, [lake_model]; (EOF)not found!"},
    };
    for (const Case& c : cases) {
        const auto run = RunModel(c.section);
        EXPECT_EQ(run->result.exitStatus, c.status) << c.name << "\n" << run->result.err;
        if (!c.entry.empty()) {
            EXPECT_TRUE(run->Logged(c.level, c.entry)) << c.name;
        }
        EXPECT_EQ(run->Position("end of initialization reached..."), run->messages.size()) << c.name;
    }
}

// Settings the start-up accepts: it ends as without them, at the first step.
TEST(EvapotranspirationRun, SettingsThatPass)
{
    struct Case {
        const char* name;
        Section section;
        std::string warning;  // empty: none checked
    };
    const auto with = [](auto change) {
        Section s;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"method 2 with hourly steps", with([](Section& s) { s.method = "2"; }),
         "\n---------------------- error in evapotranspiration model ------------------- \n\nModelling "
         "evapotranspiration after HAMON, WENDLING or HAUDE should only be used\nfor daily time steps or larger. "
         "The actual time step is less than 1440 min.\nactual parameters: method: 2, timestep: 60 minutes\n\n"
         "-----------------------------------------------------------------------\n"},
        {"sum 1.009", with([](Section& s) { s.d = "0.2 0.8 0.009 0"; }), ""},
        // switch 0: the rest of the lake section is not read
        {"lake switch 0 and an invalid method",
         with([](Section& s) {
             s.after = "[lake_model]\n0\n7\n";
             s.extraGrids = {{"lake_codes", "4"}};
         }),
         ""},
    };
    for (const Case& c : cases) {
        const auto run = RunModel(c.section);
        EXPECT_EQ(run->result.exitStatus, 231) << c.name << "\n" << run->result.err;
        EXPECT_LT(run->Position("end of initialization reached..."), run->messages.size()) << c.name;
        if (!c.warning.empty()) {
            EXPECT_TRUE(run->Logged(2, c.warning)) << c.name;
        }
    }
}

}  // namespace
