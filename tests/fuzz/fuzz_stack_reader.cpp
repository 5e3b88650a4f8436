// The stack reader on any file: ASCII and binary stacks and netCDF files.
#include "frame/model_error.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::SmallModel& model = fuzz::Model();
    fuzz::InputFile(data, size, "stack.in");
    try {
        Stack3D stack;
        model.object->ReadStack("stack.in", stack, 0);
    } catch (const ModelError&) {
    }
    return 0;
}
