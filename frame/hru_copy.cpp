/*
 * Hands the results of each unit's master cell on to the unit's other cells. Build turns the
 * domain cells into a member list and a row index over it; Copy walks that index, so threads
 * working on different rows write different cells. Build has to run before Copy, which reads the
 * row index unchecked.
 */
#include "frame/hru_copy.h"

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/parallel.h"

void HruCopy::Build(DiagStream* log, const std::vector<std::pair<int, int>>& domainCells, double** hruGrid,
                    double** masterGrid, double nodata, const HruList& units, const std::string& moduleName,
                    int nrows)
{
    members_.clear();
    for (const auto& [row, column] : domainCells) {
        if (masterGrid[row][column] != nodata) continue;
        const double unit = hruGrid[row][column];
        // The negated comparison refuses NaN as well. The cast drops a fraction, so 2.7 selects
        // entry 2.
        if (!(unit >= 1.0) || unit >= static_cast<double>(units.size()) ||
            units[static_cast<std::size_t>(unit)] == nullptr) {
            fatal(log, err::kInvalidHydrologicResponseUnit, "invalid hydrologic response unit ", unit, " at row ", row, ", column ",
                  column, " in ", moduleName);
        }
        const HydrologicResponseUnit& master = *units[static_cast<std::size_t>(unit)];
        members_.push_back({row, column, master.row, master.column});
    }
    rowStart_.assign(static_cast<std::size_t>(nrows) + 2, 0);
    // Counting one slot up makes the running sum give start positions: with nrows 3 and members in
    // rows 1, 1, 3, the counts 0 0 2 0 1 become 0 0 2 2 3, so row 2 is empty.
    for (const HruMember& m : members_) ++rowStart_[static_cast<std::size_t>(m.row) + 1];
    for (std::size_t r = 1; r < rowStart_.size(); ++r) rowStart_[r] += rowStart_[r - 1];
    built_ = true;
}

void HruCopy::Copy(const HruCopyList& list, const RowExtent* extents, int nrows) const
{
    ParallelRowExtents(1, nrows, extents, [&](int row, int, int) {
        const std::size_t end = rowStart_[static_cast<std::size_t>(row) + 1];
        for (std::size_t i = rowStart_[static_cast<std::size_t>(row)]; i < end; ++i) {
            const HruMember& m = members_[i];
            for (double** grid : list.grids) grid[m.row][m.column] = grid[m.masterRow][m.masterColumn];
            for (const HruCopyList::Stack& stack : list.stacks) {
                const double* from = stack.data[m.masterRow][m.masterColumn];
                double* to = stack.data[m.row][m.column];
                for (int k = 0; k <= stack.levels; ++k) to[k] = from[k];
            }
        }
    });
}
