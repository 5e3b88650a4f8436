/*
 * Walks the module list once and hands the first switched-on module whose interval differs from
 * the model step to fatal(). Null entries and modules with switch 0 are passed over unchecked.
 */
#include "app/module_intervals.h"

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/teilmod.h"

void RequireModelStepIntervals(DiagStream& log, const std::string& controlFile,
                               std::span<teilmodellklasse* const> modules, int modelStep,
                               const std::string& stepSection)
{
    for (teilmodellklasse* module : modules) {
        if (module == nullptr || module->GetModuleSwitch() == 0) continue;
        // Compared as numbers: "60" and "60.0" are the same interval.
        const double interval = module->TimeIntervalMinutes();
        // The int step converts to double exactly, so no tolerance is needed: 60.0 against 60
        // passes, 60.5 against 60 is reported.
        if (interval == static_cast<double>(modelStep)) continue;
        fatal(log, err::kTimeStepTooShort, "in [", module->GetModuleName(), "] of control file \"", controlFile,
              "\": the time interval of ", interval, " min differs from the model time step of ", modelStep,
              " min (the time interval of [", stepSection,
              "]); every module runs once per model step, so its time interval must be that step");
    }
}
