// Benchmarks of one interpolation step: 1000 x 1000 cells from 50 stations,
// methods 1 (IDW with weight 2 and 1.5), 10 (elevation regression fitted to
// the step's stations) and 11 (the same mixed with IDW), each at 1 thread
// and at all threads (the argument).
//
// BM_Method... runs the model's side: the one cell loop (ParallelRowExtents)
// with the row body of the interpolator's step -- the IDW values
// (IdwCells) and the regression values (RegressionValues) of a block of 256
// columns, then per cell the zone test, the method's cell kernel, the
// result limits and the scaling.
//
// BM_Reference... runs a hand-written kernel of the same arithmetic in the
// shape a vectorising compiler likes: OpenMP over rows of flat arrays, the
// stations outer, the cells of the row inner, the per-cell sums kept in
// arrays of the row, a mask in place of every skip (the masked values
// picked on the bits, meteo::SelectedBits: as `in ? w : 0.0` the compiler
// moves the division into a branch and the loop stays scalar), plain
// divisions. After
// timing it checks that it gives the model's grid bit for bit (else the
// benchmark reports an error). Both sides are built with the same flags.
//
// Cells per second are reported as items. Build with -DORVAN_BENCHMARKS=ON
// and run build/meteo_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/parallel.h"
#include "meteo/meteoint_kernels.h"
#include "meteo/scenario_kernels.h"

namespace {

constexpr int kSize = 1000;            // rows and columns
constexpr int kStations = 50;
constexpr double kCellSize = 250.0;    // [m]
constexpr double kGridNodata = -9999.0;
constexpr double kBound = 9999.0;      // station nodata bound
constexpr double kMissing = -kBound - 1.0;
constexpr double kMaxDistance = 5e5;   // [m] every station in range
constexpr double kScaling = 1.0;
constexpr double kIdwFraction = 0.3;
constexpr int kColumnBlock = 256;      // columns per block of the model's row body
// Limits no value reaches: the model still tests them.
constexpr std::array<double, 4> kLimits{-1e30, -1e30, 1e30, 1e30};

class Allocator : public memory_handling {};

enum class Method { Idw, Regression, Mixed };

// A basin of kSize x kSize cells (a few outside the zone grid) and 50
// stations spread over it, made once.
class Basin {
public:
    Basin()
    {
        coordX_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        coordY_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        elevation_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        zones_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        result_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        extents_.assign(kSize + 1, RowExtent{1, kSize});
        for (int row = 1; row <= kSize; ++row) {
            for (int column = 1; column <= kSize; ++column) {
                coordX_[row][column] = (column - 1) * kCellSize;
                coordY_[row][column] = (kSize - row) * kCellSize;
                elevation_[row][column] = 200.0 + 2.0 * ((row * 7 + column * 13) % 1000);
                zones_[row][column] = (row + column) % 97 == 0 ? kGridNodata : 1.0;
            }
        }
        uint32_t seed = 12345u;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0;
        };
        for (int i = 0; i < kStations; ++i) {
            x_.push_back(next() * kSize * kCellSize);
            y_.push_back(next() * kSize * kCellSize);
            z_.push_back(300.0 + 2500.0 * next());
            v_.push_back(i % 17 == 5 ? kMissing : 15.0 - 0.006 * z_.back() + 2.0 * next());
        }
        // Flat copies for the hand-written reference.
        flatX_.resize(kSize * kSize);
        flatY_.resize(kSize * kSize);
        flatZ_.resize(kSize * kSize);
        flatZone_.resize(kSize * kSize);
        for (int row = 1; row <= kSize; ++row) {
            for (int column = 1; column <= kSize; ++column) {
                const size_t k = Flat(row, column);
                flatX_[k] = coordX_[row][column];
                flatY_[k] = coordY_[row][column];
                flatZ_[k] = elevation_[row][column];
                flatZone_[k] = zones_[row][column];
            }
        }
        flatResult_.resize(kSize * kSize);
    }

    static size_t Flat(int row, int column) { return static_cast<size_t>(row - 1) * kSize + (column - 1); }

    meteo::StationView Stations() const { return {x_.data(), y_.data(), z_.data(), v_.data(), kStations, kBound}; }

    // One step of the model's side. `regression` is ignored by method 1.
    void ModelStep(Method method, const meteo::IdwParams& idw, const meteo::RegressionContext& regression)
    {
        const meteo::StationView stationsShared = Stations();
        double* const* x = coordX_.rows();
        double* const* y = coordY_.rows();
        double* const* h = elevation_.rows();
        double* const* zones = zones_.rows();
        double* const* result = result_.rows();
        ParallelRowExtents(1, kSize, extents_.data(), [&](int row, int firstColumn, int lastColumn) {
            // Row-local copies of the step's parameters, as in the
            // interpolator: the result stores change none of them.
            const meteo::StationView stations = stationsShared;
            const meteo::IdwParams params = idw;
            const meteo::RegressionContext fit = regression;
            const double* xRow = x[row];
            const double* yRow = y[row];
            const double* hRow = h[row];
            const double* zoneRow = zones[row];
            double* resultRow = result[row];
            double idwBlock[kColumnBlock];
            double regressionBlock[kColumnBlock];
            for (int blockStart = firstColumn; blockStart <= lastColumn; blockStart += kColumnBlock) {
                const int blockEnd = std::min(blockStart + kColumnBlock - 1, lastColumn);
                if (method != Method::Regression) {
                    meteo::IdwCells(stations, params, xRow + blockStart, yRow + blockStart,
                                    blockEnd - blockStart + 1, idwBlock);
                }
                if (method != Method::Idw) {
                    meteo::RegressionValues(fit, xRow + blockStart, yRow + blockStart, hRow + blockStart,
                                            blockEnd - blockStart + 1, regressionBlock);
                }
                for (int column = blockStart; column <= blockEnd; ++column) {
                    if (zoneRow[column] == kGridNodata) {
                        resultRow[column] = kGridNodata;
                        continue;
                    }
                    const int k = column - blockStart;
                    meteo::CellValue cell;
                    switch (method) {
                        case Method::Idw:
                            cell = meteo::IdwCellFrom(stations, idwBlock[k]);
                            break;
                        case Method::Regression:
                            cell = meteo::RegressionCellFrom(fit, regressionBlock[k]);
                            break;
                        case Method::Mixed:
                            cell = meteo::MixedCellFrom(fit, stations, idwBlock[k], regressionBlock[k],
                                                        kIdwFraction);
                            break;
                    }
                    if (cell.assigned) {
                        resultRow[column] = meteo::ApplyResultLimits(cell.value * kScaling, kLimits);
                    }
                }
            }
        });
    }

    // One step of the hand-written reference.
    void ReferenceStep(Method method, double weight, const meteo::RegressionSet& set)
    {
        const bool square = weight == 2.0;
        const double r = kMaxDistance;
        const double r2 = kMaxDistance * kMaxDistance;
        const double* sx = x_.data();
        const double* sy = y_.data();
        const double* sv = v_.data();
        const double* fx = flatX_.data();
        const double* fy = flatY_.data();
        const double* fz = flatZ_.data();
        const double* fzone = flatZone_.data();
        double* out = flatResult_.data();
        const double i1 = set.intercept[1], i2 = set.intercept[2], i3 = set.intercept[3];
        const double g1 = set.gradient[1], g2 = set.gradient[2], g3 = set.gradient[3];
        const double lower = set.lower, upper = set.upper;
        const bool trend = set.trend;
        const double t0 = set.trendConstant, tx = set.trendX, ty = set.trendY;
#pragma omp parallel for schedule(static)
        for (int row = 0; row < kSize; ++row) {
            const double* __restrict cx = fx + static_cast<size_t>(row) * kSize;
            const double* __restrict cy = fy + static_cast<size_t>(row) * kSize;
            const double* __restrict ch = fz + static_cast<size_t>(row) * kSize;
            const double* __restrict zone = fzone + static_cast<size_t>(row) * kSize;
            double* __restrict res = out + static_cast<size_t>(row) * kSize;
            double sw[kSize];
            double swv[kSize];
            for (int k = 0; k < kSize; ++k) {
                sw[k] = 0.0;
                swv[k] = 0.0;
            }
            if (method != Method::Regression) {
                for (int i = 0; i < kStations; ++i) {
                    const double v = sv[i];
                    if (!(v >= -kBound)) continue;
                    const double px = sx[i];
                    const double py = sy[i];
                    if (square) {
                        for (int k = 0; k < kSize; ++k) {
                            const double dx = px - cx[k];
                            const double dy = py - cy[k];
                            const double d2 = dx * dx + dy * dy;
                            const double q = d2 + meteo::SelectedBits(d2 == 0.0, 1.0, 0.0);
                            const bool in = q <= r2;
                            const double w = 1.0 / q;
                            sw[k] += meteo::SelectedBits(in, w, 0.0);
                            swv[k] += meteo::SelectedBits(in, w * v, 0.0);
                        }
                    } else {
                        for (int k = 0; k < kSize; ++k) {
                            const double dx = px - cx[k];
                            const double dy = py - cy[k];
                            const double d2 = dx * dx + dy * dy;
                            const double d = d2 <= 0.0 ? 1.0 : std::sqrt(d2);
                            if (d <= r) {
                                const double w = std::pow(d, -weight);
                                sw[k] += w;
                                swv[k] += w * v;
                            }
                        }
                    }
                }
            }
            for (int k = 0; k < kSize; ++k) {
                const double w = sw[k] == 0.0 ? kMissing : swv[k] / sw[k];
                const double h = ch[k];
                const double iz = h > upper ? i3 : (h < lower ? i1 : i2);
                const double gz = h > upper ? g3 : (h < lower ? g1 : g2);
                const bool plain = !trend || cx[k] == kGridNodata || cy[k] == kGridNodata;
                const double plane = t0 + tx * cx[k] + ty * cy[k];
                const double regressed =
                    plain ? iz + h * gz : (h < lower && !(h > upper) ? plane + h * g1 : plane - i1 + iz + h * gz);
                double value = 0.0;
                switch (method) {
                    case Method::Idw:
                        value = w;
                        break;
                    case Method::Regression:
                        value = regressed;
                        break;
                    case Method::Mixed:
                        value = w < -kBound ? regressed : (1.0 - kIdwFraction) * regressed + kIdwFraction * w;
                        break;
                }
                res[k] = zone[k] == kGridNodata ? kGridNodata : value * kScaling;
            }
        }
    }

    // True when both sides produced the same values, bit for bit.
    bool ResultsAgree() const
    {
        for (int row = 1; row <= kSize; ++row) {
            for (int column = 1; column <= kSize; ++column) {
                const double a = result_[row][column];
                const double b = flatResult_[Flat(row, column)];
                if (std::bit_cast<uint64_t>(a) != std::bit_cast<uint64_t>(b)) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    Allocator allocator_;
    Grid2D coordX_, coordY_, elevation_, zones_, result_;
    std::vector<RowExtent> extents_;
    std::vector<double> x_, y_, z_, v_;
    std::vector<double> flatX_, flatY_, flatZ_, flatZone_, flatResult_;
};

const meteo::RegressionControl kControl{1200.0, 2500.0, 100.0, 0, 50.0, -9999.0};

// Runs `step` with the thread count of the argument and reports cells.
template <typename StepFn>
void RunSteps(benchmark::State& state, StepFn&& step)
{
    const int saved = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSize) * kSize);
}

// The model's side of `method`; the regression (methods 10 and 11) is
// fitted in every step, as the interpolator does.
void ModelBenchmark(benchmark::State& state, Method method, double weight)
{
    Basin basin;
    const meteo::StationView stations = basin.Stations();
    const meteo::IdwParams params = meteo::MakeIdwParams(weight, kMaxDistance, 1.0);
    RunSteps(state, [&] {
        const meteo::RegressionContext regression{
            method == Method::Idw ? meteo::MissingRegressionSet(kBound)
                                  : meteo::FitElevationRegression(stations, kControl),
            kBound, kGridNodata};
        basin.ModelStep(method, params, regression);
    });
}

// The reference of `method`, then one model step on the same basin, which
// must agree with it bit for bit.
void ReferenceBenchmark(benchmark::State& state, Method method, double weight)
{
    Basin basin;
    const meteo::StationView stations = basin.Stations();
    const meteo::IdwParams params = meteo::MakeIdwParams(weight, kMaxDistance, 1.0);
    RunSteps(state, [&] {
        const meteo::RegressionSet set = method == Method::Idw ? meteo::MissingRegressionSet(kBound)
                                                               : meteo::FitElevationRegression(stations, kControl);
        basin.ReferenceStep(method, weight, set);
    });
    const meteo::RegressionSet set = method == Method::Idw ? meteo::MissingRegressionSet(kBound)
                                                           : meteo::FitElevationRegression(stations, kControl);
    basin.ModelStep(method, params, meteo::RegressionContext{set, kBound, kGridNodata});
    if (!basin.ResultsAgree()) {
        state.SkipWithError("the model's grid and the reference's differ");
    }
}

void BM_Method1Weight2(benchmark::State& state) { ModelBenchmark(state, Method::Idw, 2.0); }
void BM_Method1Weight1_5(benchmark::State& state) { ModelBenchmark(state, Method::Idw, 1.5); }
void BM_Method10(benchmark::State& state) { ModelBenchmark(state, Method::Regression, 2.0); }
void BM_Method11(benchmark::State& state) { ModelBenchmark(state, Method::Mixed, 2.0); }
void BM_ReferenceMethod1Weight2(benchmark::State& state) { ReferenceBenchmark(state, Method::Idw, 2.0); }
void BM_ReferenceMethod1Weight1_5(benchmark::State& state) { ReferenceBenchmark(state, Method::Idw, 1.5); }
void BM_ReferenceMethod10(benchmark::State& state) { ReferenceBenchmark(state, Method::Regression, 2.0); }
void BM_ReferenceMethod11(benchmark::State& state) { ReferenceBenchmark(state, Method::Mixed, 2.0); }

void ThreadCounts(benchmark::internal::Benchmark* b)
{
    b->Arg(1);
    if (omp_get_num_procs() > 1) {
        b->Arg(omp_get_num_procs());
    }
    b->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
}

// Each method's model and reference side by side, so that a filter on the
// method runs both.
BENCHMARK(BM_Method1Weight2)->Apply(ThreadCounts);
BENCHMARK(BM_ReferenceMethod1Weight2)->Apply(ThreadCounts);
BENCHMARK(BM_Method1Weight1_5)->Apply(ThreadCounts);
BENCHMARK(BM_ReferenceMethod1Weight1_5)->Apply(ThreadCounts);
BENCHMARK(BM_Method10)->Apply(ThreadCounts);
BENCHMARK(BM_ReferenceMethod10)->Apply(ThreadCounts);
BENCHMARK(BM_Method11)->Apply(ThreadCounts);
BENCHMARK(BM_ReferenceMethod11)->Apply(ThreadCounts);

}  // namespace
