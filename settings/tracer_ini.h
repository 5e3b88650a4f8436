// tracer_ini_class: the tracer settings of "[substance_transport]" (module
// name "tracer_ini").
//
// Control-file section "[substance_transport]" (required in every control
// file):
//   1   the number of tracers (decimal)
//   ... one definition line per tracer, read by the real class
//
// Placeholder until the tracer settings are built: it reads the number of
// tracers. With 0 (or less) the run carries no tracers: count 0 and no
// records. With tracers the start-up stops with "FATAL: module
// substance_transport is not available in this build" (999).
// Errors: 28 (control file), 17 (section or count missing), 11.
#pragma once

#include "frame/submodel_contracts.h"

class tracer_ini_class : public TracerSettingsContract {
public:
    // Sets the count and the records on success.
    tracer_ini_class(const ModelSettings& common, int& tracerCount, TracerSettings*& tracers);
};
