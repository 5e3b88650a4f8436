/*
 * Computes, cell by cell, how much water the vegetation layers store, evaporate and let through,
 * with canopy snow and glacier shares where the method and the grids call for them. The
 * constructor reads the settings, binds the input grids and registers its own, in that order
 * because the method decides which are needed. A time step opens the statistics rows, runs the
 * cells, books them, blends in the glacier and closes the rows. Entry 0 of the layers holds the
 * cell's totals, the entries from 1 the layers themselves. In the cell pass each row has its own
 * scratch records, so rows can run side by side.
 */
#include "evapo/interzep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>

#include "evapo/etpetr.h"
#include "frame/checked_name_code.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/humidity_check.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "frame/string_helpers.h"
#include "frame/water_account.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace {

// The cells of a row use the row's part of the scratch, `width` layer
// records; one record more between the rows keeps two rows that threads
// work on side by side off a common cache line (each cell writes its row's
// records).
constexpr size_t ScratchStride(size_t width) noexcept { return width + 1; }

constexpr const char* kSourceName = "interzep";
constexpr const char* kArcVegSection = "[ArcVegIntegration]";

// Grids it looks up.

// Grids it registers, + layer number, and their statistics headers.
constexpr std::array<const char*, 3> kGridNames = {gridname::kInterceptionStorage,
                                                   gridname::kInterceptionEvaporation, gridname::kThroughfall};
// Both arrays are indexed by the Output value, as outputSettings and a layer's outputs are, so
// their entries must keep that order. A header gets the layer number and an underscore appended:
// throughfall of layer 1 becomes "throughfall_in_mm_layer_1_".
constexpr std::array<const char*, 3> kStatisticsNames = {
    "interception_storage_in_mm_layer_", "interception_evaporation_in_mm_layer_", "throughfall_in_mm_layer_"};

constexpr int kPrecision = 5;
// Each grid takes the first entry without a file name.
constexpr FreeEntryRule kFreeEntry{.by = FreeEntryBy::FileName, .text = "no free grid left"};
constexpr int kLastCanopyStart = 985;        // the canopy grids start at an entry up to this one
constexpr int kMinutesPerDay = 1440;
constexpr double kSecondsPerMinute = 60.0;

// Inputs of the snow canopy and of the energy balance (the snow model's).

using Canopy = interzeptionsmodellklasse;

// The canopy grids by Canopy::CanopyGrid: grid name and statistics header
// (none for the long-wave grid, which has no statistics).
struct CanopyGridSpec {
    // The name the grid is registered under in the grid table; the file name comes from the
    // control file instead and is kept in the CanopyOutput.
    const char* gridName;
    // May be null only for a grid that kCanopyStatisticsOrder leaves out, since
    // RegisterCanopyOutputs passes it on as the header for each grid of that list.
    const char* statisticsHeader;
};
// The entry at position g belongs to the CanopyGrid with the number g: RegisterCanopyOutputs
// indexes by that number, so a new enumerator needs its entry at the same place.
constexpr std::array<CanopyGridSpec, Canopy::kCanopyGridCount> kCanopyGrids = {{
    {gridname::kSnowCanopyLoad, "SCN_LOAD_in_mm"},
    {"Snow_canopy_albedo", "SCN_ALBEDO_Dimensionless"},
    {"Snow_canopy_age", "SCN_AGE_Number_of_time_steps_per_day"},
    {"Snow_canopy_sublim", "SCN_SUBLIMATION_mm_per_time_step"},
    {gridname::kSnowCanopyUnloadSolid, "SCN_SNOW_Throughfall_mm_per_time_step"},
    {"Snow_canopy_unload_liquid", "SCN_Output_rain_mm_per_time_step"},
    {gridname::kSnowCanopyTemperature, "SCN_sub-canopy_temperature"},
    {gridname::kSnowCanopyHumidity, "SCN_sub-canopy_relative_humidity"},
    {gridname::kSnowCanopyRadiation, "SCN_sub-canopy_shortwave_radiation"},
    {gridname::kSnowCanopyWind, "SCN_sub-canopy_windspeed"},
    {gridname::kSnowCanopyLongwave, nullptr},
    {"Canopy_Energy_balance", "CEB_canopy_energy_balance"},
    {"CEB_Canopy_Temperature", "CEB_canopy_temperature"},
    {"CEB_Canopy_Temperature_Old", "CEB_canopy_temperature_old"},
    {"CEB_DUMMY", "CEB_dummy"},
}};
// The long-wave grid is written under this file name, never as output.
constexpr const char* kLongwaveFileName = "SCN_IR";

// The control-file lines of a canopy grid, in the order they are read:
// file name, write code, statistics file and code.
struct CanopyEntry {
    // Selects the canopy entry that takes the values read, which frees the order of the lines from
    // the order of the enum.
    Canopy::CanopyGrid grid;
    const char* nameLabel;
    const char* codeLabel;
    const char* statisticsLabel;
};
// The order is that of the lines in the section and differs from the CanopyGrid numbers. Moving an
// entry would make it take the lines meant for another grid.
constexpr std::array<CanopyEntry, 10> kSnowCanopyEntries = {{
    {Canopy::kCanopyTemperature, "name sub-canopy temperature grid for ", "write code sub-canopy temperature grid for ",
     "name sub-canopy stemperature statistics file for "},
    {Canopy::kCanopyHumidity, "name sub-canopy relative humidity grid for ",
     "write code sub-canopy relative humidity grid for ", "name sub-canopy relative humidity statistics file for "},
    {Canopy::kCanopyRadiation, "name sub-canopy shortwave radiation grid for ",
     "write code sub-canopy shortwave radiation grid for ", "name sub-canopy shortwave radiation statistics file for "},
    {Canopy::kCanopyWind, "name sub-canopy windspeed grid for ", "write code sub-canopy windspeed grid for ",
     "name sub-canopy windspeed statistics file for "},
    {Canopy::kCanopyLoad, "name snow canopy load grid for ", "write code snow canopy load grid for ",
     "name snow canopy load statistics file for "},
    {Canopy::kCanopyAge, "name snow canopy age grid for ", "write code snow canopy age grid for ",
     "name snow canopy age statistics file for "},
    {Canopy::kCanopyAlbedo, "name snow canopy albedo grid for ", "write code snow canopy albedo grid for ",
     "name snow canopy albedo statistics file for "},
    {Canopy::kCanopySublimation, "name snow canopy sublimation grid for ",
     "write code snow canopy sublimation grid for ", "name snow canopy sublimation statistics file for "},
    {Canopy::kCanopyUnloadSolid, "name snow canopy unload (snow) grid for ",
     "write code snow canopy unload (snow) grid for ", "name snow canopy unload (snow) statistics file for "},
    {Canopy::kCanopyUnloadLiquid, "name snow canopy liquid water output grid for ",
     "write code snow canopy liquid water output grid for ",
     "name snow canopy liquid water output statistics file for "},
}};
// Read only by the methods with an energy balance, after the ten entries above and the three snow
// canopy parameters that follow them in the section.
constexpr std::array<CanopyEntry, 4> kEnergyBalanceEntries = {{
    {Canopy::kEnergyBalance, "name canopy energy balance grid for ", "write code canopy energy balance grid for ",
     "name canopy energy balance output statistics file for "},
    {Canopy::kCebTemperature, "name canopy temperature grid for ", "write code canopy temperature grid for ",
     "name canopy temperature statistics file for "},
    {Canopy::kCebTemperatureOld, "name canopy temperature old grid for ", "write code canopy temperature old grid for ",
     "name canopy temperature old statistics file for "},
    {Canopy::kCebDifference, "name canopy temperature difference grid for ",
     "write code canopy temperature difference grid for ", "name canopy temperature difference statistics file for "},
}};

// The canopy statistics are made, started and fed in this order ...
constexpr std::array<Canopy::CanopyGrid, 14> kCanopyStatisticsOrder = {
    Canopy::kCanopyLoad,        Canopy::kCanopyAge,       Canopy::kCanopyAlbedo,     Canopy::kCanopySublimation,
    Canopy::kCanopyUnloadSolid, Canopy::kCanopyUnloadLiquid, Canopy::kCanopyTemperature, Canopy::kCanopyHumidity,
    Canopy::kCanopyRadiation,   Canopy::kCanopyWind,      Canopy::kEnergyBalance,    Canopy::kCebTemperature,
    Canopy::kCebTemperatureOld, Canopy::kCebDifference};
// ... completed and flushed in this one ...
constexpr std::array<Canopy::CanopyGrid, 14> kCanopyCompleteOrder = {
    Canopy::kCanopyTemperature, Canopy::kCanopyHumidity,     Canopy::kCanopyRadiation, Canopy::kCanopyWind,
    Canopy::kCanopyLoad,        Canopy::kCanopyAge,          Canopy::kCanopyAlbedo,    Canopy::kCanopySublimation,
    Canopy::kCanopyUnloadSolid, Canopy::kCanopyUnloadLiquid, Canopy::kEnergyBalance,   Canopy::kCebTemperature,
    Canopy::kCebTemperatureOld, Canopy::kCebDifference};
// ... and their grids written in this one (the long-wave grid never).
constexpr std::array<Canopy::CanopyGrid, 14> kCanopyWriteOrder = {
    Canopy::kCanopyTemperature, Canopy::kCanopyHumidity,     Canopy::kCanopyRadiation, Canopy::kCanopyWind,
    Canopy::kCanopyAge,         Canopy::kCanopyAlbedo,       Canopy::kCanopyLoad,      Canopy::kCanopySublimation,
    Canopy::kCanopyUnloadSolid, Canopy::kCanopyUnloadLiquid, Canopy::kEnergyBalance,   Canopy::kCebTemperature,
    Canopy::kCebTemperatureOld, Canopy::kCebDifference};

// The canopy grids that start from their files when the read parameter is
// 1 (the state carried from step to step); the others start at 0, the
// albedo at kStartAlbedo.
bool ReadAtStart(Canopy::CanopyGrid grid)
{
    // These four are the ones CanopyCell reads back before it solves a cell, so a continued run
    // needs their last values. The other canopy grids are overwritten with results of the step and
    // need no start value from a file.
    return grid == Canopy::kCanopyLoad || grid == Canopy::kCanopyAlbedo || grid == Canopy::kCanopyAge ||
           grid == Canopy::kCebTemperatureOld;
}
constexpr double kStartAlbedo = 0.2;

// Fills in a format that takes the tracer number first and the owner second:
// "concflux_tracer_%1d_%s" with tracer 2 and owner "input" gives "concflux_tracer_2_input". A
// result longer than 100 characters is cut, as snprintf keeps the last byte of the buffer for the
// terminator.
std::string TracerGridName(const char* format, int tracer, const char* owner)
{
    char name[101];
    std::snprintf(name, sizeof name, format, tracer, owner);
    return name;
}

}  // namespace

// Sets the module up in an order that later calls depend on: the layers are sized before
// ReadSettings writes their file names, the method is known before BindInputs picks the water
// input, and the number of layers is known before the scratch is sized.
interzeptionsmodellklasse::interzeptionsmodellklasse(const ModelSettings& common, const std::string& name)
    : InterceptionContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name, common, 1,
                           true)
{
    if (moduleName.empty()) moduleName = name;
    // A run that only routes needs no interception. The module closes its control file and
    // switches itself off, and the return below then leaves it without layers, inputs or grids of
    // its own.
    if (moduleSwitch != 0 && common.routingOnly) {
        CloseControlFile();
        moduleSwitch = 0;
    }
    if (moduleSwitch == 0) return;
    if (log != nullptr) {
        *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    }
    // The region grid is optional. Without it processRegions stays as it is and IsModuleCell,
    // given a null pointer, counts each cell with a zone as the module's own.
    const int regions = FindGrid(gridname::kMPIRegions, false);
    if (regions > 0) processRegions = (*gridTable)[regions].data;
    layerCount = VegetationLayerCount(common.multilayerTable);
    // One entry more than there are vegetation layers, because entry 0 is the cell's total. Two
    // layers give three entries: the total, layer 1 and layer 2.
    layers.resize(static_cast<size_t>(layerCount) + 1);
    ReadSettings();
    ReadArcVeg();
    if (common.landuseTable != nullptr) {
        // The code field of the table's entry 0 holds the number of land uses, and the land uses
        // themselves start at 1. The factors keep the same index; entry 0 stays -1, the value
        // CapacityFactor also returns for an unknown land use, and a count below 1 leaves that
        // entry alone.
        const int count = common.landuseTable[0].code;
        capacityFactors.assign(static_cast<size_t>(count > 0 ? count : 0) + 1, -1.0);
        for (int e = 1; e <= count; ++e) capacityFactors[static_cast<size_t>(e)] = common.landuseTable[e].GetIntercepCap();
    }
    BindInputs();
    RegisterOutputs();
    if (snowCanopy) RegisterCanopyOutputs();
    const int glacierIndex = FindGrid(gridname::kGlacierizedCells, false);
    // The grid of glacierized cells is preferred and the ice and firn grid is the substitute. With
    // neither, glacier is not set here, and GlacierShare answers 0 for a null grid.
    const int iceIndex = glacierIndex > 0 ? glacierIndex : FindGrid(gridname::kIceFirn, false);
    if (iceIndex > 0) glacier = (*gridTable)[iceIndex].data;
    // The snow model, whose outflow the interception then takes, has made
    // its grids already.
    openShareInput = glacier != nullptr && !RunsBeforeSnow(method) &&
                     FindGrid(gridname::kGlacierizedCellsOld, false) > 0;
    // Rows are counted from 1, hence nrows + 1. With two layers a row uses 3 records at a stride
    // of 4, so row 5 has the records 20 to 22 and record 23 is the gap. InterceptCell and
    // BlendGlacierRow must compute the start with the same stride.
    cellScratch.assign(static_cast<size_t>(nrows + 1) * ScratchStride(static_cast<size_t>(layerCount) + 1),
                       interception::LayerCell{});
    // A whole byte per row, not a packed bit: threads that work on different rows can set their
    // flags at the same time without touching each other's memory.
    glacierRows.assign(static_cast<size_t>(nrows + 1), 0);
}

interzeptionsmodellklasse::~interzeptionsmodellklasse() = default;

// A statistics line: its file name and a whole code.
void interzeptionsmodellklasse::ReadStatisticsLine(std::string& name, int& code, const char* label)
{
    ReadNameAndCode(GetControlFile(), log, name, code, ValueDomain::WholeNumber(), label, moduleName, restOfLine);
}

// Reads the section from top to bottom, so the calls must keep the order of its lines. The names
// are read once and then spread over the layers at the end.
void interzeptionsmodellklasse::ReadSettings()
{
    int number = 0;
    ReadChecked(number, " method for ", ValueDomain::WholeNumber());
    // An unknown number, such as 13, yields no value. The dereference after the check relies on
    // fatal not returning.
    const std::optional<InterceptionMethod> parsed = ParseInterceptionMethod(number);
    if (!parsed) {
        fatal(log, err::kInterceptionMethod, "method ", number,
              " is not supported in interception model (use one of 1, 2, 11, 12, 21, 22, 31, 32)");
    }
    method = *parsed;
    interceptionMethod = number;
    // The section lists throughfall, evaporation and storage in an order other than that of the
    // Output values, so each is addressed through a named reference and not by counting up.
    OutputSettings& throughfall = outputSettings[kThroughfall];
    OutputSettings& evaporation = outputSettings[kEvaporation];
    OutputSettings& storage = outputSettings[kStorage];
    ReadValue("%s", throughfall.gridName, "name outflow grid for ");
    ReadChecked(throughfall.writeCode, "write code outflow grid for ", ValueDomain::WholeNumber());
    ReadStatisticsLine(throughfall.statisticsName, throughfall.statisticsCode,
                       "name outflow statistics file for ");
    ReadValue("%s", evaporation.gridName, "name potential interception evaporation grid for ");
    ReadChecked(evaporation.writeCode, "write code potential interception evaporation grid for ", ValueDomain::WholeNumber());
    ReadStatisticsLine(evaporation.statisticsName, evaporation.statisticsCode,
                       "name potential interception statistics file for ");
    ReadValue("%s", storage.gridName, "name interception storage grid for ");
    ReadChecked(storage.writeCode, "write code interception storage grid for ", ValueDomain::WholeNumber());
    ReadStatisticsLine(storage.statisticsName, storage.statisticsCode,
                       "name interception storage statistics file for ");
    ReadChecked(storageMaximum, "parameter interception storage maximum water layer thickness for ",
                ValueDomain::NotNegative(), "storage maximum");
    ReadChecked(readParameter, "readgrid parameter for ", ValueDomain::WholeNumber());
    // Must come before the control file is closed, as the canopy lines follow the read parameter
    // in the same section.
    ReadCanopySettings();
    CloseControlFile();

    // The total (entry 0) uses the file names as they were read; each layer gets a name derived
    // from them with its number, so that the layers do not write over the total or each other.
    for (int l = 0; l <= layerCount; ++l) {
        Layer& layer = layers[static_cast<size_t>(l)];
        for (size_t o = 0; o < 3; ++o) {
            const OutputSettings& s = outputSettings[o];
            layer.outputs[o].fileName = l == 0 ? s.gridName : LayerFileName(s.gridName, l);
            layer.outputs[o].statisticsName = l == 0 ? s.statisticsName : LayerFileName(s.statisticsName, l);
        }
    }
}

// Derives both switches from the method and reads only the lines that method has: none for method
// 12, ten grids and three parameters for method 21, and four more grids after those for method 31.
void interzeptionsmodellklasse::ReadCanopySettings()
{
    snowCanopy = HoldsSnowInCanopy(method);
    energyBalance = SolvesCanopyEnergyBalance(method);
    // Reads three lines for one grid: its file name, its write code, and the statistics file with
    // its code. The values go to the grid's own entry in canopy, where RegisterCanopyOutputs finds
    // them.
    const auto read = [&](const CanopyEntry& entry) {
        CanopyOutput& out = canopy[static_cast<size_t>(entry.grid)];
        ReadValue("%s", out.fileName, entry.nameLabel);
        ReadChecked(out.writeCode, entry.codeLabel, ValueDomain::WholeNumber());
        ReadStatisticsLine(out.statisticsName, out.statisticsCode, entry.statisticsLabel);
    };
    if (snowCanopy) {
        for (const CanopyEntry& entry : kSnowCanopyEntries) read(entry);
        ReadChecked(canopySettings.minimumLai, "minimum LAI value above which the snow canopy model will be started for",
                    ValueDomain::NotNegative(), "minimum LAI");
        ReadChecked(canopySettings.minimumRoughness,
                    "minimum z0 value above which the snow canopy model will be started for",
                    ValueDomain::NotNegative(), "minimum z0");
        ReadChecked(canopySettings.laiScaling, "LAI scaling factor for the snow canopy model for",
                    ValueDomain::NotNegative(), "LAI scaling factor");
        // The section has no lines for the long-wave grid, but RegisterCanopyOutputs needs a file
        // name and a write code for each grid it registers, so both are set here.
        canopy[kCanopyLongwave].fileName = kLongwaveFileName;
        canopy[kCanopyLongwave].writeCode = 0;
    }
    if (energyBalance) {
        for (const CanopyEntry& entry : kEnergyBalanceEntries) read(entry);
    }
    canopySettings.energyBalance = energyBalance;
    // The model's time step is in minutes and the canopy computation takes seconds: a step of 60
    // becomes 3600.
    canopySettings.timeStep = kSecondsPerMinute * timeStep;
    // Start values only. DoTimeStep copies both into the canopy settings at the start of each
    // step, so a value assigned to them later takes effect with the next step.
    T0R = 0.0;
    transzone = 0.0;
}

// Looks up one fraction grid per layer when the optional section switches the integration on.
// Without the section the fraction pointers are not set here, and InterceptCell gives a layer with
// a null pointer a share of 1.
void interzeptionsmodellklasse::ReadArcVeg()
{
    if (SeekSection(kArcVegSection, SectionLookup::Optional)) {
        ReadChecked(arcVegSwitch, "", ValueDomain::WholeNumber());
        if (arcVegSwitch > 0) {
            // Starting from the layer count makes an active switch fail for a model without layers
            // too, where the loop would find nothing missing. One absent grid among several is
            // enough to end the run, since the shares would then not cover the cell.
            bool complete = layerCount >= 1;
            for (int l = 1; l <= layerCount; ++l) {
                const int index = FindGrid(gridname::kArcVegFraction + std::to_string(l), false);
                layers[static_cast<size_t>(l)].arcVegFraction = index > 0 ? (*gridTable)[index].data : nullptr;
                complete = complete && index > 0;
            }
            if (!complete) {
                fatal(log, err::kArcVegFractions,
                      "ERROR in initializing interception: [ArcVegIntegration] is active but there are no or not all "
                      "fraction grids found as standard grids (ArcVeg_Fraction_1..n according to the number of land "
                      "use layers)");
            }
        }
    }
    CloseControlFile();
}

// Keeps pointers to the grids of other modules and not copies, so each step reads what those
// modules last wrote. The grids must therefore exist before this constructor runs and outlive the
// module's use of them.
void interzeptionsmodellklasse::BindInputs()
{
    auto bind = [&](const std::string& gridName) { return (*gridTable)[RequireGrid(gridName)].data; };
    for (int l = 1; l <= layerCount; ++l) {
        Layer& layer = layers[static_cast<size_t>(l)];
        const std::string number = std::to_string(l);
        layer.landuse = bind(gridname::kLanduse + number);
        layer.lai = bind(gridname::kLeafAreaIndex + number);
        layer.vcf = bind(gridname::kVegetationCoverageDegree + number);
        layer.roughness = bind(gridname::kRoughnessLength + number);
        layer.canopyResistance = bind(gridname::kSurfaceCanopyResistance + number);
        layer.interceptionResistance = bind(gridname::kSurfaceIntercepResistance + number);
    }
    // Starts at 0, unlike the loop above: the evaporation grids also exist for the cell as a
    // whole, while land use, leaf area and resistances belong to single layers.
    for (int l = 0; l <= layerCount; ++l) {
        Layer& layer = layers[static_cast<size_t>(l)];
        const std::string number = std::to_string(l);
        layer.potential = bind(gridname::kPotTranspiration + number);
        layer.potentialInterception = bind(gridname::kPotentialInterceptionEvap + number);
        layer.realTranspiration = bind(gridname::kRealTranspiration + number);
    }
    // After snow the snow cover's outflow is the first choice and the precipitation the second, so
    // the module also works without a snow model. InitTracers later compares this pointer with the
    // snow grid to learn which of them was found.
    if (!RunsBeforeSnow(method)) {
        const int input =
            RequireOneOfThreeGrids(gridname::kSnowcoverOutflow, inputname::kPrecipitation, gridname::kNoGridName);
        waterInput = (*gridTable)[input].data;
    } else {
        waterInput = bind(inputname::kPrecipitation);
    }
    if (snowCanopy) BindCanopyInputs();
    elevation = bind(gridname::kElevationModel);
}

// Binds the weather the snow canopy needs and sets up the temperature history; the energy balance
// adds three grids of the snow cover. Called only for methods that hold snow in the canopy, so the
// pointers may not be used under the others.
void interzeptionsmodellklasse::BindCanopyInputs()
{
    GridTable& table = *gridTable;
    // The first of the three that is in the table is taken, so a corrected temperature has
    // precedence over the plain one and over the 14 o'clock value.
    airTemperature = table[RequireOneOfThreeGrids(gridname::kCorrectedTemperature, inputname::kTemperature,
                                                  gridname::kTemperature14)]
                         .data;
    radiation = table[RequireGrid(gridname::kAspectCorrectedGlobalRadiation)].data;
    windSpeed = table[RequireGrid(inputname::kWindSpeed)].data;
    airHumidity = table[RequireGrid(inputname::kAirHumidity)].data;
    cloudiness = table[RequireGrid(gridname::kCloudiness)].data;
    // Whole steps per day, at least 1: steps longer than a day keep the
    // latest grid.
    const double perDay = timeStep > 0.0 ? kMinutesPerDay / timeStep : 1.0;
    // A step of 60 minutes gives 1440 / 60 = 24 grids, one of 7 minutes gives 205 after the
    // fraction is cut, and one of 2880 gives 0.5 and therefore 1. The minimum with 1440 is taken
    // before the cast, so a very small step cannot overflow the int.
    const int capacity = perDay >= 1.0 ? static_cast<int>(std::min(perDay, double{kMinutesPerDay})) : 1;
    temperatureHistory = std::make_unique<GridStack>(capacity, firstRow, lastRow, nrows, ncols);
    // The history must exist by now, because the reader asks it for its capacity and pushes into
    // it.
    if (readParameter == 1) ReadTemperatureHistory();
    if (!energyBalance) return;
    // Finds a grid that the snow model makes. The lookup does not demand the grid itself, so that
    // a missing one is reported with a text that tells the user which kind of snow model is
    // needed.
    const auto snowGrid = [&](const char* name, const char* text) {
        const int index = FindGrid(name, false);
        if (index <= 0) fatal(log, err::kCanopySnowGrid, text);
        return table[index].data;
    };
    groundAlbedo = snowGrid(gridname::kAlbedo,
                            "Albedo not available in advanced snow interception model with canopy energy balance "
                            "(should be available when an extended snow model is used)");
    groundSnow = snowGrid(gridname::kSnowStorageTotal,
                          "total snow storage not available in advanced snow interception model with canopy energy "
                          "balance (use any snow model to have this grid been created for you)");
    groundSurfaceTemperature = snowGrid(gridname::kSurfaceTemperature,
                                        "snow surface temperatur not available in advanced snow interception model "
                                        "with canopy energy balance (in snow model, an energy balance approach "
                                        "should be used)");
}

// Decides whether this process computes the cell: it must have a zone and, if there is a region
// grid, carry the process rank there. The region grid holds doubles, hence the cast of the rank
// before the comparison.
bool interzeptionsmodellklasse::IsModuleCell(int row, int column) const
{
    if (zoneGrid != nullptr && zoneGrid[row][column] == nodata) return false;
    return processRegions == nullptr || processRegions[row][column] == static_cast<double>(processRank);
}

// Translates the zone code of a cell into the index the statistics use; a code of 7 with a highest
// code of 12 returns zoneCodes[7]. Anything that cannot index the table returns 0.
int interzeptionsmodellklasse::ZoneIndex(int row, int column) const
{
    if (zoneCodes == nullptr || zoneGrid == nullptr) return 0;
    const double code = zoneGrid[row][column];
    // Written as a negation so that a NaN is turned away together with the negative codes: a
    // comparison with NaN is false, and the cast below would be undefined for it.
    if (!(code >= 0.0) || code > highestZoneCode) return 0;
    return zoneCodes[static_cast<int>(code)];
}

// A new grid: `inside` on the domain cells (only the module's cells when
// asked), nodata elsewhere; registered in the next free entry.
OwnedGrid interzeptionsmodellklasse::StartGrid(const GridRegistration& as, bool moduleCellsOnly, double inside)
{
    // A null region grid leaves the mask with the zones alone. The grid then starts with its
    // inside value on cells of other processes too, not only on those this module computes.
    const CellMask mask{.zones = zoneGrid, .extents = rowExtents,
                        .regions = moduleCellsOnly ? processRegions : nullptr};
    return OwnGrid(as, {.inside = inside, .outside = nodata, .mask = mask, .firstRow = firstRow, .lastRow = lastRow},
                   kFreeEntry);
}

// Makes three grids for the total and for each layer, then opens their statistics. It keeps the
// data pointer for the cell loops and the table index for writing the grids and for GetGridIndex.
void interzeptionsmodellklasse::RegisterOutputs()
{
    for (int l = 0; l <= layerCount; ++l) {
        Layer& layer = layers[static_cast<size_t>(l)];
        const std::string number = std::to_string(l);
        for (size_t o = 0; o < 3; ++o) {
            Output3& out = layer.outputs[o];
            const GridRegistration as{out.fileName, kGridNames[o] + number, outputSettings[o].writeCode};
            OwnedGrid own;
            // Only the storage is a state that the next step builds on, so it alone is read from a
            // file; evaporation and throughfall are computed anew and start at 0.
            if (o == kStorage && readParameter == 1) {
                Grid2D read;
                ReadGrid(out.fileName, read, {});
                own = OwnGrid(std::move(read), as, kFreeEntry);
            } else {
                // The last argument is true for the evaporation alone, which starts as nodata on
                // cells of other processes, while storage and throughfall start at 0 on the whole
                // domain.
                own = StartGrid(as, o == kEvaporation);
            }
            out.grid = own.data;
            out.index = own.index;
            // A cell all glacier keeps its layers' own throughfall of the last
            // step it was computed; on a cell the yearly glacier update made
            // all glacier that is the step before the update, which a
            // continued run takes as the former part left it.
            if (o == kThroughfall && l > 0) (*gridTable)[own.index].carried = true;
        }
        // The statistics per layer: evaporation, storage, throughfall.
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            Output3& out = layer.outputs[o];
            out.statistic = OpenZoneStatistic(out.zones, out.statisticsName, outputSettings[o].statisticsCode,
                                              kPrecision, kStatisticsNames[o] + number + "_", moduleName);
        }
    }
}

// Registers the canopy grids in the order of their numbers and opens the statistics afterwards in
// the order of kCanopyStatisticsOrder. The long-wave grid appears in the first loop but not in the
// second.
void interzeptionsmodellklasse::RegisterCanopyOutputs()
{
    // A copy of the common rule with an upper limit for the entry. The result of the call is not
    // used: it stands as a check ahead of the loop, in which the grids themselves are registered
    // under the common rule without that limit.
    FreeEntryRule canopyStart = kFreeEntry;
    canopyStart.lastEntry = kLastCanopyStart;
    NextFreeEntry(canopyStart);
    for (int g = 0; g < kCanopyGridCount; ++g) {
        if (!CanopyGridExists(g)) continue;
        const auto grid = static_cast<CanopyGrid>(g);
        CanopyOutput& out = canopy[static_cast<size_t>(g)];
        const GridRegistration as{out.fileName, kCanopyGrids[static_cast<size_t>(g)].gridName, out.writeCode};
        OwnedGrid own;
        // Both conditions must hold: a new run starts each grid at its fixed value, and a
        // continued one still reads only the carried states and starts the rest at 0.
        if (readParameter == 1 && ReadAtStart(grid)) {
            Grid2D read;
            ReadGrid(out.fileName, read, {});
            own = OwnGrid(std::move(read), as, kFreeEntry);
        } else {
            own = StartGrid(as, false, grid == kCanopyAlbedo ? kStartAlbedo : 0.0);
        }
        out.grid = own.data;
        out.index = own.index;
    }
    for (const CanopyGrid g : kCanopyStatisticsOrder) {
        if (!CanopyGridExists(g)) continue;
        CanopyOutput& out = canopy[static_cast<size_t>(g)];
        out.statistic = OpenZoneStatistic(out.zones, out.statisticsName, out.statisticsCode, kPrecision,
                                          kCanopyGrids[static_cast<size_t>(g)].statisticsHeader, moduleName);
    }
}

// Returns the table index for other modules, and 0 for an inactive module or a number outside the
// enum. Lookups in this code treat an index of 0 or less as not found, so a caller can test it in
// the same way.
int interzeptionsmodellklasse::GetCanopyGridIndex(CanopyGrid grid) const
{
    if (!IsActive() || grid < 0 || grid >= kCanopyGridCount) return 0;
    return canopy[static_cast<size_t>(grid)].index;
}

// Layer 0 is valid and means the cell's total. The activity test comes first because DeleteModule
// clears the layers, after which no index could be looked up.
int interzeptionsmodellklasse::GetGridIndex(int layer, Output output) const
{
    if (!IsActive() || layer < 0 || layer > layerCount) return 0;
    return layers[static_cast<size_t>(layer)].outputs[static_cast<size_t>(output)].index;
}

// Looks up the storage capacity factor of a land use given as a grid value. With three land uses
// the vector has 4 entries: 3.0 returns entry 3, 4.0 returns -1, and so does 0. The negated test
// also catches NaN before the cast. Without a land-use table the vector is empty and the answer is
// -1 throughout.
double interzeptionsmodellklasse::CapacityFactor(double landuseIndex) const
{
    if (!(landuseIndex >= 1.0) || landuseIndex >= static_cast<double>(capacityFactors.size())) return -1.0;
    return capacityFactors[static_cast<size_t>(landuseIndex)];
}

// Brings the glacier grid's value into the range 0 to 1 and tells a full cover apart: 0.4 returns
// 0.4, a value of 1 or more returns 1 with whole set, and a negative one, such as nodata, counts
// as no glacier.
double interzeptionsmodellklasse::GlacierShare(int row, int column, bool& whole) const
{
    whole = false;
    if (glacier == nullptr) return 0.0;
    const double g = glacier[row][column];
    if (g >= 1.0) {
        whole = true;
        return 1.0;
    }
    return g < 0.0 ? 0.0 : g;
}

// ------------------------------------------------------------ tracers

void interzeptionsmodellklasse::InitTracers(int& error, int count, TracerSettings* tracers,
                                            StatisticsRegistryEntry* registry, int capacity)
{
    // Failures leave through this code and not as exceptions, so the caller has to test it. It is
    // cleared even for an inactive module, which then reports success without having done
    // anything.
    error = 0;
    if (!IsActive()) return;
    // Goes first because the vectors below are sized by tracerCount and the rules are built from
    // tracerSettings and tracerStates.
    teilmodellklasse::InitTracers(error, count, tracers, registry, capacity);
    if (error != 0) return;
    try {
        // Tracers are counted from 1, so the vectors get one entry more than there are tracers and
        // entry 0 stays unused.
        tracerInput.assign(static_cast<size_t>(tracerCount) + 1, nullptr);
        tracerRules.assign(static_cast<size_t>(tracerCount) + 1, interception::TracerRule{});
        tracerFromOutside.assign(static_cast<size_t>(tracerCount) + 1, false);
        massRows.Resize(tracerCount, nrows);
        // One flat field per tracer with a place for row 0 and column 0, so that rows and columns
        // can be used as they are counted elsewhere. Each value starts at -1.
        tracerOpen.assign(static_cast<size_t>(tracerCount) + 1,
                          std::vector<double>(static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1), -1.0));
        if (snowCanopy) RegisterCanopyTracers();
        // The snow cover's outflow value is the input's only when its
        // outflow is the water input; run before the snow, the interception
        // takes the rain, whose value the snow's grid (of the step before)
        // does not hold.
        const int snowOutflow = FindGrid(gridname::kSnowcoverOutflow, false);
        // Compares the data pointers and not the names, as waterInput keeps only the pointer.
        // Methods 1 and 2 may have fallen back to the precipitation, so the method alone would not
        // tell.
        const bool snowDelivers =
            waterInput == nullptr || (snowOutflow > 0 && (*gridTable)[snowOutflow].data == waterInput);
        for (int t = 1; t <= tracerCount; ++t) {
            const auto i = static_cast<size_t>(t);
            const std::string snow = snowDelivers ? TracerGridName("concflux_tracer_%1d_%s", t, modulename::kSnow)
                                                  : std::string(gridname::kNoGridName);
            // The order is one of preference: the snow cover's value, then the irrigation's, then
            // the input's own. When snow does not deliver the water, the placeholder name takes
            // the first position and the choice begins with the irrigation.
            const int index = RequireOneOfThreeGrids(snow,
                                                     TracerGridName("concflux_tracer_%1d_%s", t, modulename::kIrrigation),
                                                     TracerGridName("concflux_tracer_%1d_%s", t, "input"));
            tracerInput[i] = (*gridTable)[index].data;
            // The precipitation's tracer enters the basin where the
            // interception takes the input's own value.
            tracerFromOutside[i] = (*gridTable)[index].gridName == TracerGridName("concflux_tracer_%1d_%s", t, "input");
            const TracerSettings& s = tracerSettings[t];
            // Only the setting 1 counts as evaporating. AddTracerSums uses this flag to choose the
            // weight of a cell.
            tracerRules[i] = {s.evaporating == 1, tracerStates[i].decayFactor, s.max_conc};
        }
    } catch (const ModelError& e) {
        // Keeps the model's own error number. Any other exception, for example from a vector that
        // finds no memory, becomes one common code in the handler below.
        error = e.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

// Undoes InitTracers: the base class releases its part first, then the vectors are emptied. The
// input pointers belong to other modules' grids and are dropped, not freed.
void interzeptionsmodellklasse::FreeTracers()
{
    if (!IsActive()) return;
    teilmodellklasse::FreeTracers();
    tracerInput.clear();
    tracerRules.clear();
    tracerFromOutside.clear();
    canopyTracer.clear();
    unloadConcentration.clear();
    massRows = TracerMassRows{};
    tracerOpen.clear();
}

// ------------------------------------------------------------ the step

void interzeptionsmodellklasse::DoTimeStep(const ModelDate& date)
{
    if (!IsActive()) return;
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    // Opens a row in each statistic before the cells run, because the booking tasks add to the
    // open row; the matching CompleteRow calls follow after the cell loops.
    for (Layer& layer : layers) {
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            layer.outputs[o].statistic->NewRow();
        }
    }
    for (int t = 1; t <= tracerCount; ++t) tracerStates[static_cast<size_t>(t)].statistic->NewRow();
    if (snowCanopy) {
        // Copied at each step, so a threshold or transition zone changed since the last step is
        // the one the cells see.
        canopySettings.threshold = T0R;
        canopySettings.transitionZone = transzone;
        // Must precede the cell loops: CanopyCell averages the history, and the temperature of a
        // newly begun hour has to be part of that mean.
        PushTemperature(date);
        for (const CanopyGrid g : kCanopyStatisticsOrder) {
            if (CanopyGridExists(g)) canopy[static_cast<size_t>(g)].statistic->NewRow();
        }
    }

    RunCellLoops(date);
    if (snowCanopy) FinishCanopyStep(date);

    for (Layer& layer : layers) {
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            layer.outputs[o].statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        }
        // The files are written in an order other than that in which the statistics are completed.
        // By now the glacier share is already blended in, so the written grids differ from the
        // open-part values the statistics were fed with.
        for (const size_t o : {size_t{kThroughfall}, size_t{kEvaporation}, size_t{kStorage}}) {
            WriteStatisticGrids(layer.outputs[o].index, 1, 0);
        }
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<size_t>(t)];
        state.statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        WriteStatisticGrids(state.storageIndex, 1, 0);
    }
    // Set last, since PushTemperature compares the current date with it to recognise a new hour.
    // Setting it earlier in the step would make each step look like part of the hour before.
    previousDate = date;
}

// The history of air temperatures as a stack, oldest level first.
constexpr const char* kTemperatureHistoryFile = "canopy_temperatures.stk";

// Saves the history so that a continued run can take it up again. An empty or absent history
// writes no file.
void interzeptionsmodellklasse::WriteTemperatureHistory()
{
    const int count = temperatureHistory != nullptr ? temperatureHistory->Count() : 0;
    if (count == 0) return;
    // The levels run from 0 to count - 1, so 24 grids have 23 as their last level.
    // ReadTemperatureHistory adds the 1 again.
    Stack3D stack = Matrix3D(0, nrows, 0, ncols, count - 1, 0);
    ForGridCells(nrows, ncols, [&](int row, int column) {
        // The row range is tested first because the stored grids have only the rows from firstRow
        // to lastRow, while this loop visits the whole table. Cells that are not kept are written
        // as nodata.
        const bool kept = row >= firstRow && row <= lastRow && IsModuleCell(row, column);
        for (int age = 0; age < count; ++age) {
            stack[row][column][age] = kept ? temperatureHistory->Value(age, row, column) : nodata;
        }
    });
    WriteStack(kTemperatureHistoryFile, stack.planes(), count - 1, writeAsciiGrids ? 1 : 0, writeDoubleGrids ? 1 : 0,
               0);
    FreeMatrix3D(stack);
}

// Without the file (a state of an older run) the history starts empty; of
// more levels than it holds the youngest are kept.
void interzeptionsmodellklasse::ReadTemperatureHistory()
{
    // The full path serves only to test whether the file is there; ReadStack is given the plain
    // name.
    std::string path = kTemperatureHistoryFile;
    PrependDirectory(initialStateDirectory, path);
    std::error_code error;
    // The overload with an error code reports a missing or unreadable path as false and does not
    // throw, so this case ends in an empty history.
    if (!std::filesystem::is_regular_file(path, error)) return;
    Stack3D stack;
    const int levels = ReadStack(kTemperatureHistoryFile, stack, 0) + 1;
    // With 30 levels in the file and a capacity of 24 the loop starts at level 6 and drops the six
    // oldest; with 10 levels it starts at 0. Going upwards keeps the oldest grid at the front of
    // the stack.
    for (int age = std::max(0, levels - temperatureHistory->Capacity()); age < levels; ++age) {
        // The grid comes back filled with 0, so cells that are not the module's hold 0 and not
        // what a reused matrix had there before.
        Grid2D grid = temperatureHistory->Recycle();
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            if (IsModuleCell(row, column)) grid[row][column] = stack[row][column][age];
        });
        temperatureHistory->Push(std::move(grid));
    }
    FreeMatrix3D(stack);
}

// The air temperature of the module's cells joins the history at the first
// step of every hour of model time.
void interzeptionsmodellklasse::PushTemperature(const ModelDate& date)
{
    // The minute is left out of the comparison on purpose of the hourly rhythm: with steps of 10
    // minutes, 14:00 adds a grid and 14:10 to 14:50 return here.
    if (date.hour == previousDate.hour && date.day == previousDate.day && date.month == previousDate.month &&
        date.year == previousDate.year) {
        return;
    }
    // On a full stack this takes the oldest grid out, so the history is one short until the Push
    // below. Nothing may ask for a mean in between.
    Grid2D grid = temperatureHistory->Recycle();
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (IsModuleCell(row, column)) grid[row][column] = airTemperature[row][column];
    });
    temperatureHistory->Push(std::move(grid));
}

// Writes the canopy grids and then completes their statistics, each in its own fixed order. It
// runs after the cell loops, when both the grids and the open rows hold the values of this step.
void interzeptionsmodellklasse::FinishCanopyStep(const ModelDate& date)
{
    for (const CanopyGrid g : kCanopyWriteOrder) {
        if (CanopyGridExists(g)) WriteStatisticGrids(canopy[static_cast<size_t>(g)].index, 1, 0);
    }
    for (const CanopyGrid g : kCanopyCompleteOrder) {
        if (!CanopyGridExists(g)) continue;
        canopy[static_cast<size_t>(g)].statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute,
                                                              1);
    }
}

// Runs the snow canopy for one cell: it gathers weather and carried state in a record, lets
// SnowCanopy change that record, and stores the results. The return value is the liquid output,
// which is the water the layers' storages then receive; snow that slides off goes to its own grid.
double interzeptionsmodellklasse::CanopyCell(int row, int column, double input)
{
    interception::CanopyCell cell;
    cell.input = input;
    cell.temperature = airTemperature[row][column];
    cell.humidity = humidity::HumidityAsUsed(airHumidity[row][column]);
    cell.radiation = radiation[row][column];
    cell.wind = windSpeed[row][column];
    cell.cloudiness = cloudiness[row][column];
    // The canopy is one for the whole cell: two layers with leaf areas 2.0 and 1.5 and roughness
    // 0.8 and 0.1 add 3.5 to the sum and offer 0.8 as the maximum.
    for (int l = 1; l <= layerCount; ++l) {
        const Layer& layer = layers[static_cast<size_t>(l)];
        cell.laiSum += layer.lai[row][column];
        cell.roughnessMax = std::max(cell.roughnessMax, layer.roughness[row][column]);
    }
    // The mean visits each stored grid, so it is taken only where the canopy computation will run.
    if (interception::CanopyRuns(canopySettings, cell.laiSum, cell.roughnessMax)) {
        cell.recentMean = temperatureHistory->CellMean(row, column);
    }
    // Returns a reference, so the same helper reads the state before the computation and writes
    // the results after it.
    const auto at = [&](CanopyGrid g) -> double& { return canopy[static_cast<size_t>(g)].grid[row][column]; };
    // Load, albedo and age are the state from the step before and must be read before SnowCanopy,
    // which works on the record in place.
    cell.load = at(kCanopyLoad);
    cell.albedo = at(kCanopyAlbedo);
    cell.age = at(kCanopyAge);
    // The three ground grids are bound only for the energy balance methods, and their pointers may
    // not be followed under the others.
    if (energyBalance) {
        cell.groundAlbedo = groundAlbedo[row][column];
        cell.groundSurfaceTemperature = groundSurfaceTemperature[row][column];
        cell.groundSnow = groundSnow[row][column];
        cell.previousCanopyTemperature = at(kCebTemperatureOld);
    }
    interception::SnowCanopy(canopySettings, cell);
    // Written back even where the canopy did not run, so the grids then hold what SnowCanopy left
    // in the record and no result of an earlier step.
    at(kCanopyLoad) = cell.load;
    at(kCanopyAlbedo) = cell.albedo;
    at(kCanopyAge) = cell.age;
    at(kCanopySublimation) = cell.sublimation;
    at(kCanopyUnloadSolid) = cell.solid;
    at(kCanopyUnloadLiquid) = cell.liquid;
    at(kCanopyTemperature) = cell.subTemperature;
    at(kCanopyHumidity) = cell.subHumidity;
    at(kCanopyRadiation) = cell.subRadiation;
    at(kCanopyWind) = cell.subWind;
    at(kCanopyLongwave) = cell.longwave;
    if (energyBalance) {
        at(kEnergyBalance) = cell.residual;
        at(kCebTemperature) = cell.canopyTemperature;
        // Hands the temperature over to the next step, which reads it from this grid as its
        // previous value.
        at(kCebTemperatureOld) = cell.previousCanopyTemperature;
        at(kCebDifference) = cell.difference;
    }
    return cell.liquid;
}

// A cell that is all glacier has no canopy: the snow model, which takes the
// air below the canopy as the cell's air, must find the open sky there and
// not a 0 deg C left from the start (that would turn its snow into rain and
// melt). The canopy's own store (load, albedo, age) keeps its values.
void interzeptionsmodellklasse::OpenSkyBelowCanopy(int row, int column)
{
    const auto at = [&](CanopyGrid g) -> double& { return canopy[static_cast<size_t>(g)].grid[row][column]; };
    // The weather is passed through unchanged, so the snow model sees above the glacier what it
    // would see without vegetation.
    at(kCanopyTemperature) = airTemperature[row][column];
    at(kCanopyHumidity) = humidity::HumidityAsUsed(airHumidity[row][column]);
    at(kCanopyRadiation) = radiation[row][column];
    at(kCanopyWind) = windSpeed[row][column];
    at(kCanopyLongwave) = 0.0;
    at(kCanopyUnloadSolid) = 0.0;
    // The whole input passes as liquid output and the solid unload above is 0, so the water is
    // handed on once and not split.
    at(kCanopyUnloadLiquid) = waterInput[row][column];
}

// The cell loops of the step as phases of one team loop: the cells (with
// snow on the canopy each row's humidity scanned first) with the collection
// of the booked cells,
// the statistics' tasks and the glacier blend. Without tracers each
// statistic's task blends its own grid after booking a cell, so the blend
// needs no loop of its own; the tracers' sums read the storages as the cell
// loop left them, and with them the blend follows in a loop after the tasks.
void interzeptionsmodellklasse::RunCellLoops(const ModelDate& date)
{
    // Describes the same cells that IsModuleCell accepts, so a bad humidity outside them does not
    // stop the run.
    const humidity::ScannedCells scanned{firstRow, lastRow, ncols,          rowExtents,
                                         zoneGrid, nodata,  processRegions, static_cast<double>(processRank)};
    // Without a snow canopy no cell uses the humidity, so the scan gets no grid; the pointer would
    // not be bound either.
    humidity::HumidityScan scan(snowCanopy ? airHumidity : nullptr, scanned);
    const size_t width = static_cast<size_t>(layerCount) + 1;
    const interception::CellSettings settings{TranspirationBoundsEvaporation(method)
                                                  ? interception::EvaporationBound::PotentialTranspiration
                                                  : interception::EvaporationBound::PotentialInterception,
                                              storageMaximum, arcVegSwitch > 0};
    double* const* zones = zoneGrid;
    const double missing = nodata;
    // The pass over the cells collects the cells the statistics book.
    const auto zoneOf = [&](int row, int column) {
        // Cells outside the zones leave here with -1, ahead of any grid access, and keep the
        // nodata their grids started with.
        if (zones != nullptr && zones[row][column] == missing) return -1;
        return InterceptCell(settings, row, column);
    };
    // The task numbers are laid out here and decoded in FeedStatistic, so both must change
    // together. Two layers with a snow canopy give 3 * 3 = 9 output tasks (0 to 8), 14 canopy
    // tasks (9 to 22) and one tracer task (23), 24 in all.
    const int outputTasks = static_cast<int>(3 * width);
    const int canopyTasks = snowCanopy ? static_cast<int>(kCanopyStatisticsOrder.size()) : 0;
    const int tasks = outputTasks + canopyTasks + 1;
    // Prepared before the parallel part starts, because the threads then fill it row by row.
    bookingCells.Prepare(firstRow, lastRow, rowExtents);
    bookingTasks.Reserve(tasks);
    const std::int64_t cells = ExtentWork(firstRow, lastRow, rowExtents).units;
    // The work estimate counts a cell once for each task and three times more for the cell
    // computation, so that the loop can judge whether threads pay off.
    ParallelRowPhases(LoopWork{cells * (tasks + 3)}, [&](RowPhaseLoop& loop) {
        // The statistics' tasks take each row as soon as it is collected.
        // Each row's humidity is scanned before its cells; once a bad value
        // is found no further row is computed, and the step stops after the
        // phases.
        const auto interceptRow = [&](int row, int first, int last) {
            if (!scan.RowUsable(row, first, last)) return;
            // Cleared before the row is collected, since InterceptCell sets it for the first cell
            // with a glacier share. Clearing it afterwards would hide the glacier from the
            // statistics and the blend.
            glacierRows[static_cast<size_t>(row)] = 0;
            bookingCells.CollectRow(row, zoneOf);
        };
        if (!loop(firstRow, lastRow, rowExtents, bookingCells.Marks(), interceptRow)) return;
        const auto feed = [&](int task) { FeedStatistic(task); };
        if (BlendsInStatisticTasks()) {
            // No phase follows in this case, because the tasks have already blended their own
            // grids.
            bookingTasks.RunLast(loop, tasks, feed);
            return;
        }
        if (!bookingTasks.Run(loop, tasks, feed)) return;
        // Comes after the tasks because they book the open part's values, which this pass
        // overwrites with blended ones.
        loop.Last(firstRow, lastRow, rowExtents, [&](int row, int first, int last) { BlendGlacierRow(row, first, last); });
    });
    // Outside the parallel phases, so a bad humidity is reported once, after the threads have
    // finished.
    scan.Report(log, inputname::kAirHumidity, date);
}

// Every module cell that is not all glacier: the layers' water balance and,
// with one layer, the tracers. Each row works on its own cell record. The
// cell's zone index, -1 for a cell that is not booked.
int interzeptionsmodellklasse::InterceptCell(const interception::CellSettings& settings, int row, int column)
{
    const size_t width = static_cast<size_t>(layerCount) + 1;
    if (!IsModuleCell(row, column)) {
        // A cell of another process is marked nodata in evaporation and throughfall. Its storage
        // is left alone, and the -1 keeps it out of the statistics.
        for (Layer& layer : layers) {
            layer.outputs[kEvaporation].grid[row][column] = nodata;
            layer.outputs[kThroughfall].grid[row][column] = nodata;
        }
        return -1;
    }
    const int zone = ZoneIndex(row, column);
    bool wholeGlacier = false;
    // The rows with a glacier share are the only ones the statistics and
    // the blend look at the glacier grid in.
    if (GlacierShare(row, column, wholeGlacier) > 0.0) glacierRows[static_cast<size_t>(row)] = 1;
    if (wholeGlacier) {
        // The blend empties the layers and lets the input through the cell;
        // the layers' own throughfall is none either, as on a cell
        // glacierized from the start, and not the last step before a yearly
        // update glacierized the cell fully (a run continued after it
        // starts from 0).
        for (size_t l = 1; l < layers.size(); ++l) layers[l].outputs[kThroughfall].grid[row][column] = 0.0;
        if (snowCanopy) OpenSkyBelowCanopy(row, column);
        // An empty fill and a glacier share of 1 tell the tracers that no layer took up water
        // here.
        CarryTracers(row, column, interception::FillRecord{}, 1.0, 0.0);
        // The input goes straight through, so the same amount is booked as coming in and as handed
        // on, which keeps the cell's balance even. Whether it entered the basin here or was
        // received from another module depends on inputEntered.
        if (book != nullptr && !openShareInput) {
            const double input = waterInput[row][column];
            book->Add(inputEntered ? WaterFlow::kEntered : WaterFlow::kReceived, row, column, input);
            book->Add(WaterFlow::kGiven, row, column, input);
        }
        return zone;
    }
    // The records serve one cell at a time and are overwritten by the next cell of the row, so
    // nothing may be kept in them beyond the cell.
    const size_t first = static_cast<size_t>(row) * ScratchStride(width);
    const std::span<interception::LayerCell> cells(cellScratch.data() + first, width);
    // With one layer the cell's totals (entry 0) are set from the layer
    // alone, so the totals' grids are not read.
    for (size_t l = width == 2 ? 1 : 0; l < width; ++l) {
        const Layer& layer = layers[l];
        interception::LayerCell& cell = cells[l];
        cell.storage = layer.outputs[kStorage].grid[row][column];
        cell.potential = layer.potential[row][column];
        cell.potentialInterception = layer.potentialInterception[row][column];
        // The total has no land use, leaf area or share of its own; those pointers are bound from
        // layer 1 on.
        if (l == 0) continue;
        const double landuse = layer.landuse[row][column];
        // A land use of nodata marks a layer that is absent in this cell. Its factor is set to -1
        // without a lookup.
        cell.hasLanduse = landuse > nodata;
        cell.capacityFactor = cell.hasLanduse ? CapacityFactor(landuse) : -1.0;
        cell.lai = layer.lai[row][column];
        cell.vcf = layer.vcf[row][column];
        cell.share = layer.arcVegFraction != nullptr ? layer.arcVegFraction[row][column] : 1.0;
    }
    double input = waterInput[row][column];
    // Saved now because CanopyCell overwrites the load; the tracers need the load from before the
    // step to mix it with the new snow.
    const double loadBefore = snowCanopy ? canopy[kCanopyLoad].grid[row][column] : 0.0;
    // From here on input is the liquid water below the canopy snow and no longer the
    // precipitation.
    if (snowCanopy) input = CanopyCell(row, column, input);
    // Read again only with more than one layer, where the loop above has filled entry 0. With a
    // single layer the record still holds the cell before, and the value is not used.
    const double storageBefore = cells[0].storage;
    interception::FillRecord fill;
    interception::InterceptCell(settings, input, cells, fill);
    // With several layers the fill that goes to the tracers is formed from the cell's totals, in
    // place of what the layer computation recorded.
    if (width > 2) fill = interception::MixedLayersFill(storageBefore, input, cells[0]);
    // Without a snow model the crowns' snow joins what the cell hands on
    // (the layers' own throughfalls stay their storages' overflow).
    if (CrownSnowFallsThrough()) cells[0].throughfall += canopy[kCanopyUnloadSolid].grid[row][column];
    for (size_t l = 0; l < width; ++l) {
        Layer& layer = layers[l];
        const interception::LayerCell& cell = cells[l];
        layer.outputs[kStorage].grid[row][column] = cell.storage;
        layer.outputs[kEvaporation].grid[row][column] = cell.evaporation;
        layer.outputs[kThroughfall].grid[row][column] = cell.throughfall;
        // Written back into the grid of the potential transpiration itself, so modules that run
        // later find what the interception has left of it. The potential interception evaporation
        // is only read.
        layer.potential[row][column] = cell.potential;
    }
    // Booked from the records before the glacier blend changes the grids, so the account holds the
    // values of the open part.
    if (book != nullptr) BookCell(row, column, cells);
    CarryTracers(row, column, fill, GlacierShare(row, column, wholeGlacier), loadBefore);
    return zone;
}

// Adds each tracer's concentration in this cell to its statistic. An evaporating tracer is
// weighted with the stored water: storages of 3 and 1 mm count 3 to 1, and an empty one counts
// nothing. The others weigh each cell alike.
void interzeptionsmodellklasse::AddTracerSums(int row, int column, int zone, double storage)
{
    for (int t = 1; t <= tracerCount; ++t) {
        const auto i = static_cast<size_t>(t);
        TracerState& state = tracerStates[i];
        state.statistic->AddCell(row, column, zone, state.storage[row][column],
                                 tracerRules[i].evaporating ? storage : 1.0);
    }
}

// The statistics and tracer sums over the cells InterceptCell collected,
// then the glacier share of each cell. Each statistic is one task that adds
// its cells in row and column order (the tracers' together): the open part
// with the cell's values, the glacier part with 0. The blend (in the task
// of each layer output's own grid, or after the tasks in BlendGlacierRow)
// changes each cell's own values only.
void interzeptionsmodellklasse::FeedStatistic(int task)
{
    const size_t width = static_cast<size_t>(layerCount) + 1;
    // Calls book for each collected cell with its glacier share. Rows without the flag use 0
    // directly, which spares reading the glacier grid there.
    const auto eachCell = [&](auto&& book) {
        const unsigned char* const glacierRow = glacierRows.data();
        bookingCells.ForEach([&](int row, int column, int zone) {
            bool wholeGlacier = false;
            const double h = glacierRow[row] != 0 ? GlacierShare(row, column, wholeGlacier) : 0.0;
            book(row, column, zone, h, wholeGlacier);
        });
    };
    const int outputTasks = static_cast<int>(3 * width);
    const int canopyTasks = snowCanopy ? static_cast<int>(kCanopyStatisticsOrder.size()) : 0;
    if (task < outputTasks) {
        // Inverts the task layout: with three outputs per layer, task 7 is layer 7 / 3 = 2 and
        // output 7 % 3 = 1.
        const size_t layer = static_cast<size_t>(task) / 3;
        const size_t output = static_cast<size_t>(task) % 3;
        Output3& out = layers[layer].outputs[output];
        ZoneBooking book(*out.statistic);
        const interception::BlendedGrid blended = output == kStorage       ? interception::BlendedGrid::Storage
                                                  : output == kEvaporation ? interception::BlendedGrid::Evaporation
                                                  : layer == 0 ? interception::BlendedGrid::CellThroughfall
                                                               : interception::BlendedGrid::LayerThroughfall;
        // A layer's own throughfall is not blended, in agreement with BlendGlacierRow, which
        // writes back the throughfall of entry 0 alone.
        const bool blends = BlendsInStatisticTasks() && blended != interception::BlendedGrid::LayerThroughfall;
        double* const* const input = waterInput;
        eachCell([&](int row, int column, int zone, double h, bool whole) {
            double& value = out.grid[row][column];
            // With a glacier share of 0.3 a value of 2 mm is added with weight 0.7, and the
            // glacier part below adds 0 with weight 0.3, which makes 1.4 mm for the cell. A whole
            // glacier adds only the 0.
            if (!whole) book.AddCell(row, column, zone, value, 1.0 - h);
            if (h > 0.0) {
                book.AddCell(row, column, zone, 0.0, h);
                const bool ownThroughfall = openShareInput && interception::OpenShare(h) > 0.0;
                if (blends && !ownThroughfall) {
                    // Has to follow the booking: a value blended first would be reduced by the
                    // glacier a second time through the weights.
                    value = interception::BlendGlacierValue(blended, h, input[row][column], value);
                }
            }
        });
    } else if (task < outputTasks + canopyTasks) {
        const CanopyGrid g = kCanopyStatisticsOrder[static_cast<size_t>(task - outputTasks)];
        // The task number exists even for a grid the method does not use, and such a task simply
        // ends, so the numbering need not depend on the method.
        if (!CanopyGridExists(g)) return;
        CanopyOutput& out = canopy[static_cast<size_t>(g)];
        ZoneBooking book(*out.statistic);
        eachCell([&](int row, int column, int zone, double h, bool whole) {
            // Only the open part counts here. Unlike the layer outputs, the glacier part adds no
            // 0, so it does not pull the mean of a canopy temperature or humidity towards 0.
            if (!whole) book.AddCell(row, column, zone, out.grid[row][column], 1.0 - h);
        });
    } else if (tracerCount > 0) {
        // The glacier part weighs evaporating tracers by the blended
        // storage, which a whole glacier empties.
        double** storage0 = layers[0].outputs[kStorage].grid;
        eachCell([&](int row, int column, int zone, double h, bool whole) {
            if (!whole && layerCount == 1) {
                AddTracerSums(row, column, zone, layers[1].outputs[kStorage].grid[row][column]);
            }
            if (h > 0.0) AddTracerSums(row, column, zone, whole ? 0.0 : storage0[row][column]);
        });
    }
}

// Blends the glacier into the grids of one row when the statistics' tasks have not done so. It
// gathers a cell's values into the row's records, lets BlendGlacier change them, and writes them
// back.
void interzeptionsmodellklasse::BlendGlacierRow(int row, int firstColumn, int lastColumn)
{
    const size_t width = static_cast<size_t>(layerCount) + 1;
    // The flag was set by the cell pass of this step, so a row without any glacier share costs a
    // single test.
    if (glacierRows[static_cast<size_t>(row)] == 0) return;
    for (int column = firstColumn; column <= lastColumn; ++column) {
        if (zoneGrid != nullptr && zoneGrid[row][column] == nodata) continue;
        if (!IsModuleCell(row, column)) continue;
        bool wholeGlacier = false;
        const double h = GlacierShare(row, column, wholeGlacier);
        if (h <= 0.0) continue;
        // A share of open ground keeps its own values (the blend only sets
        // the cell throughfall there).
        if (openShareInput && interception::OpenShare(h) > 0.0) continue;
        // The cell pass is over by now, so the row's records are free to be used again; one thread
        // works on a row, as before.
        const size_t first = static_cast<size_t>(row) * ScratchStride(width);
        const std::span<interception::LayerCell> cells(cellScratch.data() + first, width);
        for (size_t l = 0; l < width; ++l) {
            const Output3* out = layers[l].outputs.data();
            cells[l].storage = out[kStorage].grid[row][column];
            // InterceptCell left a whole glacier early without writing its evaporation, so the
            // grid still holds an older step's value there, which must not enter the blend.
            cells[l].evaporation = wholeGlacier ? 0.0 : out[kEvaporation].grid[row][column];
            cells[l].throughfall = out[kThroughfall].grid[row][column];
        }
        interception::BlendGlacier(h, waterInput[row][column], cells);
        for (size_t l = 0; l < width; ++l) {
            Output3* out = layers[l].outputs.data();
            out[kStorage].grid[row][column] = cells[l].storage;
            out[kEvaporation].grid[row][column] = cells[l].evaporation;
        }
        // Only the cell's throughfall is stored; the layers' own values stay as InterceptCell set
        // them.
        layers[0].outputs[kThroughfall].grid[row][column] = cells[0].throughfall;
    }
}

// ------------------------------------------------------------ flush and release

void interzeptionsmodellklasse::FlushStatistics()
{
    if (!IsActive()) return;
    for (Layer& layer : layers) {
        for (const size_t o : {size_t{kEvaporation}, size_t{kStorage}, size_t{kThroughfall}}) {
            // The pointer is tested because DeleteModule resets the statistics, and a module that
            // is being taken down may have none left.
            if (layer.outputs[o].statistic) layer.outputs[o].statistic->Flush();
        }
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<size_t>(t)];
        if (state.statistic) state.statistic->Flush();
    }
    // Goes through the full list without asking which grids exist: a grid the method does not use
    // has no statistic, and the test for null skips it.
    for (const CanopyGrid g : kCanopyCompleteOrder) {
        CanopyOutput& out = canopy[static_cast<size_t>(g)];
        if (out.statistic) out.statistic->Flush();
    }
}

// Takes the module down in an order that keeps each part usable until it is no longer needed:
// history, statistics, grids, layers and finally the base class, which is called for an inactive
// module as well.
void interzeptionsmodellklasse::DeleteModule()
{
    if (IsActive()) {
        // First, because it still needs the stored grids as well as the zone and region grids to
        // tell which cells to keep.
        WriteTemperatureHistory();
        temperatureHistory.reset();
        for (const CanopyGrid g : kCanopyStatisticsOrder) {
            CanopyOutput& out = canopy[static_cast<size_t>(g)];
            // Release comes before the reset, which destroys the object; the zones handed to
            // OpenZoneStatistic are cleared only after that.
            if (out.statistic) out.statistic->Release();
            out.statistic.reset();
            out.zones.clear();
        }
        // Covers the long-wave grid too, which the statistics list above leaves out. The pointers
        // are cleared before ReleaseOwnGrids frees the memory, so none of them is left pointing to
        // it.
        for (CanopyOutput& out : canopy) {
            out.index = 0;
            out.grid = nullptr;
        }
        for (Layer& layer : layers) {
            for (const size_t o : {size_t{kThroughfall}, size_t{kEvaporation}, size_t{kStorage}}) {
                Output3& out = layer.outputs[o];
                if (out.statistic) out.statistic->Release();
                out.statistic.reset();
                out.zones.clear();
            }
        }
        ReleaseOwnGrids();
        // Removes the outputs' grid pointers together with the layers, now that the grids behind
        // them have been released.
        layers.clear();
        cellScratch.clear();
        glacierRows.clear();
    }
    InterceptionContract::DeleteModule();
}
