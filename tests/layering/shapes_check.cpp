// Checks the shape of the sources: no file, function or class grows past the
// sizes the tree has been cut to, and method numbers stay enums outside the
// functions that parse them. Scope: the product folders, apps/ and examples/.
//
//   a .cpp                                    at most 1000 lines
//   a header                                  at most 400 lines
//   a function (its enclosing function for    at most 120 lines, end - line + 1
//     a lambda; bodies in classes included)     as universal-ctags reports them
//   a method literal in snow/, unsatzone/,    none outside functions whose name
//     lateral/, topmodel/, app/,                begins with "Parse"
//     evapo/interzep*, evapo/interception_method*
//   an integer parameter or field named       none in lateral/ and topmodel/
//     *method* in a *_kernels.* file            (the kernels take the enum)
//   data members of surfaceroutingclass       at most 20
//   a class of unsatzone/unsatzon.h           at most 100 data members and
//                                               70 member-function declarations
//
// A method literal is an identifier whose last name part contains "method"
// (any case, so "methode" too) compared by ==, !=, <, <=, > or >= with an
// integer literal on either side, or an integer case label of a switch whose
// condition names such an identifier.
//
// Prints one line per offence, "path:line: what (value, limit)", in path and
// line order, then "N offence(s) against the shape rules". Exit status 0 with
// none, 1 with offences, 2 for a wrong command line or when ctags cannot run.
// Argument: the source root. Only that tree is read.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Folders walked below the source root. One that is absent is skipped, and a folder not listed
// here, such as tests/, is not checked at all.
const std::vector<std::string> kFolders = {"frame",   "gridio",    "settings", "tables",  "meteo",
                                           "evapo",   "snow",      "unsatzone", "lateral", "routing",
                                           "output",  "topmodel",  "app",       "apps",    "examples"};

// Limits are inclusive: each check reports only a value greater than its limit, so a source of
// 1000 lines passes and one of 1001 does not.
constexpr long kSourceLines = 1000;
constexpr long kHeaderLines = 400;
constexpr long kFunctionLines = 120;
constexpr long kRoutingMembers = 20;
constexpr long kUnsatzonMembers = 100;
constexpr long kUnsatzonDeclarations = 70;
// Matched by class name in whichever header holds it, while the unsatzon budgets go by the
// header's whole path relative to the root.
const std::string kRoutingClass = "surfaceroutingclass";
const std::string kUnsatzonHeader = "unsatzone/unsatzon.h";

struct Offence {
    std::string path;
    long line;
    std::string what;
    bool operator<(const Offence& o) const { return std::tie(path, line, what) < std::tie(o.path, o.line, o.what); }
};

// One entry of ctags' output.
struct Tag {
    std::string name;
    std::string kind;   // function, prototype, member, class, struct
    std::string scope;  // "class:a::b", empty at namespace level
    long line = 0;
    long end = 0;
};

// A piece of source text with the line on which it begins, which is the line an offence reports.
struct Token {
    std::string text;
    long line;
};

// compare cuts the range to the length of text, so a text shorter than head is simply unequal:
// "Par" does not start with "Parse".
bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

std::string Lower(std::string text)
{
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsHeader(const fs::path& p)
{
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".hh";
}

bool IsSource(const fs::path& p)
{
    const std::string e = p.extension().string();
    return e == ".cpp" || e == ".cc" || e == ".cxx";
}

bool IsIdentifier(const std::string& t) { return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_'); }

// Accepts a whole integer literal: optional 0x or 0b prefix, digits with ' separators, then suffix
// letters only. "0x1F" and "3UL" pass; "2.5" stops at the point, which is no suffix letter, and
// fails, as does "1e3". A sign is a separate token, handled by LiteralAt.
bool IsInteger(const std::string& t)
{
    if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0]))) return false;
    std::size_t i = 0;
    const bool hex = t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const bool binary = t.size() > 1 && t[0] == '0' && (t[1] == 'b' || t[1] == 'B');
    if (hex || binary) i = 2;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '\'' || std::isdigit(static_cast<unsigned char>(c))) continue;
        if (hex && std::isxdigit(static_cast<unsigned char>(c))) continue;
        break;
    }
    for (; i < t.size(); ++i) {
        if (!std::strchr("uUlLzZ", t[i])) return false;
    }
    return true;
}

bool NamesMethod(const std::string& identifier) { return Lower(identifier).find("method") != std::string::npos; }

long CountLines(const std::string& text)
{
    const long newlines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    // A last line without a newline still counts: "a\nb" has one newline and gives 2, "a\nb\n"
    // also gives 2, and an empty text gives 0.
    return newlines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// The tokens of a C++ text without comments, literals of strings and
// characters (each kept as one placeholder token) and preprocessor lines.
std::vector<Token> Tokenize(const std::string& s)
{
    // The first match wins, so longer operators must stand before their own beginnings. With "<="
    // ahead of "<=>", a three-way comparison would be split and its first part taken for a
    // comparison with a literal.
    static const std::vector<std::string> kOperators = {"<=>", "->*", "<<=", ">>=", "::", "->", "==", "!=", "<=",
                                                        ">=",  "&&",  "||",  "<<",  ">>", "++", "--"};
    std::vector<Token> tokens;
    long line = 1;
    // True until something other than white space is met on the line, so that a # further along is
    // not taken for the start of a directive.
    bool lineStart = true;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#' && lineStart) {  // a preprocessor line with its continuations
            // Stops on the newline without consuming it, so the branch above counts it and sets
            // lineStart again. Only a newline behind a backslash is stepped over here, and it must
            // be counted here to keep later line numbers right.
            while (i < n && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {
                    ++line;
                    ++i;
                }
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n') ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        const long start = line;
        if (c == 'R' && i + 1 < n && s[i + 1] == '"') {  // raw string R"delim( ... )delim"
            const std::size_t open = s.find('(', i + 2);
            if (open != std::string::npos) {
                // The delimiter is part of the closing mark: for R"x(a)b)x" the mark is )x", so
                // the bracket after a does not end the string. Without a closing mark the rest of
                // the text belongs to the string.
                const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
                std::size_t end = s.find(close, open);
                end = end == std::string::npos ? n : end + close.size();
                line += static_cast<long>(std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(end), '\n'));
                i = end;
                tokens.push_back({"\"\"", start});
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            ++i;
            while (i < n && s[i] != c && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
            ++i;
            // The placeholder keeps the literal's position among its neighbours but drops its
            // content, so a message such as "method == 3" is never read as code.
            tokens.push_back({c == '"' ? "\"\"" : "''", start});
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            tokens.push_back({s.substr(i, j - i), start});
            i = j;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            std::size_t j = i + 1;
            while (j < n) {
                const char d = s[j];
                // A sign belongs to the number only right after an exponent letter: "1e-5" is one
                // token, "3-1" is three. Digit separators are taken in this loop too, so the ' in
                // 1'000 does not open a character literal.
                const bool sign = (d == '+' || d == '-') && std::strchr("eEpP", s[j - 1]);
                if (!(std::isalnum(static_cast<unsigned char>(d)) || d == '_' || d == '.' || d == '\'' || sign)) break;
                ++j;
            }
            tokens.push_back({s.substr(i, j - i), start});
            i = j;
            continue;
        }
        // Anything not in the operator list becomes a token of one character, which is how
        // brackets, commas, semicolons and plain < or > arrive.
        std::string op(1, c);
        for (const auto& o : kOperators) {
            if (s.compare(i, o.size(), o) == 0) {
                op = o;
                break;
            }
        }
        tokens.push_back({op, start});
        i += op.size();
    }
    return tokens;
}

// Index of the bracket matching the one at `at` (forward from an opening
// one, backward from a closing one), or -1.
long Match(const std::vector<Token>& t, long at)
{
    static const std::map<std::string, std::string> kPairs = {{"(", ")"}, {"[", "]"}, {"{", "}"},
                                                              {")", "("}, {"]", "["}, {"}", "{"}};
    const std::string& from = t[static_cast<std::size_t>(at)].text;
    // The token at the start index must be a bracket, otherwise the lookup throws. Callers test
    // for one first.
    const std::string& to = kPairs.at(from);
    const long step = (from == "(" || from == "[" || from == "{") ? 1 : -1;
    // Only brackets of the starting kind are counted. For "( a ( b ) )" from index 0 the depth
    // goes 1, 2, 1, 0 and the result is index 5. Running off either end gives -1.
    long depth = 0;
    for (long k = at; k >= 0 && k < static_cast<long>(t.size()); k += step) {
        const std::string& x = t[static_cast<std::size_t>(k)].text;
        if (x == from) ++depth;
        if (x == to && --depth == 0) return k;
    }
    return -1;
}

bool IsMember(const std::string& t) { return t == "." || t == "->" || t == "::"; }

// The last name part of the operand that ends just before `at`, or "".
std::string NameBefore(const std::vector<Token>& t, long at)
{
    // Walks back over calls and subscripts to the name in front of them. For "table[i].method(0)
    // == 2" it starts at the ")", jumps to its "(" and lands on "method". An unmatched bracket
    // makes k negative, which ends the loop and gives "".
    long k = at - 1;
    while (k >= 0 && (t[static_cast<std::size_t>(k)].text == ")" || t[static_cast<std::size_t>(k)].text == "]")) {
        k = Match(t, k) - 1;
    }
    return k >= 0 && IsIdentifier(t[static_cast<std::size_t>(k)].text) ? t[static_cast<std::size_t>(k)].text : "";
}

// The last name part of the operand that starts at `at`, or "".
std::string NameFrom(const std::vector<Token>& t, long at)
{
    const long n = static_cast<long>(t.size());
    std::string last;
    // Follows a chain of names, calls and subscripts, keeping the latest name: "in.method(c)"
    // gives first "in", then "method". Any token that does not continue the chain ends it, so "a.b
    // + c" gives "b".
    long k = at;
    while (k < n && IsIdentifier(t[static_cast<std::size_t>(k)].text)) {
        last = t[static_cast<std::size_t>(k)].text;
        ++k;
        while (k < n && (t[static_cast<std::size_t>(k)].text == "(" || t[static_cast<std::size_t>(k)].text == "[")) {
            const long close = Match(t, k);
            if (close < 0) return last;
            k = close + 1;
        }
        if (k < n && IsMember(t[static_cast<std::size_t>(k)].text)) {
            ++k;
        } else {
            break;
        }
    }
    return last;
}

bool LiteralAt(const std::vector<Token>& t, long at)
{
    if (at < 0 || at >= static_cast<long>(t.size())) return false;
    // The tokenizer leaves a minus sign apart from its number, so "-1" takes two tokens. The bound
    // check keeps the step after a trailing minus inside the vector.
    if (t[static_cast<std::size_t>(at)].text == "-" && at + 1 < static_cast<long>(t.size())) ++at;
    return IsInteger(t[static_cast<std::size_t>(at)].text);
}

// Call only where LiteralAt has returned true; it reads the token after a minus without checking
// that there is one.
std::string LiteralText(const std::vector<Token>& t, long at)
{
    return t[static_cast<std::size_t>(at)].text == "-" ? "-" + t[static_cast<std::size_t>(at) + 1].text
                                                        : t[static_cast<std::size_t>(at)].text;
}

// Goes by line range, both ends included, so a lambda or local class inside a Parse function is
// covered by the function around it.
bool InParse(const std::vector<Tag>& functions, long line)
{
    for (const Tag& f : functions) {
        if (StartsWith(f.name, "Parse") && f.line <= line && line <= f.end) return true;
    }
    return false;
}

void MethodLiterals(const std::string& path, const std::vector<Token>& t, const std::vector<Tag>& functions,
                    std::vector<Offence>& out)
{
    static const std::set<std::string> kComparisons = {"==", "!=", "<", "<=", ">", ">="};
    std::set<long> reported;
    // At most one offence per line, the first found. The callers' text leaves a parenthesis open
    // that is closed here: "... compared with method (3" becomes "... compared with method (3,
    // allowed only in Parse functions)".
    auto report = [&](long line, const std::string& what) {
        if (InParse(functions, line) || !reported.insert(line).second) return;
        out.push_back({path, line, what + ", allowed only in Parse functions)"});
    };
    struct Switch {
        long close;        // index of the closing brace of its body
        std::string name;  // the method name of its condition, or ""
    };
    // Stack of the switches around the current token, innermost last. A switch on something else
    // is pushed too, with an empty name, so that its integer labels are not blamed on a method
    // switch around it.
    std::vector<Switch> switches;
    const long n = static_cast<long>(t.size());
    auto at = [&](long k) -> const std::string& { return t[static_cast<std::size_t>(k)].text; };
    for (long k = 0; k < n; ++k) {
        while (!switches.empty() && k > switches.back().close) switches.pop_back();
        const std::string& x = at(k);
        const long line = t[static_cast<std::size_t>(k)].line;
        if (kComparisons.count(x) && k > 0) {
            // Both operands are looked up because the literal may stand on either side: "method ==
            // 3" is caught through the left name, "3 == method" through the right one.
            const std::string left = NameBefore(t, k);
            const std::string right = NameFrom(t, k + 1);
            if (NamesMethod(left) && LiteralAt(t, k + 1)) {
                report(line, "method literal compared with " + left + " (" + LiteralText(t, k + 1));
            } else if (NamesMethod(right) && IsInteger(at(k - 1))) {
                report(line, "method literal compared with " + right + " (" + at(k - 1));
            }
        } else if (x == "switch" && k + 1 < n && at(k + 1) == "(") {
            const long close = Match(t, k + 1);
            if (close < 0 || close + 1 >= n || at(close + 1) != "{") continue;
            std::string named;
            for (long c = k + 2; c < close; ++c) {
                // Only the last part of a name chain counts: "in.method" names a method, while in
                // "method.size()" the name is followed by a member access and is passed over.
                const bool last = c + 1 >= close || !IsMember(at(c + 1));
                if (IsIdentifier(at(c)) && last && NamesMethod(at(c))) named = at(c);
            }
            const long end = Match(t, close + 1);
            // A body without a matching brace is taken to reach the end of the file, so its entry
            // stays on the stack.
            switches.push_back({end < 0 ? n : end, named});
        } else if (x == "case" && !switches.empty() && !switches.back().name.empty() && LiteralAt(t, k + 1)) {
            // An enumerator label such as "case MeltMethod::DegreeDay" begins with an identifier,
            // not an integer, and so is accepted.
            report(line, "method literal as a case of a switch on " + switches.back().name + " (" + LiteralText(t, k + 1));
        }
    }
}

// An integer parameter or field whose name contains "method".
void IntegerMethods(const std::string& path, const std::vector<Token>& t, std::vector<Offence>& out)
{
    static const std::set<std::string> kIntegers = {"int",     "long",     "short",    "unsigned", "int8_t",
                                                    "int16_t", "int32_t",  "int64_t",  "uint8_t",  "uint16_t",
                                                    "uint32_t", "uint64_t", "size_t"};
    // What may follow a parameter or field name. "(" is missing on purpose of the rule: a function
    // like "int MethodCount(" returns an integer but is neither parameter nor field.
    static const std::set<std::string> kAfterName = {",", ")", ";", "=", "{", "["};
    const long n = static_cast<long>(t.size());
    for (long k = 0; k < n; ++k) {
        // Each type word is tried on its own, so "unsigned long method" is reported once: after
        // "unsigned" comes "long", which names no method, and only "long" is followed by the name.
        if (!kIntegers.count(t[static_cast<std::size_t>(k)].text)) continue;
        long j = k + 1;
        while (j < n && (t[static_cast<std::size_t>(j)].text == "const" || t[static_cast<std::size_t>(j)].text == "&" ||
                         t[static_cast<std::size_t>(j)].text == "*" || t[static_cast<std::size_t>(j)].text == "&&")) {
            ++j;
        }
        if (j + 1 >= n) continue;
        const Token& name = t[static_cast<std::size_t>(j)];
        if (!IsIdentifier(name.text) || !NamesMethod(name.text) || !kAfterName.count(t[static_cast<std::size_t>(j) + 1].text)) {
            continue;
        }
        out.push_back({path, name.line, "integer parameter or field named " + name.text + " in a kernel (" +
                                            t[static_cast<std::size_t>(k)].text + ", the method's enum)"});
    }
}

// Makes one shell word in which spaces and $ have no meaning. A single quote has to close the
// word, be escaped and open it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Functions, prototypes, data members and classes of the files, by path.
bool ReadTags(const fs::path& root, const std::vector<std::string>& files, std::map<std::string, std::vector<Tag>>& tags)
{
    // Running from the root with relative names makes ctags print the same paths that main uses as
    // keys of tags.
    std::string command = "cd ";
    command += Quoted(root.string());
    // Forcing C++ keeps .h files from being read as C. The fields asked for are the line, the end
    // line, the kind as a full word and the scope behind "scope:"; the parsing below relies on
    // these forms.
    command += " && ctags -o - --excmd=number --language-force=C++ --c++-kinds=fpmcs --fields=+neKZ";
    for (const auto& f : files) {
        command += ' ';
        command += Quoted(f);
    }
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    // The status covers both commands, since && passes on a failed cd. Output read before a
    // failure is dropped and main exits with 2.
    if (pclose(pipe) != 0) return false;
    std::istringstream lines(text);
    for (std::string row; std::getline(lines, row);) {
        // Columns are name, path, line number, kind, then key:value fields in any order. A row
        // "Melt, snow/melt.cpp, 12, function, line:12, end:20", split by tabs, gives a function
        // tag from 12 to 20.
        std::vector<std::string> fields;
        std::istringstream cells(row);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if (fields.size() < 4) continue;
        Tag tag;
        tag.name = fields[0];
        tag.kind = fields[3];
        for (std::size_t i = 4; i < fields.size(); ++i) {
            const std::string& f = fields[i];
            if (StartsWith(f, "line:")) tag.line = std::stol(f.substr(5));
            if (StartsWith(f, "end:")) tag.end = std::stol(f.substr(4));
            if (StartsWith(f, "scope:")) tag.scope = f.substr(6);
        }
        tags[fields[1]].push_back(tag);
    }
    return true;
}

// Functions longer than the limit; a function inside another (a lambda, a
// local class's member) counts for the enclosing one.
void FunctionLengths(const std::string& path, std::vector<Tag> functions, std::vector<Offence>& out)
{
    // At equal start lines the longer function comes first, so an enclosing function is met before
    // a lambda that begins on its line.
    std::sort(functions.begin(), functions.end(),
              [](const Tag& a, const Tag& b) { return a.line != b.line ? a.line < b.line : a.end > b.end; });
    long enclosingEnd = 0;
    for (const Tag& f : functions) {
        // Starts inside the function last measured, so it is part of that one. With a function at
        // 10 to 150 and a lambda at 20 to 60, the lambda is skipped and the function is reported
        // with 141 lines.
        if (f.line <= enclosingEnd) continue;
        enclosingEnd = f.end;
        const long length = f.end - f.line + 1;
        if (length > kFunctionLines) {
            out.push_back({path, f.line, "lines of function " + f.name + " (" + std::to_string(length) + ", " +
                                             std::to_string(kFunctionLines) + ")"});
        }
    }
}

// Counts the data members and the member-function declarations of each
// class of a file, those of its nested classes apart.
void ClassBudgets(const std::string& path, const std::vector<Tag>& tags, std::vector<Offence>& out)
{
    const bool unsatzon = path == kUnsatzonHeader;
    for (const Tag& c : tags) {
        if (c.kind != "class" && c.kind != "struct") continue;
        if (!unsatzon && c.name != kRoutingClass) continue;
        std::string full = c.name;
        const std::size_t colon = c.scope.find(':');
        // Builds the qualified name that the class's members carry as scope: name "c" in scope
        // "class:a::b" becomes "a::b::c".
        if (!c.scope.empty() && colon != std::string::npos) full = c.scope.substr(colon + 1) + "::" + c.name;
        long members = 0;
        long declarations = 0;
        for (const Tag& m : tags) {
            const std::size_t at = m.scope.find(':');
            // The scope must match exactly. Members of a nested class have a longer scope and so
            // count only for that class, when the outer loop reaches it.
            if (at == std::string::npos || m.scope.substr(at + 1) != full) continue;
            if (m.kind == "member") ++members;
            // Functions with a body inside the class are of kind "function" and do not count as
            // declarations.
            if (m.kind == "prototype") ++declarations;
        }
        auto check = [&](const std::string& what, long value, long limit) {
            if (value > limit) {
                out.push_back({path, c.line, what + " of " + c.name + " (" + std::to_string(value) + ", " +
                                                  std::to_string(limit) + ")"});
            }
        };
        if (c.name == kRoutingClass) check("data members", members, kRoutingMembers);
        if (unsatzon) {
            check("data members", members, kUnsatzonMembers);
            check("member-function declarations", declarations, kUnsatzonDeclarations);
        }
    }
}

bool MethodLiteralScope(const std::string& path)
{
    // The closing slash is needed: without it "app" would also match files in apps/.
    for (const char* folder : {"snow/", "unsatzone/", "lateral/", "topmodel/", "app/"}) {
        if (StartsWith(path, folder)) return true;
    }
    return StartsWith(path, "evapo/interzep") || StartsWith(path, "evapo/interception_method");
}

bool KernelScope(const std::string& path)
{
    if (!StartsWith(path, "lateral/") && !StartsWith(path, "topmodel/")) return false;
    // The length test must come first, since the unsigned subtraction would wrap for a stem
    // shorter than 8. For "flow_kernels", 12 long, the comparison starts at 4. The stem has no
    // extension, so headers and sources both qualify.
    return fs::path(path).stem().string().size() >= 8 &&
           fs::path(path).stem().string().compare(fs::path(path).stem().string().size() - 8, 8, "_kernels") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || !fs::is_directory(argv[1])) {
        std::cerr << "usage: shapes_check <source root>\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::vector<std::string> files;
    for (const auto& folder : kFolders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (entry.is_regular_file() && (IsSource(entry.path()) || IsHeader(entry.path()))) {
                // generic_string gives forward slashes on every platform, which the folder
                // prefixes and the header path compared later depend on.
                files.push_back(fs::relative(entry.path(), root).generic_string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    std::map<std::string, std::vector<Tag>> tags;
    if (!files.empty() && !ReadTags(root, files, tags)) {
        std::cerr << "shapes_check: ctags (universal-ctags) did not run on " << root.string() << "\n";
        return 2;
    }
    std::vector<Offence> offences;
    for (const auto& path : files) {
        std::ifstream in(root / path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string text = buffer.str();
        const long lines = CountLines(text);
        const bool header = IsHeader(path);
        const long limit = header ? kHeaderLines : kSourceLines;
        if (lines > limit) {
            offences.push_back({path, limit + 1, std::string("lines of a ") + (header ? "header" : "source") + " (" +
                                                     std::to_string(lines) + ", " + std::to_string(limit) + ")"});
        }
        std::vector<Tag> functions;
        for (const Tag& tag : tags[path]) {
            if (tag.kind == "function" && tag.end >= tag.line) functions.push_back(tag);
        }
        FunctionLengths(path, functions, offences);
        if (header) ClassBudgets(path, tags[path], offences);
        if (MethodLiteralScope(path) || KernelScope(path)) {
            // One token list serves both checks, as a kernel file of lateral/ or topmodel/ falls
            // under both. Other files are not tokenized.
            const std::vector<Token> tokens = Tokenize(text);
            if (MethodLiteralScope(path)) MethodLiterals(path, tokens, functions, offences);
            if (KernelScope(path)) IntegerMethods(path, tokens, offences);
        }
    }
    // The checks append one after another, so the findings of a file are not yet in line order.
    std::sort(offences.begin(), offences.end());
    for (const Offence& o : offences) std::cout << o.path << ":" << o.line << ": " << o.what << "\n";
    std::cout << offences.size() << " offence(s) against the shape rules\n";
    return offences.empty() ? 0 : 1;
}
