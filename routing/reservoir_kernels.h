// The arithmetic of reservoirs and of rule-driven abstractions, as free
// functions on plain data: the rule sections, the day of the year and the
// weights between the seasonal columns of a rule table, the table lookups,
// the operating window, the release of a reservoir over its inner steps and
// the units of its balance columns.
//
// A rule table maps a driving value to a flow, one column per rule:
//   volume-indexed (the default): the index column holds driving values
//     (a reservoir's volume [m3], an abstraction's flow [m3/s]) and the
//     columns flows [m3/s];
//   flow-indexed ("TableIndex = Flow"): the index column holds flows and the
//     columns the thresholds of the driving value.
// Column i applies from day day_i of the year (February always 28 days, so
// 1 March is day 60 in every year). Between two column days the columns are
// blended linearly; after the last column's day the last two columns are
// extrapolated; before the first column's day the first column stands
// alone. The operating window (WeekDays, start_hour, stop_hour) and the cap
// (TargetCap) come from the column in force alone.
//
// A rule section, after its header line:
//   n [day_1 ... day_k]        row count and column days (numbers only)
//   x y_1 ... y_k              n rows
//   TargetCap = c_1 ... c_k    key lines, in any order, each optional
//   WeekDays = 12345 ...       digits 1 Monday .. 7 Sunday
//   start_hour = h ...         hour window, across midnight when stop < start
//   stop_hour = h ...
//   TableIndex = Flow          flow-indexed
// It ends at a line holding "[", an empty line or the end of the file.
// A reservoir's section with row count 0 may instead link it to another
// reservoir by an open channel, the block on the lines after the first:
//   HydraulicConnection {
//   TargetReservoir = <code>  ChannelWidth = <m>  ChannelBottom = <m a.s.l.>
//   ChannelLength = <m>  RoughnessCoeff = <Strickler K>
//   }
// keys in any order, each value the number after the first "=" behind it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace reservoir {

// [bytes] of a reservoir's output buffer.
inline constexpr int kOutputBufferBytes = 2097152;
// Values of the entry's "C0".
inline constexpr int kInitialConcentrations = 9;
// [s] inner step when the entry names none.
inline constexpr double kDefaultInnerStep = 60.0;

enum class RuleOwner { Reservoir, Abstraction };

struct RuleTable {
    int rows = 0;     // n; a reservoir's table with no rows releases nothing
    int columns = 1;  // k
    std::vector<double> index;                // x[1..n]
    std::vector<std::vector<double>> values;  // [1..k][1..n]
    std::vector<std::vector<double>> slopes;  // [1..k][1..n], slope[n] = 0
    std::vector<int> days;                    // [1..k]
    std::vector<double> targetCap;            // [1..k], -1 none
    std::vector<int64_t> weekDays;            // [1..k], -1 none
    std::vector<int> startHour;               // [1..k], -1 none
    std::vector<int> stopHour;                // [1..k], -1 none
    bool flowIndexed = false;
};

// What a rule section's reading found.
struct RuleSection {
    RuleTable table;
    bool hydraulicConnection = false;   // a reservoir without rows whose next line names one
    std::string connectionBlock;        // its lines, joined with line ends, up to the one holding "}"
    bool connectionClosed = false;      // a line holding "}" ends the block
    std::string error;                  // the reason the section cannot be used; empty when it can
    std::vector<std::string> warnings;  // texts after "WARNING: rule section <header>: "
};

// Reads the lines after the header (each without its line end). Errors:
// a first line with anything but numbers, blanks and tabs; column days that
// do not increase; fewer row lines than declared before the section's end;
// a reservoir's volume-indexed table of one row. Warnings: WeekDays with
// digits outside 1-7; for an abstraction, a column without WeekDays (it
// operates on Mondays only) or whose hours make an empty window.
RuleSection ParseRuleSection(const std::vector<std::string>& lines, RuleOwner owner);
// The slopes of every column (a zero denominator gives 0).
void ComputeSlopes(RuleTable& table);

// Day of the year with February of 28 days; a month below 1 counts none.
int DayOfYear(int month, int day);

struct ColumnWeight {
    int column = 1;     // c, the rule in force
    double weight = 1;  // w of column c; 1 - w of column c - 1
};
ColumnWeight RuleColumn(const RuleTable& table, int dayOfYear);

// Blended values of row j: (1 - w) y_{c-1}[j] + w y_c[j], column c alone
// for c = 1.
double Blend(const std::vector<std::vector<double>>& columns, ColumnWeight cw, int j);

// Volume-indexed lookup for v at or below the top x[n]: 0 at or below x[1]
// or with fewer than two rows.
double VolumeIndexedLookup(const RuleTable& table, ColumnWeight cw, double v);
// Flow-indexed lookup: 0 with fewer than two rows or below the second
// column threshold row.
double FlowIndexedLookup(const RuleTable& table, ColumnWeight cw, double v);

// 1 Monday .. 7 Sunday of the date with the hour moved back by
// `hourShift` (the minute counted only when sub-hourly).
int Weekday(int year, int month, int day, int hour, int minute, double hourShift, bool subHourly);
// Whether column c operates at the date: WeekDays holds the weekday's
// digit and the hour lies in the window. A reservoir's column without
// WeekDays operates always; a month below 1 never operates.
bool Operates(const RuleTable& table, int column, RuleOwner owner, int year, int month, int day, int hour,
              int minute, double hourShift, bool subHourly);

// Calls kept for the running mean: UseRunningAvg [h] over dt [min], at
// least 1.
int RunningMeanWindow(int useRunningAverage, double stepMinutes);

// One reservoir's release over its inner steps in table mode, for a
// reservoir that is no lake.
struct ReleaseInput {
    const RuleTable* table = nullptr;
    ColumnWeight cw;
    bool operating = false;
    double volume = 0.0;    // [m3] stored at the start
    double driving = 0.0;   // [m3] the running mean, used when useMean
    bool useMean = false;
    double inflow = 0.0;    // [m3/s]
    int innerSteps = 0;     // dt 60 / dTmin, truncated
    double innerSeconds = 60.0;  // dTmin [s]
    bool yearAboveZero = false;  // false: the volume stays
    bool overridden = false;     // the release is `overrideFlow` instead of the rule's
    double overrideFlow = 0.0;   // [m3/s]
    // Called after every inner step with the volume (changed in place by
    // what abstractions take) and the rule's driving value; null: none.
    const std::function<void(double& volume, double driving)>* serve = nullptr;
    // A lake's level-volume table (descending levels [m] and volumes [m3]);
    // null for a reservoir that is no lake.
    const std::vector<double>* lakeLevels = nullptr;
    const std::vector<double>* lakeVolumes = nullptr;
};
// The mean release [m3/s]. Per inner step: V += Qin dTmin (year above 0);
// f from the lookup (0 when not operating), or the override; above the
// table's top x[n] (V itself) a reservoir that is no lake releases Qin, a
// lake the top row's flow extended along the last segment, at least Qin
// once its level lies more than 0.5 m above the spill level (the level of
// x[n]); f capped by TargetCap > 0; V -= f dTmin (year above 0); a
// negative V reduces f by V / dTmin and keeps its deficit; f >= 0.
double TableRelease(const ReleaseInput& in);

// [m] of a lake above its spill level from which it releases at least its
// inflow.
inline constexpr double kSpillMargin = 0.5;

// y at x by linear interpolation in a table of descending x (and y): the
// bracketing pair, the first pair from x[1] > x on searched from entry 2;
// beyond the ends extrapolated along the end pair; a pair of equal x gives
// the lower entry's y.
double InterpolateDescending(const std::vector<double>& xs, const std::vector<double>& ys, double x);

// The nine balance terms, each in m3, mm and m3/s.
enum class Term { Qin, Qout, Irrig, QGW, ETR, PREC, dV, Abstr, Err };
inline constexpr int kTerms = 9;
using BalanceColumns = std::array<double, 3 * kTerms>;
inline double& M3(BalanceColumns& b, Term t) { return b[3 * static_cast<std::size_t>(t)]; }
inline double M3(const BalanceColumns& b, Term t) { return b[3 * static_cast<std::size_t>(t)]; }
// The mm (m3 / A 1000, 0 without area) and m3/s (m3 / seconds) columns
// from the m3 columns.
void FillBalanceUnits(BalanceColumns& b, double area, double seconds);

// The balance of a reservoir that is no lake for one routing time step of
// D seconds, given the release Q [m3/s] the rules ask for.
struct PlainBalance {
    double volume = 0.0;    // [m3] stored after the step
    double release = 0.0;   // [m3/s] limited to the water there
    double levelChange = 0.0;  // [m] dV / A
    BalanceColumns columns{};
};
// `volume` is the stored volume after irrigation and abstraction were
// taken (V = max(0, V - Irrig - Abstr)). Year not above 0 (the start-up
// passes): the volume stays and nothing is released. Else V += D Qin,
// Q D <= V, V -= D Q.
PlainBalance BalancePlainReservoir(double volume, double inflow, double irrigation, double abstraction,
                                   double release, double seconds, double area, bool yearAboveZero);

// An open channel between two reservoirs.
struct HydraulicConnection {
    int target = 0;          // code of the connected reservoir
    double width = 0.0;      // B [m]
    double bottom = 0.0;     // b [m a.s.l.]
    double length = 0.0;     // [m]
    double roughness = 0.0;  // K, Strickler [m^(1/3)/s]
};
// Reads the five keys of a connection block; false when one is missing.
bool ParseHydraulicConnection(const std::string& block, HydraulicConnection& connection);
// The flow [m3/s] from a reservoir at level L to the connected one at level
// T: K a r^(2/3) S^(1/2) with a = B d, r = a / (B + 2 d), the slope S the
// level difference over the length and d the higher level's depth above
// the bottom (a level at or below the bottom counts as the bottom);
// negative towards L; 0 with both at or below the bottom or equal levels.
double ConnectionFlow(double level, double targetLevel, const HydraulicConnection& connection);

// The mean flow [m3/s] over `innerSteps` steps of `innerSeconds` of a
// connected reservoir of `area` at `level` with inflow Qin, the connected
// level held: per inner step the level rises by the inflow and falls by Q;
// when it falls below the bottom from a start above it, Q gives back the
// water below the bottom; Q is reduced by a negative volume. Q may be
// negative (water from the connected reservoir).
struct ConnectionInput {
    const HydraulicConnection* connection = nullptr;
    double volume = 0.0;  // [m3]
    double level = 0.0;   // W [m] at the start
    double targetLevel = 0.0;
    double area = 0.0;    // [m2]
    double inflow = 0.0;  // [m3/s]
    int innerSteps = 0;
    double innerSeconds = 60.0;
    bool overridden = false;    // Q is `overrideFlow` instead of the channel's
    double overrideFlow = 0.0;  // [m3/s]
    // As in ReleaseInput, with V as driving value.
    const std::function<void(double& volume, double driving)>* serve = nullptr;
};
double ConnectionRelease(const ConnectionInput& in);

// The flow [m3/s] that an abstraction's rule allows for the driving value
// at the day: the lookup (above a volume-indexed table's top the top value
// of column c), capped when `referenceFlow` >= 0 (a linked abstraction) and
// TargetCap_c > 0: reference + flow <= TargetCap_c, at least 0.
double AbstractionRuleFlow(const RuleTable& table, int month, int day, double driving, double referenceFlow);

}  // namespace reservoir
