// orvanvzo64 on the example basin (every sub-model off) with the land-use
// table of the land-use tests and a soil table appended: what a hydrologist
// sees of the soil table at start-up, in the status and the diagnostics
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "frame/error_codes.h"
#include "tests/support/test_support.h"
#include "tests/tables/landuse_fixture.h"

namespace soil_table_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

using Run = testsupport::ModelRun;

// `soil` replaces the example's "[soil_table]" (appended after the land-use
// table at the end of the control file).
std::unique_ptr<Run> RunWithSoilTable(const std::string& soil)
{
    auto run = std::make_unique<Run>();
    // Both tables are left out of the generated control file, so the two appended below are the
    // only ones the program finds.
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"),
                   {run->dir.path().string(), "--without", "landuse_table", "--without", "soil_table"},
                   run->dir.path());
    // The fatal ASSERT macros need a function returning void, so a failed generator is only
    // recorded here and the run goes on.
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    const std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    testsupport::WriteFile(run->dir.file("basin.ctl"), control + landusetest::Table() + soil);
    // The program runs inside the temporary directory, so the relative name resolves there and the
    // diagnostics are read back from the same place.
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    return run;
}

// Cuts off code, name and method, because the reports on grain sizes quote an entry from its brace
// on. The text must hold a brace: without one, find gives npos and substr throws.
std::string FromBrace(const std::string& entry) { return entry.substr(entry.find('{')); }

// One number per key serves any count of horizons, since the last number is repeated. "layers" is
// left out on purpose; `items` has to bring it.
const std::string kLists =
    " ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.1;\n";

std::string Entry(int code, const std::string& items)
{
    return std::to_string(code) + " loam method MultipleHorizons {\n" + items + kLists + "}\n";
}

// The count line is taken from the vector, so it agrees with the entries that follow. `extra`
// comes after the last entry, where a further section can begin.
std::string Table(const std::vector<std::string>& entries, const std::string& extra = "")
{
    std::string text = "[soil_table]\n" + std::to_string(entries.size()) + "   number of soil types\n";
    for (const std::string& e : entries) text += e;
    return text + extra;
}

// Two horizons of 2 and 3 layers, five in all. The string is built from kLists at start-up, so
// kLists has to stay defined above it.
const std::string kEntry1 = Entry(1, " layers = 2 3;\n");

}  // namespace

TEST(SoilTableRun, TwoMultipleHorizonsEntriesOneScaled)
{
    // Entry 2 puts its 5 layers in one horizon, entry 1 has 2 + 3. Only the totals have to agree,
    // so the start goes through.
    const auto run = RunWithSoilTable(Table({kEntry1, Entry(2, " layers = 5; ThicknessScaling = 1.5;\n")}));
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_GE(run->Find(3, "Soil layers for soil type 2 will be scaled by a factor of 1.5"), 0);
    // A factor of 1 is not announced; Find gives -1 for an entry that is not there.
    EXPECT_EQ(run->Find(3, "Soil layers for soil type 1 will be scaled by a factor of 1"), -1);
}

TEST(SoilTableRun, TablesThatStopTheStart)
{
    struct Case {
        const char* name;
        std::string table;
        int status;
        std::vector<std::string> messages;  // FATAL entries, consecutive
    };
    // The fractions add up to 1.1.
    const std::string grains = Entry(1, " layers = 2 3; GrainSizeDist = 0.4 0.4 0.3 0 0 0 0;\n");
    // The 2 after the suction value 250 is the method number; the old format is accepted with
    // method 1 only.
    const std::string method2 = "7 sandy 20 30 2e-5 250 2 0.4 0.05 3.5 1.8 5 0.3 900 0.5\n";
    const std::string noMethodWord = "1 loam {\n layers = 5;\n" + kLists + "}\n";
    const std::string equal = "1 loam method MultipleHorizons {\n layers = 5; ksat = 1e-5; theta_sat = 0.3; "
                              "theta_res = 0.3; alpha = 3.6; Par_n = 1.56; thickness = 0.1;\n}\n";
    // Status 30 goes with unequal layer counts and a refused old-format line, 29 with a refused
    // brace entry, and 17 with a missing control value. In the last case "psi_FC" is present but
    // does not stand in for "psi_FC_global".
    const Case cases[] = {
        {"unequal layer counts", Table({kEntry1, Entry(2, " layers = 4;\n")}), 30,
         {"the numbers of soil layers has to be equal for all soil types\n(here: soil type 2: 4 layers, but soil "
          "type 1: 5 layers)\n\n"}},
        {"grain sizes that do not sum to 1", Table({grains}), 29,
         {"Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be 1.0\n soil type: 1\n" +
              FromBrace(grains),
          "Soil table code 1: some values could not be read\n" + FromBrace(grains)}},
        {"old format of method 2", Table({method2}), 30,
         {"error reading soil parameters for soil type 7: only old method 1 (van-Genuchten Parameter) is supported "
          "in Orvan newer than 6.4.\nUse the new soil type table format instead.",
          "soil table code 7: some values could not be read\n" + method2}},
        {"a brace entry without MultipleHorizons", Table({noMethodWord}), 29,
         {"soil table definition method unknown " + noMethodWord}},
        {"theta_sat equal to theta_res", Table({equal}), 29,
         {"soil type 1: theta_sat (0.3) must be above theta_res (0.3) in layer 1"}},
        {"[GlobalSoilParameters] without psi_FC_global",
         Table({kEntry1}, "[GlobalSoilParameters]\npsi_FC = 3;\nusePsiFCglobalForUnassignedOnly = 0;\n"), 17,
         {"error in control file, [GlobalSoilParameters]; psi_FC_global not found!"}},
    };
    for (const Case& c : cases) {
        const auto run = RunWithSoilTable(c.table);
        EXPECT_EQ(run->result.exitStatus, c.status) << c.name;
        // Find gives the position of the entry, so the loop below can demand that the remaining
        // messages follow it directly and in order.
        const long first = run->Find(0, c.messages[0]);
        EXPECT_GE(first, 0) << c.name;
        for (size_t i = 1; i < c.messages.size(); ++i) {
            EXPECT_EQ(run->Find(0, c.messages[i]), first + static_cast<long>(i)) << c.name;
        }
    }
    // Ties the statuses 30 and 29 expected above to the reader's error codes, which the tests of
    // the reader itself compare.
    EXPECT_EQ(ProcessStatusForError(err::kSoilTableMismatch), 30);
    EXPECT_EQ(ProcessStatusForError(err::kTableEntry), 29);
}

}  // namespace soil_table_run_test
