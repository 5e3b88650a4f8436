// Rules of the simulated period ("[model_time]") that need no file: the
// key = value lines, the test for the end of their block and the corrections
// of year, month and day.
//
// The section comes in two forms. Without a time step in "[output_interval]"
// it holds eight values, one per line: start hour, day, month, year, end
// hour, day, month, year (minutes 0). With a time step it holds the ten lines
//   startminute = ..  starthour = ..  startday = ..  startmonth = ..
//   startyear = ..    endminute = ..  endhour = ..   endday = ..
//   endmonth = ..     endyear = ..
// in any order, up to an empty line or the end of the file.
#pragma once

#include <bitset>
#include <string_view>

#include "frame/model_date.h"
#include "settings/number_check.h"

// Start and end of the simulated period; every field 0 until read.
struct ModelPeriod {
    ModelDate start{0, 0, 0, 0, 0};
    ModelDate end{0, 0, 0, 0, 0};
    friend bool operator==(const ModelPeriod&, const ModelPeriod&) = default;
};

// Number of keys of the key = value form.
inline constexpr int kModelTimeKeyCount = 10;
using ModelTimeKeysFound = std::bitset<kModelTimeKeyCount>;

// True when a line ends the key = value block: it holds nothing but blanks,
// tabs, carriage returns and line breaks.
bool EndsModelTimeBlock(std::string_view line);

// Reads one line of the key = value block. The keys are looked for in the
// order listed above, anywhere in the line; a key found cuts the line to the
// text after its first "=", whose number (0 when it is none) goes into the
// field, and the later keys are looked for in that cut text only. A key given
// twice takes the later value. A number read goes through `check` with the
// key's domain (ModelTimeDomain).
void ReadModelTimeKeyLine(std::string_view line, ModelPeriod& period, ModelTimeKeysFound& found,
                          const NumberCheck& check = AcceptNumber);

// The values a date field may have: a minute 0..59, an hour 0..24 (24 ends a
// day), a year 0..9999 (two-digit years are corrected below, and the date key
// of a larger one would overflow), a day and a month any whole number an int
// holds (they are clamped below).
ValueDomain ModelTimeDomain(int64_t ModelDate::*field);

// The corrections applied to both forms, in order: years of 999 or less get
// 1900 added; months are clamped to 1..12; the end day is clamped to the
// length of the end month in the end year, the start day to the length of the
// start month in the start year. Hours and minutes stay as they are.
void CorrectModelPeriod(ModelPeriod& period);
