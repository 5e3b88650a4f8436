#include "routing/reservoir_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/checked_read.h"
#include "frame/model_date.h"

namespace reservoir {

namespace {

constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kHoursPerDay = 24;

std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos) break;
        const std::size_t end = line.find_first_of(" \t\r", at);
        tokens.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return tokens;
}

// A whole token as a finite number.
bool Number(const std::string& token, double& value) { return ParseNumberText(token, value) && std::isfinite(value); }

// Numbers one after another from the start of `text` as the checked reads
// scan them ("nan" is a number the caller's domain refuses); a value that
// is not a number and every value after it read as 0.
std::vector<double> NumbersFrom(std::string_view text, std::size_t count)
{
    std::vector<double> values(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        double value = 0.0;
        const std::size_t used = ScanNumberText(text, value);
        if (used == 0) break;
        values[i] = value;
        text.remove_prefix(used);
    }
    return values;
}

std::string Shown(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The checked reads' refusal of a rule value outside its domain, as the
// section's error ("\"<key>\" is <value>; it must be <domain>"); empty when
// the value lies in it. The reader raises it with the section's name.
std::string Refusal(const std::string& key, double value, const ValueDomain& domain)
{
    if (domain.Contains(value)) return {};
    return "\"" + key + "\" is " + NumberText(value) + "; it must be " + DescribeDomain(domain);
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// The values after the first "=" of a key line.
const char* AfterEquals(const std::string& line)
{
    const std::size_t eq = line.find('=');
    return eq == std::string::npos ? line.c_str() + line.size() : line.c_str() + eq + 1;
}

bool WindowIsEmpty(int start, int stop)
{
    for (int h = 0; h < kHoursPerDay; ++h) {
        if (stop < start ? (h >= start || h <= stop) : (start <= h && h <= stop)) return false;
    }
    return true;
}

bool DigitsOneToSeven(int64_t value)
{
    const std::string text = std::to_string(value);
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '7'; });
}


int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

namespace {

// The first line: the row count, then the column days (rising). False with
// the section's error set when it is not that.
bool ParseFirstLine(const std::string& text, RuleSection& section)
{
    RuleTable& t = section.table;
    const std::vector<std::string> first = Tokens(text);
    std::vector<double> numbers;
    for (const std::string& token : first) {
        double value = 0.0;
        if (!Number(token, value)) {
            section.error = "the first line \"" + text + "\" must hold only numbers (rows, then column days)";
            return false;
        }
        numbers.push_back(value);
    }
    if (numbers.empty()) {
        section.error = "the first line is empty (it holds the row count and the column days)";
        return false;
    }
    // Whole numbers, tested before their casts: the row count (0: no
    // table) and the day of the year from which each column applies.
    section.error = Refusal("rows", numbers[0], ValueDomain::Whole(0, 1e6));
    if (!section.error.empty()) return false;
    t.rows = static_cast<int>(numbers[0]);
    t.columns = numbers.size() <= 2 ? 1 : static_cast<int>(numbers.size()) - 1;
    const auto k = static_cast<std::size_t>(t.columns);
    t.days.assign(k + 1, 1);
    if (numbers.size() > 2) {
        for (std::size_t i = 1; i <= k; ++i) {
            section.error = Refusal("day of column " + std::to_string(i), numbers[i], ValueDomain::Whole(1, 366));
            if (!section.error.empty()) return false;
            t.days[i] = static_cast<int>(numbers[i]);
        }
        for (std::size_t i = 2; i <= k; ++i) {
            if (t.days[i] <= t.days[i - 1]) {
                section.error = "the column days must increase (day " + std::to_string(t.days[i]) + " after day " +
                                std::to_string(t.days[i - 1]) + ")";
                return false;
            }
        }
    }
    t.targetCap.assign(k + 1, -1.0);
    t.weekDays.assign(k + 1, -1);
    t.startHour.assign(k + 1, -1);
    t.stopHour.assign(k + 1, -1);
    return true;
}

// A reservoir's section without table rows: its hydraulic connection block.
void ReadConnectionBlock(const std::vector<std::string>& lines, std::size_t line, RuleSection& section)
{
    section.hydraulicConnection = line < lines.size() && lines[line].find("HydraulicConnection") != std::string::npos;
    for (std::size_t l = line; section.hydraulicConnection && l < lines.size() && !lines[l].empty(); ++l) {
        section.connectionBlock += lines[l] + "\n";
        if (lines[l].find('}') != std::string::npos) {
            section.connectionClosed = true;
            break;
        }
    }
}

// The table's rows from `line` on (blank lines skipped); `line` ends behind
// the last one. False with the section's error set on a bad row.
bool ParseTableRows(const std::vector<std::string>& lines, std::size_t& line, RuleSection& section)
{
    RuleTable& t = section.table;
    const auto k = static_cast<std::size_t>(t.columns);
    const auto n = static_cast<std::size_t>(t.rows);
    t.index.assign(n + 1, 0.0);
    t.values.assign(k + 1, std::vector<double>(n + 1, 0.0));
    for (std::size_t j = 1; j <= n; ++j) {
        while (line < lines.size() && IsBlank(lines[line])) ++line;
        if (line >= lines.size() || lines[line].find('[') != std::string::npos) {
            section.error = "the section ends after " + std::to_string(j - 1) + " of its " + std::to_string(n) +
                            " rows";
            return false;
        }
        const std::vector<double> row = NumbersFrom(lines[line].c_str(), k + 1);
        t.index[j] = row[0];
        for (std::size_t i = 1; i <= k; ++i) t.values[i][j] = row[i];
        // The table is searched and interpolated along its first column,
        // and its flows are taken out of the water: a column that does not
        // rise, or a flow below 0 or no number, would make or lose water.
        const std::string where = "row " + std::to_string(j) + " \"" + lines[line] + "\"";
        if (!std::isfinite(row[0])) {
            section.error = where + ": the first column is no finite number";
            return false;
        }
        if (j > 1 && !(row[0] > t.index[j - 1])) {
            section.error = where + ": the first column must rise from row to row (" + Shown(row[0]) +
                            " after " + Shown(t.index[j - 1]) + ")";
            return false;
        }
        for (std::size_t i = 1; i <= k; ++i) {
            if (!(row[i] >= 0.0) || !std::isfinite(row[i])) {
                section.error = where + ": the flow " + Shown(row[i]) + " of column " + std::to_string(i) +
                                " must be 0 or above and finite";
                return false;
            }
        }
        ++line;
    }
    return true;
}

// Key lines from `line` up to the section's end; false with the section's
// error set on a value outside its domain. TargetCap caps when above 0
// (any finite number); WeekDays, start_hour and stop_hour are whole
// numbers (-1: not given), tested before their casts.
bool ReadKeyLines(const std::vector<std::string>& lines, std::size_t line, RuleSection& section)
{
    RuleTable& t = section.table;
    const auto k = static_cast<std::size_t>(t.columns);
    const ValueDomain weekDays = ValueDomain::Whole(-1, 1e15);
    const ValueDomain hour = ValueDomain::Whole(-1, 1e9);
    const auto checked = [&](const char* key, const char* values) {
        std::vector<double> read = NumbersFrom(values, k);
        const ValueDomain domain = std::strcmp(key, "TargetCap") == 0 ? ValueDomain::Finite()
                                   : std::strcmp(key, "WeekDays") == 0 ? weekDays
                                                                      : hour;
        for (std::size_t i = 1; i <= k && section.error.empty(); ++i) {
            section.error = Refusal(std::string(key) + " of column " + std::to_string(i), read[i - 1], domain);
        }
        return read;
    };
    for (; line < lines.size(); ++line) {
        const std::string& text = lines[line];
        if (text.find('[') != std::string::npos || text.empty()) break;
        const char* values = AfterEquals(text);
        if (text.find("TargetCap") != std::string::npos) {
            const std::vector<double> caps = checked("TargetCap", values);
            if (!section.error.empty()) return false;
            for (std::size_t i = 1; i <= k; ++i) t.targetCap[i] = caps[i - 1];
        } else if (text.find("WeekDays") != std::string::npos) {
            const std::vector<double> days = checked("WeekDays", values);
            if (!section.error.empty()) return false;
            for (std::size_t i = 1; i <= k; ++i) t.weekDays[i] = static_cast<int64_t>(days[i - 1]);
        } else if (text.find("start_hour") != std::string::npos) {
            const std::vector<double> hours = checked("start_hour", values);
            if (!section.error.empty()) return false;
            for (std::size_t i = 1; i <= k; ++i) t.startHour[i] = static_cast<int>(hours[i - 1]);
        } else if (text.find("stop_hour") != std::string::npos) {
            const std::vector<double> hours = checked("stop_hour", values);
            if (!section.error.empty()) return false;
            for (std::size_t i = 1; i <= k; ++i) t.stopHour[i] = static_cast<int>(hours[i - 1]);
        } else if (text.find("TableIndex") != std::string::npos) {
            t.flowIndexed = std::strstr(values, "Flow") != nullptr;
        }
    }
    return true;
}

// Columns that will not operate as their owner expects.
void WarnAboutColumns(RuleSection& section, RuleOwner owner)
{
    const RuleTable& t = section.table;
    const auto k = static_cast<std::size_t>(t.columns);
    for (std::size_t i = 1; i <= k; ++i) {
        const std::string column = "column " + std::to_string(i);
        if (t.weekDays[i] != -1 && !DigitsOneToSeven(t.weekDays[i])) {
            section.warnings.push_back(column + ": WeekDays " + std::to_string(t.weekDays[i]) +
                                       " holds digits outside 1 to 7");
        }
        if (owner == RuleOwner::Abstraction) {
            if (t.weekDays[i] == -1) {
                section.warnings.push_back(column + " has no \"WeekDays\": it operates on Mondays only");
            }
            if (WindowIsEmpty(t.startHour[i], t.stopHour[i])) {
                section.warnings.push_back(column + " operates at no hour (start_hour " +
                                           std::to_string(t.startHour[i]) + ", stop_hour " +
                                           std::to_string(t.stopHour[i]) + ")");
            }
        }
    }
}

}  // namespace

RuleSection ParseRuleSection(const std::vector<std::string>& lines, RuleOwner owner)
{
    RuleSection section;
    RuleTable& t = section.table;
    if (lines.empty()) {
        section.error = "the section holds no first line";
        return section;
    }
    if (!ParseFirstLine(lines[0], section)) return section;

    std::size_t line = 1;
    if (t.rows < 1) {
        t.rows = 0;
        if (owner == RuleOwner::Reservoir) {
            ReadConnectionBlock(lines, line, section);
            return section;
        }
    }
    if (!ParseTableRows(lines, line, section)) return section;
    if (!ReadKeyLines(lines, line, section)) return section;
    if (owner == RuleOwner::Reservoir && t.rows == 1 && !t.flowIndexed) {
        section.error = "a volume-indexed reservoir table needs at least two rows";
        return section;
    }
    WarnAboutColumns(section, owner);
    ComputeSlopes(t);
    return section;
}

void ComputeSlopes(RuleTable& t)
{
    const auto n = static_cast<std::size_t>(std::max(t.rows, 0));
    const auto k = static_cast<std::size_t>(t.columns);
    t.slopes.assign(k + 1, std::vector<double>(n + 1, 0.0));
    for (std::size_t i = 1; i <= k && i < t.values.size(); ++i) {
        for (std::size_t j = 1; j < n; ++j) {
            const double dx = t.index[j + 1] - t.index[j];
            const double dy = t.values[i][j + 1] - t.values[i][j];
            const double numerator = t.flowIndexed ? dx : dy;
            const double denominator = t.flowIndexed ? dy : dx;
            t.slopes[i][j] = denominator != 0.0 ? numerator / denominator : 0.0;
        }
    }
}

int DayOfYear(int month, int day)
{
    int doy = day;
    for (int m = 1; m < month && m <= 12; ++m) doy += kMonthDays[static_cast<std::size_t>(m - 1)];
    return doy;
}

ColumnWeight RuleColumn(const RuleTable& t, int doy)
{
    const int k = t.columns;
    if (k <= 1 || doy <= t.days[1]) return {1, 1.0};
    int c = k;
    for (int i = 2; i <= k; ++i) {
        if (t.days[static_cast<std::size_t>(i)] >= doy) {
            c = i;
            break;
        }
    }
    const double from = t.days[static_cast<std::size_t>(c - 1)];
    const double to = t.days[static_cast<std::size_t>(c)];
    return {c, (doy - from) / (to - from)};
}

double Blend(const std::vector<std::vector<double>>& columns, ColumnWeight cw, int j)
{
    const auto jj = static_cast<std::size_t>(j);
    const auto c = static_cast<std::size_t>(cw.column);
    if (cw.column <= 1) return columns[1][jj];
    return (1.0 - cw.weight) * columns[c - 1][jj] + cw.weight * columns[c][jj];
}

double VolumeIndexedLookup(const RuleTable& t, ColumnWeight cw, double v)
{
    const int n = t.rows;
    if (n < 2 || v <= t.index[1]) return 0.0;
    for (int j = n - 1; j >= 1; --j) {
        const double x = t.index[static_cast<std::size_t>(j)];
        if (v > x) return Blend(t.values, cw, j) + (v - x) * Blend(t.slopes, cw, j);
    }
    return 0.0;
}

double FlowIndexedLookup(const RuleTable& t, ColumnWeight cw, double v)
{
    const int n = t.rows;
    if (n < 2) return 0.0;
    for (int j = n - 1; j >= 1; --j) {
        const double y = Blend(t.values, cw, j);
        if (v > y) return t.index[static_cast<std::size_t>(j)] + (v - y) * Blend(t.slopes, cw, j);
    }
    return 0.0;
}

int Weekday(int year, int month, int day, int hour, int minute, double hourShift, bool subHourly)
{
    const int64_t minutes = UtcDayNumber(year, month, day) * 1440 +
                            static_cast<int64_t>(hour - static_cast<int>(hourShift)) * 60 +
                            (subHourly ? minute : 0);
    const int64_t days = FloorDiv(minutes, 1440);
    // 1970-01-01 was a Thursday (4).
    const int64_t sinceMonday = days + 3 - 7 * FloorDiv(days + 3, 7);
    return static_cast<int>(sinceMonday) + 1;
}

bool Operates(const RuleTable& t, int column, RuleOwner owner, int year, int month, int day, int hour, int minute,
              double hourShift, bool subHourly)
{
    if (month < 1) return false;
    const auto c = static_cast<std::size_t>(column);
    const int64_t weekDays = t.weekDays[c];
    if (owner == RuleOwner::Reservoir && weekDays == -1) return true;
    const char digit = static_cast<char>('0' + Weekday(year, month, day, hour, minute, hourShift, subHourly));
    if (std::to_string(weekDays).find(digit) == std::string::npos) return false;
    const int start = t.startHour[c];
    const int stop = t.stopHour[c];
    return stop < start ? (hour >= start || hour <= stop) : (start <= hour && hour <= stop);
}

int RunningMeanWindow(int useRunningAverage, double stepMinutes)
{
    const int window = stepMinutes > 0.0 ? static_cast<int>(useRunningAverage * 60.0 / stepMinutes) : 1;
    return std::max(1, window);
}

double TableRelease(const ReleaseInput& in)
{
    if (in.innerSteps < 1 || in.table == nullptr) return 0.0;
    const RuleTable& t = *in.table;
    const double dT = in.innerSeconds;
    const auto c = static_cast<std::size_t>(in.cw.column);
    const double cap = t.rows > 0 ? t.targetCap[c] : -1.0;
    const double top = t.rows > 0 ? t.index[static_cast<std::size_t>(t.rows)] : 0.0;
    const bool lake = in.lakeLevels != nullptr && in.lakeVolumes != nullptr;
    const double spill = lake ? InterpolateDescending(*in.lakeVolumes, *in.lakeLevels, top) : 0.0;
    double V = in.volume;
    double mean = 0.0;
    for (int s = 1; s <= in.innerSteps; ++s) {
        if (in.yearAboveZero) V += in.inflow * dT;
        const double driving = in.useMean ? in.driving : V;
        double f = 0.0;
        if (in.overridden) {
            f = in.overrideFlow;
        } else if (t.rows < 1) {
            f = 0.0;
        } else if (t.flowIndexed) {
            f = in.operating ? FlowIndexedLookup(t, in.cw, driving) : 0.0;
        } else if (V > top && in.lakeLevels != nullptr && in.lakeVolumes != nullptr) {
            f = Blend(t.values, in.cw, t.rows) + (V - top) * Blend(t.slopes, in.cw, t.rows - 1);
            if (InterpolateDescending(*in.lakeVolumes, *in.lakeLevels, V) > spill + kSpillMargin) {
                f = std::max(in.inflow, f);
            }
        } else if (V > top) {
            f = in.inflow;
        } else {
            f = in.operating ? VolumeIndexedLookup(t, in.cw, driving) : 0.0;
        }
        if (cap > 0.0) f = std::min(f, cap);
        if (in.yearAboveZero) V -= f * dT;
        if (V < 0.0) f += V / dT;
        f = std::max(0.0, f);
        mean += f / in.innerSteps;
        if (in.serve != nullptr) (*in.serve)(V, in.useMean ? in.driving : V);
    }
    return mean;
}

double InterpolateDescending(const std::vector<double>& xs, const std::vector<double>& ys, double x)
{
    const std::size_t n = std::min(xs.size(), ys.size());
    if (n < 2) return n == 1 ? ys[0] : 0.0;
    std::size_t lo = 0;
    std::size_t hi = 1;
    if (xs[1] > x && n > 2) {
        hi = 2;
        while (hi < n - 1 && xs[hi] > x) ++hi;
        lo = hi - 1;
    }
    const double range = xs[lo] - xs[hi];
    if (range == 0.0) return ys[hi];
    return ((x - xs[hi]) * ys[lo] + (xs[lo] - x) * ys[hi]) / range;
}

void FillBalanceUnits(BalanceColumns& b, double area, double seconds)
{
    for (std::size_t t = 0; t < static_cast<std::size_t>(kTerms); ++t) {
        const double m3 = b[3 * t];
        b[3 * t + 1] = area > 0.0 ? m3 / area * 1000.0 : 0.0;
        b[3 * t + 2] = seconds > 0.0 ? m3 / seconds : 0.0;
    }
}

PlainBalance BalancePlainReservoir(double volume, double inflow, double irrigation, double abstraction,
                                   double release, double seconds, double area, bool yearAboveZero)
{
    PlainBalance out;
    double V = volume;
    // The start-up passes keep the volume: they release nothing either, or
    // the channels below would start with water the basin does not have.
    double Q = yearAboveZero ? release : 0.0;
    if (yearAboveZero) V += seconds * inflow;
    if (Q * seconds > V) Q = seconds > 0.0 ? V / seconds : 0.0;
    if (yearAboveZero) V -= seconds * Q;
    out.volume = V;
    out.release = Q;
    BalanceColumns& b = out.columns;
    b.fill(0.0);
    M3(b, Term::Qin) = seconds * inflow;
    M3(b, Term::Qout) = seconds * Q;
    M3(b, Term::Irrig) = irrigation;
    M3(b, Term::Abstr) = abstraction;
    M3(b, Term::dV) = M3(b, Term::Qin) - irrigation - abstraction - M3(b, Term::Qout);
    if (area > 0.0 && yearAboveZero) out.levelChange = M3(b, Term::dV) / area;
    FillBalanceUnits(b, area, seconds);
    return out;
}

bool ParseHydraulicConnection(const std::string& block, HydraulicConnection& c)
{
    const auto value = [&](const char* key, double& out) {
        const std::size_t at = block.find(key);
        if (at == std::string::npos) return false;
        const std::size_t equals = block.find('=', at);
        if (equals == std::string::npos) return false;
        return ScanNumberText(std::string_view(block).substr(equals + 1), out) > 0;
    };
    double target = 0.0;
    const bool complete = value("TargetReservoir", target) && value("ChannelWidth", c.width) &&
                          value("ChannelBottom", c.bottom) && value("ChannelLength", c.length) &&
                          value("RoughnessCoeff", c.roughness);
    // A code that is no whole number in range is no reservoir's (and the
    // cast would be undefined).
    if (!ValueDomain::Whole(-1e9, 1e9).Contains(target)) return false;
    c.target = static_cast<int>(target);
    return complete;
}

double ConnectionFlow(double L, double T, const HydraulicConnection& c)
{
    const double b = c.bottom;
    const auto strickler = [&](double depth, double slope) {
        const double a = c.width * depth;
        const double wetted = c.width + 2.0 * depth;
        const double r = wetted > 0.0 ? a / wetted : 0.0;
        return c.roughness * a * std::pow(r, 2.0 / 3.0) * std::sqrt(slope);
    };
    if (c.length <= 0.0 || (L <= b && T <= b)) return 0.0;
    const double upper = std::max(L, b);
    const double lower = std::max(T, b);
    if (upper > lower) return strickler(upper - b, (upper - lower) / c.length);
    if (lower > upper) return -strickler(lower - b, (lower - upper) / c.length);
    return 0.0;
}

double ConnectionRelease(const ConnectionInput& in)
{
    if (in.innerSteps < 1 || in.connection == nullptr) return 0.0;
    const double b = in.connection->bottom;
    const double dt = in.innerSeconds;
    double V = in.volume;
    double L = in.level;
    double mean = 0.0;
    for (int s = 1; s <= in.innerSteps; ++s) {
        const double filled = V + in.inflow * dt;
        if (in.area > 0.0) L += in.inflow * dt / in.area;
        double Q = in.overridden ? in.overrideFlow : ConnectionFlow(L, in.targetLevel, *in.connection);
        if (in.area > 0.0) L -= Q * dt / in.area;
        if (L < b && in.level > b) {
            Q -= (b - L) * in.area / dt;
            L = b;
        }
        V = filled - Q * dt;
        if (V < 0.0) Q += V / dt;
        mean += Q / in.innerSteps;
        if (in.serve != nullptr) (*in.serve)(V, V);
    }
    return mean;
}

double AbstractionRuleFlow(const RuleTable& t, int month, int day, double driving, double referenceFlow)
{
    if (t.rows < 1) return 0.0;
    const ColumnWeight cw = RuleColumn(t, DayOfYear(month, day));
    const auto c = static_cast<std::size_t>(cw.column);
    double flow = 0.0;
    if (t.flowIndexed) {
        flow = FlowIndexedLookup(t, cw, driving);
    } else if (driving > t.index[static_cast<std::size_t>(t.rows)]) {
        flow = t.values[c][static_cast<std::size_t>(t.rows)];
    } else {
        flow = VolumeIndexedLookup(t, cw, driving);
    }
    const double cap = t.targetCap[c];
    if (referenceFlow >= 0.0 && cap > 0.0 && referenceFlow + flow > cap) flow = std::max(0.0, cap - referenceFlow);
    return flow;
}

}  // namespace reservoir
