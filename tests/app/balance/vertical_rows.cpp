#include "tests/app/balance/balance_matrix.h"

namespace balancematrix {

std::vector<BalanceRow> VerticalRows() { return {}; }

}  // namespace balancematrix
