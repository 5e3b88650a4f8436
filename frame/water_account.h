// The model's own water account: what each sub-model takes, gives and holds
// in every model step, per subbasin, in m3, so that a run shows by itself
// whether it makes or loses water (the application writes it, app/
// basin_water_account.h).
//
// A part of the account is one store of the model (a sub-model's, named in
// waterpart below). Its book has, per subbasin, the water that since the
// last report
//   entered          the basin through it (precipitation after correction,
//                    inflows, assimilation, snowfall a deposition index adds)
//   received, given  from and to the other parts (snow melt to the soil, the
//                    soil's runoff to the rivers, ...)
//   from_subbasins,  from and to its own water in other subbasins (a slide,
//   to_subbasins     a lateral flow, a channel into the next subbasin)
//   left             the basin through it (the outlet, abstractions that
//                    leave, fixed-head and boundary fluxes)
//   evaporated       from its stores
// and what it holds at the end of the step. For each part and subbasin:
//   held now - held before = entered + received - given + from_subbasins
//                            - to_subbasins - left - evaporated.
//
// Who books: the loop that moves the water, in the step it moves it, into
// the book of every part whose store it changes (the snow evaporation of
// the evapotranspiration model into the snow's book, an assimilated state
// into the book of the store it sets). What a part holds is counted from
// its state at the end of each step (HoldWater of its sub-model): a store
// that some loop changed without booking it shows in the balance. Water in
// transit between two parts (handed on in one step, taken in the next) is
// held by one of them.
//
// Threads: a cell loop books into the records of the row it runs
// (`slotRow`), each row's records adding its cells in column order; the
// report adds the rows in order, so the sums do not depend on the thread
// count. A loop may book a cell of the row above or below its own (a slide
// or a lateral flow into a neighbour): every row's records cover the
// subbasins of the rows next to it. Serial code (per subbasin, the routing)
// books into row 0, which covers every subbasin.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/grid_names.h"

// The names of the parts, in the order of the account's columns.
namespace waterpart {
inline constexpr const char* kIrrigation = modulename::kIrrigation;  // water held for irrigation
inline constexpr const char* kInterception = "interception";  // leaves and crowns, canopy snow
inline constexpr const char* kSnow = "snow";                  // snow covers, glaciers and their storages
inline constexpr const char* kSealing = "sealing";            // the soil sealing's surface storage
inline constexpr const char* kSoil = "soil";                  // the soil column, ponds, lakes, layered snow
inline constexpr const char* kSurface = "surface";            // surface routing
inline constexpr const char* kGroundwater = "groundwater";    // aquifer layers below the soil
inline constexpr const char* kRivers = "rivers";              // channels, reservoirs (or the runoff handed on)
}  // namespace waterpart

enum class WaterFlow : int { kEntered, kReceived, kGiven, kFromSubbasins, kToSubbasins, kLeft, kEvaporated };
inline constexpr int kWaterFlowCount = 7;

// The column names of the flows, in the order of WaterFlow.
inline constexpr std::array<const char*, kWaterFlowCount> kWaterFlowNames = {
    "entered", "received", "given", "from_subbasins", "to_subbasins", "left", "evaporated"};

// [m3] each flow.
struct WaterFlows {
    std::array<double, kWaterFlowCount> m3{};

    double& operator[](WaterFlow flow) { return m3[static_cast<std::size_t>(flow)]; }
    double operator[](WaterFlow flow) const { return m3[static_cast<std::size_t>(flow)]; }
    WaterFlows& operator+=(const WaterFlows& other)
    {
        for (std::size_t i = 0; i < m3.size(); ++i) m3[i] += other.m3[i];
        return *this;
    }
    // entered + received - given + from - to - left - evaporated: what the
    // flows add to the part's stores.
    double Net() const
    {
        const WaterFlows& f = *this;
        return f[WaterFlow::kEntered] + f[WaterFlow::kReceived] - f[WaterFlow::kGiven] +
               f[WaterFlow::kFromSubbasins] - f[WaterFlow::kToSubbasins] - f[WaterFlow::kLeft] -
               f[WaterFlow::kEvaporated];
    }
};

// The cells of the account: per cell of rows 1..rows, columns 1..columns its
// subbasin (1..zoneCount; 0: a cell of the domain without a subbasin, -1:
// outside the domain) and its area [m3 per mm]; per subbasin its code and
// area [m2] (entry 0: cells without a subbasin; the basin is the sum).
struct WaterCells {
    int rows = 0;
    int columns = 0;
    int zoneCount = 0;
    std::vector<int> zone;        // (rows + 1) x (columns + 1)
    std::vector<double> m3PerMm;  // (rows + 1) x (columns + 1)
    std::vector<int> zoneCodes;   // 0..zoneCount (0 at 0)
    std::vector<double> zoneArea; // [m2] 0..zoneCount

    std::size_t Index(int row, int column) const noexcept
    {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns + 1) + static_cast<std::size_t>(column);
    }
    int ZoneOf(int row, int column) const noexcept { return zone[Index(row, column)]; }
    double M3PerMm(int row, int column) const noexcept { return m3PerMm[Index(row, column)]; }
    // The subbasin of a code, -1 when no subbasin has it.
    int ZoneOfCode(int code) const noexcept;
    // Sizes the tables for a grid of rows x columns, every cell outside, no
    // subbasin.
    void Resize(int rowCount, int columnCount, int zones);
};

// One part's book (see the top of this file).
class WaterBook {
public:
    WaterBook(std::string name, const WaterCells& cells);

    const std::string& Name() const { return name_; }

    // [mm over the cell] of cell (row, column), booked in the records of
    // row `slotRow` (the row the loop runs; a neighbour row of the cell's
    // at most). Cells outside the domain book nothing.
    void Add(WaterFlow flow, int row, int column, double mm) noexcept { AddAt(flow, row, row, column, mm); }
    void AddAt(WaterFlow flow, int slotRow, int row, int column, double mm) noexcept
    {
        const int zone = cells_.ZoneOf(row, column);
        if (zone < 0) return;
        Slot(slotRow, zone).m3[static_cast<std::size_t>(flow)] += mm * cells_.M3PerMm(row, column);
    }
    // [m3] of cell (row, column).
    void AddCellM3(WaterFlow flow, int slotRow, int row, int column, double m3) noexcept
    {
        const int zone = cells_.ZoneOf(row, column);
        if (zone < 0) return;
        Slot(slotRow, zone).m3[static_cast<std::size_t>(flow)] += m3;
    }
    // [m3] of subbasin `zone` (0..zoneCount), from serial code (row 0).
    void AddZoneM3(WaterFlow flow, int zone, double m3) noexcept
    {
        if (zone < 0 || zone > cells_.zoneCount) return;
        flows_[static_cast<std::size_t>(zone)].m3[static_cast<std::size_t>(flow)] += m3;
    }

    // What the part holds: cleared by the account before it asks the
    // sub-model (HoldWater), which adds its stores cell by cell (from a cell
    // loop, in the records of the row it runs) or per subbasin.
    void ClearHeld();
    void Hold(int row, int column, double mm) noexcept { HoldAt(row, row, column, mm); }
    void HoldAt(int slotRow, int row, int column, double mm) noexcept
    {
        const int zone = cells_.ZoneOf(row, column);
        if (zone < 0) return;
        held_[SlotIndex(slotRow, zone)] += mm * cells_.M3PerMm(row, column);
    }
    void HoldCellM3(int slotRow, int row, int column, double m3) noexcept
    {
        const int zone = cells_.ZoneOf(row, column);
        if (zone < 0) return;
        held_[SlotIndex(slotRow, zone)] += m3;
    }
    void HoldZoneM3(int zone, double m3) noexcept
    {
        if (zone < 0 || zone > cells_.zoneCount) return;
        held_[static_cast<std::size_t>(zone)] += m3;
    }

    // Stores held over a share of the cell that changes apart from the
    // part's flows: the open share beside a dynamic glacier and the
    // glacier's own, which the glaciers' yearly update moves at the end of
    // a step. With TrackShares (called once, before the first hold; it
    // sizes a table of the cells' last shares) the part tells at each hold
    // the share and what the cell holds per whole share (`mm`: the store
    // over the share less the one over the rest of the cell); a share that
    // changed since the cell's last hold books what the change makes of the
    // stores: added water enters the basin (freed from the ice), taken water
    // leaves it (buried in the ice, which no store of the model holds). A
    // cell's first hold books nothing. Without TrackShares nothing is booked.
    void TrackShares();
    bool TracksShares() const noexcept { return !lastShare_.empty(); }
    void HoldShare(int slotRow, int row, int column, double share, double mm) noexcept
    {
        if (lastShare_.empty()) return;
        double& last = lastShare_[cells_.Index(row, column)];
        if (last >= 0.0 && share != last) BookShareChange(slotRow, row, column, (share - last) * mm);
        last = share;
    }
    // The cell's share is now `share` and the part moved its stores across
    // the change itself, keeping its water: the next hold books only a
    // change beyond it.
    void ShareMovedWithItsWater(int row, int column, double share) noexcept
    {
        if (lastShare_.empty()) return;
        double& last = lastShare_[cells_.Index(row, column)];
        if (last >= 0.0) last = share;
    }

    // The flows since the last call and the held per subbasin 0..zoneCount,
    // the rows added in order; the flows start anew.
    void Take(std::vector<WaterFlows>& flows, std::vector<double>& held);

private:
    std::size_t SlotIndex(int slotRow, int zone) const noexcept
    {
        if (slotRow <= 0) return static_cast<std::size_t>(zone);
        const std::size_t first = rowFirst_[static_cast<std::size_t>(slotRow)];
        const std::size_t count = rowFirst_[static_cast<std::size_t>(slotRow) + 1] - first;
        for (std::size_t i = 0; i < count; ++i) {
            if (slotZone_[first + i] == zone) return first + i;
        }
        // A cell farther than a neighbour row: not reachable by the loops
        // that book (see the top of the file); row 0 keeps it whole.
        return static_cast<std::size_t>(zone);
    }
    WaterFlows& Slot(int slotRow, int zone) noexcept { return flows_[SlotIndex(slotRow, zone)]; }
    void BookShareChange(int slotRow, int row, int column, double mm) noexcept
    {
        AddAt(mm > 0.0 ? WaterFlow::kEntered : WaterFlow::kLeft, slotRow, row, column, std::abs(mm));
    }

    std::string name_;
    const WaterCells& cells_;
    std::vector<std::size_t> rowFirst_;  // per row 0..rows + 1: its first slot (row 0: the subbasins 0..n)
    std::vector<int> slotZone_;          // the subbasin of each slot
    std::vector<WaterFlows> flows_;      // per slot
    std::vector<double> held_;           // per slot
    std::vector<double> lastShare_;      // per cell (WaterCells::Index), -1 before its first hold; empty: untracked
};

// The account: its cells and the books of its parts, in the order given.
class WaterAccount {
public:
    WaterAccount(WaterCells cells, const std::vector<std::string>& parts);

    const WaterCells& Cells() const { return cells_; }
    // The book of a part, null when the account has none of that name.
    WaterBook* Find(std::string_view part);
    std::vector<std::unique_ptr<WaterBook>>& Books() { return books_; }

private:
    WaterCells cells_;
    std::vector<std::unique_ptr<WaterBook>> books_;
};

// How the part that takes the precipitation grid first (interception
// before the snow, else snow, else sealing, else the soil: whichever reads
// the grid itself) books it: as entered, the precipitation entering the
// basin there, unless the account has the irrigation part
// (waterpart::kIrrigation). Irrigation adds its amounts to that grid before
// any of them runs, books the rain (and water from outside) as entered and
// hands the grid's water on (evapo/irrigate.h): the taker has received it.
// A part that takes another part's outflow has received it whatever this
// says.
WaterFlow PrecipitationGridFlow(WaterAccount& account);
