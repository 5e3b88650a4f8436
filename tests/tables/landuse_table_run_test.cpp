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
    // The generator has to run first, since the table is appended to the basin.ctl it writes. The
    // section therefore ends the file, so a table text that breaks off, as in
    // TablesThatCannotBeRead, meets the end of the file with no other section behind it.
    const std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    testsupport::WriteFile(run->dir.file("basin.ctl"), control + table);
    // The model runs inside the temporary directory, so the relative name basin.ctl resolves
    // there, and the diagnostics file is read from there once the process has ended.
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    // EXPECT rather than ASSERT, because the fatal macros need a function that returns void. A
    // failure is recorded and the run still goes back to the caller, whose own checks then show
    // what else went wrong.
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    return run;
}

// The error report quotes a brace entry from its opening brace on, leaving out the code, name and
// method before it: "1 t method m {a}" gives "{a}". The entry must hold a brace; without one find
// yields npos and substr throws.
std::string FromBrace(const std::string& entry) { return entry.substr(entry.find('{')); }

}  // namespace

TEST(LanduseTableRun, ThreeEntriesAndADefaultOffset)
{
    const auto run = RunWithTable(landusetest::Table());
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    // Find gives a position among the messages, negative when nothing matches. Its first argument
    // is the level: 3 for this notice, 0 for the errors in the tests below. DP2_Offset_1 has a
    // default, so its absence does not stop the run.
    EXPECT_GE(run->Find(3, "parameter \"DP2_Offset_1\" not found for land use 20; Using default of -3.4"), 0);
}

TEST(LanduseTableRun, AMissingMethodParameter)
{
    const std::string entry20 = landusetest::Entry20("DP1_T_Bf");
    const auto run = RunWithTable(landusetest::Table("", 3, entry20));
    EXPECT_EQ(run->result.exitStatus, ProcessStatusForError(err::kTableEntry));
    // The literal pins the number the shell sees. The line above alone would still hold if the
    // mapping from error code to exit status changed.
    EXPECT_EQ(run->result.exitStatus, 29);
    const long own = run->Find(0, "parameter \"DP1_T_Bf\" not found for land use 20");
    const long report = run->Find(0, "landuse table code 20: some values could not be read\n" + FromBrace(entry20));
    EXPECT_GE(own, 0);
    // The cause must come directly before the report that quotes the entry, so that the two can be
    // read as a pair.
    EXPECT_EQ(report, own + 1);
}

TEST(LanduseTableRun, DynamicPhenology3NotStartingOnDay1)
{
    // The days 2 120 366 rise and lie within 1..366, and each list has three values for the three
    // fix points. What is left to refuse is the method's own rule that the first day is 1.
    const std::string entry40 =
        "40 meadow method DynamicPhenology_3 {\n"
        "  RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = 2 120 366;\n"
        "  DP1_t1_dorm = 5; DP1_T_Bf = 4; JDReset_TStart = 300; maxStartJDforDP1 = 150;\n"
        "  ForcingThreshold = 1 2 3; Albedo = 0.2 0.2 0.2; rsc = 50 50 50; LAI = 1 2 1; Z0 = 0.1 0.1 0.1;\n"
        "  VCF = 1 1 1; RootDepth = 0.3 0.3 0.3; AltDep = 0 0 0;\n"
        "}\n";
    // The count rises to 4 with the additional entry; the fixture's table has 3 of its own.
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
    // Cutting before the LAI item leaves entry 10 without its closing brace, so the reader is
    // still inside entry 1 of 3 when the file ends.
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

// Values no vegetation has, each in every fix point of entry 10: the run
// stops at start-up naming the file, the entry, the key and the value.
TEST(LanduseTableRun, ValuesNoVegetationHas)
{
    struct Case {
        const char* key;
        const char* list;  // as read: "LAI = 1 1 2 2;"
        const char* bad;
        const char* expected;
    };
    // The nan case differs from the others: nan compares false with everything, so a plain "below
    // 0" test would let it pass. It has to be refused with the same wording as -3.
    const Case cases[] = {
        {"LAI", "LAI = 1 1 2 2;", "-3", "a finite number not below 0"},
        {"Albedo", "Albedo = 0.25 0.25 0.2 0.2;", "1.5", "a finite number in [0, 1]"},
        {"VCF", "VCF = 0.5 0.5 0.9 0.9;", "2", "a finite number in [0, 1]"},
        {"rsc", "rsc = 80 80 60 60;", "-60", "a finite number not below 0"},
        {"RootDepth", "RootDepth = 0.2 0.2 0.4 0.4;", "-0.5", "a finite number in [0, 100]"},
        {"Z0", "Z0 = 0.02 0.02 0.05 0.05;", "-0.1", "a finite number not below 0"},
        {"LAI", "LAI = 1 1 2 2;", "nan", "a finite number not below 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.bad);
        std::string table = landusetest::Table();
        // Four copies, because entry 10 has four fix points. With fewer the list would fail for
        // its length and the value's range would not be what is tested.
        const std::string bad = std::string(c.key) + " = " + c.bad + " " + c.bad + " " + c.bad + " " + c.bad + ";";
        // The fixture must contain the list text exactly as written in the case. If it changes,
        // find yields npos and replace throws, so the case cannot go on with an unaltered table.
        table.replace(table.find(c.list), std::string(c.list).size(), bad);
        const auto run = RunWithTable(table);
        EXPECT_EQ(run->result.exitStatus, ProcessStatusForError(err::kTableEntry));
        // All four values are bad, and the message names the first. The file it names is
        // basin.ctl.intern, not the basin.ctl given on the command line.
        const std::string message = "error in control file basin.ctl.intern, [landuse_table], entry 1, land use 10, "
                                    "value 1 of the list: \"" + std::string(c.key) + "\" is " + c.bad +
                                    "; it must be " + c.expected;
        EXPECT_GE(run->Find(0, message), 0);
    }
}

// A number where an item must be whole, or one that no int holds, is named
// too, never cut to an int nor read as absent.
TEST(LanduseTableRun, WholeNumbersAndCountsByName)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        int status;
        std::string message;
    };
    const std::string place = "error in control file basin.ctl.intern, [landuse_table]";
    // The count case has its own status and names no entry, since the count is read before the
    // entries. The SR_K_ST and SR_C_WR cases keep RootDist valid and add the bad item behind it,
    // so just the added item can be refused.
    const Case cases[] = {
        {"a day of 1.5", "JulDays = 1 121 131 366;", "JulDays = 1.5 121 131 366;", err::kTableEntry,
         place + ", entry 1, land use 10: \"JulDays\" is 1.5; it must be a whole number in [-2147483648, 2147483647]"},
        {"a code of 1e30", "10 grassland", "1e30 grassland", err::kTableEntry,
         place + ", entry 1, land use 1: \"code\" is 1e+30; it must be a whole number in [-2147483648, 2147483647]"},
        {"an entry count of nan", "3   number of entries", "nan   number of entries", err::kControlValue,
         place + ": \"number of entries\" is nan; it must be a whole number in [0, 1e+05]"},
        {"a root distribution below -1", "RootDist = 1.0;", "RootDist = -1e30;", err::kTableEntry,
         place + ", entry 1, land use 10: \"RootDist\" is -1e+30; it must be a finite number in [-1, 1e+06]"},
        {"a Strickler coefficient below 0", "RootDist = 1.0;", "RootDist = 1.0; SR_K_ST = -10;", err::kTableEntry,
         place + ", entry 1, land use 10: \"SR_K_ST\" is -10; it must be a finite number not below 0"},
        {"a drag coefficient below 0", "RootDist = 1.0;", "RootDist = 1.0; SR_C_WR = -1;", err::kTableEntry,
         place + ", entry 1, land use 10: \"SR_C_WR\" is -1; it must be a finite number not below 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string table = landusetest::Table();
        // This replaces the first occurrence, which must belong to entry 10 for the messages to
        // say entry 1; the same RootDist text in a later entry stays untouched.
        table.replace(table.find(c.from), c.from.size(), c.to);
        const auto run = RunWithTable(table);
        EXPECT_EQ(run->result.exitStatus, ProcessStatusForError(c.status));
        EXPECT_GE(run->Find(0, c.message), 0) << ::testing::PrintToString(run->messages);
    }
}

}  // namespace landuse_table_run_test
