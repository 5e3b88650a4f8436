/*
 * Takes one answer per call from a stream and discards the rest of its line; the end of input and
 * non-numeric answers give 0.
 */
#include "app/menu_input.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

int MenuInput(std::istream& in)
{
    using Traits = std::istream::traits_type;
    Traits::int_type c = in.get();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = in.get();
    if (Traits::eq_int_type(c, Traits::eof())) return 0;
    // Line ends were skipped above, so c and the discarded rest belong to the same line.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : 0;
}

long MenuNumber(std::istream& in)
{
    std::string word;
    if (!(in >> word)) return 0;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str()) return 0;
    return value;
}
