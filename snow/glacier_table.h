// The grouped per-subbasin table of "[ice_firn]" (Glacier-Method above
// 100): a line of subbasin codes, then one row of values per parameter, one
// value per listed code. Subbasins between two listed codes take the values
// of the one before them.
#pragma once

#include <vector>

namespace glacier {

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

}  // namespace glacier
