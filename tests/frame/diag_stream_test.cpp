/*
 * Checks a log stream that echoes each message to a console stream and writes it as a line element
 * of an XML diagnostics file. A text piece with a level prefix opens a message, later pieces add
 * to it, and kEndEntry ends it with a newline on the console. The level filter acts on the file
 * alone. Close finishes a message still open and writes the tail, so the tests read the file only
 * after closing the log, while the console text can be compared at any time.
 */
#include "frame/diag_stream.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <sstream>

#include "frame/model_error.h"
#include "tests/support/test_support.h"

namespace diag_stream_test {

using testsupport::ReadLines;
using testsupport::TempDir;

namespace {

using testsupport::DiagMessageLines;

// A message line whose text is given already escaped.
std::string Line(int level, const std::string& text)
{
    // The blank after "description=" belongs to the expected layout: the tests compare whole
    // lines, so it has to match exactly.
    return "\t<line level=\"" + std::to_string(level) + "\" description= \"" + text + "\"/>";
}

// Member order matters here: path is built from dir, and log is built from path and console.
// Members are destroyed in reverse order, so the log goes before the console stream and the
// directory it was given.
struct LogFixture {
    TempDir dir;
    std::ostringstream console;
    std::string path = dir.file("diag.xml");
    DiagStream log;
    explicit LogFixture(int filter) : log(path, filter, console) {}
    std::vector<std::string> Close()
    {
        // Closing comes first so that a message left open is completed before the file is read.
        // The lines returned leave out the start and finish entries: one logged message gives a
        // size of 1.
        log.Close();
        return DiagMessageLines(path);
    }
};

}  // namespace

TEST(DiagStream, FileLayoutHeadAndTail)
{
    LogFixture f(4);
    f.log.Close();
    auto lines = ReadLines(f.path);
    // With no message logged there are four head lines, the start entry, the finish entry and the
    // closing tag.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "<?xml version='1.0' encoding='UTF-8'?>");
    EXPECT_EQ(lines[1], "<Diag version=\"1.2\" xmlns=\"http://www.wldelft.nl/fews/PI\" ");
    EXPECT_EQ(lines[2], "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" ");
    EXPECT_EQ(lines[3],
              "xsi:schemaLocation=\"http://www.wldelft.nl/fews/PI "
              "http://fews.wldelft.nl/schemas/version1.0/pi-schemas/pi_diag.xsd\"> ");
    EXPECT_TRUE(lines[4].starts_with("\t<line level=\"3\" description= \"Orvan start at 20")) << lines[4];
    // The time stamp takes 19 characters and the closing quote, slash and bracket take 3. In a
    // stamp of the form 2001-05-01T12:30:00 the 'T' is the ninth character from the end, or tenth
    // counting itself, hence the 3 and 9 subtracted below.
    EXPECT_EQ(lines[4].size(), std::string("\t<line level=\"3\" description= \"Orvan start at ").size() + 19 + 3);
    EXPECT_EQ(lines[4][lines[4].size() - 3 - 9], 'T');
    EXPECT_TRUE(lines[5].starts_with("\t<line level=\"3\" description= \"Orvan finished at ")) << lines[5];
    EXPECT_EQ(lines[6], "</Diag>");
    EXPECT_TRUE(testsupport::XmlWellFormed(f.path));
}

TEST(DiagStream, LevelFilterDecidesWhatReachesTheFile)
{
    struct Case {
        const char* prefix;
        int level;
    };
    // A message reaches the file when its level is not above the filter: with filter 2 the levels
    // 0, 1 and 2 get through. Text without a prefix counts as level 4, and SKIP as 5, which lies
    // above the highest filter tried.
    const Case cases[] = {{"FATAL: ", 0}, {"ERROR: ", 1}, {"WARNING: ", 2}, {"INFO: ", 3}, {"DEBUG: ", 4}, {"", 4}, {"SKIP: ", 5}};
    for (int filter = 0; filter <= 4; ++filter) {
        for (const Case& c : cases) {
            LogFixture f(filter);
            f.log << (std::string(c.prefix) + "text").c_str() << kEndEntry;
            // The console shows the text without its prefix at every filter setting, also when the
            // file gets nothing.
            EXPECT_EQ(f.console.str(), "text\n") << c.prefix << " filter " << filter;
            auto lines = f.Close();
            if (c.level <= filter) {
                ASSERT_EQ(lines.size(), 1u) << c.prefix << " filter " << filter;
                EXPECT_EQ(lines[0], Line(c.level, "text"));
            } else {
                EXPECT_TRUE(lines.empty()) << c.prefix << " filter " << filter;
            }
        }
    }
}

TEST(DiagStream, PrefixCountsOnlyAtStartAndCaseSensitive)
{
    LogFixture f(4);
    // A prefix that does not match exactly is ordinary text: it stays in the message, which then
    // gets level 4 like text with no prefix.
    f.log << "info: lower" << kEndEntry;
    f.log << " INFO: blank first" << kEndEntry;
    f.log << "INFO:no blank" << kEndEntry;
    EXPECT_EQ(f.console.str(), "info: lower\n INFO: blank first\nINFO:no blank\n");
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Line(4, "info: lower"));
    EXPECT_EQ(lines[1], Line(4, " INFO: blank first"));
    EXPECT_EQ(lines[2], Line(4, "INFO:no blank"));
}

TEST(DiagStream, EscapingOfTextPieces)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Markup characters are escaped even in text that looks escaped already, so "&amp;" gains a
    // second "amp;". Runs of three or more hyphens shrink to two, while one or two stay. A newline
    // becomes a semicolon and a tab stays. The control byte, the byte that is not UTF-8 and the
    // sequence cut short each become a question mark, but a complete two-byte character passes.
    const Case cases[] = {
        {"a & b", "a &amp; b"},
        {"&amp;", "&amp;amp;"},
        {"x<y>z", "x&lt;y&gt;z"},
        {"it's \"q\"", "it&apos;s &quot;q&quot;"},
        {"two\nlines", "two;lines"},
        {"-----", "--"},
        {"a---b--c-d", "a--b--c-d"},
        {"tab\there", "tab\there"},
        {std::string("bell\x07") + "x", "bell?x"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff byte", "bad? byte"},
        {"cut\xc3", "cut?"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeDiagText(c.in), c.out) << c.in;
}

TEST(DiagStream, ChainOfPiecesAndValues)
{
    LogFixture f(4);
    // The double is printed with the stream's default six significant digits, so 0.1234567891
    // comes out as 0.123457 in both outputs.
    f.log << "WARNING: value " << 42 << ", ratio " << 0.1234567891 << ", " << 7L << ' ' << 'c' << kEndEntry;
    EXPECT_EQ(f.console.str(), "value 42, ratio 0.123457, 7 c\n");
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Line(2, "value 42, ratio 0.123457, 7 c"));
}

TEST(DiagStream, ValueOrManipulatorAtStartOpensLevelFourMessage)
{
    // Filter 3 makes the level visible: the two messages that open with a value or a manipulator
    // have level 4 and are missing from the file, while the INFO message with level 3 is kept.
    LogFixture f(3);
    f.log << 5 << " rows" << kEndEntry;
    f.log << std::setw(4) << 7 << kEndEntry;
    f.log << "INFO: kept" << kEndEntry;
    EXPECT_EQ(f.console.str(), "5 rows\n   7\nkept\n");
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Line(3, "kept"));
}

TEST(DiagStream, SetwAndSetfillReachBothStreams)
{
    LogFixture f(4);
    // Width and fill must reach the console and the file text alike; otherwise one of them would
    // show "5" in place of "05".
    f.log << "(mpi-rank " << std::setw(2) << std::setfill('0') << 5 << ")" << kEndEntry;
    EXPECT_EQ(f.console.str(), "(mpi-rank 05)\n");
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Line(4, "(mpi-rank 05)"));
}

TEST(DiagStream, PrefixInMidChainStartsNewMessage)
{
    LogFixture f(4);
    // The second prefix closes the first message in the file, but only an end marker puts a
    // newline on the console, so the two texts run together there.
    f.log << "ERROR: first" << "WARNING: second" << kEndEntry;
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Line(1, "first"));
    EXPECT_EQ(lines[1], Line(2, "second"));
    EXPECT_EQ(f.console.str(), "firstsecond\n");
    EXPECT_TRUE(testsupport::XmlWellFormed(f.path));
}

TEST(DiagStream, SkipNeverInFileAndClosesOpenMessage)
{
    LogFixture f(4);
    f.log << "INFO: left open";
    // SKIP still has to finish the INFO line that is open in the file; without that the next entry
    // would land inside its description.
    f.log << "SKIP: menu" << kEndEntry;
    f.log << "DEBUG: after" << kEndEntry;
    EXPECT_EQ(f.console.str(), "left openmenu\nafter\n");
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Line(3, "left open"));
    EXPECT_EQ(lines[1], Line(4, "after"));
    EXPECT_TRUE(testsupport::XmlWellFormed(f.path));
}

TEST(DiagStream, StringPiecesBehaveLikeTextPieces)
{
    LogFixture f(4);
    // The name holds characters that XML reserves: the console shows them as they are, the file
    // shows them escaped.
    const std::string name = "dir/<a&b\"c>.asc";
    f.log << std::string("INFO: opening ") << name << std::string(kEndEntry);
    EXPECT_EQ(f.console.str(), "opening dir/<a&b\"c>.asc\n");
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Line(3, "opening dir/&lt;a&amp;b&quot;c&gt;.asc"));
    EXPECT_TRUE(testsupport::XmlWellFormed(f.path));
}

TEST(DiagStream, MarkerInMidPieceIsRemovedAndEndsMessage)
{
    LogFixture f(4);
    // The marker is cut out wherever it stands, and the text behind it still belongs to the same
    // message. The message ends after the whole piece, which is why " tail" is not a message of
    // its own.
    f.log << "INFO: one[end-entry] tail";
    f.log << "INFO: two" << kEndEntry;
    EXPECT_EQ(f.console.str(), "one tail\ntwo\n");
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Line(3, "one tail"));
    EXPECT_EQ(lines[1], Line(3, "two"));
}

TEST(DiagStream, OpenMessageClosedAtCloseAndSuppressedOneLeftOut)
{
    {
        LogFixture f(4);
        f.log << "ERROR: never ended";
        auto lines = f.Close();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], Line(1, "never ended"));
        EXPECT_TRUE(testsupport::XmlWellFormed(f.path));
    }
    {
        // For a message the filter held back, Close must not write the end of a line element that
        // was never begun, and the file must stay well-formed.
        LogFixture f(0);
        f.log << "DEBUG: never ended";
        EXPECT_TRUE(f.Close().empty());
        EXPECT_TRUE(testsupport::XmlWellFormed(f.path));
    }
}

TEST(DiagStream, FatalHelperWritesOneEntryAndThrows)
{
    LogFixture f(4);
    try {
        // The arguments are joined without separators, so the 3 and "not found!" touch in the
        // expected text. The entry gets level 0, and the first number is not printed but becomes
        // the code of the exception.
        fatal(f.log, 17, "error in control file, ", std::string("label"), "; ", 3, "not found!");
        FAIL() << "fatal returned";
    } catch (const ModelError& error) {
        EXPECT_EQ(error.code, 17);
    }
    EXPECT_EQ(f.console.str(), "error in control file, label; 3not found!\n");
    auto lines = f.Close();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], Line(0, "error in control file, label; 3not found!"));
}

TEST(DiagStream, ThreadsWriteOnlyWholeLines)
{
    TempDir dir;
    std::ostringstream console;
    const std::string path = dir.file("threads.xml");
    DiagStream log(path, 4, console);
    constexpr int kPerThread = 1000;
#pragma omp parallel num_threads(8)
    {
        const int thread = omp_get_thread_num();
        for (int k = 0; k < kPerThread; ++k) {
            // Eight threads send their pieces to one log at the same time. The pieces of one chain
            // must stay together until kEndEntry, or a line would mix the text of two threads.
            log << "INFO: thread " << thread << " message " << k << " <&>" << kEndEntry;
        }
    }
    log.Close();
    auto lines = DiagMessageLines(path);
    // The count holds only if the team really has all eight threads: 8 times 1000 messages, none
    // lost or split. The start and end of each line are then checked to catch torn ones.
    ASSERT_EQ(lines.size(), 8u * kPerThread);
    for (const auto& line : lines) {
        ASSERT_TRUE(line.starts_with("\t<line level=\"3\" description= \"thread ")) << line;
        ASSERT_TRUE(line.ends_with(" &lt;&amp;&gt;\"/>")) << line;
    }
    auto consoleLines = testsupport::SplitLines(console.str());
    ASSERT_EQ(consoleLines.size(), 8u * kPerThread);
    for (const auto& line : consoleLines) ASSERT_TRUE(line.starts_with("thread ") && line.ends_with(" <&>")) << line;
    EXPECT_TRUE(testsupport::XmlWellFormed(path));
}

}  // namespace diag_stream_test
