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

constexpr StationNodata kNodata{9999.0};
constexpr ModelDate kStart{2001, 5, 1, 1, 0};
constexpr DateKey kNoEnd = MakeDateKey(3000, 1, 1, 0, 0);

struct StationFileTest : settingstest::LoggedRun {
    StationFile station;

    // Writes the file and reads its header.
    void Open(const std::string& text, int additionalColumns = 0)
    {
        Write("s.txt", text);
        station.name = "s.txt";
        station.additionalColumns = additionalColumns;
        station.date = ModelDate{-10000, -10000, -10000, -10000, -10000};
        station.AnalyseHeader(log, "temperature", kNodata);
    }
    // The header, the search for `start` and the buffer, as the
    // interpolator's construction does them.
    void Start(const std::string& text, const ModelDate& start = kStart, int additionalColumns = 0)
    {
        Open(text, additionalColumns);
        station.SeekStartDate(log, "temperature", start, kNodata);
        station.rewindPosition = station.startPosition;
        station.AllocateBuffer();
    }
    std::vector<double> Values() const
    {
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
        const int day = 1 + h / 24;
        text += "2001 5 ";
        text += std::to_string(day);
        text += ' ';
        text += std::to_string(h % 24);
        for (int s = 1; s <= stations; ++s) {
            text += ' ';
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
        {"YY MM DD HH mmx 2150", 0, false, {0, 2150}},  // "mmx" is a station
        {"YYYY MM DD HH code 800 900", 1, false, {800, 900}},
        {"YYYY\tMM\tDD\tHH\tmm\t500\r", 0, true, {500}},
        {"YYYY MM DD HH 12abc abc 7e2", 0, false, {12, 0, 700}},  // the number at the start of a token
    };
    for (const Case& c : cases) {
        StationFileTest t;
        const size_t n = c.altitudes.size();
        // Lines 3 and 4 with the same labels and n values.
        std::string prefix = c.additionalColumns > 0 ? "YY MM DD HH code" : "YY MM DD HH";
        if (c.minute) prefix += " mm";
        std::string rest;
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
        EXPECT_EQ(entries.back(), Expected(0, c.message));
    }
}

TEST(StationHeader, MissingFileAndLongTokens)
{
    StationFileTest t;
    t.station.name = "none.txt";
    EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.station.AnalyseHeader(t.log, "temperature", kNodata); }),
              err::kMeteoInputRead);
    EXPECT_EQ(t.Entries().back(), Expected(0, "\nerror opening none.txt"));

    // Labels, additional columns and values of any length.
    StationFileTest longTokens;
    const std::string label(3000, 'Y');
    const std::string column(3000, 'c');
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
        EXPECT_EQ(rule.IsValid(rule.Screen(c.value)), c.stored > -c.d - 1) << c.d << " " << c.value;
    }
}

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
        EXPECT_EQ(t.station.readPosition, static_cast<int64_t>(header.size() + 27));
    }
    {
        StationFileTest t;
        t.Start(header + rows, ModelDate{2001, 5, 1, 2, 0});  // the last row, no line end
        EXPECT_EQ(t.Values(), (std::vector<double>{11.0, -10000.0, 7.9}));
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
        t.Start(header + "1994 1 1 0 0 1.0\n" + c.row, c.start);
        EXPECT_EQ(t.station.date, c.start) << c.row;
    }
    StationFileTest t;
    t.Start(header + "2001 5 1 0 0 1\n2001 6 1 0 0 1\n2001 6 1 1 15 2\n", ModelDate{2001, 6, 1, 1, 15});
    const auto entries = t.Entries();
    EXPECT_EQ(entries.front(), Expected(4, "analyzing station data for interpolator temperature from s.txt ..."));
    EXPECT_EQ(entries[1], Expected(4, " (1) Stationen "));
    EXPECT_EQ(entries[2], Expected(4, "looking for starting date  1. 6.2001  1:15 for temperature in s.txt"));
    EXPECT_EQ(entries[3], Expected(4, ".."));  // one dot per month passed
}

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
        EXPECT_DOUBLE_EQ(t.station.currentValues[1], h + 0.1);
        EXPECT_DOUBLE_EQ(t.station.currentValues[kStations], h + 500.0);
    }
    EXPECT_TRUE(t.station.NextRecord(t.log, kNoEnd, kNodata)) << "the file ends";
}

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
        {"a row cut short by the end of the file", Rows(1, 5, 2) + "2001 5 1 6 1.5", kNoEnd, 4},
        {"the end marker", Rows(1, 3, 2) + "0 0 0 0 0 0\n" + Rows(4, 2, 2), kNoEnd, 2},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        t.Start(header + c.rows);
        int handed = 0;
        while (!t.station.NextRecord(t.log, c.end, kNodata)) {
            ++handed;
            ASSERT_LT(handed, 20) << c.what;
        }
        EXPECT_EQ(handed, c.records) << c.what;
        EXPECT_TRUE(t.station.NextRecord(t.log, c.end, kNodata)) << c.what << ": ended stays ended";
    }
}

TEST(StationRecords, YearsAndAllValuesEqual)
{
    struct Case {
        std::string row;
        ModelDate date;
        int allEqual;
    };
    const Case cases[] = {
        {"95 6 1 0 1.0 1.0 1.0", {1995, 6, 1, 0, 0}, 1},
        {"05 6 1 0 1.0 2.0 1.0", {1905, 6, 1, 0, 0}, 0},
        {"0 6 1 0 0 0 0", {1900, 6, 1, 0, 0}, 1},
        {"0 0 1 0 -10000 0 0", {1900, 0, 1, 0, 0}, 1},
        {"2001 6 1 0 -10000 -20000 10000", {2001, 6, 1, 0, 0}, 1},  // no valid value
        {"2001 6 1 0 -10000 -9999 10000", {2001, 6, 1, 0, 0}, 1},   // one valid value
        {"2001 6 1 0 3 -10000 3.5", {2001, 6, 1, 0, 0}, 0},
    };
    const std::string header = Header("YY MM DD HH", {"1", "2", "3"});
    for (const Case& c : cases) {
        StationFileTest t;
        t.Start(header + "2001 5 1 1 0 0 0\n" + c.row + "\n");
        ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata)) << c.row;
        EXPECT_EQ(t.station.date, c.date) << c.row;
        EXPECT_EQ(t.station.allValuesEqual, c.allEqual) << c.row;
    }
}

TEST(StationRecords, UnreadableValue)
{
    struct Case {
        std::string rows;
        std::string message;
    };
    const Case cases[] = {
        {"2001 5 1 2 1.0 x.5\n", "unreadable value in station file s.txt, row of 1.5.2001 2:0"},
        {"2001 5 1 2 1.0 nan\n", "unreadable value in station file s.txt, row of 1.5.2001 2:0"},
        {"2001 5 1 3h 1.0 2.0\n", "unreadable value in station file s.txt, row of 1.5.2001 0:0"},
    };
    for (const Case& c : cases) {
        StationFileTest t;
        t.Start(Header("YYYY MM DD HH", {"1", "2"}) + "2001 5 1 1 0 0\n" + c.rows);
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.station.NextRecord(t.log, kNoEnd, kNodata); }),
                  err::kMeteoInputRead);
        EXPECT_EQ(t.Entries().back(), Expected(0, c.message));
    }
}

TEST(StationRecords, RewindHandsOutTheStartRecordAgain)
{
    StationFileTest t;
    t.Start(Header("YYYY MM DD HH", {"1", "2"}) + Rows(0, 8, 2));
    for (int k = 0; k < 5; ++k) ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata));
    t.station.Rewind(kStart);
    EXPECT_EQ(t.station.date, kStart);
    ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata));
    EXPECT_EQ(t.station.date, kStart);
    EXPECT_EQ(t.Values(), (std::vector<double>{1.1, 1.2}));
    ASSERT_FALSE(t.station.NextRecord(t.log, kNoEnd, kNodata));
    EXPECT_EQ(t.station.date, (ModelDate{2001, 5, 1, 2, 0}));
}

}  // namespace station_file_test
