/*
 * Reads a text file of named sections through one FILE position that the read methods share and
 * move forward. A caller opens the file, seeks a section, which puts the position on the line
 * after its header, and then reads the values in the order they stand there. The Read methods stop
 * the run when a value cannot be read, while the Try and Scan methods return scanf's count and
 * leave the decision to the caller. The checked variants scan into a local double, test it against
 * a domain and only then write the target. The section found last is named in their refusals.
 */
#include "frame/control_file.h"

#include <cctype>
#include <stdexcept>
#include <vector>

#include "frame/checked_name_code.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"

namespace {

// The scanf conversions (with their length modifiers) a target type accepts.
template <typename T>
std::vector<std::string_view> Conversions()
{
    // Compared as whole texts, so a width or a suppressed item ("%5d", "%*d") fits no type and is
    // rejected.
    if constexpr (std::is_same_v<T, int>) return {"%d", "%i"};
    else if constexpr (std::is_same_v<T, long>) return {"%ld", "%li"};
    else if constexpr (std::is_same_v<T, long long>) return {"%lld", "%lli", "%Ld"};
    else if constexpr (std::is_same_v<T, double>) return {"%lf", "%le", "%lg", "%lF", "%lE", "%lG"};
    else if constexpr (std::is_same_v<T, float>) return {"%f", "%e", "%g", "%F", "%E", "%G"};
    else return {"%s"};
}

// Throws when `format` does not consist of exactly `count` conversions that
// fit T (literal text between them is allowed). A mismatch is a fault of the
// calling code, not of the control file, and scanf with it would write the
// wrong number of bytes.
template <typename T>
void CheckFormat(const char* format, int count)
{
    const auto allowed = Conversions<T>();
    std::string_view f(format != nullptr ? format : "");
    int found = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        // "%%" stands for a literal percent sign and stores nothing, so it is not counted.
        if (i + 1 < f.size() && f[i + 1] == '%') {
            ++i;
            continue;
        }
        // Steps over the length modifiers: for "%lld" at i = 0, j stops at 3 and the conversion is
        // the 4 characters "%lld".
        size_t j = i + 1;
        while (j < f.size() && (f[j] == 'l' || f[j] == 'L')) ++j;
        if (j >= f.size()) throw std::invalid_argument("control-file format ends in a bare %");
        const std::string_view conversion = f.substr(i, j - i + 1);
        bool ok = false;
        for (const auto a : allowed) ok = ok || conversion == a;
        if (!ok) throw std::invalid_argument("control-file format does not fit its target: " + std::string(f));
        ++found;
        i = j;
    }
    // Too many conversions would make scanf write through arguments that were not passed; too few
    // would leave a target unset.
    if (found != count) throw std::invalid_argument("control-file format with a wrong number of items: " + std::string(f));
}

}  // namespace

void ControlFileError(DiagStream* log, std::string_view a, std::string_view b)
{
    // `b` runs straight into "not found!", so a caller that wants a blank there puts it at the end
    // of `b`. As fatal does not return, code after a call of this function runs only when the read
    // worked.
    fatal(log, err::kControlValue, "error in control file, ", a, "; ", b, "not found!");
}

ControlFile::~ControlFile()
{
    // The file goes first, so the guard is held for as long as the file is open.
    file_.reset();
    sigintGuard_.reset();
}

bool ControlFile::TryOpen(const std::string& fileName)
{
    // Opening again drops a file that is still open, together with its guard.
    file_.reset();
    sigintGuard_.reset();
    fileName_ = fileName;
    // Created before the file is opened, so the file is never open without a guard. If the open
    // fails, the local guard ends with this function and the object holds neither.
    auto guard = std::make_unique<SigintGuard>();
    file_ = OpenCFile(fileName, "r");
    if (!file_) return false;
    sigintGuard_ = std::move(guard);
    return true;
}

void ControlFile::Open(DiagStream* log, const std::string& fileName)
{
    if (TryOpen(fileName)) return;
    fatal(log, err::kControlFileOpen, "error opening ", fileName);
}

void ControlFile::Close(DiagStream* log)
{
    if (!TryClose()) {
        fatal(log, err::kControlFileClose, "error closing ", fileName_);
    }
}

bool ControlFile::TryClose()
{
    // With no file open there is nothing to close, and that counts as success, so a second Close
    // is harmless.
    if (!file_) return true;
    // The owner is empty afterwards even when fclose fails, so the guard is released in both cases
    // and the close is not tried again.
    const bool closed = CloseCFile(file_);
    sigintGuard_.reset();
    return closed;
}

bool ControlFile::ReadWord(std::string& word)
{
    word.clear();
    if (!file_) return false;
    std::FILE* f = file_.get();
    int c = std::fgetc(f);
    while (c != EOF && std::isspace(static_cast<unsigned char>(c))) c = std::fgetc(f);
    // Only blanks were left: `word` stays empty and the caller sees the end of the file.
    if (c == EOF) return false;
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
        word.push_back(static_cast<char>(c));
        c = std::fgetc(f);
    }
    // The blank that ended the word goes back. If it is the line end, ReadRestOfLine must still
    // find it there, or it would swallow the following line.
    if (c != EOF) std::ungetc(c, f);
    return true;
}

void ControlFile::ReadRestOfLine(std::string& rest, size_t keep)
{
    rest.clear();
    if (!file_) return;
    std::FILE* f = file_.get();
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
        // Characters beyond `keep` are read but not stored, so the position reaches the next line
        // whatever the length. The line end itself is stored when it fits.
        if (rest.size() < keep) rest.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
}

bool ControlFile::ReadLine(std::string& line) { return ReadLineKeeping(line, kWholeLineChars); }

bool ControlFile::ReadFullLine(std::string& line) { return ReadLineKeeping(line, std::string::npos); }

bool ControlFile::ReadLineKeeping(std::string& line, size_t keep)
{
    line.clear();
    if (!file_) return false;
    std::FILE* f = file_.get();
    int c = std::fgetc(f);
    // False only when nothing is left to read. An empty line gives "\n" and true, and a last line
    // without a line end is still returned.
    if (c == EOF) return false;
    for (; c != EOF; c = std::fgetc(f)) {
        if (line.size() < keep) line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return true;
}

bool ControlFile::SeekSection(DiagStream* log, const std::string& name, SectionLookup mode)
{
    if (file_) {
        std::FILE* f = file_.get();
        // Each search starts at the top, so sections may be sought in any order, and of two
        // headers with the same name the first one wins.
        std::rewind(f);
        std::string word;
        // ReadWord skips blank lines, so `word` is the first word of the next line that has one.
        // Only that word is compared; text after it on a header line is ignored.
        while (ReadWord(word)) {
            // The rest of the line, whatever its length. Nothing at all
            // after the word means the end of the file: a header on a last
            // line without line end is not found.
            int c = std::fgetc(f);
            if (c == EOF) break;
            while (c != '\n' && c != EOF) c = std::fgetc(f);
            // Tested before the end-of-file check below, so a header on the last line that is
            // followed by at least a blank is still found.
            if (word == name) {
                // Set only on a match; the checked reads name this section when they refuse a
                // value.
                section_ = name;
                return true;
            }
            if (c == EOF) break;
        }
    }
    // Reached when the header is missing and also when no file is open.
    switch (mode) {
        case SectionLookup::Required:
            // Does not return, so this case never runs on into the next one.
            ControlFileError(log, name, "(EOF)");
        case SectionLookup::OptionalWithNote:
            if (log != nullptr) {
                *log << "INFO: error in control file, " << name << "; " << "(EOF)" << "not found!" << kEndEntry;
            }
            return false;
        case SectionLookup::Optional:
            return false;
    }
    return false;
}

template <typename T>
int ControlFile::ScanOne(const char* format, T& target)
{
    // Tested before the file is looked at, so a wrong format in the calling code shows up even
    // when no file is open.
    CheckFormat<T>(format, 1);
    if (!file_) return EOF;
    if constexpr (std::is_same_v<T, std::string>) {
        // Strings do not go through scanf: "%s" needs a buffer of fixed size, while ReadWord takes
        // a word of any length.
        return ReadWord(target) ? 1 : EOF;
    } else {
        // Gives 1 for a value, 0 when the text does not fit and EOF at the end. Scanf skips line
        // ends like other blanks, so the value may stand on a later line.
        return std::fscanf(file_.get(), format, &target);
    }
}

void ControlFile::ValueError(DiagStream* log, std::string_view label, std::string_view moduleName)
{
    if (log != nullptr) {
        *log << "--> In ." << "\n" << "  Next line in Orvan control file: " << kEndEntry;
        std::string word;
        if (file_) {
            std::FILE* f = file_.get();
            int c = std::fgetc(f);
            while (c != EOF && std::isspace(static_cast<unsigned char>(c))) c = std::fgetc(f);
            // Shows the word at which the scan stopped, such as "abc" where "%d" was wanted. The
            // limit keeps a very long word from filling the log.
            while (c != EOF && !std::isspace(static_cast<unsigned char>(c)) && word.size() < kLoggedWordChars) {
                word.push_back(static_cast<char>(c));
                c = std::fgetc(f);
            }
            if (c != EOF) std::ungetc(c, f);
        }
        *log << word << kEndEntry;
    }
    ControlFileError(log, label, moduleName);
}

template <typename T>
int ControlFile::ReadOne(DiagStream* log, const char* format, T& target, std::string_view label,
                         std::string_view moduleName, std::string& rest)
{
    const int n = ScanOne(format, target);
    // ValueError does not return, so the rest of the line is read only after a success and the
    // result is always 1.
    if (n != 1) ValueError(log, label, moduleName);
    ReadRestOfLine(rest, kRestOfLineChars);
    return n;
}

template <typename T>
int ControlFile::ReadTwo(DiagStream* log, const char* format, T& first, T& second, std::string_view label,
                         std::string_view moduleName, std::string& rest)
{
    CheckFormat<T>(format, 2);
    // If only the first number fits, `first` is already written when the error is raised, so a
    // caller that must keep its old values passes locals.
    const int n = file_ ? std::fscanf(file_.get(), format, &first, &second) : EOF;
    if (n != 2) ControlFileError(log, label, moduleName);
    ReadRestOfLine(rest, kRestOfLineChars);
    return n;
}

// The ReadValue overloads fix the type T for ReadOne, and the format is tested against that type:
// "%d" with a double target throws instead of writing the wrong bytes.
int ControlFile::ReadValue(DiagStream* log, const char* format, int& target, std::string_view label,
                           std::string_view moduleName, std::string& rest)
{
    return ReadOne(log, format, target, label, moduleName, rest);
}

int ControlFile::ReadValue(DiagStream* log, const char* format, long& target, std::string_view label,
                           std::string_view moduleName, std::string& rest)
{
    return ReadOne(log, format, target, label, moduleName, rest);
}

int ControlFile::ReadValue(DiagStream* log, const char* format, long long& target, std::string_view label,
                           std::string_view moduleName, std::string& rest)
{
    return ReadOne(log, format, target, label, moduleName, rest);
}

int ControlFile::ReadValue(DiagStream* log, const char* format, double& target, std::string_view label,
                           std::string_view moduleName, std::string& rest)
{
    return ReadOne(log, format, target, label, moduleName, rest);
}

int ControlFile::ReadValue(DiagStream* log, const char* format, float& target, std::string_view label,
                           std::string_view moduleName, std::string& rest)
{
    return ReadOne(log, format, target, label, moduleName, rest);
}

int ControlFile::ReadValue(DiagStream* log, const char* format, std::string& target, std::string_view label,
                           std::string_view moduleName, std::string& rest)
{
    return ReadOne(log, format, target, label, moduleName, rest);
}

int ControlFile::ReadTwoValues(DiagStream* log, const char* format, int& first, int& second, std::string_view label,
                               std::string_view moduleName, std::string& rest)
{
    return ReadTwo(log, format, first, second, label, moduleName, rest);
}

int ControlFile::ReadTwoValues(DiagStream* log, const char* format, double& first, double& second,
                               std::string_view label, std::string_view moduleName, std::string& rest)
{
    return ReadTwo(log, format, first, second, label, moduleName, rest);
}

int ControlFile::ReadTwoValues(DiagStream* log, const char* format, std::string& first, int& second,
                               std::string_view label, std::string_view moduleName, std::string& rest)
{
    // The format only confirms what the caller expects and is not used for scanning. The code is
    // read as a double and must be whole, so "qg.stat 2.5" is refused rather than read as 2.
    if (std::string_view(format != nullptr ? format : "") != "%s%d") {
        throw std::invalid_argument("control-file format does not fit its targets: " + std::string(format));
    }
    return ReadNameAndCode(*this, log, first, second, ValueDomain::WholeNumber(), label, moduleName, rest);
}

int ControlFile::TryReadValue(const char* format, int& target, std::string& rest)
{
    const int n = ScanOne(format, target);
    // The rest of the line is consumed only after a success. On 0 or EOF `rest` keeps its old
    // content and the line is not skipped, so the caller can try another read.
    if (n == 1) ReadRestOfLine(rest, kRestOfLineChars);
    return n;
}

int ControlFile::TryReadValue(const char* format, double& target, std::string& rest)
{
    const int n = ScanOne(format, target);
    if (n == 1) ReadRestOfLine(rest, kRestOfLineChars);
    return n;
}

int ControlFile::TryReadValue(const char* format, long long& target, std::string& rest)
{
    const int n = ScanOne(format, target);
    if (n == 1) ReadRestOfLine(rest, kRestOfLineChars);
    return n;
}

// Leaves the rest of the line in place, so several items can be taken from one line by repeated
// calls.
int ControlFile::ScanItem(const char* format, double& target) { return ScanOne(format, target); }

int ControlFile::ScanItem(const char* format, int& target) { return ScanOne(format, target); }

int ControlFile::TryReadValue(const char* format, std::string& target, std::string& rest)
{
    // Unlike the number overloads, a failure here changes the target: ReadWord empties it first.
    const int n = ScanOne(format, target);
    if (n == 1) ReadRestOfLine(rest, kRestOfLineChars);
    return n;
}

int ControlFile::ReadWordAndInt(DiagStream* log, std::string& word, int& number, std::string_view label,
                                std::string_view moduleName, std::string& rest)
{
    return ReadNameAndCode(*this, log, word, number, ValueDomain::WholeNumber(), label, moduleName, rest);
}

int ControlFile::ScanNumber(int& target) { return file_ ? std::fscanf(file_.get(), "%d", &target) : EOF; }

int ControlFile::ScanNumber(double& target) { return file_ ? std::fscanf(file_.get(), "%lf", &target) : EOF; }

void ControlFile::SkipRestOfLine()
{
    std::string ignored;
    // With a limit of 0 nothing is stored, but the line is still consumed up to and including its
    // end.
    ReadRestOfLine(ignored, 0);
}

int ControlFile::PeekChar()
{
    if (!file_) return EOF;
    const int c = std::fgetc(file_.get());
    // One character is what ungetc is guaranteed to take back, so the position is unchanged.
    // Blanks and line ends are returned as they are, not skipped.
    if (c != EOF) std::ungetc(c, file_.get());
    return c;
}

double ControlFile::Checked(DiagStream* log, double value, const ValueDomain& domain, std::string_view key) const
{
    // Kept in a local because ValuePlace only views the text while the refusal is being written.
    const std::string file = ControlPlaceFile();
    return CheckedValue(log, err::kControlValue, ValuePlace{file, section_}, key.empty() ? "value" : key, value,
                        domain);
}

namespace {

std::string_view KeyOr(std::string_view key, std::string_view label)
{
    // A key given by the caller wins; otherwise it is taken from the label. The result is a view
    // into one of the two arguments.
    return key.empty() ? KeyOfLabel(label) : key;
}

}  // namespace

int ControlFile::ReadChecked(DiagStream* log, double& target, const ValueDomain& domain, std::string_view label,
                             std::string_view moduleName, std::string& rest, std::string_view key)
{
    double value = 0.0;
    ReadOne(log, "%lf", value, label, moduleName, rest);
    // A refusal does not return, so `target` keeps its old value unless the number passed.
    target = Checked(log, value, domain, KeyOr(key, label));
    return 1;
}

int ControlFile::ReadChecked(DiagStream* log, int& target, const ValueDomain& domain, std::string_view label,
                             std::string_view moduleName, std::string& rest, std::string_view key)
{
    double value = 0.0;
    ReadOne(log, "%lf", value, label, moduleName, rest);
    // WholeIn only tightens the domain: Whole(0, 2) stays [0, 2], while an unbounded one ends at
    // int's limits. So 3000000000 is refused before the cast, as it is above 2147483647.
    target = static_cast<int>(Checked(log, value, WholeIn<int>(domain), KeyOr(key, label)));
    return 1;
}

int ControlFile::ReadChecked(DiagStream* log, long long& target, const ValueDomain& domain, std::string_view label,
                             std::string_view moduleName, std::string& rest, std::string_view key)
{
    double value = 0.0;
    ReadOne(log, "%lf", value, label, moduleName, rest);
    target = static_cast<long long>(Checked(log, value, WholeIn<long long>(domain), KeyOr(key, label)));
    return 1;
}

int ControlFile::ReadCheckedAfter(DiagStream* log, double& target, const ValueDomain& domain, std::string_view label,
                                  std::string_view moduleName, std::string& rest,
                                  const std::function<void(double)>& ownCheck, std::string_view key)
{
    double value = 0.0;
    ReadOne(log, "%lf", value, label, moduleName, rest);
    // Runs on the raw number before the domain test, so the caller can stop with a message of its
    // own. It must cope with nan, inf and values outside the domain; if it returns, the domain
    // test still follows.
    ownCheck(value);
    target = Checked(log, value, domain, KeyOr(key, label));
    return 1;
}

int ControlFile::ReadTwoChecked(DiagStream* log, double& first, double& second, const ValueDomain& domain,
                                std::string_view label, std::string_view moduleName, std::string& rest,
                                std::string_view key)
{
    double a = 0.0;
    double b = 0.0;
    ReadTwo(log, "%lf %lf", a, b, label, moduleName, rest);
    first = Checked(log, a, domain, KeyOr(key, label));
    // Both numbers share one domain and one key, so the message tells them apart only by value.
    // `first` is already written when the second is refused.
    second = Checked(log, b, domain, KeyOr(key, label));
    return 2;
}

int ControlFile::ReadTwoChecked(DiagStream* log, int& first, int& second, const ValueDomain& domain,
                                std::string_view label, std::string_view moduleName, std::string& rest,
                                std::string_view key)
{
    double a = 0.0;
    double b = 0.0;
    ReadTwo(log, "%lf %lf", a, b, label, moduleName, rest);
    first = static_cast<int>(Checked(log, a, WholeIn<int>(domain), KeyOr(key, label)));
    second = static_cast<int>(Checked(log, b, WholeIn<int>(domain), KeyOr(key, label)));
    return 2;
}

int ControlFile::TryReadChecked(DiagStream* log, double& target, const ValueDomain& domain, std::string_view key,
                                std::string& rest)
{
    double value = 0.0;
    const int n = TryReadValue("%lf", value, rest);
    // A value that is absent leaves `target` at the caller's default and returns 0 or EOF; one
    // that is present but outside the domain stops the run instead of counting as absent.
    if (n == 1) target = Checked(log, value, domain, key);
    return n;
}

int ControlFile::TryReadChecked(DiagStream* log, int& target, const ValueDomain& domain, std::string_view key,
                                std::string& rest)
{
    double value = 0.0;
    const int n = TryReadValue("%lf", value, rest);
    if (n == 1) target = static_cast<int>(Checked(log, value, WholeIn<int>(domain), key));
    return n;
}

int ControlFile::ScanChecked(DiagStream* log, double& target, const ValueDomain& domain, std::string_view key)
{
    double value = 0.0;
    // Does not touch the rest of the line, so calls can follow one another along a row of numbers.
    const int n = ScanNumber(value);
    if (n == 1) target = Checked(log, value, domain, key);
    return n;
}

int ControlFile::ScanChecked(DiagStream* log, int& target, const ValueDomain& domain, std::string_view key)
{
    double value = 0.0;
    const int n = ScanNumber(value);
    // Scanned as a double so that "2.5" is refused as one number; "%d" would take the 2 and leave
    // ".5" for the next read.
    if (n == 1) target = static_cast<int>(Checked(log, value, WholeIn<int>(domain), key));
    return n;
}
