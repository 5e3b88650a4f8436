// What surrounds the groundwater step on the strip (3 x 11 cells of 100 m,
// layer 2 confined between fixed heads, daily sub-steps, method 2), with
// the output directory out/ of a temporary working folder: the control-
// point file and its buffer, the tracers (names, start values, decay,
// upstream mixing), the lake settings and the end of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "frame/error_codes.h"
#include "frame/point_files.h"
#include "tests/lateral/gwflow_fixture.h"
#include "tests/support/test_support.h"

namespace gwflow_outputs_test {

using namespace gwtest;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

testsupport::SmallGrid StripGrid() { return testsupport::SmallGrid{.ncols = 11, .nrows = 3, .cellsize = 100.0}; }

// The strip in a working folder with the output directory out/ and the
// grids the tracers need.
struct Strip {
    explicit Strip(int layerCount = 2) : m(StripGrid())
    {
        m.small.WorkInFolder();
        std::filesystem::create_directory(m.small.dir.path() / "out");
        m.small.settings.outputDirectory = "out/";
        m.small.UseStatisticsRegistry();
        PutStripGrids(m);
        CloseAcrossTheStrip(m);
        m.Put("zonegrid_soilmodel", Constant(1.0));
        m.Put("MPIRegions", Constant(0.0));  // the grid writer's process regions
        for (int l = 3; l <= layerCount; ++l) {
            const std::string n = std::to_string(l);
            m.Put("aquifer_thickness_" + n, Constant(10.0));
            for (const char* name : {"gw_k_x_", "gw_k_y_"}) m.Put(name + n, Constant(1e-4));
            m.Put("gw_storage_coeff_" + n, Constant(1e-3));
            m.Put("gw_boundary_fix_h_" + n, Constant(m.small.grid.nodata));
            m.Put("gw_boundary_fix_q_" + n, Constant(m.small.grid.nodata));
            m.Put("gw_kolmation_" + std::to_string(l - 1), Constant(0.0));
        }
        s.method = 2;
        s.layers = layerCount;
        s.controlFile = "cp.txt";
    }

    int Build() { return CodeOf([&] { m.Build(s); }); }

    // Tracer settings of chloride (entry 0 holds no tracer).
    static std::vector<TracerSettings> Chloride(int count = 1)
    {
        std::vector<TracerSettings> t(static_cast<size_t>(count) + 1);
        for (int k = 1; k <= count; ++k) {
            TracerSettings& c = t[static_cast<size_t>(k)];
            c.name = "chl";
            c.gwini = 2.0;
            c.statext = "txt";
            c.gridext = "asc";
            c.statcode = 2001;
            c.gridcode = 1;
        }
        return t;
    }

    int InitTracers(std::vector<TracerSettings>& t)
    {
        int error = -1;
        m.gw->InitTracers(error, static_cast<int>(t.size()) - 1, t.data(), m.small.registry.data(),
                          kStatisticsRegistryCapacity);
        return error;
    }

    // One sub-step on day `day` of 2020, as the application runs it.
    void SubStep(int day)
    {
        const ModelDate date{2020, 1, day, 0, 0};
        m.gw->StartTimeStep(date, 0);
        m.gw->RunTimeStep(date, 1);
    }

    std::string Out(const std::string& name) const { return testsupport::ReadFile(m.small.file("out/" + name)); }

    bool Logged(int level, const std::string& text)
    {
        const auto lines = m.small.Messages();
        return std::find(lines.begin(), lines.end(), DiagLine(level, text)) != lines.end();
    }

    Model m;
    Section s;
};

// The record lines of a control-point file (the header dropped).
std::vector<std::string> Records(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        const size_t end = text.find('\n', start + 1);
        lines.push_back(text.substr(start + 1, end - start - 1));
        start = end;
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

constexpr const char* kHeader =
    "YY\tMM\tDD\tHH\tcontrol_point_fluxes[2][6][lr: 1, 1]\t[lr: 1, 2]\t[lr: 1, 3]\t[lr: 1, 4]\t[lr: 1, up]\t"
    "[lr: 1, down]\t[lr: 2, 1]\t[lr: 2, 2]\t[lr: 2, 3]\t[lr: 2, 4]\t[lr: 2, up]\t[lr: 2, down]\t\n";

TEST(GwControlPoint, HeaderAndOneRecordOfTheHeadsAroundTheCell)
{
    Strip t;
    t.s.controlCell = "2 6";
    ASSERT_EQ(t.Build(), -1);
    t.m.gw->CreateFiles();
    EXPECT_EQ(t.Out("cp.txt"), kHeader);
    t.m.Start();
    t.SubStep(1);
    EXPECT_EQ(t.Out("cp.txt"), kHeader) << "kept in the buffer until a flush";
    t.m.gw->FinishRun();
    EXPECT_EQ(t.Out("cp.txt"), std::string(kHeader) +
                                   "2020\t1\t1\t0\t100\t100\t100\t100\t100\t0"
                                   "\t100.556\t100.556\t100.539\t100.556\t100.539\t0\n");
    t.m.gw->DeleteModule();
    EXPECT_TRUE(t.Logged(4, "write out/cp.txt(136 of 2097152 buffer-bytes)"));
}

// A neighbour beyond the edge of the grid is -8888 in every layer.
TEST(GwControlPoint, NeighboursBeyondTheEdge)
{
    struct Case {
        const char* cell;
        std::vector<int> missing;  // values 1..6 of a layer
    };
    const Case cases[] = {{"1 1", {2, 5}}, {"3 11", {3, 4}}, {"2 6", {}}};
    for (const Case& c : cases) {
        Strip t;
        t.s.controlCell = c.cell;
        ASSERT_EQ(t.Build(), -1) << c.cell;
        t.m.Start();
        t.SubStep(1);
        t.m.gw->FinishRun();
        const std::vector<std::string> rows = Records(t.Out("cp.txt"));
        ASSERT_EQ(rows.size(), 1u) << c.cell;
        const std::vector<std::string> f = Fields(rows[0]);
        ASSERT_EQ(f.size(), 4u + 12u) << c.cell;
        for (int layer = 0; layer < 2; ++layer) {
            for (int v = 1; v <= 6; ++v) {
                const bool missing = std::count(c.missing.begin(), c.missing.end(), v) > 0;
                EXPECT_EQ(f[static_cast<size_t>(3 + 6 * layer + v)] == "-8888", missing)
                    << c.cell << " layer " << layer + 1 << " value " << v;
            }
        }
        t.m.Finish();
    }
}

TEST(GwControlPoint, BufferCapacity)
{
    struct Case {
        int layers;
        std::uint64_t records;
    };
    // 2097152 / (48 n + 40), at least 1.
    for (const Case& c : {Case{1, 23831}, Case{2, 15420}, Case{3, 11397}, Case{21845, 1}, Case{40000, 1}}) {
        EXPECT_EQ(PointFileBuffer::CapacityFor(6 * c.layers), c.records) << c.layers;
    }
}

// With 3 layers the buffer is full after 11397 sub-steps: appended once
// then, and the rest at FinishRun.
TEST(GwControlPoint, AFullBufferIsAppended)
{
    Strip t(3);
    t.s.controlCell = "2 6";
    t.m.subSteps = 11400;
    ASSERT_EQ(t.Build(), -1);
    ASSERT_EQ(t.m.gw->ControlPoint()->Capacity(), 11397u);
    t.m.Start();
    const ModelDate date{2020, 1, 1, 0, 0};
    t.m.gw->StartTimeStep(date, 0);
    for (int j = 1; j <= 11397; ++j) t.m.gw->RunTimeStep(date, j);
    EXPECT_EQ(Records(t.Out("cp.txt")).size(), 11397u);
    EXPECT_EQ(t.m.gw->ControlPoint()->Count(), 0u);
    for (int j = 1; j <= 3; ++j) t.m.gw->RunTimeStep(date, j);
    t.m.gw->FinishRun();
    EXPECT_EQ(Records(t.Out("cp.txt")).size(), 11400u);
    t.m.Finish();
    EXPECT_TRUE(t.Logged(4, "write out/cp.txt(2097048 of 2097152 buffer-bytes)"));
}

TEST(GwControlPoint, FileErrors)
{
    // The file cannot be created: 62.
    {
        Strip t;
        t.s.controlCell = "2 6";
        std::filesystem::create_directory(t.m.small.dir.path() / "out" / "cp.txt");
        EXPECT_EQ(t.Build(), err::kPointFileCreate);
        EXPECT_TRUE(t.Logged(0, "error opening file for gw-fluxes (single point) \n-> check disk space or user "
                                "rights\n"));
    }
    // Replaced by a directory before the flush: 65.
    {
        Strip t;
        t.s.controlCell = "2 6";
        ASSERT_EQ(t.Build(), -1);
        t.m.Start();
        t.SubStep(1);
        const std::filesystem::path file = t.m.small.dir.path() / "out" / "cp.txt";
        std::filesystem::remove(file);
        std::filesystem::create_directory(file);
        EXPECT_EQ(CodeOf([&] { t.m.gw->FinishRun(); }), err::kPointFileAppend);
        EXPECT_TRUE(t.Logged(0, "error opening file out/cp.txt"));
    }
}

// ------------------------------------------------------------ tracers

TEST(GwTracers, NamesRegistrationAndStartValues)
{
    struct Case {
        const char* name;
        int evaporating;
        double layer1, layer2;
    };
    // Not evaporating: gwini x thickness x storage coefficient x 1000
    // (layer 1: 2 m of soil, 0.2; layer 2: 10 m, 0.001).
    for (const Case& c : {Case{"not evaporating", 0, 800.0, 20.0}, Case{"evaporating", 1, 2.0, 2.0}}) {
        Strip t;
        ASSERT_EQ(t.Build(), -1);
        std::vector<TracerSettings> chl = Strip::Chloride();
        chl[1].evaporating = c.evaporating;
        ASSERT_EQ(t.InitTracers(chl), 0) << c.name;
        for (const char* name : {"concstor_tracer_1_layer_1_groundwater_flow",
                                 "concstor_tracer_1_layer_2_groundwater_flow", "concflux_tracer_1_groundwater_flow"}) {
            EXPECT_GT(t.m.IndexOf(name), 0) << name;
        }
        const GridEntry& storage2 = t.m.small.table[t.m.IndexOf("concstor_tracer_1_layer_2_groundwater_flow")];
        EXPECT_EQ(storage2.fileName.value_or(""), "chl2grou.asc");
        EXPECT_EQ(storage2.writeMode, 1);
        EXPECT_EQ(t.m.small.table[t.m.IndexOf("concflux_tracer_1_groundwater_flow")].writeMode, 0);
        EXPECT_EQ(t.m.gw->TracerStatistic(1, 2)->Path(), "out/chlgrou2.txt");
        WritePendingStatisticHeaders(t.m.small.registry.data(), kStatisticsRegistryCapacity);
        EXPECT_NE(t.Out("chlgrou2.txt").find("tracer concentration for tracer 1 in layer 2 (chl) "), std::string::npos);
        EXPECT_DOUBLE_EQ(t.m.gw->TracerStorage(1, 1)[2][6], c.layer1) << c.name;
        EXPECT_DOUBLE_EQ(t.m.gw->TracerStorage(1, 2)[3][11], c.layer2) << c.name;
        t.m.gw->FreeTracers();
        t.m.Finish();
    }
}

// A tracer read from its grid files (grid read parameter 1, with the head
// files); a grid read may not be an output of the model.
TEST(GwTracers, ReadFromGridFiles)
{
    Strip t;
    const std::string header = "ncols 11\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\nNODATA_value -9999\n";
    std::string rows;
    for (int r = 0; r < 3; ++r) rows += "5 5 5 5 5 7 5 5 5 5 5\n";
    std::string heads = header;
    for (int r = 0; r < 3; ++r) heads += "100 100 100 100 100 100 100 100 100 100 100\n";
    for (const char* name : {"heads1.asc", "heads1_old.asc", "heads2.asc", "heads2_old.asc"}) {
        testsupport::WriteFile(t.m.small.file(name), heads);
    }
    testsupport::WriteFile(t.m.small.file("chl1grou.asc"), header + rows);
    testsupport::WriteFile(t.m.small.file("chl2grou.asc"), header + rows);
    t.s.readGrids = 1;
    ASSERT_EQ(t.Build(), -1);
    std::vector<TracerSettings> chl = Strip::Chloride();
    ASSERT_EQ(t.InitTracers(chl), 0);
    EXPECT_DOUBLE_EQ(t.m.gw->TracerStorage(1, 2)[2][6], 7.0);
    EXPECT_DOUBLE_EQ(t.m.gw->TracerStorage(1, 1)[1][1], 5.0);
    t.m.gw->FreeTracers();
    t.m.Finish();

    // Written (grid code 1) into the folder it was read from: 1010.
    Strip same;
    for (const char* name : {"heads1.asc", "heads1_old.asc", "heads2.asc", "heads2_old.asc"}) {
        testsupport::WriteFile(same.m.small.file(name), heads);
    }
    testsupport::WriteFile(same.m.small.file("chl1grou.asc"), header + rows);
    testsupport::WriteFile(same.m.small.file("chl2grou.asc"), header + rows);
    same.m.small.settings.outputDirectory.reset();
    same.s.readGrids = 1;
    ASSERT_EQ(same.Build(), -1);
    EXPECT_EQ(same.InitTracers(chl), err::kOutputOverwritesInput);
}

TEST(GwTracers, NoFreeGridEntry)
{
    Strip t;
    ASSERT_EQ(t.Build(), -1);
    while (t.m.small.table.FirstFreeByGridName() != 0) {
        const int k = t.m.small.table.FirstFreeByGridName();
        t.m.small.table[k].gridName = "filler" + std::to_string(k);
    }
    std::vector<TracerSettings> chl = Strip::Chloride();
    EXPECT_EQ(t.InitTracers(chl), err::kNoFreeGrid);
    EXPECT_TRUE(t.Logged(0, "no free grid left 1000"));
}

// Half-time 2 d, daily sub-steps: 0.5^(1/2) per sub-step; the uniform 20 of
// layer 2 is 10 after two sub-steps everywhere (mixing keeps a uniform
// concentration uniform), the fixed-head cells included.
TEST(GwTracers, RadioactiveDecayPerSubStep)
{
    Strip t;
    ASSERT_EQ(t.Build(), -1);
    std::vector<TracerSettings> chl = Strip::Chloride();
    chl[1].radioactive = 1;
    chl[1].half_time = 2.0;
    ASSERT_EQ(t.InitTracers(chl), 0);
    EXPECT_NEAR(t.m.gw->TracerDecay(1), 0.70710678, 1e-8);
    t.SubStep(1);
    t.SubStep(2);
    double** c = t.m.gw->TracerStorage(1, 2);
    for (int r = 1; r <= 3; ++r) {
        for (int col = 1; col <= 11; ++col) EXPECT_NEAR(c[r][col], 10.0, 2e-9) << r << " " << col;
    }
    t.m.gw->FreeTracers();
    t.m.Finish();
}

// After 40 days the flows are steady. Column 6 then holds 1 and the rest 0:
// column 7 takes 4.32 m³ at 1 from the west (0.05 m x 1e-3 m²/s x 86400 s)
// and loses 12.96 m³ east at its own 0, from its water V0: 0.2 x 100 m x
// 100 m x 10 m at the start, changed since as the solve's storage changed
// it (1e-3 x 100 m x 100 m x the head's rise).
TEST(GwTracers, UpstreamMixing)
{
    Strip t;
    ASSERT_EQ(t.Build(), -1);
    std::vector<TracerSettings> chl = Strip::Chloride();
    ASSERT_EQ(t.InitTracers(chl), 0);
    const double startHead = t.m.Grid("gw_head_2")[2][7];
    for (int day = 1; day <= 40; ++day) t.SubStep(day);
    double** c = t.m.gw->TracerStorage(1, 2);
    for (int r = 1; r <= 3; ++r) {
        for (int col = 1; col <= 11; ++col) c[r][col] = col == 6 ? 1.0 : 0.0;
    }
    const double v0 = t.m.Grid("tracer_water_2_groundwater_flow")[2][7];
    EXPECT_NEAR(v0, 20000.0 + 10.0 * (t.m.Grid("gw_head_2")[2][7] - startHead), 1e-6);
    EXPECT_GT(v0, 20000.0);
    t.SubStep(41);
    const double expected = 4.32 / (v0 + 4.32 - 12.96);
    for (int r = 1; r <= 3; ++r) {
        for (int col = 1; col <= 11; ++col) {
            const double want = col == 6 ? 1.0 : col == 5 || col == 7 ? expected : 0.0;
            EXPECT_NEAR(c[r][col], want, 1e-9) << r << " " << col;
        }
    }
    t.m.gw->FreeTracers();
    t.m.Finish();
}

// The tracer's own balance closes in every sub-step: held now - held
// before = received - given - left - decayed, with water sinking from layer
// 1 into layer 2 (leakage), fixed heads at both ends and concentrations
// that differ from cell to cell and layer to layer, for a tracer that
// decays and one that does not, under either solver, on cells of equal and
// of unequal sizes (what a face moves leaves one cell and enters the other
// with the same volume). Layer 1 is the soil's water, which writes its
// concentrations: the layer holds none of its own, only what its faces
// moved that the soil has not taken yet; the layer below holds its
// concentration times its water.
TEST(GwTracers, MassReportCloses)
{
    const std::pair<int, bool> cases[] = {{1, false}, {2, false}, {1, true}, {2, true}};
    for (const auto& [method, unequal] : cases) {
        Strip t;
        t.s.method = method;
        if (unequal) PutUnequalCells(t.m);
        const auto set = [&](const char* name, double value) {
            double** g = t.m.Grid(name);
            for (int r = 1; r <= 3; ++r) {
                for (int col = 2; col <= 10; ++col) g[r][col] = value;
            }
        };
        set("gw_kolmation_1", 1e-6);
        // Water drawn out of layer 2 between the fixed heads: layer 1's
        // water sinks into it while it mixes along the strip.
        set("gw_boundary_fix_q_2", -1e-8);
        set("gw_k_x_1", 1e-4);
        set("gw_k_y_1", 1e-4);
        ASSERT_EQ(t.Build(), -1);
        std::vector<TracerSettings> chl = Strip::Chloride(2);
        chl[2].radioactive = 1;
        chl[2].half_time = 3.0;
        ASSERT_EQ(t.InitTracers(chl), 0);
        for (int k = 1; k <= 2; ++k) {
            for (int m = 1; m <= 2; ++m) {
                double** c = t.m.gw->TracerStorage(k, m);
                for (int r = 1; r <= 3; ++r) {
                    for (int col = 1; col <= 11; ++col) c[r][col] = 1.0 + col * m + r * k;
                }
            }
        }
        double before[3] = {0.0, 0.0, 0.0};
        for (int day = 1; day <= 6; ++day) {
            if (day == 4) {
                // The unsaturated zone writes layer 1 anew.
                double** c = t.m.gw->TracerStorage(1, 1);
                for (int r = 1; r <= 3; ++r) c[r][4] = 50.0;
            }
            t.SubStep(day);
            for (int k = 1; k <= 2; ++k) {
                const TracerMass mass = t.m.gw->ReportTracerMass(k);
                SCOPED_TRACE("method " + std::to_string(method) + (unequal ? " unequal cells" : "") + " day " +
                             std::to_string(day) + " tracer " + std::to_string(k));
                EXPECT_GT(mass.held, 0.0);
                EXPECT_EQ(mass.entered, 0.0);
                EXPECT_EQ(mass.evaporated, 0.0);
                EXPECT_EQ(mass.decayed > 0.0, k == 2);
                if (day > 1) {
                    const double change = mass.held - before[k];
                    const double booked = mass.received - mass.given - mass.left - mass.decayed;
                    EXPECT_NEAR(change, booked, 1e-12 * mass.held);
                }
                // No soil here takes anything.
                EXPECT_EQ(mass.received, 0.0);
                EXPECT_EQ(mass.given, 0.0);
                double held = 0.0;
                double** pending = t.m.Grid("concflux_tracer_" + std::to_string(k) + "_groundwater_to_soil");
                double** water = t.m.Grid("tracer_water_2_groundwater_flow");
                double** c2 = t.m.gw->TracerStorage(k, 2);
                for (int r = 1; r <= 3; ++r) {
                    for (int col = 1; col <= 11; ++col) {
                        const double m3PerMm = unequal ? UnequalDx(r, col) * UnequalDy(r, col) / 1000.0 : 10.0;
                        held += pending[r][col] * m3PerMm + c2[r][col] * water[r][col];
                    }
                }
                EXPECT_NEAR(mass.held, held, 1e-12 * held);
                before[k] = mass.held;
            }
        }
        t.m.gw->FreeTracers();
        t.m.Finish();
    }
}

// ------------------------------------------------------------ lakes

TEST(GwLakes, Settings)
{
    const std::string frame = "\n=======================================\n";
    const std::string pondMissing = frame + "!!!! ERROR !!!! \n\nError in initialization method for [lake_model].\n" +
                                    "pond_use must be set in groundwater_flow\nfor using the [lake_model]\n" + frame;
    const std::string badMethod =
        frame + "!!!! ERROR !!!! \n\n Error in initialization method for [lake_model].\n" +
        "Lake initialization method (3) not valid.\n" +
        "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n" +
        "In either case, theta_soil will be set to saturation,\n" +
        "if the cell is marked as lake and POND is > 0. Also, the groudwater level\nwill be set to 0.\n" + frame;
    const std::string noPond = frame + "!!!! ERROR !!!! \n\n\nLAKE-grid was found, but no POND-Grid. For using " +
                               "lakes,\nboth grids must be present.\n" + frame;
    struct Case {
        const char* name;
        bool lakeGrid;
        bool pondGrid;
        std::string pondLine;
        std::string section;
        int code;
        int level;
        std::string message;
    };
    const Case cases[] = {
        {"no lake grid", false, true, "1\n", "", -1, 3,
         "no LAKE-grid was found in groundwater_flow\nLake modelling is switched off for groundwater_flow.\n"},
        {"lakes off", true, true, "0\n", "0 switch\n", -1, -1, ""},
        {"Use-Pond-Flag 0", true, true, "0\n", "1 switch\n1 method\n", err::kGroundwaterLakeSettings, 0,
         pondMissing},
        {"method 3", true, true, "1\n", "1 switch\n3 method\n", err::kGroundwaterLakeSettings, 0, badMethod},
        {"no ponding grid", true, false, "1\n", "1 switch\n1 method\n", err::kLakeWithoutPonding, 0, noPond},
        {"method 2", true, true, "1\n", "1 switch\n2 method\n", -1, -1, ""},
    };
    for (const Case& c : cases) {
        Strip t;
        if (c.lakeGrid) t.m.Put("lake_codes", Constant(1.0));
        if (c.pondGrid) t.m.Put("ponding_storage", Constant(0.0));
        t.s.pondLine = c.pondLine;
        if (!c.section.empty()) t.s.tuning = "[lake_model]\n" + c.section;
        EXPECT_EQ(t.Build(), c.code) << c.name;
        if (c.code == -1) {
            EXPECT_EQ(t.m.gw->Lakes().lakeSwitch, c.section.empty() ? 0 : c.section[0] - '0') << c.name;
            t.m.Finish();
        }
        if (c.level >= 0) {
            EXPECT_TRUE(t.Logged(c.level, c.message)) << c.name;
        }
    }
}

// ------------------------------------------------------------ end of run

TEST(GwEndOfRun, FlushFreeAndDelete)
{
    Strip t;
    t.s.controlCell = "2 6";
    ASSERT_EQ(t.Build(), -1);
    std::vector<TracerSettings> chl = Strip::Chloride();
    ASSERT_EQ(t.InitTracers(chl), 0);
    t.m.Step(1);
    const std::string header = t.Out("chlgrou1.txt");
    t.m.gw->FinishRun();
    EXPECT_GT(t.Out("chlgrou1.txt").size(), header.size()) << "the statistic's row is flushed";
    EXPECT_EQ(Records(t.Out("cp.txt")).size(), 1u);

    // The names can be registered again once freed.
    t.m.gw->FreeTracers();
    EXPECT_EQ(t.m.IndexOf("concstor_tracer_1_layer_1_groundwater_flow"), 0);
    ASSERT_EQ(t.InitTracers(chl), 0);
    EXPECT_GT(t.m.IndexOf("concflux_tracer_1_groundwater_flow"), 0);
    t.m.gw->FreeTracers();

    // An initialised model appends what is buffered; one never marked
    // initialised writes nothing.
    t.m.Step(2);
    t.m.gw->SetInitialized(1);
    t.m.gw->DeleteModule();
    EXPECT_EQ(Records(t.Out("cp.txt")).size(), 2u);

    Strip never;
    never.s.controlCell = "2 6";
    ASSERT_EQ(never.Build(), -1);
    never.m.gw->CreateFiles();
    never.m.Start();
    never.m.Step(1);
    never.m.gw->DeleteModule();
    EXPECT_EQ(never.Out("cp.txt"), kHeader);
}

}  // namespace

}  // namespace gwflow_outputs_test
