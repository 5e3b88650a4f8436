// InputTextFile: sequential reading of the text inputs of the interpolators
// (station files, grid lists, text regression files) as tokens and lines,
// with byte positions that a later open can seek to.
//
// Tokens are separated by blanks, tabs and line ends (LF, or CR LF); a
// token has any length. The file is opened in binary mode, so positions
// are byte offsets on every system. AtEnd() turns true once a read met the
// end of the file, as the C library's end-of-file indicator does: a line
// without a final line end is still read whole, and the end is noted.
// SIGINT is ignored while the file is open (SigintGuard).
//
// Also the number rules of these files: whole tokens for data rows, the
// number at the start of a token for header values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/c_file.h"
#include "frame/signals.h"

class InputTextFile {
public:
    InputTextFile() = default;
    ~InputTextFile();
    InputTextFile(const InputTextFile&) = delete;
    InputTextFile& operator=(const InputTextFile&) = delete;

    // Opens `path` for reading; false when it cannot be opened. A file that
    // stays open between steps passes guardWhileOpen false and guards each
    // read itself, or Ctrl-C would be lost for the whole run.
    bool Open(const std::string& path, bool guardWhileOpen = true);
    // Closes an open file; 0 on success, EOF when closing failed (or when
    // no file was open).
    int Close();
    bool IsOpen() const { return file_ != nullptr; }

    int64_t Tell() const;
    // Moves to a byte offset and clears the end indicator.
    bool Seek(int64_t position);
    bool AtEnd() const { return atEnd_; }

    // The next token; false when the file ends before one begins.
    bool ReadToken(std::string& token);
    // The rest of the current line without its line end; false when the
    // file ended before any character was read.
    bool ReadLine(std::string& line);
    // Skips the rest of the current line, line end included.
    void SkipLine();
    // Up to `count` bytes; fewer (and AtEnd) at the end of the file.
    size_t ReadBytes(unsigned char* buffer, size_t count);

private:
    int Get();
    void Unget(int c);

    CFile file_;
    std::unique_ptr<SigintGuard> guard_;
    bool atEnd_ = false;
};

// Blank, tab, CR and LF (and the other white-space characters).
constexpr bool IsTokenSeparator(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads items from a line one conversion after the other, as sscanf does
// with "%lf", "%ld", "%d" and "%s" (a number may end inside a token; a word
// has any length). Count() is what sscanf would return: the items read, -1
// when the line ends before the first one.
class LineScanner {
public:
    explicit LineScanner(std::string_view line) : text_(line) {}

    bool Number(double& value) { return Scan("%lf%n", &value); }
    bool Long(long& value) { return Scan("%ld%n", &value); }
    bool Integer(int& value) { return Scan("%d%n", &value); }
    bool Word(std::string& word);
    int Count() const { return count_ == 0 && atEnd_ ? -1 : count_; }

private:
    template <typename T>
    bool Scan(const char* format, T* value);
    bool Fail(bool atEnd);

    std::string text_;
    size_t pos_ = 0;
    int count_ = 0;
    bool failed_ = false;
    bool atEnd_ = false;
};

// The tokens of one line.
std::vector<std::string_view> SplitTokens(std::string_view line);
// The same into `tokens` (cleared first; its storage is reused).
void SplitTokens(std::string_view line, std::vector<std::string_view>& tokens);

// The whole token is a whole number (optional sign).
bool ParseWholeInteger(std::string_view token, int64_t& value);
// The whole token is a finite number.
bool ParseWholeNumber(std::string_view token, double& value);
// The number at the start of the token, 0 when it does not begin with one.
double LeadingNumber(std::string_view token);
// The token begins with a finite number ("12abc" is 12); false for a token
// that does not ("abc", "-", "nan", "inf", "1e999"). The rule of the header
// values of station files.
bool StartsWithNumber(std::string_view token, double& value);
