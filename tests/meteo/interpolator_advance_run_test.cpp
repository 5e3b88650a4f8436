// orvanvzo64 over several steps of station data, regression files and grid
// lists on the example basin: the step lines, the end of the data, inputs
// out of step, and spin-up repetitions.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "meteo/regression_file.h"
#include "meteo_test_support.h"

namespace interpolator_advance_run_test {

using meteotest::HourlyStations;
using meteotest::RunExampleBasin;
using meteotest::Section;
using meteotest::StepLine;

namespace {

// Takes the example's own section out of the control file, because Sections() appends one with the
// settings of the test.
const std::vector<std::string> kWithoutOutputInterval{"--without", "output_interval"};

// The appended sections: "[output_interval]" (log interval 1, min_to_int_end
// as given), the meteorological sections and anything more.
std::string Sections(const std::vector<Section>& inputs, int minToIntEnd = 60, const std::string& more = "")
{
    return meteotest::OutputInterval(1, minToIntEnd) +
           meteotest::MeteoSections(inputs, meteotest::kModelTimeFromMidnight) + more;
}

// Expects the step line of each hour from first to last exactly `times` times, and none for the
// hour after. The second check catches a run that goes on too long, which the counts alone would
// miss.
void ExpectStepLines(const meteotest::BasinProcess& run, const std::string& name, int first, int last, int times = 1)
{
    for (int h = first; h <= last; ++h) EXPECT_EQ(run.Count(4, StepLine(name, h)), times) << name << " " << h;
    EXPECT_EQ(run.Count(4, StepLine(name, last + 1)), 0) << name << ": no step after the last";
}

// One record per hour, both ends included. Only the second intercept changes, being the hour
// itself, so each record can be told from its neighbours.
std::string RegressionText(int firstHour, int lastHour)
{
    std::string text = "jr mo tg st a1 g1 h1 a2 g2 h2 a3 g3 c x y\n";
    for (int h = firstHour; h <= lastHour; ++h) {
        text += "2001 5 1 " + std::to_string(h) + " 1.5 -0.0065 800 " + std::to_string(h) +
                " -0.004 1500 3 -0.002 0.1 0.01 0.02\n";
    }
    return text;
}

// The same records as RegressionText in binary form, so that both formats can be held to the same
// steps.
std::string RegressionBinary(int firstHour, int lastHour)
{
    std::string bytes;
    for (int h = firstHour; h <= lastHour; ++h) {
        // The coefficients count from 1, hence the leading 0 that fills place 0; 1.5 in place 1 is
        // the a1 of the text form.
        RegressionRecord r{2001, 5, 1, h, 0, {0, 1.5, -0.0065, 800, double(h), -0.004, 1500, 3, -0.002, 0.1, 0.01, 0.02}};
        const auto encoded = EncodeRegressionRecord(r);
        // The length is passed along because the encoded numbers contain zero bytes, at which a
        // plain string append would stop.
        bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    return bytes;
}

// The regression file is named on the method line. The station line still gets an entry, but no
// test writes that file.
Section RegressionSection(const std::string& file)
{
    Section s;
    s.method = "2";
    s.stationLines = {"unused.txt"};
    s.methodLine = file;
    return s;
}

}  // namespace

// The data reach to hour 24, far beyond the model time, so it is the end date that stops the run
// after hour 5.
TEST(InterpolatorAdvanceRun, StationDataOverSixSteps)
{
    const auto run = RunExampleBasin(Sections({Section{}}), {{"stations.txt", HourlyStations(0, 24)}},
                                     kWithoutOutputInterval);
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectStepLines(*run, "temperature", 0, 5);
    EXPECT_TRUE(run->Logged(4, "reached end of simulation sucessfully"));
}

// Running out of data is no error: the input stops after its last row, the run goes on to its end
// with status 0, and a single warning names the place.
TEST(InterpolatorAdvanceRun, StationFileEndingBeforeTheEndDate)
{
    const auto run = RunExampleBasin(Sections({Section{}}), {{"stations.txt", HourlyStations(0, 3)}},
                                     kWithoutOutputInterval);
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    ExpectStepLines(*run, "temperature", 0, 3);
    EXPECT_EQ(run->Count(2, "the data of temperature end before the end date of the model: stations.txt holds no row "
                            "after 1.5.2001 03:00 (line 9); the input ends there"),
              1);
}

TEST(InterpolatorAdvanceRun, SecondInputWithAGap)
{
    // The gap is named where it is, not as the next step's date mismatch.
    Section precipitation;
    // Everything that names a file or an input differs from the default section, so only the gap
    // can be the cause of the abort.
    precipitation.name = "precipitation";
    precipitation.stationLines = {"precipitation.txt"};
    precipitation.result = "precipitation";
    precipitation.statistic = "precipitation.stat 1001";
    const auto run = RunExampleBasin(
        Sections({Section{}, precipitation}),
        {{"stations.txt", HourlyStations(0, 24)}, {"precipitation.txt", HourlyStations(0, 24, 2)}},
        kWithoutOutputInterval);
    EXPECT_EQ(run->result.exitStatus, 52);
    EXPECT_TRUE(run->Logged(0, "station file precipitation.txt, line 8: the row of 1.5.2001 03:00 does not lie one "
                               "time step (60 min) after the row before, of 1.5.2001 01:00 (line 7; input "
                               "precipitation)"));
    // The gap shows when the input reads on after step 1. That step is still complete for
    // precipitation, while temperature, whose own data have no gap, never gets to step 2.
    EXPECT_EQ(run->Count(4, StepLine("precipitation", 1)), 1);
    EXPECT_EQ(run->Count(4, StepLine("temperature", 2)), 0);
}

TEST(InterpolatorAdvanceRun, GradientAndResidualFileWithAGap)
{
    // The files of method 6 step by the model step each, so a gap is the
    // file's own fault (52), not files out of step (73).
    Section section;
    section.method = "6";
    section.stationLines = {"a.txt", "b.txt"};
    const auto run = RunExampleBasin(Sections({section}),
                                     {{"a.txt", HourlyStations(0, 24)}, {"b.txt", HourlyStations(0, 24, 1)}},
                                     kWithoutOutputInterval);
    EXPECT_EQ(run->result.exitStatus, 52);
    EXPECT_TRUE(run->Logged(0, "station file b.txt, line 7: the row of 1.5.2001 02:00 does not lie one time step "
                               "(60 min) after the row before, of 1.5.2001 00:00 (line 6; input temperature)"));
}

// Each row of the list names the grid of one hour. Hour 2 holds the missing marker in place of a
// name, which must neither stop the run nor drop the step.
TEST(InterpolatorAdvanceRun, GridList)
{
    Section section;
    section.method = "9";
    section.stationLines = {"list.txt"};
    section.methodLine = "8.916787e-5 0.0767528404 127 6e-6 0.098";
    const std::string list =
        "grid list\nYYYY MM DD HH 250\nYYYY MM DD HH 0\nYYYY MM DD HH 0\nfiles\n"
        "2001 05 01 00 t00.asc\n2001 05 01 01 t01.asc\n2001 05 01 02 -9999\n2001 05 01 03 t03.asc\n";
    // One grid text serves all three listed files, since the test looks at the steps and not at
    // the values.
    std::string grid = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    for (int row = 0; row < 6; ++row) grid += "1 2 3 4 5 6 7 8\n";
    const auto run = RunExampleBasin(
        Sections({section}), {{"list.txt", list}, {"t00.asc", grid}, {"t01.asc", grid}, {"t03.asc", grid}},
        kWithoutOutputInterval);
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_TRUE(run->Logged(4, "looking for starting date 1.5.2001 for temperature in list.txt"));
    // Hour 2 is counted like the others although it has no grid. The list ends at hour 3, and the
    // steps of the input end with it.
    ExpectStepLines(*run, "temperature", 0, 3);
}

// A listed grid with a value that is no number, or with more rows than its
// header announces, stops at its step naming the file and the row.
TEST(InterpolatorAdvanceRun, ListedGridsAreReadAsTheyStand)
{
    Section section;
    section.method = "9";
    section.stationLines = {"list.txt"};
    section.methodLine = "8.916787e-5 0.0767528404 127 6e-6 0.098";
    // The first grid is good and the second is the one under test, so the run gets past its start
    // and fails on reading the grid of hour 1.
    const std::string list = "grid list\nYYYY MM DD HH 250\nYYYY MM DD HH 0\nYYYY MM DD HH 0\nfiles\n"
                             "2001 05 01 00 t00.asc\n2001 05 01 01 t01.asc\n";
    // The announced and the written number of rows are separate arguments so that they can
    // disagree. The given text replaces the fourth value of row 3 and may be anything, even no
    // number.
    const auto grid = [](int nrows, int rows, const std::string& cell34) {
        std::string text = "ncols 8\nnrows " + std::to_string(nrows) +
                           "\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
        for (int row = 1; row <= rows; ++row) text += row == 3 ? "1 2 3 " + cell34 + " 5 6 7 8\n" : "1 2 3 4 5 6 7 8\n";
        return text;
    };
    // The first grid has the right shape and one bad value. The second announces 3 rows and holds
    // 5, so row 4 is the first one too many and the one to be named.
    const struct {
        std::string grid;
        std::string message;
    } cases[] = {
        {grid(6, 6, "nan"), ": the value in row 3, column 4 is not a finite number (nan)"},
        {grid(3, 5, "4"), ": row 4 lies beyond nrows (3); the file holds more rows than its header announces"},
    };
    for (const auto& c : cases) {
        const auto run = RunExampleBasin(Sections({section}),
                                         {{"list.txt", list}, {"t00.asc", grid(6, 6, "4")}, {"t01.asc", c.grid}},
                                         kWithoutOutputInterval);
        EXPECT_EQ(run->result.exitStatus, 22) << run->result.out;
        // Searched for as part of the output, so whatever precedes the file name in the message
        // does not matter.
        EXPECT_NE(run->result.out.find("t01.asc" + c.message), std::string::npos) << run->result.out;
    }
}

// The data are hourly and complete; only the interval of 30 minutes makes the run stop.
TEST(InterpolatorAdvanceRun, RegressionFilesNeedHourlySteps)
{
    const auto run = RunExampleBasin(Sections({RegressionSection("regression.txt")}, 30),
                                     {{"regression.txt", RegressionText(0, 5)}}, kWithoutOutputInterval);
    EXPECT_EQ(run->result.exitStatus, 22);
    EXPECT_TRUE(run->Logged(0, "interpolation method 2 or 3 with externally prepared regression files does not work "
                               "for time steps less than one hour - please use interpolation methods 10 or 11 "
                               "instead"));
    // The log shows the full code, while the process status keeps only its lowest eight bits: 1302
    // - 5 * 256 = 22.
    EXPECT_TRUE(run->Logged(0, "Program aborted with exit code 1302"));
}

// Both formats carry the same six records and must lead to the same steps. The file name is the
// only setting that differs between the two runs.
TEST(InterpolatorAdvanceRun, TextAndBinaryRegressionFiles)
{
    for (const auto& [file, content] : std::vector<std::pair<std::string, std::string>>{
             {"regression.txt", RegressionText(0, 5)}, {"regression.bin", RegressionBinary(0, 5)}}) {
        const auto run = RunExampleBasin(Sections({RegressionSection(file)}), {{file, content}},
                                         kWithoutOutputInterval);
        EXPECT_EQ(run->result.exitStatus, 0) << file << "\n" << run->result.out;
        EXPECT_TRUE(run->Logged(4, "looking for starting date 1.5.2001 for temperature in " + file)) << file;
        ExpectStepLines(*run, "temperature", 0, 5);
    }
}

// With two repetitions the model time runs twice. The inputs have to go back to their first row in
// between, although the station file would hold enough hours to simply read on.
TEST(InterpolatorAdvanceRun, SpinUpRepeatsTheModelTime)
{
    const std::string spinUp =
        "[SpinUp]\n1 SpinUp-switch\n0 doTemperaturePreSpinUp\n2 repeatCnt\n1 numGrids\nregression_regions 1 lin\n";
    // A copy, since the shared options are constant; the example's own SpinUp section has to go as
    // well before the one above is appended.
    std::vector<std::string> options = kWithoutOutputInterval;
    options.insert(options.end(), {"--without", "SpinUp"});
    const auto run = RunExampleBasin(Sections({Section{}}, 60, spinUp), {{"stations.txt", HourlyStations(0, 24)}},
                                     options);
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    // Logged once only: it stands between the two passes, and the second pass ends the run.
    EXPECT_EQ(run->Count(3, "SpinUp reached end of defined time range for run #1, resetting inputs and starting "
                            "again now (repetition 2 of 2)"),
              1);
    // Each hour from 0 to 5 appears once per pass. Hour 6 must not appear at all, which would
    // happen if the second pass read on instead of starting over.
    ExpectStepLines(*run, "temperature", 0, 5, 2);
}

}  // namespace interpolator_advance_run_test
