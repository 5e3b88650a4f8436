// Checks the grid names of the model's sources (tests excepted) in two ways.
//
// 1. The names of frame/grid_names.h live there only: no other source or
//    header spells one of them as a text in double quotes, in code or in a
//    comment.
// 2. A name that several folders use is one of those constants: an
//    identifier-like text ([A-Za-z_][A-Za-z0-9_]*, in double quotes) that is
//    the whole value of a constant (a const or constexpr variable
//    initialised with that text alone) or a whole argument of a grid-table
//    call (FindGrid, RequireGrid, RegisterGrid, OwnGrid, ...) in the files
//    of two or more folders is reported at each such place. Comments do not
//    count here.
//
// Prints one line per occurrence (file:line: the line, or file:line: "text"
// for the second rule) and exits 1 when there is any, 0 otherwise; exits 2
// when the header holds no names. Files are read in path order. Argument:
// the source root.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kFolders = {"frame",   "gridio",  "settings", "tables", "meteo",
                                           "evapo",   "snow",    "unsatzone", "lateral", "routing",
                                           "output",  "topmodel", "app",     "apps",    "examples"};

// The calls that take or give a grid by its name.
const std::set<std::string> kGridTableCalls = {
    "FindGrid",      "RequireGrid",      "RequireOneOfThreeGrids", "RequireOneOfFourGrids", "FindByGridName",
    "RegisterGrid",  "RegisterOwnedGrid", "AddOwnedGrid",          "OwnGrid",               "OwnStack"};

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sources and headers of the model's folders under `root`, in path order.
std::vector<fs::path> Sources(const fs::path& root)
{
    std::vector<fs::path> files;
    for (const std::string& folder : kFolders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The quoted texts of the header's constants, quotes included.
std::vector<std::string> NamesOf(const fs::path& header)
{
    const std::string all = ReadAll(header);
    const std::regex constant(R"(inline\s+constexpr\s+const\s+char\*\s+\w+\s*=\s*("[^"]*"))");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), constant); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1].str());
    }
    return names;
}

// ---- rule 2: a small lexer of C++ that knows comments, texts, characters
// and preprocessor lines, enough to find declarations and calls.

struct Token {
    enum Kind { Word, Text, Punct } kind;
    std::string text;  // the word, the text between the quotes, or the character
    int line;
};

std::vector<Token> Tokens(const std::string& s)
{
    std::vector<Token> tokens;
    int line = 1;
    bool lineStart = true;
    std::size_t i = 0;
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#' && lineStart) {
            // A preprocessor line (with its continuations) ends a statement.
            while (i < s.size() && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
                    ++line;
                    ++i;
                }
                ++i;
            }
            tokens.push_back({Token::Punct, ";", line});
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n') ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"') {
            const std::size_t open = s.find('(', i + 2);
            const std::string close = ")" + s.substr(i + 2, open - (i + 2)) + "\"";
            const std::size_t end = s.find(close, open);
            const std::string body = s.substr(open + 1, end - open - 1);
            tokens.push_back({Token::Text, body, line});
            line += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
            i = end + close.size();
            continue;
        }
        if (c == '"' || c == '\'') {
            std::string body;
            ++i;
            while (i < s.size() && s[i] != c) {
                if (s[i] == '\\' && i + 1 < s.size()) body += s[i++];
                body += s[i++];
            }
            ++i;
            if (c == '"') tokens.push_back({Token::Text, body, line});
            continue;
        }
        if (isWord(c)) {
            const std::size_t start = i;
            while (i < s.size() && isWord(s[i])) ++i;
            tokens.push_back({Token::Word, s.substr(start, i - start), line});
            continue;
        }
        tokens.push_back({Token::Punct, std::string(1, c), line});
        ++i;
    }
    return tokens;
}

bool IdentifierLike(const std::string& text)
{
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    return std::regex_match(text, identifier);
}

bool Is(const Token& token, const char* punct) { return token.kind == Token::Punct && token.text == punct; }

// Index after the bracket that closes the one at `open` (or the end).
std::size_t Closing(const std::vector<Token>& tokens, std::size_t open)
{
    int depth = 0;
    for (std::size_t k = open; k < tokens.size(); ++k) {
        if (Is(tokens[k], "(") || Is(tokens[k], "{") || Is(tokens[k], "[")) ++depth;
        if (Is(tokens[k], ")") || Is(tokens[k], "}") || Is(tokens[k], "]")) {
            if (--depth == 0) return k + 1;
        }
    }
    return tokens.size();
}

// The lines of the identifier-like texts that are a constant's value or a
// grid-table call's argument, by text. Only a whole value counts: a
// constant initialised with one text and nothing else, an argument that is
// one text; texts put together into names ("tracer_" + number) do not.
std::map<std::string, std::set<int>> NamePlaces(const std::vector<Token>& tokens)
{
    std::map<std::string, std::set<int>> places;
    // The token at `k` is one text and `end` follows it.
    const auto oneText = [&](std::size_t k, const char* end) {
        if (k + 1 >= tokens.size() || tokens[k].kind != Token::Text || !Is(tokens[k + 1], end)) return;
        if (IdentifierLike(tokens[k].text)) places[tokens[k].text].insert(tokens[k].line);
    };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        // A grid-table call: each argument that is one text.
        if (t.kind == Token::Word && kGridTableCalls.count(t.text) && k + 1 < tokens.size() && Is(tokens[k + 1], "(")) {
            const std::size_t close = Closing(tokens, k + 1) - 1;
            std::size_t argument = k + 2;
            for (std::size_t j = argument; j <= close && j < tokens.size();) {
                if (j == close || Is(tokens[j], ",")) {
                    if (j == argument + 1) oneText(argument, j == close ? ")" : ",");
                    argument = ++j;
                } else if (Is(tokens[j], "(") || Is(tokens[j], "{") || Is(tokens[j], "[")) {
                    j = Closing(tokens, j);
                } else {
                    ++j;
                }
            }
            continue;
        }
        // A declaration at the start of a statement: up to its "=" (or the
        // brace of its initialiser) no bracket, and "const" or "constexpr"
        // among its words.
        const bool statementStart = k == 0 || Is(tokens[k - 1], ";") || Is(tokens[k - 1], "{") ||
                                    Is(tokens[k - 1], "}") || Is(tokens[k - 1], ":");
        if (!statementStart || t.kind != Token::Word) continue;
        bool constant = false;
        std::size_t j = k;
        for (; j < tokens.size(); ++j) {
            const Token& u = tokens[j];
            if (u.kind == Token::Word && (u.text == "const" || u.text == "constexpr")) constant = true;
            if (u.kind == Token::Punct && (u.text == "=" || u.text == ";" || u.text == "(" || u.text == "{" ||
                                           u.text == "}" || u.text == ")")) {
                break;
            }
            if (Is(u, "[")) j = Closing(tokens, j) - 1;  // an array's size
        }
        if (!constant || j + 2 >= tokens.size()) continue;
        if (Is(tokens[j], "{") && j > k && tokens[j - 1].kind == Token::Word) {
            oneText(j + 1, "}");  // name{"text"}
        } else if (Is(tokens[j], "=") && Is(tokens[j + 1], "{")) {
            oneText(j + 2, "}");  // name = {"text"}
        } else if (Is(tokens[j], "=")) {
            oneText(j + 1, ";");  // name = "text";
        }
    }
    return places;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: grid_names_check <source root>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path header = root / "frame" / "grid_names.h";
    const std::vector<std::string> names = NamesOf(header);
    if (names.empty()) {
        std::cerr << "no names found in " << header.string() << "\n";
        return 2;
    }
    const std::vector<fs::path> files = Sources(root);

    // Rule 1.
    int offences = 0;
    for (const fs::path& file : files) {
        if (fs::equivalent(file, header)) continue;
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            for (const std::string& name : names) {
                if (line.find(name) == std::string::npos) continue;
                std::cout << fs::relative(file, root).string() << ":" << number << ": " << line << "\n";
                ++offences;
                break;
            }
        }
    }
    std::cout << names.size() << " names, " << offences << " spelled outside frame/grid_names.h\n";

    // Rule 2: per text, its places (file, line) and folders.
    struct Place {
        std::string file;
        int line;
    };
    std::map<std::string, std::vector<Place>> places;
    std::map<std::string, std::set<std::string>> folders;
    for (const fs::path& file : files) {
        if (fs::equivalent(file, header)) continue;
        const std::string relative = fs::relative(file, root).generic_string();
        const std::string folder = relative.substr(0, relative.find('/'));
        for (const auto& [text, lines] : NamePlaces(Tokens(ReadAll(file)))) {
            for (const int line : lines) places[text].push_back({relative, line});
            folders[text].insert(folder);
        }
    }
    int shared = 0;
    for (const auto& [text, where] : places) {
        if (folders[text].size() < 2) continue;
        ++shared;
        for (const Place& place : where) std::cout << place.file << ":" << place.line << ": \"" << text << "\"\n";
    }
    std::cout << shared << " names used in several folders outside frame/grid_names.h\n";
    return offences == 0 && shared == 0 ? 0 : 1;
}
