// The grouped per-subbasin table of "[ice_firn]" read by the snow model
// object on eight subbasins of one cell each (its code line:
// tests/frame/subbasin_code_line_test.cpp).
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "snow/snowmod.h"
#include "tests/snow/glacier_fixture.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace glacier_table_test {

using glaciertests::kNodata;
using glaciertests::SnowSection;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

// Checks how the snow model object spreads a table with two columns of glacier parameters over
// eight subbasins, and how it refuses a faulty table. The constructor registers the grids in the
// model's table; Build then writes a control file with a chosen code line and one chosen value and
// constructs the snow model from it, which is when the table is read. The outcome is seen in the
// error code, the subbasin parameters, the storages and the messages. The grids must be registered
// before Build, as the subbasin codes come from them.
class GroupedTable : public ::testing::Test {
protected:
    GroupedTable() : model(testsupport::SmallGrid{8, 1, 0.0, 0.0, 100.0, kNodata})
    {
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        model.WorkInFolder();
        // Cell c is subbasin c, so in these tests a code and its index in the parameter vectors
        // are the same number. Row 0 and column 0 stay unused, as the grids count from 1.
        for (int c = 1; c <= 8; ++c) {
            subbasins[1][c] = c;
            iceFirn[1][c] = 1.0;
        }
        int next = 1;
        // The table entry keeps a pointer into `rows`, which in turn points into `cells`. Both
        // have to be members that are not resized afterwards, or the model would read freed
        // memory. Grids sharing `ones` still get row vectors of their own.
        const auto put = [&](const std::string& name, std::vector<std::vector<double>>& cells,
                             std::vector<double*>& rows) {
            rows = {cells[0].data(), cells[1].data()};
            GridEntry& e = model.table[next++];
            e.fileName = name;
            e.gridName = name;
            e.data = rows.data();
            e.firstRow = 1;
            e.lastRow = 1;
        };
        put(gridname::kZoneGrid, ones, onesRows);
        put(gridname::kElevationModel, ones, elevationRows);
        put(gridname::kSubmodelZoneGrid, subbasins, subbasinRows);
        put(gridname::kAlbedo, ones, albedoRows);
        put("landuse1", ones, landuseRows);
        put(gridname::kIceFirn, iceFirn, iceFirnRows);
    }
    // The table with the code line and the second number of the DDFfirn row.
    int Build(const std::string& codeLine, const std::string& secondFirn)
    {
        // Below the code line the values go by position: the first number of a row belongs to the
        // first code, the second to the second code. A row added or left out would shift all later
        // parameters.
        std::string t = SnowSection("60") + "[ice_firn]\n101 Glacier-Method\n" + codeLine + "\n5.0\t6.0\n4.0\t" +
                        secondFirn + "\n3.0\t3.4\n1.4\t1.45\n-0.0001\t-0.0000970\n0.0003\t0.00032\n0.00006\t0.00007\n"
                        "0.00025\t0.00025\n12.0\t13.0\n240.0\t220.0\n24.0\t23.0\n0.01\t0.012\n0.01\t0.012\n"
                        "0.01\t0.012\n3200\t2800\n1.80\t1.9\nfirn.asc\n0\nqfirn.txt 0\nice.asc\n0\nqice.txt 0\n"
                        "qglac.txt 0\n";
        // After a refused build there is no object, since the constructor threw before the
        // assignment; hence the test for null.
        if (snow) snow->DeleteModule();
        // The old object is gone before the new one is constructed; the assignment alone would let
        // both exist for a while.
        snow.reset();
        model.WriteControlFile(t);
        return CodeOf([&] { snow = std::make_unique<schneemodellklasse>(model.settings, "snow_model"); });
    }

    testsupport::SmallModel model;
    std::vector<std::vector<double>> ones = std::vector<std::vector<double>>(2, std::vector<double>(9, 1.0));
    std::vector<std::vector<double>> subbasins = std::vector<std::vector<double>>(2, std::vector<double>(9, 0.0));
    std::vector<std::vector<double>> iceFirn = std::vector<std::vector<double>>(2, std::vector<double>(9, 0.0));
    std::vector<double*> onesRows, elevationRows, subbasinRows, albedoRows, landuseRows, iceFirnRows;
    // Declared last and so destroyed first, while the grids and the model it was built on still
    // exist.
    std::unique_ptr<schneemodellklasse> snow;
};

TEST_F(GroupedTable, FirstColumnServesCodesUpToTheSecond)
{
    ASSERT_EQ(Build("3 8", "4.5"), -1) << model.console.str();
    const GlacierSubbasinParameters& p = snow->GetGlaciers().Subbasin();
    // The first code, 3, is no lower limit: subbasins 1 and 2 take the first column as well, and
    // so do 4 to 7, which the code line does not name.
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.DDFice[static_cast<std::size_t>(i)], 5.0);
        EXPECT_EQ(p.DDFfirn[static_cast<std::size_t>(i)], 4.0);
        EXPECT_EQ(p.deltafirnper100m[static_cast<std::size_t>(i)], 1.80);
        EXPECT_EQ(snow->GlacierStorages(i).snow, 0.01);
    }
    // Code 8 takes the second column: DDFice 6.0 instead of 5.0, kice_els 13 instead of 12.
    EXPECT_EQ(p.DDFice[8], 6.0);
    EXPECT_EQ(p.DDFfirn[8], 4.5);
    EXPECT_EQ(p.kice_els[8], 13.0);
    EXPECT_EQ(p.firn_base[8], 2800.0);
    EXPECT_EQ(snow->GlacierStorages(8).ice, 0.012);
}

TEST_F(GroupedTable, UnknownCodeAndUnreadableValue)
{
    // The limits 1, 8 and 7 in this text come from the subbasins of the grid, not from the code
    // line, which starts with 3 here. The three refusals below end in the same text.
    const std::string help =
        "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
        "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and "
        "the largest code is 8)\n1\t8\n5.0\t6.0\n4.0\t4.5\n3.0\t3.4\n1.4\t1.45\n-0.0001\t-0.0000970\n"
        "0.0003\t0.00032\n0.00006\t0.00007\n0.00025\t0.00025\n12.0\t13.0\n240.0\t220.0\n24.0\t23.0\n"
        "0.01\t0.012\n0.01\t0.012\n0.01\t0.012\n3200\t2800\n1.80\t1.9\nThen, to all subcatchments with "
        "zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";
    const std::string head = "\n-----------------error------------\n";
    // 9 is a readable number but no subbasin has that code.
    EXPECT_EQ(Build("3 9", "4.5"), 10);
    const std::string noCode = head + "error! there is no code 9 (from " + model.settings.controlFileName +
                               ") for a subbasin in snow_model" + help;
    EXPECT_NE(model.console.str().find(noCode), std::string::npos) << model.console.str();
    // An unreadable value is reported with the code of its column, 8, while an unreadable code
    // below is reported with its position, counted from 0.
    EXPECT_EQ(Build("3 8", "x"), 10);
    const std::string unreadable = head + "error reading DDFfirn[8] for snow_model" + help;
    EXPECT_NE(model.console.str().find(unreadable), std::string::npos) << model.console.str();
    EXPECT_EQ(Build("x", "4.5"), 10);
    EXPECT_TRUE(model.Logged(DiagLine(0, noCode)));
    EXPECT_TRUE(model.Logged(DiagLine(0, unreadable)));
    EXPECT_TRUE(model.Logged(DiagLine(0, head + "error reading code[0] for snow_model" + help)));
}

TEST_F(GroupedTable, DegreeDayFactorsBelow0OrNoNumberAreRefused)
{
    // Unlike the "x" above, these can be read as numbers, so it is the range check that must stop
    // them, with a message of its own.
    for (const char* value : {"-4.5", "nan", "inf"}) {
        SCOPED_TRACE(value);
        model.console.str("");
        EXPECT_EQ(Build("3 8", value), err::kGlacierSubbasinTable);
        const std::string message =
            std::string("[ice_firn]: \"DDFfirn[8]\" is ") + value + "; it must be a finite number not below 0";
        EXPECT_NE(model.console.str().find(message), std::string::npos) << model.console.str();
    }
    // 0 is the lowest factor allowed and must build.
    EXPECT_EQ(Build("3 8", "0"), -1) << model.console.str();
}

}  // namespace
}  // namespace glacier_table_test
