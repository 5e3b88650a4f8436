/*
 * Turns one lifecycle step into the matching virtual call on each listed module, with one release
 * context shared by the whole walk.
 */
#include "frame/module_lifecycle.h"

void WalkLifecycle(const LifecycleList& list, LifecycleStep step, const ModelDate& date, ReleaseContext* context)
{
    ReleaseContext own;
    // A caller's context carries its flags and any kept failure across several walks.
    ReleaseContext& release = context != nullptr ? *context : own;
    for (ModuleLifecycle* module : list.Modules()) {
        switch (step) {
            case LifecycleStep::EndDate: module->EndAtDate(date); break;
            case LifecycleStep::FlushAtEndOfRun: module->FlushAtEndOfRun(); break;
            case LifecycleStep::FlushAndGoOn: module->FlushAndGoOn(); break;
            case LifecycleStep::MarkUninitialised: module->MarkUninitialised(); break;
            case LifecycleStep::ReleaseTracers: module->ReleaseTracers(); break;
            case LifecycleStep::Release: module->ReleaseAtEndOfRun(release); break;
        }
    }
    if (step == LifecycleStep::Release && release.stateFailure) {
        // Copied first because reset() destroys the stored error; the reset keeps a later walk
        // with the same context from throwing it again.
        const ModelError failure = *release.stateFailure;
        release.stateFailure.reset();
        throw failure;
    }
}
