// The fixture of the glacier tests: the snow model object on one row of
// three cells of 100 m (cell 1 ice, cell 2 firn, cell 3 without glacier,
// all in subbasin 1), hourly steps at 4 degC without precipitation (snow
// method 1, T0 0, CWH 0; DDFice 6, DDFfirn 4.8, DDFsnow 3.6, kice_els 24,
// kfirn_els 12, ksnow_els 6), and the texts of "[snow_model]" and
// "[ice_firn]" the tests start from.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "snow/snowmod.h"
#include "tables/soil_table.h"
#include "tests/snow/snow_section.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace glaciertests {

inline constexpr double kNodata = -9999.0;

// One row of three cells (row 1, columns 1..3).
struct RowGrid {
    std::vector<std::vector<double>> cells;
    std::vector<double*> rows;
    explicit RowGrid(double value = 0.0) : cells(2, std::vector<double>(4, value))
    {
        for (auto& row : cells) rows.push_back(row.data());
    }
    RowGrid(double a, double b, double c) : RowGrid(0.0)
    {
        cells[1][1] = a;
        cells[1][2] = b;
        cells[1][3] = c;
    }
    double** data() { return rows.data(); }
};

// "[snow_model]" of the glacier tests: snow method 1, T0 0, CWH 0, no
// statistics files.
inline snowtests::SnowSection GlacierSnow(const std::string& step)
{
    snowtests::SnowSection s;
    s.step = step;
    s.CWH = "0";
    s.c0 = "2";
    s.c1 = "0.5";
    s.statisticsCode = "0";
    return s;
}

inline std::string SnowSection(const std::string& step) { return GlacierSnow(step).Text(); }

// The rows of "[ice_firn]" that dynamic glaciers read after the static ones.
inline std::string DynamicRows(const std::string& g12 = "3 3200 1.8", const std::string& g40 = "1000 0.25\n")
{
    return "qsnowonglac.txt 0\n0 read grid parameter\n" + g12 +
           "\n30 9\n28.5 1.36 1 0\nfirnstack.asc\n0\nfirnstat.txt 0\nmb.asc\n0\noldmb.asc\n0\nmbstat1.txt 0\n"
           "mbstat2.txt 0\n1 debris scaling\nsnowglac.txt 0\nsolid.asc\n0\nliquid.asc\n0\ntotal.asc\n0\nmelt.asc\n0\n"
           "surf.asc\n0\nstemp.asc\n0\nevap.asc\n0\n" + g40;
}

// The values of "[ice_firn]" with single values.
struct IceFirn {
    std::string method = "1";
    std::string DDFice = "6";
    std::string DDFfirn = "4.8";
    std::string MF = "2.4";
    std::string Aice = "0.0003";
    std::string qglac = "qglac.txt 2001";

    std::string Text() const
    {
        return "[ice_firn]\n" + method + " Glacier-Method\n" + DDFice + " DDFice\n" + DDFfirn +
               " DDFfirn\n3.6 DDFsnow\n" + MF + " MF\n" + Aice + " Aice_min\n" + Aice +
               " Aice_max\n0.0002 Asnow_min\n0.0002 Asnow_max\n24 kice_els\n12 kfirn_els\n6 ksnow_els\n"
               "0 Qice\n0 Qfirn\n0 Qsnow\nfirn.asc\n0\nqfirn.txt 2001\nice.asc\n0\nqice.txt 2001\n" +
               qglac + "\n";
    }
};

// R after one hourly step of the static-glacier run (g = 2/3, empty storages).
inline double FirstStepRunoff()
{
    const double g = 2.0 / 3.0;
    return ((1.0 - std::exp(-1.0 / 24.0)) * (1.0 / 3.0) / g + (1.0 - std::exp(-1.0 / 12.0)) * (0.8 / 3.0) / g) * g;
}

class Glacier : public ::testing::Test {
protected:
    Glacier() : model(testsupport::SmallGrid{3, 1, 0.0, 0.0, 100.0, kNodata})
    {
        model.UseZoneRanking({0, 1}, {{}, {0, 0, 1, 1, 0}});
        model.UseStatisticsRegistry();
        settings.outputDirectory = model.dir.file("out") + "/";
        settings.initialStateDirectory = model.dir.file("init") + "/";
        std::filesystem::create_directories(model.dir.file("out"));
        std::filesystem::create_directories(model.dir.file("init"));
        model.WorkInFolder();
        extra.reserve(20);
        Put(gridname::kZoneGrid, zone);
        Put(gridname::kElevationModel, elevation);
        Put(gridname::kSubmodelZoneGrid, subbasins);
        Put(gridname::kAlbedo, albedo);
        Put("landuse1", landuse);
        Put("precipitation", precipitation);
        Put("temperature", temperature);
        Put(gridname::kIceFirn, iceFirn);
        glacierWater[0] = -1.0;
        glacierWater[1] = -1.0;
    }
    // Into the first free entry: the zone grid first, the elevation second.
    void Put(const std::string& name, RowGrid& grid)
    {
        GridEntry& e = model.table[model.table.FirstFreeByGridName()];
        e.fileName = name;
        e.gridName = name;
        e.data = grid.data();
        e.firstRow = 1;
        e.lastRow = 1;
    }
    RowGrid& Put(const std::string& name, double value)
    {
        RowGrid& g = extra.emplace_back(value);
        Put(name, g);
        return g;
    }
    // Three snow layers of 100 kg/m3 and at most 0.2 m above the soil
    // columns, in the table as the soil model registers them; the snow model
    // binds them with BindLayeredSnowStack(true, types.data(), -1.0).
    struct SnowLayers {
        static constexpr int N = 3;
        struct RowStack {
            std::vector<double> values;
            std::vector<double*> cells;
            std::vector<double**> rows;
            explicit RowStack(double value) : values(2 * 4 * (N + 1), value), cells(2 * 4), rows(2)
            {
                for (size_t i = 0; i < cells.size(); ++i) cells[i] = values.data() + i * (N + 1);
                for (size_t r = 0; r < rows.size(); ++r) rows[r] = cells.data() + r * 4;
            }
        };
        RowStack solid{0.0}, liquid{0.0}, thickness{kNodata}, density{kNodata};
        RowGrid upper{N + 1.0};
        std::vector<SoilTableEntry> types = std::vector<SoilTableEntry>(2);
    };
    void PutSnowLayers(SnowLayers& s)
    {
        const auto putStack = [&](const char* name, SnowLayers::RowStack& stack) {
            Put(name, 0.0);
            GridEntry& e = model.table[model.table.FindByGridName(name)];
            e.stack = stack.rows.data();
            e.levelCount = SnowLayers::N;
        };
        putStack(gridname::kSnowWaterEquivalentSolid, s.solid);
        putStack(gridname::kSnowWaterEquivalentLiquid, s.liquid);
        Put(gridname::kUpperIndexSnow, s.upper);
        putStack(gridname::kSnowLayerThickness, s.thickness);
        putStack(gridname::kSnowDensity, s.density);
        s.types[0].code = 1;
        s.types[1].layers = SnowLayers::N;
        s.types[1].DryDensity.assign(SnowLayers::N + 1, 100.0);
        s.types[1].thickness.assign(SnowLayers::N + 1, 0.2);
    }
    // A model built before is released first, so that its grids leave the
    // grid table.
    int TryBuild(const std::string& control)
    {
        if (snow) snow->DeleteModule();
        snow.reset();
        model.WriteControlFile(control);
        return testsupport::CodeOf([&] { snow = std::make_unique<schneemodellklasse>(settings, "snow_model"); });
    }
    void Build(const std::string& control)
    {
        ASSERT_EQ(TryBuild(control), -1) << model.console.str();
        snow->BindMeteoInputs(false);
        snow->SetRunoffRecord(runoff);
    }
    void Step(int hour, int day = 1)
    {
        const ModelDate date{2001, 7, day, hour, 0};
        snow->RunTimeStep(date);
        snow->FinishTimeStep(date);
    }
    double At(SnowGrid g, int column) { return snow->Grid(g)[1][column]; }
    double Ice(int column) { return snow->GetGlaciers().MeltFromIce()[1][column]; }
    double Firn(int column) { return snow->GetGlaciers().MeltFromFirn()[1][column]; }
    std::string Out(const std::string& name) const { return model.dir.file("out") + "/" + name; }

    testsupport::SmallModel model;
    ModelSettings& settings = model.settings;
    RowGrid zone{1.0}, elevation{2500.0}, subbasins{1.0}, albedo{0.2}, landuse{1.0};
    RowGrid precipitation{0.0}, temperature{4.0}, iceFirn{1.0, 2.0, 0.0};
    std::vector<RowGrid> extra;
    // The runoff record of the one subbasin; its glacier water row, which
    // starts at -1 (entry 0 belongs to no subbasin and stays so).
    SubbasinRunoff runoff{0, 1};
    double* glacierWater = runoff.Rows(SubbasinRunoff::kGlacier)[0];
    std::unique_ptr<schneemodellklasse> snow;
};

// "[snow_model]" with snow method `method`; methods above 4 read the extra
// block of slide and radiation values (slideMassFrac 0.5).
inline std::string SnowSectionOfMethod(const std::string& method)
{
    snowtests::SnowSection s = GlacierSnow("60");
    s.method = method;
    s.slideMassFrac = "0.5";
    s.E22 = "1";
    return s.Text();
}

// Glacier method 13 on cells 1 and 2 (fully glacierized, glacier 1).
inline std::string Method13IceFirn()
{
    IceFirn values;
    values.method = "13";
    values.qglac = "qglac.txt 2001\n" + DynamicRows();
    return values.Text();
}

// Glacier method 11 on cell 1 (fully glacierized) and cell 2 (half), cell 3
// without glacier; `rows` the dynamic rows of "[ice_firn]".
inline std::string Method11IceFirn(const std::string& rows = DynamicRows())
{
    IceFirn values;
    values.method = "11";
    values.qglac = "qglac.txt 2001\n" + rows;
    return values.Text();
}

}  // namespace glaciertests
