// Recognition of grid and stack files and their headers, from the first
// bytes of a file.
#include <span>
#include <sstream>
#include <string>

#include "gridio/grid_formats.h"
#include "gridio/grid_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    RecogniseGridForm(std::span<const unsigned char>(data, size));
    RecogniseStackForm(std::span<const unsigned char>(data, size));
    {
        std::istringstream in(bytes);
        RecogniseGridForm(in);
    }
    for (const int pairs : {6, 12}) {
        std::istringstream in(bytes);
        GridHeader header;
        ReadAsciiHeader(in, pairs, header);
    }
    {
        // The keyed reader with its optional nodata line, then the cells.
        std::istringstream in(bytes);
        GridHeader header;
        ReadAsciiGridHeader(in, header);
    }
    for (const BinaryPrecision precision : {BinaryPrecision::Double, BinaryPrecision::Single}) {
        std::istringstream in(bytes);
        GridHeader header;
        ReadBinaryHeader(in, precision, header);
    }
    return 0;
}
