// SurfaceStateSection: the section "[SurfaceRoutingModel]" of the state
// file, a component of surfaceroutingclass. It holds the file name handed
// over and reads and writes the flow-time zones and linear storages of
// SurfaceFlowTimeZones.
//
// Read with read modes other than 0, 2, 4 from the initial-state directory;
// written at the release into the output directory, "a" when appending, else
// "w": subbasins, tracers, per tracer and subbasin "i maxzeit", zone rows of
// QD and QI and both storages in "%.17g", an empty line. A missing file or
// section: WARNING, cold start; a stored value unlike the current one, or a
// zone value or storage not finite or below 0: 71; opening, writing,
// closing the file: 26, 18, 27.
#pragma once

#include <optional>
#include <string>

#include "lateral/surface_flow_time_zones.h"

class modelobject;

class SurfaceStateSection {
public:
    // What the section needs of its model.
    struct Owner {
        modelobject& model;  // for the write error (18)
        DiagStream* log = nullptr;
        const std::string& sectionHeader;
        int subbasins = 0;
    };

    void SetFile(const std::string& name) { file_ = name; }
    bool HasFile() const { return !file_.empty(); }
    // Reads the zones and storages from the file in `directory`; a missing
    // file or section leaves them as they are.
    void Read(const Owner& owner, const std::optional<std::string>& directory, SurfaceFlowTimeZones& zones) const;
    // Writes the section into the file in `directory`.
    void Write(const Owner& owner, const std::optional<std::string>& directory, const SurfaceFlowTimeZones& zones,
               bool append) const;

private:
    std::string file_;  // as handed over; empty: none
};
