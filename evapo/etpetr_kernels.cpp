/*
 * Computes the potential evapotranspiration of grid cells by Penman-Monteith in vegetation layers
 * or by the Hamon, Wendling or Haude formula, and offers small balance functions for snow, ponding
 * and soil stores. PotentialEtpRows spreads rows over threads, and each cell passes through
 * PotentialEtpCellWith: cells outside the model get nodata, daylight steps first go through the
 * radiation, and then the layers or the single formula follow. Results go straight into the grids
 * of EtpStep, and a daylight step also changes some of its inputs there. Running the same daylight
 * step twice over a cell would therefore correct radiation and temperature twice and count its
 * sunshine twice.
 */
#include "evapo/etpetr_kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "frame/humidity_check.h"
#include "frame/parallel.h"

namespace etpkernels {

namespace {
// Soil moisture from which the transpiration runs at its potential [-].
constexpr double kFullTranspirationMoisture = 0.6;

// NaN fails both comparisons and so counts as outside.
bool InUnitInterval(double x) noexcept { return x >= 0.0 && x <= 1.0; }

// The smaller of a store and a demand [mm] leaves both and is returned; a
// demand equal to the store empties both exactly.
double TakeSmaller(double& store, double& demand) noexcept
{
    // With a store of 2 and a demand of 5, 2 is returned, the store becomes 0 and the demand 3.
    // The amount is saved first because the store is overwritten.
    if (demand > store) {
        const double taken = store;
        demand -= store;
        store = 0.0;
        return taken;
    }
    const double taken = demand;
    store -= demand;
    demand = 0.0;
    return taken;
}
}  // namespace

bool SnowMethodBlocksEvaporation(int snowMethod) noexcept
{
    return snowMethod == 5 || snowMethod == 6 || snowMethod == 7 || snowMethod == 11;
}

// Clamps the fraction to 0..1. The negated test also turns NaN and negative nodata values into 0,
// so such cells count as free of ice.
double GlacierShare(double fraction) noexcept
{
    if (!(fraction > 0.0)) return 0.0;
    return fraction > 1.0 ? 1.0 : fraction;
}

double EvaporateSnow(double& storage, double& potential) noexcept { return TakeSmaller(storage, potential); }

// With interceptionBound the total is built anew from its parts and currentTotal is ignored.
// Otherwise snow evaporation is added to currentTotal, so feeding the result back in would count
// the snow twice.
double RealEtTotal(const RealEtTotalInput& in) noexcept
{
    if (in.interceptionBound) {
        return in.snowEvaporation + in.interception + in.soilEvaporation + in.layerTranspiration;
    }
    return in.currentTotal + in.snowEvaporation;
}

// Weights the two surfaces by area: a total of 2 mm, a glacier share of 0.25 and 0.4 mm from
// glacier snow give 1.5 + 0.1 = 1.6 mm.
double RealEtStatisticValue(double total, double glacierShare, double glacierSnowEvaporation) noexcept
{
    return total * (1.0 - glacierShare) + glacierShare * glacierSnowEvaporation;
}

// The storage is a fraction of the capacity, while demand and result are amounts in the unit of
// the capacity. With storage 0.1, capacity 50 and demand 8 the storage would fall to -0.06, so 8 -
// 0.06 * 50 = 5 is taken and the storage ends at 0.
double TakeFromSoilStorage(double& storage, double capacity, double demand) noexcept
{
    // A capacity of 0, below 0 or NaN yields nothing and leaves the storage as it is; it also
    // keeps the division below valid.
    if (!(capacity > 0.0)) return 0.0;
    storage -= demand / capacity;
    if (storage < 0.0) {
        const double taken = demand + storage * capacity;
        storage = 0.0;
        return taken;
    }
    return demand;
}

// Below the threshold the demand falls in proportion to the moisture: a potential of 3 mm at a
// moisture of 0.3 gives 1.5 mm.
double TranspirationDemand(double potential, double soilMoisture) noexcept
{
    return soilMoisture < kFullTranspirationMoisture ? potential * soilMoisture / kFullTranspirationMoisture
                                                     : potential;
}

double TakeFromPonding(double& ponding, double& demand) noexcept { return TakeSmaller(ponding, demand); }

// Solves x*x + a*x + b = 0 and returns the number of real roots, with x1 the smaller. For a = -1
// and b = 0.21, d is 0.04 and the roots are 0.3 and 0.7. Without a real root, or with NaN, both
// outputs are 0 and the count must be tested.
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

// Finds the relative radiation up to which the sunshine is taken as 0. The highest coefficient
// that is not 0 decides which equation is solved. No value means that none lies in 0..1, or, with
// linearMissing set, that the polynomial is constant.
std::optional<double> SunshineLowerBound(const std::array<double, 4>& cs, bool& linearMissing) noexcept
{
    linearMissing = false;
    double p = 0.0;
    double q = 0.0;
    if (cs[3] != 0.0) {
        // With a cubic term it is the derivative that is solved, so the result is a turning point
        // of the polynomial. For CS = 0.072, -0.808, 1.749, -0.239 the candidates are about 0.243
        // and 4.636, and 0.243 is returned.
        p = 2.0 * cs[2] / (3.0 * cs[3]);
        q = cs[1] / (3.0 * cs[3]);
    } else if (cs[2] != 0.0) {
        // Without a cubic term the polynomial itself is divided by CS[2] and solved, so here the
        // result is a true root.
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
        // The larger solution has precedence when both lie in 0..1, so 0.3 and 0.7 give 0.7.
        if (InUnitInterval(larger)) return larger;
        if (InUnitInterval(smaller)) return smaller;
    } else if (zeros == 1 && InUnitInterval(smaller)) {
        return smaller;
    }
    return std::nullopt;
}


// ------------------------------------------------------------ potential evapotranspiration

namespace {
constexpr double kAbsoluteZero = 273.15;           // [K]
constexpr double kClearSkySolarConstant = 1367.0;  // [W/m2]
constexpr double kDayMaximumRadiation = 1260.0;    // [Wh/m2 per hour of daylight] cap of R
constexpr double kNoonSampleMinimum = 0.017;       // [-] sine of the sun's height below which K is 0
constexpr double kMinimumPart = 0.01;              // [-] shortest day or night part that is computed
constexpr double kNightCloudiness = 0.5;           // [-]
constexpr double kLeaflessCanopyResistance = 2500.0;  // [s/m]
constexpr double kRoughSurface = 2.0;              // [m] z0 above which ra uses the rough-surface rule
constexpr double kHaudeCap = 7.0;                  // [mm/day]

bool IsLakeCell(const EtpStep& s, int row, int column) noexcept
{
    // The pointers are tested before they are read. A lake cell without standing water is treated
    // as land.
    return s.lakeCodes != nullptr && s.ponding != nullptr && s.lakeCodes[row][column] > 0.0 &&
           s.ponding[row][column] > 0.0;
}

double Polynomial(const std::array<double, 4>& c, double x) noexcept
{
    return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x;
}

// The land-use table position a cell holds, 0 for nodata or a value outside
// 1..count.
int Position(double value, int count) noexcept
{
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. With a count of 12, a value of 12.9 gives 12, while 13, 0.5 and NaN give 0.
    if (!(value >= 1.0) || value >= static_cast<double>(count) + 1.0) return 0;
    return static_cast<int>(value);
}
}  // namespace

// Magnus formula over water for t in deg C, in hPa: 6.1078 at 0 deg C.
double SaturationVapourPressure(double t) noexcept { return 6.1078 * std::exp(17.269 * t / (t + 237.3)); }

double SaturationSlope(double t) noexcept
{
    const double shifted = t + 237.3;
    return 25029.0 * std::exp(17.26 * t / shifted) / (shifted * shifted);
}

double PsychrometricConstant(double p, double t) noexcept { return 1.6158 * p / (2500.8 - 2.372 * t); }

double LatentHeat(double t) noexcept { return 694.67 - 0.6589 * t; }

// Barometric formula in hPa for an elevation in m: 1013 at sea level whatever the temperature, and
// about 916 at 800 m and 0 deg C.
double AirPressure(double z, double t) noexcept { return 1013.0 * std::exp(-z / (7991.0 + 29.33 * t)); }

namespace {
// Comparing bits keeps 0.0 and -0.0 apart and lets equal NaNs match, which a comparison of the
// doubles would not do.
std::uint64_t Bits(double x) noexcept { return std::bit_cast<std::uint64_t>(x); }

// The costly calls of the layer equation with the operands they last had.
// Neighbouring cells mostly share their land use and so their leaf area,
// cover and roughness, and a daylight step's radiation has already taken
// the air pressure that the layer takes again. A result is reused only for
// operands of the very same bits, so it is the call's own result. One per
// row of a loop, never shared between threads; a fresh one reuses nothing.
class RecentResults {
public:
    // AirPressure(elevation, temperature).
    double AirPressure(double elevation, double temperature) noexcept;
    // exp(exponent), the share of the light that passes the leaves.
    double LeafPassage(double exponent) noexcept;
    // pow(0.6, leafCover), the light limit of the canopy resistance.
    double LightLimit(double leafCover) noexcept;
    // log(20 / z0) of the aerodynamic resistance.
    double RoughnessLogarithm(double roughness) noexcept;

private:
    struct Entry {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        double value = 0.0;
        // The flag is needed because the bits of 0.0 are 0: without it, a fresh entry would answer
        // an operand of 0.0 with the value 0.
        bool filled = false;
    };
    // The entry's value when it was computed for these operand bits, else
    // compute()'s, kept for them.
    template <typename Compute>
    static double Recall(Entry& entry, std::uint64_t first, std::uint64_t second, Compute&& compute) noexcept;

    Entry pressure_, leafPassage_, lightLimit_, roughness_;
};

// Holds one result per kind of call, so a new operand replaces the old one. Layers with different
// leaf areas push each other out, which costs time but does not change a result.
template <typename Compute>
inline double RecentResults::Recall(Entry& entry, std::uint64_t first, std::uint64_t second,
                                    Compute&& compute) noexcept
{
    if (entry.filled && entry.first == first && entry.second == second) return entry.value;
    entry.value = compute();
    entry.first = first;
    entry.second = second;
    entry.filled = true;
    return entry.value;
}

double RecentResults::AirPressure(double z, double t) noexcept
{
    // The qualified name is needed: inside the class a plain AirPressure would mean this member
    // and call itself without end.
    return Recall(pressure_, Bits(z), Bits(t), [&] { return etpkernels::AirPressure(z, t); });
}

double RecentResults::LeafPassage(double exponent) noexcept
{
    return Recall(leafPassage_, Bits(exponent), 0, [&] { return std::exp(exponent); });
}

double RecentResults::LightLimit(double leafCover) noexcept
{
    return Recall(lightLimit_, Bits(leafCover), 0, [&] { return std::pow(0.6, leafCover); });
}

double RecentResults::RoughnessLogarithm(double z0) noexcept
{
    return Recall(roughness_, Bits(z0), 0, [&] { return std::log(20.0 / z0); });
}

// Resistance [s/m] from roughness and wind; a negative wind counts as calm. At z0 = 2 and no wind
// the logarithmic rule gives about 25.02, so the change to the fixed 25 above 2 m is nearly
// seamless. That branch also keeps z0 away from 20, where the logarithm and so the resistance
// would be 0.
inline double AerodynamicResistanceWith(double z0, double u, RecentResults& recent) noexcept
{
    const double wind = 1.0 + 0.54 * std::max(0.0, u);
    if (z0 > kRoughSurface) return 25.0 / wind;
    const double logarithm = recent.RoughnessLogarithm(z0);
    return 4.72 * logarithm * logarithm / wind;
}

// By day the stomatal value is divided by the share of lit leaves: rsc = 60, leaf area 2 and full
// cover give 60 / (1 - 0.36) = 93.75. At night rsc merely has to be above 0 and the leaves alone
// count, here 1 / 0.0008 = 1250.
inline double CanopyResistanceWith(double lai, double c, double rsc, bool daylight, RecentResults& recent) noexcept
{
    if (!(rsc > 0.0)) return 0.0;
    // Without leaves or cover both formulas would divide by 0, so a fixed high resistance takes
    // their place.
    if (lai > 0.0 && c > 0.0) {
        return daylight ? rsc / (1.0 - recent.LightLimit(lai * c)) : 1.0 / (4e-4 * lai * c);
    }
    return kLeaflessCanopyResistance;
}
}  // namespace

// For single calls: a fresh cache has nothing to reuse, so the result is the one the cell loop
// gets for the same input.
double AerodynamicResistance(double z0, double u) noexcept
{
    RecentResults fresh;
    return AerodynamicResistanceWith(z0, u, fresh);
}

double CanopyResistance(double lai, double c, double rsc, bool daylight) noexcept
{
    RecentResults fresh;
    return CanopyResistanceWith(lai, c, rsc, daylight, fresh);
}

double Cloudiness(double e) noexcept
{
    if (e > 1.0) return 0.0;
    // The polynomial gives 0.997 at e = 0, rises to about 1.03 near e = 0.16 and falls to 0.04 at
    // e = 1, so it needs the upper cap.
    return std::min(1.0, 0.997 + 0.4473 * e - 1.4059 * e * e);
}

int SunSampleCount(double dt, double fday) noexcept
{
    // One sample per started hour of daylight. The 0.001 keeps rounding noise from adding one:
    // 12.0000001 hours give 12 samples, not 13.
    const double n = std::ceil(dt / 60.0 * fday - 0.001);
    return n > 0.0 ? static_cast<int>(n) : 0;
}

double HamonLandFactor(double h, bool openWater, double correction) noexcept
{
    // A factor from the land-use table that differs from 1 has precedence even over open water;
    // the correction is applied where the table says exactly 1 or nothing.
    if (h != 1.0) return h;
    return openWater ? correction : 1.0;
}

double HamonEtp(double pec, double fday, double t, double dt) noexcept
{
    // 2 * fday is the day length in units of 12 hours, and 216.7 * es / T the water content of
    // saturated air in g/m3. With pec = 1, fday = 0.5 and 20 deg C a daily step gives about 2.85
    // mm.
    return pec * 0.1651 * 2.0 * fday * 216.7 * SaturationVapourPressure(t) / (273.3 + t) * dt / 1440.0;
}

double WendlingEtp(double r, double albedo, double fk, double t, double dt) noexcept
{
    // With r = 5000 Wh/m2, albedo 0.25, fk = 1 and 20 deg C a daily step gives 1623 * 42 / 21450,
    // about 3.18 mm. Below -22 deg C the result changes sign; the cell function clips it.
    return (0.36 * r * (1.1 - albedo) + 93.0 * fk) * (22.0 + t) / (150.0 * (123.0 + t)) * dt / 1440.0;
}

double HaudeSaturationPressure(double t) noexcept
{
    // One set of constants holds over ice and one over water; both give 6.11 at 0 deg C, so the
    // curve has no jump there.
    if (t < 0.0) return 6.11 * std::exp(22.46 * t / (t + 272.46));
    return 6.11 * std::exp(17.62 * t / (t + 243.12));
}

double HaudeEtp(double t14, double fh, double deficit, double dt) noexcept
{
    // The cap applies to the daily value before scaling, so a 60-minute step gets at most 7 / 24,
    // about 0.29 mm.
    return std::min(kHaudeCap, HaudeSaturationPressure(t14) * fh * deficit) * dt / 1440.0;
}

namespace {
// The layer equation, inlined into the cell loop, where the intermediate
// values of the result that the cell does not read are never stored.
[[gnu::always_inline]] inline LayerResult PenmanMonteithLayer(const LayerInput& in, LayerAccumulators& acc,
                                                              RecentResults& recent) noexcept
{
    // The top layer has to be computed first for each part of the day: it sets the radiation left
    // over and topRa, which the layers below read from acc. Day and night have separate remainders
    // but share topRa, which depends on roughness and wind and not on temperature.
    LayerResult out;
    double lai = in.leafArea;
    double c = in.cover;
    double rsc = in.canopyResistance;
    double z0 = in.roughness;
    // Water has no leaves and no canopy resistance. With a cover of 0 the canopy takes nothing, so
    // the radiation stays in the remainder and is used in full below.
    if (in.openWater) {
        lai = 0.0;
        c = 0.0;
        rsc = 0.0;
    }
    const double t = in.temperature;
    const double p = in.hasPressure ? in.pressure : recent.AirPressure(in.elevation, t);
    const double es = SaturationVapourPressure(t);
    const double e = in.hasVapourPressure ? in.vapourPressure : es * in.humidity;
    const double lambda = LatentHeat(t);
    double& remaining = in.daylight ? acc.dayRadiation : acc.nightRadiation;

    // Radiation of the layer [mm].
    if (in.top) {
        double rn = 0.0;
        if (in.netRadiationMode) {
            rn = in.netRadiation / lambda;
        } else {
            const double kelvin = t + kAbsoluteZero;
            // The sunshine term runs from the diffuse fraction under a closed sky to 1 under a
            // clear one: 0.2 and a sunshine of 0.5 give 0.6. Vapour reduces the loss through the
            // square root, and part limits it to this share of the step.
            out.longWave = (in.diffuseFraction + (1.0 - in.diffuseFraction) * in.sunshine) *
                           (0.48 - 0.065 * std::sqrt(e)) * in.part * in.stefanBoltzmannStep * kelvin * kelvin *
                           kelvin * kelvin;
            // At night there is no short-wave gain, so the net radiation is the long-wave loss
            // with a negative sign.
            rn = in.daylight ? 0.9 * (in.shortWave - out.longWave) / lambda : -out.longWave / lambda;
        }
        out.net = rn;
        // With a net 4 mm, cover 0.8, extinction 0.5 and leaf area 4 the canopy takes 4 * 0.8 * (1
        // - exp(-2)) = 2.77 mm and leaves 1.23 mm. A negative arcVeg splits by cover alone. The
        // remainder stops at 0, so a night loss is not passed down to lower layers.
        out.canopy = in.arcVeg < 0 ? rn * c : rn * c * (1.0 - recent.LeafPassage(-in.extinction * lai));
        remaining = std::max(0.0, rn - out.canopy);
    } else {
        // The share is taken from the remainder before the next line reduces it, so the order of
        // the two lines matters.
        out.canopy = (1.0 - recent.LeafPassage(-in.extinction * lai)) * c * remaining;
        remaining = std::max(0.0, remaining - out.canopy);
    }

    out.slope = SaturationSlope(t);
    out.gamma = PsychrometricConstant(p, t);
    const double ratio = out.slope / out.gamma;
    // A measured vapour pressure above saturation counts as no deficit, so it cannot turn the
    // drying term negative.
    const double deficit = std::max(0.0, es - e);

    if (in.top) {
        out.ra = AerodynamicResistanceWith(z0, in.windSpeed, recent);
        acc.topRa = out.ra;
    } else {
        // Air reaches a lower layer through the leaves above it, so its resistance grows with
        // their summed leaf area.
        out.ra = acc.topRa + in.leafAreaScale * acc.leafAreaAbove;
    }
    out.rc = CanopyResistanceWith(lai, c, rsc, in.daylight || in.openWater, recent);
    // The factor 0.216876 over the absolute temperature turns hPa into kg of vapour per m3; times
    // seconds and divided by ra in s/m this is kg/m2, that is mm.
    out.deficitTerm = in.part * in.timeStepMinutes * 60.0 * 0.216876 * deficit / ((t + kAbsoluteZero) * out.ra);

    if (in.openWater) {
        out.transpiration =
            (ratio * (out.canopy + remaining) + out.deficitTerm) / (ratio + 1.0 + out.rc / out.ra);
        return out;
    }
    // Transpiration and interception share this numerator and differ in the surface resistance
    // alone. Both values are potentials for the same energy, not amounts to be added.
    const double n = ratio * out.canopy + out.deficitTerm;
    out.transpiration = n / (ratio + 1.0 + out.rc / out.ra);
    out.interception = n / (ratio + 1.0 + in.interceptionResistance / out.ra);
    // The soil gets the remaining radiation, so it is computed once under the lowest layer, or
    // under each layer when arcVeg makes them lie side by side.
    if (in.lowest || in.arcVeg > 0) {
        out.soil = (ratio * remaining + out.deficitTerm) / (ratio + 1.0 + in.soilResistance / out.ra);
    }
    return out;
}
}  // namespace

// Computes one layer outside the cell loop. The caller keeps acc between calls and goes from the
// top layer down, as in PenmanMonteithCell.
LayerResult PenmanMonteith(const LayerInput& in, LayerAccumulators& acc) noexcept
{
    RecentResults fresh;
    return PenmanMonteithLayer(in, acc, fresh);
}


namespace {

// Method 1 for a cell: the layers from the top down, night part first.
void PenmanMonteithCell(const EtpStep& s, int row, int column, double shortWave, double sunshine,
                        RecentResults& recent) noexcept
{
    const int count = s.layerCount;
    const EtpLayerGrids* layer = s.layers;
    const double nodata = s.nodata;
    // Layer 0's sums, in the order of the layers, stored once at the end.
    double potSum = 0.0;
    double eipSum = 0.0;
    layer[0].real[row][column] = 0.0;

    LayerInput in;
    in.windSpeed = s.windSpeed[row][column];
    in.soilResistance = s.soilResistance[row][column];
    in.hasVapourPressure = s.vapourPressureFlag;
    if (s.vapourPressureFlag) in.vapourPressure = s.vapourPressure[row][column];
    if (s.humidityFlag) in.humidity = humidity::HumidityAsUsed(s.humidity[row][column]);
    in.hasPressure = s.pressureFlag;
    if (s.pressureFlag) in.pressure = s.pressure[row][column];
    in.elevation = s.elevation[row][column];
    in.netRadiationMode = s.netRadiationMode;
    if (s.netRadiationMode) in.netRadiation = s.radiation[row][column];
    in.shortWave = shortWave;
    in.sunshine = sunshine;
    in.diffuseFraction = s.d[0];
    in.stefanBoltzmannStep = s.stefanBoltzmannStep;
    in.timeStepMinutes = s.timeStepMinutes;
    in.arcVeg = s.arcVeg;
    // Stacked layers may take extinction and leaf scale from the land-use table. Otherwise, or
    // with a land use outside the table, LayerInput keeps its initial values.
    if (count > 1 && s.arcVeg == 0 && s.canopyShapes != nullptr) {
        const int entry = Position(s.landuseTypes[row][column], s.canopyShapeCount);
        if (entry > 0) {
            in.extinction = s.canopyShapes[entry].extinction;
            in.leafAreaScale = s.canopyShapes[entry].leafAreaScale;
        }
    }
    const bool lakeCell = s.arcVeg == 0 && IsLakeCell(s, row, column);
    const double dayTemperature = s.temperature[row][column];
    const double nightTemperature = s.nightTemperature[row][column];

    LayerAccumulators acc;
    double soil = 0.0;
    for (int k = 1; k <= count; ++k) {
        const EtpLayerGrids& g = layer[k];
        if (!(g.landuse[row][column] > nodata)) {
            g.pot[row][column] = 0.0;
            g.eip[row][column] = 0.0;
            continue;
        }
        // Only layers with land use above add their leaves: a nodata layer
        // would make the resistance negative.
        if (k > 1 && layer[k - 1].landuse[row][column] > nodata) {
            acc.leafAreaAbove += layer[k - 1].leafArea[row][column];
        }
        in.leafArea = g.leafArea[row][column];
        in.cover = g.cover[row][column];
        in.canopyResistance = g.canopyResistance[row][column];
        in.interceptionResistance = g.interceptionResistance[row][column];
        in.roughness = g.roughness[row][column];
        // The test for the last layer comes first so that the layer after it is not read. A layer
        // also counts as lowest when the next one has no leaf area data.
        in.lowest = k == count || count == 1 || layer[k + 1].leafArea[row][column] == nodata;
        in.top = k == 1 || s.arcVeg > 0;
        in.openWater = lakeCell && in.lowest;
        if (in.openWater) in.roughness = s.lakeRoughness;

        LayerResult night;
        LayerResult day;
        // Parts below one hundredth are skipped and keep a fresh result. The night goes first, but
        // its radiation remainder is its own, so it takes nothing from the day.
        if (s.nightFraction >= kMinimumPart) {
            in.temperature = nightTemperature;
            in.part = s.nightFraction;
            in.daylight = false;
            night = PenmanMonteithLayer(in, acc, recent);
        }
        if (s.dayFraction >= kMinimumPart) {
            in.temperature = dayTemperature;
            in.part = s.dayFraction;
            in.daylight = true;
            day = PenmanMonteithLayer(in, acc, recent);
        }
        // Under ArcVeg the layers are patches beside each other, so each counts by its area
        // fraction; stacked layers count in full.
        const double w = s.arcVeg > 0 ? g.arcVegFraction[row][column] : 1.0;
        // Day and night are added before clipping, so a night value of -0.3 reduces a day value of
        // 2.0 to 1.7 instead of being dropped.
        const double transpiration = std::max(0.0, (day.transpiration + night.transpiration) * w);
        const double interception = std::max(0.0, (day.interception + night.interception) * w);
        soil += (day.soil + night.soil) * w;
        g.pot[row][column] = transpiration;
        g.eip[row][column] = interception;
        g.real[row][column] = 0.0;
        potSum += transpiration;
        eipSum += interception;
    }
    // The total potential contains the soil evaporation, while the interception potential beside
    // it does not.
    layer[0].pot[row][column] = potSum + soil;
    layer[0].eip[row][column] = eipSum;
    s.potEvaporation[row][column] = soil;
}

// What a computed cell's daylight step takes from the radiation.
struct CellRadiation {
    double radiation = 0.0;  // [Wh/m2] R
    double shortWave = 0.0;  // [Wh/m2] Rs
    double sunshine = 0.0;   // [-] S
    double albedo = 0.0;
};

// A daylight step: the radiation corrected by exposition (also into its
// grid), the relative sunshine summed into SSDTemp, the cloudiness and,
// with Penman-Monteith and a daily amplitude, the day and night
// temperatures.
inline CellRadiation DaylightRadiation(const EtpStep& s, int row, int column, RecentResults& recent) noexcept
{
    double radiation = 0.0;  // [Wh/m2] R
    double albedo = 0.0;
    // Clear-sky radiation K from the sun samples of the step.
    double clearSky = 0.0;
    const bool sampled = !(s.radiationFlag && s.sunshineFlag) && s.sampleCount > 0;
    // The samples are numbered from 1, so this is the middle one: number 7 of 12. With the sun
    // that low at noon the clear-sky radiation stays 0 for the step.
    if (sampled && s.samples[s.sampleCount / 2 + 1] > kNoonSampleMinimum) {
        const double t = s.temperature[row][column];
        const double p = s.pressureFlag ? s.pressure[row][column] : recent.AirPressure(s.elevation[row][column], t);
        for (int i = 1; i <= s.sampleCount; ++i) {
            const double sample = s.samples[i];
            // The light path grows as the sun sinks: at a sine of 0.5, normal pressure and a
            // transmissivity of 0.7 the share is 0.7 squared = 0.49, which gives 1367 * 0.5 *
            // 0.49, about 335 Wh/m2 for one hour.
            clearSky += kClearSkySolarConstant * s.sampleHours * sample *
                        std::pow(s.transmissivity, p / 1013.0 / sample);
        }
    }
    double relative = 0.0;  // [-] E
    double sunshine = 0.0;  // [-] S
    // Measured sunshine has precedence and gives the relative radiation. Otherwise the way is
    // reversed: measured over clear-sky radiation gives the sunshine, which stays 0 when the
    // clear-sky value is 0.
    if (s.sunshineFlag) {
        sunshine = s.sunshine[row][column];
        relative = Polynomial(s.d, sunshine);
    } else if (s.radiationFlag && clearSky > 0.0) {
        relative = std::min(1.0, std::max(0.0, s.radiation[row][column] / clearSky));
        sunshine = relative > s.x0 ? std::min(1.0, std::max(0.0, Polynomial(s.cs, relative))) : 0.0;
    }
    // The d polynomial without d0, that is the direct share. Exposition changes this part and
    // leaves the diffuse light as it is.
    const double beyondDiffuse = s.d[1] * sunshine + s.d[2] * sunshine * sunshine +
                                 s.d[3] * sunshine * sunshine * sunshine;
    if (s.radiationFlag) {
        radiation = s.radiation[row][column];
        if (s.correction != nullptr) {
            // With d0 = 0.2, sunshine 0.5 and a correction of 1.3 the factor is 1 + 0.8 * 0.5 *
            // 0.3 = 1.12. The product replaces the measured value in its grid.
            radiation *= 1.0 + (1.0 - s.d[0]) * sunshine * (s.correction[row][column] - 1.0);
            s.radiation[row][column] = radiation;
        }
    } else if (s.correction != nullptr) {
        radiation = clearSky * (s.d[0] + s.correction[row][column] * beyondDiffuse);
    } else {
        radiation = clearSky * relative;
    }
    // The sum is kept for the night steps, which have no radiation of their own and take their
    // sunshine from this grid.
    s.ssdTemp[row][column] += sunshine;
    // A daily step with a day fraction of 0.5 is limited to 1260 * 24 * 0.5 = 15120 Wh/m2. The
    // limit reaches the corrected grid but not the radiation grid written above.
    radiation = std::min(radiation, kDayMaximumRadiation * s.timeStepMinutes / 60.0 * s.dayFraction);
    s.correctedRadiation[row][column] = radiation;
    if (IsLakeCell(s, row, column)) {
        albedo = s.lakeAlbedo;
    } else if (s.albedo != nullptr) {
        albedo = s.albedo[row][column];
    }
    s.cloudiness[row][column] = Cloudiness(relative);

    if (s.method == EtpStep::Method::PenmanMonteith && s.dailyAmplitude) {
        // With relative radiation 0.5, an amplitude of 10 K and elevation 0 the swing is 5 K; a
        // day share of 0.6 without annual term warms the day by 3 K and cools the night by 2 K.
        // The two shifts add up to the swing. This comes after the clear-sky part, which reads the
        // unshifted temperature.
        const double swing = relative * s.amplitude *
                             std::exp(-s.elevation[row][column] / s.amplitudeElevationScale);
        s.temperature[row][column] += swing * (s.amplitudeDayShare + s.annualTerm);
        s.nightTemperature[row][column] -= swing * ((1.0 - s.amplitudeDayShare) - s.annualTerm);
    }
    return CellRadiation{radiation, (1.0 - albedo) * radiation, sunshine, albedo};
}

// The potential evapotranspiration [mm/step] of the methods without layers.
inline double SingleLayerEtp(const EtpStep& s, int row, int column, double radiation, double albedo) noexcept
{
    const EtpLayerGrids* layer = s.layers;
    const double nodata = s.nodata;
    const double t = s.temperature[row][column];
    switch (s.method) {
        case EtpStep::Method::Hamon: {
            // A land use outside the table, or no table, keeps 1, which leaves room for the
            // open-water correction in HamonLandFactor.
            double h = 1.0;
            const int entry = Position(layer[1].landuse[row][column], s.hamonFactorCount);
            if (entry > 0 && s.hamonFactors != nullptr) h = s.hamonFactors[entry];
            const bool openWater = s.lakeSwitch != 0 && s.ponding != nullptr && s.lakeCodes != nullptr &&
                                   s.ponding[row][column] > 5.0 && s.lakeCodes[row][column] != nodata;
            return HamonEtp(s.pec, s.dayFraction, t, s.timeStepMinutes) *
                   HamonLandFactor(h, openWater, s.hamonOpenWater);
        }
        case EtpStep::Method::Wendling:
            return WendlingEtp(radiation, albedo, s.coastFactor, t, s.timeStepMinutes);
        case EtpStep::Method::Haude: {
            double deficit = 0.0;
            if (s.humidityFlag) {
                deficit = 1.0 - humidity::HumidityAsUsed(s.humidity[row][column]);
            } else {
                // Without humidity data the vapour pressure grid has to be there. A ratio of 0.6
                // gives a deficit of 0.4; ratios beyond 0..1 are clipped to it.
                const double r = s.vapourPressure[row][column] / HaudeSaturationPressure(t);
                deficit = r < 0.0 ? 1.0 : (r > 1.0 ? 0.0 : 1.0 - r);
            }
            return HaudeEtp(t, s.fh, deficit, s.timeStepMinutes);
        }
        case EtpStep::Method::PenmanMonteith: break;
    }
    return 0.0;
}

// The cell computation with the row's recent results.
inline void PotentialEtpCellWith(const EtpStep& s, int row, int column, RecentResults& recent) noexcept
{
    const double nodata = s.nodata;
    const EtpLayerGrids* layer = s.layers;
    const int count = s.layerCount;
    const bool outside = !(s.zone[row][column] != nodata) ||
                         (s.processRegions != nullptr && s.processRegions[row][column] != s.processRank) ||
                         (s.hruMode && s.masterHru != nullptr && s.masterHru[row][column] == nodata);
    if (outside) {
        // Starts at 0 because layer 0 holds the sums of the cell, which must show nodata too.
        for (int k = 0; k <= count; ++k) {
            layer[k].pot[row][column] = nodata;
            layer[k].eip[row][column] = nodata;
        }
        s.potEvaporation[row][column] = nodata;
        return;
    }

    CellRadiation light;
    if (s.nightFlag) {
        s.correctedRadiation[row][column] = 0.0;
        // Night steps take the sunshine summed over the daylight steps, which the long-wave loss
        // needs; radiation and albedo keep their initial 0.
        light.sunshine = s.ssdTemp[row][column];
        s.cloudiness[row][column] = kNightCloudiness;
    } else {
        light = DaylightRadiation(s, row, column, recent);
    }

    s.potEvaporation[row][column] = 0.0;
    s.realEvaporation[row][column] = 0.0;
    s.snowEvaporation[row][column] = 0.0;
    if (s.method == EtpStep::Method::PenmanMonteith) {
        PenmanMonteithCell(s, row, column, light.shortWave, light.sunshine, recent);
        return;
    }

    // An empirical formula outside its range (Wendling below -22 deg C)
    // turns negative: no condensation is meant, so neither potential is.
    const double etp = SingleLayerEtp(s, row, column, light.radiation, light.albedo);  // [mm/step]
    const double limited = std::max(0.0, etp);
    // The share of the ground without cover evaporates from the soil: 3 mm at a cover of 0.7 give
    // 0.9 mm. The full 3 mm still go into the layer grids.
    s.potEvaporation[row][column] = (1.0 - layer[1].cover[row][column]) * limited;
    layer[0].pot[row][column] = limited;
    layer[0].eip[row][column] = limited;
    layer[0].real[row][column] = 0.0;
    layer[1].real[row][column] = 0.0;
    layer[1].pot[row][column] = limited;
    layer[1].eip[row][column] = limited;
}

}  // namespace

void PotentialEtpCell(const EtpStep& step, int row, int column) noexcept
{
    RecentResults fresh;
    PotentialEtpCellWith(step, row, column, fresh);
}

// Both end columns are included. The cache lives for one row, so neighbouring cells can profit
// while rows on other threads have their own.
void PotentialEtpCells(const EtpStep& step, int row, int firstColumn, int lastColumn) noexcept
{
    RecentResults recent;
    for (int column = firstColumn; column <= lastColumn; ++column) PotentialEtpCellWith(step, row, column, recent);
}

void PotentialEtpRows(const EtpStep& step, int firstRow, int lastRow, const RowExtent* extents)
{
    // Rows can run side by side because a cell writes the grids at its own row and column alone.
    ParallelRowExtents(firstRow, lastRow, extents, [&](int row, int firstColumn, int lastColumn) {
        PotentialEtpCells(step, row, firstColumn, lastColumn);
    });
}

}  // namespace etpkernels
