// orvanvco64 on the TOPMODEL strip (make_example_basin --topmodel-strip):
// the soil model's start-up, its flow-time zones, infiltration ahead of it
// and its errors, as the real program reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/diag_stream.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/topmodel/topmodel_strip.h"

namespace bodenmod_run_test {

using testsupport::ProgramRun;

// The help text that follows an error about a subbasin code or an unreadable table row. Errors
// compares the whole message, so wording, line breaks and tabs must match the program's output
// character for character. Out-of-range values are reported without it.
const std::string kTableHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and the "
    "largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";

// Sets the program as well as the files, so a test that wants orvanvco64_balance assigns
// run.program after this call. Every Edit must come later too, because it replaces text in the
// control file that the example generator makes here.
void MakeStrip(ProgramRun& run)
{
    run.program = "orvanvco64";
    run.MakeExample({"--topmodel-strip"});
}

// The strip with a standard grid "flow_times" of these travel times [s].
void AddFlowTimes(ProgramRun& run, const std::string& seconds)
{
    // One row of five cells: the first three belong to subbasin 3, the last two to subbasin 7. The
    // value -9999 marks a cell without a travel time.
    run.Write("flow.asc", "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n" +
                              seconds + "\n");
    // The count of standard grids has to grow together with the list, so one edit raises 4 to 5
    // and puts the new row directly below the count. The edit uses up the line with the 4, so a
    // second helper of this kind, such as AddIceCells, would no longer find its text in the same
    // run.
    run.Edit("4       number of standard grids", "5       number of standard grids\nflow.asc flow_times 0");
}

// The strip with a standard grid "ice_firn" of these values.
void AddIceCells(ProgramRun& run, const std::string& ice)
{
    run.Write("ice.asc", topmodelstrip::kGridHeader + ice + "\n");
    // Same pattern as in AddFlowTimes: the count and the new list row change in one edit, and the
    // search text holds the unedited count of 4. A variant can therefore use one of the two
    // helpers, not both.
    run.Edit("4       number of standard grids", "5       number of standard grids\nice.asc ice_firn 0");
}

// The reference run of the unchanged strip: two hourly steps without a travel-time grid or lakes.
// It fixes the start-up messages and the nine statistics to five decimals. Other tests build on
// these figures, for instance the continued run, which has to reach the same total runoff in step
// 2.
TEST(TopmodelStrip, TwoStepsOfRunoff)
{
    ProgramRun run;
    MakeStrip(run);
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(run.Mentions("file bodenmod, compiled at"));
    EXPECT_TRUE(run.Logged(4, "looking for longest flow travel time"));
    // The warning is compared as one message with its line breaks and its spelling as the program
    // prints it. It is expected here because the strip has no flow_times grid; FlowTimeZones
    // supplies one and then expects no line of level 2.
    EXPECT_TRUE(run.Logged(
        3, "\n------------------------------------------------------------------------\n\nWarning! There was no flow "
           "travel time grid for surface runoff read in\nAll surface runoof will be routed immediately to the outlet "
           "of the sub-basin\n(except the effects of a linear reservoir).\nA flow travel time grid may be created by "
           "MORVIK, writing the\nflow travel times for each grid cell to the sub basins outlet in secounds\nwhich are "
           "reclassified into model time steps in Orvan.\n\n---------------------------------------------------------"
           "---------------\n"));
    EXPECT_TRUE(run.Logged(3, "--> no LAKE-grid was found in soil_model\nLake modelling is switched off for soil_model"));
    EXPECT_TRUE(run.LinesOfLevel(0).empty()) << run.result.out;
    // The German line says that no travel-time distribution is calculated because no such grid was
    // read. With a grid, the same file lists the zone shares per subbasin.
    EXPECT_EQ(run.Read("modell.log"), "Fliesszeitverteilung wird nicht berechnet (kein FZT-Grid eingelesen)\n");

    struct Statistic {
        std::string file;
        std::string text;
        std::string step1;  // subbasins 3 and 7
        std::string step2;
    };
    // The rows hang together and can be checked against each other: total runoff is interflow plus
    // direct runoff, since the interflow row already includes both base flows. For subbasin 7 in
    // step 1 that is 1.14604 + 1.25160 = 2.39764, and for subbasin 3 in step 2 it is 0.88379 +
    // 0.07619 = 0.95998. A change to one row normally needs a matching change in qg.stat.
    const std::vector<Statistic> statistics = {
        {"qd.stat", "gebildeter Direktabfluss in mm je Zone (QD)", "0.00000\t1.25160", "0.07619\t0.46044"},
        {"qi.stat", "gebildeter Interflow in mm je Zone (Summe aus QBB, QB und QI)", "0.59934\t1.14604",
         "0.88379\t0.93064"},
        {"qb.stat", "gebildeter schneller Basisabfluss in mm je Zone (Summe aus QBB und QB)", "0.12079\t0.06205",
         "0.08875\t0.04548"},
        {"qbb.stat", "gebildeter verzoegerter Basisabfluss in mm je Zone (QBB)", "0.00003\t0.00005",
         "0.00006\t0.00010"},
        {"qg.stat", "gebildeter Gesamtabfluss in mm je Zone (Summe aus QBB, QB, QI und QD)", "0.59934\t2.39764",
         "0.95998\t1.39108"},
        {"sb.stat", "Bodenspeicher in 1/1 je Zone ", "0.95679\t0.96260", "0.95687\t0.96266"},
        {"suz.stat", "Drainspeicher in mm je Zone ", "6.05403\t2.82005", "2.73180\t2.32244"},
        {"sif.stat", "Interflowspeicher in mm je Zone ", "2.16145\t4.89601", "3.59093\t3.99797"},
        {"sd.stat", "Saettigungsdefizit in mm je Zone  ", "26.17481\t29.36658", "25.38027\t28.92005"},
    };
    for (const Statistic& s : statistics) {
        SCOPED_TRACE(s.file);
        const std::vector<std::string> lines = testsupport::ReadLines(run.Out(s.file));
        // Three heading lines and one line for each of the two steps. The assertion has to stop
        // the test here, because the lines are indexed up to 4 below.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\ttot_average");
        EXPECT_EQ(lines[1], "soil_model_submodel:" + s.text);
        // The area shares of the subbasins: three of the five equal cells give 0.6, the other two
        // 0.4.
        EXPECT_EQ(lines[2], "--\t--\t--\t--\t0.6000000\t0.4000000\t1.0000");
        // The comparison ends with the tab after the second subbasin, so the total column is left
        // out. That tab also makes sure the second value ends there and has no further digits.
        EXPECT_TRUE(lines[3].starts_with("2020\t 1\t 1\t 0\t" + s.step1 + "\t")) << lines[3];
        EXPECT_TRUE(lines[4].starts_with("2020\t 1\t 1\t 1\t" + s.step2 + "\t")) << lines[4];
    }
}

// Method 1 works without the delayed base-flow store, so the file of that component must not be
// created at all, while the fast base flow still gets its statistic.
TEST(TopmodelStrip, MethodOneHasNoDelayedBaseflowStatistic)
{
    ProgramRun run;
    MakeStrip(run);
    run.Edit("2       method: with the delayed base-flow storage", "1       method");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_TRUE(std::filesystem::exists(run.Out("qb.stat")));
    EXPECT_FALSE(std::filesystem::exists(run.Out("qbb.stat")));
}

// Travel times are sorted into zones of one model step, here 3600 s. In subbasin 3 the times 100,
// 3700 and 7300 s fall into zones 1, 2 and 3, a third of the cells each. In subbasin 7 the times 0
// and 5000 s fall into zones 1 and 2, half each. The log in modell.log gives exactly these shares.
TEST(TopmodelStrip, FlowTimeZones)
{
    {
        ProgramRun run;
        MakeStrip(run);
        AddFlowTimes(run, "100 3700 7300 0 5000");
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
        EXPECT_EQ(run.Read("modell.log"),
                  "Fliesszeitverteilung:\nTG\t   3\t(  3\tZonen):\t0.333\t0.333\t0.333\n"
                  "TG\t   7\t(  2\tZonen):\t0.500\t0.500\n");
        EXPECT_TRUE(run.Logged(4, "."));
        EXPECT_TRUE(run.LinesOfLevel(2).empty()) << run.result.out;
    }
    {
        // No travel time in a cell of subbasin 7: its outlet zone.
        ProgramRun run;
        MakeStrip(run);
        // The fifth cell loses its time, so both cells of subbasin 7 end up in zone 1 and the
        // subbasin has a single zone with share 1.000. The run goes on with status 0 and leaves a
        // warning of level 2.
        AddFlowTimes(run, "100 3700 7300 0 -9999");
        run.Run();
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
        EXPECT_EQ(run.Read("modell.log"),
                  "Fliesszeitverteilung:\nTG\t   3\t(  3\tZonen):\t0.333\t0.333\t0.333\n"
                  "TG\t   7\t(  1\tZonen):\t1.000\n");
        // Comparing the whole list also shows that there is exactly one warning of this level: the
        // missing time is counted per subbasin and not reported cell by cell.
        EXPECT_EQ(run.LinesOfLevel(2),
                  std::vector<std::string>{testsupport::DiagLine(
                      2, "1 cells of subbasin 7 have no valid flow time in flow.asc; their runoff goes to the "
                         "outlet zone")});
    }
}

// Subbasin 3 gets the times 3700, 3700 and 7300 s, which fill zones 2, 2 and 3 and leave zone 1,
// the one at the outlet, without a cell. The start-up refuses that with its own exit status.
// Subbasin 7 is valid, so the fault can come from the first subbasin only.
TEST(TopmodelStrip, AnEmptyOutletZoneStopsAfterItsShare)
{
    ProgramRun run;
    MakeStrip(run);
    AddFlowTimes(run, "3700 3700 7300 100 100");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 61) << run.result.out;
    // The message counts subbasins by rank, so its subbasin 1 is the one with code 3 in the log
    // below.
    EXPECT_EQ(run.FirstFatal(),
              testsupport::DiagLine(
                  0, "Error in flow-travel-time grid: the first time zone of subbasin 1 has no cells!"));
    // The log breaks off after the first share, without a line end: the share 0.000 is written
    // before the check stops the run, and neither the other shares nor subbasin 7 follow.
    EXPECT_EQ(run.Read("modell.log"), "Fliesszeitverteilung:\nTG\t   3\t(  3\tZonen):\t0.000");
}

// Each case spoils one thing in the strip's control file and expects the exit status and the first
// FATAL line. The table rows hold one value per subbasin, so a change in the first column is
// reported with [3] and one in the second with [7].
TEST(TopmodelStrip, Errors)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits;
        int code;
        std::string fatal;
        int level = 0;
    };
    const std::string head = "\n-----------------error------------\n";
    // The same parameter can fail in different checks. An m of 0 ends in the recession check with
    // status 1, an m of nan in the range check with status 10, and a word in its place is a
    // reading error whose message carries the table help. An empty fatal text means that only the
    // exit status is compared.
    const std::vector<Case> cases = {
        {"code 9 is no subbasin",
         {{"3 7             subbasin codes", "3 9"}},
         10,
         head + "error! there is no code 9 (from basin.ctl.intern) for a subbasin in soil_model" + kTableHelp},
        {"m of 0",
         {{"0.02 0.03       m [m]", "0 0.03"}},
         1,
         "recession parameter m for subbasin 3 is negative! (0)\n(control file basin.ctl.intern, [soil_model], "
         "\"m[3]\")"},
        {"m of nan",
         {{"0.02 0.03       m [m]", "0.02 nan"}},
         10,
         "error in control file basin.ctl.intern, [soil_model]: \"m[7]\" is nan; it must be a finite number in (0, "
         "1000]"},
        {"a word for k_ELS_QD",
         {{"2 0             k_ELS_QD [h]", "abc 0"}},
         10,
         head + "error reading k_ELS_QD[3] for soil_model" + kTableHelp},
        {"an unreadable m row", {{"0.02 0.03       m [m]", "x"}}, 10,
         head + "error reading m[3] for soil_model" + kTableHelp + "\n"},
        {"Tkorr of 0",
         {{"1e-7 1e-7       Tkorr", "1e-7 0"}},
         10,
         "error in control file basin.ctl.intern, [soil_model]: \"Tkorr[7]\" is 0; it must be a finite number in (0, "
         "1e+06]"},
        {"an infinite SHmax",
         {{"10 10           SHmax [mm]", "inf 10"}},
         10,
         "error in control file basin.ctl.intern, [soil_model]: \"SHmax[3]\" is inf; it must be a finite number not "
         "below 0"},
        {"no soil_types grid",
         {{"4       number of standard grids", "3       number of standard grids"}, {"soil.asc soil_types 0\n", ""}},
         33,
         ""},
        {"no [infiltration_model]",
         {{"[infiltration_model]", "[no_infiltration_model]"}},
         17,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        MakeStrip(run);
        // The edits are applied in the order given; the case without soil types needs two, because
        // the grid count must go down from 4 to 3 together with the removed list row.
        for (const auto& [from, to] : c.edits) run.Edit(from, to);
        run.Run();
        // A process hands only the low eight bits of its exit code to the caller, hence the
        // remainder. The codes in this table are below 256 and pass unchanged, but a larger one
        // would not: 1010 arrives as 242.
        EXPECT_EQ(run.result.exitStatus, c.code % 256) << run.result.out;
        if (!c.fatal.empty()) {
            EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, c.fatal)) << run.result.out;
        }
    }
}

// The infiltration model depends on the soil model, so switching it on alone has to fail in the
// start-up. Both switches are edited together with their section heading, because a bare flow
// control value would not say which section is meant.
TEST(TopmodelStrip, InfiltrationWithoutTheSoilModel)
{
    ProgramRun run;
    MakeStrip(run);
    run.Edit("[soil_model]\n1", "[soil_model]\n0");
    run.Edit("[infiltration_model]\n0", "[infiltration_model]\n1");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 47) << run.result.out;
    // The reason, in German, is logged at level 1: infiltration can run only if the soil model
    // runs too.
    EXPECT_TRUE(run.Logged(1, "------------ Fehler in der Steuerdatei! ----------------\n"
                              "Das Infiltrationsmodell kann nur ausgefuehrt werden, wenn\n"
                              "auch das Bodenmodell ausgefuehrt wird. Da hier das Bodenmodell\n"
                              "nicht ausgefuehrt werden soll, kann das Modell nicht ordentlich\n"
                              "abgearbeitet werden. Ende..."))
        << run.result.out;
    // The only FATAL line is the general one of the application's start-up. Code that looks at
    // FirstFatal alone does not learn the cause, so the level-1 message is checked separately
    // above.
    EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, "exceptions in ModellApplication::init() caught!"));
}

// The last row of an ASCII grid written by the program: its values.
std::vector<double> LastRow(const std::filesystem::path& grid)
{
    // The strip has a single row, so the last line of the file holds all five cells and the header
    // above it can be ignored.
    const std::vector<std::string> lines = testsupport::ReadLines(grid);
    std::vector<double> values;
    // An empty result lets the caller's size check fail with a clear message; calling back() on an
    // empty vector would be undefined.
    if (lines.empty()) return values;
    std::istringstream row(lines.back());
    // Extraction stops at the first token that is no number, which leaves fewer values than cells
    // and is caught by the same size check.
    for (double v = 0.0; row >> v;) values.push_back(v);
    return values;
}

// Infiltration ahead of the soil model, through the program: the strip with
// "[infiltration_model]" on (P 0.2, the soil's suction 20), a solid snow
// cover of 20 mm in cell 5 (the standard grid snowstorage_solid) and 12 mm
// of rain in both steps. Step 1: the front saturates in every cell, the
// excess is 0.227701 where the fillable porosity is 0.27 and 3.143148 where
// it is 0.02; cell 5 adds the snow share 4.428426 to its direct runoff.
// Step 2 (saturated fronts): excess only in cell 3.
TEST(TopmodelStrip, InfiltrationExcessOfTwoRainySteps)
{
    ProgramRun run;
    MakeStrip(run);
    // The search text covers the heading and the interval line so that only this section is
    // changed. The replacement also adds the rows the section needs once it is on: the excess grid
    // and its write code, its statistic, the saturation grid and its write code, and P.
    run.Edit("[infiltration_model]\n0       flow control parameter (0 = off)\n60      time interval [min]\n",
             "[infiltration_model]\n1       flow control parameter\n60      time interval [min]\n"
             "infex.asc\n2\ninfex.stat 2001\nsatm.asc\n2\n0.2\n");
    run.Edit("qd.asc  direct runoff grid\n0 ", "qd.asc  direct runoff grid\n2 ");
    // LastRow reads text, so the grids must be written as ASCII. The direct runoff grid got write
    // code 2 in the edit above, like the two infiltration grids.
    run.Edit("DefaultOutputDirectory = out/", "WriteAsciiGrids = 1\nDefaultOutputDirectory = out/");
    run.Write("snow.asc", "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n"
                          "0 0 0 0 20\n");
    run.Edit("4       number of standard grids", "5       number of standard grids\nsnow.asc snowstorage_solid 0");
    run.Write("precipitation.txt", "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\n"
                                   "station\n2020 01 01 00 12.0\n2020 01 01 01 12.0\n");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;

    // The excess of step 1 depends on the fillable porosity alone here, so two values cover all
    // five cells: the first for cells 1, 2 and 4, the second for cells 3 and 5.
    const double a = 0.227701;
    const double b = 3.143148;
    struct Grid {
        const char* file;
        std::vector<double> cells;
    };
    // In step 1 the direct runoff equals the infiltration excess in cells 1 to 4. Cell 5 adds the
    // share from its snow cover: 3.143148 + 4.428426 = 7.571574. The last entry is the excess of
    // step 2.
    for (const Grid& g : std::vector<Grid>{{"infex_20200101.0000", {a, a, b, a, b}},
                                           {"satm_20200101.0000", {1, 1, 1, 1, 1}},
                                           {"qd_20200101.0000", {a, a, b, a, b + 4.428426}},
                                           {"infex_20200101.0100", {0, 0, 0.391140, 0, 0}}}) {
        SCOPED_TRACE(g.file);
        const std::vector<double> cells = LastRow(run.Out(g.file));
        ASSERT_EQ(cells.size(), g.cells.size());
        // The expected cells are written with six decimals, so a tolerance of 1e-5 allows for
        // their rounding.
        for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_NEAR(cells[i], g.cells[i], 1e-5) << "cell " << i + 1;
    }
    // Subbasins 3 and 7.
    const std::vector<std::string> infex = testsupport::ReadLines(run.Out("infex.stat"));
    ASSERT_EQ(infex.size(), 5u);
    EXPECT_EQ(infex[1], "infiltration_model_submodel:Infiltrationueberschuss in mm je Zone  ");
    // The statistic is the mean over the cells of a subbasin: (0.227701 + 0.227701 + 3.143148) / 3
    // = 1.19952 for subbasin 3 and (0.227701 + 3.143148) / 2 = 1.68542 for subbasin 7.
    EXPECT_TRUE(infex[3].starts_with("2020\t 1\t 1\t 0\t1.19952\t1.68542\t")) << infex[3];
    // Only cell 3 has excess in step 2, so subbasin 3 gets 0.391140 / 3 = 0.13038 and subbasin 7
    // gets nothing.
    EXPECT_TRUE(infex[4].starts_with("2020\t 1\t 1\t 1\t0.13038\t0.00000\t")) << infex[4];
    const std::vector<std::string> qg = testsupport::ReadLines(run.Out("qg.stat"));
    ASSERT_EQ(qg.size(), 5u);
    EXPECT_TRUE(qg[3].starts_with("2020\t 1\t 1\t 0\t0.94805\t3.28375\t")) << qg[3];
    EXPECT_TRUE(qg[4].starts_with("2020\t 1\t 1\t 1\t2.45638\t4.28701\t")) << qg[4];
}

// The lake model knows the initialization methods 1 and 2; a 3 must stop the start-up with status
// 211. A single lake cell, cell 3, is enough to reach that check.
TEST(TopmodelStrip, LakeInitializationMethodThree)
{
    ProgramRun run;
    MakeStrip(run);
    run.Write("lakes.asc", "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n"
                           "-9999 -9999 1 -9999 -9999\n");
    run.Edit("4       number of standard grids", "5       number of standard grids\nlakes.asc lake_codes 0");
    // The strip has no lake section, so one is appended to the control text; this has to happen
    // before Run.
    run.control += "[lake_model]\n1       flow control parameter\n3       initialization method\n";
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 211) << run.result.out;
    // An entry without prefix: a plain message, no FATAL line before the
    // program's own.
    EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, "exceptions in ModellApplication::init() caught!"));
    EXPECT_TRUE(run.Logged(
        4, "\n\n=======================================\n!!!! ERROR !!!! \n\n Error in initialization method for "
           "[lake_model].\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\nIn either "
           "case, theta_soil will be set to saturation,\nif the cell is marked as lake and POND is > 0. Also, the "
           "groudwater level\nwill be set to 0.\n\n=======================================\n"))
        << run.result.out;
}

}  // namespace bodenmod_run_test

namespace bodenmod_run_test {

using topmodelstrip::kStripSection;

// The output folder is made by hand and gets an older storage.txt before the program starts. That
// file already has a [soil_model] heading, so a program that appended its section would leave two.
// Comparing the complete content with the expected section rules that out.
TEST(TopmodelStrip, StateSectionReplacesAnOlderFile)
{
    ProgramRun run;
    MakeStrip(run);
    std::filesystem::create_directories(run.Path("out"));
    run.Write("out/storage.txt", "an older file\n[soil_model]\n");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    // Routing is off: the soil model is the first writer and creates the file.
    EXPECT_EQ(run.Read("out/storage.txt"), kStripSection);
    EXPECT_TRUE(std::filesystem::exists(run.Out("peak.asc")));
}

// A second run of one 12-mm step from the state of the strip's run.
void SecondRun(ProgramRun& run)
{
    MakeStrip(run);
    std::filesystem::create_directories(run.Path("state"));
    // The section is the one without the labelled lines, so this start does not depend on them.
    run.Write("state/storage.txt", topmodelstrip::kStripSectionWithoutLabels);
    // The settings read the zone grid from the initial-state directory too.
    for (const char* grid : {"zone.asc", "subbasins.asc", "dem.asc", "landuse.asc", "soil.asc", "topo.asc"}) {
        std::filesystem::copy_file(run.Path(grid), run.Path(std::string("state/") + grid));
    }
    // Inputs are now looked up in state/, but the output still goes to out/, so the run does not
    // overwrite what it starts from.
    run.Edit("DefaultOutputDirectory = out/", "DefaultOutputDirectory = out/\nInitialStateDirectory = state/");
    // Read mode 2 is used with the storage section alone: no state grid such as sd.asc is put into
    // state/. ContinuedStrip uses mode 1 and supplies the grids as well.
    run.Edit("0       read control parameter for storage grids", "2       read control parameter for storage grids");
    const std::string rain = run.Read("precipitation.txt");
    // Cutting the rain file in front of its second row leaves data for one step, which is why the
    // statistics of this run have four lines. If the search text were not found, the whole file
    // would be kept and the line count in the test below would fail.
    run.Write("precipitation.txt", rain.substr(0, rain.find("2020 01 01 01")));
}

// Checks that the stored state really is used: from it, a step with rain yields 0.64555 and
// 2.56702 mm, whereas the first step of the strip's own start gives 0.59934 and 2.39764 mm.
TEST(TopmodelStrip, ASecondRunGoesOnFromTheSection)
{
    ProgramRun run;
    SecondRun(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    const std::vector<std::string> lines = testsupport::ReadLines(run.Out("qg.stat"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[3].starts_with("2020\t 1\t 1\t 0\t0.64555\t2.56702\t")) << lines[3];
}

// The state section repeats the parameters and zone counts it was written with, and the start-up
// compares them with the control file. These cases make the two disagree, take the file or section
// away, or put values into the section that a store cannot hold.
TEST(TopmodelStrip, StateSectionErrors)
{
    struct Case {
        const char* name;
        std::pair<std::string, std::string> edit;
        std::string file;  // state/storage.txt; "-" for none
        int code;
        std::string fatal;
    };
    // The beginning shared by the messages about a difference between control file and state file;
    // the name of the entry follows. Invalid values, such as a nan in a zone, have a message of
    // their own that names the key and the allowed range.
    const std::string mismatch = "error in storage file content reading ";
    // Each case needs one edit of the control file. Where only the state file is spoilt, the edit
    // just drops the description behind the file name and changes nothing for the program. The m
    // values appear in mm, so 0.020001 m in the control file is reported as 20.001 against the
    // stored 20. The section numbers subbasins by rank, the messages use codes: QD[2] in the file
    // is QD[7] in the message.
    const std::vector<Case> cases = {
        {"m 0.020001", {"0.02 0.03       m [m]", "0.020001 0.03"}, kStripSection, 71,
         mismatch + "m:\nvalue in actual control is:   20.001\nbut value in storage file is: 20\nOrvan throws..."},
        {"soil interval of 30",
         {"storage.txt     name of the storage content file", "storage.txt"},
         kStripSection, 71, ""},
        {"no file", {"storage.txt     name of the storage content file", "missing.txt"}, kStripSection, 64,
         "error opening storage content file state/missing.txt"},
        {"no section", {"storage.txt     name of the storage content file", "storage.txt"}, "[routing_model_v2]\n",
         71, "error locking for the section soil_model in storage.txt"},
        {"a zone count of 2",
         {"storage.txt     name of the storage content file", "storage.txt"},
         testsupport::ReplaceFirst(kStripSection, "1 1 (zone 1", "1 2 (zone 1"), 71,
         mismatch + "maxzeit of actual subbasin:\nvalue in actual control is:   1\nbut value in storage file is: "
                    "2\nOrvan throws..."},
        // Counts and values as read, never cut to a whole number or taken
        // when not finite.
        {"a zone count of 1.5",
         {"storage.txt     name of the storage content file", "storage.txt"},
         testsupport::ReplaceFirst(kStripSection, "1 1 (zone 1", "1 1.5 (zone 1"), 71,
         mismatch + "maxzeit of actual subbasin:\nvalue in actual control is:   1\nbut value in storage file is: "
                    "1.5\nOrvan throws..."},
        {"an m of nan",
         {"storage.txt     name of the storage content file", "storage.txt"},
         testsupport::ReplaceFirst(kStripSection, "20\t30\t(m:", "nan\t30\t(m:"), 71,
         mismatch + "m:\nvalue in actual control is:   20\nbut value in storage file is: nan\nOrvan throws..."},
        {"a zone's sx of nan",
         {"storage.txt     name of the storage content file", "storage.txt"},
         testsupport::ReplaceFirst(kStripSection, "3 0.58088827092729645 1 1 3", "3 nan 1 1 3"), 71,
         "error in storage content file storage.txt, [soil_model]: \"sx of zone 1 of subbasin 3\" is nan; it must be a "
         "finite number not below 0"},
        {"a zone's share of 2",
         {"storage.txt     name of the storage content file", "storage.txt"},
         testsupport::ReplaceFirst(kStripSection, "2 0 1 1 2", "2 0 1 2 2"), 71,
         "error in storage content file storage.txt, [soil_model]: \"rel of zone 1 of subbasin 7\" is 2; it must be a "
         "finite number in [0, 1]"},
        {"a QD of -inf",
         {"storage.txt     name of the storage content file", "storage.txt"},
         testsupport::ReplaceFirst(kStripSection, "0.46043743271096066 (QD[2])", "-inf (QD[2])"), 71,
         "error in storage content file storage.txt, [soil_model]: \"QD[7]\" is -inf; it must be a finite number not "
         "below 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        // SecondRun puts a valid storage.txt in place, so the case's own file has to be written
        // after it, further down.
        SecondRun(run);
        run.Edit(c.edit.first, c.edit.second);
        // This case needs two more edits than its one pair can hold. They are tied to the case by
        // its name, so renaming the case means changing the name here and in the check below as
        // well.
        if (std::string(c.name) == "soil interval of 30") {
            run.Edit("[soil_model]\n1       flow control parameter (0 = off)\n60",
                     "[soil_model]\n1       flow control parameter (0 = off)\n30");
            run.Edit("60      min_to_int_end [min]", "30      min_to_int_end [min]");
        }
        run.Write("state/storage.txt", c.file);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.code) << run.result.out;
        if (!c.fatal.empty()) {
            EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, c.fatal)) << run.result.out;
        }
        // Only the interval was changed, yet the refusal appears at the recession constant
        // k_ELS_QI, the entry in which the two settings are found to differ. The numbers are not
        // compared, just the entry's name.
        if (std::string(c.name) == "soil interval of 30") {
            EXPECT_TRUE(run.Mentions("reading k_ELS_QI:")) << run.result.out;
        }
    }
}

// The strip writing its state at every step: the six state grids and the
// soil storage (a variable grid the soil model changes in place).
void WriteStateEveryStep(ProgramRun& run)
{
    // The line with a write code looks the same for every grid, so the search text includes the
    // file name on the next line to make it unique. The code belongs to the grid before that name:
    // this edit switches on the saturation deficit grid, not suz.asc, and the one ending in qd.asc
    // switches on ssp.asc.
    run.Edit("0       its write code\nsuz.asc", "1       its write code\nsuz.asc");
    run.Edit("0       its write code\nsif.asc", "1       its write code\nsif.asc");
    run.Edit("0       its write code\nsbia.asc", "1       its write code\nsbia.asc");
    run.Edit("0       its write code\nnfkia.asc", "1       its write code\nnfkia.asc");
    run.Edit("0       its write code\nssp.asc", "1       its write code\nssp.asc");
    run.Edit("0       its write code\nqd.asc", "1       its write code\nqd.asc");
    // The soil storage stands in the list of variable grids, where the write code follows the row
    // with the start value 0.9.
    run.Edit("soil_storage.asc soil_storage 0 0.9\n0", "soil_storage.asc soil_storage 0 0.9\n1");
}

// A state grid the run would overwrite with its own output stops the
// start-up before the first step; a missing one is the grid reader's error.
TEST(TopmodelStrip, StateGridFileErrors)
{
    ProgramRun run;
    MakeStrip(run);
    WriteStateEveryStep(run);
    // This first run has to succeed, because its output in out/ is what the next run takes as its
    // initial state.
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    run.Edit("0       read control parameter for storage grids", "1       read control parameter for storage grids");
    // Read from the output folder: every state grid is also this run's output.
    run.Edit("DefaultOutputDirectory = out/", "DefaultOutputDirectory = out/\nInitialStateDirectory = out/");
    // With out/ as the initial-state folder the ordinary input grids are looked for there too.
    // Without these copies the run would stop at a missing input and not at the clash that is
    // tested.
    for (const char* grid : {"zone.asc", "subbasins.asc", "dem.asc", "landuse.asc", "soil.asc", "topo.asc"}) {
        std::filesystem::copy_file(run.Path(grid), run.Out(grid));
    }
    run.Run();
    // The program's code 1010 arrives as 1010 - 3 * 256 = 242.
    EXPECT_EQ(run.result.exitStatus, 1010 % 256) << run.result.out;
    EXPECT_TRUE(run.FirstFatal().find("the output of grid saturation_deficite would overwrite the input grid "
                                      "saturation_deficite") != std::string::npos)
        << run.FirstFatal();

    // The write codes are still on, so the other grids still clash with the output. The message
    // must nevertheless name the file that is missing now.
    std::filesystem::remove(run.Out("sif.asc"));
    run.Run();
    EXPECT_NE(run.result.exitStatus, 0);
    EXPECT_TRUE(run.FirstFatal().find("sif.asc") != std::string::npos) << run.FirstFatal();
}

}  // namespace bodenmod_run_test

namespace bodenmod_run_test {

// ------------------------------------------------------------ continuing a run

// The strip writing its end state in double precision: the six state grids
// and "soil_storage" with write code 3.
void WriteEndState(ProgramRun& run)
{
    // The end state is handed to another run that must match an unbroken one exactly. In single
    // precision the second run would start from rounded stores and the comparison of the files
    // would fail.
    run.Edit("DefaultOutputDirectory = out/", "WriteDoubleGrids = 1\nDefaultOutputDirectory = out/");
    for (const char* grid : {"saturation deficit grid", "drainage storage grid", "interflow storage grid",
                             "inactive soil moisture grid", "inactive field capacity grid",
                             "saturated soil partition grid"}) {
        // Here the description of the grid itself precedes the code, so each edit is tied to its
        // own grid. The search expects a write code of 0, so this cannot follow
        // WriteStateEveryStep on the same run.
        run.Edit(std::string(grid) + "\n0       its write code", std::string(grid) + "\n3       its write code");
    }
    // The second line is the write code; the line after it is the read code, which ContinuedStrip
    // changes later and finds by the 3 set here.
    run.Edit("soil_storage.asc soil_storage 0 0.9\n0", "soil_storage.asc soil_storage 0 0.9\n3");
}

// Infiltration on ahead of the soil model (P 0.2) and 12 mm in both steps.
void InfiltrationOn(ProgramRun& run)
{
    // Both grids keep write code 0. A test that wants to look at the excess cells edits the line
    // after infex.asc to 2 and asks for ASCII grids.
    run.Edit("[infiltration_model]\n0       flow control parameter (0 = off)\n60      time interval [min]\n",
             "[infiltration_model]\n1       flow control parameter\n60      time interval [min]\n"
             "infex.asc\n0\ninfex.stat 2001\nsatm.asc\n0\n0.2\n");
    run.Write("precipitation.txt", "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\n"
                                   "station\n2020 01 01 00 12.0\n2020 01 01 01 12.0\n");
}

// Everything a following run needs: the six state grids of the soil model, the soil storage and
// the section file. The list serves twice, for handing over the state and for comparing the end
// states, so a new state grid has to be added here.
const std::vector<std::string> kEndStateFiles = {"sd.asc",    "suz.asc", "sif.asc",          "sbia.asc",
                                                 "nfkia.asc", "ssp.asc", "soil_storage.asc", "storage.txt"};
// The statistics every variant writes. The infiltration's infex.stat is missing here because it
// exists only in runs with infiltration, and the test adds it for those.
const std::vector<std::string> kStatistics = {"qd.stat",  "qi.stat",  "qb.stat",  "qbb.stat", "qg.stat",
                                              "sb.stat",  "suz.stat", "sif.stat", "sd.stat"};

// The strip with daily steps: 12 mm on 1 January, none on 2 January.
void DailySteps(ProgramRun& run)
{
    // Every sub-model's interval, the soil model's and the infiltration's too.
    run.EditAll("60      time interval [min]", "1440    time interval [min]");
    run.Edit("60      min_to_int_end [min]", "1440    min_to_int_end [min]");
    // The run now ends at hour 0 of 2 January, which again makes two steps. These edits replace
    // the end lines that the default Cut searches for, so this variant must be used together with
    // kDailyCut.
    run.Edit("1       end hour\n1       end day", "0       end hour\n2       end day");
    // Replaces the rain file completely. InfiltrationOn writes hourly rain and searches for the
    // 60-minute interval, so a variant with both has to call InfiltrationOn first.
    run.Write("precipitation.txt", "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\n"
                                   "station\n2020 01 01 00 12.0\n2020 01 02 00 0.0\n");
}

// Where the strip's two steps are cut: the first part's end, the second
// part's start.
struct Cut {
    // The hourly strip has steps at hour 0 and hour 1. The first part ends at hour 0, the second
    // starts at hour 1, so each step is run exactly once.
    std::pair<std::string, std::string> end = {"1       end hour", "0       end hour"};
    std::pair<std::string, std::string> start = {"0       start hour", "1       start hour"};
};
// The daily steps are at hour 0 of 1 and 2 January, so the cut moves the day instead of the hour.
const Cut kDailyCut = {{"0       end hour\n2       end day", "0       end hour\n1       end day"},
                       {"1       start day", "2       start day"}};

// The strip as one run of two steps (a), its first step (first) and a run
// of the second step going on from the first's end state in the folder of
// its inputs (second: read mode 1, "soil_storage" read code 1).
struct ContinuedStrip {
    // The changes that all three runs share come first, and the cut and the read settings after
    // them. The order matters: the cut searches for lines the variant may have rewritten, and the
    // last edit searches for the write code 3 from WriteEndState.
    explicit ContinuedStrip(const std::function<void(ProgramRun&)>& variant, const Cut& cut = {})
    {
        for (ProgramRun* run : {&whole, &first, &second}) {
            MakeStrip(*run);
            WriteEndState(*run);
            // An empty function stands for the plain strip; calling it would throw
            // std::bad_function_call.
            if (variant) variant(*run);
        }
        first.Edit(cut.end.first, cut.end.second);
        second.Edit(cut.start.first, cut.start.second);
        second.Edit("0       read control parameter for storage grids",
                    "1       read control parameter for storage grids");
        // The three lines are the start value, the write code and the read code. With read code 1
        // the soil storage comes from the file handed over and not from the constant 0.9.
        second.Edit("soil_storage.asc soil_storage 0 0.9\n3\n0", "soil_storage.asc soil_storage 0 0.9\n3\n1");
    }
    // Runs the whole and the first; hands the first's end state over.
    void RunFirstParts()
    {
        whole.Run();
        ASSERT_EQ(whole.result.exitStatus, 0) << whole.result.out;
        first.Run();
        ASSERT_EQ(first.result.exitStatus, 0) << first.result.out;
        // The files move from the first run's output folder to the folder of the second run's
        // inputs. They are copied only after both runs ended with 0, so no incomplete state is
        // passed on. A test that wants a different start state overwrites single files after this
        // call.
        for (const std::string& name : kEndStateFiles) second.Write(name, first.Read("out/" + name));
    }

    ProgramRun whole;
    ProgramRun first;
    ProgramRun second;
};

// A run cut in two has to give the same result as the run in one piece, down to the last digit.
// The stores, the statistics and the water account of the second step are compared as text without
// a tolerance, so a state variable that is not saved, or is saved rounded, shows up as a
// difference.
TEST(TopmodelStrip, AContinuedRunEqualsTheUnbrokenOne)
{
    struct Case {
        const char* name;
        std::function<void(ProgramRun&)> variant;
        Cut cut;
        bool infiltration = false;
    };
    // The variants differ in what has to survive the cut: the saturated fronts of the
    // infiltration, water under way in the travel-time zones, or a saturated zone below part of
    // the cells. Daily steps need their own cut.
    const std::vector<Case> cases = {
        {"the strip", {}, {}},
        {"with infiltration", InfiltrationOn, {}, true},
        // Water on its way in the zones 2 and 3 at the cut.
        {"with travel-time zones", [](ProgramRun& run) { AddFlowTimes(run, "100 3700 7300 0 5000"); }, {}},
        {"daily steps with infiltration",
         [](ProgramRun& run) {
             InfiltrationOn(run);
             DailySteps(run);
         },
         kDailyCut, true},
        // The saturated zone under the soil cells only, hourly and daily.
        {"a glacier cell", [](ProgramRun& run) { AddIceCells(run, "0 0 0 0 1"); }, {}},
        {"daily steps with a glacier cell",
         [](ProgramRun& run) {
             AddIceCells(run, "0 1 0 0 1");
             DailySteps(run);
         },
         kDailyCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContinuedStrip strip(c.variant, c.cut);
        // Each case makes its own three runs, so no state passes from one case to the next.
        strip.RunFirstParts();
        // The deficit below the root zone leaves a negative partition.
        EXPECT_NE(strip.first.Read("out/storage.txt").find("\nS-bar\t"), std::string::npos);
        strip.second.Run();
        ASSERT_EQ(strip.second.result.exitStatus, 0) << strip.second.result.out;
        std::vector<std::string> statistics = kStatistics;
        if (c.infiltration) statistics.push_back("infex.stat");
        for (const std::string& name : statistics) {
            SCOPED_TRACE(name);
            const std::vector<std::string> whole = testsupport::ReadLines(strip.whole.Out(name));
            const std::vector<std::string> second = testsupport::ReadLines(strip.second.Out(name));
            ASSERT_EQ(whole.size(), 5u);
            ASSERT_EQ(second.size(), 4u);
            // Behind three heading lines the unbroken run has its second step at index 4, while
            // the continued run has the same step as its first, at index 3.
            EXPECT_EQ(second[3], whole[4]);
        }
        for (const std::string& name : kEndStateFiles) {
            SCOPED_TRACE(name);
            // The second run reads its state from the input folder and writes a new one to out/,
            // so these are the two end states and not the copies handed over.
            EXPECT_EQ(strip.second.Read("out/" + name), strip.whole.Read("out/" + name));
        }
        // The water account's rows of the second step (what the soil holds
        // comes from its state alone): the header and six rows.
        const std::vector<std::string> wholeAccount = testsupport::ReadLines(strip.whole.Out("water_account.txt"));
        const std::vector<std::string> secondAccount = testsupport::ReadLines(strip.second.Out("water_account.txt"));
        // Two heading lines and six rows per step: 2 + 2 * 6 = 14 lines for the whole run and 2 +
        // 6 = 8 for the second part. The second step of the whole run therefore begins at index 8.
        ASSERT_EQ(wholeAccount.size(), 14u);
        ASSERT_EQ(secondAccount.size(), 8u);
        EXPECT_TRUE(std::equal(secondAccount.begin(), secondAccount.begin() + 2, wholeAccount.begin()));
        EXPECT_TRUE(std::equal(secondAccount.begin() + 2, secondAccount.end(), wholeAccount.begin() + 8));
    }
    {
        // The total runoff of the second step.
        ContinuedStrip strip({});
        strip.RunFirstParts();
        strip.second.Run();
        const std::vector<std::string> qg = testsupport::ReadLines(strip.second.Out("qg.stat"));
        ASSERT_EQ(qg.size(), 4u);
        // The subbasin values are those of step 2 in TwoStepsOfRunoff. The third is the plain mean
        // of the two, (0.95998 + 1.39108) / 2 = 1.17553.
        EXPECT_EQ(qg[3], "2020\t 1\t 1\t 1\t0.95998\t1.39108\t1.17553");
    }
}

// A state section of an older writer, without the labelled lines: the mean
// deficit comes from the deficit grid, the delayed base flow from QBBini.
TEST(TopmodelStrip, AContinuedRunReadsAnOlderSection)
{
    // The two parts run as usual and only the section file is cut back, so the grids still carry
    // the full end state.
    ContinuedStrip strip({});
    strip.RunFirstParts();
    std::string section = strip.second.Read("storage.txt");
    const std::size_t labelled = section.find("S-bar\t");
    // Without this check a missing label would leave the section whole, because substr up to npos
    // keeps everything, and the test would pass without testing the older form.
    ASSERT_NE(labelled, std::string::npos);
    section = section.substr(0, labelled) + "\n";
    strip.second.Write("storage.txt", section);
    strip.second.Run();
    ASSERT_EQ(strip.second.result.exitStatus, 0) << strip.second.result.out;
    const std::vector<std::string> qg = testsupport::ReadLines(strip.second.Out("qg.stat"));
    ASSERT_EQ(qg.size(), 4u);
    // Only the date of the line is checked: the run must accept the older section and produce its
    // step. The values are left open because the mean deficit and the delayed base flow come from
    // other sources than in the unbroken run.
    EXPECT_TRUE(qg[3].starts_with("2020\t 1\t 1\t 1\t")) << qg[3];
}

}  // namespace bodenmod_run_test

namespace bodenmod_run_test {

// ------------------------------------------------------------ refused inputs

// Each case one change of the strip; the FATAL names the file or section,
// the entry, the key and the value.
TEST(TopmodelStrip, ValuesNoStoreCanHoldStopTheStartUp)
{
    struct Case {
        // The defaults let a row end with its message; only rows that need infiltration or another
        // topographic index give the last two arguments.
        Case(const char* n, std::vector<std::pair<std::string, std::string>> e, int c, std::string f,
             bool i = false, std::string t = {})
            : name(n), edits(std::move(e)), code(c), fatal(std::move(f)), infiltration(i), topo(std::move(t))
        {
        }
        const char* name;
        std::vector<std::pair<std::string, std::string>> edits;
        int code;
        std::string fatal;  // a part of the first FATAL line
        bool infiltration;
        std::string topo;   // topo.asc's cells; empty: as made
    };
    // The beginnings of the two kinds of table message. Checks that compare intervals with the
    // model's time step have a different wording and are written out in their rows.
    const std::string table = "error in control file basin.ctl.intern, [soil_model]: ";
    const std::string infiltration = "error in control file basin.ctl.intern, [infiltration_model]: ";
    // The limits fall into three groups: a value outside its own range, a value that conflicts
    // with another one (SUZini 11 above SHmax 10, or an interval that differs from the model
    // step), and a grid cell, which is named by row and column. Some texts stop after the value,
    // because the comparison looks for a part of the message only.
    const std::vector<Case> cases = {
        {"SDini -3", {{"0.1 0.1         SDini", "-3 0.08"}}, 10,
         table + "\"SDini[3]\" is -3; it must be a finite number in [0, 1]"},
        {"SHmax -5", {{"10 10           SHmax [mm]", "-5 6"}}, 10,
         table + "\"SHmax[3]\" is -5; it must be a finite number not below 0"},
        {"Pgrenz -1", {{"5 5             Pgrenz [mm/h]", "-1 4"}}, 10,
         table + "\"Pgrenz[3]\" is -1; it must be a finite number not below 0"},
        {"QDsnow 2", {{"0.5 0.5         QDsnow", "2 0.3"}}, 10,
         table + "\"QDsnow[3]\" is 2; it must be a finite number in [0, 1]"},
        {"Kkorr -1", {{"1 1             Kkorr", "-1 0.8"}}, 10,
         table + "\"Kkorr[3]\" is -1; it must be a finite number above 0"},
        {"Kkorr 0", {{"1 1             Kkorr", "0 1"}}, 10,
         table + "\"Kkorr[3]\" is 0; it must be a finite number above 0"},
        {"SUZini -1", {{"2 2             SUZini [mm]", "-1 -1"}}, 10,
         table + "\"SUZini[3]\" is -1; it must be a finite number not below 0"},
        {"QBBini -1", {{"0 0             QBBini", "-1 -1"}}, 10,
         table + "\"QBBini[3]\" is -1; it must be a finite number not below 0"},
        {"soil storage -0.5", {{"soil_storage.asc soil_storage 0 0.9", "soil_storage.asc soil_storage 0 -0.5"}}, 17,
         "the grid soil_storage (soil_storage.asc) of soil_model holds -0.5 at row 1, column 1 (must be 0 or more "
         "and at most 1)"},
        {"soil storage 1.2", {{"soil_storage.asc soil_storage 0 0.9", "soil_storage.asc soil_storage 0 1.2"}}, 17,
         "the grid soil_storage (soil_storage.asc) of soil_model holds 1.2 at row 1, column 1"},
        {"topographic index nodata", {}, 17,
         "the grid topographic_faktor (topo.asc) of soil_model holds -9999 at row 1, column 2 (must be a finite "
         "number)", false, "6 -9999 8 7 9"},
        // Refused by the grid reader already.
        {"topographic index nan", {}, 22, "topo.asc: the value in row 1, column 2 is not a finite number (nan)", false,
         "6 nan 8 7 9"},
        {"infiltration interval 0", {{"infex.asc\n", "infex.asc\n"}, {"1       flow control parameter\n60", "1       flow control parameter\n0"}}, 63,
         infiltration + "\"time interval\" is 0; it must be a finite number in (0, 1440]", true},
        {"infiltration interval -60", {{"1       flow control parameter\n60", "1       flow control parameter\n-60"}}, 63,
         infiltration + "\"time interval\" is -60", true},
        {"P 1.5", {{"satm.asc\n0\n0.2", "satm.asc\n0\n1.5"}}, 17,
         infiltration + "\"P\" is 1.5; it must be a finite number in [0, 1]", true},
        {"P -0.5", {{"satm.asc\n0\n0.2", "satm.asc\n0\n-0.5"}}, 17, infiltration + "\"P\" is -0.5", true},
        {"suction -20", {{"1 loam 20 45 2e-6 20", "1 loam 20 45 2e-6 -20"}}, 29,
         "soil table entry 1 (loam): the suction -20 of infiltration_model must be 0 or more (soil cell at row 1, "
         "column 1)", true},
        // Values that ran to the end with non-finite or negative stores.
        {"Tkorr 1e300", {{"1e-7 1e-7       Tkorr", "1e300 1e-7"}}, 10, table + "\"Tkorr[3]\" is 1e+300; it must be a finite number in (0, 1e+06]"},
        // Q0 dt of a saturated subbasin within m: 1e-3 would drain about a
        // metre in an hour.
        {"Tkorr 1e-3", {{"1e-7 1e-7       Tkorr", "1e-3 1e-7"}}, 10,
         table + "\"Tkorr[3]\" is 0.001; its base flow of a saturated subbasin, Q0 = "},
        // A recession constant whose step share rounds towards 0 keeps the
        // store's inflow nowhere.
        {"k_ELS_QD 1e30", {{"2 0             k_ELS_QD", "1e30 0"}}, 10,
         table + "\"k_ELS_QD[3]\" is 1e+30; it must be a finite number not above 1e+06"},
        {"k_ELS_QBB 1e30", {{"100 100         k_ELS_QBB", "100 1e30"}}, 10, table + "\"k_ELS_QBB[7]\" is 1e+30"},
        {"alpha -1", {{"0.01 0.01       alpha", "-1 0.01"}}, 10, table + "\"alpha[3]\" is -1; it must be a finite number in [0, 1]"},
        {"alpha 1e6", {{"0.01 0.01       alpha", "0.01 1e6"}}, 10, table + "\"alpha[7]\" is 1e+06; it must be a finite number in [0, 1]"},
        {"Rrueck 50", {{"0.1 0.1         Rrueck", "50 0.1"}}, 10, table + "\"Rrueck[3]\" is 50; it must be a finite number in [0, 1]"},
        {"SDini 1e300", {{"0.1 0.1         SDini", "0.1 1e300"}}, 10, table + "\"SDini[7]\" is 1e+300; it must be a finite number in [0, 1]"},
        {"SUZini above SHmax", {{"2 2             SUZini", "2 11"}}, 10, table + "\"SUZini[7]\" is 11; it must be not above \"SHmax[7]\" (10)"},
        {"infiltration interval 1e12", {{"1       flow control parameter\n60", "1       flow control parameter\n1e12"}}, 63,
         infiltration + "\"time interval\" is 1e+12; it must be a finite number in (0, 1440]", true},
        // The infiltration runs once per model step: an interval other than
        // the run's step (the soil model's, no timestep given) is refused.
        {"infiltration interval 1440 in an hourly run",
         {{"1       flow control parameter\n60", "1       flow control parameter\n1440"}}, 63,
         "in [infiltration_model] of control file \"basin.ctl\": the time interval of 1440 min differs from the "
         "model time step of 60 min (the time interval of [soil_model])", true},
        {"soil interval 1440 with an hourly infiltration",
         {{"[soil_model]\n1       flow control parameter (0 = off)\n60", "[soil_model]\n1       flow control parameter\n1440"}},
         63, "in [infiltration_model] of control file \"basin.ctl\": the time interval of 60 min differs from the "
         "model time step of 1440 min", true},
        // With a "timestep" the run's step is that one.
        {"soil interval 1440 in a run of timestep 60",
         {{"WriteWaterAccount = 1", "WriteWaterAccount = 1\ntimestep = 60"},
          {"0       start hour\n1       start day\n1       start month\n2020    start year\n1       end hour\n"
           "1       end day\n1       end month\n2020    end year",
           "startminute = 0\nstarthour = 0\nstartday = 1\nstartmonth = 1\nstartyear = 2020\nendminute = 0\n"
           "endhour = 1\nendday = 1\nendmonth = 1\nendyear = 2020"},
          {"[soil_model]\n1       flow control parameter (0 = off)\n60", "[soil_model]\n1       flow control parameter\n1440"}},
         63, "in [soil_model] of control file \"basin.ctl\": the time interval of 1440 min differs from the model "
         "time step of 60 min (the timestep of [output_interval])"},
        {"topographic index 1e300", {}, 17, "of soil_model holds 1e+300 at row 1, column 2 (must be a finite number from -10000 to 10000)", false, "6 1e300 8 7 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        MakeStrip(run);
        // Must run before the case's edits: several of them search for text that InfiltrationOn
        // puts in, such as the write code and P behind satm.asc.
        if (c.infiltration) InfiltrationOn(run);
        for (const auto& [from, to] : c.edits) run.Edit(from, to);
        // The topographic index is changed by replacing the whole grid file, not by an edit of the
        // control file; those cases have an empty edit list.
        if (!c.topo.empty()) {
            run.Write("topo.asc", "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n" +
                                      c.topo + "\n");
        }
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.code % 256) << run.result.out;
        // The expected part is plain text, while the log line is written in escaped form, so the
        // text is escaped in the same way before the search.
        EXPECT_NE(run.FirstFatal().find(EscapeDiagText(c.fatal)), std::string::npos) << run.FirstFatal() << "\n"
                                                                                << run.result.out;
    }
}

// An assimilated grid goes through its target's domain: 35 (a percentage)
// is no share of the available soil moisture.
TEST(TopmodelStrip, AnAssimilatedSoilStorageAboveOneStops)
{
    ProgramRun run;
    MakeStrip(run);
    const std::string header = "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
    run.Write("sb35.asc", header + "0.5 35 0.5 0.5 0.5\n");
    // The list offers the grid for hour 1, the second step, so the refusal concerns a grid that
    // takes effect during the run and not at its start.
    run.Write("sb.lst", "observed soil storage\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\n"
                        "YYYY MM DD HH map\n2020 1 1 1 sb35.asc\n");
    // The section is appended after the existing ones. Its block ties the list file to the target
    // soil_storage, whose range of 0 to 1 decides about the value 35.
    run.control += "[data_assimilation]\n1       flow control parameter\n60      time interval\n1\n"
                   "grid {\n  grid-ID = soil_storage;\n  listfilename = sb.lst;\n}\n";
    run.Run();
    // The program's code 1210 arrives as 1210 - 4 * 256 = 186.
    EXPECT_EQ(run.result.exitStatus, 1210 % 256) << run.result.out;
    EXPECT_NE(run.result.out.find("the grid sb35.asc of sb.lst for 1.1.2020 01:00 holds 35 at row 1, column 2; "
                                  "soil_storage must be a finite number in [0, 1]"),
              std::string::npos)
        << run.result.out;
}

// A travel time beyond a year stops before any zone is allocated: 3.6e9 s
// would be 1e6 zones of an hour.
TEST(TopmodelStrip, AFlowTimeBeyondAYearStopsAtOnce)
{
    ProgramRun run;
    MakeStrip(run);
    // The long time is in cell 4, the first cell of subbasin 7; the other cells have usable times.
    // The message must name exactly this row and column.
    AddFlowTimes(run, "100 3700 7300 3.6e9 5000");
    run.Run();
    EXPECT_EQ(run.result.exitStatus, 6) << run.result.out;
    EXPECT_NE(run.FirstFatal().find("the flow time 3.6e+09 s at row 1, column 4 of flow.asc is longer than one year"),
              std::string::npos)
        << run.FirstFatal();
}

}  // namespace bodenmod_run_test

namespace bodenmod_run_test {

// ------------------------------------------------------------ water balances

// The balance lines of orvanvco64_balance: name and relative residual.
std::vector<std::pair<std::string, double>> RelativeResiduals(const std::string& out)
{
    std::vector<std::pair<std::string, double>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The spaces on both sides belong to the search text: the balance line also has a column
        // named residual, and the log and heading lines of the output have no such column and are
        // skipped.
        const std::size_t at = line.find(" relative_residual ");
        if (at == std::string::npos) continue;
        // The number 19 is the length of the search text including its two spaces, so the
        // conversion starts at the first digit or sign. The name is what stands before the weight,
        // for instance a subbasin with its code, or the basin.
        lines.emplace_back(line.substr(0, line.find(" weight ")), std::stod(line.substr(at + 19)));
    }
    return lines;
}

// Works only for runs of orvanvco64_balance, because the ordinary program prints no balance lines.
// Failing at the count also covers a run that ended early, since the lines are printed only after
// status 0.
void ExpectBalanceCloses(const ProgramRun& run)
{
    const std::vector<std::pair<std::string, double>> lines = RelativeResiduals(run.result.out);
    // Two subbasins and the basin as a whole. Without this check an empty list would pass the loop
    // below without a single comparison.
    ASSERT_EQ(lines.size(), 3u) << run.result.out;
    // The residual is taken relative to the water input, so the limit does not depend on the
    // amount of rain. A nan fails as well, because a comparison with nan is false.
    for (const auto& [name, relative] : lines) EXPECT_LE(std::fabs(relative), 1e-9) << name << "\n" << run.result.out;
}

// Water in the inactive store: the strip's two steps going on from the
// first step's state with nFKia 500 50 50 500 50, SBia 0.4 and SSP 0.5.
// The store is dissolved into the saturated zone (cells 1 and 4) or kept.
TEST(TopmodelStrip, TheBalanceClosesWithWaterInTheInactiveStore)
{
    ContinuedStrip strip({});
    strip.RunFirstParts();
    ProgramRun& run = strip.second;
    run.program = "orvanvco64_balance";
    // Takes back the cut of ContinuedStrip, so the run covers both steps and not just the second.
    run.Edit("1       start hour", "0       start hour");
    // Also takes back the read code of the soil storage, so that it starts from the constant 0.9
    // again while the other stores come from files.
    run.Edit("soil_storage.asc soil_storage 0 0.9\n3\n1", "soil_storage.asc soil_storage 0 0.9\n3\n0");
    const std::string header = "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
    // These three files overwrite the ones handed over by RunFirstParts and so have to be written
    // after it. With a filling of 0.4 the inactive store holds 0.4 * 500 = 200 mm in cells 1 and 4
    // and 0.4 * 50 = 20 mm in the others, enough to upset the balance if it were lost on the way.
    run.Write("nfkia.asc", header + "500 50 50 500 50\n");
    run.Write("sbia.asc", header + "0.4 0.4 0.4 0.4 0.4\n");
    run.Write("ssp.asc", header + "0.5 0.5 0.5 0.5 0.5\n");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    ExpectBalanceCloses(run);
}

// Infiltration with the standard grid "ice_firn": 0 everywhere is no
// glacier (the excess as without the grid), 1 in cell 5 a glacier cell
// without excess.
TEST(TopmodelStrip, InfiltrationSkipsGlacierCellsOnly)
{
    // Makes one complete run per glacier setting and returns it, so that its output files can be
    // read and compared afterwards. An empty text means no ice_firn grid at all, which is a
    // different case from a grid full of zeros.
    const auto run = [](const std::string& ice) {
        auto r = std::make_unique<ProgramRun>();
        MakeStrip(*r);
        InfiltrationOn(*r);
        r->Edit("infex.asc\n0\n", "infex.asc\n2\n");
        r->Edit("DefaultOutputDirectory = out/", "WriteAsciiGrids = 1\nDefaultOutputDirectory = out/");
        if (!ice.empty()) {
            r->Write("ice.asc", "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n" +
                                    ice + "\n");
            r->Edit("4       number of standard grids", "5       number of standard grids\nice.asc ice_firn 0");
        }
        r->Run();
        // EXPECT and not ASSERT, because the lambda returns a value and a fatal assertion can only
        // be used where the function returns void.
        EXPECT_EQ(r->result.exitStatus, 0) << r->result.out;
        return r;
    };
    const auto without = run("");
    const auto none = run("0 0 0 0 0");
    EXPECT_EQ(none->Read("out/infex.stat"), without->Read("out/infex.stat"));
    const std::vector<double> excess = LastRow(without->Out("infex_20200101.0000"));
    ASSERT_EQ(excess.size(), 5u);
    // Cell 5 must have an excess without the glacier; otherwise the 0 expected at the end would
    // prove nothing.
    EXPECT_GT(excess[4], 0.0);
    const auto glacier = run("0 0 0 0 1");
    const std::vector<double> glacierExcess = LastRow(glacier->Out("infex_20200101.0000"));
    ASSERT_EQ(glacierExcess.size(), 5u);
    // The other cells have to stay exactly the same: a glacier in one cell must not influence the
    // infiltration of its neighbours.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(glacierExcess[i], excess[i]) << "cell " << i + 1;
    EXPECT_EQ(glacierExcess[4], 0.0);
}

// A glacier cell (cell 5, "ice_firn" 1, the snow model off): subbasin 7
// forms its runoff from its soil cell alone and the balance closes.
TEST(TopmodelStrip, TheBalanceClosesWithAGlacierCell)
{
    ProgramRun run;
    MakeStrip(run);
    // Set after MakeStrip, which selects the ordinary program. The balance program runs the same
    // application and adds the lines that are checked at the end.
    run.program = "orvanvco64_balance";
    AddIceCells(run, "0 0 0 0 1");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    ExpectBalanceCloses(run);
}

// A lake cell (cell 3) starting from a soil's state: no infiltration
// excess there, and the balance closes with the saturated zone under the
// soil cells.
TEST(TopmodelStrip, ALakeCellTakesNoInfiltrationAndTheBalanceCloses)
{
    ProgramRun run;
    MakeStrip(run);
    run.program = "orvanvco64_balance";
    InfiltrationOn(run);
    // The excess grid is needed here cell by cell, so its write code goes from 0 to 2 and the next
    // edit asks for ASCII files.
    run.Edit("infex.asc\n0\n", "infex.asc\n2\n");
    run.Edit("DefaultOutputDirectory = out/", "WriteAsciiGrids = 1\nDefaultOutputDirectory = out/");
    const std::string header = "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
    // Only cell 3 is a lake. The two ponding grids below cover all cells: nothing is ponded at the
    // start, and the maximum is 1 everywhere.
    run.Write("lakes.asc", header + "-9999 -9999 1 -9999 -9999\n");
    run.Write("top.asc", header + "0 0 0 0 0\n");
    run.Write("most.asc", header + "1 1 1 1 1\n");
    // Three more grids raise the count from 4 to 7. They are added in one edit because the line
    // with the 4 is gone afterwards.
    run.Edit("4       number of standard grids",
             "7       number of standard grids\nlakes.asc lake_codes 0\ntop.asc ponding_storage_top 0\n"
             "most.asc max_ponding_storage 0");
    // Initialization method 1 leaves elevation, slope and drainage grids as they are, so the lake
    // cell differs from the plain strip only in its water.
    run.control += "[lake_model]\n1       flow control parameter\n1       initialization method\n";
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    // Cell 3 is a telling choice: as a soil cell it is the one that has an excess in both steps
    // under the same rain (3.143148 and 0.391140 in InfiltrationExcessOfTwoRainySteps), so 0 in
    // both files shows that it was left out.
    for (const char* grid : {"infex_20200101.0000", "infex_20200101.0100"}) {
        const std::vector<double> excess = LastRow(run.Out(grid));
        ASSERT_EQ(excess.size(), 5u) << grid;
        EXPECT_EQ(excess[2], 0.0) << grid;
    }
    // A counter-check that the infiltration model did run and still gives an excess in an ordinary
    // soil cell.
    EXPECT_GT(LastRow(run.Out("infex_20200101.0000"))[0], 0.0);
    ExpectBalanceCloses(run);
}

}  // namespace bodenmod_run_test
