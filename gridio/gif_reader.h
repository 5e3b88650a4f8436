// GifReader: GIF images as grid input.
//
// A GIF's palette indices stand for classes of a quantity. The reader decodes
// the image into a matrix of indices (index 255 is nodata, -9999), the grid
// reader resamples that matrix onto the model grid (gridio/resample.h) and
// turns the indices into physical values with ConvertPixelValues, two
// exponential laws:
//     v = 0            ->  0
//     0 < v <= T       ->  A1 * exp(B1 * v)
//     T < v <= 250     ->  A2 * exp(B2 * v)
//     v > 250          ->  -9999
// The conversion runs on resampled values, so interpolated indices between
// two classes are converted too.
//
// Decoding follows the GIF87a/GIF89a block structure with its variable-width
// LZW code stream (codes of 3 to 12 bits, least significant bit first across
// sub-blocks). Pixels fill the logical screen in stream order from the top
// left, with the screen width as row length: image offsets and interlacing
// are ignored, pixels past the matrix are dropped, every image of the file
// starts again at row 1, column 1. Colour tables are read and kept but never
// used for values. Extensions (graphics control, comment, plain text,
// application) are skipped.
//
// A damaged file never crashes the reader: every read past the end, every
// code that the table cannot resolve, every unknown block and a logical
// screen larger than the file's bytes could fill throws a GifError whose text names the problem; the grid reader reports it with the
// file name (code 22).
//
// Matrices are tables of row pointers indexed by 1-based row, each row
// indexed by 1-based column (column 0 unused), as the model keeps its grids.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

// A damaged or unreadable GIF file; what() is the text for the log.
class GifError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cells of a matrix that an operation works on, 1-based and inclusive.
struct MatrixRange {
    int firstColumn = 1;
    int lastColumn = 0;
    int firstRow = 1;
    int lastRow = 0;
};

// Coefficients of the index-to-value laws. Every model object holds a set;
// a meteorological interpolator may read its own.
struct PixelConversion {
    double a1 = 8.916787e-05;
    double b1 = 0.0767528404;
    int threshold = 127;  // T: last index of the first law
    double a2 = 8.916787e-05;
    double b2 = 0.0767528404;
};

class GifReader {
public:
    // Stores the path; the file is opened by ReadHeader and Decode.
    explicit GifReader(std::string path);
    ~GifReader();

    GifReader(const GifReader&) = delete;
    GifReader& operator=(const GifReader&) = delete;

    // Reads the signature and the logical screen descriptor and returns the
    // screen size; the caller allocates a matrix of height rows and width
    // columns from it. Throws GifError for a file that cannot be opened, is
    // too short, is no GIF or has a screen of zero size.
    void ReadHeader(int& width, int& height);

    // Reads the whole file and fills `target` (rows 1..rows, columns
    // 1..columns) with palette indices, 255 as -9999. Cells no pixel reaches
    // keep their values. Throws GifError on any damage.
    void Decode(double* const* target, int rows, int columns);

    // Turns palette indices into values in place (see above); values at or
    // below -9999 stay.
    static void ConvertPixelValues(double* const* matrix, const MatrixRange& range,
                                   const PixelConversion& conversion = PixelConversion{});

private:
    struct CodeEntry {
        int32_t prefix;   // -1 for a root code
        uint8_t suffix;   // last byte of the code's string
        uint8_t first;    // first byte of the code's string
        int32_t length;   // bytes in the code's string
    };

    void ReadScreen(std::istream& in);
    // Refuses a screen larger than the file could fill with pixels.
    void CheckScreenAgainstFile() const;
    void ReadImage(std::istream& in);
    void DecodeImageData(std::istream& in);
    void HandleCode(int code);
    // Writes the string of `code` to the target at the cursor.
    void EmitCode(int code);
    uint8_t FirstByteOfCode(int code) const;
    // Adds the entry (prefix's string + suffix) and widens the codes when the
    // table has filled the current width. Entries past 4096 are not stored:
    // no 12-bit code can name them.
    void AddCode(int prefix, uint8_t suffix);
    // Back to the 2^s + 2 root codes, codes of s + 1 bits.
    void ResetCodeTable();

    std::string path_;

    // Logical screen.
    std::array<uint8_t, 6> signature_{};
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    uint8_t screenPacked_ = 0;
    uint8_t backgroundIndex_ = 0;
    uint8_t aspectRatio_ = 0;
    std::vector<uint8_t> colourTable_;  // RGB triples of the last table read
    int colourCount_ = 0;

    // LZW state.
    std::vector<CodeEntry> codes_;
    int minCodeSize_ = 0;
    int clearCode_ = 0;
    int endCode_ = 0;
    int codeWidth_ = 0;
    uint32_t codeMask_ = 0;
    uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
    int code_ = -1;
    int previousCode_ = -1;
    bool firstCode_ = true;

    // Target and cursor.
    double* const* target_ = nullptr;
    int targetRows_ = 0;
    int targetColumns_ = 0;
    int row_ = 1;
    int column_ = 1;

    std::array<uint8_t, 255> block_{};
    std::array<uint8_t, 4096> string_{};  // one code's string, built back to front
};
