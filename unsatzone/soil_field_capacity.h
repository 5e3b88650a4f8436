// SoilFieldCapacity: the optional grids the soil-water model derives from
// the soil profile of every cell, a component of unsatzonmodellklasse (the
// values per cell: unsatzone/field_capacity.h). Some other part (the
// variable grids of the settings) registers them; this one only fills them:
//   "minFieldCapacity_mm", "maxFieldCapacity_mm", "usableFieldCapacity_mm",
//   "usableFieldCapacity_perc": bound when all four exist, with the contents
//   at field capacity tabled once per soil entry;
//   "SB_1_REL_grid": bound when it exists, from gridname::kSoilWaterTop.
// Outside the domain the grids hold nodata.
//
// Start-up: Init after the start state, the glacier shares, the soil-water
// lines of the model log and the response-unit grids; it fills what it
// bound. Per step: Update at the end, after the step's output; nothing when
// neither set was bound.
#pragma once

#include <vector>

#include "frame/teilmod.h"
#include "unsatzone/field_capacity.h"
#include "unsatzone/landuse_layer_grids.h"
#include "unsatzone/soil_cells.h"

class SoilFieldCapacity {
public:
    // model: the soil-water model, for the grid table.
    explicit SoilFieldCapacity(teilmodellklasse& model) : model_(model) {}

    // What the model hands at start-up.
    struct Setup {
        int layers = 0;                                // L
        double*** theta = nullptr;                     // [m3/m3] levels 0..L
        double** rootZoneTheta = nullptr;              // gridname::kSoilWaterTop [m3/m3]
        const std::vector<LanduseLayerGrids>* landuseLayers = nullptr;  // 1..n_lu: root depths [m]
    };

    void Init(const SoilCells& cells, const Setup& setup);
    bool IsActive() const { return fieldCapacity_.minimum != nullptr || relativeMoisture_ != nullptr; }
    // Both sets filled again from the current contents.
    void Update(const SoilCells& cells);

private:
    struct Grids {
        double** minimum = nullptr;        // [mm]
        double** maximum = nullptr;        // [mm]
        double** usable = nullptr;         // [mm]
        double** usablePercent = nullptr;  // [%]
    };
    void UpdateFieldCapacity(const SoilCells& cells);
    void UpdateRelativeMoisture(const SoilCells& cells);
    double LargestRootDepth(int row, int column) const;  // [m] over the land-use layers

    teilmodellklasse& model_;
    Setup setup_;
    Grids fieldCapacity_;
    unsatkernels::FieldCapacityTable table_;
    double** relativeMoisture_ = nullptr;  // SB_1_REL_grid
};
