// water_balance: the statistics, the set-up of a run, the grids, the
// routing state and the balance the parts share.
#pragma once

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

#include "examples/water_balance/control_text.h"

namespace waterbalance {

// A statistics file as the control file names it, with what the balance
// needs it for.
struct StatisticLine {
    std::string name;
    int code = 0;
    std::string section;  // where the control file names it, "[...]"
    std::string what;     // what the balance takes from it
};

// ---------------------------------------------------------------------------
// Statistics files: a header of three lines (the date columns and a quoted
// code per zone and "tot_average"; the quantity; the zones' area shares),
// then one row per output interval.

struct Series {
    std::string path;
    std::vector<std::string> zones;  // the zone codes, quotes removed
    std::vector<double> shares;      // area share per zone
    std::vector<std::string> dates;  // per row, "D.M.YYYY hh:mm"
    std::vector<std::vector<double>> values;  // per row, per zone

    double At(size_t row, size_t zone) const { return values[row][zone]; }
};

// ---------------------------------------------------------------------------
// The subbasin parameter tables: a line of codes, then one row per
// parameter with a number per listed code. The first column serves the
// smallest subbasin and every one up to the first code; a subbasin not
// listed takes the values of the one before it. Reading the codes ends at
// the largest subbasin code.

class SubbasinTable {
public:
    SubbasinTable(SectionReader& s, const std::vector<std::string>& zones) : zones_(zones)
    {
        const int largest = std::atoi(zones.back().c_str());
        listed_.assign(zones.size(), false);
        bool first = true;
        for (;;) {
            const std::string word = s.Item("the subbasin codes");
            const int code = std::atoi(word.c_str());
            size_t rank = zones.size();
            for (size_t i = 0; i < zones.size(); ++i) {
                if (std::atoi(zones[i].c_str()) == code) rank = i;
            }
            if (rank == zones.size()) {
                Fail(kStatusFile, "the subbasin codes of ", s.Name(), " name ", word,
                     ", which is no column of the statistics files");
            }
            listed_[first ? 0 : rank] = true;
            first = false;
            if (code == largest) break;
        }
        s.SkipRestOfLine();
    }

    // One row of the table: the value of every subbasin, in column order.
    std::vector<double> Row(SectionReader& s, const std::string& what) const
    {
        std::vector<double> values(zones_.size(), 0.0);
        for (size_t i = 0; i < zones_.size(); ++i) {
            values[i] = listed_[i] ? s.Number(what, false) : values[i - 1];
        }
        s.SkipRestOfLine();
        return values;
    }

private:
    std::vector<std::string> zones_;
    std::vector<bool> listed_;
};

// ---------------------------------------------------------------------------
// What the control file says about the run.

struct GlacierSetup {
    StatisticLine iceMelt;
    StatisticLine firnMelt;
    std::vector<double> kIce;   // [h] per subbasin
    std::vector<double> kFirn;  // [h]
};

// ---------------------------------------------------------------------------
// The lateral models: what the control file says about them.

// An aquifer layer below the first (the first reaches down to the bottom of
// the soil profile, whose water the soil-water statistics hold).
struct AquiferLayer {
    int number = 0;
    std::string heads;    // the heads file, written at the end of the run
    std::string balance;  // the file of its balance grid's sum over the run
    std::string storage;  // the storage coefficient grid
};

struct GroundwaterSetup {
    std::vector<AquiferLayer> lower;  // layers 2..n
};

struct SurfaceRoutingSetup {
    StatisticLine directRunoff;
    StatisticLine interflow;
    StatisticLine totalRunoff;
    StatisticLine surfaceStorage;
};

// A channel (OL) of a routing description: the subbasin whose flow it
// carries and its storage constants.
struct ChannelSetup {
    int code = 0;
    double kMain = 0.0;   // [h]
    double kFlood = 0.0;  // [h]
};

// A routing description: a stretch, its channels and reservoirs.
struct StretchSetup {
    int code = 0;
    double area = 0.0;  // [km2] the catchment, as the start-up keeps it
    std::vector<ChannelSetup> channels;
    std::vector<std::string> reservoirFiles;
    // The output files of the abstractions whose water leaves the basin
    // (extern, extern_with_rule, from_file) [m3/s per routing step].
    std::vector<std::string> abstractionFiles;
};

struct RoutingSetup {
    StatisticLine routed;
    double step = 60.0;  // [min]
    std::vector<StretchSetup> stretches;
};

// Snow held in the forest canopy (interception methods above 20): its load
// [mm], its sublimation and the snow it drops onto the snow cover [mm per
// step].
struct CanopySetup {
    StatisticLine load;
    StatisticLine sublimation;
    StatisticLine unloadedSnow;
};

// A grid the soil-water model writes (its name and write code in
// "[unsatzon_model]").
struct SoilGridOutput {
    std::string name;
    int code = 0;
};

// River water that cells take from the channel of another subbasin (river
// exchange both ways with the groundwater model on).
struct RiverCrossing {
    SoilGridOutput infiltration;  // "river_infiltration" [mm per step]
    std::string links;            // the `river_links` grid file
};

struct RunSetup {
    std::string outputDirectory;
    double soilStep = 60.0;  // [min]
    double snowStep = 60.0;  // [min]
    StatisticLine precipitation;
    StatisticLine evapotranspiration;
    StatisticLine totalRunoff;
    StatisticLine directRunoff;
    StatisticLine interflow;
    StatisticLine soilWater;
    std::optional<StatisticLine> snow;
    std::optional<StatisticLine> interception;
    std::optional<GlacierSetup> glaciers;
    // A snow method whose deposition index scales the snowfall: the snow
    // model's rain and snowfall against its input (the throughfall when
    // interception runs before it, else the precipitation).
    bool deposition = false;
    StatisticLine rainfall;
    StatisticLine snowfall;
    std::optional<StatisticLine> throughfall;  // interception's, when it runs before the snow
    std::optional<CanopySetup> canopy;
    // With the groundwater model: what it took from or gave to its first
    // layer, which the soil draws only in its next step (`baseflow`).
    std::optional<SoilGridOutput> baseflowGrid;
    std::optional<RiverCrossing> riverCrossing;
    int soilReadgrid = 0;
    std::string stateFile;  // the storage content file, "_0" appended as orvanvzo64 does
    bool flowTimes = false;  // a flow-time grid: water on its way through the flow-time zones
    std::optional<GroundwaterSetup> groundwater;
    std::optional<SurfaceRoutingSetup> surfaceRouting;
    std::optional<RoutingSetup> routing;
};

// ---------------------------------------------------------------------------
// Grids, the routing state and the reservoir files.

// A grid file: ASCII (six header lines) or binary in single or double
// precision (a header of twelve values, the fifth the cell size, the sixth
// the nodata value), cells row by row from the north.
struct GridValues {
    int ncols = 0;
    int nrows = 0;
    double nodata = -9999.0;
    bool rounded = false;  // ASCII: the values as printed
    std::vector<double> values;

    double At(int row, int column) const { return values[static_cast<size_t>(row) * ncols + column]; }
};

// The cells of the zone grid (the soil model's, else the model's) and the
// subbasin of each, by the order of the statistics' columns (the count of
// subbasins for a cell of none), and the cells per subbasin.
struct ZoneCells {
    GridValues grid;
    std::vector<size_t> rank;
    std::vector<double> cells;
};

// What the routing state holds of a stretch: the outflows of the
// sub-intervals and the flood-plain share of each sub-channel of each
// channel, its delay lines, and the volume of each reservoir.
struct SubChannelState {
    double outflow = 0.0;     // [mm per routing step] over the channel's catchment, summed over the sub-intervals
    double floodShare = 0.0;  // [-]
};

struct StretchState {
    int code = 0;
    int subIntervals = 1;
    std::vector<std::vector<SubChannelState>> channels;  // per channel, per sub-channel
    std::vector<double> delayLines;                      // per channel [mm over its catchment]
    std::vector<double> reservoirs;                      // [m3]
};

// ---------------------------------------------------------------------------
// The balance.

// [-] The largest residual the balance from the statistics accepts, as a
// share of the precipitation. The statistics give every step's value with
// three decimals (mm): each row of each term carries up to 5e-4 mm of
// rounding, which over the rows of a run leaves 2e-5 to 9e-5 of the
// precipitation on the example valleys. The bound leaves ten times that.
constexpr double kTolerance = 0.001;

// The largest residual of a step the balance from the water account
// accepts: 1e-9 of the water that entered the area in the step, or 1e-9 mm
// over the area where (nearly) nothing entered. The account is written at
// full precision; what is left is the rounding of adding cells and steps,
// the bound the account's own closure keeps.
constexpr double kAccountTolerance = 1e-9;    // [-] of the step's entered water
constexpr double kAccountToleranceMm = 1e-9;  // [mm]

struct Balance {
    double precipitation = 0.0;
    double melt = 0.0;
    double deposition = 0.0;  // the snowfall a deposition index adds
    double riverFromOthers = 0.0;  // river water its cells took from other subbasins' channels
    double riverToOthers = 0.0;    // river water other subbasins' cells took from its channels
    double inflow = 0.0;  // from the stretches upstream
    double assimilation = 0.0;  // what data assimilation set in the reservoirs
    double evapotranspiration = 0.0;
    double canopySublimation = 0.0;
    double runoff = 0.0;
    double abstractions = 0.0;
    double snow = 0.0;
    double interception = 0.0;
    double canopySnow = 0.0;
    double soil = 0.0;
    double baseflowTransit = 0.0;  // less what the soil still holds of the groundwater's moves
    double directStorage = 0.0;
    double interflowStorage = 0.0;
    double glacierStorage = 0.0;
    double flowTimeZones = 0.0;
    double surfaceWater = 0.0;
    std::vector<double> aquifers;  // layers 2..n
    double channels = 0.0;
    double reservoirs = 0.0;

    double StorageChange() const
    {
        double sum = snow + interception + canopySnow + soil + baseflowTransit + directStorage + interflowStorage +
                     glacierStorage + flowTimeZones + surfaceWater + channels + reservoirs;
        for (double layer : aquifers) sum += layer;
        return sum;
    }
    double Residual() const
    {
        return precipitation + melt + deposition + riverFromOthers + inflow + assimilation - evapotranspiration -
               canopySublimation - runoff - abstractions - riverToOthers - StorageChange();
    }
    double RelativeResidual() const { return precipitation > 0.0 ? Residual() / precipitation : 0.0; }
};

// Which rows the table shows: the vertical model's always, the others
// when their model runs.
struct Shown {
    bool routing = false;
    bool deposition = false;
    bool canopy = false;
    bool baseflowTransit = false;
    bool riverCrossing = false;
    bool assimilation = false;  // a reservoir file books assimilated water
    bool flowTimeZones = false;
    bool surfaceRouting = false;
    std::vector<int> aquiferLayers;  // 2..n
};

// ---------------------------------------------------------------------------
// The run's first step, run on its own: the routing state and the heads of
// the lower aquifer layers at its end.

struct FirstStep {
    fs::path outputDirectory;
    std::string stateFile;
};

// The routing's terms per subbasin [mm over its own area]: inflow from the
// stretches upstream, what data assimilation set in its reservoirs,
// outflow, abstractions, change of the channels and reservoirs.
struct RoutingTerms {
    std::vector<double> inflow;
    std::vector<double> assimilation;
    std::vector<double> outflow;
    std::vector<double> abstractions;
    std::vector<double> channels;
    std::vector<double> reservoirs;
};

// The statistics of a run's terms besides its total runoff; a sub-model
// that is off leaves its series empty.
struct RunSeries {
    Series precipitation;
    Series evapotranspiration;
    Series soil;
    Series direct;
    Series interflow;
    std::optional<Series> snow;
    std::optional<Series> interception;
    std::optional<Series> iceMelt;
    std::optional<Series> firnMelt;
    std::optional<Series> surfaceWater;
    std::optional<Series> surfaceRunoff;
    std::optional<Series> rainfall;
    std::optional<Series> snowfall;
    std::optional<Series> throughfall;
    std::optional<Series> canopyLoad;
    std::optional<Series> canopySublimation;
    std::optional<Series> canopyUnloadedSnow;
};

// What the lateral models add per subbasin: the lower aquifers' storage
// changes, the routed flows and the change of the flow-time zones' water.
struct BalanceTerms {
    std::vector<std::vector<double>> aquifers;
    std::optional<RoutingTerms> routed;
    std::vector<double> zoneChange;
    std::vector<double> baseflowTransit;  // [mm] the change of what the soil still holds of the groundwater's moves
    std::vector<double> riverFromOthers;  // [mm]
    std::vector<double> riverToOthers;    // [mm]
    // [-] per subbasin the share of its area without glacier, over which the
    // statistics of the snow in the canopy average (1 without glaciers)
    std::vector<double> openShare;
};

// What lets the balance follow a process the statistics do not hold.
inline constexpr const char* kFromTheAccount =
    " (\"WriteWaterAccount = 1\" in [output_interval] lets the balance follow it from the run's own water account)";

}  // namespace waterbalance
