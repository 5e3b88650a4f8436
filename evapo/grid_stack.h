// GridStack: a bounded first-in-first-out store of whole grids, the
// interception model's history of recent air temperatures (methods 21 to 32;
// evapo/interzep.h). The model pushes one grid per hour of model time and
// asks for the mean of a cell over all stored grids: the mean air
// temperature of the last day that the canopy snow needs.
//
// The grids live in a ring of `capacity` slots, oldest first from `head`.
// Once the ring is full, the grid a push will drop is handed out again by
// Recycle(), so a full stack allocates nothing more. CellMean sums the
// stored grids from the oldest to the youngest, then divides by the count.
//
// It derives privately from modelobject (default constructor: no module
// name, no control file, no geometry) for the spine's matrix allocation and
// release; it reads no control file, registers no grid and throws only the
// spine's memory errors (1, 81).
#pragma once

#include <vector>

#include "frame/memory_handling.h"
#include "frame/modelobject.h"

class GridStack : private modelobject {
public:
    // capacity: largest number of grids kept (at least 1); every grid covers
    // rows firstRow..lastRow of a row table of rowTableSize rows, columns
    // 1..columns.
    GridStack(int capacity, int firstRow, int lastRow, int rowTableSize, int columns);
    ~GridStack() override;

    GridStack(const GridStack&) = delete;
    GridStack& operator=(const GridStack&) = delete;

    // A zero-filled grid of the stack's measures for the next Push: when the
    // stack is full, the oldest grid (which that push would drop) leaves the
    // stack and its memory is reused; otherwise a new matrix.
    Grid2D Recycle();
    // Appends the grid at the young end; beyond the capacity the oldest grid
    // is freed. Returns 1.
    int Push(Grid2D grid);
    // Mean of [row][column] over the stored grids, oldest first; 0 when the
    // stack is empty (the interception model never asks then).
    double CellMean(int row, int column) const noexcept;
    // Frees every grid, youngest first; returns how many were freed.
    int Clear() noexcept;

    // The value of [row][column] in the grid of `age` (0 the oldest).
    double Value(int age, int row, int column) const noexcept { return Slot(age)[row][column]; }

    int Count() const noexcept { return count; }
    int Capacity() const noexcept { return capacity; }

private:
    Grid2D& Slot(int age) noexcept { return slots[static_cast<size_t>((head + age) % capacity)]; }
    const Grid2D& Slot(int age) const noexcept { return slots[static_cast<size_t>((head + age) % capacity)]; }

    int count = 0;
    std::vector<Grid2D> slots;  // the ring, `capacity` entries
    int head = 0;               // slot of the oldest grid
    int firstRowOfGrids = 1;
    int lastRowOfGrids = 0;
    int rowTableSize = 0;
    int columns = 0;
    int capacity = 1;
};
