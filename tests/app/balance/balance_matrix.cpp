#include "tests/app/balance/balance_matrix.h"

#include <gtest/gtest.h>

namespace balancematrix {

void RunRow(const BalanceRow& row, testsupport::ProgramRun& run, testsupport::WaterAccountFile& account)
{
    run.controlFile = row.control;
    run.program = row.program;
    run.MakeExample(row.generator);
    for (const auto& [from, to] : row.edits) run.Edit(from, to);
    if (row.prepare) row.prepare(run);
    if (::testing::Test::HasFatalFailure()) return;
    run.Run(row.options);
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal() << "\n" << run.result.err;
    account = testsupport::WaterAccountFile::Read(run.Path(row.output) / "water_account.txt");
}

}  // namespace balancematrix
