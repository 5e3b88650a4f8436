/*
 * Turns accumulated degree days into a start temperature profile for one soil column. The small
 * functions at the top detect the end of a day, sort daily means into the two indices and convert
 * step counts to years; their totals are inputs to the column function. That one picks a reference
 * layer, derives its thawed and frozen conductivities and lets the sign of the resulting
 * permafrost temperature choose between two profiles. No state is kept between calls.
 */
#include "unsatzone/prespinup_kernels.h"

#include <cmath>

namespace prespinup {

namespace {

// The value at x on the line through (x1, y1) and (x2, y2); y1 when the
// two abscissas are equal.
double Linear(double x1, double y1, double x2, double y2, double x) noexcept
{
    if (x2 == x1) return y1;
    return y1 * (x2 - x) / (x2 - x1) + y2 * (x - x1) / (x2 - x1);
}

}  // namespace

bool DayEnds(long hour, long minute, double minToIntEnd) noexcept
{
    // The comparison is exact, which holds for whole minutes: 23:00 with a shift of 60 gives 1380
    // + 60 = 1440.
    return static_cast<double>(hour * 60 + minute) + minToIntEnd == kMinutesPerDay;
}

void AddDailyMean(double dailySum, int steps, double& freezingIndex, double& thawingIndex) noexcept
{
    const double mean = dailySum / static_cast<double>(steps);
    if (mean < 0.0) {
        freezingIndex -= mean;
    } else {
        thawingIndex += mean;
    }
}

double YearsOfRecord(long steps, double stepMinutes) noexcept
{
    return static_cast<double>(steps) * stepMinutes / kMinutesPerYear;
}

double LayerConductivity(double thetaSat, double lambdaSolid, double theta, double lambdaFluid) noexcept
{
    const double filled = theta + 1.0 - thetaSat;
    // The two exponents add up to 1; at saturation filled is 1 and the air term vanishes.
    return filled * std::pow(lambdaSolid, (1.0 - thetaSat) / filled) * std::pow(lambdaFluid, theta / filled) +
           kAirConductivity * (thetaSat - theta);
}

double PermafrostTopTemperature(double lambdaThawed, double lambdaFrozen, double nThawing, double nFreezing,
                                double thawingIndex, double freezingIndex, double years) noexcept
{
    // The indices are sums over the whole record, so years scales them to one year. With
    // conductivities 1 and 2, n-factors 1, indices 1000 thawing and 2000 freezing and one year:
    // (1000 - 4000) / 730, about -4.1.
    return (lambdaThawed * nThawing * thawingIndex - lambdaFrozen * nFreezing * freezingIndex) /
           (lambdaFrozen * years * 365.0);
}

int PermafrostTopLayer(const double* thickness, int layers) noexcept
{
    double depth = 0.0;
    for (int k = 1; k <= layers; ++k) {
        depth += thickness[k];
        if (depth >= 1.0 - kDepthTolerance) return k;
    }
    return layers;
}

ColumnResult PreSpinUpColumn(const ColumnInput& in, double* temperature) noexcept
{
    ColumnResult out;
    const int n = in.layers;
    // An empty column leaves temperature untouched and returns the zero defaults.
    if (n < 1) return out;
    out.topLayer = PermafrostTopLayer(in.thickness, n);
    out.referenceLayer = ReferenceLayer(out.topLayer);
    const int r = out.referenceLayer;
    out.lambdaThawed = LayerConductivity(in.thetaSat[r], in.lambdaSolid[r], in.theta[r], in.lambdaWater);
    out.lambdaFrozen = LayerConductivity(in.thetaSat[r], in.lambdaSolid[r], in.theta[r], in.lambdaIce);
    out.permafrostTop = PermafrostTopTemperature(out.lambdaThawed, out.lambdaFrozen, in.nThawing, in.nFreezing,
                                                 in.thawingIndex, in.freezingIndex, in.years);
    const double g = in.geothermalFlux;
    const double ta = in.meanAirTemperature;
    if (out.permafrostTop < 0.0) {
        const int c = out.topLayer;
        temperature[c] = out.permafrostTop;
        for (int l = c + 1; l <= n; ++l) {
            // Reads the value just written for the layer above, so this loop must run downward.
            const double fluid = temperature[l - 1] > 0.0 ? in.lambdaWater : in.lambdaIce;
            const double lambda = LayerConductivity(in.thetaSat[l], in.lambdaSolid[l], in.theta[l], fluid);
            temperature[l] = temperature[l - 1] + in.thickness[l] * g / lambda;
        }
        // Layer c is already set; at k = 0 the line yields exactly the air temperature.
        for (int k = 0; k < c; ++k) {
            temperature[k] = Linear(in.heights[c], out.permafrostTop, in.heights[0], ta, in.heights[k]);
        }
        return out;
    }
    // A permafrost temperature of exactly 0 also comes here.
    temperature[1] = ta;
    for (int l = 2; l <= n; ++l) {
        const double lambda = LayerConductivity(in.thetaSat[l], in.lambdaSolid[l], in.theta[l], in.lambdaWater);
        temperature[l] = temperature[l - 1] + in.thickness[l] * g / lambda;
    }
    return out;
}

}  // namespace prespinup
