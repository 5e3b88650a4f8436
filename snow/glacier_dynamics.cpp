/*
 * Turns the mass balance gathered in the grids into new glacier volumes, areas and cell fractions.
 * GlacierField points to the grids, which are changed in place, while GlacierList holds one record
 * per glacier code with its volume, area, elevation bands and candidate cells. In the yearly path
 * EvaluationDate settles the snow and firn of each domain cell, and AnnualGlacierUpdate then has
 * Glacierbalance convert volume change to area change and spread it over the bands.
 * SumGlacierMassBalance follows, because it compares the finished extent with the old one. The
 * functions rely on geometry sums being reset before cells are counted, and on bands being built
 * before candidates are collected.
 */
#include "snow/glacier_dynamics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "snow/glacier_dynamics_kernels.h"

namespace glacier {

namespace {

// Orthogonal neighbours in the order previous row, next column, next row,
// previous column.
constexpr int kOrthogonal[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
// Diagonals in the order previous row/next column, next row/next column,
// next row/previous column, previous row/previous column.
constexpr int kDiagonal[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};

// Visits the domain cells (zone not nodata) in row-major order.
template <typename Body>
void ForEachDomainCell(const GlacierField& field, Body&& body)
{
    // Rows and columns count from 1. Row extents are clipped to the grid, and a row whose first
    // column lies beyond its last is skipped.
    for (int r = 1; r <= field.nrows; ++r) {
        int first = 1;
        int last = field.ncols;
        if (field.rowExtents != nullptr) {
            first = field.rowExtents[r].firstColumn;
            last = field.rowExtents[r].lastColumn;
        }
        for (int c = std::max(first, 1); c <= std::min(last, field.ncols); ++c) {
            if (field.zone[r][c] == field.nodata) continue;
            body(r, c);
        }
    }
}

// Without a firn grid every cell counts as free of firn, so the firn conditions of the callers
// hold everywhere.
double FirnTotal(const GlacierField& field, int r, int c)
{
    return field.firnTotal != nullptr ? field.firnTotal[r][c] : 0.0;
}

// kAllGlaciers acts as a wildcard; any other call code selects just the glacier with that code.
bool Named(int callCode, int glacierCode) { return callCode == kAllGlaciers || callCode == glacierCode; }

// True when an orthogonal neighbour inside the grid has a code other than g.
bool HasForeignNeighbour(const GlacierField& field, int r, int c, int g)
{
    // Positions outside the grid do not make an edge, but a cell inside the grid with another code
    // does, whether it is ice-free, removed or part of another glacier.
    for (const auto& d : kOrthogonal) {
        const int nr = r + d[0];
        const int nc = c + d[1];
        if (!field.Inside(nr, nc)) continue;
        if (field.codes[nr][nc] != static_cast<double>(g)) return true;
    }
    return false;
}

// Widens (or sets, for the first cell) the elevation range of a glacier.
void CountElevation(Glacier& g, double z, bool first, bool widen)
{
    // With widen false a later cell leaves the range alone. Several callers pass "no firn here" as
    // widen, so that firn cells do not stretch the range the bands are cut from.
    if (first) {
        g.minElevation = z;
        g.maxElevation = z;
    } else if (widen) {
        g.minElevation = std::min(g.minElevation, z);
        g.maxElevation = std::max(g.maxElevation, z);
    }
}

// A cell joins a glacier with the fraction of a new glacier cell: the old
// area grows by the cell and the volumes follow the volume-area relation.
void GrowVolumeForNewCell(Glacier& g, double cellArea, double fraction)
{
    // A glacier without a volume is left alone; AreaFromVolume derives one from its area later.
    // Otherwise both volumes move by the same delta, so their difference, the mass change of the
    // year, survives the growth. A cell area of 10000 with fraction 0.5 adds 0.005 to the old
    // area, and oldVolume ends as the relation's value for that larger area.
    if (g.volume <= 0.0) return;
    const double grown = g.oldArea + cellArea * fraction / 1.0e6;
    const double delta = g.vaScaling * std::pow(std::max(grown, 0.0), g.vaExponent) - g.oldVolume;
    g.oldVolume += delta;
    g.volume += delta;
    g.oldArea = grown;
}

// The first orthogonal neighbour, then diagonal, of the same zone with a
// code > 0; 0 when there is none. Diagonals of the next row only when that
// row exists.
int NeighbourCode(const GlacierField& field, int r, int c)
{
    // The zone must match because a glacier may lie in one subbasin only. The fixed search order
    // decides which glacier wins when several touch the cell.
    const double zone = field.zone[r][c];
    auto code = [&](int nr, int nc) -> int {
        if (!field.Inside(nr, nc)) return 0;
        if (field.codes[nr][nc] <= 0.0 || field.zone[nr][nc] != zone) return 0;
        return static_cast<int>(field.codes[nr][nc]);
    };
    for (const auto& d : kOrthogonal) {
        if (const int k = code(r + d[0], c + d[1]); k > 0) return k;
    }
    for (const auto& d : kDiagonal) {
        if (d[0] > 0 && r >= field.nrows) continue;
        if (const int k = code(r + d[0], c + d[1]); k > 0) return k;
    }
    return 0;
}

// Level 0 holds the total and levels 1 to L equal shares of it: a total of 300 with three levels
// gives 300, 100, 100, 100. With no levels only entry 0 is written, so the array needs L + 1
// entries.
void SetFirn(const GlacierField& field, int r, int c, double total)
{
    if (field.firnTotal != nullptr) field.firnTotal[r][c] = total;
    if (field.firn == nullptr) return;
    const int L = field.firnLevels;
    field.firn[r][c][0] = total;
    for (int k = 1; k <= L; ++k) field.firn[r][c][k] = L > 0 ? total / L : 0.0;
}

}  // namespace

// Tests the grid bounds first, since the row extents and the zone grid are indexed with the same
// row and column.
bool GlacierField::InDomain(int row, int column) const
{
    if (!Inside(row, column)) return false;
    if (rowExtents != nullptr &&
        (column < rowExtents[row].firstColumn || column > rowExtents[row].lastColumn))
        return false;
    return zone[row][column] != nodata;
}

// ---- bands ---------------------------------------------------------------

void GlacierElevationBand::ClearCandidates()
{
    candidateCells.clear();
    excluded.clear();
    cellCount = 0;
}

double GlacierElevationBand::ChangeCells(const GlacierField& field, double o, std::ostream& errStream) const
{
    long n = 0;
    for (const int e : excluded) n += e == 0 ? 1 : 0;
    double rest = o * static_cast<double>(n);
    double c = o;
    for (int sweep = 1; sweep <= kMaxChangeSweeps; ++sweep) {
        const double request = rest;
        long changed = 0;
        for (std::size_t i = 0; i < candidateCells.size(); ++i) {
            if (excluded[i] != 0) continue;
            const CellIndex cell = candidateCells[i];
            double& code = field.codes[cell.row][cell.column];
            // A cell whose code has turned negative stays in the list and in the count n, so its
            // share remains in rest and goes to the other cells in the next sweep.
            if (code < 0.0) continue;
            double& f = field.fraction[cell.row][cell.column];
            const double d = f + c;
            // A cell that would fall below 0 gives only what it has and loses its code; one that
            // would pass 1 takes only what fits. A cell landing exactly on 0 or 1 takes the last
            // branch, keeps its code and counts as changed.
            if (d < 0.0) {
                rest += f;
                f = 0.0;
                code = kRemovedCode;
            } else if (d > 1.0) {
                rest -= 1.0 - f;
                f = 1.0;
            } else {
                f = d;
                rest -= c;
                ++changed;
            }
        }
        // Another sweep is worth it only while something is left and the last sweep made progress;
        // without the second test a band of full or empty cells would be swept until the limit.
        const bool further = std::fabs(rest) > kChangeTolerance && std::fabs(rest - request) > kChangeTolerance;
        if (sweep == kMaxChangeSweeps) {
            errStream << "error: could not remove or add the required number of cells for the glacier\n";
            break;
        }
        if (!further) break;
        // The remainder is divided among the cells that were not clipped. If there were none the
        // step becomes 0, which moves nothing, and the progress test then ends the loop.
        c = changed > 0 ? rest / static_cast<double>(changed) : 0.0;
    }
    return rest;
}

// ---- glacier -------------------------------------------------------------

void Glacier::VolumeFromArea()
{
    // The floor is written back to area as well, so area and volume stay a matching pair and the
    // power is taken of a value no lower than the floor.
    if (area <= kAreaFloorForVolume) area = kAreaFloorForVolume;
    volume = vaScaling * std::pow(area, vaExponent);
}

double Glacier::SmallestVolume() const { return vaScaling * std::pow(kSmallestGlacierArea, vaExponent); }

void Glacier::AreaFromVolume()
{
    // A volume of exactly 0 marks a glacier that has none yet. It gets the volume of its present
    // area, and the old values are set alongside, so a glacier above the smallest size shows
    // practically no area change in its first balance.
    if (volume == 0.0) {
        volume = vaScaling * std::pow(area > 0.0 ? area : kSmallestGlacierArea, vaExponent);
        oldVolume = volume;
        oldArea = area;
    }
    const double vmin = SmallestVolume();
    if (vmin >= volume) {
        volume = vmin;
        area = kSmallestGlacierArea;
    } else {
        area = std::pow(std::max(volume, 0.0) / vaScaling, 1.0 / vaExponent);
    }
}

// Cuts the elevation range into bandCount equal bands, lowest first: 2000 to 2600 in three bands
// gives limits at 2200 and 2400. Old candidates go with the old bands, so they have to be
// collected again afterwards. With no bands wanted the list stays empty and AddCellToBand takes no
// cell.
void Glacier::BuildElevationBands()
{
    bands.clear();
    candidateCount = 0;
    if (bandCount <= 0) return;
    const double w = (maxElevation - minElevation) / bandCount;
    bands.resize(static_cast<std::size_t>(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        GlacierElevationBand& b = bands[static_cast<std::size_t>(i)];
        // Both limits come from the same formula, so the upper limit of one band equals the lower
        // limit of the next to the last bit and no elevation falls between them.
        b.lowerElevation = minElevation + i * w;
        b.upperElevation = minElevation + (i + 1) * w;
        b.width = b.upperElevation - b.lowerElevation;
    }
}

void Glacier::AddCellToBand(CellIndex cell, double z)
{
    const std::size_t nb = bands.size();
    for (std::size_t i = 0; i < nb; ++i) {
        GlacierElevationBand& b = bands[i];
        // Bands include their lower limit and exclude the upper one. The last band also takes the
        // maximum and everything above it, the first everything at or below the minimum, so cells
        // that did not widen the range still find a band.
        const bool fits = (b.lowerElevation <= z && z < b.upperElevation) || (i + 1 == nb && z >= maxElevation) ||
                          (i == 0 && z <= minElevation);
        if (!fits) continue;
        b.candidateCells.push_back(cell);
        b.excluded.push_back(0);
        ++b.cellCount;
        ++candidateCount;
        return;
    }
}

// Finds the fraction change per cell and visit that adds up to F over the visits Glacierbalance
// makes: band i is visited nb - i times, and the lowest one nb * extraWeight times more. With
// three bands holding 2, 3 and 4 changeable cells and an extra weight of 1 the sum is 6 + 6 + 6 +
// 4 = 22, so F = -1.1 gives -0.05. The weights and that loop must be changed together.
double Glacier::ChangePerCandidate(const GlacierField& field, double F, long& changeable)
{
    const long nb = static_cast<long>(bands.size());
    double weighted = 0.0;
    changeable = 0;
    for (long i = 0; i < nb; ++i) {
        GlacierElevationBand& b = bands[static_cast<std::size_t>(i)];
        long d = 0;
        for (std::size_t k = 0; k < b.candidateCells.size(); ++k) {
            const double f = field.fraction[b.candidateCells[k].row][b.candidateCells[k].column];
            // Shrinking needs a cell with ice left, growing one that is not full. The flag is
            // stored because ChangeCells reads it, and it holds only for the sign of this F.
            const bool can = (F < 0.0 && f > 0.0) || (F > 0.0 && f < 1.0);
            b.excluded[k] = can ? 0 : 1;
            d += can ? 1 : 0;
        }
        changeable += d;
        weighted += static_cast<double>(nb - i) * d;
        if (i == 0) weighted += static_cast<double>(nb) * extraWeight * d;
    }
    // No changeable candidate: nothing to spread (the caller then searches
    // new candidates).
    return weighted != 0.0 ? F / weighted : 0.0;
}

double Glacier::CountCellsToChange(const GlacierField& field)
{
    long changeable = 0;
    return ChangePerCandidate(field, cellsToChange, changeable);
}

// Needed before UpdateGlacierGeometry, which adds to cellCount and area instead of replacing them.
// The elevation markers let Glacierbalance see that no cell has set a range. Volumes, the old area
// and the bands are kept.
void Glacier::ResetGeometry()
{
    cellCount = 0;
    area = 0.0;
    minElevation = kNoLowElevation;
    maxElevation = kNoHighElevation;
}

// ---- list ----------------------------------------------------------------

Glacier* GlacierList::Find(int code)
{
    // The pointer leads into the vector, so it must be fetched again after an Append, which may
    // move the elements.
    const auto it = index.find(code);
    return it == index.end() ? nullptr : &glaciers[it->second];
}

// The caller checks with Find that the code is new; a second record would take over the index
// entry. The reference holds until the next Append.
Glacier& GlacierList::Append(int code, int subbasin, const GlacierField& field, const GlacierParameters& p)
{
    Glacier g;
    g.code = code;
    g.cellSize = field.cellSize;
    g.vaScaling = p.vaScaling;
    g.vaExponent = p.vaExponent;
    g.bandCount = p.bandCount;
    g.extraWeight = p.extraWeight;
    g.subbasin = subbasin;
    glaciers.push_back(std::move(g));
    index[code] = glaciers.size() - 1;
    return glaciers.back();
}

// Starts from an empty list and takes glaciers in the order their first cell is met. That first
// cell also fixes the subbasin the others are checked against.
void BuildGlacierList(GlacierList& list, const GlacierField& field, const GlacierParameters& p, DiagStream* log)
{
    list.glaciers.clear();
    list.index.clear();
    const double cellArea = field.CellArea();
    ForEachDomainCell(field, [&](int r, int c) {
        if (field.codes[r][c] <= 0.0) return;
        const int code = static_cast<int>(field.codes[r][c]);
        const int zone = static_cast<int>(field.zone[r][c]);
        Glacier* g = list.Find(code);
        if (g == nullptr) g = &list.Append(code, zone, field, p);
        if (zone != g->subbasin) {
            fatal(log, err::kGlacierInSeveralSubbasins, "\n\n=======================================\n",
                  "!!!! ERROR !!!! \n\n", "glacier ", code, " is located in more than one subbasin:\n",
                  "First cell was found in subbasin ", g->subbasin, ",\n", "whereas the cell in row ", r,
                  " and col ", c, " belongs to subbasin ", zone,
                  ".\nPlease make sure that each single glacier belongs to one specific subbasin only.");
        }
        const double f = field.fraction[r][c];
        ++g->cellCount;
        g->area += cellArea * f / 1.0e6;
        CountElevation(*g, field.elevation[r][c], g->cellCount == 1, FirnTotal(field, r, c) == 0.0);
        if (field.massBalance != nullptr && field.oldMassBalance != nullptr)
            g->oldVolume += (field.oldMassBalance[r][c] - field.massBalance[r][c]) / 1000.0 * f * cellArea / 1.0e6;
    });
}

// Expects the cell counts, areas and elevation ranges of BuildGlacierList. Volume follows from the
// area, and the old area from the old volume, with the smallest glacier as lower limit, so the
// first balance starts from a consistent pair. Bands come before the candidates, which are sorted
// into them.
void InitialGlacierGeometry(GlacierList& list, const GlacierField& field)
{
    for (Glacier& g : list.glaciers) {
        g.VolumeFromArea();
        g.oldVolume = g.volume;
        if (g.volume == 0.0) g.oldVolume = g.vaScaling * std::pow(std::max(g.oldArea, 0.0), g.vaExponent);
        const double vmin = g.SmallestVolume();
        if (vmin < g.oldVolume) {
            g.oldArea = std::pow(std::max(g.oldVolume, 0.0) / g.vaScaling, 1.0 / g.vaExponent);
        } else {
            g.oldVolume = vmin;
            g.oldArea = kSmallestGlacierArea;
        }
        g.BuildElevationBands();
    }
    CollectShrinkCandidates(list, field, kAllGlaciers);
}

// Counts cells, area and elevation range of the named glaciers and gives cells coded -1 a glacier.
// Those new cells are handled whatever code is named, since the named test comes later. It may
// append to the list, so callers must renew their pointers.
void UpdateGlacierGeometry(GlacierList& list, const GlacierField& field, const GlacierParameters& p, int code,
                           bool rangeFlag)
{
    const double cellArea = field.CellArea();
    ForEachDomainCell(field, [&](int r, int c) {
        double& cellCode = field.codes[r][c];
        if (cellCode < -1.0) return;
        // Code 0 marks no glacier as negative codes do.
        if (cellCode > -1.0 && cellCode < 1.0) return;
        const double z = field.elevation[r][c];
        bool newCell = false;
        // The code is written at once, so a later -1 cell of the same zone beside this one can
        // join the same glacier instead of founding another.
        if (cellCode == -1.0) {
            int k = NeighbourCode(field, r, c);
            if (k == 0) k = list.LargestCode() + 1;
            cellCode = k;
            newCell = true;
        }
        const int k = static_cast<int>(cellCode);
        Glacier* g = list.Find(k);
        if (g == nullptr) {
            g = &list.Append(k, static_cast<int>(field.zone[r][c]), field, p);
            newCell = true;
        }
        double& f = field.fraction[r][c];
        // The old code is set to the new one, so SumGlacierMassBalance books the cell under the
        // glacier it now belongs to. The volume must grow with the area here, or the added cell
        // would look like area to be removed again.
        if (newCell) {
            field.codesOld[r][c] = k;
            f = p.relSizeNewGlacier;
            ++g->cellCount;
            g->area += cellArea * f / 1.0e6;
            GrowVolumeForNewCell(*g, cellArea, f);
            CountElevation(*g, z, g->cellCount == 1, FirnTotal(field, r, c) == 0.0);
            return;
        }
        if (!Named(code, k)) return;
        // A coded cell without a valid fraction is treated like a new cell: it starts with the
        // same fraction and raises the volumes accordingly.
        if (f == field.nodata) {
            f = p.relSizeNewGlacier;
            field.codesOld[r][c] = k;
            GrowVolumeForNewCell(*g, cellArea, f);
        }
        ++g->cellCount;
        g->area += cellArea * f / 1.0e6;
        CountElevation(*g, z, g->cellCount == 1, rangeFlag);
    });
}

// Needs bands that are already built. Despite its name it also serves growth, because partly
// covered edge cells can take more ice as well as lose it.
void CollectShrinkCandidates(GlacierList& list, const GlacierField& field, int code)
{
    for (Glacier& g : list.glaciers) {
        if (!Named(code, g.code)) continue;
        for (GlacierElevationBand& b : g.bands) b.ClearCandidates();
        g.candidateCount = 0;
    }
    // Pass A: edge cells without firn.
    ForEachDomainCell(field, [&](int r, int c) {
        const double f = field.fraction[r][c];
        const double k = field.codes[r][c];
        if (!(f > 0.0) || !(k > 0.0) || !(FirnTotal(field, r, c) <= 0.0)) return;
        const int g = static_cast<int>(k);
        if (!Named(code, g)) return;
        Glacier* glacier = list.Find(g);
        if (glacier == nullptr) return;
        // A partly covered cell counts as edge wherever it lies; a full one only beside another
        // code.
        if (f < 1.0 || HasForeignNeighbour(field, r, c, g)) glacier->AddCellToBand({r, c}, field.elevation[r][c]);
    });
    // Pass B, once for every glacier still without candidates: edge cells
    // of every named glacier, firn or not.
    for (std::size_t j = 0; j < list.glaciers.size(); ++j) {
        // The count is read anew for each glacier, so one that was filled during an earlier run of
        // this pass does not start another.
        if (list.glaciers[j].candidateCount != 0) continue;
        ForEachDomainCell(field, [&](int r, int c) {
            const double k = field.codes[r][c];
            if (!(k > 0.0)) return;
            const int h = static_cast<int>(k);
            if (!Named(code, h)) return;
            Glacier* glacier = list.Find(h);
            if (glacier == nullptr) return;
            const double f = field.fraction[r][c];
            // Fraction 0 is admitted here, unlike in pass A, so cells that CollectGrowthCandidates
            // has just coded at fraction 0 can become candidates.
            if ((f >= 0.0 && f < 1.0) || HasForeignNeighbour(field, r, c, h))
                glacier->AddCellToBand({r, c}, field.elevation[r][c]);
        });
    }
}

// Gives ice-free cells beside the glacier its code, with fraction 0, and sorts them into its
// bands. The passes relax the conditions step by step and stop as soon as one has found a
// candidate. A code that is not in the list changes nothing.
void CollectGrowthCandidates(GlacierList& list, const GlacierField& field, int code)
{
    Glacier* g = list.Find(code);
    if (g == nullptr) return;
    for (GlacierElevationBand& b : g->bands) b.ClearCandidates();
    g->candidateCount = 0;
    const double a = code;
    // pass 1..4: (bare-ice neighbour required, fraction exactly 0)
    const struct {
        bool bareIce;
        bool exactZero;
    } passes[4] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& pass : passes) {
        if (g->candidateCount != 0) break;
        ForEachDomainCell(field, [&](int r, int c) {
            double& f = field.fraction[r][c];
            // The later passes accept any fraction that is not above 0, so a negative nodata value
            // qualifies too and is set to 0 below.
            if (pass.exactZero ? f != 0.0 : f > 0.0) return;
            if (pass.bareIce && !(field.codes[r][c] < 0.0)) return;
            if (field.IsLake(r, c)) return;
            const double zone = field.zone[r][c];
            int found = -1;
            for (int i = 0; i < 4 && found < 0; ++i) {
                const int nr = r + kOrthogonal[i][0];
                const int nc = c + kOrthogonal[i][1];
                if (!field.Inside(nr, nc) || field.zone[nr][nc] != zone) continue;
                // Only full cells of the glacier let it spread. A cell added in this sweep has
                // fraction 0 and cannot pass it on, so a search advances by one ring of cells at
                // most.
                if (field.fraction[nr][nc] != 1.0 || field.codes[nr][nc] != a) continue;
                if (pass.bareIce && !(FirnTotal(field, nr, nc) < 0.0001)) continue;
                found = i;
            }
            if (found < 0) return;
            f = 0.0;
            field.codes[r][c] = a;
            // Beside bare ice the cell starts without firn; otherwise it takes over the firn total
            // of the neighbour that was found, spread evenly over the levels.
            if (pass.bareIce) {
                SetFirn(field, r, c, 0.0);
            } else {
                SetFirn(field, r, c, FirnTotal(field, r + kOrthogonal[found][0], c + kOrthogonal[found][1]));
            }
            g->AddCellToBand({r, c}, field.elevation[r][c]);
        });
    }
}

// Expects reset geometry and volumes set back to the old ones, as AnnualGlacierUpdate leaves them.
// It measures the glaciers, adds the mass change to the volumes, derives the new areas and moves
// cell fractions until each area change is placed or the iteration limit is reached.
void Glacierbalance(GlacierList& list, const GlacierField& field, const GlacierParameters& p, DiagStream& log,
                    std::ostream& errStream)
{
    UpdateGlacierGeometry(list, field, p, kAllGlaciers, false);
    // The list may grow while it is walked: index, not iterators.
    for (std::size_t j = 0; j < list.glaciers.size(); ++j) {
        // No cell set a range for this glacier in the run above, so it is measured once more on
        // its own, this time with each of its cells widening the range.
        if (list.glaciers[j].minElevation != kNoLowElevation) continue;
        list.glaciers[j].ResetGeometry();
        UpdateGlacierGeometry(list, field, p, list.glaciers[j].code, true);
    }
    for (Glacier& g : list.glaciers) g.BuildElevationBands();
    CollectShrinkCandidates(list, field, kAllGlaciers);

    const double cellArea = field.CellArea();
    ForEachDomainCell(field, [&](int r, int c) {
        const double f = field.fraction[r][c];
        const double k = field.codes[r][c];
        if (!(f >= 0.0) || !(k >= 0.0)) return;
        Glacier* g = list.Find(static_cast<int>(k));
        if (g == nullptr) return;
        // Only the change since the old mass balance counts. A change of -900 with density ratio
        // 0.9, fraction 0.5 and cell area 10000 lowers the volume by 0.005.
        g->volume += (field.massBalance[r][c] - field.oldMassBalance[r][c]) / p.densityRatio * f / 1000.0 * cellArea /
                     1.0e6;
    });
    log << "DEBUG: Glacierbalance\n" << kEndEntry;

    for (std::size_t j = 0; j < list.glaciers.size(); ++j) {
        Glacier* g = &list.glaciers[j];
        g->AreaFromVolume();
        g->changeSum = 0.0;
        // The area change expressed in whole cells: from 2.00 to 1.97 with a cell area of 10000 is
        // -3 cells. Negative values shrink the glacier.
        double F = (g->area - g->oldArea) * 1.0e6 / cellArea;
        g->cellsToChange = F;
        g->CountCellsToChange(field);
        log << "DEBUG: " << "Glacier:\t" << static_cast<long>(j) << "\n" << "Old Volume:\t" << g->oldVolume << "\n"
            << "New Volume:\t" << g->volume << "\n" << "Old Area:\t" << g->oldArea << "\n" << "New Area:\t"
            << g->area << "\n" << kEndEntry;
        int k = 0;
        while (std::fabs(F) > kChangeTolerance) {
            long changeable = 0;
            const double o = g->ChangePerCandidate(field, F, changeable);
            bool searchCandidates = true;
            if (changeable > 0) {
                log << "DEBUG: " << "number of cells to add: \t" << F << "\n" << "number of changeable cells: \t"
                    << changeable << "\n" << "fraction of cells to add per iteration: \t" << o << kEndEntry;
                if (g->bandCount <= 0) {
                    F = 0.0;
                    searchCandidates = false;
                } else {
                    // From here F gathers what the bands could not place, and that remainder is
                    // the request of the next iteration.
                    F = 0.0;
                    const int nb = static_cast<int>(g->bands.size());
                    // Round m works on the lowest m bands, so low bands change most. With three
                    // bands and an extra weight of 1 the lowest is visited six times, the next
                    // twice and the top one once, just as ChangePerCandidate weighted them.
                    for (int m = 1; m <= nb; ++m) {
                        g->changeSum = 0.0;
                        for (int i = 0; i < m; ++i) {
                            const int times = i == 0 ? 1 + g->extraWeight : 1;
                            for (int t = 0; t < times; ++t)
                                g->changeSum += g->bands[static_cast<std::size_t>(i)].ChangeCells(field, o, errStream);
                        }
                        F += g->changeSum;
                    }
                    searchCandidates = std::fabs(F) > kChangeTolerance;
                }
            }
            if (searchCandidates) {
                // The cells have changed, so the glacier is measured afresh, and the area derived
                // from the volume gives way to the sum over its cells.
                g->ResetGeometry();
                const int code = g->code;
                // Growth has to code its new cells before the geometry is counted, so that they
                // are included. Shrinking needs no such step: removed cells have lost the code,
                // which turns their inner neighbours into edge cells for the collection below.
                if (F > 0.0) {
                    log << "DEBUG: " << "growing the glacier..." << kEndEntry;
                    CollectGrowthCandidates(list, field, code);
                } else {
                    log << "DEBUG: " << "shrinking the glacier..." << kEndEntry;
                }
                UpdateGlacierGeometry(list, field, p, code, false);
                g = &list.glaciers[j];  // new glaciers may have moved the list
                if (g->minElevation == kNoLowElevation) {
                    g->ResetGeometry();
                    UpdateGlacierGeometry(list, field, p, code, true);
                    g = &list.glaciers[j];
                }
                g->BuildElevationBands();
                CollectShrinkCandidates(list, field, code);
            }
            ++k;
            // Bounds the search when no cells can be found for the remainder; the part of F not
            // yet placed is then dropped with a warning.
            if (k > kMaxChangeIterations) {
                log << "WARNING: \n----------- WARNING: ----------\nThere were too many iterations when trying to "
                       "remove or add glacier areas for glacier"
                    << static_cast<long>(j) << "\n-----------------------------\n" << kEndEntry;
                break;
            }
        }
        log << "DEBUG: " << "---------------------------------\n\n" << kEndEntry;
        // The reached state becomes the reference for the next balance, which AnnualGlacierUpdate
        // starts from oldVolume.
        g->oldArea = g->area;
        g->oldVolume = g->volume;
    }
}

// Keeps the fraction-weighted mass balance of a glacier when its extent changes, by spreading the
// mass of lost or gained area evenly over the present one. Two cells with balances -400 and -1000
// and fractions going from 1 and 1 to 1 and 0.5 give a sum of -500 over 1.5, a shift of -333.3;
// weighted with the new fractions the total is again -1400.
void SumGlacierMassBalance(GlacierList& list, const GlacierField& field, int code)
{
    for (Glacier& g : list.glaciers) {
        if (!Named(code, g.code)) continue;
        g.massSum = 0.0;
        g.oldFractionSum = 0.0;
        g.fractionSum = 0.0;
    }
    ForEachDomainCell(field, [&](int r, int c) {
        const double l = field.codesOld[r][c];
        if (!(l >= 0.0)) return;
        const int k = static_cast<int>(l);
        if (!Named(code, k)) return;
        Glacier* g = list.Find(k);
        if (g == nullptr) return;
        const double b = field.massBalance[r][c];
        const double u = field.fractionOld[r][c];
        const double f = field.fraction[r][c];
        // A cell still in its glacier counts with the fraction it lost, negative if it gained; a
        // cell that left counts with its whole old fraction.
        g->massSum += field.codes[r][c] == l ? (u - f) * b : u * b;
        g->oldFractionSum += u;
    });
    auto forCodedCells = [&](auto&& body) {
        ForEachDomainCell(field, [&](int r, int c) {
            const double k = field.codes[r][c];
            if (!(k >= 0.0)) return;
            if (!Named(code, static_cast<int>(k))) return;
            Glacier* g = list.Find(static_cast<int>(k));
            if (g != nullptr) body(*g, r, c);
        });
    };
    forCodedCells([&](Glacier& g, int r, int c) { g.fractionSum += field.fraction[r][c]; });
    for (Glacier& g : list.glaciers) {
        if (!Named(code, g.code)) continue;
        // The shifts are fixed before any balance is altered, as the sums above read the same
        // grid. A glacier without area gets no shift, which avoids dividing by 0.
        g.massShift = g.fractionSum > 0.0 ? g.massSum / g.fractionSum : 0.0;
    }
    forCodedCells([&](Glacier& g, int r, int c) { field.massBalance[r][c] += g.massShift; });
}

// Sets each volume back to the old one because Glacierbalance adds the full change since the old
// mass balance. The redistribution comes last: it needs the final fractions, and its shifts must
// not enter the volume change.
void AnnualGlacierUpdate(GlacierList& list, const GlacierField& field, const GlacierParameters& p, DiagStream& log,
                         std::ostream& errStream)
{
    for (Glacier& g : list.glaciers) {
        g.ResetGeometry();
        g.volume = g.oldVolume;
    }
    Glacierbalance(list, field, p, log, errStream);
    SumGlacierMassBalance(list, field, kAllGlaciers);
}

// Sums are in cells, and together they give the number of domain cells in the zone. Clamping makes
// a negative nodata fraction count as open: fractions 1, 0.25 and such a cell give 1.25 glacier
// and 1.75 open.
ShareSums SubbasinShareSums(const GlacierField& field, double zoneCode)
{
    ShareSums s;
    ForEachDomainCell(field, [&](int r, int c) {
        if (field.zone[r][c] != zoneCode) return;
        const double h = std::clamp(field.fraction[r][c], 0.0, 1.0);
        s.glacier += h;
        s.open += 1.0 - h;
    });
    return s;
}

// Every cell with ice needs a code, whatever its zone, whereas the search for at least one glacier
// code looks only at cells inside a subbasin.
void CheckGlacierGrids(const GlacierField& field, const std::string& codesFileName, DiagStream* log)
{
    bool anyGlacierized = false;
    bool anyCoded = false;
    for (int r = 1; r <= field.nrows; ++r) {
        const int first = field.rowExtents != nullptr ? std::max(field.rowExtents[r].firstColumn, 1) : 1;
        const int last = field.rowExtents != nullptr ? std::min(field.rowExtents[r].lastColumn, field.ncols)
                                                     : field.ncols;
        for (int c = first; c <= last; ++c) {
            if (field.fraction[r][c] > 0.0) {
                anyGlacierized = true;
                if (field.codes[r][c] == field.nodata) {
                    fatal(log, err::kGlacierGrids,
                          "\n-----------Fatal Error:----------\nThere is a cell in the GlacierizedCells-grid having "
                          "no valid value in \n",
                          gridname::kGlacierCodes, " (must be an integer ID for each separate glacier) at row ", r,
                          " and col ", c);
                }
            }
            if (field.zone[r][c] != field.nodata && field.codes[r][c] > 0.0) anyCoded = true;
        }
    }
    if (!anyGlacierized) {
        fatal(log, err::kGlacierGrids,
              "\n-----------Fatal Error:----------\nThere are no glacierized cells in GlacierizedCells-grid (all "
              "nodata or equal to 0)!");
    }
    if (!anyCoded) {
        fatal(log, err::kGlacierGrids, "\n----------- Fatal Error: ----------\nThe ", gridname::kGlacierCodes,
              " grid (", codesFileName, ")contains nodata values only. \n",
              "Dynamic glacier modelling will not be possible without \n",
              "distinct glacier codes for each glacier");
    }
}

// ---- start-up ------------------------------------------------------------

namespace {

// Unlike ForEachDomainCell this also reaches cells outside the domain, so that whole grids are
// filled, nodata cells included.
template <typename Body>
void ForEachGridCell(const GlacierField& field, Body&& body)
{
    for (int r = 1; r <= field.nrows; ++r) {
        for (int c = 1; c <= field.ncols; ++c) body(r, c);
    }
}

// Index 0 stands for "no subbasin"; codes that are negative or beyond the table end there too, and
// callers must test for it.
int ZoneIndex(const std::vector<int>& codeToIndex, double zone)
{
    const long code = static_cast<long>(zone);
    if (code < 0 || code >= static_cast<long>(codeToIndex.size())) return 0;
    return codeToIndex[static_cast<std::size_t>(code)];
}

}  // namespace

// Builds firn only where a cell has ice and a known subbasin; elsewhere total and levels become
// nodata. The two parameter vectors are read by subbasin index, so they must reach the largest
// index in codeToIndex.
void StartFirnStack(const GlacierField& field, const std::vector<double>& firnBase,
                    const std::vector<double>& deltaPer100m, const std::vector<int>& codeToIndex)
{
    const int L = field.firnLevels;
    ForEachGridCell(field, [&](int r, int c) {
        double* levels = field.firn[r][c];
        const int k = field.zone[r][c] != field.nodata ? ZoneIndex(codeToIndex, field.zone[r][c]) : 0;
        if (k > 0 && field.fraction[r][c] > 0.0) {
            const auto i = static_cast<std::size_t>(k);
            field.firnTotal[r][c] = StartFirnLevels(levels, L, field.elevation[r][c], firnBase[i], deltaPer100m[i]);
        } else {
            for (int j = 0; j <= L; ++j) levels[j] = field.nodata;
            field.firnTotal[r][c] = field.nodata;
        }
    });
}

// If only one of the two balances is valid the other takes its value, so their difference, which
// drives the volume change, starts at 0. Cells with neither stay nodata.
void PairMassBalances(const GlacierField& field)
{
    ForEachGridCell(field, [&](int r, int c) {
        double& b = field.massBalance[r][c];
        double& o = field.oldMassBalance[r][c];
        if (b == field.nodata && o != field.nodata) b = o;
        if (o == field.nodata && b != field.nodata) o = b;
    });
}

// Fixes the extent that SumGlacierMassBalance later compares with; it has to run before the
// fractions or codes change.
void CopyToOldGrids(const GlacierField& field)
{
    ForEachGridCell(field, [&](int r, int c) {
        field.fractionOld[r][c] = field.fraction[r][c];
        field.codesOld[r][c] = field.codes[r][c];
    });
}

// ---- the evaluation date ---------------------------------------------------

void EvaluationDate(GlacierList& list, const GlacierField& field, const SnowStorageGrids& snow,
                    const GlacierParameters& p, std::vector<SubbasinGlacierShare>& shares,
                    const std::vector<int>& codeToIndex, const SnowLayerChange& layers, DiagStream& log,
                    std::ostream& errStream)
{
    // The separate snow of the glacier part is used only when all three grids exist; otherwise
    // these storages are neither read nor written.
    const bool glacierSnow = snow.totalOnGlacier != nullptr && snow.solidOnGlacier != nullptr &&
                             snow.liquidOnGlacier != nullptr;
    ForEachDomainCell(field, [&](int r, int c) {
        EvaluationCell cell;
        cell.fraction = field.fraction[r][c];
        cell.fractionOld = field.fractionOld[r][c];
        cell.code = field.codes[r][c];
        cell.codeOld = field.codesOld[r][c];
        // The totals anew: the snow evaporation lowered the solid storages
        // after the step kept them, and the firn takes what is left.
        cell.solid = snow.solid[r][c];
        cell.liquid = snow.liquid[r][c];
        cell.total = cell.solid + cell.liquid;
        cell.glacierSnow = glacierSnow;
        if (glacierSnow) {
            cell.solidOnGlacier = snow.solidOnGlacier[r][c];
            cell.liquidOnGlacier = snow.liquidOnGlacier[r][c];
            cell.totalOnGlacier = cell.solidOnGlacier + cell.liquidOnGlacier;
        }
        cell.massBalance = field.massBalance[r][c];
        cell.oldMassBalance = field.oldMassBalance[r][c];
        cell.firnTotal = field.firnTotal[r][c];
        // No pack is deep enough to make a lake cell glacier: its snow stays.
        const double maxSnowPack = !(cell.fraction > 0.0) && field.IsLake(r, c)
                                       ? std::numeric_limits<double>::infinity()
                                       : p.maxSnowPackToCreateGlacier;
        const EvaluationResult result = EvaluateGlacierCell(cell, field.firn[r][c], field.firnLevels, maxSnowPack,
                                                            p.relSizeNewGlacier, field.nodata);
        // The evaluation works on a copy, so everything it may change is written back here; the
        // firn levels are passed directly and need no copy.
        field.fraction[r][c] = cell.fraction;
        field.fractionOld[r][c] = cell.fractionOld;
        field.codes[r][c] = cell.code;
        field.codesOld[r][c] = cell.codeOld;
        snow.total[r][c] = cell.total;
        snow.solid[r][c] = cell.solid;
        snow.liquid[r][c] = cell.liquid;
        if (glacierSnow) {
            snow.totalOnGlacier[r][c] = cell.totalOnGlacier;
            snow.solidOnGlacier[r][c] = cell.solidOnGlacier;
            snow.liquidOnGlacier[r][c] = cell.liquidOnGlacier;
        }
        field.massBalance[r][c] = cell.massBalance;
        field.oldMassBalance[r][c] = cell.oldMassBalance;
        field.firnTotal[r][c] = cell.firnTotal;
        if (result.layerChange && layers) layers(r, c, result.layerAmount, result.becameGlacier);
    });

    // Runs after the whole grid is evaluated, because it reads neighbouring cells and sums over
    // entire glaciers.
    AnnualGlacierUpdate(list, field, p, log, errStream);
    log << "DEBUG: glaciers changed, updating glaicerlist now..." << kEndEntry;

    // Every subbasin's shares anew from the extent the update left, as a
    // run continued from it builds them; one that gains its first glacier
    // cells becomes a glacier subbasin (its runoff routed from now on).
    for (SubbasinGlacierShare& s : shares) {
        // Only the sums are cleared. hasGlacier stays set once a subbasin has had ice, even if the
        // ice is gone now.
        s.glacierShareSum = 0.0;
        s.openShareSum = 0.0;
    }
    ForEachDomainCell(field, [&](int r, int c) {
        const int k = ZoneIndex(codeToIndex, field.zone[r][c]);
        if (k <= 0 || k >= static_cast<int>(shares.size())) return;
        const double h = std::clamp(field.fraction[r][c], 0.0, 1.0);
        SubbasinGlacierShare& s = shares[static_cast<std::size_t>(k)];
        s.glacierShareSum += h;
        s.openShareSum += 1.0 - h;
        if (h > 0.0) s.hasGlacier = true;
    });

    // Has to follow the update, which still needs the difference between the two balances. Making
    // them equal starts the next period at a change of 0, and cells without ice lose their balance
    // so that none is carried into later ice there.
    ForEachGridCell(field, [&](int r, int c) {
        if (field.zone[r][c] == field.nodata || field.fraction[r][c] <= 0.0) {
            field.massBalance[r][c] = 0.0;
            field.oldMassBalance[r][c] = 0.0;
        } else {
            field.oldMassBalance[r][c] = field.massBalance[r][c];
        }
    });
}

}  // namespace glacier
