// orvanvzo64 on the example basin with the regional superposition switched
// on: the sum a hydrologist gets in the output folder, and the faulty
// entity blocks that stop the start-up, with their exit status and entry.
//
// The input grid "temperature" is a standard grid of the settings (15 in
// every cell); region 1 is the west (columns 1-4), region 2 the east.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace regsuper_run_test {

using testsupport::DiagLine;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The generated basin comes without these sections, and RunExample appends this text, so each
// section occurs once. The third standard grid is registered as "temperature", the name that the
// entity block gives as its input. With a transition distance of 0 the expected result jumps from
// 7.5 in column 4 to 30 in column 5.
constexpr const char* kSections =
    "[output_interval]\n24\n1\n0\n60\nWriteAsciiGrids = 1\nDefaultOutputDirectory = out/\n\n"
    "[standard_grids]\n3\nriver_links.asc river_links 0\nregions.asc regression_regions 0\n"
    "temperature.asc temperature 0\n"
    "[region_transition_distance]\n0\n";

// The entity of the demonstration; `regions`, `weights` and the tail
// replaced by the cases.
std::string Block(const std::string& regions = "1 2", const std::string& weights = "0.5 2.0",
                  const std::string& tail = "outputgrid = tw.asc; writecode = 1; outputtable = tw.txt; "
                                            "statcode = 2001;\n}\n")
{
    // The closing brace belongs to the tail, not to the fixed part, so a case can leave the block
    // open by passing a tail without it.
    return "tw {\n  entityinputgrid = temperature;\n  regions = " + regions + ";\n  weights = " + weights + ";\n  " +
           tail;
}

using Run = testsupport::ModelRun;

// The example basin with "[RegionalSuperposition]" switched on and
// `entities` after its head.
std::unique_ptr<Run> RunExample(const std::string& entities)
{
    // The tests read the output files through run->dir, so a caller must keep the returned Run
    // until its last check.
    auto run = std::make_unique<Run>();
    // The four sections left out here are the ones appended further down. Without the switches the
    // control file would hold them twice, once with the generator's values and once with those of
    // the test.
    const ProcessResult made =
        RunProcess(ProgramPath("make_example_basin"),
                   {run->dir.path().string(), "--without", "output_interval", "--without", "standard_grids",
                    "--without", "region_transition_distance", "--without", "RegionalSuperposition"},
                   run->dir.path());
    // ASSERT_EQ needs a function that returns void, so a failed generator is only recorded here
    // and the rest of the function still runs.
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    // The grid has 8 columns and 6 rows and holds 15 in the border cells too. A nodata value in
    // the result therefore comes from the model domain and not from the input.
    std::string grid = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nnodata_value -9999\n";
    for (int row = 1; row <= 6; ++row) grid += "15 15 15 15 15 15 15 15\n";
    WriteFile(run->dir.file("temperature.asc"), grid);
    const std::string control = ReadFile(run->dir.file("basin.ctl"));
    // The two numbers after the section head come before the entities, so the `entities` text has
    // to begin with the NumberOfEntities line. The case "no count line" passes a bare block
    // instead.
    WriteFile(run->dir.file("basin.ctl"),
              control + kSections + "[RegionalSuperposition]\n1       flow control parameter\n60      time interval\n" +
                  entities);
    // The basin directory is the working directory, so the relative names "basin.ctl",
    // "temperature.asc" and "out/" lead into it.
    run->result = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, run->dir.path());
    // The messages are taken from the log only after the process has ended, when it has written
    // all it is going to write.
    run->messages = testsupport::DiagMessageLines(run->dir.file("Orvan_Diag.xml"));
    return run;
}

TEST(SuperpositionRun, RegionWeightedTemperature)
{
    // With the default block, region 1 has the weight 0.5 and region 2 the weight 2.0. An input of
    // 15 then gives 15 x 0.5 = 7.5 in the west and 15 x 2.0 = 30 in the east.
    const auto run = RunExample("NumberOfEntities = 1;\n" + Block());
    ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml")));

    const auto lines = ReadLines(run->dir.file("out/tw.asc"));
    // Six header lines and six grid rows. Row 1 is at index 6, hence the offset row + 5 below.
    ASSERT_EQ(lines.size(), 12u);
    for (int row = 1; row <= 6; ++row) {
        std::istringstream in(lines[static_cast<size_t>(row + 5)]);
        for (int column = 1; column <= 8; ++column) {
            double value = 0.0;
            in >> value;
            // The domain is the inner block of rows 2-5 and columns 2-7; the ring of border cells
            // around it must hold nodata.
            const bool domain = row >= 2 && row <= 5 && column >= 2 && column <= 7;
            const double expected = !domain ? -9999.0 : column <= 4 ? 7.5 : 30.0;
            EXPECT_EQ(value, expected) << "row " << row << ", column " << column;
        }
    }

    // One step (the example has no meteorological input), zones 3 (east)
    // and 7 (west).
    const auto rows = ReadLines(run->dir.file("out/tw.txt"));
    // Two heading lines, a third line that is not checked, and the row of the single step at index
    // 3.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\ttot_average");
    EXPECT_EQ(rows[1], "tw_submodel:RegionalSuperposition");
    // Columns 2-4 and 5-7 have 12 domain cells each, so both zones count alike in the average: (30
    // + 7.5) / 2 = 18.75.
    EXPECT_NE(rows[3].find("\t30.0000\t7.5000\t18.7500"), std::string::npos) << rows[3];
}

// Faulty entities end the start-up with their code and entry.
TEST(SuperpositionRun, FaultyEntitiesStopTheStartUp)
{
    struct Case {
        std::string name;
        std::string entities;
        int status;
        int level;
        std::string message;
    };
    const std::string head = "\nerror reading regions in RegionalSuperposition entity: tw, inputgrid temperature";
    // The status shows which part of an entity failed: 133 for the count line, the braces or a
    // key, 134 for the region list and 135 for the weight list. A value that is no number gets the
    // status of its list, so "two" among the regions ends with 134 and "nan" among the weights
    // with 135.
    const Case cases[] = {
        {"regions 2 1", "NumberOfEntities = 1;\n" + Block("2 1"), 134, 0,
         head + "\nregion on position 1 in the region list should have value 1\nbut was read as 2"
                "\nAll regions must be listet in ascending order here\n"
                "regardless of their actual weight for this superposition instance\n"},
        {"one weight", "NumberOfEntities = 1;\n" + Block("1 2", "1"), 135, 0,
         "\nerror reading weights for regions in RegionalSuperposition entity: tw, inputgrid temperature"
         "\nThe number of regions (2) does not equal the number of weights (1)\n"},
        {"no count line", Block(), 133, 0,
         "could not read \"NumberOfEntities\" keyword in section [RegionalSuperposition]\n\n"},
        {"count not whole", "NumberOfEntities = 1.5;\n" + Block(), 133, 0,
         "error in control file basin.ctl.intern, [RegionalSuperposition]: \"NumberOfEntities\" is 1.5; it must be "
         "a whole number in [-2147483648, 2147483647]"},
        {"a region that is no number", "NumberOfEntities = 1;\n" + Block("1 two"), 134, 0,
         "error in control file basin.ctl.intern, [RegionalSuperposition], entity tw, inputgrid temperature: "
         "\"regions\" is two; it must be a whole number in [-2147483648, 2147483647]"},
        {"a weight of nan", "NumberOfEntities = 1;\n" + Block("1 2", "0.5 nan"), 135, 0,
         "error in control file basin.ctl.intern, [RegionalSuperposition], entity tw, inputgrid temperature: "
         "\"weights\" is nan; it must be a finite number"},
        {"no closing brace", "NumberOfEntities = 1;\n" + Block("1 2", "0.5 2.0", "outputgrid = tw.asc;\n"), 133, 0,
         "entity block tw in section [RegionalSuperposition] has no closing \"}\""},
        {"no statcode",
         "NumberOfEntities = 1;\n" + Block("1 2", "0.5 2.0", "outputgrid = tw.asc; writecode = 1; outputtable = "
                                                             "tw.txt;\n}\n"),
         133, 0, "key \"statcode\" missing in entity tw of section [RegionalSuperposition]"},
    };
    for (const Case& c : cases) {
        // Each case gets a new basin directory, so neither the log nor the output of an earlier
        // case can satisfy its checks.
        const auto run = RunExample(c.entities);
        EXPECT_EQ(run->result.exitStatus, c.status) << c.name << "\n" << run->result.out;
        EXPECT_TRUE(run->Logged(c.level, c.message)) << c.name << "\n" << run->result.out;
        // The log holds two entries at level 0, the cause and this closing one, and the closing
        // one must name the same code as the exit status.
        EXPECT_TRUE(run->Logged(0, "Program aborted with exit code " + std::to_string(c.status))) << c.name;
        // The log has to be complete XML even though the program stopped during the start-up.
        EXPECT_TRUE(testsupport::XmlWellFormed(run->dir.file("Orvan_Diag.xml"))) << c.name;
    }
}

}  // namespace

}  // namespace regsuper_run_test
