// The interpolation step of an interpolator built on the settings of the
// fixture basin (8 x 6 cells of 100 m, corner 3500000/5500000, domain rows
// 2-5, columns 2-7 without (4, 4)): anisotropic distances, the cell
// selection, the all-values-equal case, a step without regression, the
// vector path of the common methods against the cell-by-cell path, and
// the statistics of several inputs booked side by side.
#include "meteo/meteoint.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/parallel_team.h"
#include "frame/parallel_work.h"
#include "meteo/meteoint_contract.h"
#include "meteo_test_support.h"
#include "tests/support/test_support.h"

namespace interpolation_step_test {

using meteotest::InterpolatorRun;
using meteotest::Section;

namespace {

using meteotest::Stations;

// Marker the tests expect in result cells that the step leaves without a value, such as cells
// outside the window or the zone grid.
constexpr double kGridNodata = -9999.0;
constexpr double kX0 = 3500000.0;
constexpr double kY0 = 5500000.0;

// Lower-left corner of a cell of the fixture basin [m].
double CellX(int column) { return kX0 + (column - 1) * 100.0; }
// Rows count from the north while y grows northwards, hence 6 - row: row 6 lies on the corner
// itself and row 3 at 5500300. The tests put stations exactly on these points, so a distance of
// zero to a cell is possible.
double CellY(int row) { return kY0 + (6 - row) * 100.0; }

// Hour 1 is the start record of the fixture; tests that advance once go on with hour 2.
const ModelDate kFirstStep{2001, 5, 1, 1, 0};

}  // namespace

// A ratio other than 1 gives the interpolator its own pair of coordinate grids, with the ratio
// applied to x distances only. The test recomputes the distances from those grids, then checks
// that the weights follow them and that the table lets go of the grids at the end.
TEST(InterpolationStep, AnisotropicDistancesAndRotatedGrids)
{
    // Station 1 lies 1000 m east of cell (3, 3), station 2 1000 m north.
    const double x = CellX(3);
    const double y = CellY(3);
    InterpolatorRun run;
    run.Write("stations.txt", Stations({{x + 1000, y, 0}, {x, y + 1000, 0}}, {10, 20}));
    Section section;
    section.ratio = "0.5";
    ASSERT_TRUE(run.Prepare({section}));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);

    // Find answers 0 for a name that is not in the table, so an index above 0 proves that the grid
    // was registered.
    const int xIndex = run.table.Find("CoordXRot_temperature", false);
    const int yIndex = run.table.Find("CoordYRot_temperature", false);
    ASSERT_GT(xIndex, 0);
    ASSERT_GT(yIndex, 0);
    EXPECT_NE(xIndex, yIndex);
    EXPECT_EQ(run.table[xIndex].writeMode, 0);
    // Table and interpolator must share the same rows, not equal copies; the pointers are compared
    // for that reason.
    EXPECT_EQ(run.table[xIndex].data, m->GetDistanceX());
    EXPECT_EQ(run.table[yIndex].data, m->GetDistanceY());

    const meteo::StationView stations = m->DistanceStations(0);
    const double cx = m->GetDistanceX()[3][3];
    const double cy = m->GetDistanceY()[3][3];
    // Stations count from 0 in this view, so squared(0) belongs to station 1. With the ratio 0.5
    // its 1000 m to the east shrink to 500 m, while the 1000 m to the north of station 2 stay as
    // they are.
    const auto squared = [&](int i) {
        const double dx = 0.5 * (stations.x[i] - cx);
        const double dy = stations.y[i] - cy;
        return dx * dx + dy * dy;
    };
    EXPECT_NEAR(squared(0), 500.0 * 500.0, 1e-6) << "east: half the distance";
    EXPECT_NEAR(squared(1), 1000.0 * 1000.0, 1e-6) << "north: unchanged";

    m->SetTimeStepHours(1.0);
    m->Interpolate(kFirstStep);
    // Weights 1/500^2 and 1/1000^2: (4 * 10 + 20) / 5.
    EXPECT_NEAR(m->GetResultGrid()[3][3], 12.0, 1e-9);
    // The two indices stay usable after the release, because only the data pointers of the entries
    // are cleared.
    m->DeleteModule();
    EXPECT_EQ(run.table[xIndex].data, nullptr) << "released with the interpolator";
    EXPECT_EQ(run.table[yIndex].data, nullptr);
}

// Two inputs with statistics over three steps: their grids first and their
// statistics booked side by side on a step team of four (every loop on the
// team) write the same statistics files, bit for bit, as each input
// interpolated on its own, one after the other.
TEST(InterpolationStep, InputsBookedSideBySideGiveTheSameStatistics)
{
    // First index: 0 for one after the other, 1 for side by side. Second index: 0 for temperature,
    // 1 for precipitation.
    std::string files[2][2];
    for (const bool sideBySide : {false, true}) {
        SCOPED_TRACE(sideBySide);
        InterpolatorRun run;
        // Altitudes, then x, then y of three stations in the basin.
        std::string stations = "stations\nYYYY MM DD HH 0 100 200\nYYYY MM DD HH " + std::to_string(CellX(2)) + " " +
                               std::to_string(CellX(7)) + " " + std::to_string(CellX(4)) + "\nYYYY MM DD HH " +
                               std::to_string(CellY(2)) + " " + std::to_string(CellY(5)) + " " +
                               std::to_string(CellY(3)) + "\nnames\n";
        // Six hourly rows cover the three steps and the read after the last one. The values change
        // differently per station, at hour 2 for example 3, 5 and 1, so a step booked twice or in
        // the wrong order would show in the statistics. The fixed "0" before the hour holds for
        // single digits only.
        for (int hour = 0; hour <= 5; ++hour) {
            stations += "2001 05 01 0" + std::to_string(hour) + " " + std::to_string(1.5 * hour) + " " +
                        std::to_string(7.0 - hour) + " " + std::to_string(0.25 * hour * hour) + "\n";
        }
        run.Write("stations.txt", stations);
        Section temperature;
        Section precipitation;
        // The second input needs its own name, result and statistics file so that the two do not
        // write over each other. Its different weight keeps the two results apart, so swapped
        // grids would not go unnoticed.
        precipitation.name = "precipitation";
        precipitation.result = "precipitation";
        precipitation.statistic = "precipitation.stat 1002";
        precipitation.idwWeight = "1.5";
        ASSERT_TRUE(run.Prepare({temperature, precipitation}));
        int error = -1;
        // Inputs count from 1; place 0 stays empty, which is why three places hold two inputs.
        InterpolatorList inputs(3);
        inputs[1] = run.Make(error, "temperature");
        ASSERT_EQ(error, 0);
        inputs[2] = run.Make(error, "precipitation");
        ASSERT_EQ(error, 0);
        // The thread count outlives this test, so it is saved here and put back after the steps.
        // The assertions that can leave the test early all come before the change.
        const int savedThreads = omp_get_max_threads();
        omp_set_num_threads(4);
        {
            // With its 48 cells the basin is tiny; the threshold 0 sends even such short loops to
            // the team. The inner block limits how long this holds.
            const ScopedParallelWorkThreshold everyLoop(0);
            for (int step = 0; step < 3; ++step) {
                ModelDate date;
                // The date of input 1 serves both inputs. That works because both read on together
                // at the end of each step and so stand at the same hour.
                inputs[1]->GetActualDate(date.minute, date.hour, date.day, date.month, date.year);
                if (sideBySide) {
                    RunStepTeam([&] { InterpolateInputs(inputs, 2, date); });
                } else {
                    for (int i = 1; i <= 2; ++i) inputs[static_cast<size_t>(i)]->Interpolate(date);
                }
                // Reading on replaces the values of the current step, so it waits until both
                // inputs have been interpolated.
                for (int i = 1; i <= 2; ++i) inputs[static_cast<size_t>(i)]->ReadNextTimeStep();
            }
        }
        omp_set_num_threads(savedThreads);
        for (int i = 1; i <= 2; ++i) {
            // The statistics are flushed before the module goes, and the files are read only after
            // that, so the comparison sees complete files.
            inputs[static_cast<size_t>(i)]->FlushStatistics();
            inputs[static_cast<size_t>(i)]->DeleteModule();
        }
        files[sideBySide][0] = testsupport::ReadFile(run.file("out/temperature.stat"));
        files[sideBySide][1] = testsupport::ReadFile(run.file("out/precipitation.stat"));
    }
    // Guards the comparison below: two empty or cut-off files would be equal too. The row of hour
    // 3 belongs to the third step.
    EXPECT_NE(files[0][0].find("2001\t 5\t 1\t 3\t"), std::string::npos) << files[0][0];
    EXPECT_EQ(files[0][0], files[1][0]);
    EXPECT_EQ(files[0][1], files[1][1]);
}

// Counterpart to the anisotropic case: with the default section no rotated grids are made, and the
// distances use the shared CoordX grid directly.
TEST(InterpolationStep, RatioOneKeepsTheCellCoordinates)
{
    InterpolatorRun run;
    run.Write("stations.txt", Stations({{CellX(3), CellY(3), 0}}, {10}));
    ASSERT_TRUE(run.Prepare({Section{}}));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    EXPECT_EQ(run.table.Find("CoordXRot_temperature", false), 0);
    EXPECT_EQ(m->GetDistanceX(), run.table[run.table.Find("CoordX", false)].data);
}

// Checks which cells a step computes, which it leaves at the missing marker and which it copies,
// with all the reasons for a choice present in one basin.
TEST(InterpolationStep, CellSelection)
{
    // Window from column 3 on; cell (2, 5) belongs to another process; a
    // response unit of cells (5, 5) (master) and (5, 6), (5, 7).
    InterpolatorRun run;
    run.Write("stations.txt", Stations({{CellX(2), CellY(2), 0}, {CellX(7), CellY(5), 0}}, {10, 20}));
    Section section;
    // The window starts at x = 3500200, so column 2 at 3500100 falls outside it although it
    // belongs to the domain.
    section.stationLines = {"stations.txt xmin = " + std::to_string(CellX(3))};
    ASSERT_TRUE(run.Prepare({section}));

    Grid2D units = run.settings->matrix(1, 6, 1, 8, 0);
    Grid2D masters = run.settings->matrix(1, 6, 1, 8, 0);
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 8; ++c) {
            // Start state: no cell in a unit, and every cell its own master. The lines after the
            // loop change this for three cells only.
            units[r][c] = 0.0;
            masters[r][c] = 1.0;
        }
    }
    // Unit 1 covers three cells, and the missing marker in the master grid turns two of them into
    // members; (5, 5) keeps its 1 and stays the master.
    units[5][5] = units[5][6] = units[5][7] = 1.0;
    masters[5][6] = masters[5][7] = kGridNodata;
    const int unitIndex = run.table.FirstFreeByFileName();
    run.settings->RegisterGrid(unitIndex, "hru", units.rows(), nullptr, 0, "HydrologicResponseUnits", 0, 1, 6);
    // Searched only after the first grid is registered, since an earlier search would find the
    // same free place again.
    const int masterIndex = run.table.FirstFreeByFileName();
    run.settings->RegisterGrid(masterIndex, "master", masters.rows(), nullptr, 0, "MasterHydrologicResponseUnits", 0,
                               1, 6);
    // Unit numbers are places in the list, so an empty entry fills place 0 and unit 1 of the grid
    // finds its master cell (5, 5) at place 1.
    HruList list;
    list.push_back(std::make_unique<HydrologicResponseUnit>());
    list.push_back(std::make_unique<HydrologicResponseUnit>(HydrologicResponseUnit{1, "unit", 5, 5, 0}));
    run.common.spinUpSwitch = 1;
    // Only the address is handed over. The list is declared before the interpolator and therefore
    // outlives it.
    run.common.hruList = &list;

    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    const int regionsIndex = run.table.Find("MPIRegions", false);
    ASSERT_GT(regionsIndex, 0);
    // Written straight into the grid after the interpolator is made and before the step, so that
    // this one cell counts as foreign.
    run.table[regionsIndex].data[2][5] = 1.0;

    m->SetTimeStepHours(1.0);
    m->Interpolate(kFirstStep);
    double** result = m->GetResultGrid();
    EXPECT_EQ(result[3][2], kGridNodata) << "west of the window";
    EXPECT_EQ(result[4][4], kGridNodata) << "outside the zone grid";
    EXPECT_EQ(result[2][5], kGridNodata) << "another process";
    // A weighted mean of the stations 10 and 20 lies strictly between them for a cell that holds
    // neither.
    EXPECT_GT(result[3][3], 10.0);
    EXPECT_LT(result[3][3], 20.0);
    EXPECT_NE(result[5][5], 20.0);
    EXPECT_EQ(result[5][6], result[5][5]) << "member copies its master";
    // Station 2 lies exactly on (5, 7) and reports 20, so a cell computed for itself would show
    // 20. Equality with (5, 5) proves the copy.
    EXPECT_EQ(result[5][7], result[5][5]) << "not the station on the cell";
    m->DeleteModule();
    // The test registered these two grids itself and frees them itself, after the interpolator
    // that used them is gone.
    run.settings->FreeGrid(masterIndex);
    run.settings->FreeGrid(unitIndex);
}

// When all valid values agree, the result is known without a search for stations. The missing
// value of station 1 must not count as a different value.
TEST(InterpolationStep, AllValuesEqualNeedNoStationInRange)
{
    // Every station reports 5 (one missing): every cell 5, also far beyond
    // the maximum distance, and no warning.
    InterpolatorRun run;
    run.Write("stations.txt", Stations({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, {-99999, 5, 5}));
    Section section;
    // One metre of range against stations some 6500 km from the basin: a search by distance would
    // find none for any cell.
    section.maxDistance = "1";
    ASSERT_TRUE(run.Prepare({section}));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    // Warnings are switched on so that a failed search would leave a log entry for the last check
    // to find.
    m->SetWarnings(1);
    m->SetTimeStepHours(1.0);
    // The flag is set by the advance, not for the start record.
    m->ReadNextTimeStep();
    m->Interpolate(ModelDate{2001, 5, 1, 2, 0});
    EXPECT_EQ(m->GetStationFile(0).currentValues[1], 5.0) << "copied into station 1's place";
    for (int r = 2; r <= 5; ++r) {
        for (int c = 2; c <= 7; ++c) {
            // Cell (4, 4) is the gap in the domain and gets no value.
            if (r == 4 && c == 4) continue;
            EXPECT_EQ(m->GetResultGrid()[r][c], 5.0) << r << " " << c;
        }
    }
    for (const auto& entry : run.Entries()) EXPECT_EQ(entry.description.find("no station within"), std::string::npos);
}

// Three hourly records: a usable one, one whose first coefficient is missing, and a usable one
// again. The middle step must leave the result grid untouched, and the last must replace it.
TEST(InterpolationStep, RegressionMissingInAStepKeepsTheCells)
{
    InterpolatorRun run;
    std::string regression = "jr mo tg st a1 g1 h1 a2 g2 h2 a3 g3 c x y\n";
    regression += "2001 5 1 1 10 -0.01 800 10 -0.01 1500 10 -0.01 -99999 0 0\n";
    regression += "2001 5 1 2 -99999 -0.01 800 10 -0.01 1500 10 -0.01 -99999 0 0\n";
    regression += "2001 5 1 3 20 0 800 20 0 1500 20 0 -99999 0 0\n";
    run.Write("regression.txt", regression);
    Section section;
    section.method = "2";
    // No such file is written; this method takes its values from the regression file.
    section.stationLines = {"unused.txt"};
    section.scaling = "2";
    ASSERT_TRUE(run.Prepare({section}));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    m->SetTimeStepHours(1.0);
    // Cell (3, 3) lies at 503 m: 2 * (10 - 5.03).
    m->Interpolate(kFirstStep);
    // At 503 m the first layer applies, which reaches up to 800 m: 10 - 0.01 * 503 = 4.97, doubled
    // by the scaling to 9.94.
    EXPECT_NEAR(m->GetResultGrid()[3][3], 9.94, 1e-9);
    m->ReadNextTimeStep();
    m->Interpolate(ModelDate{2001, 5, 1, 2, 0});
    // Scaling the kept cells a second time would give 19.88.
    EXPECT_NEAR(m->GetResultGrid()[3][3], 9.94, 1e-9) << "kept, not scaled again";
    m->ReadNextTimeStep();
    m->Interpolate(ModelDate{2001, 5, 1, 3, 0});
    // The gradient is 0 here, so the value is 2 * 20 without rounding and can be compared exactly.
    EXPECT_EQ(m->GetResultGrid()[3][3], 40.0);
}

TEST(InterpolationStep, VectorPathGivesTheCellByCellValues)
{
    // Without warnings the IDW, regression and mixed methods take their
    // cells from the blocks in one branch-free loop; with warnings on the
    // same step goes cell by cell. Both must give the same bits, with the
    // window, a cell of another process, cells without a station in range
    // (the missing marker, then the lower replacement) and both limits
    // biting.
    struct Case {
        const char* method;
        const char* methodLine;
    };
    for (const Case& c : {Case{"1", "none"}, Case{"10", "503 505 1 0 0.5 -0.01"}, Case{"11", "503 505 1 0 0.5"}}) {
        SCOPED_TRACE(c.method);
        InterpolatorRun run;
        // Their altitudes lie below, between and above the 503 and 505 of the method lines.
        run.Write("stations.txt", Stations({{CellX(2), CellY(2), 501},
                                            {CellX(7), CellY(5), 507},
                                            {CellX(5), CellY(3), 503.5},
                                            {CellX(3), CellY(5), 505.5},
                                            {CellX(6), CellY(2), 504}},
                                           {2, 14, 6, 9, 12}));
        Section section;
        section.method = c.method;
        section.methodLine = c.methodLine;
        section.stationLines = {"stations.txt xmin = " + std::to_string(CellX(3))};
        // With cells of 100 m only direct and diagonal neighbours (141 m) are in range. Cell (5,
        // 5) is 200 m from its nearest stations and finds none.
        section.maxDistance = "150";
        // Values below 5 become 4.5 and values above 11 become 11.5. For the IDW case a cell
        // without a station goes from -9999 to 4.5, and the cell on the station reporting 14 goes
        // to 11.5.
        section.limits = {"5", "4.5", "11", "11.5"};
        ASSERT_TRUE(run.Prepare({section}));
        int error = -1;
        auto m = run.Make(error);
        ASSERT_EQ(error, 0);
        const int regionsIndex = run.table.Find("MPIRegions", false);
        ASSERT_GT(regionsIndex, 0);
        run.table[regionsIndex].data[2][5] = 1.0;
        m->SetTimeStepHours(1.0);
        // Done once ahead of both passes, so that they start from the same regression and can
        // differ only in the path taken.
        m->ComputeElevationRegression(0);

        m->SetWarnings(0);
        m->Interpolate(kFirstStep);
        // The second pass writes into the same result grid, so the first result has to be copied
        // out.
        std::vector<double> vector;
        for (int r = 1; r <= 6; ++r) {
            for (int col = 1; col <= 8; ++col) vector.push_back(m->GetResultGrid()[r][col]);
        }
        m->SetWarnings(1);
        m->Interpolate(kFirstStep);
        int limited = 0;
        for (int r = 1; r <= 6; ++r) {
            for (int col = 1; col <= 8; ++col) {
                const double cell = m->GetResultGrid()[r][col];
                // Row by row with 8 columns: (2, 5) is at place 8 + 4 = 12.
                const double fromBlocks = vector[static_cast<size_t>((r - 1) * 8 + col - 1)];
                // Comparing bits is stricter than comparing values: 0.0 and -0.0 count as
                // different here.
                EXPECT_EQ(std::bit_cast<uint64_t>(cell), std::bit_cast<uint64_t>(fromBlocks))
                    << "row " << r << ", column " << col << ": " << cell << " against " << fromBlocks;
                // Both replacements are exact in binary and are put in unchanged, so an exact
                // comparison finds them.
                if (cell == 4.5 || cell == 11.5) ++limited;
            }
        }
        // Without a limited cell the two paths could agree without ever having applied the limits.
        EXPECT_GT(limited, 0) << "the limits bite";
        EXPECT_EQ(m->GetResultGrid()[2][5], kGridNodata) << "another process";
        EXPECT_EQ(m->GetResultGrid()[3][2], kGridNodata) << "west of the window";
        // Shows that the agreement is not merely that of a grid full of missing markers. These
        // last checks read the second pass, but hold for the first through the equal bits.
        EXPECT_NE(m->GetResultGrid()[3][3], kGridNodata);
        m->DeleteModule();
    }
}

}  // namespace interpolation_step_test
