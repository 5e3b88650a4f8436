/*
 * Computes the potential evapotranspiration of each model step for the grid cells of this process,
 * by one of four methods, and books the results by zone. The constructor reads the settings,
 * checks and binds the input grids, registers the output grids and copies their pointers into one
 * step record. ComputePotentialEtp then fills in what changes from step to step (day and night
 * shares, monthly values, sun samples, sunshine mean) and runs the cell kernels and the statistics
 * over that record. The radiation, snow and lake hand-overs come after construction and before the
 * steps that use them; ReleaseAll ends the use of the record.
 */
#include "evapo/etpetr.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "evapo/etpetr_kernels.h"
#include "evapo/etpetr_names.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/humidity_check.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "frame/solar_kernels.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace {

constexpr const char* kSourceName = "etpetr";

// Grids this module registers (and the snow evaporation, etpetr_names.h).
constexpr const char* kSsdTemp = "SSDTemp";

// Grids it looks up.
constexpr const char* kAirPressure = "air_pressure";
// Method 4 takes the two names ending in _14 and method 1 the plain ones. SetAvailabilityFlags,
// BindInputs and the humidity report must agree on this choice, otherwise a flag would speak of
// one grid and the step would read or report another.
constexpr const char* kAirHumidity14 = "air_humidity_14";
constexpr const char* kVapourPressure = "vapor_pressure";
constexpr const char* kVapourPressure14 = "vapor_pressure_14";
constexpr const char* kNetRadiation = "net_radiation";

constexpr const char* kRealTotalHeader = "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_";
constexpr const char* kRadiationHeader = "Global_Radiation_corrected_by_Exposition_";
constexpr const char* kRadiationFile = "correctedradiation";

constexpr int kPrecision = 5;
constexpr int kRadiationPrecision = 2;
// A step of exactly 720 minutes falls between the two kinds of comparison made with this limit. It
// is not above it, so it has no night temperature grid and no daily amplitude; but it is not below
// it either, so UpdateSunshineMean leaves its sunshine grid alone.
constexpr double kNightTemperatureAbove = 720.0;  // [min]
// Start value of the model's own SSDTemp grid, and also the mean UpdateSunshineMean writes if no
// daylight step was counted.
constexpr double kSsdTempStart = 0.5;
// The comparison is strict: an hourly step needs more than 3 minutes of daylight (0.05 x 60) to
// count. UpdateSunshineMean and DaylightStepsBeforeStart must share this limit, or a continued run
// would count other steps than the run it continues.
constexpr double kDaylightStep = 0.05;          // [-] day fraction above which a step counts as daylight
// The sun samples use solar::kPi instead; exchanging the two constants would shift results in the
// last digits.
constexpr double kPiPrecise = 3.14159265359;    // of the transmissivity and the annual term
constexpr double kStefanBoltzmann = 5.67e-8;    // [W/(m2 K4)]

// Suffix for the header of the potential statistics. The empty default is not reached from
// RegisterGrids, because CheckInputs has already stopped the run for a method outside 1..4.
const char* MethodText(int method)
{
    switch (method) {
        case 1: return "(Penman/Monteith)_";
        case 2: return "(HAMON)_";
        case 3: return "(WENDLING)_";
        case 4: return "(HAUDE)_";
        default: return "";
    }
}

}  // namespace

// Puts the layer tag before the extension: "out/etp.grd" with layer 2 becomes
// "out/etp_Layer_2.grd". A dot that stands before the last slash belongs to a folder, so
// "run.1/etp" becomes "run.1/etp_Layer_2" and the folder name stays whole.
std::string LayerFileName(const std::string& name, int layer)
{
    const std::string tag = "_Layer_" + std::to_string(layer);
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

// The order of the steps matters. The method has to be read before the flags are set, the flags
// before the inputs are checked and bound, and lastSettingsGrid has to be known before
// RegisterGrids, which compares a sunshine grid's index with it. A module switched off returns
// early and holds no grids, so the other public methods test moduleSwitch first.
verdunstungsmodellklasse::verdunstungsmodellklasse(const ModelSettings& common, const std::string& name)
    : EvapotranspirationContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name,
                                 common, 1, true)
{
    if (moduleName.empty()) moduleName = name;
    // A run that only routes needs no evapotranspiration. Clearing the switch here makes the later
    // calls return early, as if the module had been switched off in the control file.
    if (moduleSwitch != 0 && common.routingOnly) {
        CloseControlFile();
        moduleSwitch = 0;
    }
    if (moduleSwitch == 0) return;
    hruMode = common.spinUpSwitch != 0;
    hruList = common.hruList;
    try {
        if (log != nullptr) {
            *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
        }
        processRegions = FindData(gridname::kMPIRegions);
        if (processRegions != nullptr) mpiHelper = FindData(gridname::kMPIHelper);
        layerCount = VegetationLayerCount(common.multilayerTable);
        // Entry 0 holds the totals over the layers, entries 1..layerCount the vegetation layers
        // themselves. Entry 0 gets output grids but no land-use or vegetation inputs.
        layers.resize(static_cast<size_t>(layerCount) + 1);
        ReadSection();
        CheckCoefficients();
        CloseControlFile();
        ReadArcVeg();
        SetAvailabilityFlags();
        CheckInputs();
        BindInputs();
        // The radiation constant times the step length in hours, so that it yields energy per step
        // in Wh/m2: 5.67e-8 for 60 minutes, 24 times that for a daily step.
        stefanBoltzmannStep = timeStep / 60.0 * kStefanBoltzmann;
        lastSettingsGrid = common.standardGridCount + 2;
        timeShift = common.timeShift;
        RegisterGrids();
        soilGlacierFraction = FindData(gridname::kGlacierizedCells);
        // Glacierized cells come first, static ice cells are the fallback. Both pointers are
        // provisional, since SetSolidSnowStorage corrects them once the snow model is known.
        glacierFraction = soilGlacierFraction != nullptr ? soilGlacierFraction : FindData(gridname::kIceFirn);
        if (hruMode) {
            hruGrid = Bind(gridname::kHydrologicResponseUnits);
            masterHruGrid = Bind(gridname::kMasterHydrologicResponseUnits);
        }
        // Has to come last: it copies the pointers of the bound and registered grids into the step
        // record, and a grid bound after it would not reach the kernels.
        PreparePotentialStep(common);
    } catch (...) {
        // The destructor of an object whose constructor throws does not run, so the grids and
        // statistics registered so far are given back here before the error is passed on.
        // ReleaseAll therefore has to cope with a half-built object.
        ReleaseAll();
        throw;
    }
}

verdunstungsmodellklasse::~verdunstungsmodellklasse() = default;

// ------------------------------------------------------------ inputs

void verdunstungsmodellklasse::SetAvailabilityFlags()
{
    // Sets flags only for inputs the chosen method can use: method 1 looks at all of them, method
    // 3 at radiation and sunshine, method 4 at the two 14 o'clock humidity grids, method 2 at
    // none. A grid that exists but is of no use to the method leaves its flag untouched, and
    // BindInputs does not bind it.
    const int method = params.method;
    const auto present = [&](const char* name) { return FindGrid(name, false) > 0; };
    if (method == 1) {
        airPressureFlag = present(kAirPressure);
        humidityFlag = present(inputname::kAirHumidity);
        vapourPressureFlag = present(kVapourPressure);
    }
    if (method == 1 || method == 3) {
        netRadiationFlag = present(kNetRadiation);
        // Net radiation counts as radiation and takes precedence: with both grids present,
        // BindInputs binds the net one and the global one is not read.
        radiationFlag = netRadiationFlag || present(inputname::kGlobalRadiation);
        sunshineFlag = present(gridname::kSunshineDuration);
    }
    if (method == 4) {
        humidityFlag = present(kAirHumidity14);
        vapourPressureFlag = present(kVapourPressure14);
    }
}

void verdunstungsmodellklasse::CheckInputs()
{
    // Covers the inputs of which one out of several is enough. It runs before BindInputs, so that
    // the user gets a message naming the alternatives.
    const int method = params.method;
    // Said as what it is, not as the missing radiation of a method that
    // does not exist.
    if (method < 1 || method > 4) {
        fatal(log, err::kEtpMissingInput, "unknown evapotranspiration method ", method, " in ", sectionHeader,
              " of control file ", controlFileName, " (1 Penman-Monteith, 2 Hamon, 3 Wendling, 4 Haude)");
    }
    // Excluding methods 2 and 4 leaves 1 and 3 here, since other numbers were refused above. One
    // of sunshine, global radiation or net radiation is enough for them.
    if (!sunshineFlag && !radiationFlag && method != 2 && method != 4) {
        fatal(log, err::kEtpMissingInput,
              "--------------------------- ERROR ----------------------------------------\n",
              "Evapotranspiration requires at least one of the following entities\n",
              "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n",
              "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n",
              "-------------------------------------------------------------------\n");
    }
    if (!humidityFlag && !vapourPressureFlag && (method == 1 || method == 4)) {
        fatal(log, err::kEtpMissingInput,
              "---------------------------- ERROR ---------------------------------------\n",
              "Evapotranspiration requires at least one of the following entities\n",
              "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n",
              "-------------------------------------------------------------------\n");
    }
}

// The inputs in the order of their table: temperature, elevation, land-use
// layers, the method's meteorological inputs.
void verdunstungsmodellklasse::BindInputs()
{
    const int method = params.method;
    if (method == 4) temperature = Bind(gridname::kTemperature14);
    if (method >= 1 && method <= 3) {
        // The call takes three candidate names but there are only two here, so the second one is
        // given again as the third.
        temperature = (*gridTable)[RequireOneOfThreeGrids(gridname::kCorrectedTemperature, inputname::kTemperature,
                                                          inputname::kTemperature)].data;
    }
    elevation = Bind(gridname::kElevationModel);
    if (layerCount > 1) landuseTypes = Bind(gridname::kLanduse);
    for (int k = 1; k <= layerCount; ++k) {
        layers[static_cast<size_t>(k)].landuse = Bind(gridname::kLanduse + std::to_string(k));
    }
    for (int k = 1; k <= layerCount; ++k) {
        Layer& layer = layers[static_cast<size_t>(k)];
        const std::string number = std::to_string(k);
        layer.leafAreaIndex = Bind(gridname::kLeafAreaIndex + number);
        layer.rootDepth = Bind(gridname::kRootDepth + number);
        layer.coverage = Bind(gridname::kVegetationCoverageDegree + number);
        layer.canopyResistance = Bind(gridname::kSurfaceCanopyResistance + number);
        layer.interceptionResistance = Bind(gridname::kSurfaceIntercepResistance + number);
        layer.roughness = Bind(gridname::kRoughnessLength + number);
    }
    if (method == 1) {
        windSpeed = Bind(inputname::kWindSpeed);
        soilResistance = Bind(gridname::kSurfaceEvaporationResistance);
    }
    if (method == 1 || method == 3) albedo = Bind(gridname::kAlbedo);
    // Daily steps of method 1 (1440 > 720) have their own night temperature grid. In the other
    // cases the day's grid stands in for it, so the kernels get a night temperature pointer
    // without having to ask which case applies.
    const bool nightGrid = method == 1 && timeStep > kNightTemperatureAbove;
    nightTemperature = nightGrid ? Bind(gridname::kTemperatureNight) : temperature;
    if (radiationFlag) radiation = Bind(netRadiationFlag ? kNetRadiation : inputname::kGlobalRadiation);
    if (sunshineFlag) sunshine = Bind(gridname::kSunshineDuration);
    if (vapourPressureFlag) vapourPressure = Bind(method == 4 ? kVapourPressure14 : kVapourPressure);
    if (humidityFlag) humidity = Bind(method == 4 ? kAirHumidity14 : inputname::kAirHumidity);
    if (airPressureFlag) airPressure = Bind(kAirPressure);
}

// Method 4 takes the humidity before the vapour pressure, method 1 the
// vapour pressure before the humidity.
bool verdunstungsmodellklasse::HumidityUsed() const
{
    // Decides whether the humidity grid is scanned for bad values before the cells are computed.
    // With method 1 and both grids present the vapour pressure wins, so a bad value in the unused
    // humidity grid does not stop the run.
    if (!humidityFlag) return false;
    return params.method == 4 || (params.method == 1 && !vapourPressureFlag);
}

// For grids the module cannot do without. FindData is the counterpart for optional ones and gives
// a null pointer when there is no such grid.
double** verdunstungsmodellklasse::Bind(const std::string& name) { return (*gridTable)[RequireGrid(name)].data; }

double** verdunstungsmodellklasse::FindData(const char* name)
{
    const int index = FindGrid(name, false);
    return index > 0 ? (*gridTable)[index].data : nullptr;
}

// ------------------------------------------------------------ grids and statistics

// A new grid over rows first..last: nodata outside the basin and in cells
// of other processes, `inside` in the basin; registered in the first entry
// without a grid name, a full table failing with `fullText` + 1000 + `tail`.
OwnedGrid verdunstungsmodellklasse::MakeGrid(const GridRegistration& as, int first, int last, double inside,
                                             const char* fullText, const char* tail)
{
    return OwnGrid(as,
                   {.inside = inside, .outside = nodata, .mask = {.zones = zoneGrid, .regions = processRegions},
                    .firstRow = first, .lastRow = last},
                   {.by = FreeEntryBy::GridName, .text = fullText, .tail = tail});
}

void verdunstungsmodellklasse::RegisterGrids()
{
    const Parameters& p = params;
    for (int k = 0; k <= layerCount; ++k) {
        Layer& layer = layers[static_cast<size_t>(k)];
        const std::string number = std::to_string(k);
        // Layer 0 keeps the configured name and the others get a tag: "etp.grd" with two layers
        // gives etp.grd, etp_Layer_1.grd and etp_Layer_2.grd. The grid names take the bare number
        // instead, 0 to 2. The statistics files follow the same scheme.
        layer.potFile = k == 0 ? p.etp.gridName : LayerFileName(p.etp.gridName, k);
        layer.realFile = k == 0 ? p.etr.gridName : LayerFileName(p.etr.gridName, k);
        layer.eipFile = k == 0 ? p.eip.gridName : LayerFileName(p.eip.gridName, k);
        layer.potStatFile = k == 0 ? p.etp.statistics.name : LayerFileName(p.etp.statistics.name, k);
        layer.realStatFile = k == 0 ? p.etr.statistics.name : LayerFileName(p.etr.statistics.name, k);
        layer.eipStatFile = k == 0 ? p.eip.statistics.name : LayerFileName(p.eip.statistics.name, k);

        const OwnedGrid pot = MakeGrid({layer.potFile, gridname::kPotTranspiration + number, p.etp.writeCode},
                                       firstRow, lastRow, 0.0, "no free grid left of ", "!\n");
        layer.pot = pot.data;
        layer.potIndex = pot.index;
        layer.potStat = OpenZoneStatistic(layer.potZones, layer.potStatFile, p.etp.statistics.code, kPrecision,
                                          gridname::kPotTranspiration + number + MethodText(p.method), moduleName);

        // The real values cover rows 1 to nrows, unlike the potential and interception grids,
        // which cover only firstRow..lastRow. Code that walks all rows may therefore index this
        // grid but not those two.
        const OwnedGrid real = MakeGrid({layer.realFile, gridname::kRealTranspiration + number, p.etr.writeCode}, 1,
                                        nrows, 0.0, "no free ghrid left of ", "!\n");
        layer.real = real.data;
        layer.realIndex = real.index;
        const std::string realHeader = k == 0 ? std::string(kRealTotalHeader) : gridname::kRealTranspiration + number;
        layer.realStat = OpenZoneStatistic(layer.realZones, layer.realStatFile, p.etr.statistics.code, kPrecision,
                                           realHeader, moduleName);

        const OwnedGrid eip =
            MakeGrid({layer.eipFile, gridname::kPotentialInterceptionEvap + number, p.eip.writeCode}, firstRow,
                     lastRow, 0.0, "no free grid left", "");
        layer.eip = eip.data;
        layer.eipIndex = eip.index;
        layer.eipStat = OpenZoneStatistic(layer.eipZones, layer.eipStatFile, p.eip.statistics.code, kPrecision,
                                          gridname::kPotentialInterceptionEvap + number, moduleName);
    }

    struct SingleOutput {
        const char* gridName;
        std::string file;
        int writeCode;
        StatisticsFile statistics;
        const char* header;
        bool moduleText;
        int precision;
        bool hasStatistics;
        double start;
    };
    // Entry s of this table is stored in singles[s], so the order must be that of the kSlot
    // constants. Swapping two entries would put a grid under another one's slot and hand it to the
    // kernels as such.
    const SingleOutput specs[kSlotCount] = {
        {gridname::kPotentialEvaporation, p.evap.gridName, p.evap.writeCode, p.evap.statistics, gridname::kPotentialEvaporation, false, kPrecision,
         true, 0.0},
        {gridname::kRealEvaporation, p.realEvaporation.gridName, p.realEvaporation.writeCode, p.realEvaporation.statistics,
         gridname::kRealEvaporation, false, kPrecision, true, 0.0},
        {etpnames::kSnowEvaporation, p.snowEvaporation.gridName, p.snowEvaporation.writeCode, p.snowEvaporation.statistics,
         etpnames::kSnowEvaporation, false, kPrecision, true, 0.0},
        {gridname::kAspectCorrectedGlobalRadiation, kRadiationFile, 0, p.rgex, kRadiationHeader, true, kRadiationPrecision, true, 0.0},
        {gridname::kCloudiness, gridname::kCloudiness, 0, p.cloudiness, gridname::kCloudiness, true, kRadiationPrecision, true, 0.0},
        {kSsdTemp, kSsdTemp, 0, {}, kSsdTemp, false, kPrecision, false, kSsdTempStart},
    };
    for (int s = 0; s < kSlotCount; ++s) {
        const SingleOutput& spec = specs[s];
        Single& single = singles[static_cast<size_t>(s)];
        // With a sunshine grid from the settings, no grid of our own is made: this slot keeps a
        // null grid, and ssdTemp already points to the settings' one. The test of the slot comes
        // first, so BindSunshineState runs for this slot alone.
        if (s == kSlotSsdTemp && BindSunshineState()) continue;
        single.file = spec.file;
        const OwnedGrid own = MakeGrid({single.file, spec.gridName, spec.writeCode}, firstRow, lastRow, spec.start,
                                       "no free grid left", "");
        single.grid = own.data;
        single.index = own.index;
        if (spec.hasStatistics) {
            single.statFile = spec.statistics.name;
            single.stat = OpenZoneStatistic(single.zones, single.statFile, spec.statistics.code, spec.precision,
                                            spec.header, spec.moduleText ? moduleName : std::string());
        }
    }
    // Still null means that no settings grid took the place, so the grid just made is used.
    if (ssdTemp == nullptr) ssdTemp = singles[kSlotSsdTemp].grid;
}

// The night steps take the mean sunshine of the last daylight period, so a
// run continued at night needs the one its former part ended with: a
// standard or variable grid "SSDTemp" (read from the former part's end
// state, say) takes the place of the model's own grid, which would start at
// 0.5. Only a grid of the settings counts, never one a model registered.
// Its values are relative sunshine, 0..1 in every computed cell.
//
// A run that starts in daylight continues a day whose former part began the
// sum: the grid then holds the sum of the day's daylight steps before the
// start (at most one per step, so 0..k for k such steps), and the first step
// goes on summing (ssdStartSteps).
bool verdunstungsmodellklasse::BindSunshineState()
{
    // An index above lastSettingsGrid belongs to a grid registered by a model, and is treated like
    // a missing one. The caller then makes its own grid.
    const int index = FindGrid(kSsdTemp, false);
    if (index <= 0 || index > lastSettingsGrid) return false;
    const GridEntry& entry = (*gridTable)[index];
    ssdTemp = entry.data;
    ssdStartSteps = DaylightStepsBeforeStart();
    // Steps of half a day and more have no nights: the grid only sums their
    // sunshine (from its start value on), and any sum of 0 or above is one.
    const bool summed = timeStep >= kNightTemperatureAbove;
    // The upper limit follows from the earlier daylight steps: a start after three of them allows
    // sums of 0..3. A start at night or at the day's first daylight step gives max(1, 0) = 1, the
    // range of a mean or of a value about to be reset.
    const double highest = std::max(1, ssdStartSteps);
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        const double value = ssdTemp[row][column];
        // Written as the condition for a good value, so that NaN, for which each comparison is
        // false, ends up in the error branch. Infinity passes the lower limit, which is why the
        // summed case also asks for a finite value. Cells that are not computed may hold anything.
        if (!IsComputed(row, column) || (value >= 0.0 && (value <= highest || (summed && std::isfinite(value))))) {
            return;
        }
        if (summed) {
            fatal(log, err::kEtpSunshineState, "grid ", kSsdTemp, " (file ", entry.fileName.value_or(std::string()),
                  "): summed relative sunshine ", value, " at row ", row, ", column ", column,
                  " is not a finite value of 0 or above");
        }
        fatal(log, err::kEtpSunshineState, "grid ", kSsdTemp, " (file ", entry.fileName.value_or(std::string()),
              "): relative sunshine ", value, " at row ", row, ", column ", column, " is outside 0..",
              static_cast<int>(highest));
    });
    return true;
}

// The daylight steps of the start's day before the first step, when the
// first step is one too (local time, steps below 720 minutes); else 0.
int verdunstungsmodellklasse::DaylightStepsBeforeStart()
{
    // Replays the day backwards from the first step with the same day and night split the steps
    // use, so the count matches what a run started earlier that day would have reached.
    if (timeStep >= kNightTemperatureAbove || timeStep <= 0.0) return 0;
    const int64_t day = startDate.day;
    const int month = static_cast<int>(startDate.month);
    const solar::SolarDay sun{SolarDeclination(day, month), EquationOfTime(day, month)};
    const solar::SunTimes times = solar::SunriseSunset(sun, {latitude, longitude, referenceMeridian});
    const double stepHours = timeStep / 60.0;
    // The shifted hour is cut to a whole number exactly as in ComputePotentialEtp, and the minutes
    // are added afterwards. A start at 9:30 with a shift of 1.0 gives 10.5; at 9:00 a shift of 0.5
    // gives 9.5, cut to 9.
    const double first = static_cast<double>(static_cast<int64_t>(static_cast<double>(startDate.hour) + timeShift)) +
                         (startDate.minute > 0 ? static_cast<double>(startDate.minute) / 60.0 : 0.0);
    const auto daylight = [&](double hour) {
        return solar::DayNightFraction(times, hour, timeStep, minToIntEndHours).dayFraction > kDaylightStep;
    };
    if (!daylight(first)) return 0;
    int steps = 0;
    // Counts back until the first step without daylight. A start at 8 with hourly steps, where 7
    // and 6 have daylight and 5 has not, gives 2; the start step itself is not counted. The limit
    // of minus half a step keeps hour 0 in the loop even if repeated subtraction has left it
    // slightly below zero.
    for (double hour = first - stepHours; hour > -stepHours / 2.0 && daylight(hour); hour -= stepHours) ++steps;
    return steps;
}

// ------------------------------------------------------------ hand-overs

int verdunstungsmodellklasse::SetCorrectedRadiation(double** grid)
{
    // Only the pointer is kept. FillStep hands it to the kernels at each step, so a grid set here
    // takes effect from the next step on. The returned switch tells the caller whether the module
    // is on.
    if (moduleSwitch != 0) correctedRadiation = grid;
    return moduleSwitch;
}

void verdunstungsmodellklasse::SetSolidSnowStorage(double** grid, int /*snowSwitch*/)
{
    if (moduleSwitch == 0) return;
    solidSnowStorage = grid;
    // The snow model exists now: GlacierizedCells is a glacier's extent only
    // beside the dynamic glaciers' former one. Without them (the snow model
    // off) the soil's columns stand for their whole cells, and so do their
    // values in the statistics.
    if (FindData(gridname::kGlacierizedCellsOld) == nullptr) soilGlacierFraction = nullptr;
    // With the snow model off no glacier runs on a GlacierizedCells grid
    // either: the real evapotranspiration from the soil storage takes the
    // whole cell, as the soil model keeps it. Static ice cells (ice_firn)
    // have no soil there with or without the snow.
    if (grid == nullptr) glacierFraction = FindData(gridname::kIceFirn);
}

// ------------------------------------------------------------ lakes

void verdunstungsmodellklasse::InitLakes(const std::string& section)
{
    if (moduleSwitch == 0) return;
    if (FindGrid(gridname::kLakeCodes, false) <= 0) {
        if (log != nullptr) {
            *log << "INFO: no LAKE-grid was found in " << moduleName << "\n"
                 << "Lake modelling is switched off for " << moduleName << ".\n" << kEndEntry;
        }
        return;
    }
    // The constructor closed the control file after its own section, so it is opened again for the
    // lake section and closed at the end.
    OpenControlFile();
    SeekSection(section, SectionLookup::Required);
    ControlFile& control = GetControlFile();
    control.ReadChecked(log, lakes.lakeSwitch, ValueDomain::WholeNumber(), "flow control parameter for ", section, restOfLine);
    // Response units and lakes exclude each other: the switch is read but then overruled, and the
    // remaining lake values are neither read nor checked.
    if (hruMode) lakes.lakeSwitch = 0;
    if (lakes.lakeSwitch != 0) {
        control.ReadChecked(log, lakes.initMethod, ValueDomain::WholeNumber(), "initialization method for ", section, restOfLine);
        // The open water's albedo is a fraction; its roughness length is a
        // divisor of the aerodynamic resistance's logarithm.
        control.ReadChecked(log, lakes.albedo, ValueDomain::Fraction(), "Albedo_OpenWater for ", section, restOfLine);
        control.ReadChecked(log, lakes.roughness, ValueDomain::Positive(), "z0_OpenWater for ", section, restOfLine);
        lakes.lakeCodes = Bind(gridname::kLakeCodes);
        // The ponding storage comes first and the top one is the fallback. Lake cells need one of
        // them, and the run stops if both are missing.
        const char* ponding = FindGrid(gridname::kPondingStorage, false) > 0      ? gridname::kPondingStorage
                              : FindGrid(gridname::kPondingStorageTop, false) > 0 ? gridname::kPondingStorageTop
                                                                                  : nullptr;
        if (ponding == nullptr) {
            fatal(log, err::kLakeWithoutPonding, "\n=======================================\n", "!!!! ERROR !!!! \n\n",
                  "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                  "\nboth grids as well as the MAXPOND grid must be present.",
                  "\n\n=======================================\n");
        }
        lakes.ponding = Bind(ponding);
        if (lakes.initMethod != 1 && lakes.initMethod != 2) {
            fatal(log, err::kLakeInitMethod, "\n=======================================\n", "!!!! ERROR !!!! \n\n ",
                  "Error in initialization method for ", section, ".\n",
                  "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
                  "In either case, theta_soil will be set to saturated, if the cell is marked as lake and POND is > 0.",
                  "\n\n=======================================\n");
        }
    }
    CloseControlFile();
}

// ------------------------------------------------------------ steps

void verdunstungsmodellklasse::ComputePotentialEtp(const ModelDate& date)
{
    // The date is set before the switch is tested, so that it moves on even when the module is
    // off.
    SetCurrentStepDate(date);
    if (moduleSwitch == 0) return;
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::string("pot. evaptranspir."));
    // While the step runs, its hour is the local hour.
    const auto localHour = static_cast<int64_t>(static_cast<double>(date.hour) + timeShift);
    ModelDate local = date;
    local.hour = localHour;
    SetCurrentStepDate(local);
    const int month = static_cast<int>(date.month);
    int dayOfYear = static_cast<int>(date.day);
    // Adds the full months before this one: 1 March is 1 + 31 + 28 = 60 when February has 28 days.
    for (int m = 1; m < month; ++m) dayOfYear += MonthLength(m);

    // Opens the rows of the potential statistics only. The statistics of the real values,
    // including real and snow evaporation, are not touched in this method.
    for (Layer& layer : layers) {
        layer.potStat->NewRow();
        layer.eipStat->NewRow();
    }
    for (const int s : {kSlotPotEvap, kSlotRadiation, kSlotCloudiness}) singles[static_cast<size_t>(s)].stat->NewRow();

    // These four calls build on one another. The split is computed first, FillStep copies it into
    // the step record, and the next two read it from there. UpdateSunshineMean has to come before
    // the cell loops, because it clears the grid to which the cells then add this step's sunshine.
    DayNightFraction();
    FillStep(local, dayOfYear);
    ComputeSunSamples(local, static_cast<double>(localHour));
    UpdateSunshineMean();

    RunPotentialEtpLoops(date);

    // Back to the model's own hour, so that rows and grids are written under the model date and
    // not under local time.
    SetCurrentStepDate(date);
    for (Layer& layer : layers) {
        layer.potStat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        layer.eipStat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        WriteStatisticGrids(layer.potIndex, 1, 0);
        WriteStatisticGrids(layer.eipIndex, 1, 0);
    }
    singles[kSlotPotEvap].stat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
    WriteStatisticGrids(singles[kSlotPotEvap].index, 1, 0);
    singles[kSlotRadiation].stat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
    singles[kSlotCloudiness].stat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
}

// The values of the step that every cell reads.
void verdunstungsmodellklasse::FillStep(const ModelDate& localDate, int dayOfYear)
{
    // Takes up the values that may change between steps. The correction grid and the lake values
    // are among them because they are handed over after the constructor has filled the rest of the
    // record.
    etpkernels::EtpStep& s = step;
    const solar::DayNightSplit& split = GetDayNightSplit();
    s.dayFraction = split.dayFraction;
    s.nightFraction = split.nightFraction;
    // Methods 2 and 4 are marked as night whatever the time of day. ComputeSunSamples then skips
    // its work for them, as it does at night.
    s.nightFlag = split.nightFlag != 0 || params.method == 2 || params.method == 4;
    // ComputeSunSamples may return early, and the zero then tells the cells that there are no
    // samples. Without it they would see the count of an earlier step.
    s.sampleCount = 0;
    s.correction = correctedRadiation;
    s.lakeSwitch = lakes.lakeSwitch;
    s.lakeAlbedo = lakes.albedo;
    s.lakeRoughness = lakes.roughness;
    s.lakeCodes = lakes.lakeCodes;
    s.ponding = lakes.ponding;

    const int month = static_cast<int>(localDate.month);
    const double day = static_cast<double>(localDate.day);
    const double length = MonthLength(month);
    // Interpolates between mid-month values; day 15 and day 16 both give the month's own value.
    // For pec on day 5, with 1.0 last month and 1.3 this month, the line runs from day -15 to day
    // 15: 1.0 + 0.3 x 20 / 30 = 1.2. Day 31 of a long month lies 15 / 31 of the way to the next
    // value. Entries 0 and 13 of the table serve as neighbours of January and December.
    const auto monthly = [&](const std::array<double, 14>& table, double before, double after) {
        const auto m = static_cast<size_t>(month);
        if (localDate.day <= 15) return InterpolateLinear(before, table[m - 1], 15.0, table[m], day);
        return InterpolateLinear(16.0, table[m], length + after, table[m + 1], day);
    };
    s.dailyAmplitude = params.method == 1 && timeStep > kNightTemperatureAbove;
    if (s.dailyAmplitude) {
        s.amplitude = monthly(params.amplitude, -15.5, 15.0);
        // A cosine over the year that is highest at its turn (day 365 gives +annualVariability)
        // and lowest around day 183, close to -annualVariability.
        s.annualTerm = std::cos(2.0 * kPiPrecise * dayOfYear / 365.0) * params.annualVariability;
    }
    if (params.method == 2) s.pec = monthly(params.pec, -15.0, 16.0);
    // Unlike pec and the amplitude, fh is taken for the month as it stands, so it jumps at the
    // month's end.
    if (params.method == 4) s.fh = params.fh[static_cast<size_t>(month)];
}

// The sines of the sun's height at the middle of n equal parts of the
// step's daylight, and the day's transmissivity; none at night or when both
// radiation and sunshine are given.
void verdunstungsmodellklasse::ComputeSunSamples(const ModelDate& localDate, double localHour)
{
    etpkernels::EtpStep& s = step;
    if (s.nightFlag || (radiationFlag && sunshineFlag)) return;
    // The buffer was sized for one sample per started hour plus the unused entry 0, so the count
    // is limited to its last index: 24 for a daily step, 1 for an hourly one. Without the limit
    // the loop could write past the end.
    const int n = std::min(etpkernels::SunSampleCount(timeStep, s.dayFraction),
                           static_cast<int>(sunSamples.size()) - 1);
    if (n < 1) return;
    const double hours = timeStep / 60.0;
    // Length of one part in hours. A daily step with half a day of light and 12 samples gives 24 x
    // 0.5 / 12 = 1 hour.
    const double length = hours * s.dayFraction / n;
    // The step ends at the local hour, so going back its length gives its beginning, and adding
    // the night before sunrise gives the first light. For a daily step ending at 24 with no hour
    // shift and 6 hours of night, that is 24 - 24 + 6 = 6; with parts of one hour the first sample
    // lies at 6.5.
    const double start = localHour + GetHourShift() - hours + GetDayNightSplit().nightBeforeSunrise;
    const int month = static_cast<int>(localDate.month);
    for (int i = 1; i <= n; ++i) {
        double azimuth = 0.0;
        double height = 0.0;
        SunPosition(localDate.day, month, azimuth, height, latitude, longitude, start + length * (i - 0.5));
        // The cosine of the zenith distance, which equals the sine of the height.
        sunSamples[static_cast<size_t>(i)] = std::cos(solar::kPi / 2.0 - height);
    }
    s.sampleCount = n;
    s.sampleHours = length;
    // The term counts days with months of 30.5 days and an offset of 10, so the cosine peaks
    // shortly before Christmas and is lowest around 20 June (152.5 + 10 + 20 = 182.5, half of
    // 365). The transmissivity thus swings from about A + B in December to A - B in June.
    s.transmissivity =
        params.transmissivityA +
        params.transmissivityB * std::cos((30.5 * (month - 1) + 10.0 + static_cast<double>(localDate.day)) * 2.0 *
                                          kPiPrecise / 365.0);
}

// SSDTemp of steps below 720 minutes: reset at the first daylight step,
// summed by the cells over the daylight steps, and made their mean at the
// first step without daylight, for the night steps that follow.
void verdunstungsmodellklasse::UpdateSunshineMean()
{
    if (timeStep >= kNightTemperatureAbove) return;
    double** ssd = ssdTemp;
    // A run started in daylight takes over the sum already in the grid. With three earlier steps
    // the count starts at 3, the block below makes it 4 for the current step, and the mean at dusk
    // is divided by all the steps summed. Clearing the grid here would lose the morning.
    if (ssdStartSteps > 0 && step.dayFraction > kDaylightStep) {
        // The first step of a run started in daylight: the sum goes on.
        ssdSumming = true;
        ssdCount = ssdStartSteps;
    }
    // The start count holds for the first step only. If it stayed, each daylight step would set
    // the count back to it.
    ssdStartSteps = 0;
    if (step.dayFraction > kDaylightStep) {
        if (ssdSumming) {
            ++ssdCount;
            return;
        }
        // The first daylight step after a night: the old mean is cleared before the cells add this
        // step's sunshine, and the count starts at 1 for this same step.
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            if (IsComputed(row, column)) ssd[row][column] = 0.0;
        });
        ssdSumming = true;
        ssdCount = 1;
        return;
    }
    // From the second step without daylight on, the mean stands already. Dividing again would make
    // it smaller with each night step.
    if (!ssdSumming) return;
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsComputed(row, column)) return;
        ssd[row][column] = ssdCount > 0 ? ssd[row][column] / ssdCount : kSsdTempStart;
    });
    ssdSumming = false;
}

// Response-unit members take their master's potentials, radiation and
// cloudiness; a unit value that selects no unit stops the run.
void verdunstungsmodellklasse::CopyPotentialsFromMasters()
{
    // Cells that have a master entry keep the values computed for them, and only the others are
    // overwritten. The potential grids must be complete before this runs, since a master may lie
    // in any row.
    if (!hruMode || masterHruGrid == nullptr || hruGrid == nullptr) return;
    const size_t units = hruList != nullptr ? hruList->size() : 0;
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsComputed(row, column) || masterHruGrid[row][column] != nodata) return;
        const double unit = hruGrid[row][column];
        // The negated comparison also catches NaN and negative values, before a conversion to an
        // unsigned index would make nonsense of them. Entry 0 is no unit: a list of 5 entries
        // allows 1 up to below 5, and a fraction is cut, so 2.7 selects unit 2. Without a list
        // each value fails.
        if (!(unit >= 1.0) || unit >= static_cast<double>(units) || (*hruList)[static_cast<size_t>(unit)] == nullptr) {
            fatal(log, err::kInvalidHydrologicResponseUnit, "invalid hydrologic response unit ", unit, " at row ", row, ", column ",
                  column, " in ", moduleName);
        }
        const HydrologicResponseUnit& master = *(*hruList)[static_cast<size_t>(unit)];
        const auto copy = [&](double** grid) { grid[row][column] = grid[master.row][master.column]; };
        for (Layer& layer : layers) {
            copy(layer.pot);
            copy(layer.eip);
        }
        copy(singles[kSlotPotEvap].grid);
        copy(singles[kSlotRadiation].grid);
        copy(singles[kSlotCloudiness].grid);
    });
}

// Each statistic one task over the cells in row and column order: per layer
// the potential and the interception-corrected values (only with land use),
// the totals' and the three single grids'.
int verdunstungsmodellklasse::PotentialStatisticTasks() const
{
    // Only method 1 books layer by layer: two layers give 2 x 2 + 5 = 9 tasks, the other methods
    // 5. The 5 are the two totals and the three single grids, and BookPotentialStatistic takes off
    // the same number, so the two must change together.
    const int layerTasks = params.method == 1 && layerCount >= 1 ? 2 * layerCount : 0;
    return layerTasks + 5;
}

void verdunstungsmodellklasse::BookPotentialStatistic(int task)
{
    // With two layers under method 1, tasks 0 and 1 are the potential and interception values of
    // layer 1, tasks 2 and 3 those of layer 2, tasks 4 and 5 the totals, and tasks 6 to 8
    // potential evaporation, radiation and cloudiness. No two tasks share a statistic, so they can
    // run side by side.
    const int layerTasks = PotentialStatisticTasks() - 5;
    zonalstatistic* statistic = nullptr;
    double** grid = nullptr;
    double** landuse = nullptr;  // the cells without land use book 0
    if (task < layerTasks) {
        Layer& layer = layers[static_cast<size_t>(task / 2 + 1)];
        statistic = task % 2 == 0 ? layer.potStat.get() : layer.eipStat.get();
        grid = task % 2 == 0 ? layer.pot : layer.eip;
        landuse = layer.landuse;
    } else if (task < layerTasks + 2) {
        const bool potential = task == layerTasks;
        statistic = potential ? layers[0].potStat.get() : layers[0].eipStat.get();
        grid = potential ? layers[0].pot : layers[0].eip;
    } else {
        constexpr int kSingles[] = {kSlotPotEvap, kSlotRadiation, kSlotCloudiness};
        Single& single = singles[static_cast<size_t>(kSingles[task - layerTasks - 2])];
        statistic = single.stat.get();
        grid = single.grid;
    }
    ZoneBooking book(*statistic);
    bookingCells.ForEach([&](int row, int column, int zone) {
        // A cell without land use is booked with 0 and not left out, so the layer statistics cover
        // the same cells as the totals.
        const bool used = landuse == nullptr || landuse[row][column] > nodata;
        book.AddCell(row, column, zone, used ? grid[row][column] : 0.0, 1.0);
    });
}

// The step's cell loops as phases of one team loop: the cells (each row's
// humidity scanned first) with the collection of the booked cells, and the
// statistics' tasks.
// With HRU masters the copy comes between the cells and the statistics, on
// this thread, and the tasks wake the team once more.
void verdunstungsmodellklasse::RunPotentialEtpLoops(const ModelDate& date)
{
    const bool scanned = HumidityUsed();
    const humidity::ScannedCells cells{firstRow, lastRow, ncols,          stepExtents,
                                       zoneGrid, nodata,  processRegions, static_cast<double>(processRank)};
    // The null grid stands for a method that does not read humidity, or prefers vapour pressure.
    humidity::HumidityScan scan(scanned ? this->humidity : nullptr, cells);
    double* const* zones = zoneGrid;
    const double missing = nodata;
    // Gives the zone index of a cell to be booked, or -1 for one outside the basin or not computed
    // by this process.
    const auto zoneOf = [&](int row, int column) {
        if (zones != nullptr && zones[row][column] == missing) return -1;
        return IsComputed(row, column) ? ZoneIndex(row, column) : -1;
    };
    bookingCells.Prepare(firstRow, lastRow, rowExtents);
    const bool mastersCopied = hruMode && masterHruGrid != nullptr && hruGrid != nullptr;
    const int tasks = PotentialStatisticTasks();
    bookingTasks.Reserve(tasks);
    const std::int64_t stepCells = ExtentWork(firstRow, lastRow, stepExtents).units;
    // The estimate of the loop's work counts the statistics' tasks only if they run inside this
    // loop. With masters copied they follow later and get an estimate of their own.
    ParallelRowPhases(LoopWork{stepCells * (mastersCopied ? 2 : tasks + 2)}, [&](RowPhaseLoop& loop) {
        // The statistics' tasks take each row as soon as it is computed.
        // Each row's humidity is scanned before its cells; once a bad value
        // is found no further row is computed, and the step stops after the
        // phases.
        const bool computed =
            loop(firstRow, lastRow, stepExtents, bookingCells.Marks(), [&](int row, int first, int last) {
                if (!scan.RowUsable(row, first, last)) return;
                etpkernels::PotentialEtpCells(step, row, first, last);
                bookingCells.CollectRow(row, zoneOf);
            });
        // After a bad humidity value nothing is booked, so no statistic takes in a half-computed
        // step. With masters the booking has to wait for the copy, or the members would be booked
        // with values from before it.
        if (!computed || mastersCopied) return;
        bookingTasks.RunLast(loop, tasks, [&](int task) { BookPotentialStatistic(task); });
    });
    scan.Report(log, params.method == 4 ? kAirHumidity14 : inputname::kAirHumidity, date);
    if (!mastersCopied) return;
    CopyPotentialsFromMasters();
    ParallelTasks(tasks, LoopWork{ExtentWork(firstRow, lastRow, rowExtents).units * tasks},
                  [&](int task) { BookPotentialStatistic(task); });
}

// Everything the step record needs that does not change from step to step.
void verdunstungsmodellklasse::PreparePotentialStep(const ModelSettings& common)
{
    // One sample per started hour, so a step of 90 minutes rounds up to 2. The extra entry is
    // index 0, which stays unused because the samples are counted from 1.
    const auto hours = static_cast<size_t>(std::ceil(timeStep / 60.0));
    sunSamples.assign(hours + 1, 0.0);
    if (common.landuseTable != nullptr) {
        // Entry 0 of the table carries the number of entries in its code, and the land uses
        // themselves are 1 to that number. The factors keep this numbering; a negative count is
        // treated as an empty table.
        const int count = common.landuseTable[0].code;
        hamonFactors.assign(static_cast<size_t>(std::max(count, 0)) + 1, 1.0);
        for (int e = 1; e <= count; ++e) hamonFactors[static_cast<size_t>(e)] = common.landuseTable[e].GetETPHamonFactor();
    }
    if (common.multilayerTable != nullptr) {
        const int count = common.multilayerTable[0].code;
        canopyShapes.assign(static_cast<size_t>(std::max(count, 0)) + 1, etpkernels::CanopyShape{});
        for (int e = 1; e <= count; ++e) {
            canopyShapes[static_cast<size_t>(e)] = {common.multilayerTable[e].k_extinct, common.multilayerTable[e].LAI_scale};
        }
    }
    stepExtents = ExtentsOrWholeRows(rowExtents, nrows, ncols, wholeRows);

    layerGrids.assign(layers.size(), etpkernels::EtpLayerGrids{});
    for (size_t k = 0; k < layers.size(); ++k) {
        Layer& from = layers[k];
        etpkernels::EtpLayerGrids& to = layerGrids[k];
        to.landuse = from.landuse;
        to.leafArea = from.leafAreaIndex;
        to.cover = from.coverage;
        to.canopyResistance = from.canopyResistance;
        to.interceptionResistance = from.interceptionResistance;
        to.roughness = from.roughness;
        to.arcVegFraction = from.arcVegFraction;
        to.pot = from.pot;
        to.eip = from.eip;
        to.real = from.real;
    }

    using Method = etpkernels::EtpStep::Method;
    etpkernels::EtpStep& s = step;
    // The default stands for method 1, since CheckInputs has refused numbers outside 1..4.
    switch (params.method) {
        case 2: s.method = Method::Hamon; break;
        case 3: s.method = Method::Wendling; break;
        case 4: s.method = Method::Haude; break;
        default: s.method = Method::PenmanMonteith; break;
    }
    s.layerCount = layerCount;
    // The record points into layerGrids, and further down into sunSamples, hamonFactors and
    // canopyShapes. These vectors must not be resized afterwards, or the kernels would read freed
    // memory; ComputeSunSamples overwrites its entries in place for this reason.
    s.layers = layerGrids.data();
    s.nodata = nodata;
    s.processRank = static_cast<double>(processRank);
    s.hruMode = hruMode;
    s.radiationFlag = radiationFlag;
    s.sunshineFlag = sunshineFlag;
    s.netRadiationMode = netRadiationFlag;
    s.pressureFlag = airPressureFlag;
    s.humidityFlag = humidityFlag;
    s.vapourPressureFlag = vapourPressureFlag;
    s.samples = sunSamples.data();
    s.timeStepMinutes = timeStep;
    s.stefanBoltzmannStep = stefanBoltzmannStep;
    s.d = params.d;
    s.cs = params.cs;
    s.x0 = params.x0;
    s.coastFactor = params.fk;
    s.amplitudeElevationScale = params.amplitudeElevationScale;
    s.amplitudeDayShare = params.dayFraction;
    s.arcVeg = arcVegSwitch;
    s.hamonOpenWater = params.hamonOpenWater;
    s.hamonFactors = hamonFactors.empty() ? nullptr : hamonFactors.data();
    // The highest valid index, not the size, because entry 0 is only a filler. A missing table
    // gives a null pointer and 0; the canopy shapes below follow the same rule.
    s.hamonFactorCount = hamonFactors.empty() ? 0 : static_cast<int>(hamonFactors.size()) - 1;
    s.canopyShapes = canopyShapes.empty() ? nullptr : canopyShapes.data();
    s.canopyShapeCount = canopyShapes.empty() ? 0 : static_cast<int>(canopyShapes.size()) - 1;
    s.zone = zoneGrid;
    s.processRegions = processRegions;
    s.masterHru = masterHruGrid;
    s.temperature = temperature;
    s.nightTemperature = nightTemperature;
    s.elevation = elevation;
    s.albedo = albedo;
    s.windSpeed = windSpeed;
    s.humidity = humidity;
    s.vapourPressure = vapourPressure;
    s.pressure = airPressure;
    s.radiation = radiation;
    s.sunshine = sunshine;
    s.soilResistance = soilResistance;
    s.landuseTypes = landuseTypes;
    s.potEvaporation = singles[kSlotPotEvap].grid;
    s.realEvaporation = singles[kSlotRealEvap].grid;
    s.snowEvaporation = singles[kSlotSnowEvap].grid;
    s.correctedRadiation = singles[kSlotRadiation].grid;
    s.cloudiness = singles[kSlotCloudiness].grid;
    s.ssdTemp = ssdTemp;
}

// ------------------------------------------------------------ flush and release

void verdunstungsmodellklasse::FlushStatistics()
{
    if (moduleSwitch == 0) return;
    for (Layer& layer : layers) {
        // The statistics may be missing, so each pointer is tested. The real ones are flushed here
        // too, although their rows are not written by the potential step.
        for (auto* statistic : {layer.potStat.get(), layer.eipStat.get(), layer.realStat.get()}) {
            if (statistic != nullptr) statistic->Flush();
        }
    }
    for (const int s : {kSlotRadiation, kSlotCloudiness, kSlotRealEvap, kSlotPotEvap, kSlotSnowEvap}) {
        if (singles[static_cast<size_t>(s)].stat) singles[static_cast<size_t>(s)].stat->Flush();
    }
}

void verdunstungsmodellklasse::ReleaseAll()
{
    // Also called from the constructor's error path, where some statistics do not exist yet, hence
    // the test for null. Each one is released before its object is destroyed.
    const auto release = [](std::unique_ptr<zonalstatistic>& statistic) {
        if (statistic) statistic->Release();
        statistic.reset();
    };
    for (const int s : {kSlotRadiation, kSlotCloudiness, kSlotPotEvap, kSlotRealEvap, kSlotSnowEvap}) {
        release(singles[static_cast<size_t>(s)].stat);
        singles[static_cast<size_t>(s)].zones.clear();
    }
    for (Layer& layer : layers) {
        release(layer.potStat);
        release(layer.realStat);
        release(layer.eipStat);
    }
    // Frees the grids this module registered. The step record still holds copies of their
    // pointers, so no further step may be computed after this.
    ReleaseOwnGrids();
    for (Single& single : singles) {
        single.grid = nullptr;
        single.index = 0;
    }
    // This may point to a grid of the settings, which is not the module's own; only the reference
    // is dropped.
    ssdTemp = nullptr;
    layers.clear();
}

void verdunstungsmodellklasse::DeleteModule()
{
    // The module's own grids and statistics go first, while the base part is still intact. A
    // module that is switched off has none to give back.
    if (moduleSwitch != 0) ReleaseAll();
    EvapotranspirationContract::DeleteModule();
}
