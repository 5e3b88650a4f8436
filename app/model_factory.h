// ModelFactory: the one place where the model objects of a control file are
// created. The application (app/doravaro.h) asks it for each object in the
// fixed order of its start-up and knows the objects only through their
// contracts (<folder>/<name>_contract.h, app/settings_facade.h).
//
// ProductionModelFactory creates the real classes, or, for a sub-model whose
// subsystem is not built yet, its placeholder under the real class name: a
// placeholder reads its section head like the real class, stays inactive
// when switched off and stops the start-up with "FATAL: module <name> is not
// available in this build" (999) when switched on. When a subsystem is
// built, its class replaces the placeholder and this factory stays as it is.
//
// Every Create* gets the model-wide values of the settings (`common`, which
// also carries the log, the statistics registry and its capacity, the
// preprocessed control-file name, the routing-only flag, the spin-up switch
// and the HRU list) and the module name, plus what the object needs beyond
// them. Failure: a non-zero code in `error` (the object's FATAL entry is
// already logged), or, where there is no `error`, the code thrown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/settings_facade.h"
#include "evapo/etpetr_contract.h"
#include "evapo/expokorr_contract.h"
#include "evapo/interzep_contract.h"
#include "evapo/irrigate_contract.h"
#include "frame/model_settings.h"
#include "frame/submodel_contracts.h"
#include "lateral/gwflow_contract.h"
#include "lateral/siltingup_contract.h"
#include "lateral/surfrout_contract.h"
#include "meteo/meteoint_contract.h"
#include "meteo/precicorr_contract.h"
#include "meteo/regsuper_contract.h"
#include "output/dataassim_contract.h"
#include "output/special_output_contract.h"
#include "routing/abfluss_contract.h"
#include "settings/tracer_ini_contract.h"
#include "snow/snowmod_contract.h"
#include "topmodel/bodenmod_contract.h"
#include "unsatzone/unsatzon_contract.h"

class DiagStream;
class GridTable;

class ModelFactory {
public:
    virtual ~ModelFactory() = default;

    // The settings object of `controlFile`; variant 2 for orvanvzo64.
    virtual std::unique_ptr<SettingsFacade> CreateSettings(int& error, DiagStream& log, const std::string& controlFile,
                                                           StatisticsRegistryEntry* registry, int capacity,
                                                           int variant, GridTable* table) = 0;
    // One interpolator; its result grid goes into grid-table entry
    // `gridIndex`. minToIntEnd [min].
    virtual std::unique_ptr<MeteoInterpolatorContract> CreateMeteoInterpolator(int& error, const ModelSettings& common,
                                                                               double minToIntEnd,
                                                                               const std::string& inputName,
                                                                               int gridIndex) = 0;
    // "[substance_transport]"; the count and the records are set on success.
    virtual std::unique_ptr<TracerSettingsContract> CreateTracerSettings(int& error, const ModelSettings& common,
                                                                         int& tracerCount,
                                                                         TracerSettings*& tracers) = 0;
    // Raises its own errors.
    virtual std::unique_ptr<RegionalSuperpositionContract> CreateRegionalSuperposition(
        const ModelSettings& common, const std::string& moduleName) = 0;
    // The interpolators and their names (entry 0 of both unused).
    virtual std::unique_ptr<PrecipitationCorrectionContract> CreatePrecipitationCorrection(
        int& error, const ModelSettings& common, const InterpolatorList& interpolators,
        const std::vector<std::string>& inputNames, int inputCount) = 0;
    virtual std::unique_ptr<RadiationCorrectionContract> CreateRadiationCorrection(int& error,
                                                                                   const ModelSettings& common,
                                                                                   const std::string& moduleName) = 0;
    virtual std::unique_ptr<EvapotranspirationContract> CreateEvapotranspiration(int& error,
                                                                                 const ModelSettings& common,
                                                                                 const std::string& moduleName) = 0;
    virtual std::unique_ptr<SnowModelContract> CreateSnowModel(int& error, const ModelSettings& common,
                                                               const std::string& moduleName) = 0;
    virtual std::unique_ptr<InterceptionContract> CreateInterception(int& error, const ModelSettings& common,
                                                                     const std::string& moduleName) = 0;
    virtual std::unique_ptr<SiltingUpContract> CreateSiltingUp(int& error, const ModelSettings& common,
                                                               const std::string& moduleName) = 0;
    virtual std::unique_ptr<UnsaturatedZoneContract> CreateUnsaturatedZone(int& error, const ModelSettings& common,
                                                                           const std::string& moduleName,
                                                                           RiverLinkLists& links, int subSteps) = 0;
    // `ranking` replaces the settings' zone ranking.
    virtual std::unique_ptr<SurfaceRoutingContract> CreateSurfaceRouting(int& error, const ModelSettings& common,
                                                                         const std::string& moduleName,
                                                                         const ZoneRankingView& ranking,
                                                                         int subSteps) = 0;
    // `ranking` replaces the settings' zone ranking.
    virtual std::unique_ptr<IrrigationContract> CreateIrrigation(int& error, const ModelSettings& common,
                                                                 const std::string& moduleName,
                                                                 const ZoneRankingView& ranking) = 0;
    virtual std::unique_ptr<GroundwaterContract> CreateGroundwater(int& error, const ModelSettings& common,
                                                                   const std::string& moduleName,
                                                                   const ZoneRankingView& ranking, int subSteps) = 0;
    virtual std::unique_ptr<RoutingContract> CreateRouting(int& error, const ModelSettings& common,
                                                           const std::string& moduleName,
                                                           const RoutingConstruction& construction) = 0;
    virtual std::unique_ptr<SpecialOutputContract> CreateSpecialOutput(int& error, const ModelSettings& common,
                                                                       const std::string& moduleName,
                                                                       int subSteps) = 0;
    // The reservoirs and the discharge statistics (or none) of the routing.
    virtual std::unique_ptr<DataAssimilationContract> CreateDataAssimilation(int& error, const ModelSettings& common,
                                                                             const std::string& moduleName,
                                                                             const ModelDate& start,
                                                                             ReservoirList& reservoirs,
                                                                             routstatistic* dischargeStatistics,
                                                                             int subSteps) = 0;
    // orvanvco64's soil model (infiltration on the soil model).
    virtual std::unique_ptr<SoilModelContract> CreateSoilModel(int& error, const ModelSettings& common,
                                                               const std::string& moduleName) = 0;
};

class ProductionModelFactory final : public ModelFactory {
public:
    std::unique_ptr<SettingsFacade> CreateSettings(int& error, DiagStream& log, const std::string& controlFile,
                                                   StatisticsRegistryEntry* registry, int capacity, int variant,
                                                   GridTable* table) override;
    std::unique_ptr<MeteoInterpolatorContract> CreateMeteoInterpolator(int& error, const ModelSettings& common,
                                                                       double minToIntEnd,
                                                                       const std::string& inputName,
                                                                       int gridIndex) override;
    std::unique_ptr<TracerSettingsContract> CreateTracerSettings(int& error, const ModelSettings& common,
                                                                 int& tracerCount, TracerSettings*& tracers) override;
    std::unique_ptr<RegionalSuperpositionContract> CreateRegionalSuperposition(const ModelSettings& common,
                                                                               const std::string& moduleName) override;
    std::unique_ptr<PrecipitationCorrectionContract> CreatePrecipitationCorrection(
        int& error, const ModelSettings& common, const InterpolatorList& interpolators,
        const std::vector<std::string>& inputNames, int inputCount) override;
    std::unique_ptr<RadiationCorrectionContract> CreateRadiationCorrection(int& error, const ModelSettings& common,
                                                                           const std::string& moduleName) override;
    std::unique_ptr<EvapotranspirationContract> CreateEvapotranspiration(int& error, const ModelSettings& common,
                                                                         const std::string& moduleName) override;
    std::unique_ptr<SnowModelContract> CreateSnowModel(int& error, const ModelSettings& common,
                                                       const std::string& moduleName) override;
    std::unique_ptr<InterceptionContract> CreateInterception(int& error, const ModelSettings& common,
                                                             const std::string& moduleName) override;
    std::unique_ptr<SiltingUpContract> CreateSiltingUp(int& error, const ModelSettings& common,
                                                       const std::string& moduleName) override;
    std::unique_ptr<UnsaturatedZoneContract> CreateUnsaturatedZone(int& error, const ModelSettings& common,
                                                                   const std::string& moduleName,
                                                                   RiverLinkLists& links, int subSteps) override;
    std::unique_ptr<SurfaceRoutingContract> CreateSurfaceRouting(int& error, const ModelSettings& common,
                                                                 const std::string& moduleName,
                                                                 const ZoneRankingView& ranking,
                                                                 int subSteps) override;
    std::unique_ptr<IrrigationContract> CreateIrrigation(int& error, const ModelSettings& common,
                                                         const std::string& moduleName,
                                                         const ZoneRankingView& ranking) override;
    std::unique_ptr<GroundwaterContract> CreateGroundwater(int& error, const ModelSettings& common,
                                                           const std::string& moduleName, const ZoneRankingView& ranking,
                                                           int subSteps) override;
    std::unique_ptr<RoutingContract> CreateRouting(int& error, const ModelSettings& common,
                                                   const std::string& moduleName,
                                                   const RoutingConstruction& construction) override;
    std::unique_ptr<SpecialOutputContract> CreateSpecialOutput(int& error, const ModelSettings& common,
                                                               const std::string& moduleName, int subSteps) override;
    std::unique_ptr<DataAssimilationContract> CreateDataAssimilation(int& error, const ModelSettings& common,
                                                                     const std::string& moduleName,
                                                                     const ModelDate& start, ReservoirList& reservoirs,
                                                                     routstatistic* dischargeStatistics,
                                                                     int subSteps) override;
    std::unique_ptr<SoilModelContract> CreateSoilModel(int& error, const ModelSettings& common,
                                                       const std::string& moduleName) override;
};
