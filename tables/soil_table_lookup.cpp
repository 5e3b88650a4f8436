// The soil entry's tables and their lookups.
//
// Method: the van Genuchten retention curve
//   Se(psi) = (1 / (1 + (alpha psi)^n))^m,  theta = theta_r + Se (theta_s - theta_r)
// and the Mualem conductivity Krel = Se^tau (1 - (1 - Se^(1/m))^m)^2 are
// tabulated per layer at 30 fixed suctions (0 .. 150 m); a lookup finds
// the interval by bisection over the table (about five probes) and
// interpolates linearly, so the solver's inner loops evaluate no powers.
// Freezing: below 0 deg C a temperature T is turned into a suction |T x|;
// the relative unfrozen water content L(T) is then Se of that suction, and
// its slope D(T) = |dL/dT|. Both are tabulated at 1001 temperatures from 0 to
// -10 deg C. A drier soil freezes at a lower temperature: the shift of the
// freezing point is tabulated at 1001 relative saturations from the cold
// side of the slope peak, and the lookups address the freezing tables
// directly by index.
#include <cmath>

#include "tables/soil_table.h"

namespace {

// [m] The suctions of the retention table at indices 1..30.
constexpr double kTableSuctions[SoilTableEntry::kTableSteps + 1] = {
    0.0,  0.0, 0.0005, 0.001, 0.002, 0.005, 0.007, 0.01, 0.02, 0.03, 0.05, 0.07, 0.1, 0.15, 0.2, 0.3,
    0.4,  0.6, 0.8,    1.2,   1.6,   2.6,   3.45,  6.9,  20,   35,   50,   75,   100, 125,  150};

// Below this suction step [m] the retention table is not interpolated.
constexpr double kFinestSuctionStep = 0.001;

// Factors of the freezing-point shift, kept as these exact doubles.
constexpr double kShiftBreak = 1.2999999999999998;
constexpr double kShiftCurve = 0.1499999999999999;
constexpr double kShiftSpan = 0.2999999999999998;
constexpr double kShiftBeyond = 1.15;

constexpr double kSmallestConductivity = 1e-23;
constexpr double kSmallestWaterRatio = 0.001;

// The largest index 1..last - 1 whose value is above `x` in a column that
// falls with the index; the caller has checked column[1] > x > column[last].
int FallingInterval(const double* column, int last, double x) noexcept
{
    int lo = 1;
    int hi = last;
    while (lo <= hi) {
        const int probe = lo + (hi - lo) / 2;
        if (x >= column[probe]) {
            hi = probe - 1;
        } else {
            lo = probe + 1;
        }
    }
    return hi;
}

// The largest index whose value is below `x` in a rising column; the caller
// has checked column[1] < x < column[last].
int RisingInterval(const double* column, int last, double x) noexcept
{
    int lo = 1;
    int hi = last;
    while (lo <= hi) {
        const int probe = lo + (hi - lo) / 2;
        if (x <= column[probe]) {
            hi = probe - 1;
        } else {
            lo = probe + 1;
        }
    }
    return hi;
}

bool Rescales(double thetaResCell, double thetaSatCell) noexcept
{
    return thetaResCell > 0.0 && thetaSatCell > 0.0 && thetaSatCell > thetaResCell;
}

}  // namespace

void SoilTableEntry::BuildRetentionTables(int k)
{
    const size_t layer = static_cast<size_t>(k);
    const double thetaSat = theta_sat[layer];
    const double thetaRes = theta_res[layer];
    const double a = alpha[layer];
    const double n = Par_n[layer];
    const double m = Par_m[layer];
    const double tau = Par_tau.empty() ? 0.5 : Par_tau[layer];
    std::vector<double>& kTheta = krelTheta[layer];
    std::vector<double>& kValue = krelValue[layer];
    std::vector<double>& sTheta = suctionTheta[layer];
    std::vector<double>& sValue = suctionValue[layer];
    kTheta.assign(static_cast<size_t>(krelSteps) + 1, 0.0);
    kValue.assign(static_cast<size_t>(krelSteps) + 1, 0.0);
    sTheta.assign(static_cast<size_t>(suctionSteps) + 1, 0.0);
    sValue.assign(static_cast<size_t>(suctionSteps) + 1, 0.0);

    sTheta[0] = thetaSat;
    kTheta[0] = thetaSat;
    kTheta[1] = thetaSat;
    sTheta[static_cast<size_t>(suctionSteps)] = thetaRes;
    kTheta[static_cast<size_t>(krelSteps)] = thetaRes;
    for (int i = 1; i <= suctionSteps && i <= kTableSteps; ++i) sValue[static_cast<size_t>(i)] = kTableSuctions[i];
    for (int i = 1; i < suctionSteps; ++i) {
        const size_t p = static_cast<size_t>(i);
        const double se = std::pow(1.0 / (1.0 + std::pow(a * sValue[p], n)), m);
        sTheta[p] = thetaRes + se * (thetaSat - thetaRes);
        if (i < krelSteps) {
            kTheta[p] = sTheta[p];
            const double mualem = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
            kValue[p] = std::pow(se, tau) * mualem * mualem;
        }
    }
    kValue[static_cast<size_t>(krelSteps)] = 0.0;
    if (suctionFalls.size() < suctionTheta.size()) suctionFalls.resize(suctionTheta.size(), 0);
    bool falls = true;
    for (int i = 1; i < suctionSteps; ++i) falls = falls && sTheta[static_cast<size_t>(i)] >= sTheta[static_cast<size_t>(i) + 1];
    suctionFalls[layer] = falls ? 1 : 0;
    if (krelFalls.size() < krelTheta.size()) krelFalls.resize(krelTheta.size(), 0);
    falls = true;
    for (int i = 1; i < krelSteps; ++i) falls = falls && kTheta[static_cast<size_t>(i)] >= kTheta[static_cast<size_t>(i) + 1];
    krelFalls[layer] = falls ? 1 : 0;
}

double SoilTableEntry::PsiFromTheta(int k, double theta, double thetaResCell, double thetaSatCell) const noexcept
{
    int none = 0;
    return PsiFromTheta(k, theta, thetaResCell, thetaSatCell, none);
}

int SoilLayerTables::FallingInterval(const double* column, int last, double x) noexcept
{
    return ::FallingInterval(column, last, x);
}

int SoilLayerTables::OtherInterval(const double* x, int steps, bool falls, double t, int interval) noexcept
{
    // A content that left its interval mostly lies in the next one or
    // two: a walk of up to kWalk intervals towards it costs less than the
    // bisection's five probes, whose branches go either way.
    constexpr int kWalk = 3;
    int i = interval;
    if (falls && i >= 1 && i < steps) {
        if (x[i + 1] > t) {
            for (int s = 0; s < kWalk && i + 1 < steps; ++s) {
                ++i;
                if (!(x[i + 1] > t)) return i;
            }
        } else if (!(x[i] > t)) {
            for (int s = 0; s < kWalk && i > 1; ++s) {
                --i;
                if (x[i] > t) return i;
            }
        }
    }
    return ::FallingInterval(x, steps, t);
}

SoilLayerTables SoilTableEntry::LayerTables(int k) const noexcept
{
    const size_t layer = static_cast<size_t>(k);
    SoilLayerTables t;
    t.suctionTheta = suctionTheta[layer].data();
    t.suctionValue = suctionValue[layer].data();
    t.krelTheta = krelTheta[layer].data();
    t.krelValue = krelValue[layer].data();
    t.suctionSteps = suctionSteps;
    t.krelSteps = krelSteps;
    t.suctionFalls = SuctionFalls(k);
    t.krelFalls = layer < krelFalls.size() && krelFalls[layer] != 0;
    t.thetaRes = theta_res[layer];
    t.span = theta_sat[layer] - theta_res[layer];
    return t;
}

double SoilTableEntry::KrelFromTheta(int k, double theta, double f, double thetaResCell,
                                     double thetaSatCell) const noexcept
{
    int none = 0;
    return KrelFromTheta(k, theta, f, thetaResCell, thetaSatCell, none);
}

double SoilTableEntry::ThetaFromPsi(int k, double psi, double thetaResCell, double thetaSatCell) const noexcept
{
    const size_t layer = static_cast<size_t>(k);
    const double* sTheta = suctionTheta[layer].data();
    const double* sValue = suctionValue[layer].data();
    double theta = 0.0;
    if (psi >= sValue[suctionSteps]) {
        theta = theta_res[layer];
    } else if (!(psi > 0.0)) {
        theta = theta_sat[layer];
    } else {
        const int i = RisingInterval(sValue, suctionSteps, psi);
        const double step = sValue[i + 1] - sValue[i];
        if (step < kFinestSuctionStep) {
            theta = sTheta[i];
        } else {
            const double w = (psi - sValue[i]) / step;
            theta = (1.0 - w) * sTheta[i] + w * sTheta[i + 1];
        }
    }
    return RescaledContent(k, theta, thetaResCell, thetaSatCell);
}

double SoilTableEntry::RescaledContent(int k, double theta, double thetaResCell, double thetaSatCell) const noexcept
{
    if (!Rescales(thetaResCell, thetaSatCell)) return theta;
    const size_t layer = static_cast<size_t>(k);
    const double thetaRes = theta_res[layer];
    return thetaResCell + (theta - thetaRes) / (theta_sat[layer] - thetaRes) * (thetaSatCell - thetaResCell);
}

void SoilTableEntry::BuildFreezingCurves(int k, double x)
{
    const size_t layer = static_cast<size_t>(k);
    const int N = freezingSteps;
    const double dT = freezingRangeLow / N;  // [K] per index
    const double a = alpha[layer];
    const double n = Par_n[layer];
    const double m = Par_m[layer];
    std::vector<double>& L = liquidTable[layer];
    std::vector<double>& D = liquidSlopeTable[layer];
    std::vector<double>& F = freezingShiftTable[layer];
    L[0] = 1.0;
    D[0] = 0.0;
    double dMax = 0.0;
    double tPeak = 0.0;  // [deg C] temperature of the first largest slope
    for (int i = 1; i <= N; ++i) {
        const size_t p = static_cast<size_t>(i);
        const double T = i * dT;
        const double u = std::fabs(T * x) * a;
        L[p] = std::pow(1.0 / (1.0 + std::pow(u, n)), m);
        D[p] = n * m * a * x * std::pow(u, n - 1.0) * std::pow(std::pow(u, n) + 1.0, -m - 1.0);
        if (D[p] > dMax) {
            dMax = D[p];
            tPeak = T;
        }
    }
    // The levels rise with j, so the last index whose slope reaches the
    // level only moves down: one walk over the curve serves every level.
    int i = N - 1;
    for (int j = 0; j <= N; ++j) {
        const double h = (static_cast<double>(j) / N) * dMax;  // slope level
        double tLevel = 0.0;  // [deg C] where the slope falls to h on the cold side of the peak
        if (D[static_cast<size_t>(N)] >= h) {
            tLevel = N * dT;
        } else {
            while (i > 0 && !(D[static_cast<size_t>(i)] >= h)) --i;
            const double upper = D[static_cast<size_t>(i)];
            const double lower = D[static_cast<size_t>(i) + 1];
            const double w = (h - lower) / (upper - lower);
            tLevel = dT * (w * i + (1.0 - w) * (i + 1));
        }
        double shift = 0.0;
        if (tLevel >= tPeak) {
            shift = 0.0;
        } else if (tLevel >= kShiftBreak * tPeak) {
            shift = tLevel - tPeak * (1.0 + kShiftCurve * (tLevel - tPeak) / (kShiftSpan * tPeak));
        } else {
            shift = tLevel - kShiftBeyond * tPeak;
        }
        F[static_cast<size_t>(j)] = shift;
    }
}

double SoilTableEntry::FreezingShift(int k, double S) const noexcept
{
    const double* F = freezingShiftTable[static_cast<size_t>(k)].data();
    const int N = freezingSteps;
    const double p = N * S;
    // Checked before the conversion, so that no value (not even one that is
    // not a number) leaves the table.
    if (!(p > -1.0)) return std::fabs(F[0]);
    if (p >= N) return std::fabs(F[N]);
    const int i = static_cast<int>(p);  // towards zero: 0 for p in (-1, 0)
    const double w = p - i;
    return std::fabs((1.0 - w) * F[i] + w * F[i + 1]);
}

void SoilTableEntry::Frozen(int k, double temperature, double theta, double thetaRes, double thetaSat,
                            double& liquid, double& slope) const noexcept
{
    if (temperature > 0.0) {
        liquid = 1.0;
        slope = 0.0;
        return;
    }
    if (temperature <= freezingRangeLow) {
        liquid = 0.0;
        slope = 0.0;
        return;
    }
    const double S = thetaSat > thetaRes ? (theta - thetaRes) / (thetaSat - thetaRes) : 1.0;
    const double shifted = temperature + FreezingShift(k, S);
    if (!(shifted < 0.0)) {
        liquid = 1.0;
        slope = 0.0;
        return;
    }
    const int N = freezingSteps;
    const double p = N * shifted / freezingRangeLow;
    const int i = p < N ? static_cast<int>(p) : N - 1;
    const double w = p - i;
    const size_t layer = static_cast<size_t>(k);
    const double* L = liquidTable[layer].data();
    const double* D = liquidSlopeTable[layer].data();
    liquid = (1.0 - w) * L[i] + w * L[i + 1];
    slope = (1.0 - w) * D[i] + w * D[i + 1];
}

void SoilTableEntry::FrozenFractions(int o, double* liquid, double* slope, const double* temperature,
                                     const double* theta, const double* thetaRes,
                                     const double* thetaSat) const noexcept
{
    if (temperature == nullptr) return;
    for (int k = 1; k <= layers; ++k) {
        const int j = o + k;
        Frozen(k, temperature[j], theta[j], thetaRes[k], thetaSat[k], liquid[j], slope[j]);
    }
}

void SoilTableEntry::LiquidFraction(double* liquid, const double* temperature, const double* theta) const noexcept
{
    if (temperature == nullptr) return;
    for (int k = 1; k <= layers; ++k) {
        const size_t layer = static_cast<size_t>(k);
        double slope = 0.0;
        Frozen(k, temperature[k], theta[k], theta_res[layer], theta_sat[layer], liquid[k], slope);
    }
}

void SoilTableEntry::LiquidFractionSlope(double* slope, const double* temperature,
                                         const double* theta) const noexcept
{
    if (temperature == nullptr) return;
    for (int k = 1; k <= layers; ++k) {
        const size_t layer = static_cast<size_t>(k);
        double liquid = 0.0;
        Frozen(k, temperature[k], theta[k], theta_res[layer], theta_sat[layer], liquid, slope[k]);
    }
}

void SoilTableEntry::LayerHeatTerms(int o, const double* temperature, double* heat, const double* liquid,
                                    const double* additional, double b, double c, double d, double e,
                                    const double* theta) const noexcept
{
    for (int k = 1; k <= layers; ++k) {
        const int j = o + k;
        const size_t layer = static_cast<size_t>(k);
        const double T = temperature[j];
        double ice = 0.0;  // heat capacity of ice at T
        if (T >= 0.0) {
            ice = d;
        } else if (T >= -20.0) {
            ice = d * (1.0 + T / 20.0) + e * (T / -20.0);
        } else {
            ice = e;
        }
        const double l = liquid[j];
        heat[j] = DryDensity[layer] * DryHeatCapacity[layer] + b * theta[j] * (l * c + (1.0 - l) * ice) +
                  additional[j];
    }
}

void SoilTableEntry::FrozenConductivity(double* conductivity, const double* liquid, const double* theta,
                                        const double* thetaReference) const noexcept
{
    for (int k = 1; k <= layers; ++k) {
        const size_t layer = static_cast<size_t>(k);
        double K = ksat[layer];
        if (liquid == nullptr) {
            conductivity[k] = K;
            continue;
        }
        double r = theta[k] / thetaReference[k];
        if (!(r > 0.0)) r = kSmallestWaterRatio;
        if (r > 1.0) r = 1.0;
        const double thetaRes = theta_res[layer];
        const double t = theta[k] > thetaRes ? theta[k] : thetaRes;
        int none = 0;
        K *= KrelOfLayerTheta(k, t, none);
        if (!(K > 0.0)) K = kSmallestConductivity;
        const double frozen = r * (1.0 - liquid[k]);
        conductivity[k] = std::exp((1.0 - frozen) * std::log(K) + frozen * lnKMinFrozenSoil);
    }
}
