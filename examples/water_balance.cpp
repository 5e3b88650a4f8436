// water_balance: the water balance of a run, per subbasin and for the
// basin, from the run's statistics files and, with channel routing or
// aquifer layers below the first, the routing state and the heads.
//
//   water_balance <folder> [<control file> [<control file of the first step>]]
//
// Reads the control file (default basin.ctl) in <folder>, the statistics
// files it names under its output directory ("DefaultOutputDirectory",
// relative to <folder>), prints the balance and writes it to
// <output directory>/water_balance.txt. Amounts are mm over the area of a
// subbasin (the columns of the statistics files) and over the basin (the
// subbasins weighted by their area shares, the third header line):
//
//   precipitation + ice and firn melt
//     = real evapotranspiration + total runoff + storage change
//       + residual
//
// The balance runs from the end of the first step to the end of the run, so
// that every storage at both ends is a row of a statistics file; the fluxes
// are the sums of the rows of steps 2 to N. Its terms:
//   precipitation             the interpolated input of that name
//   ice and firn melt         the glacier melt of the snow model's static
//                             glaciers, weighted by the glacierized fraction
//   real evapotranspiration   the evapotranspiration model's cell total of
//                             transpiration, soil, interception and snow
//                             evaporation (layer 0 of its real values)
//   total runoff              the soil-water model's subbasin runoff, with
//                             the glacier runoff the snow model adds
//   storage change            snow cover (solid and liquid), interception
//                             (layer 0), soil profile, the two linear
//                             storages of direct runoff and interflow, the
//                             glacier storages
// Without a flow-time grid every subbasin has one flow-time zone, whose
// water reaches the linear storages of direct runoff and interflow in the
// step it is formed; with one (gridname::kFlowTimes) the water in the zones
// 2..maxzeit at both ends comes from the state file ("[unsatzon_model_v2]",
// and "[SurfaceRoutingModel]" with surface routing). A linear storage whose outflow is Q = e Q' + (1 - e) I
// (Q' the outflow of the step before, I the inflow, e = exp(-dt / k), k
// the recession constant) holds S = Q e / (1 - e) at the end of the step:
// the row of the statistics of direct runoff (interflow) is that Q. The
// glacier storages have no statistics of their own: their outflow is
// replayed from the melt statistics in the same way, from empty storages.
// A sub-model that is switched off holds no storage.
//
// The lateral models add their storages and, with channel routing, the
// flow between the subbasins:
//   surface routing           the surface water (its statistics of the
//                             surface storage); the linear storages of
//                             direct runoff and interflow are its own (its
//                             statistics of both, the soil-water model's
//                             recession constants); what it hands to the
//                             channels (its total runoff) leaves the
//                             subbasin when channel routing is off
//   groundwater               the first layer reaches down to the bottom of
//                             the soil profile, whose statistics hold its
//                             water; each layer below: its storage
//                             coefficient times the change of its heads
//                             (written at the end), less the sum of its
//                             balance grid over the steps (where a head
//                             stands below the layer's top the model stores
//                             with the first layer's coefficient, and the
//                             balance grid holds the difference)
//   channel routing           per subbasin its stretch's outflow (the
//                             routed discharge), the inflow from the
//                             stretches upstream (their routed discharge
//                             over their catchments), the irrigation and
//                             abstractions taken from its reservoirs (the
//                             reservoir files), and the change of its
//                             channels and reservoirs from the routing
//                             state ("[routing_model_v2]" of the state
//                             file); the basin's outflow is the outlet's
//                             (the last description's). A channel's water
//                             is its delay lines' and, per sub-channel,
//                             the main channel's and the flood plain's
//                             linear storage, S = Q K / (1 - K) with the
//                             routing's own storage factor K, summed over
//                             the sub-intervals
// Units: the routed discharge is mm per routing step over the catchment
// (or m3/s with the measure 1 of "[output_interval]"), the routing state
// mm over the catchment and m3 (reservoirs); the areas are those the
// routing keeps after the start-up (the descriptions' catchment areas,
// adjusted to the zone grid as the diagnostics log says), shared by the
// area shares of the statistics and the routed discharge.
// The routing state, the heads and the flow-time zones at the end of the
// first step come from a run of that step alone: a copy of the control
// file whose "[model_time]" ends where it starts (either form, read with
// the settings' own rules) and which writes into an output directory of its
// own (make_example_basin --complete writes first_step.ctl); its first
// row of the total runoff must be the run's.
//
// What the balance cannot follow stops it (status 2, naming what to change):
// the soil-water or the evapotranspiration model switched off, a
// statistics file the balance needs with a code that writes nothing (1000
// or less) or not the zone values of every step (2001 or 4001), dynamic
// glaciers, glacier storages that start other than empty,
// snow held in the canopy (interception methods above 20); groundwater
// that crosses the borders of the subbasins (a flow control parameter
// other than 3), heads of a lower layer not
// written at the end (write code 3), its balance grid not summed over the
// run (write code 10) or heads rounded in ASCII; a routing step other than
// the soil-water model's, inflows, abstractions or sums of tributaries
// (ZL, AL, SUMTRIB) in the routing descriptions, area factors other than
// 1; no control file of the first step, or one that runs more than the first step or
// writes into the run's output directory.
//
// Exit status: 0 balance written, every residual within 0.1 % of the
// precipitation; 1 a file could not be read or written, or holds what no
// run writes (a statistics file that does not fit the others, a recession
// constant that is not above 0); 2 wrong arguments, or a run whose balance
// the files cannot give (above); 3 balance written, and a residual of a
// subbasin or of the basin is larger than 0.1 % of its precipitation (the
// first such column is named).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/grid_names.h"
#include "routing/routing_kernels.h"
#include "settings/model_time.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStatusFile = 1;
constexpr int kStatusRun = 2;
constexpr int kStatusOpen = 3;

// A reason to stop: the message and the exit status.
struct Stop {
    int status;
    std::string message;
};

template <typename... Pieces>
[[noreturn]] void Fail(int status, const Pieces&... pieces)
{
    std::ostringstream text;
    (text << ... << pieces);
    throw Stop{status, text.str()};
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    while (end != nullptr && *end != '\0' && IsSpace(*end)) ++end;
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// ---------------------------------------------------------------------------
// The control file, read the way the model reads it: a section starts after
// the first line whose first word is its name; a value is the first word
// at the read position (blank lines skipped), the rest of its line is text;
// an item is the next word, leaving the rest of the line for the next item;
// some entries are whole lines.

class SectionReader {
public:
    SectionReader(const std::string& text, size_t position, std::string section, std::string file)
        : text_(text), position_(position), section_(std::move(section)), file_(std::move(file))
    {
    }

    const std::string& Name() const { return section_; }

    // The next word; the rest of its line stays.
    std::string Item(const std::string& what)
    {
        while (position_ < text_.size() && IsSpace(text_[position_])) ++position_;
        if (position_ >= text_.size()) Fail(kStatusFile, file_, ": ", section_, " ends before ", what);
        const size_t start = position_;
        while (position_ < text_.size() && !IsSpace(text_[position_])) ++position_;
        return text_.substr(start, position_ - start);
    }

    // The next word; the rest of its line is dropped.
    std::string Value(const std::string& what)
    {
        std::string word = Item(what);
        SkipRestOfLine();
        return word;
    }

    // A number as a value, or as an item (free format, the rest of the line
    // kept for the next number).
    double Number(const std::string& what, bool dropRestOfLine = true)
    {
        const std::string word = dropRestOfLine ? Value(what) : Item(what);
        double value = 0.0;
        if (!ParseDouble(word, value)) Fail(kStatusFile, file_, ": ", what, " in ", section_, " is not a number: ", word);
        return value;
    }

    // The rest of the current line; at the start of a line, that line.
    std::string Line(const std::string& what)
    {
        if (position_ >= text_.size()) Fail(kStatusFile, file_, ": ", section_, " ends before ", what);
        const size_t end = text_.find('\n', position_);
        const size_t stop = end == std::string::npos ? text_.size() : end;
        std::string line = text_.substr(position_, stop - position_);
        position_ = end == std::string::npos ? text_.size() : end + 1;
        return line;
    }

    bool AtEnd() const { return position_ >= text_.size(); }

    void SkipRestOfLine()
    {
        const size_t end = text_.find('\n', position_);
        position_ = end == std::string::npos ? text_.size() : end + 1;
    }

    void SkipValues(int count)
    {
        for (int i = 0; i < count; ++i) Value("value " + std::to_string(i + 1) + " of a block");
    }

private:
    const std::string& text_;
    size_t position_;
    std::string section_;
    std::string file_;
};

// The text of a control file; its section readers point into it.
class ControlText {
public:
    ControlText(std::string text, std::string file) : text_(std::move(text)), file_(std::move(file)) {}
    ControlText(const ControlText&) = delete;
    ControlText& operator=(const ControlText&) = delete;

    const std::string& File() const { return file_; }

    // A reader after the header line of `section` ("[name]"), or none.
    std::optional<SectionReader> Section(const std::string& section) const
    {
        size_t start = 0;
        while (start < text_.size()) {
            const size_t end = text_.find('\n', start);
            const size_t stop = end == std::string::npos ? text_.size() : end;
            const std::vector<std::string> words = Words(text_.substr(start, stop - start));
            if (!words.empty() && words.front() == section) {
                if (end == std::string::npos) return std::nullopt;
                return SectionReader(text_, end + 1, section, file_);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return std::nullopt;
    }

    // The flow control parameter of a module section; 0 when the section
    // is missing.
    int Switch(const std::string& module) const
    {
        std::optional<SectionReader> s = Section("[" + module + "]");
        if (!s) return 0;
        return static_cast<int>(s->Number("the flow control parameter"));
    }

    // Whether [standard_grids] or [variable_grids] gives a grid named `name`.
    bool GivesGrid(const std::string& name) const
    {
        if (std::optional<SectionReader> s = Section("[standard_grids]")) {
            const int count = static_cast<int>(s->Number("the number of standard grids"));
            for (int i = 0; i < count; ++i) {
                const std::vector<std::string> words = Words(s->Line("a standard grid"));
                if (words.size() > 1 && words[1] == name) return true;
            }
        }
        if (std::optional<SectionReader> s = Section("[variable_grids]")) {
            const int count = static_cast<int>(s->Number("the number of variable grids"));
            for (int i = 0; i < count; ++i) {
                s->Item("a variable grid's file");
                const std::string grid = s->Item("a variable grid's name");
                s->SkipRestOfLine();
                s->SkipValues(2);
                if (grid == name) return true;
            }
        }
        return false;
    }

    // The file of the standard grid named `name`; none when the control
    // file gives no such standard grid.
    std::optional<std::string> StandardGridFile(const std::string& name) const
    {
        std::optional<SectionReader> s = Section("[standard_grids]");
        if (!s) return std::nullopt;
        const int count = static_cast<int>(s->Number("the number of standard grids"));
        for (int i = 0; i < count; ++i) {
            const std::vector<std::string> words = Words(s->Line("a standard grid"));
            if (words.size() > 1 && words[1] == name) return words[0];
        }
        return std::nullopt;
    }

    // The first value of `section` (the zone grid's file, ...).
    std::string FirstValue(const std::string& section) const
    {
        std::optional<SectionReader> s = Section(section);
        if (!s) Fail(kStatusRun, file_, " has no section ", section, ", which the balance needs");
        return s->Value("the first value");
    }

    // "[model_time]" as the model reads it: with a `timestep` in
    // "[output_interval]" the key = value lines up to an empty line, else
    // the eight values start hour, day, month, year, end hour, day, month,
    // year (minutes 0); then the model's corrections.
    ModelPeriod ModelTime() const
    {
        std::optional<SectionReader> s = Section("[model_time]");
        if (!s) Fail(kStatusRun, file_, " has no section [model_time], which the balance needs");
        ModelPeriod period;
        if (TimeStep() != 0) {
            ModelTimeKeysFound found;
            while (!s->AtEnd()) {
                std::string line = s->Line("the model time");
                line.erase(0, std::min(line.find_first_not_of(" \t"), line.size()));
                if (EndsModelTimeBlock(line)) break;
                ReadModelTimeKeyLine(line, period, found);
            }
            if (!found.all()) {
                Fail(kStatusFile, file_, ": [model_time] lacks some of its ten key = value lines (startminute .. ",
                     "endyear), which the timestep of [output_interval] asks for");
            }
        } else {
            int64_t* fields[] = {&period.start.hour, &period.start.day, &period.start.month, &period.start.year,
                                 &period.end.hour,   &period.end.day,   &period.end.month,   &period.end.year};
            for (int64_t* field : fields) *field = static_cast<int64_t>(s->Number("a date of the model time"));
        }
        CorrectModelPeriod(period);
        return period;
    }

    // The key `timestep` [min] of "[output_interval]": 0 when not given.
    int TimeStep() const
    {
        std::optional<SectionReader> s = Section("[output_interval]");
        if (!s) return 0;
        s->SkipValues(4);
        int step = 0;
        while (!s->AtEnd()) {
            const std::string line = s->Line("the output keys");
            if (Words(line).empty()) break;
            const size_t key = line.find("timestep");
            if (key == std::string::npos) continue;
            const size_t equals = line.find('=', key);
            if (equals != std::string::npos) step = std::atoi(line.c_str() + equals + 1);
        }
        return step;
    }

    // The third value of "[output_interval]": the measure of the routed
    // discharge, 0 mm per routing step, 1 m3/s.
    int RoutedMeasure() const
    {
        std::optional<SectionReader> s = Section("[output_interval]");
        if (!s) return 0;
        s->SkipValues(2);
        double measure = 0.0;
        return ParseDouble(s->Value("the measure of the routed discharge"), measure) ? static_cast<int>(measure) : 0;
    }

    // The output directory the model puts in front of its file names: the
    // last "DefaultOutputDirectory" of the key lines after the four values
    // of [output_interval], which end at a blank line; empty without one.
    std::string OutputDirectory() const
    {
        std::optional<SectionReader> s = Section("[output_interval]");
        if (!s) return {};
        s->SkipValues(4);
        std::string directory;
        while (!s->AtEnd()) {
            const std::string line = s->Line("the output keys");
            if (Words(line).empty()) break;
            const size_t key = line.find("DefaultOutputDirectory");
            if (key == std::string::npos) continue;
            const size_t equals = line.find('=', key);
            const std::vector<std::string> value = Words(equals == std::string::npos ? line : line.substr(equals + 1));
            directory = value.empty() ? std::string{} : value.front();
        }
        return directory;
    }

private:
    std::string text_;
    std::string file_;
};

// A statistics file as the control file names it, with what the balance
// needs it for.
struct StatisticLine {
    std::string name;
    int code = 0;
    std::string section;  // where the control file names it, "[...]"
    std::string what;     // what the balance takes from it
};

StatisticLine ReadStatisticLine(SectionReader& s, const std::string& what)
{
    StatisticLine line;
    line.section = s.Name();
    line.what = what;
    line.name = s.Item("the statistics file of " + what);
    line.code = static_cast<int>(s.Number("the statistics code of " + what));
    return line;
}

// ---------------------------------------------------------------------------
// Statistics files: a header of three lines (the date columns and a quoted
// code per zone and "tot_average"; the quantity; the zones' area shares),
// then one row per output interval.

struct Series {
    std::string path;
    std::vector<std::string> zones;  // the zone codes, quotes removed
    std::vector<double> shares;      // area share per zone
    std::vector<std::string> dates;  // per row, "D.M.YYYY hh:mm"
    std::vector<std::vector<double>> values;  // per row, per zone

    double At(size_t row, size_t zone) const { return values[row][zone]; }
};

// A statistics file; `average`: with the column "tot_average" after the
// zones. The routed discharge has none, and after its rows, from a line of
// "-", the goodness of fit.
Series ReadSeries(const fs::path& path, bool average = true)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    Series s;
    s.path = path.string();
    if (lines.size() < 3) Fail(kStatusFile, s.path, ": a statistics file has three header lines");
    const auto fields = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, '\t');) out.push_back(field);
        return out;
    };
    const std::vector<std::string> head = fields(lines[0]);
    size_t dateColumns = 0;
    while (dateColumns < head.size() && (head[dateColumns].empty() || head[dateColumns].front() != '"')) ++dateColumns;
    if (dateColumns < 4 || dateColumns > 5 || head.size() < dateColumns + (average ? 2 : 1) ||
        (average && head.back() != "tot_average")) {
        Fail(kStatusFile, s.path, ": the first line names no zone columns (the statistics code has no zones)");
    }
    for (size_t i = dateColumns; i + (average ? 1 : 0) < head.size(); ++i) {
        const std::string& code = head[i];
        s.zones.push_back(code.size() >= 2 ? code.substr(1, code.size() - 2) : code);
    }
    const std::vector<std::string> shares = fields(lines[2]);
    if (shares.size() != head.size()) Fail(kStatusFile, s.path, ": the third line holds no share per zone");
    for (size_t i = 0; i < s.zones.size(); ++i) {
        double share = 0.0;
        if (!ParseDouble(shares[dateColumns + i], share) || share < 0.0) {
            Fail(kStatusFile, s.path, ": the area share of zone ", s.zones[i], " is not a number: ",
                 shares[dateColumns + i]);
        }
        s.shares.push_back(share);
    }
    for (size_t r = 3; r < lines.size(); ++r) {
        if (lines[r].empty()) continue;
        if (!average && lines[r].rfind("---", 0) == 0) break;
        const std::vector<std::string> row = fields(lines[r]);
        if (row.size() != head.size()) {
            Fail(kStatusFile, s.path, ", line ", r + 1, ": ", row.size(), " columns, the header has ", head.size());
        }
        double date[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
        for (size_t i = 0; i < dateColumns; ++i) {
            if (!ParseDouble(row[i], date[i])) Fail(kStatusFile, s.path, ", line ", r + 1, ": no date");
        }
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%d.%d.%d %02d:%02d", static_cast<int>(date[2]), static_cast<int>(date[1]),
                      static_cast<int>(date[0]), static_cast<int>(date[3]), static_cast<int>(date[4]));
        s.dates.push_back(stamp);
        std::vector<double> values;
        for (size_t i = 0; i < s.zones.size(); ++i) {
            double v = 0.0;
            if (!ParseDouble(row[dateColumns + i], v) || v <= -9999.0) {
                Fail(kStatusFile, s.path, ", line ", r + 1, ": the value of zone ", s.zones[i],
                     " is no number: ", row[dateColumns + i]);
            }
            values.push_back(v);
        }
        s.values.push_back(std::move(values));
    }
    return s;
}

// ---------------------------------------------------------------------------
// The subbasin parameter tables: a line of codes, then one row per
// parameter with a number per listed code. The first column serves the
// smallest subbasin and every one up to the first code; a subbasin not
// listed takes the values of the one before it. Reading the codes ends at
// the largest subbasin code.

class SubbasinTable {
public:
    SubbasinTable(SectionReader& s, const std::vector<std::string>& zones) : zones_(zones)
    {
        const int largest = std::atoi(zones.back().c_str());
        listed_.assign(zones.size(), false);
        bool first = true;
        for (;;) {
            const std::string word = s.Item("the subbasin codes");
            const int code = std::atoi(word.c_str());
            size_t rank = zones.size();
            for (size_t i = 0; i < zones.size(); ++i) {
                if (std::atoi(zones[i].c_str()) == code) rank = i;
            }
            if (rank == zones.size()) {
                Fail(kStatusFile, "the subbasin codes of ", s.Name(), " name ", word,
                     ", which is no column of the statistics files");
            }
            listed_[first ? 0 : rank] = true;
            first = false;
            if (code == largest) break;
        }
        s.SkipRestOfLine();
    }

    // One row of the table: the value of every subbasin, in column order.
    std::vector<double> Row(SectionReader& s, const std::string& what) const
    {
        std::vector<double> values(zones_.size(), 0.0);
        for (size_t i = 0; i < zones_.size(); ++i) {
            values[i] = listed_[i] ? s.Number(what, false) : values[i - 1];
        }
        s.SkipRestOfLine();
        return values;
    }

private:
    std::vector<std::string> zones_;
    std::vector<bool> listed_;
};

// ---------------------------------------------------------------------------
// What the control file says about the run.

struct GlacierSetup {
    StatisticLine iceMelt;
    StatisticLine firnMelt;
    std::vector<double> kIce;   // [h] per subbasin
    std::vector<double> kFirn;  // [h]
};

std::string Bracketed(const char* name) { return std::string("[") + name + "]"; }

SectionReader RequireSection(const ControlText& control, const std::string& section)
{
    std::optional<SectionReader> s = control.Section(section);
    if (!s) Fail(kStatusRun, control.File(), " has no section ", section, ", which the balance needs");
    return *s;
}

// ---------------------------------------------------------------------------
// The lateral models: what the control file says about them.

// An aquifer layer below the first (the first reaches down to the bottom of
// the soil profile, whose water the soil-water statistics hold).
struct AquiferLayer {
    int number = 0;
    std::string heads;    // the heads file, written at the end of the run
    std::string balance;  // the file of its balance grid's sum over the run
    std::string storage;  // the storage coefficient grid
};

struct GroundwaterSetup {
    std::vector<AquiferLayer> lower;  // layers 2..n
};

// The file of the sum over the run of a grid written as `name`: the
// directory part, then the name up to its first "." after it, then ".sum".
std::string SumFile(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.find('.', start);
    return name.substr(0, dot == std::string::npos ? name.size() : dot) + ".sum";
}

struct SurfaceRoutingSetup {
    StatisticLine directRunoff;
    StatisticLine interflow;
    StatisticLine totalRunoff;
    StatisticLine surfaceStorage;
};

// A channel (OL) of a routing description: the subbasin whose flow it
// carries and its storage constants.
struct ChannelSetup {
    int code = 0;
    double kMain = 0.0;   // [h]
    double kFlood = 0.0;  // [h]
};

// A routing description: a stretch, its channels and reservoirs.
struct StretchSetup {
    int code = 0;
    double area = 0.0;  // [km2] the catchment, as the start-up keeps it
    std::vector<ChannelSetup> channels;
    std::vector<std::string> reservoirFiles;
    // The output files of the abstractions whose water leaves the basin
    // (extern, extern_with_rule, from_file) [m3/s per routing step].
    std::vector<std::string> abstractionFiles;
};

struct RoutingSetup {
    StatisticLine routed;
    double step = 60.0;  // [min]
    std::vector<StretchSetup> stretches;
};

// The number after the `key`'s "=" in a description line; `fallback` when
// the key is missing.
double DescriptionValue(const std::string& line, const std::string& key, double fallback)
{
    const size_t at = line.find(key);
    if (at == std::string::npos) return fallback;
    const size_t equals = line.find('=', at);
    if (equals == std::string::npos) return fallback;
    const char* start = line.c_str() + equals + 1;
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    return end == start ? fallback : value;
}

// The word after the `key`'s "=" in a description line, up to a comma or
// a blank.
std::string DescriptionWord(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    size_t start = line.find('=', at);
    if (start == std::string::npos) return {};
    ++start;
    while (start < line.size() && IsSpace(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && line[end] != ',' && !IsSpace(line[end]) && line[end] != ')') ++end;
    return line.substr(start, end - start);
}

GroundwaterSetup ReadGroundwaterSection(const ControlText& control)
{
    const std::string section = Bracketed(modulename::kGroundwater);
    SectionReader s = RequireSection(control, section);
    const int parameter = static_cast<int>(s.Number("the flow control parameter"));
    s.SkipValues(6);  // time interval, method, maxiter, maxerror, alpha, sor
    s.Value("the grid read parameter");
    const int layers = static_cast<int>(s.Number("the number of layers"));
    s.Line("the control row and column");
    s.Value("the control point file");
    std::string word = s.Value("the first layer's head grid");
    // The Use-Pond-Flag line is optional; a value starting with 0 or 1 is it.
    if (!word.empty() && (word.front() == '0' || word.front() == '1')) word = s.Value("the first layer's head grid");
    GroundwaterSetup g;
    for (int m = 1; m <= layers; ++m) {
        const std::string heads = m == 1 ? word : s.Value("a layer's head grid");
        const int code = static_cast<int>(s.Number("the write code of a layer's heads"));
        s.SkipValues(4);  // x flows, y flows: file and code
        const std::string balance = s.Value("a layer's balance grid");
        const int balanceCode = static_cast<int>(s.Number("the write code of a layer's balance"));
        if (m == 1) continue;
        if (code % 10 != 3) {
            Fail(kStatusRun, "the balance needs the heads of aquifer layer ", m, " at the end of the run: give \"",
                 heads, "\" in ", section, " of ", control.File(), " the write code 3");
        }
        if (balanceCode / 10 % 10 != 1) {
            Fail(kStatusRun, "the balance needs the sum of the balance grid of aquifer layer ", m,
                 " over the run: give \"", balance, "\" in ", section, " of ", control.File(), " the write code 10");
        }
        g.lower.push_back({m, heads, SumFile(balance), {}});
    }
    if (parameter != 3) {
        Fail(kStatusRun, "the balance needs each subbasin's groundwater to stay in it: ", section, " of ",
             control.File(), " has the flow control parameter ", parameter,
             " (3: no exchange across the borders of the zones)");
    }
    for (AquiferLayer& layer : g.lower) {
        const std::string name = gridname::kGwStorageCoeff + std::to_string(layer.number);
        std::optional<std::string> file = control.StandardGridFile(name);
        if (!file) Fail(kStatusRun, "the balance needs the standard grid ", name, " of ", control.File());
        layer.storage = *file;
    }
    return g;
}

SurfaceRoutingSetup ReadSurfaceRoutingSection(const ControlText& control)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kSurfaceRouting));
    s.SkipValues(3);  // switch, time interval, method
    SurfaceRoutingSetup r;
    r.directRunoff = ReadStatisticLine(s, "surface routing's direct runoff");
    r.interflow = ReadStatisticLine(s, "surface routing's interflow");
    s.Value("the base flow statistics");
    r.totalRunoff = ReadStatisticLine(s, "surface routing's total runoff");
    s.SkipValues(4 + 9);  // the stacks and their codes, the iteration values, readgrid
    r.surfaceStorage = ReadStatisticLine(s, "the surface storage");
    return r;
}

// The catchment areas the start-up logged as adjusted to the zone grid
// ("INFO: Basin <code>: area in contr.file: <a> <-> zone-grid <b> (adjusted
// to the latter)") in the diagnostics log.
void AdjustAreasFromLog(const fs::path& diagnostics, std::vector<StretchSetup>& stretches)
{
    std::ifstream in(diagnostics);
    if (!in) return;
    const std::string marker = "INFO: Basin ";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(marker);
        if (at == std::string::npos || line.find("(adjusted to the latter)") == std::string::npos) continue;
        const int code = std::atoi(line.c_str() + at + marker.size());
        const size_t grid = line.find("zone-grid ", at);
        if (grid == std::string::npos) continue;
        const double area = std::strtod(line.c_str() + grid + 10, nullptr);
        for (StretchSetup& stretch : stretches) {
            if (stretch.code == code && area > 0.0) stretch.area = area;
        }
    }
}

RoutingSetup ReadRoutingSection(const ControlText& control, double soilStep)
{
    const std::string section = Bracketed(modulename::kRouting);
    SectionReader s = RequireSection(control, section);
    s.Value("the flow control parameter");
    RoutingSetup r;
    r.step = s.Number("the time interval");
    if (r.step != soilStep) {
        Fail(kStatusRun, "the balance needs the routing step of the soil-water model's step: ", section, " of ",
             control.File(), " routes every ", r.step, " min, the soil-water model steps ", soilStep, " min");
    }
    s.Line("qmin, qmax, table intervals and sub-intervals");
    r.routed = ReadStatisticLine(s, "the routed discharge");
    s.Value("the observed discharges");
    const int columns = static_cast<int>(s.Number("the number of column descriptors"));
    for (int i = 0; i < columns; ++i) s.Line("a column descriptor");
    s.Value("the fit offset");
    while (!s.AtEnd()) {
        const std::string line = s.Line("a routing description");
        const std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (words.front().front() == '[') break;
        const std::string& key = words.front();
        // An abstraction whose water leaves the basin names its output
        // file; the others move water to an inflow of another stretch.
        std::string abstractionFile;
        if (key == "AL" && words.size() > 4 && words[2] == "=") {
            if (words[3] == "extern" || words[3] == "extern_with_rule") abstractionFile = words[4];
            if (words[3] == "from_file") abstractionFile = DescriptionWord(line, "output");
        }
        if (key == "ZL" || key == "SUMTRIB" || (key == "AL" && abstractionFile.empty())) {
            Fail(kStatusRun, "the balance follows channels (OL), reservoirs (SP) and abstractions that leave the ",
                 "basin (AL extern, extern_with_rule, from_file) of the routing descriptions, and ", section, " of ",
                 control.File(), " holds \"", line, "\"");
        }
        const int code = words.size() > 1 ? std::atoi(words[1].c_str()) : 0;
        if (key == "TG") {
            StretchSetup stretch;
            stretch.code = code;
            stretch.area = DescriptionValue(line, "area", 0.0);
            if (DescriptionValue(line, "factor", 1.0) != 1.0) {
                Fail(kStatusRun, "the balance follows area factors of 1 only: ", section, " of ", control.File(),
                     " holds \"", line, "\"");
            }
            r.stretches.push_back(stretch);
            continue;
        }
        if (r.stretches.empty() || (key != "OL" && key != "SP" && key != "AL")) continue;
        if (key == "AL") {
            r.stretches.back().abstractionFiles.push_back(abstractionFile);
            continue;
        }
        if (key == "SP") {
            r.stretches.back().reservoirFiles.push_back(DescriptionWord(line, "file"));
            continue;
        }
        // Values not above 0 take the routing's defaults.
        routing::ChannelValues values{};
        values[0] = DescriptionValue(line, "k_main", 0.0);
        values[1] = DescriptionValue(line, "k_flood", 0.0);
        const routing::ChannelParameters parameters = routing::ChannelParametersOf(values);
        r.stretches.back().channels.push_back({code, parameters.kMain, parameters.kFlood});
    }
    return r;
}

struct RunSetup {
    std::string outputDirectory;
    double soilStep = 60.0;  // [min]
    double snowStep = 60.0;  // [min]
    StatisticLine precipitation;
    StatisticLine evapotranspiration;
    StatisticLine totalRunoff;
    StatisticLine directRunoff;
    StatisticLine interflow;
    StatisticLine soilWater;
    std::optional<StatisticLine> snow;
    std::optional<StatisticLine> interception;
    std::optional<GlacierSetup> glaciers;
    int soilReadgrid = 0;
    std::string stateFile;  // the storage content file, "_0" appended as orvanvzo64 does
    bool flowTimes = false;  // a flow-time grid: water on its way through the flow-time zones
    std::optional<GroundwaterSetup> groundwater;
    std::optional<SurfaceRoutingSetup> surfaceRouting;
    std::optional<RoutingSetup> routing;
};

StatisticLine PrecipitationStatistic(const ControlText& control)
{
    SectionReader s = RequireSection(control, Bracketed(inputname::kPrecipitation));
    const int method = static_cast<int>(s.Number("the interpolation method"));
    // The gradient-and-residual methods read two station files.
    const int stationLines = method == 6 || method == 8 ? 2 : 1;
    for (int i = 0; i < stationLines; ++i) s.Line("the station file");
    if (method >= 1 && method <= 8) {
        s.Value("the regression file");
    } else {
        s.Line("the interpolation parameters");
    }
    s.Value("the result grid");
    s.Value("the grid write code");
    s.Value("the scaling factor");
    return ReadStatisticLine(s, "the precipitation");
}

StatisticLine EvapotranspirationStatistic(const ControlText& control)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kEvapotranspiration));
    s.SkipValues(3);  // switch, time interval, method
    // Two rows of twelve monthly factors in free format.
    for (int i = 0; i < 24; ++i) s.Number("the monthly factors", false);
    s.Value("the coast factor");
    s.SkipValues(2);  // potential transpiration grid and write code
    s.Item("the statistics of the potential transpiration");
    s.SkipRestOfLine();
    s.SkipValues(2);  // real transpiration grid and write code
    return ReadStatisticLine(s, "the real evapotranspiration");
}

void ReadSnowSection(const ControlText& control, RunSetup& run)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kSnow));
    s.Value("the flow control parameter");
    run.snowStep = s.Number("the time interval");
    s.SkipValues(6);  // method, transzone, T0R, T0, CWH, CRFR
    for (int i = 0; i < 3; ++i) s.Line("a monthly degree-day row");
    s.SkipValues(5);  // z0, RMFMIN, RMFMAX, ALBsnow_min, ALBsnow_max
    for (int block = 0; block < 4; ++block) {  // rain, snow, snow days, snow age: grid, code, statistics
        s.SkipValues(2);
        s.Value("a statistics line");
    }
    s.Value("the albedo statistics");
    for (int block = 0; block < 2; ++block) {  // outflow, melt
        s.SkipValues(2);
        s.Value("a statistics line");
    }
    s.SkipValues(4);  // solid and liquid storage grids and codes
    run.snow = ReadStatisticLine(s, "the snow storage");
}

StatisticLine InterceptionStatistic(const ControlText& control)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kInterception));
    s.SkipValues(2);  // switch, time interval
    const int method = static_cast<int>(s.Number("the interception method"));
    if (method > 20) {
        Fail(kStatusRun, "the balance does not follow snow held in the canopy: ", s.Name(), " of ", control.File(),
             " gives method ", method, " (1, 2, 11 or 12 hold water only)");
    }
    for (int block = 0; block < 2; ++block) {  // throughfall, evaporation: grid, code, statistics
        s.SkipValues(2);
        s.Value("a statistics line");
    }
    s.SkipValues(2);  // storage grid and code
    return ReadStatisticLine(s, "the interception storage");
}

void ReadSoilWaterSection(const ControlText& control, RunSetup& run)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kUnsaturatedZone));
    s.Value("the flow control parameter");
    run.soilStep = s.Number("the time interval");
    s.SkipValues(7);  // methode .. ini_gw_level
    // The sixteen statistics lines in the order the model reads them.
    constexpr int kStatistics = 16;
    for (int i = 0; i < kStatistics; ++i) {
        switch (i) {
            case 4: run.soilWater = ReadStatisticLine(s, "the soil water of the profile"); break;
            case 8: run.directRunoff = ReadStatisticLine(s, "the direct runoff"); break;
            case 9: run.interflow = ReadStatisticLine(s, "the interflow"); break;
            case 11: run.totalRunoff = ReadStatisticLine(s, "the total runoff"); break;
            default: s.Value("a statistics line"); break;
        }
    }
}

// The recession constants [min] of direct runoff and interflow per
// subbasin, as the model converts them from hours.
void ReadRecessionConstants(const ControlText& control, const std::vector<std::string>& zones,
                            std::vector<double>& kelsqd, std::vector<double>& kelsqi, int& readgrid,
                            std::string& stateFile)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kUnsaturatedZone));
    s.SkipValues(2 + 7 + 16 + 48);  // head, parameters, statistics, grids
    s.Line("the control point");
    s.SkipValues(6);  // point files
    const SubbasinTable table(s, zones);
    const auto minutes = [](std::vector<double> hours) {
        for (double& h : hours) h = h >= 0.001 ? h * 60.0 : 0.06;
        return hours;
    };
    kelsqd = minutes(table.Row(s, "kelsqd"));
    kelsqi = minutes(table.Row(s, "kelsqi"));
    for (const char* row : {"channel network density", "kelsqlat", "QB-Red.Faktor", "SnowRunoff_fraction"}) {
        table.Row(s, row);
    }
    readgrid = static_cast<int>(s.Number("readgrid"));
    stateFile = s.Value("the name of the storage content file") + "_0";
}

GlacierSetup ReadGlacierSection(const ControlText& control, const std::vector<std::string>& zones)
{
    const std::string section = "[ice_firn]";
    SectionReader s = RequireSection(control, section);
    GlacierSetup g;
    int method = static_cast<int>(s.Number("the glacier method"));
    const bool grouped = method > 100;
    if (grouped) method -= 100;
    if (method != 1 && method != 2) {
        Fail(kStatusRun, "the balance follows static glaciers only (glacier method 1 or 2, also +100); ", section,
             " of ", control.File(), " gives method ", method);
    }
    std::vector<double> initial[3];
    if (grouped) {
        const SubbasinTable table(s, zones);
        for (int row = 0; row < 8; ++row) table.Row(s, "a melt factor");
        g.kIce = table.Row(s, "kice_els");
        g.kFirn = table.Row(s, "kfirn_els");
        table.Row(s, "ksnow_els");
        for (auto& q : initial) q = table.Row(s, "an initial glacier storage");
        table.Row(s, "firn_base");
        table.Row(s, "deltafirnper100m");
    } else {
        s.SkipValues(8);
        g.kIce.assign(zones.size(), s.Number("kice_els"));
        g.kFirn.assign(zones.size(), s.Number("kfirn_els"));
        s.Value("ksnow_els");
        for (auto& q : initial) q.assign(zones.size(), s.Number("an initial glacier storage"));
    }
    for (const auto& q : initial) {
        for (double value : q) {
            if (value != 0.0) {
                Fail(kStatusRun, "the glacier storages of ", section, " in ", control.File(),
                     " start at ", value, " mm: the balance replays them from empty storages only");
            }
        }
    }
    for (size_t i = 0; i < zones.size(); ++i) {
        if (!(g.kIce[i] > 0.0) || !(g.kFirn[i] > 0.0)) {
            Fail(kStatusFile, control.File(), ": the recession constants kice_els and kfirn_els of subbasin ",
                 zones[i], " in ", section, " must be above 0 (", g.kIce[i], ", ", g.kFirn[i], ")");
        }
    }
    s.SkipValues(2);  // firn melt grid and code
    g.firnMelt = ReadStatisticLine(s, "the firn melt");
    s.SkipValues(2);  // ice melt grid and code
    g.iceMelt = ReadStatisticLine(s, "the ice melt");
    return g;
}

RunSetup ReadRunSetup(const ControlText& control)
{
    RunSetup run;
    run.outputDirectory = control.OutputDirectory();
    using namespace modulename;
    if (control.Switch(kUnsaturatedZone) == 0) {
        Fail(kStatusRun, "the balance needs the soil-water model: ", Bracketed(kUnsaturatedZone), " of ",
             control.File(), " is switched off");
    }
    if (control.Switch(kEvapotranspiration) == 0) {
        Fail(kStatusRun, "the balance needs the evapotranspiration model: ", Bracketed(kEvapotranspiration), " of ",
             control.File(), " is switched off");
    }
    run.flowTimes = control.GivesGrid(gridname::kFlowTimes);
    if (control.GivesGrid(gridname::kGlacierizedCells)) {
        Fail(kStatusRun, "the balance follows static glaciers only, and ", control.File(), " gives the grid ",
             gridname::kGlacierizedCells);
    }
    run.precipitation = PrecipitationStatistic(control);
    run.evapotranspiration = EvapotranspirationStatistic(control);
    ReadSoilWaterSection(control, run);
    if (control.Switch(kSnow) != 0) ReadSnowSection(control, run);
    if (control.Switch(kInterception) != 0) run.interception = InterceptionStatistic(control);
    if (control.Switch(kGroundwater) != 0) run.groundwater = ReadGroundwaterSection(control);
    if (control.Switch(kSurfaceRouting) != 0) run.surfaceRouting = ReadSurfaceRoutingSection(control);
    if (control.Switch(kRouting) != 0) run.routing = ReadRoutingSection(control, run.soilStep);
    return run;
}

// The statistics file of `line`, which must hold the zone values of every
// step.
Series LoadStatistic(const fs::path& folder, const RunSetup& run, const StatisticLine& line, const std::string& control)
{
    const std::string suggestion = " give \"" + line.name + "\" in " + line.section + " of " + control +
                                   " the statistics code 2001 (zone means of every step)";
    if (line.code <= 1000) {
        Fail(kStatusRun, "the balance needs ", line.what, ", and ", control, " does not write ",
             run.outputDirectory + line.name, " (statistics code ", line.code, "):", suggestion);
    }
    const int mode = line.code / 1000;
    if ((mode != 2 && mode != 4) || line.code % 1000 != 1) {
        Fail(kStatusRun, "the balance needs ", line.what, " per subbasin in every step, and ",
             run.outputDirectory + line.name, " has the statistics code ", line.code, ":", suggestion);
    }
    fs::path path = line.name;
    if (!line.name.empty() && line.name.front() != '/' && line.name.front() != '~') {
        path = folder / (run.outputDirectory + line.name);
    }
    return ReadSeries(path);
}

// ---------------------------------------------------------------------------
// Grids, the routing state and the reservoir files.

// A grid file: ASCII (six header lines) or binary in single or double
// precision (a header of twelve values, the fifth the cell size, the sixth
// the nodata value), cells row by row from the north.
struct GridValues {
    int ncols = 0;
    int nrows = 0;
    double nodata = -9999.0;
    bool rounded = false;  // ASCII: the values as printed
    std::vector<double> values;

    double At(int row, int column) const { return values[static_cast<size_t>(row) * ncols + column]; }
};

GridValues ReadGridFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(kStatusFile, "cannot read ", path.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    GridValues g;
    std::string head = bytes.substr(0, 5);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "ncols") {
        std::istringstream text(bytes);
        std::string key;
        double header[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (double& value : header) {
            if (!(text >> key >> value)) Fail(kStatusFile, path.string(), ": a grid header has six lines");
        }
        g.ncols = static_cast<int>(header[0]);
        g.nrows = static_cast<int>(header[1]);
        g.nodata = header[5];
        g.rounded = true;
        for (double v = 0.0; text >> v;) g.values.push_back(v);
    } else {
        const auto read = [&](size_t width) {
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
            return values;
        };
        for (size_t width : {size_t{8}, size_t{4}}) {
            if (bytes.size() < 12 * width || bytes.size() % width != 0) continue;
            std::vector<double> values = read(width);
            const double cells = values[0] * values[1];
            if (values[0] < 1.0 || values[1] < 1.0 || cells + 12.0 != static_cast<double>(values.size())) continue;
            g.ncols = static_cast<int>(values[0]);
            g.nrows = static_cast<int>(values[1]);
            g.nodata = values[5];
            g.values.assign(values.begin() + 12, values.end());
            break;
        }
    }
    if (g.ncols < 1 || g.nrows < 1 || g.values.size() != static_cast<size_t>(g.ncols) * g.nrows) {
        Fail(kStatusFile, path.string(), ": not a grid of the run (", g.values.size(), " values for ", g.ncols, " x ",
             g.nrows, " cells)");
    }
    return g;
}

// What the routing state holds of a stretch: the outflows of the
// sub-intervals and the flood-plain share of each sub-channel of each
// channel, its delay lines, and the volume of each reservoir.
struct SubChannelState {
    double outflow = 0.0;     // [mm per routing step] over the channel's catchment, summed over the sub-intervals
    double floodShare = 0.0;  // [-]
};

struct StretchState {
    int code = 0;
    int subIntervals = 1;
    std::vector<std::vector<SubChannelState>> channels;  // per channel, per sub-channel
    std::vector<double> delayLines;                      // per channel [mm over its catchment]
    std::vector<double> reservoirs;                      // [m3]
};

// [mm over the channel's catchment] The water in the delay line of one
// flow index of a channel, from its state lines: the first line holds the
// sub-intervals of the step just routed, which are already in the storages;
// then one line per sub-channel of subint + maxdelta values, each block's
// last subint values the start of the next block (or past the last), so
// that each line's first maxdelta values are the water still delayed. A
// value is a flow in mm per routing step during one sub-interval.
double DelayLineWater(const std::vector<std::vector<double>>& lines, int subIntervals, int maxDelta)
{
    double sum = 0.0;
    for (size_t m = 1; m < lines.size(); ++m) {
        for (int i = 0; i < maxDelta && i < static_cast<int>(lines[m].size()); ++i) sum += lines[m][i];
    }
    return sum / subIntervals;
}

// The section "[routing_model_v2]" of the state file `path`.
std::vector<StretchState> ReadRoutingState(const fs::path& path)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') {
            if (inside) break;
            inside = line.rfind("[routing_model_v2]", 0) == 0;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    if (lines.empty()) Fail(kStatusFile, path.string(), " holds no section [routing_model_v2]");
    std::vector<StretchState> stretches;
    const auto numbers = [](const std::string& line) {
        std::vector<double> values;
        std::istringstream in(line.substr(0, line.find('(')));
        for (double v = 0.0; in >> v;) values.push_back(v);
        return values;
    };
    // The delay lines of the water (tracer 0) of the channel whose outflow
    // lines come next: the lines after its header, up to an empty line.
    bool inDelayLine = false;
    int maxDelta = 0;
    std::vector<std::vector<double>> delayLine;
    double pendingDelay = 0.0;
    for (const std::string& line : lines) {
        const std::vector<double> values = numbers(line);
        if (inDelayLine) {
            if (!values.empty() && line.find('(') == std::string::npos) {
                delayLine.push_back(values);
                continue;
            }
            pendingDelay += DelayLineWater(delayLine, stretches.back().subIntervals, maxDelta);
            inDelayLine = false;
        }
        if (line.find("(routing subbasin with tributaries") != std::string::npos && !values.empty()) {
            stretches.push_back({static_cast<int>(values[0]), 1, {}, {}, {}});
            pendingDelay = 0.0;
            continue;
        }
        if (stretches.empty()) continue;
        StretchState& stretch = stretches.back();
        if (line.find("(tracer/flow index") != std::string::npos && values.size() >= 5) {
            stretch.subIntervals = static_cast<int>(values[2]);
            if (values[0] == 0.0) {
                inDelayLine = true;
                maxDelta = static_cast<int>(values[3]);
                delayLine.clear();
            }
            continue;
        }
        const size_t qaus = line.find(".Qaus[subchannel ");
        if (qaus != std::string::npos) {
            if (line.find("wqtab[inflow") != std::string::npos) continue;
            const size_t at = line.find("wqtab[local tributary ");
            const int channel = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 22);
            if (channel < 1 || values.empty()) Fail(kStatusFile, path.string(), ": cannot read \"", line, "\"");
            if (stretch.channels.size() < static_cast<size_t>(channel)) {
                stretch.channels.resize(channel);
                stretch.delayLines.resize(channel, 0.0);
            }
            double outflow = 0.0;
            for (double v : values) outflow += v;
            stretch.channels[channel - 1].push_back({outflow, 0.0});
            stretch.delayLines[channel - 1] += pendingDelay;
            pendingDelay = 0.0;
            continue;
        }
        if (line.find(".qvzuq[subchannel ") != std::string::npos &&
            line.find("wqtab[local tributary ") != std::string::npos) {
            const int channel = std::atoi(line.c_str() + line.find("wqtab[local tributary ") + 22);
            if (channel < 1 || stretch.channels.size() < static_cast<size_t>(channel) ||
                stretch.channels[channel - 1].empty() || values.empty()) {
                Fail(kStatusFile, path.string(), ": cannot read \"", line, "\"");
            }
            stretch.channels[channel - 1].back().floodShare = values.front();
            continue;
        }
        if (line.find("(reservoir ") != std::string::npos && !values.empty()) {
            stretch.reservoirs.push_back(values.front());
        }
    }
    return stretches;
}

// [m3] The water of a channel in its state: its delay line and, per
// sub-channel, the main channel's and the flood plain's linear storage,
// S = Q K / (1 - K) with the routing's own storage factor K, over the
// channel's catchment. Each sub-interval's outflow follows its own
// recursion from one routing step to the next, Q = K Q' + (1 - K) x, so
// the storage is that of the outflows of all sub-intervals, each the water
// of one sub-interval.
double ChannelStorage(const std::vector<SubChannelState>& state, double delayLine, const ChannelSetup& channel,
                      int subIntervals, double stepMinutes, double catchmentKm2)
{
    const auto factor = [stepMinutes](double hours) {
        const double k = routing::StorageFactor(hours, stepMinutes);
        return k / (1.0 - k);
    };
    double mm = delayLine;
    for (const SubChannelState& s : state) {
        const double volume = s.outflow / subIntervals;
        mm += volume * ((1.0 - s.floodShare) * factor(channel.kMain) + s.floodShare * factor(channel.kFlood));
    }
    return mm * catchmentKm2 * 1000.0;
}

// [mm over each subbasin] The water on its way through the flow-time zones
// 2..maxzeit of direct runoff and interflow at the end of a step, per
// subbasin in the order of the statistics' columns, from the sections
// "[unsatzon_model_v2]" and "[SurfaceRoutingModel]" of the state file
// `path` (the water of the runoff, tracer 0). A zone holds sx, the runoff
// booked into it times the cells' weights; the outlet zone has gathered
// the weights of all the subbasin's cells (RelCellSum), and its water went
// into the linear storages in that step.
std::vector<double> FlowTimeZoneWater(const fs::path& path, size_t subbasins)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    std::vector<double> water(subbasins, 0.0);
    const auto numbers = [](const std::string& line) {
        std::vector<double> values;
        std::istringstream text(line.substr(0, line.find('(')));
        for (double v = 0.0; text >> v;) values.push_back(v);
        return values;
    };
    bool inside = false;
    bool runoff = false;
    bool found = false;
    size_t subbasin = 0;
    double weights[2] = {0.0, 0.0};  // the outlet zone's RelCellSum: direct runoff, interflow
    int zone = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') {
            inside = line.rfind("[unsatzon_model_v2]", 0) == 0 || line.rfind("[SurfaceRoutingModel]", 0) == 0;
            found = found || line.rfind("[unsatzon_model_v2]", 0) == 0;
            runoff = false;
            continue;
        }
        if (!inside) continue;
        const std::vector<double> values = numbers(line);
        if (line.find("(0=runoff, 1...9 = tracers)") != std::string::npos && !values.empty()) {
            runoff = values.front() == 0.0;
            continue;
        }
        if (!runoff) continue;
        if (line.find("(zone ") != std::string::npos && line.find(" and maxzeit)") != std::string::npos &&
            !values.empty()) {
            subbasin = static_cast<size_t>(values.front());
            if (subbasin < 1 || subbasin > subbasins) {
                Fail(kStatusFile, path.string(), ": the flow-time zones of subbasin ", subbasin, ", the statistics have ",
                     subbasins);
            }
            zone = 0;
            continue;
        }
        const bool qd = line.find("(zoneFZT_QD.") != std::string::npos;
        const bool qi = line.find("(zoneFZT_QI.") != std::string::npos;
        if ((!qd && !qi) || subbasin == 0) continue;
        if (values.size() != 5) Fail(kStatusFile, path.string(), ": cannot read \"", line, "\"");
        if (qd) ++zone;
        // n, sx, zone number, share, RelCellSum.
        double& weight = weights[qd ? 0 : 1];
        if (zone == 1) {
            weight = values[4];
            continue;
        }
        if (weight > 0.0) water[subbasin - 1] += values[1] / weight;
    }
    if (!found) Fail(kStatusFile, path.string(), " holds no section [unsatzon_model_v2]");
    return water;
}

// [m3] The water a reservoir file books as taken for irrigation and
// abstractions in the routing steps after the first `skip` of the run (the
// start-up's rows, year 0, left out).
double ReservoirWithdrawals(const fs::path& path, size_t skip, size_t& rows)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    std::string first;
    std::getline(in, first);
    const std::vector<std::string> head = Words(first);
    size_t irrigation = head.size();
    size_t abstraction = head.size();
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == "Irrig[m3]") irrigation = i;
        if (head[i] == "Abstr[m3]") abstraction = i;
    }
    if (irrigation == head.size() || abstraction == head.size()) {
        Fail(kStatusFile, path.string(), ": the first line names no columns Irrig[m3] and Abstr[m3]");
    }
    double sum = 0.0;
    size_t step = 0;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        double year = 0.0;
        if (words.size() != head.size() || !ParseDouble(words[0], year) || year == 0.0) continue;
        if (step++ < skip) continue;
        double a = 0.0;
        double b = 0.0;
        if (!ParseDouble(words[irrigation], a) || !ParseDouble(words[abstraction], b)) {
            Fail(kStatusFile, path.string(), ": a row without numbers: ", line);
        }
        sum += a + b;
    }
    rows = step;
    return sum;
}

// [m3] What an abstraction's output file books as taken in the routing
// steps after the first `skip` of the run (the start-up's rows, year 0, left
// out): m3/s over a routing step of `stepMinutes`.
double AbstractionVolume(const fs::path& path, size_t skip, double stepMinutes, size_t& rows)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    // The date (a minute column after the hour when the column line has
    // "mm" there), then the amount [m3/s].
    std::string first;
    std::getline(in, first);
    const std::vector<std::string> head = Words(first);
    const size_t at = head.size() > 4 && head[4] == "mm" ? 5 : 4;
    double sum = 0.0;
    size_t step = 0;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> words = Words(line);
        double year = 0.0;
        double flow = 0.0;
        if (words.size() <= at || !ParseDouble(words[0], year) || year == 0.0) continue;
        if (step++ < skip) continue;
        if (!ParseDouble(words[at], flow)) Fail(kStatusFile, path.string(), ": a row without its amount: ", line);
        sum += flow * stepMinutes * 60.0;
    }
    rows = step;
    return sum;
}

// ---------------------------------------------------------------------------
// The balance.

// [-] The largest residual the balance accepts, as a share of the
// precipitation.
constexpr double kTolerance = 0.001;

struct Balance {
    double precipitation = 0.0;
    double melt = 0.0;
    double inflow = 0.0;  // from the stretches upstream
    double evapotranspiration = 0.0;
    double runoff = 0.0;
    double abstractions = 0.0;
    double snow = 0.0;
    double interception = 0.0;
    double soil = 0.0;
    double directStorage = 0.0;
    double interflowStorage = 0.0;
    double glacierStorage = 0.0;
    double flowTimeZones = 0.0;
    double surfaceWater = 0.0;
    std::vector<double> aquifers;  // layers 2..n
    double channels = 0.0;
    double reservoirs = 0.0;

    double StorageChange() const
    {
        double sum = snow + interception + soil + directStorage + interflowStorage + glacierStorage + flowTimeZones +
                     surfaceWater + channels + reservoirs;
        for (double layer : aquifers) sum += layer;
        return sum;
    }
    double Residual() const
    {
        return precipitation + melt + inflow - evapotranspiration - runoff - abstractions - StorageChange();
    }
    double RelativeResidual() const { return precipitation > 0.0 ? Residual() / precipitation : 0.0; }
};

// [-] e of a linear storage over a step; S = Q e / (1 - e).
double StorageFactor(double stepMinutes, double recessionMinutes)
{
    const double e = std::exp(-stepMinutes / recessionMinutes);
    return e / (1.0 - e);
}

// The sum of the rows of steps 2..N of zone `zone`.
double SumAfterFirst(const Series& s, size_t zone)
{
    double sum = 0.0;
    for (size_t r = 1; r < s.values.size(); ++r) sum += s.At(r, zone);
    return sum;
}

double Change(const Series& s, size_t zone) { return s.At(s.values.size() - 1, zone) - s.At(0, zone); }

// The change of a glacier storage from the end of step 1 to the end: its
// outflow R = e R + (1 - e) M from an empty storage, S = R e / (1 - e).
double ReplayedGlacierChange(const Series& melt, size_t zone, double stepHours, double recessionHours)
{
    const double e = std::exp(-stepHours / recessionHours);
    double outflow = 0.0;
    double first = 0.0;
    for (size_t r = 0; r < melt.values.size(); ++r) {
        outflow = e * outflow + (1.0 - e) * melt.At(r, zone);
        if (r == 0) first = outflow;
    }
    return (outflow - first) * e / (1.0 - e);
}

void CheckRows(const Series& reference, const Series& s)
{
    if (s.zones != reference.zones) {
        Fail(kStatusFile, s.path, " has other zones than ", reference.path, ": the balance needs the same subbasins");
    }
    if (s.dates != reference.dates) {
        Fail(kStatusFile, s.path, " holds other rows than ", reference.path, " (", s.dates.size(), " and ",
             reference.dates.size(), "): the balance needs a row of every step in each");
    }
}

void CheckFits(const Series& reference, const Series& s)
{
    CheckRows(reference, s);
    for (size_t i = 0; i < s.shares.size(); ++i) {
        if (std::fabs(s.shares[i] - reference.shares[i]) > 5e-7) {
            Fail(kStatusFile, s.path, " gives zone ", s.zones[i], " the area share ", s.shares[i], ", ",
                 reference.path, " ", reference.shares[i]);
        }
    }
}

// Which rows the table shows: the vertical model's always, the others
// when their model runs.
struct Shown {
    bool routing = false;
    bool flowTimeZones = false;
    bool surfaceRouting = false;
    std::vector<int> aquiferLayers;  // 2..n
};

std::string Table(const std::vector<std::string>& zones, const std::vector<Balance>& columns, const Shown& shown,
                  const std::string& from, const std::string& to, size_t steps)
{
    std::ostringstream out;
    out << "Water balance [mm] from the end of the step of " << from << " to the end of the step of " << to << " ("
        << steps << " steps)\n";
    if (shown.routing) {
        out << "precipitation + ice and firn melt + inflow from upstream\n"
               "  = real evapotranspiration + outflow + abstractions + storage change + residual\n"
               "(mm over each subbasin's own area; the outflow leaves its stretch, the basin's the outlet)\n\n";
    } else {
        out << "precipitation + ice and firn melt = real evapotranspiration + total runoff + storage change + "
               "residual\n\n";
    }
    char cell[64];
    out << std::string(28, ' ');
    for (const std::string& zone : zones) {
        std::snprintf(cell, sizeof cell, "%12s", ("subbasin " + zone).c_str());
        out << cell;
    }
    std::snprintf(cell, sizeof cell, "%12s", "basin");
    out << cell << "\n";
    // A line of the table: a term of the balance per column.
    const auto line = [&](const std::string& label, const std::function<double(const Balance&)>& term,
                          const char* format) {
        char text[40];
        std::snprintf(text, sizeof text, "%-28s", label.c_str());
        out << text;
        for (const Balance& b : columns) {
            std::snprintf(cell, sizeof cell, format, term(b));
            out << cell;
        }
        out << "\n";
    };
    const auto member = [](double Balance::*term) { return [term](const Balance& b) { return b.*term; }; };
    const char* amount = "%12.4f";
    line(inputname::kPrecipitation, member(&Balance::precipitation), amount);
    line("ice and firn melt", member(&Balance::melt), amount);
    if (shown.routing) line("inflow from upstream", member(&Balance::inflow), amount);
    line("real evapotranspiration", member(&Balance::evapotranspiration), amount);
    line(shown.routing ? "outflow" : shown.surfaceRouting ? "runoff to the channels" : "total runoff",
         member(&Balance::runoff), amount);
    if (shown.routing) line("abstractions", member(&Balance::abstractions), amount);
    line("storage change", [](const Balance& b) { return b.StorageChange(); }, amount);
    line("  snow", member(&Balance::snow), amount);
    line("  interception", member(&Balance::interception), amount);
    line("  soil profile", member(&Balance::soil), amount);
    line("  direct-runoff storage", member(&Balance::directStorage), amount);
    line("  interflow storage", member(&Balance::interflowStorage), amount);
    line("  glacier storages", member(&Balance::glacierStorage), amount);
    if (shown.flowTimeZones) line("  flow-time zones", member(&Balance::flowTimeZones), amount);
    if (shown.surfaceRouting) line("  surface water", member(&Balance::surfaceWater), amount);
    for (size_t i = 0; i < shown.aquiferLayers.size(); ++i) {
        line("  aquifer layer " + std::to_string(shown.aquiferLayers[i]),
             [i](const Balance& b) { return b.aquifers[i]; }, amount);
    }
    if (shown.routing) {
        line("  channels", member(&Balance::channels), amount);
        line("  reservoirs", member(&Balance::reservoirs), amount);
    }
    line("residual", [](const Balance& b) { return b.Residual(); }, amount);
    line("residual / precipitation", [](const Balance& b) { return b.RelativeResidual(); }, "%12.6f");
    return out.str();
}

// ---------------------------------------------------------------------------
// The run's first step, run on its own: the routing state and the heads of
// the lower aquifer layers at its end.

struct FirstStep {
    fs::path outputDirectory;
    std::string stateFile;
};

FirstStep ReadFirstStep(const fs::path& folder, const std::string& name, const ControlText& control,
                        const RunSetup& run, const std::vector<std::string>& zones)
{
    std::ifstream in(folder / name);
    if (!in) Fail(kStatusFile, "cannot read ", (folder / name).string());
    std::stringstream text;
    text << in.rdbuf();
    const ControlText first(text.str(), name);
    const ModelPeriod runTime = control.ModelTime();
    const ModelPeriod firstTime = first.ModelTime();
    if (!(runTime.start == firstTime.start) || !(firstTime.start == firstTime.end)) {
        Fail(kStatusRun, name, " must run the first step of ", control.File(), " alone: its [model_time] ends where ",
             "it starts, at the start of ", control.File());
    }
    FirstStep step;
    step.outputDirectory = folder / first.OutputDirectory();
    if (first.OutputDirectory() == run.outputDirectory) {
        Fail(kStatusRun, name, " writes into the output directory of ", control.File(), " (",
             run.outputDirectory, "): give it one of its own");
    }
    std::vector<double> kelsqd;
    std::vector<double> kelsqi;
    int readgrid = 0;
    ReadRecessionConstants(first, zones, kelsqd, kelsqi, readgrid, step.stateFile);
    return step;
}

fs::path InFolder(const fs::path& folder, const std::string& directory, const std::string& name)
{
    if (!name.empty() && (name.front() == '/' || name.front() == '~')) return name;
    return folder / (directory + name);
}

// The storage change of the aquifer layers below the first, per subbasin
// [mm over its area], from the end of the first step to the end. The heads
// give it at the layer's storage coefficient S; where a head stood below
// the layer's top, the groundwater model stored with the first layer's
// coefficient instead, and the layer's balance grid holds the difference:
// per step (h - h_old) S less what flowed in, with the water that flowed
// in equal to the change it stored. So the change is S (h_N - h_1) less the
// balance grid's sum over steps 2..N (the run's sum less the first step's).
std::vector<std::vector<double>> AquiferChanges(const fs::path& folder, const ControlText& control,
                                                const RunSetup& run, const FirstStep& first,
                                                const std::vector<std::string>& zones)
{
    const GroundwaterSetup& g = *run.groundwater;
    std::optional<std::string> zoneFile = control.StandardGridFile(gridname::kSubmodelZoneGrid);
    const GridValues zoneGrid = ReadGridFile(folder / zoneFile.value_or(control.FirstValue(gridname::kZoneGrid)));
    const auto fits = [&](const GridValues& grid, const std::string& what) {
        if (grid.ncols != zoneGrid.ncols || grid.nrows != zoneGrid.nrows) {
            Fail(kStatusFile, what, " has ", grid.ncols, " x ", grid.nrows, " cells, the zone grid ", zoneGrid.ncols,
                 " x ", zoneGrid.nrows);
        }
        return grid;
    };
    std::vector<size_t> rank(zoneGrid.values.size(), zones.size());
    std::vector<double> cells(zones.size(), 0.0);
    for (size_t i = 0; i < zoneGrid.values.size(); ++i) {
        const double code = zoneGrid.values[i];
        if (code == zoneGrid.nodata) continue;
        for (size_t z = 0; z < zones.size(); ++z) {
            if (std::atof(zones[z].c_str()) == code) rank[i] = z;
        }
        if (rank[i] < zones.size()) cells[rank[i]] += 1.0;
    }

    std::vector<std::vector<double>> changes(zones.size(), std::vector<double>(g.lower.size(), 0.0));
    for (size_t l = 0; l < g.lower.size(); ++l) {
        const AquiferLayer& layer = g.lower[l];
        const auto read = [&](const fs::path& path) {
            GridValues grid = fits(ReadGridFile(path), path.string());
            if (grid.rounded) {
                Fail(kStatusRun, path.string(), " is an ASCII grid, its values rounded: the balance needs ",
                     "WriteDoubleGrids = 1 in [output_interval] of ", control.File(),
                     " and of the first step's control file");
            }
            return grid;
        };
        const GridValues startHeads = read(InFolder(first.outputDirectory, "", layer.heads));
        const GridValues endHeads = read(InFolder(folder, run.outputDirectory, layer.heads));
        const GridValues firstBalance = read(InFolder(first.outputDirectory, "", layer.balance));
        const GridValues runBalance = read(InFolder(folder, run.outputDirectory, layer.balance));
        const GridValues storage = fits(ReadGridFile(folder / layer.storage), layer.storage);
        for (size_t i = 0; i < zoneGrid.values.size(); ++i) {
            if (rank[i] == zones.size()) continue;
            const double heads = 1000.0 * storage.values[i] * (endHeads.values[i] - startHeads.values[i]);  // [mm]
            changes[rank[i]][l] += heads - (runBalance.values[i] - firstBalance.values[i]);
        }
    }
    for (size_t z = 0; z < zones.size(); ++z) {
        for (double& c : changes[z]) c = cells[z] > 0.0 ? c / cells[z] : 0.0;
    }
    return changes;
}

// The routing's terms per subbasin [mm over its own area]: inflow from the
// stretches upstream, outflow, abstractions, change of the channels and
// reservoirs.
struct RoutingTerms {
    std::vector<double> inflow;
    std::vector<double> outflow;
    std::vector<double> abstractions;
    std::vector<double> channels;
    std::vector<double> reservoirs;
};

RoutingTerms RoutingBalance(const fs::path& folder, const ControlText& control, RunSetup& run,
                            const FirstStep& first, const Series& reference)
{
    RoutingSetup& routing = *run.routing;
    const std::vector<std::string>& zones = reference.zones;
    const Series routed = ReadSeries(InFolder(folder, run.outputDirectory, routing.routed.name), false);
    CheckRows(reference, routed);
    if (routing.routed.code <= 1000) {
        Fail(kStatusRun, "the balance needs the routed discharge: give \"", routing.routed.name, "\" in ",
             routing.routed.section, " of ", control.File(), " the statistics code 2001");
    }
    AdjustAreasFromLog(folder / "Orvan_Diag.xml", routing.stretches);
    if (routing.stretches.empty()) Fail(kStatusRun, control.File(), " has no routing description");

    const auto column = [&](int code) {
        for (size_t z = 0; z < zones.size(); ++z) {
            if (std::atoi(zones[z].c_str()) == code) return z;
        }
        Fail(kStatusFile, routed.path, " has no column of subbasin ", code);
    };
    // [km2] The basin from the outlet's catchment and its share; each
    // subbasin's own area and its catchment by their shares.
    const StretchSetup& outlet = routing.stretches.back();
    const double outletShare = routed.shares[column(outlet.code)];
    if (!(outletShare > 0.0) || !(outlet.area > 0.0)) {
        Fail(kStatusFile, routed.path, ": the catchment of subbasin ", outlet.code, " has no area");
    }
    const double basin = outlet.area / outletShare;
    std::vector<double> own(zones.size());
    std::vector<double> catchment(zones.size());
    for (size_t z = 0; z < zones.size(); ++z) {
        own[z] = reference.shares[z] * basin;
        catchment[z] = routed.shares[z] * basin;
    }
    // Measure 1: m3/s; else mm per routing step over the catchment.
    const double toMm = control.RoutedMeasure() == 1 ? routing.step * 60.0 / 1000.0 : 0.0;
    const auto outflowMm = [&](size_t z) {  // [mm over the catchment], steps 2..N
        const double sum = SumAfterFirst(routed, z);
        return toMm > 0.0 ? sum * toMm / catchment[z] : sum;
    };

    const std::vector<StretchState> start = ReadRoutingState(InFolder(first.outputDirectory, "", first.stateFile));
    const std::vector<StretchState> end = ReadRoutingState(InFolder(folder, run.outputDirectory, run.stateFile));
    const auto stateOf = [&](const std::vector<StretchState>& states, const StretchSetup& stretch,
                             size_t k) -> const StretchState& {
        if (k >= states.size() || states[k].code != stretch.code ||
            states[k].channels.size() != stretch.channels.size() ||
            states[k].reservoirs.size() != stretch.reservoirFiles.size()) {
            Fail(kStatusFile, "the routing state of ", control.File(), " or of its first step does not hold stretch ",
                 stretch.code, " as its description has it");
        }
        return states[k];
    };

    RoutingTerms t;
    for (auto* v : {&t.inflow, &t.outflow, &t.abstractions, &t.channels, &t.reservoirs}) v->assign(zones.size(), 0.0);
    for (size_t z = 0; z < zones.size(); ++z) t.outflow[z] = outflowMm(z) * catchment[z] / own[z];
    for (size_t k = 0; k < routing.stretches.size(); ++k) {
        const StretchSetup& stretch = routing.stretches[k];
        const size_t z = column(stretch.code);
        const StretchState& a = stateOf(start, stretch, k);
        const StretchState& b = stateOf(end, stretch, k);
        const double perMm = own[z] * 1000.0;  // [m3 per mm over the subbasin]
        for (size_t c = 0; c < stretch.channels.size(); ++c) {
            const size_t upstream = column(stretch.channels[c].code);
            t.inflow[z] += outflowMm(upstream) * catchment[upstream] / own[z];
            t.channels[z] += (ChannelStorage(b.channels[c], b.delayLines[c], stretch.channels[c], b.subIntervals,
                                             routing.step, catchment[upstream]) -
                              ChannelStorage(a.channels[c], a.delayLines[c], stretch.channels[c], a.subIntervals,
                                             routing.step, catchment[upstream])) /
                             perMm;
        }
        // The reservoirs book the irrigation and abstractions of their
        // stretch; without a reservoir the abstractions' files do.
        if (stretch.reservoirFiles.empty()) {
            for (const std::string& file : stretch.abstractionFiles) {
                size_t rows = 0;
                t.abstractions[z] +=
                    AbstractionVolume(InFolder(folder, run.outputDirectory, file), 1, routing.step, rows) / perMm;
                if (rows != reference.values.size()) {
                    Fail(kStatusFile, file, " holds ", rows, " routing steps, the statistics ",
                         reference.values.size());
                }
            }
        }
        for (size_t r = 0; r < stretch.reservoirFiles.size(); ++r) {
            t.reservoirs[z] += (b.reservoirs[r] - a.reservoirs[r]) / perMm;
            size_t rows = 0;
            t.abstractions[z] +=
                ReservoirWithdrawals(InFolder(folder, run.outputDirectory, stretch.reservoirFiles[r]), 1, rows) / perMm;
            if (rows != reference.values.size()) {
                Fail(kStatusFile, stretch.reservoirFiles[r], " holds ", rows, " routing steps, the statistics ",
                     reference.values.size());
            }
        }
    }
    return t;
}

int Run(const fs::path& folder, const std::string& controlName, const std::optional<std::string>& firstStepName)
{
    const fs::path controlPath = folder / controlName;
    std::ifstream in(controlPath);
    if (!in) Fail(kStatusFile, "cannot read ", controlPath.string());
    std::stringstream text;
    text << in.rdbuf();
    const ControlText control(text.str(), controlName);
    RunSetup run = ReadRunSetup(control);

    const Series runoff = LoadStatistic(folder, run, run.totalRunoff, controlName);
    const std::vector<std::string>& zones = runoff.zones;
    std::vector<double> kelsqd;
    std::vector<double> kelsqi;
    ReadRecessionConstants(control, zones, kelsqd, kelsqi, run.soilReadgrid, run.stateFile);
    if (run.snow && control.GivesGrid(gridname::kIceFirn)) {
        run.glaciers = ReadGlacierSection(control, zones);
        // Read modes other than 0, 2 and 4 start the glacier storages from
        // the state file, which no statistics file holds.
        if (run.soilReadgrid != 0 && run.soilReadgrid != 2 && run.soilReadgrid != 4) {
            Fail(kStatusRun, "the glacier storages start from the state file (readgrid ", run.soilReadgrid, " in ",
                 Bracketed(modulename::kUnsaturatedZone), "): the balance replays them from empty storages only");
        }
    }

    const Series precipitation = LoadStatistic(folder, run, run.precipitation, controlName);
    const Series evapotranspiration = LoadStatistic(folder, run, run.evapotranspiration, controlName);
    const Series soil = LoadStatistic(folder, run, run.soilWater, controlName);
    // With surface routing the runoff storages are its own; the soil-water
    // model hands its direct runoff and interflow on in the step.
    const SurfaceRoutingSetup* surface = run.surfaceRouting ? &*run.surfaceRouting : nullptr;
    const Series direct = LoadStatistic(folder, run, surface ? surface->directRunoff : run.directRunoff, controlName);
    const Series interflow = LoadStatistic(folder, run, surface ? surface->interflow : run.interflow, controlName);
    std::optional<Series> snow;
    std::optional<Series> interception;
    std::optional<Series> iceMelt;
    std::optional<Series> firnMelt;
    std::optional<Series> surfaceWater;
    std::optional<Series> surfaceRunoff;
    if (run.snow) snow = LoadStatistic(folder, run, *run.snow, controlName);
    if (run.interception) interception = LoadStatistic(folder, run, *run.interception, controlName);
    if (run.glaciers) {
        iceMelt = LoadStatistic(folder, run, run.glaciers->iceMelt, controlName);
        firnMelt = LoadStatistic(folder, run, run.glaciers->firnMelt, controlName);
    }
    if (surface) {
        surfaceWater = LoadStatistic(folder, run, surface->surfaceStorage, controlName);
        surfaceRunoff = LoadStatistic(folder, run, surface->totalRunoff, controlName);
    }
    for (const Series* s : {&precipitation, &evapotranspiration, &soil, &direct, &interflow}) CheckFits(runoff, *s);
    for (const std::optional<Series>* s : {&snow, &interception, &iceMelt, &firnMelt, &surfaceWater, &surfaceRunoff}) {
        if (s->has_value()) CheckFits(runoff, **s);
    }
    const size_t rows = runoff.values.size();
    if (rows < 2) {
        Fail(kStatusFile, runoff.path, " holds ", rows, " rows: the balance runs from the end of the first step on");
    }

    // The routing state and the lower aquifers' heads at the end of the
    // first step come from a run of that step alone.
    const bool lowerAquifers = run.groundwater && !run.groundwater->lower.empty();
    std::optional<FirstStep> first;
    if (run.routing || lowerAquifers || run.flowTimes) {
        if (!firstStepName) {
            Fail(kStatusRun, "the balance needs ",
                 run.routing      ? "the routing state"
                 : lowerAquifers ? "the heads of the lower aquifers"
                                 : "the water in the flow-time zones",
                 " at the end of the first step of ", controlName,
                 ": run orvanvzo64 on a copy of it that ends after its first step and writes into an output "
                 "directory of its own, and give that control file after ",
                 controlName);
        }
        first = ReadFirstStep(folder, *firstStepName, control, run, zones);
        // The first step on its own must be the run's first step: its soil
        // water and total runoff the same.
        for (const Series* own : {&soil, &runoff}) {
            const std::string name = own == &soil ? run.soilWater.name : run.totalRunoff.name;
            const Series alone = ReadSeries(InFolder(first->outputDirectory, "", name));
            if (alone.values.empty() || alone.values.front() != own->values.front() ||
                alone.dates.front() != own->dates.front()) {
                Fail(kStatusFile, alone.path, " does not begin with the first row of ", own->path, ": the run of ",
                     *firstStepName, " is not the first step of the run of ", controlName);
            }
        }
    }
    std::vector<std::vector<double>> aquifers(zones.size());
    if (lowerAquifers) aquifers = AquiferChanges(folder, control, run, *first, zones);
    std::optional<RoutingTerms> routed;
    if (run.routing) routed = RoutingBalance(folder, control, run, *first, runoff);
    std::vector<double> zoneChange(zones.size(), 0.0);
    if (run.flowTimes) {
        const std::vector<double> start =
            FlowTimeZoneWater(InFolder(first->outputDirectory, "", first->stateFile), zones.size());
        const std::vector<double> end =
            FlowTimeZoneWater(InFolder(folder, run.outputDirectory, run.stateFile), zones.size());
        for (size_t z = 0; z < zones.size(); ++z) zoneChange[z] = end[z] - start[z];
    }

    std::vector<Balance> columns(zones.size() + 1);
    Balance& basin = columns.back();
    basin.aquifers.assign(lowerAquifers ? run.groundwater->lower.size() : 0, 0.0);
    for (size_t z = 0; z < zones.size(); ++z) {
        Balance& b = columns[z];
        b.precipitation = SumAfterFirst(precipitation, z);
        b.evapotranspiration = SumAfterFirst(evapotranspiration, z);
        b.runoff = SumAfterFirst(surfaceRunoff ? *surfaceRunoff : runoff, z);
        b.soil = Change(soil, z);
        b.directStorage = Change(direct, z) * StorageFactor(run.soilStep, kelsqd[z]);
        b.interflowStorage = Change(interflow, z) * StorageFactor(run.soilStep, kelsqi[z]);
        if (snow) b.snow = Change(*snow, z);
        if (interception) b.interception = Change(*interception, z);
        if (surfaceWater) b.surfaceWater = Change(*surfaceWater, z);
        b.flowTimeZones = zoneChange[z];
        if (run.glaciers) {
            b.melt = SumAfterFirst(*iceMelt, z) + SumAfterFirst(*firnMelt, z);
            const double stepHours = run.snowStep / 60.0;
            // Static glaciers feed no snow melt of their own into the third
            // storage: it stays empty.
            b.glacierStorage = ReplayedGlacierChange(*iceMelt, z, stepHours, run.glaciers->kIce[z]) +
                               ReplayedGlacierChange(*firnMelt, z, stepHours, run.glaciers->kFirn[z]);
        }
        b.aquifers = aquifers[z];
        b.aquifers.resize(basin.aquifers.size(), 0.0);
        if (routed) {
            b.inflow = routed->inflow[z];
            b.runoff = routed->outflow[z];
            b.abstractions = routed->abstractions[z];
            b.channels = routed->channels[z];
            b.reservoirs = routed->reservoirs[z];
        }
        const double share = runoff.shares[z];
        for (double Balance::*term :
             {&Balance::precipitation, &Balance::melt, &Balance::evapotranspiration, &Balance::abstractions,
              &Balance::snow, &Balance::interception, &Balance::soil, &Balance::directStorage,
              &Balance::interflowStorage, &Balance::glacierStorage, &Balance::flowTimeZones, &Balance::surfaceWater,
              &Balance::channels,
              &Balance::reservoirs}) {
            basin.*term += share * (b.*term);
        }
        for (size_t l = 0; l < b.aquifers.size(); ++l) basin.aquifers[l] += share * b.aquifers[l];
        // The basin's outflow is the outlet's; water passed between the
        // stretches stays inside.
        if (!routed) basin.runoff += share * b.runoff;
    }
    if (routed) {
        const std::string outlet = std::to_string(run.routing->stretches.back().code);
        for (size_t z = 0; z < zones.size(); ++z) {
            if (zones[z] == outlet) basin.runoff = routed->outflow[z] * runoff.shares[z];
        }
    }

    Shown shown;
    shown.routing = routed.has_value();
    shown.surfaceRouting = surface != nullptr;
    shown.flowTimeZones = run.flowTimes;
    if (lowerAquifers) {
        for (const AquiferLayer& layer : run.groundwater->lower) shown.aquiferLayers.push_back(layer.number);
    }
    const std::string table = Table(zones, columns, shown, runoff.dates.front(), runoff.dates.back(), rows - 1);
    std::cout << table;
    const fs::path outputPath = folder / (run.outputDirectory + "water_balance.txt");
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out << table;
    out.close();
    if (!out) Fail(kStatusFile, "cannot write ", outputPath.string());
    for (size_t z = 0; z < columns.size(); ++z) {
        const Balance& b = columns[z];
        if (std::fabs(b.Residual()) > kTolerance * b.precipitation) {
            Fail(kStatusOpen, "the balance of ", z < zones.size() ? "subbasin " + zones[z] : std::string("the basin"),
                 " does not close: its residual of ", b.Residual(), " mm is more than ", kTolerance * 100.0,
                 " % of its precipitation (", b.precipitation, " mm)");
        }
    }
    return 0;
}

int Usage(const std::string& problem)
{
    std::cerr << "water_balance: " << problem
              << "\nusage: water_balance <folder> [<control file> [<control file of the first step>]]\n";
    return kStatusRun;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) return Usage("expected a run folder and optionally its control files");
    const std::string controlName = argc >= 3 ? argv[2] : "basin.ctl";
    std::optional<std::string> firstStep;
    if (argc == 4) firstStep = argv[3];
    if (!fs::is_directory(argv[1])) return Usage(std::string("no folder ") + argv[1]);
    try {
        return Run(argv[1], controlName, firstStep);
    } catch (const Stop& stop) {
        std::cerr << "water_balance: " << stop.message << "\n";
        return stop.status;
    } catch (const std::exception& error) {
        std::cerr << "water_balance: " << error.what() << "\n";
        return kStatusFile;
    }
}
