// The subbasins' linear storages of surface routing and the tracer they
// hold: what a storage holds changes by what enters less what leaves, and
// the glacier's water, which carries no tracer, dilutes Qg's.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lateral/surface_flow_time_zones.h"

namespace surface_flow_time_zones_test {

namespace {

constexpr int kStep = 60;  // [min]

// One subbasin with one zone, one tracer and recessions of `direct` and
// `inter` minutes.
struct Storages {
    Storages(double direct, double inter) : recession{0.0, direct}, interRecession{0.0, inter}
    {
        zones.maxzeit = {0.0, 1.0};
        zones.AllocateRunoff(1, 2);
        zones.AllocateZones(1, 2);
        zones.directRecession = recession.data();
        zones.interRecession = interRecession.data();
    }

    // A step in which the outlet zones bring `direct` and `inter` [mm] at
    // concentrations cd and ci; returns what entered [mm x concentration].
    double Step(double direct, double cd, double inter, double ci)
    {
        for (int k = 0; k <= 1; ++k) {
            zones.direct[static_cast<size_t>(k)][1][1] = {1.0, k == 0 ? direct : cd, 1.0, 1.0, 1.0};
            zones.inter[static_cast<size_t>(k)][1][1] = {1.0, k == 0 ? inter : ci, 1.0, 1.0, 1.0};
        }
        zones.RouteStorages(1, kStep, 1);
        zones.MixTracerRunoff(1, 1);
        return direct * cd + inter * ci;
    }

    double Out() const { return zones.qg[0][1] * zones.qg[1][1]; }

    std::vector<double> recession, interRecession;
    SurfaceFlowTimeZones zones;
};

}  // namespace

TEST(SurfaceStorages, TracerHeldChangesByWhatEntersLessWhatLeaves)
{
    struct Case {
        const char* name;
        double direct, inter;  // [min] recessions; 0: no storage
    };
    const Case cases[] = {{"both storages", 120.0, 600.0}, {"direct only", 30.0, 0.0}, {"none", 0.0, 0.0}};
    const double inputs[][4] = {{5.0, 2.0, 1.0, 0.5}, {0.0, 0.0, 3.0, 4.0}, {8.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Storages s(c.direct, c.inter);
        double before = 0.0;
        for (const auto& in : inputs) {
            const double entered = s.Step(in[0], in[1], in[2], in[3]);
            const double held = s.zones.TracerHeld(1, 1, kStep);
            EXPECT_NEAR(held - before, entered - s.Out(), 1e-12 * (entered + held + 1.0));
            before = held;
        }
        if (c.direct == 0.0 && c.inter == 0.0) {
            EXPECT_EQ(before, 0.0);
        } else {
            EXPECT_GT(before, 0.0);
        }
    }
}

TEST(SurfaceStorages, GlacierWaterDilutesQg)
{
    Storages s(0.0, 0.0);
    const std::vector<double> glacier = {0.0, 3.0};
    s.zones.glacierRunoff = glacier.data();
    const double entered = s.Step(2.0, 1.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(s.zones.qg[0][1], 6.0);
    EXPECT_DOUBLE_EQ(s.zones.qg[1][1], 0.5);
    EXPECT_DOUBLE_EQ(s.Out(), entered);
}

}  // namespace surface_flow_time_zones_test
