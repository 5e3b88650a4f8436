// Two per-layer moves of one computed column, on the solver's workspace:
// the transpiration taken out of the root layers (below the groundwater
// table from the groundwater layer downward to field capacity) and the
// tracers moved with the water of an internal step. Called once per internal
// step of every cell, so they stay inline: only the column solver's own unit
// (unsatzone/column_cell_kernel.cpp) includes this header.
#pragma once

#include <algorithm>

#include "unsatzone/column_cell_kernel.h"
#include "unsatzone/tracer_kernels.h"

namespace unsatkernels {

// Takes the transpiration u_k of the root layers out of the column; returns
// [m/s] what was actually taken.
inline double TakeTranspiration(ColumnCellWorkspace& ws, int roots, int g, double dt) noexcept
{
    double* theta = ws.theta.data();
    double* u = ws.transpiration.data();
    const double* dz = ws.dz.data();
    double taken = 0.0;
    for (int k = 1; k <= roots; ++k) {
        if (u[k] == 0.0) continue;
        if (k <= g) {
            theta[k] -= dt * u[k] / dz[k];
            if (theta[k] < 0.0) {
                // Emptied below zero: the top layer stops at 0, the others
                // at their residual content; the uptake shrinks by the
                // water that was missing.
                const double floor = k == 1 ? 0.0 : ws.thetaRes[k];
                u[k] -= (floor - theta[k]) * dz[k] / dt;
                theta[k] = floor;
            }
            taken += u[k];
            continue;
        }
        // Below the table: from the groundwater layer downward to field
        // capacity (that of layer g for every layer of the search).
        const double fc = ws.fieldCapacity[g];
        int j = g;
        double delta = dt * u[k] / dz[g];
        while (delta > 0.0 && j <= roots) {
            if (theta[j] - delta >= fc) {
                theta[j] -= delta;
                const double moved = delta * dz[j] / dt;
                u[j] += moved;
                u[k] -= moved;
                taken += moved;
                break;
            }
            if (theta[j] <= fc) break;
            const double give = theta[j] - fc;
            const double moved = give * dz[j] / dt;
            theta[j] = fc;
            u[j] += moved;
            u[k] -= moved;
            taken += moved;
            delta -= give;
            if (j + 1 <= ws.Capacity() && dz[j + 1] > 0.0 && dz[j + 1] != dz[j]) delta *= dz[j] / dz[j + 1];
            ++j;
        }
    }
    return taken;
}

// The tracers of one internal step after the water: the transport through
// the column, then the direct runoff's tracer out of the surface store, or
// with ponding the pond overflow's. A non-evaporating tracer's direct-runoff
// amounts add up over the internal steps of the sub-interval.
inline void MoveTracers(uztracer::ColumnTracers& tr, ColumnCellWorkspace& ws, int n, int g, int stepsLeft, double dt,
                        double D, double rd, double ri, double pumped, bool ponding, double pond,
                        double maxPond) noexcept
{
    uztracer::TracerColumn col;
    col.L = n;
    col.g = std::clamp(g, 1, n);
    col.thetaOld = ws.thetaOld.data();
    col.theta = ws.theta.data();
    col.thetaSat = ws.thetaSat.data();
    col.dz = ws.dz.data();
    col.q = ws.q.data();
    col.interflow = ws.interflow.data();
    col.baseflow = ws.draw.data();
    col.inflowBelow = ws.inflowBelow.data();
    col.riverIn = ws.riverIn.data();
    col.riverOut = ws.riverOut.data();
    col.z0 = ws.z[0];
    col.zL = ws.z[n];
    col.dt = dt;
    col.D = D;
    col.rd = rd;
    col.ri = ri;
    col.groundwaterModel = tr.groundwaterModel;
    col.stepsLeft = stepsLeft;
    col.pumped = pumped;
    uztracer::TracerTransport(col, tr.specs, tr.values, tr.count, tr.phi, tr.fpe);
    for (int t = 0; t < tr.count; ++t) {
        const uztracer::TracerRule& spec = tr.specs[t];
        double& v0 = tr.values[t].v[0];
        const double value = ponding ? uztracer::PondOverflowValue(v0, spec, pond, maxPond)
                                     : uztracer::DirectRunoffValue(v0, spec, rd, D);
        tr.directRunoff[t] = spec.evaporating ? value : tr.directRunoff[t] + value;
    }
}

}  // namespace unsatkernels
