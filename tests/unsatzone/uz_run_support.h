// Helpers of the soil-water model's program-run tests: the variants of the
// fixture uz-profile (tests/unsatzone/uz_profile.h) that several tests run,
// as edits of a testsupport::ProgramRun, daily station files, and the
// levels of a cell in the binary double grids and stacks the runs write.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace uzruns {

using testsupport::ProgramRun;

// The values of a binary double grid or stack after its header.
inline std::vector<double> BinaryValues(const std::filesystem::path& path) { return testsupport::BinaryDoubles(path); }

// Grids and stacks of out/ written in double precision.
void WriteDoubleGrids(ProgramRun& run);

// The seven evapotranspiration inputs and the albedo (variable grids of
// the fixture) not written.
void WithoutEvapotranspirationOutput(ProgramRun& run);

// The saturated variant of the fixture: the table at the ground
// ("readgrid" 2 with "groundwater_distance" 0), every layer at theta_s
// 0.43, the evapotranspiration inputs 0 and not written: no water moves.
// Ten daily steps of 2001, two threads.
void Saturate(ProgramRun& run);

// The control point (row, column) with the files qb.txt, theta.txt,
// hhyd.txt, other.txt, etr.txt and inter.txt.
void ControlPoint(ProgramRun& run, int row, int column);

// "[heat_transfer]" on with `method` and its defaults, the temperature
// stack written every step (double grids, "temp_<date>.000"), and a
// station "temperature" of `celsius` on every day.
void HeatTransferAt(ProgramRun& run, int method, double celsius);

// A station file of the fixture's one station: `days` daily values from
// 1 January 2001 (value(1) the first), written with `decimals` decimals.
std::string DailyStation(const std::string& name, int days, const std::function<double(int day)>& value,
                         int decimals = 1);

// The `levels` values of cell (row, column) of a grid (levels 1) or stack of
// the 8 x 6 basin; empty when the values are too few.
std::vector<double> CellLevels(const std::vector<double>& values, int row, int column, int levels);

// Levels 0..6 of cell (row, column) of the temperature stack of day d of
// January 2001 (HeatTransferAt).
std::vector<double> Temperatures(const ProgramRun& run, int day, int row, int column);

}  // namespace uzruns
