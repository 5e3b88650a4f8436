// IrrigationTableEntry: one row of "[irrigation_table]" and the reader of the
// section, with the schedule rules of method 2.
//
// Section: the number of rows n, then per row, as free-format words across
// lines:
//   <code> <name> <method> <origin>   name: one word of any length
//   method 4:        min(ETR/ETP)
//   other methods:   psi_dry psi_wet
//   method 1:        tabcnt, then tabcnt times month day amount
//   method 2:        the rest of the psi_wet line holds one or more rules:
//     "starting from MM DD with XX mm to MM DD with YY mm every ZZ day"
//     "starting from MM DD with XX mm AA times every ZZ days"
// Methods: 1 and 2 calendar events, 3 demand by soil suction, 4 demand by the
// ratio of real to potential evapotranspiration. Origin: 1 groundwater, 2
// surface water.
//
// A rule is read from left to right: each keyword is searched in the text
// not yet consumed, and its number is read after the keyword and one more
// character. Months are clamped to 1..12 and days to the length of their
// month (the model's month table, February from the model time). Events
// step ZZ days, into the next month at most once per step. A "to" rule
// keeps the events up to its end date, amounts from XX to YY by event
// number (a single event gets YY); a "times" rule has AA events of XX. ZZ
// and AA below 1 are rule errors.
//
// Errors thrown: 17 (section or count missing), 29 (a row that cannot be
// read, a rule that is wrong; the messages name the row's position).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

class ControlFile;
class DiagStream;

inline constexpr const char* kIrrigationSection = "[irrigation]";
inline constexpr const char* kIrrigationTableSection = "[irrigation_table]";

struct IrrigationTableEntry {
    int code = 0;              // irrigation code (entry 0: the number of rows)
    std::string name;
    int method = 0;            // 1 events, 2 schedule rules, 3 suction, 4 ETR/ETP
    int origin = 0;            // 1 groundwater, 2 surface water
    double psi_dry = 0.0;      // [m] suction at which irrigation starts (method 4: 20)
    double psi_wet = 0.0;      // [m] suction at which irrigation ends (method 4: 3.45)
    double minETRbyETP = 0.0;  // [-] method 4: irrigation below this ratio
    int tabcnt = 0;            // number of calendar events (methods 1 and 2)
    std::vector<long> months;      // [1..tabcnt]; empty for methods 3 and 4
    std::vector<long> days;        // [1..tabcnt]
    std::vector<double> amounts;   // [1..tabcnt] [mm/day]
};

// Month lengths, element m for month m (element 0 unused).
using MonthLengths = std::array<int, 13>;

// Reads "[irrigation_table]" from the open control file: count + 1 rows,
// row 0 a header whose code is the count.
std::vector<IrrigationTableEntry> ReadIrrigationTableSection(DiagStream* log, ControlFile& file,
                                                             const MonthLengths& monthLength);

// Appends the events of the rules of `line` to the entry's calendar (its
// arrays hold element 0); a wrong rule is the rule error of row `position`.
void ReadIrrigationRules(DiagStream* log, std::string_view line, const MonthLengths& monthLength, int position,
                         IrrigationTableEntry& entry);

// "FATAL: irrigation description for irrigation type <position> is wrong "
// and the help text; throws 29.
[[noreturn]] void IrrigationRuleError(DiagStream* log, int position);
