// The code line of a grouped per-subbasin parameter table, as the glacier
// table of "[ice_firn]" and the soil model's "[soil_model]" have it: a line
// of subbasin codes, then one row of values per parameter, one value per
// listed code. Subbasins between two listed codes take the values of the
// one before them; the first value of every row serves the smallest code
// and every code up to the first one listed, also when that is the second
// smallest. With the codes listed out of order, each
// code read marks the codes between the one before it and itself as
// copied, so 1 5 3 8 reads as 1 3 8.
#pragma once

#include <vector>

// The code line of the grouped per-subbasin table. Subbasins 1..n have the
// ascending codes `codes[1..n]`; `codeToIndex[c]` is the index of code c
// (0 for none). Each code read goes to Add; the table keeps per subbasin the
// code whose parameter column it reads (listed > 0) or -1 (it takes the
// preceding subbasin's values). The first column applies from the smallest
// code on, also when the first code read is larger.
class SubbasinCodeLine {
public:
    SubbasinCodeLine(const std::vector<int>& codes, const std::vector<int>& codeToIndex);

    enum class Result { More, Done, NoSuchCode };
    // Done after the largest code; NoSuchCode for a code that is no
    // subbasin (q <= 0, above the largest, or unknown).
    Result Add(int code);
    // listed[1..n]; listed[0] unused.
    const std::vector<int>& Listed() const { return listed_; }

private:
    const std::vector<int>& codes_;
    const std::vector<int>& codeToIndex_;
    std::vector<int> listed_;
    int previous_ = 0;  // index of the previous code; 0 before the first
};
