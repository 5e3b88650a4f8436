// Static glaciers of the snow model: "[ice_firn]" with its per-subbasin
// table, the glacier grids and statistics, the glacier part of the cell
// step, and at the end of the step the glacier statistics and the three
// linear storages per subbasin whose outflow is the glacier runoff handed
// to the soil model (its first row of Qg).
#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "snow/glacier_dynamics_kernels.h"
#include "snow/glacier_kernels.h"
#include "snow/snowcell_kernels.h"
#include "snow/snowmod.h"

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

// Steps of the statistics shorter than this [min] carry a minute column.
constexpr double kMinuteColumnBelow = 60.0;
constexpr double kMinutesPerHour = 60.0;

// The three melt inputs of a subbasin.
constexpr std::size_t kIceInput = 0;
constexpr std::size_t kFirnInput = 1;
constexpr std::size_t kSnowInput = 2;

}  // namespace

void GlacierSubbasinParameters::Resize(std::size_t entries)
{
    for (std::vector<double>* v :
         {&DDFice, &DDFfirn, &DDFsnow, &MF, &Aice_min, &Aice_max, &Asnow_min, &Asnow_max, &kice_els, &kfirn_els,
          &ksnow_els, &firn_base, &deltafirnper100m, &aSnowMean, &aSnowHalfRange, &aIceMean, &aIceHalfRange, &aSnow,
          &aIce}) {
        v->assign(entries, 0.0);
    }
}

// ------------------------------------------------------------ [ice_firn]

void schneemodellklasse::ReadGlacierSection()
{
    if (FindGrid(gridname::kIceFirn, false) <= 0 && FindGrid(gridname::kGlacierizedCells, false) <= 0) return;
    SnowGlacier& g = glacierModel;
    OpenControlFile();
    SeekSection("[ice_firn]", SectionLookup::Required);
    int method = 0;
    ReadValue("%d", method, "Glacier-Method for ");
    if (method > 100) {
        method -= 100;
        g.subbasinTable = true;
    }
    const bool dynamic = method == 11 || method == 12 || method == 13;
    if (method != 1 && method != 2 && !dynamic) {
        Fail(err::kGlacierMethod,
             "\n-----------Fatal Error:----------\nMethod for glacier melt must be 1(resp 11 for dynamic model; "
             "t-index)\n or 2 (resp. 12 for dynamic model; t-index with correction by radiation) or 13 (dynamic "
             "glaciers with T-Index for ice and firn and the melt method used for snow as in the snow model)");
    }
    if (const int debris = FindGrid(kDebrisOnGlaciers, false); debris > 0) g.debris = (*gridTable)[debris].data;
    if (!dynamic) g.grid = (*gridTable)[RequireGrid(gridname::kIceFirn)].data;

    ReadGlacierParameters();
    ReadValue("%s", g.firnGridName, "name of the firn grid for ");
    ReadValue("%d", g.firnGridCode, "write code for firn grid for ");
    GlacierStatisticSlot& firn = g.statistics[static_cast<std::size_t>(GlacierStatistic::FirnMelt)];
    ReadTwoValues("%s%d", firn.name, firn.code, "name of the qfirn-statistic-file for ");
    ReadValue("%s", g.iceGridName, "name of the ice grid for ");
    ReadValue("%d", g.iceGridCode, "write code for ice grid for ");
    GlacierStatisticSlot& ice = g.statistics[static_cast<std::size_t>(GlacierStatistic::IceMelt)];
    ReadTwoValues("%s%d", ice.name, ice.code, "name of the qice-statistic-file for ");
    GlacierStatisticSlot& total = g.statistics[static_cast<std::size_t>(GlacierStatistic::Total)];
    ReadTwoValues("%s%d", total.name, total.code, "name of the qglac-statistic-file for ");
    if (dynamic) {
        g.dynamic = true;
        ReadDynamicGlacierRows();
        CloseControlFile();
        StartDynamicGlaciers();
        g.grid = g.field.fraction;
    }
    CloseControlFile();
    g.method = method;

    GlacierStatisticSlot& snow = g.statistics[static_cast<std::size_t>(GlacierStatistic::SnowMeltFromIce)];
    GlacierStatisticSlot& outside = g.statistics[static_cast<std::size_t>(GlacierStatistic::StorageWithoutGlaciers)];
    if (dynamic) {
        // Dynamic glaciers name both files in their own rows.
        const glacier::DynamicGlacierSettings& d = g.dynamicSettings;
        snow.name = d.snowOnGlacierMeltStatistic.name;
        snow.code = d.snowOnGlacierMeltStatistic.code;
        outside.name = d.snowOutsideGlaciersStatistic.name;
        outside.code = d.snowOutsideGlaciersStatistic.code;
    } else {
        // Snow melt from ice areas goes to a name derived from the total's.
        const std::optional<std::string> snowOnIce = glacier::SnowOnIceStatisticName(total.name);
        if (!snowOnIce.has_value()) {
            Fail(err::kForeignException, "the name of the qglac-statistic-file for ", moduleName, " (", total.name,
                 ") has no point: the name of the statistics of snow melt from ice areas cannot be derived from it");
        }
        snow.name = *snowOnIce;
        snow.code = total.code;
    }
    OpenGlacierStatistic(GlacierStatistic::FirnMelt, "glacier_melt_from_firn_areas__", 5, true);
    OpenGlacierStatistic(GlacierStatistic::IceMelt, "glacier_melt_from_ice_areas__", 5, true);
    OpenGlacierStatistic(GlacierStatistic::SnowMeltFromIce, "snow_melt_from_ice_areas__", 5, true);
    OpenGlacierStatistic(GlacierStatistic::Total, "glacier_melt_total(firn+ice)__", 5, true);
    // Static glaciers keep no snow apart from the cell's: no file.
    OpenGlacierStatistic(GlacierStatistic::StorageWithoutGlaciers, "snow_storage_in_mm_WITHOUT_GLACIERS_", 3,
                         false);

    GlacierSubbasinParameters& p = g.subbasin;
    for (int i = 1; i <= ranking.zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        p.aSnowHalfRange[k] = (p.Asnow_max[k] - p.Asnow_min[k]) * 0.5;
        p.aSnowMean[k] = p.aSnowHalfRange[k] + p.Asnow_min[k];
        p.aIceHalfRange[k] = (p.Aice_max[k] - p.Aice_min[k]) * 0.5;
        p.aIceMean[k] = p.aIceHalfRange[k] + p.Aice_min[k];
    }
    if (g.Method() == glacier::StaticMethod::Radiation) {
        g.radiation = (*gridTable)[RequireOneOfThreeGrids(inputname::kGlobalRadiation, gridname::kIeffMax,
                                                          kNoGridName)]
                          .data;
    }
    BuildGlacierShares();
    g.meltSums.assign(static_cast<std::size_t>(ranking.zoneCount) + 1, {});
    if (dynamic) {
        const glacier::DynamicGlacierSettings& d = g.dynamicSettings;
        const auto named = [&](GlacierStatistic which, const glacier::NamedOutput& from) {
            GlacierStatisticSlot& slot = g.statistics[static_cast<std::size_t>(which)];
            slot.name = from.name;
            slot.code = from.code;
        };
        named(GlacierStatistic::FirnWaterEquivalent, d.firnStatistic);
        named(GlacierStatistic::MassBalance, d.massBalanceStatistic);
        named(GlacierStatistic::MassBalanceGlacierPart, d.massBalanceGlacierPartStatistic);
        OpenGlacierStatistic(GlacierStatistic::FirnWaterEquivalent, "WE_in_firn_[mm_per_subbasin]", 4, true);
        OpenGlacierStatistic(GlacierStatistic::MassBalance, "glacier_mass_balance_[mm_per_subbasin]", 5, true);
        OpenGlacierStatistic(GlacierStatistic::MassBalanceGlacierPart,
                             "glacier_mass_balance_[mm_GlacierPartOfSubbasin]", 5, true);
    }
}

void schneemodellklasse::ReadGlacierParameters()
{
    GlacierSubbasinParameters& p = glacierModel.subbasin;
    const std::size_t entries = static_cast<std::size_t>(ranking.zoneCount) + 1;
    p.Resize(entries);
    qIceSlr.assign(entries, 0.0);
    qFirnSlr.assign(entries, 0.0);
    qSnowSlr.assign(entries, 0.0);
    if (glacierModel.subbasinTable) {
        std::vector<int> listed;
        ReadSubbasinCodes(listed);
        // A degree-day factor below 0 would freeze water at temperatures
        // above the threshold.
        const auto degreeDayRow = [&](std::vector<double>& values, const char* name) {
            ReadSubbasinParameterRow(listed, values, name);
            for (std::size_t k = 1; k < values.size(); ++k) {
                if (listed[k] < 1 || (std::isfinite(values[k]) && values[k] >= 0.0)) continue;
                Fail(err::kGlacierSubbasinTable, kErrorHead, "[ice_firn]: ", name, "[", listed[k], "] for ",
                     moduleName, " must be a finite number not below 0 (read: ", values[k], ")");
            }
        };
        degreeDayRow(p.DDFice, "DDFice");
        degreeDayRow(p.DDFfirn, "DDFfirn");
        degreeDayRow(p.DDFsnow, "DDFsnow");
        ReadSubbasinParameterRow(listed, p.MF, "MF");
        ReadSubbasinParameterRow(listed, p.Aice_min, "Aice_min");
        ReadSubbasinParameterRow(listed, p.Aice_max, "Aice_max");
        ReadSubbasinParameterRow(listed, p.Asnow_min, "Asnow_min");
        ReadSubbasinParameterRow(listed, p.Asnow_max, "Asnow_max");
        ReadSubbasinParameterRow(listed, p.kice_els, "kice_els");
        ReadSubbasinParameterRow(listed, p.kfirn_els, "kfirn_els");
        ReadSubbasinParameterRow(listed, p.ksnow_els, "ksnow_els");
        ReadSubbasinParameterRow(listed, qIceSlr, "Qice_slr");
        ReadSubbasinParameterRow(listed, qFirnSlr, "Qfirn_slr");
        ReadSubbasinParameterRow(listed, qSnowSlr, "Qsnow_slr");
        ReadSubbasinParameterRow(listed, p.firn_base, "firn_base");
        ReadSubbasinParameterRow(listed, p.deltafirnper100m, "deltafirnper100m");
        return;
    }
    const auto single = [&](std::vector<double>& values, const char* label) {
        double value = 0.0;
        ReadValue("%lf", value, label);
        std::fill(values.begin() + 1, values.end(), value);
        return value;
    };
    for (const auto& [values, label] : {std::pair{&p.DDFice, "DDFice  for "}, std::pair{&p.DDFfirn, "DDFfirn for "},
                                        std::pair{&p.DDFsnow, "DDFsnow for "}}) {
        CheckValue("[ice_firn]", label, single(*values, label), ValueRange::NotNegative);
    }
    single(p.MF, "MF  for ");
    single(p.Aice_min, "Aice_min for ");
    single(p.Aice_max, "Aice_max for ");
    single(p.Asnow_min, "Asnow_min for ");
    single(p.Asnow_max, "Asnow_max for ");
    single(p.kice_els, "kice_els for ");
    single(p.kfirn_els, "kfirn_els ");
    single(p.ksnow_els, "ksnow_els for ");
    single(qIceSlr, "initial Qice_els for ");
    single(qFirnSlr, "initial Qfirn_els ");
    single(qSnowSlr, "initial Qsnow_els for ");
}

void schneemodellklasse::ReadSubbasinCodes(std::vector<int>& listed)
{
    std::vector<int> codes(static_cast<std::size_t>(ranking.zoneCount) + 1, 0);
    for (int i = 1; i <= ranking.zoneCount; ++i) {
        codes[static_cast<std::size_t>(i)] = static_cast<int>(ranking.records[static_cast<std::size_t>(i)].zoneCode);
    }
    glacier::SubbasinCodeLine line(codes, ranking.codeToIndex);
    int last = 0;
    for (;;) {
        int code = 0;
        if (controlFile.ScanItem("%d", code) != 1) {
            Fail(err::kGlacierSubbasinTable, kErrorHead, "error reading code[", last, "] for ", moduleName,
                 kTableHelp);
        }
        const glacier::SubbasinCodeLine::Result result = line.Add(code);
        if (result == glacier::SubbasinCodeLine::Result::NoSuchCode) {
            Fail(err::kGlacierSubbasinTable, kErrorHead, "error! there is no code ", code, " (from ",
                 controlFileName, ") for a subbasin in ", moduleName, kTableHelp);
        }
        last = code;
        if (result == glacier::SubbasinCodeLine::Result::Done) break;
    }
    controlFile.SkipRestOfLine();
    listed = line.Listed();
}

void schneemodellklasse::ReadSubbasinParameterRow(const std::vector<int>& listed, std::vector<double>& values,
                                                  const char* name)
{
    for (int i = 1; i <= ranking.zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (listed[k] < 1) {
            values[k] = values[k - 1];
            continue;
        }
        if (controlFile.ScanItem("%lf", values[k]) != 1) {
            Fail(err::kGlacierSubbasinTable, kErrorHead, "error reading ", name, "[", listed[k], "] for ",
                 moduleName, kTableHelp);
        }
    }
    controlFile.SkipRestOfLine();
}

void schneemodellklasse::OpenGlacierStatistic(GlacierStatistic which, const char* headerText, int precision,
                                              bool subbasinZones)
{
    GlacierStatisticSlot& slot = glacierModel.statistics[static_cast<std::size_t>(which)];
    const int zones = subbasinZones ? ranking.zoneCount : std::max(zoneCount, 0);
    slot.records.assign(static_cast<std::size_t>(zones) + 1, ZoneRecord{});
    for (int z = 1; z <= zones; ++z) {
        const ZoneRecord* from = subbasinZones ? &ranking.records[static_cast<std::size_t>(z)]
                                               : (zoneRecords != nullptr ? &zoneRecords[z] : nullptr);
        if (from == nullptr) continue;
        slot.records[static_cast<std::size_t>(z)].zoneCode = from->zoneCode;
        slot.records[static_cast<std::size_t>(z)].areaShare = from->areaShare;
    }
    slot.path = slot.name;
    slot.statistic = std::make_unique<zonalstatistic>(*log, relCellArea, nrows, ncols, slot.records.data(), zones,
                                                      slot.code, precision, slot.path, outputDirectory,
                                                      outputListLength, outputList, timeStep < kMinuteColumnBelow);
    slot.statistic->WriteHeader(headerText, moduleName, statisticsRegistry, statisticsRegistryCapacity);
}

int schneemodellklasse::SubbasinIndexOf(int row, int column) const
{
    const double value = ranking.zoneGrid[row][column];
    if (value == nodata) return 0;
    const double code = SubmodelZoneCodeOf(value);
    if (!(code >= 0.0) || code > ranking.highestCode) return 0;
    return ranking.codeToIndex[static_cast<std::size_t>(code)];
}

void schneemodellklasse::BuildGlacierShares()
{
    SnowGlacier& g = glacierModel;
    g.shares.assign(static_cast<std::size_t>(ranking.zoneCount) + 1, glacier::SubbasinGlacierShare{});
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (!(ranking.zoneGrid[row][column] > nodata)) continue;
            const int index = SubbasinIndexOf(row, column);
            if (index < 1) continue;
            glacier::AddCellShare(g.shares[static_cast<std::size_t>(index)], g.grid[row][column]);
        }
    });
}

void schneemodellklasse::CreateGlacierGrids()
{
    if (!glacierModel.IsOn()) return;
    const auto subbasinGridFilled = [&] {
        Grid2D grid = matrix(1, nrows, 0, ncols, 0);
        for (int r = 1; r <= nrows; ++r) {
            for (int c = 1; c <= ncols; ++c) grid[r][c] = ranking.zoneGrid[r][c] != nodata ? 0.0 : nodata;
        }
        return grid;
    };
    const SnowGlacier& g = glacierModel;
    Register(SnowGrid::MeltFromFirn, kMeltFromFirn, g.firnGridName, g.firnGridCode, subbasinGridFilled());
    Register(SnowGrid::MeltFromIce, kMeltFromIce, g.iceGridName, g.iceGridCode, subbasinGridFilled());
    if (g.dynamic) {
        CreateDynamicGlacierGrids();
        glacier::InitialGlacierGeometry(glacierModel.glaciers, glacierModel.field);
    }
}

// ------------------------------------------------------------ values of the day

double schneemodellklasse::SeasonalSnowRadiationCoeff(int i, int day, int month) const
{
    const GlacierSubbasinParameters& p = glacierModel.subbasin;
    const std::size_t k = static_cast<std::size_t>(i);
    if (k >= p.aSnowMean.size()) return 0.0;
    return glacier::SeasonalCoefficient(p.aSnowMean[k], p.aSnowHalfRange[k],
                                        snowcell::SeasonalDayNumber(day, month, MonthLength(month)));
}

double schneemodellklasse::SeasonalIceRadiationCoeff(int i, int day, int month) const
{
    const GlacierSubbasinParameters& p = glacierModel.subbasin;
    const std::size_t k = static_cast<std::size_t>(i);
    if (k >= p.aIceMean.size()) return 0.0;
    return glacier::SeasonalCoefficient(p.aIceMean[k], p.aIceHalfRange[k],
                                        snowcell::SeasonalDayNumber(day, month, MonthLength(month)));
}

void schneemodellklasse::StartGlacierStep()
{
    SnowGlacier& g = glacierModel;
    for (int i = 1; i <= ranking.zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        g.subbasin.aSnow[k] = SeasonalSnowRadiationCoeff(i, today.day, today.month);
        g.subbasin.aIce[k] = SeasonalIceRadiationCoeff(i, today.day, today.month);
    }
    for (GlacierStatisticSlot& slot : g.statistics) {
        if (slot.statistic) slot.statistic->NewRow();
    }
    std::fill(g.meltSums.begin(), g.meltSums.end(), std::array<GlacierMeltSums, 3>{});
}

// ------------------------------------------------------------ cell step

bool schneemodellklasse::ComputeGlacierCell(int row, int column, double T, double P)
{
    const auto cell = [&](SnowGrid g) -> double& { return grids[Slot(g)].data[row][column]; };
    double& meltFirn = cell(SnowGrid::MeltFromFirn);
    double& meltIce = cell(SnowGrid::MeltFromIce);
    meltFirn = 0.0;
    meltIce = 0.0;
    const SnowGlacier& g = glacierModel;
    const double gridValue = g.grid[row][column];
    const glacier::SnowStorageGrids& onGlacier = g.glacierSnow;
    if (g.dynamic) {
        g.snowMeltOnGlacier[row][column] = 0.0;
        g.field.fractionOld[row][column] = gridValue;
    }
    if (!(glacier::GlacierFraction(gridValue) > 0.0)) {
        if (g.dynamic) {
            onGlacier.solidOnGlacier[row][column] = 0.0;
            onGlacier.liquidOnGlacier[row][column] = 0.0;
            onGlacier.totalOnGlacier[row][column] = 0.0;
        }
        return false;
    }

    const std::size_t sb = static_cast<std::size_t>(SubbasinIndexOf(row, column));
    const GlacierSubbasinParameters& p = g.subbasin;
    glacier::MeltFactors factors;
    factors.DDFice = p.DDFice[sb];
    factors.DDFfirn = p.DDFfirn[sb];
    factors.DDFsnow = p.DDFsnow[sb];
    factors.MF = p.MF[sb];
    factors.aIce = p.aIce[sb];
    factors.aSnow = p.aSnow[sb];
    const double I = g.radiation != nullptr ? g.radiation[row][column] : 0.0;
    const double n = stepsPerDay;

    double snowMeltOnGlacier = 0.0;
    if (g.method == 13) {
        // The snow method melts the cell's snow cover and, on the same
        // step's snow and rain, the snow of the glacier part.
        SnowCoverStep(row, column, P, T, 0.0);
        snowMeltOnGlacier = GlacierPartSnowStep(row, column, P, T);
    } else {
        // Precipitation joins the cell's own snow cover.
        double& solid = cell(SnowGrid::SnowstorageSolid);
        double& liquid = cell(SnowGrid::SnowstorageLiquid);
        const double s = snowcell::SnowFraction(T, T0R, transzone);
        cell(SnowGrid::SnowFraction) = s * P;
        cell(SnowGrid::RainFraction) = (1.0 - s) * P;
        solid += s * P;
        liquid += (1.0 - s) * P;
        if (g.dynamic) {
            onGlacier.solidOnGlacier[row][column] += s * P;
            onGlacier.liquidOnGlacier[row][column] += (1.0 - s) * P;
        }
        if (layeredSnowActive && s * P > 0.0) UpdateSnowLayers(row, column, false, 1.0, s * P, T);

        // Snow lying since the previous step melts by the glacier factors.
        const double previousTotal = cell(SnowGrid::SnowStorageTotal);
        const double M = glacier::SnowOnGlacierMelt(g.Method(), factors, T, parameters.T0, previousTotal, I, n);
        const snowcell::MeltApplication applied = snowcell::ApplyMelt(M, parameters.CWH, solid, liquid);
        cell(SnowGrid::SnowcoverOutflow) = applied.outflow;
        cell(SnowGrid::MeltFromSnowcover) = applied.meltOut;
        if (layeredSnowActive && applied.applied > 0.0) {
            UpdateSnowLayers(row, column, false, 1.0, -applied.applied, T);
            snowLayers.liquid[row][column][0] += applied.applied;
        }

        // Dynamic glaciers keep the snow of the glacier part apart; it melts
        // by the same factors, from its own total of the previous step.
        if (g.dynamic) {
            double& glacierSolid = onGlacier.solidOnGlacier[row][column];
            double& glacierLiquid = onGlacier.liquidOnGlacier[row][column];
            const double Ms = glacier::SnowOnGlacierMelt(g.Method(), factors, T, parameters.T0,
                                                         onGlacier.totalOnGlacier[row][column], I, n);
            const snowcell::MeltApplication onIce =
                snowcell::ApplyMelt(Ms, parameters.CWH, glacierSolid, glacierLiquid);
            g.snowMeltOnGlacier[row][column] = onIce.outflow;
            snowMeltOnGlacier = onIce.applied;
        }
    }

    // Ice and firn melt once the snow on the glacier is gone; a static
    // glacier keeps no snow of its own, so nothing is subtracted there.
    const double glacierSnow =
        g.dynamic ? onGlacier.solidOnGlacier[row][column] : cell(SnowGrid::SnowstorageSolid);
    if (!(glacierSnow > 0.0)) {
        const double w = g.debris != nullptr ? glacier::DebrisFactor(g.debris[row][column], nodata) : 1.0;
        glacier::CellKind kind = glacier::KindOfCell(gridValue);
        if (g.dynamic) kind = g.field.firnTotal[row][column] > 0.0 ? glacier::CellKind::Firn : glacier::CellKind::Ice;
        const glacier::IceFirnMelt m =
            glacier::StaticIceFirnMelt(g.Method(), kind, factors, T, parameters.T0, I, w, parameters.debrisScaling,
                                       snowMeltOnGlacier, n);
        if (m.ice > 0.0) meltIce = m.ice;
        if (m.firn > 0.0) meltFirn += m.firn;
        if (g.dynamic && T > parameters.T0) {
            // The firn melt comes out of the levels, the youngest first;
            // what they cannot give melts ice.
            double* levels = g.field.firn[row][column];
            const double firnMelt = std::max(m.firn, 0.0);
            meltIce += glacier::DrainFirnLevels(levels, g.field.firnLevels, firnMelt, nodata);
            g.field.firnTotal[row][column] = g.field.firnLevels > 0 ? levels[0] : 0.0;
            if (g.field.firnLevels == 0) levels[0] = 0.0;
        }
    }
    if (g.dynamic) {
        onGlacier.totalOnGlacier[row][column] =
            onGlacier.solidOnGlacier[row][column] + onGlacier.liquidOnGlacier[row][column];
    }
    return true;
}

double schneemodellklasse::GlacierPartSnowStep(int row, int column, double P, double T)
{
    const SnowGlacier& g = glacierModel;
    double& solid = g.glacierSnow.solidOnGlacier[row][column];
    double& liquid = g.glacierSnow.liquidOnGlacier[row][column];
    double& total = g.glacierSnow.totalOnGlacier[row][column];
    const bool energyBalance = traits.energyBalance;
    double pack = energyBalance ? g.snowtempOnGlacier[row][column] : 0.0;
    double surface = energyBalance ? g.surftempOnGlacier[row][column] : 0.0;
    double sublimation = 0.0;
    double energy = energyBalance ? g.energyOnGlacier[row][column] : 0.0;
    const double melt =
        CalcSnowStep(row, column, P, T, solid, liquid, 0.0, total, pack, surface, sublimation, energy, true);
    if (energyBalance) {
        g.snowtempOnGlacier[row][column] = pack;
        g.surftempOnGlacier[row][column] = surface;
        g.energyOnGlacier[row][column] = energy;
    }
    g.evaporationOnGlacier[row][column] = sublimation;
    const snowcell::MeltApplication applied = snowcell::ApplyMelt(melt, parameters.CWH, solid, liquid);
    g.snowMeltOnGlacier[row][column] = applied.outflow;
    return applied.applied;
}

// ------------------------------------------------------------ end of step

// The glacier's cells of the step: first each cell's mass balance (its own
// values only), then every statistic and the melt sums of the subbasins,
// each one task that adds its cells in row and column order, so that the
// sums are the same for any thread count.
void schneemodellklasse::FinishGlacierStep(const ModelDate& date)
{
    SnowGlacier& g = glacierModel;
    double** solid = grids[Slot(SnowGrid::SnowstorageSolid)].data;
    double** liquid = grids[Slot(SnowGrid::SnowstorageLiquid)].data;
    double** meltFirn = grids[Slot(SnowGrid::MeltFromFirn)].data;
    double** meltIce = grids[Slot(SnowGrid::MeltFromIce)].data;
    const auto isCell = [&](int row, int column) {
        return zoneGrid[row][column] != nodata &&
               (inputs.processRegions == nullptr || inputs.processRegions[row][column] == 0.0);
    };
    // body(row, column, glacier fraction, subbasin index) for the module's
    // cells in row and column order; `all` includes cells of no subbasin.
    const auto eachCell = [&](bool all, auto&& body) {
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
            for (int column = first; column <= last; ++column) {
                if (!isCell(row, column)) continue;
                const int sb = SubbasinIndexOf(row, column);
                if (!all && sb < 1) continue;
                body(row, column, glacier::GlacierFraction(g.grid[row][column]), sb);
            }
        });
    };
    if (g.dynamic) {
        ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
            for (int column = first; column <= last; ++column) {
                if (!isCell(row, column) || SubbasinIndexOf(row, column) < 1) continue;
                if (!(glacier::GlacierFraction(g.grid[row][column]) > 0.0)) continue;
                glacier::MassBalanceTerms terms;
                terms.snow = grids[Slot(SnowGrid::SnowFraction)].data[row][column];
                terms.rain = grids[Slot(SnowGrid::RainFraction)].data[row][column];
                terms.snowMeltOnGlacier = g.snowMeltOnGlacier[row][column];
                terms.firnMelt = meltFirn[row][column];
                terms.iceMelt = meltIce[row][column];
                if (traits.slides) {
                    terms.slides = true;
                    terms.mobileMass = grids[Slot(SnowGrid::MobileMass)].data[row][column];
                    terms.deposition = grids[Slot(SnowGrid::Deposition)].data[row][column];
                    terms.inputMass = grids[Slot(SnowGrid::InputMass)].data[row][column];
                }
                terms.evaporation = true;
                terms.snowEvaporationOnGlacier = g.evaporationOnGlacier[row][column];
                g.field.massBalance[row][column] += glacier::MassBalanceIncrement(terms);
            }
        });
    }
    // The melt inputs of the three storages: the snow melt of the glacier
    // part runs off with the firn on firn cells, apart on bare ice.
    const auto meltInputs = [&](int row, int column, double h) {
        std::array<double, 3> in{meltIce[row][column], meltFirn[row][column], 0.0};
        if (g.dynamic && h > 0.0) in[g.field.firnTotal[row][column] > 0.0 ? 1 : 2] += g.snowMeltOnGlacier[row][column];
        return in;
    };
    // The melt inputs of the storages are summed as the statistics weigh
    // their cells, whether or not the statistics write a file.
    const auto sum = [&](GlacierMeltSums& to, int row, int column, double value, double weight) {
        to.weight += weight;
        if (relCellArea != nullptr && relCellArea[row][column] > nodata) {
            const double area = relCellArea[row][column];
            to.area += weight * area;
            to.value += weight * value * area;
        } else {
            to.area += weight;
            to.value += weight * value;
        }
    };
    constexpr GlacierStatistic kTasks[] = {GlacierStatistic::StorageWithoutGlaciers,
                                           GlacierStatistic::FirnWaterEquivalent,
                                           GlacierStatistic::MassBalance,
                                           GlacierStatistic::MassBalanceGlacierPart,
                                           GlacierStatistic::IceMelt,
                                           GlacierStatistic::FirnMelt,
                                           GlacierStatistic::SnowMeltFromIce};
    const auto bookMeltSums = [&] {
        eachCell(false, [&](int row, int column, double h, int sb) {
            std::array<GlacierMeltSums, 3>& sums = g.meltSums[static_cast<std::size_t>(sb)];
            const std::array<double, 3> in = meltInputs(row, column, h);
            for (std::size_t k = 0; k < 3; ++k) {
                if (h > 0.0) {
                    sum(sums[k], row, column, in[k], h);
                    sum(sums[k], row, column, 0.0, 1.0 - h);
                } else {
                    sum(sums[k], row, column, 0.0, 1.0);
                }
            }
        });
    };
    const auto book = [&](GlacierStatistic s) {
        zonalstatistic* statistic = g.Statistic(s);
        if (statistic == nullptr) return;
        switch (s) {
            case GlacierStatistic::StorageWithoutGlaciers:
                eachCell(true, [&](int row, int column, double h, int) {
                    const int zone = ZoneIndexOf(row, column);
                    statistic->AddCell(row, column, zone, solid[row][column] + liquid[row][column], 1.0 - h);
                    statistic->AddCell(row, column, zone, 0.0, h);
                });
                return;
            // Firn and mass balance over the subbasin and over its glacier
            // part.
            case GlacierStatistic::FirnWaterEquivalent:
            case GlacierStatistic::MassBalance:
                if (!g.dynamic) return;
                eachCell(false, [&](int row, int column, double h, int sb) {
                    double** grid = s == GlacierStatistic::FirnWaterEquivalent ? g.field.firnTotal
                                                                              : g.field.massBalance;
                    statistic->AddCell(row, column, sb, h > 0.0 ? grid[row][column] : 0.0, h > 0.0 ? h : 1.0);
                    if (h > 0.0) statistic->AddCell(row, column, sb, 0.0, 1.0 - h);
                });
                return;
            case GlacierStatistic::MassBalanceGlacierPart:
                if (!g.dynamic) return;
                eachCell(false, [&](int row, int column, double h, int sb) {
                    if (h > 0.0) statistic->AddCell(row, column, sb, g.field.massBalance[row][column], h);
                });
                return;
            case GlacierStatistic::IceMelt:
            case GlacierStatistic::FirnMelt:
            case GlacierStatistic::SnowMeltFromIce: {
                const std::size_t k = s == GlacierStatistic::IceMelt ? 0 : s == GlacierStatistic::FirnMelt ? 1 : 2;
                eachCell(false, [&](int row, int column, double h, int sb) {
                    if (h > 0.0) {
                        statistic->AddCell(row, column, sb, meltInputs(row, column, h)[k], h);
                        statistic->AddCell(row, column, sb, 0.0, 1.0 - h);
                    } else {
                        statistic->AddCell(row, column, sb, 0.0, 1.0);
                    }
                });
                return;
            }
            case GlacierStatistic::Total:
            case GlacierStatistic::Count:
                return;
        }
    };
    // The statistics, then the melt sums.
    constexpr int kTaskCount = static_cast<int>(std::size(kTasks)) + 1;
    ParallelTasks(kTaskCount, LoopWork{ExtentWork(firstRow, lastRow, rowExtents).units * kTaskCount}, [&](int task) {
        if (task < kTaskCount - 1) {
            book(kTasks[task]);
        } else {
            bookMeltSums();
        }
    });
    for (GlacierStatistic s :
         {GlacierStatistic::FirnMelt, GlacierStatistic::IceMelt, GlacierStatistic::SnowMeltFromIce,
          GlacierStatistic::StorageWithoutGlaciers, GlacierStatistic::FirnWaterEquivalent,
          GlacierStatistic::MassBalance, GlacierStatistic::MassBalanceGlacierPart}) {
        if (zonalstatistic* statistic = g.Statistic(s); statistic != nullptr) {
            statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
        }
    }

    // Glacier runoff of every subbasin through its three storages.
    std::vector<ZoneRecord>& total = g.statistics[static_cast<std::size_t>(GlacierStatistic::Total)].records;
    const double dtHours = timeStep / kMinutesPerHour;
    // An area sum of 0 has no mean: the input counts as 0.
    const auto mean = [](const GlacierMeltSums& s) { return s.area > 0.0 ? s.value / s.area : 0.0; };
    for (int i = 1; i <= ranking.zoneCount; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const std::array<GlacierMeltSums, 3>& sums = g.meltSums[k];
        ZoneRecord* record = k < total.size() ? &total[k] : nullptr;
        double value = 0.0;
        if (g.shares[k].hasGlacier) {
            glacier::Storages q{qIceSlr[k], qFirnSlr[k], qSnowSlr[k]};
            const glacier::Storages melt{mean(sums[kIceInput]), mean(sums[kFirnInput]), mean(sums[kSnowInput])};
            const glacier::Recessions recession{g.subbasin.kice_els[k], g.subbasin.kfirn_els[k],
                                                g.subbasin.ksnow_els[k]};
            const double R = glacier::RouteGlacierMelt(q, melt, recession, dtHours,
                                                       glacier::GlacierizedShare(g.shares[k]));
            qIceSlr[k] = q.ice;
            qFirnSlr[k] = q.firn;
            qSnowSlr[k] = q.snow;
            value = R * sums[kIceInput].weight;
            if (qg != nullptr) qg[0][i] = sums[kIceInput].area > 0.0 ? value / sums[kIceInput].area : 0.0;
        }
        if (record != nullptr) {
            record->weightedValueSum = value;
            record->weightCount = sums[kIceInput].weight;
            record->weightedAreaSum = sums[kIceInput].area;
        }
    }
    if (zonalstatistic* statistic = g.Statistic(GlacierStatistic::Total); statistic != nullptr) {
        statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }

    // The yearly update at the end of the evaluation day, on this thread.
    const glacier::DynamicGlacierSettings& d = g.dynamicSettings;
    if (g.dynamic && glacier::IsEvaluationStep(date.minute, date.hour, date.day, date.month, GetHourShift(),
                                               d.evalDay, d.evalMonth)) {
        const glacier::SnowLayerChange layers = [&](int row, int column, double amount, bool /*newGlacier*/) {
            UpdateSnowLayers(row, column, false, 1.0, amount, 0.0);
        };
        glacier::EvaluationDate(g.glaciers, g.field, g.glacierSnow, d.parameters, g.shares, ranking.codeToIndex,
                                layers, *log, std::cerr);
    }
}

void schneemodellklasse::WriteGlacierGrids()
{
    WriteStatisticGrids(grids[Slot(SnowGrid::MeltFromFirn)].index, 1, 0);
    WriteStatisticGrids(grids[Slot(SnowGrid::MeltFromIce)].index, 1, 0);
    if (!glacierModel.dynamic) return;
    // A stack is written level by level; its statistic-grid path would
    // copy level 1 over the totals.
    WriteGridEntry(glacierModel.firnStackIndex);
    for (int index : glacierModel.dynamicGridIndices) WriteStatisticGrids(index, 1, 0);
}

glacier::Storages schneemodellklasse::GlacierStorages(int i) const
{
    const std::size_t k = static_cast<std::size_t>(i);
    if (k >= qIceSlr.size()) return {};
    return {qIceSlr[k], qFirnSlr[k], qSnowSlr[k]};
}

void schneemodellklasse::SetGlacierStorages(int i, const glacier::Storages& q)
{
    const std::size_t k = static_cast<std::size_t>(i);
    if (k >= qIceSlr.size()) return;
    qIceSlr[k] = q.ice;
    qFirnSlr[k] = q.firn;
    qSnowSlr[k] = q.snow;
}

void schneemodellklasse::ReleaseGlacier()
{
    // The grid table must not keep pointers into the grids freed below.
    for (int index : glacierModel.registeredEntries) FreeGrid(index);
    for (GlacierStatisticSlot& slot : glacierModel.statistics) {
        if (!slot.statistic) continue;
        slot.statistic->Release();
        slot.statistic.reset();
        slot.records.clear();
    }
    glacierModel = SnowGlacier{};
}
