// Helpers of the snow model's program-run tests: control-file edits, the
// example basin's station files, statistics rows and binary grids.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace snowruns {

// Replaces the first occurrence of from; a missing one fails the test.
inline void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Station file of the example basin's three stations with one value for all
// 48 hours.
inline std::string ConstantStations(const std::string& value)
{
    std::string t =
        "constant\nYYYY MM DD HH 480 530 505\nYYYY MM DD HH 3500050 3500750 3500400\n"
        "YYYY MM DD HH 5500050 5500550 5500300\nValley Ridge Middle\n";
    for (int hour = 0; hour < 48; ++hour) {
        char row[80];
        std::snprintf(row, sizeof row, "2020 01 %02d %02d", 1 + hour / 24, hour % 24);
        t += std::string(row) + " " + value + " " + value + " " + value + "\n";
    }
    return t;
}

// The last column (the mean over all zones) of every data row.
inline std::vector<double> Means(const std::string& path)
{
    std::vector<double> means;
    const auto lines = testsupport::ReadLines(path);
    for (size_t i = 3; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string word, last;
        while (words >> word) last = word;
        if (!last.empty()) means.push_back(std::stod(last));
    }
    return means;
}

// The cell values (not nodata) of a binary single-precision grid: a header
// of 12 values (ncols, nrows, corner, cell size, nodata, ...), then the rows.
inline std::vector<double> CellValues(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<float> all;
    float v = 0.0f;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) all.push_back(v);
    std::vector<double> values;
    for (size_t i = 12; i < all.size(); ++i) {
        if (all[i] != -9999.0f) values.push_back(all[i]);
    }
    return values;
}

}  // namespace snowruns
