// What the application calls of the precipitation correction (precicorrclass,
// meteo/precicorr.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "frame/modelobject.h"

class PrecipitationCorrectionContract : public modelobject {
public:
    using modelobject::modelobject;

    // [m] upper elevation of a refitted regression.
    virtual void SetMaxElevation(double elevation) = 0;
    virtual void CorrectStationValues() = 0;
    virtual void CorrectGrid() = 0;

    // The correction works on grids (an input comes as grids).
    bool IsGridMode() const { return gridMode; }

protected:
    bool gridMode = false;
};
