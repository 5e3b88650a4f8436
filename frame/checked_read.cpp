/*
 * Tests numbers against a domain and words the refusal when one falls outside it. CheckedValue
 * asks the domain first; on failure the texts for the value and the domain are built and
 * RefuseValue raises the fatal entry, which does not return. The text scanners come before that
 * step: they turn characters into a double and leave nan and inf for the domain test to refuse. No
 * state is kept between calls.
 */
#include "frame/checked_read.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "frame/model_error.h"

bool ValueDomain::Contains(double value) const noexcept
{
    // Written so that NaN fails every test.
    if (!std::isfinite(value)) return false;
    // An open bound excludes itself: 0 fails in (0, inf) but passes in [0, 1].
    if (!(lowerOpen ? value > lower : value >= lower)) return false;
    if (!(upperOpen ? value < upper : value <= upper)) return false;
    return !whole || value == std::floor(value);
}

std::string NumberText(double value)
{
    // Handled apart because a NaN's sign or kind could otherwise show up in the text.
    if (std::isnan(value)) return "nan";
    // The shortest form of a double needs at most 24 characters, so the conversion cannot run out
    // of room and its error code is not tested.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string DescribeDomain(const ValueDomain& domain)
{
    std::string text = domain.whole ? "a whole number" : "a finite number";
    const bool hasLower = std::isfinite(domain.lower);
    const bool hasUpper = std::isfinite(domain.upper);
    if (hasLower && hasUpper) {
        text += domain.lowerOpen ? " in (" : " in [";
        text += NumberText(domain.lower) + ", " + NumberText(domain.upper);
        text += domain.upperOpen ? ")" : "]";
    } else if (hasLower) {
        text += (domain.lowerOpen ? " above " : " not below ") + NumberText(domain.lower);
    } else if (hasUpper) {
        text += (domain.upperOpen ? " below " : " not above ") + NumberText(domain.upper);
    }
    return text;
}

void RefuseValue(DiagStream* log, int code, const ValuePlace& place, std::string_view key, std::string_view valueText,
                 std::string_view expected)
{
    const std::string_view comma = !place.file.empty() && !place.where.empty() ? ", " : "";
    fatal(log, code, "error in ", place.file, comma, place.where, ": \"", key, "\" is ", valueText, "; it must be ",
          expected);
}

double CheckedValue(DiagStream* log, int code, const ValuePlace& place, std::string_view key, double value,
                    const ValueDomain& domain)
{
    if (!domain.Contains(value)) RefuseValue(log, code, place, key, NumberText(value), DescribeDomain(domain));
    return value;
}

void CheckedOrder(DiagStream* log, int code, const ValuePlace& place, std::string_view lowKey, double low,
                  std::string_view highKey, double high)
{
    // A NaN on either side makes this comparison false, so it is refused too.
    if (low <= high) return;
    const std::string expected = "not above \"" + std::string(highKey) + "\" (" + NumberText(high) + ")";
    RefuseValue(log, code, place, lowKey, NumberText(low), expected);
}

size_t ScanNumberText(std::string_view text, double& value)
{
    // strtod reads what "%lf" reads; it needs a terminated copy, and a copy
    // of at most one line is cheap where numbers are read.
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    if (start == text.size()) return 0;
    const std::string copy(text.substr(start));
    char* end = nullptr;
    const double parsed = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return 0;
    value = parsed;
    // The skipped blanks count as used: " 12 x" gives 1 + 2 = 3.
    return start + static_cast<size_t>(end - copy.c_str());
}

bool ParseNumberText(std::string_view token, double& value)
{
    if (token.empty() || std::isspace(static_cast<unsigned char>(token.front()))) return false;
    double parsed = 0.0;
    // Text left over after the number fails the token: "12abc" uses 2 of 5 characters.
    if (ScanNumberText(token, parsed) != token.size()) return false;
    value = parsed;
    return true;
}

std::string_view KeyOfLabel(std::string_view label)
{
    const auto trim = [](std::string_view s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
        return s;
    };
    std::string_view key = trim(label);
    // At most one word is dropped, and only with the blank before it, so "margin" keeps its "in".
    for (const std::string_view word : {" for", " in", " of", " from"}) {
        if (key.size() > word.size() && key.substr(key.size() - word.size()) == word) {
            key = trim(key.substr(0, key.size() - word.size()));
            break;
        }
    }
    // Still a view into `label`, valid only as long as the label's characters are.
    return key;
}
