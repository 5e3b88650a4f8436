// The fourteen snow methods, the first value of "[snow_model]" after the
// section head. The number is parsed once, when the section is read;
// everything after that asks the enum or the traits made from it.
//
//   method  melt                    slides  deposition_index  other inputs
//    1      temperature index       -       -
//    2      temperature-wind index  -       -                 wind
//    3      rain on snow            -       -                 wind (vapour pressure over ice)
//    4      rain on snow            -       -                 wind, vapor_pressure
//    5      energy balance          -       -                 wind, humidity, radiation, cloudiness
//    6      energy balance          yes     -                 as 5
//    7      energy balance          yes     yes               as 5
//    8      temperature index       yes     -
//    9      temperature index       yes     yes
//   10      temperature index       -       yes
//   11      energy balance          -       yes               as 5
//   12      temperature-wind index  yes     -                 wind
//   13      temperature-wind index  -       yes               wind
//   14      temperature-wind index  yes     yes               wind
//
// Methods above 4 read the extra block of "[snow_model]" (snow temperature
// and slide outputs, slide and long-wave parameters).
#pragma once

#include <optional>

#include "snow/snowcell_kernels.h"

enum class SnowMethod {
    TemperatureIndex = 1,
    TemperatureWind = 2,
    RainOnSnow = 3,
    RainOnSnowVapourPressure = 4,
    EnergyBalance = 5,
    EnergyBalanceSlides = 6,
    EnergyBalanceSlidesDeposition = 7,
    TemperatureIndexSlides = 8,
    TemperatureIndexSlidesDeposition = 9,
    TemperatureIndexDeposition = 10,
    EnergyBalanceDeposition = 11,
    TemperatureWindSlides = 12,
    TemperatureWindDeposition = 13,
    TemperatureWindSlidesDeposition = 14,
};

// The method of a section's number; none outside 1..14.
constexpr std::optional<SnowMethod> ParseSnowMethod(int number)
{
    if (number < 1 || number > 14) return std::nullopt;
    return static_cast<SnowMethod>(number);
}

// The permafrost thaw of "[permafrost]": one method so far, the thaw depth
// growing with alpha * sqrt(time since the snow left).
enum class PermafrostMethod {
    AlphaSqrtTime = 1,
};

// The permafrost method of a section's number; none but 1.
constexpr std::optional<PermafrostMethod> ParsePermafrostMethod(int number)
{
    if (number != 1) return std::nullopt;
    return PermafrostMethod::AlphaSqrtTime;
}

// What a snow method asks for beyond the temperature-index basics.
struct SnowMethodTraits {
    snowcell::MeltFamily family = snowcell::MeltFamily::TemperatureIndex;
    bool extraBlock = false;      // the slide and radiation block of "[snow_model]"
    bool energyBalance = false;   // snow temperatures, cloudiness, EnergyBalance
    bool slides = false;          // slide grids and statistics
    bool depositionIndex = false;
    bool vaporPressure = false;
    bool wind = false;            // a wind input
};

constexpr SnowMethodTraits TraitsOfSnowMethod(SnowMethod method)
{
    using F = snowcell::MeltFamily;
    const auto traits = [](F family, bool extraBlock, bool slides, bool deposition) {
        SnowMethodTraits t;
        t.family = family;
        t.extraBlock = extraBlock;
        t.energyBalance = family == F::EnergyBalance;
        t.slides = slides;
        t.depositionIndex = deposition;
        t.wind = family != F::TemperatureIndex;
        return t;
    };
    SnowMethodTraits t;
    //                                                       family         extra  slides deposition
    switch (method) {
        case SnowMethod::TemperatureIndex:                 t = traits(F::TemperatureIndex, false, false, false); break;
        case SnowMethod::TemperatureWind:                  t = traits(F::TemperatureWind, false, false, false); break;
        case SnowMethod::RainOnSnow:                       t = traits(F::RainOnSnow, false, false, false); break;
        case SnowMethod::RainOnSnowVapourPressure:         t = traits(F::RainOnSnow, false, false, false); break;
        case SnowMethod::EnergyBalance:                    t = traits(F::EnergyBalance, true, false, false); break;
        case SnowMethod::EnergyBalanceSlides:              t = traits(F::EnergyBalance, true, true, false); break;
        case SnowMethod::EnergyBalanceSlidesDeposition:    t = traits(F::EnergyBalance, true, true, true); break;
        case SnowMethod::TemperatureIndexSlides:           t = traits(F::TemperatureIndex, true, true, false); break;
        case SnowMethod::TemperatureIndexSlidesDeposition: t = traits(F::TemperatureIndex, true, true, true); break;
        case SnowMethod::TemperatureIndexDeposition:       t = traits(F::TemperatureIndex, true, false, true); break;
        case SnowMethod::EnergyBalanceDeposition:          t = traits(F::EnergyBalance, true, false, true); break;
        case SnowMethod::TemperatureWindSlides:            t = traits(F::TemperatureWind, true, true, false); break;
        case SnowMethod::TemperatureWindDeposition:        t = traits(F::TemperatureWind, true, false, true); break;
        case SnowMethod::TemperatureWindSlidesDeposition:  t = traits(F::TemperatureWind, true, true, true); break;
    }
    t.vaporPressure = method == SnowMethod::RainOnSnowVapourPressure;
    return t;
}
