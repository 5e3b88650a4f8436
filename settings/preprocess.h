// Control-file preprocessing: symbols, comments and joins.
//
// A control file may define symbols ("$set $name = value", one-word values
// that may use symbols of earlier lines), refer to them anywhere with
// "$name", carry "#" comments and join pieces of text with "//". The settings
// object resolves all of this once into a copy named after the control file
// with ".intern" appended; every section of the run is read from that copy.
//
// Rules for one line, in this order:
//   1. comment: the first "#" and everything after it go, the line keeps a
//      line break; a "#" in the first column of a file line drops the whole
//      line;
//   2. a text containing "$set" passes unchanged;
//   3. substitution, left to right: the reference word runs from "$" to the
//      next white space and is cut at its first "//" and then at its first
//      ";"; the first definition of that name wins; an unknown name ends the
//      run (code 17);
//   4. every "//" left is removed.
//
// Lines are read whole, whatever their length; line numbers in messages count
// the physical lines of the control file from 1. A resolved value may hold
// at most kMaxSymbolValueChars characters and a line after substitution at
// most kMaxResolvedLineChars: symbols that double at every definition would
// otherwise grow to gigabytes.
//
// Errors thrown: 28 (control file or copy cannot be opened), 11 (copy cannot
// be written or closed), 17 (undefined symbol, a value or line too long).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

class DiagStream;

inline constexpr size_t kMaxSymbolValueChars = 2400;
inline constexpr size_t kMaxResolvedLineChars = 4800;

// One symbol: the name with its leading "$" and the resolved value.
struct ControlSymbol {
    std::string name;
    std::string value;
};

// The name of the copy for a control file: the name with ".intern" appended.
std::string InternalCopyName(const std::string& controlFileName);

// True when a symbol value counts as a number for the equal-content check:
// it parses completely as a floating-point number (the empty value too), or
// it contains "inf", "nan", "INF", "NAN", "Inf" or "Nan".
bool IsNumericSymbolValue(std::string_view value);

// Applies the rules for one line to `text` in place. `text` is either a work
// line (a blank followed by the file line with its line end) or the value
// word of a definition. A work line whose "#" sits in the first column of
// the file line comes back empty: it leaves nothing in the copy. Only
// `symbols` are looked up (in order, first match wins). `definedName` is the
// symbol whose value `text` is, null for a work line; it decides the cap.
void ReplaceControlSymbols(DiagStream& log, std::string& text, long lineNumber, std::span<const ControlSymbol> symbols,
                           const std::string* definedName = nullptr);

// Compiles `controlFileName` into its copy and returns the copy's name.
// Logs "compiling symbols in control file <name> to <copy>" (level DEBUG)
// and, for every symbol whose text value equals the value of an earlier
// symbol, one INFO entry.
std::string CompileControlSymbols(DiagStream& log, const std::string& controlFileName);
