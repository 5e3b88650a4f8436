// water_balance: the reasons to stop and the control file, read the way
// the model reads it (balance.h declares the functions of the parts).
#pragma once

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

namespace waterbalance {

bool IsSpace(char c);
std::vector<std::string> Words(const std::string& line);
bool ParseDouble(const std::string& text, double& value);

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

    // Whether "[output_interval]" switches the water account on: the last
    // key line naming "WriteWaterAccount", a leading number after the line's
    // first "=" other than 0 (as the model reads its output keys).
    bool WritesWaterAccount() const
    {
        std::optional<SectionReader> s = Section("[output_interval]");
        if (!s) return false;
        s->SkipValues(4);
        bool on = false;
        while (!s->AtEnd()) {
            const std::string line = s->Line("the output keys");
            if (Words(line).empty()) break;
            const size_t key = line.find("WriteWaterAccount");
            if (key == std::string::npos) continue;
            // No "=": the line's text is read as the number, which it is not.
            const size_t equals = line.find('=');
            if (equals == std::string::npos) {
                on = false;
                continue;
            }
            const char* start = line.c_str() + equals + 1;
            char* end = nullptr;
            const double value = std::strtod(start, &end);
            on = end != start && std::isfinite(value) && value != 0.0;
        }
        return on;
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

}  // namespace waterbalance
