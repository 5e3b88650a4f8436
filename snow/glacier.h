// Static glaciers of the snow model (schneemodellklasse, snow/snowmod.h):
// what "[ice_firn]" configures and what the glacier part of the snow step
// keeps. The operations are members of schneemodellklasse, defined in
// snow/glacier.cpp; the per-cell and per-subbasin physics are in
// snow/glacier_kernels.h.
//
// "[ice_firn]" is read only when the grid ice_firn (or GlacierizedCells)
// is in the grid table; the section is sought from the start of the file
// (missing: 17). One value per line:
//   Glacier-Method           1 degree-day, 2 degree-day with radiation; 100
//                            added: the per-subbasin table follows instead of
//                            single values; 11, 12, 13 (dynamic glaciers,
//                            snow/glacier_dynamics.h): their rows after the
//                            static ones are read (80 for unreadable firn
//                            levels, evaluation date or volume-area numbers),
//                            GlacierizedCells and "GlacierCodes" checked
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

#include "frame/memory_handling.h"
#include "frame/model_settings.h"
#include "frame/zonal_statistic.h"
#include "snow/glacier_dynamics.h"
#include "snow/glacier_kernels.h"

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

struct SnowGlacier {
    int method = 0;              // 0: no glacier grid; 1 or 2
    bool subbasinTable = false;  // the grouped per-subbasin table
    double** grid = nullptr;     // ice_firn [-]
    double** debris = nullptr;   // "debris_on_glaciers" or none
    double** radiation = nullptr;  // [W/m2] method 2
    GlacierSubbasinParameters subbasin;
    std::vector<glacier::SubbasinGlacierShare> shares;  // 0..n
    // File names and write codes of melt_from_firn and melt_from_ice.
    std::string firnGridName;
    int firnGridCode = 0;
    std::string iceGridName;
    int iceGridCode = 0;
    std::array<GlacierStatisticSlot, kGlacierStatisticCount> statistics{};
    // Per subbasin 0..n: ice, firn and snow-from-ice melt sums of the step.
    std::vector<std::array<GlacierMeltSums, 3>> meltSums;
    // Dynamic glaciers (methods 11, 12, 13): the rows of "[ice_firn]" after
    // the static ones.
    bool dynamic = false;
    glacier::DynamicGlacierSettings dynamicSettings;
    glacier::GlacierList glaciers;
    // The grids of dynamic glaciers the snow model owns (mass balances, the
    // copies of the last evaluation, the snow on the glacier part, the firn
    // totals) and the firn stack [row][column][level 0..L].
    std::vector<Grid2D> dynamicGrids;
    Stack3D firnStack;
    // Row tables of every glacier grid, for the list and the yearly update.
    glacier::GlacierField field;
    glacier::SnowStorageGrids glacierSnow;
    double** snowMeltOnGlacier = nullptr;  // "SnowMelt_onGlacier" [mm/step]
    double** evaporationOnGlacier = nullptr;  // SnowEvaporation_onGlacier [mm/step]
    // Energy-balance snow methods only: the snow temperatures [K] and the
    // energy [W/m2] of the snow on the glacier part.
    double** surftempOnGlacier = nullptr;
    double** snowtempOnGlacier = nullptr;
    double** energyOnGlacier = nullptr;
    // Grid-table entries written after a step: the firn stack, and the
    // grids written with their statistics.
    int firnStackIndex = 0;
    std::vector<int> dynamicGridIndices;
    // The grid-table entries these grids were registered in, released with
    // the model.
    std::vector<int> registeredEntries;

    bool IsOn() const { return method > 0; }
    // The melt factors a method uses: 11 those of 1, 12 and 13 those of 2.
    glacier::StaticMethod Method() const
    {
        if (method == 11) return glacier::StaticMethod::DegreeDay;
        if (method == 12 || method == 13) return glacier::StaticMethod::Radiation;
        return static_cast<glacier::StaticMethod>(method);
    }
    zonalstatistic* Statistic(GlacierStatistic s) const
    {
        return statistics[static_cast<std::size_t>(s)].statistic.get();
    }
};
