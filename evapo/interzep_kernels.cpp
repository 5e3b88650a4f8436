/*
 * Computes what the water input of one cell becomes on its way through leaves and crowns, together
 * with the tracer it carries. InterceptCell fills, spills and evaporates the storages, with index
 * 0 of the span as the cell's sum. The glacier blend mixes in what passes over ice. The tracer
 * functions then replay the same water step from a FillRecord, so that record must describe the
 * fill before evaporation is taken. SnowCanopy stands earlier in the water's path, because its
 * liquid output is what can reach the storages. The functions hold no state between calls: all of
 * it travels in their arguments.
 */
#include "evapo/interzep_kernels.h"

#include <algorithm>

#include "snow/canopy_snow_kernels.h"

namespace interception {

namespace {

// From this glacier share on, a cell counts as all ice: 0.999995 does, 0.9999 does not.
// BlendGlacier, BlendGlacierValue and OpenShare must use the same limit, or the water blended and
// the tracer booked for a cell would disagree.
constexpr double kWholeGlacier = 0.99999;

// The canopy snow record takes Kelvin from deg C with this offset; the
// branch without canopy writes its canopy temperature with kCelsiusToKelvin.
constexpr double kRecordKelvinOffset = 273.16;
constexpr double kCelsiusToKelvin = 273.15;
constexpr double kRecentOffsetLimit = 2.0;      // [K]
constexpr double kCanopyWarmer = 0.5;           // first guess of the canopy above its air [K]
constexpr double kOpenCanopyAlbedo = 0.2;       // albedo of a canopy without snow [-]

// A layer without land use holds nothing and passes its input on.
void PassThrough(LayerCell& layer, double input) noexcept
{
    layer.evaporation = 0.0;
    layer.storage = 0.0;
    layer.throughfall = input;
}

void InterceptSingleLayer(const CellSettings& settings, double input, std::span<LayerCell> layers,
                          FillRecord& fill) noexcept
{
    LayerCell& layer = layers[1];
    // Reset first, so that a layer without land use or without overflow keeps no values of an
    // earlier cell.
    fill = FillRecord{};
    fill.input = input;
    fill.vcf = layer.vcf;
    if (!layer.hasLanduse) {
        PassThrough(layer, input);
        fill.throughfall = input;
        fill.directThroughfall = input;
        fill.vcf = 0.0;
    } else {
        const double capacity = Capacity(layer.capacityFactor, layer.lai, settings.storageMaximum);
        double throughfall = (1.0 - layer.vcf) * input;
        fill.directThroughfall = throughfall;
        fill.storageBefore = layer.storage;
        double storage = layer.storage + layer.vcf * input;
        // Taken before the spill and the evaporation: the tracer step needs the full store to work
        // out which part of it overflows and how much evaporated.
        fill.storageFilled = storage;
        if (storage > capacity) {
            fill.overflow = storage - capacity;
            throughfall += storage - capacity;
            storage = capacity;
        }
        double evaporation = 0.0;
        // With this bound the evaporation draws directly on the potential transpiration, so what
        // the leaves evaporate is no longer there for the plants. When both are equal the second
        // branch runs and leaves both at 0.
        if (settings.bound == EvaporationBound::PotentialTranspiration) {
            if (layer.potential < storage) {
                evaporation = layer.potential;
                layer.potential = 0.0;
                storage -= evaporation;
            } else {
                evaporation = storage;
                layer.potential -= storage;
                storage = 0.0;
            }
        } else {
            if (layer.potentialInterception < storage) {
                evaporation = layer.potentialInterception;
                storage -= evaporation;
            } else {
                evaporation = storage;
                storage = 0.0;
            }
            // Evaporation has its own bound here and may exceed the potential transpiration, which
            // is therefore lowered to 0 at most: a potential of 0.3 with 0.5 evaporated becomes 0,
            // not -0.2.
            layer.potential -= std::min(layer.potential, evaporation);
        }
        layer.storage = storage;
        layer.evaporation = evaporation;
        layer.throughfall = throughfall;
        fill.throughfall = throughfall;
    }
    fill.storageAfter = layer.storage;
    LayerCell& total = layers[0];
    // One layer is the whole cell, so index 0 is overwritten, its potential included.
    // InterceptLayers instead subtracts from the potential it finds there.
    total.evaporation = layer.evaporation;
    total.potential = layer.potential;
    total.storage = layer.storage;
    total.throughfall = layer.throughfall;
}

// Index 0 starts the step with its sums at 0 but keeps its potential, which the loop lowers layer
// by layer. That potential must therefore hold the cell's value on entry.
void InterceptLayers(const CellSettings& settings, double input, std::span<LayerCell> layers) noexcept
{
    LayerCell& total = layers[0];
    total.evaporation = 0.0;
    total.throughfall = 0.0;
    total.storage = 0.0;
    const size_t n = layers.size() - 1;
    for (size_t l = 1; l <= n; ++l) {
        LayerCell& layer = layers[l];
        // In the cascade a layer receives the finished throughfall of the one before, overflow
        // included, so the layers must run in ascending order. With ArcVeg each starts from the
        // cell's input instead.
        const double layerInput = (l == 1 || settings.arcVeg) ? input : layers[l - 1].throughfall;
        const double u = settings.arcVeg ? layer.share : 1.0;
        if (!layer.hasLanduse) {
            PassThrough(layer, layerInput);
        } else {
            const double capacity = Capacity(layer.capacityFactor, layer.lai, settings.storageMaximum);
            layer.throughfall = (1.0 - layer.vcf) * layerInput;
            layer.storage += layer.vcf * layerInput;
            if (layer.storage > capacity) {
                layer.throughfall += layer.storage - capacity;
                layer.storage = capacity;
            }
            // Stored water over the layer's share of the cell, in cell terms.
            const double available = u * layer.storage;
            // Turns evaporation in cell terms back into depth on the layer's own share. With share
            // 0.25 and 2 mm stored, 0.5 mm is available to the cell; evaporating 0.2 mm of it
            // takes 0.8 mm off the layer and leaves 1.2. The guard avoids a division by a share of
            // 0.
            const double perShare = u > 0.0 ? 1.0 / u : 0.0;
            if (settings.bound == EvaporationBound::PotentialTranspiration) {
                if (available <= layer.potential) {
                    layer.evaporation = available;
                    layer.potential -= available;
                    total.potential -= layer.evaporation;
                    layer.storage = 0.0;
                } else {
                    layer.evaporation = layer.potential;
                    total.potential -= layer.potential;
                    layer.potential = 0.0;
                    layer.storage -= layer.evaporation * perShare;
                }
            } else {
                // The part of the evaporation that the potential transpiration can still cover.
                // Layer and cell are lowered by this same amount, which may be smaller than the
                // evaporation itself.
                double lowered = 0.0;
                if (layer.potentialInterception < available) {
                    layer.evaporation = layer.potentialInterception;
                    lowered = std::min(layer.potential, layer.potentialInterception);
                    layer.storage -= layer.evaporation * perShare;
                } else {
                    layer.evaporation = available;
                    lowered = std::min(layer.potential, available);
                    layer.storage = 0.0;
                }
                layer.potential -= lowered;
                total.potential -= lowered;
            }
        }
        total.evaporation += layer.evaporation;
        if (settings.arcVeg) {
            // Each layer takes the whole input over its own share of the
            // cell, so its throughfall counts by that share as well.
            total.throughfall += u * layer.throughfall;
            total.storage += u * layer.storage;
        } else {
            // Assigned, not summed: in the cascade the last layer's throughfall is what leaves the
            // cell, while storages and evaporation add up over the layers.
            total.throughfall = layer.throughfall;
            total.storage += layer.storage;
        }
    }
}

}  // namespace

// Needs the cell entry and at least one layer, else nothing is changed. The fill record is written
// for a single layer only; with several, MixedLayersFill builds one from the cell's totals.
void InterceptCell(const CellSettings& settings, double input, std::span<LayerCell> layers,
                   FillRecord& fill) noexcept
{
    if (layers.size() < 2) return;
    if (layers.size() == 2) {
        InterceptSingleLayer(settings, input, layers, fill);
    } else {
        InterceptLayers(settings, input, layers);
    }
}

// Changes the cell entry's throughfall only, unless the cell is all ice; storages and evaporation
// stay values of the open share. With share 0.3, input 10 and throughfall 4 the cell gives 0.7 * 4
// + 0.3 * 10 = 5.8. Calling it twice in a step would blend twice.
void BlendGlacier(double share, double input, std::span<LayerCell> layers) noexcept
{
    if (layers.empty()) return;
    if (share >= kWholeGlacier) {
        // The sliver of open ground holds nothing: the whole input passes.
        for (LayerCell& layer : layers) {
            layer.evaporation = 0.0;
            layer.storage = 0.0;
        }
        layers[0].throughfall = input;
        return;
    }
    layers[0].throughfall = (1.0 - share) * layers[0].throughfall + share * input;
}

// The rule of BlendGlacier for a single value, which leaves the stored grids as they are. The two
// must be changed together.
double BlendGlacierValue(BlendedGrid grid, double share, double input, double value) noexcept
{
    const bool whole = share >= kWholeGlacier;
    switch (grid) {
    case BlendedGrid::Storage:
    case BlendedGrid::Evaporation:
        return whole ? 0.0 : value;
    case BlendedGrid::LayerThroughfall:
        return value;
    case BlendedGrid::CellThroughfall:
        return whole ? input : (1.0 - share) * value + share * input;
    }
    return value;
}

// The store's value means two things: a concentration for a tracer that evaporates with the water,
// a mass for one that stays behind. Decay comes first, so this step's input is not decayed until
// the next one.
void CarryTracer(const TracerRule& rule, const FillRecord& fill, TracerCell& cell) noexcept
{
    cell.storage *= rule.decayFactor;
    const double filled = fill.input * fill.vcf;
    if (rule.evaporating) {
        cell.flux = cell.input;
        cell.storage = WeightedMean(cell.storage, cell.input, fill.storageBefore, filled);
    } else {
        // For a tracer that stays behind, the flux is a mass until the last line divides it by the
        // throughfall.
        cell.flux = cell.input * fill.directThroughfall;
        cell.storage += cell.input * filled;
    }
    if (fill.overflow > 0.0) {
        const double o = fill.overflow;
        if (rule.evaporating) {
            cell.flux = WeightedMean(cell.storage, cell.flux, o, fill.directThroughfall);
        } else {
            // The overflow takes its proportion of the mass, limited by the maximum concentration.
            // With 10 in a store of 5 mm and 2 mm spilling, the proportion is 4; a maximum of 1.5
            // lets only 3 go, and 7 stay in the store.
            const double share = fill.storageFilled > 0.0 ? o / fill.storageFilled * cell.storage : 0.0;
            const double moved = std::min(o * rule.maxConcentration, share);
            cell.storage -= moved;
            cell.flux += moved;
        }
    }
    if (!rule.evaporating) cell.flux = fill.throughfall > 0.0 ? cell.flux / fill.throughfall : 0.0;
}

// Treats all layers as one store that catches the whole input, so all throughfall counts as
// overflow and takes the store's mixed concentration. With 2 stored, input 6, throughfall 5 and
// 2.5 left, the filled store is 8 and the evaporation follows as 8 - 5 - 2.5 = 0.5.
FillRecord MixedLayersFill(double storageBefore, double input, const LayerCell& total) noexcept
{
    FillRecord fill;
    fill.input = input;
    fill.vcf = 1.0;
    fill.storageBefore = storageBefore;
    fill.storageFilled = storageBefore + input;
    fill.overflow = total.throughfall;
    fill.throughfall = total.throughfall;
    fill.storageAfter = total.storage;
    return fill;
}

// A negative glacier share counts as none, so the result stays within 0 to 1; an all-ice cell
// gives exactly 0.
double OpenShare(double share) noexcept
{
    return share >= kWholeGlacier ? 0.0 : 1.0 - std::max(share, 0.0);
}

TracerBook CarryCellTracer(const TracerRule& rule, const FillRecord& fill, double cellInput, double cellConcentration,
                           double share, TracerCell& cell) noexcept
{
    TracerBook book;
    const double open = OpenShare(share);
    // The mass held before the step, taken now because CarryTracer overwrites the store; the decay
    // is booked from it.
    const double before = rule.evaporating ? cell.storage * fill.storageBefore : cell.storage;
    book.in = cellInput * cellConcentration;
    if (open <= 0.0) {
        cell.storage = 0.0;
        cell.flux = cellInput > 0.0 ? cellConcentration : 0.0;
        book.given = cellInput * cell.flux;
        return book;
    }
    CarryTracer(rule, fill, cell);
    book.decayed = open * (1.0 - rule.decayFactor) * before;
    if (rule.evaporating) {
        // The fill record has no evaporation of its own, so it is what the filled store lost
        // beyond overflow and remainder. Its concentration is the store's, which evaporation
        // leaves unchanged for this kind of tracer.
        const double evaporation = fill.storageFilled - fill.overflow - fill.storageAfter;
        book.evaporated = open * evaporation * cell.storage;
    }
    const double glacier = 1.0 - open;
    if (glacier > 0.0) {
        const double throughfall = BlendGlacierValue(BlendedGrid::CellThroughfall, share, cellInput, fill.throughfall);
        // Adds masses, not concentrations, since the two parts carry different amounts of water.
        // With share 0.3, input 10 at 1 and throughfall 4 at 3, the mass is 8.4 + 3 = 11.4 in 5.8
        // of water, a concentration of about 1.97.
        const double mass = open * fill.throughfall * cell.flux + glacier * cellInput * cellConcentration;
        cell.flux = throughfall > 0.0 ? mass / throughfall : 0.0;
        book.given = throughfall * cell.flux;
    } else {
        book.given = fill.throughfall * cell.flux;
    }
    return book;
}

// Returns the concentration of the water the crowns release. As in CarryTracer, the store is a
// concentration for an evaporating tracer and a mass otherwise; what sublimates takes only the
// former along.
double CarryCanopyTracer(const TracerRule& rule, double input, double inputConcentration, double loadBefore,
                         double loadAfter, double released, double& store, TracerBook& book) noexcept
{
    const double held = rule.evaporating ? store * loadBefore : store;
    book = TracerBook{};
    book.in = input * inputConcentration;
    book.decayed = (1.0 - rule.decayFactor) * held;
    store *= rule.decayFactor;
    if (rule.evaporating) {
        store = WeightedMean(store, inputConcentration, loadBefore, input);
        book.given = released * store;
        book.evaporated = store * (loadBefore + input - released - loadAfter);
        return store;
    }
    store += book.in;
    const double water = released + loadAfter;
    // The released water takes its part of the mass, up to the maximum concentration. With 12
    // held, 3 released and 1 left, the part is 9; a maximum of 2 lets 6 go. When no water is left
    // at all, the mass stays in the crowns.
    const double moved = water > 0.0 ? std::min(rule.maxConcentration * released, store * released / water) : 0.0;
    store -= moved;
    book.given = moved;
    return released > 0.0 ? moved / released : 0.0;
}

// Returns whether the canopy ran. Either way the below-crown values, liquid, solid, load and age
// are written, so a caller can read them without asking which branch was taken.
bool SnowCanopy(const CanopySettings& settings, CanopyCell& cell) noexcept
{
    if (!CanopyRuns(settings, cell.laiSum, cell.roughnessMax)) {
        cell.liquid = cell.input;
        cell.subTemperature = cell.temperature;
        cell.subHumidity = cell.humidity;
        cell.subRadiation = cell.radiation;
        cell.subWind = cell.wind;
        cell.longwave = 0.0;
        cell.albedo = kOpenCanopyAlbedo;
        // A canopy that no longer passes the thresholds (the leaves gone)
        // drops the snow it still holds.
        cell.solid = cell.load;
        cell.load = 0.0;
        cell.age = 0.0;
        cell.sublimation = 0.0;
        if (settings.energyBalance) {
            cell.residual = 0.0;
            cell.canopyTemperature = cell.temperature + kCelsiusToKelvin;
            cell.previousCanopyTemperature = cell.canopyTemperature;
            cell.difference = 0.0;
        }
        return false;
    }

    canopysnow::CanopySnowState record;
    record.airTemperature = cell.temperature + kRecordKelvinOffset;
    record.recentMeanTemperature = cell.recentMean + kRecordKelvinOffset;
    // A third of the recent mean in deg C, held within 2 K either way: a mean of 3 gives 1, a mean
    // of -9 gives -2.
    record.temperatureOffset = std::clamp(cell.recentMean / 3.0, -kRecentOffsetLimit, kRecentOffsetLimit);
    record.relativeHumidity = 100.0 * cell.humidity;
    record.precipitation = cell.input;
    record.shortwave = cell.radiation;
    record.windSpeed = cell.wind;
    record.cloudCover = cell.cloudiness;
    record.timeStep = settings.timeStep;
    record.leafAreaIndex = cell.laiSum * settings.laiScaling;
    record.canopySnowAlbedo = cell.albedo;
    record.previousSnowLoad = cell.load;
    record.canopySnowAge = cell.age;
    record.canopyAirDifference = 0.0;
    if (settings.energyBalance) {
        record.canopyAlbedo = cell.albedo;  // as at the start of the step
        record.groundSnowAlbedo = cell.groundAlbedo;
        record.groundSurfaceTemperature = cell.groundSurfaceTemperature;
        record.aboveCanopyShortwave = cell.radiation;
        // A previous temperature of 0 K means that none is known yet; the first guess then lies
        // slightly above the air.
        record.previousCanopyTemperature = cell.previousCanopyTemperature != 0.0
                                               ? cell.previousCanopyTemperature
                                               : record.airTemperature + kCanopyWarmer;
    }
    const canopysnow::SnowRainSplit split =
        canopysnow::SplitRainSnow(cell.temperature, settings.threshold, settings.transitionZone, cell.input);
    // Snowfall and rainfall go into the record as the split of the precipitation and are read back
    // below as what leaves the crowns. The split must therefore be set before InterceptSnow.
    record.snowfall = split.snow;
    record.rainfall = split.rain;
    record.InterceptSnow();
    if (settings.energyBalance) {
        record.canopyTemperature = record.airTemperature + kCanopyWarmer;
        // The balance is solved only over snow on the ground; elsewhere the canopy takes the
        // record's air temperature and the residual is 0.
        if (cell.groundSnow > 0.0) {
            canopysnow::SolveCanopyTemperature(record);
            cell.residual = record.energyResidual;
            cell.canopyTemperature = record.canopyTemperature;
        } else {
            cell.residual = 0.0;
            cell.canopyTemperature = record.airTemperature;
        }
        cell.previousCanopyTemperature = cell.canopyTemperature;
        cell.difference = record.canopyAirDifference;
    }
    cell.liquid = record.rainfall;
    cell.solid = record.snowfall;
    // Must take off the same offset that was added on the way in, or the air below the crowns
    // would shift by 0.01 K against the air above.
    cell.subTemperature = record.airTemperature - kRecordKelvinOffset;
    cell.subHumidity = record.relativeHumidity / 100.0;
    cell.subRadiation = record.shortwave;
    cell.subWind = record.windSpeed;
    cell.longwave = record.longwaveIn;
    cell.albedo = record.canopySnowAlbedo;
    cell.load = record.canopySnowLoad;
    cell.age = record.canopySnowAge;
    cell.sublimation = record.sublimation;
    return true;
}

}  // namespace interception
