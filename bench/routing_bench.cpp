// Benchmark of the channel routing: RunTimeStep on a network of 100 x 100
// one-cell subbasins (codes 1..10000, cells of 1 km2) with one routing
// description each, every subbasin's channel ("OL") bringing the outflow of
// its upstream neighbour (code - 1), so 9999 channels in one chain; one
// initialisation pass (a fast channel of 100 m). Argument: the sub-intervals
// of a routing step (1 and 4). Reports the time per routing step and the
// stretches routed per second; the goal is under 20 ms per step with one
// sub-interval. Build with -DORVAN_BENCHMARKS=ON and run
// build/routing_bench.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "routing/abfluss.h"
#include "tests/support/small_model.h"

namespace {

constexpr int kSide = 100;
constexpr int kSubbasins = kSide * kSide;

struct Network {
    testsupport::SmallModel model{testsupport::SmallGrid{.ncols = kSide, .nrows = kSide, .cellsize = 1000.0}};
    std::unique_ptr<abflussmodellklasse> routing;
    std::vector<double> water = std::vector<double>(kSubbasins + 1, 1.0);
    std::vector<double*> runoff{water.data()};

    explicit Network(int subIntervals)
    {
        std::vector<int> codes(kSubbasins + 1);
        std::vector<ZoneRecord> records(kSubbasins + 1);
        records[0].areaShare = kSubbasins;  // [km2] the basin
        for (int i = 1; i <= kSubbasins; ++i) {
            codes[static_cast<size_t>(i)] = i;
            records[static_cast<size_t>(i)] = {1, 0, static_cast<double>(i), 1.0 / kSubbasins, 1};
        }
        model.UseZoneRanking(codes, records);
        model.UseStatisticsRegistry();
        model.WorkInFolder();

        const std::string channel =
            "(k_main = 2, k_flood = 4, b_main = 5, b_flood = 50, depth = 1, n_main = 30, n_flood = 20, slope = "
            "0.01, length = 100, area = 1.0)\n";
        std::string control = "[routing_model]\n1\n60\n10 1000 10 " + std::to_string(subIntervals) +
                              "\nqrouted.txt 2001\nobs.txt\n0\n0\n";
        for (int k = 1; k <= kSubbasins; ++k) {
            control += "TG " + std::to_string(k) + " (area = " + std::to_string(k) + ", factor = 1)\n";
            if (k > 1) control += "OL " + std::to_string(k - 1) + " " + channel;
        }
        control += "end of descriptions\n[output_interval]\n0\n1\n1       measure\n0\n";
        model.WriteControlFile(control);

        RoutingConstruction construction;
        construction.ranking = ZoneRankingView::Of(model.settings);
        construction.soilTimeStep = 60;
        construction.start = {2000, 1, 1, 1, 0};
        routing = std::make_unique<abflussmodellklasse>(model.settings, "routing_model", construction);
        routing->SetRunoffInput(runoff.data());
        routing->InitRouting();
    }
};

void BM_RoutingStep(benchmark::State& state)
{
    Network network(static_cast<int>(state.range(0)));
    int hour = 0;
    for (auto _ : state) {
        network.routing->RunTimeStep(0, hour % 24, 1 + hour / 24 % 28, 1, 2000, 0, 1);
        ++hour;
    }
    state.counters["stretches/s"] = benchmark::Counter(static_cast<double>(kSubbasins) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["passes"] = network.routing->GetInitializationPasses();
}

}  // namespace

BENCHMARK(BM_RoutingStep)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
