/*
 * Placeholder behaviour of the driver: init reports kNotAvailable through fatal, run returns
 * CtrlCState without stepping, ClearMemory does nothing.
 */
#include "frame/doravaro.h"

#include "frame/error_codes.h"
#include "frame/model_error.h"

void ModellApplication::init(DiagStream& log, int, char**, int)
{
    fatal(log, err::kNotAvailable, "module ModellApplication is not available in this build");
}

int ModellApplication::run() { return CtrlCState.load(); }

void ModellApplication::ClearMemory() {}
