// Uses StationName without including its header: compiles only after a
// source of its batch that includes it.
#include <string>

std::string LastStation() { return StationName(50); }
