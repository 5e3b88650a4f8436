// precicorrclass: correction of measured precipitation for the catch error
// of the gauges (module precipitation_correction).
//
// Control-file section "[precipitation_correction]" (required):
//   1   do_it: 0 = no correction
//   ... threshold temperature and the rain and snow coefficients, read by
//       the real class
//
// Placeholder until the interpolation subsystem is built: it reads "do_it"
// (routing-only mode corrects nothing whatever it says). With 0 the
// correction stays off and does nothing; otherwise the start-up stops with
// "FATAL: module precipitation_correction is not available in this build"
// (999). Errors: 28 (control file), 17 (section or value missing), 11.
#pragma once

#include <string>
#include <vector>

#include "meteo/meteoint_contract.h"
#include "meteo/precicorr_contract.h"

class precicorrclass : public PrecipitationCorrectionContract {
public:
    // The application's interpolators and input names (entry 0 unused).
    precicorrclass(const ModelSettings& common, const InterpolatorList& interpolators,
                   const std::vector<std::string>& inputNames, int inputCount);

    void SetMaxElevation(double /*elevation*/) override {}
    void CorrectStationValues() override {}
    void CorrectGrid() override {}

    int GetSwitch() const { return doIt; }

private:
    int doIt = 0;
};
