// defaultini: the land-use layer grids, the per-layer parameter grids and
// their daily update (settings/landuse_grids.h). A failing table lookup
// names the first failing cell in row order: the start-up fills run on the
// main thread in row order; the daily update runs on the team and, when a
// lookup fails there, once more in row order (UpdateLanduseLayerForDay).
#include "settings/landuse_grids.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "settings/defltuzr.h"
#include "settings/landuse_grids_kernels.h"

namespace {

const char* const kCouplingNames[3] = {gridname::kArcVegFraction, gridname::kArcVegBiomass, gridname::kArcVegRetrans};
// Per layer, in the order of LanduseLayerGridSet::indices.
const char* const kLayerNames[9] = {gridname::kRootDepth,
                                    gridname::kVegetationCoverageDegree,
                                    gridname::kLeafAreaIndex,
                                    gridname::kSurfaceCanopyResistance,
                                    gridname::kSurfaceIntercepResistance,
                                    gridname::kRoughnessLength,
                                    gridname::kVegetationStart,
                                    gridname::kVegetationStop,
                                    gridname::kVegetationDuration};

// The date form of a land-use lookup (log, day, month, year, layer,
// altitude, row, column).
using DateLookup = double (LanduseTableEntry::*)(DiagStream*, int, int, int, int, double, int, int) const;

// A cell's parameters as a layer's grids hold them; the soil-evaporation
// resistance and the albedo are the first layer's only.
CellLanduseParameters GatherCell(const LanduseLayerGridSet& g, double* const* rse, double* const* albedo, bool first,
                                 int row, int column)
{
    return {g.rootDepth[row][column], g.vcf[row][column],    g.lai[row][column],
            g.rsc[row][column],       g.rsInterception[row][column], g.z0[row][column],
            first ? rse[row][column] : 0.0, first ? albedo[row][column] : 0.0, first};
}

void StoreCell(const LanduseLayerGridSet& g, double* const* rse, double* const* albedo, bool first,
               const CellLanduseParameters& p, int row, int column)
{
    g.rootDepth[row][column] = p.rootDepth;
    g.vcf[row][column] = p.vcf;
    g.lai[row][column] = p.lai;
    g.rsc[row][column] = p.rsc;
    g.rsInterception[row][column] = p.rsInterception;
    g.z0[row][column] = p.z0;
    if (first) {
        rse[row][column] = p.rsEvaporation;
        albedo[row][column] = p.albedo;
    }
}

}  // namespace

// ------------------------------------------------------------ registration

int defaultini::FindOrRegisterLanduseGrid(const std::string& gridName)
{
    if (const int found = FindGridWithData(gridName); found > 0) return found;
    // Where FindGrid stops, so every later look-up passes this grid; its file
    // name is its grid name, which statistic outputs are named after.
    const int index = Table().FirstFreeByFileName();
    if (index == 0) Fail(err::kNoFreeGrid, "no free grid found in memory (at position ", kMaxGridIndex, ")\n");
    RegisterOwnedGrid(gridMatrices, index, gridName, gridName, 0.0);
    ++standardGridCount;
    landuseGrids.made.push_back(index);
    return index;
}

const std::vector<double>* defaultini::CouplingInitialValues(CouplingList list, int entry) const
{
    if (entry < 1 || static_cast<size_t>(entry) >= multilayerTable.size()) return nullptr;
    const MultilayerLanduseEntry& e = multilayerTable[static_cast<size_t>(entry)];
    const std::vector<double>* values = nullptr;
    switch (list) {
        case CouplingList::Fraction: values = &e.arcVegFractions; break;
        case CouplingList::Biomass: values = &e.arcVegBiomass; break;
        case CouplingList::Retrans: values = &e.arcVegRetrans; break;
    }
    return values != nullptr && !values->empty() ? values : nullptr;
}

LanduseDomain defaultini::ProcessDomain() const
{
    const double* const* regions = mpi.regionsIndex > 0 ? (*gridTable)[mpi.regionsIndex].data : nullptr;
    return {zoneMatrix, regions, static_cast<double>(processRank), nodata};
}

void defaultini::MakeLanduseLayerGrids()
{
    const int index = FindGrid(gridname::kLanduse, true);
    if (index == 0) return;
    const int layerCount = landuse.multilayer.size() > 1 ? static_cast<int>(landuse.multilayer[1].size()) : 0;
    GridTable& table = Table();
    landuse.index = index;
    landuse.layers.assign(static_cast<size_t>(layerCount) + 1, nullptr);
    landuse.layers[0] = table[index].data;
    for (int layer = 1; layer <= layerCount; ++layer) {
        const std::string name = Numbered(gridname::kLanduse, layer);
        const int at = table.FirstFreeByFileName();
        if (at == 0) Fail(err::kNoFreeGrid, "no free grid found in memory (at position ", kMaxGridIndex, ")\n");
        landuse.layers[static_cast<size_t>(layer)] = RegisterOwnedGrid(gridMatrices, at, name, name, 0.0);
        ++standardGridCount;
        landuseGrids.made.push_back(at);
    }
    landuse.layerCount = layerCount;
    RebuildLanduseLayers();
}

// ------------------------------------------------------------ generation

void defaultini::generateMultiLayerParameterGrids(int layerCount)
{
    if (layerCount < 1 || landuse.layers.size() < static_cast<size_t>(layerCount) + 1) return;
    std::vector<int> made = std::move(landuseGrids.made);
    landuseGrids = LanduseParameterGrids{};
    landuseGrids.made = std::move(made);
    const ModelDate& start = period.start;
    const int dayOfYear = LanduseTableEntry::DayOfYear(static_cast<int>(start.day), static_cast<int>(start.month),
                                                       static_cast<int>(start.year));
    PreparePhenologyEntries(dayOfYear);

    GridTable& table = Table();
    landuseGrids.albedoIndex = FindGridWithData(gridname::kAlbedo);
    if (landuseGrids.albedoIndex == 0) {
        Fail(err::kNoFreeGrid,
             "Albedo Grid not found for use within Landuse-Table.\n This grid must be read in as standard or "
             "variable grid (there, it can be created automatically)");
    }
    landuseGrids.albedo = table[landuseGrids.albedoIndex].data;
    landuseGrids.surfaceEvaporationResistanceIndex = FindOrRegisterLanduseGrid(gridname::kSurfaceEvaporationResistance);
    landuseGrids.surfaceEvaporationResistance = table[landuseGrids.surfaceEvaporationResistanceIndex].data;
    if (landuseGrids.phenology) RegisterDailyTemperatureGrids();

    landuseGrids.layers.resize(static_cast<size_t>(layerCount));
    for (int layer = 1; layer <= layerCount; ++layer) {
        LanduseLayerGridSet& set = landuseGrids.layers[static_cast<size_t>(layer) - 1];
        for (size_t k = 0; k < 3; ++k) {
            if (CouplingInitialValues(static_cast<CouplingList>(k), 1) == nullptr) continue;
            const std::string name = Numbered(kCouplingNames[k], layer);
            // Absent: RequireGrid's FATAL entry and 33.
            int index = FindGridWithData(name);
            if (index == 0) index = RequireGrid(name);
            if (table[index].data == nullptr) Fail(err::kGridRequired, "grid ", name, " holds no data\n");
            set.couplingIndex[k] = index;
            set.coupling[k] = table[index].data;
        }
        double*** targets[9] = {&set.rootDepth, &set.vcf, &set.lai, &set.rsc, &set.rsInterception, &set.z0,
                                &set.vegetationStart, &set.vegetationStop, &set.vegetationDuration};
        for (size_t k = 0; k < 9; ++k) {
            set.indices[k] = FindOrRegisterLanduseGrid(Numbered(kLayerNames[k], layer));
            *targets[k] = table[set.indices[k]].data;
        }
        // The vegetation-period counters run across the days: a continued
        // run goes on with the former part's (gridio/carried_state.h).
        for (size_t k = 6; k < 9; ++k) table[set.indices[k]].carried = true;
        if (landuseGrids.phenology) RegisterPhenologyGrids(layer);
    }
    if (landuseGrids.phenology) InstallPhenologyReferences();

    // The start day: the date forms of the lookups, so that old-format
    // entries take their resistances by month. A run that goes on from a
    // former part's state holds what the unbroken run holds there: the
    // values of the last day's end before its start (the day before, for a
    // start at midnight); the first update then moves them on as it does
    // in the unbroken run.
    const ModelDate filled =
        initialStateDirectory.has_value() ? LastDayCloseBefore(period.start, GetHourShift()) : period.start;
    const LookupDay startDay{static_cast<int>(filled.day), static_cast<int>(filled.month),
                             static_cast<int>(filled.year)};
    for (int layer = 1; layer <= layerCount; ++layer) {
        if (landuseGrids.phenology) FillPhenologyAtStart(layer, dayOfYear);
        FillLanduseLayerAtStart(layer, startDay);
        const LanduseLayerGridSet& set = landuseGrids.layers[static_cast<size_t>(layer) - 1];
        for (const int index : set.indices) ExchangeGridHalo(index, table[index].data);
    }
}

void defaultini::FillLanduseLayerAtStart(int layer, const LookupDay& date)
{
    LanduseLayerGridSet& g = landuseGrids.layers[static_cast<size_t>(layer) - 1];
    const double* const* codes = landuse.layers[static_cast<size_t>(layer)];
    const double* const* multilayerCodes = landuse.layers[0];
    const bool first = layer == 1;
    double** albedo = landuseGrids.albedo;
    double** rse = landuseGrids.surfaceEvaporationResistance;
    GridTable& table = Table();
    bool couplingFilled[3] = {false, false, false};
    const LanduseDomain inDomain = ProcessDomain();

    ForGridCells(nrows, ncols, [&](int row, int column) {
        const bool domain = inDomain(row, column);
        const size_t entry = domain ? EntryOf(codes[row][column], landuseTable.size()) : 0;
        if (entry == 0) {
            for (double** grid : {g.rootDepth, g.vcf, g.lai, g.rsc, g.rsInterception, g.z0, g.vegetationStart,
                                  g.vegetationStop, g.vegetationDuration}) {
                grid[row][column] = nodata;
            }
            if (first) {
                albedo[row][column] = nodata;
                rse[row][column] = nodata;
            }
            // The coupling grids keep what was read unless it is unset.
            for (size_t k = 0; k < 3; ++k) {
                double** grid = g.coupling[k];
                if (grid != nullptr && grid[row][column] < 0.0) grid[row][column] = nodata;
            }
            return;
        }
        const LanduseTableEntry& e = landuseTable[entry];
        const int mask = e.internalParametersMask;
        const double z = elevationMatrix[row][column];
        const auto at = [&](DateLookup lookup) {
            return (e.*lookup)(log, date.day, date.month, date.year, layer, z, row, column);
        };
        CellLanduseParameters p = GatherCell(g, rse, albedo, first, row, column);
        if (mask & landusemask::kRootDepth) p.rootDepth = at(&LanduseTableEntry::GetRootDepth);
        if (mask & landusemask::kLAI) p.lai = at(&LanduseTableEntry::GetLAI);
        if (mask & landusemask::kVCF) p.vcf = at(&LanduseTableEntry::GetVCF);
        if (mask & landusemask::kRsc) p.rsc = at(&LanduseTableEntry::GetRsc);
        if (mask & landusemask::kRsInterception) {
            p.rsInterception = at(&LanduseTableEntry::GetRsInterception);
        }
        if (mask & landusemask::kZ0) p.z0 = at(&LanduseTableEntry::GetZ0);
        if (g.vegetationStart[row][column] <= 0.0) {
            g.vegetationStart[row][column] = at(&LanduseTableEntry::InVegetationPeriod);
        }
        g.vegetationDuration[row][column] = 0.0;
        g.vegetationStop[row][column] = -1.0;
        if (first) {
            if (mask & landusemask::kRsEvaporation) {
                p.rsEvaporation = at(&LanduseTableEntry::GetRsEvaporation);
            }
            if (mask & landusemask::kAlbedo) p.albedo = at(&LanduseTableEntry::GetAlbedo);
        }
        LimitAtStart(p);
        StoreCell(g, rse, albedo, first, p, row, column);
        for (size_t k = 0; k < 3; ++k) {
            if (g.coupling[k] == nullptr || !(g.coupling[k][row][column] < 0.0)) continue;
            const size_t type = EntryOf(multilayerCodes[row][column], landuse.multilayer.size());
            const std::vector<double>* values =
                type > 0 ? CouplingInitialValues(static_cast<CouplingList>(k), static_cast<int>(type)) : nullptr;
            if (values == nullptr || static_cast<size_t>(layer) >= values->size()) continue;
            g.coupling[k][row][column] = (*values)[static_cast<size_t>(layer)];
            couplingFilled[k] = true;
        }
    });
    // A coupling grid completed from the multilayer table is written once,
    // so that the hydrologist sees the values the run started from.
    for (size_t k = 0; k < 3; ++k) {
        if (couplingFilled[k]) table[g.couplingIndex[k]].writeMode = 8;
    }
}

// ------------------------------------------------------------ daily update

void defaultini::UpdateLanduseParameterGrids(const ModelDate& date, int intervalMinutes)
{
    const bool layers = !landuseGrids.layers.empty();
    const bool phenology = layers && landuseGrids.phenology;
    if (phenology) {
        BindPhenologyInputs(true);
        AccumulateDailyTemperature();
    }
    if (ClosesDay(date, GetHourShift())) {
        if (LogsActualParameters(output.outputInterval, date)) {
            *log << "INFO: " << ActualParametersText(date, intervalMinutes) << kEndEntry;
        }
        const LookupDay day{static_cast<int>(date.day), static_cast<int>(date.month), static_cast<int>(date.year)};
        const int dayOfYear = LanduseTableEntry::DayOfYear(day.day, day.month, day.year);
        if (phenology) UpdateSevenDayMean();
        if (layers) {
            landuseGrids.lastUpdate = date;
            if (phenology) DynamicPhenologyStep(dayOfYear, static_cast<int>(landuseGrids.layers.size()));
            for (int layer = 1; layer <= static_cast<int>(landuseGrids.layers.size()); ++layer) {
                UpdateLanduseLayerForDay(layer, day, dayOfYear);
            }
        }
        if (phenology) StartNextDay();
        MarkBalanceVegetationDays(dayOfYear);
    }
    if (layers) CountVegetationDuration();
}

void defaultini::UpdateLanduseLayerForDay(int layer, const LookupDay& date, int dayOfYear, bool soilState)
{
    LanduseLayerGridSet& g = landuseGrids.layers[static_cast<size_t>(layer) - 1];
    const double* const* codes = landuse.layers[static_cast<size_t>(layer)];
    const bool first = layer == 1;
    double** albedo = landuseGrids.albedo;
    double** rse = landuseGrids.surfaceEvaporationResistance;
    LanduseDomain inDomain = ProcessDomain();
    if (soilState) inDomain.regions = nullptr;
    // One cell's update; `lookupLog` receives a failing lookup's FATAL entry.
    const auto updateCell = [&](DiagStream* lookupLog, int row, int column) {
        const size_t entry = EntryOf(codes[row][column], landuseTable.size());
        if (entry == 0) {
            for (double** grid : {g.rootDepth, g.vcf, g.lai, g.rsc, g.rsInterception, g.z0}) {
                grid[row][column] = nodata;
            }
            if (first) {
                albedo[row][column] = nodata;
                rse[row][column] = nodata;
            }
            return;
        }
        const LanduseTableEntry& e = landuseTable[entry];
        const int mask = soilState ? 255 : e.internalParametersMask;
        const double z = elevationMatrix[row][column];
        const auto at = [&](DateLookup lookup) {
            return (e.*lookup)(lookupLog, date.day, date.month, date.year, layer, z, row, column);
        };
        CellLanduseParameters p = GatherCell(g, rse, albedo, first, row, column);
        if (first) {
            if (mask & landusemask::kAlbedo) p.albedo = at(&LanduseTableEntry::GetAlbedo);
            if (mask & landusemask::kRsEvaporation) {
                p.rsEvaporation = at(&LanduseTableEntry::GetRsEvaporation);
            }
        }
        if (mask & landusemask::kRootDepth) p.rootDepth = at(&LanduseTableEntry::GetRootDepth);
        if (mask & landusemask::kLAI) p.lai = at(&LanduseTableEntry::GetLAI);
        if (mask & landusemask::kVCF) p.vcf = at(&LanduseTableEntry::GetVCF);
        if (mask & landusemask::kRsc) p.rsc = at(&LanduseTableEntry::GetRsc);
        if (mask & landusemask::kRsInterception) {
            p.rsInterception = at(&LanduseTableEntry::GetRsInterception);
        }
        if (mask & landusemask::kZ0) p.z0 = at(&LanduseTableEntry::GetZ0);
        if (dayOfYear == e.JDVegetationResetForBalance) {
            g.vegetationStart[row][column] = -1.0;
            g.vegetationStop[row][column] = -1.0;
            g.vegetationDuration[row][column] = 0.0;
        }
        if (g.vegetationStart[row][column] <= 0.0) {
            g.vegetationStart[row][column] = at(&LanduseTableEntry::InVegetationPeriod);
        }
        if (g.vegetationStop[row][column] < 0.0) {
            g.vegetationStop[row][column] = at(&LanduseTableEntry::IsVegetationPeriodEnd);
        }
        LimitDaily(p);
        if (soilState) {
            p.rsc = std::max(p.rsc, 0.0);
            p.z0 = std::max(p.z0, kMinRoughness);
        }
        StoreCell(g, rse, albedo, first, p, row, column);
    };
    // Each cell reads and writes only its own values and the lookups write
    // nothing, so the rows go to the team, without a log. A lookup that
    // fails there ends the pass; the serial pass then goes through the
    // cells in row order again and the first failing cell in that order
    // writes its FATAL entry and ends the run, as if there had been no team
    // pass: the cells the team updated look up the same values again or
    // fewer of them, never a failing one.
    const int columns = ncols;
    try {
        ParallelRows(1, nrows, LoopWork{std::int64_t{nrows} * columns}, [&](int row) {
            for (int column = 1; column <= columns; ++column) {
                if (inDomain(row, column)) updateCell(nullptr, row, column);
            }
        });
        return;
    } catch (const ModelError&) {
    }
    ForMaskedCells(nrows, ncols, inDomain, [&](int row, int column) { updateCell(log, row, column); });
}

void defaultini::MarkBalanceVegetationDays(int dayOfYear)
{
    if (landuseTable.empty()) return;
    const LanduseTableEntry& header = landuseTable[0];
    const bool reset = dayOfYear == header.JDVegetationResetForBalance;
    const bool write = dayOfYear == header.JDVegetationWriteForBalance;
    if (!reset && !write) return;
    GridTable& table = Table();
    for (int index = 1; index <= kLastGridIndex; ++index) {
        GridEntry& e = table[index];
        if (!e.gridName.has_value()) continue;
        if (reset) e.vegetationReset = 1;
        if (write) e.vegetationWrite = 1;
    }
}

// Every step: each cell on its own, no lookup, nothing logged, so the rows
// go to the team.
void defaultini::CountVegetationDuration()
{
    const LanduseDomain inDomain = ProcessDomain();
    const int columns = ncols;
    const double outside = nodata;
    for (LanduseLayerGridSet& g : landuseGrids.layers) {
        double* const* duration = g.vegetationDuration;
        const double* const* start = g.vegetationStart;
        const double* const* stop = g.vegetationStop;
        ParallelRows(1, nrows, LoopWork{std::int64_t{nrows} * columns}, [&](int row) {
            for (int column = 1; column <= columns; ++column) {
                if (!inDomain(row, column)) {
                    duration[row][column] = outside;
                } else if (start[row][column] >= 0.0 && stop[row][column] <= 0.0) {
                    duration[row][column] += 1.0;
                }
            }
        });
    }
}
