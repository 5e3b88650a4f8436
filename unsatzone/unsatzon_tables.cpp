// The unsaturated zone's use of the land-use, soil and multilayer tables.
#include "unsatzone/unsatzon.h"

int unsatzonmodellklasse::LanduseLayerCount() const { return 1; }

int unsatzonmodellklasse::FirstSoilEntryLayerCount() const { return 0; }

void unsatzonmodellklasse::CompleteSoilTable() {}
