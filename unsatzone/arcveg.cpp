// The vegetation coupling of the unsaturated zone: its grids at start-up,
// the season and the core at the end of every step, and its output.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"
#include "tables/soil_table.h"
#include "unsatzone/unsatzon.h"

using namespace avgrid;

namespace {

// Positions of the file names and codes of "[ArcVegIntegration]".
enum ArcVegOutput : std::size_t {
    kOutExcessIce,
    kOutGdd,
    kOutMax7DayMean,
    kOutHelper,
    kOutDayMeanTemperature,
    kOutDayMeanInundation,
    kOutSnowFreeDay,
    kOutPeriods,
    kOutInundationScaling,
    kOutNitrogen,
    kOutNitrogenTotal,
    kOutSoilNitrogen,
};

// The C library's draws as the core takes them: r in [0, 1].
constexpr double kRandomScale = 2147483647.0;

constexpr const char* kCountsText =
    "ERROR in initializing atcVeg: [ArcVegIntegration] is active but there are no or not all fraction and/or "
    "biomass and/or retrans grids found as standard grids (ArcVeg_Fraction_1..n and ArcVeg_Biomass_1...n according "
    "to the number of land use layers)";
constexpr const char* kFractionText =
    "ERROR in initializing interception: [ArcVegIntegration] is active but there are no or not all fraction grids "
    "found as standard grids (ArcVeg_Fraction_1..n according to the number of land use layers)";
constexpr const char* kBiomassText =
    "ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all biomass grids found as "
    "standard grids (ArcVeg_Biomass_1..n according to the number of land use layers)";
constexpr const char* kRetransText =
    "ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all Retrans grids found as "
    "standard grids (ArcVeg_Retrans_1..n according to the number of land use layers)";

}  // namespace

// ------------------------------------------------------------ start-up

double*** unsatzonmodellklasse::RegisterArcVegStack(const NamedOutput& file, const std::string& gridName, int levels)
{
    const int index = NextFreeEntry();
    OwnedEntry& entry = owned.emplace_back();
    entry.index = index;
    entry.grid = matrix(1, nrows, 0, ncols, nrows);
    entry.stack = Matrix3D(1, nrows, 0, ncols, levels, nrows);
    double** plain = entry.grid.rows();
    double*** stack = entry.stack.planes();
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            const double value = IsDomainCell(row, column) ? 0.0 : nodata;
            plain[row][column] = value;
            for (int k = 0; k <= levels; ++k) stack[row][column][k] = value;
        }
    }
    RegisterGrid(index, file.name, plain, stack, levels, gridName, file.code, 1, nrows);
    return stack;
}

void unsatzonmodellklasse::RegisterArcVegState(bool readState)
{
    if (!ArcVegOn()) return;
    const auto& out = arcVeg.outputs;
    ArcVegGrids& g = arcVegGrids;
    if (readState) {
        const NamedOutput& file = out[kOutHelper];
        const int index = NextFreeEntry();
        OwnedEntry& entry = owned.emplace_back();
        entry.index = index;
        const int levels = ReadStack(file.name, entry.stack, 0);
        if (levels != arcveg::kHelperLevels) {
            Fail(err::kStackLevels, "wrong number of levels in stack ", file.name, " (there are ", levels,
                 " levels, but expected are ", arcveg::kHelperLevels, " levels");
        }
        entry.grid = matrix(1, nrows, 0, ncols, nrows);
        RegisterGrid(index, file.name, entry.grid.rows(), entry.stack.planes(), levels, kHelper, file.code, 1, nrows);
        g.helper = entry.stack.planes();
        std::string path = file.name;
        PrependDirectory(initialStateDirectory, path);
        stateInputs.push_back({kHelper, path});
        g.gdd = ReadStateGrid(out[kOutGdd], kGdd);
        g.max7DayMean = ReadStateGrid(out[kOutMax7DayMean], kMax7DayMean);
        g.dayMeanTemperature = ReadStateGrid(out[kOutDayMeanTemperature], kDayMeanTemperature);
        g.dayMeanInundation = ReadStateGrid(out[kOutDayMeanInundation], kDayMeanInundation);
        g.snowFreeDay = ReadStateGrid(out[kOutSnowFreeDay], kSnowFreeDay);
        g.soilNitrogen = ReadStateGrid(out[kOutSoilNitrogen], kSoilNitrogen);
        return;
    }
    g.helper = RegisterArcVegStack(out[kOutHelper], kHelper, arcveg::kHelperLevels);
    const auto grid = [&](ArcVegOutput at, const char* name) {
        return RegisterNewGrid(out[at].name, name, out[at].code, 0.0, nodata);
    };
    g.gdd = grid(kOutGdd, kGdd);
    g.max7DayMean = grid(kOutMax7DayMean, kMax7DayMean);
    g.dayMeanTemperature = grid(kOutDayMeanTemperature, kDayMeanTemperature);
    g.dayMeanInundation = grid(kOutDayMeanInundation, kDayMeanInundation);
    g.snowFreeDay = grid(kOutSnowFreeDay, kSnowFreeDay);
    g.soilNitrogen = grid(kOutSoilNitrogen, kSoilNitrogen);
}

void unsatzonmodellklasse::BindArcVegStandardGrids()
{
    if (!ArcVegOn()) return;
    const int n = landuseLayerCount;
    // Without multilayer land use every count is the one land-use layer.
    int fractions = n;
    int biomass = n;
    int retrans = n;
    if (multilayerTable != nullptr && multilayerTable[0].code >= 1) {
        fractions = multilayerTable[1].arcVegFractionCount;
        biomass = multilayerTable[1].arcVegBiomassCount;
        retrans = multilayerTable[1].arcVegRetransCount;
    }
    if (fractions != n || biomass != n || retrans != n) Fail(err::kArcVegFractions, kCountsText);

    ArcVegGrids& g = arcVegGrids;
    const auto family = [&](const char* prefix, const char* text, std::vector<double**>& bound) {
        bound.assign(static_cast<std::size_t>(n) + 1, nullptr);
        bool all = true;
        for (int l = 1; l <= n; ++l) {
            const int index = FindGrid(std::string(prefix) + std::to_string(l), false);
            if (index > 0) {
                bound[static_cast<std::size_t>(l)] = (*gridTable)[index].data;
            } else {
                all = false;
            }
        }
        if (!all) Fail(err::kArcVegFractions, text);
    };
    if (n > 0) {
        family(gridname::kArcVegFraction, kFractionText, g.fraction);
        family(gridname::kArcVegBiomass, kBiomassText, g.biomass);
        family(gridname::kArcVegRetrans, kRetransText, g.retrans);
    }
    // The coupling layer indexes the biomass of the land-use layers.
    if (arcVeg.AVLUSEType > n) {
        Fail(err::kArcVegLanduseType, "ArvVeg land use type to be used for thickness change (AVLUSEType) \"",
             arcVeg.AVLUSEType, "\" is not one of the land use layers (", 1, " to ", n, ")");
    }
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    g.layerParameters.assign(size, arcveg::LayerParameters{});
    g.biomassOfCell.assign(size, 0.0);
    g.retransOfCell.assign(size, 0.0);
    g.biomassBefore.assign(size, 0.0);
    g.scalingOfCell.assign(size, 0.0);
}

void unsatzonmodellklasse::RegisterArcVegOutputGrids()
{
    if (!ArcVegOn()) return;
    const auto& out = arcVeg.outputs;
    ArcVegGrids& g = arcVegGrids;
    g.periods = RegisterNewGrid(out[kOutPeriods].name, kPeriods, out[kOutPeriods].code, 0.0, nodata);
    g.inundationScaling = RegisterArcVegStack(out[kOutInundationScaling], kInundationScaling, landuseLayerCount);
    g.nitrogenTotal =
        RegisterNewGrid(out[kOutNitrogenTotal].name, kNitrogenTotal, out[kOutNitrogenTotal].code, 0.0, nodata);
    g.nitrogen = RegisterArcVegStack(out[kOutNitrogen], kNitrogen, arcveg::kMaxGrowingPeriods);

    // The inputs of the daily step; what is missing is said once here.
    if (const int index = FindGrid(gridname::kSnowStorageTotal, false); index > 0) {
        g.snowTotal = (*gridTable)[index].data;
    } else if (log != nullptr) {
        *log << "WARNING: ArcVeg in " << moduleName << ": the grid \"" << gridname::kSnowStorageTotal
             << "\" does not exist (no snow model); every cell counts as snow-free" << kEndEntry;
    }
    g.inundation = siltingUp;
    if (g.inundation == nullptr && log != nullptr) {
        *log << "WARNING: ArcVeg in " << moduleName << ": neither the grid \"" << kDirectRunoffSiltingUp
             << "\" nor \"" << kSurfStorSiltingUp << "\" exists (no soil sealing); the inundation is 0" << kEndEntry;
    }
    g.inputsLookedUp = true;
}

// ------------------------------------------------------------ the step

void unsatzonmodellklasse::ResetArcVegSeason()
{
    ArcVegGrids& g = arcVegGrids;
    const int n = landuseLayerCount;
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (!IsDomainCell(row, column)) continue;
            arcveg::SeasonCell cell;
            cell.helper = g.helper[row][column];
            arcveg::ResetSeason(cell);
            g.gdd[row][column] = cell.gdd;
            g.max7DayMean[row][column] = cell.max7DayMean;
            g.dayMeanTemperature[row][column] = cell.dayMeanTemperature;
            g.dayMeanInundation[row][column] = cell.dayMeanInundation;
            g.snowFreeDay[row][column] = cell.snowFreeDay;
            g.periods[row][column] = 0.0;
            g.nitrogenTotal[row][column] = 0.0;
            for (int k = 0; k <= arcveg::kMaxGrowingPeriods; ++k) g.nitrogen[row][column][k] = 0.0;
            for (int l = 0; l <= n; ++l) g.inundationScaling[row][column][l] = 0.0;
        }
    }
}

void unsatzonmodellklasse::ArcVegDailyStep(int dayOfYear, int minuteOfDay)
{
    ArcVegGrids& g = arcVegGrids;
    double** air = heat.AirTemperature();
    const int stepMinutes = static_cast<int>(timeStep);
    const int waiting = arcVeg.inundationWaitingDays;
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
    ParallelDomainCells(1, nrows, extents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsDomainCell(row, column)) return;
        arcveg::SeasonCell cell;
        cell.helper = g.helper[row][column];
        cell.gdd = g.gdd[row][column];
        cell.max7DayMean = g.max7DayMean[row][column];
        cell.dayMeanTemperature = g.dayMeanTemperature[row][column];
        cell.dayMeanInundation = g.dayMeanInundation[row][column];
        cell.snowFreeDay = g.snowFreeDay[row][column];
        arcveg::DailyInputs in;
        in.snowTotal = g.snowTotal != nullptr ? g.snowTotal[row][column] : 0.0;
        in.airTemperature = air != nullptr ? air[row][column] : 0.0;
        in.inundation = g.inundation != nullptr ? g.inundation[row][column] : 0.0;
        in.dayOfYear = dayOfYear;
        in.minuteOfDay = minuteOfDay;
        in.stepMinutes = stepMinutes;
        in.waitingDays = waiting;
        arcveg::DailyStep(cell, in);
        g.gdd[row][column] = cell.gdd;
        g.max7DayMean[row][column] = cell.max7DayMean;
        g.dayMeanTemperature[row][column] = cell.dayMeanTemperature;
        g.dayMeanInundation[row][column] = cell.dayMeanInundation;
        g.snowFreeDay[row][column] = cell.snowFreeDay;
    });
}

void unsatzonmodellklasse::RunArcVegCoreCells()
{
    ArcVegGrids& g = arcVegGrids;
    const int n = landuseLayerCount;
    const int L = layerCount;
    const int zone = arcVeg.AVActClim;
    const int landuseEntries = landuseTable != nullptr ? landuseTable[0].code : 0;
    double** elevation = (*gridTable)[2].data;
    const int coupling = arcVeg.AVLUSEType;
    // AVNMinParam of the climate zone in use, periods 1..AVNumPGPs.
    std::vector<double> nminOfZone(static_cast<std::size_t>(arcVeg.AVNumPGPs) + 1, 0.0);
    for (int p = 1; p <= arcVeg.AVNumPGPs; ++p) nminOfZone[static_cast<std::size_t>(p)] = arcVeg.NMin(zone, p);
    const arcveg::NitrogenTable nmin{nminOfZone.data(), arcVeg.AVNumPGPs};

    // One generator for the whole grid, reseeded at every core run, drawn in
    // row and column order on this thread.
    std::srand(1);
    const auto draw = [] { return static_cast<double>(std::rand()) / kRandomScale; };

    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (!IsDomainCell(row, column)) continue;
            if (!SoilOf(row, column)->isArcVegType) continue;
            for (int l = 1; l <= n; ++l) {
                const std::size_t i = static_cast<std::size_t>(l);
                arcveg::LayerParameters& p = g.layerParameters[i];
                const double use = layerGrids[i].landuse[row][column];
                p.valid = use >= 1.0 && use <= landuseEntries;
                if (p.valid) {
                    const LanduseTableEntry& e = landuseTable[static_cast<int>(use)];
                    p.inFactFull = e.GetArcVegInFactFull();
                    p.inFactSome = e.GetArcVegInFactSome();
                    p.inUDIceWedge = e.GetArcVegInUDIceWdg();
                    p.bnRatio = e.GetArcVegBNratio();
                    p.senesce = e.GetArcVegSenesce();
                    p.retran = e.GetArcVegRetran();
                    p.foliarProp = e.GetArcVegFoliarProp();
                    p.propN = e.GetArcVegPropN();
                    p.maxBio = e.GetArcVegMaxBio();
                    const std::vector<double>& seed = e.GetArcVegSeedMaxProb();
                    p.seedMaxProb = zone >= 1 && static_cast<std::size_t>(zone) < seed.size()
                                        ? seed[static_cast<std::size_t>(zone)]
                                        : 0.0;
                    const std::vector<double>& uptake = e.GetArcVegUptakeEfficiency();
                    for (int k = 1; k <= arcveg::kMaxGrowingPeriods; ++k) {
                        p.uptakeEfficiency[static_cast<std::size_t>(k)] =
                            static_cast<std::size_t>(k) < uptake.size() ? uptake[static_cast<std::size_t>(k)] : 0.0;
                    }
                }
                g.biomassOfCell[i] = g.biomass[i][row][column];
                g.retransOfCell[i] = g.retrans[i][row][column];
            }
            arcveg::CoreCell cell;
            cell.layers = n;
            cell.parameters = g.layerParameters.data();
            cell.biomass = g.biomassOfCell.data();
            cell.retrans = g.retransOfCell.data();
            cell.biomassBefore = g.biomassBefore.data();
            cell.inundationScaling = g.inundationScaling[row][column];
            cell.nitrogen = g.nitrogen[row][column];
            cell.gdd = g.gdd[row][column];
            cell.max7DayMean = g.max7DayMean[row][column];
            cell.soilNitrogen = g.soilNitrogen[row][column];
            if (excessIce != nullptr) {
                for (int k = 1; k <= L; ++k) cell.hasExcessIce = cell.hasExcessIce || excessIce[row][column][k] > 0.0;
            }
            const arcveg::CoreResult result = arcveg::RunCoreCell(cell, nmin, draw);
            g.periods[row][column] = cell.growingPeriods;
            g.nitrogenTotal[row][column] = cell.nitrogenTotal;
            g.soilNitrogen[row][column] = cell.soilNitrogen;
            if (result.periodAboveLimit != 0) {
                Fail(err::kArcVegPGPCount, "ArcVeg actual PGP ", result.periodAboveLimit,
                     "count is larger than allowed in the control file (AVNumPGPs = ", arcVeg.AVNumPGPs, ")");
            }
            for (int l = 1; l <= n; ++l) {
                const std::size_t i = static_cast<std::size_t>(l);
                g.biomass[i][row][column] = g.biomassOfCell[i];
                g.retrans[i][row][column] = g.retransOfCell[i];
            }
            const std::size_t c = static_cast<std::size_t>(coupling);
            const double delta = arcveg::ThicknessChange(g.biomassOfCell[c], g.biomassBefore[c], arcVeg.AVSoilDryDensity);
            double* h = geodeticHeads[row][column];
            arcveg::ChangeSoilThickness(h, arcVeg.AVLayerCnt, delta, elevation[row][column]);
        }
    }
}

void unsatzonmodellklasse::RunArcVegCore(const ModelDate& date)
{
    if (!IsActive() || !ArcVegOn()) return;
    int lengths[13] = {0};
    for (int m = 1; m <= 12; ++m) lengths[m] = MonthLength(m);
    const int day = arcveg::DayOfYear(static_cast<int>(date.month), static_cast<int>(date.day), lengths);
    const int minute = arcveg::MinuteOfDayAtStepEnd(static_cast<int>(date.hour), static_cast<int>(date.minute),
                                                    static_cast<int>(std::lround(minToIntEnd)));
    const bool inWindow = arcveg::InSeasonWindow(day, arcVeg.startJulianDay, arcVeg.endJulianDay);
    ArcVegGrids& g = arcVegGrids;
    if (!g.seasonOpen) {
        if (!inWindow) return;
        g.seasonOpen = true;
        if (day == arcVeg.startJulianDay) ResetArcVegSeason();
        ArcVegDailyStep(day, minute);
        return;
    }
    if (inWindow) {
        ArcVegDailyStep(day, minute);
        return;
    }
    g.seasonOpen = false;
    if (log != nullptr) *log << "INFO: ArcVeg Core runs now" << kEndEntry;
    RunArcVegCoreCells();
}

void unsatzonmodellklasse::WriteArcVegOutput()
{
    if (!ArcVegOn()) return;
    const auto grid = [&](const char* name) {
        if (const int index = FindGrid(name, false); index > 0) WriteStatisticGrids(index, 1, 0);
    };
    const auto stack = [&](const char* name) {
        if (const int index = FindGrid(name, false); index > 0) WriteGridEntry(index);
    };
    stack(kExcessIce);
    stack(kHelper);
    for (const char* name : {kGdd, kMax7DayMean, kDayMeanTemperature, kDayMeanInundation, kSnowFreeDay, kPeriods}) {
        grid(name);
    }
    stack(kInundationScaling);
    stack(kNitrogen);
    grid(kNitrogenTotal);
    grid(kSoilNitrogen);
}
