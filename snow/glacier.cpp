// Glaciers of the snow model (snow/glacier.h): "[ice_firn]" with its
// per-subbasin table, the glacier grids and statistics, and at the end of
// the step the glacier statistics and the three linear storages per
// subbasin whose outflow is the glacier runoff of the runoff record
// (frame/subbasin_runoff.h), which the soil model reads. The glaciers' part of the cell step is in
// snow/glacier_cell.h.
#include "snow/glacier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "frame/checked_name_code.h"
#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/subbasin_code_line.h"
#include "snow/glacier_dynamics_kernels.h"
#include "snow/glacier_kernels.h"
#include "snow/snowcell_kernels.h"

namespace {

// Grid names of the glacier part (ice_firn is shared: frame/grid_names.h).
constexpr const char* kMeltFromFirn = "melt_from_firn";        // [mm/step]
constexpr const char* kMeltFromIce = "melt_from_ice";          // [mm/step]
constexpr const char* kDebrisOnGlaciers = "debris_on_glaciers";  // debris factor [-]
constexpr const char* kNoGridName = gridname::kNoGridName;

constexpr const char* kErrorHead = "\n-----------------error------------\n";
// The help text of the grouped per-subbasin table.
constexpr const char* kTableHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and "
    "the largest code is 8)\n1\t8\n5.0\t6.0\n4.0\t4.5\n3.0\t3.4\n1.4\t1.45\n-0.0001\t-0.0000970\n0.0003\t0.00032\n"
    "0.00006\t0.00007\n0.00025\t0.00025\n12.0\t13.0\n240.0\t220.0\n24.0\t23.0\n0.01\t0.012\n0.01\t0.012\n"
    "0.01\t0.012\n3200\t2800\n1.80\t1.9\nThen, to all subcatchments with zone-codes ranging from 1 to 7 the \n"
    "parameters of subbasin 1 will be assigned!";

constexpr double kMinutesPerHour = 60.0;

// The three melt inputs of a subbasin.
constexpr std::size_t kIceInput = 0;
// The positions ice, firn, snow are the order in which MeltInputs fills its array and BookMeltSums
// keeps its sums. BookStatistic and MeltInputs use the same positions as the plain numbers 0, 1
// and 2, so a change of order has to be made in all these places together.
constexpr std::size_t kFirnInput = 1;
constexpr std::size_t kSnowInput = 2;

}  // namespace

// Subbasins are addressed by their rank from 1, so callers pass the zone count plus one and entry
// 0 belongs to no subbasin. It stays at 0.0.
void GlacierSubbasinParameters::Resize(std::size_t entries)
{
    for (std::vector<double>* v :
         {&DDFice, &DDFfirn, &DDFsnow, &MF, &Aice_min, &Aice_max, &Asnow_min, &Asnow_max, &kice_els, &kfirn_els,
          &ksnow_els, &firn_base, &deltafirnper100m, &aSnowMean, &aSnowHalfRange, &aIceMean, &aIceHalfRange, &aSnow,
          &aIce}) {
        // assign, unlike resize, also overwrites entries that already exist, so no value of an
        // earlier reading survives.
        v->assign(entries, 0.0);
    }
}

// ------------------------------------------------------------ [ice_firn]

void Glaciers::Init(teilmodellklasse& model, const SnowCells& snowCells, const SubmodelZoneRanking& zones,
                    double step, bool energyBalance)
{
    // The three outflow vectors are sized before the early return below, so Storages and
    // SetStorages have an entry for each subbasin even when the model has no glaciers.
    const std::size_t entries = static_cast<std::size_t>(zones.zoneCount) + 1;
    qIceSlr.assign(entries, 0.0);
    qFirnSlr.assign(entries, 0.0);
    qSnowSlr.assign(entries, 0.0);
    // Either grid is enough to go on: the firn and ice codes serve the static methods, the
    // glacierized cells the dynamic ones. With neither, the control file section is not read and
    // `on` is not set here.
    if (model.FindGrid(gridname::kIceFirn, false) <= 0 && model.FindGrid(gridname::kGlacierizedCells, false) <= 0) {
        return;
    }
    cells = snowCells;
    // Only the address is kept, and the cell loop, the bookings and the routing all read through
    // it. The ranking therefore has to outlive this object's use.
    ranking = &zones;
    timeStep = step;
    stepsPerDay = model.GetStepsPerDay();
    nodata = model.GetNodata();
    energyBalanceSnow = energyBalance;
    // This order is needed: ReadSection fills the names and codes of the statistics, and for
    // dynamic glaciers the settings, from which OpenMeltStatistics opens the files.
    ReadSection(model);
    OpenMeltStatistics(model);
    GlacierSubbasinParameters& p = subbasin;
    for (int i = 1; i <= ranking->zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Minimum and maximum become the mean and half range of a seasonal course, so that
        // StartStep only has to evaluate the course. With Asnow_min 0.0001 and Asnow_max 0.0003
        // the half range is 0.0001 and the mean 0.0002. The half range comes first because the
        // mean is built from it.
        p.aSnowHalfRange[k] = (p.Asnow_max[k] - p.Asnow_min[k]) * 0.5;
        p.aSnowMean[k] = p.aSnowHalfRange[k] + p.Asnow_min[k];
        p.aIceHalfRange[k] = (p.Aice_max[k] - p.Aice_min[k]) * 0.5;
        p.aIceMean[k] = p.aIceHalfRange[k] + p.Aice_min[k];
    }
    // The test is on meltFactors and not on method, since a dynamic method also gets its melt
    // factors through MeltFactorsOf. One of the two radiation grids has to exist; the third name
    // only fills the argument.
    if (meltFactors == glacier::StaticMethod::Radiation) {
        radiation = (*model.GetGridTable())[model.RequireOneOfThreeGrids(inputname::kGlobalRadiation,
                                                                          gridname::kIeffMax, kNoGridName)]
                        .data;
    }
    // Needs the ranking, the cell extents and `grid`, which ReadSection has just set, for dynamic
    // glaciers from the list's own fraction field. The routing later takes from these shares
    // whether a subbasin has a glacier at all.
    BuildShares();
    meltSums.assign(entries, {});
    // OpenStatistic takes name and code from the slot, so the settings of the dynamic rows are
    // copied there first. These three statistics exist with dynamic glaciers only, and the booking
    // tasks test for that again.
    if (dynamic.IsActive()) {
        const glacier::DynamicGlacierSettings& d = dynamic.Settings();
        const auto named = [&](GlacierStatistic which, const glacier::NamedOutput& from) {
            GlacierStatisticSlot& slot = statistics[static_cast<std::size_t>(which)];
            slot.name = from.name;
            slot.code = from.code;
        };
        named(GlacierStatistic::FirnWaterEquivalent, d.firnStatistic);
        named(GlacierStatistic::MassBalance, d.massBalanceStatistic);
        named(GlacierStatistic::MassBalanceGlacierPart, d.massBalanceGlacierPartStatistic);
        OpenStatistic(model, GlacierStatistic::FirnWaterEquivalent, "WE_in_firn_[mm_per_subbasin]", 4, true);
        OpenStatistic(model, GlacierStatistic::MassBalance, "glacier_mass_balance_[mm_per_subbasin]", 5, true);
        OpenStatistic(model, GlacierStatistic::MassBalanceGlacierPart,
                      "glacier_mass_balance_[mm_GlacierPartOfSubbasin]", 5, true);
    }
}

// Reads the section strictly from top to bottom, so the order of the statements is the order of
// the rows in the control file. Moving one read moves the meaning of each row after it.
void Glaciers::ReadSection(teilmodellklasse& model)
{
    model.OpenControlFile();
    model.SeekSection("[ice_firn]", SectionLookup::Required);
    int number = 0;
    model.ReadChecked(number, "Glacier-Method for ", ValueDomain::WholeNumber());
    const std::optional<glacier::GlacierMethodCode> code = glacier::ParseGlacierMethod(number);
    if (!code) {
        fatal(model.GetLog(), err::kGlacierMethod,
              "\n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for dynamic model; "
              "t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction by radiation) or 13 (dynamic "
              "glaciers with T-Index for ice and firn and the melt method used for snow as in the snow model)");
    }
    // Decides which of two layouts ReadParameters expects: a table with a column for each listed
    // subbasin, or one value per line for the whole basin. CreateGrids passes it on, because it
    // also tells where the firn parameters come from.
    subbasinTable = code->subbasinTable;
    const bool dynamicMethod = glacier::IsDynamic(code->method);
    GridTable& table = *model.GetGridTable();
    // The debris grid is optional: when it is not in the grid table, the pointer is simply left
    // unset here and no error is raised.
    if (const int index = model.FindGrid(kDebrisOnGlaciers, false); index > 0) debris = table[index].data;
    // Only static methods demand the firn and ice grid. Dynamic ones get `grid` further down, once
    // Start has run.
    if (!dynamicMethod) grid = table[model.RequireGrid(gridname::kIceFirn)].data;

    ReadParameters(model);
    std::string rest;
    model.ReadValue("%s", firnGridName, "name of the firn grid for ");
    model.ReadChecked(firnGridCode, "write code for firn grid for ", ValueDomain::WholeNumber());
    GlacierStatisticSlot& firn = statistics[static_cast<std::size_t>(GlacierStatistic::FirnMelt)];
    ReadNameAndCode(model.GetControlFile(), model.GetLog(), firn.name, firn.code, ValueDomain::WholeNumber(),
                    "name of the qfirn-statistic-file for ", model.GetModuleName(), rest);
    model.ReadValue("%s", iceGridName, "name of the ice grid for ");
    model.ReadChecked(iceGridCode, "write code for ice grid for ", ValueDomain::WholeNumber());
    GlacierStatisticSlot& ice = statistics[static_cast<std::size_t>(GlacierStatistic::IceMelt)];
    ReadNameAndCode(model.GetControlFile(), model.GetLog(), ice.name, ice.code, ValueDomain::WholeNumber(),
                    "name of the qice-statistic-file for ", model.GetModuleName(), rest);
    GlacierStatisticSlot& total = statistics[static_cast<std::size_t>(GlacierStatistic::Total)];
    ReadNameAndCode(model.GetControlFile(), model.GetLog(), total.name, total.code, ValueDomain::WholeNumber(),
                    "name of the qglac-statistic-file for ", model.GetModuleName(), rest);
    if (dynamicMethod) {
        dynamic.ReadRows(model, debrisScaling);
        model.CloseControlFile();
        dynamic.Start(model, *ranking, cells.rowExtents);
        // From here on the rest of the class reads the glacier share of a cell through `grid` in
        // the same way for both kinds of method. For dynamic glaciers it is the field's own table,
        // so a yearly change of extent is seen without another assignment.
        grid = dynamic.Field().fraction;
    }
    model.CloseControlFile();
    on = true;
    method = code->method;
    // `method` keeps what the control file asked for, while meltFactors holds the static method
    // whose melt formula applies to it.
    meltFactors = glacier::MeltFactorsOf(code->method);
}

// Hands the lake codes to the yearly update and then stops the run at the first cell that is both
// lake and dynamic glacier. It needs `grid` and the row extents, so Init has to come before it.
void Glaciers::SetLakeCells(teilmodellklasse& model, double** codes)
{
    // Done before the test below, so that a null pointer also reaches the dynamic part and takes
    // back codes set earlier.
    dynamic.SetLakeCells(codes);
    // Static glaciers leave the soil its whole cell, so only a dynamic
    // glacier's share splits the pond the lake holds whole.
    if (!on || codes == nullptr || !dynamic.IsActive()) return;
    const GridGeometry geometry = model.Geometry();
    for (int row = 1; row <= geometry.nrows; ++row) {
        // The row's extent is cut to columns 1 to ncols, so no column beyond the grid is read
        // whatever the extent says. If nothing is left, first is greater than last and the loop
        // does not run.
        const int first = std::max(cells.rowExtents[row].firstColumn, 1);
        const int last = std::min(cells.rowExtents[row].lastColumn, geometry.ncols);
        for (int column = first; column <= last; ++column) {
            // A lake cell is one with a code above 0. The negated comparison also passes over a
            // code that is not a number.
            if (cells.zones[row][column] == cells.nodata || !(codes[row][column] > 0.0)) continue;
            const double share = glacier::GlacierFraction(grid[row][column]);
            if (!(share > 0.0)) continue;
            GridTable& table = *model.GetGridTable();
            const char* glacierGrid = gridname::kGlacierizedCells;
            const GridEntry& glaciers = table[model.RequireGrid(glacierGrid)];
            const GridEntry& lakes = table[model.RequireGrid(gridname::kLakeCodes)];
            fatal(model.GetLog(), err::kGlacierOnLake, "\n-----------Fatal Error:----------\nThe glacier grid ",
                  glaciers.fileName.value_or(""), " (", glacierGrid, ") gives the cell in row ", row, ", column ",
                  column, " a glacier share of ", share, ", but ", gridname::kLakeCodes, " (",
                  lakes.fileName.value_or(""), ") makes it a cell of lake ", codes[row][column],
                  " of the lake model: a lake is open water that holds the water of its whole cell.\n",
                  "Remove the glacier from the lake cell, or the cell from the lake.");
        }
    }
}

void Glaciers::OpenMeltStatistics(teilmodellklasse& model)
{
    GlacierStatisticSlot& total = statistics[static_cast<std::size_t>(GlacierStatistic::Total)];
    GlacierStatisticSlot& snow = statistics[static_cast<std::size_t>(GlacierStatistic::SnowMeltFromIce)];
    GlacierStatisticSlot& outside = statistics[static_cast<std::size_t>(GlacierStatistic::StorageWithoutGlaciers)];
    if (dynamic.IsActive()) {
        // Dynamic glaciers name both files in their own rows.
        const glacier::DynamicGlacierSettings& d = dynamic.Settings();
        snow.name = d.snowOnGlacierMeltStatistic.name;
        snow.code = d.snowOnGlacierMeltStatistic.code;
        outside.name = d.snowOutsideGlaciersStatistic.name;
        outside.code = d.snowOutsideGlaciersStatistic.code;
    } else {
        // Snow melt from ice areas goes to a name derived from the total's.
        const std::optional<std::string> snowOnIce = glacier::SnowOnIceStatisticName(total.name);
        // Without a point in the total's name there is no place to insert the addition for the
        // derived name, so the run stops here rather than let two statistics share one file.
        if (!snowOnIce.has_value()) {
            fatal(model.GetLog(), err::kForeignException, "the name of the qglac-statistic-file for ",
                  model.GetModuleName(), " (", total.name,
                  ") has no point: the name of the statistics of snow melt from ice areas cannot be derived from it");
        }
        snow.name = *snowOnIce;
        // The derived file has no row of its own in the section, so it follows the write code of
        // the total: switching the total off switches this one off too.
        snow.code = total.code;
    }
    OpenStatistic(model, GlacierStatistic::FirnMelt, "glacier_melt_from_firn_areas__", 5, true);
    OpenStatistic(model, GlacierStatistic::IceMelt, "glacier_melt_from_ice_areas__", 5, true);
    OpenStatistic(model, GlacierStatistic::SnowMeltFromIce, "snow_melt_from_ice_areas__", 5, true);
    OpenStatistic(model, GlacierStatistic::Total, "glacier_melt_total(firn+ice)__", 5, true);
    // Static glaciers keep no snow apart from the cell's: no file.
    OpenStatistic(model, GlacierStatistic::StorageWithoutGlaciers, "snow_storage_in_mm_WITHOUT_GLACIERS_", 3, false);
}

// Fills the parameter vectors and the starting outflows of the three storages, either from the
// grouped table or from single values spread over the subbasins. The two layouts differ in their
// rows as well as in their shape, because the table also carries the two firn parameters.
void Glaciers::ReadParameters(teilmodellklasse& model)
{
    GlacierSubbasinParameters& p = subbasin;
    const std::size_t entries = static_cast<std::size_t>(ranking->zoneCount) + 1;
    p.Resize(entries);
    qIceSlr.assign(entries, 0.0);
    qFirnSlr.assign(entries, 0.0);
    qSnowSlr.assign(entries, 0.0);
    if (subbasinTable) {
        std::vector<int> listed;
        // The code line has to be read first: `listed` tells each following row for which
        // subbasins it holds a number.
        ReadSubbasinCodes(model, listed);
        // A degree-day factor below 0 would freeze water at temperatures
        // above the threshold; MF and the radiation coefficients may be
        // below 0 (only positive melts are kept); the recession constants
        // divide the step.
        const ValueDomain notNegative = ValueDomain::NotNegative();
        const ValueDomain positive = ValueDomain::Positive();
        const ValueDomain finite = ValueDomain::Finite();
        ReadSubbasinParameterRow(model, listed, p.DDFice, "DDFice", notNegative);
        ReadSubbasinParameterRow(model, listed, p.DDFfirn, "DDFfirn", notNegative);
        ReadSubbasinParameterRow(model, listed, p.DDFsnow, "DDFsnow", notNegative);
        ReadSubbasinParameterRow(model, listed, p.MF, "MF", finite);
        ReadSubbasinParameterRow(model, listed, p.Aice_min, "Aice_min", finite);
        ReadSubbasinParameterRow(model, listed, p.Aice_max, "Aice_max", finite);
        ReadSubbasinParameterRow(model, listed, p.Asnow_min, "Asnow_min", finite);
        ReadSubbasinParameterRow(model, listed, p.Asnow_max, "Asnow_max", finite);
        ReadSubbasinParameterRow(model, listed, p.kice_els, "kice_els", positive);
        ReadSubbasinParameterRow(model, listed, p.kfirn_els, "kfirn_els", positive);
        ReadSubbasinParameterRow(model, listed, p.ksnow_els, "ksnow_els", positive);
        ReadSubbasinParameterRow(model, listed, qIceSlr, "Qice_slr", notNegative);
        ReadSubbasinParameterRow(model, listed, qFirnSlr, "Qfirn_slr", notNegative);
        ReadSubbasinParameterRow(model, listed, qSnowSlr, "Qsnow_slr", notNegative);
        // These two rows belong to the table only. Without it both vectors are still 0 here, and
        // the dynamic part fills them in CreateGrids from the single values of its own rows.
        ReadSubbasinParameterRow(model, listed, p.firn_base, "firn_base", finite);
        ReadSubbasinParameterRow(model, listed, p.deltafirnper100m, "deltafirnper100m", finite);
        return;
    }
    const auto single = [&](std::vector<double>& values, const char* label, const ValueDomain& domain) {
        double value = 0.0;
        model.ReadChecked(value, label, domain);
        // Starts at entry 1, so entry 0 keeps its 0.0. The vectors have zoneCount + 1 entries, so
        // begin() + 1 is valid even without any subbasin.
        std::fill(values.begin() + 1, values.end(), value);
        return value;
    };
    // Degree-day factors not below 0 (a negative one would freeze water
    // above the threshold), MF and the radiation coefficients (which may be
    // below 0: only positive melts are kept) with each pair in order, the recession constants above 0 (they divide the
    // step), the initial storage outflows not below 0.
    const ValueDomain notNegative = ValueDomain::NotNegative();
    const ValueDomain finite = ValueDomain::Finite();
    single(p.DDFice, "DDFice  for ", notNegative);
    single(p.DDFfirn, "DDFfirn for ", notNegative);
    single(p.DDFsnow, "DDFsnow for ", notNegative);
    single(p.MF, "MF  for ", finite);
    const std::string file = model.GetControlFile().ControlPlaceFile();
    const ValuePlace place{file, "[ice_firn]"};
    // The minimum is read in a statement of its own because C++ does not fix the order in which
    // the arguments of a call are evaluated. Two reads inside CheckedOrder could take the two rows
    // in the wrong order.
    const double aIceMin = single(p.Aice_min, "Aice_min for ", finite);
    CheckedOrder(model.GetLog(), err::kControlValue, place, "Aice_min", aIceMin, "Aice_max",
                 single(p.Aice_max, "Aice_max for ", finite));
    const double aSnowMin = single(p.Asnow_min, "Asnow_min for ", finite);
    CheckedOrder(model.GetLog(), err::kControlValue, place, "Asnow_min", aSnowMin, "Asnow_max",
                 single(p.Asnow_max, "Asnow_max for ", finite));
    single(p.kice_els, "kice_els for ", ValueDomain::Positive());
    single(p.kfirn_els, "kfirn_els ", ValueDomain::Positive());
    single(p.ksnow_els, "ksnow_els for ", ValueDomain::Positive());
    single(qIceSlr, "initial Qice_els for ", notNegative);
    single(qFirnSlr, "initial Qfirn_els ", notNegative);
    single(qSnowSlr, "initial Qsnow_els for ", notNegative);
}

// Reads the heading line of the grouped table. The number of codes is not given in advance: each
// code goes to the SubbasinCodeLine, which reports when the line is complete. The result has an
// entry for each subbasin rank, with the code where it was listed and a value below 1 where it was
// not.
void Glaciers::ReadSubbasinCodes(teilmodellklasse& model, std::vector<int>& listed)
{
    std::vector<int> codes(static_cast<std::size_t>(ranking->zoneCount) + 1, 0);
    for (int i = 1; i <= ranking->zoneCount; ++i) {
        codes[static_cast<std::size_t>(i)] = static_cast<int>(ranking->records[static_cast<std::size_t>(i)].zoneCode);
    }
    SubbasinCodeLine line(codes, ranking->codeToIndex);
    const std::string file = model.GetControlFile().ControlPlaceFile();
    const ValuePlace place{file, "[ice_firn]"};
    // Serves the error message only: it names the last code accepted before the reading failed, or
    // 0 when not even the first could be read.
    int last = 0;
    for (;;) {
        double read = 0.0;
        if (model.GetControlFile().ScanNumber(read) != 1) {
            fatal(model.GetLog(), err::kGlacierSubbasinTable, kErrorHead, "error reading code[", last, "] for ",
                  model.GetModuleName(), kTableHelp);
        }
        // A number, so that "nan", "2.5" or "1e30" are refused by name
        // instead of cut short.
        const int code = CheckedWhole<int>(model.GetLog(), err::kGlacierSubbasinTable, place, "code", read,
                                           ValueDomain::WholeNumber());
        const SubbasinCodeLine::Result result = line.Add(code);
        if (result == SubbasinCodeLine::Result::NoSuchCode) {
            fatal(model.GetLog(), err::kGlacierSubbasinTable, kErrorHead, "error! there is no code ", code, " (from ",
                  model.GetControlFileName(), ") for a subbasin in ", model.GetModuleName(), kTableHelp);
        }
        last = code;
        if (result == SubbasinCodeLine::Result::Done) break;
    }
    // Anything left on the line is dropped, so that the first parameter row starts with its own
    // first number.
    model.GetControlFile().SkipRestOfLine();
    listed = line.Listed();
}

// Reads one row of the grouped table. Numbers are taken from the line for listed subbasins only;
// the others copy their predecessor. With eight subbasins, the first and last listed and the row
// "5.0 6.0", ranks 1 to 7 get 5.0 and rank 8 gets 6.0.
void Glaciers::ReadSubbasinParameterRow(teilmodellklasse& model, const std::vector<int>& listed,
                                        std::vector<double>& values, const char* name, const ValueDomain& domain)
{
    const std::string file = model.GetControlFile().ControlPlaceFile();
    const ValuePlace place{file, "[ice_firn]"};
    for (int i = 1; i <= ranking->zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (listed[k] < 1) {
            // The loop runs upwards, so the predecessor is already final and a value passes
            // through a whole group. The first subbasin has to be listed, since its predecessor is
            // entry 0, which holds 0.0.
            values[k] = values[k - 1];
            continue;
        }
        double value = 0.0;
        if (model.GetControlFile().ScanNumber(value) != 1) {
            fatal(model.GetLog(), err::kGlacierSubbasinTable, kErrorHead, "error reading ", name, "[", listed[k],
                  "] for ", model.GetModuleName(), kTableHelp);
        }
        // The key carries the subbasin code, so that a refused value is reported with its column
        // and not just with the name of the row.
        const std::string key = std::string(name) + "[" + std::to_string(listed[k]) + "]";
        values[k] = CheckedValue(model.GetLog(), err::kGlacierSubbasinTable, place, key, value, domain);
    }
    model.GetControlFile().SkipRestOfLine();
}

// Opens one statistic over the subbasins or over the module's own zones. The choice has to agree
// with EachCell in BookStatistic: subbasin statistics are booked with the subbasin rank, the
// others with the zone index of the counted cells.
void Glaciers::OpenStatistic(teilmodellklasse& model, GlacierStatistic which, const char* headerText, int precision,
                             bool subbasinZones)
{
    GlacierStatisticSlot& slot = statistics[static_cast<std::size_t>(which)];
    // The opening call gets a copy in `path`, so the name as read from the control file stays
    // untouched in the slot.
    slot.path = slot.name;
    if (subbasinZones) {
        slot.statistic = model.OpenZoneStatistic(slot.records, slot.path, slot.code, precision, headerText,
                                                 model.GetModuleName(), {ranking->records.data(), ranking->zoneCount});
    } else {
        slot.statistic = model.OpenZoneStatistic(slot.records, slot.path, slot.code, precision, headerText,
                                                 model.GetModuleName());
    }
}

// Turns the zone grid's value at a cell into the rank of its subbasin. A result below 1 means no
// subbasin, and callers have to test for it before they use the rank as an index.
int Glaciers::SubbasinIndexOf(int row, int column) const
{
    const double value = ranking->zoneGrid[row][column];
    if (value == nodata) return 0;
    const double code = SubmodelZoneCodeOf(value);
    // The range test has to come before the cast, because the code is used directly as an index
    // into the table. Written as a negation, the first half also refuses a value that is not a
    // number.
    if (!(code >= 0.0) || code > ranking->highestCode) return 0;
    return ranking->codeToIndex[static_cast<std::size_t>(code)];
}

void Glaciers::BuildShares()
{
    // Starts from empty shares, since AddCellShare adds cell after cell; calling this twice
    // therefore does not count a glacier twice.
    shares.assign(static_cast<std::size_t>(ranking->zoneCount) + 1, glacier::SubbasinGlacierShare{});
    ForRowExtents(cells.firstRow, cells.lastRow, cells.rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (!(ranking->zoneGrid[row][column] > nodata)) continue;
            const int index = SubbasinIndexOf(row, column);
            if (index < 1) continue;
            glacier::AddCellShare(shares[static_cast<std::size_t>(index)], grid[row][column]);
        }
    });
}

void Glaciers::CreateGrids(teilmodellklasse& model, const GlacierCoverGrids& coverGrids, const FreeEntryRule& rule)
{
    if (!IsActive()) return;
    // The snow model's grids are kept for later steps: AddMassBalances reads precipitation and
    // slides from them, BookStatistic the snow storages. They have to stay allocated as long as
    // steps are run.
    cover = coverGrids;
    // 0 inside the subbasins, nodata outside.
    GridFill subbasins;
    subbasins.outside = nodata;
    subbasins.mask.zones = ranking->zoneGrid;
    firnMelt = model.OwnGrid({firnGridName, kMeltFromFirn, firnGridCode}, subbasins, rule);
    iceMelt = model.OwnGrid({iceGridName, kMeltFromIce, iceGridCode}, subbasins, rule);
    // The two firn vectors go in by reference. subbasinTable says whether they already hold the
    // table's values or are to be filled from the single ones.
    dynamic.CreateGrids(model, *ranking, energyBalanceSnow, subbasinTable, subbasin.firn_base,
                        subbasin.deltafirnper100m, {cover.total, cover.solid, cover.liquid}, rule);
    dynamic.InitialGeometry();
}

// ------------------------------------------------------------ values of the day

double Glaciers::SeasonalSnowRadiationCoeff(const teilmodellklasse& model, int i, int day, int month) const
{
    const GlacierSubbasinParameters& p = subbasin;
    const std::size_t k = static_cast<std::size_t>(i);
    // A negative i turns into a very large std::size_t, so this one comparison catches both ends.
    // With no glaciers the vectors are empty and the coefficient is 0.
    if (k >= p.aSnowMean.size()) return 0.0;
    return glacier::SeasonalCoefficient(p.aSnowMean[k], p.aSnowHalfRange[k],
                                        snowcell::SeasonalDayNumber(day, month, model.MonthLength(month)));
}

double Glaciers::SeasonalIceRadiationCoeff(const teilmodellklasse& model, int i, int day, int month) const
{
    const GlacierSubbasinParameters& p = subbasin;
    const std::size_t k = static_cast<std::size_t>(i);
    if (k >= p.aIceMean.size()) return 0.0;
    return glacier::SeasonalCoefficient(p.aIceMean[k], p.aIceHalfRange[k],
                                        snowcell::SeasonalDayNumber(day, month, model.MonthLength(month)));
}

// Prepares the values of the day before the cell loop: the snow thresholds, the seasonal
// coefficients of each subbasin, a new row in each open statistic and empty melt sums.
void Glaciers::StartStep(teilmodellklasse& model, int day, int month, const GlacierSnowThresholds& snow)
{
    if (!IsActive()) return;
    thresholds = snow;
    for (int i = 1; i <= ranking->zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        subbasin.aSnow[k] = SeasonalSnowRadiationCoeff(model, i, day, month);
        subbasin.aIce[k] = SeasonalIceRadiationCoeff(model, i, day, month);
    }
    for (GlacierStatisticSlot& slot : statistics) {
        if (slot.statistic) slot.statistic->NewRow();
    }
    // Has to happen once per step, because BookMeltSums goes on from whatever sums it finds;
    // without it the melt of earlier steps would be routed again.
    std::fill(meltSums.begin(), meltSums.end(), std::array<GlacierMeltSums, 3>{});
}

// ------------------------------------------------------------ end of step

// The statistics that book cells this step, the longest first: those
// without a file (code 0) add nothing and get no task, those of dynamic
// glaciers only with them.
void Glaciers::PrepareBooking(const BookingCells& countedCells)
{
    zoneCells = &countedCells;
    subbasinCells.Prepare(cells.firstRow, cells.lastRow, cells.rowExtents);
    // Collected in the snow's row loop, which marks the rows as the
    // counted cells': a task reads a row once both lists hold it.
    subbasinCells.FollowMarksOf(countedCells);
    constexpr GlacierStatistic kOrder[] = {GlacierStatistic::SnowMeltFromIce,
                                           GlacierStatistic::FirnMelt,
                                           GlacierStatistic::IceMelt,
                                           GlacierStatistic::MassBalanceGlacierPart,
                                           GlacierStatistic::MassBalance,
                                           GlacierStatistic::FirnWaterEquivalent,
                                           GlacierStatistic::StorageWithoutGlaciers};
    // The one added is the task for the melt sums, which has no entry in kOrder. A new statistic
    // in the list fails to compile until the constant is raised with it.
    static_assert(std::size(kOrder) + 1 == kMaxBookingTasks);
    int count = 0;
    for (GlacierStatistic s : kOrder) {
        const bool dynamicOnly = s == GlacierStatistic::FirnWaterEquivalent || s == GlacierStatistic::MassBalance ||
                                 s == GlacierStatistic::MassBalanceGlacierPart;
        const zonalstatistic* statistic = Statistic(s);
        if (statistic == nullptr || !statistic->IsActive() || (dynamicOnly && !dynamic.IsActive())) continue;
        bookedStatistics[static_cast<std::size_t>(count++)] = s;
    }
    // Task 0 is the melt sums, and task t above 0 takes entry t - 1 of bookedStatistics. If only
    // firn and ice melt have files, count is 2 and there are three tasks, 0 to 2.
    bookingTaskCount = count + 1;
}

// The storage without glaciers is the one statistic that walks the module's counted cells instead
// of the subbasin cells, so the answer depends only on whether it is booked in this step.
bool Glaciers::BookingNeedsCountedCells() const
{
    // k + 1 is compared because the first task is the melt sums: the list holds one entry fewer
    // than there are tasks.
    for (int k = 0; k + 1 < bookingTaskCount; ++k) {
        if (bookedStatistics[static_cast<std::size_t>(k)] == GlacierStatistic::StorageWithoutGlaciers) return true;
    }
    return false;
}

// The row's mass balances, then its counted cells with their subbasin
// index.
void Glaciers::BookingRow(int row)
{
    // The balances come before the row is collected. A booking task may read a row as soon as it
    // is marked, and the mass balance statistics would then find values still without this step.
    if (dynamic.IsActive()) AddMassBalances(row);
    subbasinCells.CollectRow(row, [&](int r, int column) {
        if (!cells.Counted(r, column)) return -1;
        const int sb = SubbasinIndexOf(r, column);
        // A cell outside the subbasins gives -1, like an uncounted one, so a rank that reaches the
        // booking tasks is at least 1.
        return sb >= 1 ? sb : -1;
    });
}

// The common walk of the booking tasks. zoneCells is set by PrepareBooking, so that has to run
// before a walk with `all`. The two lists hand over different indices, which is why the flag has
// to match how the statistic was opened.
template <typename Body>
void Glaciers::EachCell(bool all, Body&& body) const
{
    // body(row, column, glacier fraction, index) for the module's counted
    // cells in row and column order (CollectBookingCells): with `all` every
    // one with its statistics zone, else those of a subbasin with its index.
    (all ? *zoneCells : subbasinCells).ForEach([&](int row, int column, int index) {
        body(row, column, glacier::GlacierFraction(grid[row][column]), index);
    });
}

// The step's mass balance of every glacier cell of dynamic glaciers in a
// row: each cell adds its own terms.
void Glaciers::AddMassBalances(int row)
{
    const glacier::GlacierField& field = dynamic.Field();
    const GlacierPartGrids& part = dynamic.Part();
    double** meltFirn = firnMelt.data;
    double** meltIce = iceMelt.data;
    const RowExtent extent = cells.rowExtents[row];
    for (int column = extent.firstColumn; column <= extent.lastColumn; ++column) {
        // The same two tests as in BookingRow, so a balance is kept for just those cells that the
        // subbasin statistics will book.
        if (!cells.Counted(row, column) || SubbasinIndexOf(row, column) < 1) continue;
        if (!(glacier::GlacierFraction(grid[row][column]) > 0.0)) continue;
        glacier::MassBalanceTerms terms;
        terms.snow = cover.snowFraction[row][column];
        terms.rain = cover.rainFraction[row][column];
        terms.snowMeltOnGlacier = part.snowMelt[row][column];
        terms.firnMelt = meltFirn[row][column];
        terms.iceMelt = meltIce[row][column];
        // The slide terms are filled only when the snow model computes slides; otherwise
        // terms.slides keeps its default and the three slide grids are not touched.
        if (cover.slides) {
            terms.slides = true;
            terms.mobileMass = cover.mobileMass[row][column];
            terms.deposition = cover.deposition[row][column];
            terms.inputMass = cover.inputMass[row][column];
        }
        terms.evaporation = true;
        terms.snowEvaporationOnGlacier = part.evaporation[row][column];
        // Adds to the grid, which thus holds a running balance over many steps. The row must be
        // visited exactly once per step; a second visit would count precipitation and melt twice.
        field.massBalance[row][column] += glacier::MassBalanceIncrement(terms);
    }
}

// The melt inputs of the three storages: the snow melt of the glacier part
// runs off with the firn on firn cells, apart on bare ice.
std::array<double, 3> Glaciers::MeltInputs(int row, int column, double h) const
{
    // Order is ice, firn, snow. With static glaciers the third value stays 0, as they have no
    // separate snow on the glacier part.
    std::array<double, 3> in{iceMelt.data[row][column], firnMelt.data[row][column], 0.0};
    if (dynamic.IsActive() && h > 0.0) {
        // Take 2 mm of snow melt on the glacier part. A firn cell with 3 mm of firn melt gives {0,
        // 5, 0}; a bare ice cell with 4 mm of ice melt gives {4, 0, 2}. The snow water is moved,
        // not doubled, so the sum of the three is the cell's whole melt.
        in[dynamic.HasFirn(row, column) ? 1 : 2] += dynamic.Part().snowMelt[row][column];
    }
    return in;
}

// The melt inputs of the storages are summed as the statistics weigh their
// cells, whether or not the statistics write a file. The three inputs of a
// subbasin take the same weights and areas in the same order, so their
// weight and area sums are one pair of sums kept for all three; a cell
// without glacier adds a value of 0 to each.
void Glaciers::BookMeltSums()
{
    // The sums of the subbasin being booked stay in locals until a cell of
    // another subbasin comes: the same additions in the same order.
    double weight = 0.0;
    double area = 0.0;
    std::array<double, 3> value{};
    int current = -1;
    const auto keep = [&] {
        // Before the first cell there is no subbasin to store, and the index -1 must not reach
        // meltSums.
        if (current < 0) return;
        for (std::size_t k = 0; k < 3; ++k) {
            GlacierMeltSums& to = meltSums[static_cast<std::size_t>(current)][k];
            to.weight = weight;
            to.area = area;
            to.value = value[k];
        }
    };
    EachCell(false, [&](int row, int column, double h, int sb) {
        if (sb != current) {
            keep();
            current = sb;
            // Cells come in row order, so a subbasin is left and entered again many times. On each
            // return the sums go on from where keep stored them. Weight and area are taken from
            // input 0, since the three inputs hold the same pair.
            const std::array<GlacierMeltSums, 3>& from = meltSums[static_cast<std::size_t>(sb)];
            weight = from[0].weight;
            area = from[0].area;
            for (std::size_t k = 0; k < 3; ++k) value[k] = from[k].value;
        }
        // Without a relative area grid, or with nodata in it, the cell counts with a full area of
        // 1.
        const bool weighed = cells.relCellArea != nullptr && cells.relCellArea[row][column] > nodata;
        const double a = weighed ? cells.relCellArea[row][column] : 1.0;
        // One weighted value of each input, with its weight and area once.
        const auto add = [&](const std::array<double, 3>& in, double w) {
            weight += w;
            if (weighed) {
                area += w * a;
                for (std::size_t k = 0; k < 3; ++k) value[k] += w * in[k] * a;
            } else {
                area += w;
                for (std::size_t k = 0; k < 3; ++k) value[k] += w * in[k];
            }
        };
        constexpr std::array<double, 3> kNone{};
        if (h > 0.0) {
            // The two calls together give each cell a weight of 1. For h = 0.25, relative area 0.5
            // and 8 mm of ice melt, the value grows by 0.25 * 8 * 0.5 = 1 and the area by 0.125 +
            // 0.375 = 0.5. The mean is 2 mm, which is the melt spread over the whole cell.
            add(MeltInputs(row, column, h), h);
            add(kNone, 1.0 - h);
        } else {
            add(kNone, 1.0);
        }
    });
    // The subbasin of the last cell has no successor that would trigger the storing, so its sums
    // are written back here.
    keep();
}

// Books one statistic for the step. Where a mean over the whole area is wanted, a cell is booked
// twice, its value with the share it applies to and 0 with the rest, so that its weights add up to
// 1.
void Glaciers::BookStatistic(GlacierStatistic s)
{
    zonalstatistic* statistic = Statistic(s);
    if (statistic == nullptr) return;
    ZoneBooking book(*statistic);
    const glacier::GlacierField& field = dynamic.Field();
    switch (s) {
        case GlacierStatistic::StorageWithoutGlaciers:
            EachCell(true, [&](int row, int column, double h, int zone) {
                // The cell's snow lies on its glacier-free part, hence the weight 1 - h. The 0
                // booked with h next to it makes the result a mean over the whole zone.
                book.AddCell(row, column, zone, cover.solid[row][column] + cover.liquid[row][column], 1.0 - h);
                book.AddCell(row, column, zone, 0.0, h);
            });
            return;
        // Firn and mass balance over the subbasin and over its glacier part.
        case GlacierStatistic::FirnWaterEquivalent:
        case GlacierStatistic::MassBalance:
            if (!dynamic.IsActive()) return;
            EachCell(false, [&](int row, int column, double h, int sb) {
                double** values = s == GlacierStatistic::FirnWaterEquivalent ? field.firnTotal : field.massBalance;
                // With 400 mm on a glacier share of 0.25, the cell is booked as 400 with weight
                // 0.25 and 0 with weight 0.75, so it contributes 100 mm to the subbasin mean. A
                // cell without glacier counts as 0 with full weight and its grid value is not
                // read.
                book.AddCell(row, column, sb, h > 0.0 ? values[row][column] : 0.0, h > 0.0 ? h : 1.0);
                if (h > 0.0) book.AddCell(row, column, sb, 0.0, 1.0 - h);
            });
            return;
        case GlacierStatistic::MassBalanceGlacierPart:
            if (!dynamic.IsActive()) return;
            EachCell(false, [&](int row, int column, double h, int sb) {
                // No 0 is booked for the rest of the cell, so the mean refers to the glacier area
                // alone: the 400 mm on a share of 0.25 stay 400 mm here. A subbasin without
                // glacier books nothing.
                if (h > 0.0) book.AddCell(row, column, sb, field.massBalance[row][column], h);
            });
            return;
        case GlacierStatistic::IceMelt:
        case GlacierStatistic::FirnMelt:
        case GlacierStatistic::SnowMeltFromIce: {
            const std::size_t k = s == GlacierStatistic::IceMelt ? 0 : s == GlacierStatistic::FirnMelt ? 1 : 2;
            EachCell(false, [&](int row, int column, double h, int sb) {
                if (h > 0.0) {
                    book.AddCell(row, column, sb, MeltInputs(row, column, h)[k], h);
                    book.AddCell(row, column, sb, 0.0, 1.0 - h);
                } else {
                    book.AddCell(row, column, sb, 0.0, 1.0);
                }
            });
            return;
        }
        // The total is not booked cell by cell: RouteRunoff writes its records once the routed
        // runoff is known. Count is only the number of statistics.
        case GlacierStatistic::Total:
        case GlacierStatistic::Count:
            return;
    }
}

// The melt sums, then the statistics side by side.
void Glaciers::BookingTask(int task)
{
    // This task runs whether or not a statistic has a file, because RouteRunoff takes its melt
    // input from these sums.
    if (task == 0) {
        BookMeltSums();
    } else {
        BookStatistic(bookedStatistics[static_cast<std::size_t>(task - 1)]);
    }
}

// Closes the step once the booking tasks are done: the booked statistics get their row, the melt
// is routed, and only then may the yearly update change the glaciers. Routing after the update
// would combine melt booked with the old extent with the new shares.
void Glaciers::FinishStep(teilmodellklasse& model, const ModelDate& date, double* glacierRunoff,
                          const glacier::SnowLayerChange& layers)
{
    if (!IsActive()) return;
    // The total is left out of this list, since its records are filled later in RouteRunoff, which
    // completes that row itself.
    for (GlacierStatistic s :
         {GlacierStatistic::FirnMelt, GlacierStatistic::IceMelt, GlacierStatistic::SnowMeltFromIce,
          GlacierStatistic::StorageWithoutGlaciers, GlacierStatistic::FirnWaterEquivalent,
          GlacierStatistic::MassBalance, GlacierStatistic::MassBalanceGlacierPart}) {
        if (zonalstatistic* statistic = Statistic(s); statistic != nullptr) {
            statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
        }
    }
    RouteRunoff(date, glacierRunoff);
    // The runoff storages keep their water when the update changes a
    // subbasin's glacierized share g: what they hold goes with q g.
    std::vector<double> before;
    // For static glaciers the vector stays empty, so the loop after the update has nothing to do.
    if (dynamic.IsActive()) {
        before.resize(shares.size());
        for (std::size_t k = 0; k < shares.size(); ++k) before[k] = glacier::GlacierizedShare(shares[k]);
    }
    dynamic.UpdateAtEvaluationDate(model, date, shares, ranking->codeToIndex, layers, waterBook);
    for (std::size_t k = 0; k < before.size(); ++k) {
        const double g = glacier::GlacierizedShare(shares[k]);
        // An unchanged share needs no scaling, and a share of 0 cannot be divided by.
        if (g == before[k] || !(g > 0.0)) continue;
        // If the share falls from 0.20 to 0.16, the scale is 1.25 and an outflow of 2.0 mm becomes
        // 2.5 mm. The product with the share is 0.4 mm before and after, so the subbasin neither
        // gains nor loses stored water. A share that was 0 before gives a scale of 0 and thus
        // empty storages.
        const double scale = before[k] / g;
        for (std::vector<double>* q : {&qIceSlr, &qFirnSlr, &qSnowSlr}) {
            if (k < q->size()) (*q)[k] *= scale;
        }
    }
}

// Glacier runoff of every subbasin through its three storages.
void Glaciers::RouteRunoff(const ModelDate& date, double* glacierRunoff)
{
    std::vector<ZoneRecord>& total = statistics[static_cast<std::size_t>(GlacierStatistic::Total)].records;
    // The recession constants are in hours, the step in minutes: a daily step of 1440 gives 24.
    const double dtHours = timeStep / kMinutesPerHour;
    // An area sum of 0 has no mean: the input counts as 0.
    const auto mean = [](const GlacierMeltSums& s) { return s.area > 0.0 ? s.value / s.area : 0.0; };
    for (int i = 1; i <= ranking->zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const std::array<GlacierMeltSums, 3>& sums = meltSums[k];
        // The records can be shorter than the number of subbasins, so the pointer may be null. The
        // routing still runs then; only the statistic's values are not written.
        ZoneRecord* record = k < total.size() ? &total[k] : nullptr;
        double value = 0.0;
        // Without a glacier the storages and glacierRunoff[i] are left as they are, and only the
        // record is written, with the value 0.
        if (shares[k].hasGlacier) {
            // The routing works on this local copy and moves it on by one step; the new outflows
            // go back to the three vectors right after the call.
            glacier::Storages q{qIceSlr[k], qFirnSlr[k], qSnowSlr[k]};
            const glacier::Storages melt{mean(sums[kIceInput]), mean(sums[kFirnInput]), mean(sums[kSnowInput])};
            const glacier::Recessions recession{subbasin.kice_els[k], subbasin.kfirn_els[k], subbasin.ksnow_els[k]};
            const double R =
                glacier::RouteGlacierMelt(q, melt, recession, dtHours, glacier::GlacierizedShare(shares[k]));
            qIceSlr[k] = q.ice;
            qFirnSlr[k] = q.firn;
            qSnowSlr[k] = q.snow;
            // R is over the whole subbasin: its weighted sum takes the
            // cells' areas as the melt sums did, so that the mean handed on
            // is R whatever the cells' relative areas.
            value = R * sums[kIceInput].area;
            // Divides the record's own value by its own area, so the soil model gets the same mean
            // that the statistic reports. With an area sum of 0 there is nothing to refer to and 0
            // is handed on.
            const double handed = sums[kIceInput].area > 0.0 ? value / sums[kIceInput].area : 0.0;  // [mm]
            if (glacierRunoff != nullptr) glacierRunoff[i] = handed;
            if (waterBook != nullptr && k < bookZone.size()) {
                // The soil adds it to the subbasin's runoff; without one it
                // leaves the basin unrouted.
                waterBook->AddZoneM3(glacierRunoff != nullptr ? WaterFlow::kGiven : WaterFlow::kLeft, bookZone[k],
                                     handed * bookM3PerMm[k]);
            }
        }
        // Writes the sums straight into the statistic's record instead of booking cells. The
        // weight and area are those of the ice input, which are the same for all three.
        if (record != nullptr) {
            record->weightedValueSum = value;
            record->weightCount = sums[kIceInput].weight;
            record->weightedAreaSum = sums[kIceInput].area;
        }
    }
    if (zonalstatistic* statistic = Statistic(GlacierStatistic::Total); statistic != nullptr) {
        statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
}

void Glaciers::SetWaterBook(WaterBook* book, std::vector<int> accountZones, std::vector<double> m3PerMm)
{
    // With no active glaciers the account is dropped here, so the other methods need only test the
    // pointer before they book.
    waterBook = IsActive() ? book : nullptr;
    // Both vectors are indexed by subbasin rank like the parameters. Later only the length of
    // bookZone is tested, so m3PerMm must have at least as many entries.
    bookZone = std::move(accountZones);
    bookM3PerMm = std::move(m3PerMm);
}

// Each storage is a linear store whose outflow in a step is its content at
// the step's end times the glacierized share g: it holds that outflow times
// e / (1 - e), e = exp(-dt / k).
void Glaciers::HoldStorages() const
{
    if (waterBook == nullptr) return;
    const double dtHours = timeStep / kMinutesPerHour;
    const auto held = [&](double q, double recession) {
        // With a daily step and a recession constant of 240 h, e = exp(-0.1) = 0.905, and an
        // outflow of 1 mm means about 9.5 mm still held.
        const double e = std::exp(-dtHours / recession);
        // For a constant very much longer than the step, e rounds to exactly 1 and the quotient
        // would divide by 0; the storage then counts as 0.
        return e < 1.0 ? q * e / (1.0 - e) : 0.0;
    };
    for (int i = 1; i <= ranking->zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (k >= bookZone.size() || !shares[k].hasGlacier) continue;
        // The outflows refer to the glacierized part, so the share turns the held depth into a
        // depth over the whole subbasin, which bookM3PerMm then turns into a volume.
        const double g = glacier::GlacierizedShare(shares[k]);
        const double mm = g * (held(qIceSlr[k], subbasin.kice_els[k]) + held(qFirnSlr[k], subbasin.kfirn_els[k]) +
                               held(qSnowSlr[k], subbasin.ksnow_els[k]));
        waterBook->HoldZoneM3(bookZone[k], mm * bookM3PerMm[k]);
    }
}

void Glaciers::WriteGrids(teilmodellklasse& model) const
{
    if (!IsActive()) return;
    model.WriteStatisticGrids(firnMelt.index, 1, 0);
    model.WriteStatisticGrids(iceMelt.index, 1, 0);
    dynamic.WriteGrids(model);
}

// ------------------------------------------------------------ state and end

glacier::Storages Glaciers::Storages(int i) const
{
    const std::size_t k = static_cast<std::size_t>(i);
    // The three vectors are sized together, so the length of one stands for all. An index outside
    // gives empty storages instead of an error.
    if (k >= qIceSlr.size()) return {};
    return {qIceSlr[k], qFirnSlr[k], qSnowSlr[k]};
}

void Glaciers::SetStorages(int i, const glacier::Storages& q)
{
    const std::size_t k = static_cast<std::size_t>(i);
    // An index without a subbasin is passed over silently, the counterpart to the empty result of
    // Storages.
    if (k >= qIceSlr.size()) return;
    qIceSlr[k] = q.ice;
    qFirnSlr[k] = q.firn;
    qSnowSlr[k] = q.snow;
}

void Glaciers::FlushStatistics()
{
    for (GlacierStatisticSlot& slot : statistics) {
        if (slot.statistic) slot.statistic->Flush();
    }
}

// Gives the grids back to the model and closes the statistics, then resets the whole object to its
// initial state. Because that also clears the pointers to the ranking and the cell grids, Init has
// to run again before the next use.
void Glaciers::Release(teilmodellklasse& model)
{
    // The grid table must not keep pointers into the grids freed here.
    dynamic.Release(model);
    for (const OwnedGrid& owned : {firnMelt, iceMelt}) {
        // An index of 0 or less means the grid was never created, as when the start-up stopped
        // before CreateGrids.
        if (owned.index > 0) model.ReleaseOwnGrid(owned.index);
    }
    for (GlacierStatisticSlot& slot : statistics) {
        if (!slot.statistic) continue;
        // The statistic was opened on the slot's records, so it is released and destroyed before
        // they are cleared.
        slot.statistic->Release();
        slot.statistic.reset();
        slot.records.clear();
    }
    *this = Glaciers{};
}
