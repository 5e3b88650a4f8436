// Dynamic glaciers: every glacier is a record with an area [km2], a volume
// [10^6 m3] and elevation bands whose candidate cells can gain or lose
// glacierized fraction. Once a year (the evaluation date of "[ice_firn]")
// the snow lying on glacier cells becomes a firn layer, the mass balance
// since the last evaluation changes each glacier's volume, the volume-area
// relation V = c A^g gives its new area, and the difference in area is
// spread over the candidate cells of its bands, the lower bands worked more
// often than the upper ones. Deep snow outside glaciers starts new glacier.
//
// This file holds the glacier list and the operations on it as plain data
// and free functions over a GlacierField (the row tables of the glacier
// grids, rows 1..nrows, columns 1..ncols); the snow model's glacier
// component (DynamicGlaciers, snow/dynamic_glaciers.h) owns the list and
// the grids. Candidate cells are kept as (row, column), so the list can be
// rebuilt in place without references into grids.
//
// Two floors: a volume taken from an area uses at least 0.01 km2; an area
// taken from a volume is at least 0.0543 km2 (the smallest glacier).
// A mass balance in mm water equivalent turns into ice volume with the
// density ratio 0.85.
//
// Errors thrown: 84 (a glacier in more than one subbasin), 80 (the glacier
// grid checks of the start-up).
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "frame/model_settings.h"
#include "snow/glacier_kernels.h"

class DiagStream;

namespace glacier {

inline constexpr double kRemovedCode = -9999.0;     // code of a cell that left its glacier
inline constexpr double kSmallestGlacierArea = 0.0543;  // [km2] area floor from a volume
inline constexpr double kAreaFloorForVolume = 0.01;     // [km2] area floor for a volume
inline constexpr double kNoLowElevation = 10000.0;      // minElevation before any cell [m]
inline constexpr double kNoHighElevation = -10000.0;    // maxElevation before any cell [m]
inline constexpr double kChangeTolerance = 0.00001;     // [cell areas]
inline constexpr int kMaxChangeIterations = 30;
inline constexpr int kMaxChangeSweeps = 5;

// One cell of the grid, rows and columns from 1.
struct CellIndex {
    int row = 0;
    int column = 0;
};

// The grids the glacier model works on (row tables as the grid table holds
// them: rows 1..nrows, columns 1..ncols). firn is the stack [row][column]
// [level] with levels 0..firnLevels (0 the total); it and firnTotal may be
// null when there is no firn. rowExtents may be null (every column).
struct GlacierField {
    int nrows = 0;
    int ncols = 0;
    double cellSize = 100.0;  // [m]
    double nodata = -9999.0;
    const RowExtent* rowExtents = nullptr;  // rows 1..nrows
    double** zone = nullptr;                // subbasin codes of the glacier model
    double** elevation = nullptr;           // [m]
    double** fraction = nullptr;            // GlacierizedCells [-]
    double** codes = nullptr;               // GlacierCodes
    double** fractionOld = nullptr;         // GlacierizedCellsOld
    double** codesOld = nullptr;            // "GlacierCodesOld"
    double** massBalance = nullptr;         // GlacierMassBalance [mm]
    double** oldMassBalance = nullptr;      // "OldGlacierMassBalance" [mm]
    double** firnTotal = nullptr;           // "firn_WE_stack" [mm]
    double*** firn = nullptr;               // firn levels [mm]
    int firnLevels = 0;
    // Lake codes (cells > 0 are lakes; none without the lake model): a lake
    // is open water, which the update neither turns into nor grows a glacier
    // over, as the lake holds the water of the whole cell.
    double** lakeCodes = nullptr;

    bool IsLake(int row, int column) const { return lakeCodes != nullptr && lakeCodes[row][column] > 0.0; }
    bool Inside(int row, int column) const { return row >= 1 && row <= nrows && column >= 1 && column <= ncols; }
    bool InDomain(int row, int column) const;
    double CellArea() const { return cellSize * cellSize; }  // [m2]
};

// The parameters of "[ice_firn]" the glacier list uses.
struct GlacierParameters {
    double vaScaling = 28.5;    // c of V = c A^g
    double vaExponent = 1.36;   // g
    int bandCount = 1;          // numElevBands
    int extraWeight = 0;        // extraWeightFactorBand0
    double relSizeNewGlacier = 0.25;
    double maxSnowPackToCreateGlacier = 1000.0;  // [mm]
    double densityRatio = 0.85;                  // mass balance [mm w.e.] to ice volume
};

struct GlacierElevationBand {
    double lowerElevation = 0.0;  // [m], lowerElevation <= z < upperElevation
    double upperElevation = 0.0;
    double width = 0.0;
    long cellCount = 0;
    std::vector<CellIndex> candidateCells;
    std::vector<int> excluded;  // 1: cannot change in the current direction

    void ClearCandidates();
    // Applies the change o to every candidate not excluded (up to five
    // sweeps that spread the rest over the candidates that changed);
    // returns the part of the requested change that could not be applied.
    // A candidate pushed below 0 leaves the glacier (code -9999).
    double ChangeCells(const GlacierField& field, double o, std::ostream& errStream) const;
};

struct Glacier {
    int code = 0;
    double cellSize = 100.0;  // [m]
    long cellCount = 0;
    double area = 0.0;        // [km2]
    double volume = 0.0;      // [10^6 m3]
    double oldArea = 0.0;
    double oldVolume = 0.0;
    double vaScaling = 28.5;
    double vaExponent = 1.36;
    double minElevation = kNoLowElevation;
    double maxElevation = kNoHighElevation;
    int bandCount = 1;
    double cellsToChange = 0.0;  // [cell areas] > 0 add, < 0 remove
    double changeSum = 0.0;
    long candidateCount = 0;
    int extraWeight = 0;
    int subbasin = 0;
    double massSum = 0.0;
    double oldFractionSum = 0.0;
    double fractionSum = 0.0;
    double massShift = 0.0;
    std::vector<GlacierElevationBand> bands;  // lowest first

    void VolumeFromArea();
    void AreaFromVolume();
    void BuildElevationBands();
    void AddCellToBand(CellIndex cell, double elevation);
    // Marks the candidates that cannot change in the direction of
    // cellsToChange; returns the change per candidate and sweep (0 when no
    // candidate can change).
    double CountCellsToChange(const GlacierField& field);
    // The same for a change F: counts the changeable candidates (returned
    // in changeable) and gives the change per candidate.
    double ChangePerCandidate(const GlacierField& field, double F, long& changeable);
    // Cell count, area and elevation range back to "no cell".
    void ResetGeometry();
    // Smallest volume: that of the smallest glacier.
    double SmallestVolume() const;
};

// The glacier list in order of creation with the map code -> list index.
struct GlacierList {
    std::vector<Glacier> glaciers;
    std::map<int, std::size_t> index;

    Glacier* Find(int code);
    bool Has(int code) const { return index.count(code) > 0; }
    int LargestCode() const { return index.empty() ? 0 : index.rbegin()->first; }
    Glacier& Append(int code, int subbasin, const GlacierField& field, const GlacierParameters& p);
};

// A grid or statistics file of "[ice_firn]": its name and write code.
struct NamedOutput {
    std::string name;
    int code = 0;
};

// What "[ice_firn]" holds for dynamic glaciers beyond the static rows.
struct DynamicGlacierSettings {
    NamedOutput snowOnGlacierMeltStatistic;  // qSnowOnGlac statistics
    int stateSwitch = 0;       // 1: firn stack, mass balances and glacier snow read from files
    int firnLevels = 0;        // L
    double firnBase = 0.0;     // [m]
    double deltaFirnPer100m = 0.0;
    int evalDay = 0;           // GMBEvalDay
    int evalMonth = 0;         // GMBEvalMonth
    GlacierParameters parameters;
    NamedOutput firnStack, firnStatistic, massBalance, oldMassBalance, massBalanceStatistic,
        massBalanceGlacierPartStatistic, snowOutsideGlaciersStatistic, solidOnGlacier, liquidOnGlacier,
        totalOnGlacier, snowMeltOnGlacier, surftempOnGlacier, snowtempOnGlacier, evaporationOnGlacier;
};

// ---- start-up ------------------------------------------------------------

// The firn stack of a start without glacier state files: glacier cells of a
// subbasin (fraction > 0) get (elevation - firnBase) deltaPer100m of their
// subbasin in every level (0 when negative), level 0 and the total the sum;
// every other cell nodata. Per-subbasin values by subbasin index;
// codeToIndex maps a zone code to its index.
void StartFirnStack(const GlacierField& field, const std::vector<double>& firnBase,
                    const std::vector<double>& deltaPer100m, const std::vector<int>& codeToIndex);
// With the state read from files: a cell with a mass balance in one grid
// and nodata in the other gets the value in both.
void PairMassBalances(const GlacierField& field);
// GlacierizedCellsOld and GlacierCodesOld as copies of the current grids.
void CopyToOldGrids(const GlacierField& field);

// ---- the evaluation date ---------------------------------------------------

// The snow storages of the cells (the three of the glacier part may be null).
struct SnowStorageGrids {
    double** total = nullptr;   // total snow storage of the cell [mm]
    double** solid = nullptr;   // snowstorage_solid
    double** liquid = nullptr;  // snowstorage_liquid
    double** totalOnGlacier = nullptr;
    double** solidOnGlacier = nullptr;
    double** liquidOnGlacier = nullptr;
};

// Called for a cell whose snow layers lose `amount` (negative) to the
// glacier part; newGlacier marks a cell that has just become glacier.
using SnowLayerChange = std::function<void(int row, int column, double amount, bool newGlacier)>;

// The whole update of the evaluation date: the per-cell transfers (snow
// into firn, deep snow into new glacier), the annual update of the glacier
// list, the glacier shares of the subbasins (by zone code through
// codeToIndex) and the mass balances' new reference.
void EvaluationDate(GlacierList& list, const GlacierField& field, const SnowStorageGrids& snow,
                    const GlacierParameters& p, std::vector<SubbasinGlacierShare>& shares,
                    const std::vector<int>& codeToIndex, const SnowLayerChange& layers, DiagStream& log,
                    std::ostream& errStream);

// Every glacier.
inline constexpr int kAllGlaciers = -1;

// Empties the list and builds it from GlacierCodes (codes > 0). A glacier
// with cells in two subbasins stops the run (84).
void BuildGlacierList(GlacierList& list, const GlacierField& field, const GlacierParameters& p, DiagStream* log);

// The geometry of the start-up: volume from area, old area and volume with
// the smallest glacier, bands; then the shrink candidates of all glaciers.
void InitialGlacierGeometry(GlacierList& list, const GlacierField& field);

// Counts cells, area and elevation range of the glacier `code` (or all);
// gives cells with code -1 the code of a glacier neighbour of the same
// subbasin (or a new code) and makes them glacier cells.
void UpdateGlacierGeometry(GlacierList& list, const GlacierField& field, const GlacierParameters& p, int code,
                           bool rangeFlag);

void CollectShrinkCandidates(GlacierList& list, const GlacierField& field, int code);
void CollectGrowthCandidates(GlacierList& list, const GlacierField& field, int code);

// The annual geometry update of every glacier (the glaciers' cell count,
// area, elevation range and volume already reset by the caller).
void Glacierbalance(GlacierList& list, const GlacierField& field, const GlacierParameters& p, DiagStream& log,
                    std::ostream& errStream);

// Spreads the mass balance of the area that left a glacier over its
// remaining cells, per unit of glacierized fraction.
void SumGlacierMassBalance(GlacierList& list, const GlacierField& field, int code);

// The evaluation-date update of the list: reset of every glacier's
// geometry (volume back to the last evaluation), Glacierbalance, then
// SumGlacierMassBalance for all glaciers.
void AnnualGlacierUpdate(GlacierList& list, const GlacierField& field, const GlacierParameters& p, DiagStream& log,
                         std::ostream& errStream);

// Sums of glacierized fraction (clipped to 0..1) and of its complement over
// the cells of one subbasin (zone value `zoneCode`).
struct ShareSums {
    double glacier = 0.0;
    double open = 0.0;
};
ShareSums SubbasinShareSums(const GlacierField& field, double zoneCode);

// The glacier grid checks of the start-up (80): a glacierized cell without
// a code, no glacierized cell, no coded cell in the subbasins.
void CheckGlacierGrids(const GlacierField& field, const std::string& codesFileName, DiagStream* log);

}  // namespace glacier
