// Checks that the names of frame/grid_names.h live there only: no source or
// header of the model (tests excepted) spells one of them as a text in
// double quotes, in code or in a comment.
//
// Prints one line per occurrence (file:line: the line) and exits 1 when there
// is any, 0 otherwise; exits 2 when the header holds no names. Argument: the
// source root.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kFolders = {"frame",   "gridio",  "settings", "tables", "meteo",
                                           "evapo",   "snow",    "unsatzone", "lateral", "routing",
                                           "output",  "topmodel", "app",     "apps",    "examples"};

// The quoted texts of the header's constants, quotes included.
std::vector<std::string> NamesOf(const fs::path& header)
{
    std::ifstream in(header);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::regex constant(R"(inline\s+constexpr\s+const\s+char\*\s+\w+\s*=\s*("[^"]*"))");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), constant); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1].str());
    }
    return names;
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
    int offences = 0;
    for (const std::string& folder : kFolders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            if (fs::equivalent(entry.path(), header)) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                for (const std::string& name : names) {
                    if (line.find(name) == std::string::npos) continue;
                    std::cout << fs::relative(entry.path(), root).string() << ":" << number << ": " << line << "\n";
                    ++offences;
                    break;
                }
            }
        }
    }
    std::cout << names.size() << " names, " << offences << " spelled outside frame/grid_names.h\n";
    return offences == 0 ? 0 : 1;
}
