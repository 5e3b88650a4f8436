#include "topmodel/bodenmod_kernels.h"

#include <cmath>

namespace topmodel {

double RecessionMinutes(double hours) noexcept { return hours < 0.001 ? 60.0 : hours * 60.0; }

double RecessionFactor(double stepMinutes, double recessionMinutes) noexcept
{
    return std::exp(-stepMinutes / recessionMinutes);
}

double AlphaPerStep(double alphaPerHour, double stepMinutes) noexcept { return alphaPerHour * stepMinutes / 60.0; }

double BypassThresholdPerStep(double hourlyThreshold, double stepMinutes) noexcept
{
    return hourlyThreshold * std::pow(stepMinutes / 60.0, 0.6);
}

double ConductivityPerStep(double metresPerSecond, double stepMinutes) noexcept
{
    return metresPerSecond * 60000.0 * stepMinutes;
}

double TransmissivityTerm(double stepMinutes, double tkorr, double meanIndex) noexcept
{
    return std::exp(std::log(60000000.0 * stepMinutes * tkorr) - meanIndex);
}

double SubbasinBaseflow(double q0, double meanDeficit, double m) noexcept { return q0 * std::exp(-meanDeficit / m); }

}  // namespace topmodel
