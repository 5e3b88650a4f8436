// The land-use table: brace entries of every method (items, lists, the
// fix-point days and their checks) and old-format lines in both variants.
// The entry cap is lower than the model's, so that an input cannot allocate
// more than the fuzzer allows.
#include <string>

#include "frame/control_file.h"
#include "frame/model_error.h"
#include "tables/landuse_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kFuzzMaxEntries = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::SmallModel& model = fuzz::Model();
    const std::string path = fuzz::InputFile(data, size, "landuse.ctl");
    for (const int variant : {2, 1}) {
        ControlFile file;
        if (!file.TryOpen(path)) return 0;
        try {
            ReadLanduseTableSection(&model.log, file, variant, kFuzzMaxEntries);
        } catch (const ModelError&) {
        }
    }
    return 0;
}
