/*
 * Reads start-state grids and stacks and hands them to the model, which owns them afterwards;
 * callers get plain pointers. Each one registered is also noted with its full path in the shared
 * input list.
 */
#include "unsatzone/soil_grid_files.h"

#include <utility>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"
#include "gridio/grid_formats.h"

// Works on a copy of the name, since registration uses the name without the directory.
void StateGridFiles::NoteInput(const NamedOutput& file, const std::string& gridName)
{
    std::string path = file.name;
    PrependDirectory(directory_, path);
    inputs_.push_back({gridName, path});
}

double** StateGridFiles::Grid(const NamedOutput& file, const std::string& gridName)
{
    // Comes before the read so that a full grid table fails without loading the file first.
    model_.NextFreeEntry(kSoilGridEntry);
    Grid2D grid;
    model_.ReadGrid(file.name, grid, GridReadOptions{.fillMode = 0});
    double** cells = model_.OwnGrid(std::move(grid), {file.name, gridName, file.code}, kSoilGridEntry).data;
    NoteInput(file, gridName);
    return cells;
}

int StateGridFiles::Read(const NamedOutput& file, Stack3D& stack)
{
    model_.NextFreeEntry(kSoilGridEntry);
    return model_.ReadStack(file.name, stack, 0);
}

// Takes the stack by value and moves it on, so the caller's stack is given up if it was moved in.
double*** StateGridFiles::Own(Stack3D stack, int levels, const NamedOutput& file, const std::string& gridName)
{
    double*** planes =
        model_.OwnStack(std::move(stack), levels, {file.name, gridName, file.code}, kSoilGridEntry).stack;
    NoteInput(file, gridName);
    return planes;
}

bool StateGridFiles::HoldsDoubles(const NamedOutput& file) const
{
    std::string path = file.name;
    PrependDirectory(directory_, path);
    return RecogniseStackFile(path) == GridFileForm::BinaryDouble;
}

double*** StateGridFiles::Stack(const NamedOutput& file, const std::string& gridName, int levels,
                                const char* levelWord)
{
    Stack3D stack;
    const int read = Read(file, stack);
    // `read` is the highest level index, not a count: levels = 3 means four planes, 0 to 3.
    if (read != levels) {
        fatal(model_.GetLog(), err::kStackLevels, "wrong number of ", levelWord, "levels in stack ", file.name,
              " (there are ", read, " level, it must be ", levels);
    }
    return Own(std::move(stack), levels, file, gridName);
}
