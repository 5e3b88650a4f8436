// Variable grids, periodic standard grids and the per-step output of the
// settings' grids.
//
// "[variable_grids]": the number n, then per grid three lines:
//   <file name> <identifier> <fill code> <default value>   (rest free text)
//   <output code>
//   <read code>    1: read the file (holes filled with 0 as the fill code
//                  says); anything else: the default value on the domain,
//                  nodata elsewhere
// The variable grids take the entries after the process-region grids and
// count as standard grids afterwards; the grid soil_storage is the
// settings' soil-storage matrix.
//
// A standard grid with "periodicity = <count> <word> <step>" is re-read from
// "<file name>_YYYYMMDDHH" (the step's date) at fixed points of the
// calendar. The word picks the date component that is watched: "H" or "D"
// the hour, else "M" the day, else "Y" the month (else nothing is watched).
// Every call compares the component with the last one seen (9999 at first,
// so the first call is a change): larger counts a step, smaller a new period
// (step counter back to 1). The grid is re-read when the period counter
// reaches <count> and the step counter <step>; both then start at 0 again.
// With "persistent = 0 <n>" the content of the start-up returns <n> calls
// after a re-read (a re-read in between starts the count anew).
//
// The code grids go through their code check again after each re-read, as
// at start-up (the land-use grid before its layer grids are rebuilt, the
// irrigation codes only with irrigation on); a banner names the dated file.
//
// defaultini (variable_grids.cpp) reads the section in initialisation
// state 8 and does the per-step work:
//   ReadPeriodicGrids   every step before the land-use update
//   WriteStandardGrids  entries 2 .. the last before the first variable grid
//   WriteVariableGrids  the variable grids
// Errors thrown: 28 (copy cannot be opened), 17 (section, count or a grid's
// lines incomplete), 12 (no free grid-table entry), the grid reader's codes
// (21 a dated file missing, ...), the code checks' codes (31, 32, 311).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/model_date.h"
#include "frame/model_settings.h"

struct GridEntry;

enum class PeriodComponent { None, Hour, Day, Month };

// The date component a period word watches.
PeriodComponent PeriodComponentOf(std::string_view periodWord);

// One call of the period bookkeeping of a periodic grid at `date`: moves the
// counters, and returns true when the grid is to be re-read now (its
// counters are then 0 again). The persistence is left to
// AdvancePersistence.
bool AdvancePeriod(GridEntry& entry, const ModelDate& date);

// The persistence after a call without re-read (`reread` false) or with one:
// a re-read of a non-persistent grid starts the count; otherwise a pending
// return counts the call and returns true when the start-up content is due.
bool AdvancePersistence(GridEntry& entry, bool reread);

// "<file name>_YYYYMMDDHH".
std::string DatedGridFileName(std::string_view fileName, const ModelDate& date);

// Layer codes of the multilayer land-use table by table index (entry 0
// unused): codes[l - 1] is the land-use code of layer l.
using LanduseLayerCodes = std::vector<int>;

// What the settings object keeps of its variable grids.
struct VariableGrids {
    int count = 0;
    int first = 0;               // grid-table entry of the first; 0 without any
    std::vector<int> readCodes;  // 1..count
    double** soilStorage = nullptr;  // data of soil_storage, null without it
};

// The land-use layers: `layers[0]` is the land-use grid's matrix, 1..L the
// layer grids; `multilayer` the layer codes of the multilayer land-use table
// (empty without that table).
struct LanduseLayers {
    int index = 0;  // grid-table entry of the land-use grid, 0 without one
    int layerCount = 0;
    std::vector<double**> layers;
    std::vector<LanduseLayerCodes> multilayer;
};

// Layer grid `layer` (from 1) from the land-use grid: on rows 1..nrows and
// their domain columns, cells with zone above nodata and region `rank` get
// the code of that layer of the multilayer entry at the land-use value cut
// to an integer (-9999 when the entry has fewer layers or the index lies
// outside the table); the other cells of the domain columns get nodata.
void FillLanduseLayerGrid(double** layerGrid, int layer, const double* const* landuse, const double* const* zone,
                          const double* const* regions, int rank, const RowExtent* extents, int nrows, double nodata,
                          const std::vector<LanduseLayerCodes>& table);
