/*
 * Checks how a sub-model sets up and releases its tracers. InitTracers takes two grid table
 * entries per tracer, one for storage and one for flux, fills them from zeros or from a grid file,
 * enters a statistic in the registry and works out the decay factor for the module's time step.
 * FreeTracers gives entries and statistics back. The grid table, registry and settings are shared
 * by the modules of a test, while the tracer states belong to each module. Errors come back
 * through the first argument, which the tests preset to -1 so that a 0 must have been written.
 */
#include "frame/tracers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/teilmod.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace tracers_test {

namespace {

using testsupport::ReadLines;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr double kNodata = -9999.0;

// A sub-model whose tracer state the tests can look at.
class TracerModule : public teilmodellklasse {
public:
    using teilmodellklasse::teilmodellklasse;
    // Element 1 is the first tracer, as in the settings array.
    const std::vector<TracerState>& States() const { return tracerStates; }
};

// A 4x3 grid whose zone grid has nodata in the first column of rows 1 and 4;
// the snow model steps daily. The test works in its own folder, where the
// grid reader's model log "modell_0.log" goes.
class TracerBookkeeping : public ::testing::Test {
protected:
    TracerBookkeeping()
    {
        model_.WorkInFolder();
        model_.WriteControlFile("[snow_model]\n1\n1440\n[quick_model]\n1\n15\n");
        zone_ = table_holder_.matrix(1, 4, 0, 3, 4);
        for (int i = 1; i <= 4; ++i) {
            // Rows and columns count from 1. Columns 1 and 2 are zone 3, column 3 is zone 5.
            // Without the two nodata corners this leaves 10 cells, 6 in zone 3 and 4 in zone 5,
            // which matches the fractions 0.6 and 0.4 in the zone records below.
            for (int j = 1; j <= 3; ++j) zone_[i][j] = (j == 1 && (i == 1 || i == 4)) ? kNodata : (j < 3 ? 3 : 5);
        }
        // The zone grid takes entry 1, so 2 is the first free entry in an otherwise empty table.
        table_[1].gridName = "[zone_grid]";
        table_[1].fileName = "zones.asc";
        table_[1].data = zone_.rows();
        model_.UseZoneRanking(std::vector<int>(6, 0), {ZoneRecord{}, {0, 0, 3, 0.6, 0}, {0, 0, 5, 0.4, 0}});
        settings_.initialStateDirectory = dir_.path().string() + "/";
        // Tracers are numbered from 1; element 0 exists only to keep the index equal to the
        // number.
        tracers_.resize(3);
        for (int i = 1; i <= 2; ++i) {
            TracerSettings& t = tracers_[static_cast<size_t>(i)];
            t.name = i == 1 ? "chl" : "tri";
            t.path = dir_.path().string() + "/";
            // Longer than the three characters a file name takes, so the statistics files end in
            // ".sta".
            t.statext = "stat";
            t.gridext = "grd";
            t.statcode = 2001;
            t.gridcode = 3;
        }
    }

    std::unique_ptr<TracerModule> Make(const std::string& name = "snow_model")
    {
        return std::make_unique<TracerModule>(&log_, registry_.data(), kStatisticsRegistryCapacity, name, settings_,
                                              1, true);
    }
    // Gives entries 2..last a grid.
    void FillTable(int last)
    {
        // The entries get names but no data. A name is enough for an entry to count as taken.
        for (int k = 2; k <= last; ++k) {
            table_[k].gridName = "grid" + std::to_string(k);
            table_[k].fileName = "grid" + std::to_string(k);
        }
    }

    struct Holder : memory_handling {};
    Holder table_holder_;
    // Has to be declared before the references below, which are bound to its parts during
    // construction.
    testsupport::SmallModel model_;
    TempDir& dir_ = model_.dir;
    DiagStream& log_ = model_.log;
    GridTable& table_ = model_.table;
    std::vector<StatisticsRegistryEntry>& registry_ = model_.registry;
    ModelSettings& settings_ = model_.settings;
    Grid2D zone_;
    std::vector<TracerSettings> tracers_;
};

TEST(TracerNames, FileNameTakesThreeFiveAndThreeCharacters)
{
    // Shorter names are used whole, as "gw" shows. Because of the cut, two modules with the same
    // first five characters would share their files for a tracer.
    EXPECT_EQ(TracerFileName("/out/", "chl", "snow_model", "grd"), "/out/chlsnow_.grd");
    EXPECT_EQ(TracerFileName("", "chl", "gw", "statistics"), "chlgw.sta");
}

TEST_F(TracerBookkeeping, NoTracersMakeNothing)
{
    auto snow = Make();
    int error = -1;
    // With a count of 0 the settings array is not needed, so a null pointer is accepted, and
    // FreeTracers may still be called afterwards.
    snow->InitTracers(error, 0, nullptr, registry_.data(), kStatisticsRegistryCapacity);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(snow->States().empty());
    EXPECT_EQ(table_.FirstFreeByGridName(), 2);
    snow->FreeTracers();
}

TEST_F(TracerBookkeeping, TwoTracersTakeTheFourEntriesAfterTheTable)
{
    // Entries 1 to 40 are taken, so the two tracers get 41 to 44, storage before flux for each.
    FillTable(40);
    auto snow = Make();
    int error = -1;
    snow->InitTracers(error, 2, tracers_.data(), registry_.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    const std::string grid = dir_.path().string() + "/chlsnow_.grd";
    EXPECT_EQ(table_[41].gridName, "concstor_tracer_1_snow_model");
    EXPECT_EQ(table_[41].fileName, grid);
    EXPECT_EQ(table_[41].writeMode, 3) << "the tracer's gridcode";
    EXPECT_EQ(table_[42].gridName, "concflux_tracer_1_snow_model");
    EXPECT_EQ(table_[42].fileName, grid) << "the flux grid has the storage grid's file name";
    EXPECT_EQ(table_[42].writeMode, 0);
    EXPECT_EQ(table_[43].gridName, "concstor_tracer_2_snow_model");
    EXPECT_EQ(table_[44].gridName, "concflux_tracer_2_snow_model");

    // Storage: 0 on the domain, nodata outside the zone grid; flux 0.
    double** storage = table_[41].data;
    double** flux = table_[42].data;
    // The nodata cells of the zone grid are carried over to the storage grid only; the flux grid
    // is 0 there too.
    for (int i = 1; i <= 4; ++i) {
        for (int j = 1; j <= 3; ++j) {
            EXPECT_EQ(storage[i][j], zone_[i][j] == kNodata ? kNodata : 0.0) << i << "," << j;
            EXPECT_EQ(flux[i][j], 0.0);
        }
    }
    // The statistics file's header, entered in the registry (written once
    // the run's files were checked).
    WritePendingStatisticHeaders(registry_.data(), kStatisticsRegistryCapacity);
    const auto lines = ReadLines(dir_.file("chlsnow_.sta"));
    ASSERT_GE(lines.size(), 3u);
    // The columns behind the date are the zone codes 3 and 5 of the zone records, followed by the
    // total.
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\t\"3\"\t\"5\"\ttot_average");
    EXPECT_EQ(lines[1], "snow_model_submodel:tracer concentration for tracer 1 (chl) ");
    EXPECT_FALSE(registry_[0].IsFree());
    EXPECT_FALSE(registry_[1].IsFree());

    snow->FreeTracers();
    // Both the name and the data pointer must go, since a name left behind would keep the entry
    // occupied.
    for (int k = 41; k <= 44; ++k) {
        EXPECT_FALSE(table_[k].gridName.has_value()) << k;
        EXPECT_EQ(table_[k].data, nullptr) << k;
    }
    EXPECT_TRUE(registry_[0].IsFree()) << "the released statistic leaves the registry";
    EXPECT_TRUE(snow->States().empty());
}

// Each module decays its tracers by its own time step: the daily snow model
// and the 15-minute module keep their own factors, whichever is initialised
// last, and the shared settings are not touched.
TEST_F(TracerBookkeeping, DecayFactorIsTheFractionLeftAfterOneStepOfTheModule)
{
    tracers_[1].radioactive = 1;
    // The half-life is in days. One daily step leaves 0.5^(1 / 2) = 0.7071, one step of 15 minutes
    // leaves 0.5^(15 / 1440 / 2), about 0.9964.
    tracers_[1].half_time = 2.0;
    auto snow = Make();
    auto quick = Make("quick_model");
    int error = -1;
    snow->InitTracers(error, 2, tracers_.data(), registry_.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    quick->InitTracers(error, 2, tracers_.data(), registry_.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    // Read after both modules were initialised, so a factor stored in the shared settings would
    // show up here as the value of the 15-minute module.
    EXPECT_NEAR(snow->States()[1].decayFactor, std::sqrt(0.5), 1e-9);
    EXPECT_NEAR(quick->States()[1].decayFactor, std::pow(0.5, 15.0 / 1440.0 / 2.0), 1e-12);
    EXPECT_EQ(snow->States()[2].decayFactor, 1.0) << "a tracer that does not decay keeps all of it";
    EXPECT_EQ(quick->States()[2].decayFactor, 1.0);
    // The arguments are the time step in minutes and the half-life in days.
    EXPECT_NEAR(TracerDecayFactor(15.0, 1.0), std::pow(0.5, 15.0 / 1440.0), 1e-9);
    quick->FreeTracers();
    snow->FreeTracers();
}

TEST_F(TracerBookkeeping, ShortStepsGetAMinuteColumn)
{
    auto quick = Make("quick_model");
    int error = -1;
    quick->InitTracers(error, 1, tracers_.data(), registry_.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    WritePendingStatisticHeaders(registry_.data(), kStatisticsRegistryCapacity);
    const auto lines = ReadLines(dir_.file("chlquick.sta"));
    ASSERT_FALSE(lines.empty());
    // The "mm" column is there because several steps fall into one hour; the daily module's header
    // does without it.
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\tmm\t\"3\"\t\"5\"\ttot_average");
    quick->FreeTracers();
}

TEST_F(TracerBookkeeping, StorageFromTheGridFile)
{
    // The name must be the one TracerFileName builds from "chl", "snow_model" and "grd", because
    // the state is looked up under it.
    WriteFile(dir_.file("chlsnow_.grd"),
              "ncols 3\nnrows 4\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n"
              "-9999 1 2\n3 4 5\n6 7 8\n-9999 9 10\n");
    auto snow = Make();
    // Has to be called before InitTracers, which otherwise starts the storage with zeros and does
    // not look at the file.
    snow->SetStateFromGrids(1);
    int error = -1;
    snow->InitTracers(error, 1, tracers_.data(), registry_.data(), kStatisticsRegistryCapacity);
    ASSERT_EQ(error, 0);
    double** storage = table_[2].data;
    // The first data line of the file is row 1, so row 2, column 1 is the 3 and row 4, column 3 is
    // the 10.
    EXPECT_EQ(storage[2][1], 3.0);
    EXPECT_EQ(storage[4][3], 10.0);
    snow->FreeTracers();

    // A grid file that is missing ends with the reader's code.
    std::filesystem::remove(dir_.file("chlsnow_.grd"));
    auto again = Make();
    again->SetStateFromGrids(1);
    again->InitTracers(error, 1, tracers_.data(), registry_.data(), kStatisticsRegistryCapacity);
    EXPECT_EQ(error, err::kGridOpenRead);
}

TEST_F(TracerBookkeeping, FullTables)
{
    // A 0 for storage or flux means that this grid gets no entry, and the matching check is
    // skipped.
    struct Case {
        int filled;  // entries 2..filled hold grids
        int free;    // one entry among them left free, 0 for none
        int code;
        int storage;
        int flux;
    };
    const std::vector<Case> cases = {
        {999, 0, err::kNoFreeGrid, 0, 0},    // no entry at all
        {998, 0, err::kNoFreeGrid, 999, 0},  // the flux grid would need entry 1000
        {40, 20, 0, 20, 41},                 // the entry after a freed one is taken: the flux goes elsewhere
    };
    for (const Case& c : cases) {
        // Empties the table from entry 2 on, so that no case sees the names of the one before.
        // Entry 1 keeps the zone grid, which the tracers need.
        for (int k = 2; k <= kLastGridIndex; ++k) table_[k] = GridEntry{};
        FillTable(c.filled);
        if (c.free > 0) table_[c.free] = GridEntry{};
        auto snow = Make();
        int error = -1;
        snow->InitTracers(error, 1, tracers_.data(), registry_.data(), kStatisticsRegistryCapacity);
        EXPECT_EQ(error, c.code) << c.filled;
        if (c.storage > 0) {
            EXPECT_EQ(table_[c.storage].gridName, "concstor_tracer_1_snow_model") << c.filled;
        }
        if (c.flux > 0) {
            EXPECT_EQ(table_[c.flux].gridName, "concflux_tracer_1_snow_model") << c.filled;
        }
        // The storage grid takes the gap at 20, but 21 belongs to another grid. The flux grid must
        // search for itself and go to 41; taking storage + 1 would overwrite "grid21".
        if (c.free > 0) {
            EXPECT_EQ(table_[c.free + 1].gridName, "grid" + std::to_string(c.free + 1));
        }
        // Also called after a failed InitTracers, where at most the storage grid was entered.
        snow->FreeTracers();
    }
    // The log is closed before its file is read back from disk.
    log_.Close();
    const auto lines = testsupport::DiagMessageLines(dir_.file("diag.xml"));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        testsupport::DiagLine(0, "no free grid left. Please contact the author to set the number of "
                                                 "available grids to a larger value 1000")),
              lines.end());
}

}  // namespace

}  // namespace tracers_test
