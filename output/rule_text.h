// Readers of the brace-block rule texts of "[special_output]" and the data
// assimilation: blocks between "{" and "}" holding "key = value;" pairs
// anywhere, across lines, nested blocks included.
//
//   ReadBraceBlock   one block of lines from the open control file
//   SplitBraces      cuts the first brace block out of a text
//   GetIntValue, GetDoubleValue, GetStringValue
//                    the value of a key at its first occurrence
//   GetDoubleList, GetIntList
//                    the numbers of a key at its last occurrence
//
// Keys are found by plain, case-sensitive substring search: "ID" also
// matches inside "RAPID". The value text of a key runs from the first "="
// after the key to the first ";" after the key; with no ";" after the "="
// it runs to the end of the text, and with no "=" it starts at the key
// itself. Numbers are read from the start of the value text after white
// space (line breaks included) as stream extraction reads them: "12abc"
// gives 12, "3.9" gives 3 for an int, a text that starts with no number
// gives 0. A value text that is empty or white space only leaves a scalar
// destination as it was, so callers pre-set their defaults. A number beyond
// the range of a double throws RuleTextRangeError (one below it reads as
// 0); an int beyond its range reads as the int's limit.
//
// The readers work on plain text, know nothing of sections, modules or
// grids and log nothing. What they cannot read at all (a missing key of a
// scalar reader, a text without "{", the end of the file inside a block)
// throws RuleTextError; the caller decides which code that becomes.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class ControlFile;

class RuleTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number beyond the range of a double ("1e400"): what() names the key and
// the number as written.
class RuleTextRangeError : public RuleTextError {
public:
    using RuleTextError::RuleTextError;
};

// Reads one block, starting with the file's next line, which opens it: the
// depth starts at 1 and the braces of that line do not count. Each later
// line raises the depth by 1 when it holds any "{" and lowers it by 1 when
// it holds any "}" (both: unchanged). Reading stops once the depth is 0 or
// less and the text read holds a "}"; at least two lines are read. Lines of
// any length, each kept with its line break. RuleTextError when the file
// ends first.
std::string ReadBraceBlock(ControlFile& file);

// Returns the content of the first brace block of `text`: from after its
// first "{" up to and including the first "}" after it (everything after
// the "{" when there is none). Nesting is not followed. `text` becomes what
// follows the first "}" of the whole text (which may stand before the "{"),
// and stays unchanged when it holds no "}". RuleTextError without "{".
std::string SplitBraces(std::string& text);

// The value of `key` at its first occurrence; RuleTextError when the key is
// absent. The word reader takes the first word of the value text (up to a
// blank, tab or line break).
void GetIntValue(std::string_view text, std::string_view key, int& destination);
void GetDoubleValue(std::string_view text, std::string_view key, double& destination);
void GetStringValue(std::string_view text, std::string_view key, std::string& destination);

// Appends the numbers of `key` at its last occurrence, the value text cut
// at tabs, blanks, ";" and ",". A token that does not start with a number
// adds 0; a token of line breaks only adds nothing. Returns the size of
// `values` afterwards, or 0 (nothing appended) when the key is absent.
int GetDoubleList(std::string_view text, std::string_view key, std::vector<double>& values);
int GetIntList(std::string_view text, std::string_view key, std::vector<int>& values);
