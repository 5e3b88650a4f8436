#include "unsatzone/soil_tracers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"

namespace {

// The layer of a cell's "groundwater_level" (a layer index held as a
// double), within 1..layers; tested before the conversion, so that no value
// converts out of range.
int GroundwaterLayer(double level, int layers) noexcept
{
    if (!(level >= 1.0)) return 1;
    return level >= layers ? layers : static_cast<int>(level);
}

// Statistics of tracer concentrations: "%.6g".
constexpr int kTracerStatisticPrecision = 99;
// Every tracer grid takes the first entry without a grid name.
constexpr FreeEntryRule kTracerGridEntry{
    .by = FreeEntryBy::GridName,
    .text = "no free grid left. please contact the author to set the number of grids to a larger value "};
// Where a tracer's input grid may come from, in the order they are looked for.
constexpr const char* kInputSources[] = {modulename::kInterception, modulename::kSnow, modulename::kIrrigation, "input"};
constexpr const char* kAquiferThickness = "aquifer_thickness_1";
// The soil's water input when it comes from interception or snow.
constexpr const char* kSnowcoverOutflow = gridname::kSnowcoverOutflow;
const std::string kThroughfall0 = std::string(gridname::kThroughfall) + "0";

std::string Prefix(const std::string& text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// path + tracer[0..3) + module[0..5) + "." + extension.
std::string UzTracerFileName(const std::string& path, const std::string& tracer, const std::string& module,
                             const std::string& extension)
{
    return path + Prefix(tracer, 3) + Prefix(module, 5) + "." + extension;
}

std::string HeaderText(int number, const TracerSettings& settings)
{
    return "tracer concentration for tracer " + std::to_string(number) + " (" + settings.name + ") ";
}

}  // namespace

// ------------------------------------------------------------ set-up

void SoilTracers::Init(const Setup& setup, const TracerSettings* settings, int count)
{
    setup_ = setup;
    tracers_.clear();
    tracers_.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int t = 1; t <= count; ++t) SetUp(t, settings[t]);
}

void SoilTracers::SetUp(int number, const TracerSettings& settings)
{
    Tracer& tracer = tracers_.emplace_back();
    tracer.settings = &settings;
    tracer.spec.evaporating = settings.evaporating == 1;
    tracer.spec.radioactive = settings.radioactive == 1;
    tracer.spec.maxConc = settings.max_conc;
    tracer.halfTime = settings.half_time;
    OpenStatistic(tracer, number);
    BindInput(tracer, number);
    if (setup_.pointFiles) CreatePointFile(tracer, number);
    SetUpStack(tracer, number);
    const std::string t = std::to_string(number);
    if (const int index = model_.FindGrid("concflux_tracer_" + t + "_" + modulename::kSiltingUp, false); index > 0) {
        tracer.siltingFlux = (*model_.GetGridTable())[index].data;
    }
    const OwnedGrid direct = RunoffGrid(gridname::kDirectRunoffConcentration + t + "_");
    tracer.directIndex = direct.index;
    tracer.direct = direct.data;
    const OwnedGrid interflow = RunoffGrid(gridname::kInterflowConcentration + t + "_");
    tracer.interflowIndex = interflow.index;
    tracer.interflow = interflow.data;
    const OwnedGrid baseflow = RunoffGrid(gridname::kBaseflowTracer + t + "_");
    tracer.baseflowIndex = baseflow.index;
    tracer.baseflow = baseflow.data;
    if (setup_.pumping) {
        const OwnedGrid pumped = RunoffGrid(gridname::kPumpedConcentration + t + "_");
        tracer.pumpedIndex = pumped.index;
        tracer.pumped = pumped.data;
        // The first step of a continued run pumps at the former part's value.
        (*model_.GetGridTable())[pumped.index].carried = true;
    }
}

void SoilTracers::OpenStatistic(Tracer& tracer, int number)
{
    const SubmodelZoneRanking& ranking = *setup_.ranking;
    const TracerSettings& settings = *tracer.settings;
    std::string path = UzTracerFileName(settings.path, settings.name, model_.GetModuleName(), settings.statext);
    tracer.statistic =
        model_.OpenZoneStatistic(tracer.zones, path, settings.statcode, kTracerStatisticPrecision,
                                 HeaderText(number, settings), model_.GetModuleName(),
                                 {ranking.records.data(), ranking.zoneCount});
}

// The input: the first of the four present; the interception's and the snow
// model's only when their outflow is the soil's water input (the snow model
// makes its grid also when it is off). None of them present is the
// missing-grid error of the four names (33).
void SoilTracers::BindInput(Tracer& tracer, int number)
{
    const GridTable& table = *model_.GetGridTable();
    const std::string flux = "concflux_tracer_" + std::to_string(number) + "_";
    const auto delivers = [&](const std::string& waterGrid) {
        const int index = model_.FindGrid(waterGrid, false);
        return setup_.waterInput == nullptr || (index > 0 && table[index].data == setup_.waterInput);
    };
    const bool eligible[] = {delivers(kThroughfall0), delivers(kSnowcoverOutflow), true, true};
    for (int i = 0; i < 4 && tracer.input == nullptr; ++i) {
        if (!eligible[i]) continue;
        if (const int index = model_.FindGrid(flux + kInputSources[i], false); index > 0) {
            tracer.input = table[index].data;
        }
    }
    if (tracer.input == nullptr) {
        const auto name = [&](int i) { return eligible[i] ? flux + kInputSources[i] : std::string(); };
        tracer.input = table[model_.RequireOneOfFourGrids(name(0), name(1), name(2), name(3))].data;
    }
}

// In the output directory, as the statistics and the control point's files:
// the tracer in the control cell's layers.
void SoilTracers::CreatePointFile(Tracer& tracer, int number)
{
    const TracerSettings& settings = *tracer.settings;
    const int L = setup_.layers;
    std::string path = UzTracerFileName(settings.path, settings.name, "point", settings.statext);
    PrependDirectory(setup_.outputDirectory, path);
    tracer.point = std::make_unique<PointFileBuffer>(path, 1, L, L);
    try {
        tracer.point->CreateFile(
            *model_.GetLog(),
            LayerPointHeader(ControlPointLabel(HeaderText(number, settings), setup_.controlRow, setup_.controlColumn),
                             1, L),
            "error opening tracer concentration file " + path);
    } catch (const ModelError&) {
        // The entry is written; the tracer file has its own code.
        throw ModelError{err::kTracerPointFile};
    }
}

// The storage stack: read with readgrid 1, otherwise the start values of
// every domain cell's layers.
void SoilTracers::SetUpStack(Tracer& tracer, int number)
{
    const TracerSettings& settings = *tracer.settings;
    const SoilCells& cells = setup_.cells;
    const int L = setup_.layers;
    const double nodata = cells.nodata;
    const GridRegistration as{
        UzTracerFileName(settings.path, settings.name, model_.GetModuleName(), settings.gridext),
        "concstor_tracer_" + std::to_string(number) + "_" + model_.GetModuleName(), settings.gridcode};
    OwnedGrid owned;
    if (setup_.readStacks) {
        model_.NextFreeEntry(kTracerGridEntry);
        Stack3D stack;
        const int levels = model_.ReadStack(as.fileName, stack, 0);
        if (levels != L) {
            fatal(model_.GetLog(), err::kStackLevels, "wrong number of levels in stack ", as.fileName,
                  " (there are ", levels, " levels, it must be ", L);
        }
        owned = model_.OwnStack(std::move(stack), L, as, kTracerGridEntry);
    } else {
        owned = model_.OwnStack(as, L, GridFill{}, kTracerGridEntry);
    }
    tracer.stackIndex = owned.index;
    tracer.stack = owned.stack;
    tracer.layer1 = owned.data;
    const auto domain = [&](int row, int column) { return cells.Contains(row, column); };
    FillDomain(tracer.layer1, cells.nrows, cells.ncols, 0.0, nodata, domain);
    if (setup_.readStacks) return;
    ForGridCells(cells.nrows, cells.ncols, [&](int row, int column) {
        double* levels = tracer.stack[row][column];
        if (!domain(row, column)) {
            for (int k = 1; k <= L; ++k) levels[k] = nodata;
            return;
        }
        const SoilTableEntry& soil = cells.SoilOf(row, column);
        const int g = static_cast<int>(setup_.groundwaterLevel[row][column]);
        levels[0] = 0.0;
        for (int k = 1; k <= L; ++k) {
            levels[k] = uztracer::StartValue(k, g, settings.soilini, settings.gwini, tracer.spec.evaporating,
                                             setup_.theta[row][column][k], soil.thickness[static_cast<std::size_t>(k)]);
        }
    });
}

// "_CONC_QD_<t>_" or "_CONC_QI_<t>_": 0 in the domain, nodata outside.
OwnedGrid SoilTracers::RunoffGrid(const std::string& name)
{
    const SoilCells& cells = setup_.cells;
    const GridFill fill{.inside = 0.0,
                        .outside = cells.nodata,
                        .mask = {.zones = cells.zone, .extents = cells.extents, .regions = cells.processRegion}};
    return model_.OwnGrid({name, name, 0}, fill, kTracerGridEntry);
}

void SoilTracers::BindGroundwater(bool groundwaterModel)
{
    if (!groundwaterModel || !IsActive()) return;
    const GridTable& table = *model_.GetGridTable();
    for (std::size_t i = 0; i < tracers_.size(); ++i) {
        const std::string name = gridname::GroundwaterTracerStorage(static_cast<int>(i) + 1, 1);
        tracers_[i].groundwater = table[model_.RequireGrid(name)].data;
    }
    aquiferThickness_ = table[model_.RequireGrid(kAquiferThickness)].data;
}

void SoilTracers::SetStartConcentrations(const std::vector<SubbasinCell>& cells, RunoffConcentration& runoff)
{
    runoff_ = &runoff;
    const int L = setup_.layers;
    double*** theta = setup_.theta;
    for (std::size_t i = 0; i < tracers_.size(); ++i) {
        Tracer& tracer = tracers_[i];
        std::vector<double> sums(static_cast<std::size_t>(setup_.ranking->zoneCount) + 1, 0.0);
        std::vector<double> weights(sums.size(), 0.0);
        for (const SubbasinCell& cell : cells) {
            const int r = cell.row;
            const int c = cell.column;
            const int g = GroundwaterLayer(setup_.groundwaterLevel[r][c], L);
            const SoilTableEntry& soil = setup_.cells.SoilOf(r, c);
            const double value = uztracer::GroundwaterStartConcentration(
                tracer.stack[r][c][g], tracer.spec.evaporating, theta[r][c][g],
                soil.thickness[static_cast<std::size_t>(g)], tracer.spec.maxConc);
            tracer.layer1[r][c] = value;
            if (tracer.pumped != nullptr) tracer.pumped[r][c] = value;
            if (tracer.groundwater != nullptr) tracer.groundwater[r][c] = value;
            const double a = setup_.relCellArea != nullptr ? setup_.relCellArea[r][c] : 1.0;
            const double q = setup_.baseflow[r][c];
            sums[static_cast<std::size_t>(cell.subbasin)] += a * q * value;
            weights[static_cast<std::size_t>(cell.subbasin)] += a * q;
        }
        runoff.SetInitialTracerRunoff(static_cast<int>(i) + 1, sums, weights);
    }
}

// ------------------------------------------------------------ the step

void SoilTracers::BindSolver(unsatkernels::ColumnGridBinding& b, double** flowZones, bool groundwaterModel)
{
    columns_ = &b;
    flowZones_ = flowZones;
    groundwaterModel_ = groundwaterModel;
    solverGrids_.clear();
    if (!IsActive()) return;
    for (Tracer& tracer : tracers_) {
        unsatkernels::ColumnGridBinding::TracerGrids& g = solverGrids_.emplace_back();
        g.stack = tracer.stack;
        g.input = tracer.input;
        g.sealing = tracer.siltingFlux;
        g.directRunoff = tracer.direct;
        g.interflow = tracer.interflow;
        g.baseflow = tracer.baseflow;
        g.groundwater = tracer.groundwater;
        g.pumped = tracer.pumped;
        g.spec = tracer.spec;
        g.halfTime = tracer.halfTime;
    }
    b.tracers = solverGrids_.data();
    b.tracerCount = static_cast<int>(solverGrids_.size());
    b.tracerGroundwater = groundwaterModel;
    b.aquiferThickness = aquiferThickness_;
    b.fpeReporter = &model_;
}

void SoilTracers::StartStep()
{
    for (Tracer& tracer : tracers_) {
        for (ZoneRecord& zone : tracer.zones) {
            zone.weightCount = 0.0;
            zone.weightedValueSum = 0.0;
            zone.weightedAreaSum = 0.0;
        }
        tracer.statistic->NewRow();
    }
}

void SoilTracers::BookCell(const SubbasinCell& cell, double g, double a)
{
    if (!IsActive() || !(g < 1.0)) return;
    const unsatkernels::ColumnGridBinding& b = *columns_;
    const int r = cell.row;
    const int c = cell.column;
    const double w = 1.0 - g;
    const double directflow = b.directflow != nullptr ? b.directflow[r][c] : 0.0;
    const double interflow = b.interflow != nullptr ? b.interflow[r][c] : 0.0;
    const int zone = flowZones_ != nullptr ? static_cast<int>(flowZones_[r][c]) : 1;
    const double q = groundwaterModel_ ? (b.riverExfiltration != nullptr ? b.riverExfiltration[r][c] : 0.0)
                                       : (b.baseflow != nullptr ? b.baseflow[r][c] : 0.0);
    const int layer = GroundwaterLayer(b.groundwaterLevel[r][c], b.n);
    const SoilTableEntry& soil = setup_.cells.SoilOf(r, c);
    for (std::size_t i = 0; i < tracers_.size(); ++i) {
        Tracer& tracer = tracers_[i];
        const bool evaporating = tracer.spec.evaporating;
        runoff_->BookTracer(static_cast<int>(i) + 1, cell.subbasin, zone, w, a, evaporating, tracer.direct[r][c],
                            directflow, tracer.interflow[r][c], interflow);
        if (groundwaterModel_ && !(q > 0.0)) continue;
        // The base flow carries the tracer the column lost with it; without
        // base flow the value is the groundwater layer's.
        const double value = q > 0.0 ? tracer.baseflow[r][c] / q
                                     : uztracer::Concentration(tracer.stack[r][c][layer], evaporating,
                                                               b.theta[r][c][layer],
                                                               soil.thickness[static_cast<std::size_t>(layer)]);
        ZoneRecord& sums = tracer.zones[static_cast<std::size_t>(cell.subbasin)];
        const double weight = evaporating ? q * w : w;
        sums.weightCount += weight;
        sums.weightedValueSum += weight * a * value;
        sums.weightedAreaSum += weight * a;
    }
}

void SoilTracers::FinishStep(const std::vector<SubbasinCell>& cells, const ModelDate& date, bool formTotals)
{
    double*** theta = setup_.theta;
    for (std::size_t i = 0; i < tracers_.size(); ++i) {
        Tracer& tracer = tracers_[i];
        for (const SubbasinCell& cell : cells) {
            const int r = cell.row;
            const int c = cell.column;
            const SoilTableEntry& soil = setup_.cells.SoilOf(r, c);
            tracer.layer1[r][c] = uztracer::TopLayerConcentration(tracer.stack[r][c][1], tracer.spec.evaporating,
                                                                  theta[r][c][1], soil.thickness[1]);
            if (tracer.pumped != nullptr) {
                const int g = GroundwaterLayer(setup_.groundwaterLevel[r][c], setup_.layers);
                tracer.pumped[r][c] = uztracer::Concentration(tracer.stack[r][c][g], tracer.spec.evaporating,
                                                              theta[r][c][g], soil.thickness[static_cast<std::size_t>(g)]);
            }
        }
        model_.WriteGridEntry(tracer.stackIndex);
        if (formTotals) runoff_->FormTracerTotal(static_cast<int>(i) + 1, tracer.zones.data());
        tracer.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
}

// ------------------------------------------------------------ point files

void SoilTracers::AddPointRecords(const ModelDate& date)
{
    const int row = setup_.controlRow;
    const int column = setup_.controlColumn;
    for (Tracer& tracer : tracers_) {
        if (!tracer.point) continue;
        double* v = tracer.point->Add(date);
        const SoilTableEntry& soil = setup_.cells.SoilOf(row, column);
        for (int k = 1; k <= setup_.layers; ++k) {
            const double value = tracer.stack[row][column][k];
            const double water = setup_.theta[row][column][k];
            if (tracer.spec.evaporating) {
                v[k] = value;
            } else {
                v[k] = water > uztracer::kPointDryLayer
                           ? value / (soil.thickness[static_cast<std::size_t>(k)] * 1000.0 * water)
                           : uztracer::kPointNoWaterConcentration;
            }
        }
        if (tracer.point->Full()) tracer.point->Flush(*model_.GetLog());
    }
}

void SoilTracers::FlushPointFiles()
{
    for (Tracer& tracer : tracers_) {
        if (tracer.point) tracer.point->Flush(*model_.GetLog());
    }
}

void SoilTracers::FlushStatistics()
{
    for (Tracer& tracer : tracers_) tracer.statistic->Flush();
}

// ------------------------------------------------------------ release

void SoilTracers::Release(unsatkernels::ColumnGridBinding& b)
{
    // What the point buffers hold goes to their files first.
    std::optional<ModelError> failure;
    try {
        FlushPointFiles();
    } catch (const ModelError& e) {
        failure = e;
    }
    for (Tracer& tracer : tracers_) {
        if (tracer.statistic) {
            tracer.statistic->Release();
            tracer.statistic.reset();
        }
        for (const int index : {tracer.stackIndex, tracer.directIndex, tracer.interflowIndex, tracer.baseflowIndex}) {
            model_.ReleaseOwnGrid(index);
        }
        if (tracer.pumpedIndex > 0) model_.ReleaseOwnGrid(tracer.pumpedIndex);
    }
    tracers_.clear();
    solverGrids_.clear();
    b.tracers = nullptr;
    b.tracerCount = 0;
    if (failure) throw *failure;
}
