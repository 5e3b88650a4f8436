// The irrigation table reader: the rows of every method, the schedule rules
// turned into calendar events, and the rows and rules that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/control_file.h"
#include "frame/error_codes.h"
#include "tables/irrigation_table.h"
#include "tests/settings/settings_test_support.h"

namespace irrigation_table_test {

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::LoggedRun;

namespace {

// Each test writes a small control file, has the reader parse its irrigation section and inspects
// either the entries or the error and its log text. IrrigationRun does the writing, opening and
// reading, and keeps the parsed table for the test. EventsOf turns the one-based event arrays of
// an entry into a plain list for the schedule cases. The month array is one-based as well, with 28
// days for February, and the schedule dates expected below depend on it.
constexpr MonthLengths kMonths{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct IrrigationRun : LoggedRun {
    std::vector<IrrigationTableEntry> table;

    // Without a count, the number of line ends in rows is taken as the number of entries, which
    // fits only if each entry fills one line. Pass count when an entry spans lines or the table is
    // to end early.
    int Read(const std::string& rows, int count = -1)
    {
        const long n = count >= 0 ? count : std::count(rows.begin(), rows.end(), '\n');
        Write("table.ctl", "[model_time]\n0\n[irrigation_table]\n" + std::to_string(n) + "\n" + rows);
        ControlFile file;
        file.Open(&log, "table.ctl");
        // The table is assigned only when the reader returns, so after an error it holds no result
        // of this call.
        const int code = ErrorCodeOf([&] { table = ReadIrrigationTableSection(&log, file, kMonths); });
        return code == -1 ? 0 : code;
    }
    bool Logged(int level, const std::string& text)
    {
        const auto entries = Entries();
        // Matches level and complete text anywhere in the log, so other entries may come before or
        // after.
        return std::find(entries.begin(), entries.end(), Expected(level, text)) != entries.end();
    }
};

struct Event {
    long month;
    long day;
    double amount;
};

std::vector<Event> EventsOf(const IrrigationTableEntry& e)
{
    std::vector<Event> events;
    // Counts from 1 because element 0 is unused. The three arrays must each hold tabcnt + 1
    // elements; with tabcnt 0 they are not touched and may be empty.
    for (int k = 1; k <= e.tabcnt; ++k) {
        const auto i = static_cast<size_t>(k);
        events.push_back({e.months[i], e.days[i], e.amounts[i]});
    }
    return events;
}

// Forms the tail of the message for an unreadable rule. It is compared character for character,
// spelling and line breaks included.
const std::string kHelp =
    "there are 4 possible ways to define irrigation rules:\ntwo schedule variants:\n1.: \"starting from MM DD with "
    "XX mm to MM DD with YY mm every ZZ day\"\n2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n where "
    "MM and DD are Month and day, XX is the first irrigation amount \n per irrigation event in mm/day, ZZ is the "
    "time step (e.g. every 4 days..),\n YY is the last irrigation amount in mm/day (it is linearly interpolated)\n "
    "and AA is a repeat counter (only in the secound format).\n The model recognises both formats by the different "
    "formats by analysing the\n key-words \"starting from\", \"to\" and \"times\"\n note: there may be defined "
    "multiple irrigation schemes in one row,\n but they have to be of the same type (1. or 2.) \n and they have to "
    "be seperated by a semicolon (;)\n 3.: irrigation control by demand (1): suction (psi) for start and end of "
    "irrigation must be provided\n 4.: irrigation control by demand (2): ratio between ETR and ETP for irrigation "
    "start must be provided\n";

}  // namespace

TEST(IrrigationTable, ScheduleRulesBecomeEvents)
{
    struct Case {
        const char* name;
        std::string rules;
        std::vector<Event> events;
    };
    // From May 1 to May 31 in steps of 10 days there are three intervals, so the amount grows by
    // (20 - 10) / 3 per event: 10, 13.33, 16.67, 20.
    const double third = 10.0 + 10.0 / 3.0;
    // The end day counts: June 1 plus 10 days reaches June 11 and gives a second event. From May
    // 25 the next step would be June 4, past June 3, so one event remains and takes the last
    // amount, 20. In the "times" form the amount stays constant: December 25 plus 10 days is day
    // 35, less 31 is January 4.
    const Case cases[] = {
        {"to: every 10 days through May",
         "starting from 05 01 with 10 mm to 05 31 with 20 mm every 10 day",
         {{5, 1, 10}, {5, 11, third}, {5, 21, third + 10.0 / 3.0}, {5, 31, 20}}},
        {"to: a single event gets the last amount", "starting from 05 25 with 10 mm to 06 03 with 20 mm every 10 day",
         {{5, 25, 20}}},
        {"to: start after the end day in the end month", "starting from 05 25 with 10 mm to 05 20 with 20 mm every 1 day",
         {}},
        {"times: over the turn of the year", "starting from 12 25 with 5 mm 3 times every 10 days",
         {{12, 25, 5}, {1, 4, 5}, {1, 14, 5}}},
        {"April 31 is April 30; month 13 is December", "starting from 04 31 with 1 mm 1 times every 1 days; "
                                                       "starting from 13 40 with 2 mm 1 times every 1 days",
         {{4, 30, 1}, {12, 31, 2}}},
        {"February of the model year; one month per step", "starting from 02 20 with 1 mm 2 times every 40 days",
         {{2, 20, 1}, {3, 32, 1}}},
        {"two rules on one line follow each other",
         "starting from 06 01 with 4 mm to 06 11 with 8 mm every 10 day; starting from 07 01 with 2 mm to 07 05 "
         "with 2 mm every 4 day",
         {{6, 1, 4}, {6, 11, 8}, {7, 1, 2}, {7, 5, 2}}},
    };
    for (const Case& c : cases) {
        IrrigationRun run;
        // The fixed part supplies code, name, method 2, origin, psi_dry and psi_wet. The rule has
        // to follow on the same line.
        ASSERT_EQ(run.Read("5 field 2 1 3.5 0.5 " + c.rules + "\n"), 0) << c.name;
        const IrrigationTableEntry& e = run.table[1];
        const auto events = EventsOf(e);
        // Must stop the test on a mismatch, as the loop below indexes both lists by the same k.
        ASSERT_EQ(events.size(), c.events.size()) << c.name;
        // One more than the events because of the unused element 0; a rule that yields no events
        // still leaves that one element.
        EXPECT_EQ(e.months.size(), c.events.size() + 1) << c.name;
        for (size_t k = 0; k < events.size(); ++k) {
            EXPECT_EQ(events[k].month, c.events[k].month) << c.name << " event " << k + 1;
            EXPECT_EQ(events[k].day, c.events[k].day) << c.name << " event " << k + 1;
            // Interpolated amounts carry rounding errors, so they are compared within a tolerance.
            EXPECT_NEAR(events[k].amount, c.events[k].amount, 1e-12) << c.name << " event " << k + 1;
        }
    }
}

TEST(IrrigationTable, RowsOfEveryMethod)
{
    IrrigationRun run;
    const std::string name60(60, 'n');
    // The line breaks inside the second and third entries show that their numbers are read across
    // lines. The calendar entry reads as method 1, origin 2, psi_dry 4, psi_wet 0.3, then 2 events
    // of month, day and amount.
    const std::string rows =
        "5 sprinkler 2 1 3.5 0.5 starting from 05 01 with 10 mm to 05 31 with 20 mm every 10 day\n"
        "3 " + name60 + " 4\n2 0.6\n"
        "8 calendar 1 2\n 4 0.3\n2\n 6 1 12.5\n 7 15 3\n"
        "9 suction 3 1 5 0.8\n";
    // The four entries cover nine lines, so the count is given instead of derived.
    ASSERT_EQ(run.Read(rows, 4), 0);
    // Four entries plus element 0, whose code holds the number of entries.
    ASSERT_EQ(run.table.size(), 5u);
    EXPECT_EQ(run.table[0].code, 4);
    const IrrigationTableEntry& sprinkler = run.table[1];
    EXPECT_EQ(sprinkler.code, 5);
    EXPECT_EQ(sprinkler.method, 2);
    EXPECT_EQ(sprinkler.psi_dry, 3.5);
    EXPECT_EQ(sprinkler.psi_wet, 0.5);
    EXPECT_EQ(sprinkler.tabcnt, 4);
    // A long name is read whole, and the row's method and origin follow it.
    const IrrigationTableEntry& demand = run.table[2];
    EXPECT_EQ(demand.code, 3);
    EXPECT_EQ(demand.name, name60);
    EXPECT_EQ(demand.method, 4);
    EXPECT_EQ(demand.origin, 2);
    EXPECT_EQ(demand.minETRbyETP, 0.6);
    // The row of method 4 gives no suction values, so this and psi_wet come from the reader and
    // not from the text.
    EXPECT_EQ(demand.psi_dry, 20.0);
    EXPECT_EQ(demand.psi_wet, 3.45);
    EXPECT_EQ(demand.tabcnt, 0);
    // Methods without events leave the arrays wholly empty, without even the unused element 0.
    EXPECT_TRUE(demand.months.empty());
    const IrrigationTableEntry& calendar = run.table[3];
    EXPECT_EQ(calendar.tabcnt, 2);
    EXPECT_EQ(calendar.months, (std::vector<long>{0, 6, 7}));
    EXPECT_EQ(calendar.days, (std::vector<long>{0, 1, 15}));
    EXPECT_EQ(calendar.amounts, (std::vector<double>{0.0, 12.5, 3.0}));
    const IrrigationTableEntry& suction = run.table[4];
    EXPECT_EQ(suction.method, 3);
    EXPECT_EQ(suction.psi_dry, 5.0);
    EXPECT_EQ(suction.psi_wet, 0.8);
    EXPECT_TRUE(suction.amounts.empty());
}

TEST(IrrigationTable, RowsAndRulesThatCannotBeRead)
{
    struct Case {
        const char* name;
        std::string rows;
        int count;
        std::string message;
    };
    const std::string wrong = "irrigation description for irrigation type 2 is wrong " + kHelp;
    // A valid first entry, so that the number 2 in the messages is the position of the faulty
    // entry and not its code, 7.
    const std::string first = "1 a 3 1 1 1\n";
    // The count is 2 throughout, also where the text holds one entry, which makes the reader run
    // past the end. In the case without an amount, the first event takes 5 1 3 and the second
    // finds just 6 1, hence index 2 in the message. A rule on the next line fails, although plain
    // numbers may continue there.
    const Case cases[] = {
        {"method not a number", first + "7 b x 1 1 1\n", 2,
         "for irrigation code 2: code, name, method, or origin could not be read correctly\n"},
        {"the table ends before the row", first, 2,
         "for irrigation code 2: code, name, method, or origin could not be read correctly\n"},
        {"min(ETR/ETP) not a number", first + "7 b 4 1 low\n", 2,
         "for irrigation code 2: min(ETR/ETP) could not be read correctly\n"},
        {"psi_wet missing", first + "7 b 3 1 1\n", 2,
         "for irrigation code 2: psi_dry or psi_wet could not be read correctly\n"},
        {"tabcnt not a number", first + "7 b 1 1 1 1 two\n", 2,
         "for irrigation code 2: tabcnt could not be read correctly\n"},
        {"an event without its amount", first + "7 b 1 1 1 1 2 5 1 3 6 1\n", 2,
         "for irrigation code 2 month[2] or day[2] or amount[2] could not be read\n"},
        {"no starting from", first + "7 b 2 1 1 1 from 05 01 with 1 mm 2 times every 2 days\n", 2, wrong},
        {"the rule on the next line", first + "7 b 2 1 1 1\nstarting from 05 01 with 1 mm 2 times every 2 days\n", 2,
         wrong},
        {"neither to nor times", first + "7 b 2 1 1 1 starting from 05 01 with 1 mm every 2 days\n", 2, wrong},
        {"every 0 day", first + "7 b 2 1 1 1 starting from 05 01 with 1 mm to 05 31 with 2 mm every 0 day\n", 2,
         wrong},
        {"0 times", first + "7 b 2 1 1 1 starting from 05 01 with 1 mm 0 times every 2 days\n", 2, wrong},
        {"no with", first + "7 b 2 1 1 1 starting from 05 01 1 mm 3 times every 2 days\n", 2, wrong},
        {"a day that is no number", first + "7 b 2 1 1 1 starting from 05 xx with 1 mm 3 times every 2 days\n", 2,
         wrong},
    };
    for (const Case& c : cases) {
        IrrigationRun run;
        // All cases give the same error code; the message checked next is what separates them.
        EXPECT_EQ(run.Read(c.rows, c.count), err::kTableEntry) << c.name;
        EXPECT_TRUE(run.Logged(0, c.message)) << c.name;
    }
}

TEST(IrrigationTable, NeitherKeywordAfterTheAmount)
{
    // "to" stands in the text before the amount only ("tomorrow"): the rule
    // has no form after it.
    IrrigationRun run;
    // A single line gives a count of 1, so the message below speaks of type 1.
    EXPECT_EQ(run.Read("7 b 2 1 1 1 starting from 05 01 tomorrow with 1 mm every 2 days\n"), err::kTableEntry);
    const auto entries = run.Entries();
    const auto none = std::find(entries.begin(), entries.end(),
                                Expected(0, "none of the keywords \"to\" or \"times\" could be found!\n"));
    // These two assertions guard the dereference of none + 1. The keyword message must come
    // immediately before the general one, which a search for each alone would not show.
    ASSERT_NE(none, entries.end());
    ASSERT_NE(none + 1, entries.end());
    EXPECT_EQ(*(none + 1), Expected(0, "irrigation description for irrigation type 1 is wrong " + kHelp));
}

}  // namespace irrigation_table_test
