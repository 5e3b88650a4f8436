/*
 * Books water flows and held water per subbasin, one book for each part of the model. Every row
 * has its own slots, one for each subbasin in it or in a neighbouring row, so rows need not share
 * a running sum. Take then adds the slots up in a fixed order into totals per subbasin. The cells
 * must be filled in before a book is built, because the slot layout is derived from them.
 */
#include "frame/water_account.h"

#include <algorithm>

// Returns the first match from 1 upwards, or -1 for an unknown code; entry 0 is not searched.
int WaterCells::ZoneOfCode(int code) const noexcept
{
    for (int k = 1; k <= zoneCount; ++k) {
        if (zoneCodes[static_cast<std::size_t>(k)] == code) return k;
    }
    return -1;
}

void WaterCells::Resize(int rowCount, int columnCount, int zones)
{
    rows = rowCount > 0 ? rowCount : 0;
    columns = columnCount > 0 ? columnCount : 0;
    zoneCount = zones > 0 ? zones : 0;
    // The extra row and column allow indices from 1: 3 rows and 4 columns need 4 x 5 = 20 entries.
    const std::size_t size = static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(columns + 1);
    zone.assign(size, -1);
    m3PerMm.assign(size, 0.0);
    zoneCodes.assign(static_cast<std::size_t>(zoneCount) + 1, 0);
    zoneArea.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
}

WaterBook::WaterBook(std::string name, const WaterCells& cells) : name_(std::move(name)), cells_(cells)
{
    // Row 0: every subbasin. Row r: the subbasins of rows r - 1 .. r + 1.
    rowFirst_.assign(static_cast<std::size_t>(cells.rows) + 2, 0);
    // With two subbasins row 0 takes slots 0 to 2, so the slots of row 1 begin at 3.
    for (int zone = 0; zone <= cells.zoneCount; ++zone) slotZone_.push_back(zone);
    std::vector<int> zones;
    for (int row = 1; row <= cells.rows; ++row) {
        rowFirst_[static_cast<std::size_t>(row)] = slotZone_.size();
        zones.clear();
        for (int r = std::max(1, row - 1); r <= std::min(cells.rows, row + 1); ++r) {
            for (int column = 1; column <= cells.columns; ++column) {
                const int zone = cells.ZoneOf(r, column);
                if (zone >= 0) zones.push_back(zone);
            }
        }
        // unique removes only neighbouring duplicates, so the list has to be sorted first.
        std::sort(zones.begin(), zones.end());
        zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
        slotZone_.insert(slotZone_.end(), zones.begin(), zones.end());
    }
    // The closing entry lets the last row's slots end where a next row would begin, as for the
    // other rows.
    rowFirst_[static_cast<std::size_t>(cells.rows) + 1] = slotZone_.size();
    flows_.assign(slotZone_.size(), WaterFlows{});
    held_.assign(slotZone_.size(), 0.0);
}

void WaterBook::ClearHeld() { std::fill(held_.begin(), held_.end(), 0.0); }

void WaterBook::TrackShares()
{
    // A repeated call keeps the shares recorded so far.
    if (!lastShare_.empty()) return;
    lastShare_.assign(static_cast<std::size_t>(cells_.rows + 1) * static_cast<std::size_t>(cells_.columns + 1), -1.0);
}

void WaterBook::Take(std::vector<WaterFlows>& flows, std::vector<double>& held)
{
    const std::size_t zones = static_cast<std::size_t>(cells_.zoneCount) + 1;
    flows.assign(zones, WaterFlows{});
    held.assign(zones, 0.0);
    for (std::size_t slot = 0; slot < slotZone_.size(); ++slot) {
        const std::size_t zone = static_cast<std::size_t>(slotZone_[slot]);
        flows[zone] += flows_[slot];
        held[zone] += held_[slot];
        // Flows start anew after each Take, while held amounts stay until ClearHeld.
        flows_[slot] = WaterFlows{};
    }
}

WaterAccount::WaterAccount(WaterCells cells, const std::vector<std::string>& parts) : cells_(std::move(cells))
{
    // The books are built from the member, since the parameter has been moved from.
    for (const std::string& part : parts) books_.push_back(std::make_unique<WaterBook>(part, cells_));
}

WaterBook* WaterAccount::Find(std::string_view part)
{
    for (const auto& book : books_) {
        if (book->Name() == part) return book.get();
    }
    return nullptr;
}

// When irrigation is a part of its own, the precipitation grid counts as water handed over by
// another part. Otherwise it enters the basin here.
WaterFlow PrecipitationGridFlow(WaterAccount& account)
{
    return account.Find(waterpart::kIrrigation) != nullptr ? WaterFlow::kReceived : WaterFlow::kEntered;
}
