/*
 * Pure conversions for reading the configuration: sizing the subbasin table, turning hours into
 * minutes, inverting kelsqlat, applying tuning lines and building the feature tag. The functions
 * keep no state between calls; results go back by return value or into the object passed in.
 */
#include "unsatzone/unsatzon_parameters.h"

#include <cstdlib>
#include <sstream>

void SubbasinParameters::Resize(int subbasins)
{
    // One entry more than there are subbasins, so a rank is the index itself: 3 subbasins give
    // entries 0 to 3. Earlier contents are overwritten with 0.
    const std::size_t n = static_cast<std::size_t>(subbasins) + 1;
    for (std::vector<double>* v :
         {&codes, &kelsqd, &kelsqi, &channelDensity, &inverseKelsqlat, &baseflowReduction, &snowRunoffFraction}) {
        v->assign(n, 0.0);
    }
}

// 0.5 h gives 30 min. The floor meets the conversion at its limit, 0.001 * 60 = 0.06, so the
// result has no jump and stays above zero.
double RecessionMinutes(double hours) noexcept { return hours >= 0.001 ? hours * 60.0 : 0.06; }

double InverseKelsqlat(double value) noexcept
{
    if (value < 0.0) return 0.0;
    if (value == 0.0) return std::numeric_limits<double>::infinity();
    return 1.0 / value;
}

namespace {

// The number after the first "=" (the whole text when there is none); 0
// when it does not begin with one.
double NumberAfterEquals(std::string_view line)
{
    const std::size_t equals = line.find('=');
    std::istringstream in(std::string(equals == std::string_view::npos ? line : line.substr(equals + 1)));
    double value = 0.0;
    if (!(in >> value)) value = 0.0;
    return value;
}

}  // namespace

bool ApplyTuningLine(std::string_view line, SolverTuning& tuning)
{
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    // The blank test above guarantees a character to find here, so the prefix length cannot be
    // npos.
    line.remove_prefix(line.find_first_not_of(" \t"));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A line with neither key changes nothing but still returns true, so it does not end the
    // block.
    if (line.find("max_error") != std::string_view::npos) {
        tuning.max_error = NumberAfterEquals(line);
    } else if (line.find("max_iterations") != std::string_view::npos) {
        tuning.max_iterations = NumberAfterEquals(line);
    }
    return true;
}

std::string FeatureTag(bool flowTimes, bool irrigation, int surfaceWaterInteraction, bool drainage, bool clay,
                       bool ponding)
{
    std::string tag;
    if (flowTimes) tag += "+ft,";
    if (irrigation) tag += "+ir,";
    if (surfaceWaterInteraction == 1) tag += "+srf1";
    if (surfaceWaterInteraction >= 2) tag += "+srf2,";
    if (drainage) tag += "+dr,";
    if (clay) tag += "+cl,";
    if (ponding) tag += "+po,";
    return tag;
}
