// orvanvco64 on the valley (make_example_basin --valley, basin_topmodel.ctl):
// its subbasin table, and glacier and lake cells that make no water, through
// orvanvco64_balance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace topmodel_valley_run_test {

using testsupport::ProgramRun;

}  // namespace topmodel_valley_run_test

namespace topmodel_valley_run_test {

// The valley's control file for orvanvco64: of the fourteen rows of its
// subbasin table the sixth is k_ELS_QI (5 h), only the twelfth Pgrenz.
TEST(TopmodelValley, TheSubbasinTableOfBasinTopmodel)
{
    ProgramRun run;
    run.controlFile = "basin_topmodel.ctl";
    run.MakeExample({"--valley"});
    const std::vector<std::string> lines = testsupport::ReadLines(run.Path("basin_topmodel.ctl"));
    const auto codes = std::find(lines.begin(), lines.end(), "1 2             subbasin codes");
    ASSERT_NE(codes, lines.end());
    ASSERT_GT(lines.end() - codes, 14);
    EXPECT_EQ(codes[6], "5 5             k_ELS_QI [h]");
    EXPECT_EQ(codes[12], "1 1             Pgrenz [mm/h]");
    EXPECT_EQ(std::count_if(codes + 1, codes + 15,
                            [](const std::string& line) { return line.find("Pgrenz") != std::string::npos; }),
              1);
}

}  // namespace topmodel_valley_run_test

namespace topmodel_valley_run_test {

// ------------------------------------------------------------ glacier and lake cells in the valley

// The valley of orvanvco64 (basin_topmodel.ctl of make_example_basin
// --valley --size 10x8 --days 3) through orvanvco64_balance.
struct Valley : ProgramRun {
    Valley()
    {
        controlFile = "basin_topmodel.ctl";
        program = "orvanvco64_balance";
        MakeExample({"--valley", "--size", "10x8", "--days", "3"});
    }
    // A standard grid `name` holding `inside` in the first `count` cells of
    // subbasin 1 (row order) and `outside` in every other cell.
    void AddGrid(const std::string& name, int count, double inside, double outside)
    {
        AddZoneOneGrid(name, count, inside, outside);
    }
    // The values of a balance line ("subbasin 1", "basin") by key.
    std::map<std::string, double> Balance(const std::string& name) const
    {
        std::map<std::string, double> values;
        for (const std::string& line : testsupport::SplitLines(result.out)) {
            if (!line.starts_with(name + " weight ")) continue;
            std::istringstream words(line.substr(name.size()));
            std::string key;
            double value = 0.0;
            while (words >> key >> value) values[key] = value;
        }
        return values;
    }
    // The subbasin 1 column of sd.stat less its first value: the change of
    // the mean deficit (the soil cells alone start from their own mean).
    std::vector<double> DeficitChanges() const
    {
        std::vector<double> values;
        for (const std::vector<double>& row : testsupport::NumberRows(Path("out_topmodel/sd.stat"), 3)) {
            values.push_back(row.at(4));
        }
        for (std::size_t i = values.size(); i-- > 0;) values[i] -= values[0];
        return values;
    }
};

// Each balance line closes to 1e-9 of its input and knows no lake term.
void ExpectValleyBalance(const Valley& run)
{
    for (const std::string name : {"subbasin 1", "subbasin 2", "basin"}) {
        const std::map<std::string, double> v = run.Balance(name);
        ASSERT_EQ(v.size(), 7u) << name << "\n" << run.result.out;
        EXPECT_GT(v.at("input"), 0.0) << name;
        EXPECT_GT(v.at("ET"), 0.0) << name;
        EXPECT_LE(std::fabs(v.at("relative_residual")), 1e-9) << name << "\n" << run.result.out;
    }
}

// Ice cells (two in subbasin 1, the glacier of the whole valley) and lake
// cells (three) make no water: the balance closes with the saturated zone
// under the soil cells, the subbasin's runoff stays within its input and the
// decrease of its stores, and the change of its mean deficit within what
// the valley without them shows (widened by a tenth).
TEST(TopmodelValley, GlacierAndLakeCellsMakeNoWater)
{
    Valley plain;
    plain.Run();
    ASSERT_EQ(plain.result.exitStatus, 0) << plain.result.out;
    ExpectValleyBalance(plain);
    const std::vector<double> plainDeficits = plain.DeficitChanges();
    ASSERT_FALSE(plainDeficits.empty());
    const double least = *std::min_element(plainDeficits.begin(), plainDeficits.end());
    const double most = *std::max_element(plainDeficits.begin(), plainDeficits.end());
    const std::string statHeader = testsupport::ReadLines(plain.Path("out_topmodel/qg.stat")).at(1);

    // The "[ice_firn]" section of the whole valley.
    testsupport::TempDir whole;
    const testsupport::ProcessResult made = testsupport::RunProcess(
        testsupport::ProgramPath("make_example_basin"), {whole.path().string(), "--whole"}, whole.path());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const std::string wholeControl = testsupport::ReadFile(whole.path() / "basin.ctl");
    const std::size_t from = wholeControl.find("[ice_firn]");
    ASSERT_NE(from, std::string::npos);
    const std::size_t next = wholeControl.find("\n[", from);
    const std::string iceSection =
        wholeControl.substr(from, next == std::string::npos ? std::string::npos : next + 1 - from);

    Valley ice;
    ice.AddGrid("ice_firn", 2, 1.0, 0.0);
    ice.control += iceSection;
    ice.Run();
    ASSERT_EQ(ice.result.exitStatus, 0) << ice.result.out;
    ExpectValleyBalance(ice);
    const std::map<std::string, double> sub1 = ice.Balance("subbasin 1");
    EXPECT_LE(sub1.at("runoff"), sub1.at("input") - sub1.at("storage_change") + 1e-9);
    const auto expectWithinPlain = [&](const Valley& run) {
        for (const double change : run.DeficitChanges()) {
            EXPECT_GE(change, least - 0.1 * (most - least));
            EXPECT_LE(change, most + 0.1 * (most - least));
        }
    };
    expectWithinPlain(ice);
    // The statistics say which is which.
    EXPECT_NE(testsupport::ReadLines(ice.Path("out_topmodel/qg.stat")).at(1).find("Gletscherabfluss"),
              std::string::npos);
    EXPECT_EQ(statHeader.find("Gletscherabfluss"), std::string::npos);

    Valley lake;
    lake.AddGrid("lake_codes", 3, 1.0, -9999.0);
    lake.AddGrid("ponding_storage_top", 0, 0.0, 0.0);
    lake.AddGrid("max_ponding_storage", 0, 1.0, 1.0);
    // The keys evapotranspiration reads too.
    lake.control += "[lake_model]\n1       flow control parameter\n1       initialization method\n"
                    "0.08    open-water albedo\n0.001   open-water roughness length [m]\n0       readgrids\n";
    lake.Run();
    ASSERT_EQ(lake.result.exitStatus, 0) << lake.result.out;
    ExpectValleyBalance(lake);
    expectWithinPlain(lake);

    // A pond on those lake cells (no lake of the routing keeps one) is set
    // to 0: the run is the one without it, with a WARNING.
    Valley pond;
    pond.AddGrid("lake_codes", 3, 1.0, -9999.0);
    pond.AddGrid("ponding_storage_top", 3, 50.0, 0.0);
    pond.AddGrid("max_ponding_storage", 0, 1.0, 1.0);
    pond.control += lake.control.substr(lake.control.find("[lake_model]"));
    pond.Run();
    ASSERT_EQ(pond.result.exitStatus, 0) << pond.result.out;
    EXPECT_NE(pond.result.out.find("3 lake cells of codes without a lake of the routing held a pond; it is set to 0"),
              std::string::npos)
        << pond.result.out;
    for (const char* file : {"out_topmodel/qg.stat", "out_topmodel/etr.stat", "out_topmodel/water_account.txt"}) {
        EXPECT_EQ(pond.Read(file), lake.Read(file)) << file;
    }
}

}  // namespace topmodel_valley_run_test
