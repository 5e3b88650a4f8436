// The example valleys as the README and the examples run them.
#include "tests/app/balance/balance_matrix.h"

namespace balancematrix {

std::vector<BalanceRow> FrameRows()
{
    return {
        {.name = "whole_valley_hourly", .generator = {"--whole", "--days", "2"}},
        {.name = "complete_valley_hourly", .generator = {"--complete", "--days", "2"}},
        // The README's example as scripts/example.sh runs it: three weeks,
        // every process on, both programs.
        {.name = "readme_example_valley", .generator = {"--complete"}},
        {.name = "readme_example_valley_topmodel",
         .generator = {"--complete"},
         .program = "orvanvco64",
         .control = "basin_topmodel.ctl",
         .output = "out_topmodel"},
        {.name = "complete_valley_daily", .generator = {"--complete", "--daily"}},
    };
}

}  // namespace balancematrix
