// expokorrklasse on the small model (4 rows x 3 columns of 1 m, one zone,
// latitude 47, longitude 15, meridian 15): the settings it reads, the grids
// it registers and releases, its period, the hand-over switch, the copy of
// the temperature for long steps, and the temperature correction of night,
// shaded, overcast and sunny cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "evapo/expokorr.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "tests/support/small_model.h"

namespace expokorr_test {

namespace {

// A grid of the small model, rows 1..4, columns 0..3, as a row table.
struct TestGrid {
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    explicit TestGrid(double value = 0.0) : cells(5, std::vector<double>(4, value))
    {
        for (auto& row : cells) rows.push_back(row.data());
    }
    double** data() { return rows.data(); }
    // In place: the grid table keeps pointing at these rows.
    void Fill(double value)
    {
        for (auto& row : cells) std::fill(row.begin(), row.end(), value);
    }
};

struct Fixture {
    testsupport::SmallModel model;
    TestGrid zone{1.0}, elevation, slope, aspect, temperature{15.0}, sunshine{0.5};

    // Grid-table entries: 1 zone, 2 elevation, 3 slope, 4 aspect, then the
    // temperature and the sunshine when asked for.
    explicit Fixture(int stepMinutes, const std::string& settings, bool withTemperature = true,
                     bool withSunshine = false)
    {
        model.UseZoneRanking({0, 1}, {{}, {12, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        model.settings.latitude = 47;
        model.settings.longitude = 15;
        model.settings.referenceMeridian = 15;
        model.settings.timeShift = 0;
        model.WriteControlFile("[radiation_correction]\n" + settings.substr(0, settings.find('\n') + 1) +
                               std::to_string(stepMinutes) + "\n" + settings.substr(settings.find('\n') + 1));
        model.WorkInFolder();
        int index = 1;
        Put(index++, gridname::kZoneGrid, zone);
        Put(index++, gridname::kElevationModel, elevation);
        Put(index++, gridname::kSlopeAngle, slope);
        Put(index++, gridname::kSlopeAspect, aspect);
        if (withTemperature) Put(index++, inputname::kTemperature, temperature);
        if (withSunshine) Put(index++, gridname::kSunshineDuration, sunshine);
    }
    void Put(int index, const char* name, TestGrid& grid)
    {
        GridEntry& e = model.table[index];
        e.fileName = name;
        e.gridName = name;
        e.data = grid.data();
        e.firstRow = 1;
        e.lastRow = 4;
    }
    std::unique_ptr<expokorrklasse> Make(int& error)
    {
        std::unique_ptr<expokorrklasse> made;
        const int code = testsupport::CodeOf(
            [&] { made = std::make_unique<expokorrklasse>(model.settings, modulename::kRadiationCorrection); });
        error = code == -1 ? 0 : code;
        return made;
    }
    std::unique_ptr<expokorrklasse> Make()
    {
        int error = 0;
        auto made = Make(error);
        EXPECT_EQ(error, 0);
        return made;
    }
    double** Grid(const char* name)
    {
        const int index = model.table.Find(name, false);
        return index > 0 ? model.table[index].data : nullptr;
    }
};

// Settings: switch, then the ten values after the time interval.
std::string Settings(int flowControl, int method, int period = 1, int subSteps = 1, double scaling = 2.0)
{
    return std::to_string(flowControl) + "\n" + std::to_string(method) + "\ntk.asc\n0\n" + std::to_string(scaling) +
           "\nex.asc\n0\nsh.asc\n0\n" + std::to_string(period) + "\n" + std::to_string(subSteps) + "\n";
}

ModelDate At(int day, int hour) { return ModelDate{2021, 6, day, hour, 0}; }

TEST(RadiationCorrection, MethodsOutsideOneToFourAreTwo)
{
    for (const int method : {0, 5, -3, 2}) {
        Fixture f(60, Settings(1, method));
        auto module = f.Make();
        EXPECT_EQ(module->GetMethod(), expokorr::Method::ShadowsAndTemperature) << method;
        EXPECT_NE(f.Grid(gridname::kCorrectedTemperature), nullptr) << method;
    }
    Fixture f(60, Settings(1, 3));
    auto module = f.Make();
    EXPECT_EQ(f.Grid(gridname::kCorrectedTemperature), nullptr);
    EXPECT_NE(f.Grid(gridname::kShadow), nullptr);
}

TEST(RadiationCorrection, RegistersInFreeEntriesAndReleasesThem)
{
    Fixture f(1440, Settings(1, 2));
    auto module = f.Make();
    // Entries 1..5 are taken: the module's grids follow in the order made.
    EXPECT_EQ(f.model.table.Find(modulename::kRadiationCorrection, false), 6);
    EXPECT_EQ(f.model.table.Find(gridname::kShadow, false), 7);
    EXPECT_EQ(f.model.table.Find(gridname::kIeffMax, false), 8);
    EXPECT_EQ(f.model.table.Find(gridname::kCorrectedTemperature, false), 9);
    EXPECT_EQ(f.model.table.Find(gridname::kTemperatureNight, false), 10);
    EXPECT_EQ(*f.model.table[6].fileName, "ex.asc");
    EXPECT_EQ(*f.model.table[10].fileName, "$$temperature_night$$");
    EXPECT_EQ(module->GetCorrectedRadiation(), f.model.table[6].data);
    module->DeleteModule();
    for (int index = 6; index <= 10; ++index) EXPECT_FALSE(f.model.table[index].fileName.has_value()) << index;
    EXPECT_TRUE(f.model.Logged(testsupport::DiagLine(4, "deleting module radiation_correction")));
}

TEST(RadiationCorrection, RefusesFewerThanOneSubStepAndMissingGrids)
{
    Fixture none(60, Settings(1, 2, 1, 0));
    int error = 0;
    none.Make(error);
    EXPECT_EQ(error, 17);
    EXPECT_TRUE(none.model.Logged(
        testsupport::DiagLine(0, "number of splittings for radiation_correction must be 1 or more (read: 0)")));

    Fixture missing(60, Settings(1, 2));
    missing.model.table[4] = GridEntry{};  // no slope_aspect
    missing.Make(error);
    EXPECT_EQ(error, 33);

    // A missing section is the control-file error.
    Fixture absent(60, Settings(1, 2));
    absent.model.WriteControlFile("[evapotranspiration]\n0\n60\n");
    absent.Make(error);
    EXPECT_EQ(error, 17);

    // In routing-only mode the module is off, whatever its switch.
    Fixture routing(60, Settings(1, 2));
    routing.model.settings.routingOnly = true;
    auto inactive = routing.Make(error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(inactive->IsActive());
    EXPECT_EQ(routing.Grid(modulename::kRadiationCorrection), nullptr);

    // Switched off, nothing is bound and nothing is registered.
    Fixture off(60, Settings(0, 2));
    off.model.table[4] = GridEntry{};
    auto module = off.Make(error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(off.Grid(modulename::kRadiationCorrection), nullptr);
    EXPECT_EQ(module->GetCorrectedRadiation(), nullptr);
}

TEST(RadiationCorrection, SwitchTwoRunsButHandsNothingOver)
{
    Fixture f(60, Settings(2, 4));
    f.slope.Fill(30.0);
    f.aspect.Fill(180.0);
    auto module = f.Make();
    EXPECT_EQ(module->GetCorrectedRadiation(), nullptr);
    module->DoTimeStep(At(21, 12));
    EXPECT_GT(f.Grid(modulename::kRadiationCorrection)[2][2], 1.0);
}

TEST(RadiationCorrection, TemperatureNightOnlyForLongStepsWithATemperature)
{
    struct Case {
        int stepMinutes;
        int flowControl;
        bool temperature;
        bool exists;
    };
    const Case cases[] = {{720, 1, true, false},   {720, 0, true, false},   {720, 1, false, false},
                          {720, 0, false, false},  {1440, 1, true, true},   {1440, 0, true, true},
                          {1440, 1, false, false}, {1440, 0, false, false}};
    for (const Case& c : cases) {
        Fixture f(c.stepMinutes, Settings(c.flowControl, 2), c.temperature);
        auto module = f.Make();
        const std::string what = std::to_string(c.stepMinutes) + " min, switch " + std::to_string(c.flowControl) +
                                 (c.temperature ? ", temperature" : ", no temperature");
        double** copy = f.Grid(gridname::kTemperatureNight);
        EXPECT_EQ(copy != nullptr, c.exists) << what;
        if (copy == nullptr) continue;
        f.temperature.cells[3][2] = 4.5;
        module->DoTimeStep(At(21, 12));
        EXPECT_EQ(copy[3][2], 4.5) << what;
    }
}

// Response units: cell (3, 1) is a member of unit 1 (master (1, 1), flat)
// and (4, 3) of unit 2 (master (2, 3), 30 deg facing south); their own
// slopes (60 deg east and north) and temperatures are not used. Daily steps
// (the copy of the temperature exists), method 4.
TEST(RadiationCorrection, ResponseUnitMembersTakeTheirMastersValues)
{
    Fixture f(1440, Settings(1, 4));
    TestGrid units(1.0), masters(1.0);
    masters.cells[3][1] = -9999.0;
    masters.cells[4][3] = -9999.0;
    units.cells[2][3] = units.cells[4][3] = 2.0;
    f.slope.cells[2][3] = 30.0;
    f.aspect.cells[2][3] = 180.0;
    f.slope.cells[3][1] = f.slope.cells[4][3] = 60.0;
    f.aspect.cells[3][1] = 90.0;
    f.temperature.cells[3][1] = f.temperature.cells[4][3] = 2.0;
    f.Put(6, gridname::kHydrologicResponseUnits, units);
    f.Put(7, gridname::kMasterHydrologicResponseUnits, masters);
    HruList list;
    list.push_back(std::make_unique<HydrologicResponseUnit>());
    for (const auto& [row, column] : {std::pair{1, 1}, std::pair{2, 3}}) {
        list.push_back(std::make_unique<HydrologicResponseUnit>());
        list.back()->id = static_cast<int64_t>(list.size()) - 1;
        list.back()->row = row;
        list.back()->column = column;
    }
    f.model.settings.hruList = &list;
    auto module = f.Make();
    module->DoTimeStep(At(21, 12));
    double** factor = f.Grid(modulename::kRadiationCorrection);
    ASSERT_NE(factor[1][1], factor[2][3]);
    for (const char* name : {modulename::kRadiationCorrection, gridname::kIeffMax, gridname::kCorrectedTemperature,
                             gridname::kTemperatureNight}) {
        double** grid = f.Grid(name);
        EXPECT_EQ(grid[3][1], grid[1][1]) << name;
        EXPECT_EQ(grid[4][3], grid[2][3]) << name;
    }
    EXPECT_EQ(f.Grid(gridname::kTemperatureNight)[3][1], 15.0);
    EXPECT_NE(f.Grid(gridname::kCorrectedTemperature)[4][3], -9999.0);

    // A member whose unit the list does not hold stops the start-up; the
    // first such cell in row order is named.
    units.cells[3][1] = 7.0;
    units.cells[4][3] = 0.0;
    int error = 0;
    f.Make(error);
    EXPECT_EQ(error, err::kInvalidHydrologicResponseUnit);
    EXPECT_TRUE(f.model.Logged(
        testsupport::DiagLine(0, "invalid hydrologic response unit 7 at row 3, column 1 in radiation_correction")));
}

TEST(RadiationCorrection, PeriodThreeComputesSteps1And4And7)
{
    // Daily steps, so that the copy of the temperature exists; every step
    // has another temperature.
    Fixture f(1440, Settings(1, 4, 3));
    f.slope.Fill(30.0);
    f.aspect.Fill(180.0);
    auto module = f.Make();
    double** corrected = f.Grid(gridname::kCorrectedTemperature);
    double** copy = f.Grid(gridname::kTemperatureNight);
    std::vector<double> values;
    for (int step = 1; step <= 7; ++step) {
        for (auto& row : f.temperature.cells) std::fill(row.begin() + 1, row.end(), 10.0 + step);
        module->DoTimeStep(At(step, 12));
        EXPECT_EQ(copy[2][2], 10.0 + step) << "step " << step;
        values.push_back(corrected[2][2] - (10.0 + step));
    }
    // Computed steps correct their own temperature; the others keep the
    // corrected temperature of the last computed step.
    // A kept value shows as a shift falling by 1 per step.
    const double firstShift = values[0];
    EXPECT_NE(firstShift, 0.0);
    EXPECT_NEAR(values[1], firstShift - 1.0, 1e-12);
    EXPECT_NEAR(values[2], firstShift - 2.0, 1e-12);
    EXPECT_GT(std::fabs(values[3] - (firstShift - 3.0)), 1.0);
    EXPECT_NEAR(values[4], values[3] - 1.0, 1e-12);
    EXPECT_NEAR(values[5], values[3] - 2.0, 1e-12);
    EXPECT_GT(std::fabs(values[6] - (values[3] - 3.0)), 1.0);
}

TEST(RadiationCorrection, NightShadowOvercastAndTheElevationWeight)
{
    // A step entirely at night: no horizontal radiation, f = 0, T kept.
    {
        Fixture f(60, Settings(1, 2, 1, 4));
        f.slope.Fill(30.0);
        f.aspect.Fill(180.0);
        auto module = f.Make();
        module->DoTimeStep(At(21, 1));
        EXPECT_EQ(f.Grid(modulename::kRadiationCorrection)[2][2], 0.0);
        EXPECT_EQ(f.Grid(gridname::kIeffMax)[2][2], 0.0);
        EXPECT_EQ(f.Grid(gridname::kCorrectedTemperature)[2][2], 15.0);
    }
    // A wall of 1000 m in the east column shades the two cells west of it in
    // both sunlit sub-steps of the morning: f = 0 and T - 1.6094 c w.
    {
        Fixture f(60, Settings(1, 2, 1, 2, 2.0));
        for (int row = 1; row <= 4; ++row) f.elevation.cells[static_cast<size_t>(row)][3] = 1000.0;
        auto module = f.Make();
        module->DoTimeStep(At(21, 8));
        for (int row = 1; row <= 4; ++row) {
            for (int column = 1; column <= 2; ++column) {
                EXPECT_EQ(f.Grid(gridname::kShadow)[row][column], 1.0) << row << ", " << column;
                EXPECT_EQ(f.Grid(modulename::kRadiationCorrection)[row][column], 0.0);
                EXPECT_NEAR(f.Grid(gridname::kCorrectedTemperature)[row][column], 15.0 - 2.0 * 1.6094 * 0.5, 1e-12);
            }
            EXPECT_NEAR(f.Grid(modulename::kRadiationCorrection)[row][3], 1.0, 1e-12);
        }
    }
    // Overcast cells (sunshine below 0.1) count as flat: f = 1 on a lit
    // south slope, with w the cell's sunshine.
    {
        Fixture f(60, Settings(1, 4, 1, 2), true, true);
        f.slope.Fill(30.0);
        f.aspect.Fill(180.0);
        f.sunshine.Fill(0.05);
        auto module = f.Make();
        module->DoTimeStep(At(21, 12));
        EXPECT_NEAR(f.Grid(modulename::kRadiationCorrection)[2][2], 1.0, 1e-12);
        EXPECT_NEAR(f.Grid(gridname::kCorrectedTemperature)[2][2], 15.0, 1e-12);
    }
    // One sub-step weighs the correction by the sun's elevation relative to
    // midday, two do not: in the morning the shift of one sub-step is
    // smaller than ln(f) c w.
    {
        double shift[3] = {};
        double factor[3] = {};
        for (const int subSteps : {1, 2}) {
            Fixture f(60, Settings(1, 4, 1, subSteps), true, true);
            f.slope.Fill(30.0);
            f.aspect.Fill(90.0);
            auto module = f.Make();
            module->DoTimeStep(At(21, 8));
            factor[subSteps] = f.Grid(modulename::kRadiationCorrection)[2][2];
            shift[subSteps] = f.Grid(gridname::kCorrectedTemperature)[2][2] - 15.0;
        }
        EXPECT_NEAR(shift[2], 2.0 * std::log(factor[2]) * 0.5, 1e-12);
        const double weight = shift[1] / (2.0 * std::log(factor[1]) * 0.5);
        EXPECT_GT(weight, 0.3);
        EXPECT_LT(weight, 0.9);
    }
}

TEST(RadiationCorrection, AnglesKeptFromTheFirstSunlitStepGiveAFreshModulesBits)
{
    // Flat and steep cells facing every quadrant, a peak whose shadow falls
    // on some of them and overcast cells. The module runs a night step
    // first (no cell's angles are taken then), then through the day and
    // into the next; after each step its grids equal, to the bit, those of
    // a module made for that step alone, which takes every angle afresh.
    // From the next day on two cells have another slope and aspect, as a
    // slope grid read again with a period gives them.
    std::vector<std::vector<double>> slopes = {{0, 0, 0, 0}, {0, 0, 12, 35}, {0, 60, 80, 5}, {0, 25, 0, 45},
                                               {0, 70, 30, 88}};
    std::vector<std::vector<double>> aspects = {{0, 0, 0, 0}, {0, 0, 45, 100}, {0, 190, 280, 359},
                                                {0, 135, 225, 315}, {0, 80, 170, 260}};
    const auto prepare = [&](Fixture& f) {
        for (size_t row = 1; row <= 4; ++row) {
            for (size_t column = 1; column <= 3; ++column) {
                f.slope.cells[row][column] = slopes[row][column];
                f.aspect.cells[row][column] = aspects[row][column];
            }
        }
        f.elevation.cells[2][2] = 40.0;
        f.sunshine.cells[4][1] = 0.05;
        f.sunshine.cells[1][3] = 0.02;
    };
    Fixture kept(60, Settings(1, 2, 1, 4), true, true);
    prepare(kept);
    auto module = kept.Make();
    const char* grids[] = {modulename::kRadiationCorrection, gridname::kIeffMax, gridname::kShadow,
                           gridname::kCorrectedTemperature};
    bool sunlit = false;
    bool shaded = false;
    for (const ModelDate date : {At(21, 1), At(21, 6), At(21, 9), At(21, 13), At(21, 19), At(21, 23), At(22, 7),
                                 At(22, 16)}) {
        if (date.day == 22 && slopes[3][3] == 45) {
            slopes[3][3] = 20;
            aspects[3][3] = 10;
            slopes[2][1] = 0;
            aspects[2][1] = 0;
            prepare(kept);
        }
        module->DoTimeStep(date);
        Fixture fresh(60, Settings(1, 2, 1, 4), true, true);
        prepare(fresh);
        auto alone = fresh.Make();
        alone->DoTimeStep(date);
        for (const char* name : grids) {
            for (int row = 1; row <= 4; ++row) {
                for (int column = 1; column <= 3; ++column) {
                    EXPECT_EQ(kept.Grid(name)[row][column], fresh.Grid(name)[row][column])
                        << name << " at " << row << ", " << column << ", day " << date.day << " " << date.hour
                        << " h";
                }
            }
        }
        sunlit = sunlit || kept.Grid(gridname::kIeffMax)[3][3] > 0.0;
        for (int row = 1; row <= 4; ++row) {
            for (int column = 1; column <= 3; ++column) shaded = shaded || kept.Grid(gridname::kShadow)[row][column] == 1.0;
        }
    }
    // The steps covered lit and shaded cells.
    EXPECT_TRUE(sunlit);
    EXPECT_TRUE(shaded);
}

}  // namespace

}  // namespace expokorr_test
