// The input sweep: every number of the control files and tables of two small
// example basins (the complete valley on 8 x 6 cells, orvanvco64's strip),
// replaced in turn by "nan", "inf", "-1e30" and "1e30", each in a run of the
// real program. A run must end by itself within 10 s and either stop with a
// FATAL that names the file and the section, entry or key of the value, or
// end with 0 and only finite numbers in its output folder and no storage or
// evaporation statistic below 0. The runs go to a few workers at once; the
// test prints one table of what it tried and fails on any fault.
//
// ORVAN_SWEEP_WORKERS sets the number of runs at once (default 2);
// ORVAN_SWEEP_FILTER, when set, keeps the values whose file, section or
// line contains it (for a look at one reader by hand).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
bool Contains(const std::string& text, const std::string& part)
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
bool NonFinite(std::string token)
{
    std::transform(token.begin(), token.end(), token.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) token.erase(0, 1);
    return token == "nan" || token == "inf" || token == "infinity" || token.starts_with("nan(");
}

// The first non-finite number of an output file, or empty; binary grids
// are read as the model writes them (12 header values, single or double).
std::string NonFiniteIn(const fs::path& path)
{
    const std::string bytes = testsupport::ReadFile(path);
    if (bytes.find('\0') == std::string::npos) {
        for (const auto& [at, token] : Tokens(bytes)) {
            if (NonFinite(token)) return token;
        }
        return {};
    }
    for (size_t width : {size_t{8}, size_t{4}}) {
        if (bytes.size() < 12 * width || bytes.size() % width != 0) continue;
        const size_t count = bytes.size() / width;
        std::vector<double> values(count);
        for (size_t i = 0; i < count; ++i) {
            if (width == 8) {
                std::memcpy(&values[i], bytes.data() + i * 8, 8);
            } else {
                float f = 0.0F;
                std::memcpy(&f, bytes.data() + i * 4, 4);
                values[i] = f;
            }
        }
        if (!(values[0] >= 1.0 && values[1] >= 1.0 && values[0] * values[1] <= static_cast<double>(count))) continue;
        for (double v : values) {
            if (!std::isfinite(v)) return std::to_string(v);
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

// The first value below 0 of the statistics rows (after the header lines,
// the columns after the date), or empty.
std::string NegativeIn(const fs::path& path)
{
    for (const std::vector<double>& row : testsupport::NumberRows(path, 3)) {
        for (size_t k = 4; k < row.size(); ++k) {
            if (row[k] < 0.0) return std::to_string(row[k]);
        }
    }
    return {};
}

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
    for (const auto& entry : fs::recursive_directory_iterator(runFolder / basin.outFolder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (const std::string bad = NonFiniteIn(entry.path()); !bad.empty()) {
            return {Outcome::Fault, "exit 0, " + name + " holds " + bad};
        }
        if (IsStoreOrEvaporation(name)) {
            if (const std::string bad = NegativeIn(entry.path()); !bad.empty()) {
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

struct Job {
    const Number* number;
    std::string substitute;
    Outcome outcome;
};

void RunJob(Job& job, const std::vector<fs::path>& bases)
{
    const Number& n = *job.number;
    const Basin& basin = Basins()[n.basin];
    testsupport::TempDir dir;
    fs::copy(bases[n.basin], dir.path(), fs::copy_options::recursive);
    std::vector<std::string> lines = testsupport::SplitLines(testsupport::ReadFile(dir.path() / n.file));
    lines[n.lineIndex].replace(n.at, n.length, job.substitute);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    testsupport::WriteFile(dir.path() / n.file, text);
    const ProcessResult result =
        testsupport::RunProcess("/usr/bin/env", {"OMP_NUM_THREADS=1", testsupport::ProgramPath(basin.program), basin.controlFile},
                                dir.path(), {}, 10);
    job.outcome = Judge(n, dir.path(), basin, result);
}

TEST(InputSweep, EveryNumberOfTheExampleBasinsIsRefusedNamingItOrGivesFiniteOutputs)
{
    const auto started = std::chrono::steady_clock::now();
    const char* filter = std::getenv("ORVAN_SWEEP_FILTER");
    std::vector<std::unique_ptr<testsupport::TempDir>> baseDirs;
    std::vector<fs::path> bases;
    std::vector<Number> numbers;
    for (size_t b = 0; b < Basins().size(); ++b) {
        const Basin& basin = Basins()[b];
        baseDirs.push_back(std::make_unique<testsupport::TempDir>());
        const fs::path folder = baseDirs.back()->path();
        std::vector<std::string> args{folder.string()};
        args.insert(args.end(), basin.options.begin(), basin.options.end());
        const ProcessResult made = testsupport::RunProcess(testsupport::ProgramPath("make_example_basin"), args, folder);
        ASSERT_EQ(made.exitStatus, 0) << made.err;
        std::string control = testsupport::ReadFile(folder / basin.controlFile);
        for (const auto& [from, to] : basin.edits) control = testsupport::ReplaceFirst(control, from, to);
        testsupport::WriteFile(folder / basin.controlFile, control);
        // The unchanged basin runs to its end with finite outputs.
        Number none{b, basin.controlFile, "", 0, 0, 0, "", {}};
        testsupport::TempDir check;
        fs::copy(folder, check.path(), fs::copy_options::recursive);
        const ProcessResult plain = testsupport::RunProcess(
            "/usr/bin/env", {"OMP_NUM_THREADS=1", testsupport::ProgramPath(basin.program), basin.controlFile}, check.path(), {}, 10);
        ASSERT_EQ(plain.exitStatus, 0) << basin.name << ": " << plain.out << plain.err;
        const Outcome clean = Judge(none, check.path(), basin, plain);
        ASSERT_EQ(clean.kind, Outcome::Ran) << basin.name << ": " << clean.why;
        bases.push_back(folder);
        // The tables are sections of the control file; the grids and
        // station series have readers of their own, fuzzed.
        const std::vector<fs::path> files{folder / basin.controlFile};
        for (const fs::path& file : files) {
            for (Number& n : NumbersOf(b, folder, fs::relative(file, folder).string())) {
                if (filter && (n.file + " " + n.section + " " + n.line).find(filter) == std::string::npos) continue;
                numbers.push_back(std::move(n));
            }
        }
    }
    std::vector<Job> jobs;
    for (const Number& n : numbers) {
        for (const std::string& s : kSubstitutes) jobs.push_back({&n, s, {}});
    }
    const char* workersText = std::getenv("ORVAN_SWEEP_WORKERS");
    const int workers = std::clamp(workersText ? std::atoi(workersText) : 2, 1, 16);
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (size_t k = next++; k < jobs.size(); k = next++) RunJob(jobs[k], bases);
        });
    }
    for (std::thread& t : pool) t.join();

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
    table << "values tried / stopped with a FATAL naming them / ran with sound outputs / faults (known)\n";
    for (const Row& row : rows) {
        char cells[160];
        std::snprintf(cells, sizeof cells, "%-44s %6ld %6ld %6ld %6ld (%ld)\n", row.name.c_str(), row.tried,
                      row.stopped, row.ran, row.faults, row.known);
        table << cells;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    table << jobs.size() << " runs on " << workers << " workers in " << static_cast<long>(seconds) << " s\n";
    for (const std::string& f : faults) std::cout << f << "\n";
    std::cout << table.str();
    EXPECT_EQ(total.faults, 0) << "see the FAULT lines above";
}

}  // namespace input_sweep_test
