// The irrigation model on a basin of 2 x 4 cells: subbasin 1 the west half,
// subbasin 2 the east half, every cell of weight 1. The test registers the
// grids the unsaturated zone and the land-use parameters would, and plain
// arrays and records stand in for what routing and the unsaturated zone
// lend.
#include "evapo/irrigate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/river_exchange_record.h"
#include "tables/irrigation_table.h"
#include "tests/support/small_model.h"

namespace irrigate_test {

namespace {

using testsupport::CodeOf;
using testsupport::DiagLine;

constexpr int kRows = 2;
constexpr int kColumns = 4;

// A grid of the basin's size, rows 1..2, columns 0..4.
class TestGrid {
public:
    explicit TestGrid(double fill = 0.0) : values_(kRows + 1, std::vector<double>(kColumns + 1, fill)), rows_(kRows + 1)
    {
        for (int r = 0; r <= kRows; ++r) rows_[static_cast<size_t>(r)] = values_[static_cast<size_t>(r)].data();
    }
    double** data() { return rows_.data(); }
    double* operator[](int r) { return rows_[static_cast<size_t>(r)]; }
    void Fill(double value)
    {
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c) rows_[static_cast<size_t>(r)][c] = value;
    }

private:
    std::vector<std::vector<double>> values_;
    std::vector<double*> rows_;
};

// Rows of "[irrigation_table]" after their code: a calendar row with one
// event (May 11 unless given), a demand row of method 3 (suction 1.5 and
// 0.3 m) or 4 (the ETR/ETP ratio).
std::string Calendar(int origin, double amountPerDay, int month = 5, int day = 11)
{
    return "calendar 1 " + std::to_string(origin) + " 1.5 0.3\n1\n" + std::to_string(month) + " " +
           std::to_string(day) + " " + std::to_string(amountPerDay) + "\n";
}

std::string Demand(int method, int origin, double ratio = 0.0)
{
    const std::string values = method == 4 ? std::to_string(ratio) : "1.5 0.3";
    return "demand " + std::to_string(method) + " " + std::to_string(origin) + " " + values + "\n";
}

ModelDate Date(int month, int day, int hour = 0)
{
    return ModelDate{2001, month, day, hour, 0};
}

// The basin, its grids, the irrigation table and the lent arrays.
struct IrrigationBasin {
    testsupport::SmallModel model{testsupport::SmallGrid{kColumns, kRows, 0.0, 0.0, 1000.0, -9999.0}};
    std::map<std::string, std::unique_ptr<TestGrid>> grids;
    std::string tableText;
    std::vector<IrrigationTableEntry> table;
    std::unique_ptr<irrigationclass> irrigation;

    // Lent by routing: [0] water, [1] tracer 1.
    std::vector<double> river{0, 0, 0};
    std::vector<double> riverTracer{0, 0, 0};
    std::vector<double> reservoirs{0, 0, 0};
    double* riverArrays[2] = {river.data(), riverTracer.data()};
    std::vector<double> reservoirTracer{0, 0, 0};
    double* reservoirArrays[2] = {reservoirs.data(), reservoirTracer.data()};
    std::vector<int> targets0{0, 0, 0};
    std::vector<int> targets{0, 0, 0};
    std::vector<int> targets2{0, 0, 0};
    int* targetArrays[3] = {targets0.data(), targets.data(), targets2.data()};
    std::vector<double> abfrel{0, 0, 0};
    // Lent by the unsaturated zone.
    std::vector<RiverExchangeRecord> records = std::vector<RiverExchangeRecord>(3);

    IrrigationBasin()
    {
        model.UseStatisticsRegistry();
        // Subbasin 1 west, 2 east; 10 km2 in all, shares 0.5 each.
        model.UseZoneRanking({0, 1, 2}, {{0, 0, 1, 10.0, 0}, {4, 4, 1, 0.5, 4}, {4, 4, 2, 0.5, 4}});
        Register("[zone_grid]", 1.0);
        TestGrid& zones = Register("zonegrid_soilmodel", 1.0);
        for (int r = 1; r <= kRows; ++r) zones[r][3] = zones[r][4] = 2.0;
        Register("precipitation", 0.0);
        Register("irrigation_codes", 0.0);
        Register("irrigation_amounts", 0.0);
        Register("Max_Pumping", 100.0);
        Register("SB_1_grid", 0.18);
        Register("SBLOW_grid", 0.20);
        Register("SBHIGH_grid", 0.30);
        Register("ETR2ETP", 1.0);
        Register("root_depth1", 0.1);
    }

    TestGrid& Register(const std::string& name, double fill)
    {
        auto& grid = grids[name];
        grid = std::make_unique<TestGrid>(fill);
        const int index = static_cast<int>(grids.size());
        model.table[index].gridName = name;
        model.table[index].fileName = name + ".asc";
        model.table[index].data = grid->data();
        return *grid;
    }
    TestGrid& Grid(const std::string& name) { return *grids.at(name); }

    // The rows in table order, coded 101, 102, ...; cells take their row's
    // position by `codes` (row 1 then row 2, west to east), as the settings'
    // code check leaves them.
    void UseTable(const std::vector<std::string>& rows, const std::vector<int>& codes)
    {
        tableText = "[irrigation_table]\n" + std::to_string(rows.size()) + "\n";
        for (size_t i = 0; i < rows.size(); ++i) tableText += std::to_string(101 + i) + " " + rows[i];
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                Grid("irrigation_codes")[r][c] = codes[static_cast<size_t>((r - 1) * kColumns + c - 1)];
    }

    // Writes the control file and reads its irrigation table as the
    // settings do.
    void WriteControlFile(const std::string& section)
    {
        model.WriteControlFile(section + tableText);
        if (tableText.empty()) return;
        ControlFile file;
        file.Open(&model.log, model.settings.controlFileName);
        table = ReadIrrigationTableSection(&model.log, file, {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31});
        model.settings.irrigationTable = table.data();
    }

    std::string Section(int stepMinutes, int groundwaterCode = 2001, int surfaceCode = 2001) const
    {
        return "[irrigation]\n1 flow control parameter\n" + std::to_string(stepMinutes) + " time interval\n" +
               model.file("gw.stat") + " " + std::to_string(groundwaterCode) + " groundwater statistics\n" +
               model.file("sw.stat") + " " + std::to_string(surfaceCode) + " surface water statistics\n";
    }

    // Builds the module; with `lend` also hands it routing's arrays.
    void Build(int stepMinutes, bool lend = true, int groundwaterCode = 2001, int surfaceCode = 2001)
    {
        WriteControlFile(Section(stepMinutes, groundwaterCode, surfaceCode));
        irrigation = std::make_unique<irrigationclass>(model.settings, "irrigation");
        if (!lend) return;
        irrigation->SetRiverflowTable(records.data());
        irrigation->InitTracerStorage();
        irrigation->SetMaxIrrigation(riverArrays, reservoirArrays);
        irrigation->SetRoutingTarget(targetArrays);
        irrigation->SetAbfrel(abfrel.data());
    }

    ~IrrigationBasin()
    {
        if (irrigation) {
            irrigation->FreeTracers();
            irrigation->DeleteModule();
        }
    }
};

// ---- the routing's arrays

TEST(Irrigation, MissingRoutingArraysStopTheStartWhileOn)
{
    struct Case {
        std::string name;
        std::function<void(IrrigationBasin&)> call;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"maxirrig",
         [](IrrigationBasin& b) { b.irrigation->SetMaxIrrigation(nullptr, b.reservoirArrays); },
         "FATAL: if irrigation is modelled, also routing has to be modelled!\n(Adress of array maxirrig[] is NULL\n"},
        {"maxirrigFromReservoirs", [](IrrigationBasin& b) { b.irrigation->SetMaxIrrigation(b.riverArrays, nullptr); },
         "FATAL: if irrigation is modelled, also routing has to be modelled!\n(Adress of array "
         "maxirrigFromReservoirs[] is NULL\n"},
        {"routing-target", [](IrrigationBasin& b) { b.irrigation->SetRoutingTarget(nullptr); },
         "FATAL: if irrigation is modelled, also routing has to be modelled! \n(Adress of array routing-target is "
         "NULL)\n"},
        {"abfrel", [](IrrigationBasin& b) { b.irrigation->SetAbfrel(nullptr); },
         "FATAL: if irrigation is modelled, also routing has to be modelled! \n(Adress of array abfrel is NULL)\n"},
    };
    for (const Case& c : cases) {
        IrrigationBasin basin;
        basin.UseTable({Calendar(2, 20.0)}, {1, 1, 1, 1, 1, 1, 1, 1});
        basin.Build(1440, false);
        EXPECT_EQ(CodeOf([&] { c.call(basin); }), err::kIrrigationWithoutRouting) << c.name;
        // The log keeps the level, not the prefix.
        EXPECT_TRUE(basin.model.Logged(DiagLine(0, c.text.substr(7)))) << c.name;
    }
}

TEST(Irrigation, SwitchedOffAcceptsNoneAndDoesNothing)
{
    IrrigationBasin basin;
    basin.UseTable({Calendar(2, 20.0)}, {1, 1, 1, 1, 1, 1, 1, 1});
    basin.WriteControlFile("[irrigation]\n0 flow control parameter\n1440 time interval\n");
    basin.irrigation = std::make_unique<irrigationclass>(basin.model.settings, "irrigation");
    EXPECT_EQ(CodeOf([&] {
                  basin.irrigation->SetMaxIrrigation(nullptr, nullptr);
                  basin.irrigation->SetRoutingTarget(nullptr);
                  basin.irrigation->SetAbfrel(nullptr);
                  basin.irrigation->SetRiverflowTable(nullptr);
                  basin.irrigation->InitTracerStorage();
                  basin.irrigation->DoTimeStep(Date(5, 11));
              }),
              -1);
    EXPECT_EQ(basin.irrigation->GetSurfaceWaterTable(), nullptr);
    EXPECT_EQ(basin.Grid("precipitation")[1][1], 0.0);
}

// Switched on, but in routing-only mode, without the unsaturated zone's
// subbasins or with hydrologic response units: nothing is asked of routing,
// no table is lent and the step leaves precipitation alone.
TEST(Irrigation, StaysOffWithoutItsPartners)
{
    HruList units;
    units.push_back(std::make_unique<HydrologicResponseUnit>());
    units.push_back(std::make_unique<HydrologicResponseUnit>());
    const std::vector<std::pair<std::string, std::function<void(ModelSettings&)>>> cases = {
        {"routing only", [](ModelSettings& s) { s.routingOnly = true; }},
        {"unsaturated zone off", [](ModelSettings& s) { s.zoneCodes = nullptr; }},
        {"response units", [&units](ModelSettings& s) { s.hruList = &units; }},
    };
    for (const auto& [name, change] : cases) {
        IrrigationBasin basin;
        basin.UseTable({Calendar(2, 20.0)}, {1, 1, 1, 1, 1, 1, 1, 1});
        change(basin.model.settings);
        basin.Build(1440, false);
        EXPECT_EQ(CodeOf([&] {
                      basin.irrigation->SetMaxIrrigation(nullptr, nullptr);
                      basin.irrigation->SetRoutingTarget(nullptr);
                      basin.irrigation->SetAbfrel(nullptr);
                      basin.irrigation->DoTimeStep(Date(5, 11));
                  }),
                  -1)
            << name;
        EXPECT_EQ(basin.irrigation->GetSurfaceWaterTable(), nullptr) << name;
        EXPECT_EQ(basin.Grid("precipitation")[1][1], 0.0) << name;
        EXPECT_FALSE(basin.irrigation->GetControlFile().IsOpen()) << name;
    }
}

TEST(Irrigation, SettingsLinesAndGridsAreRequired)
{
    {
        IrrigationBasin basin;
        basin.model.WriteControlFile("[irrigation]\n1\n1440\ngw.stat 0\n");
        EXPECT_EQ(CodeOf([&] { irrigationclass(basin.model.settings, "irrigation"); }), err::kControlValue);
        EXPECT_TRUE(basin.model.Logged(
            DiagLine(0, "error in control file, Name des GWSTANDstatfiles fuer ; irrigationnot found!")));
    }
    {
        IrrigationBasin basin;
        basin.model.table[static_cast<int>(basin.grids.size())].gridName = "root_depth_other";
        basin.model.WriteControlFile(basin.Section(1440));
        EXPECT_EQ(CodeOf([&] { irrigationclass(basin.model.settings, "irrigation"); }), err::kGridRequired);
    }
}

// ---- amounts of a step

TEST(Irrigation, CalendarEventDailyAndHourly)
{
    struct Case {
        std::string name;
        int step;
        ModelDate date;
        double expected;
    };
    const std::vector<Case> cases = {
        {"daily, May 11", 1440, Date(5, 11), 20.0},
        {"hourly, May 11 00:00", 60, Date(5, 11, 0), 20.0 / 24.0},
        {"hourly, May 11 23:00", 60, Date(5, 11, 23), 20.0 / 24.0},
        {"daily, May 12", 1440, Date(5, 12), 0.0},
        {"hourly, May 12", 60, Date(5, 12, 5), 0.0},
    };
    for (const Case& c : cases) {
        IrrigationBasin basin;
        // Cell (1, 1) has code 0; all others the calendar row, surface water.
        basin.UseTable({Calendar(2, 20.0)}, {0, 1, 1, 1, 1, 1, 1, 1});
        basin.river = {0, 1000, 1000};
        basin.Grid("precipitation").Fill(1.5);
        basin.Build(c.step);
        basin.irrigation->DoTimeStep(c.date);
        TestGrid& amounts = basin.Grid("irrigation_amounts");
        TestGrid& rain = basin.Grid("precipitation");
        EXPECT_NEAR(amounts[2][4], c.expected, 1e-6) << c.name;
        EXPECT_NEAR(rain[2][4], 1.5 + c.expected, 1e-6) << c.name;
        EXPECT_EQ(amounts[1][1], 0.0) << c.name;
        EXPECT_EQ(rain[1][1], 1.5) << c.name;
        // The code-0 cell counts with 0 in both tables: 4 cells in each
        // subbasin, subbasin 1's surface sum of three cells only.
        const ZoneRecord* surface = basin.irrigation->GetSurfaceWaterTable();
        const ZoneRecord* ground = basin.irrigation->GetGroundwaterTable();
        EXPECT_EQ(surface[1].weightCount, 4.0) << c.name;
        EXPECT_EQ(ground[1].weightCount, 4.0) << c.name;
        EXPECT_NEAR(surface[1].weightedValueSum, 3 * c.expected, 1e-9) << c.name;
        EXPECT_EQ(ground[1].weightedValueSum, 0.0) << c.name;
    }
}

TEST(Irrigation, CodeZeroCellWritesZeroInBothFiles)
{
    IrrigationBasin basin;
    basin.UseTable({Calendar(1, 20.0)}, {0, 0, 1, 1, 0, 0, 1, 1});
    basin.Build(1440);
    basin.irrigation->DoTimeStep(Date(5, 11));
    basin.irrigation->FlushStatistics();
    const auto gw = testsupport::ReadLines(basin.model.file("gw.stat"));
    const auto sw = testsupport::ReadLines(basin.model.file("sw.stat"));
    ASSERT_EQ(gw.size(), 4u);
    ASSERT_EQ(sw.size(), 4u);
    // Subbasin 1 (code-0 cells only) 0, subbasin 2 20 mm from groundwater.
    EXPECT_EQ(gw[3], "2001\t 5\t11\t 0\t0.0000\t20.0000\t10.0000");
    EXPECT_EQ(sw[3], "2001\t 5\t11\t 0\t0.0000\t0.0000\t0.0000");
    EXPECT_EQ(gw[1], "irrigation_submodel:irrigation water amount from groundwater [mm]");
    EXPECT_EQ(sw[1], "irrigation_submodel:irrigation water amount from  surface water [mm]");
}

TEST(Irrigation, GroundwaterDemandCappedByPumping)
{
    IrrigationBasin basin;
    basin.UseTable({Demand(3, 1)}, {1, 0, 0, 0, 0, 0, 0, 0});
    basin.Grid("Max_Pumping").Fill(8.0);
    basin.Build(1440);
    basin.irrigation->DoTimeStep(Date(5, 11));
    EXPECT_DOUBLE_EQ(basin.Grid("irrigation_amounts")[1][1], 8.0);
    EXPECT_DOUBLE_EQ(basin.Grid("precipitation")[1][1], 8.0);
    EXPECT_DOUBLE_EQ(basin.irrigation->GetGroundwaterTable()[1].weightedValueSum, 8.0);
    EXPECT_DOUBLE_EQ(basin.irrigation->GetSurfaceWaterTable()[1].weightedValueSum, 0.0);
}

// The unsaturated zone clears the amounts after each step; demand events
// run on with the amount the module set before.
TEST(Irrigation, DemandEventRunsOverStepsTheSoilModelClears)
{
    struct Step {
        double soilWater;
        double expected;
    };
    struct Case {
        std::string name;
        int method;
        int stepMinutes;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"suction, hourly", 3, 60, {{0.18, 0.5}, {0.25, 0.5}, {0.30, 0.0}}},
        {"suction, daily", 3, 1440, {{0.18, 12.0}, {0.25, 0.0}}},
        {"ratio, hourly", 4, 60, {{0.18, 0.5}, {0.25, 0.5}, {0.30, 0.0}}},
    };
    for (const Case& c : cases) {
        IrrigationBasin basin;
        basin.UseTable({Demand(c.method, 1, 0.6)}, {1, 0, 0, 0, 0, 0, 0, 0});
        basin.Grid("ETR2ETP").Fill(0.5);
        basin.Build(c.stepMinutes);
        int hour = 0;
        for (const Step& s : c.steps) {
            basin.Grid("SB_1_grid")[1][1] = s.soilWater;
            // The ratio stays low in the first step only.
            if (c.method == 4 && hour > 0) basin.Grid("ETR2ETP")[1][1] = 0.7;
            basin.irrigation->DoTimeStep(Date(5, 11, hour));
            EXPECT_NEAR(basin.Grid("irrigation_amounts")[1][1], s.expected, 1e-12) << c.name << " step " << hour + 1;
            basin.Grid("irrigation_amounts").Fill(0.0);  // the unsaturated zone's step
            ++hour;
        }
    }
}

// ---- the surface-water balance

// Subbasin 1: two surface cells asking 20 mm, two groundwater cells 6 mm
// (mean surface demand 10 mm); subbasin 2: four surface cells of 4 mm.
// Subbasin 2 drains into 1; rivers offer 6 and 20 mm, no reservoirs.
void ShortRiverBasin(IrrigationBasin& basin, int groundwaterCode = 2001, int surfaceCode = 2001)
{
    basin.UseTable({Calendar(2, 480.0), Calendar(1, 144.0), Calendar(2, 96.0)}, {1, 2, 3, 3, 1, 2, 3, 3});
    basin.targets = {0, 0, 1};
    basin.river = {0, 6.0, 20.0};
    basin.records[1].flowm3s = 20.0;
    basin.records[1].catchment_area = 10.0;
    basin.records[1].stretch = 1;
    basin.records[2].flowm3s = 30.0;
    basin.records[2].catchment_area = 5.0;
    basin.records[2].stretch = 2;
    basin.Build(60, true, groundwaterCode, surfaceCode);
}

TEST(Irrigation, ShortRiverScalesSurfaceWaterAndBooksUpstreamFirst)
{
    for (const auto& [gwCode, swCode] : std::vector<std::pair<int, int>>{{2001, 2001}, {0, 0}}) {
        const std::string name = "codes " + std::to_string(gwCode);
        IrrigationBasin basin;
        ShortRiverBasin(basin, gwCode, swCode);
        basin.irrigation->DoTimeStep(Date(5, 11, 3));

        EXPECT_NEAR(basin.records[1].flowm3s, 6.1111, 1e-4) << name;
        EXPECT_NEAR(basin.records[1].flow_mm[0], 2.2, 1e-9) << name;
        EXPECT_NEAR(basin.records[2].flowm3s, 24.4444, 1e-4) << name;
        EXPECT_NEAR(basin.records[2].flow_mm[0], 17.6, 1e-9) << name;
        EXPECT_NEAR(basin.river[1], 0.6, 1e-12) << name;
        EXPECT_NEAR(basin.river[2], 1.0, 1e-12) << name;

        TestGrid& amounts = basin.Grid("irrigation_amounts");
        TestGrid& rain = basin.Grid("precipitation");
        for (int r = 1; r <= kRows; ++r) {
            EXPECT_NEAR(amounts[r][1], 12.0, 1e-12) << name;  // 0.6 of 20 mm
            EXPECT_NEAR(amounts[r][2], 6.0, 1e-12) << name;  // groundwater: all of it
            EXPECT_NEAR(amounts[r][3], 4.0, 1e-12) << name;
            EXPECT_NEAR(rain[r][1], 12.0, 1e-12) << name;
            EXPECT_NEAR(rain[r][2], 6.0, 1e-12) << name;
            for (int c = 1; c <= kColumns; ++c) {
                EXPECT_FALSE(std::isnan(amounts[r][c])) << name;
                EXPECT_FALSE(std::isnan(rain[r][c])) << name;
            }
        }
        // The surface-water table after the rescale.
        const ZoneRecord* surface = basin.irrigation->GetSurfaceWaterTable();
        EXPECT_NEAR(surface[1].weightedValueSum, 24.0, 1e-12) << name;
        EXPECT_NEAR(surface[2].weightedValueSum, 16.0, 1e-12) << name;
        EXPECT_EQ(surface[1].weightCount, 4.0) << name;
        EXPECT_NEAR(basin.irrigation->GetGroundwaterTable()[1].weightedValueSum, 12.0, 1e-12) << name;
        EXPECT_EQ(basin.reservoirs[1], 0.0) << name;
        for (int k = 0; k <= 2; ++k) {
            for (const ZoneRecord& r : {surface[k], basin.irrigation->GetGroundwaterTable()[k]}) {
                EXPECT_FALSE(std::isnan(r.weightedValueSum) || std::isnan(r.weightedAreaSum)) << name;
            }
            EXPECT_FALSE(std::isnan(basin.records[k].flowm3s) || std::isnan(basin.records[k].flow_mm[0])) << name;
            EXPECT_FALSE(std::isnan(basin.river[k]) || std::isnan(basin.reservoirs[k])) << name;
        }
    }
}

TEST(Irrigation, ReservoirsCoverTheDemand)
{
    IrrigationBasin basin;
    // Subbasin 1 asks nothing; subbasin 2's four cells 6 mm each.
    basin.UseTable({Calendar(2, 144.0)}, {0, 0, 1, 1, 0, 0, 1, 1});
    basin.reservoirs = {0, 0, 10.0};
    basin.river = {0, 5.0, 20.0};
    basin.records[2].flowm3s = 30.0;
    basin.records[2].catchment_area = 5.0;
    basin.records[2].stretch = 2;
    basin.Build(60);
    basin.irrigation->DoTimeStep(Date(5, 11, 3));
    EXPECT_EQ(basin.records[2].flowm3s, 30.0);  // no river withdrawal
    EXPECT_EQ(basin.river[2], 1.0);             // q = 1
    EXPECT_EQ(basin.reservoirs[2], 6.0);        // they release what the cells get
    EXPECT_DOUBLE_EQ(basin.Grid("irrigation_amounts")[1][3], 6.0);
}

// Subbasin 2 (the east 2 x 2 cells) asks 6 mm in every cell from surface
// water; what its cells get is what the reservoirs release (their offer
// becomes that part) and the river gives, never more than both offer.
TEST(Irrigation, SupplySharedAmongTheCellsWhenShort)
{
    struct Case {
        const char* name;
        double reservoir, river;
        double part, taken;  // f and E [mm over the subbasin]
    };
    const std::vector<Case> cases = {
        {"empty river, no reservoir", 0.0, 0.0, 0.0, 0.0},
        {"a trace of reservoir water", 0.043, 0.0, 0.043, 0.0},
        {"reservoir and river", 2.0, 3.0, 2.0, 3.0},
        {"river short, no reservoir", 0.0, 1.5, 0.0, 1.5},
        {"full reservoir", 100.0, 5.0, 6.0, 0.0},
    };
    for (const Case& c : cases) {
        IrrigationBasin basin;
        basin.UseTable({Calendar(2, 144.0)}, {0, 0, 1, 1, 0, 0, 1, 1});
        basin.reservoirs = {0, 0, c.reservoir};
        basin.river = {0, 0, c.river};
        basin.records[2].flowm3s = 30.0;
        basin.records[2].catchment_area = 5.0;
        basin.records[2].stretch = 2;
        basin.Build(60);
        basin.irrigation->DoTimeStep(Date(5, 11, 3));

        TestGrid& amounts = basin.Grid("irrigation_amounts");
        double applied = 0.0;
        for (int r = 1; r <= kRows; ++r) {
            EXPECT_EQ(amounts[r][1], 0.0) << c.name;
            EXPECT_NEAR(amounts[r][3], amounts[r][4], 1e-15) << c.name;  // shared alike
            applied += amounts[r][3] + amounts[r][4];
        }
        // [mm over the subbasin] on the cells = released + taken.
        EXPECT_NEAR(applied / 4.0, c.part + c.taken, 1e-12) << c.name;
        EXPECT_LE(applied / 4.0, c.reservoir + c.river + 1e-12) << c.name;
        EXPECT_NEAR(basin.reservoirs[2], c.part, 1e-15) << c.name;
        // The river record lost E over the subbasin's 5 km2 in an hour.
        EXPECT_NEAR(basin.records[2].flowm3s, 30.0 - c.taken * 5.0 / 3.6, 1e-12) << c.name;
        const ZoneRecord* surface = basin.irrigation->GetSurfaceWaterTable();
        EXPECT_NEAR(surface[2].weightedValueSum / surface[2].weightedAreaSum, c.part + c.taken, 1e-12) << c.name;
    }
}

TEST(Irrigation, RoutingTargetCycleFails)
{
    IrrigationBasin basin;
    ShortRiverBasin(basin);
    basin.targets = {0, 2, 1};
    EXPECT_EQ(CodeOf([&] { basin.irrigation->DoTimeStep(Date(5, 11, 3)); }), err::kIrrigationRoutingCycle);
    EXPECT_TRUE(
        basin.model.Logged(DiagLine(0, "routing targets of subbasin 1 form a cycle in irrigation")));
}

TEST(Irrigation, SurfaceWaterTableHoldsTheStepWhateverRoutingLeft)
{
    IrrigationBasin basin;
    basin.UseTable({Calendar(2, 96.0)}, {1, 1, 1, 1, 0, 0, 1, 1});
    basin.river = {0, 100.0, 100.0};
    basin.Build(60);
    ZoneRecord* table = basin.irrigation->GetSurfaceWaterTable();
    ASSERT_NE(table, nullptr);
    for (int step = 0; step < 2; ++step) {
        basin.river = {0, 100.0, 100.0};  // routing's offer of the step
        basin.irrigation->DoTimeStep(Date(5, 11, step));
        // Routing rewrites the second field (and worse) during its step.
        for (int k = 0; k <= 2; ++k) {
            table[k].weightCount = 77.0;
            table[k].weightedValueSum = -5.0;
            table[k].weightedAreaSum = 99.0;
        }
    }
    basin.river = {0, 100.0, 100.0};
    basin.irrigation->DoTimeStep(Date(5, 11, 2));
    struct Expected {
        double count, sum, code, share, area;
    };
    const std::vector<Expected> expected = {
        {0.0, 0.0, 1.0, 10.0, 0.0},  // record 0: the total area [km2]
        {4.0, 2 * 4.0, 1.0, 0.5, 4.0},
        {4.0, 4 * 4.0, 2.0, 0.5, 4.0},
    };
    for (int k = 0; k <= 2; ++k) {
        const Expected& e = expected[static_cast<size_t>(k)];
        EXPECT_EQ(table[k].weightCount, e.count) << k;
        EXPECT_NEAR(table[k].weightedValueSum, e.sum, 1e-12) << k;
        EXPECT_EQ(table[k].zoneCode, e.code) << k;
        EXPECT_EQ(table[k].areaShare, e.share) << k;
        EXPECT_EQ(table[k].weightedAreaSum, e.area) << k;
    }
}

// ---- tracers

// Pumped groundwater takes the soil model's value of the pumped water when
// it gives one (then its saturated layers lose just that), else the
// storage's.
TEST(Irrigation, TracerConcentrationOfTheWaterReachingTheGround)
{
    for (const bool pumpedGrid : {false, true}) {
        SCOPED_TRACE(pumpedGrid ? "the soil's pumped value" : "the soil's storage");
        IrrigationBasin basin;
        // Row 1: groundwater, surface water, origin 3, code 0; row 2 no irrigation.
        basin.UseTable({Calendar(1, 24.0), Calendar(2, 24.0), Calendar(3, 24.0)}, {1, 2, 3, 0, 0, 0, 0, 0});
        basin.river = {0, 100.0, 100.0};
        basin.riverTracer = {0, 7.0, 7.0};
        // Subbasin 1's 6 mm of surface water: 3 from its reservoirs at 11, 3
        // from its river at 7.
        basin.reservoirs = {0, 3.0, 0};
        basin.reservoirTracer = {0, 11.0, 0};
        basin.Grid("precipitation").Fill(3.0);
        basin.Register("concflux_tracer_1_input", 2.0);
        basin.Register("concstor_tracer_1_unsatzon_model", 5.0);
        if (pumpedGrid) basin.Register("_CONC_PUMPED_1_", 4.0);
        const double groundwater = pumpedGrid ? 4.0 : 5.0;
        std::vector<TracerSettings> tracers(2);
        tracers[1].name = "chl";
        tracers[1].path = basin.model.file("");
        tracers[1].statext = "sta";
        tracers[1].gridext = "asc";
        basin.Build(1440, false);
        int error = 0;
        basin.irrigation->InitTracers(error, 1, tracers.data(), basin.model.registry.data(),
                                      kStatisticsRegistryCapacity);
        ASSERT_EQ(error, 0);
        basin.irrigation->SetRiverflowTable(basin.records.data());
        basin.irrigation->InitTracerStorage();
        basin.irrigation->SetMaxIrrigation(basin.riverArrays, basin.reservoirArrays);
        basin.irrigation->SetRoutingTarget(basin.targetArrays);
        basin.irrigation->SetAbfrel(basin.abfrel.data());
        basin.irrigation->DoTimeStep(Date(5, 11));

        const int fluxIndex = [&] {
            for (int i = 1; i < 1000; ++i) {
                if (basin.model.table[i].gridName == std::optional<std::string>("concflux_tracer_1_irrigation")) {
                    return i;
                }
            }
            return 0;
        }();
        ASSERT_GT(fluxIndex, 0);
        double** c = basin.model.table[fluxIndex].data;
        // P = 3 at input concentration 2, I = 24.
        EXPECT_NEAR(c[1][1], (2.0 * 3.0 + groundwater * 24.0) / 27.0, 1e-12);
        EXPECT_NEAR(c[1][2], (2.0 * 3.0 + 9.0 * 24.0) / 27.0, 1e-12);  // surface water: reservoir and river mixed
        // Other origins: water from outside without tracer.
        EXPECT_NEAR(c[1][3], 2.0 * 3.0 / 27.0, 1e-12);
        EXPECT_EQ(c[1][4], 2.0);  // no irrigation: the rain's
        EXPECT_DOUBLE_EQ(basin.Grid("precipitation")[1][3], 27.0);

        // The rain's tracer entered here, the groundwater's and the rivers'
        // came from the soil and the rivers, all of it was given with the
        // water reaching the ground; nothing stays.
        const TracerMass mass = basin.irrigation->ReportTracerMass(1);
        constexpr double kCubicMetresPerMm = 1000.0 * 1000.0 / 1000.0;
        double given = 0.0;
        for (int r = 1; r <= kRows; ++r) {
            for (int col = 1; col <= kColumns; ++col) given += basin.Grid("precipitation")[r][col] * c[r][col];
        }
        EXPECT_NEAR(mass.entered, kRows * kColumns * 3.0 * 2.0 * kCubicMetresPerMm, 1e-9);
        EXPECT_NEAR(mass.received, (groundwater * 24.0 + 9.0 * 24.0) * kCubicMetresPerMm, 1e-9);
        EXPECT_NEAR(mass.given, given * kCubicMetresPerMm, 1e-9);
        EXPECT_NEAR(mass.given, mass.entered + mass.received, 1e-9);
        EXPECT_EQ(mass.held, 0.0);
        EXPECT_EQ(basin.irrigation->ReportTracerMass(1).given, 0.0);  // the sums start anew
    }
}

}  // namespace

}  // namespace irrigate_test
