// Benchmark of the soil sealing's cell step on 1000 x 1000 cells through the
// model's parallel row loop, at one thread and at all threads: method 1
// (the built-in formulas: days since tillage, energy of the rain, its sum,
// disposition, capacity and the water split) and method 3 (the same
// formulas as user expressions, evaluated per cell by one parser per
// thread whose list is emptied after each cell). The rain varies by cell
// between 0 and 80 mm/h. Reports cells per second. Build with
// -DORVAN_BENCHMARKS=ON and run build/siltingup_bench.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/parallel.h"
#include "lateral/expression_parser.h"
#include "lateral/siltingup_kernels.h"

namespace {

// Repeats one sealing step over a million cells and gets the same quantities in two ways, by
// direct kernel calls or by evaluated expression strings. Run builds a Field and one parser per
// thread outside the timed loop, then hands each cell index to CellStep, where a null parser
// selects the direct calls. Energy and pause carry over from one iteration to the next, while
// disposition, direct runoff and days since tillage are overwritten. Within a cell the order is
// fixed: pause, then energy, then capacity, then the water split.
constexpr int kSide = 1000;
constexpr double kDt = 60.0;  // [min]

// The letters are the variables CellStep puts in the list. 100*L turns the sand share into
// percent, so 0.3333 becomes 33.33. Z must be evaluated before V, which reads it. With Q = 0 the
// exponential is 1 and V reduces to 65*R/60, which is 65 for a 60-minute step; as Z*Q grows, V
// falls or rises towards the K and L term alone.
const char* const kExpressions[] = {
    "Z=0.013*(100*L)^-1.03*K^0.7*O^-0.19",
    "W=11.89+8.73*LOG10(P)",
    "V=(12.2*K^0.52*(100*L)^-0.64+(65-12.2*K^0.52*(100*L)^-0.64)*EXP(-Z*Q))*R/60",
};

struct Field {
    std::vector<double> input, energy, pause, disposition, direct, since;
    Field()
        : input(kSide * kSide), energy(kSide * kSide, 0.0), pause(kSide * kSide, 0.0),
          disposition(kSide * kSide, 0.0), direct(kSide * kSide, 0.0), since(kSide * kSide, 0.0)
    {
        // The remainder cycles through 0 to 80, so neighbouring cells differ: row 2, column 5 is
        // index 2005 and gets 2005 % 81 = 61.
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<double>(i % 81);
    }
};

struct ThreadParser {
    // Must stay declared before the parser, which keeps working on this list through the pointer
    // it is given: members are constructed in declaration order and destroyed in reverse.
    VariableList variables;
    ExpressionParser parser{&variables};
};

// The three leading shares add up to 1.
const siltingup::GrainSizes kLoam{0.3333, 0.3333, 0.3334, {0, 0, 0, 0}};
const int kTillage[] = {-266, 100};

void CellStep(Field& f, std::size_t i, double Dg, ThreadParser* p)
{
    const double U = f.input[i];
    const double T = siltingup::DaysSinceTillage(110, 1, kTillage);
    f.since[i] = T;
    // Converts the depth of a step to an hourly intensity. With 60 minutes the two are equal; with
    // a 30-minute step, 40 mm would give 80 mm/h.
    const double I = U / (kDt / 60.0);
    // The dry pause is kept in days: a step without enough rain adds 60/1440, about 0.042, and
    // rain above the threshold resets it. It has to be current before KineticEnergy reads it.
    f.pause[i] = I > siltingup::kNoRainIntensity ? 0.0 : f.pause[i] + kDt / 1440.0;
    double capacity = 0.0;
    if (p == nullptr) {
        const siltingup::SealingParameters s;
        const double Iinf = siltingup::FinalInfiltration(s, Dg, kLoam.sand);
        const double W = siltingup::EnergyPerMillimetre(I);
        f.disposition[i] = siltingup::Disposition(s, Dg, kLoam.sand, T);
        // Reads the cell's old energy sum and replaces it, so Capacity below already sees this
        // step's rain.
        f.energy[i] = siltingup::KineticEnergy(I, W, 0.2, kDt, T, f.energy[i], f.pause[i], 0.5);
        capacity = siltingup::Capacity(s.A, Iinf, f.disposition[i], f.energy[i], kDt);
    } else {
        VariableList& v = p->variables;
        v.Clear();
        static const char* const names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
        // These inserts are repeated for every cell, so their cost is part of the time measured
        // for method 3.
        for (const char* n : names) v.SetValue(n, 0.0);
        v.SetValue("K", Dg);
        v.SetValue("L", kLoam.sand);
        v.SetValue("M", kLoam.clay);
        v.SetValue("N", kLoam.silt);
        v.SetValue("O", T);
        v.SetValue("P", I);
        v.SetValue("Q", f.energy[i]);
        v.SetValue("R", kDt);
        p->parser.Evaluate(kExpressions[0]);
        p->parser.Evaluate(kExpressions[1]);
        double Z = 0.0, W = 0.0;
        v.GetValue("Z", Z);
        v.GetValue("W", W);
        f.disposition[i] = Z;
        f.energy[i] = siltingup::KineticEnergy(I, W, 0.2, kDt, T, f.energy[i], f.pause[i], 0.5);
        // V must see the sum including this step, so Q is replaced between the second and third
        // expression; otherwise the capacity would lag one step behind method 1.
        v.SetValue("Q", f.energy[i]);
        p->parser.Evaluate(kExpressions[2]);
        v.GetValue("V", capacity);
        v.Clear();
    }
    const siltingup::WaterSplit w = siltingup::SplitWater(U, 0.0, capacity, true);
    f.direct[i] = w.directRunoff;
}

void Run(benchmark::State& state, bool expressions)
{
    const int threads = static_cast<int>(state.range(0));
    const int saved = omp_get_max_threads();
    omp_set_num_threads(threads);
    Field field;
    const double Dg = siltingup::GeometricMeanDiameter(kLoam);
    std::vector<std::unique_ptr<ThreadParser>> parsers;
    // A ThreadParser holds a pointer into itself, so each one lives on the heap, where its address
    // stays fixed while the vector grows.
    for (int t = 0; t < threads; ++t) parsers.push_back(std::make_unique<ThreadParser>());
    for (auto _ : state) {
        ParallelRows(0, kSide - 1, LoopWork{static_cast<std::int64_t>(kSide) * kSide}, [&](int row) {
            // The thread number indexes the parsers, so there must be at least as many as threads
            // in the team; both come from the same benchmark argument.
            ThreadParser* p = expressions ? parsers[static_cast<std::size_t>(omp_get_thread_num())].get() : nullptr;
            const std::size_t base = static_cast<std::size_t>(row) * kSide;
            for (int col = 0; col < kSide; ++col) CellStep(field, base + static_cast<std::size_t>(col), Dg, p);
        });
        benchmark::DoNotOptimize(field.direct.data());
    }
    // Restores the setting so that the next benchmark does not inherit this thread count.
    omp_set_num_threads(saved);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide);
}

void BM_SealingMethod1(benchmark::State& state) { Run(state, false); }
void BM_SealingMethod3(benchmark::State& state) { Run(state, true); }

// Wall time is used because the default CPU time covers only the calling thread and would
// overstate the rate with several threads.
BENCHMARK(BM_SealingMethod1)->Arg(1)->Arg(omp_get_num_procs())->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealingMethod3)->Arg(1)->Arg(omp_get_num_procs())->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
