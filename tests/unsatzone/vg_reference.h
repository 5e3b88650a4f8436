// Independent references of a van Genuchten-Mualem soil for the soil-column
// runs, written with the standard library only: the water content at which
// the relative conductivity equals a given value, once from the closed
// curves and once from the 31-point conductivity table the model
// interpolates linearly in the water content (rebuilt here from its suction
// points, not taken from the model's tables).
#pragma once

#include <array>
#include <cmath>

namespace vgref {

struct Soil {
    double thetaRes = 0.0;
    double thetaSat = 0.0;
    double alpha = 0.0;  // [1/m]
    double n = 0.0;
    double tau = 0.5;
};

inline double SaturationAt(const Soil& s, double suction)
{
    const double m = 1.0 - 1.0 / s.n;
    return std::pow(1.0 / (1.0 + std::pow(s.alpha * suction, s.n)), m);
}

// Mualem's relative conductivity of an effective saturation.
inline double RelativeConductivity(const Soil& s, double se)
{
    const double m = 1.0 - 1.0 / s.n;
    const double inner = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
    return std::pow(se, s.tau) * inner * inner;
}

// The closed curves: bisection on the effective saturation.
inline double ClosedThetaAtConductivity(const Soil& s, double relative)
{
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (low + high);
        (RelativeConductivity(s, mid) < relative ? low : high) = mid;
    }
    return s.thetaRes + 0.5 * (low + high) * (s.thetaSat - s.thetaRes);
}

// The table: point 1 saturated (relative conductivity 1), points 2..29 at
// these suctions [m], point 30 residual (0); linear in the water content
// between points.
inline double TableThetaAtConductivity(const Soil& s, double relative)
{
    constexpr std::array<double, 31> kSuctions = {0.0,  0.0, 0.0005, 0.001, 0.002, 0.005, 0.007, 0.01,
                                                  0.02, 0.03, 0.05,   0.07,  0.1,   0.15,  0.2,   0.3,
                                                  0.4,  0.6, 0.8,    1.2,   1.6,   2.6,   3.45,  6.9,
                                                  20,   35,  50,     75,    100,   125,   150};
    std::array<double, 31> theta{};
    std::array<double, 31> conductivity{};
    theta[1] = s.thetaSat;
    conductivity[1] = 1.0;
    for (int i = 2; i < 30; ++i) {
        const double se = SaturationAt(s, kSuctions[i]);
        theta[i] = s.thetaRes + se * (s.thetaSat - s.thetaRes);
        conductivity[i] = RelativeConductivity(s, se);
    }
    theta[30] = s.thetaRes;
    conductivity[30] = 0.0;
    for (int i = 1; i < 30; ++i) {
        if (conductivity[i + 1] <= relative && relative <= conductivity[i]) {
            const double w = (relative - conductivity[i + 1]) / (conductivity[i] - conductivity[i + 1]);
            return theta[i + 1] + w * (theta[i] - theta[i + 1]);
        }
    }
    return s.thetaRes;
}

}  // namespace vgref
