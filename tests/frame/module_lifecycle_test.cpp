// The walker of the lifecycle lists: each operation reaches every module of
// a list in the list's order and nothing else, missing objects are left
// out, a range of objects can be walked backwards, and the release hands
// the state-file flag on and raises a kept state-section failure only after
// the last module is released.
#include "frame/module_lifecycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/model_error.h"

namespace module_lifecycle_test {

using Calls = std::vector<std::string>;

// Records each operation as "<name>.<operation>"; `writes` marks the state
// file written in its release, `failure` makes its release fail (kept, as a
// state writer keeps it) with that code.
class Recorder final : public ModuleLifecycle {
public:
    Recorder(std::string name, Calls& calls) : name(std::move(name)), calls(calls) {}

    void EndAtDate(const ModelDate& date) override { Note("EndAtDate " + std::to_string(date.day)); }
    void FlushAtEndOfRun() override { Note("FlushAtEndOfRun"); }
    void MarkUninitialised() override { Note("MarkUninitialised"); }
    void ReleaseTracers() override { Note("ReleaseTracers"); }
    void ReleaseAtEndOfRun(ReleaseContext& context) override
    {
        Note(std::string("Release written=") + (context.stateFileWritten ? "1" : "0"));
        if (failure != 0) context.KeepFailure([&] { throw ModelError{failure}; });
        if (writes) context.stateFileWritten = true;
    }

    bool writes = false;
    int failure = 0;

private:
    void Note(const std::string& what) { calls.push_back(name + "." + what); }
    std::string name;
    Calls& calls;
};

class Lifecycle : public ::testing::Test {
protected:
    Calls calls;
    Recorder a{"a", calls};
    Recorder b{"b", calls};
    Recorder c{"c", calls};
};

// Every step reaches its own operation, in the list's order; a module that
// was never created (null) is left out. FlushAndGoOn defaults to the
// module's end-of-run flush.
TEST_F(Lifecycle, EveryStepCallsItsOperationInListOrderSkippingMissingModules)
{
    struct Case {
        LifecycleStep step;
        const char* operation;
    };
    const Case cases[] = {
        {LifecycleStep::EndDate, "EndAtDate 17"},
        {LifecycleStep::FlushAtEndOfRun, "FlushAtEndOfRun"},
        {LifecycleStep::FlushAndGoOn, "FlushAtEndOfRun"},
        {LifecycleStep::MarkUninitialised, "MarkUninitialised"},
        {LifecycleStep::ReleaseTracers, "ReleaseTracers"},
        {LifecycleStep::Release, "Release written=0"},
    };
    ModelDate date;
    date.day = 17;
    const LifecycleList list{&c, nullptr, &a, &b};
    for (const Case& k : cases) {
        calls.clear();
        WalkLifecycle(list, k.step, date);
        const std::string op = k.operation;
        EXPECT_EQ(calls, (Calls{"c." + op, "a." + op, "b." + op})) << op;
    }
}

TEST_F(Lifecycle, RangesOfObjectsForwardAndBackwardWithoutEntryZeroOrMissingOnes)
{
    std::vector<std::unique_ptr<Recorder>> objects;
    objects.push_back(std::make_unique<Recorder>("unused", calls));
    for (const char* name : {"first", "second", "third"}) objects.push_back(std::make_unique<Recorder>(name, calls));
    objects.push_back(nullptr);  // a start-up that stopped before it

    WalkLifecycle(LifecycleList{}.AddRange(objects, 1, objects.size()).Append({&a}), LifecycleStep::ReleaseTracers);
    EXPECT_EQ(calls, (Calls{"first.ReleaseTracers", "second.ReleaseTracers", "third.ReleaseTracers",
                            "a.ReleaseTracers"}));
    calls.clear();
    WalkLifecycle(LifecycleList{}.AddRange(objects, 1, objects.size(), true), LifecycleStep::MarkUninitialised);
    EXPECT_EQ(calls, (Calls{"third.MarkUninitialised", "second.MarkUninitialised", "first.MarkUninitialised"}));
    calls.clear();
    // An end past the objects stops at the last one.
    WalkLifecycle(LifecycleList{}.AddRange(objects, 2, 99), LifecycleStep::FlushAtEndOfRun);
    EXPECT_EQ(calls, (Calls{"second.FlushAtEndOfRun", "third.FlushAtEndOfRun"}));
}

// The first writer's mark reaches every module after it; a failing state
// section does not stop the releases after it, and its code (the first
// one) is raised after the last.
TEST_F(Lifecycle, ReleaseHandsTheStateFlagOnAndRaisesTheFirstFailureAfterTheLast)
{
    a.writes = true;
    b.failure = 19;
    c.failure = 18;
    ReleaseContext context;
    try {
        WalkLifecycle(LifecycleList{&b, &a, &c}, LifecycleStep::Release, {}, &context);
        FAIL() << "no failure raised";
    } catch (const ModelError& e) {
        EXPECT_EQ(e.code, 19);
    }
    EXPECT_EQ(calls, (Calls{"b.Release written=0", "a.Release written=0", "c.Release written=1"}));
    EXPECT_TRUE(context.stateFileWritten);

    calls.clear();
    b.failure = 0;
    c.failure = 0;
    EXPECT_NO_THROW(WalkLifecycle(LifecycleList{&b, &a, &c}, LifecycleStep::Release));
    EXPECT_EQ(calls, (Calls{"b.Release written=0", "a.Release written=0", "c.Release written=1"}));
}

}  // namespace module_lifecycle_test
