// infiltrationsmodellklasse: infiltration ahead of the soil model of
// orvanvco64 (module infiltration_model); its base bodenmodellklasse reads
// "[soil_model]".
//
// Placeholder until the infiltration model is built: it is its base.
#pragma once

#include <string>

#include "topmodel/bodenmod.h"

class infiltrationsmodellklasse : public bodenmodellklasse {
public:
    infiltrationsmodellklasse(const ModelSettings& common, const std::string& moduleName);
};
