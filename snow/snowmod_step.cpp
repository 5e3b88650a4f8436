// The snow model's time step: the values of the day, the parallel cell loop
// over the snow cover (physics in snow/snowcell_kernels.h), and the end of
// the step: HRU copy, statistics and grid output.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/humidity_check.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "frame/tracer_mass_rows.h"
#include "snow/glacier_cell.h"
#include "snow/snowcell_kernels.h"
#include "snow/snowmod.h"
#include "tables/landuse_table.h"

namespace {

// Steps longer than this [min] run the cell twice (night, then day).
constexpr double kDailyStepAbove = 720.0;

// The layered snow's kind and the stacks of cell (row, column), as the
// layer kernels take them.
snowcell::SnowLayerType LayerType(const SnowLayerStacks& s)
{
    return {s.layers, s.dryDensity, s.maxThickness, s.freshSnowOffset, s.temperature != nullptr};
}

snowcell::SnowLayerCell LayerCell(const SnowLayerStacks& s, int row, int column)
{
    return {s.solid[row][column],   s.liquid[row][column], s.thickness[row][column], s.density[row][column],
            s.temperature != nullptr ? s.temperature[row][column] : nullptr, &s.upperIndex[row][column]};
}

}  // namespace

void schneemodellklasse::SetValuesOfDay(const ModelDate& date)
{
    today.day = static_cast<int>(date.day);
    today.month = static_cast<int>(date.month);
    today.year = static_cast<int>(date.year);
    // The land-use lookups of the cells take the day of the year; a date
    // without one leaves them their own date form (and its error).
    try {
        today.dayOfYear = LanduseTableEntry::DayOfYear(today.day, today.month, today.year);
    } catch (const ModelError&) {
        today.dayOfYear = -1;
    }
    const int length = MonthLength(today.month);
    const auto ofDay = [&](const std::array<double, 14>& row) {
        const snowcell::LinearKnots k = snowcell::MonthlyKnots(row.data(), today.day, today.month, length);
        return InterpolateLinear(k.x1, k.y1, k.x2, k.y2, static_cast<double>(today.day));
    };
    today.ddf = ofDay(parameters.DDF);
    today.c0 = ofDay(parameters.c0);
    today.c1 = ofDay(parameters.c1);
    today.rmf = snowcell::SeasonalFactor(parameters.RMFMIN, parameters.RMFMAX,
                                         snowcell::SeasonalDayNumber(today.day, today.month, length));
    DayNightFraction();
    today.nightFraction = GetDayNightSplit().nightFraction;
    today.dayFraction = GetDayNightSplit().dayFraction;
}

int schneemodellklasse::ZoneIndexOf(int row, int column) const { return cells.ZoneIndexOf(row, column); }

bool schneemodellklasse::Computed(int row, int column) const
{
    if (zoneGrid[row][column] == nodata) return false;
    if (inputs.processRegions != nullptr && inputs.processRegions[row][column] != 0.0) return false;
    if (hruInUse && inputs.masterHydrologicResponseUnits[row][column] == nodata) return false;
    return true;
}

double schneemodellklasse::LanduseAlbedo(int row, int column)
{
    double** albedo = inputs.albedo;
    const double code = inputs.landuse.size() > 1 && inputs.landuse[1] != nullptr ? inputs.landuse[1][row][column]
                                                                                   : nodata;
    const int entries = landuseTable != nullptr ? landuseTable[0].code : 0;
    if (!(code >= 1.0) || code > entries) return albedo[row][column];
    const LanduseTableEntry& entry = landuseTable[static_cast<int>(code)];
    const double altitude = inputs.elevation[row][column];
    if (today.dayOfYear < 0) return entry.GetAlbedo(log, today.day, today.month, today.year, 1, altitude, row, column);
    // Entries with phenology references (fix points moved by a cell's own
    // start day or stack) give each cell its own value; the others the same
    // for the same code, day and altitude, so the day's first lookup stands.
    if (!entry.phenology.empty()) return entry.GetAlbedo(log, today.dayOfYear, 1, row, column, altitude);
    LanduseAlbedoMemo& memo = landuseAlbedoMemo[static_cast<std::size_t>(row) * static_cast<std::size_t>(ncols + 1) +
                                                static_cast<std::size_t>(column)];
    if (memo.dayOfYear != today.dayOfYear || memo.code != code || memo.altitude != altitude) {
        memo.value = entry.GetAlbedo(log, today.dayOfYear, 1, row, column, altitude);
        memo.code = code;
        memo.altitude = altitude;
        memo.dayOfYear = today.dayOfYear;
    }
    return memo.value;
}

double schneemodellklasse::SnowAlbedo(double storage, double ageDays, double T, int row, int column)
{
    if (storage <= snowcell::kAlbedoSnowThreshold) return LanduseAlbedo(row, column);
    return snowcell::AgedSnowAlbedo(parameters.ALBsnow_min, parameters.ALBsnow_max, ageDays, T);
}

schneemodellklasse::SnowAndRain schneemodellklasse::CallPrecipitation(int row, int column, double P, double T,
                                                                       double f, double extraSolid, bool presplit)
{
    double** snowAmount = grids[Slot(SnowGrid::SnowFraction)].data;
    double** rainAmount = grids[Slot(SnowGrid::RainFraction)].data;
    if (presplit) return {snowAmount[row][column], rainAmount[row][column]};

    // Lake cells with water in their ponding storage take all as rain.
    const bool lakeRain = lakeSwitch != 0 && lakes.codes != nullptr && lakes.codes[row][column] > 0.0 &&
                          lakes.ponding[row][column] > 0.0;
    const double s = lakeRain ? 0.0 : snowcell::SnowFraction(T, T0R, transzone);
    double S = s * P;
    const double R = (1.0 - s) * P;
    rainAmount[row][column] = R;
    if (traits.depositionIndex) {
        // Each call raises the shared grid by its own part of the deposit,
        // so the grid grows by exactly the snow added over the step.
        const double d = inputs.depositionIndex[row][column];
        meteo.precipitation[row][column] += f * S * d;
        S *= 1.0 + d;
    }
    S += extraSolid;
    snowAmount[row][column] = S;
    return {S, R};
}

snowcell::EnergyBalanceInput schneemodellklasse::EnergyBalanceInputOf(int row, int column, double P, double T,
                                                                      SnowAndRain amounts, double f,
                                                                      double workingSurfaceK, bool presplit) const
{
    snowcell::EnergyBalanceInput in;
    in.T = T;
    in.P = P;
    in.snow = amounts.snow;
    in.rain = amounts.rain;
    in.wind = meteo.wind != nullptr ? meteo.wind[row][column] : 0.0;
    in.humidity = humidity::HumidityAsUsed(meteo.humidity[row][column]);
    in.radiation = meteo.radiation[row][column];
    in.cloudiness = inputs.cloudiness[row][column];
    in.albedo = inputs.albedo[row][column];
    in.elevation = inputs.elevation[row][column];
    in.dtMinutes = timeStep;
    in.f = f;
    in.lwInCorr = parameters.LWINcorr;
    in.lwOutCorr = parameters.LWOUTcorr;
    in.scaling = parameters.EnBalScaling;
    in.hasSurfaceInput = inputs.surfaceTemperature != nullptr;
    in.workingSurfaceK = workingSurfaceK;
    in.hasCanopyLongwave = meteo.canopyLongwave != nullptr;
    in.canopyLongwave = in.hasCanopyLongwave ? meteo.canopyLongwave[row][column] : 0.0;
    in.heatAndLayered = heatTransferActive && layeredSnowActive;
    in.presplit = presplit;
    return in;
}

double schneemodellklasse::CalcSnowCell(int row, int column, double P, double& solid, double& liquid, double T,
                                        double f, double extraSolid, double& total, double& packK,
                                        double& surfaceK, double& sublimation, double& energy, bool presplit)
{
    using snowcell::MeltFamily;
    const SnowAndRain amounts = CallPrecipitation(row, column, P, T, f, extraSolid, presplit);
    const double S = amounts.snow;
    const double R = amounts.rain;

    solid += f * S;
    liquid += f * R;
    total = solid + liquid;
    sublimation = 0.0;
    // The layers take the cell's air temperature, not the night one; the
    // snow on a glacier part has no layers.
    const double airT = meteo.temperature[row][column];
    const bool toLayers = !presplit;
    if (toLayers && S > 0.0) UpdateSnowLayers(row, column, false, f, S, airT);

    const MeltFamily family = traits.family;
    const bool energyBalance = family == MeltFamily::EnergyBalance;
    double workingSurface = snowcell::kFreezingK;
    const bool hasSurfaceInput = inputs.surfaceTemperature != nullptr;
    if (energyBalance) {
        const double input = hasSurfaceInput ? inputs.surfaceTemperature[row][column] : 0.0;
        workingSurface = snowcell::SettleSnowTemperatures(T, surfaceK, packK, hasSurfaceInput, input);
    }

    const double n = stepsPerDay;
    const auto balanceInput = [&] {
        return EnergyBalanceInputOf(row, column, P, T, amounts, f, workingSurface, presplit);
    };

    if (T > parameters.T0) {
        if (solid <= 0.0) {
            if (energyBalance) {
                surfaceK = nodata;
                packK = nodata;
            }
            return 0.0;
        }
        switch (family) {
        case MeltFamily::TemperatureIndex:
            return snowcell::TemperatureIndexMelt(T, parameters.T0, today.ddf, n) * f;
        case MeltFamily::TemperatureWind:
            return snowcell::TemperatureWindMelt(T, parameters.T0, today.c0, today.c1, meteo.wind[row][column], n) *
                   f;
        case MeltFamily::RainOnSnow: {
            const double e = traits.vaporPressure ? inputs.vaporPressure[row][column]
                                                  : snowcell::SatVapourPressureIce(T);
            const double w = radiationCorrection != nullptr ? (1.0 + radiationCorrection[row][column]) / 2.0 : 1.0;
            return snowcell::RainOnSnowMelt(T, parameters.T0, P, n, today.c0, today.c1, meteo.wind[row][column], e,
                                            today.rmf, w) *
                   f;
        }
        case MeltFamily::EnergyBalance: {
            const snowcell::EnergyBalanceResult r =
                snowcell::WarmEnergyBalance(balanceInput(), solid, liquid, packK, surfaceK);
            sublimation = r.sublimation;
            energy = r.energy;
            total = solid + liquid;
            // The amounts hold the call's part f of the step: the layers take
            // them as they are (the soil column sets the cover to the layers'
            // sums before the end of the step could settle a difference).
            if (r.layerSublimation != 0.0) UpdateSnowLayers(row, column, !toLayers, 1.0, r.layerSublimation, airT);
            return r.melt;
        }
        }
        return 0.0;
    }
    switch (family) {
    case MeltFamily::RainOnSnow: {
        // Snow layers freeze their own water in the soil's columns; frozen here
        // too, the end of the step would settle it into them as new snow.
        if (heatTransferActive && layeredSnowActive && toLayers) return 0.0;
        const double refrozen =
            snowcell::RefreezeRainOnSnow(T, parameters.T0, parameters.CRFR, today.rmf, n, f, solid, liquid);
        total = solid + liquid;
        if (!heatTransferActive && refrozen != 0.0) UpdateSnowLayers(row, column, !toLayers, f, refrozen, airT);
        return 0.0;
    }
    case MeltFamily::EnergyBalance: {
        const snowcell::EnergyBalanceResult r =
            snowcell::ColdEnergyBalance(balanceInput(), solid, liquid, total, packK, surfaceK);
        sublimation = r.sublimation;
        energy = r.energy;
        if (r.layerSublimation != 0.0) UpdateSnowLayers(row, column, !toLayers, 1.0, r.layerSublimation, airT);
        if (r.layerRefreeze != 0.0) UpdateSnowLayers(row, column, !toLayers, 1.0, r.layerRefreeze, airT);
        return 0.0;
    }
    case MeltFamily::TemperatureIndex:
    case MeltFamily::TemperatureWind:
        return 0.0;
    }
    return 0.0;
}

double schneemodellklasse::CalcSnowStep(int row, int column, double P, double T, double& solid, double& liquid,
                                        double extraSolid, double& total, double& packK, double& surfaceK,
                                        double& sublimation, double& energy, bool presplit, SnowAndRain* step)
{
    double** snow = grids[Slot(SnowGrid::SnowFraction)].data;
    double** rain = grids[Slot(SnowGrid::RainFraction)].data;
    if (timeStep <= kDailyStepAbove) {
        const double melt = CalcSnowCell(row, column, P, solid, liquid, T, 1.0, extraSolid, total, packK, surfaceK,
                                         sublimation, energy, presplit);
        if (step != nullptr) *step = {snow[row][column], rain[row][column]};
        return melt;
    }
    double sub2 = 0.0;
    double energy2 = energy;
    double melt = CalcSnowCell(row, column, P, solid, liquid, inputs.temperatureNight[row][column],
                               today.nightFraction, extraSolid, total, packK, surfaceK, sublimation, energy, presplit);
    const double nightSnow = snow[row][column];
    const double nightRain = rain[row][column];
    melt += CalcSnowCell(row, column, P, solid, liquid, T, today.dayFraction, extraSolid, total, packK, surfaceK, sub2,
                         energy2, presplit);
    if (step != nullptr) {
        *step = {today.nightFraction * nightSnow + today.dayFraction * snow[row][column],
                 today.nightFraction * nightRain + today.dayFraction * rain[row][column]};
    }
    // The soil column lets the step's rain into the snow layers from
    // rain_fraction: there it is the rain the cover took over both parts.
    if (layeredSnowActive && !presplit) {
        rain[row][column] = today.nightFraction * nightRain + today.dayFraction * rain[row][column];
    }
    sublimation += sub2;
    if (traits.energyBalance) energy += energy2;
    return melt;
}

double schneemodellklasse::SnowCoverStep(int row, int column, double P, double T, double extraSolid,
                                         SnowAndRain* step)
{
    const auto cell = [&](SnowGrid g) -> double& { return grids[Slot(g)].data[row][column]; };
    double& solid = cell(SnowGrid::SnowstorageSolid);
    double& liquid = cell(SnowGrid::SnowstorageLiquid);
    const bool energyBalance = traits.energyBalance;
    double pack = energyBalance ? cell(SnowGrid::Snowtemp) : 0.0;
    double surface = energyBalance ? cell(SnowGrid::Surftemp) : 0.0;
    double sublimation = 0.0;
    double energy = energyBalance ? cell(SnowGrid::EnergyBalance) : 0.0;
    double melt = CalcSnowStep(row, column, P, T, solid, liquid, extraSolid, cell(SnowGrid::SnowStorageTotal),
                               pack, surface, sublimation, energy, false, step);
    // A negative melt (rain on snow in dry air) would freeze the water that
    // snow layers freeze themselves, as in the cold branch.
    if (heatTransferActive && layeredSnowActive && melt < 0.0) melt = 0.0;
    if (energyBalance) {
        cell(SnowGrid::Snowtemp) = pack;
        cell(SnowGrid::Surftemp) = surface;
        if (inputs.snowEvaporation != nullptr) inputs.snowEvaporation[row][column] = sublimation;
        if (heatTransferActive) cell(SnowGrid::EnergyBalance) = energy;
    }

    const snowcell::MeltApplication applied = snowcell::ApplyMelt(melt, parameters.CWH, solid, liquid);
    cell(SnowGrid::SnowcoverOutflow) = applied.outflow;
    cell(SnowGrid::MeltFromSnowcover) = applied.meltOut;
    if (layeredSnowActive && applied.applied > 0.0) {
        UpdateSnowLayers(row, column, false, 1.0, -applied.applied, T);
        snowLayers.liquid[row][column][0] += applied.applied;
    }
    return sublimation;
}

void schneemodellklasse::ComputeCell(int row, int column)
{
    const auto cell = [&](SnowGrid g) -> double& { return grids[Slot(g)].data[row][column]; };
    double& solid = cell(SnowGrid::SnowstorageSolid);
    double& liquid = cell(SnowGrid::SnowstorageLiquid);
    double& age = cell(SnowGrid::SnowAge);
    double& outflow = cell(SnowGrid::SnowcoverOutflow);
    double& meltOnly = cell(SnowGrid::MeltFromSnowcover);
    const double T = meteo.temperature[row][column];
    const double P = meteo.precipitation[row][column];

    // The layers lose the step's snow evaporation in TakeSnowEvaporation,
    // after the evapotranspiration model has computed it.
    if (layeredSnowActive) snowLayers.liquid[row][column][0] = 0.0;
    outflow = 0.0;
    meltOnly = 0.0;
    // Only the energy balance reads the albedo before FinishCell sets it again from the same land-use lookup or the
    // aged snow; the other methods skip it, but a lookup that would have been made still runs when FinishCell makes
    // none, so that a bad land-use entry stops the run as before.
    bool landuseLookupOwed = false;
    if (traits.family == snowcell::MeltFamily::EnergyBalance) {
        inputs.albedo[row][column] = SnowAlbedo(solid + liquid, age, T, row, column);
    } else {
        landuseLookupOwed = solid + liquid <= snowcell::kAlbedoSnowThreshold;
    }

    // The precipitation's tracer joins the cover, on a glacier cell too
    // (ice and firn hold none: their melt leaves without tracer).
    const double before = solid + liquid;
    MixTracers(row, column, P, before);
    const DynamicGlaciers& dynamic = glaciers.Dynamic();
    const bool partTracers = tracerCount > 0 && dynamic.IsActive();
    const double partBefore = partTracers ? dynamic.PartSolid(row, column) + dynamic.PartLiquid(row, column) : 0.0;
    // The crowns' snow falls on the cover: of an open cell, of the open share beside a dynamic glacier part, and
    // spread over a static glacier's cell, whose cover is the whole cell's (the crowns are the open share's).
    const double crownSnow = meteo.canopyUnload != nullptr ? meteo.canopyUnload[row][column] : 0.0;
    const double crowns = glaciers.IsActive() ? 1.0 - glacier::GlacierFraction(glaciers.Fraction()[row][column]) : 1.0;
    const double unloaded = dynamic.IsActive() ? crownSnow : crowns * crownSnow;
    double sublimation = 0.0;
    // The firn the step may drain (its melt beyond that melts ice from outside the account).
    double** firnTotal = dynamic.IsActive() ? dynamic.Field().firnTotal : nullptr;
    const double firnBefore = snowBook != nullptr && firnTotal != nullptr ? firnTotal[row][column] : 0.0;
    const bool glacierCell = glaciers.IsActive() && GlacierCell(row, column, T, P, unloaded, sublimation);
    if (!glacierCell) sublimation = SnowCoverStep(row, column, P, T, unloaded);
    if (snowBook != nullptr) BookCell(row, column, P, unloaded, sublimation, firnBefore);
    ReleaseTracers(row, column, P, before, unloaded, dynamic.IsActive() ? crowns : 1.0);
    if (partTracers) GlacierPartTracers(row, column, P, partBefore, glacierCell);
    FinishCell(row, column, T, P, landuseLookupOwed);
}

void schneemodellklasse::MixTracers(int row, int column, double P, double before)
{
    const double volume = CubicMetresPerMm(relCellArea != nullptr ? relCellArea[row][column] : 1.0, cellsize);
    for (int t = 1; t <= tracerCount; ++t) {
        const auto i = static_cast<std::size_t>(t);
        TracerState& state = tracerStates[i];
        const bool evaporating = tracerSettings[t].evaporating != 0;
        double& store = state.storage[row][column];
        const double held = evaporating ? store * before : store;
        store *= state.decayFactor;
        const double cin = tracerInputFlux[i][row][column];
        store = snowcell::MixTracerInput(store, cin, before, P, evaporating);
        TracerMass& mass = tracerBooks.rows.At(t, row);
        mass.decayed += (1.0 - state.decayFactor) * held * volume;
        if (P > 0.0) (tracerBooks.fromOutside[i] ? mass.entered : mass.received) += P * cin * volume;
        mass.held -= held * volume;
    }
}

void schneemodellklasse::ReleaseTracers(int row, int column, double P, double before, double unloaded, double crowns)
{
    const auto cell = [&](SnowGrid g) -> double& { return grids[Slot(g)].data[row][column]; };
    const double after = cell(SnowGrid::SnowstorageSolid) + cell(SnowGrid::SnowstorageLiquid);
    const double outflow = cell(SnowGrid::SnowcoverOutflow);
    const double volume = CubicMetresPerMm(relCellArea != nullptr ? relCellArea[row][column] : 1.0, cellsize);
    // The deposit of the deposition index raised the precipitation: snow
    // from outside the cell at the precipitation's value.
    const double deposit = traits.depositionIndex ? std::max(meteo.precipitation[row][column] - P, 0.0) : 0.0;
    const double open = before + std::max(P, 0.0);
    const double mixed = open + std::max(unloaded, 0.0);
    for (int t = 1; t <= tracerCount; ++t) {
        const auto i = static_cast<std::size_t>(t);
        TracerState& state = tracerStates[i];
        const bool evaporating = tracerSettings[t].evaporating != 0;
        double& store = state.storage[row][column];
        TracerMass& mass = tracerBooks.rows.At(t, row);
        if (unloaded > 0.0) {
            // The crowns' snow at its value (none without the interception's), their share's tracer.
            const double cu = crowns * (tracerBooks.unload[i] != nullptr ? tracerBooks.unload[i][row][column] : 0.0);
            store = evaporating ? (store * open + cu * unloaded) / mixed : store + cu * unloaded;
            mass.received += unloaded * cu * volume;
        }
        if (deposit > 0.0) {
            const double cin = tracerInputFlux[static_cast<std::size_t>(t)][row][column];
            store = evaporating ? (store * mixed + cin * deposit) / (mixed + deposit) : store + cin * deposit;
            mass.entered += deposit * cin * volume;
        }
        // No open share (all glacier part): the outflow runs off with the part's melt, its tracer out of the books.
        const double c = snowcell::ReleaseTracer(store, outflow, after, tracerSettings[t].max_conc, evaporating);
        state.flux[row][column] = crowns > 0.0 ? c : 0.0;
        (crowns > 0.0 ? mass.given : mass.left) += outflow * c * volume;
        mass.held += (evaporating ? store * after : store) * volume;
        // An evaporating tracer leaves with the water the cover lost other
        // than by its outflow.
        if (evaporating) mass.evaporated += store * (mixed + deposit - outflow - after) * volume;
    }
}

// partBefore: the snow of the cell's glacier part before its step.
void schneemodellklasse::GlacierPartTracers(int row, int column, double P, double partBefore, bool glacierCell)
{
    const DynamicGlaciers& dynamic = glaciers.Dynamic();
    const double h = glacierCell ? glacier::GlacierFraction(glaciers.Fraction()[row][column]) : 0.0;
    const double after = dynamic.PartSolid(row, column) + dynamic.PartLiquid(row, column);
    const double outflow = glacierCell ? dynamic.Part().snowMelt[row][column] : 0.0;
    const double volume = CubicMetresPerMm(relCellArea != nullptr ? relCellArea[row][column] : 1.0, cellsize);
    for (int t = 1; t <= tracerCount; ++t) {
        const auto i = static_cast<std::size_t>(t);
        const TracerState& state = tracerStates[i];
        const bool evaporating = tracerSettings[t].evaporating != 0;
        double& store = tracerBooks.onGlacier[i][row][column];
        TracerMass& mass = tracerBooks.rows.At(t, row);
        const double held = evaporating ? store * h * partBefore : store;
        mass.held -= held * volume;
        if (!glacierCell) {
            // No glacier part: its snow (none after the cell's last glacier
            // step) is gone, and its tracer with it.
            mass.left += held * volume;
            store = 0.0;
            continue;
        }
        store *= state.decayFactor;
        mass.decayed += (1.0 - state.decayFactor) * held * volume;
        // The part's precipitation is water the cover takes as well: its
        // tracer comes into the basin here, whoever gave the cover's.
        const double cin = tracerInputFlux[i][row][column];
        if (P > 0.0) {
            store = evaporating ? snowcell::MixTracerInput(store, cin, partBefore, P, true) : store + h * P * cin;
            mass.entered += h * P * cin * volume;
        }
        // Its melt runs off into the glacier storages, which carry no
        // tracer: what it takes leaves the basin's account.
        const double c =
            snowcell::ReleaseTracer(store, h * outflow, h * after, tracerSettings[t].max_conc, evaporating);
        mass.left += h * outflow * c * volume;
        const double kept = evaporating ? store * h * after : store;
        mass.held += kept * volume;
        // An evaporating tracer leaves with the water the part lost other
        // than by its melt.
        if (evaporating) mass.evaporated += store * h * (partBefore + std::max(P, 0.0) - outflow - after) * volume;
    }
}

TracerMass schneemodellklasse::ReportTracerMass(int tracer)
{
    if (!IsActive() || tracer < 1 || tracer > tracerCount || tracerBooks.rows.Empty()) return {};
    TracerMass reported;
    tracerBooks.rows.Drain(tracer, reported);
    // The rows' held is the change of the steps since the last report.
    const double changed = reported.held;
    const double held = HeldTracerMass(tracer);
    reported.held = held;
    // The snow evaporation of the evapotranspiration model takes water from
    // the cover outside its step: an evaporating tracer leaves with it.
    double& last = tracerBooks.heldAtReport[static_cast<std::size_t>(tracer)];
    if (tracerSettings[tracer].evaporating != 0) reported.evaporated += last + changed - held;
    last = held;
    return reported;
}

double schneemodellklasse::HeldTracerMass(int tracer)
{
    const TracerState& state = tracerStates[static_cast<std::size_t>(tracer)];
    const bool evaporating = tracerSettings[tracer].evaporating != 0;
    double** solid = grids[Slot(SnowGrid::SnowstorageSolid)].data;
    double** liquid = grids[Slot(SnowGrid::SnowstorageLiquid)].data;
    double** onGlacier = tracerBooks.onGlacier[static_cast<std::size_t>(tracer)];
    const DynamicGlaciers& dynamic = glaciers.Dynamic();
    double held = 0.0;
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (!Computed(row, column)) continue;
            const double c = state.storage[row][column];
            double cell = evaporating ? c * (solid[row][column] + liquid[row][column]) : c;
            if (onGlacier != nullptr) {
                const double g = onGlacier[row][column];
                if (!evaporating) {
                    cell += g;
                } else if (const double h = glacier::GlacierFraction(glaciers.Fraction()[row][column]); h > 0.0) {
                    cell += g * h * (dynamic.PartSolid(row, column) + dynamic.PartLiquid(row, column));
                }
            }
            held += cell * CubicMetresPerMm(relCellArea != nullptr ? relCellArea[row][column] : 1.0, cellsize);
        }
    });
    return held;
}

void schneemodellklasse::FinishCell(int row, int column, double T, double P, bool landuseLookupOwed)
{
    const auto cell = [&](SnowGrid g) -> double& { return grids[Slot(g)].data[row][column]; };
    const double solid = cell(SnowGrid::SnowstorageSolid);
    const double liquid = cell(SnowGrid::SnowstorageLiquid);
    double& age = cell(SnowGrid::SnowAge);
    const double n = stepsPerDay;
    snowcell::UpdateSnowCounters(T, T0R, transzone, P, n, solid + liquid, cell(SnowGrid::DaysSnow), age);
    const double storage = solid + liquid;
    if (storage > snowcell::kSnowCoverThreshold) {
        if (landuseLookupOwed) LanduseAlbedo(row, column);
        inputs.albedo[row][column] = snowcell::AgedSnowAlbedo(parameters.ALBsnow_min, parameters.ALBsnow_max, age, T);
    } else {
        inputs.albedo[row][column] = LanduseAlbedo(row, column);
    }
    cell(SnowGrid::SnowStorageTotal) = storage;

    if (permafrost) {
        const double d = snowcell::UpdatePermafrost(storage, parameters.maxSweSnowFree,
                                                    parameters.minSnowAgeRefreeze, n,
                                                    inputs.thawCoefficient[row][column],
                                                    cell(SnowGrid::SnowCoverDays), cell(SnowGrid::SnowFreeDays),
                                                    inputs.thawDepth[row][column]);
        double& root = inputs.rootDepth1[row][column];
        root = std::min(root, d);
    }
    if (dumpActive) MarkDumpCell(row, column);
}

void schneemodellklasse::RunTimeStep(const ModelDate& date)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    if (!IsActive()) return;
    SetValuesOfDay(date);
    glaciers.StartStep(*this, today.day, today.month, {T0R, transzone, parameters.T0, parameters.CWH});
    for (SnowStatisticSlot& slot : statistics) {
        if (slot.statistic) slot.statistic->NewRow();
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<std::size_t>(t)];
        if (state.statistic) state.statistic->NewRow();
        for (ZoneRecord& z : state.zones) {
            z.weightCount = 0.0;
            z.weightedValueSum = 0.0;
            z.weightedAreaSum = 0.0;
        }
    }
    // After the interception the tracers' input is its throughfall's value,
    // and the snow unloaded from its crowns has its own; their grids exist
    // once its tracers have started.
    for (int t = 1; !tracerBooks.bound && t <= tracerCount; ++t) {
        const auto i = static_cast<std::size_t>(t);
        const int index = FindGrid("concflux_tracer_" + std::to_string(t) + "_" + modulename::kInterception, false);
        if (tracerBooks.afterInterception && index > 0) {
            tracerInputFlux[i] = (*gridTable)[index].data;
            tracerBooks.fromOutside[i] = false;
        }
        const int unload = FindGrid(gridname::kCanopyUnloadConcentration + std::to_string(t) + "_", false);
        if (meteo.canopyUnload != nullptr && unload > 0) tracerBooks.unload[i] = (*gridTable)[unload].data;
    }
    tracerBooks.bound = true;
    // What the covers hold when the run (or its continued part) starts.
    for (int t = 1; t <= tracerCount; ++t) {
        double& held = tracerBooks.heldAtReport[static_cast<std::size_t>(t)];
        if (std::isnan(held)) held = HeldTracerMass(t);
    }
    PrepareDumpCheck();
    if (landuseAlbedoMemo.empty()) {
        landuseAlbedoMemo.assign(static_cast<std::size_t>(nrows + 1) * static_cast<std::size_t>(ncols + 1),
                                 LanduseAlbedoMemo{});
    }
    // Each row's humidity is scanned before its cells; once a bad value is
    // found no further row is computed, and the step stops after the loop.
    const humidity::ScannedCells cells{
        firstRow, lastRow, ncols, rowExtents, zoneGrid, nodata, inputs.processRegions, 0.0};
    humidity::HumidityScan scan(meteo.humidity, cells);
    const auto computeRow = [&](int row, int first, int last) {
        if (!scan.RowUsable(row, first, last)) return;
        for (int column = first; column <= last; ++column) {
            if (Computed(row, column)) ComputeCell(row, column);
        }
    };
    const LoopWork work = ExtentWork(firstRow, lastRow, rowExtents, meteo.humidity != nullptr ? 2 : 1);
    ParallelRowPhases(work, [&](RowPhaseLoop& loop) { loop.Last(firstRow, lastRow, rowExtents, computeRow); });
    scan.Report(log, meteo.humidityName.c_str(), date);
    if (dumpActive) WriteDumpFiles(date);
}

// The snow evaporation of the methods without a sublimation of their own is the evapotranspiration model's: it lowers
// the solid storages (the cover's and the glacier part's) after the cell loop kept the totals. The totals follow here,
// and the snow layers lose the cover's evaporation before the soil column reads them and sets the cover to their sums.
// The energy-balance methods took their sublimation in the cell loop.
void schneemodellklasse::TakeSnowEvaporation(const ModelDate& /*date*/)
{
    if (!IsActive()) return;
    double** solid = grids[Slot(SnowGrid::SnowstorageSolid)].data;
    double** liquid = grids[Slot(SnowGrid::SnowstorageLiquid)].data;
    double** total = grids[Slot(SnowGrid::SnowStorageTotal)].data;
    const DynamicGlaciers& dynamic = glaciers.Dynamic();
    const glacier::SnowStorageGrids* part = dynamic.IsActive() ? &dynamic.Snow() : nullptr;
    double** evaporation = layeredSnowActive && !traits.energyBalance ? inputs.snowEvaporation : nullptr;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (!Computed(row, column)) continue;
            total[row][column] = solid[row][column] + liquid[row][column];
            if (part != nullptr) {
                double& partTotal = part->totalOnGlacier[row][column];
                partTotal = part->solidOnGlacier[row][column] + part->liquidOnGlacier[row][column];
            }
            if (evaporation != nullptr && evaporation[row][column] > 0.0) {
                UpdateSnowLayers(row, column, false, 1.0, -evaporation[row][column], meteo.temperature[row][column]);
            }
        }
    });
}

// The other cells of a hydrologic response unit take their master's snow
// state. Indices are checked first, on this thread, so that a bad one stops
// the run with its cell named instead of failing inside the parallel loop.
void schneemodellklasse::CopyHruMasters()
{
    if (!hruInUse) return;
    double** units = inputs.hydrologicResponseUnits;
    double** masters = inputs.masterHydrologicResponseUnits;
    const std::size_t count = hruList->size();
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (zoneGrid[row][column] == nodata || masters[row][column] != nodata) continue;
            const double unit = units[row][column];
            // Entry 0 of the list is a placeholder, not a unit.
            if (!(unit >= 1.0) || unit >= static_cast<double>(count) ||
                (*hruList)[static_cast<std::size_t>(unit)] == nullptr) {
                Fail(err::kInvalidHydrologicResponseUnit, "invalid hydrologic response unit ",
                     static_cast<long long>(unit), " at row ", row, ", column ", column, " in ", moduleName);
            }
        }
    });
    std::vector<double**> copied;
    for (SnowGrid g : {SnowGrid::SnowStorageTotal, SnowGrid::SnowstorageSolid, SnowGrid::SnowstorageLiquid,
                       SnowGrid::DaysSnow, SnowGrid::SnowAge, SnowGrid::SnowFraction, SnowGrid::RainFraction,
                       SnowGrid::SnowcoverOutflow, SnowGrid::MeltFromSnowcover}) {
        copied.push_back(grids[Slot(g)].data);
    }
    copied.push_back(inputs.albedo);
    // The unit's cover carries its master's tracer as it carries its water.
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<std::size_t>(t)];
        copied.push_back(state.storage.rows());
        copied.push_back(state.flux.rows());
        if (double** part = tracerBooks.onGlacier[static_cast<std::size_t>(t)]; part != nullptr) copied.push_back(part);
    }
    if (glaciers.IsActive()) {
        copied.push_back(glaciers.MeltFromFirn());
        copied.push_back(glaciers.MeltFromIce());
    }
    if (traits.energyBalance) {
        copied.push_back(grids[Slot(SnowGrid::Snowtemp)].data);
        copied.push_back(grids[Slot(SnowGrid::Surftemp)].data);
    }
    if (traits.slides) {
        for (SnowGrid g : {SnowGrid::InputMass, SnowGrid::MobileMass, SnowGrid::Deposition}) {
            copied.push_back(grids[Slot(g)].data);
        }
    }
    // Dynamic glaciers: the glacier part and the firn levels 0..L.
    const DynamicGlaciers& dynamic = glaciers.Dynamic();
    dynamic.AddCopiedGrids(traits.energyBalance, copied);
    double*** firn = dynamic.FirnStack();
    const int firnLevels = dynamic.Field().firnLevels;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (zoneGrid[row][column] == nodata || masters[row][column] != nodata) continue;
            const HydrologicResponseUnit& master = *(*hruList)[static_cast<std::size_t>(units[row][column])];
            for (double** g : copied) g[row][column] = g[master.row][master.column];
            if (firn != nullptr) {
                const double* from = firn[master.row][master.column];
                std::copy(from, from + firnLevels + 1, firn[row][column]);
            }
        }
    });
}

void schneemodellklasse::UpdateSnowLayers(int row, int column, bool skip, double f, double amount, double T)
{
    if (skip || !layeredSnowActive) return;
    snowcell::UpdateSnowLayers(LayerType(snowLayers), LayerCell(snowLayers, row, column), f, amount, T);
}

// Amounts handed over during the step differ from the snow cover (the slides and the HRU copy move the snow cover
// only); the layers take the difference of the solid water here, in full: the soil column sets the cover to the layers'
// sums in the next step, so a difference left here would make or lose water. The slides move liquid water too, after
// the soil column set the cover's to the layers' sum: the layers take that as well (without slides the cover's liquid
// water is the snow step's).
void schneemodellklasse::SettleSnowLayers()
{
    if (!layeredSnowActive) return;
    double** solidCover = grids[Slot(SnowGrid::SnowstorageSolid)].data;
    double** liquidCover = traits.slides && !hruInUse ? grids[Slot(SnowGrid::SnowstorageLiquid)].data : nullptr;
    const int N = snowLayers.layers;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (zoneGrid[row][column] == nodata) continue;
            if (inputs.processRegions != nullptr && inputs.processRegions[row][column] != 0.0) continue;
            const double diff = solidCover[row][column] - snowLayers.solid[row][column][0];
            if (diff == 0.0) {
                if (liquidCover != nullptr) SettleLiquidOfLayers(row, column, liquidCover[row][column]);
                continue;
            }
            double T = std::min(0.0, meteo.temperature[row][column]);
            const double upper = snowLayers.upperIndex[row][column];
            if (heatTransferActive && snowLayers.temperature != nullptr && N >= upper) {
                const auto layer = static_cast<int>((static_cast<int>(upper) + N) * 0.5);
                T = snowLayers.temperature[row][column][layer];
            }
            UpdateSnowLayers(row, column, false, 1.0, diff, T);
            // After the solid part: layers the snow left gave up their
            // liquid water.
            if (liquidCover != nullptr) SettleLiquidOfLayers(row, column, liquidCover[row][column]);
        }
    });
}

void schneemodellklasse::SettleLiquidOfLayers(int row, int column, double target)
{
    snowcell::SettleLayerLiquid(LayerType(snowLayers), LayerCell(snowLayers, row, column), target);
}

// Where a statistic takes its cell values.
schneemodellklasse::StatisticSource schneemodellklasse::SourceOf(SnowStatistic s) const
{
    const auto of = [&](SnowGrid g) -> double* const* { return grids[Slot(g)].data; };
    switch (s) {
        case SnowStatistic::Storage:
            // The part of a dynamic glacier keeps the snow of its share.
            return StatisticSource{of(SnowGrid::SnowstorageSolid), of(SnowGrid::SnowstorageLiquid), false,
                                   glaciers.Dynamic().IsActive() ? glaciers.Fraction() : nullptr};
        case SnowStatistic::Outflow: return StatisticSource{of(SnowGrid::SnowcoverOutflow)};
        case SnowStatistic::MeltOnly: return StatisticSource{of(SnowGrid::MeltFromSnowcover)};
        case SnowStatistic::Days: return StatisticSource{of(SnowGrid::DaysSnow)};
        case SnowStatistic::Age: return StatisticSource{of(SnowGrid::SnowAge)};
        case SnowStatistic::Snowfall: return StatisticSource{of(SnowGrid::SnowFraction)};
        case SnowStatistic::Rainfall: return StatisticSource{of(SnowGrid::RainFraction)};
        case SnowStatistic::Albedo: return StatisticSource{inputs.albedo};
        case SnowStatistic::Snowtemp: return StatisticSource{of(SnowGrid::Snowtemp), nullptr, true};
        case SnowStatistic::Surftemp: return StatisticSource{of(SnowGrid::Surftemp), nullptr, true};
        case SnowStatistic::InputMass: return StatisticSource{of(SnowGrid::InputMass)};
        case SnowStatistic::MobileMass: return StatisticSource{of(SnowGrid::MobileMass)};
        case SnowStatistic::Deposition: return StatisticSource{of(SnowGrid::Deposition)};
        case SnowStatistic::ThawDepth: return StatisticSource{inputs.thawDepth};
        case SnowStatistic::Count: break;
    }
    return StatisticSource{};
}

// Tracers held in the snow cover, weighted by the storage for tracers that
// evaporate with the water; the counted cells in row order.
void schneemodellklasse::BookTracers()
{
    const auto value = [&](SnowGrid g, int row, int column) { return grids[Slot(g)].data[row][column]; };
    bookingCells.ForEach([&](int row, int column, int zone) {
        const double solid = value(SnowGrid::SnowstorageSolid, row, column);
        const double liquid = value(SnowGrid::SnowstorageLiquid, row, column);
        for (int t = 1; t <= tracerCount; ++t) {
            TracerState& state = tracerStates[static_cast<std::size_t>(t)];
            if (zone < 0 || static_cast<std::size_t>(zone) >= state.zones.size()) continue;
            ZoneRecord& z = state.zones[static_cast<std::size_t>(zone)];
            const double c = state.storage[row][column];
            const double a = relCellArea != nullptr ? relCellArea[row][column] : 1.0;
            if (tracerSettings[t].evaporating != 0) {
                const double S = solid + liquid;
                z.weightedValueSum += c * a * S;
                z.weightCount += S;
                z.weightedAreaSum += S * a;
            } else {
                z.weightedValueSum += c * a;
                z.weightCount += 1.0;
                z.weightedAreaSum += a;
            }
        }
    });
}

// Each statistic is booked by one task that adds its cells in row and column order (two statistics to a task, the
// tracers' together), so the statistics are booked side by side and every sum is the same for any thread count. The
// glaciers' cell work and statistics go with the snow's: one row loop collects the cells of both, one set of tasks
// books the statistics of both, one wake-up of the team.
void schneemodellklasse::AddStatistics(const ModelDate& date)
{
    double* const* zones = zoneGrid;
    double* const* regions = inputs.processRegions;
    const double missing = nodata;
    const auto zoneOf = [&](int row, int column) {
        if (zones[row][column] == missing) return -1;
        if (regions != nullptr && regions[row][column] != 0.0) return -1;
        return ZoneIndexOf(row, column);
    };
    const bool withGlaciers = glaciers.IsActive();
    bookingCells.Prepare(firstRow, lastRow, rowExtents);
    if (withGlaciers) glaciers.PrepareBooking(bookingCells);
    const auto eachCell = [&](auto&& book) { bookingCells.ForEach(book); };
    // The statistics that receive cells: the energy balance's, the slides'
    // and the thaw depth's only with their processes; one without a file
    // (code 0) adds nothing.
    std::array<SnowStatistic, kSnowStatisticCount> booked{};
    int count = 0;
    for (std::size_t k = 0; k < kSnowStatisticCount; ++k) {
        const auto s = static_cast<SnowStatistic>(k);
        const bool energy = s == SnowStatistic::Snowtemp || s == SnowStatistic::Surftemp;
        const bool slide = s == SnowStatistic::InputMass || s == SnowStatistic::MobileMass ||
                           s == SnowStatistic::Deposition;
        if ((energy && !traits.energyBalance) || (slide && !traits.slides) ||
            (s == SnowStatistic::ThawDepth && !permafrost) || statistics[k].statistic == nullptr ||
            !statistics[k].statistic->IsActive()) {
            continue;
        }
        booked[static_cast<std::size_t>(count++)] = s;
    }
    const double leftOut = nodata + 1.0;
    const auto addCell = [leftOut](ZoneBooking& statistic, const StatisticSource& source, int row, int column,
                                   int zone) {
        double v = source.grid[row][column];
        if (source.added != nullptr) v += source.added[row][column];
        if (source.glacierShare != nullptr) v *= 1.0 - glacier::GlacierFraction(source.glacierShare[row][column]);
        if (source.temperature && !(v > leftOut)) return;
        statistic.AddCell(row, column, zone, v, 1.0);
    };
    // Two statistics in one pass over the cells: each adds its own cells
    // in the same order as alone, so its sums are the same.
    const auto bookPair = [&](SnowStatistic first, SnowStatistic second) {
        ZoneBooking a(*statistics[static_cast<std::size_t>(first)].statistic);
        const StatisticSource sa = SourceOf(first);
        if (second == SnowStatistic::Count) {
            eachCell([&](int row, int column, int zone) { addCell(a, sa, row, column, zone); });
            return;
        }
        ZoneBooking b(*statistics[static_cast<std::size_t>(second)].statistic);
        const StatisticSource sb = SourceOf(second);
        eachCell([&](int row, int column, int zone) {
            addCell(a, sa, row, column, zone);
            addCell(b, sb, row, column, zone);
        });
    };
    const int pairs = (count + 1) / 2;
    const int snowTasks = pairs + (tracerCount > 0 ? 1 : 0);
    const int glacierTasks = withGlaciers ? glaciers.BookingTaskCount() : 0;
    const int tasks = snowTasks + glacierTasks;
    // The counted cells are collected only for a task that reads them.
    const bool collectCells = snowTasks > 0 || (withGlaciers && glaciers.BookingNeedsCountedCells());
    if (tasks == 0) {
        CompleteStatisticRows(date);
        return;
    }
    bookingTasks.Reserve(tasks);
    // The tasks take each row as soon as it is collected (the glaciers'
    // lists follow the counted cells' marks).
    ParallelRowPhases(LoopWork{ExtentWork(firstRow, lastRow, rowExtents).units * (tasks + 1)}, [&](RowPhaseLoop& loop) {
        const auto collectRow = [&](int row, int /*first*/, int /*last*/) {
            if (collectCells) bookingCells.CollectRow(row, zoneOf);
            if (withGlaciers) glaciers.BookingRow(row);
        };
        // The longest tasks first, so that they do not start last: the
        // glaciers' (the melt sums first), then the snow's.
        bookingTasks.RunBesideLast(loop, firstRow, lastRow, rowExtents, bookingCells.Marks(), collectRow, tasks,
                                   [&](int position) {
            const int task = position - glacierTasks;
            if (task < 0) {
                glaciers.BookingTask(position);
            } else if (task < pairs) {
                const std::size_t k = static_cast<std::size_t>(2 * task);
                bookPair(booked[k], k + 1 < static_cast<std::size_t>(count) ? booked[k + 1] : SnowStatistic::Count);
            } else {
                BookTracers();
            }
        });
    });
    CompleteStatisticRows(date);
}

void schneemodellklasse::CompleteStatisticRows(const ModelDate& date)
{
    for (SnowStatisticSlot& slot : statistics) {
        if (slot.statistic) slot.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
}

void schneemodellklasse::WriteStepGrids()
{
    for (SnowGrid g : {SnowGrid::SnowStorageTotal, SnowGrid::SnowstorageSolid, SnowGrid::SnowstorageLiquid,
                       SnowGrid::DaysSnow, SnowGrid::SnowAge, SnowGrid::SnowFraction, SnowGrid::RainFraction,
                       SnowGrid::SnowcoverOutflow, SnowGrid::MeltFromSnowcover}) {
        WriteStatisticGrids(grids[Slot(g)].index, 1, 0);
    }
    if (traits.energyBalance) {
        WriteStatisticGrids(grids[Slot(SnowGrid::Snowtemp)].index, 1, 0);
        WriteStatisticGrids(grids[Slot(SnowGrid::Surftemp)].index, 1, 0);
    }
    if (traits.slides) {
        for (SnowGrid g : {SnowGrid::InputMass, SnowGrid::MobileMass, SnowGrid::Deposition}) {
            WriteStatisticGrids(grids[Slot(g)].index, 1, 0);
        }
    }
}

void schneemodellklasse::FinishTimeStep(const ModelDate& date)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    if (!IsActive()) return;
    CopyHruMasters();
    MoveSlides();
    BookSlides();
    SettleSnowLayers();
    AddStatistics(date);
    // A cell whose pack grew past the maximum becomes a glacier: its excess
    // moves onto the new glacier part, weighted so that the cell keeps its
    // water, and that share is no change for the account to book.
    const glacier::SnowLayerChange layers = [&](int row, int column, double amount, bool newGlacier) {
        UpdateSnowLayers(row, column, false, 1.0, amount, 0.0);
        if (newGlacier && snowBook != nullptr) {
            snowBook->ShareMovedWithItsWater(row, column, glacier::GlacierFraction(glaciers.Fraction()[row][column]));
        }
    };
    double* glacierRunoff = runoffRecord != nullptr ? runoffRecord->Rows(SubbasinRunoff::kGlacier)[0] : nullptr;
    glaciers.FinishStep(*this, date, glacierRunoff, layers);
    WriteStepGrids();
    glaciers.WriteGrids(*this);
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<std::size_t>(t)];
        if (state.statistic) state.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
        // The tracer the cover holds, by the tracer's grid code, so that a
        // balance can count it; the outflow's grid (code 0) is never written.
        WriteStatisticGrids(state.storageIndex, 1, 0);
        WriteStatisticGrids(state.fluxIndex, 1, 0);
    }
}
