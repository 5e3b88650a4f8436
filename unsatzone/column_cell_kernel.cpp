#include "unsatzone/column_cell_kernel.h"

#include <algorithm>
#include <cmath>

#include "unsatzone/column_layer_moves.h"
#include "unsatzone/excess_ice_kernels.h"

namespace unsatkernels {

namespace {
// Above this many iterations a step is noted in the model log.
constexpr int kNotedIterations = 100;
// Lowest storage coefficient of the groundwater layer.
constexpr double kMinStorageCoefficient = 0.01;
}  // namespace

namespace {

// Dump mode: where layer 0 sits in a record array (-M..n, M the record's
// snow layers); the column's layers -m..n (m <= M) go to their places.
std::ptrdiff_t LayerZero(const ColumnDumpRecord& r, int n) noexcept
{
    return static_cast<std::ptrdiff_t>(r.currentTheta.size()) - (n + 1);
}

void CopyLayers(const double* from, int m, int n, std::vector<double>& to, std::ptrdiff_t zero) noexcept
{
    for (int k = -m; k <= n; ++k) to[static_cast<std::size_t>(zero + k)] = from[k];
}

// Dump mode: the snow layers' levels 0..m of a record (stack level d is
// column layer d - m; the thickness of levels 1..m from the column).
void KeepSnowLevels(const SnowCellInput& snow, const ColumnCellWorkspace& ws,
                    std::vector<std::vector<double>>& levels) noexcept
{
    using R = ColumnDumpRecord;
    if (levels.empty()) return;
    const int m = std::min(snow.m, static_cast<int>(levels[R::kSnowSolid].size()) - 1);
    for (int d = 0; d <= m; ++d) {
        const auto i = static_cast<std::size_t>(d);
        levels[R::kSnowSolid][i] = snow.solid[d];
        levels[R::kSnowLiquid][i] = snow.liquid[d];
        levels[R::kSnowDensity][i] = snow.density[d];
        if (d >= 1) levels[R::kSnowThickness][i] = ws.dz[d - snow.m];
    }
}

// Dump mode: the column at the start of an internal step.
void KeepStartOfStep(const ColumnCellWorkspace& ws, int n, int m, const HeatColumnArrays* hc,
                     ColumnDumpRecord& r) noexcept
{
    using R = ColumnDumpRecord;
    const ColumnArray* sources[R::kColumnArrays] = {
        &ws.riverIn, &ws.riverOut, &ws.psiOld, &ws.thetaOld, &ws.thetaNew, &ws.H,        &ws.z,
        &ws.q,       &ws.interflow, &ws.thetaSat, &ws.dz,     &ws.result,   &ws.thetaRes, &ws.theta};
    const std::ptrdiff_t zero = LayerZero(r, n);
    for (int a = 0; a < R::kColumnArrays; ++a) CopyLayers(sources[a]->data(), m, n, r.columns[a], zero);
    if (hc != nullptr && !r.heat.empty()) {
        const double* heat[R::kHeatArrays] = {hc->liquid, hc->T, hc->lambda, hc->latent, hc->C, hc->G, hc->T0};
        for (int a = 0; a < R::kHeatArrays; ++a) CopyLayers(heat[a], m, n, r.heat[a], zero);
    }
}

// Dump mode: the values after the iteration, for the text file.
void KeepCurrent(const ColumnCellWorkspace& ws, int n, int m, const HeatColumnArrays* hc,
                 ColumnDumpRecord& r) noexcept
{
    using R = ColumnDumpRecord;
    const std::ptrdiff_t zero = LayerZero(r, n);
    CopyLayers(ws.theta.data(), m, n, r.currentTheta, zero);
    if (hc != nullptr && !r.currentHeat.empty()) {
        const double* heat[R::kHeatCapacity + 1] = {hc->liquid, hc->T, hc->lambda, hc->latent, hc->C};
        for (int a = 0; a <= R::kHeatCapacity; ++a) CopyLayers(heat[a], m, n, r.currentHeat[a], zero);
    }
}

// ---------------------------------------------------------- the cell's run

// The cell's run through the internal steps of a sub-interval: what the
// set-up decides once (step counts and lengths, the layer kernels' cell, the
// heat and snow views) and what one step hands the next. It lives on
// SolveCellColumn's stack; the phases below work on it.
struct ColumnRun {
    ColumnRun(const ColumnCellInput& input, ColumnCellState& cellState, ColumnCellWorkspace& workspace,
              ColumnCellOutput& output, IterationNote noteFunction, void* noteContext) noexcept
        : in(input), state(cellState), ws(workspace), out(output), soil(*input.soil), n(input.n),
          landuseLayers(std::min(input.landuseLayers, kMaxLanduseLayers)), theta(workspace.theta.data()),
          heat(input.heat),
          snow(input.heat != nullptr && input.snow != nullptr && input.snow->heatColumn == &input.heat->column
                   ? input.snow
                   : nullptr),
          snowHeat(snow != nullptr ? snow->heatColumn : nullptr), snowLayers(snow != nullptr ? snow->m : 0),
          top(snow != nullptr ? snow->a : 0), upperSnow(snow != nullptr ? snow->upperIndex : 0),
          waterHeat(input.heat != nullptr && CarriesWaterHeat(input.heat->column.scheme)),
          waterInputMm(input.waterInput < 0.0 ? 0.0 : input.waterInput), pumpMm(input.pumpedMm),
          tracers(input.tracers),
          tracerCount(input.tracers != nullptr ? input.tracers->count : 0), note(noteFunction), context(noteContext)
    {
    }
    ColumnRun(const ColumnRun&) = delete;
    ColumnRun& operator=(const ColumnRun&) = delete;

    const ColumnCellInput& in;
    ColumnCellState& state;
    ColumnCellWorkspace& ws;
    ColumnCellOutput& out;
    const SoilTableEntry& soil;
    const int n;              // soil layers
    const int landuseLayers;  // L
    double* const theta;      // [-] the workspace's contents, index 0
    // Heat transfer (null: off) and layered snow (null: off; it needs heat
    // transfer): the snow layers above the soil, settled with the
    // temperatures of the heat transfer.
    const HeatCellInput* const heat;
    const SnowCellInput* const snow;
    HeatColumnInput* const snowHeat;  // the heat input whose top index follows the pack
    const int snowLayers;             // m
    int top;                          // a: the boundary above the first active layer (-m..0)
    int upperSnow;                    // a + 1 + m
    const bool waterHeat;             // the heat sub-steps follow the step's water fluxes
    HeatColumnArrays hc;
    snowlayers::SnowType snowType;
    snowlayers::SnowPack pack;
    // The water input the column takes and books [mm per model step]: a
    // negative value (a sign slip in an input) as none, so the column runs
    // as with 0 there; the module's step start warns about it. A NaN is
    // kept, so that it shows.
    const double waterInputMm;
    double pumpMm;  // [mm] irrigation pumping not yet drawn
    // The steps of the sub-interval.
    StepPlan plan;
    int steps = 1;                   // S internal water steps
    int step = 1;                    // the one at hand, 1..S
    double heatStepSeconds = 0.0;    // [s] of a heat sub-step
    double stepSeconds = 0.0;        // [s] dt of an internal step
    double rateToMm = 0.0;           // [mm per m/s] D = 1000 dt: a rate held over the step, in mm
    double stepsPerModelStep = 1.0;  // N S: a model step's amount over this gives the step's
    uztracer::ColumnTracers* const tracers;
    const int tracerCount;           // T (0: no tracers)
    // The layer kernels' cell and view of the workspace.
    ColumnCell cell;
    RiverCellExchange riverCell;
    SoilColumnView col;
    int relaxation = 0;              // the iteration's relaxation counter, across the steps
    // Carried from step to step and to the end of the cell.
    double rootDepthM = 0.0;           // [m] the largest root depth of the step
    double previousTableHeightM = 0.0; // [m] table elevation before the last step
    double tableHeightM = 0.0;         // [m] table elevation after it
    int tableLayer = 1;                // the table layer the last step's base flow found
    // What the start-of-step record of dump mode keeps from the step before.
    int lastRoots = 0;
    double lastMeanSuctionM = 0.0;     // [m]
    double lastInflowMPerS = 0.0;      // [m/s]
    const IterationNote note;
    void* const context;
};

// One internal step's values, handed from phase to phase.
struct StepValues {
    double startTableWaterMm = 0.0;                // [mm] TableWater at the step's start
    double demandMm[kMaxLanduseLayers + 1] = {};   // [mm] potential transpiration per land-use layer
    double takenMm[kMaxLanduseLayers + 1] = {};    // [mm] real transpiration per land-use layer
    double evaporationDemandMm = 0.0;              // [mm] potential evaporation
    double inputMm = 0.0;                          // [mm] water reaching the soil
    double snowShareMm = 0.0;                      // [mm] x: snowmelt share running off directly
    double sealingMm = 0.0;                        // [mm] sigma: the soil sealing's water of the step
    double directMPerS = 0.0;     // [m/s] rx: that share (and the pack's lateral outflow) as a rate
    double inflowMPerS = 0.0;     // [m/s] qIn: top inflow (the macropores take their part)
    double macroporeMm = 0.0;     // [mm] taken by the macropores
    int lowerBound = 1;           // b: the deepest layer soil evaporation reached
    double soilEvaporationMm = 0.0;
    double baseflowMPerS = 0.0;   // [m/s] drawn from the saturated layers (pushed in: negative)
    double pumpedMPerS = 0.0;     // [m/s] of it pumped for irrigation
    int baseflowLayer = 1;        // g: the table layer the base flow found
    int drawnLayer = 1;           // the table layer after the base flow
    double packExcessMm = 0.0;    // [mm] pack water that found no room in the soil
    double packRefusedMm = 0.0;   // [mm] input the pack's top layer did not take in the iteration
    double topFluxMPerS = 0.0;    // [m/s] through the column's top in the iteration (the pack's top under snow)
    bool packInIteration = false; // the iteration ran under snow layers: the input entered the pack's top
    double packLateralMm = 0.0;   // [mm] the pack's lateral outflow, into the pond with ponding
    double drainageMPerS = 0.0;   // [m/s] into the drains
    RiverAccumulators river;      // [m/s] from and to the river
    double interflowMPerS = 0.0;  // [m/s] ri: interflow of the soil layers
    double rechargeMm = 0.0;      // [mm] F: across the groundwater table
    SurfaceSplit split;
    double directRunoffMPerS = 0.0;  // [m/s] rd
};

// ---------------------------------------------------------- set-up

// The heat arrays over the workspace and the pre-pass that decides the heat
// steps; the snow type and pack. Returns the heat step count h (1 without
// heat transfer).
inline int SetUpHeatAndSnow(ColumnRun& r) noexcept
{
    int heatSteps = 1;
    if (r.heat != nullptr) {
        ColumnCellWorkspace& ws = r.ws;
        r.hc = ws.heat.Arrays(ws.theta.data(), ws.thetaRes.data(), ws.thetaSat.data(), ws.dz.data(),
                              ws.macroInflow.data(), ws.q.data());
        if (r.snowHeat != nullptr) r.snowHeat->a = r.top;
        heatSteps = HeatPrePass(r.heat->column, r.n, r.hc, r.heat->moduleStepSeconds, r.heat->shortestStep,
                                r.heat->longestStep);
    }
    if (r.snow != nullptr) {
        r.snowType = snowlayers::SnowTypeOf(*r.snow->type);
        r.pack = {r.snow->solid, r.snow->liquid, r.snow->density, r.ws.theta.data(), r.ws.thetaSat.data(),
                  r.ws.dz.data(),  r.hc.liquid,    r.hc.T};
    }
    return heatSteps;
}

// The internal water steps S of the sub-interval, by the soil method.
inline int WaterStepCount(const ColumnRun& r) noexcept
{
    switch (r.in.methode) {
        case UnsatzonMethod::FixedStep:
            return 1;
        case UnsatzonMethod::DynamicStep: {
            const ColumnCellWorkspace& ws = r.ws;
            StepCountInput sc;
            sc.soil = &r.soil;
            if (r.snow != nullptr) {
                sc.snow = r.snow->type;
                sc.m = r.snowLayers;
                sc.top = r.top + 1;
            }
            sc.n = r.n;
            sc.groundwaterLevel = r.state.groundwaterLevel;
            sc.waterInput = r.waterInputMm != 0.0;
            sc.theta = ws.theta.data();
            sc.thetaRes = ws.thetaRes.data();
            sc.thetaSat = ws.thetaSat.data();
            sc.dz = ws.dz.data();
            sc.liquid = r.heat != nullptr ? r.hc.liquid : nullptr;
            return DynamicStepCount(sc, r.in.subIntervalSeconds, r.in.minStep);
        }
    }
    return 1;
}

// The water steps coupled with the heat steps, the lengths of both, and the
// tracers' decay in every internal step by the factor of its length.
inline void PlanSteps(ColumnRun& r, int waterSteps, int heatSteps) noexcept
{
    const double subIntervalSeconds = r.in.subIntervalSeconds;
    r.plan = CoupleHeatSteps(waterSteps, heatSteps);
    const int S = r.plan.waterSteps;
    r.steps = S;
    r.heatStepSeconds = subIntervalSeconds / r.plan.heatSteps;
    r.out.heatSteps = r.heat != nullptr ? r.plan.heatSteps : 0;
    r.out.substeps = S;
    r.stepSeconds = subIntervalSeconds / S;
    r.rateToMm = subIntervalSeconds * 1000.0 / S;
    r.stepsPerModelStep = static_cast<double>(r.in.subIntervals) * S;
    for (int t = 0; t < r.tracerCount; ++t) {
        uztracer::TracerRule& spec = r.tracers->specs[t];
        spec.decay = spec.radioactive ? uztracer::DecayFactor(r.stepSeconds / 60.0, r.tracers->halfTimes[t]) : 1.0;
    }
}

// The layer that reaches down to the clay depth [m] (the bottom layer when
// none does); kNoLayer without clay.
inline int ClayLayer(double clayDepthM, const ColumnCellWorkspace& ws, int n) noexcept
{
    if (!(clayDepthM > 0.0)) return kNoLayer;
    double depthM = 0.0;
    for (int k = 1; k <= n; ++k) {
        depthM += ws.dz[k];
        if (depthM >= clayDepthM) return k;
    }
    return n;
}

// The layer kernels' cell (soil, clay, drains, excess ice, river exchange,
// snow layers), their view of the workspace, and the table as it starts.
inline void SetUpKernelCell(ColumnRun& r) noexcept
{
    const ColumnCellInput& in = r.in;
    ColumnCell& cell = r.cell;
    cell.soil = &r.soil;
    cell.maxratio = r.soil.maxratio;
    cell.clayLayer = ClayLayer(in.clayDepth, r.ws, r.n);
    cell.clayKsat = in.clayKsat;
    cell.drainageLayer = in.drainageLayer;
    cell.drainDistance = in.drainDistance;
    cell.cellSize = in.cellSize;
    cell.nodata = in.nodata;
    cell.vegetationSwitch = in.vegetationSwitch;
    cell.excessIce = in.excessIce;
    if (in.river != nullptr) {
        r.riverCell = *in.river;
        r.riverCell.fieldCapacity = r.ws.fieldCapacity.data();
        cell.river = &r.riverCell;
        cell.riverActive = true;
        cell.interaction = r.riverCell.interaction;
    }
    if (r.snow != nullptr) {
        cell.snow = r.snow->type;
        cell.a = r.top;
        cell.maxratioSnow = r.snow->type->maxratio;
        cell.dSEeffectiveness = r.snow->dSEeffectiveness;
        cell.dSEeffectivenessSoil = r.snow->dSEeffectivenessSoil;
        cell.drainageDensitySnow = r.snow->drainageDensity;
    }
    r.col = r.ws.View(r.n, r.snowLayers);
    r.col.fieldCapacity = r.ws.fieldCapacity.data();
    r.col.suctionInterval = r.ws.kernel.SuctionIntervals();
    r.col.krelInterval = r.ws.kernel.ConductivityIntervals();
    r.col.lookup = r.ws.kernel.FillLookups(r.soil, r.n, r.ws.thetaRes.data(), r.ws.thetaSat.data());
    if (r.heat != nullptr) r.col.liquid = r.hc.liquid;
    if (r.snow != nullptr) r.col.snowKeep = r.ws.snowKeep.data();
    r.tableHeightM = r.state.groundwaterDistance + r.ws.z[0];
}

// ---------------------------------------------------------- phases of a step

// Dump mode: the start-of-step record, the column as the step finds it and
// what the step before left.
inline void DumpStartOfStep(ColumnRun& r) noexcept
{
    if (r.in.dump == nullptr) return;
    const ColumnCellOutput& out = r.out;
    ColumnDumpRecord& record = *r.in.dump->record;
    KeepStartOfStep(r.ws, r.n, r.snowLayers, r.heat != nullptr ? &r.hc : nullptr, record);
    if (r.snow != nullptr) {
        KeepSnowLevels(*r.snow, r.ws, record.snowLevels);
        record.snowValues[0] = r.upperSnow;
    }
    record.rootLayers = r.lastRoots;
    record.meanSuction = r.lastMeanSuctionM;
    record.inflowRate = r.lastInflowMPerS;
    record.baseflow = out.baseflow;
    const std::size_t layers = std::min(record.transpiration.size(), std::size(out.realTranspiration));
    for (std::size_t i = 0; i < layers; ++i) record.transpiration[i] = out.realTranspiration[i];
    record.heatStepLength = r.heatStepSeconds;
    record.steps = r.steps;
    record.stepLength = r.stepSeconds;
    record.topIndex = r.top;
    record.heatSteps = r.plan.heatSteps;
    record.heatRatio = r.plan.ratio;
    record.surfaceTemperature = r.heat != nullptr ? r.heat->column.tSurface : 0.0;
}

// The step's start: the contents the heat carried by water starts from, the
// saturated zone's water (its change and the base flow give the step's
// recharge), the step's demands and input, the working arrays cleared.
inline void StartStep(ColumnRun& r, StepValues& s) noexcept
{
    ColumnCellWorkspace& ws = r.ws;
    const int n = r.n;
    double* const theta = r.theta;
    if (r.waterHeat) {
        for (int k = -r.snowLayers; k <= n; ++k) ws.thetaStart[k] = theta[k];
    }
    const int startLayer = std::clamp(static_cast<int>(r.state.groundwaterLevel), 1, n);
    s.startTableWaterMm = TableWater(startLayer, r.state.groundwaterDistance + ws.z[0], n, ws.z.data(), theta,
                                     ws.dz.data(), ws.fieldCapacity[startLayer]);
    const double stepsPerModelStep = r.stepsPerModelStep;
    for (int i = 1; i <= r.landuseLayers; ++i) s.demandMm[i] = r.in.landuse[i].potTranspiration / stepsPerModelStep;
    s.evaporationDemandMm = r.in.potEvaporation / stepsPerModelStep;
    s.inputMm = r.waterInputMm / stepsPerModelStep;
    // The surface store holds the water of one sub-interval (surface routing
    // refills it in each); the sealing's direct runoff that of the model
    // step, of which each sub-interval takes its share.
    s.sealingMm = SealingShareMm(r.in) * static_cast<double>(r.in.subIntervals) / stepsPerModelStep;
    ws.ClearStepFluxes(r.top, n);
    // The iteration starts from copies of the contents it makes itself;
    // only a snow pack that settles before it may move the top and leave
    // levels with the copies made here.
    if (r.snow != nullptr) {
        for (int k = r.top; k <= n; ++k) {
            ws.thetaOld[k] = theta[k];
            ws.thetaNew[k] = theta[k];
            ws.result[k] = theta[k];
        }
    }
}

// Surface and pond: the snowmelt share that runs off directly, the tracer
// of the water reaching the surface (before the pond takes it), the pond,
// which first meets the transpiration demand and then holds the input, and
// the top inflow.
inline void SurfaceAndPond(ColumnRun& r, StepValues& s) noexcept
{
    const ColumnCellInput& in = r.in;
    if (in.snowShare && s.inputMm > 0.0) {
        s.snowShareMm = s.inputMm * in.snowRunoffFraction;
        s.inputMm -= s.snowShareMm;
    }
    if (r.tracerCount > 0) {
        uztracer::ColumnTracers& tr = *r.tracers;
        uztracer::SurfaceWater water{s.inputMm,     s.snowShareMm, s.sealingMm, in.ponding, r.state.pond,
                                     in.sealing == SealingGrid::SurfaceStore};
        water.sealingRunsOff = in.sealingRunsOff;
        for (int t = 0; t < r.tracerCount; ++t) {
            uztracer::TracerCellValues& values = tr.values[t];
            // The surface store decays with its input: an amount, or a
            // concentration of the pond's water.
            const double held = tr.specs[t].evaporating ? values.v[0] * (in.ponding ? r.state.pond : 0.0) : values.v[0];
            values.decayed += held - held * tr.specs[t].decay;
            // Without a value of its own the sealing's water has the input's.
            water.sealingValue = tr.sealing != nullptr ? tr.sealing[t] : tr.input[t];
            const uztracer::SurfaceTracerIn came = uztracer::SurfaceInput(values.v[0], tr.specs[t], tr.input[t], water);
            values.surfaceIn += came.input;
            values.sealingIn += came.sealing;
        }
    }
    // The transpiration demand of the land-use layers met from surface
    // water, in the order of the layers.
    const auto serveDemand = [&](double& waterMm) {
        for (int i = 1; i <= r.landuseLayers; ++i) {
            if (!in.landuse[i].present) continue;
            if (s.demandMm[i] < waterMm) {
                s.takenMm[i] += s.demandMm[i];
                waterMm -= s.demandMm[i];
                s.demandMm[i] = 0.0;
            } else {
                s.takenMm[i] += waterMm;
                s.demandMm[i] -= waterMm;
                waterMm = 0.0;
            }
        }
    };
    if (in.ponding) {
        double pondMm = s.snowShareMm + r.state.pond + s.sealingMm;
        serveDemand(pondMm);
        s.inputMm += pondMm;
        r.state.pond = s.inputMm;
        s.snowShareMm = 0.0;
        s.sealingMm = 0.0;
    } else if (in.sealing == SealingGrid::SurfaceStore) {
        serveDemand(s.sealingMm);
        if (!in.sealingRunsOff) {
            s.inputMm += s.sealingMm;
            s.sealingMm = 0.0;
        }
    }
    s.directMPerS = s.snowShareMm / r.rateToMm;
    s.inflowMPerS = s.inputMm / r.rateToMm;
}

// [mm] Pond on a lake cell from which on the macropores take nothing.
inline constexpr double kLakePondWithoutMacropores = 1.0;

// Macropores (not under a snow pack, nor under a lake), then the root uptake
// and the soil evaporation of every land-use layer present.
// An evaporating tracer leaves with the water the roots and the soil
// surface take from layers 1..roots, at the layers' values.
inline void BookEvaporatedTracers(uztracer::ColumnTracers& tr, const ColumnCellWorkspace& ws, int roots,
                                  double D) noexcept
{
    for (int t = 0; t < tr.count; ++t) {
        if (!tr.specs[t].evaporating) continue;
        uztracer::TracerCellValues& values = tr.values[t];
        // Below the table the layers hold one value: the water taken there
        // carries it, whichever layer gives it.
        for (int k = 1; k <= roots; ++k) values.evaporated += values.v[k] * ws.transpiration[k] * D;
        for (int k = 1; ws.evaporation[k] > 0.0 && k <= roots; ++k) {
            values.evaporated += values.v[k] * ws.evaporation[k] * D;
        }
    }
}

inline void RootUptake(ColumnRun& r, StepValues& s) noexcept
{
    const ColumnCellInput& in = r.in;
    ColumnCellWorkspace& ws = r.ws;
    const int n = r.n;
    const double dt = r.stepSeconds;
    const double D = r.rateToMm;
    double* const theta = r.theta;
    const bool packOnTop = r.snow != nullptr && (r.snow->layeredSwitch != 1 || r.upperSnow <= r.snowLayers);
    const bool underLake = (in.lakeSwitch != 0 && in.lakeSwitch != 1) ||
                           (in.lakeSwitch == 1 && in.lakeCell && r.state.pond >= kLakePondWithoutMacropores);
    s.macroporeMm = packOnTop || underLake
                        ? 0.0
                        : MacroporeInfiltration(s.inflowMPerS, r.soil, ws.dz.data(), n, ws.macroCapacity.data(),
                                                ws.thetaSat.data(), D, theta, ws.macroInflow.data());
    const int tableLayer = std::max(1, static_cast<int>(r.state.groundwaterLevel));
    int lastLanduse = 0;
    for (int i = 1; i <= r.landuseLayers; ++i) {
        if (in.landuse[i].present) lastLanduse = i;
    }
    r.rootDepthM = 0.0;
    for (int i = 1; i <= r.landuseLayers; ++i) {
        const LanduseLayerInput& lu = in.landuse[i];
        if (!lu.present) continue;
        RootUptakeInput ri;
        ri.soil = &r.soil;
        ri.n = n;
        ri.rootDist = lu.rootDist;
        ri.hReduDry = lu.hReduDry;
        ri.tReduWet = lu.tReduWet;
        ri.limitReduWet = lu.limitReduWet;
        ri.evaporationDemand = i == lastLanduse ? s.evaporationDemandMm / D : 0.0;
        ri.dt = dt;
        ri.evaporationDepth = in.evaporationDepth;
        ri.vegetationCover = lu.coverage;
        ri.potentialTranspiration = s.demandMm[i] / D;
        ri.compensationLimit = tableLayer;
        ri.dz = ws.dz.data();
        ri.thetaSat = ws.thetaSat.data();
        ri.thetaRes = ws.thetaRes.data();
        ri.theta = theta;
        ri.z = ws.z.data();
        ri.dryContents = &ws.dryContents[static_cast<std::size_t>(i)];
        RootUptakeOutput ro;
        ro.relativeThickness = ws.relativeThickness.data();
        ro.transpiration = ws.transpiration.data();
        ro.evaporation = ws.evaporation.data();
        ro.accumulated = ws.record.data();
        ro.rootShare = ws.rootShare.data();
        double rootDepthM = lu.rootDepth;
        const int roots = DistributeRootUptake(ri, rootDepthM, ro);
        r.lastRoots = roots;
        r.rootDepthM = std::max(r.rootDepthM, rootDepthM);
        const double transpirationMPerS = TakeTranspiration(ws, roots, tableLayer, dt);
        double evaporationMPerS = 0.0;
        for (int k = 1; ws.evaporation[k] > 0.0 && k <= roots; ++k) {
            theta[k] -= dt * ws.evaporation[k] / ws.dz[k];
            evaporationMPerS += ws.evaporation[k];
            s.lowerBound = std::max(s.lowerBound, k);
        }
        if (r.tracerCount > 0) BookEvaporatedTracers(*r.tracers, ws, roots, D);
        s.takenMm[i] += D * transpirationMPerS;
        s.soilEvaporationMm += D * evaporationMPerS;
    }
}

// Base flow from the saturated layers: pushed in (a negative rate) it fills
// the layers from below, drawn it lowers the table.
inline void BaseFlow(ColumnRun& r, StepValues& s) noexcept
{
    ColumnCellWorkspace& ws = r.ws;
    ColumnCellState& state = r.state;
    BaseflowColumn bc;
    bc.n = r.n;
    bc.dt = r.stepSeconds;
    bc.theta = r.theta;
    bc.thetaSat = ws.thetaSat.data();
    bc.dz = ws.dz.data();
    bc.fieldCapacity = ws.fieldCapacity.data();
    bc.inflowBelow = ws.inflowBelow.data();
    bc.draw = ws.draw.data();
    double rateMPerS = r.in.baseflowFromGroundwater
                           ? r.in.groundwaterBaseflow
                           : r.in.baseflowQ0 * BaseflowFactor(state.groundwaterDistance, r.in.inverseRecession) /
                                 (r.stepsPerModelStep * r.rateToMm);
    // The irrigation pump draws its whole amount in the first step.
    const double pumpMPerS = r.pumpMm > 0.0 ? r.pumpMm / r.rateToMm : 0.0;
    const double ownRate = rateMPerS;
    r.pumpMm = 0.0;
    if (pumpMPerS > 0.0) rateMPerS += pumpMPerS;
    s.baseflowMPerS = rateMPerS;
    s.pumpedMPerS = std::max(pumpMPerS, 0.0);
    if (rateMPerS < 0.0) {
        const BaseflowResult pushed = PushBaseflow(bc, rateMPerS, state.thetaInTableLayer);
        state.thetaInTableLayer = pushed.thetaInTableLayer;
        rateMPerS = 0.0;
    }
    const int g = state.groundwaterLevel == 0.0 ? 1 : static_cast<int>(state.groundwaterLevel);
    if (state.groundwaterLevel == 0.0) state.groundwaterLevel = 1.0;
    state.thetaInTableLayer = r.theta[g];
    if (rateMPerS > 0.0) {
        const BaseflowResult drawn = DrawBaseflow(bc, rateMPerS, g, state.thetaInTableLayer);
        state.thetaInTableLayer = drawn.thetaInTableLayer;
        state.groundwaterLevel += drawn.groundwaterLevel - g;
        state.groundwaterLevel = std::min(state.groundwaterLevel, static_cast<double>(r.n));
        s.baseflowMPerS -= drawn.remaining;
        // What the layers above field capacity could not give the pump
        // comes from below it: the fields got the whole amount. So does the
        // groundwater model's base flow: its aquifer has already moved that
        // water (a long step can lower the table out of the column's bottom
        // layer), and a column giving less would leave it made from nothing.
        const double shortfall = r.in.baseflowFromGroundwater
                                     ? drawn.remaining
                                     : std::min(drawn.remaining - std::max(ownRate, 0.0), pumpMPerS);
        if (shortfall > 0.0) {
            s.baseflowMPerS += shortfall - DrawBelowFieldCapacity(bc, shortfall, g, ws.thetaRes.data());
        }
    }
    s.baseflowLayer = g;
    r.out.baseflow += r.rateToMm * (pumpMPerS > 0.0 ? s.baseflowMPerS - pumpMPerS : s.baseflowMPerS);
}

// Heat sub-steps with the macropore water of the step, before the
// iteration (schemes that do not carry heat with the water).
inline void HeatSubStepsBeforeIteration(ColumnRun& r) noexcept
{
    if (r.heat == nullptr || r.waterHeat) return;
    if (r.snowHeat != nullptr) r.snowHeat->a = r.top;
    for (int sub = 0; sub < r.plan.ratio; ++sub) HeatSubStep(r.heat->column, r.n, r.hc, r.heatStepSeconds);
}

// After a settling: level 0 of the stacks cleared, the top index and the
// upper index from the layers holding snow.
inline void TakeSettledPack(ColumnRun& r) noexcept
{
    r.snow->solid[0] = 0.0;
    r.snow->liquid[0] = 0.0;
    r.top = snowlayers::SnowTopIndex(r.snow->solid, r.snowLayers);
    r.upperSnow = r.top + 1 + r.snowLayers;
    r.cell.a = r.top;
}

// Before the iteration the pack releases its water into the top soil
// layers (what does not fit is the step's excess), and each snow layer
// learns what it keeps while the iteration moves water.
inline void SettleSnowBeforeIteration(ColumnRun& r, StepValues& s) noexcept
{
    if (r.snow == nullptr) return;
    const double releasedMm = snowlayers::SettleSnowLayers(r.snowType, r.snow->settle, r.pack);
    s.packExcessMm = snowlayers::FillTopSoilLayers(releasedMm, r.theta, r.ws.thetaSat.data(), r.ws.dz.data(), r.n);
    TakeSettledPack(r);
    snowlayers::SnowLayersKeep(r.snow->settle, r.pack, r.snowLayers, r.top, r.ws.snowKeep.data());
}

// The iteration of the layer kernels over the step, and the river's
// withdrawal booked.
inline void Iterate(ColumnRun& r, StepValues& s) noexcept
{
    ColumnCellWorkspace& ws = r.ws;
    ColumnCellOutput& out = r.out;
    const int n = r.n;
    double* const theta = r.theta;
    for (int k = r.top; k <= n; ++k) {
        ws.thetaOld[k] = theta[k];
        ws.thetaNew[k] = theta[k];
        ws.result[k] = theta[k];
    }
    r.cell.b = s.lowerBound;
    const int drawnLayer = static_cast<int>(r.state.groundwaterLevel);
    r.cell.groundwaterLayer = HoldsSaturatedZone(drawnLayer, n, theta[drawnLayer], ws.fieldCapacity[drawnLayer])
                                  ? drawnLayer
                                  : n + 1;
    r.cell.groundwaterDistance = r.state.groundwaterDistance;
    const IterationOutcome it = IterateStep(r.col, ws.result.data(), r.cell, s.inflowMPerS, r.stepSeconds,
                                            r.in.iteration, ws.kernel, s.drainageMPerS, s.river, r.relaxation);
    out.iterations = it.iterations;
    out.iterationError = it.error;
    out.updates += static_cast<long long>(it.iterations) * n;
    if (it.iterations > kNotedIterations && r.note != nullptr) r.note(r.context, it.iterations, it.error);
    r.lastMeanSuctionM = it.meanSuction;
    r.lastInflowMPerS = s.inflowMPerS;
    s.drawnLayer = drawnLayer;
    // The record keeps the sub-interval's mean rate: each of the S equal
    // internal steps adds its share.
    if (r.cell.river != nullptr) BookRiverWithdrawal(r.riverCell, s.river.in / r.steps);
    // Under a snow pack the input enters the pack's top layer, which may
    // not take it all (a large input on a thin pack).
    if (r.snow != nullptr && r.top < 0) s.packRefusedMm = std::max(0.0, (s.inflowMPerS + ws.q[r.top]) * r.rateToMm);
    s.topFluxMPerS = ws.q[r.top];
    s.packInIteration = r.snow != nullptr && r.top != 0;
}

// Heat carried by water: the sub-steps after the iteration, with the step's
// matrix fluxes and macropore water (upwind). Each sub-step takes the heat
// capacities of the water it starts with, the contents moving from the
// step's start to its end in equal parts, so that the heat the water
// carries is conserved.
inline void HeatSubStepsWithWater(ColumnRun& r) noexcept
{
    if (!r.waterHeat) return;
    if (r.snowHeat != nullptr) r.snowHeat->a = r.top;
    ColumnCellWorkspace& ws = r.ws;
    const int n = r.n;
    const int m = r.snowLayers;
    const double* const theta = r.theta;
    r.hc.theta = ws.thetaHeat.data();
    for (int sub = 0; sub < r.plan.ratio; ++sub) {
        const double share = static_cast<double>(sub) / r.plan.ratio;
        for (int k = -m; k <= n; ++k) {
            const double start = ws.thetaStart[k];
            // A snow layer that came or went in the step (no content) takes its end.
            ws.thetaHeat[k] = start < 0.0 || theta[k] < 0.0 ? theta[k] : start + share * (theta[k] - start);
        }
        r.out.heatConducted += HeatSubStep(r.heat->column, n, r.hc, r.heatStepSeconds);
    }
    r.hc.theta = theta;
}

// After the iteration all the pack releases is excess; its lateral outflow
// (of the layers the iteration moved) runs off directly, or into the pond.
inline void SettleSnowAfterIteration(ColumnRun& r, StepValues& s) noexcept
{
    if (r.snow == nullptr) return;
    ColumnCellOutput& out = r.out;
    double lateralMPerS = 0.0;
    for (int k = r.cell.a + 1; k <= 0; ++k) lateralMPerS += r.ws.interflow[k];
    s.packExcessMm += snowlayers::SettleSnowLayers(r.snowType, r.snow->settle, r.pack);
    TakeSettledPack(r);
    if (r.in.ponding) {
        s.packLateralMm = r.rateToMm * lateralMPerS;
        s.directMPerS = 0.0;
    } else {
        s.directMPerS += lateralMPerS;
    }
    if (s.packExcessMm > 0.0) {
        out.snowPackExcess += s.packExcessMm;
        if (r.ws.q[0] >= 0.0) out.snowRunoff += s.packExcessMm;
    }
    out.packOutflow += s.directMPerS * r.rateToMm;
}

// Dump mode: the checks of the step; a step that fails them hands its
// record on, then the column is repaired when asked for.
inline void DumpChecks(ColumnRun& r, int step) noexcept
{
    if (r.in.dump == nullptr) return;
    const ColumnCellInput::DumpHook& dump = *r.in.dump;
    ColumnDumpRecord& record = *dump.record;
    ColumnDumpCheck check;
    check.m = r.snowLayers;
    check.n = r.n;
    check.top = r.top;
    check.theta = r.theta;
    check.thetaSat = r.ws.thetaSat.data();
    check.baseflow = &r.out.baseflow;
    if (r.heat != nullptr) {
        const HeatColumnInput& hi = r.heat->column;
        check.T = r.hc.T;
        check.P = record.heat[ColumnDumpRecord::kTemperature].data() + LayerZero(record, r.n);
        check.nfSurface = hi.nFactor * hi.tSurface;
        check.nfAir = hi.nFactor * hi.tAir;
    }
    const ColumnDumpTags tags = TestColumnForDump(check);
    if (!tags.Any()) return;
    record.step = step;
    record.tags = tags;
    KeepCurrent(r.ws, r.n, r.snowLayers, r.heat != nullptr ? &r.hc : nullptr, record);
    if (r.snow != nullptr) KeepSnowLevels(*r.snow, r.ws, record.currentSnow);
    record.currentSurfaceTemperature = record.surfaceTemperature;
    dump.found(dump.context, record);
    if (dump.repair) RepairColumn(check, tags);
}

// The groundwater table: it fell with the base flow drawn, it rises through
// the layers the step saturated; then the flux across it.
inline void TableAndCoupling(ColumnRun& r, StepValues& s) noexcept
{
    ColumnCellWorkspace& ws = r.ws;
    ColumnCellState& state = r.state;
    const int n = r.n;
    double* const theta = r.theta;
    double interflowMPerS = 0.0;
    for (int k = 1; k <= n; ++k) interflowMPerS += ws.interflow[k];
    s.interflowMPerS = interflowMPerS;
    const int tableNow = RaisedTableLayer(s.drawnLayer, n, theta, ws.thetaSat.data());
    if (tableNow != s.drawnLayer) {
        state.groundwaterLevel = tableNow;
        state.thetaInTableLayer = theta[tableNow];
    }
    const double levelNow = state.groundwaterLevel;
    const double oldHeightM = state.groundwaterDistance + ws.z[0];
    const int gNow = static_cast<int>(levelNow);
    TableInput ti;
    ti.g = gNow;
    ti.groundwaterLevel = levelNow;
    ti.z = ws.z.data();
    ti.theta = theta;
    ti.thetaSat = ws.thetaSat.data();
    ti.dz = ws.dz.data();
    ti.fieldCapacity = ws.fieldCapacity[gNow];
    ti.G = state.thetaInTableLayer;
    ti.outflow = ws.q[gNow - 1] + ws.transpiration[gNow] + ws.evaporation[gNow] + ws.interflow[gNow] -
                 ws.riverIn[gNow];
    if (r.cell.river != nullptr) ti.outflow += ws.riverOut[gNow];
    ti.dt = r.stepSeconds;
    const TableResult table = TableHeight(ti);
    state.thetaInTableLayer = table.G;
    r.previousTableHeightM = oldHeightM;
    r.tableHeightM = table.height;
    r.tableLayer = s.baseflowLayer;
    state.groundwaterDistance = r.tableHeightM - ws.z[0];
    GroundwaterCouplingInput gc;
    gc.newHeight = r.tableHeightM;
    gc.newLayer = gNow;
    gc.oldLayer = s.baseflowLayer;
    gc.startWater = s.startTableWaterMm;
    gc.n = n;
    gc.s = r.rateToMm;
    gc.baseflow = s.baseflowMPerS;
    gc.z = ws.z.data();
    gc.theta = theta;
    gc.dz = ws.dz.data();
    gc.fieldCapacity = ws.fieldCapacity.data();
    gc.surfaceDistribution = ws.inflowBelow.data();
    gc.q = ws.q.data();
    gc.river = s.river;
    gc.riverActive = r.cell.river != nullptr;
    s.rechargeMm = GroundwaterCouplingFlux(gc);
}

// The surface water of the step: infiltration, infiltration excess and
// direct runoff, the pond after the step, then the tracers moved with the
// step's fluxes.
inline void SurfaceRunoff(ColumnRun& r, StepValues& s) noexcept
{
    const ColumnCellInput& in = r.in;
    ColumnCellWorkspace& ws = r.ws;
    SurfaceInput si;
    si.q0 = ws.q[0];
    // Under snow the soil takes what leaves the pack's bottom: of the pack the
    // iteration ran under, which the heat the water carries may melt out after
    // it (all it held, the input it took included, then ran off as its excess).
    si.w = s.packInIteration ? -ws.q[0] : s.inflowMPerS;
    si.rx = s.directMPerS;
    si.D = r.rateToMm;
    si.ponding = in.ponding;
    si.pond = r.state.pond;
    si.macropore = s.macroporeMm;
    si.p0 = ws.inflowBelow[0];
    s.split = SplitSurfaceWater(si);
    // What the pack's top did not take runs off as excess.
    if (s.packRefusedMm > 0.0 && !in.ponding) {
        s.split.excess += s.packRefusedMm;
        s.split.directRate += s.packRefusedMm / r.rateToMm;
    }
    s.directRunoffMPerS = s.split.directRate;
    // The tracers spill with the water: their share of the surface water
    // the overflow came from.
    double spilledFromMm = r.state.pond;
    if (in.ponding) {
        // The pond holds the input, which the column's top takes: under a
        // snow pack the pack's top, and what leaves the pack's bottom into
        // the soil is no longer the pond's.
        const PondResult pond = PondAfterStep(r.state.pond, in.maxPond, s.macroporeMm, ws.inflowBelow[0],
                                              s.inflowMPerS, s.topFluxMPerS, s.packLateralMm, r.rateToMm);
        r.state.pond = pond.pond;
        s.directRunoffMPerS = pond.directRate;
        if (pond.overflow) s.split.excess = 0.0;
        spilledFromMm = pond.spilledFrom;
    }
    if (r.tracerCount > 0) {
        MoveTracers(*r.tracers, ws, r.n, s.baseflowLayer, r.steps - r.step + 1, r.stepSeconds, r.rateToMm,
                    s.split.directRate,
                    s.interflowMPerS, s.pumpedMPerS, in.ponding, spilledFromMm, in.maxPond);
    }
    // The sealing water left at the surface runs off directly, with its
    // tracers.
    if (s.sealingMm != 0.0) {
        if (r.tracerCount > 0 && r.tracers->sealing != nullptr) {
            uztracer::ColumnTracers& tr = *r.tracers;
            for (int t = 0; t < r.tracerCount; ++t) {
                tr.directRunoff[t] = uztracer::WithSealingWater(tr.directRunoff[t], tr.specs[t], s.sealingMm,
                                                                tr.sealing[t], s.directRunoffMPerS, r.rateToMm);
                tr.values[t].sealingIn += s.sealingMm * tr.sealing[t];
            }
        }
        s.directRunoffMPerS += s.sealingMm / r.rateToMm;
    }
}

// The root zone's mean content and suction, the profile's water and the
// root depth after the last step (those of the steps before are not kept).
inline void RootZoneAndProfile(ColumnRun& r) noexcept
{
    ColumnCellWorkspace& ws = r.ws;
    ColumnCellOutput& out = r.out;
    const int n = r.n;
    const double rootDepthM = r.rootDepthM;
    const ProfileIntegrals p =
        IntegrateRootZoneAndProfile(ws.dz.data(), n, r.theta, ws.thetaSat.data(), rootDepthM, r.in.nodata);
    out.rootZoneTheta = rootDepthM > 0.0 ? p.rootWater / rootDepthM : r.theta[1];
    out.rootZoneSuction = r.soil.PsiFromTheta(1, p.rootSaturation, -1.0, -1.0, ws.rootZoneInterval);
    out.profileWater = 1000.0 * p.profileWater;
    out.rootDepth = 1000.0 * rootDepthM;
}

// The step's amounts added to the sub-interval's.
inline void BookStep(ColumnRun& r, const StepValues& s) noexcept
{
    ColumnCellOutput& out = r.out;
    const double D = r.rateToMm;
    double transpirationMm = s.soilEvaporationMm;
    for (int i = 1; i <= r.landuseLayers; ++i) {
        if (!r.in.landuse[i].present) continue;
        out.realTranspiration[i] += s.takenMm[i];
        transpirationMm += s.takenMm[i];
    }
    out.realTranspiration[0] += transpirationMm;
    out.drainage += D * s.drainageMPerS;
    out.riverInfiltration += D * s.river.in;
    out.riverExfiltration += D * s.river.out;
    out.directflow += D * s.directRunoffMPerS;
    out.interflow += D * s.interflowMPerS;
    out.macropore += s.macroporeMm;
    out.recharge += s.rechargeMm;
    if (s.rechargeMm >= 0.0) {
        out.percolation += s.rechargeMm;
    } else {
        out.capillaryRise += s.rechargeMm;
    }
    out.realEvaporation += s.soilEvaporationMm;
    out.infiltrationExcess += s.split.excess;
    out.totalInfiltration += s.split.infiltration;
}

// Thaw of excess ice into the room the step's interflow left, the melt
// staying water of its layer; a snow pack sinks with the ground.
inline void ThawExcessIce(ColumnRun& r) noexcept
{
    if (r.in.excessIce == nullptr) return;
    ColumnCellWorkspace& ws = r.ws;
    const double packBaseM = ws.z[0];
    const excessice::ThawColumn c{.layers = r.n, .unitDivisor = r.rateToMm, .interflow = ws.interflow.data(),
                                  .entryThickness = r.soil.thickness.data(), .soilThetaSat = r.soil.theta_sat.data(),
                                  .soilThetaRes = r.soil.theta_res.data(), .arcVegSoil = r.soil.isArcVegType,
                                  .nodata = r.in.nodata, .factor = r.in.excessIce, .dz = ws.dz.data(),
                                  .theta = r.theta, .thetaSat = ws.thetaSat.data(), .thetaRes = ws.thetaRes.data(),
                                  .heights = ws.z.data(), .heightsStack = r.in.heightsStack};
    if (!excessice::Thaw(c)) return;
    // The layers' ranges may have changed with their ice: the steps left
    // take the field capacities and lookups of the new ones.
    ws.HoistFieldCapacity(r.soil, r.n);
    r.col.lookup = ws.kernel.FillLookups(r.soil, r.n, ws.thetaRes.data(), ws.thetaSat.data());
    r.out.groundMoved = true;
    if (r.snow != nullptr) {
        const double groundM = ws.z[0];
        ws.z[0] = packBaseM;
        if (snowlayers::LowerPackOntoGround(ws.z.data() - r.snowLayers, r.snowLayers, groundM) == 0.0) {
            ws.z[0] = groundM;
        }
    }
    if (ws.z[0] < r.tableHeightM) r.state.groundwaterDistance = 0.0;
}

// ---------------------------------------------------------- end of the cell

// The pack's indices, the storage coefficient of the table layer, the ratio
// of real to potential transpiration; with heat transfer the thaw depth,
// the frozen soil below the table and whether the bottom is frozen.
inline void FinishCell(ColumnRun& r) noexcept
{
    const ColumnCellWorkspace& ws = r.ws;
    ColumnCellOutput& out = r.out;
    const int n = r.n;
    out.snowTop = r.top;
    out.upperIndexSnow = r.upperSnow;
    const int g = std::clamp(static_cast<int>(r.state.groundwaterLevel), 1, n);
    const double fcStart = ws.fieldCapacity[std::clamp(r.tableLayer, 1, n)];
    out.storageCoefficient = r.tableHeightM < r.previousTableHeightM
                                 ? std::max(kMinStorageCoefficient, ws.thetaSat[g] - fcStart)
                                 : std::max(kMinStorageCoefficient, ws.thetaSat[g] - r.theta[g]);
    double potentialMm = 0.0;
    double realMm = 0.0;
    for (int i = 1; i <= r.landuseLayers; ++i) {
        potentialMm += r.in.landuse[i].potTranspiration;
        realMm += out.realTranspiration[i];
    }
    out.etr2etp = potentialMm > 0.0 ? std::min(1.0, realMm / potentialMm) : 1.0;

    if (r.heat == nullptr) return;
    const HeatCellInput& heat = *r.heat;
    const HeatColumnInput& hi = heat.column;
    const double* T = r.hc.T;
    out.thawDepth = ThawDepth(n, T, ws.z.data(), ws.dz.data(), heat.thresholds, hi.tBottom);
    if (heat.groundwaterModel) {
        out.frozenBelowTable = FrozenLengthBelowTable(n, T, ws.z.data(), ws.dz.data(), heat.thresholds,
                                                      hi.nFactor * hi.tSurface, hi.tBottom,
                                                      ws.z[0] + r.state.groundwaterDistance);
    }
    out.bottomFrozen = T[n] <= heat.thresholds[n];
}

}  // namespace

void SolveCellColumn(const ColumnCellInput& in, ColumnCellState& state, ColumnCellWorkspace& ws,
                     ColumnCellOutput& out, IterationNote note, void* context) noexcept
{
    ColumnRun run(in, state, ws, out, note, context);
    const int heatSteps = SetUpHeatAndSnow(run);
    PlanSteps(run, WaterStepCount(run), heatSteps);
    SetUpKernelCell(run);
    for (int step = 1; step <= run.steps; ++step) {
        run.step = step;
        StepValues s;
        DumpStartOfStep(run);
        StartStep(run, s);
        SurfaceAndPond(run, s);
        RootUptake(run, s);
        BaseFlow(run, s);
        HeatSubStepsBeforeIteration(run);
        SettleSnowBeforeIteration(run, s);
        Iterate(run, s);
        HeatSubStepsWithWater(run);
        SettleSnowAfterIteration(run, s);
        DumpChecks(run, step);
        TableAndCoupling(run, s);
        SurfaceRunoff(run, s);
        if (step == run.steps) RootZoneAndProfile(run);
        BookStep(run, s);
        ThawExcessIce(run);
    }
    FinishCell(run);
}

}  // namespace unsatkernels
