// The land-use layer and parameter grids: what the settings object keeps of
// them. The operations are members of defaultini (settings/landuse_grids.cpp).
//
// Start-up (state 13 and 14 of the settings):
//   MakeLanduseLayerGrids            "landuse1".."landuseL" from the land-use
//                                    grid and the multilayer table
//   generateMultiLayerParameterGrids per layer l the grids below, found by
//                                    name (read from a file: kept with their
//                                    values) or registered in the first free
//                                    entry (file name = grid name, output
//                                    code 0, holding 0); then filled for the
//                                    start date from the land-use table
// Grids (per layer l unless noted, name + l):
//   root_depth [m], vegetation_coverage_degree [-], leaf_area_index
//   [m²/m²], SurfaceCanopyResistance [s/m], SurfaceIntercepResistance [s/m],
//   RoughnessLength [m], VegetationStart, VegetationStop [day of year],
//   VegetationDuration [steps]; layer 1 only, without number: albedo [-]
//   (must be read as a standard or variable grid) and
//   SurfaceEvaporationResistance [s/m]. With the vegetation-coupling lists of
//   the first multilayer entry: ArcVeg_Fraction_, ArcVeg_Biomass_,
//   ArcVeg_Retrans_ + l, which must exist; cells below 0 take the entry's
//   initial value and the grid is then written once as "<output>.filled".
// An entry's "useInternalParameters" decides which parameters the table
// supplies; a '0' keeps the grid as read.
//
// Every step (UpdateLanduseParameterGrids): at the end of a day the
// parameters follow the table for the step's date, the vegetation period is
// tested and the table-wide reset and write days of the balance vegetation
// period mark every named grid; in every step VegetationDuration counts the
// steps inside the period.
//
// Dynamic phenology (entries of methods 3 to 6; settings/phenology.cpp):
// per layer SumOfForcingUnits, Pheno_start, SumOfChillingUnits,
// FStar_ForcingThreshold + l and, for methods 5 and 6, the stack
// MultipleStartTimes + l (levels 0..Nmax, output code 0, written by
// DeleteModule as "<file name>_End" in the output directory); not per layer
// TemperatureAVG, StartDayOfLeaveFall and TemperatureMOVAVG7 (8 levels).
// Looked up at the first update: temperature (required) and
// MeanThetaInRootZone (optional, water stress).
//
// Errors thrown: 12 (albedo missing, no free grid-table entry), 33 (a
// vegetation-coupling grid missing; temperature missing with phenology;
// in orvanvco64 soil_storage or available_soil_moisture missing), 150
// and 152 (a table lookup for a cell), 155 (MultipleStartTimes + l exists
// but is no stack of Nmax + 1 levels).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/model_date.h"
#include "settings/phenology_kernels.h"

// The grids of one vegetation layer; data pointers and grid-table entries.
struct LanduseLayerGridSet {
    double** rootDepth = nullptr;           // [m]
    double** vcf = nullptr;                 // [-]
    double** lai = nullptr;                 // [m²/m²]
    double** rsc = nullptr;                 // [s/m]
    double** rsInterception = nullptr;      // [s/m]
    double** z0 = nullptr;                  // [m]
    double** vegetationStart = nullptr;     // day of year, -1 not begun, 0 no period
    double** vegetationStop = nullptr;      // day of year, -1 not ended
    double** vegetationDuration = nullptr;  // [steps]
    // Fraction, biomass and retranslocation of the vegetation coupling;
    // null where the first multilayer entry gives no list.
    std::array<double**, 3> coupling{};
    std::array<int, 3> couplingIndex{};
    // Entries of root depth .. vegetation duration, in the order above.
    std::array<int, 9> indices{};

    // Dynamic phenology (settings/phenology.cpp); null without it.
    double** sumOfForcingUnits = nullptr;   // [-]
    double** phenoStart = nullptr;          // [day of year], -1 while undetermined
    double** sumOfChillingUnits = nullptr;  // [-]
    double** fStar = nullptr;               // [-] forcing needed for the start
    double*** multipleStartTimes = nullptr; // [row][column][0..Nmax] fix-point days; methods 5 and 6 only
    int multipleStartTimesIndex = 0;        // its grid-table entry
};

struct LanduseParameterGrids {
    std::vector<LanduseLayerGridSet> layers;  // [layer - 1]; empty without layer grids
    double** albedo = nullptr;                // [-] layer 1
    double** surfaceEvaporationResistance = nullptr;  // [s/m] layer 1
    int albedoIndex = 0;
    int surfaceEvaporationResistanceIndex = 0;
    ModelDate lastUpdate;     // date of the last daily update; none before it
    int largestFixPointCount = 0;  // Nmax over the land-use table
    std::vector<int> made;         // entries registered here (layer and parameter grids)

    // Dynamic phenology: some entry has method 3 to 6 (`phenology`), some
    // entry method 5 or 6 (`fixPointStacks`).
    bool phenology = false;
    bool fixPointStacks = false;
    std::vector<std::optional<DynamicPhenology>> methods;  // by land-use entry; none for the other methods
    double** temperatureAvg = nullptr;        // [deg C] mean of the day's steps so far
    double** temperatureMovAvg7 = nullptr;    // [deg C] mean of the last (up to) seven days
    double*** movAvg7Levels = nullptr;        // levels 1..7 the daily means, level 0 the cold-day counter
    double** startDayOfLeaveFall = nullptr;   // [day of year], 0 while leaf fall has not begun
    int temperatureAvgIndex = 0;
    int temperatureMovAvg7Index = 0;
    int movAvg7LevelsIndex = 0;  // the entry of the levels: TemperatureMOVAVG7's, or their own beside a plain grid
    int startDayOfLeaveFallIndex = 0;
    // Found at the first update: temperature and, optional,
    // MeanThetaInRootZone (null without it or without stress).
    bool inputsBound = false;
    const double* const* temperature = nullptr;  // [deg C]
    const double* const* meanTheta = nullptr;
    int callsToday = 0;   // updates since the last day's end
    bool stateCarried = false;  // a continued run read the phenology's grids from carried_state.bin
    int daysInMean = 0;   // days in the seven-day mean, at most 7
    // Stacks made here: the fix-point stacks of new MultipleStartTimes
    // grids and the levels of TemperatureMOVAVG7.
    std::vector<Stack3D> stacks;
    // orvanvco64: soil_storage and available_soil_moisture, found at the
    // first update with soil state.
    double** soilStorage = nullptr;            // [-]
    double** availableSoilMoisture = nullptr;  // [mm]
};

// The cells of this process's domain: zone not nodata and, with process
// regions, the process's region. The mask argument of the whole-grid loops
// of frame/parallel.h (ForMaskedCells, FillDomain).
struct LanduseDomain {
    const double* const* zone = nullptr;
    const double* const* regions = nullptr;  // null: every cell of the zone grid
    double rank = 0.0;
    double nodata = -9999.0;
    bool operator()(int row, int column) const
    {
        if (zone[row][column] == nodata) return false;
        return regions == nullptr || regions[row][column] == rank;
    }
};

// A day of the lookups' date forms.
struct LookupDay {
    int day = 0;
    int month = 0;
    int year = 0;
};

// The three vegetation-coupling lists of a multilayer entry, in the order
// of LanduseLayerGridSet::coupling.
enum class CouplingList { Fraction = 0, Biomass = 1, Retrans = 2 };
