/*
 * Turns cell values of a model quantity into area-weighted zone means and writes them as a
 * tab-separated time series. A step runs NewRow, AddCell per cell, CompleteRow: the cells add into
 * the owner's zone records, and CompleteRow merges the sums carried from earlier steps and, on the
 * last step of an interval, divides them into a buffered row. Buffered rows reach the file when
 * the buffer is full, at Flush or at Release, and the first opening puts the kept header in front.
 * WriteHeader has to come before the first rows, since it builds that header and hands the
 * object's arrays to the registry.
 */
#include "frame/zonal_statistic.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <new>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"

namespace {

// [concentration] Below 0 by no more than this is rounding.
constexpr double kConcentrationResidue = 1e-12;

// ZoneOfColumn in the header repeats this test for modes 2 and 4; both have to change together, or
// columns are looked up in the wrong table.
bool WritesZoneColumnsOfAllZones(int mode) { return mode == 2 || mode == 4; }
bool WritesListedZoneColumns(int mode) { return mode == 5 || mode == 6; }
// Modes whose rows average weights and areas over the steps as well.
bool CarriesAllSums(int mode) { return mode == 1 || mode == 2 || mode == 5; }

}  // namespace

zonalstatistic::zonalstatistic(DiagStream& log, double** cellWeights, int weightRows, int weightCols,
                               ZoneRecord* zones, int zoneCount, int code, int precision, std::string& path,
                               const std::optional<std::string>& outputDirectory, int outputListLength,
                               const int* outputList, bool minuteColumn)
    : log_(log)
{
    // An inactive statistic leaves here before zones_ and the buffers are set, so every public
    // operation has to test the mode before it touches them.
    if (code <= 1000) {
        mode_ = -1;
        constructed_ = 1;
        return;
    }
    minuteColumn_ = minuteColumn;
    zones_ = zones;
    cellWeights_ = cellWeights;
    weightRows_ = weightRows;
    weightCols_ = weightCols;
    zoneCount_ = std::max(zoneCount, 0);
    precision_ = precision;
    // Code 2024 gives mode 2 with 24 steps per row; code 2000 gives 0 steps, which CompleteRow
    // treats as no row ever due.
    mode_ = code / 1000;
    steps_ = code % 1000;
    // A null list counts as empty, and a list longer than the zone table is cut to its length.
    listedZones_ = outputList != nullptr ? std::clamp(outputListLength, 0, zoneCount_) : 0;

    PrependDirectory(outputDirectory, path);
    path_ = path;

    try {
        // The list is checked in whatever active mode, so an unknown code stops the construction
        // even where no listed columns are written.
        if (listedZones_ > 0) {
            // Position i is searched from zone i on, so the list must name
            // its zones in ascending code order.
            columnMap_.assign(static_cast<std::size_t>(listedZones_) + 1, 0);
            for (int i = 1; i <= listedZones_; ++i) {
                // 0 can stand for "not found" because entry 0 of the zone table is no zone. With
                // zone codes 10, 20, 30 and the list 20, 30, position 1 maps to zone 2 and
                // position 2 to zone 3.
                int found = 0;
                for (int k = i; k <= zoneCount_; ++k) {
                    if (zones_[k].zoneCode == static_cast<double>(outputList[i])) {
                        found = k;
                        break;
                    }
                }
                if (found == 0) {
                    log_ << "FATAL: \n\n ------ error ------\n\n there is a code in the output list which no zone exists for ("
                         << outputList[i] << ")" << kEndEntry;
                    mode_ = -1;
                    throw ModelError{err::kOutputListCode};
                }
                columnMap_[static_cast<std::size_t>(i)] = found;
            }
        }

        int64_t columns = 0;  // zone columns the buffers are sized for
        if (mode_ == 1 || mode_ == 3) {
            rowCapacity_ = kRowsWithoutZones;
            rowWidth_ = 2;
            valueSlots_ = 2;
        } else {
            columns = WritesZoneColumnsOfAllZones(mode_) ? zoneCount_ : listedZones_;
            // Budgets 8 bytes per value, the total included, and 32 more per row. 100 zone columns
            // take 840 bytes a row, which gives 2496 rows; the lower bound of 1 keeps a very wide
            // row possible.
            rowCapacity_ = std::max<int64_t>(kBufferBytes / (8 * (columns + 1) + 32), 1);
            // Index 0 stays unused and the total follows the last zone column, so n zone columns
            // need n + 2 places.
            rowWidth_ = columns + 2;
            valueSlots_ = columns + 1;
        }
        // Reserved at full size, but grown row by row (BeginRow): the pages
        // of rows never written are never touched. Zeroing every
        // statistic's whole buffer took a large part of a big run's
        // start-up.
        rowDates_.reserve(static_cast<std::size_t>(rowCapacity_) + 1);
        rowDates_.resize(1);
        rowValues_.reserve(static_cast<std::size_t>((rowCapacity_ + 1) * rowWidth_));
        rowValues_.assign(static_cast<std::size_t>(rowWidth_), 0.0);
        currentValues_.assign(static_cast<std::size_t>(rowWidth_), 0.0);
        runningSums_.assign(static_cast<std::size_t>(rowWidth_), 0.0);
        areaShares_.assign(static_cast<std::size_t>(rowWidth_), 0.0);
        zoneCodes_.assign(static_cast<std::size_t>(rowWidth_), 0);
        // With one step per row nothing is carried over, and the carry vectors stay empty; code
        // that indexes them has to check steps_ first.
        if (steps_ >= 2) {
            carryValueSums_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
            carryWeightCounts_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
            carryAreaSums_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
        }
    } catch (const std::bad_alloc&) {
        mode_ = -1;
        log_ << "FATAL: no free memory in zonalstatistik::zonalstatistik " << kEndEntry;
        throw ModelError{err::kMemoryExhausted};
    }

    // Entry 0 is cleared too, so the owner's table needs zoneCount + 1 entries and must exist even
    // when the count is 0.
    for (int k = 0; k <= zoneCount_; ++k) {
        zones_[k].weightCount = 0.0;
        zones_[k].weightedValueSum = 0.0;
        zones_[k].weightedAreaSum = 0.0;
    }
    constructed_ = 1;
}

// Only the registry entry is cleared here. Rows still buffered are not written, so the owner has
// to call Flush or Release before destruction.
zonalstatistic::~zonalstatistic() { Unregister(); }

void zonalstatistic::Unregister()
{
    if (registryEntry_ != nullptr) {
        *registryEntry_ = StatisticsRegistryEntry{};
        registryEntry_ = nullptr;
    }
}

int zonalstatistic::ZoneColumns() const
{
    if (WritesZoneColumnsOfAllZones(mode_)) {
        return zoneCount_;
    }
    if (WritesListedZoneColumns(mode_)) {
        return listedZones_;
    }
    return 0;
}

// A kept header overrides the caller's mode: the first opening truncates, and once the header is
// cleared later openings use the mode asked for. If the opening fails, the header is still kept.
void zonalstatistic::OpenFile(const char* mode)
{
    // The first opening writes the header, truncating the file.
    file_ = OpenCFile(path_, pendingHeader_.empty() ? mode : "wt");
    if (!file_) {
        OpenError();
    }
    if (!pendingHeader_.empty()) {
        std::fwrite(pendingHeader_.data(), 1, pendingHeader_.size(), file_.get());
        pendingHeader_.clear();
    }
}

void WritePendingStatisticHeaders(StatisticsRegistryEntry* registry, int capacity)
{
    // Free entries are skipped rather than ending the search, because a released statistic can
    // leave a gap between used ones. Entries without an owning statistic have no file to write.
    for (int i = 0; registry != nullptr && i < capacity; ++i) {
        if (!registry[i].IsFree() && registry[i].statistic != nullptr) registry[i].statistic->WritePendingHeader();
    }
}

void zonalstatistic::WritePendingHeader()
{
    if (pendingHeader_.empty()) {
        return;
    }
    SigintGuard guard;
    OpenFile("wt");
    CloseFile();
}

void zonalstatistic::CloseFile()
{
    if (!file_) {
        return;
    }
    // A write that failed earlier fails the close: the rows are not there.
    const bool writeFailed = std::ferror(file_.get()) != 0;
    // The stream's error flag is read before the close, which ends the stream. This is where
    // failed writes of the header or of rows come to light, as their fwrite results are not
    // tested.
    if (!CloseCFile(file_) || writeFailed) {
        CloseError();
    }
}

void zonalstatistic::OpenError() { fatal(log_, err::kStatisticOpen, "error opening \n", path_); }

void zonalstatistic::CloseError() { fatal(log_, err::kStatisticClose, "cannot close ", path_); }

void zonalstatistic::Flush()
{
    // With no rows buffered the file is not opened, so a kept header stays pending.
    if (IsActive() && rowsBuffered_ > 0) {
        WriteBufferedRows();
    }
}

// Adds one cell to its zone's three sums; the division waits until CompleteRow.
// ZoneBooking::AddCell in the header repeats this arithmetic and its order of additions, so a
// change here has to be made there as well.
void zonalstatistic::AddCell(int row, int column, int zone, double value, double weight)
{
    if (!IsActive()) {
        return;
    }
    assert(zone >= 0 && zone <= zoneCount_);
    ZoneRecord& record = zones_[zone];
    record.weightCount += weight;
    // A cell outside the weight table, or with a missing weight, counts with relative area 1.
    // Value 3 with weight 2 adds 2 to the area sum and 6 to the value sum there; with a relative
    // area of 0.5 it adds 1 and 3. The mean is 3 both ways.
    if (cellWeights_ != nullptr && row >= 1 && row <= weightRows_ && column >= 1 && column <= weightCols_ &&
        cellWeights_[row][column] > kNodata) {
        const double area = cellWeights_[row][column];
        record.weightedAreaSum += weight * area;
        record.weightedValueSum += weight * value * area;
    } else {
        record.weightedAreaSum += weight;
        record.weightedValueSum += weight * value;
    }
}

void zonalstatistic::NewRow()
{
    if (!IsActive()) {
        return;
    }
    // The steps are counted here but compared in CompleteRow, so NewRow has to run exactly once
    // per step or rows cover the wrong interval.
    ++stepCounter_;
    // Clearing loses nothing of the current row: EndStep has already copied the sums of its
    // earlier steps into the carry vectors.
    for (int k = 0; k <= zoneCount_; ++k) {
        zones_[k].weightCount = 0.0;
        zones_[k].weightedValueSum = 0.0;
        zones_[k].weightedAreaSum = 0.0;
    }
}

void zonalstatistic::AppendValue(int64_t row, double value)
{
    // Counting up first leaves index 0 unused. The count also gives the column the value lands in,
    // so the order of the calls is the column order.
    ++valuesInRow_;
    RowValues(row)[valuesInRow_] = value;
    currentValues_[static_cast<std::size_t>(valuesInRow_)] = value;
}

// Afterwards the zone records hold the row's sums so far. Take three steps with value sums 20, 30,
// 40 and area 10 each: the averaging modes divide 90 by 30 and give 3, the others keep the last
// step's area and give 90 / 10 = 9, the sum of the step means 2, 3 and 4.
bool zonalstatistic::AddCarriedSums()
{
    const bool carry = steps_ >= 2;
    if (carry) {
        const bool all = CarriesAllSums(mode_);
        for (int k = 0; k <= zoneCount_; ++k) {
            zones_[k].weightedValueSum += carryValueSums_[k];
            if (all) {
                zones_[k].weightCount += carryWeightCounts_[k];
                zones_[k].weightedAreaSum += carryAreaSums_[k];
            }
        }
    }
    return carry;
}

int64_t zonalstatistic::BeginRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    valuesInRow_ = 0;
    const int64_t row = ++rowsBuffered_;
    // After a flush the row numbers start at 1 again and reuse storage that has already grown.
    // EndStep flushes at rowCapacity_, so growth stays within what the constructor reserved.
    if (rowDates_.size() <= static_cast<std::size_t>(row)) {
        rowDates_.resize(static_cast<std::size_t>(row) + 1);
        rowValues_.resize(static_cast<std::size_t>((row + 1) * rowWidth_), 0.0);
    }
    lastDate_ = RowDate{year, month, day, hour, minute};
    rowDates_[static_cast<std::size_t>(row)] = lastDate_;
    return row;
}

void zonalstatistic::EndStep(bool carry, bool rowDue)
{
    if (carry) {
        // Plain assignment is right here because AddCarriedSums has already added the older sums
        // to the records; adding again would count them twice.
        for (int k = 0; k <= zoneCount_; ++k) {
            carryValueSums_[k] = zones_[k].weightedValueSum;
            carryWeightCounts_[k] = zones_[k].weightCount;
            carryAreaSums_[k] = zones_[k].weightedAreaSum;
        }
    }
    if (rowDue) {
        if (carry) {
            // The reset has to follow the copy above, otherwise the finished row's sums would run
            // into the next one.
            std::fill(carryValueSums_.begin(), carryValueSums_.end(), 0.0);
            std::fill(carryWeightCounts_.begin(), carryWeightCounts_.end(), 0.0);
            std::fill(carryAreaSums_.begin(), carryAreaSums_.end(), 0.0);
        }
        stepCounter_ = 0;
        // Flushing comes last, when the row has all its values; it writes every buffered row,
        // including this one.
        if (rowsBuffered_ >= rowCapacity_) {
            Flush();
        }
    }
}

void zonalstatistic::CompleteRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int)
{
    if (!IsActive()) {
        return;
    }
    const bool carry = AddCarriedSums();
    const bool rowDue = steps_ > 0 && stepCounter_ == steps_;
    // Row 0 is only a placeholder for steps without output; nothing is appended to it.
    const int64_t row = rowDue ? BeginRow(year, month, day, hour, minute) : 0;

    double valueSum = 0.0;
    double areaSum = 0.0;
    const bool allZoneColumns = WritesZoneColumnsOfAllZones(mode_);
    // Starts at 1, so cells booked to entry 0 stay out of the total.
    for (int k = 1; k <= zoneCount_; ++k) {
        const ZoneRecord& record = zones_[k];
        valueSum += record.weightedValueSum;
        areaSum += record.weightedAreaSum;
        if (rowDue && allZoneColumns) {
            // A zone without booked cells is written as 0 instead of dividing by an empty area.
            AppendValue(row, record.weightCount > 0.0 ? record.weightedValueSum / record.weightedAreaSum : 0.0);
        }
    }
    // Listing zones restricts the columns only: the total was summed over all zones in the loop
    // above.
    if (rowDue && WritesListedZoneColumns(mode_)) {
        // The column map holds the listed zones in list order, the same
        // columns as the header.
        for (int i = 1; i <= listedZones_; ++i) {
            const ZoneRecord& record = zones_[columnMap_[static_cast<std::size_t>(i)]];
            AppendValue(row, record.weightCount > 0.0 ? record.weightedValueSum / record.weightedAreaSum : 0.0);
        }
    }
    if (rowDue) {
        // The total weights zones by area: a mean of 2 over area 1 and a mean of 6 over area 3
        // give 20 / 4 = 5, not 4.
        AppendValue(row, areaSum > 0.0 ? valueSum / areaSum : 0.0);
    }
    EndStep(carry, rowDue);
}

int zonalstatistic::WriteHeader(std::string_view name, std::string_view text, StatisticsRegistryEntry* registry,
                                int capacity)
{
    if (!IsActive()) {
        return -1;
    }
    // The file is written only once the run's files were checked
    // (frame/run_file_registry.h): here it must only be writable.
    if (!CanWrite(path_)) {
        OpenError();
    }
    // The entry takes pointers to the arrays, so values that PrepareColumns sets next are visible
    // through it. PrepareColumns in turn has to precede WriteHeaderLines, which prints the area
    // shares.
    const int index = EnterRegistry(registry, capacity);
    PrepareColumns();
    WriteHeaderLines(name, text, HasTotalColumn());
    return index;
}

int zonalstatistic::EnterRegistry(StatisticsRegistryEntry* registry, int capacity)
{
    if (registry == nullptr) {
        return 0;
    }
    for (int i = 0; i < capacity; ++i) {
        if (registry[i].IsFree()) {
            StatisticsRegistryEntry& entry = registry[i];
            // The new entry is filled before the old one is cleared. A statistic registered
            // earlier thus moves to another entry, and if none is free it keeps the one it has.
            entry = RegistryView();
            Unregister();
            registryEntry_ = &entry;
            return i;
        }
    }
    return 0;
}

void zonalstatistic::PrepareColumns()
{
    const int columns = ZoneColumns();
    for (int c = 1; c <= columns; ++c) {
        const ZoneRecord& zone = zones_[ZoneOfColumn(c)];
        currentValues_[static_cast<std::size_t>(c)] = 0.0;
        runningSums_[static_cast<std::size_t>(c)] = 0.0;
        zoneCodes_[static_cast<std::size_t>(c)] = static_cast<int64_t>(zone.zoneCode);
        areaShares_[static_cast<std::size_t>(c)] = zone.areaShare;
    }
    // The total sits right behind the zone columns, at index 1 when there are none, matching the
    // order in which CompleteRow appends.
    const std::size_t total = static_cast<std::size_t>(columns) + 1;
    currentValues_[total] = 0.0;
    runningSums_[total] = 0.0;
    zoneCodes_[total] = 0;
    areaShares_[total] = 1.0;
}

StatisticsRegistryEntry zonalstatistic::RegistryView()
{
    // The date is copied and stays as it was at registration, while the arrays and texts are
    // shared by address. Resizing one of those vectors while registered would leave the entry
    // pointing at old storage.
    return StatisticsRegistryEntry{lastDate_.year,        lastDate_.month,     lastDate_.day,
                                   lastDate_.hour,        lastDate_.minute,    valueSlots_,
                                   currentValues_.data(), runningSums_.data(), areaShares_.data(),
                                   &nameText_,            zoneCodes_.data(),   &path_,
                                   this};
}

// Only builds the text; the file is touched when OpenFile writes pendingHeader_. The columns must
// match those of CompleteRow in number and order.
void zonalstatistic::WriteHeaderLines(std::string_view name, std::string_view text, bool totalColumn)
{
    const int columns = ZoneColumns();
    std::string header = "YY\tMM\tDD\tHH";
    if (minuteColumn_) {
        header += "\tmm";
    }
    for (int c = 1; c <= columns; ++c) {
        AppendFormat(header, "\t\"%.0lf\"", zones_[ZoneOfColumn(c)].zoneCode);
    }
    header += totalColumn ? "\ttot_average\n" : "\n";

    nameText_.assign(name);
    nameText_ += "_submodel:";
    nameText_.append(text);
    header += nameText_;
    header += '\n';

    header += "--\t--\t--\t--";
    if (minuteColumn_) {
        header += "\t--";
    }
    for (int c = 1; c <= columns; ++c) {
        AppendFormat(header, "\t%.7lf", areaShares_[static_cast<std::size_t>(c)]);
    }
    header += totalColumn ? "\t1.0000\n" : "\n";
    pendingHeader_ = std::move(header);
}

// Formats all buffered rows into one string and appends it in a single write. The counters are
// reset only after the file has closed without error.
void zonalstatistic::WriteBufferedRows()
{
    SigintGuard guard;
    log_ << "write " << path_;
    OpenFile("a+");
    std::string rows;
    for (int64_t r = 1; r <= rowsBuffered_; ++r) {
        const RowDate& date = rowDates_[static_cast<std::size_t>(r)];
        AppendFormat(rows, "%2lld\t%2lld\t%2lld\t%2lld", static_cast<long long>(date.year),
                     static_cast<long long>(date.month), static_cast<long long>(date.day),
                     static_cast<long long>(date.hour));
        if (minuteColumn_) {
            AppendFormat(rows, "\t%2lld", static_cast<long long>(date.minute));
        }
        const double* values = RowValues(r);
        // The count is that of the last row and serves for all of them, which relies on every
        // buffered row having the same number of values.
        for (int64_t v = 1; v <= valuesInRow_; ++v) {
            if (precision_ >= 99) {
                // Tracer concentrations: a rounding residue below 0 (and -0)
                // is written as the 0 it stands for.
                const double value = values[v] <= 0.0 && values[v] > -kConcentrationResidue ? 0.0 : values[v];
                // A value of -4e-13 is written as 0, while -2e-12 lies beyond the residue limit
                // and keeps its sign.
                AppendFormat(rows, "\t%.6g", value);
            } else {
                AppendFormat(rows, "\t%.*f", precision_, values[v]);
            }
        }
        rows += '\n';
    }
    std::fwrite(rows.data(), 1, rows.size(), file_.get());
    CloseFile();
    // Counts the values plus four date fields at 8 bytes each: 3 rows of 10 values are reported as
    // 336 bytes.
    log_ << "(" << (valuesInRow_ + 4) * rowsBuffered_ * 8 << " of " << kBufferBytes << " buffer-bytes)" << kEndEntry;
    rowsBuffered_ = 0;
    valuesInRow_ = 0;
}

void zonalstatistic::Release()
{
    if (!IsActive()) {
        return;
    }
    // Has to run while the mode is still active, because Flush does nothing on an inactive
    // statistic.
    if (rowsBuffered_ > 0 && constructed_ != 0) {
        Flush();
    }
    // Clearing the registry entry comes before the arrays are emptied, so that no entry refers to
    // arrays without contents. With the mode at -1 a second Release returns at once.
    Unregister();
    mode_ = -1;
    rowDates_ = {};
    rowValues_ = {};
    currentValues_ = {};
    runningSums_ = {};
    areaShares_ = {};
    zoneCodes_ = {};
    nameText_ = {};
    columnMap_ = {};
    carryValueSums_ = {};
    carryWeightCounts_ = {};
    carryAreaSums_ = {};
}
