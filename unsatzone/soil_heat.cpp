/*
 * Reads the heat-transfer settings, owns or binds the temperature, liquid-share and thaw-depth
 * grids, and hands them to the column solver; the physics itself is in the kernels it calls. The
 * section read comes first, because its switch decides whether most later calls do anything. Grids
 * are then registered, the liquid-share stack is possibly rebuilt for snow, and the soil table is
 * completed before the solver binding copies pointers and builds caches from them. A newly made
 * temperature stack stays pending until the first step, or the pre-SpinUp, gives it a start
 * profile. The pre-SpinUp accumulates air temperatures over a separate pass and turns them into
 * that profile.
 */
#include "unsatzone/soil_heat.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "frame/checked_name_code.h"
#include "frame/checked_read.h"
#include "frame/control_file.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "tables/landuse_table.h"
#include "tables/soil_table.h"
#include "unsatzone/initial_profiles.h"
#include "unsatzone/prespinup_kernels.h"
#include "unsatzone/soil_grid_files.h"
#include "unsatzone/soil_thermal_completion.h"

namespace {

constexpr const char* kLowerBoundaryTemperature = "T_Lower_Boundary_Condition";
constexpr const char* kLowerBoundaryHeatFlux = "HeatFlux_Lower_Boundary_Condition";
// The key of the stack in the grid table. The name of its file comes separately from the control
// file, so users can rename the file without breaking the lookups by this key.
constexpr const char* kSoilLiquidShareStack = "Soil_SE_Stack";
constexpr const char* kThawDepth = gridname::kThawDepthTMod;
constexpr const char* kFrozenSoilInGroundwater = gridname::kFrozenSoilInGroundwater;
constexpr const char* kColmationFrozen = "gw_1_colmation_frozen";
constexpr const char* kColmationUnfrozen = "gw_1_colmation_unfrozen";
constexpr const char* kColmation = gridname::kGwKolmation;

constexpr const char* kFreezingDegreeDays = "FreezingDegreeDays";
constexpr const char* kThawingDegreeDays = "thawingDegreeDays";
constexpr const char* kDailyTemperature = "DailyTemperature";
constexpr const char* kAnnualTemperature = "AnnualTemperature";

// The pre-SpinUp's own wording of a full grid table (with "memory").
constexpr FreeEntryRule kPreSpinUpEntry{
    .by = FreeEntryBy::GridName, .text = "no more free grids in memory, (max. ", .tail = ")!"};

// The doubles of "[heat_transfer]" after the method and the two unused ints,
// each with its domain: what the solver divides by (capacities, densities,
// conductivities of the dry soil, water and ice, latent heat, steps) above
// 0, a conductivity floor and the n-factors not below 0, the saturation of
// the statistic a fraction; temperatures and the lapse rate any finite
// value.
struct HeatValue {
    const char* label;
    // A pointer to member, so that one loop in ReadSection can read and check a row and store it
    // in its own parameter.
    double HeatTransferParameters::*field;
    ValueDomain domain;
};
// The order of the rows is the order in which the values are read. Exchanging two rows would put
// each value into the other's parameter, and a new row needs both a larger array size and a new
// value at that place in the section.
constexpr std::array<HeatValue, 19> kHeatValues = {{
    {" dTModLowBoundBase ", &HeatTransferParameters::dTModLowBoundBase, ValueDomain::Finite()},
    {" dTModLapseRate ", &HeatTransferParameters::dTModLapseRate, ValueDomain::Finite()},
    {" dTModCDrySoil ", &HeatTransferParameters::dTModCDrySoil, ValueDomain::Positive()},
    {" dTModRhoDrySoil ", &HeatTransferParameters::dTModRhoDrySoil, ValueDomain::Positive()},
    {" dTModLamDrySoil ", &HeatTransferParameters::dTModLamDrySoil, ValueDomain::Positive()},
    {" dTModKmin ", &HeatTransferParameters::dTModKmin, ValueDomain::NotNegative()},
    {" dTModLamWat ", &HeatTransferParameters::dTModLamWat, ValueDomain::Positive()},
    {" dTModLamIce ", &HeatTransferParameters::dTModLamIce, ValueDomain::Positive()},
    {" dTModCWater ", &HeatTransferParameters::dTModCWater, ValueDomain::Positive()},
    {" dTModCIce20 ", &HeatTransferParameters::dTModCIce20, ValueDomain::Positive()},
    {" dTModCIce0 ", &HeatTransferParameters::dTModCIce0, ValueDomain::Positive()},
    {" dTModLatHeat ", &HeatTransferParameters::dTModLatHeat, ValueDomain::Positive()},
    {" dTModRhoWater ", &HeatTransferParameters::dTModRhoWater, ValueDomain::Positive()},
    {" dTModFactor ", &HeatTransferParameters::dTModFactor, ValueDomain::Positive()},
    {" dTModSEForStat ", &HeatTransferParameters::dTModSEForStat, ValueDomain::Fraction()},
    {" dTModShortestStep ", &HeatTransferParameters::dTModShortestStep, ValueDomain::Positive()},
    {" dTModLongestStep ", &HeatTransferParameters::dTModLongestStep, ValueDomain::Positive()},
    {" dTModNFactorFreezing ", &HeatTransferParameters::dTModNFactorFreezing, ValueDomain::NotNegative()},
    {" dTModNFactorThawing ", &HeatTransferParameters::dTModNFactorThawing, ValueDomain::NotNegative()},
}};

}  // namespace

// Maps the whole number line onto four cases, so no number is rejected: -3 and 0 give Unwritten, 1
// and 10 Explicit, 11 Implicit, 12 and 40 ImplicitWithFlow.
HeatTransferMethod HeatTransferMethodOf(int number) noexcept
{
    if (number <= 0) return HeatTransferMethod::Unwritten;
    if (number < 11) return HeatTransferMethod::Explicit;
    if (number == 11) return HeatTransferMethod::Implicit;
    return HeatTransferMethod::ImplicitWithFlow;
}

// Gives one representative number per method, not the number that was read: a 7 in the control
// file became Explicit and reaches the kernels as 1, a 40 comes back as 12.
int KernelMethodNumber(HeatTransferMethod method) noexcept
{
    switch (method) {
        case HeatTransferMethod::Unwritten: return 0;
        case HeatTransferMethod::Explicit: return 1;
        case HeatTransferMethod::Implicit: return 11;
        case HeatTransferMethod::ImplicitWithFlow: return 12;
    }
    // Reached only by a value outside the enumerators, which is then treated like Unwritten.
    return 0;
}

// ------------------------------------------------------------ start-up

void SoilHeat::ReadSection()
{
    HeatTransferParameters& p = parameters_;
    if (!model_.SeekSection("[heat_transfer]", SectionLookup::Optional)) return;
    model_.ReadChecked(p.heatSwitch, "", ValueDomain::WholeNumber(), "switch");
    // With the switch at 0 or below, the rest of the section is left unread, so its values are not
    // checked and need not be there.
    if (!p.IsOn()) return;
    int method = 0;
    model_.ReadChecked(method, " method of heat transfer modelling ", ValueDomain::WholeNumber());
    p.method = HeatTransferMethodOf(method);
    int unused = 0;
    // These two reads keep the position in step: without them the first value of kHeatValues would
    // be taken from here.
    model_.ReadChecked(unused, "", ValueDomain::WholeNumber());
    model_.ReadChecked(unused, "", ValueDomain::WholeNumber());
    for (const HeatValue& v : kHeatValues) model_.ReadChecked(p.*v.field, v.label, v.domain);
    // Each step length has passed its own domain check by now; this one compares the pair, which
    // is possible only after both have been read.
    CheckedOrder(model_.GetLog(), err::kControlValue,
                 {model_.GetControlFile().ControlPlaceFile(), model_.GetControlFile().CurrentSection()},
                 "dTModShortestStep", p.dTModShortestStep, "dTModLongestStep", p.dTModLongestStep);
    model_.ReadValue("%s", p.temperaturePointFile, "Name of the temperature-file for the control point location in ");
    // Done once, right after the read; a second call would put the directory in front again.
    PrependDirectory(settings_.outputDirectory, p.temperaturePointFile);
    std::string rest;
    ReadNameAndCode(model_.GetControlFile(), model_.GetLog(), p.thawDepthStatistic.name, p.thawDepthStatistic.code,
                    ValueDomain::WholeNumber(), "name of the temperstatfiles in ", model_.GetModuleName(), rest);
    model_.ReadValue("%s", p.temperatureStack.name, "name of the temper-stacks in ");
    model_.ReadChecked(p.temperatureStack.code, "Writecode temper in ", ValueDomain::WholeNumber());
    model_.ReadValue("%s", p.thawDepthGrid.name, "name of the thawdepth-grid (heat-tr.mod.) in ");
    model_.ReadChecked(p.thawDepthGrid.code, "Writecode thawdepth (heat-tr.mod.) in ", ValueDomain::WholeNumber());
    model_.ReadValue("%s", p.saturationStack.name, "name of the SE-stack (heat-tr.mod.) in ");
    model_.ReadChecked(p.saturationStack.code, "Writecode SE-stack (heat-tr.mod.) in ", ValueDomain::WholeNumber());
}

// Has to follow ReadSection, as it serves only the case with heat transfer off. If one of the
// three snow grids is absent, it returns before touching the control file: the thaw-depth pointer
// stays null and the conductivity keeps its default of 1e-9.
void SoilHeat::ReadPermafrost()
{
    if (IsActive()) return;
    const int thawDepth = model_.FindGrid(gridname::kPermafrostThawDepth, false);
    // Indices of 0 and below mean that the grid was not found, a convention used throughout this
    // component.
    if (thawDepth <= 0 || model_.FindGrid(gridname::kSnowFreeDaysGrid, false) <= 0 ||
        model_.FindGrid(gridname::kThawCoeffPermaFrost, false) <= 0) {
        return;
    }
    // Set before the section is read, so a non-null pointer goes together with a conductivity
    // taken from "[permafrost]".
    permafrostThawDepth_ = (*model_.GetGridTable())[thawDepth].data;
    model_.OpenControlFile();
    model_.SeekSection("[permafrost]", SectionLookup::Required);
    // The snow model's values of the section, read past.
    int ignoredInt = 0;
    double ignoredDouble = 0.0;
    std::string ignoredWord;
    std::string rest;
    model_.ReadChecked(ignoredInt, "", ValueDomain::WholeNumber());
    model_.ReadChecked(ignoredDouble, "", ValueDomain::Finite());
    model_.ReadChecked(ignoredDouble, "", ValueDomain::Finite());
    // The snow model's thaw-depth statistics line: a line without a name
    // or a number fails with an empty label, as it always did here.
    ControlFile& file = model_.GetControlFile();
    // Read as a double so that a fraction such as 2.5 can be seen by the whole-number check below;
    // an int would lose it. The checked value itself is not kept.
    double code = 0.0;
    if (!file.ReadWord(ignoredWord) || file.ScanNumber(code) != 1) {
        ControlFileError(model_.GetLog(), "", model_.GetModuleName());
    }
    // Moves past whatever follows the code on the line, so that the next read starts at the
    // conductivity.
    file.SkipRestOfLine(rest);
    const std::string place = file.ControlPlaceFile();
    CheckedWhole<int>(model_.GetLog(), err::kControlValue, {place, "[permafrost]"}, "thaw depth statistics code", code,
                      ValueDomain::WholeNumber());
    model_.ReadChecked(reducedKsat_, "reduced k_sat (in m/s)", ValueDomain::NotNegative());
    model_.CloseControlFile();
}

double** SoilHeat::OptionalGrid(const std::string& name) const
{
    const int index = model_.FindGrid(name, false);
    return index > 0 ? (*model_.GetGridTable())[index].data : nullptr;
}

// Stores raw pointers into the grid table. The air temperature has to exist; the two
// lower-boundary grids may be absent, and a null pointer then tells RegisterState to make the
// temperature grid, or the solver and the pre-SpinUp that no heat flux is given.
void SoilHeat::BindGrids(bool groundwaterGrids)
{
    if (!IsActive()) return;
    GridTable& table = *model_.GetGridTable();
    grids_.airTemperature = table[model_.RequireGrid(inputname::kTemperature)].data;
    grids_.lowerBoundary = OptionalGrid(kLowerBoundaryTemperature);
    grids_.heatFlux = OptionalGrid(kLowerBoundaryHeatFlux);
    if (!groundwaterGrids) return;
    grids_.colmationFrozen = OptionalGrid(kColmationFrozen);
    grids_.colmationUnfrozen = OptionalGrid(kColmationUnfrozen);
    // The current colmation is required only when both limits, frozen and unfrozen, exist. With
    // just one of them the run goes on and this pointer stays null.
    if (grids_.colmationFrozen != nullptr && grids_.colmationUnfrozen != nullptr) {
        grids_.colmation = table[model_.RequireGrid(std::string(kColmation) + "1")].data;
    }
}

const NamedOutput* SoilHeat::ThawDepthStatistic() const
{
    return IsActive() ? &parameters_.thawDepthStatistic : nullptr;
}

// Chooses between a continued and a cold start. With readState the stack comes from its files and
// no start profile is due; otherwise it is made here and marked as pending. Must follow BindGrids,
// whose result shows whether the lower boundary was supplied.
void SoilHeat::RegisterState(bool readState, const SoilCells& cells, int layers, double** ground,
                             std::vector<GridFileUse>& inputs)
{
    if (!IsActive()) return;
    const HeatTransferParameters& p = parameters_;
    if (grids_.lowerBoundary == nullptr) {
        // Nodata inside the domain too, until FinishLowerBoundary computes the values. On a cold
        // start that call has to come before StartStep, which passes this grid to the start
        // profile.
        grids_.lowerBoundary = model_.OwnGrid({kLowerBoundaryTemperature, kLowerBoundaryTemperature, 0},
                                              {.inside = cells.nodata, .outside = cells.nodata, .mask = {}}, kSoilGridEntry)
                                   .data;
        // Marks the grid as this component's own, so that FinishLowerBoundary never overwrites a
        // lower boundary supplied as input.
        grids_.lowerBoundaryMade = true;
        // The values need the ground elevation: read now, computed later.
        if (readState) FinishLowerBoundary(cells, ground);
    }
    if (readState) {
        StateGridFiles files(model_, inputs, settings_.initialStateDirectory);
        grids_.temperature = files.Stack(p.temperatureStack, gridname::kSoilTemperatureStack, layers);
        return;
    }
    grids_.temperature = model_.OwnStack({p.temperatureStack.name, gridname::kSoilTemperatureStack,
                                          p.temperatureStack.code},
                                         layers, {}, kSoilGridEntry)
                             .stack;
    profilePending_ = true;
}

// A linear function of elevation: with the default base of 12 and lapse rate of -0.007, a cell at
// 1000 m gets 12 - 7 = 5 deg C. Does nothing for a supplied grid.
void SoilHeat::FinishLowerBoundary(const SoilCells& cells, double** ground)
{
    if (!IsActive() || !grids_.lowerBoundaryMade) return;
    double** grid = grids_.lowerBoundary;
    const double base = parameters_.dTModLowBoundBase;
    const double lapseRate = parameters_.dTModLapseRate;
    ForGridCells(cells.nrows, cells.ncols, [&](int row, int column) {
        grid[row][column] = cells.Contains(row, column) ? base + lapseRate * ground[row][column] : cells.nodata;
    });
    char name[64];
    // The precision pads the rank to at least three digits, so process 7 writes a name ending in
    // "_007" and processes do not share a file name.
    std::snprintf(name, sizeof name, "%s_%.03d", kLowerBoundaryTemperature, cells.processRank);
    model_.WriteGridSimple(name, grid, settings_.writeAsciiGrids, settings_.writeDoubleGrids,
                           settings_.writeNetcdfGrids);
}

void SoilHeat::RegisterLiquidShare(const SoilCells& cells, int layers)
{
    if (!IsActive()) return;
    const NamedOutput& file = parameters_.saturationStack;
    const OwnedGrid stack = model_.OwnStack({file.name, kSoilLiquidShareStack, file.code}, layers, {}, kSoilGridEntry);
    grids_.liquidShare = stack.stack;
    // Kept so that ExtendLiquidShareForSnow can release exactly this entry.
    grids_.liquidShareIndex = stack.index;
    // A fully glacierized cell keeps the shares of its last computed step,
    // so do those the yearly glacier update glacierizes fully: a continued
    // run takes them as the former part left them (carried_state.bin).
    (*model_.GetGridTable())[stack.index].carried = true;
    // Fills the two-dimensional grid of the entry, not the levels of the stack, which OwnStack set
    // up.
    FillDomain(stack.data, cells.nrows, cells.ncols, 0.0, cells.nodata,
               [&cells](int row, int column) { return cells.Contains(row, column); });
}

// A stack is not resized but released and registered again. With 30 soil layers and 3 snow layers
// it is made for 33 layers, the snow in levels 31 to 33. Pointers taken earlier from LiquidShare()
// no longer belong to the registered stack, so this must run before BindSolver copies the pointer.
void SoilHeat::ExtendLiquidShareForSnow(const SoilCells& cells, int layers, int snowLayers)
{
    if (!IsActive() || grids_.liquidShareIndex <= 0 || snowLayers <= 0) return;
    model_.ReleaseOwnGrid(grids_.liquidShareIndex);
    // Cleared before the new registration, so that no member refers to the released stack in
    // between.
    grids_.liquidShare = nullptr;
    grids_.liquidShareIndex = 0;
    RegisterLiquidShare(cells, layers + snowLayers);
}

// Reads the heads at the top and bottom levels, so they must already hold their elevations when
// groundwater grids are in use.
void SoilHeat::RegisterOutputGrids(const SoilCells& cells, int layers, double*** heads, bool groundwaterGrids)
{
    if (!IsActive()) return;
    const GridFill domain{.inside = 0.0, .outside = cells.nodata, .mask = DomainMask(cells)};
    const auto inDomain = [&cells](int row, int column) { return cells.Contains(row, column); };
    if (groundwaterGrids) {
        double** frozen =
            model_.OwnGrid({kFrozenSoilInGroundwater, kFrozenSoilInGroundwater, 0}, domain, kSoilGridEntry).data;
        ForMaskedCells(cells.nrows, cells.ncols, inDomain, [&](int row, int column) {
            const double* h = heads[row][column];
            // Top level minus bottom level: heads of 500 m and 490 m give a start value of 10 m.
            // Cells outside the domain keep nodata.
            frozen[row][column] = h[0] - h[layers];
        });
        grids_.frozenInGroundwater = frozen;
    }
    const NamedOutput& file = parameters_.thawDepthGrid;
    const OwnedGrid thaw = model_.OwnGrid({file.name, kThawDepth, file.code}, domain, kSoilGridEntry);
    grids_.thawDepth = thaw.data;
    // Kept on fully glacierized cells as the liquid shares.
    (*model_.GetGridTable())[thaw.index].carried = true;
}

// Must run before BindSolver, which derives its thermal caches and thaw thresholds from the same
// table.
void SoilHeat::CompleteSoilTable(SoilTableEntry* soils, int entries) const
{
    if (!IsActive() || soils == nullptr) return;
    CompleteSoilThermalValues(soils, entries, parameters_);
}

// ------------------------------------------------------------ the step

void SoilHeat::StartStep(const Columns& columns)
{
    if (!IsActive() || !profilePending_) return;
    const SoilCells& cells = columns.cells;
    GridTable& table = *model_.GetGridTable();
    InitialTemperatureGrids g;
    g.nrows = cells.nrows;
    g.ncols = cells.ncols;
    g.layers = columns.layers;
    g.nodata = cells.nodata;
    // Declared at this level because the extents handed on may refer to it; it has to outlive the
    // call that builds the profile.
    std::vector<RowExtent> wholeRows;
    g.extents = ExtentsOrWholeRows(cells.extents, cells.nrows, cells.ncols, wholeRows);
    g.zone = cells.zone;
    g.processRegion = cells.processRegion;
    g.processRank = cells.processRank;
    g.geodeticHeads = columns.heads;
    g.lowerBoundary = table[model_.RequireGrid(kLowerBoundaryTemperature)].data;
    g.airTemperature = table[model_.RequireGrid(inputname::kTemperature)].data;
    g.soilTemperature = table[model_.RequireGrid(gridname::kSoilTemperatureStack)].stack;
    BuildInitialSoilTemperatures(g);
    profilePending_ = false;
}

// Copies grid pointers and parameter values, so the grids must be registered in their final form
// first. The binding also holds addresses of members of this object, which therefore must stay in
// place while the solver uses it. With heat transfer off, b.heat is left as the caller set it.
void SoilHeat::BindSolver(unsatkernels::ColumnGridBinding& b, const Columns& columns)
{
    if (!IsActive()) return;
    const HeatTransferParameters& p = parameters_;
    const SoilCells& cells = columns.cells;
    // The soil table is complete by now.
    const int soilEntries = cells.soilTable != nullptr ? cells.soilEntries : 0;
    caches_ = unsatkernels::BuildThermalCaches(cells.soilTable, soilEntries, p.dTModLamWat);
    thresholds_ = unsatkernels::BuildThawThresholds(cells.soilTable, soilEntries, p.dTModSEForStat);
    landuseTable_ = columns.landuseTable;
    const int landuseEntries = landuseTable_ != nullptr ? landuseTable_[0].code : 0;
    // One entry more than there are land uses, so that a land-use code is its own index: 12 land
    // uses give entries 0 to 12, with 0 left unused. Without a table a single entry remains, and
    // the loop of StartSubInterval, which starts at 1, never touches the null table.
    nFactorsOfDay_.assign(static_cast<std::size_t>(landuseEntries) + 1, unsatkernels::NFactorOfDay{});

    unsatkernels::ColumnHeatBinding& h = binding_;
    h.physics.lamWat = p.dTModLamWat;
    h.physics.lamIce = p.dTModLamIce;
    h.physics.cWater = p.dTModCWater;
    h.physics.cIce20 = p.dTModCIce20;
    h.physics.cIce0 = p.dTModCIce0;
    h.physics.latHeat = p.dTModLatHeat;
    h.physics.rhoWater = p.dTModRhoWater;
    h.scheme = unsatkernels::HeatSchemeOf(KernelMethodNumber(p.method));
    h.shortestStep = p.dTModShortestStep;
    h.longestStep = p.dTModLongestStep;
    h.nfFreezing = p.dTModNFactorFreezing;
    h.nfThawing = p.dTModNFactorThawing;
    // Needs the grid as well as the groundwater model: without the groundwater grids,
    // RegisterOutputGrids makes no frozen-soil grid and the pointer is null.
    h.groundwaterModel = columns.groundwaterModel && grids_.frozenInGroundwater != nullptr;
    h.process = cells.processRank;
    h.nrows = cells.nrows;
    h.ncols = cells.ncols;
    h.temperature = grids_.temperature;
    h.liquidShare = grids_.liquidShare;
    h.airTemperature = grids_.airTemperature;
    h.lowerBoundary = grids_.lowerBoundary;
    h.heatFlux = grids_.heatFlux;
    h.snowSolid = columns.snowSolid;
    h.landuse1 = columns.landuse;
    // Bound by address, so the values StartSubInterval writes later reach the solver without a new
    // binding.
    h.nFactors = &nFactorsOfDay_;
    h.caches = &caches_;
    h.thresholds = &thresholds_;
    h.processRegions = cells.processRegion;
    h.thawDepth = grids_.thawDepth;
    h.frozenInGroundwater = grids_.frozenInGroundwater;
    h.colmation = grids_.colmation;
    h.colmationFrozen = grids_.colmationFrozen;
    h.colmationUnfrozen = grids_.colmationUnfrozen;
    b.heat = &h;
}

// Needs BindSolver first, which sizes the vector and stores the land-use table. It rewrites the
// entries in place, so the solver's pointer to the vector stays valid.
void SoilHeat::StartSubInterval(const ModelDate& date)
{
    if (!IsActive()) return;
    for (std::size_t e = 1; e < nFactorsOfDay_.size(); ++e) {
        const LanduseTableEntry& use = landuseTable_[e];
        unsatkernels::NFactorOfDay& nf = nFactorsOfDay_[e];
        nf.ofDay = use.GetNFactor(model_.GetLog(), static_cast<int>(date.day), static_cast<int>(date.month),
                                  static_cast<int>(date.year));
        nf.freezing = use.GetNfFreezing();
        nf.thawing = use.GetNfThawing();
    }
}

void SoilHeat::WriteOutput()
{
    // Two levels of output: the temperature stack is written whenever heat transfer is on, because
    // a continued run starts from it, while the liquid shares and the thaw depth also need a
    // method above 0.
    if (!parameters_.StateWritten()) return;
    if (const int index = model_.FindGrid(gridname::kSoilTemperatureStack, false); index > 0) {
        model_.WriteGridEntry(index);
    }
    if (!parameters_.Written()) return;
    if (const int index = model_.FindGrid(kSoilLiquidShareStack, false); index > 0) model_.WriteGridEntry(index);
    if (const int index = model_.FindGrid(kThawDepth, false); index > 0) model_.WriteStatisticGrids(index, 1, 0);
}

// ------------------------------------------------------------ pre-SpinUp

void SoilHeat::StartPreSpinUp(const SoilCells& cells)
{
    PreSpinUp& p = preSpinUp_;
    p.started = true;
    const GridFill domain{.inside = 0.0, .outside = cells.nodata, .mask = DomainMask(cells)};
    const auto make = [&](const char* name) {
        // The check in the pre-SpinUp's words comes first: the entry is
        // then taken by the model's rule.
        model_.NextFreeEntry(kPreSpinUpEntry);
        const OwnedGrid grid = model_.OwnGrid({name, name, 0}, domain, kSoilGridEntry);
        // Remembers just the entries made here; ReleasePreSpinUpGrids frees this list and nothing
        // else.
        p.ownIndices.push_back(grid.index);
        return grid.data;
    };
    // A grid already registered under this name is shared and stays out of ownIndices, so it
    // survives the end of the pre-SpinUp. Its values are taken as they stand.
    if (const int index = model_.FindGrid(kFreezingDegreeDays, false); index > 0) {
        p.freezing = (*model_.GetGridTable())[index].data;
    } else {
        p.freezing = make(kFreezingDegreeDays);
    }
    p.thawing = make(kThawingDegreeDays);
    p.daily = make(kDailyTemperature);
    p.annual = make(kAnnualTemperature);
}

// Adds one step of air temperature to two running sums per cell, one for the day and one for the
// whole record. The first call also makes the grids.
void SoilHeat::PreSpinUpStep(const ModelDate& date, const SoilCells& cells)
{
    if (!model_.IsActive() || !IsActive() || grids_.airTemperature == nullptr) {
        fatal(model_.GetLog(), err::kPreSpinUpWithoutHeat,
              "heat transfer model not active in unsatzon_model. This is required for pre-SpinUp!");
    }
    PreSpinUp& p = preSpinUp_;
    if (!p.started) StartPreSpinUp(cells);
    // Counted before the loop, so the step that ends a day is part of that day's divisor.
    ++p.stepsOfDay;
    ++p.stepsTotal;
    const bool dayEnds = prespinup::DayEnds(date.hour, date.minute, settings_.minToIntEnd);
    const int stepsOfDay = static_cast<int>(p.stepsOfDay);
    double** air = grids_.airTemperature;
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(cells.extents, cells.nrows, cells.ncols, wholeRows);
    ParallelDomainCells(1, cells.nrows, extents, cells.zone, cells.nodata, [&](int row, int column) {
        if (!cells.Contains(row, column)) return;
        p.daily[row][column] += air[row][column];
        p.annual[row][column] += air[row][column];
        if (!dayEnds) return;
        // Gets the day's sum and its number of steps: 24 hourly steps that sum to -48 stand for a
        // daily mean of -2 deg C, which goes into the freezing index. The sum is then cleared for
        // the next day. A last day cut short still counts in the annual sum, but not in the
        // indices.
        prespinup::AddDailyMean(p.daily[row][column], stepsOfDay, p.freezing[row][column], p.thawing[row][column]);
        p.daily[row][column] = 0.0;
    });
    // Reset after the loop and not inside it, because the cells run in parallel and share this
    // counter.
    if (dayEnds) p.stepsOfDay = 0;
}

// Turns the sums into means, estimates one temperature profile per domain cell, writes the results
// and frees the grids. The profiles go straight into the temperature stack, so RegisterState must
// have provided it.
void SoilHeat::FinishPreSpinUp(const Columns& columns, double stepMinutes)
{
    PreSpinUp& p = preSpinUp_;
    // Without a step there is nothing to set (the record was empty).
    if (!model_.IsActive() || !p.started || p.stepsTotal < 1) return;
    const HeatTransferParameters& h = parameters_;
    const SoilCells& cells = columns.cells;
    // The record length follows from the step count: 8760 steps of 60 minutes are 365 days, about
    // one year. The estimate needs it because the freezing and thawing indices are sums over the
    // whole record.
    const double years = prespinup::YearsOfRecord(p.stepsTotal, stepMinutes);
    const double steps = static_cast<double>(p.stepsTotal);
    const int L = columns.layers;
    double*** temperature = grids_.temperature;
    double** landuse = columns.landuse;
    const LanduseTableEntry* landuseTable = columns.landuseTable;
    const int landuseEntries = landuseTable != nullptr ? landuseTable[0].code : 0;
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(cells.extents, cells.nrows, cells.ncols, wholeRows);
    ParallelDomainCells(1, cells.nrows, extents, cells.zone, cells.nodata, [&](int row, int column) {
        if (!cells.Contains(row, column)) return;
        // Sum to mean, in place; running this twice on the same grid would divide twice.
        p.annual[row][column] /= steps;
        const SoilTableEntry& soil = cells.SoilOf(row, column);
        prespinup::ColumnInput in;
        // A soil of fewer layers than L has no values below its last one.
        in.layers = std::min(L, soil.layers);
        in.thickness = soil.thickness.data();
        in.thetaSat = soil.theta_sat.data();
        in.lambdaSolid = soil.DryThermalConduct.data();
        in.theta = columns.theta[row][column];
        in.heights = columns.heads[row][column];
        in.lambdaWater = h.dTModLamWat;
        in.lambdaIce = h.dTModLamIce;
        in.meanAirTemperature = p.annual[row][column];
        in.freezingIndex = p.freezing[row][column];
        in.thawingIndex = p.thawing[row][column];
        in.years = years;
        // The general factors apply first, so a cell without a land-use grid or with a code
        // outside the table still has a valid pair.
        in.nFreezing = h.dTModNFactorFreezing;
        in.nThawing = h.dTModNFactorThawing;
        if (landuse != nullptr) {
            const double use = landuse[row][column];
            // Keeps the index within entries 1 to the count held by entry 0. A negative nodata
            // value or a code beyond the table fails the test, and so does NaN.
            if (use >= 1.0 && use <= static_cast<double>(landuseEntries)) {
                const LanduseTableEntry& entry = landuseTable[static_cast<int>(use)];
                in.nFreezing = prespinup::NFactor(entry.GetNfFreezing(), h.dTModNFactorFreezing);
                in.nThawing = prespinup::NFactor(entry.GetNfThawing(), h.dTModNFactorThawing);
            }
        }
        // Without a heat-flux grid the member keeps the value ColumnInput starts with.
        if (grids_.heatFlux != nullptr) in.geothermalFlux = grids_.heatFlux[row][column];
        prespinup::PreSpinUpColumn(in, temperature[row][column]);
    });

    const bool ascii = settings_.writeAsciiGrids;
    const bool binary = settings_.writeDoubleGrids;
    const bool netcdf = settings_.writeNetcdfGrids;
    model_.WriteGridSimple(kFreezingDegreeDays, p.freezing, ascii, binary, netcdf);
    model_.WriteGridSimple(kThawingDegreeDays, p.thawing, ascii, binary, netcdf);
    model_.WriteGridSimple(kAnnualTemperature, p.annual, ascii, binary, netcdf);
    model_.WriteStack(gridname::kSoilTemperatureStack, temperature, L, ascii, binary, netcdf);

    // Has to follow the writes above, which still use the pointers of the grids freed here.
    ReleasePreSpinUpGrids();
    // Without this, StartStep would replace the profiles just estimated with the ordinary start
    // profile.
    profilePending_ = false;
}

void SoilHeat::ReleasePreSpinUpGrids()
{
    for (const int index : preSpinUp_.ownIndices) model_.ReleaseOwnGrid(index);
    // Resets pointers, counters, the index list and the started flag together, so no pointer to a
    // freed grid remains and another pre-SpinUp step would begin from new grids.
    preSpinUp_ = PreSpinUp{};
}
