// The lifecycle operations every model object answers, and the one walker
// that calls one of them on a list of objects in the list's order.
//
// Each driver declares, per operation, the order of its modules once, as a
// list (app/doravaro_end.cpp, app/modappli_end.cpp); the lists of the two
// programs and of the two menus differ on purpose. A module maps an
// operation to what it has: snow's flush closes its statistics, the
// unsaturated zone's release finishes its model and writes its state
// section, and so on; these mappings live in the contract headers
// (<folder>/<name>_contract.h) and, for the settings, in
// app/settings_facade.h.
//
//   operation           when                                    default
//   EndAtDate           Ctrl-C "cancel with next interval", and  SetEndDate
//                       inputs that end before the end date
//   FlushAtEndOfRun     end of a run whose start-up finished     nothing
//   FlushAndGoOn        Ctrl-C "flush buffers and go on"         FlushAtEndOfRun
//   MarkUninitialised   end of a run whose start-up failed       SetInitialized(0)
//   ReleaseTracers      end of the run                           nothing
//   ReleaseAtEndOfRun   end of the run, with the state-file      DeleteModule
//                       flag (ReleaseContext)
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "frame/model_date.h"
#include "frame/model_error.h"

// What the releases of one end of the run hand on: whether a module released
// before wrote the state file (the next one appends), and the first failure
// of a state section, raised once every module is released.
struct ReleaseContext {
    bool stateFileWritten = false;
    // orvanvco64 counts routing as the state file's writer only when it is
    // initialised too; orvanvzo64 when it is switched on.
    bool writerMustBeInitialised = false;
    std::optional<ModelError> stateFailure;

    // Runs a state writer's release; a ModelError it throws is kept (the
    // first one) instead of stopping the other releases.
    template <typename Release>
    void KeepFailure(Release&& release)
    {
        try {
            release();
        } catch (const ModelError& e) {
            if (!stateFailure) stateFailure = e;
        }
    }
};

class ModuleLifecycle {
public:
    virtual ~ModuleLifecycle() = default;

    virtual void EndAtDate(const ModelDate& date) = 0;
    virtual void FlushAtEndOfRun() {}
    virtual void FlushAndGoOn() { FlushAtEndOfRun(); }
    virtual void MarkUninitialised() = 0;
    virtual void ReleaseTracers() {}
    virtual void ReleaseAtEndOfRun(ReleaseContext& context) = 0;
};

enum class LifecycleStep { EndDate, FlushAtEndOfRun, FlushAndGoOn, MarkUninitialised, ReleaseTracers, Release };

// The modules of one operation in the order of their calls; objects that do
// not exist (null) are left out.
class LifecycleList {
public:
    LifecycleList() = default;
    LifecycleList(std::initializer_list<ModuleLifecycle*> modules)
    {
        for (ModuleLifecycle* module : modules) Add(module);
    }
    LifecycleList& Add(ModuleLifecycle* module)
    {
        if (module != nullptr) modules.push_back(module);
        return *this;
    }
    // Entries [first, end) of a list of objects (entry 0 of the interpolators
    // is unused), or (reversed) from end - 1 down to first.
    template <typename T>
    LifecycleList& AddRange(const std::vector<std::unique_ptr<T>>& objects, size_t first, size_t end,
                            bool reversed = false)
    {
        end = end < objects.size() ? end : objects.size();
        for (size_t k = first; k < end; ++k) Add(objects[reversed ? end - 1 - (k - first) : k].get());
        return *this;
    }
    LifecycleList& Append(const LifecycleList& other)
    {
        modules.insert(modules.end(), other.modules.begin(), other.modules.end());
        return *this;
    }
    const std::vector<ModuleLifecycle*>& Modules() const { return modules; }

private:
    std::vector<ModuleLifecycle*> modules;
};

// Calls `step` on every module of `list` in order. EndDate takes `date`;
// Release takes `context` (a new one when null) and, after the last module,
// raises the state section's failure it kept.
void WalkLifecycle(const LifecycleList& list, LifecycleStep step, const ModelDate& date = {},
                   ReleaseContext* context = nullptr);
