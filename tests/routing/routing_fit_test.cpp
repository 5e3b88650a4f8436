// The fit sums of the routing model on two one-cell subbasins of 1 km2
// (1 drains into 2) at a steady runoff of 1 mm per hour: the units the
// pairs are taken in for every switch and measure.
#include "routing/abfluss.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace routing_fit_test {

using namespace testsupport;

namespace {

const std::string kNetwork =
    "TG 2 (area = 2, factor = 1)\nOL 1 (k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = "
    "30, n_flood = 20, slope = 0.001, length = 1400, area = 1.0)\nend of descriptions\n";

std::string Control(int moduleSwitch, int measure)
{
    return "[routing_model]\n" + std::to_string(moduleSwitch) +
           "       flow control parameter\n60      time interval [min]\n100 110 1 1     qmin qmax n subint\n"
           "qrouted.txt 2001\nobs.txt\n1       number column descriptors\n2 1\n0       fit offset\n" +
           kNetwork + "[output_interval]\n1\n1\n" + std::to_string(measure) + "       measure\n0\n";
}

}  // namespace

TEST(RoutingFit, UnitsOfThePairs)
{
    // 1 mm per hour over the 2 km2 of subbasin 2 is 2 / 3.6 m3/s.
    const double m3s = 2.0 * 16.6666667 / 60.0;
    struct Case {
        int moduleSwitch;
        int measure;
        double simulated;  // of the pair
        double observed;   // the table's 1, as paired
    };
    const Case cases[] = {
        {1, 1, m3s, m3s},        // the table in the statistics' unit: both in m3/s
        {1, 0, 1.0, 1.0},        // both in mm
        {3, 1, m3s, 1.0},        // the table in m3/s
        {3, 0, 1.0, 1.0 / m3s},  // the table converted to mm
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.moduleSwitch) + " " + std::to_string(c.measure));
        SmallModel model{SmallGrid{.ncols = 2, .nrows = 1, .cellsize = 1000.0}};
        model.UseZoneRanking({0, 1, 2}, {{0, 0, 0, 2.0, 0}, {1, 0, 1, 0.5, 1}, {1, 0, 2, 0.5, 1}});
        model.UseStatisticsRegistry();
        model.WorkInFolder();
        std::ofstream(model.file("obs.txt")) << "YY MM DD HH Q\n2000 1 1 1 1\n2000 1 1 2 1\n2000 1 1 3 1\n";
        model.WriteControlFile(Control(c.moduleSwitch, c.measure));
        RoutingConstruction construction;
        construction.ranking = ZoneRankingView::Of(model.settings);
        construction.soilTimeStep = 60;
        construction.start = {2000, 1, 1, 1, 0};
        auto routing = std::make_unique<abflussmodellklasse>(model.settings, "routing_model", construction);
        std::vector<double> water{0.0, 1.0, 1.0};
        std::vector<double*> runoff{water.data()};
        routing->SetRunoffInput(runoff.data());
        routing->InitRouting();
        routing->RunTimeStep(0, 1, 1, 1, 2000, 0, 1);
        ASSERT_NEAR(routing->GetInput()[0][2], 1.0, 1e-9);
        // Every row of the window holds the start row's 1.
        for (int lag = 0; lag <= 20; ++lag) {
            const GaugePairSums& sums = routing->GetLinearFit(lag, 2);
            EXPECT_EQ(sums.pairs, 1.0) << lag;
            EXPECT_NEAR(sums.observedSum, c.observed, 1e-9) << lag;
            EXPECT_NEAR(sums.differenceSum, c.simulated - c.observed, 1e-9) << lag;
        }
        EXPECT_EQ(routing->GetLinearFit(10, 1).pairs, 0.0);
        routing->DeleteModule();
    }
}

}  // namespace routing_fit_test
