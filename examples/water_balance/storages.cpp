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
std::vector<std::vector<double>> AquiferChanges(const fs::path& folder, const ControlText& control,
                                                const RunSetup& run, const FirstStep& first,
                                                const std::vector<std::string>& zones)
{
    const GroundwaterSetup& g = *run.groundwater;
    std::optional<std::string> zoneFile = control.StandardGridFile(gridname::kSubmodelZoneGrid);
    const GridValues zoneGrid = ReadGridFile(folder / zoneFile.value_or(control.FirstValue(gridname::kZoneGrid)));
    const auto fits = [&](const GridValues& grid, const std::string& what) {
        if (grid.ncols != zoneGrid.ncols || grid.nrows != zoneGrid.nrows) {
            Fail(kStatusFile, what, " has ", grid.ncols, " x ", grid.nrows, " cells, the zone grid ", zoneGrid.ncols,
                 " x ", zoneGrid.nrows);
        }
        return grid;
    };
    std::vector<size_t> rank(zoneGrid.values.size(), zones.size());
    std::vector<double> cells(zones.size(), 0.0);
    for (size_t i = 0; i < zoneGrid.values.size(); ++i) {
        const double code = zoneGrid.values[i];
        if (code == zoneGrid.nodata) continue;
        for (size_t z = 0; z < zones.size(); ++z) {
            if (std::atof(zones[z].c_str()) == code) rank[i] = z;
        }
        if (rank[i] < zones.size()) cells[rank[i]] += 1.0;
    }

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
