// Numbers of the routing state section read through the checked reads
// (frame/checked_read.h): a value is scanned as fscanf's "%lf" scans it
// (blanks and line ends skipped, "nan" and "inf" included, an overflow
// read as inf) and then tested against its domain, so that a stored value
// that no run can have written stops the continued run naming the state
// file, the place in it, the key and the value, with code 71.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "frame/checked_read.h"

class DiagStream;

namespace routing {

// One number from the file's position: 1 when read, 0 when the next word
// starts no number (the file then stands before that word), EOF at the
// end of the file. The characters after the number's end stay unread.
int ScanStateNumber(std::FILE* file, double& value);

// Where a continued run reads a value: the state file and the place in it.
struct StatePlace {
    DiagStream* log = nullptr;
    std::string file;   // "storage content file <path>"
    std::string where;  // "subbasin 2, position 5"
};

// A number in `domain` into `target`; false (nothing changed) when none
// could be read; a number outside the domain is refused with 71.
bool ReadStateValue(std::FILE* file, const StatePlace& place, std::string_view key, const ValueDomain& domain,
                    double& target);
// The same for a whole number of an int.
bool ReadStateWhole(std::FILE* file, const StatePlace& place, std::string_view key, const ValueDomain& domain,
                    int& target);

}  // namespace routing
