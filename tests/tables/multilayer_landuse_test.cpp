// The multilayer land-use reader on small control files: list splitting,
// defaults, and the entries that disagree, with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/control_file.h"
#include "frame/error_codes.h"
#include "tables/multilayer_landuse.h"
#include "tests/settings/settings_test_support.h"

namespace multilayer_landuse_test {

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::LoggedRun;

namespace {

// Holds one read of a control file: Read writes the text to disk, parses it and returns a code,
// table keeps the entries, and Logged searches what was written to the log on the way. The tests
// make a new one for each text, so table starts out empty.
struct MultilayerRun : LoggedRun {
    std::vector<MultilayerLanduseEntry> table;

    // Returns 0 when the section was read, otherwise the error code. ErrorCodeOf's -1 is turned
    // into 0 so that a test can compare with 0 for success. table is assigned only if the reader
    // returns; after an error it keeps its former content.
    int Read(const std::string& text)
    {
        // The [model_time] lines go in front here, so callers pass only the section under test.
        Write("table.ctl", "[model_time]\n0\n" + text);
        ControlFile file;
        file.Open(&log, "table.ctl");
        const int code = ErrorCodeOf([&] { table = ReadMultilayerLanduseSection(&log, file); });
        return code == -1 ? 0 : code;
    }
    // The level and the whole text have to match one entry, not part of it, so an expected message
    // needs its leading and trailing line breaks too. Other entries and their order play no part.
    bool Logged(int level, const std::string& text)
    {
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), Expected(level, text)) != entries.end();
    }
};

// Puts the header and the number of entries before the entries, so the count always agrees with
// the list; an empty list gives a count of 0. Nothing is added between entries, so each has to
// bring its own line break.
std::string Section(const std::vector<std::string>& entries)
{
    std::string text = "[multilayer_landuse]\n" + std::to_string(entries.size()) + "\n";
    for (const std::string& e : entries) text += e;
    return text;
}

}  // namespace

TEST(MultilayerLanduse, LayerLists)
{
    struct Case {
        const char* name;
        std::string value;
        std::vector<int> layers;  // element 0 the count
    };
    // An empty element or a word is left out and not counted, so "10, forest, 12" gives a count of
    // 2. The nodata code -9999 is a number like any other: it is kept and counted.
    const Case cases[] = {
        {"commas", "10, 11, 12", {3, 10, 11, 12}},
        {"blanks read like commas", "10 11 12", {3, 10, 11, 12}},
        {"blanks and commas mixed", " 2 1,3", {3, 2, 1, 3}},
        {"an empty element", "10,, 12", {2, 10, 12}},
        {"a word in the list", "10, forest, 12", {2, 10, 12}},
        {"line breaks and tabs beside the commas", "\n\t20 ,\n 10", {2, 20, 10}},
        {"the nodata code of a layer", "10, -9999", {2, 10, -9999}},
    };
    for (const Case& c : cases) {
        MultilayerRun run;
        ASSERT_EQ(run.Read(Section({"7 mixed { Landuse_Layers = " + c.value + "; }\n"})), 0) << c.name;
        // Element 0 of the table is not an entry, so one entry makes two elements and the first
        // entry read is table[1]. The assertion stops the test before table[1] is accessed out of
        // range.
        ASSERT_EQ(run.table.size(), 2u) << c.name;
        const MultilayerLanduseEntry& e = run.table[1];
        EXPECT_EQ(e.layerCodes, c.layers) << c.name;
        EXPECT_EQ(e.layerCodesAsRead, c.layers) << c.name;
        EXPECT_EQ(e.layerCount, c.layers[0]) << c.name;
    }
}

TEST(MultilayerLanduse, EntriesAndDefaults)
{
    MultilayerRun run;
    // The first entry has a parameter ahead of its brace and runs over several lines. Its code 12
    // comes before code 3, and its layers 20, 10 are not ascending, so the checks below also show
    // that file order is kept.
    const std::string text = Section({
        "12 forest Landuse_Layers = 20, 10;\n"
        "  { ArcVeg_Initial_Fractions = 0.5, 0.5; ArcVeg_Initial_Biomass = 100, 2e1;\n"
        "  ArcVeg_Initial_Retrans = 1, 2; k_extinct = 0.5; LAI_scale = 8; }\n",
        "3 meadow { Landuse_Layers = 10, -9999; ArcVeg_Initial_Fractions = 1, 0;\n"
        "  ArcVeg_Initial_Biomass = 1, 1; ArcVeg_Initial_Retrans = 0, 0; k_extinct = x; }\n",
    });
    ASSERT_EQ(run.Read(text), 0);
    ASSERT_EQ(run.table.size(), 3u);
    // Element 0 carries the number of entries in its code field.
    EXPECT_EQ(run.table[0].code, 2);
    const MultilayerLanduseEntry& forest = run.table[1];
    EXPECT_EQ(forest.code, 12);
    EXPECT_EQ(forest.codeAsRead, 12);
    EXPECT_EQ(forest.name, "forest");
    EXPECT_EQ(forest.layerCodes, (std::vector<int>{2, 20, 10}));
    EXPECT_EQ(forest.arcVegFractions, (std::vector<double>{2, 0.5, 0.5}));
    // Element 0 is the count again, and 2e1 is read as 20.
    EXPECT_EQ(forest.arcVegBiomass, (std::vector<double>{2, 100, 20}));
    EXPECT_EQ(forest.arcVegRetransCount, 2);
    EXPECT_EQ(forest.k_extinct, 0.5);
    EXPECT_EQ(forest.LAI_scale, 8.0);
    const MultilayerLanduseEntry& meadow = run.table[2];
    EXPECT_EQ(meadow.code, 3);
    // A value that is no number reads 0; a missing key keeps its default.
    EXPECT_EQ(meadow.k_extinct, 0.0);
    EXPECT_EQ(meadow.LAI_scale, 10.0);

    MultilayerRun plain;
    ASSERT_EQ(plain.Read(Section({"1 grass { Landuse_Layers = 30; }\n"})), 0);
    EXPECT_EQ(plain.table[1].k_extinct, 0.3);
    EXPECT_EQ(plain.table[1].LAI_scale, 10.0);
    // A list that is not given stays wholly empty, without even a count at element 0, so its
    // length has to be taken from the separate count field.
    EXPECT_TRUE(plain.table[1].arcVegFractions.empty());
    EXPECT_EQ(plain.table[1].arcVegFractionCount, 0);
}

// Tells a missing section from an empty one, both of which succeed: without the section the table
// has no elements, while a count of 0 still gives element 0, with code 0.
TEST(MultilayerLanduse, NoSectionNoTable)
{
    MultilayerRun run;
    EXPECT_EQ(run.Read("[landuse_table]\n0\n"), 0);
    EXPECT_TRUE(run.table.empty());
    MultilayerRun none;
    EXPECT_EQ(none.Read("[multilayer_landuse]\n0\n"), 0);
    ASSERT_EQ(none.table.size(), 1u);
    EXPECT_EQ(none.table[0].code, 0);
}

TEST(MultilayerLanduse, EntriesThatFail)
{
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        int code;
        std::string message;
    };
    // These two texts are named because the expected message quotes the entry in full, including
    // its line break.
    const std::string noLayers = "1 grass { k_extinct = 0.4; }\n";
    // A word is dropped from a layer list, so here nothing remains, and the entry fails as if the
    // key were missing.
    const std::string noNumber = "1 grass { Landuse_Layers = forest; }\n";
    // The first three cases cannot be read as complete entries; the others read well but disagree,
    // first within one entry, then between an entry and the one before it. In "fractions checked
    // before biomass" both lists have 1 value for 2 layers and biomass stands first in the text,
    // yet the fractions message is expected: the order of the checks decides, not that of the
    // file. An optional list given in only one of two entries counts as 0 in the other, whichever
    // comes first.
    const Case cases[] = {
        {"first line without Landuse_Layers", {noLayers}, err::kMultilayerEntry,
         "multilayer_landuse_table code 1: some parameters could not be read\n" + noLayers},
        {"a layer list without a number", {noNumber}, err::kMultilayerEntry,
         "multilayer_landuse_table code 1: some parameters could not be read\n" + noNumber},
        {"the file ends inside the entry", {"1 grass { Landuse_Layers = 10;\n"}, err::kMultilayerEntry,
         "end of the control file in [multilayer_landuse] before entry 1 of 1 was complete"},
        {"biomass list shorter than the layers",
         {"5 wood { Landuse_Layers = 1, 2, 3; ArcVeg_Initial_Biomass = 1, 2; }\n"}, err::kMultilayerMismatch,
         "\nError in [multilayer_landuse]: The numbers of landuse layers and ArcVeg_Initial_Biomass has to be "
         "identical if ArcVeg_Initial_Biomass is used. \n(here: multilayer-landuse type 5 (entry number 1), number "
         "of layers is 3 , but number of biomasses for ArcVeg is 2)"},
        {"fractions checked before biomass",
         {"5 wood { Landuse_Layers = 1, 2; ArcVeg_Initial_Biomass = 1; ArcVeg_Initial_Fractions = 1; }\n"},
         err::kMultilayerMismatch,
         "\nError in [multilayer_landuse]: The numbers of landuse layers and ArcVeg_Initial_Fractions has to be "
         "identical if ArcVeg_Initial_Fractions are used. \n(here: multilayer-landuse type 5 (entry number 1), "
         "number of layers is 2 , but number of fractions for ArcVeg is 1)"},
        {"layers unlike the entry before",
         {"5 wood { Landuse_Layers = 1, 2; }\n", "6 field { Landuse_Layers = 1; }\n"}, err::kMultilayerMismatch,
         "\nError in [multilayer_landuse]: The numbers of landuse layers has to be equal for all multilayer-landuse "
         "types\n(here: multilayer-landuse type 6 (entry number 2): 1 layers, but multilayer-landuse type 5: 2 "
         "layers)\n\n"},
        {"fractions in one entry only",
         {"5 wood { Landuse_Layers = 1, 2, 3; ArcVeg_Initial_Fractions = 1, 1, 1; }\n",
          "6 field { Landuse_Layers = 1, 2, 3; }\n"},
         err::kMultilayerMismatch,
         "\nError in [multilayer_landuse]: The numbers of ArcVeg_Initial_Fractions has to be equal for all "
         "multilayer-landuse types if ArcVeg_Initial_Fractions are used.\n(here: multilayer-landuse type 6 (entry "
         "number 2): 0 fractions, but multilayer-landuse type 5: 3 fractions)\n\n"},
        {"retrans in the second entry only",
         {"5 wood { Landuse_Layers = 1; }\n", "6 field { Landuse_Layers = 1; ArcVeg_Initial_Retrans = 4; }\n"},
         err::kMultilayerMismatch,
         "\nError in [multilayer_landuse]: The numbers of ArcVeg_Retrans has to be equal for all multilayer-landuse "
         "types if ArcVeg_Initial_Retrans are used.\n(here: multilayer-landuse type 6 (entry number 2): 1 "
         "fractions, but multilayer-landuse type 5: 0 biomases)\n\n"},
    };
    for (const Case& c : cases) {
        MultilayerRun run;
        // Both checks go on after a failure, so a wrong code does not hide a wrong message. The
        // message is looked for at log level 0.
        EXPECT_EQ(run.Read(Section(c.entries)), c.code) << c.name;
        EXPECT_TRUE(run.Logged(0, c.message)) << c.name;
    }
}

}  // namespace multilayer_landuse_test
