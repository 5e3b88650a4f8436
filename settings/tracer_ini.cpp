#include "settings/tracer_ini.h"

tracer_ini_class::tracer_ini_class(const ModelSettings& common, int& tracerCount, TracerSettings*& tracers)
    : TracerSettingsContract(common)
{
    moduleName = "tracer_ini";
    SeekSection("[substance_transport]", SectionLookup::Required);
    int count = 0;
    ReadValue("%d", count, " number of tracers in ");
    CloseControlFile();
    if (count > 0) NotAvailable("substance_transport");
    tracerCount = 0;
    tracers = nullptr;
}
