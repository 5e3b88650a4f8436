/*
 * Gathers a brace block from the control file into one string and picks typed values for keys out
 * of it. ReadBraceBlock joins the lines, SplitBraces cuts one braced part off the front of that
 * string, and the getters search whatever text they are handed. Single values come from the first
 * occurrence of a key and a missing key throws; lists come from the last occurrence and a missing
 * key yields 0. Nothing is remembered between calls except the position in the control file and
 * the text SplitBraces shortens, so the order of those calls matters.
 */
#include "output/rule_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <system_error>

#include "frame/control_file.h"
#include "frame/string_helpers.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

// The value text of the key found at `at`.
std::string_view ValueText(std::string_view text, std::size_t at)
{
    // The value lies between the equals sign and the semicolon: "skiprows = 4; format" gives " 4".
    // Without a semicolon it runs to the end of the text.
    const std::size_t equals = text.find('=', at);
    const std::size_t semicolon = text.find(';', at);
    if (equals == std::string_view::npos) {
        return text.substr(at, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - at);
    }
    if (semicolon == std::string_view::npos || semicolon < equals) return text.substr(equals + 1);
    return text.substr(equals + 1, semicolon - equals - 1);
}

std::string_view FirstValueText(std::string_view text, std::string_view key)
{
    // A plain substring search: a key that is part of a longer word matches there too, so "grid"
    // is also found in "grid-ID".
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) throw RuleTextError("key \"" + std::string(key) + "\" not found");
    return ValueText(text, at);
}

bool IsBlank(std::string_view value) { return value.find_first_not_of(kWhiteSpace) == std::string_view::npos; }

// The text after leading white space and an optional sign; `negative` tells
// which sign was read.
std::string_view AfterSign(std::string_view value, bool& negative)
{
    const std::size_t start = value.find_first_not_of(kWhiteSpace);
    value = start == std::string_view::npos ? std::string_view{} : value.substr(start);
    negative = !value.empty() && value.front() == '-';
    if (!value.empty() && (value.front() == '-' || value.front() == '+')) value.remove_prefix(1);
    return value;
}

int ReadInt(std::string_view value)
{
    bool negative = false;
    const std::string_view digits = AfterSign(value, negative);
    // Text that does not start with a digit reads as 0. This also stops a second sign, as in
    // "+-5", which from_chars would otherwise accept.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
    long long number = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    (void)end;
    constexpr long long kMax = std::numeric_limits<int>::max();
    // Values beyond int are clamped to its limits. The comparison is made on the magnitude, so
    // -2147483648 also takes this branch and still comes out exact.
    if (failure == std::errc::result_out_of_range || number > kMax) {
        return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return static_cast<int>(negative ? -number : number);
}

double ReadDouble(std::string_view value, std::string_view key)
{
    bool negative = false;
    const std::string_view digits = AfterSign(value, negative);
    if (digits.empty()) return 0.0;
    const char first = digits.front();
    // Demanding a digit, or a point followed by one, keeps out "inf" and "nan", which from_chars
    // would read as numbers.
    const bool startsNumber = (first >= '0' && first <= '9') ||
                              (first == '.' && digits.size() > 1 && digits[1] >= '0' && digits[1] <= '9');
    if (!startsNumber) return 0.0;
    double number = 0.0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number,
                                                std::chars_format::general);
    if (failure == std::errc::result_out_of_range) {
        // Underflow reads as 0; an overflow is no number of the model.
        const char* from = value.data() + value.find_first_not_of(kWhiteSpace);
        const std::string_view written(from, static_cast<std::size_t>(end - from));
        // from_chars reports overflow and underflow with the same code. strtod tells them apart:
        // "1e400" becomes infinite and throws, "1e-400" becomes 0 or nearly 0 and is read as 0.
        const bool overflow = std::fabs(std::strtod(std::string(written).c_str(), nullptr)) >= 1.0;
        if (overflow) {
            throw RuleTextRangeError("the number \"" + std::string(written) + "\" of \"" + std::string(key) +
                                     "\" is beyond the range of a double");
        }
        number = 0.0;
    }
    return negative ? -number : number;
}

template <typename T, typename Read>
int GetList(std::string_view text, std::string_view key, std::vector<T>& values, Read read)
{
    const std::size_t at = text.rfind(key);
    if (at == std::string_view::npos) return 0;
    std::vector<std::string> tokens;
    SplitString(ValueText(text, at), "\t ;,", tokens, false);
    for (const std::string& token : tokens) {
        // A list continued on the next line after a trailing blank leaves a
        // token of line breaks: no value.
        if (token.empty() || token.find_first_not_of("\r\n") == std::string::npos) continue;
        values.push_back(read(token));
    }
    // Values are appended, so the count includes entries the caller's vector already held.
    return static_cast<int>(values.size());
}

}  // namespace

std::string ReadBraceBlock(ControlFile& file)
{
    std::string text;
    std::string line;
    if (!file.ReadFullLine(line)) throw RuleTextError("end of the control file before a brace block");
    text = line;
    // The first line is taken to hold the opening brace and is not examined. Each later line moves
    // the depth by at most one, and a line with both braces leaves it alone: "grid {", "options
    // {", "}", "}" runs 1, 2, 1, 0.
    int depth = 1;
    for (;;) {
        if (!file.ReadFullLine(line)) throw RuleTextError("end of the control file inside a brace block");
        const bool opens = line.find('{') != std::string::npos;
        const bool closes = line.find('}') != std::string::npos;
        if (opens && !closes) ++depth;
        if (closes && !opens) --depth;
        text += line;
        if (depth <= 0 && text.find('}') != std::string::npos) return text;
    }
}

// Returns what stands between the braces and removes it from the text, so repeated calls walk
// through the parts: "{a}{b}" returns "a" and leaves "{b}". Nesting is not followed; the content
// ends at the first closing brace.
std::string SplitBraces(std::string& text)
{
    const std::size_t open = text.find('{');
    if (open == std::string::npos) throw RuleTextError("no \"{\" in a brace text");
    const std::size_t close = text.find('}', open);
    std::string content =
        close == std::string::npos ? text.substr(open + 1) : text.substr(open + 1, close - open);
    const std::size_t firstClose = text.find('}');
    if (firstClose != std::string::npos) text.erase(0, firstClose + 1);
    return content;
}

void GetIntValue(std::string_view text, std::string_view key, int& destination)
{
    const std::string_view value = FirstValueText(text, key);
    // A blank value keeps what the caller put in the destination, which thus serves as the
    // default.
    if (!IsBlank(value)) destination = ReadInt(value);
}

void GetDoubleValue(std::string_view text, std::string_view key, double& destination)
{
    const std::string_view value = FirstValueText(text, key);
    if (!IsBlank(value)) destination = ReadDouble(value, key);
}

void GetStringValue(std::string_view text, std::string_view key, std::string& destination)
{
    const std::string_view value = FirstValueText(text, key);
    if (IsBlank(value)) return;
    const std::size_t start = value.find_first_not_of(kWhiteSpace);
    // Only the first word is kept; the value ends at the first blank, tab or line feed.
    const std::size_t end = value.find_first_of(" \t\n", start);
    destination = std::string(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

int GetDoubleList(std::string_view text, std::string_view key, std::vector<double>& values)
{
    return GetList(text, key, values, [&](std::string_view token) { return ReadDouble(token, key); });
}

int GetIntList(std::string_view text, std::string_view key, std::vector<int>& values)
{
    return GetList(text, key, values, [](std::string_view token) { return ReadInt(token); });
}
