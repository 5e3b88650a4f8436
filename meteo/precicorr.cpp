#include "meteo/precicorr.h"

precicorrclass::precicorrclass(const ModelSettings& common, const InterpolatorList& /*interpolators*/,
                               const std::vector<std::string>& /*inputNames*/, int /*inputCount*/)
    : PrecipitationCorrectionContract(common)
{
    moduleName = "precipitation_correction";
    SeekSection("[" + moduleName + "]", SectionLookup::Required);
    ReadValue("%d", doIt, "do_it fuer ");
    CloseControlFile();
    if (common.routingOnly) doIt = 0;
    if (doIt != 0) NotAvailable(moduleName);
}
