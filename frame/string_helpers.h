// String helpers shared by the control-file readers, the grid readers and
// writers and the table readers.
//
// SplitString   cuts a line into tokens at any of a set of delimiter
//               characters, keeping double-quoted tokens whole.
// PrependDirectory
//               puts a configured directory in front of a relative file
//               name. It is also the one output-path rule: every writer puts
//               the output directory in front of its file names with it, and
//               every reader of initial states the initial-state directory.
// FindStringPos offset of a substring; 0 both when absent and when found at
//               the start (the control-file preprocessing relies on that).
// CutSubString  cuts a buffer down to a part of itself.
// AppendFormat  appends printf-formatted text of any length to a string.
//
// Errors thrown: none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Appends the tokens of `text` to `tokens` (the list is not cleared) and
// returns the number of tokens in the list afterwards. Any character of
// `delimiters` ends a token; runs of delimiters give no empty tokens.
//
// A token that starts with a double quote (when the quote is not itself a
// delimiter) runs to the next double quote not preceded by a backslash, or
// preceded by two backslashes; it keeps both quotes and the backslashes.
// The character right after a token is always skipped, so for `"ab"cd,e` the
// `c` is lost. An unclosed quote runs to the end of the text.
//
// With `keepTrailingEmpty` an empty token is appended when the text is empty
// or ends in a delimiter, and a text of only delimiters yields two empty
// tokens; without it such texts append nothing.
int SplitString(std::string_view text, std::string_view delimiters, std::vector<std::string>& tokens,
                bool keepTrailingEmpty);

// When `directory` is set and `fileName` does not begin with "/" or "~",
// `fileName` becomes the directory immediately followed by the name. The
// directory carries its own trailing separator; none is added. An empty name
// becomes the directory.
void PrependDirectory(const std::optional<std::string>& directory, std::string& fileName);

// The UTF-8 byte-order mark some editors put at the start of a text file;
// every text input skips it.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline std::string_view WithoutByteOrderMark(std::string_view text)
{
    return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// Offset of the first occurrence of `pattern` in `text`; 0 when it does not
// occur, so a match at the start cannot be told from a miss.
int FindStringPos(std::string_view text, std::string_view pattern);

// With start >= 0 and n >= 0, `buffer` becomes its characters from `start`
// through `start + n` (n + 1 of them, fewer where the text ends earlier);
// otherwise, and when start lies beyond the end of the text, it stays as it
// is. Keep the part before an offset k with start 0 and n = k - 1.
std::string& CutSubString(std::string& buffer, long start, long n);

// Appends `format` printed with its arguments to `out`, however long the
// result (a format error appends nothing).
[[gnu::format(printf, 2, 3)]] void AppendFormat(std::string& out, const char* format, ...);
