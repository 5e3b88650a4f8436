// The saturated variant of the fixture uz-profile for program runs: the
// table at the ground ("readgrid" 2 with "groundwater_distance" 0), every
// layer at theta_s 0.43, the evapotranspiration inputs 0 and not written:
// no water moves. Ten daily steps of 2001.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"
#include "tests/unsatzone/uz_run_support.h"

namespace uzruns {

// Prepares a throwaway run folder from the fixture files, runs the model program there and reads
// back what it wrote. The constructor fills the folder and loads the control file into the string
// `control`, which ControlPoint and HeatTransfer then edit in memory. Run writes that text to disk
// and starts the program, so edits made after it have no effect on that run. Out, Temperatures and
// OutFiles look into out/ and have results to read only once Run has returned.
struct SaturatedRun : testsupport::ModelRun {
    std::string control;
    std::string threads = "2";

    SaturatedRun()
    {
        // The walk is not recursive and copy_file handles files only, so the fixture folder has to
        // stay flat.
        for (const auto& file : std::filesystem::directory_iterator(uzprofile::FixtureFolder())) {
            std::filesystem::copy_file(file.path(), dir.path() / file.path().filename());
        }
        std::filesystem::create_directory(dir.path() / "out");
        control = testsupport::ReadFile(dir.path() / "basin.ctl");
        control = uzprofile::Replace(control, "0       readgrid", "2       readgrid");
        for (const char* name : {"pot_transpiration0", "pot_transpiration1", "real_transpiration0",
                                 "real_transpiration1", "SurfaceEvaporationResistance", "potential_evaporation",
                                 "real_evaporation"}) {
            control = uzprofile::Replace(control, std::string(name) + ".asc " + name + " 0 0\n2\n",
                              std::string(name) + ".asc " + name + " 0 0\n0\n");
        }
        // Separate from the loop because this entry ends in 0.2, not 0, and the loop's pattern
        // would not match it.
        control = uzprofile::Replace(control, "albedo.asc albedo 0 0.2\n2\n", "albedo.asc albedo 0 0.2\n0\n");
        testsupport::WriteFile(dir.path() / "gwstand.grd", uzprofile::BasinGrid([](int, int) { return 0.0; }));
    }
    void ControlPoint(int row, int column)
    {
        // The pattern is the fixture's own entry, file names included. The replacement renames
        // files, so a second call no longer finds it.
        control = uzprofile::Replace(control, "0 0     control point row and column\nqbottom.txt\ntheta.txt\nhhyd.txt\n"
                                   "otherdata.txt\netrdetail.txt\ninterflow.txt\n",
                          std::to_string(row) + " " + std::to_string(column) +
                              "     control point row and column\nqb.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\n"
                              "inter.txt\n");
    }
    void Run(const std::vector<std::string>& options = {})
    {
        testsupport::WriteFile(dir.path() / "basin.ctl", control);
        // A named object, so the setting lasts until Run returns and the child process inherits
        // it.
        const ScopedEnvironment threadCount("OMP_NUM_THREADS", threads);
        std::vector<std::string> args = options;
        args.push_back("basin.ctl");
        result = testsupport::RunProcess(testsupport::ProgramPath("orvanvzo64"), args, dir.path(), {}, 600);
        messages = testsupport::DiagMessageLines(dir.path() / "Orvan_Diag.xml");
    }
    std::filesystem::path Out(const std::string& name) const { return dir.path() / "out" / name; }

    // "[heat_transfer]" on with `method` and its defaults, the temperature
    // stack written every step (double grids, "temp_<date>.000"), and a
    // station "temperature" of `celsius` on every day.
    void HeatTransfer(int method, double celsius)
    {
        std::string section = uzheat::HeatTransferSection(method, "2001", 2);
        // The marker is put back behind the new section, so a second call would insert the section
        // twice.
        control = uzprofile::Replace(control, "[SurfaceRoutingModel]", section + "[SurfaceRoutingModel]");
        // Temperatures reads the stack as binary values and relies on this switch.
        control = uzprofile::Replace(control, "DefaultOutputDirectory = out/\n",
                                     "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n");
        std::string station = "temperature\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nstation\n";
        // One day more than the ten daily steps, so the station data reach past the end of the
        // run.
        for (int day = 1; day <= 11; ++day) {
            char line[64];
            std::snprintf(line, sizeof line, "2001 01 %02d 00 %.1f\n", day, celsius);
            station += line;
        }
        testsupport::WriteFile(dir.path() / "temperature.txt", station);
    }
    // Levels 0..6 of cell (row, column) of the temperature stack of day d.
    std::vector<double> Temperatures(int day, int row, int column) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "temp_200101%02d.000", day);
        const std::vector<double> stack = BinaryValues(Out(name));
        // Cells lie row by row, 8 to a row, each with its 7 levels together; row and column count
        // from 1. Row 2, column 3 gives (1 * 8 + 2) * 7 = 70, so values 70 to 76.
        const size_t base = static_cast<size_t>(((row - 1) * 8 + column - 1) * 7);
        // A stack too short for the cell gives an empty vector, so callers check the size before
        // indexing.
        if (stack.size() < base + 7) return {};
        return std::vector<double>(stack.begin() + static_cast<std::ptrdiff_t>(base),
                                   stack.begin() + static_cast<std::ptrdiff_t>(base + 7));
    }
    // The files of out/ whose names end in `extension`, sorted.
    std::vector<std::string> OutFiles(const std::string& extension) const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path() / "out")) {
            const std::string name = e.path().filename().string();
            if (name.size() > extension.size() && name.ends_with(extension)) names.push_back(name);
        }
        // Directory iteration has no specified order; sorting makes lists from two runs
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace uzruns
