// Spin-up settings and hydrologic response units (HRUs):
// defaultini::CreateHRUs (settings/spinup.cpp), called once by the
// application after the settings are initialised (not in routing-only
// mode, and never by orvanvco64).
//
// Control-file section "[SpinUp]" (optional: without it there is no spin-up):
//   1        SpinUp-switch: 0 no spin-up (nothing more is read)
//   0        doTemperaturePreSpinUp: above 0 a temperature-only pre-run first
//   3        repeatCnt: repetitions of the model time range
//   2        numGrids: classified grids defining the HRUs; 0: the HRUs are
//            the codes of the standard grid HydrologicResponseUnits
//   landuse 1 lin          one line per classified grid: identifier,
//   slope_angle 5 sqrt     class width (above 0), transformation ("sqrt"
//                          anywhere in the word: classify sqrt(|v|))
//
// With classified grids a domain cell (zone grid not nodata, process region
// 0) whose first grid has a value gets, grid by grid until a grid is nodata
// there, the class floor(v / width) written "%04.0lf" plus an apostrophe:
// widths 100 and 10 with 250 and 37 give the HRU name "0002'0003'". Classes
// above 9999 stop the run (1031). Every name met first makes the next HRU
// (ids 1, 2, ... in row-major order of first appearance).
// With numGrids 0 the codes of HydrologicResponseUnits (written "%0.lf")
// are replaced by such ids in place: codes 17, 4, 17 give ids 1, 2, 1.
//
// Grids registered (counted as standard grids, output code 0):
//   HydrologicResponseUnits          the HRU id per cell (classified grids
//                                    only; file "All_HydrologicResponseUnits")
//   MasterHydrologicResponseUnits    the id at the first cell of each HRU,
//                                    nodata elsewhere
// Both are written once, relative to the output directory, in the model's
// grid format as "All_HydrologicResponseUnits" and
// "Master_HydrologicResponseUnits" (with classified grids) or
// MasterHydrologicResponseUnits (numGrids 0).
//
// The HRU list (frame/model_settings.h) starts with a placeholder of id 0.
// Errors thrown: 28 (control file), 17 (value or definition line), 11, 12
// (no free grid entry), 1030 (no HydrologicResponseUnits with numGrids 0),
// 1031 (class above 9999), and those of RequireOneOfThreeGrids.
#pragma once

#include <string>

#include "frame/model_settings.h"

// Classes above this stop the run.
inline constexpr double kMaxHruClass = 9999.0;

// One classified grid of "[SpinUp]".
struct HruDefinition {
    std::string identifier;
    double classWidth = 0.0;
    bool squareRoot = false;  // classify sqrt(|v|)
};

// The class of value v: floor(v / width), of sqrt(|v|) with `squareRoot`.
double HruClass(double value, const HruDefinition& definition);
// The class as it enters an HRU name: "%04.0lf" and an apostrophe.
std::string HruClassText(double hruClass);
