// The recording fake of a meteorological interpolator.
#pragma once

#include "meteo/meteoint_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

class FakeInterpolator : public MeteoInterpolatorContract {
public:
    FakeInterpolator(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                     double minToIntEndMinutes, const std::string& inputName, int gridIndex)
        : MeteoInterpolatorContract(WithoutZones(common)), rec_(journal, script, "meteointerpol", common.log)
    {
        moduleName = inputName;
        rec_.CallWithOutCode(error, "meteointerpol", inputName, minToIntEndMinutes, gridIndex);
        // The result grid takes the free entry under the input's name.
        if (gridTable != nullptr) {
            (*gridTable)[gridIndex].fileName = inputName;
            (*gridTable)[gridIndex].gridName = inputName;
        }
        const auto method = script.interpolationMethods.find(inputName);
        if (method != script.interpolationMethods.end()) interpolationMethod = method->second;
        const auto steps = script.inputSteps.find(inputName);
        lastSet_ = (steps != script.inputSteps.end() ? steps->second : script.steps) - 1;
    }
    ~FakeInterpolator() override { rec_.Deleted(); }
    void SetWarnings(int warnings) override { rec_.Call("SetWarnings", warnings); }
    void SetTimeStepHours(double hours) override { rec_.Call("SetTimeStepHours", hours); }
    // The date of the data set the input stands at.
    void GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year) override
    {
        rec_.Call("GetActualDate");
        const ModelDate date = AddMinutes(rec_.script().start, int64_t{set_} * rec_.script().soilStep);
        minute = date.minute;
        hour = date.hour;
        day = date.day;
        month = date.month;
        year = date.year;
    }
    void Interpolate(const ModelDate& date) override { rec_.Call("Interpolate", date); }
    void ReadNextTimeStep() override
    {
        rec_.Call("ReadNextTimeStep");
        ++set_;
    }
    // True once the input has moved past its last data set.
    int EndOfData() override
    {
        rec_.Call("EndOfData");
        return set_ > lastSet_ ? 1 : 0;
    }
    // The data set the input stands at becomes its last.
    void StoreLastDate() override
    {
        rec_.Call("StoreLastDate");
        lastSet_ = set_;
    }
    void FlushStatistics() override { rec_.Call("FlushStatistics"); }
    // Back before the first data set: the next ReadNextTimeStep reads it.
    void RewindInput() override
    {
        rec_.Call("RewindInput");
        set_ = -1;
    }
    void ComputeElevationRegression(int unused) override { rec_.Call("ComputeElevationRegression", unused); }
    void WriteResultGrids() override { rec_.Call("WriteResultGrids"); }
    void SetInitialized(int flag) override
    {
        rec_.Call("SetInitialized", flag);
        MeteoInterpolatorContract::SetInitialized(flag);
    }
    void DeleteModule() override
    {
        rec_.Call("DeleteModule");
        MeteoInterpolatorContract::DeleteModule();
    }

private:
    Recorder rec_;
    int set_ = 0;      // the data set the input stands at, from 0
    int lastSet_ = 0;  // its last data set
};

}  // namespace fakes
