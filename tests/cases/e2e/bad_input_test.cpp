// End-to-end: slips in hand-made input. The valley with the soil-water model,
// evapotranspiration, snow and interception (method 1) runs to exit 0; each
// case edits a fresh copy of it, runs the real orvanvzo64 and checks the
// status and that a FATAL (or, for harmless slips, a WARNING) names what is
// wrong. Whatever the run wrote before it stopped must be whole: no grid
// short of cells, no statistics row short of columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "tests/support/test_support.h"

namespace bad_input_test {

namespace fs = std::filesystem;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::SplitLines;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// These numbers are the level attribute of the lines in Orvan_Diag.xml, and Messages() builds its
// search prefix from them. A case that expects no entry carries level -1 instead, for which no
// search is made.
constexpr int kFatal = 0;
constexpr int kWarning = 2;

// Each name must end in a four-character extension: StationFilesEndEarly cuts that off to find the
// matching statistics file, so temperature.txt leads to out/temperature.stat.
const std::vector<std::string> kStationFiles = {"temperature.txt", "precipitation.txt", "air_humidity.txt",
                                                "wind_speed.txt", "global_radiation.txt"};

// Interception method 1 as docs/evapo.md shows it, switched on.
const std::string kInterceptionOff =
    "[interception_model]\n0       flow control parameter (0 = off)\n60      time interval [min]\n";
// Later edits search this text literally, blanks included. NegativePrecipitation() looks for the
// header followed by "1", thirteen blanks and "flow control", and InterceptionMaximumNegative
// looks for the "0.2" line, so a change of spacing here must be made there too.
const std::string kInterceptionOn =
    "[interception_model]\n"
    "1             flow control parameter\n"
    "60            time interval [min]\n"
    "1             method: 1, 2, 11, 12\n"
    "through.asc   throughfall grids (\"throughfall<l>\", mm per step)\n"
    "0             write code\n"
    "through.stat 2001  statistics file and code\n"
    "ievap.asc     interception evaporation grids (\"interception_evaporation<l>\")\n"
    "0             write code\n"
    "ievap.stat 2001    statistics file and code\n"
    "istore.asc    storage grids (\"interception_storage<l>\", mm)\n"
    "0             write code\n"
    "istore.stat 2001   statistics file and code\n"
    "0.2           storage maximum [mm per unit LAI]\n"
    "0             1: the storages start from the storage files, else 0\n";

// Changes the first match at or after `start` and leaves the text as it was when there is none.
// The ASSERT returns from this function alone; the callers carry on and write the unchanged text
// back, which is why the test body asks HasFatalFailure() after the edits.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to, size_t start = 0)
{
    const size_t at = text.find(from, start);
    ASSERT_NE(at, std::string::npos) << "not found: " << from;
    text.replace(at, from.size(), to);
}

// A generated valley in a temporary folder, and the edits the cases make.
class Valley {
public:
    // Generates the basin and then switches interception on, so each case starts from the same
    // state. The checks are EXPECT because gtest's ASSERT macros return from the enclosing
    // function and cannot be used in a constructor.
    Valley()
    {
        const ProcessResult made =
            RunProcess(ProgramPath("make_example_basin"),
                       {dir_.path().string(), "--uz-column", "--valley", "--days", "1", "--module",
                        "evapotranspiration=1", "--module", "snow_model=1"},
                       dir_.path());
        EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
        // This depends on the generator writing the switched-off section exactly as
        // kInterceptionOff spells it; any other wording ends in a "not found" failure.
        Replace("basin.ctl", kInterceptionOff, kInterceptionOn);
    }

    const fs::path& path() const { return dir_.path(); }

    // The first occurrence in the whole file is taken. Where a text can appear in several
    // sections, `from` has to include the section header, as NegativePrecipitation() does, or
    // ReplaceInSection() has to be used.
    void Replace(const std::string& file, const std::string& from, const std::string& to)
    {
        std::string text = ReadFile(path() / file);
        ReplaceOnce(text, from, to);
        WriteFile(path() / file, text);
    }

    // Replaces `from` by `to` in the control file's section `section` (its
    // first occurrence after the section's header).
    void ReplaceInSection(const std::string& section, const std::string& from, const std::string& to)
    {
        std::string text = ReadFile(path() / "basin.ctl");
        // The line ends on both sides make sure that the header stands alone on its line and is
        // not just mentioned in a comment. A header on the very first line of the file would not
        // be found, as no line end precedes it.
        const size_t at = text.find("\n" + section + "\n");
        ASSERT_NE(at, std::string::npos) << section;
        // The search has a start but no end at the next header, so `from` must be a text that
        // really stands in this section.
        ReplaceOnce(text, from, to, at);
        WriteFile(path() / "basin.ctl", text);
    }

    // Sets line `number` (from 1) of `file` to what `edit` makes of it; an
    // empty result deletes the line.
    void EditLine(const std::string& file, size_t number, const std::function<std::string(std::string)>& edit)
    {
        std::vector<std::string> lines = SplitLines(ReadFile(path() / file));
        ASSERT_LE(number, lines.size()) << file;
        const std::string edited = edit(lines[number - 1]);
        if (edited.empty()) {
            lines.erase(lines.begin() + static_cast<long>(number - 1));
        } else {
            lines[number - 1] = edited;
        }
        WriteLines(file, lines);
    }

    // Cuts the file after its first `count` lines, header lines included. The assertion matters
    // because resize() would otherwise lengthen a shorter file with blank lines.
    void KeepLines(const std::string& file, size_t count)
    {
        std::vector<std::string> lines = SplitLines(ReadFile(path() / file));
        ASSERT_LE(count, lines.size()) << file;
        lines.resize(count);
        WriteLines(file, lines);
    }

    // Call this after the edits and before Messages() and Outputs(): those two read the files
    // under path(), so they describe the run only once it has ended.
    ProcessResult Run() const
    {
        return RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, path(), {}, 240);
    }

    // Returns the lines as they stand in the XML file, still escaped. Whoever searches them for
    // text with quotes or angle brackets must escape that text first, as the test body does with
    // EscapeDiagText().
    std::vector<std::string> Messages(int level) const
    {
        // The closing quote belongs to the prefix, so that level 1, say, would not also match a
        // level 10.
        const std::string prefix = "\t<line level=\"" + std::to_string(level) + "\"";
        std::vector<std::string> found;
        for (const std::string& line : DiagMessageLines(path() / "Orvan_Diag.xml")) {
            // rfind() with position 0 can match at the start of the line only, which makes it a
            // test for "begins with".
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        return found;
    }

    // Reads each file of out/ whole, keyed by its bare name, so the results of two valleys in
    // different folders can be compared by name. The iterator throws if out/ does not exist, so
    // the folder must be there even after a run that stopped early.
    std::map<std::string, std::string> Outputs() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(path() / "out")) {
            files[entry.path().filename().string()] = ReadFile(entry.path());
        }
        return files;
    }

private:
    // Each line gets a line end, the last one too, whether or not the file had one there before
    // the edit.
    void WriteLines(const std::string& file, const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        WriteFile(path() / file, text);
    }

    // Each Valley owns a folder of its own, so the second valley in ExpectSameOutputsAs() cannot
    // overwrite the files of the first.
    TempDir dir_;
};

// The whitespace-separated words of a text line.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Puts single blanks between the words, so column alignment is lost and a later Replace() with the
// old spacing would no longer match that line. No words give an empty string, which EditLine()
// takes as an order to delete the line.
std::string JoinWords(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

// The rows of a statistics file below its three header lines.
size_t StatisticRows(const std::string& text)
{
    // The sizes are unsigned, so a file with fewer than three lines has to be caught before the
    // subtraction: 9 lines give 6 rows, 2 lines give 0.
    const size_t lines = SplitLines(text).size();
    return lines > 3 ? lines - 3 : 0;
}

// Every file of out/ is whole: an ASCII grid holds ncols x nrows values (a
// stack a whole number of such layers), a statistics file ends with a line
// end and each of its rows has as many columns as its header.
void ExpectOutputsWhole(const Valley& valley)
{
    // Works on whatever the run left behind, so it serves stopped runs as well as complete ones.
    // Files that are neither .stat files nor begin with a grid header are passed over without a
    // check.
    for (const auto& [name, text] : valley.Outputs()) {
        SCOPED_TRACE(name);
        const std::vector<std::string> lines = SplitLines(text);
        // An empty file has no row that could be cut short, and lines[0] below needs at least one
        // line.
        if (lines.empty()) continue;
        const std::vector<std::string> first = Words(lines[0]);
        // The length test keeps size() - 5 from wrapping around for names shorter than ".stat".
        if (name.size() > 5 && name.substr(name.size() - 5) == ".stat") {
            EXPECT_EQ(text.back(), '\n');
            // Columns are counted by tabs, so that an empty field still counts. A header with 4
            // tabs has 5 columns; a row cut off after its third value has 2 tabs, counts as 3 and
            // fails.
            const size_t columns = static_cast<size_t>(std::count(lines[0].begin(), lines[0].end(), '\t')) + 1;
            for (size_t i = 1; i < lines.size(); ++i) {
                // Index 1 is the second header line, which is free text without the columns. The
                // third header line is compared like the data rows.
                if (i == 1) continue;  // the line that says what the file holds
                EXPECT_EQ(static_cast<size_t>(std::count(lines[i].begin(), lines[i].end(), '\t')) + 1, columns)
                    << "line " << i + 1;
            }
        } else if (!first.empty() && (first[0] == "ncols" || first[0] == "stack_ncols") && first.size() == 2) {
            // The first word tells the two layouts apart: a single grid has 6 header lines, a
            // stack 12. Values are counted from there on, so a wrong number here would count
            // header words as cells.
            const bool stack = first[0] == "stack_ncols";
            const size_t headerLines = stack ? 12 : 6;
            // A grid with nothing below its header fails here, and the return also leaves the
            // remaining files of the map unchecked.
            ASSERT_GT(lines.size(), headerLines);
            // The second line is taken as the row count. With 40 columns and 30 rows a layer has
            // 1200 cells: a stack of 2400 values passes, while 2399 leaves a remainder of 1199 and
            // fails.
            const long cells = std::lround(std::stod(first[1]) * std::stod(Words(lines[1]).at(1)));
            long values = 0;
            for (size_t i = headerLines; i < lines.size(); ++i) values += static_cast<long>(Words(lines[i]).size());
            if (stack) {
                // Needed beside the remainder test, because 0 values also leave the remainder 0.
                EXPECT_GT(values, 0);
                EXPECT_EQ(values % cells, 0) << values << " values, " << cells << " cells";
            } else {
                EXPECT_EQ(values, cells);
            }
        }
    }
}

// One slip and what must come of it. The test body applies `edit` to a fresh valley, runs it,
// compares `status`, looks for `names` among the entries of `level`, and then calls `check` if
// there is one.
struct Case {
    std::string name;
    std::function<void(Valley&)> edit;
    int status;
    // -1 means that no entry is looked for; `names` is then not used.
    int level;                          // of the entry that must name `names`
    // All of them must occur in the same entry; spread over two entries they do not count. They
    // are written unescaped here, since the test body escapes them.
    std::vector<std::string> names;     // what one entry of `level` names
    // Gets the valley after its run, so it can read messages and outputs, and may start a second
    // valley for comparison.
    std::function<void(Valley&)> check;  // further checks, may be empty
};

// A value of station-file line 7 (2001 05 01 01) at `index` (0: the year).
std::function<void(Valley&)> StationValue(const std::string& file, size_t line, size_t index, const std::string& to)
{
    // The outer lambda copies its arguments because it is kept in the case table and called long
    // after this function has returned. The inner one can hold references, as EditLine() calls it
    // at once.
    return [=](Valley& v) {
        v.EditLine(file, line, [&](std::string text) {
            std::vector<std::string> words = Words(text);
            if (index >= words.size()) return JoinWords(words);
            words[index] = to;
            return JoinWords(words);
        });
    };
}

// Entry 1 is reached because the first match after the section header is taken; the expected
// messages name "entry 1" for that reason. A `from` that is missing in the first entry would
// change a later one.
std::function<void(Valley&)> SoilEntry1(const std::string& from, const std::string& to)
{
    return [=](Valley& v) { v.ReplaceInSection("[soil_table]", from, to); };
}

// Packs an edit of one control-file section into the form Case::edit needs. `from` must repeat the
// blanks of the generated file exactly, while `to` may be spaced freely.
std::function<void(Valley&)> Control(const std::string& section, const std::string& from, const std::string& to)
{
    return [=](Valley& v) { v.ReplaceInSection(section, from, to); };
}

// The soil-water model's statistics, written every step.
void SoilStatisticsOn(Valley& v)
{
    // Turns the write code 0 into 2001 for each name, for example "qd.stat 0 " into "qd.stat 2001
    // ". The leading line end ties the match to the start of a line, so a longer file name ending
    // in the same letters is not hit.
    for (const char* name : {"qd", "qi", "qb", "gwn", "gwstand", "infex", "infilt", "percol", "root", "sb1", "sb2"}) {
        std::string text = ReadFile(v.path() / "basin.ctl");
        const std::string from = std::string("\n") + name + ".stat 0 ";
        const size_t at = text.find(from);
        // A statistic that the control file lacks, or that already has another code, is left alone
        // and is no failure.
        if (at == std::string::npos) continue;
        text.replace(at, from.size(), std::string("\n") + name + ".stat 2001 ");
        WriteFile(v.path() / "basin.ctl", text);
    }
}

// Negative precipitation at every station in the first three hours; the
// interpolation lets it through.
void NegativePrecipitation(Valley& v, const std::string& value)
{
    for (size_t line = 6; line <= 8; ++line) {
        v.EditLine("precipitation.txt", line, [&](std::string text) {
            std::vector<std::string> words = Words(text);
            for (size_t i = 4; i < words.size(); ++i) words[i] = value;
            return JoinWords(words);
        });
    }
    // With the lower limit at 0 the interpolation would replace a result of -5 by 0, and no
    // negative value would get any further. -100 lies well below the value used.
    v.ReplaceInSection("[precipitation]", "0    lower limit\n0    value below it",
                       "-100    lower limit\n-100    value below it");
    // Snow and interception are off in both runs that are compared, so precipitation does not pass
    // through those two modules. The header is part of the search text because "flow control"
    // lines occur in several sections.
    v.Replace("basin.ctl", "[snow_model]\n1       flow control", "[snow_model]\n0       flow control");
    v.Replace("basin.ctl", "[interception_model]\n1             flow control",
              "[interception_model]\n0             flow control");
    SoilStatisticsOn(v);
}

// Every station of `file` without a value in lines first..last (line 6 is
// 1.5.2001 00:00, the first step).
std::function<void(Valley&)> StationGap(const std::string& file, size_t first, size_t last)
{
    return [=](Valley& v) {
        for (size_t line = first; line <= last; ++line) {
            v.EditLine(file, line, [](std::string text) {
                std::vector<std::string> words = Words(text);
                for (size_t i = 4; i < words.size(); ++i) words[i] = "-9999";
                return JoinWords(words);
            });
        }
    };
}

// The rows of a zone statistics file below its header lines, as words.
std::vector<std::vector<std::string>> StatisticWords(const std::string& text)
{
    // Row i belongs to step i, so rows[5] is 05:00 in an hourly run that starts at 00:00. A text
    // of three lines or fewer gives no rows.
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 3; i < lines.size(); ++i) rows.push_back(Words(lines[i]));
    return rows;
}

void Humidity(Valley& v, const std::string& scaling, const std::string& limit)
{
    v.ReplaceInSection("[air_humidity]", "0.01    scaling factor", scaling + "    scaling factor");
    v.ReplaceInSection("[air_humidity]", "1       upper limit\n1       value above it",
                       limit + "       upper limit\n" + limit + "       value above it");
}

// Runs a second valley made by `edit` and expects its out/ files equal to
// those of `v`, but for the files whose names start with `except`; both
// runs end with 0.
void ExpectSameOutputsAs(const Valley& v, const std::function<void(Valley&)>& edit, const std::string& except,
                         const std::string& only = "")
{
    // `v` must already have been run, since only the second valley is run here. The comparison
    // goes through the files of `v`; a file that only the second run wrote is not noticed.
    Valley other;
    edit(other);
    const ProcessResult r = other.Run();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const auto mine = v.Outputs();
    const auto theirs = other.Outputs();
    size_t compared = 0;
    for (const auto& [name, text] : mine) {
        // The test for an empty `except` is needed: an empty prefix matches at the start of any
        // name, and all files would be skipped.
        if (!except.empty() && name.rfind(except, 0) == 0) continue;
        // Unlike `except`, `only` may match anywhere in the name, so ".stat" selects the
        // statistics files.
        if (!only.empty() && name.find(only) == std::string::npos) continue;
        SCOPED_TRACE(name);
        const auto at = theirs.find(name);
        ASSERT_NE(at, theirs.end());
        // Compared inside EXPECT_TRUE so that a difference does not print two whole files; the
        // trace above gives the name.
        EXPECT_TRUE(at->second == text) << "differs";
        ++compared;
    }
    // Without this the comparison would pass if the filters left no file at all.
    EXPECT_GT(compared, 0u);
}

const std::vector<Case>& Cases()
{
    // Built at the first call and kept, so the references the test body takes stay valid and the
    // list is ready whenever gtest asks for its size or a name. The names become parts of gtest
    // test names: they must be unique and hold only letters, digits and underscores.
    static const std::vector<Case> cases = {
        {"Unchanged", [](Valley&) {}, 0, -1, {}, {}},
        {"StationRowOneValueShort",
         [](Valley& v) {
             v.EditLine("temperature.txt", 7, [](std::string text) {
                 std::vector<std::string> words = Words(text);
                 words.pop_back();
                 return JoinWords(words);
             });
         },
         49, kFatal, {"temperature.txt", "line 7"}, {}},
        {"StationValueNotANumber", StationValue("temperature.txt", 7, 5, "abc"), 49, kFatal,
         {"temperature.txt", "line 7"}, {}},
        {"StationAltitudeAWord", StationValue("temperature.txt", 2, 7, "high"), 49, kFatal,
         {"temperature.txt", "line 2"}, {}},
        {"StationRowMissing", [](Valley& v) { v.EditLine("temperature.txt", 8, [](std::string) { return ""; }); },
         52, kFatal, {"temperature.txt", "line 8", "1.5.2001 01:00", "1.5.2001 03:00"}, {}},
        {"StationRowDatedBack", StationValue("temperature.txt", 8, 3, "00"), 52, kFatal,
         {"temperature.txt", "line 8", "1.5.2001 01:00", "1.5.2001 00:00"}, {}},
        {"StationFilesEndEarly",
         [](Valley& v) {
             // Five header lines and six rows remain, 00:00 to 05:00. All files are cut alike, so
             // each input runs out at the same step.
             for (const std::string& file : kStationFiles) v.KeepLines(file, 11);
         },
         0, kWarning, {"temperature", "temperature.txt", "1.5.2001 05:00"},
         [](Valley& v) {
             const std::vector<std::string> warnings = v.Messages(kWarning);
             for (const std::string& file : kStationFiles) {
                 SCOPED_TRACE(file);
                 const std::string input = file.substr(0, file.size() - 4);
                 // Exactly one warning per file is asked for, so a repetition at each later step
                 // would fail as well as silence.
                 EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                         [&](const std::string& w) {
                                             return w.find(file) != std::string::npos &&
                                                    w.find("1.5.2001 05:00") != std::string::npos;
                                         }),
                           1);
                 // Six rows are the steps 00:00 to 05:00, which shows that the run ended with its
                 // last data and did not go on to the end of the day.
                 EXPECT_EQ(StatisticRows(ReadFile(v.path() / "out" / (input + ".stat"))), 6u);
             }
         }},
        {"NodataNegative", Control("[temperature]", "9999    nodata value", "-9999    nodata value"), 17, kFatal,
         {"nodata value in ", "temperature", "-9999"}, {}},
        {"SoilThicknessZero", SoilEntry1("thickness = 0.1;", "thickness = 0;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"thickness\" in layer 1 is 0;"}, {}},
        {"SoilKsatNegative", SoilEntry1("ksat = 2.889e-6;", "ksat = -1e-6;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"ksat\" in layer 1 is -1e-06;"}, {}},
        {"SoilAlphaZero", SoilEntry1("alpha = 3.6;", "alpha = 0;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"alpha\" in layer 1 is 0;"}, {}},
        {"SoilParNOne", SoilEntry1("Par_n = 1.56;", "Par_n = 1;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"Par_n\" in layer 1 is 1;"}, {}},
        {"SoilLayersHuge", SoilEntry1("layers = 20;", "layers = 2000000000;"), 29, kFatal, {"layers", "1000"},
         {}},
        {"SoilRecessionNegative", SoilEntry1("thickness = 0.1;", "thickness = 0.1; k_recession = -1;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"k_recession\" in layer 1 is -1;"}, {}},
        {"SoilMaxratioZero", SoilEntry1("thickness = 0.1;", "thickness = 0.1; maxratio = 0;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"maxratio\" is 0;"}, {}},
        {"SoilThetaSatAboveOne", SoilEntry1("theta_sat = 0.43;", "theta_sat = 1.5;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"theta_sat\" in layer 1 is 1.5;"}, {}},
        {"SoilThetaResNegative", SoilEntry1("theta_res = 0.078;", "theta_res = -0.1;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"theta_res\" in layer 1 is -0.1;"}, {}},
        {"CorrectionConstantNegative", Control("[precipitation_correction]", "1.02    b_rain", "-1.02    b_rain"), 17,
         kFatal, {"[precipitation_correction]", "\"Konstante Regen fuer \" (b_rain)", "(read: -1.02)"}, {}},
        {"CorrectionThresholdNotANumber",
         Control("[precipitation_correction]", "1       threshold temperature", "nan       threshold temperature"), 17,
         kFatal, {"[precipitation_correction]", "\"Grenztemperatur fuer \"", "(read: nan)"}, {}},
        {"LowerLimitAboveUpperLimit", Control("[temperature]", "-50    lower limit", "60    lower limit"), 17, kFatal,
         {"[temperature]", "lower limit of results (read: 60)", "upper limit (read: 50)"}, {}},
        {"IdwWeightNegative", Control("[precipitation]", "2       IDW weight", "-2       IDW weight"), 17, kFatal,
         {"[precipitation]", "\"idw-weight in \"", "(read: -2)"}, {}},
        {"LapseRateNotANumber",
         Control("[global_radiation]", "global_radiation.txt\n0\n", "global_radiation.txt\nnan\n"), 17, kFatal,
         {"[global_radiation]", "\"lapse rate\"", "(read: nan)"}, {}},
        {"BaseFlowFactorNegative", Control("[unsatzon_model]", "0.5 0.5 QB-Red.Faktor", "-0.5 0.5 QB-Red.Faktor"), 10,
         kFatal, {"basin.ctl", "[unsatzon_model]", "\"QB-Red.Faktor[1]\" is -0.5;"}, {}},
        {"KelsqlatZero", Control("[unsatzon_model]", "100 100 kelsqlat", "100 0 kelsqlat"), 10, kFatal,
         {"basin.ctl", "[unsatzon_model]", "\"kelsqlat[2]\" is 0;"}, {}},
        {"KelsqlatNegativeStays", Control("[unsatzon_model]", "100 100 kelsqlat", "-1 -1 kelsqlat"), 0, -1, {}, {}},
        {"SnowDdfRowOfElevenNumbers",
         Control("[snow_model]", "3       DDF", "3 3 3 3 3 3 3 3 3 3 3       DDF"), 17, kFatal,
         {"basin.ctl", "[snow_model]", "\"DDF\" is a row of 11 numbers"}, {}},
        {"SoilTableCountHuge", Control("[soil_table]", "2       number of soil types", "50000000 number of soil types"),
         17, kFatal, {"[soil_table]", "100000"}, {}},
        {"JulDaysBeyondYearEnd", Control("[landuse_table]", "JulDays = 1 366;", "JulDays = 366 1;"), 29, kFatal,
         {"[landuse_table]", "entry 1", "JulDays"}, {}},
        {"JulDaysAbove366", Control("[landuse_table]", "JulDays = 1 366;", "JulDays = 1 400;"), 29, kFatal,
         {"[landuse_table]", "entry 1", "JulDays", "400"}, {}},
        {"TransmissivityNegative", Control("[evapotranspiration]", "0.7 0.05        transmissivity", "0.25 0.5 transmissivity"),
         10, kFatal, {"[evapotranspiration]", "\"b\" is 0.5", "a - |b| > 0"}, {}},
        {"HumidityInPercent", [](Valley& v) { Humidity(v, "1", "100"); }, 49, kFatal,
         {"air_humidity", "1.5.2001 00:00", "fraction 0..1"}, {}},
        {"HumidityJustAboveOne", [](Valley& v) { Humidity(v, "0.012", "1.5"); }, 0, -1, {},
         [](Valley& v) { ExpectSameOutputsAs(v, [](Valley& o) { Humidity(o, "0.012", "1"); }, "air_humidity"); }},
        {"InterceptionMaximumNegative",
         Control("[interception_model]", "0.2           storage maximum", "-0.2           storage maximum"), 17,
         kFatal, {"[interception_model]", "\"storage maximum\" is -0.2"}, {}},
        {"SnowCwhNegative", Control("[snow_model]", "0.1     CWH", "-0.5     CWH"), 17, kFatal,
         {"basin.ctl", "[snow_model]", "\"CWH\" is -0.5;"}, {}},
        {"SnowDdfNotANumber", Control("[snow_model]", "3       DDF", "nan       DDF"), 17, kFatal, {"basin.ctl", "\"DDF\" is nan;"}, {}},
        {"SubstepsZero",
         Control("[soil_surface_groundwater_substeps]", "1       sub-steps", "0       sub-steps"), 17, kFatal,
         {"[soil_surface_groundwater_substeps]", "(read: 0)"}, {}},
        {"StationGapAtTheFirstStep", StationGap("temperature.txt", 6, 6), 49, kFatal,
         {"temperature.txt", "temperature", "1.5.2001 00:00", "no earlier value"}, {}},
        {"StationGapOverTheFirstDay", StationGap("temperature.txt", 6, 29), 49, kFatal,
         {"temperature.txt", "temperature", "1.5.2001 00:00", "no earlier value"}, {}},
        {"StationGapLaterKeepsTheValues", StationGap("temperature.txt", 12, 18), 0, -1, {},
         [](Valley& v) {
             // 06:00 to 12:00 keep the zone means of 05:00.
             const auto rows = StatisticWords(ReadFile(v.path() / "out" / "temperature.stat"));
             // rows[13] is read below, so at least 14 rows are needed.
             ASSERT_GE(rows.size(), 14u);
             for (size_t row = 6; row <= 12; ++row) {
                 // std::equal reads as many words from the second row as the first one has, so the
                 // lengths must agree beforehand.
                 ASSERT_EQ(rows[row].size(), rows[5].size());
                 // The first four words are the date, which differs from row to row; only the
                 // means behind it are compared.
                 EXPECT_TRUE(std::equal(rows[row].begin() + 4, rows[row].end(), rows[5].begin() + 4)) << row;
             }
             // At 13:00 the stations have values again. If that row still equalled 05:00, the
             // equality above would not prove that the gap was filled.
             EXPECT_FALSE(std::equal(rows[13].begin() + 4, rows[13].end(), rows[5].begin() + 4));
         }},
        {"DemHeaderOneColumnShort", [](Valley& v) { v.Replace("dem.asc", "ncols         40", "ncols         39"); }, 22, kFatal,
         {"dem.asc", "row 1 holds more values than ncols (39)"}, {}},
        {"DemCellNotANumber",
         [](Valley& v) {
             v.EditLine("dem.asc", 8, [](std::string text) {
                 std::vector<std::string> words = Words(text);
                 words[2] = "nan";
                 return JoinWords(words);
             });
         },
         22, kFatal, {"dem.asc", "row 2, column 3", "not a finite number (nan)"}, {}},
        {"SnowIntervalOtherThanTheStep", Control("[snow_model]", "60      time interval", "100     time interval"),
         63, kFatal, {"[snow_model]", "100 min", "60 min"}, {}},
        {"EvapotranspirationIntervalOtherThanTheStep",
         Control("[evapotranspiration]", "60      time interval", "120     time interval"), 63, kFatal,
         {"[evapotranspiration]", "120 min", "60 min"}, {}},
        {"EndBeforeStart", Control("[model_time]", "5       end month", "4       end month"), 17, kFatal,
         {"[model_time]", "1.4.2001 23:00", "1.5.2001 00:00"}, {}},
        {"EndYearMissing", Control("[model_time]", "2001    end year\n", ""), 17, kFatal,
         {"[model_time]", "value 8 of 8 (end year)"}, {}},
        {"MoreInputsThanNames",
         Control("[meteo_data_count]", "5       number of meteorological inputs",
                 "6       number of meteorological inputs"),
         17, kFatal, {"[meteo_names]", "[meteo_data_count] gives 6 inputs", "only 5 names"}, {}},
        {"UnknownInterpolationMethod",
         Control("[temperature]", "10       interpolation", "99       interpolation"), 53, kFatal,
         {"interpolation method", "(here: 99)", "[temperature]"}, {}},
        {"UnknownEvapotranspirationMethod",
         Control("[evapotranspiration]", "1       method: Penman", "99      method: Penman"), 46, kFatal,
         {"unknown evapotranspiration method 99", "[evapotranspiration]"}, {}},
        {"SoilLayersZero", SoilEntry1("layers = 20;", "layers = 0;"), 29, kFatal,
         {"[soil_table]", "entry 1", "\"layers\" is \"0\""}, {}},
        {"ByteOrderMarkBeforeTheFirstSection",
         [](Valley& v) { WriteFile(v.path() / "basin.ctl", "\xEF\xBB\xBF" + ReadFile(v.path() / "basin.ctl")); }, 0,
         -1, {}, {}},
        {"PrecipitationNegative", [](Valley& v) { NegativePrecipitation(v, "-5.00"); }, 0, kWarning,
         {"precipitation", "1.5.2001 00:00"},
         [](Valley& v) {
             const std::vector<std::string> warnings = v.Messages(kWarning);
             // The values are negative for three hours, yet one warning for the first step is what
             // must appear, not several for the same moment.
             EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                                     [](const std::string& w) {
                                         return w.find("precipitation") != std::string::npos &&
                                                w.find("1.5.2001 00:00") != std::string::npos;
                                     }),
                       1);
             // The reference run has 0.00 in place of -5.00 in the same hours. Apart from the
             // files of precipitation itself, all statistics must then agree, so the negative
             // amounts count as none further on.
             ExpectSameOutputsAs(v, [](Valley& o) { NegativePrecipitation(o, "0.00"); }, "precipitation", ".stat");
         }},
    };
    return cases;
}

// The parameter is an index into Cases() and not the Case itself, which holds functions that gtest
// could not print in a readable way.
class BadInput : public ::testing::TestWithParam<size_t> {
protected:
    // Asks OpenMP threads to sleep while they wait instead of spinning. It has to be set before
    // the programs are started, because a process reads its environment from its parent at the
    // start; the 1 overwrites a value already set.
    void SetUp() override { setenv("OMP_WAIT_POLICY", "passive", 1); }
};

TEST_P(BadInput, StopsOrWarnsNamingTheSlip)
{
    const Case& c = Cases()[GetParam()];
    Valley valley;
    c.edit(valley);
    // A failed ASSERT in an edit has only left the helper it stands in. Without this return the
    // program would run on a valley that lacks the slip, and the failures that follow would hide
    // the real cause.
    if (HasFatalFailure()) return;
    const ProcessResult r = valley.Run();
    EXPECT_EQ(r.exitStatus, c.status) << r.out << r.err;
    if (c.level >= 0) {
        const std::vector<std::string> entries = valley.Messages(c.level);
        // One entry has to contain all the names. Each name is escaped first because the entries
        // come straight from the XML file, where a quote, for example, may be written differently.
        const bool named = std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
            return std::all_of(c.names.begin(), c.names.end(), [&](const std::string& name) {
                return entry.find(EscapeDiagText(name)) != std::string::npos;
            });
        });
        // Collected for the failure text, so that it shows what was reported instead.
        std::string all;
        for (const std::string& entry : entries) all += entry + "\n";
        EXPECT_TRUE(named) << "no entry of level " << c.level << " names all of what is wrong; entries:\n" << all;
    }
    // Holds for each case that stops, whatever level it searched above: an exit status other than
    // 0 must be explained by at least one FATAL entry.
    if (c.status != 0) {
        EXPECT_TRUE(valley.Messages(kFatal).size() >= 1u) << "a stop without a FATAL entry";
    }
    // Runs before the check of the outputs. An ASSERT that fails inside it leaves only the case's
    // own function, so the outputs are still checked.
    if (c.check) c.check(valley);
    ExpectOutputsWhole(valley);
}

// The upper end of the range is excluded, so the indices fit Cases() exactly. A new entry in the
// list becomes a test of its own under its name, with nothing to change here.
INSTANTIATE_TEST_SUITE_P(Slips, BadInput, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].name; });

}  // namespace

}  // namespace bad_input_test
