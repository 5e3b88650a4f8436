// BasinTracerMass: each tracer's mass file for the whole basin, so that a
// hydrologist can check that the model neither makes nor loses tracer.
// At the end of every model step the application asks every sub-model that
// carries tracers for its report (teilmodellklasse::ReportTracerMass) and
// writes one row per tracer:
//   entered, left, evaporated, decayed   summed over the sub-models, since
//                                        the step before
//   held                                 summed over the sub-models, now
//   <part>_received, <part>_given, <part>_held   per sub-model
// "<path><tracer>basin_mass.txt" (frame/tracer_mass_file.h). From the end
// of the first step on, over the steps of the routing, the rows close:
// held now - held before = entered - left - evaporated - decayed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/subbasin_runoff.h"
#include "frame/submodel_contracts.h"
#include "frame/teilmod.h"
#include "frame/tracer_mass_file.h"
#include "frame/tracers.h"

class DiagStream;

class BasinTracerMass {
public:
    // A sub-model and the short name of its columns.
    struct Part {
        std::string name;
        teilmodellklasse* model = nullptr;
    };

    // A file per tracer 1..count of `settings`; parts without a model are
    // left out.
    void Create(DiagStream* log, const std::optional<std::string>& directory, const TracerSettings* settings,
                int count, bool minuteColumn, const std::vector<Part>& parts);
    bool IsActive() const { return !files_.empty(); }
    // The mass files (frame/run_file_registry.h).
    void RegisterFiles(RunFileRegistry& files) const;
    // Without routing the runoff the subbasins hand on (the record's total)
    // leaves the basin: booked as left, and received by the "rivers" part.
    void SetUnroutedRunoff(const SubbasinRunoff* record, const ZoneRankingView& zones);
    // Before the first step, after the start-up: every part takes what its
    // stores hold as the start of its first report
    // (teilmodellklasse::StartTracerMass).
    void Start();
    // Every tracer's row of the step that ended at `date`.
    void Book(const ModelDate& date);
    void Flush(DiagStream* log);

private:
    double UnroutedMass(int tracer) const;

    std::vector<Part> parts_;
    const SubbasinRunoff* unrouted_ = nullptr;
    ZoneRankingView zones_;
    std::vector<TracerMassFile> files_;  // tracer t at t - 1
    std::vector<double> row_;
};
