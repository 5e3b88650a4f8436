#pragma once

// Grid names the translation units of the evapotranspiration model share.
namespace etpnames {

inline constexpr const char* kSnowEvaporation = "snow_evaporation";

}  // namespace etpnames
