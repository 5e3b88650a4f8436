/*
 * Parses the key = value lines of the output settings and corrects single values, without touching
 * a file. ReadOutputKeyLine matches a line against a table of keys, takes the text after the first
 * "=" and stores it in the caller's OutputControl as a switch, a number or a single word. Numbers
 * pass through the caller's check first. The remaining functions are independent rules for
 * switches, a minute value, the end of the key block and the order of output codes.
 */
#include "settings/output_control.h"

namespace {

// Includes the carriage return, so an empty line with a CR LF ending still counts as blank.
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// The leading number of a text tested against `domain`, 0 when the text
// starts with no number (or the check lets a value outside it pass).
double LeadingNumber(std::string_view text, std::string_view key, const ValueDomain& domain, const NumberCheck& check)
{
    double value = 0.0;
    if (ScanNumberText(text, value) == 0) return 0.0;
    const double checked = check(key, value, domain);
    // The domain is tested again because a check such as AcceptNumber returns values unchanged;
    // the cast of timestep to int relies on this.
    return domain.Contains(checked) ? checked : 0.0;
}

// Cuts at the first white space after the word: "  out/run1  rest" gives "out/run1". A blank text
// gives no value rather than an empty string, and a path with spaces keeps its first part only.
std::optional<std::string> FirstWord(std::string_view text)
{
    const size_t begin = text.find_first_not_of(kWhiteSpace);
    if (begin == std::string_view::npos) return std::nullopt;
    const size_t end = text.find_first_of(kWhiteSpace, begin);
    return std::string(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

enum class OutputKey {
    WriteAsciiGrids,
    WriteDoubleGrids,
    WriteNetcdfGrids,
    WriteCarriedState,
    WriteWaterAccount,
    InitialStateDirectory,
    DefaultOutputDirectory,
    MinutesToInvEndRouting,
    timestep
};

struct OutputKeyName {
    std::string_view text;
    OutputKey key;
};

// Searched from top to bottom, and the first key found in a line wins. A new key whose text
// contains another key's text must stand before the shorter one, or its lines would be read for
// that one.
constexpr OutputKeyName kOutputKeys[] = {
    {"WriteAsciiGrids", OutputKey::WriteAsciiGrids},
    {"WriteDoubleGrids", OutputKey::WriteDoubleGrids},
    {"WriteNetcdfGrids", OutputKey::WriteNetcdfGrids},
    {"WriteCarriedState", OutputKey::WriteCarriedState},
    {"WriteWaterAccount", OutputKey::WriteWaterAccount},
    {"InitialStateDirectory", OutputKey::InitialStateDirectory},
    {"DefaultOutputDirectory", OutputKey::DefaultOutputDirectory},
    {"MinutesToInvEndRouting", OutputKey::MinutesToInvEndRouting},
    {"timestep", OutputKey::timestep},
};

}  // namespace

// Every value but 0 switches on, so 2 and -1 both give 1; CorrectReservedSwitch turns the same
// values into 0.
int CorrectWarningsSwitch(int value)
{
    return value == 0 ? 0 : 1;
}

int CorrectReservedSwitch(int value)
{
    return value == 1 ? 1 : 0;
}

double CorrectMinToIntEnd(double minutes)
{
    return minutes < 0.0 ? 0.0 : minutes;
}

bool EndsOutputKeyLines(std::string_view line)
{
    return line.find_first_not_of(kWhiteSpace) == std::string_view::npos;
}

void ReadOutputKeyLine(std::string_view line, OutputControl& control, const NumberCheck& check)
{
    for (const OutputKeyName& name : kOutputKeys) {
        // The key may stand anywhere in the line, and case matters. A line without a known key
        // leaves `control` unchanged.
        if (line.find(name.text) == std::string_view::npos) continue;
        std::string_view value = line;
        // Without "=" the whole line serves as the value.
        if (const size_t equals = line.find('='); equals != std::string_view::npos) value = line.substr(equals + 1);
        const auto number = [&](const ValueDomain& domain) { return LeadingNumber(value, name.text, domain, check); };
        // A switch takes a finite number, and one other than 0 turns it on. Text without a leading
        // number, such as "yes", reads as 0 and turns it off.
        const ValueDomain aSwitch = ValueDomain::Finite();
        switch (name.key) {
            case OutputKey::WriteAsciiGrids: control.WriteAsciiGrids = number(aSwitch) != 0.0; break;
            case OutputKey::WriteDoubleGrids: control.WriteDoubleGrids = number(aSwitch) != 0.0; break;
            case OutputKey::WriteNetcdfGrids: control.WriteNetcdfGrids = number(aSwitch) != 0.0; break;
            case OutputKey::WriteCarriedState: control.WriteCarriedState = number(aSwitch) != 0.0; break;
            case OutputKey::WriteWaterAccount: control.WriteWaterAccount = number(aSwitch) != 0.0; break;
            case OutputKey::InitialStateDirectory: control.InitialStateDirectory = FirstWord(value); break;
            case OutputKey::DefaultOutputDirectory: control.DefaultOutputDirectory = FirstWord(value); break;
            case OutputKey::MinutesToInvEndRouting:
                control.MinutesToInvEndRouting = number(ValueDomain::AtMost(kLongestHourShift));
                break;
            case OutputKey::timestep:
                // The domain admits only whole numbers an int can hold, so the cast loses nothing.
                control.timestep = static_cast<int>(number(WholeIn<int>(ValueDomain::WholeNumber())));
                break;
        }
        // One line sets one key at most, unlike the model time lines, where the search goes on in
        // the rest.
        return;
    }
}

// Codes must rise strictly, so a duplicate counts as unordered: 1, 3, 3 gives index 2, the later
// of the pair. An empty list or a single code gives -1.
int FirstUnorderedOutputCode(const std::vector<int>& codes)
{
    for (size_t i = 1; i < codes.size(); ++i) {
        if (codes[i] <= codes[i - 1]) return static_cast<int>(i);
    }
    return -1;
}
