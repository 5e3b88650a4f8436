/*
 * Checks the functions that take `key = value;` entries and brace blocks out of rule text. Most
 * tests run a table of small texts through one or more readers and compare the results with fixed
 * values. The scalar readers use the first occurrence of a key and throw when it is absent, while
 * the list readers use the last and return an empty list. SplitBraces works on a string in place
 * and ignores nesting; ReadBraceBlock takes whole lines from an open file, counts the depth and
 * leaves the file at the line after the block.
 */
#include "output/rule_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/control_file.h"
#include "tests/support/test_support.h"

namespace rule_text_test {

// One case of the scalar readers: the text, the key, what each reader gives
// with the destinations pre-set to 7, 7.5 and "preset".
struct ScalarCase {
    const char* name;
    std::string text;
    std::string key;
    int asInt;
    double asDouble;
    std::string asWord;
};

// The integer and the double are read from the same text independently. An integer stops at the
// first character that isn't a digit, so -2.5e2 gives -2 next to -250.0, and a number too large
// for an int ends at 2147483647. Text without a number gives 0, whereas an empty value leaves the
// destination alone.
TEST(RuleText, ScalarReadersTakeTheFirstOccurrenceWithTheFallbacks)
{
    const std::vector<ScalarCase> cases = {
        {"tight", "key=5;", "key", 5, 5.0, "5"},
        {"blanks", "key =  5 ;", "key", 5, 5.0, "5"},
        {"no semicolon at the end", "key = 5", "key", 5, 5.0, "5"},
        {"empty value keeps the preset", "key = ;", "key", 7, 7.5, "preset"},
        {"white space only keeps the preset", "key = \n\t;", "key", 7, 7.5, "preset"},
        {"no number", "key = abc;", "key", 0, 0.0, "abc"},
        {"two words", "key = two words;", "key", 0, 0.0, "two"},
        {"trailing characters", "key = 12abc;", "key", 12, 12.0, "12abc"},
        {"int of a decimal", "key = 3.9;", "key", 3, 3.9, "3.9"},
        {"sign and exponent", "key = -2.5e2;", "key", -2, -250.0, "-2.5e2"},
        {"value on the next line", "key =\n  42 ;", "key", 42, 42.0, "42"},
        {"first occurrence", "key = 1; key = 2;", "key", 1, 1.0, "1"},
        // "ID" matches inside "RAPID"; its ";" stands before the "=" of
        // "ID = x;", so the value runs from that "=" to the end.
        {"key inside a word", "header = RAPID; ID = x;", "ID", 0, 0.0, "x;"},
        // No "=" after the key: the value text starts at the key itself.
        {"no equals sign", "key 5;", "key", 0, 0.0, "key"},
        {"semicolon before the equals sign", "key; = 8", "key", 8, 8.0, "8"},
        {"huge int", "key = 99999999999999999999;", "key", 2147483647, 1e20, "99999999999999999999"},
    };
    for (const ScalarCase& c : cases) {
        // None of the presets is 0, so a value left untouched can be told from one that was read
        // as 0.
        int asInt = 7;
        double asDouble = 7.5;
        std::string asWord = "preset";
        GetIntValue(c.text, c.key, asInt);
        GetDoubleValue(c.text, c.key, asDouble);
        GetStringValue(c.text, c.key, asWord);
        EXPECT_EQ(asInt, c.asInt) << c.name;
        EXPECT_DOUBLE_EQ(asDouble, c.asDouble) << c.name;
        EXPECT_EQ(asWord, c.asWord) << c.name;
    }
}

// An absent key is an error, unlike a key with an empty value, which keeps the preset.
TEST(RuleText, ScalarReadersFailOnAMissingKey)
{
    int i = 0;
    double d = 0.0;
    std::string s;
    EXPECT_THROW(GetIntValue("other = 1;", "key", i), RuleTextError);
    EXPECT_THROW(GetDoubleValue("", "key", d), RuleTextError);
    EXPECT_THROW(GetStringValue("Key = a;", "key", s), RuleTextError);  // case-sensitive
}

struct ListCase {
    const char* name;
    std::string text;
    // The value returned by the readers, which is the size of the list after the call.
    int result;
    std::vector<double> doubles;
    std::vector<int> ints;
};

// Commas, blanks, tabs and line breaks all separate, and a run of them makes no empty entry. A
// token without a number still takes its place as 0, so "1, a, 3" keeps three entries and the
// positions of paired lists stay aligned.
TEST(RuleText, ListReadersTakeTheLastOccurrence)
{
    const std::vector<ListCase> cases = {
        {"mixed separators", "Xcoords = 1.5, 2 ,3;", 3, {1.5, 2.0, 3.0}, {1, 2, 3}},
        {"empty list", "Xcoords = ;", 0, {}, {}},
        {"absent key", "Ycoords = 1;", 0, {}, {}},
        {"last occurrence", "Xcoords = 1; Xcoords = 4\t5;", 2, {4.0, 5.0}, {4, 5}},
        {"no number in a token", "Xcoords = 1, a, 3;", 3, {1.0, 0.0, 3.0}, {1, 0, 3}},
        {"continued on the next line", "Xcoords = 1, \n 2;", 2, {1.0, 2.0}, {1, 2}},
        {"line breaks only", "Xcoords = 1 \n ;", 1, {1.0}, {1}},
        {"to the end of the text", "Xcoords = -1 2e1", 2, {-1.0, 20.0}, {-1, 2}},
    };
    for (const ListCase& c : cases) {
        // New lists for each case, because the readers append to what is already there.
        std::vector<double> doubles;
        std::vector<int> ints;
        EXPECT_EQ(GetDoubleList(c.text, "Xcoords", doubles), c.result) << c.name;
        EXPECT_EQ(GetIntList(c.text, "Xcoords", ints), c.result) << c.name;
        EXPECT_EQ(doubles, c.doubles) << c.name;
        EXPECT_EQ(ints, c.ints) << c.name;
    }
    std::vector<int> filled{9};
    EXPECT_EQ(GetIntList("Level = 1;", "Level", filled), 2);  // appends, returns the size
}

// The content runs from behind the first "{" to the next "}", which it includes. The rest is what
// follows the first "}" anywhere in the text, so in "x } y { z } w" it starts before the block.
// Without a "}" the content goes to the end and the text stays as it was.
TEST(RuleText, SplitBracesCutsTheFirstBlockWithoutNesting)
{
    struct Case {
        std::string text;
        std::string content;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"a { b = 1; } c", " b = 1; }", " c"},
        {"a { b { c } d }", " b { c }", " d }"},
        {"x } y { z } w", " z }", " y { z } w"},
        {"{ a", " a", "{ a"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(SplitBraces(text), c.content) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
    // A "}" alone isn't enough: without a "{" the call throws, and it must leave the string
    // unchanged.
    std::string noBrace = "a } b";
    EXPECT_THROW(SplitBraces(noBrace), RuleTextError);
    EXPECT_EQ(noBrace, "a } b");
}

class ReadBraceBlockTest : public ::testing::Test {
protected:
    // Writes `content` and returns the block read from it and the next line.
    std::pair<std::string, std::string> Read(const std::string& content)
    {
        testsupport::WriteFile(dir_.file("rules.txt"), content);
        ControlFile file;
        EXPECT_TRUE(file.TryOpen(dir_.file("rules.txt")));
        std::string block = ReadBraceBlock(file);
        std::string next;
        // The marker tells a block that used up the whole file from one that is followed by an
        // empty line.
        if (!file.ReadFullLine(next)) next = "<end>";
        return {block, next};
    }
    testsupport::TempDir dir_;
};

// The first line sets the depth to 1 whatever braces it holds. Each later line adds one for a "{"
// and takes one off for a "}", and the block ends at 0. The nested case runs 1, 2, 2, 1, 0.
TEST_F(ReadBraceBlockTest, TheDepthDecidesWhereTheBlockEnds)
{
    struct Case {
        const char* name;
        std::string content;
        std::string block;
        std::string next;
    };
    const std::vector<Case> cases = {
        {"plain block", "{\n a = 1;\n}\nafter\n", "{\n a = 1;\n}\n", "after\n"},
        {"nested block", "{\n entity {\n ID = x;\n }\n}\nafter\n", "{\n entity {\n ID = x;\n }\n}\n", "after\n"},
        // The first line's braces do not count: a one-line block goes on.
        {"one-line block", "{ a = 1; }\n b = 2;\n}\nafter\n", "{ a = 1; }\n b = 2;\n}\n", "after\n"},
        // "} {" keeps the depth: the block ends only at the next "}".
        {"close and open on one line", "{\n entity {\n a } entity {\n b }\n}\nafter\n",
         "{\n entity {\n a } entity {\n b }\n}\n", "after\n"},
        {"several braces count once", "{\n {{ a\n }}\n}\n", "{\n {{ a\n }}\n}\n", "<end>"},
    };
    for (const Case& c : cases) {
        const auto [block, next] = Read(c.content);
        EXPECT_EQ(block, c.block) << c.name;
        EXPECT_EQ(next, c.next) << c.name;
    }
}

TEST_F(ReadBraceBlockTest, LinesOfAnyLength)
{
    // Long coordinate lists stand on a single line, which has to come back whole and not cut at
    // some buffer size.
    const std::string longLine = " Xcoords = " + std::string(5000, '1') + ";\n";
    EXPECT_EQ(Read("{\n" + longLine + "}\n").first, "{\n" + longLine + "}\n");
}

TEST_F(ReadBraceBlockTest, EndOfFileInsideABlockFails)
{
    // In all three the depth never gets back to 0: there is no line at all, the first line's "}"
    // doesn't count, or the only "}" closes the inner block.
    for (const std::string content : {"", "{ a = 1; }\n", "{\n entity {\n }\n"}) {
        EXPECT_THROW(Read(content), RuleTextError) << content;
    }
}

}  // namespace rule_text_test
