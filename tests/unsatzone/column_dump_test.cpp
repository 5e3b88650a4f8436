// Dump mode on plain data (unsatzone/column_dump.h): the checks with their
// edge cases, the repair, the file name with several tags, the record's
// length with and without heat transfer and layered snow (m = 3), the text
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "unsatzone/column_dump.h"

namespace column_dump_test {

using unsatkernels::ColumnDumpCheck;
using unsatkernels::ColumnDumpLayout;
using unsatkernels::ColumnDumpRecord;
using unsatkernels::ColumnDumpTags;

namespace {

// Serves as both the starting water content and theta_s, so an unedited column sits exactly on its
// upper limit and a single edit decides a case.
constexpr double kThetaSat = 0.43;

// A column of m snow and n soil layers, arrays over -m..n; every layer
// saturated, base flow 0, temperatures 5 deg C before and after the step.
struct Column {
    int m;
    int n;
    // The declaration order counts: members are initialised in it, and thetaSat takes its size
    // from theta and P from T.
    std::vector<double> theta, thetaSat, T, P;
    double baseflow = 0.0;

    // Without heat, T and P stay empty; Temp() and Start() may then not be called, as they index
    // into them unchecked.
    Column(int snow, int soil, bool heat)
        : m(snow), n(soil), theta(static_cast<size_t>(snow + soil + 1), kThetaSat),
          thetaSat(theta.size(), kThetaSat), T(heat ? theta.size() : 0, 5.0), P(T.size(), 5.0)
    {
    }
    // Layer k lies at element k + m: with m = 3, layer -2 is element 1 and the first soil layer
    // element 4.
    double& Theta(int k) { return theta[static_cast<size_t>(k + m)]; }
    double& Temp(int k) { return T[static_cast<size_t>(k + m)]; }
    double& Start(int k) { return P[static_cast<size_t>(k + m)]; }
    // The pointers are moved on by m so that the kernels can index with -m..n directly. They point
    // into this column's own vectors: a repair through the returned view changes the column, and
    // the view must not outlive it. The default 5.0 for both n_f values equals the temperatures,
    // so an unedited column has no spike.
    ColumnDumpCheck Check(double nfSurface = 5.0, double nfAir = 5.0)
    {
        ColumnDumpCheck c;
        c.m = m;
        c.n = n;
        c.theta = theta.data() + m;
        c.thetaSat = thetaSat.data() + m;
        c.baseflow = &baseflow;
        if (!T.empty()) {
            c.T = T.data() + m;
            c.P = P.data() + m;
        }
        c.nfSurface = nfSurface;
        c.nfAir = nfAir;
        return c;
    }
};

// Rank, row, column, substep and date are fixed, so names differ by their tag part alone.
std::string Tags(const ColumnDumpTags& t)
{
    return unsatkernels::ColumnDumpBaseName(0, t, 1, 1, 1, ModelDate{2001, 1, 1, 0, 0});
}

}  // namespace

TEST(ColumnDump, Checks)
{
    struct Case {
        const char* name;
        int m;
        bool heat;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(Column&);
        const char* tags;  // the tag part of the name, "" when none failed
    };
    const Case cases[] = {
        {"nodata water content passes", 0, false, [](Column& c) { c.Theta(2) = -9999.0; }, ""},
        {"a negative content just above nodata fails", 0, false, [](Column& c) { c.Theta(2) = -9998.8; }, "theta(2)_"},
        {"theta_s + 0.001 passes", 0, false, [](Column& c) { c.Theta(3) = kThetaSat + 0.001; }, ""},
        {"theta_s + 0.0011 fails", 0, false, [](Column& c) { c.Theta(3) = kThetaSat + 0.0011; }, "theta(3)_"},
        {"the first failing layer is named", 0, false,
         [](Column& c) {
             // Both layers fail, 4 by its sign and 2 by 0.5 > 0.431; the lower index is named,
             // whatever the order of the edits.
             c.Theta(4) = -0.1;
             c.Theta(2) = 0.5;
         },
         "theta(2)_"},
        {"base flow 10 passes", 0, false, [](Column& c) { c.baseflow = 10.0; }, ""},
        {"base flow -10 passes", 0, false, [](Column& c) { c.baseflow = -10.0; }, ""},
        {"base flow 10.0001 fails", 0, false, [](Column& c) { c.baseflow = 10.0001; }, "dgw_"},
        {"a snow layer without water below one with water", 3, false,
         [](Column& c) {
             // Layer -2 holds water and both layers below it are dry; the tag names the upper dry
             // one, -1.
             c.Theta(-2) = 0.1;
             c.Theta(-1) = -9999.0;
             c.Theta(0) = -9999.0;
         },
         "thetasnow(-1)_"},
        {"snow layers without water from the top down pass", 3, false,
         [](Column& c) {
             // Layer 0 keeps its 0.43, so the water begins there and no dry layer follows below
             // it.
             c.Theta(-2) = -9999.0;
             c.Theta(-1) = -9999.0;
         },
         ""},
        {"above 70 deg C", 0, true, [](Column& c) { c.Temp(4) = c.Start(4) = 70.5; }, "heat(4)_"},
        {"below -70 deg C", 0, true, [](Column& c) { c.Temp(1) = c.Start(1) = -70.5; }, "heat(1)_"},
        {"a nodata temperature is not tested", 0, true, [](Column& c) { c.Temp(2) = -9999.0; }, ""},
        {"spike of the top layer above P, n_f T_s and the layer below", 0, true, [](Column& c) { c.Temp(1) = 5.002; },
         "heat(1)_"},
        {"top layer within 0.001 of n_f T_s is no spike", 0, true, [](Column& c) { c.Temp(1) = 5.0009; }, ""},
        {"top layer between P and the layer below is no spike", 0, true,
         [](Column& c) {
             // 6.0 is above P_1 and n_f T_s, both 5, but below T_2 = 7, so layer 1 is no extreme
             // and the tag passes on to layer 2.
             c.Temp(1) = 6.0;
             c.Temp(2) = 7.0;
         },
         "heat(2)_"},  // layer 2 lies above all of its comparison values
        {"spike below its neighbours in the middle", 0, true, [](Column& c) { c.Temp(3) = 4.9; }, "heat(3)_"},
        {"bottom layer n compared with the neighbours it has", 0, true, [](Column& c) { c.Temp(6) = 5.5; },
         "heat(6)_"},
        {"bottom layer following its upper neighbour is no spike", 0, true,
         [](Column& c) {
             // Layer 6 is only 0.0005 above T_5 and its own start value, less than the 0.001
             // allowed, although both are far from the 5 deg C higher up.
             c.Temp(5) = c.Start(5) = c.Start(6) = 8.0;
             c.Temp(6) = 8.0005;
         },
         ""},
        {"tags in the order heat, theta, dgw, thetasnow", 3, true,
         [](Column& c) {
             c.Theta(-2) = 0.1;
             c.Theta(-1) = -9999.0;
             c.baseflow = -11.0;
             c.Theta(5) = -0.5;
             c.Temp(-2) = c.Temp(-1) = c.Temp(0) = -9999.0;
             // The start value is raised too, so layer 2 is no spike against its own P and fails
             // by the 70 deg C limit alone.
             c.Temp(2) = c.Start(2) = 80.0;
         },
         "heat(2)_theta(5)_dgw_thetasnow(-1)_"},
    };
    for (const Case& c : cases) {
        // A fresh column for each case, so that no edit carries over into the next.
        Column column(c.m, 6, c.heat);
        c.edit(column);
        ColumnDumpCheck check = column.Check();
        check.top = c.m == 3 ? -2 : 0;  // the snow layers' tests start at the top layer
        const ColumnDumpTags tags = unsatkernels::TestColumnForDump(check);
        EXPECT_EQ(tags.Any(), std::string(c.tags) != "") << c.name;
        EXPECT_EQ(Tags(tags), std::string("MPI_0_") + c.tags + "dump_row_1_col_1_substep_1_2001010100") << c.name;
    }
}

// A column gone NaN is dumped: a NaN fails each check it reaches, and the
// layer named is the NaN one.
TEST(ColumnDump, NanFailsTheChecks)
{
    // Ordered comparisons with NaN are false, so a check that only asks whether a value lies
    // beyond a limit would let it pass. The unedited column in the table shows that the checks do
    // not simply fail everything.
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        void (*edit)(Column&);
        const char* tags;
    };
    const Case cases[] = {
        {"a plausible column", [](Column&) {}, ""},
        {"NaN base flow", [](Column& c) { c.baseflow = kNan; }, "dgw_"},
        {"NaN content in layer 3", [](Column& c) { c.Theta(3) = kNan; }, "theta(3)_"},
        {"NaN temperature in layer 2", [](Column& c) { c.Temp(2) = kNan; }, "heat(2)_"},
    };
    for (const Case& c : cases) {
        // With heat on, the temperature checks run as well. Layers 1 and 3 have the NaN of layer 2
        // as a neighbour, yet the tag must name 2.
        Column column(0, 6, true);
        c.edit(column);
        const ColumnDumpTags tags = unsatkernels::TestColumnForDump(column.Check());
        EXPECT_EQ(tags.Any(), std::string(c.tags) != "") << c.name;
        EXPECT_EQ(Tags(tags), std::string("MPI_0_") + c.tags + "dump_row_1_col_1_substep_1_2001010100") << c.name;
    }
}

TEST(ColumnDump, RepairSetsSoilLayersBack)
{
    Column c(3, 4, true);
    c.baseflow = 12.0;
    c.Theta(-1) = -0.5;  // snow: not repaired
    c.Theta(1) = -0.2;
    c.Theta(3) = 0.6;
    // Above theta_s but inside the 0.001 tolerance: the repair must leave it and not cut it to
    // 0.43.
    c.Theta(4) = kThetaSat + 0.0005;
    c.Temp(-1) = 90.0;   // snow: not repaired
    c.Temp(1) = 9.0;
    c.Temp(2) = 80.0;
    c.Temp(3) = -3.0;
    c.Temp(4) = 5.0;
    // The flags are set by hand and no layer numbers are given; the repair still has to find each
    // bad soil layer itself.
    ColumnDumpTags failed;
    failed.baseflow = failed.theta = failed.heat = true;
    // n_f T_air is 6 while the other undisturbed values are 5, so a result shows which of them was
    // used.
    unsatkernels::RepairColumn(c.Check(5.0, 6.0), failed);
    EXPECT_EQ(c.baseflow, 10.0);
    EXPECT_EQ(c.Theta(-1), -0.5);
    EXPECT_EQ(c.Theta(1), 0.0);
    EXPECT_EQ(c.Theta(3), kThetaSat);
    EXPECT_EQ(c.Theta(4), kThetaSat + 0.0005);
    EXPECT_EQ(c.Temp(-1), 90.0);
    // Layer 1 against P_1 5, n_f T_air 6, P_2 5 and T_2 80 (not yet repaired):
    // no spike.
    EXPECT_EQ(c.Temp(1), 9.0);
    // Cut to the limit of 70, not set back to the start value 5. Layers are repaired from the top
    // down, so layer 3 already sees this 70.
    EXPECT_EQ(c.Temp(2), 70.0);
    // Layer 3 against P_3, P_2, T_2 (70 after its repair), P_4, T_4.
    EXPECT_EQ(c.Temp(3), 5.0);

    // Only what failed is repaired; a spike of layer 1 goes to n_f T_air.
    Column d(0, 3, true);
    d.baseflow = 12.0;
    d.Temp(1) = 9.0;
    ColumnDumpTags heatOnly;
    heatOnly.heat = true;
    unsatkernels::RepairColumn(d.Check(5.0, 6.0), heatOnly);
    // 12 is beyond the limit of 10 but stays, as the base flow flag is not set.
    EXPECT_EQ(d.baseflow, 12.0);
    // Here T_2 is 5, so 9 exceeds all of its comparison values and is replaced by the 6 of n_f
    // T_air.
    EXPECT_EQ(d.Temp(1), 6.0);
}

TEST(ColumnDump, RecordLengthFollowsTheSwitches)
{
    struct Case {
        ColumnDumpLayout layout;
        // For m = 0, n = 6, L = 1 the plain record has 876 bytes; heat adds 7 x 7 x 8 + 8 = 400
        // and the closing 28, which gives 1304.
        std::size_t bytes;
        // One line for the plain record, 14 more with heat and 8 more with snow: 1 + 14 + 8 = 23
        // with both.
        std::size_t textLines;
    };
    // 4 + 3 x 8 + (L+1) 8 + 14 (m+n+1) 8 [+ 7 (m+n+1) 8 + 8] [+ 4 (m+1) 8 + 32]
    // + 4 + 8 L + 16 + 16 + 4 [+ 28]
    const Case cases[] = {
        {{0, 6, 1, false, false}, 4 + 24 + 16 + 784 + 4 + 8 + 16 + 16 + 4, 1},
        {{0, 6, 1, true, false}, 1304, 15},
        {{3, 6, 2, false, true}, 4 + 24 + 24 + 1120 + 128 + 32 + 4 + 16 + 16 + 16 + 4, 9},
        {{3, 6, 2, true, true}, 4 + 24 + 24 + 1120 + 560 + 8 + 128 + 32 + 4 + 16 + 16 + 16 + 4 + 28, 23},
    };
    for (const Case& c : cases) {
        // The computed length and the length really encoded are held against the same number, so
        // the two cannot drift apart unnoticed.
        EXPECT_EQ(unsatkernels::ColumnDumpBytes(c.layout), c.bytes);
        ColumnDumpRecord r;
        r.Prepare(c.layout);
        EXPECT_EQ(unsatkernels::EncodeColumnDump(r, c.layout).size(), c.bytes);
        const std::string text = unsatkernels::ColumnDumpText(r, c.layout);
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), c.textLines);
    }
}

TEST(ColumnDump, FieldsInTheirPlaces)
{
    // Both switches are on so that every optional block takes part in the offsets. The values set
    // below are exact in binary, which allows comparison with EXPECT_EQ.
    const ColumnDumpLayout layout{3, 2, 1, true, true};
    ColumnDumpRecord r;
    r.Prepare(layout);
    r.rootLayers = 2;
    r.meanSuction = 1.5;
    r.columns[ColumnDumpRecord::kRiverIn][0] = 7.0;  // level -m
    r.columns[ColumnDumpRecord::kTheta][5] = 0.25;   // level n
    r.snowLevels[ColumnDumpRecord::kSnowSolid][1] = 11.0;
    r.currentSnow[ColumnDumpRecord::kSnowThickness][3] = 0.125;
    r.date = ModelDate{2010, 3, 5, 6, 0};
    r.heatRatio = 4;
    r.surfaceTemperature = -2.5;
    const std::string bytes = unsatkernels::EncodeColumnDump(r, layout);
    // Copied with memcpy because the fields are packed: the first double starts at byte 4, where a
    // direct read would be misaligned.
    const auto doubleAt = [&](std::size_t offset) {
        double v = 0.0;
        std::memcpy(&v, bytes.data() + offset, 8);
        return v;
    };
    const auto intAt = [&](std::size_t offset) {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(intAt(0), 2);
    EXPECT_EQ(doubleAt(4), 1.5);
    const std::size_t columns = 4 + 24 + 16;  // six levels per array
    EXPECT_EQ(doubleAt(columns), 7.0);
    // Thirteen whole arrays of six levels precede theta; level n = 2 is element 5, so the value
    // lies at 44 + 83 x 8 = 708.
    EXPECT_EQ(doubleAt(columns + (13 * 6 + 5) * 8), 0.25);
    // Behind the 14 column arrays, the 7 heat arrays and one further double: 44 + 672 + 336 + 8 =
    // 1060.
    const std::size_t snow = columns + 14 * 48 + 7 * 48 + 8;
    EXPECT_EQ(doubleAt(snow + 8), 11.0);
    const std::size_t date = snow + 4 * 32 + 32 + 4 + 8;
    // The date takes four integers with the hour first and the year last, at byte 12.
    EXPECT_EQ(intAt(date), 6);
    EXPECT_EQ(intAt(date + 12), 2010);
    // The ratio stands 8 bytes into the 28-byte heat block that closes the record; the surface
    // temperature is its last double.
    EXPECT_EQ(intAt(date + 16 + 16 + 4 + 8), 4);
    EXPECT_EQ(doubleAt(bytes.size() - 8), -2.5);

    const std::string text = unsatkernels::ColumnDumpText(r, layout);
    // Element 3 comes last of three printed values, so the text begins at element 1 and leaves out
    // level -m, which the binary record keeps. Likewise theta_sl below prints five of its six
    // levels.
    EXPECT_NE(text.find("\n     thickSnow 0\t0\t0.125\t\ndump.thickSnow 0\t0\t0\t\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ndump.theta_sl 0\t0\t0\t0\t0.25\t\n"), std::string::npos) << text;
    // Row, column and substep differ so that a swap would show. Month, day and hour are padded to
    // two digits, and the minutes are not part of the name.
    EXPECT_EQ(unsatkernels::ColumnDumpBaseName(0, ColumnDumpTags{false, 0, true, 3, false, false, 0}, 12, 40, 2,
                                               r.date),
              "MPI_0_theta(3)_dump_row_12_col_40_substep_2_2010030506");
}

}  // namespace column_dump_test
