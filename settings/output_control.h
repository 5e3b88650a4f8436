// Output control and meteorological input names: the values of
// "[output_interval]", "[output_list]", "[coordinates]", "[meteo_data_count]"
// and "[meteo_names]", and the rules for them that need no file.
//
// "[output_interval]" holds four values, one per line (log output interval in
// hours, interpolation warnings switch, a reserved switch, min_to_int_end in
// minutes), then optional key lines up to an empty line:
//   WriteAsciiGrids = 0|1        WriteDoubleGrids = 0|1   WriteNetcdfGrids = 0|1
//   InitialStateDirectory = dir/ DefaultOutputDirectory = dir/
//   MinutesToInvEndRouting = min timestep = min
//   WriteCarriedState = 0|1 (the end state of the running statistics and of
//   the carried grids, gridio/carried_state.h, for a continued run)
//   WriteWaterAccount = 0|1 (every step's water of the basin and its
//   subbasins, per part of the model: app/basin_water_account.h)
// A directory is put directly in front of relative file names, so it is given
// with its closing "/".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/number_check.h"

struct OutputControl {
    int outputInterval = 0;                    // [h] log output interval, 1 = every step
    int interpolationWarnings = 0;             // 0 or 1
    int reservedSwitch = 0;                    // 0 or 1; the routing reads the value itself: the measure of the routed discharge (0 mm, 1 m3/s)
    double min_to_int_end = 0.0;               // [min] shift from the data's hour stamp to the step end
    double MinutesToInvEndRouting = 0.0;       // [min] the same shift for the routing
    int timestep = 0;                          // [min] model time step, 0 when not given
    bool WriteAsciiGrids = false;
    bool WriteDoubleGrids = false;
    bool WriteNetcdfGrids = false;
    bool WriteCarriedState = false;
    bool WriteWaterAccount = false;
    std::optional<std::string> InitialStateDirectory;
    std::optional<std::string> DefaultOutputDirectory;

    std::vector<int> outputList;               // subbasin codes, strictly ascending

    double latitude = 0.0;                     // [deg] geographic latitude
    double longitude = 0.0;                    // [deg] geographic longitude
    double referenceMeridian = 0.0;            // [deg]
    double timeShift = 0.0;                    // [h] data time to local time

    std::vector<std::string> meteoNames;       // section name of each meteorological input
};

// Corrections of the values 2 to 4 of "[output_interval]": a warnings switch
// other than 0 and 1 becomes 1, a reserved switch other than 0 and 1 becomes 0,
// a negative min_to_int_end becomes 0.
int CorrectWarningsSwitch(int value);
int CorrectReservedSwitch(int value);
double CorrectMinToIntEnd(double minutes);

// True when a line ends the key lines: it is empty or holds only blanks,
// tabs and line ends.
bool EndsOutputKeyLines(std::string_view line);

// Reads one key line. The first key found in the line (in the order listed
// above) counts; its value is the text after the first "=" (the whole line
// when there is none). Lines without a key change nothing. A number read
// goes through `check` with the key's domain: a switch any finite number
// (0 false), MinutesToInvEndRouting at most kLongestHourShift, timestep a
// whole number an int holds. A value that starts with no number gives 0.
void ReadOutputKeyLine(std::string_view line, OutputControl& control, const NumberCheck& check = AcceptNumber);

// [min] The largest shift from a data hour stamp to its step's end: a year.
// A larger one is no shift of a stamp, and it would make every module's
// time step too short.
inline constexpr double kLongestHourShift = 366.0 * 1440.0;

// Index of the first output-list code that is not greater than the one
// before it, or -1 when the codes ascend strictly.
int FirstUnorderedOutputCode(const std::vector<int>& codes);
