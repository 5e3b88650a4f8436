// water_balance: storages.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "examples/water_balance/balance.h"

namespace waterbalance {

GridValues ReadGridFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(kStatusFile, "cannot read ", path.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    GridValues g;
    std::string head = bytes.substr(0, 5);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "ncols") {
        std::istringstream text(bytes);
        std::string key;
        double header[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (double& value : header) {
            if (!(text >> key >> value)) Fail(kStatusFile, path.string(), ": a grid header has six lines");
        }
        g.ncols = static_cast<int>(header[0]);
        g.nrows = static_cast<int>(header[1]);
        g.nodata = header[5];
        g.rounded = true;
        for (double v = 0.0; text >> v;) g.values.push_back(v);
    } else {
        const auto read = [&](size_t width) {
            const size_t count = bytes.size() / width;
            std::vector<double> values(count);
            for (size_t i = 0; i < count; ++i) {
                if (width == 8) {
                    std::memcpy(&values[i], bytes.data() + i * 8, 8);
                } else {
                    float f = 0.0F;
                    std::memcpy(&f, bytes.data() + i * 4, 4);
                    values[i] = f;
                }
            }
            return values;
        };
        for (size_t width : {size_t{8}, size_t{4}}) {
            if (bytes.size() < 12 * width || bytes.size() % width != 0) continue;
            std::vector<double> values = read(width);
            const double cells = values[0] * values[1];
            if (values[0] < 1.0 || values[1] < 1.0 || cells + 12.0 != static_cast<double>(values.size())) continue;
            g.ncols = static_cast<int>(values[0]);
            g.nrows = static_cast<int>(values[1]);
            g.nodata = values[5];
            g.values.assign(values.begin() + 12, values.end());
            break;
        }
    }
    if (g.ncols < 1 || g.nrows < 1 || g.values.size() != static_cast<size_t>(g.ncols) * g.nrows) {
        Fail(kStatusFile, path.string(), ": not a grid of the run (", g.values.size(), " values for ", g.ncols, " x ",
             g.nrows, " cells)");
    }
    return g;
}

// [mm over each subbasin] The water on its way through the flow-time zones
// 2..maxzeit of direct runoff and interflow at the end of a step, per
// subbasin in the order of the statistics' columns, from the sections
// "[unsatzon_model_v2]" and "[SurfaceRoutingModel]" of the state file
// `path` (the water of the runoff, tracer 0). A zone holds sx, the runoff
// booked into it times the cells' weights; the outlet zone has gathered
// the weights of all the subbasin's cells (RelCellSum), and its water went
// into the linear storages in that step.
std::vector<double> FlowTimeZoneWater(const fs::path& path, size_t subbasins)
{
    std::ifstream in(path);
    if (!in) Fail(kStatusFile, "cannot read ", path.string(), ": the run did not write it");
    std::vector<double> water(subbasins, 0.0);
    const auto numbers = [](const std::string& line) {
        std::vector<double> values;
        std::istringstream text(line.substr(0, line.find('(')));
        for (double v = 0.0; text >> v;) values.push_back(v);
        return values;
    };
    bool inside = false;
    bool runoff = false;
    bool found = false;
    size_t subbasin = 0;
    double weights[2] = {0.0, 0.0};  // the outlet zone's RelCellSum: direct runoff, interflow
    int zone = 0;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') {
            inside = line.rfind("[unsatzon_model_v2]", 0) == 0 || line.rfind("[SurfaceRoutingModel]", 0) == 0;
            found = found || line.rfind("[unsatzon_model_v2]", 0) == 0;
            runoff = false;
            continue;
        }
        if (!inside) continue;
        const std::vector<double> values = numbers(line);
        if (line.find("(0=runoff, 1...9 = tracers)") != std::string::npos && !values.empty()) {
            runoff = values.front() == 0.0;
            continue;
        }
        if (!runoff) continue;
        if (line.find("(zone ") != std::string::npos && line.find(" and maxzeit)") != std::string::npos &&
            !values.empty()) {
            subbasin = static_cast<size_t>(values.front());
            if (subbasin < 1 || subbasin > subbasins) {
                Fail(kStatusFile, path.string(), ": the flow-time zones of subbasin ", subbasin, ", the statistics have ",
                     subbasins);
            }
            zone = 0;
            continue;
        }
        const bool qd = line.find("(zoneFZT_QD.") != std::string::npos;
        const bool qi = line.find("(zoneFZT_QI.") != std::string::npos;
        if ((!qd && !qi) || subbasin == 0) continue;
        if (values.size() != 5) Fail(kStatusFile, path.string(), ": cannot read \"", line, "\"");
        if (qd) ++zone;
        // n, sx, zone number, share, RelCellSum.
        double& weight = weights[qd ? 0 : 1];
        if (zone == 1) {
            weight = values[4];
            continue;
        }
        if (weight > 0.0) water[subbasin - 1] += values[1] / weight;
    }
    if (!found) Fail(kStatusFile, path.string(), " holds no section [unsatzon_model_v2]");
    return water;
}

// [-] e of a linear storage over a step; S = Q e / (1 - e).
double StorageFactor(double stepMinutes, double recessionMinutes)
{
    const double e = std::exp(-stepMinutes / recessionMinutes);
    return e / (1.0 - e);
}

double Change(const Series& s, size_t zone) { return s.At(s.values.size() - 1, zone) - s.At(0, zone); }

// The change of a glacier storage from the end of step 1 to the end: its
// outflow R = e R + (1 - e) M from an empty storage, S = R e / (1 - e).
double ReplayedGlacierChange(const Series& melt, size_t zone, double stepHours, double recessionHours)
{
    const double e = std::exp(-stepHours / recessionHours);
    double outflow = 0.0;
    double first = 0.0;
    for (size_t r = 0; r < melt.values.size(); ++r) {
        outflow = e * outflow + (1.0 - e) * melt.At(r, zone);
        if (r == 0) first = outflow;
    }
    return (outflow - first) * e / (1.0 - e);
}

// The storage change of the aquifer layers below the first, per subbasin
// [mm over its area], from the end of the first step to the end. The heads
// give it at the layer's storage coefficient S; where a head stood below
// the layer's top, the groundwater model stored with the first layer's
// coefficient instead, and the layer's balance grid holds the difference:
// per step (h - h_old) S less what flowed in, with the water that flowed
// in equal to the change it stored. So the change is S (h_N - h_1) less the
// balance grid's sum over steps 2..N (the run's sum less the first step's).
ZoneCells ReadZoneCells(const fs::path& folder, const ControlText& control, const std::vector<std::string>& zones)
{
    std::optional<std::string> zoneFile = control.StandardGridFile(gridname::kSubmodelZoneGrid);
    ZoneCells z;
    z.grid = ReadGridFile(folder / zoneFile.value_or(control.FirstValue(gridname::kZoneGrid)));
    z.rank.assign(z.grid.values.size(), zones.size());
    z.cells.assign(zones.size(), 0.0);
    for (size_t i = 0; i < z.grid.values.size(); ++i) {
        const double code = z.grid.values[i];
        if (code == z.grid.nodata) continue;
        for (size_t k = 0; k < zones.size(); ++k) {
            if (std::atof(zones[k].c_str()) == code) z.rank[i] = k;
        }
        if (z.rank[i] < zones.size()) z.cells[z.rank[i]] += 1.0;
    }
    return z;
}

// A grid of the run, in the zone grid's shape; `exact`: not an ASCII grid,
// whose values are rounded.
GridValues ReadRunGrid(const fs::path& path, const ZoneCells& zones, const ControlText& control, bool exact)
{
    GridValues grid = ReadGridFile(path);
    if (grid.ncols != zones.grid.ncols || grid.nrows != zones.grid.nrows) {
        Fail(kStatusFile, path.string(), " has ", grid.ncols, " x ", grid.nrows, " cells, the zone grid ",
             zones.grid.ncols, " x ", zones.grid.nrows);
    }
    if (exact && grid.rounded) {
        Fail(kStatusRun, path.string(), " is an ASCII grid, its values rounded: the balance needs ",
             "WriteDoubleGrids = 1 in [output_interval] of ", control.File(), " and of the first step's control file");
    }
    return grid;
}

// [mm over each subbasin] The change, from the end of the first step to the
// end, of the water the groundwater model took from its first layer (given
// to it: negative) and the soil has still to draw: `baseflow` [m/s] as the
// groundwater model left it for the soil's next step, over the soil step.
// The soil's statistics still count that water, which the lower layers, the
// rivers or the neighbours already hold.
std::vector<double> BaseflowInTransit(const fs::path& folder, const ControlText& control, const RunSetup& run,
                                      const FirstStep& first, const std::vector<std::string>& zones)
{
    const ZoneCells z = ReadZoneCells(folder, control, zones);
    const std::string& name = run.baseflowGrid->name;
    const GridValues start = ReadRunGrid(InFolder(first.outputDirectory, "", name), z, control, true);
    const GridValues end = ReadRunGrid(InFolder(folder, run.outputDirectory, name), z, control, true);
    std::vector<double> change(zones.size(), 0.0);
    const double seconds = run.soilStep * 60.0;
    for (size_t i = 0; i < z.rank.size(); ++i) {
        if (z.rank[i] == zones.size()) continue;
        const double a = start.values[i] == start.nodata ? 0.0 : start.values[i];
        const double b = end.values[i] == end.nodata ? 0.0 : end.values[i];
        change[z.rank[i]] += (b - a) * seconds * 1000.0;
    }
    for (size_t k = 0; k < zones.size(); ++k) change[k] = z.cells[k] > 0.0 ? change[k] / z.cells[k] : 0.0;
    return change;
}

// [-] Per subbasin the share of its cells without glacier: 1 - h summed
// over them, h the glacierized share (`GlacierizedCells`, else `ice_firn`,
// clamped to 0..1), over its cells; 1 without a glacier grid. The
// statistics of the snow in the canopy weigh each cell so and leave a whole
// glacier cell out.
std::vector<double> OpenShares(const fs::path& folder, const ControlText& control,
                               const std::vector<std::string>& zones)
{
    std::vector<double> share(zones.size(), 1.0);
    const char* name = control.GivesGrid(gridname::kGlacierizedCells) ? gridname::kGlacierizedCells
                       : control.GivesGrid(gridname::kIceFirn)         ? gridname::kIceFirn
                                                                        : nullptr;
    if (name == nullptr) return share;
    const std::optional<std::string> file = control.StandardGridFile(name);
    if (!file) {
        Fail(kStatusRun, "the balance needs the glacier grid ", name, " as a standard grid of ", control.File(),
             " to weigh the statistics of its cells");
    }
    const ZoneCells z = ReadZoneCells(folder, control, zones);
    const GridValues glacier = ReadRunGrid(folder / *file, z, control, false);
    std::vector<double> open(zones.size(), 0.0);
    for (size_t i = 0; i < z.rank.size(); ++i) {
        if (z.rank[i] == zones.size()) continue;
        const double h = glacier.values[i] == glacier.nodata ? 0.0 : std::clamp(glacier.values[i], 0.0, 1.0);
        open[z.rank[i]] += 1.0 - h;
    }
    for (size_t k = 0; k < zones.size(); ++k) share[k] = z.cells[k] > 0.0 ? open[k] / z.cells[k] : 1.0;
    return share;
}

// [mm over each subbasin] River water that cells of one subbasin took from
// a channel whose water the balance counts in another (the stretch routing
// the channel of the cell's `river_links`), from the end of the first step
// to the end: into the subbasin of the cells (`from`), out of the subbasin
// of the channel (`to`). The sums of "river_infiltration" over the run and
// over the first step.
void RiverWaterAcross(const fs::path& folder, const ControlText& control, const RunSetup& run,
                   const std::optional<FirstStep>& first, const std::vector<std::string>& zones,
                   std::vector<double>& from, std::vector<double>& to)
{
    from.assign(zones.size(), 0.0);
    to.assign(zones.size(), 0.0);
    // A cell takes from the river of its link: the channel (OL) of that
    // subbasin, whose water the balance counts with the stretch that routes
    // it, or the channels of the stretch of that code. Without channel
    // routing no river carries water to take.
    if (!run.routing) return;
    const auto rank = [&](int code) {
        for (size_t k = 0; k < zones.size(); ++k) {
            if (std::atoi(zones[k].c_str()) == code) return k;
        }
        return zones.size();
    };
    std::vector<std::pair<int, size_t>> river;  // link code, the subbasin that holds its water
    for (const StretchSetup& stretch : run.routing->stretches) {
        if (stretch.channels.empty()) continue;
        river.emplace_back(stretch.code, rank(stretch.code));
        for (const ChannelSetup& c : stretch.channels) river.emplace_back(c.code, rank(stretch.code));
    }
    const ZoneCells z = ReadZoneCells(folder, control, zones);
    const GridValues links = ReadRunGrid(folder / run.riverCrossing->links, z, control, false);
    std::vector<size_t> channel(z.rank.size(), zones.size());
    bool crossing = false;
    for (size_t i = 0; i < z.rank.size(); ++i) {
        const double link = links.values[i];
        if (z.rank[i] == zones.size() || link == links.nodata || !(link > 0.0)) continue;
        for (const auto& [code, holder] : river) {
            if (code == static_cast<int>(link)) channel[i] = holder;
        }
        if (channel[i] == z.rank[i]) channel[i] = zones.size();
        crossing = crossing || channel[i] < zones.size();
    }
    if (!crossing) return;
    const SoilGridOutput& grid = run.riverCrossing->infiltration;
    if (grid.code / 10 % 10 != 1 || !first) {
        Fail(kStatusRun, "the balance needs the river water that cells take from another subbasin's channel (",
             run.riverCrossing->links, " links cells to channels routed in other subbasins): give \"", grid.name,
             "\" in ", Bracketed(modulename::kUnsaturatedZone), " of ", control.File(),
             " and of the first step's control file the write code 10 (its sum over the run)", kFromTheAccount);
    }
    const std::string sum = SumFile(grid.name);
    const GridValues start = ReadRunGrid(InFolder(first->outputDirectory, "", sum), z, control, true);
    const GridValues end = ReadRunGrid(InFolder(folder, run.outputDirectory, sum), z, control, true);
    for (size_t i = 0; i < z.rank.size(); ++i) {
        if (channel[i] == zones.size()) continue;
        const double a = start.values[i] == start.nodata ? 0.0 : start.values[i];
        const double b = end.values[i] == end.nodata ? 0.0 : end.values[i];
        from[z.rank[i]] += b - a;
        to[channel[i]] += b - a;
    }
    for (size_t k = 0; k < zones.size(); ++k) {
        from[k] = z.cells[k] > 0.0 ? from[k] / z.cells[k] : 0.0;
        to[k] = z.cells[k] > 0.0 ? to[k] / z.cells[k] : 0.0;
    }
}

std::vector<std::vector<double>> AquiferChanges(const fs::path& folder, const ControlText& control,
                                                const RunSetup& run, const FirstStep& first,
                                                const std::vector<std::string>& zones)
{
    const GroundwaterSetup& g = *run.groundwater;
    const ZoneCells zoneCells = ReadZoneCells(folder, control, zones);
    const GridValues& zoneGrid = zoneCells.grid;
    const std::vector<size_t>& rank = zoneCells.rank;
    const std::vector<double>& cells = zoneCells.cells;
    const auto fits = [&](const GridValues& grid, const std::string& what) {
        if (grid.ncols != zoneGrid.ncols || grid.nrows != zoneGrid.nrows) {
            Fail(kStatusFile, what, " has ", grid.ncols, " x ", grid.nrows, " cells, the zone grid ", zoneGrid.ncols,
                 " x ", zoneGrid.nrows);
        }
        return grid;
    };

    std::vector<std::vector<double>> changes(zones.size(), std::vector<double>(g.lower.size(), 0.0));
    for (size_t l = 0; l < g.lower.size(); ++l) {
        const AquiferLayer& layer = g.lower[l];
        const auto read = [&](const fs::path& path) {
            GridValues grid = fits(ReadGridFile(path), path.string());
            if (grid.rounded) {
                Fail(kStatusRun, path.string(), " is an ASCII grid, its values rounded: the balance needs ",
                     "WriteDoubleGrids = 1 in [output_interval] of ", control.File(),
                     " and of the first step's control file");
            }
            return grid;
        };
        const GridValues startHeads = read(InFolder(first.outputDirectory, "", layer.heads));
        const GridValues endHeads = read(InFolder(folder, run.outputDirectory, layer.heads));
        const GridValues firstBalance = read(InFolder(first.outputDirectory, "", layer.balance));
        const GridValues runBalance = read(InFolder(folder, run.outputDirectory, layer.balance));
        const GridValues storage = fits(ReadGridFile(folder / layer.storage), layer.storage);
        for (size_t i = 0; i < zoneGrid.values.size(); ++i) {
            if (rank[i] == zones.size()) continue;
            const double heads = 1000.0 * storage.values[i] * (endHeads.values[i] - startHeads.values[i]);  // [mm]
            changes[rank[i]][l] += heads - (runBalance.values[i] - firstBalance.values[i]);
        }
    }
    for (size_t z = 0; z < zones.size(); ++z) {
        for (double& c : changes[z]) c = cells[z] > 0.0 ? c / cells[z] : 0.0;
    }
    return changes;
}

}  // namespace waterbalance
