// The evapotranspiration module on a 4 x 3 fixture whose grid table the test
// fills itself: the section and its rejections, the grids and statistics it
// registers, the lake set-up, snow evaporation within the potentials (and
// what the water account books of it), the end-of-step totals and the real
// evapotranspiration of the TOPMODEL-style variant.
#include "evapo/etpetr.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel_work.h"
#include "frame/water_account.h"
#include "tables/multilayer_landuse.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace etpetr_test {

using testsupport::CodeOf;
using testsupport::DiagLine;
using testsupport::ReadLines;

namespace {

// The cases address cells from 1, so rows 1..4 and columns 1..3 give twelve cells. The fixture
// takes one of them, (1, 1), out of the basin, which leaves eleven computed cells; the means
// expected further down are taken over those eleven.
constexpr int kRows = 4;
constexpr int kCols = 3;
// Marks a cell outside the basin. The cases compare with it exactly, so it has to come through as
// stored and not as the result of arithmetic.
constexpr double kNodata = -9999.0;
// Handed to the constructor as the section to read, so it has to agree with the header that Text
// writes. It also comes back in statistics headers and log messages that the cases compare word
// for word.
constexpr const char* kModule = "evapotranspiration";

// A grid of rows 0..kRows and columns 0..kCols as the model holds one.
class TestGrid {
public:
    // One block of 5 x 4 = 20 values with a pointer to the start of each row: row r begins at r *
    // 4, so cell (2, 2) is value 10. The block keeps its size, so the row pointers stay valid.
    // Pass grids by reference, as Register does: a copy's row pointers would still lead to the
    // cells of its source.
    explicit TestGrid(double value = 0.0) : cells_((kRows + 1) * (kCols + 1), value), rows_(kRows + 1)
    {
        for (int r = 0; r <= kRows; ++r) rows_[static_cast<size_t>(r)] = &cells_[static_cast<size_t>(r * (kCols + 1))];
    }
    // The form in which the grid table and the module's setters take a grid. It hands over no
    // ownership, so the TestGrid has to live as long as something may still read or write through
    // the pointer.
    double** data() { return rows_.data(); }
    double* operator[](int row) { return rows_[static_cast<size_t>(row)]; }

private:
    std::vector<double> cells_;
    std::vector<double*> rows_;
};

// The values of the section that the cases change.
struct Section {
    // The defaults form a section that passes, with method 1. A case changes one field and leaves
    // the others, so what it sees can be put down to that field.
    std::string method = "1";
    // Two rows of twelve monthly numbers in one field, so a case that changes one row has to write
    // both.
    std::string factors = "1 1 1 1 1 1 1 1 1 1 1 1\n0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2 0.2\n";
    // d0 to d3. The sum has to be close to 1, here 0.2 + 0.8 + 0 + 0, and d0 has to lie within
    // 0.05 to 0.5.
    std::string d = "0.2 0.8 0 0";
    // Coefficients of a cubic, the constant term first. The value x0 that the module derives from
    // them is checked in RegistersLayerAndSingleGridsWithTheirStatistics.
    std::string cs = "0.072 -0.808 1.749 -0.239";
    // a and b of the yearly course a + b cos(..): these defaults swing between 0.65 and 0.75, well
    // inside the allowed (0, 1].
    std::string transmissivity = "0.7 0.05";
    std::string elevationScale = "1000";
    std::string dayNight = "0.5 0.2";
    // The cloudiness statistic and the last line of the section share one field, so a case can
    // drop the last line and let the section end early. It has to end with a line break, because
    // Text appends the further sections directly behind it.
    std::string tail = "cloudiness.stat 2001\nHamonCorrectionOpenWater = 0.8\n";
    std::string after;  // further sections
    // At 60 the model runs through day and night steps; a daily run takes "1440" and with it other
    // rules for the sunshine grid.
    std::string interval = "60";  // [min]
};

// Writes the control file as one string. A foreign section stands in front, so the module has to
// find its own header and cannot just read from the top. Many values carry no key, only trailing
// text or nothing, so keep the order of the lines when adding one.
std::string Text(const Section& s)
{
    std::string text =
        "[other]\n1\n[evapotranspiration]\n1       flow control parameter\n" + s.interval + "      time interval\n";
    text += s.method + "       method\n" + s.factors;
    text += "1.0     fk\n";
    // Three lines per family, for example "etp.asc  grid", "0  write code" and "etp.stat 2001
    // statistics". The file names expected for the grids and statistics of the single layers are
    // built from these stems.
    for (const char* family : {"etp", "etr", "evap", "evar", "snowevap", "eip"}) {
        text += std::string(family) + ".asc  grid\n0  write code\n" + family + ".stat 2001  statistics\n";
    }
    text += "rgex.stat 2001\n";
    text += s.d + "  d0..d3\n" + s.cs + "  CS\n" + s.transmissivity + "  a b\n" + s.elevationScale + "  zA\n";
    text += "6 6 6 6 6 6 6 6 6 6 6 6  amplitudes\n" + s.dayNight + "  fd vA\n" + s.tail + s.after;
    return text;
}

// GoogleTest builds a new fixture for each test, so grids, table and settings changed by one test
// do not reach the next. Within a test they do persist, which is why cases run in a loop restore
// values and take their local grids out of the table again.
class Evapotranspiration : public ::testing::Test {
protected:
    Evapotranspiration()
    {
        zone[1][1] = kNodata;  // one cell outside the basin
        // Entry 1 describes the zone with code 1, the value the zone grid holds in its eleven
        // basin cells, with the whole area as its share. Entry 0 keeps its default values.
        std::vector<ZoneRecord> records(2);
        records[1].zoneCode = 1.0;
        records[1].areaShare = 1.0;
        model.UseZoneRanking({0, 1}, records);
        // Cases that call Make directly run with this registry; MakeOk sets one up again before
        // each module it builds.
        model.UseStatisticsRegistry();
        settings.outputInterval = 24;
        settings.outputDirectory = model.dir.path().string() + "/";
        // The zone grid is put into entry 1 by hand; the other inputs follow through Register in
        // the next free entries.
        table[1].fileName = "zone.asc";
        table[1].gridName = "[zone_grid]";
        table[1].data = zone.data();
        Register("[elevation_model]", dem);
        Register("temperature", temperature);
        Register("global_radiation", radiation);
        Register("sunshine_duration", sunshine);
        Register("air_humidity", humidity);
        Register("wind_speed", wind);
        Register("albedo", albedo);
        Register("SurfaceEvaporationResistance", soilResistance);
        Register("landuse1", landuse);
        // Six vegetation parameters share one grid of 1.0, so writing to a cell of it would change
        // all six at once.
        for (const char* name : {"leaf_area_index1", "root_depth1", "vegetation_coverage_degree1",
                                 "SurfaceCanopyResistance1", "SurfaceIntercepResistance1", "RoughnessLength1"}) {
            Register(name, parameter);
        }
    }

    // Enters a grid under a name without looking whether the name is already there; a caller that
    // might register twice has to check first, as LakeSetUp does. The entry stores just the
    // pointer. A grid local to a loop or block therefore has to be taken out with Unregister
    // before it goes out of scope and another lookup can find it. The file name, such as
    // "SSDTemp.asc", turns up in messages the cases compare.
    void Register(const std::string& name, TestGrid& grid)
    {
        const int index = table.FirstFreeByGridName();
        table[index].fileName = name + ".asc";
        table[index].gridName = name;
        table[index].data = grid.data();
    }

    // A multilayer land use of two layers: the table, the multilayer codes
    // and the second layer's grids.
    void UseTwoLayers()
    {
        // Entry 1 is the land use with two layers and fits the value 1 that the landuse grid holds
        // in each cell. Entry 0 keeps its default number of layers.
        multilayer.resize(2);
        multilayer[0].code = 1;
        multilayer[1].code = 1;
        multilayer[1].layerCount = 2;
        // A plain pointer into the vector: resizing it after this line could move the entries and
        // leave the settings with an old address.
        settings.multilayerTable = multilayer.data();
        // The same grid serves as the multilayer codes and as the land use of layer 2, beside
        // "landuse1" from the constructor, so both layers have land use 1 in each cell.
        Register("landuse", landuse);
        Register("landuse2", landuse);
        for (const char* name : {"leaf_area_index2", "root_depth2", "vegetation_coverage_degree2",
                                 "SurfaceCanopyResistance2", "SurfaceIntercepResistance2", "RoughnessLength2"}) {
            Register(name, parameter);
        }
    }

    // Takes a grid out of sight under another name: a free entry would end
    // every later lookup there.
    void Unregister(const std::string& name)
    {
        const int index = table.FindByGridName(name);
        ASSERT_GT(index, 0) << name;
        // The index makes the new name different for each removed entry, so several grids can be
        // taken out in one test without their names meeting. The entry itself stays occupied.
        table[index].gridName = "removed_" + std::to_string(index);
        table[index].fileName = "removed_" + std::to_string(index);
    }

    // The code the construction ends with (-1: none); the object in `made`.
    int Make(const Section& section, std::unique_ptr<verdunstungsmodellklasse>* made = nullptr)
    {
        // Writes a new control file for each call, so one test can try many sections in turn. If
        // the constructor throws, the module pointer stays null and the caller gets null together
        // with the code. Without `made`, a module that was built is destroyed when this returns.
        model.WriteControlFile(Text(section));
        std::unique_ptr<verdunstungsmodellklasse> etp;
        const int code = CodeOf([&] { etp = std::make_unique<verdunstungsmodellklasse>(settings, kModule); });
        if (made != nullptr) *made = std::move(etp);
        return code;
    }

    // With the statistics headers written, as the application writes them
    // once the run's files were checked.
    std::unique_ptr<verdunstungsmodellklasse> MakeOk(const Section& section = {})
    {
        // The order matters: the registry has to be there before the constructor enters its
        // statistics, and the headers can be written only from the entries it has made. On a
        // failed start the expectation fails and null is returned, so callers assert on the
        // pointer before they use it.
        model.UseStatisticsRegistry();
        std::unique_ptr<verdunstungsmodellklasse> etp;
        EXPECT_EQ(Make(section, &etp), -1);
        WritePendingStatisticHeaders(model.registry.data(), kStatisticsRegistryCapacity);
        return etp;
    }

    // Looks the grid up anew on each call, so it finds the entry that is current after a module
    // was replaced. An unknown name fails the test and gives null.
    double** Grid(const std::string& name)
    {
        const int index = table.FindByGridName(name);
        EXPECT_GT(index, 0) << name;
        return index > 0 ? table[index].data : nullptr;
    }

    // Compares whole log lines, level included, so part of a message is not enough. Since reading
    // closes the log, call this after the last step whose messages matter.
    bool Logged(int level, const std::string& text)
    {
        const auto lines = model.Messages();
        return std::find(lines.begin(), lines.end(), DiagLine(level, text)) != lines.end();
    }

    // The two references below bind to parts of the model, so it has to be declared before them.
    testsupport::SmallModel model;
    GridTable& table = model.table;
    ModelSettings& settings = model.settings;
    // Ordinary summer values, the same in all cells. A case that needs cells to differ changes
    // single cells, and whatever it leaves alone gives equal results from cell to cell.
    TestGrid zone{1.0}, dem{500.0}, temperature{20.0}, radiation{600.0}, sunshine{1.0}, humidity{0.6}, wind{2.0};
    TestGrid albedo{0.2}, soilResistance{100.0}, landuse{1.0}, parameter{1.0};
    std::vector<MultilayerLanduseEntry> multilayer;
};

TEST(LayerFileNames, TagBeforeTheExtensionOfTheLastComponent)
{
    struct Case {
        const char* name;
        int layer;
        const char* expected;
    };
    // The two middle cases mark the borders: the dot in "../run.d/stem" belongs to a directory and
    // must not split the name, while "out/a.b.asc" splits at its last dot and keeps "a.b"
    // together.
    for (const Case& c : {Case{"stem.ext", 1, "stem_Layer_1.ext"}, Case{"stem", 2, "stem_Layer_2"},
                          Case{"../run.d/stem", 1, "../run.d/stem_Layer_1"},
                          Case{"out/a.b.asc", 3, "out/a.b_Layer_3.asc"}}) {
        EXPECT_EQ(LayerFileName(c.name, c.layer), c.expected) << c.name;
    }
}

TEST_F(Evapotranspiration, RegistersLayerAndSingleGridsWithTheirStatistics)
{
    // Taken before the module is built, so the entries from here on are the ones it registers
    // itself. The list below pins their order as well: three grids for the total, three for layer
    // 1, then the grids that exist once per cell.
    const int first = table.FirstFreeByGridName();
    const auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    EXPECT_EQ(etp->GetLayerCount(), 1);
    // With the default CS this is where the slope of the cubic is zero: -0.808 + 2 x 1.749 x - 3 x
    // 0.239 x^2 vanishes at x = 0.2431, since 3.498 x 0.2431 - 0.717 x 0.0591 = 0.808.
    EXPECT_NEAR(etp->GetParameters().x0, 0.2431029, 1e-6);
    EXPECT_DOUBLE_EQ(etp->GetParameters().hamonOpenWater, 0.8);
    EXPECT_DOUBLE_EQ(etp->GetParameters().nightFraction, 0.5);
    EXPECT_EQ(etp->GetParameters().cloudiness.code, 2001);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"pot_transpiration0", "etp.asc"},
        {"real_transpiration0", "etr.asc"},
        {"potential_InterceptionEvap0", "eip.asc"},
        {"pot_transpiration1", "etp_Layer_1.asc"},
        {"real_transpiration1", "etr_Layer_1.asc"},
        {"potential_InterceptionEvap1", "eip_Layer_1.asc"},
        {"potential_evaporation", "evap.asc"},
        {"real_evaporation", "evar.asc"},
        {"snow_evaporation", "snowevap.asc"},
        {"AspectCorrectedGlobalRadiation", "correctedradiation"},
        {"cloudiness", "cloudiness"},
        {"SSDTemp", "SSDTemp"}};
    for (size_t k = 0; k < expected.size(); ++k) {
        const GridEntry& entry = table[first + static_cast<int>(k)];
        EXPECT_EQ(entry.gridName, expected[k].first);
        EXPECT_EQ(entry.fileName, expected[k].second);
    }
    double** ssd = Grid("SSDTemp");
    // The sunshine grid starts with 0.5 in the basin, the value a night uses before any daylight
    // step has run; outside the basin the no-data value is already in place.
    EXPECT_EQ(ssd[1][1], kNodata);
    EXPECT_EQ(ssd[2][2], 0.5);
    EXPECT_EQ(Grid("real_transpiration0")[4][3], 0.0);

    // The name of a statistic stands in the second line of its file. The files exist at this point
    // because MakeOk has written the pending headers; a file that is too short makes at() throw
    // and fails the test.
    const auto header = [&](const std::string& file) { return ReadLines(model.file(file)).at(1); };
    EXPECT_EQ(header("etp.stat"), "pot_transpiration0(Penman/Monteith)__submodel:evapotranspiration");
    EXPECT_EQ(header("etp_Layer_1.stat"), "pot_transpiration1(Penman/Monteith)__submodel:evapotranspiration");
    EXPECT_EQ(header("etr.stat"),
              "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS__submodel:evapotranspiration");
    EXPECT_EQ(header("etr_Layer_1.stat"), "real_transpiration1_submodel:evapotranspiration");
    EXPECT_EQ(header("evap.stat"), "potential_evaporation_submodel:");
    EXPECT_EQ(header("snowevap.stat"), "snow_evaporation_submodel:");
    EXPECT_EQ(header("rgex.stat"), "Global_Radiation_corrected_by_Exposition__submodel:evapotranspiration");
    EXPECT_EQ(header("cloudiness.stat"), "cloudiness_submodel:evapotranspiration");
    const auto lines = model.Messages();
    // Only the start of the description is compared, as the compile time behind it changes with
    // each build.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("description= \"file etpetr, compiled at ") != std::string::npos;
    }));
}

TEST_F(Evapotranspiration, ShortCloudinessLineAndAnyLastLine)
{
    Section s;
    // The first line holds a name but no code, the second a key the module does not know. Both are
    // accepted: the statistic falls back to the name "cloudiness" with code 0, and the factor
    // becomes 1.0 and not the 3 of the unknown line.
    s.tail = "x\nsomething else = 3\n";
    const auto etp = MakeOk(s);
    ASSERT_NE(etp, nullptr);
    EXPECT_EQ(etp->GetParameters().cloudiness.name, "cloudiness");
    EXPECT_EQ(etp->GetParameters().cloudiness.code, 0);
    EXPECT_DOUBLE_EQ(etp->GetParameters().hamonOpenWater, 1.0);
}

TEST_F(Evapotranspiration, SettingsThatStopTheStartUp)
{
    struct Case {
        const char* name;
        Section section;
        int code;
        int level;
        std::string message;  // empty: not checked
    };
    // Builds each section from the passing defaults plus one change, so a rejection can be traced
    // to that change alone.
    const auto with = [](auto change) {
        Section s;
        change(s);
        return s;
    };
    const std::string rule = "\n-----------------------------------------------------------------------\n";
    const std::vector<Case> cases = {
        {"eleven PEC numbers then text",
         with([](Section& s) { s.factors = "1 1 1 1 1 1 1 1 1 1 1 PEC\n" + std::string(12, '1') + "\n"; }),
         err::kEtpMonthlyFactors, 0,
         "\n---------------------- error in evapotranspiration model ------------------- \nthere have to be 12 "
         "(monthly) values for the PEC-parameter for \nHAMON-evaporation in the control file.\n" + rule},
        {"PEC row with a comment", with([](Section& s) { s.factors = "1 1 1 1 1 1 1 1 1 1 1 1 PEC\n"
                                                                      "1 1 1 1 1 1 1 1 1 1 1 1\n"; }),
         err::kEtpMonthlyFactors, 0, ""},
        {"d0 0.04", with([](Section& s) { s.d = "0.04 0.96 0 0"; }), err::kEtpCoefficients, 0,
         "fraction of diffuse radiation is too small: 0.04 (should be 0.05 ... 0.5)\n"},
        {"d0 0.6", with([](Section& s) { s.d = "0.6 0.4 0 0"; }), err::kEtpCoefficients, 0,
         "fraction of diffuse radiation is too large: 0.6 (should be 0.05 ... 0.5)\n"},
        {"sum 1.02", with([](Section& s) { s.d = "0.2 0.8 0.02 0"; }), err::kEtpCoefficients, 0,
         "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 ergeben\n"
         " derzeitige Summe: 0.2 + 0.8 + 0.02 + 0 = 1.02"},
        {"CS without a root", with([](Section& s) { s.cs = "0.5 1 0 0"; }), err::kEtpCoefficients, 0,
         "\n----------------------------!! Error !! -----------------------\nThe coefficients for sunshine "
         "duration modelling are wrong!\nNo null point (root) was found between 0 and 1!\nCS[0]=0.5, CS[1]=1, "
         "CS[2]=0, CS[3]=0\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n"
         "----------------------------------------------------------------"},
        {"CS all 0", with([](Section& s) { s.cs = "0 0 0 0"; }), err::kEtpCoefficients, 0,
         "The coefficients for sunshine duration modelling are wrong!\nThere must be at minimum a linear "
         "relationship\nbetween radiation and sunshine duration\nCS[0]=0, CS[1]=0, CS[2]=0, CS[3]=0\n\n"},
        {"fd 1.5", with([](Section& s) { s.dayNight = "1.5 0.2"; }), err::kEtpCoefficients, 0, ""},
        {"fd without vA", with([](Section& s) { s.dayNight = "0.5 x"; }), err::kEtpCoefficients, 0,
         "error reading fraction for temperature amplitude for day/night\nor the annual variability\n"},
        {"abc on row 27", with([](Section& s) { s.elevationScale = "abc"; }), err::kControlValue, 0,
         "error in control file, elevation scale of the temperature amplitude for ; evapotranspirationnot found!"},
        {"method 5", with([](Section& s) { s.method = "5"; }), err::kEtpMissingInput, -1, ""},
        {"section ends before the last line", with([](Section& s) { s.tail = "cloudiness.stat 2001\n"; }),
         err::kEtpSectionEnd, -1, ""},
        {"ArcVeg on without its fraction grid", with([](Section& s) { s.after = "[ArcVegIntegration]\n1\n"; }),
         err::kArcVegFractions, 0,
         "ERROR in initializing ETPETR: [ArcVegIntegration] is active but there are no or not all fraction grids "
         "found as standard grids (ArcVeg_Fraction_1..n according to the number of land use layers)"},
    };
    // A refused start must not leave grids behind: after each failure the first grid the module
    // would register has to be absent. Otherwise the next case would start from a table that is
    // already filled.
    for (const Case& c : cases) {
        EXPECT_EQ(Make(c.section), c.code) << c.name;
        EXPECT_EQ(table.FindByGridName("pot_transpiration0"), 0) << c.name;
    }
    // The log is read once, after all constructions, because reading closes it. The messages are
    // therefore looked up in a second pass over the cases.
    const auto lines = model.Messages();
    for (const Case& c : cases) {
        if (c.message.empty()) continue;
        EXPECT_NE(std::find(lines.begin(), lines.end(), DiagLine(c.level, c.message)), lines.end()) << c.name;
    }
}

// tau = a + b cos(..) must stay in (0, 1] over the whole year; a value
// that breaks it is named with the file and the section.
TEST_F(Evapotranspiration, TransmissivityWithinZeroToOneAllYear)
{
    struct Case {
        const char* ab;
        int code;              // -1: passes
        const char* refused;   // the key and the value refused, then what it must be
    };
    // Ends in the middle of the sentence; the loop at the end adds the value of a and the closing
    // words.
    const std::string bRange = "a number with a - |b| > 0 and a + |b| <= 1 (a = ";
    // The yearly extremes are a - |b| and a + |b|. "0.5 -0.49" passes with 0.01 to 0.99, and "1 0"
    // passes because 1 itself is allowed. "0.5 0.5" fails since its minimum is exactly 0, "0.6
    // 0.5" since its maximum is 1.1, and "0.25 0.5" since its minimum is -0.25. Values that are
    // not finite are refused with the code for a bad control value.
    const std::vector<Case> cases = {
        {"0.7 0.05", -1, ""},
        {"1 0", -1, ""},
        {"0.5 -0.49", -1, ""},
        {"0.5 0.5", err::kEtpCoefficients, "\"b\" is 0.5"},
        {"0.6 0.5", err::kEtpCoefficients, "\"b\" is 0.5"},
        {"0.5 -0.5", err::kEtpCoefficients, "\"b\" is -0.5"},
        {"0.25 0.5", err::kEtpCoefficients, "\"b\" is 0.5"},
        {"1.01 0", err::kEtpCoefficients, "\"a\" is 1.01; it must be a finite number in (0, 1]"},
        {"nan 0.1", err::kControlValue, "\"a\" is nan; it must be a finite number"},
        {"0.5 inf", err::kControlValue, "\"b\" is inf; it must be a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ab);
        Section s;
        s.transmissivity = c.ab;
        EXPECT_EQ(Make(s), c.code);
    }
    const auto lines = model.Messages();
    const std::string place = "error in control file " + model.settings.controlFileName + ", [evapotranspiration]: ";
    for (const Case& c : cases) {
        if (c.code == -1) continue;
        SCOPED_TRACE(c.ab);
        const std::string ab = c.ab;
        std::string message = place + c.refused;
        // Refusals that already say what the value must be are complete. For the others the range
        // is added, with a cut out of the pair as written: "0.25 0.5" gives "(a = 0.25)". Working
        // on the text avoids a second number format.
        if (std::string(c.refused).find("must") == std::string::npos) {
            message += "; it must be " + bRange + ab.substr(0, ab.find(' ')) +
                       "), so that a + b*cos(..) stays in (0, 1] all year";
        }
        EXPECT_NE(std::find(lines.begin(), lines.end(), DiagLine(0, message)), lines.end()) << message;
    }
}

// The coefficient checks keep their messages and code; the entry before
// each names the file, the section, the key and the value.
TEST_F(Evapotranspiration, CoefficientChecksNameTheValueFirst)
{
    struct Case {
        const char* name;
        Section section;
        std::string named;   // the entry before the check's own message
        std::string own;     // the start of the check's own message
    };
    const auto with = [](auto change) {
        Section s;
        change(s);
        return s;
    };
    const std::string place = "error in control file " + model.settings.controlFileName + ", [evapotranspiration]: ";
    // An empty `named` marks the case that is already refused while reading: -1e30 lies outside
    // the range for d3, so the check of the sum is not reached and the code is the one for a
    // control value.
    const std::vector<Case> cases = {
        {"d0 0.04", with([](Section& s) { s.d = "0.04 0.96 0 0"; }),
         place + "\"d0\" is 0.04; it must be a finite number in [0.05, 0.5]", "fraction of diffuse radiation"},
        {"sum 1e30", with([](Section& s) { s.d = "0.2 0.8 0 -1e30"; }), "", ""},
        {"fd -1e30", with([](Section& s) { s.dayNight = "-1e30 0.2"; }),
         place + "\"fd\" is -1e+30; it must be a finite number in [0, 1]",
         "The splitting of the temperature amplitude"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Make(c.section), c.named.empty() ? err::kControlValue : err::kEtpCoefficients) << c.name;
    }
    const auto lines = model.Messages();
    // A coefficient beyond any polynomial's is refused when read.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        DiagLine(0, place + "\"d3\" is -1e+30; it must be a finite number in [-100, 100]")),
              lines.end());
    for (const Case& c : cases) {
        if (c.named.empty()) continue;
        SCOPED_TRACE(c.name);
        // The two entries have to stand next to each other, the one naming the value first. The
        // second assertion keeps the following line from being read past the end of the log; the
        // module's own message is searched for within that line, as the case holds just its
        // beginning.
        const auto named = std::find(lines.begin(), lines.end(), DiagLine(0, c.named));
        ASSERT_NE(named, lines.end());
        ASSERT_NE(named + 1, lines.end());
        EXPECT_NE((named + 1)->find(c.own), std::string::npos) << *(named + 1);
    }
}

TEST_F(Evapotranspiration, SettingsThatPass)
{
    // The sum is 1.009 and passes, while 1.02 is refused in SettingsThatStopTheStartUp, so the
    // tolerated deviation from 1 lies between 0.009 and 0.02.
    Section sum;
    sum.d = "0.2 0.8 0.009 0";
    EXPECT_NE(MakeOk(sum), nullptr);
    Section arcVeg;
    // One vegetation layer needs one fraction grid, so "ArcVeg_Fraction_1" is enough here. With
    // two layers the same table is refused, as TwoLayers shows.
    arcVeg.after = "[ArcVegIntegration]\n1\n";
    TestGrid fraction(0.5);
    Register("ArcVeg_Fraction_1", fraction);
    const auto etp = MakeOk(arcVeg);
    ASSERT_NE(etp, nullptr);
    EXPECT_EQ(etp->GetArcVegSwitch(), 1);
}

TEST_F(Evapotranspiration, TwoLayers)
{
    UseTwoLayers();
    const int first = table.FirstFreeByGridName();
    {
        const auto etp = MakeOk();
        ASSERT_NE(etp, nullptr);
        EXPECT_EQ(etp->GetLayerCount(), 2);
        // Three grids belong to each layer, the total counting as layer 0: offsets 0 to 2 are the
        // total, 3 to 5 layer 1, 6 to 8 layer 2. The grids that exist once per cell therefore
        // start at offset 9.
        EXPECT_EQ(table[first + 6].gridName, "pot_transpiration2");
        EXPECT_EQ(table[first + 6].fileName, "etp_Layer_2.asc");
        EXPECT_EQ(table[first + 9].gridName, "potential_evaporation");
        EXPECT_EQ(ReadLines(model.file("etr_Layer_2.stat")).at(1), "real_transpiration2_submodel:evapotranspiration");
        etp->DeleteModule();
    }
    Section hamon;
    hamon.method = "2";
    // Method 2 passes with one layer and stops with two; the land use table is what makes the
    // difference, not the section.
    EXPECT_EQ(Make(hamon), err::kEtpLayeredMethod);
    Section arcVeg;
    arcVeg.after = "[ArcVegIntegration]\n1\n";
    TestGrid fraction(0.5);
    Register("ArcVeg_Fraction_1", fraction);
    EXPECT_EQ(Make(arcVeg), err::kArcVegFractions);
    EXPECT_TRUE(Logged(0, "\n---------------------- error in evapotranspiration model ------------------- \n\n"
                          "Modelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
                          "for unlayered Vegetation. Actual parameters: method: 2, number of layers: 2\n\n"
                          "-----------------------------------------------------------------------\n"));
}

// The soil evaporates once per cell however many layers have land use: the
// storage loses the potential evaporation / capacity once.
TEST_F(Evapotranspiration, TwoLayersTakeTheSoilEvaporationOnce)
{
    UseTwoLayers();
    TestGrid storage(0.9), capacity(100.0);
    Register("soil_storage", storage);
    Register("available_soil_moisture", capacity);
    const auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    etp->BindSoilGrids();
    // Fills columns 1 to 3 of row 2, which covers cell (2, 2), the cell the checks look at.
    std::fill_n(&Grid("potential_evaporation")[2][1], 3, 0.4);
    etp->ComputeRealEtr(ModelDate{2021, 6, 21, 12, 0});
    // Taking the evaporation once leaves 0.9 - 0.004 = 0.896; taking it for each of the two layers
    // would leave 0.892. The total below equals the soil's 0.4, so neither layer adds anything to
    // it.
    EXPECT_NEAR(storage[2][2], 0.9 - 0.4 / 100.0, 1e-12);
    EXPECT_NEAR(Grid("real_evaporation")[2][2], 0.4, 1e-12);
    EXPECT_NEAR(Grid("real_transpiration0")[2][2], 0.4, 1e-12);
    etp->DeleteModule();
}

TEST_F(Evapotranspiration, HamonWithHourlyStepsWarnsAndGoesOn)
{
    Section s;
    s.method = "2";
    EXPECT_NE(MakeOk(s), nullptr);
    // The entry has level 2 and the module is built all the same, unlike the level 0 entry for the
    // same method with two layers, which comes with an error code.
    EXPECT_TRUE(Logged(2,
                       "\n---------------------- error in evapotranspiration model ------------------- \n\n"
                       "Modelling evapotranspiration after HAMON, WENDLING or HAUDE should only be used\n"
                       "for daily time steps or larger. The actual time step is less than 1440 min.\n"
                       "actual parameters: method: 2, timestep: 60 minutes\n\n"
                       "-----------------------------------------------------------------------\n"));
}

TEST_F(Evapotranspiration, RadiationInputs)
{
    // net radiation wins over global radiation
    TestGrid net(100.0);
    Register("net_radiation", net);
    auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    // Global radiation is still registered at this point, so net radiation is chosen although both
    // are there.
    EXPECT_TRUE(etp->HasNetRadiation());
    etp->DeleteModule();
    // The module goes before its input is taken out of the table, and the net radiation has to go
    // as well, since it alone would satisfy the check that follows.
    etp.reset();
    Unregister("net_radiation");
    // neither radiation nor sunshine
    Unregister("global_radiation");
    Unregister("sunshine_duration");
    EXPECT_EQ(Make({}), err::kEtpMissingInput);
    EXPECT_TRUE(Logged(0, "--------------------------- ERROR ----------------------------------------\n"
                          "Evapotranspiration requires at least one of the following entities\n"
                          "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n"
                          "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n"
                          "-------------------------------------------------------------------\n"));
}

TEST_F(Evapotranspiration, SwitchedOffHoldsNothingButTheSnowMethod)
{
    // The section ends after the interval. With the flow control parameter at 0 the module must
    // not ask for the lines that would follow.
    model.WriteControlFile("[evapotranspiration]\n0\n60\n");
    verdunstungsmodellklasse etp(settings, kModule);
    EXPECT_FALSE(etp.IsActive());
    EXPECT_EQ(table.FindByGridName("pot_transpiration0"), 0);
    TestGrid grid;
    // Return value 0 says that the grid was not taken, and the getter confirms it. The snow method
    // is the one setting that is kept while the module is off.
    EXPECT_EQ(etp.SetCorrectedRadiation(grid.data()), 0);
    EXPECT_EQ(etp.GetCorrectedRadiation(), nullptr);
    etp.SetSolidSnowStorage(grid.data(), 1);
    EXPECT_EQ(etp.GetSolidSnowStorage(), nullptr);
    etp.SetSnowMethod(3);
    EXPECT_EQ(etp.GetSnowMethod(), 3);
    const ModelDate date{2021, 6, 21, 12, 0};
    // The code -1 means that none of these calls threw: the step methods have to return quietly
    // without any grids, so the caller need not ask first whether the module is on.
    EXPECT_EQ(CodeOf([&] {
                  etp.InitLakes("[lake_model]");
                  etp.ComputePotentialEtp(date);
                  etp.ComputeSnowEvaporation(date);
                  etp.BeginRealEtStep(date, 0);
                  etp.EndRealEtStep(date, 0);
                  etp.ComputeRealEtr(date);
                  etp.FlushStatistics();
              }),
              -1);
    etp.DeleteModule();
}

TEST_F(Evapotranspiration, CorrectedRadiationHandOver)
{
    const auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    TestGrid factor(1.0);
    EXPECT_EQ(etp->SetCorrectedRadiation(factor.data()), 1);
    EXPECT_EQ(etp->GetCorrectedRadiation(), factor.data());
    // The return value tells whether the module is on and not whether a grid is set: null is
    // accepted with 1 and takes the earlier grid away.
    EXPECT_EQ(etp->SetCorrectedRadiation(nullptr), 1);  // the radiation correction off
    EXPECT_EQ(etp->GetCorrectedRadiation(), nullptr);
}

// Hourly steps through a day at 47 deg N: SSDTemp is reset at the first
// daylight step, sums the sunshine of the daylight steps and becomes their
// mean at the first step without daylight, which the night then uses.
TEST_F(Evapotranspiration, SunshineMeanOfTheDaylightSteps)
{
    // Longitude and reference meridian agree, so clock time needs no shift for the longitude: hour
    // 12 is safely day and hours 2 and 23 are safely night on this June date.
    settings.latitude = 47.0;
    settings.longitude = 15.0;
    settings.referenceMeridian = 15.0;
    const auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    double** ssd = Grid("SSDTemp");
    double** cloudiness = Grid("cloudiness");
    EXPECT_EQ(ssd[2][2], 0.5);
    const auto step = [&](int hour, double sunshineValue) {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) sunshine[r][c] = sunshineValue;
        }
        etp->ComputePotentialEtp(ModelDate{2021, 6, 21, hour, 0});
    };
    step(2, 0.9);  // night before any daylight: the initial 0.5 stays
    EXPECT_EQ(ssd[2][2], 0.5);
    EXPECT_EQ(cloudiness[2][2], 0.5);
    // The first daylight step discards the initial 0.5 and starts the sum at 0.2; hour 13 makes it
    // 0.2 + 0.6 = 0.8. At hour 23 it is divided by the two daylight steps to 0.4, and the 0.9
    // offered at that hour does not enter.
    step(12, 0.2);
    EXPECT_DOUBLE_EQ(ssd[2][2], 0.2);
    step(13, 0.6);
    EXPECT_DOUBLE_EQ(ssd[2][2], 0.8);
    step(23, 0.9);  // the first night step: the mean, used by the night
    EXPECT_DOUBLE_EQ(ssd[2][2], 0.4);
    EXPECT_EQ(Grid("AspectCorrectedGlobalRadiation")[2][2], 0.0);
    EXPECT_EQ(ssd[1][1], kNodata);  // outside the basin
    EXPECT_EQ(Grid("pot_transpiration0")[1][1], kNodata);
    // Had the old mean been kept, the sum would be 1.4.
    step(12, 1.0);  // the next day starts a new sum
    EXPECT_DOUBLE_EQ(ssd[2][2], 1.0);
}

// The humidity a method computes with: above 1.5 (or no number) stops the
// step naming grid, cell, value and date; values in (1, 1.5] give what 1
// gives. Method 1 takes the vapour pressure before the humidity and then
// does not look at it; cells outside the basin are never looked at.
TEST_F(Evapotranspiration, HumidityAboveOneCountsAsOneAbove1Point5Stops)
{
    const ModelDate noon{2021, 6, 21, 12, 0};
    const char* outputs[] = {"pot_transpiration0", "potential_InterceptionEvap0", "potential_evaporation"};
    {
        SCOPED_TRACE("method 1");
        humidity[1][1] = 100.0;  // outside the basin
        humidity[2][2] = 1.0;
        humidity[2][3] = 1.3;
        const auto etp = MakeOk();
        ASSERT_NE(etp, nullptr);
        etp->ComputePotentialEtp(noon);
        for (const char* name : outputs) {
            // The two cells differ in nothing but their humidity, 1.3 against 1.0, so exact
            // equality shows that both are computed with 1. The comparison with the cell at 0.6
            // below makes sure that humidity has an effect at all.
            EXPECT_EQ(Grid(name)[2][3], Grid(name)[2][2]) << name;
            EXPECT_NE(Grid(name)[3][3], Grid(name)[2][2]) << name;  // humidity 0.6
        }
        // The limit applies to the value used in the computation; the input grid keeps what it
        // held.
        EXPECT_EQ(humidity[2][3], 1.3);
        humidity[4][2] = 2.0;
        EXPECT_EQ(CodeOf([&] { etp->ComputePotentialEtp(noon); }), err::kMeteoInputRead);
        // Put back so that the next block fails or passes for its own value alone.
        humidity[4][2] = 0.6;
        etp->DeleteModule();
    }
    {
        SCOPED_TRACE("method 1 with vapour pressure");
        TestGrid vapourPressure(12.0);
        Register("vapor_pressure", vapourPressure);
        // Far above the limit and inside the basin, yet the step has to pass, because the vapour
        // pressure is taken and the humidity is not looked at.
        humidity[3][1] = 100.0;
        const auto etp = MakeOk();
        ASSERT_NE(etp, nullptr);
        EXPECT_EQ(CodeOf([&] { etp->ComputePotentialEtp(noon); }), -1);
        etp->DeleteModule();
        Unregister("vapor_pressure");
        humidity[3][1] = 0.6;
    }
    {
        SCOPED_TRACE("method 4");
        TestGrid temperature14(20.0), humidity14(1.0);
        // Exactly 1.5 still counts as 1; the limit itself is allowed.
        humidity14[2][3] = 1.5;
        Register("temperature_14", temperature14);
        Register("air_humidity_14", humidity14);
        Section haude;
        haude.method = "4";
        const auto etp = MakeOk(haude);
        ASSERT_NE(etp, nullptr);
        EXPECT_EQ(CodeOf([&] { etp->ComputePotentialEtp(noon); }), -1);
        // NaN compares false with everything, so a plain test for "greater than 1.5" would let it
        // through. The new date makes this entry distinct in the log.
        humidity14[3][2] = std::numeric_limits<double>::quiet_NaN();
        EXPECT_EQ(CodeOf([&] { etp->ComputePotentialEtp(ModelDate{2021, 6, 22, 0, 0}); }), err::kMeteoInputRead);
        etp->DeleteModule();
    }
    EXPECT_TRUE(Logged(0, "air_humidity holds 2 at row 4, column 2 on 21.6.2021 12:00: relative humidity is a "
                          "fraction 0..1 (values up to 1.5 are taken as 1); is the input given in percent, without "
                          "a scaling factor of 0.01?"));
    const auto lines = model.Messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("air_humidity_14 holds nan at row 3, column 2 on 22.6.2021 00:00") != std::string::npos;
    }));
}

// A standard or variable grid "SSDTemp" (the end state of a former run)
// takes the place of the model's own: the night uses its values, the
// daylight steps write into it, and the model registers no grid of that
// name. A value outside 0..1 in a computed cell stops the start-up.
TEST_F(Evapotranspiration, GivenSunshineGridCarriesTheNight)
{
    settings.latitude = 47.0;
    settings.longitude = 15.0;
    settings.referenceMeridian = 15.0;
    TestGrid given(0.5);
    given[1][1] = kNodata;  // outside the basin
    Register("SSDTemp", given);
    // The count covers the entries from the third up to and including the one just registered: for
    // an index of n these are n - 2 entries. This marks the grid as one given by the settings.
    settings.standardGridCount = table.FindByGridName("SSDTemp") - 2;  // a grid of the settings
    const int first = table.FirstFreeByGridName();
    const auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    // The pointers are compared, so a copy with the same values would not do.
    EXPECT_EQ(Grid("SSDTemp"), given.data());
    // Walks over the entries the module has added; the first entry without a name ends the
    // occupied part of the table.
    for (int index = first; table[index].gridName.has_value(); ++index) {
        EXPECT_NE(table[index].gridName, "SSDTemp") << index;
    }
    double** potential = Grid("pot_transpiration0");
    const auto step = [&](int hour, double sunshineValue) {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) sunshine[r][c] = sunshineValue;
        }
        etp->ComputePotentialEtp(ModelDate{2021, 6, 21, hour, 0});
        return potential[2][2];
    };
    // Hours 2, 3 and 4 are all night. With 0.9 in the grid the result changes, and with 0.5 again
    // it is exactly the first one, so the night takes its sunshine from this grid and neither from
    // the input nor from the hour.
    const double atHalf = step(2, 0.9);
    given[2][2] = 0.9;
    const double atNine = step(3, 0.9);
    EXPECT_NE(atNine, atHalf);
    given[2][2] = 0.5;
    EXPECT_EQ(step(4, 0.9), atHalf);
    // The first daylight step writes its 0.2 over the given 0.5, so the grid takes the full role
    // of the module's own.
    step(12, 0.2);
    EXPECT_DOUBLE_EQ(given[2][2], 0.2);
    EXPECT_EQ(given[1][1], kNodata);
}

TEST_F(Evapotranspiration, GivenSunshineGridOutsideZeroToOneStops)
{
    const double values[] = {1.5, -0.25, kNodata};
    for (const double value : values) {
        // The grid lives for one pass, so its entry has to be removed before the next value is
        // tried. The no-data value is accepted outside the basin but refused here, since row 3,
        // column 2 is a computed cell.
        TestGrid given(0.5);
        given[3][2] = value;
        Register("SSDTemp", given);
        settings.standardGridCount = table.FindByGridName("SSDTemp") - 2;
        EXPECT_EQ(Make({}), err::kEtpSunshineState) << value;
        Unregister("SSDTemp");
    }
    // The log is read once, at the end: reading closes it.
    for (const double value : values) {
        std::ostringstream text;
        text << "grid SSDTemp (file SSDTemp.asc): relative sunshine " << value << " at row 3, column 2 is outside 0..1";
        EXPECT_TRUE(Logged(0, text.str())) << value;
    }
}

// Daily steps have no nights: the grid only sums the days' sunshine, so a
// continued daily run starts from any finite sum of 0 or above.
TEST_F(Evapotranspiration, DailyStepsTakeAnySunshineSumOfZeroOrAbove)
{
    Section daily;
    daily.interval = "1440";
    // Registered for the daily run, the one case here whose interval is 1440.
    TestGrid night(10.0);
    Register(gridname::kTemperatureNight, night);
    for (const double value : {0.0, 1.49, 40.0, -0.25, std::nan("")}) {
        TestGrid given(0.5);
        given[3][2] = value;
        Register("SSDTemp", given);
        settings.standardGridCount = table.FindByGridName("SSDTemp") - 2;
        // 1.49 and 40 pass although hourly steps refuse anything above 1. NaN makes the comparison
        // false and so falls on the side of the expected error together with -0.25.
        EXPECT_EQ(Make(daily), value >= 0.0 ? -1 : err::kEtpSunshineState) << value;
        Unregister("SSDTemp");
    }
    for (const char* value : {"-0.25", "nan"}) {
        EXPECT_TRUE(Logged(0, std::string("grid SSDTemp (file SSDTemp.asc): summed relative sunshine ") + value +
                                  " at row 3, column 2 is not a finite value of 0 or above"))
            << value;
    }
}

// Response units: only masters are computed; the members take their
// master's values after the loop; a unit value that selects no unit stops
// the step with its own code.
TEST_F(Evapotranspiration, ResponseUnitMembersTakeTheirMastersValues)
{
    settings.spinUpSwitch = 1;
    HruList units;
    units.push_back(std::make_unique<HydrologicResponseUnit>());
    // Position 2, 3 of this unit agrees with the one cell marked in the master grid. Entry 0 of
    // the list is a default unit, so unit 1 stands at index 1.
    units.push_back(std::make_unique<HydrologicResponseUnit>(HydrologicResponseUnit{1, "one", 2, 3, 0}));
    settings.hruList = &units;
    TestGrid unit(1.0), master(kNodata);
    master[2][3] = 1.0;
    Register("HydrologicResponseUnits", unit);
    Register("MasterHydrologicResponseUnits", master);
    // The master gets inputs of its own, 25 and 500 against 20 and 600 elsewhere. Members computed
    // from their own inputs would therefore show other values than the master.
    temperature[2][3] = 25.0;
    radiation[2][3] = 500.0;
    const auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    etp->ComputePotentialEtp(ModelDate{2021, 6, 21, 12, 0});
    for (const char* name : {"pot_transpiration0", "pot_transpiration1", "potential_InterceptionEvap1",
                             "potential_evaporation", "AspectCorrectedGlobalRadiation", "cloudiness"}) {
        double** grid = Grid(name);
        // Without this check the comparisons below would also hold if neither master nor member
        // had been computed.
        EXPECT_NE(grid[2][3], kNodata) << name;
        EXPECT_EQ(grid[4][1], grid[2][3]) << name;
        EXPECT_EQ(grid[1][2], grid[2][3]) << name;
        EXPECT_EQ(grid[1][1], kNodata) << name;  // outside the basin
    }
    // The cell's own radiation is 600; the 500 can come only from the master.
    EXPECT_EQ(Grid("AspectCorrectedGlobalRadiation")[3][3], 500.0);

    // The list ends at unit 1, so the value 2 selects nothing, and the message has to name the
    // cell that holds it.
    unit[3][2] = 2.0;
    EXPECT_EQ(CodeOf([&] { etp->ComputePotentialEtp(ModelDate{2021, 6, 21, 13, 0}); }), err::kInvalidHydrologicResponseUnit);
    EXPECT_TRUE(Logged(0, "invalid hydrologic response unit 2 at row 3, column 2 in evapotranspiration"));
}

// ------------------------------------------------------------ lakes

TEST_F(Evapotranspiration, LakeSetUp)
{
    TestGrid lakes(4.0), pond(3.0), pondTop(2.0);
    struct Case {
        const char* name;
        std::string section;
        bool ponding;
        int code;
    };
    // The case without a ponding grid has to stay first: the loop registers "ponding_storage" for
    // the later cases and does not take it out again.
    const std::vector<Case> cases = {
        {"without a ponding grid", "[lake_model]\n1\n1\n0.08\n0.001\n", false, err::kLakeWithoutPonding},
        {"initialisation method 3", "[lake_model]\n1\n3\n0.08\n0.001\n", true, err::kLakeInitMethod},
        {"no section", "", true, err::kControlValue},
        {"switch 0 and an invalid method", "[lake_model]\n0\n7\n", true, -1},
        {"on", "[lake_model]\n1\n2\n0.08\n0.001\n", true, -1},
    };
    Register("lake_codes", lakes);
    // Entered before "ponding_storage", so when the module picks that one, it goes by the name and
    // not by the position in the table.
    Register("ponding_storage_top", pondTop);
    for (const Case& c : cases) {
        if (c.ponding && table.FindByGridName("ponding_storage") == 0) Register("ponding_storage", pond);
        if (!c.ponding) Unregister("ponding_storage_top");
        Section s;
        s.after = c.section;
        // The module is built even without a lake section; what is wrong with the lakes is
        // reported by InitLakes alone.
        auto etp = MakeOk(s);
        ASSERT_NE(etp, nullptr);
        EXPECT_EQ(CodeOf([&] { etp->InitLakes("[lake_model]"); }), c.code) << c.name;
        // Switch 0 also ends with -1, though its method 7 is invalid, and leaves nothing to
        // compare; the switch has to be tested as well.
        if (c.code == -1 && etp->GetLakes().lakeSwitch == 1) {
            EXPECT_EQ(etp->GetLakes().ponding, pond.data());  // ponding_storage before ponding_storage_top
            EXPECT_DOUBLE_EQ(etp->GetLakes().albedo, 0.08);
            EXPECT_DOUBLE_EQ(etp->GetLakes().roughness, 0.001);
        }
        etp->DeleteModule();
        if (!c.ponding) Register("ponding_storage_top", pondTop);
    }
    EXPECT_TRUE(Logged(0, "\n=======================================\n!!!! ERROR !!!! \n\n\nLAKE-grid was found, "
                          "but no POND-Grid. For using lakes,\nboth grids as well as the MAXPOND grid must be "
                          "present.\n\n=======================================\n"));
    EXPECT_TRUE(Logged(0, "\n=======================================\n!!!! ERROR !!!! \n\n Error in initialization "
                          "method for [lake_model].\nAllowed values are 1 (no change of grids) or 2 (adjust DEM, "
                          "SLOPE, DRAIN).\nIn either case, theta_soil will be set to saturated, if the cell is "
                          "marked as lake and POND is > 0.\n\n=======================================\n"));
}

TEST_F(Evapotranspiration, NoLakeGridIsNoted)
{
    const auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    // The control file has no lake section here either. With a lake grid that is an error, as
    // LakeSetUp shows; without one the call notes the missing grid and returns.
    etp->InitLakes("[lake_model]");
    EXPECT_EQ(etp->GetLakes().lakeCodes, nullptr);
    EXPECT_TRUE(Logged(3, "no LAKE-grid was found in evapotranspiration\nLake modelling is switched off for "
                          "evapotranspiration.\n"));
}

// ------------------------------------------------------------ snow evaporation and totals

// A snow-evaporation case on cell (2, 2): the glacier grid "GlacierizedCells"
// of dynamic glaciers (with the glacier part's snow grids) or the "ice_firn"
// of static ones; what the snow part of the water account books evaporated
// over the cell.
struct SnowCase {
    const char* name;
    int method;
    double storage;
    double glacier;         // < 0: no glacier grids
    bool staticGlacier;     // "ice_firn" alone
    double glacierStorage;
    // Expected values after the step, in the order in which the loop checks them: what the cover
    // loses, the two potentials left, the cover left, the two values of the glacier part, and the
    // account's booking.
    double expSnow, expPot1, expPotEvap, expStorage, expOnGlacier, expGlacierStorage, expBooked;
};

// The cover of a dynamic glacier's cell is the open share's and the glacier
// part keeps its own snow; a static glacier's cover lies over the whole
// cell, so all it loses is booked, and a whole static glacier cell loses
// nothing.
TEST_F(Evapotranspiration, SnowEvaporatesWithinThePotentials)
{
    // In the first case 1.2 of snow meets potentials of 1.0 and 0.5: the first is used up, and the
    // remaining 0.2 comes out of the second, leaving 0.3. With a glacier share of 0.4 the open
    // part loses 0.5 and the glacier part 1.0, booked as 0.6 x 0.5 + 0.4 x 1.0 = 0.7. The same
    // share as a static glacier books the full 0.5.
    const std::vector<SnowCase> cases = {
        {"method 1", 1, 1.2, -1, false, 0, 1.2, 0.0, 0.3, 0.0, 0, 0, 1.2},
        {"no snow", 1, 0.0, -1, false, 0, 0.0, 1.0, 0.5, 0.0, 0, 0, 0.0},
        {"method 5 blocks the potentials", 5, 2.0, -1, false, 0, 0.0, 0.0, 0.0, 2.0, 0, 0, 0.0},
        {"glacier share 0.4", 1, 0.5, 0.4, false, 2.0, 0.5, 0.5, 0.5, 0.0, 1.0, 1.0, 0.6 * 0.5 + 0.4 * 1.0},
        {"static glacier share 0.4", 1, 0.5, 0.4, true, 0, 0.5, 0.5, 0.5, 0.0, 0, 0, 0.5},
        {"static glacier cell", 1, 0.5, 1.0, true, 0, 0.0, 1.0, 0.5, 0.5, 0, 0, 0.0},
    };
    for (const SnowCase& c : cases) {
        TestGrid glacier(c.glacier), onGlacier(0.0), total(1.0), glacierStorage(c.glacierStorage);
        const bool glaciers = c.glacier >= 0.0 && !c.staticGlacier;
        if (glaciers) {
            Register("GlacierizedCells", glacier);
            // The same grid as present and former extent, so the glacier has not changed its size.
            Register("GlacierizedCellsOld", glacier);
            Register("SnowEvaporation_onGlacier", onGlacier);
            Register("TotalSnowStorage_onGlacier", total);
            Register("SolidSnowStorage_onGlacier", glacierStorage);
        }
        if (c.staticGlacier) Register("ice_firn", glacier);
        auto etp = MakeOk();
        ASSERT_NE(etp, nullptr);
        // The account's one subbasin is cell (2, 2), 1 m3 per mm.
        WaterCells cells;
        cells.Resize(kRows, kCols, 1);
        cells.zoneCodes = {0, 1};
        cells.zone[cells.Index(2, 2)] = 1;
        cells.m3PerMm[cells.Index(2, 2)] = 1.0;
        // 1 mm over 1000 m2 is 1 m3, which agrees with the factor above; booked amounts can so be
        // compared directly with depths in mm.
        cells.zoneArea[1] = 1000.0;
        WaterAccount account(cells, {waterpart::kSnow});
        etp->SetWaterAccount(&account);
        TestGrid storage(c.storage);
        etp->SetSolidSnowStorage(storage.data(), 1);
        etp->SetSnowMethod(c.method);
        // The potentials are written by hand and not computed, so the expected numbers follow from
        // the case alone.
        std::fill_n(&Grid("pot_transpiration1")[2][1], 3, 1.0);
        std::fill_n(&Grid("potential_evaporation")[2][1], 3, 0.5);
        etp->ComputeSnowEvaporation(ModelDate{2021, 6, 21, 12, 0});
        EXPECT_NEAR(Grid("snow_evaporation")[2][2], c.expSnow, 1e-12) << c.name;
        EXPECT_NEAR(Grid("pot_transpiration1")[2][2], c.expPot1, 1e-12) << c.name;
        EXPECT_NEAR(Grid("potential_evaporation")[2][2], c.expPotEvap, 1e-12) << c.name;
        EXPECT_NEAR(storage[2][2], c.expStorage, 1e-12) << c.name;
        if (glaciers) {
            EXPECT_NEAR(onGlacier[2][2], c.expOnGlacier, 1e-12) << c.name;
            EXPECT_NEAR(glacierStorage[2][2], c.expGlacierStorage, 1e-12) << c.name;
        }
        EXPECT_EQ(storage[1][1], c.storage) << c.name;  // outside the basin
        std::vector<WaterFlows> flows;
        std::vector<double> held;
        account.Find(waterpart::kSnow)->Take(flows, held);
        // Zone ranks count from 1, so one subbasin gives two entries and its flows are in entry 1.
        ASSERT_EQ(flows.size(), 2u) << c.name;
        EXPECT_NEAR(flows[1][WaterFlow::kEvaporated], c.expBooked, 1e-12) << c.name;
        etp->DeleteModule();
        if (glaciers) {
            for (const char* name : {"GlacierizedCells", "GlacierizedCellsOld", "SnowEvaporation_onGlacier",
                                     "TotalSnowStorage_onGlacier", "SolidSnowStorage_onGlacier"}) {
                Unregister(name);
            }
        }
        if (c.staticGlacier) Unregister("ice_firn");
    }
}

// On a team the snow evaporation's statistic is booked by a task that
// takes each row as soon as its cells are computed: the same grid and the
// same row-order mean with one thread and with four, every loop on the team.
TEST_F(Evapotranspiration, SnowEvaporationBookedBesideItsRowsForAnyThreadCount)
{
    const int before = omp_get_max_threads();
    std::vector<std::string> files;
    for (const int threads : {1, 4}) {
        auto etp = MakeOk();
        ASSERT_NE(etp, nullptr);
        TestGrid storage(0.0);
        double** pot = Grid("pot_transpiration1");
        double** evaporation = Grid("potential_evaporation");
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                // Different values in each row and column, so rows that are mixed up or left out
                // would change the mean. Both limits occur: cell (1, 3) has 0.31 of snow under a
                // potential of 0.44, cell (4, 1) has 0.47 over one of 0.33.
                storage[r][c] = r == 3 ? 0.0 : 0.1 * r + 0.07 * c;
                pot[r][c] = 0.13 * c;
                evaporation[r][c] = 0.05 * r;
            }
        }
        etp->SetSolidSnowStorage(storage.data(), 1);
        etp->SetSnowMethod(1);
        omp_set_num_threads(threads);
        {
            const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
            etp->ComputeSnowEvaporation(ModelDate{2021, 6, 21, 12, 0});
        }
        // Restored before the assertions, because a failing ASSERT leaves the test at once and
        // would otherwise pass the changed thread count on to later tests.
        omp_set_num_threads(before);
        double** snow = Grid("snow_evaporation");
        double sum = 0.0;
        int cells = 0;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                if (zone[r][c] == kNodata) continue;
                EXPECT_EQ(snow[r][c] > 0.0, r != 3) << r << "," << c << " with " << threads;  // row 3 has no snow
                // Adds up in row order, as the statistic has to, so that the rounding is the same;
                // the sum is then divided by the eleven basin cells.
                sum += snow[r][c];
                ++cells;
            }
        }
        etp->FlushStatistics();
        char expected[32];
        // The tabs on both sides make the number match a whole column and not a part of a longer
        // one.
        std::snprintf(expected, sizeof expected, "\t%.5f\t", sum / cells);
        const auto rows = ReadLines(model.file("snowevap.stat"));
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_NE(rows[3].find(expected), std::string::npos) << rows[3] << " for " << expected;
        files.push_back(testsupport::ReadFile(model.file("snowevap.stat")));
        etp->DeleteModule();
    }
    // The whole files are compared, so the thread count must not change a single character of
    // them.
    EXPECT_EQ(files[0], files[1]);
}

TEST_F(Evapotranspiration, EndOfStepTotals)
{
    TestGrid glacier(0.4), onGlacier(1.0), total(1.0), glacierStorage(0.0), interception(0.3);
    Register("GlacierizedCells", glacier);
    Register("GlacierizedCellsOld", glacier);
    Register("SnowEvaporation_onGlacier", onGlacier);
    Register("TotalSnowStorage_onGlacier", total);
    Register("SolidSnowStorage_onGlacier", glacierStorage);
    auto etp = MakeOk();
    ASSERT_NE(etp, nullptr);
    TestGrid storage(0.0);
    etp->SetSolidSnowStorage(storage.data(), 1);
    etp->SetSnowMethod(1);
    const ModelDate date{2021, 6, 21, 12, 0};
    etp->ComputeSnowEvaporation(date);  // binds the glacier grids
    // The snow step has just written to this grid, so the value the expected means rely on is set
    // again.
    for (int r = 1; r <= kRows; ++r) std::fill_n(&onGlacier[r][1], kCols, 1.0);
    // Without the interception grid: the total's value plus the snow.
    const auto fill = [&](const char* name, double value) {
        double** grid = Grid(name);
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                if (grid[r][c] != kNodata) grid[r][c] = value;
            }
        }
    };
    fill("real_transpiration0", 0.7);
    fill("snow_evaporation", 0.5);
    etp->BeginRealEtStep(date, 0);
    etp->EndRealEtStep(date, 0);
    // 0.7 + 0.5: the total keeps what it held and the snow evaporation is added.
    EXPECT_NEAR(Grid("real_transpiration0")[2][2], 1.2, 1e-12);
    // With it: the sum of the parts.
    Register("interception_evaporation0", interception);
    // The total becomes 0.1 from the soil, 0.2 from layer 1, 0.5 from snow and 0.3 from
    // interception, 1.1 in all; the 1.2 of the step before does not enter. The interception grid
    // is registered after the module was built and still counts from the next step on.
    fill("real_evaporation", 0.1);
    fill("real_transpiration1", 0.2);
    const ModelDate next{2021, 6, 21, 13, 0};
    etp->BeginRealEtStep(next, 0);
    etp->EndRealEtStep(next, 0);
    EXPECT_NEAR(Grid("real_transpiration0")[2][2], 1.1, 1e-12);
    EXPECT_EQ(Grid("real_transpiration0")[1][1], kNodata);
    etp->FlushStatistics();
    // Layer 0's statistics weigh the total by 0.6 and the glacier's snow
    // evaporation by 0.4: 0.6 x 1.2 + 0.4 x 1.0, then 0.6 x 1.1 + 0.4 x 1.0.
    const auto rows = ReadLines(model.file("etr.stat"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[3].find("\t1.12000\t"), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find("\t1.06000\t"), std::string::npos) << rows[4];
    etp->DeleteModule();
}

// The layers' and the soil evaporation's statistics weigh a cell's value by
// its relative area and, with dynamic glaciers ("GlacierizedCells" beside
// their former extent), by its open share 1 - g, the glaciated share
// counting as 0: cells without glacier, partly and wholly glaciated cells of
// different areas side by side. A static glacier ("ice_firn") keeps the soil
// model's whole cell, so its soil's values count with the whole cell; so do
// they beside a "GlacierizedCells" grid with the snow model off, where no
// glacier runs.
TEST_F(Evapotranspiration, EndOfStepStatisticsWeighOpenSharesAndAreas)
{
    struct Variant {
        const char* name;
        const char* glacierGrid;
        bool dynamicGlacier;
    };
    for (const Variant& v : {Variant{"dynamic glaciers", "GlacierizedCells", true},
                             Variant{"static glaciers", "ice_firn", false},
                             Variant{"glacier grid, snow model off", "GlacierizedCells", false}}) {
        SCOPED_TRACE(v.name);
        const char* const glacierGrid = v.glacierGrid;
        const bool dynamicGlacier = v.dynamicGlacier;
        TestGrid glacier(0.0), area(1.0), snow(0.0);
        // One partly glaciated cell that also has double area, one wholly glaciated cell of normal
        // area, and further down a cell of triple area without glacier, so the two weights are
        // seen together and apart.
        glacier[2][2] = 0.4;
        glacier[3][1] = 1.0;
        area[2][2] = 2.0;
        area[4][3] = 3.0;
        Register(glacierGrid, glacier);
        if (dynamicGlacier) Register("GlacierizedCellsOld", glacier);
        Register("RelCellArea", area);
        auto etp = MakeOk();
        ASSERT_NE(etp, nullptr);
        // The snow model's hand-over: its cover, or none when it is off.
        const bool snowModel = std::string(v.name) != "glacier grid, snow model off";
        // The hand-over decides the third variant: its glacier grid has the same name as in the
        // first one, but with no snow cover the cells have to count in full.
        etp->SetSolidSnowStorage(snowModel ? snow.data() : nullptr, snowModel ? 1 : 0);
        const ModelDate date{2021, 6, 21, 12, 0};
        etp->BeginRealEtStep(date, 0);
        double** real = Grid("real_transpiration1");
        double** soil = Grid("real_evaporation");
        double realSum = 0.0, soilSum = 0.0, areaSum = 0.0;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                if (zone[r][c] == kNodata) continue;
                real[r][c] = 0.1 * (r + c);
                // Row 4 gets a negative zero, which adds nothing to the sum but keeps its sign in
                // the grid.
                soil[r][c] = r == 4 ? -0.0 : 0.05 * r;
                // The open share weighs the value but not the divisor. For dynamic glaciers cell
                // (2, 2) adds 2 x 0.6 x 0.4 = 0.48 to the layer's sum, for static ones 0.8. The
                // area is 14 in each variant: nine cells of 1, one of 2 and one of 3.
                const double open = dynamicGlacier ? 1.0 - glacier[r][c] : 1.0;
                realSum += area[r][c] * open * real[r][c];
                soilSum += area[r][c] * open * soil[r][c];
                areaSum += area[r][c];
            }
        }
        etp->EndRealEtStep(date, 0);
        etp->FlushStatistics();
        for (const auto& [file, sum] :
             {std::pair{"etr_Layer_1.stat", realSum}, std::pair{"evar.stat", soilSum}}) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "\t%.5f\t", sum / areaSum);
            const auto rows = ReadLines(model.file(file));
            ASSERT_EQ(rows.size(), 4u) << file;
            EXPECT_NE(rows[3].find(expected), std::string::npos) << file << ": " << rows[3] << " for " << expected;
        }
        etp->DeleteModule();
        etp.reset();
        Unregister(glacierGrid);
        if (dynamicGlacier) Unregister("GlacierizedCellsOld");
        Unregister("RelCellArea");
    }
}

// ------------------------------------------------------------ ComputeRealEtr

struct EtrCase {
    const char* name;
    double storage, capacity, potential, potEvap;
    int lakeSwitch;
    double ponding;
    double glacier;  // < 0: no glacier grid
    // Expected values for cell (2, 2) after the step: evapotranspiration of layer 1, soil storage,
    // ponding, soil evaporation and the potential that is left.
    double expReal, expStorage, expPonding, expSoilEvap, expPot;
};

TEST_F(Evapotranspiration, RealEvapotranspirationFromTheSoilStorage)
{
    // The storage is a fraction of the capacity. Dry soil gives 1.0 of the 2.0 asked for and falls
    // by 1.0 / 100 to 0.29; with a capacity of 1 it holds just 0.3, gives that and is empty. The
    // ponded lake pays from its water, 5 - 2 = 3, and uses up the potential. In the shallow lake
    // the soil still loses its own 0.5, which takes 0.005 off the storage.
    const std::vector<EtrCase> cases = {
        {"dry soil", 0.3, 100.0, 2.0, 0.0, 0, 0.0, -1, 1.0, 0.29, 0.0, 0.0, 2.0},
        {"small capacity", 0.3, 1.0, 2.0, 0.0, 0, 0.0, -1, 0.3, 0.0, 0.0, 0.0, 2.0},
        {"ponded lake", 0.3, 100.0, 2.0, 0.0, 1, 5.0, -1, 2.0, 0.3, 3.0, 0.0, 0.0},
        {"shallow lake", 0.5, 100.0, 2.0, 0.5, 1, 3.0, -1, 2.0, 0.495, 1.0, 0.5, 0.0},
        {"lake switch 2 takes no ponding", 0.9, 100.0, 2.0, 0.0, 2, 5.0, -1, 2.0, 0.88, 5.0, 0.0, 2.0},
        {"no capacity", 0.3, 0.0, 2.0, 0.5, 0, 0.0, -1, 0.0, 0.3, 0.0, 0.0, 2.0},
        {"glacier", 0.3, 100.0, 2.0, 0.0, 0, 0.0, 1.0, -5.0, 0.3, 0.0, -5.0, 2.0},
    };
    for (const EtrCase& c : cases) {
        TestGrid storage(c.storage), capacity(c.capacity), lakes(0.0), pond(c.ponding), glacier(c.glacier);
        Register("soil_storage", storage);
        Register("available_soil_moisture", capacity);
        Register("lake_codes", lakes);
        Register("ponding_storage", pond);
        if (c.glacier >= 0.0) Register("GlacierizedCells", glacier);
        Section s;
        s.after = "[lake_model]\n" + std::to_string(c.lakeSwitch) + "\n1\n0.08\n0.001\n";
        auto etp = MakeOk(s);
        ASSERT_NE(etp, nullptr);
        etp->BindSoilGrids();
        etp->InitLakes("[lake_model]");
        std::fill_n(&Grid("pot_transpiration1")[2][1], 3, c.potential);
        std::fill_n(&Grid("potential_evaporation")[2][1], 3, c.potEvap);
        // -5 is a value the computation would not produce, so it shows where a cell was left
        // alone. The wholly glaciated case keeps it in both grids; for the others the lines below
        // set the starting value back to 0.
        std::fill_n(&Grid("real_transpiration1")[2][1], 3, -5.0);  // as the potential step left them
        std::fill_n(&Grid("real_evaporation")[2][1], 3, c.glacier >= 1.0 ? -5.0 : 0.0);
        if (c.glacier < 1.0) std::fill_n(&Grid("real_transpiration1")[2][1], 3, 0.0);
        etp->ComputeRealEtr(ModelDate{2021, 6, 21, 12, 0});
        EXPECT_NEAR(Grid("real_transpiration1")[2][2], c.expReal, 1e-12) << c.name;
        EXPECT_NEAR(storage[2][2], c.expStorage, 1e-12) << c.name;
        // With the lake switch at anything but 1 the ponding has to stay as it was put in.
        EXPECT_NEAR(pond[2][2], c.lakeSwitch == 1 ? c.expPonding : c.ponding, 1e-12) << c.name;
        EXPECT_NEAR(Grid("real_evaporation")[2][2], c.expSoilEvap, 1e-12) << c.name;
        EXPECT_NEAR(Grid("pot_transpiration1")[2][2], c.expPot, 1e-12) << c.name;
        EXPECT_EQ(Grid("real_transpiration0")[1][1], kNodata) << c.name;
        etp->DeleteModule();
        // The module is gone before the grids of this pass leave the table, and the next case then
        // registers its own under the same names.
        etp.reset();
        for (const char* name : {"soil_storage", "available_soil_moisture", "lake_codes", "ponding_storage"}) {
            Unregister(name);
        }
        if (c.glacier >= 0.0) Unregister("GlacierizedCells");
    }
}

}  // namespace

}  // namespace etpetr_test
