// Checks every source and header of the model against the include rule of
// the layers: a folder includes only from the layers below it.
//
//   frame, gridio             -> frame, gridio
//   settings, tables          -> the above, settings, tables
//   a sub-model folder        -> the above, itself, another sub-model's *_kernels.h
//   app                       -> everything
//   apps                      -> everything
//
// and four rules that keep the layers readable:
//   - every include of the model's headers names its folder
//     (#include "snow/snowmod.h", never #include "snowmod.h");
//   - a *_kernels.h holds free functions and plain structs, no class;
//   - a sub-model that includes another sub-model's *_kernels.h links that
//     sub-model's library (target_link_libraries(orvan_<folder> ...
//     orvan_<other>) in CMakeLists.txt, directly or through another link);
//   - a .cpp of settings/, evapo/, snow/ or unsatzone/ other than a
//     *_kernels.cpp writes no loop of its own over the grid's rows
//     (for (int r = 1; r <= nrows ...)): cells are visited through the cell
//     loops of frame/parallel.h or inside a kernel.
//
// Prints one line per offence (file:line: the line and what is wrong) and
// exits 1 when there is any, 0 otherwise. Files are read in path order.
// Argument: the source root (with its CMakeLists.txt).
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
    const std::string to = path.substr(0, path.find('/'));
    if (from == "app" || from == "apps") return true;
    if (kBottom.count(to)) return true;
    if (kBottom.count(from)) return false;
    if (kSettings.count(to)) return true;
    if (kSettings.count(from)) return false;
    if (to == from) return true;
    return kSubModels.count(to) && EndsWith(path, "_kernels.h");
}

// Which sub-model libraries each sub-model library links, through other
// links too, from the target_link_libraries lines of CMakeLists.txt.
std::map<std::string, std::set<std::string>> SubModelLinks(const fs::path& cmakeLists)
{
    std::ifstream in(cmakeLists);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::map<std::string, std::set<std::string>> links;
    const std::regex call(R"(target_link_libraries\s*\(\s*orvan_(\w+)\b([^)]*)\))");
    const std::regex library(R"(\borvan_(\w+)\b)");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string from = (*it)[1].str();
        const std::string arguments = (*it)[2].str();
        for (auto lib = std::sregex_iterator(arguments.begin(), arguments.end(), library);
             lib != std::sregex_iterator(); ++lib) {
            if (kSubModels.count((*lib)[1].str())) links[from].insert((*lib)[1].str());
        }
    }
    for (bool grown = true; grown;) {
        grown = false;
        for (auto& [from, to] : links) {
            const std::set<std::string> direct = to;
            for (const std::string& other : direct) {
                for (const std::string& further : links[other]) grown |= to.insert(further).second;
            }
        }
    }
    return links;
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
    const auto links = SubModelLinks(root / "CMakeLists.txt");

    std::vector<std::pair<std::string, fs::path>> files;  // (folder, file)
    for (const auto& folder : folders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.emplace_back(folder, entry.path());
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (files.empty()) {
        std::cout << "no sources found under " << root << "\n";
        return 1;
    }

    const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    // A class defined or declared (not an enum class).
    const std::regex classLine(R"(^\s*(template\s*<.*>\s*)?class\s+\w+)");
    const std::regex rowLoop(R"(for\s*\(\s*int\s+(r|row)\s*=\s*1\s*;\s*(r|row)\s*<=\s*nrows\b)");
    const std::set<std::string> cellLoopFolders = {"settings", "evapo", "snow", "unsatzone"};
    int offences = 0;
    for (const auto& [folder, file] : files) {
        const bool kernelHeader = EndsWith(file.filename().string(), "_kernels.h");
        const std::string name = file.filename().string();
        const bool ownRowLoopsBarred =
            cellLoopFolders.count(folder) && EndsWith(name, ".cpp") && !EndsWith(name, "_kernels.cpp");
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::string wrong;
            std::smatch match;
            if (std::regex_search(line, match, include)) {
                const std::string path = match[1].str();
                const std::string to = path.substr(0, path.find('/'));
                if (path.find('/') == std::string::npos) {
                    wrong = "an include without its folder";
                } else if (!Allowed(folder, path)) {
                    wrong = "outside the layer table";
                } else if (kSubModels.count(folder) && kSubModels.count(to) && to != folder &&
                           !(links.count(folder) && links.at(folder).count(to))) {
                    wrong = "orvan_" + folder + " does not link orvan_" + to;
                }
            } else if (kernelHeader && std::regex_search(line, classLine)) {
                wrong = "a class in a kernel header";
            } else if (ownRowLoopsBarred && std::regex_search(line, rowLoop)) {
                wrong = "a row loop outside the cell loops and the kernels";
            }
            if (wrong.empty()) continue;
            std::cout << fs::relative(file, root).generic_string() << ":" << number << ": " << line << "  (" << wrong
                      << ")\n";
            ++offences;
        }
    }
    if (offences) std::cout << offences << " offence(s) against the layer rules\n";
    return offences ? 1 : 0;
}
