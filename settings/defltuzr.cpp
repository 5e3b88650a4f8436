#include "settings/defltuzr.h"

#include <algorithm>
#include <string_view>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "settings/number_check.h"

namespace {

// The base of the settings object knows only the log, the control file, the
// grid table and the statistics registry: everything else it reads itself.
ModelSettings BaseSettings(DiagStream& log, const std::string& controlFile, GridTable* table,
                           StatisticsRegistryEntry* registry, int registryCapacity)
{
    ModelSettings base;
    base.log = &log;
    base.controlFileName = controlFile;
    base.gridTable = table;
    base.statisticsRegistry = registry;
    base.statisticsRegistryCapacity = registryCapacity;
    return base;
}

std::string_view WithoutLeadingBlanks(std::string_view line)
{
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

bool IsBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

constexpr const char* kModelTimeSection = "[model_time]";

}  // namespace

defaultini::defaultini(int& errorCode, DiagStream& diagLog, const std::string& controlFile,
                       StatisticsRegistryEntry* registry, int registryCapacity, int variant, GridTable* table)
    : modelobject(BaseSettings(diagLog, controlFile, table, registry, registryCapacity))
{
    errorCode = 0;
    try {
        moduleName = "defaults";
        statisticsRegistry = registry;
        statisticsRegistryCapacity = registryCapacity;
        modelVariant = variant;
        *log << "file " << "defltuzr" << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    } catch (const ModelError& error) {
        errorCode = error.code;
    } catch (...) {
        errorCode = err::kForeignException;
    }
}

// The initialisation states, one per InitStep call (24 calls in all):
//    0  compile the control file into its ".intern" copy; from here on the
//       object reads only the copy. Read the output control
//       ("[output_interval]", "[output_list]", "[coordinates]",
//       "[meteo_data_count]", "[meteo_names]").
//    1  open the copy; names of the standard grids
//    2  "[model_time]"; the end date's DateKey
//    3  "[multilayer_landuse]", "[landuse_table]"
//    4  "[soil_table]", "[GlobalSoilParameters]"
//    5  "[irrigation]" and "[irrigation_table]" (model variant 2 only),
//       "[radiation_correction]"; close the copy
//    6  grid geometry, zone and elevation grids, process regions
//    7  zone ranking                8  further standard and variable grids
//    9  RelCellArea                10  cell sizes      11  coordinate grids
//   12  elevation maximum          13-16  land-use layers and code checks
//   17  soil parameter grids (variant 1)   18  slope and aspect
//   19  ice and firn grid          20  region weights  21  nothing
//   22  open the copy for the external coupling
//   23  close the copy, own output interval 1, done
// States 13, 15 and 16 check the land-use, irrigation and soil grids
// against their tables and leave table positions in them (without a
// multilayer table landuse becomes the one layer "landuse1"). State 13 also
// makes the land-use layer grids, state 14 the land-use parameter grids
// whenever layer grids exist (settings/landuse_grids.h). State 22
// reads "[ExternalCoupling]" (settings/coupling.h). States 1, 6, 7, 8 and 12 are
// in settings/standard_grids.cpp and settings/zone_ranking.cpp, the process
// regions in settings/process_regions.h, the variable and periodic grids in
// settings/variable_grids.h, the derived grids (9 to 11, 17 to 19) in
// settings/derived_grids.h, the region weights (20) in
// settings/region_weights.h, the statistics of the standard grids in
// settings/grid_statistics.h.
int defaultini::InitStep(bool& done)
{
    if (initState <= 5) {
        ReadSectionsState(initState);
    } else if (initState <= 12) {
        DomainGridsState(initState);
    } else {
        DerivedGridsState(initState, done);
    }
    return ++initState;
}

// States 0 to 5: the control file's sections.
void defaultini::ReadSectionsState(int state)
{
    switch (state) {
        case 0:
            controlFileName = CompileSymbols(controlFileName);
            ReadOutputControl();
            minToIntEnd = output.min_to_int_end;
            minToIntEndHours = minToIntEnd / 60.0;
            break;
        case 1:
            OpenControlFile();
            ReadStandardGrids();
            break;
        case 2:
            ReadModelTime();
            SetEndDate(period.end.year, period.end.month, period.end.day, period.end.hour, period.end.minute);
            break;
        case 3:
            ReadMultilayerLanduse();
            ReadLanduseTable(modelVariant);
            break;
        case 4:
            ReadSoilTable(modelVariant);
            break;
        case 5:
            irrigationSwitch = 0;
            if (modelVariant > 1) ReadIrrigationTable();
            ReadRadiationCorrection();
            CloseControlFile();
            break;
        default:
            break;
    }
}

// States 6 to 12: the domain, the zones and the grids read.
void defaultini::DomainGridsState(int state)
{
    switch (state) {
        case 6:
            ReadDomainGrids();
            MakeMPIRegions(mpi.cellCounts, mpi.firstList, mpi.secondList, firstRow, lastRow);
            processRegions = {mpi.cellCounts.data(), &mpi.firstList, &mpi.secondList};
            break;
        case 7: {
            double weightSum = 0.0;
            RankZones(gridTable, relCellArea, ncols, nrows, nodata, weightSum);
            break;
        }
        case 8:
            ReadFurtherStandardGrids();
            break;
        case 9: {
            const int index = FindGridWithData(gridname::kRelCellArea);
            relCellArea = index > 0 ? Table()[index].data : nullptr;
            break;
        }
        case 10:
            CheckCellSizes();
            break;
        case 11:
            MakeCoordinateGrids();
            break;
        case 12:
            elevationMatrix = Table()[2].data;
            elevationMaximum = ComputeGridMaximum(2);
            break;
        default:
            break;
    }
}

// States 13 to 23: code checks, derived grids, the coupling, the end.
void defaultini::DerivedGridsState(int state, bool& done)
{
    switch (state) {
        case 13:
            SetUpLanduseLayers();
            break;
        case 14:
            // Layer grids exist with and without a multilayer table (the one
            // layer is then "landuse1"), and the parameter grids with them.
            if (landuse.layerCount >= 1) {
                *log << "generateMultiLayerParameterGrids..." << kEndEntry;
                generateMultiLayerParameterGrids(landuse.layerCount);
                *log << "...ok" << kEndEntry;
            }
            break;
        case 15:
            // Without irrigation there is no irrigation table to check.
            if (irrigationSwitch != 0) {
                *log << "check_irrig_Codes" << kEndEntry;
                check_irrig_Codes(FindGrid(gridname::kIrrigationCodes, true));
                *log << "...ok" << kEndEntry;
            } else {
                irrigationTable.clear();
            }
            break;
        case 16:
            *log << "check_SOIL_Codes..." << kEndEntry;
            check_SOIL_Codes(FindGrid(gridname::kSoilTypes, true));
            *log << "...ok" << kEndEntry;
            break;
        case 17:
            if (modelVariant == 1) {
                *log << "make_nFK_kWert_and_Na..." << kEndEntry;
                make_nFK_kWert_and_Na();
                *log << "...ok" << kEndEntry;
            }
            break;
        case 18:
            *log << "make_Slope_and_Aspect..." << kEndEntry;
            make_Slope_and_Aspect();
            *log << "...ok" << kEndEntry;
            break;
        case 19:
            *log << "check_ice_firn_grid..." << kEndEntry;
            check_ice_firn_grid();
            *log << "...ok" << kEndEntry;
            break;
        case 20:
            *log << "MakeRegionWeightGrids..." << kEndEntry;
            MakeRegionWeightGrids();
            *log << "...ok" << kEndEntry;
            break;
        case 22:
            *log << "GetCouplingParameters..." << kEndEntry;
            GetCouplingParameters();
            *log << "...ok" << kEndEntry;
            break;
        case 23:
            CheckOutputsAgainstInputs();
            CloseControlFile();
            SetOutputInterval(1);
            done = true;
            break;
        default:
            break;
    }
}

// ------------------------------------------------------------ land-use table

int defaultini::ReadLanduseTable(int variant)
{
    landuseTable = ReadLanduseTableSection(log, controlFile, variant);
    return landuseTable[0].code;
}

int defaultini::ReadSoilTable(int variant)
{
    soilTable = ReadSoilTableSection(log, controlFile, variant);
    // The header keeps the largest layer count of the entries.
    soilTable[0].layers = 0;
    for (int e = 1; e <= soilTable[0].code; ++e) {
        soilTable[0].layers = std::max(soilTable[0].layers, soilTable[static_cast<size_t>(e)].layers);
    }
    return soilTable[0].code;
}

std::optional<TopmodelSoilValues> defaultini::TopmodelSoilEntry(int entry) const
{
    if (entry < 1 || static_cast<size_t>(entry) >= soilTable.size()) return std::nullopt;
    const SoilTableEntry& soil = soilTable[static_cast<size_t>(entry)];
    return TopmodelSoilValues{soil.FCap, soil.ksat_topmodel, soil.mSB};
}

// ------------------------------------------------------------ preprocessing

std::string defaultini::CompileSymbols(const std::string& controlFile)
{
    return CompileControlSymbols(*log, controlFile);
}

void defaultini::ReplaceSymbols(DiagStream& diagLog, std::string& text, long lineNumber,
                                std::span<const ControlSymbol> symbols)
{
    ReplaceControlSymbols(diagLog, text, lineNumber, symbols);
}

// ----------------------------------------------------------- output control

void defaultini::ReadOutputControl()
{
    if (!controlFile.TryOpen(controlFileName)) fatal(*log, err::kControlFileOpen, "Error opening ", controlFileName);
    output = OutputControl{};
    ReadOutputInterval();
    ReadOutputList();
    ReadCoordinatesAndMeteoNames();
    controlFile.Close(log);

    // The settings object writes grids of its own with these.
    outputInterval = output.outputInterval;
    writeAsciiGrids = output.WriteAsciiGrids;
    writeDoubleGrids = output.WriteDoubleGrids;
    writeNetcdfGrids = output.WriteNetcdfGrids;
    initialStateDirectory = output.InitialStateDirectory;
    outputDirectory = output.DefaultOutputDirectory;
    outputList = outputListCodes.empty() ? nullptr : outputListCodes.data();
    outputListLength = static_cast<int>(output.outputList.size());
}

void defaultini::ReadOutputInterval()
{
    controlFile.SeekSection(log, "[output_interval]", SectionLookup::Required);
    controlFile.ReadChecked(log, output.outputInterval, ValueDomain::WholeNumber(), "output control", "", restOfLine);

    // Values 2 to 4 are optional: one that cannot be read keeps 0; one that
    // is read is tested (the switches are corrected below, so any whole
    // number will do).
    int warnings = 0;
    int reserved = 0;
    double minutes = 0.0;
    controlFile.TryReadChecked(log, warnings, ValueDomain::WholeNumber(), "interpolation warnings", restOfLine);
    controlFile.TryReadChecked(log, reserved, ValueDomain::WholeNumber(), "measure of the routed discharge", restOfLine);
    controlFile.TryReadChecked(log, minutes, ValueDomain::AtMost(kLongestHourShift), "min_to_int_end", restOfLine);
    output.interpolationWarnings = CorrectWarningsSwitch(warnings);
    output.reservedSwitch = CorrectReservedSwitch(reserved);
    output.min_to_int_end = CorrectMinToIntEnd(minutes);
    output.MinutesToInvEndRouting = output.min_to_int_end;

    // Key lines up to an empty line; without one they run on into the
    // following sections.
    std::string line;
    while (controlFile.ReadLine(line)) {
        const std::string_view text = WithoutLeadingBlanks(line);
        if (EndsOutputKeyLines(text)) break;
        ReadOutputKeyLine(text, output, ControlLineCheck(controlFile, log));
    }
    timeStepMinutes = output.timestep;
}

void defaultini::ReadOutputList()
{
    controlFile.SeekSection(log, "[output_list]", SectionLookup::Required);
    int count = 0;
    controlFile.ReadChecked(log, count, ValueDomain::WholeNumber(), "number of subbasins in output list", "", restOfLine);
    output.outputList.clear();
    outputListCodes.clear();
    if (count <= 0) return;

    // The first code follows the count with nothing but white space between:
    // on the count's own line or on the lines after it.
    constexpr const char* kCodeLabel = "codes in output-list";
    std::vector<int> codes(static_cast<size_t>(count));
    if (!IsBlank(restOfLine)) {
        double first = 0.0;
        if (ScanNumberText(restOfLine, first) == 0) ControlFileError(kCodeLabel, "");
        const std::string place = controlFile.ControlPlaceFile();
        codes[0] = CheckedWhole<int>(log, err::kControlValue, ValuePlace{place, controlFile.CurrentSection()}, kCodeLabel,
                                     first, ValueDomain::WholeNumber());
    } else {
        controlFile.ReadChecked(log, codes[0], ValueDomain::WholeNumber(), kCodeLabel, "", restOfLine);
    }
    for (size_t i = 1; i < codes.size(); ++i) controlFile.ReadChecked(log, codes[i], ValueDomain::WholeNumber(), kCodeLabel, "", restOfLine);

    if (count >= 2 && FirstUnorderedOutputCode(codes) >= 0) {
        fatal(*log, err::kOutputListOrder,
              "\nError in control file: order of subbasin codes in output_list!\n"
              "if output should be written for a specified set of subbasins,\n"
              "(specified by a statcode of 5 for averaging in time or 6 for summing in time)\n"
              "than the codes has to be arranged in ascendend order\n"
              ".look in [output_list]\n");
    }
    output.outputList = codes;
    outputListCodes.assign(1, 0);
    outputListCodes.insert(outputListCodes.end(), codes.begin(), codes.end());
}

void defaultini::ReadCoordinatesAndMeteoNames()
{
    controlFile.SeekSection(log, "[coordinates]", SectionLookup::Required);
    controlFile.ReadChecked(log, output.latitude, ValueDomain::Finite(), "geographic latitude", "", restOfLine);
    controlFile.ReadChecked(log, output.longitude, ValueDomain::Finite(), "geographic longitude", "", restOfLine);
    controlFile.ReadChecked(log, output.referenceMeridian, ValueDomain::Finite(), "reference meridian", "", restOfLine);
    controlFile.ReadChecked(log, output.timeShift, ValueDomain::Finite(), "time shift of data time to lokal time", "", restOfLine);

    controlFile.SeekSection(log, "[meteo_data_count]", SectionLookup::Required);
    int count = 0;
    controlFile.ReadChecked(log, count, ValueDomain::WholeNumber(), "number of meteorological variables", "", restOfLine);

    controlFile.SeekSection(log, "[meteo_names]", SectionLookup::Required);
    output.meteoNames.assign(static_cast<size_t>(count > 0 ? count : 0), std::string{});
    for (size_t i = 0; i < output.meteoNames.size(); ++i) {
        std::string& name = output.meteoNames[i];
        if (controlFile.TryReadValue("%s", name, restOfLine) != 1) name.clear();
        // A count above the names reads into the next section.
        if (name.empty() || name.starts_with('[')) {
            fatal(*log, err::kControlValue, "in [meteo_names] of control file ", controlFileName,
                  ": [meteo_data_count] gives ", count, " inputs, but [meteo_names] holds only ", i,
                  " names (name ", i + 1, " reads \"", name, "\"); give one name per input");
        }
    }
}

// --------------------------------------------------------------- model time

void defaultini::ReadModelTime()
{
    SeekSection(kModelTimeSection, SectionLookup::Required);
    if (output.timestep == 0) {
        struct LegacyValue {
            int64_t& field;
            int64_t ModelDate::*fieldOfDate;
            const char* key;
        };
        const LegacyValue values[] = {
            {period.start.hour, &ModelDate::hour, "start hour"},   {period.start.day, &ModelDate::day, "start day"},
            {period.start.month, &ModelDate::month, "start month"}, {period.start.year, &ModelDate::year, "start year"},
            {period.end.hour, &ModelDate::hour, "end hour"},       {period.end.day, &ModelDate::day, "end day"},
            {period.end.month, &ModelDate::month, "end month"},     {period.end.year, &ModelDate::year, "end year"},
        };
        for (const LegacyValue& value : values) {
            double number = 0.0;
            // Named by the section and the line: the module name of the
            // settings says nothing to the user.
            if (controlFile.TryReadChecked(log, number, ModelTimeDomain(value.fieldOfDate), value.key, restOfLine) != 1) {
                fatal(*log, err::kControlValue, "error in control file, ", kModelTimeSection, ": value ",
                      &value - values + 1, " of 8 (", value.key, ") is missing or no number; the section holds, ",
                      "one per line, the start hour, day, month and year, then the end hour, day, month and year");
            }
            value.field = static_cast<int64_t>(number);  // a whole number in its domain
        }
        period.start.minute = 0;
        period.end.minute = 0;
    } else {
        ReadModelTimeKeys();
    }
    CorrectModelPeriod(period);
    // An end before the start would run no step and write empty results.
    if (period.end.Key() < period.start.Key()) {
        fatal(*log, err::kControlValue, "in ", kModelTimeSection, " of control file ", controlFileName,
              ": the end date ", MessageDateText(period.end), " lies before the start date ",
              MessageDateText(period.start));
    }
    startDate = period.start;
    monthLength[2] = DaysInMonth(period.start.year, 2);
}

void defaultini::ReadModelTimeKeys()
{
    ModelTimeKeysFound found;
    std::string line;
    while (controlFile.ReadLine(line)) {
        const std::string_view text = WithoutLeadingBlanks(line);
        if (EndsModelTimeBlock(text)) break;
        ReadModelTimeKeyLine(text, period, found, ControlLineCheck(controlFile, log));
    }
    if (!found.all()) ModelTimeKeysMissing();
}

void defaultini::ModelTimeKeysMissing()
{
    *log << "ERROR: one or more values of start and end time couldn't be read in section [" << kModelTimeSection
         << "]\n"
         << "when using the optional parameter timestep in section [output_interval], the start and end "
            "date/time must be provided in the new format of key = value pairs like this:\n"
         << kModelTimeSection << "\n"
         << "startminute = $startminute\n"
         << "starthour = $starthour\n"
         << "startday = $startday\n"
         << "startmonth = $startmonth\n"
         << "startyear = $startyear\n"
         << "endminute = $endminute\n"
         << "endhour = $endhour\n"
         << "endday = $endday\n"
         << "endmonth = $endmonth\n"
         << "endyear = $endyear\n"
         << "\n(or, of course, by using the actual values without using variables)" << kEndEntry;
    throw ModelError{err::kModelTimeBlock};
}

// ------------------------------------------------------- small sections

void defaultini::ReadRadiationCorrection()
{
    SeekSection("[radiation_correction]", SectionLookup::Required);
    ReadChecked(radiationCorrection, "flow control parameter for ", ValueDomain::WholeNumber());
}

int defaultini::ReadGroundwaterSubsteps()
{
    if (!controlFile.TryOpen(controlFileName)) fatal(*log, err::kControlFileOpen, "Error opening ", controlFileName);
    subSteps = 1;
    if (controlFile.SeekSection(log, "[soil_surface_groundwater_substeps]", SectionLookup::Optional)) {
        controlFile.ReadChecked(log, subSteps, ValueDomain::WholeNumber(), "sub step counter from [soil_surface_groundwater_substeps] not found",
                              "", restOfLine);
        // The soil step is divided by the count.
        if (subSteps < 1) {
            fatal(*log, err::kControlValue,
                  "sub step counter from [soil_surface_groundwater_substeps] must be 1 or more (read: ", subSteps, ")");
        }
    }
    controlFile.Close(log);
    return subSteps;
}

// ----------------------------------------------------------------- hand-over

ModelSettings defaultini::GetModelSettings() const
{
    ModelSettings s;
    s.log = log;
    s.controlFileName = controlFileName;
    s.gridTable = gridTable;
    s.statisticsRegistry = statisticsRegistry;
    s.statisticsRegistryCapacity = statisticsRegistryCapacity;

    s.outputInterval = output.outputInterval;
    s.interpolationWarnings = output.interpolationWarnings;
    s.reservedSwitch = output.reservedSwitch;
    s.minToIntEnd = output.min_to_int_end;
    s.minutesToInvEndRouting = output.MinutesToInvEndRouting;
    s.timestep = output.timestep;
    s.meteoNames = output.meteoNames;
    s.latitude = output.latitude;
    s.longitude = output.longitude;
    s.referenceMeridian = output.referenceMeridian;
    s.timeShift = output.timeShift;
    s.outputList = outputList;
    s.outputListLength = outputListLength;

    s.standardGridCount = standardGridCount;
    s.zoneCodes = zoneCodes;
    s.zoneRecords = zoneRecords;
    s.zoneCount = zoneCount;
    s.highestZoneCode = highestZoneCode;
    s.rowExtents = rowExtents;
    s.regionCodes = regions.codeToIndex.empty() ? nullptr : regions.codeToIndex.data();
    s.regionCount = regions.regionCount;
    s.highestRegionCode = regions.highestCode;
    s.regionRecords = regions.records.empty() ? nullptr : regions.records.data();

    s.geometry = Geometry();
    s.firstRow = firstRow;
    s.lastRow = lastRow;

    s.startDate = period.start;
    s.endDate = period.end;

    s.writeAsciiGrids = writeAsciiGrids;
    s.writeDoubleGrids = writeDoubleGrids;
    s.writeNetcdfGrids = writeNetcdfGrids;
    s.writeCarriedState = output.WriteCarriedState;
    s.writeWaterAccount = output.WriteWaterAccount;
    s.initialStateDirectory = initialStateDirectory;
    s.outputDirectory = outputDirectory;
    s.processRegions = processRegions;
    s.subSteps = subSteps;
    s.landuseTable = landuseTable.empty() ? nullptr : landuseTable.data();
    s.multilayerTable = multilayerTable.empty() ? nullptr : multilayerTable.data();
    s.irrigationTable = irrigationTable.empty() ? nullptr : irrigationTable.data();
    if (!soilTable.empty()) s.soilTable = {soilTable.data(), soilTable[0].code, soilTable[0].layers};
    return s;
}

// ----------------------------------------------------------------- release

void defaultini::DeleteModule()
{
    // The exchanged grids' accumulators and the coupling lists.
    ReleaseCoupling();
    // The process-region lists and the links.
    mpi.lists = RiverLinkLists{};
    mpi.links.clear();
    mpi.cellCounts.clear();
    mpi.firstList.clear();
    mpi.secondList.clear();
    processRegions = ProcessRegionRefs{};
    // The land-use, soil, multilayer and irrigation tables; the derived
    // grids and the land-use layer table.
    landuseTable.clear();
    landuseTable.shrink_to_fit();
    soilTable.clear();
    soilTable.shrink_to_fit();
    multilayerTable.clear();
    multilayerTable.shrink_to_fit();
    irrigationTable.clear();
    irrigationTable.shrink_to_fit();
    for (const int index : derived.made) {
        if (static_cast<size_t>(index) < gridMatrices.size()) FreeMatrix(gridMatrices[static_cast<size_t>(index)]);
        if (gridTable != nullptr) (*gridTable)[index].data = nullptr;
    }
    for (const int index : landuseGrids.made) {
        if (static_cast<size_t>(index) < gridMatrices.size()) FreeMatrix(gridMatrices[static_cast<size_t>(index)]);
        if (gridTable != nullptr) (*gridTable)[index].data = nullptr;
    }
    derived = DerivedGrids{};
    relCellArea = nullptr;
    landuse = LanduseLayers{};
    // Each cell's fix-point days for a later run to start from; only after
    // a run that started up completely.
    if (IsInitialized() != 0) WritePhenologyStacks();
    ReleasePhenologyStacks();
    landuseGrids = LanduseParameterGrids{};
    variableGrids.soilStorage = nullptr;
    // The statistics write what they still buffer.
    ReleaseGridStatistics();
    // Every standard grid, then the zone and region tables and the
    // directories. The output list stays until the object is deleted: the
    // application's model objects point into it.
    ReleaseStandardGrids();
    zones = ZoneRanking{};
    regions = RegionRanking{};
    zoneCodes = nullptr;
    zoneRecords = nullptr;
    zoneCount = 0;
    highestZoneCode = 0;
    rowExtents = nullptr;
    output.InitialStateDirectory.reset();
    output.DefaultOutputDirectory.reset();
    initialStateDirectory.reset();
    outputDirectory.reset();
    modelobject::DeleteModule();
}
