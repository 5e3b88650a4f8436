// RegionalSuperposition: new grids as region-weighted sums of grids that
// already exist in the grid table, typically interpolated meteorological
// inputs (module and section RegionalSuperposition). Each sum is an entity
// (cSuperposition) with its input grids, one weight per region and input, an
// output grid registered under the entity's name and a statistics file.
//
// Near region borders up to three region sets blend the weights of
// neighbouring regions; the settings make their grids from
// "[region_transition_distance]" (settings/region_weights.h). With n regions
// an entity uses set 1 always, set 2 when n > 1 and set 3 when n > 2:
//
//   out = sum over the used sets k of W_k * sum over inputs e of x_e * w_e[idx(R_k)]
//
// where R_k is the set's region code at the cell (regression_regions,
// regression_regions2, regression_regions3), W_k its weight
// (regression_weights1 .. 3), idx the settings' region index of a code
// (1..n in ascending code order) and w_e the input's weights in region
// order. A set adds nothing at a cell whose code is no region (nodata, 0 or
// less, above the highest code): sets 2 and 3 hold 0 where no further
// region is near.
//
// Control-file section "[RegionalSuperposition]" (required), after "flow
// control parameter" and "time interval", only when switched on:
//
//   NumberOfEntities = 1;
//   tw {
//     entityinputgrid = temperature;
//     regions = 1 2;
//     weights = 0.5 2.0;
//     outputgrid = tw.asc; writecode = 1; outputtable = tw.txt; statcode = 2001;
//   }
//
// A block is the lines up to and including the first one containing "}";
// the entity name is the first word before "{". Keys are found as the first
// occurrence of their text in the part of the block not consumed yet, so a
// key's text must not occur earlier inside a grid or file name; the value is
// the text from the first "=" after the key (for every key but
// "entityinputgrid" at least one character after it, a blank) up to the
// next ";". Each input is "entityinputgrid", "regions", "weights" in this
// order; then "outputgrid", "writecode", "outputtable" and "statcode" in any
// order. "regions" lists all region codes in ascending order, "weights" one
// weight per region; both split at blanks, tabs, line ends, ";" and ",".
//
// Grids looked up: the input grids (required), MPIRegions, the region
// sets above. Registered: per entity its output grid under the entity name
// (nodata outside the domain, 0 in it at start) at the first grid-table
// entry without a grid name. Statistics files: per entity, 4 decimals, a
// minute column for steps under 60 minutes.
//
// Routing-only mode switches the module off. Switched off it stores the
// step's date and does nothing else.
//
// Errors thrown by the constructor (the factory hands them on):
//   17, 28, 11, 63  the section head (sub-model base)
//   133  no "NumberOfEntities" line or count; a block without "}"; a
//        missing key or a key whose value cannot be read
//   33   an input grid not in the grid table
//   134  a region list unlike the region grid's; entities with inputs
//        without the settings' region table or region grids
//   135  a weight count unlike the region count
//   12   no free grid-table entry
//   1, 15, 16  the statistics file
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "meteo/regsuper_contract.h"

class RegionalSuperposition;

// One input grid of an entity and its weights.
struct SuperpositionInput {
    std::string gridName;
    std::vector<int> regionCodes;  // as read: all region codes, ascending
    std::vector<double> weights;   // [-] weights[i - 1] for the region of index i
    int gridIndex = 0;             // grid-table entry of the input grid
    double** grid = nullptr;       // its data, owned by its producer
};

// One entity: its inputs, output grid and statistics file. Made from the
// text of its block by the owner's constructor; neither copyable nor
// movable (the statistics file keeps the address of the zone records).
class cSuperposition {
public:
    // Reads the block and sets the entity up; throws on a faulty block
    // (see the head of this file). Grid-table entries it registered before
    // a failure are freed again.
    cSuperposition(RegionalSuperposition& owner, std::string block);
    virtual ~cSuperposition() = default;

    cSuperposition(const cSuperposition&) = delete;
    cSuperposition& operator=(const cSuperposition&) = delete;

    // Writes the output grid by its write code and the statistics row of
    // the date of the last Compute.
    virtual void WriteResults();
    virtual void FlushStatistics();
    // Stores the date, starts the statistics row and computes the output
    // grid (parallel over rows).
    virtual void Compute(const ModelDate& date);
    // Frees the output grid and its grid-table entry and releases the
    // statistics file (which writes what it buffered).
    virtual void Release();

    const std::string& GetName() const { return name; }
    const std::vector<SuperpositionInput>& GetInputs() const { return inputs; }
    int GetOutputIndex() const { return outputIndex; }
    double** GetOutput() const { return output; }
    int GetWriteCode() const { return writeCode; }
    int GetStatisticsCode() const { return statisticsCode; }
    const std::string& GetOutputFileName() const { return outputFileName; }
    const std::string& GetStatisticsFileName() const { return statisticsFileName; }

private:
    // One region set: code grid and weight grid.
    struct RegionSet {
        int codeIndex = 0;
        double** codes = nullptr;
        int weightIndex = 0;
        double** weights = nullptr;
    };

    void ReadBlock();
    void ReadInput(size_t& consumed);
    void ReadRegions(SuperpositionInput& input, const std::string& value);
    void ReadWeights(SuperpositionInput& input, const std::string& value);
    void BindRegionSets();
    void RequireRegionGrids();
    void WarnCellsWithoutRegion();
    void MakeOutputGrid();
    void MakeStatistics();
    // Value text of `key` searched from `from`; fails 133 when missing.
    // `keyEnd` receives the offset after the key.
    std::string Value(const std::string& key, size_t from, size_t* keyEnd);
    [[noreturn]] void MissingKey(const std::string& key);
    bool Computed(int row, int column) const;

    ModelDate date;

    // Geometry and tables copied from the owner.
    int firstRow = 1;
    int lastRow = 0;
    double nodata = -9999.0;
    const int* zoneCodes = nullptr;
    const int* regionCodes = nullptr;
    const RowExtent* rowExtents = nullptr;
    int regionCount = 0;
    int highestRegionCode = 0;

    RegionSet sets[3];
    int setCount = 0;  // sets used: min(n, 3)
    double** zoneGrid = nullptr;

    std::string name;
    std::vector<SuperpositionInput> inputs;
    RegionalSuperposition& owner;
    std::string block;
    std::string body;  // the block between "{" and "}"

    double** output = nullptr;  // the owner's (teilmodellklasse::OwnGrid)
    int writeCode = 0;
    int outputIndex = 0;
    std::string outputFileName;

    std::vector<ZoneRecord> zoneRecords;  // 0..zoneCount
    std::unique_ptr<zonalstatistic> statistic;
    int statisticsCode = 0;
    std::string statisticsFileName;

    double** processRegions = nullptr;  // MPIRegions; none: every cell is this process's
    int processRank = 0;
};

class RegionalSuperposition : public RegionalSuperpositionContract {
public:
    // Reads "[RegionalSuperposition]" and sets up its entities; throws its
    // errors (see the head of this file).
    RegionalSuperposition(const ModelSettings& common, const std::string& moduleName);
    ~RegionalSuperposition() override;

    // Stores the date (also when off); when on computes every entity.
    void DoTimeStep(const ModelDate& date) override;
    void WriteResults() override;
    void FlushStatistics() override;
    // When on releases every entity, then the base release.
    void DeleteModule() override;

    const std::vector<std::unique_ptr<cSuperposition>>& GetEntities() const { return entities; }

private:
    friend class cSuperposition;

    void ReadEntities();
    void ReleaseEntities();

    std::vector<std::unique_ptr<cSuperposition>> entities;
    // Region ranking of the settings: code-to-index table (codes
    // 0..highestRegionCode), none without a region table.
    const int* regionCodes = nullptr;
    int regionCount = 0;
    int highestRegionCode = 0;
};
