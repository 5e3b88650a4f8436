// Per-cell kernels of the meteorological interpolation and the per-step fit
// of the elevation regression, as pure functions on plain data.
//
// Methods served here (the number is the interpolator's method):
//   1      inverse-distance weighting (IDW), plain or anisotropic
//   2, 10  elevation regression alone (2: from a regression file,
//          10: fitted to the stations of the step by FitElevationRegression)
//   3, 11  regression mixed with IDW: (1 - f) r + f w
//   4      value of the nearest station (Thiessen polygons)
//   12     nearest station shifted to the cell's elevation by lapse rates
//
// IDW: w_i = d_i^-p for the valid stations within the search radius R,
// value = sum(w_i v_i) / sum(w_i), summed in file order. The weighting is
// picked by the code floor(1000 p): 2000 takes 1/d^2 from the squared
// distance (no square root), 1000 takes 1/d, any other code d^-p. A
// distance of 0 counts as 1, so a station on the cell weighs 1, not
// infinity. R is the distance as read for every weight (code 2000 compares
// d^2 with R^2), so p = 2.0005, which shares code 2000, also shares R.
// Anisotropic IDW measures in a frame rotated about the grid's lower-left
// corner by the slope of the ellipse's main axis, the main-axis offset
// shrunk by the ratio b/a: d^2 = (ratio dx')^2 + dy'^2.
//
// Elevation regression: three height zones split at the lower and upper
// inversion heights, each a line value = i_z + g_z h [value, value/m],
// optionally shifted by a trend plane t0 + tx x + ty y, which takes the
// place of the zone-1 intercept and moves the other zones alike.
//
// Missing values: with the positive station nodata bound B of the
// interpolator, a station value is valid when it is at least -B; a missing
// value, a missing regression parameter and "no station qualifies" are all
// held as the marker -B - 1.
//
// Nothing here logs, allocates, reads a grid table or touches globals; all
// per-cell functions are noexcept and safe to call from many threads on
// shared read-only data. The step (meteointerpol) binds the grids, selects
// the cells and post-processes; the cheap per-cell functions are inline
// because the step calls them once per cell.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace meteo {

// [rad/deg] slope of the anisotropy ellipse, read in degrees.
inline constexpr double kRadiansPerDegree = 0.017453292519944444;
// [rad] the angle of a point straight above or below the rotation centre,
// and the largest slope allowed in either direction.
inline constexpr double kQuarterTurn = 1.570796326795;
// Upper lapse rates and inversion heights at or below this are "not given"
// (the control section's -9999).
inline constexpr double kNotGivenBelow = -9998.0;

inline constexpr double MissingMarker(double nodataBound) noexcept { return -nodataBound - 1.0; }

// `a` where `first`, else `b`: the bits of one of them, picked with a mask.
// A loop that forms every value for every cell and picks with this runs in
// vector instructions; written `first ? a : b`, the optimiser may move the
// arithmetic of a value into a branch, and the loop stays scalar.
inline double SelectedBits(bool first, double a, double b) noexcept
{
    const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(first);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) | (std::bit_cast<uint64_t>(b) & ~mask));
}

// The stations of one station file for one step, 0-based (a 1-based array
// a[1..n] of the interpolator is passed as a + 1). x, y are the coordinates
// the method measures with: rotated ones for anisotropic IDW, else the plain
// station coordinates [m]. altitude [m] is needed by the lapse-rate method
// and the regression fit only.
struct StationView {
    const double* x = nullptr;
    const double* y = nullptr;
    const double* altitude = nullptr;
    const double* value = nullptr;
    int count = 0;
    double nodataBound = 9999.0;  // B: valid values are >= -B
    // [-] per station the catch factor its value was corrected with; null:
    // uncorrected (factor 1). Only the lapse-rate method needs it.
    const double* catchFactor = nullptr;

    double LowestValid() const noexcept { return -nodataBound; }
    double Missing() const noexcept { return MissingMarker(nodataBound); }
    bool Valid(int i) const noexcept { return value[i] >= -nodataBound; }
};

// Index of the first station with a valid value, -1 when there is none
// (the all-values-equal case of the step copies that value to station 1).
int FirstValidStation(const StationView& stations) noexcept;

// ---------------------------------------------------------------- anisotropy

struct PlanePoint {
    double x = 0.0;  // [m]
    double y = 0.0;  // [m]
};

// (x, y) turned by -slope [rad] about (x0, y0), the grid's lower-left
// corner, so that the ellipse's main axis becomes the x' axis. A point
// straight above or below the centre (dx = 0) has the angle +-kQuarterTurn.
PlanePoint RotateAboutCorner(double x, double y, double x0, double y0, double slope) noexcept;

// Rotates n stations into xr, yr (arrays of n; same indexing as x, y).
void RotateStations(const double* x, const double* y, int n, double x0, double y0, double slope, double* xr,
                    double* yr) noexcept;

// Rotates the cells firstColumn..lastColumn of one grid row (the CoordX
// and CoordY rows) into xr, yr; a cell whose x is `gridNodata` gets
// `gridNodata` in both.
void RotateCellRow(const double* coordX, const double* coordY, int firstColumn, int lastColumn, double gridNodata,
                   double x0, double y0, double slope, double* xr, double* yr) noexcept;

// The allowed ranges: slope in [-kQuarterTurn, kQuarterTurn] radians (so
// -90 to +90 degrees), ratio b/a in (0, 1].
bool AnisotropySlopeInRange(double slopeRadians) noexcept;
bool AnisotropyRatioInRange(double ratio) noexcept;

// ------------------------------------------------------------------- IDW

enum class IdwWeighting {
    InverseSquare,  // code 2000: 1/d^2 from the squared distance
    Inverse,        // code 1000: 1/d
    Power,          // any other code: d^-p
};

struct IdwParams {
    IdwWeighting weighting = IdwWeighting::InverseSquare;
    double exponent = 2.0;                   // p, the IDW weight as read
    double maxDistance = 0.0;                // [m] R, as read
    double maxDistanceSquared = 0.0;         // [m^2] R^2
    double ratio = 1.0;                      // anisotropy b/a; 1 = isotropic
};

// The weighting of the code floor(1000 weight), without the int overflow
// of a huge weight.
IdwWeighting IdwWeightingOf(double weight) noexcept;

IdwParams MakeIdwParams(double weight, double maxDistance, double ratio) noexcept;

// IDW value at (x, y); the missing marker when the weights sum to exactly
// 0 (no valid station within R, or no station at all).
double IdwIsotropic(const StationView& stations, const IdwParams& params, double x, double y) noexcept;

// The same in the rotated frame: `rotated` holds the rotated station
// coordinates, (xr, yr) the rotated coordinates of the point.
double IdwAnisotropic(const StationView& rotated, const IdwParams& params, double xr, double yr) noexcept;

// IdwAnisotropic when the ratio is below 1, else IdwIsotropic.
double Idw(const StationView& stations, const IdwParams& params, double xd, double yd) noexcept;

// IDW of the n cells at (x[k], y[k]) in distance coordinates into out[k],
// the same values, bit for bit, as Idw cell by cell. The stations are the
// outer loop and the cells of a block of the row the inner one, so the
// compiler can work on several cells at once; each cell still sums its
// stations in file order. A station with a missing value is passed over as
// a whole; a station beyond R adds +0 to both sums of the cell instead of
// being skipped, which leaves the sums unchanged (they start at +0 and
// never become -0). Weights 2 and 1 vectorise; any other weight takes one
// std::pow per station and cell, as the per-cell form does.
void IdwCells(const StationView& stations, const IdwParams& params, const double* x, const double* y, int n,
              double* out) noexcept;

// -------------------------------------------------------- nearest station

// Value of the valid station nearest to (x, y) by squared distance,
// starting from 1e20; of equally near stations the later one in the file
// wins. The missing marker when no station is valid.
double NearestStationValue(const StationView& stations, double x, double y) noexcept;

// Method 12: lapse rate g1 [value/m], inversion height H [m] and lapse
// rate above it g2 [value/m]; P-type keeps a zero station at zero.
struct LapseRateParams {
    double lapseRate = 0.0;
    double inversionHeight = -9999.0;
    double upperLapseRate = -9999.0;
    bool pType = false;
};

// The parameters as the step hands them on: the inversion height and the
// upper lapse rate only when the upper lapse rate is above -9998, else
// both -9999 (no inversion).
LapseRateParams MakeLapseRateParams(double lapseRate, double inversionHeight, double upperLapseRate,
                                    bool pType) noexcept;

// Method 12 at (x, y) with elevation h [m], plain station coordinates: the
// nearest valid station (strictly nearer than the best so far, starting at
// 1e20, so the first of equally near stations wins), its value moved from
// its altitude to h along g1, or along g1 and g2 across the inversion. A
// station value corrected for the gauge catch moves by the gradients times
// the same factor, so the cell gets the corrected value of what the gauge
// would have measured there. The missing marker when no station is valid.
double ThiessenWithLapseRate(const StationView& stations, const LapseRateParams& params, double x, double y,
                             double h) noexcept;

// ---------------------------------------------------- elevation regression

// One regression parameter set. Zones 1..3 use elements 1..3 of the arrays
// (element 0 carries no meaning); a parameter below -B is invalid, and the
// set is missing when intercept[1] is invalid.
struct RegressionSet {
    std::array<double, 4> intercept{};  // value at elevation 0 of each zone
    std::array<double, 4> gradient{};   // [value/m]
    double lower = 0.0;                 // [m] lower inversion height
    double upper = 0.0;                 // [m] upper inversion height
    // The trend plane t0 + tx x + ty y is kept or dropped by `trend` alone:
    // with northings of millions of metres its value at x = y = 0 (t0) may
    // lie anywhere, below the missing marker too.
    bool trend = false;
    double trendConstant = 0.0;         // t0 [value]
    double trendX = 0.0;                // tx [value/m]
    double trendY = 0.0;                // ty [value/m]
};

// A set with every parameter at the missing marker.
RegressionSet MissingRegressionSet(double nodataBound) noexcept;

// What a cell needs to evaluate a set: the set, B and the grid nodata value
// (a cell coordinate equal to it switches the trend off).
struct RegressionContext {
    RegressionSet set;
    double nodataBound = 9999.0;
    double gridNodata = -9999.0;

    bool Missing() const noexcept { return set.intercept[1] < -nodataBound; }
};

// Zone of elevation h: 3 above the upper inversion, 1 below the lower one,
// else 2.
inline int RegressionZone(const RegressionSet& set, double h) noexcept
{
    return h > set.upper ? 3 : (h < set.lower ? 1 : 2);
}

// Regression value at (x, y) [m] with elevation h [m]; the missing marker
// when the set is missing.
inline double RegressionValue(const RegressionContext& regression, double x, double y, double h) noexcept
{
    const RegressionSet& s = regression.set;
    const double B = regression.nodataBound;
    if (s.intercept[1] < -B) {
        return MissingMarker(B);
    }
    const int zone = RegressionZone(s, h);
    const auto z = static_cast<size_t>(zone);
    if (!s.trend || x == regression.gridNodata || y == regression.gridNodata) {
        return s.intercept[z] + h * s.gradient[z];
    }
    const double plane = s.trendConstant + s.trendX * x + s.trendY * y;
    if (zone == 1) {
        return plane + h * s.gradient[1];
    }
    return plane - s.intercept[1] + s.intercept[z] + h * s.gradient[z];
}

// RegressionValue of the n cells at (x[k], y[k]) with elevations h[k] into
// out[k], bit for bit, in a form without branches that the compiler turns
// into vector instructions: every cell computes both the plain and the
// trend form and keeps the one its zone and coordinates call for.
void RegressionValues(const RegressionContext& regression, const double* x, const double* y, const double* h, int n,
                      double* out) noexcept;

// The control values of methods 10 and 11.
struct RegressionControl {
    double lowerInversion = 0.0;       // L [m]
    double upperInversion = 0.0;       // U [m]
    double tolerance = 0.0;            // T [m]
    int overlap = 0;                   // > 0: boundary stations join both groups
    double clusterRange = 0.0;         // C [m]
    double upperLapseRate = -9999.0;   // G [value/m] above the upper inversion; <= -9998: not given
};

// Fits the regression to the stations of one step (plain coordinates,
// altitudes, values): stations at or below L form the lower group, the
// others the upper group; close groups shrink to their mean point; each
// group gets its least-squares line; the inversion heights follow from where
// the lines meet (within L - T .. U + T, else L and U); with more than three
// valid stations a trend plane is fitted to the residuals. A step without
// valid station values gives a missing set.
RegressionSet FitElevationRegression(const StationView& stations, const RegressionControl& control) noexcept;

// Determinant of the 3 x 3 matrix whose rows are a, b and c.
double Determinant3(const std::array<double, 3>& a, const std::array<double, 3>& b,
                    const std::array<double, 3>& c) noexcept;

// ------------------------------------------------------ one cell per method

// Where a cell is: its plain coordinates (CoordX, CoordY) [m], its
// distance coordinates (the rotated ones when the anisotropy ratio is below
// 1, else the plain ones) [m] and its elevation [m].
struct CellPoint {
    double x = 0.0;
    double y = 0.0;
    double xd = 0.0;
    double yd = 0.0;
    double h = 0.0;
};

// The outcome of one cell.
struct CellValue {
    double value = 0.0;
    // false: the cell keeps its previous value and skips post-processing
    // (regression-alone methods without a regression in the step).
    bool assigned = true;
    // IDW found no station within the search radius: the step logs the
    // warning for this cell after the loop.
    bool noStationInRange = false;
};

// Method 1 from the IDW value w of the cell (Idw or IdwCells).
inline CellValue IdwCellFrom(const StationView& stations, double w) noexcept
{
    return {w, true, w < stations.LowestValid()};
}

// Method 1 on the stations in distance coordinates.
inline CellValue IdwCell(const StationView& stations, const IdwParams& params, const CellPoint& cell) noexcept
{
    return IdwCellFrom(stations, Idw(stations, params, cell.xd, cell.yd));
}

// Methods 2 and 10 from the regression value r of the cell
// (RegressionValue or RegressionValues).
inline CellValue RegressionCellFrom(const RegressionContext& regression, double r) noexcept
{
    if (regression.Missing()) {
        return {0.0, false, false};
    }
    return {r, true, false};
}

// Methods 2 and 10.
inline CellValue RegressionCell(const RegressionContext& regression, const CellPoint& cell) noexcept
{
    return RegressionCellFrom(regression, RegressionValue(regression, cell.x, cell.y, cell.h));
}

// Methods 3 and 11 from the IDW value w (Idw or IdwCells) and the
// regression value r (RegressionValue or RegressionValues) of the cell.
inline CellValue MixedCellFrom(const RegressionContext& regression, const StationView& stations, double w,
                               double r, double idwFraction) noexcept
{
    const bool noStation = w < stations.LowestValid();
    if (regression.Missing()) {
        return {w, true, noStation};
    }
    if (noStation) {
        return {r, true, true};
    }
    return {(1.0 - idwFraction) * r + idwFraction * w, true, false};
}

// Methods 3 and 11 with the IDW fraction f: (1 - f) r + f w; r alone when
// IDW finds no station in range, IDW alone when the regression is missing.
inline CellValue MixedCell(const RegressionContext& regression, const StationView& stations, const IdwParams& params,
                           double idwFraction, const CellPoint& cell) noexcept
{
    return MixedCellFrom(regression, stations, Idw(stations, params, cell.xd, cell.yd),
                         RegressionValue(regression, cell.x, cell.y, cell.h), idwFraction);
}

// Method 4 on the plain station coordinates.
inline CellValue NearestStationCell(const StationView& stations, const CellPoint& cell) noexcept
{
    return {NearestStationValue(stations, cell.x, cell.y), true, false};
}

// Method 12 on the plain station coordinates.
inline CellValue LapseRateCell(const StationView& stations, const LapseRateParams& params,
                               const CellPoint& cell) noexcept
{
    return {ThiessenWithLapseRate(stations, params, cell.x, cell.y, cell.h), true, false};
}

}  // namespace meteo
