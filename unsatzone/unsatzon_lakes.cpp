// Lake cells and the ordered pass of river-link cells of the soil-water model.
//
// InitLakes (start-up, after the state grids exist): with a lake_codes grid
// the switch of the lake section is read; with lakes on (and ponding on, which
// lakes need) every lake cell of the domain starts saturated with the
// groundwater table at the surface, and with method 2 its ground is lowered by
// its largest pond depth and its slope, drains and irrigation are switched off
// (unsatzone/lake_kernels.h). The switch stays for the river exchange.
//
// The ordered pass (every sub-interval, after the parallel loop): the cells of
// the settings' river links are solved one after the other, links in list
// order and each link from its highest cell down (unsatzone/
// river_order_kernels.h), so that the cells of a reach take the river's water
// in river order, for any number of threads. It runs when the groundwater
// model is active, the surface water interaction parameter is 2 or more and a
// link cell exists; the records are then averaged over the sub-intervals.
//
// Errors: 215 (lakes without ponding, a method other than 1 or 2), 1150
// (tracers with link cells and the parameter 2 or more), the control file's 17,
// 28 and 11.
#include <string>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "unsatzone/lake_kernels.h"
#include "unsatzone/unsatzon.h"

namespace {

constexpr const char* kLakeCodesName = gridname::kLakeCodes;
// Grid-table entry of the elevation model.
constexpr int kElevationEntry = 2;

}  // namespace

// ------------------------------------------------------------ lakes

void unsatzonmodellklasse::InitLakes(const std::string& section)
{
    lakeSwitch = 0;
    if (FindGrid(kLakeCodesName, false) <= 0) {
        if (log != nullptr) {
            *log << "INFO: no LAKE-grid was found in " << moduleName << "\n"
                 << "Lake modelling is switched off for " << moduleName << "." << kEndEntry;
        }
        return;
    }
    OpenControlFile();
    SeekSection(section, SectionLookup::Required);
    ControlFile& control = GetControlFile();
    control.ReadValue(log, "%d", lakeSwitch, "flow control parameter for ", section, restOfLine);
    if (HrusInUse()) lakeSwitch = 0;
    if (lakeSwitch == 0) {
        CloseControlFile();
        return;
    }
    if (!parameters.Ponding()) {
        CloseControlFile();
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
    control.ReadValue(log, "%d", method, "initialization method for ", section, restOfLine);
    CloseControlFile();
    lakeCodes = (*gridTable)[RequireGrid(kLakeCodesName)].data;
    if (method != 1 && method != 2) {
        fatal(log, err::kUnsatLakeInitMethod, "\n\n=======================================\n", "!!!! ERROR !!!! \n\n ",
              "Error in initialization method for ", section, ".\n",
              "Allowed values for lake-ini-method are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
              "In either case, theta_soil will be set to saturation,\n",
              "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n", "will be set to 0.",
              "\n\n=======================================\n");
    }
    InitLakeCells(method == 1 ? unsatkernels::LakeInitMethod::kKeepGrids
                              : unsatkernels::LakeInitMethod::kAdjustTerrain);
}

void unsatzonmodellklasse::InitLakeCells(unsatkernels::LakeInitMethod method)
{
    const auto optional = [&](const char* name) -> double** {
        const int index = FindGrid(name, false);
        return index > 0 ? (*gridTable)[index].data : nullptr;
    };
    double** elevation = (*gridTable)[kElevationEntry].data;
    double** slope = slopeAngle != nullptr ? slopeAngle : optional(gridname::kSlopeAngle);
    double** irrigation = optional(gridname::kIrrigationAmounts);
    double** drains = drainageDepth != nullptr ? drainageLevel : nullptr;
    const int L = layerCount;
    for (int row = 1; row <= nrows; ++row) {
        const int first = rowExtents != nullptr ? rowExtents[row].firstColumn : 1;
        const int last = rowExtents != nullptr ? rowExtents[row].lastColumn : ncols;
        for (int column = first; column <= last; ++column) {
            const double region = processRegionGrid != nullptr ? processRegionGrid[row][column] : processRank;
            if (!unsatkernels::IsLakeCell(lakeCodes[row][column], zoneGrid[row][column], region, processRank,
                                          nodata)) {
                continue;
            }
            const double pond = pondingStorage != nullptr ? pondingStorage[row][column] : 0.0;
            const unsatkernels::LakeCellActions a = unsatkernels::LakeActions(method, parameters.readgrid, pond);
            if (a.switchOffTerrain) {
                if (drains != nullptr) drains[row][column] = -1.0;
                if (slope != nullptr) slope[row][column] = 0.0;
                if (irrigation != nullptr) irrigation[row][column] = 0.0;
            }
            if (a.saturate) {
                groundwaterDistance[row][column] = 0.0;
                groundwaterLevel[row][column] = 1.0;
                unsatkernels::SaturateLakeColumn(SoilOf(row, column)->theta_sat.data(), L, theta[row][column]);
            }
            if (a.lowerElevation && elevation != nullptr) {
                const double maxPond = maxPondingStorage != nullptr ? maxPondingStorage[row][column] : 0.0;
                elevation[row][column] = unsatkernels::LoweredLakeElevation(elevation[row][column], maxPond);
            }
        }
    }
    if (method == unsatkernels::LakeInitMethod::kAdjustTerrain) ExchangeGridIndex(kElevationEntry);
}

// ------------------------------------------------------------ river order

void unsatzonmodellklasse::CheckOrderedPassTracers(int tracers)
{
    if (unsatkernels::RiverOrderRefusesTracers(parameters.surfaceWaterInteraction,
                                               unsatkernels::RiverLinkCellCount(riverLinks), tracers)) {
        fatal(log, err::kRiverOrderWithTracers, "prepareMPIReinfiltration() doesn't allow tracers yet");
    }
}

void unsatzonmodellklasse::prepareMPIReinfiltration()
{
    if (!IsActive() || parameters.surfaceWaterInteraction < 2) return;
    CheckOrderedPassTracers(tracerCount);
}

void unsatzonmodellklasse::BuildRiverOrder()
{
    riverOrder = unsatkernels::RiverOrder{};
    if (unsatkernels::RiverOrderActive(groundwaterFlag != 0 && !riverflowTable.empty(),
                                       parameters.surfaceWaterInteraction,
                                       unsatkernels::RiverLinkCellCount(riverLinks))) {
        riverOrder = unsatkernels::RiverOrder(riverLinks, nrows, ncols, processRank);
    }
    binding.orderedMask = riverOrder.Mask();
    binding.orderedStride = riverOrder.Stride();
}

void unsatzonmodellklasse::ExchangeBeforeSolver(const unsatkernels::ColumnGridSettings& settings)
{
    if (riverOrder.Empty()) return;
    const std::vector<unsatkernels::OrderedCell>& cells = riverOrder.Cells();
    solver->SolveInOrder(binding, settings, cells.data(), cells.size(), iterationNotes);
}

void unsatzonmodellklasse::ExchangeAfterSolver()
{
    AccumulateRiverExchangeRecords();
}
