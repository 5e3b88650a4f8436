// Benchmarks of one interpolation step: 1000 x 1000 cells from 50 stations,
// through the model's one cell loop (ParallelRowExtents) calling the
// interpolation kernels, as the interpolator's step does: method 1 with
// weight 2 and 1.5, method 10 (elevation regression fitted to the step's
// stations) and method 11 (the same mixed with IDW), each at 1 thread and
// at all threads (the argument). The Reference benchmarks do the same
// arithmetic in a plain hand-written serial loop over flat arrays, the
// yardstick for the kernels' call overhead. Cells per second are reported
// as items. Build with -DORVAN_BENCHMARKS=ON and run build/meteo_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/parallel.h"
#include "meteo/meteoint_kernels.h"

namespace {

constexpr int kSize = 1000;            // rows and columns
constexpr int kStations = 50;
constexpr double kCellSize = 250.0;    // [m]
constexpr double kGridNodata = -9999.0;
constexpr double kBound = 9999.0;      // station nodata bound
constexpr double kMaxDistance = 5e5;   // [m] every station in range
constexpr double kScaling = 1.0;
constexpr double kIdwFraction = 0.3;

class Allocator : public memory_handling {};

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
            v_.push_back(i % 17 == 5 ? -kBound - 1.0 : 15.0 - 0.006 * z_.back() + 2.0 * next());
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

    // One step through the model's cell loop: every domain cell gets
    // cellValue(cell) scaled, cells outside the zone grid nodata.
    template <typename CellValue>
    void Step(const CellValue& cellValue)
    {
        double* const* x = coordX_.rows();
        double* const* y = coordY_.rows();
        double* const* h = elevation_.rows();
        double* const* zones = zones_.rows();
        double* const* result = result_.rows();
        ParallelRowExtents(1, kSize, extents_.data(), [&](int row, int firstColumn, int lastColumn) {
            // Row pointers and a row-local copy of the step's parameters:
            // the compiler then knows that the result stores change neither.
            const CellValue rowCellValue = cellValue;
            const double* xRow = x[row];
            const double* yRow = y[row];
            const double* hRow = h[row];
            const double* zoneRow = zones[row];
            double* resultRow = result[row];
            for (int column = firstColumn; column <= lastColumn; ++column) {
                if (zoneRow[column] == kGridNodata) {
                    resultRow[column] = kGridNodata;
                    continue;
                }
                const double cx = xRow[column];
                const double cy = yRow[column];
                const meteo::CellValue cell = rowCellValue(meteo::CellPoint{cx, cy, cx, cy, hRow[column]});
                if (cell.assigned) {
                    resultRow[column] = cell.value * kScaling;
                }
            }
        });
    }

    // The hand-written counterpart: a serial loop over flat arrays,
    // perCell(x, y, h) giving the value.
    template <typename PerCell>
    void ReferenceStep(PerCell&& perCell)
    {
        for (size_t k = 0; k < flatResult_.size(); ++k) {
            flatResult_[k] =
                flatZone_[k] == kGridNodata ? kGridNodata : perCell(flatX_[k], flatY_[k], flatZ_[k]) * kScaling;
        }
    }

    // True when both loops produced the same values, bit for bit.
    bool ResultsAgree() const
    {
        for (int row = 1; row <= kSize; ++row) {
            for (int column = 1; column <= kSize; ++column) {
                if (result_[row][column] != flatResult_[Flat(row, column)]) {
                    return false;
                }
            }
        }
        return true;
    }

    const std::vector<double>& x() const { return x_; }
    const std::vector<double>& y() const { return y_; }
    const std::vector<double>& v() const { return v_; }

private:
    Allocator allocator_;
    Grid2D coordX_, coordY_, elevation_, zones_, result_;
    std::vector<RowExtent> extents_;
    std::vector<double> x_, y_, z_, v_;
    std::vector<double> flatX_, flatY_, flatZ_, flatZone_, flatResult_;
};

const meteo::RegressionControl kControl{1200.0, 2500.0, 100.0, 0, 50.0, -9999.0};

// ------------------------------------------------------------------ kernels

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

void IdwStep(benchmark::State& state, double weight)
{
    Basin basin;
    const meteo::StationView stations = basin.Stations();
    const meteo::IdwParams params = meteo::MakeIdwParams(weight, kMaxDistance, 1.0);
    RunSteps(state, [&] {
        basin.Step([=](const meteo::CellPoint& cell) { return meteo::IdwCell(stations, params, cell); });
    });
}

void BM_Method1Weight2(benchmark::State& state) { IdwStep(state, 2.0); }
void BM_Method1Weight1_5(benchmark::State& state) { IdwStep(state, 1.5); }

void BM_Method10(benchmark::State& state)
{
    Basin basin;
    const meteo::StationView stations = basin.Stations();
    RunSteps(state, [&] {
        const meteo::RegressionContext regression{meteo::FitElevationRegression(stations, kControl), kBound,
                                                  kGridNodata};
        basin.Step([=](const meteo::CellPoint& cell) { return meteo::RegressionCell(regression, cell); });
    });
}

void BM_Method11(benchmark::State& state)
{
    Basin basin;
    const meteo::StationView stations = basin.Stations();
    const meteo::IdwParams params = meteo::MakeIdwParams(2.0, kMaxDistance, 1.0);
    RunSteps(state, [&] {
        const meteo::RegressionContext regression{meteo::FitElevationRegression(stations, kControl), kBound,
                                                  kGridNodata};
        basin.Step([=](const meteo::CellPoint& cell) {
            return meteo::MixedCell(regression, stations, params, kIdwFraction, cell);
        });
    });
}

void ThreadCounts(benchmark::internal::Benchmark* b)
{
    b->Arg(1);
    if (omp_get_num_procs() > 1) {
        b->Arg(omp_get_num_procs());
    }
    b->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Method1Weight2)->Apply(ThreadCounts);
BENCHMARK(BM_Method1Weight1_5)->Apply(ThreadCounts);
BENCHMARK(BM_Method10)->Apply(ThreadCounts);
BENCHMARK(BM_Method11)->Apply(ThreadCounts);

// ---------------------------------------------------------- hand-written

// The same arithmetic written out: IDW over the valid stations in file
// order, weight 1/d^2 (d^2 of 0 as 1) or d^-p (d of 0 as 1).
double HandIdw(const Basin& b, bool square, double p, double cx, double cy)
{
    const double r2 = kMaxDistance * kMaxDistance;
    double sw = 0.0;
    double swv = 0.0;
    for (int i = 0; i < kStations; ++i) {
        const double v = b.v()[static_cast<size_t>(i)];
        if (!(v >= -kBound)) continue;
        const double dx = b.x()[static_cast<size_t>(i)] - cx;
        const double dy = b.y()[static_cast<size_t>(i)] - cy;
        const double d2 = dx * dx + dy * dy;
        double w = 0.0;
        if (square) {
            const double q = d2 == 0.0 ? 1.0 : d2;
            if (!(q <= r2)) continue;
            w = 1.0 / q;
        } else {
            const double d = d2 <= 0.0 ? 1.0 : std::sqrt(d2);
            if (!(d <= kMaxDistance)) continue;
            w = std::pow(d, -p);
        }
        sw += w;
        swv += w * v;
    }
    return sw == 0.0 ? -kBound - 1.0 : swv / sw;
}

// Zones, lines and trend plane of a fitted set.
double HandRegression(const meteo::RegressionSet& s, double cx, double cy, double h)
{
    if (s.intercept[1] < -kBound) return -kBound - 1.0;
    const size_t z = h > s.upper ? 3 : (h < s.lower ? 1 : 2);
    if (s.trendConstant < -kBound || cx == kGridNodata || cy == kGridNodata) return s.intercept[z] + h * s.gradient[z];
    const double plane = s.trendConstant + s.trendX * cx + s.trendY * cy;
    return z == 1 ? plane + h * s.gradient[1] : plane - s.intercept[1] + s.intercept[z] + h * s.gradient[z];
}

// Times the hand-written step, then runs the kernel step once on the same
// basin and checks that both agree bit for bit.
template <typename PerCell, typename KernelStep>
void RunReference(benchmark::State& state, Basin& basin, PerCell&& perCell, KernelStep&& kernelStep)
{
    for (auto _ : state) {
        basin.ReferenceStep(perCell);
        benchmark::ClobberMemory();
    }
    kernelStep();
    if (!basin.ResultsAgree()) {
        state.SkipWithError("kernel and hand-written results differ");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSize) * kSize);
}

void BM_ReferenceMethod1Weight2(benchmark::State& state)
{
    Basin b;
    const meteo::IdwParams params = meteo::MakeIdwParams(2.0, kMaxDistance, 1.0);
    RunReference(
        state, b, [&](double cx, double cy, double) { return HandIdw(b, true, 2.0, cx, cy); },
        [&] {
            const meteo::StationView stations = b.Stations();
            b.Step([=](const meteo::CellPoint& cell) { return meteo::IdwCell(stations, params, cell); });
        });
}

void BM_ReferenceMethod1Weight1_5(benchmark::State& state)
{
    Basin b;
    const meteo::IdwParams params = meteo::MakeIdwParams(1.5, kMaxDistance, 1.0);
    RunReference(
        state, b, [&](double cx, double cy, double) { return HandIdw(b, false, 1.5, cx, cy); },
        [&] {
            const meteo::StationView stations = b.Stations();
            b.Step([=](const meteo::CellPoint& cell) { return meteo::IdwCell(stations, params, cell); });
        });
}

void BM_ReferenceMethod10(benchmark::State& state)
{
    Basin b;
    const meteo::RegressionSet set = meteo::FitElevationRegression(b.Stations(), kControl);
    RunReference(
        state, b, [&](double cx, double cy, double h) { return HandRegression(set, cx, cy, h); },
        [&] {
            const meteo::RegressionContext regression{set, kBound, kGridNodata};
            b.Step([=](const meteo::CellPoint& cell) { return meteo::RegressionCell(regression, cell); });
        });
}

void BM_ReferenceMethod11(benchmark::State& state)
{
    Basin b;
    const meteo::RegressionSet set = meteo::FitElevationRegression(b.Stations(), kControl);
    const meteo::IdwParams params = meteo::MakeIdwParams(2.0, kMaxDistance, 1.0);
    RunReference(
        state, b,
        [&](double cx, double cy, double h) {
            const double w = HandIdw(b, true, 2.0, cx, cy);
            const double r = HandRegression(set, cx, cy, h);
            return w < -kBound ? r : (1.0 - kIdwFraction) * r + kIdwFraction * w;
        },
        [&] {
            const meteo::StationView stations = b.Stations();
            const meteo::RegressionContext regression{set, kBound, kGridNodata};
            b.Step([=](const meteo::CellPoint& cell) {
                return meteo::MixedCell(regression, stations, params, kIdwFraction, cell);
            });
        });
}

void SerialReference(benchmark::internal::Benchmark* b) { b->UseRealTime()->Unit(benchmark::kMillisecond); }

BENCHMARK(BM_ReferenceMethod1Weight2)->Apply(SerialReference);
BENCHMARK(BM_ReferenceMethod1Weight1_5)->Apply(SerialReference);
BENCHMARK(BM_ReferenceMethod10)->Apply(SerialReference);
BENCHMARK(BM_ReferenceMethod11)->Apply(SerialReference);

}  // namespace
