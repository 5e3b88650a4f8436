/*
 * Sets up the snow cover module, connects it with the rest of the model and closes it down. The
 * constructor runs Configure, which reads the control section, takes the grids of other modules
 * from the shared grid table and enters the module's own there; the method's traits decide which
 * grids, statistics and parameters take part. Weather, lakes, snow layers and tracers are attached
 * afterwards by separate calls, and BindMeteoInputs has to come before InitTracers, which compares
 * against the precipitation grid bound there. At the end DeleteModule writes the state while
 * grids, zones and glacier storages still exist, and only then releases them.
 */
#include "snow/snowmod.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <sstream>

#include "frame/c_file.h"
#include "frame/checked_name_code.h"
#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/state_file.h"
#include "frame/string_helpers.h"
#include "gridio/grid_file_support.h"
#include "tables/multilayer_landuse.h"
#include "tables/soil_table.h"

namespace {

constexpr const char* kSourceName = "snowmod.cc";
// A name that never names a grid: the third choice of the look-ups that
// have only two.
constexpr const char* kNoGridName = gridname::kNoGridName;
// Steps longer than this [min] need the night temperature.
constexpr double kNightTemperatureAbove = 720.0;

// Grid names of this module (those shared with other modules are in
// frame/grid_names.h).
constexpr const char* kDaysSnow = "days_snow";                      // [d]
constexpr const char* kSnowAge = "snow_age";                        // [d]
constexpr const char* kSnowtemp = "snowtemp";                       // [K]
constexpr const char* kSnowFraction = "snow_fraction";              // [mm/step]
constexpr const char* kSnowcoverOutflow = gridname::kSnowcoverOutflow;  // [mm/step]
constexpr const char* kSnowCoverDaysGrid = "SnowCoverDaysGrid";     // [d]

// Labels of the three monthly rows, not month names; ReadMonthlyRow uses them in its messages and
// derives the key of the value from them.
const char* const kMonths[] = {"DDF for ", "c0 for ", "c1 for "};

}  // namespace

schneemodellklasse::schneemodellklasse(const ModelSettings& common, const std::string& name)
    : SnowModelContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name, common, 1,
                        true)
{
    if (moduleName.empty()) moduleName = name;
    hruInUse = common.hruList != nullptr && common.hruList->size() > 1;
    hruList = common.hruList;
    landuseTable = common.landuseTable;
    // A routing-only run switches the module off. The control file is closed here because
    // Configure, which otherwise does it, is not reached.
    if (common.routingOnly && moduleSwitch != 0) {
        moduleSwitch = 0;
        CloseControlFile();
    }
    if (moduleSwitch == 0) return;

    // A ModelError goes on unchanged with its own code. Exceptions of the standard library or
    // other origin are turned into the model's error handling, so that no foreign type leaves the
    // constructor.
    try {
        Configure(common);
    } catch (const ModelError&) {
        throw;
    } catch (const std::bad_alloc&) {
        MemoryError(1);
    } catch (...) {
        throw ModelError{err::kForeignException};
    }
}

schneemodellklasse::~schneemodellklasse() = default;

// The order of the steps is binding. The snow section comes first because its method sets the
// traits that statistics and grids depend on. The input grids follow, then the module's own grids,
// and only then the glacier and permafrost parts that point into them.
void schneemodellklasse::Configure(const ModelSettings& common)
{
    if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;

    inputs.elevation = (*gridTable)[2].data;
    // The ranking is needed early: glaciers.Init takes it while the input grids are bound, and
    // WriteStorageContent later takes its number of zones.
    ranking = RankZones();

    // Has to stand before the block below, which copies inputs.processRegions into cells. The two
    // look-ups are optional; a grid that is not found leaves its pointer as it was.
    if (processRegionGrid == nullptr) {
        if (const int index = FindGrid(gridname::kMPIRegions, false); index > 0) {
            inputs.processRegions = (*gridTable)[index].data;
        }
        if (const int index = FindGrid(gridname::kMPIHelper, false); index > 0) {
            inputs.processHelper = (*gridTable)[index].data;
        }
    }

    cells.firstRow = firstRow;
    cells.lastRow = lastRow;
    cells.rowExtents = rowExtents;
    cells.zones = zoneGrid;
    cells.nodata = nodata;
    cells.processRegions = inputs.processRegions;
    cells.relCellArea = relCellArea;
    cells.zoneCodes = zoneCodes;
    cells.highestZoneCode = highestZoneCode;

    // Every multilayer type has the same number of layers; one without.
    const MultilayerLanduseEntry* multilayer = common.multilayerTable;
    // Entry 0 is tested before entry 1 is touched, and a missing or empty table counts as one
    // layer. The vector gets one slot more than there are layers, so that layer numbers starting
    // at 1 index it directly and slot 0 stays null.
    const int layerCount = multilayer != nullptr && multilayer[0].code >= 1 ? multilayer[1].layerCount : 1;
    inputs.landuse.assign(static_cast<std::size_t>(layerCount) + 1, nullptr);

    ReadSnowSection();
    // The permafrost section lies in the same control file; SetUpPermafrost opens it again for
    // itself.
    CloseControlFile();

    OpenSnowCoverStatistics();

    // The two terms of a yearly swing between the limits: RMFMIN 1 and RMFMAX 3 give a mean of 2
    // and a half range of 1.
    rmf.mean = (parameters.RMFMIN + parameters.RMFMAX) / 2.0;
    rmf.halfRange = (parameters.RMFMAX - parameters.RMFMIN) / 2.0;

    BindInputGrids();
    CreateGrids();
    // Writes into the albedo grid that BindInputGrids has just bound, so it cannot move up.
    if (parameters.readgrid == 1) ReadLastAlbedo();
    // CoverGrids hands out the pointers of the snow grids, which exist only after CreateGrids.
    glaciers.CreateGrids(*this, CoverGrids(), FreeEntry());
    for (GridFileUse use : glaciers.StateFiles()) {
        PrependDirectory(initialStateDirectory, use.path);
        gridInputs.push_back(std::move(use));
    }
    SetUpPermafrost();
    // Comes after the last grid is made and the last input noted, because it compares the complete
    // list of files read with the complete list of files written.
    CheckNoInputOverwritten(*log, gridInputs, RegisteredGridOutputs(*gridTable, outputDirectory));
    CheckThresholds();
    // SetRunoffRecord later raises this to 1; DeleteModule asks for it before it writes the state.
    initialized = 0;

    if (hruInUse) {
        inputs.hydrologicResponseUnits = (*gridTable)[RequireGrid(gridname::kHydrologicResponseUnits)].data;
        inputs.masterHydrologicResponseUnits =
            (*gridTable)[RequireGrid(gridname::kMasterHydrologicResponseUnits)].data;
    }
}

void schneemodellklasse::StopNotBuilt(const std::string& what)
{
    Fail(err::kNotAvailable, "module ", moduleName, " (", what, ") is not available in this build");
}

// ------------------------------------------------------------ [snow_model]

void schneemodellklasse::ReadOutputName(SnowOutput output, const char* label)
{
    ReadValue("%s", parameters.outputs[static_cast<std::size_t>(output)].name, label);
}

void schneemodellklasse::ReadOutputCode(SnowOutput output, const char* label)
{
    ReadChecked(parameters.outputs[static_cast<std::size_t>(output)].code, label, ValueDomain::WholeNumber());
}

void schneemodellklasse::ReadStatistic(SnowStatistic statistic, const char* label)
{
    SnowGridOutput& s = parameters.statistics[static_cast<std::size_t>(statistic)];
    ReadNameAndCode(controlFile, log, s.name, s.code, ValueDomain::WholeNumber(), label, moduleName, restOfLine);
}

// The row has 14 places for 12 months: place 0 repeats December and place 13 January, so that an
// interpolation across the turn of the year can read month - 1 and month + 1 without a special
// case.
void schneemodellklasse::ReadMonthlyRow(std::array<double, 14>& row, const char* label)
{
    std::string line;
    if (!controlFile.ReadLine(line)) line.clear();
    std::array<double, 12> numbers{};
    std::size_t count = 0;
    // A view into line that is shortened from the front as numbers are taken, so line must not
    // change while the loop runs.
    std::string_view rest = line;
    // Reading stops at the first text that is no number, so a remark may follow the values. It
    // also stops after 12 numbers; what comes behind them is not looked at.
    while (count < numbers.size()) {
        double value = 0.0;
        const std::size_t used = ScanNumberText(rest, value);
        if (used == 0) break;
        numbers[count++] = value;
        rest.remove_prefix(used);
    }
    if (count == 0) ControlFileError(label, moduleName);
    const std::string section = "[" + moduleName + "]";
    const std::string file = controlFile.ControlPlaceFile();
    const ValuePlace place{file, section};
    const std::string_view key = KeyOfLabel(label);
    // One value for the whole year or one per month: a row cut short would
    // otherwise give its first value to every month.
    if (count != 1 && count != 12) {
        RefuseValue(log, err::kControlValue, place, key, "a row of " + std::to_string(count) + " numbers",
                    "1 number (every month) or 12 (one per month)");
    }
    if (count == 12) {
        for (std::size_t m = 1; m <= 12; ++m) {
            const std::string monthKey = std::string(key) + "[" + std::to_string(m) + "]";
            row[m] = CheckedValue(log, err::kControlValue, place, monthKey, numbers[m - 1], ValueDomain::NotNegative());
        }
        // Only after the twelve months have been checked and stored, since both ends are copies of
        // them.
        row[0] = row[12];
        row[13] = row[1];
    } else {
        // A single value is checked once and put in all 14 places, the two ends included.
        row.fill(CheckedValue(log, err::kControlValue, place, key, numbers[0], ValueDomain::NotNegative()));
    }
}

void schneemodellklasse::ReadSnowSection()
{
    // The values are taken from the control file one after the other, so the order of these calls
    // is the order of the lines in the section. Leaving out, adding or swapping a call shifts what
    // all later ones read.
    SnowParameters& p = parameters;
    int number = 0;
    ReadChecked(number, "method for ", ValueDomain::WholeNumber());
    const std::optional<SnowMethod> method = ParseSnowMethod(number);
    // The next line dereferences method, so this relies on Fail not returning.
    if (!method) Fail(err::kSnowMethod, "snow method ", number, " is not supported in ", moduleName, " (use 1 to 14)");
    p.method = *method;
    // Set before anything else is read: the traits decide at the end of the section whether the
    // extra block follows.
    traits = TraitsOfSnowMethod(p.method);
    const std::string section = "[" + moduleName + "]";
    // The transition zone is a half width, the melt factors and the
    // roughness not below 0, the albedo limits fractions.
    ReadChecked(transzone, "transzone for ", ValueDomain::NotNegative());
    ReadChecked(T0R, "T0R for ", ValueDomain::Finite());
    ReadChecked(p.T0, "T0 for ", ValueDomain::Finite());
    ReadChecked(p.CWH, "CWH for ", ValueDomain::NotNegative());
    ReadChecked(p.CRFR, "CRFR for ", ValueDomain::NotNegative());
    ReadMonthlyRow(p.DDF, kMonths[0]);
    ReadMonthlyRow(p.c0, kMonths[1]);
    ReadMonthlyRow(p.c1, kMonths[2]);
    ReadChecked(p.z0, "z0 for ", ValueDomain::NotNegative());
    ReadChecked(p.RMFMIN, "RMFMIN for ", ValueDomain::NotNegative());
    ReadChecked(p.RMFMAX, "RMFMAX for ", ValueDomain::NotNegative());
    const std::string file = controlFile.ControlPlaceFile();
    const ValuePlace place{file, section};
    // A reversed pair would make rmf.halfRange negative and turn the yearly swing of the melt
    // factor upside down.
    CheckedOrder(log, err::kControlValue, place, "RMFMIN", p.RMFMIN, "RMFMAX", p.RMFMAX);
    ReadChecked(p.ALBsnow_min, "ALBsnow_min for ", ValueDomain::Fraction());
    ReadChecked(p.ALBsnow_max, "ALBsnow_max for ", ValueDomain::Fraction());
    // The albedo falls from its maximum towards its minimum as the snow
    // ages: crossed limits would make it rise.
    CheckedOrder(log, err::kControlValue, place, "ALBsnow_min", p.ALBsnow_min, "ALBsnow_max", p.ALBsnow_max);
    ReadOutputName(SnowOutput::RainFraction, "Name of the rain-grid for ");
    ReadOutputCode(SnowOutput::RainFraction, "Writegrid of rain-grid for ");
    ReadStatistic(SnowStatistic::Rainfall, "Name of the rain statistics for ");
    ReadOutputName(SnowOutput::SnowFraction, "Name of the snow grid for ");
    ReadOutputCode(SnowOutput::SnowFraction, "Writegrid of the snow grid for ");
    ReadStatistic(SnowStatistic::Snowfall, "Name of the snow statistics for ");
    ReadOutputName(SnowOutput::DaysSnow, "Name of the snowdays grid for ");
    ReadOutputCode(SnowOutput::DaysSnow, "Writegrid of the snowdays grid for ");
    ReadStatistic(SnowStatistic::Days, "Name of the snowdays statistics for ");
    ReadOutputName(SnowOutput::SnowAge, "Name of the snow age grid for ");
    ReadOutputCode(SnowOutput::SnowAge, "Writegrid of the snow age grid for ");
    ReadStatistic(SnowStatistic::Age, "Name of the snow age statistics for ");
    ReadStatistic(SnowStatistic::Albedo, "name of the albedo statistics for ");
    ReadOutputName(SnowOutput::SnowcoverOutflow, "Name of the snow outflow grid for ");
    ReadOutputCode(SnowOutput::SnowcoverOutflow, "Writegrid of the snow outflow grid for ");
    ReadStatistic(SnowStatistic::Outflow, "Name of the snow outflow statistics for ");
    ReadOutputName(SnowOutput::MeltFromSnowcover, "Name of the snow melt only outflow grid for ");
    ReadOutputCode(SnowOutput::MeltFromSnowcover, "Writegrid of the snow melt only outflow grid for ");
    ReadStatistic(SnowStatistic::MeltOnly, "Name of the snow melt only outflow statistics for ");
    ReadOutputName(SnowOutput::SnowstorageSolid, "Name of the snow storage grids for ");
    ReadOutputCode(SnowOutput::SnowstorageSolid, "Writegrid of the snow storage grids for ");
    ReadOutputName(SnowOutput::SnowstorageLiquid, "Name of the liquid storage grids for ");
    ReadOutputCode(SnowOutput::SnowstorageLiquid, "Writegrid of the liquid storage grids for ");
    ReadStatistic(SnowStatistic::Storage, "Name of the total snow storage statistics for ");
    ReadOutputName(SnowOutput::SnowStorageTotal, "name of the total snow storage grid for ");
    ReadOutputCode(SnowOutput::SnowStorageTotal, "Writegrid of the total snow storage grid for ");
    // Only the value 1 has an effect here: StateGrid then reads the snow state from its files and
    // Configure the last albedo. Any other number starts with an empty snow cover, unless the
    // grids are already in the table.
    ReadChecked(p.readgrid, "readgrid forr storage grids for ", ValueDomain::WholeNumber());
    if (traits.extraBlock) ReadExtraBlock();
}

void schneemodellklasse::ReadExtraBlock()
{
    SnowParameters& p = parameters;
    // The snow-temperature file name is the first word of a whole line; a
    // line of at most two characters (line end included) or none holds no
    // name.
    std::string line;
    if (!controlFile.ReadLine(line) || line.size() <= 2) {
        Fail(err::kSnowExtraBlock, "cannot read additional parameters for snow model methods 5 to 11 from ",
             controlFileName);
    }
    // Takes the first word and drops the rest of the line, so a remark after the file name does no
    // harm.
    std::istringstream words(line);
    words >> p.outputs[static_cast<std::size_t>(SnowOutput::Snowtemp)].name;
    ReadOutputCode(SnowOutput::Snowtemp, "Writegrid of the snow pack temperature grid for ");
    ReadStatistic(SnowStatistic::Snowtemp, "Name of the snow pack temperature statistics for ");
    ReadOutputName(SnowOutput::Surftemp, "Name of the snow surface temperature grid for ");
    ReadOutputCode(SnowOutput::Surftemp, "Writegrid of the snow surface temperature grid for ");
    ReadStatistic(SnowStatistic::Surftemp, "Name of the snow surface temperature statistics for ");
    ReadOutputName(SnowOutput::InputMass, "Name of the input mass grid for ");
    ReadOutputCode(SnowOutput::InputMass, "Writegrid of the input mass grid for ");
    ReadStatistic(SnowStatistic::InputMass, "Name of the input mass statistics for ");
    ReadOutputName(SnowOutput::MobileMass, "Name of the mobile mass grid for ");
    ReadOutputCode(SnowOutput::MobileMass, "Writegrid of the mobile mass grid for ");
    ReadStatistic(SnowStatistic::MobileMass, "Name of the mobile mass statistics for ");
    ReadOutputName(SnowOutput::Deposition, "Name of the deposition grid for ");
    ReadOutputCode(SnowOutput::Deposition, "Writegrid of the deposition grid for ");
    ReadStatistic(SnowStatistic::Deposition, "Name of the deposition statistics for ");

    // Each value: its own bounds and message first, then never a non-finite
    // value.
    ReadCheckedAfter(p.maxDepositionSlope, "maximum slope for deposition for ", ValueDomain::Between(0.0, 90.0), [&](double v) {
        if (v < 0.0 || v > 90.0) {
            Fail(err::kMaxDepositionSlope, "maxDepositionSlope not within parameter bounds of [0...90] Here: ",
                 v);
        }
    });
    // Written as a negated comparison so that a NaN is refused here as well, along with 0 and
    // negative factors.
    ReadCheckedAfter(p.maxDepositionFactor, "maximum deposition factor for ", ValueDomain::Positive(), [&](double v) {
        if (!(v > 0.0)) {
            Fail(err::kMaxDepositionFactor, "maxDepositionFactor not within parameter bounds of (0...inf). Here: ",
                 v);
        }
    });
    ReadCheckedAfter(p.minSlideSlope, "minimum slope for slides for ", ValueDomain::Between(0.0, 90.0), [&](double v) {
        if (v < 0.0 || v > 90.0) {
            Fail(err::kMinSlideSlope, "minSlideSlope not within parameter bounds of [0...90]. Here: ", v);
        }
    });
    // The upper limit belongs to the range and the lower one does not: 1 lets the whole mass
    // slide, while 0 is refused.
    ReadCheckedAfter(p.slideMassFrac, "slide mass fraction for ", ValueDomain::Positive().AndAtMost(1.0), [&](double v) {
        if (!(v > 0.0) || v > 1.0) {
            Fail(err::kSnowRadiationBounds, "slideMassFrac not within parameter bounds of (0...1.0]. Here: ",
                 v);
        }
    });
    ReadCheckedAfter(p.LWINcorr, "incoming long wave radiation correction factor for ", ValueDomain::Positive().AndAtMost(3.0), [&](double v) {
        if (!(v > 0.0) || v > 3.0) {
            Fail(err::kSnowRadiationBounds,
                 "incoming long wave radiation correction factor LWINcorr not within parameter bounds of (0...3.0]. "
                 "Here: ",
                 v);
        }
    });
    ReadCheckedAfter(p.LWOUTcorr, "outgoing long wave radiation correction factor for ", ValueDomain::Positive().AndAtMost(3.0), [&](double v) {
        if (!(v > 0.0) || v > 3.0) {
            Fail(err::kSnowRadiationBounds,
                 "outgoing long wave radiation correction factor LWOUTcorr not within parameter bounds of (0...3.0]. "
                 "Here: ",
                 v);
        }
    });
    std::string rest;
    // The only optional value of the block. Without it the factor is 1, which leaves the energy
    // sum of WarmEnergyBalance unscaled.
    if (controlFile.TryReadChecked(log, p.EnBalScaling, ValueDomain::NotNegative(), "EnBalScaling", rest) != 1) {
        p.EnBalScaling = 1.0;
        // Leaves the reader at the start of the next line after the failed attempt.
        controlFile.SkipRestOfLine();
        // In the text below the literal is split after the escape \xF6, because the letter a that
        // follows is a hexadecimal digit and would otherwise be read as part of the escape.
        if (log != nullptr) {
            *log << "WARNING: \n------------- warning: -------------\n"
                 << "Could not read the optional parameter EnBalScaling (double),\n"
                 << "for snow melt methods with energy ba\xF6"
                    "ance that will be used for scaling the energy balance (i.e. affect melt rates)\n"
                 << "Setting default values of 1.0" << kEndEntry;
        }
    }
}

// ------------------------------------------------------------ statistics

void schneemodellklasse::OpenStatistic(SnowStatistic which, const char* headerText, int precision)
{
    // The slot keeps the path, the records and the statistic together because the statistic is
    // opened on those records; ReleaseStatistics lets go of them in the reverse order.
    SnowStatisticSlot& slot = statistics[static_cast<std::size_t>(which)];
    const SnowGridOutput& setting = parameters.statistics[static_cast<std::size_t>(which)];
    slot.path = setting.name;
    slot.statistic = OpenZoneStatistic(slot.records, slot.path, setting.code, precision, headerText, moduleName);
}

void schneemodellklasse::OpenSnowCoverStatistics()
{
    OpenStatistic(SnowStatistic::Outflow, "snow_melt_(effective_outflow_from_snow_cover)___", 4);
    OpenStatistic(SnowStatistic::MeltOnly, "snow_melt_only(effective_outflow_from_snow_cover)___", 4);
    // With glaciers a subbasin's balance tells the snow cover on its ice
    // cells from their ice melt: three decimals of the mean storage at both
    // ends of a run would blur that more than the melt's own five do.
    const bool glaciers =
        FindGrid(gridname::kIceFirn, false) > 0 || FindGrid(gridname::kGlacierizedCells, false) > 0;
    OpenStatistic(SnowStatistic::Storage, "snow_storage_in_mm___", glaciers ? 5 : 3);
    OpenStatistic(SnowStatistic::Days, "snow_days____", 3);
    OpenStatistic(SnowStatistic::Age, "snow_age____", 3);
    OpenStatistic(SnowStatistic::Snowfall, "p_snow____", 3);
    OpenStatistic(SnowStatistic::Rainfall, "p_rain____", 3);
    OpenStatistic(SnowStatistic::Albedo, "albedo____", 3);
    // Statistics that do not belong to the method are not opened, and their slots stay empty.
    // CloseStatistics and ReleaseStatistics therefore test each slot before they use it.
    if (traits.energyBalance) {
        OpenStatistic(SnowStatistic::Snowtemp, "snowtemp____", 3);
        OpenStatistic(SnowStatistic::Surftemp, "surftemp____", 3);
    }
    if (traits.slides) {
        OpenStatistic(SnowStatistic::InputMass, "input_mass____", 3);
        OpenStatistic(SnowStatistic::MobileMass, "mobile_mass____", 3);
        OpenStatistic(SnowStatistic::Deposition, "deposition____", 3);
    }
}

// ------------------------------------------------------------ grids

void schneemodellklasse::BindInputGrids()
{
    GridTable& table = *gridTable;
    // A missing grid ends the set-up here, whereas optional returns null, which users of the
    // pointer have to test.
    const auto required = [&](const std::string& name) { return table[RequireGrid(name)].data; };
    const auto optional = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? table[index].data : nullptr;
    };
    inputs.albedo = required(gridname::kAlbedo);
    inputs.snowEvaporation = optional(gridname::kSnowEvaporation);
    // Starts at 1 to match the grid names, which carry the layer number at their end; slot 0 has
    // no grid.
    for (std::size_t layer = 1; layer < inputs.landuse.size(); ++layer) {
        inputs.landuse[layer] = required(std::string(gridname::kLanduse) + std::to_string(layer));
    }
    // Relies on cells and ranking, which Configure has filled before the call.
    glaciers.Init(*this, cells, ranking, timeStep, traits.energyBalance);
    if (traits.vaporPressure) inputs.vaporPressure = required("vapor_pressure");
    // A daily step of 1440 minutes needs the grid, a step of exactly 720 does not. The pointer
    // stays null for shorter steps.
    if (timeStep > kNightTemperatureAbove) inputs.temperatureNight = required(gridname::kTemperatureNight);
    NextFreeEntry(FreeEntry());
    if (traits.slides) BindSlideInputs();
    if (traits.depositionIndex) inputs.depositionIndex = required("deposition_index");
    if (traits.energyBalance) {
        inputs.cloudiness = required(gridname::kCloudiness);
        // With this grid the energy balance takes the surface temperature as given; without it the
        // cold branch solves for it.
        inputs.surfaceTemperature = optional("surfacetemperature");
    }
}

FreeEntryRule schneemodellklasse::FreeEntry()
{
    FreeEntryRule rule;
    rule.by = FreeEntryBy::GridName;
    rule.text =
        "no free grid left. Please contact the author to set the number of available grids to a larger number ";
    return rule;
}

void schneemodellklasse::Register(SnowGrid grid, const GridRegistration& as, Grid2D data)
{
    // Ownership of the data goes to OwnGrid, so data is used up after this line and the slot takes
    // the pointer that comes back.
    const OwnedGrid owned = OwnGrid(std::move(data), as, FreeEntry());
    grids[Slot(grid)] = {owned.data, owned.index, true};
}

void schneemodellklasse::Register(SnowGrid grid, const GridRegistration& as, const GridFill& fill)
{
    const OwnedGrid owned = OwnGrid(as, fill, FreeEntry());
    grids[Slot(grid)] = {owned.data, owned.index, true};
}

bool schneemodellklasse::BindIfPresent(SnowGrid grid, const char* gridName)
{
    // An index of 0 or less means not found. The slot is then untouched and the caller makes the
    // grid itself. A grid found here belongs to someone else, so the mark that Register sets is
    // not set.
    const int index = FindGrid(gridName, false);
    if (index <= 0) return false;
    grids[Slot(grid)].data = (*gridTable)[index].data;
    grids[Slot(grid)].index = index;
    return true;
}

GridFill schneemodellklasse::ZoneGridFill(double inside) const
{
    GridFill fill;
    fill.inside = inside;
    fill.outside = nodata;
    // The zone grid decides which cells get the value and which nodata; when none is set, entry 1
    // of the grid table serves instead.
    fill.mask.zones = zoneGrid != nullptr ? zoneGrid : (*gridTable)[1].data;
    return fill;
}

// Bound when present; with readgrid 1 read from its file (the temperatures
// as written, the storages' holes filled); otherwise empty snow
// (temperatures: none).
void schneemodellklasse::StateGrid(SnowGrid grid, const char* gridName, SnowOutput output, bool temperature)
{
    if (BindIfPresent(grid, gridName)) return;
    const SnowGridOutput& file = parameters.outputs[static_cast<std::size_t>(output)];
    const GridRegistration as{file.name, gridName, file.code};
    if (parameters.readgrid == 1) {
        Grid2D data;
        GridReadOptions options;
        // The temperatures as written: a cell without snow temperature (an
        // ice cell, a cell without snow) keeps none. A hole in a storage no
        // run writes; it is filled from the neighbours (too large a hole:
        // 25).
        if (temperature) options.fillMode = 0;
        ReadGrid(file.name, data, options);
        // The path with its directory is noted so that Configure can later check that no output of
        // this run overwrites the file just read.
        std::string path = file.name;
        PrependDirectory(initialStateDirectory, path);
        gridInputs.push_back({gridName, path});
        Register(grid, as, std::move(data));
    } else if (temperature) {
        // Nodata inside the zones too, not 0: it says that there is no snow temperature yet, and
        // SettleSnowTemperatures replaces it when the energy balance first needs one.
        GridFill none;
        none.inside = nodata;
        none.outside = nodata;
        Register(grid, as, none);
    } else {
        Register(grid, as, ZoneGridFill(0.0));
    }
}

void schneemodellklasse::CreateGrids()
{
    const auto output = [&](SnowOutput o) -> const SnowGridOutput& {
        return parameters.outputs[static_cast<std::size_t>(o)];
    };
    // The total is a state of its own, found, read or set to 0 like its two parts; it is not
    // summed from them here.
    StateGrid(SnowGrid::SnowstorageSolid, gridname::kSnowstorageSolid, SnowOutput::SnowstorageSolid, false);
    StateGrid(SnowGrid::SnowstorageLiquid, gridname::kSnowstorageLiquid, SnowOutput::SnowstorageLiquid, false);
    StateGrid(SnowGrid::SnowStorageTotal, gridname::kSnowStorageTotal, SnowOutput::SnowStorageTotal, false);
    StateGrid(SnowGrid::DaysSnow, kDaysSnow, SnowOutput::DaysSnow, false);
    StateGrid(SnowGrid::SnowAge, kSnowAge, SnowOutput::SnowAge, false);
    if (traits.energyBalance) {
        StateGrid(SnowGrid::Snowtemp, kSnowtemp, SnowOutput::Snowtemp, true);
        StateGrid(SnowGrid::Surftemp, gridname::kSurfaceTemperature, SnowOutput::Surftemp, true);
        // Shared with other modules when the table already has it, otherwise made here under the
        // same name, with output code 0.
        if (!BindIfPresent(SnowGrid::EnergyBalance, gridname::kEnergyBalance)) {
            Register(SnowGrid::EnergyBalance, {gridname::kEnergyBalance, gridname::kEnergyBalance, 0}, GridFill{});
        }
    }
    if (traits.slides) CreateSlideGrids();
    // These four hold amounts of a step, not a state, so they start at 0 inside the zones even
    // when readgrid is 1.
    const auto made = [&](SnowGrid grid, const char* gridName, SnowOutput o) {
        Register(grid, {output(o).name, gridName, output(o).code}, ZoneGridFill(0.0));
    };
    made(SnowGrid::SnowFraction, kSnowFraction, SnowOutput::SnowFraction);
    made(SnowGrid::RainFraction, gridname::kRainFraction, SnowOutput::RainFraction);
    made(SnowGrid::SnowcoverOutflow, kSnowcoverOutflow, SnowOutput::SnowcoverOutflow);
    made(SnowGrid::MeltFromSnowcover, gridname::kMeltFromSnowcover, SnowOutput::MeltFromSnowcover);
    // The cells' kept land-use albedos, made with the grids: a few
    // megabytes first touched at start-up, not in the first step.
    landuseAlbedoMemo.assign(static_cast<std::size_t>(nrows + 1) * static_cast<std::size_t>(ncols + 1),
                             LanduseAlbedoMemo{});
}

// Collects pointers, not copies: the glacier part writes to and reads from the same cells as the
// snow cover. Calling it before CreateGrids would hand out null pointers.
GlacierCoverGrids schneemodellklasse::CoverGrids() const
{
    GlacierCoverGrids cover;
    cover.solid = Grid(SnowGrid::SnowstorageSolid);
    cover.liquid = Grid(SnowGrid::SnowstorageLiquid);
    cover.total = Grid(SnowGrid::SnowStorageTotal);
    cover.snowFraction = Grid(SnowGrid::SnowFraction);
    cover.rainFraction = Grid(SnowGrid::RainFraction);
    cover.outflow = Grid(SnowGrid::SnowcoverOutflow);
    cover.meltOnly = Grid(SnowGrid::MeltFromSnowcover);
    cover.slides = traits.slides;
    // The slide grids exist only for methods with slides; for the others the three pointers keep
    // their defaults, and cover.slides tells which case holds.
    if (traits.slides) {
        cover.inputMass = Grid(SnowGrid::InputMass);
        cover.mobileMass = Grid(SnowGrid::MobileMass);
        cover.deposition = Grid(SnowGrid::Deposition);
    }
    return cover;
}

void schneemodellklasse::SetUpPermafrost()
{
    const int thawCoefficient = FindGrid(gridname::kThawCoeffPermaFrost, false);
    const int thawDepth = FindGrid(gridname::kPermafrostThawDepth, false);
    // Both grids are needed. If one is missing, permafrost stays off without a message and its
    // control section is not looked for.
    if (thawCoefficient <= 0 || thawDepth <= 0) return;
    permafrost = true;
    if (!BindIfPresent(SnowGrid::SnowFreeDays, gridname::kSnowFreeDaysGrid)) {
        // The empty file name and code 0 belong to a counter that has no output settings in the
        // control file. It starts at 0 in the zones unless another module already holds the grid.
        Register(SnowGrid::SnowFreeDays, {"", gridname::kSnowFreeDaysGrid, 0}, ZoneGridFill(0.0));
    }
    if (!BindIfPresent(SnowGrid::SnowCoverDays, kSnowCoverDaysGrid)) {
        Register(SnowGrid::SnowCoverDays, {"", kSnowCoverDaysGrid, 0}, ZoneGridFill(0.0));
    }
    inputs.thawCoefficient = (*gridTable)[thawCoefficient].data;
    inputs.thawDepth = (*gridTable)[thawDepth].data;
    // The day counters and the thaw depth go on in a continued run.
    (*gridTable)[thawDepth].carried = true;
    (*gridTable)[GridIndex(SnowGrid::SnowFreeDays)].carried = true;
    (*gridTable)[GridIndex(SnowGrid::SnowCoverDays)].carried = true;
    inputs.rootDepth1 = (*gridTable)[RequireGrid(gridname::kRootDepth1)].data;

    ReadPermafrostSection();
    // Only after the section was read, because the name and the code of the statistic come from
    // there.
    OpenStatistic(SnowStatistic::ThawDepth, "thaw_depth_in_m_", 4);
    CloseControlFile();
}

void schneemodellklasse::ReadPermafrostSection()
{
    SnowParameters& p = parameters;
    // Configure closed the control file after the snow section, so it is opened anew;
    // SetUpPermafrost closes it.
    OpenControlFile();
    SeekSection("[permafrost]", SectionLookup::Required);
    int number = 0;
    ReadChecked(number, "Permafrost-Method for ", ValueDomain::WholeNumber());
    const std::optional<PermafrostMethod> method = ParsePermafrostMethod(number);
    if (!method) Fail(err::kPermafrostMethod, "method for permafrost melt must be 1 (alpha*sqrt(time))");
    p.permafrostMethod = *method;
    ReadChecked(p.minSnowAgeRefreeze, "Min_Snow_Age_Refreeze for ", ValueDomain::Finite());
    ReadChecked(p.maxSweSnowFree, "Max_SWE_SnowFree for ", ValueDomain::Finite());
    ReadStatistic(SnowStatistic::ThawDepth, "name of thaw depth statistics file ");
    ReadChecked(p.reducedKsat, "reduced k_sat (in m/s)", ValueDomain::NotNegative());
}

void schneemodellklasse::CheckThresholds()
{
    if (!(parameters.T0 > T0R)) return;
    if (log != nullptr) {
        *log << "ERROR: \n-----------------------------------------------------------------------\n"
             << "   T0R (threshold temperature rain/snow) < T0 (threshold temperature snow melt)  \n"
             << "   because these thresholds are contradicting each other, T0R was set to T0!                    \n"
             << "-----------------------------------------------------------------------" << kEndEntry;
    }
    // Raises the rain/snow threshold in memory only and leaves the melt threshold alone: T0 = 1
    // and T0R = 0.5 give T0R = 1. It happens with or without a log, and equal thresholds pass
    // untouched.
    T0R = parameters.T0;
}

// ------------------------------------------------------------ wiring

void schneemodellklasse::SetRadiationCorrection(double** grid)
{
    if (IsActive()) radiationCorrection = grid;
}

// Returns the grid itself, so the receiver sees each step's values. The pointer is valid until
// ReleaseGrids; an inactive module gives null together with its switch.
SolidSnowStorage schneemodellklasse::GetSolidSnowStorage()
{
    if (!IsActive()) return {nullptr, moduleSwitch};
    return {grids[Slot(SnowGrid::SnowstorageSolid)].data, moduleSwitch};
}

void schneemodellklasse::BindMeteoInputs(bool first)
{
    if (!IsActive()) return;
    interceptionFirst = first;
    // The grids are bound once. A later call still updates interceptionFirst above but keeps the
    // pointers already taken.
    if (meteo.precipitation != nullptr) return;
    GridTable& table = *gridTable;
    const auto optional = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? table[index].data : nullptr;
    };
    // Bound together or not at all: a failed look-up keeps nothing.
    SnowMeteoInputs bound;
    // With interception first: the throughfall of land-use layer 0.
    const std::string throughfall = std::string(gridname::kThroughfall) + "0";
    // With interception first the snow receives what the canopy lets through, and falls back on
    // the plain precipitation when there is no throughfall grid.
    const int precipitation = first ? RequireOneOfThreeGrids(throughfall, inputname::kPrecipitation, kNoGridName)
                                    : RequireGrid(inputname::kPrecipitation);
    bound.precipitation = table[precipitation].data;
    bound.canopyUnload = optional(gridname::kSnowCanopyUnloadSolid);
    bound.canopyLongwave = optional(gridname::kSnowCanopyLongwave);
    if (traits.wind) {
        // Here and in the look-ups below the names under the canopy stand before the open-field
        // ones, so the snow gets the canopy's weather where that is computed.
        bound.wind = table[RequireOneOfThreeGrids(gridname::kSnowCanopyWind, inputname::kWindSpeed, kNoGridName)].data;
    }
    if (traits.energyBalance) {
        const int humidity =
            RequireOneOfThreeGrids(gridname::kSnowCanopyHumidity, inputname::kAirHumidity, kNoGridName);
        bound.humidity = table[humidity].data;
        bound.humidityName = table[humidity].gridName.value_or("");
        bound.radiation =
            table[RequireOneOfThreeGrids(gridname::kSnowCanopyRadiation, gridname::kAspectCorrectedGlobalRadiation, kNoGridName)].data;
    }
    bound.temperature = table[RequireOneOfFourGrids(gridname::kSnowCanopyTemperature, gridname::kCorrectedTemperature,
                                                    inputname::kTemperature, gridname::kTemperature14)]
                            .data;
    // Reached only when all required grids were found; until then precipitation stays null, so a
    // later call starts over.
    meteo = bound;
}

// Without a lake grid the method returns before it opens the control file, so the section is then
// not required.
void schneemodellklasse::InitLakes(const std::string& section)
{
    if (!IsActive()) return;
    const int codes = FindGrid(gridname::kLakeCodes, false);
    if (codes <= 0) {
        if (log != nullptr) {
            *log << "INFO: no LAKE-grid was found in " << moduleName << "\n"
                 << "Lake modelling is switched off for " << moduleName << "." << kEndEntry;
        }
        return;
    }
    OpenControlFile();
    SeekSection(section, SectionLookup::Required);
    ReadChecked(lakeSwitch, "flow control parameter for ", ValueDomain::WholeNumber());
    // Response units rule lakes out. The section has been read all the same, but its value is
    // overridden with 0 and no lake grid is bound.
    if (hruInUse) {
        lakeSwitch = 0;
    } else if (lakeSwitch != 0) {
        lakes.codes = (*gridTable)[codes].data;
        // The ponding storage is looked for under two names, the second only when the first is
        // missing. Lakes without either end the run.
        int ponding = FindGrid(gridname::kPondingStorage, false);
        if (ponding <= 0) ponding = FindGrid(gridname::kPondingStorageTop, false);
        if (ponding <= 0) {
            Fail(err::kControlFileOpen, "\n\n=======================================\n", "!!!! ERROR !!!! \n\n",
                 "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                 "\nboth grids as well as the MAXPOND grid must be present.",
                 "\n\n=======================================\n");
        }
        lakes.ponding = (*gridTable)[ponding].data;
        glaciers.SetLakeCells(*this, lakes.codes);
    }
    CloseControlFile();
}

void schneemodellklasse::BindLayeredSnowStack(bool active, SoilTableEntry* snowTypes, double freshSnowTempOffset)
{
    if (!IsActive()) return;
    // Switched off and emptied first, so that an inactive call, or one that fails halfway, leaves
    // no pointers of an earlier binding in use.
    layeredSnowActive = false;
    snowLayers = {};
    if (!active) return;
    // The unsaturated zone hands its snow-type table over once it has one;
    // until then layered snow cannot run.
    if (snowTypes == nullptr || snowTypes[0].code < 1) StopNotBuilt("layered snow");
    // The layer properties of type 1 serve all cells; entry 0 only tells whether the table holds a
    // type.
    const SoilTableEntry& type = snowTypes[1];
    const int N = type.layers;
    const auto layerCount = static_cast<std::size_t>(N) + 1;
    // Checked here so that the cell loop can index layers 1..N blindly.
    const auto stack = [&](const char* gridName) {
        const GridEntry& entry = (*gridTable)[RequireGrid(gridName)];
        // The levels run from 0 to N and the highest must exist, since UpdateSnowLayers walks down
        // to layer N.
        if (entry.stack == nullptr || entry.levelCount < N) {
            Fail(err::kGridRequired, "\n", gridName, " holds no stack of the snow layers 0..", N, " within ",
                 moduleName, "\n");
        }
        return entry.stack;
    };
    snowLayers.solid = stack(gridname::kSnowWaterEquivalentSolid);
    snowLayers.liquid = stack(gridname::kSnowWaterEquivalentLiquid);
    snowLayers.upperIndex = (*gridTable)[RequireGrid(gridname::kUpperIndexSnow)].data;
    snowLayers.thickness = stack(gridname::kSnowLayerThickness);
    snowLayers.density = stack(gridname::kSnowDensity);
    // Depends on heatTransferActive, which must be settled before this call; without heat transfer
    // the temperature stack stays null.
    if (heatTransferActive) snowLayers.temperature = stack(gridname::kTemperatureStackSnow);
    // The table's vectors are indexed by layer number from 1, so N layers need N + 1 entries.
    if (N < 1 || type.DryDensity.size() < layerCount || type.thickness.size() < layerCount) {
        Fail(err::kGridRequired, "\nthe snow-type table holds no density and thickness of the snow layers 1..", N,
             " for ", moduleName, "\n");
    }
    snowLayers.layers = N;
    // These point into the vectors of the caller's snow-type table. The table must outlive the
    // binding, and its vectors must not be resized meanwhile.
    snowLayers.dryDensity = type.DryDensity.data();
    snowLayers.maxThickness = type.thickness.data();
    snowLayers.freshSnowOffset = freshSnowTempOffset;
    // Set last, after all checks have passed, so that true means a complete set of pointers.
    layeredSnowActive = true;
}

void schneemodellklasse::SetDumpOptions(int dumpMode, int closeAfterDump, int repairAfterDump, long maxDumpFiles)
{
    dump = {dumpMode, closeAfterDump, repairAfterDump, maxDumpFiles};
}

void schneemodellklasse::SetRunoffRecord(SubbasinRunoff& record)
{
    if (!IsActive()) return;
    record.Claim(SubbasinRunoff::kGlacier, moduleName, log);
    // Only the address is kept, so the caller's record has to live as long as the module uses it.
    runoffRecord = &record;
    initialized = 1;
}

void schneemodellklasse::InitTracers(int& error, int count, TracerSettings* tracers,
                                     StatisticsRegistryEntry* registry, int capacity)
{
    // The base class goes first: tracerCount and tracerStates, which everything below relies on,
    // come from there. After an error or for an inactive module nothing more is allocated.
    teilmodellklasse::InitTracers(error, count, tracers, registry, capacity);
    if (error != 0 || !IsActive()) return;
    tracerInputFlux.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    tracerBooks.fromOutside.assign(static_cast<std::size_t>(tracerCount) + 1, false);
    tracerBooks.unload.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    // NaN instead of 0, because 0 is an amount a snow cover can really hold.
    tracerBooks.heldAtReport.assign(static_cast<std::size_t>(tracerCount) + 1, std::numeric_limits<double>::quiet_NaN());
    tracerBooks.rows.Resize(tracerCount, nrows);
    // Tracers count from 1. The slide condition stands in the loop test, so methods without slides
    // skip the loop entirely.
    for (int t = 1; traits.slides && t <= tracerCount; ++t) {
        snowslide::SlideTracer slide;
        slide.store = tracerStates[static_cast<std::size_t>(t)].storage.rows();
        slide.evaporating = tracers[t].evaporating != 0;
        // slideScratch owns the two work grids and the SlideTracer only points at their rows;
        // FreeTracers drops both together.
        slide.mobile = tracerBooks.slideScratch.emplace_back(matrix(1, nrows, 0, ncols, 0)).rows();
        slide.deposited = tracerBooks.slideScratch.emplace_back(matrix(1, nrows, 0, ncols, 0)).rows();
        tracerBooks.slides.push_back(slide);
    }
    // The tracer of the snow on the glacier part of the cells goes on in a
    // continued run from the former part's end.
    tracerBooks.onGlacier.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    for (int t = 1; glaciers.Dynamic().IsActive() && t <= tracerCount; ++t) {
        const std::string name = "concstor_tracer_" + std::to_string(t) + "_" + moduleName + "_onGlacier";
        const int index = AddOwnedGrid(tracerBooks.onGlacierOwner, name, name,
                                       "no free grid left for the tracers of the snow on glaciers (max. ");
        (*gridTable)[index].carried = true;
        tracerBooks.onGlacier[static_cast<std::size_t>(t)] = (*gridTable)[index].data;
        // The table index is kept so that FreeTracers can give the entry back.
        tracerBooks.onGlacierEntries.push_back(index);
    }
    // After the interception the snow's water is its throughfall, and the
    // throughfall's value is the interception's outflow value.
    const int throughfall = FindGrid(std::string(gridname::kThroughfall) + "0", false);
    // Compares the grids themselves, not names: only if the precipitation bound by BindMeteoInputs
    // is the throughfall does the interception's tracer belong to this water.
    const bool afterInterception = meteo.precipitation != nullptr && throughfall > 0 &&
                                   (*gridTable)[throughfall].data == meteo.precipitation;
    // The interception's tracers start after the snow's: its flux grids
    // are taken at the first step.
    tracerBooks.afterInterception = afterInterception;
    for (int i = 1; i <= tracerCount; ++i) {
        const std::string irrigation = "concflux_tracer_" + std::to_string(i) + "_irrigation";
        const std::string input = "concflux_tracer_" + std::to_string(i) + "_input";
        const std::string interception =
            afterInterception ? "concflux_tracer_" + std::to_string(i) + "_" + modulename::kInterception
                              : std::string(kNoGridName);
        // The names are in order of preference: interception, irrigation, then the raw input.
        // Without interception the first is a name that matches no grid, so the choice starts with
        // irrigation.
        const int index = RequireOneOfFourGrids(interception, irrigation, input, kNoGridName);
        tracerInputFlux[static_cast<std::size_t>(i)] = (*gridTable)[index].data;
        // The precipitation's tracer enters the basin where the snow takes
        // the input's own value.
        tracerBooks.fromOutside[static_cast<std::size_t>(i)] = (*gridTable)[index].gridName == input;
    }
}

double** schneemodellklasse::TracerInputFlux(int tracer) const
{
    // The test for values below 1 comes first, since a negative number would turn into a huge one
    // in the conversion to size_t. After FreeTracers the list is empty and the answer is null.
    if (tracer < 1 || static_cast<std::size_t>(tracer) >= tracerInputFlux.size()) return nullptr;
    return tracerInputFlux[static_cast<std::size_t>(tracer)];
}

void schneemodellklasse::FreeTracers()
{
    teilmodellklasse::FreeTracers();
    // Gives the table entries back while the books still own the grids; the fresh object assigned
    // below then releases the memory, along with the scratch grids of the slides.
    for (const int index : tracerBooks.onGlacierEntries) FreeGrid(index);
    tracerInputFlux.clear();
    tracerBooks = SnowTracerBooks{};
}

// ------------------------------------------------------------ time step

// RunTimeStep and FinishTimeStep: snowmod_step.cpp.

// ------------------------------------------------------------ end of run

void schneemodellklasse::CloseStatistics()
{
    // Flushes only: the statistics stay open and usable until DeleteModule calls
    // ReleaseStatistics.
    if (!IsActive()) return;
    for (SnowStatisticSlot& slot : statistics) {
        if (slot.statistic) slot.statistic->Flush();
    }
    glaciers.FlushStatistics();
    for (std::size_t t = 1; t < tracerStates.size(); ++t) {
        if (tracerStates[t].statistic) tracerStates[t].statistic->Flush();
    }
}

// ReadStorageContent: snow_state.cpp.

// The albedo the last step left (snow or land use), for the run that
// continues this one.
constexpr const char* kLastAlbedoFile = "snowalbedo.grd";

void schneemodellklasse::ReadLastAlbedo()
{
    std::string path = kLastAlbedoFile;
    PrependDirectory(initialStateDirectory, path);
    // With an error code the test does not throw. A missing file is no error: the albedo grid
    // keeps the values it has.
    std::error_code error;
    if (!std::filesystem::is_regular_file(WrittenGridFile(path), error)) return;
    ReadGridInto(kLastAlbedoFile, inputs.albedo, {});
}

void schneemodellklasse::RegisterFiles(RunFileRegistry& files) const
{
    if (!IsActive()) return;
    // Read at the start when the initial-state folder holds it, written back
    // with the state: one file when the two folders are one.
    std::string read = kLastAlbedoFile;
    PrependDirectory(initialStateDirectory, read);
    files.Read("the last albedo of the snow model", read, kLastAlbedoFile);
    // Mirrors the condition in WriteStorageContent, which writes no albedo without a state file;
    // the two have to stay in step.
    if (!stateFileName.has_value()) return;
    std::string written = kLastAlbedoFile;
    PrependDirectory(outputDirectory, written);
    files.Written("the last albedo of the snow model", written, kLastAlbedoFile);
}

void schneemodellklasse::WriteStorageContent(bool append)
{
    if (!stateFileName.has_value()) return;
    WriteGridSimple(kLastAlbedoFile, inputs.albedo, writeAsciiGrids ? 1 : 0, writeDoubleGrids ? 1 : 0,
                    writeNetcdfGrids ? 1 : 0);
    const std::string path = statefile::WritePath(outputDirectory, *stateFileName);
    // A Ctrl-C must not cut the section short: it is lost while the file is
    // open, and the handler in force before is back once it is closed.
    SigintGuard guard;
    std::FILE* file = std::fopen(path.c_str(), statefile::WriteMode(append));
    if (file == nullptr) WriteError(path, err::kWriteError);
    const int n = ranking.zoneCount;
    // The result is carried along in ok: after the first failed write the loop ends and no more is
    // written.
    bool ok = std::fprintf(file, "[snow_model_v2]\n%d (number of subasins)\n%.3lf (timestep in minutes)\n", n,
                           timeStep) > 0;
    for (int i = 1; i <= n && ok; ++i) {
        // Three lines per zone, in the order ice, firn, snow, each starting with the zone's rank
        // from 1 to n.
        const glacier::Storages q = glaciers.Storages(i);
        // Every digit of a double, so that a continued run equals an unbroken one.
        ok = std::fprintf(file, "%d\t%.17g(TG code and Qice_slr value)\n", i, q.ice) > 0 &&
             std::fprintf(file, "%d\t%.17g(TG code and Qfirn_slr value)\n", i, q.firn) > 0 &&
             std::fprintf(file, "%d\t%.17g(TG code and Qsnow_slr value)\n", i, q.snow) > 0;
    }
    ok = ok && std::fprintf(file, "\n") > 0;
    // fclose stands before ok in the condition so that the file is closed even after a failed
    // write. Its own result counts too, because buffered data may reach the disk only then.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) WriteError(path, err::kWriteError);
}

void schneemodellklasse::ReleaseStatistics()
{
    for (SnowStatisticSlot& slot : statistics) {
        if (!slot.statistic) continue;
        // The statistic is released and destroyed before the records it was opened on are cleared.
        slot.statistic->Release();
        slot.statistic.reset();
        slot.records.clear();
    }
}

void schneemodellklasse::ReleaseGrids()
{
    ReleaseOwnGrids();
    // Empties the slots so that no pointer to a released grid remains; GetSolidSnowStorage then
    // returns null.
    grids.fill(SnowGridSlot{});
}

void schneemodellklasse::DeleteModule()
{
    if (IsActive() && !released) {
        // Set before the work starts, so that a second call neither writes the state again nor
        // releases anything twice, even if the first one was broken off.
        released = true;
        // Has to come before the releases: it reads the albedo grid, the number of zones in
        // ranking and the glacier storages. A module whose set-up was never completed writes
        // nothing.
        if (IsInitialized() != 0) WriteStorageContent(true);
        ReleaseStatistics();
        glaciers.Release(*this);
        ranking = SubmodelZoneRanking{};
        ReleaseGrids();
    }
    modelobject::DeleteModule();
}
