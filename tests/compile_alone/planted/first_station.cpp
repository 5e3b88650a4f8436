/*
 * Gives the name of station 1, "S1", and compiles alone because it includes the header of
 * StationName itself.
 */
#include "station_name.h"

std::string FirstStation() { return StationName(1); }
