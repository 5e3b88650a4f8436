// water_balance: the water balance of a run, per subbasin and for the
// basin: from the run's own water account where the run keeps one, else
// from its statistics files and, with channel routing or aquifer layers
// below the first, the routing state and the heads.
//
//   water_balance <folder> [<control file> [<control file of the first step>]]
//
// Reads the control file (default basin.ctl) in <folder>, prints the
// balance and writes it to <output directory>/water_balance.txt (the
// output directory is "DefaultOutputDirectory", relative to <folder>).
//
// From the water account. When "[output_interval]" holds
// "WriteWaterAccount = 1", the run wrote <output directory>/
// water_account.txt (app/basin_water_account.h), and the balance is taken
// from it alone, in m3 at full precision, from the start of the run (the
// account's first step holds the change since the start) to its end:
//
//   entered + from other subbasins
//     = evaporated + left the basin + to other subbasins + storage change
//       + residual
//
// entered, evaporated, left, from and to other subbasins are the sums over
// the parts' books and the steps, the storage change the sum of each
// part's change (shown per part). Water one part hands to another stays in
// the area and is no term, so a hand-over booked on one side only shows in
// the residual (as "hand-overs not matched" too); the basin's residual
// leaves out what moves between its subbasins, which must cancel. Each
// step's residual of each area must be within 1e-9 of the water that
// entered the area in that step, or 1e-9 mm over the area: the account's
// own closure, which only the rounding of adding cells and steps opens.
// Amounts are shown in mm over each area (from the account's rows in mm).
// Any run the account covers is balanced so: every sub-model, several soil
// sub-intervals, dynamic glaciers, data assimilation, orvanvco64; the first
// step's control file is not needed.
//
// From the statistics (the account off, or a run from before it). Amounts
// are mm over the area of a subbasin (the columns of the statistics files)
// and over the basin (the subbasins weighted by their area shares, the
// third header line):
//
//   precipitation + ice and firn melt
//     = real evapotranspiration + total runoff + storage change
//       + residual
//
// The balance runs from the end of the first step to the end of the run, so
// that every storage at both ends is a row of a statistics file; the fluxes
// are the sums of the rows of steps 2 to N. Its terms:
//   precipitation             the interpolated input of that name
//   ice and firn melt         the glacier melt of the snow model's static
//                             glaciers, weighted by the glacierized fraction
//   real evapotranspiration   the evapotranspiration model's cell total of
//                             transpiration, soil, interception and snow
//                             evaporation (layer 0 of its real values)
//   total runoff              the soil-water model's subbasin runoff, with
//                             the glacier runoff the snow model adds
//   storage change            snow cover (solid and liquid), interception
//                             (layer 0), soil profile, the two linear
//                             storages of direct runoff and interflow, the
//                             glacier storages
// Without a flow-time grid every subbasin has one flow-time zone, whose
// water reaches the linear storages of direct runoff and interflow in the
// step it is formed; with one (gridname::kFlowTimes) the water in the zones
// 2..maxzeit at both ends comes from the state file ("[unsatzon_model_v2]",
// and "[SurfaceRoutingModel]" with surface routing). A linear storage whose outflow is Q = e Q' + (1 - e) I
// (Q' the outflow of the step before, I the inflow, e = exp(-dt / k), k
// the recession constant) holds S = Q e / (1 - e) at the end of the step:
// the row of the statistics of direct runoff (interflow) is that Q. The
// glacier storages have no statistics of their own: their outflow is
// replayed from the melt statistics in the same way, from empty storages.
// A sub-model that is switched off holds no storage.
//
// The lateral models add their storages and, with channel routing, the
// flow between the subbasins:
//   surface routing           the surface water (its statistics of the
//                             surface storage); the linear storages of
//                             direct runoff and interflow are its own (its
//                             statistics of both, the soil-water model's
//                             recession constants); what it hands to the
//                             channels (its total runoff) leaves the
//                             subbasin when channel routing is off
//   groundwater               the first layer reaches down to the bottom of
//                             the soil profile, whose statistics hold its
//                             water; each layer below: its storage
//                             coefficient times the change of its heads
//                             (written at the end), less the sum of its
//                             balance grid over the steps (where a head
//                             stands below the layer's top the model stores
//                             with the first layer's coefficient, and the
//                             balance grid holds the difference)
//   channel routing           per subbasin its stretch's outflow (the
//                             routed discharge), the inflow from the
//                             stretches upstream (their routed discharge
//                             over their catchments), the abstractions
//                             taken from its reservoirs (the reservoir
//                             files; irrigation moves water within the
//                             subbasin), the water data assimilation set
//                             in them (their column Assim[m3]; the row
//                             "assimilation", an input, shown when a file
//                             books any), and the change of its
//                             channels and reservoirs from the routing
//                             state ("[routing_model_v2]" of the state
//                             file); the basin's outflow is the outlet's
//                             (the last description's). A channel's water
//                             is its delay lines' and, per sub-channel,
//                             the main channel's and the flood plain's
//                             linear storage, S = Q K / (1 - K) with the
//                             routing's own storage factor K, summed over
//                             the sub-intervals; the river water held for
//                             irrigation ("[routing_irrigation]", its first
//                             value per subbasin) counts with the channels
// Units: the routed discharge is mm per routing step over the catchment
// (or m3/s with the measure 1 of "[output_interval]"), the routing state
// mm over the catchment and m3 (reservoirs); the areas are those the
// routing keeps after the start-up (the descriptions' catchment areas,
// adjusted to the zone grid as the diagnostics log says), shared by the
// area shares of the statistics and the routed discharge.
// The routing state, the heads and the flow-time zones at the end of the
// first step come from a run of that step alone: a copy of the control
// file whose "[model_time]" ends where it starts (either form, read with
// the settings' own rules) and which writes into an output directory of its
// own (make_example_basin --complete writes first_step.ctl); its first
// row of the total runoff must be the run's.
//
// Further terms, each shown where it occurs:
//   deposition                snow methods 7, 9, 10, 11, 13 and 14: the
//                             snowfall the deposition index adds, the snow
//                             model's rain and snowfall less its input (the
//                             throughfall when interception runs before it,
//                             else the precipitation) and less the snow
//                             leaving the crowns
//   canopy snow               interception methods above 20: the change of
//                             the crowns' snow load, and its sublimation
//                             as a loss of its own; their statistics
//                             average over the open part of each subbasin
//                             (1 - the glacierized share of each cell) and
//                             are weighted back to the whole subbasin
//   base flow in transit      with the groundwater model: what it took from
//                             its first layer (the soil's water below the
//                             table) in the last step, which the soil draws
//                             only in its next step; the soil's statistics
//                             still hold it. Its `baseflow` grid [m/s]
//                             times the soil step, at the end of the run
//                             and of its first step (written with code 3)
//   river water from/to       river exchange both ways: what cells took
//   others                    from a channel whose water the balance counts
//                             in another subbasin (the stretch that routes
//                             the channel of the cell's `river_links`), from
//                             the sums of "river_infiltration" over the run
//                             and its first step (write code 10)
//
// The statistics give every step's value with three decimals (mm), so a
// balance over the rows of a run keeps their rounding: 2e-5 to 9e-5 of the
// precipitation on the example valleys. The bound, 0.1 % of the
// precipitation, leaves ten times that; a fault smaller than the bound
// shows only in the account.
//
// What the balance from the statistics cannot follow stops it (status 2,
// naming what to change; where no statistics hold the process, the message
// says that "WriteWaterAccount = 1" lets the balance follow it from the
// account): the soil-water or the evapotranspiration model switched off, a
// statistics file the balance needs with a code that writes nothing (1000
// or less) or not the zone values of every step (2001 or 4001); more than
// one soil sub-interval ("[soil_surface_groundwater_substeps]": the
// statistics of the soil water and the surface water hold the mean of the
// sub-intervals); grid rules of data assimilation; dynamic glaciers,
// glacier storages that start other than empty; the deposition index's
// snowfall in a basin with glacier cells; groundwater that crosses the
// borders of the subbasins (a flow control parameter other than 3), the
// soil's `baseflow` not written at the end (write code 3), heads of a lower
// layer not written at the end (write code 3), its balance grid not summed
// over the run (write code 10) or heads rounded in ASCII; river water taken
// across subbasins without the sums of "river_infiltration" (write code
// 10); a routing step other than the soil-water model's, inflows,
// abstractions or sums of tributaries (ZL, AL, SUMTRIB) in the routing
// descriptions, area factors other than 1; no control file of the first
// step, or one that runs more than the first step or writes into the run's
// output directory.
//
// Exit status: 0 balance written, every residual within its bound (from the
// account: every step's; from the statistics: 0.1 % of the precipitation);
// 1 a file could not be read or written, or holds what no run writes (an
// account or a statistics file that does not fit its header or the others,
// a recession constant that is not above 0); 2 wrong arguments, or a run
// whose balance the files cannot give (above); 3 balance written, and a
// residual of a subbasin or of the basin is beyond its bound (the first
// such column is named, from the account with its step).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "examples/water_balance/balance.h"

using namespace waterbalance;

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) return Usage("expected a run folder and optionally its control files");
    const std::string controlName = argc >= 3 ? argv[2] : "basin.ctl";
    std::optional<std::string> firstStep;
    if (argc == 4) firstStep = argv[3];
    if (!fs::is_directory(argv[1])) return Usage(std::string("no folder ") + argv[1]);
    try {
        return Run(argv[1], controlName, firstStep);
    } catch (const Stop& stop) {
        std::cerr << "water_balance: " << stop.message << "\n";
        return stop.status;
    } catch (const std::exception& error) {
        std::cerr << "water_balance: " << error.what() << "\n";
        return kStatusFile;
    }
}
