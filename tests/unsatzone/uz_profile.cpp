/*
 * Writes basin grids and stacks as text and runs settings and soil-water model in the test's own
 * process on a copy of the fixture. The constructor copies the files and loads the control file
 * into a string, which a test may edit until Build writes it back. Build then steps the settings
 * to their end and hands their result to the model. Both work on the one grid table, where Grid
 * and Stack look up arrays by name afterwards.
 */
#include "tests/unsatzone/uz_profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "tests/support/program_run.h"

namespace uzprofile {

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    return testsupport::ReplaceFirst(std::move(text), from, to);
}

namespace {

const char* kHeader = "ncols 8\nnrows 6\nxllcorner 3500000\nyllcorner 5500000\ncellsize 100\nNODATA_value -9999\n";

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace

std::string BasinGrid(const std::function<double(int, int)>& value)
{
    std::string text = kHeader;
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) text += Number(value(row, column)) + (column < 8 ? " " : "\n");
    }
    return text;
}

// The header gives the highest level, not their number: with highest 6 each cell has seven values,
// one per line. The level runs fastest, then the column, then the row.
std::string BasinStack(int highest, const std::function<double(int, int, int)>& value)
{
    std::string text = "stack_ncols\t8\nnrows\t6\nxll\t3500000\nyll\t5500000\ncs\t100\nnodata\t-9999\ncnt\t0\n"
                       "min\t0\nmax\t0\nsum\t0\naverage\t0\nnumlevels\t" +
                       std::to_string(highest) + "\n";
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            for (int level = 0; level <= highest; ++level) text += Number(value(row, column, level)) + "\n";
        }
    }
    return text;
}

UzProfile::UzProfile()
{
    for (const auto& file : std::filesystem::directory_iterator(FixtureFolder())) {
        std::filesystem::copy_file(file.path(), dir.path() / file.path().filename());
    }
    std::filesystem::create_directory(dir.path() / "out");
    control = testsupport::ReadFile(dir.path() / "basin.ctl");
}

int UzProfile::Build(UnsatzonStartup startup) { return Build(startup, {}); }

// Success is -1, not 0. A non-zero code of the settings constructor is returned at once, and an
// error thrown while stepping also fails the test. The adjust function works on the copy in
// common, so it has to run before the model is built from it.
int UzProfile::Build(UnsatzonStartup startup, const std::function<void(ModelSettings&)>& adjust)
{
    Write("basin.ctl", control);
    int code = 0;
    settings = std::make_unique<defaultini>(code, log, "basin.ctl", registry.data(), kStatisticsRegistryCapacity, 2,
                                            &table);
    if (code != 0) return code;
    const int settingsCode = settingstest::ErrorCodeOf([&] {
        bool done = false;
        while (!done) settings->InitStep(done);
    });
    if (settingsCode != -1) {
        ADD_FAILURE() << "the settings stopped with " << settingsCode;
        return settingsCode;
    }
    common = settings->GetModelSettings();
    if (adjust) adjust(common);
    return settingstest::ErrorCodeOf([&] {
        soil = std::make_unique<unsatzonmodellklasse>(common, "unsatzon_model", links, 1, startup);
    });
}

double** UzProfile::Grid(const std::string& name) const
{
    // Only an index above 0 counts as found, so 0 gives null as well.
    const int index = table.FindByGridName(name);
    return index > 0 ? table[index].data : nullptr;
}

double*** UzProfile::Stack(const std::string& name) const
{
    const int index = table.FindByGridName(name);
    return index > 0 ? table[index].stack : nullptr;
}

std::string UzProfile::ModelLog() const
{
    const auto path = dir.path() / "modell_0.log";
    return std::filesystem::exists(path) ? testsupport::ReadFile(path) : std::string();
}

}  // namespace uzprofile
