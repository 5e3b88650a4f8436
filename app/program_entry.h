// Program entry shared by the programs: options, banner, usage, the loop over
// the control files and the top-level error path. What differs between the
// programs (version, usage, description, the options they know, SIGFPE
// handling, the wording of the top-level entry) is a ProgramDescription.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/application_interface.h"

// Options of the command line. Positions are argument indices (0 = none);
// only the argument at a remembered position is skipped as a control file.
struct CommandLineOptions {
    std::string diagFile;
    int diagLevel = 4;
    int diagLevelPosition = 0;
    int diagFilePosition = 0;
    int modePosition = 0;
};

// What makes one program of the family.
struct ProgramDescription {
    // The version text; every "$" is removed before it is logged.
    std::string_view version;
    // Logged, one entry each, when no argument is given.
    std::vector<std::string_view> usageEntries;
    // The description block of the banner.
    std::string_view description;
    // The text between "FATAL: " and the code of the top-level entry.
    std::string_view topLevelWord;
    // "-mode:" and the dump options are options of this program (else they
    // are control files).
    bool knowsModeAndDumpOptions = false;
    // SIGFPE is handled while a control file runs.
    bool handlesFloatingPointErrors = false;
};

// orvanvzo64's description.
const ProgramDescription& SoilPhysicsProgram();

// With knowsModeAndDumpOptions false, "-mode:" is no option.
CommandLineOptions ParseCommandLine(int argc, const char* const* argv, bool knowsModeAndDumpOptions = true);

// True when argument `index` is a control file to process.
bool IsControlFileArgument(const CommandLineOptions& options, int index, std::string_view argument,
                           bool knowsModeAndDumpOptions = true);

// The version text of orvanvzo64, every "$" removed.
std::string VersionText();
// `version` with every "$" removed.
std::string VersionText(std::string_view version);

// The process status for an error code that reached main. A code whose low
// eight bits are zero (256, 512, ... and 0) would read as success, so it
// becomes 255; every other code is reported modulo 256 as the system does.
int ProcessStatusForError(int code);

// Runs the whole program; returns the process status.
int OrvanMain(int argc, char** argv);

using ApplicationFactory = std::function<std::unique_ptr<ApplicationInterface>()>;

// orvanvzo64 with another application class (test programs hand fakes).
int OrvanMain(int argc, char** argv, const ApplicationFactory& makeApplication);
// Any program of the family.
int OrvanMain(int argc, char** argv, const ProgramDescription& program, const ApplicationFactory& makeApplication);
