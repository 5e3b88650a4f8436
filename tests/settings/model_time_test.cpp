#include "settings/model_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace model_time_test {

namespace {

ModelPeriod ReadKeyLines(const std::vector<std::string>& lines, ModelTimeKeysFound& found)
{
    ModelPeriod period;
    for (const std::string& line : lines) ReadModelTimeKeyLine(line, period, found);
    return period;
}

}  // namespace

TEST(ModelTime, KeyLines)
{
    const std::vector<std::string> inOrder = {"startminute = 5\n", "starthour = 6\n",  "startday = 7\n",
                                              "startmonth = 8\n",  "startyear = 2001\n", "endminute = 30\n",
                                              "endhour = 23\n",    "endday = 31\n",     "endmonth = 12\n",
                                              "endyear = 2002\n"};
    const ModelPeriod expected{{2001, 8, 7, 6, 5}, {2002, 12, 31, 23, 30}};

    ModelTimeKeysFound found;
    EXPECT_EQ(ReadKeyLines(inOrder, found), expected);
    EXPECT_TRUE(found.all());

    ModelTimeKeysFound reverseFound;
    EXPECT_EQ(ReadKeyLines({inOrder.rbegin(), inOrder.rend()}, reverseFound), expected);
    EXPECT_TRUE(reverseFound.all());

    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ModelPeriod period;
        size_t found;
    };
    const Case cases[] = {
        {"later duplicate wins", {"endyear = 1\n", "endyear = 2\n"}, {{0, 0, 0, 0, 0}, {2, 0, 0, 0, 0}}, 1},
        {"not a number gives 0", {"endday = x\n"}, {}, 1},
        {"no equals sign reads the whole line", {"endday 12\n"}, {}, 1},
        {"key anywhere in the line", {"  the endday=12 here\n"}, {{0, 0, 0, 0, 0}, {0, 0, 12, 0, 0}}, 1},
        {"later key in the cut text", {"startday = 3 endday = 9\n"}, {{0, 0, 3, 0, 0}, {0, 0, 9, 0, 0}}, 2},
        {"found key cuts the line for later keys", {"endday = 9 startday = 3\n"}, {{0, 0, 9, 0, 0}, {0, 0, 0, 0, 0}}, 1},
        {"line without key", {"# nothing\n", "year = 5\n"}, {}, 0},
        {"minutes are not hours", {"endminute = 30\n"}, {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 30}}, 1},
    };
    for (const Case& c : cases) {
        ModelTimeKeysFound keys;
        EXPECT_EQ(ReadKeyLines(c.lines, keys), c.period) << c.name;
        EXPECT_EQ(keys.count(), c.found) << c.name;
    }
}

TEST(ModelTime, EndOfKeyBlock)
{
    for (const char* line : {"", "\n", "  \t\r\n", "\r\n"}) EXPECT_TRUE(EndsModelTimeBlock(line)) << line;
    for (const char* line : {"x\n", "  0", "[snow]\n"}) EXPECT_FALSE(EndsModelTimeBlock(line)) << line;
}

TEST(ModelTime, Corrections)
{
    struct Case {
        const char* name;
        ModelPeriod read;
        ModelPeriod corrected;
    };
    // ModelDate fields: year, month, day, hour, minute.
    const Case cases[] = {
        {"two-digit years, hours kept", {{95, 1, 1, 1, 0}, {2000, 12, 31, 24, 0}}, {{1995, 1, 1, 1, 0}, {2000, 12, 31, 24, 0}}},
        {"year 5 and 999", {{5, 1, 1, 0, 0}, {999, 1, 1, 0, 0}}, {{1905, 1, 1, 0, 0}, {2899, 1, 1, 0, 0}}},
        {"year 1000 stays", {{1000, 1, 1, 0, 0}, {1000, 1, 1, 0, 0}}, {{1000, 1, 1, 0, 0}, {1000, 1, 1, 0, 0}}},
        {"months clamped", {{2000, 0, 1, 0, 0}, {2000, 13, 1, 0, 0}}, {{2000, 1, 1, 0, 0}, {2000, 12, 1, 0, 0}}},
        {"day 0 and day 32 in April", {{2000, 4, 0, 0, 0}, {2000, 4, 32, 0, 0}}, {{2000, 4, 1, 0, 0}, {2000, 4, 30, 0, 0}}},
        {"day clamped after month", {{2000, 1, 1, 0, 0}, {2000, 14, 40, 0, 0}}, {{2000, 1, 1, 0, 0}, {2000, 12, 31, 0, 0}}},
        {"Feb 29 in 2000", {{2000, 2, 30, 0, 0}, {2000, 2, 30, 0, 0}}, {{2000, 2, 29, 0, 0}, {2000, 2, 29, 0, 0}}},
        {"Feb 29 in 2024", {{2024, 2, 29, 0, 0}, {2024, 2, 29, 0, 0}}, {{2024, 2, 29, 0, 0}, {2024, 2, 29, 0, 0}}},
        {"Feb 28 in 1900", {{1900, 2, 29, 0, 0}, {1900, 2, 29, 0, 0}}, {{1900, 2, 28, 0, 0}, {1900, 2, 28, 0, 0}}},
        {"Feb 28 in 2100", {{2100, 2, 29, 0, 0}, {2100, 2, 29, 0, 0}}, {{2100, 2, 28, 0, 0}, {2100, 2, 28, 0, 0}}},
        {"Feb 28 in 2023", {{2023, 2, 29, 0, 0}, {2023, 2, 29, 0, 0}}, {{2023, 2, 28, 0, 0}, {2023, 2, 28, 0, 0}}},
        // Each date takes February of its own year.
        {"start 2023-02-29, end 2024", {{2023, 2, 29, 0, 0}, {2024, 3, 1, 0, 0}}, {{2023, 2, 28, 0, 0}, {2024, 3, 1, 0, 0}}},
        {"start 2024-02-29, end 2025", {{2024, 2, 29, 0, 0}, {2025, 2, 29, 0, 0}}, {{2024, 2, 29, 0, 0}, {2025, 2, 28, 0, 0}}},
        {"hours and minutes never corrected", {{2000, 1, 1, -5, 75}, {2000, 1, 1, 30, -1}}, {{2000, 1, 1, -5, 75}, {2000, 1, 1, 30, -1}}},
    };
    for (const Case& c : cases) {
        ModelPeriod period = c.read;
        CorrectModelPeriod(period);
        EXPECT_EQ(period, c.corrected) << c.name;
    }
}

}  // namespace model_time_test
