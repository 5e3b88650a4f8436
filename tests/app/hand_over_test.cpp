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
#include <utility>
#include <vector>

#include "app/doravaro.h"
#include "app/modappli.h"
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
        {kUnsat, kSilting, "layered snow: the sealing splits the layers' input", Call(kSilting, "SplitSnowLayersInput"),
         {Value(0, "true")}, kUnsat},
        {kUnsat, kIrrigation, "zone ranking", Call(kIrrigation, kIrrigation), {Held(1, "soil_zones")}, kIrrigation},
        {kUnsat, kGroundwater, "zone ranking", Call(kGroundwater, kGroundwater), {Held(1, "soil_zones")},
         kGroundwater},
        {kGroundwater, kUnsat, "groundwater switch", Call(kUnsat, "SetGroundwaterFlag"), {Value(0, "1")},
         kGroundwater},
        {kTracers, kRouting, "tracer count and records", Call(kRouting, kRouting),
         {Value(3, "2"), Held(4, "tracer_table")}, kRouting},
        {kUnsat, kRouting, "soil time step, zone ranking and read flag", Call(kRouting, kRouting),
         {Value(2, "120"), Held(5, "soil_zones"), Value(8, "2")}, kRouting},
        {kUnsat, kSurface, "direct-flow recession", Call(kSurface, "SetDirectflowRecession"),
         {Held(0, "soil_Kelsqd")}, kRouting},
        {kUnsat, kSurface, "interflow recession", Call(kSurface, "SetInterflowRecession"), {Held(0, "soil_Kelsqi")},
         kRouting},
        {kUnsat, kSurface, "state file and read flag", Call(kSurface, "ReadStorageContent"),
         {Value(0, "state.ftz"), Value(1, "2")}, kRouting},
        {kSurface, kUnsat, "surface routing on", Call(kUnsat, "SetSurfaceRoutingFlag"), {Value(0, "1")}, kRouting},
        {kInterception, kRouting, "interception first: the lake grids", Call(kRouting, "InitLakeGrids"),
         {Value(0, "true")}, kRouting},
        {kIrrigation, kRouting, "surface-water table and demand", Call(kRouting, "SetSurfaceWaterTable"),
         {Held(0, "surface_water_table"), Held(1, "surface_water_demand")}, kRouting},
        {kUnsat, kGroundwater, "river exchange records", Call(kGroundwater, "SetRiverExchangeRecords"),
         {Held(0, "riverflow_table")}, kRouting},
        {kUnsat, kRouting, "river exchange records", Call(kRouting, "SetRiverflowTable"),
         {Held(0, "riverflow_table")}, kRouting},
        {kUnsat, kRouting, "state file and read flag", Call(kRouting, "ReadStorageContent"),
         {Value(0, "state.ftz"), Value(1, "2")}, kRouting},
        {kUnsat, kIrrigation, "river exchange records", Call(kIrrigation, "SetRiverflowTable"),
         {Held(0, "riverflow_table")}, kRouting},
        {kRouting, kIrrigation, "water for irrigation from rivers and from reservoirs",
         Call(kIrrigation, "SetMaxIrrigation"), {Held(0, "maxirrig"), Held(1, "maxirrigFromReservoirs")}, kRouting},
        {kRouting, kIrrigation, "routing targets", Call(kIrrigation, "SetRoutingTarget"), {Held(0, "routing_target")},
         kRouting},
        {kRouting, kIrrigation, "discharge shares", Call(kIrrigation, "SetAbfrel"), {Held(0, "abfrel")}, kRouting},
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

enum class Program { kOrvanvzo64, kOrvanvco64 };

// The start-up of `program` on the fakes with `script` and the arguments
// before the control file; its journal.
struct StartUp {
    explicit StartUp(const FakeScript& s, Program program = Program::kOrvanvzo64,
                     const std::vector<std::string>& options = {})
        : script(s)
    {
        script.internControlFile = dir.file("basin.ctl.intern");
        testsupport::WriteFile(script.internControlFile, "[irrigation]\n0\n60\n");
        std::vector<std::string> words = options;
        words.push_back("basin.ctl");
        fakes::Arguments arguments(words);
        auto factory = std::make_unique<fakes::RecordingFactory>(journal, script);
        if (program == Program::kOrvanvzo64) {
            app = std::make_unique<ModellApplication>(std::move(factory));
        } else {
            app = std::make_unique<topmodel::ModellApplication>(std::move(factory));
        }
        const int last = static_cast<int>(words.size());
        code = testsupport::CodeOf([&] { app->init(log, arguments.argc(), arguments.argv(), last); });
    }

    testsupport::TempDir dir;
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};
    FakeScript script;
    Journal journal;
    std::unique_ptr<ApplicationInterface> app;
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

// ------------------------------------------------ the runoff record's fields

// One field of the runoff record in one program and configuration: its one
// writer (the class as journalled and the module it claims the field as)
// and its readers. Writer and readers must all be handed the very same
// record, and that record must name the writer as the field's writer.
struct FieldRow {
    FieldRow(SubbasinRunoff::Field f, std::string c, std::string w, std::string m, std::vector<std::string> r,
             Program p = Program::kOrvanvzo64, void (*s)(FakeScript&) = nullptr, std::vector<std::string> o = {})
        : field(f), configuration(std::move(c)), writer(std::move(w)), writerModule(std::move(m)),
          readers(std::move(r)), program(p), scenario(s), options(std::move(o))
    {
    }
    SubbasinRunoff::Field field;
    std::string configuration;
    std::string writer;
    std::string writerModule;
    std::vector<std::string> readers;
    Program program;
    void (*scenario)(FakeScript&);
    std::vector<std::string> options;  // before the control file
};

const char* const kTopmodelSoil = "infiltrationsmodellklasse";

std::vector<FieldRow> FieldTable()
{
    using R = SubbasinRunoff;
    const auto surfaceOff = [](FakeScript& s) { s.switches[kSurface] = 0; };
    // orvanvco64 routes once per soil step.
    const auto topmodel = [](FakeScript& s) { s.soilStep = s.routingStep; };
    const std::vector<std::string> none;
    return {
        // orvanvzo64, surface routing on: it writes QD, QI and the total.
        {R::kQD, "surface routing on", kSurface, "SurfaceRoutingModel", none},
        {R::kQI, "surface routing on", kSurface, "SurfaceRoutingModel", none},
        {R::kQB, "surface routing on", kUnsat, "unsatzon_model", {kSurface}},
        {R::kGlacier, "surface routing on", kSnow, "snow_model", {kUnsat, kSurface}},
        {R::kTotal, "surface routing on", kSurface, "SurfaceRoutingModel", {kRouting}},
        // orvanvzo64 without surface routing: the soil model writes them.
        {R::kQD, "surface routing off", kUnsat, "unsatzon_model", none, Program::kOrvanvzo64, surfaceOff},
        {R::kQI, "surface routing off", kUnsat, "unsatzon_model", none, Program::kOrvanvzo64, surfaceOff},
        {R::kQB, "surface routing off", kUnsat, "unsatzon_model", none, Program::kOrvanvzo64, surfaceOff},
        {R::kGlacier, "surface routing off", kSnow, "snow_model", {kUnsat}, Program::kOrvanvzo64, surfaceOff},
        {R::kTotal, "surface routing off", kUnsat, "unsatzon_model", {kRouting}, Program::kOrvanvzo64, surfaceOff},
        // orvanvzo64, routing only: the routing fills the total from a former run.
        {R::kTotal, "routing only", kRouting, "routing_model", none, Program::kOrvanvzo64, nullptr, {"-mode:routing"}},
        // orvanvco64: the TOPMODEL soil model writes all but the glacier runoff.
        {R::kQD, "orvanvco64", kTopmodelSoil, "infiltration_model", none, Program::kOrvanvco64, topmodel},
        {R::kQI, "orvanvco64", kTopmodelSoil, "infiltration_model", none, Program::kOrvanvco64, topmodel},
        {R::kQB, "orvanvco64", kTopmodelSoil, "infiltration_model", none, Program::kOrvanvco64, topmodel},
        {R::kGlacier, "orvanvco64", kSnow, "snow_model", {kTopmodelSoil}, Program::kOrvanvco64, topmodel},
        {R::kTotal, "orvanvco64", kTopmodelSoil, "infiltration_model", {kRouting}, Program::kOrvanvco64, topmodel},
    };
}

std::string RowName(const FieldRow& row)
{
    std::string readers;
    for (const std::string& reader : row.readers) readers += (readers.empty() ? "" : ", ") + reader;
    return std::string(SubbasinRunoff::FieldName(row.field)) + " (" + row.configuration + "): writer " + row.writer +
           ", readers " + (readers.empty() ? "none" : readers);
}

// What is wrong with the field row in this start-up, empty when nothing.
std::string FieldProblem(const FieldRow& row, const Journal& journal)
{
    const void* record = nullptr;
    std::vector<std::string> sides = row.readers;
    sides.insert(sides.begin(), row.writer);
    for (const std::string& side : sides) {
        const auto found = journal.handings.find(Call(side, "SetRunoffRecord"));
        if (found == journal.handings.end()) return side + " was handed no runoff record";
        const void* held = found->second.addresses.at(0);
        if (record != nullptr && held != record) return side + " holds another record than " + row.writer;
        record = held;
    }
    const std::string& writer = static_cast<const SubbasinRunoff*>(record)->WriterOf(row.field);
    if (writer != row.writerModule) {
        return "the record names " + (writer.empty() ? std::string("no writer") : writer) + " instead of " +
               row.writerModule;
    }
    return {};
}

// The rows whose field is not held or not written as they say, each with
// its problem, for the script's start-ups.
std::vector<std::string> FailingFieldRows(void (*plant)(FakeScript&))
{
    std::vector<std::string> failing;
    for (const FieldRow& row : FieldTable()) {
        FakeScript script = CommonScript();
        if (row.scenario != nullptr) row.scenario(script);
        if (plant != nullptr) plant(script);
        StartUp run(script, row.program, row.options);
        if (run.code != -1) {
            failing.push_back(RowName(row) + ": the start-up ended with " + std::to_string(run.code));
            continue;
        }
        const std::string problem = FieldProblem(row, run.journal);
        if (!problem.empty()) failing.push_back(RowName(row) + ": " + problem);
    }
    return failing;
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

// Every field of the runoff record has its one writer, and its readers hold
// the record that writer fills, in every program and configuration.
TEST(HandOvers, EveryRunoffFieldHasItsWriterAndItsReadersHoldTheRecord)
{
    for (const std::string& failure : FailingFieldRows(nullptr)) ADD_FAILURE() << failure;
}

// A snow model that takes the record but writes nothing fails the glacier
// rows of the snow's programs and no other row, naming field, writer and
// readers.
TEST(HandOvers, ADroppedGlacierWriterFailsItsRowAlone)
{
    const std::vector<std::string> failing =
        FailingFieldRows([](FakeScript& s) { s.silentRunoffWriters.insert(kSnow); });
    const std::string tail = ": the record names no writer instead of snow_model";
    EXPECT_EQ(failing, (std::vector<std::string>{
                           "glacier (surface routing on): writer schneemodellklasse, readers unsatzonmodellklasse, "
                           "surfaceroutingclass" + tail,
                           "glacier (surface routing off): writer schneemodellklasse, readers unsatzonmodellklasse" +
                               tail,
                           "glacier (orvanvco64): writer schneemodellklasse, readers infiltrationsmodellklasse" + tail,
                       }));
}

// Two writers of one field stop the start-up: a soil model that kept its
// total while surface routing runs.
TEST(HandOvers, TwoWritersOfAFieldStopTheStartUp)
{
    SubbasinRunoff record(0, 2);
    record.Claim(SubbasinRunoff::kTotal, "SurfaceRoutingModel", nullptr);
    record.Claim(SubbasinRunoff::kTotal, "SurfaceRoutingModel", nullptr);  // the same writer again
    testsupport::TempDir dir;
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};
    EXPECT_EQ(testsupport::CodeOf([&] { record.Claim(SubbasinRunoff::kTotal, "unsatzon_model", &log); }),
              err::kRunoffArrayMissing);
    EXPECT_NE(console.str().find("the runoff field total has two writers, SurfaceRoutingModel and unsatzon_model"),
              std::string::npos)
        << console.str();
    EXPECT_EQ(record.WriterOf(SubbasinRunoff::kTotal), "SurfaceRoutingModel");
}

}  // namespace hand_over_test
