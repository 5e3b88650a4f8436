// The hand-overs between sub-models that the start-up wires, one row each:
// who hands what to whom, through which call, and after which object was
// created. On the recording fakes, every module on: the consumer must hold
// the producer's very array, table or object (its address, not a copy and
// not another's) or the producer's value, and must get it after the object
// the row names was created and before the next. A missing or misplaced
// hand-over fails its own row and no other, naming producer, consumer and
// what.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/doravaro.h"
#include "frame/diag_stream.h"
#include "tests/app/fakes/application_fixture.h"
#include "tests/app/fakes/recording_factory.h"
#include "tests/support/test_support.h"

namespace hand_over_test {

using fakes::FakeScript;
using fakes::Journal;

namespace {

// One argument of the consumer's call: the producer's labelled address, or
// a value as the journal shows it.
struct Piece {
    int argument;
    std::string text;
    bool address;
};
Piece Held(int argument, const std::string& label) { return {argument, label, true}; }
Piece Value(int argument, const std::string& text) { return {argument, text, false}; }

struct HandOver {
    std::string producer;  // class names as the fakes journal them
    std::string consumer;
    std::string what;
    std::string call;                         // the consumer's operation: "class::operation"
    std::vector<Piece> pieces;                // what it must hold
    std::string createdBefore;                // the class created last before the call
    void (*scenario)(FakeScript&) = nullptr;  // beyond the common one
};

// Every module on; values no default would give: interception before snow
// (method 11, its split 2.5 K and 1 deg C), layered snow on, two tracers,
// read flag 2, the soil's step 120 min and the routing's 60.
FakeScript CommonScript()
{
    FakeScript script;
    script.interceptionMethod = 11;
    script.transzone = 2.5;
    script.T0R = 1.0;
    script.layeredSnow = true;
    script.tracerCount = 2;
    script.readFlag = 2;
    script.soilStep = 120;
    return script;
}

const char* const kUnsat = "unsatzonmodellklasse";
const char* const kSnow = "schneemodellklasse";
const char* const kEtp = "verdunstungsmodellklasse";
const char* const kInterception = "interzeptionsmodellklasse";
const char* const kRadiation = "expokorrklasse";
const char* const kSilting = "siltingupclass";
const char* const kSurface = "surfaceroutingclass";
const char* const kIrrigation = "irrigationclass";
const char* const kGroundwater = "gwflowclass";
const char* const kRouting = "abflussmodellklasse";
const char* const kAssimilation = "data_assimilation";
const char* const kTracers = "tracer_ini_class";

std::string Call(const std::string& className, const std::string& operation) { return className + "::" + operation; }

std::vector<HandOver> Table()
{
    std::vector<HandOver> rows = {
        {kRadiation, kEtp, "corrected radiation", Call(kEtp, "SetCorrectedRadiation"),
         {Held(0, "corrected_radiation")}, kEtp},
        {kRadiation, kSnow, "corrected radiation", Call(kSnow, "SetRadiationCorrection"),
         {Held(0, "corrected_radiation")}, kSnow},
        {kSnow, kEtp, "solid snow storage and snow switch", Call(kEtp, "SetSolidSnowStorage"),
         {Held(0, "snowstorage_solid"), Value(1, "1")}, kSnow},
        {kSnow, kEtp, "snow method", Call(kEtp, "SetSnowMethod"), {Value(0, "2")}, kSnow},
        {kSnow, kInterception, "rain-snow split: transition zone and threshold",
         Call(kInterception, "SetRainSnowSplit"), {Value(0, "2.5"), Value(1, "1")}, kInterception},
        {kInterception, kSnow, "interception first: the meteorological inputs", Call(kSnow, "BindMeteoInputs"),
         {Value(0, "true")}, kInterception},
        {kInterception, kSilting, "interception first: the precipitation input",
         Call(kSilting, "SelectPrecipitationInput"), {Value(0, "true")}, kSilting},
        {kInterception, kUnsat, "interception first: the water input", Call(kUnsat, "SelectWaterInputGrid"),
         {Value(0, "true")}, kUnsat},
        {kUnsat, kSnow, "heat transfer switch", Call(kSnow, "SetHeatTransferActive"), {Value(0, "true")}, kUnsat},
        {kUnsat, kSnow, "layered snow: switch, snow types, fresh-snow offset", Call(kSnow, "BindLayeredSnowStack"),
         {Value(0, "true"), Held(1, "snow_types"), Value(2, "1.5")}, kUnsat},
        {kUnsat, kIrrigation, "zone ranking", Call(kIrrigation, kIrrigation), {Held(1, "soil_zones")}, kIrrigation},
        {kUnsat, kGroundwater, "zone ranking", Call(kGroundwater, kGroundwater), {Held(1, "soil_zones")},
         kGroundwater},
        {kGroundwater, kUnsat, "groundwater switch", Call(kUnsat, "SetGroundwaterFlag"), {Value(0, "1")},
         kGroundwater},
        {kTracers, kRouting, "tracer count and records", Call(kRouting, kRouting),
         {Value(3, "2"), Held(4, "tracer_table")}, kRouting},
        {kUnsat, kRouting, "soil time step, zone ranking and read flag", Call(kRouting, kRouting),
         {Value(2, "120"), Held(5, "soil_zones"), Value(8, "2")}, kRouting},
        {kUnsat, kSurface, "base flow", Call(kSurface, "SetBaseflowArray"), {Held(0, "soil_QBb")}, kRouting},
        {kUnsat, kSurface, "glacier runoff", Call(kSurface, "SetGlacierRunoff"), {Held(0, "soil_glacier_runoff")},
         kRouting},
        {kUnsat, kSurface, "direct-flow recession", Call(kSurface, "SetDirectflowRecession"),
         {Held(0, "soil_Kelsqd")}, kRouting},
        {kUnsat, kSurface, "interflow recession", Call(kSurface, "SetInterflowRecession"), {Held(0, "soil_Kelsqi")},
         kRouting},
        {kUnsat, kSurface, "state file and read flag", Call(kSurface, "ReadStorageContent"),
         {Value(0, "state.ftz"), Value(1, "2")}, kRouting},
        {kSurface, kUnsat, "surface routing on", Call(kUnsat, "SetSurfaceRoutingFlag"), {Value(0, "1")}, kRouting},
        {kSurface, kRouting, "runoff", Call(kRouting, "SetRunoffInput"), {Held(0, "surface_Qg")}, kRouting},
        {kUnsat, kRouting, "runoff without surface routing", Call(kRouting, "SetRunoffInput"), {Held(0, "soil_Qg")},
         kRouting, [](FakeScript& s) { s.switches[kSurface] = 0; }},
        {kInterception, kRouting, "interception first: the lake grids", Call(kRouting, "InitLakeGrids"),
         {Value(0, "true")}, kRouting},
        {kIrrigation, kRouting, "surface-water table", Call(kRouting, "SetSurfaceWaterTable"),
         {Held(0, "surface_water_table")}, kRouting},
        {kUnsat, kGroundwater, "river exchange records", Call(kGroundwater, "SetRiverExchangeRecords"),
         {Held(0, "riverflow_table")}, kRouting},
        {kUnsat, kRouting, "river exchange records", Call(kRouting, "SetRiverflowTable"),
         {Held(0, "riverflow_table")}, kRouting},
        {kUnsat, kRouting, "state file and read flag", Call(kRouting, "ReadStorageContent"),
         {Value(0, "state.ftz"), Value(1, "2")}, kRouting},
        {kUnsat, kIrrigation, "river exchange records", Call(kIrrigation, "SetRiverflowTable"),
         {Held(0, "riverflow_table")}, kRouting},
        {kUnsat, kIrrigation, "runoff", Call(kIrrigation, "SetQg"), {Held(0, "soil_Qg")}, kRouting},
        {kRouting, kIrrigation, "water for irrigation from rivers and from reservoirs",
         Call(kIrrigation, "SetMaxIrrigation"), {Held(0, "maxirrig"), Held(1, "maxirrigFromReservoirs")}, kRouting},
        {kRouting, kIrrigation, "routing targets", Call(kIrrigation, "SetRoutingTarget"), {Held(0, "routing_target")},
         kRouting},
        {kRouting, kIrrigation, "discharge shares", Call(kIrrigation, "SetAbfrel"), {Held(0, "abfrel")}, kRouting},
        {kUnsat, kGroundwater, "runoff", Call(kGroundwater, "SetQg"), {Held(0, "soil_Qg")}, kRouting},
        {kUnsat, kSnow, "runoff", Call(kSnow, "SetQg"), {Held(0, "soil_Qg")}, kRouting},
        {kSnow, kUnsat, "glacier runoff stored by snow", Call(kUnsat, "SetGlacierRunoffFromSnow"), {Value(0, "true")},
         kRouting},
        {kUnsat, kSnow, "state file and read flag", Call(kSnow, "ReadStorageContent"),
         {Value(0, "state.ftz"), Value(1, "2")}, kRouting},
        {kRouting, kAssimilation, "reservoirs", Call(kAssimilation, kAssimilation), {Held(2, "reservoir")},
         kAssimilation},
        {kRouting, kAssimilation, "discharge statistics", Call(kAssimilation, kAssimilation),
         {Held(3, "discharge_statistics")}, kAssimilation},
    };
    // The tracer records, handed in this order after groundwater was created.
    for (const char* consumer : {kIrrigation, kSnow, kInterception, kSilting, kGroundwater, kUnsat, kSurface}) {
        rows.push_back({kTracers, consumer, "tracer count and records", Call(consumer, "InitTracers"),
                        {Value(0, "2"), Held(1, "tracer_table")}, kGroundwater});
    }
    return rows;
}

// The start-up on the fakes with `script`; its journal.
struct StartUp {
    explicit StartUp(const FakeScript& s) : script(s)
    {
        script.internControlFile = dir.file("basin.ctl.intern");
        testsupport::WriteFile(script.internControlFile, "[irrigation]\n0\n60\n");
        fakes::Arguments arguments({"basin.ctl"});
        app = std::make_unique<ModellApplication>(std::make_unique<fakes::RecordingFactory>(journal, script));
        code = testsupport::CodeOf([&] { app->init(log, arguments.argc(), arguments.argv(), 1); });
    }

    testsupport::TempDir dir;
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};
    FakeScript script;
    Journal journal;
    std::unique_ptr<ModellApplication> app;
    int code = -1;
};

// The class of an entry that journals a construction ("class::class("),
// empty for any other entry.
std::string ConstructedClass(const std::string& entry)
{
    const size_t colons = entry.find("::");
    if (colons == std::string::npos) return {};
    const std::string name = entry.substr(0, colons);
    return entry.compare(colons + 2, name.size() + 1, name + "(") == 0 ? name : std::string();
}

// What is wrong with the row in this journal, empty when nothing.
std::string Problem(const HandOver& row, const Journal& journal)
{
    const auto found = journal.handings.find(row.call);
    if (found == journal.handings.end()) return "not handed (no " + row.call + ")";
    const Journal::Handing& handing = found->second;
    std::string created;
    bool producerMade = false;
    bool consumerMade = false;
    for (size_t i = 0; i <= handing.at; ++i) {
        const std::string name = ConstructedClass(journal.calls[i]);
        if (name.empty()) continue;
        created = name;
        producerMade = producerMade || name == row.producer;
        consumerMade = consumerMade || name == row.consumer;
    }
    if (!producerMade || !consumerMade) {
        return "handed before " + (producerMade ? row.consumer : row.producer) + " existed";
    }
    if (created != row.createdBefore) {
        return "handed after " + created + " was created, not after " + row.createdBefore;
    }
    for (const Piece& piece : row.pieces) {
        const size_t k = static_cast<size_t>(piece.argument);
        if (k >= handing.texts.size()) return row.call + " has no argument " + std::to_string(piece.argument);
        if (!piece.address) {
            if (handing.texts[k] != piece.text) return "holds " + handing.texts[k] + " instead of " + piece.text;
            continue;
        }
        const void* own = journal.AddressOf(row.producer, piece.text);
        if (own == nullptr) return row.producer + " handed out no " + piece.text;
        if (handing.addresses[k] != own) {
            return "holds " + journal.LabelOf(handing.addresses[k]) + " instead of the producer's " + piece.text;
        }
    }
    return {};
}

}  // namespace

TEST(HandOvers, EveryConsumerHoldsWhatItsProducerHandedOut)
{
    StartUp common(CommonScript());
    ASSERT_EQ(common.code, -1);
    for (const HandOver& row : Table()) {
        std::unique_ptr<StartUp> own;
        if (row.scenario != nullptr) {
            FakeScript script = CommonScript();
            row.scenario(script);
            own = std::make_unique<StartUp>(script);
            ASSERT_EQ(own->code, -1) << row.what;
        }
        const std::string problem = Problem(row, own ? own->journal : common.journal);
        if (!problem.empty()) {
            ADD_FAILURE() << row.producer << " -> " << row.consumer << ", " << row.what << ": " << problem;
        }
    }
}

// The sub-models are created in this order; each hand-over above comes
// after both of its sides.
TEST(HandOvers, CreationGroupsInOrder)
{
    StartUp run(CommonScript());
    ASSERT_EQ(run.code, -1);
    std::vector<std::string> created;
    for (const std::string& entry : run.journal.calls) {
        const std::string name = ConstructedClass(entry);
        if (!name.empty()) created.push_back(name);
    }
    EXPECT_EQ(created, (std::vector<std::string>{"defaultini", "meteointerpol", "meteointerpol", kTracers,
                                                 "RegionalSuperposition", "precicorrclass", kRadiation, kEtp, kSnow,
                                                 kInterception, kSilting, kUnsat, kSurface, kIrrigation, kGroundwater,
                                                 kRouting, "SpecialOutputClass", kAssimilation}));
}

}  // namespace hand_over_test
