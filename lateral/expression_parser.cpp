/*
 * Evaluates a formula while reading it, with no tree in between. Evaluate copies the text, loads
 * the first token and enters ParseAssignment, from which each grammar level calls the next tighter
 * one down to ParseOperand. The levels share one token of lookahead (token_, type_, operatorId_,
 * position_): a level expects its first token already loaded and leaves the first token it cannot
 * use for its caller. Errors leave any depth as a ParseError thrown by Raise and are caught in
 * Evaluate alone. Names resolve through a VariableList, which also receives the result of each
 * successful run.
 */
#include "lateral/expression_parser.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// The error that travels inside the parser; Parse turns it into text.
struct ParseError {
    // Counted from 1; -1 means the error has no place in the text.
    int column = -1;
    int id = 0;
    std::string message;
};

// Texts that end in a blank or a colon and blank are completed by Raise with the token or name
// concerned.
std::string ErrorText(int id)
{
    switch (id) {
    case 1: return "Syntax error in part: ";
    case 2: return "Syntax error";
    case 3: return "Parentesis ) missing";
    case 4: return "Empty expression";
    case 5: return "Unexpected part: ";
    case 6: return "Unexpected end of expression";
    case 7: return "Value expected";
    case 101: return "Unknown operator ";
    case 102: return "Unknown function ";
    case 103: return "Unknown variable ";
    case 200: return "Too long expression, maximum number of characters exceeded";
    case 300: return "Defining variable failed";
    case 400: return "Integer value expected in function ";
    default: return "Unknown error";
    }
}

[[noreturn]] void Raise(int column, int id, std::string_view name = {})
{
    ParseError error{column, id, ErrorText(id)};
    error.message.append(name);
    throw error;
}

// Folds ASCII letters only, so name matching does not depend on the locale; other characters pass
// unchanged.
char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (Upper(a[k]) != Upper(b[k])) return false;
    }
    return true;
}

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool IsOperatorChar(char c) noexcept
{
    // The minus is left out on purpose: "2*-3" splits into "*" and "-", and ParseUnary takes the
    // sign. The other characters do run together, so "3!+2" holds the unknown operator "!+", while
    // "3! +2" gives 8.
    for (const char o : std::string_view("&|<>=+/*%^!")) {
        if (c == o) return true;
    }
    return false;
}
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsNumberChar(char c) noexcept { return IsDigit(c) || c == '.'; }
bool IsNameStart(char c) noexcept
{
    const char u = Upper(c);
    return (u >= 'A' && u <= 'Z') || u == '_';
}
bool IsNameChar(char c) noexcept { return IsNameStart(c) || IsDigit(c); }

// Truncation toward zero to 32 bits; NaN and values beyond 32 bits give the
// smallest integer, so every conversion is defined.
std::int32_t ToInt32(double x) noexcept
{
    // The test is negated so that NaN, which fails every comparison, takes this branch too. The
    // lower bound is open at -2147483649 because -2147483648.9 still truncates to a valid integer.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

constexpr double kEuler = 2.718281828459045;
constexpr double kPi = 3.141592653589793;

}  // namespace

// ------------------------------------------------------------ VariableList

int VariableList::FindVariable(std::string_view name) const noexcept
{
    // Slots from used_ on may still hold names of removed entries, so the search must stop at
    // used_ and not at the vector's size.
    for (std::size_t k = 0; k < used_; ++k) {
        if (SameName(entries_[k].name, name)) return static_cast<int>(k);
    }
    return -1;
}

bool VariableList::GetValue(std::string_view name, double& value) const noexcept
{
    const int k = FindVariable(name);
    if (k < 0) return false;
    value = entries_[static_cast<std::size_t>(k)].value;
    return true;
}

bool VariableList::SetValue(std::string_view name, double value)
{
    int k = FindVariable(name);
    if (k < 0) {
        // Grows only when no spare slot is left; otherwise a slot freed by DeleteVariable or Clear
        // is used again, with its string storage.
        if (used_ == entries_.size()) entries_.emplace_back();
        k = static_cast<int>(used_++);
    }
    ParserVariable& entry = entries_[static_cast<std::size_t>(k)];
    entry.name.assign(name);
    entry.value = value;
    return true;
}

bool VariableList::DeleteVariable(std::string_view name)
{
    const int k = FindVariable(name);
    if (k < 0) return false;
    --used_;
    // Swapping, not erasing, keeps the removed slot behind used_ for reuse. The order of entries
    // changes, so an index from FindVariable does not outlast a deletion.
    if (static_cast<std::size_t>(k) != used_) std::swap(entries_[static_cast<std::size_t>(k)], entries_[used_]);
    return true;
}

// ------------------------------------------------------------ ExpressionParser

ExpressionParser::ExpressionParser(VariableList* variables) : variables_(variables != nullptr ? variables : &ownVariables_)
{
}

const std::string& ExpressionParser::Parse(std::string_view text)
{
    if (Evaluate(text)) {
        char buffer[64];
        // "%g" rounds to six significant digits: 1/3 reads "Ans = 0.333333", while Answer() keeps
        // the full double. On failure Evaluate has already written the text.
        std::snprintf(buffer, sizeof buffer, "Ans = %g", answer_);
        answerText_.assign(buffer);
    }
    return answerText_;
}

bool ExpressionParser::Evaluate(std::string_view text)
{
    try {
        // Checked before any member changes, so after this error Answer() still holds the earlier
        // result. The value counts only when Evaluate returned true.
        if (text.size() > kMaxExpressionChars) Raise(-1, 200);
        expression_.assign(text);
        position_ = 0;
        answer_ = 0.0;
        NextToken();
        if (type_ == TokenType::Delimiter && token_.empty()) Raise(TokenColumn(), 4);
        answer_ = ParseAssignment();
        // A complete expression must end at the end marker, a delimiter with an empty token. "2 3"
        // stops here with the number 3 left over; "2 )" passes this test and fails the next one as
        // an unknown operator. An assignment has already stored its variable by then.
        if (type_ != TokenType::Delimiter) Raise(TokenColumn(), 5, token_);
        if (!token_.empty()) Raise(TokenColumn(), 101, token_);
        variables_->SetValue("Ans", answer_);
        return true;
    } catch (const ParseError& error) {
        answerText_.assign("Error: ");
        answerText_.append(error.message);
        answerText_.append(" (col ");
        answerText_.append(std::to_string(error.column));
        answerText_.append(")");
    }
    return false;
}

// Loads the token at position_ and moves position_ just behind it. The end of the text gives an
// empty delimiter with operator id -1, which ends every operator loop above.
void ExpressionParser::NextToken()
{
    type_ = TokenType::None;
    token_.clear();
    operatorId_ = -1;
    const std::size_t n = expression_.size();
    while (position_ < n && IsBlank(expression_[position_])) ++position_;
    if (position_ >= n) {
        type_ = TokenType::Delimiter;
        return;
    }
    const char c = expression_[position_];
    const std::size_t start = position_;
    // These three are always tokens of one character, so "((" opens two levels.
    if (c == '-' || c == '(' || c == ')') {
        type_ = TokenType::Delimiter;
        ++position_;
    } else if (IsOperatorChar(c)) {
        type_ = TokenType::Delimiter;
        while (position_ < n && IsOperatorChar(expression_[position_])) ++position_;
    } else if (IsNumberChar(c)) {
        type_ = TokenType::Number;
        while (position_ < n && IsNumberChar(expression_[position_])) ++position_;
        // The exponent mark and its sign join the token even without digits behind them; "2e" is
        // one token and converts to 2.
        if (position_ < n && Upper(expression_[position_]) == 'E') {
            ++position_;
            if (position_ < n && (expression_[position_] == '+' || expression_[position_] == '-')) ++position_;
            while (position_ < n && IsDigit(expression_[position_])) ++position_;
        }
    } else if (IsNameStart(c)) {
        while (position_ < n && IsNameChar(expression_[position_])) ++position_;
        // Looks past the blanks with a separate index: position_ has to stay at the end of the
        // name, or TokenColumn would be off.
        std::size_t look = position_;
        while (look < n && IsBlank(expression_[look])) ++look;
        type_ = look < n && expression_[look] == '(' ? TokenType::Function : TokenType::Variable;
    } else {
        type_ = TokenType::Unknown;
        token_.assign(expression_, start, std::string::npos);
        // Token and position are both set before raising, because TokenColumn subtracts the
        // token's length from position_ to find where the bad part starts.
        position_ = n;
        Raise(TokenColumn(), 1, token_);
    }
    token_.assign(expression_, start, position_ - start);
    if (type_ == TokenType::Delimiter) operatorId_ = OperatorIdOf(token_);
}

int ExpressionParser::TokenColumn() const noexcept
{
    // Column of the token's first character, counted from 1. In "2 * x" the name ends at position
    // 5 and has length 1, so the column is 5; at the end of the text it is one past the last
    // character.
    return static_cast<int>(position_) + 1 - static_cast<int>(token_.size());
}

int ExpressionParser::GetOperatorId() const noexcept { return operatorId_; }

// The operator id of a delimiter token, looked up once per token: every
// grammar level asks for it. Ids: "&" 0, "|" 1, "<<" 2, ">>" 3, "=" 4,
// "<>" 5, "<" 6, ">" 7, "<=" 8, ">=" 9, "+" 10, "-" 11, "*" 12, "/" 13,
// "%" 14, "||" 15, "^" 16, "!" 17; any other token -1.
int ExpressionParser::OperatorIdOf(std::string_view token) noexcept
{
    if (token.size() == 1) {
        switch (token[0]) {
        case '&': return 0;
        case '|': return 1;
        case '=': return 4;
        case '<': return 6;
        case '>': return 7;
        case '+': return 10;
        case '-': return 11;
        case '*': return 12;
        case '/': return 13;
        case '%': return 14;
        case '^': return 16;
        case '!': return 17;
        default: return -1;
        }
    }
    if (token.size() == 2) {
        const char a = token[0];
        const char b = token[1];
        if (a == '<' && b == '<') return 2;
        if (a == '>' && b == '>') return 3;
        if (a == '<' && b == '>') return 5;
        if (a == '<' && b == '=') return 8;
        if (a == '>' && b == '=') return 9;
        if (a == '|' && b == '|') return 15;
    }
    return -1;
}

// Telling "a = 1" from "a + 1" takes a second token of lookahead. Only the first "=" assigns: "a =
// b = 3" stores in a the result of comparing b with 3.
double ExpressionParser::ParseAssignment()
{
    if (type_ == TokenType::Variable) {
        const std::size_t savedPosition = position_;
        const std::string name = token_;
        NextToken();
        if (GetOperatorId() == 4) {
            NextToken();
            const double value = ParseBitwise();
            if (!variables_->SetValue(name, value)) Raise(TokenColumn(), 300);
            return value;
        }
        // No assignment, so the name becomes the current token again. All four members must be
        // restored together; for "a + 1" position_ goes back from 3 to 1 and "+" is read a second
        // time.
        position_ = savedPosition;
        type_ = TokenType::Variable;
        operatorId_ = -1;
        token_ = name;
    }
    return ParseBitwise();
}

// Pattern of all binary levels: read an operand, then fold while the operator id lies in this
// level's range. The id is kept in a local because NextToken overwrites it. A new operator needs
// an id inside its level's range. "6 & 3 = 3" compares first and gives 6 & 1, which is 0.
double ExpressionParser::ParseBitwise()
{
    double value = ParseComparison();
    for (int id = GetOperatorId(); id >= 0 && id <= 3; id = GetOperatorId()) {
        NextToken();
        value = EvalOperator(id, value, ParseComparison());
    }
    return value;
}

// A chain compares the previous 1 or 0, not the middle operand: "3 > 2 > 1" becomes 1 > 1 and
// gives 0.
double ExpressionParser::ParseComparison()
{
    double value = ParseSum();
    for (int id = GetOperatorId(); id >= 4 && id <= 9; id = GetOperatorId()) {
        NextToken();
        value = EvalOperator(id, value, ParseSum());
    }
    return value;
}

double ExpressionParser::ParseSum()
{
    double value = ParseProduct();
    for (int id = GetOperatorId(); id == 10 || id == 11; id = GetOperatorId()) {
        NextToken();
        value = EvalOperator(id, value, ParseProduct());
    }
    return value;
}

double ExpressionParser::ParseProduct()
{
    double value = ParsePower();
    for (int id = GetOperatorId(); id >= 12 && id <= 15; id = GetOperatorId()) {
        NextToken();
        value = EvalOperator(id, value, ParsePower());
    }
    return value;
}

// Both operands come from ParseUnary, so a sign binds tighter than the power: "-2^2" is 4, and
// "2^-1" is 0.5.
double ExpressionParser::ParsePower()
{
    double value = ParseUnary();
    while (GetOperatorId() == 16) {
        NextToken();
        value = EvalOperator(16, value, ParseUnary());
    }
    return value;
}

double ExpressionParser::ParseUnary()
{
    double value = 0.0;
    // Only one minus is taken. "3--2" is 5, as the first belongs to ParseSum, but "--3" ends in
    // "Value expected".
    const bool negate = GetOperatorId() == 11;
    if (negate) NextToken();
    if (type_ == TokenType::Function) {
        // Copied because reading the argument replaces token_. NextToken marks a name as a
        // function only when "(" follows, so ParseOperand finds a parenthesis here.
        const std::string name = token_;
        NextToken();
        const double argument = ParseOperand();
        value = EvalFunction(name, argument);
    } else {
        value = ParseOperand();
    }
    if (negate) value = -value;
    while (GetOperatorId() == 17) {
        NextToken();
        // The postfix form reports a non-integer with column -1. Repeated marks need a blank
        // between them: "3! !" is 720.
        value = Factorial(value, -1);
    }
    return value;
}

double ExpressionParser::ParseOperand()
{
    if (type_ == TokenType::Delimiter && token_ == "(") {
        NextToken();
        // Restarts at the bitwise level, below assignment, so "=" inside parentheses compares.
        const double value = ParseBitwise();
        if (!(type_ == TokenType::Delimiter && token_ == ")")) Raise(TokenColumn(), 3);
        NextToken();
        return value;
    }
    if (type_ == TokenType::Number) {
        // The token holds digits, points and an exponent only: strtod reads
        // its longest valid beginning, and nothing at all gives 0.
        const double value = std::strtod(token_.c_str(), nullptr);
        NextToken();
        return value;
    }
    if (type_ == TokenType::Variable) {
        // Must run before NextToken, since the lookup and its error column use the current token.
        const double value = EvalConstant(token_);
        NextToken();
        return value;
    }
    // Something other than an operand stands here, as in "2 * )"; an empty token means that the
    // text ended too early.
    if (!token_.empty()) Raise(TokenColumn(), 7);
    Raise(TokenColumn(), 6);
}

double ExpressionParser::EvalOperator(int id, double left, double right) const
{
    const std::int32_t a = ToInt32(left);
    const std::int32_t b = ToInt32(right);
    const auto ua = static_cast<std::uint32_t>(a);
    const unsigned count = static_cast<std::uint32_t>(b) & 31u;
    switch (id) {
    case 0: return static_cast<double>(a & b);
    case 1: return static_cast<double>(a | b);
    // Shifted as unsigned, where bits pushed out at the top are simply dropped; "1 << 31" gives
    // -2147483648, and "1 << 32" has a count of 0 and gives 1.
    case 2: return static_cast<double>(static_cast<std::int32_t>(ua << count));
    case 3: return static_cast<double>(a >> count);
    case 4: return left == right ? 1.0 : 0.0;
    case 5: return left == right ? 0.0 : 1.0;
    case 6: return left < right ? 1.0 : 0.0;
    case 7: return left > right ? 1.0 : 0.0;
    case 8: return left <= right ? 1.0 : 0.0;
    case 9: return left >= right ? 1.0 : 0.0;
    case 10: return left + right;
    case 11: return left - right;
    case 12: return left * right;
    case 13: return left / right;
    case 14:
        if (b == 0) return std::numeric_limits<double>::quiet_NaN();
        // Every remainder by -1 is 0; answering directly avoids the one integer division whose
        // quotient overflows. Otherwise the sign follows the left operand: -7 % 3 is -1.
        if (b == -1) return 0.0;
        return static_cast<double>(a % b);
    case 15: return static_cast<double>(a ^ b);
    case 16: return std::pow(left, right);
    case 17: return Factorial(left, -1);
    default: return 0.0;
    }
}

// Arguments outside a function's domain raise no error: SQRT(-1) is NaN and LOG(0) is minus
// infinity, and Evaluate still returns true. The argument has been read by now, so columns
// reported here are those of the token behind it.
double ExpressionParser::EvalFunction(std::string_view name, double x) const
{
    if (SameName(name, "ABS")) return std::fabs(x);
    if (SameName(name, "EXP")) return std::exp(x);
    if (SameName(name, "SIGN")) return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
    if (SameName(name, "SQRT")) return std::sqrt(x);
    if (SameName(name, "LOG")) return std::log(x);
    if (SameName(name, "LOG10")) return std::log10(x);
    if (SameName(name, "SIN")) return std::sin(x);
    if (SameName(name, "COS")) return std::cos(x);
    if (SameName(name, "TAN")) return std::tan(x);
    if (SameName(name, "ASIN")) return std::asin(x);
    if (SameName(name, "ACOS")) return std::acos(x);
    if (SameName(name, "ATAN")) return std::atan(x);
    if (SameName(name, "FACTORIAL")) return Factorial(x, TokenColumn());
    Raise(TokenColumn(), 102, name);
}

double ExpressionParser::EvalConstant(std::string_view name) const
{
    if (SameName(name, "EULER")) return kEuler;
    if (SameName(name, "PI")) return kPi;
    double value = 0.0;
    if (!variables_->GetValue(name, value)) Raise(TokenColumn(), 103, name);
    return value;
}

double ExpressionParser::Factorial(double x, int column)
{
    const std::int32_t n = ToInt32(x);
    if (static_cast<double>(n) != x) Raise(column, 400, "factorial");
    double result = n;
    // Counts in 64 bits because n - 1 would overflow for the smallest 32-bit integer. For n of 2
    // or less nothing is multiplied. From 171 on the product exceeds a double, and the infinity
    // test ends what could be billions of rounds.
    for (std::int64_t k = std::int64_t{n} - 1; k >= 2 && !std::isinf(result); --k) result *= static_cast<double>(k);
    // The product is 0 only for n = 0, whose factorial is 1.
    return result == 0.0 ? 1.0 : result;
}
