// The rules every state-file section shares: the header search with its
// fallback to the older header, in a file and in a text, and the paths.
#include "frame/state_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frame/c_file.h"
#include "tests/support/test_support.h"

namespace state_file_test {

using statefile::SectionFound;

TEST(StateFile, SectionSearchWithTheOlderHeader)
{
    struct Case {
        const char* name;
        std::string text;
        SectionFound found;
        std::string next;  // the line after the header
    };
    // The current header is looked for in the whole file before the older one counts: with
    // [routing_model] above [routing_model_v2] the value found is 6, not 5. A header may stand
    // inside a longer line, but one with no line end after it is Missing in a file, whereas
    // AfterHeaderLine accepts it in a text.
    const Case cases[] = {
        {"current after another section", "[unsatzon_model_v2]\n1\n[routing_model_v2]\n60.000\n",
         SectionFound::Current, "60.000"},
        {"current inside a line", "x [routing_model_v2] y\n7\n", SectionFound::Current, "7"},
        {"older before the current is looked for", "[routing_model]\n5\n[routing_model_v2]\n6\n",
         SectionFound::Current, "6"},
        {"older only", "[snow_model_v2]\n[routing_model]\n5\n", SectionFound::Older, "5"},
        {"header on a last line without line end", "[routing_model_v2]", SectionFound::Missing, ""},
        {"neither", "[snow_model_v2]\n", SectionFound::Missing, ""},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("state.txt");
        {
            // The block ends the life of out before the same path is opened for reading; mode w
            // drops what the previous case wrote.
            CFile out = OpenCFile(path, "w");
            std::fputs(c.text.c_str(), out.get());
        }
        CFile in = OpenCFile(path, "rt");
        ASSERT_TRUE(in);
        EXPECT_EQ(statefile::FindSection(in.get(), "[routing_model_v2]", "[routing_model]"), c.found);
        if (c.found == SectionFound::Missing) continue;
        char next[32] = {};
        // A found section leaves the stream behind the whole header line: for "x
        // [routing_model_v2] y" the next word must be 7, not y.
        ASSERT_EQ(std::fscanf(in.get(), "%31s", next), 1);
        EXPECT_EQ(next, c.next);
    }
}

TEST(StateFile, HeaderInAText)
{
    // The offset includes the line end: 2 characters for the first line, 19 for the header and 1
    // for its line end give 22.
    EXPECT_EQ(statefile::AfterHeaderLine("a\n[unsatzon_model_v2]\n1\n", "[unsatzon_model_v2]"), 22u);
    // A last line without line end: the end of the text.
    EXPECT_EQ(statefile::AfterHeaderLine("a\n[unsatzon_model_v2]", "[unsatzon_model_v2]"), 21u);
    EXPECT_EQ(statefile::AfterHeaderLine("[unsatzon_model]\n", "[unsatzon_model_v2]"), std::string::npos);
}

TEST(StateFile, ReadAndWritePaths)
{
    EXPECT_EQ(statefile::ReadPath(std::string("init/"), "state.txt_0"), "init/state.txt_0");
    EXPECT_EQ(statefile::WritePath(std::string("out/"), "state.txt_0"), "out/state.txt_0");
    // An absolute name is taken without the directory.
    EXPECT_EQ(statefile::WritePath(std::string("out/"), "/abs/state.txt_0"), "/abs/state.txt_0");
    EXPECT_EQ(statefile::ReadPath(std::nullopt, "state.txt_0"), "state.txt_0");
    EXPECT_STREQ(statefile::WriteMode(true), "a");
    EXPECT_STREQ(statefile::WriteMode(false), "w");
}

}  // namespace state_file_test
