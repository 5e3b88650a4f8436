// The kernels of the radiation correction as tables of cases: the night
// part of a sub-step, the radiation on a slope with its cap, the factor and
// the corrected temperature, and the shadow trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "evapo/expokorr_kernels.h"
#include "frame/solar_kernels.h"

namespace expokorr_kernels_test {

using namespace expokorr;

namespace {

constexpr double kPi = 3.141592653589793;

TEST(RadiationKernels, NightPartOfASubStep)
{
    struct Case {
        std::string name;
        double t0, length, sunrise, sunset;
        double pre, night, day;
        bool isNight;
    };
    const Case cases[] = {
        {"midday", 10, 1, 5, 20, 0, 0, 1, false},
        {"sunrise inside", 4.5, 1, 5, 20, 0.5, 0.5, 0.5, false},
        {"sunset inside", 19.5, 1, 5, 20, 0, 0.5, 0.5, false},
        {"before sunrise", 2, 1, 5, 20, 0, 1, 0, true},
        {"after sunset", 21, 1, 5, 20, 0, 1, 0, true},
        {"sunrise late in the sub-step: above 0.95 is night", 4.04, 1, 5, 20, 0.96, 1, 0, true},
        {"sunrise at 0.9 of the sub-step", 4.1, 1, 5, 20, 0.9, 0.9, 0.1, false},
        {"day across midnight, before sunset", 2, 1, 20, 4, 0, 0, 1, false},
        {"day across midnight, sunset inside", 3.5, 1, 20, 4, 0, 0.5, 0.5, false},
        {"day across midnight, night between", 10, 1, 20, 4, 0, 1, 0, true},
        {"day across midnight, after sunrise", 21, 1, 20, 4, 0, 0, 1, false},
        {"a whole day across midnight: a fraction above 1 loses 1", 0, 24, 20, 4, 20, 40.0 / 24 - 1, 2 - 40.0 / 24,
         false},
    };
    for (const Case& c : cases) {
        const SubStepLight light = SubStepLightOf(c.t0, c.length, c.sunrise, c.sunset);
        EXPECT_NEAR(light.beforeSunrise, c.pre, 1e-12) << c.name;
        EXPECT_NEAR(light.nightFraction, c.night, 1e-12) << c.name;
        EXPECT_NEAR(light.dayFraction, c.day, 1e-12) << c.name;
        EXPECT_EQ(light.night, c.isNight) << c.name;
    }
}

TEST(RadiationKernels, SlopeRadiationWithShadowOvercastAndCap)
{
    // A sun at 30 deg elevation in the south; F = 2.
    const double zenith = kPi / 3;
    SubStepSun sun;
    sun.night = false;
    sun.radiation = 2.0;
    sun.azimuth = kPi;
    sun.zenith = zenith;
    sun.capCosine = std::cos(zenith);
    const double flat = 2.0 * std::cos(zenith);
    // A steep south slope at a sun of 3 deg: capped at five times the
    // horizontal radiation.
    SubStepSun low = sun;
    low.zenith = (90.0 - 3.0) * solar::kPi / 180.0;
    low.capCosine = std::cos(low.zenith);
    SubStepSun night = sun;
    night.night = true;
    night.capCosine = 1.0;
    for (SubStepSun* each : {&sun, &low, &night}) SetZenithTerms(*each);

    struct Case {
        std::string name;
        const SubStepSun* sun;
        double aspect, slope, shadow;
        bool overcast;
        double expected;
    };
    const Case cases[] = {
        {"flat", &sun, 0, 0, 0, false, flat},
        {"30 deg south facing a sun of 30 deg", &sun, 180, 30, 0, false,
         2.0 * solar::IncidenceCosine(kPi, kPi / 6, kPi, zenith)},
        {"in the shadow", &sun, 180, 30, 1, false, 0},
        {"shadow below one half counts as lit", &sun, 0, 0, 0.4, false, flat},
        {"facing away", &sun, 0, 80, 0, false, 0},
        {"overcast: the horizontal cosine", &sun, 180, 30, 0, true, flat},
        {"overcast but facing away", &sun, 0, 80, 0, true, 0},
        {"night", &night, 0, 0, 0, false, 0},
        {"85 deg facing a sun of 3 deg: five times", &low, 180, 85, 0, false, 2.0 * 5.0 * low.capCosine},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(SlopeRadiation(*c.sun, c.aspect, c.slope, c.shadow, c.overcast), c.expected, 1e-8) << c.name;  // degrees convert with pi = 3.141592653
        // The cell's geometry taken once gives the same bits.
        EXPECT_EQ(SlopeRadiation(*c.sun, SlopeGeometryOf(c.aspect, c.slope), c.shadow, c.overcast),
                  SlopeRadiation(*c.sun, c.aspect, c.slope, c.shadow, c.overcast))
            << c.name;
    }
    // The factor of the capped cell: exactly 5.
    EXPECT_DOUBLE_EQ(CorrectionFactor(SlopeRadiation(low, 180, 85, 0, false), 2.0 * low.capCosine), 5.0);
}

TEST(RadiationKernels, SlopeGeometryTakenOnceGivesTheSameBits)
{
    // Suns all round the sky and low to high, cells of every aspect and
    // slope, lit and overcast: the value from the geometry taken once per
    // cell and the zenith terms once per sub-step is the value of the angles
    // taken every time, to the bit.
    for (double azimuth = 0.05; azimuth < 2 * kPi; azimuth += 0.37) {
        for (double zenith = 0.1; zenith < kPi / 2; zenith += 0.11) {
            SubStepSun sun;
            sun.night = false;
            sun.radiation = 613.7;
            sun.azimuth = azimuth;
            sun.zenith = zenith;
            sun.capCosine = std::cos(zenith);
            SetZenithTerms(sun);
            for (double aspect = 0.0; aspect < 360.0; aspect += 13.7) {
                for (double slope = 0.0; slope < 90.0; slope += 6.3) {
                    for (const bool overcast : {false, true}) {
                        ASSERT_EQ(SlopeRadiation(sun, SlopeGeometryOf(aspect, slope), 0.0, overcast),
                                  SlopeRadiation(sun, aspect, slope, 0.0, overcast))
                            << azimuth << " " << zenith << " " << aspect << " " << slope << " " << overcast;
                    }
                }
            }
        }
    }
}

TEST(RadiationKernels, FactorAndCorrectedTemperature)
{
    struct Case {
        std::string name;
        double temperature, factor, horizontal, scaling, sunshine, weight;
        double expected;
    };
    const Case cases[] = {
        {"sunny slope", 10, 2, 100, 2, 0.5, 1, 10 + 2 * std::log(2.0) * 0.5},
        {"elevation weight", 10, 2, 100, 2, 0.5, 0.25, 10 + 2 * std::log(2.0) * 0.5 * 0.25},
        {"just above 0.2", 10, 0.2000001, 100, 1, 1, 1, 10 + std::log(0.2000001)},
        {"0.2 counts as 0.2", 10, 0.2, 100, 2, 0.5, 1, 10 - 2 * 1.6094 * 0.5},
        {"shaded: 0 counts as 0.2", 10, 0, 100, 2, 0.5, 1, 10 - 2 * 1.6094 * 0.5},
        {"no horizontal radiation: unchanged", 10, 0, 0, 2, 0.5, 1, 10},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(CorrectedTemperature(c.temperature, c.factor, c.horizontal, c.scaling, c.sunshine, c.weight),
                    c.expected, 1e-9)
            << c.name;
    }
    EXPECT_DOUBLE_EQ(CorrectionFactor(3, 2), 1.5);
    EXPECT_EQ(CorrectionFactor(3, 0), 0.0);
    EXPECT_EQ(CorrectionFactor(3, -1), 0.0);
}

// Grids of a shadow trace, rows 1..R, columns 1..N, as row tables.
struct TraceFixture {
    int rows, columns;
    std::vector<std::vector<double>> shadow, elevation, zone;
    std::vector<double*> shadowRows;
    std::vector<const double*> elevationRows, zoneRows;
    double nodata = -9999.0;

    TraceFixture(int r, int n)
        : rows(r), columns(n),
          shadow(static_cast<size_t>(r) + 1, std::vector<double>(static_cast<size_t>(n) + 1, -1.0)),
          elevation(static_cast<size_t>(r) + 1, std::vector<double>(static_cast<size_t>(n) + 1, 0.0)),
          zone(static_cast<size_t>(r) + 1, std::vector<double>(static_cast<size_t>(n) + 1, 1.0))
    {
    }
    void Trace(double azimuth, double elevationAngle)
    {
        shadowRows.clear();
        elevationRows.clear();
        zoneRows.clear();
        for (int k = 0; k <= rows; ++k) {
            shadowRows.push_back(shadow[static_cast<size_t>(k)].data());
            elevationRows.push_back(elevation[static_cast<size_t>(k)].data());
            zoneRows.push_back(zone[static_cast<size_t>(k)].data());
        }
        TraceShadows({shadowRows.data(), elevationRows.data(), zoneRows.data(), rows, columns, 100.0, nodata}, azimuth,
                     elevationAngle);
    }
    // The cells at 1, row by row.
    std::vector<std::pair<int, int>> Shaded() const
    {
        std::vector<std::pair<int, int>> cells;
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= columns; ++c) {
                if (shadow[static_cast<size_t>(r)][static_cast<size_t>(c)] == 1.0) cells.emplace_back(r, c);
            }
        }
        return cells;
    }
};

std::vector<std::pair<int, int>> Cells(int row, int firstColumn, int lastColumn)
{
    std::vector<std::pair<int, int>> cells;
    for (int c = firstColumn; c <= lastColumn; ++c) cells.emplace_back(row, c);
    return cells;
}

TEST(ShadowTrace, RidgeEastAndWestOfTheSun)
{
    const double sunElevation = std::atan(0.5);  // tan e = 0.5
    for (const auto& [azimuth, expected] :
         {std::pair{kPi / 2, Cells(1, 3, 4)}, std::pair{3 * kPi / 2, Cells(1, 6, 7)}}) {
        TraceFixture f(1, 10);
        f.elevation[1][5] = 120.0;
        f.Trace(azimuth, sunElevation);
        EXPECT_EQ(f.Shaded(), expected) << "azimuth " << azimuth;
    }
}

TEST(ShadowTrace, OneQuadrantEachWithTheColumnAdvancing)
{
    // A wall of 1000 m across row 3 of 5 x 10 cells; the sun 26.6 deg off
    // the north-south line (tan 0.5): the rays step along the rows and move
    // one column every few rows. A sun of tan e = 6 shades the one row
    // behind the wall.
    const double off = std::atan(0.5);
    struct Case {
        std::string name;
        double azimuth;
        std::vector<std::pair<int, int>> shaded;
    };
    const Case cases[] = {
        {"sun in the north-east: south of the wall, shifted west", off, Cells(4, 1, 9)},
        {"sun in the south-east: north of the wall, shifted west", kPi - off, Cells(2, 1, 9)},
        {"sun in the south-west: north of the wall, shifted east", kPi + off, Cells(2, 2, 10)},
        {"sun in the north-west: south of the wall, shifted east", 2 * kPi - off, Cells(4, 2, 10)},
    };
    for (const Case& c : cases) {
        TraceFixture f(5, 10);
        for (int column = 1; column <= 10; ++column) f.elevation[3][static_cast<size_t>(column)] = 1000.0;
        f.Trace(c.azimuth, std::atan(6.0));
        EXPECT_EQ(f.Shaded(), c.shaded) << c.name;
    }
}

TEST(ShadowTrace, NodataStartAndNodataZone)
{
    // A start cell at nodata elevation casts nothing, even with a nodata
    // value above every elevation.
    TraceFixture start(1, 10);
    start.nodata = 9999.0;
    start.elevation[1][10] = 9999.0;
    start.Trace(kPi / 2, std::atan(0.5));
    EXPECT_TRUE(start.Shaded().empty());
    EXPECT_EQ(start.shadow[1][9], 0.0);

    // A cell outside the zones is passed over and keeps its value; the line
    // runs on over it.
    TraceFixture zone(1, 10);
    zone.elevation[1][5] = 120.0;
    zone.zone[1][4] = -9999.0;
    zone.shadow[1][4] = 7.0;
    zone.Trace(kPi / 2, std::atan(0.5));
    EXPECT_EQ(zone.shadow[1][4], 7.0);
    EXPECT_EQ(zone.Shaded(), Cells(1, 3, 3));
}

TEST(ShadowTrace, MarksLaidOverGiveTheTracedGrid)
{
    // A rough relief of 6 x 9 cells with two cells outside the zones: for
    // suns in every quadrant, steep and flat, along either axis, the marks
    // laid over a grid of 7s leave what the trace into the grid leaves,
    // overwritten cells included (later rays win in both), and so do the
    // marks of the rays traced in parts and laid over part by part.
    const double suns[] = {0.3, 1.2, 1.9, 2.9, 3.5, 4.4, 5.0, 6.0};
    for (const double azimuth : suns) {
        for (const double sunElevation : {0.2, 0.9}) {
            TraceFixture direct(6, 9);
            for (int r = 1; r <= 6; ++r) {
                for (int c = 1; c <= 9; ++c) {
                    direct.elevation[static_cast<size_t>(r)][static_cast<size_t>(c)] = 37.0 * ((r * 5 + c * 3) % 11);
                    direct.shadow[static_cast<size_t>(r)][static_cast<size_t>(c)] = 7.0;
                }
            }
            direct.zone[2][4] = direct.nodata;
            direct.zone[5][7] = direct.nodata;
            TraceFixture laid = direct;
            direct.Trace(azimuth, sunElevation);

            std::vector<double*> shadowRows;
            std::vector<const double*> elevationRows, zoneRows;
            for (int k = 0; k <= 6; ++k) {
                shadowRows.push_back(laid.shadow[static_cast<size_t>(k)].data());
                elevationRows.push_back(laid.elevation[static_cast<size_t>(k)].data());
                zoneRows.push_back(laid.zone[static_cast<size_t>(k)].data());
            }
            const ShadowTraceGrids grids{shadowRows.data(), elevationRows.data(), zoneRows.data(), 6, 9, 100.0,
                                         laid.nodata};
            std::vector<std::int8_t> marks(ShadowMarkCount(6, 9), 5);
            TraceShadowMarks(grids, azimuth, sunElevation, marks.data());
            EXPECT_EQ(marks[static_cast<size_t>(2 * 10 + 4)], kNoShadowMark);
            // The whole trace, then the rays in parts (one ray each at 14),
            // each part's marks laid over in ray order.
            const auto layOver = [&](const std::vector<std::int8_t>& partMarks, TraceFixture& onto) {
                int reached = 0;
                for (int r = 1; r <= 6; ++r) {
                    for (int c = 1; c <= 9; ++c) {
                        const std::int8_t mark = partMarks[static_cast<size_t>(r * 10 + c)];
                        EXPECT_TRUE(mark == kNoShadowMark || mark == 0 || mark == 1);
                        if (mark == kNoShadowMark) continue;
                        ++reached;
                        onto.shadow[static_cast<size_t>(r)][static_cast<size_t>(c)] = mark;
                    }
                }
                return reached;
            };
            TraceFixture whole = laid;
            EXPECT_GT(layOver(marks, whole), 0);
            EXPECT_EQ(whole.shadow, direct.shadow) << "azimuth " << azimuth << ", elevation " << sunElevation;
            ASSERT_EQ(ShadowRayCount(6, 9), 14);
            for (const int parts : {2, 3, 14}) {
                TraceFixture inParts = laid;
                for (int p = 0; p < parts; ++p) {
                    std::vector<std::int8_t> partMarks(ShadowMarkCount(6, 9), 5);
                    TraceShadowMarks(grids, azimuth, sunElevation, partMarks.data(), 14 * p / parts,
                                     14 * (p + 1) / parts);
                    layOver(partMarks, inParts);
                }
                EXPECT_EQ(inParts.shadow, direct.shadow)
                    << "azimuth " << azimuth << ", elevation " << sunElevation << ", " << parts << " parts";
            }
        }
    }
}

}  // namespace

}  // namespace expokorr_kernels_test
