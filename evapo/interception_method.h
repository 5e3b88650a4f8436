// The eight interception methods, the first value of "[interception_model]".
// The number is parsed once, when the section is read; everything after
// that asks the enum.
//
// Tens digit: where interception runs and what it holds.
//   0  after snow: the input is the snow cover's outflow, else the precipitation
//   1  before snow: the input is the precipitation, snow takes the throughfall
//   2  as 1, with snow held in the canopy (SCN)
//   3  as 2, with the canopy energy balance (CEB)
// Units digit: what bounds the evaporation of stored water.
//   1  the potential transpiration of the layer
//   2  the potential interception evaporation of the layer
#pragma once

#include <optional>

enum class InterceptionMethod {
    AfterSnowTranspirationBound = 1,
    AfterSnowInterceptionBound = 2,
    BeforeSnowTranspirationBound = 11,
    BeforeSnowInterceptionBound = 12,
    SnowCanopyTranspirationBound = 21,
    SnowCanopyInterceptionBound = 22,
    CanopyEnergyTranspirationBound = 31,
    CanopyEnergyInterceptionBound = 32,
};

// The method of a section's number; none for any other number.
constexpr std::optional<InterceptionMethod> ParseInterceptionMethod(int number)
{
    switch (number) {
        case 1: return InterceptionMethod::AfterSnowTranspirationBound;
        case 2: return InterceptionMethod::AfterSnowInterceptionBound;
        case 11: return InterceptionMethod::BeforeSnowTranspirationBound;
        case 12: return InterceptionMethod::BeforeSnowInterceptionBound;
        case 21: return InterceptionMethod::SnowCanopyTranspirationBound;
        case 22: return InterceptionMethod::SnowCanopyInterceptionBound;
        case 31: return InterceptionMethod::CanopyEnergyTranspirationBound;
        case 32: return InterceptionMethod::CanopyEnergyInterceptionBound;
        default: return std::nullopt;
    }
}

// Interception runs before snow (tens digit 1 to 3): its input is the
// precipitation and snow takes its throughfall.
constexpr bool RunsBeforeSnow(InterceptionMethod method)
{
    switch (method) {
        case InterceptionMethod::AfterSnowTranspirationBound:
        case InterceptionMethod::AfterSnowInterceptionBound:
            return false;
        case InterceptionMethod::BeforeSnowTranspirationBound:
        case InterceptionMethod::BeforeSnowInterceptionBound:
        case InterceptionMethod::SnowCanopyTranspirationBound:
        case InterceptionMethod::SnowCanopyInterceptionBound:
        case InterceptionMethod::CanopyEnergyTranspirationBound:
        case InterceptionMethod::CanopyEnergyInterceptionBound:
            return true;
    }
    return false;
}

// The canopy holds snow (tens digit 2 and 3).
constexpr bool HoldsSnowInCanopy(InterceptionMethod method)
{
    switch (method) {
        case InterceptionMethod::AfterSnowTranspirationBound:
        case InterceptionMethod::AfterSnowInterceptionBound:
        case InterceptionMethod::BeforeSnowTranspirationBound:
        case InterceptionMethod::BeforeSnowInterceptionBound:
            return false;
        case InterceptionMethod::SnowCanopyTranspirationBound:
        case InterceptionMethod::SnowCanopyInterceptionBound:
        case InterceptionMethod::CanopyEnergyTranspirationBound:
        case InterceptionMethod::CanopyEnergyInterceptionBound:
            return true;
    }
    return false;
}

// The canopy temperature comes from its energy balance (tens digit 3).
constexpr bool SolvesCanopyEnergyBalance(InterceptionMethod method)
{
    switch (method) {
        case InterceptionMethod::AfterSnowTranspirationBound:
        case InterceptionMethod::AfterSnowInterceptionBound:
        case InterceptionMethod::BeforeSnowTranspirationBound:
        case InterceptionMethod::BeforeSnowInterceptionBound:
        case InterceptionMethod::SnowCanopyTranspirationBound:
        case InterceptionMethod::SnowCanopyInterceptionBound:
            return false;
        case InterceptionMethod::CanopyEnergyTranspirationBound:
        case InterceptionMethod::CanopyEnergyInterceptionBound:
            return true;
    }
    return false;
}

// The potential transpiration bounds the evaporation (units digit 1);
// otherwise the potential interception evaporation does.
constexpr bool TranspirationBoundsEvaporation(InterceptionMethod method)
{
    switch (method) {
        case InterceptionMethod::AfterSnowTranspirationBound:
        case InterceptionMethod::BeforeSnowTranspirationBound:
        case InterceptionMethod::SnowCanopyTranspirationBound:
        case InterceptionMethod::CanopyEnergyTranspirationBound:
            return true;
        case InterceptionMethod::AfterSnowInterceptionBound:
        case InterceptionMethod::BeforeSnowInterceptionBound:
        case InterceptionMethod::SnowCanopyInterceptionBound:
        case InterceptionMethod::CanopyEnergyInterceptionBound:
            return false;
    }
    return false;
}
