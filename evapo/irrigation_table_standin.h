// Stand-in for the irrigation table entry of the settings' table reader,
// until that reader is in this tree: the fields irrigation reads, under the
// table's names. Removed when the reader's header arrives.
#pragma once

#include <string>
#include <vector>

struct IrrigationTableEntry {
    int code = 0;  // entry 0: the number of rows
    std::string name;
    int method = 0;
    int origin = 0;
    double psi_dry = 0.0;
    double psi_wet = 0.0;
    double minEtrEtp = 0.0;
    int tabcnt = 0;
    std::vector<long> months;  // 1..tabcnt
    std::vector<long> days;
    std::vector<double> amounts;  // [mm/d]
};
