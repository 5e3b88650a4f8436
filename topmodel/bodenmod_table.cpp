#include "topmodel/bodenmod.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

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

// The values a row of the subbasin table takes (before its conversion).
struct RowRange {
    double least = -std::numeric_limits<double>::infinity();
    bool leastIncluded = true;
    double most = std::numeric_limits<double>::infinity();
    const char* text = "";
};

RowRange RangeOfRow(std::string_view name)
{
    constexpr double kAny = std::numeric_limits<double>::infinity();
    if (name == "SDini" || name == "SUZini" || name == "QBBini" || name == "SHmax" || name == "Pgrenz") {
        return {0.0, true, kAny, "of 0 or more"};
    }
    if (name == "QDsnow") return {0.0, true, 1.0, "from 0 to 1"};
    if (name == "Kkorr") return {0.0, false, kAny, "above 0"};
    return {};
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
        int code = 0;
        if (controlFile.ScanItem("%d", code) != 1) {
            fatal(log, err::kSoilModelSubbasinTable, kErrorHead, "error reading code[", last, "] for ", moduleName,
                  kTableHelp);
        }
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
    const bool isTkorr = std::string_view(name) == "Tkorr";
    const RowRange range = RangeOfRow(name);
    for (int i = 1; i <= n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (listed[k] < 1) {
            values[k] = values[k - 1];
            continue;
        }
        const int code = static_cast<int>(ranking.records[k].zoneCode);
        double value = 0.0;
        if (controlFile.ScanItem("%lf", value) != 1) {
            fatal(log, err::kSoilModelSubbasinTable, kErrorHead, "error reading ", name, "[", code, "] for ",
                  moduleName, kTableHelp, extraLineEnd ? "\n" : "");
        }
        // m divides the deficits: only a positive number is a recession.
        if (isM && !(value > 0.0)) {
            fatal(log, err::kSoilModelRecession, "recession parameter m for subbasin ", code, " is negative! (",
                  value, ")");
        }
        // The transmissivity enters a logarithm; no row takes an infinity.
        if (!std::isfinite(value) || (isTkorr && !(value > 0.0))) {
            fatal(log, err::kSoilModelSubbasinTable, kErrorHead, "[", kSoilModelSection, "] of ", controlFileName,
                  ": ", name, "[", code, "] for ", moduleName, " must be a finite number",
                  isTkorr ? " above 0" : "", " (read: ", value, ")");
        }
        // Storages, shares and thresholds no water store can take.
        if (!(value > range.least || (range.leastIncluded && value == range.least)) || value > range.most) {
            fatal(log, err::kSoilModelSubbasinTable, kErrorHead, "[", kSoilModelSection, "] of ", controlFileName,
                  ": ", name, "[", code, "] for ", moduleName, " must be a finite number ", range.text, " (read: ",
                  value, ")");
        }
        values[k] = convert(value, timeStep);
    }
    controlFile.SkipRestOfLine();
}
