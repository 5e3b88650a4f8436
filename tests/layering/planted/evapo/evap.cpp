// Planted: an include without folder, a kernel header of a library not
// linked, a name shared with the snow folder.
#include "evap.h"
#include "frame/grid_names.h"
#include "snow/melt_kernels.h"

#include <string>

namespace {

constexpr const char* kShared = "shared_grid";
constexpr char kOther[] = "other_shared";
// Not reported: a text of one folder only, a text that is no name, a name
// put together, and "shared_grid" in a comment.
constexpr const char* kOnlyHere = "only_evapo";
constexpr const char* kMessage = "no free grid";

}  // namespace

std::string LayerName(int layer)
{
    const std::string name = "shared_grid_" + std::to_string(layer);
    return name + kShared + kOther + kOnlyHere + kMessage;
}
