// The mesh methods and the scenario grids of an interpolator built on the
// settings of the fixture basin (8 x 6 cells of 100 m, corner
// 3500000/5500000, domain rows 2-5, columns 2-7 without (4, 4)).
#include "meteo/meteoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meteo_test_support.h"

namespace mesh_methods_test {

using meteotest::InterpolatorRun;
using meteotest::Section;

namespace {

using meteotest::Stations;

// Builds interpolators directly through InterpolatorRun, without starting the program, so that
// their parameters and inner grids can be examined. The order of calls is fixed: write the input
// files, Prepare the sections, Make the interpolator and check its error code, set the step
// length, then Interpolate, with ReadNextTimeStep before each later step. Station coordinates are
// mostly given as offsets from the corner defined here, which places them relative to the fixture
// basin's cells.
constexpr double kX0 = 3500000.0;
constexpr double kY0 = 5500000.0;

const ModelDate kFirstStep{2001, 5, 1, 1, 0};

}  // namespace

// The two spacings are swapped between the passes, so the nearest neighbour lies along the turned
// x axis once and along the turned y axis once. The slope has to be 30 degrees in both, not 120 in
// one of them.
TEST(MeshMethods, TurnedMeshGivesTheSlopeWhicheverWayTheNeighboursRun)
{
    const double angle = 30.0 * meteo::kRadiansPerDegree;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (const auto& [along, across] : std::vector<std::pair<double, double>>{{1000, 1500}, {1500, 1000}}) {
        std::vector<std::vector<double>> stations;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                // Index i steps along (c, s) and j along (-s, c), a counterclockwise turn. With a
                // spacing of 1000, i = 1 and j = 0 lie about 866 m east and 500 m north of the
                // first station.
                stations.push_back(
                    {kX0 + 100 + i * along * c - j * across * s, kY0 + 100 + i * along * s + j * across * c});
            }
        }
        InterpolatorRun run;
        run.Write("stations.txt", Stations(stations, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
        Section section;
        section.method = "5";
        ASSERT_TRUE(run.Prepare({section}));
        int error = -1;
        auto m = run.Make(error);
        ASSERT_EQ(error, 0) << along;
        EXPECT_NEAR(m->Parameters().anisotropySlope, angle, 1e-9) << along;
        EXPECT_EQ(m->Parameters().anisotropyRatio, 0.995) << along;
        EXPECT_GT(run.table.Find("CoordXRot_temperature", false), 0) << along;
        // The spacings are measured in the turned frame: the full 1000 or 1500 comes back, not its
        // part along the unturned axis, such as 866.
        EXPECT_NEAR(m->GetStationSpacings().horizontal, along, 1e-6) << along;
        EXPECT_NEAR(m->GetStationSpacings().vertical, across, 1e-6) << along;
    }
}

TEST(MeshMethods, SplineResidualsOutsideTheMeshTakeIdwOfTheGradients)
{
    // Mesh x in {100, 300, 500}, y in {100, 300, 500} from the corner:
    // column 7 (x 600) lies outside it.
    std::vector<std::vector<double>> stations;
    std::vector<double> gradients;
    for (double y : {100.0, 300.0, 500.0}) {
        for (double x : {100.0, 300.0, 500.0}) {
            stations.push_back({kX0 + x, kY0 + y});
            // The first file holds 1, 3 and 5 from west to east, the same in each mesh row, so the
            // spline value at a cell is its x / 100.
            gradients.push_back(x / 100.0);
        }
    }
    InterpolatorRun run;
    run.Write("gradients.txt", Stations(stations, gradients));
    run.Write("residuals.txt", Stations(stations, std::vector<double>(9, -0.01)));
    Section section;
    section.method = "8";
    section.stationLines = {"gradients.txt", "residuals.txt"};
    ASSERT_TRUE(run.Prepare({section}));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    m->SetTimeStepHours(1.0);
    m->Interpolate(kFirstStep);
    double** result = m->GetResultGrid();
    // Cell (3, 3) at x 200, elevation 503 m: its spline column's middle is
    // x 250.
    EXPECT_NEAR(result[3][3], 2.5 - 0.01 * 503.0, 1e-9);
    // Column 7 begins at x = 600, past the last stations at 500, so the second spline grid has no
    // value there and keeps nodata.
    EXPECT_EQ(m->GetSecondSplineGrid()[3][7], -9999.0);
    // The expectation calls the program's own Idw on the distances of the first station file. It
    // checks that this fallback is chosen, not the IDW formula.
    const double idw = meteo::Idw(m->DistanceStations(0), m->GetIdwParameters(), m->GetDistanceX()[3][7],
                                  m->GetDistanceY()[3][7]);
    // The tolerance leaves no room for an elevation term: with -0.01 per metre, even 1 m would
    // shift the result by 0.01.
    EXPECT_NEAR(result[3][7], idw, 1e-12);
}

TEST(MeshMethods, ScenarioGridIsReadAgainOnlyWhenTheMonthChanges)
{
    InterpolatorRun run;
    // The blank first name lets the month number 1 to 12 serve as index.
    const std::vector<std::string> names{"",        "jan.asc", "feb.asc", "mar.asc", "apr.asc", "may.asc", "jun.asc",
                                         "jul.asc", "aug.asc", "sep.asc", "oct.asc", "nov.asc", "dec.asc"};
    for (int month = 1; month <= 12; ++month) {
        // Each grid holds its month number in its cells, so the value added to the result tells
        // which file was used.
        run.WriteGrid(names[static_cast<size_t>(month)], [month](int, int) { return double(month); });
    }
    std::string stations = "s\nYYYY MM DD HH 0 0\nYYYY MM DD HH 0 0\nYYYY MM DD HH 0 0\nn\n";
    stations += "2000 12 31 22 10 20\n2000 12 31 23 10 20\n2001 01 01 00 10 20\n2001 01 01 01 10 20\n";
    run.Write("stations.txt", stations);
    Section section;
    // Both stations lie at 0/0, more than 6000 km from the basin, so the default reach must be
    // widened. Being equally far away they weigh the same, and IDW gives (10 + 20) / 2 = 15.
    section.maxDistance = "1e9";
    section.scenarios = "1 SzenUse\n5 SzenMeth\n";
    for (int month = 1; month <= 12; ++month) section.scenarios += names[static_cast<size_t>(month)] + "\n";
    // From 22:00 on 31 December 2000 to 1:00 on 1 January 2001: two steps in each month, with the
    // change of year between them.
    const std::string modelTime = "[model_time]\n22\n31\n12\n2000\n1\n1\n1\n2001\n";
    ASSERT_TRUE(run.Prepare({section}, modelTime));
    int error = -1;
    auto m = run.Make(error);
    ASSERT_EQ(error, 0);
    m->SetTimeStepHours(1.0);
    const int index = m->GetScenarioIndex();
    ASSERT_GT(index, 0);

    // A read counts as a log entry that holds both "reading" and the file name, so the test
    // depends on that wording in the log.
    const auto reads = [&](const std::string& file) {
        int count = 0;
        for (const auto& entry : run.Entries()) {
            if (entry.description.find("reading") != std::string::npos &&
                entry.description.find(file) != std::string::npos) {
                ++count;
            }
        }
        return count;
    };
    // IDW 15 plus the month's scenario value.
    const std::vector<std::pair<ModelDate, double>> steps{{{2000, 12, 31, 22, 0}, 27.0},
                                                          {{2000, 12, 31, 23, 0}, 27.0},
                                                          {{2001, 1, 1, 0, 0}, 16.0},
                                                          {{2001, 1, 1, 1, 0}, 16.0}};
    for (size_t k = 0; k < steps.size(); ++k) {
        // The first step is interpolated from the data Make has already read; advancing before it
        // would skip the first row.
        if (k > 0) m->ReadNextTimeStep();
        m->Interpolate(steps[k].first);
        EXPECT_NEAR(m->GetResultGrid()[3][3], steps[k].second, 1e-9) << k;
    }
    EXPECT_EQ(m->GetScenarioMonth(), 1);
    // Two steps fall in each month but each file is read once, so the second step reuses the grid
    // in memory.
    EXPECT_EQ(reads("dec.asc"), 1);
    EXPECT_EQ(reads("jan.asc"), 1);
    // January's grid takes over December's entry in the table: index and grid name stay, only the
    // file name changes.
    EXPECT_EQ(m->GetScenarioIndex(), index);
    EXPECT_EQ(run.table[index].gridName, "scenariogrid_temperature");
    EXPECT_EQ(run.table[index].fileName, "jan.asc");
}

}  // namespace mesh_methods_test
