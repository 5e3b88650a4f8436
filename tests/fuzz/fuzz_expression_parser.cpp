// The expression parser of the soil sealing's user formulas: every line of
// the input is one expression for one parser and its list (so assignments
// carry over to the later lines), and again for a fresh parser. Any text
// must come back as an answer or an error text, never as a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lateral/expression_parser.h"

namespace {

void Check(const std::string& answer)
{
    if (answer.rfind("Ans = ", 0) != 0 && answer.rfind("Error: ", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    VariableList variables;
    ExpressionParser parser(&variables);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        Check(parser.Parse(line));
        ExpressionParser fresh;
        Check(fresh.Parse(line));
        start = end + 1;
    }
    return 0;
}
