/*
 * Turns the text of table entries in a control file into checked numbers, names and lists. Entry
 * text is gathered line by line up to a closing brace; FindValue then cuts out the characters that
 * belong to one key, and the parsers convert them from the front. A parser returns the position
 * just after what it used, or 0 for no number, so a caller can go on from there or insist that a
 * whole token was used. Problems with a single item leave as ItemMissing or ItemRefused, while the
 * functions given a log report problems themselves with section or place.
 */
#include "tables/table_entry_reader.h"

#include <charconv>
#include <utility>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"

namespace TableEntryReader {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Line breaks are not delimiters here, unlike in IsSpace, so CountTokens sees them as part of a
// token.
bool IsDelimiter(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

size_t SkipSpace(std::string_view text, size_t at)
{
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

size_t SkipDigits(std::string_view text, size_t at)
{
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at;
}

[[noreturn]] void EndOfFile(DiagStream* log, const std::string& section, int code, int entry, int count)
{
    fatal(log, code, "end of the control file in ", section, " before entry ", entry, " of ", count,
          " was complete");
}

}  // namespace

int ReadEntryCount(DiagStream* log, ControlFile& file, const std::string& section, int maxEntries)
{
    file.SeekSection(log, section, SectionLookup::Required);
    // Read as a word and parsed here: a count beyond the range of an int
    // must be refused, not wrapped into a small one.
    std::string word;
    std::string rest;
    long long count = -1;
    const bool read = file.TryReadValue("%s", word, rest) == 1;
    const auto [end, parsed] = std::from_chars(word.data(), word.data() + word.size(), count);
    // The whole word has to be used up: "2.5" stops at the point with 2 parsed and "1e30" at the e
    // with 1, and either would otherwise pass the range checks below as a small count.
    const bool integer = read && end == word.data() + word.size();
    double number = 0.0;
    if (read && !integer && !(parsed == std::errc::result_out_of_range && word[0] != '-') &&
        ParseNumberText(word, number)) {
        // A number, but no whole one ("nan", "2.5", "1e30"): named with its key.
        const std::string place = file.ControlPlaceFile();
        RefuseValue(log, err::kControlValue, ValuePlace{place, section}, "number of entries", word,
                    DescribeDomain(ValueDomain::Whole(0, maxEntries)));
    }
    // Covers a missing word, one that does not start with an integer, and a negative one, even if
    // too large for long long. A positive overflow is left for the range message below.
    if (!read || end == word.data() || (parsed == std::errc{} && count < 0) ||
        (parsed == std::errc::result_out_of_range && word[0] == '-')) {
        ControlFileError(log, section, "number of entries (0 to " + std::to_string(maxEntries) + ") ");
    }
    if (parsed == std::errc::result_out_of_range || count > maxEntries) {
        fatal(log, err::kControlValue, "error in control file, ", section, "; number of entries (0 to ", maxEntries,
              ") expected, not ", word);
    }
    return static_cast<int>(count);
}

std::string ReadEntryLine(DiagStream* log, ControlFile& file, const std::string& section, int code, int entry,
                          int count)
{
    std::string line;
    if (!file.ReadFullLine(line)) EndOfFile(log, section, code, entry, count);
    return line;
}

// The brace is looked for before reading, so an entry already complete in text takes no further
// line from the file. Whatever follows the brace on its line stays in text.
void GatherBraceEntry(DiagStream* log, ControlFile& file, const std::string& section, int code, int entry, int count,
                      std::string& text)
{
    while (text.find('}') == std::string::npos) {
        text += ReadEntryLine(log, file, section, code, entry, count);
    }
}

// Reports what CheckedItem threw, adding the log, code and place that the throwing function does
// not have.
void RefuseItem(DiagStream* log, int code, const ValuePlace& place, const ItemRefused& refused)
{
    RefuseValue(log, code, place, refused.key, NumberText(refused.value), DescribeDomain(refused.domain));
}

double CheckedItem(std::string_view key, double value, const ValueDomain& domain)
{
    if (!domain.Contains(value)) throw ItemRefused{std::string(key), value, domain};
    return value;
}

int WholeItem(std::string_view key, double value, const ValueDomain& domain)
{
    // The check has to come before the cast, because converting nan or a double beyond the range
    // of int is undefined in C++.
    return static_cast<int>(CheckedItem(key, value, WholeIn<int>(domain)));
}

// "12 Sand {" gives 12 and "Sand". The name runs to the next white space, so a brace written
// directly after it becomes part of it. If only the name is missing, the result is false but code
// has already been set.
bool ReadCodeAndName(std::string_view text, int& code, std::string& name)
{
    double number = 0.0;
    const size_t afterCode = ParseValue(text, number);
    if (afterCode == 0) return false;
    code = WholeItem("code", number);
    size_t start = afterCode;
    while (start < text.size() && IsSpace(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    if (end == start) return false;
    name.assign(text.substr(start, end - start));
    return true;
}

// The brace itself is kept. Without one the result is empty, so a later search for a key finds
// nothing.
std::string_view CutAtBrace(std::string_view text)
{
    const size_t brace = text.find('{');
    return brace == std::string_view::npos ? std::string_view{} : text.substr(brace);
}

// The key is matched as a plain substring at its first occurrence. In "a = 1; b = 2;" the key "b"
// gives " 2", without the semicolon.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view key)
{
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t semicolon = text.find(';', at);
    const size_t equals = text.find('=', at);
    // With no equals sign from the key onwards, the result starts at the key itself rather than
    // after it.
    if (equals == std::string_view::npos) {
        const size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
        return text.substr(at, end - at);
    }
    if (semicolon == std::string_view::npos || semicolon < equals) return text.substr(equals + 1);
    return text.substr(equals + 1, semicolon - equals - 1);
}

bool HasKey(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

int CountTokens(std::string_view value)
{
    int count = 0;
    size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && IsDelimiter(value[at])) ++at;
        if (at == value.size()) break;
        bool onlyLineBreaks = true;
        while (at < value.size() && !IsDelimiter(value[at])) {
            if (value[at] != '\n' && value[at] != '\r') onlyLineBreaks = false;
            ++at;
        }
        // A token made of line breaks alone is not counted: "1, 2 \n" has two tokens, although the
        // break stands apart as a third piece.
        if (!onlyLineBreaks) ++count;
    }
    return count;
}

// The result counts from the start of text, leading spaces included: " -2.5e3;" returns 7. On
// failure it is 0 and value keeps its old content.
size_t ParseNumber(std::string_view text, double& value)
{
    const size_t start = SkipSpace(text, 0);
    size_t at = start;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t intStart = at;
    at = SkipDigits(text, at);
    bool digits = at > intStart;
    if (at < text.size() && text[at] == '.') {
        const size_t fraction = SkipDigits(text, at + 1);
        // Digits on either side of the point are enough, so "2." and ".5" are taken, while a lone
        // "." leaves digits false.
        if (fraction > at + 1 || digits) {
            digits = digits || fraction > at + 1;
            at = fraction;
        }
    }
    if (!digits) return 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const size_t exponentEnd = SkipDigits(text, exponent);
        // An e without digits after it stays outside the number: "3em" ends after the 3.
        if (exponentEnd > exponent) at = exponentEnd;
    }
    // Converted from the checked characters only: decimal notation, never
    // hex; "1e400" becomes inf, which a domain refuses.
    double number = 0.0;
    if (ScanNumberText(text.substr(start, at - start), number) == 0) return 0;
    value = number;
    return at;
}

size_t ParseValue(std::string_view text, double& value)
{
    const size_t decimal = ParseNumber(text, value);
    if (decimal > 0) return decimal;
    // "nan" and "inf" are numbers that no domain holds: read, so that the
    // item's check refuses them by name instead of taking 0.
    const size_t start = SkipSpace(text, 0);
    size_t at = start;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    std::string word;
    for (size_t i = at; i < text.size() && i < at + 3; ++i) word += lower(text[i]);
    if (word != "nan" && word != "inf") return 0;
    const size_t used = ScanNumberText(text.substr(start), value);
    return used == 0 ? 0 : start + used;
}

size_t ParseInteger(std::string_view text, int& value)
{
    const size_t start = SkipSpace(text, 0);
    size_t at = start;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t digitsStart = at;
    at = SkipDigits(text, at);
    if (at == digitsStart) return 0;
    // from_chars accepts a leading minus but no plus, so a plus is stepped over.
    const size_t from = text[start] == '+' ? start + 1 : start;
    int parsed = 0;
    const auto result = std::from_chars(text.data() + from, text.data() + at, parsed);
    // A value beyond the range of int counts as no number and leaves value unchanged.
    if (result.ec != std::errc{}) return 0;
    value = parsed;
    return at;
}

OldFormatTokens::OldFormatTokens(std::string_view line, std::function<void()> fail)
    : in_(std::string(line)), fail_(std::move(fail))
{
}

double OldFormatTokens::Number()
{
    double value = 0.0;
    // The whole token must be a number: "3x" uses one character of two and calls fail_. Should
    // fail_ return, the 3 is still handed back, whereas Integer returns 0 and skips its domain
    // check.
    if (!(in_ >> token_) || ParseValue(token_, value) != token_.size()) fail_();
    return value;
}

int OldFormatTokens::Integer(std::string_view key)
{
    double value = 0.0;
    if (!(in_ >> token_) || ParseValue(token_, value) != token_.size()) {
        fail_();
        return 0;
    }
    return WholeItem(key, value);
}

std::string OldFormatTokens::Word()
{
    std::string word;
    if (!(in_ >> word)) fail_();
    return word;
}

void ReadNumber(std::string_view text, std::string_view key, double& destination)
{
    const auto value = FindValue(text, key);
    if (!value) throw ItemMissing{};
    double number = 0.0;
    // A missing key throws, but a key whose value does not start with a number gives 0.
    destination = ParseValue(*value, number) > 0 ? number : 0.0;
}

void ReadInteger(std::string_view text, std::string_view key, int& destination)
{
    const auto value = FindValue(text, key);
    if (!value) throw ItemMissing{};
    double number = 0.0;
    destination = ParseValue(*value, number) > 0 ? WholeItem(key, number) : 0;
}

namespace {

// Reads exactly count numbers, separated by white space or commas; a semicolon is not skipped. Too
// few throw ItemMissing, surplus ones are ignored, and a count of 0 or less gives an empty list.
// "1, 2 3" with count 2 gives 1 and 2.
template <typename T, typename Parse>
std::vector<T> ReadSeparated(std::string_view value, int count, Parse parse)
{
    std::vector<T> numbers;
    numbers.reserve(static_cast<size_t>(count > 0 ? count : 0));
    size_t at = 0;
    while (static_cast<int>(numbers.size()) < count) {
        while (at < value.size() && (IsSpace(value[at]) || value[at] == ',')) ++at;
        T number{};
        const size_t end = parse(value.substr(at), number);
        if (end == 0) throw ItemMissing{};
        numbers.push_back(number);
        at += end;
    }
    return numbers;
}

}  // namespace

std::vector<double> ReadNumbers(std::string_view value, int count)
{
    return ReadSeparated<double>(value, count, [](std::string_view t, double& v) { return ParseValue(t, v); });
}

std::vector<int> ReadIntegers(std::string_view value, int count, std::string_view key, const ValueDomain& domain)
{
    // Read as doubles first, so that WholeItem sees a fraction or an oversized value; ParseInteger
    // would stop at the point of "2.5" and return 2.
    const std::vector<double> numbers = ReadNumbers(value, count);
    std::vector<int> whole;
    whole.reserve(numbers.size());
    for (const double number : numbers) whole.push_back(WholeItem(key, number, domain));
    return whole;
}

void ReadList(std::string_view text, std::string_view key, std::vector<double>& destination, int count)
{
    const auto value = FindValue(text, key);
    if (!value) throw ItemMissing{};
    // Parsed before destination is touched, so a list that is too short throws and leaves the old
    // content in place.
    const std::vector<double> numbers = ReadNumbers(*value, count);
    destination.assign(static_cast<size_t>(count) + 1, 0.0);
    for (int i = 1; i <= count; ++i) destination[static_cast<size_t>(i)] = numbers[static_cast<size_t>(i - 1)];
    // Values sit at 1 to count, and index 0 repeats the last one: "4 5 6" with count 3 is stored
    // as 6, 4, 5, 6. With count 0 the single element stays 0.
    destination[0] = destination[static_cast<size_t>(count)];
}

}  // namespace TableEntryReader
