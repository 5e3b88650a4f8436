// The soil table reader on small control files: horizons and per-layer
// lists, every key's default, scaling, recession, grain sizes, the old
// format in both variants, "[GlobalSoilParameters]" and the failures with
// their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frame/control_file.h"
#include "frame/error_codes.h"
#include "tables/soil_table.h"
#include "tables/table_entry_reader.h"
#include "tests/settings/settings_test_support.h"

namespace soil_table_test {

// How the messages of a table read from "table.ctl" name the file.
const std::string kInTable = "error in control file table.ctl, ";

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::LogEntry;
using settingstest::LoggedRun;

namespace {

// Writes a control file, reads its soil table and keeps both the result and the log. Use a fresh
// object for each table: the helpers below look at the whole log, so an earlier read would leave
// its entries in it.
struct TableRun : LoggedRun {
    // Filled only when the reader returns normally; after a refused table it is still empty in a
    // fresh object. Element 0 is not an entry of the file, entries start at 1.
    std::vector<SoilTableEntry> table;

    // Reads the section from a control file of `text`; the error code, 0
    // when none.
    int Read(const std::string& text, int variant = 2, int maxLayers = kMaxSoilLayers,
             int maxEntries = TableEntryReader::kMaxTableEntries)
    {
        // Another section comes first, so the reader has to find "[soil_table]" rather than start
        // at the top of the file.
        Write("table.ctl", "[model_time]\n0\n" + text);
        ControlFile file;
        file.Open(&log, "table.ctl");
        const int code =
            ErrorCodeOf([&] { table = ReadSoilTableSection(&log, file, variant, maxLayers, maxEntries); });
        // ErrorCodeOf gives -1 when nothing was raised; turning that into 0 lets the tests compare
        // success and failure in the same way.
        return code == -1 ? 0 : code;
    }
    // The last entries of the log, as many as `expected` holds.
    std::vector<LogEntry> Last(size_t count)
    {
        const auto entries = Entries();
        // With too few entries all of them are returned. The comparison with the expected list
        // then fails on its length, and no iterator is moved before the beginning.
        if (entries.size() < count) return entries;
        return {entries.end() - static_cast<long>(count), entries.end()};
    }
    // Level and whole text must match, but the entry may stand anywhere in the log, unlike with
    // Last.
    bool Logged(int level, const std::string& text)
    {
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), Expected(level, text)) != entries.end();
    }
};

// A MultipleHorizons entry with the required keys; `items` before "}".
std::string Entry(int code, const std::string& layers, const std::string& items = "",
                  const std::string& lists = "ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; "
                                             "Par_n = 1.56; thickness = 0.1;")
{
    // The default lists give one number per key, which is enough for any count of horizons.
    // `items` comes last, so a case can add optional keys without touching the required ones.
    return std::to_string(code) + " loam method MultipleHorizons {\n layers = " + layers + ";\n " + lists + "\n" +
           items + "}\n";
}

// The count line follows from the vector; a test that needs a wrong or excessive count writes its
// section by hand instead.
std::string Table(const std::vector<std::string>& entries, const std::string& extra = "")
{
    std::string text = "[soil_table]\n" + std::to_string(entries.size()) + "   number of soil types\n";
    for (const std::string& e : entries) text += e;
    return text + extra;
}

// Gives the part of an entry that the general report quotes. An entry without a brace makes substr
// throw, so old-format lines are compared whole.
std::string FromBrace(const std::string& entry) { return entry.substr(entry.find('{')); }

// The full old-format line of orvanvzo64.
const std::string kOldLine = "7 sandy 20 30 2e-5 250 1 0.4 0.05 3.5 1.8 4 0.3 900 0.5\n";

}  // namespace

// Follows the numbers of two horizons into the vectors per layer, which have one element more than
// there are layers.
TEST(SoilTable, HorizonsSpreadTheirValuesOverTheirLayers)
{
    // Horizon 1 covers layers 1 and 2, horizon 2 covers layers 3 to 5. The values of theta_sat are
    // parted by a comma as well as a blank, and both forms are accepted.
    TableRun run;
    ASSERT_EQ(run.Read(Table({Entry(1, "2 3", "", "ksat = 0.4 0.3; theta_sat = 0.5, 0.45; theta_res = 0.1; "
                                                  "alpha = 3; Par_n = 1.5 2; thickness = 0.2 0.4;")})),
              0);
    // One entry gives two elements: element 0 is a placeholder without layers, and the entry is
    // found by its position, not by its code.
    ASSERT_EQ(run.table.size(), 2u);
    EXPECT_EQ(run.table[0].code, 1);
    EXPECT_EQ(run.table[0].layers, 0);
    const SoilTableEntry& e = run.table[1];
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.name, "loam");
    EXPECT_EQ(e.horizons, 2);
    // Element 0 holds the sum over the horizons, 2 + 3 = 5; the horizons themselves start at 1.
    EXPECT_EQ(e.horizonLayers, (std::vector<int>{5, 2, 3}));
    EXPECT_EQ(e.layers, 5);
    // Six values for five layers: element 0 repeats the value of layer 1, then come two layers of
    // 0.5 and three of 0.45.
    EXPECT_EQ(e.theta_sat, (std::vector<double>{0.5, 0.5, 0.5, 0.45, 0.45, 0.45}));
    // Fewer numbers than horizons: the last is repeated.
    EXPECT_EQ(e.theta_res, std::vector<double>(6, 0.1));
    EXPECT_EQ(e.thickness, (std::vector<double>{0.2, 0.2, 0.2, 0.4, 0.4, 0.4}));
    // k_recession 1: ksat as read.
    EXPECT_EQ(e.ksat, (std::vector<double>{0.4, 0.4, 0.4, 0.3, 0.3, 0.3}));
    // Layer 3 is the first of horizon 2, where Par_n is 2: 1 - 1/2 = 0.5.
    EXPECT_DOUBLE_EQ(e.Par_m[3], 0.5);
    // 2 * 0.2 + 3 * 0.4 = 1.6. Element 0 of the thickness is not part of the sum.
    EXPECT_DOUBLE_EQ(e.totalThickness, 1.6);
    EXPECT_EQ(e.krelSteps, 30);
    EXPECT_EQ(e.suctionSteps, 30);
    // The tables per layer follow the same rule of layers plus one, and each liquid table has the
    // points 0 to 1000.
    ASSERT_EQ(e.suctionTheta.size(), 6u);
    ASSERT_EQ(e.liquidTable.size(), 6u);
    EXPECT_EQ(e.liquidTable[5].size(), 1001u);
}

// Only the required keys are given, so each optional value checked here comes from the reader. A
// changed default changes the results of control files that leave the key out.
TEST(SoilTable, DefaultsOfAbsentKeys)
{
    TableRun run;
    // One horizon of two layers, hence vectors of three elements below.
    ASSERT_EQ(run.Read(Table({Entry(1, "2")})), 0);
    const SoilTableEntry& e = run.table[1];
    EXPECT_FALSE(e.isArcVegType);
    EXPECT_EQ(e.EvapMaxDepth, 0.1);
    EXPECT_EQ(e.ThicknessScaling, 1.0);
    EXPECT_EQ(e.sand, 0.3333);
    EXPECT_EQ(e.clay, 0.3334);
    EXPECT_EQ(e.SU_PAR10, 0.0);
    EXPECT_EQ(e.psi_FC, std::vector<double>(3, 200.0));
    // The flag records that psi_FC was not given. The global section needs it in mode 1, since a
    // given 200 could not be told from the default by its value.
    EXPECT_TRUE(e.psiFCDefaulted);
    EXPECT_EQ(e.Par_tau, std::vector<double>(3, 0.5));
    EXPECT_EQ(e.k_recession, std::vector<double>(3, 1.0));
    // The default is 1000 in the unit of the control file. It is stored divided by 3600000, that
    // is by 3600 seconds and by 1000.
    EXPECT_DOUBLE_EQ(e.PMacroThresh, 1000.0 / 3600000.0);
    EXPECT_EQ(e.MacroCapacity, 0.0);
    EXPECT_EQ(e.CapacityRedu, 1.0);
    EXPECT_EQ(e.MacroDepth, 1.0);
    // -1 marks a value that was not given; the same holds for the two heat properties and
    // KMinFrozenSoil below.
    EXPECT_EQ(e.DryDensity, std::vector<double>(3, -1.0));
    EXPECT_EQ(e.DryHeatCapacity, std::vector<double>(3, -1.0));
    EXPECT_EQ(e.DryThermalConduct, std::vector<double>(3, -1.0));
    EXPECT_EQ(e.KMinFrozenSoil, -1.0);
    // With KMinFrozenSoil at -1 there is no logarithm to take, so a fixed -20 is stored.
    EXPECT_EQ(e.lnKMinFrozenSoil, -20.0);
    EXPECT_EQ(e.maxratio, 1000.0);
    EXPECT_EQ(e.FCap, 25.0);
    EXPECT_EQ(e.mSB, 35.0);
    // The difference is stored as a fraction while its two terms stay in percent: (35 - 25) / 100
    // = 0.1.
    EXPECT_DOUBLE_EQ(e.mSBminusFCap, 0.1);
    EXPECT_EQ(e.ksat_topmodel, 1e-5);
    EXPECT_EQ(e.suction, 300.0);
    // Derived from Par_n as 1 - 1/n, here about 0.359.
    EXPECT_DOUBLE_EQ(e.Par_m[1], 1.0 - 1.0 / 1.56);
    EXPECT_EQ(e.MaxInterflowDepth, 2.0);
}

// Each case adds optional keys to the same two-layer entry and checks the stored form, which can
// differ from the number written in the control file.
TEST(SoilTable, KeysThatChangeWhatIsStored)
{
    struct Case {
        const char* name;
        std::string items;
        std::function<void(const SoilTableEntry&)> check;
    };
    // A KMinFrozenSoil of 0 has no finite logarithm, so the fixed -27.631, about ln(1e-12), is
    // stored; a positive value gives its true logarithm. The last case adds up to 1.00005, which
    // still passes as 1.
    const Case cases[] = {
        {"PMacroThresh per hour", " PMacroThresh = 3.6; MacroCapacity = 7.2;\n",
         [](const SoilTableEntry& e) {
             // 3.6 / 3600000 = 1e-6, and 7.2 / 3600000 = 2e-6 for the capacity.
             EXPECT_DOUBLE_EQ(e.PMacroThresh, 1e-6);
             EXPECT_DOUBLE_EQ(e.MacroCapacity, 2e-6);
         }},
        {"KMinFrozenSoil 0", " KMinFrozenSoil = 0;\n",
         [](const SoilTableEntry& e) { EXPECT_EQ(e.lnKMinFrozenSoil, -27.631); }},
        {"KMinFrozenSoil 1e-9", " KMinFrozenSoil = 1e-9;\n",
         [](const SoilTableEntry& e) { EXPECT_DOUBLE_EQ(e.lnKMinFrozenSoil, std::log(1e-9)); }},
        {"ThicknessScaling scales element 0 too, not EvapMaxDepth", " ThicknessScaling = 1.5;\n",
         [](const SoilTableEntry& e) {
             // 0.1 * 1.5 = 0.15 in each element. The total is built from the scaled layers, 2 *
             // 0.15 = 0.3, while EvapMaxDepth keeps its 0.1.
             EXPECT_DOUBLE_EQ(e.thickness[0], 0.15);
             EXPECT_DOUBLE_EQ(e.thickness[2], 0.15);
             EXPECT_DOUBLE_EQ(e.totalThickness, 0.3);
             EXPECT_EQ(e.EvapMaxDepth, 0.1);
         }},
        {"psi_FC given", " psi_FC = 3.45;\n",
         [](const SoilTableEntry& e) {
             // A given value clears the flag, which shields it from the global value in mode 1.
             EXPECT_FALSE(e.psiFCDefaulted);
             EXPECT_EQ(e.psi_FC, std::vector<double>(3, 3.45));
         }},
        {"Par_m where Par_n is 0 (and no Par_m)", "",
         [](const SoilTableEntry& e) { EXPECT_DOUBLE_EQ(e.Par_m[1], 1.0 - 1.0 / 1.56); }},
        {"isArcVegType and SU_PAR", " isArcVegType = 1; SU_PAR00 = 0.5; SU_PAR10 = 2;\n",
         [](const SoilTableEntry& e) {
             EXPECT_TRUE(e.isArcVegType);
             EXPECT_EQ(e.SU_PAR00, 0.5);
             EXPECT_EQ(e.SU_PAR10, 2.0);
             // A key of the same family that is not given keeps its 0, whatever its neighbours are
             // set to.
             EXPECT_EQ(e.SU_PAR05, 0.0);
         }},
        {"grain sizes that sum to 1", " GrainSizeDist = 0.4 0.4 0.2 0 0 0 0;\n",
         [](const SoilTableEntry& e) {
             // The list is ordered sand, silt, clay, then the four stone classes, so the third
             // number is clay and the last is stones4.
             EXPECT_EQ(e.sand, 0.4);
             EXPECT_EQ(e.clay, 0.2);
             EXPECT_EQ(e.stones4, 0.0);
         }},
        {"grain sizes off by half the tolerance", " GrainSizeDist = 0.4 0.4 0.2 0.00005 0 0 0;\n",
         [](const SoilTableEntry& e) { EXPECT_EQ(e.stones1, 0.00005); }},
    };
    for (const Case& c : cases) {
        TableRun run;
        ASSERT_EQ(run.Read(Table({Entry(1, "2", c.items)})), 0) << c.name;
        // The checks run inside a lambda that does not know its case; the trace adds the name to a
        // failure reported there.
        SCOPED_TRACE(c.name);
        c.check(run.table[1]);
    }
}

// Recession multiplies ksat by k_recession raised to the depth of the layer's middle in metres.
// The depth counts from the top of the horizon, and the factor acts only down to
// MaxInterflowDepth.
TEST(SoilTable, RecessionByMidLayerDepthWithinHorizons)
{
    // Layers of 0.1 m: only layer 1 (middle at 0.05 m) lies above 0.1 m.
    TableRun shallow;
    // Three layers with their middles at 0.05, 0.15 and 0.25 m. With a limit of 0.1 m only the
    // first is reduced, by 0.5^0.05, about 0.966.
    ASSERT_EQ(shallow.Read(Table({Entry(1, "3", " k_recession = 0.5; MaxInterflowDepth = 0.1;\n")})), 0);
    const SoilTableEntry& s = shallow.table[1];
    EXPECT_DOUBLE_EQ(s.ksat[1], 1e-5 * std::pow(0.5, 0.05));
    // Layers below the limit keep the value as read; they do not take over the reduced value of
    // the layer above.
    EXPECT_EQ(s.ksat[2], 1e-5);
    EXPECT_EQ(s.ksat[3], 1e-5);
    // Element 0 keeps the value as read too, although layer 1 is reduced. In the old format it
    // follows layer 1 instead.
    EXPECT_EQ(s.ksat[0], 1e-5);

    // Two horizons: the depth within the horizon starts again.
    TableRun twoHorizons;
    // No MaxInterflowDepth is given, so the default of 2 m applies and all four layers are
    // reduced.
    ASSERT_EQ(twoHorizons.Read(Table({Entry(1, "2 2", " k_recession = 0.5 0.25;\n")})), 0);
    const SoilTableEntry& t = twoHorizons.table[1];
    EXPECT_DOUBLE_EQ(t.ksat[2], 1e-5 * std::pow(0.5, 0.15));
    // Layer 3 opens horizon 2: its depth is 0.05 again, not 0.25, and its base is that horizon's
    // own 0.25.
    EXPECT_DOUBLE_EQ(t.ksat[3], 1e-5 * std::pow(0.25, 0.05));
    EXPECT_DOUBLE_EQ(t.ksat[4], 1e-5 * std::pow(0.25, 0.15));
}

// Guards the search for keys in the entry's text, where one key can be the beginning of another
// and a key can occur twice.
TEST(SoilTable, KeysFoundInsideOtherWords)
{
    // "layers" takes its last occurrence; "ksat" its last too, so a
    // "ksat_topmodel" before it does not disturb it.
    TableRun run;
    ASSERT_EQ(run.Read(Table({"1 a method MultipleHorizons {\n ksat_topmodel = 3e-6; layers = 9; layers = 2;\n"
                              " ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;\n"
                              " thickness = 0.1; }\n"})),
              0);
    // The later "layers = 2" wins over the 9 before it.
    EXPECT_EQ(run.table[1].layers, 2);
    EXPECT_EQ(run.table[1].ksat[1], 1e-5);
    EXPECT_EQ(run.table[1].ksat_topmodel, 3e-6);
}

// One line format serves both programs, but variant 2 needs the whole line with its layers, while
// variant 1 stops after the sixth value.
TEST(SoilTable, OldFormatInBothVariants)
{
    TableRun vzo;
    ASSERT_EQ(vzo.Read(Table({kOldLine})), 0);
    // The entry is found at position 1 although its code is 7.
    const SoilTableEntry& e = vzo.table[1];
    EXPECT_EQ(e.code, 7);
    EXPECT_EQ(e.name, "sandy");
    EXPECT_EQ(e.oldMethod, 1);
    EXPECT_EQ(e.layers, 4);
    EXPECT_EQ(e.horizons, 1);
    EXPECT_EQ(e.horizonLayers, (std::vector<int>{4, 4}));
    // The line gives 20 and 30 for the two water contents: (30 - 20) / 100 = 0.1.
    EXPECT_DOUBLE_EQ(e.mSBminusFCap, 0.1);
    EXPECT_EQ(e.theta_sat, std::vector<double>(5, 0.4));
    EXPECT_DOUBLE_EQ(e.Par_m[2], 1.0 - 1.0 / 1.8);
    EXPECT_EQ(e.Par_tau, std::vector<double>(5, 0.5));
    // The 0.3 of the line is the thickness of a regular layer. Layer 1 is fixed at 0.05 and layer
    // 2 takes the rest, 0.3 - 0.05 = 0.25, so both together fill one regular layer. Element 0
    // keeps the 0.3 of the line.
    EXPECT_EQ(e.thickness, (std::vector<double>{0.3, 0.05, 0.25, 0.3, 0.3}));
    // 0.05 + 0.25 + 0.3 + 0.3 = 0.9.
    EXPECT_DOUBLE_EQ(e.totalThickness, 0.9);
    // The exponents grow with depth: 0.025 in layer 1, 0.1 + 0.05 = 0.15 in layer 2, then 0.45 and
    // 0.75. The base 0.5 is the last number of the line.
    EXPECT_DOUBLE_EQ(e.ksat[1], 2e-5 * std::pow(0.5, 0.025));
    EXPECT_DOUBLE_EQ(e.ksat[2], 2e-5 * std::pow(0.5, 0.5 * 0.2 + 0.05));
    EXPECT_DOUBLE_EQ(e.ksat[3], 2e-5 * std::pow(0.5, 1.5 * 0.3));
    EXPECT_DOUBLE_EQ(e.ksat[4], 2e-5 * std::pow(0.5, 2.5 * 0.3));
    // Here element 0 is a copy of layer 1 after the recession, not the value as read.
    EXPECT_EQ(e.ksat[0], e.ksat[1]);
    EXPECT_EQ(e.maxratio, 900.0);
    EXPECT_EQ(e.psi_FC, std::vector<double>(5, 200.0));
    EXPECT_TRUE(e.psiFCDefaulted);
    // The recession of the line is already contained in ksat; the stored factors stay at 1 and do
    // not show the 0.5.
    EXPECT_EQ(e.k_recession, std::vector<double>(5, 1.0));
    EXPECT_EQ(e.DryDensity, std::vector<double>(5, -1.0));
    EXPECT_EQ(e.MaxInterflowDepth, 2.0);
    EXPECT_EQ(e.suctionTheta.size(), 5u);

    // Deep layers stop growing when the exponent passes 2.
    TableRun deep;
    // From layer 3 on the exponent is (layer - 1.5) * 0.5. Layer 5 reaches 1.75, layer 6 would
    // reach 2.25 and therefore keeps the value of layer 5, as do the layers below it.
    ASSERT_EQ(deep.Read(Table({"7 deep 20 30 2e-5 250 1 0.4 0.05 3.5 1.8 8 0.5 900 0.5\n"})), 0);
    EXPECT_DOUBLE_EQ(deep.table[1].ksat[5], 2e-5 * std::pow(0.5, 3.5 * 0.5));
    EXPECT_EQ(deep.table[1].ksat[6], deep.table[1].ksat[5]);
    EXPECT_EQ(deep.table[1].ksat[8], deep.table[1].ksat[5]);

    // orvanvco64 reads six values and has no layers.
    TableRun vco;
    // The full line is accepted as well: the values after the sixth are ignored, so no layer count
    // is taken from it.
    ASSERT_EQ(vco.Read(Table({kOldLine, "8 clay 10 40 1e-6 400\n"}), 1), 0);
    EXPECT_EQ(vco.table[1].layers, 0);
    EXPECT_EQ(vco.table[1].suction, 250.0);
    EXPECT_EQ(vco.table[2].ksat_topmodel, 1e-6);
    // Without layers a vector has element 0 only, and the default still has to be there.
    EXPECT_EQ(vco.table[2].psi_FC, std::vector<double>{200.0});
    EXPECT_EQ(vco.table[2].thickness.size(), 1u);

    // A mixed table in orvanvco64 stops at the first change.
    TableRun mixed;
    // A brace entry brings its layers in this variant too. It has 2 where the old line before it
    // has 0, so the check for equal layer counts refuses the table.
    EXPECT_EQ(mixed.Read(Table({kOldLine, Entry(2, "2")}), 1), err::kSoilTableMismatch);
    EXPECT_TRUE(mixed.Logged(0, "the numbers of soil layers has to be equal for all soil types\n(here: soil type 2: "
                                "2 layers, but soil type 7: 0 layers)\n\n"));
}

// Entry 1 has its own psi_FC of 3.45 and entry 2 has none, so the pair shows for each mode which
// types the global value of 5 reaches.
TEST(SoilTable, GlobalSoilParameters)
{
    struct Case {
        int mode;
        double first;   // psi_FC of the entry with its own "psi_FC"
        double second;  // psi_FC of the entry without
    };
    // Mode 0 overrides both types, mode 1 only the one without its own value. Mode 2 overrides
    // neither, so entry 2 stays at the default 200.
    for (const Case& c : {Case{0, 5, 5}, Case{1, 3.45, 5}, Case{2, 3.45, 200}}) {
        TableRun run;
        const std::string global = "[GlobalSoilParameters]\npsi_FC_global = 5; \nusePsiFCglobalForUnassignedOnly = " +
                                   std::to_string(c.mode) + ";\n";
        ASSERT_EQ(run.Read(Table({Entry(1, "2", " psi_FC = 3.45;\n"), Entry(2, "2")}, global)), 0) << c.mode;
        EXPECT_EQ(run.table[1].psi_FC, std::vector<double>(3, c.first)) << c.mode;
        EXPECT_EQ(run.table[2].psi_FC, std::vector<double>(3, c.second)) << c.mode;
    }
}

// Checks error code and closing log entries together. Brace entries fail with kTableEntry,
// old-format lines with kSoilTableMismatch, and missing sections or keys with kControlValue.
TEST(SoilTable, FailuresAndTheirMessages)
{
    struct Case {
        const char* name;
        std::string text;
        int variant;
        int code;
        std::vector<LogEntry> entries;  // the last entries of the log, in order
    };
    // The sum is 1.1, well outside the tolerance.
    const std::string sum = Entry(1, "2", " GrainSizeDist = 0.4 0.4 0.3 0 0 0 0;\n");
    // The sum is 1, so only the rule that sand must be above 0 can refuse it.
    const std::string noSand = Entry(1, "2", " GrainSizeDist = 0 0.5 0.5 0 0 0 0;\n");
    // 0.6 + 0.5 - 0.1 = 1, so the check of the sum passes and the negative clay is what gets
    // reported.
    const std::string negative = Entry(1, "2", " GrainSizeDist = 0.6 0.5 -0.1 0 0 0 0;\n");
    // The six numbers already sum to 1; it is the missing seventh that fails. Unlike a list per
    // horizon, this one is not filled up with its last number.
    const std::string six = Entry(1, "2", " GrainSizeDist = 0.4 0.4 0.2 0 0 0;\n");
    const std::string noAlpha = Entry(3, "2", "", "ksat = 1; theta_sat = 0.4; theta_res = 0.1; Par_n = 2; "
                                                  "thickness = 0.1;");
    // Two horizons ask for two numbers. A lone 0.4 would be repeated, but a word in the second
    // place is an error and not the end of the list.
    const std::string badList = Entry(3, "1 1", "", "ksat = 1; theta_sat = 0.4 x; theta_res = 0.1; alpha = 2; "
                                                  "Par_n = 2; thickness = 0.1;");
    // Zero can be read as a number but leaves the soil without layers, which is refused like an
    // unreadable value.
    const std::string noLayers = Entry(3, "0");
    const std::string equal = Entry(4, "2", "", "ksat = 1; theta_sat = 0.3; theta_res = 0.3; alpha = 2; "
                                                "Par_n = 2; thickness = 0.1;");
    const std::string method2 = "7 sandy 20 30 2e-5 250 2 0.4 0.05 3.5 1.8 4 0.3 900 0.5\n";
    // A layer must be at least twice the fixed top layer, 2 * 0.05 = 0.1, or layer 2 would come
    // out thinner than layer 1; 0.08 fails.
    const std::string thin = "7 sandy 20 30 2e-5 250 1 0.4 0.05 3.5 1.8 4 0.08 900 0.5\n";
    // The line stops after the tenth value. Variant 2 needs more, whereas variant 1 would have all
    // it reads.
    const std::string shortLine = "7 sandy 20 30 2e-5 250 1 0.4 0.05 3.5\n";
    // The word stands in the sixth place, the last one that variant 1 reads, so the shorter format
    // has to notice it too.
    const std::string word = "7 sandy 20 30 2e-5 2x0\n";
    // The word "method" alone is not enough; it must be followed by MultipleHorizons.
    const std::string noMethod = "5 a method {\n layers = 2; }\n";
    // The general report starts with "Soil" for brace entries and "soil" for old lines, and comes
    // last where it is given. An unknown method and theta_sat not above theta_res end with their
    // own message alone. For the blank line the report says code 1, as no code could be read from
    // it.
    const Case cases[] = {
        {"grain sizes that do not sum to 1", Table({sum}), 2, err::kTableEntry,
         {Expected(0, "Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be 1.0\n soil "
                      "type: 1\n" + FromBrace(sum)),
          Expected(0, "Soil table code 1: some values could not be read\n" + FromBrace(sum))}},
        {"no sand although the sum is 1", Table({noSand}), 2, err::kTableEntry,
         {Expected(0, "Grainsize distribution: fraction of sand must be > 0 \nsoil type: 1\n" + FromBrace(noSand)),
          Expected(0, "Soil table code 1: some values could not be read\n" + FromBrace(noSand))}},
        {"a negative fraction", Table({negative}), 2, err::kTableEntry,
         {Expected(0, "Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)\nsoil type: "
                      "1\n" + FromBrace(negative)),
          Expected(0, "Soil table code 1: some values could not be read\n" + FromBrace(negative))}},
        {"six grain sizes", Table({six}), 2, err::kTableEntry,
         {Expected(0, "Soil table code 1: some values could not be read\n" + FromBrace(six))}},
        {"a required key absent", Table({noAlpha}), 2, err::kTableEntry,
         {Expected(0, "Soil table code 3: some values could not be read\n" + FromBrace(noAlpha))}},
        {"a word in a per-layer list", Table({badList}), 2, err::kTableEntry,
         {Expected(0, "Soil table code 3: some values could not be read\n" + FromBrace(badList))}},
        {"no layers", Table({noLayers}), 2, err::kTableEntry,
         {Expected(0, "Soil table code 3: some values could not be read\n" + FromBrace(noLayers))}},
        {"theta_sat not above theta_res", Table({equal}), 2, err::kTableEntry,
         {Expected(0, "soil type 4: theta_sat (0.3) must be above theta_res (0.3) in layer 1")}},
        {"a brace entry without MultipleHorizons", Table({noMethod}), 2, err::kTableEntry,
         {Expected(0, "soil table definition method unknown " + noMethod)}},
        {"unequal layer counts", Table({Entry(1, "2 3"), Entry(2, "4")}), 2, err::kSoilTableMismatch,
         {Expected(0, "the numbers of soil layers has to be equal for all soil types\n(here: soil type 2: 4 layers, "
                      "but soil type 1: 5 layers)\n\n")}},
        {"old method 2", Table({method2}), 2, err::kSoilTableMismatch,
         {Expected(0, "error reading soil parameters for soil type 7: only old method 1 (van-Genuchten Parameter) is "
                      "supported in Orvan newer than 6.4.\nUse the new soil type table format instead."),
          Expected(0, "soil table code 7: some values could not be read\n" + method2)}},
        {"old layers too thin", Table({thin}), 2, err::kSoilTableMismatch,
         {Expected(0, "\nerror soil type 7:\nthickness of single layers (here 0.08 m)\nhas to be at minimum twice as "
                      "thick as the\nthickness of the top layer (here 0.05 m)"),
          Expected(0, "soil table code 7: some values could not be read\n" + thin)}},
        {"old line too short for orvanvzo64", Table({shortLine}), 2, err::kSoilTableMismatch,
         {Expected(0, "soil table code 7: some values could not be read\n" + shortLine)}},
        {"old line with a word", Table({word}), 1, err::kSoilTableMismatch,
         {Expected(0, "soil table code 7: some values could not be read\n" + word)}},
        {"a blank line in orvanvco64", Table({"\n"}), 1, err::kSoilTableMismatch,
         {Expected(0, "soil table code 1: some values could not be read\n\n")}},
        {"old theta_sat not above theta_res", Table({"7 s 20 30 2e-5 250 1 0.1 0.1 3.5 1.8 4 0.3 900 0.5\n"}), 2,
         err::kSoilTableMismatch, {Expected(0, "soil type 7: theta_sat (0.1) must be above theta_res (0.1) in layer 1")}},
        {"the file ends inside an entry", "[soil_table]\n2\n" + Entry(1, "2") + "2 b method MultipleHorizons {\n", 2,
         err::kTableEntry, {Expected(0, "end of the control file in [soil_table] before entry 2 of 2 was complete")}},
        {"no section", "[landuse_table]\n0\n", 2, err::kControlValue,
         {Expected(0, "error in control file, [soil_table]; (EOF)not found!")}},
        {"GlobalSoilParameters without psi_FC_global",
         Table({Entry(1, "2")}, "[GlobalSoilParameters]\npsi_FC = 5;\nusePsiFCglobalForUnassignedOnly = 1;\n"), 2,
         err::kControlValue,
         {Expected(0, "error in control file, [GlobalSoilParameters]; psi_FC_global not found!")}},
        {"GlobalSoilParameters without its mode",
         Table({Entry(1, "2")}, "[GlobalSoilParameters]\npsi_FC_global = 5;\n"), 2, err::kControlValue,
         {Expected(0, "error in control file, [GlobalSoilParameters]; usePsiFCglobalForUnassignedOnly not found!")}},
    };
    for (const Case& c : cases) {
        TableRun run;
        EXPECT_EQ(run.Read(c.text, c.variant), c.code) << c.name;
        // Only the end of the log is compared, so other entries may come before, but nothing may
        // follow the expected ones.
        EXPECT_EQ(run.Last(c.entries.size()), c.entries) << c.name;
    }
}

// The limits of the brace format, with values on both sides of them. The message quotes the first
// layer that breaks the limit.
TEST(SoilTable, ValuesThatNoSoilAllows)
{
    // Each refusal has its own entry naming section, entry, code, key,
    // layer and value, then the entry's general report.
    struct Case {
        const char* name;
        // The first horizon has one layer, so the second number of a list first appears in layer
        // 2, the layer that the messages name.
        std::string lists;  // the per-layer lists of entry 2 ("layers = 1 2")
        std::string items;
        std::string message;  // empty: accepted
    };
    // Thickness is missing here because the cases append their own, some of them wrong.
    const std::string lists = "ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; ";
    // Bounds are included for ksat at 0 and for theta at 0 and 1. They are excluded for thickness,
    // alpha, k_recession and maxratio at 0 and for Par_n at 1, where 1 - 1/n would be 0. Thickness
    // is checked after scaling, and 1e999 overflows to infinity when read.
    const Case cases[] = {
        {"plausible values", lists + "thickness = 0.1 0.2;", "", ""},
        {"ksat 0 is allowed", "ksat = 1e-5 0; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                              "thickness = 0.1;",
         "", ""},
        {"thickness 0", lists + "thickness = 0.1 0;", "",
         kInTable + "[soil_table], entry 2, soil type 2: \"thickness\" in layer 2 is 0; it must be finite and above 0 "
                    "and at most 100"},
        {"thickness 0 after scaling", lists + "thickness = 0.1;", " ThicknessScaling = 0;\n",
         kInTable + "[soil_table], entry 2, soil type 2: \"thickness\" in layer 1 is 0 after ThicknessScaling 0; it must be "
                    "finite and above 0 and at most 100"},
        {"thickness not finite", lists + "thickness = 1e999;", "",
         kInTable + "[soil_table], entry 2, soil type 2: \"thickness\" in layer 1 is inf; it must be finite and above 0 "
                    "and at most 100"},
        {"thickness 1e30", lists + "thickness = 1e30;", "",
         kInTable + "[soil_table], entry 2, soil type 2: \"thickness\" in layer 1 is 1e+30; it must be finite and "
                    "above 0 and at most 100"},
        {"ksat negative", "ksat = -1e-6; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                          "thickness = 0.1;",
         "", kInTable + "[soil_table], entry 2, soil type 2: \"ksat\" in layer 1 is -1e-06; it must be finite and 0 or above"},
        {"alpha 0 in the second horizon", "ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6 0; "
                                          "Par_n = 1.56; thickness = 0.1;",
         "", kInTable + "[soil_table], entry 2, soil type 2: \"alpha\" in layer 2 is 0; it must be finite and above 0"},
        {"Par_n 1", "ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1; thickness = 0.1;",
         "", kInTable + "[soil_table], entry 2, soil type 2: \"Par_n\" in layer 1 is 1; it must be finite and above 1"},
        {"Par_n below 1", "ksat = 1e-5; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.5 0.5; "
                          "thickness = 0.1;",
         "", kInTable + "[soil_table], entry 2, soil type 2: \"Par_n\" in layer 2 is 0.5; it must be finite and above 1"},
        {"k_recession negative", lists + "thickness = 0.1;", " k_recession = -1;\n",
         kInTable + "[soil_table], entry 2, soil type 2: \"k_recession\" in layer 1 is -1; it must be finite and above 0"},
        {"k_recession 0 in the second horizon", lists + "thickness = 0.1;", " k_recession = 0.5 0;\n",
         kInTable + "[soil_table], entry 2, soil type 2: \"k_recession\" in layer 2 is 0; it must be finite and above 0"},
        {"maxratio 0", lists + "thickness = 0.1;", " maxratio = 0;\n",
         kInTable + "[soil_table], entry 2, soil type 2: \"maxratio\" is 0; it must be finite and above 0"},
        {"maxratio negative", lists + "thickness = 0.1;", " maxratio = -5;\n",
         kInTable + "[soil_table], entry 2, soil type 2: \"maxratio\" is -5; it must be finite and above 0"},
        {"theta_sat above 1", "ksat = 1e-5; theta_sat = 0.43 1.5; theta_res = 0.078; alpha = 3.6; Par_n = 1.56; "
                              "thickness = 0.1;",
         "", kInTable + "[soil_table], entry 2, soil type 2: \"theta_sat\" in layer 2 is 1.5; it must be finite and in 0..1"},
        {"theta_res negative", "ksat = 1e-5; theta_sat = 0.43; theta_res = -0.1; alpha = 3.6; Par_n = 1.56; "
                               "thickness = 0.1;",
         "", kInTable + "[soil_table], entry 2, soil type 2: \"theta_res\" in layer 1 is -0.1; it must be finite and in 0..1"},
        {"theta_res 0 and theta_sat 1 are allowed", "ksat = 1e-5; theta_sat = 1; theta_res = 0; alpha = 3.6; "
                                                     "Par_n = 1.56; thickness = 0.1;",
         " k_recession = 0.5; maxratio = 1;\n", ""},
    };
    for (const Case& c : cases) {
        TableRun run;
        const std::string bad = Entry(2, "1 2", c.items, c.lists);
        // The sound entry comes first, so "entry 2" in the message is really a position. Its 3
        // layers equal the 1 + 2 of the other, which keeps the check for equal counts out of the
        // accepted cases.
        const std::string good = Entry(1, "3");
        if (c.message.empty()) {
            EXPECT_EQ(run.Read(Table({good, bad})), 0) << c.name;
            continue;
        }
        EXPECT_EQ(run.Read(Table({good, bad})), err::kTableEntry) << c.name;
        // The specific message comes first, the general report with the quoted entry directly
        // after it.
        EXPECT_EQ(run.Last(2), (std::vector<LogEntry>{Expected(0, c.message),
                                                      Expected(0, "Soil table code 2: some values could not be "
                                                                  "read\n" + FromBrace(bad))}))
            << c.name;
    }
}

// The layer count sizes many vectors and tables, and the entry count sizes the table itself, so
// both are checked before memory is asked for. Passing small caps lets the exact limit be tested
// with short tables.
TEST(SoilTable, LayerAndEntryCapsActBeforeAllocating)
{
    struct Case {
        const char* name;
        std::string text;
        int maxLayers;
        int maxEntries;
        int code;
        std::vector<LogEntry> entries;  // the last entries of the log; none when accepted
    };
    // This number still fits an int, so it is read correctly and only the cap refuses it.
    const std::string huge = Entry(1, "2000000000");
    // The sum of 4000000000 does not fit an int. It is held at 2147483647, which the message
    // shows, instead of wrapping to a value that might pass the cap.
    const std::string sumBeyondInt = Entry(1, "2000000000 2000000000");
    // The cap counts the sum over the horizons, 1 + 3 = 4, not the single numbers.
    const std::string four = Entry(1, "1 3");
    const std::string oldHuge = "7 sandy 20 30 2e-5 250 1 0.4 0.05 3.5 1.8 2000000000 0.3 900 0.5\n";
    const std::string oldFour = "7 sandy 20 30 2e-5 250 1 0.4 0.05 3.5 1.8 4 0.3 900 0.5\n";
    const auto report = [](const std::string& entry) {
        return Expected(0, "Soil table code 1: some values could not be read\n" + FromBrace(entry));
    };
    // A cap equal to the count is accepted and one less is refused, for layers as for entries. The
    // count of 50000000 is refused on the count line alone, with no entries behind it. A negative
    // count is reported as not found, not as a number out of range.
    const Case cases[] = {
        {"2000000000 layers", Table({huge}), kMaxSoilLayers, TableEntryReader::kMaxTableEntries, err::kTableEntry,
         {Expected(0, kInTable + "[soil_table], entry 1, soil type 1: \"layers\" gives 2000000000 layers; at most 1000 are "
                      "allowed"),
          report(huge)}},
        {"horizons summing beyond int", Table({sumBeyondInt}), kMaxSoilLayers, TableEntryReader::kMaxTableEntries,
         err::kTableEntry,
         {Expected(0, kInTable + "[soil_table], entry 1, soil type 1: \"layers\" gives 2147483647 layers; at most 1000 are "
                      "allowed"),
          report(sumBeyondInt)}},
        {"four layers under a cap of 4", Table({four}), 4, 1, 0, {}},
        {"four layers over a cap of 3", Table({four}), 3, 1, err::kTableEntry,
         {Expected(0, kInTable + "[soil_table], entry 1, soil type 1: \"layers\" gives 4 layers; at most 3 are allowed"),
          report(four)}},
        {"old format, 2000000000 layers", Table({oldHuge}), kMaxSoilLayers, TableEntryReader::kMaxTableEntries,
         err::kSoilTableMismatch,
         {Expected(0, kInTable + "[soil_table], entry 1, soil type 7: \"layers\" gives 2000000000 layers; at most 1000 are "
                      "allowed"),
          Expected(0, "soil table code 7: some values could not be read\n" + oldHuge)}},
        {"old format, four layers over a cap of 3", Table({oldFour}), 3, 1, err::kSoilTableMismatch,
         {Expected(0, kInTable + "[soil_table], entry 1, soil type 7: \"layers\" gives 4 layers; at most 3 are allowed"),
          Expected(0, "soil table code 7: some values could not be read\n" + oldFour)}},
        {"a count of 50000000", "[soil_table]\n50000000   number of soil types\n", kMaxSoilLayers,
         TableEntryReader::kMaxTableEntries, err::kControlValue,
         {Expected(0, "error in control file, [soil_table]; number of entries (0 to 100000) expected, not 50000000")}},
        {"two entries under a cap of 2", Table({four, four}), 4, 2, 0, {}},
        {"three entries over a cap of 2", Table({four, four, four}), 4, 2, err::kControlValue,
         {Expected(0, "error in control file, [soil_table]; number of entries (0 to 2) expected, not 3")}},
        {"a negative count", "[soil_table]\n-1\n", kMaxSoilLayers, TableEntryReader::kMaxTableEntries,
         err::kControlValue,
         {Expected(0, "error in control file, [soil_table]; number of entries (0 to 100000) not found!")}},
    };
    for (const Case& c : cases) {
        TableRun run;
        EXPECT_EQ(run.Read(c.text, 2, c.maxLayers, c.maxEntries), c.code) << c.name;
        // An accepted table has no closing message to compare; the code 0 above is its whole
        // check.
        if (c.entries.empty()) continue;
        EXPECT_EQ(run.Last(c.entries.size()), c.entries) << c.name;
    }
}

// The same limits for the old format. A value there holds for all layers, so the messages name no
// layer, and they call the exponent "n" instead of "Par_n".
TEST(SoilTable, OldFormatValuesThatNoSoilAllows)
{
    struct Case {
        const char* name;
        std::string line;
        int variant;
        std::string message;
    };
    // The negative ksat_topmodel appears in both variants because it is the fifth value, within
    // the six that variant 1 reads.
    const Case cases[] = {
        {"alpha 0", "7 sandy 20 30 2e-5 250 1 0.4 0.05 0 1.8 4 0.3 900 0.5\n", 2,
         kInTable + "[soil_table], entry 1, soil type 7: \"alpha\" is 0; it must be finite and above 0"},
        {"n 1", "7 sandy 20 30 2e-5 250 1 0.4 0.05 3.5 1 4 0.3 900 0.5\n", 2,
         kInTable + "[soil_table], entry 1, soil type 7: \"n\" is 1; it must be finite and above 1"},
        {"ksat_topmodel negative", "7 sandy 20 30 -2e-5 250 1 0.4 0.05 3.5 1.8 4 0.3 900 0.5\n", 2,
         kInTable + "[soil_table], entry 1, soil type 7: \"ksat_topmodel\" is -2e-05; it must be finite and 0 or above"},
        {"ksat_topmodel negative in orvanvco64", "7 sandy 20 30 -2e-5 250\n", 1,
         kInTable + "[soil_table], entry 1, soil type 7: \"ksat_topmodel\" is -2e-05; it must be finite and 0 or above"},
        {"maxratio 0", "7 sandy 20 30 2e-5 250 1 0.4 0.05 3.5 1.8 4 0.3 0 0.5\n", 2,
         kInTable + "[soil_table], entry 1, soil type 7: \"maxratio\" is 0; it must be finite and above 0"},
        {"theta_sat above 1", "7 sandy 20 30 2e-5 250 1 1.4 0.05 3.5 1.8 4 0.3 900 0.5\n", 2,
         kInTable + "[soil_table], entry 1, soil type 7: \"theta_sat\" is 1.4; it must be finite and in 0..1"},
        {"theta_res negative", "7 sandy 20 30 2e-5 250 1 0.4 -0.05 3.5 1.8 4 0.3 900 0.5\n", 2,
         kInTable + "[soil_table], entry 1, soil type 7: \"theta_res\" is -0.05; it must be finite and in 0..1"},
    };
    for (const Case& c : cases) {
        TableRun run;
        EXPECT_EQ(run.Read(Table({c.line}), c.variant), err::kSoilTableMismatch) << c.name;
        // The general report quotes the whole line with its line break, since there is no brace to
        // start from.
        EXPECT_EQ(run.Last(2), (std::vector<LogEntry>{Expected(0, c.message),
                                                      Expected(0, "soil table code 7: some values could not be "
                                                                  "read\n" + c.line)}))
            << c.name;
    }
    // ksat_topmodel 0 is allowed.
    TableRun zero;
    EXPECT_EQ(zero.Read(Table({"7 sandy 20 30 0 250 1 0.4 0.05 3.5 1.8 4 0.3 900 0.5\n"})), 0);
}

TEST(SoilTable, ReadEntryForSnowLayerTypes)
{
    // The unsaturated zone reads its snow-layer types entry by entry.
    LoggedRun logged;
    // The number given here is the type's code, the same as the one that opens the text.
    SoilTableEntry snow(1);
    // The entry is read from a string, without a control file or a table around it, and may stand
    // on a single line.
    snow.ReadEntry(&logged.log, "1 fresh_snow method MultipleHorizons { layers = 3; ksat = 1e-3; theta_sat = 0.9; "
                                "theta_res = 0.02; alpha = 10; Par_n = 3; thickness = 0.05; }");
    EXPECT_EQ(snow.layers, 3);
    EXPECT_EQ(snow.name, "fresh_snow");
    // Three layers plus element 0.
    EXPECT_EQ(snow.freezingShiftTable.size(), 4u);
    // Has to follow ReadEntry, which sets the layers whose curves are filled here. The curve
    // starts at 1, all liquid, and has dropped below 0.01 at its last point, 1000.
    snow.BuildFreezingCurves(3, 1.22);
    EXPECT_EQ(snow.liquidTable[3][0], 1.0);
    EXPECT_LT(snow.liquidTable[3][1000], 0.01);

    // Its messages name its own section and the type's position there.
    LoggedRun refused;
    SoilTableEntry bad(2);
    const std::string text = "2 wet_snow method MultipleHorizons { layers = 3; ksat = 1e-3; theta_sat = 0.9; "
                             "theta_res = 0.02; alpha = 0; Par_n = 3; thickness = 0.05; }";
    // The section and position passed here open the message in place of the control file's name,
    // so a wrong snow type is not reported as an entry of the soil table.
    EXPECT_EQ(ErrorCodeOf([&] { bad.ReadEntry(&refused.log, text, {"[LayeredSnowProperties]", 2}); }),
              err::kTableEntry);
    const auto entries = refused.Entries();
    // Must stop the test when it fails: size() is unsigned, so with fewer than two entries the
    // index below would wrap around.
    ASSERT_GE(entries.size(), 2u);
    // The specific message is the last but one, as the general report follows it.
    EXPECT_EQ(entries[entries.size() - 2],
              Expected(0, "[LayeredSnowProperties], entry 2, soil type 2: \"alpha\" in layer 1 is 0; it must be "
                          "finite and above 0"));
}

}  // namespace soil_table_test
