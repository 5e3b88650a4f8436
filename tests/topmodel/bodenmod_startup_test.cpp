// The soil model of orvanvco64 built in the process on the TOPMODEL strip
// (make_example_basin --topmodel-strip) and the real settings object: its
// grids, the TOPMODEL quantities of the start, its parameter table and its
// flow-time zones.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/zonal_statistic.h"
#include "settings/defltuzr.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "topmodel/bodenmod_kernels.h"
#include "topmodel/infilt.h"
#include "tests/topmodel/topmodel_strip.h"

namespace bodenmod_startup_test {

using testsupport::ReplaceFirst;

using topmodelstrip::ExpectCells;
using topmodelstrip::kGridHeader;
using topmodelstrip::Strip;
using topmodelstrip::TestGrid;

// The entry of the first of the soil model's ten grids when they lie in
// consecutive entries in their order, else 0.
int FirstOfTheTenGrids(const GridTable& table)
{
    const std::vector<std::string> names = {"saturation_deficite",     "unsaturated_zone_storage",
                                            "interflow_storage",       "inaktive_soil_moisture",
                                            "inaktive_field_capacity", "saturated_soil_partition",
                                            "soil_storage_old",        "directflow",
                                            "interflow",               "peakflow"};
    // The expected position of each name is counted from this entry, so the order of the list is
    // part of the check. ADD_FAILURE does not end the test, hence the 0 on a mismatch, which
    // callers turn into a stop with ASSERT_GT(first, 0) before they use it as an index.
    const int first = table.FindByGridName(names[0]);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (table.FindByGridName(names[i]) != first + static_cast<int>(i)) {
            ADD_FAILURE() << names[i] << " is not in entry " << first + static_cast<int>(i);
            return 0;
        }
    }
    return first;
}

// Read mode 1: the six state grids come from their files as written (the
// start-up's deficits then from their subbasin means), the other four are
// set as in a cold start.
// The strip set to start from the six state grids in its folder (read
// mode 1), with these values; `replaced` changes one grid's row.
void StartFromStateGrids(Strip& strip, const std::string& replacedFile = "", const std::string& replacedRow = "")
{
    // The label stays in the replaced text, so the control file differs from the cold start in the
    // flag alone. This and the files below have to be in place before Build() runs.
    strip.control = ReplaceFirst(strip.control, "0       read control parameter for storage grids",
                                 "1       read control parameter for storage grids");
    // The first three columns belong to subbasin 3 and the last two to subbasin 7, so the deficits
    // have the means (10 + 20 + 30) / 3 = 20 and (40 + 50) / 2 = 45.
    const std::pair<std::string, std::string> grids[] = {
        {"sd.asc", "10 20 30 40 50"}, {"suz.asc", "1 1 1 1 1"},   {"sif.asc", "4 4 4 4 4"},
        {"sbia.asc", "0.5 0.5 0.5 0.5 0.5"}, {"nfkia.asc", "3 3 3 3 3"}, {"ssp.asc", "0.2 0.2 0.2 0.2 0.2"}};
    for (const auto& [file, row] : grids) {
        strip.Write(file, kGridHeader + (file == replacedFile ? replacedRow : row) + "\n");
    }
    // Without labelled lines the section gives no mean deficit, which leaves the start-up to form
    // it from sd.asc. A test that wants the labelled values writes storage.txt again after this
    // call.
    strip.Write("storage.txt", topmodelstrip::kStripSectionWithoutLabels);
}

TEST(TopmodelStartUp, StateGridsReadFromTheirFiles)
{
    Strip strip;
    StartFromStateGrids(strip);
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();

    const int first = FirstOfTheTenGrids(strip.table);
    ASSERT_GT(first, 0);
    EXPECT_EQ(strip.table[first].fileName, "sd.asc");
    // Means 20 and 45 less the scaled indices -20 0 20 -30 30.
    ExpectCells(strip.Cells("saturation_deficite"), {40, 20, 0, 75, 15}, 1e-9);
    ExpectCells(strip.Cells("unsaturated_zone_storage"), {1, 1, 1, 1, 1}, 0.0);
    ExpectCells(strip.Cells("interflow_storage"), {4, 4, 4, 4, 4}, 0.0);
    ExpectCells(strip.Cells("inaktive_soil_moisture"), {0.5, 0.5, 0.5, 0.5, 0.5}, 0.0);
    ExpectCells(strip.Cells("inaktive_field_capacity"), {3, 3, 3, 3, 3}, 0.0);
    ExpectCells(strip.Cells("saturated_soil_partition"), {0.2, 0.2, 0.2, 0.2, 0.2}, 0.0);
    ExpectCells(strip.Cells("soil_storage_old"), {0.9, 0.9, 0.9, 0.9, 0.9}, 0.0);
    for (const char* zero : {"directflow", "interflow", "peakflow"}) {
        SCOPED_TRACE(zero);
        ExpectCells(strip.Cells(zero), {0, 0, 0, 0, 0}, 0.0);
    }
    const SoilSubbasinState& s = strip.soil->Subbasins();
    // The per-subbasin vectors are indexed by rank from 1: element 1 is subbasin 3 and element 2
    // is subbasin 7. The means are those of the grid as read, before its cells are set anew from
    // mean and index.
    EXPECT_NEAR(s.meanDeficit[1], 20.0, 1e-12);
    EXPECT_NEAR(s.meanDeficit[2], 45.0, 1e-12);
    // (1 - 0.818731) x 4 mm of interflow storage and QB = Q0 exp(-S/m).
    EXPECT_NEAR(strip.soil->GetQg()[0][1], 0.845844, 5e-7);
    // With 4 mm in the interflow store, 0.181269 x 4 = 0.725077 flows out; the base flow adds
    // 0.120767 exp(-45 / 30) = 0.026947, together 0.752024.
    EXPECT_NEAR(strip.soil->GetQg()[0][2], 0.752024, 5e-7);
    EXPECT_EQ(strip.soil->GetReadFlag(), 1);
}

// A section with the labelled lines: S̄, QBB and the last soil storage as
// written, and the deficit grid kept as read.
TEST(TopmodelStartUp, StateGridsAndTheLabelledLines)
{
    Strip strip;
    StartFromStateGrids(strip);
    // Replaces the unlabelled section the helper has just written, so it has to follow that call.
    strip.Write("storage.txt", topmodelstrip::kStripSection);
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    // The tolerance of 0 shows that no deficit is computed here: with the means below, spreading
    // them over the cells by the index would give other values than the row of sd.asc.
    ExpectCells(strip.Cells("saturation_deficite"), {10, 20, 30, 40, 50}, 0.0);
    ExpectCells(strip.Cells("soil_storage_old"),
                {0.92532875507444257, 0.94528875507444254, 1, 0.92532875507444257, 1}, 0.0);
    const SoilSubbasinState& s = strip.soil->Subbasins();
    // Compared exactly: the values must reach the state as the same doubles, so a detour through
    // float or a rounding on reading would fail here.
    EXPECT_EQ(s.meanDeficit[1], 25.380268338581363);
    EXPECT_EQ(s.meanDeficit[2], 28.920046690826982);
    EXPECT_EQ(s.delayedBaseflow[1], 6.3056559640445342e-05);
    EXPECT_EQ(s.delayedBaseflow[2], 0.00010127117923066663);

    // A labelled line that does not read stops with 71.
    Strip broken;
    StartFromStateGrids(broken);
    // Puts the first SBold at 1.92532875..., above the full soil's 1. The message shows it with
    // six significant digits, hence 1.92533 in the expected text.
    broken.Write("storage.txt", ReplaceFirst(topmodelstrip::kStripSection, "SBold 1\t0.925", "SBold 1\t1.925"));
    EXPECT_EQ(broken.Build(), 71);
    EXPECT_NE(broken.console.str().find("error in storage file content reading SBold at row 1, column 1 of "
                                        "storage.txt: 1.92533 is no value of SBold"),
              std::string::npos)
        << broken.console.str();
}

// A read state no soil can have stops the start-up naming the file, the
// cell and the range.
TEST(TopmodelStartUp, StateGridsOutsideTheirRangeStop)
{
    struct Case {
        const char* file;
        const char* row;
        std::string message;
    };
    // The ranges differ by grid. The partition has no lower bound, since a deep water table makes
    // it negative, while the inactive soil moisture is a share from 0 to 1. A deficit may have
    // either sign, and yet -9999 is refused with the message for a number that is not finite.
    const Case cases[] = {
        {"sif.asc", "4 4 -1 4 4", "the state grid sif.asc of soil_model holds -1 at row 1, column 3 (must be 0 or more)"},
        {"ssp.asc", "0.2 1.5 0.2 0.2 0.2",
         "the state grid ssp.asc of soil_model holds 1.5 at row 1, column 2 (must be a finite number and at most 1)"},
        {"sbia.asc", "1 1 1.5 1 1",
         "the state grid sbia.asc of soil_model holds 1.5 at row 1, column 3 (must be 0 or more and at most 1)"},
        {"sd.asc", "10 20 30 -9999 50",
         "the state grid sd.asc of soil_model holds -9999 at row 1, column 4 (must be a finite number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Strip strip;
        // Just one row is bad in each case, so the stop can come from no other grid, and the
        // message has to name that file and the column of the bad value.
        StartFromStateGrids(strip, c.file, c.row);
        EXPECT_EQ(strip.Build(), 17);
        EXPECT_NE(strip.console.str().find(c.message), std::string::npos) << strip.console.str();
    }
}

// A state grid placed beside the strip is not stretched over it.
TEST(TopmodelStartUp, StateGridBesideTheStripStops)
{
    Strip strip;
    StartFromStateGrids(strip);
    // Overwrites the sd.asc of the helper with the same five values moved 100 km east: five cells
    // of 1000 m from 100000 end at 105000, outside the model's 0..5000. The row itself is valid,
    // so the position alone causes the stop.
    strip.Write("sd.asc", ReplaceFirst(kGridHeader, "xllcorner 0", "xllcorner 100000") + "10 20 30 40 50\n");
    EXPECT_EQ(strip.Build(), 22);
    EXPECT_NE(strip.console.str().find("sd.asc: its extent (x 100000..105000, y 0..1000) does not cover the "
                                       "model's (x 0..5000, y 0..1000); the cell in row 1, column 1"),
              std::string::npos)
        << strip.console.str();
}

TEST(TopmodelStartUp, GridsAndSubbasinsOfTheStrip)
{
    Strip strip;
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    const bodenmodellklasse& soil = *strip.soil;

    // The ten grids, in consecutive free entries in this order.
    const int first = FirstOfTheTenGrids(strip.table);
    ASSERT_GT(first, 0);
    // The entry after the ten must be the first free one, so the start-up has entered nothing
    // behind peakflow.
    EXPECT_EQ(strip.table.FirstFreeByGridName(), first + 10);

    // Cell deficit = subbasin mean less scaled index. With the mean 20 in both subbasins this is
    // 20 + 20 = 40, 20 and 0, then 20 + 30 = 50 and 20 - 30 = -10. A negative deficit is a valid
    // start: water above the surface is not cut to 0.
    ExpectCells(strip.Cells("saturation_deficite"), {40, 20, 0, 50, -10}, 1e-9);
    ExpectCells(strip.Cells("interflow_storage"), {2, 2, 2, 2, 2}, 0.0);
    ExpectCells(strip.Cells("inaktive_soil_moisture"), {1, 1, 1, 1, 1}, 0.0);
    for (const char* zero : {"unsaturated_zone_storage", "inaktive_field_capacity", "saturated_soil_partition",
                             "directflow", "interflow", "peakflow"}) {
        SCOPED_TRACE(zero);
        ExpectCells(strip.Cells(zero), {0, 0, 0, 0, 0}, 0.0);
    }
    ExpectCells(strip.Cells("soil_storage_old"), {0.9, 0.9, 0.9, 0.9, 0.9}, 0.0);
    // Held in mm per time step, not in m/s: 2e-6 m/s over 60 min is 2e-6 x 3600 x 1000 = 7.2 mm.
    ExpectCells(strip.Cells("hydraulic_conductivity"), {7.2, 7.2, 7.2, 7.2, 7.2}, 1e-12);
    // The index less its subbasin mean, scaled by m in mm. In subbasin 3, with mean 7 and m 20, an
    // index one below the mean gives -20; in subbasin 7 m is 30, so the same distance gives -30.
    ExpectCells(strip.Cells("topographic_faktor"), {-20, 0, 20, -30, 30}, 1e-9);

    ASSERT_EQ(soil.GetSubbasinCount(), 2);
    const SoilSubbasinState& s = soil.Subbasins();
    const SoilSubbasinParameters& p = soil.Parameters();
    struct Expected {
        double code, meanIndex, q0, meanDeficit, baseflow, qg, m, kQD;
    };
    // By hand for subbasin 3: q0 = 360 exp(-7) = 0.328278, base flow = q0 exp(-20 / 20) =
    // 0.120767, and with 0.181269 x 2 mm = 0.362538 of interflow the total is 0.483305. Subbasin 7
    // has index 8 and m 30: 360 exp(-8) = 0.120767, times exp(-20 / 30) = 0.062004, total
    // 0.424542. The m is in mm, kQD in minutes.
    const Expected expected[] = {
        {3, 7, 0.328278, 20, 0.120767, 0.483305, 20, 120},
        {7, 8, 0.120767, 20, 0.062004, 0.424542, 30, 60},
    };
    // The ranks of the model count from 1, the table of expected values from 0.
    for (int rank = 1; rank <= 2; ++rank) {
        const Expected& e = expected[rank - 1];
        const std::size_t r = static_cast<std::size_t>(rank);
        SCOPED_TRACE(e.code);
        EXPECT_EQ(p.codes[r], e.code);
        EXPECT_NEAR(s.meanIndex[r], e.meanIndex, 1e-12);
        EXPECT_NEAR(s.q0[r], e.q0, 5e-7);
        EXPECT_NEAR(s.meanDeficit[r], e.meanDeficit, 1e-9);
        EXPECT_NEAR(s.baseflow[r], e.baseflow, 5e-7);
        EXPECT_NEAR(strip.soil->GetQg()[0][r], e.qg, 5e-7);
        EXPECT_NEAR(p.m[r], e.m, 1e-12);
        EXPECT_EQ(p.k_ELS_QD[r], e.kQD);
        // exp(-60 / 300), the share of the interflow store left after one step of 60 min; the
        // remaining 0.181269 is what flows out.
        EXPECT_NEAR(p.interflowFactor[r], 0.818731, 5e-7);
        EXPECT_EQ(s.delayedBaseflow[r], 0.0);
        // No travel-time grid: one zone holding the whole subbasin.
        ASSERT_EQ(soil.ZoneCount(rank), 1);
        EXPECT_EQ(soil.Zones(rank)[1].rel, 1.0);
    }
    // Without an ice_firn grid the vector has no elements at all, so code that reads it by rank
    // must test for empty first.
    EXPECT_TRUE(s.glacier.empty());
    EXPECT_FALSE(soil.SlopeStability());
    EXPECT_EQ(strip.soil->GetStorageFileName().value_or(""), "storage.txt");
    EXPECT_EQ(soil.GetReadFlag(), 0);
    EXPECT_EQ(soil.GetZoneRanking().zoneCount, 2);

    const SoilStateGrids grids = strip.soil->GetSoilStateGrids();
    // These compare addresses: the returned struct must point at the table's own grids, because a
    // copy would miss later changes. The offsets 6 and 3 are the places of soil_storage_old and
    // inaktive_soil_moisture among the ten.
    EXPECT_EQ(grids.soilStorageOld, strip.table[first + 6].data);
    EXPECT_EQ(grids.inactiveSoilMoisture, strip.table[first + 3].data);
}

TEST(TopmodelStartUp, FlowTimeZonesSummedFromTheFarEnd)
{
    Strip strip;
    strip.Write("flow.asc", "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n"
                            "100 3700 7300 0 5000\n");
    // The count in front has to rise with the added row, from 4 to 5, for the row to be read as a
    // grid. The text must match the control file character for character.
    strip.control = ReplaceFirst(strip.control, "4       number of standard grids",
                                 "5       number of standard grids\nflow.asc flow_times 0");
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    // The grid is rewritten in place from seconds to zone numbers. At steps of 3600 s, 100 s is
    // zone 1, 3700 s zone 2 and 7300 s zone 3; in subbasin 7, 0 s is zone 1 and 5000 s zone 2.
    ExpectCells(strip.Cells("flow_times"), {1, 2, 3, 1, 2}, 0.0);
    const bodenmodellklasse& soil = *strip.soil;
    ASSERT_EQ(soil.ZoneCount(1), 3);
    const std::vector<runoffconc::FlowTimeZone>& zones = soil.Zones(1);
    for (int z = 1; z <= 3; ++z) {
        SCOPED_TRACE(z);
        // The sums run from the farthest zone inwards. With one cell per zone, zone 3 has n = 1,
        // zone 2 has 1 + 1 = 2 and zone 1 has 3, all cells of the subbasin. In contrast rel is the
        // zone's own share, 1/3, so the shares add up to 1.
        EXPECT_EQ(zones[static_cast<std::size_t>(z)].n, 4 - z);
        EXPECT_EQ(zones[static_cast<std::size_t>(z)].RelCellSum, 4 - z);
        EXPECT_EQ(zones[static_cast<std::size_t>(z)].zonenwert, z);
        EXPECT_NEAR(zones[static_cast<std::size_t>(z)].rel, 1.0 / 3.0, 1e-15);
    }
    ASSERT_EQ(soil.ZoneCount(2), 2);
    EXPECT_EQ(soil.Zones(2)[1].n, 2.0);
    EXPECT_EQ(soil.Zones(2)[2].n, 1.0);
}

TEST(TopmodelStartUp, ZoneOfEachTravelTime)
{
    // At hourly steps: 59 s zone 1, 3601 s zone 2, 0 s the outlet zone 1,
    // nodata zone 1 (with a WARNING).
    Strip strip;
    strip.Write("flow.asc", "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n"
                            "59 3601 0 -9999 3600\n");
    strip.control = ReplaceFirst(strip.control, "4       number of standard grids",
                                 "5       number of standard grids\nflow.asc flow_times 0");
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    // The upper edge of a zone belongs to it: 3600 s is still zone 1 and 3601 s is zone 2. The
    // nodata cell stays in the subbasin as zone 1 instead of dropping out.
    ExpectCells(strip.Cells("flow_times"), {1, 2, 1, 1, 1}, 0.0);
    EXPECT_EQ(strip.soil->ZoneCount(1), 2);
    EXPECT_EQ(strip.soil->ZoneCount(2), 1);
    EXPECT_NE(strip.console.str().find("1 cells of subbasin 7 have no valid flow time in flow.asc"),
              std::string::npos);
}

TEST(TopmodelStartUp, GlacierSubbasinsAndSlopeStability)
{
    const std::string header = "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
    const std::vector<std::string> stability = {"root_cohesion", "soil_cohesion", "wet_soil_density",
                                                "internal_friction_angle", "soil_depth", "soil_stability_index"};
    // The first pass leaves out soil_stability_index, the last name of the list, and the second
    // gives all six. One missing grid is enough to switch the slope stability off, without an
    // error.
    for (const std::size_t given : {stability.size() - 1, stability.size()}) {
        SCOPED_TRACE(given);
        Strip strip;
        strip.Write("ice.asc", header + "-9999 -9999 -9999 1 -9999\n");
        strip.Write("one.asc", header + "1 1 1 1 1\n");
        // The count is the 4 grids of the strip, the ice grid and the given stability grids: 10 in
        // the first pass and 11 in the second. All stability names share one.asc, as their values
        // do not matter here.
        std::string grids = std::to_string(5 + given) + "       number of standard grids\nice.asc ice_firn 0";
        // slope_angle comes from the elevation model.
        for (std::size_t i = 0; i < given; ++i) grids += "\none.asc " + stability[i] + " 0";
        strip.control = ReplaceFirst(strip.control, "4       number of standard grids", grids);
        ASSERT_EQ(strip.Build(), -1) << strip.console.str();
        // Indexed by rank with element 0 unused. The ice cell is column 4, in subbasin 7, so
        // element 2 is set and subbasin 3 keeps 0.
        EXPECT_EQ(strip.soil->Subbasins().glacier, (std::vector<int>{0, 0, 1}));
        EXPECT_EQ(strip.soil->SlopeStability(), given == stability.size());
    }
}

TEST(TopmodelStartUp, ParameterRowsAtHalfHourSteps)
{
    Strip strip;
    // The search text spans three lines so that it meets the interval of the intended section: a
    // lone 60 could match elsewhere in the control file.
    strip.control = ReplaceFirst(strip.control, "1       flow control parameter (0 = off)\n60      time interval [min]\n2 ",
                                 "1       flow control parameter (0 = off)\n30      time interval [min]\n2 ");
    strip.control = ReplaceFirst(strip.control, "60      min_to_int_end", "30      min_to_int_end");
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    const SoilSubbasinParameters& p = strip.soil->Parameters();
    for (std::size_t r = 1; r <= 2; ++r) {
        SCOPED_TRACE(r);
        // Values given per hour are brought to the step, but not all linearly: the threshold is 5
        // x 0.5^0.6 = 3.29877 and not 2.5, while alpha halves from 0.01 to 0.005.
        EXPECT_NEAR(p.Pgrenz[r], 3.29877, 5e-6);
        EXPECT_NEAR(p.alpha[r], 0.005, 1e-15);
        EXPECT_NEAR(p.interflowFactor[r], std::exp(-30.0 / 300.0), 1e-15);
        // Recession constants are in minutes and do not depend on the step length; the step enters
        // through the factor exp(-step / k). So kQD of subbasin 7 below is 60 as at hourly steps.
        EXPECT_EQ(p.k_ELS_QBB[r], 6000.0);
    }
    EXPECT_EQ(p.k_ELS_QD[2], 60.0);
    // Q0 at half the step: the transmissivity term halves.
    EXPECT_NEAR(strip.soil->Subbasins().q0[1], 0.328278 / 2.0, 5e-7);
}

TEST(TopmodelStartUp, DelayedBaseflowStartsWithItsMethodOnly)
{
    // Any number other than 2 runs without the storage.
    for (const int method : {1, 2, 7}) {
        SCOPED_TRACE(method);
        Strip strip;
        // A start value other than 0 is needed here: with the strip's own 0 0, the runs with and
        // without the storage would give the same delayed base flow.
        strip.control = ReplaceFirst(strip.control, "0 0             QBBini", "4 4             QBBini");
        // A code after the largest one is not read as a code.
        strip.control = ReplaceFirst(strip.control, "3 7             subbasin codes", "3 7 9");
        if (method != 2) {
            strip.control = ReplaceFirst(strip.control, "2       method: with the delayed base-flow storage",
                                         std::to_string(method));
        }
        ASSERT_EQ(strip.Build(), -1) << strip.console.str();
        const SoilSubbasinState& s = strip.soil->Subbasins();
        for (std::size_t r = 1; r <= 2; ++r) EXPECT_EQ(s.delayedBaseflow[r], method == 2 ? 4.0 : 0.0) << r;
        // The first total runoff holds no delayed base flow.
        EXPECT_NEAR(strip.soil->GetQg()[0][1], 0.483305, 5e-7);
    }
}

TEST(TopmodelStartUp, WaterInputByWhereInterceptionRuns)
{
    struct Case {
        bool interceptionFirst;
        std::vector<std::string> present;
        std::string bound;
    };
    // The first two cases have all three grids and differ in the flag: it decides whether
    // throughfall0 or snowcover_outflow goes first. The others take the preferred grid away: the
    // second of the two is used then, and precipitation when neither is there.
    const Case cases[] = {
        {false, {"snowcover_outflow", "throughfall0", "precipitation"}, "throughfall0"},
        {true, {"snowcover_outflow", "throughfall0", "precipitation"}, "snowcover_outflow"},
        {false, {"snowcover_outflow", "precipitation"}, "snowcover_outflow"},
        {true, {"throughfall0", "precipitation"}, "throughfall0"},
        {true, {"precipitation"}, "precipitation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound + (c.interceptionFirst ? ", interception first" : ""));
        Strip strip;
        ASSERT_EQ(strip.Build(), -1) << strip.console.str();
        // Sized in full here, so that the pointers taken from the rows stay valid. Six values per
        // row because columns count from 1; both row pointers lead to the same cells, as row 0 is
        // just a place holder.
        std::vector<std::vector<double>> cells(c.present.size(), std::vector<double>(6, 0.0));
        std::vector<std::vector<double*>> rows;
        for (std::size_t i = 0; i < c.present.size(); ++i) rows.push_back({cells[i].data(), cells[i].data()});
        for (std::size_t i = 0; i < c.present.size(); ++i) {
            // The free entry is looked up anew in each pass: giving it a grid name marks it as
            // taken, so the next pass gets another one.
            GridEntry& e = strip.table[strip.table.FirstFreeByGridName()];
            e.gridName = c.present[i];
            e.fileName = c.present[i];
            e.data = rows[i].data();
        }
        strip.soil->SelectWaterInputGrid(c.interceptionFirst);
        EXPECT_EQ(strip.soil->WaterInput(), strip.table[strip.table.FindByGridName(c.bound)].data);
        // Bound once: a second call keeps the grid.
        strip.soil->SelectWaterInputGrid(!c.interceptionFirst);
        EXPECT_EQ(strip.soil->WaterInput(), strip.table[strip.table.FindByGridName(c.bound)].data);
    }
}

TEST(TopmodelStartUp, LakesOfMethodTwoLowerTheElevation)
{
    Strip strip;
    const std::string header = "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
    strip.Write("lakes.asc", header + "-9999 -9999 1 -9999 -9999\n");
    strip.Write("pond.asc", header + "0 0 0 0 0\n");
    strip.Write("maxpond.asc", header + "0.5 0.5 0.5 0.5 0.5\n");
    strip.control = ReplaceFirst(strip.control, "4       number of standard grids",
                                 "7       number of standard grids\nlakes.asc lake_codes 0\n"
                                 "pond.asc ponding_storage_top 0\nmaxpond.asc max_ponding_storage 0");
    strip.control += "[lake_model]\n1       flow control parameter\n2       initialization method\n";
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    EXPECT_EQ(strip.soil->LakeSwitch(), 1);
    // Converted from m to mm in all cells, 0.5 x 1000 = 500, although just one cell is a lake.
    ExpectCells(strip.Cells("max_ponding_storage"), {500, 500, 500, 500, 500}, 1e-9);
    std::vector<double> elevation;
    // Entry 2 of the table holds the elevation, with rows and columns counted from 1. The lake
    // cell sinks by its maximum ponding of 0.5 m, from 500 to 499.5, so the depth has to be taken
    // in metres, not in the mm the grid holds afterwards.
    for (int column = 1; column <= 5; ++column) elevation.push_back(strip.table[2].data[1][column]);
    ExpectCells(elevation, {500, 500, 499.5, 500, 500}, 1e-12);
}

TEST(TopmodelStartUp, LakeMethodKeepsOrLowersTheElevationOrStops)
{
    struct Case {
        int method;
        int code;              // -1: built
        double lakeElevation;  // [m] of the lake cell when built
    };
    // Methods 1 and 2 build, the values on either side of them stop. Method 1 differs from 2 in
    // the result by the lake cell's elevation, which stays at 500.
    const Case cases[] = {
        {1, -1, 500.0},
        {2, -1, 499.5},
        {0, err::kLakeInitMethod, 0.0},
        {3, err::kLakeInitMethod, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        Strip strip;
        const std::string header = "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
        strip.Write("lakes.asc", header + "-9999 -9999 1 -9999 -9999\n");
        strip.Write("pond.asc", header + "0 0 0 0 0\n");
        strip.Write("maxpond.asc", header + "0.5 0.5 0.5 0.5 0.5\n");
        strip.control = ReplaceFirst(strip.control, "4       number of standard grids",
                                     "7       number of standard grids\nlakes.asc lake_codes 0\n"
                                     "pond.asc ponding_storage_top 0\nmaxpond.asc max_ponding_storage 0");
        strip.control +=
            "[lake_model]\n1       flow control parameter\n" + std::to_string(c.method) + "       initialization method\n";
        ASSERT_EQ(strip.Build(), c.code) << strip.console.str();
        if (c.code != -1) {
            EXPECT_NE(strip.console.str().find("Error in initialization method for [lake_model].\nAllowed values are 1 "
                                               "(no change of grids) or 2 (adjust DEM, SLOPE, DRAIN)."),
                      std::string::npos)
                << strip.console.str();
            // After a stop there is no finished start-up whose grids could be checked.
            continue;
        }
        EXPECT_EQ(strip.table[2].data[1][3], c.lakeElevation);
        // The neighbour of the lake cell must keep its elevation under both methods.
        EXPECT_EQ(strip.table[2].data[1][2], 500.0);
    }
}

TEST(TopmodelStartUp, LakeSwitchZeroLeavesTheGrids)
{
    Strip strip;
    const std::string header = "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";
    strip.Write("lakes.asc", header + "-9999 -9999 1 -9999 -9999\n");
    strip.Write("maxpond.asc", header + "0.5 0.5 0.5 0.5 0.5\n");
    strip.control = ReplaceFirst(strip.control, "4       number of standard grids",
                                 "6       number of standard grids\nlakes.asc lake_codes 0\n"
                                 "maxpond.asc max_ponding_storage 0");
    // Method 2 is given on purpose: with the switch at 0 it must have no effect. The ponding grid
    // then stays in metres at 0.5, and the start-up runs without a ponding_storage_top grid.
    strip.control += "[lake_model]\n0       flow control parameter\n2       initialization method\n";
    ASSERT_EQ(strip.Build(), -1) << strip.console.str();
    EXPECT_EQ(strip.soil->LakeSwitch(), 0);
    ExpectCells(strip.Cells("max_ponding_storage"), {0.5, 0.5, 0.5, 0.5, 0.5}, 0.0);
    EXPECT_EQ(strip.table[2].data[1][3], 500.0);
}

TEST(TopmodelStartUp, AFullGridTableStopsWithTwelve)
{
    Strip strip;
    strip.Write("basin.ctl", strip.control);
    int code = 0;
    // The steps are done by hand instead of by Strip::Build(), because the table has to be filled
    // between the end of the settings' start-up and the construction of the soil model.
    strip.settings = std::make_unique<defaultini>(code, strip.log, "basin.ctl", strip.registry.data(),
                                                  kStatisticsRegistryCapacity, 1, &strip.table);
    bool done = false;
    while (!done) strip.settings->InitStep(done);
    strip.common = strip.settings->GetModelSettings();
    // Every entry from the first free one to the last gets a name, which is what makes it count as
    // taken. The soil model's first request for a grid then has to fail.
    for (int i = strip.table.FirstFreeByGridName(); i <= kLastGridIndex; ++i) {
        strip.table[i].gridName = "filler" + std::to_string(i);
        strip.table[i].fileName = "filler";
    }
    EXPECT_EQ(settingstest::ErrorCodeOf([&] { infiltrationsmodellklasse soil(strip.common, "infiltration_model"); }),
              err::kNoFreeGrid);
    EXPECT_NE(strip.console.str().find("no free grid left in memory at position 1000"), std::string::npos)
        << strip.console.str();
}

TEST(TopmodelKernels, ParameterConversions)
{
    struct Case {
        const char* name;
        double actual;
        double expected;
    };
    // A k below 0.001 h is replaced by one hour, but 0.001 h itself is used, 0.001 x 60 = 0.06
    // min. The two cases around the limit fix on which side it lies.
    const Case cases[] = {
        {"k of 2 h", topmodel::RecessionMinutes(2.0), 120.0},
        {"k of 0 is an hour", topmodel::RecessionMinutes(0.0), 60.0},
        {"k just below 0.001 h", topmodel::RecessionMinutes(0.00099), 60.0},
        {"k of 0.001 h", topmodel::RecessionMinutes(0.001), 0.06},
        {"factor at 60 of 300 min", topmodel::RecessionFactor(60.0, 300.0), std::exp(-0.2)},
        {"alpha at 30 min", topmodel::AlphaPerStep(0.01, 30.0), 0.005},
        {"Pgrenz at 30 min", topmodel::BypassThresholdPerStep(5.0, 30.0), 5.0 * std::pow(0.5, 0.6)},
        {"Pgrenz at 60 min", topmodel::BypassThresholdPerStep(5.0, 60.0), 5.0},
        {"K of 2e-6 m/s per hour", topmodel::ConductivityPerStep(2e-6, 60.0), 7.2},
        {"Q0", topmodel::TransmissivityTerm(60.0, 1e-7, 7.0), 360.0 * std::exp(-7.0)},
        {"QB", topmodel::SubbasinBaseflow(2.0, 20.0, 20.0), 2.0 * std::exp(-1.0)},
    };
    // The tolerance is relative for expected values above 1 and absolute below: 360 exp(-7) =
    // 0.328 is held to 1e-12, 120 to 1.2e-10.
    for (const Case& c : cases) EXPECT_NEAR(c.actual, c.expected, 1e-12 * std::max(1.0, c.expected)) << c.name;
    EXPECT_NEAR(topmodel::BypassThresholdPerStep(5.0, 30.0), 3.29877, 5e-6);
}

TEST(TopmodelKernels, WeightedSums)
{
    // "RelCellArea" of 0.5 everywhere: the weighted mean stays the mean.
    topmodel::WeightedSum sum;
    // The weights cancel: (6 + 7 + 8) x 0.5 / 1.5 = 7.
    for (double v : {6.0, 7.0, 8.0}) sum.Add(v, 0.5);
    EXPECT_DOUBLE_EQ(sum.Mean(-9999.0), 7.0);
    // With nothing added the total weight is 0, and the argument comes back as the result instead
    // of a division by 0.
    EXPECT_EQ(topmodel::WeightedSum{}.Mean(-9999.0), -9999.0);
}

}  // namespace bodenmod_startup_test
