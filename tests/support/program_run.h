// One run of a real program of this project in a temporary folder of its
// own: the folder starts as a copy of a fixture folder (or as what
// make_example_basin writes), the test edits the control text and adds
// files, runs the program, and reads what the run left: exit status, the
// entries of the diagnostics file, the model log and the files of out/.
//
//     testsupport::ProgramRun run(testsupport::SourcePath("tests/unsatzone/fixtures/uz-profile"));
//     run.Edit("0       readgrid", "2       readgrid");
//     run.Run();
//     EXPECT_EQ(run.result.exitStatus, 0) << run.result.out;
//     EXPECT_EQ(run.FirstFatal(), "");
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace testsupport {

class ProgramRun : public ModelRun {
public:
    // An empty folder; MakeExample or Write fill it.
    ProgramRun() = default;
    // The files of `fixture` (not its sub-folders) copied, an empty "out/"
    // made and the control text read from the copy of `controlFileName`.
    explicit ProgramRun(const std::filesystem::path& fixture, const std::string& controlFileName = "basin.ctl");
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // make_example_basin writes its basin into the folder (`options` such as
    // "--uz-column", "--days" "2"); the control text is read from it. The
    // test fails when it does not exit with 0.
    void MakeExample(const std::vector<std::string>& options);

    // ---- before the run
    std::string control;                    // the control text, written by Run
    std::string controlFile = "basin.ctl";  // its name in the folder
    std::string program = "orvanvzo64";     // a program of apps/
    std::string threads;                    // OMP_NUM_THREADS of the run; empty: the test's own
    std::vector<std::pair<std::string, std::string>> environment;  // more variables of the run
    int timeoutSeconds = 600;

    // Replaces the first `from` of the control text; the test fails when
    // there is none.
    void Edit(const std::string& from, const std::string& to);
    // Replaces every `from` of the control text (none is no failure).
    void EditAll(const std::string& from, const std::string& to);

    std::filesystem::path Path(const std::string& name) const { return dir.path() / name; }
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;
    // Writes "<name>.asc" on zone.asc's header, `inside` in the first `count`
    // cells of subbasin 1 (row order) and `outside` in every other cell, and
    // lists it as the standard grid <name> of the control text.
    void AddZoneOneGrid(const std::string& name, int count, double inside, double outside);
    // Writes `file` on zone.asc's header: -9999 where zone.asc has no data,
    // `inside` (as written) in every cell of the basin.
    void WriteBasinGrid(const std::string& file, const std::string& inside) const;
    // The text of a grid on zone.asc's header whose every cell is
    // cell(zone.asc's value there), in row order.
    std::string OnZoneGrid(const std::function<std::string(double zone)>& cell) const;

    // Writes the control text and runs the program in the folder with
    // `options` before the control file's name; then result and messages
    // hold the exit and the diagnostics entries.
    void Run(const std::vector<std::string>& options = {});

    // ---- the diagnostics file (messages, Find and Logged of ModelRun)
    // The first FATAL line (level 0), empty when there is none.
    std::string FirstFatal() const;
    // Every message line of `level`, in order.
    std::vector<std::string> LinesOfLevel(int level) const;
    // How often the message is there.
    long Count(int level, const std::string& text) const;
    // A message of `level` begins with `text`.
    bool LoggedStart(int level, const std::string& text) const;
    // Any message line contains `part`.
    bool Mentions(const std::string& part) const;

    // The model log "modell_0.log" of the folder, or of out/ when the folder
    // has none; empty when neither exists.
    std::string ModelLog() const;

    // ---- out/
    std::filesystem::path Out(const std::string& name) const { return dir.path() / "out" / name; }
    // The values of a double grid or stack of out/ written in binary.
    std::vector<double> OutValues(const std::string& name) const;
    // The names of the files of out/ that start with `prefix` and end with
    // `suffix` (the name longer than both), sorted.
    std::vector<std::string> OutNames(const std::string& prefix, const std::string& suffix = {}) const;
    // Every file of out/: name and bytes, sorted by name.
    std::vector<std::pair<std::string, std::string>> OutBytes() const;
};

// Fails the test unless `actual` left the same files in out/ as
// `expected`, byte for byte (a run on more threads against one on one).
void ExpectSameOutBytes(const ProgramRun& expected, const ProgramRun& actual);

// The values of a binary double grid or stack after its header.
std::vector<double> BinaryDoubles(const std::filesystem::path& path);

// `text` with its first `from` replaced; the test fails when there is none.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to);

}  // namespace testsupport
