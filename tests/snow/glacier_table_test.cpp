// The code line of the grouped per-subbasin table of "[ice_firn]".
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "snow/glacier_table.h"

namespace glacier_table_test {

using namespace glacier;

TEST(GlacierTable, CodeLineOfTheGroupedTable)
{
    // Subbasin codes 1..8.
    std::vector<int> codes{0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> toIndex{0, 1, 2, 3, 4, 5, 6, 7, 8};
    using R = SubbasinCodeLine::Result;
    struct Case {
        const char* name;
        std::vector<int> read;
        std::vector<R> results;
        std::vector<int> listed;  // 1..8
    };
    const std::vector<Case> cases = {
        {"1 8", {1, 8}, {R::More, R::Done}, {1, -1, -1, -1, -1, -1, -1, 8}},
        {"3 8: the first column from the smallest code", {3, 8}, {R::More, R::Done}, {1, -1, -1, -1, -1, -1, -1, 8}},
        {"2 8: also one above the smallest", {2, 8}, {R::More, R::Done}, {1, -1, -1, -1, -1, -1, -1, 8}},
        {"1 4 8", {1, 4, 8}, {R::More, R::More, R::Done}, {1, -1, -1, 4, -1, -1, -1, 8}},
        {"all codes", {1, 2, 3, 4, 5, 6, 7, 8}, {R::More, R::More, R::More, R::More, R::More, R::More, R::More, R::Done},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"3 9", {3, 9}, {R::More, R::NoSuchCode}, {}},
        {"0", {0}, {R::NoSuchCode}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SubbasinCodeLine line(codes, toIndex);
        for (std::size_t k = 0; k < c.read.size(); ++k) EXPECT_EQ(line.Add(c.read[k]), c.results[k]) << k;
        if (c.listed.empty()) continue;
        for (std::size_t i = 1; i <= 8; ++i) EXPECT_EQ(line.Listed()[i], c.listed[i - 1]) << i;
    }
    // Codes 10, 20, 30: a code between them is no subbasin.
    std::vector<int> sparse{0, 10, 20, 30};
    std::vector<int> sparseIndex(31, 0);
    sparseIndex[10] = 1;
    sparseIndex[20] = 2;
    sparseIndex[30] = 3;
    SubbasinCodeLine line(sparse, sparseIndex);
    EXPECT_EQ(line.Add(10), R::More);
    EXPECT_EQ(line.Add(15), R::NoSuchCode);
    EXPECT_EQ(line.Add(30), R::Done);
    EXPECT_EQ(line.Listed()[2], -1);
}

}  // namespace glacier_table_test
