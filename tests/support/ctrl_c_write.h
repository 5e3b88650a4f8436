// A file writer under Ctrl-C: the file is a pipe, so the writer waits in it
// with the file open until the test reads. The writer runs in a forked child
// with the program's Ctrl-C handler installed; once the child ignores SIGINT
// the test presses Ctrl-C, then reads what arrives. Afterwards the child
// presses Ctrl-C itself, which must reach the handler again.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace testsupport {

struct CtrlCWrite {
    bool held = false;     // SIGINT was ignored while the file was open
    int exitStatus = -1;   // 0: the write ended and only the later Ctrl-C reached the handler
                           // 2: it threw; 3: the Ctrl-C during the write reached the handler;
                           // 4: the later one did not; 5: no console; -1: ended by a signal
    std::string written;   // what arrived through the pipe
    std::string console;   // the child's standard output
};

// `write` opens `path` for writing; `path` must not exist yet.
CtrlCWrite WriteWithCtrlC(const std::filesystem::path& path, const std::function<void()>& write);

}  // namespace testsupport
