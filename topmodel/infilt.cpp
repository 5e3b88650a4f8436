#include "topmodel/infilt.h"

#include "frame/control_file.h"

infiltrationsmodellklasse::infiltrationsmodellklasse(const ModelSettings& common, const std::string& name)
    : bodenmodellklasse(common)
{
    if (!IsActive()) return;
    try {
        // A handle of its own: the soil model closed its file.
        ControlFile file;
        file.Open(log, controlFileName);
        file.SeekSection(log, "[" + name + "]", SectionLookup::Required);
        int infiltrationSwitch = 0;
        std::string rest;
        file.ReadValue(log, "%d", infiltrationSwitch, "flow control parameter for ", name, rest);
        file.Close(log);
        if (infiltrationSwitch != 0) NotAvailable(name);
    } catch (...) {
        // The base's grids must not stay in the table of a failed object.
        Release();
        throw;
    }
}
