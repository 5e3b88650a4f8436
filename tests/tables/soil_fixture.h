// Soil entries the soil lookup tests share: one-layer entries read through
// ReadEntry, the freezing curves built when a factor is given.
#pragma once

#include <string>

#include "tables/soil_table.h"

namespace soiltest {

// One layer of 0.1 m; `items` are added inside the braces.
inline SoilTableEntry Layer(double thetaRes, double thetaSat, double alpha, double n, double x = 0.0,
                            const std::string& items = "", int layers = 1)
{
    SoilTableEntry e(1);
    e.ReadEntry(nullptr, "1 layer method MultipleHorizons { layers = " + std::to_string(layers) +
                             "; ksat = 1e-5; theta_sat = " + std::to_string(thetaSat) +
                             "; theta_res = " + std::to_string(thetaRes) + "; alpha = " + std::to_string(alpha) +
                             "; Par_n = " + std::to_string(n) + "; thickness = 0.1;" + items + " }");
    if (x != 0.0) {
        for (int k = 1; k <= e.layers; ++k) e.BuildFreezingCurves(k, x);
    }
    return e;
}

// The loam: theta_r 0.078, theta_s 0.43, alpha 3.6 1/m, n 1.56, tau 0.5.
inline SoilTableEntry Loam(double x = 0.0, const std::string& items = "", int layers = 1)
{
    return Layer(0.078, 0.43, 3.6, 1.56, x, items, layers);
}

}  // namespace soiltest
