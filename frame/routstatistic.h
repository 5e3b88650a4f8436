// routstatistic: the statistics file of the routed discharges of the
// subbasins, and the goodness-of-fit blocks that end it.
//
// A zonalstatistic (buffering, aggregation over steps, row format, file
// handling) with these differences:
//   - rows have no total column; the header has no "tot_average";
//   - the third header line holds a per-zone value given by the owner (the
//     routing model passes one value per subbasin) in place of the area
//     shares;
//   - WriteHeader enters two registry entries: the routed values and, right
//     after them, the observed discharge ("observed Runoff"), whose values
//     the routing model writes into its entry every step;
//   - at the end of the run WriteFitStatistics appends four blocks that
//     compare the simulated with the observed discharge of every subbasin
//     for time shifts from -10 to +10 steps.
//
// The routing model feeds it every routing step: NewRow, AddCell per
// subbasin (no cell-weight grid, one row and one column), CompleteRouteRow
// with the step's date. CompleteRow does the same for this class.
//
// Fit blocks (appended after the last row, each line ends with a newline):
//   ----------------------                          (22 hyphens)
//   lin. R-square\t-10 ... LIN. R-SQUARE\t0 ... lin. R-square\t10
//   ----------------------
//   log. R-square / LOG. R-SQUARE
//   ----------------------
//   coeff.var.lin / COEFF.VAR.LIN
//   ----------------------
//   coeff.var.log / COEFF.VAR.LOG
//   ----------------------
// each label followed by "\t%.*lf" per zone column, one decimal less than the
// statistic's precision.
//
// R-square (Nash-Sutcliffe form): V = (sum o^2 - (sum o)^2 / n) / (n - 1) is
// the variance of the observed values, D = sum (s - o)^2 / (n - 1), value
// 1 - D / V. The coefficient uses the variance of the differences,
// D' = (sum (s - o)^2 - (sum (s - o))^2 / n) / (n - 1), so a constant bias
// leaves it at 1. Both are 1 when D (D') is not above 0. Without a fit --
// a pair count of 2 or less, or no variance V of the observations -- both
// are kNoFitValue (-9999), in the file and in the zone records: a gauge
// without observations must not read as perfectly calibrated. Literature: Nash, J. E. and Sutcliffe, J. V. (1970), River
// flow forecasting through conceptual models part I, J. Hydrol. 10, 282-290.
//
// Errors thrown: those of zonalstatistic (1 at construction, 15 and 16 with
// their messages when the file cannot be opened or closed).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/zonal_statistic.h"

// Comparison sums of one subbasin for one time shift, filled by the routing
// model (AddGaugePair). The logarithmic sums hold the same for the natural
// logarithms of both values.
struct GaugePairSums {
    double pairs = 0.0;                // number of pairs
    double differenceSum = 0.0;        // sum of (simulated - observed)
    double differenceSquareSum = 0.0;  // sum of (simulated - observed)^2
    double observedPairs = 0.0;        // number of pairs of the observed sums
    double observedSum = 0.0;          // sum of observed
    double observedSquareSum = 0.0;    // sum of observed^2
};

// The fit value written when the pairs give no fit.
inline constexpr double kNoFitValue = -9999.0;

// Time shifts of the fit blocks: -kMaxFitShift .. +kMaxFitShift steps.
inline constexpr int kMaxFitShift = 10;
inline constexpr int kFitShiftCount = 2 * kMaxFitShift + 1;

// Per time shift (shift -10 at index 0, 0 at index 10, +10 at index 20) the
// comparison sums of the zones, indexed 1 .. zone count.
using GaugePairSumsByShift = std::array<const GaugePairSums*, kFitShiftCount>;

// Adds one pair of simulated and observed discharge [m3/s] to the linear
// sums, and to the logarithmic sums when both values are above 0.
void AddGaugePair(GaugePairSums& linear, GaugePairSums& logarithmic, double simulated, double observed) noexcept;

// R-square (Nash-Sutcliffe form) and coefficient of the variance of the
// differences of one set of sums (see the head of this file).
double FitRSquare(const GaugePairSums& sums) noexcept;
double FitCoefficient(const GaugePairSums& sums) noexcept;

class routstatistic : public zonalstatistic {
public:
    // The arguments of zonalstatistic with `zoneValues`, the owner's values
    // per zone (1 .. zoneCount), after the zone table. Throws as
    // zonalstatistic does.
    routstatistic(DiagStream& log, double** cellWeights, int weightRows, int weightCols, ZoneRecord* zones,
                  const double* zoneValues, int zoneCount, int code, int precision, std::string& path,
                  const std::optional<std::string>& outputDirectory, int outputListLength, const int* outputList,
                  bool minuteColumn);
    ~routstatistic() override;

    // WriteHeader writes the three header lines (truncating the file),
    // enters the routed statistic into the first free registry entry and the
    // observed discharge into the entry right after it. It returns the index
    // of the observed entry; -1 when inactive or when the observed entry
    // could not be taken (the entry after the routed one is in use or beyond
    // the capacity), so the index returned is always this statistic's own.
    // Frees the observed arrays, writes the buffered rows and frees the rest;
    // both registry entries are cleared.
    void Release() override;
    // Appends the buffered rows and then the four fit blocks. Also stores
    // the linear coefficient of shift 0 of every zone in its zone record
    // (weighted value sum = the coefficient, weight count = 1).
    virtual void WriteFitStatistics(const GaugePairSumsByShift& linear, const GaugePairSumsByShift& logarithmic);
    // Completes a routing step: a zone's value is its weighted mean, no
    // total column.
    virtual void CompleteRouteRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute);
    // The same as CompleteRouteRow.
    void CompleteRow(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                     int unused = 1) override;

    int64_t ObservedColumns() const { return observedColumns_; }
    // Observed values (1-based), as the routing model writes them into the
    // observed registry entry.
    double* ObservedValues() { return observedValues_.data(); }

protected:
    int EnterRegistry(StatisticsRegistryEntry* registry, int capacity) override;
    // The third header line holds the owner's per-zone values.
    void PrepareColumns() override;
    bool HasTotalColumn() const override { return false; }

private:
    void UnregisterObserved();

    const double* zoneValues_ = nullptr;
    RowDate observedDate_;
    int64_t observedColumns_ = 0;
    std::vector<double> observedValues_;
    std::vector<double> observedRunningSums_;
    std::vector<double> observedAreaShares_;
    std::string observedNameText_;
    std::vector<int64_t> observedZoneCodes_;
    StatisticsRegistryEntry* observedEntry_ = nullptr;
};
