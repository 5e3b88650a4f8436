// Planted: the bottom layer includes a sub-model.
#include "frame/grid_names.h"
#include "snow/melt.h"

// Planted: a header name spelled out.
const char* AlbedoText() { return "albedo"; }
