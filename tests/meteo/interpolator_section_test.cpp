// The whole-line entries of an interpolator section: the station-file line
// with its keys and the method lines of methods 9 to 12.
#include "meteo/interpolator_section.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace interpolator_section_test {

// Feeds literal text lines to the parsers of an interpolator section and compares the fields they
// fill. The station-file parser writes into a struct passed by reference and returns false when
// the line has no file name. The method-line parsers return a struct whose `items` tells how many
// values were read. No file or grid is involved, so a failure here points at the text handling
// alone.
TEST(StationFileLine, FileAndKeys)
{
    struct Case {
        std::string line;
        std::string file;
        int columns;
        std::optional<double> xmin, xmax, ymin, ymax;
    };
    const Case cases[] = {
        {"stations.txt\n", "stations.txt", 0, {}, {}, {}, {}},
        {"  st.txt AdditionalColumns=2 xmin = 500\n", "st.txt", 2, 500.0, {}, {}, {}},
        {"st.txt xmax:=\t7 ymin =-3.5 ymax= 8e3 AdditionalColumns=1\r\n", "st.txt", 1, {}, 7.0, -3.5, 8000.0},
        {"st.txt xmin 12 = 4", "st.txt", 0, 4.0, {}, {}, {}},  // the first "=" after the key
        {"st.txt xmin ymin", "st.txt", 0, {}, {}, {}, {}},       // no "=": nothing set
        {"st.txt xmin = none", "st.txt", 0, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // A fresh result for each case, so a bound or column count set by the previous line cannot
        // hide a key that was not read.
        StationFileLine r;
        ASSERT_TRUE(ParseStationFileLine(c.line, r)) << c.line;
        EXPECT_EQ(r.fileName, c.file) << c.line;
        EXPECT_EQ(r.additionalColumns, c.columns) << c.line;
        // Comparing optionals also checks absence: an empty expectation matches only an empty
        // result, so a missing bound read as 0 would fail.
        EXPECT_EQ(r.xmin, c.xmin) << c.line;
        EXPECT_EQ(r.xmax, c.xmax) << c.line;
        EXPECT_EQ(r.ymin, c.ymin) << c.line;
        EXPECT_EQ(r.ymax, c.ymax) << c.line;
    }
    StationFileLine r;
    EXPECT_FALSE(ParseStationFileLine(" \t\r\n", r));
    EXPECT_FALSE(ParseStationFileLine("", r));
    // A file name of any length.
    EXPECT_TRUE(ParseStationFileLine(std::string(3000, 'f') + " AdditionalColumns=3", r));
    EXPECT_EQ(r.fileName.size(), 3000u);
    EXPECT_EQ(r.additionalColumns, 3);
}

// `items` tells a caller how far a line could be read: -1 for a blank line, 0 when the first word
// is no number, otherwise the count of values taken. Fields that were not reached hold -9999.
TEST(MethodLines, ItemCounts)
{
    struct LapseCase {
        std::string line;
        int items;
        double inversion, upper;
        bool pType;
    };
    // The fourth item is a word and counts whatever it says, but pType is set only when the word
    // contains "P-type": "isP-type!" sets it, "ptype" does not, and both give 4 items.
    const LapseCase lapse[] = {
        {"-0.0065\n", 1, -9999, -9999, false},
        {"-0.0065 800\n", 2, 800, -9999, false},
        {"-0.0065 800 -0.002\n", 3, 800, -0.002, false},
        {"-0.0065 800 -0.002 P-type\n", 4, 800, -0.002, true},
        {"-0.0065 800 -0.002 isP-type!\n", 4, 800, -0.002, true},
        {"-0.0065 800 -0.002 ptype\n", 4, 800, -0.002, false},
        {"\n", -1, -9999, -9999, false},
        {"steep\n", 0, -9999, -9999, false},
    };
    for (const LapseCase& c : lapse) {
        const LapseRateLine r = ParseLapseRateLine(c.line);
        EXPECT_EQ(r.items, c.items) << c.line;
        EXPECT_EQ(r.inversionHeight, c.inversion) << c.line;
        EXPECT_EQ(r.fixedUpperLapseRate, c.upper) << c.line;
        EXPECT_EQ(r.pType, c.pType) << c.line;
    }

    // "rest" is no number, so the count stays at 5 and the optional sixth field keeps -9999.
    const RegressionParameterLine five = ParseRegressionParameterLine("800 1500 0.5 2 30000 rest\n");
    EXPECT_EQ(five.items, 5);
    EXPECT_EQ(five.overlap, 2);
    EXPECT_EQ(five.clusterRange, 30000);
    EXPECT_EQ(five.upperLapseRate, -9999);
    const RegressionParameterLine six = ParseRegressionParameterLine("800 1500 0.5 2 30000 -0.004\n");
    EXPECT_EQ(six.items, 6);
    EXPECT_EQ(six.upperLapseRate, -0.004);
    EXPECT_EQ(ParseRegressionParameterLine("800 1500 0.5 2\n").items, 4);

    const GifMappingLine gif = ParseGifMappingLine("8.9e-5 0.0767 127 6e-6 0.098\n");
    EXPECT_EQ(gif.items, 5);
    EXPECT_EQ(gif.threshold, 127);
    EXPECT_EQ(gif.x2, 0.098);
    // scanf's rule: the integer ends at the point, ".5" is the next number.
    const GifMappingLine split = ParseGifMappingLine("1 2 127.5 3\n");
    // The line is taken as 1, 2, 127, 0.5, 3: four written numbers fill five items, so a count of
    // 5 does not prove that five numbers were written.
    EXPECT_EQ(split.items, 5);
    EXPECT_EQ(split.threshold, 127);
    EXPECT_EQ(split.f2, 0.5);
    EXPECT_EQ(ParseGifMappingLine("1 2 127 3\n").items, 4);
}

}  // namespace interpolator_section_test
