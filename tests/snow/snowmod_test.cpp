// The snow model object on the small model (4 rows x 3 columns, one zone,
// cell (2, 3) outside the basin; zonegrid_soilmodel with the codes 3 and 8):
// "[snow_model]" and "[permafrost]" with their checks, the grids it binds,
// reads and registers, its statistics, its wiring after construction and the
// state-file section at the end of the run.
#include "snow/snowmod.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "tests/snow/snow_section.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace snowmod_test {

using testsupport::CodeOf;

namespace {

// The same number as NODATA_value in AsciiGrid, so a hole in a file and a hole in a bound grid
// compare equal.
constexpr double kNodata = -9999.0;

using snowtests::SnowSection;

std::string PermafrostSection(const std::string& method)
{
    // The method is the first value of the section. The last one, 1e-9, comes back as reducedKsat
    // in the parameters.
    return "[permafrost]\n" + method + " Permafrost-Method\n10 Min_Snow_Age_Refreeze\n5 Max_SWE_SnowFree\nthaw.stat " +
           "2001\n1e-9 reduced k_sat\n";
}

// A grid of the small model, rows 1..4, columns 0..3, as a row table.
struct TestGrid {
    // `cells` owns the numbers and `rows` points into them, which gives the double** the grid
    // table wants. A copy would still point into the cells of its source, so grids are passed by
    // reference. Row 0 and column 0 are allocated but lie outside the model, which lets the tests
    // use the model's indices that start at 1.
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    explicit TestGrid(double value = 0.0) : cells(5, std::vector<double>(4, value))
    {
        for (auto& row : cells) rows.push_back(row.data());
    }
    double** data() { return rows.data(); }
};

// An ASCII grid file of the small model with `value` in every cell.
std::string AsciiGrid(const std::string& value, const std::string& cell23 = "")
{
    std::string t = "ncols 3\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int r = 1; r <= 4; ++r) {
        // `cell23` replaces the value in row 2, column 3 alone: AsciiGrid("100", "-9999") gives
        // "100 100 -9999 " as its second row and "100 100 100 " in the others.
        for (int c = 1; c <= 3; ++c) t += (r == 2 && c == 3 && !cell23.empty() ? cell23 : value) + " ";
        t += "\n";
    }
    return t;
}

// The fixture for the tests below. Its constructor fills the grid table, Put adds grids, and Build
// makes the model from a control file. The expected table indices rest on the order of the Put
// calls: the constructor takes entries 1 to 5, so the first grid of a test, or of a model built
// without more grids, gets entry 6.
class SnowModel : public ::testing::Test {
protected:
    SnowModel()
    {
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        // Leaves 11 of the 12 cells in the basin. The elevation and albedo grids keep ordinary
        // values here, so a nodata result in this cell has to come from the zone grid.
        zone.cells[2][3] = kNodata;
        soilZones.cells[2][3] = kNodata;
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                // Rows 1 and 2 get code 3, rows 3 and 4 code 8. The test for nodata keeps the hole
                // set above from being overwritten.
                if (soilZones.cells[r][c] != kNodata) soilZones.cells[r][c] = r <= 2 ? 3 : 8;
            }
        }
        settings.outputDirectory = model.dir.file("out") + "/";
        std::filesystem::create_directories(model.dir.file("out"));
        model.WorkInFolder();
        Put(gridname::kZoneGrid, zone);
        Put(gridname::kElevationModel, elevation);
        Put(gridname::kSubmodelZoneGrid, soilZones);
        // The fourth call, so the albedo sits in entry 4; MissingSectionAndMissingAlbedo relies on
        // that number.
        Put(gridname::kAlbedo, albedo);
        Put("landuse1", landuse);
    }

    // Enters the grid in the next entry of the table (a model built before
    // gives its entries back first).
    int Put(const std::string& name, TestGrid& grid)
    {
        // Releasing comes before taking an index: the entries of the old model begin at `next`,
        // the very place where the new grid goes.
        if (snow) snow->DeleteModule();
        snow.reset();
        const int index = next++;
        GridEntry& e = model.table[index];
        e.fileName = name;
        e.gridName = name;
        // The entry takes the row pointers and no copy, so the tests can recognise a bound grid by
        // comparing pointers. The grid must live as long as the entry is used.
        e.data = grid.data();
        e.firstRow = 1;
        e.lastRow = 4;
        return index;
    }
    // For grids that merely have to exist under a name; they are filled with 0 and kept in `extra`
    // for the length of the test.
    int Put(const std::string& name) { return Put(name, extra.emplace_back()); }

    // Builds the model on `control`; the code thrown, -1 for none.
    int Build(const std::string& control)
    {
        // The model built before gives its grid-table entries back first.
        if (snow) snow->DeleteModule();
        // Drops the old object before the new attempt. If the constructor throws, `snow` stays
        // null, so a test may use it only after a Build that gave -1.
        snow.reset();
        model.WriteControlFile(control);
        // Empties the echo, so that Logged cannot find a message of an earlier Build.
        model.console.str("");
        return CodeOf([&] { snow = std::make_unique<schneemodellklasse>(settings, "snow_model"); });
    }
    // Shows the log when the build fails, because the code alone does not name the key or grid
    // concerned.
    void MustBuild(const std::string& control) { ASSERT_EQ(Build(control), -1) << model.console.str(); }

    // Whether the console echo of the log since the last Build holds the
    // text (the echo drops the level prefix).
    bool Logged(std::string text) const
    {
        // Lets a test write the message with its level, as in "INFO: no LAKE-grid was found", and
        // still find it in an echo that has no level. The level itself is therefore not checked.
        for (const char* prefix : {"FATAL: ", "WARNING: ", "ERROR: ", "INFO: ", "DEBUG: "}) {
            if (text.rfind(prefix, 0) == 0) text.erase(0, std::string(prefix).size());
        }
        return model.console.str().find(text) != std::string::npos;
    }
    // Gives 0 for a name that is not in the table. Entry 0 is never filled by Put, since `next`
    // starts at 1.
    int Find(const char* name) { return model.table.Find(name, false); }

    testsupport::SmallModel model;
    // A reference into `model`, so `model` has to be declared before it.
    ModelSettings& settings = model.settings;
    TestGrid zone{1.0}, elevation{1000.0}, soilZones{3.0}, albedo{0.2}, landuse{1.0};
    std::vector<TestGrid> extra = std::vector<TestGrid>();
    int next = 1;
    // Declared after the model and the grids and so destroyed before them; the object holds
    // pointers into both.
    std::unique_ptr<schneemodellklasse> snow;

    // Room for 100 grids from the start, so adding one does not move the earlier ones.
    void SetUp() override { extra.reserve(100); }
};

// ------------------------------------------------------------ construction

using Edits = std::vector<std::pair<std::string SnowSection::*, std::string>>;

// Each row changes some fields of a default section, adds grids and text, builds once and compares
// the code and, where given, the message. The table is put back afterwards, so the rows do not
// depend on their order.
TEST_F(SnowModel, ConstructionVariants)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string SnowSection::*, std::string>> edit;
        std::string after;  // text after the section
        std::vector<std::string> grids;  // extra grids in the table
        int code;           // -1: built
        std::string message;
    };
    // One expected message ends with the name of the control file, so it is taken from the
    // settings.
    const std::string controlFile = settings.controlFileName;
    // The rows sit on the edges of the ranges. Both slopes accept 0 and 90; slideMassFrac accepts
    // 1 and LWINcorr 3, but the fraction and LWOUTcorr refuse 0. The method 5 rows about values
    // bring "cloudiness" along, since without it even correct values would end in kGridRequired.
    const std::vector<Case> cases = {
        {"method 1", Edits{}, "", {}, -1, ""},
        {"E1 too short", Edits{{&SnowSection::method, "5"}, {&SnowSection::E1, "x"}}, "", {"cloudiness"}, err::kSnowExtraBlock,
         "cannot read additional parameters for snow model methods 5 to 11 from " + controlFile},
        {"maxDepositionSlope 90.1", Edits{{&SnowSection::method, "5"}, {&SnowSection::maxDepositionSlope, "90.1"}}, "",
         {"cloudiness"}, err::kMaxDepositionSlope, "maxDepositionSlope not within parameter bounds of [0...90] Here: 90.1"},
        {"maxDepositionSlope 0 and minSlideSlope 90",
         Edits{{&SnowSection::method, "5"}, {&SnowSection::maxDepositionSlope, "0"}, {&SnowSection::minSlideSlope, "90"}}, "",
         {"cloudiness"}, -1, ""},
        {"maxDepositionSlope 90 and minSlideSlope 0",
         Edits{{&SnowSection::method, "5"}, {&SnowSection::maxDepositionSlope, "90"}, {&SnowSection::minSlideSlope, "0"}}, "",
         {"cloudiness"}, -1, ""},
        {"maxDepositionFactor 0", Edits{{&SnowSection::method, "5"}, {&SnowSection::maxDepositionFactor, "0"}}, "",
         {"cloudiness"}, err::kMaxDepositionFactor, "maxDepositionFactor not within parameter bounds of (0...inf). Here: 0"},
        {"minSlideSlope -0.1", Edits{{&SnowSection::method, "5"}, {&SnowSection::minSlideSlope, "-0.1"}}, "", {"cloudiness"},
         err::kMinSlideSlope, "minSlideSlope not within parameter bounds of [0...90]. Here: -0.1"},
        {"slideMassFrac 0", Edits{{&SnowSection::method, "5"}, {&SnowSection::slideMassFrac, "0"}}, "", {"cloudiness"},
         err::kSnowRadiationBounds, "slideMassFrac not within parameter bounds of (0...1.0]. Here: 0"},
        {"slideMassFrac 1 and LWINcorr 3",
         Edits{{&SnowSection::method, "5"}, {&SnowSection::slideMassFrac, "1"}, {&SnowSection::LWINcorr, "3"}}, "", {"cloudiness"}, -1, ""},
        {"LWINcorr 3.000001", Edits{{&SnowSection::method, "5"}, {&SnowSection::LWINcorr, "3.000001"}}, "", {"cloudiness"},
         err::kSnowRadiationBounds,
         "incoming long wave radiation correction factor LWINcorr not within parameter bounds of (0...3.0]. Here: "},
        {"LWOUTcorr 0", Edits{{&SnowSection::method, "5"}, {&SnowSection::LWOUTcorr, "0"}}, "", {"cloudiness"},
         err::kSnowRadiationBounds,
         "outgoing long wave radiation correction factor LWOUTcorr not within parameter bounds of (0...3.0]. Here: 0"},
        {"CWH abc", Edits{{&SnowSection::CWH, "abc"}}, "", {}, err::kControlValue,
         "error in control file, CWH for ; snow_modelnot found!"},
        {"DDF without a number", Edits{{&SnowSection::DDF, "none"}}, "", {}, err::kControlValue,
         "error in control file, DDF for ; snow_modelnot found!"},
        {"c1 without a number", Edits{{&SnowSection::c1, ""}}, "", {}, err::kControlValue,
         "error in control file, c1 for ; snow_modelnot found!"},
        {"method 15", Edits{{&SnowSection::method, "15"}}, "", {}, err::kSnowMethod,
         "snow method 15 is not supported in snow_model (use 1 to 14)"},
        {"method 0", Edits{{&SnowSection::method, "0"}}, "", {}, err::kSnowMethod,
         "snow method 0 is not supported in snow_model (use 1 to 14)"},
        {"method 5 without cloudiness", Edits{{&SnowSection::method, "5"}}, "", {}, err::kGridRequired, ""},
        {"method 4 without vapor_pressure", Edits{{&SnowSection::method, "4"}}, "", {}, err::kGridRequired, ""},
        {"method 10 needs deposition_index", Edits{{&SnowSection::method, "10"}}, "", {"deposition_index"}, -1, ""},
        {"a day step needs temperature_night", Edits{{&SnowSection::step, "1440"}}, "", {}, err::kGridRequired,
         ""},
        {"slide method 6 needs the slide shares", Edits{{&SnowSection::method, "6"}}, "", {"cloudiness"},
         err::kGridRequired, "slidefraction1 not found in memory"},
        {"slide method 14 needs the slope", Edits{{&SnowSection::method, "14"}}, "",
         {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4"}, err::kGridRequired, "slope_angle not found in memory"},
        {"slide method 14", Edits{{&SnowSection::method, "14"}}, "",
         {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4", "slope_angle", "deposition_index"},
         -1, ""},
        {"dynamic glaciers", Edits{},
         "[ice_firn]\n11 Glacier-Method\n6\n4.8\n3.6\n2.4\n0.0003\n0.0003\n0.0002\n0.0002\n24\n12\n6\n0\n0\n0\n"
         "firn.asc\n0\nqfirn.txt 0\nice.asc\n0\nqice.txt 0\nqglac.txt 0\nqsnowonglac.txt 0\n0\n3 3200 1.8\n30 9\n"
         "28.5 1.36 1 0\nfirnstack.asc\n0\nfirnstat.txt 0\nmb.asc\n0\noldmb.asc\n0\nmbstat1.txt 0\nmbstat2.txt 0\n1\n"
         "snowglac.txt 0\nsolid.asc\n0\nliquid.asc\n0\ntotal.asc\n0\nmelt.asc\n0\nsurf.asc\n0\nstemp.asc\n0\n"
         "evap.asc\n0\n1000 0.25\n",
         {"GlacierizedCells", "GlacierCodes"}, err::kGlacierGrids,
         "There are no glacierized cells in GlacierizedCells-grid (all nodata or equal to 0)!"},
        {"permafrost method 2", Edits{}, PermafrostSection("2"),
         {"ThawCoeffPermaFrost", "PermafrostThawDepth", "root_depth1"}, err::kPermafrostMethod,
         "method for permafrost melt must be 1 (alpha*sqrt(time))"},
        {"permafrost section missing", Edits{}, "",
         {"ThawCoeffPermaFrost", "PermafrostThawDepth", "root_depth1"}, err::kControlValue,
         "error in control file, [permafrost]; (EOF)not found!"},
        {"one permafrost grid reads no section", Edits{}, "", {"ThawCoeffPermaFrost"}, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = next;
        for (const std::string& g : c.grids) Put(g);
        SnowSection s;
        // The field is a pointer to a member of SnowSection, so a row can name the text it
        // replaces.
        for (const auto& [field, value] : c.edit) s.*field = value;
        // The added text follows the complete snow section, so "[ice_firn]" and "[permafrost]"
        // stand after it in the control file.
        EXPECT_EQ(Build(s.Text() + c.after), c.code) << model.console.str();
        // An empty message means that the code alone is compared, as for the rows that build.
        if (!c.message.empty()) {
            EXPECT_TRUE(Logged(c.message)) << model.console.str();
        }
        // The model must release its entries while they are still filled in; the loops below then
        // empty the table from `before` on.
        if (snow) snow->DeleteModule();
        snow.reset();
        for (int i = next - 1; i >= before; --i) model.table[i] = GridEntry{};
        // Whatever a failed construction registered goes with the table entries.
        for (int i = before; i < kGridTableEntries; ++i) model.table[i] = GridEntry{};
        // The next row starts at the same index again, so the table does not fill up over the
        // rows.
        next = before;
    }
}

// Values that can be read as numbers but lie outside their range give the same code as unreadable
// ones, so the message is what identifies the refused key. Text such as "nan" and "inf" counts as
// a number here and is refused by the check for finite values.
TEST_F(SnowModel, ParameterValuesOutOfTheirRangeAreRefused)
{
    struct Case {
        const char* name;
        std::string SnowSection::*field;
        std::string value;
        std::string message;  // empty: built
    };
    // The messages name the section, the key and the value.
    const auto refused = [](const std::string& key, const std::string& value, const std::string& domain) {
        // For CWH and "-0.5" this gives: [snow_model]: "CWH" is -0.5; it must be a finite number
        // not below 0. T0R and T0 pass an empty range, because a temperature may be negative and
        // just has to be finite.
        return "[snow_model]: \"" + key + "\" is " + value + "; it must be a finite number" + domain;
    };
    const std::string notNegative = " not below 0";
    const std::string fraction = " in [0, 1]";
    // A value out of a monthly row is named with its month, counted from 1: -2 in fifth place is
    // "DDF[5]". A single value for the whole year is named without an index. The rows with "above"
    // compare two values that are each within their own range.
    const std::vector<Case> cases = {
        {"CWH below 0", &SnowSection::CWH, "-0.5", refused("CWH", "-0.5", notNegative)},
        {"CWH 0", &SnowSection::CWH, "0", ""},
        {"CRFR infinite", &SnowSection::CRFR, "inf", refused("CRFR", "inf", notNegative)},
        {"DDF for the year nan", &SnowSection::DDF, "nan", refused("DDF", "nan", notNegative)},
        {"DDF of May below 0", &SnowSection::DDF, "1 1 1 1 -2 1 1 1 1 1 1 1", refused("DDF[5]", "-2", notNegative)},
        {"c0 of December nan", &SnowSection::c0, "1 1 1 1 1 1 1 1 1 1 1 nan", refused("c0[12]", "nan", notNegative)},
        {"c1 below 0", &SnowSection::c1, "-1", refused("c1", "-1", notNegative)},
        {"a row of 3 numbers", &SnowSection::c1, "1 2 3",
         "[snow_model]: \"c1\" is a row of 3 numbers; it must be 1 number (every month) or 12 (one per month)"},
        {"monthly values of 0", &SnowSection::c1, "0 0 0 0 0 0 0 0 0 0 0 0", ""},
        {"transzone nan", &SnowSection::transzone, "nan", refused("transzone", "nan", notNegative)},
        {"transzone below 0", &SnowSection::transzone, "-1", refused("transzone", "-1", notNegative)},
        {"T0R infinite", &SnowSection::T0R, "-inf", refused("T0R", "-inf", "")},
        {"T0 nan", &SnowSection::T0, "nan", refused("T0", "nan", "")},
        {"T0 below 0", &SnowSection::T0, "-1", ""},
        {"z0 nan", &SnowSection::z0, "nan", refused("z0", "nan", notNegative)},
        {"RMFMIN nan", &SnowSection::RMFMIN, "nan", refused("RMFMIN", "nan", notNegative)},
        {"RMFMAX infinite", &SnowSection::RMFMAX, "inf", refused("RMFMAX", "inf", notNegative)},
        {"RMFMIN above RMFMAX", &SnowSection::RMFMIN, "5",
         "[snow_model]: \"RMFMIN\" is 5; it must be not above \"RMFMAX\""},
        {"ALBsnow_min below 0", &SnowSection::ALBsnow_min, "-0.1", refused("ALBsnow_min", "-0.1", fraction)},
        {"ALBsnow_max above 1", &SnowSection::ALBsnow_max, "1.2", refused("ALBsnow_max", "1.2", fraction)},
        {"ALBsnow_max nan", &SnowSection::ALBsnow_max, "nan", refused("ALBsnow_max", "nan", fraction)},
        {"ALBsnow_min above ALBsnow_max", &SnowSection::ALBsnow_min, "0.9",
         "[snow_model]: \"ALBsnow_min\" is 0.9; it must be not above \"ALBsnow_max\""},
        {"ALBsnow_max 1", &SnowSection::ALBsnow_max, "1", ""},
        {"ALBsnow_min 0", &SnowSection::ALBsnow_min, "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnowSection s;
        // The dot binds tighter than ".*", so this reads s.*(c.field).
        s.*c.field = c.value;
        // The expected code follows from the message: an empty one means the value is accepted, as
        // for 0 in CWH or -1 in T0.
        EXPECT_EQ(Build(s.Text()), c.message.empty() ? -1 : err::kControlValue) << model.console.str();
        if (!c.message.empty()) {
            EXPECT_TRUE(Logged(c.message)) << model.console.str();
        }
    }
}

TEST_F(SnowModel, MissingSectionAndMissingAlbedo)
{
    // The search for the section runs to the end of the file, which is why the message names
    // "(EOF)".
    EXPECT_EQ(Build("[other]\n1\n"), err::kControlValue);
    EXPECT_TRUE(Logged("error in control file, [snow_model]; (EOF)not found!"));

    // Renaming is enough to hide the grid, as the model looks its grids up by name. The entry
    // itself stays occupied.
    model.table[4].gridName = "not_albedo";
    EXPECT_EQ(Build(SnowSection{}.Text()), err::kGridRequired);
}

TEST_F(SnowModel, SwitchOffAndRoutingOnlyReadNothingMore)
{
    SnowSection s;
    s.moduleSwitch = "0";
    s.CWH = "abc";  // never read
    MustBuild(s.Text());
    // The build succeeds in spite of "abc", which would otherwise give kControlValue: reading
    // stops at the switch, and the method is left at 0.
    EXPECT_EQ(snow->GetMethod(), 0);
    EXPECT_EQ(Find("snowstorage_solid"), 0);
    // No statistics file has been opened either.
    EXPECT_TRUE(std::filesystem::is_empty(model.dir.file("out")));

    // The section now switches the model on, but a routing-only run overrides that: the switch
    // ends at 0 and the unreadable CWH is again not reached.
    settings.routingOnly = true;
    SnowSection on;
    on.CWH = "abc";
    MustBuild(on.Text());
    EXPECT_EQ(snow->GetModuleSwitch(), 0);
    EXPECT_FALSE(Logged("compiled at"));
}

TEST_F(SnowModel, LogsItsStartAndOpensTheEightStatistics)
{
    model.UseStatisticsRegistry();
    MustBuild(SnowSection{}.Text());
    EXPECT_TRUE(Logged("initializing module snow_model"));
    EXPECT_TRUE(Logged("file snowmod.cc, compiled at "));
    // The headers are held back in the registry until this call, so it has to come before the
    // files are read.
    WritePendingStatisticHeaders(model.registry.data(), kStatisticsRegistryCapacity);
    const std::vector<std::pair<const char*, const char*>> files = {
        {"outflow.stat", "snow_melt_(effective_outflow_from_snow_cover)____submodel:snow_model"},
        {"meltonly.stat", "snow_melt_only(effective_outflow_from_snow_cover)____submodel:snow_model"},
        {"storage.stat", "snow_storage_in_mm____submodel:snow_model"},
        {"snowdays.stat", "snow_days_____submodel:snow_model"},
        {"snowage.stat", "snow_age_____submodel:snow_model"},
        {"snow.stat", "p_snow_____submodel:snow_model"},
        {"rain.stat", "p_rain_____submodel:snow_model"},
        {"albedo.stat", "albedo_____submodel:snow_model"},
    };
    for (const auto& [file, header] : files) {
        const std::vector<std::string> lines = testsupport::ReadLines(model.dir.file("out/" + std::string(file)));
        // The header looked for is the second line. The fatal check stops the test before index 1
        // could run past the end.
        ASSERT_GE(lines.size(), 2u) << file;
        EXPECT_EQ(lines[1], header) << file;
    }
    // Exactly eight files: method 1 opens none for the snow temperature or the slides.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(model.dir.file("out")),
                            std::filesystem::directory_iterator()),
              8);
    EXPECT_EQ(snow->GetParameters().CWH, 0.1);
    EXPECT_EQ(snow->GetRadiationMeltFactorConstants().mean, 2.0);
    EXPECT_EQ(snow->GetRadiationMeltFactorConstants().halfRange, 1.0);
}

TEST_F(SnowModel, MonthlyRows)
{
    SnowSection s;
    // Twelve numbers are taken; the thirteenth and the text after it are ignored.
    s.DDF = "1 2 3 4 5 6 7 8 9 10 11 12 13 rest";
    s.c0 = "1       c0 for the whole year";
    s.c1 = "4.5";
    MustBuild(s.Text());
    const SnowParameters& p = snow->GetParameters();
    for (std::size_t m = 1; m <= 12; ++m) EXPECT_EQ(p.DDF[m], static_cast<double>(m));
    // The row has 14 places. Index 0 repeats December (12) and index 13 repeats January (1), so
    // the month before January and the month after December can be looked up directly.
    EXPECT_EQ(p.DDF[0], 12.0);
    EXPECT_EQ(p.DDF[13], 1.0);
    // A single number fills the two border places as well as the twelve months, with or without
    // text after it.
    for (std::size_t m = 0; m <= 13; ++m) {
        EXPECT_EQ(p.c0[m], 1.0) << m;
        EXPECT_EQ(p.c1[m], 4.5) << m;
    }
    // The row after the twelve numbers is read on its own line.
    EXPECT_EQ(p.z0, 0.01);

    // A row cut short would give its first number to every month.
    for (const auto& [row, count] : {std::pair{"1 2", 2}, std::pair{"1 2 3 4 5 6 7 8 9 10 11   c0", 11}}) {
        SnowSection cut;
        cut.c0 = row;
        // Counting stops at the first text that is not a number, so eleven numbers followed by
        // "c0" count as 11. Only 1 and 12 or more are accepted: the row of 13 above was read.
        EXPECT_EQ(Build(cut.Text()), err::kControlValue) << row;
        EXPECT_TRUE(Logged("[snow_model]: \"c0\" is a row of " + std::to_string(count) +
                           " numbers; it must be 1 number (every month) or 12 (one per month)"))
            << row;
    }
}

TEST_F(SnowModel, ThresholdsAndTheEnergyBalanceScalingWarning)
{
    SnowSection s;
    MustBuild(s.Text());
    // Both thresholds are 0 here. Equal values do not contradict each other, so nothing is logged.
    EXPECT_EQ(snow->GetT0R(), 0.0);
    EXPECT_EQ(snow->GetTranszone(), 1.0);
    EXPECT_FALSE(Logged("T0R was set to T0"));

    s.T0 = "1";
    MustBuild(s.Text());
    EXPECT_TRUE(Logged("ERROR: \n-----------------------------------------------------------------------\n"
                       "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow melt)  \n"
                       "   because these thresholds are contradicting each other, T0R was set to T0!"));
    // T0R is raised to T0, not T0 lowered to T0R. The message has the level ERROR, yet the model
    // is built.
    EXPECT_EQ(snow->GetT0R(), 1.0);
    EXPECT_EQ(snow->GetParameters().T0, 1.0);

    // Needed by method 5. Put releases the current model, so the next check must follow a new
    // build.
    Put("cloudiness");
    SnowSection e;
    e.method = "5";
    // The field E22 of the section carries EnBalScaling. It is optional: left empty, it becomes
    // 1.0 with a warning instead of a refusal.
    e.E22 = "2.5";
    MustBuild(e.Text());
    EXPECT_EQ(snow->GetParameters().EnBalScaling, 2.5);
    EXPECT_FALSE(Logged("EnBalScaling"));
    e.E22 = "";
    MustBuild(e.Text());
    EXPECT_EQ(snow->GetParameters().EnBalScaling, 1.0);
    // The literal is split after \xF6 because a hexadecimal escape takes in every hex digit that
    // follows, and the "a" of "ance" is one. The console echo keeps this byte, while the XML file
    // below shows '?' in its place.
    EXPECT_TRUE(Logged("Could not read the optional parameter EnBalScaling (double),\nfor snow melt methods with "
                       "energy ba\xF6" "ance that will be used"));
    EXPECT_NE(model.Xml().find("energy ba?ance"), std::string::npos);
}

// ------------------------------------------------------------ grids

TEST_F(SnowModel, EmptySnowWithoutStateGrids)
{
    // With readgrid 0 no state files are needed: the storage starts at 0 inside the basin and at
    // nodata outside it.
    MustBuild(SnowSection{}.Text());
    double** solid = snow->Grid(SnowGrid::SnowstorageSolid);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid[1][1], 0.0);
    EXPECT_EQ(solid[2][3], kNodata);
    // What other modules get is the model's own grid and no copy, together with a switch that says
    // it is in use.
    EXPECT_EQ(snow->GetSolidSnowStorage().grid, solid);
    EXPECT_EQ(snow->GetSolidSnowStorage().snowSwitch, 1);
    // Registered one after the other from the first free entry.
    const char* names[] = {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "days_snow", "snow_age",
                           "snow_fraction",     "rain_fraction",      "snowcover_outflow",  "melt_from_snowcover"};
    // No grid was added, so `next` is 6 and the nine names take entries 6 to 14 in this order. A
    // new grid between them shifts the later ones.
    int index = next;
    for (const char* name : names) EXPECT_EQ(Find(name), index++) << name;
    EXPECT_EQ(*model.table[Find("snowstorage_solid")].fileName, "solid.asc");
    // Method 1 keeps no snow temperature; the grid appears with method 5 below.
    EXPECT_EQ(Find("snowtemp"), 0);
}

TEST_F(SnowModel, StateGridsReadFromFiles)
{
    // The cell outside the basin may hold nodata, as here, or a number, as in the other files; the
    // comparison below skips it.
    testsupport::WriteFile(model.dir.file("solid.asc"), AsciiGrid("100", "-9999"));
    testsupport::WriteFile(model.dir.file("liquid.asc"), AsciiGrid("0"));
    testsupport::WriteFile(model.dir.file("total.asc"), AsciiGrid("100"));
    testsupport::WriteFile(model.dir.file("snowdays.asc"), AsciiGrid("0.5"));
    testsupport::WriteFile(model.dir.file("snowage.asc"), AsciiGrid("2"));
    // The snow temperature as a run writes it: none on an ice cell (1, 1)
    // among cells of 259 K.
    std::string snowtemp = AsciiGrid("259");
    // Replaces the first "259 " after the header, which is cell (1, 1). Three characters are
    // exchanged, so the blank before the next number remains.
    snowtemp.replace(snowtemp.find("259 "), 3, "-9999");
    testsupport::WriteFile(model.dir.file("snowtemp.asc"), snowtemp);
    testsupport::WriteFile(model.dir.file("surftemp.asc"), AsciiGrid("270"));
    Put("cloudiness");
    SnowSection s;
    s.method = "5";
    s.readgrid = "1";
    MustBuild(s.Text());
    // The snow temperature is left out of this list, because it alone has a hole inside the basin
    // and is checked by itself.
    const std::vector<std::pair<SnowGrid, double>> expected = {{SnowGrid::SnowstorageSolid, 100},
                                                               {SnowGrid::SnowstorageLiquid, 0},
                                                               {SnowGrid::SnowStorageTotal, 100},
                                                               {SnowGrid::DaysSnow, 0.5},
                                                               {SnowGrid::SnowAge, 2},
                                                               {SnowGrid::Surftemp, 270}};
    for (const auto& [grid, value] : expected) {
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                if (r == 2 && c == 3) continue;
                EXPECT_EQ(snow->Grid(grid)[r][c], value) << static_cast<int>(grid) << " " << r << " " << c;
            }
        }
    }
    // Read as written: the cell without a snow temperature keeps none
    // (no neighbour's value), the others theirs.
    EXPECT_EQ(snow->Grid(SnowGrid::Snowtemp)[1][1], kNodata);
    EXPECT_EQ(snow->Grid(SnowGrid::Snowtemp)[1][2], 259.0);

    // A hole in a storage grid too large to fill.
    testsupport::WriteFile(model.dir.file("solid.asc"), AsciiGrid("-9999"));
    // The other files are unchanged, so the code comes from the solid storage. It has no cell left
    // with a value, and unlike the snow temperature it may not keep holes.
    EXPECT_EQ(Build(s.Text()), err::kGridHoleTooLarge);
}

TEST_F(SnowModel, ReadStateGridsMustNotBeOverwritten)
{
    for (const char* name : {"solid.asc", "liquid.asc", "total.asc", "snowdays.asc", "snowage.asc"}) {
        testsupport::WriteFile(model.dir.file(name), AsciiGrid("1"));
    }
    // Input and output now lead to the same files. Without this the model would read from one
    // folder and write to another, and nothing would collide.
    settings.initialStateDirectory = settings.outputDirectory;
    for (const char* name : {"solid.asc", "liquid.asc", "total.asc", "snowdays.asc", "snowage.asc"}) {
        testsupport::WriteFile(model.dir.file("out/") + name, AsciiGrid("1"));
    }
    SnowSection s;
    s.readgrid = "1";
    // Reading alone is allowed and so is writing alone; the refusal needs both on the same path.
    // With code 0 the same files are read without objection.
    s.writeCode = "1";
    EXPECT_EQ(Build(s.Text()), err::kOutputOverwritesInput);
    s.writeCode = "0";
    MustBuild(s.Text());
}

TEST_F(SnowModel, BoundGridsAreUsedNotReadAndNeverFreed)
{
    // The value 7 differs from the 1 in the files, and solid.asc is not written at all.
    TestGrid given{7.0};
    const int at = Put("snowstorage_solid", given);
    SnowSection s;
    s.readgrid = "1";  // there are no files: only the bound grid avoids reading
    for (const char* name : {"liquid.asc", "total.asc", "snowdays.asc", "snowage.asc"}) {
        testsupport::WriteFile(model.dir.file(name), AsciiGrid("1"));
    }
    MustBuild(s.Text());
    EXPECT_EQ(snow->Grid(SnowGrid::SnowstorageSolid), given.data());
    EXPECT_EQ(snow->GridIndex(SnowGrid::SnowstorageSolid), at);
    EXPECT_FALSE(snow->OwnsGrid(SnowGrid::SnowstorageSolid));
    // No entry taken for it: the liquid storage follows directly.
    EXPECT_EQ(Find("snowstorage_liquid"), at + 1);
    // The index must be looked up before the release, since the name is gone from the table
    // afterwards.
    const int last = Find("melt_from_snowcover");
    snow->DeleteModule();
    // The release empties the entries the model registered itself, here `at` + 1 to `last`, and
    // leaves the bound one with its data and its name.
    EXPECT_EQ(model.table[at].data, given.data());
    EXPECT_EQ(*model.table[at].gridName, "snowstorage_solid");
    for (int i = at + 1; i <= last; ++i) EXPECT_FALSE(model.table[i].gridName.has_value()) << i;
    // A second release does nothing more.
    snow->DeleteModule();
    EXPECT_EQ(model.table[at].data, given.data());
}

TEST_F(SnowModel, EnergyBalanceAndPermafrostGridsInOrder)
{
    Put("cloudiness");
    // The two permafrost grids together make the model read "[permafrost]"; with one of them the
    // section is not looked for.
    Put("ThawCoeffPermaFrost");
    Put("PermafrostThawDepth");
    Put("root_depth1");
    SnowSection s;
    s.method = "5";
    MustBuild(s.Text() + PermafrostSection("1"));
    // The four grids above take entries 6 to 9, so these fourteen follow in 10 to 23. The grids of
    // the energy balance come between the storages and the fractions, those for permafrost at the
    // end.
    const char* names[] = {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "days_snow",
                           "snow_age",          "snowtemp",           "surftemp",           "EnergyBalance",
                           "snow_fraction",     "rain_fraction",      "snowcover_outflow",  "melt_from_snowcover",
                           "SnowFreeDaysGrid",  "SnowCoverDaysGrid"};
    int index = next;
    for (const char* name : names) EXPECT_EQ(Find(name), index++) << name;
    double** energy = snow->Grid(SnowGrid::EnergyBalance);
    // The energy balance starts at 0 outside the basin too, while the day counters below have
    // nodata there.
    EXPECT_EQ(energy[2][3], 0.0);
    EXPECT_EQ(energy[1][1], 0.0);
    // Inside the basin as well: without snow there is no snow temperature, and 0 would be a value.
    EXPECT_EQ(snow->Grid(SnowGrid::Snowtemp)[1][1], kNodata);
    EXPECT_EQ(snow->Grid(SnowGrid::SnowFreeDays)[2][3], kNodata);
    EXPECT_EQ(snow->Grid(SnowGrid::SnowCoverDays)[1][1], 0.0);
    EXPECT_EQ(snow->GetParameters().permafrostMethod, PermafrostMethod::AlphaSqrtTime);
    EXPECT_EQ(snow->GetParameters().reducedKsat, 1e-9);
    // Building opens the files, before any header has been written to them.
    EXPECT_TRUE(std::filesystem::exists(model.dir.file("out/thaw.stat")));
    EXPECT_TRUE(std::filesystem::exists(model.dir.file("out/snowtemp.stat")));
}

TEST_F(SnowModel, FullTable)
{
    // One grid for each index, because `extra` has room for 100. The loop fills entries 6 to 999,
    // so the first grid the model wants to register finds no place.
    std::vector<TestGrid> fillers(kGridTableEntries);
    while (next < 1000) Put("filler" + std::to_string(next), fillers[static_cast<std::size_t>(next)]);
    EXPECT_EQ(Build(SnowSection{}.Text()), err::kNoFreeGrid);
    EXPECT_TRUE(Logged("no free grid left. Please contact the author to set the number of available grids to a "
                       "larger number 1000"));
}

// ------------------------------------------------------------ wiring

TEST_F(SnowModel, SwitchedOffWiring)
{
    SnowSection s;
    s.moduleSwitch = "0";
    MustBuild(s.Text());
    EXPECT_EQ(snow->GetMethod(), 0);
    EXPECT_EQ(snow->GetSolidSnowStorage().grid, nullptr);
    EXPECT_EQ(snow->GetSolidSnowStorage().snowSwitch, 0);
    // Plain settings are kept even when the model is off, so they can be read back below.
    snow->SetHeatTransferActive(true);
    snow->SetDumpOptions(1, 1, 0, 25);
    EXPECT_TRUE(snow->IsHeatTransferActive());
    EXPECT_EQ(snow->GetDumpMode(), 1);
    EXPECT_EQ(snow->GetCloseAfterDump(), 1);
    EXPECT_EQ(snow->GetMaxDumpFiles(), 25);
    TestGrid radiation;
    snow->SetRadiationCorrection(radiation.data());
    // A grid, unlike the settings above, is not taken over while the model is off.
    EXPECT_EQ(snow->GetRadiationCorrection(), nullptr);
    snow->BindMeteoInputs(false);  // no grid needed when off
    // With the model on, the same arguments end in kNotAvailable. Here the call returns, as does
    // the time step after it, for which no input grid has been bound.
    snow->BindLayeredSnowStack(true, nullptr, 0.0);
    snow->RunTimeStep(ModelDate{2001, 1, 1, 1, 0});
    SubbasinRunoff runoff{0, 2};
    snow->SetRunoffRecord(runoff);
    // The runoff record, which makes a model that is on ready for its state file, has no such
    // effect here.
    EXPECT_EQ(snow->IsInitialized(), 0);
}

TEST_F(SnowModel, MeteoInputs)
{
    // The three grids hold the same zeros; the checks tell them apart by their pointers.
    TestGrid precipitation, throughfall, temperature;
    Put("precipitation", precipitation);
    Put("throughfall0", throughfall);
    Put("temperature", temperature);
    MustBuild(SnowSection{}.Text());
    // True means that interception runs before snow, so what reaches the snow is "throughfall0"
    // and not "precipitation", although both are in the table.
    snow->BindMeteoInputs(true);
    EXPECT_EQ(snow->GetPrecipitationInput(), throughfall.data());
    EXPECT_EQ(snow->GetTemperatureInput(), temperature.data());
    EXPECT_TRUE(snow->IsInterceptionFirst());

    // A new object is needed to test the other choice, because the inputs stay as first bound.
    MustBuild(SnowSection{}.Text());
    snow->BindMeteoInputs(false);
    EXPECT_EQ(snow->GetPrecipitationInput(), precipitation.data());
    // Bound once: a second call only keeps the flag.
    snow->BindMeteoInputs(true);
    EXPECT_EQ(snow->GetPrecipitationInput(), precipitation.data());
    EXPECT_TRUE(snow->IsInterceptionFirst());
}

TEST_F(SnowModel, MeteoInputsWithoutTemperature)
{
    TestGrid precipitation;
    Put("precipitation", precipitation);
    MustBuild(SnowSection{}.Text());
    // The precipitation grid is there, so the refusal is due to the temperature.
    EXPECT_EQ(CodeOf([&] { snow->BindMeteoInputs(false); }), err::kGridRequired);
    // Nothing is kept of a binding that failed.
    EXPECT_EQ(snow->GetPrecipitationInput(), nullptr);
}

TEST_F(SnowModel, Lakes)
{
    const std::string lake = "[lake_model]\n1 flow control parameter\n";
    MustBuild(SnowSection{}.Text() + lake);
    // Without lake codes the lakes are switched off with a note in the log, and the run may go on.
    snow->InitLakes("[lake_model]");
    EXPECT_TRUE(Logged("INFO: no LAKE-grid was found in snow_model\nLake modelling is switched off for snow_model."));
    EXPECT_EQ(snow->GetLakeSwitch(), 0);

    TestGrid codes;
    Put("lake_codes", codes);
    MustBuild(SnowSection{}.Text() + lake);
    // Lake codes without a ponding grid are an error and not a reason to switch off.
    EXPECT_EQ(CodeOf([&] { snow->InitLakes("[lake_model]"); }), err::kControlFileOpen);
    EXPECT_TRUE(Logged("LAKE-grid was found, but no POND-Grid."));

    TestGrid top;
    Put("ponding_storage_top", top);
    // Put has released the model, so it is built again before InitLakes.
    MustBuild(SnowSection{}.Text() + lake);
    snow->InitLakes("[lake_model]");
    EXPECT_EQ(snow->GetLakeSwitch(), 1);
    EXPECT_EQ(snow->GetLakeCodes(), codes.data());
    EXPECT_EQ(snow->GetPondingStorage(), top.data());

    MustBuild(SnowSection{}.Text());
    // Both grids are still in the table, but the control file no longer has the section.
    EXPECT_EQ(CodeOf([&] { snow->InitLakes("[lake_model]"); }), err::kControlValue);
}

TEST_F(SnowModel, LakesOffWithHydrologicResponseUnits)
{
    HruList units;
    // Null entries are enough, since nothing in this test looks into a unit.
    units.push_back(nullptr);
    units.push_back(nullptr);
    settings.hruList = &units;
    Put("HydrologicResponseUnits");
    Put("MasterHydrologicResponseUnits");
    // No ponding grid goes with it. Without the response units this would be the error shown in
    // the test before; here the lakes are off before that matters.
    Put("lake_codes");
    MustBuild(SnowSection{}.Text() + "[lake_model]\n1\n");
    snow->InitLakes("[lake_model]");
    EXPECT_EQ(snow->GetLakeSwitch(), 0);
    EXPECT_EQ(snow->GetPondingStorage(), nullptr);
}

std::vector<TracerSettings> OneTracer()
{
    // Tracers are counted from 1, so one tracer takes two places and the first stays unused.
    std::vector<TracerSettings> tracers(2);
    tracers[1].name = "chl";
    tracers[1].statext = "sta";
    tracers[1].gridext = "grd";
    return tracers;
}

TEST_F(SnowModel, TracerInputPrefersIrrigation)
{
    TestGrid irrigation, input;
    // The plain input is entered first and has the lower index, so the choice of the irrigation
    // grid is by name and not by place in the table.
    Put("concflux_tracer_1_input", input);
    Put("concflux_tracer_1_irrigation", irrigation);
    MustBuild(SnowSection{}.Text());
    std::vector<TracerSettings> tracers = OneTracer();
    // Starts at a value other than 0, so the check proves that InitTracers sets it.
    int error = -1;
    snow->InitTracers(error, 1, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
    EXPECT_EQ(error, 0);
    // The base's tracer grids come first.
    EXPECT_GT(Find("concstor_tracer_1_snow_model"), 0);
    EXPECT_EQ(snow->TracerInputFlux(1), irrigation.data());
    snow->FreeTracers();
}

TEST_F(SnowModel, TracerWithoutInputFluxGrid)
{
    MustBuild(SnowSection{}.Text());
    std::vector<TracerSettings> tracers = OneTracer();
    int error = 0;
    EXPECT_EQ(CodeOf([&] { snow->InitTracers(error, 1, tracers.data(), model.registry.data(),
                                             kStatisticsRegistryCapacity); }),
              err::kGridRequired);
    // Freeing must also work after an InitTracers that threw halfway.
    snow->FreeTracers();
}

// ------------------------------------------------------------ end of run

class SnowEndOfRun : public SnowModel {
protected:
    void MakeStateFile()
    {
        // The earlier section must still be there at the end, which shows that the model appends
        // to the file and does not replace it.
        testsupport::WriteFile(model.dir.file("out/state.txt"), "[routing]\n");
    }
    std::string State() { return testsupport::ReadFile(model.dir.file("out/state.txt")); }
};

TEST_F(SnowEndOfRun, AppendsTheSectionWhenInitialised)
{
    MakeStateFile();
    MustBuild(SnowSection{}.Text());
    EXPECT_EQ(snow->GetSubbasinCount(), 2);
    SubbasinRunoff runoff{0, 2};
    // Marks the model as initialised. Together with the file name and mode 0 given next, it is
    // what makes DeleteModule write the section.
    snow->SetRunoffRecord(runoff);
    snow->ReadStorageContent(std::string("state.txt"), 0);
    snow->DeleteModule();
    // For each of the two subbasins there are three lines, for ice, firn and snow, with the value
    // 0 of a run without time steps. An empty line closes the section.
    EXPECT_EQ(State(), "[routing]\n[snow_model_v2]\n2 (number of subasins)\n60.000 (timestep in minutes)\n"
                       "1\t0(TG code and Qice_slr value)\n1\t0(TG code and Qfirn_slr value)\n"
                       "1\t0(TG code and Qsnow_slr value)\n2\t0(TG code and Qice_slr value)\n"
                       "2\t0(TG code and Qfirn_slr value)\n2\t0(TG code and Qsnow_slr value)\n\n");
    // The statistics are released together with the grids, so asking for one afterwards gives
    // null.
    EXPECT_EQ(snow->Statistic(SnowStatistic::Outflow), nullptr);
    EXPECT_TRUE(Logged("deleting module snow_model"));
    EXPECT_EQ(Find("snowstorage_solid"), 0);
}

TEST_F(SnowEndOfRun, WritesNothingWithoutInitialisationModeOrName)
{
    struct Case {
        const char* name;
        bool initialise;
        std::optional<std::string> file;
        int mode;
    };
    // Each row breaks one of the conditions met in the test before and keeps the other two. Modes
    // 0 and 1 write, 2 and 4 do not.
    for (const Case& c : {Case{"not initialised", false, "state.txt", 0}, Case{"mode 2", true, "state.txt", 2},
                          Case{"mode 4", true, "state.txt", 4}, Case{"no name", true, std::nullopt, 0}}) {
        SCOPED_TRACE(c.name);
        // Written anew for each row, so a section wrongly appended in one row cannot show up in
        // the next.
        MakeStateFile();
        MustBuild(SnowSection{}.Text());
        SubbasinRunoff runoff{0, 2};
        if (c.initialise) snow->SetRunoffRecord(runoff);
        snow->ReadStorageContent(c.file, c.mode);
        snow->DeleteModule();
        EXPECT_EQ(State(), "[routing]\n");
        snow.reset();
    }
}

TEST_F(SnowEndOfRun, AStateFileThatCannotBeWrittenIsAnError)
{
    // A directory under the name of the file makes opening it for writing fail.
    std::filesystem::create_directories(model.dir.file("out/state.txt"));
    MustBuild(SnowSection{}.Text());
    SubbasinRunoff runoff{0, 2};
    snow->SetRunoffRecord(runoff);
    snow->ReadStorageContent(std::string("state.txt"), 1);
    // The section is written during the release, so this is where the error comes out and not at
    // ReadStorageContent.
    EXPECT_EQ(CodeOf([&] { snow->DeleteModule(); }), err::kWriteError);
    EXPECT_TRUE(Logged("write error " + model.dir.file("out") + "/state.txt ! (18)"));
}

TEST_F(SnowModel, LayeredSnowWithoutSnowTypesIsNotAvailable)
{
    MustBuild(SnowSection{}.Text());
    EXPECT_EQ(CodeOf([&] { snow->BindLayeredSnowStack(true, nullptr, 0.0); }), err::kNotAvailable);
    EXPECT_TRUE(Logged("module snow_model (layered snow) is not available in this build"));
    // Without layered snow the null pointer is accepted, and the model stays in use.
    snow->BindLayeredSnowStack(false, nullptr, 0.0);
    EXPECT_FALSE(snow->IsLayeredSnowActive());
}


// ------------------------------------------------------------ slides

TEST_F(SnowModel, SlideGridsAtStartUp)
{
    // Slopes by row: 40, 55 (= maxDepositionSlope), 60, 10 degrees; cell
    // (2, 3) is outside the basin; the elevation is 1000 m everywhere.
    TestGrid slope(0.0), share(0.25);
    // Index 0 is a filler, so the row number can be used as it is.
    const double rowSlope[5] = {0.0, 40.0, 55.0, 60.0, 10.0};
    for (int r = 1; r <= 4; ++r) {
        // Cell (2, 3) gets a slope like its neighbours; the nodata expected there comes from the
        // zone grid.
        for (int c = 1; c <= 3; ++c) slope.cells[r][c] = rowSlope[r];
    }
    for (const char* name : {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4"}) {
        // The four shares are entries for one and the same grid; 0.25 in each makes 1 in total.
        Put(name, share);
    }
    Put(gridname::kSlopeAngle, slope);
    SnowSection s;
    s.method = std::string(1, '8');
    MustBuild(s.Text());

    // The slide grids are registered one after the other from here, ahead of the fractions. The
    // file name is empty for the largest deposition, which is computed, and set for the masses.
    const int largest = Find("max_deposition");
    ASSERT_GT(largest, 0);
    EXPECT_EQ(Find("elev_order_row"), largest + 1);
    EXPECT_EQ(Find("elev_order_col"), largest + 2);
    EXPECT_EQ(Find("input_mass"), largest + 3);
    EXPECT_EQ(Find("mobile_mass"), largest + 4);
    EXPECT_EQ(Find("deposition"), largest + 5);
    EXPECT_EQ(Find("snow_fraction"), largest + 6);
    EXPECT_EQ(model.table[largest].fileName, "");
    EXPECT_EQ(model.table[largest + 3].fileName, "input.asc");

    double** d = snow->Grid(SnowGrid::MaxDeposition);
    EXPECT_EQ(d[2][3], kNodata);
    // The value is 1 - slope / 55. At 40 degrees this gives 0.2727 and at 10 degrees 0.8182. At 55
    // it is exactly 0, and at 60 it would be -0.0909 and is held at 0.
    EXPECT_NEAR(d[1][1], 1.0 - 40.0 / 55.0, 1e-15);
    EXPECT_EQ(d[2][1], 0.0);
    EXPECT_EQ(d[3][2], 0.0);
    EXPECT_NEAR(d[4][3], 1.0 - 10.0 / 55.0, 1e-15);

    // Equal elevations: the later cell in row order comes first.
    double** orderRow = snow->Grid(SnowGrid::ElevOrderRow);
    double** orderCol = snow->Grid(SnowGrid::ElevOrderCol);
    // Read in row order, the two grids list the cells in the order in which they are worked
    // through: place k names the row and column of a cell. With equal heights and 11 cells, place
    // k holds cell 12 - k, so the first place names (4, 3) and the last (1, 1).
    EXPECT_EQ(orderRow[1][1], 4.0);
    EXPECT_EQ(orderCol[1][1], 3.0);
    EXPECT_EQ(orderRow[4][3], 1.0);
    EXPECT_EQ(orderCol[4][3], 1.0);
    EXPECT_EQ(orderRow[2][3], kNodata);
    EXPECT_EQ(orderCol[2][3], kNodata);
    // Eleven cells: the fifth, (2, 2), names the seventh, (3, 2); the hole
    // is skipped on both sides.
    EXPECT_EQ(orderRow[2][2], 3.0);
    EXPECT_EQ(orderCol[2][2], 2.0);
    for (SnowGrid g : {SnowGrid::InputMass, SnowGrid::MobileMass, SnowGrid::Deposition}) {
        EXPECT_EQ(snow->Grid(g)[1][1], 0.0);
        EXPECT_EQ(snow->Grid(g)[2][3], kNodata);
    }
    // These three statistics belong to the slide methods and come on top of the eight of method 1.
    EXPECT_NE(snow->Statistic(SnowStatistic::InputMass), nullptr);
    EXPECT_NE(snow->Statistic(SnowStatistic::MobileMass), nullptr);
    EXPECT_NE(snow->Statistic(SnowStatistic::Deposition), nullptr);
}

TEST_F(SnowModel, GivenMaxDepositionIsBoundNotComputed)
{
    // A slope of 40 would be computed as 0.2727, so a 7 found later shows that the given grid was
    // left as it was.
    TestGrid slope(40.0), share(1.0), given(7.0);
    for (const char* name : {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4"}) {
        Put(name, share);
    }
    Put(gridname::kSlopeAngle, slope);
    const int index = Put("max_deposition", given);
    SnowSection s;
    s.method = std::string(1, '8');
    MustBuild(s.Text());
    EXPECT_EQ(Find("max_deposition"), index);
    EXPECT_EQ(snow->Grid(SnowGrid::MaxDeposition), given.data());
    EXPECT_FALSE(snow->OwnsGrid(SnowGrid::MaxDeposition));
    // Even the cell outside the basin keeps its 7; a computed grid has nodata there.
    EXPECT_EQ(given.cells[2][3], 7.0);
    // The elevation order takes the next free entry.
    EXPECT_GT(Find("elev_order_row"), index);
}

}  // namespace
}  // namespace snowmod_test
