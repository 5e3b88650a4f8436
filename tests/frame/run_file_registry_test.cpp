/*
 * Checks how a registry of a run's files recognises two names that lead to one file, or a dated
 * name that belongs to a stem, when at least one of the two is written. In the table test two
 * entries per row go into a new registry; FirstClash finds the clash and Refusal turns it into
 * text. The second test goes through Check, which throws a ModelError once a written entry meets a
 * read one. The helpers fill File by position, so their braces depend on the order of its fields.
 */
#include "frame/run_file_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tests/support/small_model.h"
#include "tests/support/test_support.h"

namespace run_file_registry_test {

namespace {

namespace fs = std::filesystem;
using Use = RunFileRegistry::Use;

// Two files of a run, registered in this order.
struct Case {
    const char* name;
    RunFileRegistry::File first;
    RunFileRegistry::File second;
    std::string refusal;  // empty: no clash; else the text with "<path>" for the normalised path
};

RunFileRegistry::File Read(const char* what, const char* path, const char* group = "")
{
    return {what, path, Use::Read, group, {}, false, {}};
}

RunFileRegistry::File Written(const char* what, const char* path, const char* group = "", const char* claim = "")
{
    return {what, path, Use::Written, group, claim, false, {}};
}

// The path stands for a family of dated names, not for one file. With out/tempr the table expects
// clashes for tempr_20010501.2300, tempr_20010501.asc and tempr_2001_vegper.sum, but none for
// tempr.stat, temprx_2 or tempr_14.stat.
RunFileRegistry::File Stem(const char* what, const char* path)
{
    return {what, path, Use::Written, {}, {}, true, {}};
}

}  // namespace

// Names folded to one file, groups, dated stems and who makes the claim, in
// a folder with an input, a link to it and an output folder.
TEST(RunFileRegistry, ClashesAndTheirRefusal)
{
    testsupport::TempDir dir;
    // The table's names are relative, so they mean files of this folder only while it is the
    // working directory. Declared after dir, this object is also destroyed before it.
    const testsupport::WorkingDirectory here(dir.path());
    testsupport::WriteFile(dir.file("obs.txt"), "observed\n");
    // The folder has to exist for a path such as out/../obs.txt to resolve on disk.
    fs::create_directories(dir.file("out"));
    // No folding of the text alone can bring link.txt and obs.txt together; that row needs the
    // link to be followed.
    fs::create_symlink(dir.file("obs.txt"), dir.file("link.txt"));
    const std::vector<Case> cases = {
        {"\"./\", \"//\" and \"..\" folded", Read("the observed discharges", "obs.txt"),
         Written("the statistics file q", "out//./../obs.txt"),
         "the statistics file q out//./../obs.txt would overwrite the observed discharges: <path>"},
        {"a link to the input", Read("the observed discharges", "obs.txt"), Written("the table", "link.txt"),
         "the table link.txt would overwrite the observed discharges: <path>"},
        {"a file not there yet", Written("the record", "out/q.txt"), Written("the account", "out/./q.txt"),
         "the account out/./q.txt would overwrite the record: <path>"},
        {"a later read: the writer claims", Written("the output of reservoir 1", "out/../obs.txt"),
         Read("the observed discharges", "obs.txt"),
         "the output of reservoir 1 out/../obs.txt would overwrite the observed discharges: <path>"},
        {"the writer's own claim", Read("the control file", "obs.txt"),
         Written("special", "out/../obs.txt", "", "block 1: the output file out/../obs.txt"),
         "block 1: the output file out/../obs.txt would overwrite the control file: <path>"},
        {"two reads", Read("the list", "obs.txt"), Read("the grid", "./obs.txt"), ""},
        {"one group", Read("the state file", "out/state.txt", "state"),
         Written("the state file", "out/state.txt", "state"), ""},
        {"two groups", Read("the input grid a", "obs.txt", "grids"),
         Written("the mass file", "obs.txt", "masses"), "the mass file obs.txt would overwrite the input grid a: <path>"},
        {"other names", Written("a", "out/a.txt"), Written("b", "out/b.txt"), ""},
        {"a dated name of a stem", Stem("the dated outputs of grid t", "out/tempr"),
         Written("special", "out/tempr_20010501.2300"),
         "special out/tempr_20010501.2300 would overwrite the dated outputs of grid t: <path>"},
        {"a stem over an input of its form", Read("the observed grid", "out/tempr_20010501.asc"),
         Stem("the dated outputs of grid t", "out/tempr"),
         "the dated outputs of grid t out/tempr would overwrite the observed grid: <path>"},
        {"the stem's plain output", Stem("the dated outputs of grid t", "out/tempr"),
         Written("the statistics file", "out/tempr.stat"), ""},
        {"a longer prefix", Stem("the dated outputs of grid t", "out/tempr"), Written("x", "out/temprx_2"), ""},
        {"no date after the stem", Stem("the dated outputs of grid t", "out/tempr"), Written("x", "out/tempr_14.stat"),
         ""},
        {"a yearly statistic grid", Stem("the statistic grids of grid t", "out/tempr"),
         Written("x", "out/tempr_2001_vegper.sum"),
         "x out/tempr_2001_vegper.sum would overwrite the statistic grids of grid t: <path>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new registry for each row keeps the files of one row from clashing with those of
        // another, as most rows reuse obs.txt or out/tempr.
        RunFileRegistry files;
        files.Add(c.first);
        files.Add(c.second);
        const RunFileRegistry::Clash clash = files.FirstClash();
        // A mismatch ends the whole test here, because the lines below dereference the clash and
        // need a refusal text that holds the placeholder.
        ASSERT_EQ(static_cast<bool>(clash), !c.refusal.empty());
        if (!clash) continue;
        // A stem is no file name of its own, so when the writer is a stem the refusal shows the
        // other file's path. In the row with out/tempr over out/tempr_20010501.asc that is the
        // path of the .asc file.
        const RunFileRegistry::File& plain = clash.writer->stem ? *clash.other : *clash.writer;
        std::string expected = c.refusal;
        // The normalised path depends on the temporary folder, so it is put in at run time; 6 is
        // the length of the placeholder.
        expected.replace(expected.find("<path>"), 6, plain.normalised);
        EXPECT_EQ(RunFileRegistry::Refusal(clash), expected);
        EXPECT_TRUE(fs::path(plain.normalised).is_absolute());
    }
}

// The check ends the start-up with 1010 and the refusal as its FATAL entry;
// an empty name is no file.
TEST(RunFileRegistry, CheckStopsWith1010)
{
    testsupport::TempDir dir;
    std::ostringstream console;
    DiagStream log(dir.file("diag.xml"), 4, console);
    RunFileRegistry files;
    files.Read("the control file", dir.file("basin.ctl"));
    files.Written("nothing", "");
    // Two entries were offered and one is kept: the empty name was dropped.
    EXPECT_EQ(files.Files().size(), 1u);
    EXPECT_NO_THROW(files.Check(&log));
    // Gives a writer the name that is already read. The same registry passed Check a moment ago,
    // so the refusal comes from this entry alone.
    files.Written("the special output", dir.file("basin.ctl"));
    try {
        files.Check(&log);
        FAIL() << "no error";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.code, err::kOutputOverwritesInput);
    }
    // The comparison stops at the colon, which leaves the normalised form of the path out of the
    // test.
    EXPECT_NE(console.str().find("the special output " + dir.file("basin.ctl") + " would overwrite the control file: "),
              std::string::npos)
        << console.str();
}

}  // namespace run_file_registry_test
