#include "evapo/etpetr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "evapo/etpetr_kernels.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/humidity_check.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/solar_kernels.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"

namespace {

constexpr const char* kSourceName = "etpetr";

// Grids this module registers.
constexpr const char* kSnowEvaporation = "snow_evaporation";
constexpr const char* kSsdTemp = "SSDTemp";

// Grids it looks up.
constexpr const char* kAirPressure = "air_pressure";
constexpr const char* kAirHumidity14 = "air_humidity_14";
constexpr const char* kVapourPressure = "vapor_pressure";
constexpr const char* kVapourPressure14 = "vapor_pressure_14";
constexpr const char* kNetRadiation = "net_radiation";
constexpr const char* kInterceptionEvaporation = "interception_evaporation0";

constexpr const char* kArcVegSection = "[ArcVegIntegration]";
constexpr const char* kHamonOpenWaterKey = "HamonCorrectionOpenWater";
constexpr const char* kRealTotalHeader = "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_";
constexpr const char* kRadiationHeader = "Global_Radiation_corrected_by_Exposition_";
constexpr const char* kRadiationFile = "correctedradiation";

constexpr int kPrecision = 5;
constexpr int kRadiationPrecision = 2;
constexpr int kDailyStep = 1440;                // [min]
constexpr double kNightTemperatureAbove = 720.0;  // [min]
constexpr double kSsdTempStart = 0.5;
constexpr double kDaylightStep = 0.05;          // [-] day fraction above which a step counts as daylight
constexpr double kPiPrecise = 3.14159265359;    // of the transmissivity and the annual term
constexpr double kStefanBoltzmann = 5.67e-8;    // [W/(m2 K4)]
constexpr double kMinDiffuseFraction = 0.05;
constexpr double kMaxDiffuseFraction = 0.5;
constexpr double kCoefficientSumTolerance = 0.01;
constexpr size_t kShortCloudinessLine = 3;      // characters, line end included
constexpr double kLakePondingForSoilStep = 1.0;  // [mm]

constexpr const char* kRule = "\n-----------------------------------------------------------------------\n";
constexpr const char* kEtpBanner =
    "\n---------------------- error in evapotranspiration model ------------------- \n";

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

std::string LayerFileName(const std::string& name, int layer)
{
    const std::string tag = "_Layer_" + std::to_string(layer);
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + tag;
    return name.substr(0, dot) + tag + name.substr(dot);
}

verdunstungsmodellklasse::verdunstungsmodellklasse(const ModelSettings& common, const std::string& name)
    : EvapotranspirationContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name,
                                 common, 1, true)
{
    if (moduleName.empty()) moduleName = name;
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
        layers.resize(static_cast<size_t>(layerCount) + 1);
        ReadSection();
        CheckCoefficients();
        CloseControlFile();
        ReadArcVeg();
        SetAvailabilityFlags();
        CheckInputs();
        BindInputs();
        stefanBoltzmannStep = timeStep / 60.0 * kStefanBoltzmann;
        lastSettingsGrid = common.standardGridCount + 2;
        timeShift = common.timeShift;
        RegisterGrids();
        glacierFraction = FindData(gridname::kGlacierizedCells);
        if (glacierFraction == nullptr) glacierFraction = FindData(gridname::kIceFirn);
        if (hruMode) {
            hruGrid = Bind(gridname::kHydrologicResponseUnits);
            masterHruGrid = Bind(gridname::kMasterHydrologicResponseUnits);
        }
        PreparePotentialStep(common);
    } catch (...) {
        ReleaseAll();
        throw;
    }
}

verdunstungsmodellklasse::~verdunstungsmodellklasse() = default;

// ------------------------------------------------------------ control file

void verdunstungsmodellklasse::ReadSection()
{
    Parameters& p = params;
    ReadValue("%d", p.method, "Methode fuer ");
    if (p.method > 1 && layerCount > 1) {
        fatal(log, err::kEtpLayeredMethod, kEtpBanner,
              "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
              "for unlayered Vegetation. Actual parameters: method: ",
              p.method, ", number of layers: ", layerCount, "\n", kRule);
    }
    if (p.method > 1 && GetTimeStep() < kDailyStep && log != nullptr) {
        *log << "WARNING: " << kEtpBanner
             << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE should only be used\n"
                "for daily time steps or larger. The actual time step is less than 1440 min.\n"
                "actual parameters: method: "
             << p.method << ", timestep: " << GetTimeStep() << " minutes\n" << kRule << kEndEntry;
    }
    ReadMonthlyFactors(p.pec, "there have to be 12 (monthly) values for the PEC-parameter for \n"
                              "HAMON-evaporation in the control file.\n");
    ReadMonthlyFactors(p.fh, "there have to be 12 (monthly) values for the fh-parameter for \n"
                             "HAUDE-evaporation in the control file.\n");
    ReadValue("%lf", p.fk, "fk - Coastfactor (WENDLING) for");
    ReadOutputFamily(p.etp, "Name of the ETP-Grids for ", "Writegrid ETP for ", "Name of ETP-stat.file for ");
    ReadOutputFamily(p.etr, "Name of the ETR-Grids for ", "Writegrid ETR for    ", "Name of the ETR-stat.file for ");
    ReadOutputFamily(p.evap, "Name of the evaporation_potential-grid for ", "Writegrid EVAP for    ",
                     "Name of the evaporation_potential-stat.files for ");
    ReadOutputFamily(p.realEvaporation, "Name of the evaporation_real grid for ", "Writegrid evaporation real for    ",
                     "Name of the evaporation_real-stat.files for ");
    ReadOutputFamily(p.snowEvaporation, "Name of the snow evaporation grid for ",
                     "Writegrid snow evaporation for    ", "Name of the evaporation_real-stat.files for ");
    ReadOutputFamily(p.eip, "Name of the EIP-Grids for ", "Writegrid ETP for ", "Name of EIP-stat.file for ");
    ReadStatistics(p.rgex, "Name of the RGEX-stat.file for ");
    ReadNumbers(p.d.data(), 4, "radiation coefficients d0..d3 for ");
    ReadNumbers(p.cs.data(), 4, "sunshine coefficients CS[0]..CS[3] for ");
    double transmissivity[2] = {0.0, 0.0};
    ReadNumbers(transmissivity, 2, "transmissivity coefficients a b for ");
    p.transmissivityA = transmissivity[0];
    p.transmissivityB = transmissivity[1];
    ReadNumbers(&p.amplitudeElevationScale, 1, "elevation scale of the temperature amplitude for ");
    ReadNumbers(&p.amplitude[1], 12, "monthly temperature amplitudes for ");
    p.amplitude[0] = p.amplitude[12];
    p.amplitude[13] = p.amplitude[1];

    ControlFile& file = GetControlFile();
    if (file.ScanItem("%lf", p.dayFraction) != 1 || file.ScanItem("%lf", p.annualVariability) != 1) {
        fatal(log, err::kEtpCoefficients, "error reading fraction for temperature amplitude for day/night\n",
              "or the annual variability\n");
    }
    file.SkipRestOfLine(restOfLine);
    p.nightFraction = 1.0 - p.dayFraction;
    ReadTrailingLines();
}

// Twelve monthly factors, free format: they may run over lines, and what
// follows the twelfth on its line is the next item.
void verdunstungsmodellklasse::ReadMonthlyFactors(std::array<double, 14>& table, const char* message)
{
    for (int month = 1; month <= 12; ++month) {
        if (GetControlFile().ScanItem("%lf", table[static_cast<size_t>(month)]) != 1) {
            fatal(log, err::kEtpMonthlyFactors, kEtpBanner, message, kRule);
        }
    }
    table[0] = table[12];
    table[13] = table[1];
}

void verdunstungsmodellklasse::ReadOutputFamily(OutputFamily& family, const char* nameLabel, const char* writeLabel,
                                                const char* statLabel)
{
    ReadValue("%s", family.gridName, nameLabel);
    ReadValue("%d", family.writeCode, writeLabel);
    ReadStatistics(family.statistics, statLabel);
}

// A file name and a statistics code on one line.
void verdunstungsmodellklasse::ReadStatistics(StatisticsFile& file, const char* label)
{
    ControlFile& control = GetControlFile();
    if (!control.ReadWord(file.name) || control.ScanItem("%d", file.code) != 1) {
        ControlFileError(label, moduleName);
    }
    control.SkipRestOfLine(restOfLine);
}

// `count` numbers on one line, the rest of the line skipped; an unreadable
// number is the control-file error.
void verdunstungsmodellklasse::ReadNumbers(double* values, int count, const char* label)
{
    ControlFile& control = GetControlFile();
    for (int k = 0; k < count; ++k) {
        if (control.ScanItem("%lf", values[k]) != 1) ControlFileError(label, moduleName);
    }
    control.SkipRestOfLine(restOfLine);
}

// The cloudiness statistics line and the line that may hold the open-water
// correction of the Hamon method; both lines must be there.
void verdunstungsmodellklasse::ReadTrailingLines()
{
    ControlFile& control = GetControlFile();
    std::string line;
    const auto sectionEnd = [&](const char* what) {
        fatal(log, err::kEtpSectionEnd, "[", moduleName, "] ends before the line of the ", what);
    };
    if (!control.ReadLine(line)) sectionEnd("cloudiness statistics");
    params.cloudiness = {gridname::kCloudiness, 0};
    if (line.size() >= kShortCloudinessLine) {
        const size_t start = line.find_first_not_of(" \t\r\n");
        if (start != std::string::npos) {
            const size_t end = line.find_first_of(" \t\r\n", start);
            params.cloudiness.name = line.substr(start, end - start);
            params.cloudiness.code = end == std::string::npos ? 0 : std::atoi(line.c_str() + end);
        }
    }
    if (!control.ReadLine(line)) sectionEnd("open-water correction");
    const size_t equals = line.find('=');
    if (line.find(kHamonOpenWaterKey) != std::string::npos && equals != std::string::npos) {
        params.hamonOpenWater = std::strtod(line.c_str() + equals + 1, nullptr);
    }
}

void verdunstungsmodellklasse::CheckCoefficients()
{
    const Parameters& p = params;
    if (p.dayFraction < 0.0 || p.dayFraction > 1.0) {
        fatal(log, err::kEtpCoefficients,
              "\n---------------------------- error in control file --------------------\n\n"
              "The splitting of the temperature amplitude between day and night\n"
              "has to be done in a way that the fraction for the bright day is between 0..1\n"
              "read: amplitude_fraction_day: ",
              p.dayFraction, "\n", kRule);
    }
    if (p.d[0] < kMinDiffuseFraction) {
        fatal(log, err::kEtpCoefficients, "fraction of diffuse radiation is too small: ", p.d[0],
              " (should be 0.05 ... 0.5)\n");
    }
    if (p.d[0] > kMaxDiffuseFraction) {
        fatal(log, err::kEtpCoefficients, "fraction of diffuse radiation is too large: ", p.d[0],
              " (should be 0.05 ... 0.5)\n");
    }
    const double sum = p.d[0] + p.d[1] + p.d[2] + p.d[3];
    if (std::abs(sum - 1.0) > kCoefficientSumTolerance) {
        fatal(log, err::kEtpCoefficients,
              "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 ergeben\n",
              " derzeitige Summe: ", p.d[0], " + ", p.d[1], " + ", p.d[2], " + ", p.d[3], " = ", sum);
    }
    bool linearMissing = false;
    const std::optional<double> x0 = etpkernels::SunshineLowerBound(p.cs, linearMissing);
    if (linearMissing) {
        fatal(log, err::kEtpCoefficients,
              "The coefficients for sunshine duration modelling are wrong!\nThere must be at minimum a linear "
              "relationship\nbetween radiation and sunshine duration\nCS[0]=",
              p.cs[0], ", CS[1]=", p.cs[1], ", CS[2]=", p.cs[2], ", CS[3]=", p.cs[3], "\n\n");
    }
    if (!x0) {
        fatal(log, err::kEtpCoefficients,
              "\n----------------------------!! Error !! -----------------------\n"
              "The coefficients for sunshine duration modelling are wrong!\n"
              "No null point (root) was found between 0 and 1!\nCS[0]=",
              p.cs[0], ", CS[1]=", p.cs[1], ", CS[2]=", p.cs[2], ", CS[3]=", p.cs[3],
              "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n"
              "----------------------------------------------------------------");
    }
    params.x0 = *x0;

    // tau = a + b cos(..) swings between a - |b| and a + |b| over the year;
    // a tau of 0 or below gives no or negative radiation, one above 1 more
    // than reaches the top of the atmosphere. Written so that NaN fails.
    const double lowest = p.transmissivityA - std::abs(p.transmissivityB);
    const double highest = p.transmissivityA + std::abs(p.transmissivityB);
    const bool lowFails = !(lowest > 0.0);
    if (lowFails || !(highest <= 1.0)) {
        fatal(log, err::kEtpCoefficients, "[", moduleName,
              "]: the atmospheric transmissivity a + b*cos(..) must stay in (0, 1] all year (a - |b| > 0 and "
              "a + |b| <= 1); with a = ",
              p.transmissivityA, ", b = ", p.transmissivityB, " it reaches ", lowFails ? lowest : highest,
              " (e.g. 0.7 0.05)");
    }
}

void verdunstungsmodellklasse::ReadArcVeg()
{
    if (SeekSection(kArcVegSection, SectionLookup::Optional)) {
        ReadValue("%d", arcVegSwitch, "");
        if (arcVegSwitch > 0) {
            arcVegLayerCount = layerCount;
            bool complete = layerCount >= 1;
            for (int k = 1; k <= layerCount; ++k) {
                const std::string fraction = gridname::kArcVegFraction + std::to_string(k);
                layers[static_cast<size_t>(k)].arcVegFraction = FindData(fraction.c_str());
                complete = complete && layers[static_cast<size_t>(k)].arcVegFraction != nullptr;
            }
            if (!complete) {
                fatal(log, err::kArcVegFractions,
                      "ERROR in initializing ETPETR: [ArcVegIntegration] is active but there are no or not all "
                      "fraction grids found as standard grids (ArcVeg_Fraction_1..n according to the number of land "
                      "use layers)");
            }
        }
    }
    CloseControlFile();
}

// ------------------------------------------------------------ inputs

void verdunstungsmodellklasse::SetAvailabilityFlags()
{
    const int method = params.method;
    const auto present = [&](const char* name) { return FindGrid(name, false) > 0; };
    if (method == 1) {
        airPressureFlag = present(kAirPressure);
        humidityFlag = present(inputname::kAirHumidity);
        vapourPressureFlag = present(kVapourPressure);
    }
    if (method == 1 || method == 3) {
        netRadiationFlag = present(kNetRadiation);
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
    const int method = params.method;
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
    if (!humidityFlag) return false;
    return params.method == 4 || (params.method == 1 && !vapourPressureFlag);
}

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
    const SingleOutput specs[kSlotCount] = {
        {gridname::kPotentialEvaporation, p.evap.gridName, p.evap.writeCode, p.evap.statistics, gridname::kPotentialEvaporation, false, kPrecision,
         true, 0.0},
        {gridname::kRealEvaporation, p.realEvaporation.gridName, p.realEvaporation.writeCode, p.realEvaporation.statistics,
         gridname::kRealEvaporation, false, kPrecision, true, 0.0},
        {kSnowEvaporation, p.snowEvaporation.gridName, p.snowEvaporation.writeCode, p.snowEvaporation.statistics,
         kSnowEvaporation, false, kPrecision, true, 0.0},
        {gridname::kAspectCorrectedGlobalRadiation, kRadiationFile, 0, p.rgex, kRadiationHeader, true, kRadiationPrecision, true, 0.0},
        {gridname::kCloudiness, gridname::kCloudiness, 0, p.cloudiness, gridname::kCloudiness, true, kRadiationPrecision, true, 0.0},
        {kSsdTemp, kSsdTemp, 0, {}, kSsdTemp, false, kPrecision, false, kSsdTempStart},
    };
    for (int s = 0; s < kSlotCount; ++s) {
        const SingleOutput& spec = specs[s];
        Single& single = singles[static_cast<size_t>(s)];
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
    const int index = FindGrid(kSsdTemp, false);
    if (index <= 0 || index > lastSettingsGrid) return false;
    const GridEntry& entry = (*gridTable)[index];
    ssdTemp = entry.data;
    ssdStartSteps = DaylightStepsBeforeStart();
    const double highest = std::max(1, ssdStartSteps);
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        const double value = ssdTemp[row][column];
        if (!IsComputed(row, column) || (value >= 0.0 && value <= highest)) return;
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
    if (timeStep >= kNightTemperatureAbove || timeStep <= 0.0) return 0;
    const int64_t day = startDate.day;
    const int month = static_cast<int>(startDate.month);
    const solar::SolarDay sun{SolarDeclination(day, month), EquationOfTime(day, month)};
    const solar::SunTimes times = solar::SunriseSunset(sun, {latitude, longitude, referenceMeridian});
    const double stepHours = timeStep / 60.0;
    const double first = static_cast<double>(static_cast<int64_t>(static_cast<double>(startDate.hour) + timeShift)) +
                         (startDate.minute > 0 ? static_cast<double>(startDate.minute) / 60.0 : 0.0);
    const auto daylight = [&](double hour) {
        return solar::DayNightFraction(times, hour, timeStep, minToIntEndHours).dayFraction > kDaylightStep;
    };
    if (!daylight(first)) return 0;
    int steps = 0;
    for (double hour = first - stepHours; hour > -stepHours / 2.0 && daylight(hour); hour -= stepHours) ++steps;
    return steps;
}

// ------------------------------------------------------------ hand-overs

int verdunstungsmodellklasse::SetCorrectedRadiation(double** grid)
{
    if (moduleSwitch != 0) correctedRadiation = grid;
    return moduleSwitch;
}

void verdunstungsmodellklasse::SetSolidSnowStorage(double** grid, int /*snowSwitch*/)
{
    if (moduleSwitch != 0) solidSnowStorage = grid;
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
    OpenControlFile();
    SeekSection(section, SectionLookup::Required);
    ControlFile& control = GetControlFile();
    control.ReadValue(log, "%d", lakes.lakeSwitch, "flow control parameter for ", section, restOfLine);
    if (hruMode) lakes.lakeSwitch = 0;
    if (lakes.lakeSwitch != 0) {
        control.ReadValue(log, "%d", lakes.initMethod, "initialization method for ", section, restOfLine);
        control.ReadValue(log, "%lf", lakes.albedo, "Albedo_OpenWater for ", section, restOfLine);
        control.ReadValue(log, "%lf", lakes.roughness, "z0_OpenWater for ", section, restOfLine);
        lakes.lakeCodes = Bind(gridname::kLakeCodes);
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
    for (int m = 1; m < month; ++m) dayOfYear += MonthLength(m);

    for (Layer& layer : layers) {
        layer.potStat->NewRow();
        layer.eipStat->NewRow();
    }
    for (const int s : {kSlotPotEvap, kSlotRadiation, kSlotCloudiness}) singles[static_cast<size_t>(s)].stat->NewRow();

    DayNightFraction();
    FillStep(local, dayOfYear);
    ComputeSunSamples(local, static_cast<double>(localHour));
    UpdateSunshineMean();

    if (HumidityUsed()) {
        humidity::CheckHumidityGrid(log, params.method == 4 ? kAirHumidity14 : inputname::kAirHumidity,
                                    this->humidity,
                                    {firstRow, lastRow, ncols, stepExtents, zoneGrid, nodata, processRegions,
                                     static_cast<double>(processRank)},
                                    date);
    }
    etpkernels::PotentialEtpRows(step, firstRow, lastRow, stepExtents);

    CopyPotentialsFromMasters();
    AddPotentialStatistics();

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
    etpkernels::EtpStep& s = step;
    const solar::DayNightSplit& split = GetDayNightSplit();
    s.dayFraction = split.dayFraction;
    s.nightFraction = split.nightFraction;
    s.nightFlag = split.nightFlag != 0 || params.method == 2 || params.method == 4;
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
    const auto monthly = [&](const std::array<double, 14>& table, double before, double after) {
        const auto m = static_cast<size_t>(month);
        if (localDate.day <= 15) return InterpolateLinear(before, table[m - 1], 15.0, table[m], day);
        return InterpolateLinear(16.0, table[m], length + after, table[m + 1], day);
    };
    s.dailyAmplitude = params.method == 1 && timeStep > kNightTemperatureAbove;
    if (s.dailyAmplitude) {
        s.amplitude = monthly(params.amplitude, -15.5, 15.0);
        s.annualTerm = std::cos(2.0 * kPiPrecise * dayOfYear / 365.0) * params.annualVariability;
    }
    if (params.method == 2) s.pec = monthly(params.pec, -15.0, 16.0);
    if (params.method == 4) s.fh = params.fh[static_cast<size_t>(month)];
}

// The sines of the sun's height at the middle of n equal parts of the
// step's daylight, and the day's transmissivity; none at night or when both
// radiation and sunshine are given.
void verdunstungsmodellklasse::ComputeSunSamples(const ModelDate& localDate, double localHour)
{
    etpkernels::EtpStep& s = step;
    if (s.nightFlag || (radiationFlag && sunshineFlag)) return;
    const int n = std::min(etpkernels::SunSampleCount(timeStep, s.dayFraction),
                           static_cast<int>(sunSamples.size()) - 1);
    if (n < 1) return;
    const double hours = timeStep / 60.0;
    const double length = hours * s.dayFraction / n;
    const double start = localHour + GetHourShift() - hours + GetDayNightSplit().nightBeforeSunrise;
    const int month = static_cast<int>(localDate.month);
    for (int i = 1; i <= n; ++i) {
        double azimuth = 0.0;
        double height = 0.0;
        SunPosition(localDate.day, month, azimuth, height, latitude, longitude, start + length * (i - 0.5));
        sunSamples[static_cast<size_t>(i)] = std::cos(solar::kPi / 2.0 - height);
    }
    s.sampleCount = n;
    s.sampleHours = length;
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
    if (ssdStartSteps > 0 && step.dayFraction > kDaylightStep) {
        // The first step of a run started in daylight: the sum goes on.
        ssdSumming = true;
        ssdCount = ssdStartSteps;
    }
    ssdStartSteps = 0;
    if (step.dayFraction > kDaylightStep) {
        if (ssdSumming) {
            ++ssdCount;
            return;
        }
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            if (IsComputed(row, column)) ssd[row][column] = 0.0;
        });
        ssdSumming = true;
        ssdCount = 1;
        return;
    }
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
    if (!hruMode || masterHruGrid == nullptr || hruGrid == nullptr) return;
    const size_t units = hruList != nullptr ? hruList->size() : 0;
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsComputed(row, column) || masterHruGrid[row][column] != nodata) return;
        const double unit = hruGrid[row][column];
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
void verdunstungsmodellklasse::AddPotentialStatistics()
{
    const int layerTasks = params.method == 1 && layerCount >= 1 ? 2 * layerCount : 0;
    const int tasks = layerTasks + 5;
    ParallelTasks(tasks, LoopWork{ExtentWork(firstRow, lastRow, rowExtents).units * tasks}, [&](int task) {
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
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            if (!IsComputed(row, column)) return;
            const bool used = landuse == nullptr || landuse[row][column] > nodata;
            statistic->AddCell(row, column, ZoneIndex(row, column), used ? grid[row][column] : 0.0, 1.0);
        });
    });
}

// Everything the step record needs that does not change from step to step.
void verdunstungsmodellklasse::PreparePotentialStep(const ModelSettings& common)
{
    const auto hours = static_cast<size_t>(std::ceil(timeStep / 60.0));
    sunSamples.assign(hours + 1, 0.0);
    if (common.landuseTable != nullptr) {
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
    switch (params.method) {
        case 2: s.method = Method::Hamon; break;
        case 3: s.method = Method::Wendling; break;
        case 4: s.method = Method::Haude; break;
        default: s.method = Method::PenmanMonteith; break;
    }
    s.layerCount = layerCount;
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

bool verdunstungsmodellklasse::IsComputed(int row, int column) const
{
    if (zoneGrid != nullptr && zoneGrid[row][column] == nodata) return false;
    return processRegions == nullptr || processRegions[row][column] == static_cast<double>(processRank);
}

int verdunstungsmodellklasse::ZoneIndex(int row, int column) const
{
    if (zoneCodes == nullptr || zoneGrid == nullptr) return 0;
    const auto code = static_cast<int>(zoneGrid[row][column]);
    return code >= 0 && code <= highestZoneCode ? zoneCodes[code] : 0;
}

double verdunstungsmodellklasse::GlacierShareAt(int row, int column) const
{
    return glacierFraction != nullptr ? etpkernels::GlacierShare(glacierFraction[row][column]) : 0.0;
}

void verdunstungsmodellklasse::ComputeSnowEvaporation(const ModelDate& date)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::string(kSnowEvaporation));
    if (moduleSwitch == 0 || solidSnowStorage == nullptr) return;
    if (glacierLookupPending) {
        glacierLookupPending = false;
        if (FindGrid(gridname::kSnowEvaporationOnGlacier, false) > 0 &&
            FindGrid(gridname::kTotalSnowStorageOnGlacier, false) > 0) {
            glacierSnowEvaporation = Bind(gridname::kSnowEvaporationOnGlacier);
            glacierSolidStorage = Bind(gridname::kSolidSnowStorageOnGlacier);
        }
    }
    Single& snow = singles[kSlotSnowEvap];
    snow.stat->NewRow();

    double** storage = solidSnowStorage;
    double** snowEvaporation = snow.grid;
    double** potEvaporation = singles[kSlotPotEvap].grid;
    double** glacierEvaporation = glacierSnowEvaporation;
    double** glacierStorage = glacierSolidStorage;
    const bool blocked = etpkernels::SnowMethodBlocksEvaporation(snowMethod);
    const int count = layerCount;
    const Layer* layer = layers.data();
    const double noValue = nodata;
    ParallelDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsComputed(row, column)) return;
        if (hruMode && masterHruGrid[row][column] == noValue) return;
        double& s = storage[row][column];
        if (blocked) {
            if (s > 0.0) {
                for (int k = 1; k <= count; ++k) {
                    if (layer[k].landuse[row][column] > noValue) layer[k].pot[row][column] = 0.0;
                }
                potEvaporation[row][column] = 0.0;
            }
            return;
        }
        double evaporated = 0.0;
        if (glacierEvaporation != nullptr) glacierEvaporation[row][column] = 0.0;
        const double g = GlacierShareAt(row, column);
        if (g < 1.0 && s > 0.0) {
            for (int k = 1; k <= count; ++k) {
                if (layer[k].landuse[row][column] > noValue) {
                    evaporated += etpkernels::EvaporateSnow(s, layer[k].pot[row][column]);
                }
            }
            evaporated += etpkernels::EvaporateSnow(s, potEvaporation[row][column]);
        }
        snowEvaporation[row][column] = evaporated;
        if (g > 0.0 && glacierEvaporation != nullptr && glacierStorage != nullptr) {
            // The glaciated share evaporates within what the open share left
            // of the potentials, without lowering them.
            double& sg = glacierStorage[row][column];
            if (sg > 0.0) {
                double onGlacier = 0.0;
                for (int k = 1; k <= count; ++k) {
                    if (layer[k].landuse[row][column] > noValue) {
                        double potential = layer[k].pot[row][column];
                        onGlacier += etpkernels::EvaporateSnow(sg, potential);
                    }
                }
                double potential = potEvaporation[row][column];
                onGlacier += etpkernels::EvaporateSnow(sg, potential);
                glacierEvaporation[row][column] += onGlacier;
            }
        }
    });
    CopyFromMasters();
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsComputed(row, column)) return;
        snow.stat->AddCell(row, column, ZoneIndex(row, column), snowEvaporation[row][column], 1.0);
    });
    snow.stat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
    WriteStatisticGrids(snow.index, 1, 0);
}

// In response-unit mode the member cells take their master's values.
void verdunstungsmodellklasse::CopyFromMasters()
{
    if (!hruMode || hruList == nullptr || masterHruGrid == nullptr || hruGrid == nullptr) return;
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsComputed(row, column) || masterHruGrid[row][column] != nodata) return;
        const double unit = hruGrid[row][column];
        if (!(unit >= 1.0) || unit >= static_cast<double>(hruList->size())) return;
        const HydrologicResponseUnit& master = *(*hruList)[static_cast<size_t>(unit)];
        const auto copy = [&](double** grid) {
            if (grid != nullptr) grid[row][column] = grid[master.row][master.column];
        };
        for (Layer& layer : layers) {
            copy(layer.pot);
            copy(layer.eip);
        }
        copy(singles[kSlotPotEvap].grid);
        copy(singles[kSlotSnowEvap].grid);
        copy(glacierSnowEvaporation);
        copy(solidSnowStorage);
        copy(glacierSolidStorage);
    });
}

void verdunstungsmodellklasse::BeginRealEtStep(const ModelDate& date, int /*subStep*/)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::string("real evapotranspir."));
    if (moduleSwitch == 0) return;
    if (!interceptionBound) {
        interceptionEvaporation = FindData(kInterceptionEvaporation);
        interceptionBound = interceptionEvaporation != nullptr;
    }
    for (Layer& layer : layers) layer.realStat->NewRow();
    singles[kSlotRealEvap].stat->NewRow();
}

void verdunstungsmodellklasse::EndRealEtStep(const ModelDate& date, int /*subStep*/)
{
    SetCurrentStepDate(date);
    if (moduleSwitch == 0) return;
    double** total = layers[0].real;
    double** snowEvaporation = singles[kSlotSnowEvap].grid;
    double** soilEvaporation = singles[kSlotRealEvap].grid;
    double** interception = interceptionBound ? interceptionEvaporation : nullptr;
    const Layer* layer = layers.data();
    const int count = layerCount;
    const double noValue = nodata;
    ParallelDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!IsComputed(row, column)) return;
        double transpiration = 0.0;
        for (int k = 1; k <= count; ++k) transpiration += layer[k].real[row][column];
        etpkernels::RealEtTotalInput in;
        in.interceptionBound = interception != nullptr;
        in.currentTotal = total[row][column];
        in.snowEvaporation = snowEvaporation[row][column];
        in.interception = interception != nullptr ? interception[row][column] : 0.0;
        in.soilEvaporation = soilEvaporation[row][column];
        in.layerTranspiration = transpiration;
        total[row][column] = etpkernels::RealEtTotal(in);
    });
    // Each statistic one task over the cells in row and column order: the
    // layers', the total's and the soil evaporation's.
    const auto bookCells = [&](auto&& book) {
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            if (IsComputed(row, column)) book(row, column, ZoneIndex(row, column), GlacierShareAt(row, column));
        });
    };
    const int tasks = count + 2;
    ParallelTasks(tasks, LoopWork{ExtentWork(firstRow, lastRow, rowExtents).units * tasks}, [&](int task) {
        if (task < count) {
            const Layer& l = layer[task + 1];
            bookCells([&](int row, int column, int zone, double g) {
                const double value = l.landuse[row][column] > noValue ? l.real[row][column] : 0.0;
                l.realStat->AddCell(row, column, zone, value, 1.0 - g);
                l.realStat->AddCell(row, column, zone, 0.0, g);
            });
        } else if (task == count) {
            bookCells([&](int row, int column, int zone, double g) {
                const double onGlacier = glacierSnowEvaporation != nullptr ? glacierSnowEvaporation[row][column]
                                                                           : snowEvaporation[row][column];
                layers[0].realStat->AddCell(row, column, zone,
                                            etpkernels::RealEtStatisticValue(total[row][column], g, onGlacier), 1.0);
            });
        } else {
            zonalstatistic& soil = *singles[kSlotRealEvap].stat;
            bookCells([&](int row, int column, int zone, double g) {
                soil.AddCell(row, column, zone, soilEvaporation[row][column], 1.0 - g);
                soil.AddCell(row, column, zone, 0.0, g);
            });
        }
    });
    for (Layer& each : layers) {
        each.realStat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        WriteStatisticGrids(each.realIndex, 1, 0);
    }
    singles[kSlotRealEvap].stat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
    WriteStatisticGrids(singles[kSlotRealEvap].index, 1, 0);
}

void verdunstungsmodellklasse::BindSoilGrids()
{
    if (moduleSwitch == 0) return;
    soilStorage = Bind(gridname::kSoilStorage);
    availableSoilMoisture = Bind(gridname::kAvailableSoilMoisture);
}

// Once per step on the main thread: the cells change the shared soil and
// ponding grids in a fixed order.
void verdunstungsmodellklasse::ComputeRealEtr(const ModelDate& date)
{
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year, std::string("real evapotranspir."));
    if (moduleSwitch == 0) return;
    if (!interceptionBound) {
        interceptionEvaporation = FindData(kInterceptionEvaporation);
        interceptionBound = interceptionEvaporation != nullptr;
    }
    for (Layer& layer : layers) layer.realStat->NewRow();
    zonalstatistic& soilStat = *singles[kSlotRealEvap].stat;
    soilStat.NewRow();

    double** soilEvaporation = singles[kSlotRealEvap].grid;
    double** potEvaporation = singles[kSlotPotEvap].grid;
    double** snowEvaporation = singles[kSlotSnowEvap].grid;
    const auto ponded = [&](int row, int column) {
        return lakes.lakeSwitch == 1 && lakes.lakeCodes != nullptr && lakes.ponding != nullptr &&
               lakes.lakeCodes[row][column] != nodata && lakes.ponding[row][column] > kLakePondingForSoilStep;
    };
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (!IsComputed(row, column)) {
                for (Layer& layer : layers) layer.real[row][column] = nodata;
                continue;
            }
            double g = 0.0;
            if (glacierFraction != nullptr) {
                if (glacierFraction[row][column] >= 1.0) continue;
                g = glacierFraction[row][column] < 0.0 ? 0.0 : glacierFraction[row][column];
            }
            const int zone = ZoneIndex(row, column);
            double& storage = soilStorage[row][column];
            const double capacity = availableSoilMoisture[row][column];
            const double moisture = capacity > 0.0 ? storage : 1.0;
            double& total = layers[0].real[row][column];
            total = 0.0;
            bool withLanduse = false;
            for (int k = 1; k <= layerCount; ++k) {
                Layer& layer = layers[static_cast<size_t>(k)];
                double& real = layer.real[row][column];
                if (!(layer.landuse[row][column] > nodata)) {
                    real = 0.0;
                    layer.realStat->AddCell(row, column, zone, 0.0, 1.0);
                    continue;
                }
                withLanduse = true;
                double& potential = layer.pot[row][column];
                double actual = 0.0;
                if (ponded(row, column)) {
                    actual = etpkernels::TakeFromPonding(lakes.ponding[row][column], potential);
                } else {
                    actual = etpkernels::TakeFromSoilStorage(storage, capacity,
                                                             etpkernels::TranspirationDemand(potential, moisture));
                }
                real += actual;
                layer.realStat->AddCell(row, column, zone, real, 1.0 - g);
                layer.realStat->AddCell(row, column, zone, 0.0, g);
                total += real;
            }
            // The soil evaporates once per cell, whatever the number of
            // layers with land use.
            if (withLanduse) {
                if (ponded(row, column)) {
                    soilEvaporation[row][column] = 0.0;
                } else {
                    soilEvaporation[row][column] +=
                        etpkernels::TakeFromSoilStorage(storage, capacity, potEvaporation[row][column]);
                }
                soilStat.AddCell(row, column, zone, soilEvaporation[row][column], 1.0 - g);
                soilStat.AddCell(row, column, zone, 0.0, g);
            }
            total += snowEvaporation[row][column] + soilEvaporation[row][column];
            if (interceptionBound) total += interceptionEvaporation[row][column];
            layers[0].realStat->AddCell(row, column, zone, total, 1.0 - g);
            layers[0].realStat->AddCell(row, column, zone, 0.0, g);
        }
    });
    for (Layer& layer : layers) {
        layer.realStat->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
        WriteStatisticGrids(layer.realIndex, 1, 0);
    }
    soilStat.CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
    WriteStatisticGrids(singles[kSlotRealEvap].index, 1, 0);
}

// ------------------------------------------------------------ flush and release

void verdunstungsmodellklasse::FlushStatistics()
{
    if (moduleSwitch == 0) return;
    for (Layer& layer : layers) {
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
    ReleaseOwnGrids();
    for (Single& single : singles) {
        single.grid = nullptr;
        single.index = 0;
    }
    ssdTemp = nullptr;
    layers.clear();
}

void verdunstungsmodellklasse::DeleteModule()
{
    if (moduleSwitch != 0) ReleaseAll();
    EvapotranspirationContract::DeleteModule();
}
