// End-to-end: the soil-water model's own tracer account in the basin mass
// file (make_example_basin --two-tracers). Tracer two does not evaporate and
// enters with an input that varies from cell to cell; in these valleys it
// reaches the soil only through interception, snow, irrigation and lakes,
// and leaves it only through what the soil hands on (surface routing, the
// groundwater model's first layer, irrigation, the rivers), so from the end
// of the first step on what the soil holds changes by exactly what it
// received less what it gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace tracer_mass_soil_test {

using testsupport::NumberRows;
using testsupport::ProgramRun;
using testsupport::ReadLines;

namespace {

// The columns of a basin mass file by their names, and its rows.
struct MassFile {
    explicit MassFile(const ProgramRun& run, const std::string& name)
    {
        const std::vector<std::string> lines = ReadLines(run.Out(name));
        if (lines.empty()) return;
        size_t field = 0;
        for (size_t start = 0; start <= lines.front().size(); ++field) {
            const size_t end = std::min(lines.front().find('\t', start), lines.front().size());
            column[lines.front().substr(start, end - start)] = field;
            start = end + 1;
        }
        rows = NumberRows(run.Out(name), 2);
    }
    double At(size_t row, const std::string& name) const { return rows[row].at(column.at(name)); }
    std::map<std::string, size_t> column;
    std::vector<std::vector<double>> rows;
};

}  // namespace

// The complete valley (groundwater and surface routing) hourly and daily,
// with a lake and with irrigation from groundwater, and the whole valley,
// whose soil hands its runoff on through its own flow-time zones and linear
// storages.
TEST(SoilTracerMass, TheSoilHoldsWhatItReceivedLessWhatItGave)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        size_t rows;
    };
    const Case cases[] = {
        {"complete, hourly", {"--complete", "--two-tracers", "--days", "2"}, 48},
        {"complete, daily", {"--complete", "--two-tracers", "--daily", "--days", "3"}, 3},
        {"whole, hourly", {"--whole", "--two-tracers", "--days", "2"}, 48},
        // The lake takes from and gives to the surface store after the
        // soil's step; the pump takes groundwater to the fields.
        {"lake", {"--complete", "--two-tracers", "--lake", "--days", "2"}, 48},
        {"pumped irrigation", {"--complete", "--two-tracers", "--irrigation", "--origin", "1", "--days", "2"}, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.MakeExample(c.options);
        run.Run();
        ASSERT_EQ(run.result.exitStatus, 0) << run.FirstFatal();
        const MassFile mass(run, "t_twobasin_mass.txt");
        ASSERT_EQ(mass.rows.size(), c.rows);
        double received = 0.0;
        double given = 0.0;
        for (size_t r = 1; r < mass.rows.size(); ++r) {
            const double step = mass.At(r, "soil_received") - mass.At(r, "soil_given");
            const double change = mass.At(r, "soil_held") - mass.At(r - 1, "soil_held");
            EXPECT_NEAR(change, step, 1e-9 * (std::abs(mass.At(r, "soil_held")) + 1.0)) << "row " << r + 1;
            received += mass.At(r, "soil_received");
            given += mass.At(r, "soil_given");
        }
        EXPECT_GT(received, 0.0);
        EXPECT_GT(given, 0.0);
        EXPECT_GT(mass.rows.back()[mass.column.at("soil_held")], 0.0);
    }
}

}  // namespace tracer_mass_soil_test
