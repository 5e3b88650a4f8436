// Irrigation and routing together, as the application wires them, on a
// 4 x 3 grid of 1 km2 cells: subbasin 10 the two western columns, drained
// by a channel into subbasin 20, the two eastern ones. The cells of the
// first three columns take water from surface water by a calendar event
// (2 mm an hour); the fourth column is not irrigated. Step after step, the
// water on the cells of each subbasin must be the water the routing booked
// from its river (no reservoirs here), also while the rivers fall dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "evapo/irrigate.h"
#include "frame/control_file.h"
#include "routing/abfluss.h"
#include "tables/irrigation_table.h"
#include "tests/support/flat_grids.h"
#include "tests/support/small_model.h"

namespace irrigation_exchange_test {

namespace {

constexpr int kColumns = 4;
constexpr int kRows = 3;

const std::string kRouting =
    "[routing_model]\n1       flow control parameter\n60      time interval [min]\n100 110 1 1     qmin qmax n "
    "subint\nqrouted.txt 2001\nobs.txt\n0       number column descriptors\n0       fit offset\n"
    "TG 20 (area = 12, factor = 1)\nOL 10 (k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, "
    "n_main = 30, n_flood = 20, slope = 0.001, length = 1400, area = 6.0)\nend of descriptions\n"
    "[output_interval]\n1\n1\n1       measure\n0\n";

class IrrigationWithRouting : public ::testing::Test {
protected:
    IrrigationWithRouting()
    {
        model.UseStatisticsRegistry();
        std::vector<int> codes(21, 0);
        codes[10] = 1;
        codes[20] = 2;
        model.UseZoneRanking(codes, {{0, 0, 0, 12.0, 0}, {6, 0, 10, 0.5, 6}, {6, 0, 20, 0.5, 6}});
        model.WorkInFolder();
        double** zones = Register("zonegrid_soilmodel", 10.0);
        double** codesGrid = Register("irrigation_codes", 1.0);
        for (int r = 1; r <= kRows; ++r) {
            zones[r][3] = zones[r][4] = 20.0;
            codesGrid[r][4] = 0.0;
        }
        Register("precipitation", 0.0);
        amounts = Register("irrigation_amounts", 0.0);
        Register("Max_Pumping", 100.0);
        Register("SB_1_grid", 0.3);
        Register("SBLOW_grid", 0.2);
        Register("SBHIGH_grid", 0.3);
        Register("ETR2ETP", 1.0);
        Register("root_depth1", 0.1);

        model.WriteControlFile(
            "[irrigation]\n1 flow control parameter\n60 time interval\n" + model.file("gw.stat") +
            " 2001 groundwater\n" + model.file("sw.stat") + " 2001 surface water\n" + kRouting +
            "[irrigation_table]\n1\n101 calendar 1 2 1.5 0.3\n1\n5 11 48\n");
        ControlFile file;
        file.Open(&model.log, model.settings.controlFileName);
        table = ReadIrrigationTableSection(&model.log, file, {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31});
        model.settings.irrigationTable = table.data();

        RoutingConstruction construction;
        construction.ranking = ZoneRankingView::Of(model.settings);
        construction.soilTimeStep = 60;
        construction.start = {2001, 5, 11, 0, 0};
        construction.readFlag = 2;  // no initialisation passes
        routing = std::make_unique<abflussmodellklasse>(model.settings, "routing_model", construction);
        routing->SetRunoffInput(runoffRows.data());
        routing->InitRouting();
        irrigation = std::make_unique<irrigationclass>(model.settings, "irrigation");
        routing->SetSurfaceWaterTable(irrigation->GetSurfaceWaterTable(), irrigation->GetSurfaceWaterDemand());
        irrigation->SetMaxIrrigation(routing->GetMaxIrrig(), routing->GetMaxIrrigFromReservoirs());
        irrigation->SetRoutingTarget(routing->GetRoutingTarget());
        irrigation->SetAbfrel(routing->GetAbfrel());
    }

    ~IrrigationWithRouting() override
    {
        irrigation->DeleteModule();
        routing->DeleteModule();
    }

    double** Register(const std::string& name, double fill)
    {
        double** grid = grids.NewGrid(fill);
        const int index = ++registered;
        model.table[index].gridName = name;
        model.table[index].fileName = name + ".asc";
        model.table[index].data = grid;
        return grid;
    }

    // [mm over the subbasin] The mean amount on the cells of columns
    // `first`..`first` + 1.
    double Applied(int first) const
    {
        double sum = 0.0;
        for (int r = 1; r <= kRows; ++r) sum += amounts[r][first] + amounts[r][first + 1];
        return sum / (2 * kRows);
    }

    testsupport::SmallModel model{testsupport::SmallGrid{kColumns, kRows, 0.0, 0.0, 1000.0, -9999.0}};
    testsupport::FlatGridStore grids{kRows, kColumns, 0};
    int registered = 0;
    double** amounts = nullptr;
    std::vector<IrrigationTableEntry> table;
    std::vector<double> runoff{0, 0, 0};  // [mm] of subbasins 10 and 20 in the step
    std::vector<double*> runoffRows{runoff.data()};
    std::unique_ptr<abflussmodellklasse> routing;
    std::unique_ptr<irrigationclass> irrigation;
};

// The rivers carry more than the cells ask, then less, then nothing, then
// more again: the cells get all they ask (2 mm over subbasin 10, 1 mm over
// 20, whose fourth column asks nothing) where
// the water held covers it, a share of it where not, nothing after a dry
// step; and in every step the water on the cells is the river water booked,
// to 1e-9 (before, the cells were given what the river had offered the
// step before, and a river that fell short of it owed the rest).
TEST_F(IrrigationWithRouting, TheCellsGetWhatTheRiverGivesEveryStep)
{
    const std::vector<std::vector<double>> rivers = {{3.6, 2.0}, {3.6, 2.0}, {0.5, 0.1}, {0.0, 0.0},
                                                     {0.0, 0.0}, {4.0, 3.0}, {1.0, 0.0}, {0.2, 0.0}};
    std::ostringstream steps;
    steps << "hour  applied 10  booked 10  applied 20  booked 20 [mm]\n";
    bool short10 = false;
    bool full10 = false;
    for (int hour = 0; hour < static_cast<int>(rivers.size()); ++hour) {
        runoff[1] = rivers[static_cast<size_t>(hour)][0];
        runoff[2] = rivers[static_cast<size_t>(hour)][1];
        irrigation->DoTimeStep(ModelDate{2001, 5, 11, hour, 0});
        const double applied10 = Applied(1);
        const double applied20 = Applied(3);
        routing->RunTimeStep(0, hour, 11, 5, 2001, 0, 1);
        const double booked10 = routing->IrrigationBooked(1);
        const double booked20 = routing->IrrigationBooked(2);
        steps << hour << "  " << applied10 << "  " << booked10 << "  " << applied20 << "  " << booked20 << "\n";
        EXPECT_NEAR(applied10, booked10, 1e-9 * std::max(applied10, 1e-12)) << steps.str();
        EXPECT_NEAR(applied20, booked20, 1e-9 * std::max(applied20, 1e-12)) << steps.str();
        EXPECT_LE(applied10, 2.0 + 1e-12) << steps.str();
        EXPECT_LE(applied20, 1.0 + 1e-12) << steps.str();
        // Held for the next step: never more than the cells asked for (the
        // river of the first step carries more).
        EXPECT_LE(routing->IrrigationHeld(1), 2.0 + 1e-12) << steps.str();
        EXPECT_LE(routing->IrrigationHeld(2), 1.0 + 1e-12) << steps.str();
        if (hour == 0) {
            EXPECT_NEAR(routing->IrrigationHeld(1), 2.0, 1e-12) << steps.str();
        }
        short10 = short10 || (applied10 > 0.0 && applied10 < 2.0 - 1e-9);
        full10 = full10 || applied10 > 2.0 - 1e-9;
        // Nothing held before the first step, nothing after a dry one.
        if (hour == 0 || hour == 4 || hour == 5) {
            EXPECT_EQ(applied10, 0.0) << steps.str();
        }
    }
    EXPECT_TRUE(short10) << steps.str();
    EXPECT_TRUE(full10) << steps.str();
}

}  // namespace

}  // namespace irrigation_exchange_test
