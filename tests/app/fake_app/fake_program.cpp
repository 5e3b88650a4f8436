// orvanvzo64_fake and orvanvco64_fake: the real program entry and
// application of orvanvzo64 or orvanvco64 on the recording fakes of
// tests/app/fakes, for the process tests of the time-step loop, the Ctrl-C
// menu, the signals and the end of the run (orvanvco64's soil model is the
// fake "infiltrationsmodellklasse"). Built for the tests only: this file
// once; each program's main (orvanvzo64_fake_main.cpp,
// orvanvco64_fake_main.cpp) picks its application.
//
// Each control file on the command line scripts its run in a section
// "[fake_scenario]" of "key = value" lines, up to an empty line or the next
// section (all keys optional):
//
//   steps = 5                     data sets of every input (routing-only rows)
//   meteo = temperature precipitation    the inputs; "none" for none
//   substeps = 2                  sub-steps of the soil, surface and
//                                 groundwater solvers
//   soil_step = 60                [min] the unsaturated zone's time step
//   routing_step = 15             [min] the routing's
//   switch = abflussmodellklasse 0       a module's flow control parameter
//                                 (by class name; one line per module)
//   spinup = 1 3 0                spin-up switch, repetition count, pre-run
//                                 switch
//   sigint = 2 2 4                raise SIGINT in these steps, once per
//                                 mention (here twice in step 2, once in 4)
//   sigfpe = 2                    the same for SIGFPE; after raising it the
//                                 journal gets "fpe flags:" and the eight
//                                 flags the handler sets
//   fail = abflussmodellklasse::DeleteModule 19 0
//                                 throw code 19 in that operation, in step
//                                 0 (= its first call) or in the step given
//   coupled = D                   an external coupling with this interval
//                                 letter; it waits for "sync.sem" and
//                                 publishes "inform.sem" in the working
//                                 directory
//   journal = a.journal           where the journal goes; default: the
//                                 control file's name with ".journal"
//
// Steps are counted as the fakes count them (tests/app/fakes/
// recording_factory.h): by the radiation correction's step, and by the
// unsaturated zone's pre-spin-up step. The journal file is written call by
// call, so it is complete also after "cancel now".
#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/doravaro.h"
#include "app/modappli.h"
#include "app/program_entry.h"
#include "tests/app/fake_app/fake_program.h"
#include "tests/app/fakes/recording_factory.h"

namespace {

struct Scenario {
    fakes::FakeScript script;
    fakes::Journal journal;
    std::map<int, int> sigints;  // step -> how many
    std::map<int, int> sigfpes;
};

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

void ReadScenario(const std::string& controlFile, Scenario& scenario)
{
    fakes::FakeScript& script = scenario.script;
    std::string journalPath = controlFile + ".journal";
    std::ifstream in(controlFile);
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        const std::string text = Trim(line);
        if (!inSection) {
            inSection = text == "[fake_scenario]";
            continue;
        }
        if (text.empty() || text.front() == '[') break;
        const auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = Trim(text.substr(0, equals));
        std::istringstream value(text.substr(equals + 1));
        if (key == "steps") {
            value >> script.steps;
        } else if (key == "meteo") {
            script.meteoNames.clear();
            for (std::string name; value >> name;) {
                if (name != "none") script.meteoNames.push_back(name);
            }
        } else if (key == "substeps") {
            value >> script.subSteps;
        } else if (key == "soil_step") {
            value >> script.soilStep;
        } else if (key == "routing_step") {
            value >> script.routingStep;
        } else if (key == "switch") {
            std::string className;
            int moduleSwitch = 0;
            value >> className >> moduleSwitch;
            script.switches[className] = moduleSwitch;
        } else if (key == "spinup") {
            value >> script.spinUpSwitch >> script.repetitions >> script.preRunSwitch;
        } else if (key == "sigint") {
            for (int step = 0; value >> step;) ++scenario.sigints[step];
        } else if (key == "sigfpe") {
            for (int step = 0; value >> step;) ++scenario.sigfpes[step];
        } else if (key == "fail") {
            value >> script.failAt >> script.failCode >> script.failStep;
        } else if (key == "coupled") {
            script.coupled = true;
            value >> script.couplingLetter;
        } else if (key == "journal") {
            value >> journalPath;
        }
    }
    scenario.journal.mirrorPath = journalPath;
    std::ofstream(journalPath, std::ios::trunc);
}

int CountAt(const std::map<int, int>& counts, int step)
{
    const auto found = counts.find(step);
    return found == counts.end() ? 0 : found->second;
}

template <class Application>
int RunFake(int argc, char** argv, const ProgramDescription& program)
{
    // The control files in the order the program entry runs them.
    const bool knowsModeAndDumpOptions = program.knowsModeAndDumpOptions;
    const CommandLineOptions options = ParseCommandLine(argc, argv, knowsModeAndDumpOptions);
    std::vector<std::string> controlFiles;
    for (int i = 1; i < argc; ++i) {
        if (IsControlFileArgument(options, i, argv[i], knowsModeAndDumpOptions)) controlFiles.emplace_back(argv[i]);
    }

    // One scenario per control file; they outlive the applications.
    std::vector<std::unique_ptr<Scenario>> scenarios;
    Application* current = nullptr;
    const ApplicationFactory make = [&]() -> std::unique_ptr<ApplicationInterface> {
        auto scenario = std::make_unique<Scenario>();
        const size_t index = scenarios.size();
        ReadScenario(index < controlFiles.size() ? controlFiles[index] : std::string("unknown.ctl"), *scenario);
        Scenario& s = *scenario;
        s.journal.onStep = [&s, &current](int step) {
            for (int i = CountAt(s.sigints, step); i > 0; --i) std::raise(SIGINT);
            const int fpes = CountAt(s.sigfpes, step);
            for (int i = fpes; i > 0; --i) std::raise(SIGFPE);
            if (fpes > 0 && current != nullptr) {
                std::string flags = "fpe flags:";
                for (const std::atomic<int>* flag : current->FpeFlags()) {
                    flags += " " + (flag != nullptr ? std::to_string(flag->load()) : std::string("none"));
                }
                s.journal.Add(flags);
            }
        };
        scenarios.push_back(std::move(scenario));
        auto factory = std::make_unique<fakes::RecordingFactory>(s.journal, s.script);
        auto application = std::make_unique<Application>(std::move(factory));
        current = application.get();
        return application;
    };
    return OrvanMain(argc, argv, program, make);
}

}  // namespace

int FakeMain(int argc, char** argv, bool topmodel)
{
    if (topmodel) return RunFake<topmodel::ModellApplication>(argc, argv, topmodel::Program());
    return RunFake<ModellApplication>(argc, argv, SoilPhysicsProgram());
}
