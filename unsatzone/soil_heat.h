// SoilHeat: heat transfer in the soil columns, a component of the soil-water
// model (unsatzonmodellklasse): the values of "[heat_transfer]", frozen soil
// (with heat transfer off, the reduced conductivity below the snow model's
// permafrost thaw depth), the lower boundary, the temperature and
// liquid-share stacks, the thaw depth, the start profile of the
// temperatures, the column solver's heat slice and the soil-temperature
// pre-SpinUp. The physics is on plain data: unsatzone/heat_transfer_kernels.h
// and unsatzone/column_heat.h (the solver's cells), unsatzone/initial_profiles.h
// (the start profile), unsatzone/prespinup_kernels.h (the pre-SpinUp).
//
// "[heat_transfer]" (optional; read after "[unsatzon_model]"), one value per
// line: the switch (on above 0; nothing more is read otherwise), the method
// (HeatTransferMethod), two ints read past, the nineteen values of
// HeatTransferParameters from dTModLowBoundBase to dTModNFactorThawing, the
// control point's temperature file (the output directory in front), the
// thaw-depth statistics file with its code, then three pairs of a file name
// and a write code: the temperature stack, the thaw-depth grid and the
// liquid-share stack.
//
// Start-up, in the order the model calls it:
//   the section is read after "[unsatzon_model]"; with heat transfer off and
//   the snow model's grids PermafrostThawDepth, SnowFreeDaysGrid and
//   ThawCoeffPermaFrost present, "[permafrost]" (then required) gives the
//   reduced k_sat [m/s] as its fifth value (ReadPermafrost);
//   with the model's input grids the air temperature (required) and, when
//   they exist, T_Lower_Boundary_Condition [deg C],
//   HeatFlux_Lower_Boundary_Condition [W/m2] and, with the groundwater
//   grids gw_k_x_1 and gw_k_y_1, gw_1_colmation_frozen and
//   gw_1_colmation_unfrozen, which then require gw_kolmation_1 (BindGrids);
//   the model opens the statistic "soil thaw depth [m] " after its others;
//   with the model's state stacks, after "hydraulic_heads": the lower
//   boundary when no grid gives it (nodata everywhere, filled from the
//   ground elevation as soon as that is known, and written at once as
//   "T_Lower_Boundary_Condition_<process>"), then Soil_Temperature_Stack
//   [deg C] (levels 0..L), read with the state (13 for another level
//   count) or made with 0 everywhere, its start profile then due
//   (RegisterState, FinishLowerBoundary);
//   after "q_down": "Soil_SE_Stack" [-] (0 in every level, its grid 0 in
//   the domain) (RegisterLiquidShare); with layered snow it takes the m
//   snow layers' liquid shares in levels L+1..L+m after the soil's
//   (ExtendLiquidShareForSnow, made anew once the snow layers are known);
//   after "infiltration_saturation": with the groundwater grids
//   frozenSoilInGroundwater [m] (the profile's depth in the domain), then
//   ThawDepthTMod [m] (0 in the domain) (RegisterOutputGrids);
//   after the feature tag, the soil table's thermal values completed
//   (unsatzone/soil_thermal_completion.h) (CompleteSoilTable).
// Every grid is nodata outside the domain unless said and takes the first
// free grid-table entry at its turn (12).
//
// Per step: StartStep (the start profile of every column in the first step
// after the temperature stack was made), before the first sub-interval the
// solver's heat slice (BindSolver) and before every sub-interval the
// n-factors of the land uses for its day (StartSubInterval); WriteOutput
// after the model's grids (only with a method above 0: the two stacks by
// their write codes, then the thaw-depth grid).
//
// Pre-SpinUp (PreSpinUpStep, FinishPreSpinUp): the application passes once
// through the air-temperature record before the run. At its first step
// FreezingDegreeDays [K d] (bound instead when another module made it),
// thawingDegreeDays [K d], DailyTemperature and AnnualTemperature [deg C]
// take the first free entries (0 in the domain); every step sums the air
// temperature of every domain cell, every day end books the day's mean into
// the freezing or thawing index, and at the end every column gets its start
// profile from the permafrost estimate; the grids are written under their
// names into the output directory with Soil_Temperature_Stack and freed.
//
// Errors thrown: 17 (a value or "[permafrost]" missing), 11 and 28 (control
// file), 33 (a required grid), 12 (no free grid entry), 13 (a temperature
// stack of another level count), the grid readers' and writers' codes, 32
// (a domain cell without soil), 1040 (pre-SpinUp with heat transfer off).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/model_settings.h"
#include "frame/teilmod.h"
#include "gridio/grid_output.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/column_heat.h"
#include "unsatzone/soil_cells.h"
#include "unsatzone/unsatzon_parameters.h"

// "method of heat transfer modelling": the scheme of the heat sub-steps.
enum class HeatTransferMethod {
    Unwritten,        // 0 and below: explicit steps, the stacks and the thaw depth not written
    Explicit,         // 1 to 10: explicit steps
    Implicit,         // 11: implicit steps
    ImplicitWithFlow, // 12 and above: implicit, with the heat the flowing water carries
};

// The method of a number as "[heat_transfer]" gives it; every number is one.
HeatTransferMethod HeatTransferMethodOf(int number) noexcept;
// The number the column kernels compare (unsatzone/heat_transfer_kernels.h).
int KernelMethodNumber(HeatTransferMethod method) noexcept;

// "[heat_transfer]" with the defaults that hold when the section or a value
// is not read. Heat transfer is on when the switch is above 0.
struct HeatTransferParameters {
    int heatSwitch = 0;
    HeatTransferMethod method = HeatTransferMethod::Unwritten;
    double dTModLowBoundBase = 12.0;      // [deg C] lower-boundary temperature at elevation 0
    double dTModLapseRate = -0.007;       // [K/m]
    double dTModCDrySoil = 800.0;         // [J/(kg K)] default DryHeatCapacity
    double dTModRhoDrySoil = 1500.0;      // [kg/m3] default DryDensity
    double dTModLamDrySoil = 0.58;        // [W/(m K)] default DryThermalConduct
    double dTModKmin = 1e-10;             // default KMinFrozenSoil
    double dTModLamWat = 0.5562;          // [W/(m K)]
    double dTModLamIce = 2.33;            // [W/(m K)]
    double dTModCWater = 4187.0;          // [J/(kg K)]
    double dTModCIce20 = 1940.0;          // [J/(kg K)] ice at -20 deg C
    double dTModCIce0 = 2090.0;           // [J/(kg K)] ice at 0 deg C
    double dTModLatHeat = 334000.0;       // [J/kg]
    double dTModRhoWater = 1000.0;        // [kg/m3]
    double dTModFactor = 1.22;            // temperature-to-suction factor of the freezing curves
    double dTModSEForStat = 0.5;
    double dTModShortestStep = 60.0;      // [s]
    double dTModLongestStep = 1800.0;     // [s]
    double dTModNFactorFreezing = 1.0;
    double dTModNFactorThawing = 1.0;
    std::string temperaturePointFile;     // output directory in front
    NamedOutput thawDepthStatistic;
    NamedOutput temperatureStack;         // Soil_Temperature_Stack
    NamedOutput thawDepthGrid;            // ThawDepthTMod
    NamedOutput saturationStack;          // "Soil_SE_Stack"

    bool IsOn() const { return heatSwitch > 0; }
    // The stacks, the thaw depth, its statistic row and the control point's
    // temperatures are written.
    bool Written() const { return IsOn() && method != HeatTransferMethod::Unwritten; }
    // The temperature stacks (of the soil and of layered snow) are the state
    // a continued run reads: written at their write codes whatever the
    // method.
    bool StateWritten() const { return IsOn(); }
};

class SoilHeat {
public:
    // model: the soil-water model, for the grid table, the log, the control
    // file and the grid files; settings: its output formats and directories.
    SoilHeat(teilmodellklasse& model, const ModelSettings& settings) : model_(model), settings_(settings) {}

    bool IsActive() const { return parameters_.IsOn(); }
    const HeatTransferParameters& Parameters() const { return parameters_; }

    // ---- start-up
    void ReadSection();
    void ReadPermafrost();
    // groundwaterGrids: gw_k_x_1 and gw_k_y_1 exist.
    void BindGrids(bool groundwaterGrids);
    // The statistics file of the thaw depth; none when off.
    const NamedOutput* ThawDepthStatistic() const;
    // readState: the start state comes from its files (the lower boundary
    // is then filled at once); ground: the elevation model as read (not
    // yet moved to a continued run's ground). The read files are added to
    // `inputs`.
    void RegisterState(bool readState, const SoilCells& cells, int layers, double** ground,
                       std::vector<GridFileUse>& inputs);
    // Fills and writes the lower boundary made here from the ground
    // elevation of the elevation model as read: a continued run takes the
    // unbroken run's, whatever the ground did since.
    void FinishLowerBoundary(const SoilCells& cells, double** ground);
    void RegisterLiquidShare(const SoilCells& cells, int layers);
    // With m snow layers: "Soil_SE_Stack" made anew with levels 0..L+m
    // (level L+d: snow layer d), 0 in every level.
    void ExtendLiquidShareForSnow(const SoilCells& cells, int layers, int snowLayers);
    double*** LiquidShare() const { return grids_.liquidShare; }  // [-] levels 0..L (and the snow's)
    void RegisterOutputGrids(const SoilCells& cells, int layers, double*** heads, bool groundwaterGrids);
    void CompleteSoilTable(SoilTableEntry* soils, int entries) const;

    // ---- the step
    // What the start profile and the solver's slice read besides the
    // component's own grids.
    struct Columns {
        SoilCells cells;
        int layers = 0;                                 // L
        double*** heads = nullptr;                      // "geodetic_heads" [m]
        double*** theta = nullptr;                      // [m3/m3]
        const LanduseTableEntry* landuseTable = nullptr;  // entry 0 holds the count in `code`
        double** landuse = nullptr;                     // land use of layer 1; null: none
        double** snowSolid = nullptr;                   // snowstorage_solid [mm]; null: none
        bool groundwaterModel = false;                  // the groundwater model is on
    };
    // The temperatures' start profile when it is due.
    void StartStep(const Columns& columns);
    // The heat slice of the solver's binding (b.heat); nothing when off.
    void BindSolver(unsatkernels::ColumnGridBinding& b, const Columns& columns);
    // The n-factors of the land uses for the day of `date`.
    void StartSubInterval(const ModelDate& date);
    void WriteOutput();

    // ---- pre-SpinUp (the air temperature of the model's step minutes)
    void PreSpinUpStep(const ModelDate& date, const SoilCells& cells);
    void FinishPreSpinUp(const Columns& columns, double stepMinutes);

    // ---- what others read
    double** AirTemperature() const { return grids_.airTemperature; }     // [deg C]; null when off
    double*** Temperature() const { return grids_.temperature; }          // [deg C] levels 0..L
    // A cold start leaves the temperatures at 0 until the start profile.
    bool NeedsStartProfile() const { return profilePending_; }
    // With heat transfer off: PermafrostThawDepth [m] (null without the
    // snow model's grids) and the conductivity below it [m/s].
    double** PermafrostThawDepth() const { return permafrostThawDepth_; }
    double ReducedKsat() const { return reducedKsat_; }

private:
    struct Grids {
        double** airTemperature = nullptr;      // [deg C]
        double** lowerBoundary = nullptr;       // [deg C]
        bool lowerBoundaryMade = false;         // registered here
        double** heatFlux = nullptr;            // [W/m2], optional
        double** colmationFrozen = nullptr;
        double** colmationUnfrozen = nullptr;
        double** colmation = nullptr;           // groundwater layer 1's current colmation
        double*** temperature = nullptr;        // [deg C] levels 0..L
        double*** liquidShare = nullptr;        // [-] levels 0..L (L+m with layered snow)
        int liquidShareIndex = 0;               // its grid-table entry
        double** thawDepth = nullptr;           // [m]
        double** frozenInGroundwater = nullptr; // [m]
    };
    // The pre-SpinUp's grids (made at its first step, freed at its end) and
    // its step counters.
    struct PreSpinUp {
        bool started = false;
        double** freezing = nullptr;       // FreezingDegreeDays [K d]
        double** thawing = nullptr;        // thawingDegreeDays [K d]
        double** daily = nullptr;          // DailyTemperature: sum, then mean [deg C]
        double** annual = nullptr;         // AnnualTemperature: sum, then mean [deg C]
        std::vector<int> ownIndices;       // grid-table entries made here
        long stepsOfDay = 0;
        long stepsTotal = 0;
    };

    double** OptionalGrid(const std::string& name) const;
    void StartPreSpinUp(const SoilCells& cells);
    void ReleasePreSpinUpGrids();

    teilmodellklasse& model_;
    const ModelSettings& settings_;
    HeatTransferParameters parameters_;
    double** permafrostThawDepth_ = nullptr;
    double reducedKsat_ = 1e-9;
    Grids grids_;
    bool profilePending_ = false;
    // The solver's slice and its tables.
    unsatkernels::ColumnHeatBinding binding_;
    const LanduseTableEntry* landuseTable_ = nullptr;
    std::vector<unsatkernels::NFactorOfDay> nFactorsOfDay_;
    std::vector<unsatkernels::ThermalLayerCache> caches_;
    std::vector<std::vector<double>> thresholds_;
    PreSpinUp preSpinUp_;
};
