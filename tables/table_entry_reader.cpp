#include "tables/table_entry_reader.h"

#include <charconv>
#include <cstdlib>
#include <utility>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"

namespace TableEntryReader {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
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

void GatherBraceEntry(DiagStream* log, ControlFile& file, const std::string& section, int code, int entry, int count,
                      std::string& text)
{
    while (text.find('}') == std::string::npos) {
        text += ReadEntryLine(log, file, section, code, entry, count);
    }
}

bool ReadCodeAndName(std::string_view text, int& code, std::string& name)
{
    const size_t afterCode = ParseInteger(text, code);
    if (afterCode == 0) return false;
    size_t start = afterCode;
    while (start < text.size() && IsSpace(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    if (end == start) return false;
    name.assign(text.substr(start, end - start));
    return true;
}

std::string_view CutAtBrace(std::string_view text)
{
    const size_t brace = text.find('{');
    return brace == std::string_view::npos ? std::string_view{} : text.substr(brace);
}

std::optional<std::string_view> FindValue(std::string_view text, std::string_view key)
{
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t semicolon = text.find(';', at);
    const size_t equals = text.find('=', at);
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
        if (!onlyLineBreaks) ++count;
    }
    return count;
}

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
        if (exponentEnd > exponent) at = exponentEnd;
    }
    // strtod on the checked characters only: decimal notation, never hex,
    // "inf" or "nan".
    const std::string number(text.substr(start, at - start));
    value = std::strtod(number.c_str(), nullptr);
    return at;
}

size_t ParseInteger(std::string_view text, int& value)
{
    const size_t start = SkipSpace(text, 0);
    size_t at = start;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t digitsStart = at;
    at = SkipDigits(text, at);
    if (at == digitsStart) return 0;
    const size_t from = text[start] == '+' ? start + 1 : start;
    int parsed = 0;
    const auto result = std::from_chars(text.data() + from, text.data() + at, parsed);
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
    if (!(in_ >> token_) || ParseNumber(token_, value) != token_.size()) fail_();
    return value;
}

int OldFormatTokens::Integer()
{
    int value = 0;
    if (!(in_ >> token_) || ParseInteger(token_, value) != token_.size()) fail_();
    return value;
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
    destination = ParseNumber(*value, number) > 0 ? number : 0.0;
}

void ReadInteger(std::string_view text, std::string_view key, int& destination)
{
    const auto value = FindValue(text, key);
    if (!value) throw ItemMissing{};
    int number = 0;
    destination = ParseInteger(*value, number) > 0 ? number : 0;
}

namespace {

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
    return ReadSeparated<double>(value, count, [](std::string_view t, double& v) { return ParseNumber(t, v); });
}

std::vector<int> ReadIntegers(std::string_view value, int count)
{
    return ReadSeparated<int>(value, count, [](std::string_view t, int& v) { return ParseInteger(t, v); });
}

void ReadList(std::string_view text, std::string_view key, std::vector<double>& destination, int count)
{
    const auto value = FindValue(text, key);
    if (!value) throw ItemMissing{};
    const std::vector<double> numbers = ReadNumbers(*value, count);
    destination.assign(static_cast<size_t>(count) + 1, 0.0);
    for (int i = 1; i <= count; ++i) destination[static_cast<size_t>(i)] = numbers[static_cast<size_t>(i - 1)];
    destination[0] = destination[static_cast<size_t>(count)];
}

}  // namespace TableEntryReader
