// Grids and stacks on plain storage, indexed [row][column] and
// [row][column][level] from 0 like the GridTable's, for the tests and
// benchmarks of cell loops that run without a GridTable. Storage lives as
// long as the store; adding a grid never moves an earlier one.
#pragma once

#include <cstddef>
#include <vector>

namespace testsupport {

struct FlatGridStore {
    FlatGridStore(int gridRows, int gridCols, int stackLevels) : rows(gridRows), cols(gridCols), levels(stackLevels) {}

    // A new grid of (rows + 1) x (cols + 1) cells, all init.
    double** NewGrid(double init)
    {
        store.emplace_back(Cells(), init);
        rowPointers.emplace_back();
        for (int r = 0; r <= rows; ++r) rowPointers.back().push_back(store.back().data() + r * (cols + 1));
        return rowPointers.back().data();
    }
    // A new stack of levels 0..levels per cell, all 0.
    double*** NewStack()
    {
        stackStore.emplace_back(Cells() * static_cast<std::size_t>(levels + 1), 0.0);
        stackCells.emplace_back();
        for (std::size_t c = 0; c < Cells(); ++c) stackCells.back().push_back(stackStore.back().data() + c * (levels + 1));
        stackRows.emplace_back();
        for (int r = 0; r <= rows; ++r) stackRows.back().push_back(stackCells.back().data() + r * (cols + 1));
        return stackRows.back().data();
    }

    // Every value of every grid, then of every stack, in the order made.
    std::vector<double> AllValues() const
    {
        std::vector<double> all;
        for (const auto& grid : store) all.insert(all.end(), grid.begin(), grid.end());
        for (const auto& stack : stackStore) all.insert(all.end(), stack.begin(), stack.end());
        return all;
    }

    int rows, cols, levels;

private:
    std::size_t Cells() const { return static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(cols + 1); }

    // Moving an inner vector keeps its buffer, so the pointers handed out stay valid.
    std::vector<std::vector<double>> store, stackStore;
    std::vector<std::vector<double*>> rowPointers, stackCells;
    std::vector<std::vector<double**>> stackRows;
};

}  // namespace testsupport
