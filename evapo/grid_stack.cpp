/*
 * Keeps the newest grids in a ring and averages a cell over them; Recycle hands the oldest matrix
 * of a full ring back, so that the caller can fill it and return it through Push.
 */
#include "evapo/grid_stack.h"

#include <algorithm>

// The slots are sized from the parameter: capacity is declared after them and is not yet set here.
GridStack::GridStack(int capacityOfStack, int firstRow, int lastRow, int rowTable, int columnCount)
    : modelobject(),
      slots(static_cast<size_t>(std::max(1, capacityOfStack))),
      firstRowOfGrids(firstRow),
      lastRowOfGrids(lastRow),
      rowTableSize(rowTable),
      columns(columnCount),
      capacity(std::max(1, capacityOfStack))
{
}

GridStack::~GridStack()
{
    Clear();
}

Grid2D GridStack::Recycle()
{
    if (count < capacity) return matrix(firstRowOfGrids, lastRowOfGrids, 1, columns, rowTableSize);
    Grid2D grid = std::move(Slot(0));
    head = (head + 1) % capacity;
    --count;
    for (int row = firstRowOfGrids; row <= lastRowOfGrids; ++row) std::fill_n(grid[row], columns + 1, 0.0);
    return grid;
}

int GridStack::Push(Grid2D grid)
{
    if (count == capacity) {
        // The oldest leaves; its slot takes the new grid.
        FreeMatrix(Slot(0));
        Slot(0) = std::move(grid);
        head = (head + 1) % capacity;
    } else {
        // After Recycle on a full ring this is the slot just vacated: with capacity 3 and head
        // moved from 0 to 1, (1 + 2) % 3 = 0.
        Slot(count) = std::move(grid);
        ++count;
    }
    return 1;
}

double GridStack::CellMean(int row, int column) const noexcept
{
    if (count == 0) return 0.0;
    double sum = 0.0;
    for (int age = 0; age < count; ++age) sum += Slot(age)[row][column];
    return sum / count;
}

int GridStack::Clear() noexcept
{
    const int freed = count;
    while (count > 0) {
        Slot(count - 1).Release();
        --count;
    }
    head = 0;
    return freed;
}
