/*
 * Takes a program from its command line to its process status. The shorter OrvanMain overloads
 * fill in defaults and end in the one with a ProgramDescription, which parses the options, opens
 * the diagnostics stream, logs the banner and runs the control files in argument order.
 * ParseCommandLine remembers option positions and IsControlFileArgument skips them later, so both
 * must be given the same knowsModeAndDumpOptions. Errors travel up as exceptions, and
 * ProcessStatusForError turns their code into the returned status.
 */
#include "app/program_entry.h"

#include <array>
#include <memory>
#include <new>
#include <stdexcept>

#include "app/doravaro.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/signals.h"

namespace {

// __DATE__ and __TIME__ are taken when this source file is compiled, so a build that recompiles
// only other files keeps the old stamp.
constexpr const char* kVersion =
    "Zarezozo 11.00.10d, last change: December, 11, 2025 12:00 compiled at " __DATE__ ", " __TIME__;

constexpr const char* kUsage =
    "FATAL: \nusage: orvanvz[o]<32|64>|orvanmpi64 <1-st cntrl-file> [<2-nd cntrl-file> ... [n-th cntrl-file]] "
    "[-diagfile:<diagnostics_file> [-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] "
    "[-dumpmode [-closeAfterDump|-repairAfterDump]]\n";

// One entry: the dump options explained.
constexpr const char* kUsageDumpModeEntry =
    "INFO: \n-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in Zarezozo approach only) "
    "leave the expected range, a dumpfile is written containing the actual internal registers (can be used for "
    "debugging) "
    "\n-closeAfterDump: Orvan stops the program execution immediately (usefull to prevent the hard disk from being "
    "filled up with dumpfiles)"
    "\n-repairAfterDump: let Orvan try to repair the unexpected results, e.g. a soil temperature that is higher or "
    "lower than that of both neighboring soil layers will be set to the maxumum/minimum of the neighboring layers "
    "etc. Although the error is repaired it may well happen that the hard disk is flooded with other dump files.";

constexpr const char* kDescription =
    "Orvan-NRX: distributed, grid-based hydrological model\n"
    "Water balance of every raster cell of a river basin and runoff of its subbasins:\n"
    "meteorological interpolation, radiation correction, evapotranspiration, interception,\n"
    "snow and glaciers, soil water with heat transfer (Zarezozo equation), groundwater,\n"
    "overland flow and channel routing with reservoirs.\n"
    "Results depend on the quality of the input data; check them before use.\n"
    "Distributed without warranty of any kind.\n"
    "Contact: the model's maintainers through the project's issue tracker.\n"
    "---------------------------------------------------------------------------";

// Upper-cases 'a' to 'z' only, so option words compare without locale.
std::string UpperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void LogBanner(DiagStream& log, const ProgramDescription& program)
{
    log << std::string(76, '-') << kEndEntry;
    log << "Orvan-NRX (OpenMP) " << kEndEntry;
    log << "64-bit Version on Linux " << kEndEntry;
    log << "Version: " << VersionText(program.version) << kEndEntry;
    log << program.description << kEndEntry;
}

// Clears the signal registration however the run of a control file ends, so
// the handlers never reach an application that is gone.
struct SignalRegistration {
    ~SignalRegistration() { ClearSignalTargets(); }
};

// Builds, initialises, runs and clears one application per control file before the next one
// starts. An exception leaves the loop, so the control files after it are not processed. The
// returned status is that of the last control file run.
int RunControlFiles(DiagStream& log, int argc, char** argv, const CommandLineOptions& options,
                    const ProgramDescription& program, const ApplicationFactory& makeApplication)
{
    // argv[0] counts in argc, so below 2 means no argument at all. The throw ends in OrvanMain's
    // handler, which logs the code and forms the process status.
    if (argc < 2) {
        for (std::string_view entry : program.usageEntries) log << entry << kEndEntry;
        throw ModelError{err::kNoControlFile};
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (!IsControlFileArgument(options, i, argv[i], program.knowsModeAndDumpOptions)) continue;
        std::unique_ptr<ApplicationInterface> application = makeApplication();
        application->init(log, argc, argv, i);
        // Must stay declared after `application`: locals are destroyed in reverse order, so the
        // targets are cleared while the application still exists, also when run() throws.
        SignalRegistration registration;
        const auto flags = application->FpeFlags();
        // The targets are set before the handlers are installed below, so a newly installed
        // handler already finds them.
        RegisterSignalTargets(&application->CtrlCTarget(), flags);
        status = 0;
        InstallCtrlCHandler();
        if (program.handlesFloatingPointErrors) InstallFloatingPointHandler();
        status = application->run();
        application->ClearMemory();
    }
    return status;
}

}  // namespace

const ProgramDescription& SoilPhysicsProgram()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The initialisers have to follow the member order of ProgramDescription.
    static const ProgramDescription program{
        .version = kVersion,
        .usageEntries = {kUsage, kUsageDumpModeEntry},
        .description = kDescription,
        .topLevelWord = "Exception",
        .knowsModeAndDumpOptions = true,
        .handlesFloatingPointErrors = true,
    };
    return program;
}

CommandLineOptions ParseCommandLine(int argc, const char* const* argv, bool knowsModeAndDumpOptions)
{
    CommandLineOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("-diaglevel:")) {
            // The prefix has 11 characters, so "-diaglevel:info" leaves "info", which becomes
            // "INFO" and matches index 3.
            const std::string word = UpperAscii(argument.substr(11));
            static constexpr std::array<const char*, 5> kLevels = {"FATAL", "ERROR", "WARNING", "INFO", "DEBUG"};
            // Set before the search, so an unknown word gives 4 (DEBUG) and does not keep the
            // level of an earlier option.
            options.diagLevel = 4;
            for (int level = 0; level < 5; ++level) {
                if (word == kLevels[level]) options.diagLevel = level;
            }
            options.diagLevelPosition = i;
        } else if (argument.starts_with("-diagfile:")) {
            // The prefix has 10 characters; the name behind it keeps its case, unlike the level
            // word.
            options.diagFile = std::string(argument.substr(10));
            options.diagFilePosition = i;
        } else if (knowsModeAndDumpOptions && argument.starts_with("-mode:")) {
            // Only the position is kept, which is enough to skip the argument as a control file;
            // the text behind "-mode:" is not evaluated here.
            options.modePosition = i;
        }
    }
    return options;
}

bool IsControlFileArgument(const CommandLineOptions& options, int index, std::string_view argument,
                           bool knowsModeAndDumpOptions)
{
    // The argument loop starts at 1, so the position 0 of an option that was not given matches no
    // argument.
    if (index == options.diagLevelPosition || index == options.diagFilePosition || index == options.modePosition) {
        return false;
    }
    if (!knowsModeAndDumpOptions) return true;
    // Dump options have no remembered position and are recognised by their text, so they may be
    // repeated. The text counts anywhere in the argument, not just at its start.
    return argument.find("-dumpmode") == std::string_view::npos &&
           argument.find("-closeAfterDump") == std::string_view::npos &&
           argument.find("-repairAfterDump") == std::string_view::npos;
}

std::string VersionText() { return VersionText(kVersion); }

std::string VersionText(std::string_view version)
{
    std::string text(version);
    std::erase(text, '$');
    return text;
}

int ProcessStatusForError(int code)
{
    // Keeps the low byte: 63 stays 63, 300 becomes 44, and 256 gives 0 and therefore 255.
    const int low = code & 0xFF;
    return low == 0 ? 255 : low;
}

int OrvanMain(int argc, char** argv)
{
    // The factory is called once per control file, so no application object is reused for the next
    // one.
    return OrvanMain(argc, argv, [] { return std::make_unique<ModellApplication>(); });
}

int OrvanMain(int argc, char** argv, const ApplicationFactory& makeApplication)
{
    return OrvanMain(argc, argv, SoilPhysicsProgram(), makeApplication);
}

int OrvanMain(int argc, char** argv, const ProgramDescription& program, const ApplicationFactory& makeApplication)
{
    UseRowScheduleUnlessSet();
    // Parsed ahead of the log because the stream is opened with the file name and level found
    // here.
    const CommandLineOptions options = ParseCommandLine(argc, argv, program.knowsModeAndDumpOptions);
    // Declared outside both try blocks, since the error path at the end still writes to it.
    std::unique_ptr<DiagStream> log;
    try {
        log = std::make_unique<DiagStream>(options.diagFile, options.diagLevel);
    } catch (const ModelError& error) {
        // Without a stream nothing can be logged, so the status alone carries the error.
        return ProcessStatusForError(error.code);
    }

    int code = 0;
    // The handlers below only choose the code (one also logs what()); the shared tail after them
    // logs the abort, closes the stream and returns the status.
    try {
        LogBanner(*log, program);
        const int status = RunControlFiles(*log, argc, argv, options, program, makeApplication);
        *log << "exitcode " << status << kEndEntry;
        *log << "o.k.\n\nthe end." << kEndEntry;
        log->Close();
        return status;
    } catch (const ModelError& error) {
        code = error.code;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must stand before that one to keep
        // its own code.
        code = err::kMemoryExhausted;
    } catch (const std::exception& error) {
        *log << "FATAL: " << error.what() << kEndEntry;
        code = err::kForeignException;
    } catch (...) {
        code = err::kForeignException;
    }
    *log << "FATAL: " << program.topLevelWord << " " << code << " caught at top level!" << kEndEntry;
    *log << "FATAL: Program aborted with exit code " << code << kEndEntry;
    log->Close();
    return ProcessStatusForError(code);
}
