// orvanvzo64 with static glaciers on one row of three cells of 100 m (the
// example basin's control file with its grids cut down to 1 x 3): one
// subbasin (code 1), "ice_firn" 1, 2, 0 (ice, firn, no glacier), snow
// method 1 without snow, glacier method 1 with one value each (DDFice 6,
// DDFfirn 4.8, DDFsnow 3.6, kice_els 24, kfirn_els 12, ksnow_els 6,
// initial storages 0), statistics code 2001; two hourly steps at 4 degC
// without precipitation. The glacier outputs and the refusals of
// "[ice_firn]" as a hydrologist sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/snow/snow_run_support.h"
#include "tests/support/test_support.h"

namespace glacier_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;

namespace {

using snowruns::Replace;
using snowruns::ConstantStations;
using snowruns::Means;
using snowruns::CellValues;

std::string RowGrid(const std::string& values)
{
    return "ncols 3\nnrows 1\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n" + values +
           "\n";
}

struct IceFirnText {
    std::string method = "1       Glacier-Method";
    std::string qglac = "qglac.txt 2001  glacier melt total statistics";

    std::string Text() const
    {
        return "[ice_firn]\n" + method +
               "\n6       DDFice\n4.8     DDFfirn\n3.6     DDFsnow\n2.4     MF\n0.0003  Aice_min\n0.0003  Aice_max\n"
               "0.0002  Asnow_min\n0.0002  Asnow_max\n24      kice_els [h]\n12      kfirn_els [h]\n6       ksnow_els "
               "[h]\n0       initial Qice_els\n0       initial Qfirn_els\n0       initial Qsnow_els\n"
               "firnmelt.asc firn melt grid\n0       its write code\nqfirn.txt 2001  firn melt statistics\n"
               "icemelt.asc ice melt grid\n0       its write code\nqice.txt 2001   ice melt statistics\n" +
               qglac + "\n";
    }
};

struct Run {
    testsupport::TempDir dir;
    ProcessResult result;
    std::vector<std::string> messages;

    bool AnyLogged(const std::string& part) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
};

// Writes the example basin cut down to one row of three cells with the
// glacier grid (unless `withGlacierGrid` is false), lets `edit` change the
// control file and runs the model.
std::unique_ptr<Run> RunGlacier(const IceFirnText& iceFirn, bool withSection = true, bool withGlacierGrid = true,
                                const std::function<void(std::string&)>& edit = {})
{
    auto run = std::make_unique<Run>();
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                          {run->dir.path().string(), "--meteo", "--module", "snow_model=1"},
                                          run->dir.path());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    Replace(control, "23      end hour", "1       end hour");
    Replace(control, "2       end day", "1       end day");
    Replace(control, "0.1     CWH", "0       CWH");
    if (withGlacierGrid) {
        Replace(control, "zone.asc zonegrid_soilmodel 0\n", "zone.asc zonegrid_soilmodel 0\nicefirn.asc ice_firn 0\n");
        Replace(control, "[standard_grids]\n4 ", "[standard_grids]\n5 ");
    }
    if (withSection) control += iceFirn.Text();
    if (edit) edit(control);
    testsupport::WriteFile(run->dir.file("basin.ctl"), control);
    for (const char* name : {"zone.asc", "landuse.asc", "river_links.asc", "regions.asc"}) {
        testsupport::WriteFile(run->dir.file(name), RowGrid("1 1 1"));
    }
    testsupport::WriteFile(run->dir.file("dem.asc"), RowGrid("2500 2500 2500"));
    testsupport::WriteFile(run->dir.file("icefirn.asc"), RowGrid("1 2 0"));
    testsupport::WriteFile(run->dir.file("stations.txt"), ConstantStations("4.00"));
    testsupport::WriteFile(run->dir.file("precipitation.txt"), ConstantStations("0.00"));
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

}  // namespace

TEST(GlacierRun, StaticGlacierMeltAndRunoffStatistics)
{
    const auto run = RunGlacier(IceFirnText{}, true, true, [](std::string& c) {
        Replace(c, "firnmelt.asc firn melt grid\n0 ", "firnmelt.asc firn melt grid\n1 ");
        Replace(c, "icemelt.asc ice melt grid\n0 ", "icemelt.asc ice melt grid\n1 ");
    });
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    const auto out = [&](const std::string& name) { return run->dir.file("out/" + name); };

    const std::vector<double> ice = Means(out("qice.txt"));
    const std::vector<double> firn = Means(out("qfirn.txt"));
    const std::vector<double> snowOnIce = Means(out("qglac_qsgl_.txt"));
    const std::vector<double> total = Means(out("qglac.txt"));
    ASSERT_EQ(ice.size(), 2u);
    ASSERT_EQ(total.size(), 2u);
    const std::string firstRow = testsupport::ReadLines(out("qice.txt"))[3];
    EXPECT_EQ(firstRow.substr(firstRow.rfind('\t')), "\t0.33333");
    EXPECT_NEAR(ice[0], 0.33333, 1e-9);
    EXPECT_NEAR(firn[0], 0.26667, 1e-9);
    EXPECT_EQ(snowOnIce[0], 0.0);
    EXPECT_NEAR(total[0], 0.03493, 1e-9);
    EXPECT_NEAR(total[1], 0.06759, 1e-9);
    EXPECT_EQ(testsupport::ReadLines(out("qice.txt"))[1], "glacier_melt_from_ice_areas___submodel:snow_model");
    EXPECT_EQ(testsupport::ReadLines(out("qfirn.txt"))[1], "glacier_melt_from_firn_areas___submodel:snow_model");
    EXPECT_EQ(testsupport::ReadLines(out("qglac_qsgl_.txt"))[1], "snow_melt_from_ice_areas___submodel:snow_model");

    // The melt grids of the last step (binary, written every step): 1.0 mm
    // of ice in cell 1, 0.8 mm of firn in cell 2.
    EXPECT_EQ(CellValues(out("icemelt.asc")), (std::vector<double>{1.0, 0.0, 0.0}));
    const std::vector<double> firnCells = CellValues(out("firnmelt.asc"));
    ASSERT_EQ(firnCells.size(), 3u);
    EXPECT_NEAR(firnCells[1], 0.8, 1e-6);
    EXPECT_EQ(firnCells[0] + firnCells[2], 0.0);
    for (const auto& entry : std::filesystem::directory_iterator(run->dir.file("out"))) {
        const std::string name = entry.path().filename().string();
        // The snow storage without glaciers writes nothing for static glaciers.
        const auto lines = testsupport::ReadLines(entry.path().string());
        if (lines.size() > 1) {
            EXPECT_EQ(lines[1].find("WITHOUT_GLACIERS"), std::string::npos) << name;
        }
    }
}

TEST(GlacierRun, RefusalsOfIceFirn)
{
    struct Case {
        const char* name;
        IceFirnText text;
        bool withSection;
        int status;
        std::string message;  // part of a logged message
    };
    IceFirnText method3;
    method3.method = "3";
    IceFirnText method112;
    method112.method = "12";
    method112.qglac += "\nqsnowonglac.txt 0\n0 read grid parameter\n3 3200 1.8\n30 9\n28.5 1.36 1 0\nfirnstack.asc\n0\n"
                       "firnstat.txt 0\nmb.asc\n0\noldmb.asc\n0\nmbstat1.txt 0\nmbstat2.txt 0\n1 debris\nsnowglac.txt 0\n"
                       "solid.asc\n0\nliquid.asc\n0\ntotal.asc\n0\nmelt.asc\n0\nsurf.asc\n0\nstemp.asc\n0\nevap.asc\n0";
    IceFirnText noPoint;
    noPoint.qglac = "qglac 2001";
    IceFirnText method2;
    method2.method = "2";
    const std::vector<Case> cases = {
        {"Glacier-Method 3", method3, true, 80,
         "\n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for dynamic model; "
         "t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction by radiation) or 13 (dynamic "
         "glaciers with T-Index for ice and firn and the melt method used for snow as in the snow model)"},
        // Dynamic glaciers need the grids of their own, not ice_firn.
        {"Glacier-Method 12 with ice_firn only", method112, true, 33, "GlacierizedCells not found in memory,"},
        {"G9 name without a point", noPoint, true, 103, "has no point"},
        {"no [ice_firn]", IceFirnText{}, false, 17, "error in control file"},
        {"method 2 without radiation", method2, true, 33, "Wether global_radiation, Ieff_max or ungueltiger_Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = RunGlacier(c.text, c.withSection);
        EXPECT_EQ(run->result.exitStatus, c.status) << run->result.out;
        // The console echoes every entry of the diagnostics file unescaped.
        EXPECT_NE((run->result.out + run->result.err).find(c.message), std::string::npos) << run->result.out;
        EXPECT_TRUE(run->AnyLogged("level=\"0\"")) << run->result.out;
    }
    // Without ice_firn (and GlacierizedCells) "[ice_firn]" is not read, even
    // a broken one.
    IceFirnText broken;
    broken.method = "x";
    const auto plain = RunGlacier(broken, true, false);
    EXPECT_EQ(plain->result.exitStatus, 0) << plain->result.out;
    EXPECT_FALSE(std::filesystem::exists(plain->dir.file("out/qice.txt")));
}

namespace {

// The three stations at one value for `hours` hours from 1.1.2020 00:00.
std::string Stations(const std::string& value, int hours)
{
    std::string t = "constant\nYYYY MM DD HH 480 530 505\nYYYY MM DD HH 3500050 3500750 3500400\n"
                    "YYYY MM DD HH 5500050 5500550 5500300\nValley Ridge Middle\n";
    for (int hour = 0; hour < hours; ++hour) {
        char row[80];
        std::snprintf(row, sizeof row, "2020 01 %02d %02d", 1 + hour / 24, hour % 24);
        t += std::string(row) + " " + value + " " + value + " " + value + "\n";
    }
    return t;
}

// The state grids of the soil water and the snow, written at the end in
// double precision and read by a continued run.
const char* const kGlacierStateGrids[] = {"theta.grd", "hh.grd",      "hgeo.grd",     "gwstand.grd", "gwtheta.grd",
                                          "gwlevel.grd", "deltagw.grd", "snowsolid.grd", "snowliquid.grd",
                                          "snowtotal.grd", "snowdays.grd", "snowage.grd"};

// The glacier row with the soil-water model on (zones 3 3 7, ice, firn, no
// glacier; 4 deg C, 0.5 mm/h) from day `first` to day `last`; the start
// state from `initial` when given.
ProcessResult RunGlacierDays(const std::filesystem::path& folder, int first, int last, const std::string& initial)
{
    std::filesystem::create_directories(folder);
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"),
                   {folder.string(), "--meteo", "--module", "snow_model=1", "--module", "unsatzon_model=1"}, folder);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    std::string control = testsupport::ReadFile((folder / "basin.ctl").string());
    Replace(control, "1       start day", std::to_string(first) + "       start day");
    Replace(control, "2       end day", std::to_string(last) + "       end day");
    Replace(control, "0.1     CWH", "0       CWH");
    Replace(control, "zone.asc zonegrid_soilmodel 0\n", "zone.asc zonegrid_soilmodel 0\nicefirn.asc ice_firn 0\n");
    Replace(control, "[standard_grids]\n4 ", "[standard_grids]\n5 ");
    Replace(control, "DefaultOutputDirectory = out/\n", "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n");
    for (const char* grid : kGlacierStateGrids) {
        // Soil-water grids are "... of the grid or stack", snow grids "... of the grid".
        const std::string name = std::string(grid) + " name of the grid";
        const std::size_t at = control.find(name);
        EXPECT_NE(at, std::string::npos) << grid;
        if (at == std::string::npos) continue;
        const std::size_t code = control.find('\n', at) + 1;
        EXPECT_EQ(control[code], '0') << grid;
        control[code] = '3';
    }
    if (!initial.empty()) {
        Replace(control, "0       readgrid: 1 reads the snow state grids", "1       readgrid: 1 reads the snow state grids");
        Replace(control, "0       readgrid: cold start", "1       readgrid: cold start");
        Replace(control, "DefaultOutputDirectory = out/\n",
                "DefaultOutputDirectory = out/\nInitialStateDirectory = " + initial + "\n");
    }
    control += IceFirnText{}.Text();
    testsupport::WriteFile((folder / "basin.ctl").string(), control);
    for (const char* name : {"landuse.asc", "river_links.asc", "regions.asc"}) {
        testsupport::WriteFile((folder / name).string(), RowGrid("1 1 1"));
    }
    testsupport::WriteFile((folder / "zone.asc").string(), RowGrid("3 3 7"));
    testsupport::WriteFile((folder / "dem.asc").string(), RowGrid("2500 2500 2500"));
    testsupport::WriteFile((folder / "icefirn.asc").string(), RowGrid("1 2 0"));
    testsupport::WriteFile((folder / "stations.txt").string(), Stations("4.00", 96));
    testsupport::WriteFile((folder / "precipitation.txt").string(), Stations("0.50", 96));
    return RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, folder);
}

std::vector<std::string> LastLines(const std::string& file, std::size_t n)
{
    const std::vector<std::string> lines = testsupport::ReadLines(file);
    if (lines.size() < n) return lines;
    return {lines.end() - static_cast<std::ptrdiff_t>(n), lines.end()};
}

}  // namespace

// A run continued from the state of a former one equals the unbroken run:
// 2 + 2 days against 4 days, byte for byte in the state file (the glacier
// storages keep every digit) and in every statistics row of days 3 and 4.
TEST(GlacierRun, ContinuedRunEqualsTheUnbrokenOne)
{
    testsupport::TempDir dir;
    const auto whole = dir.path() / "whole";
    const auto first = dir.path() / "first";
    const auto second = dir.path() / "second";
    ASSERT_EQ(RunGlacierDays(whole, 1, 4, "").exitStatus, 0);
    ASSERT_EQ(RunGlacierDays(first, 1, 2, "").exitStatus, 0);
    // The second part reads its start state and its inputs from the first
    // part's output folder.
    for (const auto& file : std::filesystem::directory_iterator(first)) {
        if (file.is_regular_file() && !std::filesystem::exists(first / "out" / file.path().filename())) {
            std::filesystem::copy_file(file.path(), first / "out" / file.path().filename());
        }
    }
    const ProcessResult part2 = RunGlacierDays(second, 3, 4, "../first/out/");
    ASSERT_EQ(part2.exitStatus, 0) << part2.out;
    const std::string state = testsupport::ReadFile((whole / "out" / "state.txt_0").string());
    EXPECT_NE(state.find("(TG code and Qice_slr value)"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile((second / "out" / "state.txt_0").string()), state);
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(whole / "out")) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".txt") && !name.ends_with(".stat")) continue;
        const std::vector<std::string> all = testsupport::ReadLines(entry.path().string());
        if (all.size() < 3 + 96) continue;  // not a statistics file of every step
        SCOPED_TRACE(name);
        EXPECT_EQ(LastLines((second / "out" / name).string(), 48), LastLines(entry.path().string(), 48));
        ++compared;
    }
    EXPECT_GT(compared, 3);
}

}  // namespace glacier_run_test
