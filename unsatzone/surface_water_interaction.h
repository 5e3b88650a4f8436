// SurfaceWaterInteraction: the soil columns' exchange with lakes and rivers,
// a component of the soil-water model (unsatzonmodellklasse): the lake
// cells, the river exchange through the riverflow_table, and the ordered
// pass of the river-link cells. The physics is on plain data:
// unsatzone/lake_kernels.h, unsatzone/river_exchange_kernels.h,
// unsatzone/river_order_kernels.h.
//
// Lakes (start-up, after the model's remaining grids): with a lake_codes
// grid the switch of the lake section is read (required, 17; 0 with
// response units); with lakes on, ponding is required (215, with the
// control file closed first) and the section's initialization method must
// be 1 or 2 (215); every lake cell of the domain starts saturated with the
// groundwater table at the surface, and with method 2 its ground is lowered
// by its largest pond depth and its slope, drains and irrigation are
// switched off. Without the grid: "INFO: no LAKE-grid was found in <module>"
// and the lakes stay off. The switch stays for the river exchange.
//
// River exchange (the model's InitTracers, the groundwater model on only):
// tracers with river-link cells of the ordered pass are refused first
// (1150, with the parameter 2 or more); with a non-zero surface water
// interaction parameter river_depth, river_width, river_links and
// "kolmation" are required (33) and every positive river link of the
// domain must be a subbasin code (199) (BindRiverGrids); the model then
// opens its two river statistics; last "river_infiltration" and
// "river_exfiltration" [mm per sub-interval] (0 in the domain, nodata
// outside; the first free grid-table entries, 12) and the riverflow_table,
// records 0..S (RegisterRiverGrids).
//
// Per step: the solver's slice before the first sub-interval (BindSolver:
// the table, the river grids, the lake cells, and the ordered pass when the
// groundwater model is on, the parameter is 2 or more and a link cell
// exists); after the parallel loop of every sub-interval with the parameter
// 2 or more the link cells one after the other, links in list order and
// each link from its highest cell down, then the records averaged over the
// sub-intervals (SolveOrderedPass); at the step's end the mean becomes the
// step's withdrawal (RollRecords).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "frame/river_exchange_record.h"
#include "frame/teilmod.h"
#include "frame/zone_ranking_submodel.h"
#include "settings/process_regions.h"
#include "unsatzone/column_grid_solver.h"
#include "unsatzone/lake_kernels.h"
#include "unsatzone/river_exchange_kernels.h"
#include "unsatzone/river_order.h"
#include "unsatzone/river_order_kernels.h"
#include "unsatzone/soil_cells.h"
#include "unsatzone/unsatzon_parameters.h"

class SurfaceWaterInteraction {
public:
    // model: the soil-water model, for the grid table, the log and the
    // control file; links: the settings' river links, kept by reference.
    SurfaceWaterInteraction(teilmodellklasse& model, RiverLinkLists& links) : model_(model), links_(links) {}

    // ---- lakes
    // What the lakes change of the model's columns; null grids are left alone.
    struct LakeColumns {
        SoilCells cells;
        int layers = 0;                         // L
        int readgrid = 0;
        bool ponding = false;                   // pond parameter 1
        bool hrusInUse = false;                 // hydrologic response units: no lakes
        double*** theta = nullptr;              // [m3/m3]
        double** groundwaterDistance = nullptr; // [m]
        double** groundwaterLevel = nullptr;    // layer index
        double** pondingStorage = nullptr;      // [mm]
        double** maxPondingStorage = nullptr;   // [mm]
        double** slope = nullptr;               // [deg]
        double** drains = nullptr;              // drainage_level, null without drains
    };
    void InitLakes(const std::string& section, const LakeColumns& columns);
    int LakeSwitch() const { return lakeSwitch_; }
    // The lake codes (gridname::kLakeCodes) with lakes on; null otherwise.
    double** LakeCodes() const { return lakeSwitch_ != 0 ? lakeCodes_ : nullptr; }

    // ---- the river exchange
    void RefuseTracers(int interaction, int tracers) const;
    void BindRiverGrids(int interaction, const SoilCells& cells, const SubmodelZoneRanking& ranking);
    // subIntervals, tracers, cellSize [m]: what the records and the cells'
    // exchange count with.
    void RegisterRiverGrids(const SoilCells& cells, const NamedOutput& infiltration, const NamedOutput& exfiltration,
                            int subIntervals, int tracers, double cellSize);
    // The riverflow_table, records 0..S; none without the exchange.
    RiverExchangeRecord* Records() { return table_.empty() ? nullptr : table_.data(); }
    std::size_t RecordCount() const { return table_.size(); }
    // The river inputs of a domain cell as the solver takes them; no
    // exchange (interaction 0) without the table. The solver sets the field
    // capacities and the tracer array.
    unsatkernels::RiverCellExchange CellExchange(int row, int column);
    // End of a sub-interval: the withdrawals averaged over the step's
    // sub-intervals; end of the step: the mean becomes the step's withdrawal.
    void AccumulateRecords();
    void RollRecords();
    void Release();

    // ---- the step
    void BindSolver(unsatkernels::ColumnGridBinding& b, bool groundwaterModel, int nrows, int ncols, int process);
    void SolveOrderedPass(unsatkernels::ColumnGridSolver& solver, const unsatkernels::ColumnGridBinding& b,
                          const unsatkernels::ColumnGridSettings& settings,
                          std::vector<unsatkernels::IterationLogNote>& notes);
    // The cells the ordered pass solves after the parallel loop (empty when
    // it does not run); known from the first sub-interval on.
    const unsatkernels::RiverOrder& Order() const { return order_; }

private:
    void InitLakeCells(unsatkernels::LakeInitMethod method, const LakeColumns& columns);

    teilmodellklasse& model_;
    RiverLinkLists& links_;
    int lakeSwitch_ = 0;
    double** lakeCodes_ = nullptr;      // lake_codes; null without the grid
    // The river exchange.
    std::vector<RiverExchangeRecord> table_;
    int interaction_ = 0;
    const SubmodelZoneRanking* ranking_ = nullptr;
    int subIntervals_ = 1;
    int tracers_ = 0;
    double cellSize_ = 0.0;             // [m]
    double nodata_ = -9999.0;
    double** riverDepth_ = nullptr;     // [m]
    double** riverWidth_ = nullptr;     // [m]
    double** riverLinks_ = nullptr;     // subbasin code of the reach
    double** kolmation_ = nullptr;      // [1/s]
    double** infiltration_ = nullptr;   // [mm per sub-interval]
    double** exfiltration_ = nullptr;
    unsatkernels::RiverOrder order_;
};
