#include "meteo/precicorr.h"

#include "frame/grid_names.h"

precicorrclass::precicorrclass(const ModelSettings& common, const InterpolatorList& /*interpolators*/,
                               const std::vector<std::string>& /*inputNames*/, int /*inputCount*/)
    : PrecipitationCorrectionContract(common)
{
    moduleName = modulename::kPrecipitationCorrection;
    SeekSection("[" + moduleName + "]", SectionLookup::Required);
    ReadValue("%d", doIt, "do_it fuer ");
    CloseControlFile();
    if (common.routingOnly) doIt = 0;
    if (doIt != 0) NotAvailable(moduleName);
}
