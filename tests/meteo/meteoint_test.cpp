// The interpolator built on the settings of the fixture basin: its start
// state, the control section's variants and faults, the grids it registers
// and its release.
#include "meteo/meteoint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "meteo_test_support.h"

namespace meteoint_test {

using meteotest::InterpolatorRun;
using meteotest::Section;
using settingstest::Expected;

namespace {

// Nodata of grid cells. It differs from -10000, the marker that a missing station reading gets
// when the station nodata is 9999, so a mix-up of the two shows in the checks.
constexpr double kGridNodata = -9999.0;

// The station readings of the current row without element 0. The station file counts its stations
// from 1, so the first reading stands at index 1; the vector must hold at least that unused
// element, or begin() + 1 would pass its end.
std::vector<double> Values(const StationFile& file)
{
    return std::vector<double>(file.currentValues.begin() + 1, file.currentValues.end());
}

}  // namespace

// Follows one interpolator with the default section, IDW of stations.txt, from its construction
// through the grid table and the statistics registry to its release. The later checks lean on what
// the earlier ones set up, so their order matters.
TEST(Interpolator, StartStateOfAStationInput)
{
    InterpolatorRun run;
    run.Write("stations.txt", meteotest::kStations);
    ASSERT_TRUE(run.Prepare({Section{}}));
    // Asked before the interpolator is built, because building it occupies this entry; afterwards
    // the same call would answer a later index.
    const int index = run.table.FirstFreeByGridName();
    // Starts at -1 so that the 0 expected below must have been written by Make and cannot be left
    // over from here.
    int error = -1;
    auto interpolator = run.Make(error);
    ASSERT_EQ(error, 0);
    interpolator->SetWarnings(1);
    interpolator->SetTimeStepHours(1.0);

    // The 01:00 row is current; -9999 is missing with nodata 9999.
    const StationFile& file = interpolator->GetStationFile(0);
    EXPECT_EQ(Values(file), (std::vector<double>{10.5, -10000.0, 7.2}));
    // 10.5 and 7.2 differ, so the flag for equal readings stays 0.
    EXPECT_EQ(file.allValuesEqual, 0);
    // Index 2 is the second station and index 3 the third, as these arrays count from 1 like the
    // readings.
    EXPECT_EQ(file.altitudes[2], 1500.0);
    EXPECT_EQ(file.x[3], 2000.0);
    EXPECT_EQ(file.y[3], 500.0);
    ModelDate date;
    interpolator->GetActualDate(date.minute, date.hour, date.day, date.month, date.year);
    EXPECT_EQ(date, (ModelDate{2001, 5, 1, 1, 0}));
    EXPECT_EQ(interpolator->EndOfData(), 0);
    EXPECT_EQ(interpolator->GetInterpolationMethod(), 1);
    EXPECT_FALSE(interpolator->NeedsElevationRegression());
    // The one hour set above, read back in minutes: 1.0 x 60.
    EXPECT_EQ(interpolator->GetTimeStepMinutes(), 60.0);

    // The result grid under the input's name, nodata everywhere.
    EXPECT_EQ(interpolator->GetResultIndex(), index);
    const GridEntry& entry = run.table[index];
    EXPECT_EQ(entry.gridName, "temperature");
    EXPECT_EQ(entry.fileName, "temperature");
    // The table entry points at the interpolator's own matrix and not at a copy. It is an ASSERT
    // because the loop below reads through this pointer. Rows run 1 to 6 and columns 1 to 8, index
    // 0 being left out.
    ASSERT_EQ(entry.data, interpolator->GetResultGrid());
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) EXPECT_EQ(entry.data[row][column], kGridNodata);
    }

    // The statistics header, entered into the registry.
    const std::string title = "temperature interpolated with idw from stations.txt, zones from zone.asc, weighting "
                              "=  2.0,  maxentf =    10000, control file " +
                              run.common.controlFileName + ", additional columns: 0";
    // The title shows the distance as read, 10000, although for weight 2 the parameters hold its
    // square, 1e8. A change to how the distance is kept must not reach this text.
    EXPECT_EQ(interpolator->GetGridTitle(), title);
    // The title has to be in the registry before this call, which writes the pending headers to
    // their files; the file read next exists because of it.
    WritePendingStatisticHeaders(run.registry.data(), kStatisticsRegistryCapacity);
    const auto lines = testsupport::ReadLines(run.file("out/temperature.stat"));
    // Stops here on another length, since the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\ttot_average");
    EXPECT_EQ(lines[1], "temperature_submodel:" + title);
    EXPECT_EQ(*run.registry[0].nameText, "temperature_submodel:" + title);

    // The checks that follow read the table, the registry and the log, which belong to the run and
    // not to the interpolator, so they can be made after its release.
    interpolator->DeleteModule();
    EXPECT_FALSE(run.table[index].gridName.has_value());
    EXPECT_TRUE(run.registry[0].IsFree());
    // Fetched after DeleteModule so that the entries about the deletion are among them.
    const auto entries = run.Entries();
    // Position of the level 4 entry with this text, so that two entries can be compared by their
    // order in the log.
    const auto at = [&](const std::string& text) {
        return std::find(entries.begin(), entries.end(), Expected(4, text)) - entries.begin();
    };
    EXPECT_LT(at("initializing interpolator for temperature"), at(" (3) Stationen "));
    // The two deletion entries stand directly one after the other. If the first were absent, the
    // left side would be one more than the number of entries, which no position reaches.
    EXPECT_EQ(at("deleting interpolator for temperature") + 1, at("deleting module temperature"));
}

// Each case changes one default section, builds an interpolator from it and looks at the
// parameters it read. A new variant needs only another entry in the table.
TEST(Interpolator, SectionVariants)
{
    // The function `change` edits the section before the control file is prepared; `check` gets
    // the finished interpolator and must not keep it, as it is released right after.
    struct Case {
        std::string what;
        std::function<void(Section&)> change;
        std::function<void(const meteointerpol&)> check;
    };
    // Two columns stand between the date and the stations, in the three header lines as in the
    // data row. If they were not skipped, x and y would be taken for readings. The single data row
    // is the start row, 01:00.
    const std::string twoColumns =
        "two columns\nYYYY MM DD HH a b 500 900\nYYYY MM DD HH a b 100 200\nYYYY MM DD HH a b 300 400\nnames\n"
        "2001 5 1 1 x y 1.5 2.5\n";
    const Case cases[] = {
        {"IDW weight exactly 2: the distance is kept squared", [](Section&) {},
         [](const meteointerpol& m) {
             // (1e4)^2 = 1e8. With weight 2 the squared distance is itself the divisor of the
             // weight, so the limit can be compared with it and no root is needed.
             EXPECT_EQ(m.Parameters().maxDistance, 1e8);
             EXPECT_EQ(m.Parameters().maxDistanceAsRead, 1e4);
         }},
        {"IDW weight 2.5", [](Section& s) { s.idwWeight = "2.5"; },
         [](const meteointerpol& m) {
             // Any other weight leaves the limit unsquared, so code that compares distances with
             // it has to tell the two cases apart.
             EXPECT_EQ(m.Parameters().maxDistance, 1e4);
             EXPECT_NE(m.GetGridTitle().find("weighting =  2.5,  maxentf =    10000"), std::string::npos);
         }},
        {"additional columns and one window key",
         [](Section& s) { s.stationLines = {"two.txt AdditionalColumns=2 xmin = 500"}; },
         [](const meteointerpol& m) {
             const InterpolatorParameters& p = m.Parameters();
             EXPECT_EQ(m.GetStationFile(0).additionalColumns, 2);
             EXPECT_EQ(Values(m.GetStationFile(0)), (std::vector<double>{1.5, 2.5}));
             // One given key leaves the other three at their defaults. These start at the
             // lower-left corner and end one cell beyond the grid: 8 columns give 3500000 + 9 x
             // 100, 6 rows give 5500000 + 7 x 100.
             EXPECT_EQ(p.xmin, 500.0);
             EXPECT_EQ(p.xmax, 3500000.0 + 9 * 100.0);
             EXPECT_EQ(p.ymin, 5500000.0);
             EXPECT_EQ(p.ymax, 5500000.0 + 7 * 100.0);
         }},
        {"method 6 reads two station lines; a later line overrides the window",
         [](Section& s) {
             s.method = "6";
             s.stationLines = {"stations.txt xmax = 7", "stations.txt xmax = 8"};
         },
         [](const meteointerpol& m) {
             EXPECT_EQ(m.StationFileCount(), 2);
             // Both lines name the same file, so the second set of readings must equal the first.
             // The files also share one window, in which the second line's 8 replaces the first
             // line's 7.
             EXPECT_EQ(Values(m.GetStationFile(1)), (std::vector<double>{10.5, -10000.0, 7.2}));
             EXPECT_EQ(m.Parameters().xmax, 8.0);
         }},
        {"method 12 with one number", [](Section& s) { s.method = "12", s.methodLine = "-0.0065 lapse rate"; },
         [](const meteointerpol& m) {
             // Reading stops at the first word, so "lapse rate" is ignored, and the two optional
             // values keep -9999 as the sign that they were not given.
             EXPECT_EQ(m.Parameters().lapseRate, -0.0065);
             EXPECT_EQ(m.Parameters().upperInversion, -9999.0);
             EXPECT_EQ(m.Parameters().fixedUpperLapseRate, -9999.0);
             EXPECT_FALSE(m.Parameters().pType);
         }},
        {"method 12 with three numbers", [](Section& s) { s.method = "12", s.methodLine = "-0.0065 800 -0.003"; },
         [](const meteointerpol& m) {
             EXPECT_EQ(m.Parameters().upperInversion, 800.0);
             EXPECT_FALSE(m.Parameters().pType);
         }},
        {"method 12 P-type", [](Section& s) { s.method = "12", s.methodLine = "-0.0065 800 -0.003 P-type"; },
         [](const meteointerpol& m) { EXPECT_TRUE(m.Parameters().pType); }},
        {"method 10 with five numbers",
         [](Section& s) { s.method = "10", s.methodLine = "800 1500 0.5 2 30000"; },
         [](const meteointerpol& m) {
             // None of the five numbers is a lapse rate, so the field stays at -9999; the fifth
             // number, 30000, is the cluster range.
             EXPECT_EQ(m.Parameters().lapseRate, -9999.0);
             EXPECT_EQ(m.Parameters().clusterRange, 30000.0);
             EXPECT_TRUE(m.NeedsElevationRegression()) << "the application fits the regression first";
         }},
        {"limits in file order", [](Section& s) { s.limits = {"1", "2", "3", "4"}; },
         [](const meteointerpol& m) { EXPECT_EQ(m.Parameters().limits, (std::array<double, 4>{1, 2, 3, 4})); }},
        {"SzenUse 0: the next line is not examined", [](Section& s) { s.scenarios = "0 SzenUse\nnot a number\n"; },
         [](const meteointerpol& m) { EXPECT_TRUE(m.Parameters().scenarioRows.empty()); }},
        {"SzenMeth 3 stores factors",
         [](Section& s) {
             // The first two numbers of a row are kept as they are and the twelve after them are
             // percentages. The first row carries a word behind its 14 numbers, which is ignored.
             s.scenarios = "1 SzenUse\n3 SzenMeth\n2 SzenNum\n10 20 5 0 0 0 0 0 0 0 0 0 0 -50 rest\n"
                           "1 2 3 4 5 6 7 8 9 10 11 12 13 14\n";
         },
         [](const meteointerpol& m) {
             const auto& rows = m.Parameters().scenarioRows;
             ASSERT_EQ(rows.size(), 2u);
             // Rows count from 0 but columns from 1, so the monthly values stand at 3 to 14.
             EXPECT_EQ(rows[0][1], 10.0);
             EXPECT_EQ(rows[0][2], 20.0);
             // A percentage p is stored as 1 + p / 100: 5 becomes 1.05, 0 becomes 1, -50 becomes
             // 0.5 and 14 becomes 1.14. The values without an exact binary form are compared with
             // EXPECT_DOUBLE_EQ.
             EXPECT_DOUBLE_EQ(rows[0][3], 1.05);
             EXPECT_EQ(rows[0][4], 1.0);
             EXPECT_EQ(rows[0][14], 0.5);
             EXPECT_DOUBLE_EQ(rows[1][14], 1.14);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new run for each case, so no grid entry, registry line or log of one case reaches the
        // next. Both station files are written whether or not the case uses them.
        InterpolatorRun run;
        run.Write("stations.txt", meteotest::kStations);
        run.Write("two.txt", twoColumns);
        Section section;
        c.change(section);
        ASSERT_TRUE(run.Prepare({section}));
        int error = -1;
        auto interpolator = run.Make(error);
        ASSERT_EQ(error, 0);
        c.check(*interpolator);
        interpolator->DeleteModule();
    }
}

// Each case spoils one setting and expects three things: the error code, no interpolator with no
// grid entry left behind, and the exact text of the last log entry.
TEST(Interpolator, StartUpFaults)
{
    struct Case {
        std::string what;
        std::function<void(Section&)> change;
        int code;
        std::string message;  // the last FATAL entry
        // Goes into the output_interval section as its fourth line. Two cases replace it: 30 is
        // shorter than an hour and refused by method 2, while 0 means unknown, passes that test
        // and fails later on the absent regression file.
        std::string minutesToIntervalEnd = "60";
    };
    // The messages are compared character for character, so a text changed in the program has to
    // change here too. 0 and 13 lie just outside the range 1..12. Station files are numbered from
    // 0 in the message, so "nr. 1" is the second line; scenario rows and columns count from 1, so
    // the x in "10 20 1 2 x" is column 5.
    const Case cases[] = {
        {"method 0", [](Section& s) { s.method = "0", s.methodLine.clear(); }, err::kInterpolationMethod,
         "error! interpolation method has to range from 1..12 (here: 0) in [temperature]\n"},
        {"method 13", [](Section& s) { s.method = "13", s.methodLine.clear(); }, err::kInterpolationMethod,
         "error! interpolation method has to range from 1..12 (here: 13) in [temperature]\n"},
        {"a word as nodata value", [](Section& s) { s.nodata = "none"; }, err::kControlValue,
         "error in control file, nodata value in ; temperaturenot found!"},
        // d <= 0 would make every value missing; not finite, none.
        {"a negative nodata value", [](Section& s) { s.nodata = "-9999"; }, err::kControlValue,
         "error in control file basin.ctl.intern, nodata value in temperature: -9999 (the station nodata value d must be a positive "
         "number; values at or beyond -d and d are missing)"},
        {"a nodata value of 0", [](Section& s) { s.nodata = "0"; }, err::kControlValue,
         "error in control file basin.ctl.intern, nodata value in temperature: 0 (the station nodata value d must be a positive "
         "number; values at or beyond -d and d are missing)"},
        {"an infinite nodata value", [](Section& s) { s.nodata = "inf"; }, err::kControlValue,
         "error in control file basin.ctl.intern, nodata value in temperature: inf (the station nodata value d must be a positive "
         "number; values at or beyond -d and d are missing)"},
        {"no statistic code", [](Section& s) { s.statistic = "temperature.stat"; }, err::kControlValue,
         "error in control file, name of the statistic result file in ; temperaturenot found!"},
        {"empty station-file line", [](Section& s) { s.stationLines = {"  "}; }, err::kMeteoInputRead,
         "error reading station data file name nr. 0 for interpolation of temperature"},
        {"second station-file line missing of method 8",
         [](Section& s) { s.method = "8", s.stationLines = {"stations.txt", ""}; }, err::kMeteoInputRead,
         "error reading station data file name nr. 1 for interpolation of temperature"},
        {"GIF mapping with four items", [](Section& s) { s.method = "9", s.methodLine = "1 2 127 3"; },
         err::kMeteoInputRead,
         "error reading the required 5 GIF-Mapping parameters f1 (default=8.916787e-5), x1 (0.0767528404), "
         "threshold (127), f2 (default=6.00e-006), x2 (0.098) for interpolation of temperature"},
        {"method 11 with four numbers", [](Section& s) { s.method = "11", s.methodLine = "800 1500 0.5 2"; },
         err::kMeteoInputRead,
         "error reading the required 5 or 6 regression parameters <lower inversion> <upper inversion> <tolerance> "
         "<overlap> <clusterrange> [<lapse rate above upper inversion>] for interpolation of temperature"},
        {"method 12 without a number", [](Section& s) { s.method = "12", s.methodLine = "lapse"; },
         err::kMeteoInputRead,
         "error reading the required parameter \"lapse rate\" and/or optional parameters inversion_hight and fix "
         "upper lapse rate for interpolation of temperature"},
        {"scenario row too short",
         [](Section& s) { s.scenarios = "1\n2\n1\n10 20 1 2 x 4 5 6 7 8 9 10 11 12\n"; }, err::kScenarioRow,
         "error! scenario-data row 1, column 5 in temperature: read error!"},
        {"missing station file", [](Section& s) { s.stationLines = {"missing.txt"}; }, err::kMeteoInputRead,
         "\nerror opening missing.txt"},
        {"method 2 with a 30-minute step", [](Section& s) { s.method = "2"; }, err::kRegressionTimeStep,
         "interpolation method 2 or 3 with externally prepared regression files does not work for time steps less "
         "than one hour - please use interpolation methods 10 or 11 instead",
         "30"},
        {"method 2 with an unknown step is not refused as short: its file is looked for",
         [](Section& s) { s.method = "2"; }, err::kMeteoInputRead, "\nerror opening file regression.txt", "0"},
        {"second station file at other places",
         [](Section& s) { s.method = "6", s.stationLines = {"stations.txt", "moved.txt"}; },
         err::kStationFilesDiffer,
         "\n------- Error 73 in Interpolation input data ---------\nAltitude and/or coordinates of station 2 are "
         "different in\nmeteorological station files moved.txt\nH: 1500,\tX: 1000\tY: 1\nand\nstations.txt\nH: "
         "1500,\tX: 1000\tY: 0\nThese data has to be identical in both files for interpolation method 6\n------- "
         "Program terminated due to input data error ---------\n\n"},
    };
    // A copy of the stations with the y of the second one moved from 0 to 1, the smallest
    // difference the check on two station files must notice. 21 is the length of the text searched
    // for; if kStations no longer held that text, replace would throw.
    std::string moved = meteotest::kStations;
    moved.replace(moved.find("YYYY MM DD HH 0 0 500"), 21, "YYYY MM DD HH 0 1 500");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterpolatorRun run;
        run.Write("stations.txt", meteotest::kStations);
        run.Write("moved.txt", moved);
        Section section;
        c.change(section);
        ASSERT_TRUE(run.Prepare({section}, meteotest::kModelTime,
                                "[output_interval]\n24\n1\n0\n" + c.minutesToIntervalEnd +
                                    "\nDefaultOutputDirectory = out/\n\n"));
        // Taken before the attempt: it is the entry the result grid would get, and it must be free
        // again after the failure.
        const int index = run.table.FirstFreeByGridName();
        // Starts at 0 here, the opposite of the tests that expect success, so an error code that
        // was never set cannot pass.
        int error = 0;
        auto interpolator = run.Make(error);
        EXPECT_EQ(error, c.code);
        EXPECT_EQ(interpolator, nullptr);
        // A failed start-up leaves no grid entry pointing into freed memory.
        EXPECT_FALSE(run.table[index].gridName.has_value());
        const auto entries = run.Entries();
        // Calling back() on an empty list is undefined, so the case ends here when nothing was
        // logged.
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), Expected(0, c.message));
    }
}

TEST(Interpolator, GridsItNeeds)
{
    // Without "RelCellArea" (an empty grid table): 74.
    {
        // Built by hand without the fixture run, because the grid table has to be empty. The
        // settings hold pointers to the log and the table, which are therefore declared first and
        // outlive them.
        settingstest::LoggedRun run;
        GridTable table;
        ModelSettings s;
        s.log = &run.log;
        s.gridTable = &table;
        s.geometry.ncols = 8;
        s.geometry.nrows = 6;
        s.lastRow = 6;
        EXPECT_EQ(testsupport::CodeOf([&] { meteointerpol m(s, 60.0, "temperature", 1); }), err::kNoRelCellArea);
        EXPECT_EQ(run.Entries().back(),
                  Expected(0, "\n-----------------------------------------------------------\nOrvan-NRX no longer "
                              "works without a RelCellArea-Grid.\nIf this message appears, then something is wrong "
                              "with the code,\nso please contact the author.\n--------------------------------------"
                              "---------------------\n\n"));
    }
    // With spin-up on, the response-unit grids are required.
    {
        InterpolatorRun run;
        run.Write("stations.txt", meteotest::kStations);
        ASSERT_TRUE(run.Prepare({Section{}}));
        // Set after Prepare, on the settings the interpolator is about to be built from. The grids
        // it then asks for are not registered by this test.
        run.common.spinUpSwitch = 1;
        int error = 0;
        run.Make(error);
        EXPECT_EQ(error, err::kGridRequired);
    }
}

TEST(Interpolator, MonthlyScenarioGrid)
{
    std::string months;
    // The names stand in month order, so the fifth line is May, the month of the start date.
    // other.asc is not written by this test: a start without error shows that the other months'
    // files are not needed yet. The word after each name must be dropped.
    for (int m = 1; m <= 12; ++m) months += (m == 5 ? "may.asc" : "other.asc") + std::string(" month\n");
    Section section;
    section.scenarios = "1 SzenUse\n5 SzenMeth\n" + months;
    {
        InterpolatorRun run;
        run.Write("stations.txt", meteotest::kStations);
        // Each cell holds its own place as 10 x row + column, so cell (3, 4) must read 34; swapped
        // or shifted indices would give another number.
        run.WriteGrid("may.asc", [](int row, int column) { return 10 * row + column; });
        ASSERT_TRUE(run.Prepare({section}));
        int error = -1;
        auto interpolator = run.Make(error);
        ASSERT_EQ(error, 0);
        const int index = interpolator->GetScenarioIndex();
        // The result grid is entered first and the scenario grid takes the next free entry,
        // directly behind it in this table.
        EXPECT_EQ(index, interpolator->GetResultIndex() + 1);
        EXPECT_EQ(run.table[index].gridName, "scenariogrid_temperature");
        EXPECT_EQ(run.table[index].writeMode, 0);
        EXPECT_EQ(run.table[index].data[3][4], 34.0);
        interpolator->DeleteModule();
        // The scenario grid's entry is given back together with the result grid's.
        EXPECT_FALSE(run.table[index].gridName.has_value());
    }
    // No free entry left for the scenario grid.
    {
        InterpolatorRun run;
        run.Write("stations.txt", meteotest::kStations);
        // The grid file is there, so a full table is what stops the start and not an absent file.
        run.WriteGrid("may.asc", [](int, int) { return 1; });
        ASSERT_TRUE(run.Prepare({section}));
        const int result = run.table.FirstFreeByGridName();
        // A name alone makes an entry count as occupied. The entry for the result stays free, so
        // the table runs out at the second grid, the scenario's.
        for (int i = result + 1; i <= kLastGridIndex; ++i) run.table[i].gridName = "taken";
        int error = 0;
        std::unique_ptr<meteointerpol> made;
        // Constructed directly with the index found above, inside CodeOf, which turns the failure
        // into its error code; `made` is declared outside and stays empty.
        error = testsupport::CodeOf(
            [&] { made = std::make_unique<meteointerpol>(run.common, 60.0, "temperature", result); });
        EXPECT_EQ(error, err::kNoFreeGrid);
        EXPECT_EQ(run.Entries().back(), Expected(0, "no more free grids in memeory, (max. 1000)!"));
        // C++ does not run the destructor of an object whose constructor failed, so the result
        // entry has to be released on the failure path itself.
        EXPECT_FALSE(run.table[result].gridName.has_value());
    }
}

}  // namespace meteoint_test
