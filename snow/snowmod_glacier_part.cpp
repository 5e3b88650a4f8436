// A computed cell's glacier part in the snow model's step (snow/glacier_cell.h):
// with glacier method 13 the snow method melts the cover and the snow of
// the glacier part, else the glaciers melt the cover by their factors; then
// the ice and firn melt.
#include "snow/glacier_cell.h"
#include "snow/snowcell_kernels.h"
#include "snow/snowmod.h"

bool schneemodellklasse::GlacierCell(int row, int column, double T, double P, double unloaded, double& coverSublimation)
{
    const Glaciers::Cell cell = glaciers.StartCell(row, column);
    if (!cell.glacier) return false;
    double partMelt = 0.0;
    if (glaciers.MeltsPartBySnowMethod()) {
        // The snow method melts the cell's snow cover and, on the same step's snow and rain, the snow of the
        // glacier part, which has no crowns above it (the split snowfall it reads is the cover's). A daily
        // step's night and day each split the step (the deposition index adds to each its own snow): the
        // part takes what the two took together, in each of its calls by its part of the step.
        SnowAndRain step;
        coverSublimation = SnowCoverStep(row, column, P, T, unloaded, &step);
        double& snowfall = Grid(SnowGrid::SnowFraction)[row][column];
        double& rainfall = Grid(SnowGrid::RainFraction)[row][column];
        const double coverSnowfall = snowfall;
        const double coverRainfall = rainfall;
        snowfall = step.snow - unloaded;
        rainfall = step.rain;
        partMelt = GlacierPartSnowStep(row, column, P, T);
        snowfall = coverSnowfall;  // restored bit for bit
        rainfall = coverRainfall;
    } else {
        // The snow layers take the cover's snowfall, then give up its melt.
        const Glaciers::CoverMelt melt = glaciers.MeltCover(row, column, T, P, unloaded, cell);
        if (layeredSnowActive && melt.snowfall > 0.0) UpdateSnowLayers(row, column, false, 1.0, melt.snowfall, T);
        if (layeredSnowActive && melt.melt > 0.0) {
            UpdateSnowLayers(row, column, false, 1.0, -melt.melt, T);
            snowLayers.liquid[row][column][0] += melt.melt;
        }
        partMelt = melt.partMelt;
    }
    glaciers.MeltIceAndFirn(row, column, T, cell, partMelt);
    return true;
}

double schneemodellklasse::GlacierPartSnowStep(int row, int column, double P, double T)
{
    const glacier::SnowStorageGrids& snow = glaciers.Dynamic().Snow();
    const GlacierPartGrids& part = glaciers.Dynamic().Part();
    double& solid = snow.solidOnGlacier[row][column];
    double& liquid = snow.liquidOnGlacier[row][column];
    double& total = snow.totalOnGlacier[row][column];
    const bool energyBalance = traits.energyBalance;
    double pack = energyBalance ? part.snowtemp[row][column] : 0.0;
    double surface = energyBalance ? part.surftemp[row][column] : 0.0;
    double sublimation = 0.0;
    double energy = energyBalance ? part.energy[row][column] : 0.0;
    const double melt =
        CalcSnowStep(row, column, P, T, solid, liquid, 0.0, total, pack, surface, sublimation, energy, true);
    if (energyBalance) {
        part.snowtemp[row][column] = pack;
        part.surftemp[row][column] = surface;
        part.energy[row][column] = energy;
    }
    part.evaporation[row][column] = sublimation;
    const snowcell::MeltApplication applied = snowcell::ApplyMelt(melt, parameters.CWH, solid, liquid);
    part.snowMelt[row][column] = applied.outflow;
    return applied.applied;
}
