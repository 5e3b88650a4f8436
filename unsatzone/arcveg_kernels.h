// The tundra vegetation coupling ("[ArcVegIntegration]") on plain data: the
// season window of Julian days, the daily accumulators of one cell (growing
// degree days, snow-free day, 7-day inundation means) and the core run of
// one cell at the window's end (growing periods, inundation scaling,
// nitrogen mineralisation, seedlings, growth, retranslocation, senescence)
// with the thickness change of the top soil layers.
//
// Units: temperatures [deg C], degree days [deg C d], inundation as the
// silting-up grid gives it [mm], biomass and nitrogen in the units of the
// land-use table's ArcVeg keys, soil dry density [kg/m3], heights [m].
//
// Random draws: the core takes a callable that returns r in [0, 1]; the
// model passes the C library's rand() / 2147483647 after srand(1), drawn on
// the main thread in row and column order (unsatzone/arcveg.h).
#pragma once

#include <array>
#include <cstddef>

namespace arcveg {

// "AVINHLP": level 0 the running 7-day mean, levels 1..7 the last seven
// daily means (1 = latest); the stack has 8 levels, 9 values per cell.
inline constexpr int kHelperLevels = 8;
inline constexpr int kWindowDays = 7;
// "AVNMIN" holds levels 0..5: nitrogen per growing period 1..5.
inline constexpr int kMaxGrowingPeriods = 5;
// A day ends when the step ends at this minute of the day.
inline constexpr int kMinutesPerDay = 1440;
// Below this total snow storage [mm] a cell counts as snow-free.
inline constexpr double kSnowFreeLimit = 0.01;
// X above this [mm] floods a cell fully for the inundation scaling.
inline constexpr double kFullInundation = 300.0;
// Biomass a seedling adds to its layer.
inline constexpr double kSeedlingBiomass = 0.1;

// Day of the year: the lengths of the months before `month` (lengths of
// months 1..12 at monthLengths[1..12]) plus `day`.
int DayOfYear(int month, int day, const int* monthLengths) noexcept;

// [start, end) when end > start; wrapped over the year's end (d >= start or
// d < end) when end <= start.
bool InSeasonWindow(int dayOfYear, int start, int end) noexcept;

// Minute of the day at the end of a step stamped hour:minute whose interval
// ends minToIntEnd minutes after its stamp; 1440 marks the step that ends a
// day (for hourly steps stamped 1..24 the same as the stamp's minute of the
// day, for daily steps stamped 00 with 1440 or stamped 24 with 0 the day's
// end).
int MinuteOfDayAtStepEnd(int hour, int minute, int minToIntEnd) noexcept;

// The season accumulators of one cell ("AVINHLP" levels 0..8, "AVGDD",
// "AVINMAX7DAVG", "AVTDAVG", "AVINDAVG", "AVSNOWFREE").
struct SeasonCell {
    double* helper = nullptr;  // 9 values
    double gdd = 0.0;          // [deg C d]
    double max7DayMean = 0.0;  // [mm]
    double dayMeanTemperature = 0.0;
    double dayMeanInundation = 0.0;
    double snowFreeDay = 0.0;  // Julian day, 0 before
};

struct DailyInputs {
    double snowTotal = 0.0;       // [mm] total snow storage of the cell
    double airTemperature = 0.0;  // [deg C]
    double inundation = 0.0;      // [mm]
    int dayOfYear = 0;
    int minuteOfDay = 0;          // at the step's end
    int stepMinutes = 0;          // module time step
    int waitingDays = 0;          // waiting period for the inundation means
};

// One step of the season for one cell: the snow-free day, then (from the
// waiting period - 7 days after it) the 7-day window moved at the day's end
// and the day's running means, then at the day's end the 7-day maximum and
// the positive day mean added to the degree days.
void DailyStep(SeasonCell& cell, const DailyInputs& in) noexcept;

// The reset of the start day: every accumulator and helper level 0.
void ResetSeason(SeasonCell& cell) noexcept;

// Growing periods from the degree days G; `draw` gives r in [0, 1] and is
// called once, only in the two random bands 450..750 and 750..1000.
template <typename Draw>
int GrowingPeriods(double gdd, Draw&& draw)
{
    if (gdd < 250.0) return 2;
    if (gdd < 450.0) return 3;
    if (gdd < 750.0) return (gdd - 450.0) / 300.0 <= draw() ? 4 : 3;
    if (gdd < 1000.0) return (gdd - 750.0) / 250.0 <= draw() ? 5 : 4;
    return 5;
}

// The inundation scaling factor of one land-use layer from the season's
// largest 7-day mean X [mm].
double InundationScaling(double x, double inFactFull, double inFactSome, double inUDIceWedge,
                         bool hasExcessIce) noexcept;

// The land-use parameters of one layer at the cell.
struct LayerParameters {
    bool valid = false;           // the layer has a land-use entry at the cell
    double inFactFull = 1.0;
    double inFactSome = 1.0;
    double inUDIceWedge = 1.0;
    double bnRatio = 1.0;
    double senesce = 1.0;
    double retran = 1.0;
    double foliarProp = 1.0;
    double propN = 1.0;
    double maxBio = 1.0;
    double seedMaxProb = 0.0;     // of the climate zone in use
    std::array<double, kMaxGrowingPeriods + 1> uptakeEfficiency{};  // periods 1..5
};

// Everything the core reads and writes at one cell; per-layer arrays are
// indexed 1..layers (index 0 unused).
struct CoreCell {
    int layers = 0;                    // n_lu
    const LayerParameters* parameters = nullptr;
    double* biomass = nullptr;         // B(l), in and out
    double* retrans = nullptr;         // R(l), in and out
    double* biomassBefore = nullptr;   // B_old(l), out (scratch of the caller)
    double* inundationScaling = nullptr;  // "AVINSCAL" levels 0..layers, out
    double* nitrogen = nullptr;        // "AVNMIN" levels 0..5, out
    double gdd = 0.0;                  // "AVGDD"
    double max7DayMean = 0.0;          // "AVINMAX7DAVG"
    bool hasExcessIce = false;         // a soil layer with an excess-ice factor above 0
    double soilNitrogen = 0.0;         // "AVSON", in and out
    double nitrogenTotal = 0.0;        // "AVNMINTOT", out
    int growingPeriods = 0;            // "AVPGP", out
};

// AVNMinParam of the climate zone in use, periods 1..AVNumPGPs at [1..].
struct NitrogenTable {
    const double* perPeriod = nullptr;
    int periods = 0;  // AVNumPGPs
};

struct CoreResult {
    // 0, or the first growing period above AVNumPGPs (the run must stop).
    int periodAboveLimit = 0;
};

template <typename Draw>
CoreResult RunCoreCell(CoreCell& c, const NitrogenTable& nmin, Draw&& draw);

// The thickness change of the top soil layers: with h[0..] the layer
// boundaries (h[0] the surface) the layers 1..layersChanged grow by delta
// in proportion to their thickness and the levels above layer
// layersChanged are rebuilt upwards from it, so the surface rises by delta.
// layersChanged 0 changes nothing.
// With `theta` (levels 1..) the changed layers keep their water: a
// layer's content scales by its old over its new thickness, each taken as
// the column solver takes it, not below `entryThickness` (levels 1..) of
// the soil.
void ThickenTopLayers(double* h, int layersChanged, double delta, double* theta = nullptr,
                      const double* entryThickness = nullptr) noexcept;

// The thickness change of a cell: the top layers thickened (their water
// kept when `theta` is given, as ThickenTopLayers), and the surface
// elevation takes h[0], also when no layer changes.
inline void ChangeSoilThickness(double* h, int layersChanged, double delta, double& elevation,
                                double* theta = nullptr, const double* entryThickness = nullptr) noexcept
{
    ThickenTopLayers(h, layersChanged, delta, theta, entryThickness);
    elevation = h[0];
}

// [m] Thickness change from the biomass change of the coupling layer.
inline double ThicknessChange(double biomassNow, double biomassBefore, double dryDensity) noexcept
{
    return (biomassNow - biomassBefore) / dryDensity / 1000.0;
}

// ------------------------------------------------------------ the core

namespace detail {
void ResetCore(CoreCell& c) noexcept;
void Mineralise(CoreCell& c, const NitrogenTable& nmin, CoreResult& result) noexcept;
void Grow(CoreCell& c) noexcept;
void RetranslocateAndSenesce(CoreCell& c) noexcept;
}  // namespace detail

template <typename Draw>
CoreResult RunCoreCell(CoreCell& c, const NitrogenTable& nmin, Draw&& draw)
{
    CoreResult result;
    detail::ResetCore(c);
    c.growingPeriods = GrowingPeriods(c.gdd, draw);
    for (int l = 1; l <= c.layers; ++l) {
        const LayerParameters& p = c.parameters[l];
        c.inundationScaling[l] =
            p.valid ? InundationScaling(c.max7DayMean, p.inFactFull, p.inFactSome, p.inUDIceWedge, c.hasExcessIce)
                    : 0.0;
    }
    detail::Mineralise(c, nmin, result);
    if (result.periodAboveLimit != 0) return result;
    // Every layer draws once, so the sequence does not depend on the land use.
    for (int l = 1; l <= c.layers; ++l) {
        const double r = draw();
        const LayerParameters& p = c.parameters[l];
        if (p.valid && r < p.seedMaxProb) c.biomass[l] += kSeedlingBiomass;
    }
    detail::Grow(c);
    detail::RetranslocateAndSenesce(c);
    return result;
}

}  // namespace arcveg
