// infiltrationsmodellklasse: infiltration ahead of the soil model of
// orvanvco64 (module infiltration_model); its base bodenmodellklasse reads
// "[soil_model]" and builds the soil model first.
//
// Infiltration itself is not built yet: with the soil model on, the
// section "[infiltration_model]" must exist (17) and a flow control
// parameter other than 0 stops with "module infiltration_model is not
// available in this build" (999). With the soil model off nothing is read.
#pragma once

#include <string>

#include "topmodel/bodenmod.h"

class infiltrationsmodellklasse : public bodenmodellklasse {
public:
    infiltrationsmodellklasse(const ModelSettings& common, const std::string& moduleName);
};
