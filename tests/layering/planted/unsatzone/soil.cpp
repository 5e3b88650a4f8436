// Both kernel headers are linked, the meteorology's through the snow.
#include "meteo/rain_kernels.h"
#include "snow/melt_kernels.h"
