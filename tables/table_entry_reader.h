// TableEntryReader: the syntax that the land-use table, the soil table and
// the multilayer land use share.
//
// Layout of a table section: the section line, the number of entries (the
// first integer after it, the rest of its line ignored), then the entries,
// each beginning on a new line. A brace entry's first line holds its code,
// its name and the table's format words; its text runs on, line by line,
// until a line holding "}" (text after the "}" belongs to the entry). Lines
// have no length limit, names no length limit.
//
// Items: key = value ; anywhere after the entry's first "{". A key is found by
// the first case-sensitive occurrence of its characters in the cut text,
// also inside a longer key, word or value. The value runs from the first "="
// after the key to the first ";" after the key; with the ";" before the "="
// or without ";" it runs to the end of the text; without "=" it begins at the
// key itself. A number is decimal with optional sign, fraction and exponent
// after optional white space, or "nan" / "inf" (a number that its domain
// then refuses, never read as absent); a value that does not begin with one
// reads 0. Whole-number items (codes, days, layer counts) are read as
// numbers and must be whole and within an int. Lists are numbers separated
// by white space or commas; a list with fewer numbers than it needs, or a
// non-number before its count is reached, fails.
//
// Failures: the item readers throw TableEntryReader::ItemMissing for what is
// absent or no number and ItemRefused for a number outside the item's
// domain, and never log; the entry readers report them (ItemRefused with the
// checked reads' message naming the file, the entry and the key). The
// gathering raises 17 for an entry count that is missing, not an integer,
// negative or above the cap ("number of entries (0 to 100000)"), with the
// checked reads' message for a count that is a number but no whole one
// ("nan", "2.5", "1e30"), and the table's own code when the file ends before
// an entry is complete ("end of the control file in <section> before entry
// <j> of <n> was complete").
#pragma once

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/checked_read.h"

class ControlFile;
class DiagStream;

namespace TableEntryReader {

// An item that is absent or cannot be read; the entry reader reports it.
struct ItemMissing {};

// A number read for `key` that lies outside its domain.
struct ItemRefused {
    std::string key;
    double value = 0.0;
    ValueDomain domain;
};

// The checked reads' refusal of `refused` at `place`, with `code`.
[[noreturn]] void RefuseItem(DiagStream* log, int code, const ValuePlace& place, const ItemRefused& refused);

// `value` when it lies in `domain`; otherwise throws ItemRefused.
double CheckedItem(std::string_view key, double value, const ValueDomain& domain);
// `value` as an int when it is a whole number in `domain` and in an int's
// range; otherwise throws ItemRefused (tested before the cast).
int WholeItem(std::string_view key, double value, const ValueDomain& domain = ValueDomain::Finite());

// The most entries a table section may announce: the count is checked
// before the table is allocated, so a slip in it stops the run instead of
// exhausting the memory.
inline constexpr int kMaxTableEntries = 100000;

// The count after the section line, 0..maxEntries; the section must exist
// (17 otherwise, as for a count outside the range).
int ReadEntryCount(DiagStream* log, ControlFile& file, const std::string& section,
                   int maxEntries = kMaxTableEntries);

// The next line of entry `entry` of `count` (1-based), whatever its length;
// the end of the file raises `code`.
std::string ReadEntryLine(DiagStream* log, ControlFile& file, const std::string& section, int code, int entry,
                          int count);

// Appends lines to `text` until it holds a "}" (tested before each read).
void GatherBraceEntry(DiagStream* log, ControlFile& file, const std::string& section, int code, int entry, int count,
                      std::string& text);

// The leading number of the entry text (a whole number, else ItemRefused
// for "code") and the next word; false when either is missing.
bool ReadCodeAndName(std::string_view text, int& code, std::string& name);

// The text from its first "{" (empty without one).
std::string_view CutAtBrace(std::string_view text);

// The value of the first occurrence of `key`; nothing when it is absent.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view key);
bool HasKey(std::string_view text, std::string_view key);

// Tokens of a value: runs of characters other than blank, tab, comma and
// semicolon; runs made only of line breaks are not counted.
int CountTokens(std::string_view value);

// Single items: the number at the start of the value (0 when it does not
// begin with one); an absent key throws ItemMissing, a number that is no
// whole one in an int ItemRefused for ReadInteger.
void ReadNumber(std::string_view text, std::string_view key, double& destination);
void ReadInteger(std::string_view text, std::string_view key, int& destination);

// `count` numbers into elements 1..count of a count + 1 array; element 0
// becomes a copy of element count.
void ReadList(std::string_view text, std::string_view key, std::vector<double>& destination, int count);

// Numbers of a value one after another (white space or commas between
// them); throws ItemMissing when fewer than `count` can be read.
std::vector<double> ReadNumbers(std::string_view value, int count);
// The same for whole numbers of `key` in `domain` (ItemRefused otherwise).
std::vector<int> ReadIntegers(std::string_view value, int count, std::string_view key,
                              const ValueDomain& domain = ValueDomain::Finite());

// Leading number of a text after white space: the characters it took, 0
// when none. ParseNumber reads decimal notation only (never hex),
// ParseValue "nan" and "inf" too (the item readers' numbers, for their
// domains to refuse), ParseInteger digits only, within an int.
size_t ParseNumber(std::string_view text, double& value);
size_t ParseValue(std::string_view text, double& value);
size_t ParseInteger(std::string_view text, int& value);

// The tokens of an old-format entry line: white-space separated, each a
// number as a whole (or, for Word, any text). A missing or malformed token
// calls `fail`, which reports the entry and raises; should it return, the
// value reads 0 (an empty word). Integer reads a number and throws
// ItemRefused for `key` when it is no whole number in an int.
class OldFormatTokens {
public:
    OldFormatTokens(std::string_view line, std::function<void()> fail);
    double Number();
    int Integer(std::string_view key);
    std::string Word();

private:
    std::istringstream in_;
    std::string token_;
    std::function<void()> fail_;
};

}  // namespace TableEntryReader

struct SoilTableEntry;

namespace TableEntryReader {

// "GrainSizeDist": seven numbers into sand, silt, clay, stones1..4 of the
// entry; fewer throw ItemMissing.
void ReadGrainSizeDist(SoilTableEntry& entry, std::string_view text);

// A per-layer list, found by the last occurrence of `key`. Count mode
// (count at most 0): the tokens of the value are the horizons, each an
// integer layer count of 0 or more; sets entry.horizons and
// entry.horizonLayers (element 0 their sum, at least 1) and `count`, and
// returns the number of layers. Value mode (count = horizons): one number
// per horizon spread over its layers, the last number repeated when the
// value ends early, a horizon without layers consuming its number;
// destination element 0 becomes element 1; returns the positions written.
// A value without numbers, or with a non-number before the last horizon,
// throws ItemMissing.
int ReadLayerList(SoilTableEntry& entry, std::string_view text, std::string_view key,
                  std::vector<double>& destination, int& count);

}  // namespace TableEntryReader
