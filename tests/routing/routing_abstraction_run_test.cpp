// orvanvzo64 -mode:routing with abstractions ("AL") and inflows ("ZL") on
// the routing basin fixture: the transfer of abstracted water between two
// rivers of a 1 x 3 basin (10 -> 20, 30 fed by an abstraction of 20), the
// pairing of internal abstractions with internal inflows, inflow files and
// abstraction files with their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace routing_abstraction_run_test {

using testsupport::ProgramRun;

namespace {

const std::string kValues =
    "(k_main = 2, k_flood = 1, b_main = 10, b_flood = 100, depth = 2, n_main = 30, n_flood = 20, slope = "
    "0.001, length = 1400, area = 1.0)";
const std::string kOl = "OL 10 " + kValues;
const std::string kEnd = "end of descriptions";

std::string Fixture() { return testsupport::SourcePath("tests/routing/fixtures/routing-basin").string(); }

// Runoff statistics of a former run over `codes`: 12 hourly rows from
// 2000-01-01 1:00, subbasin 10 by `value10`, the others 0.
std::string Runoff(const std::vector<int>& codes, const std::function<double(int)>& value10)
{
    std::string text = "YY\tMM\tDD\tHH";
    for (const int code : codes) text += "\t\"" + std::to_string(code) + "\"";
    text += "\ttot_average\ntotal runoff [mm]\n--\n";
    for (int h = 1; h <= 12; ++h) {
        char row[64];
        std::snprintf(row, sizeof row, "2000\t1\t1\t%d\t%.5f", h, value10(h));
        text += row;
        for (std::size_t c = 1; c < codes.size(); ++c) text += "\t0.00000";
        text += "\t0.00000\n";
    }
    return text;
}

// The fixture widened to subbasins 10, 20, 30 in a row of 1 km2 cells.
void ThreeSubbasins(ProgramRun& run)
{
    const std::string head = "ncols         3\nnrows         1\nxllcorner     3500000\nyllcorner     5500000\n"
                             "cellsize      1000\nNODATA_value  -9999\n";
    run.Write("zone.asc", head + "10 20 30\n");
    run.Write("dem.asc", head + "500 450 400\n");
}

void RunWith(ProgramRun& run, const std::string& descriptions, const std::vector<int>& codes,
             const std::function<double(int)>& value10)
{
    run.Edit(kOl + "\n", descriptions);
    std::filesystem::create_directories(run.Path("out"));
    run.Write("out/qg.txt", Runoff(codes, value10));
    run.Run({"-mode:routing"});
}

double Steady(int) { return 3.6; }
double Dry(int) { return 0.0; }

// The data rows of a statistics file, split at the tabs.
std::vector<std::vector<std::string>> Rows(const std::string& text, int skip = 3)
{ return testsupport::TabRows(text, skip); }

std::string Fixed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", value);
    return text;
}

// Stretch 20 with AL 1 (intern) and AL 2 (extern), stretch 30 fed by AL 1.
const std::string kTransfer = "TG 20 (area = 2.0, factor = 1.0)\n" + kOl +
                              "\nAL 1 = intern 0 0.5 100 mm\nAL 2 = extern ab2.txt 0.5 0.5 100 mm\n"
                              "TG 30 (area = 1.0, factor = 1.0)\nZL 1 = intern " +
                              kValues + "\n";

}  // namespace

TEST(AbstractionRun, TransferBetweenRivers)
{
    ProgramRun run(Fixture());
    ThreeSubbasins(run);
    run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
    RunWith(run, kTransfer, {10, 20, 30}, Steady);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    EXPECT_TRUE(run.Logged(4, "checking connection of internal inflows and abstractions"));
    EXPECT_TRUE(run.Logged(4, "flushing to disk: out/ab2.txt (2097152 buffersize)"));

    // 20 carries 1.8 mm; AL 1 takes 0.9 mm (0.5 m3/s), AL 2 0.4 mm, 0.5 mm
    // leave the outlet. The 0.5 m3/s reach ZL 1 as 1.8 mm over its 1 km2
    // and pass its delay of two hours and store of K = e^(-1/2) after four
    // initialisation passes.
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 12u);
    for (int h = 1; h <= 12; ++h) {
        SCOPED_TRACE(h);
        const auto& row = rows[static_cast<std::size_t>(h - 1)];
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[4], "1.00000");
        EXPECT_EQ(row[5], "0.27778");
        EXPECT_EQ(row[6], Fixed(0.5 * (1.0 - std::exp(-(h + 2) / 2.0))));
    }
    EXPECT_EQ(rows[0][6], "0.38843");
    EXPECT_EQ(rows[3][6], "0.47511");

    const std::string file = run.Read("out/ab2.txt");
    std::string expected = "YY\tMM\tDD\tHH\tm^3/s\nabstraction_2\nYY\tMM\tDD\tHH\tm^3/s\n";
    // No rows of the start-up passes.
    for (int h = 1; h <= 12; ++h) {
        char row[64];
        std::snprintf(row, sizeof row, "2000\t 1\t 1\t%2d\t0.222222\n", h);
        expected += row;
    }
    EXPECT_EQ(file, expected);
}

TEST(AbstractionRun, ServedByAReservoirReachesItsPairedInflow)
{
    // Reservoir 1 at the outlet of 20 releases nothing; its abstraction
    // AL 1 takes 0.5 m3/s by its rule in every inner step (1800 m3 an hour,
    // far from the 90 % limit), which the paired ZL 1 routes in 30 as the
    // intern abstraction's water above. The initialisation passes serve
    // nothing from the volume: the channel of ZL 1 starts empty and its
    // delay of two hours passes first.
    ProgramRun run(Fixture());
    ThreeSubbasins(run);
    run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
    run.Edit("end of descriptions\n",
             "end of descriptions\n[abstraction_rule_reservoir_1]\n2\n0 0\n2000000 0\n\n"
             "[abstraction_rule_abstraction_1]\n2\n0 0.5\n2000000 0.5\nWeekDays = 1234567\nstart_hour = 0\n"
             "stop_hour = 23\n\n");
    RunWith(run,
            "TG 20 (area = 2.0, factor = 1.0)\n" + kOl +
                "\nAL 1 = intern_with_rule_from_reservoir\n"
                "SP 1 (file = res1.txt, V0 = 1000000, A0 = 100000, W0 = 100, C0 = 0 0 0 0 0 0 0 0 0, dTmin = 3600)\n"
                "TG 30 (area = 1.0, factor = 1.0)\nZL 1 = intern " +
                kValues + "\n",
            {10, 20, 30}, Dry);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");

    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 12u);
    for (int h = 1; h <= 12; ++h) {
        SCOPED_TRACE(h);
        const auto& row = rows[static_cast<std::size_t>(h - 1)];
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[5], "0.00000");  // 20: nothing released
        EXPECT_EQ(row[6], Fixed(h <= 2 ? 0.0 : 0.5 * (1.0 - std::exp(-(h - 2) / 2.0))));
    }
    // The reservoir's rows after the four initialisation passes (which
    // keep the volume): the served water leaves its volume as Abstr.
    const auto reservoir = Rows(run.Read("out/res1.txt"));
    ASSERT_EQ(reservoir.size(), 16u);
    for (int pass = 0; pass < 4; ++pass) EXPECT_EQ(std::stod(reservoir[static_cast<std::size_t>(pass)][6]), 1e6);
    for (int h = 1; h <= 12; ++h) {
        SCOPED_TRACE(h);
        const auto& row = reservoir[static_cast<std::size_t>(h + 3)];
        ASSERT_GE(row.size(), 34u);
        EXPECT_EQ(std::stod(row[6]), 1000000.0 - 1800.0 * h);  // V
        EXPECT_EQ(std::stod(row[28]), 1800.0);               // Abstr [m3]
        EXPECT_EQ(std::stod(row[30]), 0.5);                  // Abstr [m3/s]
        EXPECT_EQ(std::stod(row[10]), 0.0);                  // Qout [m3]
    }
}

TEST(AbstractionRun, PairingOfInternalAbstractionsAndInflows)
{
    const std::string head = "\n ---> Error in connecting internal abstractions with internal inflows:\n";
    struct Case {
        const char* name;
        std::string from, to;
        int code;
        std::string entry;
    };
    const Case cases[] = {
        {"abstraction in the inflow's description", "AL 1 = intern 0 0.5 100 mm\n", "",
         err::kAbstractionSameStretch, ""},
        {"two abstractions for one inflow", "AL 1 = intern 0 0.5 100 mm\n",
         "AL 1 = intern 0 0.5 100 mm\nAL 1 = intern 0 0.2 100 mm\n", err::kAbstractionPairedTwice,
         head + "in routing description 1 for TG 20:\nInflow 1 is already connected to an internal "
                "abstraction.\nEach abstaction (AL-element) must be conencted to exactly one internal "
                "inflow(ZL-element)\n"},
        {"no abstraction", "AL 1 = intern 0 0.5 100 mm\n", "", err::kInflowWithoutAbstraction,
         head + "in routing description 2 for TG 30:\nInternal Inflow ZL 1 has no conenction to an internal "
                "abstraction.\nthis is not allowed\n"},
        {"no inflow", "ZL 1 = intern " + kValues + "\n", "", err::kAbstractionWithoutInflow,
         head + "in routing description 1 for TG 20:\nInternal abstraction AL 1 is not connected to any internal "
                "inflow.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        ThreeSubbasins(run);
        run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
        std::string descriptions = kTransfer;
        if (c.code == err::kAbstractionSameStretch) {
            // AL 1 moved into the description of 30.
            descriptions = testsupport::ReplaceFirst(descriptions, c.from, "");
            descriptions += "AL 1 = intern 0 0.5 100 mm\n";
        } else {
            descriptions = testsupport::ReplaceFirst(descriptions, c.from, c.to);
        }
        RunWith(run, descriptions, {10, 20, 30}, Steady);
        EXPECT_EQ(run.result.exitStatus, c.code % 256) << run.result.out;
        const std::string entry =
            c.code == err::kAbstractionSameStretch
                ? head + "Abstraction AL 1 from routing description 2 and inflow ZL 1 are both defined for the same "
                         "routing-subbasin TG 30.\nthis is not allowed\n"
                : c.entry;
        EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, entry));
    }
}


namespace {

// An hourly inflow file from 2000-01-01 1:00 to `last`, 1.0 m3/s but
// -9999 at hour 3, without the row of `skip`.
std::string InflowFile(int last, int skip = 0)
{
    std::string text = "YY MM DD HH Q\n";
    for (int h = 1; h <= last; ++h) {
        if (h == skip) continue;
        text += "2000 1 1 " + std::to_string(h) + (h == 3 ? " -9999\n" : " 1.0\n");
    }
    return text;
}

const std::string kExternInflow = "TG 20 (area = 2.0, factor = 1.0)\n" + kOl + "\nZL 1 = extern in1.txt 1 5 " + kValues +
                                  "\n";

}  // namespace

TEST(InflowFileRun, RowsOfTheFileEnterTheChannel)
{
    ProgramRun run(Fixture());
    run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
    run.Write("in1.txt", InflowFile(12));
    RunWith(run, kExternInflow, {10, 20}, Dry);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    // 1 m3/s through the inflow's channel; the missing value of hour 3
    // counts 0 and leaves the store two hours later.
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 12u);
    const char* expected[] = {"1.00000", "1.00000", "1.00000", "1.00000",
                              "0.60653", "0.76135", "0.85525", "0.91221"};
    for (int h = 1; h <= 8; ++h) EXPECT_EQ(rows[static_cast<std::size_t>(h - 1)][5], expected[h - 1]) << h;
}

TEST(InflowFileRun, FileErrors)
{
    struct Case {
        const char* name;
        std::string file;
        std::string from, to;
        int code;
        std::string entry;
    };
    const Case cases[] = {
        {"row of hour 4 missing", InflowFile(12, 4), "", "", err::kInflowFileDate,
         "error comparing dates in in1.txt:\n     read: 2000.1.1, 5:0 h,\nshould be: 2000.1.1, 4:0 h.\n"},
        {"file ends at hour 6", InflowFile(6), "", "", err::kInflowFileEnded,
         "error reading from in1.txt (or from its buffer) for inflow 1\nreached end of file!"},
        {"column 6", InflowFile(12), "in1.txt 1 5", "in1.txt 1 6", err::kRoutingFileSearch,
         "there is not the required number of columns in in1.txt for reading ZL[1] and the follwoing 0 tracer "
         "values starting from column 6"},
        {"no file", "", "", "", err::kRoutingFileOpen, "error opening in1.txt for inflow 1"},
        {"start row beyond the file", InflowFile(12), "in1.txt 1 5", "in1.txt 20 5", err::kRoutingFileSearch,
         "error searching in in1.txt for row 20\nactual reached row: 12"},
        {"starts a day late", "YY MM DD HH Q\n2000 1 2 1 1.0\n2000 1 2 2 1.0\n", "", "", err::kRoutingFileSearch,
         "starting date 1.1.2000, 1:0 h in in1.txt not found (search started at row 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
        if (!c.file.empty()) run.Write("in1.txt", c.file);
        std::string descriptions = kExternInflow;
        if (!c.from.empty()) descriptions = testsupport::ReplaceFirst(descriptions, c.from, c.to);
        RunWith(run, descriptions, {10, 20}, Dry);
        EXPECT_EQ(run.result.exitStatus, c.code % 256) << run.result.out;
        EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, c.entry));
    }
}

TEST(AbstractionFileRun, FromFileTakesTheSeries)
{
    ProgramRun run(Fixture());
    run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
    std::string series = "YY MM DD HH Q\n";
    for (int h = 1; h <= 12; ++h) series += "2000 1 1 " + std::to_string(h) + (h == 2 ? " -9999\n" : " 0.5\n");
    run.Write("abin.txt", series);
    RunWith(run,
            "TG 20 (area = 2.0, factor = 1.0)\n" + kOl +
                "\nAL 1 = from_file input_file = abin.txt column = 1 output = ab1.txt\n",
            {10, 20}, Steady);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    // 0.5 of the 1 m3/s taken; the missing value of hour 2 takes nothing.
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 12u);
    for (int h = 1; h <= 12; ++h) EXPECT_EQ(rows[static_cast<std::size_t>(h - 1)][5], h == 2 ? "1.00000" : "0.50000") << h;
    const auto taken = Rows(run.Read("out/ab1.txt"));
    ASSERT_EQ(taken.size(), 12u);  // twelve hours, no rows of the start-up passes
    for (std::size_t r = 0; r < taken.size(); ++r) {
        EXPECT_EQ(taken[r][4], r == 1 ? "0" : "0.5") << r;
        EXPECT_EQ(taken[r][0], "2000") << r;
    }
}

TEST(AbstractionFileRun, EntryErrorsAndUnits)
{
    struct Case {
        const char* name;
        std::string entry;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"unknown mode", "AL 1 = outside 0 0.5 100 mm", err::kAbstractionMode,
         "the modus \"outside\" is not supported for abstraction 1"},
        {"mode with a bracket", "AL 1 = siphon) 0 0.5 100 mm", err::kAbstractionMode,
         "the modus \"siphon\" is not supported for abstraction 1"},
        {"no input file", "AL 1 = from_file input_file = none.txt column = 1 output = ab1.txt",
         err::kRoutingFileOpen, "error opening none.txt for abstraction 1"},
        {"input starts late", "AL 1 = from_file input_file = late.txt column = 1 output = ab1.txt",
         err::kRoutingFileSearch, "starting date 1.1.2000, 1. h in late.txt not found."},
        {"reservoir mode without its rule", "AL 1 = intern_with_rule_from_reservoir", err::kRuleSectionMissing,
         "section [abstraction_rule_abstraction_1] not found in control file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run(Fixture());
        run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
        run.Write("late.txt", "YY MM DD HH Q\n2000 1 2 1 0.5\n2000 1 2 2 0.5\n");
        RunWith(run, "TG 20 (area = 2.0, factor = 1.0)\n" + kOl + "\n" + c.entry + "\n", {10, 20}, Steady);
        EXPECT_EQ(run.result.exitStatus, c.code % 256) << run.result.out;
        EXPECT_EQ(run.FirstFatal(), testsupport::DiagLine(0, c.message));
    }

    // Threshold and maximum in m3/s over the 2 km2 of 20: 0.5 m3/s is
    // 0.9 mm, the flow above it halved is 0.45 mm (0.25 m3/s), all units
    // words alike.
    for (const char* unit : {"m^3/s", "m3/s", "m3s"}) {
        SCOPED_TRACE(unit);
        ProgramRun run(Fixture());
        run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
        RunWith(run,
                "TG 20 (area = 2.0, factor = 1.0)\n" + kOl + "\nAL 1 = extern ab1.txt 0.5 0.5 10 " + unit + "\n",
                {10, 20}, Steady);
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
        const auto rows = Rows(run.Read("out/qrouted.txt"));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0][5], "0.75000");
        EXPECT_EQ(Rows(run.Read("out/ab1.txt")).back()[4], "0.25");
    }
}

TEST(AbstractionRuleRun, RuleTableSetsTheAmount)
{
    // The rule gives 0.5 m3/s at the 1 m3/s of 20 (0.9 of 1.8 mm).
    const std::string rule = "[abstraction_rule_abstraction_1]\n2\n0 0\n2 1\n\n";
    ProgramRun run(Fixture());
    run.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
    run.control += rule;
    RunWith(run, "TG 20 (area = 2.0, factor = 1.0)\n" + kOl + "\nAL 1 = extern_with_rule ab1.txt\n", {10, 20},
            Steady);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.out;
    EXPECT_EQ(run.FirstFatal(), "");
    const auto rows = Rows(run.Read("out/qrouted.txt"));
    ASSERT_EQ(rows.size(), 12u);
    for (const auto& row : rows) EXPECT_EQ(row[5], "0.50000");
    const auto taken = Rows(run.Read("out/ab1.txt"));
    ASSERT_EQ(taken.size(), 12u);  // twelve hours, no rows of the initialisation passes
    for (const auto& row : taken) EXPECT_EQ(row[4], "0.5");

    // Without its section the run stops at the construction.
    ProgramRun missing(Fixture());
    missing.Edit("TG 20 (area = 2.0, factor = 1.0)\n", "");
    RunWith(missing, "TG 20 (area = 2.0, factor = 1.0)\n" + kOl + "\nAL 1 = intern_with_rule\n", {10, 20}, Steady);
    EXPECT_EQ(missing.result.exitStatus, err::kRuleSectionMissing % 256) << missing.result.out;
    EXPECT_EQ(missing.FirstFatal(),
              testsupport::DiagLine(0, "section [abstraction_rule_abstraction_1] not found in control file"));
}

}  // namespace routing_abstraction_run_test
