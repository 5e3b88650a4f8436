// Glaciers on the cells of a lake, run by the real programs in a temporary
// folder: a lake of the lake model is open water that holds the water of its
// whole cell, where the soil beside a dynamic glacier holds it over the open
// share alone, so a dynamic glacier's share there is contradictory input
// that stops the start-up (status 80) naming the glacier grid's file, the
// cell and the lake grid. Static glaciers leave the soil its whole cell and
// run on lake cells. orvanvzo64 on the daily complete valley with its lake
// (make_example_basin --complete --lake --daily --size 8x6 --days 1: lake 1
// on rows 2 to 5 of column 7) with static glaciers (ice_firn) and dynamic
// ones (GlacierizedCells, method 11); orvanvco64 on the same valley with
// three lake cells and an ice cell in subbasin 1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace glacier_lake_run_test {

using testsupport::DiagLine;
using testsupport::ProgramRun;

namespace {

const char* const kValleyGridHeader = "ncols         8\nnrows         6\n";

// A grid of the valley's basin with `value` in every cell but the listed
// ones (row, column, value); nodata where zone.asc has none.
std::string ValleyGrid(const ProgramRun& run, const std::string& value,
                       const std::vector<std::tuple<int, int, std::string>>& cells)
{
    int row = 0;
    return run.OnZoneGrid([&, column = 8](double zone) mutable {
        if (column == 8) {
            column = 0;
            ++row;
        }
        ++column;
        if (zone == -9999.0) return std::string("-9999");
        for (const auto& [r, c, v] : cells) {
            if (r == row && c == column) return v;
        }
        return value;
    });
}

// The lines of "[ice_firn]" that dynamic glaciers read after the static ones.
const char* const kDynamicRows =
    "snowonglacier.stat 0\n0       read grid parameter for glacier model\n"
    "3 1500 1.8  firn_levels firn_base deltafirnper100m\n1 5     GMBEvalDay GMBEvalMonth\n"
    "28.5 1.36 1 0   VAscaling VAexponent numElevBands extraWeightFactorBand0\n"
    "firnstack.stk\n0\nfirnstat.txt 0\nmb.asc\n0\noldmb.asc\n0\nmbstat1.txt 0\nmbstat2.txt 0\n"
    "1       global debris scaling factor\nsnowglac.txt 0\nsolidglac.asc\n0\nliquidglac.asc\n0\n"
    "totalglac.asc\n0\nmeltglac.asc\n0\nsurfglac.asc\n0\nstempglac.asc\n0\nevapglac.asc\n0\n1000 0.25\n";
const char* const kLastIceFirnLine =
    "glaciermelt.stat 2001 glacier runoff statistics (snow melt from ice areas: glaciermelt_qsgl_.stat)\n";

// The valley's two ice cells and glacier `cells` (row, column, share) of
// dynamic glaciers, method 11, all of glacier 2.
void DynamicGlaciers(ProgramRun& run, const std::vector<std::tuple<int, int, std::string>>& cells)
{
    std::vector<std::tuple<int, int, std::string>> fraction = {{2, 2, "1"}, {6, 6, "1"}};
    std::vector<std::tuple<int, int, std::string>> codes = {{2, 2, "1"}, {6, 6, "2"}};
    for (const auto& [r, c, share] : cells) {
        fraction.emplace_back(r, c, share);
        codes.emplace_back(r, c, "2");
    }
    run.Write("glacfrac.asc", ValleyGrid(run, "0", fraction));
    run.Write("glaccodes.asc", ValleyGrid(run, "-9999", codes));
    const std::size_t at = run.control.find("       number of standard grids");
    ASSERT_NE(at, std::string::npos);
    const std::size_t start = run.control.rfind('\n', at) + 1;
    run.control.replace(start, at - start, std::to_string(std::stoi(run.control.substr(start, at - start)) + 1));
    run.Edit("icefirn.asc ice_firn 0\n", "glacfrac.asc GlacierizedCells 0\nglaccodes.asc GlacierCodes 0\n");
    run.Edit("1       Glacier-Method: degree-day", "11      Glacier-Method");
    run.Edit(kLastIceFirnLine, std::string(kLastIceFirnLine) + kDynamicRows);
}

// basin_topmodel.ctl of the valley with lake 1 on the first three cells of
// subbasin 1 (row 1, columns 3 and 4, and row 2, column 1; no lake of the
// routing) and the glacier grid `iceFirn`.
void TopmodelLakeAndIce(ProgramRun& run, const std::string& iceFirn)
{
    const std::string whole = run.Read("basin.ctl");
    const std::size_t from = whole.find("[ice_firn]");
    ASSERT_NE(from, std::string::npos);
    run.control = run.Read("basin_topmodel.ctl");
    run.controlFile = "basin_topmodel.ctl";
    run.AddZoneOneGrid("lake_codes", 3, 1.0, -9999.0);
    run.AddZoneOneGrid("ponding_storage_top", 0, 0.0, 0.0);
    run.AddZoneOneGrid("max_ponding_storage", 0, 1.0, 1.0);
    run.AddZoneOneGrid("ice_firn", 0, 0.0, 0.0);
    run.Write("ice_firn.asc", iceFirn);
    run.control += "[lake_model]\n1       flow control parameter\n1       initialization method\n"
                   "0.08    open-water albedo\n0.001   open-water roughness length [m]\n0       readgrids\n";
    run.control += whole.substr(from, whole.find("\n[", from) + 1 - from);
}

std::string Refusal(const std::string& file, const std::string& grid, int row, int column, const std::string& share,
                    const std::string& lakeFile)
{
    return "\n-----------Fatal Error:----------\nThe glacier grid " + file + " (" + grid + ") gives the cell in row " +
           std::to_string(row) + ", column " + std::to_string(column) + " a glacier share of " + share +
           ", but lake_codes (" + lakeFile +
           ") makes it a cell of lake 1 of the lake model: a lake is open water that holds the water of its whole "
           "cell.\nRemove the glacier from the lake cell, or the cell from the lake.";
}

}  // namespace

TEST(GlacierOnLake, RefusedAtStartUp)
{
    struct Case {
        std::string name;
        std::function<void(ProgramRun&)> prepare;
        int status;
        std::string fatal;  // the first FATAL message, without its prefix; empty: none
    };
    const std::vector<Case> cases = {
        {"dynamic glacier half on a lake cell", [](ProgramRun& run) { DynamicGlaciers(run, {{4, 7, "0.5"}}); }, 80,
         Refusal("glacfrac.asc", "GlacierizedCells", 4, 7, "0.5", "lake.asc")},
        // The first lake cell in row order names the fault.
        {"dynamic glacier on two lake cells",
         [](ProgramRun& run) { DynamicGlaciers(run, {{5, 7, "1"}, {3, 7, "0.25"}}); }, 80,
         Refusal("glacfrac.asc", "GlacierizedCells", 3, 7, "0.25", "lake.asc")},
        // Static glaciers keep the soil's whole cell: they run on a lake.
        {"static glacier on two lake cells",
         [](ProgramRun& run) { run.Write("icefirn.asc", ValleyGrid(run, "0", {{6, 6, "1"}, {3, 7, "2"}, {4, 7, "0.5"}})); },
         0, ""},
        // Beside the lake, and on its cells with the lake model off.
        {"dynamic glacier beside the lake", [](ProgramRun& run) { DynamicGlaciers(run, {{4, 6, "0.5"}}); }, 0, ""},
        {"static glacier on a lake cell, lakes off",
         [](ProgramRun& run) {
             run.Write("icefirn.asc", ValleyGrid(run, "0", {{3, 7, "1"}}));
             run.Edit("1       flow control parameter (lakes on)", "0       flow control parameter (lakes off)");
         },
         0, ""},
        {"orvanvco64: static glacier on a lake cell",
         [](ProgramRun& run) {
             TopmodelLakeAndIce(run, ValleyGrid(run, "0", {{1, 4, "1"}}));
             run.program = "orvanvco64";
         },
         0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        run.MakeExample({"--complete", "--lake", "--daily", "--size", "8x6", "--days", "1"});
        ASSERT_NE(run.Read("zone.asc").find(kValleyGridHeader), std::string::npos);
        c.prepare(run);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, c.status) << run.result.out;
        EXPECT_EQ(run.FirstFatal(), c.fatal.empty() ? "" : DiagLine(0, c.fatal)) << run.result.out;
    }
}

}  // namespace glacier_lake_run_test
