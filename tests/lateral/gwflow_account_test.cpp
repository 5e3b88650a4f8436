// The groundwater model on ragged outlines and in the water account: cells
// outside the domain carry no face, and the part "groundwater" closes by
// itself step by step, with fixed heads and inflows in both layers and a
// border of two subbasins across the aquifer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "frame/water_account.h"
#include "frame/zone_ranking_core.h"
#include "tests/lateral/gwflow_fixture.h"

namespace gwflow_account_test {

using namespace gwtest;

namespace {

testsupport::SmallGrid Small() { return testsupport::SmallGrid{.ncols = 3, .nrows = 4, .cellsize = 100.0}; }

// The aquifers' grids both fixtures share: no recharge or base flow, 5 and
// 10 m thick, layer 1 twice as conductive north-south; `domain(value)`
// gives the fixture's grid of `value` inside its domain.
template <class Domain>
void PutAquifers(Model& m, const Domain& domain, double storageCoefficient2)
{
    m.Put("groundwater_recharge", domain(0.0));
    m.Put("baseflow", domain(0.0));
    m.Put("aquifer_thickness_1", domain(5.0));
    m.Put("aquifer_thickness_2", domain(10.0));
    m.Put("gw_k_x_1", domain(1e-4));
    m.Put("gw_k_y_1", domain(2e-4));
    m.Put("gw_k_x_2", domain(1e-4));
    m.Put("gw_k_y_2", domain(1e-4));
    m.Put("gw_storage_coeff_1", domain(0.2));
    m.Put("gw_storage_coeff_2", domain(storageCoefficient2));
}

// 4 x 3 cells, both layers conducting, leakage between them; `outside`
// says which cells lie outside the domain (nodata in the zone grid and in
// the process regions, as the settings make them).
template <class Outside>
void PutGrids(Model& m, Outside outside)
{
    const double nodata = m.small.grid.nodata;
    const auto domain = [&](double value) {
        return [value, outside, nodata](int r, int c) { return outside(r, c) ? nodata : value; };
    };
    m.Put("[zone_grid]", [outside, nodata](int r, int c) { return outside(r, c) ? nodata : (c < 3 ? 1.0 : 2.0); });
    m.Put("MPIRegions", domain(0.0));
    m.Put("[elevation_model]", domain(100.5));
    m.Put("soil_types", domain(2.0));
    m.Put("groundwater_distance", [outside, nodata](int r, int c) {
        return outside(r, c) ? nodata : -0.5 - 0.25 * (r - 1) - 0.1 * (c - 1);
    });
    PutAquifers(m, domain, 1e-3);
    m.Put("gw_boundary_fix_h_1", Constant(nodata));
    m.Put("gw_boundary_fix_h_2", Constant(nodata));
    m.Put("gw_boundary_fix_q_1", Constant(nodata));
    m.Put("gw_boundary_fix_q_2", Constant(nodata));
    m.Put("gw_kolmation_1", domain(1e-6));
}

}  // namespace

namespace {

// The account of the 4 x 3 cells: subbasin 1 in columns 1-2 (code 1),
// subbasin 2 in column 3 (code 2), 10 m3 per mm of a cell (of UnequalDx
// times UnequalDy when `unequal`).
WaterCells Cells(bool unequal)
{
    WaterCells cells;
    cells.Resize(4, 3, 2);
    cells.zoneCodes = {0, 1, 2};
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 3; ++c) {
            const int zone = c < 3 ? 1 : 2;
            const double area = unequal ? UnequalDx(r, c) * UnequalDy(r, c) : 1e4;
            cells.zone[cells.Index(r, c)] = zone;
            cells.m3PerMm[cells.Index(r, c)] = area / 1000.0;
            cells.zoneArea[static_cast<size_t>(zone)] += area;
        }
    }
    return cells;
}

struct PartClosure {
    double worst = 0.0;     // [m3] the largest |change - net| of a subbasin and step
    double border = 0.0;    // [m3] the largest |from_subbasins - to_subbasins| of the basin in a step
    double moved = 0.0;     // [m3] what crossed the border over the run
    double boundary = 0.0;  // [m3] what entered and left over the run
    double soil = 0.0;      // [m3] what went to and came from the soil over the run
};

// Steps of the model, the book taken after each as the application does.
PartClosure RunAndClose(Model& m, WaterAccount& account, int steps)
{
    WaterBook& book = *account.Find(waterpart::kGroundwater);
    std::vector<WaterFlows> flows;
    std::vector<double> held;
    std::vector<double> before;
    const auto take = [&] {
        book.ClearHeld();
        m.gw->HoldWater();
        book.Take(flows, held);
    };
    m.gw->SetWaterAccount(&account);
    take();
    PartClosure result;
    for (int step = 1; step <= steps; ++step) {
        before = held;
        m.Step(step);
        take();
        WaterFlows basin;
        for (size_t zone = 1; zone < held.size(); ++zone) {
            const WaterFlows& f = flows[zone];
            basin += f;
            result.worst = std::max(result.worst, std::fabs(held[zone] - before[zone] - f.Net()));
            result.moved += f[WaterFlow::kToSubbasins];
            result.boundary += f[WaterFlow::kEntered] + f[WaterFlow::kLeft];
            result.soil += f[WaterFlow::kGiven] + f[WaterFlow::kReceived];
        }
        result.border = std::max(result.border,
                                 std::fabs(basin[WaterFlow::kFromSubbasins] - basin[WaterFlow::kToSubbasins]));
    }
    return result;
}

}  // namespace

struct AccountCase {
    const char* name;
    int method;
    int maxIterations;
    double maxError;  // [m]
    double drain;     // [m/s] fixed outflow of layer 2 at row 2, column 2 (0: none)
    bool unequal = false;  // cells of unequal sizes (UnequalDx, UnequalDy)
};

// Fixed heads and fixed inflows in both layers, water crossing the border
// of the subbasins in both layers, the exchange with the soil through the
// base flow in transit: the part closes per subbasin and step to the
// rounding of its sums, whatever the method and however far method 1's
// sweeps converged (its conservative pass moves each head to what its flows
// brought). With a drain in layer 2 the head of its cell falls through the
// layer's top: the water the layer keeps there is the same function of
// the head as at the start, S_1 dx dy per metre below the top and S_2 dx dy
// above it, whichever way the head came. On cells of unequal sizes what a
// face takes from one cell's volume the other cell gets, and what one
// subbasin gives across the border the other takes.
class GwAccount : public ::testing::TestWithParam<AccountCase> {};

TEST_P(GwAccount, ThePartClosesWithFixedHeadsAndInflowsInEveryLayer)
{
    const AccountCase& k = GetParam();
    Model m(Small());
    PutGrids(m, [](int, int) { return false; });
    m.grids["gw_boundary_fix_h_1"][4][1] = 98.9;
    m.grids["gw_boundary_fix_h_2"][1][3] = 99.7;
    m.grids["gw_boundary_fix_q_1"][1][2] = 2e-6;
    m.grids["gw_boundary_fix_q_2"][3][1] = -1e-6;
    m.grids["gw_boundary_fix_q_2"][4][3] = 3e-6;
    if (k.drain != 0.0) m.grids["gw_boundary_fix_q_2"][2][2] = k.drain;
    if (k.unequal) PutUnequalCells(m);
    m.subSteps = 3;
    Section s;
    s.method = k.method;
    s.maxIterations = k.maxIterations;
    s.maxError = k.maxError;
    s.interval = 60;
    m.Build(s);
    m.Start();
    WaterAccount account(Cells(k.unequal), {waterpart::kGroundwater});
    const PartClosure closure = RunAndClose(m, account, 3);
    EXPECT_LT(closure.worst, 1e-6) << "m3, of some 10^2 m3 moved";
    EXPECT_LT(closure.border, 1e-6) << "m3 given across the border that the other subbasin did not take";
    EXPECT_GT(closure.moved, 1.0) << "water crosses the border of the subbasins";
    EXPECT_GT(closure.boundary, 1.0) << "the fixed heads and inflows move water";
    EXPECT_GT(closure.soil, 1.0) << "layer 1 exchanges with the soil";
    if (k.drain != 0.0) {
        // Layer 2 started full at 99.65 m, its water S_1 dx dy b (b = 10 m);
        // its top lies the soil's depth below the surface.
        const double h = m.Grid("gw_head_2")[2][2];
        const double top = m.Grid("aquifer_upper_limit2")[2][2];
        ASSERT_LT(h, top) << "the drained head stays above the layer's top";
        const double expected = 0.2 * 1e4 * (10.0 - (top - h)) - 1e-3 * 1e4 * (99.65 - top);
        EXPECT_NEAR(m.Grid("gw_layer_water_2")[2][2], expected, 1e-9 * 0.2 * 1e4 * 10.0);
    }
    m.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Methods, GwAccount,
    ::testing::Values(AccountCase{"PointIterationConverged", 1, 100000, 1e-12, 0.0},
                      AccountCase{"PointIterationOneSweep", 1, 1, 1e-12, 0.0},
                      AccountCase{"PointIterationLoose", 1, 100000, 1e-2, 0.0},
                      AccountCase{"PointIterationHeadFallsThroughTheTop", 1, 100000, 1e-12, -2e-4},
                      AccountCase{"PointIterationOneSweepThroughTheTop", 1, 1, 1e-12, -2e-4},
                      AccountCase{"RowSolver", 2, 1, 1e-12, 0.0},
                      AccountCase{"PointIterationUnequalCells", 1, 100000, 1e-12, 0.0, true},
                      AccountCase{"PointIterationOneSweepUnequalCells", 1, 1, 1e-12, 0.0, true},
                      AccountCase{"RowSolverUnequalCells", 2, 1, 1e-12, 0.0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ outlines
//
// The model on outlines whose rows start, end and break at different
// columns: a head or a face of a cell outside the domain (a nodata head, a
// face coefficient the set-up left there) taken by a neighbour's equation
// pulls that neighbour's head towards -9999 m. Each case runs three steps
// and requires every head of every layer within the range of the start
// heads and the fixed head, and the part to close per subbasin, step and
// for the basin as a whole, with no water entering or leaving a subbasin
// that holds no fixed head.

// An outline row by row: '.' outside the domain, '1' and '2' the cells of
// subbasins 1 and 2, 'F' a cell of subbasin 2 whose head is fixed in the
// lowest layer. `cutZoneOnly`: the cells outside keep their values in every
// grid but the zone grid and the process regions (a zone grid cut out of a
// full set of grids); else they are nodata in every grid.
struct Outline {
    std::string name;
    std::vector<std::string> rows;
    bool cutZoneOnly = true;

    int Rows() const { return static_cast<int>(rows.size()); }
    int Columns() const { return static_cast<int>(rows.front().size()); }
    char At(int r, int c) const { return rows[static_cast<size_t>(r) - 1][static_cast<size_t>(c) - 1]; }
    bool Outside(int r, int c) const { return At(r, c) == '.'; }
    int Subbasin(int r, int c) const { return Outside(r, c) ? -1 : At(r, c) == '1' ? 1 : 2; }
};

struct OutlineCase {
    Outline outline;
    int method = 1;
    int layers = 2;
    int interval = 60;  // [min]
};

// GoogleTest names a case by its outline, method, layers and step.
std::string CaseName(const OutlineCase& k)
{
    return k.outline.name + "_Method" + std::to_string(k.method) + "_Layers" + std::to_string(k.layers) +
           (k.interval == 60 ? "_Hourly" : "_Daily");
}

void PrintTo(const OutlineCase& k, std::ostream* out) { *out << CaseName(k); }

namespace {

std::vector<Outline> Outlines()
{
    return {
        // A hole inside a row with domain cells east and south of it.
        {"HoleInARow", {"1111", "1.12", "1122", "11F2"}},
        // Rows that start and end at different columns.
        {"RaggedEdges", {"..11..", ".1111.", "111122", ".11222", "..122F", "...22."}},
        // Two blobs that only the cell at row 3, column 4 joins; holes
        // inside rows 1, 2 and 4.
        {"Isthmus", {"11...22", "111.222", "1111222", "11...2F"}},
        // A corner, a hole and an edge cell, nodata in every grid.
        {"CornerHoleAndEdge", {".11", "1.2", "112", "11."}, false},
    };
}

constexpr double kFixedBelow = 0.5;  // [m] the fixed head below the lowest start head

double Elevation(int r, int c) { return 100.5 + 0.2 * c - 0.1 * r; }
double Distance(int r, int c) { return -0.5 - 0.25 * (r - 1) - 0.1 * (c - 1); }

// The lowest and highest start head over the outline's domain.
std::pair<double, double> StartRange(const Outline& o)
{
    double low = 1e300;
    double high = -1e300;
    for (int r = 1; r <= o.Rows(); ++r) {
        for (int c = 1; c <= o.Columns(); ++c) {
            if (o.Outside(r, c)) continue;
            low = std::min(low, Elevation(r, c) + Distance(r, c));
            high = std::max(high, Elevation(r, c) + Distance(r, c));
        }
    }
    return {low, high};
}

// Both layers conduct, leakage between them; the fixed head in the lowest
// of `layers`. Layer 2's S keeps the row solver's daily step stable.
void PutOutlineGrids(Model& m, const Outline& o, int layers)
{
    const double nodata = m.small.grid.nodata;
    const auto domain = [&](double value) {
        return [value, &o, nodata](int r, int c) { return o.Outside(r, c) && !o.cutZoneOnly ? nodata : value; };
    };
    m.Put("[zone_grid]", [&o, nodata](int r, int c) { return o.Outside(r, c) ? nodata : double(o.Subbasin(r, c)); });
    m.Put("MPIRegions", [&o, nodata](int r, int c) { return o.Outside(r, c) ? nodata : 0.0; });
    m.Put("[elevation_model]", [&o, nodata](int r, int c) {
        return o.Outside(r, c) && !o.cutZoneOnly ? nodata : Elevation(r, c);
    });
    m.Put("soil_types", domain(2.0));
    m.Put("groundwater_distance", [&o, nodata](int r, int c) {
        return o.Outside(r, c) && !o.cutZoneOnly ? nodata : Distance(r, c);
    });
    PutAquifers(m, domain, 0.05);
    const double fixed = StartRange(o).first - kFixedBelow;
    for (int layer = 1; layer <= 2; ++layer) {
        m.Put("gw_boundary_fix_h_" + std::to_string(layer), [&o, nodata, fixed, layer, layers](int r, int c) {
            return layer == layers && o.At(r, c) == 'F' ? fixed : nodata;
        });
    }
    m.Put("gw_boundary_fix_q_1", Constant(nodata));
    m.Put("gw_boundary_fix_q_2", Constant(nodata));
    m.Put("gw_kolmation_1", domain(1e-6));
    // The application's row extents: from the first to the last domain
    // column of each row.
    double** zone = m.Grid("[zone_grid]");
    const std::vector<RowExtent> extents = DomainRowExtents(zone, o.Columns(), o.Rows(), nodata);
    std::copy(extents.begin(), extents.end(), m.small.rowExtents.begin());
}

// The account of an outline: 10 m3 per mm of a cell.
WaterCells OutlineCells(const Outline& o)
{
    WaterCells cells;
    cells.Resize(o.Rows(), o.Columns(), 2);
    cells.zoneCodes = {0, 1, 2};
    for (int r = 1; r <= o.Rows(); ++r) {
        for (int c = 1; c <= o.Columns(); ++c) {
            const int zone = o.Subbasin(r, c);
            cells.zone[cells.Index(r, c)] = zone;
            if (zone < 0) continue;
            cells.m3PerMm[cells.Index(r, c)] = 10.0;
            cells.zoneArea[static_cast<size_t>(zone)] += 1e4;
        }
    }
    return cells;
}

std::vector<OutlineCase> OutlineCases()
{
    std::vector<OutlineCase> cases;
    for (const Outline& outline : Outlines()) {
        for (const int method : {1, 2}) {
            for (const int layers : {1, 2}) {
                for (const int interval : {60, 1440}) cases.push_back({outline, method, layers, interval});
            }
        }
    }
    return cases;
}

}  // namespace

class GwOutline : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(GwOutline, NoHeadOrFaceOfAnOutsideCellIsTaken)
{
    const OutlineCase& k = GetParam();
    const Outline& o = k.outline;
    Model m(testsupport::SmallGrid{.ncols = o.Columns(), .nrows = o.Rows(), .cellsize = 100.0});
    PutOutlineGrids(m, o, k.layers);
    m.subSteps = 2;
    Section s;
    s.method = k.method;
    s.maxError = 1e-12;
    s.interval = k.interval;
    s.layers = k.layers;
    m.Build(s);
    m.Start();
    ASSERT_TRUE(m.gw->IsActive());

    WaterAccount account(OutlineCells(o), {waterpart::kGroundwater});
    WaterBook& book = *account.Find(waterpart::kGroundwater);
    std::vector<WaterFlows> flows;
    std::vector<double> held;
    const auto take = [&] {
        book.ClearHeld();
        m.gw->HoldWater();
        book.Take(flows, held);
    };
    m.gw->SetWaterAccount(&account);
    take();

    const auto [lowStart, highStart] = StartRange(o);
    const bool fixedHead = std::any_of(o.rows.begin(), o.rows.end(), [](const std::string& row) {
        return row.find('F') != std::string::npos;
    });
    const double low = fixedHead ? lowStart - kFixedBelow : lowStart;
    double** zone = m.Grid("[zone_grid]");
    WaterFlows total;
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const std::vector<double> before = held;
        m.Step(step);
        take();
        for (int layer = 1; layer <= k.layers; ++layer) {
            double** h = m.Grid("gw_head_" + std::to_string(layer));
            int outside = 0;
            std::string first;
            for (int r = 1; r <= o.Rows(); ++r) {
                for (int c = 1; c <= o.Columns(); ++c) {
                    if (zone[r][c] == m.small.grid.nodata || (h[r][c] >= low - 1e-9 && h[r][c] <= highStart + 1e-9)) {
                        continue;
                    }
                    if (outside++ == 0) {
                        first = "row " + std::to_string(r) + ", column " + std::to_string(c) + ": " +
                                std::to_string(h[r][c]) + " m";
                    }
                }
            }
            EXPECT_EQ(outside, 0) << "heads of layer " << layer << " outside the start and fixed heads' " << low
                                  << " to " << highStart << " m, first " << first;
        }
        // [m3] 1e-9 of what entered, or 1e-9 mm over the area.
        const auto bound = [](const WaterFlows& f, double area) {
            return 1e-9 * std::max(f[WaterFlow::kEntered], area * 1e-3);
        };
        WaterFlows basin;
        double basinChange = 0.0;
        for (size_t z = 1; z < held.size(); ++z) {
            const WaterFlows& f = flows[z];
            const double area = account.Cells().zoneArea[z];
            EXPECT_NEAR(held[z] - before[z], f.Net(), bound(f, area)) << "subbasin " << z;
            if (!fixedHead || z == 1) {
                EXPECT_EQ(f[WaterFlow::kEntered], 0.0) << "subbasin " << z << " holds no fixed head";
                EXPECT_EQ(f[WaterFlow::kLeft], 0.0) << "subbasin " << z << " holds no fixed head";
            }
            basin += f;
            basinChange += held[z] - before[z];
        }
        const double basinArea = account.Cells().zoneArea[1] + account.Cells().zoneArea[2];
        EXPECT_NEAR(basin[WaterFlow::kFromSubbasins], basin[WaterFlow::kToSubbasins], bound(basin, basinArea))
            << "what one subbasin gave the other took";
        EXPECT_NEAR(basinChange, basin.Net(), bound(basin, basinArea));
        total += basin;
    }
    // The cases move water: across the subbasins' border, to and from the
    // soil, out through the fixed head.
    EXPECT_GT(total[WaterFlow::kToSubbasins], 1e-3);
    EXPECT_GT(total[WaterFlow::kGiven] + total[WaterFlow::kReceived], 1e-3);
    if (fixedHead) {
        EXPECT_GT(total[WaterFlow::kLeft], 1e-3);
    }
    m.Finish();
}

INSTANTIATE_TEST_SUITE_P(Outlines, GwOutline, ::testing::ValuesIn(OutlineCases()),
                         [](const ::testing::TestParamInfo<OutlineCase>& info) { return CaseName(info.param); });

}  // namespace gwflow_account_test
