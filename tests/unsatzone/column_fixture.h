// Soil columns for the kernel tests of the unsaturated zone: the loam (theta_r
// 0.078, theta_s 0.43, alpha 3.6 1/m, n 1.56, tau 0.5, ksat 2.889e-6 m/s,
// maxratio 1000) in layers of one thickness, and a column of arrays for
// indices -m..n with its view.
#pragma once

#include <string>
#include <vector>

#include "tables/soil_table.h"
#include "unsatzone/unsatzon_kernels.h"

namespace columntest {

inline SoilTableEntry LoamLayers(int layers, double thickness)
{
    SoilTableEntry e(1);
    e.ReadEntry(nullptr, "1 loam method MultipleHorizons { layers = " + std::to_string(layers) +
                             "; ksat = 2.889e-6; theta_sat = 0.43; theta_res = 0.078; alpha = 3.6; Par_n = 1.56;"
                             " thickness = " + std::to_string(thickness) + "; maxratio = 1000; }");
    return e;
}

// The arrays of one column, layers of equal thickness below a surface at
// `surface` [m]; theta_r and theta_s of the loam.
struct Column {
    int m = 0;
    int n = 0;
    std::vector<double> thetaOld, thetaNew, theta, thetaRes, thetaSat, liquid, dz, z, psiOld, H, q, interflow,
        riverIn, riverOut;

    Column(int layers, double thickness, double surface = 0.0, int snowLayers = 0) : m(snowLayers), n(layers)
    {
        const size_t size = static_cast<size_t>(m + n + 1);
        for (auto* v : {&thetaOld, &thetaNew, &theta, &thetaRes, &thetaSat, &liquid, &dz, &z, &psiOld, &H, &q,
                        &interflow, &riverIn, &riverOut}) {
            v->assign(size, 0.0);
        }
        for (int k = -m; k <= n; ++k) {
            (*this)(thetaRes, k) = 0.078;
            (*this)(thetaSat, k) = 0.43;
            (*this)(dz, k) = thickness;
            (*this)(z, k) = surface - k * thickness;
            (*this)(liquid, k) = 1.0;
        }
    }

    double& operator()(std::vector<double>& v, int k) { return v[static_cast<size_t>(k + m)]; }

    // Sets theta_old, theta_new and theta of layer k.
    void SetTheta(int k, double value)
    {
        (*this)(thetaOld, k) = value;
        (*this)(thetaNew, k) = value;
        (*this)(theta, k) = value;
    }

    unsatkernels::SoilColumnView View(bool withLiquid = false)
    {
        unsatkernels::SoilColumnView v;
        v.m = m;
        v.n = n;
        v.thetaOld = thetaOld.data() + m;
        v.thetaNew = thetaNew.data() + m;
        v.theta = theta.data() + m;
        v.thetaRes = thetaRes.data() + m;
        v.thetaSat = thetaSat.data() + m;
        v.liquid = withLiquid ? liquid.data() + m : nullptr;
        v.dz = dz.data() + m;
        v.z = z.data() + m;
        v.psiOld = psiOld.data() + m;
        v.H = H.data() + m;
        v.q = q.data() + m;
        v.interflow = interflow.data() + m;
        v.riverIn = riverIn.data() + m;
        v.riverOut = riverOut.data() + m;
        return v;
    }
};

}  // namespace columntest
