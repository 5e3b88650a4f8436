// Program entry of orvanvzo64: options, banner, usage, the loop over the
// control files and the top-level error path.
#pragma once

#include <string>
#include <string_view>

// Options of the command line. Positions are argument indices (0 = none);
// only the argument at a remembered position is skipped as a control file.
struct CommandLineOptions {
    std::string diagFile;
    int diagLevel = 4;
    int diagLevelPosition = 0;
    int diagFilePosition = 0;
    int modePosition = 0;
};

CommandLineOptions ParseCommandLine(int argc, const char* const* argv);

// True when argument `index` is a control file to process.
bool IsControlFileArgument(const CommandLineOptions& options, int index, std::string_view argument);

// The version text, every "$" removed.
std::string VersionText();

// The process status for an error code that reached main. A code whose low
// eight bits are zero (256, 512, ... and 0) would read as success, so it
// becomes 255; every other code is reported modulo 256 as the system does.
int ProcessStatusForError(int code);

// Runs the whole program; returns the process status.
int OrvanMain(int argc, char** argv);

#include <functional>
#include <memory>

class ModellApplication;
using ApplicationFactory = std::function<std::unique_ptr<ModellApplication>()>;

// The same with another application class (test programs hand fakes).
int OrvanMain(int argc, char** argv, const ApplicationFactory& makeApplication);
