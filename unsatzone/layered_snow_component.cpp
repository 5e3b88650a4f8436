// The layered snow of the soil-water model (unsatzone/layered_snow_component.h).
#include "unsatzone/layered_snow_component.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "tables/table_entry_reader.h"
#include "unsatzone/layered_snow_kernels.h"
#include "unsatzone/soil_grid_files.h"
#include "unsatzone/soil_thermal_completion.h"

namespace {

constexpr const char* kLayeredSnowSection = "[LayeredSnowModel]";
constexpr const char* kSnowPropertiesSection = "[LayeredSnowProperties]";

// Labels of the file-name and write-code lines, in the order of SnowStackOutput.
struct StackLabels {
    const char* name;
    const char* code;
};
// ReadSection walks this table and the parameters' outputs with one index, so moving a row without
// moving its enumerator would store a file name and write code under another stack. A missing row
// would leave null labels.
constexpr std::array<StackLabels, kSnowStackOutputCount> kStackLabels = {{
    {"name of the SWES-stack in ", "Writecode swes-stack in "},
    {"name of the SWEL-stack in ", "Writecode swel-stack in "},
    {"name of the temperSnow-stack in ", "Writecode temperSnow-stack in "},
    {"name of the thetaSnow-stack in ", "Writecode thetaSnow-stack in "},
    {"name of the hhydSnow-stack in ", "Writecode hhydSnow-stack in "},
    {"name of the hgeoSnow-stack in ", "Writecode hgeoSnow-stack in "},
    {"name of the quSnow-stack in ", "Writecode quSnow-stack in "},
    {"name of the thickSnow-stack in ", "Writecode thickSnow-stack in "},
    {"name of the densSnow-stack in ", "Writecode densSnow-stack in "},
    {"name of the upperIndexSnow_grid in ", "Writecode upperIndexSnow_writegrid in "},
}};

}  // namespace

// ------------------------------------------------------------ start-up

void LayeredSnow::ReadSection(bool heatTransfer)
{
    LayeredSnowParameters& p = parameters_;
    // Off until the section says otherwise: without the section nothing below assigns the switch,
    // and IsActive() then stays false.
    p.layeredSnowSwitch = 0;
    model_.OpenControlFile();
    if (model_.SeekSection(kLayeredSnowSection, SectionLookup::Optional)) {
        model_.ReadChecked(p.layeredSnowSwitch, "", ValueDomain::WholeNumber());
        // A switch of 0 or below passes without heat transfer. The values that follow are still
        // read in that case, since only this error ends the reading early.
        if (p.layeredSnowSwitch > 0 && !heatTransfer) {
            // The log may be null; the message is then dropped, but the error is thrown either
            // way.
            if (DiagStream* log = model_.GetLog(); log != nullptr) {
                *log << "ERROR:\n-----------------\n Error in model configuration: when using [LayeredSnowModel], "
                        "[heat_transfer] must be used as well.\n"
                     << "It is currently not implemented to rout water through the snow without accounting\n"
                     << "for the temperature of the snow pack. So you need to either switch heat_transfer on or "
                        "LayeredSnowModel off\n-----------------\n"
                     << kEndEntry;
            }
            throw ModelError{err::kLayeredSnowWithoutHeat};
        }
        model_.ReadChecked(p.method, " method of layered snow model ", ValueDomain::WholeNumber());
        // The drainage density and holding capacity not below 0, the ice
        // factors' effectiveness a share (it keeps the factor
        // 1 - e (1 - liquid share) within [0, 1]); the two densities are
        // kept unused.
        model_.ReadChecked(p.maxDensity, " dLayeredSnowMaxDensity", ValueDomain::Finite());
        model_.ReadChecked(p.maxDensitySecond, " dLayeredSnowMaxDensity", ValueDomain::Finite());
        model_.ReadChecked(p.dTOffsetFreshSnow, " dTOffsetFreshSnow", ValueDomain::Finite());
        model_.ReadChecked(p.dDrainageDensitiySnow, " dDrainageDensitiySnow", ValueDomain::NotNegative());
        model_.ReadChecked(p.dWaterHoldingCapacity, " dWaterHoldingCapacity", ValueDomain::NotNegative());
        model_.ReadChecked(p.dSEeffectiveness, " dSEeffectiveness", ValueDomain::Fraction());
        model_.ReadChecked(p.dSEeffectivenessSoil, " dSEeffectivenessSoil", ValueDomain::Fraction());
        // Each stack takes two lines, the name before the write code, and i is its SnowStackOutput
        // value.
        for (std::size_t i = 0; i < kSnowStackOutputCount; ++i) {
            model_.ReadValue("%s", p.outputs[i].name, kStackLabels[i].name);
            model_.ReadChecked(p.outputs[i].code, kStackLabels[i].code, ValueDomain::WholeNumber());
        }
    }
    model_.CloseControlFile();
}

// Fills the type list so that an index equals the snow type's number: entry 0 is built from the
// count, entries 1 to N are parsed one after the other. The thermal values are completed only
// after the last entry, because that step works on the whole array. InitGrids, StartStep and
// BindSolver rely on the result.
void LayeredSnow::ReadProperties(const HeatTransferParameters& heat)
{
    DiagStream* log = model_.GetLog();
    model_.OpenControlFile();
    ControlFile& file = model_.GetControlFile();
    const std::string section = kSnowPropertiesSection;
    const int count = TableEntryReader::ReadEntryCount(log, file, section);
    types_.clear();
    // Room for entry 0 and the N types at once, so the entries are not moved while the list grows.
    types_.reserve(static_cast<std::size_t>(count) + 1);
    types_.emplace_back(count);
    for (int j = 1; j <= count; ++j) {
        SoilTableEntry& type = types_.emplace_back(j);
        // Used wherever the file gives no further line before the closing brace. The joining loop
        // below has no other way out at the end of the file.
        const auto unterminated = [&] {
            fatal(log, err::kSoilTableMismatch, "snow type ", j, " in ", section, " has no closing \"}\"");
        };
        std::string text;
        if (!file.ReadFullLine(text)) unterminated();
        // One of the three marks on the first line is enough to pass; only a line with none of
        // them is rejected.
        if (text.find("MultipleHorizons") == std::string::npos && text.find("method") == std::string::npos &&
            text.find('{') == std::string::npos) {
            fatal(log, err::kSoilTableMismatch,
                  "entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, i.e. no very-old-style "
                  "soil table entries are allowed here\n\n");
        }
        std::string line;
        // The first closing brace ends the entry, so an entry cannot hold nested braces. One that
        // closes on its first line skips the loop, and the lines of a longer one are joined in the
        // order read before ReadEntry sees them.
        while (text.find('}') == std::string::npos) {
            if (!file.ReadFullLine(line)) unterminated();
            text += line;
        }
        type.ReadEntry(log, text, SoilEntryPlace{section, j});
        // Entry 0 is no snow type, so the comparison starts with type 2. Checking only the
        // neighbour suffices, as equality with each predecessor makes all counts equal: with 30,
        // 30 and 25 layers the run stops at type 3 and names types 3 and 2.
        if (j > 1) {
            const SoilTableEntry& previous = types_[static_cast<std::size_t>(j - 1)];
            if (type.layers != previous.layers) {
                fatal(log, err::kSoilTableMismatch,
                      "the numbers of snow layers has to be equal for all snow types\n(here: snow type ", j, ": ",
                      type.layers, " layers, but snow type ", j - 1, ": ", previous.layers, " layers)\n\n");
            }
        }
    }
    model_.CloseControlFile();
    // Thermal defaults and freezing curves as for the soils.
    CompleteSoilThermalValues(types_.data(), count, heat);
}

// Takes the level count from the bound grids, so it may be called only after InitGrids has set m;
// until then m is 0.
double*** LayeredSnow::NewStack(const NamedOutput& file, const std::string& gridName)
{
    return model_.OwnStack({file.name, gridName, file.code}, grids_.m, {}, kSoilGridEntry).stack;
}

// Binds the snow model's grids, fixes m, then reads the stacks or makes them, and finally makes
// the flux stack. The order matters because each stack is sized by m. ReadProperties must have run
// before, since m and the created columns come from the snow types, and level 0 of soilHeads must
// already hold the ground height.
void LayeredSnow::InitGrids(const SoilCells& cells, double*** soilHeads, bool readState, bool heatTransfer,
                            std::vector<GridFileUse>& inputs)
{
    LayeredSnowGrids& s = grids_;
    // Gives null for a grid that is not in the table, so a user of these pointers has to test them
    // first.
    const auto optional = [&](const char* name) -> double** {
        const int index = model_.FindGrid(name, false);
        return index > 0 ? (*model_.GetGridTable())[index].data : nullptr;
    };
    s.surfaceTemperature = optional(gridname::kSurfaceTemperature);
    s.surfaceTemperatureOnGlacier = optional(gridname::kSurftempOnGlacier);
    s.energyBalance = optional(gridname::kEnergyBalance);
    s.energyBalanceOnGlacier = optional(gridname::kEnergyBalanceOnGlacier);
    // The rain reaches the soil through the pack; without the snow model
    // there is no rain of its own (and the precipitation must not be
    // overwritten).
    s.rainFraction = (*model_.GetGridTable())[model_.RequireGrid(gridname::kRainFraction)].data;
    s.storageSolid = optional(gridname::kSnowstorageSolid);
    s.storageLiquid = optional(gridname::kSnowstorageLiquid);
    s.storageTotal = optional(gridname::kSnowStorageTotal);
    s.meltFromSnowcover = optional(gridname::kMeltFromSnowcover);

    model_.NextFreeEntry(kSoilGridEntry);
    int m = 0;
    // Starts at 1 because entry 0 only describes the table; its layer count is set from the
    // result. ReadProperties has already forced equal counts, so the largest is also the common
    // one.
    for (std::size_t j = 1; j < types_.size(); ++j) m = std::max(m, types_[j].layers);
    types_[0].layers = m;
    s.m = m;

    const auto& out = parameters_.outputs;
    // On this path the pending flag stays false, so StartStep returns at once and the temperatures
    // and upper index read here are not overwritten.
    if (readState) {
        StateGridFiles files(model_, inputs, settings_.initialStateDirectory);
        s.theta = files.Stack(out[kSnowThetaOutput], gridname::kThetaSnow, m, "snow ");
        s.geodetic = files.Stack(out[kSnowGeodeticOutput], gridname::kGeodeticHeightSnow, m);
        s.heads = files.Stack(out[kSnowHeadsOutput], gridname::kHydraulicHeadsSnow, m);
        s.solid = files.Stack(out[kSnowSolidOutput], gridname::kSnowWaterEquivalentSolid, m);
        s.liquid = files.Stack(out[kSnowLiquidOutput], gridname::kSnowWaterEquivalentLiquid, m);
        s.thickness = files.Stack(out[kSnowThicknessOutput], gridname::kSnowLayerThickness, m);
        s.density = files.Stack(out[kSnowDensityOutput], gridname::kSnowDensity, m);
        s.upperIndex = files.Grid(out[kSnowUpperIndexOutput], gridname::kUpperIndexSnow);
        // Without heat transfer the pointer stays null, which the later code tests before using
        // it.
        if (heatTransfer) s.temperature = files.Stack(out[kSnowTemperatureOutput], gridname::kTemperatureStackSnow, m);
    } else {
        s.theta = NewStack(out[kSnowThetaOutput], gridname::kThetaSnow);
        s.geodetic = NewStack(out[kSnowGeodeticOutput], gridname::kGeodeticHeightSnow);
        s.heads = NewStack(out[kSnowHeadsOutput], gridname::kHydraulicHeadsSnow);
        s.solid = NewStack(out[kSnowSolidOutput], gridname::kSnowWaterEquivalentSolid);
        s.liquid = NewStack(out[kSnowLiquidOutput], gridname::kSnowWaterEquivalentLiquid);
        s.thickness = NewStack(out[kSnowThicknessOutput], gridname::kSnowLayerThickness);
        s.density = NewStack(out[kSnowDensityOutput], gridname::kSnowDensity);
        const NamedOutput& upper = out[kSnowUpperIndexOutput];
        // The start value m is provisional: when the first temperatures are due, StartStep
        // replaces it by the index found from the solid water.
        s.upperIndex = model_
                           .OwnGrid({upper.name, gridname::kUpperIndexSnow, upper.code},
                                    {.inside = static_cast<double>(m), .outside = cells.nodata, .mask = DomainMask(cells)},
                                    kSoilGridEntry)
                           .data;
        if (heatTransfer) s.temperature = NewStack(out[kSnowTemperatureOutput], gridname::kTemperatureStackSnow);
        const SoilTableEntry& type = types_[1];
        ForGridCells(cells.nrows, cells.ncols, [&](int row, int column) {
            const bool inside = cells.Contains(row, column);
            // The temperature stack is null without heat transfer, hence the test in the loop.
            double*** empty[] = {s.solid, s.liquid, s.thickness, s.density, s.temperature};
            for (int level = 0; level <= m; ++level) {
                for (double*** stack : empty) {
                    if (stack != nullptr) stack[row][column][level] = inside ? snowlayers::kEmpty : cells.nodata;
                }
            }
            // The five stacks above already have their nodata, so only the other three are left to
            // mark. The return ends this cell only, not the loop over the grid.
            if (!inside) {
                for (int level = 0; level <= m; ++level) {
                    s.theta[row][column][level] = cells.nodata;
                    s.geodetic[row][column][level] = cells.nodata;
                    s.heads[row][column][level] = cells.nodata;
                }
                return;
            }
            // Water amounts of an empty layer are 0, not the empty mark, because they are summed
            // as storage. This has to follow the loop above, which put the mark into both stacks;
            // thickness, density and temperature keep it.
            for (int level = 0; level <= m; ++level) {
                s.solid[row][column][level] = 0.0;
                s.liquid[row][column][level] = 0.0;
            }
            // Level 0 of the soil's heads is the ground on which the lowest snow layer m stands.
            snowlayers::FillCreatedSnowColumn(type, m, soilHeads[row][column][0],
                                              {s.geodetic[row][column], s.theta[row][column], s.heads[row][column]});
        });
        // The pack's temperatures follow the air and the soil at the first step.
        temperaturesPending_ = heatTransfer;
    }
    // The flux of the last step starts the next step's solve: carried
    // (carried_state.bin) into a continued run, which reads it at the end
    // of its start-up.
    const NamedOutput& fluxFile = out[kSnowFluxOutput];
    // Made anew on both paths, also when the other stacks were read. The table index is needed
    // besides the data to mark the entry as carried.
    const OwnedGrid flux =
        model_.OwnStack({fluxFile.name, gridname::kQDownSnow, fluxFile.code}, grids_.m, {}, kSoilGridEntry);
    (*model_.GetGridTable())[flux.index].carried = true;
    s.flux = flux.stack;
    ForGridCells(cells.nrows, cells.ncols, [&](int row, int column) {
        const double value = cells.Contains(row, column) ? 0.0 : cells.nodata;
        for (int level = 0; level <= m; ++level) s.flux[row][column][level] = value;
    });
}

// ------------------------------------------------------------ the step

void LayeredSnow::StartStep(const SoilCells& cells, const SoilHeat& heat)
{
    // While the heat component is inactive the flag stays set, so the start is postponed, not
    // lost.
    if (!temperaturesPending_ || !heat.IsActive() || !IsActive()) return;
    // Cleared before the grids are tested: if one of them is null, the start is skipped for good
    // and not tried again in the next step.
    temperaturesPending_ = false;
    LayeredSnowGrids& s = grids_;
    double*** soilT = heat.Temperature();
    double** air = heat.AirTemperature();
    if (s.temperature == nullptr || soilT == nullptr || air == nullptr) return;
    const int m = s.m;
    const auto outside = [&cells](int row, int column) { return !cells.Contains(row, column); };
    // Cells outside get their nodata in a pass of their own, since the parallel loop below leaves
    // them alone.
    ForMaskedCells(cells.nrows, cells.ncols, outside, [&](int row, int column) {
        s.upperIndex[row][column] = cells.nodata;
        for (int d = 0; d <= m; ++d) s.temperature[row][column][d] = cells.nodata;
    });
    // Passed in as storage for the row extents, so it has to live until the parallel loop has
    // finished.
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(cells.extents, cells.nrows, cells.ncols, wholeRows);
    const double* dryDensity = types_[1].DryDensity.data();
    ParallelDomainCells(1, cells.nrows, extents, cells.zone, cells.nodata, [&](int row, int column) {
        // The loop is given only the extents and the zone grid; cells that Contains rejects beyond
        // that keep the nodata written above.
        if (!cells.Contains(row, column)) return;
        double* solid = s.solid[row][column];
        // Shifts the returned index to a level number. With m = 30 a result of -1 gives level 30,
        // the layer on the soil, and 0 gives 31, the value m + 1 that stands for no snow.
        const int top = snowlayers::SnowTopIndex(solid, m) + 1 + m;
        s.upperIndex[row][column] = top;
        // Local to the cell, so threads do not share it; its pointers lead straight into this
        // cell's columns of the stacks.
        snowlayers::PackLevels pack;
        pack.thickness = s.thickness[row][column];
        pack.solid = solid;
        pack.liquid = s.liquid[row][column];
        pack.density = s.density[row][column];
        pack.dryDensity = dryDensity;
        // Soil level 1 is the lower end of the profile, so the soil's own temperatures must be set
        // before StartStep is called.
        snowlayers::InitialSnowTemperatures(m, top, pack, air[row][column], soilT[row][column][1],
                                            s.temperature[row][column]);
    });
}

void LayeredSnow::BindSolver(unsatkernels::ColumnGridBinding& b, const SoilHeat& heat)
{
    // Solid is null until InitGrids has run, as when the model reads its sections only, and fewer
    // than two entries means there is no snow type 1. On this return b.snow is left as the caller
    // had it.
    if (!IsActive() || !heat.IsActive() || types_.size() < 2 || grids_.solid == nullptr) return;
    const HeatTransferParameters& h = heat.Parameters();
    // The solver's binding receives pointers to this member, to the cache and to type 1, not
    // copies. The component must therefore stay in place, and its type list unchanged, for as long
    // as the solver uses the binding.
    unsatkernels::ColumnSnowBinding& s = binding_;
    const SoilTableEntry& type = types_[1];
    // Built from the thermal values that ReadProperties completed, so it would be stale if they
    // changed without another call.
    cache_ = unsatkernels::BuildThermalCache(type, h.dTModLamWat);
    s.type = &type;
    s.cache = &cache_;
    s.m = grids_.m;
    // Only the holding capacity is the snow's own; the ice, water and latent-heat values are the
    // heat component's, so pack and soil are computed with the same constants.
    s.settle.holdingCapacity = parameters_.dWaterHoldingCapacity;
    s.settle.cIce0 = h.dTModCIce0;
    s.settle.cIce20 = h.dTModCIce20;
    s.settle.cWater = h.dTModCWater;
    s.settle.latHeat = h.dTModLatHeat;
    s.settle.rhoWater = h.dTModRhoWater;
    s.layeredSwitch = parameters_.layeredSnowSwitch;
    s.dSEeffectiveness = parameters_.dSEeffectiveness;
    s.dSEeffectivenessSoil = parameters_.dSEeffectivenessSoil;
    s.drainageDensity = parameters_.dDrainageDensitiySnow;
    s.nfFreezing = h.dTModNFactorFreezing;
    s.nfThawing = h.dTModNFactorThawing;
    // Copies the pointers, not the data: the solver works on the same stacks, but a grid bound
    // later reaches it only through another call.
    s.grids = grids_;
    s.liquidShare = heat.LiquidShare();
    // The soil layer count must already be set in b when this is called.
    s.soilLayers = b.n;
    // Set last, so the solver's binding gets the snow slice only once it is completely filled.
    b.snow = &s;
}

void LayeredSnow::WriteOutput(const HeatTransferParameters& heat)
{
    if (!IsActive() || grids_.solid == nullptr) return;
    // Entries are looked up by name at each call; an index of 0 or below means the grid does not
    // exist, and it is skipped.
    const auto entry = [&](const char* name) { return model_.FindGrid(name, false); };
    // The upper index is a single grid and takes another writing call than the stacks below.
    if (const int index = entry(gridname::kUpperIndexSnow); index > 0) model_.WriteStatisticGrids(index, 1, 0);
    for (const char* name : {gridname::kSnowWaterEquivalentSolid, gridname::kSnowWaterEquivalentLiquid,
                             gridname::kThetaSnow, gridname::kHydraulicHeadsSnow, gridname::kGeodeticHeightSnow,
                             gridname::kQDownSnow, gridname::kSnowLayerThickness, gridname::kSnowDensity}) {
        if (const int index = entry(name); index > 0) model_.WriteGridEntry(index);
    }
    // The temperature stack follows the heat component's own decision on writing its state, unlike
    // the eight stacks above, which do not depend on it.
    if (heat.StateWritten()) {
        if (const int index = entry(gridname::kTemperatureStackSnow); index > 0) model_.WriteGridEntry(index);
    }
}
