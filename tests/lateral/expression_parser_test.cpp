// The expression parser: text in, the exact answer text out, for the
// grammar, the operators at their edges, every error with its column, the
// length limit and the variable list.
#include "lateral/expression_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace expression_parser_test {

namespace {

// The texts are std::string so that a case may hold a NUL character. Such a case has to give its
// lengths, 3 for the text and 38 for the answer, since a plain literal would end at the NUL.
struct TextCase {
    std::string text;
    std::string answer;
};

void ExpectAnswers(const std::vector<TextCase>& cases)
{
    for (const TextCase& c : cases) {
        // Each case gets its own parser, so no case leans on what an earlier Parse left in the
        // object.
        ExpressionParser parser;
        EXPECT_EQ(parser.Parse(c.text), c.answer) << "\"" << c.text << "\"";
    }
}

}  // namespace

TEST(ExpressionParser, GrammarAndOperators)
{
    // Operators of one level group from the left: 2^3^2 is (2^3)^2 = 64, and 1<2<3 is 1<3 = 1. A
    // sign belongs to its number before ^ and ! apply, so -2^2 is 4, and -3! hands -3 to the
    // factorial, which gives a negative whole number back unchanged. The integer operators cut
    // fractions (7.9%3 is 7%3 = 1), || is an exclusive or (5||3 = 6), and a shift count wraps at
    // 32 (1<<33 is 1<<1 = 2).
    ExpectAnswers({
        {"1+2*3", "Ans = 7"},
        {"(1+2)*3", "Ans = 9"},
        {"2^3^2", "Ans = 64"},
        {"-2^2", "Ans = 4"},
        {"2^-1", "Ans = 0.5"},
        {"2^3!", "Ans = 64"},
        {"3!", "Ans = 6"},
        {"0!", "Ans = 1"},
        {"-3!", "Ans = -3"},
        {"3! !", "Ans = 720"},
        {"170!", "Ans = 7.25742e+306"},
        {"171!", "Ans = inf"},
        {"FACTORIAL(4)", "Ans = 24"},
        {"7%3", "Ans = 1"},
        {"-7%3", "Ans = -1"},
        {"7.9%3", "Ans = 1"},
        {"5||3", "Ans = 6"},
        {"6&3", "Ans = 2"},
        {"6|3", "Ans = 7"},
        {"1<<33", "Ans = 2"},
        {"-8>>1", "Ans = -4"},
        {"1<2<3", "Ans = 1"},
        {"2<=2", "Ans = 1"},
        {"2>=3", "Ans = 0"},
        {"2<>3", "Ans = 1"},
        {"2=2", "Ans = 1"},
        {"1/0", "Ans = inf"},
        {"3 - -2", "Ans = 5"},
        {"2e3", "Ans = 2000"},
        {"2E-1", "Ans = 0.2"},
        {"2e", "Ans = 2"},
        {"1.2.3", "Ans = 1.2"},
        {".", "Ans = 0"},
        {"pi", "Ans = 3.14159"},
        {"euler", "Ans = 2.71828"},
        {"SIN (0)", "Ans = 0"},
        {"abs(-2)+sqrt(16)+log10(100)+exp(0)+log(1)", "Ans = 9"},
        {"SIGN(-3)*10+SIGN(0)+COS(0)", "Ans = -9"},
        {"ATAN(1)*4", "Ans = 3.14159"},
        {"\t1 +\t1 ", "Ans = 2"},
    });
}

TEST(ExpressionParser, IntegerOperatorsAtTheirEdges)
{
    // A count of -1 wraps to 31, so 1<<-1 sets the sign bit of a 32-bit integer and gives
    // -2147483648, the value NaN also becomes in (0/0)|0. In C++ the remainder of -2147483648 by
    // -1 overflows, yet the answer must be 0. The factorial's error carries the column of the part
    // after it, 15 for the + behind FACTORIAL(2.5), or -1 when the text has ended.
    ExpectAnswers({
        {"7%0", "Ans = nan"},
        {"-2147483648%-1", "Ans = 0"},
        {"1e10&1", "Ans = 0"},
        {"1<<-1", "Ans = -2.14748e+09"},
        {"-1>>33", "Ans = -1"},
        {"2147483647!", "Ans = inf"},
        {"-2147483648!", "Ans = -2.14748e+09"},
        {"(0/0)|0", "Ans = -2.14748e+09"},
        {"1e10!", "Error: Integer value expected in function factorial (col -1)"},
        {"2.5!", "Error: Integer value expected in function factorial (col -1)"},
        {"FACTORIAL(2.5)+1", "Error: Integer value expected in function factorial (col 15)"},
    });
    // 0/0 and SQRT(-1) print with a sign the C library chooses: only NaN-ness
    // is fixed.
    for (const char* text : {"0/0", "SQRT(-1)"}) {
        ExpressionParser parser;
        // With start position 0, rfind can match only at the beginning, so this tests the prefix
        // alone.
        EXPECT_EQ(parser.Parse(text).rfind("Ans = ", 0), 0u) << text;
        EXPECT_TRUE(std::isnan(parser.Answer())) << text;
    }
}

TEST(ExpressionParser, ErrorsWithTheirColumns)
{
    // Columns count from 1. Adjacent operator characters are read as one operator, hence !! and +*
    // are unknown while "3! !" is valid. An unknown function is reported behind its closing
    // parenthesis (column 7 for the six characters of foo(1)), an unknown variable at its own
    // start.
    ExpectAnswers({
        {"3!!", "Error: Unknown operator !! (col 2)"},
        {"", "Error: Empty expression (col 1)"},
        {"   ", "Error: Empty expression (col 4)"},
        {"--3", "Error: Value expected (col 2)"},
        {"+3", "Error: Value expected (col 1)"},
        {"3 +", "Error: Unexpected end of expression (col 4)"},
        {"(1+2", "Error: Parentesis ) missing (col 5)"},
        {"1 2", "Error: Unexpected part: 2 (col 3)"},
        {"3 )", "Error: Unknown operator ) (col 3)"},
        {"3 +*4", "Error: Unknown operator +* (col 3)"},
        {"2,5", "Error: Syntax error in part: ,5 (col 2)"},
        {"foo(1)", "Error: Unknown function foo (col 7)"},
        {"x(1)", "Error: Unknown function x (col 5)"},
        {"1+y", "Error: Unknown variable y (col 3)"},
        {"1 == 2", "Error: Unknown operator == (col 3)"},
        {"1 # 2", "Error: Syntax error in part: # 2 (col 3)"},
        {std::string("1+\0", 3), std::string("Error: Syntax error in part: \0 (col 3)", 38)},
    });
}

TEST(ExpressionParser, LengthLimitAndLongTokens)
{
    // 255 characters are evaluated, whatever the parts inside hold.
    const std::string rest(253, '9');
    // The first text is 2 + 253 = 255 characters long and must come back whole in the message; one
    // of 256 is refused.
    ExpectAnswers({
        {"1," + rest, "Error: Syntax error in part: ," + rest + " (col 2)"},
        {std::string(256, '1'), "Error: Too long expression, maximum number of characters exceeded (col -1)"},
        {"1234567890123456789012345678901234567890", "Ans = 1.23457e+39"},
    });
    ExpressionParser parser;
    EXPECT_EQ(parser.Parse(std::string(254, ' ') + "7"), "Ans = 7");

    const std::string name = "abcdefghijklmnopqrstuvwxyz_01234567";  // 35 characters
    const std::string name34 = name.substr(0, 34);
    EXPECT_EQ(parser.Parse(name34 + "=3"), "Ans = 3");
    EXPECT_EQ(parser.Parse(name34 + "*2"), "Ans = 6");
    // Names are kept whole: a longer name is another variable.
    EXPECT_EQ(parser.Parse(name + "*2"), "Error: Unknown variable " + name + " (col 1)");
}

TEST(ExpressionParser, VariablesAndAssignment)
{
    VariableList list;
    ExpressionParser parser(&list);
    EXPECT_EQ(parser.Parse("x = 2"), "Ans = 2");
    EXPECT_EQ(parser.Parse("X*3"), "Ans = 6");
    // The x here is still 2, so 2 = 3 gives 0; the GetValue check below confirms that x was not
    // changed.
    EXPECT_EQ(parser.Parse("(x = 3)"), "Ans = 0");  // a comparison, not an assignment
    EXPECT_EQ(parser.Parse("Pi = 3"), "Ans = 3");
    EXPECT_EQ(parser.Parse("PI"), "Ans = 3.14159");  // the constant comes first
    EXPECT_EQ(parser.Parse("ans+1"), "Ans = 4.14159");
    // An error keeps "Ans", while an assignment made before it stays.
    EXPECT_EQ(parser.Parse("y = 5 +"), "Error: Unexpected end of expression (col 8)");
    EXPECT_EQ(parser.Parse("Ans"), "Ans = 4.14159");
    // The assignment is complete before the stray 6 is met, so z holds 5 despite the error.
    EXPECT_EQ(parser.Parse("z = 5 6"), "Error: Unexpected part: 6 (col 7)");
    EXPECT_EQ(parser.Parse("z"), "Ans = 5");

    double value = 0.0;
    EXPECT_TRUE(list.GetValue("X", value));
    EXPECT_EQ(value, 2.0);
    EXPECT_FALSE(list.GetValue("nothing", value));
    // A failed lookup leaves the caller's value as it was, here the 2.0 read for X.
    EXPECT_EQ(value, 2.0);
    // Replacing keeps the place and takes the name as now written.
    const int place = list.FindVariable("x");
    list.SetValue("X", 9.0);
    EXPECT_EQ(list.FindVariable("x"), place);
    // Deleting moves the last entry into the hole.
    const std::size_t before = list.Size();
    EXPECT_TRUE(list.DeleteVariable("x"));
    EXPECT_FALSE(list.DeleteVariable("x"));
    EXPECT_EQ(list.Size(), before - 1);
    // This holds because z was the last new name put in the list; a further new variable assigned
    // before the deletion would land in the place of x instead.
    EXPECT_EQ(list.FindVariable("z"), place);
    list.Clear();
    EXPECT_EQ(parser.Parse("z"), "Error: Unknown variable z (col 1)");
    // Two parsers share one list.
    ExpressionParser other(&list);
    EXPECT_EQ(other.Parse("w=4"), "Ans = 4");
    EXPECT_EQ(parser.Parse("w"), "Ans = 4");
}

}  // namespace expression_parser_test
