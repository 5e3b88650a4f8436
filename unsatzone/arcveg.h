// ArcVegCoupling: the tundra vegetation coupling of the soil-water model
// with the excess ice of ice wedges, a component of unsatzonmodellklasse
// ("[ArcVegIntegration]" switch above 0; 0 or below is off, the switch
// still reaching the column kernels). The physics is on plain data:
// unsatzone/arcveg_kernels.h (the season and the core) and
// unsatzone/excess_ice_kernels.h (the start-up rule, the thaw in the solver).
//
// "[ArcVegIntegration]" (optional; read after "[heat_transfer]", which must
// be on: 1501): the switch, the start and end Julian days of the season,
// the waiting days of the inundation mean, AVNumClimZon and AVNumPGPs (both
// at least 1: 1502), one line of AVNumPGPs values per climate zone (1503
// when one cannot be read), AVActClim (1504), AVLUSEType (a land-use table
// entry: 1506), AVLayerCnt (a layer of soil entry 1: 1507), AVSoilDryDensity
// (1..1000: 1508), then twelve pairs of a file name and a write code, one
// per grid or stack in the order of ArcVegParameters::outputs.
//
// Start-up, in the order the model calls it:
//   with the model's state stacks, after the heat transfer's: the stack
//   ExcessIceFactor [mm per layer] (levels 0..L) read with the state, or
//   made with nodata in levels 1..L and the standard grids
//   IceWedgeUpperDepth and IceWedgeLowerDepth [m] required; then "AVINHLP"
//   (stack of 8 levels, 0 in the domain) and the grids "AVGDD",
//   "AVINMAX7DAVG", "AVTDAVG", "AVINDAVG", "AVSNOWFREE", "AVSON" (0 in the
//   domain), or with readgrid 1 or 3 read from their files (13: "AVINHLP"
//   without 8 levels) (RegisterState);
//   the standard grids: the multilayer settings' three ArcVeg counts must
//   equal the land-use layers n_lu (1 and n_lu without multilayer land use),
//   then "ArcVeg_Fraction_1..n", "ArcVeg_Biomass_1..n", "ArcVeg_Retrans_1..n"
//   must exist (1400 with four texts); AVLUSEType must be one of the n_lu
//   layers (1506) (BindStandardGrids);
//   after the lakes: "AVPGP", "AVINSCAL" (levels 0..n_lu), "AVNMINTOT",
//   "AVNMIN" (levels 0..5), 0 in the domain; one WARNING each when the snow
//   storage (gridname::kSnowStorageTotal: every cell snow-free) or a
//   silting-up grid (inundation 0) is missing (RegisterOutputGrids); then,
//   at a computed start, the excess-ice rule doubles the layers inside the
//   wedges ("geodetic_heads" and "theta" change; "hydraulic_heads" were
//   computed before and stay) (ApplyExcessIceRule).
// Every grid is nodata outside the domain and takes the first free
// grid-table entry at its turn (12).
// Grids looked up: the air temperature [deg C] (heat transfer), the total
// snow storage [mm] (snow model), DirectRunoffSiltingUp or
// SurfStorSiltingUp [mm] (soil sealing), the elevation grid (entry 2) [m].
//
// End of every step (the model's FinishTimeStep, first): RunCore. Inside
// the season window of Julian days the daily accumulators of every domain
// cell move on; on the first step after it "INFO: ArcVeg Core runs now",
// the C library's generator is reseeded with 1 and every domain cell whose
// soil is "isArcVegType" runs the core in row and column order on the main
// thread (so the draws do not depend on the thread count, but on the C
// library); the biomass change of layer AVLUSEType thickens the top
// AVLayerCnt soil layers ("geodetic_heads") and sets the elevation grid to
// the new surface. More growing periods than AVNumPGPs stop the run with
// "ArcVeg actual PGP <p>count is larger than allowed in the control file
// (AVNumPGPs = <n>)" (1505). WriteOutput after the layered snow's writes
// the grids and stacks by their codes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "frame/grid_names.h"
#include "frame/model_date.h"
#include "frame/model_settings.h"
#include "frame/teilmod.h"
#include "gridio/grid_output.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"
#include "unsatzone/arcveg_kernels.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/landuse_layer_grids.h"
#include "unsatzone/soil_cells.h"
#include "unsatzone/unsatzon_parameters.h"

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
inline constexpr const char* kDirectRunoffSiltingUp = gridname::kDirectRunoffSiltingUp;
inline constexpr const char* kSurfStorSiltingUp = gridname::kSurfStorSiltingUp;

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

// ArcVeg grids and stacks, in file order.
inline constexpr std::size_t kArcVegOutputCount = 12;

// "[ArcVegIntegration]".
struct ArcVegParameters {
    bool sectionPresent = false;
    int arcVegSwitch = 0;
    int startJulianDay = 0;
    int endJulianDay = 0;
    int inundationWaitingDays = 0;
    int AVNumClimZon = 0;
    int AVNumPGPs = 0;
    // Row-major (AVNumClimZon + 1) x (AVNumPGPs + 1), zone and PGP from 1.
    std::vector<double> AVNMinParam;
    int AVActClim = 0;
    int AVLUSEType = 0;
    int AVLayerCnt = 0;
    double AVSoilDryDensity = 0.0;
    // ExcessIceFactor, "AVGDD", "AVINMAX7DAVG", "AVINHLP", "AVTDAVG",
    // "AVINDAVG", "AVSNOWFREE", "AVPGP", "AVINSCAL", "AVNMIN", "AVNMINTOT",
    // "AVSON".
    std::array<NamedOutput, kArcVegOutputCount> outputs;

    double NMin(int zone, int pgp) const
    {
        return AVNMinParam[static_cast<std::size_t>(zone) * static_cast<std::size_t>(AVNumPGPs + 1) +
                           static_cast<std::size_t>(pgp)];
    }
};

class ArcVegCoupling {
public:
    // model: the soil-water model, for the grid table, the log, the control
    // file and the grid files; settings: its initial-state directory and
    // min_to_int_end.
    ArcVegCoupling(teilmodellklasse& model, const ModelSettings& settings) : model_(model), settings_(settings) {}

    bool IsActive() const { return parameters_.arcVegSwitch > 0; }
    const ArcVegParameters& Parameters() const { return parameters_; }
    const ArcVegGrids& Grids() const { return grids_; }

    // What the coupling reads and changes of the model's columns.
    struct Columns {
        SoilCells cells;
        int layers = 0;                                     // L
        double*** heads = nullptr;                          // "geodetic_heads" [m]
        double*** theta = nullptr;                          // [m3/m3]
        const std::vector<LanduseLayerGrids>* landuse = nullptr;  // layers 0..n_lu
        const LanduseTableEntry* landuseTable = nullptr;    // entry 0 holds the count in `code`
        double** lakeCodes = nullptr;                       // with lakes on; null otherwise
        bool readState = false;                             // readgrid 1 or 3
        double stepMinutes = 0.0;                           // [min] the model step
        double** airTemperature = nullptr;                  // [deg C]
    };

    // ---- start-up
    // heatTransfer: the heat-transfer component is on; landuseEntries: the
    // entries of the land-use table; soilLayers: the layers of soil entry 1.
    void ReadSection(bool heatTransfer, int landuseEntries, int soilLayers);
    // The read files are added to `inputs`.
    void RegisterState(bool readState, const SoilCells& cells, int layers, std::vector<GridFileUse>& inputs);
    void BindStandardGrids(int landuseLayers, const MultilayerLanduseEntry* multilayer);
    // inundation: the silting-up grid, null without soil sealing.
    void RegisterOutputGrids(const SoilCells& cells, int landuseLayers, double** inundation);
    void ApplyExcessIceRule(const Columns& columns);

    // ---- the step
    // ExcessIceFactor [mm] levels 0..L; null: none.
    double*** ExcessIce() const { return excessIce_; }
    // The switch and ExcessIceFactor of the solver's binding.
    void BindSolver(unsatkernels::ColumnGridBinding& b) const;
    void RunCore(const ModelDate& date, const Columns& columns);
    void WriteOutput();

private:
    void ReadNMin();
    void ResetSeason(const Columns& columns);
    void DailyStep(const Columns& columns, int dayOfYear, int minuteOfDay);
    void RunCoreCells(const Columns& columns);
    void SetLayerParameters(const Columns& columns, int row, int column);

    teilmodellklasse& model_;
    const ModelSettings& settings_;
    ArcVegParameters parameters_;
    ArcVegGrids grids_;
    double*** excessIce_ = nullptr;   // ExcessIceFactor [mm] levels 0..L
    double** iceWedgeUpper_ = nullptr;  // IceWedgeUpperDepth [m]
    double** iceWedgeLower_ = nullptr;  // IceWedgeLowerDepth [m]
};
