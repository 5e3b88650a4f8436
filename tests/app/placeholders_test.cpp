// The sub-models made by the production factory: what a switched-off one
// answers, and the modes that keep one off.
#include "app/model_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace placeholders_test {

using namespace testsupport;

namespace {

// A model with two zones, its control file written by each test.
class Placeholders : public ::testing::Test {
protected:
    // The ranking gives the codes 0 to 7 the value 0 and holds three default records. Tests add
    // the control file with Control() before they call the factory, because the sub-models take
    // their switch from it.
    Placeholders()
    {
        model.UseZoneRanking(std::vector<int>(8, 0), std::vector<ZoneRecord>(3));
        model.UseStatisticsRegistry();
        settings.outputInterval = 24;
        settings.minToIntEnd = 60.0;
    }

    void Control(const std::string& text) { model.WriteControlFile(text); }
    std::vector<std::string> Messages() { return model.Messages(); }

    SmallModel model{SmallGrid{.ncols = 8, .nrows = 6}};
    // log, registry and settings are references into model, so model has to stay declared above
    // them: members are initialised in the order of their declaration. A change made through
    // settings is a change of the model's own settings.
    DiagStream& log = model.log;
    std::vector<StatisticsRegistryEntry>& registry = model.registry;
    ModelSettings& settings = model.settings;
    ProductionModelFactory factory;
    RiverLinkLists links;
    ReservoirList reservoirs;
};

TEST_F(Placeholders, SwitchedOffAnswersAsTheRealModelsWhenOff)
{
    // Each section gets 0 as its first value, which switches the sub-model off, and 60 as its
    // second. The one file serves all creations in this test.
    std::string text;
    for (const char* name : {"radiation_correction", "evapotranspiration", "snow_model", "interception_model",
                             "unsatzon_model", "SurfaceRoutingModel", "irrigation", "groundwater_flow",
                             "routing_model", "SiltingUpModel", "soil_model", "infiltration_model"}) {
        text += std::string("[") + name + "]\n0\n60\n";
    }
    Control(text);
    int e = 0;
    const ModelDate date{2020, 1, 1, 12, 0};

    auto radiation = factory.CreateRadiationCorrection(e, settings, "radiation_correction");
    EXPECT_EQ(radiation->GetCorrectedRadiation(), nullptr);
    radiation->DoTimeStep(date);

    auto etp = factory.CreateEvapotranspiration(e, settings, "evapotranspiration");
    // The null passed here is what the switched-off radiation correction returned above.
    EXPECT_EQ(etp->SetCorrectedRadiation(nullptr), 0);

    auto snow = factory.CreateSnowModel(e, settings, "snow_model");
    EXPECT_EQ(snow->GetSolidSnowStorage().grid, nullptr);
    EXPECT_EQ(snow->GetSolidSnowStorage().snowSwitch, 0);
    EXPECT_EQ(snow->GetMethod(), 0);
    EXPECT_EQ(snow->GetTranszone(), 0.0);
    snow->RunTimeStep(date);
    // Switched off, no model claims a field of the runoff record it is handed.
    SubbasinRunoff runoff(0, 2);
    snow->SetRunoffRecord(runoff);
    EXPECT_EQ(snow->IsInitialized(), 0);

    auto interception = factory.CreateInterception(e, settings, "interception_model");
    EXPECT_EQ(interception->GetInterceptionMethod(), 0);

    auto topmodelSoil = factory.CreateSoilModel(e, settings, "infiltration_model");
    EXPECT_EQ(e, 0);
    EXPECT_FALSE(topmodelSoil->GetZoneRanking().Exists());
    EXPECT_EQ(topmodelSoil->GetReadFlag(), 0);
    topmodelSoil->SetRunoffRecord(runoff);
    EXPECT_FALSE(topmodelSoil->GetStorageFileName().has_value());
    const SoilStateGrids grids = topmodelSoil->GetSoilStateGrids();
    EXPECT_EQ(grids.soilStorageOld, nullptr);
    EXPECT_EQ(grids.inactiveSoilMoisture, nullptr);
    topmodelSoil->RunTimeStep(date);

    auto soil = factory.CreateUnsaturatedZone(e, settings, "unsatzon_model", links, 4);
    EXPECT_FALSE(soil->GetZoneRanking().Exists());
    EXPECT_EQ(soil->GetReadFlag(), 0);
    EXPECT_FALSE(soil->IsHeatTransferActive());
    EXPECT_FALSE(soil->IsLayeredSnowActive());
    EXPECT_EQ(soil->GetLayeredSnowProperties(), nullptr);
    soil->SetRunoffRecord(runoff);
    EXPECT_EQ(soil->GetKelsqd(), nullptr);
    EXPECT_EQ(soil->GetKelsqi(), nullptr);
    EXPECT_EQ(soil->GetRiverExchangeRecords(), nullptr);
    EXPECT_FALSE(soil->GetStorageFileName().has_value());
    EXPECT_EQ(soil->GetSubSteps(), 4);

    auto surface = factory.CreateSurfaceRouting(e, settings, "SurfaceRoutingModel", ZoneRankingView::Of(settings), 4);
    surface->SetRunoffRecord(runoff);
    // Has to come after the last SetRunoffRecord call: the same record went through the snow
    // model, both soil models and the surface routing, and a writer left by one of the four would
    // show here, with the number of its field as the message.
    for (int field = 0; field < SubbasinRunoff::kFieldCount; ++field) {
        EXPECT_FALSE(runoff.HasWriter(static_cast<SubbasinRunoff::Field>(field))) << field;
    }

    // An inactive irrigation accepts none: it needs no routing.
    auto irrigation = factory.CreateIrrigation(e, settings, "irrigation", ZoneRankingView::Of(settings));
    EXPECT_EQ(irrigation->GetSurfaceWaterTable(), nullptr);
    // The three setters share one lambda, and the expected -1 stands for a block that ended
    // without an error code. The nulls match what the switched-off routing returns from its
    // getters further down.
    EXPECT_EQ(CodeOf([&] {
                  irrigation->SetMaxIrrigation(nullptr, nullptr);
                  irrigation->SetRoutingTarget(nullptr);
                  irrigation->SetAbfrel(nullptr);
              }),
              -1);

    RoutingConstruction construction;
    construction.ranking = ZoneRankingView::Of(settings);
    auto routing = factory.CreateRouting(e, settings, "routing_model", construction);
    EXPECT_EQ(routing->GetMaxIrrig(), nullptr);
    EXPECT_EQ(routing->GetMaxIrrigFromReservoirs(), nullptr);
    EXPECT_EQ(routing->GetRoutingTarget(), nullptr);
    EXPECT_EQ(routing->GetAbfrel(), nullptr);
    EXPECT_FALSE(routing->HasDischargeStatistics());
    routing->CollectReservoirs(reservoirs);
    EXPECT_TRUE(reservoirs.empty());
    int64_t minute = 0, hour = 0, day = 0, month = 0, year = 0;
    routing->GetRoutingOnlyDate(minute, hour, day, month, year);
    EXPECT_EQ(year, kNoDate);

    // Without tracers there is nothing to set up.
    auto gw = factory.CreateGroundwater(e, settings, "groundwater_flow", ZoneRankingView::Of(settings), 4);
    // Starts at -1, so the 0 expected below proves that InitTracers set it, even when called with
    // 0 and a null pointer.
    int tracerError = -1;
    gw->InitTracers(tracerError, 0, nullptr, registry.data(), kStatisticsRegistryCapacity);
    EXPECT_EQ(tracerError, 0);
}

TEST_F(Placeholders, RoutingOnlyModeSwitchesDataAssimilationOff)
{
    // The section asks for data assimilation with a 1, so the inactive model below is due to
    // routingOnly alone. The flag has to be set before the factory call, which decides by it.
    Control("[data_assimilation]\n1\n60\n");
    settings.routingOnly = true;
    int error = -1;
    auto model = factory.CreateDataAssimilation(error, settings, "data_assimilation", ModelDate{}, reservoirs,
                                                nullptr, 1);
    EXPECT_EQ(error, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->IsActive());
    EXPECT_FALSE(model->GetControlFile().IsOpen());
}

TEST_F(Placeholders, TracerSettingsReadTheCount)
{
    struct Case {
        std::string control;
        int error;
    };
    // 010 has to be read as decimal 10, which is over the limit of 9; as octal it would be 8 and
    // pass. A count of 2 is within the limit, so that case gets as far as the tracer lines and
    // fails there. A missing section, a negative count and a word instead of a number share one
    // code.
    const Case cases[] = {
        {"[other]\n1\n", err::kControlValue},
        {"[substance_transport]\n0 number of tracers\n", 0},
        {"[substance_transport]\n-1\n", err::kControlValue},
        {"[substance_transport]\n010 decimal, not octal\n", err::kTooManyTracers},
        {"[substance_transport]\n2\nchloride ...\n", err::kTracerDefinitionLine},
        {"[substance_transport]\nnone\n", err::kControlValue},
    };
    for (const Case& c : cases) {
        Control(c.control);
        int error = -1;
        int count = -1;
        // Serves only as a non-null start value and is not read through here: the nullptr expected
        // after the successful case then shows that the factory replaced it.
        TracerSettings* tracers = reinterpret_cast<TracerSettings*>(&count);
        auto object = factory.CreateTracerSettings(error, settings, count, tracers);
        EXPECT_EQ(error, c.error) << c.control;
        if (c.error == 0) {
            EXPECT_EQ(count, 0) << c.control;
            EXPECT_EQ(tracers, nullptr) << c.control;
            EXPECT_FALSE(object->GetControlFile().IsOpen());
        } else {
            EXPECT_EQ(count, -1) << "the outputs are set only on success";
        }
    }
    // Looks at the messages of all six cases together. The text must occur once, since 010 is the
    // only case over the limit.
    const auto messages = Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         DiagLine(0, "not more than 9 tracer species are allowed at one time (they need a very lot "
                                     "of memory!)")),
              1);
}

}  // namespace

}  // namespace placeholders_test
