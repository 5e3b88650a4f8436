// Glaciers of the snow model (schneemodellklasse, snow/snowmod.h): a
// component, the snow model's member object for static glaciers and, with
// the dynamic methods, their dynamic part (DynamicGlaciers,
// snow/dynamic_glaciers.h). It owns what "[ice_firn]" configures, the runoff
// storages, the melt grids and the glacier statistics. It reaches grids,
// log and control file through the snow model's base (teilmodellklasse),
// takes the snow model's cells (snow/snow_cells.h) and snow-cover grids as
// plain values, and never sees the snow model itself. The per-cell and
// per-subbasin physics are in snow/glacier_kernels.h.
//
// The snow model calls it in this order:
//   at start-up, Init while it binds its input grids, after the land-use
//     layers and before the inputs of the snow methods: without the grid
//     ice_firn or GlacierizedCells nothing more happens and the component
//     stays inactive; else "[ice_firn]" is read, dynamic glaciers check
//     their grids and build the glacier list, the glacier statistics are
//     opened, the radiation grid is bound and the glacier shares of the
//     subbasins are summed;
//   then CreateGrids, right after the snow model's own grids: the melt
//     grids, the grids of dynamic glaciers and their first geometry;
//   every step, StartStep before the cell loop (the radiation coefficients
//     of the day, new statistics rows, the melt sums cleared); in the cell
//     loop StartCell, then MeltCover (the cell's snow cover by the glacier
//     factors) or, with method 13, the snow model's own step of the cover
//     and of the glacier part, then MeltIceAndFirn (snow/glacier_cell.h);
//     at the end of the step the cell work in the snow model's booking
//     loops (PrepareBooking, BookingRow per row: the mass balances of
//     dynamic glaciers; the BookingTask tasks: the glacier statistics),
//     then FinishStep after the snow statistics (the runoff of the three
//     storages into the runoff record's glacier field, the yearly update of
//     dynamic glaciers) and WriteGrids after the snow model's grids;
//   the runoff storages go to and come from the snow model's state section
//     (Storages, SetStorages);
//   at the end FlushStatistics with the snow model's, and Release.
// Switched off (no glacier grid) every call returns at once.
//
// "[ice_firn]" is read only when the grid ice_firn (or GlacierizedCells)
// is in the grid table; the section is sought from the start of the file
// (missing: 17). One value per line:
//   Glacier-Method           1 degree-day, 2 degree-day with radiation; 100
//                            added: the per-subbasin table follows instead of
//                            single values; 11, 12, 13 (dynamic glaciers,
//                            snow/dynamic_glaciers.h): their rows after the
//                            static ones are read (80 for unreadable firn
//                            levels, evaluation date or volume-area numbers),
//                            GlacierizedCells and GlacierCodes checked
//                            (80) and the glacier list built (84: a glacier
//                            in two subbasins); 13 melts the snow of the
//                            glacier part by the snow method (the step's
//                            snow and rain as they stand, no snow layers)
//                            and ice and firn by the factors of 12;
//                            any other value: 80
//   single values (labelled, copied to every subbasin): DDFice, DDFfirn,
//                            DDFsnow [mm/(degC d)], MF, Aice_min, Aice_max,
//                            Asnow_min, Asnow_max, kice_els, kfirn_els,
//                            ksnow_els [h], initial Qice_els, Qfirn_els,
//                            Qsnow_els [mm]
//   or the grouped table: a line of subbasin codes, then 16 rows (the 14
//                            above in that order, firn_base, deltafirnper100m);
//                            a bad code or value: 10
//   name and write code of the firn-melt grid, firn-melt statistics, name
//   and write code of the ice-melt grid, ice-melt statistics, glacier-melt
//   statistics (its name must contain a point: the statistics of snow melt
//   from ice areas go to <name up to the last point>_qsgl_<rest>; none: 103)
// With the lake model on (SetLakeCells), a lake cell with a dynamic
// glacier's share (GlacierizedCells) stops the start-up: 80.
//
// Grids registered: melt_from_firn, melt_from_ice [mm/step] (0 inside
// zonegrid_soilmodel, nodata outside). Looked up: ice_firn (1 ice, 2 firn,
// clipped to 0..1 as the glacier fraction), debris_on_glaciers (optional
// debris factor), for methods 2, 12, 13 global_radiation, else Ieff_max
// [W/m2] (neither: 33).
// Dynamic glaciers register, in this order: firn_WE_stack (levels 0..L,
// level 0 and the grid the total) [mm], GlacierMassBalance,
// OldGlacierMassBalance [mm], SolidSnowStorage_onGlacier,
// LiquidSnowStorage_onGlacier, TotalSnowStorage_onGlacier [mm] (read as
// written with the glacier state switch, else 0 inside the subbasins);
// energy-balance snow methods: surftemp_onGlacier, snowtemp_onGlacier [K]
// (read as written with the switch, else bound when present or 0) and
// EnergyBalance_onGlacier [W/m2] (bound or 0); GlacierizedCellsOld,
// GlacierCodesOld (copies), SnowMelt_onGlacier, SnowEvaporation_onGlacier
// [mm/step].
//
// Statistics (zones of zonegrid_soilmodel, 5 decimals): melt from firn
// areas, from ice areas, snow melt from ice areas (dynamic glaciers: its
// own row), glacier melt total; the snow storage without glaciers (model
// zones; no file for static glaciers); dynamic glaciers also the firn
// water equivalent (4 decimals) and the mass balance over the subbasin and
// over its glacier part.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "frame/booking_cells.h"
#include "frame/checked_read.h"
#include "frame/grid_table.h"
#include "frame/model_date.h"
#include "frame/teilmod.h"
#include "frame/water_account.h"
#include "frame/zonal_statistic.h"
#include "gridio/grid_output.h"
#include "snow/dynamic_glaciers.h"
#include "snow/glacier_kernels.h"
#include "snow/snow_cells.h"

// The glacier statistics, in the order in which they are created.
enum class GlacierStatistic : std::size_t {
    FirnMelt,                // "glacier_melt_from_firn_areas__"
    IceMelt,                 // "glacier_melt_from_ice_areas__"
    SnowMeltFromIce,         // "snow_melt_from_ice_areas__"
    Total,                   // "glacier_melt_total(firn+ice)__"
    StorageWithoutGlaciers,  // "snow_storage_in_mm_WITHOUT_GLACIERS_"
    // Dynamic glaciers only.
    FirnWaterEquivalent,         // "WE_in_firn_[mm_per_subbasin]"
    MassBalance,                 // "glacier_mass_balance_[mm_per_subbasin]"
    MassBalanceGlacierPart,      // "glacier_mass_balance_[mm_GlacierPartOfSubbasin]"
    Count
};
inline constexpr std::size_t kGlacierStatisticCount = static_cast<std::size_t>(GlacierStatistic::Count);

// Per subbasin 0..n (index 0 unused) the parameters of "[ice_firn]".
struct GlacierSubbasinParameters {
    std::vector<double> DDFice, DDFfirn, DDFsnow;  // [mm/(degC d)]
    std::vector<double> MF;
    std::vector<double> Aice_min, Aice_max, Asnow_min, Asnow_max;
    std::vector<double> kice_els, kfirn_els, ksnow_els;  // [h]
    std::vector<double> firn_base;                       // [m]
    std::vector<double> deltafirnper100m;
    // Seasonal radiation coefficients: mean and half range, and the value
    // of the day.
    std::vector<double> aSnowMean, aSnowHalfRange, aIceMean, aIceHalfRange;
    std::vector<double> aSnow, aIce;

    void Resize(std::size_t entries);
};

// A statistics file of the glacier group with its zone records.
struct GlacierStatisticSlot {
    std::string name;  // file name from the control file
    int code = 0;
    std::vector<ZoneRecord> records;
    std::string path;
    std::unique_ptr<zonalstatistic> statistic;
};

// The step's zone sums of one melt input of a subbasin, weighted as the
// statistics weight them.
struct GlacierMeltSums {
    double weight = 0.0;
    double value = 0.0;
    double area = 0.0;
};

// The snow model's grids of the cell's snow cover that the glaciers read
// and write [mm], and the slide grids of the slide methods [mm/step] (none
// without slides).
struct GlacierCoverGrids {
    double** solid = nullptr;         // snowstorage_solid
    double** liquid = nullptr;        // snowstorage_liquid
    double** total = nullptr;         // snow_storage_total
    double** snowFraction = nullptr;  // the step's snow [mm/step]
    double** rainFraction = nullptr;  // the step's rain [mm/step]
    double** outflow = nullptr;       // snowcover_outflow [mm/step]
    double** meltOnly = nullptr;      // melt_from_snowcover [mm/step]
    bool slides = false;
    double** inputMass = nullptr;
    double** mobileMass = nullptr;
    double** deposition = nullptr;
};

// The snow model's thresholds of the step: rain/snow split at T0R within
// transzone [K], melt above T0 [degC], liquid water held CWH [-].
struct GlacierSnowThresholds {
    double T0R = 0.0;
    double transzone = 0.0;
    double T0 = 0.0;
    double CWH = 0.0;
};

class Glaciers {
public:
    // What StartCell finds for a cell: whether it is a glacier cell, and
    // then its grid value, melt factors and radiation.
    struct Cell {
        bool glacier = false;
        double gridValue = 0.0;
        glacier::MeltFactors factors;
        double radiation = 0.0;  // [W/m2]
    };
    // What MeltCover did to the cell's snow cover: the snowfall it gained
    // and the melt it gave up [mm], for the snow layers; the melt of the
    // snow on the glacier part (dynamic glaciers) [mm].
    struct CoverMelt {
        double snowfall = 0.0;
        double melt = 0.0;
        double partMelt = 0.0;
    };

    bool IsActive() const { return on; }

    // ---- start-up
    // timeStep [min]; energyBalance: the snow method keeps snow
    // temperatures (dynamic glaciers then keep those of the glacier part).
    void Init(teilmodellklasse& model, const SnowCells& cells, const SubmodelZoneRanking& ranking, double timeStep,
              bool energyBalance);
    // Each grid takes the entry `rule` gives at its turn.
    void CreateGrids(teilmodellklasse& model, const GlacierCoverGrids& cover, const FreeEntryRule& rule);
    // The state grids read from files (dynamic glaciers with the state
    // switch): grid names and file names as given.
    const std::vector<GridFileUse>& StateFiles() const { return dynamic.StateFiles(); }

    // ---- the step
    void StartStep(teilmodellklasse& model, int day, int month, const GlacierSnowThresholds& thresholds);
    // Per cell (snow/glacier_cell.h, compiled into the snow model's cell
    // loop). StartCell clears the cell's melt grids; a cell without glacier
    // is done then.
    Cell StartCell(int row, int column) const;
    // Method 13: the snow model melts the snow of the cell and of the
    // glacier part by its own method.
    bool MeltsPartBySnowMethod() const { return method == glacier::GlacierMethod::DynamicSnowMethod; }
    // The step's precipitation joins the cell's snow cover (and the glacier
    // part's), and the snow the crowns drop (`unloaded` [mm]) the cover
    // alone; it melts by the glacier factors from its total of the previous
    // step; the cover's outflow and melt written.
    CoverMelt MeltCover(int row, int column, double T, double P, double unloaded, const Cell& cell) const;
    // Ice and firn melt once no snow lies on the glacier (partMelt: the
    // melt of the snow on the glacier part this step [mm]).
    void MeltIceAndFirn(int row, int column, double T, const Cell& cell, double partMelt) const;
    // The end of the step's cell work, run in the snow model's loops
    // (snow/snowmod_step.cpp, AddStatistics): PrepareBooking on the calling
    // thread, then BookingRow(row) for every row with cells, from any
    // thread, then the tasks 0..BookingTaskCount()-1 side by side, each on
    // one thread (each books whole statistics in row order). Task 0 sums
    // the melt inputs of the runoff storages; the others book the active
    // statistics, an inactive one (code 0) has no task. countedCells: the
    // snow model's counted cells with their statistics zone (the same
    // cells and zones the glaciers count), collected by the same row loop,
    // which marks each row for both lists: a task may start before the
    // loop ends and reads a row once it is marked; BookingNeedsCountedCells
    // tells whether a task reads them.
    static constexpr int kMaxBookingTasks = 8;
    void PrepareBooking(const BookingCells& countedCells);
    bool BookingNeedsCountedCells() const;
    int BookingTaskCount() const { return bookingTaskCount; }
    void BookingRow(int row);
    void BookingTask(int task);
    // The lake model's lake codes (none: no lakes). A lake is open water
    // whose lake holds the water of its whole cell, where the soil beside
    // a dynamic glacier holds it over the open share alone: a dynamic
    // glacier's share on a lake cell stops the start-up (80), and the yearly
    // update makes no glacier there. Static glaciers leave the soil the
    // whole cell.
    void SetLakeCells(teilmodellklasse& model, double** codes);
    // After the booking: the statistics' rows, the runoff and the update.
    // glacierRunoff: the water row of the runoff record's glacier field
    // (subbasins 1..n), or none; layers: the snow layers' share of the
    // yearly update.
    void FinishStep(teilmodellklasse& model, const ModelDate& date, double* glacierRunoff,
                    const glacier::SnowLayerChange& layers);
    void WriteGrids(teilmodellklasse& model) const;

    // ---- the water account (part "snow")
    // The book, none when the run keeps no account; per subbasin 1..n of the
    // ranking its subbasin in the account and the account's area of it
    // [m3 per mm]. FinishStep then books the runoff handed to the soil as
    // given; HoldStorages adds what the three runoff storages hold.
    void SetWaterBook(WaterBook* book, std::vector<int> accountZones, std::vector<double> m3PerMm);
    void HoldStorages() const;

    // ---- state and end
    // Contents of the glacier runoff storages of subbasin i [mm/step]; 0
    // outside 1..n.
    glacier::Storages Storages(int i) const;
    void SetStorages(int i, const glacier::Storages& q);
    void FlushStatistics();
    void Release(teilmodellklasse& model);

    // ---- inspection
    // The radiation coefficients of snow and of ice on glaciers of
    // subbasin i for a day.
    double SeasonalSnowRadiationCoeff(const teilmodellklasse& model, int i, int day, int month) const;
    double SeasonalIceRadiationCoeff(const teilmodellklasse& model, int i, int day, int month) const;
    const GlacierSubbasinParameters& Subbasin() const { return subbasin; }
    // The glacier fraction (ice_firn, or GlacierizedCells of dynamic
    // glaciers), none when inactive.
    double** Fraction() const { return grid; }
    double** MeltFromFirn() const { return firnMelt.data; }
    double** MeltFromIce() const { return iceMelt.data; }
    const DynamicGlaciers& Dynamic() const { return dynamic; }
    zonalstatistic* Statistic(GlacierStatistic s) const
    {
        return statistics[static_cast<std::size_t>(s)].statistic.get();
    }

private:
    void ReadSection(teilmodellklasse& model);
    void ReadParameters(teilmodellklasse& model);
    void ReadSubbasinCodes(teilmodellklasse& model, std::vector<int>& listed);
    // One row of the per-subbasin table, each value within `domain`.
    void ReadSubbasinParameterRow(teilmodellklasse& model, const std::vector<int>& listed,
                                  std::vector<double>& values, const char* name, const ValueDomain& domain);
    // The names of the statistics of snow melt from ice areas and of the
    // snow without glaciers, and the five melt statistics opened.
    void OpenMeltStatistics(teilmodellklasse& model);
    void OpenStatistic(teilmodellklasse& model, GlacierStatistic which, const char* headerText, int precision,
                       bool subbasinZones);
    void BuildShares();
    int SubbasinIndexOf(int row, int column) const;
    // The end of the step (snow/glacier.cpp).
    void AddMassBalances(int row);
    void BookStatistic(GlacierStatistic s);
    void BookMeltSums();
    template <typename Body>
    void EachCell(bool all, Body&& body) const;
    std::array<double, 3> MeltInputs(int row, int column, double h) const;
    void RouteRunoff(const ModelDate& date, double* glacierRunoff);

    bool on = false;
    glacier::GlacierMethod method = glacier::GlacierMethod::DegreeDay;
    glacier::StaticMethod meltFactors = glacier::StaticMethod::DegreeDay;
    bool subbasinTable = false;  // the grouped per-subbasin table
    double debrisScaling = 1.0;  // global debris factor (dynamic rows)

    // Of the snow model.
    SnowCells cells;
    const SubmodelZoneRanking* ranking = nullptr;
    double timeStep = 0.0;     // [min]
    double stepsPerDay = 0.0;  // n
    double nodata = -9999.0;
    bool energyBalanceSnow = false;  // the snow method keeps snow temperatures
    GlacierCoverGrids cover;
    GlacierSnowThresholds thresholds;

    double** grid = nullptr;       // ice_firn (or GlacierizedCells) [-]
    double** debris = nullptr;     // "debris_on_glaciers" or none
    double** radiation = nullptr;  // [W/m2] methods 2, 12, 13
    GlacierSubbasinParameters subbasin;
    std::vector<glacier::SubbasinGlacierShare> shares;  // 0..n
    // Per subbasin 0..n the contents of the runoff storages [mm/step].
    std::vector<double> qIceSlr;
    std::vector<double> qFirnSlr;
    std::vector<double> qSnowSlr;
    // File names and write codes of melt_from_firn and melt_from_ice, and
    // the grids.
    std::string firnGridName;
    int firnGridCode = 0;
    std::string iceGridName;
    int iceGridCode = 0;
    OwnedGrid firnMelt;  // [mm/step]
    OwnedGrid iceMelt;   // [mm/step]
    std::array<GlacierStatisticSlot, kGlacierStatisticCount> statistics{};
    // Per subbasin 0..n: ice, firn and snow-from-ice melt sums of the step.
    std::vector<std::array<GlacierMeltSums, 3>> meltSums;
    // The step's counted cells with their statistics zone (the snow
    // model's list), and those of a subbasin with its index.
    const BookingCells* zoneCells = nullptr;
    BookingCells subbasinCells;
    // The step's booking tasks after the melt sums: the active statistics.
    std::array<GlacierStatistic, kMaxBookingTasks> bookedStatistics{};
    int bookingTaskCount = 0;

    DynamicGlaciers dynamic;

    WaterBook* waterBook = nullptr;
    std::vector<int> bookZone;         // 0..n
    std::vector<double> bookM3PerMm;   // 0..n
};
