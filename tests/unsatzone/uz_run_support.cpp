/*
 * Turns the fixture into the variants the run tests share, by replacing exact pieces of its
 * control file and writing input files before the program is started. Each edit looks for the
 * fixture's own wording, spaces included, so a change there has to be repeated here. Saturate and
 * HeatTransferAt already apply one of the smaller edits, whose search text is changed afterwards.
 * The last functions pick one cell's levels out of the values written.
 */
#include "tests/unsatzone/uz_run_support.h"

#include <cstdio>

#include "tests/unsatzone/heat_section.h"
#include "tests/unsatzone/uz_profile.h"

namespace uzruns {

void WriteDoubleGrids(ProgramRun& run)
{
    run.Edit("DefaultOutputDirectory = out/\n", "DefaultOutputDirectory = out/\nWriteDoubleGrids = 1\n");
}

void WithoutEvapotranspirationOutput(ProgramRun& run)
{
    for (const char* name : {"pot_transpiration0", "pot_transpiration1", "real_transpiration0", "real_transpiration1",
                             "SurfaceEvaporationResistance", "potential_evaporation", "real_evaporation"}) {
        run.Edit(std::string(name) + ".asc " + name + " 0 0\n2\n", std::string(name) + ".asc " + name + " 0 0\n0\n");
    }
    // Stands apart from the loop because its entry ends in 0.2, not 0.
    run.Edit("albedo.asc albedo 0 0.2\n2\n", "albedo.asc albedo 0 0.2\n0\n");
}

void Saturate(ProgramRun& run)
{
    run.threads = "2";
    run.Edit("0       readgrid", "2       readgrid");
    WithoutEvapotranspirationOutput(run);
    run.Write("gwstand.grd", uzprofile::BasinGrid([](int, int) { return 0.0; }));
}

void ControlPoint(ProgramRun& run, int row, int column)
{
    run.Edit("0 0     control point row and column\nqbottom.txt\ntheta.txt\nhhyd.txt\notherdata.txt\netrdetail.txt\n"
             "interflow.txt\n",
             std::to_string(row) + " " + std::to_string(column) +
                 "     control point row and column\nqb.txt\ntheta.txt\nhhyd.txt\nother.txt\netr.txt\ninter.txt\n");
}

void HeatTransferAt(ProgramRun& run, int method, double celsius)
{
    run.Edit("[SurfaceRoutingModel]", uzheat::HeatTransferSection(method, "2001", 2) + "[SurfaceRoutingModel]");
    WriteDoubleGrids(run);
    // Eleven values cover the ten daily steps and one day beyond.
    run.Write("temperature.txt", DailyStation("temperature", 11, [&](int) { return celsius; }));
}

std::string DailyStation(const std::string& name, int days, const std::function<double(int day)>& value, int decimals)
{
    std::string text = name + "\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\nYYYY MM DD HH 5500300\nstation\n";
    // Month lengths of a common year: right from the start in 2001 up to 28 February 2004.
    const int monthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = 2001;
    int month = 1;
    int dayOfMonth = 1;
    for (int day = 1; day <= days; ++day) {
        char line[64];
        std::snprintf(line, sizeof line, "%d %02d %02d 00 %.*f\n", year, month, dayOfMonth, decimals, value(day));
        text += line;
        // The date moves on after the line is written: day 31 is 31 January, then 32 exceeds 31
        // and day 32 becomes 1 February; day 366 is 1 January 2002.
        if (++dayOfMonth > monthLength[month - 1]) {
            dayOfMonth = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    return text;
}

std::vector<double> CellLevels(const std::vector<double>& values, int row, int column, int levels)
{
    // Cell (3, 3) with seven levels starts at (2 x 8 + 2) x 7 = 126 and takes 126 to 132.
    const size_t base = static_cast<size_t>(((row - 1) * 8 + column - 1) * levels);
    if (values.size() < base + static_cast<size_t>(levels)) return {};
    return std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(base),
                               values.begin() + static_cast<std::ptrdiff_t>(base + static_cast<size_t>(levels)));
}

std::vector<double> Temperatures(const ProgramRun& run, int day, int row, int column)
{
    char name[32];
    std::snprintf(name, sizeof name, "temp_200101%02d.000", day);
    return CellLevels(run.OutValues(name), row, column, 7);
}

}  // namespace uzruns
