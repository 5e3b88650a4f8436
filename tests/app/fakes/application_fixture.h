// What the application tests on the recording fakes share: an owned argument
// vector, joining call lists, and a fixture that starts one application on
// the fakes and keeps its log.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "app/doravaro.h"
#include "tests/app/fakes/recording_factory.h"
#include "tests/support/test_support.h"

namespace fakes {

using Calls = std::vector<std::string>;

// An argument vector that owns its texts; argument 0 is "orvanvzo64".
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& args) : texts_{"orvanvzo64"}
    {
        texts_.insert(texts_.end(), args.begin(), args.end());
        for (std::string& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

inline Calls Join(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One application on the fakes, its log in a temporary folder.
class ApplicationFixture : public ::testing::Test {
protected:
    // Starts the application with the last argument as its control file;
    // the code init raised, 0 when none. The journal then holds only what
    // follows the start-up.
    int Start(const std::vector<std::string>& args = {"basin.ctl"})
    {
        Arguments arguments(args);
        app = std::make_unique<ModellApplication>(std::make_unique<RecordingFactory>(journal, script));
        const int code =
            testsupport::CodeOf([&] { app->init(log, arguments.argc(), arguments.argv(), arguments.argc() - 1); });
        journal.calls.clear();
        journal.step = 0;
        return code == -1 ? 0 : code;
    }
    // Runs; the status run returned, or the code it raised as a negative.
    int Run()
    {
        int status = 0;
        const int code = testsupport::CodeOf([&] { status = app->run(); });
        return code == -1 ? status : -code;
    }
    std::vector<std::string> Messages()
    {
        log.Close();
        return testsupport::DiagMessageLines(dir.file("diag.xml"));
    }

    testsupport::TempDir dir;
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};
    FakeScript script;
    Journal journal;
    std::unique_ptr<ModellApplication> app;
};

}  // namespace fakes
