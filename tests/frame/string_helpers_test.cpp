/*
 * Pins down the exact results of four text helpers: splitting a line into tokens, putting a
 * directory before a file name, finding a text and cutting a buffer. Splitting, prepending and
 * cutting are driven by tables, where each row becomes a test of its own and a fixture hands the
 * row to one shared test body. Single tests add what a table row shows badly, such as very long
 * input or a list that already has content. The prepending and cutting helpers change their
 * argument in place, so those bodies work on a copy of the row's text.
 */
#include "frame/string_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace string_helpers_test {

namespace {

struct SplitCase {
    const char* name;
    std::string text;
    std::string delimiters;
    bool keepTrailingEmpty;
    std::vector<std::string> expected;
};

// GoogleTest finds PrintTo through the namespace of its argument and then shows the case name
// instead of the bytes of the struct, so it has to stay in the namespace of SplitCase.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitStringCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringCases, GivesTheTokens)
{
    const SplitCase& c = GetParam();
    std::vector<std::string> tokens;
    const int count = SplitString(c.text, c.delimiters, tokens, c.keepTrailingEmpty);
    EXPECT_EQ(tokens, c.expected);
    EXPECT_EQ(count, static_cast<int>(c.expected.size()));
}

// Quotes stay part of the token, and the character right behind a closing quote is dropped:
// "ab"cd,e loses the c and gives "ab", d and e. A backslash takes the next character with it, so
// one before a quote keeps the token open, while two let the quote close it. With the flag an
// empty text gives one empty token and three commas give two. The lambda turns case names into
// test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitStringCases,
    ::testing::Values(
        SplitCase{"RunOfDelimitersGivesNoEmptyToken", "a,b,,c", ",", false, {"a", "b", "c"}},
        SplitCase{"TrailingDelimiterWithoutFlag", "a,b,", ",", false, {"a", "b"}},
        SplitCase{"TrailingDelimiterWithFlag", "a,b,", ",", true, {"a", "b", ""}},
        SplitCase{"LeadingDelimiter", ",a", ",", false, {"a"}},
        SplitCase{"NoTrailingDelimiterWithFlag", "a,b", ",", true, {"a", "b"}},
        SplitCase{"AnyCharacterOfTheSetDelimits", "  a \t b;c ", " \t;", false, {"a", "b", "c"}},
        SplitCase{"QuotedTokenKeptWhole", "\"x, y\",z", " ,", false, {"\"x, y\"", "z"}},
        SplitCase{"BackslashKeepsQuoteOpen", R"("a\"b" c)", " ", false, {R"("a\"b")", "c"}},
        SplitCase{"TwoBackslashesCloseQuote", R"("a\\" b)", " ", false, {R"("a\\")", "b"}},
        SplitCase{"CharacterAfterQuotedTokenSkipped", "\"ab\"cd,e", ",", false, {"\"ab\"", "d", "e"}},
        SplitCase{"UnclosedQuoteRunsToEnd", "a \"b c", " ", false, {"a", "\"b c"}},
        SplitCase{"QuoteAsDelimiterIsNoQuoting", "\"a b\"", "\" ", false, {"a", "b"}},
        SplitCase{"EmptyTextWithFlag", "", ",", true, {""}},
        SplitCase{"EmptyTextWithoutFlag", "", ",", false, {}},
        SplitCase{"OnlyDelimitersWithFlag", ",,,", ",", true, {"", ""}},
        SplitCase{"OnlyDelimitersWithoutFlag", ",,,", ",", false, {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitString, AppendsToTheListAndCountsItAll)
{
    // The list is not cleared and the result is its whole size: one old and two new tokens give 3.
    // A caller who wants only the new tokens must pass an empty list.
    std::vector<std::string> tokens{"kept"};
    EXPECT_EQ(SplitString("a b", " ", tokens, false), 3);
    EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "a", "b"}));
}

TEST(SplitString, LongLineHasNoLimit)
{
    const std::string word(5000, 'w');
    std::vector<std::string> tokens;
    EXPECT_EQ(SplitString(word + " " + word, " ", tokens, false), 2);
    EXPECT_EQ(tokens[1], word);
}

struct PrependCase {
    const char* name;
    std::optional<std::string> directory;
    std::string fileName;
    std::string expected;
};

void PrintTo(const PrependCase& c, std::ostream* os) { *os << c.name; }

class PrependDirectoryCases : public ::testing::TestWithParam<PrependCase> {};

TEST_P(PrependDirectoryCases, ChangesTheNameInPlace)
{
    const PrependCase& c = GetParam();
    std::string name = c.fileName;
    PrependDirectory(c.directory, name);
    EXPECT_EQ(name, c.expected);
}

// The directory is joined as it stands, so it must bring its own slash: out and put.grd become
// output.grd. A name that begins with / or ~ is left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, PrependDirectoryCases,
    ::testing::Values(PrependCase{"RelativeNameGetsDirectory", "/data/", "input.grd", "/data/input.grd"},
                      PrependCase{"AbsoluteNameUnchanged", "/data/", "/abs/input.grd", "/abs/input.grd"},
                      PrependCase{"HomeNameUnchanged", "/data/", "~/input.grd", "~/input.grd"},
                      PrependCase{"NoDirectoryNoChange", std::nullopt, "input.grd", "input.grd"},
                      PrependCase{"EmptyNameBecomesDirectory", "/data/", "", "/data/"},
                      PrependCase{"NoSeparatorAdded", "out", "put.grd", "output.grd"},
                      PrependCase{"EmptyDirectory", "", "input.grd", "input.grd"}),
    [](const ::testing::TestParamInfo<PrependCase>& info) { return std::string(info.param.name); });

TEST(PrependDirectory, NoLengthLimit)
{
    const std::string directory = std::string(3000, 'd') + "/";
    const std::string fileName(3000, 'f');
    std::string name = fileName;
    PrependDirectory(directory, name);
    EXPECT_EQ(name, directory + fileName);
}

// A result of 0 does not tell a match at the start from no match: "xyab" and "abc" both give it,
// so a caller who needs the difference must compare the text as well.
TEST(FindStringPos, ZeroWhenAbsentAndWhenAtStart)
{
    EXPECT_EQ(FindStringPos("abxy", "xy"), 2);
    EXPECT_EQ(FindStringPos("xyab", "xy"), 0);
    EXPECT_EQ(FindStringPos("abc", "xy"), 0);
    EXPECT_EQ(FindStringPos("axyxy", "xy"), 1);  // the first occurrence
    EXPECT_EQ(FindStringPos("", "xy"), 0);
}

struct CutCase {
    const char* name;
    std::string buffer;
    long start;
    // Distance from the first kept character to the last, so n + 1 characters stay.
    long n;
    std::string expected;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutSubStringCases : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutSubStringCases, KeepsStartThroughStartPlusN)
{
    const CutCase& c = GetParam();
    std::string buffer = c.buffer;
    std::string& result = CutSubString(buffer, c.start, c.n);
    EXPECT_EQ(&result, &buffer);
    EXPECT_EQ(buffer, c.expected);
}

// Start 1 and n 2 keep positions 1 to 3 of abcdef, which is bcd; to keep the 3 characters before
// offset 3, n is 3 - 1. HugeN is there because start + n would overflow a 64-bit long, so the end
// has to be limited without forming that sum. A start equal to the length 6 empties the buffer,
// while 7 or a negative value leaves it unchanged.
INSTANTIATE_TEST_SUITE_P(Table, CutSubStringCases,
                         ::testing::Values(CutCase{"Middle", "abcdef", 1, 2, "bcd"},
                                           CutCase{"PartBeforeOffset", "abcdef", 0, 3 - 1, "abc"},
                                           CutCase{"NZeroKeepsOneCharacter", "abcdef", 4, 0, "e"},
                                           CutCase{"TextEndsEarly", "abcdef", 4, 10, "ef"},
                                           CutCase{"HugeN", "abcdef", 2, 0x7fffffffffffffffL, "cdef"},
                                           CutCase{"NegativeStartUnchanged", "abcdef", -1, 2, "abcdef"},
                                           CutCase{"NegativeNUnchanged", "abcdef", 0, -1, "abcdef"},
                                           CutCase{"StartAtEndGivesEmpty", "abcdef", 6, 2, ""},
                                           CutCase{"StartBeyondTextUnchanged", "abcdef", 7, 2, "abcdef"}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace string_helpers_test
