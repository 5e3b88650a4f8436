#include "settings/output_control.h"

#include <cstdlib>

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

double LeadingDouble(std::string_view text)
{
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

int LeadingInt(std::string_view text)
{
    const std::string copy(text);
    return static_cast<int>(std::strtol(copy.c_str(), nullptr, 10));
}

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
    InitialStateDirectory,
    DefaultOutputDirectory,
    MinutesToInvEndRouting,
    timestep
};

struct OutputKeyName {
    std::string_view text;
    OutputKey key;
};

constexpr OutputKeyName kOutputKeys[] = {
    {"WriteAsciiGrids", OutputKey::WriteAsciiGrids},
    {"WriteDoubleGrids", OutputKey::WriteDoubleGrids},
    {"WriteNetcdfGrids", OutputKey::WriteNetcdfGrids},
    {"WriteCarriedState", OutputKey::WriteCarriedState},
    {"InitialStateDirectory", OutputKey::InitialStateDirectory},
    {"DefaultOutputDirectory", OutputKey::DefaultOutputDirectory},
    {"MinutesToInvEndRouting", OutputKey::MinutesToInvEndRouting},
    {"timestep", OutputKey::timestep},
};

}  // namespace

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

void ReadOutputKeyLine(std::string_view line, OutputControl& control)
{
    for (const OutputKeyName& name : kOutputKeys) {
        if (line.find(name.text) == std::string_view::npos) continue;
        std::string_view value = line;
        if (const size_t equals = line.find('='); equals != std::string_view::npos) value = line.substr(equals + 1);
        switch (name.key) {
            case OutputKey::WriteAsciiGrids: control.WriteAsciiGrids = LeadingDouble(value) != 0.0; break;
            case OutputKey::WriteDoubleGrids: control.WriteDoubleGrids = LeadingDouble(value) != 0.0; break;
            case OutputKey::WriteNetcdfGrids: control.WriteNetcdfGrids = LeadingDouble(value) != 0.0; break;
            case OutputKey::WriteCarriedState: control.WriteCarriedState = LeadingDouble(value) != 0.0; break;
            case OutputKey::InitialStateDirectory: control.InitialStateDirectory = FirstWord(value); break;
            case OutputKey::DefaultOutputDirectory: control.DefaultOutputDirectory = FirstWord(value); break;
            case OutputKey::MinutesToInvEndRouting: control.MinutesToInvEndRouting = LeadingDouble(value); break;
            case OutputKey::timestep: control.timestep = LeadingInt(value); break;
        }
        return;
    }
}

int FirstUnorderedOutputCode(const std::vector<int>& codes)
{
    for (size_t i = 1; i < codes.size(); ++i) {
        if (codes[i] <= codes[i - 1]) return static_cast<int>(i);
    }
    return -1;
}
