// Advancing an interpolator on the settings of the fixture basin: rewind
// for every kind of input, the early end of Ctrl-C, the dates checked at
// each step and the step line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "meteo/meteoint.h"
#include "meteo/regression_file.h"
#include "meteo_test_support.h"

namespace meteoint_advance_test {

using meteotest::InterpolatorRun;
using meteotest::Section;
using settingstest::Expected;

namespace {

// Collects the five output arguments of GetActualDate into one ModelDate, so that a test can
// compare the whole date at once.
ModelDate DateOf(meteointerpol& m)
{
    ModelDate d;
    m.GetActualDate(d.minute, d.hour, d.day, d.month, d.year);
    return d;
}

// The first value after the date equals the hour and the other ten are the same in each row, so a
// record can be told by that value alone. Hours are not carried into the next day as
// HourlyStations does, so `last` has to stay below 24.
std::string RegressionText(int first, int last)
{
    std::string text = "jr mo\n";
    for (int h = first; h <= last; ++h) {
        text += "2001 5 1 " + std::to_string(h) + " " + std::to_string(h) + " 2 3 4 5 6 7 8 9 10 11\n";
    }
    return text;
}

// Exposes the input georeference the grid list sets.
class GeoreferenceProbe : public meteointerpol {
public:
    using meteointerpol::meteointerpol;
    double OriginX() const { return inputOriginX; }
    double OriginY() const { return inputOriginY; }
    double CellSize() const { return inputCellSize; }
    // Hands out the pointer itself, which lets a test check that the grid is the very one held in
    // the table and not a copy.
    double** Reference() const { return inputReferenceGrid; }
};

}  // namespace

// After RewindInput the next ReadNextTimeStep has to deliver the start record again, not the one
// after it. The test runs each kind of input to its end, rewinds, and compares both date and data
// with what the constructor had loaded.
TEST(InterpolatorAdvance, RewindReturnsTheStartRecord)
{
    struct Case {
        std::string what;
        Section section;
        std::function<double(const meteointerpol&)> value;  // a value of the current data set
    };
    Section stations;
    Section regression;
    regression.method = "2";
    regression.methodLine = "regression.txt";
    Section gridList;
    gridList.method = "9";
    gridList.stationLines = {"list.txt"};
    gridList.methodLine = "1 2 127 3 4";
    // Each value has to differ between neighbouring hours, or the last check of the loop could not
    // tell a moved record from a stuck one. The station value rises by 1 per hour, the regression
    // value goes from 0 to 1, and the grid name from t10 to t11, whose number is read after
    // dropping the "t".
    const Case cases[] = {
        {"station file", stations, [](const meteointerpol& m) { return m.GetStationFile(0).currentValues[1]; }},
        {"regression file", regression, [](const meteointerpol& m) { return m.GetRegressionFile().parameters[1]; }},
        {"grid list", gridList,
         [](const meteointerpol& m) { return std::stod(m.GetGridList().gridName.substr(1)); }},
    };
    std::string list = "list\nYYYY MM DD HH 100\nYYYY MM DD HH 3500000\nYYYY MM DD HH 5500000\nfiles\n";
    // Hour 24 becomes 2 May 00:00 (1 + 24 / 24 = 2, 24 % 24 = 0). The names run from t10 to t34.
    for (int h = 0; h <= 24; ++h) list += "2001 5 " + std::to_string(1 + h / 24) + " " + std::to_string(h % 24) +
                                          " t" + std::to_string(10 + h) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterpolatorRun run;
        // All three files are written for each case, so the section alone decides which of them is
        // read.
        run.Write("stations.txt", meteotest::HourlyStations(0, 24));
        run.Write("regression.txt", RegressionText(0, 10));
        run.Write("list.txt", list);
        ASSERT_TRUE(run.Prepare({c.section}, meteotest::kModelTimeFromMidnight));
        // Starting from -1 means the check for 0 passes only when Make has really set the code.
        int error = -1;
        auto m = run.Make(error);
        ASSERT_EQ(error, 0);
        const ModelDate start{2001, 5, 1, 0, 0};
        // The constructor already loads the record of the model start; no ReadNextTimeStep is
        // needed before the first step.
        EXPECT_EQ(DateOf(*m), start);
        const double startValue = c.value(*m);
        int steps = 0;
        // The limit of 20 keeps the test from running forever should the end never be reported.
        while (m->EndOfData() == 0 && steps < 20) {
            m->ReadNextTimeStep();
            ++steps;
        }
        // Five advances lead from 00:00 to 05:00. The sixth meets the model end, sets the end flag
        // and leaves the date at 05:00, although the input files hold later rows.
        EXPECT_EQ(steps, 6) << "00:00 to 05:00, then the end";
        EXPECT_EQ(DateOf(*m), (ModelDate{2001, 5, 1, 5, 0}));
        m->RewindInput();
        EXPECT_EQ(m->EndOfData(), 0);
        m->ReadNextTimeStep();
        EXPECT_EQ(DateOf(*m), start);
        EXPECT_EQ(c.value(*m), startValue);
        m->ReadNextTimeStep();
        EXPECT_EQ(DateOf(*m), (ModelDate{2001, 5, 1, 1, 0}));
        EXPECT_NE(c.value(*m), startValue);
        m->DeleteModule();
    }
}

// StoreLastDate moves the end date to the current record, here from 20:00 to 12:00. The record of
// 12:00 stays usable, because the end is reported only by the advance that follows.
TEST(InterpolatorAdvance, CancelWithNextIntervalEndsAtTheNextAdvance)
{
    InterpolatorRun run;
    std::string stations = "s\nYY MM DD HH 1\nYY MM DD HH 0\nYY MM DD HH 0\nn\n";
    // The two-digit year 95 has to come out as 1995 to match the model time and the dates expected
    // below.
    for (int h = 10; h <= 20; ++h) stations += "95 05 10 " + std::to_string(h) + " 1\n";
    run.Write("stations.txt", stations);
    ASSERT_TRUE(run.Prepare({Section{}}, "[model_time]\n10\n10\n5\n1995\n20\n10\n5\n1995\n"));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    m->ReadNextTimeStep();
    m->ReadNextTimeStep();
    EXPECT_EQ(DateOf(*m), (ModelDate{1995, 5, 10, 12, 0}));
    m->StoreLastDate();
    EXPECT_EQ(m->GetEndDate(), (ModelDate{1995, 5, 10, 12, 0}));
    // Not yet at the end: the current step can still be finished.
    EXPECT_EQ(m->EndOfData(), 0);
    m->ReadNextTimeStep();
    EXPECT_EQ(m->EndOfData(), 1);
    // The file has a row for 13:00, but the advance that meets the new end keeps the date.
    EXPECT_EQ(DateOf(*m), (ModelDate{1995, 5, 10, 12, 0}));
}

// Interpolate receives the date of the step and compares it with the date of the loaded record.
// Reading and interpolating therefore have to alternate: the first two calls match, the third asks
// for 02:00 while the record is still that of 01:00.
TEST(InterpolatorAdvance, StepChecksTheDateAndWritesTheResultGrid)
{
    InterpolatorRun run;
    run.Write("stations.txt", meteotest::HourlyStations(0, 24));
    Section section;
    section.writeCode = "1";
    // A log output interval of 1 hour makes the hourly steps write their step line, which the last
    // check counts.
    ASSERT_TRUE(run.Prepare({section}, meteotest::kModelTimeFromMidnight, meteotest::OutputInterval(1, 60)));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    m->SetTimeStepHours(1.0);
    const ModelDate start{2001, 5, 1, 0, 0};
    m->ComputeElevationRegression(0);
    m->Interpolate(start);
    EXPECT_EQ(m->GetCurrentStepDate(), start);
    m->WriteResultGrids();
    const auto cells = run.ReadAsciiGrid("out/temperature");
    ASSERT_EQ(cells.size(), 7u);
    ASSERT_EQ(cells[3].size(), 9u) << testsupport::ReadFile(run.file("out/temperature"));
    // With nodata 9999 the marker is -9999 - 1 = -10000, which lies below the section's lower
    // limit of -100 and is raised to it.
    EXPECT_EQ(cells[3][4], -100.0) << "no station within 10 km: the marker -B - 1, then the lower limit";
    m->ReadNextTimeStep();
    m->Interpolate(ModelDate{2001, 5, 1, 1, 0});

    const std::string rule(77, '-');
    // No ReadNextTimeStep came before this call, so the dates differ by one hour and the step
    // fails.
    EXPECT_EQ(testsupport::CodeOf([&] { m->Interpolate(ModelDate{2001, 5, 1, 2, 0}); }), err::kMeteoDateMismatch);
    const auto entries = run.Entries();
    EXPECT_EQ(entries.back(),
              Expected(0, rule + "\nerror in date columns of temperature\n\nfirst Meteo data set (this is the set from "
                                 "which data is get:\n1.5.2001 2:0 h\n\nbut in temperature:\n1.5.2001 1:0 h\n\n" +
                                 rule + "\n"));
    // Exactly one line for 01:00: the refused call must not write the line of the loaded record a
    // second time.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), Expected(4, meteotest::StepLine("temperature", 1))), 1);
}

// Method 3 reads a station file and a regression file side by side, and their dates have to agree
// after each advance. Both hold 00:00, so building succeeds. The first advance then brings 01:00
// from one and 02:00 from the other, and ReadNextTimeStep itself fails, before any interpolation.
TEST(InterpolatorAdvance, IdwWithRegressionKeepsBothFilesInStep)
{
    InterpolatorRun run;
    run.Write("stations.txt", meteotest::HourlyStations(0, 24));
    // The regression file lacks 01:00.
    std::string regression = RegressionText(0, 5);
    // Cuts from the start of the 01:00 row to the start of the 02:00 row, which is exactly one
    // line. The space after the hour belongs to the search text, so that hour 1 would not also
    // match 10 or later.
    regression.erase(regression.find("2001 5 1 1 "), regression.find("2001 5 1 2 ") - regression.find("2001 5 1 1 "));
    run.Write("regression.txt", regression);
    Section section;
    section.method = "3";
    ASSERT_TRUE(run.Prepare({section}, meteotest::kModelTimeFromMidnight));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(testsupport::CodeOf([&] { m->ReadNextTimeStep(); }), err::kMeteoDateMismatch);
    const std::string rule(77, '-');
    EXPECT_EQ(run.Entries().back(),
              Expected(0, rule + "\nerror in date column of temperature for IDW*Regress \n\nDate from station/regress "
                                 "file stations.txt:\n1.5.2001 1 h\n\nbut date from regres file regression.txt:\n"
                                 "1.5.2001 2 h\n\n" +
                                 rule + "\n"));
}

TEST(InterpolatorAdvance, GridListGeoreference)
{
    InterpolatorRun run;
    // The first number of the three header lines gives cell size, x origin and y origin, in this
    // order.
    run.Write("list.txt", "list\nYYYY MM DD HH 250 1\nYYYY MM DD HH 3400000 2\nYYYY MM DD HH 5400000 3\nfiles\n"
                          "2001 5 1 0 a.asc\n");
    Section section;
    section.method = "9";
    section.stationLines = {"list.txt"};
    section.methodLine = "1 2 127 3 4";
    ASSERT_TRUE(run.Prepare({section}, meteotest::kModelTimeFromMidnight));
    // Built directly rather than with run.Make, which returns the base class and so could not
    // offer the probe's accessors.
    GeoreferenceProbe m(run.common, 60.0, "temperature", run.table.FirstFreeByGridName());
    EXPECT_EQ(m.CellSize(), 250.0);
    EXPECT_EQ(m.OriginX(), 3400000.0);
    EXPECT_EQ(m.OriginY(), 5400000.0);
    // Compares addresses: the reference grid is the data of table entry 1 itself.
    EXPECT_EQ(m.Reference(), run.table[1].data);
    EXPECT_EQ(m.GetGridList().gridName, "a.asc");
    // The listed grid is read whole: the result grid has every row.
    EXPECT_EQ(run.table[m.GetResultIndex()].firstRow, 1);
    EXPECT_EQ(run.table[m.GetResultIndex()].lastRow, 6);
    m.DeleteModule();
}

// A line is due when the hour of the step plus hourShift is a multiple of the interval. With
// interval 24, 23:45 + 0.25 h gives 24 and a line, while 23:30 gives 23.75 and none. Hour 0 with
// shift 0 would be a multiple too but is left out, and interval 0 turns the lines off.
TEST(InterpolatorStepLine, WhenAndHow)
{
    struct Case {
        int interval;      // [h]
        double step;       // [min]
        double hourShift;  // [h]
        ModelDate date;
        std::optional<std::string> line;
    };
    // Names are right-aligned to 20 characters: 9 blanks and the 11 letters of "temperature".
    const std::string name = std::string(9, ' ') + "temperature";
    const Case cases[] = {
        {1, 60, 1, {2001, 3, 5, 12, 0}, name + " 5.3.2001 12. h "},
        {1, 15, 0.25, {2001, 3, 5, 12, 45}, name + " 5.3.2001 12:45 h "},
        {24, 60, 1, {2001, 3, 5, 23, 0}, name + " 5.3.2001 23. h "},  // the step ends at 24:00
        {24, 60, 1, {2001, 3, 5, 12, 0}, std::nullopt},
        {24, 60, 0, {2001, 3, 5, 0, 0}, std::nullopt},  // hour 0 never
        {24, 15, 0.25, {2001, 3, 5, 23, 45}, name + " 5.3.2001 23:45 h "},
        {24, 15, 0.25, {2001, 3, 5, 23, 30}, std::nullopt},
        {0, 60, 1, {2001, 3, 5, 23, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InterpolatorStepLine("temperature", c.date, c.interval, c.step, c.hourShift, false), c.line)
            << c.interval << " " << c.step << " " << c.date.hour << ":" << c.date.minute;
    }
    EXPECT_EQ(InterpolatorStepLine("temperature", {2001, 3, 5, 12, 0}, 1, 60, 1, true),
              name + " 5.3.2001 12. h using scenarios!");
    // A name longer than the 20 characters is neither cut nor padded.
    EXPECT_EQ(InterpolatorStepLine(std::string(25, 'n'), {2001, 3, 5, 12, 0}, 1, 60, 1, false),
              std::string(25, 'n') + " 5.3.2001 12. h ");
}

}  // namespace meteoint_advance_test

namespace meteoint_advance_test {

// The station records follow one another by the model step the application
// hands over (SetModelTimeStep); before it only by date. Early ends warn and
// keep the date; the two files of method 6 then need not agree.
TEST(InterpolatorAdvance, StationRecordsOneModelStepApart)
{
    struct Case {
        std::string what;
        int modelStep;  // 0: not handed over
        std::string method;
        std::string a;
        std::string b;  // the second file of method 6
        int code;       // -1: ends without error
        std::string message;  // the last entry: FATAL, or WARNING when the code is -1
        ModelDate last;
    };
    using meteotest::HourlyStations;
    const std::string kEarlyA =
        "the data of temperature end before the end date of the model: a.txt holds no row after 1.5.2001 03:00 "
        "(line 9); the input ends there";
    const Case cases[] = {
        {"a gap, the model step known", 60, "1", HourlyStations(0, 8, 2), "", err::kMeteoDateMismatch,
         "station file a.txt, line 8: the row of 1.5.2001 03:00 does not lie one time step (60 min) after the row "
         "before, of 1.5.2001 01:00 (line 7; input temperature)",
         {}},
        {"a gap, the model step not known", 0, "1", HourlyStations(0, 8, 2), "", -1, "", {2001, 5, 1, 5, 0}},
        {"daily rows, a daily step", 1440, "1", HourlyStations(0, 0) + "2001 05 02 00 1 2 3\n", "", -1, "",
         {2001, 5, 2, 0, 0}},
        {"the file ends early", 60, "1", HourlyStations(0, 3), "", -1, kEarlyA, {2001, 5, 1, 3, 0}},
        {"method 6, the first file ends early", 60, "6", HourlyStations(0, 3), HourlyStations(0, 8), -1, kEarlyA,
         {2001, 5, 1, 3, 0}},
        {"method 6, the second file ends early", 60, "6", HourlyStations(0, 8), HourlyStations(0, 3), -1,
         "the data of temperature end before the end date of the model: b.txt holds no row after 1.5.2001 03:00 "
         "(line 9); the input ends there",
         {2001, 5, 1, 4, 0}},
        {"method 6, a gap in the second file", 60, "6", HourlyStations(0, 8), HourlyStations(0, 8, 3),
         err::kMeteoDateMismatch,
         "station file b.txt, line 9: the row of 1.5.2001 04:00 does not lie one time step (60 min) after the row "
         "before, of 1.5.2001 02:00 (line 8; input temperature)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterpolatorRun run;
        run.Write("a.txt", c.a);
        // Written empty for the cases with one file; only method 6 names it in its section.
        run.Write("b.txt", c.b);
        Section section;
        section.method = c.method;
        section.stationLines = {"a.txt"};
        if (c.method == "6") section.stationLines.push_back("b.txt");
        ASSERT_TRUE(run.Prepare({section}, meteotest::kModelTimeFromMidnight));
        int error = -1;
        auto m = run.Make(error);
        ASSERT_EQ(error, 0);
        // Has to come before the first advance for the spacing of the rows to be checked. It is
        // called with 0 too, and the case with a gap shows that 0 leaves the check off.
        m->SetModelTimeStep(c.modelStep);
        // The whole loop runs inside CodeOf, so the first failing advance ends it and gives its
        // code; -1 means that no advance failed.
        const int code = testsupport::CodeOf([&] {
            for (int k = 0; k < 20 && m->EndOfData() == 0; ++k) m->ReadNextTimeStep();
        });
        EXPECT_EQ(code, c.code);
        if (c.code < 0) {
            EXPECT_EQ(m->EndOfData(), 1);
            EXPECT_EQ(DateOf(*m), c.last);
        }
        const auto entries = run.Entries();
        // An empty message means that the case makes no demand on the log.
        if (!c.message.empty()) {
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back(), Expected(c.code < 0 ? 2 : 0, c.message));
        }
        m->DeleteModule();
    }
}

// The date check of the step says when the dates parted because an input's
// data ended early.
TEST(InterpolatorAdvance, DateMismatchAfterAnEarlyEndSaysSo)
{
    struct Case {
        std::string what;
        ModelDate stepDate;
        std::string cause;
    };
    // Both cases hold the record of 03:00, the last in the file. A step date of 04:00 lies after
    // it, and the input's own end is named as the cause. A step date of 02:00 lies before it, so
    // the first input is suspected instead.
    const Case cases[] = {
        {"this input ended", {2001, 5, 1, 4, 0},
         "the data of temperature ended at 1.5.2001 03:00 (see its WARNING)\n\n"},
        {"the first input is behind", {2001, 5, 1, 2, 0},
         "the step date (of the first input) is behind temperature: the data of the first input may have ended (see "
         "a WARNING above)\n\n"},
    };
    const std::string rule(77, '-');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InterpolatorRun run;
        run.Write("stations.txt", meteotest::HourlyStations(0, 3));
        ASSERT_TRUE(run.Prepare({Section{}}, meteotest::kModelTimeFromMidnight));
        int error = -1;
        auto m = run.Make(error);
        ASSERT_EQ(error, 0);
        m->SetModelTimeStep(60);
        for (int k = 0; k < 3; ++k) m->ReadNextTimeStep();
        // Only the first case takes this fourth advance: it finds no further row, marks the end
        // and leaves the date at 03:00.
        if (c.stepDate.hour == 4) m->ReadNextTimeStep();  // the end
        EXPECT_EQ(DateOf(*m), (ModelDate{2001, 5, 1, 3, 0}));
        EXPECT_EQ(testsupport::CodeOf([&] { m->Interpolate(c.stepDate); }), err::kMeteoDateMismatch);
        // Hour and minute are printed without padding in this message, so 04:00 reads "4:0 h".
        const std::string step = "1.5.2001 " + std::to_string(c.stepDate.hour) + ":0 h";
        // The cause stands between the date of the input and the closing rule; a plain mismatch,
        // as in StepChecksTheDateAndWritesTheResultGrid, has nothing there.
        EXPECT_EQ(run.Entries().back(),
                  Expected(0, rule + "\nerror in date columns of temperature\n\nfirst Meteo data set (this is the set "
                                     "from which data is get:\n" +
                                  step + "\n\nbut in temperature:\n1.5.2001 3:0 h\n\n" + c.cause + rule + "\n"));
        m->DeleteModule();
    }
}

}  // namespace meteoint_advance_test
