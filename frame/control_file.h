// ControlFile: the reader of control-file sections that every model object
// uses (through modelobject, which holds one).
//
// Rules:
// - SeekSection rewinds the file and reads the first whitespace-delimited
//   word of every non-blank line, discarding the rest of that line, whatever
//   its length. It stops at the first word equal to the name (whole word,
//   case-sensitive, brackets included: "[snow_model]") and leaves the file at
//   the start of the next line. A header that is the file's last line
//   without a line end counts as not found.
// - Values follow a header one per line, each first on its line; the rest of
//   the line is free text. ReadValue reads one item with the C library's
//   scanf rules ("%d", "%lf", ...; words "%s" go into a std::string) and then
//   the rest of the line (line end included, at most kRestOfLineChars kept,
//   the remainder of the line discarded).
// - A missing section looked up as Required is "FATAL: error in control
//   file, [name]; (EOF)not found!" with code 17; as OptionalWithNote the same
//   text with "INFO: " and the result false; as Optional nothing is logged.
// - A value that cannot be read is the three-piece entry "--> In .", "\n",
//   "  Next line in Orvan control file: ", an entry with the next word of the
//   file (at most kLoggedWordChars) and "FATAL: error in control file, " +
//   label + "; " + module name + "not found!", code 17. ReadTwoValues raises
//   17 at once, without the two extra entries.
//
// - ReadChecked and its kin read a number with its domain
//   (frame/checked_read.h): what cannot be read at all fails as ReadValue
//   does; a number outside its domain is "FATAL: error in control file
//   <file>, <section>: \"<key>\" is <value>; it must be <domain>", code 17,
//   where <section> is the one SeekSection found last and <key> the given
//   key or else KeyOfLabel(label). Whole numbers are read as numbers and
//   tested before the cast.
//
// The file is opened read-only in text mode; SIGINT is ignored while it is
// open. Errors thrown: 17, 28 (cannot open), 11 (cannot close).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frame/c_file.h"
#include "frame/checked_read.h"
#include "frame/signals.h"

class DiagStream;

enum class SectionLookup {
    Required,          // missing: FATAL entry, code 17
    Optional,          // missing: false, nothing logged
    OptionalWithNote,  // missing: the same text as an INFO entry, false
};

// Characters of the rest of a value line that ReadValue keeps.
inline constexpr size_t kRestOfLineChars = 2399;
// Characters of a line that ReadLine keeps.
inline constexpr size_t kWholeLineChars = 2400;
// Characters of the offending word logged after a failed ReadValue.
inline constexpr size_t kLoggedWordChars = 1007;

// "FATAL: error in control file, " + a + "; " + b + "not found!", code 17.
[[noreturn]] void ControlFileError(DiagStream* log, std::string_view a, std::string_view b);

class ControlFile {
public:
    ControlFile() = default;
    ~ControlFile();
    ControlFile(const ControlFile&) = delete;
    ControlFile& operator=(const ControlFile&) = delete;

    // Opens `fileName` for reading; "FATAL: error opening " + name, code 28.
    // A file still open is closed first.
    void Open(DiagStream* log, const std::string& fileName);
    // The same without the report: false when the file cannot be opened.
    bool TryOpen(const std::string& fileName);
    // Closes an open file; "FATAL: error closing " + name, code 11. Does
    // nothing when no file is open.
    void Close(DiagStream* log);
    // The same without the report: false when the file cannot be closed.
    bool TryClose();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& FileName() const { return fileName_; }

    bool SeekSection(DiagStream* log, const std::string& name, SectionLookup mode);

    // Reads one item; returns the number of items read (1). On failure logs
    // and raises 17 as above. `label` and `moduleName` make the FATAL text.
    int ReadValue(DiagStream* log, const char* format, int& target, std::string_view label,
                  std::string_view moduleName, std::string& rest);
    int ReadValue(DiagStream* log, const char* format, long& target, std::string_view label,
                  std::string_view moduleName, std::string& rest);
    int ReadValue(DiagStream* log, const char* format, long long& target, std::string_view label,
                  std::string_view moduleName, std::string& rest);
    int ReadValue(DiagStream* log, const char* format, double& target, std::string_view label,
                  std::string_view moduleName, std::string& rest);
    int ReadValue(DiagStream* log, const char* format, float& target, std::string_view label,
                  std::string_view moduleName, std::string& rest);
    int ReadValue(DiagStream* log, const char* format, std::string& target, std::string_view label,
                  std::string_view moduleName, std::string& rest);

    // One number with its domain (see above); returns 1 or raises 17.
    int ReadChecked(DiagStream* log, double& target, const ValueDomain& domain, std::string_view label,
                    std::string_view moduleName, std::string& rest, std::string_view key = {});
    int ReadChecked(DiagStream* log, int& target, const ValueDomain& domain, std::string_view label,
                    std::string_view moduleName, std::string& rest, std::string_view key = {});
    int ReadChecked(DiagStream* log, long long& target, const ValueDomain& domain, std::string_view label,
                    std::string_view moduleName, std::string& rest, std::string_view key = {});
    // The same with the reader's own test first: `ownCheck` sees the value
    // as read and raises its own message and code for what it refuses; what
    // passes it is then tested against the domain.
    int ReadCheckedAfter(DiagStream* log, double& target, const ValueDomain& domain, std::string_view label,
                         std::string_view moduleName, std::string& rest, const std::function<void(double)>& ownCheck,
                         std::string_view key = {});
    // Two numbers of one line with one domain ("100 110", a control point's
    // row and column); returns 2 or raises 17 as ReadTwoValues.
    int ReadTwoChecked(DiagStream* log, double& first, double& second, const ValueDomain& domain,
                       std::string_view label, std::string_view moduleName, std::string& rest,
                       std::string_view key = {});
    int ReadTwoChecked(DiagStream* log, int& first, int& second, const ValueDomain& domain, std::string_view label,
                       std::string_view moduleName, std::string& rest, std::string_view key = {});
    // An optional number: as TryReadValue("%lf"), and a number read is
    // tested against its domain (17 naming `key`).
    int TryReadChecked(DiagStream* log, double& target, const ValueDomain& domain, std::string_view key,
                       std::string& rest);
    int TryReadChecked(DiagStream* log, int& target, const ValueDomain& domain, std::string_view key,
                       std::string& rest);
    // A free-format number as ScanNumber (0, 1 or EOF), a number read tested
    // against its domain (17 naming `key`).
    int ScanChecked(DiagStream* log, double& target, const ValueDomain& domain, std::string_view key);
    int ScanChecked(DiagStream* log, int& target, const ValueDomain& domain, std::string_view key);
    // The file and section a refused value names.
    std::string ControlPlaceFile() const { return "control file " + fileName_; }
    const std::string& CurrentSection() const { return section_; }

    // Two items with one format ("%lf %lf", "%d %d"); returns 2 or raises 17.
    int ReadTwoValues(DiagStream* log, const char* format, int& first, int& second, std::string_view label,
                      std::string_view moduleName, std::string& rest);
    int ReadTwoValues(DiagStream* log, const char* format, double& first, double& second, std::string_view label,
                      std::string_view moduleName, std::string& rest);
    // A word of any length and a whole number (a file name and its code),
    // read as ReadNameAndCode (frame/checked_name_code.h) reads it: the
    // only format taken is "%s%d", and a code that is no whole number in an
    // int's range (nan, 2.5, 1e30) is refused naming the section, 17.
    int ReadTwoValues(DiagStream* log, const char* format, std::string& first, int& second, std::string_view label,
                      std::string_view moduleName, std::string& rest);

    // A word and an int on one line ("name_of_file 1001"): the statistics
    // and point-file lines. Fewer than two items: the ControlFileError
    // entry and 17, as ReadTwoValues; a code that is no whole number is
    // refused as there.
    int ReadWordAndInt(DiagStream* log, std::string& word, int& number, std::string_view label,
                       std::string_view moduleName, std::string& rest);

    // Free-format numbers that may run over several lines (tables of
    // values): one item by the C library's scanf rules ("%d" takes the 0 of
    // "0.4"), the rest of the line left in place. Returns the items read (0
    // or 1, or EOF at the end of the file).
    int ScanNumber(int& target);
    int ScanNumber(double& target);
    // Skips what is left of the current line, line end included.
    void SkipRestOfLine();
    // The next character of the file, left in place (the next read starts
    // with it); EOF at the end of the file or without an open file. For a
    // one-character value in the first column of a line that may be absent.
    int PeekChar();

    // For optional values: one item, no report; returns the items read (0 or
    // 1, or EOF at the end of the file). On success the rest of the line is
    // read into `rest` as by ReadValue; on failure the file stays where the
    // scan stopped.
    int TryReadValue(const char* format, int& target, std::string& rest);
    int TryReadValue(const char* format, double& target, std::string& rest);
    int TryReadValue(const char* format, long long& target, std::string& rest);
    int TryReadValue(const char* format, std::string& target, std::string& rest);

    // Free-format rows: one item by scanf rules, nothing else consumed (the
    // rest of the line stays for the next item); returns the items read (0
    // or 1, or EOF at the end of the file).
    int ScanItem(const char* format, double& target);
    int ScanItem(const char* format, int& target);
    // Reads the rest of the current line into `rest` as ReadValue does.
    void SkipRestOfLine(std::string& rest) { ReadRestOfLine(rest, kRestOfLineChars); }
    // The next line, line end included, at most kWholeLineChars characters
    // kept and the remainder discarded; false at the end of the file.
    bool ReadLine(std::string& line);
    // The next line whatever its length, line end included; false at the end
    // of the file. For table entries, whose lines have no length limit.
    bool ReadFullLine(std::string& line);
    // The next whitespace-delimited word (any length); false at the end.
    bool ReadWord(std::string& word);

private:
    // The next line with at most `keep` characters kept; false at the end.
    bool ReadLineKeeping(std::string& line, size_t keep);
    template <typename T>
    int ReadOne(DiagStream* log, const char* format, T& target, std::string_view label, std::string_view moduleName,
                std::string& rest);
    template <typename T>
    int ScanOne(const char* format, T& target);
    template <typename T>
    int ReadTwo(DiagStream* log, const char* format, T& first, T& second, std::string_view label,
                std::string_view moduleName, std::string& rest);
    void ReadRestOfLine(std::string& rest, size_t keep);
    [[noreturn]] void ValueError(DiagStream* log, std::string_view label, std::string_view moduleName);
    // `value` tested against `domain`; refused with 17 naming the section.
    double Checked(DiagStream* log, double value, const ValueDomain& domain, std::string_view key) const;

    CFile file_;
    std::unique_ptr<SigintGuard> sigintGuard_;
    std::string fileName_;
    std::string section_;
};
