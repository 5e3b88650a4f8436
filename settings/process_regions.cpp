/*
 * Lays the model domain out for computation by processes. MakeMPIRegions drives the free functions
 * in a fixed order: CollectRiverCells picks out the river cells, BuildRiverLinks groups them,
 * DistributeLinks works out a cell budget, and FillHelperRow and FillHaloGrid derive their grids
 * from the region grid. That grid has to be filled before the link cells read their region from
 * it. The cell lists hold plain pointers into the links kept in the settings object, so the links
 * and their cell arrays must stay put once the lists are built.
 */
#include "settings/process_regions.h"

#include <algorithm>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "settings/defltuzr.h"

std::vector<RiverLinkCell> CollectRiverCells(const double* const* zone, const double* const* links,
                                             const double* const* elevation, int nrows, int ncols, double nodata,
                                             int64_t& regularCells)
{
    regularCells = 0;
    std::vector<RiverLinkCell> cells;
    // Serial: the cells are listed in row order.
    ForRows(1, nrows, [&](int row) {
        for (int column = 1; column <= ncols; ++column) {
            if (!(zone[row][column] > nodata)) continue;
            const double link = links != nullptr ? links[row][column] : 0.0;
            if (!(link > 0.0)) {
                ++regularCells;
                continue;
            }
            RiverLinkCell cell;
            cell.row = row;
            cell.column = column;
            cell.link = static_cast<int32_t>(link);
            // Without an elevation grid all cells share one value, so the stable sort in
            // BuildRiverLinks leaves each link in scan order.
            cell.elevation = elevation != nullptr ? elevation[row][column] : nodata;
            cells.push_back(cell);
        }
    });
    return cells;
}

std::vector<std::unique_ptr<RiverLink>> BuildRiverLinks(std::vector<RiverLinkCell> cells)
{
    // Putting equal link numbers side by side lets the loop below compare a cell with the last
    // link only; unsorted cells would open the same link several times.
    std::stable_sort(cells.begin(), cells.end(), [](const RiverLinkCell& a, const RiverLinkCell& b) {
        if (a.link != b.link) return a.link < b.link;
        return a.elevation > b.elevation;
    });
    std::vector<std::unique_ptr<RiverLink>> links;
    for (const RiverLinkCell& cell : cells) {
        if (links.empty() || links.back()->LinkNumber() != cell.link) {
            links.push_back(std::make_unique<RiverLink>(cell.link));
        }
        links.back()->AddCell(cell);
    }
    // Links 1, 2 and 3 with 4, 9 and 4 cells come out as 2, 1, 3. Only the owning pointers move,
    // so the RiverLink objects keep their addresses.
    std::stable_sort(links.begin(), links.end(), [](const std::unique_ptr<RiverLink>& a,
                                                    const std::unique_ptr<RiverLink>& b) {
        return a->CellCount() > b->CellCount();
    });
    return links;
}

LinkDistribution DistributeLinks(const std::vector<std::unique_ptr<RiverLink>>& links, int64_t domainCells)
{
    LinkDistribution d;
    d.budget = domainCells;
    for (const std::unique_ptr<RiverLink>& link : links) {
        // With 100 domain cells and links of 60, 30 and 20 cells, the first two leave a budget of
        // 40 and then 10; the third would bring it to -10, so the loop ends with 2 links and 90
        // cells taken. Smaller links further down are not tried.
        if (d.linksTaken > 0 && d.budget - link->CellCount() <= 0) break;
        d.budget -= link->CellCount();
        // Only the first link can need this floor, as later ones are taken only if something is
        // left: 5 domain cells all in one link give a budget of 1, not 0.
        d.budget = std::max<int64_t>(d.budget, 1);
        d.cellsTaken += link->CellCount();
        ++d.linksTaken;
    }
    return d;
}

void FillHelperRow(const double* regions, double* helper, int ncols, double nodata)
{
    // Run k keeps its value in column 2k - 1 and its length in column 2k;
    // run 0 is the leading nodata run, counted in column 0.
    double previous = nodata;
    int k = 0;
    // With ncols 6, the row nodata, nodata, 0, 0, 0, nodata gives 2 in column 0, the pair (0, 3)
    // in columns 1 and 2 and the pair (nodata, 1) in columns 3 and 4.
    for (int column = 1; column <= ncols; ++column) {
        const double value = regions[column];
        if (value != previous) {
            ++k;
            // Value and length are tested against the same bound, so a pair is stored whole or not
            // at all: with ncols 5 the third run would need column 6, so column 5 is left alone
            // too.
            if (2 * k <= ncols) helper[2 * k - 1] = value;
        }
        if (2 * k <= ncols) helper[2 * k] += 1.0;
        previous = value;
    }
}

void FillHaloGrid(const double* const* regions, double** halo, int nrows, int ncols, double nodata, int rank)
{
    const double own = rank;
    ForRows(1, nrows, [&](int row) {
        for (int column = 1; column <= ncols; ++column) {
            halo[row][column] = nodata;
            const double value = regions[row][column];
            if (value == nodata || value == own) continue;
            bool touches = false;
            // The window is clipped at the grid edge. The break below leaves only the inner loop,
            // so the outer condition has to test touches as well.
            for (int i = std::max(1, row - 1); i <= std::min(nrows, row + 1) && !touches; ++i) {
                for (int j = std::max(1, column - 1); j <= std::min(ncols, column + 1); ++j) {
                    if (regions[i][j] == own) {
                        touches = true;
                        break;
                    }
                }
            }
            if (touches) halo[row][column] = value;
        }
    });
}

// ------------------------------------------------------------ defaultini

namespace {

constexpr const char* kProcessRegionGrids[] = {gridname::kMPIRegions, gridname::kMPIHelper, gridname::kMPIHalo};

}  // namespace

void defaultini::MakeMPIRegions(std::vector<int64_t>& cellCounts, std::vector<int64_t>& firstList,
                                std::vector<int64_t>& secondList, int& first, int& last)
{
    first = 1;
    last = nrows;
    GridTable& table = Table();

    // The three grids take the first entry without file name and the two
    // after it; all three must be free.
    const int regionsIndex = table.FirstFreeByFileName();
    // All three entries are checked before the first is registered, so a failure here leaves no
    // half-made set.
    for (int k = 0; k < 3; ++k) {
        const int index = regionsIndex > 0 ? regionsIndex + k : kMaxGridIndex;
        if (regionsIndex == 0 || (index <= kLastGridIndex && table[index].fileName.has_value())) {
            Fail(err::kNoFreeGrid, "when trying to create MPI-Regions: no free grid found in memory (at position ",
                 regionsIndex == 0 ? kMaxGridIndex : index, ")");
        }
    }
    if (gridMatrices.size() < kGridTableEntries) gridMatrices.resize(kGridTableEntries);
    for (int k = 0; k < 3; ++k) {
        const int index = regionsIndex + k;
        RegisterGrid(index, std::string{}, nullptr, nullptr, 0, kProcessRegionGrids[k], 0, 1, nrows);
        Grid2D& grid = gridMatrices[static_cast<size_t>(index)];
        grid = matrix(1, nrows, 0, ncols, nrows);
        // The helper starts at 0 because FillHelperRow adds up run lengths in place; the other two
        // start at nodata, which the region grid keeps outside the domain.
        const double fill = k == 1 ? 0.0 : nodata;
        double** cells = grid.rows();
        ForRows(1, nrows, [&](int i) { std::fill(cells[i] + 1, cells[i] + ncols + 1, fill); });
        table[index].data = grid.rows();
        ++standardGridCount;
    }
    mpi.regionsIndex = regionsIndex;
    double** regionGrid = table[regionsIndex].data;
    double** helperGrid = table[regionsIndex + 1].data;
    double** haloGrid = table[regionsIndex + 2].data;

    // River cells and links.
    const int linksIndex = FindGrid(gridname::kRiverLinks, true);
    double** linkGrid = linksIndex > 0 ? table[linksIndex].data : nullptr;
    int64_t regularCells = 0;
    std::vector<RiverLinkCell> riverCells =
        CollectRiverCells(zoneMatrix, linkGrid, elevationMatrix, nrows, ncols, nodata, regularCells);
    const auto riverCellCount = static_cast<int64_t>(riverCells.size());
    mpi.links = BuildRiverLinks(std::move(riverCells));
    *log << "MPI regular cells: " << static_cast<long long>(regularCells)
         << "\nMPI river cells: " << static_cast<long long>(riverCellCount) << kEndEntry;

    // The one process computes every link.
    const LinkDistribution distribution = DistributeLinks(mpi.links, regularCells + riverCellCount);
    // Every link gets this process, however many DistributeLinks took; linksTaken only decides
    // which links are logged.
    for (const std::unique_ptr<RiverLink>& link : mpi.links) {
        link->SetProcess(processRank);
        for (RiverLinkCell& cell : link->GetCells()) cell.linkProcess = processRank;
    }
    cellCounts.assign(static_cast<size_t>(processCount) + 1, 0);
    cellCounts[static_cast<size_t>(processRank)] = distribution.budget;
    *log << "MPI num cells: " << static_cast<long long>(distribution.budget) << " for instance: " << processRank
         << kEndEntry;
    for (size_t k = 0; k < distribution.linksTaken; ++k) {
        *log << " + link cells: " << mpi.links[k]->CellCount() << " for river link "
             << mpi.links[k]->LinkNumber() << kEndEntry;
    }
    if (distribution.cellsTaken > 0) {
        *log << "        total: " << static_cast<long long>(distribution.budget + distribution.cellsTaken)
             << " for instance " << processRank << kEndEntry;
    }

    // Regions: the whole domain is this process's.
    ForRows(1, nrows, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            if (zoneMatrix[i][j] > nodata) regionGrid[i][j] = processRank;
        }
    });

    // The cells of the links, and the two per-process lists.
    RiverLinkLists& lists = mpi.lists;
    // Replacing mpi.links above destroyed any earlier links, so old pointers must be gone before
    // new ones are added.
    lists = RiverLinkLists{};
    for (const std::unique_ptr<RiverLink>& link : mpi.links) {
        std::vector<RiverLinkCell>& cells = link->GetCells();
        for (size_t k = 0; k < cells.size(); ++k) {
            cells[k].position = static_cast<int32_t>(k);
            cells[k].region = static_cast<int32_t>(regionGrid[cells[k].row][cells[k].column]);
        }
        lists.RiverLinkList.push_back(link.get());
    }
    lists.LinkCellsByRegion.assign(static_cast<size_t>(processCount), {});
    for (RiverLink* link : lists.RiverLinkList) {
        for (RiverLinkCell& cell : link->GetCells()) {
            // The two lists view the layout from opposite sides: this one takes cells lying in
            // this process's region, grouped by the process computing their link; the one below
            // takes cells of links computed here, grouped by the region they lie in.
            if (cell.region == processRank) {
                const auto owner = static_cast<size_t>(link->Process());
                if (lists.LinkCellsByLinkProcess.size() <= owner) lists.LinkCellsByLinkProcess.resize(owner + 1);
                lists.LinkCellsByLinkProcess[owner].push_back(&cell);
            }
            if (cell.linkProcess == processRank && cell.region >= 0 && cell.region < processCount) {
                lists.LinkCellsByRegion[static_cast<size_t>(cell.region)].push_back(&cell);
            }
        }
    }

    ForRows(1, nrows, [&](int i) { FillHelperRow(regionGrid[i], helperGrid[i], ncols, nodata); });
    FillHaloGrid(regionGrid, haloGrid, nrows, ncols, nodata, processRank);

    // Domain cells per process.
    std::fill(cellCounts.begin(), cellCounts.end(), 0);
    ForRows(1, nrows, [&](int i) {
        for (int j = 1; j <= ncols; ++j) {
            const double region = regionGrid[i][j];
            if (zoneMatrix[i][j] > nodata && region > nodata && region >= 0 && region < processCount) {
                ++cellCounts[static_cast<size_t>(region)];
            }
        }
    });
    firstList.clear();
    secondList.clear();
}
