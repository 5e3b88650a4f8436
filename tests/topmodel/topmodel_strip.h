// The TOPMODEL strip (make_example_basin --topmodel-strip) built in the
// process: the real settings object and the soil model on a 1 x 5 grid.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/grid_table.h"
#include "frame/zonal_statistic.h"
#include "settings/defltuzr.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "topmodel/infilt.h"

namespace topmodelstrip {

using testsupport::ReplaceFirst;

// The header of a grid file of the strip's 1 x 5 cells.
inline const std::string kGridHeader =
    "ncols 5\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1000\nNODATA_value -9999\n";

inline void ExpectCells(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "column " << i + 1;
}

// A grid of one row the test fills, entered into the strip's table.
struct TestGrid {
    std::vector<double> cells = std::vector<double>(6, 0.0);
    std::vector<double*> rows = {cells.data(), cells.data()};

    void Enter(GridTable& table, const std::string& name)
    {
        GridEntry& e = table[table.FirstFreeByGridName()];
        e.gridName = name;
        e.fileName = name;
        e.data = rows.data();
    }
};

// The state section the strip's two steps write.
inline const std::string kStripSection =
    "[soil_model]\n"
    "2 (number of subasins)\n"
    "3\t7\t(code)\n"
    "20\t30\t(m:\trecession constant)\n"
    "1e-07\t1e-07\t(Tkorr:\ttransmissivity scaling for saturated zone)\n"
    "1\t1\t(Kkorr:\ttransmissivity scaling for unsaturated zone)\n"
    "120\t60\t(k_ELS_QD:\trecession constant surface flow)\n"
    "10\t10\t(SD_QI_lim:\tmaximum interflow storage capacity)\n"
    "0.818731\t0.818731\t(k_ELS_QI:\trecession constant interflow)\n"
    "2\t2\t(anffuell:\tinitial interflow storage content)\n"
    "0.1\t0.1\t(anfdefi:\tinitial saturation deficit)\n"
    "5\t5\t(Pgrenz:\tthreshold precipitation intensity for starting macropore flow)\n"
    "0.1\t0.1\t(rueck:\treinfiltrating fraction of infiltration excess)\n"
    "0.5\t0.5\t(SR_Anteil:\tsurface runoff fraction of snowmelt)\n"
    "1 1 (zone 1 and maxzeit)\n"
    "3 0.58088827092729645 1 1 3 (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
    "0.076187241580810805 (QD[1])\n"
    "2 1 (zone 2 and maxzeit)\n"
    "2 0 1 1 2 (zoneFZT.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
    "0.46043743271096066 (QD[2])\n"
    "S-bar\t25.380268338581363\t28.920046690826982\t(mean saturation deficit [mm])\n"
    "QBB\t6.3056559640445342e-05\t0.00010127117923066663\t(delayed base flow [mm])\n"
    "SBold 1\t0.92532875507444257\t0.94528875507444254\t1\t0.92532875507444257\t1\n"
    "\n";

// The same section as an older writer wrote it: without the labelled lines.
inline const std::string kStripSectionWithoutLabels = kStripSection.substr(0, kStripSection.find("S-bar")) + "\n";

// The strip in a temporary working folder, its control text to edit before
// Build.
struct Strip : settingstest::LoggedRun {
    Strip()
    {
        const testsupport::ProcessResult made = testsupport::RunProcess(
            testsupport::ProgramPath("make_example_basin"), {dir.path().string(), "--topmodel-strip"}, dir.path());
        EXPECT_EQ(made.exitStatus, 0) << made.err;
        control = testsupport::ReadFile(dir.path() / "basin.ctl");
    }

    // Settings, then the soil model; the code thrown, -1 when none.
    int Build()
    {
        Write("basin.ctl", control);
        int code = 0;
        settings = std::make_unique<defaultini>(code, log, "basin.ctl", registry.data(), kStatisticsRegistryCapacity, 1,
                                                &table);
        if (code != 0) return code;
        const int settingsCode = settingstest::ErrorCodeOf([&] {
            bool done = false;
            while (!done) settings->InitStep(done);
        });
        if (settingsCode != -1) {
            ADD_FAILURE() << "the settings stopped with " << settingsCode;
            return settingsCode;
        }
        common = settings->GetModelSettings();
        if (beforeSoil) beforeSoil();
        return settingstest::ErrorCodeOf(
            [&] { soil = std::make_unique<infiltrationsmodellklasse>(common, "infiltration_model"); });
    }

    std::vector<double> Cells(const std::string& name) const
    {
        const int index = table.FindByGridName(name);
        std::vector<double> values;
        if (index <= 0) return values;
        for (int column = 1; column <= 5; ++column) values.push_back(table[index].data[1][column]);
        return values;
    }

    std::string control;
    GridTable table;
    std::vector<StatisticsRegistryEntry> registry = std::vector<StatisticsRegistryEntry>(kStatisticsRegistrySize);
    std::unique_ptr<defaultini> settings;
    ModelSettings common;
    std::unique_ptr<infiltrationsmodellklasse> soil;
    // Runs between the settings and the soil model (grids of other modules).
    std::function<void()> beforeSoil;
};

// A water-input grid of rows x columns the caller fills, entered into a
// grid table by name.
struct TestWaterInput {
    TestWaterInput(int rows, int columns)
        : cells(static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(columns + 1), 0.0)
    {
        for (int r = 0; r <= rows; ++r) pointers.push_back(cells.data() + static_cast<std::size_t>(r) * (columns + 1));
    }
    void Enter(GridTable& table, const std::string& name)
    {
        GridEntry& e = table[table.FirstFreeByGridName()];
        e.gridName = name;
        e.fileName = name;
        e.data = pointers.data();
    }
    void Fill(double value) { std::fill(cells.begin(), cells.end(), value); }

    std::vector<double> cells;
    std::vector<double*> pointers;
};

}  // namespace topmodelstrip
