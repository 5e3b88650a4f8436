// data_assimilation: observed grids and reservoir levels replace the model's
// state at the dates of their observations (module and section
// data_assimilation).
//
// The section holds, after the switch and the time interval, the number of
// rules and one brace block per rule (output/rule_text.h). A block whose
// very first characters are "grid" is a grid rule, "reservoir" a reservoir
// rule; any other block (also one indented by a blank) is skipped and still
// counts. A blank line before a block becomes its first line and runs the
// block into the next rule.
//
//   grid rule       grid-ID, listfilename, optional options block (last):
//                   split-into-liquid-and-solid, weighing-by-glacierized-
//                   fraction (exactly "true" switches them on),
//                   default-liquid-percentage (read with the split only)
//   reservoir rule  lake-ID, AverageWaterTable (required, unused),
//                   listfilename, optional options block: format ("orvan",
//                   or a word holding "bafu"), skiprows
//
// Times: a date (y, m, d, h) stands for the UTC instant y-m-d (h - s):00,
// s = int((time interval - min_to_int_end) / 60); steps and entries are
// converted alike, so an entry matches the step whose stamp denotes the same
// instant. Each rule moves through its file once: entries before the start
// are skipped at set-up; an entry is applied in the step of its time; when a
// step lies after the next entry, the rule reads on to the first entry at or
// after it and logs one WARNING for the entries it passed; at the end of its
// file a rule stops quietly.
//
// Lifecycle: constructor (rules read, files opened and wound to the start)
// -> DoTimeStep per step (grid rules in rule order, then reservoir rules)
// -> DeleteModule (rules destroyed, files closed).
//
// Errors thrown, messages H + text + E with H "FATAL: \n---- error in data
// assimilation model ---- \n" and E a line of 71 dashes between line breaks:
// 1210 target grid unknown or one a rule cannot set (a stack, a total the
// model sets from other grids, orvanvco64's soil storage elsewhere, the
// ponds beside the routing's lakes),
// 1211/1212 the split without the liquid/solid snow grid, 1214/1215/1216 the weighing without the glacier grids, 1200 a
// file that cannot be opened, 1220 a reservoir not found, without a
// water-level/volume table, or an unknown format; 1299 a missing key or
// brace of a rule or a "bafu" file too short for its dates at set-up; 103
// the control file ending inside a rule; 33 a reservoir rule without the
// ponding-storage or lake-code grid; grid-file codes while reading a grid.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/water_account.h"
#include "output/dataassim_contract.h"

class routstatistic;  // the routing model's routed-discharge statistics (frame/routstatistic.h)

// The hour shift s of the assimilation dates.
int AssimilationHourShift(int intervalMinutes, double minToIntEnd);
// UTC seconds of y-m-d (hour - shift):00.
int64_t AssimilationTime(int64_t year, int64_t month, int64_t day, int64_t hour, int shift);

// One cell's snow storages as a grid rule with the split sets them from an
// observed total. Without weighing only liquid and solid take part.
struct SnowCell {
    double liquid = 0.0;
    double solid = 0.0;
    double liquidOnGlacier = 0.0;
    double solidOnGlacier = 0.0;
    double totalOnGlacier = 0.0;
    double glacierFraction = 0.0;
};
// Splits `total` by the old liquid share, or by `liquidPercent` where the
// solid storage is empty; with `weighing` the glacier storages alike, then
// a fully glacierized cell keeps no snow off the glacier and a cell without
// glacier none on it.
void SplitSnowCell(SnowCell& cell, double total, double liquidPercent, bool weighing);

// What every rule takes from the module.
struct AssimilationSetting {
    DiagStream* log = nullptr;
    double nodata = -9999.0;
    int hourShift = 0;
    int64_t startTime = 0;  // UTC seconds of the model's start
    // The cells a split visits: rows firstRow..lastRow, the columns of each
    // row's extent (all columns without extents), zone value not nodata.
    int firstRow = 1;
    int lastRow = 0;
    const RowExtent* rowExtents = nullptr;
    double* const* zones = nullptr;
    // Whether the interception weighs its layers by the vegetation
    // fractions ("[ArcVegIntegration]" on).
    bool arcVeg = false;
    // Whether the lake model is on (its section's switch): the soil model of
    // orvanvco64 keeps no soil on lake cells then.
    bool lakes = false;
    // The codes of the routing's lakes: with the lake model on the ponds of
    // their cells are the routing's.
    std::vector<int> routedLakes;
};

class AssimilationRule {
public:
    virtual ~AssimilationRule() = default;
    virtual void Assimilate(const ModelDate& date) = 0;
    virtual bool IsReservoirRule() const = 0;
    // The water account (null: none): a rule books what it adds to a store
    // as entered and what it takes as left, in the book of the store's part.
    virtual void SetWaterAccount(WaterAccount* /*account*/) {}
    // The files the rule reads; `gridDirectory` is put in front of a grid's
    // name (the module's initial-state directory).
    virtual void RegisterFiles(RunFileRegistry& files, const std::optional<std::string>& gridDirectory) const = 0;
};

// One dated entry of a list or observation file.
struct AssimilationEntry {
    ModelDate date;
    int64_t time = 0;
};

class GridAssimilationRule : public AssimilationRule {
public:
    // `module` finds the grids and reads the entries' grid files.
    GridAssimilationRule(modelobject& module, const AssimilationSetting& setting, const std::string& ruleText);
    void Assimilate(const ModelDate& date) override;
    bool IsReservoirRule() const override { return false; }
    void SetWaterAccount(WaterAccount* account) override;
    // The list and every grid it names, read through once more.
    void RegisterFiles(RunFileRegistry& files, const std::optional<std::string>& gridDirectory) const override;
    // Why the rule cannot set its grid (the rest of a sentence after "which"),
    // empty when it can: a stack, a total the model sets from other grids,
    // orvanvco64's soil storage in the other program, or the ponds beside
    // the routing's lakes.
    const std::string& Refused() const { return refusal_; }
    const std::string& GridName() const { return gridName_; }
    const std::string& ListName() const { return listName_; }

private:
    std::string Refusal() const;
    // [mm] The water of the stores the rule sets on cell (r, c).
    double StoredWater(int r, int c) const;
    // Calls visit(r, c) for every cell of the domain.
    template <typename Visit>
    void ForEachCell(Visit visit) const;
    // The data of a grid of the table; FATAL with `code` when it has none.
    double** RequireGrid(const std::string& name, int code, const char* hint, int* found = nullptr);
    bool ReadEntry();
    // A line of the list: false at its end; 1200 naming file and line when
    // the line holds no entry.
    bool ReadListLine(std::string& line);
    void Split(const ModelDate& date) const;
    // Stops (1210) at the first domain cell whose new value lies outside the
    // target's domain, naming the list file, the date, the grid file, the
    // cell and the value; nodata cells keep no observation.
    void CheckTargetDomain(const ModelDate& date) const;

    modelobject& module_;
    AssimilationSetting setting_;
    std::string gridName_;
    int gridIndex_ = 0;
    double** target_ = nullptr;
    std::string listName_;
    bool split_ = false;
    bool weighing_ = false;
    double liquidPercent_ = 0.0;
    double** liquid_ = nullptr;
    double** solid_ = nullptr;
    double** totalOnGlacier_ = nullptr;
    double** solidOnGlacier_ = nullptr;
    double** liquidOnGlacier_ = nullptr;
    double** glacierized_ = nullptr;
    std::ifstream list_;
    int listLine_ = 0;
    bool hasEntry_ = false;
    // Whether next_ holds an entry read before: the list must follow dates.
    bool readEntry_ = false;
    AssimilationEntry next_;
    std::string gridFile_;
    // The values the target takes: a share in [0, 1], a store of water not
    // below 0; none where the grid names no such quantity.
    std::optional<ValueDomain> domain_;
    // available_soil_moisture [mm]: the soil storage is a share of it.
    double** soilCapacity_ = nullptr;
    // The cells the soil model resets, which hold no soil water: ice_firn
    // above 0, a lake code (with the lake model on); null without the grid.
    double** soilIce_ = nullptr;
    double** soilLakes_ = nullptr;
    // orvanvzo64's ponds: the soil part holds them over the open share
    // beside dynamic glaciers (GlacierizedCells, null without them).
    bool pond_ = false;
    double** pondGlacier_ = nullptr;
    WaterBook* book_ = nullptr;  // the part of the store the rule sets; null: no water store or no account
    // Beside dynamic glaciers, the grids by which the snow part weighs its
    // stores: the glacierized fraction and the glacier part's snow [mm];
    // all null without them or outside the snow part.
    struct CoverShare {
        double** fraction = nullptr;
        double** solid = nullptr;
        double** liquid = nullptr;
        double** coverSolid = nullptr;   // snowstorage_solid
        double** coverLiquid = nullptr;  // snowstorage_liquid
    };
    CoverShare coverShare_;
    // An interception layer's storage ("interception_storage<l>", l from 1):
    // the interception holds it over the cell's open share beside glaciers
    // (the glacierized fraction, else the ice_firn grid) and, with the
    // vegetation fractions, over the layer's share; null: no such weight.
    struct LayerShare {
        bool active = false;
        double** glacier = nullptr;
        double** layer = nullptr;
    };
    LayerShare layerShare_;
    std::string refusal_;         // Refused()
    std::vector<double> before_;  // per cell (r x (columns + 1) + c): StoredWater before the step's grid
};

class ReservoirAssimilationRule : public AssimilationRule {
public:
    ReservoirAssimilationRule(const AssimilationSetting& setting, const std::string& ruleText,
                              ReservoirList& reservoirs);
    void Assimilate(const ModelDate& date) override;
    bool IsReservoirRule() const override { return true; }
    void RegisterFiles(RunFileRegistry& files, const std::optional<std::string>& gridDirectory) const override;
    // "AverageWaterTable": required by the rule text, used by no step.
    double AverageWaterTable() const { return averageWaterTable_; }

private:
    void SkipToStart();
    // The next observation into next_ and value_; false (and no more
    // observations) at the end of the file or a "bafu" line too short for
    // its dates.
    bool ReadObservation();
    bool ParseBafuLine(const std::string& line);
    // A level read as `value` from `text` in line `line` of the file: itself
    // when it is a finite number of at most 100000 m in magnitude, else
    // nodata with a WARNING naming the file and line.
    double ReadableLevel(const std::optional<double>& value, const std::string& text, long line) const;

    AssimilationSetting setting_;
    int code_ = 0;
    ReservoirContract* reservoir_ = nullptr;
    double averageWaterTable_ = 0.0;
    std::string fileName_;
    bool bafu_ = false;
    int skipRows_ = 0;
    std::ifstream file_;
    int fileLine_ = 0;
    bool hasObservation_ = false;
    AssimilationEntry next_;
    double value_ = 0.0;
};

class data_assimilation : public DataAssimilationContract {
public:
    // reservoirs: the routing model's reservoirs, owned by the application;
    // dischargeStatistics: the routing model's, or none.
    data_assimilation(const ModelSettings& common, const std::string& moduleName, const ModelDate& start,
                      ReservoirList& reservoirs, routstatistic* dischargeStatistics, int subSteps);

    void DoTimeStep(const ModelDate& date) override;
    void FlushStatistics() override {}
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    void DeleteModule() override;
    void SetWaterAccount(WaterAccount* account) override;
    // Every rule's list or observation file and the grids the lists name.
    void RegisterFiles(RunFileRegistry& files) const override;

    int RuleCount() const { return ruleCount_; }

private:
    int ruleCount_ = 0;
    std::vector<std::unique_ptr<AssimilationRule>> rules_;  // grid and reservoir rules in block order
};
