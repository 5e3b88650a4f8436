/*
 * Plain formulas for one cell, combined by the operations of CanopySnowState. InterceptSnow comes
 * first: it saves the open-air temperature, humidity and wind in the open* fields, then overwrites
 * the input fields with their values below the crowns. EnergyResidual reads the saved open values,
 * and SolveCanopyTemperature calls it with one trial temperature after another. Inputs and outputs
 * share fields, so a record has to be refilled before InterceptSnow runs on it again.
 */
#include "snow/canopy_snow_kernels.h"

#include <algorithm>
#include <cmath>

namespace canopysnow {

namespace {

// Canopy closure for the conditions below the crowns (offset 0.55) and for
// the long wave the crowns emit downwards (offset 0.35), limited to 0..1.
double Closure(double offset, double LAI) noexcept {
  if (!(LAI > 0.0)) return 0.0;  // no leaves: an open sky
  return std::clamp(offset + 0.29 * std::log(LAI), 0.0, 1.0);
}

double Fourth(double T) noexcept {
  const double t2 = T * T;
  return t2 * t2;
}

}  // namespace

SnowRainSplit SplitRainSnow(double T, double T0R, double tz, double P) noexcept {
  if (T > T0R + tz) return {0.0, P};
  if (T <= T0R - tz) return {P, 0.0};
  // Only T0R - tz < T <= T0R + tz gets here, which no T can meet with tz = 0. With tz = 1 and T
  // half a degree above T0R, f = 0.5 / 2 = 0.25, a quarter snow.
  const double f = (T0R + tz - T) / (2.0 * tz);  // tz > 0 here
  return {f * P, (1.0 - f) * P};
}

double VapourPressure(double T, double rh) noexcept {
  const double Tc = T - 273.15;
  if (T >= 273.15) return 6.112 * std::exp(17.62 * Tc / (243.12 + Tc)) * rh / 100.0;
  return 6.112 * std::exp(22.46 * Tc / (272.62 + Tc)) * rh / 100.0;
}

double LongwaveRadiation(double T, double rh, double P, double N) noexcept {
  const double e = VapourPressure(T, rh);
  // 0.17 remains for N between 0.2 and 0.6 without precipitation. Precipitation is tested first
  // and overrides the cloud cover classes.
  double k = 0.17;
  if (P != 0.0) {
    k = 0.24;
  } else if (N >= 0.6) {
    k = 0.2;
  } else if (N <= 0.2) {
    k = 0.08;
  }
  return kStefanBoltzmann * Fourth(T) * (0.61 + 0.05 * std::sqrt(e)) * (1.0 + k * N * N);
}

void AgeSnowAlbedo(double& albedo, double& age, double albedoMin, double albedoRange, double kWarm,
                   double kCold, double S, double T, double dt) noexcept {
  constexpr double kFreshSnowRate = 1.389e-4;  // mm/s, 0.5 mm per hour
  // In an hourly step 0.5 mm gives 1.3889e-4 mm/s, just below the limit, so exactly 0.5 mm does
  // not renew the albedo.
  if (S / dt > kFreshSnowRate) {
    albedo = albedoMin + albedoRange;
    age = 0.0;
  } else if (albedo > albedoMin && age > 0.0) {
    const double k = T >= kFreezingK ? kWarm : kCold;
    albedo = albedoMin + (albedo - albedoMin) * std::exp(-k * dt / kSecondsPerDay);
  }
  // Runs after a renewal too: fresh snow ends its step with the age of one step and can decay in
  // the next.
  age += dt / kSecondsPerDay;
}

double CanopySnowMeltRate(int dt, double T, double albedo, double G1, double G2, double TF,
                          double SRF) noexcept {
  return dt * (TF / 3600.0 * (T - kFreezingK) + SRF / 3600.0 * (1.0 - albedo) * (G1 + G2));
}

double CanopyShortwaveAbsorbed(double LAI, double G, double albedoCanopy, double albedoSnow) noexcept {
  const double tau = std::exp(-0.41 * LAI);
  return (1.0 - albedoCanopy) * G * (1.0 - tau) *
         (1.0 + tau * albedoSnow / (1.0 - albedoSnow * albedoCanopy * (1.0 - tau)));
}

double CanopyLongwaveNet(double LAI, double Ts, double Tc, double LWin) noexcept {
  const double surface = Ts == kNodata ? kFreezingK : Ts;
  return (LWin + kStefanBoltzmann * Fourth(surface) - 1.134e-7 * Fourth(Tc)) *
         (1.0 - std::exp(-0.41 * LAI));
}

double AerodynamicResistance(double h, double u) noexcept {
  const double wind = u == 0.0 ? 0.01 : u;
  const double z = (15.0 - 0.67 * h) / (0.123 * h);
  const double lnz = std::log(z);
  return lnz * lnz / (0.16 * wind);
}

double SensibleHeatFlux(double h, double airDensity, double heatCapacity, double T1, double T2,
                        double u) noexcept {
  return airDensity * heatCapacity * (T1 - T2) / AerodynamicResistance(h, u);
}

double CanopyHeatStorage(double Tc, double TcPrevious, double LAI, double h, double dt) noexcept {
  // LAI 4 and h = 10 m give 10080 + 37800 = 47880 J/(m2 K), so warming by 1 K in an hour takes up
  // 13.3 W/m2.
  const double capacity = 0.001 * LAI * 900.0 * 2800.0 + 0.0015 * h * 900.0 * 2800.0;  // J/(m2 K)
  return capacity * (Tc - TcPrevious) / dt;
}

void CanopySnowState::InterceptSnow() noexcept {
  const double S = snowfall;
  const double G = shortwave;
  const double dt = timeStep;
  const double LAI = leafAreaIndex;
  const double T = airTemperature;

  AgeSnowAlbedo(canopySnowAlbedo, canopySnowAge, albedoMin, albedoRange, albedoDecayWarm,
                albedoDecayCold, S, T, dt);

  shortwave = G * std::exp(-0.41 * LAI);
  const double l = Closure(0.55, LAI);

  openWindSpeed = windSpeed;
  // Needs the open-air humidity, so it has to come before relativeHumidity is raised below.
  longwaveIn = (1.0 - l) * LongwaveRadiation(T, relativeHumidity, precipitation, cloudCover) +
               l * kStefanBoltzmann * Fourth(T);

  // Wind at 0.6 of the canopy height, exponential profile in the crowns.
  windSpeed = windSpeed * std::exp(-0.9 * LAI * (1.0 - 0.6));
  const double Re = std::clamp(windSpeed * 0.001 / 1.3e-5, 0.7, 10.0);
  const double Sh = 1.79 + 0.606 * std::sqrt(Re);

  openRelativeHumidity = relativeHumidity;
  relativeHumidity = std::min(100.0, relativeHumidity * (1.0 + 0.1 * l));

  openAirTemperature = T;
  airTemperature = T - l * (0.2 * (T - recentMeanTemperature) + temperatureOffset);
  const double Ta = airTemperature;

  // Without leaves the capacity is 0 and S/Imax undefined: nothing is caught.
  const double L = previousSnowLoad;
  const double Imax = 4.4 * LAI;
  double I = L;
  // An empty canopy with LAI 4 has Imax = 17.6 mm; 5 mm of snow then loads 0.7 x 17.6 x 0.247 =
  // 3.05 mm.
  if (LAI > 0.0) I = L + 0.7 * (Imax - L) * (1.0 - std::exp(-S / Imax));
  const double dI = I - L;

  sublimation = 0.0;
  if (I > 0.0 && LAI > 0.0) {
    // The factor grows as the load shrinks; with its negative exponent, I = 0 must not get here.
    const double Ce = 0.01 * std::pow(I / Imax, -0.4);
    const double rhoV = 0.622 * 611.15 * std::exp(22.452 * (Ta - 273.16) / (Ta - 0.61)) / (287.0 * Ta);
    const double Dv = 2.06e-5 * std::pow(Ta / 273.0, 1.75);
    const double X = (51067.355 / (8.313 * Ta) - 1.0) / (0.024 * Ta * Sh);
    const double Sp = 7.853975e-7 * (1.0 - canopySnowAlbedo) * G;
    const double dmdt =
        (0.00314159 * (relativeHumidity / 100.0 - 1.0) - X * Sp) / (2.8355e6 * X + 1.0 / (Dv * rhoV * Sh));
    const double sub = -dmdt / 4.801396716666667e-7 * Ce * I * dt;
    // max(0.0, .) also turns a -0 of saturated, dark air into +0.
    sublimation = std::min(I, std::max(0.0, sub));
    I = std::max(0.0, I - sublimation);
  }

  drip = 0.0;
  unloadedSnow = 0.0;
  if (Ta > kFreezingK) {
    const double M = CanopySnowMeltRate(static_cast<int>(dt), Ta, canopySnowAlbedo, shortwave, 0.0,
                                        meltFactorTemperature, meltFactorRadiation);
    // Each mm of melt takes 3.3 mm off the load: 1 mm drips and 2.3 mm falls as snow. M = 0.45 mm
    // removes 1.485 mm, or the whole load if that is less, split in the same ratio.
    const double U = std::min(I, 3.3 * M);
    if (U > 0.0) {
      relativeHumidity = 100.0;
      I -= U;
      drip = U / 3.3;
      unloadedSnow = U * 2.3 / 3.3;
    }
  }

  canopySnowLoad = I;
  rainfall += drip;
  // Closes the water balance: S + previousSnowLoad equals snowfall + drip + sublimation +
  // canopySnowLoad.
  snowfall = S - dI + unloadedSnow;
  if (I == 0.0) {
    canopySnowAlbedo = albedoMin;
    canopySnowAge = 0.0;
  }
}

double CanopySnowState::EnergyResidual() noexcept {
  const double Tc = canopyTemperature;
  const double Ta0 = openAirTemperature;
  const double u0 = openWindSpeed == 0.0 ? 0.01 : openWindSpeed;
  const double LAI = leafAreaIndex;
  const double h = canopyHeight;

  longwaveIn = LongwaveRadiation(Ta0, openRelativeHumidity, precipitation, cloudCover);
  const double SW = CanopyShortwaveAbsorbed(LAI, aboveCanopyShortwave, canopyAlbedo, groundSnowAlbedo);
  double Ts = groundSurfaceTemperature;
  // The negated test also replaces a NaN. After InterceptSnow, airTemperature is the value below
  // the canopy, not the open air.
  if (!(Ts > kNodata)) Ts = airTemperature == kNodata ? kFreezingK : airTemperature - 0.5;
  const double LW = CanopyLongwaveNet(LAI, Ts, Tc, longwaveIn);
  const double H = SensibleHeatFlux(h, airDensity, airHeatCapacity, Tc, Ta0, u0);
  return SW + LW - H - CanopyHeatStorage(Tc, previousCanopyTemperature, LAI, h, timeStep);
}

void SolveCanopyTemperature(CanopySnowState& state) noexcept {
  auto residualAt = [&state](double Tc) noexcept {
    state.canopyTemperature = Tc;
    return state.EnergyResidual();
  };
  const double Ra = residualAt(kSearchLow);
  const double Rb = residualAt(kSearchHigh);

  // A low canopy has no valid logarithmic wind profile above it to the
  // reference height: it gets the same answer as an unbracketed balance.
  if (state.canopyHeight <= 3.0 || Ra * Rb >= 0.0) {
    // Called for its side effects: it sets canopyTemperature and puts the open-sky long wave into
    // longwaveIn for the mixing at the end.
    residualAt(state.airTemperature);
    state.energyResidual = kNoBracketResidual;
    state.canopyAirDifference = state.airTemperature - state.openAirTemperature;
  } else {
    double lo = kSearchLow;
    double hi = kSearchHigh;
    double c = lo;
    double Rc = Ra;
    for (int midpoints = 0; midpoints < kMaxMidpoints; ++midpoints) {
      c = 0.5 * (lo + hi);
      Rc = residualAt(c);
      if (std::fabs(Rc) < kResidualTolerance) break;
      // lo keeps the sign of Ra throughout, so comparing with Ra is enough and Ra needs no update.
      // The 110 K interval shrinks below 1e-8 K after 34 halvings, well before kMaxMidpoints.
      if (Rc * Ra < 0.0) {
        hi = c;
      } else {
        lo = c;
      }
      if (hi - lo <= kIntervalTolerance) break;
    }
    state.canopyTemperature = c;
    state.energyResidual = Rc;
    state.canopyAirDifference = c - state.openAirTemperature;
  }

  const double c2 = Closure(0.35, state.leafAreaIndex);
  // Replaces the value from InterceptSnow: the last residual evaluation left the open-sky long
  // wave here, and the crowns now emit at the solved temperature instead of the air temperature.
  state.longwaveIn = (1.0 - c2) * state.longwaveIn + c2 * 5.5566e-8 * Fourth(state.canopyTemperature);
}

}  // namespace canopysnow
