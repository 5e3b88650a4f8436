// The recording fake of the tracer settings.
#pragma once

#include "settings/tracer_ini_contract.h"
#include "tests/app/fakes/fake_support.h"

namespace fakes {

class FakeTracerSettings : public TracerSettingsContract {
public:
    FakeTracerSettings(int& error, Journal& journal, const FakeScript& script, const ModelSettings& common,
                       int& tracerCount, TracerSettings*& tracers)
        : TracerSettingsContract(WithoutZones(common)), rec_(journal, script, "tracer_ini_class", common.log)
    {
        rec_.CallWithOutCode(error, "tracer_ini_class");
        moduleName = "substance_transport";
        tracerCount = script.tracerCount;
        tracers = script.tracerCount > 0 ? Address<TracerSettings>(storage_, 0) : nullptr;
        journal.Label(Address<TracerSettings>(storage_, 0), "tracer_table", "tracer_ini_class");
    }
    ~FakeTracerSettings() override { rec_.Deleted(); }
    void SetInitialized(int flag) override
    {
        rec_.Call("SetInitialized", flag);
        TracerSettingsContract::SetInitialized(flag);
    }
    void DeleteModule() override
    {
        rec_.Call("DeleteModule");
        TracerSettingsContract::DeleteModule();
    }

private:
    Recorder rec_;
    std::array<std::byte, 64> storage_{};
};

}  // namespace fakes
