// The regional superposition on a 4 x 3 fixture whose grid table the test
// fills itself: the weighted sums over region sets and inputs, the reading of
// the entity blocks with their rejections, the output grid and statistics
// file, and the module switched off.
#include "meteo/regsuper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace regsuper_test {

using testsupport::CodeOf;
using testsupport::DiagLine;
using testsupport::DiagMessageLines;
using testsupport::ReadLines;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

constexpr int kRows = 3;
constexpr int kCols = 4;
constexpr double kNodata = -9999.0;
constexpr const char* kModule = "RegionalSuperposition";

// A grid of rows 1..kRows and columns 0..kCols as the model holds one.
class TestGrid {
public:
    // The model counts rows and columns from 1, so row 0 and column 0 are allocated but stay
    // unused: 4 x 5 = 20 cells for a 3 x 4 grid.
    explicit TestGrid(double value = 0.0) : cells_((kRows + 1) * (kCols + 1), value), rows_(kRows + 1)
    {
        // Each row pointer leads into cells_ of this object. cells_ must not be resized
        // afterwards, and a copied TestGrid would still point at the cells of its source.
        for (int r = 0; r <= kRows; ++r) rows_[static_cast<size_t>(r)] = &cells_[static_cast<size_t>(r * (kCols + 1))];
    }
    // The grid table and the model take a grid as an array of row pointers, which is what this
    // returns. It stays valid as long as the TestGrid lives.
    double** data() { return rows_.data(); }
    double* operator[](int row) { return rows_[static_cast<size_t>(row)]; }

private:
    std::vector<double> cells_;
    std::vector<double*> rows_;
};

// Zones 1 (columns 1-2) and 2 (columns 3-4); the cell (1, 1) is outside the
// domain. Input grids "a" (10 row + column) and "b" (1); region sets filled
// by each test; every cell belongs to process 0.
class Superposition : public ::testing::Test {
protected:
    Superposition()
    {
        // The value of "a" tells its position, for example 23 in row 2, column 3, so a result
        // computed from the wrong cell shows up in the sums.
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                zone[r][c] = c <= 2 ? 1.0 : 2.0;
                a[r][c] = 10.0 * r + c;
            }
        }
        // This has to follow the loop, which gives the cell zone 1.
        zone[1][1] = kNodata;
        // First and last domain column of each row, with an empty range for the unused row 0. Row
        // 1 starts at column 2 because (1, 1) is outside, which agrees with the nodata cell of the
        // zone grid.
        extents = {{0, -1}, {2, 4}, {1, 4}, {1, 4}};
        // Entry 0 is unused. Zone 1 has 5 cells, as (1, 1) is missing, and zone 2 has 6, so the
        // shares are fifths and sixths of the 11 domain cells and add up to 1.
        std::vector<ZoneRecord> zoneRecords(3);
        zoneRecords[1].zoneCode = 1.0;
        zoneRecords[1].areaShare = 5.0 / 11.0;
        zoneRecords[2].zoneCode = 2.0;
        zoneRecords[2].areaShare = 6.0 / 11.0;
        model.UseZoneRanking({0, 1, 2}, zoneRecords);
        model.UseStatisticsRegistry();

        // The zone grid is put into entry 1 by hand; the other grids take whatever entry is free
        // next.
        table[1].fileName = "zone.asc";
        table[1].gridName = "[zone_grid]";
        table[1].data = zone.data();
        Register("MPIRegions", processRegions);
        Register("regression_regions", r1);
        Register("regression_weights1", w1);
        Register("regression_regions2", r2);
        Register("regression_weights2", w2);
        Register("regression_regions3", r3);
        Register("regression_weights3", w3);
        Register("a", a);
        Register("b", b);

        // The settings hold a bare pointer into the fixture's vector, so `extents` must not be
        // resized after this.
        settings.rowExtents = extents.data();
        settings.outputInterval = 24;
        settings.writeAsciiGrids = true;
        settings.outputDirectory = dir.path().string() + "/";
        // A default that suits most tests: the codes 1, 2 and 3 are their own indexes. Tests with
        // other codes call SetRegions again before they construct the module.
        SetRegions({1, 2, 3});
    }

    void Register(const std::string& name, TestGrid& grid)
    {
        // The table stores only a pointer to the cells, so the grid must outlive its entry, and a
        // later change of a cell is seen by the next time step. The index is not checked; 0 would
        // mean that the table is full.
        const int index = table.FirstFreeByGridName();
        table[index].fileName = name + ".asc";
        table[index].gridName = name;
        table[index].data = grid.data();
    }

    // The settings' region ranking of these codes.
    void SetRegions(const std::vector<int>& codes)
    {
        // The vector turns a region code into its index from 1, with 0 for a code that does not
        // exist. The codes {2, 5, 9} give ten entries, with 1 at 2, 2 at 5 and 3 at 9. The list
        // must be ascending and not empty, since its last code sets the size.
        regionCodes.assign(static_cast<size_t>(codes.back()) + 1, 0);
        for (size_t i = 0; i < codes.size(); ++i) regionCodes[static_cast<size_t>(codes[i])] = static_cast<int>(i) + 1;
        // The assignment above may have moved the vector's storage, so the pointer is set anew on
        // every call.
        settings.regionCodes = regionCodes.data();
        settings.regionCount = static_cast<int>(codes.size());
        settings.highestRegionCode = codes.back();
    }

    // The section switched on with `entities` after its head.
    void Control(const std::string& entities, int minutes = 60)
    {
        // Another section stands in front, so the module has to search for its own head and cannot
        // just read from the start of the file.
        WriteFile(settings.controlFileName,
                  "[other]\n1\n[RegionalSuperposition]\n1\n" + std::to_string(minutes) + "\n" + entities);
    }

    // The constructor reads the control file and the settings, so both must be ready before this
    // is called.
    std::unique_ptr<RegionalSuperposition> Make() { return std::make_unique<RegionalSuperposition>(settings, kModule); }

    // The code the construction ends with (-1: none); the object in `made`.
    int CodeOfMake(std::unique_ptr<RegionalSuperposition>* made = nullptr)
    {
        // This local variable hides the fixture's `model`. If the constructor throws, the
        // assignment in the lambda never takes place and `made` receives a null pointer.
        std::unique_ptr<RegionalSuperposition> model;
        const int code = CodeOf([&] { model = Make(); });
        if (made != nullptr) *made = std::move(model);
        return code;
    }

    std::vector<std::string> Messages() { return model.Messages(); }

    bool Logged(int level, const std::string& text)
    {
        const auto lines = Messages();
        // The whole log line must be equal, level included; part of a message is not enough.
        return std::find(lines.begin(), lines.end(), DiagLine(level, text)) != lines.end();
    }

    // This member must stay in front of the references below. They are bound to its parts, and
    // members are initialized in the order of their declaration.
    testsupport::SmallModel model{testsupport::SmallGrid{kCols, kRows, 3500000.0, 5500000.0, 100.0, kNodata}};
    TempDir& dir = model.dir;
    GridTable& table = model.table;
    std::vector<StatisticsRegistryEntry>& registry = model.registry;
    ModelSettings& settings = model.settings;
    // With 1 in r1 and w1, every cell belongs fully to region 1 of set 1. Sets 2 and 3 hold code 0
    // and so add nothing until a test fills them.
    TestGrid zone, processRegions, r1{1.0}, w1{1.0}, r2, w2, r3, w3, a, b{1.0};
    std::vector<RowExtent> extents;
    std::vector<int> regionCodes;
};

std::string Entity(const std::string& name, const std::string& inputs, const std::string& tail)
{
    // The closing brace is added here. A case that needs an open block writes its text by hand.
    return name + " {\n" + inputs + tail + "}\n";
}

// All four output keys are present, so a case that uses this tail fails only through its own
// fault.
const std::string kTail = "  outputgrid = s.asc; writecode = 1; outputtable = s.txt; statcode = 2001;\n";

TEST_F(Superposition, SumsOverRegionSetsAndInputs)
{
    // Regions 2, 5 and 9 have the indexes 1, 2 and 3.
    SetRegions({2, 5, 9});
    // The starting state is region 2 with the full weight in every cell; the cells set below
    // depart from it one by one.
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) r1[r][c] = 2.0;
    }
    // (2, 1): set 1 region 2 at 0.75, set 2 region 5 at 0.25.
    w1[2][1] = 0.75;
    // The two sets of this cell share it by 0.75 and 0.25, so both regions enter the sum.
    r2[2][1] = 5.0;
    w2[2][1] = 0.25;
    // (2, 2): set 1 region 5; set 2 code 0 and set 3 code -1 add nothing
    // whatever their weights.
    r1[2][2] = 5.0;
    w2[2][2] = 0.3;
    // Codes 0 and -1 are no regions. If their weights of 0.3 counted, the result of this cell
    // would differ from the plain value of region 5.
    r3[2][2] = -1.0;
    w3[2][2] = 0.3;
    // (3, 3): all three sets, region 9 of set 1 truncated from 9.6.
    r1[3][3] = 9.6;
    w1[3][3] = 0.5;
    // The three weights 0.5, 0.3 and 0.2 add up to 1, and each set names another region, so the
    // cell uses all the sets at once.
    r2[3][3] = 2.0;
    w2[3][3] = 0.3;
    r3[3][3] = 5.0;
    w3[3][3] = 0.2;
    // (1, 4): no region at all.
    r1[1][4] = kNodata;

    // One entity has two inputs, each with its own region and weight lists. The keys repeat within
    // the block, and an entityinputgrid key starts the next input.
    Control("NumberOfEntities = 1;\n" +
            Entity("s", "  entityinputgrid = a;\n  regions = 2 5 9;\n  weights = 1 2 3;\n"
                        "  entityinputgrid = b;\n  regions = 2 5 9;\n  weights = 100 200 300;\n",
                   kTail));
    // The module hides the fixture's `model` from here on; the log is still reached through
    // Logged, a member of the fixture.
    auto model = Make();
    ASSERT_EQ(model->GetEntities().size(), 1u);
    const cSuperposition& entity = *model->GetEntities()[0];
    EXPECT_EQ(entity.GetName(), "s");
    ASSERT_EQ(entity.GetInputs().size(), 2u);
    EXPECT_EQ(entity.GetInputs()[1].weights, (std::vector<double>{100, 200, 300}));
    // The constructor has read all it needs and must not keep the control file open during the
    // run.
    EXPECT_FALSE(model->GetControlFile().IsOpen());

    model->DoTimeStep(ModelDate{2020, 1, 1, 12, 0});
    double** out = entity.GetOutput();
    // With a = 21 and b = 1, region 2 gives 21 + 100 = 121 and region 5 gives 42 + 200 = 242. The
    // result is 0.75 x 121 + 0.25 x 242 = 151.25.
    EXPECT_DOUBLE_EQ(out[2][1], 0.75 * (21 * 1 + 1 * 100) + 0.25 * (21 * 2 + 1 * 200));
    // Only set 1 counts, with its weight of 1. Region 5 has index 2 and so takes the second weight
    // of each list: 22 x 2 + 200 = 244.
    EXPECT_DOUBLE_EQ(out[2][2], 22 * 2 + 200);
    // The code 9.6 counts as region 9 with the third weights. The sum is 0.5 x 399 + 0.3 x 133 +
    // 0.2 x 266 = 292.6.
    EXPECT_DOUBLE_EQ(out[3][3], 0.5 * (33 * 3 + 300) + 0.3 * (33 * 1 + 100) + 0.2 * (33 * 2 + 200));
    // A domain cell without a region gets 0 and is counted in the message below. Nodata is kept
    // for cells outside the domain, such as (1, 1).
    EXPECT_DOUBLE_EQ(out[1][4], 0.0);
    EXPECT_DOUBLE_EQ(out[3][4], 34 + 100);
    EXPECT_EQ(out[1][1], kNodata);
    EXPECT_TRUE(Logged(2, "entity s: 1 cells of the model domain have no region in regression_regions"));
}

TEST_F(Superposition, OneRegionUsesSetOneOnly)
{
    // With a single region code the second set must be left out, even though its grids hold a
    // valid code and weight.
    SetRegions({4});
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            r1[r][c] = 4.0;
            w1[r][c] = 0.8;
            r2[r][c] = 4.0;  // a second set would add 0.5 x the sum
            w2[r][c] = 0.5;
        }
    }
    Control("NumberOfEntities = 1;\n" + Entity("one", "entityinputgrid = a; regions = 4; weights = 2;\n", kTail));
    auto model = Make();
    model->DoTimeStep(ModelDate{2020, 1, 1, 12, 0});
    double** out = model->GetEntities()[0]->GetOutput();
    // The result is 0.8 x 2 x 23 = 36.8. With the second set it would be 1.3 x 46 = 59.8.
    EXPECT_DOUBLE_EQ(out[2][3], 0.8 * 2 * 23);
    EXPECT_DOUBLE_EQ(out[3][1], 0.8 * 2 * 31);
}

TEST_F(Superposition, RegionListsAreReadAlike)
{
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) r1[r][c] = c <= 2 ? 1.0 : 3.0;
    }
    // Blanks, tabs, commas and line ends all separate values, in any mixture. Two commas in a row
    // do not make an empty entry.
    for (const std::string list : {"1 2 3", "1,2,3", "1, 2 ,3", "\t1\n  2,,3 "}) {
        Control("NumberOfEntities = 1;\n" +
                Entity("e", "entityinputgrid=a;\nregions = " + list + ";\nweights = 0.5, 1 ,\t4;\n", kTail));
        auto model = Make();
        const cSuperposition& entity = *model->GetEntities()[0];
        EXPECT_EQ(entity.GetInputs()[0].regionCodes, (std::vector<int>{1, 2, 3})) << list;
        EXPECT_EQ(entity.GetInputs()[0].weights, (std::vector<double>{0.5, 1, 4})) << list;
        model->DoTimeStep(ModelDate{2020, 1, 1, 12, 0});
        // Column 2 is region 1 and takes the first weight, 0.5 x 22 = 11; column 4 is region 3 and
        // takes the third, 4 x 24 = 96. This shows that the lists were assigned in the right order
        // as well as read.
        EXPECT_DOUBLE_EQ(entity.GetOutput()[2][2], 0.5 * 22) << list;
        EXPECT_DOUBLE_EQ(entity.GetOutput()[2][4], 4 * 24) << list;
        // DeleteModule gives back the output grid's table entry and the statistics entry, so the
        // next list starts from the same state.
        model->DeleteModule();
    }
}

TEST_F(Superposition, EntityCountZeroGivesNoEntity)
{
    const int free = table.FirstFreeByGridName();
    // The text after the count is an unclosed block. It would stop the construction if it were
    // read, so a count of 0 has to end the reading at once.
    Control("NumberOfEntities = 0;\nleft alone {\n");
    auto model = Make();
    EXPECT_TRUE(model->IsActive());
    EXPECT_TRUE(model->GetEntities().empty());
    EXPECT_FALSE(model->GetControlFile().IsOpen());
    // An active module without entities must still run through a step and the output, and it may
    // take no entry of the grid table.
    model->DoTimeStep(ModelDate{2020, 1, 1, 12, 0});
    model->WriteResults();
    EXPECT_EQ(table.FirstFreeByGridName(), free);
}

// Region and weight lists that do not match the region grid.
TEST_F(Superposition, RejectsRegionAndWeightLists)
{
    struct Case {
        std::string regions;
        std::string weights;
        int code;
        std::string message;
    };
    const std::string head = "\nerror reading regions in RegionalSuperposition entity: e, inputgrid a";
    // The regions of the grid are 1, 2 and 3. The list is checked against them position by
    // position, counted from 1, then for its length: "1 2" has two right codes and fails only by
    // the count. The last case has a valid region list, so the weights are what stops it.
    const Case cases[] = {
        {"2 1 3", "1 1 1", err::kSuperpositionRegions,
         head + "\nregion on position 1 in the region list should have value 1\nbut was read as 2"
                "\nAll regions must be listet in ascending order here\n"
                "regardless of their actual weight for this superposition instance\n"},
        {"1 2 7", "1 1 1", err::kSuperpositionRegions,
         head + "\nregion on position 3 was read as 7\nThere is now region with this code in the region grid\n"
                "\nOnly the region codes from the region grid must be listet in ascending order here\n"
                "regardless of their actual weight for this superposition instance\n"},
        {"1 2", "1 1", err::kSuperpositionRegions,
         head + "\nThe number of regions here (2) does not equal the number of\nregions in the regiongrid (3)\n"},
        {"1 2 3", "1 2", err::kSuperpositionWeights,
         "\nerror reading weights for regions in RegionalSuperposition entity: e, inputgrid a"
         "\nThe number of regions (3) does not equal the number of weights (2)\n"},
    };
    for (const Case& c : cases) {
        // Each case has a log of its own, so the last line of the file belongs to this case and
        // not to an earlier one.
        TempDir caseDir;
        std::ostringstream caseConsole;
        DiagStream caseLog(caseDir.file("d.xml"), 4, caseConsole);
        settings.log = &caseLog;
        // The first free entry is noted before the construction. The same entry must be free after
        // the failure, which shows that no output grid was left in the table.
        const int free = table.FirstFreeByGridName();
        Control("NumberOfEntities = 1;\n" +
                Entity("e", "entityinputgrid = a; regions = " + c.regions + "; weights = " + c.weights + ";\n", kTail));
        EXPECT_EQ(CodeOfMake(), c.code) << c.regions;
        // The log is closed before it is read, so that its last entry is in the file.
        caseLog.Close();
        const auto lines = DiagMessageLines(caseDir.file("d.xml"));
        // back() on an empty vector is undefined, so the test must end here if nothing was logged.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), DiagLine(0, c.message)) << c.regions;
        EXPECT_EQ(table.FirstFreeByGridName(), free) << "nothing registered";
    }
}

// Blocks and settings rejected at construction: code and last entry.
TEST_F(Superposition, RejectsFaultyBlocks)
{
    struct Case {
        std::string name;
        std::string entities;
        int code;
        std::string message;
        // The default lets the cases leave this field out; only the last one sets it to false.
        bool withRegionTable = true;
    };
    // A valid input, so that a case built with it has just the one fault it is named after.
    const std::string input = "entityinputgrid = a; regions = 1 2 3; weights = 1 1 1;\n";
    const std::string noCount = "could not read \"NumberOfEntities\" keyword in section [RegionalSuperposition]\n\n";
    // A count that is missing, unreadable or cut off by the end of the file gives the same
    // message. A key without a value, as in "writecode = ;", counts as missing. The case with
    // "rain" has no regions or weights either, yet the grid is reported, so the grid is looked up
    // before the lists are asked for.
    const Case cases[] = {
        {"count line missing", Entity("e", input, kTail), err::kSuperpositionEntity, noCount},
        {"count unreadable", "NumberOfEntities = some;\n" + Entity("e", input, kTail), err::kSuperpositionEntity,
         noCount},
        {"end of file", "", err::kSuperpositionEntity, noCount},
        {"no closing brace", "NumberOfEntities = 1;\ne {\n" + input + kTail, err::kSuperpositionEntity,
         "entity block e in section [RegionalSuperposition] has no closing \"}\""},
        {"second block unclosed", "NumberOfEntities = 2;\n" + Entity("e", input, kTail) + "f {\n" + input,
         err::kSuperpositionEntity, "entity block f in section [RegionalSuperposition] has no closing \"}\""},
        {"no statcode", "NumberOfEntities = 1;\n" + Entity("e", input, "outputgrid = s.asc; writecode = 1; "
                                                                       "outputtable = s.txt;\n"),
         err::kSuperpositionEntity, "key \"statcode\" missing in entity e of section [RegionalSuperposition]"},
        {"writecode not a number", "NumberOfEntities = 1;\n" + Entity("e", input, "outputgrid = s.asc; writecode = ; "
                                                                                  "outputtable = s.txt; statcode = 0;\n"),
         err::kSuperpositionEntity, "key \"writecode\" missing in entity e of section [RegionalSuperposition]"},
        {"no input", "NumberOfEntities = 1;\n" + Entity("e", "", kTail), err::kSuperpositionEntity,
         "key \"entityinputgrid\" missing in entity e of section [RegionalSuperposition]"},
        {"no weights", "NumberOfEntities = 1;\n" + Entity("e", "entityinputgrid = a; regions = 1 2 3;\n", kTail),
         err::kSuperpositionEntity, "key \"weights\" missing in entity e of section [RegionalSuperposition]"},
        {"input grid missing", "NumberOfEntities = 1;\n" + Entity("e", "entityinputgrid = rain;\n", kTail),
         err::kGridRequired,
         "\n---------------- !!! ERROR !!!  --------------------------\nrain not found in memory,\nThese data are "
         "needed within RegionalSuperposition \nif they are interpolated data, please specify an interpolator "
         "for\nrain in the control file or read it in as a standardfile,\n"
         "-----------------------------------------------------------\n"},
        {"no region table", "NumberOfEntities = 1;\n" + Entity("e", input, kTail), err::kSuperpositionRegions,
         "regional superposition needs the region grids of the model settings", false},
    };
    for (const Case& c : cases) {
        TempDir caseDir;
        std::ostringstream caseConsole;
        DiagStream caseLog(caseDir.file("d.xml"), 4, caseConsole);
        settings.log = &caseLog;
        // The pointer is set in every pass, so a case without the region table does not affect the
        // one after it.
        settings.regionCodes = c.withRegionTable ? regionCodes.data() : nullptr;
        const int free = table.FirstFreeByGridName();
        Control(c.entities);
        EXPECT_EQ(CodeOfMake(), c.code) << c.name;
        caseLog.Close();
        const auto lines = DiagMessageLines(caseDir.file("d.xml"));
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_EQ(lines.back(), DiagLine(0, c.message)) << c.name;
        // For "second block unclosed" this also covers the valid first block, which may not leave
        // an output grid behind.
        EXPECT_EQ(table.FirstFreeByGridName(), free) << c.name << ": nothing left registered";
    }
}

TEST_F(Superposition, FirstEntityReleasedWhenTheSecondFails)
{
    const int free = table.FirstFreeByGridName();
    // Entity e is complete and f has one weight too few, so the failure comes when there is
    // already a finished entity to release.
    Control("NumberOfEntities = 2;\n" +
            Entity("e", "entityinputgrid = a; regions = 1 2 3; weights = 1 1 1;\n", kTail) +
            Entity("f", "entityinputgrid = a; regions = 1 2 3; weights = 1 1;\n", kTail));
    EXPECT_EQ(CodeOfMake(), err::kSuperpositionWeights);
    EXPECT_EQ(table.FirstFreeByGridName(), free);
    // The statistics entries are held apart from the grid table, so their release is checked
    // separately.
    EXPECT_TRUE(std::all_of(registry.begin(), registry.end(), [](const auto& e) { return e.IsFree(); }));
}

TEST_F(Superposition, NoFreeGridTableEntry)
{
    // As many grids as there are entries from the first free one to kLastGridIndex, both included,
    // hence the + 1. The vector is not resized later, so the pointers registered in the table stay
    // valid.
    std::vector<TestGrid> fillers(static_cast<size_t>(kLastGridIndex - table.FirstFreeByGridName() + 1));
    for (size_t i = 0; i < fillers.size(); ++i) Register("filler" + std::to_string(i), fillers[i]);
    // An index of 0 means that no entry is free. If this did not hold, the entity below would find
    // room and the test would prove nothing.
    ASSERT_EQ(table.FirstFreeByGridName(), 0);
    Control("NumberOfEntities = 1;\n" +
            Entity("e", "entityinputgrid = a; regions = 1 2 3; weights = 1 1 1;\n", kTail));
    // The block itself is valid. What fails is the search for an entry for its output grid.
    EXPECT_EQ(CodeOfMake(), err::kNoFreeGrid);
    EXPECT_TRUE(Logged(4, "no free grid anymore, allowed number of grids is 1000!"));
}

// The output grid by its write code, and one statistics row per step with
// four decimals and, for steps under an hour, a minute column.
TEST_F(Superposition, OutputGridAndStatistics)
{
    // Every cell is region 1, so only the first weight counts and the output is twice "b". The
    // step of 30 minutes is what brings in the minute column.
    Control("NumberOfEntities = 1;\n" + Entity("s", "entityinputgrid = b; regions = 1 2 3; weights = 2 0 0;\n",
                                               "outputgrid = s.asc; writecode = 1; outputtable = s.txt;\n"
                                               "statcode = 2001;\n"),
            30);
    auto model = Make();
    const cSuperposition& entity = *model->GetEntities()[0];
    const int index = entity.GetOutputIndex();
    EXPECT_EQ(table[index].gridName, "s");
    EXPECT_EQ(table[index].data, entity.GetOutput());
    const int free = table.FirstFreeByGridName();
    // The entity took one entry of the table, the one for its output grid, and the next free entry
    // follows it.
    EXPECT_EQ(free, index + 1);

    // The change comes after the construction and still counts, because the module reads the input
    // cells in each time step.
    b[2][3] = 1.5;  // zone 2 then has the mean (3 + 5 x 2) / 6
    // Each step is computed first and then written, since WriteResults outputs what DoTimeStep has
    // left.
    model->DoTimeStep(ModelDate{2020, 3, 1, 10, 30});
    model->WriteResults();
    model->DoTimeStep(ModelDate{2020, 3, 1, 11, 0});
    model->WriteResults();
    // The statistics are flushed before the file is read, so that the rows of both steps are in
    // it.
    model->FlushStatistics();

    const auto grid = ReadLines(dir.file("s.asc"));
    // Six header lines and three rows. Index 7 is therefore row 2, where the changed cell gives
    // 1.5 x 2 = 3.
    ASSERT_EQ(grid.size(), 9u);
    EXPECT_EQ(grid[7], "2\t2\t3\t2");
    const auto rows = ReadLines(dir.file("s.txt"));
    // Three lines come before the data, so the step of 10:30 is at index 3 and that of 11:00 at
    // index 4.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "YY\tMM\tDD\tHH\tmm\t\"1\"\t\"2\"\ttot_average");
    EXPECT_EQ(rows[1], "s_submodel:RegionalSuperposition");
    // Zone 1 has the mean 2 and zone 2 has 13 / 6 = 2.1667. Weighted with their shares this is (5
    // x 2 + 13) / 11 = 2.0909.
    EXPECT_EQ(rows[3], "2020\t 3\t 1\t10\t30\t2.0000\t2.1667\t2.0909");

    model->DeleteModule();
    EXPECT_FALSE(table[index].gridName.has_value());
    // The entry is free again and is the first one offered, so a later module could take the same
    // place.
    EXPECT_EQ(table.FirstFreeByGridName(), index);
    EXPECT_TRUE(std::all_of(registry.begin(), registry.end(), [](const auto& e) { return e.IsFree(); }));
}

TEST_F(Superposition, DisabledStatisticsStillWriteTheGrid)
{
    // The code 1000 switches off the statistics file but not the grid. The keys stand in another
    // order than in kTail, which must make no difference.
    Control("NumberOfEntities = 1;\n" + Entity("s", "entityinputgrid = b; regions = 1 2 3; weights = 2 2 2;\n",
                                               "statcode = 1000; outputtable = s.txt; outputgrid = s.asc; "
                                               "writecode = 1;\n"));
    auto model = Make();
    model->DoTimeStep(ModelDate{2020, 3, 1, 10, 0});
    model->WriteResults();
    model->DeleteModule();
    EXPECT_TRUE(std::filesystem::exists(dir.file("s.asc")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.txt")));
}

TEST_F(Superposition, SwitchedOffOrRoutingOnlyStoresTheDateOnly)
{
    const int free = table.FirstFreeByGridName();
    const ModelDate date{2020, 2, 29, 6, 0};
    // The text has neither a count line nor a closing brace, so the construction would fail if an
    // inactive module read any further.
    const std::string faulty = "not read {\n";
    for (const bool routingOnly : {false, true}) {
        settings.routingOnly = routingOnly;
        // The first pass has the flow control 0. The second has 1, but with routingOnly set, so
        // each of the two reasons for being inactive is tried by itself.
        WriteFile(settings.controlFileName,
                  std::string("[RegionalSuperposition]\n") + (routingOnly ? "1" : "0") + "\n60\n" + faulty);
        auto model = Make();
        EXPECT_FALSE(model->IsActive()) << routingOnly;
        EXPECT_EQ(model->GetModuleName(), kModule);
        EXPECT_FALSE(model->GetControlFile().IsOpen()) << routingOnly;
        // The calls of a normal run must do no harm in an inactive module, since the caller makes
        // them without asking.
        model->DoTimeStep(date);
        model->WriteResults();
        model->FlushStatistics();
        EXPECT_EQ(model->GetCurrentStepDate(), date) << routingOnly;
        // The month length follows the year of the stored date: 2020 is a leap year, so February
        // has 29 days.
        EXPECT_EQ(model->MonthLength(2), 29) << routingOnly;
        model->DeleteModule();
        EXPECT_EQ(table.FirstFreeByGridName(), free) << routingOnly;
    }
}

TEST_F(Superposition, SectionRequired)
{
    // The file exists and has a section of another name, so it is the missing head that fails and
    // not the opening of the file.
    WriteFile(settings.controlFileName, "[other]\n1\n60\n");
    EXPECT_EQ(CodeOfMake(), err::kControlValue);
    EXPECT_TRUE(Logged(0, "error in control file, [RegionalSuperposition]; (EOF)not found!"));
}

}  // namespace

}  // namespace regsuper_test
