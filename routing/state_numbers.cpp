/*
 * Takes single numbers out of an open state file and hands them to the run only after a test
 * against their domain. ReadStateValue and ReadStateWhole let ScanStateNumber fill a local double,
 * so a failed scan leaves the target untouched, and then pass it on to the checked conversion. The
 * file position links the calls, so values must be asked for in their stored order.
 */
#include "routing/state_numbers.h"

#include <cctype>

#include "frame/error_codes.h"

namespace routing {

int ScanStateNumber(std::FILE* file, double& value)
{
    int c = std::fgetc(file);
    while (c != EOF && std::isspace(static_cast<unsigned char>(c)) != 0) c = std::fgetc(file);
    if (c == EOF) return EOF;
    std::string word;
    while (c != EOF && std::isspace(static_cast<unsigned char>(c)) == 0) {
        word.push_back(static_cast<char>(c));
        c = std::fgetc(file);
    }
    const std::size_t used = ScanNumberText(word, value);
    if (used == word.size()) {
        if (c != EOF) std::ungetc(c, file);
        return 1;
    }
    // What follows the number (or the word that is none) is read next.
    const long back = static_cast<long>(word.size() - used) + (c != EOF ? 1 : 0);
    // With "12abc" and a blank behind it, 2 of 5 characters are used, so the position goes back 3
    // + 1 bytes and stands before "abc".
    std::fseek(file, -back, SEEK_CUR);
    return used > 0 ? 1 : 0;
}

bool ReadStateValue(std::FILE* file, const StatePlace& place, std::string_view key, const ValueDomain& domain,
                    double& target)
{
    double value = 0.0;
    if (ScanStateNumber(file, value) != 1) return false;
    target = CheckedValue(place.log, err::kRoutingStateContent, ValuePlace{place.file, place.where}, key, value,
                          domain);
    return true;
}

bool ReadStateWhole(std::FILE* file, const StatePlace& place, std::string_view key, const ValueDomain& domain,
                    int& target)
{
    double value = 0.0;
    if (ScanStateNumber(file, value) != 1) return false;
    target = CheckedWhole<int>(place.log, err::kRoutingStateContent, ValuePlace{place.file, place.where}, key, value,
                               domain);
    return true;
}

}  // namespace routing
