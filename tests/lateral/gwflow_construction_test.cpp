// Construction of the groundwater model: the section, the pond flag, the
// tuning block, the grids it needs and the grids it makes with their start
// values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/lateral/gwflow_fixture.h"
#include "tests/support/test_support.h"

namespace gwflow_construction_test {

using namespace gwtest;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

testsupport::SmallGrid StripGrid() { return testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0}; }

// Builds the strip model from `s`; the error code, -1 when none.
int BuildCode(Model& m, const Section& s) { return CodeOf([&] { m.Build(s); }); }

// Whether the log holds the entry `text` ("FATAL: ...", "INFO: ..."); the
// log keeps the level in place of the prefix.
bool Logged(Model& m, const std::string& text)
{
    const auto colon = text.find(": ");
    const std::string prefix = text.substr(0, colon);
    const int level = prefix == "FATAL" ? 0 : prefix == "WARNING" ? 2 : prefix == "INFO" ? 3 : 4;
    const auto lines = m.small.Messages();
    const std::string line = DiagLine(level, text.substr(colon + 2));
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(GwConstruction, ControlCellOutsideTheGrid)
{
    struct Case {
        const char* cell;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"4 1", err::kControlPointRow,
         "FATAL: in modul groundwater_flow:\nrow index (4) for output-cell must be between 1 and 3 (Input as row "
         "col) or 0 0 "},
        {"-1 0", err::kControlPointRow,
         "FATAL: in modul groundwater_flow:\nrow index (-1) for output-cell must be between 1 and 3 (Input as row "
         "col) or 0 0 "},
        {"2 12", err::kControlPointColumn,
         "FATAL: in modul groundwater_flow:\ncolumn index (12) for output-cell must be between 1 and 11 (Input as "
         "row col) "},
    };
    for (const Case& c : cases) {
        Model m(StripGrid());
        PutStripGrids(m);
        Section s;
        s.controlCell = c.cell;
        EXPECT_EQ(BuildCode(m, s), c.code) << c.cell;
        EXPECT_TRUE(Logged(m, c.message)) << c.cell;
    }
}

// The flag stands in the first column of its line; without it the line is
// the first layer's head file.
TEST(GwConstruction, UsePondFlag)
{
    struct Case {
        const char* name;
        std::string line;
        bool pondGrid;
        const char* info;
        bool pondUsed;
    };
    const Case cases[] = {
        {"absent", "", true,
         "INFO: in modul groundwater_flow: no POND-Grid will be used because Use-Pond-Flag is not present", false},
        {"0 with a comment", "0 old flag\n", true,
         "INFO: in modul groundwater_flow: Use-Pond-Flag is 0; --> no PONDs will be used in GW-Model", false},
        {"1 without ponding_storage", "1\n", false,
         "INFO: in modul groundwater_flow: Use-Pond-Flag is 1\n POND-Grid was not found --> no PONDs will be used in "
         "GW-Model",
         false},
        {"1 with ponding_storage", "1 ponds\n", true,
         "INFO: in modul groundwater_flow: Use-Pond-Flag is 1\n POND-Grid was found --> PONDs will be used in "
         "GW-Model",
         true},
    };
    for (const Case& c : cases) {
        Model m(StripGrid());
        PutStripGrids(m);
        if (c.pondGrid) m.Put("ponding_storage", Constant(0.0));
        Section s;
        s.pondLine = c.line;
        ASSERT_EQ(BuildCode(m, s), -1) << c.name;
        EXPECT_EQ(m.gw->PondUsed(), c.pondUsed) << c.name;
        // the layer values after the flag are read in their places
        EXPECT_EQ(m.small.table[m.IndexOf("gw_head_1")].fileName.value_or(""), "heads1.asc") << c.name;
        EXPECT_EQ(m.small.table[m.IndexOf("gw_balance2")].fileName.value_or(""), "balance2.asc") << c.name;
        m.Finish();
        EXPECT_TRUE(Logged(m, c.info)) << c.name;
    }
}

// Without the flag line a head file whose name starts with 0 or 1 is taken
// for the flag: its line is gone and the layer values slip by one line.
TEST(GwConstruction, HeadFileTakenForTheFlag)
{
    Model m(StripGrid());
    PutStripGrids(m);
    Section s;
    s.pondLine = "";
    s.headFile = "1heads";
    EXPECT_EQ(BuildCode(m, s), err::kControlValue);
    EXPECT_TRUE(Logged(m, "INFO: in modul groundwater_flow: Use-Pond-Flag is 1\n POND-Grid was not found --> no PONDs "
                          "will be used in GW-Model"));
}

TEST(GwConstruction, TuningBlock)
{
    struct Case {
        const char* name;
        std::string block;
        double expected;
    };
    const Case cases[] = {
        {"none", "", 1.0},
        {"CRLF", "[groundwater_tuning]\r\n  frozenDepthScaling = 0.5\r\n", 0.5},
        {"LF", "[groundwater_tuning]\n\tfrozenDepthScaling = 0.5\n", 0.5},
        {"not a number", "[groundwater_tuning]\nfrozenDepthScaling = x\n", 0.0},
        {"a later line replaces", "[groundwater_tuning]\nfrozenDepthScaling = 0.5\nfrozenDepthScaling=0.25\n", 0.25},
        {"an empty line ends the block", "[groundwater_tuning]\nother = 1\n\r\nfrozenDepthScaling = 0.5\n", 1.0},
        {"a blank line ends it too", "[groundwater_tuning]\n   \nfrozenDepthScaling = 0.5\n", 1.0},
    };
    for (const Case& c : cases) {
        Model m(StripGrid());
        PutStripGrids(m);
        Section s;
        s.tuning = c.block;
        ASSERT_EQ(BuildCode(m, s), -1) << c.name;
        EXPECT_DOUBLE_EQ(m.gw->FrozenDepthScaling(), c.expected) << c.name;
        m.Finish();
    }
}

TEST(GwConstruction, RequiredGrids)
{
    // Without the leakance between layers 1 and 2: 33. The one below the
    // last layer is never looked up (the strip has none).
    Model m(StripGrid());
    PutStripGrids(m);
    m.small.table[m.IndexOf("gw_kolmation_1")].gridName = "gw_kolmation_0";
    EXPECT_EQ(BuildCode(m, Section{}), err::kGridRequired);

    Model two(StripGrid());
    PutStripGrids(two);
    ASSERT_EQ(BuildCode(two, Section{}), -1);
    EXPECT_EQ(two.IndexOf("gw_kolmation_2"), 0);
    two.Finish();
}

// An aquifer value no physics allows in a computed cell stops the start-up
// naming grid, cell and value; nodata, 0 and a storage coefficient of 1 pass.
TEST(GwConstruction, AquiferValuesOutsidePhysics)
{
    struct Case {
        const char* grid;
        double value;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"gw_k_x_2", -1e-4,
         "FATAL: in modul groundwater_flow: the grid gw_k_x_2 holds -0.0001 at row 2, column 6 (must be 0 or more)"},
        {"aquifer_thickness_2", std::nan(""),
         "FATAL: in modul groundwater_flow: the grid aquifer_thickness_2 holds nan at row 2, column 6 (must be 0 or "
         "more)"},
        {"gw_storage_coeff_2", 1.5,
         "FATAL: in modul groundwater_flow: the grid gw_storage_coeff_2 holds 1.5 at row 2, column 6 (must be 0 or "
         "more and at most 1)"},
        {"gw_storage_coeff_2", 1.0, ""},
        {"gw_k_y_2", 0.0, ""},
    };
    for (const Case& c : cases) {
        Model m(StripGrid());
        PutStripGrids(m);
        m.Grid(c.grid)[2][6] = c.value;
        const int code = BuildCode(m, Section{});
        if (*c.message == '\0') {
            EXPECT_EQ(code, -1) << c.grid;
            m.Finish();
            continue;
        }
        EXPECT_EQ(code, err::kControlValue) << c.grid;
        EXPECT_TRUE(Logged(m, c.message)) << c.grid;
    }
}

TEST(GwConstruction, SwitchedOffOrWithoutRankingReadsNothing)
{
    Model off(StripGrid());
    Section s;
    s.moduleSwitch = 0;
    ASSERT_EQ(BuildCode(off, s), -1);
    EXPECT_FALSE(off.gw->IsActive());
    off.Step(1);
    off.Finish();

    // The unsaturated zone off hands over no ranking: no section is read.
    Model none(StripGrid());
    none.small.settings.zoneCodes = nullptr;
    ASSERT_EQ(BuildCode(none, Section{}), -1);
    EXPECT_FALSE(none.gw->IsActive());
}

// ------------------------------------------------------------ start state

TEST(GwStartState, GridsHeadsAndLimits)
{
    Model m(StripGrid());
    PutStripGrids(m);
    const double nodata = m.small.grid.nodata;
    m.grids["soil_types"][2][4] = nodata;
    const int first = m.small.table.FirstFreeByGridName();
    m.Build(Section{});

    // the heads first, in pairs, from the first entry without grid name
    const char* const heads[] = {"gw_head_1", "gw_head_old_1", "gw_head_2", "gw_head_old_2"};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m.IndexOf(heads[k]), first + k) << heads[k];
    EXPECT_EQ(m.small.table[first + 1].fileName.value_or(""), "heads1_old.asc");
    for (const char* name : {"gw_head_old_old_1", "gw_transmissivity_x_2", "gw_flow_y_2", "gw_balance1",
                             "gw_leakage_2", "aquifer_upper_limit2"}) {
        EXPECT_GT(m.IndexOf(name), first + 3) << name;
    }

    for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 11; ++c) {
            for (const char* name : heads) EXPECT_DOUBLE_EQ(m.Grid(name)[r][c], 100.0) << name;
            EXPECT_DOUBLE_EQ(m.Grid("aquifer_upper_limit1")[r][c], 100.5);
            const bool noSoil = r == 2 && c == 4;
            EXPECT_DOUBLE_EQ(m.grids["aquifer_thickness_1"][r][c], noSoil ? nodata : 2.0);
            if (!noSoil) {
                EXPECT_DOUBLE_EQ(m.Grid("aquifer_upper_limit2")[r][c], 98.5);
            }
            EXPECT_DOUBLE_EQ(m.Grid("gw_balance2")[r][c], 0.0);
        }
    }
    m.Finish();
    EXPECT_EQ(m.IndexOf("gw_head_1"), 0) << "released";
}

TEST(GwStartState, HeadFileWithoutExtension)
{
    Model m(StripGrid());
    PutStripGrids(m);
    Section s;
    s.headExtension = "";
    m.Build(s);
    EXPECT_EQ(m.small.table[m.IndexOf("gw_head_old_2")].fileName.value_or(""), "heads2_old");
    m.Finish();
}

TEST(GwStartState, PondOnTheTableAtTheSurface)
{
    Model m(StripGrid());
    PutStripGrids(m);
    m.grids["groundwater_distance"][1][1] = 0.0;
    m.Put("ponding_storage", Constant(30.0));
    Section s;
    s.pondLine = "1\n";
    m.Build(s);
    EXPECT_DOUBLE_EQ(m.Grid("gw_head_2")[1][1], 100.53);
    EXPECT_DOUBLE_EQ(m.Grid("gw_head_1")[1][2], 100.0);
    m.Finish();
}

TEST(GwStartState, NoFreeEntry)
{
    Model m(StripGrid());
    PutStripGrids(m);
    while (m.nextEntry <= 999) m.Put("filler" + std::to_string(m.nextEntry), Constant(0.0));
    EXPECT_EQ(BuildCode(m, Section{}), err::kNoFreeGrid);
    EXPECT_TRUE(Logged(m, "FATAL: no free grid (gridmaxanzahl must be larger than 1000)!\n"));
}

}  // namespace

}  // namespace gwflow_construction_test
