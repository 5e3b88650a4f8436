// End-to-end start-up of the soil-water model: the example basin with
// "[unsatzon_model]" switched on (make_example_basin --module
// unsatzon_model=1), run by the real orvanvzo64 in a fresh temporary folder.
// The model reads and checks its configuration, sets up its start state
// from the grids the option adds and runs to the end; what this build does
// not model and a broken configuration stop with the message and status
// that name them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/unsatzone/heat_section.h"

namespace unsatzon_startup_test {

namespace fs = std::filesystem;
using testsupport::DiagLine;
using testsupport::DiagMessageLines;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The basin with the soil-water model on, its control file edited by
// `edit`, run with the DEBUG log; returns the run.
ProcessResult RunBasin(const TempDir& dir, std::string (*edit)(std::string), bool meteo = false)
{
    // The same arguments serve every run; only the meteo flag adds one more. It is false by
    // default, so a test that needs interpolated input has to ask for it.
    std::vector<std::string> args = {dir.path().string(), "--module", "unsatzon_model=1"};
    if (meteo) args.push_back("--meteo");
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, dir.path());
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns a result. A failed generator is therefore reported, but the code
    // below still runs.
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    const fs::path control = dir.path() / "basin.ctl";
    // The edit gets the whole control file as text and its result replaces the file before the
    // model starts. As a plain function pointer it accepts only lambdas that capture nothing.
    WriteFile(control, edit(ReadFile(control)));
    return RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl", "-diaglevel:DEBUG"}, dir.path(), {}, 120);
}

// Changes the first occurrence only. If the searched text is absent, the test is marked failed and
// the text comes back unchanged, so a changed generator shows up here and not just as an
// unexpected exit status later.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// These anchors must match the generated control file character by character, including the run of
// spaces between value and label. The label keeps a short value such as "0 0" from matching
// somewhere else.
const std::string kControlPoint = "0 0     control point row and column";
const std::string kMethode = "2       methode:";
const std::string kCodes = "3 7     subbasin codes";

// "[heat_transfer]" with switch 1 and every value of the section.
std::string HeatOn()
{
    return uzheat::HeatTransferSection(1);
}

// The line "2 3" gives the dimensions: two climate zones with three values each. The first
// argument is the row of zone 1, the row of zone 2 is fixed, and the second argument picks the
// zone in use, so "3" lies outside the two zones.
std::string ArcVeg(const std::string& nminFirstLine, const std::string& actualZone)
{
    return "[ArcVegIntegration]\n1\n150\n250\n10\n2 3\n" + nminFirstLine + "\n0.4 0.5 0.6\n" + actualZone + "\n1\n1\n500\n";
}

// The message lines of the run's diagnostics file and the first FATAL one.
struct Diagnostics {
    std::vector<std::string> lines;
    std::string firstFatal;
};

Diagnostics ReadDiagnostics(const TempDir& dir)
{
    Diagnostics d;
    d.lines = DiagMessageLines(dir.path() / "Orvan_Diag.xml");
    // Keeps the complete line, not just its message text, so that a test can compare it with a
    // line built by DiagLine. Without a FATAL line firstFatal stays empty.
    const auto fatal = std::find_if(d.lines.begin(), d.lines.end(),
                                    [](const std::string& l) { return l.find("level=\"0\"") != std::string::npos; });
    if (fatal != d.lines.end()) d.firstFatal = *fatal;
    return d;
}

TEST(SoilWaterStartup, CorrectConfigurationRunsToTheEnd)
{
    TempDir dir;
    // The soil takes its water from the interpolated precipitation.
    const ProcessResult r = RunBasin(dir, [](std::string t) { return t; }, true);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    const Diagnostics d = ReadDiagnostics(dir);
    // Each search starts where the previous one ended, so the initializing, file stamp and
    // deleting lines must appear in this order.
    const auto init = std::find(d.lines.begin(), d.lines.end(), DiagLine(4, "initializing module unsatzon_model"));
    ASSERT_NE(init, d.lines.end()) << r.out;
    // Only the beginning of the stamp is compared, because the compile time after it changes with
    // each build.
    const auto stamp = std::find_if(init, d.lines.end(), [](const std::string& l) {
        return l.find("description= \"file unsatzon, compiled at ") != std::string::npos;
    });
    ASSERT_NE(stamp, d.lines.end()) << r.out;
    EXPECT_TRUE(d.firstFatal.empty()) << d.firstFatal;
    EXPECT_NE(std::find(stamp, d.lines.end(), DiagLine(4, "deleting module unsatzon_model")), d.lines.end());
}

// Each row breaks the configuration through its edit and expects one exit status and one message.
// The control point cases put just one index out of range: "7 2" has a row above 6 and a valid
// column, "2 9" a valid row and a column above 8.
TEST(SoilWaterStartup, BrokenConfigurationsNameTheirFault)
{
    struct Case {
        std::string name;
        std::string (*edit)(std::string);
        int status;
        std::string message;  // the first FATAL message, without its prefix
    } cases[] = {
        {"control point row",
         [](std::string t) { return Replace(t, kControlPoint, "7 2     control point row and column"); }, 8,
         "in modul unsatzon_model:\nrow index (7) for output-cell must be between 1 and 6 (Input as row col) or 0 0 "},
        {"control point row before methode",
         [](std::string t) {
             // Two faults at once: row 7 and method 4. Expecting status 8 and not 91 pins down
             // that the control point is reported ahead of the method.
             return Replace(Replace(t, kControlPoint, "7 2     control point row and column"), kMethode,
                            "4       methode:");
         },
         8,
         "in modul unsatzon_model:\nrow index (7) for output-cell must be between 1 and 6 (Input as row col) or 0 0 "},
        {"control point column",
         [](std::string t) { return Replace(t, kControlPoint, "2 9     control point row and column"); }, 9,
         "in modul unsatzon_model:\ncolumn index (9) for output-cell must be between 1 and 8 (Input as row col) "},
        {"methode 4", [](std::string t) { return Replace(t, kMethode, "4       methode:"); }, 91,
         "in modul unsatzon_model:\ninvalid method (4)\npossible values are:\n 2 for Finite Differences with fixed "
         "timestep\n 3 for Finite Differences with dynamically calculated timestep\n"},
        {"code 5", [](std::string t) { return Replace(t, kCodes, "3 5     subbasin codes"); }, 10,
         "\n-----------------error------------\nerror! there is no code 5 (from basin.ctl.intern) for a subbasin in "
         "unsatzon_model\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first "
         "AND the last subbasin code have\nto be specified with all their parameters like this:\n(if the smallest "
         "code is 1 and the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\n"
         "Then, to all subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be "
         "assigned!"},
        {"ArcVeg without heat transfer",
         [](std::string t) { return t + "[ArcVegIntegration]\n0\n150\n250\n10\n2 3\n"; }, 221,
         "ArcVeg integration is only available if heat_transfer is switched on. "},
        {"ArcVeg climate zone 3", [](std::string t) { return t + HeatOn() + ArcVeg("0.1 0.2 0.3", "3"); }, 224,
         "ArvVeg actual climate zone \"3\" not in range of NMin params dimensions (2 climate zones and 3 Plant "
         "Growing Periods PGPs)"},
        {"heat transfer on without an air temperature", [](std::string t) { return t + HeatOn(); }, 33,
         "\n---------------- !!! ERROR !!!  --------------------------\ntemperature not found in memory,\nThese "
         "data are needed within unsatzon_model \nif they are interpolated data, please specify an interpolator "
         "for\ntemperature in the control file or read it in as a standardfile,\n"
         "-----------------------------------------------------------\n"},
        {"ArcVeg NMin word", [](std::string t) { return t + HeatOn() + ArcVeg("0.5 x 0.7", "1"); }, 223,
         "ArcVeg AVNMinParam for climate zone 1 and PGP 2 could not be read in correctly "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so the diagnostics read below cannot stem from an earlier
        // case.
        TempDir dir;
        // Runs without the meteo option. The ArcVeg cases with heat transfer on still expect 224
        // and 223, not the 33 of the missing air temperature, so their faults must be reported
        // first.
        const ProcessResult r = RunBasin(dir, c.edit);
        EXPECT_EQ(r.exitStatus, c.status) << r.out;
        const Diagnostics d = ReadDiagnostics(dir);
        // Compares the whole line, so spaces and line breaks inside the message count too. A run
        // without a FATAL line fails here, since firstFatal is then empty.
        EXPECT_EQ(d.firstFatal, DiagLine(0, c.message)) << r.out;
        // For the unreadable word the log must also quote the row as it was read; "x" is its
        // second value, which is why the FATAL message names PGP 2.
        if (c.status == 223) {
            EXPECT_NE(std::find(d.lines.begin(), d.lines.end(), DiagLine(4, "This is the last line read in: 0.5 x 0.7")),
                      d.lines.end())
                << r.out;
        }
    }
}

}  // namespace

}  // namespace unsatzon_startup_test
