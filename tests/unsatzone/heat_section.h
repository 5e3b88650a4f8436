// The "[heat_transfer]" section of the soil-water model's test control
// files: switched on with the default constants of the heat solver.
#pragma once

#include <string>

namespace uzheat {

// `method` is the heat method; `thawStatistic` the thaw statistic's code
// ("0": none); the temperature stack, the thaw-depth grid and the
// liquid-share stack are written with the three write codes.
inline std::string HeatTransferSection(int method, const std::string& thawStatistic = "0", int temperatureCode = 0,
                                       int thawDepthCode = 0, int liquidShareCode = 0)
{
    std::string text = "[heat_transfer]\n1       switch\n" + std::to_string(method) + "       method\n0\n0\n";
    for (const char* v : {"12", "-0.007", "800", "1500", "0.58", "1e-10", "0.5562", "2.33", "4187", "1940", "2090",
                          "334000", "1000", "1.22", "0.5", "60", "1800", "1", "1"}) {
        text += std::string(v) + "\n";
    }
    return text + "temperature.txt\nthaw.stat " + thawStatistic + "\ntemper.stk\n" + std::to_string(temperatureCode) +
           "\nthaw.grd\n" + std::to_string(thawDepthCode) + "\nse.stk\n" + std::to_string(liquidShareCode) + "\n";
}

}  // namespace uzheat
