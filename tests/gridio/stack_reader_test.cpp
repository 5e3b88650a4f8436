// modelobject::ReadStack: round trips with WriteStack, the level count, the
// geometry report, read errors and the SIGINT disposition afterwards.
#include <gtest/gtest.h>

#include <csignal>

#include "frame/signals.h"
#include "gridio/grid_formats.h"
#include "tests/gridio/grid_io_fixture.h"

namespace stack_reader_test {

using namespace gridtest;

namespace {

// Exactly representable in single precision and in six digits.
double StackValue(int r, int c, int l)
{
    // Row, column and level land in separate digits, so exchanged indices show up as a wrong
    // value: row 6, column 8, level 3 gives 608.75.
    return 100.0 * r + c + 0.25 * l;
}

// An ASCII stack of the default model grid: its header with `numlevels`,
// then `values` lines of "1.5".
std::string AsciiStack(double numlevels, int values, double nodata = -9999)
{
    // The level field is overwritten after the header is made, so a test can announce a fraction,
    // a negative number or a billion. It holds the highest level index, not a count: 1 announces
    // levels 0 and 1, which is 96 values for the 48 cells.
    GridHeader header = MakeStackHeader(GridGeometry{8, 6, 3500000, 5500000, 100, nodata}, 1);
    header.deviationOrLevels() = numlevels;
    std::string text = FormatAsciiStackHeader(header);
    // The number of lines does not depend on the header, which lets a caller make the body too
    // short or too long on purpose.
    for (int i = 0; i < values; ++i) text += "1.5\n";
    return text;
}

// A handler of its own has an address unlike SIG_DFL and SIG_IGN, so the test can tell it from a
// default put in its place.
extern "C" void IgnoreForTest(int) {}

}  // namespace

// ReadStack gets the same arguments for the three forms and a name without extension, so it has to
// find the form from the content.
TEST(StackReader, RoundTripsInEveryForm)
{
    struct Case {
        const char* name;
        int text;
        int doublePrecision;
    };
    const std::vector<Case> cases = {{"ASCII", 1, 0}, {"double", 0, 1}, {"single", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        // The level bound 3 gives levels 0 to 3, so the 3 passed to WriteStack below stands for
        // four levels.
        Stack3D written = f.allocator.Matrix3D(1, 6, 1, 8, 3, 6);
        for (int r = 1; r <= 6; ++r) {
            for (int col = 1; col <= 8; ++col) {
                for (int l = 0; l <= 3; ++l) written[r][col][l] = StackValue(r, col, l);
            }
        }
        f.probe().WriteStack("s", written.planes(), 3, c.text, c.doublePrecision, 0);

        Stack3D read = f.allocator.Matrix3D(1, 1, 1, 1, 0, 1);  // replaced by the reader
        EXPECT_EQ(f.probe().ReadStack("s", read, 0), 3);
        // Stops the test if levels are missing, because the loops below would otherwise index past
        // the stack.
        ASSERT_EQ(read.lastLevel(), 3);
        for (int r = 1; r <= 6; ++r) {
            for (int col = 1; col <= 8; ++col) {
                for (int l = 0; l <= 3; ++l) ASSERT_EQ(read[r][col][l], StackValue(r, col, l));
            }
        }
        EXPECT_TRUE(f.Logged(4, "reading " + f.Path("s") + " for grid_test..."));
    }
}

TEST(StackReader, HighestLevelIndexIsRoundedDown)
{
    GridFixture f;
    // 2.9 has to become 2, and the 144 values are exactly levels 0 to 2 of 48 cells. Rounding up
    // to 3 would ask for 192 values and find the file too short.
    WriteFile(f.Path("s.asc"), AsciiStack(2.9, 6 * 8 * 3));
    Stack3D stack;
    EXPECT_EQ(f.probe().ReadStack("s.asc", stack, 0), 2);
    EXPECT_EQ(stack[6][8][2], 1.5);
}

TEST(StackReader, SmallSinglePrecisionStack)
{
    // 48 header bytes and two values: shorter than a double header, still a
    // valid single-precision stack.
    GridFixture f(ModelGeometry{2, 1, 1000, 2000, 50, -9999});
    // Fourteen single values take 56 bytes, whereas a header of twelve doubles alone takes 96. The
    // twelfth value, 0, is the highest level index, so 7 and 8 are level 0 of columns 1 and 2.
    WriteFile(f.Path("s.bin"), BinaryText(BinaryPrecision::Single, {2, 1, 1000, 2000, 50, -9999, 0, 0, 0, 0, 0, 0, 7, 8}));
    Stack3D stack;
    EXPECT_EQ(f.probe().ReadStack("s.bin", stack, 0), 0);
    EXPECT_EQ(stack[1][2][0], 8.0);
}

TEST(StackReader, GeometryMismatchReport)
{
    // Nodata is the one measure that differs from the file (-999 against -9999), and that alone
    // must lead to code 24.
    GridFixture f(ModelGeometry{8, 6, 3500000, 5500000, 100, -999});
    std::vector<double> values = {8, 6, 3500000, 5500000, 100, -9999, 0, 0, 0, 0, 0, 0};
    values.resize(12 + 48, 1.0);
    // The name has 38 characters, so a cut to the last 35 drops the folder and "soi".
    const std::string name = "soil_water_content_of_the_layers.stack";
    WriteFile(f.Path(name), BinaryText(BinaryPrecision::Double, values));
    Stack3D stack;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadStack(name, stack, 0); }), 24);
    // The last 35 characters of the zone grid's name and of the path, then
    // model and file values side by side, nodata last.
    const std::string report = f.Path(name) + " has not the specified grid measures (in grid_test)\n" +
                               "one_grid_of_the_upper_catchment.asc l_water_content_of_the_layers.stack\n"
                               "8 8\n6 6\n3.5e+06 3.5e+06\n5.5e+06 5.5e+06\n100 100\n-999 -9999";
    const auto entries = f.Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), DiagLine(0, report));
    EXPECT_FALSE(stack);
}

TEST(StackReader, ReadErrors)
{
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // "@" stands for the path
        int code;
    };
    // Row 1 takes 16 values and columns 1 and 2 of row 2 take 4. The last value is level 0 of
    // column 3, so level 1 there is the first one missing.
    std::string shortStack = AsciiStack(1, 8 * 2 + 2 * 2 + 1);
    // Six doubles take 48 bytes, as many as a header of twelve single values, yet the file must
    // still be refused.
    std::vector<double> truncatedHeader = {8, 6, 3500000, 5500000, 100, -9999};
    std::string nanStack = AsciiStack(1, 96);
    // Each line has 4 bytes. The tenth value from the end has index 86 of 96, which is cell 43 at
    // level 0, and cell 43 is row 6, column 4.
    nanStack.replace(nanStack.size() - 4 * 10, 3, "nan");  // the tenth value from the end
    // Binary: the header, then row 1 (eight cells of two levels) with an
    // infinity at column 3, level 1.
    std::vector<double> binary = {8, 6, 3500000, 5500000, 100, -9999, 0, 0, 0, 0, 0, 1};
    binary.resize(12 + 96, 1.0);
    // Twelve header values, two cells of two levels, then level 1 of the third cell.
    binary[12 + 2 * 2 + 1] = INFINITY;
    std::vector<double> binaryLong = {8, 6, 3500000, 5500000, 100, -9999, 0, 0, 0, 0, 0, 1};
    binaryLong.resize(12 + 97, 1.0);
    const std::vector<Case> cases = {
        {"ASCII grid given as a stack",
         AsciiGridText(8, 6, 3500000, 5500000, 100, -9999, [](int, int) { return 1.0; }),
         "Error: could not recognize file format (ascii, single float or double float) for stack @", 22},
        {"short ASCII stack", shortStack, "error reading ascii stack @at row 2, column 3, level 1", 22},
        {"ASCII header of fewer than twelve pairs", "stack_ncols 8\nnrows 6\nxll 3500000\n", "error reading from @",
         22},
        {"fewer than twelve doubles", BinaryText(BinaryPrecision::Double, truncatedHeader), "error reading from @", 22},
        {"negative level index", AsciiStack(-1, 48), "invalid grid header in @", 22},
        {"a billion levels", AsciiStack(1e9, 96), "invalid grid header in @", 22},
        {"nan in an ASCII stack", nanStack,
         "error reading stack @: the value in row 6, column 4, level 0 is not a finite number", 22},
        {"a value beyond the ASCII stack", AsciiStack(1, 97),
         "error reading stack @: values follow the last row; the file holds more values than its header announces",
         22},
        {"infinity in a binary stack", BinaryText(BinaryPrecision::Double, binary),
         "error reading stack @: the value in row 1, column 3, level 1 is not a finite number", 22},
        {"a value beyond the binary stack", BinaryText(BinaryPrecision::Double, binaryLong),
         "error reading stack @: values follow the last row; the file holds more values than its header announces",
         22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridFixture f;
        WriteFile(f.Path("s"), c.text);
        Stack3D stack;
        EXPECT_EQ(CodeOf([&] { f.probe().ReadStack("s", stack, 0); }), c.code);
        std::string expected = c.message;
        // Each message needs an "@": without one, find returns npos and replace throws.
        expected.replace(expected.find('@'), 1, f.Path("s"));
        const auto entries = f.Entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), DiagLine(0, expected));
        EXPECT_FALSE(stack);
    }
}

TEST(StackReader, MissingFileIsNotRetried)
{
    GridFixture f;
    Stack3D stack;
    EXPECT_EQ(CodeOf([&] { f.probe().ReadStack("none", stack, 0); }), 21);
    // Comparing the whole log, not just its last entry, also catches a second attempt that logs
    // again.
    EXPECT_EQ(f.Entries(), (std::vector<std::string>{DiagLine(0, "error opening " + f.Path("none"))}));
}

TEST(StackReader, SigintDispositionIsRestoredAfterwards)
{
    GridFixture f;
    WriteFile(f.Path("s.asc"), AsciiStack(0, 48));
    struct sigaction mine {};
    mine.sa_handler = IgnoreForTest;
    sigemptyset(&mine.sa_mask);
    struct sigaction before {};
    // The old disposition is kept for the last line of the test. The checks from here on are
    // EXPECT, which do not leave the test early, so the restore is reached.
    ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);

    Stack3D stack;
    EXPECT_EQ(f.probe().ReadStack("s.asc", stack, 0), 0);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &IgnoreForTest);

    // The failing read leaves by another path than the successful one, so the handler is checked
    // after both.
    EXPECT_EQ(CodeOf([&] { f.probe().ReadStack("none", stack, 0); }), 21);
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &IgnoreForTest);

    sigaction(SIGINT, &before, nullptr);
}

}  // namespace stack_reader_test
