/*
 * Decodes a GIF into a caller-owned matrix of palette indices and, as a separate step, turns such
 * indices into physical values. ReadHeader reads just the screen size, so that the caller can
 * allocate the matrix before Decode walks the block structure. Image data passes from the
 * sub-blocks through a bit buffer into LZW codes, which HandleCode resolves against the code table
 * and EmitCode writes at a row and column cursor. The code table, bit buffer and cursor are member
 * state that is set up again for each image. Damage is reported by throwing GifError from wherever
 * it is noticed.
 */
#include "gridio/gif_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frame/signals.h"

namespace {

constexpr double kNodata = -9999.0;
constexpr int kMaxCodes = 4096;  // 12-bit codes
constexpr int kMaxCodeWidth = 12;

// Reads one byte or throws, naming where the file ended.
uint8_t ReadByte(std::istream& in, const char* where)
{
    // The result stays an int until the end-of-file test, because a data byte 0xFF would otherwise
    // be indistinguishable from it.
    int c = in.get();
    if (c == std::char_traits<char>::eof()) throw GifError(std::string("unexpected end of file in ") + where);
    return static_cast<uint8_t>(c);
}

void ReadBytes(std::istream& in, uint8_t* out, size_t count, const char* where)
{
    if (count == 0) return;
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    if (static_cast<size_t>(in.gcount()) != count)
        throw GifError(std::string("unexpected end of file in ") + where);
}

void SkipBytes(std::istream& in, size_t count, const char* where)
{
    // 255 bytes is the largest size a one-byte length can give, so a sub-block is skipped in a
    // single pass.
    uint8_t scratch[255];
    while (count > 0) {
        size_t n = count < sizeof scratch ? count : sizeof scratch;
        ReadBytes(in, scratch, n, where);
        count -= n;
    }
}

// Skips data sub-blocks up to and including the 0-size terminator.
void SkipSubBlocks(std::istream& in, const char* where)
{
    for (uint8_t size = ReadByte(in, where); size != 0; size = ReadByte(in, where)) SkipBytes(in, size, where);
}

std::string InvalidBlockText(uint8_t id)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(id));
    return std::string("invalid extension type ID \"0x") + hex + "\" found";
}

int Unsigned16(const uint8_t* p)
{
    // Low byte first: the bytes 0x40 0x01 give 64 + 256 = 320.
    return p[0] | (p[1] << 8);
}

}  // namespace

GifReader::GifReader(std::string path) : path_(std::move(path))
{
    // Neither AddCode nor ResetCodeTable takes the table past kMaxCodes, and clear() keeps the
    // capacity, so the entries are never reallocated while decoding.
    codes_.reserve(kMaxCodes);
}

GifReader::~GifReader() = default;

void GifReader::ReadScreen(std::istream& in)
{
    ReadBytes(in, signature_.data(), signature_.size(), "the signature");
    // Only the first three bytes are compared; the version that follows is kept but not checked.
    if (std::memcmp(signature_.data(), "GIF", 3) != 0) throw GifError("no GIF signature");
    uint8_t screen[7];
    ReadBytes(in, screen, sizeof screen, "the logical screen descriptor");
    screenWidth_ = Unsigned16(screen);
    screenHeight_ = Unsigned16(screen + 2);
    screenPacked_ = screen[4];
    backgroundIndex_ = screen[5];
    aspectRatio_ = screen[6];
    if (screenWidth_ == 0 || screenHeight_ == 0) throw GifError("logical screen of zero size");
}

void GifReader::CheckScreenAgainstFile() const
{
    // Every LZW code takes at least one bit and stands for at most as many
    // pixels as the code table has entries, so a file of n bytes fills at
    // most 8 n 4096 pixels. A larger screen would only size matrices.
    std::error_code error;
    const uint64_t bytes = std::filesystem::file_size(path_, error);
    // When the size cannot be determined the check is skipped and decoding goes on.
    if (error) return;
    constexpr uint64_t kPixelsPerByte = 8 * 4096;
    // Widened before multiplying, since 65535 x 65535 overflows an int. For example, a file of 100
    // bytes allows 3,276,800 pixels: 1800 x 1800 passes, 2000 x 2000 is refused.
    const uint64_t pixels = static_cast<uint64_t>(screenWidth_) * static_cast<uint64_t>(screenHeight_);
    if (pixels > bytes * kPixelsPerByte) {
        throw GifError("logical screen of " + std::to_string(screenWidth_) + " x " + std::to_string(screenHeight_) +
                       " pixels is more than a file of " + std::to_string(bytes) + " bytes can fill");
    }
}

void GifReader::ReadHeader(int& width, int& height)
{
    SigintGuard guard;
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw GifError("file cannot be opened");
    ReadScreen(in);
    CheckScreenAgainstFile();
    width = screenWidth_;
    height = screenHeight_;
}

void GifReader::Decode(double* const* target, int rows, int columns)
{
    SigintGuard guard;
    std::ifstream in(path_, std::ios::binary);
    if (!in) throw GifError("file cannot be opened");

    target_ = target;
    // Without a target both limits are 0, so EmitCode stores nothing, yet the whole file is still
    // decoded and checked.
    targetRows_ = target ? rows : 0;
    targetColumns_ = target ? columns : 0;

    ReadScreen(in);
    CheckScreenAgainstFile();
    if (screenPacked_ & 0x80) {
        // The low three bits n stand for 2^(n+1) colours: 0 gives 2, 7 gives 256, at three bytes
        // each.
        colourCount_ = 2 << (screenPacked_ & 0x07);
        colourTable_.resize(static_cast<size_t>(3 * colourCount_));
        ReadBytes(in, colourTable_.data(), colourTable_.size(), "the global colour table");
    }

    for (;;) {
        uint8_t introducer = ReadByte(in, "the block structure (no trailer)");
        // The trailer is the only regular way out of the loop; bytes after it are not read, and a
        // file that ends without it throws.
        if (introducer == 0x3B) break;
        if (introducer == 0x2C) {
            ReadImage(in);
            continue;
        }
        if (introducer != 0x21) throw GifError(InvalidBlockText(introducer));

        uint8_t label = ReadByte(in, "an extension");
        switch (label) {
        case 0xF9: {
            uint8_t size = ReadByte(in, "a graphics control extension");
            SkipBytes(in, size, "a graphics control extension");
            // Exactly one data block is accepted here, so the byte after it must be the
            // terminator; the other extensions may have a chain of sub-blocks.
            if (ReadByte(in, "a graphics control extension") != 0)
                throw GifError("Graphics COntrol extension found, but block end not found as 0x00 after " +
                               std::to_string(size) + " bytes\n");
            break;
        }
        case 0x01:
        case 0xFE:
        case 0xFF: SkipSubBlocks(in, "an extension"); break;
        default: throw GifError(InvalidBlockText(label));
        }
    }
    target_ = nullptr;
}

void GifReader::ReadImage(std::istream& in)
{
    uint8_t descriptor[9];
    ReadBytes(in, descriptor, sizeof descriptor, "an image descriptor");
    const uint8_t packed = descriptor[8];
    if (packed & 0x80) {
        colourCount_ = 2 << (packed & 0x07);
        colourTable_.resize(static_cast<size_t>(3 * colourCount_));
        ReadBytes(in, colourTable_.data(), colourTable_.size(), "a local colour table");
    }
    // Each image starts at the top left, so a later one overwrites the cells it reaches.
    row_ = 1;
    column_ = 1;
    DecodeImageData(in);
}

void GifReader::DecodeImageData(std::istream& in)
{
    const char* where = "the image data";
    minCodeSize_ = ReadByte(in, where);
    // Root codes must fit a byte, and the first width must leave room to grow.
    if (minCodeSize_ < 2 || minCodeSize_ > 8)
        throw GifError("invalid LZW minimum code size " + std::to_string(minCodeSize_));
    clearCode_ = 1 << minCodeSize_;
    endCode_ = clearCode_ + 1;
    // Needs minCodeSize_ and endCode_ set first. With a minimum size of 2, clear is 4, end is 5,
    // the first free code is 6 and codes start 3 bits wide.
    ResetCodeTable();
    bitBuffer_ = 0;
    bitCount_ = 0;
    code_ = -1;
    previousCode_ = -1;

    // After the end code the rest of the data is not part of the image; its
    // sub-blocks are skipped up to the terminator.
    bool ended = false;
    for (uint8_t size = ReadByte(in, where); size != 0; size = ReadByte(in, where)) {
        ReadBytes(in, block_.data(), size, where);
        for (int i = 0; i < size && !ended; ++i) {
            // New bytes go above the bits still waiting, so a code may straddle two bytes or two
            // sub-blocks. Fewer than 12 bits are left over each time, so the buffer cannot
            // overflow.
            bitBuffer_ |= static_cast<uint64_t>(block_[static_cast<size_t>(i)]) << bitCount_;
            bitCount_ += 8;
            // The width is read anew for each code because HandleCode may widen or reset it.
            while (bitCount_ >= codeWidth_) {
                const int code = static_cast<int>(bitBuffer_ & codeMask_);
                bitBuffer_ >>= codeWidth_;
                bitCount_ -= codeWidth_;
                if (code == endCode_) {
                    ended = true;
                    bitBuffer_ = 0;
                    bitCount_ = 0;
                    break;
                }
                HandleCode(code);
            }
        }
    }
}

void GifReader::HandleCode(int code)
{
    previousCode_ = code_;
    code_ = code;
    if (code == clearCode_) {
        ResetCodeTable();
        return;
    }
    // There is no previous string to extend yet, so this code is written without adding an entry.
    if (firstCode_) {
        // The table holds only root codes now: anything else is damage.
        if (code > clearCode_) throw GifError("first code after a clear code is not a literal: " + std::to_string(code));
        EmitCode(code);
        firstCode_ = false;
        return;
    }
    const int size = static_cast<int>(codes_.size());
    if (code < size) {
        EmitCode(code);
        AddCode(previousCode_, FirstByteOfCode(code));
    } else if (code == size) {
        // Not yet in the table: the previous string plus its own first byte.
        AddCode(previousCode_, FirstByteOfCode(previousCode_));
        EmitCode(code);
    } else {
        throw GifError("LZW code " + std::to_string(code) + " above the table size " + std::to_string(size));
    }
}

void GifReader::EmitCode(int code)
{
    // Walk the prefix chain back to front; every prefix is an earlier code,
    // so the walk ends within the table.
    const int length = codes_[static_cast<size_t>(code)].length;
    int at = length;
    for (int c = code; c >= 0 && at > 0; c = codes_[static_cast<size_t>(c)].prefix)
        string_[static_cast<size_t>(--at)] = codes_[static_cast<size_t>(c)].suffix;

    for (int i = 0; i < length; ++i) {
        const uint8_t index = string_[static_cast<size_t>(i)];
        if (row_ <= targetRows_ && column_ <= targetColumns_)
            target_[row_][column_] = index == 255 ? kNodata : static_cast<double>(index);
        // The cursor moves on for dropped pixels too and wraps at the screen width, not the matrix
        // width, which keeps later rows aligned.
        if (++column_ > screenWidth_) {
            column_ = 1;
            ++row_;
        }
    }
}

uint8_t GifReader::FirstByteOfCode(int code) const
{
    return codes_[static_cast<size_t>(code)].first;
}

void GifReader::AddCode(int prefix, uint8_t suffix)
{
    // A full table stays as it is, with 12-bit codes, until the next clear code.
    if (static_cast<int>(codes_.size()) >= kMaxCodes) return;
    const CodeEntry& head = codes_[static_cast<size_t>(prefix)];
    codes_.push_back(CodeEntry{prefix, suffix, head.first, head.length + 1});
    // Widens as soon as the next free code no longer fits: at 8 entries the width goes from 3 to 4
    // and the mask from 7 to 15.
    if (static_cast<int>(codes_.size()) == (1 << codeWidth_) && codeWidth_ < kMaxCodeWidth) {
        ++codeWidth_;
        codeMask_ = codeMask_ * 2 + 1;
    }
}

void GifReader::ResetCodeTable()
{
    codes_.clear();
    // The clear and end codes get placeholder entries, never written out, so that an entry's
    // position equals its code. The prefix -1 ends the walk in EmitCode.
    for (int i = 0; i <= endCode_; ++i) {
        const auto byte = static_cast<uint8_t>(i);
        codes_.push_back(CodeEntry{-1, byte, byte, 1});
    }
    codeWidth_ = minCodeSize_ + 1;
    codeMask_ = (1u << codeWidth_) - 1;
    firstCode_ = true;
}

void GifReader::ConvertPixelValues(double* const* matrix, const MatrixRange& range, const PixelConversion& c)
{
    for (int row = range.firstRow; row <= range.lastRow; ++row) {
        double* cells = matrix[row];
        for (int col = range.firstColumn; col <= range.lastColumn; ++col) {
            double& v = cells[col];
            if (v <= kNodata) continue;
            // Zero is kept out of the first law, which would turn it into a1. With the default
            // coefficients an index of 100 becomes about 0.192.
            if (v == 0.0)
                v = 0.0;
            else if (v <= c.threshold)
                v = c.a1 * std::exp(c.b1 * v);
            else if (v <= 250.0)
                v = c.a2 * std::exp(c.b2 * v);
            else
                v = kNodata;
        }
    }
}
