/*
 * Works out an irrigation amount for each cell and step, cuts the surface water part to what
 * rivers and reservoirs can supply, and adds the result to the precipitation grid together with
 * its tracers. The constructor reads the settings and binds the grids; the routing arrays must be
 * lent before the first step that balances subbasins. DoTimeStep then runs in a fixed order: cell
 * amounts, subbasin balance, rescaling where supply falls short, addition to the precipitation.
 * The passes share the amounts grid, the zone sums and the per-subbasin vectors demand, part,
 * riverPart and scale, so each relies on what the one before it left.
 */
#include "evapo/irrigate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/river_exchange_record.h"
#include "frame/water_account.h"
#include "tables/irrigation_table.h"

namespace {

constexpr const char* kSettingsLabel = "Name des GWSTANDstatfiles fuer ";
constexpr const char* kGroundwaterText = "irrigation water amount from groundwater [mm]";
constexpr const char* kSurfaceWaterText = "irrigation water amount from  surface water [mm]";
constexpr int kStatisticPrecision = 4;
constexpr double kMinuteColumnBelow = 60.0;  // [min] shorter steps get a minute column
// The module's own amounts of the step before, in the grid table only so
// that a continued run takes them from the former part's end.
constexpr const char* kPreviousAmounts = "irrigation_previous_amounts";
constexpr FreeEntryRule kFreeEntry{.by = FreeEntryBy::GridName,
                                   .text = "irrigation: no free entry in the grid table (maximum ",
                                   .tail = ")"};

std::string TracerGridName(const char* format, int tracer, const char* owner)
{
    // Holds 100 characters and the terminator; snprintf cuts a longer name instead of overrunning.
    // Tracer 1 with the owner "input" gives "concflux_tracer_1_input".
    char name[101];
    std::snprintf(name, sizeof name, format, tracer, owner);
    return name;
}

// The rows of the settings' irrigation table (entry 0 holds the count).
std::vector<irrigation::IrrigationRow> RowsOfTable(const IrrigationTableEntry* table)
{
    // Entry 0 is a placeholder, so that a code from the grid indexes its row directly; a null
    // table leaves just this entry and no code finds a row.
    std::vector<irrigation::IrrigationRow> rows(1);
    if (table == nullptr) return rows;
    const int count = table[0].code;
    for (int i = 1; i <= count; ++i) {
        const IrrigationTableEntry& entry = table[i];
        irrigation::IrrigationRow row;
        row.rule = irrigation::RuleOfMethod(entry.method);
        row.origin = irrigation::OriginOf(entry.origin);
        row.minEtrEtpRatio = entry.minETRbyETP;
        if (row.rule == irrigation::Rule::Calendar) {
            // The three columns can differ in length, and the shortest one bounds the events.
            // Their entry 0 is skipped: with sizes 5, 5 and 4 and a tabcnt of 4, stored is 4 and
            // the events 1 to 3 are taken.
            const auto stored = static_cast<int>(std::min({entry.months.size(), entry.days.size(), entry.amounts.size()}));
            for (int j = 1; j <= entry.tabcnt && j < stored; ++j) {
                const auto k = static_cast<size_t>(j);
                row.events.push_back({static_cast<int>(entry.months[k]), static_cast<int>(entry.days[k]),
                                      entry.amounts[k]});
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// Sets the module up in an order its steps depend on: the settings first, because BuildTables
// opens the statistics with their file names and codes, then the table rows and the grids. With
// more than one entry in the HRU list, or switched off, it stops before any grid or table is
// bound.
irrigationclass::irrigationclass(const ModelSettings& common, const std::string& moduleName)
    : IrrigationContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName, common,
                         1, true)
{
    if (this->moduleName.empty()) this->moduleName = moduleName;
    // The base leaves the section open for a switch other than 0.
    const bool sectionOpen = IsActive();
    hrusInUse = common.hruList != nullptr && common.hruList->size() > 1;
    // The state of the section was noted before this line, because clearing the switch would hide
    // that a control file section is still open and has to be closed below.
    if (common.routingOnly) moduleSwitch = 0;
    if (!IsActive() || hrusInUse) {
        if (sectionOpen) CloseControlFile();
        return;
    }
    timeStepMinutes = static_cast<int>(timeStep);
    ReadSettings();
    rows = RowsOfTable(common.irrigationTable);
    BindGrids();
    BuildTables();
}

irrigationclass::~irrigationclass() = default;

// The two entries are read in the order they stand in the section, groundwater before surface
// water, and the section is closed once both are in.
void irrigationclass::ReadSettings()
{
    ReadTwoValues("%s%d", settings.groundwaterFile, settings.groundwaterCode, kSettingsLabel);
    ReadTwoValues("%s%d", settings.surfaceFile, settings.surfaceCode, kSettingsLabel);
    CloseControlFile();
}

void irrigationclass::BindGrids()
{
    GridTable& table = *gridTable;
    auto bind = [&](std::string_view name) { return table[RequireGrid(name)].data; };
    grids.precipitationIndex = RequireGrid(inputname::kPrecipitation);
    grids.precipitation = table[grids.precipitationIndex].data;
    grids.codes = bind(gridname::kIrrigationCodes);
    grids.amountsIndex = RequireGrid(gridname::kIrrigationAmounts);
    grids.amounts = table[grids.amountsIndex].data;
    grids.maxPumping = bind(gridname::kMaxPumping);
    grids.soilWater = bind(gridname::kSoilWaterTop);
    grids.startContent = bind(gridname::kSoilWaterLow);
    grids.fillContent = bind(gridname::kSoilWaterHigh);
    grids.etrEtp = bind(gridname::kEtrToEtp);
    grids.rootDepth = bind(gridname::kRootDepth1);
    // The submodel zone grid is optional; without one the first grid of the table supplies the
    // zones.
    const int zones = FindGrid(gridname::kSubmodelZoneGrid, false);
    grids.zones = zones > 0 ? table[zones].data : table[1].data;
    // Rows count from 1 and columns from 0, as the cell loops index them. The grid table gets a
    // pointer to these rows, so the matrix has to live as long as its table entry; DeleteModule
    // frees the entry first.
    previousAmounts = matrix(1, nrows, 0, ncols, 0);
    previousIndex = AddOwnedGrid(previousAmounts.rows(), nullptr, 0, {kPreviousAmounts, kPreviousAmounts}, 1, nrows,
                                 kFreeEntry);
    table[previousIndex].carried = true;
}

// Sizes the zone tables and vectors to zoneCount + 1, so that subbasin k sits at index k. Entry 0
// also takes its area share from the zone records, and BalanceSubbasins uses that share as the
// total area.
void irrigationclass::BuildTables()
{
    const auto size = static_cast<size_t>(std::max(zoneCount, 0)) + 1;
    groundwaterTable.assign(size, ZoneRecord{});
    for (size_t k = 0; k < size && zoneRecords != nullptr; ++k) {
        groundwaterTable[k].zoneCode = zoneRecords[k].zoneCode;
        groundwaterTable[k].areaShare = zoneRecords[k].areaShare;
    }
    surfaceTable = groundwaterTable;
    share.assign(size, 0.0);
    for (size_t k = 1; k < size; ++k) share[k] = surfaceTable[k].areaShare;
    demand.assign(size, 0.0);
    part.assign(size, 0.0);
    scale.assign(size, 1.0);
    riverPart.assign(size, 0.0);

    // The statistic receives a pointer into file.records, so the vector is filled before the
    // statistic is made and must not be resized while the statistic exists.
    auto open = [&](AmountFile& file, std::string& path, int code, const char* text) {
        file.records = groundwaterTable;
        file.statistic = std::make_unique<zonalstatistic>(*log, relCellArea, nrows, ncols, file.records.data(),
                                                          zoneCount, code, kStatisticPrecision, path, outputDirectory,
                                                          outputListLength, outputList,
                                                          timeStep < kMinuteColumnBelow);
        file.statistic->WriteHeader(moduleName, text, statisticsRegistry, statisticsRegistryCapacity);
    };
    open(groundwaterFile, settings.groundwaterFile, settings.groundwaterCode, kGroundwaterText);
    open(surfaceFile, settings.surfaceFile, settings.surfaceCode, kSurfaceWaterText);
}

void irrigationclass::RequireLent(const void* array, const char* text) const
{
    if (Working() && array == nullptr) fatal(log, err::kIrrigationWithoutRouting, text);
}

void irrigationclass::SetRiverflowTable(RiverExchangeRecord* records)
{
    if (Working()) lent.riverflowTable = records;
}

void irrigationclass::SetMaxIrrigation(double** river, double** reservoirs)
{
    if (!Working()) return;
    RequireLent(river, "if irrigation is modelled, also routing has to be modelled!\n(Adress of array maxirrig[] is NULL\n");
    RequireLent(reservoirs, "if irrigation is modelled, also routing has to be modelled!\n(Adress of array "
                            "maxirrigFromReservoirs[] is NULL\n");
    lent.maxIrrig = river;
    lent.maxIrrigFromReservoirs = reservoirs;
}

void irrigationclass::SetRoutingTarget(int** table)
{
    if (!Working()) return;
    RequireLent(table, "if irrigation is modelled, also routing has to be modelled! \n(Adress of array routing-target "
                       "is NULL)\n");
    lent.routingTarget = table;
}

void irrigationclass::SetAbfrel(double* abfrel)
{
    if (!Working()) return;
    RequireLent(abfrel, "if irrigation is modelled, also routing has to be modelled! \n(Adress of array abfrel is "
                        "NULL)\n");
    lent.abfrel = abfrel;
}

// The pointer stays valid until DeleteModule clears the table, which keeps its size after
// BuildTables. After a rescaled step its sums hold the cut amounts, whereas GetSurfaceWaterDemand
// still gives the uncut mean demand.
ZoneRecord* irrigationclass::GetSurfaceWaterTable()
{
    return Working() ? surfaceTable.data() : nullptr;
}

const double* irrigationclass::GetSurfaceWaterDemand()
{
    return Working() ? demand.data() : nullptr;
}

void irrigationclass::InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                                  int capacity)
{
    error = 0;
    if (!Working()) return;
    // The base goes first, since the sizes below rest on tracerCount. Exceptions from the grid
    // lookup are turned into error codes, as the caller learns of a failure through `error`.
    teilmodellklasse::InitTracers(error, count, tracers, registry, capacity);
    if (error != 0) return;
    try {
        inputConcentration.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
        massRows.Resize(tracerCount, nrows);
        for (int t = 1; t <= tracerCount; ++t) {
            const std::string name = TracerGridName("concflux_tracer_%1d_%s", t, "input");
            inputConcentration[static_cast<size_t>(t)] = (*gridTable)[RequireGrid(name)].data;
        }
    } catch (const ModelError& e) {
        error = e.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

// DoTimeStep calls this when storageConcentration is still empty, so the grids are looked up at
// the first step and again after FreeTracers has cleared the vector.
void irrigationclass::InitTracerStorage()
{
    if (!Working() || tracerCount <= 0) return;
    storageConcentration.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t) {
        // Pumped groundwater takes the value the soil model gives it (the
        // one its saturated layers lose), else the storage's.
        const int pumped = FindGrid(gridname::kPumpedConcentration + std::to_string(t) + "_", false);
        const std::string name = TracerGridName("concstor_tracer_%d_%s", t, modulename::kUnsaturatedZone);
        storageConcentration[static_cast<size_t>(t)] = (*gridTable)[pumped > 0 ? pumped : RequireGrid(name)].data;
    }
}

void irrigationclass::FreeTracers()
{
    if (!Working()) return;
    teilmodellklasse::FreeTracers();
    storageConcentration.clear();
    inputConcentration.clear();
    massRows = TracerMassRows{};
}

void irrigationclass::FlushStatistics()
{
    if (!Working()) return;
    for (AmountFile* file : {&groundwaterFile, &surfaceFile}) {
        if (file->statistic) file->statistic->Flush();
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<size_t>(t)];
        if (state.statistic) state.statistic->Flush();
    }
}

void irrigationclass::DeleteModule()
{
    if (Working()) {
        for (AmountFile* file : {&groundwaterFile, &surfaceFile}) {
            // The statistic is released and destroyed before its records are cleared, because it
            // was built on a pointer into them.
            if (file->statistic) file->statistic->Release();
            file->statistic.reset();
            file->records.clear();
        }
        groundwaterTable.clear();
        surfaceTable.clear();
        if (previousIndex > 0) FreeGrid(previousIndex);
        previousIndex = 0;
        FreeMatrix(previousAmounts);
    }
    IrrigationContract::DeleteModule();
}

// ---- the step

int irrigationclass::SubbasinOf(int row, int column) const
{
    const double code = SubmodelZoneCodeOf(grids.zones[row][column]);
    // The negated comparison also turns away NaN. The range is checked on the double, before the
    // cast, because converting a value that does not fit an int is undefined.
    if (zoneCodes == nullptr || !(code >= 0.0) || code > highestZoneCode) return 0;
    return zoneCodes[static_cast<int>(code)];
}

double irrigationclass::CellWeight(int row, int column) const
{
    if (relCellArea != nullptr && relCellArea[row][column] > nodata) return relCellArea[row][column];
    return 1.0;
}

const irrigation::IrrigationRow* irrigationclass::RowAt(double code) const
{
    // Compared as a double first: a code far outside the table stays outside.
    if (!(code >= 1.0) || code >= static_cast<double>(rows.size())) return nullptr;
    return &rows[static_cast<size_t>(code)];
}

// Adds one cell to the zone sums and to the output statistic together, so that both see the same
// cells. The sums are shared and updated without a lock, so cells must be counted one after
// another.
void irrigationclass::Count(std::vector<ZoneRecord>& table, AmountFile& file, int row, int column, int zone,
                            double value)
{
    const double w = CellWeight(row, column);
    ZoneRecord& record = table[static_cast<size_t>(zone)];
    record.weightCount += 1.0;
    record.weightedValueSum += value * w;
    record.weightedAreaSum += w;
    file.statistic->AddCell(row, column, zone, value, 1.0);
}

void irrigationclass::ClearSums(std::vector<ZoneRecord>& table, int first) const
{
    // Just the three sums are reset; zoneCode and areaShare stay, as they were set once in
    // BuildTables and are needed in every balance.
    for (size_t k = static_cast<size_t>(first); k < table.size(); ++k) {
        table[k].weightCount = 0.0;
        table[k].weightedValueSum = 0.0;
        table[k].weightedAreaSum = 0.0;
    }
}

// Runs one step: sums and statistic rows are opened, the amounts computed, balanced and added to
// the precipitation, and the rows completed last. Completing them earlier would write surface
// water amounts that RescaleSurfaceWater may still replace.
void irrigationclass::DoTimeStep(const ModelDate& date)
{
    if (!Working()) return;
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<size_t>(t)];
        state.statistic->NewRow();
        ClearSums(state.zones, 0);
    }
    ClearSums(groundwaterTable, 0);
    ClearSums(surfaceTable, 0);
    groundwaterFile.statistic->NewRow();
    surfaceFile.statistic->NewRow();
    ClearSums(groundwaterFile.records, 0);
    ClearSums(surfaceFile.records, 0);

    if (tracerCount > 0 && storageConcentration.empty()) InitTracerStorage();
    ComputeCellAmounts(date);
    // BalanceSubbasins reports whether some subbasin was cut; if none was, the amounts and sums of
    // the first pass stand and the second pass is skipped.
    if (zoneCount >= 1 && BalanceSubbasins()) RescaleSurfaceWater();
    AddToPrecipitation();

    WriteStatisticGrids(grids.amountsIndex, 1, 0);
    for (AmountFile* file : {&groundwaterFile, &surfaceFile}) {
        file->statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<size_t>(t)];
        state.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
        WriteStatisticGrids(state.fluxIndex, 1, 0);
    }
}

// First pass over the cells: takes each cell's wanted amount from its table row, before any limit
// on surface water. Cells outside a subbasin get nodata, cells without a rule get 0.
void irrigationclass::ComputeCellAmounts(const ModelDate& date)
{
    using irrigation::Origin;
    using irrigation::Rule;
    const auto month = static_cast<int>(date.month);
    const auto day = static_cast<int>(date.day);
    ForRowExtents(1, nrows, rowExtents, [&](int r, int firstColumn, int lastColumn) {
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const int e = grids.zones[r][c] > nodata ? SubbasinOf(r, c) : 0;
            if (e == 0) {
                grids.amounts[r][c] = nodata;
                previousAmounts[r][c] = 0.0;
                continue;
            }
            const irrigation::IrrigationRow* row = RowAt(grids.codes[r][c]);
            if (row == nullptr || row->rule == Rule::None) {
                grids.amounts[r][c] = 0.0;
                previousAmounts[r][c] = 0.0;
                // Cells without irrigation are counted with 0 so that their area enters the
                // subbasin mean. Two cells of equal weight with 4 mm and 0 mm make a demand of 2
                // mm, not 4.
                Count(groundwaterTable, groundwaterFile, r, c, e, 0.0);
                Count(surfaceTable, surfaceFile, r, c, e, 0.0);
                continue;
            }
            const bool demandRule = row->rule == Rule::SoilSuction || row->rule == Rule::EtrRatio;
            // The demand rules continue from the module's own amounts, which RescaleSurfaceWater
            // leaves alone. If 5 mm was wanted and the scale was 0.6, the amounts grid holds 3 but
            // these rules still start from 5.
            const double previous = demandRule ? previousAmounts[r][c] : grids.amounts[r][c];
            const irrigation::SoilWaterInputs soil{grids.soilWater[r][c], grids.startContent[r][c],
                                                   grids.fillContent[r][c], grids.rootDepth[r][c],
                                                   grids.etrEtp[r][c]};
            double amount = irrigation::CellAmount(*row, previous, soil, month, day, timeStep);
            switch (row->origin) {
                case Origin::Groundwater:
                    // Groundwater is limited here cell by cell: 8 mm wanted with 5 mm of pumping
                    // allowed gives 5, which is also what the next step sees as the previous
                    // amount. Surface water is limited later, per subbasin.
                    amount = std::min(amount, grids.maxPumping[r][c]);
                    Count(groundwaterTable, groundwaterFile, r, c, e, amount);
                    Count(surfaceTable, surfaceFile, r, c, e, 0.0);
                    break;
                case Origin::SurfaceWater:
                    Count(groundwaterTable, groundwaterFile, r, c, e, 0.0);
                    Count(surfaceTable, surfaceFile, r, c, e, amount);
                    break;
                // Water of this origin enters neither sum, so it takes no part in the subbasin
                // balance and is not limited.
                case Origin::Other:
                    break;
            }
            grids.amounts[r][c] = amount;
            previousAmounts[r][c] = amount;
        }
    });
}

// Sets the surface water demand of each subbasin against its reservoirs first and the river
// second, and leaves the shares and the scale for the later passes. Returns true when at least one
// subbasin gets less than it asked for.
bool irrigationclass::BalanceSubbasins()
{
    const int n = zoneCount;
    if (lent.maxIrrig == nullptr || lent.maxIrrigFromReservoirs == nullptr || lent.routingTarget == nullptr) {
        fatal(log, err::kIrrigationWithoutRouting,
              "if irrigation is modelled, also routing has to be modelled!\n(Adress of array maxirrig[] is NULL\n");
    }
    // Row 0 of the lent arrays holds the water; the rows from 1 on hold the tracer concentrations
    // that SuppliedConcentration reads.
    double* river = lent.maxIrrig[0];
    double* reservoirs = lent.maxIrrigFromReservoirs[0];
    for (int k = 1; k <= n; ++k) {
        const ZoneRecord& record = surfaceTable[static_cast<size_t>(k)];
        demand[static_cast<size_t>(k)] =
            record.weightedAreaSum > 0.0 ? record.weightedValueSum / record.weightedAreaSum : 0.0;
        part[static_cast<size_t>(k)] = irrigation::ReservoirShare(reservoirs[k], demand[static_cast<size_t>(k)]);
    }

    // The withdrawals are booked in an order derived from the routing targets, not by subbasin
    // number. A cycle among the targets leaves no such order and ends in an error.
    const int* target = lent.routingTarget[1];
    if (const int cycle = irrigation::BookingOrder(target, n, order, links); cycle != 0) {
        fatal(log, err::kIrrigationRoutingCycle, "routing targets of subbasin ", cycle, " form a cycle in irrigation");
    }
    irrigation::BalanceArrays arrays;
    arrays.demand = demand.data();
    arrays.part = part.data();
    arrays.share = share.data();
    arrays.riverWater = river;
    arrays.target = target;
    arrays.records = lent.riverflowTable;
    arrays.n = n;
    arrays.totalArea = surfaceTable[0].areaShare;
    arrays.stepMinutes = timeStep;
    std::fill(scale.begin(), scale.end(), 1.0);
    for (const int u : order) {
        const auto i = static_cast<size_t>(u);
        // The river is asked only for what the reservoirs leave open: a demand of 5 mm with a part
        // of 2 leaves 3 to book, a demand of 2 with a part of 2 books nothing.
        riverPart[i] = demand[i] - part[i] > 0.0 ? irrigation::BookWithdrawal(arrays, u) : 0.0;
        scale[i] = irrigation::SupplyScale(demand[i], part[i], riverPart[i]);
    }

    bool rescale = false;
    for (int k = 1; k <= n; ++k) {
        const auto i = static_cast<size_t>(k);
        const bool surfaceDemand = surfaceTable[i].weightedValueSum > 0.0;
        // This replaces the available river water by a ratio in the same array the bookings were
        // given as riverWater, so it has to wait until the loop over `order` is done.
        river[k] = irrigation::RiverRatio(river[k], demand[i], part[i], surfaceDemand);
        rescale = rescale || scale[i] < 1.0;
        // The reservoirs release for irrigation what they supply, no more.
        reservoirs[k] = part[i];
    }
    return rescale;
}

// Second pass: multiplies the surface water amounts by their subbasin's scale and builds the
// surface sums anew. Groundwater amounts and previousAmounts stay as they are.
void irrigationclass::RescaleSurfaceWater()
{
    using irrigation::Origin;
    using irrigation::Rule;
    // The first pass already counted these cells; without clearing, the uncut and the cut amounts
    // would add up.
    ClearSums(surfaceTable, 1);
    ClearSums(surfaceFile.records, 1);
    ForRowExtents(1, nrows, rowExtents, [&](int r, int firstColumn, int lastColumn) {
        for (int c = firstColumn; c <= lastColumn; ++c) {
            const int e = grids.zones[r][c] > nodata ? SubbasinOf(r, c) : 0;
            if (e == 0) continue;
            const irrigation::IrrigationRow* row = RowAt(grids.codes[r][c]);
            if (row == nullptr || row->rule == Rule::None || row->origin == Origin::Groundwater) {
                // The zeros were cleared with the rest and are counted again, otherwise the area
                // would shrink and the subbasin mean rise.
                Count(surfaceTable, surfaceFile, r, c, e, 0.0);
            } else if (row->origin == Origin::SurfaceWater) {
                double& amount = grids.amounts[r][c];
                amount *= scale[static_cast<size_t>(e)];
                Count(surfaceTable, surfaceFile, r, c, e, amount);
            }
        }
    });
}

// Mixes the concentrations of reservoir and river water by the amounts each supplies in this step,
// so it needs the balance done before. With 2 mm at 10 from reservoirs and 3 mm at 5 from the
// river it gives (20 + 15) / 5 = 7. Without a reservoir part the river's value is returned.
double irrigationclass::SuppliedConcentration(int tracer, int zone) const
{
    const auto e = static_cast<size_t>(zone);
    const double river = lent.maxIrrig[tracer][zone];
    const double total = part[e] + riverPart[e];
    if (!(part[e] > 0.0) || !(total > 0.0)) return river;
    return (part[e] * lent.maxIrrigFromReservoirs[tracer][zone] + riverPart[e] * river) / total;
}

// Last pass: turns rain into rain plus irrigation, mixes the tracers and books the masses. It must
// run once per step and after the rescaling, since it overwrites the precipitation it reads.
void irrigationclass::AddToPrecipitation()
{
    using irrigation::Origin;
    const int rowCount = static_cast<int>(rows.size()) - 1;
    // Serial, rows in order: the tracer sums keep their order; the mass
    // adds per row as the interception's and the snow's, so that what this
    // module gives is what they receive to the bit.
    ForRowExtents(1, nrows, rowExtents, [&](int r, int firstColumn, int lastColumn) {
        for (int c = firstColumn; c <= lastColumn; ++c) {
            if (!(grids.zones[r][c] > nodata)) continue;
            const int e = SubbasinOf(r, c);
            const double code = grids.codes[r][c];
            // A cell without irrigation still passes its rain on, with the
            // rain's tracer, to whoever takes this module's water.
            const bool irrigable = e != 0 && code >= 0.0 && code < rowCount + 1.0;
            // Cells outside the subbasins hold nodata in the amounts grid; this choice keeps that
            // value from being added to the rain.
            const double irrigated = irrigable ? grids.amounts[r][c] : 0.0;
            const double rain = grids.precipitation[r][c];
            const irrigation::IrrigationRow* row = irrigable ? RowAt(code) : nullptr;
            const Origin origin = row != nullptr ? row->origin : Origin::Other;
            const double w = CellWeight(r, c);
            const double volume = CubicMetresPerMm(relCellArea != nullptr ? w : 1.0, cellsize);
            for (int t = 1; t <= tracerCount; ++t) {
                const auto i = static_cast<size_t>(t);
                TracerState& state = tracerStates[i];
                const double input = inputConcentration[i][r][c];
                double& concentration = state.flux[r][c];
                if (irrigated > 0.0) {
                    // Water of another origin comes from outside the basin
                    // without tracer.
                    double supplied = 0.0;
                    if (origin == Origin::Groundwater) {
                        supplied = storageConcentration[i][r][c];
                    } else if (origin == Origin::SurfaceWater) {
                        supplied = SuppliedConcentration(t, e);
                    }
                    concentration = WeightedMean(input, supplied, rain, irrigated);
                    massRows.At(t, r).received += irrigated * supplied * volume;
                } else {
                    concentration = rain > 0.0 ? input : 0.0;
                }
                TracerMass& mass = massRows.At(t, r);
                if (rain > 0.0) mass.entered += rain * input * volume;
                mass.given += (rain + irrigated) * concentration * volume;
                // Cells without a subbasin or a usable code still count in the mass balance above,
                // but have no place in the zone sums.
                if (!irrigable) continue;
                ZoneRecord& record = state.zones[static_cast<size_t>(e)];
                // The sums are weighted by water as well as by area, so their quotient is the
                // concentration of the mixed water: 10 mm at 2 and 30 mm at 6 on equal areas give
                // 200 / 40 = 5, not the plain mean 4.
                record.weightCount += rain + irrigated;
                record.weightedValueSum += (rain + irrigated) * concentration * w;
                record.weightedAreaSum += (rain + irrigated) * w;
            }
            grids.precipitation[r][c] = rain + irrigated;
            if (book != nullptr) {
                // Irrigation of other origin enters the basin like rain, while groundwater and
                // surface water come from another part of the model. With 6 mm of rain and 2 mm of
                // irrigation, 8 are entered in the first case, 6 entered and 2 received in the
                // second; 8 are given in both.
                const bool fromOutside = origin == Origin::Other;
                book->Add(WaterFlow::kEntered, r, c, fromOutside ? rain + irrigated : rain);
                if (!fromOutside) book->Add(WaterFlow::kReceived, r, c, irrigated);
                book->Add(WaterFlow::kGiven, r, c, rain + irrigated);
            }
        }
    });
}

void irrigationclass::SetWaterAccount(WaterAccount* account)
{
    IrrigationContract::SetWaterAccount(account);
    // A null book makes AddToPrecipitation skip the water booking; otherwise the pointer is used
    // in each step, so the account has to outlive that use.
    book = Working() && account != nullptr ? account->Find(waterpart::kIrrigation) : nullptr;
}

TracerMass irrigationclass::ReportTracerMass(int tracer)
{
    // Tracer numbers start at 1; a number out of range, or mass rows not yet set up, gives an
    // empty record. The sums are the flows AddToPrecipitation booked, and no held mass is added
    // here.
    if (tracer < 1 || tracer > tracerCount || massRows.Empty()) return {};
    TracerMass reported;
    massRows.Drain(tracer, reported);
    return reported;
}
