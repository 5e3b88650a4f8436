/*
 * Builds and examines the state of one soil column in arrays the caller owns, keeping nothing
 * between calls. The elevations from LayerBoundaries must exist first, because the layer choice,
 * equilibrium contents, heads, groundwater search and drain layer read them. A layer number u
 * splits the column for EquilibriumTheta, whose contents can then go on to the heads and the
 * search. The column sums need only thicknesses and contents, and the last two functions check
 * single start values.
 */
#include "unsatzone/unsatzon_state_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Content above which a layer counts as saturated, relative to theta_sat.
constexpr double kSaturatedShare = 0.9995;
// [m] drains this close under the ground drain no layer.
constexpr double kDrainOffset = 0.01;
// [m] layer parts thinner than this do not count in profile integrals.
constexpr double kThinPart = 1e-8;

double Thickness(const SoilTableEntry& soil, int k) { return soil.thickness[static_cast<std::size_t>(k)]; }
double Saturated(const SoilTableEntry& soil, int k) { return soil.theta_sat[static_cast<std::size_t>(k)]; }

}  // namespace

void LayerBoundaries(const SoilTableEntry& soil, int layers, double ground, double* h) noexcept
{
    h[0] = ground;
    for (int k = 1; k <= layers; ++k) h[k] = h[k - 1] - Thickness(soil, k);
}

int ColdStartGroundwaterLayer(int layers, double iniGwLevel) noexcept
{
    // The floor leaves a whole number, so the cast just drops the .4999: 31 layers and iniGwLevel
    // 4 give floor(7.5) + 1.4999 = 8.4999, hence 8.
    return static_cast<int>(std::floor(static_cast<double>(layers - 1) / iniGwLevel) + 1.4999);
}

int GroundwaterLayerFromDistance(const double* h, int layers, double distance) noexcept
{
    const double depth = -distance;
    int u = 0;
    for (int k = 1; k <= layers; ++k) {
        // Strict, so a table exactly on a boundary belongs to the layer above it: lower boundaries
        // 0.5, 1.0 and 1.5 m deep with distance -1.0 give u = 1.
        if (h[0] - h[k] < depth) ++u;
    }
    return u;
}

void EquilibriumTheta(const SoilTableEntry& soil, int layers, int u, const double* h, double* theta) noexcept
{
    theta[0] = Saturated(soil, 1);
    const double reference = h[u + 1] + Thickness(soil, u + 1) / 2.0;
    for (int k = 1; k <= u; ++k) {
        // With layers of 0.5 m and u = 2, the middle of layer 1 lies 1.0 m above that of layer 3,
        // so psi is 1.0.
        const double psi = (h[k] + Thickness(soil, k) / 2.0) - reference;
        theta[k] = soil.ThetaFromPsi(k, psi, -1.0, -1.0);
    }
    for (int k = u + 1; k <= layers; ++k) theta[k] = Saturated(soil, k);
}

void HydraulicHeads(const SoilTableEntry& soil, int layers, const double* h, const double* theta,
                    double* heads) noexcept
{
    heads[0] = h[0];
    for (int k = 1; k <= layers; ++k) {
        heads[k] = (h[k - 1] + h[k]) / 2.0 - soil.PsiFromTheta(k, theta[k], -1.0, -1.0);
    }
}

GroundwaterSearch SearchGroundwater(const SoilTableEntry& soil, int layers, const double* h,
                                    const double* theta) noexcept
{
    enum class State { Searching, Found, Stopped };
    GroundwaterSearch result;
    result.thetaAbove = theta[1];
    // Without a saturated block this stands: the table is put at the bottom of the profile, as a
    // negative distance.
    result.distance = h[layers] - h[0];
    State state = State::Searching;
    for (int k = layers - 1; k >= 1; --k) {
        if (theta[k] > kSaturatedShare * Saturated(soil, k) && state != State::Stopped) {
            result.distance = h[k - 1] - h[0];
            result.level = k;
            // For k = 1 this reads theta[0], so that entry must be filled beforehand.
            result.thetaAbove = theta[k - 1];
            state = State::Found;
        } else if (state == State::Searching) {
            if (Saturated(soil, k) != theta[layers]) state = State::Stopped;
        } else if (state == State::Found) {
            state = State::Stopped;
        }
    }
    return result;
}

int DrainageLayer(const double* h, int layers, double drainDepth) noexcept
{
    // The offset also keeps a drain just below a boundary in the upper layer: 0.505 m becomes
    // 0.495 and still takes a layer ending at 0.5 m.
    const double d = drainDepth - kDrainOffset;
    if (d <= 0.0) return 0;
    for (int k = 1; k <= layers; ++k) {
        if (h[0] - h[k] >= d) return k;
    }
    return layers;
}

double ColumnWater(const SoilTableEntry& soil, int layers, const double* values) noexcept
{
    double sum = 0.0;
    for (int k = 1; k <= layers; ++k) sum += Thickness(soil, k) * values[k];
    return sum;
}

double ColumnWaterSaturated(const SoilTableEntry& soil, int layers) noexcept
{
    double sum = 0.0;
    for (int k = 1; k <= layers; ++k) sum += Thickness(soil, k) * Saturated(soil, k);
    return sum;
}

double RootZoneMeanTheta(const SoilTableEntry& soil, int layers, const double* theta, double rootDepth) noexcept
{
    // Written as a negation so that a NaN root depth also returns theta[1].
    if (!(rootDepth > 0.0)) return theta[1];
    double total = 0.0;
    for (int k = 1; k <= layers; ++k) total += Thickness(soil, k);
    const double bottom = std::min(rootDepth, total - kThinPart);
    double water = 0.0;
    double top = 0.0;
    for (int k = 1; k <= layers && top < bottom; ++k) {
        const double part = std::min(top + Thickness(soil, k), bottom) - top;
        if (part > kThinPart) water += theta[k] * part;
        top += Thickness(soil, k);
    }
    // Roots deeper than the profile dilute the mean: 2 m of soil at 0.3 with a root depth of 4 m
    // gives about 0.15.
    return water / rootDepth;
}

StartContent MendStartContent(double& theta, double least, double most) noexcept
{
    StartContent r;
    if (!std::isfinite(theta)) {
        // The excess stays 0 here, which distinguishes a non-finite value from one too far
        // outside.
        r.wrong = true;
        return r;
    }
    if (theta < least) {
        r.excess = least - theta;
    } else if (theta > most) {
        r.excess = theta - most;
    } else {
        return r;
    }
    if (r.excess > kStartContentTolerance) {
        r.wrong = true;
        return r;
    }
    // The excess is kept after mending, so the caller can tell a changed value: 0.0495 against a
    // least of 0.05 becomes 0.05 with excess 0.0005.
    theta = std::clamp(theta, least, most);
    return r;
}

bool ValidStartLevel(double level, int layers) noexcept
{
    if (!std::isfinite(level)) return false;
    if (level == 0.0) return true;
    const double whole = std::floor(level);
    // With 30 layers 30.7 passes, while 0.5 fails because its whole part is 0.
    return whole >= 1.0 && whole <= static_cast<double>(layers);
}
