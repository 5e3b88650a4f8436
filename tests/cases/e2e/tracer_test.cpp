// End-to-end: tracers on the complete valley (make_example_basin --complete
// --tracer). Tracer one is 1 in every input cell, in the soil, the aquifer
// and the reservoir at the start, so no store may ever hold more than 1 of
// it; only the melt of the two ice cells, which enters without tracer,
// dilutes it. And the tracer inputs that no physics allows stop the run at
// its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace tracer_test {

using testsupport::NumberRows;
using testsupport::ProgramRun;
using testsupport::ReadLines;
using testsupport::ReplaceFirst;

// `text` with every `from` replaced by `to`, overlaps included.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size() - 1)) {
        text.replace(at, from.size(), to);
    }
    return text;
}

namespace {

// Dynamic glaciers (method 11) on the valley's two ice cells, `share` of
// each glacierized; each has a code of its own (the two lie in different
// subbasins, and a glacier lies in one).
void SwitchOnDynamicGlaciers(ProgramRun& run, const std::string& share)
{
    const std::string ice = run.Read("icefirn.asc");
    const size_t first = ice.find(" 1 ");
    const size_t second = ice.rfind(" 1 ");
    ASSERT_NE(first, second);
    const auto marked = [&](const std::string& a, const std::string& b) {
        return ice.substr(0, first) + " " + a + " " + ice.substr(first + 3, second - first - 3) + " " + b + " " +
               ice.substr(second + 3);
    };
    run.Write("glacierized.asc", marked(share, share));
    run.Write("icecodes.asc", marked("1", "2"));
    const std::string count = "       number of standard grids";
    const size_t end = run.control.find(count);
    ASSERT_NE(end, std::string::npos);
    const size_t start = run.control.rfind('\n', end) + 1;
    const int grids = std::stoi(run.control.substr(start, end - start));
    run.control.replace(start, end - start, std::to_string(grids + 1));
    run.Edit("icefirn.asc ice_firn 0", "glacierized.asc GlacierizedCells 0\nicecodes.asc GlacierCodes 0");
    run.Edit("1       Glacier-Method: degree-day", "11      Glacier-Method: dynamic");
    const std::string last = "glaciermelt.stat 2001";
    const size_t at = run.control.find('\n', run.control.find(last));
    ASSERT_NE(at, std::string::npos);
    run.control.insert(at + 1,
                       "qsnowonglac.txt 0\n0 read grid parameter\n3 3200 1.8\n30 9\n28.5 1.36 1 0\nfirnstack.asc\n"
                       "0\nfirnstat.txt 0\nmb.asc\n0\noldmb.asc\n0\nmbstat1.txt 0\nmbstat2.txt 0\n1 debris scaling\n"
                       "snowglac.txt 0\nsolid.asc\n0\nliquid.asc\n0\ntotal.asc\n0\nmelt.asc\n0\nsurf.asc\n0\n"
                       "stemp.asc\n0\nevap.asc\n0\n1000 0.25\n");
}

// The static glaciers' two ice cells glacierized by `share` only.
void SetStaticIceShare(ProgramRun& run, const std::string& share)
{
    const std::string ice = run.Read("icefirn.asc");
    const size_t first = ice.find(" 1 ");
    const size_t second = ice.rfind(" 1 ");
    ASSERT_NE(first, second);
    run.Write("icefirn.asc", ice.substr(0, first) + " " + share + " " + ice.substr(first + 3, second - first - 3) +
                                 " " + share + " " + ice.substr(second + 3));
}

constexpr double kNodata = -9999.0;
constexpr double kTolerance = 1e-9;
constexpr int kStackLevels = 21;  // the surface store and 20 soil layers
constexpr int kCells = 40 * 30;
constexpr size_t kIceCells = 2;

bool IsOne(double value) { return std::abs(value - 1.0) <= kTolerance; }

// The soil stack and the aquifer layers of tracer one at the end of `run`
// lie in [low, 1] (within the tolerance) but in at most `outside` cells:
// the ice cells, whose melt enters without tracer. Every statistic of the
// tracer (snow, interception, soil, aquifer, surface routing, channels)
// and the reservoir's column lie in [0, 1]: a zone without water there
// counts 0, and the ice melt reaches the channels.
void ExpectWithin(const ProgramRun& run, double low, size_t outside)
{
    const auto within = [low](double v) { return v >= low - kTolerance && v <= 1.0 + kTolerance; };

    // Per cell the surface store and the layers; the surface store of a
    // cell without water there holds 0.
    const std::vector<double> stack = run.OutValues("t_oneunsat.grd");
    ASSERT_EQ(stack.size(), static_cast<size_t>(kCells * kStackLevels));
    size_t diluted = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const double* v = stack.data() + static_cast<size_t>(cell * kStackLevels);
        if (v[1] == kNodata) continue;
        bool allWithin = true;
        for (int k = 0; k < kStackLevels; ++k) {
            EXPECT_TRUE(v[k] >= 0.0 && v[k] <= 1.0 + kTolerance) << "cell " << cell << " level " << k << ": " << v[k];
            if (k > 0 && !within(v[k])) allWithin = false;
        }
        if (!allWithin) ++diluted;
    }
    EXPECT_LE(diluted, outside);
    for (const char* name : {"t_one1grou.grd", "t_one2grou.grd"}) {
        size_t notWithin = 0;
        for (const double c : run.OutValues(name)) {
            if (c == kNodata) continue;
            EXPECT_TRUE(c >= 0.0 && c <= 1.0 + kTolerance) << name << ": " << c;
            if (!within(c)) ++notWithin;
        }
        EXPECT_LE(notWithin, outside) << name;
    }
    const std::vector<std::string> statistics = run.OutNames("t_one", ".sta");
    EXPECT_GE(statistics.size(), 6u);
    for (const std::string& name : statistics) {
        for (const std::vector<double>& row : NumberRows(run.Out(name), 3)) {
            for (size_t i = 4; i < row.size(); ++i) {
                EXPECT_TRUE(row[i] >= 0.0 && row[i] <= 1.0 + kTolerance) << name << ": " << row[i];
            }
        }
    }
    const std::vector<std::string> reservoir = ReadLines(run.Out("res1.txt"));
    ASSERT_FALSE(reservoir.empty());
    EXPECT_EQ(reservoir.front().substr(reservoir.front().rfind('\t') + 1), "one");
    for (const std::vector<double>& row : NumberRows(run.Out("res1.txt"), 2)) {
        ASSERT_FALSE(row.empty());
        EXPECT_TRUE(row.back() > 0.0 && row.back() <= 1.0 + kTolerance) << "reservoir: " << row.back();
    }
}

// The sealing's columns of the basin's mass files of both tracers (one
// evaporates): it received and gave the same, not 0, and held nothing after
// any step, and what the sub-models give one another they receive; its
// statistic shows direct runoff.
void ExpectTheSealingExchanges(const ProgramRun& run)
{
    constexpr size_t kFirstPart = 9;
    for (const char* name : {"t_onebasin_mass.txt", "t_twobasin_mass.txt"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> header = ReadLines(run.Out(name));
        ASSERT_FALSE(header.empty());
        const std::string head = "\t" + header.front() + "\t";
        const size_t at = head.find("\tsealing_received\t");
        ASSERT_NE(at, std::string::npos) << header.front();
        const auto column = static_cast<size_t>(std::count(head.begin(), head.begin() + static_cast<long>(at), '\t'));
        double sealingReceived = 0.0;
        double sealingGiven = 0.0;
        double received = 0.0;
        double given = 0.0;
        for (const std::vector<double>& row : NumberRows(run.Out(name), 2)) {
            ASSERT_GT(row.size(), column + 2);
            sealingReceived += row[column];
            sealingGiven += row[column + 1];
            EXPECT_EQ(row[column + 2], 0.0);
            for (size_t p = kFirstPart; p + 2 < row.size(); p += 3) {
                received += row[p];
                given += row[p + 1];
            }
        }
        EXPECT_GT(sealingReceived, 0.0);
        EXPECT_NEAR(sealingReceived, sealingGiven, 1e-12 * sealingReceived);
        EXPECT_NEAR(received, given, 1e-9 * received);
    }
    double runoff = 0.0;
    for (const std::vector<double>& row : NumberRows(run.Out("qdsu.stat"), 3)) {
        for (size_t i = 4; i < row.size(); ++i) runoff += row[i];
    }
    EXPECT_GT(runoff, 0.0);
}

}  // namespace

TEST(Tracers, AConcentrationOfOneEverywhereStaysOne)
{
    ProgramRun run;
    run.MakeExample({"--complete", "--tracer", "--days", "2"});
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    ExpectWithin(run, 1.0, kIceCells);

    // The soil sealing is switched off: it carries no tracer, so it writes
    // no tracer file.
    EXPECT_TRUE(run.OutNames("t_oneSilti").empty());
}

// Without the two ice cells no water enters without tracer: the channels
// (their start water is base flow at gwini = 1), the reservoir, the
// abstraction and the outlet hold exactly 1 in every step.
TEST(Tracers, WithoutIceTheOutletAndTheReservoirStayOne)
{
    ProgramRun run;
    run.MakeExample({"--complete", "--tracer", "--days", "2"});
    std::vector<std::string> lines = ReadLines(run.Path("icefirn.asc"));
    std::string grid;
    for (size_t i = 0; i < lines.size(); ++i) {
        grid += (i < 6 ? lines[i] : ReplaceAll(" " + lines[i] + " ", " 1 ", " 0 ").substr(1)) + "\n";
    }
    run.Write("icefirn.asc", grid);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    ExpectWithin(run, 1.0, 0);
    // The interception runs before the snow here: its water is the rain at
    // 1, whatever the snow cover released in the step before, and the snow
    // cover's water is the interception's throughfall at 1. Both stores are
    // written at the end.
    for (const char* name : {"t_oneinter.grd", "t_onesnow_.grd"}) {
        const std::vector<double> values = run.OutValues(name);
        EXPECT_FALSE(values.empty()) << name;
        for (const double c : values) {
            if (c != kNodata) {
                EXPECT_TRUE(IsOne(c)) << name << ": " << c;
            }
        }
    }
    const std::vector<std::vector<double>> reservoir = NumberRows(run.Out("res1.txt"), 2);
    const std::vector<std::vector<double>> abstraction = NumberRows(run.Out("ab1.txt"), 3);
    const std::vector<std::vector<double>> outlet = NumberRows(run.Out("t_onerouti.sta"), 3);
    EXPECT_FALSE(reservoir.empty() || abstraction.empty() || outlet.empty());
    for (const auto* rows : {&reservoir, &abstraction, &outlet}) {
        for (const std::vector<double>& row : *rows) {
            ASSERT_FALSE(row.empty());
            // The last subbasin holds the reservoir and the outlet; its
            // statistic's column is the one before the mean.
            const double c = rows == &outlet ? row[row.size() - 2] : row.back();
            EXPECT_TRUE(IsOne(c)) << c;
        }
    }
}

// The rivers neither make nor lose tracer. For both tracers (one, which
// starts in the reservoir, and two, not evaporating, with an input that
// varies from cell to cell), hourly and daily, the mass the routing
// received from the land from the end of the first step on is what left at
// the outlet and with the abstraction plus the change of what the channels
// and the reservoir hold: the columns of its mass file. Its outlet column is
// the routed discharge times the outlet's concentration, as the other two
// files print them.
TEST(Tracers, TheRiversKeepTheTracerMass)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        double seconds;  // of a routing step
        size_t rows;
        bool decaying;  // tracer two decays with a half-time of a day
    };
    const Case cases[] = {
        {"hourly", {"--complete", "--two-tracers", "--days", "2"}, 3600.0, 48, false},
        {"daily", {"--complete", "--two-tracers", "--daily", "--days", "3"}, 86400.0, 3, false},
        {"hourly, decaying", {"--complete", "--two-tracers", "--days", "2"}, 3600.0, 48, true},
    };
    constexpr size_t kOutlet = 5;  // the column of subbasin 2 after the date
    for (const Case& c : cases) {
        ProgramRun run;
        run.MakeExample(c.options);
        if (c.decaying) run.Edit("two non_radioactive", "two radioactive half_time = 1 d");
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << c.name << ": " << run.FirstFatal();
        const std::vector<std::vector<double>> discharge = NumberRows(run.Out("qrouted.txt"), 3);
        ASSERT_EQ(discharge.size(), c.rows) << c.name;
        for (const std::string tracer : {"one", "two"}) {
            SCOPED_TRACE(std::string(c.name) + ", tracer " + tracer);
            // Per row the date, received, outlet, abstracted, held and decayed.
            const std::vector<std::vector<double>> mass = NumberRows(run.Out("t_" + tracer + "routi_mass.txt"), 2);
            const std::vector<std::vector<double>> outflowing = NumberRows(run.Out("t_" + tracer + "routi.sta"), 3);
            ASSERT_EQ(mass.size(), c.rows);
            ASSERT_EQ(outflowing.size(), c.rows);
            double received = 0.0;
            double left = 0.0;
            double decayed = 0.0;
            double outlet = 0.0;
            double printed = 0.0;
            for (size_t r = 0; r < c.rows; ++r) {
                ASSERT_EQ(mass[r].size(), 9u) << "row " << r + 1;
                outlet += mass[r][5];
                printed += discharge[r][kOutlet] * c.seconds * outflowing[r][kOutlet];
                if (r == 0) continue;
                received += mass[r][4];
                left += mass[r][5] + mass[r][6] + mass[r][8];
                decayed += mass[r][8];
            }
            EXPECT_GT(received, 0.0);
            EXPECT_GT(left, 0.0);
            EXPECT_EQ(decayed > 0.0, c.decaying && tracer == "two") << decayed;
            EXPECT_NEAR(received, left + mass.back()[7] - mass.front()[7], 1e-9 * received);
            EXPECT_NEAR(outlet, printed, 1e-3 * outlet);
        }
    }
}

// The whole basin neither makes nor loses tracer. For tracer two (not
// evaporating, an input that varies from cell to cell), from the end of the
// first step on: what the stores of every sub-model hold at the end is what
// they held then, plus what entered with the precipitation, less what left
// the basin (the outlet, abstractions that leave the rivers, the runoff of
// a basin without routing), evaporated and decayed, all from the basin's
// mass file. Its columns per sub-model close the exchanges: what one gives
// the others receive. Hourly and daily; decaying; and with tracer in the
// soil and the aquifers from the start: the soil's exchange with the
// groundwater model's first layer (whose water the soil's layers below the
// table are), and the whole valley's own aquifer. No aquifer has a fixed
// head or inflow and the columns' bottoms are closed, so what leaves the
// basin is what leaves the rivers (their own mass file), to the aquifer
// solver's remaining error. With dynamic glaciers the snow of the ice
// cells' glacier part takes the precipitation once more: its tracer enters
// besides what the run with static glaciers lets enter, and its melt takes
// it into the glacier storages, which hold none, and the soil's
// glacierized share of a cell's runoff leaves as well: more leaves than the
// rivers carry off. (The surface routing refuses dynamic glaciers.) On a
// fully glacierized cell no soil column takes the cover's outflow: it runs
// off with the glacier part's melt, its tracer with it, daily and beneath
// the interception after the snow. With the soil sealing on (the meadow
// tilled, a low infiltration capacity, so that the storm runs off), hourly
// with surface routing, whose kept water the sealing takes, and daily: the
// sealing passes on all it takes, and its direct runoff is there. Half
// glacierized ice cells of the small valley with the interception after the
// snow: the cover's outflow of the open share is all the interception
// takes, and its throughfall with its own tracer all the soil receives.
// With snow in the crowns beside half glacierized ice cells, static or
// dynamic: the cover receives the tracer the open share's crowns drop.
TEST(Tracers, TheBasinKeepsTheTracerMass)
{
    const std::string two = "two non_radioactive non_evaporating min_conc = 0 max_conc = 1e9 mg/l soilini = 0 gwini = 0";
    const std::string stored = ReplaceFirst(ReplaceFirst(two, "soilini = 0", "soilini = 0.5"), "gwini = 0", "gwini = 2");
    const std::string readgrid = "0       readgrid: 1 reads the first four grids";
    const std::vector<std::pair<std::string, std::string>> sealing = {
        {"3 7     subbasin codes", "1 2     subbasin codes"},
        {"AltDep = 0 0;", "AltDep = 0 0; SoilTillage = 100;"},
        {"1       method: 1", "2       method: 1"},
        {readgrid, readgrid + "\n1\n0.5\n0.52\n-0.64\n0.013\n-1.03\n0.7\n-0.19"},
    };
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string edit;  // of tracer two's line
        bool decays;
        const char* staticTwin = nullptr;  // with dynamic glaciers: the case run with static ones
        const char* glacierShare = "1";     // of the ice cells, with dynamic glaciers
        std::vector<std::pair<std::string, std::string>> more = {};  // further edits of the control text
        bool interceptionAfterSnow = false;
        const char* staticShare = nullptr;  // of the static glaciers' ice cells
    };
    const std::vector<std::string> daily = {"--complete", "--two-tracers", "--daily", "--days", "3"};
    // Its ice cells melt in the two days.
    const std::vector<std::string> small = {"--whole", "--two-tracers", "--size", "8x6", "--days", "2"};
    std::vector<std::string> smallCanopy = small;
    smallCanopy.push_back("--canopy-snow");
    std::vector<std::string> dailyUnrouted = daily;
    dailyUnrouted.insert(dailyUnrouted.end(), {"--module", "SurfaceRoutingModel=0"});
    const Case cases[] = {
        {"hourly", {"--complete", "--two-tracers", "--days", "2"}, two, false},
        {"daily", daily, two, false},
        {"decaying", {"--complete", "--two-tracers", "--days", "2"},
         ReplaceFirst(two, "non_radioactive", "radioactive half_time = 1 d"), true},
        {"tracer in the soil and the aquifers", {"--complete", "--two-tracers", "--days", "2"}, stored, false},
        {"whole valley, tracer in the soil and its aquifer", {"--whole", "--two-tracers", "--days", "2"}, stored,
         false},
        {"whole valley, dynamic glaciers", {"--whole", "--two-tracers", "--days", "2"}, stored, false,
         "whole valley, tracer in the soil and its aquifer"},
        {"small whole valley", small, stored, false},
        {"small whole valley, dynamic glaciers beside open ground, interception after the snow", small, stored, false,
         "small whole valley", "0.5", {}, true},
        {"small whole valley, dynamic glaciers all over their cells, interception after the snow", small, stored,
         false, "small whole valley", "1", {}, true},
        {"small whole valley, canopy snow", smallCanopy, stored, false},
        {"small whole valley, canopy snow, static glaciers beside open ground", smallCanopy, stored, false, nullptr,
         "1", {}, false, "0.5"},
        {"small whole valley, canopy snow, dynamic glaciers beside open ground", smallCanopy, stored, false,
         "small whole valley, canopy snow", "0.5"},
        {"daily without surface routing", dailyUnrouted, two, false},
        {"daily, dynamic glaciers", dailyUnrouted, two, false, "daily without surface routing", "0.5"},
        {"daily, dynamic glaciers, fully glacierized", dailyUnrouted, two, false, "daily without surface routing"},
        {"sealing, hourly", {"--complete", "--two-tracers", "--days", "2", "--module", "SiltingUpModel=1"}, two, false, nullptr, "1",
         sealing},
        {"sealing, daily",
         {"--complete", "--two-tracers", "--daily", "--days", "3", "--module", "SiltingUpModel=1/1440"}, two, false, nullptr, "1",
         sealing},
    };
    std::map<std::string, double> enteredIn;
    constexpr size_t kEntered = 4;  // the columns after the date
    constexpr size_t kDecayed = 7;
    constexpr size_t kHeld = 8;
    constexpr size_t kFirstPart = 9;  // received, given, held per sub-model
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.MakeExample(c.options);
        run.Edit(two, c.edit);
        if (c.staticTwin != nullptr) SwitchOnDynamicGlaciers(run, c.glacierShare);
        if (c.staticShare != nullptr) SetStaticIceShare(run, c.staticShare);
        for (const auto& [from, to] : c.more) run.Edit(from, to);
        if (c.interceptionAfterSnow) {
            run.Edit("11      method: before the snow model", "1       method: after the snow model");
        }
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        const std::vector<std::vector<double>> mass = NumberRows(run.Out("t_twobasin_mass.txt"), 2);
        if (!c.more.empty()) ExpectTheSealingExchanges(run);
        ASSERT_GE(mass.size(), 3u);
        double change = 0.0;
        double received = 0.0;
        double given = 0.0;
        double entered = 0.0;
        double decayed = 0.0;
        for (size_t r = 1; r < mass.size(); ++r) {
            const std::vector<double>& row = mass[r];
            ASSERT_EQ(row.size(), mass.front().size()) << "row " << r + 1;
            entered += row[kEntered];
            decayed += row[kDecayed];
            change += row[kEntered] - row[kEntered + 1] - row[kEntered + 2] - row[kDecayed];
            for (size_t p = kFirstPart; p + 2 < row.size(); p += 3) {
                received += row[p];
                given += row[p + 1];
            }
        }
        const double held = mass.back()[kHeld];
        EXPECT_GT(entered, 0.0);
        EXPECT_GT(held, 0.0);
        EXPECT_EQ(decayed > 0.0, c.decays) << decayed;
        EXPECT_NEAR(held - mass.front()[kHeld], change, 1e-9 * held);
        EXPECT_NEAR(received, given, 1e-9 * held);
        enteredIn[c.name] = entered;
        if (c.staticTwin != nullptr) {
            ASSERT_EQ(enteredIn.count(c.staticTwin), 1u) << c.staticTwin;
            EXPECT_GT(entered, enteredIn[c.staticTwin]);
        }
        // Without routing (the whole valley) the runoff handed on leaves:
        // the rivers' received, the basin file's last part.
        double left = 0.0;
        double outflow = 0.0;
        const bool routed = std::filesystem::exists(run.Out("t_tworouti_mass.txt"));
        const std::vector<std::vector<double>> rivers = routed ? NumberRows(run.Out("t_tworouti_mass.txt"), 2) : mass;
        ASSERT_EQ(rivers.size(), mass.size());
        for (size_t r = 1; r < mass.size(); ++r) {
            left += mass[r][kEntered + 1];
            outflow += routed ? rivers[r][5] + rivers[r][6] : mass[r][mass[r].size() - 3];
        }
        EXPECT_GT(outflow, 0.0);
        if (c.staticTwin != nullptr) {
            EXPECT_GE(left, outflow - 1e-4 * outflow);
        } else {
            EXPECT_NEAR(left, outflow, 1e-4 * outflow);
        }
    }
}

// A radioactive tracer decays by the same factor in every store and in
// every step: what started at 1 and entered at 1 can only have lost to
// decay, never more than the run's length allows, and never gained.
TEST(Tracers, ARadioactiveTracerOnlyDecays)
{
    constexpr double kHalfTimeDays = 2.0;
    constexpr double kDays = 2.0;
    ProgramRun run;
    run.MakeExample({"--complete", "--tracer", "--days", "2"});
    run.Edit("one non_radioactive evaporating", "one radioactive half_time = 2 d evaporating");
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
    ExpectWithin(run, std::pow(0.5, kDays / kHalfTimeDays), kIceCells);
}

// Each a FATAL at the start naming the file or the key, never a run with
// negative or NaN concentrations.
TEST(Tracers, InputsOutsideTheirDomainStopTheRun)
{
    struct Case {
        std::string from;  // edit of the control text, or of trin1.asc when `grid`
        std::string to;
        bool grid;
        std::string fatal;
    };
    const std::string line = "one non_radioactive evaporating min_conc = 0 max_conc = 1e9 mg/l soilini = 1 gwini = 1";
    const std::vector<Case> cases = {
        {"\n1 1 1", "\n1 -1 1", true,
         "the input concentration of tracer 1 (one) in trin1.asc (concflux_tracer_1_input), row "},
        // The grid reader refuses a cell that is no number before the
        // tracer sees it.
        {"\n1 1 1", "\n1 nan 1", true, "error reading grid trin1.asc: the value in row 5, column 2 is not a finite"},
        {line, ReplaceFirst(line, "soilini = 1", "soilini = -5"), false,
         "error reading soilini for tracer 1: a concentration is a finite number not below 0, read here: -5"},
        {line, ReplaceFirst(line, "gwini = 1", "gwini = nan"), false,
         "error reading gwini for tracer 1: a concentration is a finite number not below 0, read here: nan"},
        {line, ReplaceFirst(line, "max_conc = 1e9", "max_conc = -1"), false,
         "error reading max_conc for tracer 1: a concentration is a finite number not below 0, read here: -1"},
        {"1       number of tracers", "-1      number of tracers", false,
         "error in control file basin.ctl.intern, [substance_transport]: "},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.MakeExample({"--whole", "--tracer", "--days", "1"});
        if (c.grid) {
            run.Write("trin1.asc", ReplaceFirst(run.Read("trin1.asc"), c.from, c.to));
        } else {
            run.Edit(c.from, c.to);
        }
        run.Run();
        EXPECT_NE(run.result.exitStatus, 0) << c.to;
        EXPECT_NE(run.FirstFatal().find(c.fatal), std::string::npos) << c.to << "\n" << run.FirstFatal();
    }
}

}  // namespace tracer_test
