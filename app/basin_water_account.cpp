/*
 * Builds the cell and area table of the water account and writes the account's rows for the basin
 * and its subbasins. Create sets up the books and starts the file, Start hands the account to the
 * sub-models and takes their opening stock, and each later Book turns the flows and the change in
 * stock into rows. The rows gather in a text buffer that Flush appends to the file, so a last
 * Flush is needed after the final step.
 */
#include "app/basin_water_account.h"

#include "frame/c_file.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "frame/tracer_mass_rows.h"
#include "settings/zone_ranking.h"

namespace {

// Rows kept before they are appended to the file.
constexpr std::size_t kRowsKept = 4096;

// The order is bound to AppendRows, which writes the flows in the order of WaterFlows::m3, then
// held, change and residual. Moving a name here alone would mislabel the column.
constexpr const char* kTotals[] = {"entered", "received", "given", "from_subbasins", "to_subbasins",
                                   "left",    "evaporated", "held", "change",          "residual"};

}  // namespace

namespace {

// Gives each cell a zone index and its m3 per mm, and sums the zone areas. Index 0 gathers the
// cells without a subbasin, so subbasins count from 1. Without row extents whole rows are scanned,
// and without relative areas each cell counts in full.
WaterCells MakeWaterCells(const double* const* zoneGrid, double (*codeOf)(double), const ZoneRankingView& ranking,
                          const double* const* relativeArea, const GridGeometry& geometry,
                          const RowExtent* extents)
{
    WaterCells cells;
    const int zoneCount = ranking.zoneRecords != nullptr ? ranking.zoneCount : 0;
    cells.Resize(geometry.nrows, geometry.ncols, zoneCount);
    for (int k = 1; k <= zoneCount; ++k) {
        cells.zoneCodes[static_cast<std::size_t>(k)] = static_cast<int>(ranking.zoneRecords[k].zoneCode);
    }
    for (int row = 1; row <= geometry.nrows; ++row) {
        const int first = extents != nullptr ? extents[row].firstColumn : 1;
        const int last = extents != nullptr ? extents[row].lastColumn : geometry.ncols;
        for (int column = first; column <= last; ++column) {
            const double value = zoneGrid != nullptr ? zoneGrid[row][column] : geometry.nodata;
            if (zoneGrid != nullptr && value == geometry.nodata) continue;
            int zone = 0;
            const double code = zoneGrid != nullptr ? codeOf(value) : -1.0;
            // The range test comes before the lookup because the code is used as an array index; a
            // code outside it, or the -1 of a missing grid, leaves the cell in zone 0.
            if (ranking.zoneCodes != nullptr && code >= 0.0 && code <= ranking.highestZoneCode) {
                zone = ranking.zoneCodes[static_cast<int>(code)];
            }
            const std::size_t index = cells.Index(row, column);
            cells.zone[index] = zone;
            const double area = relativeArea != nullptr ? relativeArea[row][column] : 1.0;
            cells.m3PerMm[index] = CubicMetresPerMm(area, geometry.cellsize);
            // One mm over 1000 m2 is 1 m3, so the factor turns m3 per mm into m2: a cell of 10 m3
            // per mm adds 10000 m2.
            cells.zoneArea[static_cast<std::size_t>(zone)] += cells.m3PerMm[index] * 1000.0;
        }
    }
    return cells;
}

}  // namespace

WaterCells MakeBasinWaterCells(const GridTable& table, const ModelSettings& settings,
                               const ZoneRankingView* soilRanking)
{
    // The soil ranking is used only together with its own grid. Grid, ranking and code function
    // are switched by the same test, because a code looked up in the other ranking would name the
    // wrong subbasin.
    const int soilZones = soilRanking != nullptr ? table.Find(gridname::kSubmodelZoneGrid, false) : 0;
    const double* const* zones = soilZones > 0 ? table[soilZones].data : table[1].data;
    const ZoneRankingView ranking = soilZones > 0 ? *soilRanking : ZoneRankingView::Of(settings);
    const int relativeArea = table.Find(gridname::kRelCellArea, false);
    return MakeWaterCells(zones, soilZones > 0 ? SubmodelZoneCodeOf : RankingCodeOf, ranking,
                          relativeArea > 0 ? table[relativeArea].data : nullptr, settings.geometry,
                          settings.rowExtents);
}

void RegisterWaterAccountPath(const std::optional<std::string>& directory, RunFileRegistry& files)
{
    // Create builds its path with the same function, so the path that is checked is the one that
    // is written.
    const std::string path = BasinWaterAccount::PathIn(directory);
    files.Written("the water account", path, {},
                  "[output_interval] WriteWaterAccount: the water account " + path);
}

std::string BasinWaterAccount::PathIn(const std::optional<std::string>& directory)
{
    std::string path = kFileName;
    PrependDirectory(directory, path);
    return path;
}

void BasinWaterAccount::Create(DiagStream* log, const std::optional<std::string>& directory, bool minuteColumn,
                               WaterCells cells, const std::vector<std::string>& parts,
                               const std::vector<teilmodellklasse*>& models)
{
    log_ = log;
    minutes_ = minuteColumn;
    path_ = PathIn(directory);
    account_ = std::make_unique<WaterAccount>(std::move(cells), parts);
    models_.clear();
    for (teilmodellklasse* model : models) {
        if (model != nullptr) models_.push_back(model);
    }
    const std::size_t count = parts.size();
    // The inner lists stay empty until Book takes the books; AppendRows then reads entries 0 to
    // zoneCount of each.
    flows_.assign(count, {});
    held_.assign(count, {});
    heldBefore_.assign(count, {});

    std::string header = minutes_ ? "YY\tMM\tDD\tHH\tmm" : "YY\tMM\tDD\tHH";
    header += "\tsubbasin\tunit";
    for (const char* total : kTotals) header += std::string("\t") + total;
    for (const std::string& part : parts) {
        for (const char* flow : kWaterFlowNames) header += "\t" + part + "_" + flow;
        header += "\t" + part + "_held\t" + part + "_change";
    }
    header += "\nwater account of the basin and its subbasins [m3, and mm over the area of each]\n";
    // Declared before the file, the guard outlasts it and still stands while the file is closed.
    SigintGuard guard;
    CFile file = OpenCFile(path_, "w");
    if (!file || std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) {
        fatal(log, err::kStatisticOpen, "error opening ", path_, " for the water account");
    }
}

void BasinWaterAccount::BookUnroutedRunoff()
{
    WaterBook* rivers = account_->Find(waterpart::kRivers);
    if (unrouted_ == nullptr || rivers == nullptr || !unrouted_->HasWriter(SubbasinRunoff::kTotal)) return;
    const WaterCells& cells = account_->Cells();
    const double* const* total = unrouted_->Rows(SubbasinRunoff::kTotal);
    for (int zone = 1; zone <= cells.zoneCount && zone <= unrouted_->Subbasins(); ++zone) {
        // The record holds mm, the zone area is in m2: 3 mm over 2000000 m2 are 6000 m3. The same
        // amount is booked as received and as left, so the rivers' balance does not move.
        const double m3 = total[0][zone] * cells.zoneArea[static_cast<std::size_t>(zone)] / 1000.0;
        rivers->AddZoneM3(WaterFlow::kReceived, zone, m3);
        rivers->AddZoneM3(WaterFlow::kLeft, zone, m3);
    }
}

void BasinWaterAccount::Start(const ModelDate& date)
{
    if (!account_) return;
    // The models need the account before Book asks them to report their water into it.
    for (teilmodellklasse* model : models_) model->SetWaterAccount(account_.get());
    started_ = false;
    Book(date);
}

void BasinWaterAccount::Book(const ModelDate& date)
{
    if (!account_) return;
    const bool start = !started_;
    if (!start) BookUnroutedRunoff();
    auto& books = account_->Books();
    // All books are cleared before the first model reports, since a clearing between two models
    // could wipe what an earlier one had already entered.
    for (auto& book : books) book->ClearHeld();
    for (teilmodellklasse* model : models_) model->HoldWater();
    for (std::size_t p = 0; p < books.size(); ++p) {
        // The old stock must be saved before Take overwrites it, or the change would come out as
        // zero.
        heldBefore_[p] = held_[p];
        books[p]->Take(flows_[p], held_[p]);
        // The start books no flow: whatever the start-up moved is in held.
        if (start) heldBefore_[p] = held_[p];
    }
    if (start) {
        started_ = true;
        return;
    }
    AppendRows(date);
    // Tested once per step, so a step's rows are not split between two flushes. With 9 subbasins a
    // step adds 20 rows, and the flush comes after 205 steps with 4100 rows.
    if (pendingRows_ >= kRowsKept) Flush(log_);
}

void BasinWaterAccount::AppendRows(const ModelDate& date)
{
    const WaterCells& cells = account_->Cells();
    const std::size_t parts = flows_.size();
    const std::size_t zones = static_cast<std::size_t>(cells.zoneCount) + 1;
    std::vector<WaterFlows> partFlows(parts);
    std::vector<double> partHeld(parts);
    std::vector<double> partBefore(parts);
    std::vector<double> values;
    // area -1: the basin (every subbasin and the cells without one)
    auto appendArea = [&](int area) {
        double areaM2 = 0.0;
        for (std::size_t p = 0; p < parts; ++p) {
            partFlows[p] = WaterFlows{};
            partHeld[p] = 0.0;
            partBefore[p] = 0.0;
        }
        for (std::size_t zone = 0; zone < zones; ++zone) {
            // The basin's area of -1 passes every zone, including 0; a subbasin picks just its own
            // entry.
            if (area >= 0 && static_cast<int>(zone) != area) continue;
            areaM2 += cells.zoneArea[zone];
            for (std::size_t p = 0; p < parts; ++p) {
                partFlows[p] += flows_[p][zone];
                partHeld[p] += held_[p][zone];
                partBefore[p] += heldBefore_[p][zone];
            }
        }
        WaterFlows total;
        double held = 0.0;
        double before = 0.0;
        for (std::size_t p = 0; p < parts; ++p) {
            total += partFlows[p];
            held += partHeld[p];
            before += partBefore[p];
        }
        const double change = held - before;
        // If the flows bring a net 5 m3 and the stock rises from 100 to 104 m3, the residual is 1:
        // positive means water is missing, negative that there is too much.
        const double residual = total.Net() - change;
        for (const bool mm : {false, true}) {
            // Over 250000 m2 the factor is 0.004, so 500 m3 become 2 mm. An area of zero gets
            // zeros in its mm row instead of a division by zero.
            const double scale = mm ? (areaM2 > 0.0 ? 1000.0 / areaM2 : 0.0) : 1.0;
            AppendFormat(rows_, "%2lld\t%2lld\t%2lld\t%2lld", static_cast<long long>(date.year),
                         static_cast<long long>(date.month), static_cast<long long>(date.day),
                         static_cast<long long>(date.hour));
            if (minutes_) AppendFormat(rows_, "\t%2lld", static_cast<long long>(date.minute));
            if (area < 0) {
                rows_ += "\tbasin";
            } else {
                AppendFormat(rows_, "\t%d", cells.zoneCodes[static_cast<std::size_t>(area)]);
            }
            rows_ += mm ? "\tmm" : "\tm3";
            values.clear();
            for (const double flow : total.m3) values.push_back(flow);
            values.push_back(held);
            values.push_back(change);
            values.push_back(residual);
            for (std::size_t p = 0; p < parts; ++p) {
                for (const double flow : partFlows[p].m3) values.push_back(flow);
                values.push_back(partHeld[p]);
                values.push_back(partHeld[p] - partBefore[p]);
            }
            for (const double value : values) AppendFormat(rows_, "\t%.17g", value * scale);
            rows_ += '\n';
            ++pendingRows_;
        }
    };
    appendArea(-1);
    // Zone 0 gets no row of its own; its water shows only in the basin's rows.
    for (int zone = 1; zone <= cells.zoneCount; ++zone) appendArea(zone);
}

void BasinWaterAccount::Flush(DiagStream* log)
{
    if (rows_.empty() || path_.empty()) return;
    SigintGuard guard;
    CFile file = OpenCFile(path_, "a+");
    if (!file || std::fwrite(rows_.data(), 1, rows_.size(), file.get()) != rows_.size()) {
        fatal(log, err::kStatisticOpen, "error opening ", path_, " for appending the water account's rows");
    }
    // The buffer is emptied only after the whole text was accepted, so that no row is written
    // twice by the next flush.
    rows_.clear();
    pendingRows_ = 0;
}
