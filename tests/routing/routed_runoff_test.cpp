// The start row of the routed-runoff record lies one model step before the
// first step on the calendar: across days, months, years and 29 February.
#include <gtest/gtest.h>

#include "routing/routed_runoff.h"

namespace routed_runoff_test {

TEST(RoutedRunoffRecord, StartRowOneStepBefore)
{
    struct Case {
        ModelDate first;
        int minutes;
        ModelDate start;
    };
    const Case cases[] = {
        {{2001, 5, 1, 0, 0}, 60, {2001, 4, 30, 23, 0}},
        {{2001, 5, 1, 13, 0}, 60, {2001, 5, 1, 12, 0}},
        {{2001, 1, 1, 0, 0}, 1440, {2000, 12, 31, 0, 0}},
        {{2000, 3, 1, 0, 0}, 1440, {2000, 2, 29, 0, 0}},
        {{2001, 3, 1, 0, 15}, 30, {2001, 2, 28, 23, 45}},
        {{2001, 5, 1, 6, 0}, 0, {2001, 5, 1, 6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MessageDateText(c.first));
        const ModelDate start = DateMinutesBefore(c.first, c.minutes);
        EXPECT_EQ(start, c.start) << MessageDateText(start);
    }
}

}  // namespace routed_runoff_test
