// Checks every source and header of the model against the include rule of
// the layers: a folder includes only from the layers below it.
//
//   frame, gridio             -> frame, gridio
//   settings, tables          -> the above, settings, tables
//   a sub-model folder        -> the above, itself, another sub-model's *_kernels.h
//   app                       -> everything
//   apps                      -> everything
//
// Prints one line per offending include (file:line: the include) and exits 1
// when there is any, 0 otherwise. Argument: the source root.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::set<std::string> kBottom = {"frame", "gridio"};
const std::set<std::string> kSettings = {"settings", "tables"};
const std::set<std::string> kSubModels = {"meteo", "evapo",   "snow",   "unsatzone",
                                          "lateral", "routing", "output", "topmodel"};

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// May a file of folder `from` include `path` ("folder/file.h")?
bool Allowed(const std::string& from, const std::string& path)
{
    const auto slash = path.find('/');
    if (slash == std::string::npos) return true;  // a header beside the file
    const std::string to = path.substr(0, slash);
    if (from == "app" || from == "apps") return true;
    if (kBottom.count(to)) return true;
    if (kBottom.count(from)) return false;
    if (kSettings.count(to)) return true;
    if (kSettings.count(from)) return false;
    if (to == from) return true;
    return kSubModels.count(to) && EndsWith(path, "_kernels.h");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: layering_check <source root>\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::set<std::string> folders = kBottom;
    folders.insert(kSettings.begin(), kSettings.end());
    folders.insert(kSubModels.begin(), kSubModels.end());
    folders.insert("app");
    folders.insert("apps");

    const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    int offences = 0;
    int files = 0;
    for (const auto& folder : folders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include)) continue;
                if (Allowed(folder, match[1].str())) continue;
                std::cout << fs::relative(entry.path(), root).string() << ":" << number << ": " << line << "\n";
                ++offences;
            }
        }
    }
    if (files == 0) {
        std::cout << "no sources found under " << root << "\n";
        return 1;
    }
    if (offences) std::cout << offences << " include(s) outside the layer table\n";
    return offences ? 1 : 0;
}
