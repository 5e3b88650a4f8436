// Benchmarks of the land-use day lookup GetLAI (date form), as the snow,
// soil-water and soil-sealing models call it: once per cell of a 500 x 500
// grid through the model's row loop, altitudes 300 m to 700 m. Entries of 4
// and 24 fix points, each plain ("VariableDayCount"), with a dynamic start
// per cell ("DynamicPhenology_1", a "Pheno_start" grid) and with the
// per-cell stack ("DynamicPhenology_3", a "MultipleStartTimes" stack), at 1
// thread and at all threads (the argument). Lookups per second are reported
// as items. Build with -DORVAN_BENCHMARKS=ON and run build/landuse_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/parallel.h"
#include "tables/landuse_table.h"

namespace {

constexpr int kSize = 500;  // rows and columns

class Allocator : public memory_handling {};

enum class Kind { Plain, DynamicStart, Stack };

// Fix-point days: n days spread from 1 to 366. For a dynamic start the
// last fix point before day 60 becomes the start (negative) and the next
// one holds the 14 days from the start to it; the starts lie in 50..59.
std::vector<int> Days(int n, Kind kind)
{
    std::vector<int> days;
    for (int i = 1; i <= n; ++i) days.push_back(1 + (365 * (i - 1)) / (n - 1));
    if (kind == Kind::DynamicStart) {
        size_t d = 1;
        while (d + 1 < days.size() && days[d + 1] < 60) ++d;
        days[d] = -1;
        days[d + 1] = 14;
    }
    return days;
}

std::string List(const std::vector<double>& values)
{
    std::string text;
    std::ostringstream out;
    for (double v : values) out << v << ' ';
    return out.str();
}

LanduseTableEntry MakeEntry(int n, Kind kind)
{
    const std::vector<int> days = Days(n, kind);
    std::vector<double> julDays(days.begin(), days.end());
    std::vector<double> values;
    std::vector<double> altDep;
    std::vector<double> thresholds;
    for (int i = 0; i < n; ++i) {
        values.push_back(1.0 + (i % 5));
        altDep.push_back(i == 0 || i == n - 1 ? 0.0 : 0.01);
        thresholds.push_back(-1.0);
    }
    const std::string method = kind == Kind::Plain          ? "VariableDayCount"
                               : kind == Kind::DynamicStart ? "DynamicPhenology_1"
                                                            : "DynamicPhenology_3";
    const std::string text = "1 bench method " + method + " {\n RootDist = 1; TReduWet = 0.9; HReduDry = 2;\n" +
                             " F* = 150; DP1_t1_dorm = 5; DP1_T_Bf = 4.5; JDReset_TStart = 300; "
                             "maxStartJDforDP1 = 160;\n JulDays = " +
                             List(julDays) + ";\n ForcingThreshold = " + List(thresholds) + ";\n LAI = " +
                             List(values) + ";\n Albedo = " + List(values) + ";\n rsc = " + List(values) +
                             ";\n Z0 = " + List(values) + ";\n VCF = " + List(values) + ";\n RootDepth = " +
                             List(values) + ";\n AltDep = " + List(altDep) + ";\n}\n";
    LanduseTableEntry entry;
    entry.ReadEntry(nullptr, text, method);
    return entry;
}

// The grid of one benchmark: altitudes, the phenology grids and the result.
class Basin {
public:
    Basin(int n, Kind kind) : entry_(MakeEntry(n, kind))
    {
        altitude_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        start_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        forcing_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        result_ = allocator_.matrix(1, kSize, 1, kSize, 0);
        stack_ = allocator_.Matrix3D(1, kSize, 1, kSize, n, 0);
        const std::vector<int> days = Days(n, Kind::Plain);
        for (int row = 1; row <= kSize; ++row) {
            for (int column = 1; column <= kSize; ++column) {
                altitude_[row][column] = 300.0 + (row * 7 + column * 13) % 401;
                start_[row][column] = 50.0 + (row + column) % 10;
                for (int i = 1; i <= n; ++i) stack_[row][column][i] = days[static_cast<size_t>(i - 1)] + (row % 5);
            }
        }
        if (kind != Kind::Plain) {
            LanduseTableEntry::PhenologyReferences refs;
            refs.phenoStart = start_.rows();
            refs.sumOfForcingUnits = forcing_.rows();
            if (kind == Kind::Stack) refs.multipleStartTimes = stack_.planes();
            entry_.phenology.assign(1, refs);
        }
    }

    // One day's lookups of every cell.
    void Step(int day, int month)
    {
        const LanduseTableEntry& entry = entry_;
        double** altitude = altitude_.rows();
        double** result = result_.rows();
        ParallelRows(1, kSize, LoopWork{static_cast<std::int64_t>(kSize) * kSize}, [&](int row) {
            for (int column = 1; column <= kSize; ++column)
                result[row][column] = entry.GetLAI(nullptr, day, month, 2001, 1, altitude[row][column], row, column);
        });
    }

private:
    Allocator allocator_;
    LanduseTableEntry entry_;
    Grid2D altitude_, start_, forcing_, result_;
    Stack3D stack_;
};

void RunLookups(benchmark::State& state, int n, Kind kind)
{
    Basin basin(n, kind);
    const int saved = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        basin.Step(1 + step % 28, 1 + step % 12);
        ++step;
        benchmark::ClobberMemory();
    }
    omp_set_num_threads(saved);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSize) * kSize);
}

void BM_LAI4Plain(benchmark::State& state) { RunLookups(state, 4, Kind::Plain); }
void BM_LAI4DynamicStart(benchmark::State& state) { RunLookups(state, 4, Kind::DynamicStart); }
void BM_LAI4Stack(benchmark::State& state) { RunLookups(state, 4, Kind::Stack); }
void BM_LAI24Plain(benchmark::State& state) { RunLookups(state, 24, Kind::Plain); }
void BM_LAI24DynamicStart(benchmark::State& state) { RunLookups(state, 24, Kind::DynamicStart); }
void BM_LAI24Stack(benchmark::State& state) { RunLookups(state, 24, Kind::Stack); }

void ThreadCounts(benchmark::internal::Benchmark* b)
{
    b->Arg(1);
    if (omp_get_num_procs() > 1) b->Arg(omp_get_num_procs());
    b->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_LAI4Plain)->Apply(ThreadCounts);
BENCHMARK(BM_LAI4DynamicStart)->Apply(ThreadCounts);
BENCHMARK(BM_LAI4Stack)->Apply(ThreadCounts);
BENCHMARK(BM_LAI24Plain)->Apply(ThreadCounts);
BENCHMARK(BM_LAI24DynamicStart)->Apply(ThreadCounts);
BENCHMARK(BM_LAI24Stack)->Apply(ThreadCounts);
