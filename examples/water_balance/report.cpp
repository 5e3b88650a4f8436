// water_balance: the balance and its report.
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

// Turns the statistics and state files of a finished run into a water balance in mm, one column
// per subbasin and a last one for the basin. Run reads the control file, loads the series,
// collects the terms that need state files or routing output in a BalanceTerms, and lets
// BalanceColumns reduce them to Balance values, which Report passes to Table, writes out and tests
// for closure. The end of the first step is the starting state, so flows count from the second
// step on and storages as differences from that point. The stages build on each other: the run
// setup must be complete, glaciers included, before the series are loaded, and the first step's
// run must be accepted before its state is compared with the final one.
std::string Table(const std::vector<std::string>& zones, const std::vector<Balance>& columns, const Shown& shown,
                  const std::string& from, const std::string& to, size_t steps)
{
    std::ostringstream out;
    out << "Water balance [mm] from the end of the step of " << from << " to the end of the step of " << to << " ("
        << steps << " steps)\n";
    // The optional inputs and outputs of this equation hang on the same flags as their lines
    // further down. A new term needs both places, or the equation no longer matches the table.
    std::string inputs = "precipitation + ice and firn melt";
    if (shown.deposition) inputs += " + deposition";
    if (shown.routing) inputs += " + inflow from upstream";
    if (shown.riverCrossing) inputs += " + river water from others";
    if (shown.assimilation) inputs += " + assimilation";
    std::string outputs = "real evapotranspiration";
    if (shown.canopy) outputs += " + canopy snow sublimation";
    outputs += shown.routing ? " + outflow + abstractions" : " + total runoff";
    if (shown.riverCrossing) outputs += " + river water to others";
    outputs += " + storage change + residual";
    // With routing the outflow of a subbasin carries the water of its whole catchment but is given
    // over its own area, so it can far exceed the precipitation. 100 mm over a catchment of 50 km2
    // become 500 mm over an own area of 10 km2.
    if (shown.routing) {
        out << inputs << "\n  = " << outputs
            << "\n(mm over each subbasin's own area; the outflow leaves its stretch, the basin's the outlet)\n\n";
    } else {
        out << inputs << " = " << outputs << "\n\n";
    }
    char cell[64];
    // The 28 blanks match the label width in `line`, and the headings' 12 characters match the
    // number formats. Changing one of these widths alone shifts the headings off their columns.
    out << std::string(28, ' ');
    for (const std::string& zone : zones) {
        std::snprintf(cell, sizeof cell, "%12s", ("subbasin " + zone).c_str());
        out << cell;
    }
    std::snprintf(cell, sizeof cell, "%12s", "basin");
    out << cell << "\n";
    // A line of the table: a term of the balance per column.
    const auto line = [&](const std::string& label, const std::function<double(const Balance&)>& term,
                          const char* format) {
        char text[40];
        std::snprintf(text, sizeof text, "%-28s", label.c_str());
        out << text;
        for (const Balance& b : columns) {
            std::snprintf(cell, sizeof cell, format, term(b));
            out << cell;
        }
        out << "\n";
    };
    // Wraps a pointer to a field as a function, so that plain fields and computed values such as
    // the residual go through the same `line`. The pointer is captured by value and outlives this
    // call.
    const auto member = [](double Balance::*term) { return [term](const Balance& b) { return b.*term; }; };
    // A format handed to `line` must take exactly one double and fill 12 characters. The relative
    // residual gets six decimals because it is a small ratio: 0.0005 would show as 0.00 with two.
    const char* amount = "%12.4f";
    line(inputname::kPrecipitation, member(&Balance::precipitation), amount);
    line("ice and firn melt", member(&Balance::melt), amount);
    if (shown.deposition) line("deposition", member(&Balance::deposition), amount);
    if (shown.routing) line("inflow from upstream", member(&Balance::inflow), amount);
    if (shown.riverCrossing) line("river water from others", member(&Balance::riverFromOthers), amount);
    if (shown.assimilation) line("assimilation", member(&Balance::assimilation), amount);
    line("real evapotranspiration", member(&Balance::evapotranspiration), amount);
    if (shown.canopy) line("canopy snow sublimation", member(&Balance::canopySublimation), amount);
    // The label follows what BalanceColumns left in `runoff`: the routed outflow if there is
    // routing, else the surface routing's total if that runs, else the soil-water model's total
    // runoff.
    line(shown.routing ? "outflow" : shown.surfaceRouting ? "runoff to the channels" : "total runoff",
         member(&Balance::runoff), amount);
    if (shown.routing) line("abstractions", member(&Balance::abstractions), amount);
    if (shown.riverCrossing) line("river water to others", member(&Balance::riverToOthers), amount);
    line("storage change", [](const Balance& b) { return b.StorageChange(); }, amount);
    line("  snow", member(&Balance::snow), amount);
    line("  interception", member(&Balance::interception), amount);
    if (shown.canopy) line("  canopy snow", member(&Balance::canopySnow), amount);
    line("  soil profile", member(&Balance::soil), amount);
    if (shown.baseflowTransit) line("  base flow in transit", member(&Balance::baseflowTransit), amount);
    line("  direct-runoff storage", member(&Balance::directStorage), amount);
    line("  interflow storage", member(&Balance::interflowStorage), amount);
    line("  glacier storages", member(&Balance::glacierStorage), amount);
    if (shown.flowTimeZones) line("  flow-time zones", member(&Balance::flowTimeZones), amount);
    if (shown.surfaceRouting) line("  surface water", member(&Balance::surfaceWater), amount);
    // The position i addresses the value, the layer's number only the label: with lower layers 2
    // and 3, position 0 is printed as layer 2. BalanceColumns gives each column as many entries as
    // there are lower layers, so the index stays in range.
    for (size_t i = 0; i < shown.aquiferLayers.size(); ++i) {
        line("  aquifer layer " + std::to_string(shown.aquiferLayers[i]),
             [i](const Balance& b) { return b.aquifers[i]; }, amount);
    }
    if (shown.routing) {
        line("  channels", member(&Balance::channels), amount);
        line("  reservoirs", member(&Balance::reservoirs), amount);
    }
    line("residual", [](const Balance& b) { return b.Residual(); }, amount);
    line("residual / precipitation", [](const Balance& b) { return b.RelativeResidual(); }, "%12.6f");
    return out.str();
}

// The statistics of the balance's terms besides the total runoff, each
// fitting the runoff's rows and zones.
RunSeries LoadRunSeries(const fs::path& folder, const RunSetup& run, const std::string& controlName,
                        const Series& runoff)
{
    RunSeries series;
    series.precipitation = LoadStatistic(folder, run, run.precipitation, controlName);
    series.evapotranspiration = LoadStatistic(folder, run, run.evapotranspiration, controlName);
    series.soil = LoadStatistic(folder, run, run.soilWater, controlName);
    // With surface routing the runoff storages are its own; the soil-water
    // model hands its direct runoff and interflow on in the step.
    const SurfaceRoutingSetup* surface = run.surfaceRouting ? &*run.surfaceRouting : nullptr;
    // Whichever model supplies these two series, BalanceColumns scales their changes with the same
    // recession constants, kelsqd for the direct runoff and kelsqi for the interflow.
    series.direct = LoadStatistic(folder, run, surface ? surface->directRunoff : run.directRunoff, controlName);
    series.interflow = LoadStatistic(folder, run, surface ? surface->interflow : run.interflow, controlName);
    // A series stays empty when its part of the model is off. BalanceColumns mostly tests the
    // series itself and then leaves the term at its initial value.
    if (run.snow) series.snow = LoadStatistic(folder, run, *run.snow, controlName);
    if (run.interception) series.interception = LoadStatistic(folder, run, *run.interception, controlName);
    // Both melt series are loaded together, because BalanceColumns reads both without a test as
    // soon as `run.glaciers` is set.
    if (run.glaciers) {
        series.iceMelt = LoadStatistic(folder, run, run.glaciers->iceMelt, controlName);
        series.firnMelt = LoadStatistic(folder, run, run.glaciers->firnMelt, controlName);
    }
    if (surface) {
        series.surfaceWater = LoadStatistic(folder, run, surface->surfaceStorage, controlName);
        // This total takes the place of the soil-water model's runoff in the balance, so the water
        // held in the surface storage is not counted as having left.
        series.surfaceRunoff = LoadStatistic(folder, run, surface->totalRunoff, controlName);
    }
    if (run.canopy) {
        series.canopyLoad = LoadStatistic(folder, run, run.canopy->load, controlName);
        series.canopySublimation = LoadStatistic(folder, run, run.canopy->sublimation, controlName);
    }
    // The snow model's rain and snowfall hold its input (the throughfall
    // when interception runs first, else the precipitation) and the snow
    // leaving the crowns, with the snowfall scaled by the deposition index.
    if (run.snow && run.deposition) {
        series.rainfall = LoadStatistic(folder, run, run.rainfall, controlName);
        series.snowfall = LoadStatistic(folder, run, run.snowfall, controlName);
        // Without this series BalanceColumns takes the precipitation as the snow model's input,
        // which holds only when no interception comes first.
        if (run.throughfall && run.interception) {
            series.throughfall = LoadStatistic(folder, run, *run.throughfall, controlName);
        }
        if (run.canopy) series.canopyUnloadedSnow = LoadStatistic(folder, run, run.canopy->unloadedSnow, controlName);
    }
    // From here on an index into the runoff's zones addresses the same subbasin in each loaded
    // series. BalanceColumns relies on this and checks nothing again.
    for (const Series* s : {&series.precipitation, &series.evapotranspiration, &series.soil, &series.direct, &series.interflow}) CheckFits(runoff, *s);
    for (const std::optional<Series>* s :
         {&series.snow, &series.interception, &series.iceMelt, &series.firnMelt, &series.surfaceWater,
          &series.surfaceRunoff, &series.rainfall, &series.snowfall, &series.throughfall, &series.canopyLoad,
          &series.canopySublimation, &series.canopyUnloadedSnow}) {
        if (s->has_value()) CheckFits(runoff, **s);
    }
    const size_t rows = runoff.values.size();
    // Of N rows, N - 1 steps are balanced, so 365 daily rows give 364. A single row leaves no step
    // to balance, and the later code reads the first row without asking whether there is one.
    if (rows < 2) {
        Fail(kStatusFile, runoff.path, " holds ", rows, " rows: the balance runs from the end of the first step on");
    }

    return series;
}

// The run of the first step alone, which the balance needs for the routing
// state, the lower aquifers' heads or the water in the flow-time zones at
// the end of the first step.
std::optional<FirstStep> CheckFirstStep(const fs::path& folder, const std::string& controlName,
                                        const std::optional<std::string>& firstStepName, const ControlText& control,
                                        const RunSetup& run, const std::vector<std::string>& zones,
                                        const Series& soil, const Series& runoff)
{
    // The routing state and the lower aquifers' heads at the end of the
    // first step come from a run of that step alone.
    const bool lowerAquifers = run.groundwater && !run.groundwater->lower.empty();
    std::optional<FirstStep> first;
    // Run dereferences the result for the aquifers, the routing, the base flow and the flow-time
    // zones without a test. Whatever comes to need the first step's state must therefore be added
    // to this condition too.
    if (run.routing || lowerAquifers || run.flowTimes || run.baseflowGrid || run.riverCrossing) {
        if (!firstStepName) {
            // Only the first need that applies is named, in the order of these tests: a run with
            // both routing and flow times hears of the routing state alone.
            Fail(kStatusRun, "the balance needs ",
                 run.routing        ? "the routing state"
                 : lowerAquifers   ? "the heads of the lower aquifers"
                 : run.flowTimes   ? "the water in the flow-time zones"
                 : run.baseflowGrid ? "the base flow the soil draws from the groundwater model in its next step"
                                    : "the river water cells took from other subbasins' channels",
                 " at the end of the first step of ", controlName,
                 ": run orvanvzo64 on a copy of it that ends after its first step and writes into an output "
                 "directory of its own, and give that control file after ",
                 controlName);
        }
        first = ReadFirstStep(folder, *firstStepName, control, run, zones);
        // The first step on its own must be the run's first step: its soil
        // water and total runoff the same.
        for (const Series* own : {&soil, &runoff}) {
            // The address tells which of the two series is in hand, and so which file of the first
            // step's run belongs to it.
            const std::string name = own == &soil ? run.soilWater.name : run.totalRunoff.name;
            const Series alone = ReadSeries(InFolder(first->outputDirectory, "", name));
            // The values are compared exactly, without a tolerance, since the same step must yield
            // the same numbers. The test for an empty series has to come first, as `front()` on an
            // empty vector is undefined.
            if (alone.values.empty() || alone.values.front() != own->values.front() ||
                alone.dates.front() != own->dates.front()) {
                Fail(kStatusFile, alone.path, " does not begin with the first row of ", own->path, ": the run of ",
                     *firstStepName, " is not the first step of the run of ", controlName);
            }
        }
    }
    return first;
}

// The balance of each subbasin and, last, of the basin.
std::vector<Balance> BalanceColumns(const RunSetup& run, const RunSeries& series, const Series& runoff,
                                    const std::vector<double>& kelsqd, const std::vector<double>& kelsqi,
                                    const BalanceTerms& terms)
{
    const std::vector<std::string>& zones = runoff.zones;
    const bool lowerAquifers = run.groundwater && !run.groundwater->lower.empty();
    const std::vector<std::vector<double>>& aquifers = terms.aquifers;
    const std::optional<RoutingTerms>& routed = terms.routed;
    const std::vector<double>& zoneChange = terms.zoneChange;
    // The extra column at the end is the basin's. `basin` refers into this vector, so the vector
    // must not grow while the reference is in use.
    std::vector<Balance> columns(zones.size() + 1);
    Balance& basin = columns.back();
    // The length set here is the one all columns are brought to, and the zeros are the start of
    // the weighted sums.
    basin.aquifers.assign(lowerAquifers ? run.groundwater->lower.size() : 0, 0.0);
    for (size_t z = 0; z < zones.size(); ++z) {
        Balance& b = columns[z];
        b.precipitation = SumAfterFirst(series.precipitation, z);
        b.evapotranspiration = SumAfterFirst(series.evapotranspiration, z);
        // This value stands only without routing; the routed outflow overwrites it further down.
        b.runoff = SumAfterFirst(series.surfaceRunoff ? *series.surfaceRunoff : runoff, z);
        b.soil = Change(series.soil, z);
        // The raw change of the series is not yet the storage term: the factor from the soil
        // model's step and the subbasin's own constant makes it one. The constants must therefore
        // be in the order of the zones.
        b.directStorage = Change(series.direct, z) * StorageFactor(run.soilStep, kelsqd[z]);
        b.interflowStorage = Change(series.interflow, z) * StorageFactor(run.soilStep, kelsqi[z]);
        if (series.snow) b.snow = Change(*series.snow, z);
        if (series.interception) b.interception = Change(*series.interception, z);
        if (series.surfaceWater) b.surfaceWater = Change(*series.surfaceWater, z);
        // The canopy's statistics average over the subbasin's open area.
        const double open = terms.openShare.empty() ? 1.0 : terms.openShare[z];
        if (series.canopyLoad) b.canopySnow = open * Change(*series.canopyLoad, z);
        if (series.canopySublimation) b.canopySublimation = open * SumAfterFirst(*series.canopySublimation, z);
        if (series.rainfall && series.snowfall) {
            // Deposition is what the snow model received beyond its known input. Rain of 300 mm
            // and snowfall of 120 mm against a throughfall of 400 mm leave 20 mm; if 5 mm then
            // slid from the crowns over an open share of 0.8, 4 mm of that is canopy snow, and 16
            // mm remain.
            b.deposition = SumAfterFirst(*series.rainfall, z) + SumAfterFirst(*series.snowfall, z) -
                           SumAfterFirst(series.throughfall ? *series.throughfall : series.precipitation, z);
            if (series.canopyUnloadedSnow) b.deposition -= open * SumAfterFirst(*series.canopyUnloadedSnow, z);
        }
        // The term is listed among the storages but enters with its sign reversed, so 1.5 mm from
        // BaseflowInTransit count as -1.5 mm.
        if (!terms.baseflowTransit.empty()) b.baseflowTransit = -terms.baseflowTransit[z];
        if (!terms.riverFromOthers.empty()) {
            b.riverFromOthers = terms.riverFromOthers[z];
            b.riverToOthers = terms.riverToOthers[z];
        }
        b.flowTimeZones = zoneChange[z];
        if (run.glaciers) {
            b.melt = SumAfterFirst(*series.iceMelt, z) + SumAfterFirst(*series.firnMelt, z);
            // The division by 60.0 keeps fractions of an hour: a step of 30 gives 0.5, where
            // whole-number division could give 0.
            const double stepHours = run.snowStep / 60.0;
            // Static glaciers feed no snow melt of their own into the third
            // storage: it stays empty.
            b.glacierStorage = ReplayedGlacierChange(*series.iceMelt, z, stepHours, run.glaciers->kIce[z]) +
                               ReplayedGlacierChange(*series.firnMelt, z, stepHours, run.glaciers->kFirn[z]);
        }
        // A subbasin with fewer entries than there are lower layers is filled up with zeros, so
        // the weighted sum and the table can index each layer.
        b.aquifers = aquifers[z];
        b.aquifers.resize(basin.aquifers.size(), 0.0);
        // The routed outflow replaces the runoff instead of adding to it; keeping both would count
        // the same water twice.
        if (routed) {
            b.inflow = routed->inflow[z];
            b.assimilation = routed->assimilation[z];
            b.runoff = routed->outflow[z];
            b.abstractions = routed->abstractions[z];
            b.channels = routed->channels[z];
            b.reservoirs = routed->reservoirs[z];
        }
        // Depths over different areas add up only when weighted by area: 100 mm on a share of 0.3
        // and 50 mm on 0.7 make 30 + 35 = 65 mm for the basin.
        const double share = runoff.shares[z];
        // Inflow from upstream and river water passed between subbasins are left out on purpose of
        // this list, since they move inside the basin. Runoff is handled on its own below. A new
        // term that crosses the basin's edge or is stored in it belongs here.
        for (double Balance::*term :
             {&Balance::precipitation, &Balance::melt, &Balance::deposition, &Balance::assimilation,
              &Balance::evapotranspiration, &Balance::canopySublimation, &Balance::abstractions, &Balance::snow,
              &Balance::interception, &Balance::canopySnow, &Balance::soil, &Balance::baseflowTransit,
              &Balance::directStorage, &Balance::interflowStorage, &Balance::glacierStorage, &Balance::flowTimeZones,
              &Balance::surfaceWater, &Balance::channels, &Balance::reservoirs}) {
            basin.*term += share * (b.*term);
        }
        for (size_t l = 0; l < b.aquifers.size(); ++l) basin.aquifers[l] += share * b.aquifers[l];
        // The basin's outflow is the outlet's; water passed between the
        // stretches stays inside.
        if (!routed) basin.runoff += share * b.runoff;
    }
    if (routed) {
        // The last stretch is the outlet. Its outflow is in mm over the outlet subbasin's own
        // area, so that subbasin's share turns it into mm over the basin: 500 mm at a share of 0.1
        // are 50 mm.
        const std::string outlet = std::to_string(run.routing->stretches.back().code);
        for (size_t z = 0; z < zones.size(); ++z) {
            if (zones[z] == outlet) basin.runoff = routed->outflow[z] * runoff.shares[z];
        }
    }

    return columns;
}

// Prints the table, writes it beside the run's output and stops when a
// balance does not close.
void Report(const fs::path& folder, const RunSetup& run, const Series& runoff, const std::vector<Balance>& columns,
            bool routedShown)
{
    const std::vector<std::string>& zones = runoff.zones;
    const size_t rows = runoff.values.size();
    const bool lowerAquifers = run.groundwater && !run.groundwater->lower.empty();
    Shown shown;
    shown.routing = routedShown;
    // Assimilation, like the river crossing below, is shown by its values rather than by the
    // setup: one column that differs from zero brings the line in for all.
    for (const Balance& b : columns) shown.assimilation = shown.assimilation || b.assimilation != 0.0;
    shown.surfaceRouting = run.surfaceRouting.has_value();
    shown.flowTimeZones = run.flowTimes;
    shown.deposition = run.snow && run.deposition;
    shown.canopy = run.canopy.has_value();
    shown.baseflowTransit = run.baseflowGrid.has_value();
    for (const Balance& b : columns) shown.riverCrossing = shown.riverCrossing || b.riverFromOthers != 0.0;
    if (lowerAquifers) {
        // The numbers keep the order of `lower`, which is also the order of the values in each
        // column's `aquifers`.
        for (const AquiferLayer& layer : run.groundwater->lower) shown.aquiferLayers.push_back(layer.number);
    }
    const std::string table = Table(zones, columns, shown, runoff.dates.front(), runoff.dates.back(), rows - 1);
    std::cout << table;
    const fs::path outputPath = folder / (run.outputDirectory + "water_balance.txt");
    // Binary mode keeps the line ends as they are on every platform, and an older table is
    // replaced.
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out << table;
    // Closing first pushes the buffered text out, so the one test after it catches a failed open,
    // a failed write and a failed flush alike.
    out.close();
    if (!out) Fail(kStatusFile, "cannot write ", outputPath.string());
    // The closure is tested only after the table is on the screen and on disk, so a balance that
    // does not close can still be studied. The index equal to the number of zones is the basin.
    for (size_t z = 0; z < columns.size(); ++z) {
        const Balance& b = columns[z];
        // The limit grows with the column's own precipitation: at a tolerance of 0.001, 800 mm
        // would allow 0.8 mm either way. Without precipitation the column must close exactly.
        if (std::fabs(b.Residual()) > kTolerance * b.precipitation) {
            Fail(kStatusOpen, "the balance of ", z < zones.size() ? "subbasin " + zones[z] : std::string("the basin"),
                 " does not close: its residual of ", b.Residual(), " mm is more than ", kTolerance * 100.0,
                 " % of its precipitation (", b.precipitation, " mm)");
        }
    }
}

// Returns the exit status, 0 once each column closes. The first step's control file may be missing
// as long as no term asks for the state at the end of that step.
int Run(const fs::path& folder, const std::string& controlName, const std::optional<std::string>& firstStepName)
{
    const fs::path controlPath = folder / controlName;
    std::ifstream in(controlPath);
    if (!in) Fail(kStatusFile, "cannot read ", controlPath.string());
    std::stringstream text;
    text << in.rdbuf();
    const ControlText control(text.str(), controlName);
    // A run that keeps its own water account is balanced from it.
    if (control.WritesWaterAccount()) return BalanceFromAccount(folder, control);
    // The setup is not constant: the glacier section is added below, and RoutingBalance takes it
    // by reference to adjust the stretches' areas.
    RunSetup run = ReadRunSetup(control);

    // The total runoff is the reference for the rest: its zones set the order of the columns, its
    // dates the period and its shares the weights of the basin.
    const Series runoff = LoadStatistic(folder, run, run.totalRunoff, controlName);
    const std::vector<std::string>& zones = runoff.zones;
    std::vector<double> kelsqd;
    std::vector<double> kelsqi;
    ReadRecessionConstants(control, zones, kelsqd, kelsqi, run.soilReadgrid, run.stateFile);
    // The glacier section must be in place before LoadRunSeries, which loads the melt series only
    // if it finds it.
    if (run.snow && control.GivesGrid(gridname::kIceFirn)) {
        run.glaciers = ReadGlacierSection(control, zones);
        // Read modes other than 0, 2 and 4 start the glacier storages from
        // the state file, which no statistics file holds.
        if (run.soilReadgrid != 0 && run.soilReadgrid != 2 && run.soilReadgrid != 4) {
            Fail(kStatusRun, "the glacier storages start from the state file (readgrid ", run.soilReadgrid, " in ",
                 Bracketed(modulename::kUnsaturatedZone), "): the balance replays them from empty storages only");
        }
    }

    const RunSeries series = LoadRunSeries(folder, run, controlName, runoff);
    const std::optional<FirstStep> first =
        CheckFirstStep(folder, controlName, firstStepName, control, run, zones, series.soil, runoff);
    const bool lowerAquifers = run.groundwater && !run.groundwater->lower.empty();
    BalanceTerms terms;
    // One empty entry per subbasin lets BalanceColumns index by zone even without lower aquifers.
    terms.aquifers.assign(zones.size(), {});
    if (lowerAquifers) terms.aquifers = AquiferChanges(folder, control, run, *first, zones);
    if (run.routing) terms.routed = RoutingBalance(folder, control, run, *first, runoff);
    if (run.canopy) terms.openShare = OpenShares(folder, control, zones);
    if (run.snow && run.deposition) {
        const std::vector<double> open = OpenShares(folder, control, zones);
        if (std::any_of(open.begin(), open.end(), [](double share) { return share < 1.0; })) {
            Fail(kStatusRun, "the balance does not follow the snowfall a deposition index adds in a basin with ",
                 "glacier cells: the snow model's statistics of rain and snow do not hold what glacier cells take",
                 kFromTheAccount);
        }
    }
    if (run.baseflowGrid) terms.baseflowTransit = BaseflowInTransit(folder, control, run, *first, zones);
    // The two results must be filled together, since BalanceColumns tests only the first for being
    // empty and then reads both.
    if (run.riverCrossing) {
        RiverWaterAcross(folder, control, run, first, zones, terms.riverFromOthers, terms.riverToOthers);
    }
    // The zeros stay for a run without flow times, because BalanceColumns reads this term for each
    // zone without a test.
    terms.zoneChange.assign(zones.size(), 0.0);
    if (run.flowTimes) {
        // The start comes from the state file of the first step's run, the end from that of the
        // full run. Water that grew from 9 to 12 mm is a storage gain of 3 mm.
        const std::vector<double> start =
            FlowTimeZoneWater(InFolder(first->outputDirectory, "", first->stateFile), zones.size());
        const std::vector<double> end =
            FlowTimeZoneWater(InFolder(folder, run.outputDirectory, run.stateFile), zones.size());
        for (size_t z = 0; z < zones.size(); ++z) terms.zoneChange[z] = end[z] - start[z];
    }

    const std::vector<Balance> columns = BalanceColumns(run, series, runoff, kelsqd, kelsqi, terms);
    Report(folder, run, runoff, columns, terms.routed.has_value());
    return 0;
}

// Only prints and returns the status; ending the program is left to the caller. The text goes to
// the error stream, apart from the table on standard output.
int Usage(const std::string& problem)
{
    std::cerr << "water_balance: " << problem
              << "\nusage: water_balance <folder> [<control file> [<control file of the first step>]]\n";
    return kStatusRun;
}

}  // namespace waterbalance
