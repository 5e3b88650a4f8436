// The settings' multilayer land-use and irrigation tables on the fixture
// basin: which sections are read in which model variant, what the other
// model objects are handed, and the layer codes the land-use layer grids
// are built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/settings/basin_run.h"

namespace table_settings_test {

using basintest::BasinRun;
using basintest::ControlText;
using settingstest::Expected;

namespace {

// Has to match the text inside ControlText's rest character for character, because WithIrrigation
// searches for it literally.
const std::string kIrrigationOff = "[irrigation]\n0\n";

// Swaps the switched-off irrigation block for another text; an empty section removes the block.
// The text is taken by value, so the caller's string stays as it was. If rest lacks the block,
// find returns npos and replace throws std::out_of_range.
std::string WithIrrigation(std::string rest, const std::string& section)
{
    return rest.replace(rest.find(kIrrigationOff), kIrrigationOff.size(), section);
}

// Entries differ only in their code. JulDays names two days, 1 and 366, and the lists from Albedo
// to AltDep give one value for each.
std::string LanduseEntry(int code)
{
    return std::to_string(code) +
           " grass method VariableDayCount {\n RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1 366;\n"
           " Albedo = 0.2 0.2; rsc = 80 80; LAI = 1 2; Z0 = 0.02 0.02; VCF = 0.5 0.5; RootDepth = 0.2 0.2;\n"
           " AltDep = 0 0;\n}\n";
}

}  // namespace

TEST(TableSettings, IrrigationSwitchAndVariant)
{
    struct Case {
        const char* name;
        std::string section;
        int variant;
        int code;
        int rows;  // table entries handed over, -1: none
    };
    // The count line says 2, and the code of element 0 must equal it: element 0 carries the number
    // of entries, which themselves start at index 1.
    const std::string table = "[irrigation_table]\n2\n5 a 3 1 1 2\n3 b 4 2 0.5\n";
    const Case cases[] = {
        {"switch 0 reads no table, not even a broken one", kIrrigationOff + "[irrigation_table]\nx\n", 2, 0, -1},
        {"switch 1 reads the table", "[irrigation]\n1\n" + table, 2, 0, 2},
        {"orvanvco64 reads neither section", "", 1, 0, -1},
        {"orvanvzo64 needs [irrigation]", "", 2, err::kControlValue, -1},
        {"switch 1 needs [irrigation_table]", "[irrigation]\n1\n", 2, err::kControlValue, -1},
    };
    for (const Case& c : cases) {
        BasinRun run;
        ControlText control;
        control.rest = WithIrrigation(control.rest, c.section);
        EXPECT_EQ(run.Run(control.Text(), kInitStateCount, c.variant), c.code) << c.name;
        // Runs meant to fail are compared by error code only; their settings are not looked at.
        if (c.code != 0) continue;
        const ModelSettings s = run.settings->GetModelSettings();
        if (c.rows < 0) {
            EXPECT_EQ(s.irrigationTable, nullptr) << c.name;
            continue;
        }
        // Asserted, since the next lines index into the table; a failure here ends the whole test,
        // including the remaining cases.
        ASSERT_NE(s.irrigationTable, nullptr) << c.name;
        EXPECT_EQ(s.irrigationTable[0].code, c.rows) << c.name;
        // 3.45 does not occur in the table text, so this checks a value the settings supply
        // themselves.
        EXPECT_EQ(s.irrigationTable[2].psi_wet, 3.45) << c.name;
        EXPECT_EQ(run.settings->GetIrrigationSwitch(), 1) << c.name;
    }
    BasinRun missing;
    ControlText control;
    control.rest = WithIrrigation(control.rest, "");
    missing.Run(control.Text());
    const auto entries = missing.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(),
                        Expected(0, "error in control file, [irrigation]; (EOF)not found!")),
              entries.end());
}

TEST(TableSettings, MultilayerLayerCodesForTheLayerGrids)
{
    BasinRun run;
    run.WriteGrid("lu.asc", [](int row, int column) { return basintest::InDomain(row, column) ? 2 : -9999; });
    ControlText control;
    control.standardGrids = "1\nlu.asc landuse 0\n";
    // Land-use codes 20 and 10 stand at positions 1 and 2 of the land-use table, in that order, so
    // a mix-up of code and position shows in the checks below.
    control.landuseTable = "[multilayer_landuse]\n2\n7 a { Landuse_Layers = 20, 10; }\n2 b { Landuse_Layers = 10, "
                           "-9999; }\n[landuse_table]\n2\n" +
                           LanduseEntry(20) + LanduseEntry(10) + "[soil_table]\n0\n";
    // The land-use parameter grids of the layers need an albedo grid.
    control.variableGrids = "1\nalb.asc albedo 0 0.2\n0\n2\n";
    ASSERT_EQ(run.Run(control.Text()), 0);
    const ModelSettings s = run.settings->GetModelSettings();
    ASSERT_NE(s.multilayerTable, nullptr);
    EXPECT_EQ(s.multilayerTable[0].code, 2);
    const LanduseLayers& layers = run.settings->GetLanduseLayers();
    // Two entries plus the unused index 0.
    ASSERT_EQ(layers.multilayer.size(), 3u);
    // Layers are stored as positions in the land-use table, not as codes: entry 7 lists 20, 10 and
    // becomes 1, 2. Entry 2 lists 10, -9999 and becomes 2, -9999, the missing layer being kept as
    // it is.
    EXPECT_EQ(layers.multilayer[1], (LanduseLayerCodes{1, 2}));
    EXPECT_EQ(layers.multilayer[2], (LanduseLayerCodes{2, -9999}));
    EXPECT_EQ(layers.layerCount, 2);
    ASSERT_FALSE(layers.layers.empty());
    EXPECT_EQ(layers.layers[0], run.table[layers.index].data);
    // Multilayer code 2 is the second entry: the grid holds 2 as before.
    EXPECT_EQ(run.table[layers.index].data[3][3], 2.0);

    // Counter-check with the default control text: no table is handed over and the layer codes
    // stay empty.
    BasinRun plain;
    ASSERT_EQ(plain.Run(ControlText{}.Text()), 0);
    EXPECT_EQ(plain.settings->GetModelSettings().multilayerTable, nullptr);
    EXPECT_TRUE(plain.settings->GetLanduseLayers().multilayer.empty());
}

}  // namespace table_settings_test
