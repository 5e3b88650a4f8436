// A header the first source of the batch includes.
#pragma once
#include <string>

inline std::string StationName(int i) { return "S" + std::to_string(i); }
