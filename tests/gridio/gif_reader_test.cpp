// GifReader: decoding against images made by an independent encoder, the
// block structure, damaged files, resampling and the pixel conversion.
#include "gridio/gif_reader.h"
#include "gridio/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/test_support.h"

namespace gif_reader_test {

namespace {

using Bytes = std::vector<uint8_t>;

// A matrix laid out as the model keeps grids: row pointers 1..rows, each row
// with columns 0..cols (column 0 unused).
class TestMatrix {
public:
    // All rows share one buffer with a stride of cols + 1, so column numbers can be used as they
    // are, at the price of one unused cell per row. That spare column also gets the fill value.
    // Entry 0 of the row table stays null, as there is no row 0.
    TestMatrix(int rows, int cols, double fill)
        : rows_(rows), cols_(cols), data_(static_cast<size_t>(rows * (cols + 1)), fill),
          pointers_(static_cast<size_t>(rows + 1), nullptr)
    {
        // With 3 columns the stride is 4: row 1 starts at offset 0 and row 2 at offset 4, so at(2,
        // 1) is element 5 of the buffer.
        for (int r = 1; r <= rows; ++r) pointers_[static_cast<size_t>(r)] = data_.data() + (r - 1) * (cols + 1);
    }
    // Moves keep the row pointers valid (the buffer moves along); copies
    // would not.
    TestMatrix(const TestMatrix&) = delete;
    TestMatrix& operator=(const TestMatrix&) = delete;
    TestMatrix(TestMatrix&&) = default;
    TestMatrix& operator=(TestMatrix&&) = default;

    double* const* rows() { return pointers_.data(); }
    double& at(int r, int c) { return pointers_[static_cast<size_t>(r)][c]; }
    int rowCount() const { return rows_; }
    int colCount() const { return cols_; }
    // The order is first and last column, then first and last row.
    MatrixRange range() const { return MatrixRange{1, cols_, 1, rows_}; }
    // The whole matrix with its lower-left corner at (x, y).
    GridGeometry geometry(double x, double y, double cellsize) const
    {
        // Columns come before rows here, the reverse of the constructor's arguments. The last
        // value is the nodata marker.
        return GridGeometry{cols_, rows_, x, y, cellsize, -9999.0};
    }

private:
    int rows_;
    int cols_;
    std::vector<double> data_;
    std::vector<double*> pointers_;
};

// ---------------------------------------------------------------------------
// A small GIF writer for the structural and damaged cases.

class BitWriter {
public:
    // Packs codes with the lowest bit first. For 256 and then 1, both 9 bits wide, the first call
    // stores byte 0x00 and keeps one bit; the second makes the accumulator 3 with 10 bits, stores
    // 0x03 and keeps two zero bits. At most 7 bits stay behind between calls, so the 64-bit
    // accumulator has ample room. The code must fit its width, or its upper bits run into the next
    // code.
    void Put(int code, int width)
    {
        acc_ |= static_cast<uint64_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    Bytes Finish()
    {
        // The last incomplete byte is padded with zero bits at the top. When the codes end on a
        // byte boundary nothing is added.
        if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
        acc_ = 0;
        count_ = 0;
        return bytes_;
    }

private:
    Bytes bytes_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

// Settings that steer the encoder into particular decoder paths. They are filled by position in
// the cases below, so the order of the fields matters: LzwOptions{8, 5} means a clear code after
// every fifth data code.
struct LzwOptions {
    // Pixels must be below 2^minCodeSize, because they are written as codes of the same number.
    // For 2 the literals are 0 to 3, clear is 4, end is 5, the first free code is 6 and the first
    // width is 3 bits.
    int minCodeSize = 8;
    int clearAfter = 0;         // emit a clear code after this many data codes (0: only when needed)
    bool clearWhenFull = true;  // false: keep going with 12-bit codes when the table is full
};

// LZW code stream of `pixels` as a GIF encoder writes it.
Bytes LzwEncode(const Bytes& pixels, const LzwOptions& options = {})
{
    const int s = options.minCodeSize;
    const int clear = 1 << s;
    const int end = clear + 1;
    BitWriter out;
    // Maps a known string plus one more pixel to the code of the longer string. The key is prefix
    // code * 256 + pixel, which is unique because a pixel is below 256, and stays small because
    // codes stay below 4096.
    std::unordered_map<int, int> table;
    int width = s + 1;
    int next = end + 1;
    auto reset = [&] {
        table.clear();
        width = s + 1;
        next = end + 1;
    };
    // The decoder adds the entry of the last code only when it reads the
    // next one; before a clear or end code that follows without an entry,
    // widen the codes as the decoder will have done.
    auto catchUpWidth = [&] {
        // Example with a minimum code size of 2: after entries 6 and 7, next is 8 while the width
        // is still 3. On reading the last data code the decoder adds entry 7 and goes to 4 bits,
        // so the clear or end code must have 4 bits as well.
        if (next < 4096 && next == (1 << width) && width < 12) ++width;
    };
    // The stream opens with a clear code, so the decoder starts from the same empty table and
    // width as this encoder.
    out.Put(clear, width);
    // Without pixels the stream is just clear and end. The early return also keeps pixels[0] below
    // from reading an empty vector.
    if (pixels.empty()) {
        out.Put(end, width);
        return out.Finish();
    }
    // Holds the code of the longest string matched so far but not yet written. It starts as a
    // literal, and each match in the table replaces it by the code of the longer string. For
    // pixels 5, 5, 5 with 8 bits, code 5 is written and entry 258 is made for the pair; the next
    // pair then matches and is written as 258.
    int current = pixels[0];
    int codes = 0;
    for (size_t i = 1; i < pixels.size(); ++i) {
        const int key = current * 256 + pixels[i];
        auto found = table.find(key);
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        out.Put(current, width);
        ++codes;
        // No entry is made for the string just broken off, since the table is dropped anyway. The
        // pixel that ended the match becomes the next current, so the first code after the clear
        // is a literal, as the decoder demands.
        if (options.clearAfter > 0 && codes % options.clearAfter == 0) {
            catchUpWidth();
            out.Put(clear, width);
            reset();
        } else if (next < 4096) {
            table[key] = next;
            // The width grows once the entry that needs the extra bit has been numbered: with 9
            // bits that is entry 512, not 511. The decoder is one entry behind, so it has just
            // added 511 when the first 10-bit code arrives. Testing after the increment would
            // widen one code too early.
            if (next == (1 << width) && width < 12) ++width;
            ++next;
            // With entry 4095 made, all 12-bit codes are used up. If clearWhenFull is false,
            // nothing is reset and no branch adds entries any more; the stream goes on with the
            // frozen table at 12 bits.
            if (next == 4096 && options.clearWhenFull) {
                out.Put(clear, width);
                reset();
            }
        }
        current = pixels[i];
    }
    // The loop writes a string only when the following pixel breaks it, so the last one is still
    // pending here.
    out.Put(current, width);
    catchUpWidth();
    out.Put(end, width);
    return out.Finish();
}

// Splits the data into blocks of a length byte and up to 255 bytes, closed by a zero length. 300
// bytes become blocks of 255 and 45 and then the 0; empty data gives the 0 alone. Inside the loop
// n is at least 1, so no block can be mistaken for the terminator.
void AppendSubBlocks(Bytes& out, const Bytes& data)
{
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

// Low byte first: 300 is written as 0x2C, 0x01.
void Put16(Bytes& out, int value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// What one image block says about itself and the pixels it really carries. The two are not checked
// against each other, so a case can store fewer or more pixels than width * height. The interlaced
// flag only sets a bit in the descriptor; the pixels are written in the order given.
struct ImageLayout {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    bool localColourTable = false;
    Bytes pixels;
    LzwOptions lzw;
};

// Appends blocks to one byte buffer in the order of the calls, and returns itself so that calls
// can be chained. It does not check whether the order or the contents make a valid file, which
// lets the damaged cases use it too.
class GifBuilder {
public:
    // Signature and logical screen; a global colour table of 2^(bits) entries
    // when bits > 0.
    GifBuilder(int width, int height, int colourBits = 8, const char* signature = "GIF89a")
    {
        // Six characters are copied without a length check, so the signature must have at least
        // that many.
        bytes_.insert(bytes_.end(), signature, signature + 6);
        Put16(bytes_, width);
        Put16(bytes_, height);
        // The low bits hold the exponent less one: 8 colour bits give 0x87, meaning 256 entries,
        // and 2 give 0x81, meaning 4 entries. With 0 the table flag stays off and no table
        // follows.
        bytes_.push_back(colourBits > 0 ? static_cast<uint8_t>(0x80 | (colourBits - 1)) : 0);
        bytes_.push_back(0);  // background
        bytes_.push_back(0);  // aspect
        if (colourBits > 0)
            for (int i = 0; i < 3 * (1 << colourBits); ++i) bytes_.push_back(static_cast<uint8_t>(i * 7));
    }
    // The defaults give a well-formed block. A terminator other than 0 breaks it on purpose, and a
    // different size writes that many data bytes to match the length byte.
    GifBuilder& GraphicsControl(uint8_t size = 4, uint8_t terminator = 0)
    {
        bytes_.insert(bytes_.end(), {0x21, 0xF9, size});
        for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<uint8_t>(i == 0 ? 0x04 : 0x10));
        bytes_.push_back(terminator);
        return *this;
    }
    GifBuilder& Extension(uint8_t label, const Bytes& data)
    {
        bytes_.insert(bytes_.end(), {0x21, label});
        AppendSubBlocks(bytes_, data);
        return *this;
    }
    GifBuilder& Image(const ImageLayout& image)
    {
        ImageDescriptor(image);
        // The minimum code size stands before the sub-blocks and is not counted in their lengths.
        bytes_.push_back(static_cast<uint8_t>(image.lzw.minCodeSize));
        AppendSubBlocks(bytes_, LzwEncode(image.pixels, image.lzw));
        return *this;
    }
    // An image whose code stream is given code by code (code, width).
    GifBuilder& RawImage(int width, int height, int minCodeSize, const std::vector<std::pair<int, int>>& codes)
    {
        ImageLayout layout;
        layout.width = width;
        layout.height = height;
        ImageDescriptor(layout);
        bytes_.push_back(static_cast<uint8_t>(minCodeSize));
        BitWriter bits;
        // Nothing is added to the codes, so the caller must supply clear and end codes itself and
        // choose each width as the decoder will expect it at that point.
        for (auto [code, codeWidth] : codes) bits.Put(code, codeWidth);
        AppendSubBlocks(bytes_, bits.Finish());
        return *this;
    }
    GifBuilder& Raw(const Bytes& raw)
    {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    Bytes Finish() const
    {
        // The trailer goes onto a copy, so the builder can still be extended and finished again.
        Bytes done = bytes_;
        done.push_back(0x3B);
        return done;
    }
    // The reference is valid only as long as the builder lives. To keep the bytes of a temporary
    // builder, copy them in the same statement.
    const Bytes& Unfinished() const { return bytes_; }

private:
    void ImageDescriptor(const ImageLayout& image)
    {
        bytes_.push_back(0x2C);
        Put16(bytes_, image.left);
        Put16(bytes_, image.top);
        Put16(bytes_, image.width);
        Put16(bytes_, image.height);
        uint8_t packed = image.interlaced ? 0x40 : 0;
        // The size bits hold 1, which means 2^(1 + 1) = 4 entries, hence the 12 bytes written
        // below.
        if (image.localColourTable) packed |= 0x80 | 0x01;  // 4 entries
        bytes_.push_back(packed);
        if (image.localColourTable)
            for (int i = 0; i < 12; ++i) bytes_.push_back(static_cast<uint8_t>(255 - i));
    }

    Bytes bytes_;
};

// The same seed gives the same bytes on every platform, because the engine's output is fixed by
// the standard; a distribution class would not promise that. With the default range, value 255 can
// occur and is expected back as -9999. Callers that pass 250 or less get no nodata pixels.
Bytes Pseudorandom(size_t count, unsigned seed, int values = 256)
{
    std::mt19937 rng(seed);
    Bytes out(count);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng() % static_cast<unsigned>(values));
    return out;
}

ImageLayout Picture(int width, int height, Bytes pixels, LzwOptions lzw = {})
{
    ImageLayout reference;
    reference.width = width;
    reference.height = height;
    reference.pixels = std::move(pixels);
    reference.lzw = lzw;
    return reference;
}

void WriteBytes(const std::string& path, const Bytes& bytes)
{
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Reads the header, allocates a matrix filled with `fill` and decodes, as the
// grid reader does.
TestMatrix DecodeFile(const std::string& path, double fill = -1.0)
{
    // The matrix can only be sized after the header has been read. A GifError from either call
    // passes through to the test.
    GifReader reader(path);
    int width = 0;
    int height = 0;
    reader.ReadHeader(width, height);
    TestMatrix matrix(height, width, fill);
    reader.Decode(matrix.rows(), height, width);
    return matrix;
}

// The indices of `pixels` laid out row by row with the screen width; 255 as
// -9999, cells beyond the pixels keep `fill`.
std::vector<double> Expected(const Bytes& pixels, size_t cells, double fill = -1.0)
{
    std::vector<double> out(cells, fill);
    // Pixels beyond the matrix are left out, which is how the cases describe an image with more
    // rows than the screen.
    for (size_t i = 0; i < pixels.size() && i < cells; ++i) out[i] = pixels[i] == 255 ? -9999.0 : pixels[i];
    return out;
}

std::vector<double> Flatten(TestMatrix& m)
{
    // Leaves out the spare column 0, so the result lines up with the row-by-row lists of the
    // tests.
    std::vector<double> out;
    for (int r = 1; r <= m.rowCount(); ++r)
        for (int c = 1; c <= m.colCount(); ++c) out.push_back(m.at(r, c));
    return out;
}

std::string Fixture(const std::string& name)
{
    return testsupport::SourcePath("tests/gridio/fixtures/" + name).string();
}

// ---------------------------------------------------------------------------

TEST(GifDecode, ImagesOfAnIndependentEncoder)
{
    for (const char* name : {"gif_7x5_nodata", "gif_100x60_random", "gif_9x4_one_colour"}) {
        SCOPED_TRACE(name);
        std::ifstream expected(Fixture(std::string(name) + ".expected"));
        ASSERT_TRUE(expected) << "missing fixture";
        int rows = 0;
        int cols = 0;
        // The expected file starts with the number of rows and columns; the values follow row by
        // row, in the order of the loops below.
        expected >> rows >> cols;

        GifReader reader(Fixture(std::string(name) + ".gif"));
        int width = 0;
        int height = 0;
        reader.ReadHeader(width, height);
        ASSERT_EQ(width, cols);
        ASSERT_EQ(height, rows);
        TestMatrix matrix(height, width, -1.0);
        reader.Decode(matrix.rows(), height, width);

        int mismatches = 0;
        int nodata = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                double value = 0;
                expected >> value;
                // All mismatches are counted but only the first five are reported, so that one
                // early decoding error does not flood the log with thousands of lines.
                if (matrix.at(r, c) != value && ++mismatches <= 5)
                    ADD_FAILURE() << "row " << r << " column " << c << ": " << matrix.at(r, c) << " != " << value;
                nodata += value == -9999.0 ? 1 : 0;
            }
        // A failed read leaves value at 0, which could even match a pixel of index 0. The state of
        // the stream shows that the values really came from the file.
        ASSERT_TRUE(expected) << "expected matrix shorter than the image";
        EXPECT_EQ(mismatches, 0);
        if (std::string(name) == "gif_7x5_nodata") {
            EXPECT_EQ(nodata, 4);
        }
    }
}

// The files and results are given as functions, so each is built only when its case runs. The
// lambdas refer to local variables of the test and must not outlive it.
struct StructureCase {
    const char* name;
    std::function<Bytes()> gif;
    std::function<std::vector<double>()> expected;
};

TEST(GifDecode, BlockStructureAndCodeStream)
{
    const Bytes first = Pseudorandom(12, 1, 200);
    const Bytes second = {7, 8, 255};
    const Bytes twelve = Pseudorandom(12, 2, 250);
    // Runs produce codes the decoder has not completed yet. The seven fives are written as 5, 258,
    // 259, and each of the last two is the entry the encoder made just before. The decoder has to
    // build it from the previous string plus that string's first pixel.
    const Bytes runs = {5, 5, 5, 5, 5, 5, 5, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 5, 5, 5, 5};
    // 4800 pixels with few repeated pairs are enough to use up the 3838 free codes from 258 to
    // 4095, so both ways of handling a full table are reached.
    const Bytes noise = Pseudorandom(80 * 60, 3);
    const Bytes smallCodes = Pseudorandom(40, 4, 4);

    const std::vector<StructureCase> cases = {
        {"extensions_before_and_between_images",
         [&] {
             return GifBuilder(4, 3)
                 .Extension(0xFE, {'h', 'e', 'l', 'l', 'o'})
                 .Extension(0xFF, {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0})
                 .GraphicsControl()
                 .Image(Picture(4, 3, first))
                 .Extension(0x01, Bytes(300, 'x'))
                 .Extension(0xFE, {})
                 .GraphicsControl()
                 .Image(Picture(3, 1, second))
                 .Finish();
         },
         // The second image starts again at row 1, column 1.
         [&] {
             // The second image covers only the first three cells, giving 7, 8 and -9999; the
             // other nine keep the pixels of the first image.
             Bytes both = first;
             std::copy(second.begin(), second.end(), both.begin());
             return Expected(both, 12);
         }},
        {"offset_image_in_stream_order",
         [&] {
             // The image lies at column 2, row 1 of the screen, yet its pixels are expected in the
             // first four cells of the matrix: position and width of the image do not count, only
             // the order in the stream.
             ImageLayout image = Picture(2, 2, {1, 2, 3, 4});
             image.left = 2;
             image.top = 1;
             return GifBuilder(4, 3).Image(image).Finish();
         },
         [] { return Expected({1, 2, 3, 4}, 12); }},
        {"interlaced_image_not_reordered",
         [&] {
             ImageLayout image = Picture(3, 4, twelve);
             image.interlaced = true;
             return GifBuilder(3, 4).Image(image).Finish();
         },
         [&] { return Expected(twelve, 12); }},
        {"pixels_past_the_last_row_dropped",
         [&] { return GifBuilder(3, 2).Image(Picture(3, 4, twelve)).Finish(); },
         [&] { return Expected(twelve, 6); }},
        {"no_global_table_local_table_gif87a",
         [&] {
             // The expected values are the indices 0 to 3 themselves, although the local table
             // holds other numbers: colours are not looked up.
             ImageLayout image = Picture(4, 1, {0, 1, 2, 3}, LzwOptions{2});
             image.localColourTable = true;
             return GifBuilder(4, 1, 0, "GIF87a").Image(image).Finish();
         },
         [] { return Expected({0, 1, 2, 3}, 4); }},
        {"string_of_a_code_not_yet_in_the_table",
         [&] { return GifBuilder(11, 2).Image(Picture(11, 2, runs)).Finish(); },
         [&] { return Expected(runs, 22); }},
        {"clear_code_in_the_middle",
         [&] { return GifBuilder(4, 3).Image(Picture(4, 3, twelve, LzwOptions{8, 5})).Finish(); },
         [&] { return Expected(twelve, 12); }},
        {"two_bit_codes_growing",
         [&] { return GifBuilder(8, 5, 2).Image(Picture(8, 5, smallCodes, LzwOptions{2})).Finish(); },
         [&] { return Expected(smallCodes, 40); }},
        {"width_grows_to_12_bits_then_clear",
         [&] { return GifBuilder(80, 60).Image(Picture(80, 60, noise)).Finish(); },
         [&] { return Expected(noise, noise.size()); }},
        {"full_table_without_clear",
         [&] { return GifBuilder(80, 60).Image(Picture(80, 60, noise, LzwOptions{8, 0, false})).Finish(); },
         [&] { return Expected(noise, noise.size()); }},
        {"data_after_the_end_code_ignored",
         [&] {
             // Codes of 9 bits: clear, 1, 2, end, then 3 which is no pixel.
             return GifBuilder(4, 1).RawImage(4, 1, 8, {{256, 9}, {1, 9}, {2, 9}, {257, 9}, {3, 9}}).Finish();
         },
         [] { return Expected({1, 2}, 4); }},
        {"image_without_codes",
         [&] { return GifBuilder(2, 2).Image(Picture(2, 2, {})).Finish(); },
         [] { return Expected({}, 4); }},
    };

    testsupport::TempDir dir;
    for (const StructureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".gif");
        WriteBytes(path, c.gif());
        // Only a placeholder, so that the result of the assignment inside the macro is still in
        // scope afterwards. The move assignment replaces its size, buffer and row pointers
        // together.
        TestMatrix matrix(1, 1, 0);
        ASSERT_NO_THROW(matrix = DecodeFile(path));
        EXPECT_EQ(Flatten(matrix), c.expected());
    }
}

TEST(GifDecode, MatrixSmallerThanTheScreenTakesWhatFits)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("a.gif");
    WriteBytes(path, GifBuilder(4, 3).Image(Picture(4, 3, Pseudorandom(12, 5, 100))).Finish());
    GifReader reader(path);
    TestMatrix matrix(2, 3, -1.0);
    // Decodes without a prior ReadHeader, into bounds smaller than the 4 x 3 screen. Column 4 and
    // row 3 are dropped, but the dropped pixels still count: row 2 starts with p[4], not p[3].
    reader.Decode(matrix.rows(), 2, 3);
    const Bytes p = Pseudorandom(12, 5, 100);
    EXPECT_EQ(Flatten(matrix), (std::vector<double>{double(p[0]), double(p[1]), double(p[2]), double(p[4]),
                                                    double(p[5]), double(p[6])}));
}

struct DamageCase {
    const char* name;
    Bytes bytes;
    std::string message;  // exact text, or empty for any text
};

TEST(GifDecode, DamagedFilesThrowAText)
{
    const Bytes valid = GifBuilder(6, 4).GraphicsControl().Image(Picture(6, 4, Pseudorandom(24, 6))).Finish();
    // The reference returned by the temporary builder is copied into header before the builder is
    // destroyed.
    const Bytes header = GifBuilder(6, 4).Unfinished();
    Bytes randomTail = header;
    for (uint8_t b : Pseudorandom(300, 7)) randomTail.push_back(b);
    randomTail[header.size()] = 0x2C;  // an image descriptor followed by garbage

    // The first cut keeps 13 bytes, the signature and the screen descriptor, and loses the colour
    // table. Cutting 8 bytes off the end removes the trailer, the block terminator and six bytes
    // of codes. In the case with code 7, the table holds 0 to 5 after the clear code and the
    // literal 1; 6 would be the entry about to be made, so 7 is the first impossible code.
    const std::vector<DamageCase> cases = {
        {"truncated_after_screen_descriptor", Bytes(valid.begin(), valid.begin() + 13), ""},
        {"truncated_in_the_image_data", Bytes(valid.begin(), valid.end() - 8), ""},
        {"no_trailer", Bytes(valid.begin(), valid.end() - 1), ""},
        {"code_above_the_table_size",
         GifBuilder(4, 1, 2).RawImage(4, 1, 2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}).Finish(),
         "LZW code 7 above the table size 6"},
        {"first_code_not_a_literal", GifBuilder(4, 1, 2).RawImage(4, 1, 2, {{4, 3}, {6, 3}, {5, 3}}).Finish(),
         "first code after a clear code is not a literal: 6"},
        {"first_code_of_stream_not_a_literal", GifBuilder(4, 1, 2).RawImage(4, 1, 2, {{7, 3}, {5, 3}}).Finish(),
         ""},
        {"zero_size_screen", GifBuilder(0, 4).Image(Picture(1, 1, {1})).Finish(), "logical screen of zero size"},
        {"random_bytes_after_a_valid_header", randomTail, ""},
        {"graphics_control_not_terminated", GifBuilder(6, 4).GraphicsControl(4, 1).Finish(),
         "Graphics COntrol extension found, but block end not found as 0x00 after 4 bytes\n"},
        {"unknown_extension_label", GifBuilder(6, 4).Extension(0x99, {1, 2}).Finish(),
         "invalid extension type ID \"0x99\" found"},
        {"unknown_block_introducer", GifBuilder(6, 4).Raw({0xAB}).Finish(), "invalid extension type ID \"0xAB\" found"},
        {"minimum_code_size_too_large", GifBuilder(2, 1).RawImage(2, 1, 12, {{4096, 13}}).Finish(), ""},
        {"minimum_code_size_zero", GifBuilder(2, 1).RawImage(2, 1, 0, {{1, 1}}).Finish(), ""},
        {"not_a_gif", Bytes{'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, "no GIF signature"},
    };

    testsupport::TempDir dir;
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".gif");
        WriteBytes(path, c.bytes);
        // Only GifError is caught. An exception of another type leaves the loop and makes
        // GoogleTest fail the test.
        try {
            DecodeFile(path);
            ADD_FAILURE() << "no error thrown";
        } catch (const GifError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
            if (!c.message.empty()) {
                EXPECT_EQ(e.what(), c.message);
            }
        }
    }

    // Constructing a reader for a missing file must not throw; the error is due when the file is
    // used. Decode is tried on the same reader after ReadHeader has failed and must throw again.
    GifReader absent(dir.file("absent.gif"));
    int width = 0;
    int height = 0;
    EXPECT_THROW(absent.ReadHeader(width, height), GifError);
    TestMatrix m(1, 1, 0);
    EXPECT_THROW(absent.Decode(m.rows(), 1, 1), GifError);
}

// Every prefix of a valid file lacks at least its trailer; each must end in
// a GifError, never in a crash or a hang.
TEST(GifDecode, EveryTruncationThrows)
{
    const Bytes valid = GifBuilder(10, 6)
                            .Extension(0xFE, {'c'})
                            .GraphicsControl()
                            .Image(Picture(10, 6, Pseudorandom(60, 8, 16)))
                            .Finish();
    testsupport::TempDir dir;
    const std::string path = dir.file("cut.gif");
    // Starts with an empty file and ends with one that lacks only the trailer.
    for (size_t length = 0; length < valid.size(); ++length) {
        WriteBytes(path, Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)));
        GifReader reader(path);
        TestMatrix matrix(6, 10, 0);
        EXPECT_THROW(reader.Decode(matrix.rows(), 6, 10), GifError) << "length " << length;
    }
}

// Flipped bytes anywhere: the reader either decodes or throws a GifError.
TEST(GifDecode, CorruptedBytesNeverCrash)
{
    const Bytes valid = GifBuilder(30, 20).GraphicsControl().Image(Picture(30, 20, Pseudorandom(600, 9))).Finish();
    testsupport::TempDir dir;
    const std::string path = dir.file("corrupt.gif");
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 rng(10);
    for (int trial = 0; trial < 300; ++trial) {
        Bytes bytes = valid;
        const int flips = 1 + trial % 4;
        // A flip may hit the same place twice or draw the value already there, so a trial changes
        // at most four bytes and sometimes none.
        for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        WriteBytes(path, bytes);
        GifReader reader(path);
        // The matrix keeps 20 x 30 cells whatever size a damaged header claims, so the reader has
        // to respect the bounds passed to Decode.
        TestMatrix matrix(20, 30, 0);
        try {
            reader.Decode(matrix.rows(), 20, 30);
        } catch (const GifError&) {
        }
    }
}

// ---------------------------------------------------------------------------
// Resampling: a 2 x 2 source, cell size 10, corner 0/0; rows north to south
// 1 2 / 3 4, so the centres are (5,15)=1 (15,15)=2 (5,5)=3 (15,5)=4.

struct ResampleCase {
    const char* name;
    double x;
    double y;
    std::vector<std::pair<int, int>> missing;  // source cells at -9999 (row, column)
    double mask;                               // mask value of the target cell
    double expected;
    double tolerance;
};

TEST(GifResample, TargetPointsAgainstTheSource)
{
    const double kNo = -9999.0;
    // With all four neighbours valid the result is bilinear. At (8, 8) both fractions are 0.3: the
    // south pair gives 3.3, the north pair 1.3, and 0.7 * 3.3 + 0.3 * 1.3 = 2.7. Points outside
    // the centres are moved to the nearest edge first, so x = -20 counts as 5 and gives 0.7 * 3 +
    // 0.3 * 1 = 2.4. A mask value at or below -9999 is copied to the target.
    const std::vector<ResampleCase> cases = {
        {"inside_all_four", 8, 8, {}, 1, 2.7, 1e-12},
        {"on_a_centre", 5, 5, {}, 1, 3.0, 0},
        {"on_the_upper_right_centre", 15, 15, {}, 1, 2.0, 0},
        {"outside_west", -20, 8, {}, 1, 2.4, 1e-12},
        {"outside_east", 40, 8, {}, 1, 3.4, 1e-12},
        {"outside_south", 8, -20, {}, 1, 3.3, 1e-12},
        {"outside_north", 8, 40, {}, 1, 1.3, 1e-12},
        {"outside_south_west_corner", -50, -50, {}, 1, 3.0, 1e-12},
        {"masked_nodata", 8, 8, {}, -9999, -9999, 0},
        {"masked_below_nodata_copies_mask", 8, 8, {}, -12345, -12345, 0},
        {"three_valid_inverse_distance", 8, 8, {{1, 2}}, 1, 2.7364992030576443, 1e-4},
        {"two_valid", 8, 8, {{1, 1}, {1, 2}}, 1, 3.3577747210701747, 1e-9},
        {"one_valid", 8, 8, {{1, 1}, {1, 2}, {2, 1}}, 1, 4.0, 1e-12},
        {"none_valid", 8, 8, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}, 1, kNo, 0},
        {"coincident_with_a_valid_neighbour", 5, 5, {{1, 2}}, 1, 3.0, 0},
        {"coincident_with_the_missing_neighbour", 5, 5, {{2, 1}}, 1, 2.369398062518129, 1e-9},
    };
    for (const ResampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestMatrix source(2, 2, 0);
        source.at(1, 1) = 1;
        source.at(1, 2) = 2;
        source.at(2, 1) = 3;
        source.at(2, 2) = 4;
        // A missing neighbour changes the method to weights of 1 / distance over the valid ones.
        // With the top row missing, cells 3 and 4 are 4.243 and 7.616 away from (8, 8), which
        // gives (3 / 4.243 + 4 / 7.616) / (1 / 4.243 + 1 / 7.616) = 3.3578.
        for (auto [r, col] : c.missing) source.at(r, col) = kNo;
        // The single cell is 1000 wide, so its corner lies 500 below the point in both directions:
        // x = 8 gives corner -492 and centre 8. These whole numbers are exact in a double, so the
        // coincident cases hit the source centre exactly.
        TestMatrix target(1, 1, -1);
        TestMatrix mask(1, 1, c.mask);
        // One target cell whose centre is the point.
        ResampleToGrid(source.rows(), source.geometry(0, 0, 10), target.rows(),
                       target.geometry(c.x - 500, c.y - 500, 1000), mask.rows());
        if (c.tolerance == 0)
            EXPECT_EQ(target.at(1, 1), c.expected);
        else
            EXPECT_NEAR(target.at(1, 1), c.expected, c.tolerance);
    }
}

TEST(GifResample, GridOrientationMaskAndRange)
{
    TestMatrix source(2, 2, 0);
    source.at(1, 1) = 1;
    source.at(1, 2) = 2;
    source.at(2, 1) = 3;
    source.at(2, 2) = 4;

    // Target cells whose centres fall on the source centres reproduce the
    // source: rows run north to south, columns west to east.
    TestMatrix target(2, 2, -1);
    ResampleToGrid(source.rows(), source.geometry(0, 0, 10), target.rows(), target.geometry(0, 0, 10));
    EXPECT_EQ(Flatten(target), (std::vector<double>{1, 2, 3, 4}));

    // Only the cells of the target geometry are written (here columns 2..3
    // of rows 1..2, through row tables that start one column further on);
    // the mask follows the target indices.
    TestMatrix wide(3, 4, -1);
    TestMatrix mask(3, 4, 0);
    mask.at(2, 3) = -9999;
    // Index 1 of these tables is column 2 of the matrix, so target cell (2, 2) is wide.at(2, 3),
    // and its mask is the -9999 set above. That cell would otherwise have received 4.
    const std::vector<double*> wideFrom2{nullptr, &wide.at(1, 1), &wide.at(2, 1)};
    const std::vector<double*> maskFrom2{nullptr, &mask.at(1, 1), &mask.at(2, 1)};
    ResampleToGrid(source.rows(), source.geometry(0, 0, 10), wideFrom2.data(), GridGeometry{2, 2, 0, 0, 10, -9999},
                   maskFrom2.data());
    EXPECT_EQ(Flatten(wide), (std::vector<double>{-1, 1, 2, -1, -1, 3, -9999, -1, -1, -1, -1, -1}));

    // No usable source: nodata rather than reads outside it.
    TestMatrix none(1, 2, -1);
    // The source has a cell size of 0, so no position in it can be computed. Both target cells
    // must still be written, replacing the -1.
    ResampleToGrid(source.rows(), source.geometry(0, 0, 0), none.rows(), none.geometry(5, 5, 10));
    EXPECT_EQ(Flatten(none), (std::vector<double>{-9999, -9999}));
}

// ---------------------------------------------------------------------------

struct ConversionCase {
    const char* name;
    PixelConversion conversion;
    double index;
    double expected;
    double relativeTolerance;
};

TEST(GifConvert, IndicesToValues)
{
    const PixelConversion defaults;
    // Fields in order: factor and exponent of the first law, the threshold t, factor and exponent
    // of the second. With both exponents 0 a law returns its factor, so the result, 1 or 2, shows
    // directly which law was used.
    const PixelConversion steps{1.0, 0.0, 10, 2.0, 0.0};
    // The laws have the form factor * exp(exponent * index): index 100 gives 0.5 * exp(10) =
    // 11013.23, and 101, past the threshold, gives 3 * exp(1.01) = 8.2368.
    const PixelConversion laws{0.5, 0.1, 100, 3.0, 0.01};
    // The order of the checks matters: values at or below -9999 stay, 0 stays 0 whatever the law,
    // and anything above 250 becomes -9999, even 250.5. Other values up to and including t use the
    // first law, negative ones too; everything above t uses the second, so 10.5 already counts as
    // past 10.
    const std::vector<ConversionCase> cases = {
        {"nodata_stays", defaults, -9999, -9999, 0},
        {"below_nodata_stays", defaults, -10000, -10000, 0},
        {"zero_is_zero", defaults, 0, 0, 0},
        {"half", defaults, 0.5, 9.26563e-05, 1e-5},
        {"threshold", defaults, 127, 1.52596, 1e-5},
        {"above_threshold", defaults, 128, 1.64769, 1e-5},
        {"last_index", defaults, 250, 19210.65, 1e-6},
        {"interpolated_past_250", defaults, 250.5, -9999, 0},
        {"past_250", defaults, 251, -9999, 0},
        {"custom_first_law_up_to_t", steps, 10, 1.0, 0},
        {"custom_between_t_and_t_plus_1", steps, 10.5, 2.0, 0},
        {"custom_second_law", steps, 250, 2.0, 0},
        {"custom_zero", steps, 0, 0, 0},
        {"custom_negative_index_first_law", steps, -3, 1.0, 0},
        {"custom_exponent_first", laws, 100, 11013.232897403359, 1e-12},
        {"custom_exponent_second", laws, 101, 8.236803045050749, 1e-12},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestMatrix m(1, 1, c.index);
        GifReader::ConvertPixelValues(m.rows(), m.range(), c.conversion);
        if (c.relativeTolerance == 0)
            EXPECT_EQ(m.at(1, 1), c.expected);
        else
            EXPECT_NEAR(m.at(1, 1), c.expected, std::abs(c.expected) * c.relativeTolerance);
    }

    // Only the given range changes.
    TestMatrix m(2, 2, 251);
    // Column 2 of row 1 is the only cell in the range. Its 251 lies past the last valid index and
    // turns into -9999, while the same value elsewhere stays.
    GifReader::ConvertPixelValues(m.rows(), MatrixRange{2, 2, 1, 1});
    EXPECT_EQ(Flatten(m), (std::vector<double>{251, -9999, 251, 251}));
}

}  // namespace

}  // namespace gif_reader_test
