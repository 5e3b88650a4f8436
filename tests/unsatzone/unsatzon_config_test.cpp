// The unsaturated zone's start-up: "[unsatzon_model]" with its subbasin
// table, "[heat_transfer]", "[ArcVegIntegration]", "[unsatzon_tuning]" and
// "[permafrost]", their checks, the feature tag, and the stop of a module
// that is on while the column solver is missing.
#include "unsatzone/unsatzon.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "tables/irrigation_table.h"
#include "tables/landuse_table.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"
#include "tests/tables/soil_fixture.h"
#include "tests/unsatzone/heat_section.h"

namespace unsatzon_config_test {

using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {


// The lines of a "[unsatzon_model]" section; every field one value line as
// the model reads it.
struct SoilSection {
    // The defaults give a section that builds without error, so a test overrides the field it is
    // about and leaves the rest. The fields are text, which lets a test also write values that the
    // model has to refuse.
    std::string moduleSwitch = "1";
    std::string methode = "2";
    std::string surfaceWater = "0";
    std::string pond = "0";
    std::string drainage = "0";
    std::string clay = "0";
    std::string controlPoint = "0 0";
    // One string is one row: the subbasin codes, then kelsqd, kelsqi, channel network density,
    // kelsqlat, QB-Red.Faktor and SnowRunoff_fraction, with one column per listed code. The last
    // row has to stay within [0, 1].
    std::vector<std::string> table = {"1 8", "1 1", "2 2", "3 3", "4 4", "0.5 0.5", "0.7 0.7"};
    std::string readgrid = "0";
    std::string storage = "state.txt";
    // The minimum step, a statistics file with its code, and a grid name with its write code on
    // the next line. The model asks for them after the storage file, and only with methode 3.
    std::vector<std::string> dynamic = {"10 min step [s]", "substeps.stat 0", "substeps.grd", "0"};

    // Values are found by position; the words behind a number are ignored. With methode 3 the
    // section has 94 lines: 10 up to ini_gw_level, 16 statistics, 48 for the grids, 1 control
    // point, 6 point files, 7 table rows, 2 for the state and 4 dynamic ones.
    // MissingValueNamesItsLabel relies on these positions, so a line added here shifts its counts.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> l = {"[unsatzon_model]", moduleSwitch + " switch", "60 time interval",
                                      methode + " methode", surfaceWater + " interaction", pond + " pond",
                                      drainage + " drainage", clay + " clay", "1e-8 clay k_sat", "5 ini_gw_level"};
        // The running number tells a test which line landed in which slot: stat11.stat is expected
        // back as kStatTotalRunoff, and point1.txt as kPointTheta.
        for (int i = 0; i < 16; ++i) l.push_back("stat" + std::to_string(i) + ".stat 0 statistics");
        for (int i = 0; i < 24; ++i) {
            l.push_back("grid" + std::to_string(i) + " name");
            l.push_back("0 code");
        }
        l.push_back(controlPoint + " control point");
        for (int i = 0; i < 6; ++i) l.push_back("point" + std::to_string(i) + ".txt point file");
        l.insert(l.end(), table.begin(), table.end());
        l.push_back(readgrid + " readgrid");
        l.push_back(storage + " storage file");
        if (methode == "3") l.insert(l.end(), dynamic.begin(), dynamic.end());
        return l;
    }
    std::string Text() const
    {
        std::string text;
        for (const std::string& line : Lines()) text += line + "\n";
        return text;
    }
};

// A heat-transfer section with switch `on`, Table 4's values slightly off
// their defaults where a test looks at them.
std::string HeatSection(const std::string& on)
{
    std::string text = "[heat_transfer]\n" + on + " switch\n";
    // With switch 0 or a negative one the section ends here, so a build on it also shows that the
    // model asks for no further value.
    if (on == "0" || on[0] == '-') return text;
    text += "1 method\n0\n0\n";
    // A value that equals its position shows which line was read: the first comes back as 1, the
    // nineteenth as 19. One line skipped or read twice would move the last value.
    for (int i = 0; i < 19; ++i) {
        // dTModRhoDrySoil (4th) 1400, dTModFactor (14th) 1.22, the liquid
        // fraction dTModSEForStat (15th) 0.6, others their index
        const std::string value = i == 3    ? "1400"
                                  : i == 13 ? "1.22"
                                  : i == 14 ? "0.6"
                                            : std::to_string(i + 1);
        text += value + " value\n";
    }
    text += "temperature.txt point file\nthaw.stat 0\ntemper.stk\n0\nthaw.grd\n0\nse.stk\n0\n";
    return text;
}

// "[heat_transfer]" switched on with every value at its default.
std::string HeatSectionWithDefaults()
{
    return uzheat::HeatTransferSection(1);
}

// A soil table of two loam entries of one layer, the second with a dry
// density of its own.
std::vector<SoilTableEntry> LoamTable()
{
    std::vector<SoilTableEntry> table;
    // Entry 0 is a filler. The tests look at entries 1 and 2, and settings.soilTable is given the
    // count 2 for this vector of three.
    table.emplace_back(2);
    table.push_back(soiltest::Loam());
    table.push_back(soiltest::Loam(0.0, " DryDensity = 1300; KMinFrozenSoil = 1e-12;"));
    // Both entries come from the same Loam(), so the second needs a code of its own.
    table[2].code = 2;
    return table;
}

// The ArcVeg section after its switch with counts `counts`, the NMin lines,
// and the checked values.
std::string ArcVegSection(const std::string& avSwitch, const std::string& counts,
                          const std::vector<std::string>& nmin, const std::string& actClim,
                          const std::string& luseType = "1", const std::string& layerCount = "1",
                          const std::string& dryDensity = "500")
{
    // `counts` holds the number of climate zones and of PGPs on one line. `nmin` has to match it
    // with one line per climate zone and one number per PGP, unless a test wants the mismatch: "2
    // 3" goes with two lines of three numbers.
    std::string text = "[ArcVegIntegration]\n" + avSwitch + " switch\n150 start day\n250 end day\n10 waiting\n" +
                       counts + " counts\n";
    for (const std::string& line : nmin) text += line + "\n";
    text += actClim + " actual climate zone\n" + luseType + " land-use type\n" + layerCount + " layers\n" +
            dryDensity + " dry density\n";
    // Twelve outputs, a name and a code on two lines. The last one, av11, is looked up later as
    // outputs[11].
    for (int i = 0; i < 12; ++i) text += "av" + std::to_string(i) + "\n0\n";
    return text;
}

// A 4 x 2 grid whose soil zones are the codes 1..8.
class SoilConfiguration : public ::testing::Test {
protected:
    // Rows and columns count from 1: row 0 is empty, and column 0 of a row holds an unused 0. Row
    // 1 carries the codes 1 to 4 and row 2 the codes 5 to 8, so a code is also its own rank.
    SoilConfiguration()
    {
        model.UseZoneRanking(std::vector<int>(9, 0), std::vector<ZoneRecord>(9));
        zones = {{}, {0, 1, 2, 3, 4}, {0, 5, 6, 7, 8}};
        regions = {{}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
        for (int r = 1; r <= 2; ++r) {
            // The grid table gets bare pointers into these vectors. Resizing or reassigning zones
            // or regions afterwards would leave it with dangling rows.
            zoneRows[r] = zones[r].data();
            regionRows[r] = regions[r].data();
        }
        Enter(1, "[zone_grid]", "zones.asc", zoneRows);
        Enter(2, "zonegrid_soilmodel", "soilzones.asc", zoneRows);
        Enter(3, "MPIRegions", "regions", regionRows);
        settings.outputDirectory = "out/";
        settings.landuseTable = nullptr;
    }

    // The constructor takes the indices 1 to 3, and tests add their grids from 4 on. Just the
    // pointer is stored, so the rows must outlive the builds that use them.
    void Enter(int index, const std::string& name, const std::string& file, double** data)
    {
        model.table[index].gridName = name;
        model.table[index].fileName = file;
        model.table[index].data = data;
    }

    // Builds the model on `control`; the code thrown, -1 for none.
    int Build(const std::string& control, UnsatzonStartup startup = UnsatzonStartup::SectionsOnly)
    {
        // The control file is rewritten and the captured console emptied before the build, so
        // Logged() cannot find a message of an earlier one.
        model.WriteControlFile(control);
        model.console.str("");
        // If the constructor throws, the assignment does not happen: soil still holds the model of
        // the last successful build, or null. Tests must therefore check the code before they look
        // at soil. A successful build destroys the former model, and what was fetched from inside
        // it must be fetched again.
        return CodeOf([&] {
            soil = std::make_unique<unsatzonmodellklasse>(settings, "unsatzon_model", links, 1, startup);
        });
    }

    std::vector<std::string> Messages() { return model.Messages(); }
    // Whether the console echo of the log, since the last Build, holds the
    // message (the echo drops the level prefix).
    bool Logged(std::string text)
    {
        // The 7 is the length of "FATAL: ". Other beginnings, such as "ERROR:" in the snow test,
        // belong to the message itself and stay.
        if (text.rfind("FATAL: ", 0) == 0) text.erase(0, 7);
        return model.console.str().find(text) != std::string::npos;
    }
    std::string Console() const { return model.console.str(); }

    // The order of these members matters. settings refers into model, so model comes first; soil
    // comes last and is destroyed first, while the settings, links and grid rows it was built on
    // still exist.
    testsupport::SmallModel model{testsupport::SmallGrid{.ncols = 4, .nrows = 2}};
    ModelSettings& settings = model.settings;
    RiverLinkLists links;
    std::vector<std::vector<double>> zones;
    std::vector<std::vector<double>> regions;
    double* zoneRows[3] = {nullptr, nullptr, nullptr};
    double* regionRows[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<unsatzonmodellklasse> soil;
};

// Compared as a literal substring, so blanks count too, such as the one before the last line feed.
// Entries that cannot be read and codes the grid lacks end with this text; numbers refused for
// their range do not.
const std::string kHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and the "
    "largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";

TEST_F(SoilConfiguration, SwitchOffReadsNothingAfterTheTimeInterval)
{
    // A model of its own, without the grids that the fixture enters, since a module that is off
    // has to start without them.
    testsupport::SmallModel fresh{testsupport::SmallGrid{.ncols = 4, .nrows = 2}};
    fresh.UseZoneRanking(std::vector<int>(9, 0), std::vector<ZoneRecord>(9));
    // Nothing valid after the head: any reading would fail.
    fresh.WriteControlFile("[unsatzon_model]\n0\n60\nnonsense\n");
    std::unique_ptr<unsatzonmodellklasse> off;
    // The startup argument is left out, so the constructor's own default applies here, while
    // Build() passes SectionsOnly.
    EXPECT_EQ(CodeOf([&] { off = std::make_unique<unsatzonmodellklasse>(fresh.settings, "unsatzon_model", links, 1); }),
              -1);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->GetModuleSwitch(), 0);
    EXPECT_FALSE(off->GetStorageFileName().has_value());
    EXPECT_EQ(off->GetKelsqd(), nullptr);
    EXPECT_FALSE(off->GetZoneRanking().Exists());
    EXPECT_TRUE(fresh.Xml().find("compiled at") == std::string::npos);
}

// Routing only: the switched-on model stays off, but reads its section up
// to the state-read switch and the state file, which serve the routing.
TEST_F(SoilConfiguration, RoutingOnlyReadsOnlyTheStateSettings)
{
    // The section itself still says 1. It is routingOnly that turns the module off, which is why
    // GetModuleSwitch() gives 0 below.
    settings.routingOnly = true;
    SoilSection s;
    s.readgrid = "1";
    ASSERT_EQ(Build(s.Text()), -1);
    EXPECT_EQ(soil->GetModuleSwitch(), 0);
    EXPECT_EQ(soil->GetReadFlag(), 1);
    ASSERT_TRUE(soil->GetStorageFileName().has_value());
    EXPECT_EQ(*soil->GetStorageFileName(), "state.txt_0");
    EXPECT_EQ(soil->GetKelsqd(), nullptr);
    EXPECT_FALSE(Logged("compiled at"));
    // A section it cannot read stops the start-up as in a full run.
    EXPECT_EQ(Build("[unsatzon_model]\n1\n60\nnonsense\n"), err::kControlValue);
}

TEST_F(SoilConfiguration, ReadsTheSectionStateFileAndConversions)
{
    SoilSection s;
    // The two columns belong to the codes 1 and 8. kelsqd 2 becomes 2 * 60 = 120, and kelsqi 3
    // becomes 180. kelsqd 0.0005 would give 0.03, yet 0.06 = 0.001 * 60 is expected: so small a
    // value is first raised to 0.001. kelsqlat is kept as its inverse, 1 / 0.5 = 2 and 1 / 4 =
    // 0.25.
    s.table = {"1 8", "0.0005 2", "1 3", "1 1", "0.5 4", "1 1", "1 1"};
    ASSERT_EQ(Build(s.Text()), -1);
    const SubbasinParameters& p = soil->GetSubbasinParameters();
    EXPECT_EQ(soil->GetSubbasinCount(), 8);
    EXPECT_DOUBLE_EQ(p.kelsqd[1], 0.06);
    EXPECT_DOUBLE_EQ(p.kelsqd[8], 120.0);
    EXPECT_DOUBLE_EQ(p.kelsqi[8], 180.0);
    EXPECT_DOUBLE_EQ(p.inverseKelsqlat[1], 2.0);
    EXPECT_DOUBLE_EQ(p.inverseKelsqlat[8], 0.25);
    EXPECT_EQ(*soil->GetStorageFileName(), "state.txt_0");
    EXPECT_EQ(soil->GetReadFlag(), 0);
    // Point files get settings.outputDirectory in front, while statistics files and the state file
    // do not.
    EXPECT_EQ(soil->GetParameters().pointFiles[kPointTheta], "out/point1.txt");
    EXPECT_EQ(soil->GetParameters().statistics[kStatTotalRunoff].name, "stat11.stat");
    // The table lists just 1 and 8, but the parameters cover the eight codes of the grid in rising
    // order.
    for (int r = 1; r <= 8; ++r) EXPECT_DOUBLE_EQ(p.codes[static_cast<size_t>(r)], r);
    EXPECT_EQ(soil->GetZoneRanking().zoneCount, 8);

    // A negative kelsqlat is a choice, not a length to invert: the stored inverse becomes 0
    // instead of 1 / -1. The refusal text for kelsqlat 0 names its meaning, base flow
    // QB-Red.Faktor at every depth.
    s.table = {"1 8", "1 1", "1 1", "1 1", "-1 -1", "1 1", "1 1"};
    ASSERT_EQ(Build(s.Text()), -1);
    EXPECT_DOUBLE_EQ(soil->GetSubbasinParameters().inverseKelsqlat[1], 0.0);
}

// Which column serves which code, for code rows over the codes 1..8.
TEST_F(SoilConfiguration, SubbasinColumnsServeTheCodesUpToTheNextListedOne)
{
    // Codes below the first listed one take the first column, as with "3 8". In the unsorted case
    // the codes sort to 1, 4, 6, 8 and take 1, 3, 5, 2 in turn: codes 1 to 3 get 1, codes 4 and 5
    // get 3, codes 6 and 7 get 5, and code 8 gets 2.
    struct Case {
        // Codes are read on over line ends until the grid's largest one, 8, has been met, so a
        // list has to end with it.
        std::string codes;
        std::vector<std::string> rows;  // kelsqd rows; the other rows copy the shape
        std::vector<double> expected;   // kelsqd [h] of codes 1..8
    } cases[] = {
        {"1 8", {"1 2"}, {1, 1, 1, 1, 1, 1, 1, 2}},
        {"3 8", {"1 2"}, {1, 1, 1, 1, 1, 1, 1, 2}},
        {"4 8", {"1 2"}, {1, 1, 1, 1, 1, 1, 1, 2}},
        {"1 4 8", {"1 3 2"}, {1, 1, 1, 3, 3, 3, 3, 2}},
        // listed out of order: values go by rank, not by listing
        {"1 6\n4 8", {"1 3 5 2"}, {1, 1, 1, 3, 3, 5, 5, 2}},
        // a row may run over several lines
        {"1 4 8", {"1\n3\n2"}, {1, 1, 1, 3, 3, 3, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        SoilSection s;
        const std::string& row = c.rows[0];
        // SnowRunoff_fraction of the same shape: every number a share.
        std::string shares;
        // The first digit of a number writes 0.5, its further digits write nothing, and separators
        // are copied with their line ends: "1\n3\n2" becomes "0.5\n0.5\n0.5". The row itself would
        // not do, since a value such as 3 lies outside [0, 1].
        for (std::size_t i = 0; i < row.size(); ++i) {
            // std::isdigit is undefined for negative char values, hence the cast here and below.
            if (std::isdigit(static_cast<unsigned char>(row[i])) == 0) {
                shares += row[i];
            } else if (i == 0 || std::isdigit(static_cast<unsigned char>(row[i - 1])) == 0) {
                shares += "0.5";
            }
        }
        s.table = {c.codes, row, row, row, row, row, shares};
        ASSERT_EQ(Build(s.Text()), -1) << Console();
        for (int code = 1; code <= 8; ++code) {
            // The expected values are in the unit of the control file, and the model holds them
            // times 60. kelsqd is indexed by rank, which equals the code in this grid.
            EXPECT_DOUBLE_EQ(soil->GetSubbasinParameters().kelsqd[static_cast<size_t>(code)],
                             c.expected[static_cast<size_t>(code - 1)] * 60.0)
                << "code " << code;
        }
    }
}

TEST_F(SoilConfiguration, SubbasinTableErrorsNameTheCodeAndEndWithTheHelp)
{
    const std::string path = settings.controlFileName;
    const std::string head = "\n-----------------error------------\n";
    // This opening belongs to numbers that were read but are out of range or not whole. The one in
    // `head` belongs to entries that cannot be read and to codes that the grid lacks.
    const std::string refused = "error in control file " + path + ", [unsatzon_model]: ";
    // The index in a value's name is not the listed code: with the codes "3 8" the unreadable
    // first value is kelsqd[1], because the first column already serves code 1. In the code row
    // the entries are counted from 0, so the x in "1 x" is code[1].
    struct Case {
        std::vector<std::string> table;
        std::string message;
    } cases[] = {
        // codes read on into the value row: 0.4 is no code
        {{"1 5", "0.4 0.4", "1 1", "1 1", "1 1", "1 1", "1 1"},
         refused + "\"code\" is 0.4; it must be a whole number in [-2147483648, 2147483647]"},
        {{"1 0 8", "1 1", "1 1", "1 1", "1 1", "1 1", "1 1"},
         head + "error! there is no code 0 (from " + path + ") for a subbasin in unsatzon_model" + kHelp},
        {{"1 9 8", "1 1", "1 1", "1 1", "1 1", "1 1", "1 1"},
         head + "error! there is no code 9 (from " + path + ") for a subbasin in unsatzon_model" + kHelp},
        {{"1 x", "1 1", "1 1", "1 1", "1 1", "1 1", "1 1"}, head + "error reading code[1] for unsatzon_model" + kHelp},
        {{"1 8", "1 1", "1 word", "1 1", "1 1", "1 1", "1 1"}, head + "error reading kelsqi[8] for unsatzon_model" + kHelp},
        {{"3 8", "x 1", "1 1", "1 1", "1 1", "1 1", "1 1"}, head + "error reading kelsqd[1] for unsatzon_model" + kHelp},
        {{"1 8", "1 1", "1 1", "1 1", "1 1", "1 x", "1 1"},
         head + "error reading QB-Red.Faktor[8] for unsatzon_model" + kHelp + "\n"},
        {{"1 8", "1 1", "1 1", "1 1", "1 1", "1 1", "1 y"},
         head + "error reading SnowRunoff_fraction[8] for unsatzon_model" + kHelp},
        // values outside their range: named with the control file, without
        // the help on the form
        {{"1 8", "1 1", "1 1", "1 1", "0.5 0", "1 1", "1 1"},
         refused + "\"kelsqlat[8]\" is 0; it must be a finite number other than 0 (a negative value: base flow "
                   "QB-Red.Faktor at every depth)"},
        {{"1 8", "1 1", "1 1", "1 1", "nan 1", "1 1", "1 1"}, refused + "\"kelsqlat[1]\" is nan; it must be a finite number"},
        {{"1 8", "1 1", "1 1", "1 1", "1 1", "-0.5 1", "1 1"},
         refused + "\"QB-Red.Faktor[1]\" is -0.5; it must be a finite number not below 0"},
        {{"1 8", "1 1", "1 1", "1 1", "1 1", "1 inf", "1 1"},
         refused + "\"QB-Red.Faktor[8]\" is inf; it must be a finite number not below 0"},
        {{"1 8", "1 inf", "1 1", "1 1", "1 1", "1 1", "1 1"}, refused + "\"kelsqd[8]\" is inf; it must be a finite number"},
        {{"1 8", "1 1", "1 1", "-1 1", "1 1", "1 1", "1 1"},
         refused + "\"channel network density[1]\" is -1; it must be a finite number not below 0"},
        {{"1 8", "1 1", "1 1", "1 1", "1 1", "1 1", "0.2 1.5"},
         refused + "\"SnowRunoff_fraction[8]\" is 1.5; it must be a finite number in [0, 1]"},
        {{"1 2.5 8", "1 1", "1 1", "1 1", "1 1", "1 1", "1 1"},
         refused + "\"code\" is 2.5; it must be a whole number in [-2147483648, 2147483647]"},
        {{"1 nan", "1 1", "1 1", "1 1", "1 1", "1 1", "1 1"},
         refused + "\"code\" is nan; it must be a whole number in [-2147483648, 2147483647]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table[0] + " / " + c.message.substr(0, 40));
        SoilSection s;
        s.table = c.table;
        // Unreadable, unknown and out-of-range entries share one error code, so the message check
        // below is what tells them apart.
        EXPECT_EQ(Build(s.Text()), err::kSubbasinTable);
        EXPECT_TRUE(Logged("FATAL: " + c.message)) << Console();
    }
}

TEST_F(SoilConfiguration, ControlPointAndMethodChecks)
{
    // "0 0" stands for no control point. Otherwise the grid's own limits apply, ends included: "2
    // 4" is the last cell of the 2 rows and 4 columns and passes, while row 3 and column 5 are
    // refused.
    struct Case {
        std::string controlPoint;
        std::string methode;
        int code;
        std::string message;
    } cases[] = {
        {"0 0", "3", -1, ""},
        {"2 4", "2", -1, ""},
        {"3 1", "2", err::kControlPointRow,
         "FATAL: in modul unsatzon_model:\nrow index (3) for output-cell must be between 1 and 2 (Input as row col) or "
         "0 0 "},
        // the control point is checked before the method
        {"-1 1", "4", err::kControlPointRow,
         "FATAL: in modul unsatzon_model:\nrow index (-1) for output-cell must be between 1 and 2 (Input as row col) "
         "or 0 0 "},
        {"1 5", "2", err::kControlPointColumn,
         "FATAL: in modul unsatzon_model:\ncolumn index (5) for output-cell must be between 1 and 4 (Input as row "
         "col) "},
        {"0 0", "1", err::kUnsatzonMethod,
         "FATAL: in modul unsatzon_model:\ninvalid method (1)\npossible values are:\n 2 for Finite Differences with "
         "fixed timestep\n 3 for Finite Differences with dynamically calculated timestep\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controlPoint + " methode " + c.methode);
        SoilSection s;
        s.controlPoint = c.controlPoint;
        s.methode = c.methode;
        EXPECT_EQ(Build(s.Text()), c.code);
        if (!c.message.empty()) {
            EXPECT_TRUE(Logged(c.message)) << Console();
        }
    }
}

// A section cut short names the label of the first value missing (17).
TEST_F(SoilConfiguration, MissingValueNamesItsLabel)
{
    SoilSection full;
    // The last four cases cut into the dynamic lines, which Lines() writes for methode 3 only.
    full.methode = "3";
    const std::vector<std::string> lines = full.Lines();
    struct Case {
        // The first line missing is lines[keep]. Keeping 21 leaves the 10 head lines and stat0 to
        // stat10, so stat11 is missed, the Qg file. Keeping 74 = 10 + 16 + 48 ends after the last
        // grid, and the control point is missed.
        size_t keep;  // lines kept, header included
        std::string label;
    } cases[] = {
        {3, " methode of "},
        {8, " k_sat. for clay  "},
        {10, "name of the QDRAINstatfiles in "},
        {21, "name of the Qgstatfiles in "},
        {26, "name of the SB05-Grids in "},
        {27, "Writegrid SB05-Grid in   "},
        {73, "Writegrid IRRIG-Grid in   "},
        {74, "control_row/column for control point in "},
        {80, "Name of the interflow file in "},
        {88, "read control parameter for storage grids for "},
        {89, "name of the storage content file "},
        {90, "minimum dynamic time step in secounds "},
        {91, "name of the SUBSTEPSstatfiles in "},
        {92, "name of SUBSTEPS-Grids for "},
        {93, "Writegrid SUBSTEPS-Grid in   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Stops the test before the copy below could run past the end, should the section become
        // shorter.
        ASSERT_LE(c.keep, lines.size());
        std::string text;
        for (size_t i = 0; i < c.keep; ++i) text += lines[i] + "\n";
        EXPECT_EQ(Build(text), err::kControlValue);
        EXPECT_TRUE(Logged("FATAL: error in control file, " + c.label + "; unsatzon_modelnot found!"))
            << Console();
    }
    // The whole section reads.
    std::string text;
    // The counter-check: uncut, the same lines build, so the failures above come from the cut.
    for (const std::string& line : lines) text += line + "\n";
    EXPECT_EQ(Build(text), -1);
    // Comes from "10 min step [s]", where the reader stops after the number.
    EXPECT_DOUBLE_EQ(soil->GetParameters().dParameterMinStep, 10.0);
}

TEST_F(SoilConfiguration, SectionMissingIsFatal)
{
    // The values stand under another header, so the search for the section runs to the end of the
    // file; that is the (EOF) in the message.
    EXPECT_EQ(Build("[other]\n1\n60\n"), err::kControlValue);
    EXPECT_TRUE(Logged("FATAL: error in control file, [unsatzon_model]; (EOF)not found!"));
}

// ---------------------------------------------------------------- tuning

TEST(SolverTuningLines, KeysDefaultsAndTheEndOfTheBlock)
{
    // Starting from the defaults 1e-5 and 100, a later line for the same key overrides an earlier
    // one, and blanks around the key do not matter. A missing or non-numeric value gives 0, not
    // the default. A line without a known key is passed over, but a blank line ends the block,
    // even one of blanks, a tab and a carriage return.
    struct Case {
        std::vector<std::string> lines;
        double maxError;
        double maxIterations;
    } cases[] = {
        {{"max_error = 1e-6\n", "max_iterations = 150\n"}, 1e-6, 150},
        {{"max_error = 1e-6\r\n", "max_iterations = 150\r\n"}, 1e-6, 150},
        {{"  \tmax_error=2e-7\n", "max_error = 3e-7\n"}, 3e-7, 100},
        {{"max_error =\n"}, 0, 100},
        {{"max_iterations = lots\n"}, 1e-5, 0},
        {{"max_error = 1e-6\n", "\n", "max_iterations = 150\n"}, 1e-6, 100},
        {{"max_error = 1e-6\n", " \t\r\n", "max_iterations = 150\n"}, 1e-6, 100},
        {{"comment line\n", "max_iterations = 7"}, 1e-5, 7},
    };
    for (const Case& c : cases) {
        SolverTuning t;
        for (const std::string& line : c.lines) {
            // False means that the block has ended, not that a line was useless: "comment line"
            // sets nothing, yet the max_iterations line after it still counts.
            if (!ApplyTuningLine(line, t)) break;
        }
        EXPECT_DOUBLE_EQ(t.max_error, c.maxError) << testing::PrintToString(c.lines);
        EXPECT_DOUBLE_EQ(t.max_iterations, c.maxIterations) << testing::PrintToString(c.lines);
    }
}

TEST_F(SoilConfiguration, TuningSectionWithEitherLineEnd)
{
    const std::string section = SoilSection{}.Text();
    // The tuning section is optional; without it the start-up succeeds on the defaults.
    ASSERT_EQ(Build(section), -1);
    EXPECT_DOUBLE_EQ(soil->GetTuning().max_error, 1e-5);
    EXPECT_DOUBLE_EQ(soil->GetTuning().max_iterations, 100.0);
    for (const std::string end : {"\n", "\r\n"}) {
        // The empty line after 150 closes the block, so the 9 behind it must not arrive. With
        // "\r\n" that line still holds a carriage return and has to pass for empty all the same.
        ASSERT_EQ(Build(section + "[unsatzon_tuning]" + end + "max_error = 1e-6" + end + "max_iterations = 150" + end +
                        end + "max_iterations = 9" + end),
                  -1);
        EXPECT_DOUBLE_EQ(soil->GetTuning().max_error, 1e-6);
        EXPECT_DOUBLE_EQ(soil->GetTuning().max_iterations, 150.0);
    }
}

// ---------------------------------------------------------------- heat and ArcVeg

TEST_F(SoilConfiguration, HeatTransferDefaultsAndValues)
{
    const std::string section = SoilSection{}.Text();
    const HeatTransferParameters defaults;
    // A missing section, switch 0 and a negative switch have to leave the same state: heat
    // transfer off and the defaults in place.
    for (const std::string& heat : {std::string(), HeatSection("0"), HeatSection("-1")}) {
        ASSERT_EQ(Build(section + heat), -1);
        const HeatTransferParameters& h = soil->GetSoilHeat().Parameters();
        EXPECT_FALSE(soil->IsHeatTransferActive());
        EXPECT_DOUBLE_EQ(h.dTModLowBoundBase, 12.0);
        EXPECT_DOUBLE_EQ(h.dTModLapseRate, -0.007);
        EXPECT_DOUBLE_EQ(h.dTModCDrySoil, 800.0);
        EXPECT_DOUBLE_EQ(h.dTModRhoDrySoil, 1500.0);
        EXPECT_DOUBLE_EQ(h.dTModLamDrySoil, 0.58);
        EXPECT_DOUBLE_EQ(h.dTModKmin, 1e-10);
        EXPECT_DOUBLE_EQ(h.dTModLamWat, 0.5562);
        EXPECT_DOUBLE_EQ(h.dTModLamIce, 2.33);
        EXPECT_DOUBLE_EQ(h.dTModCWater, 4187.0);
        EXPECT_DOUBLE_EQ(h.dTModCIce20, 1940.0);
        EXPECT_DOUBLE_EQ(h.dTModCIce0, 2090.0);
        EXPECT_DOUBLE_EQ(h.dTModLatHeat, 334000.0);
        EXPECT_DOUBLE_EQ(h.dTModRhoWater, 1000.0);
        EXPECT_DOUBLE_EQ(h.dTModFactor, 1.22);
        EXPECT_DOUBLE_EQ(h.dTModSEForStat, 0.5);
        EXPECT_DOUBLE_EQ(h.dTModShortestStep, 60.0);
        EXPECT_DOUBLE_EQ(h.dTModLongestStep, 1800.0);
        EXPECT_DOUBLE_EQ(h.dTModNFactorFreezing, 1.0);
        EXPECT_DOUBLE_EQ(h.dTModNFactorThawing, 1.0);
    }
    ASSERT_EQ(Build(section + HeatSection("1")), -1);
    // Fetched anew, because the build above replaced the model that the loop looked at.
    const HeatTransferParameters& h = soil->GetSoilHeat().Parameters();
    EXPECT_TRUE(soil->IsHeatTransferActive());
    EXPECT_EQ(h.method, HeatTransferMethod::Explicit);
    // The first, fourth and nineteenth value of HeatSection(). With both ends right, the 19 lines
    // were read in step.
    EXPECT_DOUBLE_EQ(h.dTModLowBoundBase, 1.0);
    EXPECT_DOUBLE_EQ(h.dTModRhoDrySoil, 1400.0);
    EXPECT_DOUBLE_EQ(h.dTModNFactorThawing, 19.0);
    EXPECT_EQ(h.temperaturePointFile, "out/temperature.txt");
    // The stack comes near the end of the section, so finding its name here means that the output
    // lines before it were taken in the right pairs. Unlike the point file, it gets no output
    // directory.
    EXPECT_EQ(h.saturationStack.name, "se.stk");
}

TEST_F(SoilConfiguration, ArcVegChecks)
{
    const std::string section = SoilSection{}.Text();
    const std::string heatOn = HeatSection("1");
    const std::vector<std::string> nmin = {"0.1 0.2 0.3", "0.4 0.5 0.6"};
    // Cases hold valid values ahead of the one under test, so that no earlier check answers first.
    // The section needs heat transfer by its mere presence, even with switch 0, and the land-use
    // type is checked with switch 0 too. The messages count from 1: in the second NMin line, "0.4
    // 0.5", the third number is missing, hence climate zone 2 and PGP 3.
    struct Case {
        std::string name;
        std::string control;
        int code;
        std::vector<std::string> messages;
    } cases[] = {
        {"switch 0 without heat", ArcVegSection("0", "2 3", nmin, "1"), err::kArcVegWithoutHeat,
         {"FATAL: ArcVeg integration is only available if heat_transfer is switched on. "}},
        {"heat switch -1", HeatSection("-1") + ArcVegSection("1", "2 3", nmin, "1"), err::kArcVegWithoutHeat,
         {"FATAL: ArcVeg integration is only available if heat_transfer is switched on. "}},
        {"no climate zone", heatOn + ArcVegSection("1", "0 3", {}, "1"), err::kArcVegCounts,
         {"FATAL: ArcVeg climate zone count (AVNumClimZon) and PGP count (AVNumPGPs) must be both provided and be >= "
          "0"}},
        {"bad NMin value", heatOn + ArcVegSection("1", "2 3", {"0.5 x 0.7", "0.4 0.5 0.6"}, "1"),
         err::kArcVegNMinParam,
         {"FATAL: ArcVeg AVNMinParam for climate zone 1 and PGP 2 could not be read in correctly ",
          "This is the last line read in: 0.5 x 0.7"}},
        {"NMin value nan", heatOn + ArcVegSection("1", "2 3", {"0.5 nan 0.7", "0.4 0.5 0.6"}, "1"),
         err::kArcVegNMinParam, {"[ArcVegIntegration]: \"AVNMinParam[1][2]\" is nan; it must be a finite number"}},
        {"two billion periods", heatOn + ArcVegSection("1", "2 2000000000", nmin, "1"), err::kArcVegCounts,
         {"[ArcVegIntegration]: \"AVNumPGPs\" is 2e+09; it must be a whole number in [1, 1000]"}},
        {"short NMin line", heatOn + ArcVegSection("1", "2 3", {"0.1 0.2 0.3", "0.4 0.5"}, "1"),
         err::kArcVegNMinParam,
         {"FATAL: ArcVeg AVNMinParam for climate zone 2 and PGP 3 could not be read in correctly "}},
        {"climate zone 3", heatOn + ArcVegSection("1", "2 3", nmin, "3"), err::kArcVegClimateZone,
         {"FATAL: ArvVeg actual climate zone \"3\" not in range of NMin params dimensions (2 climate zones and 3 "
          "Plant Growing Periods PGPs)"}},
        {"no PGP", heatOn + ArcVegSection("1", "2 0", {}, "1"), err::kArcVegCounts,
         {"FATAL: ArcVeg climate zone count (AVNumClimZon) and PGP count (AVNumPGPs) must be both provided and be >= "
          "0"}},
        {"land-use type 2 of 1", heatOn + ArcVegSection("0", "2 3", nmin, "2", "2"), err::kArcVegLanduseType,
         {"FATAL: ArvVeg land use type to be used for thickness change (AVLUSEType) \"2\" not in range of Landuse "
          "table entries (1 to 1)"}},
        {"land-use type 0", heatOn + ArcVegSection("0", "2 3", nmin, "2", "0"), err::kArcVegLanduseType,
         {"FATAL: ArvVeg land use type to be used for thickness change (AVLUSEType) \"0\" not in range of Landuse "
          "table entries (1 to 1)"}},
    };
    // The table is handed over as a bare pointer without a length. The expected range "1 to 1"
    // counts the first entry alone; the second, with its code left at the default, is not part of
    // it.
    std::vector<LanduseTableEntry> landuse(2);
    landuse[0].code = 1;
    settings.landuseTable = landuse.data();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Build(section + c.control), c.code);
        for (const std::string& m : c.messages) {
            EXPECT_TRUE(Logged(m)) << Console();
        }
    }
}

TEST_F(SoilConfiguration, ArcVegSoilLayersDryDensityAndTheWholeSection)
{
    const std::string section = SoilSection{}.Text() + HeatSection("1");
    const std::vector<std::string> nmin = {"0.1 0.2 0.3", "0.4 0.5 0.6"};
    std::vector<LanduseTableEntry> landuse(2);
    landuse[0].code = 1;
    settings.landuseTable = landuse.data();
    std::vector<SoilTableEntry> soilTable = LoamTable();
    // Two entries of one layer, which is where the range "1 to 1" in the layer messages comes
    // from.
    settings.soilTable = {soilTable.data(), 2, 1};
    // The density limits 1 and 1000 are accepted themselves, while 0.99 and 1000.5 lie just
    // outside. The last case has to be one that builds, with density 1000, because the checks
    // after the loop read its model.
    struct Case {
        std::string layers;
        std::string density;
        int code;
        std::string message;
    } cases[] = {
        {"2", "500", err::kArcVegLayerCount,
         "FATAL: ArcVeg Layer count of soil layers to be changed in thickness  (AVLayerCnt) \"2\" not in range of "
         "soil table layers (1 to 1)"},
        {"0", "500", err::kArcVegLayerCount,
         "FATAL: ArcVeg Layer count of soil layers to be changed in thickness  (AVLayerCnt) \"0\" not in range of "
         "soil table layers (1 to 1)"},
        {"1", "0.99", err::kArcVegDryDensity,
         "FATAL: ArcVeg dry density of soil layers to be changed in thickness  (AVSoilDryDensity) \"0.99\" not in a "
         "feasible range (1 to 1000)"},
        {"1", "1", -1, ""},
        {"1", "1000.5", err::kArcVegDryDensity,
         "FATAL: ArcVeg dry density of soil layers to be changed in thickness  (AVSoilDryDensity) \"1000.5\" not "
         "in a feasible range (1 to 1000)"},
        {"1", "1000", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers + " " + c.density);
        EXPECT_EQ(Build(section + ArcVegSection("1", "2 3", nmin, "2", "1", c.layers, c.density)), c.code);
        if (!c.message.empty()) {
            EXPECT_TRUE(Logged(c.message)) << Console();
        }
    }
    const ArcVegParameters& a = soil->GetArcVegCoupling().Parameters();
    EXPECT_EQ(a.arcVegSwitch, 1);
    EXPECT_EQ(a.startJulianDay, 150);
    EXPECT_EQ(a.AVActClim, 2);
    // NMin takes the climate zone and then the PGP, both from 1: (1, 3) is the third number of the
    // first line and (2, 1) the first of the second.
    EXPECT_DOUBLE_EQ(a.NMin(1, 3), 0.3);
    EXPECT_DOUBLE_EQ(a.NMin(2, 1), 0.4);
    EXPECT_DOUBLE_EQ(a.AVSoilDryDensity, 1000.0);
    EXPECT_EQ(a.outputs[11].name, "av11");
}

// ---------------------------------------------------------------- thermal completion

TEST_F(SoilConfiguration, HeatTransferCompletesTheSoilTable)
{
    std::vector<SoilTableEntry> soilTable = LoamTable();
    settings.soilTable = {soilTable.data(), 2, 1};

    // Heat off: the model's table stays as read.
    ASSERT_EQ(Build(SoilSection{}.Text() + HeatSection("0")), -1);
    const SoilTableEntry* own = soil->Cells().soilTable;
    ASSERT_NE(own, nullptr);
    // -1 marks a value that the soil table did not give, and this mark is what the completion
    // replaces when heat transfer is on.
    EXPECT_DOUBLE_EQ(own[1].DryDensity[1], -1.0);
    EXPECT_DOUBLE_EQ(own[1].KMinFrozenSoil, -1.0);

    // Heat on: the model completes its own copy; the settings' table stays
    // as read.
    ASSERT_EQ(Build(SoilSection{}.Text() + HeatSectionWithDefaults()), -1);
    // Asked for again, since the model behind the first pointer went with the second build.
    own = soil->Cells().soilTable;
    ASSERT_NE(own, soilTable.data());
    EXPECT_DOUBLE_EQ(own[1].DryDensity[1], 1500.0);
    EXPECT_DOUBLE_EQ(own[1].DryHeatCapacity[1], 800.0);
    EXPECT_DOUBLE_EQ(own[1].DryThermalConduct[1], 0.58);
    EXPECT_DOUBLE_EQ(own[1].KMinFrozenSoil, 1e-10);
    // What the soil table gives itself, 1300 and 1e-12, takes precedence over the heat section's
    // 1500 and 1e-10.
    EXPECT_DOUBLE_EQ(own[2].DryDensity[1], 1300.0);
    EXPECT_DOUBLE_EQ(own[2].KMinFrozenSoil, 1e-12);
    // -1 deg C with the factor 1.22: (1 + (3.6 * 1.22)^1.56)^-(1 - 1/1.56)
    for (int e = 1; e <= 2; ++e) {
        // 3.6 * 1.22 = 4.392, and 4.392^1.56 is about 10.059; 11.059 to the power -0.359 is then
        // about 0.4220. The two loams differ in dry density and KMinFrozenSoil, which do not enter
        // this formula, so both give the same number. Index 0 is the start of the table, with all
        // water liquid.
        EXPECT_NEAR(own[e].liquidTable[1][100], 0.422020, 5e-7) << e;
        EXPECT_DOUBLE_EQ(own[e].liquidTable[1][0], 1.0) << e;
    }
    EXPECT_DOUBLE_EQ(soilTable[1].DryDensity[1], -1.0);
    EXPECT_DOUBLE_EQ(soilTable[1].KMinFrozenSoil, -1.0);
}

TEST_F(SoilConfiguration, LayeredSnowSwitchNeedsHeatTransfer)
{
    const std::string section = SoilSection{}.Text();
    // The values after the switch and one snow type of two layers.
    std::string values = "1\n400\n500\n-1\n0\n0.1\n0\n1\n";
    for (int i = 0; i < 10; ++i) values += "snow" + std::to_string(i) + ".stk\n0\n";
    const std::string types = "[LayeredSnowProperties]\n1\n1 snow method MultipleHorizons {\n layers = 1 1; ksat = "
                              "1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 10; Par_n = 2; thickness = 0.1;\n}\n";
    // The refused cases stop right after the switch. Heat transfer must be checked before the
    // further values are read, otherwise the missing ones would be reported first. A heat switch
    // of -1 counts as off, and a snow switch of 2 needs heat transfer just as 1 does.
    struct Case {
        std::string control;
        int code;
        bool layeredSnow;
    } cases[] = {
        {"", -1, false},
        {"[LayeredSnowModel]\n0 switch\n" + values, -1, false},
        {HeatSection("1") + "[LayeredSnowModel]\n1 switch\n" + values + types, -1, true},
        {"[LayeredSnowModel]\n1 switch\n", err::kLayeredSnowWithoutHeat, false},
        {HeatSection("-1") + "[LayeredSnowModel]\n2 switch\n", err::kLayeredSnowWithoutHeat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // An assertion that ends the test, because after an unexpected error soil would be null or
        // the model of an earlier case.
        ASSERT_EQ(Build(section + c.control), c.code);
        if (c.code == -1) {
            EXPECT_EQ(soil->IsLayeredSnowActive(), c.layeredSnow);
        } else {
            EXPECT_TRUE(Logged("ERROR:\n-----------------\n Error in model configuration: when using "
                               "[LayeredSnowModel], [heat_transfer] must be used as well.\nIt is currently not "
                               "implemented to rout water through the snow without accounting\nfor the temperature "
                               "of the snow pack. So you need to either switch heat_transfer on or LayeredSnowModel "
                               "off\n-----------------\n"))
                << Console();
        }
    }
}

// ---------------------------------------------------------------- permafrost

TEST_F(SoilConfiguration, PermafrostReducedConductivityOnlyWithTheSnowModelsGrids)
{
    std::vector<double> cells(5, 0.0);
    // Both rows share one array of zeros: column 0 is unused, and columns 1 to 4 are the grid's.
    // Row 0 stays null.
    double* rows[3] = {nullptr, cells.data(), cells.data()};
    const std::string section = SoilSection{}.Text();
    const std::string permafrost = "[permafrost]\n1 switch\n0.5\n0.7\nsnowfree.asc 1\n2e-8 reduced k_sat\n";

    // Without the three grids nothing is read, not even a broken section.
    ASSERT_EQ(Build(section + "[permafrost]\nbroken\n"), -1);
    EXPECT_DOUBLE_EQ(soil->GetSoilHeat().ReducedKsat(), 1e-9);

    // With these three grids present and heat transfer off, the section is no longer optional: the
    // first case below leaves it out and fails.
    Enter(4, "PermafrostThawDepth", "thaw", rows);
    Enter(5, "SnowFreeDaysGrid", "snowfree", rows);
    Enter(6, "ThawCoeffPermaFrost", "coeff", rows);
    ASSERT_EQ(Build(section + permafrost), -1);
    EXPECT_DOUBLE_EQ(soil->GetSoilHeat().ReducedKsat(), 2e-8);
    // heat transfer on: the section is not read
    ASSERT_EQ(Build(section + HeatSection("1") + "[permafrost]\nbroken\n"), -1);
    // Back at the default 1e-9: the model is new, and the 2e-8 read by the one before does not
    // carry over.
    EXPECT_DOUBLE_EQ(soil->GetSoilHeat().ReducedKsat(), 1e-9);

    // The second case has a word where the number after the grid name is due, and that value has
    // an empty label in the message. The third gives this number and ends before the reduced
    // k_sat.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "FATAL: error in control file, [permafrost]; (EOF)not found!"},
        {"[permafrost]\n1\n0.5\n0.7\nsnowfree.asc\nword\n", "FATAL: error in control file, ; unsatzon_modelnot found!"},
        {"[permafrost]\n1\n0.5\n0.7\nsnowfree.asc 1\n",
         "FATAL: error in control file, reduced k_sat (in m/s); unsatzon_modelnot found!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Build(section + c.text), err::kControlValue);
        EXPECT_TRUE(Logged(c.message)) << Console();
    }
}

// ---------------------------------------------------------------- feature tag

TEST(FeatureTagText, PiecesInOrder)
{
    // The pieces keep the order of the arguments: flow times, irrigation, surface water, drainage,
    // clay, pond. Interaction 1 gives srf1, both 2 and 5 give srf2, and 0 and -1 add nothing.
    EXPECT_EQ(FeatureTag(true, true, 1, true, true, true), "+ft,+ir,+srf1+dr,+cl,+po,");
    EXPECT_EQ(FeatureTag(true, true, 2, true, true, true), "+ft,+ir,+srf2,+dr,+cl,+po,");
    EXPECT_EQ(FeatureTag(false, false, 5, false, false, false), "+srf2,");
    EXPECT_EQ(FeatureTag(false, false, -1, false, true, false), "+cl,");
    EXPECT_EQ(FeatureTag(false, false, 0, false, false, false), "");
}

TEST_F(SoilConfiguration, FeatureTagFromGridsTablesAndSwitches)
{
    std::vector<double> cells(5, 0.0);
    double* rows[3] = {nullptr, cells.data(), cells.data()};
    SoilSection s;
    s.drainage = "1";
    s.clay = "1";
    s.pond = "1";
    // The interaction is still 0, and there is neither a flow_times grid nor an irrigation table,
    // so just the three switches show.
    ASSERT_EQ(Build(s.Text()), -1);
    EXPECT_EQ(soil->GetFeatureTag(), "+dr,+cl,+po,");

    // This grid brings +ft and the irrigation table +ir. Neither has a switch in the section; it
    // is their presence that counts.
    Enter(4, "flow_times", "flow_times.asc", rows);
    std::vector<IrrigationTableEntry> irrigation(2);
    irrigation[0].code = 1;
    irrigation[1].code = 5;
    // settings holds a bare pointer, so the vector has to outlive the builds in the loop.
    settings.irrigationTable = irrigation.data();
    for (const auto& [interaction, tag] : {std::pair<std::string, std::string>{"1", "+ft,+ir,+srf1+dr,+cl,+po,"},
                                           {"2", "+ft,+ir,+srf2,+dr,+cl,+po,"}}) {
        s.surfaceWater = interaction;
        ASSERT_EQ(Build(s.Text()), -1);
        EXPECT_EQ(soil->GetFeatureTag(), tag);
    }
}

}  // namespace

}  // namespace unsatzon_config_test
