// The land-use table reader on small control files: the entry syntax, every
// key's default, the old format and the failures with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frame/control_file.h"
#include "frame/error_codes.h"
#include "tables/landuse_table.h"
#include "tables/table_entry_reader.h"
#include "tests/settings/settings_test_support.h"
#include "tests/tables/landuse_fixture.h"

namespace landuse_table_test {

// How the messages of a table read from "table.ctl" name the file.
const std::string kInTable = "error in control file table.ctl, ";

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::LogEntry;
using settingstest::LoggedRun;

namespace {

// One reader run with its log. The cases below create a new one each time, so the entries they
// look at come from a single read.
struct TableRun : LoggedRun {
    // Element 0 is the header; the entries follow from element 1 in the order of the file.
    std::vector<LanduseTableEntry> table;

    // Reads the section from a control file of `text`; the error code, 0
    // when none.
    int Read(const std::string& text, int variant = 2)
    {
        // Another section stands in front, so the reader has to search for its own section and
        // cannot simply start at the top of the file.
        Write("table.ctl", "[model_time]\n0\n" + text);
        ControlFile file;
        file.Open(&log, "table.ctl");
        // When the reader throws, the assignment does not take place and the table keeps its
        // former content, empty in a new run. Tests therefore look at the table after a result of
        // 0.
        const int code = ErrorCodeOf([&] { table = ReadLanduseTableSection(&log, file, variant); });
        // ErrorCodeOf gives -1 when nothing was thrown; it becomes 0 here so that the case tables
        // can write 0 for success.
        return code == -1 ? 0 : code;
    }
    bool Logged(int level, const std::string& text)
    {
        // The whole entry is compared, level and text, at whatever position it stands in the log.
        // Tests that care about the order compare the last entries themselves.
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), Expected(level, text)) != entries.end();
    }
};

// A brace entry of code 1 with every required key; `items` come before the
// closing brace and `replace` swaps one of the standard items.
std::string Entry(const std::string& items = "", const std::string& method = "VariableDayCount")
{
    // The second parameter is the method name on the first line. There are three fix points, so a
    // list passed in `items` needs three values. The items stand directly before the brace and
    // must bring their own semicolon and line break, as in " IntercepCap = 4;\n".
    return "1 test method " + method + " {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n JulDays = 1 180 366;\n" +
           " Albedo = 0.2 0.3 0.2; rsc = 50 60 50; LAI = 1 2 1; Z0 = 0.1 0.1 0.1; VCF = 1 1 1;\n"
           " RootDepth = 0.5 0.5 0.5; AltDep = 0 0 0;\n" +
           items + "}\n";
}

std::string One(const std::string& entry) { return "[landuse_table]\n1\n" + entry; }

}  // namespace

TEST(LanduseTable, TheTableOfTheExampleRuns)
{
    TableRun run;
    ASSERT_EQ(run.Read(landusetest::Table()), 0);
    // Three entries plus the header in element 0, whose code holds the number of entries.
    ASSERT_EQ(run.table.size(), 4u);
    const LanduseTableEntry& header = run.table[0];
    EXPECT_EQ(header.code, 3);
    // No entry sets these two days, so the header falls back to 1 and 365; the entry itself keeps
    // -1, as checked for grass below.
    EXPECT_EQ(header.JDVegetationResetForBalance, 1);
    EXPECT_EQ(header.JDVegetationWriteForBalance, 365);

    const LanduseTableEntry& grass = run.table[1];
    EXPECT_EQ(grass.code, 10);
    EXPECT_EQ(grass.name, "grassland");
    EXPECT_EQ(grass.method, 2);
    EXPECT_EQ(grass.n, 4);
    // Fix points count from 1, so four of them make five elements. Element 0 is 0 for the days,
    // while in the value lists it repeats the last fix point: "LAI = 1 1 2 2" becomes {2, 1, 1, 2,
    // 2}.
    EXPECT_EQ(grass.JulDays, (std::vector<int>{0, 1, 121, 131, 366}));
    // The working days start as a copy of the days read, with the same indexing.
    EXPECT_EQ(grass.workingDays, grass.JulDays);
    EXPECT_EQ(grass.LAI, (std::vector<double>{2, 1, 1, 2, 2}));
    EXPECT_EQ(grass.AltDep, (std::vector<double>{-0.025, 0.025, 0.025, -0.025, -0.025}));
    EXPECT_EQ(grass.rs_interception, std::vector<double>(5, 20.0));
    EXPECT_EQ(grass.rs_evaporation, std::vector<double>(5, 200.0));
    EXPECT_EQ(grass.internalParametersMask, 255);
    EXPECT_EQ(grass.useInternalParameters, "11111111");
    EXPECT_EQ(grass.SR_cultivation, 3);
    // Element 0 is 0 here, unlike a list read from the entry, where it repeats the third value;
    // see the SR_rough_coeff1 case in EntryValues.
    EXPECT_EQ(grass.SR_rough_coeff1, (std::vector<double>{0, 0.0198, 0.712, 0.142}));
    EXPECT_EQ(grass.SR_StemDiameter, std::vector<double>(5, 0.01));
    EXPECT_EQ(grass.nFactor, std::vector<double>(5, -9999.9));
    EXPECT_EQ(grass.SoilTillageCount, 0);
    // Without tillage days the count is 0 and the vector still has its element 0, so code that
    // uses the list must go by the count and not by the size.
    EXPECT_EQ(grass.SoilTillage, std::vector<int>{-9999});
    EXPECT_EQ(grass.JDVegetationResetForBalance, -1);
    EXPECT_EQ(grass.LimitReduWet, 0.5);
    EXPECT_EQ(grass.HReduDry, 3.45);
    EXPECT_EQ(grass.SR_K_ST, 10.0);
    EXPECT_EQ(grass.IntercepCap, -1.0);

    const LanduseTableEntry& forest = run.table[2];
    EXPECT_EQ(forest.method, 4);
    // The entry does not give this offset; the value is the default that the notice checked at the
    // end of this test announces.
    EXPECT_EQ(forest.DP2_Offset_1, -3.4);
    EXPECT_EQ(forest.DP2_Offset_2, 10.0);
    EXPECT_EQ(forest.dynamicFixPointIndex, 2);
    EXPECT_EQ(forest.Fstar, 150.0);
    EXPECT_EQ(forest.DP1_t1_dorm, 5);
    EXPECT_EQ(forest.defaultStartDay, -1);

    const LanduseTableEntry& arable = run.table[3];
    EXPECT_EQ(arable.code, 30);
    EXPECT_EQ(arable.name, "arable");
    EXPECT_EQ(arable.method, 1);
    // The twelve values of the old line get a neighbour at both ends: element 0 is the twelfth
    // value, 112, and element 13 is the first, 101. A step from the last to the first value of the
    // year then needs no special case.
    ASSERT_EQ(arable.rsc.size(), 14u);
    EXPECT_EQ(arable.rsc[0], 112.0);
    EXPECT_EQ(arable.rsc[1], 101.0);
    EXPECT_EQ(arable.rsc[13], 101.0);
    // In an old-format entry rs_evaporation takes over the rsc values, all 14 elements included,
    // whereas the brace entry above holds one element per fix point plus element 0.
    EXPECT_EQ(arable.rs_evaporation, arable.rsc);
    EXPECT_EQ(arable.rs_interception, std::vector<double>(14, 20.0));
    EXPECT_EQ(arable.AltDep, (std::vector<double>{-0.025, 0.025, 0.025, -0.025, -0.025}));
    EXPECT_EQ(arable.JulDays, (std::vector<int>{0, 1, 110, 280, 366}));
    // An old-format line has a single albedo, which is spread over element 0 and the four fix
    // points.
    EXPECT_EQ(arable.Albedo, std::vector<double>(5, 0.18));
    EXPECT_EQ(arable.RootDepth, (std::vector<double>{0.1, 0.1, 0.3, 0.5, 0.1}));
    EXPECT_EQ(arable.TReduWet, 0.95);
    EXPECT_EQ(arable.RootDist, 1.1);
    EXPECT_EQ(arable.HReduDry, 3.3);
    EXPECT_EQ(arable.ETPHamonFactor, 1.0);
    EXPECT_EQ(arable.SR_rough_coeff2, (std::vector<double>{0, 0.0198, 0.712, 0.142}));
    EXPECT_EQ(arable.SoilTillage, std::vector<int>{-9999});
    EXPECT_TRUE(run.Logged(3, "parameter \"DP2_Offset_1\" not found for land use 20; Using default of -3.4"));
}

// Each case one entry; `check` looks at it (only when `code` is 0).
struct SyntaxCase {
    const char* name;
    std::string text;
    int code;
    std::function<void(const LanduseTableEntry&)> check;
};

// Keys are found by text search and a value runs from "=" to the next ";", which explains the odd
// results below. The first line of an entry decides its format: with no brace on it, it is read as
// an old-format line, even if it is blank or the brace follows on the next line.
TEST(LanduseTable, EntrySyntax)
{
    const std::string oneLine =
        "1 a method VariableDayCount { RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = 1 366; Albedo = 0.1 0.2; "
        "rsc = 1 2; LAI = 1 2; Z0 = 1 2; VCF = 1 1; RootDepth = 1 2; AltDep = 0 0; }\n";
    // An entry ends with the line of its closing brace, not at the brace itself, so a key behind
    // the brace still counts. The search does not look for word limits: "IntercepCap" is first
    // found inside "myIntercepCap", hence 3 and not 4.
    const SyntaxCase cases[] = {
        {"one-line entry, then the next", "[landuse_table]\n2\n" + oneLine + Entry(), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.Albedo, (std::vector<double>{0.2, 0.1, 0.2})); }},
        {"a key after the closing brace", One(Entry().substr(0, Entry().size() - 1) + " IntercepCap = 0.7;\n"), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.IntercepCap, 0.7); }},
        {"a key inside a longer key comes first", One(Entry(" myIntercepCap = 3; IntercepCap = 4;\n")), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.IntercepCap, 3.0); }},
        {"empty value reads 0", One(Entry(" IntercepCap =;\n")), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.IntercepCap, 0.0); }},
        {"missing semicolon runs into the next item", One(Entry(" IntercepCap = 2.5 LimitReduWet = 0.4;\n")), 0,
         [](const LanduseTableEntry& e) {
             // The value text is "2.5 LimitReduWet = 0.4", of which the number at the front is
             // used. The swallowed key is still found, because the search for it starts anew from
             // the entry's text.
             EXPECT_EQ(e.IntercepCap, 2.5);
             EXPECT_EQ(e.LimitReduWet, 0.4);
         }},
        {"value starting with a line break",
         One("1 test method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n JulDays =\n 1 180\n 366;\n"
             " Albedo =\n0.2 0.3 0.2; rsc = 50 60 50; LAI = 1 2 1; Z0 = 0.1 0.1 0.1; VCF = 1 1 1;\n"
             " RootDepth = 0.5 0.5 0.5; AltDep = 0 0 0;\n}\n"),
         0,
         [](const LanduseTableEntry& e) {
             // The line break before the first number is skipped. Between 180 and 366 it is the
             // blank after the break that separates the two; a break alone would not, as the
             // CountTokens check at the end of this file shows.
             EXPECT_EQ(e.n, 3);
             EXPECT_EQ(e.JulDays, (std::vector<int>{0, 1, 180, 366}));
             EXPECT_EQ(e.Albedo[1], 0.2);
         }},
        {"commas in JulDays and Albedo",
         One("1 test method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n JulDays = 1,180, 366;\n"
             " Albedo = 0.2,0.3 ,0.25; rsc = 50 60 50; LAI = 1 2 1; Z0 = 0.1 0.1 0.1; VCF = 1 1 1;\n"
             " RootDepth = 0.5 0.5 0.5; AltDep = 0 0 0;\n}\n"),
         0,
         [](const LanduseTableEntry& e) {
             // A comma separates with or without blanks around it, and "0.3 ,0.25" is one
             // separation, not an empty value between two. Three values remain, matching the three
             // days.
             EXPECT_EQ(e.JulDays, (std::vector<int>{0, 1, 180, 366}));
             EXPECT_EQ(e.Albedo, (std::vector<double>{0.25, 0.2, 0.3, 0.25}));
         }},
        {"a list shorter than JulDays", One(Entry(" rs_interception = 30 40;\n")), err::kTableEntry, nullptr},
        {"a non-number inside a list", One(Entry(" rs_interception = 30 x 40;\n")), err::kTableEntry, nullptr},
        {"JulDays without a number",
         One("1 t method VariableDayCount {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = ;\n}\n"),
         err::kTableEntry, nullptr},
        {"the brace on the second line is an old-format line",
         One("1 test method VariableDayCount\n{ RootDist = 1; }\n"), err::kTableEntry, nullptr},
        {"a blank line between entries is an old-format line", "[landuse_table]\n2\n" + Entry() + "\n" + Entry(),
         err::kTableEntry, nullptr},
        {"both method names on the first line: the first test wins",
         One(Entry("", "VariableDayCount DynamicPhenology_2")), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.method, 2); }},
        {"a line of 3000 characters is one line",
         One("1 " + std::string(3000, 'n') + " method VariableDayCount {\n" + Entry().substr(Entry().find('{') + 1)), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.name, std::string(3000, 'n')); }},
    };
    for (const SyntaxCase& c : cases) {
        TableRun run;
        EXPECT_EQ(run.Read(c.text), c.code) << c.name;
        if (c.code == 0 && c.check) {
            // At least two elements rather than exactly two, because the first case reads two
            // entries and so gives three.
            ASSERT_GE(run.table.size(), 2u) << c.name;
            SCOPED_TRACE(c.name);
            c.check(run.table[1]);
        }
    }
}

TEST(LanduseTable, EntryValues)
{
    // SR_cultivation is searched for words in a fixed order: "nonconserving" contains "conserving"
    // and must be tested before it, or it would give 1 instead of 2. In the same way "other" is
    // tested before "conserving", so "conserving other" gives 3.
    const SyntaxCase cases[] = {
        {"useInternalParameters 101", One(Entry(" useInternalParameters = 101;\n")), 0,
         [](const LanduseTableEntry& e) {
             // The digits fill the mask from its highest bit down: "101" is 128 + 0 + 32 = 160,
             // and eight ones make 255. A missing digit counts as 0, while the text is kept as it
             // was read. Letters before the digits are skipped; a value with no digits is an
             // error.
             EXPECT_EQ(e.internalParametersMask, 160);
             EXPECT_EQ(e.useInternalParameters, "101");
         }},
        {"useInternalParameters 11111111", One(Entry(" useInternalParameters = x11111111;\n")), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.internalParametersMask, 255); }},
        {"useInternalParameters without digits", One(Entry(" useInternalParameters = yes;\n")), err::kTableEntry,
         nullptr},
        {"SR_cultivation nonconserving", One(Entry(" SR_cultivation = nonconserving;\n")), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.SR_cultivation, 2); }},
        {"SR_cultivation other before conserving", One(Entry(" SR_cultivation = conserving other;\n")), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.SR_cultivation, 3); }},
        {"SR_cultivation conserving", One(Entry(" SR_cultivation = conserving;\n")), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.SR_cultivation, 1); }},
        {"SR_rough_coeff1 read: element 0 is element 3", One(Entry(" SR_rough_coeff1 = 1 2 3;\n")), 0,
         [](const LanduseTableEntry& e) { EXPECT_EQ(e.SR_rough_coeff1, (std::vector<double>{3, 1, 2, 3})); }},
        {"SoilTillage", One(Entry(" SoilTillage = 100 250;\n")), 0,
         [](const LanduseTableEntry& e) {
             EXPECT_EQ(e.SoilTillageCount, 2);
             // Element 0 is the last tillage day moved back by 366: 250 - 366 = -116. The days
             // read follow from element 1.
             EXPECT_EQ(e.SoilTillage, (std::vector<int>{-116, 100, 250}));
         }},
        {"ArcVeg groups", One(Entry(" ArcVegSeedMaxProb = 1 2 3 4 5 6 7; ArcVegUptakeEfficiency = 1,2,3,4,5;\n")), 0,
         [](const LanduseTableEntry& e) {
             // In these groups element 0 stays 0 and does not repeat the last value. The second
             // list gives five values for elements 1 to 5, and its vector has one more element
             // behind them, which stays 0.
             EXPECT_EQ(e.ArcVegSeedMaxProb, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
             EXPECT_EQ(e.ArcVegUptakeEfficiency, (std::vector<double>{0, 1, 2, 3, 4, 5, 0}));
         }},
        {"DynamicPhenology_3 from 1 to 366", One(Entry(" ForcingThreshold = 1 2 3; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1;"
                   " maxStartJDforDP1 = 1;\n",
                   "DynamicPhenology_3")), 0,
         [](const LanduseTableEntry& e) {
             // ForcingThreshold is a list with one value per fix point, so three are needed here
             // and element 0 repeats the third. The standard days 1 180 366 already meet this
             // method's rule on the first and last day.
             EXPECT_EQ(e.method, 5);
             EXPECT_EQ(e.ForcingThreshold, (std::vector<double>{3, 1, 2, 3}));
         }},
    };
    for (const SyntaxCase& c : cases) {
        TableRun run;
        EXPECT_EQ(run.Read(c.text), c.code) << c.name;
        if (c.code == 0 && c.check) {
            ASSERT_EQ(run.table.size(), 2u) << c.name;
            SCOPED_TRACE(c.name);
            c.check(run.table[1]);
        }
    }
}

// The header takes each of the two days from the first entry that gives a usable one. In the last
// case entry 1 has 0, which is passed over, and entry 2 supplies 91 and 300. If no entry does, 1
// and 365 remain.
TEST(LanduseTable, HeaderDays)
{
    struct Case {
        const char* name;
        std::string text;
        int reset;
        int write;
    };
    const Case cases[] = {
        {"count 0", "[landuse_table]\n0\n", 1, 365},
        {"absent in every entry", "[landuse_table]\n1\n" + Entry(), 1, 365},
        {"a first value of 0 is passed over",
         "[landuse_table]\n2\n" + Entry(" JDVegetationResetForBalance = 0; JDVegetationWriteForBalance = 0;\n") +
             Entry(" JDVegetationResetForBalance = 91; JDVegetationWriteForBalance = 300;\n"),
         91, 300},
    };
    for (const Case& c : cases) {
        TableRun run;
        ASSERT_EQ(run.Read(c.text), 0) << c.name;
        EXPECT_EQ(run.table[0].JDVegetationResetForBalance, c.reset) << c.name;
        EXPECT_EQ(run.table[0].JDVegetationWriteForBalance, c.write) << c.name;
        // The header's code is the number of entries. With a count of 0 the table still has its
        // header, so the size is 1 and the code 0.
        EXPECT_EQ(run.table[0].code, static_cast<int>(run.table.size()) - 1) << c.name;
    }
}

TEST(LanduseTable, OldFormatByVariant)
{
    TableRun shortLine;
    // Variant 1 accepts a line that ends without RootDist and HReduDry and sets both to 0. Variant
    // 2 refuses the same line further down, so the two reads differ in the variant alone.
    ASSERT_EQ(shortLine.Read(One(landusetest::kEntry30Short + "\n"), 1), 0);
    EXPECT_EQ(shortLine.table[1].RootDist, 0.0);
    EXPECT_EQ(shortLine.table[1].HReduDry, 0.0);
    EXPECT_EQ(shortLine.table[1].VCF, (std::vector<double>{0.3, 0.3, 0.6, 0.9, 0.3}));

    TableRun full;
    ASSERT_EQ(full.Read(One(landusetest::kEntry30), 2), 0);
    EXPECT_EQ(full.table[1].HReduDry, 3.3);

    TableRun missing;
    EXPECT_EQ(missing.Read(One(landusetest::kEntry30Short + "\n"), 2), err::kTableEntry);
    // An old-format line has no brace, so the report quotes it whole, code and name included.
    EXPECT_TRUE(missing.Logged(0, "landuse table code 30: some values could not be read\n" +
                                      landusetest::kEntry30Short + "\n"));

    TableRun badNumber;
    EXPECT_EQ(badNumber.Read(One("30 arable 0.18 101 1o2 103\n"), 2), err::kTableEntry);
}

TEST(LanduseTable, FailuresAndTheirMessages)
{
    struct Case {
        const char* name;
        std::string text;
        int code;
        std::vector<LogEntry> entries;  // the last entries of the log, in order
    };
    // The method's parameters are all given, and the standard days 1 180 366 contain no negative
    // value to mark the dynamic start. The missing marker is thus the reason for the refusal.
    const std::string noNegative = Entry(
        " F* = 1; DP1_t1_dorm = 1; DP1_T_Bf = 1; JDReset_TStart = 1; maxStartJDforDP1 = 1;\n", "DynamicPhenology_1");
    const std::string badCultivation = Entry(" SR_cultivation = tilled;\n");
    // The entry ending on 365 has no Albedo, rsc or other lists, yet the log ends with the day
    // message and the report: the days are checked before the lists are asked for. An entry cut
    // off by the end of the file gets a single message that gives its place in the count.
    const Case cases[] = {
        {"no negative JulDays value for DynamicPhenology_1", One(noNegative), err::kTableEntry,
         {Expected(0, "landuse table code 1: method DynamicPhenology_1 needs a negative JulDays value before the "
                      "last fix point"),
          Expected(0, "landuse table code 1: some values could not be read\n" + noNegative.substr(noNegative.find('{')))}},
        {"an SR_cultivation of none of the words", One(badCultivation), err::kTableEntry,
         {Expected(0, "no valid value for parameter \"SR_cultivation\" for land use 1"),
          Expected(0, "landuse table code 1: some values could not be read\n" +
                          badCultivation.substr(badCultivation.find('{')))}},
        {"DynamicPhenology_3 ending on 365",
         One("1 t method DynamicPhenology_3 {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2; JulDays = 1 365;\n}\n"),
         err::kTableEntry,
         {Expected(0, "Error in Landuse Table (Code: 1): for Method DynamicPhenology_3 the last sample day (JulDay) "
                      "must be 366 and not 365"),
          Expected(0, "landuse table code 1: some values could not be read\n{\n RootDist = 1; TReduWet = 0.9; "
                      "HReduDry = 2; JulDays = 1 365;\n}\n")}},
        {"end of the file inside an entry", "[landuse_table]\n2\n" + Entry() + "2 b method VariableDayCount {\n",
         err::kTableEntry, {Expected(0, "end of the control file in [landuse_table] before entry 2 of 2 was complete")}},
        {"end of the file before an entry", "[landuse_table]\n2\n" + Entry(), err::kTableEntry,
         {Expected(0, "end of the control file in [landuse_table] before entry 2 of 2 was complete")}},
        {"count not a number", "[landuse_table]\nmany\n", err::kControlValue,
         {Expected(0, "error in control file, [landuse_table]; number of entries (0 to 100000) not found!")}},
        {"count negative", "[landuse_table]\n-2\n", err::kControlValue,
         {Expected(0, "error in control file, [landuse_table]; number of entries (0 to 100000) not found!")}},
    };
    for (const Case& c : cases) {
        TableRun run;
        EXPECT_EQ(run.Read(c.text), c.code) << c.name;
        const auto entries = run.Entries();
        // This must be fatal: with fewer entries than expected, the subtraction below would step
        // in front of the first one.
        ASSERT_GE(entries.size(), c.entries.size()) << c.name;
        // Just the tail of the log is compared, so notices about defaults that were logged earlier
        // do not matter, while the order of cause and report does.
        const std::vector<LogEntry> last(entries.end() - static_cast<long>(c.entries.size()), entries.end());
        EXPECT_EQ(last, c.entries) << c.name;
    }
}

TEST(LanduseTable, JulDaysChecks)
{
    // An entry of the method with `days` as "JulDays" and every parameter
    // any method requires; the lists have as many values as there are days.
    const auto entry = [](const std::string& method, const std::string& days) {
        // The count comes from the reader's own function, so the lists match the days by the same
        // rule the reader applies. "1 -1 30 200 366" gives 5, and Albedo becomes " 0.2 0.2 0.2 0.2
        // 0.2".
        const int n = TableEntryReader::CountTokens(days);
        const auto list = [n](const char* value) {
            std::string text;
            for (int i = 0; i < n; ++i) text += std::string(" ") + value;
            return text;
        };
        // Parameters of other methods do no harm to an entry, so a single text serves all methods
        // and the cases differ in the method and the days alone.
        return "1 test method " + method + " {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n JulDays = " + days +
               ";\n F* = 150; DP1_t1_dorm = 5; DP1_T_Bf = 4.5; JDReset_TStart = 300; maxStartJDforDP1 = 160;\n"
               " DP2_t0_dorm = 10; DP2_t1_dorm = 20; DP2_T_Bf = 5; DP2_T_Bc = 2; DP2_Par_a = 0.5; DP2_Par_b = 0.1;\n"
               " DP4_t0_dorm = 1; DP4_t1_dorm = 2; DP4_T0 = 1; DP4_T1 = 2; DP4_Par_a = 1; DP4_Par_b = 1;\n"
               " DP4_T_xylstop = 1; DP4_t_xs1 = 1; DP4_SPSLF = 1;\n ForcingThreshold =" +
               list("-1") + ";\n Albedo =" + list("0.2") + "; rsc =" + list("50") + "; LAI =" + list("1") +
               "; Z0 =" + list("0.1") + ";\n VCF =" + list("1") + "; RootDepth =" + list("0.5") + "; AltDep =" +
               list("0") + ";\n}\n";
    };
    struct Case {
        const char* name;
        std::string method;
        std::string days;
        std::string problem;  // after the values; empty: accepted
    };
    // In DynamicPhenology_1, _2 and _4 the first negative day marks the dynamic start, and the
    // next fix point holds a count of days after it, not a date. Both are left out of the date
    // comparison: in "200 -1 30 100" day 100 is compared with 200, not with 30, and in "-1 300 200
    // 366" the 300 does not clash with 200. A second negative day is no marker and is out of
    // range. Equal neighbouring days are allowed.
    const Case cases[] = {
        {"rising days", "VariableDayCount", "1 180 366", ""},
        {"two fix points on one day", "VariableDayCount", "1 180 180 366", ""},
        {"a marker and its day count", "DynamicPhenology_1", "1 -1 30 200 366", ""},
        {"a day count of 0", "DynamicPhenology_2", "1 -1 0 366", ""},
        {"the marker first, the day count above the next date", "DynamicPhenology_4", "-1 300 200 366", ""},
        {"method 5 from 1 to 366", "DynamicPhenology_3", "1 120 120 366", ""},
        {"a day before its predecessor", "VariableDayCount", "366 1",
         "fix point 2 (day 1) lies before fix point 1 (day 366)"},
        {"day 400", "VariableDayCount", "1 400", "fix point 2 is day 400, outside 1..366"},
        {"day 0", "VariableDayCount", "0 180 366", "fix point 1 is day 0, outside 1..366"},
        {"a negative day where no dynamic start is", "VariableDayCount", "1 -1 30 366",
         "fix point 2 is day -1, outside 1..366"},
        {"a negative day count", "DynamicPhenology_2", "1 -1 -5 366",
         "fix point 3 holds the days after the dynamic start, -5; it must be 0 or more"},
        {"dated days compared across the dynamic start", "DynamicPhenology_4", "200 -1 30 100",
         "fix point 4 (day 100) lies before fix point 1 (day 200)"},
        {"a second negative day", "DynamicPhenology_1", "1 -1 30 -2 366", "fix point 4 is day -2, outside 1..366"},
        {"method 5 is no dynamic start", "DynamicPhenology_3", "1 120 100 366",
         "fix point 3 (day 100) lies before fix point 2 (day 120)"},
    };
    for (const Case& c : cases) {
        TableRun run;
        const std::string text = entry(c.method, c.days);
        if (c.problem.empty()) {
            EXPECT_EQ(run.Read(One(text)), 0) << c.name;
            continue;
        }
        EXPECT_EQ(run.Read(One(text)), err::kTableEntry) << c.name;
        const auto entries = run.Entries();
        // Guards the index below: size() is unsigned, so subtracting 2 from a smaller size would
        // wrap to a huge number.
        ASSERT_GE(entries.size(), 2u) << c.name;
        // The entry before the last names the cause and repeats the days as they were written; the
        // last one quotes the entry.
        EXPECT_EQ(entries[entries.size() - 2],
                  Expected(0, kInTable + "[landuse_table], entry 1, land use 1: \"JulDays\" " + c.days + ": " + c.problem))
            << c.name;
        EXPECT_EQ(entries.back(),
                  Expected(0, "landuse table code 1: some values could not be read\n" + text.substr(text.find('{'))))
            << c.name;
    }

    // The old format: entry 2 of its table.
    TableRun old;
    // The days 1 280 110 366 follow the single albedo and the twelve values 101 to 112. They are
    // the one thing out of order in this line; the final 1.1 and 3.3 are RootDist and HReduDry.
    const std::string line = "30 arable 0.18 101 102 103 104 105 106 107 108 109 110 111 112 1 280 110 366 1 3 4 1 "
                             "0.05 0.1 0.2 0.05 0.3 0.6 0.9 0.3 0.1 0.3 0.5 0.1 1.1 3.3\n";
    // A brace entry and an old-format line share one table here, so the format is chosen entry by
    // entry, and the message has to count this one as entry 2.
    EXPECT_EQ(old.Read("[landuse_table]\n2\n" + landusetest::kEntry10 + line), err::kTableEntry);
    const auto entries = old.Entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2],
              Expected(0, kInTable + "[landuse_table], entry 2, land use 30: \"JulDays\" 1 280 110 366: fix point 3 (day 110) "
                          "lies before fix point 2 (day 280)"));
    EXPECT_EQ(entries.back(), Expected(0, "landuse table code 30: some values could not be read\n" + line));
}

TEST(TableEntryReader, EntryCountsUpToTheCap)
{
    struct Case {
        const char* name;
        std::string count;
        int maxEntries;
        int code;  // -1 for none
        std::string message;
    };
    // The refusals take three forms. A whole number above the cap is "expected, not" and is quoted
    // as written, even when no integer type could hold it. A word or a negative number is "not
    // found". A number that is not a plain whole one, such as 2.5, 1e30 or nan, is named with the
    // range it must lie in.
    const Case cases[] = {
        {"0", "0", TableEntryReader::kMaxTableEntries, -1, ""},
        {"the cap", "3", 3, -1, ""},
        {"above the cap", "4", 3, err::kControlValue,
         "error in control file, [irrigation_table]; number of entries (0 to 3) expected, not 4"},
        {"50000000", "50000000", TableEntryReader::kMaxTableEntries, err::kControlValue,
         "error in control file, [irrigation_table]; number of entries (0 to 100000) expected, not 50000000"},
        {"negative", "-1", TableEntryReader::kMaxTableEntries, err::kControlValue,
         "error in control file, [irrigation_table]; number of entries (0 to 100000) not found!"},
        // Beyond an int: refused, not wrapped (4294967296 would read as 0).
        {"4294967296", "4294967296", TableEntryReader::kMaxTableEntries, err::kControlValue,
         "error in control file, [irrigation_table]; number of entries (0 to 100000) expected, not 4294967296"},
        {"beyond a long", "99999999999999999999", TableEntryReader::kMaxTableEntries, err::kControlValue,
         "error in control file, [irrigation_table]; number of entries (0 to 100000) expected, not "
         "99999999999999999999"},
        {"a word", "many", TableEntryReader::kMaxTableEntries, err::kControlValue,
         "error in control file, [irrigation_table]; number of entries (0 to 100000) not found!"},
        // Numbers but no whole ones: named, never cut ("1e30" is not 1).
        {"nan", "nan", TableEntryReader::kMaxTableEntries, err::kControlValue,
         kInTable + "[irrigation_table]: \"number of entries\" is nan; it must be a whole number in [0, 1e+05]"},
        {"1e30", "1e30", TableEntryReader::kMaxTableEntries, err::kControlValue,
         kInTable + "[irrigation_table]: \"number of entries\" is 1e30; it must be a whole number in [0, 1e+05]"},
        {"2.5", "2.5", TableEntryReader::kMaxTableEntries, err::kControlValue,
         kInTable + "[irrigation_table]: \"number of entries\" is 2.5; it must be a whole number in [0, 1e+05]"},
    };
    for (const Case& c : cases) {
        LoggedRun run;
        // Words behind the count are allowed, as in the control files themselves, where the number
        // is followed by a description.
        run.Write("table.ctl", "[irrigation_table]\n" + c.count + "   entries\n");
        ControlFile file;
        file.Open(&run.log, "table.ctl");
        // Starts at -1, which is no valid count, so a reader that returned without setting a value
        // could not pass for a count of 0.
        int count = -1;
        EXPECT_EQ(ErrorCodeOf([&] {
                      count = TableEntryReader::ReadEntryCount(&run.log, file, "[irrigation_table]", c.maxEntries);
                  }),
                  c.code)
            << c.name;
        // An accepted count is compared as text with what was written. A refused one leaves
        // `count` at -1, so there the last message is checked instead.
        if (c.code == -1) {
            EXPECT_EQ(std::to_string(count), c.count) << c.name;
            continue;
        }
        EXPECT_EQ(run.Entries().back(), Expected(0, c.message)) << c.name;
    }
}

TEST(TableEntryReader, CountsTokensAndFindsValues)
{
    using namespace TableEntryReader;
    EXPECT_EQ(CountTokens("\n 1 2,3;\n"), 3);
    EXPECT_EQ(CountTokens("1\n2 3"), 2);  // a line break inside a token stays part of it
    // An absent key gives no value at all, which callers can tell apart from a key whose value is
    // empty.
    EXPECT_EQ(FindValue("{ a = 1; }", "b"), std::nullopt);
    EXPECT_EQ(FindValue("{ a 1; b 2; }", "a"), std::optional<std::string_view>("a 1"));  // no "=" at all: from the key
    EXPECT_EQ(FindValue("{ a; b = 2; }", "a"), std::optional<std::string_view>(" 2; }"));    // ";" before "=": to the end
    double value = 7.0;
    // Reading stops at the first character that cannot belong to the number: "-1.5e2abc" gives
    // -150.
    ReadNumber("{ x = -1.5e2abc; }", "x", value);
    EXPECT_EQ(value, -150.0);
    // A key that is there but holds no number gives 0 and overwrites the -150 from before; the
    // variable does not keep its old value.
    ReadNumber("{ x = abc; }", "x", value);
    EXPECT_EQ(value, 0.0);
    // Hexadecimal is not understood: the leading 0 is read and the rest ignored, where strtod
    // would return 16.
    ReadNumber("{ x = 0x10; }", "x", value);
    EXPECT_EQ(value, 0.0);
    // Just a missing key throws ItemMissing; an unreadable value, as above, does not.
    EXPECT_THROW(ReadNumber("{ y = 1; }", "x", value), ItemMissing);
    // nan and inf are read, for the item's domain to refuse them by name.
    ReadNumber("{ x = nan; }", "x", value);
    EXPECT_TRUE(std::isnan(value));
    ReadNumber("{ x = -inf; }", "x", value);
    EXPECT_EQ(value, -HUGE_VAL);
    // 1e400 is beyond the range of a double and becomes infinity rather than an error, so refusing
    // it is left to the check of the item's range.
    EXPECT_EQ(ReadNumbers("1e400, 2", 2), (std::vector<double>{HUGE_VAL, 2.0}));
    // Whole numbers are read as numbers and refused, never cut.
    int whole = 0;
    ReadInteger("{ d = 12; }", "d", whole);
    EXPECT_EQ(whole, 12);
    // Three reasons for refusal: 2.5 is not whole, 1e12 is whole but too large for a 32-bit int,
    // and nan is no number.
    for (const char* text : {"{ d = 2.5; }", "{ d = 1e12; }", "{ d = nan; }"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ReadInteger(text, "d", whole), ItemRefused);
    }
    // Both values are whole and the count fits; the second one, -2, is refused by the domain
    // passed in.
    EXPECT_THROW(ReadIntegers("1 -2", 2, "layers", ValueDomain::NotNegative()), ItemRefused);
    std::string name;
    // The code at the start of an entry follows the same rule as other whole numbers: 1e30 throws
    // and is not cut to 1. The next call shows an ordinary code being stored.
    EXPECT_THROW(ReadCodeAndName("1e30 meadow {", whole, name), ItemRefused);
    EXPECT_TRUE(ReadCodeAndName("7 meadow {", whole, name));
    EXPECT_EQ(whole, 7);
}

}  // namespace landuse_table_test
