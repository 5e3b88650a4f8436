// The start-up of the layered snow: "[LayeredSnowModel]", the snow types of
// "[LayeredSnowProperties]" and the snow stacks (unsatzone/layered_snow.h).
#include <algorithm>
#include <string>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "tables/table_entry_reader.h"
#include "unsatzone/layered_snow_kernels.h"
#include "unsatzone/soil_thermal_completion.h"
#include "unsatzone/unsatzon.h"

namespace {

constexpr const char* kLayeredSnowSection = "[LayeredSnowModel]";
constexpr const char* kSnowPropertiesSection = "[LayeredSnowProperties]";

// Labels of the file-name and write-code lines, in the order of SnowStackOutput.
struct StackLabels {
    const char* name;
    const char* code;
};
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

// The snow model's grids the layered snow binds when present.

}  // namespace

int unsatzonmodellklasse::ReadLayeredSnowModel()
{
    LayeredSnowParameters& p = layeredSnow;
    p.layeredSnowSwitch = 0;
    OpenControlFile();
    if (SeekSection(kLayeredSnowSection, SectionLookup::Optional)) {
        ReadValue("%d", p.layeredSnowSwitch, "");
        if (p.layeredSnowSwitch > 0 && !heat.IsActive()) {
            if (log != nullptr) {
                *log << "ERROR:\n-----------------\n Error in model configuration: when using [LayeredSnowModel], "
                        "[heat_transfer] must be used as well.\n"
                     << "It is currently not implemented to rout water through the snow without accounting\n"
                     << "for the temperature of the snow pack. So you need to either switch heat_transfer on or "
                        "LayeredSnowModel off\n-----------------\n"
                     << kEndEntry;
            }
            throw ModelError{err::kLayeredSnowWithoutHeat};
        }
        ReadValue("%d", p.method, " method of layered snow model ");
        ReadValue("%lf", p.maxDensity, " dLayeredSnowMaxDensity");
        ReadValue("%lf", p.maxDensitySecond, " dLayeredSnowMaxDensity");
        ReadValue("%lf", p.dTOffsetFreshSnow, " dTOffsetFreshSnow");
        ReadValue("%lf", p.dDrainageDensitiySnow, " dDrainageDensitiySnow");
        ReadValue("%lf", p.dWaterHoldingCapacity, " dWaterHoldingCapacity");
        ReadValue("%lf", p.dSEeffectiveness, " dSEeffectiveness");
        ReadValue("%lf", p.dSEeffectivenessSoil, " dSEeffectivenessSoil");
        for (std::size_t i = 0; i < kSnowStackOutputCount; ++i) {
            ReadValue("%s", p.outputs[i].name, kStackLabels[i].name);
            ReadValue("%d", p.outputs[i].code, kStackLabels[i].code);
        }
    }
    CloseControlFile();
    return p.layeredSnowSwitch;
}

void unsatzonmodellklasse::ReadLayeredSnowProperties()
{
    OpenControlFile();
    ControlFile& file = GetControlFile();
    const std::string section = kSnowPropertiesSection;
    const int count = TableEntryReader::ReadEntryCount(log, file, section);
    snowTypes.clear();
    snowTypes.reserve(static_cast<std::size_t>(count) + 1);
    snowTypes.emplace_back(count);
    for (int j = 1; j <= count; ++j) {
        SoilTableEntry& type = snowTypes.emplace_back(j);
        const auto unterminated = [&] {
            Fail(err::kSoilTableMismatch, "snow type ", j, " in ", section, " has no closing \"}\"");
        };
        std::string text;
        if (!file.ReadFullLine(text)) unterminated();
        if (text.find("MultipleHorizons") == std::string::npos && text.find("method") == std::string::npos &&
            text.find('{') == std::string::npos) {
            Fail(err::kSoilTableMismatch,
                 "entries in [LayeredSnowProperties] must use the MultipleHorizons syntax, i.e. no very-old-style "
                 "soil table entries are allowed here\n\n");
        }
        std::string line;
        while (text.find('}') == std::string::npos) {
            if (!file.ReadFullLine(line)) unterminated();
            text += line;
        }
        type.ReadEntry(log, text, SoilEntryPlace{section, j});
        if (j > 1) {
            const SoilTableEntry& previous = snowTypes[static_cast<std::size_t>(j - 1)];
            if (type.layers != previous.layers) {
                Fail(err::kSoilTableMismatch, "the numbers of snow layers has to be equal for all snow types\n(here: snow type ",
                     j, ": ", type.layers, " layers, but snow type ", j - 1, ": ", previous.layers, " layers)\n\n");
            }
        }
    }
    CloseControlFile();
    // Thermal defaults and freezing curves as for the soils.
    CompleteSoilThermalValues(snowTypes.data(), count, heat.Parameters());
}

double*** unsatzonmodellklasse::RegisterSnowStack(const std::string& fileName, const std::string& gridName,
                                                  int outputCode, int levels)
{
    const int index = NextFreeEntry();
    OwnedEntry& entry = owned.emplace_back();
    entry.index = index;
    entry.grid = matrix(1, nrows, 0, ncols, nrows);
    entry.stack = Matrix3D(1, nrows, 0, ncols, levels, nrows);
    RegisterGrid(index, fileName, entry.grid.rows(), entry.stack.planes(), levels, gridName, outputCode, 1, nrows);
    return entry.stack.planes();
}

double*** unsatzonmodellklasse::ReadSnowStack(const NamedOutput& file, const std::string& gridName, int levels,
                                              const char* levelWord)
{
    const int index = NextFreeEntry();
    OwnedEntry& entry = owned.emplace_back();
    entry.index = index;
    const int read = ReadStack(file.name, entry.stack, 0);
    if (read != levels) {
        Fail(err::kStackLevels, "wrong number of ", levelWord, "levels in stack ", file.name, " (there are ", read,
             " level, it must be ", levels);
    }
    entry.grid = matrix(1, nrows, 0, ncols, nrows);
    RegisterGrid(index, file.name, entry.grid.rows(), entry.stack.planes(), levels, gridName, file.code, 1, nrows);
    std::string path = file.name;
    PrependDirectory(initialStateDirectory, path);
    stateInputs.push_back({gridName, path});
    return entry.stack.planes();
}

void unsatzonmodellklasse::InitLayeredSnowGrids()
{
    LayeredSnowGrids& s = snowGrids;
    const auto optional = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    s.surfaceTemperature = optional(gridname::kSurfaceTemperature);
    s.surfaceTemperatureOnGlacier = optional(gridname::kSurftempOnGlacier);
    s.energyBalance = optional(gridname::kEnergyBalance);
    s.energyBalanceOnGlacier = optional(gridname::kEnergyBalanceOnGlacier);
    // The rain reaches the soil through the pack; without the snow model
    // there is no rain of its own (and the precipitation must not be
    // overwritten).
    s.rainFraction = (*gridTable)[RequireGrid(gridname::kRainFraction)].data;
    s.storageSolid = optional(gridname::kSnowstorageSolid);
    s.storageLiquid = optional(gridname::kSnowstorageLiquid);
    s.storageTotal = optional(gridname::kSnowStorageTotal);
    s.meltFromSnowcover = optional(gridname::kMeltFromSnowcover);

    NextFreeEntry();
    int m = 0;
    for (std::size_t j = 1; j < snowTypes.size(); ++j) m = std::max(m, snowTypes[j].layers);
    snowTypes[0].layers = m;
    s.m = m;

    const auto& out = layeredSnow.outputs;
    const int readgrid = parameters.readgrid;
    if (readgrid == 1 || readgrid == 3) {
        s.theta = ReadSnowStack(out[kSnowThetaOutput], gridname::kThetaSnow, m, "snow ");
        s.geodetic = ReadSnowStack(out[kSnowGeodeticOutput], gridname::kGeodeticHeightSnow, m, "");
        s.heads = ReadSnowStack(out[kSnowHeadsOutput], gridname::kHydraulicHeadsSnow, m, "");
        s.solid = ReadSnowStack(out[kSnowSolidOutput], gridname::kSnowWaterEquivalentSolid, m, "");
        s.liquid = ReadSnowStack(out[kSnowLiquidOutput], gridname::kSnowWaterEquivalentLiquid, m, "");
        s.thickness = ReadSnowStack(out[kSnowThicknessOutput], gridname::kSnowLayerThickness, m, "");
        s.density = ReadSnowStack(out[kSnowDensityOutput], gridname::kSnowDensity, m, "");
        s.upperIndex = ReadStateGrid(out[kSnowUpperIndexOutput], gridname::kUpperIndexSnow);
        if (heat.IsActive()) {
            s.temperature = ReadSnowStack(out[kSnowTemperatureOutput], gridname::kTemperatureStackSnow, m, "");
        }
    } else {
        s.theta = RegisterSnowStack(out[kSnowThetaOutput].name, gridname::kThetaSnow, out[kSnowThetaOutput].code, m);
        s.geodetic = RegisterSnowStack(out[kSnowGeodeticOutput].name, gridname::kGeodeticHeightSnow,
                                       out[kSnowGeodeticOutput].code, m);
        s.heads = RegisterSnowStack(out[kSnowHeadsOutput].name, gridname::kHydraulicHeadsSnow,
                                    out[kSnowHeadsOutput].code, m);
        s.solid = RegisterSnowStack(out[kSnowSolidOutput].name, gridname::kSnowWaterEquivalentSolid,
                                    out[kSnowSolidOutput].code, m);
        s.liquid = RegisterSnowStack(out[kSnowLiquidOutput].name, gridname::kSnowWaterEquivalentLiquid,
                                     out[kSnowLiquidOutput].code, m);
        s.thickness = RegisterSnowStack(out[kSnowThicknessOutput].name, gridname::kSnowLayerThickness,
                                        out[kSnowThicknessOutput].code, m);
        s.density = RegisterSnowStack(out[kSnowDensityOutput].name, gridname::kSnowDensity,
                                      out[kSnowDensityOutput].code, m);
        s.upperIndex = RegisterNewGrid(out[kSnowUpperIndexOutput].name, gridname::kUpperIndexSnow,
                                       out[kSnowUpperIndexOutput].code, m, nodata);
        if (heat.IsActive()) {
            s.temperature = RegisterSnowStack(out[kSnowTemperatureOutput].name, gridname::kTemperatureStackSnow,
                                              out[kSnowTemperatureOutput].code, m);
        }
        const SoilTableEntry& type = snowTypes[1];
        for (int row = 1; row <= nrows; ++row) {
            for (int column = 1; column <= ncols; ++column) {
                const bool inside = IsDomainCell(row, column);
                double*** empty[] = {s.solid, s.liquid, s.thickness, s.density, s.temperature};
                for (int level = 0; level <= m; ++level) {
                    for (double*** stack : empty) {
                        if (stack != nullptr) stack[row][column][level] = inside ? snowlayers::kEmpty : nodata;
                    }
                }
                if (!inside) {
                    for (int level = 0; level <= m; ++level) {
                        s.theta[row][column][level] = nodata;
                        s.geodetic[row][column][level] = nodata;
                        s.heads[row][column][level] = nodata;
                    }
                    continue;
                }
                s.solid[row][column][0] = 0.0;
                s.liquid[row][column][0] = 0.0;
                for (int level = 1; level <= m; ++level) {
                    s.solid[row][column][level] = 0.0;
                    s.liquid[row][column][level] = 0.0;
                }
                snowlayers::FillCreatedSnowColumn(type, m, geodeticHeads[row][column][0],
                                                  {s.geodetic[row][column], s.theta[row][column], s.heads[row][column]});
            }
        }
        // The pack's temperatures follow the air and the soil at the first step.
        snowTemperaturesPending = heat.IsActive();
    }
    s.flux = RegisterSnowStack(out[kSnowFluxOutput].name, gridname::kQDownSnow, out[kSnowFluxOutput].code, m);
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            const double value = IsDomainCell(row, column) ? 0.0 : nodata;
            for (int level = 0; level <= m; ++level) s.flux[row][column][level] = value;
        }
    }
}

void unsatzonmodellklasse::BuildSnowTemperatureProfile()
{
    LayeredSnowGrids& s = snowGrids;
    if (s.temperature == nullptr || heat.Temperature() == nullptr || heat.AirTemperature() == nullptr) return;
    const int m = s.m;
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);
    for (int row = 1; row <= nrows; ++row) {
        for (int column = 1; column <= ncols; ++column) {
            if (IsDomainCell(row, column)) continue;
            s.upperIndex[row][column] = nodata;
            for (int d = 0; d <= m; ++d) s.temperature[row][column][d] = nodata;
        }
    }
    double*** soilT = heat.Temperature();
    double** air = heat.AirTemperature();
    ParallelDomainCells(1, nrows, extents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsDomainCell(row, column)) return;
        double* solid = s.solid[row][column];
        const int top = snowlayers::SnowTopIndex(solid, m) + 1 + m;
        s.upperIndex[row][column] = top;
        snowlayers::PackLevels pack;
        pack.thickness = s.thickness[row][column];
        pack.solid = solid;
        pack.liquid = s.liquid[row][column];
        pack.density = s.density[row][column];
        pack.dryDensity = snowTypes[1].DryDensity.data();
        snowlayers::InitialSnowTemperatures(m, top, pack, air[row][column], soilT[row][column][1],
                                            s.temperature[row][column]);
    });
}

const unsatkernels::ColumnSnowBinding* unsatzonmodellklasse::BindLayeredSnow()
{
    if (!layeredSnow.IsOn() || !heat.IsActive() || snowTypes.size() < 2 || snowGrids.solid == nullptr) return nullptr;
    unsatkernels::ColumnSnowBinding& b = snowBinding;
    const SoilTableEntry& type = snowTypes[1];
    snowCache = unsatkernels::BuildThermalCache(type, heat.Parameters().dTModLamWat);
    b.type = &type;
    b.cache = &snowCache;
    b.m = snowGrids.m;
    b.settle.holdingCapacity = layeredSnow.dWaterHoldingCapacity;
    b.settle.cIce0 = heat.Parameters().dTModCIce0;
    b.settle.cIce20 = heat.Parameters().dTModCIce20;
    b.settle.cWater = heat.Parameters().dTModCWater;
    b.settle.latHeat = heat.Parameters().dTModLatHeat;
    b.settle.rhoWater = heat.Parameters().dTModRhoWater;
    b.layeredSwitch = layeredSnow.layeredSnowSwitch;
    b.dSEeffectiveness = layeredSnow.dSEeffectiveness;
    b.dSEeffectivenessSoil = layeredSnow.dSEeffectivenessSoil;
    b.drainageDensity = layeredSnow.dDrainageDensitiySnow;
    b.nfFreezing = heat.Parameters().dTModNFactorFreezing;
    b.nfThawing = heat.Parameters().dTModNFactorThawing;
    b.grids = snowGrids;
    return &b;
}

void unsatzonmodellklasse::WriteLayeredSnowOutput()
{
    if (!layeredSnow.IsOn() || snowGrids.solid == nullptr) return;
    if (const int index = FindGrid(gridname::kUpperIndexSnow, false); index > 0) WriteStatisticGrids(index, 1, 0);
    for (const char* name : {gridname::kSnowWaterEquivalentSolid, gridname::kSnowWaterEquivalentLiquid,
                             gridname::kThetaSnow, gridname::kHydraulicHeadsSnow, gridname::kGeodeticHeightSnow,
                             gridname::kQDownSnow, gridname::kSnowLayerThickness, gridname::kSnowDensity}) {
        if (const int index = FindGrid(name, false); index > 0) WriteGridEntry(index);
    }
    if (heat.Parameters().Written()) {
        if (const int index = FindGrid(gridname::kTemperatureStackSnow, false); index > 0) WriteGridEntry(index);
    }
}
