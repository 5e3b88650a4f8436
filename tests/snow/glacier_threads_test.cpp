// Static and dynamic glaciers on 30 x 30 cells: statistics, runoff and
// grids do not depend on the thread count or the schedule.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "snow/snowmod.h"
#include "tests/snow/glacier_fixture.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace glacier_threads_test {

using namespace glaciertests;

namespace {

// 30 x 30 cells in three subbasins (by columns), glacier method 2 with
// ice, firn, a glacierized fraction and open cells mixed, some snow at the
// start, 12 hourly steps of varying temperature and radiation.
struct GlacierThreadsRun {
    static constexpr int kSide = 30;
    struct Grid {
        std::vector<std::vector<double>> cells;
        std::vector<double*> rows;
        // Every vector gets kSide + 1 entries, so rows and columns count from 1 and index 0 is
        // only filler. The row pointers aim into the heap buffers of cells, which must not be
        // resized afterwards.
        explicit Grid(double value) : cells(kSide + 1, std::vector<double>(kSide + 1, value))
        {
            for (auto& row : cells) rows.push_back(row.data());
        }
    };
    testsupport::SmallModel model{testsupport::SmallGrid{kSide, kSide, 0.0, 0.0, 100.0, kNodata}};
    // The grid table keeps bare row pointers into these grids, so they must live as long as the
    // module. Holding each through a unique_ptr also keeps the references returned by Put valid
    // while this vector grows.
    std::vector<std::unique_ptr<Grid>> grids;
    std::unique_ptr<schneemodellklasse> snow;
    SubbasinRunoff runoff{0, 3};
    // Entries 0 to 11 are the subbasin runoff after each hour, 12 to 15 the melt and snow grids,
    // and 16 to 19, for method 13 alone, the grids of the dynamic glaciers.
    std::vector<std::vector<double>> results;
    std::string statistics;

    // The new size of grids is the table index, so the first grid lands in entry 1 and entry 0 is
    // left alone.
    Grid& Put(const std::string& name, double value)
    {
        grids.push_back(std::make_unique<Grid>(value));
        GridEntry& e = model.table[static_cast<int>(grids.size())];
        e.fileName = name;
        e.gridName = name;
        e.data = grids.back()->rows.data();
        e.firstRow = 1;
        e.lastRow = kSide;
        return *grids.back();
    }

    // glacierMethod "2" (static glaciers) or "13" (dynamic glaciers on the
    // same cells, one glacier per subbasin, firn from 2000 m).
    GlacierThreadsRun(int threads, bool dynamic, const std::string& glacierMethod = "2")
    {
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        model.settings.outputDirectory = model.dir.file("out") + "/";
        std::filesystem::create_directories(model.dir.file("out"));
        model.WorkInFolder();
        Put(gridname::kZoneGrid, 1.0);
        Put(gridname::kElevationModel, 2500.0);
        Grid& subbasins = Put(gridname::kSubmodelZoneGrid, 1.0);
        Put(gridname::kAlbedo, 0.2);
        Put("landuse1", 1.0);
        Grid& precipitation = Put("precipitation", 0.0);
        Grid& temperature = Put("temperature", 0.0);
        Grid& iceFirn = Put(gridname::kIceFirn, 0.0);
        Grid& radiation = Put(inputname::kGlobalRadiation, 0.0);
        const double kinds[4] = {0.0, 1.0, 2.0, 0.5};
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) {
                // The integer division makes three bands: columns 1 to 10 give subbasin 1, 11 to
                // 20 give 2 and 21 to 30 give 3.
                subbasins.rows[r][c] = 1.0 + (c - 1) / 10;
                // Even rows alternate between 0.0 and 2.0, odd rows between 0.5 and 1.0. Cell
                // (1,1) has index 3 and is half glacierized, cell (1,2) has index 5 % 4 = 1 and is
                // ice.
                iceFirn.rows[r][c] = kinds[(r + 2 * c) % 4];
            }
        }
        IceFirn values;
        values.method = glacierMethod;
        const bool dynamicGlaciers = glacierMethod == "13";
        if (dynamicGlaciers) {
            Grid& fraction = Put(gridname::kGlacierizedCells, 0.0);
            Grid& codes = Put("GlacierCodes", kNodata);
            for (int r = 1; r <= kSide; ++r) {
                for (int c = 1; c <= kSide; ++c) {
                    // Firn cells carry the code 2.0, which is no fraction; the minimum turns it
                    // into a full cover of 1.0 and leaves 0.5 as it is.
                    fraction.rows[r][c] = std::min(iceFirn.rows[r][c], 1.0);
                    if (fraction.rows[r][c] > 0.0) codes.rows[r][c] = subbasins.rows[r][c];
                }
            }
            values.qglac = "qglac.txt 2001\n" + DynamicRows("3 2000 1.8");
        }
        // All grids must be in the table by now: without the radiation grid, for one, method 2
        // ends the construction below with an error.
        model.WriteControlFile(SnowSection("60") + values.Text());
        snow = std::make_unique<schneemodellklasse>(model.settings, "snow_model");
        snow->BindMeteoInputs(false);
        snow->SetRunoffRecord(runoff);
        for (int r = 1; r <= kSide; ++r) {
            for (int c = 1; c <= kSide; ++c) {
                // One cell in five of each row starts with 1.5 mm, for example (1,1) with 10 % 5 =
                // 0. Solid and total storage are set together so that they agree.
                const double s = (r * 7 + c * 3) % 5 == 0 ? 1.5 : 0.0;
                snow->Grid(SnowGrid::SnowstorageSolid)[r][c] = s;
                snow->Grid(SnowGrid::SnowStorageTotal)[r][c] = s;
            }
        }
        // The thread count and the schedule outlive this object, so they are saved here and put
        // back after the steps; otherwise the next run or test would inherit them.
        const int savedThreads = omp_get_max_threads();
        omp_sched_t savedKind;
        int savedChunk = 0;
        omp_get_schedule(&savedKind, &savedChunk);
        omp_set_num_threads(threads);
        const ScopedParallelWorkThreshold everyLoopOnTheTeam(0);  // small grid: still on the team
        // This reaches only loops declared with schedule(runtime). Chunk 1 deals iterations out
        // singly in changing order, while chunk 0 asks for the default static split.
        omp_set_schedule(dynamic ? omp_sched_dynamic : omp_sched_static, dynamic ? 1 : 0);
        for (int h = 0; h < 12; ++h) {
            for (int r = 1; r <= kSide; ++r) {
                for (int c = 1; c <= kSide; ++c) {
                    // Cell (1,1) goes from -1.98 degC in hour 0 to 5.83 degC in hour 11, so the
                    // run passes from frost to melt. The last term makes neighbouring cells
                    // differ.
                    temperature.rows[r][c] = -2.0 + 0.7 * h + 0.01 * ((r + c + h) % 50);
                    precipitation.rows[r][c] = h % 4 == 0 ? 0.1 * (c % 5) : 0.0;
                    radiation.rows[r][c] = 50.0 * h + r;
                }
            }
            const ModelDate date{2001, 7, 10, h, 0};
            snow->RunTimeStep(date);
            snow->FinishTimeStep(date);
            const double* glacier = runoff.Rows(SubbasinRunoff::kGlacier)[0];
            // Copies indices 0 to 3, that is the unused entry 0 and the three subbasins, because
            // the same row is read again after the next step.
            results.emplace_back(glacier, glacier + 4);
        }
        omp_set_num_threads(savedThreads);
        omp_set_schedule(savedKind, savedChunk);
        // The statistics must be closed before their files are read below.
        snow->CloseStatistics();
        for (const char* name : {"qice.txt", "qfirn.txt", "qglac.txt"}) {
            statistics += testsupport::ReadFile(model.dir.file("out") + "/" + name);
        }
        for (double** grid : {snow->GetGlaciers().MeltFromIce(), snow->GetGlaciers().MeltFromFirn(),
                              snow->Grid(SnowGrid::SnowstorageSolid), snow->Grid(SnowGrid::SnowcoverOutflow)}) {
            std::vector<double> cells;
            // The end pointer is one past column kSide, so columns 1 to 30 are copied and the
            // filler column 0 is left out.
            for (int r = 1; r <= kSide; ++r) cells.insert(cells.end(), grid[r] + 1, grid[r] + kSide + 1);
            results.push_back(std::move(cells));
        }
        if (dynamicGlaciers) {
            const DynamicGlaciers& g = snow->GetGlaciers().Dynamic();
            for (double** grid : {g.Field().massBalance, g.Field().firnTotal, g.Snow().totalOnGlacier,
                                  g.Part().snowMelt}) {
                std::vector<double> cells;
                for (int r = 1; r <= kSide; ++r) cells.insert(cells.end(), grid[r] + 1, grid[r] + kSide + 1);
                results.push_back(std::move(cells));
            }
        }
        snow->DeleteModule();
    }
};

}  // namespace

TEST(GlacierThreads, ResultsDoNotDependOnTheThreadCount)
{
    const GlacierThreadsRun one(1, false);
    const GlacierThreadsRun four(4, false);
    const GlacierThreadsRun dynamic(4, true);
    // Guards against a hollow pass: runs without any melt would agree as well, with nothing but
    // zeros.
    ASSERT_GT(one.results[11][1], 0.0);  // runoff of subbasin 1 after the last step
    for (const GlacierThreadsRun* other : {&four, &dynamic}) {
        EXPECT_EQ(other->statistics, one.statistics);
        ASSERT_EQ(other->results.size(), one.results.size());
        for (size_t k = 0; k < one.results.size(); ++k) {
            ASSERT_EQ(other->results[k].size(), one.results[k].size());
            // Comparing the bytes allows no tolerance at all; even 0.0 against -0.0 would fail.
            // Sums over cells therefore have to be added in an order that does not depend on the
            // threads.
            EXPECT_EQ(std::memcmp(other->results[k].data(), one.results[k].data(),
                                  one.results[k].size() * sizeof(double)),
                      0)
                << k;
        }
    }
}

// Thread count and schedule change together here, so a failure alone does not tell which of them
// caused it. The printed k leads to the hour or grid concerned.
TEST(GlacierThreads, DynamicGlaciersOfMethod13DoNotDependOnTheThreadCount)
{
    const GlacierThreadsRun one(1, false, "13");
    const GlacierThreadsRun four(4, true, "13");
    ASSERT_GT(one.results[11][1], 0.0);
    EXPECT_EQ(four.statistics, one.statistics);
    ASSERT_EQ(four.results.size(), one.results.size());
    for (size_t k = 0; k < one.results.size(); ++k) {
        ASSERT_EQ(four.results[k].size(), one.results[k].size());
        EXPECT_EQ(std::memcmp(four.results[k].data(), one.results[k].data(), one.results[k].size() * sizeof(double)),
                  0)
            << k;
    }
}

}  // namespace glacier_threads_test
