// Regression files of methods 2 and 3: text or binary, the start search,
// the years, the end date and the end of the data, blocks and rewind.
#include "meteo/regression_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/settings/settings_test_support.h"

namespace regression_file_test {

using settingstest::Expected;

namespace {

// Lies after every record used here, so wherever it is the end date, the data themselves must
// bring about the end.
constexpr ModelDate kNoEnd{3000, 1, 1, 0, 0};

// `first` goes into value 1 and marks the record, so a test can tell from parameters[1] which one
// was read. Index 0 is a filler: the parameters count from 1 to 11.
RegressionRecord Record(int64_t year, int64_t month, int64_t day, int64_t hour, double first)
{
    return RegressionRecord{year, month, day, hour, 0, {0, first, -0.0065, 800, 2, -0.004, 1500, 3, -0.002, 0.1, 0.01, 0.02}};
}

// Writes 15 numbers, four for the date and hour and eleven values. The words behind them check
// that the reader ignores the remainder of a line.
std::string TextLine(const RegressionRecord& r)
{
    std::string line = std::to_string(r.year) + " " + std::to_string(r.month) + " " + std::to_string(r.day) + " " +
                       std::to_string(r.hour);
    for (int k = 1; k <= 11; ++k) {
        char number[40];
        // 17 significant digits bring a double back unchanged from text, which the exact
        // comparisons with the binary file rely on.
        std::snprintf(number, sizeof number, " %.17g", r.values[static_cast<size_t>(k)]);
        line += number;
    }
    return line + " rest of the line\n";
}

std::string Text(const std::vector<RegressionRecord>& records, const std::string& header = "jr mo tg st values\n")
{
    std::string text = header;
    for (const RegressionRecord& r : records) text += TextLine(r);
    return text;
}

// The encoded records follow one another with no header, so the first bytes are already data.
std::string Binary(const std::vector<RegressionRecord>& records)
{
    std::string bytes;
    for (const RegressionRecord& r : records) {
        const auto encoded = EncodeRegressionRecord(r);
        bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    return bytes;
}

// Hourly records of 1.5.2001 from `first` for `count` hours; value 1 = hour.
std::vector<RegressionRecord> Hourly(int first, int count, int64_t year = 2001)
{
    std::vector<RegressionRecord> records;
    // Hours past 23 move to the next day, but the day never moves to the next month: h = 25 is day
    // 2, 1 h, and h = 15429 is day 643, 21 h. Value 1 keeps the running hour.
    for (int h = first; h < first + count; ++h) records.push_back(Record(year, 5, 1 + h / 24, h % 24, h));
    return records;
}

struct RegressionFileTest : settingstest::LoggedRun {
    RegressionFile file;

    // Leaves the start record as the current one, with its date and parameters set before any
    // NextRecord. The rewind position can be taken only after the file's own Open has found the
    // start; if that throws, the last two steps are skipped.
    void Open(const std::string& content, const ModelDate& start = {2001, 5, 1, 0, 0})
    {
        Write("r.dat", content);
        file.name = "r.dat";
        file.Open(log, "temperature", start);
        file.rewindPosition = file.startPosition;
        file.AllocateBuffer();
    }
    // Advances until the data end; the dates handed out.
    std::vector<ModelDate> Drain(const ModelDate& end = kNoEnd, bool testEnd = true)
    {
        // NextRecord returns true at the end, and that call adds no date. The start record is
        // missing from the list as well, since Open has already delivered it. The cap of 20000,
        // above the longest case of 15429 dates, stops a reader that never reports its end.
        std::vector<ModelDate> dates;
        while (!file.NextRecord(log, end, testEnd) && dates.size() < 20000) dates.push_back(file.date);
        return dates;
    }
};

}  // namespace

TEST(RegressionFile, TextOrBinaryByTheFirstBytes)
{
    struct Case {
        std::string header;
        bool text;
    };
    // The third header shows that the character after "jr" need not be a blank or a dash. Starting
    // at 1 h makes value 1 equal to 1, which proves that the search went past the first record.
    const Case cases[] = {{"jr mo tg st\n", true}, {"jr-mo-tg-st\n", true}, {"jrXmo\n", true}};
    for (const Case& c : cases) {
        RegressionFileTest t;
        t.Open(Text(Hourly(0, 3), c.header), ModelDate{2001, 5, 1, 1, 0});
        EXPECT_EQ(t.file.text, c.text) << c.header;
        EXPECT_EQ(t.file.parameters[1], 1.0) << c.header;
    }
    // "jahr" is no text signature: the bytes are read as binary records and
    // the start date is not among them.
    RegressionFileTest t;
    EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.Open(Text(Hourly(0, 3), "jahr mo tg st\n")); }), err::kMeteoStartDate);
    EXPECT_FALSE(t.file.text);
    EXPECT_EQ(t.Entries().back(), Expected(0, "\nEOF reached: r.dat, date 1.5.2001, 0. h not found!"));
}

TEST(RegressionFile, TextAndBinaryGiveTheSameParameterSets)
{
    std::vector<RegressionRecord> records = Hourly(0, 6);
    // One third has no finite decimal form and -1e-300 is tiny, so any loss of digits in the text
    // path would break the equality below.
    records[2].values[7] = 1.0 / 3.0;
    records[4].values[11] = -1e-300;
    RegressionFileTest t;
    t.Open(Text(records));
    RegressionFile& text = t.file;
    t.Write("r.bin", Binary(records));
    // A second reader beside the one in `t`, opened by hand because the helper would overwrite
    // r.dat and reuse t.file. It needs no rewind position, as it is never rewound.
    RegressionFile binary;
    binary.name = "r.bin";
    binary.Open(t.log, "temperature", {2001, 5, 1, 0, 0});
    binary.AllocateBuffer();
    EXPECT_TRUE(text.text);
    EXPECT_FALSE(binary.text);
    EXPECT_EQ(text.parameters, records[0].values);
    EXPECT_EQ(binary.parameters, records[0].values);
    // Record 0 is current since opening, so the first NextRecord must give record 1.
    for (size_t k = 1; k < records.size(); ++k) {
        ASSERT_FALSE(text.NextRecord(t.log, kNoEnd, true));
        ASSERT_FALSE(binary.NextRecord(t.log, kNoEnd, true));
        EXPECT_EQ(text.date, binary.date);
        EXPECT_EQ(text.date, (ModelDate{2001, 5, 1, static_cast<int64_t>(k), 0}));
        EXPECT_EQ(text.parameters, records[k].values) << k;
        EXPECT_EQ(binary.parameters, records[k].values) << k;
    }
    EXPECT_TRUE(text.NextRecord(t.log, kNoEnd, true));
    EXPECT_TRUE(binary.NextRecord(t.log, kNoEnd, true));
}

TEST(RegressionFile, YearsUpTo999CountFrom1900)
{
    struct Case {
        int64_t year;
        int64_t counted;
    };
    // The start date is given in the counted year while the file holds the short one: 95 is found
    // as 1995 and 105 as 2005, but 2005 stays. The search must therefore convert before it
    // compares, and NextRecord must convert too.
    for (const Case& c : {Case{95, 1995}, Case{105, 2005}, Case{2005, 2005}}) {
        RegressionFileTest t;
        std::vector<RegressionRecord> records{Record(c.year, 3, 1, 0, 1), Record(c.year, 3, 1, 1, 2)};
        t.Open(Binary(records), ModelDate{c.counted, 3, 1, 0, 0});
        EXPECT_EQ(t.file.date.year, c.counted);
        ASSERT_FALSE(t.file.NextRecord(t.log, kNoEnd, true));
        EXPECT_EQ(t.file.date, (ModelDate{c.counted, 3, 1, 1, 0}));
        EXPECT_EQ(t.file.parameters[1], 2.0);
    }
}

TEST(RegressionFile, TheEndOfTheData)
{
    {
        // End date 23:30: the 23:00 record is the last one used.
        RegressionFileTest t;
        t.Open(Text({Record(2000, 12, 31, 22, 1), Record(2000, 12, 31, 23, 2), Record(2001, 1, 1, 0, 3)}),
               ModelDate{2000, 12, 31, 22, 0});
        // Opening takes 22 h, the first call gives 23 h, and the next record, 0 h of the new year,
        // lies past 23:30 and ends the run.
        const auto dates = t.Drain(ModelDate{2000, 12, 31, 23, 30});
        EXPECT_EQ(dates, (std::vector<ModelDate>{{2000, 12, 31, 23, 0}}));
        // Without the end test (method 3) the file itself decides.
        RegressionFileTest u;
        u.Open(Text({Record(2000, 12, 31, 22, 1), Record(2000, 12, 31, 23, 2), Record(2001, 1, 1, 0, 3)}),
               ModelDate{2000, 12, 31, 22, 0});
        // Two dates now, 23 h and 0 h, because the end date is passed but not tested.
        EXPECT_EQ(u.Drain(ModelDate{2000, 12, 31, 23, 30}, false).size(), 2u);
    }
    // Files ending before the end date, in the first and in a later block,
    // the end marker, and blank lines at the end.
    struct Case {
        std::string what;
        std::string content;
        size_t records;
    };
    // Each count is one less than the usable records, as the start record is not counted: 10 hours
    // give 9. With 15421 records, 15420 follow the start and the data stop exactly at a block's
    // edge. The marker's date is all zeros, and the valid record behind it must not be reached.
    const Case cases[] = {
        {"text, first block", Text(Hourly(0, 10)), 9},
        {"binary, first block", Binary(Hourly(0, 10)), 9},
        {"text, later block", Text(Hourly(0, 15430)), 15429},
        {"binary, later block", Binary(Hourly(0, 15430)), 15429},
        {"binary, exactly one block after the start", Binary(Hourly(0, 15421)), 15420},
        {"end marker", Text(Hourly(0, 3)) + "0 0 0 0 1 2 3 4 5 6 7 8 9 10 11\n" + TextLine(Hourly(3, 1)[0]), 2},
        {"blank lines at the end", Text(Hourly(0, 3)) + "\n  \n\n", 2},
        {"no line end after the last record", Text(Hourly(0, 3)).substr(0, Text(Hourly(0, 3)).size() - 1), 2},
    };
    for (const Case& c : cases) {
        RegressionFileTest t;
        t.Open(c.content);
        const auto dates = t.Drain();
        EXPECT_EQ(dates.size(), c.records) << c.what;
        // Asking again must not read on, for instance to the record behind the end marker.
        EXPECT_TRUE(t.file.NextRecord(t.log, kNoEnd, true)) << c.what << ": ended stays ended";
    }
}

TEST(RegressionFile, FaultsAndLog)
{
    {
        RegressionFileTest t;
        // The last line has only 14 numbers, four for the date and ten values. The message names
        // the record before it, 1 h, as the last good one.
        t.Open(Text(Hourly(0, 2)) + "2001 5 1 2 1 2 3 4 5 6 7 8 9 10\n", ModelDate{2001, 5, 1, 0, 0});
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.Drain(); }), err::kMeteoInputRead);
        EXPECT_EQ(t.Entries().back(),
                  Expected(0, "error reading regression file r.dat: fewer than 15 numbers in the record after "
                              "1.5.2001 1 h"));
    }
    {
        RegressionFileTest t;
        t.file.name = "none.dat";
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.file.Open(t.log, "temperature", {2001, 5, 1, 0, 0}); }),
                  err::kMeteoInputRead);
        EXPECT_EQ(t.Entries().back(), Expected(0, "\nerror opening file none.dat"));
    }
    {
        // A binary file that went away before a refill.
        RegressionFileTest t;
        t.Open(Binary(Hourly(0, 3)));
        // Opening succeeded and the start record is already held; the next read has to open the
        // file by its name again, and fails.
        std::filesystem::remove(t.dir.file("r.dat"));
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.Drain(); }), err::kMeteoInputRead);
        EXPECT_EQ(t.Entries().back(), Expected(0, "error opening regression file r.dat in binary mode"));
    }
    RegressionFileTest t;
    t.Open(Text({Record(2001, 4, 30, 23, 1), Record(2001, 5, 1, 0, 2), Record(2001, 5, 1, 1, 3)}),
           ModelDate{2001, 5, 1, 1, 0});
    const auto entries = t.Entries();
    // Two records are passed before the start is found, yet the search logs just one dot.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], Expected(4, "looking for starting date 1.5.2001 for temperature in r.dat"));
    EXPECT_EQ(entries[1], Expected(4, "."));
}

TEST(RegressionFile, RewindHandsOutTheStartRecordAgain)
{
    RegressionFileTest t;
    t.Open(Binary(Hourly(0, 8)), ModelDate{2001, 5, 1, 2, 0});
    // Of the hours 0 to 7 the start takes 2, which leaves 3 to 7.
    EXPECT_EQ(t.Drain().size(), 5u);
    // Rewinding also lifts the ended state. Unlike after opening, the start record is not yet
    // current: the next call delivers hour 2 itself, and the one after it hour 3.
    t.file.Rewind(ModelDate{2001, 5, 1, 2, 0});
    ASSERT_FALSE(t.file.NextRecord(t.log, kNoEnd, true));
    EXPECT_EQ(t.file.date, (ModelDate{2001, 5, 1, 2, 0}));
    EXPECT_EQ(t.file.parameters[1], 2.0);
    ASSERT_FALSE(t.file.NextRecord(t.log, kNoEnd, true));
    EXPECT_EQ(t.file.parameters[1], 3.0);
}

}  // namespace regression_file_test
