// make_example_basin: writers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "examples/make_example_basin/basin.h"

namespace examplebasin {

namespace {

// Every control file the generator writes keeps the model's water account
// (out/water_account.txt): "WriteWaterAccount = 1" after the output
// directory of "[output_interval]".
std::string WithWaterAccount(const std::string& control)
{
    // The leading newline ties the match to the start of a line, so the key is not found in the
    // middle of another line, nor on the very first line of the text.
    constexpr std::string_view kDirectory = "\nDefaultOutputDirectory = ";
    const std::size_t at = control.find(kDirectory);
    // A control text that mentions WriteWaterAccount anywhere, whatever its value, comes back
    // unchanged, so the entry is never doubled.
    if (at == std::string::npos || control.find("WriteWaterAccount") != std::string::npos) return control;
    // The search starts at at + 1 because `at` is itself a newline; starting at `at` would find
    // that one and put the entry before the directory line.
    const std::size_t end = control.find('\n', at + 1);
    if (end == std::string::npos) return control;
    // The first part keeps the newline that ends the directory line: "\nDefaultOutputDirectory =
    // out\nX" becomes "\nDefaultOutputDirectory = out\nWriteWaterAccount = 1\nX".
    return control.substr(0, end + 1) + "WriteWaterAccount = 1\n" + control.substr(end + 1);
}

}  // namespace

// Replaces the file at `path` and reports a failure on stderr itself, so callers only pass the
// result on. The extension alone decides whether the text goes through WithWaterAccount. The
// folder must exist, since opening a stream creates no directories.
bool Write(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps each "\n" as one byte on every platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << (path.extension() == ".ctl" ? WithWaterAccount(text) : text);
    // Closing flushes the buffer, so the test below also sees a write that fails only then; a
    // failed open has set the same state.
    file.close();
    if (!file) {
        std::cerr << "make_example_basin: cannot write " << path.string() << "\n";
        return false;
    }
    return true;
}

// Writes the files in one && chain: the first failure ends it, the files before it stay on disk,
// and later ones are not tried. `soils` adds soil.asc, `whole` adds icefirn.asc, `daily` chooses
// daily rows, and `rain` scales the precipitation alone.
bool WriteValley(const std::filesystem::path& folder, const std::string& control, const ValleyShape& shape,
                 const ValleyWeather& weather, bool soils, bool whole, bool daily, double rain)
{
    using inputname::kPrecipitation;
    using inputname::kTemperature;
    using inputname::kGlobalRadiation;
    using inputname::kWindSpeed;
    using inputname::kAirHumidity;
    // Binds `shape` to a plain function of shape, row and column, as Grid calls back with row and
    // column only.
    const auto grid = [&](double (*value)(const ValleyShape&, int, int)) {
        return shape.Grid([&](int row, int column) { return value(shape, row, column); });
    };
    // Daily rows: the day's precipitation and radiation summed [mm, Wh/m2
    // per day], the other inputs its mean.
    const DailyValue mean = daily ? DailyValue::mean : DailyValue::none;
    // A steady 100 over a day gives 2400 as a sum and 100 as a mean, so humidity, wind and
    // temperature must take the mean to keep their units. Without `daily` both are none and the
    // rows stay hourly.
    const DailyValue sum = daily ? DailyValue::sum : DailyValue::none;
    const auto stations = [&](const char* title, StationSeries value, DailyValue how, double factor = 1.0) {
        return ValleyStationFile(shape, title, value, how, factor);
    };
    return Write(folder / "zone.asc", shape.Grid([&](int row, int column) { return shape.Zone(row, column); })) &&
           Write(folder / "dem.asc", shape.Grid([&](int row, int column) { return shape.Elevation(row, column); })) &&
           Write(folder / "landuse.asc", grid(ValleyLanduse)) && Write(folder / "albedo.asc", grid(ValleyAlbedo)) &&
           (!soils || Write(folder / "soil.asc", grid(ValleySoil))) &&
           (!whole || Write(folder / "icefirn.asc", grid(ValleyIceFirn))) && Write(folder / "basin.ctl", control) &&
           Write(folder / (std::string(kTemperature) + ".txt"),
                 stations("valley temperature [deg C]", weather.temperature, mean)) &&
           Write(folder / (std::string(kPrecipitation) + ".txt"),
                 stations(daily ? "valley precipitation [mm/d]" : "valley precipitation [mm/h]", weather.precipitation,
                          sum, rain)) &&
           Write(folder / (std::string(kAirHumidity) + ".txt"),
                 stations("valley relative humidity [%]", weather.humidity, mean)) &&
           Write(folder / (std::string(kWindSpeed) + ".txt"),
                 stations("valley wind speed [m/s]", weather.wind, mean)) &&
           Write(folder / (std::string(kGlobalRadiation) + ".txt"),
                 stations(daily ? "valley global radiation [Wh/m2 per day]" : "valley global radiation [W/m2]",
                          weather.radiation, sum));
}

// Each StripGrid list gives the five cells of the strip in order. Zone, elevation, soil and land
// use are uniform; the station file holds two hourly rows, 12.0 and then 0.0.
bool WriteTopmodelStrip(const std::filesystem::path& folder, const std::string& control)
{
    return Write(folder / "zone.asc", StripGrid({1, 1, 1, 1, 1})) &&
           Write(folder / "dem.asc", StripGrid({500, 500, 500, 500, 500})) &&
           Write(folder / "subbasins.asc", StripGrid(kStripSubbasins)) &&
           Write(folder / "soil.asc", StripGrid({1, 1, 1, 1, 1})) &&
           Write(folder / "landuse.asc", StripGrid({1, 1, 1, 1, 1})) &&
           Write(folder / "topo.asc", StripGrid(kStripTopographicIndex)) && Write(folder / "basin.ctl", control) &&
           Write(folder / (std::string(inputname::kPrecipitation) + ".txt"), StripStationFile());
}

bool WriteLakeGrids(const std::filesystem::path& folder, const ValleyShape& shape)
{
    // One level serves the whole lake: a pond depth of top minus elevation puts every lake cell's
    // brim at the same height. With a top of 705 m, a cell at 702 m gets 3 and one at 704 m gets
    // 1.
    const double top = LakeTop(shape);
    return Write(folder / "lake.asc", shape.Grid([&](int row, int column) {
               return InLakeBlock(shape, row, column) ? 1.0 : kNodata;
           })) &&
           Write(folder / "maxpond.asc", shape.Grid([&](int row, int column) {
               // Valley cells outside the lake get 0.05 here, whereas lake.asc holds nodata for
               // them.
               if (!shape.Contains(row, column)) return kNodata;
               return InLakeBlock(shape, row, column) ? top - shape.Elevation(row, column) : 0.05;
           }));
}

// The river, surface storage and aquifer grids of --complete and the
// observed discharge.
bool WriteCompleteGrids(const std::filesystem::path& folder, const ValleyShape& shape, bool daily)
{
    const auto grid = [&](double (*value)(const ValleyShape&, int, int)) {
        return shape.Grid([&](int row, int column) { return value(shape, row, column); });
    };
    // One value on every valley cell and nodata outside, for grids that do not vary in space.
    const auto constant = [&](double value) {
        return shape.Grid([&](int row, int column) { return shape.Contains(row, column) ? value : kNodata; });
    };
    // flow.asc is written for daily runs only; `daily` also turns obs.txt into one mean per day.
    if (!Write(folder / "river_depth.asc", grid(ValleyRiverDepth)) ||
        !Write(folder / "river_width.asc", grid(ValleyRiverWidth)) || !Write(folder / "surfstor.grd", constant(0.0)) ||
        !Write(folder / "obs.txt", ObservedDischargeFile(daily)) ||
        (daily && !Write(folder / "flow.asc", grid(ValleyDailyFlowTime)))) {
        return false;
    }
    // The file names come from the list itself, so a new entry in AquiferGrids needs no change
    // here.
    for (const AquiferGrid& g : AquiferGrids()) {
        if (!Write(folder / (g.name + ".asc"), constant(g.value))) return false;
    }
    return true;
}

// basin_topmodel.ctl and its grids, and the folder of its output.
bool WriteTopmodelValley(const std::filesystem::path& folder, int days, const ValleyShape& shape, int startDay,
                         const std::string& state, bool daily)
{
    const auto grid = [&](double (*value)(const ValleyShape&, int, int)) {
        return shape.Grid([&](int row, int column) { return value(shape, row, column); });
    };
    std::error_code error;
    // A folder that already exists is no error, so the generator can run again over its own
    // output.
    std::filesystem::create_directories(folder / "out_topmodel", error);
    // The soil moisture grid is written only for a start after day 0.
    if (!error && startDay > 0 && !Write(folder / kTopmodelMoistureFile, grid(ValleyAvailableSoilMoisture))) return false;
    // The topmodel_ prefix keeps these grids apart from the soil.asc and flow.asc that WriteValley
    // and WriteCompleteGrids write, so both sets can share a folder.
    return !error && Write(folder / "basin_topmodel.ctl", TopmodelValleyControl(days, shape, startDay, state, daily)) &&
           Write(folder / "topmodel_soil.asc", grid(ValleySoil)) &&
           Write(folder / "topmodel_topo.asc", grid(ValleyTopographicIndex)) &&
           Write(folder / "topmodel_flow.asc", grid(ValleyFlowTime));
}

// A run reads its input grids through its InitialStateDirectory too: the
// valley's grids (every .asc of `folder`) are also written into the state
// folder.
bool WriteInputsIntoState(const std::filesystem::path& folder, const std::string& state)
{
    // An absolute `state` replaces `folder` in the join; a relative one lies below it. The target
    // folder must exist, as copy_file does not create it.
    const std::filesystem::path target = (folder / state).lexically_normal();
    std::error_code error;
    // Copies what is on disk at this moment, so the grids must be written first. The iterator does
    // not descend into subfolders.
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
        if (!file.is_regular_file() || file.path().extension() != ".asc") continue;
        std::filesystem::copy_file(file.path(), target / file.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        // Tested after every copy, because the next call reuses `error` and would clear it.
        if (error) {
            std::cerr << "make_example_basin: cannot write " << (target / file.path().filename()).string() << ": "
                      << error.message() << "\n";
            return false;
        }
    }
    // A failed copy has returned above, so an error here means that the folder could not be opened
    // and the loop never ran.
    if (error) std::cerr << "make_example_basin: cannot read " << folder.string() << ": " << error.message() << "\n";
    return !error;
}

}  // namespace examplebasin
