// meteointerpol: one meteorological input (temperature, precipitation, ...)
// turned into one grid per time step. One object per name of
// "[meteo_names]", created by the application in that order.
//
// Control-file section "[<input name>]" (value lines: the value first, the
// rest of the line free; "line" entries are read whole):
//    1  method 1..12 (meteo/interpolation_method.h)
//    2  station-file line (two for methods 6 and 8): file, then anywhere
//       "AdditionalColumns=<n>", "xmin = v", "xmax = v", "ymin = v",
//       "ymax = v" (meteo/interpolator_section.h); method 9: the grid list
//    3  methods 1-8: regression file name; 9: GIF mapping f1 x1 threshold
//       f2 x2; 10, 11: lower and upper inversion, tolerance, overlap,
//       clusterrange [, lapse rate above the upper inversion]; 12: lapse
//       rate [inversion height, fixed upper lapse rate [, "P-type"]]
//    4  result grid file name            5  its write code
//    6  scaling factor                   7  statistic file name and code
//    8  station nodata value d (> 0)     9  IDW weight
//   10  IDW fraction (method 3)         11  maximum distance [m] (squared
//                                           when the IDW weight is exactly 2)
//   12  anisotropy slope [deg]          13  anisotropy ratio b/a
//   14  lower limit                     15  lower replacement
//   16  upper limit                     17  upper replacement
//   18  SzenUse (1: scenarios; nothing more is read otherwise)
//   19  SzenMeth; 5 or 6: twelve monthly scenario grid files; otherwise
//       SzenNum and SzenNum rows "x y jan .. dec" (SzenMeth 3: percent,
//       stored as v / 100 + 1)
//
// Grids registered: "<input name>" (the result grid, in the grid-table
// entry the application reserved; the grid nodata value until the first
// step), "scenariogrid_<input name>" (SzenMeth 5 and 6, write code 0),
// "CoordXRot_<input name>", "CoordYRot_<input name>" [m] (station-file
// methods with an anisotropy ratio below 1: the cells turned by the slope
// about the grid's lower-left corner; write code 0).
// Grids looked up (settings): RelCellArea (required, 74 without it),
// CoordX, CoordY [m] (required), MPIRegions, MPIHelper (when
// present), HydrologicResponseUnits, MasterHydrologicResponseUnits (with
// spin-up on), "ScalingGrid_<input name>" (when present).
// Statistics file: the statistic file of line 7, values with
// kInterpolatorStatisticsPrecision decimals.
// Input files: station files (meteo/station_file.h), the regression file of
// methods 2 and 3 (meteo/regression_file.h), the grid list of method 9
// (meteo/grid_list.h).
// Time step: the settings' "timestep" when given, else min_to_int_end; the
// hour shift (SetTimeStepHours) is min_to_int_end / 60.
//
// Step (Interpolate): date check, scenario data, the all-values-equal
// case, method preparation (spline surfaces, the listed grid), the cell
// loop (meteo/meteoint_kernels.h, mesh_kernels.h, scenario_kernels.h), then
// on the main thread the warnings, response-unit copies and statistics.
// Methods 10 and 11 fit their regression in ComputeElevationRegression,
// called before the step.
//
// Errors thrown: 17 (a section value; a nodata value d that is no positive
// number, "nodata value in "; an idw-weight that is not finite and above 0;
// a lower limit not below the upper limit; a number of the lapse-rate line
// of methods 10 to 12 that is not finite), 28, 11 (control file), 33 (a
// required grid), 12 (no free grid entry for the scenario or rotated
// grids), 54 (anisotropy slope or ratio), 70 (station mesh), 48
// (scenario row), 49, 50, 51 (input files; 49 also for an incomplete method
// line or a station-file line without a file), 53 (method outside 1..12),
// 73 (second station file unlike the first), 74 (no RelCellArea), 1302
// (methods 2 and 3 with a known time step below an hour), 1 and 81
// (memory). While advancing: 49, 50 (input files; a station row that cannot
// be read), 73 (station files out of step), 52 (a station record not one
// model step after the one before; a data set not at the model date, or
// method 3's regression record not at its station date). An input whose
// station data end before the end date logs one WARNING and ends. While interpolating: 82 (spline nodes at
// one abscissa), 1050 (a grid list without a grid yet), the grid readers'
// codes (method 9, scenario grids).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/zonal_statistic.h"
#include "meteo/grid_list.h"
#include "meteo/interpolation_method.h"
#include "meteo/meteoint_contract.h"
#include "meteo/meteoint_kernels.h"
#include "meteo/regression_file.h"
#include "meteo/scenario_kernels.h"
#include "meteo/splines.h"
#include "meteo/station_file.h"
#include "meteo/station_mesh.h"

// Decimals of the values in an interpolator's statistics file.
inline constexpr int kInterpolatorStatisticsPrecision = 3;

// The step line of an input: its name right-aligned in 20 characters, then
// "d.m.yyyy h. h ", or "d.m.yyyy h:min h " for steps of 1 to 59 minutes,
// and "using scenarios!" with scenarios on. Written every step with a log
// output interval of 1 hour, otherwise when the step ends on a multiple of
// the interval (hour * 60 + int(minute + hourShift * 60)) outside hour 0;
// none otherwise.
std::optional<std::string> InterpolatorStepLine(const std::string& name, const ModelDate& date, int outputInterval,
                                                double stepMinutes, double hourShift, bool scenarios);

// What the control section sets, read once.
struct InterpolatorParameters {
    int methodNumber = 0;
    std::optional<InterpolationMethod> method;  // none outside 1..12
    int stationFileLines = 1;
    std::string regressionFileName;
    std::string resultFileName;
    int resultWriteCode = 0;
    double scalingFactor = 1.0;
    std::string statisticFileName;
    int statisticCode = 0;
    StationNodata nodata;
    int nodataAsInt = 0;
    double idwWeight = 0.0;
    double idwFraction = 0.0;
    double maxDistance = 0.0;        // [m], squared when the IDW weight is exactly 2
    double maxDistanceAsRead = 0.0;  // [m]
    double anisotropySlope = 0.0;    // [deg] as read, [rad] after the set-up
    double anisotropyRatio = 1.0;    // b/a
    // The four limits in file order: lower limit, lower replacement, upper
    // limit, upper replacement.
    std::array<double, 4> limits{};
    // Methods 10 and 11 (method 12: upperInversion holds the inversion height).
    double lowerInversion = 0.0;  // [m]
    double upperInversion = 0.0;  // [m]
    double tolerance = 0.0;
    int overlap = 0;
    double clusterRange = 0.0;
    // Method 12 (and 10, 11: lapse rate above the upper inversion, -9999
    // when not given).
    double lapseRate = -9999.0;
    double fixedUpperLapseRate = -9999.0;
    std::string lapseRateText;
    bool pType = false;
    // Window of cell coordinates that is interpolated [m].
    double xmin = 0.0;
    double xmax = 0.0;
    double ymin = 0.0;
    double ymax = 0.0;
    // Scenarios.
    int szenUse = 0;
    int szenMeth = 0;
    int szenNum = 0;
    std::array<std::string, 13> scenarioFiles;  // months 1..12 (SzenMeth 5, 6)
    // SzenNum rows of 15 columns (1..15; 1 x, 2 y, 3..14 the months, 15 the
    // value of the day), row-major from row 1; entry 0 of each row unused.
    std::vector<std::array<double, 16>> scenarioRows;
};

class meteointerpol : public MeteoInterpolatorContract {
public:
    // minToIntEnd [min]; gridIndex: the grid-table entry the application
    // reserved for the result grid.
    meteointerpol(const ModelSettings& common, double minToIntEnd, const std::string& inputName, int gridIndex);
    ~meteointerpol() override;

    // Logs "DEBUG: deleting interpolator for <name>", releases the grids,
    // the statistics (their rows are written) and the inputs, then the
    // model-object part.
    void DeleteModule() override;

    void SetWarnings(int warnings) override { warningSwitch = warnings; }
    // [h] the hour shift of the data's time stamps.
    void SetTimeStepHours(double hours) override { timeStepHours = hours; }
    // The station files' step test takes this step (until then the settings'
    // "timestep"; without it the records must only follow one another).
    void SetModelTimeStep(int minutes) override;
    void GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) override;
    void Interpolate(const ModelDate& date) override;
    void InterpolateGrid(const ModelDate& date) override;
    bool JoinsRowLoop(const ModelDate& date) const override;
    void BeginGrid(const ModelDate& date) override;
    void InterpolateGridRow(int row, int firstColumn, int lastColumn) override;
    void EndGrid() override;
    void BookStatistics(const RowMarks* rows) override;
    void CompleteStatistics() override;
    void ReadNextTimeStep() override;
    int EndOfData() override { return endOfData ? 1 : 0; }
    bool EndsAfterThisStep() override;
    void StoreLastDate() override;
    void EndOutputsAtThisStep() override;
    void FlushStatistics() override;
    void RewindInput() override;
    void ComputeElevationRegression(int unused) override;
    void WriteResultGrids() override;
    std::vector<std::string> InputFiles() const override;
    const InterpolatorParameters& Parameters() const { return params; }
    int StationFileCount() const { return stationFileCount; }
    const StationFile& GetStationFile(int index) const { return stationFiles[static_cast<size_t>(index)]; }
    int GetResultIndex() const { return resultIndex; }
    int GetScenarioIndex() const { return scenarioIndex; }
    double** GetResultGrid() const { return resultGrid.rows(); }
    const std::string& GetGridTitle() const { return gridTitle; }
    int GetWarnings() const { return warningSwitch; }
    double GetTimeStepHours() const { return timeStepHours; }
    double GetTimeStepMinutes() const { return timeStep; }
    const zonalstatistic* GetStatistics() const { return statistics.get(); }
    const RegressionFile& GetRegressionFile() const { return regression; }
    const GridList& GetGridList() const { return gridList; }

    // The step's elevation regression (methods 2, 3: the current record of
    // the regression file; 10, 11: the fit of ComputeElevationRegression).
    const meteo::RegressionSet& GetRegressionParameters() const { return regressionSet; }
    // Overwrites the intercepts, gradients, upper inversion height and trend
    // plane (the refit of the precipitation correction); the lower inversion
    // stays.
    void SetRegressionParameters(const meteo::RegressionSet& set);
    // Station file `file` in the coordinates the distance methods measure
    // with (rotated when the anisotropy ratio is below 1), 0-based.
    meteo::StationView DistanceStations(int file) const;
    // The cells' distance coordinates (CoordX/CoordY, or the rotated
    // grids) and the IDW parameters of the step.
    double** GetDistanceX() const { return distanceX; }
    double** GetDistanceY() const { return distanceY; }
    const meteo::IdwParams& GetIdwParameters() const { return idwParams; }
    const meteo::StationSpacings& GetStationSpacings() const { return spacings; }
    const meteo::LookupStations& GetLookupStations() const { return lookup; }
    double** GetSecondSplineGrid() const { return secondSplineGrid.rows(); }
    int GetScenarioMonth() const { return scenarioMonth; }

    // The scenario value of a cell ("SzenUse" 1): the scenario grid's value
    // (SzenMeth 5, 6) or the day value of the nearest scenario row.
    double ScenarioValue(int row, int column, double x, double y) const;

    // ---- for the precipitation correction (meteo/meteoint_point.cpp)
    // The input's value at the point (x, y) [m] with elevation z [m] for the
    // current data set; x = y = the grid nodata value: no position (no
    // trend).
    double InterpolateAtPoint(double x, double y, double z);
    // The current values of station file `index` (1..n), corrected in place.
    std::vector<double>& StationValues(int index) { return stationFiles[static_cast<size_t>(index)].currentValues; }
    // The catch factors of station file `index` (1..n, 1 until the
    // correction sets them).
    std::vector<double>& CatchFactors(int index);

protected:
    // Reads the section of the input (the table of the head comment).
    void ReadControlSection();
    // Stops (17): a number of the method line of methods 10 to 12 that is
    // not finite.
    [[noreturn]] void LapseRateNotFinite(const char* name, double value) const;
    // Station files.
    void AnalyseStationHeader(int file);
    void SeekStartDateInStationFile(int file);
    void RefillStationBuffer(int file);
    void NextStationRecord(int file);
    // The regression file of methods 2 and 3 (index 1, the only one).
    void OpenRegressionFile(int index);
    void RefillRegressionBuffer(int index);
    void NextRegressionRecord(int index);
    // The grid list of method 9.
    void SeekStartDateInGridList();
    void NextGridListEntry();
    // Set-up of the distance methods (anisotropy) and the mesh methods.
    // Methods 5 to 8: the mesh's direction becomes the anisotropy slope
    // [deg] and ratio.
    void FindMeshOrientation();
    // "CoordXRot_<name>", "CoordYRot_<name>": the cells rotated by the
    // anisotropy slope about the grid's lower-left corner (ratio below 1).
    void CreateRotatedCoordinateGrids();
    // Checks slope and ratio (54), makes the IDW parameters and the
    // stations' distance coordinates.
    void SetUpAnisotropy();
    // Mean station spacings of station file 1, with their log entries.
    void ComputeStationDistances();
    // Methods 5 and 6: the corner stations of every cell (station file 1's
    // serve both files).
    void ChooseLookupStations(int fileCount, int variant);
    // Methods 7 and 8: the mesh of station file 1 and its TSplines.
    void BuildStationMesh();

private:
    void BindGrids(bool responseUnits);
    void ReadStationFileLines();
    void ReadMethodLine();
    void ReadScenarios();
    void RegisterResultGrid();
    void ReadScenarioGrid();
    void OpenStationFiles();
    void CheckSecondStationFile();
    void OpenRegressionInput();
    void OpenGridList();
    [[noreturn]] void StationDatesDiffer();
    void WriteGridTitle();
    void CreateStatistics();
    // Clears the grid-table entries this object filled (a failed
    // construction leaves none pointing into freed memory).
    void WithdrawGrids();
    void ReleaseRotatedGrids();
    // The regression set of the current regression-file record.
    void TakeRegressionRecord();

    // One step's cells: before them (the step line held for EndGrid or
    // logged), what they read (rowStep), the loop over rows first..last.
    void StartGrid(const ModelDate& date, bool holdStepLine);
    void PrepareRows();
    void LogCellsWithoutStation();
    void CopyMastersAndAddStatistics(const RowMarks* rows);
    // The all-values-equal case: the first valid value of station file 1
    // into the place of station 1; false when there is none.
    bool CopyFirstValidValue();
    // Step parts before the cell loop: the all-values-equal case, the scenario data of the step's date, the spline
    // surfaces (7, 8), the grid read (9), and the scaling grid's cells (a finite value in every zone cell, else 22).
    void DecideEqualValues();
    void UpdateScenarioData(const ModelDate& date);
    void PrepareMethod();
    void ReadListedGrid();
    void CheckScalingGrid();

    InterpolatorParameters params;
    double timeStep = 0.0;       // [min] 0 when not known
    // [min] the step of the station records; 0 when not known.
    double modelStepMinutes = 0.0;
    double timeStepHours = 0.0;  // [h] the hour shift
    int warningSwitch = 0;
    int resultIndex = 0;
    int scenarioIndex = 0;
    int scenarioMonth = 0;
    std::string scenarioGridName;
    std::string gridTitle;

    // The date of the data set the interpolator stands at.
    ModelDate actualDate;
    StatisticsRegistryEntry* registry = nullptr;
    int registryCapacity = 0;

    // Inputs.
    int stationFileCount = 0;
    std::array<StationFile, 2> stationFiles;
    RegressionFile regression;
    GridList gridList;
    bool endOfData = false;
    // The end date the data are read to when the outputs end earlier (the
    // meteorology ends before the end date); empty: the end date.
    std::optional<ModelDate> dataEnd;
    const ModelDate& DataEnd() const { return dataEnd ? *dataEnd : endDate; }

    // How the cells of a step are computed when every valid value of
    // station file 1 is the same.
    enum class EqualValues {
        No,       // not that case: the method computes
        Copy,     // every cell takes the one value
        Compute,  // method 12 computes from the copied value
        NoValue,  // no valid value: the cells keep their values
    };
    EqualValues equalValues = EqualValues::No;
    double equalValue = 0.0;

    // Mesh methods: spacings of station file 1, the corner stations of the
    // cells (5, 6), the spline surface (7, 8) and method 8's second grid.
    meteo::StationSpacings spacings;
    meteo::LookupStations lookup;
    std::unique_ptr<meteo::TSplines> splines;
    Grid2D secondSplineGrid;

    // Distance methods: the IDW parameters, per station file the stations'
    // distance coordinates (1..n; rotated when the ratio is below 1), the
    // cells' distance coordinates, and the rotated grids with their entries.
    meteo::IdwParams idwParams;
    std::array<std::vector<double>, 2> distanceStationX;
    std::array<std::vector<double>, 2> distanceStationY;
    double** distanceX = nullptr;
    double** distanceY = nullptr;
    Grid2D rotatedX;
    Grid2D rotatedY;
    int rotatedXIndex = 0;
    int rotatedYIndex = 0;
    // The step's regression parameter set (methods 2, 3, 10, 11).
    meteo::RegressionSet regressionSet;
    // Cells whose IDW found no station within the search radius, marked by
    // the cell loop (each row by the thread that owns it) and logged after
    // it in row, then column order: one flag per cell (rows first..last,
    // columns 1..ncols) and one per row.
    std::vector<unsigned char> noStationCell;
    struct RowStep;  // what the cells of the step read
    std::shared_ptr<RowStep> rowStep;
    std::optional<std::string> heldStepLine;  // the step line BeginGrid holds for EndGrid
    std::vector<unsigned char> noStationRow;
    const HruList* hruList = nullptr;

    // Grids.
    Grid2D resultGrid;
    Grid2D scenarioGrid;
    double** coordX = nullptr;
    double** coordY = nullptr;
    double** mpiHelper = nullptr;
    double** hruGrid = nullptr;
    double** masterHruGrid = nullptr;
    double** scalingGrid = nullptr;
    double** elevation = nullptr;
    double** zones = nullptr;

    // Statistics: its own copy of the zone records, which it sums into.
    std::vector<ZoneRecord> statisticZones;
    std::unique_ptr<zonalstatistic> statistics;
    // The step's statistic between InterpolateGrid and CompleteStatistics.
    enum class StepStatistic { kNone, kDue, kBooked } stepStatistic = StepStatistic::kNone;
    bool resultRegistered = false;
    bool released = false;
};
