// ExpressionParser: evaluates one-line arithmetic expressions over doubles,
// for the user formulas of the soil sealing (lateral/siltingup.h, method 3).
//
// An interpreter without a syntax tree: every Parse tokenizes and evaluates
// the text again by recursive descent. It evaluates arithmetic only: no
// command, no file, no environment is ever touched. Nothing escapes Parse:
// every error becomes the returned text "Error: <message> (col <n>)", so the
// caller tests the text; success is "Ans = %g" and stores the value as the
// variable "Ans". Any input is safe: the text is at most 255 characters
// (error 200, column -1), so the recursion is bounded, and every integer
// conversion is defined.
//
// Syntax, lowest binding first, every binary level left to right:
//   assignment  name = value       only at the start of the whole text
//   bitwise     &  |  <<  >>
//   comparison  =  <>  <  >  <=  >=   (1 or 0; 0 with a NaN, "<>" 1)
//   sum         +  -
//   product     *  /  %  ||           ("||" is the exclusive or)
//   power       ^                     (2^3^2 is 64)
//   unary       -x, then x! ...       (-3! is -3: the minus comes first)
//   operand     number, name, (expression), FUNCTION(expression)
// Functions (names in any case): ABS EXP SIGN SQRT LOG LOG10 SIN COS TAN
// ASIN ACOS ATAN FACTORIAL; constants EULER and PI, looked at before the
// variables. A name followed by blanks and "(" is a function call. No unary
// plus. A minus sign never joins an operator run; any other run of the
// characters "&|<>=+/*%^!" is one token ("!!" is an unknown operator).
// Numbers: the run of "0123456789." with an optional exponent, converted by
// strtod's longest valid beginning ("1.2.3" is 1.2, "." is 0).
//
// Integer operators (& | << >> % || and the factorial) truncate their
// operands toward zero to 32-bit integers; NaN or a value beyond 32 bits
// becomes -2147483648. Shift counts take their low five bits; "%" by 0 is a
// positive quiet NaN; -2147483648 % -1 is 0. The factorial of a non-integer
// is error 400; it stops multiplying once the product is infinite.
//
// Error ids and texts: 1 "Syntax error in part: <rest>", 3 "Parentesis )
// missing", 4 "Empty expression", 5 "Unexpected part: <token>", 6
// "Unexpected end of expression", 7 "Value expected", 101 "Unknown operator
// <token>", 102 "Unknown function <name>", 103 "Unknown variable <name>",
// 200 "Too long expression, maximum number of characters exceeded", 400
// "Integer value expected in function factorial". Tokens, names and
// messages are kept whole, however long.
//
// One parser and its list serve one thread at a time; nothing is locked.
// Evaluating allocates nothing once the list and the token have grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Named values, compared without regard to case; a name occurs once.
class VariableList {
public:
    // Index of the entry of that name, -1 when none.
    int FindVariable(std::string_view name) const noexcept;
    // The value when present (true); false leaves `value` untouched.
    bool GetValue(std::string_view name, double& value) const noexcept;
    // Replaces the entry (name as now written and value) or appends one.
    bool SetValue(std::string_view name, double value);
    bool AddValue(std::string_view name, double value) { return SetValue(name, value); }
    // The last entry takes the place of the removed one; false when absent.
    bool DeleteVariable(std::string_view name);
    // Removes every entry; the storage stays for the next ones.
    void Clear() noexcept { used_ = 0; }
    std::size_t Size() const noexcept { return used_; }

private:
    struct ParserVariable {
        std::string name;
        double value = 0.0;
    };
    std::vector<ParserVariable> entries_;  // entries 0..used_-1 are in use
    std::size_t used_ = 0;
};

class ExpressionParser {
public:
    // Texts of this length or longer are refused (error 200).
    static constexpr std::size_t kMaxExpressionChars = 255;

    // Uses `variables` (kept by the caller), or a list of its own when none.
    explicit ExpressionParser(VariableList* variables = nullptr);

    // Evaluates `text`; the returned text lives until the next Parse.
    const std::string& Parse(std::string_view text);
    // Parse without forming the success text, for callers that evaluate
    // per grid cell: true on success (the value in Answer(), "Ans" set);
    // false with the error text in Text(). Results are those of Parse.
    bool Evaluate(std::string_view text);
    // The text of the last Parse, or of the last failed Evaluate.
    const std::string& Text() const noexcept { return answerText_; }

    double Answer() const noexcept { return answer_; }
    VariableList& Variables() noexcept { return *variables_; }

private:
    enum class TokenType : std::int32_t { None = -1, Delimiter = 0, Number = 1, Variable = 2, Function = 3, Unknown = 4 };

    void NextToken();
    int GetOperatorId() const noexcept;
    static int OperatorIdOf(std::string_view token) noexcept;
    int TokenColumn() const noexcept;
    double ParseAssignment();
    double ParseBitwise();
    double ParseComparison();
    double ParseSum();
    double ParseProduct();
    double ParsePower();
    double ParseUnary();
    double ParseOperand();
    double EvalOperator(int id, double left, double right) const;
    double EvalFunction(std::string_view name, double x) const;
    double EvalConstant(std::string_view name) const;
    // column: where a non-integer is reported.
    static double Factorial(double x, int column);

    std::string expression_;
    std::size_t position_ = 0;  // read position, just behind the token
    std::string token_;
    TokenType type_ = TokenType::None;
    int operatorId_ = -1;  // of the current token
    double answer_ = 0.0;
    std::string answerText_;
    VariableList ownVariables_;
    VariableList* variables_ = nullptr;
};
