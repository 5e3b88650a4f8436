// The statistics of the unsaturated zone's step (what a cell adds, with
// which weight, and the order of the rows), the response-unit copy, and the
// per-cell rules of the step: glacier share, irrigation withdrawal, glacier
// resizing and the initial soil-temperature profile.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/zonal_statistic.h"
#include "tests/support/small_model.h"
#include "frame/hru_copy.h"
#include "unsatzone/initial_profiles.h"
#include "unsatzone/step_statistics.h"
#include "unsatzone/time_step_kernels.h"

namespace step_statistics_test {

using namespace uzstep;

namespace {

// A statistic that journals what it is given instead of writing a file.
class RecordingStatistic : public zonalstatistic {
public:
    RecordingStatistic(DiagStream& log, std::vector<std::string>& journal, std::string name)
        : zonalstatistic(log, nullptr, 0, 0, zones_, 1, 0, 5, path_, std::nullopt, 0, nullptr, false),
          journal_(journal),
          name_(std::move(name))
    {
    }
    struct Added {
        double value;
        double weight;
    };
    // Keeps only the value and the weight, in order of arrival. The three integers are dropped, so
    // a test sees how a cell was split but not where it was booked.
    void AddCell(int, int, int, double value, double weight) override { added.push_back({value, weight}); }
    void NewRow() override { journal_.push_back("new " + name_); }
    void CompleteRow(int64_t year, int64_t, int64_t, int64_t, int64_t, int) override
    {
        journal_.push_back(name_ + " " + std::to_string(year));
    }
    std::vector<Added> added;

private:
    ZoneRecord zones_[2]{};
    std::string path_ = "unused";
    // Shared by the recorders of one fixture, so the journal shows the order of calls across
    // statistics and not just within one. It is held by reference and has to outlive them.
    std::vector<std::string>& journal_;
    std::string name_;
};

// Owns the recorders and hangs them into a StepStatistics by raw pointer. Members are destroyed in
// reverse order of declaration, so the recorders go before the journal and the model whose log
// they were given; keep files below those two.
struct Statistics {
    Statistics()
    {
        for (std::size_t role = 0; role < kRoleCount; ++role) {
            // The name is the role's number, so journal entries such as "new 4" and "4 2001" can
            // be built from the enumerators.
            files.push_back(std::make_unique<RecordingStatistic>(model.log, journal, std::to_string(role)));
            step.files[role] = files.back().get();
        }
    }
    RecordingStatistic& at(StatisticRole role) { return *files[role]; }
    testsupport::SmallModel model;
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<RecordingStatistic>> files;
    StepStatistics step;
};

// A glacier share g books the value with weight 1 - g, then a glacier part of value 0 with weight
// g. At g = 0.25 the recharge receives (0.4, 0.75) and (0, 0.25), a weighted sum of 0.3. A part of
// weight 0 is not booked at all, hence the single addition at g = 0 and at g = 1.
TEST(StepStatistics, GlacierSharesSplitEveryCellIntoTwoWeightedParts)
{
    struct Case {
        double g;
        std::size_t additions;  // per ordinary statistic
    };
    const Case cases[] = {{0.0, 1}, {0.25, 2}, {1.0, 1}};
    for (const Case& c : cases) {
        Statistics s;
        for (std::size_t role = 0; role < kRoleCount; ++role) {
            BookRoleCell(*s.files[role], static_cast<StatisticRole>(role), 2, 3, 1, 0.4, c.g);
        }
        const auto& recharge = s.at(kRoleRecharge).added;
        ASSERT_EQ(recharge.size(), c.additions) << c.g;
        // Position of the glacier part: 1 behind the ice-free part, 0 when g is 1 and it is the
        // only entry.
        std::size_t i = 0;
        if (c.g < 1.0) {
            EXPECT_EQ(recharge[0].value, 0.4) << c.g;
            EXPECT_DOUBLE_EQ(recharge[0].weight, 1.0 - c.g) << c.g;
            i = 1;
        }
        if (c.g > 0.0) {
            EXPECT_EQ(recharge[i].value, 0.0) << c.g;
            EXPECT_DOUBLE_EQ(recharge[i].weight, c.g) << c.g;
            // The glacier part of the resizing statistic keeps its value.
            const auto& resizing = s.at(kRoleGlacierResizing).added;
            EXPECT_EQ(resizing.back().value, 0.4) << c.g;
            EXPECT_DOUBLE_EQ(resizing.back().weight, c.g) << c.g;
        }
        // The thaw depth: weight 1 and no glacier part; untouched at g = 1.
        const auto& thaw = s.at(kRoleThawDepth).added;
        // Has to be an ASSERT, because the lines below read thaw[0], which does not exist if the
        // cell was not booked.
        ASSERT_EQ(thaw.size(), c.g < 1.0 ? 1u : 0u) << c.g;
        if (c.g < 1.0) {
            EXPECT_EQ(thaw[0].weight, 1.0);
            EXPECT_EQ(thaw[0].value, 0.4);
        }
    }
}

TEST(StepStatistics, AmountsTakeTheSubIntervalsStatesDoNot)
{
    const StatisticRole amounts[] = {kRoleRecharge,          kRoleTotalInfiltration, kRoleMacropores,
                                     kRoleInfiltrationExcess, kRoleBaseflow,          kRoleRiverInfiltration,
                                     kRoleRiverExfiltration,  kRoleDrainage};
    // The two lists are kept by hand, so a new role has to be added to one of them. Direct runoff,
    // interflow and total runoff are in neither; they receive no cells, as the next test shows.
    const StatisticRole states[] = {kRoleGroundwaterLevel, kRoleSubsteps,   kRoleRootZoneMoisture,
                                    kRoleProfileMoisture,  kRoleGlacierResizing, kRoleRootDepth,
                                    kRolePonding,          kRoleThawDepth};
    for (StatisticRole role : amounts) EXPECT_TRUE(BooksAmount(role)) << role;
    for (StatisticRole role : states) EXPECT_FALSE(BooksAmount(role)) << role;
}

TEST(StepStatistics, TheRunoffAndMissingStatisticsReceiveNoCells)
{
    Statistics s;
    // A null pointer stands for a statistic that is not kept. It is cleared before the roles are
    // collected, so ponding must be absent from the result.
    s.step.files[kRolePonding] = nullptr;
    const BookedRoles booked = s.step.RolesBookedPerCell();
    std::vector<StatisticRole> expected;
    for (std::size_t role = 0; role < kRoleCount; ++role) {
        // The runoff statistics are set at the end of the step only.
        if (role == kRoleDirectRunoff || role == kRoleInterflow || role == kRoleTotalRunoff || role == kRolePonding) {
            continue;
        }
        expected.push_back(static_cast<StatisticRole>(role));
    }
    // Only the first count entries of roles are filled in, so the comparison stops there. It also
    // fixes the order: ascending role numbers.
    EXPECT_EQ(std::vector<StatisticRole>(booked.roles.begin(), booked.roles.begin() + booked.count), expected);
}

TEST(StepStatistics, RowsCompleteInTheirOrderAndMissingStatisticsAreSkipped)
{
    Statistics s;
    s.step.files[kRolePonding] = nullptr;
    s.step.NewRows();
    s.step.CompleteRows(ModelDate{2001, 2, 3, 4, 0});
    std::vector<std::string> expected;
    for (std::size_t role = 0; role < kRoleCount; ++role) {
        if (role != kRolePonding) expected.push_back("new " + std::to_string(role));
    }
    // The thaw depth only with a heat-transfer method above 0.
    for (std::size_t role = 0; role < kRoleThawDepth; ++role) {
        // The loop ends before kRoleThawDepth, although that statistic did open its row above. A
        // role added behind the thaw depth would need its own expectation here.
        if (role != kRolePonding) expected.push_back(std::to_string(role) + " 2001");
    }
    EXPECT_EQ(s.journal, expected);
    // Without clearing, back() below could still be an entry of the first CompleteRows call.
    s.journal.clear();
    s.step.completeThawDepth = true;
    s.step.CompleteRows(ModelDate{2001, 2, 3, 4, 0});
    EXPECT_EQ(s.journal.back(), std::to_string(kRoleThawDepth) + " 2001");
    // The order of completion: groundwater first, the runoff in the middle.
    EXPECT_LT(kRoleGroundwaterLevel, kRoleRecharge);
    EXPECT_LT(kRoleRecharge, kRoleTotalInfiltration);
    EXPECT_LT(kRoleInfiltrationExcess, kRoleDirectRunoff);
    EXPECT_LT(kRoleRiverExfiltration, kRoleTotalRunoff);
    EXPECT_LT(kRolePonding, kRoleThawDepth);
}

// The header text is matched exactly, trailing blanks included: the thaw depth is found with its
// one blank at the end and not without it. Trimming the text on either side would change which
// statistics are recognised.
TEST(StepStatistics, RolesByHeaderText)
{
    EXPECT_EQ(StatisticRoleOfText("base flow [mm per Zone]"), kRoleBaseflow);
    EXPECT_EQ(StatisticRoleOfText("Number_of_Substeps_per_Time_Step[-] "), kRoleSubsteps);
    EXPECT_EQ(StatisticRoleOfText("soil thaw depth [m] "), kRoleThawDepth);
    EXPECT_EQ(StatisticRoleOfText("Infiltration excess [mm per zone]  "), kRoleInfiltrationExcess);
    EXPECT_EQ(StatisticRoleOfText("soil thaw depth [m]"), kRoleNone);
    EXPECT_EQ(StatisticRoleOfText("tracer concentration for tracer 1 (Cl) "), kRoleNone);
}

// ---------------------------------------------------------------- per cell

TEST(TimeStepKernels, GlacierFractionWithdrawalAndResizing)
{
    // Column 1 is an ordinary share; 1.5 is cut to 1, and both the nodata value and -0.1 become 0.
    // A null grid counts as no glacier.
    std::vector<double> row{0.0, 0.25, 1.5, -9999.0, -0.1};
    double* rows[] = {row.data()};
    EXPECT_EQ(GlacierFraction(nullptr, 0, 1), 0.0);
    EXPECT_EQ(GlacierFraction(rows, 0, 1), 0.25);
    EXPECT_EQ(GlacierFraction(rows, 0, 2), 1.0);
    EXPECT_EQ(GlacierFraction(rows, 0, 3), 0.0);
    EXPECT_EQ(GlacierFraction(rows, 0, 4), 0.0);

    // The base-flow statistic: the exfiltration with the groundwater model.
    EXPECT_EQ(StatisticBaseflow(false, 1.5, 9.0), 1.5);
    EXPECT_EQ(StatisticBaseflow(true, 1.5, 9.0), 9.0);

    struct Case {
        double previous, current, expected;
    };
    // The water is (previous - current) times the amount: shrinking from 0.5 to 0.25 releases 0.25
    // * 0.4 = 0.1, growing back takes the same amount. A negative share on either side is nodata
    // and gives 0 instead of a huge difference.
    const Case cases[] = {{0.5, 0.25, 0.25 * 0.4}, {0.25, 0.5, -0.25 * 0.4}, {0.5, 0.5, 0.0}, {-1.0, 0.5, 0.0},
                          {0.5, -1.0, 0.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(GlacierResizingWater(c.previous, c.current, 0.4), c.expected) << c.previous << " " << c.current;
    }
}

TEST(TimeStepKernels, InitialSoilTemperatureProfile)
{
    // Four layers of 0.5 m below a surface at 100 m; lower boundary 5, air 15.
    const double heights[] = {100.0, 99.5, 99.0, 98.5, 98.0};
    double t[5] = {};
    InitialSoilTemperatures(heights, 4, 5.0, 15.0, t);
    // Index 0 holds the lower boundary's temperature. The layers follow a straight line from the
    // air at the surface to the boundary 2 m down, taken at mid-layer: layer 1 is 0.25 m deep, so
    // 15 - 10 * 0.25 / 2 = 13.75, and layer 4 at 1.75 m gives 6.25.
    const double expected[] = {5.0, 13.75, 11.25, 8.75, 6.25};
    for (int k = 0; k <= 4; ++k) EXPECT_DOUBLE_EQ(t[k], expected[k]) << k;
}

// ---------------------------------------------------------------- HRUs

struct HruFixture {
    // 4 x 3 cells: unit 1 in rows 1-2 (master at 1,1), unit 2 in rows 3-4
    // (master at 3,2).
    HruFixture()
    {
        // An empty entry at index 0, so that units 1 and 2 stand at their own numbers.
        units.push_back(std::make_unique<HydrologicResponseUnit>());
        units.push_back(std::make_unique<HydrologicResponseUnit>(HydrologicResponseUnit{1, "a", 1, 1, 0}));
        units.push_back(std::make_unique<HydrologicResponseUnit>(HydrologicResponseUnit{2, "b", 3, 2, 0}));
        for (int r = 1; r <= 4; ++r) {
            for (int c = 1; c <= 3; ++c) {
                cells.push_back({r, c});
                hru[r][c] = r <= 2 ? 1.0 : 2.0;
                master[r][c] = -9999.0;
                // The values encode their place, so a copied value tells its source: cell (3, 2)
                // holds 32 here, and 321 at level 1 of the stack.
                grid[r][c] = 10.0 * r + c;
                for (int k = 0; k <= 2; ++k) stack[r][c][k] = 100.0 * r + 10.0 * c + k;
            }
            hruRows[r] = hru[r];
            masterRows[r] = master[r];
            gridRows[r] = grid[r];
            for (int c = 0; c <= 3; ++c) stackCells[r][c] = stack[r][c];
            // The row tables point into this object's own arrays, so a copied or moved fixture
            // would still refer to the old one.
            stackRows[r] = stackCells[r];
            extents[r] = RowExtent{1, 3};
        }
        // Set after the loop, which fills the whole master grid with nodata.
        master[1][1] = 1.0;
        master[3][2] = 2.0;
    }
    testsupport::SmallModel model;
    HruList units;
    std::vector<std::pair<int, int>> cells;
    double hru[5][4]{}, master[5][4]{}, grid[5][4]{}, stack[5][4][3]{};
    double* hruRows[5]{};
    double* masterRows[5]{};
    double* gridRows[5]{};
    double* stackCells[5][4]{};
    double** stackRows[5]{};
    RowExtent extents[5]{};
};

TEST(HruCopy, MembersTakeEveryLevelOfTheirMasterAndMastersStay)
{
    HruFixture f;
    HruCopy copy;
    copy.Build(&f.model.log, f.cells, f.hruRows, f.masterRows, -9999.0, f.units, "unsatzon_model", 4);
    // Twelve cells less the two masters, which are not members of their own unit.
    EXPECT_EQ(copy.Members().size(), 10u);
    HruCopyList list;
    list.grids.push_back(f.gridRows);
    // The 2 is the highest level, not the number of levels: levels 0 to 2 are copied.
    list.stacks.push_back({f.stackRows, 2});
    copy.Copy(list, f.extents, 4);
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) {
            const int mr = r <= 2 ? 1 : 3;
            const int mc = r <= 2 ? 1 : 2;
            // For a master the expected value is its own original one, so this loop also shows
            // that masters stay unchanged.
            EXPECT_EQ(f.grid[r][c], 10.0 * mr + mc) << r << "," << c;
            for (int k = 0; k <= 2; ++k) EXPECT_EQ(f.stack[r][c][k], 100.0 * mr + 10.0 * mc + k) << r << "," << c;
        }
    }
}

TEST(HruCopy, AUnitOutsideTheListStopsBeforeTheFirstCopy)
{
    HruFixture f;
    f.hru[4][2] = 7.0;
    HruCopy copy;
    try {
        copy.Build(&f.model.log, f.cells, f.hruRows, f.masterRows, -9999.0, f.units, "unsatzon_model", 4);
        FAIL() << "no error";
    } catch (const ModelError& e) {
        EXPECT_EQ(e.code, err::kInvalidHydrologicResponseUnit);
    }
    // A failed Build must not leave a half-filled member list that a later Copy would use.
    EXPECT_FALSE(copy.IsBuilt());
    EXPECT_TRUE(f.model.Logged(
        testsupport::DiagLine(0, "invalid hydrologic response unit 7 at row 4, column 2 in unsatzon_model")));
}

}  // namespace

namespace {

TEST(InitialSoilTemperatures, EveryDomainColumnAndNodataOutside)
{
    // 2 x 2 cells, cell (2, 2) outside the domain; four layers of 0.5 m.
    constexpr int L = 4;
    double heads[3][3][L + 1]{}, temps[3][3][L + 1]{}, zone[3][3]{}, lower[3][3]{}, air[3][3]{};
    double* headCells[3][3]{};
    double* tempCells[3][3]{};
    double** headRows[3]{};
    double** tempRows[3]{};
    double* zoneRows[3]{};
    double* lowerRows[3]{};
    double* airRows[3]{};
    // Row 0 is unused and gets an empty extent, its last column lying before its first.
    RowExtent extents[3]{{0, -1}, {1, 2}, {1, 2}};
    for (int r = 1; r <= 2; ++r) {
        for (int c = 1; c <= 2; ++c) {
            // The surfaces lie at 100 and 200 m, yet both rows expect the same profile, since only
            // the depth below the surface counts.
            for (int k = 0; k <= L; ++k) heads[r][c][k] = 100.0 * r - 0.5 * k;
            headCells[r][c] = heads[r][c];
            tempCells[r][c] = temps[r][c];
            zone[r][c] = 1.0;
            lower[r][c] = 5.0;
            air[r][c] = 15.0;
        }
        headRows[r] = headCells[r];
        tempRows[r] = tempCells[r];
        zoneRows[r] = zone[r];
        lowerRows[r] = lower[r];
        airRows[r] = air[r];
    }
    // The cell still lies within its row's extent; only the zone grid marks it as outside the
    // domain.
    zone[2][2] = -9999.0;
    InitialTemperatureGrids g;
    g.nrows = 2;
    g.ncols = 2;
    g.layers = L;
    g.extents = extents;
    g.zone = zoneRows;
    g.geodeticHeads = headRows;
    g.lowerBoundary = lowerRows;
    g.airTemperature = airRows;
    g.soilTemperature = tempRows;
    BuildInitialSoilTemperatures(g);
    const double expected[] = {5.0, 13.75, 11.25, 8.75, 6.25};
    for (int k = 0; k <= L; ++k) {
        EXPECT_DOUBLE_EQ(temps[1][1][k], expected[k]) << k;
        EXPECT_DOUBLE_EQ(temps[2][1][k], expected[k]) << k;
    }
    for (int k = 1; k <= L; ++k) EXPECT_EQ(temps[2][2][k], -9999.0) << k;
}

}  // namespace

}  // namespace step_statistics_test
