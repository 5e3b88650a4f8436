/*
 * Creates the model objects and hands them out as owning pointers to their contracts, so the
 * application does not depend on the concrete classes. Nearly all creators pass a lambda to
 * Construct, which runs it at once and turns an exception into an error code and a null pointer.
 * The settings object and the regional superposition bypass Construct: the first leaves error
 * reporting to CreateSettingsObject, the second lets exceptions through to the caller. Surface
 * routing, irrigation and groundwater get settings in which the given zone ranking has been put in
 * place of the common one.
 */
#include "app/model_factory.h"

#include <exception>
#include <utility>

#include "evapo/etpetr.h"
#include "evapo/expokorr.h"
#include "evapo/interzep.h"
#include "evapo/irrigate.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "lateral/gwflow.h"
#include "lateral/siltingup.h"
#include "lateral/surfrout.h"
#include "meteo/meteoint.h"
#include "meteo/precicorr.h"
#include "meteo/regsuper.h"
#include "output/dataassim.h"
#include "output/special_output.h"
#include "routing/abfluss.h"
#include "settings/tracer_ini.h"
#include "snow/snowmod.h"
#include "topmodel/infilt.h"
#include "unsatzone/unsatzon.h"

namespace {

// Runs a constructor that raises its errors and reports them through the
// out-parameter instead, as the constructors of the model objects do: the
// code of a ModelError, 103 for anything else.
template <typename Make>
auto Construct(int& error, Make&& make) -> decltype(make())
{
    // Cleared first, so that a code left from an earlier creation is not taken for a failure of
    // this one.
    error = 0;
    try {
        return std::forward<Make>(make)();
    } catch (const ModelError& failure) {
        // The module's own code is handed on unchanged, so the caller can still tell which error
        // stopped the start-up.
        error = failure.code;
    } catch (...) {
        // Failed allocations end up here too: a std::bad_alloc from make_unique is reported under
        // the same code as any other foreign exception.
        error = err::kForeignException;
    }
    // Reached only after a failure. The half-built object needs no clean-up here, because C++
    // destroys its finished members and frees its memory while the exception unwinds.
    return nullptr;
}

}  // namespace

// Passes `error` straight to CreateSettingsObject without Construct around it, so an exception
// thrown there would reach the caller as it is.
std::unique_ptr<SettingsFacade> ProductionModelFactory::CreateSettings(int& error, DiagStream& log,
                                                                       const std::string& controlFile,
                                                                       StatisticsRegistryEntry* registry,
                                                                       int capacity, int variant, GridTable* table)
{
    return CreateSettingsObject(error, log, controlFile, registry, capacity, variant, table);
}

std::unique_ptr<MeteoInterpolatorContract> ProductionModelFactory::CreateMeteoInterpolator(
    int& error, const ModelSettings& common, double minToIntEnd, const std::string& inputName, int gridIndex)
{
    // The lambda captures by reference, which is sound because Construct calls it before
    // returning. Its stated return type makes the result a contract pointer; the other creators
    // follow the same pattern.
    return Construct(error, [&]() -> std::unique_ptr<MeteoInterpolatorContract> {
        return std::make_unique<meteointerpol>(common, minToIntEnd, inputName, gridIndex);
    });
}

std::unique_ptr<TracerSettingsContract> ProductionModelFactory::CreateTracerSettings(int& error,
                                                                                     const ModelSettings& common,
                                                                                     int& tracerCount,
                                                                                     TracerSettings*& tracers)
{
    // The constructor reports its own failure through `error`.
    return Construct(error, [&]() -> std::unique_ptr<TracerSettingsContract> {
        // A local code is used because this constructor reports failure through a parameter and
        // may return normally all the same. Given `error` directly, a failed construction would
        // come back as a non-null object.
        int own = 0;
        auto object = std::make_unique<tracer_ini_class>(own, common, tracerCount, tracers);
        // Turns the reported code into an exception. With own = 7 the object is destroyed on the
        // way out, and Construct sets error to 7 and returns null.
        if (own != 0) throw ModelError{own};
        // Moves the pointer into the contract type of the lambda; tracerCount and tracers are
        // references to the caller's variables, so what the constructor sets there arrives
        // directly.
        return object;
    });
}

// Has no error parameter, so the caller must be ready to catch a ModelError or any other exception
// from the constructor.
std::unique_ptr<RegionalSuperpositionContract> ProductionModelFactory::CreateRegionalSuperposition(
    const ModelSettings& common, const std::string& moduleName)
{
    return std::make_unique<RegionalSuperposition>(common, moduleName);
}

// Takes the interpolator list itself, so the interpolators have to be created before this object.
std::unique_ptr<PrecipitationCorrectionContract> ProductionModelFactory::CreatePrecipitationCorrection(
    int& error, const ModelSettings& common, const InterpolatorList& interpolators,
    const std::vector<std::string>& inputNames, int inputCount)
{
    return Construct(error, [&]() -> std::unique_ptr<PrecipitationCorrectionContract> {
        return std::make_unique<precicorrclass>(common, interpolators, inputNames, inputCount);
    });
}

// Needs only the model-wide values and the module name, as do evapotranspiration, snow,
// interception, silting up and the soil model; their signatures ask for no other module object.
std::unique_ptr<RadiationCorrectionContract> ProductionModelFactory::CreateRadiationCorrection(
    int& error, const ModelSettings& common, const std::string& moduleName)
{
    return Construct(error, [&]() -> std::unique_ptr<RadiationCorrectionContract> {
        return std::make_unique<expokorrklasse>(common, moduleName);
    });
}

std::unique_ptr<EvapotranspirationContract> ProductionModelFactory::CreateEvapotranspiration(
    int& error, const ModelSettings& common, const std::string& moduleName)
{
    return Construct(error, [&]() -> std::unique_ptr<EvapotranspirationContract> {
        return std::make_unique<verdunstungsmodellklasse>(common, moduleName);
    });
}

std::unique_ptr<SnowModelContract> ProductionModelFactory::CreateSnowModel(int& error, const ModelSettings& common,
                                                                           const std::string& moduleName)
{
    return Construct(error, [&]() -> std::unique_ptr<SnowModelContract> {
        return std::make_unique<schneemodellklasse>(common, moduleName);
    });
}

std::unique_ptr<InterceptionContract> ProductionModelFactory::CreateInterception(int& error,
                                                                                 const ModelSettings& common,
                                                                                 const std::string& moduleName)
{
    return Construct(error, [&]() -> std::unique_ptr<InterceptionContract> {
        return std::make_unique<interzeptionsmodellklasse>(common, moduleName);
    });
}

std::unique_ptr<SiltingUpContract> ProductionModelFactory::CreateSiltingUp(int& error, const ModelSettings& common,
                                                                           const std::string& moduleName)
{
    return Construct(error, [&]() -> std::unique_ptr<SiltingUpContract> {
        return std::make_unique<siltingupclass>(common, moduleName);
    });
}

// `links` is passed as a modifiable reference, so the constructor can change the caller's lists,
// and a failure part-way may leave such changes behind.
std::unique_ptr<UnsaturatedZoneContract> ProductionModelFactory::CreateUnsaturatedZone(int& error,
                                                                                       const ModelSettings& common,
                                                                                       const std::string& moduleName,
                                                                                       RiverLinkLists& links,
                                                                                       int subSteps)
{
    return Construct(error, [&]() -> std::unique_ptr<UnsaturatedZoneContract> {
        return std::make_unique<unsatzonmodellklasse>(common, moduleName, links, subSteps);
    });
}

std::unique_ptr<SurfaceRoutingContract> ProductionModelFactory::CreateSurfaceRouting(int& error,
                                                                                     const ModelSettings& common,
                                                                                     const std::string& moduleName,
                                                                                     const ZoneRankingView& ranking,
                                                                                     int subSteps)
{
    return Construct(error, [&]() -> std::unique_ptr<SurfaceRoutingContract> {
        // The ranking is applied for this constructor alone: `common` is const here, so the
        // caller's settings keep their own. As the call stands inside the lambda, an exception
        // from WithZoneRanking also ends as an error code.
        return std::make_unique<surfaceroutingclass>(WithZoneRanking(common, ranking), moduleName, subSteps);
    });
}

// Uses the zone ranking like surface routing and groundwater, but is given no number of sub-steps.
std::unique_ptr<IrrigationContract> ProductionModelFactory::CreateIrrigation(int& error, const ModelSettings& common,
                                                                             const std::string& moduleName,
                                                                             const ZoneRankingView& ranking)
{
    return Construct(error, [&]() -> std::unique_ptr<IrrigationContract> {
        return std::make_unique<irrigationclass>(WithZoneRanking(common, ranking), moduleName);
    });
}

// Takes its ranking as a separate argument, so the caller can give groundwater another one than
// surface routing or irrigation.
std::unique_ptr<GroundwaterContract> ProductionModelFactory::CreateGroundwater(int& error,
                                                                               const ModelSettings& common,
                                                                               const std::string& moduleName,
                                                                               const ZoneRankingView& ranking,
                                                                               int subSteps)
{
    return Construct(error, [&]() -> std::unique_ptr<GroundwaterContract> {
        return std::make_unique<gwflowclass>(WithZoneRanking(common, ranking), moduleName, subSteps);
    });
}

// Whatever routing needs beyond the common values comes bundled in `construction`, so a new input
// can be added there without changing this signature.
std::unique_ptr<RoutingContract> ProductionModelFactory::CreateRouting(int& error, const ModelSettings& common,
                                                                       const std::string& moduleName,
                                                                       const RoutingConstruction& construction)
{
    return Construct(error, [&]() -> std::unique_ptr<RoutingContract> {
        return std::make_unique<abflussmodellklasse>(common, moduleName, construction);
    });
}

std::unique_ptr<SpecialOutputContract> ProductionModelFactory::CreateSpecialOutput(int& error,
                                                                                   const ModelSettings& common,
                                                                                   const std::string& moduleName,
                                                                                   int subSteps)
{
    return Construct(error, [&]() -> std::unique_ptr<SpecialOutputContract> {
        return std::make_unique<SpecialOutputClass>(common, moduleName, subSteps);
    });
}

// The reservoirs and discharge statistics belong to the routing side, so routing has to be set up
// first. They are passed as a reference and a plain pointer, and the factory takes no ownership of
// either.
std::unique_ptr<DataAssimilationContract> ProductionModelFactory::CreateDataAssimilation(
    int& error, const ModelSettings& common, const std::string& moduleName, const ModelDate& start,
    ReservoirList& reservoirs, routstatistic* dischargeStatistics, int subSteps)
{
    return Construct(error, [&]() -> std::unique_ptr<DataAssimilationContract> {
        return std::make_unique<data_assimilation>(common, moduleName, start, reservoirs, dischargeStatistics,
                                                   subSteps);
    });
}

// Behind the contract stands infiltrationsmodellklasse. ModellApplication::ObservedSoil casts the
// soil object to bodenmodellklasse, so replacing this class with one not derived from that type
// would make observers receive null.
std::unique_ptr<SoilModelContract> ProductionModelFactory::CreateSoilModel(int& error, const ModelSettings& common,
                                                                         const std::string& moduleName)
{
    return Construct(error, [&]() -> std::unique_ptr<SoilModelContract> {
        return std::make_unique<infiltrationsmodellklasse>(common, moduleName);
    });
}
