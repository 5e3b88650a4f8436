// The soil entry's retention, conductivity and freezing lookups against the
// closed forms of van Genuchten and Mualem, on one loam layer (theta_r
// 0.078, theta_s 0.43, alpha 3.6 1/m, n 1.56, tau 0.5).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tables/soil_table.h"
#include "tests/tables/soil_fixture.h"

namespace soil_lookup_test {

using soiltest::Loam;

namespace {

// [-] Water content of the loam at suction psi [m] by the closed form.
double LoamTheta(double psi)
{
    const double n = 1.56;
    const double m = 1.0 - 1.0 / n;
    return 0.078 + std::pow(1.0 / (1.0 + std::pow(3.6 * psi, n)), m) * (0.43 - 0.078);
}

}  // namespace

TEST(SoilLookup, ThetaFromPsi)
{
    const SoilTableEntry e = Loam();
    struct Case {
        double psi;
        double theta;
    };
    for (const Case& c : {Case{0.1, 0.407389}, Case{1.2, 0.227806}, Case{3.45, 0.163271}, Case{20, 0.110080},
                          Case{0.0003, 0.43}, Case{0.0008, 0.429993}, Case{150, 0.078}, Case{0, 0.43},
                          Case{-1, 0.43}, Case{400, 0.078}}) {
        EXPECT_NEAR(e.ThetaFromPsi(1, c.psi, -1, -1), c.theta, 5e-7) << c.psi;
    }
    // Between table points: linear in suction.
    EXPECT_NEAR(e.ThetaFromPsi(1, 1.4, -1, -1), (LoamTheta(1.2) + LoamTheta(1.6)) / 2, 1e-12);
    EXPECT_NEAR(e.ThetaFromPsi(1, 20, -1, -1), LoamTheta(20), 1e-12);
}

TEST(SoilLookup, PsiFromTheta)
{
    const SoilTableEntry e = Loam();
    EXPECT_NEAR(e.PsiFromTheta(1, 0.217444, -1, -1), 1.4, 1e-5);
    EXPECT_NEAR(e.PsiFromTheta(1, (LoamTheta(1.2) + LoamTheta(1.6)) / 2, -1, -1), 1.4, 1e-12);
    EXPECT_EQ(e.PsiFromTheta(1, 0.43, -1, -1), 0.0);
    EXPECT_EQ(e.PsiFromTheta(1, 0.5, -1, -1), 0.0);
    EXPECT_EQ(e.PsiFromTheta(1, 0.078, -1, -1), 150.0);
    EXPECT_EQ(e.PsiFromTheta(1, 0.01, -1, -1), 150.0);
    EXPECT_NEAR(e.PsiFromTheta(1, LoamTheta(20), -1, -1), 20.0, 1e-12);
    // A water content that is not a number stays inside the table.
    EXPECT_EQ(e.PsiFromTheta(1, std::nan(""), -1, -1), 150.0);
}

// A caller's interval from an earlier lookup only shortens the search: any
// value of it gives the plain lookup's suction bit for bit, and the interval
// it leaves is the one the plain lookup uses (so a second call takes it).
TEST(SoilLookup, PsiFromThetaIgnoresTheIntervalItIsGiven)
{
    SoilTableEntry e = Loam();
    std::vector<double> contents = {0.43, 0.5, 0.078, 0.01, std::nan(""), 0.2999, 0.43 - 1e-12, 0.078 + 1e-12};
    const std::vector<double>& table = e.suctionTheta[1];
    for (size_t i = 1; i < table.size(); ++i) {
        contents.push_back(table[i]);
        if (i + 1 < table.size()) contents.push_back((table[i] + table[i + 1]) / 2);
    }
    struct Range {
        double thetaRes;
        double thetaSat;
    };
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const auto check = [&](const SoilTableEntry& entry, const char* name) {
        for (const Range& r : {Range{-1, -1}, Range{0.05, 0.45}}) {
            for (const double theta : contents) {
                const double plain = entry.PsiFromTheta(1, theta, r.thetaRes, r.thetaSat);
                int own = 0;
                entry.PsiFromTheta(1, theta, r.thetaRes, r.thetaSat, own);
                // The neighbours of the bracketing interval are tried before a search.
                for (const int given : {-3, 0, 1, 2, 7, 15, 29, 30, 31, 99, own - 2, own - 1, own + 1, own + 2}) {
                    int interval = given;
                    EXPECT_TRUE(same(entry.PsiFromTheta(1, theta, r.thetaRes, r.thetaSat, interval), plain))
                        << name << " theta " << theta << " range " << r.thetaRes << " interval " << given;
                    const int found = interval;
                    EXPECT_TRUE(same(entry.PsiFromTheta(1, theta, r.thetaRes, r.thetaSat, interval), plain));
                    EXPECT_EQ(interval, found);
                }
            }
        }
    };
    ASSERT_EQ(e.suctionFalls[1], 1);
    check(e, "falling table");
    // Equal neighbours still fall: the largest interval above the content is
    // taken whichever neighbour the search starts from.
    SoilTableEntry flat = e;
    flat.suctionTheta[1][13] = flat.suctionTheta[1][12];
    flat.suctionTheta[1][14] = flat.suctionTheta[1][12];
    ASSERT_EQ(flat.suctionFalls[1], 1);
    check(flat, "table with a flat run");
    // A table whose contents rise somewhere has more than one bracketing
    // interval; the given one is then not trusted.
    std::swap(e.suctionTheta[1][12], e.suctionTheta[1][14]);
    e.suctionFalls[1] = 0;
    check(e, "table that rises");
}

// The same for the conductivity lookup, with and without an ice share.
TEST(SoilLookup, KrelFromThetaIgnoresTheIntervalItIsGiven)
{
    SoilTableEntry e = Loam();
    std::vector<double> contents = {0.43, 0.5, 0.078, 0.01, std::nan(""), 0.2999, 0.43 - 1e-12, 0.078 + 1e-12};
    const std::vector<double>& table = e.krelTheta[1];
    for (size_t i = 1; i < table.size(); ++i) {
        contents.push_back(table[i]);
        if (i + 1 < table.size()) contents.push_back((table[i] + table[i + 1]) / 2);
    }
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const auto check = [&](const SoilTableEntry& entry, const char* name) {
        for (const double f : {1.0, 0.6}) {
            for (const double thetaSat : {-1.0, 0.45}) {
                const double thetaRes = thetaSat > 0.0 ? 0.05 : -1.0;
                for (const double theta : contents) {
                    const double plain = entry.KrelFromTheta(1, theta, f, thetaRes, thetaSat);
                    int own = 0;
                    entry.KrelFromTheta(1, theta, f, thetaRes, thetaSat, own);
                    for (const int given : {-3, 0, 1, 2, 7, 15, 29, 30, 31, 99, own - 2, own - 1, own + 1, own + 2}) {
                        int interval = given;
                        EXPECT_TRUE(same(entry.KrelFromTheta(1, theta, f, thetaRes, thetaSat, interval), plain))
                            << name << " theta " << theta << " f " << f << " range " << thetaRes << " interval "
                            << given;
                        const int found = interval;
                        EXPECT_TRUE(same(entry.KrelFromTheta(1, theta, f, thetaRes, thetaSat, interval), plain));
                        EXPECT_EQ(interval, found);
                    }
                }
            }
        }
    };
    ASSERT_EQ(e.krelFalls[1], 1);
    check(e, "falling table");
    SoilTableEntry flat = e;
    flat.krelTheta[1][13] = flat.krelTheta[1][12];
    flat.krelTheta[1][14] = flat.krelTheta[1][12];
    ASSERT_EQ(flat.krelFalls[1], 1);
    check(flat, "table with a flat run");
    std::swap(e.krelTheta[1][12], e.krelTheta[1][14]);
    e.krelFalls[1] = 0;
    check(e, "table that rises");
}

// In a falling table the interval a lookup settles on is the last one whose
// upper content lies above the content, whatever interval it starts from:
// checked against a plain scan, on the loam's table, one with a flat run and
// a short one, at the table points, between them and just beside them.
TEST(SoilLookup, FallingTableIntervalIsTheLastOneAboveTheContent)
{
    const SoilTableEntry loam = Loam();
    std::vector<double> flat = loam.suctionTheta[1];
    for (size_t i = 13; i <= 17; ++i) flat[i] = flat[12];
    const std::vector<double> shortTable = {0.5, 0.4, 0.3, 0.2};
    const std::vector<const std::vector<double>*> tables = {&loam.suctionTheta[1], &flat, &shortTable};
    for (const std::vector<double>* table : tables) {
        const std::vector<double>& x = *table;
        const int steps = static_cast<int>(x.size()) - 1;
        const std::vector<double> v(x.size(), 1.0);
        std::vector<double> contents;
        for (int i = 1; i <= steps; ++i) {
            for (const double t : {x[i], std::nextafter(x[i], 0.0), std::nextafter(x[i], 1.0)}) contents.push_back(t);
            if (i < steps) contents.push_back((x[i] + x[i + 1]) / 2.0);
        }
        for (const double t : contents) {
            if (!(t > x[steps]) || !(t < x[1])) continue;
            int last = 0;
            for (int i = 1; i < steps; ++i) {
                if (x[i] > t) last = i;
            }
            for (int given = -1; given <= steps + 1; ++given) {
                int interval = given;
                SoilLayerTables::Between(x.data(), v.data(), steps, true, t, interval);
                EXPECT_EQ(interval, last) << "steps " << steps << " content " << t << " from " << given;
            }
        }
    }
}

// The suction lookup tests the given interval on its own and walks from
// it to a neighbouring one: from any interval it gives, at the ends and
// between them, what a plain scan for the last interval above the content
// and the interpolation in it give, bit for bit, and leaves that interval
// (at the ends the given one). The walk's reach is crossed from both sides.
TEST(SoilLookup, SuctionLookupFromAnyIntervalIsThePlainScan)
{
    const SoilTableEntry loam = Loam();
    std::vector<double> flat = loam.suctionTheta[1];
    for (size_t i = 13; i <= 17; ++i) flat[i] = flat[12];
    const std::vector<double> shortTable = {0.5, 0.4, 0.3, 0.2};
    const std::vector<double> shortValues = {0.0, 0.0, 1.5, 7.0};
    struct Table {
        const std::vector<double>* x;
        const std::vector<double>* v;
    };
    const Table tables[] = {{&loam.suctionTheta[1], &loam.suctionValue[1]},
                            {&flat, &loam.suctionValue[1]},
                            {&shortTable, &shortValues}};
    const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const Table& table : tables) {
        const std::vector<double>& x = *table.x;
        const std::vector<double>& v = *table.v;
        const int steps = static_cast<int>(x.size()) - 1;
        std::vector<double> contents = {std::nan(""), x[1] + 0.1, x[steps] - 0.01};
        for (int i = 1; i <= steps; ++i) {
            for (const double t : {x[i], std::nextafter(x[i], 0.0), std::nextafter(x[i], 1.0)}) contents.push_back(t);
            if (i < steps) {
                for (const double share : {0.5, 0.01, 0.99}) contents.push_back(x[i + 1] + share * (x[i] - x[i + 1]));
            }
        }
        for (const double t : contents) {
            double expected = 0.0;
            int last = -1;  // -1: an end, the given interval stays
            if (!(t > x[steps])) {
                expected = v[steps];
            } else if (!(t >= x[1])) {
                last = 0;
                for (int i = 1; i < steps; ++i) {
                    if (x[i] > t) last = i;
                }
                const double w = (t - x[last + 1]) / (x[last] - x[last + 1]);
                expected = w * v[last] + (1.0 - w) * v[last + 1];
            }
            for (int given = -2; given <= steps + 2; ++given) {
                int interval = given;
                const double got = SoilLayerTables::SuctionOf(x.data(), v.data(), steps, true, t, interval);
                EXPECT_TRUE(same(got, expected)) << "steps " << steps << " content " << t << " from " << given;
                EXPECT_EQ(interval, last < 0 ? given : last) << "steps " << steps << " content " << t << " from "
                                                             << given;
            }
        }
    }
}

TEST(SoilLookup, KrelFromTheta)
{
    const SoilTableEntry e = Loam();
    EXPECT_NEAR(e.KrelFromTheta(1, LoamTheta(1.2), 1, -1, -1), 7.66096e-4, 5e-10);
    EXPECT_EQ(e.KrelFromTheta(1, 0.43, 1, -1, -1), 1.0);
    EXPECT_EQ(e.KrelFromTheta(1, 0.078, 1, -1, -1), 0.0);
    EXPECT_EQ(e.KrelFromTheta(1, 0.05, 1, -1, -1), 0.0);
    EXPECT_EQ(e.KrelFromTheta(1, 0.3, 0, -1, -1), 0.0);
    EXPECT_EQ(e.KrelFromTheta(1, 0.43, 0, -1, -1), 0.0);
    // f scales the water above the residual content.
    EXPECT_EQ(e.KrelFromTheta(1, 0.078 + 2 * (LoamTheta(1.2) - 0.078), 0.5, -1, -1),
              e.KrelFromTheta(1, 0.078 + (LoamTheta(1.2) - 0.078), 1, -1, -1));
}

TEST(SoilLookup, CellRangesMapOntoTheLayer)
{
    SoilTableEntry e = soiltest::Layer(0.1, 0.5, 3.6, 1.56);
    EXPECT_EQ(e.PsiFromTheta(1, 0.45, 0.05, 0.45), 0.0);
    EXPECT_DOUBLE_EQ(e.ThetaFromPsi(1, 0, 0.05, 0.45), 0.45);
    EXPECT_DOUBLE_EQ(e.ThetaFromPsi(1, 150, 0.05, 0.45), 0.05);
    EXPECT_EQ(e.KrelFromTheta(1, 0.45, 1, 0.05, 0.45), 1.0);
    // The cell's 0.25 is the layer's 0.3.
    EXPECT_NEAR(e.PsiFromTheta(1, 0.25, 0.05, 0.45), e.PsiFromTheta(1, 0.3, -1, -1), 1e-12);
    EXPECT_NEAR(e.KrelFromTheta(1, 0.25, 1, 0.05, 0.45), e.KrelFromTheta(1, 0.3, 1, -1, -1), 1e-15);
    // A cell range that is empty or reversed means no mapping.
    EXPECT_EQ(e.PsiFromTheta(1, 0.3, 0.3, 0.3), e.PsiFromTheta(1, 0.3, -1, -1));
    EXPECT_EQ(e.ThetaFromPsi(1, 1, 0.4, 0.2), e.ThetaFromPsi(1, 1, -1, -1));
}

TEST(SoilLookup, RetentionTableLayout)
{
    const SoilTableEntry e = Loam();
    EXPECT_EQ(e.suctionTheta[1][0], 0.43);
    EXPECT_EQ(e.suctionTheta[1][30], 0.078);
    EXPECT_EQ(e.krelTheta[1][0], 0.43);
    EXPECT_EQ(e.krelTheta[1][30], 0.078);
    EXPECT_EQ(e.krelValue[1][30], 0.0);
    EXPECT_NEAR(e.krelValue[1][1], 1.0, 1e-15);
    EXPECT_EQ(e.suctionValue[1][1], 0.0);
    EXPECT_EQ(e.suctionValue[1][22], 3.45);
    EXPECT_EQ(e.suctionValue[1][30], 150.0);
    // 125 m is computed, 150 m is not.
    EXPECT_NEAR(e.suctionTheta[1][29], LoamTheta(125), 1e-15);
    EXPECT_EQ(e.krelTheta[1][29], e.suctionTheta[1][29]);
}

TEST(SoilLookup, FreezingShift)
{
    const SoilTableEntry e = Loam(1.22);
    EXPECT_EQ(e.FreezingShift(1, 1.0), 0.0);
    EXPECT_NEAR(e.FreezingShift(1, 0.5), 0.317262, 5e-7);
    EXPECT_NEAR(e.FreezingShift(1, 0.0), 9.862, 5e-4);
    EXPECT_EQ(e.FreezingShift(1, 1.5), 0.0);
    EXPECT_EQ(e.FreezingShift(1, -2.0), e.FreezingShift(1, 0.0));
    EXPECT_EQ(e.FreezingShift(1, std::nan("")), e.FreezingShift(1, 0.0));
}

TEST(SoilLookup, FrozenFractions)
{
    const SoilTableEntry e = Loam(1.22);
    struct Case {
        const char* name;
        double temperature;
        double theta;
        double liquid;
        double slope;  // negative: not checked
    };
    const Case cases[] = {
        {"saturated at -1 deg C", -1.0, 0.43, 0.422020, -1},
        {"drier at -1 deg C", -1.0, 0.254, 0.509434, -1},
        {"above 0 deg C", 0.5, 0.3, 1.0, 0.0},
        {"at -10 deg C", -10.0, 0.43, 0.0, 0.0},
        {"below -10 deg C", -25.0, 0.43, 0.0, 0.0},
        {"just below 0 deg C, shifted to above 0", -0.01, 0.254, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        const double temperature[2] = {0, c.temperature};
        const double theta[2] = {0, c.theta};
        double liquid[2] = {-1, -1};
        double slope[2] = {-1, -1};
        e.FrozenFractions(0, liquid, slope, temperature, theta, e.theta_res.data(), e.theta_sat.data());
        EXPECT_NEAR(liquid[1], c.liquid, 5e-7) << c.name;
        if (c.slope >= 0) {
            EXPECT_EQ(slope[1], c.slope) << c.name;
        }
        EXPECT_EQ(liquid[0], -1) << c.name;  // position 0 untouched
        double own[2] = {-1, -1};
        double ownSlope[2] = {-1, -1};
        e.LiquidFraction(own, temperature, theta);
        e.LiquidFractionSlope(ownSlope, temperature, theta);
        EXPECT_EQ(own[1], liquid[1]) << c.name;
        EXPECT_EQ(ownSlope[1], slope[1]) << c.name;
    }
    // The slope at -1 deg C when saturated is the table's.
    const double temperature[2] = {0, -1.0};
    const double theta[2] = {0, 0.43};
    double liquid[2];
    double slope[2];
    e.FrozenFractions(0, liquid, slope, temperature, theta, e.theta_res.data(), e.theta_sat.data());
    EXPECT_NEAR(slope[1], e.liquidSlopeTable[1][100], 1e-9);

    // An offset: layer k at o + k; the residual and saturated arrays at k.
    const double snowTemperature[3] = {-1.0, 99, 99};
    const double snowTheta[3] = {0.43, 99, 99};
    double snowLiquid[3] = {-1, -1, -1};
    double snowSlope[3] = {-1, -1, -1};
    e.FrozenFractions(-1, snowLiquid, snowSlope, snowTemperature, snowTheta, e.theta_res.data(), e.theta_sat.data());
    EXPECT_NEAR(snowLiquid[0], 0.422020, 5e-7);
    EXPECT_EQ(snowLiquid[1], -1);

    // No temperatures: nothing happens. A layer whose range is empty counts
    // as saturated.
    e.FrozenFractions(0, liquid, slope, nullptr, theta, e.theta_res.data(), e.theta_sat.data());
    const double same[2] = {0.2, 0.2};
    double noRange[2];
    e.FrozenFractions(0, noRange, slope, temperature, theta, same, same);
    EXPECT_NEAR(noRange[1], 0.422020, 5e-7);
}

TEST(SoilLookup, LayerHeatTerms)
{
    SoilTableEntry e = Loam(1.22);
    e.DryDensity.assign(2, 1500.0);
    e.DryHeatCapacity.assign(2, 800.0);
    const double b = 1000, c = 4190, d = 2100, iceAt20 = 1900;
    struct Case {
        double temperature;
        double ice;
    };
    for (const Case& k : {Case{0, d}, Case{5, d}, Case{-10, (d + iceAt20) / 2}, Case{-20, iceAt20},
                          Case{-25, iceAt20}}) {
        const double temperature[2] = {0, k.temperature};
        const double liquid[2] = {0, 0.25};
        const double additional[2] = {0, 7.0};
        const double theta[2] = {0, 0.3};
        double heat[2] = {-1, -1};
        e.LayerHeatTerms(0, temperature, heat, liquid, additional, b, c, d, iceAt20, theta);
        EXPECT_NEAR(heat[1], 1500.0 * 800.0 + b * 0.3 * (0.25 * c + 0.75 * k.ice) + 7.0, 1e-6) << k.temperature;
        EXPECT_EQ(heat[0], -1);
    }
}

TEST(SoilLookup, FrozenConductivity)
{
    const double theta[2] = {0, 0.43};
    const double reference[2] = {0, 0.43};
    const double frozen[2] = {0, 0.0};
    double K[2] = {-1, -1};

    SoilTableEntry without = Loam(1.22);
    without.FrozenConductivity(K, frozen, theta, reference);
    EXPECT_NEAR(K[1], std::exp(-20.0), 1e-20);

    SoilTableEntry given = Loam(1.22, " KMinFrozenSoil = 1e-12;");
    given.FrozenConductivity(K, frozen, theta, reference);
    EXPECT_NEAR(K[1], 1e-12, 1e-24);

    // All water liquid: ksat times Krel.
    const double liquid[2] = {0, 1.0};
    const double drier[2] = {0, 0.2};
    given.FrozenConductivity(K, liquid, drier, reference);
    EXPECT_NEAR(K[1], given.ksat[1] * given.KrelFromTheta(1, 0.2, 1, -1, -1), 1e-18);
    // No liquid fractions: ksat.
    given.FrozenConductivity(K, nullptr, drier, reference);
    EXPECT_EQ(K[1], given.ksat[1]);
    // Dry below the residual content: Krel 0 becomes 1e-23, half frozen.
    const double dry[2] = {0, 0.05};
    const double half[2] = {0, 0.5};
    given.FrozenConductivity(K, half, dry, reference);
    const double F = 0.05 / 0.43 * 0.5;
    EXPECT_NEAR(K[1], std::exp((1 - F) * std::log(1e-23) + F * std::log(1e-12)), 1e-30);
}

}  // namespace soil_lookup_test
