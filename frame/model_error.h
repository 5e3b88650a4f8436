// The one way the model fails: log one FATAL entry, throw one ModelError.
// main catches it, logs the two top-level entries and ends the process with
// the code (see app/program_entry.h).
#pragma once

#include "frame/diag_stream.h"

struct ModelError {
    int code;
};

// Writes "FATAL: " + pieces + "[end-entry]" as one entry and throws the code.
template <typename... Pieces>
[[noreturn]] void fatal(DiagStream& log, int code, const Pieces&... pieces)
{
    log << "FATAL: ";
    ((log << pieces), ...);
    log << kEndEntry;
    throw ModelError{code};
}

// The same for a log that may be null (objects built without one, tests):
// the FATAL entry when there is a log, the code thrown in any case.
template <typename... Pieces>
[[noreturn]] void fatal(DiagStream* log, int code, const Pieces&... pieces)
{
    if (log != nullptr) fatal(*log, code, pieces...);
    throw ModelError{code};
}

// The same with another prefix, for entries that name themselves "ERROR: "
// and still end the run.
template <typename... Pieces>
[[noreturn]] void fatalWithPrefix(DiagStream& log, const char* prefix, int code, const Pieces&... pieces)
{
    log << prefix;
    ((log << pieces), ...);
    log << kEndEntry;
    throw ModelError{code};
}
