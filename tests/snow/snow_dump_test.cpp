// Snow dump files on the small model (4 rows x 3 columns) with stand-in
// snow-layer stacks of N = 3 layers: which cells are inconsistent, the file
// name and content, the limit of dump mode with its log entry, and the end
// of the run with close after dump.
#include "snow/snow_dump.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/parallel.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace snow_dump_test {

using testsupport::CodeOf;

namespace {

constexpr int kRows = 4;
constexpr int kColumns = 3;
constexpr int kLayers = 3;

// A grid of the small model: rows 1..4, columns 0..3.
struct Grid {
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    // The row pointers aim into this object's own cells. A copied Grid would still point into the
    // one it was copied from, so the grids are built in place and handed on by data().
    explicit Grid(double value) : cells(kRows + 1, std::vector<double>(kColumns + 1, value))
    {
        for (auto& row : cells) rows.push_back(row.data());
    }
    double** data() { return rows.data(); }
};

// A stack of the small model: levels 0..N per cell.
struct Stack {
    std::vector<std::vector<std::vector<double>>> cells;
    std::vector<std::vector<double*>> columns;
    std::vector<double**> rows;
    // Builds the triple pointer the snow code expects: rows[r][c][level]. The value goes into
    // level 0 as well as into the layers.
    explicit Stack(double value)
        : cells(kRows + 1, std::vector<std::vector<double>>(kColumns + 1, std::vector<double>(kLayers + 1, value))),
          columns(kRows + 1)
    {
        for (int r = 0; r <= kRows; ++r) {
            for (auto& cell : cells[static_cast<size_t>(r)]) columns[static_cast<size_t>(r)].push_back(cell.data());
            // The pointer to a row's columns may be taken only after all of them are pushed, since
            // a later push_back could move the buffer and leave it dangling.
            rows.push_back(columns[static_cast<size_t>(r)].data());
        }
    }
    double*** data() { return rows.data(); }
    double& at(int r, int c, int level)
    {
        return cells[static_cast<size_t>(r)][static_cast<size_t>(c)][static_cast<size_t>(level)];
    }
};

// Snow layers: every cell holds 10 mm in each layer (consistent); cells
// set with MakeInconsistent hold 5 mm in layer 1 over an empty layer 2.
struct SnowDumpStep : ::testing::Test {
    testsupport::SmallModel model;
    Stack solid{10.0}, liquid{0.0}, thickness{0.1}, density{0.1};
    Grid upperIndex{1.0}, storageSolid{30.0}, storageLiquid{0.0}, storageTotal{30.0}, temperature{-2.0},
        albedo{0.8}, landuse{1.0}, elevation{1500.0}, precipitation{0.0}, wind{3.0};
    SnowDumpSources sources;
    SnowDumpFiles dumps;
    // Gives the first and last column to visit in each row, indexed by row number. Row 0 does not
    // exist in the model and gets the empty range 0 to -1 in the constructor.
    std::vector<RowExtent> extents = std::vector<RowExtent>(kRows + 1, RowExtent{1, kColumns});
    std::optional<std::string> out;
    ModelDate date{2001, 1, 1, 12, 0};

    SnowDumpStep()
    {
        extents[0] = RowExtent{0, -1};
        // The file name is appended directly to this path, hence the slash at its end.
        out = model.dir.file("out") + "/";
        std::filesystem::create_directories(*out);
        // Method 2 (temperature-wind index), one land-use layer, no
        // snow evaporation grid, no glaciers, lakes or radiation correction.
        sources.layers = kLayers;
        // The sources hold only pointers into the fixture's grids, so a change made later, as by
        // MakeInconsistent, shows up in the dump without binding anything again.
        sources.sweSolid = solid.data();
        sources.sweLiquid = liquid.data();
        sources.thickness = thickness.data();
        sources.density = density.data();
        sources.upperIndexSnow = upperIndex.data();
        sources.solid = storageSolid.data();
        sources.liquid = storageLiquid.data();
        sources.total = storageTotal.data();
        sources.airTemperature = temperature.data();
        sources.albedo = albedo.data();
        sources.landuse = {landuse.data()};
        sources.elevation = elevation.data();
        sources.precipitation = precipitation.data();
        sources.wind = wind.data();
        // Sizes the marks for the model and has to come before the first Mark.
        dumps.Prepare(kRows, kColumns);
    }

    // Changes the solid layers and their level 0 alone. The storage grids keep their 30 mm, so a
    // dump shows 5 mm in the layers next to 30 mm in the storage.
    void MakeInconsistent(int r, int c)
    {
        solid.at(r, c, 1) = 5.0;
        solid.at(r, c, 2) = 0.0;
        solid.at(r, c, 3) = 0.0;
        solid.at(r, c, 0) = 5.0;
    }

    // The cell loop's part: marks of every cell (in any order), then the
    // writing after the loop.
    void Step(const SnowDumpSettings& settings)
    {
        // Cells are marked from the last to the first, so files that come out in row order owe
        // that order to WriteMarked and not to the marking.
        for (int r = kRows; r >= 1; --r) {
            for (int c = kColumns; c >= 1; --c) {
                dumps.Mark(r, c, FindSnowLayerMarks(solid.cells[r][c].data(), liquid.cells[r][c].data(), kLayers));
            }
        }
        dumps.WriteMarked(model.log, settings, out, 0, date, sources, 1, kRows, extents.data());
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(*out)) names.push_back(e.path().filename().string());
        // The order of a directory listing is unspecified. Sorting by text equals row order here
        // only because all row and column numbers have one digit.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Searches everything logged since the test began, so counts add up over several steps.
    size_t Occurrences(const std::string& text)
    {
        const std::string all = model.console.str();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }
};

// The index counts doubles, not bytes, and fits only the leading part of the file, before the
// integers. Copying the bytes avoids reading a double from an address that may not be aligned for
// it.
double DoubleAt(const std::string& bytes, size_t index)
{
    double v = 0.0;
    std::memcpy(&v, bytes.data() + 8 * index, 8);
    return v;
}

// Unlike DoubleAt this takes a byte offset, since the integers start wherever the doubles end.
std::int32_t IntAt(const std::string& bytes, size_t offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}


TEST(SnowDumpMarks, LayerTable)
{
    struct Case {
        const char* name;
        std::vector<double> solid, liquid;  // levels 0..N
        int solidMark, liquidMark;
    };
    // The solid mark is the layer that holds snow directly above an empty one: 0, 10, 0 gives 2,
    // while the empty layer 1 above it raises no mark. The liquid mark is the layer with liquid
    // but no solid snow. A mark of 0 means nothing was found.
    const std::vector<Case> cases = {
        {"consistent", {30, 10, 10, 10}, {0, 1, 1, 1}, 0, 0},
        {"snow over an empty layer", {5, 5, 0, 0}, {0, 0, 0, 0}, 1, 0},
        {"gap lower down", {20, 0, 10, 0}, {0, 0, 0, 0}, 2, 0},
        {"liquid without snow", {10, 0, 0, 10}, {0, 0, 2, 0}, 0, 2},
        {"both", {5, 5, 0, 0}, {0, 0, 1, 0}, 1, 2},
        {"the lowest layer is not tested for liquid", {0, 0, 0, 0}, {0, 0, 0, 4}, 0, 0},
        {"empty column", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SnowLayerMarks m = FindSnowLayerMarks(c.solid.data(), c.liquid.data(), 3);
        EXPECT_EQ(m.solid, c.solidMark);
        EXPECT_EQ(m.liquid, c.liquidMark);
    }
    // One layer can never be inconsistent.
    const double one[2] = {5, 5};
    // A solid mark needs a layer below and the liquid test leaves out the lowest layer, so with N
    // = 1 neither rule can apply.
    const double wet[2] = {0, 3};
    EXPECT_FALSE(FindSnowLayerMarks(one, wet, 1).Any());
}

TEST(SnowDumpMarks, FileNames)
{
    const ModelDate date{2001, 3, 7, 5, 0};
    // A mark of 0 drops its part from the name, so only swes or only swel may appear. Row and
    // column are written without padding, month, day and hour with two digits: 7 March, 5 h
    // becomes 2001030705.
    EXPECT_EQ(SnowDumpFileName(0, {1, 0}, 2, 3, date), "MPI_0_swes(1)_dump_row_2_col_3_2001030705.dmp");
    EXPECT_EQ(SnowDumpFileName(0, {0, 2}, 12, 103, date), "MPI_0_swel(2)_dump_row_12_col_103_2001030705.dmp");
    EXPECT_EQ(SnowDumpFileName(0, {2, 1}, 1, 1, ModelDate{1999, 12, 31, 23, 0}),
              "MPI_0_swes(2)_swel(1)_dump_row_1_col_1_1999123123.dmp");
}

TEST_F(SnowDumpStep, OneInconsistentCellWritesItsFile)
{
    MakeInconsistent(2, 3);
    Step(SnowDumpSettings{});
    ASSERT_EQ(Files(), std::vector<std::string>{"MPI_0_swes(1)_dump_row_2_col_3_2001010112.dmp"});
    const std::string bytes = testsupport::ReadFile(*out + "MPI_0_swes(1)_dump_row_2_col_3_2001010112.dmp");
    // Four stacks of 4 levels make 16 doubles, and 11 single values follow: 27 * 8 + 5 * 4 = 236
    // bytes.
    ASSERT_EQ(bytes.size(), 236u);  // 27 doubles and 5 int32
    EXPECT_EQ(DoubleAt(bytes, 0), 5.0);    // solid, level 0
    EXPECT_EQ(DoubleAt(bytes, 1), 5.0);    // layer 1
    EXPECT_EQ(DoubleAt(bytes, 2), 0.0);    // layer 2
    EXPECT_EQ(DoubleAt(bytes, 4), 0.0);    // liquid, level 0
    EXPECT_EQ(DoubleAt(bytes, 8), 0.1);    // thickness
    EXPECT_EQ(DoubleAt(bytes, 16), 1.0);   // upperIndexSnow
    // A missing evaporation grid keeps its place with -9999, so the values behind it do not shift.
    // A missing wind grid, in contrast, shortens the file.
    EXPECT_EQ(DoubleAt(bytes, 17), -9999.0);  // no snow_evaporation grid
    EXPECT_EQ(DoubleAt(bytes, 18), 30.0);  // storages solid, liquid, total
    EXPECT_EQ(DoubleAt(bytes, 19), 0.0);
    EXPECT_EQ(DoubleAt(bytes, 20), 30.0);
    EXPECT_EQ(DoubleAt(bytes, 21), -2.0);  // air temperature
    EXPECT_EQ(DoubleAt(bytes, 22), 0.8);   // albedo
    EXPECT_EQ(DoubleAt(bytes, 23), 1.0);   // landuse1
    EXPECT_EQ(DoubleAt(bytes, 24), 1500.0);
    EXPECT_EQ(DoubleAt(bytes, 25), 0.0);   // precipitation
    EXPECT_EQ(DoubleAt(bytes, 26), 3.0);   // wind (method 2)
    // The integers are the date from its last field back to the year, starting at byte 27 * 8 =
    // 216.
    const int expected[5] = {0, 12, 1, 1, 2001};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(IntAt(bytes, 216 + 4 * static_cast<size_t>(k)), expected[k]);
    EXPECT_EQ(dumps.Count(), 1);
    EXPECT_EQ(Occurrences("has now be written"), 0u);
    EXPECT_EQ(Occurrences("-repairAfterDump"), 0u);
}

TEST_F(SnowDumpStep, PresenceOfTheOptionalRows)
{
    // Nearly every optional grid has a value of its own, so a value found at an index tells which
    // grid was written there.
    Grid evaporation{0.25}, glacier{0.5}, gSolid{1}, gLiquid{2}, gEvap{3}, gST{4}, gSurf{5}, gEB{6}, st{7}, surf{8},
        eb{9}, humidity{10}, cloud{11}, radiation{12}, lake{13}, pond{14}, correction{15};
    Stack firn{20.0};
    struct Case {
        const char* name;
        std::function<void(SnowDumpSources&)> set;
        size_t doubles;
        std::vector<std::pair<size_t, double>> values;  // index and value
    };
    // The base file has 27 doubles with the wind at index 26. Optional blocks are inserted before
    // the wind and push it back, so its 3.0 near the end checks the length of the block; only the
    // radiation correction comes after it.
    const std::vector<Case> cases = {
        {"method 1: no wind", [](SnowDumpSources& s) { s.wind = nullptr; }, 26, {{25, 0.0}}},
        {"snow evaporation present", [&](SnowDumpSources& s) { s.snowEvaporation = evaporation.data(); }, 27,
         {{17, 0.25}}},
        {"energy balance", [&](SnowDumpSources& s) {
             s.energyBalance = true;
             s.snowtemp = st.data();
             s.surftemp = surf.data();
             s.energyBalanceGrid = eb.data();
             s.humidity = humidity.data();
             s.cloudiness = cloud.data();
             s.radiation = radiation.data();
         },
         33, {{26, 7.0}, {31, 12.0}, {32, 3.0}}},
        {"static glacier", [&](SnowDumpSources& s) { s.glacier = glacier.data(); }, 28, {{26, 0.5}, {27, 3.0}}},
        {"dynamic glacier with energy balance", [&](SnowDumpSources& s) {
             // Adds 16 doubles to the 27: the glacier cell at 26, its storages and evaporation at
             // 27 to 29, its energy balance values at 30 to 32, the general ones at 33 to 38 and
             // firn at 39 to 41. The wind ends up at 42.
             s.glacier = glacier.data();
             s.glacierSolid = gSolid.data();
             s.glacierLiquid = gLiquid.data();
             s.glacierEvaporation = gEvap.data();
             s.energyBalance = true;
             s.glacierSnowtemp = gST.data();
             s.glacierSurftemp = gSurf.data();
             s.glacierEnergyBalance = gEB.data();
             s.snowtemp = st.data();
             s.surftemp = surf.data();
             s.energyBalanceGrid = eb.data();
             s.humidity = humidity.data();
             s.cloudiness = cloud.data();
             s.radiation = radiation.data();
             s.firn = firn.data();
             // Two firn levels write three doubles, levels 0 to 2, although the stack itself
             // reaches level 3. The count follows firnLevels, not the number of snow layers.
             s.firnLevels = 2;
         },
         43, {{26, 0.5}, {27, 1.0}, {32, 6.0}, {33, 7.0}, {39, 20.0}, {41, 20.0}, {42, 3.0}}},
        {"lakes", [&](SnowDumpSources& s) {
             s.lakes = true;
             s.lakeCodes = lake.data();
             s.ponding = pond.data();
         },
         29, {{26, 13.0}, {27, 14.0}, {28, 3.0}}},
        {"radiation correction bound", [&](SnowDumpSources& s) { s.radiationCorrection = correction.data(); }, 28,
         {{26, 3.0}, {27, 15.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so pointers set by one do not leak into the next.
        SnowDumpSources s = sources;
        c.set(s);
        const std::string bytes = EncodeSnowDump(s, 2, 3, date);
        ASSERT_EQ(bytes.size(), 8 * c.doubles + 20);
        for (const auto& [index, value] : c.values) EXPECT_EQ(DoubleAt(bytes, index), value) << "double " << index;
        EXPECT_EQ(IntAt(bytes, 8 * c.doubles + 16), 2001);
    }
}

TEST_F(SnowDumpStep, LimitWritesTheFirstCellsInRowOrderAndLogsOnce)
{
    // Five inconsistent cells; "-dumpmode:3".
    for (const auto& [r, c] : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {2, 3}, {3, 3}, {4, 1}}) {
        MakeInconsistent(r, c);
    }
    SnowDumpSettings limit;
    limit.maxDumpFiles = 3;
    Step(limit);
    EXPECT_EQ(Files(), (std::vector<std::string>{"MPI_0_swes(1)_dump_row_1_col_2_2001010112.dmp",
                                                 "MPI_0_swes(1)_dump_row_2_col_1_2001010112.dmp",
                                                 "MPI_0_swes(1)_dump_row_2_col_3_2001010112.dmp"}));
    // Count covers every inconsistent cell, including the two that got no file because of the
    // limit.
    EXPECT_EQ(dumps.Count(), 5);
    EXPECT_EQ(Occurrences("-dumpmode:<maxDumpFiles> with maxDumpFiles=3 active! --------\n\n 3 has now be written. "
                          "Continuing from now on without writing dump files for this instance and MPI-rank..."),
              1u);
    // A later step only counts.
    date.hour = 13;
    // The new hour would give new file names, so still finding three files shows that nothing was
    // written, not even over an old file. The count grows by another five and the limit is not
    // logged again.
    Step(limit);
    EXPECT_EQ(Files().size(), 3u);
    EXPECT_EQ(dumps.Count(), 10);
    EXPECT_EQ(Occurrences("has now be written"), 1u);
}

TEST_F(SnowDumpStep, RepairAfterDumpLogsBelowTheLimit)
{
    MakeInconsistent(1, 1);
    MakeInconsistent(1, 2);
    // Two cells meet a limit of exactly 2, so both files are written and the limit entry appears
    // too. The repair entry comes once, not once per file.
    SnowDumpSettings s;
    s.maxDumpFiles = 2;
    s.repairAfterDump = true;
    Step(s);
    EXPECT_EQ(Occurrences(" ---- Snow model: command line option -repairAfterDump active! --------\nnothing to here"),
              1u);
    EXPECT_EQ(Occurrences("has now be written"), 1u);
    EXPECT_EQ(Files().size(), 2u);
}

TEST_F(SnowDumpStep, CloseAfterDumpEndsTheRunAfterTheFirstFile)
{
    MakeInconsistent(2, 3);
    MakeInconsistent(3, 1);
    SnowDumpSettings s;
    s.closeAfterDump = true;
    // WriteMarked leaves by an error after the file of cell (2,3), so cell (3,1), which is later
    // in row order, gets none although Step marked it earlier.
    EXPECT_EQ(CodeOf([&] { Step(s); }), err::kCloseAfterDump);
    // Pins the number itself, so renumbering the error code fails here.
    EXPECT_EQ(err::kCloseAfterDump, 199);
    EXPECT_EQ(Files(), std::vector<std::string>{"MPI_0_swes(1)_dump_row_2_col_3_2001010112.dmp"});
    EXPECT_EQ(Occurrences("\n\n -------- Snowm odel: command line option -closeAfterDump active! "
                          "---------------------------------------------\n\n a dumpfile has been written and Orvan "
                          "aborts now.\n-------------------------------------------------------------\n\n"),
              1u);
    EXPECT_TRUE(model.Logged(testsupport::DiagLine(0, "\n\n -------- Snowm odel: command line option -closeAfterDump active! "
                                                      "---------------------------------------------\n\n a dumpfile has "
                                                      "been written and Orvan aborts now.\n-----------------------------"
                                                      "--------------------------------\n\n")));
}

TEST_F(SnowDumpStep, ConsistentLayersWriteNothing)
{
    Step(SnowDumpSettings{});
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(dumps.Count(), 0);
}

TEST_F(SnowDumpStep, SameFilesWithOneAndFourThreads)
{
    for (const auto& [r, c] : std::vector<std::pair<int, int>>{{1, 2}, {2, 1}, {2, 3}, {3, 3}, {4, 1}}) {
        MakeInconsistent(r, c);
    }
    SnowDumpSettings limit;
    limit.maxDumpFiles = 3;
    std::vector<std::vector<std::string>> files;
    const int threadsBefore = omp_get_max_threads();
    for (int threads : {1, 4}) {
        // Emptying the folder keeps the files of the first round from standing in for those of the
        // second.
        std::filesystem::remove_all(*out);
        std::filesystem::create_directories(*out);
        // Count and the reached limit carry over between steps, so a reused object would write
        // nothing in the second round.
        SnowDumpFiles fresh;
        fresh.Prepare(kRows, kColumns);
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        // Threads mark different rows at the same time, so Mark must not touch anything shared
        // between cells. The files are written after the loop, by one thread.
        ParallelRowExtents(1, kRows, extents.data(), [&](int row, int first, int last) {
            for (int column = first; column <= last; ++column) {
                fresh.Mark(row, column,
                           FindSnowLayerMarks(solid.cells[row][column].data(), liquid.cells[row][column].data(), kLayers));
            }
        });
        fresh.WriteMarked(model.log, limit, out, 0, date, sources, 1, kRows, extents.data());
        EXPECT_EQ(fresh.Count(), 5);
        files.push_back(Files());
    }
    omp_set_num_threads(threadsBefore);
    EXPECT_EQ(files[0].size(), 3u);
    // Compares the names of the files only; their contents are checked in the tests above.
    EXPECT_EQ(files[0], files[1]);
}

}  // namespace
}  // namespace snow_dump_test
