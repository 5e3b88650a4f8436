// water_balance: the water balance of a run, per subbasin and for the
// basin, from the run's statistics files and, with channel routing or
// aquifer layers below the first, the routing state and the heads.
//
//   water_balance <folder> [<control file> [<control file of the first step>]]
//
// Reads the control file (default basin.ctl) in <folder>, the statistics
// files it names under its output directory ("DefaultOutputDirectory",
// relative to <folder>), prints the balance and writes it to
// <output directory>/water_balance.txt. Amounts are mm over the area of a
// subbasin (the columns of the statistics files) and over the basin (the
// subbasins weighted by their area shares, the third header line):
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
// What the balance cannot follow stops it (status 2, naming what to change):
// the soil-water or the evapotranspiration model switched off, a
// statistics file the balance needs with a code that writes nothing (1000
// or less) or not the zone values of every step (2001 or 4001), dynamic
// glaciers, glacier storages that start other than empty,
// snow held in the canopy (interception methods above 20); groundwater
// that crosses the borders of the subbasins (a flow control parameter
// other than 3), heads of a lower layer not
// written at the end (write code 3), its balance grid not summed over the
// run (write code 10) or heads rounded in ASCII; a routing step other than
// the soil-water model's, inflows, abstractions or sums of tributaries
// (ZL, AL, SUMTRIB) in the routing descriptions, area factors other than
// 1; no control file of the first step, or one that runs more than the first step or
// writes into the run's output directory.
//
// Exit status: 0 balance written, every residual within 0.1 % of the
// precipitation; 1 a file could not be read or written, or holds what no
// run writes (a statistics file that does not fit the others, a recession
// constant that is not above 0); 2 wrong arguments, or a run whose balance
// the files cannot give (above); 3 balance written, and a residual of a
// subbasin or of the basin is larger than 0.1 % of its precipitation (the
// first such column is named).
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
