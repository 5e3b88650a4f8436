// The recording fake of the tracer settings.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
        // Real records (entries 1..count): the application reads their
        // names and paths for the basin's mass files, which go to a folder
        // of this process in the working folder, removed with the fake. A
        // program cancelled at once ends without destructors; its folder
        // then goes with the test's temporary working folder.
        folder_ = std::filesystem::current_path() / ("orvan_fake_tracers_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        table_.assign(static_cast<size_t>(std::max(script.tracerCount, 0)) + 1, TracerSettings{});
        for (size_t t = 1; t < table_.size(); ++t) {
            table_[t].name = "fk" + std::to_string(t);
            table_[t].path = folder_.string() + "/";
            table_[t].statext = "sta";
        }
        tracers = script.tracerCount > 0 ? table_.data() : nullptr;
        journal.Label(table_.data(), "tracer_table", "tracer_ini_class");
    }
    ~FakeTracerSettings() override
    {
        rec_.Deleted();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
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
    std::vector<TracerSettings> table_;
    std::filesystem::path folder_;
};

}  // namespace fakes
