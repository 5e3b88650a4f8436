#include "meteo/meteoint_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace meteoint_kernels_test {

namespace {

using meteo::CellPoint;
using meteo::CellValue;
using meteo::IdwParams;
using meteo::LapseRateParams;
using meteo::RegressionContext;
using meteo::RegressionControl;
using meteo::RegressionSet;
using meteo::StationView;

constexpr double kBound = 9999.0;      // station nodata bound B
constexpr double kMissing = -10000.0;  // -B - 1
constexpr double kGridNodata = -9999.0;

struct Station {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double value = 0.0;
};

// A station file's arrays for one step.
class Stations {
public:
    explicit Stations(const std::vector<Station>& stations)
    {
        for (const Station& s : stations) {
            x_.push_back(s.x);
            y_.push_back(s.y);
            z_.push_back(s.z);
            v_.push_back(s.value);
        }
    }
    StationView View() const
    {
        return {x_.data(), y_.data(), z_.data(), v_.data(), static_cast<int>(v_.size()), kBound};
    }
    std::vector<double>& x() { return x_; }
    std::vector<double>& y() { return y_; }

private:
    std::vector<double> x_, y_, z_, v_;
};

// The five cells of the demonstration row: lower-left corners x = 0, 250,
// .., 1000 at y = 0, elevations 0, 500, .., 2000 m.
std::vector<CellPoint> DemoRow()
{
    std::vector<CellPoint> cells;
    for (int k = 0; k < 5; ++k) {
        const double x = 250.0 * k;
        cells.push_back({x, 0.0, x, 0.0, 500.0 * k});
    }
    return cells;
}

// ------------------------------------------------------------------- IDW

TEST(IdwKernel, WeightsAndSearchRadius)
{
    struct Case {
        std::string name;
        double weight;
        double maxDistance;
        std::vector<Station> stations;  // cell at (0, 0)
        double expected;
    };
    const std::vector<Case> cases = {
        // Stations 100 and 300 m away: 1/d^2 gives (10/1e4 + 20/9e4) / (1/1e4 + 1/9e4) = 11.
        {"weight 2", 2.0, 10000.0, {{100, 0, 0, 10}, {0, 300, 0, 20}}, 11.0},
        // 2.0005 shares code 2000: the very same 1/d^2.
        {"weight 2.0005 weighs as 2", 2.0005, 10000.0, {{100, 0, 0, 10}, {0, 300, 0, 20}}, 11.0},
        // 100 and 400 m: 1/d gives (0.1 + 0.05) / 0.0125 = 12.
        {"weight 1", 1.0, 10000.0, {{100, 0, 0, 10}, {0, 400, 0, 20}}, 12.0},
        {"weight 1.0005 weighs as 1", 1.0005, 10000.0, {{100, 0, 0, 10}, {0, 400, 0, 20}}, 12.0},
        // d^-1.5: 1e-3 and 1/8000, so (0.01 + 19/8000) / 0.001125 = 11.
        {"weight 1.5", 1.5, 10000.0, {{100, 0, 0, 10}, {0, 400, 0, 19}}, 11.0},
        // Weight 0: every station within the radius counts alike.
        {"weight 0 is the plain mean", 0.0, 10000.0, {{100, 0, 0, 10}, {0, 400, 0, 19}}, 14.5},
        // Radius: 9999 m counts, 10001 m does not, whatever the weight.
        {"weight 2, 9999 in, 10001 out", 2.0, 10000.0, {{9999, 0, 0, 5}, {0, 10001, 0, 100}}, 5.0},
        {"weight 2.0005, 9999 in, 10001 out", 2.0005, 10000.0, {{9999, 0, 0, 5}, {0, 10001, 0, 100}}, 5.0},
        {"weight 1, 9999 in, 10001 out", 1.0, 10000.0, {{9999, 0, 0, 5}, {0, -10001, 0, 100}}, 5.0},
        {"weight 1.5, 9999 in, 10001 out", 1.5, 10000.0, {{-9999, 0, 0, 5}, {0, 10001, 0, 100}}, 5.0},
        {"weight 2, exactly the radius counts", 2.0, 10000.0, {{6000, 8000, 0, 7}}, 7.0},
        // A station on the cell weighs 1 (distance taken as 1), not infinity.
        {"weight 2, station on the cell", 2.0, 10000.0, {{0, 0, 0, 10}, {10, 0, 0, 20}}, (10.0 + 20.0 / 100) / 1.01},
        {"weight 1, station on the cell", 1.0, 10000.0, {{0, 0, 0, 10}, {10, 0, 0, 20}}, (10.0 + 2.0) / 1.1},
        {"weight 1.5, station on the cell", 1.5, 10000.0, {{0, 0, 0, 10}, {100, 0, 0, 20}}, (10.0 + 0.02) / 1.001},
        // Missing values weigh nothing.
        {"missing station ignored", 2.0, 10000.0, {{100, 0, 0, kMissing}, {0, 300, 0, 20}}, 20.0},
        {"value -B is valid", 2.0, 10000.0, {{100, 0, 0, -kBound}}, -kBound},
        {"no station in range", 2.0, 10000.0, {{10001, 0, 0, 5}}, kMissing},
        {"only missing stations", 1.5, 10000.0, {{1, 0, 0, kMissing}}, kMissing},
        {"no stations", 2.0, 10000.0, {}, kMissing},
    };
    for (const Case& c : cases) {
        const Stations stations(c.stations);
        const IdwParams params = meteo::MakeIdwParams(c.weight, c.maxDistance, 1.0);
        EXPECT_NEAR(meteo::IdwIsotropic(stations.View(), params, 0.0, 0.0), c.expected, 1e-12) << c.name;
        EXPECT_NEAR(meteo::Idw(stations.View(), params, 0.0, 0.0), c.expected, 1e-12) << c.name;
    }
}

TEST(IdwKernel, WeightCodeIsFloorOfThousandTimesTheWeight)
{
    using meteo::IdwWeighting;
    EXPECT_EQ(meteo::IdwWeightingOf(2.0), IdwWeighting::InverseSquare);
    EXPECT_EQ(meteo::IdwWeightingOf(2.0009), IdwWeighting::InverseSquare);
    EXPECT_EQ(meteo::IdwWeightingOf(2.002), IdwWeighting::Power);
    EXPECT_EQ(meteo::IdwWeightingOf(1.9999), IdwWeighting::Power);
    EXPECT_EQ(meteo::IdwWeightingOf(1.0), IdwWeighting::Inverse);
    EXPECT_EQ(meteo::IdwWeightingOf(1.5), IdwWeighting::Power);
    EXPECT_EQ(meteo::IdwWeightingOf(1e300), IdwWeighting::Power);  // no int overflow
}

// The program runs of the demonstration row at kernel level: the 1 x 5 row between stations 10 at
// (0, 0) and 20 at (1000, 0), weight 2.
TEST(IdwKernel, DemonstrationRow)
{
    const Stations stations({{0, 0, 0, 10}, {1000, 0, 0, 20}});
    const std::vector<CellPoint> row = DemoRow();

    const IdwParams wide = meteo::MakeIdwParams(2.0, 10000.0, 1.0);
    const double expected[] = {10.00001, 11, 15, 19, 19.99999};
    double sum = 0.0;
    for (size_t k = 0; k < row.size(); ++k) {
        const CellValue cell = meteo::IdwCell(stations.View(), wide, row[k]);
        EXPECT_NEAR(cell.value, expected[k], 1e-8) << "cell " << k;
        EXPECT_TRUE(cell.assigned);
        EXPECT_FALSE(cell.noStationInRange);
        sum += cell.value;
    }
    EXPECT_NEAR(meteo::IdwCell(stations.View(), wide, row[0]).value, (10.0 + 20e-6) / (1.0 + 1e-6), 1e-14);
    EXPECT_NEAR(sum / 5.0, 15.0, 1e-12);

    const IdwParams narrow = meteo::MakeIdwParams(2.0, 100.0, 1.0);
    const double narrowExpected[] = {10, kMissing, kMissing, kMissing, 20};
    for (size_t k = 0; k < row.size(); ++k) {
        const CellValue cell = meteo::IdwCell(stations.View(), narrow, row[k]);
        EXPECT_EQ(cell.value, narrowExpected[k]) << "cell " << k;
        EXPECT_EQ(cell.noStationInRange, k >= 1 && k <= 3) << "cell " << k;
    }
}

// The block form (stations outer, cells inner) gives the per-cell form's
// bits on a 20 x 15 grid of 100 m cells (300 cells: a full block and part
// of the next): a station with a missing value, one with the lowest valid
// value, one with -0, one on a cell corner, one at exactly the search
// radius from a row of cells, cells with no station in range; for each
// weighting, plain and anisotropic.
TEST(IdwKernel, CellsByBlockEqualCellByCell)
{
    const Stations stations({{350, 420, 0, 12.5},
                             {-9000, 700, 0, kMissing},  // missing: no weight even though in range
                             {1000, 700, 0, 3.25},       // on the corner of cell (11, 8)
                             {1500, 0, 0, -kBound},      // lowest valid value
                             {1950, 1380, 0, -0.0},
                             {600, 1100, 0, 7.0},
                             {2400, 300, 0, 1.0}});      // 500 m east of cell (20, 4)
    std::vector<double> x;
    std::vector<double> y;
    for (int row = 0; row < 15; ++row) {
        for (int column = 0; column < 20; ++column) {
            x.push_back(100.0 * column);
            y.push_back(100.0 * row);
        }
    }
    const int n = static_cast<int>(x.size());
    struct Case {
        std::string name;
        double weight;
        double maxDistance;
        double ratio;
    };
    const std::vector<Case> cases = {
        {"1/d^2", 2.0, 500.0, 1.0},
        {"1/d", 1.0, 500.0, 1.0},
        {"d^-1.5", 1.5, 500.0, 1.0},
        {"code 2000 with p = 2.0005", 2.0005, 500.0, 1.0},
        {"1/d^2, every station in range", 2.0, 1e6, 1.0},
        {"anisotropic 1/d^2", 2.0, 500.0, 0.4},
        {"anisotropic 1/d", 1.0, 500.0, 0.4},
        {"anisotropic d^-0.7", 0.7, 800.0, 0.4},
    };
    const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    for (const Case& c : cases) {
        const IdwParams params = meteo::MakeIdwParams(c.weight, c.maxDistance, c.ratio);
        std::vector<double> block(x.size(), 0.0);
        meteo::IdwCells(stations.View(), params, x.data(), y.data(), n, block.data());
        int missing = 0;
        for (size_t k = 0; k < x.size(); ++k) {
            const double cellByCell = meteo::Idw(stations.View(), params, x[k], y[k]);
            EXPECT_EQ(bits(block[k]), bits(cellByCell)) << c.name << ", cell " << k << ": " << block[k] << " against "
                                                        << cellByCell;
            missing += cellByCell == kMissing ? 1 : 0;
        }
        if (c.maxDistance == 500.0 && c.ratio == 1.0) {
            EXPECT_GT(missing, 0) << c.name;  // the grid has cells without a station in range
        }
    }
    // Cell (20, 4) at (1900, 300) has two stations at exactly the radius,
    // both counted; the station on the corner of cell (11, 8) weighs 1 and
    // is the only one in range there.
    const IdwParams square = meteo::MakeIdwParams(2.0, 500.0, 1.0);
    std::vector<double> block(x.size(), 0.0);
    meteo::IdwCells(stations.View(), square, x.data(), y.data(), n, block.data());
    EXPECT_DOUBLE_EQ(block[20 * 3 + 19], (-kBound + 1.0) / 2.0);
    EXPECT_EQ(block[20 * 7 + 10], 3.25);
}

// The block form of the regression gives RegressionValue's bits: cells in
// each zone and on both inversion heights, with and without the trend
// plane, cells with a nodata coordinate, and a missing set.
TEST(RegressionKernel, ValuesByBlockEqualCellByCell)
{
    RegressionSet set;
    set.intercept = {kMissing, 4.5, 7.25, 9.0};
    set.gradient = {kMissing, -0.0065, -0.003, 0.0011};
    set.lower = 800.0;
    set.upper = 1500.0;
    set.trend = true;
    set.trendConstant = 0.75;
    set.trendX = 1e-5;
    set.trendY = -3e-6;
    std::vector<double> x, y, h;
    for (int k = 0; k < 40; ++k) {
        x.push_back(k % 7 == 3 ? kGridNodata : 130.0 * k);
        y.push_back(k % 11 == 5 ? kGridNodata : 2000.0 - 70.0 * k);
        h.push_back(k == 10 ? 800.0 : (k == 20 ? 1500.0 : 50.0 * k));
    }
    RegressionSet noTrend = set;
    noTrend.trend = false;
    for (const RegressionSet& s : {set, noTrend, meteo::MissingRegressionSet(kBound)}) {
        const RegressionContext regression{s, kBound, kGridNodata};
        std::vector<double> block(x.size(), 0.0);
        meteo::RegressionValues(regression, x.data(), y.data(), h.data(), static_cast<int>(x.size()), block.data());
        for (size_t k = 0; k < x.size(); ++k) {
            const double cellByCell = meteo::RegressionValue(regression, x[k], y[k], h[k]);
            EXPECT_EQ(std::bit_cast<uint64_t>(block[k]), std::bit_cast<uint64_t>(cellByCell))
                << "trend " << s.trendConstant << ", cell " << k << ": " << block[k] << " against " << cellByCell;
        }
    }
}

// ------------------------------------------------------------- anisotropy

TEST(AnisotropyKernel, RotationAboutTheLowerLeftCorner)
{
    struct Case {
        std::string name;
        double x, y;          // point
        double slopeDegrees;  // main axis
        double expectedX, expectedY;
    };
    const double x0 = 1000.0;
    const double y0 = 2000.0;
    const std::vector<Case> cases = {
        {"slope 0 keeps the point", 1300, 2400, 0, 1300, 2400},
        {"the corner stays", 1000, 2000, 33, 1000, 2000},
        {"straight above the corner", 1000, 2500, 0, 1000, 2500},
        {"straight below the corner", 1000, 1500, 0, 1000, 1500},
        {"east onto -y with slope 90", 2000, 2000, 90, 1000, 1000},
        {"north-east onto +x with slope 45", 2000, 3000, 45, 1000 + 1000 * std::sqrt(2.0), 2000},
        {"north-west onto -x with slope -45", 0, 3000, -45, 1000 - 1000 * std::sqrt(2.0), 2000},
    };
    for (const Case& c : cases) {
        const meteo::PlanePoint p =
            meteo::RotateAboutCorner(c.x, c.y, x0, y0, c.slopeDegrees * meteo::kRadiansPerDegree);
        EXPECT_NEAR(p.x, c.expectedX, 1e-6) << c.name;
        EXPECT_NEAR(p.y, c.expectedY, 1e-6) << c.name;
    }

    // A row of cells: nodata cells stay nodata in both grids.
    const double coordX[] = {0, 1000, kGridNodata, 2000};
    const double coordY[] = {0, 2000, 5, 2000};
    double xr[4] = {};
    double yr[4] = {};
    meteo::RotateCellRow(coordX, coordY, 1, 3, kGridNodata, x0, y0, 90 * meteo::kRadiansPerDegree, xr, yr);
    EXPECT_EQ(xr[0], 0.0);  // outside the columns asked for
    EXPECT_NEAR(xr[1], 1000, 1e-9);
    EXPECT_NEAR(yr[1], 2000, 1e-9);
    EXPECT_EQ(xr[2], kGridNodata);
    EXPECT_EQ(yr[2], kGridNodata);
    EXPECT_NEAR(xr[3], 1000, 1e-6);
    EXPECT_NEAR(yr[3], 1000, 1e-6);
}

TEST(AnisotropyKernel, SlopeAndRatioRanges)
{
    EXPECT_TRUE(meteo::AnisotropySlopeInRange(90 * meteo::kRadiansPerDegree));
    EXPECT_TRUE(meteo::AnisotropySlopeInRange(-90 * meteo::kRadiansPerDegree));
    EXPECT_TRUE(meteo::AnisotropySlopeInRange(0.0));
    EXPECT_FALSE(meteo::AnisotropySlopeInRange(91 * meteo::kRadiansPerDegree));
    EXPECT_FALSE(meteo::AnisotropySlopeInRange(-91 * meteo::kRadiansPerDegree));
    EXPECT_TRUE(meteo::AnisotropyRatioInRange(1.0));
    EXPECT_TRUE(meteo::AnisotropyRatioInRange(0.5));
    EXPECT_FALSE(meteo::AnisotropyRatioInRange(0.0));
    EXPECT_FALSE(meteo::AnisotropyRatioInRange(-0.5));
    EXPECT_FALSE(meteo::AnisotropyRatioInRange(1.2));
}

// Ratio 0.5: along the main axis distances shrink by half. With slope 0 a
// station 1000 m east counts as 500 m away, one 1000 m north as 1000 m;
// with slope 90 degrees the other way round.
TEST(AnisotropyKernel, StationsAlongTheMainAxisCountCloser)
{
    const double x0 = 0.0;
    const double y0 = 0.0;
    const double cellX = 3000.0;
    const double cellY = 4000.0;
    struct Case {
        std::string name;
        double slopeDegrees;
        double eastValue, northValue;
        double expected;
    };
    // Weight 1: east at 500 m, north at 1000 m: (10/500 + 40/1000) / (3/1000) = 20.
    const std::vector<Case> cases = {
        {"slope 0", 0.0, 10, 40, 20},
        {"slope 90", 90.0, 40, 10, 20},
    };
    for (const Case& c : cases) {
        Stations plain({{cellX + 1000, cellY, 0, c.eastValue}, {cellX, cellY + 1000, 0, c.northValue}});
        const double slope = c.slopeDegrees * meteo::kRadiansPerDegree;
        std::vector<double> xr(2), yr(2);
        meteo::RotateStations(plain.x().data(), plain.y().data(), 2, x0, y0, slope, xr.data(), yr.data());
        plain.x() = xr;
        plain.y() = yr;
        const meteo::PlanePoint cell = meteo::RotateAboutCorner(cellX, cellY, x0, y0, slope);

        const IdwParams weighted = meteo::MakeIdwParams(1.0, 10000.0, 0.5);
        EXPECT_NEAR(meteo::IdwAnisotropic(plain.View(), weighted, cell.x, cell.y), c.expected, 1e-9) << c.name;
        EXPECT_NEAR(meteo::Idw(plain.View(), weighted, cell.x, cell.y), c.expected, 1e-9) << c.name;
        // A radius of 600 m takes the station along the axis alone.
        const IdwParams radius = meteo::MakeIdwParams(2.0, 600.0, 0.5);
        const double alongAxis = c.slopeDegrees == 0.0 ? c.eastValue : c.northValue;
        EXPECT_NEAR(meteo::Idw(plain.View(), radius, cell.x, cell.y), alongAxis, 1e-9) << c.name;
    }
}

// ---------------------------------------------------------- nearest station

TEST(NearestStationKernel, TiesAndMissingValues)
{
    struct Case {
        std::string name;
        std::vector<Station> stations;  // cell at (0, 0)
        double nearest;                 // method 4
        double lapse;                   // method 12, lapse rate 0
    };
    const std::vector<Case> cases = {
        {"nearer one wins", {{300, 0, 0, 1}, {0, 200, 0, 2}}, 2, 2},
        {"tie: method 4 the later, method 12 the earlier", {{100, 0, 0, 1}, {0, -100, 0, 2}}, 2, 1},
        {"tie of three", {{0, 5, 0, 1}, {5, 0, 0, 2}, {-5, 0, 0, 3}}, 3, 1},
        {"missing nearest is skipped", {{1, 0, 0, kMissing}, {50, 0, 0, 4}}, 4, 4},
        {"no valid station", {{1, 0, 0, kMissing}}, kMissing, kMissing},
        {"no station", {}, kMissing, kMissing},
        {"beyond 1e10 m is never nearest", {{2e10, 0, 0, 4}}, kMissing, kMissing},
    };
    const LapseRateParams flat = meteo::MakeLapseRateParams(0.0, -9999.0, -9999.0, false);
    for (const Case& c : cases) {
        const Stations stations(c.stations);
        const CellPoint cell{0, 0, 0, 0, 0};
        EXPECT_EQ(meteo::NearestStationCell(stations.View(), cell).value, c.nearest) << c.name;
        EXPECT_EQ(meteo::LapseRateCell(stations.View(), flat, cell).value, c.lapse) << c.name;
    }
}

TEST(LapseRateKernel, InversionCases)
{
    struct Case {
        std::string name;
        double lapse, inversion, upperLapse;
        bool pType;
        double stationZ, stationValue;
        double h;
        double expected;
    };
    const double g1 = -0.0065;
    const double g2 = 0.003;
    const std::vector<Case> cases = {
        {"lapse rate only", g1, -9999, -9999, false, 500, 10, 1500, 10 + 1000 * g1},
        {"both at or below the inversion", g1, 1000, g2, false, 200, 10, 1000, 10 + 800 * g1},
        {"station below, cell above", g1, 1000, g2, false, 200, 10, 1600, 10 + 800 * g1 + 600 * g2},
        {"both above", g1, 1000, g2, false, 1200, 10, 1600, 10 + 400 * g2},
        {"station above, cell at or below", g1, 1000, g2, false, 1200, 10, 300, 10 - 200 * g2 - 700 * g1},
        {"station at the inversion counts below", g1, 1000, g2, false, 1000, 10, 1500, 10 + 500 * g2},
        // The inversion needs the upper lapse rate: without it the height is ignored.
        {"inversion height without upper rate", g1, 1000, -9999, false, 200, 10, 1600, 10 + 1400 * g1},
        {"P-type keeps zero", g1, 1000, g2, true, 200, 0, 1600, 0},
        {"P-type moves other values", g1, -9999, -9999, true, 500, 10, 1500, 3.5},
        {"zero without P-type moves", g1, -9999, -9999, false, 500, 0, 1500, 1000 * g1},
    };
    for (const Case& c : cases) {
        const Stations stations({{0, 0, c.stationZ, c.stationValue}});
        const LapseRateParams params = meteo::MakeLapseRateParams(c.lapse, c.inversion, c.upperLapse, c.pType);
        EXPECT_NEAR(meteo::ThiessenWithLapseRate(stations.View(), params, 10, 10, c.h), c.expected, 1e-12)
            << c.name;
    }
    const LapseRateParams notGiven = meteo::MakeLapseRateParams(g1, 1000, -9998.5, false);
    EXPECT_EQ(notGiven.inversionHeight, -9999.0);
    EXPECT_EQ(notGiven.upperLapseRate, -9999.0);
}

// The lapse-rate run of the demonstration row at kernel level.
TEST(LapseRateKernel, DemonstrationRow)
{
    const std::vector<CellPoint> row = DemoRow();
    const Stations station({{0, 0, 500, 10}});
    const LapseRateParams lapse = meteo::MakeLapseRateParams(-0.0065, -9999, -9999, false);
    const double expected[] = {13.25, 10, 6.75, 3.5, 0.25};
    for (size_t k = 0; k < row.size(); ++k) {
        EXPECT_NEAR(meteo::LapseRateCell(station.View(), lapse, row[k]).value, expected[k], 1e-12) << k;
    }
    const Stations zero({{0, 0, 500, 0}});
    const LapseRateParams pType = meteo::MakeLapseRateParams(-0.0065, -9999, -9999, true);
    for (const CellPoint& cell : row) {
        EXPECT_EQ(meteo::LapseRateCell(zero.View(), pType, cell).value, 0.0);
    }
}

// --------------------------------------------------- regression evaluation

RegressionSet ThreeZones()
{
    RegressionSet s;
    s.intercept = {kMissing, 10, 20, 30};
    s.gradient = {kMissing, -0.01, -0.02, -0.005};
    s.lower = 500;
    s.upper = 1500;
    s.trendConstant = kMissing;
    s.trendX = kMissing;
    s.trendY = kMissing;
    return s;
}

TEST(RegressionKernel, ZonesAndTrend)
{
    RegressionSet withTrend = ThreeZones();
    withTrend.trend = true;
    withTrend.trendConstant = 11;
    withTrend.trendX = 0.001;
    withTrend.trendY = -0.002;
    RegressionSet missing = ThreeZones();
    missing.intercept[1] = -10000.5;

    struct Case {
        std::string name;
        RegressionSet set;
        double x, y, h;
        double expected;
    };
    const std::vector<Case> cases = {
        {"zone 1 below lower", ThreeZones(), 0, 0, 499, 10 - 4.99},
        {"zone 2 at lower", ThreeZones(), 0, 0, 500, 20 - 10},
        {"zone 2 at upper", ThreeZones(), 0, 0, 1500, 20 - 30},
        {"zone 3 above upper", ThreeZones(), 0, 0, 1501, 30 - 7.505},
        // The plane replaces zone 1's intercept and shifts the others alike.
        {"trend zone 1", withTrend, 1000, 500, 100, 11 + 1 - 1 - 1},
        {"trend zone 2", withTrend, 1000, 500, 1000, 11 - 10 + 20 - 20},
        {"trend zone 3", withTrend, 1000, 500, 2000, 11 - 10 + 30 - 10},
        {"x nodata ignores trend", withTrend, kGridNodata, 500, 2000, 30 - 10},
        {"y nodata ignores trend", withTrend, 1000, kGridNodata, 100, 10 - 1},
        {"missing set", missing, 0, 0, 100, kMissing},
    };
    for (const Case& c : cases) {
        const RegressionContext regression{c.set, kBound, kGridNodata};
        EXPECT_NEAR(meteo::RegressionValue(regression, c.x, c.y, c.h), c.expected, 1e-12) << c.name;
    }
}

TEST(RegressionKernel, MethodCellsAndTheMixWithIdw)
{
    const RegressionContext regression{ThreeZones(), kBound, kGridNodata};
    RegressionContext missing = regression;
    missing.set = meteo::MissingRegressionSet(kBound);
    const Stations stations({{100, 0, 0, 4}});
    const IdwParams params = meteo::MakeIdwParams(2.0, 1000.0, 1.0);
    const CellPoint inRange{0, 0, 0, 0, 100};     // r = 9, w = 4
    const CellPoint outOfRange{0, 0, 5000, 0, 100};  // w missing

    struct Case {
        std::string name;
        CellValue got;
        CellValue expected;
    };
    const std::vector<Case> cases = {
        {"regression cell", meteo::RegressionCell(regression, inRange), {9, true, false}},
        {"regression missing: untouched", meteo::RegressionCell(missing, inRange), {0, false, false}},
        {"mix 0.25", meteo::MixedCell(regression, stations.View(), params, 0.25, inRange), {0.75 * 9 + 1, true, false}},
        {"mix without station in range", meteo::MixedCell(regression, stations.View(), params, 0.25, outOfRange),
         {9, true, true}},
        {"mix without regression", meteo::MixedCell(missing, stations.View(), params, 0.25, inRange), {4, true, false}},
        {"mix without either", meteo::MixedCell(missing, stations.View(), params, 0.25, outOfRange),
         {kMissing, true, true}},
    };
    for (const Case& c : cases) {
        if (c.expected.assigned) {
            EXPECT_NEAR(c.got.value, c.expected.value, 1e-12) << c.name;
        }
        EXPECT_EQ(c.got.assigned, c.expected.assigned) << c.name;
        EXPECT_EQ(c.got.noStationInRange, c.expected.noStationInRange) << c.name;
    }
}

// ------------------------------------------------------- regression fit

struct Probe {
    double h;
    double expected;
};

struct FitCase {
    std::string name;
    std::vector<Station> stations;
    RegressionControl control;
    std::vector<Probe> probes;  // at (0, 0), no trend expected unless stated
};

RegressionControl Control(double L, double U, double T, int overlap, double C, double G = -9999)
{
    return {L, U, T, overlap, C, G};
}

void CheckFit(const FitCase& c, bool expectTrend = false)
{
    const Stations stations(c.stations);
    const RegressionSet set = meteo::FitElevationRegression(stations.View(), c.control);
    const RegressionContext regression{set, kBound, kGridNodata};
    for (const Probe& p : c.probes) {
        const double got = meteo::RegressionValue(regression, 0.0, 0.0, p.h);
        EXPECT_TRUE(std::isfinite(got)) << c.name << " at " << p.h;
        EXPECT_NEAR(got, p.expected, 1e-9) << c.name << " at " << p.h;
    }
    EXPECT_EQ(set.trend, expectTrend) << c.name;
    EXPECT_TRUE(std::isfinite(set.lower) && std::isfinite(set.upper)) << c.name;
    for (size_t z = 1; z <= 3; ++z) {
        EXPECT_TRUE(std::isfinite(set.intercept[z]) && std::isfinite(set.gradient[z])) << c.name << " zone " << z;
    }
}

// Stations on one line in the plane (y = 0) make the trend's normal matrix
// singular: no trend.
std::vector<Station> OnALine(const std::vector<std::pair<double, double>>& altitudeValue)
{
    std::vector<Station> stations;
    double x = 0.0;
    for (const auto& [z, v] : altitudeValue) {
        stations.push_back({x, 0.0, z, v});
        x += 1000.0;
    }
    return stations;
}

TEST(RegressionFit, CasesOfTheGroups)
{
    const std::vector<FitCase> cases = {
        // One line g = -0.005, i = 12; zone 2 = zone 1, upper = L, lower = 0,
        // so zone 2 carries the line and zone 1 below 0 m stays 12.
        {"three stations below L",
         OnALine({{400, 10}, {800, 8}, {1200, 6}}),
         Control(1500, 2500, 100, 0, 100),
         {{-100, 12}, {0, 12}, {1000, 7}, {1500, 4.5}, {2000, 2}}},
        {"a single valid station gives a constant field",
         OnALine({{800, 7}, {300, kMissing}, {2000, kMissing}}),
         Control(1500, 2500, 100, 0, 100),
         {{0, 7}, {1000, 7}, {3000, 7}}},
        {"a single station above L gives a constant field",
         OnALine({{1800, 3}}),
         Control(1500, 2500, 100, 0, 100),
         {{0, 3}, {3000, 3}}},
        // Lower group 100 and 150 m within C = 100: the point (125, 11);
        // the upper line through (1500, 5) and (2000, 2) meets the line
        // from that point at L = 1000 (value 8).
        {"lower cluster to a point, upper line",
         OnALine({{100, 10}, {150, 12}, {1500, 5}, {2000, 2}}),
         Control(1000, 3000, 100, 0, 100),
         {{125, 11}, {1000, 8}, {1500, 5}, {2000, 2}}},
        // Clusters around 500 m (mean 10) and 1500 m (mean 5), 1000 m
        // apart: both groups become the line through the two points.
        {"two cluster points far apart make one line",
         OnALine({{480, 10.1}, {520, 9.9}, {1480, 5.1}, {1520, 4.9}}),
         Control(1000, 3000, 100, 0, 100),
         {{0, 12.5}, {500, 10}, {1500, 5}, {2500, 0}}},
        // The same 400 m apart with C = 1200: the upper point is dropped.
        {"two cluster points too close keep the lower",
         OnALine({{480, 10.1}, {520, 9.9}, {880, 5.1}, {920, 4.9}}),
         Control(700, 3000, 100, 0, 1200),
         {{0, 10}, {500, 10}, {2500, 10}}},
        // Upper single point at 1500 m: the highest station below L (500 m)
        // joins the upper group, whose line (i 0, g 0.01) meets the lower
        // line (i 10, g -0.01) at 500 m, within L - T.
        {"single upper station takes the boundary station",
         OnALine({{0, 10}, {500, 5}, {1500, 15}}),
         Control(1000, 3000, 600, 0, 100),
         {{250, 7.5}, {500, 5}, {750, 7.5}, {1500, 15}}},
        // Lines meet at L: overlap 0 keeps the two groups apart.
        {"overlap 0",
         OnALine({{0, 10}, {500, 5}, {1500, 5}, {2000, 10}}),
         Control(1000, 3000, 100, 0, 100),
         {{500, 5}, {1000, 0}, {2000, 10}}},
        // Overlap 1: 500 m joins the upper group, 1500 m the lower one:
        // lines (60/7, -1/350) and (20/7, 1/350), still meeting at L.
        {"overlap 1 shares the boundary stations",
         OnALine({{0, 10}, {500, 5}, {1500, 5}, {2000, 10}}),
         Control(1000, 3000, 100, 1, 100),
         {{500, 50.0 / 7}, {1000, 40.0 / 7}, {2000, 60.0 / 7}}},
        // Lines (10.5, -0.005) and (12, -0.004) meet at -1500 m, outside
        // L - T: the heights fall back to L = 600 and U = 1500, and zone 2
        // joins zone 1 at 600 m (7.5) to zone 3 at 1500 m (6).
        {"meeting point outside: L and U",
         OnALine({{100, 10}, {500, 8}, {1000, 8}, {2000, 4}}),
         Control(600, 1500, 100, 0, 100),
         {{100, 10}, {600, 7.5}, {1050, 6.75}, {1500, 6}, {2000, 4}}},
        // With G = 0.002 above the upper inversion (1500 m, value 4.5).
        {"fixed lapse rate above the upper inversion",
         OnALine({{400, 10}, {800, 8}, {1200, 6}}),
         Control(1500, 2500, 100, 0, 100, 0.002),
         {{1000, 7}, {1500, 4.5}, {1800, 4.5 + 300 * 0.002}}},
    };
    for (const FitCase& c : cases) {
        CheckFit(c);
    }
}

TEST(RegressionFit, ExactLinesAndInversionHeights)
{
    const Stations stations(OnALine({{400, 10}, {800, 8}, {1200, 6}}));
    const RegressionSet set = meteo::FitElevationRegression(stations.View(), Control(1500, 2500, 100, 0, 100));
    EXPECT_DOUBLE_EQ(set.intercept[1], 12.0);
    EXPECT_EQ(set.gradient[1], 0.0);
    EXPECT_DOUBLE_EQ(set.intercept[2], 12.0);
    EXPECT_DOUBLE_EQ(set.gradient[2], -0.005);
    EXPECT_DOUBLE_EQ(set.intercept[3], 12.0);
    EXPECT_DOUBLE_EQ(set.gradient[3], -0.005);
    EXPECT_EQ(set.lower, 0.0);
    EXPECT_EQ(set.upper, 1500.0);
    EXPECT_EQ(set.trendConstant, kMissing);

    const Stations apart(OnALine({{100, 10}, {500, 8}, {1000, 8}, {2000, 4}}));
    const RegressionSet fallBack = meteo::FitElevationRegression(apart.View(), Control(600, 1500, 100, 0, 100));
    EXPECT_EQ(fallBack.lower, 600.0);
    EXPECT_EQ(fallBack.upper, 1500.0);
}

TEST(RegressionFit, NoValidStationGivesAMissingSet)
{
    const Stations none(OnALine({{400, kMissing}, {800, kMissing}}));
    const RegressionSet set = meteo::FitElevationRegression(none.View(), Control(1500, 2500, 100, 0, 100));
    EXPECT_LT(set.intercept[1], -kBound);
    EXPECT_EQ(set.lower, kMissing);
    EXPECT_EQ(set.upper, kMissing);
    const RegressionContext regression{set, kBound, kGridNodata};
    EXPECT_FALSE(meteo::RegressionCell(regression, {0, 0, 0, 0, 500}).assigned);

    // A value of exactly -B counts as missing for the fit (valid above -B).
    const Stations atBound(OnALine({{400, -kBound}}));
    EXPECT_LT(meteo::FitElevationRegression(atBound.View(), Control(1500, 2500, 100, 0, 100)).intercept[1], -kBound);
}

// A plane in x over stations that all stand at one altitude: the zones are
// the constant mean and the trend carries the plane.
TEST(RegressionFit, TrendPlaneWithMoreThanThreeStations)
{
    const Stations stations({{0, 0, 500, 10}, {1000, 0, 500, 11}, {0, 1000, 500, 10}, {1000, 1000, 500, 11}});
    const RegressionSet set = meteo::FitElevationRegression(stations.View(), Control(1500, 2500, 100, 0, 100));
    EXPECT_NEAR(set.trendConstant, 10.0, 1e-9);
    EXPECT_NEAR(set.trendX, 0.001, 1e-12);
    EXPECT_NEAR(set.trendY, 0.0, 1e-12);
    const RegressionContext regression{set, kBound, kGridNodata};
    EXPECT_NEAR(meteo::RegressionValue(regression, 0, 0, 500), 10.0, 1e-9);
    EXPECT_NEAR(meteo::RegressionValue(regression, 1000, 0, 500), 11.0, 1e-9);
    EXPECT_NEAR(meteo::RegressionValue(regression, 500, 0, 2000), 10.5, 1e-9);
    EXPECT_NEAR(meteo::RegressionValue(regression, kGridNodata, 0, 500), 10.5, 1e-9);

    // Three of them: no trend.
    const Stations three({{0, 0, 500, 10}, {1000, 0, 500, 11}, {0, 1000, 500, 10}});
    EXPECT_EQ(meteo::FitElevationRegression(three.View(), Control(1500, 2500, 100, 0, 100)).trendConstant, kMissing);
}

// Far north (northings near 5.2e6 m) a steep northward trend has its value
// at x = y = 0 far below the missing marker: the plane is kept all the
// same, as it is for the same stations mirrored (trend southward, t0 far
// above). Each gives the station values back at the stations.
TEST(RegressionFit, TrendPlaneKeptWhateverItsValueAtTheOrigin)
{
    constexpr double kNorth = 5.2e6;
    for (const double sign : {1.0, -1.0}) {
        const double ty = sign * 0.005;  // [value/m], steeper than 0.0019
        std::vector<Station> list;
        const std::vector<std::pair<double, double>> corners{{0, 0}, {1000, 0}, {0, 1000}, {1000, 1000}};
        for (const auto& [dx, dy] : corners) {
            const double y = kNorth + sign * dy;
            list.push_back({dx, y, 500, 10.0 + ty * (y - kNorth) + 0.001 * dx});
        }
        const Stations stations(list);
        const RegressionSet set = meteo::FitElevationRegression(stations.View(), Control(1500, 2500, 100, 0, 100));
        ASSERT_TRUE(set.trend) << sign;
        if (sign > 0) {
            EXPECT_LT(set.trendConstant, -kBound);
        }
        const RegressionContext regression{set, kBound, kGridNodata};
        for (const Station& st : list) {
            EXPECT_NEAR(meteo::RegressionValue(regression, st.x, st.y, 500), st.value, 1e-6) << sign;
            double block = 0.0;
            meteo::RegressionValues(regression, &st.x, &st.y, &st.z, 1, &block);
            EXPECT_NEAR(block, st.value, 1e-6) << sign;
        }
    }
}

// Altitudes that do not spread (highest - lowest at most 1e-6 of their
// mean) fit no line, whatever rounding leaves in the sums; a spread just
// above the share still fits its line.
TEST(RegressionFit, NoLineWithoutSpread)
{
    struct Case {
        const char* name;
        std::vector<double> altitudes;
        bool line;
    };
    const Case cases[] = {
        {"one altitude, values apart", {1234.567, 1234.567, 1234.567}, false},
        {"rounding apart", {1234.567, 1234.567 + 1e-10, 1234.567 - 2e-10}, false},
        {"at the share", {1000.0, 1000.0 + 1e-3, 1000.0}, false},
        {"all at 0", {0.0, 0.0, 0.0}, false},
        {"above the share", {1000.0, 1000.01, 1000.0}, true},
    };
    for (const Case& c : cases) {
        std::vector<Station> list;
        double v = 3.0;
        for (const double z : c.altitudes) list.push_back({0, 0, z, v++});
        const Stations stations(list);
        // Everything in the lower group, cluster range 0.
        const RegressionSet set = meteo::FitElevationRegression(stations.View(), Control(5000, 6000, 100, 0, 0));
        EXPECT_EQ(set.intercept[1] >= -kBound, c.line) << c.name;
        if (c.line) {
            EXPECT_TRUE(std::isfinite(set.gradient[1])) << c.name;
        }
    }
}

// Divisions by zero of the fit: each gives finite lines.
TEST(RegressionFit, MendedDivisions)
{
    const std::vector<FitCase> cases = {
        // Lower group a single point at L (the station just above L, the
        // boundary one, has no value and joins nobody): zone 1 takes the
        // upper line (i 15, g -0.005).
        {"lower point at L takes the upper line",
         OnALine({{1000, 9}, {1100, kMissing}, {1500, 7.5}, {2500, 2.5}}),
         Control(1000, 3000, 100, 0, 100),
         {{0, 15}, {1000, 10}, {2500, 2.5}}},
        // Upper group 1100 m plus the boundary station 900 m within C: its
        // point lies at L = 1000 m; zone 2 takes the lower line (10.5, -0.005).
        {"upper point at L takes the lower line",
         OnALine({{100, 10}, {900, 6}, {1100, 99}}),
         Control(1000, 3000, 100, 0, 300),
         {{100, 10}, {1000, 5.5}, {2000, 0.5}}},
        // Fallback with U = L: zone 2 (only h = L itself) takes zone 1.
        {"upper equal to lower",
         OnALine({{100, 10}, {500, 8}, {1000, 8}, {2000, 4}}),
         Control(600, 600, 0, 0, 100),
         {{100, 10}, {600, 7.5}, {2000, 4}}},
        // Upper group at one altitude with C = 0: no line, left out.
        {"upper group without a line is left out",
         OnALine({{100, 10}, {500, 8}, {1500, 1}, {1500, 2}}),
         Control(1000, 3000, 100, 0, 0),
         {{100, 10}, {1000, 5.5}, {2000, 0.5}}},
    };
    for (const FitCase& c : cases) {
        CheckFit(c);
    }

    // Lower group at one altitude with C = 0: no lower line, no regression.
    const Stations flat(OnALine({{500, 8}, {500, 9}, {1500, 1}, {2000, 2}}));
    EXPECT_LT(meteo::FitElevationRegression(flat.View(), Control(1000, 3000, 100, 0, 0)).intercept[1], -kBound);

    // Four stations on a line in the plane with residuals: singular normal
    // matrix, no trend, finite zones.
    const Stations collinear({{0, 0, 100, 10}, {100, 100, 500, 9}, {200, 200, 900, 3}, {300, 300, 1300, 6}});
    const RegressionSet set = meteo::FitElevationRegression(collinear.View(), Control(2000, 3000, 100, 0, 100));
    EXPECT_EQ(set.trendConstant, kMissing);
    EXPECT_EQ(set.trendX, kMissing);
    EXPECT_EQ(set.trendY, kMissing);
    EXPECT_TRUE(std::isfinite(set.intercept[2]));

    // Coordinates whose squares overflow: the coefficients are not finite,
    // so no trend, and the field stays finite.
    const Stations huge({{1e160, 0, 100, 10}, {0, 1e160, 500, 9}, {-1e160, 0, 900, 3}, {0, -1e160, 1300, 6}});
    const RegressionSet noTrend = meteo::FitElevationRegression(huge.View(), Control(2000, 3000, 100, 0, 100));
    EXPECT_EQ(noTrend.trendConstant, kMissing);
    const RegressionContext regression{noTrend, kBound, kGridNodata};
    EXPECT_TRUE(std::isfinite(meteo::RegressionValue(regression, 1e160, 0, 700)));
}

// The regression run at kernel level: method 10 over the demonstration row.
TEST(RegressionFit, DemonstrationRow)
{
    const Stations stations({{0, 0, 400, 10}, {500, 0, 800, 8}, {1000, 0, 1200, 6}});
    const RegressionSet set = meteo::FitElevationRegression(stations.View(), Control(1500, 2500, 100, 0, 100));
    const RegressionContext regression{set, kBound, kGridNodata};
    const double expected[] = {12, 9.5, 7, 4.5, 2};
    const std::vector<CellPoint> row = DemoRow();
    for (size_t k = 0; k < row.size(); ++k) {
        const CellValue cell = meteo::RegressionCell(regression, row[k]);
        EXPECT_TRUE(cell.assigned);
        EXPECT_NEAR(cell.value, expected[k], 1e-12) << k;
    }
}

TEST(RegressionFit, Determinant3)
{
    EXPECT_EQ(meteo::Determinant3({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1.0);
    EXPECT_EQ(meteo::Determinant3({2, 0, 1}, {1, 3, 2}, {1, 1, 1}), 0.0);
    EXPECT_EQ(meteo::Determinant3({2, -3, 1}, {2, 0, -1}, {1, 4, 5}), 49.0);
}

TEST(StationKernel, FirstValidStation)
{
    const Stations some({{0, 0, 0, kMissing}, {0, 0, 0, 3}, {0, 0, 0, 4}});
    EXPECT_EQ(meteo::FirstValidStation(some.View()), 1);
    const Stations none({{0, 0, 0, kMissing}});
    EXPECT_EQ(meteo::FirstValidStation(none.View()), -1);
}

}  // namespace

}  // namespace meteoint_kernels_test
