// unsatzonmodellklasse: the whole-grid operations on the soil columns and
// the per-cell scalars that the column kernels take.
#include <cmath>

#include "frame/grid_names.h"
#include "unsatzone/unsatzon.h"

namespace {

// Hands the model's grids and per-cell values to free kernel functions, which do the computing.
// The two grid-wide calculations check that the module is active and its grids are still held,
// then pass a freshly built view of the grids to their kernel. The column path instead collects
// one cell's scalars into a struct.
constexpr const char* kGwStorageCoefficient1 = "gw_storage_coeff_1";

}  // namespace

// Copies the grid pointers, not the cells, so the view is cheap to build per call and must not
// outlive the grids.
unsatkernels::ProfileGrids unsatzonmodellklasse::ProfileView() const
{
    unsatkernels::ProfileGrids g;
    g.nrows = nrows;
    g.ncols = ncols;
    g.nodata = nodata;
    g.zone = zoneGrid;
    g.processRegion = processRegionGrid;
    g.processNumber = processRank;
    g.soilIndex = soilTypes;
    g.soilTable = soilTable;
    // Entry 0 of the soil table is a header whose code field holds the number of entries; without
    // a table the count is 0.
    g.soilEntries = soilTable != nullptr ? soilTable[0].code : 0;
    g.geodeticHeads = geodeticHeads;
    g.theta = theta;
    g.groundwaterLevel = groundwaterLevel;
    g.groundwaterDistance = groundwaterDistance;
    g.baseflow = baseflow;
    return g;
}

void unsatzonmodellklasse::CalcDrainablePoreVolume()
{
    // Without an irrigation table nothing pumps, and Max_Pumping does not exist.
    if (!IsActive() || gridsReleased || irrigationTable == nullptr || maxPumping == nullptr) return;
    unsatkernels::CalcDrainablePoreVolumeGrid(ProfileView(), maxPumping);
}

void unsatzonmodellklasse::CalcGroundwaterLevelInProfile(int /*externalTimeStep*/)
{
    if (!IsActive() || gridsReleased || gwTableExtern == nullptr) return;
    // The lookup runs once, on the first call that has an external table. A missing grid is
    // remembered as null too, so one registered later is not picked up.
    if (!externalTableCoupled) {
        const int index = FindGrid(kGwStorageCoefficient1, false);
        gwStorageCoefficient = index > 0 ? (*gridTable)[index].data : nullptr;
        externalTableCoupled = true;
    }
    unsatkernels::CalcGroundwaterLevelInProfileGrid(ProfileView(), gwTableExtern, profileBalance, profileScratch);
}

unsatkernels::ColumnCell unsatzonmodellklasse::GatherColumnCell(int row, int column) const
{
    unsatkernels::ColumnCell cell;
    const SoilTableEntry* soil = SoilOf(row, column);
    cell.soil = soil;
    cell.groundwaterLayer = static_cast<int>(groundwaterLevel[row][column]);
    cell.groundwaterDistance = groundwaterDistance[row][column];
    // Unless drainage is on and both grids exist, the drainage fields keep their ColumnCell
    // defaults.
    if (parameters.Drainage() && drainageLevel != nullptr && drainageDistance != nullptr) {
        cell.drainageLayer = static_cast<int>(drainageLevel[row][column]);
        cell.drainDistance = drainageDistance[row][column];
    }
    cell.cellSize = cellsize;
    cell.nodata = nodata;
    double** thawDepth = heat.PermafrostThawDepth();
    cell.thawDepth = thawDepth != nullptr ? thawDepth[row][column] : nodata;
    const double code = SubmodelZoneCodeOf(zoneGrid[row][column]);
    // The range test comes before the cast to an index: with a highest code of 12, code 12 reads
    // codeToIndex[12], while 13 or -9999 leaves networkDensity at its default. Rank 0 means no
    // subbasin.
    if (code >= 0.0 && code <= ranking.highestCode) {
        const int rank = ranking.codeToIndex[static_cast<size_t>(code)];
        if (rank > 0 && static_cast<size_t>(rank) < subbasins.channelDensity.size()) {
            cell.networkDensity = subbasins.channelDensity[static_cast<size_t>(rank)];
        }
    }
    cell.tangensBeta = tangensBeta != nullptr ? tangensBeta[row][column] : 0.0;
    cell.maxratio = soil->maxratio;
    cell.clayKsat = parameters.kSatClay;
    cell.reducedKsat = heat.ReducedKsat();
    cell.dSEeffectivenessSoil = layeredSnow.Parameters().dSEeffectivenessSoil;
    cell.vegetationSwitch = arcVeg.Parameters().arcVegSwitch;
    cell.interaction = parameters.surfaceWaterInteraction;
    return cell;
}
