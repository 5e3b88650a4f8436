/*
 * Resolves the "$" symbols of a control file and writes the result to a copy beside it.
 * CompileControlSymbols reads the file once and walks its lines twice: first to collect the "$set"
 * definitions, then to write the other lines with values in place. ReplaceControlSymbols serves
 * both passes. A definition can use only symbols defined above it, while an ordinary line may use
 * one defined further down. Errors end in fatal, and the code after those calls relies on it not
 * returning.
 */
#include "settings/preprocess.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"

namespace {

// The carriage return is included, so a symbol at the end of a CRLF line still matches its name.
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";
// As wide as the warning's heading: 24 dashes, 9 characters of " WARNING " and 26 dashes make 59.
const std::string kRule(59, '-');

bool IsWhiteSpace(char c)
{
    return kWhiteSpace.find(c) != std::string_view::npos;
}

// The lines of a file's content, each with its line end (the last one
// without, when the file does not end with one).
std::vector<std::string_view> SplitKeepingLineEnds(std::string_view content)
{
    // The views point into the caller's content, which has to outlive them. Empty content gives no
    // lines.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find('\n', start);
        const size_t next = end == std::string_view::npos ? content.size() : end + 1;
        lines.push_back(content.substr(start, next - start));
        start = next;
    }
    return lines;
}

// The first `count` white-space separated words of a text; missing words
// are empty.
std::vector<std::string> FirstWords(std::string_view text, size_t count)
{
    std::vector<std::string> words(count);
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        pos = text.find_first_not_of(kWhiteSpace, pos);
        if (pos == std::string_view::npos) break;
        // A word that ends the text has no white space after it; the minimum turns npos into the
        // text's length.
        const size_t end = std::min(text.find_first_of(kWhiteSpace, pos), text.size());
        words[i] = std::string(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

void RemoveJoins(std::string& text)
{
    // The search resumes where the pair was erased, so "////" vanishes entirely and "///" leaves
    // one slash.
    for (size_t pos = text.find("//"); pos != std::string::npos; pos = text.find("//", pos)) {
        text.erase(pos, 2);
    }
}

void LogEqualContent(DiagStream& log, const ControlSymbol& earlier, const ControlSymbol& added)
{
    log << "INFO: \n" + std::string(24, '-') + " WARNING " + std::string(26, '-')
        << "\npossible error in control file!\n"
        << "content of symbol " << earlier.name << " is the same as symbol " << added.name << ", \n (which is: "
        << added.value << ").\n"
        << "this may lead to collusions!"
        << "\n" + kRule + "\n" << kEndEntry;
}

std::string ReadWholeFile(DiagStream& log, const std::string& name)
{
    SigintGuard guard;
    // Binary mode keeps the line ends as they are; the copy is written the same way.
    std::ifstream in(name, std::ios::binary);
    if (!in.is_open()) fatal(log, err::kControlFileOpen, "error opening ", name);
    std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) fatal(log, err::kControlFileOpen, "error opening ", name);
    // A byte-order mark would make the first section header unreadable.
    if (content.starts_with(kByteOrderMark)) content.erase(0, kByteOrderMark.size());
    return content;
}

}  // namespace

std::string InternalCopyName(const std::string& controlFileName)
{
    return controlFileName + ".intern";
}

bool IsNumericSymbolValue(std::string_view value)
{
    for (const char* special : {"inf", "nan", "INF", "NAN", "Inf", "Nan"}) {
        if (value.find(special) != std::string_view::npos) return true;
    }
    const std::string text(value);
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // An empty value passes too, because strtod stops at once on the terminator. "12abc" does not.
    return *end == '\0';
}

void ReplaceControlSymbols(DiagStream& log, std::string& text, long lineNumber, std::span<const ControlSymbol> symbols,
                           const std::string* definedName)
{
    const size_t cap = definedName != nullptr ? kMaxSymbolValueChars : kMaxResolvedLineChars;
    if (const size_t hash = text.find('#'); hash != std::string::npos) {
        // Position 1 is the line's first character, since the copy pass puts a blank in front. The
        // cleared text tells the caller to drop the line.
        if (hash == 1 && text.front() == ' ') {
            text.clear();
            return;
        }
        text.erase(hash);
        // The erased comment took the line end with it.
        text += '\n';
    }
    // Left as it is, because "$set" would otherwise be looked up as a symbol and end the run as
    // undefined.
    if (text.find("$set") != std::string::npos) return;

    // Values are resolved when they are defined, so the text before an
    // inserted value holds no "$" and the scan goes on after it.
    size_t from = 0;
    for (size_t dollar = text.find('$', from); dollar != std::string::npos; dollar = text.find('$', from)) {
        size_t end = dollar + 1;
        while (end < text.size() && !IsWhiteSpace(text[end])) ++end;
        std::string_view word = std::string_view(text).substr(dollar, end - dollar);
        // A name runs to white space, "//" or ";": both "$dir//run" and "$dir;" give "$dir".
        // "$a$b" is looked up as one name.
        if (const size_t join = word.find("//"); join != std::string_view::npos) word = word.substr(0, join);
        if (const size_t semicolon = word.find(';'); semicolon != std::string_view::npos) word = word.substr(0, semicolon);

        const ControlSymbol* found = nullptr;
        // The first match wins, so a symbol defined twice keeps its earlier value.
        for (const ControlSymbol& symbol : symbols) {
            if (symbol.name == word) {
                found = &symbol;
                break;
            }
        }
        if (found == nullptr) {
            fatal(log, err::kControlValue, "\n" + kRule, "\npossible error in control file!\n", "undefined symbol at line ",
                  lineNumber, ":\n", text, "\n\n" + kRule + "\n");
        }
        // Checked before the text grows; the "//" still in it go later, so
        // the cap counts them too.
        if (text.size() - word.size() + found->value.size() > cap) {
            const std::string what = definedName != nullptr
                                         ? "value of symbol " + *definedName + " at line " + std::to_string(lineNumber) +
                                               " longer than " + std::to_string(cap) + " characters"
                                         : "line " + std::to_string(lineNumber) + " longer than " +
                                               std::to_string(cap) + " characters with symbol " + found->name;
            fatal(log, err::kControlValue, "\n" + kRule, "\npossible error in control file!\n", what,
                  "\n\n" + kRule + "\n");
        }
        // The word is a view into the text and must not be used after this call.
        text.replace(dollar, word.size(), found->value);
        from = dollar + found->value.size();
    }
    // Done only after the last replacement, as the pairs mark where names end. With $dir set to
    // out, "$dir//run" becomes "out//run" and then "outrun"; joined first, it would look for
    // "$dirrun".
    RemoveJoins(text);
}

std::string CompileControlSymbols(DiagStream& log, const std::string& controlFileName)
{
    const std::string copyName = InternalCopyName(controlFileName);
    log << "compiling symbols in control file " << controlFileName << " to " << copyName << kEndEntry;

    // Has to live through both passes, because the lines are views into it.
    const std::string content = ReadWholeFile(log, controlFileName);
    const std::vector<std::string_view> lines = SplitKeepingLineEnds(content);

    // Definition pass. The comment is cut before the "$set" test, so a
    // definition that has been commented out defines nothing.
    std::vector<ControlSymbol> symbols;
    long lineNumber = 0;
    for (std::string_view line : lines) {
        ++lineNumber;
        if (line.starts_with('#')) continue;
        std::string_view code = line.substr(0, line.find('#'));
        if (code.find("$set") == std::string_view::npos) continue;

        // In "$set $dir = out" the name is the second word, with its "$", and the value the
        // fourth. The third is not checked, and later words are ignored.
        std::vector<std::string> words = FirstWords(code, 4);
        ControlSymbol symbol{std::move(words[1]), std::move(words[3])};
        // The symbol is not in the list yet, so a definition that uses itself ends as undefined.
        ReplaceControlSymbols(log, symbol.value, lineNumber, symbols, &symbol.name);
        // Equal numbers raise no warning; two symbols may both be 10.
        if (!IsNumericSymbolValue(symbol.value)) {
            for (const ControlSymbol& earlier : symbols) {
                if (earlier.value == symbol.value) LogEqualContent(log, earlier, symbol);
            }
        }
        symbols.push_back(std::move(symbol));
    }

    // Copy pass.
    SigintGuard guard;
    std::ofstream copy(copyName, std::ios::binary | std::ios::trunc);
    if (!copy.is_open()) fatal(log, err::kControlFileOpen, "error opening ", copyName);
    lineNumber = 0;
    for (std::string_view line : lines) {
        ++lineNumber;
        // The blank moves the line's first character to index 1, where the tests for "#" and "$"
        // look for it. The write below skips it.
        std::string work = " ";
        work += line;
        ReplaceControlSymbols(log, work, lineNumber, symbols);
        // A "$" still in front belongs to a line left unresolved because it contains "$set"; a
        // line that began with another symbol now begins with its value.
        if (work.empty() || (work.size() > 1 && work[1] == '$')) continue;
        copy.write(work.data() + 1, static_cast<std::streamsize>(work.size() - 1));
    }
    copy.close();
    // Tested after closing, since buffered data may fail only then; a failed write also leaves its
    // error state set until here.
    if (copy.fail()) fatal(log, err::kControlFileClose, "error closing ", copyName);
    return copyName;
}
