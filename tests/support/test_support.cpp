/*
 * Gives the tests temporary folders, whole-file reading and writing, parsers for tables and grids,
 * and a runner for child processes. Files are read in one go and then split, so the parsers work
 * on text in memory; a missing file reads as empty text, while a failed open for writing throws.
 * RunProcess returns exit status, signal and both outputs together. The diagnostics helpers cut
 * the message lines out of the log file and look for them in the exact form that DiagLine builds.
 */
#include "tests/support/test_support.h"

#include "frame/diag_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place and creates the folder, so the pattern has to be a
    // writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvan-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Testing after the output also catches a failed open, since the stream then stays in its fail
    // state.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" gives two lines. A carriage return stays in its
    // line.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path) { return SplitLines(ReadFile(path)); }

std::vector<std::vector<std::string>> TabRows(const std::string& text, int skip)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    // Reading the line is the whole skip, hence the empty body; a text with fewer lines ends it
    // early.
    for (int i = 0; i < skip && std::getline(in, line); ++i) {
    }
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', at)) {
            fields.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        // What follows the last tab is a field too, and empty fields are kept: "a\t\tb" gives "a",
        // "" and "b".
        fields.push_back(line.substr(at));
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::vector<double>> NumberRows(const std::filesystem::path& path, size_t header)
{
    std::vector<std::vector<double>> rows;
    const std::vector<std::string> lines = ReadLines(path);
    for (size_t i = header; i < lines.size() && lines[i].rfind("---", 0) != 0; ++i) {
        std::istringstream in(lines[i]);
        std::vector<double> row;
        // Extraction stops at the first field that is no number: "1 2 x 3" gives 1 and 2.
        for (double v = 0.0; in >> v;) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& workDir, const std::string& input, int timeoutSeconds)
{
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> argvStore{program};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in `argvStore`, so they are taken only once it is
    // complete; adding to it later could move the strings.
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // The child keeps only the duplicates. If it still held the write end of its input pipe,
        // it would never see the end of its standard input.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        // Start from default dispositions, whatever the test program did.
        signal(SIGINT, SIG_DFL);
        signal(SIGFPE, SIG_DFL);
        // The folder changes before execv, so a relative program path is looked up in `workDir`.
        // _exit leaves without running the exit handlers and flushing the stream buffers inherited
        // from the test program.
        if (chdir(workDir.c_str()) != 0) _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With the write ends of the outputs still open in the parent, read would never report the end
    // of the child's output.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (!input.empty()) {
        [[maybe_unused]] ssize_t w = write(inPipe[1], input.data(), input.size());
    }
    close(inPipe[1]);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        // The time left is worked out anew each turn, so steady output does not extend the limit.
        // When poll times out or a signal interrupts it, the loop comes back to this check.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int k = 0; k < 2; ++k) {
            // poll skips negative descriptors, which is how a finished output drops out. A hang-up
            // still leads to a read, because last bytes may be waiting in the pipe; read returns 0
            // once they are taken.
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int status = 0;
    // Collects the child so that no zombie stays. After a timeout the status normally shows
    // SIGKILL, and `exitStatus` stays -1.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
    }
    return result;
}

std::string ProgramPath(const std::string& name) { return std::string(ORVAN_BIN_DIR) + "/" + name; }

std::filesystem::path SourcePath(const std::string& relative) { return std::filesystem::path(ORVAN_SOURCE_DIR) / relative; }

bool XmlWellFormed(const std::filesystem::path& path)
{
    ProcessResult r = RunProcess("/usr/bin/xmllint", {"--noout", path.string()}, path.parent_path());
    // xmllint can print a warning and still exit with 0, so its error output has to be empty too.
    return r.exitStatus == 0 && r.err.empty();
}

std::vector<std::string> DiagMessageLines(const std::filesystem::path& path)
{
    auto lines = ReadLines(path);
    if (lines.size() < 7) return {};
    // Five lines come before the messages and two after them: a file of 10 lines gives its 6th to
    // 8th, one of 7 gives none.
    return {lines.begin() + 5, lines.end() - 2};
}

std::string DiagLine(int level, const std::string& text)
{
    // Lookups compare whole lines, so the tab and the space after "description=" must match the
    // log to the character.
    return "\t<line level=\"" + std::to_string(level) + "\" description= \"" + EscapeDiagText(text) + "\"/>";
}

long ModelRun::Find(int level, const std::string& text) const
{
    const auto at = std::find(messages.begin(), messages.end(), DiagLine(level, text));
    return at == messages.end() ? -1 : static_cast<long>(at - messages.begin());
}

std::string ExampleBasinGrid(double (*value)(int row, int column))
{
    std::string text = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (column > 1) text += ' ';
            // std::to_string writes six decimals, so smaller differences between cells are lost in
            // the file.
            text += std::to_string(value(row, column));
        }
        text += "\n";
    }
    return text;
}

std::vector<std::vector<double>> AsciiGridCells(const std::filesystem::path& path)
{
    const auto lines = ReadLines(path);
    // Row 0 is an empty vector and column 0 of the other rows a filler, so the file's seventh line
    // becomes row 1. Row lengths follow the file.
    std::vector<std::vector<double>> cells(1);
    for (size_t k = 6; k < lines.size(); ++k) {
        std::istringstream in(lines[k]);
        std::vector<double> row{0.0};
        double value = 0.0;
        while (in >> value) row.push_back(value);
        cells.push_back(row);
    }
    return cells;
}

std::vector<std::vector<double>> ExampleBasinGridCells(const std::filesystem::path& path)
{
    const auto lines = ReadLines(path);
    // The size is fixed whatever the file holds, so rows 1..6 and columns 1..8 can be indexed
    // without a check. Line index 6 goes to row 1 and 11 to row 6; a short line leaves its
    // remaining cells 0.
    std::vector<std::vector<double>> cells(7, std::vector<double>(9, 0.0));
    for (size_t k = 6; k < lines.size() && k < 12; ++k) {
        std::istringstream in(lines[k]);
        for (int column = 1; column <= 8; ++column) in >> cells[k - 5][static_cast<size_t>(column)];
    }
    return cells;
}

}  // namespace testsupport
