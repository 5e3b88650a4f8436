// GIF images: the screen, the block structure and the LZW code stream,
// decoded into a matrix sized from the screen, resampled and converted.
#include <vector>

#include "gridio/gif_reader.h"
#include "gridio/resample.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::InputFile(data, size, "image.gif");
    try {
        GifReader reader(path);
        int width = 0;
        int height = 0;
        reader.ReadHeader(width, height);
        // One extra row and column leave index 0 unused, as the row pointers below start at 1. The
        // factors are widened before multiplying, so a large screen does not overflow int.
        std::vector<double> cells(static_cast<size_t>(width + 1) * static_cast<size_t>(height + 1), 0.0);
        std::vector<double*> rows(static_cast<size_t>(height) + 1, nullptr);
        for (int r = 1; r <= height; ++r) rows[static_cast<size_t>(r)] = cells.data() + static_cast<size_t>(r) * (width + 1);
        reader.Decode(rows.data(), height, width);
        // Room for rows 0 to 6 and columns 0 to 8 of the 8 x 6 target grid. Row 6 starts at 54, so
        // its column 8 is element 62, the last of the 63.
        std::vector<double> target(7 * 9, 0.0);
        std::vector<double*> targetRows(7, nullptr);
        for (int r = 1; r <= 6; ++r) targetRows[static_cast<size_t>(r)] = target.data() + r * 9;
        ResampleToGrid(rows.data(), GridGeometry{width, height, 0.0, 0.0, 1000.0, -9999.0}, targetRows.data(),
                       GridGeometry{8, 6, 0.0, 0.0, 500.0, -9999.0});
        GifReader::ConvertPixelValues(targetRows.data(), MatrixRange{1, 8, 1, 6}, PixelConversion{});
    } catch (const GifError&) {
    }
    return 0;
}
