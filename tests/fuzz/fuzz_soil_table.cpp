// The soil table: brace entries (horizons, per-layer lists, grain sizes and
// the checks of their values), old-format lines in both variants and
// "[GlobalSoilParameters]". The caps are lower than the model's, so that an
// input cannot allocate more than the fuzzer allows: a layer holds about
// 25 KB of tables.
#include <string>

#include "frame/control_file.h"
#include "frame/model_error.h"
#include "tables/soil_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kFuzzMaxLayers = 16;
constexpr int kFuzzMaxEntries = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::SmallModel& model = fuzz::Model();
    const std::string path = fuzz::InputFile(data, size, "soil.ctl");
    for (const int variant : {2, 1}) {
        ControlFile file;
        if (!file.TryOpen(path)) return 0;
        try {
            ReadSoilTableSection(&model.log, file, variant, kFuzzMaxLayers, kFuzzMaxEntries);
        } catch (const ModelError&) {
        }
    }
    return 0;
}
