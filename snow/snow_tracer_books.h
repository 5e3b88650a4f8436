// SnowTracerBooks: what the snow model (snow/snowmod.h) keeps to report its
// tracers' mass (schneemodellklasse::ReportTracerMass, frame/tracers.h):
//   held        the covers' tracer (glacier ice and firn and the glacier
//               storages hold none: their melt leaves at 0)
//   entered     the precipitation's, where the snow's input is the input's
//   / received  own value; else received from irrigation or interception;
//               the deposit of the deposition index enters at the
//               precipitation's value, the crowns' snow is received
//   given       with the covers' outflow
//   evaporated  an evaporating tracer with the water a cover loses other
//               than by its outflow (sublimation in the step, the
//               evapotranspiration model's snow evaporation outside it)
//   decayed     in the covers
// The cell loop books per row (MixTracers before a cell's step: decay and
// the precipitation mixed in; ReleaseTracers after it: the snow unloaded
// from the crowns and the deposit mixed in, the outflow's share;
// the change of each row's holdings in its `held`); the report adds the
// rows in order and counts what the covers hold (HeldTracerMass). Snow
// slides take the covers' tracer with the snow they move (`slides`, whose
// scratch grids are made with the tracers when the method has slides).
// Dynamic glaciers keep the snow of a cell's glacier part apart from its
// cover, and that snow takes the same precipitation once more: its tracer
// (`onGlacier`, per cell of the whole cell's area, so that a new glacier
// fraction leaves it whole; a concentration for an evaporating tracer)
// enters with that precipitation at the input's value, decays, and leaves
// with the part's snow melt into the glacier storages, which hold none:
// there it leaves the basin's account (GlacierPartTracers). A cell that is
// all glacier part has no open share (ReleaseTracers' `crowns`, the open
// share, is 0): no soil column takes the cover's outflow there, and the
// account weighs it with that share. It runs off where the part's melt
// does, so its tracer leaves the account with it, and the value handed on
// (to the interception after the snow, say) is 0.
#pragma once

#include <vector>

#include "frame/memory_handling.h"
#include "frame/tracer_mass_rows.h"
#include "snow/snow_slide_kernels.h"

struct SnowTracerBooks {
    std::vector<bool> fromOutside;   // per tracer: the input is the precipitation's own
    bool afterInterception = false;  // the interception's throughfall is the water
    bool bound = false;              // the interception's grids taken (at the first step)
    std::vector<double**> unload;    // per tracer: the value of the crowns' unloaded snow, or none
    std::vector<double> heldAtReport;  // per tracer; NaN before the first step
    TracerMassRows rows;
    std::vector<snowslide::SlideTracer> slides;  // tracer t at t - 1
    std::vector<Grid2D> slideScratch;            // two per tracer
    std::vector<double**> onGlacier;             // per tracer (t at t); none without dynamic glaciers
    std::vector<int> onGlacierEntries;           // their grid-table entries
    std::vector<Grid2D> onGlacierOwner;          // by grid-table entry
};
