// The tundra vegetation coupling of the unsaturated zone
// ("[ArcVegIntegration]" switch 1; a switch of 0 or below is off): the
// grids the soil-water model binds and registers for it, and the working
// arrays of its core. The operations are members of unsatzonmodellklasse
// (unsatzone/arcveg.cpp); the physics is unsatzone/arcveg_kernels.h.
//
// Start-up, in the constructor's order:
//   state set-up  "AVINHLP" (stack of 8 levels, 0 in the domain) and the
//                 grids "AVGDD", "AVINMAX7DAVG", "AVTDAVG", "AVINDAVG",
//                 "AVSNOWFREE", "AVSON" (0 in the domain), or with
//                 readgrid 1 or 3 read from their files (13: "AVINHLP"
//                 without 8 levels)
//   standard grids the multilayer settings' three ArcVeg counts must equal
//                 the land-use layers n_lu (1 and n_lu without multilayer
//                 land use), then "ArcVeg_Fraction_1..n", "ArcVeg_Biomass_1..n",
//                 "ArcVeg_Retrans_1..n" must exist (1400 with four texts);
//                 AVLUSEType must be one of the n_lu layers (1506)
//   after lakes   "AVPGP", "AVINSCAL" (levels 0..n_lu), "AVNMINTOT", "AVNMIN"
//                 (levels 0..5), 0 in the domain; one WARNING each when
//                 the snow storage (gridname::kSnowStorageTotal: every cell
//                 snow-free) or a silting-up
//                 grid (inundation 0) is missing
// Grids looked up: the air temperature [deg C] (heat transfer), the total snow storage
// [mm] (snow model), "DirectRunoffSiltingUp" or "SurfStorSiltingUp" [mm]
// (soil sealing), the excess ice per soil layer [mm], the
// elevation grid (entry 2) [m].
//
// End of every step (FinishTimeStep, first): RunArcVegCore. Inside the
// season window of Julian days the daily accumulators of every domain cell
// move on; on the first step after it "INFO: ArcVeg Core runs now", the C
// library's generator is reseeded with 1 and every domain cell whose soil
// is "isArcVegType" runs the core in row and column order on the main
// thread (so the draws do not depend on the thread count, but on the C
// library); the biomass change of layer AVLUSEType thickens the top
// AVLayerCnt soil layers ("geodetic_heads") and sets the elevation grid to
// the new surface. More growing periods than AVNumPGPs stop the run with
// "ArcVeg actual PGP <p>count is larger than allowed in the control file
// (AVNumPGPs = <n>)" (1505). Then the grids are written by their codes.
#pragma once

#include <vector>

#include "frame/grid_names.h"
#include "unsatzone/arcveg_kernels.h"

namespace avgrid {
// Grids of the coupling that only the soil-water model names.
inline constexpr const char* kHelper = "AVINHLP";
inline constexpr const char* kGdd = "AVGDD";
inline constexpr const char* kMax7DayMean = "AVINMAX7DAVG";
inline constexpr const char* kDayMeanTemperature = "AVTDAVG";
inline constexpr const char* kDayMeanInundation = "AVINDAVG";
inline constexpr const char* kSnowFreeDay = "AVSNOWFREE";
inline constexpr const char* kPeriods = "AVPGP";
inline constexpr const char* kInundationScaling = "AVINSCAL";
inline constexpr const char* kNitrogen = "AVNMIN";
inline constexpr const char* kNitrogenTotal = "AVNMINTOT";
inline constexpr const char* kSoilNitrogen = "AVSON";
inline constexpr const char* kExcessIce = gridname::kExcessIceFactor;
inline constexpr const char* kDirectRunoffSiltingUp = "DirectRunoffSiltingUp";
inline constexpr const char* kSurfStorSiltingUp = "SurfStorSiltingUp";

// The coupling's grids and stacks that a member of a hydrologic response
// unit takes from its master, with the ice-wedge depths.
inline constexpr const char* kHruGrids[] = {kExcessIce,    kHelper,   kGdd,      kMax7DayMean,   kDayMeanTemperature,
                                            kDayMeanInundation, kSnowFreeDay, kPeriods, kInundationScaling,
                                            kNitrogen,     kNitrogenTotal, kSoilNitrogen, gridname::kIceWedgeUpperDepth,
                                            gridname::kIceWedgeLowerDepth};
}  // namespace avgrid

struct ArcVegGrids {
    // Registered here.
    double*** helper = nullptr;              // AVINHLP, levels 0..8
    double** gdd = nullptr;                  // AVGDD [deg C d]
    double** max7DayMean = nullptr;          // AVINMAX7DAVG [mm]
    double** dayMeanTemperature = nullptr;   // AVTDAVG [deg C]
    double** dayMeanInundation = nullptr;    // AVINDAVG [mm]
    double** snowFreeDay = nullptr;          // AVSNOWFREE [Julian day]
    double** soilNitrogen = nullptr;         // AVSON
    double** periods = nullptr;              // AVPGP
    double*** inundationScaling = nullptr;   // AVINSCAL, levels 0..n_lu
    double** nitrogenTotal = nullptr;        // AVNMINTOT
    double*** nitrogen = nullptr;            // AVNMIN, levels 0..5
    // Bound: per land-use layer 1..n_lu (index 0 unused).
    std::vector<double**> fraction;
    std::vector<double**> biomass;
    std::vector<double**> retrans;
    // Looked up at start-up; null when absent.
    double** snowTotal = nullptr;            // [mm]
    double** inundation = nullptr;           // the silting-up grid [mm]
    bool inputsLookedUp = false;
    // The season window has been entered and the core has not run yet.
    bool seasonOpen = false;
    // Working arrays of the core, per land-use layer 0..n_lu.
    std::vector<arcveg::LayerParameters> layerParameters;
    std::vector<double> biomassOfCell;
    std::vector<double> retransOfCell;
    std::vector<double> biomassBefore;
    std::vector<double> scalingOfCell;
};
