#include "topmodel/bodenmod.h"

namespace {
constexpr const char* kSoilModelSection = "soil_model";
}  // namespace

bodenmodellklasse::bodenmodellklasse(const ModelSettings& common)
    : SoilModelContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, kSoilModelSection,
                        common, 1, true)
{
    StopIfSwitchedOn(kSoilModelSection);
}
