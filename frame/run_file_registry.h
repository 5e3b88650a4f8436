// RunFileRegistry: every file a run reads or writes, as its readers and
// writers named them at the start-up, each with a text that says what it is
// ("the observed discharges of the routing", "the output file of reservoir
// 2"). One check, before the first byte of an output is written, refuses an
// output that is the same file as any other registered file, read or
// written, of any module: a run must never destroy its own input or mix two
// outputs in one file.
//
// Same file: the normalised paths (gridio/grid_output.h NormalisedPath) are
// equal, that is after the working directory is put in front of a relative
// name, "." and repeated "/" are folded, ".." is resolved, and the links of
// the part of the path that exists are followed.
//
// A dated output registers its stem: the file names it will have (the
// stem, "_", the date's digits) are many and depend on the run's dates, so
// any other file whose name is the stem, "_" and four digits (a year at
// least) counts as one of them.
//
// Files of one group share their file on purpose and are not compared with
// one another: the state file a run reads and writes back at its end, the
// log every module appends to, a grid-table entry's input and output (the
// grid modules check those pairs themselves). A file without group is
// compared with every other.
//
// The refusal (code 1010, err::kOutputOverwritesInput):
//   "FATAL: <claim> would overwrite <what of the other file>: <normalised path>"
// <claim> is the writer's own text when it gave one (the special output's
// block, the water account's key), else "the <what> <path as given>".
// Of two files that clash the one registered later makes the claim, unless
// it is only read: then the writer does.
#pragma once

#include <span>
#include <string>
#include <vector>

class DiagStream;

class RunFileRegistry {
public:
    enum class Use { Read, Written };
    struct File {
        std::string what;        // "the control file", "the output file of reservoir 2", ...
        std::string path;        // as the run opens it
        Use use = Use::Read;
        std::string group;       // empty: compared with every other file
        std::string claim;       // the start of the refusal when this file is the one written
        bool stem = false;       // a dated output: see above
        std::string normalised;  // filled by the registry
    };

    void Read(std::string what, const std::string& path, std::string group = {});
    void Written(std::string what, const std::string& path, std::string group = {}, std::string claim = {});
    // A dated output: every name "<stem>_<four digits>...".
    void DatedStem(std::string what, const std::string& stem, std::string group = {});
    void Add(File file);

    // The files in the order they were registered.
    std::span<const File> Files() const { return files_; }
    // The first clash, or none: the claiming file and the one it would overwrite.
    struct Clash {
        const File* writer = nullptr;
        const File* other = nullptr;
        explicit operator bool() const { return writer != nullptr; }
    };
    Clash FirstClash() const;
    // Ends the start-up with the FATAL above at the first clash.
    void Check(DiagStream* log) const;
    // The refusal text of a clash (without "FATAL: ").
    static std::string Refusal(const Clash& clash);

private:
    static constexpr std::size_t kDatedDigits = 4;
    static bool SameFile(const File& a, const File& b);
    std::vector<File> files_;
};
