// Grid and stack file forms: recognition by the first bytes, header texts and
// binary layouts.
#include "gridio/grid_formats.h"
#include "gridio/grid_file_header.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace grid_formats_test {

namespace {

using Bytes = std::vector<unsigned char>;

// The string's length sets the byte count, so no terminating zero is added. A literal passed in
// ends at its first zero byte, which is why cases that need zeros append them through Concat.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The first argument is taken by value and extended as a local copy, so a caller's vector stays
// unchanged.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Encoded(BinaryPrecision precision, const std::vector<double>& values)
{
    // EncodeValues fills a buffer that already has its full size, so the size is worked out first:
    // 12 values take 96 bytes in double precision and 48 in single.
    Bytes bytes(values.size() * BinaryValueBytes(precision));
    EncodeValues(precision, values, bytes);
    return bytes;
}

// A binary header (12 values) for a 3 x 2 grid with the given nodata value,
// followed by `cells` values.
Bytes BinaryGrid(BinaryPrecision precision, double nodata, int cells)
{
    // Field 6 is the nodata value that the binary rules look at, so it is the one header field the
    // cases vary. Fields 7 to 11 are the count, minimum, maximum, sum and mean of the cells 1 to
    // 6. They stay the same when fewer cells are asked for.
    std::vector<double> values = {3, 2, 1000, 2000, 50, nodata, 6, 1, 6, 21, 3.5, 1.87};
    for (int i = 0; i < cells; ++i) values.push_back(i + 1);
    return Encoded(precision, values);
}

// A binary stack header for 2 x 2 cells with 3 levels and its 12 values.
Bytes BinaryStack(BinaryPrecision precision, double nodata)
{
    // The last header value is the highest level index, 2 for three levels, and not the level
    // count. The loop below then adds 2 x 2 x 3 = 12 cell values.
    std::vector<double> values = {2, 2, 0, 0, 10, nodata, 0, 0, 0, 0, 0, 2};
    for (int i = 0; i < 12; ++i) values.push_back(i);
    return Encoded(precision, values);
}

// Several tests share this text. The spacing, the six decimals and the first cell of 1 all matter,
// because the tests compare the header words and read on past the header.
const std::string kAsciiGrid =
    "ncols\t3\nnrows\t2\nxllcorner\t1000.000000\nyllcorner\t2000.000000\ncellsize\t50.000000\n"
    "nodata_value\t-9999.000000\n1\t2\t3\n4\t5\t6\n";

// The name doubles as the file name in the temporary folder, so it must hold only characters that
// are valid there.
struct RecognitionCase {
    const char* name;
    Bytes bytes;
    GridFileForm expected;
};

// Runs each case twice, once through a file on disk and once through the bytes in memory, so that
// both entry points have to agree on the form. The flag selects the stack recognisers instead of
// the grid ones, which follow different rules for the same bytes.
void CheckRecognition(const std::vector<RecognitionCase>& cases, bool stacks)
{
    testsupport::TempDir dir;
    for (const RecognitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".bin");
        testsupport::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end()));
        std::optional<GridFileForm> fromFile = stacks ? RecogniseStackFile(path) : RecogniseGridFile(path);
        // An empty optional means the file could not be read, which differs from Unrecognised. The
        // check must stop here because the next line dereferences the result.
        ASSERT_TRUE(fromFile.has_value());
        // Comparing names makes a failure readable. Wrapping one side in a std::string makes this
        // a comparison of text, not of addresses.
        EXPECT_EQ(GridFileFormName(*fromFile), std::string(GridFileFormName(c.expected)));
        GridFileForm fromBytes = stacks ? RecogniseStackForm(c.bytes) : RecogniseGridForm(c.bytes);
        EXPECT_EQ(fromBytes, c.expected);
    }
}

// The binary rules look for -9999 in the sixth header value: bytes 40 to 47 of a double file,
// bytes 20 to 23 of a single one. The cases cover each form, the shortest accepted lengths, near
// misses of the signatures, and inputs that satisfy two rules at once.
TEST(GridFormsRecognition, GridFormsByTheirFirstBytes)
{
    // Twelve header values and six cells give 144 bytes in double precision and 72 in single. The
    // single file is thus shorter than a 96-byte double header.
    const Bytes doubleGrid = BinaryGrid(BinaryPrecision::Double, -9999, 6);
    const Bytes singleGrid = BinaryGrid(BinaryPrecision::Single, -9999, 6);
    std::vector<RecognitionCase> cases = {
        {"ascii_lower", Text(kAsciiGrid), GridFileForm::AsciiGrid},
        {"ascii_upper", Text("NCOLS 3\nNROWS 2\nXLLCORNER 0\nYLLCORNER 0\nCELLSIZE 1\nNODATA_VALUE -1\n1 2 3\n4 5 6\n"),
         GridFileForm::AsciiGrid},
        // GIS tools write the keys in any case.
        {"ascii_capitalised", Text("Ncols 3\nNrows 2\nXllcorner 0\nYllcorner 0\nCellsize 1\nNodata_value -1\n"
                                   "1 2 3\n4 5 6\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"),
         GridFileForm::AsciiGrid},
        {"double", doubleGrid, GridFileForm::BinaryDouble},
        {"double_header_only", BinaryGrid(BinaryPrecision::Double, -9999, 0), GridFileForm::BinaryDouble},
        {"single_72_bytes", singleGrid, GridFileForm::BinarySingle},
        {"double_nodata_minus_one", BinaryGrid(BinaryPrecision::Double, -1, 6), GridFileForm::Unrecognised},
        {"single_nodata_minus_one", BinaryGrid(BinaryPrecision::Single, -1, 6), GridFileForm::Unrecognised},
        // Shorter than a double header: only the single rule can apply, and
        // the sixth single of a double header is not -9999.
        {"double_cut_to_95_bytes", Bytes(doubleGrid.begin(), doubleGrid.begin() + 95), GridFileForm::Unrecognised},
        // Six singles are enough for a grid.
        {"single_24_bytes", Bytes(singleGrid.begin(), singleGrid.begin() + 24), GridFileForm::BinarySingle},
        {"single_23_bytes", Bytes(singleGrid.begin(), singleGrid.begin() + 23), GridFileForm::Unrecognised},
        {"gif89a", Concat(Text("GIF89a"), Bytes(20, 1)), GridFileForm::Gif},
        {"gif87a", Concat(Text("GIF87a"), Bytes(20, 1)), GridFileForm::Gif},
        {"cdf_version_1", Concat(Text("CDF"), Bytes{1, 0, 0, 0, 0}), GridFileForm::NetCdf},
        {"hdf5", Concat(Bytes{0x89}, Text("HDF\r\n\x1a\n")), GridFileForm::NetCdf},
        {"cd_then_zero", Concat(Text("CD"), Bytes(100, 0)), GridFileForm::Unrecognised},
        {"zero_then_hdf", Concat(Bytes{0}, Text("HDF\r\n")), GridFileForm::Unrecognised},
        {"empty", Bytes{}, GridFileForm::Unrecognised},
        {"two_bytes", Text("nc"), GridFileForm::Unrecognised},
        // The order decides: "ncol" before the binary rules, the single rule
        // before "GIF8".
        {"ncol_with_double_marker", Concat(Text("ncol"), Bytes(doubleGrid.begin() + 4, doubleGrid.end())),
         GridFileForm::AsciiGrid},
        {"gif8_with_single_marker", Concat(Text("GIF8"), Bytes(singleGrid.begin() + 4, singleGrid.end())),
         GridFileForm::BinarySingle},
    };
    // The false selects the grid recognisers.
    CheckRecognition(cases, false);
}

// Stack recognition is stricter than grid recognition: the ASCII key counts only in lower case, a
// plain ASCII grid or a GIF is not a stack form, and a single file needs its whole 48-byte header.
TEST(GridFormsRecognition, StackFormsByTheirFirstBytes)
{
    // This file has 24 singles, or 96 bytes, so it is long enough for the double rule too. Its
    // eleventh and twelfth singles, 0 and 2, read together as the double 2.0, which is not -9999,
    // and the single rule decides.
    const Bytes singleStack = BinaryStack(BinaryPrecision::Single, -9999);
    std::vector<RecognitionCase> cases = {
        {"ascii_stack", Text("stack_ncols\t2.000000\nnrows\t2.000000\n"), GridFileForm::AsciiStack},
        {"upper_case_stack", Text("STACK_NCOLS\t2.000000\nNROWS\t2.000000\n"), GridFileForm::Unrecognised},
        {"ascii_grid", Text(kAsciiGrid), GridFileForm::Unrecognised},
        {"double", BinaryStack(BinaryPrecision::Double, -9999), GridFileForm::BinaryDouble},
        {"single", singleStack, GridFileForm::BinarySingle},
        {"double_nodata_minus_one", BinaryStack(BinaryPrecision::Double, -1), GridFileForm::Unrecognised},
        {"single_nodata_minus_one", BinaryStack(BinaryPrecision::Single, -1), GridFileForm::Unrecognised},
        // A stack header has 12 singles; six are not enough.
        {"single_24_bytes", Bytes(singleStack.begin(), singleStack.begin() + 24), GridFileForm::Unrecognised},
        {"single_48_bytes", Bytes(singleStack.begin(), singleStack.begin() + 48), GridFileForm::BinarySingle},
        {"gif", Concat(Text("GIF89a"), Bytes(100, 1)), GridFileForm::Unrecognised},
        {"cdf", Concat(Text("CDF"), Bytes{2, 0, 0}), GridFileForm::NetCdf},
        {"hdf5", Concat(Bytes{0x89}, Text("HDF\r\n\x1a\n")), GridFileForm::NetCdf},
        {"cd_then_zero", Concat(Text("CD"), Bytes(100, 0)), GridFileForm::Unrecognised},
        {"empty", Bytes{}, GridFileForm::Unrecognised},
    };
    // The true selects the stack recognisers.
    CheckRecognition(cases, true);
}

// Covers what the byte tables cannot: a file that does not exist, and a stream that the caller
// goes on reading after recognition.
TEST(GridFormsRecognition, MissingFileAndOpenStream)
{
    testsupport::TempDir dir;
    // A missing file yields no form at all, so callers can tell it from a file with unknown
    // content.
    EXPECT_FALSE(RecogniseGridFile(dir.file("absent.asc")).has_value());
    EXPECT_FALSE(RecogniseStackFile(dir.file("absent.stk")).has_value());

    // The stream version leaves the stream at the start for the reader.
    std::istringstream in(kAsciiGrid);
    // Recognition has to read the first bytes, so it must also move the stream back. Otherwise the
    // word read next would begin in the middle of "ncols".
    EXPECT_EQ(RecogniseGridForm(in), GridFileForm::AsciiGrid);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "ncols");

    // Two bytes are fewer than the recogniser looks for, so reading them runs into the end of the
    // stream.
    std::istringstream tiny("nc");
    EXPECT_EQ(RecogniseGridForm(tiny), GridFileForm::Unrecognised);
    // A leftover end or failure flag would make good() false and block later reads. The state must
    // therefore be cleared as well as the position restored.
    EXPECT_TRUE(tiny.good());
    EXPECT_EQ(tiny.tellg(), 0);
}

// The order is columns, rows, lower left x and y, cell size, nodata. Different column and row
// counts let a swap of the two show up in the tests.
GridGeometry Geometry3x2()
{
    return GridGeometry{3, 2, 1000.0, 2000.0, 50.0, -9999.0};
}

// The two ASCII headers differ in more than their words: a grid header prints its counts as
// integers and stops after six pairs, while a stack header prints all twelve fields with six
// decimals.
TEST(GridFormsLayout, AsciiHeaderTexts)
{
    EXPECT_EQ(FormatAsciiGridHeader(MakeGridHeader(Geometry3x2())),
              "ncols\t3\nnrows\t2\nxllcorner\t1000.000000\nyllcorner\t2000.000000\ncellsize\t50.000000\n"
              "nodata_value\t-9999.000000\n");

    // Three levels appear in the text as numlevels 2.000000, the highest index. The statistics of
    // a newly made header are zero.
    GridHeader stack = MakeStackHeader(GridGeometry{2, 2, 0.5, -10.25, 10.0, -9999.0}, 3);
    EXPECT_EQ(FormatAsciiStackHeader(stack),
              "stack_ncols\t2.000000\nnrows\t2.000000\nxll\t0.500000\nyll\t-10.250000\ncs\t10.000000\n"
              "nodata\t-9999.000000\ncnt\t0.000000\nmin\t0.000000\nmax\t0.000000\nsum\t0.000000\n"
              "average\t0.000000\nnumlevels\t2.000000\n");
}

// Pins the exact bytes and offsets of the binary layouts, so that a change which still reads back
// its own output cannot pass unnoticed.
TEST(GridFormsLayout, BinaryHeaderBytes)
{
    GridHeader grid = MakeGridHeader(Geometry3x2());
    std::ostringstream doubles;
    ASSERT_TRUE(WriteBinaryHeader(doubles, BinaryPrecision::Double, grid));
    const std::string d = doubles.str();
    ASSERT_EQ(d.size(), 96u);
    // The explicit length is needed because the expected bytes begin with zeros, at which a plain
    // literal would end.
    EXPECT_EQ(d.substr(0, 8), std::string("\x00\x00\x00\x00\x00\x00\x08\x40", 8));    // 3.0
    // The nodata value is the sixth field, so it starts at 5 x 8 = 40 here and at 5 x 4 = 20 in
    // the single header below.
    EXPECT_EQ(d.substr(40, 8), std::string("\x00\x00\x00\x00\x80\x87\xC3\xC0", 8));  // -9999.0

    std::ostringstream singles;
    ASSERT_TRUE(WriteBinaryHeader(singles, BinaryPrecision::Single, grid));
    const std::string s = singles.str();
    ASSERT_EQ(s.size(), 48u);
    EXPECT_EQ(s.substr(0, 4), std::string("\x00\x00\x40\x40", 4));   // 3.0f
    EXPECT_EQ(s.substr(20, 4), std::string("\x00\x3C\x1C\xC6", 4));  // -9999.0f

    // A 2 x 2 stack of 3 levels carries its highest level index, 2.
    GridHeader stack = MakeStackHeader(GridGeometry{2, 2, 0, 0, 10, -9999}, 3);
    // Header fields are numbered from 1, so field 12 is the last one. StackLevelCount adds one to
    // the stored index to get 3.
    EXPECT_EQ(stack(12), 2.0);
    EXPECT_EQ(StackLevelCount(stack), 3);
    std::ostringstream stackBytes;
    ASSERT_TRUE(WriteBinaryHeader(stackBytes, BinaryPrecision::Single, stack));
    // Field 12 starts at byte 11 x 4 = 44.
    EXPECT_EQ(stackBytes.str().substr(44, 4), std::string("\x00\x00\x00\x40", 4));  // 2.0f

    // The size is the 12 header values plus one value per cell and level: (12 + 6) x 8 = 144, (12
    // + 6) x 4 = 72, and (12 + 2 x 2 x 3) x 4 = 96 for the stack. Without a level argument one
    // level is counted.
    EXPECT_EQ(BinaryFileBytes(BinaryPrecision::Double, 3, 2), 144u);
    EXPECT_EQ(BinaryFileBytes(BinaryPrecision::Single, 3, 2), 72u);
    EXPECT_EQ(BinaryFileBytes(BinaryPrecision::Single, 2, 2, 3), 96u);
    // The statistics follow the six geometry and nodata fields, hence 6 x 8 = 48 and 6 x 4 = 24.
    EXPECT_EQ(BinaryStatisticsOffset(BinaryPrecision::Double), 48u);
    EXPECT_EQ(BinaryStatisticsOffset(BinaryPrecision::Single), 24u);
    EXPECT_EQ(PrecisionOf(GridFileForm::BinarySingle), BinaryPrecision::Single);
    EXPECT_EQ(PrecisionOf(GridFileForm::BinaryDouble), BinaryPrecision::Double);
    // An ASCII form has no binary precision, so the result is empty and must be tested before use.
    EXPECT_FALSE(PrecisionOf(GridFileForm::AsciiGrid).has_value());
}

TEST(GridFormsLayout, BinaryHeaderReadBackAndShortReads)
{
    GridHeader written = MakeGridHeader(Geometry3x2());
    // These multiples of 0.1 give the statistics fields distinct values, so a mixed-up order would
    // show. Those with no exact binary form also reveal where single precision rounds.
    for (int i = 7; i <= 12; ++i) written(i) = 0.1 * i;

    for (BinaryPrecision precision : {BinaryPrecision::Double, BinaryPrecision::Single}) {
        std::stringstream file;
        ASSERT_TRUE(WriteBinaryHeader(file, precision, written));
        const std::string bytes = file.str();

        GridHeader read;
        // The return value is the number of whole fields read, so 12 means a complete header.
        EXPECT_EQ(ReadBinaryHeader(file, precision, read), 12);
        for (int i = 1; i <= 12; ++i) {
            // Single precision rounds 0.7 and friends to the nearest float.
            double expected =
                precision == BinaryPrecision::Double ? written(i) : static_cast<double>(static_cast<float>(written(i)));
            // Exact comparison is right here: double values come back unchanged, and single ones
            // equal the nearest float widened again.
            EXPECT_EQ(read(i), expected) << "field " << i;
        }

        // Cut inside field 7: six whole values, field 7 is the one that failed.
        const size_t cut = 6 * BinaryValueBytes(precision) + 1;
        // The cut leaves 49 of 96 bytes in double precision and 25 of 48 in single.
        std::istringstream shortFile(bytes.substr(0, cut));
        GridHeader partial;
        EXPECT_EQ(ReadBinaryHeader(shortFile, precision, partial), 6);
        // The fields read before the failure are kept in the header, so a caller must check the
        // count and not the contents.
        EXPECT_EQ(partial(6), -9999.0);
    }
}

// Checks encoding against fixed bytes and then decodes the same buffer, so an error made in both
// directions alike is still caught by the byte comparison.
TEST(GridFormsLayout, ValuesAreLittleEndianBothWays)
{
    const std::vector<double> values = {1.0, -9999.0, 0.1, 1e300};
    Bytes d(32);
    EncodeValues(BinaryPrecision::Double, values, d);
    // 1.0 is 0x3FF0000000000000 as a double. With the low byte first, F0 and 3F come last.
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    std::vector<double> back(4);
    DecodeValues(BinaryPrecision::Double, d, back);
    EXPECT_EQ(back, values);

    Bytes s(16);
    EncodeValues(BinaryPrecision::Single, values, s);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 4), (Bytes{0, 0, 0x80, 0x3F}));
    // The vector still holds the double results, and this call overwrites all four of them.
    DecodeValues(BinaryPrecision::Single, s, back);
    EXPECT_EQ(back[0], 1.0);
    EXPECT_EQ(back[1], -9999.0);
    // 0.1 does not survive single precision: what comes back is the float nearest to it, not the
    // double 0.1.
    EXPECT_EQ(back[2], static_cast<double>(0.1f));
    EXPECT_TRUE(std::isinf(back[3]));  // beyond the single range
}

// ReadAsciiHeader takes pairs of a word and a number purely by position and never interprets the
// word, so the caller must know how many pairs to expect.
TEST(GridFormsLayout, AsciiHeaderPairsWhateverTheWords)
{
    struct Case {
        const char* name;
        std::string text;
        int pairs;
        // The number of complete pairs before the input ended or a number failed to parse.
        int expectedRead;
    };
    // In the third case the word xllcorner is followed by yllcorner where a number should stand,
    // so reading stops with two pairs. The stack case is made by the formatter itself and so
    // checks that writer and reader agree.
    const std::vector<Case> cases = {
        {"grid", kAsciiGrid, 6, 6},
        {"any_words_any_spacing", "a 3\nb   2 c 1000.5\n\nd 2000 e 50 f -9999", 6, 6},
        {"number_missing_in_pair_3", "ncols 3 nrows 2 xllcorner yllcorner 5", 6, 2},
        {"ends_after_pair_5", "ncols 3 nrows 2 xllcorner 1 yllcorner 2 cellsize 50", 6, 5},
        {"stack_header", FormatAsciiStackHeader(MakeStackHeader(Geometry3x2(), 4)), 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        GridHeader header;
        EXPECT_EQ(ReadAsciiHeader(in, c.pairs, header), c.expectedRead);
        // Every case starts with 3 and 2, and both fields must be stored even when a later pair
        // fails.
        if (c.expectedRead >= 2) {
            EXPECT_EQ(header(1), 3.0);
            EXPECT_EQ(header(2), 2.0);
        }
        // Only the stack case has twelve pairs. Its field 12 is 3, which gives back the four
        // levels it was made with.
        if (c.expectedRead == 12) {
            EXPECT_EQ(StackLevelCount(header), 4);
        }
    }

    // The header leaves the stream at the first cell.
    std::istringstream in(kAsciiGrid);
    GridHeader header;
    // The six pairs must be read in full before the cell check below means anything.
    ASSERT_EQ(ReadAsciiHeader(in, 6, header), 6);
    EXPECT_EQ(header.xllcorner(), 1000.0);
    EXPECT_EQ(header.nodata(), -9999.0);
    double first = 0;
    in >> first;
    EXPECT_EQ(first, 1.0);
}

// ReadAsciiGridHeader, unlike the purely positional reader, does look at the words: it turns
// centre coordinates into corners and notices when the nodata line is absent. In each complete
// case it must still leave the stream at the first cell.
TEST(GridHeaders, AsciiGridHeadersAsGisToolsWriteThem)
{
    struct Case {
        const char* name;
        std::string text;
        int pairsRead;
        // False when the sixth pair was absent and the header's nodata was filled in with -9999.
        bool nodataGiven;
        double x, y, nodata;  // fields 3, 4 and 6 (corner, nodata) when complete
        double firstCell;     // the value after the header
    };
    // A centre becomes a corner by taking off half a cell: 1025 - 50 / 2 = 1000. Each axis is
    // converted by itself, and not before the cell size is known, since that may come later.
    // Without a nodata line the count is still 6, and the token that was looked at must remain
    // readable as the first cell, even when it is negative or holds an exponent letter, as in
    // 1.5E+02.
    const std::vector<Case> cases = {
        {"canonical", kAsciiGrid, 6, true, 1000, 2000, -9999, 1},
        {"capitals, CR LF", "NCOLS 3\r\nNROWS 2\r\nXLLCORNER 1000\r\nYLLCORNER 2000\r\nCELLSIZE 50\r\n"
                            "NODATA_VALUE -32768\r\n1 2 3\r\n4 5 6\r\n", 6, true, 1000, 2000, -32768, 1},
        {"centres, any case", "ncols 3\nnrows 2\nXllCenter 1025\nyllCENTER 2025\ncellsize 50\nnodata_value 0\n7 2 3\n",
         6, true, 1000, 2000, 0, 7},
        {"centre given before the cell size", "ncols 3\nnrows 2\ncellsize 50\nxllcenter 1025\nyllcorner 2000\n"
                                              "nodata_value -1\n7\n", 6, true, 1000, 2000, -1, 7},
        {"no nodata line", "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 50\n-5 2 3\n4 5 6\n", 6,
         false, 1000, 2000, -9999, -5},
        {"no nodata line, first cell in exponent notation",
         "ncols 3\nnrows 2\nxllcorner 1000\nyllcorner 2000\ncellsize 50\n1.5E+02 2 3\n", 6, false, 1000, 2000,
         -9999, 150},
        {"exponent notation", "ncols 3\nnrows 2\nxllcorner 1.0e+03\nyllcorner 2.0E3\ncellsize 5e1\n"
                              "NODATA_value -3.4028234663852886e+38\n1e0\n", 6, true, 1000, 2000,
         -3.4028234663852886e38, 1},
        {"other words stand where they are", "a 3\nb 2\nc 1000\nd 2000\ne 50\nf -7\n9\n", 6, true, 1000, 2000,
         -7, 9},
        {"ends after pair 5", "ncols 3 nrows 2 xllcorner 1 yllcorner 2 cellsize 50", 5, false, 0, 0, 0, 0},
        {"number missing in pair 3", "ncols 3 nrows 2 xllcorner yllcorner 5", 2, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.text);
        GridHeader header;
        const AsciiGridHeaderRead read = ReadAsciiGridHeader(in, header);
        EXPECT_EQ(read.pairsRead, c.pairsRead);
        // An incomplete header has no dependable fields, so the zeros in those rows are
        // placeholders that are not compared.
        if (c.pairsRead < 6) continue;
        EXPECT_EQ(read.nodataGiven, c.nodataGiven);
        EXPECT_EQ(header.ncols(), 3.0);
        EXPECT_EQ(header.nrows(), 2.0);
        EXPECT_EQ(header.xllcorner(), c.x);
        EXPECT_EQ(header.yllcorner(), c.y);
        EXPECT_EQ(header.cellsize(), 50.0);
        EXPECT_EQ(header.nodata(), c.nodata);
        double first = 0;
        // Reading the first cell proves that the stream is still usable and that no part of the
        // data was consumed with the header.
        ASSERT_TRUE(in >> first);
        EXPECT_EQ(first, c.firstCell);
    }
}

// WindowOnLattice places a file's grid relative to the model's, or returns nothing when their
// cells do not coincide. Offsets say how many file columns lie west of the model's first column
// and how many file rows lie north of its top row. They are negative when the file starts inside
// the model.
TEST(GridHeaders, WindowOnTheModelsLattice)
{
    const GridGeometry model{40, 30, 600000, 5200000, 100, -9999};
    struct Case {
        const char* name;
        GridGeometry file;
        bool onLattice;
        int columnOffset, rowOffset;
    };
    // Rows count from the top, so the upper edges matter: 33 rows from 5200000 end at 5203300,
    // three cells above the model's 5203000. One extra row in the south leaves that edge, and so
    // the offset, unchanged. Corners may differ by about 1e-3 of a cell and cell sizes by about
    // one part in a million, with the limits themselves accepted. The corner at 1e12 would need an
    // offset near -1e10, which does not fit a 32-bit int.
    const std::vector<Case> cases = {
        {"the same", model, true, 0, 0},
        {"one more column east", {41, 30, 600000, 5200000, 100, -9999}, true, 0, 0},
        {"two columns west, three rows north", {42, 33, 599800, 5200000, 100, -9999}, true, 2, 3},
        {"one row south", {40, 31, 600000, 5199900, 100, -9999}, true, 0, 0},
        {"smaller, inside", {10, 10, 601000, 5201000, 100, -9999}, true, -10, -10},
        {"corner 9e-4 cells east", {40, 30, 600000.09, 5200000, 100, -9999}, true, 0, 0},
        {"corner 9e-4 cells south", {40, 30, 600000, 5199999.91, 100, -9999}, true, 0, 0},
        {"corner 2e-3 cells off", {40, 30, 600000.2, 5200000, 100, -9999}, false, 0, 0},
        {"half a cell off", {40, 30, 600050, 5200000, 100, -9999}, false, 0, 0},
        {"cell size 9e-7 larger", {40, 30, 600000, 5200000, 100.00009, -9999}, true, 0, 0},
        {"cell size 1e-6 smaller", {40, 30, 600000, 5200000, 99.9999, -9999}, true, 0, 0},
        {"cell size 1e-6 larger", {40, 30, 600000, 5200000, 100.0001, -9999}, true, 0, 0},
        {"corner 1e-3 cells west", {40, 30, 599999.9, 5200000, 100, -9999}, true, 0, 0},
        {"cell size 2e-6 larger", {40, 30, 600000, 5200000, 100.0002, -9999}, false, 0, 0},
        {"cell size 50", {80, 60, 600000, 5200000, 50, -9999}, false, 0, 0},
        {"1e12 m away", {40, 30, 1e12, 5200000, 100, -9999}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<GridWindow> window = WindowOnLattice(c.file, model);
        // The assertion ends the test on a mismatch, so past the next line the window is known to
        // exist.
        ASSERT_EQ(window.has_value(), c.onLattice);
        if (!window) continue;
        EXPECT_EQ(window->columnOffset, c.columnOffset);
        EXPECT_EQ(window->rowOffset, c.rowOffset);
    }
}

// A single header holds the nearest floats of the corner: 5200000.3 is
// written as 5200000.5, 2e-3 of a cell off, yet the model's own grid.
TEST(GridHeaders, ASingleHeaderMayHoldTheCornerRoundedToAFloat)
{
    const GridGeometry model{4, 3, 600000.3, 5200000.3, 100, -9999};
    // Near 600000 floats are 0.0625 apart, so 600000.3 becomes 600000.3125, well within the usual
    // tolerance. Near 5200000 they are 0.5 apart, so only y is moved far enough to matter.
    const double x = static_cast<float>(model.xllcorner);
    const double y = static_cast<float>(model.yllcorner);
    // Guards the premise of the cases: if y were not rounded this far, the double-header case
    // would no longer be off the lattice.
    ASSERT_EQ(y, 5200000.5);
    struct Case {
        const char* name;
        GridGeometry file;
        bool singleHeader;
        bool onLattice;
        int columnOffset, rowOffset;
    };
    // The first two cases hold the same numbers and differ only in the flag, so the wider
    // tolerance must depend on the header's precision. It covers no more than the rounding: a
    // further 0.5 m puts y at 5200001.0, 0.7 m from the model's corner, and is refused. In the
    // third case the x offset is (600000.3 - 599900.3125) / 100 = 0.999875, which must round to 1
    // and not be cut to 0.
    const std::vector<Case> cases = {
        {"the model's grid in single precision", {4, 3, x, y, 100, -9999}, true, true, 0, 0},
        {"the same corners in a double header", {4, 3, x, y, 100, -9999}, false, false, 0, 0},
        {"one more row north, column west", {5, 4, static_cast<float>(model.xllcorner - 100), y, 100, -9999}, true,
         true, 1, 1},
        {"0.5 m beyond the float's rounding", {4, 3, x, y + 0.5, 100, -9999}, true, false, 0, 0},
        {"half a cell off", {4, 3, x + 50, y, 100, -9999}, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument says that the corners came from a single precision header. The
        // lattice test above leaves it out and gets the strict tolerance.
        const std::optional<GridWindow> window = WindowOnLattice(c.file, model, c.singleHeader);
        ASSERT_EQ(window.has_value(), c.onLattice);
        if (!window) continue;
        EXPECT_EQ(window->columnOffset, c.columnOffset);
        EXPECT_EQ(window->rowOffset, c.rowOffset);
    }
}

}  // namespace

}  // namespace grid_formats_test
