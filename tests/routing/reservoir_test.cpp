// Reservoirs without the routing model: the balance of one routing step of a
// plain storage, the rule sections and their evaluation (day of the year,
// column weights, lookups, operating window, cap, inner steps, running
// mean), the rule of an abstraction, and two reservoirs in series at the
// outlet of a stretch.
#include "routing/reservoir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "routing/abstraction.h"
#include "routing/reservoir_kernels.h"
#include "routing/routingclass.h"
#include "tests/support/test_support.h"

namespace reservoir_test {

using reservoir::ColumnWeight;
using reservoir::RuleOwner;
using reservoir::RuleTable;
using reservoir::Term;

namespace {

constexpr double kHour = 60.0;  // [min] routing time step
const std::string kNoTracers = "C0 = 0 0 0 0 0 0 0 0 0";

RuleTable Table(const std::vector<std::string>& lines, RuleOwner owner = RuleOwner::Reservoir)
{
    const reservoir::RuleSection section = reservoir::ParseRuleSection(lines, owner);
    EXPECT_EQ(section.error, "");
    return section.table;
}

// A plain reservoir read from its entry, without output file.
struct Plain {
    SP_class sp;
    explicit Plain(const std::string& entry, const std::vector<std::string>& rules)
    {
        ReservoirContext context;
        context.subbasinCode = 10;
        sp.Initialize(context);
        sp.ReadReservoirParams(1, entry, 4);
        sp.SetRules(Table(rules));
    }
    void Step(double inflow, double irrigation, double abstraction, int year = 2000)
    {
        sp.LakeBalanceStep(inflow, std::vector<double>(1, 0.0), kHour, irrigation, abstraction, year, 6, 1, 12, 0);
    }
    double Column(Term t, int unit = 0) const { return sp.Columns()[3 * static_cast<std::size_t>(t) + unit]; }
};

}  // namespace

TEST(ReservoirBalance, SixtyInnerStepsWithIrrigationAndAbstraction)
{
    Plain r("SP 1 (file = r.txt, V0 = 50000, A0 = 20000, " + kNoTracers + ", dTmin = 60)",
            {"2", "0 0", "100000 10"});
    r.Step(2.0, 1000.0, 500.0);

    // The 60 inner steps in closed form: f = (V + 120)/10000, V <- V + 120 - 60 f.
    double V = 48500.0;
    double release = 0.0;
    for (int s = 0; s < 60; ++s) {
        const double f = (V + 120.0) / 10000.0;
        V = V + 120.0 - 60.0 * f;
        release += f / 60.0;
    }
    EXPECT_NEAR(release, 4.409484, 1e-6);
    EXPECT_NEAR(r.sp.Outflow(), release, 1e-12);
    const double end = 48500.0 + 7200.0 - 3600.0 * r.sp.Outflow();
    EXPECT_NEAR(r.sp.StoredVolume(), end, 1e-9 * end);
    EXPECT_NEAR(r.sp.StoredVolume(), 39825.857, 1e-3);
    // dV is the whole change of the stored volume, withdrawals included.
    EXPECT_NEAR(r.Column(Term::dV), r.sp.StoredVolume() - 50000.0, 1e-9 * end);
    EXPECT_DOUBLE_EQ(r.Column(Term::Irrig), 1000.0);
    EXPECT_DOUBLE_EQ(r.Column(Term::Abstr, 1), 500.0 / 20000.0 * 1000.0);
    EXPECT_DOUBLE_EQ(r.Column(Term::Qin, 2), 2.0);
    EXPECT_DOUBLE_EQ(r.Column(Term::Qout, 2), r.sp.Outflow());
    EXPECT_EQ(r.Column(Term::Err), 0.0);
    EXPECT_EQ(r.Column(Term::Err, 1), 0.0);
    EXPECT_NEAR(r.sp.Level(), r.Column(Term::dV) / 20000.0, 1e-12);
}

TEST(ReservoirBalance, EdgeCases)
{
    // Release 1 m3/s from 1000 m3 over one hour: only the stored water
    // leaves, W falls by 1000 m3 / 100 m2.
    const std::vector<std::string> one = {"2", "0 1", "1000000 1"};
    Plain empty("SP 1 (file = r.txt, V0 = 1000, A0 = 100, W0 = 50, " + kNoTracers + ", dTmin = 3600)", one);
    empty.Step(0.0, 0.0, 0.0);
    EXPECT_NEAR(empty.sp.Outflow(), 0.277778, 1e-6);
    EXPECT_NEAR(empty.sp.StoredVolume(), 0.0, 1e-9);
    EXPECT_NEAR(empty.sp.Level(), 40.0, 1e-9);

    // The initialisation passes (year 0) keep the volume and release
    // nothing: the channels below start with no water the basin does not
    // have. The next step releases from V0.
    Plain start("SP 1 (file = r.txt, V0 = 1000, A0 = 100, W0 = 50, " + kNoTracers + ", dTmin = 3600)", one);
    start.Step(0.5, 0.0, 0.0, 0);
    EXPECT_DOUBLE_EQ(start.sp.StoredVolume(), 1000.0);
    EXPECT_EQ(start.sp.Outflow(), 0.0);
    EXPECT_EQ(start.Column(Term::Qout), 0.0);
    EXPECT_DOUBLE_EQ(start.sp.Level(), 50.0);
    start.Step(0.0, 0.0, 0.0);
    EXPECT_NEAR(start.sp.Outflow(), 1000.0 / 3600.0, 1e-12);
    EXPECT_NEAR(start.sp.StoredVolume(), 0.0, 1e-9);

    // Irrigation beyond the stored water empties the reservoir first.
    Plain dry("SP 1 (file = r.txt, V0 = 1000, A0 = 100, " + kNoTracers + ", dTmin = 3600)", one);
    dry.Step(0.0, 5000.0, 0.0);
    EXPECT_EQ(dry.sp.StoredVolume(), 0.0);
    EXPECT_EQ(dry.sp.Outflow(), 0.0);

    // Above the table's top a plain reservoir releases its inflow.
    Plain full("SP 1 (file = r.txt, V0 = 5000, A0 = 100, " + kNoTracers + ", dTmin = 3600)", {"2", "0 0", "100 1"});
    full.Step(3.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(full.sp.Outflow(), 3.0);
    EXPECT_DOUBLE_EQ(full.sp.StoredVolume(), 5000.0);
}

TEST(ReservoirBalance, TracerDecaysAndMixesByVolume)
{
    ReservoirContext context;
    context.tracerCount = 1;
    context.decayPerStep = {1.0, 0.5};
    SP_class sp;
    sp.Initialize(context);
    sp.ReadReservoirParams(1, "SP 1 (file = r.txt, V0 = 3600, A0 = 100, C0 = 10 0 0 0 0 0 0 0 0, dTmin = 3600)", 4);
    sp.SetRules(Table({"2", "0 0", "1000000 0"}));
    // 3600 m3 at 10, decayed to 5, with 3600 m3 of inflow at 2.
    sp.LakeBalanceStep(1.0, {0.0, 2.0}, kHour, 0.0, 0.0, 2000, 6, 1, 12, 0);
    EXPECT_DOUBLE_EQ(sp.Current()[1], 3.5);
    // The initialisation passes neither decay nor mix.
    sp.LakeBalanceStep(1.0, {0.0, 100.0}, kHour, 0.0, 0.0, 0, 6, 1, 12, 0);
    EXPECT_DOUBLE_EQ(sp.Current()[1], 3.5);
    // No water and no inflow: every concentration 0.
    SP_class dry;
    dry.Initialize(context);
    dry.ReadReservoirParams(1, "SP 1 (file = r.txt, V0 = 0, C0 = 10 0 0 0 0 0 0 0 0)", 4);
    dry.SetRules(Table({"2", "0 0", "1 0"}));
    dry.LakeBalanceStep(0.0, {0.0, 2.0}, kHour, 0.0, 0.0, 2000, 6, 1, 12, 0);
    EXPECT_EQ(dry.Current()[1], 0.0);
}

TEST(ReservoirEntry, DefaultsAndFileNameAtTheComma)
{
    ReservoirContext context;
    context.outputDirectory = "out/";
    SP_class sp;
    sp.Initialize(context);
    sp.ReadReservoirParams(3, "SP 3 (file = res3.txt, V0 = 7, " + kNoTracers + ")", 4);
    EXPECT_EQ(sp.FileName(), "out/res3.txt");
    EXPECT_EQ(sp.StoredVolume(), 7.0);
    EXPECT_EQ(sp.Area(), 0.0);
    EXPECT_EQ(sp.Level(), 0.0);
    EXPECT_EQ(sp.InnerStepSeconds(), 60.0);
    EXPECT_EQ(sp.RunningAverageHours(), 0);
    EXPECT_EQ(sp.BufferCapacity(), 2097152 / (8 * 36));

    // Two tracers: rows of 38 doubles, 6898 of them in the buffer.
    context.tracerCount = 2;
    SP_class two;
    two.Initialize(context);
    two.ReadReservoirParams(3, "SP 3 (file = res3.txt, V0 = 7, C0 = 1 2)", 4);
    EXPECT_EQ(two.BufferCapacity(), 6898);
    EXPECT_EQ(two.Current(), (std::vector<double>{7.0, 1.0, 2.0}));
}

TEST(ReservoirRules, SectionsAndTheirErrors)
{
    const RuleTable single = Table({"3", "0 0", "36000 0.5", "72000 1.0"});
    EXPECT_EQ(single.rows, 3);
    EXPECT_EQ(single.columns, 1);
    EXPECT_EQ(single.days[1], 1);
    EXPECT_EQ(single.weekDays[1], -1);
    EXPECT_EQ(single.targetCap[1], -1.0);
    EXPECT_DOUBLE_EQ(single.slopes[1][1], 0.5 / 36000.0);
    EXPECT_EQ(single.slopes[1][3], 0.0);

    const RuleTable keyed = Table({"2 1 182", "0 0 0", "100 1 2", "TargetCap = 15 -1", "WeekDays = 12345 67",
                                   "start_hour = 22 0", "stop_hour = 6 23", "TableIndex = Flow", "", "TargetCap = 3"});
    EXPECT_EQ(keyed.columns, 2);
    EXPECT_EQ(keyed.days[2], 182);
    EXPECT_EQ(keyed.targetCap[1], 15.0);  // the line after the empty one is not the section's
    EXPECT_EQ(keyed.weekDays[1], 12345);
    EXPECT_EQ(keyed.startHour[1], 22);
    EXPECT_EQ(keyed.stopHour[2], 23);
    EXPECT_TRUE(keyed.flowIndexed);

    struct Case {
        const char* name;
        std::vector<std::string> lines;
        RuleOwner owner;
        std::string error;
    };
    const Case cases[] = {
        {"a word on the first line", {"3 rows", "0 0"}, RuleOwner::Reservoir,
         "the first line \"3 rows\" must hold only numbers (rows, then column days)"},
        {"a reservoir table of one row", {"1", "0 0"}, RuleOwner::Reservoir,
         "a volume-indexed reservoir table needs at least two rows"},
        {"rows cut by the end", {"3", "0 0", "1 1"}, RuleOwner::Reservoir, "the section ends after 2 of its 3 rows"},
        {"rows cut by a section", {"2", "0 0", "[next]"}, RuleOwner::Abstraction,
         "the section ends after 1 of its 2 rows"},
        {"an abstraction table of one row", {"1", "0 0"}, RuleOwner::Abstraction, ""},
        {"a flow-indexed reservoir table of one row", {"1", "0 0", "TableIndex = Flow"}, RuleOwner::Reservoir, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reservoir::ParseRuleSection(c.lines, c.owner).error, c.error);
    }

    // No rows: a reservoir reads no keys, the next line may name a
    // hydraulic connection.
    const reservoir::RuleSection linked =
        reservoir::ParseRuleSection({"0", "HydraulicConnection {", "}"}, RuleOwner::Reservoir);
    EXPECT_TRUE(linked.hydraulicConnection);
    EXPECT_EQ(linked.table.rows, 0);

    const reservoir::RuleSection warned =
        reservoir::ParseRuleSection({"2 1 100", "0 0 0", "2 1 1", "WeekDays = 189 -1", "start_hour = 0 -1",
                                     "stop_hour = 23 -1"},
                                    RuleOwner::Abstraction);
    const std::vector<std::string> warnings = {"column 1: WeekDays 189 holds digits outside 1 to 7",
                                               "column 2 has no \"WeekDays\": it operates on Mondays only",
                                               "column 2 operates at no hour (start_hour -1, stop_hour -1)"};
    EXPECT_EQ(warned.warnings, warnings);
}

TEST(ReservoirRules, DayOfTheYearAndWeights)
{
    const RuleTable t = Table({"2 1 182", "0 0 0", "100 10 20"});
    struct Case {
        int month, day;
        int doy;
        int column;
        double weight;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1.0},               // column 1 alone
        {4, 1, 91, 2, 90.0 / 181.0},     // blended
        {12, 1, 335, 2, 334.0 / 181.0},  // extrapolated
        {3, 1, 60, 2, 59.0 / 181.0},     // also in a leap year
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doy);
        EXPECT_EQ(reservoir::DayOfYear(c.month, c.day), c.doy);
        const ColumnWeight cw = reservoir::RuleColumn(t, c.doy);
        EXPECT_EQ(cw.column, c.column);
        EXPECT_DOUBLE_EQ(cw.weight, c.weight);
    }
    // At 50 m3 on 1 April: (1 - w) 5 + w 10.
    const double w = 90.0 / 181.0;
    EXPECT_NEAR(reservoir::VolumeIndexedLookup(t, {2, w}, 50.0), (1 - w) * 5.0 + w * 10.0, 1e-12);
    EXPECT_EQ(reservoir::VolumeIndexedLookup(t, {1, 1.0}, 0.0), 0.0);

    const RuleTable flow = Table({"3", "0 1000", "5 2000", "10 4000", "TableIndex = Flow"});
    EXPECT_DOUBLE_EQ(reservoir::FlowIndexedLookup(flow, {1, 1.0}, 3000.0), 7.5);
    EXPECT_EQ(reservoir::FlowIndexedLookup(flow, {1, 1.0}, 900.0), 0.0);
}

TEST(ReservoirRules, OperatingWindow)
{
    // 2000-01-03 is a Monday, 2000-01-08 a Saturday.
    const RuleTable t = Table({"2", "0 0", "1 1", "WeekDays = 12345", "start_hour = 22", "stop_hour = 6"});
    struct Case {
        const char* name;
        int day, hour;
        double shift;
        bool operates;
    };
    const Case cases[] = {
        {"Saturday 03:00", 8, 3, 0.0, false},
        {"Monday 23:00", 3, 23, 0.0, true},
        {"Monday 12:00", 3, 12, 0.0, false},
        {"Monday 00:00 shifted to Sunday", 3, 0, 1.0, false},
        {"Saturday 00:00 shifted to Friday", 8, 0, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reservoir::Operates(t, 1, RuleOwner::Reservoir, 2000, 1, c.day, c.hour, 0, c.shift, false),
                  c.operates);
    }
    EXPECT_EQ(reservoir::Weekday(2000, 1, 3, 0, 0, 0.0, false), 1);
    EXPECT_EQ(reservoir::Weekday(1969, 12, 31, 0, 0, 0.0, false), 3);

    const RuleTable always = Table({"2", "0 0", "1 1"});
    const RuleTable never = Table({"2", "0 0", "1 1", "WeekDays = 1234567"});
    for (int hour = 0; hour < 24; ++hour) {
        EXPECT_TRUE(reservoir::Operates(always, 1, RuleOwner::Reservoir, 2000, 1, 8, hour, 0, 0.0, false));
        EXPECT_FALSE(reservoir::Operates(never, 1, RuleOwner::Reservoir, 2000, 1, 8, hour, 0, 0.0, false));
        // An abstraction's column without WeekDays and hours never operates.
        EXPECT_FALSE(reservoir::Operates(always, 1, RuleOwner::Abstraction, 2000, 1, 3, hour, 0, 0.0, false));
    }
    EXPECT_FALSE(reservoir::Operates(always, 1, RuleOwner::Reservoir, 2000, 0, 8, 3, 0, 0.0, false));
}

TEST(ReservoirRules, InnerStepsCapAndRunningMean)
{
    // TargetCap 15 with a table value of 20.
    RuleTable capped = Table({"2", "0 20", "1000 20", "TargetCap = 15"});
    reservoir::ReleaseInput in;
    in.table = &capped;
    in.operating = true;
    in.volume = 500.0;
    in.innerSteps = 60;
    in.innerSeconds = 60.0;
    EXPECT_DOUBLE_EQ(reservoir::TableRelease(in), 15.0);
    capped.targetCap[1] = -1.0;
    EXPECT_DOUBLE_EQ(reservoir::TableRelease(in), 20.0);
    in.operating = false;
    EXPECT_DOUBLE_EQ(reservoir::TableRelease(in), 0.0);

    struct Case {
        double dTmin;
        double release;  // of 1 m3/s asked from plenty of water
    };
    for (const Case& c : {Case{3600.0, 1.0}, Case{7200.0, 0.0}, Case{60.0, 1.0}}) {
        SCOPED_TRACE(c.dTmin);
        Plain r("SP 1 (file = r.txt, V0 = 50000, A0 = 100, " + kNoTracers + ", dTmin = " + std::to_string(c.dTmin) +
                    ")",
                {"2", "0 1", "1000000 1"});
        EXPECT_NEAR(r.sp.CalcOutflow(2000, 6, 1, 12, 0, 0.0, kHour), c.release, 1e-12);
    }

    struct Mean {
        int hours;
        std::size_t kept;
    };
    for (const Mean& m : {Mean{24, 24u}, Mean{1, 1u}, Mean{0, 1u}}) {
        SCOPED_TRACE(m.hours);
        Plain r("SP 1 (file = r.txt, V0 = 50000, A0 = 100, " + kNoTracers + ", dTmin = 3600, UseRunningAvg = " +
                    std::to_string(m.hours) + ")",
                {"2", "0 0", "100000 1"});
        for (int k = 0; k < 30; ++k) r.Step(1.0, 0.0, 0.0);
        EXPECT_EQ(r.sp.RecentVolumes(), m.kept);
    }
    // The mean of the volumes at the steps' starts drives the lookup, not
    // the volume that grows within the step.
    Plain averaged("SP 1 (file = r.txt, V0 = 10000, A0 = 100, " + kNoTracers + ", dTmin = 3600, UseRunningAvg = 2)",
                   {"2", "0 0", "100000 1"});
    averaged.Step(10.0, 0.0, 0.0);
    EXPECT_NEAR(averaged.sp.Outflow(), 0.1, 1e-12);
    EXPECT_NEAR(averaged.sp.StoredVolume(), 45640.0, 1e-9);
    averaged.Step(10.0, 0.0, 0.0);
    EXPECT_NEAR(averaged.sp.Outflow(), (10000.0 + 45640.0) / 2.0 / 100000.0, 1e-12);
    Plain direct("SP 1 (file = r.txt, V0 = 10000, A0 = 100, " + kNoTracers + ", dTmin = 3600)",
                 {"2", "0 0", "100000 1"});
    direct.Step(10.0, 0.0, 0.0);
    EXPECT_NEAR(direct.sp.Outflow(), 0.46, 1e-12);
}

TEST(AbstractionRules, FlowAndCap)
{
    const RuleTable t = Table({"2", "0 0", "2 1"}, RuleOwner::Abstraction);
    EXPECT_DOUBLE_EQ(reservoir::AbstractionRuleFlow(t, 1, 1, 1.0, -1.0), 0.5);
    EXPECT_DOUBLE_EQ(reservoir::AbstractionRuleFlow(t, 1, 1, 5.0, -1.0), 1.0);  // above the top: the top value
    // A linked abstraction without TargetCap is not capped.
    EXPECT_DOUBLE_EQ(reservoir::AbstractionRuleFlow(t, 1, 1, 1.0, 0.8), 0.5);
    const RuleTable capped = Table({"2", "0 0", "2 1", "TargetCap = 1"}, RuleOwner::Abstraction);
    EXPECT_DOUBLE_EQ(reservoir::AbstractionRuleFlow(capped, 1, 1, 1.0, 0.8), 0.2);
    EXPECT_DOUBLE_EQ(reservoir::AbstractionRuleFlow(capped, 1, 1, 1.0, 1.5), 0.0);
}

TEST(ReservoirSeries, OnlyTheLastSuppliesIrrigation)
{
    // Subbasin 10 (position 1, 1 km2) with two reservoirs and no channel;
    // 3.6 mm per hour of its own runoff, 0.36 mm asked by irrigation; the
    // second reservoir starts with 1000 m3.
    testsupport::TempDir dir;
    StretchSetup setup;
    setup.code = 10;
    setup.position = 1;
    setup.subbasinCount = 1;
    setup.area = 1.0;
    setup.stepMinutes = kHour;
    setup.reservoirs = 2;
    setup.reservoirContext.outputDirectory = dir.path().string() + "/";
    routingclass stretch(setup);
    const std::string text = "TG 10 (area = 1.0, factor = 1.0)SP 1 (file = a.txt, V0 = 0, A0 = 100, " + kNoTracers +
                             ", dTmin = 3600)SP 2 (file = b.txt, V0 = 1000, A0 = 100, " + kNoTracers +
                             ", dTmin = 3600)";
    stretch.ReadReservoir(1, 1, text, text.find("SP 1") + 4);
    stretch.ReadReservoir(2, 2, text, text.find("SP 2") + 4);
    const std::vector<std::string> rule = {"2", "0 0", "3600 1"};
    stretch.Reservoir(1).SetRules(Table(rule));
    stretch.Reservoir(2).SetRules(Table(rule));

    std::vector<double> cells{1.0, 1.0};
    std::vector<double> factors{1.0, 1.0};
    std::vector<int> positionOf(11, 0);
    positionOf[10] = 1;
    stretch.CheckSubbasinArea(cells, factors, positionOf.data());
    std::vector<std::vector<double>> input(1, std::vector<double>(3, 0.0));
    std::vector<std::vector<std::vector<double>>> sub(1, std::vector<std::vector<double>>(2, std::vector<double>(3)));
    std::vector<std::vector<std::vector<double>>> lines(1, std::vector<std::vector<double>>(3));
    std::vector<std::vector<double>> supply(1, std::vector<double>(3, 0.0));
    std::vector<double> decay{1.0};
    ConnectionFlagMap flags;
    ZoneRecord table[2]{};
    RoutingFlows flows;
    flows.input = &input;
    flows.subInput = &sub;
    flows.lines = &lines;
    flows.cells = cells.data();
    flows.factors = factors.data();
    flows.positionOf = positionOf.data();
    flows.connectionFlags = &flags;
    flows.decayPerSubInterval = &decay;
    flows.maxIrrigFromReservoirs = &supply;
    stretch.AllocFlowArrays(flows);
    std::vector<double> returned(3, 0.0);
    std::vector<double> release{0.0, 0.36, 0.0};  // 360 m3 released for irrigation
    std::vector<double> held(3, 0.0);
    // The river water of the step counts as held already: the reservoirs
    // get all the inflow.
    std::vector<double> taken(3, 0.0);
    std::vector<std::vector<double>> maxIrrig(1, std::vector<double>(3, 0.0));
    table[0].areaShare = 1.0;  // [km2] the basin, all of it subbasin 10
    table[1].areaShare = 1.0;
    IrrigationExchange exchange;
    exchange.surfaceWater = table;
    exchange.returned = returned.data();
    exchange.returnedConcentration = &maxIrrig;
    exchange.release = release.data();
    exchange.held = held.data();
    exchange.taken = taken.data();
    exchange.maxIrrig = &maxIrrig;
    exchange.maxIrrigFromReservoirs = &supply;
    stretch.SetIrrigationExchange(exchange);

    supply[0][1] = 5.0;   // offered by the reservoirs before; the release rules
    sub[0][1][1] = 3.6;   // 1 m3/s
    stretch.RouteStep(2000, 1, 1, 1, 0, 0, 1);
    const SP_class& first = stretch.Reservoir(1);
    const SP_class& last = stretch.Reservoir(2);
    // The first holds 3600 m3 and releases 1 m3/s by its rule from V + 3600.
    EXPECT_EQ(first.Columns()[3 * 2], 0.0);  // Irrig m3
    // (m3/s and mm per step convert with 16.6666667: 1e-6 relative.)
    EXPECT_NEAR(first.Outflow(), 1.0, 1e-6);
    EXPECT_NEAR(first.StoredVolume(), 0.0, 1e-4);
    // The last: 1000 - 360 m3, then above its table's top it releases its
    // inflow.
    EXPECT_NEAR(last.Columns()[0], 3600.0, 1e-4);
    EXPECT_NEAR(last.Columns()[3 * 2], 360.0, 1e-4);
    EXPECT_NEAR(last.Outflow(), 1.0, 1e-6);
    EXPECT_NEAR(last.StoredVolume(), 640.0, 1e-4);
    // What the stretch passes on is the last one's release; irrigation
    // finds the last one's volume [mm over the subbasin's 1 km2].
    EXPECT_NEAR(input[0][1], 3.6, 1e-6);
    EXPECT_NEAR(sub[0][1][1], 3.6, 1e-6);
    EXPECT_NEAR(supply[0][1], 0.64, 1e-6);
    // The release is the model step's: a second routing step of it
    // releases nothing.
    stretch.RouteStep(2000, 1, 1, 1, 30, 1, 2);
    EXPECT_EQ(last.Columns()[3 * 2], 0.0);
    EXPECT_NEAR(supply[0][1], 0.64, 1e-6);
    stretch.DeleteModule();
    std::ifstream rows(dir.file("b.txt"));
    std::stringstream all;
    all << rows.rdbuf();
    EXPECT_NE(all.str().find("\nreservoir_2\n"), std::string::npos);
    EXPECT_NE(all.str().find("2000\t 1\t 1\t 1\t0\t100\t"), std::string::npos) << all.str();
}

namespace {

reservoir::HydraulicConnection Channel()
{
    reservoir::HydraulicConnection c;
    c.target = 2;
    c.width = 5;
    c.bottom = 99;
    c.length = 1000;
    c.roughness = 30;
    return c;
}

}  // namespace

TEST(HydraulicConnection, FlowByTheLevels)
{
    const reservoir::HydraulicConnection c = Channel();
    // K B d (B d / (B + 2 d))^(2/3) (S)^(1/2)
    const auto F = [](double d, double S) { return 30.0 * 5.0 * d * std::pow(5.0 * d / (5.0 + 2.0 * d), 2.0 / 3.0) * std::sqrt(S); };
    struct Case {
        const char* name;
        double L, T, expected;
    };
    const Case cases[] = {
        {"both above, L higher", 101, 100, F(2, 1.0 / 1000)},
        {"both above, T higher", 100, 101, -F(2, 1.0 / 1000)},
        {"target below the bottom", 101, 98, F(2, 2.0 / 1000)},
        {"own level below the bottom", 97, 100, -F(1, 1.0 / 1000)},
        {"both below the bottom", 98, 97, 0.0},
        {"equal levels", 100.5, 100.5, 0.0},
        {"at the bottom", 99, 99, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_NEAR(reservoir::ConnectionFlow(k.L, k.T, c), k.expected, 1e-12 * (1 + std::fabs(k.expected)));
    }
    EXPECT_NEAR(F(2, 1.0 / 1000), 10.1772, 5e-5);
}

TEST(HydraulicConnection, LevelStopsAtTheBottom)
{
    // 100 m2 at 99.1 m with the target far below: the channel would drain
    // more than the 0.1 m above the bottom in one hour; Q gives back the rest.
    const reservoir::HydraulicConnection c = Channel();
    reservoir::ConnectionInput in;
    in.connection = &c;
    in.volume = 10;
    in.level = 99.1;
    in.targetLevel = 90;
    in.area = 100;
    in.innerSteps = 1;
    in.innerSeconds = 3600;
    EXPECT_NEAR(reservoir::ConnectionRelease(in), 10.0 / 3600.0, 1e-12);
    // Starting at the bottom: no clamp; the volume limits the release.
    in.level = 99.0;
    EXPECT_NEAR(reservoir::ConnectionRelease(in), 0.0, 1e-12);
    // No inner step: nothing.
    in.innerSteps = 0;
    EXPECT_EQ(reservoir::ConnectionRelease(in), 0.0);
}

TEST(HydraulicConnection, BlockOfTheRuleSection)
{
    const std::vector<std::string> lines = {"0", "HydraulicConnection {", "TargetReservoir = 2", "ChannelWidth = 5",
                                            "ChannelBottom = 99 ChannelLength = 1000", "RoughnessCoeff = 30", "}"};
    const reservoir::RuleSection section = reservoir::ParseRuleSection(lines, RuleOwner::Reservoir);
    ASSERT_TRUE(section.hydraulicConnection);
    ASSERT_TRUE(section.connectionClosed);
    EXPECT_EQ(section.table.rows, 0);
    reservoir::HydraulicConnection c;
    ASSERT_TRUE(reservoir::ParseHydraulicConnection(section.connectionBlock, c));
    EXPECT_EQ(c.target, 2);
    // A code is a whole number: 2.7 is no reservoir's, not reservoir 2.
    reservoir::HydraulicConnection cut;
    std::string block = section.connectionBlock;
    block.replace(block.find("= 2"), 3, "= 2.7");
    EXPECT_FALSE(reservoir::ParseHydraulicConnection(block, cut));
    EXPECT_EQ(c.width, 5.0);
    EXPECT_EQ(c.bottom, 99.0);
    EXPECT_EQ(c.length, 1000.0);
    EXPECT_EQ(c.roughness, 30.0);

    const std::vector<std::string> open(lines.begin(), lines.end() - 1);
    EXPECT_FALSE(reservoir::ParseRuleSection(open, RuleOwner::Reservoir).connectionClosed);
    EXPECT_FALSE(reservoir::ParseHydraulicConnection("TargetReservoir = 2 ChannelWidth = 5 ChannelBottom = 99 "
                                                     "RoughnessCoeff = 30",
                                                     c));
}

TEST(HydraulicConnection, TwoReservoirsKeepTheirWater)
{
    ReservoirContext context;
    context.subbasinCode = 10;
    SP_class one;
    SP_class two;
    one.Initialize(context);
    two.Initialize(context);
    one.ReadReservoirParams(1, "SP 1 (file = a.txt, V0 = 1000000, A0 = 100000, W0 = 101, " + kNoTracers + ", dTmin = 3600)", 4);
    two.ReadReservoirParams(2, "SP 2 (file = b.txt, V0 = 1000000, A0 = 100000, W0 = 100, " + kNoTracers + ", dTmin = 3600)", 4);
    one.SetConnection(Channel());
    two.SetRules(Table({"2", "0 0", "2000000 0"}));
    ReservoirRegistry registry;
    one.RegisterReservoir(registry);
    two.RegisterReservoir(registry);
    one.CheckConnectionTarget();
    std::map<int, int> flags;
    one.RegisterConnectionFlag(flags, 1);
    two.RegisterConnectionFlag(flags, 2);
    EXPECT_EQ(flags, (std::map<int, int>{{1, 1}, {2, 0}}));

    const std::vector<double> none(1, 0.0);
    for (int h = 1; h <= 6; ++h) {
        SCOPED_TRACE(h);
        one.LakeBalanceStep(0.0, none, kHour, 0, 0, 2000, 1, 1, h, 0);
        two.LakeBalanceStep(one.Outflow(), none, kHour, 0, 0, 2000, 1, 1, h, 0);
        if (h == 1) {
            EXPECT_NEAR(one.Outflow(), 10.1772, 5e-5);
            EXPECT_NEAR(one.StoredVolume(), 963362, 0.5);
            EXPECT_NEAR(two.StoredVolume(), 1.03664e6, 5);
        }
        EXPECT_NEAR(one.StoredVolume() + two.StoredVolume(), 2e6, 2e6 * 1e-9);
        EXPECT_NEAR(one.Level() - 101, (one.StoredVolume() - 1e6) / 1e5, 1e-9);
    }
    // The levels swing about their mean.
    EXPECT_LT(std::fabs(one.Level() - two.Level()), 1.0);
}

namespace {

// A reservoir of 10000 m3 whose rule releases `top` m3/s at 100000 m3 (a
// straight line from 0), one inner step per hour, serving the stretch's
// abstractions.
struct Served {
    explicit Served(const std::string& top = "0.5", const std::string& volume = "10000")
        : reservoir("SP 1 (file = r.txt, V0 = " + volume + ", A0 = 100, " + kNoTracers + ", dTmin = 3600)",
                    {"2", "0 0", "100000 " + top})
    {
    }
    testsupport::TempDir dir;
    testsupport::WorkingDirectory here{dir.path()};
    Plain reservoir;
    std::vector<std::unique_ptr<AL_class>> owned;
    std::vector<AL_class*> list{nullptr};

    AL_class& Add(int code, const std::string& entry)
    {
        owned.push_back(std::make_unique<AL_class>());
        AL_class& a = *owned.back();
        AbstractionContext context;
        context.area = 1.0;
        a.Initialize(context);
        std::size_t at = 0;
        a.ReadAbstractionMode(code, entry, at, ModelDate{2000, 1, 3, 1, 0});
        list.push_back(&a);
        reservoir.sp.Serve(&list, nullptr);
        return a;
    }
};

// Every day and hour; at 10000 m3 the rule asks 3000 m3 per hour.
RuleTable Always()
{
    return Table({"2", "0 0", "10000 0.833333333333333", "WeekDays = 1234567", "start_hour = 0", "stop_hour = 23"},
                 RuleOwner::Abstraction);
}

}  // namespace

TEST(ServedAbstractions, RuleAndFileFromTheReservoir)
{
    {
        // 3000 m3 asked of 10000 m3: 90 % of them stay, 1000 m3 are served.
        Served s("0");
        AL_class& rule = s.Add(1, "= intern_with_rule_from_reservoir");
        rule.SetRules(Always());
        s.reservoir.Step(0.0, 0.0, 0.0, 2000);
        EXPECT_EQ(s.reservoir.Column(Term::Qout), 0.0);
        EXPECT_NEAR(rule.OutputFlow(), 1000.0 / 3600.0, 1e-12);
        EXPECT_NEAR(s.reservoir.sp.StoredVolume(), 9000.0, 1e-9);
        EXPECT_NEAR(s.reservoir.Column(Term::Abstr), 1000.0, 1e-9);
    }
    {
        // A file abstraction listing 0 and then 1: its 2.5 m3/s replace the
        // release, and its nodata row leaves the rule in force; it lists 1
        // second, so the rule abstraction gets nothing while the file has
        // a value. Year 0 does not advance the file.
        Served s;
        AL_class& rule = s.Add(1, "= intern_with_rule_from_reservoir");
        rule.SetRules(Always());
        testsupport::WriteFile(s.dir.path() / "over.txt",
                               "YY MM DD HH Q\n2000 1 3 1 2.5\n2000 1 3 2 -9999\n2000 1 3 3 1.0\n");
        AL_class& file = s.Add(2, "= intern_from_file_from_reservoir externalAbstractionFile = over.txt 1 "
                                  "replaced_Abstractions = { 0 1 7 }");
        s.owned[0]->SetReplaced({});
        // The stretch's linking: 0 stays, 1 is abstraction 1, 7 is none.
        std::vector<int> linked;
        for (const int code : file.Replaced()) {
            if (code == 0 || code == 1) linked.push_back(code);
        }
        EXPECT_EQ(file.Replaced(), (std::vector<int>{0, 1, 7}));
        file.SetReplaced(linked);

        s.reservoir.Step(0.0, 0.0, 0.0, 0);  // an initialisation pass: no release
        EXPECT_EQ(s.reservoir.sp.Outflow(), 0.0);
        EXPECT_EQ(rule.OutputFlow(), 0.0);
        EXPECT_EQ(file.InputValue(), 2.5);  // not advanced
        s.reservoir.Step(0.0, 0.0, 0.0, 2000);
        EXPECT_NEAR(s.reservoir.sp.Outflow(), 2.5, 1e-12);
        EXPECT_NEAR(s.reservoir.sp.StoredVolume(), 10000.0 - 9000.0, 1e-9);
        EXPECT_EQ(file.InputValue(), AL_class::kNoOverride);  // the nodata row
        const double before = s.reservoir.sp.StoredVolume();
        s.reservoir.Step(0.0, 0.0, 0.0, 2000);
        // The rule's release at 1000 m3: 0.5 x 1000 / 100000 m3/s, the rule
        // abstraction's 10 % of 1000 m3 at most.
        EXPECT_NEAR(s.reservoir.sp.Outflow(), 0.005, 1e-12);
        EXPECT_GT(rule.OutputFlow(), 0.0);
        EXPECT_LE(rule.OutputFlow() * 3600.0, 0.1 * before + 1e-9);
    }
}

// A rule abstraction asking far more than the reservoir holds (1000 m3/s)
// is served at most what the volume holds above its floor (90 % of the
// volume stays), never a negative amount, and the volume keeps its
// balance: an empty reservoir serves nothing, one filling serves a tenth.
TEST(ServedAbstractions, NeverNegativeNorBeyondTheVolumeAboveItsFloor)
{
    struct Case {
        const char* name;
        std::string volume;
        double inflow;  // [m3/s]
    };
    for (const Case& c : {Case{"empty", "0", 0.0}, Case{"empty, filling", "0", 2.0}, Case{"full", "10000", 0.0}}) {
        SCOPED_TRACE(c.name);
        Served s("0", c.volume);
        AL_class& rule = s.Add(1, "= intern_with_rule_from_reservoir");
        rule.SetRules(Table({"2", "0 1000", "100000 1000", "WeekDays = 1234567", "start_hour = 0", "stop_hour = 23"},
                            RuleOwner::Abstraction));
        for (int step = 1; step <= 3; ++step) {
            SCOPED_TRACE(step);
            const double before = s.reservoir.sp.StoredVolume();
            s.reservoir.Step(c.inflow, 0.0, 0.0, 2000);
            const double served = rule.OutputFlow() * 3600.0;
            const double after = s.reservoir.sp.StoredVolume();
            EXPECT_GE(served, 0.0);
            EXPECT_LE(served, 0.1 * (before + c.inflow * 3600.0) + 1e-9);
            EXPECT_GE(after, 0.0);
            EXPECT_NEAR(after, before + c.inflow * 3600.0 - s.reservoir.Column(Term::Qout) - served, 1e-9);
            EXPECT_NEAR(s.reservoir.Column(Term::Abstr), served, 1e-9);
            if (before + c.inflow == 0.0) {
                EXPECT_EQ(served, 0.0);
            }
        }
    }
}

}  // namespace reservoir_test
