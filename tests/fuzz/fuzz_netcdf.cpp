// The netCDF input: a slice by index and by date, the variable candidates,
// packing attributes, coordinates and the time axis of any classic file.
#include <string>
#include <vector>

#include "frame/model_error.h"
#include "gridio/netcdf_grids.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Only classic files: the HDF5 library under netCDF-4 is not ours to
    // fuzz, and its own faults would hide the reader's.
    if (size < 3 || data[0] != 'C' || data[1] != 'D' || data[2] != 'F') return 0;
    fuzz::SmallModel& model = fuzz::Model();
    const std::string path = fuzz::InputFile(data, size, "input.nc");
    NcFileCache cache(&model.log);
    std::vector<double> values;
    NcGridInfo info;
    for (const std::string& reference : {path, path + "<v>1"}) {
        try {
            std::string text = reference;
            cache.ReadGrid(values, text, nullptr, info, -1, 2020, 3, 5, 6, 0);
        } catch (const ModelError&) {
        }
    }
    try {
        ReadNcTime(cache, path, 0);
    } catch (const ModelError&) {
    }
    return 0;
}
