/*
 * Reads the tracer definitions of a control file into a table of records, one text line per
 * tracer. The constructor runs ReadSection, which takes the count, sizes the table and passes each
 * line to ReadTracer; that one finds keywords and values by searching the text, using the small
 * scanners of the unnamed namespace. A fault travels as an exception up to the constructor, which
 * turns it into its error code. The caller therefore gets a count and a table pointer only after
 * the whole section has been read and the file closed. The object keeps owning the records behind
 * that pointer.
 */
#include "settings/tracer_ini.h"

#include <cctype>
#include <cmath>
#include <climits>
#include <string_view>
#include <utility>

#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"

namespace {

// The message about equal names in ReadTracer spells out this 3 as text, so the two have to change
// together.
constexpr size_t kNameChars = 3;
// The same six characters that isspace accepts in the "C" locale, so that TracerName and ReadWord
// end a word at the same places.
constexpr std::string_view kBlanks = " \t\r\n\v\f";

// The first word of the line, cut to three characters, upper case to lower
// case, filled up with "_".
std::string TracerName(const std::string& line)
{
    // A blank line gives npos here, the loop is skipped and the name becomes "___". "Chloride"
    // gives "chl" and "Cl" gives "cl_".
    const size_t start = line.find_first_not_of(kBlanks);
    std::string name;
    for (size_t k = start; k != std::string::npos && k < line.size() && name.size() < kNameChars; ++k) {
        // isspace is undefined for negative values, which a plain char can hold for bytes above
        // 127; hence the unsigned type.
        const auto c = static_cast<unsigned char>(line[k]);
        if (std::isspace(c)) break;
        name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    name.resize(kNameChars, '_');
    return name;
}

// A plain substring search, not a word match: "radioactive" is also found inside
// "non_radioactive". ReadTracer has to ask for the longer word first.
bool Contains(const std::string& line, std::string_view word) { return line.find(word) != std::string::npos; }

// A number as "%lf" reads it from `text` (the checked reads' scan: "nan"
// and "inf" are numbers, which the domain tests below refuse); false when
// there is none. `end` is set behind it.
bool ReadDouble(const char* text, double& value, const char*& end)
{
    const size_t used = ScanNumberText(text, value);
    end = text + used;
    return used != 0;
}

// A whole number that fits an int; false when there is none, or it is not
// whole, or it does not fit ("2.5" or "1e12" are not cut to an int).
bool ReadInt(const char* text, int& value)
{
    double v = 0.0;
    // The range is tested before the cast below, because casting a double that does not fit an int
    // is undefined.
    if (ScanNumberText(text, v) == 0 || !WholeIn<int>(ValueDomain::WholeNumber()).Contains(v)) return false;
    value = static_cast<int>(v);
    return true;
}

// The next whitespace-delimited word, of any length, as "%s" reads it.
bool ReadWord(const char* text, std::string& word)
{
    std::string_view rest(text);
    const size_t start = rest.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return false;
    const size_t stop = rest.find_first_of(kBlanks, start);
    // For the text " d evaporating" start is 1 and stop is 2, so the word is "d". Without a blank
    // behind it the word runs to the end of the text.
    word = std::string(rest.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
    return true;
}

}  // namespace

tracer_ini_class::tracer_ini_class(int& error, const ModelSettings& common, int& tracerCount,
                                   TracerSettings*& tracers)
    : TracerSettingsContract(common)
{
    moduleName = "tracer_ini";
    count = 0;
    error = 0;
    try {
        ReadSection();
        tracerCount = count;
        // Without tracers the vector still holds its unused entry 0, so data() would not be null;
        // the null has to be set here. Otherwise the pointer is to entry 0 and the caller counts
        // from 1.
        tracers = count > 0 ? records.data() : nullptr;
    } catch (const ModelError& failure) {
        // The object's own count and records may already be partly filled at this point, so
        // success is told by `error` and not by GetTracerCount.
        error = failure.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

void tracer_ini_class::ReadSection()
{
    OpenControlFile();
    SeekSection("[substance_transport]", SectionLookup::Required);
    // A count is a whole number from 0 to 9, read as a number first so
    // that "nan", "1e30" or "2.5" are refused, not truncated; a whole count
    // above 9 keeps its own message and code.
    double n = 0.0;
    ReadCheckedAfter(
        n, " number of tracers in ", ValueDomain::Whole(0.0, kMaxTracers),
        [this](double value) {
            // A count of 12 ends here with its own code, while -1 or 2.5 fail this test and are
            // left to the general domain check. The INT_MAX limit leaves huge numbers such as 1e30
            // to that check as well.
            if (ValueDomain::WholeNumber().Contains(value) && value > kMaxTracers && value <= INT_MAX) {
                Fail(err::kTooManyTracers,
                     "not more than 9 tracer species are allowed at one time (they need a very lot of memory!)");
            }
        },
        "number of tracers");
    count = static_cast<int>(n);
    // One entry more than tracers, so that the tracer number is the index. The table gets its full
    // size before the loop; growing it later would invalidate references and the pointer handed
    // out.
    records.assign(static_cast<size_t>(count) + 1, TracerSettings{});
    for (int i = 1; i <= count; ++i) {
        *log << "reading parameters for tracer " << i << " ..." << kEndEntry;
        std::string line;
        // When the file ends early, an empty line goes on to ReadTracer, where the missing
        // "radioactive" keyword ends in the definition-line error.
        if (!GetControlFile().ReadLine(line)) line.clear();
        ReadTracer(i, line);
        *log << "done." << kEndEntry;
    }
    CloseControlFile();
}

// Fills record i from its line. Every key is searched from the start of the line, which is why the
// order of the keys is free and the first occurrence counts. The checks run in a fixed order, so a
// line with several faults reports the first one tested.
void tracer_ini_class::ReadTracer(int i, const std::string& line)
{
    TracerSettings& t = records[static_cast<size_t>(i)];
    t.name = TracerName(line);
    // Only the records before i are filled yet; comparing with those covers each pair once.
    // "Chloride" and "CHLOR" both become "chl" and are refused.
    for (int other = 1; other < i; ++other) {
        const TracerSettings& o = records[static_cast<size_t>(other)];
        if (o.name == t.name) {
            Fail(err::kTracerNamesAlike, "\n----------- ERROR in substance_transport ---------\n\nsubstance #", i,
                 " and substance #", other, " have the same\nfirst 3 chars (lowercase) in its name (", t.name, " <-> ",
                 o.name, ")\n\n--------------------------------------------------\n");
        }
    }
    const int code = err::kTracerDefinitionLine;

    // Radioactivity and half-time [d].
    if (Contains(line, "non_radioactive")) {
        // Tested before the plain word, which is part of this one; the other way round, a
        // "non_radioactive" tracer would count as radioactive.
        t.radioactive = 0;
    } else if (Contains(line, "radioactive")) {
        t.radioactive = 1;
    } else {
        Fail(code, "error reading parameters for tracer ", i, ":\n need a key word \"", "radioactive", "\" or \"",
             "non_radioactive", "\"\n(may be, the number of tracers (", count, ") is wrong?\n");
    }
    // Stays as the mark of a tracer without decay; a half_time in the line of a non-radioactive
    // tracer is not looked at.
    t.half_time = -9999.0;
    if (t.radioactive == 1) {
        const size_t key = line.find("half_time");
        if (key == std::string::npos) {
            Fail(code, "error in tracer_info_table tracer ", i, ": need a \"", "half_time", " = xxxx d\" sequence!");
        }
        const size_t eq = line.find('=', key);
        if (eq == std::string::npos) {
            Fail(code, "error reading half_time for tracer ", i, ": no \"", "half_time", " =\" found!");
        }
        const char* end = nullptr;
        std::string unit;
        // In "half_time = 4500 d evaporating" the number read is 4500, `end` then stands before "
        // d evaporating", and the next word is the unit "d".
        if (!ReadDouble(line.c_str() + eq + 1, t.half_time, end) || !ReadWord(end, unit)) {
            Fail(code, "error reading ", "half_time", " for tracer ", i);
        }
        if (unit != "d") Fail(code, "error reading ", "half_time", " for tracer ", i, ": no \"d\" for measure found!");
        // Written as a negation so that "nan", for which each comparison is false, is refused too.
        if (!(t.half_time > 0.0)) Fail(code, "error in ", "half_time", " for tracer ", i, ": must be greater than 0!");
    }

    // Evaporation.
    if (Contains(line, "non_evaporating")) {
        t.evaporating = 0;
    } else if (Contains(line, "evaporating")) {
        t.evaporating = 1;
    } else {
        Fail(code, "error reading parameters for tracer ", i, ":\n need a key word \"", "evaporating", "\" or \"",
             "non_evaporating", "\"\n(may be, the number of tracers (", count, ") is wrong?");
    }

    // "key = value" keys: the text after the next "=" behind the key.
    const auto afterEquals = [&](std::string_view key) -> const char* {
        const size_t at = line.find(key);
        if (at == std::string::npos) {
            Fail(code, "error reading parameters for tracer ", i, ":\n need a key word \"", key, " = xxxx\"");
        }
        const size_t eq = line.find('=', at);
        if (eq == std::string::npos) Fail(code, "error reading ", key, " for tracer ", i, ": no \"", key, " =\" found!");
        // Points into the buffer of `line`, so it holds only while the line is unchanged. Blanks
        // around "=" do not matter here, unlike for the keys read through afterKey.
        return line.c_str() + eq + 1;
    };
    const char* end = nullptr;
    if (!ReadDouble(afterEquals("min_conc"), t.min_conc, end)) Fail(code, "error reading ", "min_conc", " for tracer ", i);

    const char* maxText = afterEquals("max_conc");
    if (!ReadDouble(maxText, t.max_conc, end)) Fail(code, "error reading ", "max_conc", " for tracer ", i);
    std::string unit;
    // The default applies only when nothing but blanks follows the number. In "max_conc = 100
    // soilini = 5" the word "soilini" is taken for the unit and refused.
    if (!ReadWord(end, unit)) unit = "kg/kg";
    if (unit != "mg/l" && unit != "g/l" && unit != "kg/kg" && unit != "Kg/Kg") {
        Fail(code, "error reading max_conc for tracer ", i,
             ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: ", unit);
    }
    if (!ReadDouble(afterEquals("soilini"), t.soilini, end)) Fail(code, "error reading ", "soilini", " for tracer ", i, "!");
    if (!ReadDouble(afterEquals("gwini"), t.gwini, end)) Fail(code, "error reading ", "gwini", " for tracer ", i, "!");
    // A concentration is a finite number not below 0; "nan" or "inf" read
    // as numbers above, and would spread through every store.
    for (const auto& [key, value] : {std::pair<std::string_view, double>{"min_conc", t.min_conc},
                                     {"max_conc", t.max_conc},
                                     {"soilini", t.soilini},
                                     {"gwini", t.gwini}}) {
        if (!(std::isfinite(value) && value >= 0.0)) {
            Fail(code, "error reading ", key, " for tracer ", i,
                 ": a concentration is a finite number not below 0, read here: ", value);
        }
    }
    // Has to follow the finite test above, since a "nan" would make this comparison false and slip
    // through. Equal limits are allowed.
    if (t.max_conc < t.min_conc) {
        Fail(code, "error reading max_conc for tracer ", i, ": max_conc = ", t.max_conc, " lies below min_conc = ",
             t.min_conc);
    }

    // "key =" keys: the value right after the "=".
    const auto afterKey = [&](std::string_view key) -> const char* {
        // Looking for "path =" and not just "path" keeps a directory such as "/path/out/" from
        // being taken for the key.
        const std::string withEquals = std::string(key) + " =";
        const size_t at = line.find(withEquals);
        if (at == std::string::npos) {
            Fail(code, "error reading ", key, " for tracer ", i, ":\nneed a key word \"", key, " = xxxx\"");
        }
        return line.c_str() + at + withEquals.size();
    };
    const auto readIntKey = [&](std::string_view key, int& target) {
        if (!ReadInt(afterKey(key), target)) Fail(code, "error reading ", key, " for tracer ", i, "!");
    };
    const auto readWordKey = [&](std::string_view key, std::string& target) {
        // The value ends at the next blank, so "/out dir/" would be stored as "/out".
        if (!ReadWord(afterKey(key), target)) Fail(code, "error reading ", key, " for tracer ", i, "!");
    };
    readIntKey("statcode", t.statcode);
    readIntKey("gridcode", t.gridcode);
    readWordKey("path", t.path);
    readWordKey("statext", t.statext);
    readWordKey("gridext", t.gridext);
}

void tracer_ini_class::DeleteModule()
{
    records.clear();
    // clear() alone keeps the memory; this asks to give it back. The table pointer handed out by
    // the constructor is invalid from here on.
    records.shrink_to_fit();
    count = 0;
    modelobject::DeleteModule();
}
