// What the application calls of a meteorological interpolator (meteointerpol,
// meteo/meteoint.h), one per input of "[meteo_names]".
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/modelobject.h"
#include "frame/booking_cells.h"
#include "frame/parallel.h"
#include "frame/parallel_phases.h"
#include "meteo/interpolation_method.h"

class MeteoInterpolatorContract : public modelobject {
public:
    using modelobject::modelobject;

    // Per-cell warning "no station within the specified search radius":
    // non-zero on.
    virtual void SetWarnings(int warnings) = 0;
    // [h] shift from the hour stamp of a meteorological date to the end of
    // its interval.
    virtual void SetTimeStepHours(double hours) = 0;
    // [min] the model time step (the soil model's), known once the
    // sub-models exist: the station records must follow one another by it.
    // Nothing for an input that reads no station file.
    virtual void SetModelTimeStep(int /*minutes*/) {}
    // The files the input reads (station, regression and scenario files),
    // as named in its section; none for an input without files.
    virtual std::vector<std::string> InputFiles() const { return {}; }
    // The date of the data set the interpolator stands at.
    virtual void GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) = 0;
    virtual void Interpolate(const ModelDate& date) = 0;
    // Interpolate in three parts, for a step that books the statistics of
    // every input side by side (InterpolateInputs): InterpolateGrid makes
    // the grid and its log entries (with response units also the masters'
    // copies and the statistic's cells, as Interpolate does);
    // BookStatistics adds the statistic's cells as parallel work (no log
    // entry, nothing another input touches); CompleteStatistics ends the
    // statistic's row on the step's thread. Interpolate is the three in
    // turn.
    virtual void InterpolateGrid(const ModelDate& date) { Interpolate(date); }
    // InterpolateGrid in three parts, for the step that makes the grids of
    // several inputs in one row loop. JoinsRowLoop: whether the input's step
    // can be made so (its date is the step's, and nothing but its step line
    // and the warnings of its cells goes to the log); then BeginGrid does
    // what InterpolateGrid does before the cells, the line held back;
    // InterpolateGridRow makes the cells of one row (any thread; the
    // input's own grid only); BookStatistics may follow the rows at once;
    // EndGrid logs the line and the warnings and does the rest, on the
    // step's thread.
    virtual bool JoinsRowLoop(const ModelDate& /*date*/) const { return false; }
    virtual void BeginGrid(const ModelDate& /*date*/) {}
    virtual void InterpolateGridRow(int /*row*/, int /*firstColumn*/, int /*lastColumn*/) {}
    virtual void EndGrid() {}
    // The rows an input's cell loops go through.
    int FirstRow() const { return firstRow; }
    int LastRow() const { return lastRow; }
    const RowExtent* RowExtents() const { return rowExtents; }
    // With `rows` (the marks of the row loop that makes the grid, from the
    // input's first row) a row's cells are booked once the row is made.
    virtual void BookStatistics(const RowMarks* /*rows*/) {}
    virtual void CompleteStatistics() {}
    virtual void ReadNextTimeStep() = 0;
    // Non-zero when the input ended or its last date was reached.
    virtual int EndOfData() = 0;
    // True when the input holds no data set after the one it stands at (or
    // has ended): the current step is its last. Reads ahead, changes nothing.
    virtual bool EndsAfterThisStep() { return false; }
    virtual void StoreLastDate() = 0;
    // The current step becomes the end date of the outputs; the data are
    // still read to the end date (and an early end of them reported).
    virtual void EndOutputsAtThisStep() {}
    virtual void FlushStatistics() = 0;
    void FlushAtEndOfRun() override { FlushStatistics(); }
    virtual void RewindInput() = 0;
    // Elevation regression of methods 10 and 11; the application passes 0.
    virtual void ComputeElevationRegression(int unused) = 0;
    virtual void WriteResultGrids() = 0;

    int GetInterpolationMethod() const { return interpolationMethod; }
    // The application runs ComputeElevationRegression before each
    // Interpolate (methods 10 and 11); false for a number that names no
    // method.
    bool NeedsElevationRegression() const
    {
        const std::optional<InterpolationMethod> method = ParseInterpolationMethod(interpolationMethod);
        return method.has_value() && FitsElevationRegression(*method);
    }

protected:
    int interpolationMethod = 0;
};

// The application's interpolators, entry 0 empty.
using InterpolatorList = std::vector<std::unique_ptr<MeteoInterpolatorContract>>;

// Whether two inputs' cell loops go through the same rows and columns.
inline bool SameRows(const MeteoInterpolatorContract& a, const MeteoInterpolatorContract& b)
{
    if (a.FirstRow() != b.FirstRow() || a.LastRow() != b.LastRow()) return false;
    if (a.RowExtents() == b.RowExtents()) return true;
    if (a.RowExtents() == nullptr || b.RowExtents() == nullptr) return false;
    for (int row = a.FirstRow(); row <= a.LastRow(); ++row) {
        const RowExtent x = a.RowExtents()[row];
        const RowExtent y = b.RowExtents()[row];
        if (x.firstColumn != y.firstColumn || x.lastColumn != y.lastColumn) return false;
    }
    return true;
}

// Every input's grid for the step, in the inputs' order, then their
// statistics' cells booked side by side, one input per task (each input's
// cells in its own fixed order, so the sums do not depend on the thread
// count), then the statistics' rows in the inputs' order. The cells of
// inputs that follow one another over the same rows are made in one row
// loop, each input's cells of a row as alone, and their statistics booked
// as the loop's second phase: the team is woken once for them, not once per
// input and once more for the statistics. Their cells log nothing, so the
// log keeps its order.
inline void InterpolateInputs(const InterpolatorList& interpolators, int count, const ModelDate& date)
{
    int first = 1;  // the first input of the row loop to come
    int end = 1;    // one after its last
    bool aloneBefore = false;  // an input made its grid alone: its statistic is still to book
    PhaseTasks statistics;
    RowMarks made;  // the rows of the loop's grids made, for the statistics' tasks
    if (count > 0) statistics.Reserve(count);
    const auto runRows = [&] {
        if (end <= first) return;
        const MeteoInterpolatorContract& rows = *interpolators[static_cast<size_t>(first)];
        const auto row = [&](int r, int firstColumn, int lastColumn) {
            for (int i = first; i < end; ++i) {
                interpolators[static_cast<size_t>(i)]->InterpolateGridRow(r, firstColumn, lastColumn);
            }
        };
        const auto book = [&](int task) { interpolators[static_cast<size_t>(first + task)]->BookStatistics(&made); };
        const LoopWork work{ExtentWork(rows.FirstRow(), rows.LastRow(), rows.RowExtents()).units * (end - first)};
        // The statistics' tasks start as soon as a thread finds no row left,
        // each taking a row once it is made.
        made.Reset(std::max(rows.LastRow() - rows.FirstRow() + 1, 0));
        ParallelRowPhases(work, [&](RowPhaseLoop& loop) {
            statistics.RunBesideLast(loop, rows.FirstRow(), rows.LastRow(), rows.RowExtents(), made, row, end - first,
                                     book);
        });
        for (int i = first; i < end; ++i) interpolators[static_cast<size_t>(i)]->EndGrid();
    };
    for (int i = 1; i <= count; ++i) {
        MeteoInterpolatorContract& input = *interpolators[static_cast<size_t>(i)];
        if (!input.JoinsRowLoop(date)) {
            // Alone, after the inputs before it.
            runRows();
            input.InterpolateGrid(date);
            aloneBefore = true;
            first = end = i + 1;
            continue;
        }
        if (end > first && !SameRows(*interpolators[static_cast<size_t>(first)], input)) {
            runRows();
            first = i;
        }
        input.BeginGrid(date);
        end = i + 1;
    }
    runRows();
    if (count < 1) return;
    if (aloneBefore) {
        const MeteoInterpolatorContract& firstInput = *interpolators[1];
        const LoopWork work{static_cast<std::int64_t>(firstInput.GetNrows()) * firstInput.GetNcols() * count};
        ParallelTasks(count, work, [&](int task) { interpolators[static_cast<size_t>(task + 1)]->BookStatistics(nullptr); });
    }
    for (int i = 1; i <= count; ++i) interpolators[static_cast<size_t>(i)]->CompleteStatistics();
}
