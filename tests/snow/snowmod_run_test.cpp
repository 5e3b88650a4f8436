// orvanvzo64 on the example basin with its meteorology (8 x 6 cells of
// 100 m, zones 7 and 3, hourly temperature and precipitation from three
// stations) and a switched-on snow model: "make_example_basin --meteo
// --module snow_model=1" writes the whole "[snow_model]" (method 1, T0R 0,
// T0 0, statistics code 2001, readgrid 0), one land-use entry (albedo 0.2),
// the albedo as a variable grid and zonegrid_soilmodel; every other
// sub-model is off. The start-up, its refusals and their exit statuses as a
// hydrologist sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/snow/snow_run_support.h"
#include "tests/snow/snow_section.h"
#include "tests/support/test_support.h"

namespace snowmod_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

using snowruns::Replace;

// The extra block of "[snow_model]" for methods above 4 (after "readgrid").
using ExtraBlock = snowtests::SnowSection;

// Must match the generated basin.ctl letter for letter, because the edits find the lines to change
// by this text. The method 15 case uses the constant directly, the others go through
// WithExtraBlock.
const std::string kMethodLine = "1       method (1: temperature index)";
const std::string kReadgridLine = "0       readgrid: 1 reads the snow state grids";

// Keeps one run together with its directory, so a test can still read the written files after
// RunBasin has returned. The messages are lines taken from Orvan_Diag.xml, not from the console
// output.
struct Run {
    TempDir dir;
    ProcessResult result;
    std::vector<std::string> messages;

    bool Logged(int level, const std::string& text) const
    {
        // The whole line must match, level included, because DiagLine builds the expected line
        // from both. AnyLogged accepts a part of a message and ignores the level.
        return std::find(messages.begin(), messages.end(), DiagLine(level, text)) != messages.end();
    }
    bool AnyLogged(const std::string& part) const
    {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
    std::string Xml() const { return testsupport::ReadFile(dir.file("Orvan_Diag.xml")); }
};

// Writes the basin with `options`, lets `edit` change the control file and
// runs the model.
std::unique_ptr<Run> RunBasin(const std::vector<std::string>& options,
                              const std::function<void(std::string&)>& edit = {})
{
    auto run = std::make_unique<Run>();
    // The directory comes first and the meteorology is always asked for; options of the caller
    // such as "--module snow_model=1" follow.
    std::vector<std::string> args{run->dir.path().string(), "--meteo"};
    args.insert(args.end(), options.begin(), options.end());
    const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), args, run->dir.path());
    // A non-fatal check, because gtest's ASSERT_ macros need a function that returns void.
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    std::string control = testsupport::ReadFile(run->dir.file("basin.ctl"));
    if (edit) edit(control);
    testsupport::WriteFile(run->dir.file("basin.ctl"), control);
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    // This holds for refused runs too: a start-up that ends with an error must still leave a
    // well-formed diagnostics file.
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));
    return run;
}

std::unique_ptr<Run> RunSnow(const std::function<void(std::string&)>& edit = {})
{
    return RunBasin({"--module", "snow_model=1"}, edit);
}

// Method `method` with the extra block.
std::function<void(std::string&)> WithExtraBlock(const std::string& method, const ExtraBlock& block)
{
    // Captures copies, since the function is called after WithExtraBlock has returned and the
    // block may be a temporary, as in the case with ExtraBlock{}.
    return [=](std::string& control) {
        Replace(control, kMethodLine, method + " method");
        // The line break belongs to the searched text, so the block starts on its own line
        // directly after the readgrid line.
        Replace(control, kReadgridLine + "\n", kReadgridLine + "\n" + block.ExtraBlockText());
    };
}

}  // namespace

TEST(SnowModelRun, RunsTheBasinWithSnowAndWritesItsStatistics)
{
    const auto run = RunSnow();
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_TRUE(run->Logged(4, "initializing module snow_model"));
    EXPECT_TRUE(run->AnyLogged("file snowmod.cc, compiled at "));
    EXPECT_FALSE(run->AnyLogged("is not available in this build"));
    const std::vector<std::pair<const char*, const char*>> files = {
        {"snowoutflow.stat", "snow_melt_(effective_outflow_from_snow_cover)____submodel:snow_model"},
        {"meltonly.stat", "snow_melt_only(effective_outflow_from_snow_cover)____submodel:snow_model"},
        {"snowstorage.stat", "snow_storage_in_mm____submodel:snow_model"},
        {"snowdays.stat", "snow_days_____submodel:snow_model"},
        {"snowage.stat", "snow_age_____submodel:snow_model"},
        {"snow.stat", "p_snow_____submodel:snow_model"},
        {"rain.stat", "p_rain_____submodel:snow_model"},
        {"albedo.stat", "albedo_____submodel:snow_model"},
    };
    for (const auto& [file, header] : files) {
        const auto lines = testsupport::ReadLines(run->dir.file("out/" + std::string(file)));
        ASSERT_GE(lines.size(), 4u) << file;  // the header and one row per step
        // The submodel header is the second line of the file; the size check above keeps index 1
        // valid.
        EXPECT_EQ(lines[1], header) << file;
    }
}

TEST(SnowModelRun, SwitchedOffWritesNoStatistics)
{
    const auto run = RunBasin({});
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_FALSE(std::filesystem::exists(run->dir.file("out/snowoutflow.stat")));
    EXPECT_FALSE(std::filesystem::exists(run->dir.file("out/albedo.stat")));
}

TEST(SnowModelRun, RefusalsAndTheirStatuses)
{
    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;
        int status;
        int level;
        std::string message;  // a whole message, or a part of one when level is -1
    };
    // Each block changes one value and leaves the rest at their defaults. 90.1 and -0.1 lie just
    // outside [0, 90] and 3.000001 just above 3; 0 is refused for the deposition factor and the
    // mass fraction because their ranges are open at 0.
    ExtraBlock shortE1;
    shortE1.E1 = "x";
    ExtraBlock slope;
    slope.maxDepositionSlope = "90.1";
    ExtraBlock factor;
    factor.maxDepositionFactor = "0";
    ExtraBlock minSlope;
    minSlope.minSlideSlope = "-0.1";
    ExtraBlock mass;
    mass.slideMassFrac = "0";
    ExtraBlock lwin;
    lwin.LWINcorr = "3.000001";
    const std::vector<Case> cases = {
        {"E1 x", WithExtraBlock("5", shortE1), 148, -1,
         "cannot read additional parameters for snow model methods 5 to 11 from "},
        {"maxDepositionSlope", WithExtraBlock("5", slope), 149, -1, "maxDepositionSlope not within parameter bounds"},
        {"maxDepositionFactor", WithExtraBlock("5", factor), 150, -1, "maxDepositionFactor not within"},
        {"minSlideSlope", WithExtraBlock("5", minSlope), 151, -1, "minSlideSlope not within"},
        {"slideMassFrac", WithExtraBlock("5", mass), 152, -1, "slideMassFrac not within"},
        {"LWINcorr", WithExtraBlock("5", lwin), 152, -1, "LWINcorr not within"},
        {"CWH abc",
         [](std::string& c) { Replace(c, "0.1     CWH", "abc     CWH"); }, 17, 0,
         "error in control file, CWH for ; snow_modelnot found!"},
        {"method 15", [](std::string& c) { Replace(c, kMethodLine, "15 method"); }, 153, 0,
         "snow method 15 is not supported in snow_model (use 1 to 14)"},
        {"method 5 without cloudiness", WithExtraBlock("5", ExtraBlock{}), 33, -1, "cloudiness"},
        {"permafrost method 2",
         [](std::string& c) {
             Replace(c, "landuse.asc landuse 0\n",
                     "landuse.asc landuse 0\nzone.asc ThawCoeffPermaFrost 0\nzone.asc PermafrostThawDepth 0\n");
             // The number at the head of the section counts its grids, so it rises from 4 to 6
             // with the two entries added above.
             Replace(c, "[standard_grids]\n4 ", "[standard_grids]\n6 ");
             c += "[permafrost]\n2\n10\n5\nthaw.stat 0\n1e-9\n";
         },
         80, 0, "method for permafrost melt must be 1 (alpha*sqrt(time))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case gets a newly made basin, so edits do not add up from case to case. Status 152
        // stands for both slideMassFrac and LWINcorr; the message tells them apart.
        const auto run = RunSnow(c.edit);
        EXPECT_EQ(run->result.exitStatus, c.status) << run->result.out;
        if (c.level >= 0) {
            EXPECT_TRUE(run->Logged(c.level, c.message)) << run->result.out;
        } else {
            EXPECT_TRUE(run->AnyLogged(c.message)) << run->result.out;
        }
    }
    // A control file without the section ends with the same status 17 as an unreadable value such
    // as "abc" for CWH.
    const auto missing = RunBasin({"--without", "snow_model"});
    EXPECT_EQ(missing->result.exitStatus, 17);
}

TEST(SnowModelRun, ThresholdErrorAndEnergyBalanceScalingWarning)
{
    // T0R stays 0 while T0 becomes 1. The program reports the contradiction, raises T0R and
    // carries on, hence status 0.
    const auto run = RunSnow([](std::string& c) {
        Replace(c, "0       T0: threshold", "1       T0: threshold");
    });
    EXPECT_EQ(run->result.exitStatus, 0);
    EXPECT_TRUE(run->AnyLogged("because these thresholds are contradicting each other, T0R was set to T0!"));

    ExtraBlock noScaling;
    noScaling.E22 = "";
    // The exit status is left unchecked: the basin has no cloudiness grid, so method 5 is refused
    // with status 33 as above. The warning is still logged, because the section is read before the
    // grids are bound.
    const auto warned = RunSnow(WithExtraBlock("5", noScaling));
    EXPECT_TRUE(warned->AnyLogged("Could not read the optional parameter EnBalScaling (double)"));
    // The '?' stands where the message has a byte that is not ASCII.
    EXPECT_NE(warned->Xml().find("for snow melt methods with energy ba?ance that will be used"), std::string::npos);
}

}  // namespace snowmod_run_test
