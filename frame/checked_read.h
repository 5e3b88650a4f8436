// Checked reads: the one family through which a reader takes a number from a
// control-file section, a table entry, a rule or a text line. Every number
// has a domain (ValueDomain): it is always finite, may have a lower and an
// upper bound (each open or closed) and may have to be whole. A value
// outside its domain stops the run with one FATAL entry that names the
// file, the section or entry, the key and the value, with the reader's own
// code:
//
//   FATAL: error in control file run.ctl.intern, [snow_model]: "ALBsnow_min"
//          is nan; it must be a finite number in [0, 1]
//
// (one line in the log). A non-finite value is never "absent": a key that
// is present with "nan" or "inf" is refused like any other value outside
// its domain. Whole numbers (counts, codes, switches, iteration limits) are
// read as numbers and tested before any cast, so "2.5" or "1e12" for an int
// is refused instead of truncated or undefined.
//
// The control-file reads (ControlFile::ReadChecked, ScanChecked and
// modelobject::ReadChecked) keep ReadValue's entry and code 17 for a value
// that cannot be read at all; the domain test follows. Readers of other
// files parse with ScanNumberText / ParseNumberText and test with
// CheckedValue / CheckedWhole, passing their own code.
//
// Nothing here allocates in a cell loop: these run at start-up and when an
// input line is read.
#pragma once

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

class DiagStream;

struct ValueDomain {
    double lower = -HUGE_VAL;  // -inf: no lower bound
    bool lowerOpen = false;    // the bound itself excluded
    double upper = HUGE_VAL;   // +inf: no upper bound
    bool upperOpen = false;
    bool whole = false;  // a whole number

    // Any finite number.
    static constexpr ValueDomain Finite() { return {}; }
    // [bound, inf), (bound, inf), (-inf, bound], (-inf, bound).
    static constexpr ValueDomain AtLeast(double bound) { return Finite().AndAtLeast(bound); }
    static constexpr ValueDomain Above(double bound) { return Finite().AndAbove(bound); }
    static constexpr ValueDomain AtMost(double bound) { return Finite().AndAtMost(bound); }
    static constexpr ValueDomain Below(double bound) { return Finite().AndBelow(bound); }
    // [low, high].
    static constexpr ValueDomain Between(double low, double high) { return AtLeast(low).AndAtMost(high); }
    // [0, inf): thicknesses, capacities, conductivities, LAI, amounts.
    static constexpr ValueDomain NotNegative() { return AtLeast(0.0); }
    // (0, inf): what a reader divides by, recession constants, time steps.
    static constexpr ValueDomain Positive() { return Above(0.0); }
    // [0, 1]: fractions, albedos, shares.
    static constexpr ValueDomain Fraction() { return Between(0.0, 1.0); }
    // A whole number (within the target type's range when read into one).
    static constexpr ValueDomain WholeNumber() { return Finite().AsWhole(); }
    // A whole number in [low, high]: switches, methods, counts.
    static constexpr ValueDomain Whole(double low, double high) { return Between(low, high).AsWhole(); }

    // The same domain narrowed by one more bound, or made whole.
    constexpr ValueDomain AndAtLeast(double bound) const { return WithLower(bound, false); }
    constexpr ValueDomain AndAbove(double bound) const { return WithLower(bound, true); }
    constexpr ValueDomain AndAtMost(double bound) const { return WithUpper(bound, false); }
    constexpr ValueDomain AndBelow(double bound) const { return WithUpper(bound, true); }
    constexpr ValueDomain AsWhole() const
    {
        ValueDomain d = *this;
        d.whole = true;
        return d;
    }

    // True when `value` is finite, within the bounds and whole if asked.
    // NaN fails every test.
    bool Contains(double value) const noexcept;

private:
    constexpr ValueDomain WithLower(double bound, bool open) const
    {
        ValueDomain d = *this;
        if (bound > d.lower || (bound == d.lower && open)) {
            d.lower = bound;
            d.lowerOpen = open;
        }
        return d;
    }
    constexpr ValueDomain WithUpper(double bound, bool open) const
    {
        ValueDomain d = *this;
        if (bound < d.upper || (bound == d.upper && open)) {
            d.upper = bound;
            d.upperOpen = open;
        }
        return d;
    }
};

// "a finite number", "a finite number above 0", "a finite number in [0, 1]",
// "a whole number in [1, 2147483647]", ...
std::string DescribeDomain(const ValueDomain& domain);

// The shortest text that reads back as `value`: "0.3", "1e+300", "nan",
// "-inf".
std::string NumberText(double value);

// Where a value was read: the file as the message names it ("control file
// run.ctl.intern", "land-use table landuse.tab") and the section or entry
// ("[snow_model]", "entry 3, code 5"). Either may be empty.
struct ValuePlace {
    std::string_view file;
    std::string_view where;
};

// "error in <file>, <where>: \"<key>\" is <value>; it must be <expected>",
// code `code` (an empty file or place and its comma left out).
[[noreturn]] void RefuseValue(DiagStream* log, int code, const ValuePlace& place, std::string_view key,
                              std::string_view valueText, std::string_view expected);

// `value` when it lies in `domain`; otherwise RefuseValue with the domain's
// description.
double CheckedValue(DiagStream* log, int code, const ValuePlace& place, std::string_view key, double value,
                    const ValueDomain& domain);

// The domain narrowed to the whole numbers an integer type holds.
template <typename Int>
constexpr ValueDomain WholeIn(const ValueDomain& domain)
{
    return domain.AsWhole()
        .AndAtLeast(static_cast<double>(std::numeric_limits<Int>::min()))
        .AndAtMost(static_cast<double>(std::numeric_limits<Int>::max()));
}

// `value` as an Int when it is a whole number in `domain` and in Int's
// range (tested before the cast); otherwise RefuseValue.
template <typename Int>
Int CheckedWhole(DiagStream* log, int code, const ValuePlace& place, std::string_view key, double value,
                 const ValueDomain& domain)
{
    return static_cast<Int>(CheckedValue(log, code, place, key, value, WholeIn<Int>(domain)));
}

// `low` not above `high` (a pair of limits: albedo min and max, a table's
// bounds); otherwise RefuseValue naming both keys: "\"<lowKey>\" is <low>;
// it must not be above \"<highKey>\" (<high>)".
void CheckedOrder(DiagStream* log, int code, const ValuePlace& place, std::string_view lowKey, double low,
                  std::string_view highKey, double high);

// A number at the start of `text` as scanf's "%lf" reads it: leading blanks
// skipped, decimal notation, "nan" and "inf" included (the domain test
// refuses them), an overflow read as inf. Returns the characters used
// (blanks included), 0 when no number starts there.
size_t ScanNumberText(std::string_view text, double& value);

// True when the whole of `token` (no blanks around it) is one number as
// ScanNumberText reads it.
bool ParseNumberText(std::string_view token, double& value);

// The key a control-file label names: the label without blanks at its ends
// and without a last word "for", "in", "of" or "from" that the module name
// completes ("scaling factor for " -> "scaling factor").
std::string_view KeyOfLabel(std::string_view label);
