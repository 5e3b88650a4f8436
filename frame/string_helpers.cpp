#include "frame/string_helpers.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace {

bool IsDelimiter(std::string_view delimiters, char c) { return delimiters.find(c) != std::string_view::npos; }

// Position of the first character at or after `from` that is not a delimiter;
// text.size() when there is none.
std::size_t NextNonDelimiter(std::string_view text, std::string_view delimiters, std::size_t from)
{
    while (from < text.size() && IsDelimiter(delimiters, text[from])) {
        ++from;
    }
    return from;
}

// Position of the quote that closes a quoted token opened at `open`;
// npos when the quote is never closed. One backslash before a quote keeps
// the token open, two close it.
std::size_t ClosingQuote(std::string_view text, std::size_t open)
{
    for (std::size_t q = open + 1; q < text.size(); ++q) {
        if (text[q] != '"') {
            continue;
        }
        const bool escaped = text[q - 1] == '\\';
        const bool doubleBackslash = escaped && q >= 2 && text[q - 2] == '\\';
        if (!escaped || doubleBackslash) {
            return q;
        }
    }
    return std::string_view::npos;
}

}  // namespace

int SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& tokens,
                bool keepTrailingEmpty)
{
    std::size_t p = NextNonDelimiter(text, delimiters, 0);
    if (p == text.size()) {
        if (!keepTrailingEmpty) {
            return static_cast<int>(tokens.size());
        }
        // Empty or all delimiters: start at the first delimiter so that the
        // loop yields one empty token before the trailing one.
        p = 0;
    }

    const bool quoteIsDelimiter = IsDelimiter(delimiters, '"');
    while (p < text.size()) {
        std::size_t end;  // one past the token's last character
        if (text[p] == '"' && !quoteIsDelimiter) {
            const std::size_t close = ClosingQuote(text, p);
            if (close == std::string_view::npos) {
                tokens.emplace_back(text.substr(p));
                break;
            }
            end = close + 1;
        } else {
            end = p;
            while (end < text.size() && !IsDelimiter(delimiters, text[end])) {
                ++end;
            }
        }
        tokens.emplace_back(text.substr(p, end - p));
        // The character right after the token is skipped whatever it is.
        p = end + 1 < text.size() ? NextNonDelimiter(text, delimiters, end + 1) : text.size();
    }

    if (keepTrailingEmpty && (text.empty() || IsDelimiter(delimiters, text.back()))) {
        tokens.emplace_back();
    }
    return static_cast<int>(tokens.size());
}

void PrependDirectory(const std::optional<std::string>& directory, std::string& fileName)
{
    if (!directory) {
        return;
    }
    if (!fileName.empty() && (fileName.front() == '/' || fileName.front() == '~')) {
        return;
    }
    fileName.insert(0, *directory);
}

int FindStringPos(std::string_view text, std::string_view pattern)
{
    const std::size_t pos = text.find(pattern);
    return pos == std::string_view::npos ? 0 : static_cast<int>(pos);
}

std::string& CutSubString(std::string& buffer, long start, long n)
{
    if (start < 0 || n < 0 || static_cast<unsigned long>(start) > buffer.size()) {
        return buffer;
    }
    const std::size_t first = static_cast<std::size_t>(start);
    const std::size_t available = buffer.size() - first;
    const std::size_t wanted = static_cast<std::size_t>(n) < available ? static_cast<std::size_t>(n) + 1 : available;
    buffer = buffer.substr(first, wanted);
    return buffer;
}

void AppendFormat(std::string& out, const char* format, ...)
{
    char small[64];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        out.append(small, static_cast<std::size_t>(length));
    } else {
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        out.resize(start + static_cast<std::size_t>(length));
    }
    va_end(again);
}
