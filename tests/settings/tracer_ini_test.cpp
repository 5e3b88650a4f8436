/*
 * Checks how tracer_ini_class turns the [substance_transport] section of a control file into an
 * error code, a tracer count and an array of records numbered from 1. The tests write a small
 * control file through TracerRun::Read, which also constructs the object, and then compare the
 * outputs and the log entries. Records may be read only after the error code is known to be 0,
 * because on failure the record pointer is just a marker. Log texts are compared whole, so the
 * exact wording of messages is part of what is pinned here.
 */
#include "settings/tracer_ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/settings/settings_test_support.h"

namespace tracer_ini_test {

namespace {

using settingstest::Expected;
using settingstest::LoggedRun;

// A complete definition line of a tracer called `first`.
std::string Line(const std::string& first, const std::string& extra = "non_radioactive")
{
    // The name goes in unchanged, so shortening and lowercasing are left to the reader under test.
    // The keys come in one fixed order; other orders need their own text.
    return first + " " + extra +
           " non_evaporating min_conc = 0.5 max_conc = 100 mg/l soilini = 5 gwini = 10 statcode = 2001 gridcode = 3"
           " path = /out/ statext = sta gridext = grd\n";
}

// Holds the output arguments of one construction together with the object. Error and count start
// at -1, which no successful read yields, so an output that was never written can be told from a
// real 0.
struct TracerRun : LoggedRun {
    int error = -1;
    int count = -1;
    TracerSettings* tracers = nullptr;
    std::unique_ptr<tracer_ini_class> object;

    // Reading happens entirely in the constructor, which reports through error, count and tracers.
    // The leading [other] section makes the reader search for its own section, and leaves a file
    // with content even when the section text is empty.
    void Read(const std::string& section)
    {
        Write("control.intern", "[other]\n1\n" + section);
        ModelSettings common;
        common.log = &log;
        common.controlFileName = "control.intern";
        // A non-null marker that must never be dereferenced. It gives the null check for zero
        // tracers its meaning: the pointer can only be null there if the constructor set it.
        tracers = reinterpret_cast<TracerSettings*>(&count);  // untouched unless success
        object = std::make_unique<tracer_ini_class>(error, common, count, tracers);
    }
    // True only for an entry of level 0 whose text equals the given one completely; a part of a
    // message does not count.
    bool HasFatal(const std::string& text)
    {
        for (const auto& e : Entries()) {
            if (e == Expected(0, text)) return true;
        }
        return false;
    }
};

TEST(TracerIni, ZeroTracersGiveNoRecords)
{
    TracerRun run;
    // Words behind the number are ignored, and with a count of 0 the following line is not parsed
    // as a definition, so its nonsense raises no error.
    run.Read("[substance_transport]\n0 number of tracers\nthis line is not read\n");
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(run.tracers, nullptr);
}

TEST(TracerIni, ReadsEveryKeyInAnyOrder)
{
    TracerRun run;
    // The second definition is indented and gives its keys in reverse, with the keywords last, so
    // nothing may depend on the position of a key.
    run.Read("[substance_transport]\n2\n" + Line("Chloride") +
             "  T gridext = asc statext = s2 path = out/ gridcode = 1 statcode = 1001 gwini = 2 soilini = 1"
             " max_conc = 3 kg/kg min_conc = 0 evaporating radioactive half_time = 12.5 d\n");
    // Both asserts must hold before the records are indexed; otherwise tracers could still be the
    // marker from Read.
    ASSERT_EQ(run.error, 0);
    ASSERT_EQ(run.count, 2);
    const TracerSettings& a = run.tracers[1];
    // Names are cut to three lowercase characters, Chloride becoming chl. Shorter ones are filled
    // with underscores, so T becomes t__ below.
    EXPECT_EQ(a.name, "chl");
    EXPECT_EQ(a.radioactive, 0);
    EXPECT_EQ(a.evaporating, 0);
    // -9999 marks a half-time that does not apply, as the tracer is not radioactive.
    EXPECT_EQ(a.half_time, -9999.0);
    EXPECT_EQ(a.min_conc, 0.5);
    // The number is stored as written whatever its unit: 100 mg/l gives 100 here, and 3 kg/kg
    // gives 3 for the second tracer.
    EXPECT_EQ(a.max_conc, 100.0);
    EXPECT_EQ(a.soilini, 5.0);
    EXPECT_EQ(a.gwini, 10.0);
    EXPECT_EQ(a.statcode, 2001);
    EXPECT_EQ(a.gridcode, 3);
    EXPECT_EQ(a.path, "/out/");
    EXPECT_EQ(a.statext, "sta");
    EXPECT_EQ(a.gridext, "grd");
    const TracerSettings& b = run.tracers[2];
    EXPECT_EQ(b.name, "t__");
    EXPECT_EQ(b.radioactive, 1);
    EXPECT_EQ(b.evaporating, 1);
    EXPECT_EQ(b.half_time, 12.5);
    EXPECT_EQ(b.max_conc, 3.0);
    EXPECT_EQ(b.path, "out/");
    EXPECT_EQ(b.gridext, "asc");
    const auto entries = run.Entries();
    EXPECT_NE(std::find(entries.begin(), entries.end(), Expected(4, "reading parameters for tracer 2 ...")),
              entries.end());
    // One closing entry for each tracer.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), Expected(4, "done.")), 2);
}

TEST(TracerIni, DeleteModuleReleasesTheRecords)
{
    TracerRun run;
    run.Read("[substance_transport]\n1\n" + Line("Na"));
    ASSERT_EQ(run.error, 0);
    // Asks the object rather than run.count, since only the object's own count is expected to drop
    // to 0 after DeleteModule.
    EXPECT_EQ(run.object->GetTracerCount(), 1);
    run.object->DeleteModule();
    EXPECT_EQ(run.object->GetTracerCount(), 0);
}

TEST(TracerIni, CountFaults)
{
    struct Case {
        std::string section;
        int code;
    };
    // The number is read as a decimal floating-point value and then checked. 010 read as octal
    // would be 8 and pass, but as decimal it is 10 and too many. An integer parse would turn 2.5
    // into 2 and 1e30 into 1, both acceptable counts, so these must be refused instead.
    const std::vector<Case> cases = {
        {"", err::kControlValue},                                             // no section
        {"[substance_transport]\nmany\n", err::kControlValue},                // no number
        {"[substance_transport]\n10\n", err::kTooManyTracers},             // ten, before any line
        {"[substance_transport]\n010 decimal\n", err::kTooManyTracers},    // not octal
        {"[substance_transport]\n-1\n", err::kControlValue},                // no count below 0
        {"[substance_transport]\nnan\n", err::kControlValue},               // a number, not absent
        {"[substance_transport]\n1e30\n", err::kControlValue},              // not truncated to 1
        {"[substance_transport]\n2.5\n", err::kControlValue},               // whole
    };
    for (const Case& c : cases) {
        TracerRun run;
        run.Read(c.section);
        EXPECT_EQ(run.error, c.code) << c.section;
        EXPECT_EQ(run.count, -1) << "outputs untouched on failure";
    }
    TracerRun negative;
    negative.Read("[substance_transport]\n-1\n");
    EXPECT_TRUE(negative.HasFatal("error in control file control.intern, [substance_transport]: \"number of tracers\" "
                                  "is -1; it must be a whole number in [0, 9]"));
    // Although 1e30 is also above 9, it gets the range message and kControlValue; the case of 10
    // below has its own text and code.
    TracerRun huge;
    huge.Read("[substance_transport]\n1e30\n");
    EXPECT_TRUE(huge.HasFatal("error in control file control.intern, [substance_transport]: \"number of tracers\" "
                              "is 1e+30; it must be a whole number in [0, 9]"));
    TracerRun ten;
    ten.Read("[substance_transport]\n10\n");
    EXPECT_TRUE(ten.HasFatal("not more than 9 tracer species are allowed at one time (they need a very lot of memory!)"));
}

TEST(TracerIni, NamesAlikeInTheirFirstThreeLetters)
{
    TracerRun run;
    // The full names differ, but both shorten to chl, and the shortened name is what has to be
    // unique. The message puts the later tracer first: #2, then #1.
    run.Read("[substance_transport]\n2\n" + Line("chloride") + Line("CHLorine"));
    EXPECT_EQ(run.error, err::kTracerNamesAlike);
    EXPECT_TRUE(run.HasFatal(
        "\n----------- ERROR in substance_transport ---------\n\nsubstance #2 and substance #1 have the same\n"
        "first 3 chars (lowercase) in its name (chl <-> chl)\n\n--------------------------------------------------\n"));
}

TEST(TracerIni, DefinitionLineFaults)
{
    // Everything a valid line needs after the radioactivity and evaporation keywords, so a case
    // that appends it can only fail in the part before it.
    const std::string tail = " min_conc = 0 max_conc = 1 g/l soilini = 0 gwini = 0 statcode = 0 gridcode = 0 path = p"
                             " statext = s gridext = g\n";
    struct Case {
        std::string line;
        std::string message;  // empty: accepted
    };
    // Only the first fault in the reader's checking order is reported, whatever the order in the
    // line: a missing min_conc is named although max_conc is there, and a missing gridext comes
    // before an empty path. Keys are separate words, so "statcode= 1" counts as no statcode at
    // all, while "min_conc 4" is found but lacks its equals sign. The word after the max_conc
    // number is taken as the unit, hence "read here: soilini"; only at the end of the line may it
    // be absent. Units ignore case, so Kg/Kg passes and the complaint moves on to soilini.
    const std::vector<Case> cases = {
        {"x non_evaporating" + tail,
         "error reading parameters for tracer 1:\n need a key word \"radioactive\" or \"non_radioactive\"\n"
         "(may be, the number of tracers (1) is wrong?\n"},
        {"x non_radioactive" + tail,
         "error reading parameters for tracer 1:\n need a key word \"evaporating\" or \"non_evaporating\"\n"
         "(may be, the number of tracers (1) is wrong?"},
        {"x radioactive non_evaporating" + tail,
         "error in tracer_info_table tracer 1: need a \"half_time = xxxx d\" sequence!"},
        {"x radioactive half_time non_evaporating", "error reading half_time for tracer 1: no \"half_time =\" found!"},
        {"x radioactive half_time = 3" , "error reading half_time for tracer 1"},
        {"x radioactive half_time = 3 h non_evaporating" + tail,
         "error reading half_time for tracer 1: no \"d\" for measure found!"},
        {"x radioactive half_time = 0 d non_evaporating" + tail,
         "error in half_time for tracer 1: must be greater than 0!"},
        {"x radioactive half_time = 2 d non_evaporating" + tail, ""},
        {"x non_radioactive radioactive non_evaporating evaporating" + tail, ""},
        {"x non_radioactive non_evaporating max_conc = 1", "error reading parameters for tracer 1:\n need a key word "
                                                            "\"min_conc = xxxx\""},
        {"x non_radioactive non_evaporating min_conc 4", "error reading min_conc for tracer 1: no \"min_conc =\" found!"},
        {"x non_radioactive non_evaporating min_conc = a", "error reading min_conc for tracer 1"},
        {"x non_radioactive non_evaporating min_conc = 0 max_conc = 5 lb",
         "error reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are "
         "allowed!)\nread here: lb"},
        {"x non_radioactive non_evaporating min_conc = 0 max_conc = 5 soilini = 1",
         "error reading max_conc for tracer 1:\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are "
         "allowed!)\nread here: soilini"},
        {"x non_radioactive non_evaporating min_conc = 0 max_conc = 5 Kg/Kg gwini = 1",
         "error reading parameters for tracer 1:\n need a key word \"soilini = xxxx\""},
        {"x non_radioactive non_evaporating min_conc = 0 max_conc = 5 g/l soilini = x",
         "error reading soilini for tracer 1!"},
        {"x non_radioactive non_evaporating min_conc = 0 max_conc = 5 g/l soilini = 1 gwini = -",
         "error reading gwini for tracer 1!"},
        {"x non_radioactive non_evaporating min_conc = 0 gwini = 0 soilini = 0 statcode= 1 max_conc = 5",
         "error reading statcode for tracer 1:\nneed a key word \"statcode = xxxx\""},
        {"x non_radioactive non_evaporating min_conc = 0 gwini = 0 soilini = 0 statcode = z max_conc = 5",
         "error reading statcode for tracer 1!"},
        {"x non_radioactive non_evaporating min_conc = 0 gwini = 0 soilini = 0 statcode = 1 gridcode = 2 path = "
         "statext = s max_conc = 5",
         "error reading gridext for tracer 1:\nneed a key word \"gridext = xxxx\""},
        {"x non_radioactive non_evaporating min_conc = 0 gwini = 0 soilini = 0 statcode = 1 gridcode = 2 statext = "
         "s gridext = g max_conc = 5 mg/l path = ",
         "error reading path for tracer 1!"},
        {"x non_radioactive non_evaporating min_conc = 0 gwini = 0 soilini = 0 statcode = 1 gridcode = 2 statext = "
         "s gridext = g path = p max_conc = 5",
         ""},  // no unit at the end of the line: kg/kg
    };
    for (const Case& c : cases) {
        TracerRun run;
        run.Read("[substance_transport]\n1\n" + c.line + "\n");
        // Accepted lines are checked for the error code alone; the values they yield are covered
        // by ReadsEveryKeyInAnyOrder.
        if (c.message.empty()) {
            EXPECT_EQ(run.error, 0) << c.line;
            continue;
        }
        // All faults in a definition line share this one code, so only the message tells which
        // check has fired.
        EXPECT_EQ(run.error, err::kTracerDefinitionLine) << c.line;
        EXPECT_TRUE(run.HasFatal(c.message)) << c.line;
    }
}

// Concentrations are finite numbers not below 0, and max_conc not below
// min_conc: a value no physics allows stops the run, naming tracer and key.
TEST(TracerIni, ConcentrationsOutsideTheirDomain)
{
    struct Case {
        std::string values;
        std::string message;  // empty: accepted
    };
    // nan and inf parse as numbers, and neither is below 0, so a plain sign test would let them
    // through; the check for finite values has to catch them. The last case fixes the limits: 0 is
    // allowed, and max_conc may equal min_conc.
    const std::vector<Case> cases = {
        {"min_conc = 0 max_conc = 1e9 mg/l soilini = -5 gwini = 1",
         "error reading soilini for tracer 1: a concentration is a finite number not below 0, read here: -5"},
        {"min_conc = 0 max_conc = 1e9 mg/l soilini = 1 gwini = nan",
         "error reading gwini for tracer 1: a concentration is a finite number not below 0, read here: nan"},
        {"min_conc = 0 max_conc = -1 mg/l soilini = 1 gwini = 1",
         "error reading max_conc for tracer 1: a concentration is a finite number not below 0, read here: -1"},
        {"min_conc = 0 max_conc = inf mg/l soilini = 1 gwini = 1",
         "error reading max_conc for tracer 1: a concentration is a finite number not below 0, read here: inf"},
        {"min_conc = -0.5 max_conc = 1 mg/l soilini = 1 gwini = 1",
         "error reading min_conc for tracer 1: a concentration is a finite number not below 0, read here: -0.5"},
        {"min_conc = 2 max_conc = 1 mg/l soilini = 1 gwini = 1",
         "error reading max_conc for tracer 1: max_conc = 1 lies below min_conc = 2"},
        {"min_conc = 1 max_conc = 1 mg/l soilini = 0 gwini = 0", ""},
    };
    for (const Case& c : cases) {
        TracerRun run;
        // The rest of the line is valid and constant, so the outcome depends on the four
        // concentrations alone.
        run.Read("[substance_transport]\n1\none non_radioactive evaporating " + c.values +
                 " statcode = 2001 gridcode = 5 path = t_ statext = sta gridext = grd\n");
        if (c.message.empty()) {
            EXPECT_EQ(run.error, 0) << c.values;
            continue;
        }
        EXPECT_EQ(run.error, err::kTracerDefinitionLine) << c.values;
        EXPECT_TRUE(run.HasFatal(c.message)) << c.values;
    }
}

TEST(TracerIni, LongPathsAreKeptWhole)
{
    TracerRun run;
    // 400 characters, long enough to show a reader that cuts the path at a shorter fixed length.
    const std::string path(400, 'p');
    run.Read("[substance_transport]\n1\nx non_radioactive non_evaporating min_conc = 0 max_conc = 1 mg/l soilini = 0 "
             "gwini = 0 statcode = 0 gridcode = 0 statext = s gridext = g path = " +
             path + "/\n");
    ASSERT_EQ(run.error, 0);
    // The slash is the last character written, so losing even the end of the path fails the
    // comparison.
    EXPECT_EQ(run.tracers[1].path, path + "/");
}

}  // namespace

}  // namespace tracer_ini_test
