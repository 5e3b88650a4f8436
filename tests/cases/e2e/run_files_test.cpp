// End-to-end: no output of a run may be written over a file the run reads or
// writes. The example valleys run once in full (with an inflow file, an
// abstraction's series, observed discharges, a lake, data assimilation of a
// grid and of the lake's level, two tracers and the water account); then
// every file that run read or wrote is tried as the special output's file
// name, and the names a control file chooses freely (statistics, reservoir
// and abstraction files) are put over files of other modules. Each try
// stops at the start-up with 1010, the FATAL entry of the diagnostics file
// naming both uses, and the file keeps its bytes and its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace run_files_test {

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;

constexpr int kRefused = err::kOutputOverwritesInput % 256;

// A channel of the routing descriptions.
const std::string kChannel =
    "(k_main = 2, k_flood = 4, b_main = 5, b_flood = 50, depth = 1, n_main = 30, n_flood = 20, slope = 0.01, "
    "length = 2000, area = 1)";

// Hourly rows of the first two days of May 2001: the date, then `values`.
std::string HourlyRows(const std::string& head, const std::string& values)
{
    std::string text = head + "\n";
    for (int day = 1; day <= 2; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            text += "2001 5 " + std::to_string(day) + " " + std::to_string(hour) + " " + values + "\n";
        }
    }
    return text;
}

// The complete valley's routing with an inflow file and an abstraction's
// series, and data assimilation of the solid snow (a list and its grid) and
// of the lake's level.
void AddRoutingAndAssimilationFiles(ProgramRun& run)
{
    run.Write("in1.txt", HourlyRows("YY MM DD HH Q c1 c2", "0.1 0 0"));
    run.Write("abin.txt", HourlyRows("YY MM DD HH Q", "0.01"));
    run.Edit("\nSP 1 (", "\nZL 1 = extern in1.txt 1 5 " + kChannel +
                             "\nAL 2 = from_file input_file = abin.txt column = 1 output = ab2.txt\nSP 1 (");
    // 80 mm of solid snow on every cell of the zone grid.
    run.WriteBasinGrid("obs80.asc", "80");
    run.Write("swe.lst", "observed solid snow\nYYYY MM DD HH 500\nYYYY MM DD HH 600000\nYYYY MM DD HH 5200000\n"
                         "YYYY MM DD HH map\n2001 5 1 3 obs80.asc\n");
    run.Write("lake1.txt", "observed level of lake 1\nYY MM DD HH 1\nYY MM DD HH 600000\nYY MM DD HH 5200000\n"
                           "YY MM DD HH lake\n2001 5 1 6 754.0\n");
    run.control += "[data_assimilation]\n1       flow control parameter\n60      time interval\n2\n"
                   "grid {\n  grid-ID = snowstorage_solid;\n  listfilename = swe.lst;\n}\n"
                   "reservoir {\n  lake-ID = 1;\n  AverageWaterTable = 0;\n  listfilename = lake1.txt;\n}\n";
}

struct Valley {
    const char* name;
    const char* program;
    const char* controlFile;
    const char* outputFolder;  // the special output's file names are relative to it
    std::vector<std::string> options;
    std::string entity;                 // a grid the special output samples
    std::set<std::string> otherFiles;   // files of the example another control file uses
    std::set<std::string> startUpFiles; // files the start-up itself writes before any check
    bool routingFiles = false;          // AddRoutingAndAssimilationFiles
};

const std::vector<Valley>& Valleys()
{
    static const std::vector<Valley> valleys = {
        {"the complete valley", "orvanvzo64", "basin.ctl", "out",
         {"--complete", "--lake", "--irrigation", "--two-tracers", "--days", "1"}, "soil_types",
         {"basin_topmodel.ctl", "first_step.ctl", "topmodel_flow.asc", "topmodel_soil.asc", "topmodel_topo.asc"},
         {"basin.ctl", "basin.ctl.intern", "Orvan_Diag.xml", "modell_0.log"}, true},
        {"the valley with TOPMODEL", "orvanvco64", "basin_topmodel.ctl", "out_topmodel", {"--valley", "--days", "1"},
         "topographic_faktor", {"basin.ctl"},
         {"basin_topmodel.ctl", "basin_topmodel.ctl.intern", "Orvan_Diag.xml", "modell.log", "modell_0.log"}},
    };
    return valleys;
}

// The valley made and run once in full: every output is there.
void MakeAndRun(ProgramRun& run, const Valley& valley)
{
    run.program = valley.program;
    run.controlFile = valley.controlFile;
    run.MakeExample(valley.options);
    if (valley.routingFiles) AddRoutingAndAssimilationFiles(run);
    run.Run();
    ASSERT_EQ(run.result.exitStatus, 0) << valley.name << ": " << run.FirstFatal();
}

std::string SpecialOutput(const std::string& fileName, const std::string& entity)
{
    return "[special_output]\n1       flow control parameter\n60      time interval\nnumfiles = 1;\n{ filename = " +
           fileName + "; header = h;\n  entity { ID = " + entity +
           "; Symbol = s; Xcoords = 601050; Ycoords = 5201050; }\n}\n";
}

// Every file of the folder, relative to it.
std::vector<std::string> FilesOf(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A text as the diagnostics file holds it (XML escapes).
std::string InDiagnostics(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            default: out += c;
        }
    }
    return out;
}

// The grids the settings derive (slopes, cell sizes, weights) are written
// while the start-up reads its grids, before the check: their names are
// refused, their files written again.
bool DerivedAtTheStartUp(const std::string& file) { return file.find(".intern.") != std::string::npos; }

struct Kept {
    std::string bytes;
    fs::file_time_type time;
};

Kept KeptOf(const fs::path& path) { return {testsupport::ReadFile(path), fs::last_write_time(path)}; }

void ExpectKept(const fs::path& path, const Kept& before)
{
    EXPECT_EQ(testsupport::ReadFile(path), before.bytes) << path;
    EXPECT_EQ(fs::last_write_time(path), before.time) << path;
}

}  // namespace

// Every file a run read or wrote, as the special output's file: refused at
// the start-up naming the block and what the file is, the file untouched.
TEST(RunFiles, NoFileOfTheRunIsTheSpecialOutputsFile)
{
    for (const Valley& valley : Valleys()) {
        SCOPED_TRACE(valley.name);
        ProgramRun run;
        MakeAndRun(run, valley);
        if (HasFatalFailure()) return;
        const std::string control = run.control;
        const std::vector<std::string> files = FilesOf(run.dir.path());
        ASSERT_GT(files.size(), 50u);
        for (const std::string& file : files) {
            if (valley.otherFiles.contains(file)) continue;
            SCOPED_TRACE(file);
            const fs::path path = run.Path(file);
            const Kept before = KeptOf(path);
            run.control = control + SpecialOutput("../" + file, valley.entity);
            run.Run();
            EXPECT_EQ(run.result.exitStatus, kRefused) << run.FirstFatal();
            EXPECT_NE(run.FirstFatal().find(InDiagnostics("Error in section [special_output]: block 1 (filename = ../" +
                                                          file + ";): the output file " + valley.outputFolder +
                                                          "/../" + file + " would overwrite ")),
                      std::string::npos)
                << run.FirstFatal();
            EXPECT_NE(run.FirstFatal().find(": " + fs::weakly_canonical(path).string()), std::string::npos)
                << run.FirstFatal();
            if (!valley.startUpFiles.contains(file) && !DerivedAtTheStartUp(file)) ExpectKept(path, before);
        }
    }
}

// Names a control file chooses freely, put over a file of another module.
TEST(RunFiles, NoOutputNameOfAModuleIsAnotherModulesFile)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::string file;     // the file the output would overwrite
        std::string message;  // part of the FATAL entry
    };
    const std::vector<Case> cases = {
        {"the routed discharge over the observed discharges", "qrouted.txt 2001", "../obs.txt 2001", "obs.txt",
         "routed discharge [ m3 per sec ] _submodel:routing_model out/../obs.txt would overwrite the observed "
         "discharges of the routing: "},
        {"the total runoff over a station file", "qg.stat 2001", "../precipitation.txt 2001", "precipitation.txt",
         "out/../precipitation.txt would overwrite the meteorological input file: "},
        {"the total runoff over an observed grid", "qg.stat 2001", "../obs80.asc 2001", "obs80.asc",
         "out/../obs80.asc would overwrite an observed grid of the data assimilation's grid rule for "
         "snowstorage_solid: "},
        {"the reservoir's file over the observed levels", "file = res1.txt", "file = ../lake1.txt", "lake1.txt",
         "the output file of reservoir 1 out/../lake1.txt would overwrite the observed levels of the data "
         "assimilation's rule for reservoir 1: "},
        {"an abstraction's file over an inflow file", "extern ab1.txt", "extern ../in1.txt", "in1.txt",
         "the output file of abstraction 1 out/../in1.txt would overwrite the inflow file of inflow 1: "},
        {"an abstraction's file over another's series", "output = ab2.txt", "output = ../abin.txt", "abin.txt",
         "the output file of abstraction 2 out/../abin.txt would overwrite the input file of abstraction 2: "},
        {"an abstraction's file over the rivers' tracer mass", "extern ab1.txt", "extern t_onerouti_mass.txt",
         "out/t_onerouti_mass.txt",
         "the output file of abstraction 1 out/t_onerouti_mass.txt would overwrite the mass file of tracer 1 in "
         "the rivers: "},
        {"the reservoir's file over the water account", "file = res1.txt", "file = water_account.txt",
         "out/water_account.txt",
         "would overwrite the output file of reservoir 1: "},
        {"a statistics file over a dated grid", "qg.stat 2001", "irrig_20010501.0300 2001",
         "out/irrig_20010501.0300", "would overwrite the dated outputs of grid "},
    };
    const Valley& valley = Valleys().front();
    ProgramRun run;
    MakeAndRun(run, valley);
    if (HasFatalFailure()) return;
    const std::string control = run.control;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Kept before = KeptOf(run.Path(c.file));
        run.control = control;
        run.Edit(c.from, c.to);
        run.Run();
        EXPECT_EQ(run.result.exitStatus, kRefused) << run.FirstFatal();
        EXPECT_NE(run.FirstFatal().find(InDiagnostics(c.message)), std::string::npos) << run.FirstFatal();
        ExpectKept(run.Path(c.file), before);
    }
}

}  // namespace run_files_test
