/*
 * Builds the column list for a grouped table from subbasin codes passed in one by one, carrying
 * the index of the last accepted code between calls.
 */
#include "frame/subbasin_code_line.h"

#include <algorithm>

SubbasinCodeLine::SubbasinCodeLine(const std::vector<int>& codes, const std::vector<int>& codeToIndex)
    : codes_(codes), codeToIndex_(codeToIndex), listed_(codes.size(), 0)
{
}

SubbasinCodeLine::Result SubbasinCodeLine::Add(int code)
{
    const int n = static_cast<int>(codes_.size()) - 1;
    if (n < 1) return Result::NoSuchCode;
    const int largest = codes_[static_cast<std::size_t>(n)];
    if (code <= 0 || code > largest || static_cast<std::size_t>(code) >= codeToIndex_.size() ||
        codeToIndex_[static_cast<std::size_t>(code)] < 1) {
        return Result::NoSuchCode;
    }
    const int index = codeToIndex_[static_cast<std::size_t>(code)];
    if (previous_ == 0 && index > 1) {
        // The first column serves the smallest subbasin and every one up to
        // this code.
        listed_[1] = codes_[1];
        // With codes 1 3 5 8 and 5 read first, entries 1..3 become 1 -1 -1.
        for (int i = 2; i <= index; ++i) listed_[static_cast<std::size_t>(i)] = -1;
    } else {
        listed_[static_cast<std::size_t>(index)] = code;
        // After 1 5 3, reading 8 restarts behind index 2, so the 5 at index 3 is overwritten with
        // -1.
        for (int i = std::max(previous_, 1) + 1; i < index; ++i) listed_[static_cast<std::size_t>(i)] = -1;
    }
    previous_ = index;
    return code == largest ? Result::Done : Result::More;
}
