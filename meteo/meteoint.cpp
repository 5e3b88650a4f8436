/*
 * Builds one meteorological interpolator from its control section and carries it through the
 * model's steps. The constructor binds the shared grids, reads the section, registers the result
 * grid, opens the inputs the method needs and sets up the statistics, in that order because later
 * parts use what earlier ones found. ReadNextTimeStep then moves the inputs on and sets
 * actualDate; StartGrid accepts a step only when that date equals the caller's, and prepares what
 * the cells read. Afterwards the statistics are booked and completed. endOfData marks an input
 * that ran out, and DeleteModule gives the grid table entries back.
 */
#include "meteo/meteoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>


#include "frame/checked_name_code.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "meteo/input_text_file.h"
#include "meteo/interpolator_section.h"

namespace {

constexpr const char* kSourceName = "meteoint";
constexpr double kDegreesToRadians = 0.017453292519944444;
// Regression files are hourly.
constexpr double kShortestRegressionStep = 60.0;  // [min]

constexpr const char* kMethodLabel =
    "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 [bicubic spline] 8 [SPLINERES] "
    "9 [ReadGrid] 10 [EDR from station data] 11 [IDW + EDR from station data] 12 [Thiessen combines with "
    "elevation gradient] for ";

constexpr const char* kNoRelCellArea =
    "\n-----------------------------------------------------------\nOrvan-NRX no longer works without a "
    "RelCellArea-Grid.\nIf this message appears, then something is wrong with the code,\nso please contact the "
    "author.\n-----------------------------------------------------------\n\n";

// The rule around the date-mismatch entries: 77 dashes.
const std::string kDateRule(77, '-');

constexpr const char* kErrorRule73 = "\n------- Error 73 in Interpolation input data ---------\n";
constexpr const char* kTerminated73 = "------- Program terminated due to input data error ---------\n\n";

// The scenario grid takes the first entry without a grid name (the rotated
// coordinates, meteoint_distance.cpp, the first without a file name).
constexpr const char* kNoFreeGridText = "no more free grids in memeory, (max. ";
constexpr FreeEntryRule kFreeEntryByGridName{.by = FreeEntryBy::GridName, .text = kNoFreeGridText, .tail = ")!"};

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    // The first pass writes nothing and returns the length without the closing zero; the second
    // fills the string, whose storage has room for that zero. An encoding error or an empty result
    // gives an empty string. The arguments pass through C varargs, so texts have to come as const
    // char*.
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

}  // namespace

meteointerpol::meteointerpol(const ModelSettings& common, double minToIntEnd, const std::string& inputName,
                             int gridIndex)
    : MeteoInterpolatorContract(common)
{
    // Default window, set before the section is read because the window keys of the station-file
    // lines overwrite it. It reaches one cell beyond the grid on the upper sides: from xllcorner
    // 1000 with 10 columns of 100 it runs to 2100.
    params.xmin = xllcorner;
    params.xmax = xllcorner + (ncols + 1) * cellsize;
    params.ymin = yllcorner;
    params.ymax = yllcorner + (nrows + 1) * cellsize;
    registry = common.statisticsRegistry;
    registryCapacity = common.statisticsRegistryCapacity;
    hruList = common.hruList;

    DiagStream& out = *log;
    out << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    moduleName = inputName;
    out << "DEBUG: initializing interpolator for " << inputName << kEndEntry;

    resultIndex = gridIndex;
    // A step of 0 (stamps at the interval end, no "timestep" key) is not
    // known.
    timeStep = common.timestep > 0 ? static_cast<double>(common.timestep) : minToIntEnd;
    timeStepMinutes = static_cast<int>(timeStep);
    // Unlike timeStep this stays 0 when the model step is unknown; SetModelTimeStep can fill it in
    // later.
    modelStepMinutes = common.timestep > 0 ? static_cast<double>(common.timestep) : 0.0;
    // Taken from minToIntEnd, not from timeStep; the step line adds it to the hour, 30 minutes as
    // 0.5.
    timeStepHours = minToIntEnd / 60.0;

    try {
        BindGrids(common.spinUpSwitch != 0);
        ReadControlSection();
        const std::optional<InterpolationMethod> method = params.method;
        // A step of 0 is unknown and passes; 30 minutes ends here, 60 passes.
        if (method && ReadsRegressionFile(*method) && timeStep > 0.0 && timeStep < kShortestRegressionStep) {
            fatal(out, err::kRegressionTimeStep,
                  "interpolation method 2 or 3 with externally prepared regression files does not work for time "
                  "steps less than one hour - please use interpolation methods 10 or 11 instead");
        }
        RegisterResultGrid();
        if (params.szenUse == 1 && (params.szenMeth == 5 || params.szenMeth == 6)) ReadScenarioGrid();

        regressionSet = meteo::MissingRegressionSet(params.nodata.bound);
        // Distances use the plain coordinates until rotated grids take their place;
        // ReleaseRotatedGrids returns to this state.
        distanceX = coordX;
        distanceY = coordY;
        const auto dateMarker = static_cast<int64_t>(-params.nodataAsInt - 1);
        // A date that stands for "no record yet": a nodata value of 9999 gives -10000 in each
        // part.
        for (StationFile& file : stationFiles) file.date = ModelDate{dateMarker, dateMarker, dateMarker, dateMarker, dateMarker};
        actualDate.year = actualDate.month = actualDate.day = actualDate.hour = dateMarker;

        // Method 3 opens both inputs in this order, so actualDate ends up holding the date of the
        // regression record.
        if (method && ReadsStationFiles(*method)) OpenStationFiles();
        if (method && ReadsRegressionFile(*method)) OpenRegressionInput();
        if (method == InterpolationMethod::ReadGrid) OpenGridList();
        WriteGridTitle();
        CreateStatistics();
        // Optional grid: for a module named temperature the table is searched for
        // ScalingGrid_temperature, and without it the pointer stays as it was.
        if (const int index = FindGrid("ScalingGrid_" + moduleName, false); index > 0) {
            scalingGrid = (*gridTable)[index].data;
        }
    } catch (...) {
        // An object whose constructor throws gets no destructor call, so the table entries made so
        // far have to be withdrawn here; otherwise they would go on pointing at grids of an object
        // that does not exist.
        WithdrawGrids();
        throw;
    }
}

meteointerpol::~meteointerpol() = default;

// ------------------------------------------------------------ construction

void meteointerpol::BindGrids(bool responseUnits)
{
    // The two process grids are optional here; StartGrid looks for them again while their pointers
    // are null.
    if (const int index = FindGrid(gridname::kMPIRegions, false); index > 0) {
        processRegionGrid = (*gridTable)[index].data;
    }
    if (const int index = FindGrid(gridname::kMPIHelper, false); index > 0) mpiHelper = (*gridTable)[index].data;
    // The response-unit grids exist only with spin-up on.
    if (responseUnits) {
        hruGrid = (*gridTable)[RequireGrid(gridname::kHydrologicResponseUnits)].data;
        masterHruGrid = (*gridTable)[RequireGrid(gridname::kMasterHydrologicResponseUnits)].data;
    }
    // The pointer is tested before the lookup so that a missing grid is reported with its own
    // text.
    if (relCellArea == nullptr) fatal(*log, err::kNoRelCellArea, kNoRelCellArea);
    relCellArea = (*gridTable)[RequireGrid(gridname::kRelCellArea)].data;
    coordX = (*gridTable)[RequireGrid(gridname::kCoordX)].data;
    coordY = (*gridTable)[RequireGrid(gridname::kCoordY)].data;
    // Zones and elevation are found by position, not by name: the table has to hold the zone grid
    // as entry 1 and the elevation grid as entry 2 before this object is made.
    zones = (*gridTable)[1].data;
    elevation = (*gridTable)[2].data;
}

void meteointerpol::ReadControlSection()
{
    // The entries of the section are told apart by their position, so the order of the reads below
    // is the format itself. Leaving one out or moving it would give the later values the wrong
    // entries.
    OpenControlFile();
    SeekSection("[" + moduleName + "]", SectionLookup::Required);
    ReadChecked(params.methodNumber, kMethodLabel, ValueDomain::WholeNumber());
    params.method = ParseInterpolationMethod(params.methodNumber);
    interpolationMethod = params.methodNumber;
    if (!params.method) {  // the lines after it depend on it
        fatal(*log, err::kInterpolationMethod, "error! interpolation method has to range from 1..12 (here: ",
              params.methodNumber, ") in [", moduleName, "]\n");
    }
    params.stationFileLines = params.method ? StationFileLines(*params.method) : 1;

    ReadStationFileLines();
    ReadMethodLine();
    ReadValue("%s", params.resultFileName, "name of the result grid in ");
    ReadChecked(params.resultWriteCode, "grid write code for result grid in ", ValueDomain::WholeNumber());
    ReadChecked(params.scalingFactor, "scaling factor for ", ValueDomain::Finite());
    ReadNameAndCode(GetControlFile(), log, params.statisticFileName, params.statisticCode, ValueDomain::WholeNumber(),
                    "name of the statistic result file in ", moduleName, restOfLine);
    const std::string place = GetControlFile().ControlPlaceFile();
    // Values at or beyond +-d are missing: d <= 0 would make every value
    // missing (or none, d not finite).
    ReadCheckedAfter(params.nodata.bound, "nodata value in ", ValueDomain::Positive(), [&](double d) {
        if (!(std::isfinite(d) && d > 0.0)) {
            fatal(*log, err::kControlValue, "error in ", place, ", nodata value in ", moduleName, ": ", d,
                  " (the station nodata value d must be a positive number; values at or beyond -d and d are missing)");
        }
    });
    // The int form makes the date marker -d - 1.
    constexpr double kLargestInt = 2147483646.0;
    // The marker is formed in int arithmetic: capped at 2147483646, the largest bound still gives
    // -2147483647, which fits. The fraction is cut off, so a bound of 0.5 becomes 0 and its marker
    // -1.
    params.nodataAsInt = static_cast<int>(std::min(params.nodata.bound, kLargestInt));
    ReadChecked(params.idwWeight, "idw-weight in ", ValueDomain::Finite());
    ReadChecked(params.idwFraction, "fraction of idw on weighted interpolation (method 3)", ValueDomain::Finite());
    ReadChecked(params.maxDistance, "maximum distance in ", ValueDomain::Finite());
    ReadChecked(params.anisotropySlope, "slope of the main axis of the anisotropy ellipse in ", ValueDomain::Finite());
    ReadChecked(params.anisotropyRatio, "anisotropy b/a in ", ValueDomain::Finite());
    // The labels of the second and third limit are swapped on purpose: they
    // are the texts users know from their logs.
    ReadChecked(params.limits[0], "lower limit of results in ", ValueDomain::Finite());
    // Order of the four: lower limit, its replacement, upper limit, its replacement. Entries 0 0
    // 50 50 mean the range 0 to 50 with 0 and 50 as replacements.
    ReadChecked(params.limits[1], "upper limit of results in ", ValueDomain::Finite());
    ReadChecked(params.limits[2], "lower replacement for limit-exceeding results in ", ValueDomain::Finite());
    ReadChecked(params.limits[3], "upper replacement for limit-exceeding results in ", ValueDomain::Finite());
    // Weights 1/d^p with p <= 0 grow with the distance; limits the wrong way
    // round replace every value. Written so that NaN fails.
    const std::string section = "[" + moduleName + "]";
    if (!(std::isfinite(params.idwWeight) && params.idwWeight > 0.0)) {
        fatal(*log, err::kControlValue, "error in ", place, ", ", section,
              ": \"idw-weight in \" must be a finite number above 0 (read: ", params.idwWeight, ")");
    }
    // Equal limits are refused as well: 10 and 10 leave no range.
    if (!(params.limits[0] < params.limits[2])) {
        fatal(*log, err::kControlValue, "error in ", place, ", ", section, ": the lower limit of results (read: ",
              params.limits[0], ") must be below the upper limit (read: ", params.limits[2], ")");
    }
    ReadScenarios();

    // Kept for the grid title: with a weight of 2 a distance of 20000 is compared as 400000000 but
    // still shown as 20000.
    params.maxDistanceAsRead = params.maxDistance;
    // The distance methods compare squared distances for a weight of 2.
    if (params.idwWeight == 2.0) params.maxDistance *= params.maxDistance;
    CloseControlFile();
}

void meteointerpol::ReadStationFileLines()
{
    std::string line;
    for (int i = 0; i < params.stationFileLines; ++i) {
        // A fresh record for each line: a second file without AdditionalColumns gets 0 and not the
        // first file's count.
        StationFileLine parsed;
        if (!GetControlFile().ReadLine(line) || !ParseStationFileLine(line, parsed)) {
            fatal(*log, err::kMeteoInputRead, "error reading station data file name nr. ", i,
                  " for interpolation of ", moduleName);
        }
        StationFile& file = stationFiles[static_cast<size_t>(i)];
        file.name = parsed.fileName;
        file.additionalColumns = parsed.additionalColumns;
        // A later line overrides the window of an earlier one.
        if (parsed.xmin) params.xmin = *parsed.xmin;
        if (parsed.xmax) params.xmax = *parsed.xmax;
        if (parsed.ymin) params.ymin = *parsed.ymin;
        if (parsed.ymax) params.ymax = *parsed.ymax;
    }
}

void meteointerpol::ReadMethodLine()
{
    if (!params.method) return;
    const InterpolationMethod method = *params.method;
    std::string line;
    switch (method) {
        case InterpolationMethod::Idw:
        case InterpolationMethod::Regression:
        case InterpolationMethod::IdwRegression:
        case InterpolationMethod::Thiessen:
        case InterpolationMethod::Bilinear:
        case InterpolationMethod::BilinearGradientsResiduals:
        case InterpolationMethod::BicubicSpline:
        case InterpolationMethod::SplineGradientsResiduals:
            // The name is also read for the station methods that do not open the file, so that the
            // result-grid name is the next entry in each case.
            ReadValue("%s", params.regressionFileName, "name of the regression file in ");
            return;
        case InterpolationMethod::ReadGrid: {
            GetControlFile().ReadLine(line);
            const GifMappingLine gif = ParseGifMappingLine(line);
            // The chain of conversions stops at the first failure: "1 2 127" counts 3 and ends
            // here, an empty line counts -1.
            if (gif.items < 5) {
                fatal(*log, err::kMeteoInputRead,
                      "error reading the required 5 GIF-Mapping parameters f1 (default=8.916787e-5), x1 "
                      "(0.0767528404), threshold (127), f2 (default=6.00e-006), x2 (0.098) for interpolation of ",
                      moduleName);
            }
            // The grid reader takes element 1 as the factor, 0 as the exponent.
            gifCoefficientsLow = {gif.x1, gif.f1};
            gifThreshold = gif.threshold;
            gifCoefficientsHigh = {gif.x2, gif.f2};
            return;
        }
        case InterpolationMethod::ElevationRegression:
        case InterpolationMethod::IdwElevationRegression: {
            GetControlFile().ReadLine(line);
            const RegressionParameterLine r = ParseRegressionParameterLine(line);
            if (r.items < 5) {
                fatal(*log, err::kMeteoInputRead,
                      "error reading the required 5 or 6 regression parameters <lower inversion> <upper inversion> "
                      "<tolerance> <overlap> <clusterrange> [<lapse rate above upper inversion>] for "
                      "interpolation of ",
                      moduleName);
            }
            // A line of five numbers leaves this at -9999, which is finite and passes. The
            // conversion also accepts "nan" and "inf", and those end here.
            if (!std::isfinite(r.upperLapseRate)) LapseRateNotFinite("lapse rate above the upper inversion", r.upperLapseRate);
            const std::string file = GetControlFile().ControlPlaceFile(), section = "[" + moduleName + "]";
            const ValuePlace place{file, section};
            const auto finite = [&](std::string_view key, double value) {
                return CheckedValue(log, err::kControlValue, place, key, value, ValueDomain::Finite());
            };
            params.lowerInversion = finite("lower inversion", r.lowerInversion);
            params.upperInversion = finite("upper inversion", r.upperInversion);
            params.tolerance = finite("tolerance", r.tolerance);
            // Being read as a double, 10.5 arrives whole and can be refused; an integer conversion
            // would take 10 and leave .5 to be read as the cluster range.
            params.overlap = CheckedWhole<int>(log, err::kControlValue, place, "overlap", r.overlap, ValueDomain::WholeNumber());
            params.clusterRange = finite("clusterrange", r.clusterRange);
            // For these methods the field holds the lapse rate above the upper inversion; method
            // 12 stores the first number of its line in the same field.
            params.lapseRate = r.upperLapseRate;
            return;
        }
        case InterpolationMethod::ThiessenLapseRate: {
            GetControlFile().ReadLine(line);
            const LapseRateLine r = ParseLapseRateLine(line);
            // One, three or four items are complete. Two are refused because an inversion height
            // needs the lapse rate above it: "-0.65 1200" fails, "-0.65 1200 -0.3" passes.
            if (r.items <= 0 || r.items == 2) {
                fatal(*log, err::kMeteoInputRead,
                      "error reading the required parameter \"lapse rate\" and/or optional parameters "
                      "inversion_hight and fix upper lapse rate for interpolation of ",
                      moduleName);
            }
            for (const auto& [name, value] : {std::pair{"lapse rate", r.lapseRate},
                                              std::pair{"inversion height", r.inversionHeight},
                                              std::pair{"fix upper lapse rate", r.fixedUpperLapseRate}}) {
                if (!std::isfinite(value)) LapseRateNotFinite(name, value);
            }
            params.lapseRate = r.lapseRate;
            // The single inversion height goes where methods 10 and 11 keep their upper inversion;
            // -9999 stands for none given.
            params.upperInversion = r.inversionHeight;
            params.fixedUpperLapseRate = r.fixedUpperLapseRate;
            params.lapseRateText = r.text;
            params.pType = r.pType;
            return;
        }
    }
}

void meteointerpol::LapseRateNotFinite(const char* name, double value) const
{
    fatal(*log, err::kControlValue, "error in ", controlFile.ControlPlaceFile(), ", [", moduleName,
          "]: the method line's \"", name,
          "\" must be a finite number (read: ", value, ")");
}

void meteointerpol::ReadScenarios()
{
    ReadChecked(params.szenUse, "SzenUse in ", ValueDomain::WholeNumber());
    // Without scenarios the section ends here: no mode, row count or rows are expected.
    if (params.szenUse != 1) return;
    ReadChecked(params.szenMeth, "SzenMeth in ", ValueDomain::WholeNumber());
    ControlFile& control = GetControlFile();
    if (params.szenMeth == 5 || params.szenMeth == 6) {
        // Months index the array directly, so element 0 stays unused.
        for (int month = 1; month <= 12; ++month) {
            if (control.TryReadValue("%s", params.scenarioFiles[static_cast<size_t>(month)], restOfLine) != 1) {
                fatal(*log, err::kControlValue, "error in control file: scenario grid for month ", month, " in ",
                      moduleName,
                      " not found!\nThere have to be exactly 12 filenames after the sceario application mode\n"
                      "referring to each of the 12 months if using scenario method 5 or 6.\nHowever, if methods "
                      "0..4 are used, NO FILENAMES are allowed there\n (for backwards compatibility reasons)");
            }
        }
        return;
    }
    ReadChecked(params.szenNum, "SzenNum in ", ValueDomain::WholeNumber());
    // A negative count gives no rows, and the loop below does not run.
    params.scenarioRows.assign(static_cast<size_t>(std::max(params.szenNum, 0)), std::array<double, 16>{});
    std::string token;
    for (int row = 1; row <= params.szenNum; ++row) {
        std::array<double, 16>& values = params.scenarioRows[static_cast<size_t>(row - 1)];
        // The columns fill elements 1 to 14; 0 and 15 keep their 0.0 from the assignment.
        for (int column = 1; column <= 14; ++column) {
            double value = 0.0;
            if (!control.ReadWord(token) || !ParseWholeNumber(token, value)) {
                fatal(*log, err::kScenarioRow, "error! scenario-data row ", row, ", column ", column, " in ",
                      moduleName, ": read error!");
            }
            // Method 3 gives the months in percent.
            if (params.szenMeth == 3 && column >= 3) value = value / 100.0 + 1.0;
            // With method 3 a change of 10 has by now become the factor 1.1 and -20 has become
            // 0.8; columns 1 and 2 pass as read.
            values[static_cast<size_t>(column)] = value;
        }
        // Drops whatever follows the 14th number, so notes at the end of a row do not run into the
        // next one; the token just serves as a buffer.
        control.ReadLine(token);
    }
}

void meteointerpol::RegisterResultGrid()
{
    // A listed grid is read whole.
    const bool allRows = params.method == InterpolationMethod::ReadGrid;
    // The other methods allocate just the rows from firstRow to lastRow. Row numbers stay those of
    // the whole grid, so loops over cells need no offset.
    const int64_t first = allRows ? 1 : firstRow;
    const int64_t last = allRows ? nrows : lastRow;
    resultGrid = matrix(first, last, 1, ncols, 0);
    RegisterGrid(resultIndex, params.resultFileName, resultGrid.rows(), nullptr, 0, moduleName,
                 params.resultWriteCode, first, last);
    // Set after the registration, so that WithdrawGrids and DeleteModule give back an entry that
    // was really filled.
    resultRegistered = true;
    // Cells show nodata until a step writes them.
    for (int64_t i = first; i <= last; ++i) {
        for (int j = 1; j <= ncols; ++j) resultGrid[i][j] = nodata;
    }
}

void meteointerpol::ReadScenarioGrid()
{
    // The month of the run's start; UpdateScenarioData compares against it and reads a new file
    // when the month changes.
    scenarioMonth = static_cast<int>(startDate.month);
    const std::string& file = params.scenarioFiles[static_cast<size_t>(scenarioMonth)];
    ReadGrid(file, scenarioGrid, GridReadOptions{});
    scenarioGridName = "scenariogrid_" + moduleName;
    // The entry after the result grid is not necessarily free.
    scenarioIndex = AddOwnedGrid(scenarioGrid.rows(), nullptr, 0, {file, scenarioGridName}, scenarioGrid.first(),
                                 scenarioGrid.last(), kFreeEntryByGridName);
}

void meteointerpol::OpenStationFiles()
{
    const InterpolationMethod method = *params.method;
    stationFileCount = StationFileLines(method);
    for (int i = 0; i < stationFileCount; ++i) {
        // The header supplies station count and coordinates, so it comes first. A second file is
        // compared before its start date is sought, and the rewind position is taken after that
        // search.
        AnalyseStationHeader(i);
        if (i == 1) CheckSecondStationFile();
        SeekStartDateInStationFile(i);
        StationFile& file = stationFiles[static_cast<size_t>(i)];
        file.SetRewindToStart();
        // Still 0 when the model step is unknown at this point.
        file.stepMinutes = modelStepMinutes;
        file.AllocateBuffer();
    }
    FindMeshOrientation();
    // Converted in place once, after FindMeshOrientation and before the steps below: a slope of 45
    // becomes about 0.785. A second pass through this line would scale it again.
    params.anisotropySlope *= kDegreesToRadians;
    CreateRotatedCoordinateGrids();
    SetUpAnisotropy();
    ComputeStationDistances();
    if (method == InterpolationMethod::Bilinear || method == InterpolationMethod::BilinearGradientsResiduals) {
        // The second argument is 0 for method 5 and 1 for method 6.
        ChooseLookupStations(stationFileCount, params.methodNumber - 5);
    }
    if (method == InterpolationMethod::BicubicSpline || method == InterpolationMethod::SplineGradientsResiduals) {
        BuildStationMesh();
    }
    for (StationFile& file : stationFiles) std::fill(file.work.begin(), file.work.end(), 0.0);
    actualDate = stationFiles[0].date;
}

void meteointerpol::CheckSecondStationFile()
{
    const StationFile& first = stationFiles[0];
    const StationFile& second = stationFiles[1];
    // Counts first: the loop below uses one index for the arrays of both files.
    if (second.stationCount != first.stationCount) {
        fatal(*log, err::kStationFilesDiffer, kErrorRule73, "meteorological station files ", second.name, " \nand ",
              first.name, " contain a different number of stations \n(", second.stationCount, " and ",
              first.stationCount, ", resp.)\n",
              "these data has to be identical in both files for interpolation method 6\n", kTerminated73);
    }
    for (int k = 1; k <= first.stationCount; ++k) {
        // Compared exactly, without a tolerance, so both headers need the same numbers. The check
        // runs for methods 6 and 8, where the second file's values are placed on the stations of
        // the first.
        if (second.altitudes[k] == first.altitudes[k] && second.x[k] == first.x[k] && second.y[k] == first.y[k]) {
            continue;
        }
        fatal(*log, err::kStationFilesDiffer, kErrorRule73, "Altitude and/or coordinates of station ", k,
              " are different in\nmeteorological station files ", second.name, "\nH: ", second.altitudes[k],
              ",\tX: ", second.x[k], "\tY: ", second.y[k], "\nand\n", first.name, "\nH: ", first.altitudes[k],
              ",\tX: ", first.x[k], "\tY: ", first.y[k], "\n",
              "These data has to be identical in both files for interpolation method 6\n", kTerminated73);
    }
}

void meteointerpol::OpenRegressionInput()
{
    regression.name = params.regressionFileName;
    // OpenRegressionFile ignores the index: there is one regression file.
    OpenRegressionFile(1);
    regression.rewindPosition = regression.startPosition;
    regression.AllocateBuffer();
    // The regression record sets the date last, without minute.
    actualDate = regression.date;
    // ReadNextTimeStep moves on before it takes a record, so the first one has to be taken over
    // here.
    TakeRegressionRecord();
}

void meteointerpol::TakeRegressionRecord()
{
    // Record values 1..11: i1 g1 lower i2 g2 upper i3 g3 t0 tx ty.
    const std::array<double, 12>& v = regression.parameters;
    meteo::RegressionSet& set = regressionSet;
    // Element 0 is a filler: the three pairs of intercept and gradient count from 1.
    set.intercept = {0.0, v[1], v[4], v[7]};
    set.gradient = {0.0, v[2], v[5], v[8]};
    set.lower = v[3];
    set.upper = v[6];
    // The record's trend columns at the missing value mark a record
    // without a plane: the file has no column of its own for it.
    set.trend = !(v[9] < -params.nodata.bound);
    set.trendConstant = v[9];
    set.trendX = v[10];
    set.trendY = v[11];
}

void meteointerpol::OpenGridList()
{
    // The list has the header of a station file and is read with its reader.
    StationFile& header = stationFiles[0];
    // Uses the place of station file 1, where WriteGridTitle and CreateStatistics look for the
    // name, the additional columns and the minute column.
    header.AnalyseHeader(*log, moduleName, params.nodata);
    gridList.name = header.name;
    gridList.additionalColumns = header.additionalColumns;
    gridList.minuteColumn = header.minuteColumn;
    gridList.date = header.date;
    SeekStartDateInGridList();
    gridList.rewindPosition = gridList.startPosition;
    // Cell size, x and y origin of the listed grids: the first numbers of
    // lines 2, 3 and 4.
    if (header.stationCount >= 1) SetInputGeoreference(zones, header.x[1], header.y[1], header.altitudes[1]);
    actualDate = gridList.date;
}

void meteointerpol::WriteGridTitle()
{
    // A named copy: value_or returns a temporary, and zone points into this string until the title
    // is finished.
    const std::string zoneFile = (*gridTable)[1].fileName.value_or(std::string{});
    const char* name = moduleName.c_str();
    const char* zone = zoneFile.c_str();
    const char* control = controlFileName.c_str();
    const StationFile& a = stationFiles[0];
    const StationFile& b = stationFiles[1];
    // The title goes into the statistics header, so this has to run before CreateStatistics.
    switch (*params.method) {
        case InterpolationMethod::Idw:
            gridTitle = Format("%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  maxentf = %8.0f, "
                               "control file %s, additional columns: %d",
                               name, a.name.c_str(), zone, params.idwWeight, params.maxDistanceAsRead, control,
                               a.additionalColumns);
            return;
        case InterpolationMethod::Regression:
            gridTitle = Format("%s interpolated with regression from ", name);
            gridTitle += Format(" %s,", params.regressionFileName.c_str());
            gridTitle += Format(" zones from %s, control file: %s", zone, control);
            return;
        case InterpolationMethod::IdwRegression:
            gridTitle = Format("%s interpolated with idw+regression from %s, zones from %s,weighting = %4.1f, fraction "
                               "distance: = %4.1f max distance = %8.0f, control file %s, additional columns: %d",
                               name, a.name.c_str(), zone, params.idwWeight, params.idwFraction,
                               params.maxDistanceAsRead, control, a.additionalColumns);
            return;
        case InterpolationMethod::Thiessen:
            gridTitle = Format("%s interpolated with Thiessen from %s, zones from %s, control file %s, additional "
                               "columns: %d",
                               name, a.name.c_str(), zone, control, a.additionalColumns);
            return;
        case InterpolationMethod::Bilinear:
            gridTitle = Format("%s interpolated with bilinear interpolation from %s, zones from %s, control file %s, "
                               "additional columns: %d",
                               name, a.name.c_str(), zone, control, a.additionalColumns);
            return;
        case InterpolationMethod::BilinearGradientsResiduals:
            gridTitle = Format("%s interpolated with bilinear interpolation of gradients (%s, add. col.: %d) and "
                               "residuals (%s, add. col.: %d), linearly combined, zones from %s, control file %s",
                               name, a.name.c_str(), a.additionalColumns, b.name.c_str(), b.additionalColumns, zone,
                               control);
            return;
        case InterpolationMethod::BicubicSpline:
            gridTitle = Format("%s interpolated with bicubic spline interpolation (%s, add. col.: %d), zones from %s, "
                               "control file %s",
                               name, a.name.c_str(), a.additionalColumns, zone, control);
            return;
        case InterpolationMethod::SplineGradientsResiduals:
            gridTitle = Format("%s interpolated with bicubic spline interpolation of gradients (%s, add. col.: %d) "
                               "and residuals (%s, add. col.: %d), linearly combined, zones from %s, control file %s",
                               name, a.name.c_str(), a.additionalColumns, b.name.c_str(), b.additionalColumns, zone,
                               control);
            return;
        case InterpolationMethod::ReadGrid:
            gridTitle = Format("%s read in from grids containing already interpolated data (%s, add. col.: %d) zones "
                               "from %s, control file %s",
                               name, a.name.c_str(), a.additionalColumns, zone, control);
            return;
        case InterpolationMethod::ElevationRegression:
            gridTitle = Format("%s interpolated with elevation dependent regression for values taken from %s, "
                               "control file %s",
                               name, a.name.c_str(), control);
            return;
        case InterpolationMethod::IdwElevationRegression:
            gridTitle = Format("%s interpolated with elevation dependent regression + idw, all values taken from %s, "
                               "control file %s",
                               name, a.name.c_str(), control);
            return;
        case InterpolationMethod::ThiessenLapseRate:
            gridTitle = Format("%s interpolated with Thiessen plus elevation lapserate, all values taken from %s, "
                               "control file %s",
                               name, a.name.c_str(), control);
            return;
    }
}

void meteointerpol::CreateStatistics()
{
    // One record per zone plus element 0; without zone records they stay at their defaults.
    statisticZones.assign(static_cast<size_t>(zoneCount) + 1, ZoneRecord{});
    if (zoneRecords != nullptr) {
        for (int zone = 0; zone <= zoneCount; ++zone) {
            ZoneRecord& to = statisticZones[static_cast<size_t>(zone)];
            // Three members are taken over and the others keep their defaults; the statistic thus
            // works on records apart from the shared ones.
            to.zoneCode = zoneRecords[zone].zoneCode;
            to.areaShare = zoneRecords[zone].areaShare;
            to.weightedAreaSum = zoneRecords[zone].weightedAreaSum;
        }
    }
    // A copy, so that params keeps the name as it was read.
    std::string path = params.statisticFileName;
    const bool minuteColumn = stationFiles[0].minuteColumn;
    // The statistic gets a bare pointer into statisticZones, so that vector must not be resized
    // while the object lives.
    statistics = std::make_unique<zonalstatistic>(*log, relCellArea, nrows, ncols, statisticZones.data(), zoneCount,
                                                  params.statisticCode, kInterpolatorStatisticsPrecision, path,
                                                  outputDirectory, outputListLength, outputList, minuteColumn);
    statistics->WriteHeader(moduleName, gridTitle, registry, registryCapacity);
}

void meteointerpol::WithdrawGrids()
{
    if (gridTable == nullptr) return;
    // An entry is given back only while it still points at this object's rows; if something else
    // has taken the place, it is left alone.
    if (resultRegistered && (*gridTable)[resultIndex].data == resultGrid.rows()) FreeGrid(resultIndex);
    resultRegistered = false;
    if (scenarioIndex > 0 && (*gridTable)[scenarioIndex].data == scenarioGrid.rows()) FreeGrid(scenarioIndex);
    scenarioIndex = 0;
    ReleaseRotatedGrids();
}

void meteointerpol::ReleaseRotatedGrids()
{
    // The entries go before the matrices, since the comparison needs rows() of grids that still
    // exist. With the indices at 0 a second call frees no entry.
    if (rotatedXIndex > 0 && (*gridTable)[rotatedXIndex].data == rotatedX.rows()) FreeGrid(rotatedXIndex);
    if (rotatedYIndex > 0 && (*gridTable)[rotatedYIndex].data == rotatedY.rows()) FreeGrid(rotatedYIndex);
    rotatedXIndex = rotatedYIndex = 0;
    FreeMatrix(rotatedX);
    FreeMatrix(rotatedY);
    // Back to the plain coordinates, or the distance pointers would lead to freed memory.
    distanceX = coordX;
    distanceY = coordY;
}


// ------------------------------------------------------------ station files

void meteointerpol::AnalyseStationHeader(int file)
{
    stationFiles[static_cast<size_t>(file)].AnalyseHeader(*log, moduleName, params.nodata);
}

void meteointerpol::SeekStartDateInStationFile(int file)
{
    stationFiles[static_cast<size_t>(file)].SeekStartDate(*log, moduleName, startDate, params.nodata);
}

void meteointerpol::RefillStationBuffer(int file)
{
    stationFiles[static_cast<size_t>(file)].Refill(*log, params.nodata);
}

void meteointerpol::NextStationRecord(int file)
{
    // The first file that runs out ends the input; the flag is not cleared here, so a later file
    // with data left does not undo it. The limit is DataEnd() and not endDate, since
    // EndOutputsAtThisStep moves endDate.
    if (stationFiles[static_cast<size_t>(file)].NextRecord(*log, DataEnd().Key(), params.nodata)) endOfData = true;
}

// ------------------------------------------------- regression file, grid list

void meteointerpol::OpenRegressionFile(int /*index*/)
{
    regression.Open(*log, moduleName, startDate);
}

void meteointerpol::RefillRegressionBuffer(int /*index*/)
{
    regression.Refill(*log);
}

void meteointerpol::NextRegressionRecord(int /*index*/)
{
    // After the end the last record stays in place instead of being read past.
    if (endOfData) return;
    // With method 3 the station file decides the end.
    const bool testEnd = params.method != InterpolationMethod::IdwRegression;
    if (regression.NextRecord(*log, DataEnd(), testEnd)) endOfData = true;
}

void meteointerpol::SeekStartDateInGridList()
{
    gridList.SeekStartDate(*log, moduleName, startDate);
}

void meteointerpol::NextGridListEntry()
{
    if (endOfData) return;
    if (gridList.NextEntry(*log, DataEnd().Key())) endOfData = true;
}

// ------------------------------------------------------------- advancing

void meteointerpol::GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year)
{
    minute = actualDate.minute;
    hour = actualDate.hour;
    day = actualDate.day;
    month = actualDate.month;
    year = actualDate.year;
}

void meteointerpol::ReadNextTimeStep()
{
    if (!params.method) return;
    const InterpolationMethod method = *params.method;
    if (ReadsStationFiles(method)) {
        // The station files move on by one record together; the date is taken from the first even
        // when this call met its end.
        for (int i = 0; i < stationFileCount; ++i) {
            NextStationRecord(i);
            if (i == 0) actualDate = stationFiles[0].date;
        }
        // A file whose data ended keeps its last date; the input has ended.
        for (int i = 0; i < stationFileCount && !endOfData; ++i) {
            if (!(stationFiles[static_cast<size_t>(i)].date == actualDate)) StationDatesDiffer();
        }
    }
    if (ReadsRegressionFile(method) && !endOfData) {
        // Kept aside, because actualDate is overwritten by the regression date before the two are
        // compared.
        const ModelDate station = actualDate;
        // Not reached when a station file ended, so the regression file does not run ahead of it.
        NextRegressionRecord(1);
        if (!endOfData) {
            actualDate = regression.date;
            TakeRegressionRecord();
            const ModelDate& r = regression.date;
            // Compared down to the hour, without the minute: station data of 14:30 and a
            // regression record of hour 14 match.
            if (method == InterpolationMethod::IdwRegression &&
                (r.year != station.year || r.month != station.month || r.day != station.day ||
                 r.hour != station.hour)) {
                fatal(*log, err::kMeteoDateMismatch, kDateRule, "\nerror in date column of ", moduleName,
                      " for IDW*Regress \n\nDate from station/regress file ", stationFiles[0].name, ":\n",
                      station.day, ".", station.month, ".", station.year, " ", station.hour,
                      " h\n\nbut date from regres file ", regression.name, ":\n", r.day, ".", r.month, ".", r.year,
                      " ", r.hour, " h\n\n", kDateRule, "\n");
            }
        }
    }
    // The date is copied even when the list has just ended; it is then the date the list was left
    // with.
    if (method == InterpolationMethod::ReadGrid) {
        NextGridListEntry();
        actualDate = gridList.date;
    }
}

void meteointerpol::StationDatesDiffer()
{
    *log << "FATAL: error reading date from stationfiles:" << kEndEntry;
    // The dates of the files are listed together before the error is thrown, so the log shows
    // where they part.
    for (int i = 0; i < stationFileCount; ++i) {
        const StationFile& f = stationFiles[static_cast<size_t>(i)];
        *log << "file " << f.name << ": YYYY=" << f.date.year << ", MM=" << f.date.month << ", DD=" << f.date.day
             << ", HH=" << f.date.hour << " mm=" << f.date.minute << kEndEntry;
    }
    throw ModelError{err::kStationFilesDiffer};
}

void meteointerpol::SetModelTimeStep(int minutes)
{
    // A step that is not positive is ignored, so an unknown step cannot erase a known one.
    // timeStep keeps its value from construction.
    if (minutes <= 0) return;
    modelStepMinutes = minutes;
    for (StationFile& file : stationFiles) file.stepMinutes = modelStepMinutes;
}

// Looks ahead without changing actualDate, so that a caller can treat the current step as the last
// one.
bool meteointerpol::EndsAfterThisStep()
{
    if (endOfData) return true;
    if (!params.method) return false;
    const InterpolationMethod method = *params.method;
    // As ReadNextTimeStep: any station file that ends ends the input; the
    // regression file only where no station file decides (method 2).
    if (ReadsStationFiles(method)) {
        for (int i = 0; i < stationFileCount; ++i) {
            // One file without a further record is enough, even when the other goes on.
            if (!stationFiles[static_cast<size_t>(i)].HasNextRecord(*log, params.nodata)) return true;
        }
    }
    if (ReadsRegressionFile(method) && method != InterpolationMethod::IdwRegression) {
        if (!regression.HasNextRecord(*log)) return true;
    }
    if (method == InterpolationMethod::ReadGrid) return !gridList.HasNextEntry(*log);
    return false;
}

void meteointerpol::EndOutputsAtThisStep()
{
    // The original end is saved at the first call; a second call must not store the end date that
    // was already moved.
    if (!dataEnd) dataEnd = endDate;
    SetEndDate(actualDate.year, actualDate.month, actualDate.day, actualDate.hour, actualDate.minute);
}

void meteointerpol::StoreLastDate()
{
    // Unlike EndOutputsAtThisStep this drops the saved end: the current date becomes the end
    // itself.
    dataEnd.reset();
    SetEndDate(actualDate.year, actualDate.month, actualDate.day, actualDate.hour, actualDate.minute);
}

void meteointerpol::RewindInput()
{
    // Has to be cleared, since NextRegressionRecord and NextGridListEntry return at once while it
    // is set.
    endOfData = false;
    if (!params.method) return;
    const InterpolationMethod method = *params.method;
    if (ReadsStationFiles(method)) {
        for (int i = 0; i < stationFileCount; ++i) stationFiles[static_cast<size_t>(i)].Rewind(startDate);
    }
    // Method 3 rewinds the station file and the regression file, which keeps the two in step.
    if (ReadsRegressionFile(method)) regression.Rewind(startDate);
    if (method == InterpolationMethod::ReadGrid) gridList.Rewind(startDate);
    actualDate = startDate;
}

void meteointerpol::FlushStatistics()
{
    if (statistics) statistics->Flush();
}

// --------------------------------------------------------------- per step

std::optional<std::string> InterpolatorStepLine(const std::string& name, const ModelDate& date, int outputInterval,
                                                double stepMinutes, double hourShift, bool scenarios)
{
    constexpr size_t kNameWidth = 20;
    // An interval of 1 reports each step, 0 or a negative one none.
    bool due = outputInterval == 1;
    if (!due && outputInterval > 0) {
        // With an interval of 6, hour 5, minute 0 and a shift of 1.0 this gives 300 + 60 = 360, a
        // multiple of 360, so the step is reported. Hour 0 is left out for intervals above 1.
        const int64_t minutes = date.hour * 60 + static_cast<int64_t>(static_cast<double>(date.minute) + hourShift * 60.0);
        due = minutes % (static_cast<int64_t>(outputInterval) * 60) == 0 && date.hour != 0;
    }
    if (!due) return std::nullopt;
    // Right-aligns the name in 20 characters: an 11-letter name gets 9 blanks, one of 20 or more
    // none.
    std::string line(name.size() < kNameWidth ? kNameWidth - name.size() : 0, ' ');
    line += name;
    line += ' ';
    line += std::to_string(date.day) + '.' + std::to_string(date.month) + '.' + std::to_string(date.year) + ' ' +
            std::to_string(date.hour);
    // Steps below an hour show the minute, unpadded, as in "7:30 h" or "7:5 h"; other steps give
    // "7. h".
    if (stepMinutes >= 1.0 && stepMinutes <= 59.0) {
        line += ':' + std::to_string(date.minute) + " h ";
    } else {
        line += ". h ";
    }
    if (scenarios) line += "using scenarios!";
    return line;
}

void meteointerpol::Interpolate(const ModelDate& date)
{
    InterpolateGrid(date);
    // No row marks are passed. CompleteStatistics would book by itself; the state keeps the step
    // from being booked twice.
    BookStatistics(nullptr);
    CompleteStatistics();
}

// What InterpolateGrid does before the cells: the date, the grids made
// later, the step's log line, the method's preparation, the statistic's new
// row and what the cells read.
void meteointerpol::StartGrid(const ModelDate& date, bool holdStepLine)
{
    const ModelDate& own = actualDate;
    // The cells must not be computed from a record of another step, so a difference ends the run.
    // The cause named in the message depends on which of the two dates lies behind.
    if (!(date == own)) {
        // Station records follow one another by the model step, so the
        // dates part only where an input's data ended early.
        std::string cause;
        if (endOfData && own.Key() < date.Key()) {
            cause = "the data of " + moduleName + " ended at " + StationDateText(own) + " (see its WARNING)\n\n";
        } else if (own.Key() > date.Key()) {
            // Own date 13:00 and step date 12:00: this input went on while the leading one stood
            // still.
            cause = "the step date (of the first input) is behind " + moduleName +
                    ": the data of the first input may have ended (see a WARNING above)\n\n";
        }
        fatal(*log, err::kMeteoDateMismatch, kDateRule, "\nerror in date columns of ", moduleName,
              "\n\nfirst Meteo data set (this is the set from which data is get:\n", date.day, ".", date.month, ".",
              date.year, " ", date.hour, ":", date.minute, " h\n\nbut in ", moduleName, ":\n", own.day, ".",
              own.month, ".", own.year, " ", own.hour, ":", own.minute, " h\n\n", cause, kDateRule, "\n");
    }
    // Process grids made after this object are bound at the first step
    // that finds them.
    if (processRegionGrid == nullptr) {
        if (FindGrid(gridname::kMPIRegions, false) > 0) {
            processRegionGrid = (*gridTable)[RequireGrid(gridname::kMPIRegions)].data;
        }
    }
    if (mpiHelper == nullptr) {
        if (FindGrid(gridname::kMPIHelper, false) > 0) mpiHelper = (*gridTable)[RequireGrid(gridname::kMPIHelper)].data;
    }
    SetCurrentStepDate(date);
    if (!InParallelWork()) {
        const std::optional<std::string> line =
            InterpolatorStepLine(moduleName, date, outputInterval, timeStep, timeStepHours, params.szenUse == 1);
        // A caller that asks for it finds the line in heldStepLine and can write it at its own
        // moment; nothing is logged here then.
        if (line && holdStepLine) {
            heldStepLine = line;
        } else if (line) {
            *log << *line << kEndEntry;
        }
    }
    if (params.szenUse == 1) UpdateScenarioData(date);
    CheckScalingGrid();
    // Has to come before PrepareMethod, which skips the spline surfaces when one value serves the
    // whole grid.
    DecideEqualValues();
    PrepareMethod();
    // The new row is opened before the cells are computed; CompleteStatistics closes it.
    if (statistics) statistics->NewRow();
    PrepareRows();
}

void meteointerpol::BookStatistics(const RowMarks* rows)
{
    // Works once per step: when the step is already booked, or nothing is due, the call does
    // nothing.
    if (stepStatistic != StepStatistic::kDue) return;
    stepStatistic = StepStatistic::kBooked;
    CopyMastersAndAddStatistics(rows);
}

// The row's date is the step's: the input moves on only at the next step.
void meteointerpol::CompleteStatistics()
{
    if (stepStatistic == StepStatistic::kNone) return;
    // Books now if that was not done earlier in the step. The state then returns to kNone, so a
    // second call writes no second row.
    BookStatistics(nullptr);
    stepStatistic = StepStatistic::kNone;
    const ModelDate& own = actualDate;
    if (statistics) statistics->CompleteRow(own.year, own.month, own.day, own.hour, own.minute);
}

bool meteointerpol::CopyFirstValidValue()
{
    StationFile& file = stationFiles[0];
    for (int k = 1; k <= file.stationCount; ++k) {
        // The scan starts at station 1, so a valid first value is kept. With -9999, 3.2, 3.2
        // station 1 becomes 3.2. This fits only when the valid values are equal, as
        // DecideEqualValues has found before the call.
        if (params.nodata.IsValid(file.currentValues[static_cast<size_t>(k)])) {
            file.currentValues[1] = file.currentValues[static_cast<size_t>(k)];
            return true;
        }
    }
    return false;
}

void meteointerpol::DecideEqualValues()
{
    // Judged anew in each step, so that the result of the step before does not linger through the
    // early returns.
    equalValues = EqualValues::No;
    const InterpolationMethod method = *params.method;
    // Judged on the values interpolated now: after the precipitation
    // correction, which can part equal readings (rain at one gauge, snow at
    // another), and for the start record too.
    for (int f = 0; f < stationFileCount; ++f) stationFiles[static_cast<size_t>(f)].DecideAllValuesEqual(params.nodata);
    if (ReadsStationFiles(method) && stationFileCount > 0) {
        stationFiles[0].RequireAnEarlierValue(*log, params.nodata, actualDate);
    }
    // The test looks at file 1 alone, also for methods 6 and 8.
    if (!UsesAllValuesEqual(method) || stationFileCount == 0 || stationFiles[0].allValuesEqual == 0) return;
    // Station 1's place takes the first valid value once, here, not in
    // every thread.
    if (!CopyFirstValidValue()) {
        equalValues = EqualValues::NoValue;
        return;
    }
    // Method 12 still applies lapse rates cell by cell, so its cells are computed; for the others
    // equalValue can be copied.
    equalValues = method == InterpolationMethod::ThiessenLapseRate ? EqualValues::Compute : EqualValues::Copy;
    equalValue = stationFiles[0].currentValues[1];
}

void meteointerpol::UpdateScenarioData(const ModelDate& date)
{
    // Row-based scenarios are brought to the day of the step; the grid handling below does not
    // apply to them.
    if (!meteo::ScenarioFromGrids(params.szenMeth)) {
        meteo::UpdateScenarioDayValues(params.scenarioRows, static_cast<int>(date.day), static_cast<int>(date.month),
                                       static_cast<long>(date.year));
        return;
    }
    const int month = meteo::ScenarioMonth(static_cast<long>(date.month));
    // The file is read at a change of month, not at each step.
    if (month == scenarioMonth) return;
    scenarioMonth = month;
    const std::string& file = params.scenarioFiles[static_cast<size_t>(month)];
    // The old grid and its entry go before the new one is read. The same index is then registered
    // again under the same grid name, so the scenario grid keeps its place in the table.
    FreeMatrix(scenarioGrid);
    if (scenarioIndex > 0) FreeGrid(scenarioIndex);
    ReadGrid(file, scenarioGrid, GridReadOptions{});
    RegisterGrid(scenarioIndex, file, scenarioGrid.rows(), nullptr, 0, scenarioGridName, 0, scenarioGrid.first(),
                 scenarioGrid.last());
}

void meteointerpol::PrepareMethod()
{
    const InterpolationMethod method = *params.method;
    switch (method) {
        case InterpolationMethod::BicubicSpline:
        case InterpolationMethod::SplineGradientsResiduals: {
            // With one value for all cells no surface is needed, and with
            // none the cells keep their values.
            if (equalValues != EqualValues::No || !splines) return;
            const double bound = params.nodata.bound;
            for (int f = 0; f < stationFileCount; ++f) {
                const StationFile& file = stationFiles[static_cast<size_t>(f)];
                // One splines object serves both files: node values, column splines and surface
                // have to follow in this order, and the surface of file 1 is in resultGrid before
                // the nodes of file 2 replace its own. The values are 1-based, hence the + 1.
                splines->SetNodeValues(
                    std::span<const double>(file.currentValues.data() + 1, static_cast<size_t>(file.stationCount)),
                    bound);
                splines->SetUpColumnSplines();
                splines->InterpolateToGrid(f == 0 ? resultGrid.rows() : secondSplineGrid.rows());
            }
            return;
        }
        case InterpolationMethod::ReadGrid:
            ReadListedGrid();
            return;
        case InterpolationMethod::Idw:
        case InterpolationMethod::Regression:
        case InterpolationMethod::IdwRegression:
        case InterpolationMethod::Thiessen:
        case InterpolationMethod::Bilinear:
        case InterpolationMethod::BilinearGradientsResiduals:
        case InterpolationMethod::ElevationRegression:
        case InterpolationMethod::IdwElevationRegression:
        case InterpolationMethod::ThiessenLapseRate:
            return;
    }
}

void meteointerpol::WriteResultGrids()
{
    if (resultRegistered) WriteStatisticGrids(resultIndex, 1, 0);
}

// ----------------------------------------------------------------- release

void meteointerpol::DeleteModule()
{
    // A second call does nothing, which keeps the table entries from being freed twice: another
    // grid may have taken the place by then.
    if (released) return;
    released = true;
    if (log != nullptr) *log << "DEBUG: deleting interpolator for " << moduleName << kEndEntry;
    if (params.szenUse == 1) {
        // Mirrors ReadScenarios: modes 5 and 6 hold a grid and its entry, the others rows.
        if (params.szenMeth == 5 || params.szenMeth == 6) {
            FreeMatrix(scenarioGrid);
            if (scenarioIndex > 0) FreeGrid(scenarioIndex);
            scenarioIndex = 0;
        } else {
            params.scenarioRows.clear();
        }
    }
    FreeMatrix(resultGrid);
    if (resultRegistered) FreeGrid(resultIndex);
    resultRegistered = false;
    if (statistics) {
        statistics->Release();
        statistics.reset();
    }
    for (StationFile& file : stationFiles) file = StationFile{};
    splines.reset();
    FreeMatrix(secondSplineGrid);
    lookup = meteo::LookupStations{};
    ReleaseRotatedGrids();
    // The base class goes last, after the calls above have used the table.
    modelobject::DeleteModule();
}
