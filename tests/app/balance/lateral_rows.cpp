#include "tests/app/balance/balance_matrix.h"

namespace balancematrix {

std::vector<BalanceRow> LateralRows() { return {}; }

}  // namespace balancematrix
