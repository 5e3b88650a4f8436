// orvanvzo64 on the example basin (every sub-model off) with a land-use table
// appended: what a hydrologist sees of the table at start-up, in the status
// and the diagnostics file.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "frame/error_codes.h"
#include "tests/support/test_support.h"
#include "tests/tables/landuse_fixture.h"

namespace landuse_table_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

using Run = testsupport::ModelRun;

// `table` replaces the example's "[landuse_table]" (appended at the end of
// the control file; empty: no section at all).
std::unique_ptr<Run> RunWithTable(const std::string& table)
{
    auto run = std::make_unique<Run>();
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                          {run->dir.path().string(), "--without", "landuse_table"}, run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    const std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    testsupport::WriteFile(run->dir.file("basin.ctl"), control + table);
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    return run;
}

std::string FromBrace(const std::string& entry) { return entry.substr(entry.find('{')); }

}  // namespace

TEST(LanduseTableRun, ThreeEntriesAndADefaultOffset)
{
    const auto run = RunWithTable(landusetest::Table());
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_GE(run->Find(3, "parameter \"DP2_Offset_1\" not found for land use 20; Using default of -3.4"), 0);
}

TEST(LanduseTableRun, AMissingMethodParameter)
{
    const std::string entry20 = landusetest::Entry20("DP1_T_Bf");
    const auto run = RunWithTable(landusetest::Table("", 3, entry20));
    EXPECT_EQ(run->result.exitStatus, ProcessStatusForError(err::kTableEntry));
    EXPECT_EQ(run->result.exitStatus, 29);
    const long own = run->Find(0, "parameter \"DP1_T_Bf\" not found for land use 20");
    const long report = run->Find(0, "landuse table code 20: some values could not be read\n" + FromBrace(entry20));
    EXPECT_GE(own, 0);
    EXPECT_EQ(report, own + 1);
}

TEST(LanduseTableRun, DynamicPhenology3NotStartingOnDay1)
{
    const std::string entry40 =
        "40 meadow method DynamicPhenology_3 {\n"
        "  RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = 2 120 366;\n"
        "  DP1_t1_dorm = 5; DP1_T_Bf = 4; JDReset_TStart = 300; maxStartJDforDP1 = 150;\n"
        "  ForcingThreshold = 1 2 3; Albedo = 0.2 0.2 0.2; rsc = 50 50 50; LAI = 1 2 1; Z0 = 0.1 0.1 0.1;\n"
        "  VCF = 1 1 1; RootDepth = 0.3 0.3 0.3; AltDep = 0 0 0;\n"
        "}\n";
    const auto run = RunWithTable(landusetest::Table(entry40, 4));
    EXPECT_EQ(run->result.exitStatus, 29);
    const long own = run->Find(0, "Error in Landuse Table (Code: 40): for Method DynamicPhenology_3 the first sample "
                                  "day (JulDay) must be 1 and not 2");
    const long report = run->Find(0, "landuse table code 40: some values could not be read\n" + FromBrace(entry40));
    EXPECT_GE(own, 0);
    EXPECT_EQ(report, own + 1);
}

TEST(LanduseTableRun, TablesThatCannotBeRead)
{
    struct Case {
        const char* name;
        std::string table;
        int status;
        std::string message;
    };
    const std::string cutEntry10 = landusetest::kEntry10.substr(0, landusetest::kEntry10.find("  LAI"));
    const Case cases[] = {
        {"old-format line without RootDist and HReduDry",
         landusetest::Table("", 3, landusetest::Entry20(), landusetest::kEntry30Short + "\n"), err::kTableEntry,
         "landuse table code 30: some values could not be read\n" + landusetest::kEntry30Short + "\n"},
        {"the file ends inside entry 10", "[landuse_table]\n3\n" + cutEntry10, err::kTableEntry,
         "end of the control file in [landuse_table] before entry 1 of 3 was complete"},
        {"a count of -1", "[landuse_table]\n-1\n", err::kControlValue,
         "error in control file, [landuse_table]; number of entries (0 to 100000) not found!"},
        {"no section", "", err::kControlValue, "error in control file, [landuse_table]; (EOF)not found!"},
    };
    for (const Case& c : cases) {
        const auto run = RunWithTable(c.table);
        EXPECT_EQ(run->result.exitStatus, c.status) << c.name;
        EXPECT_GE(run->Find(0, c.message), 0) << c.name;
    }
}

}  // namespace landuse_table_run_test
