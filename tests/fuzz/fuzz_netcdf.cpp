// The netCDF input: a slice by index and by date, the variable candidates,
// packing attributes, coordinates and the time axis of any classic or
// netCDF-4 file.
#include <cstring>
#include <string>
#include <vector>

#include "frame/model_error.h"
#include "gridio/netcdf_grids.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Classic files ("CDF") and netCDF-4 files (the HDF5 signature); other
    // bytes are passed over, they would only meet the library's refusal.
    static constexpr unsigned char kHdf5[] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    const bool classic = size >= 3 && data[0] == 'C' && data[1] == 'D' && data[2] == 'F';
    const bool netcdf4 = size >= sizeof kHdf5 && std::memcmp(data, kHdf5, sizeof kHdf5) == 0;
    if (!classic && !netcdf4) return 0;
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
