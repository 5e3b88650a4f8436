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
#include <vector>

#include "frame/error_codes.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"
#include "tests/support/small_model.h"

namespace {

using testsupport::CodeOf;
using testsupport::DiagLine;

constexpr int kRows = 4;
constexpr int kColumns = 3;

class TestGrid {
public:
    explicit TestGrid(double fill) : values_(kRows + 1, std::vector<double>(kColumns + 1, fill)), rows_(kRows + 1)
    {
        for (int r = 0; r <= kRows; ++r) rows_[static_cast<size_t>(r)] = values_[static_cast<size_t>(r)].data();
    }
    double** data() { return rows_.data(); }
    double* operator[](int r) { return rows_[static_cast<size_t>(r)]; }

private:
    std::vector<std::vector<double>> values_;
    std::vector<double*> rows_;
};

struct Basin {
    testsupport::SmallModel model{testsupport::SmallGrid{kColumns, kRows, 0.0, 0.0, 100.0, -9999.0}};
    std::map<std::string, std::unique_ptr<TestGrid>> grids;
    std::vector<LanduseTableEntry> landuse = std::vector<LanduseTableEntry>(2);
    std::vector<MultilayerLanduseEntry> multilayer;
    std::unique_ptr<interzeptionsmodellklasse> interception;
    std::vector<TracerSettings> tracers;

    explicit Basin(int layers = 1)
    {
        model.WorkInFolder();
        model.UseStatisticsRegistry();
        model.UseZoneRanking({0, 1}, {{12, 12, 0, 0.12, 12}, {12, 12, 1, 1.0, 12}});
        landuse[0].code = 1;
        landuse[1].IntercepCap = 0.3;
        model.settings.landuseTable = landuse.data();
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
        for (int l = 0; l <= layers; ++l) {
            const std::string n = std::to_string(l);
            Register("pot_transpiration" + n, 0.2);
            Register("potential_InterceptionEvap" + n, 0.2);
            Register("real_transpiration" + n, 0.0);
        }
        Register("precipitation", 10.0);
    }

    TestGrid& Register(const std::string& name, double fill)
    {
        auto& grid = grids[name];
        grid = std::make_unique<TestGrid>(fill);
        const int index = static_cast<int>(grids.size());
        model.table[index].gridName = name;
        model.table[index].fileName = name + ".asc";
        model.table[index].data = grid->data();
        return *grid;
    }
    TestGrid& Grid(const std::string& name) { return *grids.at(name); }

    static std::string Section(int method, int readParameter = 0, const std::string& storageName = "istore.asc")
    {
        return "[interception_model]\n1 flow control parameter\n1440 time interval\n" + std::to_string(method) +
               " method\nthrough.asc\n0\nthrough.stat 2001\nievap.asc\n0\nievap.stat 2001\n" + storageName +
               "\n0\nistore.stat 2001\n0.2 storage maximum\n" + std::to_string(readParameter) + " readgrid\n";
    }

    void Build(const std::string& control)
    {
        model.WriteControlFile(control);
        interception = std::make_unique<interzeptionsmodellklasse>(model.settings, "interception_model");
    }
    int TryBuild(const std::string& control)
    {
        return CodeOf([&] { Build(control); });
    }
    double** Data(const std::string& gridName)
    {
        const int index = model.table.FindByGridName(gridName);
        return index > 0 ? model.table[index].data : nullptr;
    }

    ~Basin()
    {
        if (interception) {
            interception->FreeTracers();
            interception->DeleteModule();
        }
    }
};

TEST(Interception, MethodsOutsideTheSetStopTheStart)
{
    for (const int method : {1, 2, 11, 12}) {
        Basin basin;
        EXPECT_EQ(basin.TryBuild(Basin::Section(method)), -1) << method;
        EXPECT_EQ(basin.interception->GetMethod(), method);
        EXPECT_EQ(basin.interception->GetInterceptionMethod(), method);
    }
    for (const int method : {21, 22, 31, 32}) {
        Basin basin;
        EXPECT_EQ(basin.TryBuild(Basin::Section(method)), err::kNotAvailable) << method;
        EXPECT_TRUE(basin.model.Logged(DiagLine(
            0, "module interception_model (method " + std::to_string(method) + ") is not available in this build")));
    }
    for (const int method : {3, 13, 41}) {
        Basin basin;
        EXPECT_EQ(basin.TryBuild(Basin::Section(method)), err::kInterceptionMethod) << method;
        EXPECT_TRUE(basin.model.Logged(DiagLine(0, "method " + std::to_string(method) +
                                                       " is not supported in interception model (use one of 1, 2, "
                                                       "11, 12, 21, 22, 31, 32)")));
    }
}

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
    const std::vector<std::string> names = {"interception_storage0", "interception_evaporation0", "throughfall0",
                                            "interception_storage1", "interception_evaporation1", "throughfall1"};
    const int first = basin.model.table.FindByGridName(names[0]);
    ASSERT_GT(first, 0);
    for (size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(basin.model.table[first + static_cast<int>(k)].gridName.value_or(""), names[k]);
    }
    EXPECT_EQ(basin.model.table[first].fileName, "istore.asc");
    EXPECT_EQ(basin.model.table[first + 3].fileName, "istore_Layer_1.asc");
    EXPECT_EQ(basin.model.table[first + 5].fileName, "through_Layer_1.asc");
}

TEST(Interception, ReadParameterStartsTheStoragesFromTheirFiles)
{
    for (const int readParameter : {0, 1}) {
        Basin basin;
        const std::string head = "ncols 3\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 100\nnodata_value -9999\n";
        for (const char* file : {"istore.asc", "istore_Layer_1.asc"}) {
            std::ofstream(basin.model.file(file)) << head << "0.5 0.5 0.5\n0.5 0.5 0.5\n0.5 0.5 0.5\n0.5 0.5 0.5\n";
        }
        basin.Build(Basin::Section(1, readParameter, basin.model.file("istore.asc")));
        const double expected = readParameter == 1 ? 0.5 : 0.0;
        EXPECT_EQ(basin.Data("interception_storage1")[2][2], expected) << readParameter;
        // Day 1 from that start: K 0.6, ETp 0.2.
        basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
        EXPECT_NEAR(basin.Data("throughfall0")[2][2], readParameter == 1 ? 9.9 : 9.4, 1e-12);
        EXPECT_NEAR(basin.Data("interception_storage0")[2][2], 0.4, 1e-12);
    }
}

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
    glacier[1][2] = 1.5;
    basin.Build(Basin::Section(1));
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});
    double** t0 = basin.Data("throughfall0");
    double** e0 = basin.Data("interception_evaporation0");
    double** s1 = basin.Data("interception_storage1");
    EXPECT_NEAR(t0[1][1], 0.6 * 9.4 + 0.4 * 10.0, 1e-12);
    EXPECT_NEAR(e0[1][1], 0.2, 1e-12);
    EXPECT_EQ(t0[1][2], 10.0);
    EXPECT_EQ(e0[1][2], 0.0);
    EXPECT_EQ(s1[1][2], 0.0);
    // The potential of the all-glacier cell stays.
    EXPECT_EQ(basin.Grid("pot_transpiration1")[1][2], 0.2);
    basin.interception->DeleteModule();
    basin.interception.reset();
    // Evaporation of the zone: 10 cells of 0.2, the 40 % cell 0.2 with
    // weight 0.6, its glacier part and the whole glacier cell 0 with
    // weight 0.4 and 1: (10 x 0.2 + 0.6 x 0.2) / 12.
    std::ifstream in(basin.model.file("ievap.stat"));
    std::string line, last;
    while (std::getline(in, line)) last = line;
    EXPECT_NE(last.find(std::to_string(2.12 / 12.0).substr(0, 6)), std::string::npos) << last << testsupport::ReadFile(basin.model.file("ievap.stat"));
}

// Tracers: 1 radioactive and evaporating, 2 neither.
struct TracerBasin : Basin {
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
        tracers[2].max_conc = 0.5;
    }
    int InitTracers()
    {
        int error = -1;
        interception->InitTracers(error, 2, tracers.data(), model.registry.data(), kStatisticsRegistryCapacity);
        return error;
    }
};

TEST(Interception, TracerInputIsTheFirstFluxGridThatExists)
{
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
    c1[1][1] = 2.0;
    c2[1][1] = 2.0;
    basin.interception->DoTimeStep(ModelDate{2021, 3, 1, 0, 0});

    // S 0 before, K 0.6, W 10, VCF 0.8: filled 8, overflow 7.4, direct 2,
    // throughfall 9.4; half-life 2 days, a daily step.
    const auto mean = [](double a, double b, double c, double d) { return c + d != 0 ? (a * c + b * d) / (c + d) : 0; };
    const double decay = std::pow(0.5, 1.0 / 2.0);
    const double c = mean(2.0 * decay, 3.0, 0.0, 8.0);
    EXPECT_NEAR(c1[1][1], c, 1e-12);
    EXPECT_NEAR(f1[1][1], mean(c, 3.0, 7.4, 2.0), 1e-12);
    const double amount = 2.0 + 3.0 * 8.0;
    const double moved = std::min(7.4 * 0.5, 7.4 / 8.0 * amount);
    EXPECT_NEAR(c2[1][1], amount - moved, 1e-12);
    EXPECT_NEAR(f2[1][1], (3.0 * 2.0 + moved) / 9.4, 1e-12);
}

}  // namespace
