// water_balance: the control file, read as the model reads it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "examples/water_balance/balance.h"

namespace waterbalance {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    while (end != nullptr && *end != '\0' && IsSpace(*end)) ++end;
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

std::string Bracketed(const char* name) { return std::string("[") + name + "]"; }

SectionReader RequireSection(const ControlText& control, const std::string& section)
{
    std::optional<SectionReader> s = control.Section(section);
    if (!s) Fail(kStatusRun, control.File(), " has no section ", section, ", which the balance needs");
    return *s;
}

// The file of the sum over the run of a grid written as `name`: the
// directory part, then the name up to its first "." after it, then ".sum".
std::string SumFile(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.find('.', start);
    return name.substr(0, dot == std::string::npos ? name.size() : dot) + ".sum";
}

// The number after the `key`'s "=" in a description line; `fallback` when
// the key is missing.
double DescriptionValue(const std::string& line, const std::string& key, double fallback)
{
    const size_t at = line.find(key);
    if (at == std::string::npos) return fallback;
    const size_t equals = line.find('=', at);
    if (equals == std::string::npos) return fallback;
    const char* start = line.c_str() + equals + 1;
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    return end == start ? fallback : value;
}

// The word after the `key`'s "=" in a description line, up to a comma or
// a blank.
std::string DescriptionWord(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    size_t start = line.find('=', at);
    if (start == std::string::npos) return {};
    ++start;
    while (start < line.size() && IsSpace(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && line[end] != ',' && !IsSpace(line[end]) && line[end] != ')') ++end;
    return line.substr(start, end - start);
}

}  // namespace waterbalance
