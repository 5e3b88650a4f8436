// orvanvzo64 on the example basin with one interpolated input: the start-up
// of the interpolator and the faults a hydrologist meets in its section and
// station files, with the program's status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meteo_test_support.h"

namespace interpolator_start_run_test {

using meteotest::RunExampleBasin;
using meteotest::Section;

namespace {

// Starts the whole program with one interpolator section and judges the run by its exit status and
// log entries. OneInput turns a section and a model time into control text; RunExampleBasin takes
// that text together with the station files and returns the finished run. The first test takes the
// default section through to a normal end and checks the order of the start-up messages. The other
// tests spoil one aspect of the input each and expect a particular status with a matching entry at
// log level 0.
std::string OneInput(const Section& section, const std::string& modelTime = meteotest::kModelTime)
{
    return meteotest::MeteoSections({section}, modelTime);
}

}  // namespace

TEST(InterpolatorStartRun, AnalysesTheStationFileAndFindsTheStartDate)
{
    const auto run = RunExampleBasin(OneInput(Section{}), {{"stations.txt", meteotest::kStations}});
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    const int init = run->IndexOf(4, "initializing interpolator for temperature");
    const int analysing = run->IndexOf(4, "analyzing station data for interpolator temperature from stations.txt ...");
    const int count = run->IndexOf(4, " (3) Stationen ");
    const int looking = run->IndexOf(4, "looking for starting date  1. 5.2001  1: 0 for temperature in stations.txt");
    // With init at 0 or more, the strict chain below forces the other three indexes above 0, so
    // the entries are proven present as well as in order.
    ASSERT_GE(init, 0);
    EXPECT_LT(init, analysing);
    EXPECT_LT(analysing, count);
    EXPECT_LT(count, looking);
    // The run steps through the rows from the start date to the end of
    // the file (02:00).
    EXPECT_TRUE(run->Logged(4, "reached end of simulation sucessfully"));
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
}

TEST(InterpolatorStartRun, SectionFaultsStopTheStartUp)
{
    struct Case {
        std::string what;
        Section section;
        int status;
        std::string message;  // a FATAL entry
    };
    Section method13;
    method13.method = "13";
    // The method number is meant to stop the run by itself, so no method line follows it.
    method13.methodLine.clear();
    Section wordAsNodata;
    wordAsNodata.nodata = "none";
    Section twoNumbers;
    twoNumbers.method = "12";
    // An inversion height without the upper lapse rate after it: method 12 does not run with two
    // numbers.
    twoNumbers.methodLine = "-0.0065 800";
    Section noFile;
    // One blank station line, so the name reported as missing is number 0.
    noFile.stationLines = {""};
    const Case cases[] = {
        {"method 13", method13, 53,
         "error! interpolation method has to range from 1..12 (here: 13) in [temperature]\n"},
        {"a word as nodata value", wordAsNodata, 17, "error in control file, nodata value in ; temperaturenot found!"},
        {"method 12 with two numbers", twoNumbers, 49,
         "error reading the required parameter \"lapse rate\" and/or optional parameters inversion_hight and fix "
         "upper lapse rate for interpolation of temperature"},
        {"no station file", noFile, 49,
         "error reading station data file name nr. 0 for interpolation of temperature"},
    };
    for (const Case& c : cases) {
        const auto run = RunExampleBasin(OneInput(c.section), {{"stations.txt", meteotest::kStations}});
        // Two of the faults share status 49, so the status alone does not tell them apart; the
        // message check does.
        EXPECT_EQ(run->result.exitStatus, c.status) << c.what;
        EXPECT_TRUE(run->Logged(0, c.message)) << c.what;
    }
}

TEST(InterpolatorStartRun, StartDateMissingFromTheStationFile)
{
    // The values are read by position: hour, day, month, year of the start, then the same four of
    // the end. This period is 1 June 2001 from 0:00 to 5:00.
    const std::string june =
        "[model_time]\n0 start hour\n1 start day\n6 start month\n2001 start year\n5 end hour\n1 end day\n"
        "6 end month\n2001 end year\n";
    const auto run = RunExampleBasin(OneInput(Section{}, june), {{"stations.txt", meteotest::kStations}});
    EXPECT_EQ(run->result.exitStatus, 51);
    // The cause of the stop is a FATAL entry.
    EXPECT_TRUE(run->Logged(0, "\nfile stations.txt dosnt contain date  1. 6.2001,  0: 0(feof)!"));
}

TEST(InterpolatorStartRun, CoordinateLineShorterThanTheAltitudes)
{
    std::string stations = meteotest::kStations;
    // 25 is the full length of the searched text, so the replacement drops " 2000" and leaves two
    // coordinates for three altitudes. The text must occur in kStations exactly as written here:
    // otherwise find returns npos and replace throws std::out_of_range.
    stations.replace(stations.find("YYYY MM DD HH 0 1000 2000"), 25, "YYYY MM DD HH 0 1000");
    const auto run = RunExampleBasin(OneInput(Section{}), {{"stations.txt", stations}});
    EXPECT_EQ(run->result.exitStatus, 49);
    EXPECT_TRUE(run->Logged(0, "station file stations.txt: line 3 does not hold 3 values like line 2"));
}

TEST(InterpolatorStartRun, GradientAndResidualFilesWithDifferentStations)
{
    Section section;
    section.method = "6";
    // Method 6 takes two station files, and their order counts: the second one holds the
    // residuals.
    section.stationLines = {"stations.txt", "residuals.txt"};
    // A file that is consistent in itself, with two altitudes, two coordinates in each direction,
    // two names and two values. Only the comparison with the three stations of stations.txt can
    // stop the run.
    const std::string residuals =
        "residuals\nYYYY MM DD HH 500 1500\nYYYY MM DD HH 0 1000\nYYYY MM DD HH 0 0\nLow High\n"
        "2001 05 01 01 0.5 0.2\n";
    const auto run = RunExampleBasin(OneInput(section),
                                     {{"stations.txt", meteotest::kStations}, {"residuals.txt", residuals}});
    EXPECT_EQ(run->result.exitStatus, 73);
    EXPECT_TRUE(run->Logged(0, "\n------- Error 73 in Interpolation input data ---------\nmeteorological station files "
                               "residuals.txt \nand stations.txt contain a different number of stations \n(2 and 3, "
                               "resp.)\nthese data has to be identical in both files for interpolation method 6\n"
                               "------- Program terminated due to input data error ---------\n\n"));
}

}  // namespace interpolator_start_run_test
