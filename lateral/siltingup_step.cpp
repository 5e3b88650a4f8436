// siltingupclass: the time step. The cell loop runs over the rows in
// parallel; each cell touches only its own cells of the grids. With method
// 3 every thread evaluates with its own parser, whose list is emptied after
// each cell, so a cell's result does not depend on the thread. A failing
// expression is kept per row (its first failing cell) and every row runs to
// its end; after the loop the first failing row in row order is reported,
// so the same cell is named for any thread count.
#include <algorithm>
#include <cmath>
#include <memory>
#include <omp.h>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "lateral/siltingup.h"
#include "tables/landuse_table.h"

namespace {

constexpr const char* kSurfaceRoutingWeights = "SurfaceRoutingWeights";
constexpr const char* kErrorHead = "\n-----------------error------------\n";
constexpr double kMinutesPerHour = 60.0;
constexpr double kMinutesPerDay = 1440.0;

// The names of the variables A..R that method 3 sets per cell.
constexpr const char* kVariableNames[18] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                            "J", "K", "L", "M", "N", "O", "P", "Q", "R"};

}  // namespace

bool siltingupclass::Computed(int row, int column) const
{
    if (zoneGrid[row][column] == nodata) return false;
    if (inputs.processRegions != nullptr && inputs.processRegions[row][column] != 0.0) return false;
    if (hruInUse && inputs.masterHydrologicResponseUnits[row][column] == nodata) return false;
    return true;
}

int siltingupclass::SubbasinOf(int row, int column) const
{
    const double code = zoneGrid[row][column];
    if (!(code >= 0.0) || code > highestZoneCode || zoneCodes == nullptr) return 0;
    return zoneCodes[static_cast<int>(code)];
}

bool siltingupclass::Evaluate(ThreadParser& p, std::size_t first, std::size_t last, int column, RowFailure& failure)
{
    for (std::size_t k = first; k < last; ++k) {
        // A success text ("Ans = ...") never holds "Error": only a failure
        // forms its text.
        if (!p.parser.Evaluate(expressions[k])) {
            if (!failure.failed) {
                failure.failed = true;
                failure.column = column;
                failure.expression = k;
                failure.answer = p.parser.Text();
                failure.result = nullptr;
            }
            return false;
        }
    }
    return true;
}

bool siltingupclass::Refuse(RowFailure& failure, int column, std::size_t expression, const char* name,
                            double value)
{
    if (!failure.failed) {
        failure.failed = true;
        failure.column = column;
        failure.expression = expression;
        failure.answer.clear();
        failure.result = name;
        failure.value = value;
    }
    return false;
}

bool siltingupclass::ComputeCell(int row, int column, const StepValues& step, ThreadParser* parser,
                                 RowFailure& failure)
{
    double& S = inputs.surfaceStore[row][column];
    double& U = inputs.water[row][column];
    if (!routingWeights) S = 0.0;
    const double storage = S;
    // Under snow layers the water reaching the ground is what the soil lets
    // into them (its input grid then holds the snow model's cover outflow,
    // which no store gives).
    const double input = inputs.layersReleased != nullptr
                             ? inputs.layersReleased[row][column][0] + inputs.layersRain[row][column]
                             : U;

    // Land use of layer 1 (tillage, residue) and the cover of the highest
    // layer that has a land use here.
    const LanduseTableEntry& landuse = landuseTable[static_cast<int>(inputs.landuse[1][row][column])];
    int tillageCount = 0;
    const int* tillageDays = nullptr;
    landuse.GetSoilTillage(tillageCount, tillageDays);
    int layer = layers;
    while (layer > 1 && inputs.landuse[static_cast<std::size_t>(layer)][row][column] == nodata) --layer;
    const double residue =
        landuse.GetResidueCoverage(log, step.dayOfYear, 1, row, column, inputs.elevation[row][column]);
    const double cover = std::min(1.0, residue + inputs.coverage[static_cast<std::size_t>(layer)][row][column]);
    const SoilValues& soil = soils[static_cast<std::size_t>(inputs.soilTypes[row][column])];

    double& disposition = grids[static_cast<std::size_t>(SealingGrid::Disposition)].data[row][column];
    double& rainPause = grids[static_cast<std::size_t>(SealingGrid::RainPause)].data[row][column];
    double& energy = grids[static_cast<std::size_t>(SealingGrid::KineticEnergy)].data[row][column];
    double& sinceTillage = grids[static_cast<std::size_t>(SealingGrid::TimeSinceTillage)].data[row][column];
    double& direct = grids[static_cast<std::size_t>(SealingGrid::DirectRunoff)].data[row][column];

    const double T = siltingup::DaysSinceTillage(step.dayOfYear, tillageCount, tillageDays);
    sinceTillage = T;
    const double I = input / (step.dt / kMinutesPerHour);  // [mm/h]
    if (I > siltingup::kNoRainIntensity) {
        rainPause = 0.0;
    } else {
        rainPause += step.dt / kMinutesPerDay;
    }
    const double minimumPause = minimumRainPause[static_cast<std::size_t>(SubbasinOf(row, column))];

    double capacity = 0.0;  // [mm/step]
    switch (method) {
    case SealingMethod::Formulas:
    case SealingMethod::Parameters: {
        const double Iinf = siltingup::FinalInfiltration(parameters, soil.Dg, soil.grains.sand);
        const double W = siltingup::EnergyPerMillimetre(I);
        disposition = siltingup::Disposition(parameters, soil.Dg, soil.grains.sand, T);
        energy = siltingup::KineticEnergy(I, W, cover, step.dt, T, energy, rainPause, minimumPause);
        capacity = siltingup::Capacity(parameters.A, Iinf, disposition, energy, step.dt);
        break;
    }
    case SealingMethod::Expressions: {
        VariableList& v = parser->variables;
        v.Clear();
        for (std::size_t k = 0; k < 10; ++k) v.SetValue(kVariableNames[k], soil.parameters[k]);
        v.SetValue("K", soil.Dg);
        v.SetValue("L", soil.grains.sand);
        v.SetValue("M", soil.grains.clay);
        v.SetValue("N", soil.grains.silt);
        v.SetValue("O", T);
        v.SetValue("P", I);
        v.SetValue("Q", energy);
        v.SetValue("R", step.dt);
        if (!Evaluate(*parser, 0, firstCapacityExpression, column, failure)) return false;
        double Z = 0.0;
        double W = 0.0;
        v.GetValue("Z", Z);
        v.GetValue("W", W);
        siltingup::KeepUsedSealingValues(T, I, Z, W);
        if (!std::isfinite(Z) || !std::isfinite(W)) {
            return Refuse(failure, column, firstCapacityExpression > 0 ? firstCapacityExpression - 1 : 0,
                          std::isfinite(Z) ? "W" : "Z", std::isfinite(Z) ? W : Z);
        }
        disposition = Z;
        energy = siltingup::KineticEnergy(I, W, cover, step.dt, T, energy, rainPause, minimumPause);
        v.SetValue("Z", Z);
        v.SetValue("W", W);
        v.SetValue("Q", energy);
        if (!Evaluate(*parser, firstCapacityExpression, expressions.size(), column, failure)) return false;
        v.GetValue("V", capacity);
        v.Clear();
        // A negative capacity would take water out of nothing.
        if (!std::isfinite(capacity) || capacity < 0.0) {
            return Refuse(failure, column, expressions.size() - 1, "V", capacity);
        }
        break;
    }
    }

    const bool tilled = tillageDays[0] >= siltingup::kNoTillageBelow;
    const siltingup::WaterSplit split = siltingup::SplitWater(input, storage, capacity, tilled);
    direct = split.directRunoff;
    U = split.infiltrating;
    // Its water is now in the input and the direct runoff.
    S = 0.0;
    if (sealingBook != nullptr) {
        sealingBook->Add(inputFlow, row, column, input);
        sealingBook->Add(WaterFlow::kReceived, row, column, storage);
        if (surfaceBook != nullptr) surfaceBook->Add(WaterFlow::kGiven, row, column, storage);
        sealingBook->Add(WaterFlow::kGiven, row, column, split.infiltrating + split.directRunoff);
        if (snowBook != nullptr) {
            snowBook->Add(WaterFlow::kGiven, row, column, input);
            snowBook->Add(WaterFlow::kReceived, row, column, split.infiltrating);
        }
    }

    if (tracerCount > 0) PassTracers(row, column, input, storage);
    return true;
}

// The input and the stored water S mix and leave the cell's surface whole
// in the step, the infiltrating water and the direct runoff alike at the
// mix's value: what came is what goes, and the store keeps no tracer. S
// carries the value surface routing left in the storage grid (which it
// shares); the input the value of its giver. The soil takes both waters at
// the value of the flux grid.
void siltingupclass::PassTracers(int row, int column, double input, double storage)
{
    double* book = tracerBook.data() + static_cast<std::size_t>(row) * kBookEntries * static_cast<std::size_t>(tracerCount);
    const double w = input + storage;
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<std::size_t>(t)];
        double& cs = state.storage[row][column];
        const double cin = tracerInputs[static_cast<std::size_t>(t)][row][column];
        const double kept = storage > 0.0 && cs != nodata ? storage * cs : 0.0;
        const double value = w > 0.0 ? (kept + cin * input) / w : cin;
        state.flux[row][column] = value;
        cs = 0.0;
        const double a = CellWeight(row, column);
        book[0] += a * cin * input;
        book[1] += a * kept;
        book[2] += a * value * w;
        book += kBookEntries;
    }
}

void siltingupclass::SetWaterAccount(WaterAccount* account)
{
    SiltingUpContract::SetWaterAccount(account);
    sealingBook = IsActive() && account != nullptr ? account->Find(waterpart::kSealing) : nullptr;
    surfaceBook = sealingBook != nullptr ? account->Find(waterpart::kSurface) : nullptr;
    snowBook = sealingBook != nullptr && inputs.layersReleased != nullptr ? account->Find(waterpart::kSnow) : nullptr;
    // The precipitation enters the basin here when the sealing takes it
    // first and irrigation does not hand it on.
    const int precipitation = sealingBook != nullptr ? FindGrid(inputname::kPrecipitation, false) : 0;
    const bool takesPrecipitation = precipitation > 0 && (*gridTable)[precipitation].data == inputs.water;
    inputFlow = takesPrecipitation ? PrecipitationGridFlow(*account) : WaterFlow::kReceived;
}

void siltingupclass::HoldWater()
{
    if (sealingBook == nullptr || surfaceBook != nullptr) return;
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (Computed(row, column)) sealingBook->Hold(row, column, inputs.surfaceStore[row][column]);
    });
}

void siltingupclass::RunTimeStep(const ModelDate& date)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    if (!IsActive()) return;
    if (!routingWeightsChecked) {
        routingWeightsChecked = true;
        routingWeights = FindGrid(kSurfaceRoutingWeights, false) > 0;
    }
    for (StatisticSlot* slot : {&disposition, &runoff}) {
        if (slot->statistic) slot->statistic->NewRow();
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

    StepValues step;
    step.dt = timeStep;
    step.dayOfYear = LanduseTableEntry::DayOfYear(static_cast<int>(date.day), static_cast<int>(date.month),
                                                 static_cast<int>(date.year));
    if (method == SealingMethod::Expressions) {
        const std::size_t threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
        while (parsers.size() < threads) parsers.push_back(std::make_unique<ThreadParser>());
    }
    for (RowFailure& f : failures) f.failed = false;
    std::fill(tracerBook.begin(), tracerBook.end(), 0.0);

    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        ThreadParser* parser = method == SealingMethod::Expressions
                                   ? parsers[static_cast<std::size_t>(omp_get_thread_num())].get()
                                   : nullptr;
        RowFailure& failure = failures[static_cast<std::size_t>(row)];
        for (int column = first; column <= last; ++column) {
            if (Computed(row, column)) ComputeCell(row, column, step, parser, failure);
        }
    });
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowFailure& f = failures[static_cast<std::size_t>(row)];
        if (!f.failed) continue;
        if (log != nullptr) {
            *log << "INFO: " << moduleName << ": the expression " << expressions[f.expression]
                 << " failed first at row " << row << ", column " << f.column << " on " << date.day << "."
                 << date.month << "." << date.year << " " << date.hour << ":" << date.minute << kEndEntry;
        }
        if (f.result != nullptr) {
            Fail(err::kSealingExpression, kErrorHead, "in instance ", moduleName, "\nthe expressions up to ",
                 expressions[f.expression], " give ", f.result, " = ", f.value, " at row ", row, ", column ", f.column,
                 f.result[0] == 'V' ? "; V must be a finite number of 0 or more (mm per step)"
                                    : "; it must be a finite number");
        }
        Fail(err::kSealingExpression, kErrorHead, "in instance ", moduleName, "\nexpression ",
             expressions[f.expression], " could not be parsed correctly. ", "Parser message: ", f.answer);
    }

    CopyHruMasters();
    AddStatistics();
    AddTracerBook();
    for (StatisticSlot* slot : {&disposition, &runoff}) {
        if (slot->statistic) slot->statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
    for (const OwnedGrid& grid : grids) WriteStatisticGrids(grid.index, 1, 0);
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<std::size_t>(t)];
        if (state.statistic) state.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
        WriteStatisticGrids(state.fluxIndex, 1, 0);
    }
}

void siltingupclass::CopyHruMasters()
{
    if (!hruInUse) return;
    HruCopyList list;
    list.grids = {inputs.surfaceStore, inputs.water};
    for (const OwnedGrid& grid : grids) list.grids.push_back(grid.data);
    for (int t = 1; t <= tracerCount; ++t) list.grids.push_back(tracerStates[static_cast<std::size_t>(t)].flux.rows());
    hruCopy.Copy(list, rowExtents, nrows);
}

double siltingupclass::CellWeight(int row, int column) const
{
    return relCellArea != nullptr && relCellArea[row][column] > nodata ? relCellArea[row][column] : 1.0;
}

// The rows' sums in row order: the same for any thread count.
void siltingupclass::AddTracerBook()
{
    const double area = cellsize * cellsize / 1000.0;
    for (int t = 1; t <= tracerCount; ++t) {
        TracerMass& report = tracerReport[static_cast<std::size_t>(t)];
        for (int row = firstRow; row <= lastRow; ++row) {
            const double* book = tracerBook.data() +
                                 (static_cast<std::size_t>(row) * static_cast<std::size_t>(tracerCount) +
                                  static_cast<std::size_t>(t - 1)) * kBookEntries;
            (tracerInputEnters[static_cast<std::size_t>(t)] ? report.entered : report.received) += area * book[0];
            report.received += area * book[1];
            report.given += area * book[2];
        }
    }
}

// Cell by cell in row order, so the sums are the same for any thread count.
void siltingupclass::AddStatistics()
{
    double** dispositionGrid = Grid(SealingGrid::Disposition);
    double** directGrid = Grid(SealingGrid::DirectRunoff);
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (inputs.processRegions != nullptr && inputs.processRegions[row][column] != 0.0) return;
        const int zone = SubbasinOf(row, column);
        if (disposition.statistic) disposition.statistic->AddCell(row, column, zone, dispositionGrid[row][column], 1.0);
        const double q = directGrid[row][column];
        if (runoff.statistic) runoff.statistic->AddCell(row, column, zone, q, 1.0);
        const double a = relCellArea != nullptr ? relCellArea[row][column] : 1.0;
        for (int t = 1; t <= tracerCount; ++t) {
            TracerState& state = tracerStates[static_cast<std::size_t>(t)];
            if (zone < 0 || static_cast<std::size_t>(zone) >= state.zones.size()) continue;
            ZoneRecord& z = state.zones[static_cast<std::size_t>(zone)];
            z.weightCount += q;
            z.weightedValueSum += state.flux[row][column] * q * a;
            z.weightedAreaSum += q * a;
        }
    });
}
