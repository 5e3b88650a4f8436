// water_balance: the water balance of a run, per subbasin and for the
// basin, from the run's statistics files.
//
//   water_balance <folder> [<control file>]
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
// step it is formed. A linear storage whose outflow is Q = e Q' + (1 - e) I
// (Q' the outflow of the step before, I the inflow, e = exp(-dt / k), k
// the recession constant) holds S = Q e / (1 - e) at the end of the step:
// the row of the statistics of direct runoff (interflow) is that Q. The
// glacier storages have no statistics of their own: their outflow is
// replayed from the melt statistics in the same way, from empty storages.
// A sub-model that is switched off holds no storage.
//
// What the balance cannot follow stops it (status 2, naming what to change):
// the soil-water or the evapotranspiration model switched off, a
// statistics file the balance needs with a code that writes nothing (1000
// or less) or not the zone values of every step (2001 or 4001), a flow-time
// grid, dynamic glaciers, glacier storages that start other than empty,
// snow held in the canopy (interception methods above 20), surface routing
// or the groundwater model switched on.
//
// Exit status: 0 balance written; 1 a file could not be read or written, or
// holds what no run writes (a statistics file that does not fit the others,
// a recession constant that is not above 0); 2 wrong arguments, or a run
// whose balance the statistics cannot give (above).
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

namespace {

namespace fs = std::filesystem;

constexpr int kStatusFile = 1;
constexpr int kStatusRun = 2;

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

Series ReadSeries(const fs::path& path)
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
    if (dateColumns < 4 || dateColumns > 5 || head.size() < dateColumns + 2 || head.back() != "tot_average") {
        Fail(kStatusFile, s.path, ": the first line names no zone columns (the statistics code has no zones)");
    }
    for (size_t i = dateColumns; i + 1 < head.size(); ++i) {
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
};

std::string Bracketed(const char* name) { return std::string("[") + name + "]"; }

SectionReader RequireSection(const ControlText& control, const std::string& section)
{
    std::optional<SectionReader> s = control.Section(section);
    if (!s) Fail(kStatusRun, control.File(), " has no section ", section, ", which the balance needs");
    return *s;
}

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
                            std::vector<double>& kelsqd, std::vector<double>& kelsqi, int& readgrid)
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
    // The lateral models keep water in storages no statistics file holds
    // (the lower aquifer layers, surface routing's flow-time zones).
    for (const char* lateral : {kSurfaceRouting, kGroundwater}) {
        if (control.Switch(lateral) != 0) {
            Fail(kStatusRun, "the balance follows the vertical model alone, and ", Bracketed(lateral), " of ",
                 control.File(), " is switched on: its storages are in no statistics file");
        }
    }
    if (control.GivesGrid(gridname::kFlowTimes)) {
        Fail(kStatusRun, "the balance needs one flow-time zone per subbasin, and ", control.File(), " gives the grid ",
             gridname::kFlowTimes, ": the water in the flow-time zones is in no statistics file");
    }
    if (control.GivesGrid(gridname::kGlacierizedCells)) {
        Fail(kStatusRun, "the balance follows static glaciers only, and ", control.File(), " gives the grid ",
             gridname::kGlacierizedCells);
    }
    run.precipitation = PrecipitationStatistic(control);
    run.evapotranspiration = EvapotranspirationStatistic(control);
    ReadSoilWaterSection(control, run);
    if (control.Switch(kSnow) != 0) ReadSnowSection(control, run);
    if (control.Switch(kInterception) != 0) run.interception = InterceptionStatistic(control);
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
// The balance.

struct Balance {
    double precipitation = 0.0;
    double melt = 0.0;
    double evapotranspiration = 0.0;
    double runoff = 0.0;
    double snow = 0.0;
    double interception = 0.0;
    double soil = 0.0;
    double directStorage = 0.0;
    double interflowStorage = 0.0;
    double glacierStorage = 0.0;

    double StorageChange() const
    {
        return snow + interception + soil + directStorage + interflowStorage + glacierStorage;
    }
    double Residual() const { return precipitation + melt - evapotranspiration - runoff - StorageChange(); }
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

void CheckFits(const Series& reference, const Series& s)
{
    if (s.zones != reference.zones) {
        Fail(kStatusFile, s.path, " has other zones than ", reference.path, ": the balance needs the same subbasins");
    }
    for (size_t i = 0; i < s.shares.size(); ++i) {
        if (std::fabs(s.shares[i] - reference.shares[i]) > 5e-7) {
            Fail(kStatusFile, s.path, " gives zone ", s.zones[i], " the area share ", s.shares[i], ", ",
                 reference.path, " ", reference.shares[i]);
        }
    }
    if (s.dates != reference.dates) {
        Fail(kStatusFile, s.path, " holds other rows than ", reference.path, " (", s.dates.size(), " and ",
             reference.dates.size(), "): the balance needs a row of every step in each");
    }
}

std::string Table(const std::vector<std::string>& zones, const std::vector<Balance>& columns,
                  const std::string& from, const std::string& to, size_t steps)
{
    std::ostringstream out;
    out << "Water balance [mm] from the end of the step of " << from << " to the end of the step of " << to << " ("
        << steps << " steps)\n";
    out << "precipitation + ice and firn melt = real evapotranspiration + total runoff + storage change + residual\n\n";
    char cell[64];
    out << std::string(28, ' ');
    for (const std::string& zone : zones) {
        std::snprintf(cell, sizeof cell, "%12s", ("subbasin " + zone).c_str());
        out << cell;
    }
    std::snprintf(cell, sizeof cell, "%12s", "basin");
    out << cell << "\n";
    // A line of the table: a term of the balance (a member or a function
    // of it) per column.
    const auto line = [&](const char* label, auto term, const char* format) {
        char text[40];
        std::snprintf(text, sizeof text, "%-28s", label);
        out << text;
        for (const Balance& b : columns) {
            std::snprintf(cell, sizeof cell, format, static_cast<double>(std::invoke(term, b)));
            out << cell;
        }
        out << "\n";
    };
    const char* amount = "%12.4f";
    line(inputname::kPrecipitation, &Balance::precipitation, amount);
    line("ice and firn melt", &Balance::melt, amount);
    line("real evapotranspiration", &Balance::evapotranspiration, amount);
    line("total runoff", &Balance::runoff, amount);
    line("storage change", &Balance::StorageChange, amount);
    line("  snow", &Balance::snow, amount);
    line("  interception", &Balance::interception, amount);
    line("  soil profile", &Balance::soil, amount);
    line("  direct-runoff storage", &Balance::directStorage, amount);
    line("  interflow storage", &Balance::interflowStorage, amount);
    line("  glacier storages", &Balance::glacierStorage, amount);
    line("residual", &Balance::Residual, amount);
    line("residual / precipitation", &Balance::RelativeResidual, "%12.6f");
    return out.str();
}

int Run(const fs::path& folder, const std::string& controlName)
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
    ReadRecessionConstants(control, zones, kelsqd, kelsqi, run.soilReadgrid);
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
    const Series direct = LoadStatistic(folder, run, run.directRunoff, controlName);
    const Series interflow = LoadStatistic(folder, run, run.interflow, controlName);
    std::optional<Series> snow;
    std::optional<Series> interception;
    std::optional<Series> iceMelt;
    std::optional<Series> firnMelt;
    if (run.snow) snow = LoadStatistic(folder, run, *run.snow, controlName);
    if (run.interception) interception = LoadStatistic(folder, run, *run.interception, controlName);
    if (run.glaciers) {
        iceMelt = LoadStatistic(folder, run, run.glaciers->iceMelt, controlName);
        firnMelt = LoadStatistic(folder, run, run.glaciers->firnMelt, controlName);
    }
    for (const Series* s : {&precipitation, &evapotranspiration, &soil, &direct, &interflow}) CheckFits(runoff, *s);
    for (const std::optional<Series>* s : {&snow, &interception, &iceMelt, &firnMelt}) {
        if (s->has_value()) CheckFits(runoff, **s);
    }
    const size_t rows = runoff.values.size();
    if (rows < 2) {
        Fail(kStatusFile, runoff.path, " holds ", rows, " rows: the balance runs from the end of the first step on");
    }

    std::vector<Balance> columns(zones.size() + 1);
    Balance& basin = columns.back();
    for (size_t z = 0; z < zones.size(); ++z) {
        Balance& b = columns[z];
        b.precipitation = SumAfterFirst(precipitation, z);
        b.evapotranspiration = SumAfterFirst(evapotranspiration, z);
        b.runoff = SumAfterFirst(runoff, z);
        b.soil = Change(soil, z);
        b.directStorage = Change(direct, z) * StorageFactor(run.soilStep, kelsqd[z]);
        b.interflowStorage = Change(interflow, z) * StorageFactor(run.soilStep, kelsqi[z]);
        if (snow) b.snow = Change(*snow, z);
        if (interception) b.interception = Change(*interception, z);
        if (run.glaciers) {
            b.melt = SumAfterFirst(*iceMelt, z) + SumAfterFirst(*firnMelt, z);
            const double stepHours = run.snowStep / 60.0;
            // Static glaciers feed no snow melt of their own into the third
            // storage: it stays empty.
            b.glacierStorage = ReplayedGlacierChange(*iceMelt, z, stepHours, run.glaciers->kIce[z]) +
                               ReplayedGlacierChange(*firnMelt, z, stepHours, run.glaciers->kFirn[z]);
        }
        const double share = runoff.shares[z];
        for (double Balance::*term : {&Balance::precipitation, &Balance::melt, &Balance::evapotranspiration,
                                      &Balance::runoff, &Balance::snow, &Balance::interception, &Balance::soil,
                                      &Balance::directStorage, &Balance::interflowStorage, &Balance::glacierStorage}) {
            basin.*term += share * (b.*term);
        }
    }

    const std::string table = Table(zones, columns, runoff.dates.front(), runoff.dates.back(), rows - 1);
    std::cout << table;
    const fs::path outputPath = folder / (run.outputDirectory + "water_balance.txt");
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out << table;
    out.close();
    if (!out) Fail(kStatusFile, "cannot write ", outputPath.string());
    return 0;
}

int Usage(const std::string& problem)
{
    std::cerr << "water_balance: " << problem << "\nusage: water_balance <folder> [<control file>]\n";
    return kStatusRun;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) return Usage("expected a run folder and optionally its control file");
    const std::string controlName = argc == 3 ? argv[2] : "basin.ctl";
    if (!fs::is_directory(argv[1])) return Usage(std::string("no folder ") + argv[1]);
    try {
        return Run(argv[1], controlName);
    } catch (const Stop& stop) {
        std::cerr << "water_balance: " << stop.message << "\n";
        return stop.status;
    } catch (const std::exception& error) {
        std::cerr << "water_balance: " << error.what() << "\n";
        return kStatusFile;
    }
}
