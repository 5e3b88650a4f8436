// Canopy-snow physics: the free functions, interception with sublimation and
// melt in the crowns, and the canopy energy balance.
#include "snow/canopy_snow_kernels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace canopy_snow_kernels_test {

namespace cs = canopysnow;

namespace {

// Water of one step: snow falling on the crowns plus the load they held
// equals what reaches the ground (snow and drip), what they still hold and
// what sublimated.
void ExpectCanopyWaterBalance(const cs::CanopySnowState& before, const cs::CanopySnowState& after) {
  // InterceptSnow changes the state in place and overwrites snowfall, so `before` has to be copied
  // ahead of the call. Afterwards snowfall is what reaches the ground, including snow that slid
  // off the crowns.
  const double in = before.snowfall + before.previousSnowLoad;
  const double out = after.snowfall + after.canopySnowLoad + after.sublimation + after.drip;
  EXPECT_NEAR(in, out, 1e-12);
  // Drip is the only water added to the rain, which keeps melt from being counted as both snow and
  // rain.
  EXPECT_NEAR(after.rainfall - before.rainfall, after.drip, 1e-12);
}

// Cold, saturated, dark day with 10 mm of snow on an empty canopy.
cs::CanopySnowState ColdSnowDay() {
  cs::CanopySnowState s;
  s.airTemperature = 268.16;
  s.recentMeanTemperature = 268.16;
  // A third of the distance of the recent mean temperature from 273.16 K: -5 / 3 here, and +1 / 3
  // for the mean of 274.16 K in the melt test.
  s.temperatureOffset = -5.0 / 3.0;
  s.relativeHumidity = 100.0;
  s.precipitation = 10.0;
  s.snowfall = 10.0;
  s.windSpeed = 2.0;
  s.cloudCover = 0.0;
  s.timeStep = 86400.0;
  s.leafAreaIndex = 4.0;
  return s;
}

// Call this after InterceptSnow, since the canopy temperatures are set relative to the air
// temperature that interception has changed. The same value for now and before means that the
// balance starts without stored heat.
void PrepareEnergyBalance(cs::CanopySnowState& s) {
  s.groundSurfaceTemperature = -9999.0;
  s.groundSnowAlbedo = 0.8;
  s.canopyAlbedo = 0.2;
  s.canopyTemperature = s.airTemperature + 0.5;
  s.previousCanopyTemperature = s.airTemperature + 0.5;
}

}  // namespace

TEST(CanopySnowFunctions, SplitRainSnowTable) {
  struct Case {
    const char* name;
    double T, T0R, tz, P, snow, rain;
  };
  // Within the band the snow share falls linearly from 1 at T0R - tz to 0 at T0R + tz: at 1.5 it
  // is (2 - 1.5) / 2 = 0.25, so 2 of 8 mm. A band of width 0 would divide by zero and acts as a
  // plain threshold, where the threshold itself still counts as snow.
  const std::vector<Case> cases = {
      {"warm above the band", 2.5, 1.0, 1.0, 8.0, 0.0, 8.0},
      {"upper edge is in the band", 2.0, 1.0, 1.0, 8.0, 0.0, 8.0},
      {"quarter of the band", 1.5, 1.0, 1.0, 8.0, 2.0, 6.0},
      {"middle of the band", 1.0, 1.0, 1.0, 8.0, 4.0, 4.0},
      {"lower edge all snow", 0.0, 1.0, 1.0, 8.0, 8.0, 0.0},
      {"cold", -10.0, 1.0, 1.0, 8.0, 8.0, 0.0},
      {"no band, at threshold", 1.0, 1.0, 0.0, 8.0, 8.0, 0.0},
      {"no band, just above", 1.0 + 1e-12, 1.0, 0.0, 8.0, 0.0, 8.0},
      {"no precipitation", 1.0, 1.0, 1.0, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const cs::SnowRainSplit split = cs::SplitRainSnow(c.T, c.T0R, c.tz, c.P);
    EXPECT_NEAR(split.snow, c.snow, 1e-12);
    EXPECT_NEAR(split.rain, c.rain, 1e-12);
    // Holds in every case, so no water is lost or gained at the edges of the band.
    EXPECT_NEAR(split.snow + split.rain, c.P, 1e-12);
  }
}

TEST(CanopySnowFunctions, VapourPressureAndLongwaveCloudFactors) {
  // Water branch at and above 273.15 K, ice branch below.
  EXPECT_NEAR(cs::VapourPressure(273.15, 100.0), 6.112, 1e-12);
  // At 10 degrees above 273.15 K the divisor is 243.12 + 10; on the ice branch below it is 272.62
  // - 10.
  EXPECT_NEAR(cs::VapourPressure(283.15, 50.0), 0.5 * 6.112 * std::exp(17.62 * 10.0 / 253.12), 1e-12);
  EXPECT_NEAR(cs::VapourPressure(263.15, 100.0), 6.112 * std::exp(22.46 * -10.0 / 262.62), 1e-12);

  struct Case {
    const char* name;
    double P, N, k;
  };
  // Precipitation takes precedence over cloud cover: with a cover of just 0.1 the factor is 0.24
  // and not the clear-sky 0.08. With a cover of 0 the cloud term vanishes whatever the factor is.
  const std::vector<Case> cases = {
      {"precipitation", 0.1, 0.1, 0.24}, {"overcast", 0.0, 0.6, 0.2}, {"clear", 0.0, 0.2, 0.08},
      {"broken", 0.0, 0.4, 0.17},        {"night, no clouds", 0.0, 0.0, 0.08},
  };
  const double T = 270.0;
  const double e = cs::VapourPressure(T, 80.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double expected = 5.67e-8 * std::pow(T, 4) * (0.61 + 0.05 * std::sqrt(e)) * (1.0 + c.k * c.N * c.N);
    EXPECT_NEAR(cs::LongwaveRadiation(T, 80.0, c.P, c.N), expected, 1e-9);
  }
}

TEST(CanopySnowFunctions, AgeSnowAlbedoTable) {
  struct Case {
    const char* name;
    double albedo, age, S, T, dt, albedoOut, ageOut;
  };
  // Fresh snow sets the albedo to 0.1 + 0.7 = 0.8 and restarts the age, which then grows by the
  // step, so an hourly step ends at 1 / 24 day. Decay moves the albedo towards 0.1, at a rate of
  // 0.3 per day when warm and 0.1 when cold. Whether it decays depends on the age before the step,
  // which is why age 0 keeps its albedo.
  const std::vector<Case> cases = {
      {"1 mm in an hour renews", 0.3, 5.0, 1.0, 260.0, 3600.0, 0.8, 1.0 / 24.0},
      {"0.5 mm in an hour is not fresh snow", 0.3, 0.0, 0.5, 260.0, 3600.0, 0.3, 1.0 / 24.0},
      {"warm decay", 0.5, 1.0, 0.0, 275.16, 3600.0, 0.1 + 0.4 * std::exp(-0.3 / 24.0), 1.0 + 1.0 / 24.0},
      {"cold decay", 0.5, 1.0, 0.0, 273.0, 86400.0, 0.1 + 0.4 * std::exp(-0.1), 2.0},
      {"age 0 does not decay", 0.5, 0.0, 0.0, 275.16, 3600.0, 0.5, 1.0 / 24.0},
      {"at the smallest albedo", 0.1, 3.0, 0.0, 275.16, 3600.0, 0.1, 3.0 + 1.0 / 24.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The function updates albedo and age in place, so it gets copies and the table stays
    // constant.
    double albedo = c.albedo;
    double age = c.age;
    cs::AgeSnowAlbedo(albedo, age, 0.1, 0.7, 0.3, 0.1, c.S, c.T, c.dt);
    EXPECT_NEAR(albedo, c.albedoOut, 1e-12);
    EXPECT_NEAR(age, c.ageOut, 1e-12);
  }
}

TEST(CanopySnowFunctions, RadiationHeatAndResistance) {
  // No leaves: the canopy neither absorbs short wave nor exchanges long wave.
  EXPECT_EQ(cs::CanopyShortwaveAbsorbed(0.0, 500.0, 0.2, 0.8), 0.0);
  EXPECT_EQ(cs::CanopyLongwaveNet(0.0, 270.0, 280.0, 300.0), 0.0);
  // Without snow below only the direct absorption remains.
  const double tau = std::exp(-0.41 * 2.0);
  EXPECT_NEAR(cs::CanopyShortwaveAbsorbed(2.0, 500.0, 0.2, 0.0), 0.8 * 500.0 * (1.0 - tau), 1e-12);
  // A surface temperature of -9999 counts as 273.16 K.
  EXPECT_DOUBLE_EQ(cs::CanopyLongwaveNet(2.0, -9999.0, 270.0, 300.0),
                   cs::CanopyLongwaveNet(2.0, 273.16, 270.0, 300.0));
  // Calm air counts as 0.01 m/s.
  EXPECT_DOUBLE_EQ(cs::AerodynamicResistance(10.0, 0.0), cs::AerodynamicResistance(10.0, 0.01));
  // For a canopy of 10 m, 6.7 and 1.23 are 0.67 and 0.123 of its height. The 0.32 in the next
  // check is 0.4 squared times the wind speed of 2 m/s.
  const double lnz = std::log((15.0 - 6.7) / 1.23);
  EXPECT_NEAR(cs::AerodynamicResistance(10.0, 2.0), lnz * lnz / 0.32, 1e-12);
  // The flux is positive when the first temperature is the higher one; here the difference is 5 K.
  EXPECT_NEAR(cs::SensibleHeatFlux(10.0, 1.257, 1005.0, 275.0, 270.0, 2.0),
              1.257 * 1005.0 * 5.0 / (lnz * lnz / 0.32), 1e-9);
  // One kelvin of warming stores 47880 J/m2, which spread over 3600 s gives 13.3 W/m2. A shorter
  // step makes this term larger, which the solver test below uses.
  EXPECT_NEAR(cs::CanopyHeatStorage(271.0, 270.0, 4.0, 10.0, 3600.0), (10080.0 + 37800.0) / 3600.0, 1e-12);
  // Melt: temperature and radiation parts, whole seconds.
  EXPECT_NEAR(cs::CanopySnowMeltRate(3600, 275.16, 0.5, 100.0, 0.0, 0.025, 0.005), 0.05 + 0.25, 1e-12);
  // At 273.16 K the temperature part is zero, and the factor of 1.0 removes the radiation part, so
  // nothing melts.
  EXPECT_NEAR(cs::CanopySnowMeltRate(3600, 273.16, 1.0, 100.0, 50.0, 0.025, 0.005), 0.0, 1e-15);
}

TEST(CanopySnowState, DefaultsOfTheRecord) {
  // Other tests set only some fields and rely on these defaults, such as the leaf area index of 4
  // in the melt test. A changed default therefore shifts their expected numbers too.
  const cs::CanopySnowState s;
  EXPECT_EQ(s.airTemperature, 273.16);
  EXPECT_EQ(s.relativeHumidity, 90.0);
  EXPECT_EQ(s.longwaveIn, 316.0);
  EXPECT_EQ(s.timeStep, 3600.0);
  EXPECT_EQ(s.leafAreaIndex, 4.0);
  EXPECT_EQ(s.canopyHeight, 10.0);
  EXPECT_EQ(s.canopySnowAlbedo, 0.2);
  EXPECT_EQ(s.canopyAlbedo, 0.1);
  EXPECT_EQ(s.groundSnowAlbedo, 0.75);
  EXPECT_EQ(s.previousCanopyTemperature, 273.15);
  EXPECT_EQ(s.openAirTemperature, 272.16);
  EXPECT_EQ(s.openRelativeHumidity, 0.0);
  EXPECT_EQ(s.openWindSpeed, 0.0);
  EXPECT_EQ(s.energyResidual, -2000.0);
}

TEST(CanopySnowState, ColdSnowDayInterceptionAndEnergyBalance) {
  cs::CanopySnowState s = ColdSnowDay();
  const cs::CanopySnowState before = s;
  s.InterceptSnow();

  // With this closure the crown air moves away from the open air: 0.952025 * 5 / 3 K = 1.586709 K,
  // which lifts 268.16 K to 269.746709 K.
  const double closure = 0.55 + 0.29 * std::log(4.0);
  EXPECT_NEAR(closure, 0.952025, 5e-7);
  EXPECT_NEAR(s.canopySnowLoad, 5.340047, 5e-7);
  // The catch levels off as snowfall grows and cannot exceed 0.7 * 17.6 = 12.32 mm. Of the 10 mm,
  // 5.340047 stay in the crowns and the remaining 4.659953 are the snowfall checked next.
  EXPECT_NEAR(s.canopySnowLoad, 0.7 * 17.6 * (1.0 - std::exp(-10.0 / 17.6)), 1e-12);
  EXPECT_NEAR(s.snowfall, 4.659953, 5e-7);
  EXPECT_NEAR(s.airTemperature, 269.746709, 5e-7);
  EXPECT_NEAR(s.windSpeed, 0.473856, 5e-7);
  EXPECT_EQ(s.sublimation, 0.0);
  // EXPECT_EQ takes -0 and +0 as equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(s.sublimation)) << "sublimation must be +0, not -0";
  // 10 mm in a day are about 0.42 mm/h, which is too little to count as fresh snow. The albedo
  // keeps its default of 0.2 and the age just grows by one day.
  EXPECT_NEAR(s.canopySnowAlbedo, 0.2, 1e-15);
  EXPECT_NEAR(s.canopySnowAge, 1.0, 1e-15);
  // Interception replaces air temperature and wind speed by crown values, so the open-air values
  // are kept in separate fields. The solver needs them later for the incoming long-wave radiation.
  EXPECT_EQ(s.openAirTemperature, 268.16);
  EXPECT_EQ(s.openRelativeHumidity, 100.0);
  EXPECT_EQ(s.openWindSpeed, 2.0);
  EXPECT_EQ(s.relativeHumidity, 100.0);
  EXPECT_EQ(s.drip, 0.0);
  ExpectCanopyWaterBalance(before, s);

  PrepareEnergyBalance(s);
  cs::SolveCanopyTemperature(s);
  EXPECT_NEAR(s.canopyTemperature, 267.620850, 5e-7);
  EXPECT_NEAR(s.energyResidual, 0.418361, 5e-7);
  EXPECT_LT(std::fabs(s.energyResidual), 1.0);
  // Measured against the open air, not the crown air: 267.620850 - 268.16 = -0.539150.
  EXPECT_NEAR(s.canopyAirDifference, -0.539150, 5e-7);
  EXPECT_NEAR(s.longwaveIn, 265.988653, 5e-7);
  // The 13th midpoint of 240..350 K is an odd multiple of 110/2^13.
  const double k = (s.canopyTemperature - 240.0) * 8192.0 / 110.0;
  // Here k is 2057. An even value would already have been a midpoint of an earlier halving, so
  // being whole and odd fixes the number of halvings at 13.
  EXPECT_EQ(k, std::round(k));
  EXPECT_EQ(static_cast<long>(std::round(k)) % 2, 1);
}

TEST(CanopySnowState, MeltInTheCanopy) {
  cs::CanopySnowState s;
  s.airTemperature = 275.16;
  s.recentMeanTemperature = 274.16;
  s.temperatureOffset = 1.0 / 3.0;
  s.relativeHumidity = 70.0;
  s.shortwave = 400.0;
  s.windSpeed = 1.0;
  s.timeStep = 3600.0;
  s.previousSnowLoad = 5.0;
  s.canopySnowAlbedo = 0.5;
  s.canopySnowAge = 1.0;
  s.cloudCover = 0.3;
  const cs::CanopySnowState before = s;
  s.InterceptSnow();

  EXPECT_NEAR(s.airTemperature, 274.652253, 5e-7);
  EXPECT_NEAR(s.sublimation, 0.111305, 5e-7);
  EXPECT_NEAR(s.drip, 0.233214, 5e-7);
  EXPECT_NEAR(s.unloadedSnow, 0.536392, 5e-7);
  EXPECT_NEAR(s.unloadedSnow, 2.3 * s.drip, 1e-12);
  // What is left of the 5 mm once sublimation, drip and unloaded snow are gone: 5 - 0.111305 -
  // 0.233214 - 0.536392 = 4.119089.
  EXPECT_NEAR(s.canopySnowLoad, 4.119089, 5e-7);
  EXPECT_EQ(s.relativeHumidity, 100.0);
  // Warm decay over one hour: 0.1 + 0.4 * exp(-0.3 / 24).
  EXPECT_NEAR(s.canopySnowAlbedo, 0.495031, 5e-7);
  EXPECT_NEAR(s.snowfall, s.unloadedSnow, 1e-12);  // no snowfall: only the unloaded snow reaches the ground
  EXPECT_NEAR(s.rainfall, s.drip, 1e-12);
  // The exponent is 0.41 times the leaf area index of 4, so less than a fifth of the short-wave
  // radiation passes the crowns.
  EXPECT_NEAR(s.shortwave, 400.0 * std::exp(-1.64), 1e-12);
  ExpectCanopyWaterBalance(before, s);
}

TEST(CanopySnowState, InterceptionEdgeCases) {
  struct Case {
    const char* name;
    double T, S, L, G, rh, LAI, dt;
    double load, sublimation, albedo, age;  // negative: not checked
  };
  // Albedo and age follow the load at the end of the step: a canopy left empty falls back to 0.1
  // and age 0 even if 5 mm of snow fell. With 2 mm still held, the same snowfall renews the albedo
  // to 0.8. In the last case ten sunny days could take far more than the 0.01 mm available, so
  // sublimation equals the load and the canopy ends empty.
  const std::vector<Case> cases = {
      // Fresh snow above 0.5 mm/h renews the albedo to 0.1 + 0.7.
      {"fresh snow renews albedo", 265.0, 2.0, 0.0, 0.0, 100.0, 4.0, 3600.0, -1, 0.0, 0.8, 1.0 / 24.0},
      // An empty canopy without snowfall returns to the smallest albedo.
      {"empty canopy", 265.0, 0.0, 0.0, 300.0, 60.0, 4.0, 3600.0, 0.0, 0.0, 0.1, 0.0},
      // No leaves: nothing is caught, nothing sublimates, no NaN.
      {"no leaves", 265.0, 5.0, 0.0, 300.0, 60.0, 0.0, 3600.0, 0.0, 0.0, 0.1, 0.0},
      {"no leaves keeps old load", 265.0, 5.0, 2.0, 300.0, 60.0, 0.0, 3600.0, 2.0, 0.0, 0.8, 1.0 / 24.0},
      {"negative LAI", 265.0, 5.0, 2.0, 300.0, 60.0, -1.0, 3600.0, 2.0, 0.0, 0.8, 1.0 / 24.0},
      // Dry sunny air sublimates, but never more than the load.
      {"sublimation limited to load", 250.0, 0.0, 0.01, 1000.0, 5.0, 4.0, 864000.0, 0.0, 0.01, 0.1, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cs::CanopySnowState s;
    s.airTemperature = c.T;
    s.recentMeanTemperature = c.T;
    s.snowfall = c.S;
    s.precipitation = c.S;
    s.previousSnowLoad = c.L;
    s.shortwave = c.G;
    s.relativeHumidity = c.rh;
    s.leafAreaIndex = c.LAI;
    s.timeStep = c.dt;
    s.windSpeed = 1.0;
    const cs::CanopySnowState before = s;
    s.InterceptSnow();
    if (c.load >= 0.0) {
      EXPECT_NEAR(s.canopySnowLoad, c.load, 1e-12);
    }
    EXPECT_NEAR(s.sublimation, c.sublimation, 1e-12);
    EXPECT_GE(s.sublimation, 0.0);
    EXPECT_NEAR(s.canopySnowAlbedo, c.albedo, 1e-12);
    EXPECT_NEAR(s.canopySnowAge, c.age, 1e-12);
    // The logarithm of a leaf area index of 0 is minus infinity and that of a negative one is NaN,
    // so these cases would show here if such a value reached the state.
    EXPECT_FALSE(std::isnan(s.airTemperature) || std::isnan(s.windSpeed) || std::isnan(s.longwaveIn) ||
                 std::isnan(s.relativeHumidity) || std::isnan(s.snowfall));
    ExpectCanopyWaterBalance(before, s);
  }
}

TEST(CanopySnowState, SolverWithoutSignChangeKeepsAirTemperature) {
  struct Case {
    const char* name;
    double previousCanopyTemperature, timeStep, canopyHeight;
  };
  const std::vector<Case> cases = {
      // The heat released by a canopy cooling from 1000 K keeps the residual positive.
      {"same sign at 240 and 350 K", 1000.0, 60.0, 10.0},
      // A low canopy is handled like an unbracketed balance, not left at 350 K.
      {"canopy of 3 m", -1.0, -1.0, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cs::CanopySnowState s = ColdSnowDay();
    s.InterceptSnow();
    PrepareEnergyBalance(s);
    // Negative entries in the table keep the value prepared above.
    if (c.previousCanopyTemperature > 0.0) s.previousCanopyTemperature = c.previousCanopyTemperature;
    if (c.timeStep > 0.0) s.timeStep = c.timeStep;
    s.canopyHeight = c.canopyHeight;
    // Shows that the residual has the same sign at both ends of the search range, so that halving
    // has no root to close in on. The canopy of 3 m is refused for its height, whatever the signs
    // are.
    if (c.canopyHeight > 3.0) {
      s.canopyTemperature = 240.0;
      EXPECT_GT(s.EnergyResidual(), 0.0);
      s.canopyTemperature = 350.0;
      EXPECT_GT(s.EnergyResidual(), 0.0);
    }
    cs::SolveCanopyTemperature(s);
    // 666 marks a balance that was not solved. The canopy then takes the crown air temperature,
    // and the difference is still formed against the open air.
    EXPECT_EQ(s.energyResidual, 666.0);
    EXPECT_EQ(s.canopyTemperature, s.airTemperature);
    EXPECT_EQ(s.canopyAirDifference, s.airTemperature - s.openAirTemperature);
    const double open = cs::LongwaveRadiation(s.openAirTemperature, s.openRelativeHumidity, s.precipitation,
                                              s.cloudCover);
    // Share of the sky covered by crowns, 0.752025 for a leaf area index of 4. That part radiates
    // at the crown air temperature, with 5.5566e-8 being 0.98 * 5.67e-8, and the rest is open-sky
    // radiation. The long-wave input is thus set even when no solution was found.
    const double c2 = 0.35 + 0.29 * std::log(4.0);
    EXPECT_NEAR(s.longwaveIn, (1.0 - c2) * open + c2 * 5.5566e-8 * std::pow(s.airTemperature, 4), 1e-9);
  }
}

}  // namespace canopy_snow_kernels_test
