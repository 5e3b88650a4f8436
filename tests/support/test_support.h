// Helpers shared by the test programs: temporary folders, files and running
// the real programs as child processes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "frame/model_error.h"

namespace testsupport {

// A fresh folder under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);
std::vector<std::string> ReadLines(const std::filesystem::path& path);
std::vector<std::string> SplitLines(const std::string& text);
// The numbers of the rows of a statistics, discharge or reservoir file after
// its first `header` lines, up to a line starting with "---" (the fit blocks
// of the routed discharge); lines without a number are left out.
std::vector<std::vector<double>> NumberRows(const std::filesystem::path& path, size_t header);
// The rows of a text after its first `skip` lines, each split at its tabs
// into fields as written.
std::vector<std::vector<std::string>> TabRows(const std::string& text, int skip = 3);

struct ProcessResult {
    int exitStatus = -1;   // exit status, or -1 when ended by a signal
    int termSignal = 0;    // the signal that ended it, 0 when it exited
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs `program` with `args` in `workDir`, feeding `input` on standard input
// (closed afterwards). Kills the child after `timeoutSeconds`.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workDir, const std::string& input = {},
                         int timeoutSeconds = 60);

// Path of a program built by this project (apps/...).
std::string ProgramPath(const std::string& name);

// Path of a file of the source tree, e.g. SourcePath("tests/gridio/fixtures/x.gif").
// The tree's place is known to this one source only, so that the test
// sources compile to the same objects in any checkout.
std::filesystem::path SourcePath(const std::string& relative);

// True when xmllint accepts the file as well-formed XML.
bool XmlWellFormed(const std::filesystem::path& path);

// The message lines of a diagnostics file: those between the start line and
// the finish line (empty when the file is incomplete).
std::vector<std::string> DiagMessageLines(const std::filesystem::path& path);

// One message line of a diagnostics file as the log writes it; the text is
// escaped as the log escapes it.
std::string DiagLine(int level, const std::string& text);

// A run of a program in a temporary folder: its result and the message
// lines of its diagnostics file.
struct ModelRun {
    TempDir dir;
    ProcessResult result;
    std::vector<std::string> messages;

    // Position of the message in the diagnostics file, -1 when absent.
    long Find(int level, const std::string& text) const;
    bool Logged(int level, const std::string& text) const { return Find(level, text) >= 0; }
};

// An ASCII grid over the example basin (8 x 6 cells of 100 m) with the
// cells `value(row, column)`, rows and columns from 1.
std::string ExampleBasinGrid(double (*value)(int row, int column));

// The cells of an ASCII grid file after its six header lines,
// [row][column] from 1 (row 0 and column 0 empty).
std::vector<std::vector<double>> AsciiGridCells(const std::filesystem::path& path);

// The cells of an example-basin grid file (8 x 6), [row][column] from 1:
// rows 1..6 with columns 1..8, 0 where the file holds none.
std::vector<std::vector<double>> ExampleBasinGridCells(const std::filesystem::path& path);

// The code of the ModelError that `f` throws, -1 when it throws none.
template <typename F>
int CodeOf(F&& f)
{
    try {
        f();
    } catch (const ModelError& e) {
        return e.code;
    }
    return -1;
}

}  // namespace testsupport
