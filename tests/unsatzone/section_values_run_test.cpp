// orvanvzo64 on the whole valley with heat transfer (8 x 6 cells, one day):
// a value of "[heat_transfer]", "[snow_model]" or the subbasin table of
// "[unsatzon_model]" that no physics allows stops the start-up with a FATAL
// that names the control file, the section, the key and the value. Each of
// these ran to exit 0 once, with NaN soil temperatures, an albedo that rose
// with the snow's age or a non-finite runoff state.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "tests/support/program_run.h"

namespace section_values_run_test {

using testsupport::ProgramRun;

namespace {

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> edits;  // of the control text
    int status;
    std::string message;  // what the first FATAL holds after the file's name
};

}  // namespace

TEST(SectionValuesRun, RefusedNamingTheFileSectionKeyAndValue)
{
    const std::string heat = "[heat_transfer]: ";
    const std::string snow = "[snow_model]: ";
    const std::string soil = "[unsatzon_model]: ";
    const std::vector<Case> cases = {
        {"dry soil conductivity below 0",
         {{"0.58    dTModLamDrySoil", "-0.58   dTModLamDrySoil"}},
         err::kControlValue,
         heat + "\"dTModLamDrySoil\" is -0.58; it must be a finite number above 0"},
        {"ice conductivity nan",
         {{"2.33    dTModLamIce", "nan     dTModLamIce"}},
         err::kControlValue,
         heat + "\"dTModLamIce\" is nan; it must be a finite number above 0"},
        {"dry soil heat capacity below 0",
         {{"800     dTModCDrySoil", "-800    dTModCDrySoil"}},
         err::kControlValue,
         heat + "\"dTModCDrySoil\" is -800; it must be a finite number above 0"},
        {"albedo limits crossed",
         {{"0.4     ALBsnow_min", "0.9     ALBsnow_min"}, {"0.85    ALBsnow_max", "0.3     ALBsnow_max"}},
         err::kControlValue,
         snow + "\"ALBsnow_min\" is 0.9; it must be not above \"ALBsnow_max\" (0.3)"},
        {"snow statistics code inf",
         {{"snow.stat 2001", "snow.stat inf"}},
         err::kControlValue,
         snow + "\"Name of the snow statistics\" is inf; it must be a whole number in [-2147483648, 2147483647]"},
        {"direct runoff recession constant inf",
         {{"kelsqd [h]", "kelsqd [h]"}},
         err::kSubbasinTable,
         soil + "\"kelsqd[2]\" is inf; it must be a finite number"},
        {"channel network density nan",
         {{"channel network density", "channel network density"}},
         err::kSubbasinTable,
         soil + "\"channel network density[2]\" is nan; it must be a finite number not below 0"},
        {"snowmelt runoff share above 1",
         {{"SnowRunoff_fraction", "SnowRunoff_fraction"}},
         err::kSubbasinTable,
         soil + "\"SnowRunoff_fraction[2]\" is 1.5; it must be a finite number in [0, 1]"},
    };
    // The subbasin rows: the second subbasin's value replaced.
    const std::vector<std::string> secondValues = {"", "", "", "", "", "inf", "nan", "1.5"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.MakeExample({"--whole", "--heat", "--size", "8x6", "--days", "1"});
        if (!secondValues[i].empty()) {
            // "<first> <second>  <label>": the row's second number.
            const std::string& label = c.edits.front().first;
            const std::size_t at = run.control.find(label);
            ASSERT_NE(at, std::string::npos) << label;
            const std::size_t start = run.control.rfind('\n', at) + 1;
            std::string row = run.control.substr(start, at - start);
            const std::size_t first = row.find(' ');
            ASSERT_NE(first, std::string::npos) << row;
            run.Edit(row + label, row.substr(0, first) + " " + secondValues[i] + "   " + label);
        } else {
            for (const auto& [from, to] : c.edits) run.Edit(from, to);
        }
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        const std::string fatal = run.FirstFatal();
        EXPECT_NE(fatal.find("error in control file basin.ctl"), std::string::npos) << fatal;
        EXPECT_NE(fatal.find(EscapeDiagText(c.message)), std::string::npos) << fatal;
    }
}

}  // namespace section_values_run_test
