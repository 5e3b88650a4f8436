// The interception model on a basin of 4 x 3 cells, one zone: its settings,
// the grids it registers, the read parameter, "[ArcVegIntegration]", the
// glacier cells and the tracers carried through the storage. The test
// registers the grids the settings and the evapotranspiration model would.
#include "evapo/interzep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/error_codes.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"
#include "tests/support/small_model.h"

namespace interzep_test {

namespace {

using testsupport::CodeOf;
using testsupport::DiagLine;

// Cells are addressed from 1, so they run from (1, 1) to (4, 3). The zone means expected further
// down are divided by these 12 cells, and the grid files written by the tests carry the same 3
// columns and 4 rows. A change of the size has to reach all of these.
constexpr int kRows = 4;
constexpr int kColumns = 3;

// A grid in the form the grid table takes, an array of row pointers, with its memory owned here.
// The row pointers point into the buffers of values_, so these vectors must not be resized after
// construction, and a copy's row pointers would still point into the original. Basin therefore
// holds each grid through a unique_ptr.
class TestGrid {
public:
    // One extra row and column leave room for counting from 1. Row 0 and column 0 exist and hold
    // the fill value too, but they are no cells of the basin.
    explicit TestGrid(double fill) : values_(kRows + 1, std::vector<double>(kColumns + 1, fill)), rows_(kRows + 1)
    {
        for (int r = 0; r <= kRows; ++r) rows_[static_cast<size_t>(r)] = values_[static_cast<size_t>(r)].data();
    }
    double** data() { return rows_.data(); }
    double* operator[](int r) { return rows_[static_cast<size_t>(r)]; }
    // Overwrites the values in place, so the row pointers handed to the grid table stay valid and
    // the module sees the new values at its next step.
    void Fill(double value)
    {
        for (auto& row : values_) std::fill(row.begin(), row.end(), value);
    }

private:
    std::vector<std::vector<double>> values_;
    std::vector<double*> rows_;
};

// Everything one test needs: the settings, the input grids and the module under test. A test
// registers its grids, changes single cells, calls Build and then DoTimeStep, and reads results
// through Data. The module works on grids and tables owned here, so they have to live until the
// destructor has taken the module down.
struct Basin {
    testsupport::SmallModel model{testsupport::SmallGrid{kColumns, kRows, 0.0, 0.0, 100.0, -9999.0}};
    // Owns the grids registered by the test, by grid name. The number of entries also gives the
    // next index in the grid table, see Register.
    std::map<std::string, std::unique_ptr<TestGrid>> grids;
    std::vector<LanduseTableEntry> landuse = std::vector<LanduseTableEntry>(2);
    std::vector<MultilayerLanduseEntry> multilayer;
    std::unique_ptr<interzeptionsmodellklasse> interception;
    std::vector<TracerSettings> tracers;

    // Sets up the plain case most expectations build on. Of 10 mm rain, 0.8 (8 mm) meets the
    // canopy and 2 mm falls directly. An empty storage of 0.6 mm overflows by 7.4, so the
    // throughfall is 9.4. Evaporation takes 0.2 and leaves 0.4 in the storage.
    explicit Basin(int layers = 1)
    {
        model.WorkInFolder();
        model.UseStatisticsRegistry();
        model.UseZoneRanking({0, 1}, {{12, 12, 0, 0.12, 12}, {12, 12, 1, 1.0, 12}});
        // The land use code goes into entry 0 and the values belonging to it into entry 1. The
        // multilayer table below is laid out in the same way.
        landuse[0].code = 1;
        // With the leaf area index of 2 registered below, this gives a storage capacity of 0.3 x 2
        // = 0.6 mm, the K of the worked values in the tests.
        landuse[1].IntercepCap = 0.3;
        model.settings.landuseTable = landuse.data();
        // With one layer no multilayer table is set at all; the land use code then stands for the
        // single layer.
        if (layers > 1) {
            multilayer.resize(2);
            multilayer[0].code = 1;
            multilayer[1].layerCount = layers;
            model.settings.multilayerTable = multilayer.data();
        }
        Register("[zone_grid]", 1.0);
        Register("[elevation_model]", 500.0);
        for (int l = 1; l <= layers; ++l) {
            const std::string n = std::to_string(l);
            Register("landuse" + n, 1.0);
            Register("leaf_area_index" + n, 2.0);
            Register("vegetation_coverage_degree" + n, 0.8);
            Register("RoughnessLength" + n, 0.1);
            Register("SurfaceCanopyResistance" + n, 60.0);
            Register("SurfaceIntercepResistance" + n, 0.0);
        }
        // Starts at 0, unlike the loop above: index 0 is the total of the cell, 1 to n are the
        // layers.
        for (int l = 0; l <= layers; ++l) {
            const std::string n = std::to_string(l);
            Register("pot_transpiration" + n, 0.2);
            Register("potential_InterceptionEvap" + n, 0.2);
            Register("real_transpiration" + n, 0.0);
        }
        Register("precipitation", 10.0);
    }

    // Adds a grid to the table and keeps its memory. Call it once per name and before Build: the
    // index is the number of grids held, so a repeated name would not get an entry of its own, and
    // after Build the module's own grids occupy the entries that follow. To change a grid that
    // exists, use Grid(name).Fill.
    TestGrid& Register(const std::string& name, double fill)
    {
        auto& grid = grids[name];
        grid = std::make_unique<TestGrid>(fill);
        // Taken after the map has grown by the new name, so the first grid gets entry 1 and entry
        // 0 stays unused. Data can therefore treat an index of 0 as not found.
        const int index = static_cast<int>(grids.size());
        model.table[index].gridName = name;
        model.table[index].fileName = name + ".asc";
        model.table[index].data = grid->data();
        return *grid;
    }
    // For grids registered by the test only; those created by the module are reached through Data.
    // An unknown name throws from at(), whereas operator[] would add an empty entry and shift the
    // indices given out by Register.
    TestGrid& Grid(const std::string& name) { return *grids.at(name); }

    // Writes the control file section of a method. The entries have no keys the tests could
    // reorder by, so their sequence is part of the format: three lines per grid, then the storage
    // maximum, the read parameter and the canopy entries. A test that starts from files passes the
    // storage file with its full path.
    static std::string Section(int method, int readParameter = 0, const std::string& storageName = "istore.asc",
                               int minutes = 1440)
    {
        return "[interception_model]\n1 flow control parameter\n" + std::to_string(minutes) + " time interval\n" +
               std::to_string(method) + " method\nthrough.asc\n0\nthrough.stat 2001\nievap.asc\n0\nievap.stat 2001\n" +
               storageName + "\n0\nistore.stat 2001\n0.2 storage maximum\n" + std::to_string(readParameter) +
               " readgrid\n" + CanopyLines(method);
    }

    // The canopy entries of a method: three lines per grid (file names in
    // the folder), then the minimum LAI, minimum z0 and the LAI scaling.
    static std::string CanopyLines(int method, const std::string& thresholds = "1 min LAI\n0.1 min z0\n1 scaling\n")
    {
        // Methods from 21 on get ten canopy grids and the thresholds, methods from 31 on four more
        // grids of the energy balance. The sequence is that of the control file and differs from
        // the grid table: scn_t comes first here, but its grid is the seventh canopy grid
        // registered.
        std::string text;
        const auto grid = [&](const std::string& name) { text += name + ".asc\n0\n" + name + ".stat 2001\n"; };
        if (method >= 21) {
            for (const char* name : {"scn_t", "scn_rh", "scn_rad", "scn_wind", "scn_load", "scn_age", "scn_alb",
                                     "scn_subl", "scn_unload", "scn_liquid"}) {
                grid(name);
            }
            text += thresholds;
        }
        if (method >= 31) {
            for (const char* name : {"ceb_bal", "ceb_t", "ceb_old", "ceb_dummy"}) grid(name);
        }
        return text;
    }

    // The inputs of the snow canopy: -5 deg C, saturated air, no radiation,
    // wind 2 m/s; a forest of LAI 4 and roughness 0.5 m. With the energy
    // balance also the snow model's grids, without snow on the ground.
    void AddCanopyInputs(bool energyBalance, int layers = 1)
    {
        // At -5 deg C the input can fall as snow, and an air humidity of 1 keeps the crowns from
        // losing snow to evaporation. The expected loads and unloads thus depend on the input
        // alone.
        Register("temperature", -5.0);
        Register("AspectCorrectedGlobalRadiation", 0.0);
        Register("wind_speed", 2.0);
        Register("air_humidity", 1.0);
        Register("cloudiness", 0.5);
        for (int l = 1; l <= layers; ++l) {
            // The leaf area is split over the layers, so a cell has 4 in total whatever their
            // number: 4 for one layer, 2 + 2 for two. Results for one and two layers stay
            // comparable.
            Grid("leaf_area_index" + std::to_string(l)).Fill(4.0 / layers);
            Grid("RoughnessLength" + std::to_string(l)).Fill(0.5);
        }
        // These grids normally come from a snow model. They are left out for methods 21 and 22,
        // and the test of a failing start registers them one by one to leave single ones out.
        if (energyBalance) {
            Register("albedo", 0.8);
            Register("snow_storage_total", 0.0);
            Register("surftemp", 265.0);
        }
    }

    // The control file has to exist before the module is constructed, since the constructor reads
    // it. Build a Basin only once: a second call would replace the first module without its
    // DeleteModule.
    void Build(const std::string& control)
    {
        model.WriteControlFile(control);
        interception = std::make_unique<interzeptionsmodellklasse>(model.settings, "interception_model");
    }
    // Gives the error code of a failed start, or -1 when the start went through. If the
    // constructor throws, the assignment in Build does not happen and interception stays null, so
    // only use the module after a -1.
    int TryBuild(const std::string& control)
    {
        return CodeOf([&] { Build(control); });
    }
    // Finds a grid of the module or of the test by its name in the table. A name that is not there
    // gives index 0 and so a null pointer, which some tests use to show that a grid was not
    // created. The module's grids can be looked up only after Build.
    double** Data(const std::string& gridName)
    {
        const int index = model.table.FindByGridName(gridName);
        return index > 0 ? model.table[index].data : nullptr;
    }

    // Runs before the members are destroyed, so the grids and tables still exist while the module
    // is taken down. The check covers a start that failed and tests that have already deleted and
    // reset the module to read its files.
    ~Basin()
    {
        if (interception) {
            interception->FreeTracers();
            interception->DeleteModule();
        }
    }
};

// The set is 1, 2, 11, 12, 21, 22, 31 and 32. The first two loops start every one of them, the
// last takes numbers just outside the groups.
TEST(Interception, MethodsOutsideTheSetStopTheStart)
{
    for (const int method : {1, 2, 11, 12}) {
        Basin basin;
        EXPECT_EQ(basin.TryBuild(Basin::Section(method)), -1) << method;
        EXPECT_EQ(basin.interception->GetMethod(), method);
        EXPECT_EQ(basin.interception->GetInterceptionMethod(), method);
        // From 11 on, interception comes before the snow model; 1 and 2 come after it.
        EXPECT_EQ(basin.interception->InterceptsBeforeSnow(), method >= 11) << method;
    }
    for (const int method : {21, 22, 31, 32}) {
        Basin basin;
        // The snow model's grids are added for 31 and 32 only, which shows that 21 and 22 start
        // without them.
        basin.AddCanopyInputs(method >= 31);
        EXPECT_EQ(basin.TryBuild(Basin::Section(method)), -1) << method;
        EXPECT_EQ(basin.interception->GetMethod(), method);
        EXPECT_TRUE(basin.interception->InterceptsBeforeSnow()) << method;
    }
    // No canopy inputs are registered here. Method 41 still has to fail with the method's code and
    // not with that of a missing grid, so the method has to be judged before the inputs are asked
    // for.
    for (const int method : {3, 13, 41}) {
        Basin basin;
        EXPECT_EQ(basin.TryBuild(Basin::Section(method)), err::kInterceptionMethod) << method;
        EXPECT_TRUE(basin.model.Logged(DiagLine(0, "method " + std::to_string(method) +
                                                       " is not supported in interception model (use one of 1, 2, "
                                                       "11, 12, 21, 22, 31, 32)")));
    }
}

TEST(Interception, StorageMaximumBelow0OrNoNumberStopsTheStart)
{
    // 0 is the valid limit and has to start; a negative value, nan and inf have to be refused. nan
    // needs a case of its own because every ordered comparison with it is false, so a plain check
    // for values below 0 would let it pass.
    for (const char* value : {"-0.2", "nan", "inf", "0"}) {
        SCOPED_TRACE(value);
        Basin basin;
        std::string section = Basin::Section(1);
        const std::string line = "0.2 storage maximum";
        // Only the number changes and the text behind it stays. The message below names the entry
        // by that text and repeats the value as it stands in the file.
        section.replace(section.find(line), line.size(), std::string(value) + " storage maximum");
        const bool valid = std::string(value) == "0";
        EXPECT_EQ(basin.TryBuild(section), valid ? -1 : err::kControlValue);
        if (!valid) {
            const std::string message = "error in control file " + basin.model.settings.controlFileName +
                                        ", [interception_model]: \"storage maximum\" is " + value +
                                        "; it must be a finite number not below 0";
            EXPECT_TRUE(basin.model.Logged(DiagLine(0, message)));
        }
    }
}

// With flow control 0 the section may end after the time interval. No method is read, no grid is
// created, and a time step has to leave the potential transpiration at its 0.2.
TEST(Interception, SwitchedOffRegistersNothing)
{
    Basin basin;
    basin.Build("[interception_model]\n0 flow control parameter\n1440 time interval\n");
    EXPECT_EQ(basin.interception->GetMethod(), 0);
    EXPECT_EQ(basin.Data("throughfall0"), nullptr);
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
    EXPECT_EQ(basin.Grid("pot_transpiration1")[1][1], 0.2);
}

TEST(Interception, LayerGridsOnConsecutiveEntries)
{
    Basin basin;
    basin.Build(Basin::Section(1));
    // For each index the sequence is storage, evaporation, throughfall, with the totals (0) before
    // layer 1. The canopy grids are later expected right behind the last of these entries.
    const std::vector<std::string> names = {"interception_storage0", "interception_evaporation0", "throughfall0",
                                            "interception_storage1", "interception_evaporation1", "throughfall1"};
    const int first = basin.model.table.FindByGridName(names[0]);
    ASSERT_GT(first, 0);
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(basin.model.table[first + static_cast<int>(k)].gridName.value_or(""), names[k]);
    }
    EXPECT_EQ(basin.model.table[first].fileName, "istore.asc");
    // A layer's file name is made from the name in the control file, with _Layer_1 put before the
    // extension. The totals keep the name as given.
    EXPECT_EQ(basin.model.table[first + 3].fileName, "istore_Layer_1.asc");
    EXPECT_EQ(basin.model.table[first + 5].fileName, "through_Layer_1.asc");
}

// The start files are written in both rounds, so the round with read parameter 0 shows that
// existing files are ignored and the storage starts at 0.
TEST(Interception, ReadParameterStartsTheStoragesFromTheirFiles)
{
    for (const int readParameter : {0, 1}) {
        Basin basin;
        const std::string head = "ncols 3\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
        // The total and the layer have a file each, named as they are registered; both have to
        // exist when the read parameter is 1.
        for (const char* file : {"istore.asc", "istore_Layer_1.asc"}) {
            std::ofstream(basin.model.file(file)) << head << "0.5 0.5 0.5\n0.5 0.5 0.5\n0.5 0.5 0.5\n0.5 0.5 0.5\n";
        }
        basin.Build(Basin::Section(1, readParameter, basin.model.file("istore.asc")));
        const double expected = readParameter == 1 ? 0.5 : 0.0;
        EXPECT_EQ(basin.Data("interception_storage1")[2][2], expected) << readParameter;
        // Day 1 from that start: K 0.6, ETp 0.2.
        basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
        // Starting from 0.5 there is room for 0.1 of the 8 mm, so 7.9 overflows and 2 falls
        // directly: 9.9. Starting empty, 7.4 + 2 = 9.4. Either way the storage is full at 0.6
        // before 0.2 evaporates, so both rounds end at 0.4.
        EXPECT_NEAR(basin.Data("throughfall0")[2][2], readParameter == 1 ? 9.9 : 9.4, 1e-12);
        EXPECT_NEAR(basin.Data("interception_storage0")[2][2], 0.4, 1e-12);
    }
}

// One fraction grid for two layers has to stop the start; with both grids it runs. The step
// afterwards separates side by side from one above the other: had layer 2 taken layer 1's 9.4 as
// its input, it would pass on 0.2 x 9.4 + (0.8 x 9.4 - 0.6) = 8.8 instead of 9.4.
TEST(Interception, ArcVegNeedsEveryLayersFraction)
{
    Basin basin(2);
    basin.Register("ArcVeg_Fraction_1", 0.5);
    EXPECT_EQ(basin.TryBuild(Basin::Section(1) + "[ArcVegIntegration]\n1\n"), err::kArcVegFractions);
    EXPECT_TRUE(basin.model.Logged(DiagLine(
        0, "ERROR in initializing interception: [ArcVegIntegration] is active but there are no or not all fraction "
           "grids found as standard grids (ArcVeg_Fraction_1..n according to the number of land use layers)")));

    Basin both(2);
    both.Register("ArcVeg_Fraction_1", 0.5);
    both.Register("ArcVeg_Fraction_2", 0.5);
    EXPECT_EQ(both.TryBuild(Basin::Section(1) + "[ArcVegIntegration]\n1\n"), -1);
    EXPECT_EQ(both.interception->GetArcVegSwitch(), 1);
    both.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
    // Both layers take W = 10 over their halves: T_1 = T_2 = 9.4.
    EXPECT_NEAR(both.Data("throughfall0")[1][1], 9.4, 1e-12);
}

TEST(Interception, GlacierCellsPassTheInputOn)
{
    Basin basin;
    TestGrid& glacier = basin.Register("GlacierizedCells", 0.0);
    glacier[1][1] = 0.4;
    // A share above 1 has to count as a whole glacier, not as a weight of 1.5.
    glacier[1][2] = 1.5;
    basin.Build(Basin::Section(1));
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
    double** t0 = basin.Data("throughfall0");
    double** e0 = basin.Data("interception_evaporation0");
    double** s1 = basin.Data("interception_storage1");
    // The open 0.6 of the cell gives the usual 9.4 and the glacier passes the rain of 10 on
    // unchanged: 5.64 + 4.0 = 9.64.
    EXPECT_NEAR(t0[1][1], 0.6 * 9.4 + 0.4 * 10.0, 1e-12);
    // The grid holds the evaporation of the open part, not reduced by its share of 0.6. The share
    // enters only in the zone mean of the statistics below.
    EXPECT_NEAR(e0[1][1], 0.2, 1e-12);
    EXPECT_EQ(t0[1][2], 10.0);
    EXPECT_EQ(e0[1][2], 0.0);
    EXPECT_EQ(s1[1][2], 0.0);
    // The potential of the all-glacier cell stays.
    EXPECT_EQ(basin.Grid("pot_transpiration1")[1][2], 0.2);
    // The module is taken down before its statistics file is read. The reset keeps the destructor
    // of Basin from calling DeleteModule a second time.
    basin.interception->DeleteModule();
    basin.interception.reset();
    // Evaporation of the zone: 10 cells of 0.2, the 40 % cell 0.2 with
    // weight 0.6, its glacier part and the whole glacier cell 0 with
    // weight 0.4 and 1: (10 x 0.2 + 0.6 x 0.2) / 12.
    std::ifstream in(basin.model.file("ievap.stat"));
    std::string line, last;
    while (std::getline(in, line)) last = line;
    // 2.12 / 12 is 0.176667 as text, of which the first six characters, 0.1766, are looked for in
    // the last line. Leaving the later digits out keeps their rounding from deciding the test.
    EXPECT_NE(last.find(std::to_string(2.12 / 12.0).substr(0, 6)), std::string::npos) << last << testsupport::ReadFile(basin.model.file("ievap.stat"));
}

TEST(Interception, GlacierMovedBetweenStepsIsBookedAndBlendedWhereItIsNow)
{
    // An all-glacier cell in row 1, then in row 4 instead: each step books
    // the glacier cell's evaporation as 0 and passes the input on where the
    // glacier is in that step, and computes the cell it left.
    Basin basin;
    TestGrid& glacier = basin.Register("GlacierizedCells", 0.0);
    glacier[1][2] = 1.5;
    basin.Build(Basin::Section(1));
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
    // The share moves while the module is running, without a new start. A module that remembered
    // the glacier cells from its start would still pass the input on in cell (1, 2).
    glacier[1][2] = 0.0;
    glacier[4][3] = 1.5;
    // The evapotranspiration model's potential of the new step.
    basin.Grid("pot_transpiration0").Fill(0.2);
    basin.Grid("pot_transpiration1").Fill(0.2);
    basin.interception->DoTimeStep(ModelDate{2021, 3, 2, 0, 0});
    double** t0 = basin.Data("throughfall0");
    double** e0 = basin.Data("interception_evaporation0");
    // This cell was open in the first step and stored 0.4 then. As a glacier it still gives
    // exactly the input of 10, without a part from that store.
    EXPECT_EQ(t0[4][3], 10.0);
    EXPECT_EQ(e0[4][3], 0.0);
    // The freed cell stored nothing as a glacier, so it starts empty and gives 9.4. The cells that
    // were open in both steps start the second one with 0.4 and give 7.8 + 2 = 9.8.
    EXPECT_NEAR(t0[1][2], 9.4, 1e-12);
    EXPECT_NEAR(e0[1][2], 0.2, 1e-12);
    basin.interception->DeleteModule();
    basin.interception.reset();
    // Both steps: 11 cells of 0.2 and one of 0, (11 x 0.2) / 12.
    std::ifstream in(basin.model.file("ievap.stat"));
    std::vector<std::string> lines;
    // All lines are kept because both steps are compared: the last two lines are the two days. The
    // mean expected in each is 2.2 / 12, looked for as 0.1833.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    const std::string mean = std::to_string(2.2 / 12.0).substr(0, 6);
    EXPECT_NE(lines[lines.size() - 2].find(mean), std::string::npos) << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find(mean), std::string::npos) << lines.back();
}

TEST(Interception, OneLayerTotalsAreTheLayersWhateverTheTotalsGridsHeld)
{
    // With one layer the cell's totals follow the layer alone: what the
    // totals' storage and potential grids held before the step changes
    // nothing.
    for (const int method : {1, 2}) {
        Basin basin;
        basin.Build(Basin::Section(method));
        // Values far from the layer's own: 7.0 and 0.01 against 0.2 for the potentials, and 99 for
        // the storage. If the step used any of them, the totals would visibly leave the layer's
        // values.
        basin.Grid("pot_transpiration0").Fill(7.0);
        basin.Grid("potential_InterceptionEvap0").Fill(0.01);
        double** s0 = basin.Data("interception_storage0");
        for (int row = 1; row <= kRows; ++row) {
            for (int column = 1; column <= kColumns; ++column) s0[row][column] = 99.0;
        }
        basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
        for (const char* name : {"interception_storage", "interception_evaporation", "throughfall"}) {
            double** total = basin.Data(std::string(name) + "0");
            double** layer = basin.Data(std::string(name) + "1");
            for (int row = 1; row <= kRows; ++row) {
                for (int column = 1; column <= kColumns; ++column) {
                    // Compared exactly, not within a tolerance: with one layer the total has to be
                    // the layer's value itself and not the result of a sum or a mean.
                    EXPECT_EQ(total[row][column], layer[row][column]) << method << " " << name;
                }
            }
        }
        // The total potential also follows the layer after the step, so the 7.0 set above must be
        // gone.
        EXPECT_EQ(basin.Grid("pot_transpiration0")[2][2], basin.Grid("pot_transpiration1")[2][2]) << method;
        // The layer: 0.8 x 10 mm fill a storage of 0.3 x 2, 0.2 evaporates.
        EXPECT_NEAR(basin.Data("interception_storage1")[2][2], 0.4, 1e-12) << method;
        EXPECT_NEAR(basin.Data("interception_evaporation1")[2][2], 0.2, 1e-12) << method;
    }
}

// Tracers: 1 radioactive and evaporating, 2 neither.
struct TracerBasin : Basin {
    // Tracers are counted from 1, so the vector has three entries and entry 0 stays unused. The
    // two differ in what they store: the storage grid of tracer 1 holds a concentration, that of
    // tracer 2 an amount (concentration times mm).
    TracerBasin() : Basin(1)
    {
        tracers.resize(3);
        for (int t = 1; t <= 2; ++t) {
            TracerSettings& s = tracers[static_cast<size_t>(t)];
            s.name = t == 1 ? "rad" : "chl";
            s.path = model.file("");
            s.statext = "sta";
            s.gridext = "asc";
            s.statcode = 0;
            s.gridcode = 0;
        }
        tracers[1].radioactive = 1;
        tracers[1].evaporating = 1;
        tracers[1].half_time = 2.0;
        // Limits the concentration at which tracer 2 leaves the storage with the overflow: 7.4 mm
        // can take along at most 7.4 x 0.5 = 3.7.
        tracers[2].max_conc = 0.5;
    }
    // Call it after Build, once the input flux grids are registered. Success is 0 here, while
    // TryBuild reports it as -1; the start value of -1 therefore cannot pass for success.
    int InitTracers()
    {
        int error = -1;
        interception->InitTracers(error, 2, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
        return error;
    }
};

TEST(Interception, TracerInputIsTheFirstFluxGridThatExists)
{
    // Without a single flux grid for the tracers the initialization has to fail, although the
    // module itself has started.
    TracerBasin none;
    none.Build(Basin::Section(1));
    EXPECT_EQ(none.InitTracers(), err::kGridRequired);

    TracerBasin basin;
    basin.Register("concflux_tracer_1_input", 3.0);
    basin.Register("concflux_tracer_2_input", 3.0);
    basin.Grid("precipitation")[1][1] = 10.0;
    basin.Build(Basin::Section(1));
    ASSERT_EQ(basin.InitTracers(), 0);
    double** c1 = basin.Data("concstor_tracer_1_interception_model");
    double** c2 = basin.Data("concstor_tracer_2_interception_model");
    double** f1 = basin.Data("concflux_tracer_1_interception_model");
    double** f2 = basin.Data("concflux_tracer_2_interception_model");
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(f2, nullptr);
    // The same 2.0 means different things. For tracer 1 it is a concentration in an empty storage
    // and so no mass at all; for tracer 2 it is an amount that counts in full.
    c1[1][1] = 2.0;
    c2[1][1] = 2.0;
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});

    // S 0 before, K 0.6, W 10, VCF 0.8: filled 8, overflow 7.4, direct 2,
    // throughfall 9.4; half-life 2 days, a daily step.
    const auto mean = [](double a, double b, double c, double d) { return c + d != 0 ? (a * c + b * d) / (c + d) : 0; };
    const double decay = std::pow(0.5, 1.0 / 2.0);
    // The decayed old concentration, 2 x 0.7071 = 1.414, gets the weight of the storage before the
    // step, which is 0. The result is the input's concentration of 3.
    const double c = mean(2.0 * decay, 3.0, 0.0, 8.0);
    EXPECT_NEAR(c1[1][1], c, 1e-12);
    EXPECT_NEAR(f1[1][1], mean(c, 3.0, 7.4, 2.0), 1e-12);
    const double amount = 2.0 + 3.0 * 8.0;
    // The amount is 2 + 3 x 8 = 26. Its share in the overflow would be 7.4 / 8 x 26 = 24.05, but
    // the limit allows only 3.7, so 22.3 stay in the storage. The throughfall then carries (3 x 2
    // + 3.7) / 9.4, about 1.03.
    const double moved = std::min(7.4 * 0.5, 7.4 / 8.0 * amount);
    EXPECT_NEAR(c2[1][1], amount - moved, 1e-12);
    EXPECT_NEAR(f2[1][1], (3.0 * 2.0 + moved) / 9.4, 1e-12);
}

// The tracers' mass over three steps of rain, a dry step and rain again,
// for one and two layers, with cells of glacier share 0.4 and 1 and an
// input from outside or from irrigation: every step the storages' change
// is what came in less what left; what the throughfall grid carries at its
// concentration is what the model gave; an all-glacier cell passes the
// input's concentration on (it used to keep a value of its own), a partial
// one the mix of its open part's throughfall and the input over the glacier.
// Without a snow model below, the snow the crowns drop is in the throughfall
// at the value it left them with.
TEST(Interception, TracerMassBalanceClosesInEveryStep)
{
    struct Case {
        const char* name;
        int layers;
        bool glaciers;
        const char* input;  // the flux grid the tracers take
        bool canopy;        // method 21: snow in the crowns
        bool snowBelow = true;  // a snow model takes the snow the crowns drop
    };
    const Case cases[] = {
        {"one layer", 1, false, "input", false},
        {"one layer with glaciers", 1, true, "input", false},
        {"two layers with glaciers, irrigated", 2, true, "irrigation", false},
        {"snow in the crowns, with glaciers", 1, true, "input", true},
        {"snow in the crowns without a snow model, with glaciers", 1, true, "input", true, false},
    };
    // 1 mm on a cell of 100 m x 100 m is 10 cubic metres. The module reports its masses per
    // volume, so the sums taken from the grids are brought to the same unit.
    constexpr double kCubicMetresPerMm = 100.0 * 100.0 / 1000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TracerBasin basin;
        // TracerBasin sets up one layer only, so the second is added here, before Build. Its leaf
        // area of 1 and coverage of 0.5 differ from layer 1, so mixing the layers up changes the
        // sums.
        if (c.layers > 1) {
            basin.multilayer.resize(2);
            basin.multilayer[0].code = 1;
            basin.multilayer[1].layerCount = c.layers;
            basin.model.settings.multilayerTable = basin.multilayer.data();
            for (const std::string n : {"2"}) {
                basin.Register("landuse" + n, 1.0);
                basin.Register("leaf_area_index" + n, 1.0);
                basin.Register("vegetation_coverage_degree" + n, 0.5);
                basin.Register("RoughnessLength" + n, 0.1);
                basin.Register("SurfaceCanopyResistance" + n, 60.0);
                basin.Register("SurfaceIntercepResistance" + n, 0.0);
                basin.Register("pot_transpiration" + n, 0.2);
                basin.Register("potential_InterceptionEvap" + n, 0.2);
                basin.Register("real_transpiration" + n, 0.0);
            }
        }
        if (c.glaciers) {
            TestGrid& glacier = basin.Register("GlacierizedCells", 0.0);
            // These two shares appear again as numbers in the open share of the sums below and
            // have to be changed together with it.
            glacier[1][1] = 1.0;
            glacier[2][3] = 0.4;
        }
        for (int t = 1; t <= 2; ++t) {
            TestGrid& input = basin.Register("concflux_tracer_" + std::to_string(t) + "_" + c.input, 0.0);
            for (int r = 1; r <= kRows; ++r) {
                // Differs by tracer, row and column, for example 0.85 for tracer 1 in cell (1, 1).
                // A value taken from a wrong cell or tracer then shows in the balance, which a
                // uniform input would hide.
                for (int col = 1; col <= kColumns; ++col) input[r][col] = 0.5 * t + 0.25 * r + 0.1 * col;
            }
        }
        if (c.canopy) basin.AddCanopyInputs(false);
        basin.Build(Basin::Section(c.canopy ? 21 : 1));
        basin.interception->SetSnowBelowCanopy(c.snowBelow);
        ASSERT_EQ(basin.InitTracers(), 0);
        TestGrid& rain = basin.Grid("precipitation");
        double** throughfall = basin.Data("throughfall0");
        double** storage = basin.Data(c.layers == 1 ? "interception_storage1" : "interception_storage0");
        double held[3] = {0.0, 0.0, 0.0};
        // A wet step fills the storages, a dry one checks evaporation and decay without any input,
        // and the last adds rain to storages that already hold tracer.
        const double amounts[] = {10.0, 0.0, 3.0};
        for (int step = 0; step < 3; ++step) {
            rain.Fill(amounts[step]);
            // One cell gets half the rain, so that the water differs between cells as well as the
            // concentrations.
            rain[3][2] = amounts[step] / 2.0;
            // Snow in the crowns, then a thaw that unloads them.
            if (c.canopy) basin.Grid("temperature").Fill(step < 2 ? -5.0 : 3.0);
            // The evapotranspiration model sets the potential anew each step.
            for (int l = 0; l <= c.layers; ++l) basin.Grid("pot_transpiration" + std::to_string(l)).Fill(0.2);
            basin.interception->DoTimeStep(ModelDate{2021, 3, 1 + step, 0, 0});
            for (int t = 1; t <= 2; ++t) {
                SCOPED_TRACE("step " + std::to_string(step) + ", tracer " + std::to_string(t));
                // Asked once per tracer in each step. The flows are those of this step alone,
                // while mass.held is the state at its end.
                const TracerMass mass = basin.interception->ReportTracerMass(t);
                const std::string n = std::to_string(t);
                double** input = basin.Data("concflux_tracer_" + n + "_" + c.input);
                double** flux = basin.Data("concflux_tracer_" + n + "_interception_model");
                double** stored = basin.Data("concstor_tracer_" + n + "_interception_model");
                // The tracer grids of the crowns' snow are looked up only for the canopy case; the
                // other cases leave the loop before these pointers are used.
                double** crowns = c.canopy ? basin.Data("_CONC_CANOPY_" + n + "_") : nullptr;
                double** unload = c.canopy ? basin.Data("_CONC_UNLOAD_" + n + "_") : nullptr;
                double in = 0.0;
                double given = 0.0;
                double kept = 0.0;
                for (int r = 1; r <= kRows; ++r) {
                    for (int col = 1; col <= kColumns; ++col) {
                        in += rain[r][col] * input[r][col] * kCubicMetresPerMm;
                        // Taken over the whole cell, because throughfall0 already contains the
                        // input that fell on the glacier share. The stores below count only for
                        // the open share.
                        given += throughfall[r][col] * flux[r][col] * kCubicMetresPerMm;
                        const double open = !c.glaciers ? 1.0 : r == 1 && col == 1 ? 0.0 : r == 2 && col == 3 ? 0.6 : 1.0;
                        // Tracer 1 is stored as a concentration and has to be multiplied by the
                        // water held; tracer 2 is already an amount. The crowns' snow below
                        // follows the same rule with its load.
                        kept += open * (t == 1 ? stored[r][col] * storage[r][col] : stored[r][col]) * kCubicMetresPerMm;
                        if (!c.canopy) continue;
                        const double load = basin.Data("Snow_canopy_load")[r][col];
                        kept += open * (t == 1 ? crowns[r][col] * load : crowns[r][col]) * kCubicMetresPerMm;
                        // With a snow model the dropped snow leaves on its own path and is added
                        // to what was given. Without one it is already part of throughfall0 and
                        // would be counted twice.
                        if (!c.snowBelow) continue;
                        given += open * basin.Data("Snow_canopy_unload_solid")[r][col] * unload[r][col] *
                                 kCubicMetresPerMm;
                    }
                }
                if (c.glaciers && amounts[step] > 0.0) {
                    EXPECT_DOUBLE_EQ(flux[1][1], input[1][1]);
                }
                const bool outside = std::string(c.input) == "input";
                // Input from outside is booked as entered, irrigation as received from another
                // part of the model; the other one has to stay at 0. In the dry step the input and
                // with it the tolerance are 0, so the booked mass has to be exactly 0.
                EXPECT_NEAR(outside ? mass.entered : mass.received, in, 1e-12 * in);
                EXPECT_EQ(outside ? mass.received : mass.entered, 0.0);
                EXPECT_NEAR(mass.given, given, 1e-12 * std::max(given, 1.0));
                EXPECT_NEAR(mass.held, kept, 1e-12 * std::max(kept, 1.0));
                // The glacier shares do not change in this test, so nothing may be booked as
                // buried.
                EXPECT_EQ(mass.left, 0.0);
                // Tracer 1 evaporates and decays, tracer 2 does neither.
                // Under snowy crowns in saturated air nothing evaporates.
                if (c.canopy && step < 2) {
                    EXPECT_NEAR(mass.evaporated, 0.0, 1e-9);
                } else {
                    EXPECT_EQ(mass.evaporated > 0.0, t == 1);
                }
                // Decay acts on what the storage held before the step. In the first step that is
                // nothing, so it can show only from the second step on.
                EXPECT_EQ(mass.decayed > 0.0, t == 1 && step > 0);
                const double change = mass.held - held[t];
                const double flows = mass.entered + mass.received - mass.given - mass.evaporated - mass.decayed;
                // held[t] is the mass at the end of the step before, 0 at the start. Comparing
                // step by step keeps errors of opposite sign in different steps from cancelling.
                // The tolerance grows with the largest mass involved but not below that of 1.
                EXPECT_NEAR(change, flows, 1e-12 * std::max({in, given, mass.held, 1.0}));
                held[t] = mass.held;
            }
        }
    }
}

// The yearly update of dynamic glaciers moves a cell's share at the end of
// the run's first step (0.4 glacier to 0.7, or to 0.1): the first report
// books what it buried of the open share's stores as left and what it
// freed as entered, from the shares the run started with, as it does at an
// update after any later step. A run continued from its state right before
// the update so books what the unbroken run books; every tracer's mass
// closes across the step.
TEST(Interception, TheFirstReportBooksTheShareMovedSinceTheStart)
{
    constexpr double kCubicMetresPerMm = 100.0 * 100.0 / 1000.0;
    struct Case {
        const char* name;
        double after;  // the glacier share the update leaves
        bool buried;
    };
    for (const Case& c : {Case{"buried", 0.7, true}, Case{"freed", 0.1, false}}) {
        SCOPED_TRACE(c.name);
        TracerBasin basin;
        TestGrid& glacier = basin.Register("GlacierizedCells", 0.0);
        glacier[2][3] = 0.4;
        for (int t = 1; t <= 2; ++t) basin.Register("concflux_tracer_" + std::to_string(t) + "_input", 1.0 + t);
        basin.Build(Basin::Section(1));
        ASSERT_EQ(basin.InitTracers(), 0);
        // Fixes the state the first report compares with, here the share of 0.4. It has to come
        // before the first step and before the share moves.
        basin.interception->StartTracerMass();
        basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
        // Moved after the step and before the report, at the point where the yearly update falls.
        // The step itself still ran with 0.4.
        glacier[2][3] = c.after;
        double** storage = basin.Data("interception_storage1");
        for (int t = 1; t <= 2; ++t) {
            SCOPED_TRACE("tracer " + std::to_string(t));
            const TracerMass mass = basin.interception->ReportTracerMass(t);
            const double rain = 10.0 * (1.0 + t) * kRows * kColumns * kCubicMetresPerMm;
            const double stored = basin.Data("concstor_tracer_" + std::to_string(t) + "_interception_model")[2][3];
            const double amount = (t == 1 ? stored * storage[2][3] : stored) * kCubicMetresPerMm;
            // Both cases move 0.3 of the cell, from 0.4 to 0.7 or to 0.1, so the same part of the
            // store is booked, once as left and once as entered.
            const double moved = std::abs(c.after - 0.4) * amount;
            // Without tracer in the cell's store both bookings would be 0 and the checks below
            // would pass without having tested anything.
            ASSERT_GT(moved, 0.0);
            EXPECT_NEAR(mass.left, c.buried ? moved : 0.0, 1e-12 * rain);
            EXPECT_NEAR(mass.entered, rain + (c.buried ? 0.0 : moved), 1e-12 * rain);
            const double flows =
                mass.entered + mass.received - mass.left - mass.given - mass.evaporated - mass.decayed;
            // The storages started empty, so the mass held equals the sum of all flows. Unlike in
            // the balance above, the buried mass has to be taken off here.
            EXPECT_NEAR(mass.held, flows, 1e-12 * rain);
        }
    }
}

// ------------------------------------------------------------ snow canopy

using Grid = interzeptionsmodellklasse::CanopyGrid;

// The sequence is that of the CanopyGrid enumeration, because the tests turn the position in this
// list into its value. The first eleven exist from method 21 on, the last four only with the
// energy balance.
const std::vector<std::string> kCanopyGridNames = {
    "Snow_canopy_load",     "Snow_canopy_albedo", "Snow_canopy_age",          "Snow_canopy_sublim",
    "Snow_canopy_unload_solid", "Snow_canopy_unload_liquid", "Snow_canopy_temperature", "Snow_canopy_rh",
    "Snow_canopy_rad",      "Snow_canopy_wind",   "Snow_canopy_IR_radiation", "Canopy_Energy_balance",
    "CEB_Canopy_Temperature", "CEB_Canopy_Temperature_Old", "CEB_DUMMY"};

TEST(InterceptionCanopy, CanopyGridsFollowTheLayerGrids)
{
    for (const int method : {21, 32}) {
        Basin basin;
        basin.AddCanopyInputs(method >= 31);
        basin.Build(Basin::Section(method));
        const size_t count = method >= 31 ? 15 : 11;
        const int first = basin.model.table.FindByGridName(kCanopyGridNames[0]);
        // throughfall1 is the last of the layer grids when there is one layer, so the canopy grids
        // follow without a gap.
        EXPECT_EQ(first, basin.model.table.FindByGridName("throughfall1") + 1) << method;
        for (size_t k = 0; k < kCanopyGridNames.size(); ++k) {
            const int index = first + static_cast<int>(k);
            if (k < count) {
                EXPECT_EQ(basin.model.table[index].gridName.value_or(""), kCanopyGridNames[k]) << method;
                EXPECT_EQ(basin.interception->GetCanopyGridIndex(static_cast<Grid>(k)), index);
            } else {
                // Without the energy balance its four grids must not exist: the table does not
                // find them and the module gives 0, the index of no grid.
                EXPECT_EQ(basin.model.table.FindByGridName(kCanopyGridNames[k]), 0) << kCanopyGridNames[k];
                EXPECT_EQ(basin.interception->GetCanopyGridIndex(static_cast<Grid>(k)), 0);
            }
        }
        EXPECT_EQ(basin.model.table[first].fileName, "scn_load.asc");
        EXPECT_EQ(basin.model.table[first + 6].fileName, "scn_t.asc");
        // The control file has no entry for this grid. It is the one canopy grid with a fixed file
        // name, which is why eleven grids are registered for ten entries.
        EXPECT_EQ(basin.model.table[first + 10].fileName, "SCN_IR");
        // Start: albedo 0.2, the others 0.
        EXPECT_EQ(basin.Data("Snow_canopy_albedo")[2][2], 0.2);
        EXPECT_EQ(basin.Data("Snow_canopy_load")[2][2], 0.0);
        ASSERT_NE(basin.interception->GetTemperatureHistory(), nullptr);
    }
    Basin plain;
    plain.Build(Basin::Section(12));
    EXPECT_EQ(plain.Data("Snow_canopy_load"), nullptr);
    EXPECT_EQ(plain.interception->GetTemperatureHistory(), nullptr);
}

// Method 31 on the first day: the forest cells as under the canopy model,
// cell (1, 1) with LAI 0.5 below the minimum LAI 1, cell (2, 2) with snow on
// the ground.
TEST(InterceptionCanopy, Method31FirstDay)
{
    Basin basin;
    basin.AddCanopyInputs(true);
    basin.Grid("leaf_area_index1")[1][1] = 0.5;
    basin.Grid("snow_storage_total")[2][2] = 50.0;
    basin.Build(Basin::Section(31));
    basin.interception->SetRainSnowSplit(1.0, 0.0);
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});

    const auto at = [&](const char* name, int r, int c) { return basin.Data(name)[r][c]; };
    // The load rises from 0 by 0.7 x 17.6 x (1 - exp(-10 / 17.6)) = 5.34005. The rest of the 10
    // mm, 4.65995, drops as solid snow, so load and unload add up to the input.
    EXPECT_NEAR(at("Snow_canopy_load", 3, 1), 5.34005, 1e-5);
    EXPECT_NEAR(at("Snow_canopy_unload_solid", 3, 1), 4.65995, 1e-5);
    EXPECT_EQ(at("Snow_canopy_unload_liquid", 3, 1), 0.0);
    EXPECT_EQ(at("Snow_canopy_sublim", 3, 1), 0.0);
    EXPECT_NEAR(at("Snow_canopy_temperature", 3, 1), -3.41329, 1e-5);
    EXPECT_NEAR(at("Snow_canopy_rh", 3, 1), 1.0, 1e-12);
    EXPECT_NEAR(at("Snow_canopy_wind", 3, 1), 0.473856, 1e-6);
    EXPECT_EQ(at("Canopy_Energy_balance", 3, 1), 0.0);
    // Without snow on the ground the energy balance is not solved and the temperature is that of
    // the canopy model: -3.41329 + 273.16 = 269.74671. The open-field cell below is converted with
    // 273.15, so the two expectations must not share one constant.
    EXPECT_NEAR(at("CEB_Canopy_Temperature", 3, 1), 269.746709, 1e-6);
    EXPECT_NEAR(at("CEB_Canopy_Temperature_Old", 3, 1), 269.746709, 1e-6);
    EXPECT_EQ(at("CEB_DUMMY", 3, 1), 0.0);
    // Only the liquid part enters the storage.
    EXPECT_EQ(at("throughfall0", 3, 1), 0.0);
    EXPECT_EQ(at("interception_storage0", 3, 1), 0.0);

    // Below the thresholds: the open field, T + 273.15, and the storage
    // takes the whole input (K = 0.15): T = 2 + (8 - 0.15).
    EXPECT_DOUBLE_EQ(at("CEB_Canopy_Temperature", 1, 1), 268.15);
    EXPECT_DOUBLE_EQ(at("CEB_Canopy_Temperature_Old", 1, 1), 268.15);
    EXPECT_EQ(at("Canopy_Energy_balance", 1, 1), 0.0);
    // Below the minimum leaf area the crowns hold no snow. The whole 10 mm is handed on through
    // the liquid grid, also at -5 deg C, because the storage takes its input from there.
    EXPECT_EQ(at("Snow_canopy_unload_liquid", 1, 1), 10.0);
    EXPECT_EQ(at("Snow_canopy_albedo", 1, 1), 0.2);
    EXPECT_EQ(at("Snow_canopy_temperature", 1, 1), -5.0);
    EXPECT_NEAR(at("throughfall0", 1, 1), 9.85, 1e-12);

    // Snow on the ground: the solved canopy temperature, kept for the next
    // step.
    EXPECT_NE(at("Canopy_Energy_balance", 2, 2), 0.0);
    // Cell (3, 1) differs from this one only in having no snow on the ground, so a different
    // temperature shows that the balance was solved here.
    EXPECT_NE(at("CEB_Canopy_Temperature", 2, 2), at("CEB_Canopy_Temperature", 3, 1));
    EXPECT_EQ(at("CEB_Canopy_Temperature_Old", 2, 2), at("CEB_Canopy_Temperature", 2, 2));
    // The dummy grid holds the difference between the canopy and the air, the latter being -5 +
    // 273.16 = 268.16.
    EXPECT_NEAR(at("CEB_DUMMY", 2, 2), at("CEB_Canopy_Temperature", 2, 2) - 268.16, 1e-9);
}

// The snow the crowns drop goes to the snow model; without one it joins the
// cell's throughfall ("throughfall0"), which the soil then takes, while the
// layers' own throughfalls stay their storages' overflow. The crowns' grids
// are the same either way. A cell with a glacier share drops its open
// part's snow only.
TEST(InterceptionCanopy, WithoutASnowModelTheCrownsSnowFallsThrough)
{
    for (const int layers : {1, 2}) {
        // Keeps the crowns' results of both runs by the snow model switch, to be compared exactly
        // at the end: the switch may only change where the dropped snow goes.
        std::map<bool, std::map<std::string, double>> seen;
        for (const bool snowBelow : {true, false}) {
            SCOPED_TRACE(std::to_string(layers) + " layers, snow model " + (snowBelow ? "on" : "off"));
            Basin basin(layers);
            basin.AddCanopyInputs(false, layers);
            basin.Register("GlacierizedCells", 0.0)[2][3] = 0.4;
            basin.Build(Basin::Section(21));
            basin.interception->SetRainSnowSplit(1.0, 0.0);
            basin.interception->SetSnowBelowCanopy(snowBelow);
            basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
            const auto at = [&](const std::string& name, int r, int c) { return basin.Data(name)[r][c]; };
            const double unloaded = at("Snow_canopy_unload_solid", 3, 1);
            ASSERT_GT(unloaded, 1.0);
            ASSERT_EQ(at("Snow_canopy_unload_liquid", 3, 1), 0.0);
            EXPECT_EQ(at("throughfall0", 3, 1), snowBelow ? 0.0 : unloaded);
            // The glacier share passes 0.4 x 10 = 4 on in both runs. The snow of cell (3, 1)
            // serves for the open share, as both have the same inputs; with one layer that adds
            // 0.6 x 4.65995, giving about 6.796 without a snow model.
            EXPECT_NEAR(at("throughfall0", 2, 3), snowBelow ? 0.4 * 10.0 : 0.4 * 10.0 + 0.6 * unloaded, 1e-12);
            for (int l = 1; l <= layers; ++l) EXPECT_EQ(at("throughfall" + std::to_string(l), 3, 1), 0.0) << l;
            for (const char* name : {"Snow_canopy_load", "Snow_canopy_unload_solid", "interception_storage0"}) {
                seen[snowBelow][name] = at(name, 3, 1);
            }
        }
        EXPECT_EQ(seen[true], seen[false]);
    }
}

// The snow canopy's humidity: above 1.5 (or no number) stops the step
// naming grid, cell, value and date; values in (1, 1.5] give what 1 gives.
TEST(InterceptionCanopy, HumidityAboveOneCountsAsOneAbove1Point5Stops)
{
    Basin basin;
    basin.AddCanopyInputs(false);
    TestGrid& humidity = basin.Grid("air_humidity");
    humidity[2][1] = 1.3;
    // The upper limit itself, which still has to be taken as 1.
    humidity[3][3] = 1.5;
    basin.Build(Basin::Section(21));
    basin.interception->SetRainSnowSplit(1.0, 0.0);
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
    for (const char* name : {"Snow_canopy_rh", "Snow_canopy_IR_radiation", "Snow_canopy_load", "Snow_canopy_sublim",
                             "Snow_canopy_temperature", "throughfall0", "interception_storage0"}) {
        for (const auto& [row, column] : {std::pair{2, 1}, std::pair{3, 3}}) {
            // Cell (1, 1) has a humidity of exactly 1 and the same inputs otherwise, so equal
            // results in every grid show that the limit acts before anything is computed from the
            // value.
            EXPECT_EQ(basin.Data(name)[row][column], basin.Data(name)[1][1]) << name << " " << row << " " << column;
        }
    }
    EXPECT_EQ(basin.Data("Snow_canopy_rh")[2][1], 1.0);
    // The limit must not be written back into the input, which other parts of the model read as
    // well.
    EXPECT_EQ(humidity[2][1], 1.3);

    humidity[4][2] = 80.0;
    EXPECT_EQ(CodeOf([&] { basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 1, 0}); }), err::kMeteoInputRead);
    EXPECT_TRUE(basin.model.Logged(DiagLine(0, "air_humidity holds 80 at row 4, column 2 on 1.3.2021 01:00: relative "
                                               "humidity is a fraction 0..1 (values up to 1.5 are taken as 1); is the "
                                               "input given in percent, without a scaling factor of 0.01?")));
}

TEST(InterceptionCanopy, TemperatureHistoryOnePushAnHour)
{
    Basin basin;
    basin.AddCanopyInputs(false);
    basin.Build(Basin::Section(21, 0, "istore.asc", 15));
    const GridStack* history = basin.interception->GetTemperatureHistory();
    ASSERT_NE(history, nullptr);
    // One day of steps: 1440 / 15 = 96. The capacity follows the time step although only one grid
    // an hour is added.
    EXPECT_EQ(history->Capacity(), 96);
    TestGrid& temperature = basin.Grid("temperature");
    const std::vector<std::pair<int, int>> counts = {{0, 1}, {15, 1}, {30, 1}, {45, 1}, {0, 2}};
    for (size_t k = 0; k < counts.size(); ++k) {
        // A different value in each step, -1 to -5, so the mean tells which temperatures the
        // history holds.
        temperature.Fill(-1.0 - static_cast<double>(k));
        const int hour = k < 4 ? 10 : 11;
        basin.interception->DoTimeStep(ModelDate{2021, 3, 1, hour, counts[k].first});
        // The steps at 10:15, 10:30 and 10:45 add nothing; the next grid comes with 11:00.
        EXPECT_EQ(history->Count(), counts[k].second) << hour << ":" << counts[k].first;
    }
    // The grids of 10:00 (-1) and 11:00 (-5).
    EXPECT_DOUBLE_EQ(history->CellMean(2, 2), -3.0);

    // 1440 / 60 = 24 and 1440 / 1440 = 1. A step of two days would give 0 by whole-number
    // division, but the history keeps at least one grid.
    for (const auto& [minutes, capacity] : {std::pair{60, 24}, std::pair{1440, 1}, std::pair{2880, 1}}) {
        Basin other;
        other.AddCanopyInputs(false);
        other.Build(Basin::Section(21, 0, "istore.asc", minutes));
        EXPECT_EQ(other.interception->GetTemperatureHistory()->Capacity(), capacity) << minutes;
    }
}

TEST(InterceptionCanopy, FailuresOfTheStart)
{
    struct Case {
        std::string name;
        // In the first case two grids are missing and the message names the albedo, which fixes
        // the order of the checks: albedo before snow storage.
        std::vector<std::string> without;  // energy-balance grids not registered
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no albedo (nor snow storage)", {"albedo", "snow_storage_total"},
         "Albedo not available in advanced snow interception model with canopy energy balance (should be available "
         "when an extended snow model is used)"},
        {"no snow storage", {"snow_storage_total"},
         "total snow storage not available in advanced snow interception model with canopy energy balance (use any "
         "snow model to have this grid been created for you)"},
        {"no surface temperature", {"surftemp"},
         "snow surface temperatur not available in advanced snow interception model with canopy energy balance (in "
         "snow model, an energy balance approach should be used)"},
    };
    for (const Case& c : cases) {
        Basin basin;
        // Called without the energy balance, so that the loop below can register its three grids
        // except those the case leaves out.
        basin.AddCanopyInputs(false);
        for (const char* name : {"albedo", "snow_storage_total", "surftemp"}) {
            if (std::find(c.without.begin(), c.without.end(), name) == c.without.end()) basin.Register(name, 0.0);
        }
        EXPECT_EQ(basin.TryBuild(Basin::Section(31)), err::kCanopySnowGrid) << c.name;
        EXPECT_TRUE(basin.model.Logged(DiagLine(0, c.message))) << c.name;
    }

    // The grid table filled up to entry 990: the layer grids take 991 to
    // 996, the canopy grids find no start up to 985.
    Basin full;
    full.AddCanopyInputs(false);
    for (int index = 1; index <= 990; ++index) {
        // An entry counts as taken once it has a file name. Entries that already have one keep it,
        // so the inputs needed by the module stay in place.
        if (!full.model.table[index].fileName) full.model.table[index].fileName = "filler" + std::to_string(index);
    }
    EXPECT_EQ(full.TryBuild(Basin::Section(21)), err::kNoFreeGrid);
    EXPECT_TRUE(full.model.Logged(DiagLine(0, "no free grid left1000")));

    // Entry 28 (the age grid's name) cannot be read.
    Basin cut;
    cut.AddCanopyInputs(false);
    const std::string section = Basin::Section(21);
    const size_t age = section.find("scn_age.asc");
    // If the name were not found, substr would return the whole section and the start would
    // succeed for a reason unrelated to this check.
    ASSERT_NE(age, std::string::npos);
    EXPECT_EQ(cut.TryBuild(section.substr(0, age)), err::kControlValue);
    EXPECT_TRUE(cut.model.Logged(DiagLine(0, "error in control file, name snow canopy age grid for ; "
                                             "interception_modelnot found!")));

    // A missing input of the snow canopy.
    Basin windless;
    // The same inputs as in AddCanopyInputs except wind_speed, so only that one can be the cause
    // of the failure.
    windless.Register("temperature", -5.0);
    windless.Register("AspectCorrectedGlobalRadiation", 0.0);
    windless.Register("air_humidity", 1.0);
    windless.Register("cloudiness", 0.5);
    EXPECT_EQ(windless.TryBuild(Basin::Section(21)), err::kGridRequired);
}

TEST(InterceptionCanopy, ReadParameterStartsTheCanopyStateFromItsFiles)
{
    const std::string head = "ncols 3\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
    // A whole grid file with one value in all cells. Its header has to match the size of the model
    // grid.
    const auto file = [&](double v) {
        const std::string row = std::to_string(v) + " " + std::to_string(v) + " " + std::to_string(v) + "\n";
        return head + row + row + row + row;
    };
    struct State {
        const char* grid;
        const char* file;
        double fromFile;
        double otherwise;
    };
    // For each state grid the value in its file and the one it has without reading. The two differ
    // in every line, so each grid shows which way it was started; the albedo is the one that does
    // not start at 0.
    const State states[] = {{"Snow_canopy_load", "scn_load.asc", 1.5, 0.0},
                            {"Snow_canopy_albedo", "scn_alb.asc", 0.6, 0.2},
                            {"Snow_canopy_age", "scn_age.asc", 2.0, 0.0},
                            {"CEB_Canopy_Temperature_Old", "ceb_old.asc", 270.0, 0.0}};
    for (const int readParameter : {0, 1}) {
        Basin basin;
        basin.AddCanopyInputs(true);
        for (const char* name : {"istore.asc", "istore_Layer_1.asc"}) {
            // The layer storages are read under the same parameter. They get 0 so that they start
            // empty in both rounds.
            std::ofstream(basin.model.file(name)) << file(0.0);
        }
        for (const State& state : states) std::ofstream(basin.model.file(state.file)) << file(state.fromFile);
        std::string section = Basin::Section(31, readParameter, basin.model.file("istore.asc"));
        for (const State& state : states) {
            const std::string plain = std::string(state.file) + "\n";
            // The names in the section are bare; reading needs the full path into the model's
            // folder. The line end belongs to the search text so that the name is replaced up to
            // the end of its line.
            section.replace(section.find(plain), plain.size(), basin.model.file(state.file) + "\n");
        }
        basin.Build(section);
        for (const State& state : states) {
            EXPECT_EQ(basin.Data(state.grid)[2][2], readParameter == 1 ? state.fromFile : state.otherwise)
                << state.grid << " " << readParameter;
        }
        basin.interception->SetRainSnowSplit(1.0, 0.0);
        basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
        const double load = readParameter == 1 ? 1.5 : 0.0;
        // The load grows towards 17.6 by what is still free: from 0 to about 5.340, from 1.5 to
        // about 6.385. The second value shows that the step goes on from the load read and does
        // not start over.
        EXPECT_NEAR(basin.Data("Snow_canopy_load")[2][2], load + 0.7 * (17.6 - load) * (1.0 - std::exp(-10.0 / 17.6)),
                    1e-9);
    }
}

// A whole glacier keeps its canopy store (load, albedo) but has the open
// field below the canopy: the air, humidity, wind and the water input.
TEST(InterceptionCanopy, WholeGlacierCellsKeepTheirCanopyStoreUnderTheOpenSky)
{
    Basin basin;
    basin.AddCanopyInputs(false);
    TestGrid& glacier = basin.Register("GlacierizedCells", 0.0);
    // Above 1 and so a whole glacier, next to a part glacier of 0.4 in the following cell, which
    // still has to run its canopy.
    glacier[1][2] = 1.5;
    glacier[1][3] = 0.4;
    basin.Build(Basin::Section(21));
    basin.interception->SetRainSnowSplit(1.0, 0.0);
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
    EXPECT_EQ(basin.Data("Snow_canopy_load")[1][2], 0.0);
    EXPECT_EQ(basin.Data("Snow_canopy_albedo")[1][2], 0.2);
    EXPECT_EQ(basin.Data("Snow_canopy_temperature")[1][2], -5.0);
    EXPECT_EQ(basin.Data("Snow_canopy_rh")[1][2], 1.0);
    // The wind of the input itself; under the forest canopy it is slowed to about 0.47.
    EXPECT_EQ(basin.Data("Snow_canopy_wind")[1][2], 2.0);
    // The water input passes through the liquid grid as a whole, although it falls as snow, and
    // nothing is booked as dropped by the crowns.
    EXPECT_EQ(basin.Data("Snow_canopy_unload_liquid")[1][2], 10.0);
    EXPECT_EQ(basin.Data("Snow_canopy_unload_solid")[1][2], 0.0);
    EXPECT_EQ(basin.Data("throughfall0")[1][2], 10.0);
    // A part glacier runs the canopy; its glacier share passes P on.
    EXPECT_NEAR(basin.Data("Snow_canopy_load")[1][3], 5.34005, 1e-5);
    // The open 0.6 adds nothing: its input stays in the crowns or drops as solid snow, which goes
    // to the snow model and not into the throughfall.
    EXPECT_NEAR(basin.Data("throughfall0")[1][3], 0.4 * 10.0, 1e-12);
}

TEST(InterceptionCanopy, FlushAfterTwoStepsOfMethod31)
{
    Basin basin;
    basin.AddCanopyInputs(true);
    basin.Build(Basin::Section(31));
    basin.interception->SetRainSnowSplit(1.0, 0.0);
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
    basin.interception->DoTimeStep(ModelDate{2021, 3, 2, 0, 0});
    // Writes the rows of the steps done so far while the module is still in place, so the files
    // can be read without DeleteModule.
    basin.interception->FlushStatistics();
    const auto rows = [&](const std::string& name) {
        int count = 0;
        for (const std::string& line : testsupport::ReadLines(basin.model.file(name))) {
            // A row of values starts with the year, with or without a blank before it. Header
            // lines do not and are left out of the count.
            if (line.rfind("2021", 0) == 0 || line.rfind(" 2021", 0) == 0) ++count;
        }
        return count;
    };
    for (const char* name : {"through.stat", "ievap.stat", "istore.stat", "through_Layer_1.stat", "ievap_Layer_1.stat",
                             "istore_Layer_1.stat", "scn_t.stat", "scn_rh.stat", "scn_rad.stat", "scn_wind.stat",
                             "scn_load.stat", "scn_age.stat", "scn_alb.stat", "scn_subl.stat", "scn_unload.stat",
                             "scn_liquid.stat", "ceb_bal.stat", "ceb_t.stat", "ceb_old.stat", "ceb_dummy.stat"}) {
        // One row per step in every file, for the totals, the layer, the canopy and the energy
        // balance alike. A grid whose statistics were skipped or written twice in a step would
        // give another number than 2.
        EXPECT_EQ(rows(name), 2) << name << "\n" << testsupport::ReadFile(basin.model.file(name));
    }
    const auto header = testsupport::ReadLines(basin.model.file("scn_age.stat"));
    ASSERT_GT(header.size(), 1u);
    EXPECT_EQ(header[1], "SCN_AGE_Number_of_time_steps_per_day_submodel:interception_model");
}

}  // namespace

}  // namespace interzep_test
