// zonalstatistic: one statistics file of a module output, and the
// application's statistics registry (StatisticsRegistryEntry).
//
// A statistics file is a tab-separated time series with one row per output
// interval: the date and, per zone of a zone grid, the area-weighted mean of
// one model quantity, then the mean over all zones ("tot_average"). The owner
// feeds it cell by cell (NewRow, AddCell for every domain cell, CompleteRow
// with the step's date); the object aggregates `steps` model steps into one
// row, keeps up to R rows in memory and appends them to the file when the
// buffer is full, at every Flush and at Release.
//
// Statistics code: 1000 or less is off (every operation does nothing,
// WriteHeader returns -1). Otherwise mode = code / 1000, steps = code % 1000
// (steps 0 never gives a row):
//   mode 1  no zone columns,          mean over the steps of a row
//   mode 2  every zone,               mean
//   mode 3  no zone columns,          sum
//   mode 4  every zone,               sum
//   mode 5  the zones of the output list, mean
//   mode 6  the zones of the output list, sum
//   mode 7+ written like mode 3, buffers sized like modes 5 and 6
// "Sum" divides the value sums of all the row's steps by the weighted area
// of its last step, i.e. it adds up the step means.
//
// File layout (each line ends with a newline):
//   YY\tMM\tDD\tHH[\tmm]\t"<code>"...\ttot_average
//   <name>_submodel:<text>
//   --\t--\t--\t--[\t--]\t<share %.7f>...\t1.0000
//   rows: %2ld\t%2ld\t%2ld\t%2ld[\t%2ld] then "\t%.*f" per value
//         ("\t%.6g" when the precision is 99 or more: tracer concentrations,
//         a residue from -1e-12 to -0 written as 0)
// WriteHeader only checks that the file can be written and keeps the header:
// the application writes it once the run's files were checked
// (WritePendingStatisticHeaders, frame/run_file_registry.h), or the first
// write of rows does, truncating the file ("wt"); a run stopped before
// leaves the file as it was. Rows are appended ("a+"), so every run
// rewrites the file from the start. SIGINT is ignored while the file is
// open.
//
// Registry: WriteHeader enters the statistic into the first free entry of the
// application's registry, where the external coupling finds it by its name
// text. The entry points into this object's arrays, which are sized once at
// construction and never reallocated; Release (and the destructor) clear the
// entry again, so the registry never points into freed memory. The object is
// therefore neither copyable nor movable.
//
// Errors thrown:
//   1   an output-list code that names no zone (a FATAL entry), or no
//       memory for the buffers
//   15  "FATAL: error opening \n" + path
//   16  "FATAL: cannot close " + path
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/model_settings.h"

// One entry of the application's statistics registry. The registry has
// kStatisticsRegistrySize entries of which the first
// kStatisticsRegistryCapacity are used; an entry is free while its
// currentValues pointer is null. Arrays are 1-based; the coupling reads
// value indexes 1 .. valueSlots - 1.
class zonalstatistic;

struct StatisticsRegistryEntry {
    int64_t year = 0;  // the statistic's last date when the header was written
    int64_t month = 0;
    int64_t day = 0;
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t valueSlots = 0;
    double* currentValues = nullptr;    // values of the last row written
    double* runningSums = nullptr;      // summed by the external coupling
    double* areaShares = nullptr;       // per column; 1.0 for the total
    const std::string* nameText = nullptr;  // "<name>_submodel:<text>"
    int64_t* zoneCodes = nullptr;       // per column; 0 for the total
    const std::string* path = nullptr;  // the file written, output directory in front
    zonalstatistic* statistic = nullptr;  // the owner of the file, none for a view without file

    bool IsFree() const { return currentValues == nullptr; }
};

// Writes the kept header of every registered statistic whose file holds none
// yet: the application calls it once the run's files were checked
// (frame/run_file_registry.h), so that every statistics file exists with
// its header from the start-up on, as a run that stops early leaves it.
void WritePendingStatisticHeaders(StatisticsRegistryEntry* registry, int capacity);

inline constexpr int kStatisticsRegistrySize = 201;
inline constexpr int kStatisticsRegistryCapacity = 200;

class ZoneBooking;

class zonalstatistic {
    friend class ZoneBooking;

public:
    // Memory budget of the row buffer [bytes].
    static constexpr int64_t kBufferBytes = 2097152;
    // Rows buffered in the modes without zone columns.
    static constexpr int64_t kRowsWithoutZones = 43690;
    static constexpr double kNodata = -9999.0;

    // cellWeights: relative cell areas (rows 1..weightRows, columns
    //   1..weightCols; values <= -9999 count as missing) or null.
    // zones: the owner's zone table, entries 0..zoneCount (entry 0 is no
    //   zone); its weight count, weighted value sum and weighted area sum are
    //   this statistic's sums, its code and area share are read.
    // path: the file name; the output directory is put in front of a
    //   relative name (PrependDirectory) and the owner's string rewritten.
    // outputList: 1-based codes outputList[1..outputListLength] in
    //   ascending order (modes 5 and 6), or null.
    // Throws 1 (see the head of this file); constructs an inactive
    // statistic for a code of 1000 or less.
    zonalstatistic(DiagStream& log, double** cellWeights, int weightRows, int weightCols, ZoneRecord* zones,
                   int zoneCount, int code, int precision, std::string& path,
                   const std::optional<std::string>& outputDirectory, int outputListLength, const int* outputList,
                   bool minuteColumn);
    virtual ~zonalstatistic();

    zonalstatistic(const zonalstatistic&) = delete;
    zonalstatistic& operator=(const zonalstatistic&) = delete;
    zonalstatistic(zonalstatistic&&) = delete;
    zonalstatistic& operator=(zonalstatistic&&) = delete;

    // The first opening writes the kept header, truncating the file.
    virtual void OpenFile(const char* mode);
    virtual void CloseFile();
    // Creates the file with the kept header when no row has written it.
    void WritePendingHeader();
    // Appends the buffered rows, if any.
    virtual void Flush();
    // Adds one cell of zone index `zone` (1..zoneCount) with its value and
    // the owner's cell weight.
    virtual void AddCell(int row, int column, int zone, double value, double weight);
    // Begins a model step.
    virtual void NewRow();
    // Completes the step with its date; the last argument is accepted for
    // the callers that pass it and has no effect.
    virtual void CompleteRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                             int unused = 1);
    // Writes the three header lines (truncating the file) and enters the
    // statistic into the first free entry of registry[0 .. capacity-1].
    // Returns that entry's index, 0 also when none was free, -1 when inactive.
    virtual int WriteHeader(std::string_view name, std::string_view text, StatisticsRegistryEntry* registry,
                            int capacity);
    // Writes the buffered rows, frees the buffers and clears the registry
    // entry. The statistic is inactive afterwards.
    virtual void Release();

    bool IsActive() const { return mode_ > 0; }
    int Mode() const { return mode_; }
    int Steps() const { return steps_; }
    int64_t RowCapacity() const { return rowCapacity_; }
    int64_t RowsBuffered() const { return rowsBuffered_; }
    int64_t ValueSlots() const { return valueSlots_; }
    const std::string& Path() const { return path_; }
    const std::string& NameText() const { return nameText_; }

protected:
    struct RowDate {
        int64_t year = 0;
        int64_t month = 0;
        int64_t day = 0;
        int64_t hour = 0;
        int64_t minute = 0;
    };

    // Appends printf-formatted text of any length.
    [[noreturn]] void OpenError();
    [[noreturn]] void CloseError();
    void WriteBufferedRows();
    // Appends one value to the row being completed and to the current values.
    void AppendValue(int64_t row, double value);
    // The three stages of completing a step: add the sums carried over from
    // the steps before (returns whether sums are carried), start a buffered
    // row, and keep the carried sums, reset them after a row and flush a
    // full buffer.
    bool AddCarriedSums();
    int64_t BeginRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute);
    void EndStep(bool carry, bool rowDue);
    double* RowValues(int64_t row) { return rowValues_.data() + row * rowWidth_; }
    // The steps of WriteHeader that differ between the statistics files:
    // entering the statistic into the registry (returns what WriteHeader
    // returns), setting the per-column arrays for the header, and whether
    // rows and header end with a total column.
    virtual int EnterRegistry(StatisticsRegistryEntry* registry, int capacity);
    virtual void PrepareColumns();
    virtual bool HasTotalColumn() const { return true; }
    // What a registry entry of this statistic holds: its last date and its
    // arrays.
    StatisticsRegistryEntry RegistryView();
    // The part of WriteHeader that both statistics files share: writes the
    // three header lines into the open file and closes it. Line 1: the date
    // columns and the code of each zone column; line 2: the name text,
    // "<name>_submodel:<text>", which is kept; line 3: "--" under the dates
    // and areaShares_ under the zone columns. With `totalColumn` lines 1 and
    // 3 end with the total column, "tot_average" and its share 1.
    void WriteHeaderLines(std::string_view name, std::string_view text, bool totalColumn);
    // Number of zone columns in the header: all zones, the listed zones or none.
    int ZoneColumns() const;
    // Zone index of zone column `column` (1-based).
    int ZoneOfColumn(int column) const { return mode_ == 2 || mode_ == 4 ? column : columnMap_[column]; }
    void Unregister();

    unsigned constructed_ = 0;
    bool minuteColumn_ = false;
    DiagStream& log_;
    ZoneRecord* zones_ = nullptr;
    std::vector<RowDate> rowDates_;    // 1..R, R reserved, grown with the rows
    std::vector<double> rowValues_;    // (R + 1) rows of rowWidth_ values, 1-based, as rowDates_
    int64_t rowWidth_ = 0;
    RowDate lastDate_;
    int64_t valueSlots_ = 0;
    std::vector<double> currentValues_;
    std::vector<double> runningSums_;
    std::vector<double> areaShares_;
    std::string nameText_;
    std::vector<int64_t> zoneCodes_;
    int64_t rowCapacity_ = 0;
    int64_t rowsBuffered_ = 0;
    int64_t valuesInRow_ = 0;
    double** cellWeights_ = nullptr;
    int weightRows_ = 0;
    int weightCols_ = 0;
    int zoneCount_ = 0;
    int precision_ = 0;
    int mode_ = -1;
    int steps_ = 0;
    int listedZones_ = 0;
    std::string path_;
    CFile file_;
    std::string pendingHeader_;  // kept by WriteHeader until the file is first opened
    int stepCounter_ = 0;
    // Sums of the steps of the row so far (steps >= 2), zones 0..zoneCount.
    std::vector<double> carryValueSums_;
    std::vector<double> carryWeightCounts_;
    std::vector<double> carryAreaSums_;
    // Per output-list position (1-based) the index of its zone.
    std::vector<int> columnMap_;
    StatisticsRegistryEntry* registryEntry_ = nullptr;
};

// Books cells into one statistic exactly as its AddCell does (the same
// products, added in the same order), but keeps the three sums of the zone
// being booked on the calling thread until a cell of another zone comes, or
// Finish. A module's cells come in long runs of one zone; a sum that goes
// through memory for every cell waits for its own store each time, one that
// stays in a register only for the addition. While a booking lives nothing
// else adds to its statistic: one booking per statistic and thread. An
// inactive statistic books nothing. For statistics whose AddCell is the one
// of zonalstatistic (a subclass that overrides it is not called).
class ZoneBooking {
public:
    explicit ZoneBooking(zonalstatistic& statistic) noexcept
        : records_(statistic.IsActive() ? statistic.zones_ : nullptr),
          cellWeights_(statistic.cellWeights_),
          weightRows_(statistic.weightRows_),
          weightCols_(statistic.weightCols_),
          zoneCount_(statistic.zoneCount_)
    {
    }
    ZoneBooking(const ZoneBooking&) = delete;
    ZoneBooking& operator=(const ZoneBooking&) = delete;
    ~ZoneBooking() { Finish(); }

    // As zonalstatistic::AddCell.
    void AddCell(int row, int column, int zone, double value, double weight) noexcept
    {
        if (records_ == nullptr) {
            return;
        }
        if (zone != zone_) {
            Switch(zone);
        }
        count_ += weight;
        if (cellWeights_ != nullptr && row >= 1 && row <= weightRows_ && column >= 1 && column <= weightCols_ &&
            cellWeights_[row][column] > zonalstatistic::kNodata) {
            const double area = cellWeights_[row][column];
            area_ += weight * area;
            value_ += weight * value * area;
        } else {
            area_ += weight;
            value_ += weight * value;
        }
    }

    // Puts the sums held back into the statistic's zone record.
    void Finish() noexcept
    {
        if (zone_ < 0) {
            return;
        }
        ZoneRecord& record = records_[zone_];
        record.weightCount = count_;
        record.weightedAreaSum = area_;
        record.weightedValueSum = value_;
        zone_ = -1;
    }

private:
    void Switch(int zone) noexcept
    {
        Finish();
        assert(zone >= 0 && zone <= zoneCount_);
        const ZoneRecord& record = records_[zone];
        count_ = record.weightCount;
        area_ = record.weightedAreaSum;
        value_ = record.weightedValueSum;
        zone_ = zone;
    }

    ZoneRecord* records_ = nullptr;
    double** cellWeights_ = nullptr;
    int weightRows_ = 0;
    int weightCols_ = 0;
    int zoneCount_ = 0;
    int zone_ = -1;
    double count_ = 0.0;
    double area_ = 0.0;
    double value_ = 0.0;
};
