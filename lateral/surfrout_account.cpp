// Surface routing's water account (part "surface", frame/water_account.h).
//
// What it books, in mm over the cell or m3 per subbasin:
//   received   the soil's direct runoff of every cell at the start of each
//              routing call, its interflow as the call hands it to the
//              flow-time zones, and per step the base flow of the runoff
//              record (the soil's) and the glacier runoff (the snow
//              model's), which pass on in Qg
//   given      the water the cells kept on the surface (SurfStorSiltingUp)
//              as the soil takes it back, at the next call, when no soil
//              sealing runs (the sealing takes it at its step and books
//              that); Qg to the rivers per step
//   from/to    what a routing sub-step of methods 1-5 moves from a cell to
//              one of another subbasin; method 6, per call, what a
//              subbasin's land gained over its border, taken from the
//              subbasins whose land lost water (each shares the rest of
//              what its land lost among its own river cells, or hands it
//              to its outlet zone when it has none)
//   left       what methods 1-5 move off the domain
// What it holds: the water on the cells (SurfStorSiltingUp; the river cells'
// water is in the zones), the flow-time zones 2.. that have not reached the
// outlet (zone 1 passes the outlet in the step it is filled) as the water
// their cells booked, sx / n over the cells' areas, and the linear storages
// Q e / (1 - e) over the subbasin (e the retention of a step).
#include <cmath>

#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "lateral/surfrout.h"

void surfaceroutingclass::SetWaterAccount(WaterAccount* account)
{
    SurfaceRoutingContract::SetWaterAccount(account);
    book_ = IsActive() && account != nullptr ? account->Find(waterpart::kSurface) : nullptr;
    // The soil takes the water the cells keep unless the soil sealing's
    // direct runoff takes its place.
    soilTakesStore_ = IsActive() && FindGrid(gridname::kDirectRunoffSiltingUp, false) <= 0;
}

void surfaceroutingclass::HoldWater()
{
    if (book_ == nullptr) return;
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (IsOwnCell(r, c)) book_->Hold(r, c, bound_.surfaceStorage[r][c]);
        }
    });
    if (processRank != 0 || !zones_.HasZones()) return;
    const WaterCells& cells = waterAccount->Cells();
    const double m3PerZoneSx = cellsize * cellsize / 1000.0 / static_cast<double>(subSteps);
    const auto stored = [&](const double* recession, const std::vector<std::vector<double>>& q, size_t s) {
        const double e = runoffconc::StorageRetention(timeStep, recession ? recession[s] : 0.0, false);
        return e > 0.0 && e < 1.0 ? q[0][s] * e / (1.0 - e) : 0.0;
    };
    for (int s = 1; s <= zoneCount; ++s) {
        const size_t i = static_cast<size_t>(s);
        const int zone = cells.ZoneOfCode(static_cast<int>(zoneRecords[s].zoneCode));
        if (zone < 0) continue;
        double sx = 0.0;
        for (const SurfaceFlowTimeZones::Zones* kind : {&zones_.direct, &zones_.inter}) {
            const std::vector<runoffconc::FlowTimeZone>& water = (*kind)[0][i];
            for (size_t z = 2; z < water.size(); ++z) sx += water[z].sx;
        }
        const double mm = stored(zones_.directRecession, zones_.qdd, i) + stored(zones_.interRecession, zones_.qii, i);
        book_->HoldZoneM3(zone, sx * m3PerZoneSx + mm * cells.zoneArea[static_cast<size_t>(zone)] / 1000.0);
    }
}

// What cell (r, c) gave its neighbours in a routing sub-step of dt seconds
// (methods 1-5): water to a cell of another subbasin leaves its subbasin
// and comes to the other's, water to a cell that does not gather it (off
// the domain) leaves the basin. Booked in the records of row r, as the
// volume the cell gave: its flows are mm over the cell itself, and reach a
// neighbour of another relative area as the same volume.
void surfaceroutingclass::BookCellFlows(int r, int c, double dt)
{
    const double* flux = own_.stacks[kFluxesStack][r][c];
    const WaterCells& cells = waterAccount->Cells();
    const int zone = cells.ZoneOf(r, c);
    const double toMillimetres = dt * 1000.0 / (cellsize * cellsize);
    for (int d = 1; d <= 8; ++d) {
        if (!(flux[d] > 0.0)) continue;
        const double mm = flux[d] * toMillimetres;
        const int nr = r + surfrout::kRowStep[d];
        const int nc = c + surfrout::kColumnStep[d];
        const bool gathered = nr >= 1 && nr <= nrows && nc >= 1 && nc <= ncols && IsOwnCell(nr, nc);
        const int other = gathered ? cells.ZoneOf(nr, nc) : -1;
        if (other == zone) continue;
        if (other < 0) {
            book_->Add(WaterFlow::kLeft, r, c, mm);
            continue;
        }
        book_->Add(WaterFlow::kToSubbasins, r, c, mm);
        book_->AddCellM3(WaterFlow::kFromSubbasins, r, nr, nc, mm * cells.M3PerMm(r, c));
    }
}
