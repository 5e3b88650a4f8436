#include "topmodel/bodenmod.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "frame/checked_read.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/subbasin_code_line.h"
#include "topmodel/bodenmod_kernels.h"

// The soil model's section: its method and the table of subbasin
// parameters, range-checked and converted to the model step.

namespace {

constexpr const char* kErrorHead = "\n-----------------error------------\n";
constexpr const char* kTableHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and the "
    "largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";

// Conversions of the parameter rows (value, dt in minutes).
double Unchanged(double value, double) { return value; }
double Millimetres(double metres, double) { return metres * 1000.0; }
double Minutes(double hours, double) { return topmodel::RecessionMinutes(hours); }
double InterflowFactor(double hours, double dt)
{
    return topmodel::RecessionFactor(dt, topmodel::RecessionMinutes(hours));
}
double Alpha(double perHour, double dt) { return topmodel::AlphaPerStep(perHour, dt); }
double Pgrenz(double hourly, double dt) { return topmodel::BypassThresholdPerStep(hourly, dt); }

// The values a row of the subbasin table takes, before its conversion (dt:
// the step in minutes). Beyond what no store can take (a negative content,
// a share above 1), the bounds keep the converted values and the step's
// products finite: m is a length in metres (a kilometre is deeper than any
// soil; m x 1000 of 1e300 overflows); Tkorr scales a transmissivity of
// about 1e-7 m2/s, and above 1e6 the base-flow term of a step
// (6e7 x dt x Tkorr) leaves the doubles' range soon after (the start-up
// bounds it further by m, CheckTransmissivity); alpha per step
// is a share of the saturated zone's outflow, so at most 1; Rrueck, the
// factor of the capillary rise out of the interflow storage, takes at most
// that storage (above 1 it empties it below 0); SDini is a share of the
// available soil moisture.
ValueDomain DomainOfRow(std::string_view name, double dt)
{
    if (name == "m") return ValueDomain::Positive().AndAtMost(1000.0);
    if (name == "Tkorr") return ValueDomain::Positive().AndAtMost(1e6);
    if (name == "Kkorr") return ValueDomain::Positive();
    if (name == "SUZini" || name == "QBBini" || name == "SHmax" || name == "Pgrenz") return ValueDomain::NotNegative();
    if (name == "alpha") return ValueDomain::Between(0.0, 60.0 / dt);
    if (name == "SDini" || name == "QDsnow" || name == "Rrueck") return ValueDomain::Fraction();
    // The recession constants: below 0.001 h they take the default of 60 min;
    // above 1e6 h (a century) the share a step releases, 1 - exp(-dt / k),
    // comes close to the rounding of 1 and the store keeps its inflow
    // nowhere (at 1e16 steps it rounds to 0).
    return ValueDomain::AtMost(1e6);
}

}  // namespace

topmodel::SoilMethod bodenmodellklasse::ParseSoilMethod(int number)
{
    return number == 2 ? topmodel::SoilMethod::WithDelayedBaseflow : topmodel::SoilMethod::WithoutDelayedBaseflow;
}

void bodenmodellklasse::ReadSubbasinTable()
{
    const int n = ranking.zoneCount;
    std::vector<int> codes(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        codes[k] = static_cast<int>(ranking.records[k].zoneCode);
    }
    SubbasinCodeLine line(codes, ranking.codeToIndex);
    int last = 0;
    for (;;) {
        double read = 0.0;
        if (controlFile.ScanNumber(read) != 1) {
            fatal(log, err::kSoilModelSubbasinTable, kErrorHead, "error reading code[", last, "] for ", moduleName,
                  kTableHelp);
        }
        // A code is a whole number; one beyond the codes is "no code" below.
        const int code = CheckedWhole<int>(log, err::kSoilModelSubbasinTable,
                                           ValuePlace{controlFile.ControlPlaceFile(), std::string("[").append(kSoilModelSection).append("]")},
                                           "subbasin code", read, ValueDomain::WholeNumber());
        const SubbasinCodeLine::Result result = line.Add(code);
        if (result == SubbasinCodeLine::Result::NoSuchCode) {
            fatal(log, err::kSoilModelSubbasinTable, kErrorHead, "error! there is no code ", code, " (from ",
                  controlFileName, ") for a subbasin in ", moduleName, kTableHelp);
        }
        last = code;
        if (result == SubbasinCodeLine::Result::Done) break;
    }
    controlFile.SkipRestOfLine();
    const std::vector<int>& listed = line.Listed();

    SoilSubbasinParameters& p = parameters;
    ReadParameterRow(listed, "m", p.m, Millimetres, true);
    ReadParameterRow(listed, "Tkorr", p.Tkorr, Unchanged, false);
    ReadParameterRow(listed, "Kkorr", p.Kkorr, Unchanged, false);
    ReadParameterRow(listed, "k_ELS_QD", p.k_ELS_QD, Minutes, false);
    ReadParameterRow(listed, "SHmax", p.SHmax, Unchanged, false);
    ReadParameterRow(listed, "k_ELS_QI", p.interflowFactor, InterflowFactor, false);
    ReadParameterRow(listed, "k_ELS_QBB", p.k_ELS_QBB, Minutes, false);
    ReadParameterRow(listed, "alpha", p.alpha, Alpha, false);
    ReadParameterRow(listed, "QBBini", p.QBBini, Unchanged, false);
    ReadParameterRow(listed, "SUZini", p.SUZini, Unchanged, false);
    ReadParameterRow(listed, "SDini", p.SDini, Unchanged, false);
    ReadParameterRow(listed, "Pgrenz", p.Pgrenz, Pgrenz, false);
    ReadParameterRow(listed, "Rrueck", p.Rrueck, Unchanged, false);
    ReadParameterRow(listed, "QDsnow", p.QDsnow, Unchanged, false);
    // The interflow storage starts within its capacity: above it the
    // capillary rise takes more than the storage holds.
    const std::string file = controlFile.ControlPlaceFile();
    const std::string where = std::string("[").append(kSoilModelSection).append("]");
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const std::string code = std::to_string(static_cast<int>(ranking.records[k].zoneCode));
        CheckedOrder(log, err::kSoilModelSubbasinTable, ValuePlace{file, where}, "SUZini[" + code + "]", p.SUZini[k],
                     "SHmax[" + code + "]", p.SHmax[k]);
    }
    p.codes.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 1; i <= n; ++i) p.codes[static_cast<std::size_t>(i)] = codes[static_cast<std::size_t>(i)];
    // The delayed base-flow storage starts full with its method only.
    if (WithDelayedBaseflow()) state.delayedBaseflow = p.QBBini;
}

void bodenmodellklasse::ReadParameterRow(const std::vector<int>& listed, const char* name, std::vector<double>& values,
                                         double (*convert)(double, double), bool extraLineEnd)
{
    const int n = ranking.zoneCount;
    values.assign(static_cast<std::size_t>(n) + 1, 0.0);
    const bool isM = std::string_view(name) == "m";
    const ValueDomain domain = DomainOfRow(name, timeStep);
    const std::string file = controlFile.ControlPlaceFile();
    const std::string where = std::string("[").append(kSoilModelSection).append("]");
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (listed[k] < 1) {
            values[k] = values[k - 1];
            continue;
        }
        const int code = static_cast<int>(ranking.records[k].zoneCode);
        double value = 0.0;
        if (controlFile.ScanNumber(value) != 1) {
            fatal(log, err::kSoilModelSubbasinTable, kErrorHead, "error reading ", name, "[", code, "] for ",
                  moduleName, kTableHelp, extraLineEnd ? "\n" : "");
        }
        // m divides the deficits: only a positive number is a recession (a
        // nan or inf is no number of it at all: the domain test names it).
        const std::string key = std::string(name) + "[" + std::to_string(code) + "]";
        // The entry's text is the documented one; its place follows on a line
        // of its own.
        if (isM && std::isfinite(value) && !(value > 0.0)) {
            fatal(log, err::kSoilModelRecession, "recession parameter m for subbasin ", code, " is negative! (",
                  value, ")\n(", file, ", ", where, ", \"", key, "\")");
        }
        CheckedValue(log, err::kSoilModelSubbasinTable, ValuePlace{file, where}, key, value, domain);
        values[k] = convert(value, timeStep);
    }
    controlFile.SkipRestOfLine();
}

// The base flow Q0 exp(-S̄ / m) of a saturated subbasin (S̄ = 0) is Q0 per
// step. Beyond m, the depth over which the flow falls by a factor e, the
// explicit step drains more than the deficit it opens lets flow and the
// base flow swings without bound; so Q0 dt must stay within m.
void bodenmodellklasse::CheckTransmissivity(std::size_t s) const
{
    if (state.q0[s] <= parameters.m[s]) return;
    const double bound = parameters.m[s] * std::exp(state.meanIndex[s]) / (60000000.0 * timeStep);
    const std::string code = std::to_string(static_cast<int>(ranking.records[s].zoneCode));
    fatal(log, err::kSoilModelSubbasinTable, "error in control file ", controlFileName, ", [", kSoilModelSection,
          "]: \"Tkorr[", code, "]\" is ", parameters.Tkorr[s], "; its base flow of a saturated subbasin, Q0 = ",
          state.q0[s], " mm per step of ", timeStep, " min (mean topographic index ", state.meanIndex[s],
          "), must not exceed m = ", parameters.m[s], " mm: Tkorr at most ", bound);
}

void bodenmodellklasse::IntervalMismatch(const std::string& section, double interval, double runStep,
                                         const char* source) const
{
    const std::string of = source != nullptr ? source : std::string("the time interval of [") + kSoilModelSection + "]";
    // The user's file, not its preprocessed copy.
    constexpr std::string_view kCopy = ".intern";
    std::string_view file = controlFileName;
    if (file.ends_with(kCopy)) file.remove_suffix(kCopy.size());
    fatal(log, err::kTimeStepTooShort, "in [", section, "] of control file \"", file,
          "\": the time interval of ", interval, " min differs from the model time step of ", runStep, " min (", of,
          "); the soil model and the infiltration run once per model step, so their time interval must be that step");
}

std::optional<double> bodenmodellklasse::InfiltrationInterval(const std::string& section) const
{
    ControlFile file;
    if (!file.TryOpen(controlFileName)) return std::nullopt;
    std::optional<double> interval;
    if (file.SeekSection(nullptr, "[" + section + "]", SectionLookup::Optional)) {
        double on = 0.0;
        double minutes = 0.0;
        if (file.ScanNumber(on) == 1) {
            file.SkipRestOfLine();
            // The reader of the section reports a value it cannot take.
            if (on == 1.0 && file.ScanNumber(minutes) == 1 && minutes > 0.0 && minutes <= 1440.0) {
                interval = minutes;
            }
        }
    }
    file.TryClose();
    return interval;
}
