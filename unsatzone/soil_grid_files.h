// How the soil-water model and its components take their grids: the rule of
// the grid-table entry every one of them takes, the cells a new grid's
// inside value covers (the domain of unsatzone/soil_cells.h), and the grids
// and stacks of the start state read from their files (readgrid 1 or 3).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/grid_table.h"
#include "frame/teilmod.h"
#include "gridio/grid_output.h"
#include "unsatzone/soil_cells.h"
#include "unsatzone/unsatzon_parameters.h"

// The first entry without a grid name; a full table fails with 12 and the
// model's own text, typo included.
inline constexpr FreeEntryRule kSoilGridEntry{
    .by = FreeEntryBy::GridName, .text = "no more free grids in memeory, (max. ", .tail = ")!"};

// The domain cells as the grid service masks them.
inline CellMask DomainMask(const SoilCells& cells)
{
    return CellMask{.zones = cells.zone, .extents = cells.extents, .regions = cells.processRegion};
}

// The start state's files: each grid or stack read from the initial-state
// directory, registered under its file name and write code in the entry of
// kSoilGridEntry (checked before the file is read), and added to `inputs`,
// the files no output may overwrite.
class StateGridFiles {
public:
    StateGridFiles(teilmodellklasse& model, std::vector<GridFileUse>& inputs,
                   const std::optional<std::string>& directory)
        : model_(model), inputs_(inputs), directory_(directory)
    {
    }

    // A grid as written: no default value, no hole filling.
    double** Grid(const NamedOutput& file, const std::string& gridName);
    // A stack of levels 0..levels; another count fails with 13: "wrong
    // number of <levelWord>levels in stack <file> (there are <n> level, it
    // must be <levels>".
    double*** Stack(const NamedOutput& file, const std::string& gridName, int levels, const char* levelWord = "");
    // The two halves of Stack for a caller with a check of its own: the
    // stack read (its highest level index returned), then registered.
    int Read(const NamedOutput& file, Stack3D& stack);
    double*** Own(Stack3D stack, int levels, const NamedOutput& file, const std::string& gridName);
    // Whether the stack's file holds doubles (a binary double stack): the
    // values of the run that wrote it bit for bit, no rounding of them.
    bool HoldsDoubles(const NamedOutput& file) const;

private:
    void NoteInput(const NamedOutput& file, const std::string& gridName);

    teilmodellklasse& model_;
    std::vector<GridFileUse>& inputs_;
    const std::optional<std::string>& directory_;
};
