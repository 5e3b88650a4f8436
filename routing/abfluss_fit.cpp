// The routing model's comparison with the observed-discharge table: the
// window of 21 observed rows that moves with the routing steps, the
// goodness-of-fit sums per subbasin and time shift, and the fit blocks the
// release appends to the routed-discharge statistics.
//
// Window: row 10 is the table row of the current routing step, rows 0..9 the
// ten before it (copies of the start row at first), rows 11..20 the ten
// after it. In each step every row j is compared with the simulated value of
// the step (shift j - 10: a negative shift pairs the simulation with earlier
// observations), then row 0 is dropped and the table's next row appended as
// row 20. Observations of 0 or below (-9999 for a gap) are no pair.
//
// Units: with the module switch 3 or above the table holds m3/s; with 1 or 2
// it holds what the statistics show. The sums are taken in m3/s when the
// measure of the routed discharge is 1, else in mm per routing step.
#include <algorithm>

#include "frame/diag_stream.h"
#include "routing/abfluss.h"

namespace {

// Window rows: lags -10..+10 around the current row 10.
constexpr int kCurrentRow = kMaxFitShift;
constexpr int kLastRow = kFitShiftCount - 1;
// Rows past the table's end after which the comparison stops.
constexpr int kRowsPastEndLimit = 9;
// m3/s from mm per step over km2: q A 16.6666667 / dt.
constexpr double kMmKm2PerMinuteToM3s = 16.6666667;
// The module switch from which the table holds m3/s.
constexpr int kObservedInM3sSwitch = 3;

// Statistics codes whose files show every subbasin (modes 2 and 4).
bool ShowsEverySubbasin(int code)
{
    const int mode = code / 1000;
    return mode == 2 || mode == 4;
}

}  // namespace

void abflussmodellklasse::ResetFitSums()
{
    fitStep = 0;
    const auto size = static_cast<std::size_t>(zoneCount) + 1;
    for (std::vector<GaugePairSums>& sums : linearFit) sums.assign(size, GaugePairSums{});
    for (std::vector<GaugePairSums>& sums : logarithmicFit) sums.assign(size, GaugePairSums{});
}

void abflussmodellklasse::CompareObservedDischarge(int64_t year, int64_t month, int64_t day, int64_t hour)
{
    if (!observed) return;
    if (rowsPastEnd > kRowsPastEndLimit) {
        *log << "INFO: observed runoff: actual date " << day << "." << month << "." << year << " " << hour
             << "h not found (end of discharge file at " << observedRowDate.day << "." << observedRowDate.month << "."
             << observedRowDate.year << ", " << observedRowDate.hour << "h)" << kEndEntry;
        AdvanceObservedWindow(false);
        return;
    }
    ++fitStep;
    const bool everySubbasin = discharge && ShowsEverySubbasin(statisticsCode);
    for (int i = 1; i <= zoneCount; ++i) {
        const int column = observedColumns[static_cast<std::size_t>(i)];
        if (everySubbasin && i <= discharge->ObservedColumns()) {
            discharge->ObservedValues()[i] = observedWindow[kCurrentRow + 1][static_cast<std::size_t>(column)];
        }
        if (column > 0 && fitStep > fitOffset) AddFitPairs(i, column);
    }
    AdvanceObservedWindow(true);
}

void abflussmodellklasse::AddFitPairs(int position, int column)
{
    const auto i = static_cast<std::size_t>(position);
    // [km2] the subbasin's area (its catchment with a description) and the
    // description's area factor (1 without one).
    const double area = abfrel[0][0] * abfrel[0][i];
    const double factor = abfrel[1][i];
    const double toM3s = area * kMmKm2PerMinuteToM3s / timeStep / factor;
    const bool observedInM3s = moduleSwitch >= kObservedInM3sSwitch;
    const double simulatedScale = measure == 1 ? toM3s : 1.0;
    const double observedScale = observedInM3s ? (measure == 1 ? 1.0 : 1.0 / toM3s) : simulatedScale;
    const double simulated = input[0][i] * simulatedScale;
    for (int j = 0; j <= kLastRow; ++j) {
        const double o = observedWindow[static_cast<std::size_t>(j)][static_cast<std::size_t>(column)];
        if (!(o > 0.0)) continue;
        AddGaugePair(linearFit[static_cast<std::size_t>(j)][i], logarithmicFit[static_cast<std::size_t>(j)][i],
                     simulated, o * observedScale);
    }
}

void abflussmodellklasse::AdvanceObservedWindow(bool fromTable)
{
    // Rotating keeps every row's storage in place: the stretches hold the
    // address of row 10.
    std::rotate(observedWindow.begin(), observedWindow.begin() + 1, observedWindow.end());
    std::vector<double>& last = observedWindow[kLastRow];
    std::fill(last.begin(), last.end(), 0.0);
    if (!fromTable) return;
    for (std::size_t c = 1; c < last.size(); ++c) last[c] = observed->GetValue(static_cast<int>(c) - 1);
    observed->NextRow();
    if (observed->State() == TimeSeriesTable::kReadError) ObservedReadError();
    if (observed->State() == TimeSeriesTable::kPastLastRow) {
        *log << "INFO: end of discharge file reached!" << kEndEntry;
        ++rowsPastEnd;
        return;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    observed->GetRowDate(y, mo, d, h, mi);
    const ModelDate before = observedRowDate;
    observedRowDate = {y < 1000 ? y + 1900 : y, mo, d, h, mi};
    CheckObservedInterval(before);
}

void abflussmodellklasse::WriteFitBlocks()
{
    if (!observed || !discharge) return;
    GaugePairSumsByShift linear{};
    GaugePairSumsByShift logarithmic{};
    for (std::size_t j = 0; j < linear.size(); ++j) {
        linear[j] = linearFit[j].data();
        logarithmic[j] = logarithmicFit[j].data();
    }
    discharge->WriteFitStatistics(linear, logarithmic);
}
