#include "settings/model_time.h"

#include <algorithm>
#include <cstdint>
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

// The leading number of a text tested against the field's domain, 0 when
// the text starts with no number.
int64_t LeadingInteger(std::string_view text, const TimeKey& key, const NumberCheck& check)
{
    double value = 0.0;
    if (ScanNumberText(text, value) == 0) return 0;
    const ValueDomain domain = ModelTimeDomain(key.field);
    const double checked = check(key.text, value, domain);
    // The domain holds whole numbers within an int64's range only; a check
    // that lets another value pass gets 0, never an undefined cast.
    return domain.Contains(checked) ? static_cast<int64_t>(checked) : 0;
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

ValueDomain ModelTimeDomain(int64_t ModelDate::*field)
{
    if (field == &ModelDate::minute) return ValueDomain::Whole(0, 59);
    if (field == &ModelDate::hour) return ValueDomain::Whole(0, 24);
    if (field == &ModelDate::year) return ValueDomain::Whole(0, 9999);
    return WholeIn<int>(ValueDomain::WholeNumber());
}

void ReadModelTimeKeyLine(std::string_view line, ModelPeriod& period, ModelTimeKeysFound& found,
                          const NumberCheck& check)
{
    for (int k = 0; k < kModelTimeKeyCount; ++k) {
        const TimeKey& key = kTimeKeys[k];
        if (line.find(key.text) == std::string_view::npos) continue;
        if (const size_t equals = line.find('='); equals != std::string_view::npos) line.remove_prefix(equals + 1);
        ModelDate& date = key.start ? period.start : period.end;
        date.*key.field = LeadingInteger(line, key, check);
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
