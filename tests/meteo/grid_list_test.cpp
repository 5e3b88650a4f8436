// Grid lists of method 9: the start entry, "-9999" entries, the end of the
// list, the open file between steps, rewind and the faults.
#include "meteo/grid_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/settings/settings_test_support.h"

namespace grid_list_test {

using settingstest::Expected;

namespace {

// The year 3000 lies after all rows used here, so with this bound a list ends only where its text
// ends.
constexpr DateKey kNoEnd = MakeDateKey(3000, 1, 1, 0, 0);
const std::string kHeader = "grid list\nYYYY MM DD HH 250\nYYYY MM DD HH 3500000\nYYYY MM DD HH 5500000\nfiles\n";
// The word after t00.asc is part of the test: the grid name expected from that row is "t00.asc"
// alone.
const std::string kEntries =
    "2001 05 01 00 t00.asc rest\n2001 05 01 01 t01.asc\n2001 05 01 02 -9999\n2001 05 01 03 t03.asc\n";

struct GridListTest : settingstest::LoggedRun {
    GridList list;

    // The file has to be written, and its name and column layout set, before the seek that reads
    // them. The seek leaves the start entry in date and gridName and its place in startPosition;
    // copying that into rewindPosition is what lets a later Rewind return to the start entry.
    void Start(const std::string& text, const ModelDate& start = {2001, 5, 1, 0, 0}, bool minute = false)
    {
        Write("l.txt", text);
        list.name = "l.txt";
        list.minuteColumn = minute;
        list.SeekStartDate(log, "temperature", start);
        list.rewindPosition = list.startPosition;
    }
};

}  // namespace

TEST(GridList, LookingAheadLeavesTheListWhereItStood)
{
    // Whether an entry follows, asked at every entry: the list hands out
    // the same entries, and the answer is no at the last one only.
    GridListTest t;
    t.Start(kHeader + kEntries);
    std::vector<std::string> names;
    std::vector<bool> more;
    // The start entry is already loaded by the seek, so each pass records the current name before
    // moving on. HasNextEntry is asked twice to show that asking does not consume an entry: four
    // names give eight answers, and only the two asked at t03.asc are false.
    do {
        more.push_back(t.list.HasNextEntry(t.log));
        more.push_back(t.list.HasNextEntry(t.log));
        names.push_back(t.list.gridName);
    } while (!t.list.NextEntry(t.log, kNoEnd));
    EXPECT_EQ(names, (std::vector<std::string>{"t00.asc", "t01.asc", "-9999", "t03.asc"}));
    EXPECT_EQ(more, (std::vector<bool>{true, true, true, true, true, true, false, false}));
    EXPECT_FALSE(t.list.HasNextEntry(t.log)) << "an ended list has no entry";
}

TEST(GridList, StartEntryAndTheEntriesAfterIt)
{
    GridListTest t;
    t.Start(kHeader + kEntries);  // line 6
    EXPECT_EQ(t.list.date, (ModelDate{2001, 5, 1, 0, 0}));
    EXPECT_EQ(t.list.gridName, "t00.asc");
    // The start date is on the first row after the header, so its byte offset equals the header's
    // length.
    EXPECT_EQ(t.list.startPosition, static_cast<int64_t>(kHeader.size()));
    // The seek closes the list again; the first NextEntry is what opens it and keeps it open.
    EXPECT_FALSE(t.list.IsOpen());
    std::vector<std::string> names;
    while (!t.list.NextEntry(t.log, kNoEnd)) {
        names.push_back(t.list.gridName);
        EXPECT_TRUE(t.list.IsOpen()) << "the list stays open between steps";
    }
    // "-9999" is handed on as it stands; the list ends after its last entry.
    EXPECT_EQ(names, (std::vector<std::string>{"t01.asc", "-9999", "t03.asc"}));
    EXPECT_EQ(t.list.date, (ModelDate{2001, 5, 1, 3, 0}));
    EXPECT_FALSE(t.list.IsOpen());
    // Asking again after the end gives true again, and date still holds the last entry read.
    EXPECT_TRUE(t.list.NextEntry(t.log, kNoEnd));
    const auto entries = t.Entries();
    EXPECT_EQ(entries[0], Expected(4, "looking for starting date 1.5.2001 for temperature in l.txt"));
}

TEST(GridList, EndDateMinuteColumnAndRewind)
{
    GridListTest t;
    // The first 10 characters of the header are "grid list" and its line break; the rest is
    // replaced by lines with a minute column. The two-digit year 01 is read as 1901.
    t.Start(kHeader.substr(0, 10) + "YY MM DD HH mm 250\nYY MM DD HH mm 0\nYY MM DD HH mm 0\nfiles\n"
                                    "01 05 01 00 30 a.asc\n01 05 01 01 30 b.asc\n01 05 01 02 30 c.asc\n",
            {1901, 5, 1, 0, 30}, true);
    EXPECT_EQ(t.list.gridName, "a.asc");
    // The bound is the date of b.asc, so that entry is still handed out and c.asc, one hour later,
    // is not.
    const DateKey end = MakeDateKey(1901, 5, 1, 1, 30);
    ASSERT_FALSE(t.list.NextEntry(t.log, end));
    EXPECT_EQ(t.list.date, (ModelDate{1901, 5, 1, 1, 30}));
    EXPECT_TRUE(t.list.NextEntry(t.log, end)) << "the entry at the end date was the last";
    EXPECT_FALSE(t.list.IsOpen()) << "closed at the end date";

    // After Rewind the next call hands out the start entry itself, unlike after the seek, where it
    // is already loaded and the next call gives the second one.
    t.list.Rewind({1901, 5, 1, 0, 30});
    ASSERT_FALSE(t.list.NextEntry(t.log, end));
    EXPECT_EQ(t.list.gridName, "a.asc") << "the start entry again";
    EXPECT_EQ(t.list.date, (ModelDate{1901, 5, 1, 0, 30}));
    ASSERT_FALSE(t.list.NextEntry(t.log, end));
    EXPECT_EQ(t.list.gridName, "b.asc");
}

TEST(GridList, Faults)
{
    {
        GridListTest t;
        // Hour 4 is one hour past the last row, so the search runs to the end of the file without
        // a match.
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.Start(kHeader + kEntries, {2001, 5, 1, 4, 0}); }),
                  err::kMeteoStartDate);
        const auto entries = t.Entries();
        EXPECT_EQ(entries[entries.size() - 2], Expected(4, "."));
        EXPECT_EQ(entries.back(), Expected(0, "\nfile l.txt dosnt contain date 1.5.2001, hour 4(feof)!"));
    }
    {
        GridListTest t;
        // Start would write l.txt first, so the seek is called directly on a name that has no
        // file.
        t.list.name = "none.txt";
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.list.SeekStartDate(t.log, "temperature", {2001, 5, 1, 0, 0}); }),
                  err::kMeteoInputRead);
        EXPECT_EQ(t.Entries().back(), Expected(0, "\nerror opening file none.txt"));
    }
    {
        GridListTest t;
        // The start row is sound, so Start succeeds and the bad hour "1h" is met only by
        // NextEntry. The message names hour 0, the time of the entry before it.
        t.Start(kHeader + "2001 05 01 00 a.asc\n2001 05 01 1h b.asc\n");
        EXPECT_EQ(settingstest::ErrorCodeOf([&] { t.list.NextEntry(t.log, kNoEnd); }), err::kMeteoInputRead);
        EXPECT_EQ(t.Entries().back(), Expected(0, "unreadable value in grid list l.txt, row of 1.5.2001 0:0"));
    }
}

}  // namespace grid_list_test
