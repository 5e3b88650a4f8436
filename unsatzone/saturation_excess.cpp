// The saturation-excess estimate of one cell (see unsatzon_kernels.h), apart
// from the column's inner loop: nothing in the column solver calls it.
#include <algorithm>
#include <cmath>

#include "unsatzone/unsatzon_kernels.h"

namespace unsatkernels {

// Splits `input` into infiltration and excess: `input` is overwritten with what infiltrates, the
// rest goes to `out.excess`, and `marker` carries into the next call whether this one ended with
// excess.
SaturationExcessResult SaturationExcess(const SaturationExcessInput& in, double& input, double& marker) noexcept
{
    constexpr double kLargestDepth = 1.0;  // [m]
    constexpr double kBelowFirstLayer = 0.01;  // [m]
    const SoilTableEntry& soil = *in.soil;
    const double* thetaSat = soil.theta_sat.data();
    SaturationExcessResult out;
    double d = -in.groundwaterDistance;
    if (in.clayGrid && in.clayLayer > 0) {
        d = in.z[0] - in.z[in.clayLayer - 1];
        if (d <= in.dz[1]) d = in.dz[1] + kBelowFirstLayer;
    }
    d = std::min(d, kLargestDepth);
    out.depth = d;
    const double r = IntegrateProfile(in.dz, in.n, in.theta, thetaSat, 0, 0.0, d, in.nodata);
    double phi = (1.0 - r) * thetaSat[std::min(2, in.n)];
    const double capacity = phi < 0.0 ? 0.0 : 1000.0 * phi;  // [mm]
    const double K = in.capacityFactor * soil.ksat[1];
    const double P = input;
    // P > K > 0 keeps P / K - 1 positive for the division below; otherwise only the storage
    // capacity limits the input.
    if (P > K && K > 0.0 && phi > 0.0) {
        phi *= soil.suction;
        double A = 0.0;
        double Kp = K;
        // A marker of 0.5 or more skips the onset time t. Otherwise, with K = 2, P = 4 and phi = 2
        // after suction, t = 0.5, A = 2, Kp = 1 and I = 0.5 + sqrt(10.25), about 3.70, leaving
        // 0.30 as excess if capacity allows.
        if (marker < 0.5) {
            const double t = phi / P / (P / K - 1.0);
            if (t > 1.0) {
                out.excess = 0.0;
                marker = 0.0;
                return out;
            }
            A = t * P;
            Kp = K * (1.0 - t);
        }
        double I = Kp / 2.0 + std::sqrt(A * A + Kp * Kp / 4.0 + Kp * (2.0 * phi + A));
        I = std::min(std::clamp(I, 0.0, P), capacity);
        out.excess = P - I;
        input = I;
        marker = 1.0;
        return out;
    }
    if (capacity < P) {
        out.excess = P - capacity;
        input = capacity;
        marker = 1.0;
    } else {
        out.excess = 0.0;
        marker = 0.0;
    }
    return out;
}

}  // namespace unsatkernels
