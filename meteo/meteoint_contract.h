// What the application calls of a meteorological interpolator (meteointerpol,
// meteo/meteoint.h), one per input of "[meteo_names]".
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/model_date.h"
#include "frame/modelobject.h"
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
    // The date of the data set the interpolator stands at.
    virtual void GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) = 0;
    virtual void Interpolate(const ModelDate& date) = 0;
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
