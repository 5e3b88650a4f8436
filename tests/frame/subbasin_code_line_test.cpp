// The code line of the grouped per-subbasin tables (glacier table, soil
// model): which subbasin reads which column.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "frame/subbasin_code_line.h"

namespace subbasin_code_line_test {

using R = SubbasinCodeLine::Result;

// The column each of the subbasins 1..n reads: listed ones their own,
// copied ones that of the subbasin below.
std::vector<int> Columns(const std::vector<int>& listed)
{
    // Index 0 is only a filler, as subbasins count from 1. A positive entry opens the next column
    // and other entries stay in the current one, so columns follow the subbasin order and not the
    // order of reading.
    std::vector<int> columns(listed.size(), 0);
    int column = 0;
    for (std::size_t i = 1; i < listed.size(); ++i) {
        if (listed[i] > 0) ++column;
        columns[i] = column;
    }
    return columns;
}

TEST(SubbasinCodeLine, ColumnsOfCodes1To8)
{
    const std::vector<int> codes{0, 1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<int> toIndex{0, 1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        std::vector<int> read;
        std::vector<R> results;
        std::vector<int> columns;  // of codes 1..8
    };
    // After 3 and 8, codes 1 to 7 read column 1 and code 8 column 2, so the first entry must count
    // as listed at subbasin 1 and not at 3. In 1 5 3 8 the smaller 3 after the 5 takes the 5 out
    // again: codes 3 to 7 share column 2.
    const std::vector<Case> cases = {
        {"1 8", {1, 8}, {R::More, R::Done}, {1, 1, 1, 1, 1, 1, 1, 2}},
        {"1 3 8", {1, 3, 8}, {R::More, R::More, R::Done}, {1, 1, 2, 2, 2, 2, 2, 3}},
        {"3 8: the first column from the smallest code", {3, 8}, {R::More, R::Done}, {1, 1, 1, 1, 1, 1, 1, 2}},
        {"2 8: also one above the smallest", {2, 8}, {R::More, R::Done}, {1, 1, 1, 1, 1, 1, 1, 2}},
        {"8 3 1: done at the largest code", {8}, {R::Done}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {"1 5 3 8 reads as 1 3 8", {1, 5, 3, 8}, {R::More, R::More, R::More, R::Done}, {1, 1, 2, 2, 2, 2, 2, 3}},
        {"all codes", {1, 2, 3, 4, 5, 6, 7, 8},
         {R::More, R::More, R::More, R::More, R::More, R::More, R::More, R::Done}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"3 9", {3, 9}, {R::More, R::NoSuchCode}, {}},
        {"0", {0}, {R::NoSuchCode}, {}},
        {"-1", {-1}, {R::NoSuchCode}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object collects codes over its Add calls, so each case needs a new one.
        SubbasinCodeLine line(codes, toIndex);
        for (std::size_t k = 0; k < c.read.size(); ++k) EXPECT_EQ(line.Add(c.read[k]), c.results[k]) << k;
        if (c.columns.empty()) continue;
        const std::vector<int> columns = Columns(line.Listed());
        for (std::size_t i = 1; i <= 8; ++i) EXPECT_EQ(columns[i], c.columns[i - 1]) << "code " << i;
    }
}

TEST(SubbasinCodeLine, ACodeBetweenSubbasinCodesIsNone)
{
    // Codes 10, 20, 30.
    const std::vector<int> codes{0, 10, 20, 30};
    // The table is addressed by code, so the largest code 30 needs 31 entries; codes without a
    // subbasin keep 0.
    std::vector<int> toIndex(31, 0);
    toIndex[10] = 1;
    toIndex[20] = 2;
    toIndex[30] = 3;
    SubbasinCodeLine line(codes, toIndex);
    EXPECT_EQ(line.Add(10), R::More);
    // A refused code does not end the line: 30 is still accepted afterwards and completes it.
    EXPECT_EQ(line.Add(15), R::NoSuchCode);
    EXPECT_EQ(line.Add(30), R::Done);
    // Subbasin 2, code 20, was not named, so its entry is negative and it copies the column of
    // subbasin 1.
    EXPECT_EQ(line.Listed()[2], -1);
}

}  // namespace subbasin_code_line_test
