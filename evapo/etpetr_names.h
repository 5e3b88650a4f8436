#pragma once

#include "frame/grid_names.h"

// Grid names the translation units of the evapotranspiration model share.
namespace etpnames {

inline constexpr const char* kSnowEvaporation = gridname::kSnowEvaporation;

}  // namespace etpnames
