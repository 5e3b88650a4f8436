// Shared by the settings tests: a log that can be read back, a change of the
// working directory for the length of a test, and the fixture folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/model_error.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace settingstest {

inline std::filesystem::path FixturePath(const std::string& name)
{
    return testsupport::SourcePath("tests/settings/fixtures") / name;
}

// Makes a folder the working directory until the end of the scope: the
// control-file names in messages are then the short names a user writes.
using testsupport::WorkingDirectory;

struct LogEntry {
    int level;
    std::string description;
    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const LogEntry& entry)
{
    return out << "[" << entry.level << "] " << entry.description;
}

// A log at level DEBUG in its own temporary folder, which is also the
// working directory of the test.
struct LoggedRun {
    testsupport::TempDir dir;
    WorkingDirectory cwd{dir.path()};
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};

    std::string file(const std::string& name) const { return dir.file(name); }
    void Write(const std::string& name, const std::string& content) const
    {
        testsupport::WriteFile(dir.file(name), content);
    }

    // Closes the log and returns its entries as the XML file holds them.
    std::vector<LogEntry> Entries()
    {
        log.Close();
        std::vector<LogEntry> entries;
        const auto lines = testsupport::ReadLines(dir.file("diag.xml"));
        const std::string head = "\t<line level=\"";
        const std::string middle = "\" description= \"";
        for (size_t i = 5; i + 2 < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (!line.starts_with(head)) continue;
            const size_t mid = line.find(middle);
            if (mid == std::string::npos || !line.ends_with("\"/>")) continue;
            const int level = std::stoi(line.substr(head.size(), mid - head.size()));
            const size_t text = mid + middle.size();
            entries.push_back({level, line.substr(text, line.size() - 3 - text)});
        }
        return entries;
    }
};

// The entry as the log file shows a message of `level` with `text`.
inline LogEntry Expected(int level, const std::string& text)
{
    return {level, EscapeDiagText(text)};
}

// Runs `action`, expects a ModelError and returns its code (-1 when none).
template <typename Action>
int ErrorCodeOf(Action&& action)
{
    try {
        action();
    } catch (const ModelError& error) {
        return error.code;
    }
    return -1;
}

}  // namespace settingstest
