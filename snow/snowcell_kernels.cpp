/*
 * Computes the snow processes of a single cell for one step from plain numbers and references;
 * nothing is remembered between calls, so the caller keeps the storages, temperatures and
 * counters. Precipitation is split by temperature, a melt amount comes from an index formula or
 * from the energy balance, and ApplyMelt then moves it between solid and liquid and lets the
 * surplus out. SettleSnowTemperatures has to run before an energy balance, whose two branches
 * share the flux helpers of the inner namespace. The layer functions keep a vertical profile
 * beside the cell's totals, and the tracer and permafrost functions build on the storages that
 * result.
 */
#include "snow/snowcell_kernels.h"

#include <algorithm>
#include <cmath>

namespace snowcell {

double SnowFraction(double T, double T0R, double transzone) noexcept
{
    const double upper = T0R + transzone;
    const double lower = T0R - transzone;
    if (T > upper) return 0.0;
    if (T <= lower) return 1.0;
    // With T0R 0.5 and transzone 1 the limits are -0.5 and 1.5, and T = 1 gives (1.5 - 1) / 2 =
    // 0.25 as snow.
    return (upper - T) / (2.0 * transzone);
}

double SatVapourPressureIce(double T) noexcept
{
    return 6.1078 * std::exp(21.874 * T / (T + 265.5));
}

double TemperatureIndexMelt(double T, double T0, double ddf, double n) noexcept
{
    return (T - T0) * ddf / n;
}

double TemperatureWindMelt(double T, double T0, double c0, double c1, double wind, double n) noexcept
{
    return (T - T0) * (c0 + c1 * wind) / n;
}

double RainOnSnowMelt(double T, double T0, double P, double n, double c0, double c1, double wind,
                      double e, double rmf, double radiationWeight) noexcept
{
    // Hourly steps have n = 24, so more than 0.1 mm in the step is needed; exactly 0.1 mm still
    // takes the radiation melt. The rain formula works with T itself, not T - T0, and dry air (e
    // below 6.11) can turn it negative, which ApplyMelt then limits.
    if (P > kRainOnSnowPerDay / n) {
        const double g = c0 + c1 * wind;
        return T * 0.006 * P + g * (e - 6.11) / (0.662 * n) + 0.6 * T / n + g * T / n;
    }
    return radiationWeight * rmf * (T - T0) / n;
}

double RefreezeRainOnSnow(double T, double T0, double crfr, double rmf, double n, double f,
                          double& solid, double& liquid) noexcept
{
    double F = f * std::fabs((T - T0) * crfr * rmf / n);
    // The cap keeps a liquid storage of 0 or more from going below 0; what leaves liquid enters
    // solid, so their sum stays the same.
    if (liquid < F) F = liquid;
    liquid -= F;
    solid += F;
    return F;
}

double SettleSnowTemperatures(double T, double& surfaceK, double& packK, bool hasSurfaceInput,
                              double surfaceInput) noexcept
{
    if (surfaceK == 0.0 || surfaceK == kNodata) surfaceK = T + kFreezingK - 3.0;
    double working = surfaceK;
    // The input replaces only the returned value, not the stored surfaceK. An input of -4 is taken
    // as degC and gives 269.16 K, while 270 is already in K and stays.
    if (hasSurfaceInput) working = surfaceInput < 100.0 ? surfaceInput + kFreezingK : surfaceInput;
    working = std::min(working, kFreezingK);
    if (packK == 0.0 || packK == kNodata) packK = std::min(T + kFreezingK, kFreezingK);
    return working;
}

double AirVapourPressure(double T, double humidity) noexcept
{
    const double TK = T + kFreezingK;
    // Exactly 0 degC falls to the ice formula. IceVapourPressureK has the same constants, so for
    // saturated frozen air and a surface of equal temperature the latent flux is zero.
    const double es = TK > kFreezingK ? 6.1078 * std::exp(17.08085 * T / (T + 234.175))
                                      : 6.1071 * std::exp(22.4429 * T / (T + 272.44));
    return es * humidity;
}

double CloudFactor(double P, double cloudiness) noexcept
{
    // Any precipitation decides the factor before the cloudiness is looked at. Without it both
    // limits are inclusive: 0.6 gives 0.2, 0.2 gives 0.08, and only values strictly between them
    // give 0.17.
    if (P != 0.0) return 0.24;
    if (cloudiness >= 0.6) return 0.2;
    if (cloudiness <= 0.2) return 0.08;
    return 0.17;
}

double WetBulbTemperature(double T, double ea, double elevation) noexcept
{
    const double p = 1013.25 * std::pow(1.0 - 0.0065 * elevation / 288.15, 5.255);
    const double x = 0.622 * ea / (p - ea);
    // The expression x p / (x + 0.622) reduces to ea again, so lambda is ln(ea / 6.112) and Td the
    // dew point from the inverted saturation formula. The logarithm needs ea above 0.
    const double lambda = std::log(x * p / ((x + 0.622) * 6.112));
    const double Td = 272.62 * lambda / (22.46 - lambda);
    // The search starts a third of the way from the air temperature down to the dew point: T = 3
    // and Td = 0 give 2.
    double Tw = (2.0 * T + Td) / 3.0;
    double delta = (T + Tw) / 2.0;
    for (int i = 0; i < 15; ++i) {
        const double ec = 6.1115 * std::exp(22.46 * Tw / (Tw + 272.62)) -
                          0.00066 * p * (T - Tw) * (1.0 + 0.00115 * Tw);
        if (ec > ea)
            delta = -delta;
        else
            delta = std::fabs(delta) / 2.0;
        Tw += delta;
        // Tested after the step was added, so the last small step is part of the result. After 15
        // passes the current estimate is returned as it is.
        if (std::fabs(delta) <= 0.025) break;
    }
    return Tw;
}

namespace {

double IncomingLongwave(const EnergyBalanceInput& in, double ea) noexcept
{
    const double TK = in.T + kFreezingK;
    const double k = CloudFactor(in.P, in.cloudiness);
    double lw = in.lwInCorr * kStefanBoltzmann * TK * TK * TK * TK * (0.61 + 0.05 * std::sqrt(ea)) *
                (1.0 + k * in.cloudiness * in.cloudiness);
    // A canopy value takes the place of the whole open-sky estimate, cloud term included. Zero or
    // a negative value, such as nodata, leaves the estimate standing as long as lwInCorr is
    // positive.
    if (in.hasCanopyLongwave && in.canopyLongwave * in.lwInCorr > 0.0) lw = in.canopyLongwave * in.lwInCorr;
    return lw;
}

double WindFunction(double wind) noexcept { return 0.18 + 0.098 * wind; }

double Shortwave(const EnergyBalanceInput& in) noexcept
{
    // Turns an amount per step into a mean flux: 100 Wh/m2 in 30 minutes are 200 W/m2, of which an
    // albedo of 0.8 leaves 40.
    return (1.0 - in.albedo) * in.radiation * 60.0 / in.dtMinutes;
}

double PrecipitationHeat(const EnergyBalanceInput& in) noexcept
{
    // One mm is 1 kg/m2, so the product is J/m2 and the divisor the seconds of the step. 5 mm of
    // rain at 2 degC in 60 minutes bring 41800 / 3600 = 11.6 W/m2; below 0 degC the term is
    // negative.
    return in.T * (kHeatCapacityWater * in.rain + kHeatCapacityIce * in.snow) / (60.0 * in.dtMinutes);
}

double IceVapourPressureK(double Ts) noexcept
{
    const double Tc = Ts - kFreezingK;
    return 6.1071 * std::exp(22.4429 * Tc / (Tc + 272.44));
}

}  // namespace

EnergyBalanceResult WarmEnergyBalance(const EnergyBalanceInput& in, double& solid, double& liquid,
                                      double& packK, double& surfaceK) noexcept
{
    EnergyBalanceResult out;
    const double seconds = 60.0 * in.dtMinutes;
    // When this holds, the pack temperature of the cell is left untouched and no melt is computed
    // here.
    const bool soilColumnSnow = in.heatAndLayered && !in.presplit;
    const double TK = in.T + kFreezingK;
    const double Ts = in.hasSurfaceInput ? in.workingSurfaceK : kFreezingK;
    const double ea = AirVapourPressure(in.T, in.humidity);
    const double lwIn = IncomingLongwave(in, ea);
    const double lwOut = -in.lwOutCorr * kStefanBoltzmann * Ts * Ts * Ts * Ts;
    const double fu = WindFunction(in.wind);
    const double QH = 18.85 * fu * (TK - Ts);
    const double QE = 32.82 * fu * (ea - 6.1071);
    const double Q = (Shortwave(in) + lwIn + lwOut + QH + QE + PrecipitationHeat(in) + kGroundHeatFlux) *
                     in.scaling;
    double sub = QE * seconds * in.f / kLatentSublimation;
    double Tp = packK;
    // Only a gain of heat warms the pack, and a pack without mass is left out because the next
    // line divides by it. The warming above 273.16 K is turned into melt further down.
    if (!soilColumnSnow && Q > 0.0 && solid + liquid > 0.0)
        Tp += Q * seconds * in.f / (kHeatCapacityIce * solid + kHeatCapacityWater * liquid);
    const double Tw = WetBulbTemperature(in.T, ea, in.elevation);
    double melt = 0.0;
    if (Tw > 0.0) {
        if (!soilColumnSnow) {
            // The heat above the freezing point melts ice. With 100 mm of dry snow at 273.16 K, Q
            // = 100 W/m2 over 3600 s warms the pack by 360000 / 210000 = 1.71 K, which gives
            // 360000 / 337500 = 1.07 mm.
            melt = std::max(0.0, (Tp - kFreezingK) * kHeatCapacityIce * solid / kLatentFusion);
            Tp = kFreezingK;
        }
        out.energy = Q;
    } else {
        out.energy = 0.0;
        // With the wet bulb at or below 0 degC there is no melt; a positive Q enlarges the vapour
        // loss instead, and the reported energy is 0.
        sub = in.f * (sub - in.f * Q * seconds / kLatentSublimation);
        if (!soilColumnSnow) Tp = kFreezingK;
    }
    // Vapour deposition on a melting pack is not added; only a loss applies.
    if (sub < 0.0) {
        solid += sub;
        if (solid < 0.0) {
            // Cuts the loss to what was there: solid 2 and sub -3 leave solid at -1, so sub
            // becomes -2 and solid 0.
            sub -= solid;
            solid = 0.0;
        }
        out.sublimation = -sub;
        out.layerSublimation = sub;
    }
    surfaceK = Ts;
    if (!soilColumnSnow) packK = Tp;
    // Nodata marks the temperatures as unset, and SettleSnowTemperatures gives them fresh values
    // when snow is back.
    if (solid + liquid <= 0.0) {
        surfaceK = kNodata;
        packK = kNodata;
    }
    out.melt = melt * in.f;
    return out;
}

EnergyBalanceResult ColdEnergyBalance(const EnergyBalanceInput& in, double& solid, double& liquid,
                                      double& total, double& packK, double& surfaceK) noexcept
{
    EnergyBalanceResult out;
    // Without solid snow nothing is solved: liquid and total stay as they came, and the result
    // keeps its zeros.
    if (solid <= 0.0) {
        surfaceK = kNodata;
        packK = kNodata;
        return out;
    }
    const double seconds = 60.0 * in.dtMinutes;
    const bool soilColumnSnow = in.heatAndLayered && !in.presplit;
    const double TK = in.T + kFreezingK;
    const double ea = AirVapourPressure(in.T, in.humidity);
    const double lwIn = IncomingLongwave(in, ea);
    const double sw = Shortwave(in);
    const double qp = PrecipitationHeat(in);
    const double fu = WindFunction(in.wind);
    const double totalBefore = total;

    double Ts;
    // The order matters: wet snow is at the freezing point whatever the input grid says, and above
    // 2 degC a start at TK - 2 would lie above freezing. The input counts only for a dry pack in
    // colder air.
    if (liquid > 0.0)
        Ts = kFreezingK;
    else if (TK > kFreezingK + 2.0)
        Ts = kFreezingK;
    else if (in.hasSurfaceInput)
        Ts = in.workingSurfaceK;
    else
        Ts = TK - 2.0;

    auto residual = [&](double ts) {
        return sw + lwIn - in.lwOutCorr * kStefanBoltzmann * ts * ts * ts * ts + 18.85 * fu * (TK - ts) +
               32.82 * fu * (ea - IceVapourPressureK(ts)) + qp + kGroundHeatFlux;
    };
    double delta = kFirstSurfaceStep;
    bool bracketed = false;
    double Rp = 0.0;
    double R = 0.0;
    int i = 0;
    // Wet snow outside the layered heat transfer keeps its surface at the freezing point; the
    // residual is then the energy left over, which refreezes water below.
    const bool moveSurface = !in.hasSurfaceInput && (liquid <= 0.0 || in.heatAndLayered);
    for (;;) {
        ++i;
        // On every way out of the loop R belongs to the current Ts, because Ts is moved only when
        // another evaluation follows.
        R = residual(Ts);
        if (std::fabs(R) <= kResidualTolerance || i == kMaxSurfaceEvaluations) break;
        if (moveSurface) {
            // The residual falls as the surface warms, so a positive R asks for a warmer surface.
            // After a change of sign the step goes back by the secant share: Rp = 40, R = -10 and
            // a step of 10 give q = 0.2 and a step of -2. Without a change the step keeps its
            // direction, and is halved once a root was enclosed.
            if ((R < 0.0 && Rp > 0.0) || (R >= 0.0 && Rp <= 0.0 && i > 1)) {
                const double q = std::fabs(R / (R - Rp));
                delta = q < 1.0 ? delta * -q : delta * -0.5;
                bracketed = true;
            } else if (R >= 0.0 && Rp <= 0.0 && i == 1) {
                delta = bracketed ? delta * -0.5 : -delta;
            } else if (bracketed) {
                delta /= 2.0;
            }
            Ts += delta;
        }
        if (liquid > 0.0 && !in.heatAndLayered) break;
        Rp = R;
        if (in.hasSurfaceInput) break;
    }
    out.evaluations = i;
    out.residual = R;
    out.energy = 0.0;
    if (!in.hasSurfaceInput) {
        // Keeps the surface at most 13 K colder than the air and not above melting. QE is computed
        // again below because Ts may have changed here.
        if (TK - Ts > kMaxAirSurfaceDifference) Ts = TK - kMaxAirSurfaceDifference;
        Ts = std::min(Ts, kFreezingK);
    }
    const double QE = 32.82 * fu * (ea - IceVapourPressureK(Ts));

    double Tp = packK;
    if (totalBefore > 0.0) {
        // One explicit conduction step, which overshoots in thin snow: over 3600 s the factor on
        // Ts - Tp is 3.09 for 10 mm but 0.031 for 100 mm. The next line therefore stops the pack
        // at the surface temperature.
        double next = Tp + kPackConductivity * (Ts - Tp) * (2.0 * kPackConductivity * 1000.0 * seconds * in.f) /
                               (kHeatCapacityIce * totalBefore * totalBefore);
        next = Tp < Ts ? std::min(Ts, next) : std::max(Ts, next);
        Tp = std::min(next, kFreezingK);
    }

    double sub = QE * seconds * in.f / kLatentSublimation;
    solid += sub;
    if (solid < 0.0) {
        sub -= solid;
        solid = 0.0;
    }
    out.sublimation = -sub;
    out.layerSublimation = sub;

    if (!soilColumnSnow) {
        // A negative residual is heat lost, which freezes water: -50 W/m2 over 3600 s freeze
        // 180000 / 337500 = 0.53 mm. A positive one gives F below 0 and changes nothing.
        const double F = -R * seconds * in.f / kLatentFusion;
        if (F > 0.0 && liquid > 0.0) {
            if (liquid >= F) {
                liquid -= F;
                solid += F;
                out.layerRefreeze = F;
            } else {
                const double L = liquid;
                solid += L;
                liquid = 0.0;
                // All water froze, and its latent heat warms the pack, held between Ts - 3 and the
                // freezing point. Solid already includes L, so the divisor is above 0.
                Tp = std::max(Ts - 3.0, std::min(kFreezingK, Tp + kLatentFusion * L / (kHeatCapacityIce * solid)));
                out.layerRefreeze = L;
            }
        }
    }
    total = solid + liquid;
    surfaceK = Ts;
    if (!soilColumnSnow) packK = Tp;
    if (total <= 0.0) {
        surfaceK = kNodata;
        packK = kNodata;
    }
    return out;
}

MeltApplication ApplyMelt(double melt, double cwh, double& solid, double& liquid) noexcept
{
    MeltApplication out;
    // A negative melt freezes liquid water: no more than the cover holds
    // (rain on snow in dry air can ask for more), the solid gains what it
    // loses.
    out.applied = std::max(std::min(solid, melt), -std::max(liquid, 0.0));
    liquid += out.applied;
    solid -= out.applied;
    // Taken after the melt, so the capacity shrinks with the solid and a fully melted cover
    // releases all its water. Solid 20, liquid 1, melt 5 and cwh 0.1 give liquid 6, capacity 1.5
    // and outflow 4.5, with meltOut 5: it can exceed the outflow.
    const double capacity = cwh * solid;
    if (liquid > capacity) {
        out.outflow = liquid - capacity;
        if (out.applied > 0.0) out.meltOut = out.applied;
        liquid = capacity;
    }
    return out;
}

double AgedSnowAlbedo(double albMin, double albMax, double ageDays, double T) noexcept
{
    // The rate of the current temperature applies to the whole age, not just to this step.
    const double k = T <= 0.0 ? kAgeingColdRate : kAgeingWarmRate;
    return albMin + (albMax - albMin) * std::exp(-k * ageDays);
}

void UpdateSnowCounters(double T, double T0R, double transzone, double P, double n, double storage,
                        double& daysSnow, double& ageDays) noexcept
{
    daysSnow = storage > kSnowCoverThreshold ? 1.0 / n : 0.0;
    if (T <= T0R + transzone && P > 1.0 && storage > kSnowCoverThreshold)
        ageDays = 0.0;
    else
        ageDays += 1.0 / n;
}

LinearKnots MonthlyKnots(const double* row, int day, int month, int monthLength) noexcept
{
    // The knots lie at mid-month. On day 8 the weight of row[month] is 23 / 30; on day 20 of a
    // month of 31 days the weight of row[month + 1] is 4 / 31.
    if (day < 16) return {-15.0, row[month - 1], 15.0, row[month]};
    return {16.0, row[month], static_cast<double>(monthLength) + 16.0, row[month + 1]};
}

int SeasonalDayNumber(int day, int month, int monthLength) noexcept
{
    return month > 1 ? day + monthLength * (month - 1) : day;
}

double SeasonalFactor(double lo, double hi, int dayNumber) noexcept
{
    // The mean falls on day number 80 and hi is reached near 171, where the sine's argument is a
    // quarter turn.
    return (lo + hi) / 2.0 + (hi - lo) / 2.0 * std::sin((dayNumber - 80) * 0.017214206);
}

void UpdateSnowLayers(const SnowLayerType& type, SnowLayerCell cell, double f, double amount,
                      double T) noexcept
{
    const int N = type.layers;
    int d = static_cast<int>(*cell.upperIndex);
    if (amount >= 0.0) {
        double a = amount * f;
        // N + 1 stands for no snow, so the first snow starts in the lowest layer. Layers fill
        // upwards from there, and layer 1 takes the rest without a limit.
        d = std::min(d, N);
        while (a > 0.0 && d > 0) {
            double take = a;
            if (d > 1) {
                const double rho = type.dryDensity[d];
                const double h = cell.thickness[d] == kNodata ? 0.0 : cell.thickness[d];
                // Room left in mm: density 200, a limit of 0.1 m and 0.04 m filled give 0.2 * 0.06
                // * 1000 = 12 mm.
                const double capacity = (rho / 1000.0) * (type.maxThickness[d] - h) * 1000.0;
                if (capacity <= 0.0) {
                    --d;
                    continue;
                }
                take = std::min(a, capacity);
            }
            const double before = cell.solid[d];
            if (type.heatTransfer && cell.temperature) {
                const double tn = T + type.freshSnowOffset <= 0.0 ? T + type.freshSnowOffset : 0.0;
                const double told = cell.temperature[d] == kNodata ? tn : cell.temperature[d];
                // Mixes by mass; take is above 0 here, so the divisor cannot vanish even in an
                // empty layer.
                cell.temperature[d] = (before * told + take * tn) / (before + take);
            }
            cell.solid[d] = before + take;
            double h = take / type.dryDensity[d];
            if (cell.thickness[d] != kNodata) h += cell.thickness[d];
            cell.thickness[d] = h;
            const double liq = cell.liquid[d] == kNodata ? 0.0 : cell.liquid[d];
            cell.density[d] = h == 0.0 ? 0.0 : (liq + cell.solid[d]) / (1000.0 * h);
            a -= take;
            if (d == 1 || a <= 0.0) break;
            --d;
        }
    } else {
        double r = -amount * f;
        while (r > 0.0 && d <= N) {
            // An emptied layer hands its water to level 0 and the loss goes on one layer lower.
            // Equality counts as emptied, so d ends at N + 1 when the last snow goes.
            if (r >= cell.solid[d]) {
                r -= cell.solid[d];
                cell.solid[d] = 0.0;
                cell.liquid[0] += cell.liquid[d];
                cell.liquid[d] = 0.0;
                cell.thickness[d] = kNodata;
                cell.density[d] = kNodata;
                if (type.heatTransfer && cell.temperature) cell.temperature[d] = kNodata;
                ++d;
            } else {
                cell.solid[d] -= r;
                // A layer without a usable density keeps its thickness.
                if (cell.density[d] > 0.0)
                    cell.thickness[d] = (cell.solid[d] + cell.liquid[d]) / (cell.density[d] * 1000.0);
                break;
            }
        }
    }
    double sum = 0.0;
    for (int level = 1; level <= N; ++level) sum += cell.solid[level];
    cell.solid[0] = sum;
    *cell.upperIndex = d;
}

void SettleLayerLiquid(const SnowLayerType& type, SnowLayerCell cell, double target) noexcept
{
    const int N = type.layers;
    const auto held = [&](int d) { return cell.liquid[d] == kNodata ? 0.0 : cell.liquid[d]; };
    const auto put = [&](int d, double value) {
        cell.liquid[d] = value;
        const double h = cell.thickness[d];
        if (h != kNodata && h > 0.0) cell.density[d] = (value + cell.solid[d]) / (1000.0 * h);
    };
    double sum = 0.0;
    for (int d = 1; d <= N; ++d) sum += held(d);
    double diff = target - sum;
    if (diff > 0.0) {
        int d = 1;
        while (d < N && !(cell.solid[d] > 0.0)) ++d;
        put(d, held(d) + diff);
    } else {
        for (int d = 1; d <= N && diff < 0.0; ++d) {
            // Removing 2 mm from layers that hold 1 and 3 empties the first and leaves 2 in the
            // second.
            const double taken = std::min(held(d), -diff);
            if (taken > 0.0) put(d, held(d) - taken);
            diff += taken;
        }
    }
    sum = 0.0;
    for (int d = 1; d <= N; ++d) sum += held(d);
    // Replaces what UpdateSnowLayers may have added to level 0, so read the released water before
    // this call.
    cell.liquid[0] = sum;
}

double MixTracerInput(double store, double cin, double storage, double P, bool evaporating) noexcept
{
    if (P <= 0.0) return store;
    // The store of a non-evaporating tracer is an amount, that of an evaporating one a
    // concentration. The latter mixes by water: 2 in 30 mm with 6 in 10 mm gives 120 / 40 = 3.
    if (!evaporating) return store + P * cin;
    const double weight = storage + P;
    return weight == 0.0 ? 0.0 : (store * storage + cin * P) / weight;
}

double ReleaseTracer(double& store, double outflow, double storageAfter, double maxConc,
                     bool evaporating) noexcept
{
    if (evaporating) return store;
    const double W = outflow + storageAfter;
    if (W == 0.0) return 0.0;
    // A store of 100 with outflow 5 and 45 left gives 100 * 5 / 50 = 10, a concentration of 2;
    // maxConc 1 cuts it to 5.
    const double m = std::min(maxConc * outflow, store * outflow / W);
    store -= m;
    return outflow > 0.0 ? m / outflow : 0.0;
}

double UpdatePermafrost(double storage, double maxSweSnowFree, double minSnowAgeRefreeze, double n,
                        double thawCoeff, double& coverDays, double& freeDays,
                        double& thawDepth) noexcept
{
    if (storage > maxSweSnowFree) {
        coverDays += 1.0 / n;
        if (coverDays >= minSnowAgeRefreeze) {
            freeDays = 0.0;
            thawDepth = 0.0;
            return 0.0;
        }
        // Snow younger than the limit pauses the thaw: freeDays and the depth stay, so a short
        // cover does not start the thaw anew.
        return thawDepth;
    }
    coverDays = 0.0;
    freeDays += 1.0 / n;
    // The depth follows from the total of snow-free days, not from a sum of steps: a coefficient
    // of 0.05 gives 0.2 after 16 days.
    if (freeDays > 0.0) thawDepth = thawCoeff * std::sqrt(freeDays);
    return thawDepth;
}

}  // namespace snowcell
