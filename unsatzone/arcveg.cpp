// The vegetation coupling of the soil-water model with the excess ice of ice
// wedges (unsatzone/arcveg.h).
#include "unsatzone/arcveg.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "tables/soil_table.h"
#include "unsatzone/excess_ice_kernels.h"
#include "unsatzone/soil_grid_files.h"

using namespace avgrid;

namespace {

// Labels of the file-name and write-code lines, in the order of ArcVegParameters::outputs.
struct NameAndCodeLabels {
    // Label texts handed to the reads in ReadSection, one pair for each output: name goes with the
    // line holding the file name, code with the line holding the write code.
    const char* name;
    const char* code;
};
// Row i must describe output i: ReadSection walks this table and the outputs with one index, and
// the enum below picks from those outputs by the same position. Swapping two rows here would only
// change the labels, not which line fills which output.
constexpr std::array<NameAndCodeLabels, kArcVegOutputCount> kArcVegLabels = {{
    {"name of the ExcessIceFactor-stack in ", "Writecode ExcessIceFactor-stack in "},
    {"name of the ArcVeg-growing-degree-days grid in ", "Writecode ArcVeg-growing-degree-days grid in "},
    {"name of the ArcVeg-Inundation-Max-7-Day-Avg in ", "Writecode ArcVeg-Inundation-Max-7-Day-Avg in "},
    {"name of the ArcVeg-Inundation-7-Day-Avg-Helper-stack in ",
     "Writecode ArcVeg-Inundation-7-Day-Avg-Helper-stack in "},
    {"name of the ArcVeg-Daily-Average-Temperature-Grid in ", "Writecode ArcVeg-Daily-Average-Temperature-Grid in "},
    {"name of the ArcVeg-Daily-Average-Inundation-Grid in ", "Writecode ArcVeg-Daily-Average-Inundation-Grid in "},
    {"name of the ArcVeg-SnowFreeDays-Grid in ", "Writecode ArcVeg-SnowFreeDays-Grid in "},
    {"name of the ArcVeg-AVPGP-Grid in ", "Writecode ArcVeg-AVPGP-Grid in "},
    {"name of the ArcVeg-AVINSCAL-stack in ", "Writecode ArcVeg-AVINSCAL-stack in "},
    {"name of the ArcVeg-AVNMIN-stack in ", "Writecode ArcVeg-AVNMIN-stack in "},
    {"name of the ArcVeg-NMINTOT-Grid in ", "Writecode ArcVeg-NMINTOT-Grid in "},
    {"name of the ArcVeg-AVSON-Grid in ", "Writecode ArcVeg-AVSON-Grid in "},
}};

// Positions of the file names and codes of "[ArcVegIntegration]".
enum ArcVegOutput : std::size_t {
    // The enumerators count up from 0 in the order of the control-file lines, so inserting one
    // means inserting a label row and a pair of control-file lines at the same position. The enum
    // is unscoped so that a value serves directly as an index into ArcVegParameters::outputs.
    kOutExcessIce,
    kOutGdd,
    kOutMax7DayMean,
    kOutHelper,
    kOutDayMeanTemperature,
    kOutDayMeanInundation,
    kOutSnowFreeDay,
    kOutPeriods,
    kOutInundationScaling,
    kOutNitrogen,
    kOutNitrogenTotal,
    kOutSoilNitrogen,
};

// The C library's draws as the core takes them: r in [0, 1].
constexpr double kRandomScale = 2147483647.0;

// Used when the counts of the multilayer land-use table differ from the number of layers. The
// three texts after it belong to grids that were searched for by name and not found.
constexpr const char* kCountsText =
    "ERROR in initializing atcVeg: [ArcVegIntegration] is active but there are no or not all fraction and/or "
    "biomass and/or retrans grids found as standard grids (ArcVeg_Fraction_1..n and ArcVeg_Biomass_1...n according "
    "to the number of land use layers)";
constexpr const char* kFractionText =
    "ERROR in initializing interception: [ArcVegIntegration] is active but there are no or not all fraction grids "
    "found as standard grids (ArcVeg_Fraction_1..n according to the number of land use layers)";
constexpr const char* kBiomassText =
    "ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all biomass grids found as "
    "standard grids (ArcVeg_Biomass_1..n according to the number of land use layers)";
constexpr const char* kRetransText =
    "ERROR in initializing ArcVeg: [ArcVegIntegration] is active but there are no or not all Retrans grids found as "
    "standard grids (ArcVeg_Retrans_1..n according to the number of land use layers)";

}  // namespace

// ------------------------------------------------------------ "[ArcVegIntegration]"

namespace {

// The most climate zones and plant growing periods of the NMin table.
constexpr double kArcVegMaxCount = 1000.0;

}  // namespace

// Reads the section strictly by position, so the order of the reads is the file format and a new
// value may only be inserted together with its line. An absent section leaves the parameters as
// they were and is no error. A section that is present is read and checked to its end whatever the
// switch says, so with the switch 0 it must still be complete.
void ArcVegCoupling::ReadSection(bool heatTransfer, int landuseEntries, int soilLayers)
{
    DiagStream* log = model_.GetLog();
    if (!model_.SeekSection("[ArcVegIntegration]", SectionLookup::Optional)) return;
    ArcVegParameters& a = parameters_;
    a.sectionPresent = true;
    model_.ReadChecked(a.arcVegSwitch, "", ValueDomain::WholeNumber());
    // Tested for any value of the switch: the mere presence of the section demands heat transfer.
    if (!heatTransfer) {
        fatal(log, err::kArcVegWithoutHeat, "ArcVeg integration is only available if heat_transfer is switched on. ");
    }
    model_.ReadChecked(a.startJulianDay, "ArcVeg start Julian Day in ", ValueDomain::WholeNumber());
    model_.ReadChecked(a.endJulianDay, "ArcVeg end Julian Day in ", ValueDomain::WholeNumber());
    model_.ReadChecked(a.inundationWaitingDays, "ArcVeg waiting period for inundation avg. after start day in ", ValueDomain::WholeNumber());
    model_.ReadTwoChecked(a.AVNumClimZon, a.AVNumPGPs,
                          "ArcVeg count of climate zones and count of plant growing periods (PGPs) in ",
                          ValueDomain::WholeNumber(), "AVNumClimZon and AVNumPGPs");
    // Zero or negative counts get this plain message; the range checks further down then mainly
    // catch the upper bound. Both must pass before ReadNMin, which sizes its table from the two
    // counts.
    if (a.AVNumClimZon < 1 || a.AVNumPGPs < 1) {
        fatal(log, err::kArcVegCounts,
              "ArcVeg climate zone count (AVNumClimZon) and PGP count (AVNumPGPs) must be both provided and be >= 0");
    }
    // One line of the table per climate zone, one number per period: a
    // control-file line holds far fewer than kArcVegMaxCount numbers, and
    // the bound keeps the table's size from overflowing.
    const std::string file = model_.GetControlFile().ControlPlaceFile();
    const ValuePlace place{file, "[ArcVegIntegration]"};
    // At the upper bound the table has 1001 * 1001 = 1002001 numbers, since slot 0 is kept in both
    // directions.
    const ValueDomain count = ValueDomain::Whole(1.0, kArcVegMaxCount);
    CheckedValue(log, err::kArcVegCounts, place, "AVNumClimZon", a.AVNumClimZon, count);
    CheckedValue(log, err::kArcVegCounts, place, "AVNumPGPs", a.AVNumPGPs, count);
    ReadNMin();

    model_.ReadChecked(a.AVActClim, "ArcVeg actual climate zone (AVActClim) in ", ValueDomain::WholeNumber());
    // The zone is later used as a row of the table just read, so it has to lie within 1 to
    // AVNumClimZon.
    if (a.AVActClim < 1 || a.AVActClim > a.AVNumClimZon) {
        fatal(log, err::kArcVegClimateZone, "ArvVeg actual climate zone \"", a.AVActClim,
              "\" not in range of NMin params dimensions (", a.AVNumClimZon, " climate zones and ", a.AVNumPGPs,
              " Plant Growing Periods PGPs)");
    }
    model_.ReadChecked(a.AVLUSEType, "ArcVeg land use type for changing soil thickness (AVLUSEType) in ", ValueDomain::WholeNumber());
    // Only the upper limit of the land-use table is known at this point. BindStandardGrids tests
    // the same number again against the count of land-use layers, because there and in
    // RunCoreCells it serves as a layer index.
    if (a.AVLUSEType < 1 || a.AVLUSEType > landuseEntries) {
        fatal(log, err::kArcVegLanduseType, "ArvVeg land use type to be used for thickness change (AVLUSEType) \"",
              a.AVLUSEType, "\" not in range of Landuse table entries (", 1, " to ", landuseEntries, ")");
    }
    model_.ReadChecked(a.AVLayerCnt,
                     "ArcVeg Layer count of soil layers to be changed in thickness  (AVLayerCnt) in ", ValueDomain::WholeNumber());
    // The count is passed on to ChangeSoilThickness along with the cell's layer arrays, so it may
    // not exceed the layers of the soil table.
    if (a.AVLayerCnt < 1 || a.AVLayerCnt > soilLayers) {
        fatal(log, err::kArcVegLayerCount,
              "ArcVeg Layer count of soil layers to be changed in thickness  (AVLayerCnt) \"", a.AVLayerCnt,
              "\" not in range of soil table layers (", 1, " to ", soilLayers, ")");
    }
    model_.ReadChecked(a.AVSoilDryDensity,
                     "ArcVeg dry density of soil layers to be changed in thickness  (AVSoilDryDensity) in ", ValueDomain::Finite());
    // Written as a negated range so that a value which compares false with everything, such as
    // NaN, is rejected too.
    if (!(a.AVSoilDryDensity >= 1.0 && a.AVSoilDryDensity <= 1000.0)) {
        fatal(log, err::kArcVegDryDensity,
              "ArcVeg dry density of soil layers to be changed in thickness  (AVSoilDryDensity) \"",
              a.AVSoilDryDensity, "\" not in a feasible range (", 1, " to ", 1000, ")");
    }
    // Each output takes the name first and then the code, so the pairs alternate through the rest
    // of the section in the order of kArcVegLabels.
    for (std::size_t i = 0; i < kArcVegOutputCount; ++i) {
        model_.ReadValue("%s", a.outputs[i].name, kArcVegLabels[i].name);
        model_.ReadChecked(a.outputs[i].code, kArcVegLabels[i].code, ValueDomain::WholeNumber());
    }
}

// Reads AVNumClimZon lines with AVNumPGPs numbers each into a flat table. Numbers beyond AVNumPGPs
// on a line are ignored, while a missing line, a short line or a number that is not finite ends
// the start-up.
void ArcVegCoupling::ReadNMin()
{
    ArcVegParameters& a = parameters_;
    DiagStream* log = model_.GetLog();
    const std::string file = model_.GetControlFile().ControlPlaceFile();
    const ValuePlace place{file, "[ArcVegIntegration]"};
    // Zones and periods count from 1, so row 0 and column 0 exist but stay 0. With 3 periods a row
    // is 4 numbers long, and zone 2, period 1 lies at 2 * 4 + 1 = 9.
    a.AVNMinParam.assign(static_cast<std::size_t>(a.AVNumClimZon + 1) * static_cast<std::size_t>(a.AVNumPGPs + 1),
                         0.0);
    std::string line;
    for (int zone = 1; zone <= a.AVNumClimZon; ++zone) {
        // When no line is left, the text of the zone before must not be parsed again. The empty
        // line makes the first number scan fail, and so the end of the file is reported like any
        // other unreadable value.
        if (!model_.GetControlFile().ReadFullLine(line)) line.clear();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        std::string_view rest = line;
        for (int pgp = 1; pgp <= a.AVNumPGPs; ++pgp) {
            double value = 0.0;
            // The scan returns how many characters it used, 0 meaning that no number was found.
            // The used part is cut off at the end of the loop body, so the next period starts
            // behind it.
            const std::size_t used = ScanNumberText(rest, value);
            if (used == 0) {
                if (log != nullptr) {
                    *log << "FATAL: ArcVeg AVNMinParam for climate zone " << zone << " and PGP " << pgp
                         << " could not be read in correctly " << kEndEntry;
                    *log << "This is the last line read in: " << line << kEndEntry;
                }
                // Thrown outside the log test, so the run stops even when there is no log to write
                // to.
                throw ModelError{err::kArcVegNMinParam};
            }
            // Names the value by its one-based position in messages, for example AVNMinParam[2][1]
            // for the first period of the second zone.
            const std::string key = "AVNMinParam[" + std::to_string(zone) + "][" + std::to_string(pgp) + "]";
            a.AVNMinParam[static_cast<std::size_t>(zone) * static_cast<std::size_t>(a.AVNumPGPs + 1) +
                          static_cast<std::size_t>(pgp)] =
                CheckedValue(log, err::kArcVegNMinParam, place, key, value, ValueDomain::Finite());
            rest.remove_prefix(used);
        }
    }
}

// ------------------------------------------------------------ start-up

void ArcVegCoupling::RegisterState(bool readState, const SoilCells& cells, int layers,
                                   std::vector<GridFileUse>& inputs)
{
    // Two ways lead to the same set of grids. With readState they are loaded from the initial
    // state directory; otherwise they are created with start values, and the excess ice is filled
    // in later by ApplyExcessIceRule. Only the grids that carry over between steps are handled
    // here; the pure results are created in RegisterOutputGrids.
    if (!IsActive()) return;
    const auto& out = parameters_.outputs;
    ArcVegGrids& g = grids_;
    StateGridFiles files(model_, inputs, settings_.initialStateDirectory);
    if (readState) {
        excessIce_ = files.Stack(out[kOutExcessIce], kExcessIce, layers);
        // The helper stack is read in two steps, unlike the excess ice, because its depth is fixed
        // by kHelperLevels and does not follow the soil layers. The level count is checked before
        // the stack is handed over, as the daily step relies on this depth.
        const NamedOutput& file = out[kOutHelper];
        Stack3D stack;
        const int levels = files.Read(file, stack);
        if (levels != arcveg::kHelperLevels) {
            fatal(model_.GetLog(), err::kStackLevels, "wrong number of levels in stack ", file.name, " (there are ",
                  levels, " levels, but expected are ", arcveg::kHelperLevels, " levels");
        }
        // The stack is moved into the grid entry, so the local variable must not be used after
        // this line.
        g.helper = files.Own(std::move(stack), levels, file, kHelper);
        g.gdd = files.Grid(out[kOutGdd], kGdd);
        g.max7DayMean = files.Grid(out[kOutMax7DayMean], kMax7DayMean);
        g.dayMeanTemperature = files.Grid(out[kOutDayMeanTemperature], kDayMeanTemperature);
        g.dayMeanInundation = files.Grid(out[kOutDayMeanInundation], kDayMeanInundation);
        g.snowFreeDay = files.Grid(out[kOutSnowFreeDay], kSnowFreeDay);
        g.soilNitrogen = files.Grid(out[kOutSoilNitrogen], kSoilNitrogen);
        return;
    }
    const NamedOutput& ice = out[kOutExcessIce];
    // Created without a domain fill, so the loop below sets the value of layers 1 to layers in
    // each grid cell, also outside the domain.
    excessIce_ = model_.OwnStack({ice.name, kExcessIce, ice.code}, layers, {}, kSoilGridEntry).stack;
    ForGridCells(cells.nrows, cells.ncols, [&](int row, int column) {
        for (int k = 1; k <= layers; ++k) excessIce_[row][column][k] = cells.nodata;
    });
    GridTable& table = *model_.GetGridTable();
    // Bound only on this path, because ApplyExcessIceRule, which uses the two depths, does nothing
    // when the state was read.
    iceWedgeUpper_ = table[model_.RequireGrid(gridname::kIceWedgeUpperDepth)].data;
    iceWedgeLower_ = table[model_.RequireGrid(gridname::kIceWedgeLowerDepth)].data;

    // Cells of the domain start at 0 and the others hold nodata, which lets the season begin from
    // zero even if the run does not start on the start day.
    const GridFill domain{.inside = 0.0, .outside = cells.nodata, .mask = DomainMask(cells)};
    const NamedOutput& helper = out[kOutHelper];
    g.helper = model_.OwnStack({helper.name, kHelper, helper.code}, arcveg::kHelperLevels, domain, kSoilGridEntry).stack;
    const auto grid = [&](ArcVegOutput at, const char* name) {
        return model_.OwnGrid({out[at].name, name, out[at].code}, domain, kSoilGridEntry).data;
    };
    g.gdd = grid(kOutGdd, kGdd);
    g.max7DayMean = grid(kOutMax7DayMean, kMax7DayMean);
    g.dayMeanTemperature = grid(kOutDayMeanTemperature, kDayMeanTemperature);
    g.dayMeanInundation = grid(kOutDayMeanInundation, kDayMeanInundation);
    g.snowFreeDay = grid(kOutSnowFreeDay, kSnowFreeDay);
    g.soilNitrogen = grid(kOutSoilNitrogen, kSoilNitrogen);
}

// Checks the layer counts first, then binds the fraction, biomass and retranslocation grids by
// name, and last sizes the per-layer work arrays. It must run before RunCoreCells, which indexes
// these arrays without a test.
void ArcVegCoupling::BindStandardGrids(int landuseLayers, const MultilayerLanduseEntry* multilayer)
{
    if (!IsActive()) return;
    const int n = landuseLayers;
    // Without multilayer land use every count is the one land-use layer.
    int fractions = n;
    // These defaults equal n, so without a multilayer table the comparison below cannot fail and
    // only the search by name decides.
    int biomass = n;
    int retrans = n;
    // Only the counts of entry 1 are compared with the number of layers; the test on entry 0
    // guards the access to it.
    if (multilayer != nullptr && multilayer[0].code >= 1) {
        fractions = multilayer[1].arcVegFractionCount;
        biomass = multilayer[1].arcVegBiomassCount;
        retrans = multilayer[1].arcVegRetransCount;
    }
    DiagStream* log = model_.GetLog();
    if (fractions != n || biomass != n || retrans != n) fatal(log, err::kArcVegFractions, kCountsText);

    ArcVegGrids& g = grids_;
    const auto family = [&](const char* prefix, const char* text, std::vector<double**>& bound) {
        // Slot 0 stays null so that the layer number is the index, as in the grid names: layer 2
        // of the biomass is ArcVeg_Biomass_2 and goes to slot 2.
        bound.assign(static_cast<std::size_t>(n) + 1, nullptr);
        bool all = true;
        for (int l = 1; l <= n; ++l) {
            const int index = model_.FindGrid(std::string(prefix) + std::to_string(l), false);
            if (index > 0) {
                bound[static_cast<std::size_t>(l)] = (*model_.GetGridTable())[index].data;
            } else {
                all = false;
            }
        }
        // Reported after the loop, so one message covers the whole family however many of its
        // grids are absent.
        if (!all) fatal(log, err::kArcVegFractions, text);
    };
    if (n > 0) {
        family(gridname::kArcVegFraction, kFractionText, g.fraction);
        family(gridname::kArcVegBiomass, kBiomassText, g.biomass);
        family(gridname::kArcVegRetrans, kRetransText, g.retrans);
    }
    // The coupling layer indexes the biomass of the land-use layers.
    if (parameters_.AVLUSEType > n) {
        fatal(log, err::kArcVegLanduseType, "ArvVeg land use type to be used for thickness change (AVLUSEType) \"",
              parameters_.AVLUSEType, "\" is not one of the land use layers (", 1, " to ", n, ")");
    }
    const std::size_t size = static_cast<std::size_t>(n) + 1;
    // One set of work arrays serves all cells in turn. That is enough only because RunCoreCells
    // treats the cells one after another.
    g.layerParameters.assign(size, arcveg::LayerParameters{});
    g.biomassOfCell.assign(size, 0.0);
    g.retransOfCell.assign(size, 0.0);
    g.biomassBefore.assign(size, 0.0);
    g.scalingOfCell.assign(size, 0.0);
}

// Creates the grids that start at 0 in each run, also when a state was read, and looks up the
// inputs of the daily step. A missing snow or inundation grid is no error: its pointer stays null
// and DailyStep puts in 0.
void ArcVegCoupling::RegisterOutputGrids(const SoilCells& cells, int landuseLayers, double** inundation)
{
    if (!IsActive()) return;
    const auto& out = parameters_.outputs;
    ArcVegGrids& g = grids_;
    const GridFill domain{.inside = 0.0, .outside = cells.nodata, .mask = DomainMask(cells)};
    const auto grid = [&](ArcVegOutput at, const char* name) {
        return model_.OwnGrid({out[at].name, name, out[at].code}, domain, kSoilGridEntry).data;
    };
    const auto stack = [&](ArcVegOutput at, const char* name, int levels) {
        return model_.OwnStack({out[at].name, name, out[at].code}, levels, domain, kSoilGridEntry).stack;
    };
    g.periods = grid(kOutPeriods, kPeriods);
    g.inundationScaling = stack(kOutInundationScaling, kInundationScaling, landuseLayers);
    g.nitrogenTotal = grid(kOutNitrogenTotal, kNitrogenTotal);
    g.nitrogen = stack(kOutNitrogen, kNitrogen, arcveg::kMaxGrowingPeriods);

    // The inputs of the daily step; what is missing is said once here.
    DiagStream* log = model_.GetLog();
    const std::string& moduleName = model_.GetModuleName();
    if (const int index = model_.FindGrid(gridname::kSnowStorageTotal, false); index > 0) {
        g.snowTotal = (*model_.GetGridTable())[index].data;
    } else if (log != nullptr) {
        *log << "WARNING: ArcVeg in " << moduleName << ": the grid \"" << gridname::kSnowStorageTotal
             << "\" does not exist (no snow model); every cell counts as snow-free" << kEndEntry;
    }
    // The caller chooses the grid and may pass null. The pointer is kept for the whole run, so the
    // grid behind it has to live as long as this object uses it.
    g.inundation = inundation;
    if (g.inundation == nullptr && log != nullptr) {
        *log << "WARNING: ArcVeg in " << moduleName << ": neither the grid \"" << kDirectRunoffSiltingUp
             << "\" nor \"" << kSurfStorSiltingUp << "\" exists (no soil sealing); the inundation is 0" << kEndEntry;
    }
    g.inputsLookedUp = true;
}

void ArcVegCoupling::ApplyExcessIceRule(const Columns& columns)
{
    // After a read state the excess ice comes from its file and the wedge depths are not bound, so
    // the rule applies to a fresh start only.
    if (!IsActive() || columns.readState) return;
    const SoilCells& cells = columns.cells;
    excessice::GridPass g;
    g.nrows = cells.nrows;
    g.ncols = cells.ncols;
    g.layers = columns.layers;
    g.nodata = cells.nodata;
    g.zone = cells.zone;
    g.upper = iceWedgeUpper_;
    g.lower = iceWedgeLower_;
    g.lakeCodes = columns.lakeCodes;
    g.heights = columns.heads;
    g.theta = columns.theta;
    g.factor = excessIce_;
    // Serial in row and column order: a lake cell clears its depths for the
    // cells after it.
    excessice::ApplyToGrid(g, [&](int row, int column) {
        // The kernel receives pointers into the cell's own soil entry, not copies, so they hold
        // only as long as that entry is not resized.
        const SoilTableEntry& soil = cells.SoilOf(row, column);
        return excessice::SoilLayers{soil.thickness.data(), soil.theta_sat.data(), soil.layers};
    });
}

// ------------------------------------------------------------ the step

void ArcVegCoupling::BindSolver(unsatkernels::ColumnGridBinding& b) const
{
    // The kernels tell the switch 0 from the other values that are off.
    b.vegetationSwitch = parameters_.arcVegSwitch;
    // An inactive coupling still hands over its switch above, but leaves the excess ice of the
    // binding untouched.
    if (!IsActive()) return;
    b.excessIce = excessIce_;
}

// Clears the season's sums and the results of the last core run for the cells of the domain. The
// soil nitrogen, the biomass and the excess ice are left alone on purpose of the balance: they
// carry over from one season to the next.
void ArcVegCoupling::ResetSeason(const Columns& columns)
{
    ArcVegGrids& g = grids_;
    const SoilCells& cells = columns.cells;
    // Slot 0 of the layer vector is not a layer, so the count is one less than the size.
    const int n = static_cast<int>(columns.landuse->size()) - 1;
    const auto inDomain = [&cells](int row, int column) { return cells.Contains(row, column); };
    ForMaskedCells(cells.nrows, cells.ncols, inDomain, [&](int row, int column) {
        arcveg::SeasonCell cell;
        // The helper is passed as a pointer to the cell's levels in the stack, so it needs no
        // copying back. The other members are plain numbers and take effect only through the
        // assignments below.
        cell.helper = g.helper[row][column];
        arcveg::ResetSeason(cell);
        g.gdd[row][column] = cell.gdd;
        g.max7DayMean[row][column] = cell.max7DayMean;
        g.dayMeanTemperature[row][column] = cell.dayMeanTemperature;
        g.dayMeanInundation[row][column] = cell.dayMeanInundation;
        g.snowFreeDay[row][column] = cell.snowFreeDay;
        g.periods[row][column] = 0.0;
        g.nitrogenTotal[row][column] = 0.0;
        for (int k = 0; k <= arcveg::kMaxGrowingPeriods; ++k) g.nitrogen[row][column][k] = 0.0;
        for (int l = 0; l <= n; ++l) g.inundationScaling[row][column][l] = 0.0;
    });
}

// Despite its name it runs at every model step within the season window; the day, the minute and
// the step length are passed on so that the kernel can place the step within the day.
void ArcVegCoupling::DailyStep(const Columns& columns, int dayOfYear, int minuteOfDay)
{
    ArcVegGrids& g = grids_;
    const SoilCells& cells = columns.cells;
    double** air = columns.airTemperature;
    const int stepMinutes = static_cast<int>(columns.stepMinutes);
    const int waiting = parameters_.inundationWaitingDays;
    std::vector<RowExtent> wholeRows;
    const RowExtent* extents = ExtentsOrWholeRows(cells.extents, cells.nrows, cells.ncols, wholeRows);
    // The cells can run in parallel because each one works on its own SeasonCell and writes only
    // to its own place in the grids.
    ParallelDomainCells(1, cells.nrows, extents, cells.zone, cells.nodata, [&](int row, int column) {
        if (!cells.Contains(row, column)) return;
        // The season values are loaded from the grids, advanced by one step and stored again, so
        // the grids are the only memory between steps. A new scalar in SeasonCell needs both a
        // load and a store here, and a line in ResetSeason.
        arcveg::SeasonCell cell;
        cell.helper = g.helper[row][column];
        cell.gdd = g.gdd[row][column];
        cell.max7DayMean = g.max7DayMean[row][column];
        cell.dayMeanTemperature = g.dayMeanTemperature[row][column];
        cell.dayMeanInundation = g.dayMeanInundation[row][column];
        cell.snowFreeDay = g.snowFreeDay[row][column];
        arcveg::DailyInputs in;
        // Without a snow grid the storage is 0, which is how such a cell comes to count as
        // snow-free.
        in.snowTotal = g.snowTotal != nullptr ? g.snowTotal[row][column] : 0.0;
        in.airTemperature = air != nullptr ? air[row][column] : 0.0;
        in.inundation = g.inundation != nullptr ? g.inundation[row][column] : 0.0;
        in.dayOfYear = dayOfYear;
        in.minuteOfDay = minuteOfDay;
        in.stepMinutes = stepMinutes;
        in.waitingDays = waiting;
        arcveg::DailyStep(cell, in);
        g.gdd[row][column] = cell.gdd;
        g.max7DayMean[row][column] = cell.max7DayMean;
        g.dayMeanTemperature[row][column] = cell.dayMeanTemperature;
        g.dayMeanInundation[row][column] = cell.dayMeanInundation;
        g.snowFreeDay[row][column] = cell.snowFreeDay;
    });
}

// The parameters of every land-use layer of a cell from the land-use
// table, with the cell's biomass and retranslocation.
void ArcVegCoupling::SetLayerParameters(const Columns& columns, int row, int column)
{
    ArcVegGrids& g = grids_;
    const std::vector<LanduseLayerGrids>& layers = *columns.landuse;
    const int n = static_cast<int>(layers.size()) - 1;
    const int zone = parameters_.AVActClim;
    // Entry 0 of the land-use table carries the number of entries. Without a table the limit is 0,
    // and no layer can be valid.
    const int landuseEntries = columns.landuseTable != nullptr ? columns.landuseTable[0].code : 0;
    for (int l = 1; l <= n; ++l) {
        const std::size_t i = static_cast<std::size_t>(l);
        arcveg::LayerParameters& p = g.layerParameters[i];
        const double use = layers[i].landuse[row][column];
        // A layer with no use, for example 0 or a negative nodata value, is marked as not valid.
        // Its other parameters then still hold those of an earlier cell, so valid has to be tested
        // before any of them is used.
        p.valid = use >= 1.0 && use <= landuseEntries;
        if (p.valid) {
            const LanduseTableEntry& e = columns.landuseTable[static_cast<int>(use)];
            p.inFactFull = e.GetArcVegInFactFull();
            p.inFactSome = e.GetArcVegInFactSome();
            p.inUDIceWedge = e.GetArcVegInUDIceWdg();
            p.bnRatio = e.GetArcVegBNratio();
            p.senesce = e.GetArcVegSenesce();
            p.retran = e.GetArcVegRetran();
            p.foliarProp = e.GetArcVegFoliarProp();
            p.propN = e.GetArcVegPropN();
            p.maxBio = e.GetArcVegMaxBio();
            const std::vector<double>& seed = e.GetArcVegSeedMaxProb();
            // The list is indexed by climate zone from 1. With 4 slots, 0 to 3, zone 3 takes its
            // own value and zone 4 gets 0.
            p.seedMaxProb =
                zone >= 1 && static_cast<std::size_t>(zone) < seed.size() ? seed[static_cast<std::size_t>(zone)] : 0.0;
            const std::vector<double>& uptake = e.GetArcVegUptakeEfficiency();
            // Periods beyond the end of the list get 0 explicitly, since the array still holds the
            // numbers of the previous cell. A list of 3 slots fills periods 1 and 2, and the rest
            // become 0.
            for (int k = 1; k <= arcveg::kMaxGrowingPeriods; ++k) {
                p.uptakeEfficiency[static_cast<std::size_t>(k)] =
                    static_cast<std::size_t>(k) < uptake.size() ? uptake[static_cast<std::size_t>(k)] : 0.0;
            }
        }
        // Copied for layers that are not valid as well, because RunCoreCells writes the work
        // arrays of all layers back and would otherwise store the previous cell's numbers.
        g.biomassOfCell[i] = g.biomass[i][row][column];
        g.retransOfCell[i] = g.retrans[i][row][column];
    }
}

// Evaluates a finished season for each cell with an ArcVeg soil: it collects the inputs, runs the
// core, stores the results and turns the biomass change of one layer into a new soil thickness. It
// has to stay serial, since the work arrays and the random generator are shared by all cells.
void ArcVegCoupling::RunCoreCells(const Columns& columns)
{
    ArcVegGrids& g = grids_;
    const SoilCells& cells = columns.cells;
    const ArcVegParameters& a = parameters_;
    const int n = static_cast<int>(columns.landuse->size()) - 1;
    const int L = columns.layers;
    double** elevation = (*model_.GetGridTable())[2].data;
    // AVNMinParam of the climate zone in use, periods 1..AVNumPGPs.
    std::vector<double> nminOfZone(static_cast<std::size_t>(a.AVNumPGPs) + 1, 0.0);
    for (int p = 1; p <= a.AVNumPGPs; ++p) nminOfZone[static_cast<std::size_t>(p)] = a.NMin(a.AVActClim, p);
    // The table only points to nominal values held in the local vector, which therefore has to
    // outlive the loop over the cells.
    const arcveg::NitrogenTable nmin{nminOfZone.data(), a.AVNumPGPs};

    // One generator for the whole grid, reseeded at every core run, drawn in
    // row and column order on this thread.
    std::srand(1);
    const auto draw = [] { return static_cast<double>(std::rand()) / kRandomScale; };
    const auto arcVegCell = [&cells](int row, int column) {
        // The domain test comes first, so the soil of a cell outside the domain is never looked
        // up.
        return cells.Contains(row, column) && cells.SoilOf(row, column).isArcVegType;
    };
    ForMaskedCells(cells.nrows, cells.ncols, arcVegCell, [&](int row, int column) {
        SetLayerParameters(columns, row, column);
        // The biomass and retranslocation pointers lead to the work arrays, while the inundation
        // scaling and the nitrogen point straight into their stacks. The former are therefore
        // copied back after the run and the latter are not.
        arcveg::CoreCell cell;
        cell.layers = n;
        cell.parameters = g.layerParameters.data();
        cell.biomass = g.biomassOfCell.data();
        cell.retrans = g.retransOfCell.data();
        cell.biomassBefore = g.biomassBefore.data();
        cell.inundationScaling = g.inundationScaling[row][column];
        cell.nitrogen = g.nitrogen[row][column];
        cell.gdd = g.gdd[row][column];
        cell.max7DayMean = g.max7DayMean[row][column];
        cell.soilNitrogen = g.soilNitrogen[row][column];
        if (excessIce_ != nullptr) {
            // One layer with a factor above 0 is enough to mark the whole column.
            for (int k = 1; k <= L; ++k) cell.hasExcessIce = cell.hasExcessIce || excessIce_[row][column][k] > 0.0;
        }
        const arcveg::CoreResult result = arcveg::RunCoreCell(cell, nmin, draw);
        g.periods[row][column] = cell.growingPeriods;
        g.nitrogenTotal[row][column] = cell.nitrogenTotal;
        g.soilNitrogen[row][column] = cell.soilNitrogen;
        // A value other than 0 is the number of the growing period that has no column in the
        // table, and the run stops with it.
        if (result.periodAboveLimit != 0) {
            fatal(model_.GetLog(), err::kArcVegPGPCount, "ArcVeg actual PGP ", result.periodAboveLimit,
                  "count is larger than allowed in the control file (AVNumPGPs = ", a.AVNumPGPs, ")");
        }
        for (int l = 1; l <= n; ++l) {
            const std::size_t i = static_cast<std::size_t>(l);
            g.biomass[i][row][column] = g.biomassOfCell[i];
            g.retrans[i][row][column] = g.retransOfCell[i];
        }
        const std::size_t c = static_cast<std::size_t>(a.AVLUSEType);
        // The thickness follows from the biomass of the layer AVLUSEType alone, comparing the work
        // arrays after the core run. The next cell overwrites them, so this must happen within the
        // same pass.
        const double delta = arcveg::ThicknessChange(g.biomassOfCell[c], g.biomassBefore[c], a.AVSoilDryDensity);
        // The thicker (or thinner) layers keep their water.
        arcveg::ChangeSoilThickness(columns.heads[row][column], a.AVLayerCnt, delta, elevation[row][column],
                                    columns.theta[row][column], columns.cells.SoilOf(row, column).thickness.data());
    });
}

// Steers the season through the flag seasonOpen. The first step inside the window opens it, each
// step inside runs DailyStep, and the first step outside closes it and runs the core once. Further
// steps outside do nothing until the window is reached again.
void ArcVegCoupling::RunCore(const ModelDate& date, const Columns& columns)
{
    if (!IsActive()) return;
    int lengths[13] = {0};
    for (int m = 1; m <= 12; ++m) lengths[m] = model_.MonthLength(m);
    const int day = arcveg::DayOfYear(static_cast<int>(date.month), static_cast<int>(date.day), lengths);
    // Rounded before the conversion, because a cast alone would turn 29.9999999 minutes into 29
    // and shift the end of the step.
    const int minute = arcveg::MinuteOfDayAtStepEnd(static_cast<int>(date.hour), static_cast<int>(date.minute),
                                                    static_cast<int>(std::lround(settings_.minToIntEnd)));
    const ArcVegParameters& a = parameters_;
    const bool inWindow = arcveg::InSeasonWindow(day, a.startJulianDay, a.endJulianDay);
    ArcVegGrids& g = grids_;
    if (!g.seasonOpen) {
        if (!inWindow) return;
        g.seasonOpen = true;
        // Cleared only if the season opens on the start day itself. With a start day of 120, a run
        // beginning on day 150 opens the season too but keeps what the grids hold, so values from
        // a read state are continued.
        if (day == a.startJulianDay) ResetSeason(columns);
        DailyStep(columns, day, minute);
        return;
    }
    if (inWindow) {
        DailyStep(columns, day, minute);
        return;
    }
    // Cleared before the core runs, so the next step outside the window returns early and the
    // season is evaluated only once.
    g.seasonOpen = false;
    if (DiagStream* log = model_.GetLog(); log != nullptr) *log << "INFO: ArcVeg Core runs now" << kEndEntry;
    RunCoreCells(columns);
}

// Looks up each grid by its internal name and passes over those that are not found. Stacks are
// written as whole entries, single grids through the statistics routine, so a new output has to go
// to the matching helper.
void ArcVegCoupling::WriteOutput()
{
    if (!IsActive()) return;
    const auto grid = [&](const char* name) {
        if (const int index = model_.FindGrid(name, false); index > 0) model_.WriteStatisticGrids(index, 1, 0);
    };
    const auto stack = [&](const char* name) {
        if (const int index = model_.FindGrid(name, false); index > 0) model_.WriteGridEntry(index);
    };
    stack(kExcessIce);
    stack(kHelper);
    for (const char* name : {kGdd, kMax7DayMean, kDayMeanTemperature, kDayMeanInundation, kSnowFreeDay, kPeriods}) {
        grid(name);
    }
    stack(kInundationScaling);
    stack(kNitrogen);
    grid(kNitrogenTotal);
    grid(kSoilNitrogen);
}
