/*
 * Runs one configured basin and reads back what it wrote: the water account, or a tracer's mass
 * table whose columns are found by name.
 */
#include "tests/app/balance/balance_matrix.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace balancematrix {

void RunRow(const BalanceRow& row, testsupport::ProgramRun& run, testsupport::WaterAccountFile& account)
{
    run.controlFile = row.control;
    run.program = row.program;
    run.MakeExample(row.generator);
    for (const auto& [from, to] : row.edits) run.Edit(from, to);
    if (row.prepare) row.prepare(run);
    // A fatal failure inside a helper returns only from that helper, so it is looked up here
    // before the program runs.
    if (::testing::Test::HasFatalFailure()) return;
    run.Run(row.options);
    // On a nonzero exit this returns, leaving `account` as the caller passed it.
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal() << "\n" << run.result.err;
    account = testsupport::WaterAccountFile::Read(run.Path(row.output) / "water_account.txt");
}

TracerMassTable ReadTracerMass(testsupport::ProgramRun& run, const std::string& tracer)
{
    TracerMassTable table;
    table.name = "t_" + tracer + "basin_mass.txt";
    const std::vector<std::vector<std::string>> header = testsupport::TabRows(run.Read("out/" + table.name), 0);
    EXPECT_FALSE(header.empty()) << table.name;
    // EXPECT_FALSE does not return; without this, header[0] would be read from an empty vector.
    if (header.empty()) return table;
    table.header = header[0];
    table.rows = testsupport::NumberRows(run.Out(table.name), 2);
    return table;
}

size_t TracerMassTable::Column(const std::string& what) const
{
    const auto at = std::find(header.begin(), header.end(), what);
    EXPECT_NE(at, header.end()) << name << " has no column " << what;
    return static_cast<size_t>(at - header.begin());
}

}  // namespace balancematrix
