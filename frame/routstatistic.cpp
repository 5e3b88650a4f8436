/*
 * Collects sums over pairs of simulated and observed discharge, turns them into two measures of
 * fit, and writes the routed values and these measures to a statistics file. AddGaugePair fills
 * the sums, and FitRSquare and FitCoefficient work from the sums alone, so no time series has to
 * be kept. The class adds a second set of arrays for the observed discharge, which other code
 * reaches through raw pointers in a registry entry; that entry must be cleared before the arrays
 * go. During the run CompleteRouteRow closes each step, and WriteFitStatistics belongs after the
 * last one because it overwrites sums in the zone records.
 */
#include "frame/routstatistic.h"

#include <algorithm>
#include <cmath>

#include "frame/signals.h"
#include "frame/string_helpers.h"

namespace {

constexpr std::string_view kFitSeparator = "----------------------\n";

// The pairs (5, 3) and (2, 4) give a difference sum of 2 - 2 = 0, a difference square sum of 8, an
// observed sum of 7 and an observed square sum of 25.
void AddPair(GaugePairSums& sums, double simulated, double observed) noexcept
{
    const double difference = simulated - observed;
    sums.pairs += 1.0;
    sums.differenceSum += difference;
    sums.differenceSquareSum += difference * difference;
    sums.observedPairs += 1.0;
    sums.observedSum += observed;
    sums.observedSquareSum += observed * observed;
}

// The sums give variances as differences of large, nearly equal terms; what
// is left of a zero variance is rounding noise of about 1e-16 of the terms.
// A variance below this share of its terms counts as 0.
constexpr double kRoundingShare = 1e-9;

// Variance of the observed values, or 0 when too few pairs give none.
double ObservedVariance(const GaugePairSums& sums) noexcept
{
    // At least three pairs are needed, which also keeps the divisors n and n - 1 here and in the
    // callers above zero.
    if (sums.pairs <= 2.0 || sums.observedPairs <= 2.0) {
        return 0.0;
    }
    const double n = sums.observedPairs;
    // Observed values 1, 2 and 3 give (14 - 36 / 3) / 2 = 1.
    const double variance = (sums.observedSquareSum - sums.observedSum * sums.observedSum / n) / (n - 1.0);
    // Both sides carry the same divisor, so the test compares the variance with its own terms
    // whatever the number of pairs. A variance that is not a number fails the comparison and also
    // becomes 0.
    return variance > kRoundingShare * sums.observedSquareSum / (n - 1.0) ? variance : 0.0;
}

// 1 - deviation / variance; 1 for a perfect fit (no deviation).
double OneMinusRatio(double deviation, double variance) noexcept
{
    // Rounding can leave a deviation slightly below zero, which counts as a perfect fit too. The
    // callers have already turned away a variance of 0, so the division below is defined.
    if (deviation <= 0.0) {
        return 1.0;
    }
    return 1.0 - deviation / variance;
}

}  // namespace

void AddGaugePair(GaugePairSums& linear, GaugePairSums& logarithmic, double simulated, double observed) noexcept
{
    AddPair(linear, simulated, observed);
    // A logarithm needs a value above 0, so a pair such as (8, 0) enters the linear sums alone.
    // The logarithmic sums can therefore hold fewer pairs and give no fit where the linear ones
    // do.
    if (simulated > 0.0 && observed > 0.0) {
        AddPair(logarithmic, std::log(simulated), std::log(observed));
    }
}

double FitRSquare(const GaugePairSums& sums) noexcept
{
    const double variance = ObservedVariance(sums);
    if (variance <= 0.0) {
        return kNoFitValue;
    }
    // Simulated 1, 2, 4 against observed 1, 2, 3 gives a deviation of 1 / 2 = 0.5 and a variance
    // of 1, so the result is 0.5.
    return OneMinusRatio(sums.differenceSquareSum / (sums.pairs - 1.0), variance);
}

double FitCoefficient(const GaugePairSums& sums) noexcept
{
    const double variance = ObservedVariance(sums);
    if (variance <= 0.0) {
        return kNoFitValue;
    }
    const double n = sums.pairs;
    // For the same pairs this is (1 - 1 / 3) / 2 = 0.333, and the coefficient is 0.667. Simulated
    // 2, 3, 4 gives 3 - 9 / 3 = 0 and a coefficient of 1, while FitRSquare returns -0.5.
    double differenceVariance = (sums.differenceSquareSum - sums.differenceSum * sums.differenceSum / n) / (n - 1.0);
    if (differenceVariance <= kRoundingShare * sums.differenceSquareSum / (n - 1.0)) {
        differenceVariance = 0.0;  // a constant bias
    }
    return OneMinusRatio(differenceVariance, variance);
}

routstatistic::routstatistic(DiagStream& log, double** cellWeights, int weightRows, int weightCols,
                             ZoneRecord* zones, const double* zoneValues, int zoneCount, int code, int precision,
                             std::string& path, const std::optional<std::string>& outputDirectory,
                             int outputListLength, const int* outputList, bool minuteColumn)
    : zonalstatistic(log, cellWeights, weightRows, weightCols, zones, zoneCount, code, precision, path,
                     outputDirectory, outputListLength, outputList, minuteColumn),
      zoneValues_(zoneValues)
{
    // An inactive statistic leaves the observed arrays empty, so the methods that use them or the
    // file test IsActive first.
    if (!IsActive()) {
        return;
    }
    --valueSlots_;  // no total column
    // The observed arrays have the width of a row: zone columns + 2, or 2.
    const auto width = static_cast<std::size_t>(rowWidth_);
    observedValues_.assign(width, 0.0);
    observedRunningSums_.assign(width, 0.0);
    observedAreaShares_.assign(width, 0.0);
    observedZoneCodes_.assign(width, 0);
    observedColumns_ = std::max<int64_t>(rowWidth_ - 2, 1);
    observedNameText_ = "observed Runoff";
    observedDate_ = RowDate{};
}

routstatistic::~routstatistic() { UnregisterObserved(); }

// The entry holds pointers into this object, so it is emptied before they dangle. Setting
// observedEntry_ to null lets Release and the destructor both call this.
void routstatistic::UnregisterObserved()
{
    if (observedEntry_ != nullptr) {
        *observedEntry_ = StatisticsRegistryEntry{};
        observedEntry_ = nullptr;
    }
}

// Takes the first free entry for the routed values and the one after it for the observed ones. If
// entries 2 and 3 are free, it returns 3; if 3 is in use, the routed values still take entry 2 and
// the result is -1, as the search does not go on to a later free pair.
int routstatistic::EnterRegistry(StatisticsRegistryEntry* registry, int capacity)
{
    // A second header takes the entries afresh.
    Unregister();
    UnregisterObserved();
    int observedIndex = -1;
    if (registry != nullptr) {
        for (int i = 0; i < capacity; ++i) {
            if (!registry[i].IsFree()) {
                continue;
            }
            StatisticsRegistryEntry& entry = registry[i];
            entry = RegistryView();
            registryEntry_ = &entry;
            const int next = i + 1;
            if (next < capacity && registry[next].IsFree()) {
                StatisticsRegistryEntry& observed = registry[next];
                // The entry points at the storage of these vectors, so they must not be resized
                // while it is registered.
                observed = StatisticsRegistryEntry{observedDate_.year,
                                                   observedDate_.month,
                                                   observedDate_.day,
                                                   observedDate_.hour,
                                                   observedDate_.minute,
                                                   observedColumns_,
                                                   observedValues_.data(),
                                                   observedRunningSums_.data(),
                                                   observedAreaShares_.data(),
                                                   &observedNameText_,
                                                   observedZoneCodes_.data()};
                observedEntry_ = &observed;
                observedIndex = next;
            }
            break;
        }
    }
    return observedIndex;
}

void routstatistic::PrepareColumns()
{
    const int columns = ZoneColumns();
    for (int c = 1; c <= columns; ++c) {
        // Columns and zones are numbered separately, so codes and owner's values are looked up by
        // zone but stored by column, starting at slot 1.
        const int zone = ZoneOfColumn(c);
        const double code = zones_[zone].zoneCode;
        const double value = zoneValues_ != nullptr ? zoneValues_[zone] : 0.0;
        const auto slot = static_cast<std::size_t>(c);
        currentValues_[slot] = 0.0;
        observedValues_[slot] = 0.0;
        zoneCodes_[slot] = static_cast<int64_t>(code);
        observedZoneCodes_[slot] = static_cast<int64_t>(code);
        areaShares_[slot] = value;
        observedAreaShares_[slot] = value;
    }
}

void routstatistic::CompleteRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int)
{
    CompleteRouteRow(year, month, day, hour, minute);
}

void routstatistic::CompleteRouteRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    if (!IsActive()) {
        return;
    }
    const bool carry = AddCarriedSums();
    // With steps_ 24 a row is due when the counter stands at 24; with steps_ 0 no row is written.
    // The flag is kept because EndStep needs it after the row is filled.
    const bool rowDue = steps_ > 0 && stepCounter_ == steps_;
    if (rowDue) {
        const int64_t row = BeginRow(year, month, day, hour, minute);
        observedDate_ = lastDate_;
        const int columns = ZoneColumns();
        for (int c = 1; c <= columns; ++c) {
            const ZoneRecord& record = zones_[ZoneOfColumn(c)];
            // The count cancels out: a sum of 6, a count of 3 and an area sum of 4 give 2 * 0.75 =
            // 1.5, which is 6 / 4. A zone without weight writes 0, so the columns stay in line.
            const double value =
                record.weightCount > 0.0
                    ? (record.weightedValueSum / record.weightCount) * (record.weightCount / record.weightedAreaSum)
                    : 0.0;
            AppendValue(row, value);
        }
    }
    EndStep(carry, rowDue);
}

void routstatistic::WriteFitStatistics(const GaugePairSumsByShift& linear, const GaugePairSumsByShift& logarithmic)
{
    if (!IsActive()) {
        return;
    }
    // The buffered rows must reach the file first, since the blocks are appended at its end.
    Flush();

    struct Block {
        const char* label;        // shifts other than 0
        const char* zeroLabel;    // shift 0
        const GaugePairSumsByShift* sums;
        double (*fit)(const GaugePairSums&) noexcept;
    };
    const Block blocks[] = {
        {"lin. R-square", "LIN. R-SQUARE", &linear, FitRSquare},
        {"log. R-square", "LOG. R-SQUARE", &logarithmic, FitRSquare},
        {"coeff.var.lin", "COEFF.VAR.LIN", &linear, FitCoefficient},
        {"coeff.var.log", "COEFF.VAR.LOG", &logarithmic, FitCoefficient},
    };
    const GaugePairSums noPairs;
    const int columns = ZoneColumns();
    const int decimals = precision_ - 1;

    std::string text(kFitSeparator);
    for (const Block& block : blocks) {
        for (int shift = -kMaxFitShift; shift <= kMaxFitShift; ++shift) {
            AppendFormat(text, "%s\t%d", shift == 0 ? block.zeroLabel : block.label, shift);
            // Shift -10 reads index 0 and shift 3 index 13. A null pointer stands for a shift
            // without sums and prints kNoFitValue in each column.
            const GaugePairSums* sums = (*block.sums)[static_cast<std::size_t>(shift + kMaxFitShift)];
            for (int c = 1; c <= columns; ++c) {
                AppendFormat(text, "\t%.*lf", decimals, block.fit(sums != nullptr ? sums[ZoneOfColumn(c)] : noPairs));
            }
            text += '\n';
        }
        text += kFitSeparator;
    }

    // The linear coefficient without shift, per zone, for the owner's output.
    const GaugePairSums* unshifted = linear[kMaxFitShift];
    // Runs over all zones, including those without a column in the file.
    for (int k = 1; k <= zoneCount_; ++k) {
        zones_[k].weightedValueSum = FitCoefficient(unshifted != nullptr ? unshifted[k] : noPairs);
        zones_[k].weightCount = 1.0;
    }

    // The text is complete by now, so SIGINT is held off just for opening, writing and closing the
    // file.
    SigintGuard guard;
    OpenFile("a+");
    std::fwrite(text.data(), 1, text.size(), file_.get());
    CloseFile();
}

void routstatistic::Release()
{
    if (!IsActive()) {
        return;
    }
    // The registry entry goes first, because the assignments below free the arrays it points to.
    UnregisterObserved();
    observedValues_ = {};
    observedRunningSums_ = {};
    observedAreaShares_ = {};
    observedZoneCodes_ = {};
    observedNameText_ = {};
    zonalstatistic::Release();
}
