#include "evapo/etpetr_kernels.h"

#include <cmath>

namespace etpkernels {

namespace {
// Soil moisture from which the transpiration runs at its potential [-].
constexpr double kFullTranspirationMoisture = 0.6;

bool InUnitInterval(double x) noexcept { return x >= 0.0 && x <= 1.0; }
}  // namespace

bool SnowMethodBlocksEvaporation(int snowMethod) noexcept
{
    return snowMethod == 5 || snowMethod == 6 || snowMethod == 7 || snowMethod == 11;
}

double GlacierShare(double fraction) noexcept
{
    if (!(fraction > 0.0)) return 0.0;
    return fraction > 1.0 ? 1.0 : fraction;
}

double EvaporateSnow(double& storage, double& potential) noexcept
{
    if (potential > storage) {
        const double taken = storage;
        potential -= storage;
        storage = 0.0;
        return taken;
    }
    const double taken = potential;
    storage -= potential;
    potential = 0.0;
    return taken;
}

double RealEtTotal(const RealEtTotalInput& in) noexcept
{
    if (in.interceptionBound) {
        return in.snowEvaporation + in.interception + in.soilEvaporation + in.layerTranspiration;
    }
    return in.currentTotal + in.snowEvaporation;
}

double RealEtStatisticValue(double total, double glacierShare, double glacierSnowEvaporation) noexcept
{
    return total * (1.0 - glacierShare) + glacierShare * glacierSnowEvaporation;
}

double TakeFromSoilStorage(double& storage, double capacity, double demand) noexcept
{
    if (!(capacity > 0.0)) return 0.0;
    storage -= demand / capacity;
    if (storage < 0.0) {
        const double taken = demand + storage * capacity;
        storage = 0.0;
        return taken;
    }
    return demand;
}

double TranspirationDemand(double potential, double soilMoisture) noexcept
{
    return soilMoisture < kFullTranspirationMoisture ? potential * soilMoisture / kFullTranspirationMoisture
                                                     : potential;
}

double TakeFromPonding(double& ponding, double& demand) noexcept
{
    if (demand >= ponding) {
        const double taken = ponding;
        demand -= ponding;
        ponding = 0.0;
        return taken;
    }
    const double taken = demand;
    ponding -= demand;
    demand = 0.0;
    return taken;
}

int SolveQuadratic(double a, double b, double& x1, double& x2) noexcept
{
    const double d = a * a * 0.25 - b;
    if (d > 0.0) {
        x1 = -a / 2.0 - std::sqrt(d);
        x2 = -a / 2.0 + std::sqrt(d);
        return 2;
    }
    if (d == 0.0) {
        x1 = x2 = -a / 2.0;
        return 1;
    }
    x1 = x2 = 0.0;
    return 0;
}

std::optional<double> SunshineLowerBound(const std::array<double, 4>& cs, bool& linearMissing) noexcept
{
    linearMissing = false;
    double p = 0.0;
    double q = 0.0;
    if (cs[3] != 0.0) {
        p = 2.0 * cs[2] / (3.0 * cs[3]);
        q = cs[1] / (3.0 * cs[3]);
    } else if (cs[2] != 0.0) {
        p = cs[1] / cs[2];
        q = cs[0] / cs[2];
    } else if (cs[1] != 0.0) {
        const double x0 = -cs[0] / cs[1];
        if (InUnitInterval(x0)) return x0;
        return std::nullopt;
    } else {
        linearMissing = true;
        return std::nullopt;
    }
    double smaller = 0.0;
    double larger = 0.0;
    const int zeros = SolveQuadratic(p, q, smaller, larger);
    if (zeros == 2) {
        if (InUnitInterval(larger)) return larger;
        if (InUnitInterval(smaller)) return smaller;
    } else if (zeros == 1 && InUnitInterval(smaller)) {
        return smaller;
    }
    return std::nullopt;
}

}  // namespace etpkernels
