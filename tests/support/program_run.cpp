/*
 * Sets up a folder for one run of a program, starts the program there as a child process and reads
 * back what it left. The control text lives in memory as `control`: the fixture constructor or
 * MakeExample loads it, the edits change only that copy, and Run writes it to disk just before the
 * start. So an edit made after Run waits for the next Run, and MakeExample discards edits made
 * before it. Run also fills `result` and `messages`; the diagnostics queries read `messages`,
 * while the queries on files look into the folder at each call.
 */
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>

#include "gridio/grid_formats.h"

namespace testsupport {

namespace fs = std::filesystem;

std::vector<double> BinaryDoubles(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = BinaryHeaderBytes(BinaryPrecision::Double);
    if (bytes.size() < header) return {};
    // Integer division drops a partial value at the end: 20 bytes after the header give 2 doubles,
    // and only their 16 bytes are decoded.
    std::vector<double> values((bytes.size() - header) / 8);
    DecodeValues(BinaryPrecision::Double, std::span<const unsigned char>(bytes.data() + header, values.size() * 8),
                 values);
    return values;
}

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // EXPECT_NE records the failure but goes on, so the check below is still needed: replace at
    // npos would throw std::out_of_range.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

ProgramRun::ProgramRun(const fs::path& fixture, const std::string& controlFileName) : controlFile(controlFileName)
{
    for (const auto& file : fs::directory_iterator(fixture)) {
        if (file.is_regular_file()) fs::copy_file(file.path(), dir.path() / file.path().filename());
    }
    fs::create_directory(dir.path() / "out");
    control = Read(controlFile);
}

void ProgramRun::MakeExample(const std::vector<std::string>& options)
{
    std::vector<std::string> args{dir.path().string()};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    control = Read(controlFile);
}

void ProgramRun::Edit(const std::string& from, const std::string& to) { control = ReplaceFirst(control, from, to); }

void ProgramRun::EditAll(const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again: "1" to "11" turns "1 1" into "11 11".
    for (size_t at = control.find(from); at != std::string::npos; at = control.find(from, at + to.size())) {
        control.replace(at, from.size(), to);
    }
}

void ProgramRun::Write(const std::string& name, const std::string& text) const { WriteFile(Path(name), text); }

std::string ProgramRun::Read(const std::string& name) const { return ReadFile(Path(name)); }

std::string ProgramRun::OnZoneGrid(const std::function<std::string(double zone)>& cell) const
{
    const std::vector<std::string> zone = SplitLines(Read("zone.asc"));
    const std::vector<std::vector<double>> cells = AsciiGridCells(Path("zone.asc"));
    std::string text;
    // The header is copied as text, which keeps the geometry the same to the character; zone.asc
    // must have at least these six lines.
    for (std::size_t i = 0; i < 6; ++i) text += zone[i] + "\n";
    // Row 0 and column 0 of the cells are fillers, so both loops start at 1. `cell` is called once
    // per cell in reading order, which lets a callback count between calls, as AddZoneOneGrid
    // does.
    for (std::size_t r = 1; r < cells.size(); ++r) {
        for (std::size_t c = 1; c < cells[r].size(); ++c) text += (c > 1 ? " " : "") + cell(cells[r][c]);
        text += "\n";
    }
    return text;
}

void ProgramRun::AddZoneOneGrid(const std::string& name, int count, double inside, double outside)
{
    // The lambda counts down this call's own copy of `count`: with 2, the first two cells of zone
    // 1 get `inside`, and all others, those without data included, get `outside`.
    Write(name + ".asc", OnZoneGrid([&count, inside, outside](double zone) {
              const bool chosen = zone == 1.0 && count > 0;
              if (chosen) --count;
              std::ostringstream value;
              value << (chosen ? inside : outside);
              return value.str();
          }));
    const std::size_t at = control.find("       number of standard grids");
    // One past the newline before the count; on the first line rfind gives npos, and npos + 1
    // wraps to 0.
    const std::size_t start = control.rfind('\n', at) + 1;
    const int grids = std::stoi(control.substr(start, at - start));
    // The count line is written again with one more grid and the new entry directly behind it: 3
    // becomes 4, followed by "<name>.asc <name> 0". A second call finds the raised count and adds
    // to it.
    Edit(control.substr(start, at - start) + "       number of standard grids",
         std::to_string(grids + 1) + "       number of standard grids\n" + name + ".asc " + name + " 0");
}

void ProgramRun::WriteBasinGrid(const std::string& file, const std::string& inside) const
{
    // No data is recognised by the literal -9999, not by the NODATA_value in the header, so
    // zone.asc has to use that value.
    Write(file, OnZoneGrid([&inside](double zone) { return zone == -9999.0 ? std::string("-9999") : inside; }));
}

void ProgramRun::Run(const std::vector<std::string>& options)
{
    Write(controlFile, control);
    // The variables go to the child through env, so the test's own
    // environment stays as it is.
    std::vector<std::string> args;
    // env takes leading NAME=value arguments as variables and the first one without "=" as the
    // program, so the variables must come before the program's path.
    if (!threads.empty()) args.push_back("OMP_NUM_THREADS=" + threads);
    for (const auto& [name, value] : environment) args.push_back(name + "=" + value);
    args.push_back(ProgramPath(program));
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(controlFile);
    result = RunProcess("/usr/bin/env", args, dir.path(), {}, timeoutSeconds);
    // Without a complete diagnostics file `messages` is empty and FirstFatal returns an empty
    // string, so a test should check the exit status as well.
    messages = DiagMessageLines(dir.path() / "Orvan_Diag.xml");
}

std::string ProgramRun::FirstFatal() const
{
    const std::vector<std::string> fatal = LinesOfLevel(0);
    return fatal.empty() ? std::string() : fatal.front();
}

std::vector<std::string> ProgramRun::LinesOfLevel(int level) const
{
    // The closing quote is part of the mark, so level 1 does not match a line of level 10.
    const std::string mark = "level=\"" + std::to_string(level) + "\"";
    std::vector<std::string> lines;
    for (const std::string& line : messages) {
        if (line.find(mark) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

long ProgramRun::Count(int level, const std::string& text) const
{
    return std::count(messages.begin(), messages.end(), DiagLine(level, text));
}

bool ProgramRun::LoggedStart(int level, const std::string& text) const
{
    std::string line = DiagLine(level, text);
    line.resize(line.size() - 3);  // without the closing "\"/>"
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.starts_with(line); });
}

bool ProgramRun::Mentions(const std::string& part) const
{
    // The raw line is searched, so `part` must be written as the log escapes it.
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

std::string ProgramRun::ModelLog() const
{
    for (const fs::path& path : {dir.path() / "modell_0.log", dir.path() / "out" / "modell_0.log"}) {
        if (fs::exists(path)) return ReadFile(path);
    }
    return {};
}

std::vector<double> ProgramRun::OutValues(const std::string& name) const { return BinaryDoubles(Out(name)); }

std::vector<std::string> ProgramRun::OutNames(const std::string& prefix, const std::string& suffix) const
{
    std::vector<std::string> names;
    for (const auto& file : fs::directory_iterator(dir.path() / "out")) {
        const std::string name = file.path().filename().string();
        // The length test keeps prefix and suffix from sharing characters: "ab" and "bc" do not
        // match "abc".
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::pair<std::string, std::string>> ProgramRun::OutBytes() const
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : fs::directory_iterator(dir.path() / "out")) {
        files.emplace_back(file.path().filename().string(), ReadFile(file.path()));
    }
    // A directory is listed in no fixed order; sorting lets ExpectSameOutBytes compare two runs
    // position by position.
    std::sort(files.begin(), files.end());
    return files;
}

void ExpectSameOutBytes(const ProgramRun& expected, const ProgramRun& actual)
{
    const auto a = expected.OutBytes();
    const auto b = actual.OutBytes();
    // ASSERT stops here because the loop indexes `b` by the size of `a`; a differing name stops it
    // too, as later pairs would no longer belong together.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(b[i].first, a[i].first);
        // Comparing inside EXPECT_TRUE keeps the file contents out of the failure message, which
        // names the file instead.
        EXPECT_TRUE(b[i].second == a[i].second) << a[i].first;
    }
}

}  // namespace testsupport
