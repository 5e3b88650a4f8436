#include "meteo/meteoint.h"

meteointerpol::meteointerpol(const ModelSettings& common, double /*minToIntEnd*/, const std::string& inputName,
                             int /*gridIndex*/)
    : MeteoInterpolatorContract(common)
{
    moduleName = inputName;
    NotAvailable(inputName);
}

void meteointerpol::GetActualDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month, int64_t& year)
{
    minute = hour = day = month = year = kNoDate;
}
