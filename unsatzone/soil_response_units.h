// SoilResponseUnits: hydrologic response units of the soil-water model, a
// component of unsatzonmodellklasse. With the spin-up on and a list of two
// or more units the solver computes only the master cell of each unit
// (frame/hru_copy.h); every other cell of the unit takes the master's
// results after the solver, before the booking.
//
// Start-up: BindGrids after the start state (hydrologic_response_units and
// the grid of masters, both required: 33). Per sub-interval: the solver's
// slice (the grid of masters); Copy after the solver, whose first call
// builds and checks the members (1401) and the list of what they take: the
// model's outputs and state grids and stacks that exist, the water input,
// the silting-up grid, the transpiration of every land-use layer, the river
// grids with the groundwater model, the snow stacks with layered snow, the
// vegetation coupling's grids with it on and, per tracer, its storage stack
// with the layer-1 concentration and its direct-runoff and interflow
// concentrations.
#pragma once

#include <vector>

#include "frame/teilmod.h"
#include "unsatzone/column_grid_solver.h"
#include "frame/hru_copy.h"
#include "unsatzone/runoff_concentration.h"

class SoilResponseUnits {
public:
    // model: the soil-water model, for the grid table and the log; common:
    // the settings, which hold the spin-up switch and the list of units.
    SoilResponseUnits(teilmodellklasse& model, const ModelSettings& common) : model_(model), common_(common) {}

    bool IsActive() const
    {
        return common_.spinUpSwitch != 0 && common_.hruList != nullptr && common_.hruList->size() >= 2;
    }
    void BindGrids();
    void BindSolver(unsatkernels::ColumnGridBinding& b) const;

    // What else the members take besides the grids found by name.
    struct Inputs {
        double** waterInput = nullptr;
        double** siltingUp = nullptr;
        int landuseLayers = 1;          // n_lu
        bool groundwaterModel = false;
        bool layeredSnow = false;
        bool vegetation = false;
        int tracers = 0;                // T
    };
    // cells: the domain cells in row order.
    void Copy(const std::vector<SubbasinCell>& cells, const Inputs& inputs);

private:
    void BuildList(const Inputs& inputs);

    teilmodellklasse& model_;
    const ModelSettings& common_;
    double** units_ = nullptr;    // hydrologic_response_units
    double** masters_ = nullptr;  // nodata: a member cell
    HruCopy copy_;
    HruCopyList list_;
};
