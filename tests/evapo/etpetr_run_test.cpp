// orvanvzo64 with the evapotranspiration module switched on, in a temporary
// folder with every other module off: a row of three 100 m cells at 0, 1800
// and 0 m, one zone, one land-use entry, one hourly step on 21.06.2021 12:00
// at 47 deg N (day fraction 1), the temperature from one station and
// constant standard grids of radiation, sunshine, humidity and wind; or the
// daily variant: one step stamped 01.03.2021 00:00 at the equator with
// min_to_int_end 1440 (day fraction 0.5). The settings that stop the
// start-up end the program with their status and entry; the potentials of
// each method are checked cell by cell in the written grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace etpetr_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The land-use grid (entry 1 everywhere) and its albedo; the settings make
// the layer grids from the table.
const std::vector<std::pair<std::string, std::string>> kStandardGrids = {
    {"global_radiation", "600"}, {"sunshine_duration", "1"}, {"air_humidity", "0.6"},
    {"wind_speed", "2"},         {"landuse", "1"},           {"albedo", "0.2"},
};

// The section; `method`, `pec`, `d` and `after` changed by the variants.
struct Section {
    // Settings of the section are kept as text, not as numbers, so that a case can put in
    // something unreadable, such as `abc` for the elevation scale.
    std::string method = "1";
    // Twelve numbers with their own line end: EtpSection joins `pec`, `fh` and `fk` without a
    // separator. A replacement for `pec` or `fh` without the trailing newline would run into the
    // next setting and shift every line behind it.
    std::string pec = "1 1 1 1 1 1 1 1 1 1 1 1\n";
    std::string fh = "1 1 1 1 1 1 1 1 1 1 1 1\n";
    std::string fk = "1.0";
    // Unlike `pec` and `fh`, this and `cs` carry no newline; EtpSection adds it. The four numbers
    // sum to 1 here (0.2 + 0.8 + 0 + 0), which the start-up tests disturb on purpose.
    std::string d = "0.2 0.8 0 0";
    std::string cs = "0.072 -0.808 1.749 -0.239";
    std::string elevationScale = "1000";
    // Left empty it still gives a blank line, so the number of lines in the section stays the
    // same.
    std::string openWaterLine;  // the line after the cloudiness statistics
    // Appended verbatim as the very end of basin.ctl, so it must bring its own section header in
    // brackets and its own newlines.
    std::string after;
    // Names taken out of the merged list of standard and extra grids. It has no effect on
    // `fields`, so a name may stand in both: the constant grid goes, the cell-by-cell one stays.
    std::vector<std::string> withoutGrids;
    // Standard grids added or, with the name of one above, replacing it; a
    // value with blanks gives the cells one by one.
    std::vector<std::pair<std::string, std::string>> extraGrids;
    bool twoLayers = false;  // a multilayer land use of two layers of entry 1
    int writeCode = 0;       // of the potential, real, evaporation and interception grids
    int hour = 12;           // stamp of the hourly step on 21.06.2021
    bool daily = false;      // the daily variant
    double temperature = 20.0;  // [deg C] at the station
    // Goes into the land-use table. The standard grid `albedo` is a separate input with its own
    // value, so a case that wants one albedo throughout must change both, as the Wendling cases
    // do.
    std::string albedo = "0.2";
    // Also a table value, written for both days of the table and so constant over the year. With
    // 0.8 the expected potential evaporation of the Hamon case is the remaining 0.2 of the whole
    // potential.
    std::string vcf = "1";
    // A larger layout: rows x columns cells with the values of these
    // functions (elevation, zone); empty for the row of three.
    int rows = 1;
    // Must agree with grid values given cell by cell: Grid copies such a text as a complete row
    // and does not count its numbers.
    int columns = 3;
    int steps = 1;           // hourly steps from `hour`
    // Standard grids of the larger layout, cell by cell.
    std::vector<std::pair<std::string, std::function<double(int row, int column)>>> fields;
};

// Text of an ASCII grid with the layout of `s`. A single value is repeated over all cells; a text
// with a blank in it is taken as one finished row and repeated for every row, so "0 1800 0" fits
// three columns. Rows that differ from each other cannot be made this way, which is why RunModel
// writes the larger relief and the `fields` itself.
std::string Grid(const Section& s, const std::string& values)
{
    std::ostringstream out;
    out << "ncols " << s.columns << "\nnrows " << s.rows
        << "\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    // One blank anywhere decides, so a constant must be passed without leading or trailing blanks.
    const bool perCell = values.find(' ') != std::string::npos;
    for (int row = 0; row < s.rows; ++row) {
        if (perCell) {
            out << values;
        } else {
            for (int column = 0; column < s.columns; ++column) out << (column > 0 ? " " : "") << values;
        }
        out << "\n";
    }
    return out.str();
}

// The control file sections that come before the standard grids and the evapotranspiration
// section. Most lines are bare values without a key, so their order is their meaning: insert or
// drop none without the program's reading order in view.
std::string Sections(const Section& s)
{
    std::ostringstream c;
    if (s.daily) {
        // Start and end are the same stamp, 01.03.2021 00:00, which leaves one step of 1440
        // minutes. The model time is written with keys here, while the hourly branch lists bare
        // numbers.
        c << "[output_interval]\n24\n1\n0\n1440    min_to_int_end\nWriteAsciiGrids = 1\ntimestep = 1440\n"
             "DefaultOutputDirectory = out/\n\n[coordinates]\n0\n0\n0\n0\n"
             "[model_time]\nstartminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 3\nstartyear = 2021\n"
             "endminute = 0\nendhour = 0\nendday = 1\nendmonth = 3\nendyear = 2021\n\n";
    } else {
        // Hour of the last step counted from 00:00 on the 21st, split below into hour and day.
        // With hour 1 and 24 steps it is 24, so the end is hour 0 of day 22. The month is fixed at
        // 6, so `last` has to stay below 240, the end of 30 June.
        const int last = s.hour + s.steps - 1;
        c << "[output_interval]\n24\n1\n0\n0       min_to_int_end\nWriteAsciiGrids = 1\n"
             "DefaultOutputDirectory = out/\n\n[coordinates]\n47\n15\n15\n0\n"
          << "[model_time]\n" << s.hour << "\n21\n6\n2021\n" << last % 24 << "\n" << 21 + last / 24
          << "\n6\n2021\n";
    }
    // The table has two supporting days, 1 and 366, and each parameter needs one value for each of
    // them; writing `albedo` and `vcf` twice keeps them the same on every date.
    c << "[meteo_data_count]\n1\n[meteo_names]\ntemperature\n"
      << "[landuse_table]\n1\n"
         "1 meadow method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n JulDays = 1 366;\n"
         " Albedo = " << s.albedo << " " << s.albedo << "; rsc = 60 60; LAI = 3 3; Z0 = 0.1 0.1; VCF = " << s.vcf << " "
      << s.vcf << ";\n RootDepth = 0.5 0.5; AltDep = 0 0;\n}\n"
      << "[region_transition_distance]\n0\n"
         "[temperature]\n1\nstations.txt\nnone\ntemperature.asc\n0\n1\ntemperature.stat 0\n9999\n2\n0.5\n"
         "20000\n0\n1\n-100\n-100\n100\n100\n0\n";
    return c.str();
}

// Builds the evapotranspiration section line by line in a fixed order. The time interval must
// match the step chosen in Sections: 1440 minutes for the daily variant, otherwise 60.
std::string EtpSection(const Section& s)
{
    // One code for the four grids the tests may look at: etp, etr, evap and eip. The evar and
    // snowevap grids keep the code 0 whatever the case sets.
    const std::string code = std::to_string(s.writeCode);
    std::string text = "[evapotranspiration]\n1       flow control parameter\n" +
                       std::string(s.daily ? "1440" : "60") + "      time interval\n";
    text += s.method + "       method\n" + s.pec + s.fh + s.fk + "     fk\n";
    text += "etp.asc\n" + code + "\netp.stat 2001\netr.asc\n" + code + "\netr.stat 2001\nevap.asc\n" + code +
            "\nevap.stat 2001\n";
    text += "evar.asc\n0\nevar.stat 2001\nsnowevap.asc\n0\nsnowevap.stat 2001\neip.asc\n" + code +
            "\neip.stat 2001\n";
    text += "rgex.stat 2001\n" + s.d + "\n" + s.cs + "\n0.7 0.05\n" + s.elevationScale + "\n";
    text += "6 6 6 6 6 6 6 6 6 6 6 6\n0.5 0.2\ncloudiness.stat 2001\n" + s.openWaterLine + "\n";
    return text + s.after;
}

// Result of one run together with readers for its log and output files. The readers return
// something empty or out of range when nothing is found, so a missing output shows up as a failed
// check in the test.
struct Run : testsupport::ModelRun {
    // Index of the first log message whose description begins with `text`. The closing quote is
    // not part of the search, so a beginning is enough, as with the compile stamp whose rest
    // varies. Without a match the result is messages.size(): tests compare with `<` for present
    // and with `==` for absent.
    size_t Position(const std::string& text) const
    {
        const auto at = std::find_if(messages.begin(), messages.end(), [&](const std::string& line) {
            return line.find("description= \"" + text) != std::string::npos;
        });
        return static_cast<size_t>(at - messages.begin());
    }
    // The cells of the first row of an ASCII grid in out/.
    std::vector<double> Cells(const std::string& name) const
    {
        // Six header lines precede the data, so index 6 is the first row. A shorter file gives an
        // empty vector, which ExpectCells rejects by its size and `.at(0)` by an exception.
        const auto lines = ReadLines(dir.file("out/" + name));
        std::vector<double> cells;
        if (lines.size() > 6) {
            std::istringstream in(lines[6]);
            // Reading stops at the first text that is not a number or at the end of the row.
            for (double v = 0.0; in >> v;) cells.push_back(v);
        }
        return cells;
    }
    // The last line of a statistics file in out/.
    std::string LastRow(const std::string& name) const
    {
        // An empty file gives an empty string, in which no number is found, so the checks with
        // `find` fail without touching a missing line.
        const auto lines = ReadLines(dir.file("out/" + name));
        return lines.empty() ? std::string() : lines.back();
    }
};

// Sets up and runs one case: the generator makes a basin in the temporary folder, the grids and
// the station file are written over or beside its files, the sections of the case are appended to
// basin.ctl, and the program runs there. Entries of `environment` have the form NAME=value. The
// exit status is left to the caller, since many cases expect one other than 0.
std::unique_ptr<Run> RunModel(const Section& section, const std::vector<std::string>& environment = {})
{
    auto run = std::make_unique<Run>();
    std::vector<std::string> args = {run->dir.path().string()};
    // Every section named here is written again further down with the values of the case, so the
    // generator is told to leave it out. Keep this list in step with Sections and with the text
    // appended to basin.ctl.
    for (const char* without : {"output_interval", "coordinates", "meteo_data_count", "meteo_names", "model_time",
                                "landuse_table", "standard_grids", "region_transition_distance",
                                "evapotranspiration"}) {
        args.push_back("--without");
        args.push_back(without);
    }
    // The other modules get the switch 0 together with the interval 1440, the same interval that
    // the evapotranspiration section carries in the daily variant.
    if (section.daily) {
        for (const char* module : {"radiation_correction", "irrigation", "RegionalSuperposition", "snow_model",
                                   "interception_model", "SiltingUpModel", "unsatzon_model", "SurfaceRoutingModel",
                                   "groundwater_flow", "routing_model"}) {
            args.push_back("--module");
            args.push_back(std::string(module) + "=0/1440");
        }
    }
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, run->dir.path());
    // EXPECT and not ASSERT, because the fatal GoogleTest macros return without a value and so
    // cannot be used in a function that returns a pointer.
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    // The row of three has fixed zones and elevations: cells 1 and 3 are alike, so their results
    // must be equal, and cell 2 differs by its 1800 m.
    if (section.rows == 1) {
        WriteFile(run->dir.file("zone.asc"), Grid(section, "1 1 1"));
        WriteFile(run->dir.file("dem.asc"), Grid(section, "0 1800 0"));
    } else {
        // A relief with a nodata frame; zones by quarter.
        std::ostringstream zone;
        std::ostringstream dem;
        for (int r = 1; r <= section.rows; ++r) {
            for (int c = 1; c <= section.columns; ++c) {
                // The outermost rows and columns have no zone. The elevation is still written
                // there, so it is the zone grid that marks the frame.
                const bool frame = r == 1 || c == 1 || r == section.rows || c == section.columns;
                // The two comparisons count as 0 or 1 and give the zones 1 to 4. For 200 x 200
                // cells, row 150 and column 50 give 1 + 1 + 0 = 2, row 50 and column 150 give 1 +
                // 0 + 2 = 3, and row 150 and column 150 give 4.
                zone << (c > 1 ? " " : "") << (frame ? -9999 : 1 + (r > section.rows / 2) + 2 * (c > section.columns / 2));
                dem << (c > 1 ? " " : "") << 800.0 + 400.0 * std::sin(r / 13.0) * std::cos(c / 17.0);
            }
            zone << "\n";
            dem << "\n";
        }
        const std::string head = "ncols " + std::to_string(section.columns) + "\nnrows " +
                                 std::to_string(section.rows) +
                                 "\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
        WriteFile(run->dir.file("zone.asc"), head + zone.str());
        WriteFile(run->dir.file("dem.asc"), head + dem.str());
    }
    std::string standard;
    // Number of lines in `standard`. It is written in front of them in the [standard_grids]
    // section, so both must grow together at each grid.
    int count = 0;
    // These grids come first, so that the loop over the constant grids finds their files and
    // leaves them alone. Rows and columns are passed counting from 1.
    for (const auto& [name, value] : section.fields) {
        std::ostringstream cells;
        for (int r = 1; r <= section.rows; ++r) {
            for (int c = 1; c <= section.columns; ++c) cells << (c > 1 ? " " : "") << value(r, c);
            cells << "\n";
        }
        WriteFile(run->dir.file(name + ".asc"), "ncols " + std::to_string(section.columns) + "\nnrows " +
                                                    std::to_string(section.rows) +
                                                    "\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\n"
                                                    "nodata_value -9999\n" + cells.str());
        standard += name + ".asc " + name + " 0\n";
        ++count;
    }
    // A copy, as the case changes it: an extra grid with a known name replaces the value, any
    // other name is appended. A replaced grid thus keeps one entry in the list.
    std::vector<std::pair<std::string, std::string>> grids = kStandardGrids;
    for (const auto& [name, value] : section.extraGrids) {
        // A plain reference for the lambda, because a structured binding such as `name` cannot be
        // captured before C++20.
        const std::string& wanted = name;
        const auto same = std::find_if(grids.begin(), grids.end(), [&](const auto& g) { return g.first == wanted; });
        if (same != grids.end()) {
            same->second = value;
        } else {
            grids.emplace_back(name, value);
        }
    }
    for (const auto& [name, value] : grids) {
        if (std::find(section.withoutGrids.begin(), section.withoutGrids.end(), name) != section.withoutGrids.end()) {
            continue;
        }
        // A file that already exists is neither overwritten nor listed again; without this a grid
        // from `fields` would lose its cell-by-cell values and be counted twice.
        if (std::filesystem::exists(run->dir.file(name + ".asc"))) continue;
        WriteFile(run->dir.file(name + ".asc"), Grid(section, value));
        standard += name + ".asc " + name + " 0\n";
        ++count;
    }
    std::ostringstream stations;
    // Three rows, the day before, the day itself and the day after, all with the same temperature,
    // so the step has station values on both sides. This form has a column for minutes, the hourly
    // one does not.
    if (section.daily) {
        stations << "one station\nYYYY MM DD HH mm 500\nYYYY MM DD HH mm 3500150\nYYYY MM DD HH mm 5500050\n"
                    "Station\n2021 02 28 00 00 "
                 << section.temperature << "\n2021 03 01 00 00 " << section.temperature << "\n2021 03 02 00 00 "
                 << section.temperature << "\n";
    } else {
        stations << "one station\nYYYY MM DD HH 500\nYYYY MM DD HH 3500150\nYYYY MM DD HH 5500050\nStation\n";
        // One row before the first step and one after the last. For hour 1 and 24 steps the rows
        // run from hour 0 to hour 25, and the last is printed as 01 on day 22. `hour` has to be at
        // least 1, or the first row would need the day before.
        for (int step = -1; step <= section.steps; ++step) {
            const int hour = section.hour + step;
            char row[64];
            std::snprintf(row, sizeof row, "2021 06 %02d %02d %g\n", 21 + hour / 24, hour % 24, section.temperature);
            stations << row;
        }
    }
    WriteFile(run->dir.file("stations.txt"), stations.str());
    const std::string control = ReadFile(run->dir.file("basin.ctl"));
    // Both layers refer to land-use entry 1, so they have identical parameters and the case
    // differs from the default by the number of layers.
    const std::string multilayer =
        section.twoLayers ? "[multilayer_landuse]\n1\n1 two { Landuse_Layers = 1, 1; }\n" : "";
    // The evapotranspiration section comes last, which puts the sections in `after`, such as
    // [lake_model], at the end of the file.
    WriteFile(run->dir.file("basin.ctl"), control + Sections(section) + multilayer + "[standard_grids]\n" +
                                              std::to_string(count) + "\n" + standard + EtpSection(section));
    // Waiting OpenMP threads sleep and do not spin, which matters when several tests share the
    // processors. The entries of the caller follow, and for a repeated name `env` keeps the later
    // one.
    std::vector<std::string> env{"OMP_WAIT_POLICY=passive"};
    env.insert(env.end(), environment.begin(), environment.end());
    env.push_back(ProgramPath("orvanvzo64"));
    env.push_back("basin.ctl");
    // `env` takes the NAME=value entries up to the first other word, which is the program, so the
    // assignments must come before it in the list.
    run->result = RunProcess("/usr/bin/env", env, run->dir.path(), {}, 300);
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

// Compares cell by cell within 1e-5, suited to expected values given with six decimals. The ASSERT
// protects the indexing below, but it leaves just this function: the calling test goes on.
void ExpectCells(const std::vector<double>& cells, const std::vector<double>& expected, const std::string& what)
{
    ASSERT_EQ(cells.size(), expected.size()) << what;
    for (size_t k = 0; k < cells.size(); ++k) EXPECT_NEAR(cells[k], expected[k], 1e-5) << what << ", cell " << k + 1;
}

TEST(EvapotranspirationRun, StartUpRegistersTheGridsAndStatistics)
{
    const auto run = RunModel({});
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.err;
    const size_t init = run->Position("initializing module evapotranspiration");
    const size_t stamp = run->Position("file etpetr, compiled at ");
    const size_t lakes = run->Position("no LAKE-grid was found in evapotranspiration");
    const size_t end = run->Position("end of initialization reached...");
    // With `end` known to be found, the chain of comparisons below also proves the other three
    // messages present, since a missing one would have the position messages.size() and break the
    // order.
    ASSERT_LT(end, run->messages.size());
    EXPECT_LT(init, stamp);
    EXPECT_LT(stamp, lakes);
    EXPECT_LT(lakes, end);
    EXPECT_TRUE(run->Logged(3, "no LAKE-grid was found in evapotranspiration\nLake modelling is switched off for "
                               "evapotranspiration.\n"));
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));

    // The column title is the second line of a statistics file; a file with fewer lines gives a
    // text that matches no title.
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
        // Level of the log entry, used when `entry` is not empty. Cases without an entry set -1
        // and check the exit status alone.
        int level;
        std::string entry;
    };
    // Default section with one change, so that each case differs from a working set-up by what its
    // name says.
    const auto with = [](auto change) {
        Section s;
        change(s);
        return s;
    };
    // The numbers are chosen so that a single rule is broken. In "d0 0.04" the second value is
    // 0.96, the sum stays 1 and just the lower bound 0.05 is missed; in "sum 1.02" the first value
    // is a valid 0.2 and the sum is too large. SettingsThatPass holds the counterpart 1.009, so
    // the limit lies between the two.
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
             // One fraction grid for two layers: the program wants one per layer, so
             // ArcVeg_Fraction_2 is the one that is absent.
             s.extraGrids = {{"ArcVeg_Fraction_1", "0.5"}};
         }),
         120, 0,
         "ERROR in initializing ETPETR: [ArcVegIntegration] is active but there are no or not all fraction grids "
         "found as standard grids (ArcVeg_Fraction_1..n according to the number of land use layers)"},
        {"ArcVeg without its fraction grid", with([](Section& s) { s.after = "[ArcVegIntegration]\n1\n"; }), 120, -1,
         ""},
        {"lakes without a ponding grid",
         with([](Section& s) {
             // The first number switches the lakes on, the second is the initialisation method.
             // Both are valid here, so the absent ponding grid is what stops the run.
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
             // The ponding grid is supplied so that the check for it, with status 28, is passed
             // and the invalid method 3 decides the status.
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
        // Reaching the end of the initialization would mean that the setting was accepted, so the
        // message must be absent.
        EXPECT_EQ(run->Position("end of initialization reached..."), run->messages.size()) << c.name;
    }
}

// Settings the start-up accepts: the run ends normally.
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
    // Here 0.2 + 0.8 + 0.009 = 1.009 is still accepted as a sum of the radiation fractions.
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
             // With this grid the section has to be there, otherwise the run stops with status 17.
             // Switch 0 is enough to pass, even without a ponding grid.
             s.extraGrids = {{"lake_codes", "4"}};
         }),
         ""},
    };
    for (const Case& c : cases) {
        const auto run = RunModel(c.section);
        EXPECT_EQ(run->result.exitStatus, 0) << c.name << "\n" << run->result.err;
        EXPECT_LT(run->Position("end of initialization reached..."), run->messages.size()) << c.name;
        if (!c.warning.empty()) {
            EXPECT_TRUE(run->Logged(2, c.warning)) << c.name;
        }
    }
}

// Penman-Monteith at noon of midsummer: the potentials of cell 1 (0 m) and
// cell 2 (1800 m, 821.246 hPa), the statistics of radiation and cloudiness.
TEST(EvapotranspirationRun, PenmanMonteithAtNoonAndAtNight)
{
    Section noon;
    // Asks for the potential and real grids that Cells reads back below.
    noon.writeCode = 1;
    const auto run = RunModel(noon);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.err;
    ExpectCells(run->Cells("etp_Layer_1.asc"), {0.237616, 0.243942, 0.237616}, "pot_transpiration1");
    ExpectCells(run->Cells("eip_Layer_1.asc"), {0.298182, 0.298229, 0.298182}, "potential_InterceptionEvap1");
    ExpectCells(run->Cells("evap.asc"), {0.132288, 0.137656, 0.132288}, "potential_evaporation");
    // The whole potential is the sum of layer 1 and the evaporation: for cell 2, 0.243942 +
    // 0.137656 = 0.381598. The night values below add up the same way, 0.017159 + 0.061992 =
    // 0.079151. A change to one of these numbers has to show in the sum as well.
    ExpectCells(run->Cells("etp.asc"), {0.369905, 0.381598, 0.369905}, "pot_transpiration0");
    ExpectCells(run->Cells("etr.asc"), {0, 0, 0}, "real_transpiration0");
    EXPECT_NE(run->LastRow("cloudiness.stat").find("0.04"), std::string::npos) << run->LastRow("cloudiness.stat");
    // The radiation grid is a constant 600, and the statistics must give it back unchanged.
    EXPECT_NE(run->LastRow("rgex.stat").find("600.00"), std::string::npos) << run->LastRow("rgex.stat");

    // 02:00: the night flag, S = SSDTemp = 0.5 (no daylight step before).
    Section night = noon;
    night.hour = 2;
    const auto dark = RunModel(night);
    ASSERT_EQ(dark->result.exitStatus, 0) << dark->result.err;
    // `.at(0)` throws on an empty vector, so a missing grid fails the test and is not read past
    // its end.
    EXPECT_NEAR(dark->Cells("etp_Layer_1.asc").at(0), 0.017159, 1e-5);
    EXPECT_NEAR(dark->Cells("eip_Layer_1.asc").at(0), 0.080084, 1e-5);
    EXPECT_NEAR(dark->Cells("evap.asc").at(0), 0.061992, 1e-5);
    EXPECT_NEAR(dark->Cells("etp.asc").at(0), 0.079151, 1e-5);
    EXPECT_NE(dark->LastRow("rgex.stat").find("0.00"), std::string::npos) << dark->LastRow("rgex.stat");
    EXPECT_NE(dark->LastRow("cloudiness.stat").find("0.50"), std::string::npos) << dark->LastRow("cloudiness.stat");
}

// The daily variant: Hamon, Haude and Wendling for the cell as a whole.
TEST(EvapotranspirationRun, DailyMethodsOfTheCell)
{
    struct Case {
        const char* name;
        Section section;
        double pot0;
        double evaporation;  // NaN: not checked
    };
    // The common daily settings are made before `change`, so a case can still override each of
    // them.
    const auto daily = [](auto change) {
        Section s;
        s.daily = true;
        s.writeCode = 1;
        s.vcf = "0.8";
        change(s);
        return s;
    };
    // NaN differs from every number including itself, so it has to be recognised with std::isnan
    // and not by a comparison.
    const double unchecked = std::nan("");
    // For Hamon the evaporation is the share not covered by vegetation: 2.851955 * (1 - 0.8) =
    // 0.570391.
    const std::vector<Case> cases = {
        {"Hamon", daily([](Section& s) { s.method = "2"; }), 2.851955, 0.570391},
        {"Haude", daily([](Section& s) {
             s.method = "4";
             // Twelve equal factors make the result independent of the month. The expected value
             // follows factor times vapour pressure deficit: 3.497749 / (0.3 * (1 - 0.5)) = 23.32,
             // about the saturation pressure in hPa at 20 deg C.
             s.fh = "0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3 0.3\n";
             s.extraGrids = {{"temperature_14", "20"}, {"air_humidity_14", "0.5"}};
         }),
         3.497749, unchecked},
        {"Haude at its cap", daily([](Section& s) {
             s.method = "4";
             // Without the cap the result would be about 0.39 * (1 - 0.2) * 42 = 13, far above 7,
             // so small changes in the vapour pressure formula do not move this case.
             s.fh = "0.39 0.39 0.39 0.39 0.39 0.39 0.39 0.39 0.39 0.39 0.39 0.39\n";
             s.extraGrids = {{"temperature_14", "30"}, {"air_humidity_14", "0.2"}};
         }),
         7.0, unchecked},
        {"Wendling", daily([](Section& s) {
             s.method = "3";
             s.temperature = 15.0;
             s.albedo = "0.23";
             s.extraGrids = {{"global_radiation", "5000"}, {"albedo", "0.23"}};
             s.withoutGrids = {"sunshine_duration"};
         }),
         2.965362, unchecked},
        // Below -22 C the formula's evaporation turns negative: clipped at 0,
        // as no snow or soil grows by evaporation.
        {"Wendling at -25", daily([](Section& s) {
             s.method = "3";
             s.temperature = -25.0;
             s.albedo = "0.23";
             s.extraGrids = {{"global_radiation", "5000"}, {"albedo", "0.23"}};
             s.withoutGrids = {"sunshine_duration"};
         }),
         0.0, 0.0},
    };
    for (const Case& c : cases) {
        const auto run = RunModel(c.section);
        ASSERT_EQ(run->result.exitStatus, 0) << c.name << "\n" << run->result.err;
        // All three cells must agree although cell 2 lies at 1800 m: the elevation does not enter
        // these results.
        ExpectCells(run->Cells("etp.asc"), {c.pot0, c.pot0, c.pot0}, c.name);
        if (!std::isnan(c.evaporation)) {
            ExpectCells(run->Cells("evap.asc"), {c.evaporation, c.evaporation, c.evaporation}, c.name);
        }
        // Hamon and Haude leave the statistics at 0.00 and 0.50 even though the grids of radiation
        // (600) and sunshine (1) are there. Wendling works with the radiation and is left out.
        if (c.section.method != "3") {
            EXPECT_NE(run->LastRow("rgex.stat").find("0.00"), std::string::npos) << c.name;
            EXPECT_NE(run->LastRow("cloudiness.stat").find("0.50"), std::string::npos) << c.name;
        }
    }
}

// Hamon with lakes: the open-water correction on the lake cell with
// ponding above 5 only.
TEST(EvapotranspirationRun, HamonWithLakes)
{
    Section s;
    s.daily = true;
    s.writeCode = 1;
    s.vcf = "0.8";
    s.method = "2";
    // Each cell tests one condition: cell 1 is a lake with 6, above the limit; cell 2 is a lake
    // with exactly 5, not above it; cell 3 has 6 but no lake code. So just cell 1 is corrected,
    // 2.851955 * 0.8 = 2.281564.
    s.extraGrids = {{"lake_codes", "4 4 -9999"}, {"ponding_storage", "6 5 6"}};
    s.openWaterLine = "HamonCorrectionOpenWater = 0.8";
    s.after = "[lake_model]\n1\n1\n0.08\n0.001\n";
    const auto run = RunModel(s);
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.err;
    ExpectCells(run->Cells("etp.asc"), {2.281564, 2.851955, 2.851955}, "pot_transpiration0");
}

// Two layers and lakes on 200 x 200 cells over a day of hourly steps: the
// same files for one thread, four threads and a static schedule.
TEST(EvapotranspirationRun, IdenticalFilesForAnyThreadCount)
{
    Section s;
    s.rows = 200;
    s.columns = 200;
    // Hour 1 with 24 steps ends at 00:00 on the 22nd, so the run covers day and night and passes a
    // change of date.
    s.hour = 1;
    s.steps = 24;
    s.writeCode = 1;
    s.twoLayers = true;
    // Integer division makes blocks of about 20 x 20 cells, with lakes along diagonals: row 50,
    // column 70 gives 2 + 3 = 5 and a lake, row 10, column 30 gives 1 and none. The ponding runs
    // from 0 to 8 and the wind from 0.5 to 3.4, so neighbouring cells differ and a mix-up between
    // threads would change the files.
    s.fields = {{"lake_codes", [](int r, int c) { return (r / 20 + c / 20) % 5 == 0 ? 4.0 : -9999.0; }},
                {"ponding_storage", [](int r, int c) { return static_cast<double>((r * 3 + c) % 9); }},
                {"wind_speed", [](int r, int c) { return 0.5 + 0.1 * ((r + 2 * c) % 30); }}};
    // The constant wind grid is removed here, while the one from `fields` remains.
    s.withoutGrids = {"sunshine_duration", "wind_speed"};
    s.after = "[lake_model]\n1\n1\n0.08\n0.001\n";
    const auto files = [](const auto& run) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& entry : std::filesystem::directory_iterator(run.dir.file("out"))) {
            out.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
        }
        // The order of a directory iteration is unspecified; sorting by name makes the lists of
        // two runs comparable index by index.
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto one = RunModel(s, {"OMP_NUM_THREADS=1"});
    ASSERT_EQ(one->result.exitStatus, 0) << one->result.err;
    const auto reference = files(*one);
    // Guards against an empty comparison: two runs that wrote nothing would otherwise count as
    // identical.
    ASSERT_GT(reference.size(), 10u);
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"OMP_NUM_THREADS=4"}, {"OMP_NUM_THREADS=4", "OMP_SCHEDULE=static"}}) {
        const auto many = RunModel(s, environment);
        ASSERT_EQ(many->result.exitStatus, 0) << many->result.err;
        const auto other = files(*many);
        // Must be fatal, since the loop indexes both lists with the same k.
        ASSERT_EQ(other.size(), reference.size()) << environment.back();
        for (size_t k = 0; k < other.size(); ++k) {
            EXPECT_EQ(other[k].first, reference[k].first);
            // Compared inside EXPECT_TRUE so that a difference reports the file name and not the
            // whole contents of both files.
            EXPECT_TRUE(other[k].second == reference[k].second) << reference[k].first << " with " << environment.back();
        }
    }
}

// The example valley with the evapotranspiration model switched on: the run
// ends normally and writes the statistics of every step.
TEST(EvapotranspirationRun, ExampleValleyWithTheModelOn)
{
    // Uses the generated basin as it is, without RunModel and its replaced sections, so the
    // generator's own evapotranspiration settings are what is tested.
    TempDir dir;
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                          {dir.path().string(), "--valley", "--days", "1", "--module",
                                           "evapotranspiration=1"},
                                          dir.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const ProcessResult run =
        RunProcess("/usr/bin/env", {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"), "basin.ctl"}, dir.path(), {},
                   300);
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    const auto etp = ReadLines(dir.file("out/etp.stat"));
    // Three header lines and one row for each of the 24 hours. The fatal check also covers the
    // fixed indices used below.
    ASSERT_EQ(etp.size(), 3u + 24u);
    EXPECT_EQ(etp[1], "pot_transpiration0(Penman/Monteith)__submodel:evapotranspiration");
    // Noon of 1.5.2001: a positive potential in both zones; clear sky.
    std::istringstream noon(etp[3 + 12]);
    double year = 0, month = 0, day = 0, hour = 0, zone1 = 0, zone2 = 0;
    // The row starts with year, month, day and hour, followed by the zones. Checking the hour
    // confirms that row 12 after the header is noon, as the rows begin with hour 0.
    noon >> year >> month >> day >> hour >> zone1 >> zone2;
    EXPECT_EQ(hour, 12.0);
    EXPECT_GT(zone1, 0.1);
    EXPECT_GT(zone2, 0.1);
    EXPECT_NE(ReadLines(dir.file("out/cloudiness.stat")).at(3 + 12).find("0.04"), std::string::npos);
    // The message about deleting the module shows that the run got as far as its clean-up.
    const auto messages = testsupport::DiagMessageLines(dir.file("Orvan_Diag.xml"));
    EXPECT_NE(std::find(messages.begin(), messages.end(), DiagLine(4, "deleting module evapotranspiration")),
              messages.end());
}

}  // namespace

}  // namespace etpetr_run_test
