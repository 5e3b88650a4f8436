// The snow model's rows: every snow method on the whole valley (8 x 6
// cells, two hourly days of cold fronts and warm spells), the slides, the
// deposition index, the canopy's snow, the static glaciers of every method
// and the dynamic ones across their yearly update, snow the data
// assimilation sets beside them, cells of unequal relative areas; and a test that the snow's own part closes on each of them
// whatever its neighbours book.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "tests/app/balance/balance_matrix.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/water_account_file.h"

namespace balancematrix {

namespace {

using testsupport::ProgramRun;

const std::vector<std::string> kValley = {"--whole", "--size", "8x6", "--days", "2"};
// Three weeks of daily steps on the complete valley (channels and reservoir).
const std::vector<std::string> kDailyValley = {"--complete", "--daily", "--size", "8x6"};
const char* const kMethodLine = "1       method (1: temperature index)";
const char* const kReadgridLine = "0       readgrid: 1 reads the snow state grids";
const char* const kLastStandardGrid = "icefirn.asc ice_firn 0\n";

// A grid of the valley's cells (the header and the nodata cells of
// zone.asc) with `value` in every cell of the basin.
std::string GridOfValley(const ProgramRun& run, const std::string& value)
{
    std::istringstream in(run.Read("zone.asc"));
    std::string text;
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) text += line + "\n";
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        std::string cell;
        std::string row;
        while (cells >> cell) row += (row.empty() ? "" : " ") + (cell == "-9999" ? cell : value);
        if (!row.empty()) text += row + "\n";
    }
    return text;
}

// The grid `name` from the file `file` (written with `text`) added to the
// standard grids.
void AddStandardGrid(ProgramRun& run, const std::string& file, const std::string& name, const std::string& text)
{
    run.Write(file, text);
    const std::size_t head = run.control.find("[standard_grids]\n");
    ASSERT_NE(head, std::string::npos);
    const std::size_t count = head + std::string("[standard_grids]\n").size();
    const int grids = std::stoi(run.control.substr(count));
    run.control.replace(count, run.control.find(' ', count) - count, std::to_string(grids + 1));
    run.Edit(kLastStandardGrid, std::string(kLastStandardGrid) + file + " " + name + " 0\n");
}

// The block of "[snow_model]" that methods above 4 read: snow temperature
// and slide outputs (not written), the slide parameters (deposits up to 1 mm
// on flat cells, slides from 10 deg on, half of the cover moving) and the
// long-wave corrections.
const char* const kExtraBlock =
    "snowtemp.asc\n0\nsnowtemp.stat 2001\nsurftemp.asc\n0\nsurftemp.stat 2001\ninput.asc\n0\ninput.stat 2001\n"
    "mobile.asc\n0\nmobile.stat 2001\ndeposition.asc\n0\ndeposition.stat 2001\n"
    "55      maxDepositionSlope [deg]\n1       maxDepositionFactor\n10      minSlideSlope [deg]\n"
    "0.5     slideMassFrac\n1       LWINcorr\n1       LWOUTcorr\n1       EnBalScaling\n";

// The valley's grid with `value` in every basin cell but the listed ones
// (row, column, value).
std::string GridOfValleyWith(const ProgramRun& run, const std::string& value,
                             const std::vector<std::tuple<int, int, std::string>>& cells)
{
    std::istringstream in(GridOfValley(run, value));
    std::string text;
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) text += line + "\n";
    for (int row = 1; std::getline(in, line); ++row) {
        std::istringstream values(line);
        std::string cell;
        std::string out;
        for (int column = 1; values >> cell; ++column) {
            for (const auto& [r, c, v] : cells) {
                if (r == row && c == column) cell = v;
            }
            out += (out.empty() ? "" : " ") + cell;
        }
        text += out + "\n";
    }
    return text;
}

bool HasSlides(int method) { return method == 6 || method == 7 || method == 8 || method == 9 || method == 12 || method == 14; }
bool HasDeposition(int method)
{
    return method == 7 || method == 9 || method == 10 || method == 11 || method == 13 || method == 14;
}

}  // namespace

// The snow method's section and inputs: the extra block above 4, the vapour
// pressure of method 4, the slide grids (a quarter of the slide to each
// neighbour) and a deposition index of 0.2.
void SetSnowMethod(ProgramRun& run, int method)
{
    run.Edit(kMethodLine, std::to_string(method) + "       method");
    if (method > 4) run.Edit(kReadgridLine, std::string(kReadgridLine) + "\n" + kExtraBlock);
    if (method == 4) AddStandardGrid(run, "vapour.asc", "vapor_pressure", GridOfValley(run, "5"));
    if (HasSlides(method)) {
        for (int k = 1; k <= 4; ++k) {
            AddStandardGrid(run, "slide" + std::to_string(k) + ".asc", "slidefraction" + std::to_string(k),
                            GridOfValley(run, "0.25"));
        }
    }
    if (HasDeposition(method)) AddStandardGrid(run, "deposition.asc", "deposition_index", GridOfValley(run, "0.2"));
}

namespace {

BalanceRow MethodRow(int method, bool daily, bool interceptionFirst)
{
    BalanceRow row;
    row.name = "snow_method_" + std::to_string(method) + (daily ? "_daily" : "_hourly") +
               (interceptionFirst ? "" : "_snow_first");
    row.generator = daily ? kDailyValley : kValley;
    if (!interceptionFirst) {
        row.generator.insert(row.generator.end(), {"--module", "interception_model=0"});
    }
    row.prepare = [method](ProgramRun& run) { SetSnowMethod(run, method); };
    return row;
}

}  // namespace

// "[ice_firn]" of the valley: its single values, and the same as the
// per-subbasin table of methods 101 and 102 (subbasin 2 melting faster).
const char* const kIceFirnValues =
    "6       DDFice [mm/(deg C d)]\n4.8     DDFfirn [mm/(deg C d)]\n3.6     DDFsnow [mm/(deg C d)]\n2.4     MF\n"
    "0.0003  Aice_min\n0.0003  Aice_max\n0.0002  Asnow_min\n0.0002  Asnow_max\n24      kice_els [h]\n"
    "12      kfirn_els [h]\n6       ksnow_els [h]\n0       initial Qice_els [mm]\n0       initial Qfirn_els [mm]\n"
    "0       initial Qsnow_els [mm]\n";
const char* const kIceFirnTable =
    "1 2     subbasin codes\n6 8     DDFice\n4.8 6   DDFfirn\n3.6 4   DDFsnow\n2.4 3   MF\n0.0003 0.0004 Aice_min\n"
    "0.0003 0.0004 Aice_max\n0.0002 0.0003 Asnow_min\n0.0002 0.0003 Asnow_max\n24 12   kice_els [h]\n"
    "12 8    kfirn_els [h]\n6 3     ksnow_els [h]\n0 0     initial Qice_els\n0 0     initial Qfirn_els\n"
    "0 0     initial Qsnow_els\n3200 3200 firn_base\n1.8 1.8 deltafirnper100m\n";
const char* const kGlacierMethodLine = "1       Glacier-Method: degree-day";
const char* const kGlacierLastLine =
    "glaciermelt.stat 2001 glacier runoff statistics (snow melt from ice areas: glaciermelt_qsgl_.stat)\n";

BalanceRow StaticGlacierRow(int method)
{
    BalanceRow row;
    row.name = "glacier_static_" + std::to_string(method);
    row.generator = kValley;
    row.edits = {{kGlacierMethodLine, std::to_string(method) + "       Glacier-Method"}};
    if (method > 100) row.edits.emplace_back(kIceFirnValues, kIceFirnTable);
    return row;
}

// Dynamic glaciers on the valley's two ice cells and two cells half
// glacierized beside them (one glacier in each subbasin), firn from 1500 m
// on in three levels, the glacier state new; the yearly update at the end
// of day `updateDay` of May (the first: no mass balance yet, the extent
// stays), with snow method `snowMethod`.
BalanceRow DynamicGlacierRow(int method, int snowMethod, bool daily, int updateDay)
{
    BalanceRow row;
    row.name = "glacier_dynamic_" + std::to_string(method) + "_snow_" + std::to_string(snowMethod) +
               (daily ? "_daily" : "_hourly") + (updateDay == 1 ? "" : "_update_day_" + std::to_string(updateDay));
    row.generator = daily ? kDailyValley : kValley;
    row.prepare = [method, snowMethod, updateDay](ProgramRun& run) {
        SetSnowMethod(run, snowMethod);
        run.Write("glacfrac.asc", GridOfValleyWith(run, "0", {{2, 2, "1"}, {2, 3, "0.5"}, {6, 6, "1"}, {5, 6, "0.4"}}));
        AddStandardGrid(run, "glaccodes.asc", "GlacierCodes",
                        GridOfValleyWith(run, "-9999", {{2, 2, "1"}, {2, 3, "1"}, {6, 6, "2"}, {5, 6, "2"}}));
        run.Edit(kLastStandardGrid, "glacfrac.asc GlacierizedCells 0\n");
        run.Edit(kGlacierMethodLine, std::to_string(method) + "      Glacier-Method");
        run.Edit(kGlacierLastLine,
                 std::string(kGlacierLastLine) +
                     "snowonglacier.stat 0\n0       read grid parameter for glacier model\n"
                     "3 1500 1.8  firn_levels firn_base deltafirnper100m\n" + std::to_string(updateDay) +
                     " 5     GMBEvalDay GMBEvalMonth\n"
                     "28.5 1.36 1 0   VAscaling VAexponent numElevBands extraWeightFactorBand0\n"
                     "firnstack.stk\n0\nfirnstat.txt 0\nmb.asc\n0\noldmb.asc\n0\nmbstat1.txt 0\nmbstat2.txt 0\n"
                     "1       global debris scaling factor\nsnowglac.txt 0\nsolidglac.asc\n0\nliquidglac.asc\n0\n"
                     "totalglac.asc\n0\nmeltglac.asc\n0\nsurfglac.asc\n0\nstempglac.asc\n0\nevapglac.asc\n0\n"
                     "1000 0.25\n");
    };
    return row;
}

// A thin glacier of nine cells in the upper valley (rows 2 to 4, columns 2
// to 4, all glacierized but row 4, column 4 at 0.1), whose volume-area
// relation (VAscaling 0.1) turns a mass balance of some centimetres into a
// change of area of a cell or more; no firn (from 1500 m on, above its
// cells), the update at the end of 2 May of four days. On the valley floor it melts and shrinks: the
// update takes share off its edge cells and the cell of 0.1 out of the
// glacier, whose open share grows under the snow, interception and soil
// they hold. Dynamic method `method`, hourly (11: the other methods' mass
// balances are positive there) or daily.
BalanceRow ShrinkingGlacierRow(int method, bool daily)
{
    BalanceRow row;
    row.name = "glacier_dynamic_" + std::to_string(method) + "_shrinking" + (daily ? "_daily" : "_hourly");
    row.generator = daily ? kDailyValley : kValley;
    row.generator.insert(row.generator.end(), {"--days", "4"});
    row.prepare = [method](ProgramRun& run) {
        std::vector<std::tuple<int, int, std::string>> fraction;
        std::vector<std::tuple<int, int, std::string>> codes;
        for (int r = 2; r <= 4; ++r) {
            for (int c = 2; c <= 4; ++c) {
                fraction.emplace_back(r, c, r == 4 && c == 4 ? "0.1" : "1");
                codes.emplace_back(r, c, "1");
            }
        }
        run.Write("glacfrac.asc", GridOfValleyWith(run, "0", fraction));
        AddStandardGrid(run, "glaccodes.asc", "GlacierCodes", GridOfValleyWith(run, "-9999", codes));
        run.Edit(kLastStandardGrid, "glacfrac.asc GlacierizedCells 0\n");
        run.Edit(kGlacierMethodLine, std::to_string(method) + "      Glacier-Method");
        run.Edit(kGlacierLastLine,
                 std::string(kGlacierLastLine) +
                     "snowonglacier.stat 0\n0       read grid parameter for glacier model\n"
                     "3 1500 1.8  firn_levels firn_base deltafirnper100m\n2 5     GMBEvalDay GMBEvalMonth\n"
                     "0.1 1.36 1 0   VAscaling VAexponent numElevBands extraWeightFactorBand0\n"
                     "firnstack.stk\n0\nfirnstat.txt 0\nmb.asc\n0\noldmb.asc\n0\nmbstat1.txt 0\nmbstat2.txt 0\n"
                     "1       global debris scaling factor\nsnowglac.txt 0\nsolidglac.asc\n0\nliquidglac.asc\n0\n"
                     "totalglac.asc\n0\nmeltglac.asc\n0\nsurfglac.asc\n0\nstempglac.asc\n0\nevapglac.asc\n0\n"
                     "1000 0.25\n");
    };
    return row;
}

// The dynamic glaciers of method `method` with the interception after the
// snow (1 or 2: it takes the cover's outflow of the open share) or with
// snow in the canopy (21: the crowns unload onto the cover of the open
// share alone, which the glacier factors or the snow method melt); hourly
// or at daily steps, the update at the end of day `updateDay` of May.
BalanceRow DynamicGlacierInterceptionRow(int method, int interception, bool daily = false, int updateDay = 1)
{
    BalanceRow row = DynamicGlacierRow(method, 1, daily, updateDay);
    row.name += "_interception_" + std::to_string(interception);
    const char* const method11 =
        "11      method: before the snow model, evaporation within the potential transpiration";
    if (interception == 21 && !daily) {
        row.generator.push_back("--canopy-snow");
    } else if (interception == 21) {
        // The daily valley's interception has no canopy of its own.
        const std::string read = "0       readgrid: 1 reads the storages, else they start empty\n";
        row.edits.push_back({method11, "21      method"});
        row.edits.push_back({read, read + CanopySnowLines()});
    } else {
        row.edits.push_back({method11, std::to_string(interception) + "       method"});
    }
    return row;
}

// The dynamic glaciers of method `method` on the daily valley with
// irrigation from groundwater on every fifth column: the columns of the
// half glacierized cells pump the whole cell's amount from their open
// share, a cell all glacier pumps nothing; the update at the end of day
// `updateDay` of May.
BalanceRow DynamicGlacierGroundwaterIrrigationRow(int method, int updateDay)
{
    BalanceRow row = DynamicGlacierRow(method, 1, true, updateDay);
    row.name += "_irrigation_from_groundwater";
    row.generator.insert(row.generator.end(), {"--irrigation", "--origin", "1"});
    return row;
}

// The hourly complete valley with dynamic glaciers (surface routing off: it
// does not run beside glaciers), its groundwater model on: the aquifer's
// first layer lies under the whole cell, and beside a glacier the column of
// the open share takes or gives the cell's whole base flow.
const std::vector<std::string> kAquiferValley = {"--complete", "--size", "8x6", "--module", "SurfaceRoutingModel=0"};

// The dynamic glaciers of method `method` on that valley for two days, with
// irrigation from groundwater: the half glacierized cells' columns pump the
// whole cell's amount, and the aquifer refills them from below.
BalanceRow DynamicGlacierAquiferIrrigationRow(int method)
{
    BalanceRow row = DynamicGlacierRow(method, 1, false);
    row.name = "glacier_dynamic_" + std::to_string(method) + "_aquifer_irrigation_from_groundwater";
    row.generator = kAquiferValley;
    row.generator.insert(row.generator.end(), {"--days", "2", "--irrigation", "--origin", "1"});
    return row;
}

// The thin glacier of ShrinkingGlacierRow on that valley, where the update
// at the end of 2 May grows it (method `method`): a volume-area scaling of
// 0.1 adds shares of the cells around it, whose columns take the base flow
// the aquifer handed before the update over their smaller open share; one
// of 0.01 covers them whole: the soil no longer computes their columns, and
// what the aquifer handed them last is buried with them.
BalanceRow GrowingGlacierOverAquiferRow(int method, const std::string& vaScaling, const std::string& what)
{
    BalanceRow row = ShrinkingGlacierRow(method, false);
    row.name = "glacier_dynamic_" + std::to_string(method) + "_growing_over_aquifer_" + what;
    row.generator = kAquiferValley;
    row.generator.insert(row.generator.end(), {"--days", "3"});
    const auto thin = row.prepare;
    row.prepare = [thin, vaScaling](ProgramRun& run) {
        thin(run);
        run.Edit("0.1 1.36 1 0   VAscaling", vaScaling + " 1.36 1 0   VAscaling");
    };
    return row;
}

// Both tracers on the aquifer's valley beside dynamic glaciers of method
// `method`: `row` (one of the two above) with --two-tracers. Tracer two
// starts in the soil and the aquifers (soilini 0.5, gwini 2), so that the
// aquifer's first layer hands the columns of the open shares tracer from
// the first step on.
BalanceRow AquiferTracersRow(BalanceRow row)
{
    row.name += "_two_tracers";
    row.generator.push_back("--two-tracers");
    row.edits.emplace_back("mg/l soilini = 0 gwini = 0", "mg/l soilini = 0.5 gwini = 2");
    return row;
}

std::vector<BalanceRow> AquiferTracerRows()
{
    return {AquiferTracersRow(DynamicGlacierAquiferIrrigationRow(11)),
            AquiferTracersRow(GrowingGlacierOverAquiferRow(12, "0.1", "shares"))};
}

// Layered snow with the snow method `method`: the hourly whole valley with
// its heat transfer, or the daily complete valley with the same heat
// transfer added; `days` days of it (0: the valley's own length).
BalanceRow LayeredSnowRow(int method, bool daily, int days = 0)
{
    BalanceRow row;
    row.name = "snow_layered_method_" + std::to_string(method) + (daily ? "_daily" : "_hourly") +
               (days > 0 ? "_" + std::to_string(days) + "_days" : "");
    const std::vector<std::string> hourly = {"--whole", "--heat", "--size", "8x6", "--days", "2"};
    row.generator = daily ? kDailyValley : hourly;
    if (days > 0) row.generator.insert(row.generator.end(), {"--days", std::to_string(days)});
    row.prepare = [method, daily](ProgramRun& run) {
        SetSnowMethod(run, method);
        if (daily) AddHeatTransfer(run);
        AddLayeredSnow(run);
    };
    return row;
}

// Layered snow on the complete valley with the same heat transfer: hourly
// (its surface routing and groundwater on: the soil hands its runoff over,
// the pack's water that finds no room in the soil with it), for a week, and
// three weeks of daily steps with surface routing switched on (the daily
// valley has it off). With the lake the pack lies on soil ponds (the lake's
// cells hold theirs all the time), whose water the pack's top takes as the
// step's input: three weeks of daily steps, and the hourly week with the
// snow layers draining sideways into the ponds.
BalanceRow LayeredSnowOnCompleteValleyRow(bool lake, bool daily)
{
    BalanceRow row;
    row.name = std::string(lake ? "snow_layered_ponds_" : "snow_layered_complete_") + (daily ? "daily" : "hourly");
    row.generator = daily ? kDailyValley : std::vector<std::string>{"--complete", "--size", "8x6", "--days", "7"};
    if (lake) row.generator.push_back("--lake");
    if (daily && !lake) row.generator.insert(row.generator.end(), {"--module", "SurfaceRoutingModel=1"});
    row.prepare = [lake, daily](ProgramRun& run) {
        AddHeatTransfer(run);
        AddLayeredSnow(run);
        if (lake && !daily) run.Edit("0       dDrainageDensitiySnow", "10      dDrainageDensitiySnow");
    };
    return row;
}

// The hourly lake's valley with the pack's layers not draining sideways,
// for ten days: on the tenth a pack on a pond of subbasin 1 releases its
// melt onto a top soil layer the iteration under it left a little above
// saturation, which must keep that water.
BalanceRow LayeredSnowOnFullSoilRow()
{
    BalanceRow row;
    row.name = "snow_layered_ponds_hourly_full_soil";
    row.generator = {"--complete", "--size", "8x6", "--days", "10", "--lake"};
    row.prepare = [](ProgramRun& run) {
        AddHeatTransfer(run);
        AddLayeredSnow(run);
    };
    return row;
}

// Relative cell areas of 0.5 to 1 in steps of 0.125 from cell to cell, read
// as a standard grid: every part books its cells by their areas.
void AddUnequalCellAreas(ProgramRun& run)
{
    std::istringstream in(GridOfValley(run, "1"));
    std::ostringstream text;
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) text << line << "\n";
    for (int row = 1; std::getline(in, line); ++row) {
        std::istringstream values(line);
        std::string cell;
        for (int column = 1; values >> cell; ++column) {
            text << (column > 1 ? " " : "") << (cell == "-9999" ? -9999.0 : 0.5 + 0.125 * ((row + column) % 5));
        }
        text << "\n";
    }
    AddStandardGrid(run, "rca.asc", gridname::kRelCellArea, text.str());
}

// The snow method `method` on cells of unequal relative areas: the valley's
// two ice cells (static glaciers) hand their runoff over as the subbasin's
// mean, and the slides of the slide methods move the same volume from cell to
// cell (the snow's water is its mm over each cell's area). Hourly or daily.
BalanceRow UnequalCellsRow(int method, bool daily)
{
    BalanceRow row = MethodRow(method, daily, true);
    row.name = "snow_relative_cell_area_method_" + std::to_string(method) + (daily ? "_daily" : "_hourly");
    row.prepare = [method](ProgramRun& run) {
        SetSnowMethod(run, method);
        AddUnequalCellAreas(run);
    };
    return row;
}

BalanceRow CanopyRow(int method)
{
    BalanceRow row = MethodRow(method, false, true);
    row.name = "snow_canopy_method_" + std::to_string(method);
    row.generator = {"--whole", "--canopy-snow", "--size", "8x6", "--days", "2"};
    return row;
}

// The valley's two ice cells of static glaciers half glacierized: they melt
// only the snow lying on them, by the glacier factors. Their cover lies over
// the whole cell, and so does the snow the evapotranspiration takes from it
// (the snow methods that do not sublimate by their own energy balance).
// Snow method `method`, hourly or daily.
BalanceRow StaticPartGlacierRow(int method, bool daily)
{
    BalanceRow row = MethodRow(method, daily, true);
    row.name = "glacier_static_part_snow_" + std::to_string(method) + (daily ? "_daily" : "_hourly");
    row.prepare = [method](ProgramRun& run) {
        SetSnowMethod(run, method);
        run.Write("icefirn.asc", GridOfValleyWith(run, "0", {{2, 2, "0.5"}, {6, 6, "0.5"}}));
    };
    return row;
}

// Canopy snow beside those half glacierized cells: the crowns of the open
// share drop their snow on the cell's cover.
BalanceRow StaticPartGlacierCanopyRow()
{
    BalanceRow row = CanopyRow(1);
    row.name = "glacier_static_part_canopy_snow";
    row.prepare = [](ProgramRun& run) {
        SetSnowMethod(run, 1);
        run.Write("icefirn.asc", GridOfValleyWith(run, "0", {{2, 2, "0.5"}, {6, 6, "0.5"}}));
    };
    return row;
}

// Static glaciers on and beside the lake of the complete valley (lake 1 on
// rows 2 to 5 of column 7, subbasin 2): its two ice cells, beside the lake a
// cell of firn and one half glacierized (column 6), on it an ice cell and a
// half glacierized one. The lake holds the water of its cells whole, as the
// soil does beside a static glacier. Two hourly days or three daily steps.
BalanceRow StaticGlacierBesideLakeRow(bool daily)
{
    BalanceRow row;
    row.name = std::string("glacier_static_on_and_beside_lake_") + (daily ? "daily" : "hourly");
    row.generator = {"--complete", "--lake", "--size", "8x6", "--days", daily ? "3" : "2"};
    if (daily) row.generator.emplace_back("--daily");
    row.prepare = [](ProgramRun& run) {
        run.Write("icefirn.asc", GridOfValleyWith(run, "0", {{2, 2, "1"}, {6, 6, "1"}, {3, 6, "2"}, {4, 6, "0.5"}, {3, 7, "1"}, {5, 7, "0.5"}}));
    };
    return row;
}

// A grid rule of the data assimilation sets the snow beside and on the
// dynamic glaciers of DynamicGlacierRow(11, 1, daily): an observed total
// split into the liquid and solid storages, with `weighed` by the
// glacierized fraction (the glacier part's storages take it too), on a
// morning of the first two days; cells of fraction 1, 0.5, 0.4 and 0
// observed alike. The snow part holds the cover over the open share only:
// the rule books its change there (nothing was booked with the weighing,
// the cover's change over the whole cell without it).
BalanceRow AssimilatedSnowOnGlaciersRow(bool daily, bool weighed)
{
    BalanceRow row = DynamicGlacierRow(11, 1, daily);
    row.name = std::string("glacier_dynamic_11_assimilated_split") + (weighed ? "_weighed" : "") +
               (daily ? "_daily" : "_hourly");
    row.prepare = [glacier = row.prepare, daily, weighed](ProgramRun& run) {
        AddStandardGrid(run, "swe_obs.asc", "swe_obs", GridOfValley(run, "0"));
        glacier(run);
        run.Write("obs_a.asc", GridOfValleyWith(run, "40", {{2, 2, "120"}, {2, 3, "80"}, {5, 6, "0"}}));
        run.Write("obs_b.asc", GridOfValleyWith(run, "5", {{2, 2, "300"}, {6, 6, "0"}, {5, 6, "60"}}));
        const std::string hour = daily ? "0" : "6";
        run.Write("swe.lst", "observed snow water equivalent\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\n"
                             "YYYY MM DD HH 5500300\nYYYY MM DD HH map\n2001 5 1 " + hour + " obs_a.asc\n2001 5 2 " +
                                 hour + " obs_b.asc\n");
        run.control += std::string("[data_assimilation]\n1       flow control parameter\n") +
                       (daily ? "1440" : "60") +
                       "    time interval\n1\ngrid {\n  grid-ID = swe_obs;\n  listfilename = swe.lst;\n"
                       "  options {\n    split-into-liquid-and-solid = true;\n"
                       "    weighing-by-glacierized-fraction = " + (weighed ? "true" : "false") +
                       ";\n    default-liquid-percentage = 20;\n  }\n}\n";
    };
    return row;
}

// The interception's first layer set to 0.7 mm on every cell at 6:00 of
// the first day beside the dynamic glaciers of DynamicGlacierRow(11, 1,
// false): booked over the cells' open share, none on the cells all glacier.
BalanceRow AssimilatedInterceptionBesideGlaciersRow()
{
    BalanceRow row = DynamicGlacierRow(11, 1, false);
    row.name = "glacier_dynamic_11_assimilated_interception_layer_hourly";
    row.prepare = [glacier = row.prepare](ProgramRun& run) {
        glacier(run);
        run.Write("istore07.asc", GridOfValley(run, "0.7"));
        run.Write("istore.lst", "observed interception\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\n"
                                "YYYY MM DD HH 5500300\nYYYY MM DD HH map\n2001 5 1 6 istore07.asc\n");
        run.control += "[data_assimilation]\n1       flow control parameter\n60      time interval\n1\ngrid {\n"
                       "  grid-ID = interception_storage1;\n  listfilename = istore.lst;\n}\n";
    };
    return row;
}

// A grid rule setting the store `grid` to `mm` on every cell of the row
// `row` (hourly or daily) at 6:00 of its first day, at daily steps on its
// second: the rule books the change in the part that holds the store, as
// that part holds it.
BalanceRow AssimilatedStoreRow(BalanceRow row, const std::string& grid, const std::string& mm, bool daily)
{
    row.name += "_assimilated_" + grid;
    row.prepare = [before = row.prepare, grid, mm, daily](ProgramRun& run) {
        before(run);
        run.Write("observed.asc", GridOfValley(run, mm));
        run.Write("observed.lst", std::string("observed store\nYYYY MM DD HH 500\nYYYY MM DD HH 3500400\n"
                                              "YYYY MM DD HH 5500300\nYYYY MM DD HH map\n") +
                                      (daily ? "2001 5 2 0" : "2001 5 1 6") + " observed.asc\n");
        run.control += std::string("[data_assimilation]\n1       flow control parameter\n") + (daily ? "1440" : "60") +
                       "    time interval\n1\ngrid {\n  grid-ID = " + grid + ";\n  listfilename = observed.lst;\n}\n";
    };
    return row;
}

std::vector<BalanceRow> SnowRows()
{
    std::vector<BalanceRow> rows;
    for (int method = 1; method <= 14; ++method) rows.push_back(MethodRow(method, false, true));
    for (int method = 1; method <= 14; ++method) rows.push_back(MethodRow(method, true, true));
    // The snow takes the precipitation itself.
    for (int method : {1, 8, 10}) rows.push_back(MethodRow(method, false, false));
    for (int method : {1, 8, 14}) rows.push_back(CanopyRow(method));
    rows.push_back(StaticPartGlacierCanopyRow());
    for (int method : {1, 3, 8, 13}) rows.push_back(StaticPartGlacierRow(method, false));
    rows.push_back(StaticPartGlacierRow(1, true));
    for (int method : {2, 101, 102}) rows.push_back(StaticGlacierRow(method));
    for (bool daily : {false, true}) rows.push_back(StaticGlacierBesideLakeRow(daily));
    for (int method : {11, 12, 13}) rows.push_back(DynamicGlacierRow(method, 1, false));
    rows.push_back(DynamicGlacierRow(11, 8, false));
    rows.push_back(DynamicGlacierRow(13, 5, false));
    rows.push_back(DynamicGlacierRow(13, 14, false));
    rows.push_back(DynamicGlacierRow(12, 1, true));
    // Assimilated snow beside them, weighed hourly and daily, and unweighed.
    for (bool daily : {false, true}) rows.push_back(AssimilatedSnowOnGlaciersRow(daily, true));
    rows.push_back(AssimilatedSnowOnGlaciersRow(false, false));
    rows.push_back(AssimilatedInterceptionBesideGlaciersRow());
    // The glacier part's snow set beside them: the snow part holds it over
    // the glacierized share (a cell all glacier whole, none beside no
    // glacier); and the crowns' snow, which the interception holds over the
    // open share.
    for (const char* grid : {"SolidSnowStorage_onGlacier", "LiquidSnowStorage_onGlacier"}) {
        rows.push_back(AssimilatedStoreRow(DynamicGlacierRow(11, 1, false), grid, "30", false));
    }
    rows.push_back(AssimilatedStoreRow(DynamicGlacierRow(11, 1, true), "SolidSnowStorage_onGlacier", "30", true));
    rows.push_back(AssimilatedStoreRow(DynamicGlacierInterceptionRow(11, 21), "Snow_canopy_load", "2", false));
    // The glacier part melted by the snow method at daily steps takes the
    // step's snow and rain as the cover split them over the night and the
    // day, with the snow the deposition index adds to each.
    for (int method : {7, 10}) rows.push_back(DynamicGlacierRow(13, method, true));
    for (int interception : {1, 2, 21}) rows.push_back(DynamicGlacierInterceptionRow(11, interception));
    for (int interception : {1, 21}) rows.push_back(DynamicGlacierInterceptionRow(13, interception));
    // The same at daily steps, the update after a day of mass balance
    // burying the open share's interception storages and crowns' snow.
    for (int interception : {1, 2, 21}) rows.push_back(DynamicGlacierInterceptionRow(11, interception, true, 2));
    rows.push_back(DynamicGlacierInterceptionRow(13, 21, true, 2));
    // The update after a day of mass balance grows the glaciers: the soil,
    // interception and snow of the open share they cover are buried (the
    // snow part's glacier share holds the glacier's snow and firn instead).
    rows.push_back(DynamicGlacierRow(11, 1, false, 2));
    rows.push_back(DynamicGlacierRow(12, 5, false, 2));
    rows.push_back(DynamicGlacierRow(13, 8, false, 2));
    // Thirty times the valley's snow over a day: packs beyond 1000 mm become
    // glaciers of a quarter of their cell at the update, their excess moved
    // onto the new glacier part so that the cell keeps its water (that share
    // was booked once more as freed from the ice: some 200 mm over subbasin 1).
    for (int method : {11, 13}) {
        BalanceRow grown = DynamicGlacierRow(method, 1, false, 2);
        grown.name = "glacier_dynamic_" + std::to_string(method) + "_new_glacier_cells_hourly";
        grown.generator.insert(grown.generator.end(), {"--rain", "30"});
        rows.push_back(grown);
    }
    BalanceRow grownDaily = DynamicGlacierRow(12, 1, true, 2);
    grownDaily.name = "glacier_dynamic_12_new_glacier_cells_daily";
    grownDaily.generator.insert(grownDaily.generator.end(), {"--rain", "30"});
    rows.push_back(grownDaily);
    // The same with the lake beside the glacier of subbasin 2, for three
    // days: the pack on a lake cell grows past 1000 mm, but open water
    // becomes no glacier (the lake holds the whole cell's pond, which the
    // soil then booked over the open share alone: some 1 mm over subbasin 2).
    BalanceRow grownBesideLake = DynamicGlacierRow(13, 1, true, 2);
    grownBesideLake.name = "glacier_dynamic_13_new_glacier_cells_beside_lake_daily";
    grownBesideLake.generator.insert(grownBesideLake.generator.end(), {"--lake", "--rain", "30", "--days", "3"});
    rows.push_back(grownBesideLake);
    for (int method : {11, 13}) rows.push_back(DynamicGlacierGroundwaterIrrigationRow(method, 1));
    rows.push_back(DynamicGlacierGroundwaterIrrigationRow(12, 2));
    // A thin glacier that shrinks at the update: share off its edge cells,
    // one cell out of the glacier.
    rows.push_back(ShrinkingGlacierRow(11, false));
    for (int method : {11, 12, 13}) rows.push_back(ShrinkingGlacierRow(method, true));
    // Beside the groundwater model: irrigation pumping the open shares, and
    // a glacier growing over the aquifer's cells, in part and whole.
    for (int method : {11, 13}) rows.push_back(DynamicGlacierAquiferIrrigationRow(method));
    rows.push_back(GrowingGlacierOverAquiferRow(12, "0.1", "shares"));
    for (int method : {12, 13}) rows.push_back(GrowingGlacierOverAquiferRow(method, "0.01", "whole_cells"));
    // The same with both tracers, whose books the test below closes.
    for (BalanceRow& row : AquiferTracerRows()) rows.push_back(std::move(row));
    // Layered snow: the evaporation of the methods that leave it to the
    // evapotranspiration model (1, 3, 8, 12), the sublimation of an energy
    // balance with slides (6); the slides' piles and the daily steps' large
    // inputs onto thin packs. The rain on snow of method 3 freezes on the
    // daily steps' cold nights, in the layers alone; that of method 4 in air
    // drier than the snow (its vapour pressure of 5 hPa) melts less than
    // nothing, which freezes nothing in the cover either. The energy
    // balances (5, 6, 7, 11) run a daily step as a night and a day, each
    // sublimating its own part of the step from the cover and the layers;
    // over three weeks their warm days melt saturated layers in the soil's
    // columns, which drain and shrink at once.
    for (int method : {1, 3, 4, 6, 8, 12}) rows.push_back(LayeredSnowRow(method, false));
    for (int method : {1, 3, 4, 5, 6, 8, 11}) rows.push_back(LayeredSnowRow(method, true));
    for (int method : {5, 6, 7, 11}) rows.push_back(LayeredSnowRow(method, true, 2));
    for (bool daily : {false, true}) rows.push_back(LayeredSnowOnCompleteValleyRow(false, daily));
    // Layered snow on soil ponds: the pond holds the input the pack takes.
    for (bool daily : {true, false}) rows.push_back(LayeredSnowOnCompleteValleyRow(true, daily));
    rows.push_back(LayeredSnowOnFullSoilRow());
    // Cells of unequal relative areas: the glacier runoff, the slides
    // (method 8), and the dynamic glaciers' parts that the slides feed.
    for (const auto& [method, daily] : {std::pair{1, false}, std::pair{1, true}, std::pair{8, false}}) {
        rows.push_back(UnequalCellsRow(method, daily));
    }
    BalanceRow dynamicUnequal = DynamicGlacierRow(11, 8, false);
    dynamicUnequal.name += "_relative_cell_area";
    dynamicUnequal.prepare = [glacier = dynamicUnequal.prepare](ProgramRun& run) {
        AddUnequalCellAreas(run);
        glacier(run);
    };
    rows.push_back(dynamicUnequal);
    return rows;
}

// The snow's own part closes on every row of the group, whatever the
// interception, the soil and the evapotranspiration book: its precipitation,
// deposits, unloaded canopy snow, outflow, sublimation, slides, glacier melt
// and runoff against what its covers and stores hold.
TEST(SnowPart, ClosesForEveryRow)
{
    for (const BalanceRow& row : SnowRows()) {
        // A row marked open does not close yet; the matrix watches it.
        if (!row.openIssue.empty()) continue;
        SCOPED_TRACE(row.name);
        testsupport::ProgramRun run;
        testsupport::WaterAccountFile account;
        balancematrix::RunRow(row, run, account);
        if (HasFatalFailure()) return;
        const testsupport::WaterClosure closure = testsupport::CloseWaterPart(account, "snow");
        std::printf("SNOW_PART %s | %d steps | worst %.3g of the bound (%.3g mm)\n", row.name.c_str(), closure.steps,
                    closure.worstRatio, closure.worstResidualMm);
        EXPECT_TRUE(closure.Closes()) << closure.Text();
    }
}

// Each tracer's basin mass file on the aquifer's valley beside dynamic
// glaciers, from the end of the first step on: what the parts gave one
// another (the aquifer's first layer to the soil's columns of the open
// shares, the pump of those columns to the fields) is what they received,
// and what the basin holds of tracer two (which does not evaporate) changes
// by what entered less what left and decayed, across the update that buries
// shares of the interception's stores too. The columns pumped the whole
// cells' amounts, their tracer standing for the whole cells, and booked
// giving the fields more than these got; the buried stores' tracer went
// unbooked.
TEST(AquiferTracers, TheBasinKeepsTheTracerMassBesideDynamicGlaciers)
{
    for (const BalanceRow& row : AquiferTracerRows()) {
        SCOPED_TRACE(row.name);
        testsupport::ProgramRun run;
        testsupport::WaterAccountFile account;
        balancematrix::RunRow(row, run, account);
        if (HasFatalFailure()) return;
        for (const std::string tracer : {"one", "two"}) {
            SCOPED_TRACE("tracer " + tracer);
            const balancematrix::TracerMassTable table = balancematrix::ReadTracerMass(run, tracer);
            ASSERT_FALSE(table.header.empty());
            const auto column = [&table](const std::string& what) { return table.Column(what); };
            const std::vector<std::string>& columns = table.header;
            const std::vector<std::vector<double>>& rows = table.rows;
            ASSERT_GE(rows.size(), 3u);
            const size_t held = column("held");
            std::vector<size_t> received;
            std::vector<size_t> given;
            for (size_t i = held + 1; i < columns.size(); ++i) {
                const std::string& h = columns[i];
                if (h.size() > 9 && h.compare(h.size() - 9, 9, "_received") == 0) received.push_back(i);
                if (h.size() > 6 && h.compare(h.size() - 6, 6, "_given") == 0) given.push_back(i);
            }
            double fromAquifer = 0.0;
            for (size_t r = 1; r < rows.size(); ++r) {
                const std::vector<double>& v = rows[r];
                ASSERT_EQ(v.size(), columns.size()) << "row " << r + 1;
                const double scale = std::abs(v[held]) + 1e-12;
                if (tracer == "two") {
                    EXPECT_NEAR(v[held] - rows[r - 1][held], v[column("entered")] - v[column("left")] -
                                                                 v[column("evaporated")] - v[column("decayed")],
                                1e-9 * scale)
                        << "row " << r + 1;
                }
                double in = 0.0;
                double out = 0.0;
                for (const size_t i : received) in += v[i];
                for (const size_t i : given) out += v[i];
                EXPECT_NEAR(in, out, 1e-9 * scale) << "row " << r + 1;
                fromAquifer += v[column("groundwater_given")];
            }
            EXPECT_GT(fromAquifer, 0.0) << "the aquifer hands the soil tracer";
        }
    }
}

// Layered snow under an interception after the snow model (1, 2): the
// layers let the cover's water through in the soil's columns, after the
// interception took the cover's outflow as well, and the columns dropped
// its throughfall; the interception's water was made (the account did not
// close). The run stops at start-up and names the section and the method.
TEST(LayeredSnow, RefusedUnderAnInterceptionAfterTheSnow)
{
    for (const int method : {1, 2}) {
        SCOPED_TRACE(method);
        testsupport::ProgramRun run;
        run.MakeExample({"--whole", "--heat", "--size", "8x6", "--days", "1"});
        run.Edit("11      method: before the snow model",
                 std::to_string(method) + "       method: after the snow model");
        AddLayeredSnow(run);
        if (HasFatalFailure()) return;
        run.Run();
        EXPECT_EQ(run.result.exitStatus, err::kLayeredSnowUnderInterception % 256) << run.result.err;
        const std::string fatal = run.FirstFatal();
        EXPECT_NE(fatal.find("[interception_model] of basin.ctl: method " + std::to_string(method) +
                             " takes the outflow of the snow model"),
                  std::string::npos)
            << fatal;
        EXPECT_NE(fatal.find("expected a method before the snow model"), std::string::npos) << fatal;
    }
}

}  // namespace balancematrix
