// Station files: the header, the missing-value rule, the start-date search,
// the block buffer and the step to the next record.
#include "meteo/station_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/test_support.h"

namespace station_file_test {

using settingstest::Expected;

namespace {

// A reading counts as valid strictly between -9999 and 9999. Anything else is held as -d - 1, here
// -10000, which is the number the tests look for in place of a missing value.
constexpr StationNodata kNodata{9999.0};
constexpr ModelDate kStart{2001, 5, 1, 1, 0};
// Lies after every row the tests write, so with this end date only the end of the file or an end
// marker can end the data. That also makes such an end an early one, which NextRecord warns about.
constexpr DateKey kNoEnd = MakeDateKey(3000, 1, 1, 0, 0);

// Serves as a plain object and not as a gtest fixture: the tests build a new one for each table
// case, so station state and log entries of one case cannot leak into the next.
struct StationFileTest : settingstest::LoggedRun {
    StationFile station;

    // Writes the file and reads its header.
    void Open(const std::string& text, int additionalColumns = 0)
    {
        Write("s.txt", text);
        station.name = "s.txt";
        station.additionalColumns = additionalColumns;
        // NextRecord compares the distance between two rows with this step. A test that needs
        // another step sets it again after Start, because Open puts it back to 60.
        station.stepMinutes = 60.0;  // hourly rows
        // A value no row can hold, so a date found equal to the start date later must have been
        // set by the search.
        station.date = ModelDate{-10000, -10000, -10000, -10000, -10000};
        station.AnalyseHeader(log, "temperature", kNodata);
    }
    // The header, the search for `start` and the buffer, as the
    // interpolator's construction does them.
    void Start(const std::string& text, const ModelDate& start = kStart, int additionalColumns = 0)
    {
        Open(text, additionalColumns);
        // Has to follow the header: the search reads whole rows, and the header tells how many
        // station values a row has and whether a minute column stands before them. Afterwards the
        // start row is the current record.
        station.SeekStartDate(log, "temperature", start, kNodata);
        station.SetRewindToStart();
        station.AllocateBuffer();
    }
    // Hands out records until the data end; their dates and lines.
    std::vector<std::pair<ModelDate, int64_t>> Advance(DateKey end = kNoEnd, int limit = 100)
    {
        std::vector<std::pair<ModelDate, int64_t>> records;
        // The limit is tested first, so that reaching it does not consume one more record, and it
        // keeps a reader that never reports an end from hanging the test. The start record is not
        // among the results after Start, since it is already current; after a Rewind it is the
        // first one.
        while (static_cast<int>(records.size()) < limit && !station.NextRecord(log, end, kNodata)) {
            // Date and line are copied out at once because the next call to NextRecord overwrites
            // them in the station.
            records.emplace_back(station.date, station.currentLine);
        }
        return records;
    }
    // The code thrown while handing out every record (-1: none).
    int CodeOfAdvance()
    {
        return settingstest::ErrorCodeOf([&] { Advance(); });
    }
    std::vector<double> Values() const
    {
        // Station arrays are 1-based; element 0 belongs to no station and is dropped, so the
        // result compares directly with a list of the row's values.
        return std::vector<double>(station.currentValues.begin() + 1, station.currentValues.end());
    }
};

std::string Header(const std::string& labels, const std::vector<std::string>& altitudes)
{
    std::string a, x, y;
    for (size_t k = 0; k < altitudes.size(); ++k) {
        a += " " + altitudes[k];
        x += ' ';
        x += std::to_string(1000 * k);
        y += " 0";
    }
    return "free text\n" + labels + a + "\n" + labels + x + "\n" + labels + y + "\nnames\n";
}

// Rows of 1.5.2001 from `firstHour` on, n values each: hour + station / 10.
std::string Rows(int firstHour, int count, int stations)
{
    std::string text;
    for (int h = firstHour; h < firstHour + count; ++h) {
        // Hours from 24 on run into the following days: h = 25 becomes day 2, hour 1. The month
        // stays 5, so the rows are real dates only up to the end of May; the largest use, 120
        // rows, ends on 5 May at 23:00.
        const int day = 1 + h / 24;
        text += "2001 5 ";
        text += std::to_string(day);
        text += ' ';
        text += std::to_string(h % 24);
        for (int s = 1; s <= stations; ++s) {
            text += ' ';
            // Makes each value tell its row and station: hour 3, station 2 gives 3.2.
            // std::to_string writes six decimals, "3.200000", which is enough to read the same
            // tenth back.
            text += std::to_string(h + s / 10.0);
        }
        text += "\n";
    }
    return text;
}

}  // namespace

TEST(StationHeader, LabelsMinuteColumnAndStations)
{
    struct Case {
        std::string line2;
        int additionalColumns;
        bool minute;
        std::vector<double> altitudes;
    };
    const Case cases[] = {
        {"YY MM DD HH mm 2150 1730 980", 0, true, {2150, 1730, 980}},
        {"YYYY MM DD HH code 800 900", 1, false, {800, 900}},
        {"YYYY\tMM\tDD\tHH\tmm\t500\r", 0, true, {500}},
        {"YYYY MM DD HH 12abc -3.5m 7e2", 0, false, {12, -3.5, 700}},  // the number at the start of a token
    };
    for (const Case& c : cases) {
        StationFileTest t;
        const size_t n = c.altitudes.size();
        // Lines 3 and 4 with the same labels and n values.
        std::string prefix = c.additionalColumns > 0 ? "YY MM DD HH code" : "YY MM DD HH";
        if (c.minute) prefix += " mm";
        std::string rest;
        // Coordinates are written as 1, 2, ... n, so that station k must have x = k and a shift by
        // one column shows at once.
        for (size_t k = 0; k < n; ++k) {
            rest += ' ';
            rest += std::to_string(k + 1);
        }
        t.Open("text\n" + c.line2 + "\n" + prefix + rest + "\n" + prefix + rest + "\nnames\n", c.additionalColumns);
        EXPECT_EQ(t.station.minuteColumn, c.minute) << c.line2;
        ASSERT_EQ(t.station.stationCount, static_cast<int>(n)) << c.line2;
        for (size_t k = 1; k <= n; ++k) {
            EXPECT_EQ(t.station.altitudes[k], c.altitudes[k - 1]) << c.line2;
            EXPECT_EQ(t.station.x[k], static_cast<double>(k)) << c.line2;
            EXPECT_EQ(t.station.currentValues[k], -10000.0) << "starts missing";
        }
    }
}

TEST(StationHeader, CoordinateLinesMustHaveTheLayoutOfLineTwo)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"t\nYYYY MM DD HH 500 1500 900\nYYYY MM DD HH 0 1000\nYYYY MM DD HH 0 0 500\nn\n",
         "station file s.txt: line 3 does not hold 3 values like line 2"},
        {"t\nYYYY MM DD HH 500 1500 900\nYYYY MM DD HH 0 1000 2000\nYYYY MM DD HH 0 0 500 7\nn\n",
         "station file s.txt: line 4 does not hold 3 values like line 2"},
        {"t\nYYYY MM DD HH mm 500\nYYYY MM DD HH 0\nYYYY MM DD HH mm 0\nn\n",
         "station file s.txt: line 3 does not hold 1 values like line 2"},
        {"t\nYYYY MM DD HH 500\n", "station file s.txt: line 3 does not hold 1 values like line 2"},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.Open(c.text); }), err::kMeteoInputRead) << c.text;
        const auto entries = t.Entries();
        ASSERT_FALSE(entries.empty());
        // The fatal message is the last entry; the progress entries of the header analysis may
        // stand before it.
        EXPECT_EQ(entries.back(), Expected(0, c.message));
    }
}

TEST(StationHeader, AValueThatDoesNotStartWithANumberIsFatal)
{
    // Today's word would be an altitude or coordinate of 0.
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"t\nYYYY MM DD HH 720 1080 high\nYYYY MM DD HH 0 1 2\nYYYY MM DD HH 0 1 2\nn\n",
         "station file s.txt, line 2: \"high\" does not start with a number (altitude of station 3)"},
        // "mmx" is no minute label: a station whose altitude is a word.
        {"t\nYY MM DD HH mmx 2150\nYY MM DD HH 1 2\nYY MM DD HH 1 2\nn\n",
         "station file s.txt, line 2: \"mmx\" does not start with a number (altitude of station 1)"},
        {"t\nYYYY MM DD HH 720 1080\nYYYY MM DD HH 603750 x600250\nYYYY MM DD HH 0 1\nn\n",
         "station file s.txt, line 3: \"x600250\" does not start with a number (x of station 2)"},
        {"t\nYYYY MM DD HH 720 1080\nYYYY MM DD HH 0 1\nYYYY MM DD HH - 1\nn\n",
         "station file s.txt, line 4: \"-\" does not start with a number (y of station 1)"},
        {"t\nYYYY MM DD HH 720 nan\nYYYY MM DD HH 0 1\nYYYY MM DD HH 0 1\nn\n",
         "station file s.txt, line 2: \"nan\" does not start with a number (altitude of station 2)"},
        {"t\nYYYY MM DD HH 720 1e999\nYYYY MM DD HH 0 1\nYYYY MM DD HH 0 1\nn\n",
         "station file s.txt, line 2: \"1e999\" does not start with a number (altitude of station 2)"},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.Open(c.text); }), err::kMeteoInputRead) << c.text;
        const auto entries = t.Entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), Expected(0, c.message));
    }
}

TEST(StationHeader, MissingFileAndLongTokens)
{
    StationFileTest t;
    // Set directly and not through Open, which would write a file and give the station its name.
    t.station.name = "none.txt";
    EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.station.AnalyseHeader(t.log, "temperature", kNodata); }),
              err::kMeteoInputRead);
    EXPECT_EQ(t.Entries().back(), Expected(0, "\nerror opening none.txt"));

    // Labels, additional columns and values of any length.
    StationFileTest longTokens;
    const std::string label(3000, 'Y');
    const std::string column(3000, 'c');
    // 3000 characters that still mean exactly 5.0, so a token cut at some length or split in two
    // would show in the value or in the station count.
    const std::string value = "5." + std::string(2998, '0');
    const std::string line = label + " MM DD HH " + column + " " + value + " 7\n";
    longTokens.Start("free\n" + line + line + line + std::string(3000, 'n') + "\n2001 05 01 01 " + column + " 1.5 " +
                         value + "\n",
                     kStart, 1);
    EXPECT_EQ(longTokens.station.stationCount, 2);
    EXPECT_EQ(longTokens.station.altitudes[1], 5.0);
    EXPECT_EQ(longTokens.station.y[2], 7.0);
    EXPECT_EQ(longTokens.Values(), (std::vector<double>{1.5, 5.0}));
}

// Both bounds are themselves missing, and all missing readings become the one value -d - 1. With d
// = 100 the readings -100.5, -100 and 100 are all held as -101, while 99.5 stays as it is.
TEST(StationValues, MissingValueRule)
{
    struct Case {
        double d;
        double value;
        double stored;
    };
    // At or below -d and at or above d a reading is missing: a gauge's
    // -9999 must not become a temperature.
    const Case cases[] = {
        {9999, 12.5, 12.5},       {9999, -10000, -10000},   {9999, -9999, -10000},  {9999, -9998.5, -9998.5},
        {9999, 9998.5, 9998.5},   {9999, 9999, -10000},     {9999, 10000, -10000},  {100, -100.5, -101},
        {100, -100, -101},        {100, 100, -101},         {100, 99.5, 99.5},
    };
    for (const Case& c : cases) {
        const StationNodata rule{c.d};
        EXPECT_EQ(rule.Screen(c.value), c.stored) << c.d << " " << c.value;
        // Checks that the stored form is still recognised: -101 is not above -100 - 1 and so is
        // invalid, 99.5 is above it and valid.
        EXPECT_EQ(rule.IsValid(rule.Screen(c.value)), c.stored > -c.d - 1) << c.d << " " << c.value;
    }
}

// The start date must equal the date of a row. The search does not settle for the nearest one: a
// date before the first row, after the last or between two rows ends with the start date error.
TEST(StationStart, FoundOnItsRowOrNowhere)
{
    const std::string header = Header("YYYY MM DD HH", {"500", "1500", "900"});
    const std::string rows = "2001 05 01 00 10.0 4.5 7.0\n2001 05 01 01 10.5 -9999 7.2\n2001 05 01 02 11.0 10000 7.9";
    {
        StationFileTest t;
        t.Start(header + rows, ModelDate{2001, 5, 1, 0, 0});  // line 6
        EXPECT_EQ(t.station.date, (ModelDate{2001, 5, 1, 0, 0}));
        EXPECT_EQ(t.Values(), (std::vector<double>{10.0, 4.5, 7.0}));
        EXPECT_EQ(t.station.startPosition, static_cast<int64_t>(header.size()));
        // The first row has 26 characters and a line feed, 27 bytes. startPosition is the first
        // byte of the start row and readPosition the first byte after it, where reading goes on.
        EXPECT_EQ(t.station.readPosition, static_cast<int64_t>(header.size() + 27));
    }
    {
        StationFileTest t;
        t.Start(header + rows, ModelDate{2001, 5, 1, 2, 0});  // the last row, no line end
        // The reading 10000 lies above the bound and is held as -10000, the same as a reading
        // below it.
        EXPECT_EQ(t.Values(), (std::vector<double>{11.0, -10000.0, 7.9}));
        // The missing value takes no part in the comparison; 11.0 and 7.9 differ, so the flag is
        // 0.
        EXPECT_EQ(t.station.allValuesEqual, 0);
    }
    struct Missing {
        ModelDate start;
        std::string entry;
    };
    const Missing missing[] = {
        {{2001, 4, 30, 23, 0}, "\nfile s.txt dosnt contain date 30. 4.2001, 23: 0(feof)!"},
        {{2001, 5, 1, 3, 0}, "\nfile s.txt dosnt contain date  1. 5.2001,  3: 0(feof)!"},
        {{2001, 5, 1, 1, 30}, "\nfile s.txt dosnt contain date  1. 5.2001,  1:30(feof)!"},
    };
    for (const Missing& m : missing) {
        StationFileTest t;
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.Start(header + rows, m.start); }), err::kMeteoStartDate);
        const auto entries = t.Entries();
        // The dot of May closes before the FATAL entry.
        ASSERT_GE(entries.size(), 2u);
        EXPECT_EQ(entries[entries.size() - 2], Expected(4, "."));
        EXPECT_EQ(entries.back(), Expected(0, m.entry));
    }
}

// Years below 100 are counted from 1900, so "95" is 1995 and "05" is 1905, not 2005. A year with
// four digits is taken as written.
TEST(StationStart, LogAndYears)
{
    const std::string header = Header("YY MM DD HH mm", {"500"});
    struct Case {
        std::string row;
        ModelDate start;
    };
    const Case cases[] = {
        {"95 12 31 23 30 1.0\n", {1995, 12, 31, 23, 30}},
        {"05 1 1 0 0 1.0\n", {1905, 1, 1, 0, 0}},
        {"2005 1 1 0 0 1.0\n", {2005, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        // The row of 1994 in front makes the search pass a row that does not match before it
        // reaches the wanted one.
        t.Start(header + "1994 1 1 0 0 1.0\n" + c.row, c.start);
        EXPECT_EQ(t.station.date, c.start) << c.row;
    }
    StationFileTest t;
    t.Start(header + "2001 5 1 0 0 1\n2001 6 1 0 0 1\n2001 6 1 1 15 2\n", ModelDate{2001, 6, 1, 1, 15});
    const auto entries = t.Entries();
    EXPECT_EQ(entries.front(), Expected(4, "analyzing station data for interpolator temperature from s.txt ..."));
    EXPECT_EQ(entries[1], Expected(4, " (1) Stationen "));
    EXPECT_EQ(entries[2], Expected(4, "looking for starting date  1. 6.2001  1:15 for temperature in s.txt"));
    // The rows before and at the start lie in May and June. June has two of them but adds a single
    // dot, and the dots are joined into one log entry.
    EXPECT_EQ(entries[3], Expected(4, ".."));  // one dot per month passed
}

// Checks that the change from one block to the next is invisible to the caller: date, line and
// values must follow each other without a repeated or lost row at records 53 and 105 after the
// start.
TEST(StationRecords, AdvanceAcrossBlocksToTheEndOfTheFile)
{
    // 5000 stations: blocks of 52 records; 120 rows from 00:00, the start
    // at 00:00, so blocks of rows 2-53, 54-105 and 106-120.
    constexpr int kStations = 5000;
    std::vector<std::string> altitudes(kStations, "100");
    StationFileTest t;
    t.Start(Header("YYYY MM DD HH", altitudes) + Rows(0, 120, kStations), ModelDate{2001, 5, 1, 0, 0});
    EXPECT_EQ(t.station.capacity, 52);
    for (int h = 1; h < 120; ++h) {
        ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata)) << h;
        EXPECT_EQ(t.station.date, (ModelDate{2001, 5, 1 + h / 24, h % 24, 0})) << h;
        EXPECT_EQ(t.station.currentLine, 6 + h) << "the line survives the refills";
        EXPECT_DOUBLE_EQ(t.station.currentValues[1], h + 0.1);
        // The last station shows that the whole width of a record arrives: 5000 / 10 = 500 is
        // added to the hour.
        EXPECT_DOUBLE_EQ(t.station.currentValues[kStations], h + 500.0);
    }
    EXPECT_TRUE(t.station.NextRecord(t.log, kNoEnd, kNodata)) << "the file ends";
}

TEST(StationRecords, LookingAheadAcrossBlocksChangesNoRecord)
{
    // The blocks of the test above, asked at every record whether another
    // follows: the refill it may need comes early, the records stay the
    // same, nothing is logged, and the answer is no at the last row only.
    constexpr int kStations = 5000;
    std::vector<std::string> altitudes(kStations, "100");
    StationFileTest t;
    t.Start(Header("YYYY MM DD HH", altitudes) + Rows(0, 120, kStations), ModelDate{2001, 5, 1, 0, 0});
    // Taken after Start, whose progress entries are not of interest here.
    const size_t logged = t.Entries().size();
    for (int h = 1; h < 120; ++h) {
        ASSERT_TRUE(t.station.HasNextRecord(t.log, kNodata)) << h;
        ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata)) << h;
        EXPECT_EQ(t.station.date, (ModelDate{2001, 5, 1 + h / 24, h % 24, 0})) << h;
        EXPECT_EQ(t.station.currentLine, 6 + h);
        EXPECT_DOUBLE_EQ(t.station.currentValues[kStations], h + 500.0);
    }
    EXPECT_FALSE(t.station.HasNextRecord(t.log, kNodata));
    // Has to stand before the last NextRecord. That call finds the file ended before the end date
    // and logs a warning, while HasNextRecord must find out the same thing silently.
    EXPECT_EQ(t.Entries().size(), logged);
    EXPECT_TRUE(t.station.NextRecord(t.log, kNoEnd, kNodata)) << "the file ends";
}

// The end date ends the data once the current record has reached it, so the first row at or after
// the end is still handed out. From 01:00 with the end at 04:00 these are 02:00, 03:00 and 04:00;
// with the end at 03:30 they are the same three, because 03:00 is still before the end.
TEST(StationRecords, EndOfDataAndTheLastRow)
{
    const std::string header = Header("YYYY MM DD HH", {"500", "900"});
    struct Case {
        std::string what;
        std::string rows;
        DateKey end;
        int records;  // handed out after the start record
    };
    const Case cases[] = {
        {"rows beyond the end date", Rows(1, 10, 2), MakeDateKey(2001, 5, 1, 4, 0), 3},
        {"end between two rows", Rows(1, 10, 2), MakeDateKey(2001, 5, 1, 3, 30), 3},
        {"a file ending inside a block", Rows(1, 5, 2), kNoEnd, 4},
        {"no line end after the last row", Rows(1, 5, 2).substr(0, Rows(1, 5, 2).size() - 1), kNoEnd, 4},
        {"the end marker", Rows(1, 3, 2) + "0 0 0 0 0 0\n" + Rows(4, 2, 2), kNoEnd, 2},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        t.Start(header + c.rows);
        int handed = 0;
        while (!t.station.NextRecord(t.log, c.end, kNodata)) {
            ++handed;
            // Stops the test when the end is not recognised, where the loop would otherwise run
            // forever.
            ASSERT_LT(handed, 20) << c.what;
        }
        EXPECT_EQ(handed, c.records) << c.what;
        EXPECT_TRUE(t.station.NextRecord(t.log, c.end, kNodata)) << c.what << ": ended stays ended";
    }
}

// Rows are read line by line; these forms are valid.
TEST(StationRecords, ValidRowForms)
{
    struct Case {
        std::string what;
        std::string labels;
        int additionalColumns;
        std::string rows;  // from line 6; the start is 1.5.2001 01:00
        std::vector<std::pair<int, int64_t>> hoursAndLines;  // of the records after the start
        std::vector<double> lastValues;
    };
    const Case cases[] = {
        {"CR LF", "YYYY MM DD HH", 0, "2001 5 1 1 1 2\r\n2001 5 1 2 3 4\r\n2001 5 1 3 5 6\r\n", {{2, 7}, {3, 8}},
         {5, 6}},
        {"a last row without line end", "YYYY MM DD HH", 0, "2001 5 1 1 1 2\n2001 5 1 2 3 4", {{2, 7}}, {3, 4}},
        {"blank lines are no rows", "YYYY MM DD HH", 0, "\n2001 5 1 1 1 2\n\n \t\n\r\n2001 5 1 2 3 4\n\n",
         {{2, 11}}, {3, 4}},
        {"the end marker without values", "YYYY MM DD HH", 0, "2001 5 1 1 1 2\n2001 5 1 2 3 4\n0 0 0\n2001 5 1 3 5 6\n",
         {{2, 7}}, {3, 4}},
        {"text after the last value", "YYYY MM DD HH", 0, "2001 5 1 1 1 2 checked\n2001 5 1 2 3 4 x 7 \n", {{2, 7}},
         {3, 4}},
        {"tabs, a minute column", "YYYY MM DD HH mm", 0, "2001\t5\t1\t1\t0\t1\t2\n2001\t5\t1\t2\t0\t3\t4\n",
         {{2, 7}}, {3, 4}},
        {"additional columns", "YYYY MM DD HH code", 1, "2001 5 1 1 a 1 2\n2001 5 1 2 b 3 4\n", {{2, 7}}, {3, 4}},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        t.Start(Header(c.labels, {"1", "2"}) + c.rows, kStart, c.additionalColumns);
        const auto records = t.Advance();
        ASSERT_EQ(records.size(), c.hoursAndLines.size()) << c.what;
        for (size_t k = 0; k < records.size(); ++k) {
            EXPECT_EQ(records[k].first, (ModelDate{2001, 5, 1, c.hoursAndLines[k].first, 0})) << c.what;
            EXPECT_EQ(records[k].second, c.hoursAndLines[k].second) << c.what;
        }
        // Looked at after the end was reported: the end leaves the values of the last record in
        // place.
        EXPECT_EQ(t.Values(), c.lastValues) << c.what;
    }
    // Hour 24 of a day is hour 0 of the next: one step from 23:00.
    StationFileTest t;
    // The date keeps the hour 24 as written, while the step is measured in minutes, where 24:00
    // equals 00:00 of the next day. Thus 23:00 to 24:00 is 60 minutes, and so is 24:00 to 01:00 of
    // 2 May.
    t.Start(Header("YYYY MM DD HH", {"1"}) + "2001 5 1 23 1\n2001 5 1 24 2\n2001 5 2 1 3\n",
            ModelDate{2001, 5, 1, 23, 0});
    const auto records = t.Advance();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, (ModelDate{2001, 5, 1, 24, 0}));
    EXPECT_EQ(records[1].first, (ModelDate{2001, 5, 2, 1, 0}));
}

// A row holds its date, additional columns and n values on its own line;
// a row short of a value or holding a word stops with 49 naming the line.
TEST(StationRecords, RowsThatCannotBeRead)
{
    struct Case {
        std::string what;
        std::string rows;  // lines 7 on; line 6 is the start row 2001 5 1 1 0 0
        std::string message;
    };
    const std::string kShort = "station file s.txt, line 8: the row holds 5 values, 6 needed on its line (4 date "
                               "columns, 2 station values)";
    const Case cases[] = {
        {"a short row", "2001 5 1 2 1.0 2.0\n2001 5 1 3 1.0\n2001 5 1 4 1.0 2.0\n", kShort},
        {"a short row continued on the next line", "2001 5 1 2 1.0 2.0\n2001 5 1 3 1.0\n2.0\n", kShort},
        {"the last row cut short", "2001 5 1 2 1.0 2.0\n2001 5 1 3 1.0", kShort},
        {"a row of its date only", "2001 5 1 2 1.0 2.0\n2001 5 1 3\n",
         "station file s.txt, line 8: the row holds 4 values, 6 needed on its line (4 date columns, 2 station "
         "values)"},
        {"a row short of its date", "2001 5 1 2 1.0 2.0\n2001 5 1\n",
         "station file s.txt, line 8: the row holds 3 values, 6 needed on its line (4 date columns, 2 station "
         "values)"},
        {"a word", "2001 5 1 2 1.0 2.0\n2001 5 1 3 abc 2.0\n",
         "station file s.txt, line 8: \"abc\" is no number (value of station 1)"},
        {"a number with a tail", "2001 5 1 2 1.0 x.5\n",
         "station file s.txt, line 7: \"x.5\" is no number (value of station 2)"},
        {"nan", "2001 5 1 2 1.0 nan\n", "station file s.txt, line 7: \"nan\" is no number (value of station 2)"},
        {"an hour with a unit", "2001 5 1 3h 1.0 2.0\n", "station file s.txt, line 7: \"3h\" is no number (hour)"},
        {"a broken end marker", "0 0 x\n", "station file s.txt, line 7: \"x\" is no number (day)"},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        // The start row is good, so Start must pass without an exception and the error has to come
        // from handing out the records behind it.
        t.Start(Header("YYYY MM DD HH", {"1", "2"}) + "2001 5 1 1 0 0\n" + c.rows);
        EXPECT_EQ(t.CodeOfAdvance(), err::kMeteoInputRead) << c.what;
        EXPECT_EQ(t.Entries().back(), Expected(0, c.message)) << c.what;
    }
    // With additional columns the count names them.
    StationFileTest t;
    // Needed are five date columns with the minute, one additional column and one value, 7 in
    // total; the row "2001 5 1 2 0 b" has 6.
    t.Start(Header("YYYY MM DD HH mm code", {"1"}) + "2001 5 1 1 0 a 0\n2001 5 1 2 0 b\n", kStart, 1);
    EXPECT_EQ(t.CodeOfAdvance(), err::kMeteoInputRead);
    EXPECT_EQ(t.Entries().back(),
              Expected(0, "station file s.txt, line 7: the row holds 6 values, 7 needed on its line (5 date columns, "
                          "1 additional, 1 station values)"));
}

// Each record lies one model step after the one before; else 52 naming the
// file, the line and both dates.
TEST(StationRecords, DatesOneStepApart)
{
    struct Case {
        std::string what;
        double step;
        std::string rows;  // lines 7 on; line 6 is the start row of 1.5.2001 01:00
        std::string message;  // empty: valid
    };
    const Case cases[] = {
        {"a row missing", 60, "2001 5 1 2 1\n2001 5 1 4 1\n",
         "station file s.txt, line 8: the row of 1.5.2001 04:00 does not lie one time step (60 min) after the row "
         "before, of 1.5.2001 02:00 (line 7; input temperature)"},
        {"a date repeated", 60, "2001 5 1 2 1\n2001 5 1 2 1\n",
         "station file s.txt, line 8: the row of 1.5.2001 02:00 does not lie one time step (60 min) after the row "
         "before, of 1.5.2001 02:00 (line 7; input temperature)"},
        {"a date back", 60, "2001 5 1 0 1\n",
         "station file s.txt, line 7: the row of 1.5.2001 00:00 does not lie one time step (60 min) after the row "
         "before, of 1.5.2001 01:00 (line 6; input temperature)"},
        {"the start date again", 60, "2001 5 1 1 1\n",
         "station file s.txt, line 7: the row of 1.5.2001 01:00 does not lie one time step (60 min) after the row "
         "before, of 1.5.2001 01:00 (line 6; input temperature)"},
        {"daily rows, daily step", 1440, "2001 5 2 1 1\n2001 5 3 1 1\n", ""},
        {"over the month's end", 1440 * 30, "2001 5 31 1 1\n2001 6 30 1 1\n", ""},
        {"the 31st of April", 1440, "2001 5 2 1 1\n2001 4 31 1 1\n",
         "station file s.txt, line 8: 31.4.2001 01:00 is no calendar date (input temperature)"},
        {"hour 25", 60, "2001 5 1 25 1\n",
         "station file s.txt, line 7: 1.5.2001 25:00 is no calendar date (input temperature)"},
        {"month 13", 60, "2001 13 1 2 1\n",
         "station file s.txt, line 7: 1.13.2001 02:00 is no calendar date (input temperature)"},
        {"step not known: a gap", 0, "2001 5 1 2 1\n2001 5 1 4 1\n2001 5 2 0 1\n", ""},
        {"step not known: a date repeated", 0, "2001 5 1 2 1\n2001 5 1 2 1\n",
         "station file s.txt, line 8: the row of 1.5.2001 02:00 does not lie after the row before, of 1.5.2001 02:00 "
         "(line 7; input temperature)"},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        t.Start(Header("YYYY MM DD HH", {"1"}) + "2001 5 1 1 1\n" + c.rows);
        // Must come after Start, because Open sets 60, and before the first NextRecord, which is
        // the first to compare two rows.
        t.station.stepMinutes = c.step;
        if (c.message.empty()) {
            EXPECT_EQ(t.CodeOfAdvance(), -1) << c.what;
            continue;
        }
        EXPECT_EQ(t.CodeOfAdvance(), err::kMeteoDateMismatch) << c.what;
        EXPECT_EQ(t.Entries().back(), Expected(0, c.message)) << c.what;
    }
}

TEST(StationRecords, AGapInALaterBlockNamesItsLine)
{
    // Blocks of 52 records; row 80 (line 85) is missing.
    constexpr int kStations = 5000;
    std::vector<std::string> altitudes(kStations, "100");
    StationFileTest t;
    t.Start(Header("YYYY MM DD HH", altitudes) + Rows(0, 79, kStations) + Rows(80, 10, kStations),
            ModelDate{2001, 5, 1, 0, 0});
    EXPECT_EQ(t.CodeOfAdvance(), err::kMeteoDateMismatch);
    EXPECT_EQ(t.Entries().back(),
              Expected(0, "station file s.txt, line 85: the row of 4.5.2001 08:00 does not lie one time step (60 min) "
                          "after the row before, of 4.5.2001 06:00 (line 84; input temperature)"));
}

// The data ending before the end date: one WARNING naming input, file and
// the last date, which stays the file's date.
TEST(StationRecords, EarlyEndWarnsOnceAndKeepsTheDate)
{
    struct Case {
        std::string what;
        std::string rows;  // after the start row (line 6, 01:00)
        DateKey end;
        std::string warning;  // empty: none
    };
    const std::string kAfterFive =
        "the data of temperature end before the end date of the model: s.txt holds no row after 1.5.2001 05:00 "
        "(line 10); the input ends there";
    // Whether the data end early depends on the last record and the end date, not on how the file
    // ends. When a record has reached the end date, there is no warning, even if the file has no
    // further row.
    const Case cases[] = {
        {"the end of the file", Rows(2, 4, 1), kNoEnd, kAfterFive},
        {"blank lines at the end", Rows(2, 4, 1) + "\n\n", kNoEnd, kAfterFive},
        {"the end marker", Rows(2, 4, 1) + "\n0 0 0\n" + Rows(6, 2, 1), kNoEnd,
         "the data of temperature end before the end date of the model: s.txt holds no row after 1.5.2001 05:00 "
         "(line 10); the end marker in line 12 ends the data; the input ends there"},
        {"the end date on the last row", Rows(2, 4, 1), MakeDateKey(2001, 5, 1, 5, 0), ""},
        {"the end date before the last row", Rows(2, 4, 1), MakeDateKey(2001, 5, 1, 4, 0), ""},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        t.Start(Header("YYYY MM DD HH", {"1"}) + "2001 5 1 1 1\n" + c.rows);
        t.Advance(c.end);
        const ModelDate last = t.station.date;
        // Asking again after the end must repeat the answer without logging a second warning or
        // touching the date.
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(t.station.NextRecord(t.log, c.end, kNodata)) << c.what;
        EXPECT_EQ(t.station.date, last) << c.what << ": the end keeps the date";
        std::vector<settingstest::LogEntry> warnings;
        for (const auto& entry : t.Entries()) {
            // Level 2 is the warning level; progress entries have level 4 and fatal ones level 0.
            if (entry.level == 2) warnings.push_back(entry);
        }
        if (c.warning.empty()) {
            EXPECT_TRUE(warnings.empty()) << c.what;
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.what;
            EXPECT_EQ(warnings[0], Expected(2, c.warning)) << c.what;
        }
    }
}

// The flag allValuesEqual compares valid readings and leaves missing ones out: "3 -10000 3.5"
// gives 0 because 3 differs from 3.5, and a row without a valid reading gives 1. The year 0 with
// month 6 is the year 1900 and not an end marker, which needs zeros for year, month and day.
TEST(StationRecords, YearsAndAllValuesEqual)
{
    struct Case {
        std::string start;  // the row one hour before
        std::string row;
        ModelDate date;
        int allEqual;
    };
    const Case cases[] = {
        {"95 5 31 23 0 0 0", "95 6 1 0 1.0 1.0 1.0", {1995, 6, 1, 0, 0}, 1},
        {"1905 5 31 23 0 0 0", "05 6 1 0 1.0 2.0 1.0", {1905, 6, 1, 0, 0}, 0},
        {"1900 5 31 23 0 0 0", "0 6 1 0 0 0 0", {1900, 6, 1, 0, 0}, 1},
        {"2001 5 31 23 0 0 0", "2001 6 1 0 -10000 -20000 10000", {2001, 6, 1, 0, 0}, 1},  // no valid value
        {"2001 5 31 23 0 0 0", "2001 6 1 0 -10000 -9999 10000", {2001, 6, 1, 0, 0}, 1},   // one valid value
        {"2001 5 31 23 0 0 0", "2001 6 1 0 3 -10000 3.5", {2001, 6, 1, 0, 0}, 0},
    };
    const std::string header = Header("YY MM DD HH", {"1", "2", "3"});
    for (const Case& c : cases) {
        StationFileTest t;
        // One hour before 1 June 00:00, so the step of 60 minutes holds over the end of the month
        // and the row under test is accepted.
        const ModelDate before{c.date.year, 5, 31, 23, 0};
        t.Start(header + c.start + "\n" + c.row + "\n", before);
        ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata)) << c.row;
        EXPECT_EQ(t.station.date, c.date) << c.row;
        EXPECT_EQ(t.station.allValuesEqual, c.allEqual) << c.row;
    }
}

// Rows in front of the start are read with the same strictness as those behind it, although their
// values are not used. An end marker ends the search too: the matching row behind it does not
// count, and the start date is reported as not found.
TEST(StationStart, RowsBeforeTheStart)
{
    const std::string header = Header("YYYY MM DD HH", {"1", "2"});
    // Blank lines and CR LF before the start; lines of the start row.
    {
        StationFileTest t;
        t.Start(header + "\r\n2001 5 1 0 1 2\r\n\n2001 5 1 1 3 4\r\n2001 5 1 2 5 6\r\n");
        EXPECT_EQ(t.station.currentLine, 9);
        // One less than the line of the start record: it is the number of lines before that row,
        // so that reading the row again brings the count to 9.
        EXPECT_EQ(t.station.startLine, 8);
        EXPECT_EQ(t.Values(), (std::vector<double>{3, 4}));
        const auto records = t.Advance();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].second, 10);
    }
    struct Case {
        std::string what;
        std::string rows;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"a short row before the start", "2001 5 1 0 1\n2001 5 1 1 3 4\n", err::kMeteoInputRead,
         "station file s.txt, line 6: the row holds 5 values, 6 needed on its line (4 date columns, 2 station "
         "values)"},
        {"a short start row", "2001 5 1 0 1 2\n2001 5 1 1 3\n", err::kMeteoInputRead,
         "station file s.txt, line 7: the row holds 5 values, 6 needed on its line (4 date columns, 2 station "
         "values)"},
        {"a word in the start row", "2001 5 1 1 3 abc\n", err::kMeteoInputRead,
         "station file s.txt, line 6: \"abc\" is no number (value of station 2)"},
        {"the end marker before the start", "2001 5 1 0 1 2\n0 0 0\n2001 5 1 1 3 4\n", err::kMeteoStartDate,
         "\nfile s.txt dosnt contain date  1. 5.2001,  1: 0(feof)!"},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        // Here the error has to come from Start itself, not from handing out records.
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.Start(header + c.rows); }), c.code) << c.what;
        EXPECT_EQ(t.Entries().back(), Expected(0, c.message)) << c.what;
    }
}

TEST(StationRecords, RewindHandsOutTheStartRecordAgain)
{
    StationFileTest t;
    t.Start(Header("YYYY MM DD HH", {"1", "2"}) + Rows(0, 8, 2));
    for (int k = 0; k < 5; ++k) ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata));
    // Sets the date back but does not make the start record current again; the next NextRecord
    // hands it out. This differs from the state after Start, where the first NextRecord gives the
    // row after the start.
    t.station.Rewind(kStart);
    EXPECT_EQ(t.station.date, kStart);
    // The start record again, without a step test; then the steps again.
    ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata));
    EXPECT_EQ(t.station.date, kStart);
    EXPECT_EQ(t.station.currentLine, 7);
    EXPECT_EQ(t.Values(), (std::vector<double>{1.1, 1.2}));
    ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata));
    EXPECT_EQ(t.station.date, (ModelDate{2001, 5, 1, 2, 0}));
    EXPECT_EQ(t.station.currentLine, 8);

    // Rewound after the early end: the start record, and the end warned once.
    const auto rest = t.Advance();
    // Hour 2 is current, so 3 to 7 remain, five records. After the next rewind the start record is
    // handed out as well, and the hours 1 to 7 make seven.
    EXPECT_EQ(rest.size(), 5u);
    t.station.Rewind(kStart);
    const auto again = t.Advance();
    ASSERT_EQ(again.size(), 7u);
    EXPECT_EQ(again.front(), std::make_pair(kStart, int64_t{7}));
    EXPECT_EQ(again.back(), std::make_pair(ModelDate{2001, 5, 1, 7, 0}, int64_t{13}));
    size_t warnings = 0;
    for (const auto& entry : t.Entries()) warnings += entry.level == 2 ? 1 : 0;
    // The end was reached twice, before and after the second rewind; a rewind does not allow the
    // warning to be given again.
    EXPECT_EQ(warnings, 1u);
}

TEST(StationDates, TextAndCalendar)
{
    // Day and month have no padding here, hour and minute have two digits. The message of the
    // start date search pads with blanks instead.
    EXPECT_EQ(StationDateText({2001, 5, 1, 3, 0}), "1.5.2001 03:00");
    EXPECT_EQ(StationDateText({1995, 12, 31, 23, 45}), "31.12.1995 23:45");
    // The year 2000 is a leap year although it is divisible by 100, because it is divisible by
    // 400. Hour 24 is allowed, as station rows may close a day with it.
    EXPECT_TRUE(IsStationCalendarDate({2000, 2, 29, 24, 0}));
    EXPECT_FALSE(IsStationCalendarDate({2001, 2, 29, 0, 0}));
    EXPECT_FALSE(IsStationCalendarDate({2001, 5, 1, 0, 60}));
    EXPECT_FALSE(IsStationCalendarDate({0, 5, 1, 0, 0}));
    // Minutes count from 1 January 1970; the tests below use only differences, in which the origin
    // cancels out.
    EXPECT_EQ(StationDateMinutes({1970, 1, 1, 0, 0}), 0);
    EXPECT_EQ(StationDateMinutes({2001, 5, 2, 0, 0}) - StationDateMinutes({2001, 5, 1, 24, 0}), 0);
    EXPECT_EQ(StationDateMinutes({2001, 3, 1, 0, 0}) - StationDateMinutes({2001, 2, 28, 0, 0}), 1440);
    // Two days and not one, since 29 February 2000 lies between; in 2001 the same pair of dates is
    // 1440 minutes apart.
    EXPECT_EQ(StationDateMinutes({2000, 3, 1, 0, 0}) - StationDateMinutes({2000, 2, 28, 0, 0}), 2880);
}

}  // namespace station_file_test
