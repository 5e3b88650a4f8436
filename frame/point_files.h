// PointFileBuffer: one plain-text point file (a time series of one control
// cell, one record per sub-interval), with its records kept in memory and
// appended in blocks. The unsaturated zone and the groundwater model write
// their control points through it.
//
// A record is the date (year, month, day, hour, minute; the minute is kept
// but not written) and the values of indices first..V (first 0 or 1). The
// buffer holds C = floor(2097152 / (8 (V + 1) + 32)) records (at least 1),
// allocated once; Add never allocates, so records can be added between
// flushes without touching the heap.
//
// File format:
//   header line (written once by CreateFile, mode "w"):
//     "YY\tMM\tDD\tHH\t" + label + "[row][column]" + the value labels
//     (LayerPointHeader: "[k]\t" per index, so the line ends "\t\n")
//   record line: "%ld\t%ld\t%ld\t%ld" year, month, day, hour, then "\t%g"
//     per value, then "\n"
//
// Flush appends the records ("a+") with SIGINT ignored, empties the buffer
// and logs one entry "write <path>(<bytes> of 2097152 buffer-bytes)" after
// the file is closed, bytes = (loggedLayers + 4) x records x 8 (the same
// rule for every point file of a model, whatever its width). An empty
// buffer writes and logs nothing.
//
// The soil-water control point uses seven of these (unsatzone/control_point.h);
// the tracer point files use one per tracer: a header (CreateFile) and V
// values per record (Add, then Full / Flush).
//
// Errors thrown: 62 (CreateFile: the file cannot be created; the caller's
// FATAL text), 65 (Flush: the file cannot be opened for appending; "FATAL: "
// + the owner's prefix + <path>, the records are kept; the unsaturated
// zone's prefix is "\nerror opening file ", the groundwater model's "error
// opening file ").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/model_date.h"

class DiagStream;

// Bytes of records a point buffer holds at most.
inline constexpr std::int64_t kPointBufferBytes = 2097152;

// "<name>[row][column]": the label of the control cell that opens the first
// value field of a header.
std::string ControlPointLabel(std::string_view name, int row, int column);

// "YY\tMM\tDD\tHH\t" + cellLabel + "[k]\t" for k = first..last + "\n": the
// header line of a file with one value per layer. The first index label
// shares its field with the cell label.
std::string LayerPointHeader(std::string_view cellLabel, int first, int last);

class PointFileBuffer {
public:
    // Records of V = lastIndex values (indices first..V, first 0 or 1);
    // loggedLayers: L of the flush entry's byte count; appendFailure: the
    // text before the path in the FATAL entry of a failed append.
    PointFileBuffer(std::string path, int firstIndex, int lastIndex, int loggedLayers,
                    std::string appendFailure = "\nerror opening file ");

    // Records a buffer of V values holds: floor(2097152 / (8 (V + 1) + 32)),
    // 1 when one record needs more.
    static std::uint64_t CapacityFor(int lastIndex);

    // Checks that the file can be written (when not: FATAL failureText,
    // code 62) and keeps `header`: WritePendingHeader, once the run's files
    // were checked (frame/run_file_registry.h), or the first Flush creates
    // (truncates) the file with it.
    void CreateFile(DiagStream& log, std::string_view header, std::string_view failureText);
    void WritePendingHeader(DiagStream& log);

    // A new record stamped with `date`; its values are written through the
    // returned pointer at indices first..V (Value(i) of the pointer below).
    // The buffer must not be full (flush first).
    double* Add(const ModelDate& date) noexcept;

    bool Full() const noexcept { return count_ >= capacity_; }
    std::uint64_t Count() const noexcept { return count_; }
    std::uint64_t Capacity() const noexcept { return capacity_; }
    int FirstIndex() const noexcept { return first_; }
    int LastIndex() const noexcept { return last_; }
    const std::string& Path() const noexcept { return path_; }
    // Value i (first..V) of record r (0-based, r < Count()).
    double RecordValue(std::uint64_t r, int i) const noexcept;

    // Appends the records and empties the buffer; nothing when empty.
    void Flush(DiagStream& log);

private:
    std::string path_;
    std::string appendFailure_;
    int first_;
    int last_;
    int loggedLayers_;
    std::uint64_t capacity_;
    std::uint64_t count_ = 0;
    std::size_t stride_;            // doubles per record: V + 1 (index 0 unused with first 1)
    std::vector<ModelDate> dates_;  // capacity_ slots
    std::vector<double> values_;    // capacity_ x stride_
    std::string header_;            // not yet written
};
