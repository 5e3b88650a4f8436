// Dynamic glaciers (Glacier-Method 11, 12, 13 of "[ice_firn]"): the part of
// the glacier component (Glaciers, snow/glacier.h) that keeps the glacier
// list, the firn levels, the mass balances and the snow on the glacier part
// of the cells, and once a year updates the glaciers' extent (the list and
// its operations: snow/glacier_dynamics.h; per-cell rules:
// snow/glacier_dynamics_kernels.h). A member object of Glaciers, which
// calls it, and only with a dynamic method; otherwise it stays inactive and
// every call returns at once. It reaches grids, log and control file
// through the snow model's base (teilmodellklasse).
//
// Order of the calls, all from Glaciers:
//   ReadRows while "[ice_firn]" is open after its static rows; Start once
//     the section is closed (the glacier grids checked, 80; the list built,
//     84); these two before the glacier statistics are opened;
//   CreateGrids after the static melt grids, then the first geometry of
//     the list (InitialGeometry);
//   in the cell loop StartCell and the part's snow and firn
//     (snow/glacier_cell.h); after the step the mass balances (Glaciers,
//     before its statistics), UpdateAtEvaluationDate after the runoff, and
//     WriteGrids after the melt grids;
//   Release with the glaciers.
//
// The rows after the static ones (one value per line unless said):
//   qSnowOnGlac statistics (name code), the state switch (1: the firn
//   stack, the mass balances and the glacier part's snow are read from
//   their files), firn_levels firn_base deltafirnper100m (free format,
//   80), GMBEvalDay GMBEvalMonth (80), VAscaling VAexponent numElevBands
//   extraWeightFactorBand0 (80), the firn stack (name, code), the firn
//   statistics, the mass balance and its old reference (name, code each),
//   the two mass-balance statistics, the global debris scaling, the
//   statistics of the snow without glaciers, the snow storages of the
//   glacier part (solid, liquid, total), its snow melt, surface temperature,
//   snow temperature and evaporation (name, code each), and optionally
//   maxSnowPackToCreateGlacier relSizeNewGlacier (defaults 1000 mm and
//   0.25 with a WARNING).
//
// Grids registered, in this order, each in the entry the snow model's rule
// gives: firn_WE_stack (levels 0..L, level 0 and the grid the total) [mm],
// GlacierMassBalance, OldGlacierMassBalance [mm], SolidSnowStorage_onGlacier,
// LiquidSnowStorage_onGlacier, TotalSnowStorage_onGlacier [mm] (read as
// written with the state switch, else 0 inside the subbasins);
// energy-balance snow methods: surftemp_onGlacier, snowtemp_onGlacier [K]
// (read as written with the switch, else bound when present or 0) and
// EnergyBalance_onGlacier [W/m2] (bound or 0); GlacierizedCellsOld,
// GlacierCodesOld (copies), SnowMelt_onGlacier, SnowEvaporation_onGlacier
// [mm/step]. Looked up: dem, GlacierizedCells, GlacierCodes. The extent, the
// codes and their copies are carried (carried_state.bin): the yearly update
// rewrites them in memory.
#pragma once

#include <vector>

#include "frame/grid_table.h"
#include "frame/model_date.h"
#include "frame/teilmod.h"
#include "frame/water_account.h"
#include "gridio/grid_output.h"
#include "snow/glacier_dynamics.h"

// The grids of the snow on the glacier part besides its storages.
struct GlacierPartGrids {
    double** snowMelt = nullptr;     // SnowMelt_onGlacier [mm/step]
    double** evaporation = nullptr;  // SnowEvaporation_onGlacier [mm/step]
    // Energy-balance snow methods only.
    double** surftemp = nullptr;  // [K]
    double** snowtemp = nullptr;  // [K]
    double** energy = nullptr;    // [W/m2]
};

class DynamicGlaciers {
public:
    bool IsActive() const { return active; }

    // ---- start-up
    // The rows after the static ones; the global debris scaling goes to
    // `debrisScaling`.
    void ReadRows(teilmodellklasse& model, double& debrisScaling);
    void Start(teilmodellklasse& model, const SubmodelZoneRanking& ranking, const RowExtent* rowExtents);
    // firnBase, deltaFirnPer100m: per subbasin 0..n, filled from the rows'
    // single values unless the grouped table gave them; cover: the snow
    // model's storages of the cell (total, solid, liquid) for the yearly
    // update.
    void CreateGrids(teilmodellklasse& model, const SubmodelZoneRanking& ranking, bool energyBalance,
                     bool subbasinTable, std::vector<double>& firnBase, std::vector<double>& deltaFirnPer100m,
                     const glacier::SnowStorageGrids& cover, const FreeEntryRule& rule);
    void InitialGeometry();
    const std::vector<GridFileUse>& StateFiles() const { return stateFiles; }

    // ---- the cell (snow/glacier_cell.h)
    // The step's snow melt of the part cleared, the glacier fraction kept
    // as the old one.
    void StartCell(int row, int column, double gridValue) const;
    // No glacier: no snow on a glacier part.
    void ClearPartSnow(int row, int column) const;
    void AddPrecipitation(int row, int column, double snow, double rain) const;
    // The part's snow melts by `melt` from its storages (CWH the liquid
    // held); its outflow goes to SnowMelt_onGlacier. Returns the melt
    // applied.
    double MeltPartSnow(int row, int column, double melt, double CWH) const;
    double PartSolid(int row, int column) const { return snow.solidOnGlacier[row][column]; }
    double PartTotal(int row, int column) const { return snow.totalOnGlacier[row][column]; }
    double PartLiquid(int row, int column) const { return snow.liquidOnGlacier[row][column]; }
    bool HasFirn(int row, int column) const { return field.firnTotal[row][column] > 0.0; }
    // The firn melt comes out of the levels, the youngest first; returns
    // what they cannot give (it melts ice).
    double DrainFirn(int row, int column, double firnMelt, double nodata) const;
    void FinishPartSnow(int row, int column) const;

    // ---- the end of the step
    // Once a year, at the end of the evaluation day, on this thread.
    // `book` (none: no account) takes what turns into ice, which no store
    // of the model holds: the oldest firn level (without levels the snow of
    // the glacier part), over the glacierized share, as left.
    void UpdateAtEvaluationDate(teilmodellklasse& model, const ModelDate& date,
                                std::vector<glacier::SubbasinGlacierShare>& shares,
                                const std::vector<int>& codeToIndex, const glacier::SnowLayerChange& layers,
                                WaterBook* book);
    // The lake model's lake codes (none: no lakes), which the update keeps
    // free of glaciers.
    void SetLakeCells(double** codes) { lakeCodes = codes; }
    void WriteGrids(teilmodellklasse& model) const;
    // The grids the other cells of a hydrologic response unit copy from
    // their master, in order, and the firn stack (levels 0..FirnLevels()).
    void AddCopiedGrids(bool energyBalance, std::vector<double**>& copied) const;
    double*** FirnStack() const { return field.firn; }
    void Release(teilmodellklasse& model);

    // ---- inspection
    const glacier::DynamicGlacierSettings& Settings() const { return settings; }
    const glacier::GlacierList& List() const { return glaciers; }
    const glacier::GlacierField& Field() const { return field; }
    // The storages of the glacier part (and those of the cell).
    const glacier::SnowStorageGrids& Snow() const { return snow; }
    const GlacierPartGrids& Part() const { return part; }

private:
    // A grid: read from its file as written (Read), new with 0 inside the
    // subbasins (New), or bound when already in the grid table and else new
    // (BoundOrNew). Returns its rows and grid-table entry.
    enum class GridStart { Read, New, BoundOrNew };
    OwnedGrid Grid(teilmodellklasse& model, const glacier::NamedOutput& file, const char* gridName, GridStart start,
                   const SubmodelZoneRanking& ranking, const FreeEntryRule& rule);
    void CreateFirnStack(teilmodellklasse& model, const SubmodelZoneRanking& ranking, bool subbasinTable,
                         std::vector<double>& firnBase, std::vector<double>& deltaFirnPer100m,
                         const FreeEntryRule& rule);

    bool active = false;
    glacier::DynamicGlacierSettings settings;
    glacier::GlacierList glaciers;
    // Row tables of every glacier grid, for the list and the yearly update.
    glacier::GlacierField field;
    double** lakeCodes = nullptr;
    glacier::SnowStorageGrids snow;
    GlacierPartGrids part;
    std::vector<GridFileUse> stateFiles;
    // Grid-table entries: the firn stack, the grids written with their
    // statistics after a step, and every grid owned here.
    int firnStackIndex = 0;
    std::vector<int> writtenIndices;
    std::vector<int> ownedIndices;
};
