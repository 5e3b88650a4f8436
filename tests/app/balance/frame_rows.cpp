// The example valleys as the README and the examples run them.
#include "tests/app/balance/balance_matrix.h"

namespace balancematrix {

std::vector<BalanceRow> FrameRows()
{
    return {
        {.name = "whole_valley_hourly", .generator = {"--whole", "--days", "2"}},
        {.name = "complete_valley_hourly", .generator = {"--complete", "--days", "2"}},
        {.name = "complete_valley_daily", .generator = {"--complete", "--daily"}},
    };
}

}  // namespace balancematrix
