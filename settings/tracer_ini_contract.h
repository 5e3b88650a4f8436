// What the application calls of the tracer settings (tracer_ini_class,
// settings/tracer_ini.h).
// The contract conventions are those of frame/submodel_contracts.h.
#pragma once

#include "frame/modelobject.h"

// "[substance_transport]": the tracer count and the TracerSettings records,
// handed out by the constructor; the object keeps the records until its
// DeleteModule.
class TracerSettingsContract : public modelobject {
public:
    using modelobject::modelobject;
};
