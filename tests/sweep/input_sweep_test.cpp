// The input sweep: every number of the control files and tables of two small
// example basins (the complete valley on 8 x 6 cells, orvanvco64's strip),
// replaced in turn by "nan", "inf", "-1e30" and "1e30", each in a run of the
// real program. A run must end by itself within 10 s and either stop with a
// FATAL that names the file and the section, entry or key of the value, or
// end with 0 and only finite numbers in its output folder and no storage or
// evaporation statistic below 0.
//
// The runs are split into kShards shards, each a test of its own (CTest
// spreads them over the cores); a shard prints one table of what it tried
// and fails on any fault. A run folder links the basin's files and holds
// its own copy of the edited file and an empty out/ only, and the outputs
// are scanned in place: the program's own run is nearly all a run costs.
//
// ORVAN_SWEEP_WORKERS sets the number of runs at once within a shard
// (default 1); ORVAN_SWEEP_FILTER, when set, keeps the values whose file,
// section or line contains it (for a look at one reader by hand).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frame/checked_read.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace input_sweep_test {

namespace fs = std::filesystem;
using testsupport::ProcessResult;

// One example basin as make_example_basin writes it, shortened.
struct Basin {
    std::string name;
    std::vector<std::string> options;  // of make_example_basin
    std::string program;
    std::string controlFile;
    std::string outFolder;
    std::vector<std::pair<std::string, std::string>> edits;  // of the control text: fewer steps
};

const std::vector<Basin>& Basins()
{
    static const std::vector<Basin> basins{
        {"complete valley", {"--complete", "--heat", "--size", "8x6", "--days", "1"}, "orvanvzo64", "basin.ctl", "out",
         {{"23      end hour", "2       end hour"}}},
        {"orvanvco64 strip", {"--topmodel-strip"}, "orvanvco64", "basin.ctl", "out", {}},
    };
    return basins;
}

const std::vector<std::string> kSubstitutes{"nan", "inf", "-1e30", "1e30"};

// Faults the sweep knows of and that are still open, each as the file, the
// line's section and the replaced text; empty when every reader holds.
struct KnownFault {
    std::string file;
    std::string section;
    std::string line;
};
const std::vector<KnownFault> kKnownFaults{};

// One number of an input file: where it stands and what names it.
struct Number {
    size_t basin = 0;
    std::string file;     // relative to the basin's folder
    std::string section;  // "[name]" of the control file, or the entry of a table
    size_t lineIndex = 0;
    size_t at = 0, length = 0;
    std::string line;
    std::vector<std::string> names;  // the section's or entry's name and the words of the line
};

bool IsDelimiter(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || std::strchr("=;,{}()[]<>\"'|", c) != nullptr;
}

// A token that strtod takes whole and that starts as numbers do.
bool IsNumberToken(const std::string& token)
{
    if (token.empty()) return false;
    const char first = token[0];
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' || first == '.')) return false;
    char* end = nullptr;
    std::strtod(token.c_str(), &end);
    return end == token.c_str() + token.size();
}

bool IsWord(const std::string& token)
{
    return token.size() >= 2 && std::any_of(token.begin(), token.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

// The tokens of a line between delimiters: offset and text.
std::vector<std::pair<size_t, std::string>> Tokens(const std::string& line)
{
    std::vector<std::pair<size_t, std::string>> tokens;
    size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && IsDelimiter(line[k])) ++k;
        const size_t start = k;
        while (k < line.size() && !IsDelimiter(line[k])) ++k;
        if (k > start) tokens.emplace_back(start, line.substr(start, k - start));
    }
    return tokens;
}

// A word of a line without the punctuation around it ("method:" -> "method").
std::string Bare(std::string word)
{
    while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.back())) && word.back() != '_') word.pop_back();
    while (!word.empty() && std::ispunct(static_cast<unsigned char>(word.front())) && word.front() != '_') word.erase(0, 1);
    return word;
}

// The key of the number at `at`: the name before its "=" ("LAI = 3 3;",
// "(area = 0.2, ..."), else the first word after the line's values ("0.58
// dTModLamDrySoil"), else the last word before it ("TG 1").
std::string KeyOf(const std::string& line, const std::vector<std::pair<size_t, std::string>>& tokens, size_t at)
{
    const size_t equals = line.rfind('=', at);
    const size_t stop = line.find_last_of(";,(", at);
    if (equals != std::string::npos && (stop == std::string::npos || stop < equals)) {
        std::string key;
        for (const auto& [where, token] : tokens) {
            if (where < equals && IsWord(token)) key = Bare(token);
        }
        return key;
    }
    std::string before;
    for (const auto& [where, token] : tokens) {
        if (!IsWord(token) || IsNumberToken(token)) continue;
        if (where > at) return Bare(token);
        before = Bare(token);
    }
    return before;
}

std::vector<Number> NumbersOf(size_t basin, const fs::path& folder, const std::string& file)
{
    std::vector<Number> numbers;
    const std::vector<std::string> lines = testsupport::SplitLines(testsupport::ReadFile(folder / file));
    std::string section, entry;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.starts_with("#")) continue;
        if (line.starts_with("[") && line.find(']') != std::string::npos) {
            section = line.substr(1, line.find(']') - 1);
            entry.clear();
            continue;
        }
        // A table entry opens with "<code> <name> ... {" and ends with "}";
        // a routing description is "<kind> <number> (...)".
        const size_t brace = line.find('{');
        if (brace != std::string::npos) entry = line.substr(0, brace);
        const size_t paren = line.find('(');
        const std::string lineEntry = paren != std::string::npos && paren > 0 ? line.substr(0, paren) : entry;
        const auto tokens = Tokens(line);
        for (const auto& [at, token] : tokens) {
            if (!IsNumberToken(token)) continue;
            std::vector<std::string> names{section};
            for (const auto& [where, word] : Tokens(lineEntry)) {
                if (IsWord(word)) names.push_back(Bare(word));
            }
            const std::string key = KeyOf(line, tokens, at);
            if (key.size() >= 2) names.push_back(key);
            numbers.push_back({basin, file, section, i, at, token.size(), line, names});
        }
        if (line.find('}') != std::string::npos) entry.clear();
    }
    return numbers;
}

// `part` in `text`, whatever the case.
bool Contains(std::string_view text, std::string_view part)
{
    const auto at = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return at != text.end();
}

struct Outcome {
    enum Kind { Stopped, Ran, Fault } kind = Fault;
    std::string why;
};

// "nan", "-inf", "infinity" or "nan(...)" as the model's writers print
// them; a word like "Infiltration" is none.
bool NonFinite(std::string_view token)
{
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) token.remove_prefix(1);
    if (token.empty() || !std::strchr("nNiI", token[0])) return false;
    const auto is = [&](std::string_view word) {
        return token.size() == word.size() && Contains(token, word);
    };
    return is("nan") || is("inf") || is("infinity") || (token.size() > 3 && Contains(token.substr(0, 4), "nan("));
}

// The first non-finite number of an output file's bytes, or empty; binary
// grids are read as the model writes them (12 header values, single or
// double). The bytes are scanned where they lie.
std::string NonFiniteIn(std::string_view bytes)
{
    if (bytes.find('\0') == std::string_view::npos) {
        size_t k = 0;
        while (k < bytes.size()) {
            while (k < bytes.size() && IsDelimiter(bytes[k])) ++k;
            const size_t start = k;
            while (k < bytes.size() && !IsDelimiter(bytes[k])) ++k;
            if (NonFinite(bytes.substr(start, k - start))) return std::string(bytes.substr(start, k - start));
        }
        return {};
    }
    const auto valueAt = [&](size_t width, size_t i) {
        if (width == 8) {
            double d = 0.0;
            std::memcpy(&d, bytes.data() + i * 8, 8);
            return d;
        }
        float f = 0.0F;
        std::memcpy(&f, bytes.data() + i * 4, 4);
        return static_cast<double>(f);
    };
    for (size_t width : {size_t{8}, size_t{4}}) {
        if (bytes.size() < 12 * width || bytes.size() % width != 0) continue;
        const size_t count = bytes.size() / width;
        const double columns = valueAt(width, 0);
        const double rows = valueAt(width, 1);
        if (!(columns >= 1.0 && rows >= 1.0 && columns * rows <= static_cast<double>(count))) continue;
        for (size_t i = 0; i < count; ++i) {
            if (const double v = valueAt(width, i); !std::isfinite(v)) return std::to_string(v);
        }
        return {};
    }
    return {};
}

// Statistics of a store or of evaporation (never below 0): their files by
// the start of their names.
bool IsStoreOrEvaporation(const std::string& name)
{
    static const std::vector<std::string> stems{"etp", "etr", "eip", "evap", "ievap", "snowevap", "istore",
                                                "storage", "sstor", "sb1", "sb2", "sif", "suz", "ssp", "ssnow",
                                                "snowstorage", "swe", "sdisp", "qdsu"};
    if (!name.ends_with(".stat")) return false;
    return std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return name.starts_with(s); });
}

// The first value below 0 of a statistics file's rows (after its 3 header
// lines and up to a line starting with "---"; in each row the numbers up
// to the first word that is none, from the column after the date), or
// empty.
std::string NegativeIn(std::string_view bytes)
{
    size_t lineStart = 0;
    for (size_t line = 0; lineStart < bytes.size(); ++line) {
        size_t lineEnd = bytes.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = bytes.size();
        const std::string_view text = bytes.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line < 3) continue;
        if (text.starts_with("---")) break;
        size_t at = 0;
        for (size_t column = 0;; ++column) {
            double value = 0.0;
            const size_t used = ScanNumberText(text.substr(at), value);
            if (used == 0 || std::isnan(value)) break;
            at += used;
            if (column >= 4 && value < 0.0) return std::to_string(value);
        }
    }
    return {};
}

// The bytes of a file into `buffer`, whose memory the next file reuses.
void ReadInto(const fs::path& path, std::string& buffer)
{
    buffer.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) buffer.append(chunk, n);
    std::fclose(file);
}

// What a run left: its exit and, when it ended, its diagnostics and out/.
Outcome Judge(const Number& n, const fs::path& runFolder, const Basin& basin, const ProcessResult& result)
{
    if (result.timedOut) return {Outcome::Fault, "no end within 10 s"};
    if (result.termSignal != 0) return {Outcome::Fault, "signal " + std::to_string(result.termSignal)};
    const std::vector<std::string> messages = testsupport::DiagMessageLines(runFolder / "Orvan_Diag.xml");
    if (result.exitStatus != 0) {
        const auto fatal = std::find_if(messages.begin(), messages.end(),
                                        [](const std::string& m) { return m.find("level=\"0\"") != std::string::npos; });
        if (fatal == messages.end()) return {Outcome::Fault, "exit " + std::to_string(result.exitStatus) + " without FATAL"};
        const std::string base = fs::path(n.file).filename().string();
        const bool namesFile = fatal->find(base) != std::string::npos;
        const bool namesKey = std::any_of(n.names.begin(), n.names.end(),
                                          [&](const std::string& w) { return !w.empty() && Contains(*fatal, w); });
        if (namesFile && namesKey) return {Outcome::Stopped, {}};
        std::string wanted = base;
        for (const std::string& w : n.names) wanted += ", " + w;
        return {Outcome::Fault, std::string("FATAL names ") + (namesFile ? "no section, entry or key" : "no file") +
                                    " (" + wanted + "): " + *fatal};
    }
    thread_local std::string bytes;
    for (const auto& entry : fs::recursive_directory_iterator(runFolder / basin.outFolder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        ReadInto(entry.path(), bytes);
        if (const std::string bad = NonFiniteIn(bytes); !bad.empty()) {
            return {Outcome::Fault, "exit 0, " + name + " holds " + bad};
        }
        if (IsStoreOrEvaporation(name)) {
            if (const std::string bad = NegativeIn(bytes); !bad.empty()) {
                return {Outcome::Fault, "exit 0, " + name + " holds " + bad};
            }
        }
    }
    return {Outcome::Ran, {}};
}

bool Known(const Number& n)
{
    return std::any_of(kKnownFaults.begin(), kKnownFaults.end(), [&](const KnownFault& k) {
        return k.file == n.file && k.section == n.section && n.line.find(k.line) != std::string::npos;
    });
}

// One basin as its runs see it: the folder make_example_basin wrote (the
// control text shortened) and the numbers of its control file.
struct PreparedBasin {
    std::unique_ptr<testsupport::TempDir> dir;
    std::vector<std::string> entries;  // the folder's files and folders, by name
    std::vector<std::string> lines;    // of the control file
    std::vector<Number> numbers;
};

// The program on the folder, one thread, at most 10 s.
ProcessResult RunProgram(const Basin& basin, const fs::path& folder)
{
    return testsupport::RunProcess(
        "/usr/bin/env", {"OMP_NUM_THREADS=1", testsupport::ProgramPath(basin.program), basin.controlFile}, folder, {}, 10);
}

// A run's folder: the basin's entries linked, the control file written with
// `lines` and an empty out/ of its own. No run writes into a linked entry:
// outputs go to out/ and the logs are new files of the folder (the shard
// checks that the basin stayed as it was).
void LinkRunFolder(const PreparedBasin& prepared, const Basin& basin, const std::vector<std::string>& lines,
                   const fs::path& folder)
{
    for (const std::string& name : prepared.entries) {
        if (name == basin.controlFile || name == basin.outFolder) continue;
        fs::create_symlink(prepared.dir->path() / name, folder / name);
    }
    fs::create_directory(folder / basin.outFolder);
    std::string text;
    for (const std::string& line : lines) (text += line) += '\n';
    testsupport::WriteFile(folder / basin.controlFile, text);
}

// The basins of the sweep, made once per test program: the unchanged basin
// must run to its end with sound outputs.
const std::vector<PreparedBasin>& PreparedBasins()
{
    static const std::vector<PreparedBasin> prepared = [] {
        std::vector<PreparedBasin> all;
        const char* filter = std::getenv("ORVAN_SWEEP_FILTER");
        for (size_t b = 0; b < Basins().size(); ++b) {
            const Basin& basin = Basins()[b];
            PreparedBasin p;
            p.dir = std::make_unique<testsupport::TempDir>();
            const fs::path folder = p.dir->path();
            std::vector<std::string> args{folder.string()};
            args.insert(args.end(), basin.options.begin(), basin.options.end());
            const ProcessResult made = testsupport::RunProcess(testsupport::ProgramPath("make_example_basin"), args, folder);
            if (made.exitStatus != 0) throw std::runtime_error(basin.name + ": make_example_basin: " + made.err);
            std::string control = testsupport::ReadFile(folder / basin.controlFile);
            for (const auto& [from, to] : basin.edits) control = testsupport::ReplaceFirst(control, from, to);
            testsupport::WriteFile(folder / basin.controlFile, control);
            p.lines = testsupport::SplitLines(control);
            for (const auto& entry : fs::directory_iterator(folder)) p.entries.push_back(entry.path().filename().string());
            std::sort(p.entries.begin(), p.entries.end());
            testsupport::TempDir check;
            LinkRunFolder(p, basin, p.lines, check.path());
            const ProcessResult plain = RunProgram(basin, check.path());
            if (plain.exitStatus != 0) throw std::runtime_error(basin.name + " does not run: " + plain.out + plain.err);
            const Outcome clean = Judge(Number{b, basin.controlFile, "", 0, 0, 0, "", {}}, check.path(), basin, plain);
            if (clean.kind != Outcome::Ran) throw std::runtime_error(basin.name + ": " + clean.why);
            // The tables are sections of the control file; the grids and
            // station series have readers of their own, fuzzed.
            for (Number& n : NumbersOf(b, folder, basin.controlFile)) {
                if (filter && (n.file + " " + n.section + " " + n.line).find(filter) == std::string::npos) continue;
                p.numbers.push_back(std::move(n));
            }
            all.push_back(std::move(p));
        }
        return all;
    }();
    return prepared;
}

struct Job {
    const Number* number;
    std::string substitute;
    Outcome outcome;
};

void RunJob(Job& job)
{
    const Number& n = *job.number;
    const Basin& basin = Basins()[n.basin];
    const PreparedBasin& prepared = PreparedBasins()[n.basin];
    std::vector<std::string> lines = prepared.lines;
    lines[n.lineIndex].replace(n.at, n.length, job.substitute);
    testsupport::TempDir dir;
    LinkRunFolder(prepared, basin, lines, dir.path());
    job.outcome = Judge(n, dir.path(), basin, RunProgram(basin, dir.path()));
}

// The names, sizes and times of a folder's files, sub-folders included.
std::vector<std::string> Listing(const fs::path& folder)
{
    std::vector<std::string> listing;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string item = fs::relative(entry.path(), folder).string();
        if (entry.is_regular_file()) {
            item += " " + std::to_string(entry.file_size()) + " " +
                    std::to_string(entry.last_write_time().time_since_epoch().count());
        }
        listing.push_back(item);
    }
    std::sort(listing.begin(), listing.end());
    return listing;
}

// User and system time of this process or of its ended children.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The runs are dealt out in turn, number by number and each number's four
// values to four shards, so that every shard has its share of both basins,
// of every section and of every value.
constexpr int kShards = 16;

class InputSweep : public ::testing::TestWithParam<int> {};

TEST_P(InputSweep, EveryNumberOfTheExampleBasinsIsRefusedNamingItOrGivesFiniteOutputs)
{
    const int shard = GetParam();
    const std::vector<PreparedBasin>& prepared = PreparedBasins();
    const auto started = std::chrono::steady_clock::now();
    const double ownStart = CpuSeconds(RUSAGE_SELF);
    const double programsStart = CpuSeconds(RUSAGE_CHILDREN);
    std::vector<std::vector<std::string>> listings;
    for (const PreparedBasin& p : prepared) listings.push_back(Listing(p.dir->path()));
    std::vector<Job> jobs;
    size_t index = 0;
    for (const PreparedBasin& p : prepared) {
        for (const Number& n : p.numbers) {
            for (size_t s = 0; s < kSubstitutes.size(); ++s) {
                if ((index + 2 * s) % kShards == static_cast<size_t>(shard)) jobs.push_back({&n, kSubstitutes[s], {}});
            }
            ++index;
        }
    }
    const char* workersText = std::getenv("ORVAN_SWEEP_WORKERS");
    const int workers = std::clamp(workersText ? std::atoi(workersText) : 1, 1, 16);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (size_t k = next++; k < jobs.size(); k = next++) RunJob(jobs[k]);
        });
    }
    for (std::thread& t : pool) t.join();
    for (size_t b = 0; b < prepared.size(); ++b) {
        EXPECT_EQ(Listing(prepared[b].dir->path()), listings[b]) << Basins()[b].name << ": a run changed the basin";
    }

    // One row per file of each basin, then the total.
    struct Row {
        std::string name;
        long tried = 0, stopped = 0, ran = 0, faults = 0, known = 0;
    };
    std::vector<Row> rows;
    Row total{"all"};
    std::vector<std::string> faults;
    for (const Job& job : jobs) {
        const Number& n = *job.number;
        const std::string name = Basins()[n.basin].name + ": " + n.file;
        if (rows.empty() || rows.back().name != name) rows.push_back({name});
        for (Row* row : {&rows.back(), &total}) {
            ++row->tried;
            if (job.outcome.kind == Outcome::Stopped) ++row->stopped;
            if (job.outcome.kind == Outcome::Ran) ++row->ran;
            if (job.outcome.kind == Outcome::Fault && Known(n)) ++row->known;
            if (job.outcome.kind == Outcome::Fault && !Known(n)) ++row->faults;
        }
        if (job.outcome.kind == Outcome::Fault) {
            std::ostringstream line;
            line << (Known(n) ? "known " : "FAULT ") << Basins()[n.basin].name << ": " << n.file << ":" << n.lineIndex + 1
                 << " [" << n.section << "] \"" << n.line << "\" " << n.line.substr(n.at, n.length) << " -> "
                 << job.substitute << ": " << job.outcome.why;
            faults.push_back(line.str());
        }
    }
    rows.push_back(total);
    std::ostringstream table;
    table << "shard " << shard + 1 << " of " << kShards
          << ": values tried / stopped with a FATAL naming them / ran with sound outputs / faults (known)\n";
    for (const Row& row : rows) {
        char cells[160];
        std::snprintf(cells, sizeof cells, "%-44s %6ld %6ld %6ld %6ld (%ld)\n", row.name.c_str(), row.tried,
                      row.stopped, row.ran, row.faults, row.known);
        table << cells;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char times[160];
    std::snprintf(times, sizeof times, "%zu runs on %d workers in %.0f s; CPU %.1f s in the programs, %.1f s here\n",
                  jobs.size(), workers, seconds, CpuSeconds(RUSAGE_CHILDREN) - programsStart,
                  CpuSeconds(RUSAGE_SELF) - ownStart);
    table << times;
    for (const std::string& f : faults) std::cout << f << "\n";
    std::cout << table.str();
    EXPECT_EQ(total.faults, 0) << "see the FAULT lines above";
}

INSTANTIATE_TEST_SUITE_P(Shards, InputSweep, ::testing::Range(0, kShards));

// The judge on planted runs: a folder with a diagnostics file and out/ as
// a run leaves them, and the result the run had.
class SweepJudge : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    const Basin& basin = Basins()[0];
    Number number{0, "basin.ctl", "snow_model", 0, 0, 0, "0.3     ALBsnow_min", {"snow_model", "ALBsnow_min"}};

    void Diag(const std::vector<std::string>& lines) const
    {
        std::string text = "<?xml version=\"1.0\"?>\n<diag>\n<start/>\n<run/>\n<messages>\n";
        for (const std::string& line : lines) text += line + "\n";
        text += "</messages>\n</diag>\n";
        testsupport::WriteFile(dir.path() / "Orvan_Diag.xml", text);
    }
    void Out(const std::string& name, const std::string& text) const
    {
        fs::create_directories(dir.path() / "out");
        testsupport::WriteFile(dir.path() / "out" / name, text);
    }
    Outcome Judged(int exitStatus, int signal = 0, bool timedOut = false) const
    {
        ProcessResult result;
        result.exitStatus = exitStatus;
        result.termSignal = signal;
        result.timedOut = timedOut;
        return Judge(number, dir.path(), basin, result);
    }
};

TEST_F(SweepJudge, AFatalCountsWhenItNamesTheFileAndTheKey)
{
    Diag({testsupport::DiagLine(2, "a warning"),
          testsupport::DiagLine(0, "error in control file basin.ctl.intern, [snow_model]: \"ALBsnow_min\" is nan")});
    EXPECT_EQ(Judged(17).kind, Outcome::Stopped);
    Diag({testsupport::DiagLine(0, "error in control file, flow control parameter for ; snow_modelnot found!")});
    const Outcome noFile = Judged(17);
    EXPECT_EQ(noFile.kind, Outcome::Fault);
    EXPECT_TRUE(noFile.why.starts_with("FATAL names no file")) << noFile.why;
    Diag({testsupport::DiagLine(0, "error in control file basin.ctl.intern: a value is nan")});
    EXPECT_TRUE(Judged(17).why.starts_with("FATAL names no section, entry or key")) << Judged(17).why;
    // Only the first FATAL counts.
    Diag({testsupport::DiagLine(0, "ALBsnow_min is nan"),
          testsupport::DiagLine(0, "error in control file basin.ctl.intern, [snow_model]: \"ALBsnow_min\" is nan")});
    EXPECT_EQ(Judged(17).kind, Outcome::Fault);
    Diag({testsupport::DiagLine(2, "a warning")});
    EXPECT_EQ(Judged(3).why, "exit 3 without FATAL");
}

TEST_F(SweepJudge, AnEndWithZeroNeedsFiniteOutputsAndNoNegativeStore)
{
    Diag({});
    Out("qgko.stat", "header\nheader\nheader\n1 1 2020 1\t0.5\t1e-3\n");
    Out("etp.stat", "header\nheader\nheader\n1 1 2020 1\t0.5\t0\n");
    EXPECT_EQ(Judged(0).kind, Outcome::Ran);
    Out("qgko.stat", "header\nheader\nheader\n1 1 2020 1\t0.5\t-nan\n");
    EXPECT_EQ(Judged(0).why, "exit 0, qgko.stat holds -nan");
    Out("qgko.stat", "header\nheader\nheader\n1 1 2020 1\t0.5\tInfiltration\n");
    EXPECT_EQ(Judged(0).kind, Outcome::Ran);
    Out("etp.stat", "header\nheader\nheader\n1 1 2020 1\t0.5\t-0.25\n");
    EXPECT_EQ(Judged(0).kind, Outcome::Fault);
    Out("etp.stat", "header\nheader\nheader\n1 1 2020 1\t0.5\t0.25\n");
    // A binary double grid: 12 header values (2 columns, 1 row), then the
    // cells.
    std::vector<double> grid{2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, std::numeric_limits<double>::infinity()};
    testsupport::WriteFile(dir.path() / "out" / "grid.mit",
                           std::string(reinterpret_cast<const char*>(grid.data()), grid.size() * sizeof(double)));
    EXPECT_EQ(Judged(0).kind, Outcome::Fault);
}

TEST_F(SweepJudge, ASignalOrAHangIsAFault)
{
    Diag({});
    EXPECT_EQ(Judged(-1, SIGSEGV).why, "signal " + std::to_string(SIGSEGV));
    EXPECT_EQ(Judged(-1, SIGKILL, true).why, "no end within 10 s");
}

}  // namespace input_sweep_test
