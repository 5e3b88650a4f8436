// compare_outputs: compares the files of a run with stored references and
// prints one line per file (tests/cases/compare/output_compare.h).
//
//   compare_outputs [--tolerance <value>] <reference> <output>
//   compare_outputs [--tolerance <value>] --continued <unbroken out/> <continued out/>
//
// <reference> and <output> are two folders (every file below them, by
// relative name) or two files. --tolerance is the largest absolute
// difference of two numbers still taken as equal (default 0: exact).
// --continued compares the output folder of a run continued from a saved
// state with the unbroken run's over the period the continued part covers
// (CompareContinued); the summary names what is left out.
// Exit status: 0 every file agrees, 1 a file differs, is missing or has no
// reference, 2 wrong arguments or a file that cannot be read.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/cases/compare/output_compare.h"

namespace {

int Usage()
{
    std::cerr << "usage: compare_outputs [--tolerance <value>] <reference> <output>\n"
                 "       compare_outputs [--tolerance <value>] --continued <unbroken out/> <continued out/>\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    using namespace outputcompare;

    CompareOptions options;
    std::vector<std::string> paths;
    bool continued = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--tolerance") {
            if (i + 1 >= argc) return Usage();
            char* end = nullptr;
            options.tolerance = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(options.tolerance >= 0.0)) return Usage();
        } else if (arg == "--continued") {
            continued = true;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2) return Usage();
    const fs::path reference = paths[0];
    const fs::path output = paths[1];

    std::vector<FileComparison> results;
    ContinuedComparison continuation;
    if (continued) {
        for (const fs::path& folder : {reference, output}) {
            if (!fs::is_directory(folder)) {
                std::cerr << "compare_outputs: " << folder.string() << " is no folder\n";
                return 2;
            }
        }
        continuation = CompareContinued(reference, output, options);
        results = continuation.files;
    } else if (fs::is_directory(reference)) {
        if (!fs::is_directory(output)) {
            std::cerr << "compare_outputs: " << output.string() << " is no folder\n";
            return 2;
        }
        results = CompareFolders(reference, output, options);
    } else {
        results.push_back(CompareFiles(reference, output, output.filename().string(), options));
    }

    int status = 0;
    int differing = 0;
    for (const FileComparison& c : results) {
        std::cout << Describe(c) << "\n";
        if (c.status == FileStatus::Unreadable) status = 2;
        if (c.status != FileStatus::Same) ++differing;
    }
    std::cout << differing << " of " << results.size() << " files differ (tolerance " << options.tolerance << ")\n";
    if (continued) {
        std::cout << "continued from "
                  << (continuation.junction.empty() ? std::string("an unknown date (no table, no dated grid)")
                                                    : continuation.junction)
                  << "; " << continuation.beforeJunction << " files of the unbroken run dated before it\n";
        std::cout << "left out, statistics over the run itself:";
        for (const std::string& name : continuation.runStatistics) std::cout << " " << name;
        std::cout << (continuation.runStatistics.empty() ? " none\n" : "\n");
        if (!continuation.timeSeries.empty()) {
            std::cout << "left out, netCDF time series of each part's own steps:";
            for (const std::string& name : continuation.timeSeries) std::cout << " " << name;
            std::cout << "\n";
        }
    }
    if (status == 0 && differing > 0) status = 1;
    return status;
}
