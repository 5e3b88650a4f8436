// The grid reader on any file: ASCII and binary grids of the model's or
// another geometry, GIF and netCDF files, with and without hole filling.
#include "frame/model_error.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::SmallModel& model = fuzz::Model();
    fuzz::InputFile(data, size, "grid.in");
    const int fillMode = size > 0 ? data[size - 1] % 3 : 0;
    try {
        Grid2D grid;
        model.object->ReadGrid("grid.in", grid, {.fillMode = fillMode, .verbose = false});
    } catch (const ModelError&) {
    }
    return 0;
}
