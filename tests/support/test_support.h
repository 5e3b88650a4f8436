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

// True when xmllint accepts the file as well-formed XML.
bool XmlWellFormed(const std::filesystem::path& path);

// The message lines of a diagnostics file: those between the start line and
// the finish line (empty when the file is incomplete).
std::vector<std::string> DiagMessageLines(const std::filesystem::path& path);

// One message line of a diagnostics file as the log writes it; the text is
// escaped as the log escapes it.
std::string DiagLine(int level, const std::string& text);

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
