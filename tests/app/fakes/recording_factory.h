// Recording fakes of the settings and of every sub-model, and the factory
// that makes them. Every call the application makes on a fake appends
// "class::operation(arguments)" to one journal, in call order; the fakes are
// scripted through one FakeScript (switches, methods, arrays or none, time
// steps, and a code to fail with in a named operation).
//
// Arguments in the journal: numbers as numbers, flags as true/false, texts
// as they are, pointers by the label of the array, grid or table they are
// (see the labels below) or "none", zone rankings by their owner
// ("settings_zones", "soil_zones", "none"), dates as "YYYY-MM-DD hh:mm".
// Reads of fields (switches, methods, the read flag, the rankings) are not
// calls and are not journalled.
//
// The time-step loop: every input holds `steps` data sets, one soil time
// step apart from the start date (in routing-only mode the routing's rows
// do). The journal counts the steps: the radiation correction's DoTimeStep
// and the unsaturated zone's PreSpinUpStep each begin one (so a step of the
// run and one of the temperature pre-spin-up count alike), and hand its
// number to the journal's onStep hook, where test programs raise signals.
// The unsaturated zone's RunSubInterval checks its floating-point-error flag
// with ReportFpe, as a real sub-model does at its checkpoints.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/model_factory.h"
#include "tests/app/fakes/abfluss_fake.h"
#include "tests/app/fakes/dataassim_fake.h"
#include "tests/app/fakes/bodenmod_fake.h"
#include "tests/app/fakes/etpetr_fake.h"
#include "tests/app/fakes/expokorr_fake.h"
#include "tests/app/fakes/fake_support.h"
#include "tests/app/fakes/gwflow_fake.h"
#include "tests/app/fakes/interzep_fake.h"
#include "tests/app/fakes/irrigate_fake.h"
#include "tests/app/fakes/meteoint_fake.h"
#include "tests/app/fakes/precicorr_fake.h"
#include "tests/app/fakes/regsuper_fake.h"
#include "tests/app/fakes/settings_fake.h"
#include "tests/app/fakes/siltingup_fake.h"
#include "tests/app/fakes/snowmod_fake.h"
#include "tests/app/fakes/special_output_fake.h"
#include "tests/app/fakes/surfrout_fake.h"
#include "tests/app/fakes/tracer_ini_fake.h"
#include "tests/app/fakes/unsatzon_fake.h"

namespace fakes {

// ------------------------------------------------------------------- factory

class RecordingFactory final : public ModelFactory {
public:
    RecordingFactory(Journal& journal, const FakeScript& script) : journal_(journal), script_(script) {}

    std::unique_ptr<SettingsFacade> CreateSettings(int& error, DiagStream& log, const std::string& controlFile,
                                                   StatisticsRegistryEntry*, int capacity, int variant,
                                                   GridTable* table) override
    {
        return std::make_unique<FakeSettings>(error, journal_, script_, log, controlFile, capacity, variant, table);
    }
    std::unique_ptr<MeteoInterpolatorContract> CreateMeteoInterpolator(int& error, const ModelSettings& common,
                                                                       double minToIntEnd, const std::string& name,
                                                                       int gridIndex) override
    {
        return std::make_unique<FakeInterpolator>(error, journal_, script_, common, minToIntEnd, name, gridIndex);
    }
    std::unique_ptr<TracerSettingsContract> CreateTracerSettings(int& error, const ModelSettings& common,
                                                                 int& tracerCount, TracerSettings*& tracers) override
    {
        return std::make_unique<FakeTracerSettings>(error, journal_, script_, common, tracerCount, tracers);
    }
    std::unique_ptr<RegionalSuperpositionContract> CreateRegionalSuperposition(const ModelSettings& common,
                                                                               const std::string& name) override
    {
        return std::make_unique<FakeRegionalSuperposition>(journal_, script_, common, name);
    }
    std::unique_ptr<PrecipitationCorrectionContract> CreatePrecipitationCorrection(
        int& error, const ModelSettings& common, const InterpolatorList&, const std::vector<std::string>&,
        int inputCount) override
    {
        return std::make_unique<FakePrecipitationCorrection>(error, journal_, script_, common, inputCount);
    }
    std::unique_ptr<RadiationCorrectionContract> CreateRadiationCorrection(int& error, const ModelSettings& common,
                                                                           const std::string& name) override
    {
        return std::make_unique<FakeRadiationCorrection>(error, journal_, script_, common, name);
    }
    std::unique_ptr<EvapotranspirationContract> CreateEvapotranspiration(int& error, const ModelSettings& common,
                                                                         const std::string& name) override
    {
        return std::make_unique<FakeEvapotranspiration>(error, journal_, script_, common, name);
    }
    std::unique_ptr<SnowModelContract> CreateSnowModel(int& error, const ModelSettings& common,
                                                       const std::string& name) override
    {
        return std::make_unique<FakeSnow>(error, journal_, script_, common, name);
    }
    std::unique_ptr<InterceptionContract> CreateInterception(int& error, const ModelSettings& common,
                                                             const std::string& name) override
    {
        return std::make_unique<FakeInterception>(error, journal_, script_, common, name);
    }
    std::unique_ptr<SiltingUpContract> CreateSiltingUp(int& error, const ModelSettings& common,
                                                       const std::string& name) override
    {
        return std::make_unique<FakeSiltingUp>(error, journal_, script_, common, name);
    }
    std::unique_ptr<UnsaturatedZoneContract> CreateUnsaturatedZone(int& error, const ModelSettings& common,
                                                                   const std::string& name, RiverLinkLists&,
                                                                   int subSteps) override
    {
        return std::make_unique<FakeUnsaturatedZone>(error, journal_, script_, common, name, subSteps);
    }
    std::unique_ptr<SurfaceRoutingContract> CreateSurfaceRouting(int& error, const ModelSettings& common,
                                                                 const std::string& name,
                                                                 const ZoneRankingView& ranking, int subSteps) override
    {
        return std::make_unique<FakeSurfaceRouting>(error, journal_, script_, common, name, ranking, subSteps);
    }
    std::unique_ptr<IrrigationContract> CreateIrrigation(int& error, const ModelSettings& common,
                                                         const std::string& name,
                                                         const ZoneRankingView& ranking) override
    {
        return std::make_unique<FakeIrrigation>(error, journal_, script_, common, name, ranking);
    }
    std::unique_ptr<GroundwaterContract> CreateGroundwater(int& error, const ModelSettings& common,
                                                           const std::string& name, const ZoneRankingView& ranking,
                                                           int subSteps) override
    {
        return std::make_unique<FakeGroundwater>(error, journal_, script_, common, name, ranking, subSteps);
    }
    std::unique_ptr<RoutingContract> CreateRouting(int& error, const ModelSettings& common, const std::string& name,
                                                   const RoutingConstruction& construction) override
    {
        return std::make_unique<FakeRouting>(error, journal_, script_, common, name, construction);
    }
    std::unique_ptr<SpecialOutputContract> CreateSpecialOutput(int& error, const ModelSettings& common,
                                                               const std::string& name, int subSteps) override
    {
        return std::make_unique<FakeSpecialOutput>(error, journal_, script_, common, name, subSteps);
    }
    std::unique_ptr<DataAssimilationContract> CreateDataAssimilation(int& error, const ModelSettings& common,
                                                                     const std::string& name, const ModelDate& start,
                                                                     ReservoirList& reservoirs,
                                                                     routstatistic* statistics,
                                                                     int subSteps) override
    {
        return std::make_unique<FakeDataAssimilation>(error, journal_, script_, common, name, start, reservoirs,
                                                      statistics, subSteps);
    }
    std::unique_ptr<SoilModelContract> CreateSoilModel(int& error, const ModelSettings& common,
                                                       const std::string& name) override
    {
        return std::make_unique<FakeSoilModel>(error, journal_, script_, common, name);
    }

private:
    Journal& journal_;
    const FakeScript& script_;
};

}  // namespace fakes
