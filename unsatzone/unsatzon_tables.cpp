// The unsaturated zone's use of the land-use, soil and multilayer tables.
#include "tables/multilayer_landuse.h"
#include "tables/soil_table.h"
#include "unsatzone/unsatzon.h"

int unsatzonmodellklasse::LanduseLayerCount() const
{
    // Every multilayer type has the same number of layers.
    if (multilayerTable == nullptr || multilayerTable[0].code < 1) return 1;
    return multilayerTable[1].layerCount;
}

int unsatzonmodellklasse::FirstSoilEntryLayerCount() const
{
    if (soilTable == nullptr || soilTable[0].code < 1) return 0;
    return soilTable[1].layers;
}
