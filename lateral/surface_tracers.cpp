/*
 * Sizes and empties the per-tracer vectors of surface routing; Reset gives them one entry more
 * than there are tracers, so that a tracer's number, counted from 1, is its index.
 */
#include "lateral/surface_tracers.h"

void SurfaceTracers::Reset(size_t tracers)
{
    direct.assign(tracers + 1, nullptr);
    inter.assign(tracers + 1, nullptr);
    storage.assign(tracers + 1, nullptr);
    storageIndex.assign(tracers + 1, 0);
    storageOwned.clear();
    storageOwned.resize(tracers + 1);
    allStorageBorrowed = true;
    report.assign(tracers + 1, TracerMass{});
    keptAtHandOver.assign(tracers + 1, nullptr);
}

void SurfaceTracers::Clear()
{
    copy.clear();
    direct.clear();
    inter.clear();
    storage.clear();
    storageIndex.clear();
    storageOwned.clear();
    report.clear();
    rowSums.clear();
    keptAtHandOver.clear();
}
