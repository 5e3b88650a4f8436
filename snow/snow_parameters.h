// The snow model's names and parameters: the output grids and statistics
// "[snow_model]" names, the grids the model registers or binds, and what
// "[snow_model]" and "[permafrost]" hold once read.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "snow/snow_method.h"

// A grid's file name and write code from the control file.
struct SnowGridOutput {
    std::string name;
    int code = 0;
};

// The output grids whose name and write code "[snow_model]" holds.
enum class SnowOutput : std::size_t {
    RainFraction,
    SnowFraction,
    DaysSnow,
    SnowAge,
    SnowcoverOutflow,
    MeltFromSnowcover,
    SnowstorageSolid,
    SnowstorageLiquid,
    SnowStorageTotal,
    Snowtemp,
    Surftemp,
    InputMass,
    MobileMass,
    Deposition,
    Count
};
inline constexpr std::size_t kSnowOutputCount = static_cast<std::size_t>(SnowOutput::Count);

// The statistics files, in the order in which they are created.
enum class SnowStatistic : std::size_t {
    Outflow,
    MeltOnly,
    Storage,
    Days,
    Age,
    Snowfall,
    Rainfall,
    Albedo,
    Snowtemp,
    Surftemp,
    InputMass,
    MobileMass,
    Deposition,
    ThawDepth,
    Count
};
inline constexpr std::size_t kSnowStatisticCount = static_cast<std::size_t>(SnowStatistic::Count);

// The grids the snow model registers (or binds when present).
enum class SnowGrid : std::size_t {
    SnowstorageSolid,
    SnowstorageLiquid,
    SnowStorageTotal,
    DaysSnow,
    SnowAge,
    Snowtemp,
    Surftemp,
    EnergyBalance,
    SnowFraction,
    RainFraction,
    SnowcoverOutflow,
    MeltFromSnowcover,
    SnowFreeDays,
    SnowCoverDays,
    MaxDeposition,
    ElevOrderRow,
    ElevOrderCol,
    InputMass,
    MobileMass,
    Deposition,
    Count
};
inline constexpr std::size_t kSnowGridCount = static_cast<std::size_t>(SnowGrid::Count);

// Read once at start-up from "[snow_model]" and "[permafrost]". transzone
// and T0R live in the contract (GetTranszone, GetT0R).
struct SnowParameters {
    SnowMethod method = SnowMethod::TemperatureIndex;
    double T0 = 0.0;   // [°C] melt threshold
    double CWH = 0.0;  // [-] liquid water held, fraction of the solid storage
    double CRFR = 0.0; // [-] refreezing coefficient
    // Monthly rows: 1..12 January..December, 0 December, 13 January.
    std::array<double, 14> DDF{};  // [mm/(°C d)]
    std::array<double, 14> c0{};   // [mm/(°C d)]
    std::array<double, 14> c1{};   // [mm/(°C d) per m/s]
    double z0 = 0.0;  // [m]
    double RMFMIN = 0.0;
    double RMFMAX = 0.0;
    double ALBsnow_min = 0.0;
    double ALBsnow_max = 0.0;
    int readgrid = 0;  // 1: the state grids are read from their files
    // Methods above 4.
    double maxDepositionSlope = 55.0;  // [deg]
    double maxDepositionFactor = 1.0;
    double minSlideSlope = 30.0;  // [deg]
    double slideMassFrac = 0.01;
    double LWINcorr = 1.0;
    double LWOUTcorr = 1.0;
    double EnBalScaling = 1.0;
    // "[permafrost]".
    PermafrostMethod permafrostMethod = PermafrostMethod::AlphaSqrtTime;
    double minSnowAgeRefreeze = 0.0;  // [d]
    double maxSweSnowFree = 0.0;      // [mm]
    double reducedKsat = 0.0;         // [m/s]

    std::array<SnowGridOutput, kSnowOutputCount> outputs{};
    std::array<SnowGridOutput, kSnowStatisticCount> statistics{};
};

// The seasonal radiation melt factor: mean + halfRange * sin(step * (day + shift)).
struct RadiationMeltFactorConstants {
    double mean = 0.0;
    double halfRange = 0.0;
    double angularStep = 0.017214206;  // [rad/d]
    double dayShift = -80.0;           // [d]
};
