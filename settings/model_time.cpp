#include "settings/model_time.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct TimeKey {
    std::string_view text;
    bool start;
    int64_t ModelDate::*field;
};

// The order decides which key a line is read for: a key found cuts the line,
// and the later keys are looked for in the rest only.
constexpr TimeKey kTimeKeys[kModelTimeKeyCount] = {
    {"startminute", true, &ModelDate::minute}, {"starthour", true, &ModelDate::hour},
    {"startday", true, &ModelDate::day},       {"startmonth", true, &ModelDate::month},
    {"startyear", true, &ModelDate::year},     {"endminute", false, &ModelDate::minute},
    {"endhour", false, &ModelDate::hour},      {"endday", false, &ModelDate::day},
    {"endmonth", false, &ModelDate::month},    {"endyear", false, &ModelDate::year},
};

// The leading integer of a text, 0 when it starts with no number.
int64_t LeadingInteger(std::string_view text)
{
    const std::string copy(text);
    return std::strtoll(copy.c_str(), nullptr, 10);
}

void ClampMonth(ModelDate& date)
{
    date.month = std::clamp<int64_t>(date.month, 1, 12);
}

void ClampDay(ModelDate& date)
{
    date.day = std::clamp<int64_t>(date.day, 1, DaysInMonth(date.year, date.month));
}

}  // namespace

bool EndsModelTimeBlock(std::string_view line)
{
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void ReadModelTimeKeyLine(std::string_view line, ModelPeriod& period, ModelTimeKeysFound& found)
{
    for (int k = 0; k < kModelTimeKeyCount; ++k) {
        const TimeKey& key = kTimeKeys[k];
        if (line.find(key.text) == std::string_view::npos) continue;
        if (const size_t equals = line.find('='); equals != std::string_view::npos) line.remove_prefix(equals + 1);
        ModelDate& date = key.start ? period.start : period.end;
        date.*key.field = LeadingInteger(line);
        found.set(static_cast<size_t>(k));
    }
}

void CorrectModelPeriod(ModelPeriod& period)
{
    for (ModelDate* date : {&period.start, &period.end}) {
        if (date->year <= 999) date->year += 1900;
    }
    ClampMonth(period.start);
    ClampMonth(period.end);
    ClampDay(period.end);
    ClampDay(period.start);
}
