// Hydrologic response units of a sub-model: only the master cell
// of each unit is computed; every other cell of the unit (nodata in the
// grid of masters) takes the master's results after the solver. The member
// list is built and checked once, before the first copy; the copy runs over
// the rows in parallel and writes only member cells, reading masters, which
// no iteration writes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/model_settings.h"

// A cell that takes its master's results.
struct HruMember {
    int row = 0;
    int column = 0;
    int masterRow = 0;
    int masterColumn = 0;
};

// What the copy writes: grids and stacks (levels 0..levels).
struct HruCopyList {
    std::vector<double**> grids;
    struct Stack {
        double*** data = nullptr;
        int levels = 0;
    };
    std::vector<Stack> stacks;
};

class HruCopy {
public:
    // The members among the domain cells (row order): cells whose master
    // value is nodata; each one's unit must be an entry of the HRU list,
    // else "invalid hydrologic response unit <id> at row <r>, column <c> in
    // <module>" (1401).
    void Build(DiagStream* log, const std::vector<std::pair<int, int>>& domainCells, double** hruGrid,
               double** masterGrid, double nodata, const HruList& units, const std::string& moduleName, int nrows);
    bool IsBuilt() const { return built_; }
    const std::vector<HruMember>& Members() const { return members_; }
    // Every member takes its master's values of the list; rows in parallel.
    void Copy(const HruCopyList& list, const RowExtent* extents, int nrows) const;

private:
    bool built_ = false;
    std::vector<HruMember> members_;     // row order
    std::vector<std::size_t> rowStart_;  // members of row r: rowStart_[r] .. rowStart_[r + 1] - 1
};
