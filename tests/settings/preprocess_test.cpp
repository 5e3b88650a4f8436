/*
 * Drives the symbol compiler for control files, mostly through real files. The typical case puts a
 * control file into the directory of its own LoggedRun, calls CompileControlSymbols with the bare
 * name, and compares either the copy ending in .intern or the error code and the log entries. The
 * expected log blocks are built here character by character, blanks and line ends included. The
 * entry level separates the outcomes: 0 for errors, 3 for equal-content warnings and 4 for the
 * progress entry.
 */
#include "settings/preprocess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "frame/error_codes.h"
#include "tests/settings/settings_test_support.h"

namespace preprocess_test {

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::FixturePath;
using settingstest::LogEntry;
using settingstest::LoggedRun;
using testsupport::ReadFile;

namespace {

// The WARNING line further down has the same width: 24 + 9 + 26 = 59 characters.
const std::string kRule(59, '-');

// The text is inserted exactly as passed. A text for an ordinary line brings its own leading blank
// and line end; the text for the value of a definition has neither.
std::string UndefinedSymbolEntry(long line, const std::string& text)
{
    return "\n" + kRule + "\npossible error in control file!\nundefined symbol at line " + std::to_string(line) + ":\n" +
           text + "\n\n" + kRule + "\n";
}

// The symbol defined first comes first, so swapped arguments give a text that matches no entry.
// The blank after the comma, before the line end, belongs to the entry.
std::string EqualContentEntry(const std::string& earlier, const std::string& added, const std::string& value)
{
    std::string text = "\n";
    text += std::string(24, '-') + " WARNING " + std::string(26, '-');
    text += "\npossible error in control file!\ncontent of symbol " + earlier + " is the same as symbol " + added;
    text += ", \n (which is: " + value + ").\nthis may lead to collusions!\n" + kRule + "\n";
    return text;
}

bool Contains(const std::vector<LogEntry>& entries, const LogEntry& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

}  // namespace

TEST(Preprocess, CommittedControlFileGivesCommittedCopy)
{
    LoggedRun run;
    // The control file has to lie in the directory of the run, because the compiled copy is
    // written next to it.
    std::filesystem::copy_file(FixturePath("basin.ctl"), run.file("basin.ctl"));

    EXPECT_EQ(CompileControlSymbols(run.log, "basin.ctl"), "basin.ctl.intern");

    EXPECT_EQ(ReadFile(run.file("basin.ctl.intern")), ReadFile(FixturePath("basin.ctl.intern.expected")));
    const auto entries = run.Entries();
    EXPECT_TRUE(Contains(entries, Expected(4, "compiling symbols in control file basin.ctl to basin.ctl.intern")));
    // Errors have level 0 and equal-content warnings level 3, so this also demands that the
    // committed file causes neither.
    for (const LogEntry& entry : entries) EXPECT_GE(entry.level, 4) << entry;
}

TEST(Preprocess, LineRules)
{
    struct Case {
        const char* name;
        std::string control;
        std::string copy;
    };
    // Longer than the 2400 characters allowed to a value but below the 4800 allowed to a line, so
    // a long line is tried without reaching the cap.
    const std::string longWord(3000, 'x');
    const Case cases[] = {
        {"plain file unchanged", "[a]\n1 text\n\n  2\tx\n", "[a]\n1 text\n\n  2\tx\n"},
        {"directory joined", "$set $dir = /data/run1/\n$dir//grids/dem.asc\n", "/data/run1/grids/dem.asc\n"},
        {"value built from earlier symbol", "$set $a = 1\n$set $b = $a//0\n$b\n", "10\n"},
        {"comment in column 1 leaves no line", "# only a comment\nx\n", "x\n"},
        {"comment after blank keeps the blank", "12 # note\n", "12 \n"},
        {"comment right after value", "12# note\n", "12\n"},
        {"indented comment leaves its indent", "  # note\n", "  \n"},
        {"indented definition defines and stays", "  $set $a = 5\n$a\n", "  $set $a = 5\n5\n"},
        {"first definition wins", "$set $a = 1\n$set $a = 2\n$a $a\n", "1 1\n"},
        {"semicolon ends the reference", "$set $a = 1\n$a;\n", "1;\n"},
        {"several references in a line", "$set $a = x\n$set $b = y\n$a $b//$a//z $b\n", "x yxz y\n"},
        {"joins removed everywhere", "path a//b///c\n", "path ab/c\n"},
        {"tab ends the reference", "$set $a = 7\n$a\tdays\n", "7\tdays\n"},
        {"last line without line end", "$set $a = 7\nx\n$a", "x\n7"},
        {"comment in last line without line end", "x # c", "x \n"},
        {"definition with comment is dropped", "$set $a = 7 # seven\n$a\n", "7\n"},
        {"long line is one line", longWord + " $a\n$set $a = 1\n", longWord + " 1\n"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        LoggedRun run;
        run.Write("basin.ctl", c.control);
        CompileControlSymbols(run.log, "basin.ctl");
        // The comparison includes the end of the file: a last line $a without line end gives 7
        // without one, but x # c gains a line end when its comment is cut.
        EXPECT_EQ(ReadFile(run.file("basin.ctl.intern")), c.copy) << c.name;
    }
}

TEST(Preprocess, UndefinedSymbolNamesTheLine)
{
    struct Case {
        const char* name;
        std::string control;
        long line;
        std::string text;
    };
    std::string forty;
    for (int i = 1; i < 40; ++i) forty += "line " + std::to_string(i) + "\n";
    const std::string longWord(3000, 'x');
    // Line numbers count the control file, not the copy: the second case swaps the first filler
    // line for a definition, which the copy omits, and still expects 40. The text shows the line
    // as far as it was resolved: in $a $b // x # c the comment is gone and $a is already 1, but
    // the join is still there. A value can use only symbols defined before it, so $a = $b fails
    // although $b follows.
    const Case cases[] = {
        {"no symbols at all", forty + "$nosuch\n", 40, " $nosuch\n"},
        {"symbols defined", "$set $a = 1\n" + forty.substr(forty.find('\n') + 1) + "$nosuch\n", 40, " $nosuch\n"},
        {"earlier references already replaced", "$set $a = 1\n$a $b // x # c\n", 2, " 1 $b // x \n"},
        {"symbol defined further down", "$set $a = $b\n$set $b = 1\n", 1, "$b"},
        {"own name", "$set $a = x$a\n", 1, "x$a"},
        {"line after a long line", longWord + "\n$nosuch", 2, " $nosuch"},
        {"commented-out definition defines nothing", "  # $set $a = 1\n$a\n", 2, " $a\n"},
    };
    for (const Case& c : cases) {
        LoggedRun run;
        run.Write("basin.ctl", c.control);
        EXPECT_EQ(ErrorCodeOf([&] { CompileControlSymbols(run.log, "basin.ctl"); }), err::kControlValue) << c.name;
        const std::string entry = UndefinedSymbolEntry(c.line, c.text);
        // The console shows the entry followed by one more line end, which the log entry itself
        // does not have.
        EXPECT_NE(run.console.str().find(entry + "\n"), std::string::npos) << c.name << "\n" << run.console.str();
        EXPECT_TRUE(Contains(run.Entries(), Expected(0, entry))) << c.name;
    }
}

TEST(Preprocess, FilesThatCannotBeOpened)
{
    {
        LoggedRun run;
        // Both failures in this test give the same code; only the file name in the entry tells
        // them apart.
        EXPECT_EQ(ErrorCodeOf([&] { CompileControlSymbols(run.log, "basin.ctl"); }), err::kControlFileOpen);
        EXPECT_TRUE(Contains(run.Entries(), Expected(0, "error opening basin.ctl")));
    }
    {
        // A directory in the copy's place cannot be created as a file, also
        // for root.
        LoggedRun run;
        // The control file must exist here, or the call would already fail on opening it and never
        // reach the copy.
        run.Write("basin.ctl", "x\n");
        std::filesystem::create_directory(run.file("basin.ctl.intern"));
        EXPECT_EQ(ErrorCodeOf([&] { CompileControlSymbols(run.log, "basin.ctl"); }), err::kControlFileOpen);
        EXPECT_TRUE(Contains(run.Entries(), Expected(0, "error opening basin.ctl.intern")));
    }
}

TEST(Preprocess, EqualContentIsReportedForTextsOnly)
{
    struct Case {
        const char* name;
        std::string control;
        std::vector<std::string> entries;
    };
    // A definition gives one entry for each earlier symbol of equal content: $f4 = a matches $f1
    // and $f3, so it adds two entries, in the order of definition. Values are compared after
    // resolving, so $d//a with $d = /x/ equals /x/a.
    const Case cases[] = {
        {"equal file names", "$set $f1 = out.txt\n$set $f2 = out.txt\n",
         {EqualContentEntry("$f1", "$f2", "out.txt")}},
        {"one entry per earlier equal symbol", "$set $f1 = a\n$set $f2 = b\n$set $f3 = a\n$set $f4 = a\n",
         {EqualContentEntry("$f1", "$f3", "a"), EqualContentEntry("$f1", "$f4", "a"), EqualContentEntry("$f3", "$f4", "a")}},
        {"resolved values compared", "$set $d = /x/\n$set $f1 = $d//a\n$set $f2 = /x/a\n",
         {EqualContentEntry("$f1", "$f2", "/x/a")}},
        {"numbers", "$set $p = 0.5\n$set $q = 0.5\n$set $r = -3e2\n$set $s = -3e2\n", {}},
        {"infinity and nan", "$set $p = inf\n$set $q = inf\n$set $r = xNanx\n$set $s = xNanx\n", {}},
        {"case matters", "$set $p = Out\n$set $q = out\n", {}},
    };
    for (const Case& c : cases) {
        LoggedRun run;
        run.Write("basin.ctl", c.control);
        CompileControlSymbols(run.log, "basin.ctl");
        std::vector<LogEntry> infos;
        for (const LogEntry& entry : run.Entries()) {
            if (entry.level == 3) infos.push_back(entry);
        }
        std::vector<LogEntry> expected;
        for (const std::string& text : c.entries) expected.push_back(Expected(3, text));
        // Comparing whole lists also checks the order and that nothing else was logged at level 3,
        // which is the entire check for the cases without entries.
        EXPECT_EQ(infos, expected) << c.name;
    }
}

TEST(Preprocess, NumericSymbolValues)
{
    struct Case {
        const char* value;
        bool numeric;
    };
    // The whole text has to be a number, so 12a and 0.5; do not count. The letters inf or nan in
    // either case count even inside a word, as in a_Inf, and so does the empty value.
    const Case cases[] = {{"", true},        {"0.5", true},      {"-3e2", true},  {"12", true},
                          {"inf", true},     {"NAN", true},      {"a_Inf", true}, {"out.txt", false},
                          {"12a", false},    {"/data/", false},  {"0.5;", false}, {"nAn", true}};
    for (const Case& c : cases) EXPECT_EQ(IsNumericSymbolValue(c.value), c.numeric) << c.value;
}

// Values that double at every definition would reach gigabytes: the
// resolved length of a value and of a line is capped, and the symbol that
// crosses the cap is named (code 17), at once.
TEST(Preprocess, ResolvedLengthIsCapped)
{
    struct Case {
        const char* name;
        std::string control;
        std::string text;
    };
    // A value of 1000 characters is within the cap for values. Five of them with four blanks make
    // 5004 characters and cross the line cap of 4800; four would make only 4003.
    std::string tenfold = "$set $a0 = " + std::string(1000, 'x') + "\n";
    const Case cases[] = {
        {"a value doubled thirty times", ReadFile(FixturePath("doubling.ctl")),
         "value of symbol $a12 at line 13 longer than 2400 characters"},
        {"a line of many long values", tenfold + "$a0 $a0 $a0 $a0 $a0\n",
         "line 2 longer than 4800 characters with symbol $a0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggedRun run;
        run.Write("basin.ctl", c.control);
        // Thirty doublings multiply a length by about a billion, so checking the cap only after
        // resolving everything could not meet the time limit below.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ErrorCodeOf([&] { CompileControlSymbols(run.log, "basin.ctl"); }), err::kControlValue);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const std::string entry = "\n" + kRule + "\npossible error in control file!\n" + c.text + "\n\n" + kRule + "\n";
        EXPECT_TRUE(Contains(run.Entries(), Expected(0, entry))) << run.console.str().substr(0, 2000);
    }
}

}  // namespace preprocess_test
