// The range checks of numbers read from the snow model's sections
// ("[snow_model]", "[ice_firn]"): a value that no physics allows stops the
// start-up (17), naming the section, the label the value was read under and
// the value.
#pragma once

#include <string_view>

class DiagStream;

// What a value must be: a finite number; also not below 0; also at most 1.
enum class ValueRange { Finite, NotNegative, Fraction };

// Stops (17) when `value`, read under `label` in `section`, is outside
// `range`; `position` (from 1) is its place on a line of several values, 0
// for none.
void CheckSectionValue(DiagStream* log, std::string_view section, const char* label, double value, ValueRange range,
                       int position = 0);
