// Dump mode of the snow model: which grids a snow dump file takes, the
// marking of inconsistent snow layers in the cell loop and the writing after
// it (snow/snow_dump.h). With layered snow of more than one layer the cell
// loop marks cells whose layers are inconsistent after the step; after the
// loop the marked cells are written to dump files in row order (199 with
// close after dump).
#include "frame/diag_stream.h"
#include "snow/snowmod.h"

void schneemodellklasse::PrepareDumpCheck()
{
    if (dumpChecked) return;
    dumpChecked = true;
    if (dump.mode == 0 || !layeredSnowActive || snowLayers.layers <= 1) return;

    SnowDumpSources& s = dumpSources;
    s.layers = snowLayers.layers;
    s.sweSolid = snowLayers.solid;
    s.sweLiquid = snowLayers.liquid;
    s.thickness = snowLayers.thickness;
    s.density = snowLayers.density;
    s.upperIndexSnow = snowLayers.upperIndex;
    s.snowEvaporation = inputs.snowEvaporation;
    s.solid = Grid(SnowGrid::SnowstorageSolid);
    s.liquid = Grid(SnowGrid::SnowstorageLiquid);
    s.total = Grid(SnowGrid::SnowStorageTotal);
    s.airTemperature = meteo.temperature;
    s.albedo = inputs.albedo;
    s.landuse.assign(inputs.landuse.begin() + 1, inputs.landuse.end());
    s.elevation = inputs.elevation;
    s.precipitation = meteo.precipitation;
    // Static glaciers have their grid but no snow storages on glaciers.
    s.glacier = glaciers.Fraction();
    s.energyBalance = traits.energyBalance;
    if (traits.energyBalance) {
        s.snowtemp = Grid(SnowGrid::Snowtemp);
        s.surftemp = Grid(SnowGrid::Surftemp);
        s.energyBalanceGrid = Grid(SnowGrid::EnergyBalance);
        s.humidity = meteo.humidity;
        s.cloudiness = inputs.cloudiness;
        s.radiation = meteo.radiation;
    }
    s.lakes = lakeSwitch != 0 && lakes.codes != nullptr;
    s.lakeCodes = lakes.codes;
    s.ponding = lakes.ponding;
    s.wind = traits.wind ? meteo.wind : nullptr;
    s.radiationCorrection = radiationCorrection;
    dumpFiles.Prepare(nrows, ncols);
    dumpActive = true;
}

void schneemodellklasse::MarkDumpCell(int row, int column) noexcept
{
    const SnowDumpSources& s = dumpSources;
    dumpFiles.Mark(row, column, FindSnowLayerMarks(s.sweSolid[row][column], s.sweLiquid[row][column], s.layers));
}

void schneemodellklasse::WriteDumpFiles(const ModelDate& date)
{
    SnowDumpSettings settings;
    settings.closeAfterDump = dump.closeAfter != 0;
    settings.repairAfterDump = dump.repairAfter != 0;
    settings.maxDumpFiles = dump.maxFiles;
    dumpFiles.WriteMarked(*log, settings, outputDirectory, processRank, date, dumpSources, firstRow, lastRow,
                          rowExtents);
}
