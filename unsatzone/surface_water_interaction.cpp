/*
 * Ties the soil columns to lakes and rivers: it prepares lake cells once at the start, then keeps
 * the river grids and one exchange record per routing zone for the solver. InitLakes reads its
 * switch and method from the control file and changes the terrain and soil grids in place. On the
 * river side BindRiverGrids has to run before RegisterRiverGrids, which sizes the record table
 * from the ranking stored there. In a step BindSolver fills the solver's binding and builds the
 * cell order, and SolveOrderedPass then works through that order and accumulates the records. An
 * empty record table means that no river exchange is handed on.
 */
#include "unsatzone/surface_water_interaction.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "tables/soil_table.h"
#include "unsatzone/soil_grid_files.h"

namespace {

constexpr const char* kLakeCodesName = gridname::kLakeCodes;
constexpr const char* kRiverDepthName = gridname::kRiverDepth;
constexpr const char* kRiverWidthName = gridname::kRiverWidth;
constexpr const char* kKolmationName = "kolmation";
constexpr const char* kRiverInfiltrationName = "river_infiltration";
constexpr const char* kRiverExfiltrationName = "river_exfiltration";
// Grid-table entry of the elevation model.
constexpr int kElevationEntry = 2;

// The link as the message shows it: its whole part.
std::string LinkText(double link)
{
    char text[64];
    // The format "%.0f" rounds, so the fraction is cut off first: 12.7 is shown as 12, not 13. The
    // buffer size bounds the write, and a longer number is cut short.
    std::snprintf(text, sizeof text, "%.0f", std::trunc(link));
    return text;
}

// The lake start of the section's number: 1 keeps the terrain grids, 2
// lowers the ground; anything else stops the run.
unsatkernels::LakeInitMethod ParseLakeInitMethod(int code, DiagStream* log, const std::string& section)
{
    if (code == 1) return unsatkernels::LakeInitMethod::kKeepGrids;
    if (code == 2) return unsatkernels::LakeInitMethod::kAdjustTerrain;
    fatal(log, err::kUnsatLakeInitMethod, "\n\n=======================================\n", "!!!! ERROR !!!! \n\n ",
          "Error in initialization method for ", section, ".\n",
          "Allowed values for lake-ini-method are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
          "In either case, theta_soil will be set to saturation,\n",
          "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n", "will be set to 0.",
          "\n\n=======================================\n");
}

}  // namespace

// ------------------------------------------------------------ lakes

void SurfaceWaterInteraction::InitLakes(const std::string& section, const LakeColumns& columns)
{
    DiagStream* log = model_.GetLog();
    const std::string& moduleName = model_.GetModuleName();
    // Cleared before the first check, so that the return for a missing lake grid leaves lakes
    // switched off, also after an earlier call had switched them on.
    lakeSwitch_ = 0;
    if (model_.FindGrid(kLakeCodesName, false) <= 0) {
        if (log != nullptr) {
            *log << "INFO: no LAKE-grid was found in " << moduleName << "\n"
                 << "Lake modelling is switched off for " << moduleName << "." << kEndEntry;
        }
        return;
    }
    model_.OpenControlFile();
    model_.SeekSection(section, SectionLookup::Required);
    ControlFile& control = model_.GetControlFile();
    std::string rest;
    control.ReadChecked(log, lakeSwitch_, ValueDomain::WholeNumber(), "flow control parameter for ", section, rest);
    // The number is read and then overruled: with hrusInUse set, lakes stay off whatever the
    // control file says, and the method number after it is not read.
    if (columns.hrusInUse) lakeSwitch_ = 0;
    if (lakeSwitch_ == 0) {
        model_.CloseControlFile();
        return;
    }
    if (!columns.ponding) {
        // The control file is closed before the throw, as on the other ways out below the read.
        // The log may be null, but the error is thrown either way.
        model_.CloseControlFile();
        if (log != nullptr) {
            *log << "ERROR:\n\n=======================================\n"
                 << "!!!! ERROR !!!! \n\n"
                 << "Error in initialization method for " << section << ".\n"
                 << "pond_use must be set in " << moduleName << "\n"
                 << "for using the " << section << "\n\n=======================================\n"
                 << kEndEntry;
        }
        throw ModelError{err::kLakeWithoutPondUse};
    }
    int method = 0;
    // The section holds the switch first and the method second, so the two reads must keep this
    // order.
    control.ReadChecked(log, method, ValueDomain::WholeNumber(), "initialization method for ", section, rest);
    model_.CloseControlFile();
    lakeCodes_ = (*model_.GetGridTable())[model_.RequireGrid(kLakeCodesName)].data;
    // The method number is parsed before InitLakeCells starts, so an invalid one stops the run
    // before a cell is changed. lakeCodes_ must be set by then, because the cell loop reads it.
    InitLakeCells(ParseLakeInitMethod(method, log, section), columns);
}

// Visits the cells of the row extents, lets LakeActions decide from method, readgrid and pond what
// to do with each lake cell, and writes only to that cell's own entries. Grids that may be missing
// are null and are skipped.
void SurfaceWaterInteraction::InitLakeCells(unsatkernels::LakeInitMethod method, const LakeColumns& columns)
{
    const auto optional = [&](const char* name) -> double** {
        const int index = model_.FindGrid(name, false);
        return index > 0 ? (*model_.GetGridTable())[index].data : nullptr;
    };
    const SoilCells& cells = columns.cells;
    double** elevation = (*model_.GetGridTable())[kElevationEntry].data;
    // The caller's slope grid takes precedence; the grid table is searched only when there is
    // none, and slope stays null if that fails too.
    double** slope = columns.slope != nullptr ? columns.slope : optional(gridname::kSlopeAngle);
    double** irrigation = optional(gridname::kIrrigationAmounts);
    std::vector<RowExtent> wholeRows;
    // wholeRows is declared outside the call because extents may point into it and has to stay
    // valid for the whole loop.
    const RowExtent* extents = ExtentsOrWholeRows(cells.extents, cells.nrows, cells.ncols, wholeRows);
    ForRowExtents(1, cells.nrows, extents, [&](int row, int firstColumn, int lastColumn) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            // Without a region grid every cell counts as belonging to this process, so the
            // comparison with processRank cannot exclude it.
            const double region =
                cells.processRegion != nullptr ? cells.processRegion[row][column] : cells.processRank;
            if (!unsatkernels::IsLakeCell(lakeCodes_[row][column], cells.zone[row][column], region, cells.processRank,
                                          cells.nodata)) {
                continue;
            }
            const double pond = columns.pondingStorage != nullptr ? columns.pondingStorage[row][column] : 0.0;
            const unsatkernels::LakeCellActions a = unsatkernels::LakeActions(method, columns.readgrid, pond);
            if (a.switchOffTerrain) {
                if (columns.drains != nullptr) columns.drains[row][column] = -1.0;
                if (slope != nullptr) slope[row][column] = 0.0;
                if (irrigation != nullptr) irrigation[row][column] = 0.0;
            }
            // Distance, level and theta are written without a null check, unlike the terrain grids
            // above, so the caller must supply them whenever a cell can be saturated.
            if (a.saturate) {
                columns.groundwaterDistance[row][column] = 0.0;
                columns.groundwaterLevel[row][column] = 1.0;
                unsatkernels::SaturateLakeColumn(cells.SoilOf(row, column).theta_sat.data(), columns.layers,
                                                 columns.theta[row][column]);
            }
            if (a.lowerElevation && elevation != nullptr) {
                const double maxPond =
                    columns.maxPondingStorage != nullptr ? columns.maxPondingStorage[row][column] : 0.0;
                // The new height is computed from the present one and overwrites it, so a repeated
                // initialization would start from the already lowered ground. Without a
                // maxPondingStorage grid the depth passed is 0.
                elevation[row][column] = unsatkernels::LoweredLakeElevation(elevation[row][column], maxPond);
            }
        }
    });
    // Follows the loop because the elevations must be final before they are exchanged; kKeepGrids
    // needs no exchange.
    if (method == unsatkernels::LakeInitMethod::kAdjustTerrain) model_.ExchangeGridIndex(kElevationEntry);
}

// ------------------------------------------------------------ the river exchange

void SurfaceWaterInteraction::RefuseTracers(int interaction, int tracers) const
{
    if (unsatkernels::RiverOrderRefusesTracers(interaction, unsatkernels::RiverLinkCellCount(links_), tracers)) {
        fatal(model_.GetLog(), err::kRiverOrderWithTracers, "prepareMPIReinfiltration() doesn't allow tracers yet");
    }
}

// Keeps the address of ranking, not a copy, so the caller's object must outlive the later calls
// that use it. With interaction 0 the ranking and nodata value are still stored, but the river
// grids are neither required nor bound.
void SurfaceWaterInteraction::BindRiverGrids(int interaction, const SoilCells& cells,
                                             const SubmodelZoneRanking& ranking)
{
    interaction_ = interaction;
    ranking_ = &ranking;
    nodata_ = cells.nodata;
    if (interaction == 0) return;
    GridTable& table = *model_.GetGridTable();
    riverDepth_ = table[model_.RequireGrid(kRiverDepthName)].data;
    riverWidth_ = table[model_.RequireGrid(kRiverWidthName)].data;
    riverLinks_ = table[model_.RequireGrid(gridname::kRiverLinks)].data;
    kolmation_ = table[model_.RequireGrid(kKolmationName)].data;
    const auto inDomain = [&cells](int row, int column) { return cells.Contains(row, column); };
    ForMaskedCells(cells.nrows, cells.ncols, inDomain, [&](int row, int column) {
        const double link = riverLinks_[row][column];
        // Written as a negated comparison so that NaN is skipped too, along with 0 and negative
        // links. Only a positive link that is not nodata must have a routing record.
        if (!(link > 0.0) || link == cells.nodata) return;
        if (unsatkernels::RiverLinkRecord(link, ranking.codeToIndex.data(), ranking.highestCode) > 0) return;
        const std::string code = LinkText(link);
        fatal(model_.GetLog(), err::kInvalidRiverLink,
              "\n\n -------- error! ---------------------------------------------\n\nThere is a river link \"", code,
              "\" from the river link grid\nwhich is not valid for the current routing structure -> there is no "
              "routing \ndescription for a river with code ",
              code, "\n", "Please check your River link grid if there are cells defined as routing link ", code,
              " and replace those values by nodata (-9999).\n",
              "-------------------------------------------------------------\n\n");
    });
}

void SurfaceWaterInteraction::RegisterRiverGrids(const SoilCells& cells, const NamedOutput& infiltration,
                                                 const NamedOutput& exfiltration, int subIntervals, int tracers,
                                                 double cellSize)
{
    subIntervals_ = subIntervals;
    tracers_ = tracers;
    cellSize_ = cellSize;
    const GridFill domain{.inside = 0.0, .outside = cells.nodata, .mask = DomainMask(cells)};
    infiltration_ =
        model_.OwnGrid({infiltration.name, kRiverInfiltrationName, infiltration.code}, domain, kSoilGridEntry).data;
    exfiltration_ =
        model_.OwnGrid({exfiltration.name, kRiverExfiltrationName, exfiltration.code}, domain, kSoilGridEntry).data;
    // Valid records start at 1, as the check in BindRiverGrids shows, so index 0 needs an entry of
    // its own: 3 zones give 4 records. A repeated call resets them all.
    table_.assign(static_cast<std::size_t>(ranking_->zoneCount) + 1, RiverExchangeRecord{});
}

// Collects what one cell needs for the exchange. With an empty table the result stays at its
// defaults; with a table but no bound river grids it carries the common settings and no cell
// values.
unsatkernels::RiverCellExchange SurfaceWaterInteraction::CellExchange(int row, int column)
{
    unsatkernels::RiverCellExchange river;
    if (table_.empty()) return river;
    river.interaction = interaction_;
    river.cellSize = cellSize_;
    river.subIntervals = subIntervals_;
    river.tracers = tracers_;
    river.table = table_.data();
    if (riverLinks_ == nullptr) return river;
    river.depth = riverDepth_[row][column];
    river.width = riverWidth_[row][column];
    river.kolmation = kolmation_[row][column];
    const double link = riverLinks_[row][column];
    // Nodata becomes 0 before the record lookup, so with nodata -9999 such a cell is looked up as
    // link 0.0 rather than as a negative code.
    river.link = link == nodata_ ? 0.0 : link;
    river.record = unsatkernels::RiverLinkRecord(river.link, ranking_->codeToIndex.data(), ranking_->highestCode);
    return river;
}

void SurfaceWaterInteraction::AccumulateRecords()
{
    unsatkernels::AccumulateRiverExchangeRecords(Records(), table_.size(), subIntervals_);
}

void SurfaceWaterInteraction::RollRecords() { unsatkernels::RollRiverExchangeRecords(Records(), table_.size()); }

void SurfaceWaterInteraction::Release()
{
    // Emptying the table also turns off the river part of CellExchange and BindSolver. A binding
    // filled earlier still holds the old table address and must be filled again before use.
    table_.clear();
    table_.shrink_to_fit();
}

// ------------------------------------------------------------ the step

void SurfaceWaterInteraction::BindSolver(unsatkernels::ColumnGridBinding& b, bool groundwaterModel, int nrows,
                                         int ncols, int process)
{
    // Without records the river fields of b are left as the caller passed them, so b should not
    // carry pointers from an earlier binding. The lake fields below are set in either case.
    if (!table_.empty()) {
        b.riverTable = table_.data();
        b.interaction = interaction_;
        b.riverDepth = riverDepth_;
        b.riverWidth = riverWidth_;
        b.riverLinks = riverLinks_;
        b.kolmation = kolmation_;
        b.riverInfiltration = infiltration_;
        b.riverExfiltration = exfiltration_;
    }
    b.lakeSwitch = lakeSwitch_;
    b.lakeCodes = LakeCodes();
    // Reset first, so that an order from an earlier step does not survive when the condition below
    // fails.
    order_ = unsatkernels::RiverOrder{};
    if (unsatkernels::RiverOrderActive(groundwaterModel && !table_.empty(), interaction_,
                                       unsatkernels::RiverLinkCellCount(links_))) {
        order_ = unsatkernels::RiverOrder(links_, nrows, ncols, process);
    }
    // Taken only once order_ is settled, so that mask and stride describe the same cells that
    // SolveOrderedPass walks through.
    b.orderedMask = order_.Mask();
    b.orderedStride = order_.Stride();
}

// Expects b from the latest BindSolver call, because the cells come from order_ while their mask
// and record table are reached through b.
void SurfaceWaterInteraction::SolveOrderedPass(unsatkernels::ColumnGridSolver& solver,
                                               const unsatkernels::ColumnGridBinding& b,
                                               const unsatkernels::ColumnGridSettings& settings,
                                               std::vector<unsatkernels::IterationLogNote>& notes)
{
    if (!order_.Empty()) {
        const std::vector<unsatkernels::OrderedCell>& cells = order_.Cells();
        solver.SolveInOrder(b, settings, cells.data(), cells.size(), notes);
    }
    // Stands after the solve, which has the record table through b, and outside the condition: the
    // records are accumulated even when no cell is ordered, so a step must not skip this method
    // then.
    AccumulateRecords();
}
