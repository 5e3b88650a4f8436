/*
 * Reads text input byte by byte through a C stream, as tokens, lines or raw blocks, and turns
 * pieces of text into numbers. The end flag is raised when a read runs into the end of the file,
 * not when the last byte is consumed, and a seek clears it. The line scanner works on text already
 * in memory and stays failed after its first failure. The parsers differ in strictness: some
 * demand that the whole token be a number, others accept a numeric beginning.
 */
#include "meteo/input_text_file.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "frame/string_helpers.h"

InputTextFile::~InputTextFile()
{
    // The file goes before the guard, so SIGINT stays held off until the stream is closed.
    file_.reset();
    guard_.reset();
}

bool InputTextFile::Open(const std::string& path, bool guardWhileOpen)
{
    file_.reset();
    guard_.reset();
    if (guardWhileOpen) guard_ = std::make_unique<SigintGuard>();
    atEnd_ = false;
    file_ = OpenCFile(path, "rb");
    if (!file_) {
        guard_.reset();
        return false;
    }
    // A byte-order mark in front of the first line is no part of it.
    char mark[3] = {};
    const size_t read = std::fread(mark, 1, sizeof mark, file_.get());
    // A file shorter than three bytes also goes back to the start, which clears the stream's
    // end-of-file state as well.
    if (!(read == sizeof mark && std::string_view(mark, sizeof mark) == kByteOrderMark)) {
        std::fseek(file_.get(), 0, SEEK_SET);
    }
    return true;
}

int InputTextFile::Close()
{
    if (!file_) return EOF;
    const int result = CloseCFile(file_) ? 0 : EOF;
    guard_.reset();
    return result;
}

int64_t InputTextFile::Tell() const
{
    return file_ ? static_cast<int64_t>(std::ftell(file_.get())) : 0;
}

bool InputTextFile::Seek(int64_t position)
{
    if (!file_) return false;
    atEnd_ = false;
    return std::fseek(file_.get(), static_cast<long>(position), SEEK_SET) == 0;
}

int InputTextFile::Get()
{
    // Takes no stream lock and does not check for an open file: callers test that first, and one
    // reader must not be shared between threads.
    const int c = getc_unlocked(file_.get());
    if (c == EOF) atEnd_ = true;
    return c;
}

void InputTextFile::Unget(int c)
{
    if (c != EOF) std::ungetc(c, file_.get());
}

bool InputTextFile::ReadToken(std::string& token)
{
    token.clear();
    if (!file_) return false;
    int c = Get();
    while (c != EOF && IsTokenSeparator(c)) c = Get();
    if (c == EOF) return false;
    while (c != EOF && !IsTokenSeparator(c)) {
        token.push_back(static_cast<char>(c));
        c = Get();
    }
    // The separator goes back so that a SkipLine after a row's last token ends at that row's own
    // line break instead of swallowing the next row.
    Unget(c);
    return true;
}

bool InputTextFile::ReadLine(std::string& line)
{
    line.clear();
    if (!file_) return false;
    int c = Get();
    // An empty line still counts as a line; false means that not one byte was left. A last line
    // without a line break is returned too.
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = Get()) line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void InputTextFile::SkipLine()
{
    if (!file_) return;
    int c = Get();
    while (c != EOF && c != '\n') c = Get();
}

size_t InputTextFile::ReadBytes(unsigned char* buffer, size_t count)
{
    if (!file_) return 0;
    const size_t read = std::fread(buffer, 1, count, file_.get());
    if (read < count) atEnd_ = true;
    return read;
}

bool LineScanner::Word(std::string& word)
{
    if (failed_) return false;
    while (pos_ < text_.size() && IsTokenSeparator(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    const size_t start = pos_;
    while (pos_ < text_.size() && !IsTokenSeparator(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    // No word left counts as the end of the text, and the caller's word keeps its old value.
    if (pos_ == start) return Fail(true);
    word = text_.substr(start, pos_ - start);
    ++count_;
    return true;
}

template <typename T>
bool LineScanner::Scan(const char* format, T* value)
{
    if (failed_) return false;
    int used = 0;
    T v{};
    // The format needs one conversion followed by %n, which gives the characters used and is not
    // counted in the result. So 1 means success, EOF that the text ran out, and 0 that it did not
    // match.
    const int n = std::sscanf(text_.c_str() + pos_, format, &v, &used);
    if (n != 1) return Fail(n == EOF);
    *value = v;
    pos_ += static_cast<size_t>(used);
    ++count_;
    return true;
}

// The template body is visible only here, so another value type needs its own line or it will not
// link.
template bool LineScanner::Scan<double>(const char*, double*);
template bool LineScanner::Scan<long>(const char*, long*);
template bool LineScanner::Scan<int>(const char*, int*);

bool LineScanner::Fail(bool atEnd)
{
    failed_ = true;
    atEnd_ = atEnd;
    return false;
}

std::vector<std::string_view> SplitTokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    SplitTokens(line, tokens);
    return tokens;
}

// The tokens are views into the line and hold only while its characters live. Runs of separators
// yield no empty tokens.
void SplitTokens(std::string_view line, std::vector<std::string_view>& tokens)
{
    tokens.clear();
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsTokenSeparator(static_cast<unsigned char>(line[pos]))) ++pos;
        const size_t start = pos;
        while (pos < line.size() && !IsTokenSeparator(static_cast<unsigned char>(line[pos]))) ++pos;
        if (pos > start) tokens.push_back(line.substr(start, pos - start));
    }
}

bool ParseWholeInteger(std::string_view token, int64_t& value)
{
    // from_chars takes no plus sign, so one is dropped: "+5" gives 5, while "+-5" keeps its plus
    // and fails.
    if (token.size() > 1 && token.front() == '+' && token[1] != '-') token.remove_prefix(1);
    if (token.empty()) return false;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    // "12.0" fails because parsing stops at the point, and a number too large for 64 bits fails
    // through the error code; the value then stays unchanged.
    if (ec != std::errc() || end != token.data() + token.size()) return false;
    value = v;
    return true;
}

bool ParseWholeNumber(std::string_view token, double& value)
{
    if (token.size() > 1 && token.front() == '+' && token[1] != '-') token.remove_prefix(1);
    if (token.empty()) return false;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    // Whole refers to the token: "2.5" passes and "2.5x" fails. from_chars also reads "inf" and
    // "nan", which the finite test turns away.
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

double LeadingNumber(std::string_view token)
{
    // The copy supplies the terminating zero that a view may lack. "12abc" gives 12, and text
    // without a leading number gives 0.
    const std::string text(token);
    return std::atof(text.c_str());
}

bool StartsWithNumber(std::string_view token, double& value)
{
    // strtod would skip leading white space; a token has none.
    if (token.empty() || IsTokenSeparator(static_cast<unsigned char>(token.front()))) return false;
    const std::string text(token);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Trailing text is allowed, so "3.5m" gives 3.5; no digits, an overflow or a spelled-out
    // infinity is refused and leaves the value alone.
    if (end == text.c_str() || !std::isfinite(v)) return false;
    value = v;
    return true;
}
