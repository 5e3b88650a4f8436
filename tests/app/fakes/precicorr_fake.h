// The recording fake of the precipitation correction.
#pragma once

#include "meteo/precicorr_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

// Journals the calls made on the precipitation correction and leaves all values uncorrected. It
// derives from the contract directly, so it holds its own recorder and reports its own
// destruction. SetInitialized and DeleteModule are journalled and then forwarded, so the
// contract's own handling still runs.
class FakePrecipitationCorrection : public PrecipitationCorrectionContract {
public:
    FakePrecipitationCorrection(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                                int inputCount)
        : PrecipitationCorrectionContract(WithoutZones(common)), rec_(journal, script, "precicorrclass", common.log)
    {
        rec_.CallWithOutCode(error, "precicorrclass", inputCount);
        moduleName = "precipitation_correction";
        // Copied once at construction; a later change of the script does not reach this object.
        gridMode = script.precipitationGridMode;
    }
    // The body runs before rec_ is destroyed, so the recorder can still take this last entry.
    ~FakePrecipitationCorrection() override { rec_.Deleted(); }
    void SetMaxElevation(double elevation) override { rec_.Call("SetMaxElevation", elevation); }
    void CorrectStationValues() override { rec_.Call("CorrectStationValues"); }
    void CorrectGrid() override { rec_.Call("CorrectGrid"); }
    void SetInitialized(int flag) override
    {
        rec_.Call("SetInitialized", flag);
        PrecipitationCorrectionContract::SetInitialized(flag);
    }
    void DeleteModule() override
    {
        rec_.Call("DeleteModule");
        PrecipitationCorrectionContract::DeleteModule();
    }

private:
    Recorder rec_;
};

}  // namespace fakes
