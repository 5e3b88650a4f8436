// What the contracts of all sub-models share.
//
// The application reaches each sub-model through a contract: one abstract
// class per sub-model class, in <folder>/<name>_contract.h beside the class,
// holding the operations and fields the application uses of it, nothing
// more. The real class (or, until its
// subsystem is built, a placeholder under the real name in the subsystem's
// folder) derives from its contract; the model factory creates it, the
// application holds it only through the contract. The base part stays
// reachable: a contract derives from teilmodellklasse (through
// SubModelContract) or, for the interpolators, the precipitation correction
// and the tracer settings, from modelobject.
//
//   contract (file)                  real class                  module / section
//   MeteoInterpolatorContract        meteointerpol               the input's name
//   PrecipitationCorrectionContract  precicorrclass              precipitation_correction
//   RegionalSuperpositionContract    RegionalSuperposition       RegionalSuperposition
//   RadiationCorrectionContract      expokorrklasse              radiation_correction
//   EvapotranspirationContract       verdunstungsmodellklasse    evapotranspiration
//   InterceptionContract             interzeptionsmodellklasse   interception_model
//   IrrigationContract               irrigationclass             irrigation
//   SnowModelContract                schneemodellklasse          snow_model
//   UnsaturatedZoneContract          unsatzonmodellklasse        unsatzon_model
//   SiltingUpContract                siltingupclass              SiltingUpModel
//   SurfaceRoutingContract           surfaceroutingclass         SurfaceRoutingModel
//   GroundwaterContract              gwflowclass                 groundwater_flow
//   RoutingContract                  abflussmodellklasse         routing_model
//   SpecialOutputContract            SpecialOutputClass          special_output
//   DataAssimilationContract         data_assimilation           data_assimilation
//   TracerSettingsContract           tracer_ini_class            substance_transport
//
// Conventions of every contract:
// - "none" is a null pointer or an empty optional. A module that is off
//   answers none for its grids, arrays, tables, file names and zone ranking,
//   0 for its method and false for its flags, and its per-step operations
//   do nothing.
// - Per-step operations take the step's date; sub-step numbers count from 1
//   inside the sub-step loop and are 0 outside it.
// - Grids are double** row tables (rows 1..nrows, columns 1..ncols); runoff
//   arrays are indexed tracer (0 = water), then subbasin index.
// - The release operations (DeleteModule and the like) are called only by
//   the end of the run; destructors only free memory.
// - The lifecycle operations (frame/module_lifecycle.h) are mapped onto the
//   contract's own flush and release in the contract, one line each, so that
//   the drivers walk their lists without naming a module's operation.
#pragma once

#include <string>
#include <vector>

#include "frame/model_settings.h"
#include "frame/teilmod.h"

// What data assimilation reads and sets of a reservoir of the routing model
// (routing/reservoir.h, SP_class): its code, its stored volume [m3] and
// level W [m], and the conversions of a lake's level-volume table. For a
// reservoir that is no lake the conversions give 0 and SetLakeVolume
// floods nothing.
class ReservoirContract {
public:
    virtual ~ReservoirContract() = default;
    virtual int Code() const = 0;
    virtual bool IsLake() const = 0;
    virtual double StoredVolume() const = 0;
    virtual double Level() const = 0;
    // [m] from [m3] and back; 0 for a reservoir that is no lake.
    virtual double LevelFromVolume(double volume) const = 0;
    virtual double VolumeFromLevel(double level) const = 0;
    // Puts `volume` onto a lake's cells; the number of flooded cells.
    virtual int SetLakeVolume(double volume) = 0;
    // Whether VolumeFromLevel has a water-level/volume table to work on.
    virtual bool HasLevelVolumeTable() const = 0;
    // Sets the stored volume [m3] and the level [m] as observed.
    virtual void SetStoredVolumeAndLevel(double volume, double level) = 0;
};

// The routing model's reservoirs, in stretch order; owned by the
// application, the reservoirs by the routing model.
using ReservoirList = std::vector<ReservoirContract*>;

// The tables of a zone grid's ranking as the sub-models are handed them,
// owned elsewhere (the settings' or the unsaturated zone's): code-to-index
// table, ZoneRecord table (1-based), number of zones, highest zone code.
// None: no code table.
struct ZoneRankingView {
    int* zoneCodes = nullptr;
    ZoneRecord* zoneRecords = nullptr;
    int zoneCount = 0;
    int highestZoneCode = 0;

    bool Exists() const { return zoneCodes != nullptr; }
    static ZoneRankingView Of(const ModelSettings& settings)
    {
        return {settings.zoneCodes, settings.zoneRecords, settings.zoneCount, settings.highestZoneCode};
    }
};

// The settings with another zone ranking in place of theirs.
ModelSettings WithZoneRanking(const ModelSettings& settings, const ZoneRankingView& ranking);

// What the sub-model contracts share beyond teilmodellklasse (whose tracer
// bookkeeping, InitTracers and FreeTracers, every sub-model exposes).
class SubModelContract : public teilmodellklasse {
public:
    using teilmodellklasse::teilmodellklasse;

    // Every sub-model frees its tracers when a driver's list names it.
    void ReleaseTracers() override { FreeTracers(); }

protected:
    // For a sub-model whose subsystem is not built yet: keeps the module name
    // (also when no section was read) and stops the start-up with "module
    // <name> is not available in this build" (999) when it is switched on.
    void StopIfSwitchedOn(const std::string& name);
};

