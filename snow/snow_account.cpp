// The snow model's water account (part "snow"): what the cell loop, the
// slides and the glaciers move, and what the covers and glacier stores
// hold at the end of a step.
//
// Held, in mm over the cell:
//   the snow cover (solid + liquid), over the whole cell; with dynamic
//     glaciers over the cell's open share 1 - h (the glacier part keeps its
//     own snow, and the yearly update moves snow between the two by that
//     weighting);
//   with dynamic glaciers the snow of the glacier part and the firn, each
//     over the glacierized share h;
// and per subbasin what the three glacier runoff storages hold.
// Flows of a computed cell (the loop that moves them, in the step):
//   the precipitation the cover (and the glacier part) takes: entered when
//     it is the precipitation grid, received when it is the interception's
//     throughfall (the interception runs first) or irrigation hands the
//     grid on (its part is in the account);
//   entered: the snow a deposition index adds, and the melt of ice (and of
//     firn of static glaciers) that no store of the model holds;
//   received: the snow the canopy unloads (onto the cover);
//   given: the cover's outflow (rain and melt), which the interception or
//     the soil takes (with layered snow what the soil column lets through
//     the pack, booked by the column; with the sealing on, the sealing books
//     the water entering the layers as given and its infiltrating share as
//     received back); the glacier runoff, per subbasin
//     (Glaciers::RouteRunoff), past the soil part: the soil model adds it
//     to the subbasin's Qg unbooked, so the rivers receive it with that
//     runoff, or surface routing does with the base flow and passes it on
//     in its Qg (the topmodel soil model receives it and gives it on);
//   evaporated: the sublimation the energy-balance methods take out of the
//     cover and the glacier part (the other methods' snow evaporation is the
//     evapotranspiration model's, which lowers the solid storage itself);
//   from/to subbasins: slides between cells of different subbasins.
// Layered snow keeps copies of the cover in the soil column's layers; their
// water is the cover's and counted here once.
#include <algorithm>
#include <utility>
#include <vector>

#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel.h"
#include "snow/snowmod.h"

void schneemodellklasse::SetWaterAccount(WaterAccount* account)
{
    SnowModelContract::SetWaterAccount(account);
    snowBook = IsActive() && account != nullptr ? account->Find(waterpart::kSnow) : nullptr;
    if (snowBook == nullptr) {
        glaciers.SetWaterBook(nullptr, {}, {});
        return;
    }
    // The precipitation enters the basin through the snow unless the snow
    // takes the interception's throughfall, or irrigation hands it on.
    const int precipitation = FindGrid(inputname::kPrecipitation, false);
    const bool takesPrecipitation = precipitation > 0 && (*gridTable)[precipitation].data == meteo.precipitation;
    precipitationFlow = takesPrecipitation ? PrecipitationGridFlow(*account) : WaterFlow::kReceived;
    // The glaciers' subbasins are the ranking's; the account finds them by code.
    const WaterCells& cells = account->Cells();
    std::vector<int> zones(static_cast<std::size_t>(ranking.zoneCount) + 1, -1);
    std::vector<double> m3PerMm(zones.size(), 0.0);
    for (int i = 1; i <= ranking.zoneCount && static_cast<std::size_t>(i) < ranking.records.size(); ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const int zone = cells.ZoneOfCode(static_cast<int>(ranking.records[k].zoneCode));
        zones[k] = zone;
        if (zone >= 0 && static_cast<std::size_t>(zone) < cells.zoneArea.size()) {
            m3PerMm[k] = cells.zoneArea[static_cast<std::size_t>(zone)] / 1000.0;
        }
    }
    glaciers.SetWaterBook(snowBook, std::move(zones), std::move(m3PerMm));
    // Dynamic glaciers move the shares of the cover and the glacier part
    // once a year.
    if (glaciers.Dynamic().IsActive()) snowBook->TrackShares();
}

void schneemodellklasse::BookCell(int row, int column, double P, double unloaded, double coverSublimation,
                                  double firnBefore)
{
    WaterBook& book = *snowBook;
    const DynamicGlaciers& dynamic = glaciers.Dynamic();
    const bool glacierOn = glaciers.IsActive();
    const double share = glacierOn ? glacier::GlacierFraction(glaciers.Fraction()[row][column]) : 0.0;
    // The cover's weight: the open share beside a dynamic glacier part.
    const double h = dynamic.IsActive() ? share : 0.0;
    const double open = 1.0 - h;
    book.Add(precipitationFlow, row, column, P);
    if (traits.depositionIndex) book.Add(WaterFlow::kEntered, row, column, meteo.precipitation[row][column] - P);
    if (unloaded != 0.0) book.Add(WaterFlow::kReceived, row, column, open * unloaded);
    // With layered snow the soil column moves the water out of the pack
    // and books it; the cover then takes the layers' sums.
    if (!layeredSnowActive) {
        book.Add(WaterFlow::kGiven, row, column, open * grids[Slot(SnowGrid::SnowcoverOutflow)].data[row][column]);
    }
    if (coverSublimation != 0.0) book.Add(WaterFlow::kEvaporated, row, column, open * coverSublimation);
    if (!glacierOn || !(share > 0.0)) return;
    double melted = glaciers.MeltFromIce()[row][column] + glaciers.MeltFromFirn()[row][column];
    if (dynamic.IsActive()) {
        // Only what the firn levels did not give comes from outside.
        double** firn = dynamic.Field().firnTotal;
        if (firn != nullptr) melted -= std::max(firnBefore, 0.0) - std::max(firn[row][column], 0.0);
        if (glaciers.MeltsPartBySnowMethod() && traits.energyBalance) {
            book.Add(WaterFlow::kEvaporated, row, column, h * dynamic.Part().evaporation[row][column]);
        }
    }
    book.Add(WaterFlow::kEntered, row, column, share * melted);
}

// The slides move snow between cells; a subbasin's cells gain what the
// others of the basin lose. Each subbasin's net is booked once.
void schneemodellklasse::BookSlides()
{
    if (snowBook == nullptr || !traits.slides || hruInUse) return;
    const WaterCells& cells = waterAccount->Cells();
    std::vector<double> slideNet(static_cast<std::size_t>(cells.zoneCount) + 1, 0.0);  // [m3]
    double** deposition = Grid(SnowGrid::Deposition);
    double** mobile = Grid(SnowGrid::MobileMass);
    double** input = Grid(SnowGrid::InputMass);
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (zoneGrid[row][column] == nodata) continue;
            const int zone = cells.ZoneOf(row, column);
            if (zone < 0 || static_cast<std::size_t>(zone) >= slideNet.size()) continue;
            const double net = deposition[row][column] + mobile[row][column] - input[row][column];
            slideNet[static_cast<std::size_t>(zone)] += net * cells.M3PerMm(row, column);
        }
    });
    for (std::size_t zone = 0; zone < slideNet.size(); ++zone) {
        const double net = slideNet[zone];
        if (net > 0.0) snowBook->AddZoneM3(WaterFlow::kFromSubbasins, static_cast<int>(zone), net);
        if (net < 0.0) snowBook->AddZoneM3(WaterFlow::kToSubbasins, static_cast<int>(zone), -net);
    }
}

void schneemodellklasse::HoldWater()
{
    if (snowBook == nullptr) return;
    double** solid = Grid(SnowGrid::SnowstorageSolid);
    double** liquid = Grid(SnowGrid::SnowstorageLiquid);
    const DynamicGlaciers& dynamic = glaciers.Dynamic();
    const bool parts = dynamic.IsActive();
    double** fraction = parts ? glaciers.Fraction() : nullptr;
    double** partSolid = parts ? dynamic.Snow().solidOnGlacier : nullptr;
    double** partLiquid = parts ? dynamic.Snow().liquidOnGlacier : nullptr;
    double** firn = parts ? dynamic.Field().firnTotal : nullptr;
    WaterBook& book = *snowBook;
    const bool shares = book.TracksShares();
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
        for (int column = first; column <= last; ++column) {
            if (zoneGrid[row][column] == nodata) continue;
            double held = solid[row][column] + liquid[row][column];
            if (parts) {
                const double h = glacier::GlacierFraction(fraction[row][column]);
                double onGlacier = partSolid[row][column] + partLiquid[row][column];
                if (firn != nullptr && firn[row][column] > 0.0) onGlacier += firn[row][column];
                if (shares) book.HoldShare(row, row, column, h, onGlacier - held);
                held = (1.0 - h) * held + h * onGlacier;
            }
            book.Hold(row, column, held);
        }
    });
    glaciers.HoldStorages();
}
