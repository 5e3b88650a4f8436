// The surface-routing model's start-up on 5 x 5 cells of 10 m in one
// subbasin: its section, sub-step bounds, grids, statistics, hand-overs,
// tracers and release. The test registers the grids the settings, the soil
// sealing and the unsaturated zone would, and hands arrays of its own.
#include "lateral/surfrout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tables/landuse_table.h"
#include "tests/support/small_model.h"

namespace surfrout_test {

namespace {

using testsupport::CodeOf;
using testsupport::DiagLine;

// Rows and columns count from 1 to kSize, as in the model's own loops here; row 0 and column 0
// exist but carry no cell, hence the kSize + 1 sizes below.
constexpr int kSize = 5;
constexpr double kNodata = -9999.0;
const char* const kModule = "SurfaceRoutingModel";

// Keeps the values in nested vectors and offers them as the double** the grid table takes. The row
// pointers point into this object's own vectors, so they hold while the object lives; SurfaceBasin
// keeps each Field on the heap, where its address does not change.
class Field {
public:
    explicit Field(double fill = 0.0) : values_(kSize + 1, std::vector<double>(kSize + 1, fill)), rows_(kSize + 1)
    {
        for (int r = 0; r <= kSize; ++r) rows_[static_cast<size_t>(r)] = values_[static_cast<size_t>(r)].data();
    }
    double** data() { return rows_.data(); }
    double* operator[](int r) { return rows_[static_cast<size_t>(r)]; }

private:
    std::vector<std::vector<double>> values_;
    std::vector<double*> rows_;
};

// The section, line by line; a test changes what it needs.
struct Section {
    // The fields are texts, not numbers, so that a test can also put in what is no number ("x") or
    // leave a line blank ("").
    std::string moduleSwitch = "1";
    std::string method = "2";
    std::string minSubStep = "7";
    std::string maxSubStep = "1000";
    std::string readgrid = "0";
    std::string storageStatistic = "sstor.txt 1001";

    // The values carry no keys: their place in the text tells them apart, so a line added or
    // dropped here shifts the meaning of what follows. The switch, interval and method lines have
    // a trailing word after the value.
    std::string Text() const
    {
        return "[SurfaceRoutingModel]\n" + moduleSwitch + "       switch\n60      interval\n" + method +
               "       method\nqdsr.txt 1001\nqisr.txt 1001\nqbsr.txt 1001\nqgsr.txt 1001\nvelo.stk\n0\nflux.stk\n"
               "0\n0.0001\n20\n0.000001\n50\n" +
               minSubStep + "\n" + maxSubStep + "\n0.001\n1\n" + readgrid + "\n" + storageStatistic + "\n";
    }
};

// The basin: zone 1 everywhere but the north-west corner; the terrain
// z = 0.01 x^2 + 0.1 y, x and y in metres from the centre cell, y to the
// north.
struct SurfaceBasin {
    testsupport::SmallModel model{testsupport::SmallGrid{kSize, kSize, 0.0, 0.0, 10.0, kNodata}};
    // Owns the arrays behind the table entries, by name. A name may be registered once per basin:
    // a second Register would destroy the first Field while its earlier entry still pointed to it.
    std::map<std::string, std::unique_ptr<Field>> grids;
    // Counts from 1, which leaves 0 free as the "absent" answer of Entry. It follows the test's
    // own registrations alone; the routing then takes the entries from here on.
    int next = 1;
    // Declared last and so destroyed first, while the grids and the model it refers to still
    // exist.
    std::unique_ptr<surfaceroutingclass> routing;

    SurfaceBasin()
    {
        model.UseStatisticsRegistry();
        // The first list gives a zone code its subbasin, here code 1 to subbasin 1. The second has
        // one entry per subbasin after a blank entry 0; its 24 cells are the 25 of the grid less
        // the corner taken out below.
        model.UseZoneRanking({0, 1}, {{0, 0, 0, 1.0, 0}, {24, 24, 1, 1.0, 24}});
        model.WorkInFolder();
        Field& zones = Register("[zone_grid]", 1.0);
        zones[1][1] = kNodata;
        Field& z = Register("[elevation_model]", 0.0);
        for (int r = 1; r <= kSize; ++r) {
            for (int c = 1; c <= kSize; ++c) {
                const double x = (c - 3) * 10.0;
                const double y = (3 - r) * 10.0;
                // Rows count from the north, hence 3 - r for y. Cell (3, 4) has x = 10, y = 0 and
                // z = 1; cell (4, 3) has x = 0, y = -10 and z = -1; the centre cell lies at 0.
                z[r][c] = 0.01 * x * x + 0.1 * y;
            }
        }
        // The routing looks these grids up while it is built. FailuresStopWithTheirCodeAndMessage
        // takes away three of them, one at a time, and expects the build to stop.
        for (const char* name : {"SurfStorSiltingUp", "river_depth", "river_width", "directflow", "interflow"}) {
            Register(name, 0.0);
        }
    }
    // The pointer is null when a build stopped, since make_unique then never assigned it, and when
    // a test released the arrays itself and reset it. That reset keeps the release from running a
    // second time here.
    ~SurfaceBasin()
    {
        if (routing) routing->FreeArrays(false);
    }

    // Fills the next free table entry and returns the Field, so that a test can still change
    // single cells before Build. The reference stays good when the map grows, because the Field
    // lies on the heap.
    Field& Register(const std::string& name, double fill)
    {
        auto& grid = grids[name];
        grid = std::make_unique<Field>(fill);
        model.table[next].gridName = name;
        model.table[next].fileName = name + ".asc";
        model.table[next].data = grid->data();
        ++next;
        return *grid;
    }
    // Renames the entry instead of clearing it: the lookup by name fails, while the other entries
    // keep their indices and the array stays owned.
    void Unregister(const std::string& name)
    {
        for (int i = 1; i < next; ++i) {
            if (model.table[i].gridName == name) model.table[i].gridName = "removed_" + name;
        }
    }

    // All grids and settings must be in place before this call, as the constructor reads the
    // section, looks up its grids and fills its own. The interval of 60 minutes with one soil step
    // gives the 3600 s that the sub-step bounds must divide.
    void Build(const Section& section = {})
    {
        model.WriteControlFile(section.Text());
        routing = std::make_unique<surfaceroutingclass>(model.settings, kModule, 1);
    }
    int BuildCode(const Section& section = {})
    {
        return CodeOf([&] { Build(section); });
    }
    // The grid-table entry of a name, 0 when absent.
    int Entry(const std::string& name)
    {
        for (int i = 1; i < kGridTableEntries; ++i) {
            // A free entry holds an empty optional, which compares unequal to every string, so the
            // search passes over it.
            if (model.table[i].gridName == name) return i;
        }
        return 0;
    }
};

// Reads two lines into the same string and so drops the first. A missing file gives an empty text,
// and the comparison with a title then fails.
std::string SecondLine(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    return line;
}

}  // namespace

TEST(SurfaceRoutingStartUp, SubStepsBecomeFractionsOfTheSoilStep)
{
    struct Case {
        std::string minimum;
        std::string maximum;
        double shortest;
        double longest;
    };
    // A bound b becomes 3600 / n, where n is 3600 / b cut to a whole number and at least 1. For 7
    // that is 514.28, so n = 514 and 7.00389 s; for 1000 it is 3.6, so n = 3 and 1200 s; for 5000
    // it is 0.72, so n = 1 and 3600 s. The bounds 60 and 900 divide 3600 and stay.
    const Case cases[] = {
        {"7", "1000", 3600.0 / 514, 1200.0},
        {"7", "5000", 3600.0 / 514, 3600.0},
        {"60", "900", 60.0, 900.0},
    };
    for (const Case& c : cases) {
        SurfaceBasin basin;
        Section section;
        section.minSubStep = c.minimum;
        section.maxSubStep = c.maximum;
        basin.Build(section);
        EXPECT_DOUBLE_EQ(basin.routing->Settings().minSubStep, c.shortest) << c.maximum;
        EXPECT_DOUBLE_EQ(basin.routing->Settings().maxSubStep, c.longest) << c.maximum;
    }
    // A fresh basin with the default section, whose 7 and 1000 both need changing, so both
    // messages must appear.
    SurfaceBasin basin;
    basin.Build();
    const std::vector<std::string> messages = basin.model.Messages();
    const auto has = [&](const std::string& line) {
        return std::find(messages.begin(), messages.end(), line) != messages.end();
    };
    // The message shows 3600 / 514 with six significant digits, 7.00389.
    EXPECT_TRUE(has(DiagLine(2, "shortest allowed subtimestep changed from 7 to 7.00389. Must be integer fraction of "
                                "time step in seconds.")));
    EXPECT_TRUE(has(DiagLine(3, "longest allowed subtimestep changed from 1000 to 1200. Must be integer fraction of "
                                "time step in seconds.")));
}

TEST(SurfaceRoutingStartUp, TwelveGridsInOrderWithTheirStartValues)
{
    SurfaceBasin basin;
    // Code 1 in the land-use layer leads to the coefficients of entry 1; entry 0 has nothing but
    // its code set here.
    std::vector<LanduseTableEntry> landuse(2);
    landuse[0].code = 1;
    landuse[1].SR_K_ST = 25.0;
    basin.model.settings.landuseTable = landuse.data();
    Field& layer = basin.Register("landuse1", kNodata);
    // Column 2 alone gets a code. Cell (3, 3) therefore keeps the start value 10 from the
    // section-independent default, while (3, 2) takes 25 from the table.
    for (int r = 1; r <= kSize; ++r) layer[r][2] = 1.0;
    // Noted before Build, because the routing's own grids are expected in a row from this entry
    // on.
    const int first = basin.next;
    basin.Build();
    surfaceroutingclass& routing = *basin.routing;

    // A name's position is the value of its SurfaceGrid enumerator, which the checks below use as
    // the index; the two orders must stay the same.
    const std::vector<std::string> names = {
        "SurfaceRoutingVelocity",   "SurfaceRoutingFluxes",      "SurfaceRoutingWeights",
        "SurfaceRoutingHead",       "SurfaceRoutingHeadOld",     "SurfaceRoutingRoughnessX",
        "SurfaceRoutingRoughnessY", "SurfaceRoutingManningCoeff", "Plancurvature",
        "SurfaceRoutingQIn",        "SurfaceRoutingQOut",        "CriticalShearStress"};
    for (int i = 0; i < kSurfaceGridCount; ++i) {
        EXPECT_EQ(basin.model.table[first + i].gridName, names[static_cast<size_t>(i)]);
        EXPECT_EQ(routing.GridIndex(static_cast<SurfaceGrid>(i)), first + i) << names[static_cast<size_t>(i)];
    }
    EXPECT_EQ(basin.model.table[first].fileName, "velo.stk");
    EXPECT_EQ(basin.model.table[first + 1].fileName, "flux.stk");

    // (1, 1) lies outside the zones, (3, 3) is an own cell.
    for (const SurfaceGrid stack : {kVelocityStack, kFluxesStack, kWeightsStack}) {
        // Each cell of a stack has ten levels, 0 to 9. Inside the zones all of them start at 0,
        // outside all are nodata.
        for (int level = 0; level <= 9; ++level) {
            EXPECT_EQ(routing.Stack(stack)[3][3][level], 0.0) << names[stack] << " level " << level;
            EXPECT_EQ(routing.Stack(stack)[1][1][level], kNodata) << names[stack] << " level " << level;
        }
    }
    struct Start {
        SurfaceGrid grid;
        double inside;
        double outside;
    };
    // The value outside the zones is not the same for all grids: the two roughness grids and the
    // coefficient grid hold 0 there, the others nodata.
    const Start starts[] = {{kHeadGrid, 0, kNodata},       {kHeadOldGrid, 0, kNodata}, {kRoughnessXGrid, 10, 0},
                            {kRoughnessYGrid, 10, 0},      {kManningGrid, 10, 0},      {kInflowGrid, 0, kNodata},
                            {kOutflowGrid, 0, kNodata},    {kCriticalShearGrid, 0.9, kNodata}};
    for (const Start& s : starts) {
        EXPECT_EQ(routing.Grid(s.grid)[3][3], s.inside) << names[s.grid];
        EXPECT_EQ(routing.Grid(s.grid)[1][1], s.outside) << names[s.grid];
    }
    // The Strickler coefficient of the land use where a layer has a code.
    EXPECT_EQ(routing.Grid(kManningGrid)[3][2], 25.0);
}

TEST(SurfaceRoutingStartUp, PlanCurvatureOfTheTerrain)
{
    SurfaceBasin basin;
    basin.Build();
    double** curvature = basin.routing->Grid(kCurvatureGrid);
    for (int r = 2; r <= 4; ++r) {
        // With zx = 0.02 x and zy = 0.1 the expected value is 0.02 zy^2 / (zx^2 + zy^2). In the
        // centre column zx = 0, which gives 0.02; at x = 10 or -10, zx^2 = 0.04 and zy^2 = 0.01,
        // which gives 0.02 * 0.01 / 0.05 = 0.004.
        EXPECT_NEAR(curvature[r][3], 0.02, 1e-12) << r;
        EXPECT_NEAR(curvature[r][2], 0.004, 1e-12) << r;
        EXPECT_NEAR(curvature[r][4], 0.004, 1e-12) << r;
    }
    // Border cells in row order, each taking the cells filled before it.
    EXPECT_NEAR(curvature[1][1], 0.004, 1e-12);
    // The mean of the neighbours that already have a value: (1, 1) and (2, 2) with 0.004 each and
    // (2, 3) with 0.02. Cell (1, 1) came first and had (2, 2) alone, so it took 0.004, although it
    // lies outside the zones.
    EXPECT_NEAR(curvature[1][2], (0.004 + 0.004 + 0.02) / 3, 1e-12);

    // A plane: no curvature anywhere.
    SurfaceBasin plane;
    // The terrain has to be replaced before Build, which computes the curvature.
    Field& z = *plane.grids["[elevation_model]"];
    // These heights are multiples of 0.5 and exact in binary, so their second differences cancel
    // to exactly 0 and the check needs no tolerance.
    for (int r = 1; r <= kSize; ++r)
        for (int c = 1; c <= kSize; ++c) z[r][c] = 100.0 - r - 0.5 * c;
    plane.Build();
    for (int r = 1; r <= kSize; ++r)
        for (int c = 1; c <= kSize; ++c) EXPECT_EQ(plane.routing->Grid(kCurvatureGrid)[r][c], 0.0) << r << c;
}

TEST(SurfaceRoutingStartUp, GivenGridsAreUsedUnchangedAndNeverFreed)
{
    SurfaceBasin basin;
    Field& given = basin.Register("Plancurvature", 7.0);
    const int entry = basin.next - 1;
    basin.Build();
    // A negative index marks a grid that the table already held: its size is the entry, its sign
    // says that the routing does not own it. The same distinction decides below what the release
    // clears.
    EXPECT_EQ(basin.routing->GridIndex(kCurvatureGrid), -entry);
    EXPECT_EQ(basin.routing->Grid(kCurvatureGrid), given.data());
    EXPECT_EQ(given[3][3], 7.0);
    EXPECT_EQ(given[1][1], 7.0);

    // Read before the release, so that the entry of an owned grid can be looked at afterwards.
    const int velocity = basin.routing->GridIndex(kVelocityStack);
    basin.routing->FreeArrays(false);
    EXPECT_EQ(basin.model.table[entry].gridName, "Plancurvature");
    EXPECT_EQ(basin.model.table[entry].data, given.data());
    EXPECT_FALSE(basin.model.table[velocity].gridName.has_value());
    EXPECT_EQ(basin.Entry("SurfaceRoutingQIn"), 0);
    basin.routing.reset();
}

TEST(SurfaceRoutingStartUp, FiveStatisticsWithTheirTitles)
{
    SurfaceBasin basin;
    basin.model.UseStatisticsRegistry();
    basin.Build();
    // The headers are pending after the build and get written by this call, so the files can be
    // checked from here on.
    WritePendingStatisticHeaders(basin.model.registry.data(), kStatisticsRegistryCapacity);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"qdsr.txt", "Direct_Discharge_Surface_Routing"},
        {"qisr.txt", "Interflow_Surface_Routing"},
        {"qbsr.txt", "Baseflow_Surface_Routing"},
        {"qgsr.txt", "Total_Runoff_Surface_Routing"},
        {"sstor.txt", "Surface_Storage_in_SurfaceRouting_Module"}};
    for (const auto& [file, title] : files) {
        EXPECT_EQ(SecondLine(basin.model.file(file)), title + "_submodel:" + kModule) << file;
    }
    basin.routing->ResetStatistics();

    // Without the last line of the section: no surface-storage statistics.
    SurfaceBasin without;
    Section section;
    // A blank last line switches off the fifth statistic, index 4: its code stays 0 and its
    // pointer null. The fourth, index 3, must still be there.
    section.storageStatistic = "";
    without.Build(section);
    EXPECT_EQ(without.routing->Settings().statistics[4].code, 0);
    EXPECT_EQ(without.routing->Statistic(4), nullptr);
    EXPECT_FALSE(std::filesystem::exists(without.model.file("sstor.txt")));
    EXPECT_NE(without.routing->Statistic(3), nullptr);
}

TEST(SurfaceRoutingStartUp, FailuresStopWithTheirCodeAndMessage)
{
    struct Case {
        std::string name;
        std::function<void(SurfaceBasin&, Section&)> change;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"method 7", [](SurfaceBasin&, Section& s) { s.method = "7"; }, 10,
         "\n-----------------error------------\ninvalid method (7) read for SurfaceRoutingModel\n"},
        {"method not a number", [](SurfaceBasin&, Section& s) { s.method = "x"; }, err::kControlValue,
         "error in control file, method for flowpath-calculation ; SurfaceRoutingModelnot found!"},
        {"readgrid missing",
         [](SurfaceBasin&, Section& s) {
             // Both lines at the end go blank. With the statistic's line left in place, a value
             // would still follow where readgrid is looked for.
             s.readgrid = "";
             s.storageStatistic = "";
         },
         10,
         "\n-----------------error------------\nerror reading readgrid-Parameter for SurfaceRoutingModel\npossible "
         "reason: parameter missing or a linefeed \nbefore the end of the parameter block"},
        {"glacier grid", [](SurfaceBasin& b, Section&) { b.Register("GlacierizedCells", 0.0); }, 2,
         "error: Surface routing module cannot be used when glacier model is active. Remove grids for glacier codes "
         "and glaciated cell fractions from the grid list"},
    };
    for (const Case& c : cases) {
        // Each case has a basin of its own, so a message logged by one case cannot satisfy the
        // check of another.
        SurfaceBasin basin;
        Section section;
        c.change(basin, section);
        EXPECT_EQ(basin.BuildCode(section), c.code) << c.name;
        EXPECT_TRUE(basin.model.Logged(DiagLine(0, c.message))) << c.name;
    }
    for (const char* name : {"directflow", "SurfStorSiltingUp", "river_width"}) {
        SurfaceBasin basin;
        basin.Unregister(name);
        EXPECT_EQ(basin.BuildCode(), err::kGridRequired) << name;
        const std::string n = name;
        // The message names the grid twice, first as not found and then in the advice, so both
        // places must carry the name taken away.
        EXPECT_TRUE(basin.model.Logged(DiagLine(
            0, "\n---------------- !!! ERROR !!!  --------------------------\n" + n +
                   " not found in memory,\nThese data are needed within SurfaceRoutingModel \nif they are "
                   "interpolated data, please specify an interpolator for\n" +
                   n + " in the control file or read it in as a standardfile,\n"
                       "-----------------------------------------------------------\n")))
            << name;
    }
}

TEST(SurfaceRoutingStartUp, InactiveWhereItCannotRun)
{
    struct Case {
        std::string name;
        std::function<void(SurfaceBasin&)> change;
        std::string moduleSwitch = "1";
    };
    // What counts is that the settings point to a list, so null units will do. The list has to
    // outlive the basins, which get its address.
    HruList units;
    units.push_back(nullptr);
    units.push_back(nullptr);
    const Case cases[] = {
        {"routing only", [](SurfaceBasin& b) { b.model.settings.routingOnly = true; }},
        {"hydrologic response units", [&](SurfaceBasin& b) { b.model.settings.hruList = &units; }},
        {"no zone ranking", [](SurfaceBasin& b) { b.model.settings.zoneCodes = nullptr; }},
        {"switch 0", [](SurfaceBasin&) {}, "0"},
    };
    for (const Case& c : cases) {
        SurfaceBasin basin;
        c.change(basin);
        // The entry that the routing's first own grid would take; it must still be empty after the
        // build.
        const int free = basin.next;
        Section section;
        section.moduleSwitch = c.moduleSwitch;
        basin.Build(section);
        EXPECT_FALSE(basin.routing->IsActive()) << c.name;
        EXPECT_FALSE(basin.model.table[free].gridName.has_value()) << c.name;
        // A valid array is handed over, so the null result below shows that an inactive routing
        // does not keep it.
        double* array[1] = {nullptr};
        basin.routing->SetBaseflowArray(array);
        EXPECT_EQ(basin.routing->Baseflow(), nullptr) << c.name;
        EXPECT_EQ(basin.routing->GetQg(), nullptr) << c.name;
        basin.routing->ReadStorageContent(std::nullopt, 0);
    }
}

// The subbasins are those of the unsaturated zone's grid, its codes ranked
// by the unsaturated zone (code 7 is subbasin 2), not the zone grid's.
TEST(SurfaceRoutingStartUp, SubbasinsOfTheUnsaturatedZone)
{
    SurfaceBasin basin;
    // The position in the first list is the code: 5 gives subbasin 1 and 7 gives subbasin 2. The
    // zone grid's code 1 gives 0 here, so reading that grid instead would show at (3, 3).
    basin.model.UseZoneRanking({0, 0, 0, 0, 0, 1, 0, 2},
                               {{0, 0, 0, 1.0, 0}, {12, 12, 5, 0.5, 12}, {12, 12, 7, 0.5, 12}});
    Field& soil = basin.Register("zonegrid_soilmodel", 5.0);
    soil[4][4] = 7.0;
    soil[2][2] = kNodata;
    basin.Build();
    EXPECT_EQ(basin.routing->SubbasinOf(3, 3), 1);
    EXPECT_EQ(basin.routing->SubbasinOf(4, 4), 2);
    EXPECT_EQ(basin.routing->SubbasinOf(2, 2), 0);
}

// The model's own operations on its grids: on the south side of the
// valley's centre cell the flow goes south alone, at the velocity of the
// land use's Strickler coefficient 20 and the longest sub-step, 1200 s.
TEST(SurfaceRoutingHydraulics, CellOperationsOnTheModelsGrids)
{
    SurfaceBasin basin;
    std::vector<LanduseTableEntry> landuse(2);
    landuse[0].code = 1;
    landuse[1].SR_K_ST = 20.0;
    landuse[1].SR_cultivation = 3;
    basin.model.settings.landuseTable = landuse.data();
    basin.Register("landuse1", 1.0);
    basin.grids["SurfStorSiltingUp"]->operator[](3)[3] = 5.0;
    basin.Build();
    surfaceroutingclass& routing = *basin.routing;
    // Set after Build, which starts the head grid at 0.
    routing.Grid(kHeadGrid)[3][3] = 0.01;

    const surfrout::SlopeResult slope = routing.CalcSlopes(3, 3);
    int type = slope.type;
    routing.CalcFlowWeights(3, 3, type, 0, slope.slope, slope.direction);
    double* velocity = routing.Stack(kVelocityStack)[3][3];
    EXPECT_EQ(velocity[0], 5.0);
    // Asking for a stack as a plain grid gives its level 0, here the stored water in mm.
    EXPECT_EQ(routing.Grid(kVelocityStack)[3][3], 5.0);
    // Level 9 is the water level in metres: 5 mm of storage on the terrain height 0.
    EXPECT_DOUBLE_EQ(velocity[9], 5.0 / 1000.0 + 0.0);
    EXPECT_EQ(routing.Stack(kWeightsStack)[3][3][5], 1.0);

    routing.CalcVelocities(3, 3, 0, 0, type);
    // The most the cell can send: 0.01 m of water on 100 m2, gone within 1200 s, or 0.00083 m3/s.
    const double largest = 100.0 * 0.01 / 1200.0;
    // The Strickler formula v = k sqrt(I) h^(2/3) with h = Q / (10 v), solved for v; v then stands
    // on both sides, hence the outer power 1 / 1.66667. With k = 20 and I = 0.1 this gives about
    // 0.071 m/s.
    const double expected = std::pow(20.0 * std::sqrt(0.1) * std::pow(largest / 10.0, 0.66667), 1.0 / 1.66667);
    EXPECT_NEAR(velocity[5], expected, 1e-6);
    const double flux = routing.Stack(kFluxesStack)[3][3][5];
    EXPECT_EQ(routing.Grid(kFluxesStack)[3][3], flux);
    EXPECT_NEAR(flux, largest, 1e-7);
    // The time the water needs to cross a cell of 10 m, about 142 s. It lies between the bounds of
    // 7.00389 and 1200 s, so neither of them takes over.
    EXPECT_NEAR(routing.CalcMaxSubTimeStep(), 10.0 / velocity[5], 1e-9);

    // What the cell sends, its southern neighbour receives.
    routing.GatherInflows(4, 3, 60.0);
    routing.GatherInflows(3, 3, 60.0);
    EXPECT_DOUBLE_EQ(routing.Grid(kInflowGrid)[4][3], 60.0 * flux);
    EXPECT_DOUBLE_EQ(routing.Grid(kOutflowGrid)[3][3], 60.0 * flux);
    EXPECT_EQ(routing.Grid(kInflowGrid)[3][3], 0.0);
}

TEST(SurfaceRoutingStartUp, KeepsTheHandedArrays)
{
    SurfaceBasin basin;
    basin.Build();
    // Index 0 stays unused, subbasin 1 is at index 1. The checks compare addresses: the routing
    // keeps the caller's arrays and makes no copy, so they must live as long as it uses them.
    std::vector<double> qbb{0, 1}, kd{0, 600}, ki{0, 1200};
    double* qbbRows[1] = {qbb.data()};
    basin.routing->SetBaseflowArray(qbbRows);
    basin.routing->SetDirectflowRecession(kd.data());
    basin.routing->SetInterflowRecession(ki.data());
    EXPECT_EQ(basin.routing->Baseflow(), qbbRows);
    EXPECT_EQ(basin.routing->DirectflowRecession(), kd.data());
    EXPECT_EQ(basin.routing->InterflowRecession(), ki.data());
}

TEST(SurfaceRoutingTracers, BorrowedAndOwnedStorageGrids)
{
    SurfaceBasin basin;
    for (const char* name : {"_CONC_QD_1_", "_CONC_QI_1_", "_CONC_QD_2_", "_CONC_QI_2_"}) basin.Register(name, 0.0);
    // Tracer 1 finds its storage grid in the table and borrows it. Tracer 2 has none, so the
    // routing makes one, registers it and later releases it.
    Field& borrowed = basin.Register("concstor_tracer_1_SiltingUpModel", 3.0);
    basin.Build();
    // Tracers count from 1, so two of them need three entries.
    std::vector<TracerSettings> tracers(3);
    for (TracerSettings& t : tracers) {
        t.name = "chl";
        t.path = "";
        t.statext = "txt";
        t.gridext = "asc";
    }
    // Starts at -1, so the 0 checked below must come from InitTracers.
    int error = -1;
    basin.routing->InitTracers(error, 2, tracers.data(), basin.model.registry.data(), kStatisticsRegistryCapacity);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(basin.routing->TracerStorage(1), borrowed.data());
    EXPECT_FALSE(basin.routing->AllStorageGridsBorrowed());
    const int owned = basin.Entry("concstor_tracer_2_SiltingUpModel");
    ASSERT_GT(owned, 0);
    EXPECT_EQ(basin.model.table[owned].data, basin.routing->TracerStorage(2));
    EXPECT_EQ(basin.routing->TracerStorage(2)[3][3], kNodata);
    ASSERT_NE(basin.routing->GetQg(), nullptr);
    EXPECT_EQ(basin.routing->GetQg()[2][1], 0.0);

    // The release takes the owned grid of tracer 2 out of the table and leaves the borrowed one of
    // tracer 1.
    basin.routing->FreeArrays(false);
    EXPECT_EQ(basin.Entry("concstor_tracer_2_SiltingUpModel"), 0);
    EXPECT_GT(basin.Entry("concstor_tracer_1_SiltingUpModel"), 0);
    basin.routing.reset();
}

TEST(SurfaceRoutingTracers, MissingRunoffConcentrationStops)
{
    SurfaceBasin basin;
    basin.Build();
    std::vector<TracerSettings> tracers(2);
    int error = 0;
    EXPECT_EQ(CodeOf([&] {
                  basin.routing->InitTracers(error, 1, tracers.data(), basin.model.registry.data(),
                                             kStatisticsRegistryCapacity);
              }),
              err::kGridRequired);
    // The direct-runoff concentration of tracer 1 is named in the error output, so the log tells
    // which grid to supply.
    EXPECT_NE(basin.model.Xml().find("_CONC_QD_1_"), std::string::npos);
}

}  // namespace surfrout_test
