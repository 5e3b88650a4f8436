// water_balance: the run's set-up from its control file.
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

// The grid a grid rule of an active "[data_assimilation]" sets (its
// grid-ID, "?" when the rule names none); none without such a rule. A rule
// is a block whose line starts with "grid".
std::optional<std::string> AssimilatedGrid(const ControlText& control)
{
    // A missing section, an empty one or a flow control parameter of 0 counts as no grid rule. The
    // tests run left to right, so the section is known to exist before a number is read from it.
    std::optional<SectionReader> s = control.Section("[data_assimilation]");
    if (!s || s->AtEnd() || s->Number("the flow control parameter") == 0.0) return std::nullopt;
    s->SkipValues(2);  // time interval, number of rules
    while (!s->AtEnd()) {
        std::string line = s->Line("a data-assimilation rule");
        if (!line.empty() && line.front() == '[') break;
        // The prefix test takes lines that begin with "grid" in their first column. Lines of other
        // rules fall through here one by one until a grid rule, the next section's "[" or the end
        // of the section.
        if (line.rfind("grid", 0) != 0) continue;
        // The rule's keys come before its first "}".
        for (;;) {
            // A rule may span several lines, so the search repeats on each further line until it
            // meets a key or a "}". A "grid-ID" behind the first "}" of its line is ignored, as it
            // no longer belongs to this rule's keys.
            const size_t key = line.find("grid-ID");
            const size_t close = line.find('}');
            if (key != std::string::npos && (close == std::string::npos || key < close)) {
                std::string id = DescriptionWord(line.substr(key), "grid-ID");
                // The word may carry the statement's semicolon: "abc;" becomes "abc". A word that
                // is empty after that counts as no name, and the search goes on.
                if (!id.empty() && id.back() == ';') id.pop_back();
                if (!id.empty()) return id;
            }
            // The rule exists even though it names no grid, so "?" is returned instead of nothing.
            // ReadRunSetup refuses the run for either a name or "?"; an empty optional here would
            // let the run through.
            if (close != std::string::npos || s->AtEnd()) return std::string("?");
            line = s->Line("a grid rule");
        }
    }
    return std::nullopt;
}

// Reads the section strictly by position: each call on the reader consumes the next entry, so
// values without use here must still be read or skipped in the order of the file. The result lists
// the aquifer layers from the second down, with their head grid, balance sum file and storage
// coefficient grid.
GroundwaterSetup ReadGroundwaterSection(const ControlText& control)
{
    const std::string section = Bracketed(modulename::kGroundwater);
    SectionReader s = RequireSection(control, section);
    // Kept for the check after the layer loop, so a layer with an unsuitable write code is
    // reported before an unsuitable flow control parameter.
    const int parameter = static_cast<int>(s.Number("the flow control parameter"));
    s.SkipValues(6);  // time interval, method, maxiter, maxerror, alpha, sor
    s.Value("the grid read parameter");
    const int layers = static_cast<int>(s.Number("the number of layers"));
    s.Line("the control row and column");
    s.Value("the control point file");
    std::string word = s.Value("the first layer's head grid");
    // The Use-Pond-Flag line is optional; a value starting with 0 or 1 is it.
    if (!word.empty() && (word.front() == '0' || word.front() == '1')) word = s.Value("the first layer's head grid");
    GroundwaterSetup g;
    for (int m = 1; m <= layers; ++m) {
        // The look for the optional flag line has already consumed the first layer's head grid, so
        // layer 1 takes that word and later layers read their own.
        const std::string heads = m == 1 ? word : s.Value("a layer's head grid");
        const int code = static_cast<int>(s.Number("the write code of a layer's heads"));
        s.SkipValues(4);  // x flows, y flows: file and code
        const std::string balance = s.Value("a layer's balance grid");
        const int balanceCode = static_cast<int>(s.Number("the write code of a layer's balance"));
        // Layer 1 is read just to move the reader past its entries. It gets no write code check
        // and no entry in `lower`, whose first element is therefore layer 2.
        if (m == 1) continue;
        // The ones digit of the code decides: 3, 13 and 23 pass, while 30 fails because 30 % 10 is
        // 0.
        if (code % 10 != 3) {
            Fail(kStatusRun, "the balance needs the heads of aquifer layer ", m, " at the end of the run: give \"",
                 heads, "\" in ", section, " of ", control.File(), " the write code 3");
        }
        // Here the tens digit decides: 10, 13 and 110 pass, while 1 gives 0 and 20 gives 2, and
        // both fail. One code can meet such a test and the one on the ones digit together, as 13
        // does.
        if (balanceCode / 10 % 10 != 1) {
            Fail(kStatusRun, "the balance needs the sum of the balance grid of aquifer layer ", m,
                 " over the run: give \"", balance, "\" in ", section, " of ", control.File(), " the write code 10");
        }
        // The last member stays empty for now; the storage coefficient grid comes from the
        // standard grids and not from this section, and is filled in by the loop at the end.
        g.lower.push_back({m, heads, SumFile(balance), {}});
    }
    if (parameter != 3) {
        Fail(kStatusRun, "the balance needs each subbasin's groundwater to stay in it: ", section, " of ",
             control.File(), " has the flow control parameter ", parameter,
             " (3: no exchange across the borders of the zones)");
    }
    for (AquiferLayer& layer : g.lower) {
        // The grid name is the common prefix followed by the layer's number, so layer 2 looks for
        // the name ending in "2". The file is dereferenced right after the check, which relies on
        // Fail not returning.
        const std::string name = gridname::kGwStorageCoeff + std::to_string(layer.number);
        std::optional<std::string> file = control.StandardGridFile(name);
        if (!file) Fail(kStatusRun, "the balance needs the standard grid ", name, " of ", control.File());
        layer.storage = *file;
    }
    return g;
}

// Picks four statistics lines out of the section by their position. The skips between them must
// match the section's layout, since a wrong count would assign a neighbouring line to a field
// without notice.
SurfaceRoutingSetup ReadSurfaceRoutingSection(const ControlText& control)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kSurfaceRouting));
    s.SkipValues(3);  // switch, time interval, method
    SurfaceRoutingSetup r;
    r.directRunoff = ReadStatisticLine(s, "surface routing's direct runoff");
    r.interflow = ReadStatisticLine(s, "surface routing's interflow");
    // Read and dropped: the base flow line stands between interflow and total runoff, and without
    // this call the total runoff would get the base flow's statistics.
    s.Value("the base flow statistics");
    r.totalRunoff = ReadStatisticLine(s, "surface routing's total runoff");
    s.SkipValues(4 + 9);  // the stacks and their codes, the iteration values, readgrid
    r.surfaceStorage = ReadStatisticLine(s, "the surface storage");
    return r;
}

// The catchment areas the start-up logged as adjusted to the zone grid
// ("INFO: Basin <code>: area in contr.file: <a> <-> zone-grid <b> (adjusted
// to the latter)") in the diagnostics log.
void AdjustAreasFromLog(const fs::path& diagnostics, std::vector<StretchSetup>& stretches)
{
    // A log that cannot be opened is no error: the stretches then keep the areas they came with.
    std::ifstream in(diagnostics);
    if (!in) return;
    const std::string marker = "INFO: Basin ";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(marker);
        if (at == std::string::npos || line.find("(adjusted to the latter)") == std::string::npos) continue;
        // atoi stops at the colon behind the code, so "INFO: Basin 12: area" gives 12.
        const int code = std::atoi(line.c_str() + at + marker.size());
        const size_t grid = line.find("zone-grid ", at);
        if (grid == std::string::npos) continue;
        // The 10 is the length of "zone-grid ", which puts the pointer on the number. Text that is
        // no number gives 0, and the test for an area above 0 below then leaves the stretch as it
        // was.
        const double area = std::strtod(line.c_str() + grid + 10, nullptr);
        // The loop does not stop at a match, so stretches that share a code all take the area. If
        // the log names a code more than once, the last usable line wins.
        for (StretchSetup& stretch : stretches) {
            if (stretch.code == code && area > 0.0) stretch.area = area;
        }
    }
}

// The key words of a routing description line.
constexpr const char* kRoutingKeyWords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};

// Reads the head of the section by position, then the routing descriptions line by line. A TG line
// opens a stretch, and the OL, SP and AL lines after it are added to that stretch, so the order of
// the lines carries the assignment. `soilStep` must already have been read from the soil-water
// section.
RoutingSetup ReadRoutingSection(const ControlText& control, double soilStep)
{
    const std::string section = Bracketed(modulename::kRouting);
    SectionReader s = RequireSection(control, section);
    s.Value("the flow control parameter");
    RoutingSetup r;
    r.step = s.Number("the time interval");
    // The comparison is exact, with no tolerance: both steps are in minutes, and 60 against 60.5
    // already ends the set-up.
    if (r.step != soilStep) {
        Fail(kStatusRun, "the balance needs the routing step of the soil-water model's step: ", section, " of ",
             control.File(), " routes every ", r.step, " min, the soil-water model steps ", soilStep, " min");
    }
    s.Line("qmin, qmax, table intervals and sub-intervals");
    r.routed = ReadStatisticLine(s, "the routed discharge");
    s.Value("the observed discharges");
    const int columns = static_cast<int>(s.Number("the number of column descriptors"));
    // The count read just before tells how many descriptor lines to pass. A wrong number here
    // would shift the fit offset and the start of the descriptions.
    for (int i = 0; i < columns; ++i) s.Line("a column descriptor");
    s.Value("the fit offset");
    while (!s.AtEnd()) {
        const std::string line = s.Line("a routing description");
        const std::vector<std::string> words = Words(line);
        // As the model: blank lines end nothing, a line without a key word
        // (anywhere in it) or the next section ends the descriptions.
        if (words.empty()) continue;
        // Safe to index because the empty list of words was handled above. The bracket has to be
        // tested before the key words, as a section title could contain one of them.
        if (words.front().front() == '[') break;
        if (std::none_of(std::begin(kRoutingKeyWords), std::end(kRoutingKeyWords),
                         [&](const char* w) { return line.find(w) != std::string::npos; })) {
            break;
        }
        const std::string& key = words.front();
        // An abstraction whose water leaves the basin names its output
        // file; the others move water to an inflow of another stretch.
        std::string abstractionFile;
        // The words of "AL 5 = extern out.txt" are AL, 5, =, extern and out.txt, so the kind is
        // word 3 and the file word 4. For from_file the name is looked up behind "output" instead.
        // Any other kind leaves the name empty.
        if (key == "AL" && words.size() > 4 && words[2] == "=") {
            if (words[3] == "extern" || words[3] == "extern_with_rule") abstractionFile = words[4];
            if (words[3] == "from_file") abstractionFile = DescriptionWord(line, "output");
        }
        // An AL line with an empty file name is one whose water stays in the basin, or whose form
        // was not recognised. It is refused together with ZL and SUMTRIB rather than skipped,
        // since skipping it would leave its water out of the balance.
        if (key == "ZL" || key == "SUMTRIB" || (key == "AL" && abstractionFile.empty())) {
            Fail(kStatusRun, "the balance follows channels (OL), reservoirs (SP) and abstractions that leave the ",
                 "basin (AL extern, extern_with_rule, from_file) of the routing descriptions, and ", section, " of ",
                 control.File(), " holds \"", line, "\"");
        }
        // A line without a second word gets code 0, and so does one whose second word does not
        // start with a number.
        const int code = words.size() > 1 ? std::atoi(words[1].c_str()) : 0;
        if (key == "TG") {
            StretchSetup stretch;
            stretch.code = code;
            // The area from the control file is provisional: AdjustAreasFromLog can replace it by
            // the zone grid's area, matching on the code set here.
            stretch.area = DescriptionValue(line, "area", 0.0);
            // A line without a factor passes, as the default is 1.
            if (DescriptionValue(line, "factor", 1.0) != 1.0) {
                Fail(kStatusRun, "the balance follows area factors of 1 only: ", section, " of ", control.File(),
                     " holds \"", line, "\"");
            }
            r.stretches.push_back(stretch);
            continue;
        }
        // Drops lines before the first TG, for which back() on the empty list would be undefined,
        // and lines that hold a key word somewhere but do not begin with one handled here. Such
        // lines are passed over without ending the descriptions.
        if (r.stretches.empty() || (key != "OL" && key != "SP" && key != "AL")) continue;
        if (key == "AL") {
            r.stretches.back().abstractionFiles.push_back(abstractionFile);
            continue;
        }
        if (key == "SP") {
            r.stretches.back().reservoirFiles.push_back(DescriptionWord(line, "file"));
            continue;
        }
        // Values not above 0 take the routing's defaults.
        routing::ChannelValues values{};
        // Just the first two slots are set; the others stay 0 from the initialisation.
        // ChannelParametersOf turns the array into usable parameters, of which the two recession
        // values are kept.
        values[0] = DescriptionValue(line, "k_main", 0.0);
        values[1] = DescriptionValue(line, "k_flood", 0.0);
        const routing::ChannelParameters parameters = routing::ChannelParametersOf(values);
        r.stretches.back().channels.push_back({code, parameters.kMain, parameters.kFlood});
    }
    return r;
}

// Finds the precipitation's statistics line, whose position depends on the interpolation method.
// Method 8 has two station lines and then a regression file, method 9 one station line and then a
// line of parameters; from the result grid on, the layout is the same.
StatisticLine PrecipitationStatistic(const ControlText& control)
{
    SectionReader s = RequireSection(control, Bracketed(inputname::kPrecipitation));
    const int method = static_cast<int>(s.Number("the interpolation method"));
    // The gradient-and-residual methods read two station files.
    const int stationLines = method == 6 || method == 8 ? 2 : 1;
    for (int i = 0; i < stationLines; ++i) s.Line("the station file");
    // This choice must consume exactly the entry the method has, since the reads below count on
    // standing at the result grid.
    if (method >= 1 && method <= 8) {
        s.Value("the regression file");
    } else {
        s.Line("the interpolation parameters");
    }
    s.Value("the result grid");
    s.Value("the grid write code");
    s.Value("the scaling factor");
    return ReadStatisticLine(s, "the precipitation");
}

// Walks past the potential transpiration, which has its own grid, write code and statistics, to
// reach the statistics of the real evapotranspiration. Both blocks have the same shape, so a skip
// too few would pick up the wrong one.
StatisticLine EvapotranspirationStatistic(const ControlText& control)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kEvapotranspiration));
    s.SkipValues(3);  // switch, time interval, method
    // Two rows of twelve monthly factors in free format.
    for (int i = 0; i < 24; ++i) s.Number("the monthly factors", false);
    s.Value("the coast factor");
    s.SkipValues(2);  // potential transpiration grid and write code
    // The potential transpiration's statistics are of no use here: the item is read and the
    // remainder of its line dropped, so that the next skip starts on the real transpiration's
    // grid.
    s.Item("the statistics of the potential transpiration");
    s.SkipRestOfLine();
    s.SkipValues(2);  // real transpiration grid and write code
    return ReadStatisticLine(s, "the real evapotranspiration");
}

// Fills the snow members of `run`. ReadRunSetup calls it only with the snow model switched on, so
// an unset `run.snow` later means that there is no snow model.
void ReadSnowSection(const ControlText& control, RunSetup& run)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kSnow));
    s.Value("the flow control parameter");
    run.snowStep = s.Number("the time interval");
    const int method = static_cast<int>(s.Number("the snow method"));
    // The methods whose deposition index scales the snowfall.
    run.deposition = method == 7 || method == 9 || method == 10 || method == 11 || method == 13 || method == 14;
    s.SkipValues(5);  // transzone, T0R, T0, CWH, CRFR
    for (int i = 0; i < 3; ++i) s.Line("a monthly degree-day row");
    s.SkipValues(5);  // z0, RMFMIN, RMFMAX, ALBsnow_min, ALBsnow_max
    s.SkipValues(2);  // rain: grid, code
    run.rainfall = ReadStatisticLine(s, "the snow model's rain");
    s.SkipValues(2);  // snow: grid, code
    run.snowfall = ReadStatisticLine(s, "the snow model's snowfall");
    // Two blocks of three entries are passed without being kept. The albedo after them has a
    // statistics line but no grid and code, which is why it stands outside the loops.
    for (int block = 0; block < 2; ++block) {  // snow days, snow age: grid, code, statistics
        s.SkipValues(2);
        s.Value("a statistics line");
    }
    s.Value("the albedo statistics");
    for (int block = 0; block < 2; ++block) {  // outflow, melt
        s.SkipValues(2);
        s.Value("a statistics line");
    }
    s.SkipValues(4);  // solid and liquid storage grids and codes
    run.snow = ReadStatisticLine(s, "the snow storage");
}

// Reads interception in two stages: the part common to the methods, then the canopy blocks of
// methods above 20. `run.throughfall` and `run.canopy` stay unset where the method does not supply
// them, and their presence tells later code which case applies.
void ReadInterceptionSection(const ControlText& control, RunSetup& run)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kInterception));
    s.SkipValues(2);  // switch, time interval
    const int method = static_cast<int>(s.Number("the interception method"));
    s.SkipValues(2);  // throughfall: grid, code
    // Read for whatever method is set, because the reader has to move past it; the method then
    // decides whether it is kept.
    const StatisticLine throughfall = ReadStatisticLine(s, "the throughfall");
    // Methods 11 and above run before the snow, whose input is then the
    // throughfall.
    if (method > 10) run.throughfall = throughfall;
    s.SkipValues(2);  // evaporation: grid, code
    s.Value("a statistics line");
    s.SkipValues(2);  // storage grid and code
    run.interception = ReadStatisticLine(s, "the interception storage");
    if (method <= 20) return;
    // Snow in the canopy: ten blocks of grid, code and statistics after the
    // storage maximum and the read parameter; the fifth the load, the
    // eighth its sublimation, the ninth the snow leaving the crowns.
    s.SkipValues(2);
    CanopySetup canopy;
    for (int block = 0; block < 10; ++block) {
        s.SkipValues(2);
        // Blocks count from 0, so case 4 is the fifth block, 7 the eighth and 8 the ninth. The
        // default branch still has to consume its statistics line, or the following blocks would
        // shift by one entry.
        switch (block) {
            case 4: canopy.load = ReadStatisticLine(s, "the canopy snow load"); break;
            case 7: canopy.sublimation = ReadStatisticLine(s, "the canopy snow sublimation"); break;
            case 8: canopy.unloadedSnow = ReadStatisticLine(s, "the snow leaving the crowns"); break;
            default: s.Value("a statistics line"); break;
        }
    }
    run.canopy = canopy;
}

// The soil-water model's grid `index` (0: the first of its 24 grids, 16
// `baseflow`, 17 `river_infiltration`): its file and write code.
SoilGridOutput SoilGrid(const ControlText& control, int index)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kUnsaturatedZone));
    // Opens its own reader, so a caller in the middle of the same section keeps its place. A
    // statistics line counts as one value, and a grid as two, its name and its code: index 16
    // skips 25 + 32 = 57 values, index 17 skips 59.
    s.SkipValues(2 + 7 + 16 + 2 * index);  // head, parameters, statistics, the grids before it
    SoilGridOutput grid;
    grid.name = s.Value("the name of a grid");
    grid.code = static_cast<int>(s.Number("the write code of a grid"));
    return grid;
}

// Takes the time step and the statistics of the soil-water model. It has to run before
// ReadRoutingSection, which compares its own step with `run.soilStep`.
void ReadSoilWaterSection(const ControlText& control, RunSetup& run)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kUnsaturatedZone));
    s.Value("the flow control parameter");
    run.soilStep = s.Number("the time interval");
    s.Value("methode");
    const double interaction = s.Number("the surface water interaction parameter");
    s.SkipValues(5);  // pond .. ini_gw_level
    // River exchange both ways needs the groundwater model, without which
    // there is none.
    if (interaction >= 2.0 && control.Switch(modulename::kGroundwater) != 0) {
        if (std::optional<std::string> links = control.StandardGridFile(gridname::kRiverLinks)) {
            run.riverCrossing = RiverCrossing{SoilGrid(control, 17), *links};
        }
    }
    // The sixteen statistics lines in the order the model reads them.
    constexpr int kStatistics = 16;
    // The index is the line's place from 0: the soil water is the fifth line, direct runoff the
    // ninth, interflow the tenth and total runoff the twelfth. The other lines are consumed to
    // keep that count.
    for (int i = 0; i < kStatistics; ++i) {
        switch (i) {
            case 4: run.soilWater = ReadStatisticLine(s, "the soil water of the profile"); break;
            case 8: run.directRunoff = ReadStatisticLine(s, "the direct runoff"); break;
            case 9: run.interflow = ReadStatisticLine(s, "the interflow"); break;
            case 11: run.totalRunoff = ReadStatisticLine(s, "the total runoff"); break;
            default: s.Value("a statistics line"); break;
        }
    }
}

// The recession constants [min] of direct runoff and interflow per
// subbasin, as the model converts them from hours.
void ReadRecessionConstants(const ControlText& control, const std::vector<std::string>& zones,
                            std::vector<double>& kelsqd, std::vector<double>& kelsqi, int& readgrid,
                            std::string& stateFile)
{
    SectionReader s = RequireSection(control, Bracketed(modulename::kUnsaturatedZone));
    // The 48 is the 24 grids with a name and a code each, which together with the 25 entries
    // before them makes 73 values. SoilGrid relies on the same layout, so a change of the section
    // must be made in both.
    s.SkipValues(2 + 7 + 16 + 48);  // head, parameters, statistics, grids
    s.Line("the control point");
    s.SkipValues(6);  // point files
    const SubbasinTable table(s, zones);
    const auto minutes = [](std::vector<double> hours) {
        // 2 hours become 120 minutes. Anything below 0.001 hours, zero and negative values
        // included, becomes 0.06 minutes, which is 0.001 hours, so the constants stay above 0.
        for (double& h : hours) h = h >= 0.001 ? h * 60.0 : 0.06;
        return hours;
    };
    kelsqd = minutes(table.Row(s, "kelsqd"));
    kelsqi = minutes(table.Row(s, "kelsqi"));
    // These rows are not kept but must be read, as `readgrid` and the storage content file follow
    // them.
    for (const char* row : {"channel network density", "kelsqlat", "QB-Red.Faktor", "SnowRunoff_fraction"}) {
        table.Row(s, row);
    }
    readgrid = static_cast<int>(s.Number("readgrid"));
    stateFile = s.Value("the name of the storage content file") + "_0";
}

// Reads the glacier parameters in one of two layouts and brings both to the same form, one
// recession constant per subbasin in the order of `zones`. Settings the balance cannot replay end
// the set-up.
GlacierSetup ReadGlacierSection(const ControlText& control, const std::vector<std::string>& zones)
{
    const std::string section = "[ice_firn]";
    SectionReader s = RequireSection(control, section);
    GlacierSetup g;
    int method = static_cast<int>(s.Number("the glacier method"));
    // A method above 100 marks tables by subbasin: 101 becomes 1 with tables, 102 becomes 2. Plain
    // 100 is not above 100, stays as it is and is refused below.
    const bool grouped = method > 100;
    if (grouped) method -= 100;
    if (method != 1 && method != 2) {
        Fail(kStatusRun, "the balance follows static glaciers only (glacier method 1 or 2, also +100); ", section,
             " of ", control.File(), " gives method ", method,
             ": no statistics hold what dynamic glaciers move between ice, firn and snow at their yearly update",
             kFromTheAccount);
    }
    std::vector<double> initial[3];
    if (grouped) {
        // The table layout has the same sequence as the single values: eight factors, the three
        // recession constants, three initial storages. It adds two rows at the end, which must be
        // passed before the firn melt grid.
        const SubbasinTable table(s, zones);
        for (int row = 0; row < 8; ++row) table.Row(s, "a melt factor");
        g.kIce = table.Row(s, "kice_els");
        g.kFirn = table.Row(s, "kfirn_els");
        table.Row(s, "ksnow_els");
        for (auto& q : initial) q = table.Row(s, "an initial glacier storage");
        table.Row(s, "firn_base");
        table.Row(s, "deltafirnper100m");
    } else {
        s.SkipValues(8);
        // The number is read once, as the argument, and then repeated for the subbasins; one value
        // in the file thus serves them all.
        g.kIce.assign(zones.size(), s.Number("kice_els"));
        g.kFirn.assign(zones.size(), s.Number("kfirn_els"));
        s.Value("ksnow_els");
        for (auto& q : initial) q.assign(zones.size(), s.Number("an initial glacier storage"));
    }
    for (const auto& q : initial) {
        for (double value : q) {
            if (value != 0.0) {
                Fail(kStatusRun, "the glacier storages of ", section, " in ", control.File(),
                     " start at ", value, " mm: the balance replays them from empty storages only");
            }
        }
    }
    for (size_t i = 0; i < zones.size(); ++i) {
        // Written as "not above 0" so that a value that is not a number fails as well, which a
        // test for "0 or less" would let pass.
        if (!(g.kIce[i] > 0.0) || !(g.kFirn[i] > 0.0)) {
            Fail(kStatusFile, control.File(), ": the recession constants kice_els and kfirn_els of subbasin ",
                 zones[i], " in ", section, " must be above 0 (", g.kIce[i], ", ", g.kFirn[i], ")");
        }
    }
    s.SkipValues(2);  // firn melt grid and code
    g.firnMelt = ReadStatisticLine(s, "the firn melt");
    s.SkipValues(2);  // ice melt grid and code
    g.iceMelt = ReadStatisticLine(s, "the ice melt");
    return g;
}

// Builds the whole set-up and stops at the first setting the balance cannot follow. The general
// refusals come first, then the sections are read. Two orders matter: the soil water before the
// routing, which needs its step, and snow and interception before the check on the canopy.
RunSetup ReadRunSetup(const ControlText& control)
{
    RunSetup run;
    run.outputDirectory = control.OutputDirectory();
    using namespace modulename;
    if (control.Switch(kUnsaturatedZone) == 0) {
        Fail(kStatusRun, "the balance needs the soil-water model: ", Bracketed(kUnsaturatedZone), " of ",
             control.File(), " is switched off");
    }
    if (control.Switch(kEvapotranspiration) == 0) {
        Fail(kStatusRun, "the balance needs the evapotranspiration model: ", Bracketed(kEvapotranspiration), " of ",
             control.File(), " is switched off");
    }
    run.flowTimes = control.GivesGrid(gridname::kFlowTimes);
    if (control.GivesGrid(gridname::kGlacierizedCells)) {
        Fail(kStatusRun, "the balance follows static glaciers only, and ", control.File(), " gives the grid ",
             gridname::kGlacierizedCells, " of dynamic glaciers", kFromTheAccount);
    }
    // A run without this section, or with a count of 1 or less, goes on; 2 sub-steps are already
    // refused.
    if (std::optional<SectionReader> s = control.Section("[soil_surface_groundwater_substeps]")) {
        const int subIntervals = static_cast<int>(s->Number("the soil sub-steps per model step"));
        if (subIntervals > 1) {
            Fail(kStatusRun, "the balance does not follow several soil sub-intervals: ",
                 "[soil_surface_groundwater_substeps] of ", control.File(), " gives ", subIntervals,
                 ", and the statistics of the soil water and the surface water then hold the mean of the ",
                 "sub-intervals, not the water at the end of the step", kFromTheAccount);
        }
    }
    if (std::optional<std::string> grid = AssimilatedGrid(control)) {
        Fail(kStatusRun, "the balance does not follow data assimilation's grid rules: [data_assimilation] of ",
             control.File(), " sets the grid ", *grid, ", and no statistics hold the water it adds or takes",
             kFromTheAccount);
    }
    run.precipitation = PrecipitationStatistic(control);
    run.evapotranspiration = EvapotranspirationStatistic(control);
    ReadSoilWaterSection(control, run);
    if (control.Switch(kSnow) != 0) ReadSnowSection(control, run);
    if (control.Switch(kInterception) != 0) ReadInterceptionSection(control, run);
    // The canopy can be set without the snow model, as the two sections are switched separately,
    // so this has to wait until both have been read.
    if (run.canopy && !run.snow) {
        Fail(kStatusRun, "the balance follows snow in the canopy with the snow model on only: ",
             Bracketed(kSnow), " of ", control.File(), " is switched off", kFromTheAccount);
    }
    if (control.Switch(kGroundwater) != 0) {
        run.groundwater = ReadGroundwaterSection(control);
        // The soil draws what the groundwater model took from or gave to
        // its first layer in the step after: the balance needs that water
        // at both ends.
        const SoilGridOutput baseflow = SoilGrid(control, 16);
        // A code ending in 1 or 3 passes, such as 1, 11 or 23; 10 and 12 do not.
        if (baseflow.code % 10 != 1 && baseflow.code % 10 != 3) {
            Fail(kStatusRun, "the balance needs the base flow the soil draws from the groundwater model in its next ",
                 "step at the end of the run and of its first step: give \"", baseflow.name, "\" in ",
                 Bracketed(kUnsaturatedZone), " of ", control.File(), " and of the first step's control file the ",
                 "write code 3", kFromTheAccount);
        }
        run.baseflowGrid = baseflow;
    }
    if (control.Switch(kSurfaceRouting) != 0) run.surfaceRouting = ReadSurfaceRoutingSection(control);
    if (control.Switch(kRouting) != 0) run.routing = ReadRoutingSection(control, run.soilStep);
    return run;
}

// Reads the control file of the separate run over the first step and checks that it fits the main
// run: it must start with it, end where it starts and write elsewhere. The result holds its output
// directory, placed under `folder`, and the name of its state file.
FirstStep ReadFirstStep(const fs::path& folder, const std::string& name, const ControlText& control,
                        const RunSetup& run, const std::vector<std::string>& zones)
{
    std::ifstream in(folder / name);
    if (!in) Fail(kStatusFile, "cannot read ", (folder / name).string());
    std::stringstream text;
    text << in.rdbuf();
    const ControlText first(text.str(), name);
    const ModelPeriod runTime = control.ModelTime();
    const ModelPeriod firstTime = first.ModelTime();
    if (!(runTime.start == firstTime.start) || !(firstTime.start == firstTime.end)) {
        Fail(kStatusRun, name, " must run the first step of ", control.File(), " alone: its [model_time] ends where ",
             "it starts, at the start of ", control.File());
    }
    FirstStep step;
    step.outputDirectory = folder / first.OutputDirectory();
    // With a shared directory the two runs' output files could replace one another, and the
    // balance needs both sets.
    if (first.OutputDirectory() == run.outputDirectory) {
        Fail(kStatusRun, name, " writes into the output directory of ", control.File(), " (",
             run.outputDirectory, "): give it one of its own");
    }
    // ReadRecessionConstants fills these along with the state file's name. Here just the name is
    // used, and the rest is discarded on return.
    std::vector<double> kelsqd;
    std::vector<double> kelsqi;
    int readgrid = 0;
    ReadRecessionConstants(first, zones, kelsqd, kelsqi, readgrid, step.stateFile);
    return step;
}

// A name starting with "/" or "~" is returned as it stands, without expanding the "~". Otherwise
// directory and name are joined as plain text, so the directory must bring its own separator:
// "out/" and "a.grd" give out/a.grd under the folder, but "out" and "a.grd" give outa.grd.
fs::path InFolder(const fs::path& folder, const std::string& directory, const std::string& name)
{
    if (!name.empty() && (name.front() == '/' || name.front() == '~')) return name;
    return folder / (directory + name);
}

}  // namespace waterbalance
