// The one rule of the modules' "time interval": every switched-on module
// runs once per model step, so its interval is the model step. Both drivers
// check their modules with it at the start-up; the channel routing keeps its
// own step and is not among them.
#pragma once

#include <span>
#include <string>

class DiagStream;
class teilmodellklasse;

// Stops (63) at the first switched-on module whose "time interval" is not
// `modelStep` [min], the interval of [`stepSection`], naming the module's
// section and both intervals. Intervals are compared as numbers.
void RequireModelStepIntervals(DiagStream& log, const std::string& controlFile,
                               std::span<teilmodellklasse* const> modules, int modelStep,
                               const std::string& stepSection);
