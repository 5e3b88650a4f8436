// The soil model's water account on the strip of make_example_basin
// --topmodel-strip stepped in the process: what it books per step and
// subbasin against what its stores hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/basin_water_account.h"
#include "frame/grid_table.h"
#include "frame/subbasin_runoff.h"
#include "frame/water_account.h"
#include "tests/topmodel/topmodel_strip.h"

namespace bodenmod_account_test {

using testsupport::ReplaceFirst;
using topmodelstrip::kGridHeader;
using topmodelstrip::Strip;
using topmodelstrip::TestGrid;

ModelDate Hour(int hour) { return ModelDate{2020, 1, 1, hour % 24, 0}; }

// The strip's soil model with an account of its part alone, the
// precipitation as its water input, a snow cover (the snow share), the
// runoff record and, with an ice cell, the snow model's glacier field.
struct AccountedStrip {
    explicit AccountedStrip(const std::function<void(Strip&)>& variant)
    {
        strip.beforeSoil = [&] {
            snow.Enter(strip.table, "snowstorage_solid");
            if (!ice.empty()) iceGrid.Enter(strip.table, "ice_firn");
        };
        if (variant) variant(strip);
    }
    void Build()
    {
        for (std::size_t c = 1; c <= ice.size(); ++c) iceGrid.cells[c] = ice[c - 1];
        ASSERT_EQ(strip.Build(), -1) << strip.console.str();
        precipitation.Enter(strip.table, "precipitation");
        strip.soil->SelectWaterInputGrid(false);
        record = std::make_unique<SubbasinRunoff>(0, strip.soil->GetZoneRanking().zoneCount);
        strip.soil->SetRunoffRecord(*record);
        record->Claim(SubbasinRunoff::kGlacier, "snow_model", nullptr);
        account = std::make_unique<WaterAccount>(
            MakeBasinWaterCells(strip.table, strip.common, &strip.soil->GetZoneRanking()),
            std::vector<std::string>{waterpart::kSoil});
        book = account->Find(waterpart::kSoil);
        strip.soil->SetWaterAccount(account.get());
        Take();
    }
    // The step's flows and the held now, per subbasin 0..2 [m3].
    void Take()
    {
        before = held;
        book->ClearHeld();
        strip.soil->HoldWater();
        book->Take(flows, held);
    }
    double Area(int s) const { return account->Cells().zoneArea[static_cast<std::size_t>(s)]; }

    Strip strip;
    std::vector<double> ice;  // ice_firn of the five cells; empty: no grid
    TestGrid iceGrid;
    TestGrid snow;
    TestGrid precipitation;
    std::unique_ptr<SubbasinRunoff> record;
    std::unique_ptr<WaterAccount> account;
    WaterBook* book = nullptr;
    std::vector<WaterFlows> flows;
    std::vector<double> held, before;
};

void WithFlowTimes(Strip& strip)
{
    strip.Write("flow.asc", kGridHeader + "100 3700 7300 0 5000\n");
    strip.control = ReplaceFirst(strip.control, "4       number of standard grids",
                                 "5       number of standard grids\nflow.asc flow_times 0");
}

// Random rain, snow covers and glacier runoff for 200 hours, and the real
// evapotranspiration's share of the soil storage taken and booked as the
// evapotranspiration model books it: in every step each subbasin's held
// changes by its flows, to 1e-9 of the water that came in (or 1e-9 mm).
TEST(TopmodelAccount, EveryStepClosesPerSubbasin)
{
    struct Case {
        const char* name;
        std::function<void(Strip&)> variant;
        std::vector<double> ice;
    };
    const std::string infiltration =
        "[infiltration_model]\n1       flow control parameter\n60      time interval [min]\n"
        "infex.grd\n0\ninfex.stat 2001\nsatm.grd\n0\n0.2\n";
    const auto infiltrationOn = [&](Strip& strip) {
        strip.control = ReplaceFirst(strip.control,
                                     "[infiltration_model]\n0       flow control parameter (0 = off)\n"
                                     "60      time interval [min]\n",
                                     infiltration);
    };
    const std::vector<Case> cases = {
        {"method 2 with travel-time zones", WithFlowTimes, {}},
        {"method 1",
         [](Strip& strip) {
             strip.control = ReplaceFirst(strip.control, "2       method: with the delayed base-flow storage",
                                          "1       method");
         },
         {}},
        {"infiltration ahead", infiltrationOn, {}},
        {"an ice cell in each subbasin with zones",
         [&](Strip& strip) {
             WithFlowTimes(strip);
             infiltrationOn(strip);
         },
         {0, 1, 0, 0, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountedStrip s(c.variant);
        s.ice = c.ice;
        s.Build();
        if (HasFatalFailure()) return;
        const std::vector<double> nFK = s.strip.Cells("available_soil_moisture");
        const int soilStorage = s.strip.table.FindByGridName("soil_storage");
        std::mt19937 random(31);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        double cameIn = 0.0;
        for (int step = 0; step < 200; ++step) {
            SCOPED_TRACE(step);
            for (int col = 1; col <= 5; ++col) {
                const std::size_t k = static_cast<std::size_t>(col);
                const double r = uniform(random);
                s.precipitation.cells[k] = r < 0.5 ? 0.0 : 30.0 * (r - 0.5);
                s.snow.cells[k] = 20.0 * uniform(random);
                const bool soilCell = c.ice.empty() || c.ice[k - 1] <= 0.0;
                if (!soilCell) continue;
                const double taken = std::min(0.3 * uniform(random), s.strip.table[soilStorage].data[1][col] * nFK[k - 1]);
                s.strip.table[soilStorage].data[1][col] -= taken / nFK[k - 1];
                s.book->Add(WaterFlow::kEvaporated, 1, col, taken);
            }
            s.record->Rows(SubbasinRunoff::kGlacier)[0][1] = 5.0 * uniform(random);
            s.record->Rows(SubbasinRunoff::kGlacier)[0][2] = 5.0 * uniform(random);
            s.strip.soil->RunTimeStep(Hour(step));
            s.Take();
            for (int zone = 1; zone <= 2; ++zone) {
                const std::size_t z = static_cast<std::size_t>(zone);
                const WaterFlows& f = s.flows[z];
                const double mm = 1000.0 / s.Area(zone);
                const double in = (f[WaterFlow::kEntered] + f[WaterFlow::kReceived]) * mm;
                cameIn += in;
                const double residual = (f.Net() - (s.held[z] - s.before[z])) * mm;
                ASSERT_LE(std::fabs(residual), 1e-9 * std::max(in, 1.0)) << "subbasin " << zone;
                // The soil gives the record's total, receives the glacier
                // field where it has ice.
                EXPECT_NEAR(f[WaterFlow::kGiven] * mm, s.record->Rows(SubbasinRunoff::kTotal)[0][z], 1e-12);
                const bool glacier = !c.ice.empty();
                EXPECT_NEAR(f[WaterFlow::kReceived] * mm, glacier ? s.record->Rows(SubbasinRunoff::kGlacier)[0][z] : 0.0,
                            1e-12);
            }
        }
        EXPECT_GT(cameIn, 1000.0);
    }
}

// The precipitation of every cell enters through the soil model, the ice
// cell's too: it runs off directly.
TEST(TopmodelAccount, ThePrecipitationOfSoilAndIceCellsEnters)
{
    AccountedStrip s({});
    s.ice = {0, 1, 0, 0, 0};
    s.Build();
    if (HasFatalFailure()) return;
    for (int col = 1; col <= 5; ++col) s.precipitation.cells[static_cast<std::size_t>(col)] = 12.0;
    s.strip.soil->RunTimeStep(Hour(0));
    s.Take();
    for (int zone = 1; zone <= 2; ++zone) {
        SCOPED_TRACE(zone);
        const WaterFlows& f = s.flows[static_cast<std::size_t>(zone)];
        EXPECT_NEAR(f[WaterFlow::kEntered] * 1000.0 / s.Area(zone), 12.0, 1e-12);
        EXPECT_EQ(f[WaterFlow::kEvaporated], 0.0);
        EXPECT_EQ(f[WaterFlow::kLeft], 0.0);
    }
    EXPECT_EQ(s.strip.Cells("directflow")[1], 12.0);
}

}  // namespace bodenmod_account_test
