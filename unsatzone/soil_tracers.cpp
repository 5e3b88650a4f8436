/*
 * Carries tracers through the soil-water model and keeps a mass account of them. Init gives each
 * tracer its storage stack, runoff grids and statistic; BindGroundwater and SetStartConcentrations
 * complete them, and BindSolver copies the pointers into the solver's binding. In a step StartStep
 * clears the books, BookCell passes a cell's runoff on once the solver has filled the grids, and
 * FinishStep derives concentrations, completes the statistic and balances the step. An evaporating
 * tracer is stored as a concentration, another one as an amount per area, and much of the
 * arithmetic turns on that difference.
 */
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
    // The negated test also sends NaN to layer 1. With 30 layers, 0.4 gives 1, 12.7 gives 12 and
    // 31 gives 30.
    if (!(level >= 1.0)) return 1;
    return level >= layers ? layers : static_cast<int>(level);
}

// Statistics of tracer concentrations: "%.6g".
constexpr int kTracerStatisticPrecision = 99;
// Every tracer grid takes the first entry without a grid name.
constexpr FreeEntryRule kTracerGridEntry{
    .by = FreeEntryBy::GridName,
    .text = "no free grid left. please contact the author to set the number of grids to a larger value "};

std::string Prefix(const std::string& text, std::size_t n) { return text.substr(0, std::min(n, text.size())); }

// path + tracer[0..3) + module[0..5) + "." + extension.
std::string UzTracerFileName(const std::string& path, const std::string& tracer, const std::string& module,
                             const std::string& extension)
{
    // Names shorter than the cut are used whole. Tracer "chloride" in module "unsatzone" with
    // extension "stat" gives path + "chlunsat.stat".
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
    // The reserve keeps a tracer at its address while later ones are added. A negative count gives
    // no tracers, and settings counts from 1, so settings[0] is not read.
    tracers_.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int t = 1; t <= count; ++t) SetUp(t, settings[t]);
}

void SoilTracers::SetUp(int number, const TracerSettings& settings)
{
    Tracer& tracer = tracers_.emplace_back();
    // A pointer, not a copy: the settings have to outlive their use by the tracer.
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
    // The index is kept beside the data because Release gives the grid back by index, while the
    // step works through the pointer.
    const OwnedGrid direct = RunoffGrid(gridname::kDirectRunoffConcentration + t + "_");
    tracer.directIndex = direct.index;
    tracer.direct = direct.data;
    const OwnedGrid interflow = RunoffGrid(gridname::kInterflowConcentration + t + "_");
    tracer.interflowIndex = interflow.index;
    tracer.interflow = interflow.data;
    const OwnedGrid baseflow = RunoffGrid(gridname::kBaseflowTracer + t + "_");
    tracer.baseflowIndex = baseflow.index;
    tracer.baseflow = baseflow.data;
    // Without pumping there is no such grid, so SetStartConcentrations and FinishStep test the
    // pointer before they write to it.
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
    // The zones handed over here are the records of the step: StartStep zeroes them, BookCell adds
    // base flow to them by subbasin, and FinishStep passes them to FormTracerTotal before the row
    // is completed.
    tracer.statistic =
        model_.OpenZoneStatistic(tracer.zones, path, settings.statcode, kTracerStatisticPrecision,
                                 HeaderText(number, settings), model_.GetModuleName(),
                                 {ranking.records.data(), ranking.zoneCount});
}

// The input: the first of the four present (FindInputTracerGrid); the
// interception's and the snow model's only when their outflow is the soil's
// water input (the snow model makes its grid also when it is off). With the
// soil sealing on, the water input is what the sealing let infiltrate: its
// value is the sealing's, which the sealing gives.
void SoilTracers::BindInput(Tracer& tracer, int number)
{
    const InputTracerGrid input = FindInputTracerGrid(model_, number, setup_.waterInput);
    tracer.input = input.data;
    tracer.inputEnters = input.enters;
    const std::string sealing = "concflux_tracer_" + std::to_string(number) + "_" + modulename::kSiltingUp;
    if (const int index = model_.FindGrid(sealing, false); index > 0) {
        tracer.siltingFlux = (*model_.GetGridTable())[index].data;
        tracer.input = tracer.siltingFlux;
        // Decides where Account books the surface input: with false it counts as received from
        // another model, with true as entering from outside.
        tracer.inputEnters = false;
    }
    const SoilCells& cells = setup_.cells;
    // Sized so that rows and columns counted from 1 index it directly, as row * (ncols + 1) +
    // column. With 3 rows and 4 columns there are 20 books, and cell (3, 4) has the last one, 3 *
    // 5 + 4 = 19. BindSolver hands out the address of this storage, so it must not be resized
    // afterwards.
    tracer.book.assign(static_cast<std::size_t>(cells.nrows + 1) * static_cast<std::size_t>(cells.ncols + 1), {});
}

// In the output directory, as the statistics and the control point's files:
// the tracer in the control cell's layers.
void SoilTracers::RegisterFiles(RunFileRegistry& files) const
{
    for (std::size_t t = 0; t < tracers_.size(); ++t) {
        // A tracer has a point buffer only when the set-up asked for point files.
        if (tracers_[t].point) {
            files.Written("the control cell's file of tracer " + std::to_string(t), tracers_[t].point->Path());
        }
    }
}

void SoilTracers::WritePendingHeaders()
{
    for (Tracer& tracer : tracers_) {
        if (tracer.point) tracer.point->WritePendingHeader(*model_.GetLog());
    }
}

void SoilTracers::CreatePointFile(Tracer& tracer, int number)
{
    const TracerSettings& settings = *tracer.settings;
    const int L = setup_.layers;
    // The word "point" stands where the statistic's name has the module, which keeps the two apart
    // although they share the extension: "chlpoint.stat" beside "chlunsat.stat".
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
        // The returned entry is not used; the call puts the search for a free entry ahead of
        // reading the file.
        model_.NextFreeEntry(kTracerGridEntry);
        Stack3D stack;
        const int levels = model_.ReadStack(as.fileName, stack, 0);
        // The loops over this stack run to L without looking at its real depth, so a file with
        // another number of levels ends the run here.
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
    // The plane that belongs to the stack's entry. SetStartConcentrations and FinishStep write
    // concentrations to it, whichever form the stack itself holds.
    tracer.layer1 = owned.data;
    const auto domain = [&](int row, int column) { return cells.Contains(row, column); };
    FillDomain(tracer.layer1, cells.nrows, cells.ncols, 0.0, nodata, domain);
    // A stack that was read keeps the values of its file; the start values below would overwrite
    // them.
    if (setup_.readStacks) return;
    ForGridCells(cells.nrows, cells.ncols, [&](int row, int column) {
        double* levels = tracer.stack[row][column];
        if (!domain(row, column)) {
            for (int k = 1; k <= L; ++k) levels[k] = nodata;
            return;
        }
        const SoilTableEntry& soil = cells.SoilOf(row, column);
        const int g = static_cast<int>(setup_.groundwaterLevel[row][column]);
        // Level 0 belongs to the ponded water (see StackHeld) and starts without tracer; the soil
        // layers count from 1.
        levels[0] = 0.0;
        for (int k = 1; k <= L; ++k) {
            // Water content and thickness go in because the start value has to take the form the
            // stack holds, a concentration or an amount, depending on the tracer's kind.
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
    // Has to run after Init, which creates the tracers, and before SetStartConcentrations and
    // BindSolver, which pick up the pointers set here. The exchange grid is this model's own and
    // is given back in Release; the other two are looked up in the table and left to their owner.
    if (!groundwaterModel || !IsActive()) return;
    const GridTable& table = *model_.GetGridTable();
    for (std::size_t i = 0; i < tracers_.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        tracers_[i].groundwater = table[model_.RequireGrid(gridname::GroundwaterTracerStorage(number, 1))].data;
        const OwnedGrid exchange = RunoffGrid(gridname::SoilTracerToGroundwater(number));
        tracers_[i].exchangeIndex = exchange.index;
        tracers_[i].exchange = exchange.data;
        tracers_[i].fromGroundwater = table[model_.RequireGrid(gridname::GroundwaterTracerToSoil(number))].data;
    }
}

void SoilTracers::SetStartConcentrations(const std::vector<SubbasinCell>& cells, RunoffConcentration& runoff)
{
    // BookCell and FinishStep go through this pointer, so this method has to come before the first
    // step and the object has to outlive the last one.
    runoff_ = &runoff;
    const int L = setup_.layers;
    double*** theta = setup_.theta;
    for (std::size_t i = 0; i < tracers_.size(); ++i) {
        Tracer& tracer = tracers_[i];
        // Indexed by subbasin number, hence one more entry than there are zones.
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
            // Until the first FinishStep the plane shows the concentration of the groundwater
            // layer, not that of the top layer. The pumped grid and the groundwater storage start
            // from the same value.
            tracer.layer1[r][c] = value;
            if (tracer.pumped != nullptr) tracer.pumped[r][c] = value;
            if (tracer.groundwater != nullptr) tracer.groundwater[r][c] = value;
            const double a = setup_.relCellArea != nullptr ? setup_.relCellArea[r][c] : 1.0;
            const double q = setup_.baseflow[r][c];
            // Cells count by area share times base flow. Two cells of share 1 with base flows 2
            // and 1 and concentrations 3 and 6 give the sum 12 and the weight 3, a mean of 4; a
            // cell without base flow adds nothing.
            sums[static_cast<std::size_t>(cell.subbasin)] += a * q * value;
            weights[static_cast<std::size_t>(cell.subbasin)] += a * q;
        }
        runoff.SetInitialTracerRunoff(static_cast<int>(i) + 1, sums, weights);
    }
}

// ------------------------------------------------------------ the step

// Without the soil sealing, the water surface routing keeps on the cells
// (SurfStorSiltingUp) comes back to the surface store at the value surface
// routing gave it, which it registers after this model's start-up.
double** SoilTracers::SurfaceStoreConcentration(const Tracer& tracer) const
{
    // The tracer's number follows from its position, so the argument has to be an element of
    // tracers_ itself and not a copy.
    const auto at = static_cast<size_t>(&tracer - tracers_.data()) + 1;
    const std::string name = "concstor_tracer_" + std::to_string(at) + "_" + modulename::kSiltingUp;
    const int index = model_.FindGrid(name, false);
    return index > 0 ? (*model_.GetGridTable())[index].data : nullptr;
}

void SoilTracers::BindSolver(unsatkernels::ColumnGridBinding& b, double** flowZones, bool groundwaterModel)
{
    // The address is kept for BookCell, which reads the flow grids through it later; the binding
    // has to stay in place for the whole run.
    columns_ = &b;
    flowZones_ = flowZones;
    groundwaterModel_ = groundwaterModel;
    // Rebuilt from scratch, so a repeated call does not add the tracers twice.
    solverGrids_.clear();
    if (!IsActive()) return;
    for (Tracer& tracer : tracers_) {
        unsatkernels::ColumnGridBinding::TracerGrids& g = solverGrids_.emplace_back();
        g.stack = tracer.stack;
        g.input = tracer.input;
        // The sealing's flux comes first; without it the surface routing's store is looked up,
        // which gives null when that is not registered either.
        g.sealing = tracer.siltingFlux != nullptr ? tracer.siltingFlux : SurfaceStoreConcentration(tracer);
        g.directRunoff = tracer.direct;
        g.interflow = tracer.interflow;
        g.baseflow = tracer.baseflow;
        g.groundwater = tracer.groundwater;
        g.pumped = tracer.pumped;
        g.exchange = tracer.exchange;
        g.fromGroundwater = tracer.fromGroundwater;
        g.book = tracer.book.data();
        g.bookStride = setup_.cells.ncols + 1;
        g.spec = tracer.spec;
        g.halfTime = tracer.halfTime;
    }
    // Taken after the loop, because adding an element may move the vector's storage and leave an
    // earlier address dangling.
    b.tracers = solverGrids_.data();
    b.tracerCount = static_cast<int>(solverGrids_.size());
    b.tracerGroundwater = groundwaterModel;
    b.fpeReporter = &model_;
}

void SoilTracers::StartStep(const std::vector<SubbasinCell>& cells)
{
    cells_ = &cells;
    for (Tracer& tracer : tracers_) {
        // Must come before the solver changes the stack; otherwise the soil's own changes would be
        // taken for an exchange with the rivers.
        CatchUp(tracer, cells);
        // BookCell adds to the books, so they are cleared once here and gather whatever is booked
        // up to Account.
        std::fill(tracer.book.begin(), tracer.book.end(), uztracer::CellTracerBook{});
        for (ZoneRecord& zone : tracer.zones) {
            zone.weightCount = 0.0;
            zone.weightedValueSum = 0.0;
            zone.weightedAreaSum = 0.0;
        }
        tracer.statistic->NewRow();
    }
}

// Here g is the glacierized share of the cell and a its area weight. A wholly glacierized cell
// books nothing, and the negated test turns NaN away as well. What goes to the runoff and the zone
// statistics is weighted with w = 1 - g, while the cell's book takes the full amounts and notes
// the glacier's part separately.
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
    // With the groundwater model the river exfiltration takes the place of the base flow. A grid
    // that does not exist counts as no flow.
    const double q = groundwaterModel_ ? (b.riverExfiltration != nullptr ? b.riverExfiltration[r][c] : 0.0)
                                       : (b.baseflow != nullptr ? b.baseflow[r][c] : 0.0);
    const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(setup_.cells.ncols + 1) +
                           static_cast<std::size_t>(c);
    for (std::size_t i = 0; i < tracers_.size(); ++i) {
        Tracer& tracer = tracers_[i];
        const bool evaporating = tracer.spec.evaporating;
        runoff_->BookTracer(static_cast<int>(i) + 1, cell.subbasin, zone, w, a, evaporating, tracer.direct[r][c],
                            directflow, tracer.interflow[r][c], interflow);
        // The cell's runoff as it leaves the column, the glacierized share
        // apart.
        uztracer::CellTracerBook& book = tracer.book[at];
        // For an evaporating tracer the grids hold concentrations and need the flow as a factor;
        // otherwise they already hold amounts. Concentrations 2 and 4 with flows 3 and 1 give 2 *
        // 3 + 4 * 1 = 10, of which a glacier share of 0.25 puts 2.5 into glacierRunoff.
        const double runoff = evaporating ? tracer.direct[r][c] * directflow + tracer.interflow[r][c] * interflow
                                          : tracer.direct[r][c] + tracer.interflow[r][c];
        // The base flow grid is taken as an amount for both kinds of tracer, so no flow is
        // multiplied in.
        const double base = q > 0.0 ? tracer.baseflow[r][c] : 0.0;
        book.runoff += runoff;
        book.base += base;
        book.glacierRunoff += g * runoff;
        book.glacierBase += g * base;
        // Without base flow base is zero too, and the zone gets neither value nor weight.
        if (!(q > 0.0)) continue;
        // The base flow hands on the tracer the column lost with it.
        uztracer::AddBaseflowTracer(tracer.zones[static_cast<std::size_t>(cell.subbasin)], evaporating, w, a, q, base);
    }
}

void SoilTracers::FinishStep(const std::vector<SubbasinCell>& cells, const ModelDate& date, const StepEnd& end)
{
    cells_ = &cells;
    double*** theta = setup_.theta;
    for (std::size_t i = 0; i < tracers_.size(); ++i) {
        Tracer& tracer = tracers_[i];
        for (const SubbasinCell& cell : cells) {
            const int r = cell.row;
            const int c = cell.column;
            const SoilTableEntry& soil = setup_.cells.SoilOf(r, c);
            // Reads the stack and theta as the solver left them, and has to precede
            // WriteGridEntry, which writes the entry this plane belongs to.
            tracer.layer1[r][c] = uztracer::TopLayerConcentration(tracer.stack[r][c][1], tracer.spec.evaporating,
                                                                  theta[r][c][1], soil.thickness[1]);
            // Kept for the pumping of the next step: the concentration in the layer that holds the
            // groundwater level now.
            if (tracer.pumped != nullptr) {
                const int g = GroundwaterLayer(setup_.groundwaterLevel[r][c], setup_.layers);
                tracer.pumped[r][c] = uztracer::Concentration(tracer.stack[r][c][g], tracer.spec.evaporating,
                                                              theta[r][c][g], soil.thickness[static_cast<std::size_t>(g)]);
            }
        }
        model_.WriteGridEntry(tracer.stackIndex);
        const int number = static_cast<int>(i) + 1;
        // The totals go into the tracer's zones and so have to be formed before CompleteRow. The
        // glacier values are indexed by tracer number, from 1, and may be absent.
        if (end.formTotals) {
            runoff_->FormTracerTotal(number, tracer.zones.data(),
                                     end.glacierValues != nullptr ? end.glacierValues[number] : nullptr);
        }
        tracer.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
        Account(tracer, number, cells, end.surfaceRouting);
    }
}

double SoilTracers::CellArea(int row, int column) const
{
    // A missing grid or a nodata entry counts as a full cell. A share of 0.5 with a cell size of
    // 100 gives 5000.
    const double a = setup_.relCellArea != nullptr && setup_.relCellArea[row][column] > zonalstatistic::kNodata
                         ? setup_.relCellArea[row][column]
                         : 1.0;
    return a * setup_.cellsize * setup_.cellsize;
}

// The sums go through the cells in their fixed order, on this thread: the
// same for any thread count.
void SoilTracers::Account(Tracer& tracer, int number, const std::vector<SubbasinCell>& cells, bool surfaceRouting)
{
    TracerMass step;
    for (const SubbasinCell& cell : cells) {
        const int r = cell.row;
        const int c = cell.column;
        // The division by 1000 turns amounts per millimetre of water on the area into totals by
        // volume: a full cell of size 100 gives 10, so a booked 3 becomes 30.
        const double area = CellArea(r, c) / 1000.0;
        const uztracer::CellTracerBook& book =
            tracer.book[static_cast<std::size_t>(r) * static_cast<std::size_t>(setup_.cells.ncols + 1) +
                        static_cast<std::size_t>(c)];
        (tracer.inputEnters ? step.entered : step.received) += area * book.surfaceIn;
        // aquiferGiven carries a sign, and the two maxima split it between the sides: -2 adds 2 to
        // received and nothing to given, +2 the reverse.
        step.received += area * (book.sealingIn + book.riverIn + std::max(-book.aquiferGiven, 0.0));
        // The glacier's parts of pumping and base flow are taken out of given here and put into
        // left below, so that they are counted once.
        step.given += area * (book.pumped - book.glacierPumped + std::max(book.aquiferGiven, 0.0));
        // The base flow goes on at once; the rest of the runoff with
        // surface routing, otherwise into the flow-time zones.
        step.given += area * (book.base - book.glacierBase);
        // With surface routing the full runoff, glacier part included, is handed on; that is why
        // glacierRunoff is added to left only in the other case.
        if (surfaceRouting) step.given += area * book.runoff;
        // Exfiltration to the river without the groundwater model reaches
        // no one: it leaves the basin.
        const double unbooked = groundwaterModel_ ? 0.0 : book.riverOut;
        step.left += area * (book.bottomOut + unbooked + book.glacierBase + book.glacierPumped +
                             (surfaceRouting ? 0.0 : book.glacierRunoff));
        step.decayed += area * book.decayed;
        step.evaporated += area * book.evaporated;
    }
    // Also the baseline against which CatchUp measures what changes after this step.
    tracer.stackHeld = StackHeld(tracer, cells);
    tracer.stackKnown = true;
    step.held = tracer.stackHeld;
    // Without surface routing the runoff waits in the flow-time zones: what leaves them is given
    // in this step, and what stays there still belongs to the tracer held.
    if (!surfaceRouting) {
        // [m2] per unit of cell weight
        const double unit = setup_.cellsize * setup_.cellsize / 1000.0;
        step.given += unit * runoff_->TracerOutflow(number, setup_.ranking->records);
        step.held += unit * runoff_->TracerHeld(number, setup_.ranking->records);
    }
    tracer.report += step;
    // Held is a state at the end of the step and not a flow, so the report takes the latest value
    // instead of a sum over steps.
    tracer.report.held = step.held;
}

double SoilTracers::StackHeld(const Tracer& tracer, const std::vector<SubbasinCell>& cells) const
{
    double*** theta = setup_.theta;
    double** pond = setup_.pond;
    double sum = 0.0;
    for (const SubbasinCell& cell : cells) {
        const int r = cell.row;
        const int c = cell.column;
        const double* v = tracer.stack[r][c];
        double held = 0.0;
        // A concentration has to be multiplied by the layer's water: 2 in a layer 0.1 thick with
        // theta 0.3 makes 2 * 0.3 * 1000 * 0.1 = 60. The ponded water on level 0 counts only while
        // there is some. For other tracers the levels are amounts already, and the sum runs from
        // level 0.
        if (tracer.spec.evaporating) {
            const SoilTableEntry& soil = setup_.cells.SoilOf(r, c);
            held = pond != nullptr && pond[r][c] > 0.0 ? v[0] * pond[r][c] : 0.0;
            for (int k = 1; k <= setup_.layers; ++k) {
                held += v[k] * theta[r][c][k] * 1000.0 * soil.thickness[static_cast<std::size_t>(k)];
            }
        } else {
            for (int k = 0; k <= setup_.layers; ++k) held += v[k];
        }
        sum += CellArea(r, c) / 1000.0 * held;
    }
    return sum;
}

// Lakes take from and give to the surface store after the soil's step:
// what the stack gained or lost since the last account came from or went
// to the rivers.
void SoilTracers::CatchUp(Tracer& tracer, const std::vector<SubbasinCell>& cells)
{
    // Without a baseline from StartAccount or Account the whole content would be booked as a
    // change.
    if (!tracer.stackKnown) return;
    const double now = StackHeld(tracer, cells);
    const double change = now - tracer.stackHeld;
    if (change == 0.0) return;
    (change > 0.0 ? tracer.report.received : tracer.report.given) += std::abs(change);
    tracer.report.held += change;
    // Moving the baseline keeps a change from being booked twice, since both StartStep and Report
    // come through here.
    tracer.stackHeld = now;
}

void SoilTracers::StartAccount(const std::vector<SubbasinCell>& cells)
{
    // The vector is kept by address for Report and has to outlive it. The content measured below
    // is the baseline for the first StartStep.
    cells_ = &cells;
    for (Tracer& tracer : tracers_) {
        tracer.stackHeld = StackHeld(tracer, cells);
        tracer.stackKnown = true;
    }
}

TracerMass SoilTracers::Report(int tracer)
{
    // Tracers count from 1. A number out of range, or a call before any cells are known, gives an
    // empty report.
    if (tracer < 1 || tracer > Count() || cells_ == nullptr) return {};
    // Brings in what changed in the stack since the last account, so that the report does not lag
    // behind it.
    CatchUp(tracers_[static_cast<std::size_t>(tracer - 1)], *cells_);
    return TakeTracerReport(tracers_[static_cast<std::size_t>(tracer - 1)].report);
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
                // The reverse of the conversion in StackHeld: 60 in a layer 0.1 thick with a water
                // content of 0.3 gives 60 / (0.1 * 1000 * 0.3) = 2. A layer at or below the dry
                // limit gets a fixed value, which avoids a division by almost nothing.
                v[k] = water > uztracer::kPointDryLayer
                           ? value / (soil.thickness[static_cast<std::size_t>(k)] * 1000.0 * water)
                           : uztracer::kPointNoWaterConcentration;
            }
        }
        // Flushed as soon as it is full, so that the next Add finds room.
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
    // A failed write must not stop the release: the error is held back until the grids are
    // returned and the binding is cleared, and is thrown at the end.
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
        // Pumped and exchange grids are optional; an index above zero shows that one was made.
        if (tracer.pumpedIndex > 0) model_.ReleaseOwnGrid(tracer.pumpedIndex);
        if (tracer.exchangeIndex > 0) model_.ReleaseOwnGrid(tracer.exchangeIndex);
    }
    tracers_.clear();
    solverGrids_.clear();
    // The binding pointed into solverGrids_, which has just been emptied; null and zero keep the
    // solver from following the old address.
    b.tracers = nullptr;
    b.tracerCount = 0;
    if (failure) throw *failure;
}
