// Process regions and river links.
//
// The model grid is laid out for computation by processes: every domain
// cell (zone value above nodata) belongs to the region of one process, and
// the cells of one river link are computed together by one process. This
// system runs as one process (number 0), so the set-up yields one region
// holding the whole domain with every link on process 0.
//
// River cells are the domain cells whose river_links value is above 0;
// that value cut to an integer is the link number (0.5 is a cell of link 0).
// A link's cells run from its highest to its lowest cell (elevation
// descending, scan order among equal elevations); RiverLinkList holds the
// links by number of cells, most cells first, equal counts in ascending link
// number. The unsaturated zone walks the links in this order.
//
// defaultini::MakeMPIRegions (process_regions.cpp) runs the set-up in
// initialisation state 6 and registers, in the first three entries without
// file name, with an empty file name and output code 0 (never written):
//   MPIRegions    the process of each domain cell (0), nodata elsewhere
//   MPIHelper     per row: column 0 counts the leading nodata cells, then
//                 pairs (value, run length) of the runs of equal
//                 MPIRegions values along the row; a pair that does not fit
//                 into columns 1..ncols is dropped
//   MPIHalo       cells of another region touching this process's region;
//                 nodata everywhere with the one process
// Errors thrown: 12 ("when trying to create MPI-Regions: no free grid found
// in memory (at position <n>)" when the three entries are not free).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/model_settings.h"

// One cell of a river link.
struct RiverLinkCell {
    int32_t row = 0;          // 1-based
    int32_t column = 0;       // 1-based
    int32_t link = 0;         // link number
    int32_t region = 0;       // process whose region holds the cell
    int32_t linkProcess = 0;  // process that computes the cell's link
    double elevation = 0.0;   // [m] of the elevation model
    int32_t position = 0;     // index within the link, 0 for the highest cell
};

// One river link: its number, its process and its cells, which it owns.
class RiverLink {
public:
    explicit RiverLink(int32_t linkNumber) : linkNumber_(linkNumber) {}
    virtual ~RiverLink() = default;

    // Replaces the cell array; the number of cells stays as it is.
    virtual void SetCells(std::vector<RiverLinkCell> cells) { cells_ = std::move(cells); }
    virtual std::vector<RiverLinkCell>& GetCells() { return cells_; }
    // The last (lowest) cell; the link must hold at least one.
    virtual const RiverLinkCell& GetLastCell() const { return cells_.at(cells_.size() - 1); }
    // Appends a copy and counts it.
    virtual void AddCell(const RiverLinkCell& cell)
    {
        cells_.push_back(cell);
        ++cellCount_;
    }

    int32_t LinkNumber() const { return linkNumber_; }
    int32_t Process() const { return process_; }
    void SetProcess(int32_t process) { process_ = process; }
    int32_t CellCount() const { return cellCount_; }

private:
    int32_t linkNumber_ = 0;
    int32_t process_ = 0;
    int32_t cellCount_ = 0;
    std::vector<RiverLinkCell> cells_;
};

// The river links of the process regions and the two per-process cell lists
// the unsaturated zone keeps by reference. Owned by the settings object
// (below, ProcessRegionSetUp); without a river_links grid the link list
// and the first list are empty and the second holds one empty list.
struct RiverLinkLists {
    std::vector<std::vector<RiverLinkCell*>> LinkCellsByLinkProcess;  // per link process
    std::vector<std::vector<RiverLinkCell*>> LinkCellsByRegion;       // per region
    std::vector<RiverLink*> RiverLinkList;                            // most cells first
};

// What the set-up leaves in the settings object: the links (owned here; the
// lists point into them and their cells), the domain cells per process (one
// slot more than processes) and the two process lists, which stay empty.
struct ProcessRegionSetUp {
    int regionsIndex = 0;  // grid-table entry of MPIRegions; MPIHelper and MPIHalo follow
    std::vector<std::unique_ptr<RiverLink>> links;
    RiverLinkLists lists;
    std::vector<int64_t> cellCounts;
    std::vector<int64_t> firstList;
    std::vector<int64_t> secondList;
};

// The river cells of the domain in scan order (rows, then columns
// ascending), each with region, link process and position 0. `links` may be
// null (no river_links grid). `regularCells` receives the number of the
// other domain cells.
std::vector<RiverLinkCell> CollectRiverCells(const double* const* zone, const double* const* links,
                                             const double* const* elevation, int nrows, int ncols, double nodata,
                                             int64_t& regularCells);

// Groups the river cells into links: cells by link number ascending and
// elevation descending (stable), links by number of cells descending
// (stable, so equal counts keep ascending link numbers).
std::vector<std::unique_ptr<RiverLink>> BuildRiverLinks(std::vector<RiverLinkCell> cells);

// The distribution of the links over the one process: the budget starts at
// all domain cells; each link taken subtracts its cells (a budget below 1
// becomes 1), and the next link is taken only while the budget minus its
// cells stays above 0. The first link is always taken.
struct LinkDistribution {
    int64_t budget = 0;
    size_t linksTaken = 0;  // the first links of the list
    int64_t cellsTaken = 0;
};
LinkDistribution DistributeLinks(const std::vector<std::unique_ptr<RiverLink>>& links, int64_t domainCells);

// One MPIHelper row from one MPIRegions row; both hold columns
// 0..ncols and `helper` starts at 0.
void FillHelperRow(const double* regions, double* helper, int ncols, double nodata);

// MPIHalo of process `rank`: every cell of another region (not nodata)
// with a neighbour, sideways or diagonally, in the region of `rank` gets its
// own region value; all other cells nodata.
void FillHaloGrid(const double* const* regions, double** halo, int nrows, int ncols, double nodata, int rank);
