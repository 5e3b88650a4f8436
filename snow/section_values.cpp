/*
 * Tests a number in two stages, finite first and then the bounds of its range, and picks the
 * wording of the fatal message in the same switch, so that test and text stay paired.
 */
#include "snow/section_values.h"

#include <cmath>

#include "frame/error_codes.h"
#include "frame/model_error.h"

void CheckSectionValue(DiagStream* log, std::string_view section, const char* label, double value, ValueRange range,
                       int position)
{
    // The bounds alone would let positive infinity pass as not negative, so the bounded cases
    // combine this result with their own test.
    bool valid = std::isfinite(value);
    const char* expected = "a finite number";
    switch (range) {
        case ValueRange::Finite: break;
        case ValueRange::NotNegative:
            valid = valid && value >= 0.0;
            expected = "a finite number not below 0";
            break;
        case ValueRange::Fraction:
            valid = valid && value >= 0.0 && value <= 1.0;
            expected = "a finite number in 0..1";
            break;
    }
    if (valid) return;
    if (position > 0) {
        fatal(log, err::kControlValue, section, ": \"", label, "\" must be ", expected, " (read: ", value,
              " as value ", position, " of its line)");
    }
    fatal(log, err::kControlValue, section, ": \"", label, "\" must be ", expected, " (read: ", value, ")");
}
