/*
 * Holds the common state and services that model objects inherit: dates, control-file lookup,
 * running statistics, interpolation, masked copying and release. The settings constructor copies
 * values and borrowed table pointers, so those tables have to outlive the object. Later calls keep
 * paired state in step, such as the end date with its key and the current date with February's
 * length. DeleteModule ends the object's use by closing the control file and dropping the netCDF
 * helpers.
 */
#include "frame/modelobject.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/parallel.h"
#include "frame/signals.h"

modelobject::modelobject() = default;

modelobject::modelobject(const ModelSettings& settings)
    : memory_handling(settings.log),
      controlFileName(settings.controlFileName),
      ncols(settings.geometry.ncols),
      nrows(settings.geometry.nrows),
      firstRow(settings.firstRow),
      lastRow(settings.lastRow),
      xllcorner(settings.geometry.xllcorner),
      yllcorner(settings.geometry.yllcorner),
      cellsize(settings.geometry.cellsize),
      nodata(settings.geometry.nodata),
      rowExtents(settings.rowExtents),
      zoneRecords(settings.zoneRecords),
      zoneCount(settings.zoneCount),
      highestZoneCode(settings.highestZoneCode),
      zoneCodes(settings.zoneCodes),
      gridTable(settings.gridTable),
      startDate(settings.startDate),
      minToIntEnd(settings.minToIntEnd),
      minToIntEndHours(settings.minToIntEnd / 60.0),
      outputInterval(settings.outputInterval),
      outputList(settings.outputList),
      outputListLength(settings.outputListLength),
      writeAsciiGrids(settings.writeAsciiGrids),
      writeDoubleGrids(settings.writeDoubleGrids),
      writeNetcdfGrids(settings.writeNetcdfGrids),
      outputDirectory(settings.outputDirectory),
      initialStateDirectory(settings.initialStateDirectory),
      processRegions(settings.processRegions),
      ncGridWriter(std::make_unique<NcGridWriter>(
          settings.log, settings.gridTable != nullptr ? &settings.gridTable->netcdfFiles : nullptr)),
      ncFileCache(std::make_unique<NcFileCache>(settings.log))
{
    // While this constructor runs, the virtual SetEndDate resolves to the version in this class,
    // so a derived override is not reached. Without an end date the key stays 0.
    if (settings.endDate.IsSet()) {
        SetEndDate(settings.endDate.year, settings.endDate.month, settings.endDate.day, settings.endDate.hour,
                   settings.endDate.minute);
    }
    if (startDate.IsSet()) monthLength[2] = DaysInMonth(startDate.year, 2);
    if (gridTable != nullptr) {
        // The data pointer is taken once, here. If RelCellArea is not in the table yet,
        // relCellArea stays null, and nothing in this constructor looks again.
        if (const int index = gridTable->Find(gridname::kRelCellArea, false); index > 0) {
            relCellArea = (*gridTable)[index].data;
        }
    }
}

// Destruction does not run DeleteModule, so the log entry about deletion depends on an explicit
// call; the netCDF objects are still freed through their unique_ptr members.
modelobject::~modelobject() = default;

// ------------------------------------------------------------------ dates

void modelobject::WriteModelLog(int /*unused*/, const std::string& text)
{
    if (processRank != 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "modell_%d.log", processRank);
    // Declared before the file, so the guard is destroyed after it and still stands while the file
    // is closed.
    SigintGuard guard;
    CFile file = OpenCFile(name, "a");
    if (!file) return;
    const std::time_t now = std::time(nullptr);
    char stamp[64] = "";
    // ctime_r ends its text with a newline, so the colon and the message land on the line below
    // the time. If it fails, the stamp is empty.
    if (ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
    std::fprintf(file.get(), "%s: %s\n", stamp, text.c_str());
}

void modelobject::SetEndDate(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    endDate = ModelDate{year, month, day, hour, minute};
    endDateKey = MakeDateKey(year, month, day, hour, minute);
}

void modelobject::SetOutputInterval(int hours)
{
    outputInterval = hours;
}

int modelobject::GetOutputInterval()
{
    return outputInterval;
}

// Derived once at construction from min_to_int_end: 90 minutes give 1.5 hours.
double modelobject::GetHourShift()
{
    return minToIntEndHours;
}

void modelobject::SetCurrentStepDate(const ModelDate& date)
{
    // February is recomputed on a change of year: going from 2000 to 2001 turns 29 into 28. An
    // unset date is stored but leaves the table at the year last used.
    if (date.year != currentDate.year && date.IsSet()) monthLength[2] = DaysInMonth(date.year, 2);
    currentDate = date;
}

// ----------------------------------------------------------- control file

void modelobject::ControlFileError(std::string_view a, std::string_view b)
{
    ::ControlFileError(log, a, b);
}

void modelobject::WriteError(std::string_view file, int n)
{
    Fail(err::kWriteError, "write error ", file, " ! (", n, ")");
}

void modelobject::ReadError(std::string_view file, int n)
{
    Fail(err::kReadError, "read error ", file, " ! (", n, ")");
}

bool modelobject::SeekSection(const std::string& name, SectionLookup mode)
{
    if (!controlFile.IsOpen()) controlFile.Open(log, controlFileName);
    return controlFile.SeekSection(log, name, mode);
}

// ------------------------------------------------------ running statistics

double modelobject::ResetRunningStats(double threshold)
{
    runningStats = RunningStats{};
    runningStats.threshold = threshold;
    return threshold;
}

void modelobject::GetRunningStats(double& weightSum, double& minimum, double& maximum, double& sum, double& mean,
                                  double& standardDeviation)
{
    const RunningStats& s = runningStats;
    weightSum = s.weightSum;
    minimum = s.minimum;
    maximum = s.maximum;
    sum = s.sum;
    mean = s.weightSum > 0.0 ? s.sum / s.weightSum : kNoStatistic;
    // A weight sum of exactly 2 still counts as too few. With weightSum 4, sum 10 and sumOfSquares
    // 30 the variance is (30 - 100 / 4) / 3 = 1.67 and the deviation 1.29. The root is taken of
    // positive values only, because rounding can push the difference below zero and sqrt would
    // then give NaN.
    if (s.weightSum > 2.0) {
        const double v = (s.sumOfSquares - s.sum * s.sum / s.weightSum) / (s.weightSum - 1.0);
        standardDeviation = v > 0.0 ? std::sqrt(v) : v;
    } else {
        standardDeviation = kNoStatistic;
    }
}

// ------------------------------------------------------------ grid files

void modelobject::NotAvailable(std::string_view operation)
{
    Fail(err::kNotAvailable, "module ", operation, " is not available in this build");
}

// --------------------------------------------------------- small services

double modelobject::InterpolateLinear(double x1, double y1, double x2, double y2, double x)
{
    // Equal abscissas would divide by zero below. Otherwise, through (0, 10) and (10, 20), x = 4
    // gives 6 + 8 = 14 and x = 15 extrapolates to -5 + 30 = 25.
    if (x2 == x1) return y1;
    return y1 * (x2 - x) / (x2 - x1) + y2 * (x - x1) / (x2 - x1);
}

void modelobject::SetInitialized(int flag)
{
    initialized = flag;
}

void modelobject::DeleteModule()
{
    // A second call returns here, so overrides and the end of the run may both reach this release
    // without a repeated log entry.
    if (deleted) return;
    deleted = true;
    if (log != nullptr) *log << "DEBUG: deleting module " << moduleName << kEndEntry;
    // A control file still open is closed without a report: the object is
    // going away and nothing was written to it.
    try {
        // A ModelError from closing is absorbed so that the netCDF objects below are still
        // released; other exceptions pass through.
        controlFile.Close(nullptr);
    } catch (const ModelError&) {
    }
    ncGridWriter.reset();
    ncFileCache.reset();
}

void modelobject::SetInputGeoreference(double** referenceGrid, double xOrigin, double yOrigin, double cellSize)
{
    // Only the pointer is kept, so the reference grid must stay alive as long as it is used
    // through this object.
    inputReferenceGrid = referenceGrid;
    inputOriginX = xOrigin;
    inputOriginY = yOrigin;
    inputCellSize = cellSize;
}

void modelobject::CopyMaskedCells(int sourceIndex, int maskIndex, int /*unused*/, double** target)
{
    if (target == nullptr || gridTable == nullptr || rowExtents == nullptr) return;
    double** source = (*gridTable)[sourceIndex].data;
    double** mask = (*gridTable)[maskIndex].data;
    if (source == nullptr || mask == nullptr) return;
    ForRowExtents(1, nrows, rowExtents, [&](int i, int firstColumn, int lastColumn) {
        for (int j = firstColumn; j <= lastColumn; ++j) {
            // Target cells keep their old value where the mask is at or below nodata, and outside
            // the domain columns. With nodata -9999, a mask value of 0 copies the cell.
            if (mask[i][j] > nodata) target[i][j] = source[i][j];
        }
    });
}
