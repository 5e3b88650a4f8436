/*
 * Keeps the records of one point file in memory and appends them to disk as text, a block at a
 * time. A caller fills a record through the pointer from Add and must call Flush before adding to
 * a full buffer. The header waits in header_ and goes out before the first block, because writing
 * it truncates the file. Dates and values lie in two arrays that share the record number, and
 * count_ tells how many records are valid.
 */
#include "frame/point_files.h"

#include <cinttypes>
#include <cstdio>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"

std::string ControlPointLabel(std::string_view name, int row, int column)
{
    std::string label(name);
    label.append("[").append(std::to_string(row)).append("][").append(std::to_string(column)).append("]");
    return label;
}

std::string LayerPointHeader(std::string_view cellLabel, int first, int last)
{
    std::string header = "YY\tMM\tDD\tHH\t";
    header += cellLabel;
    // With cellLabel "q[2][3]", first 1 and last 2 the line ends in "q[2][3][1]\t[2]\t" and the
    // newline.
    for (int k = first; k <= last; ++k) header.append("[").append(std::to_string(k)).append("]\t");
    return header + "\n";
}

PointFileBuffer::PointFileBuffer(std::string path, int firstIndex, int lastIndex, int loggedLayers,
                                 std::string appendFailure)
    : path_(std::move(path)),
      appendFailure_(std::move(appendFailure)),
      first_(firstIndex),
      last_(lastIndex),
      loggedLayers_(loggedLayers),
      capacity_(CapacityFor(lastIndex)),
      stride_(static_cast<std::size_t>(lastIndex < 0 ? 0 : lastIndex) + 1)
{
    dates_.resize(static_cast<std::size_t>(capacity_));
    values_.assign(static_cast<std::size_t>(capacity_) * stride_, 0.0);
}

std::uint64_t PointFileBuffer::CapacityFor(int lastIndex)
{
    // With lastIndex 10 a record counts as 8 * 11 + 32 = 120 bytes, and 2097152 / 120 gives 17476
    // records.
    const std::int64_t recordBytes = 8 * (static_cast<std::int64_t>(lastIndex) + 1) + 32;
    const std::int64_t records = kPointBufferBytes / recordBytes;
    return records >= 1 ? static_cast<std::uint64_t>(records) : 1;
}

void PointFileBuffer::CreateFile(DiagStream& log, std::string_view header, std::string_view failureText)
{
    if (!CanWrite(path_)) fatal(log, err::kPointFileCreate, failureText);
    header_ = header;
}

void PointFileBuffer::WritePendingHeader(DiagStream& log)
{
    // An empty header_ means there is nothing left to write. Opening with "wt" a second time would
    // wipe records already appended, so header_ is cleared after the write.
    if (header_.empty()) return;
    SigintGuard guard;
    CFile file = OpenCFile(path_, "wt");
    if (!file) fatal(log, err::kPointFileAppend, appendFailure_, path_);
    std::fwrite(header_.data(), 1, header_.size(), file.get());
    header_.clear();
}

double* PointFileBuffer::Add(const ModelDate& date) noexcept
{
    // The returned pointer is to index 0 of the record even when first_ is 1. A reused slot still
    // holds values of an earlier block, so the caller must set each index it wants written.
    const std::size_t slot = static_cast<std::size_t>(count_);
    ++count_;
    dates_[slot] = date;
    return values_.data() + slot * stride_;
}

double PointFileBuffer::RecordValue(std::uint64_t r, int i) const noexcept
{
    return values_[static_cast<std::size_t>(r) * stride_ + static_cast<std::size_t>(i)];
}

void PointFileBuffer::Flush(DiagStream& log)
{
    if (count_ == 0) return;
    WritePendingHeader(log);
    SigintGuard guard;
    CFile file = OpenCFile(path_, "a+");
    if (!file) fatal(log, err::kPointFileAppend, appendFailure_, path_);
    char field[48];
    std::string text;
    for (std::uint64_t r = 0; r < count_; ++r) {
        const ModelDate& d = dates_[static_cast<std::size_t>(r)];
        std::snprintf(field, sizeof field, "%" PRId64 "\t%" PRId64 "\t%" PRId64 "\t%" PRId64, d.year, d.month, d.day,
                      d.hour);
        text += field;
        for (int i = first_; i <= last_; ++i) {
            std::snprintf(field, sizeof field, "\t%g", RecordValue(r, i));
            text += field;
        }
        text += '\n';
        // Written in pieces of about a buffer, so the text never grows far
        // beyond what the records themselves take.
        if (text.size() >= static_cast<std::size_t>(kPointBufferBytes)) {
            std::fwrite(text.data(), 1, text.size(), file.get());
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), file.get());
    CloseCFile(file);
    // With loggedLayers_ 10 and 100 records this is 14 * 100 * 8 = 11200. It has to be taken
    // before count_ is reset.
    const long long bytes = (static_cast<long long>(loggedLayers_) + 4) * static_cast<long long>(count_) * 8;
    count_ = 0;
    log << "write " << path_ << "(" << bytes << " of " << static_cast<long long>(kPointBufferBytes)
        << " buffer-bytes)" << kEndEntry;
}
