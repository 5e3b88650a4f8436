// BasinWaterAccount: the run's water account (frame/water_account.h) and its
// file, so that a hydrologist sees from the run itself whether the model
// makes or loses water, per subbasin and per part of the model.
//
// Switched on by "WriteWaterAccount = 1" in "[output_interval]" (off by
// default). Before the first step every sub-model is handed the account and
// asked what it holds (step 0); at the end of every model step, after the
// channels, each is asked again and every part's book is taken. Without
// channel routing the runoff the subbasins hand on (the runoff record's
// total) leaves the basin through the part "rivers".
//
// "water_account.txt" in the output directory, tab-separated:
//   YY MM DD HH [mm] subbasin unit <totals> <part>_<flow>... <part>_held <part>_change ...
//   water account of the basin and its subbasins [m3, and mm over the area of each]
// Two rows per step and area ("basin" first, then each subbasin's code),
// one in m3 and one in mm over its area. Totals: entered, received, given,
// from_subbasins, to_subbasins, left, evaporated (summed over the parts,
// since the step before), held (now), change (of held since the step
// before: the first step's since the start) and
//   residual = entered + received - given + from_subbasins - to_subbasins
//              - left - evaporated - change,
// 0 up to the rounding of the sums when nothing is made or lost. Then per
// part its seven flows, its held and its change. Values "%.17g". Every row
// stands by itself, so a continued run writes the rows of the unbroken one.
// The rows are kept and appended ("a+") every 4096 of them, at a flush and
// at the end; a file that cannot be written stops with 15.
#pragma once

#include "frame/run_file_registry.h"

#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/submodel_contracts.h"
#include "frame/subbasin_runoff.h"
#include "frame/teilmod.h"
#include "frame/water_account.h"

#include "gridio/grid_output.h"

class DiagStream;
class GridTable;

// The account's cells: the subbasins of the soil model's ranking
// (`soilRanking`, of the grid zonegrid_soilmodel: the runoff record's and
// the routing's), or of the zone grid when there is no soil model. A domain
// cell whose zone is nodata or a code the ranking lacks is in the basin
// without a subbasin. Cell areas from the relative-area grid when there is
// one.
WaterCells MakeBasinWaterCells(const GridTable& table, const ModelSettings& settings,
                               const ZoneRankingView* soilRanking);

// Registers the account's file in `directory` (frame/run_file_registry.h):
// the run's check refuses it (1010) when it is another file of the run.
void RegisterWaterAccountPath(const std::optional<std::string>& directory, RunFileRegistry& files);

class BasinWaterAccount {
public:
    static constexpr const char* kFileName = "water_account.txt";

    // The file's path in `directory`.
    static std::string PathIn(const std::optional<std::string>& directory);

    // An account with a book per part, in that order; `models`: every
    // sub-model of the run, each handed the account and asked what it holds.
    void Create(DiagStream* log, const std::optional<std::string>& directory, bool minuteColumn, WaterCells cells,
                const std::vector<std::string>& parts, const std::vector<teilmodellklasse*>& models);
    bool IsActive() const { return account_ != nullptr; }
    WaterAccount* Account() { return account_.get(); }
    const std::string& Path() const { return path_; }
    // Without routing: `record`'s total leaves the basin through "rivers".
    void SetUnroutedRunoff(const SubbasinRunoff* record) { unrouted_ = record; }
    // What the parts hold before the first step (no row).
    void Start(const ModelDate& date);
    // The rows of the step that ended at `date`.
    void Book(const ModelDate& date);
    void Flush(DiagStream* log);

private:
    void BookUnroutedRunoff();
    void AppendRows(const ModelDate& date);

    std::unique_ptr<WaterAccount> account_;
    std::vector<teilmodellklasse*> models_;
    const SubbasinRunoff* unrouted_ = nullptr;
    std::string path_;
    bool minutes_ = false;
    bool started_ = false;
    std::size_t pendingRows_ = 0;
    std::string rows_;
    // per part: the flows of the step and the held now and before, per subbasin 0..n
    std::vector<std::vector<WaterFlows>> flows_;
    std::vector<std::vector<double>> held_;
    std::vector<std::vector<double>> heldBefore_;
    DiagStream* log_ = nullptr;
};
