// Actual evapotranspiration: snow evaporation, the response-unit copies and
// the per-step reduction of the potentials by the soil's water.
#include "evapo/etpetr.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <omp.h>

#include "evapo/etpetr_kernels.h"
#include "evapo/etpetr_names.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "frame/water_account.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace {

// Grids it looks up.
constexpr const char* kInterceptionEvaporation = "interception_evaporation0";

constexpr double kLakePondingForSoilStep = 1.0;  // [mm]

}  // namespace

// ------------------------------------------------------------ actual evapotranspiration

bool verdunstungsmodellklasse::IsComputed(int row, int column) const
{
    if (zoneGrid != nullptr && zoneGrid[row][column] == nodata) return false;
    return processRegions == nullptr || processRegions[row][column] == static_cast<double>(processRank);
}

int verdunstungsmodellklasse::ZoneIndex(int row, int column) const
{
    if (zoneCodes == nullptr || zoneGrid == nullptr) return 0;
    const auto code = static_cast<int>(zoneGrid[row][column]);
    return code >= 0 && code <= highestZoneCode ? zoneCodes[code] : 0;
}

double verdunstungsmodellklasse::GlacierShareAt(int row, int column) const
{
    return glacierFraction != nullptr ? etpkernels::GlacierShare(glacierFraction[row][column]) : 0.0;
}

double verdunstungsmodellklasse::SoilGlacierShareAt(int row, int column) const
{
    return soilGlacierFraction != nullptr ? etpkernels::GlacierShare(soilGlacierFraction[row][column]) : 0.0;
}

void verdunstungsmodellklasse::ComputeSnowEvaporation(const ModelDate& date)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::string(etpnames::kSnowEvaporation));
    if (moduleSwitch == 0 || solidSnowStorage == nullptr) return;
    if (glacierLookupPending) {
        glacierLookupPending = false;
        if (FindGrid(gridname::kSnowEvaporationOnGlacier, false) > 0 &&
            FindGrid(gridname::kTotalSnowStorageOnGlacier, false) > 0) {
            glacierSnowEvaporation = Bind(gridname::kSnowEvaporationOnGlacier);
            glacierSolidStorage = Bind(gridname::kSolidSnowStorageOnGlacier);
        }
    }
    Single& snow = singles[kSlotSnowEvap];
    snow.stat->NewRow();

    double** storage = solidSnowStorage;
    double** snowEvaporation = snow.grid;
    double** potEvaporation = singles[kSlotPotEvap].grid;
    double** glacierEvaporation = glacierSnowEvaporation;
    double** glacierStorage = glacierSolidStorage;
    const bool blocked = etpkernels::SnowMethodBlocksEvaporation(snowMethod);
    WaterBook* const snowPart = snowBook;
    const int count = layerCount;
    const Layer* layer = layers.data();
    const double noValue = nodata;
    const auto evaporate = [&](int row, int column) {
        double& s = storage[row][column];
        if (blocked) {
            if (s > 0.0) {
                for (int k = 1; k <= count; ++k) {
                    if (layer[k].landuse[row][column] > noValue) layer[k].pot[row][column] = 0.0;
                }
                potEvaporation[row][column] = 0.0;
            }
            return;
        }
        double evaporated = 0.0;
        if (glacierEvaporation != nullptr) glacierEvaporation[row][column] = 0.0;
        const double g = GlacierShareAt(row, column);
        if (g < 1.0 && s > 0.0) {
            for (int k = 1; k <= count; ++k) {
                if (layer[k].landuse[row][column] > noValue) {
                    evaporated += etpkernels::EvaporateSnow(s, layer[k].pot[row][column]);
                }
            }
            evaporated += etpkernels::EvaporateSnow(s, potEvaporation[row][column]);
        }
        snowEvaporation[row][column] = evaporated;
        double glacierEvaporated = 0.0;
        if (g > 0.0 && glacierEvaporation != nullptr && glacierStorage != nullptr) {
            // The glaciated share evaporates within what the open share left
            // of the potentials, without lowering them.
            double& sg = glacierStorage[row][column];
            if (sg > 0.0) {
                double onGlacier = 0.0;
                for (int k = 1; k <= count; ++k) {
                    if (layer[k].landuse[row][column] > noValue) {
                        double potential = layer[k].pot[row][column];
                        onGlacier += etpkernels::EvaporateSnow(sg, potential);
                    }
                }
                double potential = potEvaporation[row][column];
                onGlacier += etpkernels::EvaporateSnow(sg, potential);
                glacierEvaporation[row][column] += onGlacier;
                glacierEvaporated = onGlacier;
            }
        }
        // The cover evaporates over its own share and the glacier's snow over
        // the glacier share. Only dynamic glaciers keep the snow of their
        // part apart; beside a static glacier (ice_firn) the cover lies over
        // the whole cell, so what it loses counts over the whole cell.
        if (snowPart != nullptr) {
            const double open = 1.0 - SoilGlacierShareAt(row, column);
            snowPart->Add(WaterFlow::kEvaporated, row, column, open * evaporated + g * glacierEvaporated);
        }
    };
    // Each computed cell's evaporation (not the members of response units),
    // and the cells of the booking.
    double* const* zones = zoneGrid;
    const auto zoneOf = [&](int row, int column) {
        if (zones != nullptr && zones[row][column] == noValue) return -1;
        if (!IsComputed(row, column)) return -1;
        if (!(hruMode && masterHruGrid[row][column] == noValue)) evaporate(row, column);
        return ZoneIndex(row, column);
    };
    // In row order, the zone's sums held while its cells come.
    const auto book = [&] {
        ZoneBooking zoneSums(*snow.stat);
        bookingCells.ForEach([&](int row, int column, int zone) {
            zoneSums.AddCell(row, column, zone, snowEvaporation[row][column], 1.0);
        });
        zoneSums.Finish();
    };
    if (MembersTakeMasters()) {
        // A member may take its master's value from any row: the booking
        // waits for the copy after the whole pass.
        bookingCells.Collect(firstRow, lastRow, rowExtents, zoneOf);
        CopyFromMasters();
        book();
    } else {
        // One pass on the team, the booking a task that takes each row as
        // soon as it is computed instead of a pass on the lead after it.
        bookingCells.Prepare(firstRow, lastRow, rowExtents);
        bookingTasks.Reserve(1);
        const auto collectRow = [&](int row, int /*first*/, int /*last*/) { bookingCells.CollectRow(row, zoneOf); };
        ParallelRowPhases(LoopWork{ExtentWork(firstRow, lastRow, rowExtents).units * 2}, [&](RowPhaseLoop& loop) {
            bookingTasks.RunBesideLast(loop, firstRow, lastRow, rowExtents, bookingCells.Marks(), collectRow, 1,
                                       [&](int /*task*/) { book(); });
        });
    }
    snow.stat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
    WriteStatisticGrids(snow.index, 1, 0);
}

void verdunstungsmodellklasse::SetWaterAccount(WaterAccount* account)
{
    EvapotranspirationContract::SetWaterAccount(account);
    const bool on = moduleSwitch != 0 && account != nullptr;
    snowBook = on ? account->Find(waterpart::kSnow) : nullptr;
    // Only the TOPMODEL-style variant has its soil grids bound and lowers
    // them itself.
    soilBook = on && soilStorage != nullptr ? account->Find(waterpart::kSoil) : nullptr;
}

bool verdunstungsmodellklasse::MembersTakeMasters() const
{
    return hruMode && hruList != nullptr && masterHruGrid != nullptr && hruGrid != nullptr;
}

// In response-unit mode the member cells take their master's values.
void verdunstungsmodellklasse::CopyFromMasters()
{
    if (!MembersTakeMasters()) return;
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsComputed(row, column) || masterHruGrid[row][column] != nodata) return;
        const double unit = hruGrid[row][column];
        if (!(unit >= 1.0) || unit >= static_cast<double>(hruList->size())) return;
        const HydrologicResponseUnit& master = *(*hruList)[static_cast<size_t>(unit)];
        const auto copy = [&](double** grid) {
            if (grid != nullptr) grid[row][column] = grid[master.row][master.column];
        };
        for (Layer& layer : layers) {
            copy(layer.pot);
            copy(layer.eip);
        }
        copy(singles[kSlotPotEvap].grid);
        copy(singles[kSlotSnowEvap].grid);
        copy(glacierSnowEvaporation);
        copy(solidSnowStorage);
        copy(glacierSolidStorage);
    });
}

void verdunstungsmodellklasse::BeginRealEtStep(const ModelDate& date, int /*subStep*/)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::string("real evapotranspir."));
    if (moduleSwitch == 0) return;
    if (!interceptionBound) {
        interceptionEvaporation = FindData(kInterceptionEvaporation);
        interceptionBound = interceptionEvaporation != nullptr;
    }
    for (Layer& layer : layers) layer.realStat->NewRow();
    singles[kSlotRealEvap].stat->NewRow();
}

// The unsaturated zone writes every sub-step's real transpiration and soil
// evaporation over the last one's: the step's are their sum, kept here (with
// one sub-step the grids hold the step's already).
void verdunstungsmodellklasse::SubstepHook(const ModelDate& /*date*/, int subStep)
{
    if (moduleSwitch == 0 || subSteps <= 1) return;
    const std::size_t count = layers.size() + 1;
    if (stepReal.size() != count) {
        stepReal.clear();
        for (std::size_t i = 0; i < count; ++i) stepReal.push_back(matrix(1, nrows, 0, ncols, nrows));
    }
    const bool first = subStep <= 1;
    subStepsSummed = first ? 1 : subStepsSummed + 1;
    const double noValue = nodata;
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
        for (std::size_t i = 0; i < count; ++i) {
            const double* now = (i < layers.size() ? layers[i].real : singles[kSlotRealEvap].grid)[row];
            double* sum = stepReal[i][row];
            for (int column = firstColumn; column <= lastColumn; ++column) {
                const double v = now[column];
                sum[column] = first || v == noValue || sum[column] == noValue ? v : sum[column] + v;
            }
        }
    });
}

// After several sub-steps the grids take the step's sums.
void verdunstungsmodellklasse::TakeSubStepSums()
{
    if (subStepsSummed > 1) {
        ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
            for (std::size_t i = 0; i < stepReal.size(); ++i) {
                double* grid = (i < layers.size() ? layers[i].real : singles[kSlotRealEvap].grid)[row];
                std::copy(stepReal[i][row] + firstColumn, stepReal[i][row] + lastColumn + 1, grid + firstColumn);
            }
        });
    }
    subStepsSummed = 0;
}

void verdunstungsmodellklasse::EndRealEtStep(const ModelDate& date, int /*subStep*/)
{
    SetCurrentStepDate(date);
    if (moduleSwitch == 0) return;
    TakeSubStepSums();
    double** total = layers[0].real;
    double** snowEvaporation = singles[kSlotSnowEvap].grid;
    double** soilEvaporation = singles[kSlotRealEvap].grid;
    double** interception = interceptionBound ? interceptionEvaporation : nullptr;
    const Layer* layer = layers.data();
    const int count = layerCount;
    const double noValue = nodata;
    // One pass: each computed cell's total, and the cells of the booking.
    double* const* zones = zoneGrid;
    const auto zoneOf = [&](int row, int column) {
        if (zones != nullptr && zones[row][column] == noValue) return -1;
        if (!IsComputed(row, column)) return -1;
        double transpiration = 0.0;
        for (int k = 1; k <= count; ++k) transpiration += layer[k].real[row][column];
        etpkernels::RealEtTotalInput in;
        in.interceptionBound = interception != nullptr;
        in.currentTotal = total[row][column];
        in.snowEvaporation = snowEvaporation[row][column];
        in.interception = interception != nullptr ? interception[row][column] : 0.0;
        in.soilEvaporation = soilEvaporation[row][column];
        in.layerTranspiration = transpiration;
        total[row][column] = etpkernels::RealEtTotal(in);
        return ZoneIndex(row, column);
    };
    // Each statistic one task over the cells in row and column order: the
    // layers', the total's and the soil evaporation's; split by groups of
    // zones while the team has threads to spare for them.
    const int groups = bookingCells.GroupsFor(count + 2, omp_get_max_threads());
    const int tasks = (count + 2) * groups;
    const auto bookTask = [&](int position) {
        const int task = position / groups;
        const auto bookCells = [&](auto&& book) {
            bookingCells.ForEachInGroup(position % groups, groups, [&](int row, int column, int zone) {
                book(row, column, zone, SoilGlacierShareAt(row, column));
            });
        };
        if (task < count) {
            const Layer& l = layer[task + 1];
            ZoneBooking book(*l.realStat);
            bookCells([&](int row, int column, int zone, double g) {
                const double value = l.landuse[row][column] > noValue ? l.real[row][column] : 0.0;
                book.AddCell(row, column, zone, value, 1.0 - g);
                book.AddCell(row, column, zone, 0.0, g);
            });
        } else if (task == count) {
            ZoneBooking book(*layers[0].realStat);
            bookCells([&](int row, int column, int zone, double g) {
                const double onGlacier = glacierSnowEvaporation != nullptr ? glacierSnowEvaporation[row][column]
                                                                           : snowEvaporation[row][column];
                book.AddCell(row, column, zone, etpkernels::RealEtStatisticValue(total[row][column], g, onGlacier),
                             1.0);
            });
        } else {
            ZoneBooking soil(*singles[kSlotRealEvap].stat);
            bookCells([&](int row, int column, int zone, double g) {
                soil.AddCell(row, column, zone, soilEvaporation[row][column], 1.0 - g);
                soil.AddCell(row, column, zone, 0.0, g);
            });
        }
    };
    // The totals with the collection, then the tasks: phases of one loop,
    // the tasks taking each row as soon as it is collected.
    bookingCells.Prepare(firstRow, lastRow, rowExtents);
    bookingTasks.Reserve(tasks);
    const auto collectRow = [&](int row, int /*first*/, int /*last*/) { bookingCells.CollectRow(row, zoneOf); };
    ParallelRowPhases(LoopWork{ExtentWork(firstRow, lastRow, rowExtents).units * (tasks + 1)}, [&](RowPhaseLoop& loop) {
        bookingTasks.RunBesideLast(loop, firstRow, lastRow, rowExtents, bookingCells.Marks(), collectRow, tasks,
                                   bookTask);
    });
    bookingCells.GroupZonesOnce(zoneCount);
    for (Layer& each : layers) {
        each.realStat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        WriteStatisticGrids(each.realIndex, 1, 0);
    }
    singles[kSlotRealEvap].stat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
    WriteStatisticGrids(singles[kSlotRealEvap].index, 1, 0);
}

void verdunstungsmodellklasse::BindSoilGrids()
{
    if (moduleSwitch == 0) return;
    soilStorage = Bind(gridname::kSoilStorage);
    availableSoilMoisture = Bind(gridname::kAvailableSoilMoisture);
}

// Once per step on the main thread: the cells change the shared soil and
// ponding grids in a fixed order.
void verdunstungsmodellklasse::ComputeRealEtr(const ModelDate& date)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::string("real evapotranspir."));
    if (moduleSwitch == 0) return;
    if (!interceptionBound) {
        interceptionEvaporation = FindData(kInterceptionEvaporation);
        interceptionBound = interceptionEvaporation != nullptr;
    }
    for (Layer& layer : layers) layer.realStat->NewRow();
    zonalstatistic& soilStat = *singles[kSlotRealEvap].stat;
    soilStat.NewRow();

    double** soilEvaporation = singles[kSlotRealEvap].grid;
    double** potEvaporation = singles[kSlotPotEvap].grid;
    double** snowEvaporation = singles[kSlotSnowEvap].grid;
    const auto ponded = [&](int row, int column) {
        return lakes.lakeSwitch == 1 && lakes.lakeCodes != nullptr && lakes.ponding != nullptr &&
               lakes.lakeCodes[row][column] != nodata && lakes.ponding[row][column] > kLakePondingForSoilStep;
    };
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (!IsComputed(row, column)) {
                for (Layer& layer : layers) layer.real[row][column] = nodata;
                continue;
            }
            double g = 0.0;
            if (glacierFraction != nullptr) {
                if (glacierFraction[row][column] >= 1.0) continue;
                g = glacierFraction[row][column] < 0.0 ? 0.0 : glacierFraction[row][column];
            }
            const int zone = ZoneIndex(row, column);
            double& storage = soilStorage[row][column];
            const double capacity = availableSoilMoisture[row][column];
            const double moisture = capacity > 0.0 ? storage : 1.0;
            double& total = layers[0].real[row][column];
            total = 0.0;
            bool withLanduse = false;
            for (int k = 1; k <= layerCount; ++k) {
                Layer& layer = layers[static_cast<size_t>(k)];
                double& real = layer.real[row][column];
                if (!(layer.landuse[row][column] > nodata)) {
                    real = 0.0;
                    layer.realStat->AddCell(row, column, zone, 0.0, 1.0);
                    continue;
                }
                withLanduse = true;
                double& potential = layer.pot[row][column];
                double actual = 0.0;
                // Decided before the take, which may leave the pond below
                // the threshold.
                const bool fromPond = ponded(row, column);
                if (fromPond) {
                    actual = etpkernels::TakeFromPonding(lakes.ponding[row][column], potential);
                } else {
                    actual = etpkernels::TakeFromSoilStorage(storage, capacity,
                                                             etpkernels::TranspirationDemand(potential, moisture));
                }
                real += actual;
                if (soilBook != nullptr) {
                    // A pond is the water of the routing's lake, which
                    // collects it after this step: the soil receives from
                    // the rivers what it evaporates from the pond.
                    if (fromPond) soilBook->Add(WaterFlow::kReceived, row, column, actual);
                    soilBook->Add(WaterFlow::kEvaporated, row, column, actual);
                }
                layer.realStat->AddCell(row, column, zone, real, 1.0 - g);
                layer.realStat->AddCell(row, column, zone, 0.0, g);
                total += real;
            }
            // The soil evaporates once per cell, whatever the number of
            // layers with land use.
            if (withLanduse) {
                if (ponded(row, column)) {
                    soilEvaporation[row][column] = 0.0;
                } else {
                    const double taken = etpkernels::TakeFromSoilStorage(storage, capacity, potEvaporation[row][column]);
                    soilEvaporation[row][column] += taken;
                    if (soilBook != nullptr) soilBook->Add(WaterFlow::kEvaporated, row, column, taken);
                }
                soilStat.AddCell(row, column, zone, soilEvaporation[row][column], 1.0 - g);
                soilStat.AddCell(row, column, zone, 0.0, g);
            }
            total += snowEvaporation[row][column] + soilEvaporation[row][column];
            if (interceptionBound) total += interceptionEvaporation[row][column];
            layers[0].realStat->AddCell(row, column, zone, total, 1.0 - g);
            layers[0].realStat->AddCell(row, column, zone, 0.0, g);
        }
    });
    for (Layer& layer : layers) {
        layer.realStat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        WriteStatisticGrids(layer.realIndex, 1, 0);
    }
    soilStat.CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
    WriteStatisticGrids(singles[kSlotRealEvap].index, 1, 0);
}
