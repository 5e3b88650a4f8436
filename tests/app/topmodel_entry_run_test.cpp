// orvanvco64 as a process: usage without arguments, the options, and several
// control files where a later one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace topmodel_entry_run_test {

using namespace testsupport;

namespace {

void ExpectEndsWith(const std::vector<std::string>& lines, const std::vector<std::string>& tail)
{
    ASSERT_GE(lines.size(), tail.size());
    for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(lines[lines.size() - tail.size() + i], tail[i]);
}

}  // namespace

TEST(TopmodelProgram, WithoutArgumentsShowsUsageAndEndsWithTwo)
{
    TempDir dir;
    const ProcessResult r = RunProcess(ProgramPath("orvanvco64"), {}, dir.path());
    EXPECT_EQ(r.exitStatus, 2) << r.out;
    const auto out = SplitLines(r.out);
    ASSERT_GT(out.size(), 6u);
    EXPECT_EQ(out[0], std::string(76, '-'));
    EXPECT_EQ(out[1], "Orvan-NRX (OpenMP) ");
    EXPECT_EQ(out[2], "64-bit Version on Linux ");
    const std::string version = "Version: Topmodel 11.00.10d, last change: December, 11, 2025 12:00 compiled at ";
    ASSERT_TRUE(out[3].starts_with(version)) << out[3];
    // The build date as "Mmm dd yyyy, hh:mm:ss".
    const std::string stamp = out[3].substr(version.size());
    ASSERT_EQ(stamp.size(), 21u) << stamp;
    EXPECT_EQ(stamp.substr(11, 2), ", ");
    EXPECT_EQ(stamp[15], ':');
    EXPECT_EQ(stamp[18], ':');
    ExpectEndsWith(out, {"", "usage: orvanvc[o]<32|64> <1st cntrl-file> [<2nd cntrl-file> ... [n-th cntrl-file]] "
                             "[-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]]",
                         "", "Execption 2 caught at top level!", "Program aborted with exit code 2"});

    const std::string xml = dir.file("Orvan_Diag.xml");
    EXPECT_TRUE(XmlWellFormed(xml));
    const auto lines = DiagMessageLines(xml);
    ASSERT_EQ(lines.size(), 8u);  // five banner entries, usage, two FATAL
    EXPECT_TRUE(lines[4].starts_with("\t<line level=\"4\" description= \"Orvan-NRX: distributed")) << lines[4];
    EXPECT_TRUE(lines[5].starts_with(
        "\t<line level=\"0\" description= \";usage: orvanvc[o]&lt;32|64&gt; &lt;1st cntrl-file&gt; [&lt;2nd"))
        << lines[5];
    EXPECT_EQ(lines[6], DiagLine(0, "Execption 2 caught at top level!"));
    EXPECT_EQ(lines[7], DiagLine(0, "Program aborted with exit code 2"));
}

// Only "-diaglevel:" and "-diagfile:" are options; the last of each counts
// and an earlier one, like "-mode:" and the dump options of orvanvzo64, is
// a control file.
TEST(TopmodelProgram, OptionsAndControlFiles)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string opened;  // the control file tried first; empty: none
    };
    const Case cases[] = {
        {{"-diaglevel:warning"}, 0, ""},
        {{"-diaglevel:info", "-diaglevel:warning"}, 28, "-diaglevel:info"},
        {{"-mode:routing"}, 28, "-mode:routing"},
        {{"-dumpmode", "-diagfile:d.xml"}, 28, "-dumpmode"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const ProcessResult r = RunProcess(ProgramPath("orvanvco64"), c.args, dir.path());
        const std::string label = c.args.front();
        EXPECT_EQ(r.exitStatus, c.status) << label << "\n" << r.out;
        const auto out = SplitLines(r.out);
        if (c.opened.empty()) {
            ExpectEndsWith(out, {"exitcode 0", "o.k.", "", "the end."});
            EXPECT_EQ(r.out.find("file modappli"), std::string::npos) << label;
        } else {
            EXPECT_NE(r.out.find("error opening " + c.opened), std::string::npos) << label << "\n" << r.out;
            ExpectEndsWith(out, {"exceptions in ModellApplication::init() caught!", "Execption 28 caught at top level!",
                                 "Program aborted with exit code 28"});
        }
        const std::string xml = dir.file(label == "-dumpmode" ? "d.xml" : "Orvan_Diag.xml");
        EXPECT_TRUE(XmlWellFormed(xml)) << label;
    }
}

// The example valley of orvanvco64 (basin_topmodel.ctl, written beside
// basin.ctl): all 504 steps, the derived soil grids, the end of the run in
// the log, and the meteorology of orvanvzo64 on basin.ctl; the statistics
// files differ only in the control file their second line names.
TEST(TopmodelProgram, ExampleValley)
{
    ProgramRun run;
    run.MakeExample({"--valley"});
    const ProcessResult r = RunProcess(ProgramPath("orvanvco64"), {"basin_topmodel.ctl"}, run.Path(""), {}, 600);
    ASSERT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
    for (const char* name : {"topmodel_soil.intern.fk", "topmodel_soil.intern.k", "topmodel_soil.intern.na"}) {
        EXPECT_TRUE(std::filesystem::exists(run.Path(std::string("out_topmodel/") + name))) << name;
    }
    EXPECT_NE(r.out.find("file modappli, compiled at "), std::string::npos);
    EXPECT_NE(r.out.find("end of simulation reached successfully!\nfree memory ...\n"), std::string::npos);
    EXPECT_NE(r.out.find("meteointerpolators are freed...\n"), std::string::npos);
    const std::string end = "o.k.\nnow removing modules...o.k.\n\nthe end.\nexitcode 0\no.k.\n\nthe end.\n";
    EXPECT_TRUE(r.out.ends_with(end)) << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    EXPECT_TRUE(XmlWellFormed(run.Path("Orvan_Diag.xml")));

    ProgramRun reference;
    reference.MakeExample({"--valley"});
    reference.Run();
    ASSERT_EQ(reference.result.exitStatus, 0) << reference.result.out;
    const auto withoutSecondLine = [](std::string text) {
        const size_t first = text.find('\n');
        const size_t second = text.find('\n', first + 1);
        return first == std::string::npos || second == std::string::npos ? text : text.erase(first, second - first);
    };
    for (const char* name : {"temperature.stat", "precipitation.stat", "air_humidity.stat", "wind_speed.stat",
                             "global_radiation.stat"}) {
        const std::string ours = run.Read(std::string("out_topmodel/") + name);
        EXPECT_EQ(SplitLines(ours).size(), 3u + 504u) << name;
        EXPECT_EQ(withoutSecondLine(ours), withoutSecondLine(reference.Read(std::string("out/") + name))) << name;
    }
}

// The first control file runs to its end and writes its files; the missing
// second one ends the process with its code.
TEST(TopmodelProgram, SecondControlFileMissing)
{
    ProgramRun run;
    run.MakeExample({"--valley"});
    const ProcessResult r =
        RunProcess(ProgramPath("orvanvco64"), {"basin_topmodel.ctl", "missing.ctl"}, run.Path(""), {}, 600);
    EXPECT_EQ(r.exitStatus, 28) << r.out;
    const auto out = SplitLines(r.out);
    EXPECT_NE(r.out.find("now removing modules...o.k.\n\nthe end.\nfile modappli, compiled at "), std::string::npos);
    ExpectEndsWith(out, {"error opening missing.ctl", "exceptions in ModellApplication::init() caught!",
                         "Execption 28 caught at top level!", "Program aborted with exit code 28"});
    EXPECT_EQ(r.out.find("exitcode"), std::string::npos);
    EXPECT_EQ(SplitLines(run.Read("out_topmodel/temperature.stat")).size(), 3u + 504u);
    EXPECT_TRUE(XmlWellFormed(run.Path("Orvan_Diag.xml")));
}

// With the soil model (and infiltration) off, the valley's routing, which is
// switched on, stays off and says so.
TEST(TopmodelProgram, RoutingStaysOffWithoutTheSoilModel)
{
    ProgramRun run;
    run.MakeExample({"--valley"});
    std::string control = run.Read("basin_topmodel.ctl");
    ASSERT_NE(control.find("[routing_model]\n1 "), std::string::npos);
    for (const char* module : {"[soil_model]\n", "[infiltration_model]\n"}) {
        const size_t head = control.find(std::string(module) + "1 ");
        ASSERT_NE(head, std::string::npos) << module;
        control[head + std::string(module).size()] = '0';
    }
    run.Write("basin_topmodel.ctl", control);
    const ProcessResult r = RunProcess(ProgramPath("orvanvco64"), {"basin_topmodel.ctl"}, run.Path(""), {}, 600);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    const auto messages = DiagMessageLines(run.Path("Orvan_Diag.xml"));
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         DiagLine(2, "module routing_model is switched on but stays inactive because the unsaturated "
                                     "zone model is off")),
              1);
}

}  // namespace topmodel_entry_run_test
