// bodenmodellklasse: the TOPMODEL-style soil model of orvanvco64 (module and
// section soil_model). Its only user is infiltrationsmodellklasse (topmodel/infilt.h), which builds it first.
//
// Purpose and method. Every subbasin of zonegrid_soilmodel keeps a mean
// saturation deficit S̄; every cell a local deficit SD = S̄ - (λ - λ̄) m from
// its topographic index λ = ln(a / tan β) ("topographic_faktor"), a relative
// soil storage, a drainage storage (SUZ) and an interflow storage (SIF).
// Surface runoff travels to the subbasin outlet through flow-travel-time
// zones of whole steps and a linear storage (equations: topmodel/bodenmod_kernels.h; Beven and Kirkby 1979).
//
// The step (RunTimeStep): per soil cell topmodel::SoilCellStep, per
// subbasin the zone shift, the surface-runoff store, interflow, base flow,
// the delayed base flow (method 2) and Qg row 0, copied with QD, QI and QB
// into the runoff record (frame/subbasin_runoff.h), whose total routing takes. A
// glacier cell (ice_firn above 0) or lake cell is reset and adds weight
// to direct runoff and interflow only: the saturated zone (S̄, λ̄, QB, the
// drainage PERC and the delayed base flow) lies under the soil cells, and
// QB and QBB enter the total by the soil cells' share of the weight (a
// subbasin without soil cells has none: QB = QBB = 0, S̄ kept). Their SB is 0, their input runs off
// directly (flow-time zone) but on a routing lake's cells (SetRoutedLakes), where it joins the pond the
// lake collects. A subbasin with ice cells (beside dynamic glaciers each) adds the glacier runoff the snow model wrote
// into the record for the step [mm over the subbasin]. The cells are visited serially in row order, so the files are the
// same for any thread count; nothing is allocated per step.
// Water account (part "soil", topmodel/bodenmod_account.cpp): the water
// input a soil or ice cell takes is entered when it is the precipitation
// grid, else received (the infiltration step books it where it runs); the
// glacier field of the record received and the total runoff given, per
// subbasin; held: per soil cell SB nFK + SBia nFKia + SUZ + SIF - S̄, per
// subbasin the surface-runoff and delayed base-flow stores and the water in
// the flow-time zones 2.. . The real evapotranspiration lowers SB: booked
// by the evapotranspiration model. Cells without soil hold nothing. What a
// root zone grown into the saturated zone takes from it raises S̄ (no flow).
// State: FinishModel writes "peakflow" and the section "[soil_model]" of the
// storage-content file (created when no module wrote before, else appended):
// the parameters ("%g"), per subbasin its zones and QD ("%.17g"), then the
// labelled lines "S-bar" and "QBB" (per subbasin) and "SBold <row>" (per
// grid row with soil cells; the infiltration adds "SATM <row>"), all
// "%.17g". A storage read mode other than 0 reads the section back at the
// start-up (parameters compared, zones and QD restored, each labelled line
// taken when present); mode 1 also reads the six state grids from their
// files and keeps the deficit grid as read when S̄ was read, so that a run
// continued from its own state equals the unbroken one.
//
// Control file, "[soil_model]" after the flow control parameter and the time
// interval dt [min], one value per line (the rest of each line skipped):
//   method (2: with the delayed base-flow storage QBB; any other: without)
//   eight grid outputs: file name line, write-code line (saturation deficit,
//     SUZ, SIF, SBia, nFKia, SSP, QD, QI), then the peak-flow grid's file
//     name (written with code 3)
//   nine statistics lines "<file> <code>": QD, QI (+QB+QBB), QB (+QBB), QBB
//     (method 2 only), Qg, SB, SUZ, SIF, SD (code 1000 or less: none)
//   the subbasin table: a row of codes (read up to the largest subbasin
//     code; frame/subbasin_code_line.h), then the rows m [m], Tkorr, Kkorr,
//     k_ELS_QD [h], SHmax [mm], k_ELS_QI [h], k_ELS_QBB [h], alpha [1/h],
//     QBBini, SUZini [mm], SDini [-], Pgrenz [mm/h], Rrueck, QDsnow
//   storage read mode, storage-content file name
// Conversions while reading: m × 1000 (must be above 0), the three recession
// constants to minutes (below 0.001 h: 60 min), k_ELS_QI to its factor per
// step exp(-dt / k), alpha × dt / 60, Pgrenz × (dt / 60)^0.6.
// [lake_model] (only with a lake_codes grid): flow control parameter, initialization method (1 or 2).
//
// Grids registered, in this order, each in the first entry without grid
// name: "saturation_deficite" SD [mm], "unsaturated_zone_storage" SUZ [mm],
// "interflow_storage" SIF [mm], "inaktive_soil_moisture" SBia [-],
// "inaktive_field_capacity" nFKia [mm], "saturated_soil_partition" SSP [-],
// "soil_storage_old" [-], directflow [mm/step], interflow [mm/step], "peakflow" [mm/step]; one level each.
// Grids looked up: hydraulic_conductivity [m/s, becomes mm/step],
// "topographic_faktor" [-, becomes (λ - λ̄) m in mm], soil_storage [-],
// available_soil_moisture [mm], root_depth1..root_depth<nl>,
// soil_types (all required: 33); optional snowstorage_solid,
// flow_times [s, becomes steps], ice_firn, RelCellArea, lake_codes
// (then ponding_storage_top and max_ponding_storage [m, becomes mm]
// required), the seven slope-stability grids; the water input (see
// SelectWaterInputGrid).
// Files: the statistics files; "modell.log" in the working directory gets
// the flow-time distribution.
//
// Errors thrown: 10 the subbasin table (unknown code, unreadable value, a
// value out of its range: SDini, SUZini, QBBini, SHmax, Pgrenz 0 or more,
// QDsnow 0 to 1, Kkorr above 0, k at most 1e6 h; Q0 above m), 63 an interval
// other than the run's step, 1 m not above 0, 17 a value of the section, a
// topographic index that is nodata or not finite, a start soil storage
// outside 0..1 in a soil cell, a read state grid out of its range, 33 a
// required grid, 5 "modell.log", 6 and 61 the flow-time zones (6 also a
// travel time beyond a year, before any zone is allocated), 12 no free grid
// entry, 11 closing the control file, 28 and 17 [lake_model], 211 its
// initialization method, 1010 a read state grid this run writes; in the
// step 216 an available soil moisture not above 0 in a soil cell, 55 the
// exchange dividing by 1 - SSP = 0; reading the section 64 (file) and 71
// (section missing, a value unlike the control file, a labelled line that does not read).
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/zonal_statistic.h"
#include "topmodel/bodenmod_contract.h"
#include "topmodel/bodenmod_kernels.h"
#include "unsatzone/runoff_concentration_kernels.h"

// The per-subbasin parameters of "[soil_model]" after their conversions, ranks 1..n (entry 0 unused).
struct SoilSubbasinParameters {
    std::vector<double> codes;
    std::vector<double> m;                 // [mm]
    std::vector<double> Tkorr;             // [m²/s]
    std::vector<double> Kkorr;             // [-]
    std::vector<double> k_ELS_QD;          // [min]
    std::vector<double> SHmax;             // [mm]
    std::vector<double> interflowFactor;   // [-] per step, from k_ELS_QI
    std::vector<double> k_ELS_QBB;         // [min]
    std::vector<double> alpha;             // [per step]
    std::vector<double> QBBini;            // [mm]
    std::vector<double> SUZini;            // [mm]
    std::vector<double> SDini;             // [-] share of the available soil moisture
    std::vector<double> Pgrenz;            // [mm per step]
    std::vector<double> Rrueck;            // [-]
    std::vector<double> QDsnow;            // [-]
};

// The subbasins' TOPMODEL quantities, ranks 1..n (entry 0 unused).
struct SoilSubbasinState {
    std::vector<double> meanIndex;      // λ̄ [-]
    std::vector<double> q0;             // [mm per step]
    std::vector<double> meanDeficit;    // S̄ [mm]
    std::vector<double> baseflow;       // QB [mm per step]
    std::vector<double> delayedBaseflow;  // QBB [mm]
    std::vector<int> glacier;           // 1 with a glacier cell (each beside dynamic glaciers); empty without
    std::vector<double> iceShare;       // the ice cells' share of the weight; empty without ice_firn
    std::vector<double> glacierRunoff;  // [mm per step over the subbasin] of the step, from the snow model
    // The soil cells' share of the subbasin's weight (1 without glacier or
    // lake cells): the saturated zone lies under the soil cells only, and QB
    // and QBB [mm over the soil cells] enter Qg multiplied by it.
    std::vector<double> soilShare;
};

class bodenmodellklasse : public SoilModelContract {
public:
    // Statistics files, in the section's order.
    enum Statistic : std::size_t { kQD, kQI, kQB, kQBB, kQg, kSB, kSUZ, kSIF, kSD, kStatisticCount };

    // `infiltrationSection`: the section of an infiltration model ahead of
    // this one; switched on, its time interval must be the run's step, as the
    // soil model's own (63 naming the section): the "timestep" of
    // [output_interval] when given, else the interval of [soil_model].
    explicit bodenmodellklasse(const ModelSettings& common, const std::string& infiltrationSection = "");
    ~bodenmodellklasse() override;

    void SetRunoffRecord(::SubbasinRunoff& record) override;
    // Runoff per subbasin (row 0); null when off.
    double** GetQg();
    std::optional<std::string> GetStorageFileName() override;
    // With the module on: BindWaterInputGrid.
    void SelectWaterInputGrid(bool interceptionFirst) override;
    // Keeps the flag; unless bound already, binds the first present of
    // snowcover_outflow, throughfall0, precipitation (flag set) or
    // throughfall0, snowcover_outflow, precipitation (flag clear); then BindDynamicGlaciers.
    void BindWaterInputGrid(bool interceptionFirst);
    void SetRoutedLakes(const std::vector<int>& codes) override;
    void RunTimeStep(const ModelDate& date) override;
    void FlushStatistics() override;
    SoilStateGrids GetSoilStateGrids() override;
    void FinishModel(bool stateFileWritten) override;
    // The water account (see the top of the file).
    void SetWaterAccount(WaterAccount* account) override;
    void HoldWater() override;

    // The start-up's results, for the tests and the step.
    int GetMethod() const { return method; }
    int GetSubbasinCount() const { return ranking.zoneCount; }
    const SoilSubbasinParameters& Parameters() const { return parameters; }
    const SoilSubbasinState& Subbasins() const { return state; }
    // Zones 0..ZoneCount(rank) of a subbasin.
    int ZoneCount(int rank) const { return static_cast<int>(maxzeit[static_cast<std::size_t>(rank)]); }
    const std::vector<runoffconc::FlowTimeZone>& Zones(int rank) const { return zones[static_cast<std::size_t>(rank)]; }
    double** WaterInput() const { return waterInput; }
    // QD, the outflow of each subbasin's surface-runoff storage [mm per step].
    const std::vector<double>& SurfaceRunoff() const { return qd; }
    bool SlopeStability() const { return slopeStability; }
    int LakeSwitch() const { return lakeSwitch; }
    // A cell the soil step resets: a glacier cell (ice_firn above 0) or a
    // lake cell (a lake code other than nodata).
    bool IsGlacierCell(int row, int column) const { return iceFirn != nullptr && iceFirn[row][column] > 0.0; }
    bool IsLakeCell(int row, int column) const
    {
        return lakeCodes != nullptr && static_cast<double>(static_cast<int>(lakeCodes[row][column])) != nodata;
    }

    // A domain cell with a subbasin.
    struct Cell {
        int row = 0;
        int column = 0;
        int rank = 0;
        bool routedLake = false;  // of a lake the routing models (SetRoutedLakes)
    };
    // Read-only views of the state, for a water balance from outside: the
    // cells with a subbasin in row order, a cell's weight (its relative
    // area, 1 without that grid), the step's length dt [min], the cell grids
    // and each subbasin's runoff Qg [mm per step] (ranks 1..n).
    const std::vector<Cell>& SoilCells() const { return cells; }
    double CellWeight(int row, int column) const { return Weight(row, column); }
    // The share of the cell whose water input reaches its soil (1 but beside dynamic glaciers, bodenmod_cells.cpp).
    double InputShare(int row, int column) const;
    double StepMinutes() const { return timeStep; }
    const double* const* SoilStorage() const { return soilStorage; }                    // SB [-]
    const double* const* AvailableSoilMoisture() const { return availableSoilMoisture; }  // nFK [mm]
    const double* const* InactiveMoisture() const { return inactiveMoisture; }          // SBia [-]
    const double* const* InactiveCapacity() const { return inactiveCapacity; }          // nFKia [mm]
    const double* const* DrainageStorage() const { return drainageStorage; }            // SUZ [mm]
    const double* const* InterflowStorage() const { return interflowStorage; }          // SIF [mm]
    const double* const* ScaledIndex() const { return topoIndex; }                      // λs = (λ - λ̄) m [mm]
    double SubbasinRunoff(int rank) const { return qgValues[0][static_cast<std::size_t>(rank)]; }

protected:
    // [lake_model] (or the name given): lakes of the soil model.
    virtual void InitLakes(const std::string& section);
    void Release();  // closes the statistics, takes the own grids out of the grid table

    // What a step ahead of the soil step reads: the soil cells in row order
    // and the cell grids as the soil model holds them (K already per step).
    struct CellView {
        const std::vector<Cell>* cells = nullptr;
        double** subbasins = nullptr;
        double** deficit = nullptr;
        double** drainageStorage = nullptr;
        double** soilStorage = nullptr;
        double** availableSoilMoisture = nullptr;
        double** conductivity = nullptr;
        double** soilTypes = nullptr;
        const std::vector<double**>* rootDepth = nullptr;  // layers 1..nl
        const SoilTableEntry* soilTable = nullptr;
        const SubmodelZoneRanking* ranking = nullptr;
    };
    CellView Cells() const;
    // The water input of a soil cell [mm] that a step ahead of the soil step
    // takes (the infiltration), booked there; `inputTakenAhead` keeps the
    // soil step from booking it again.
    void BookWaterInput(int row, int column, double mm)
    {
        if (soilBook != nullptr) soilBook->Add(inputFlow, row, column, mm);
    }
    bool inputTakenAhead = false;

    // Optional lines of the state section with a value per soil cell: one
    // line "<label> <row>" and the row's cells in column order, per grid row
    // with soil cells. WriteMoreCellLines adds the lines of a derived model
    // before the section ends.
    void WriteCellLines(std::FILE* file, const char* label, double** grid) const;
    virtual void WriteMoreCellLines(std::FILE* /*file*/) {}
    // Reads the lines of `label` from the current position of the section
    // into `grid` (values finite and in least..most, else 71); false when
    // the section holds none.
    bool ReadCellLines(std::FILE* file, const char* label, double** grid, double least, double most);
    // Stands after `label` at the start of a line, searched from the current
    // position up to the next section; false when none.
    static bool SeekStateLabel(std::FILE* file, std::string_view label);
    // The storage-content file a run reads its state from.
    std::string StorageContentPath() const;

private:
    // The section of the control file and of the state file.
    static constexpr const char* kSoilModelSection = "soil_model";
    struct NamedOutput {
        std::string name;
        int code = 0;
    };
    struct StatisticSlot {
        NamedOutput file;
        std::string path;
        std::vector<ZoneRecord> records;
        std::unique_ptr<zonalstatistic> statistic;
    };
    void ReadSection();
    std::optional<double> InfiltrationInterval(const std::string& section) const;
    void CheckTransmissivity(std::size_t s) const;  // 10: Q0 above m
    // 63: the interval of [section] is not the run's step.
    [[noreturn]] void IntervalMismatch(const std::string& section, double interval, double step, const char* of) const;
    void ReadSubbasinTable();
    void ReadParameterRow(const std::vector<int>& listed, const char* name, std::vector<double>& values,
                          double (*convert)(double, double), bool extraLineEnd);
    void BindInputGrids();
    void CollectCells();
    void BuildFlowTimeZones();
    void WriteZoneShares();
    void OpenStatistics();
    void RegisterGrids();
    void CheckReadState() const;
    void CheckStartSoilStorage() const;
    void DeriveStartState();
    void MarkGlacierSubbasins();
    void BindDynamicGlaciers();
    void KeepOutflowShares();
    void MeasureSoilShares();
    bool IsSoilCell(int row, int column) const { return !IsGlacierCell(row, column) && !IsLakeCell(row, column); }
    void BindStepInputs();
    template <typename Add, typename AddZone>
    void StepCell(const Cell& cell, const Add& add, const AddZone& addZone);
    [[noreturn]] void CapillaryFailure(int row, int column, const topmodel::SoilCellFluxes& out,
                                       const topmodel::SoilCellState& cell, double nFK);
    void FinishSubbasins();
    // The section "[soil_model]" of the storage-content file.
    void WriteStorageContent(bool append);
    void ReadStorageContent();
    void CheckStorageValue(std::FILE* file, double current, const char* name);
    [[noreturn]] void StorageContentMismatch(const std::string& name, double current, double stored);
    void BindSlopeStability();
    static topmodel::SoilMethod ParseSoilMethod(int number);
    bool WithDelayedBaseflow() const { return soilMethod == topmodel::SoilMethod::WithDelayedBaseflow; }
    double Weight(int row, int column) const { return relCellArea != nullptr ? relCellArea[row][column] : 1.0; }

    SubmodelZoneRanking ranking;
    std::vector<Cell> cells;
    int method = 0;  // the number read; soilMethod what it means
    topmodel::SoilMethod soilMethod = topmodel::SoilMethod::WithoutDelayedBaseflow;
    int layerCount = 1;
    std::string storageFile;
    // Grid outputs of lines 2..17 (name, write code) and the peak flow's name.
    std::array<NamedOutput, 8> gridOutputs;
    std::string peakflowFile;
    std::array<StatisticSlot, kStatisticCount> statistics;
    SoilSubbasinParameters parameters;
    SoilSubbasinState state;
    std::vector<double> readMeanDeficit;  // S̄ of the state section (ranks 1..n); empty when not read
    std::vector<double> soilWeights;      // the soil cells' weight per subbasin (ranks 1..n)
    std::vector<double> subbasinWeights;  // every cell's weight per subbasin (ranks 1..n)
    // [mm per cell] What the land-use update's grown root zones took from the saturated zone since the last step;
    // the step's start takes it from S̄ (topmodel/bodenmod_roots.cpp).
    Grid2D rootZoneFill;
    void TakeRootZoneFill();
    // The account's book of the soil, null without one; the flow of the
    // water input (entered when it is the precipitation).
    WaterBook* soilBook = nullptr;
    WaterFlow inputFlow = WaterFlow::kReceived;
    // [mm over the subbasin] its surface-runoff and delayed base-flow stores
    // and the runoff on its way in the zones 2.. .
    double SubbasinStores(std::size_t rank) const;
    bool withNonSoilCells = false;  // any subbasin with glacier or lake cells (the statistics say so)
    // Per-subbasin accumulators of the step: deficits, interflow, QBB.
    std::vector<ZoneRecord> deficitSums;
    std::vector<ZoneRecord> interflowSums;
    std::vector<ZoneRecord> qbbSums;
    std::vector<ZoneRecord> drainageSums;
    std::vector<topmodel::SoilCellParameters> cellParameters;
    const SoilTableEntry* soilTable = nullptr;
    double** infiltrationExcess = nullptr;
    bool excessLookedUp = false;
    std::array<int, 8> stepGridIndices{};
    int peakflowIndex = 0;
    std::vector<double> qd, qdIn, qi, perc;
    std::vector<std::vector<double>> qgValues;  // rows 0 and 1, columns 0..n + 1
    std::vector<double*> qgRows;
    ::SubbasinRunoff* runoffRecord = nullptr;  // none until handed
    std::vector<double> maxzeit;
    std::vector<std::vector<runoffconc::FlowTimeZone>> zones;

    // Grids of other modules.
    double** conductivity = nullptr;
    double** topoIndex = nullptr;
    std::string topoIndexFile;
    double** soilStorage = nullptr;
    std::string soilStorageFile;
    double** availableSoilMoisture = nullptr;
    std::vector<double**> rootDepth;  // layers 1..nl
    double** soilTypes = nullptr;
    double** snowSolid = nullptr;
    double** flowTimes = nullptr;
    std::string flowTimesFile;
    double** iceFirn = nullptr;
    double** glacierShares = nullptr;   // GlacierizedCells beside dynamic glaciers, else null
    std::vector<double> outflowShares;  // its cells as the snow cover's step found them, row (ncols + 1) + column
    double** lakeCodes = nullptr;
    double** pondingTop = nullptr;
    double** lakePond = nullptr;  // the pond a routing lake collects its cells' water from
    double** maxPonding = nullptr;
    std::array<double**, 7> slopeGrids{};
    bool slopeStability = false;
    double** waterInput = nullptr;
    bool interceptionFirst = false;
    int lakeSwitch = 0;
    // 1 keeps the grids, 2 lowers the DEM by the ponding storage.
    enum class LakeMethod { KeepGrids, LowerElevation };
    LakeMethod lakeMethod = LakeMethod::KeepGrids;
    LakeMethod ParseLakeMethod(int number, const std::string& section) const;

    // Own grids.
    double** deficit = nullptr;
    double** drainageStorage = nullptr;
    double** interflowStorage = nullptr;
    double** inactiveMoisture = nullptr;
    double** inactiveCapacity = nullptr;
    double** saturatedPartition = nullptr;
    double** soilStorageOld = nullptr;
    double** directflow = nullptr;
    double** interflow = nullptr;
    double** peakflow = nullptr;
};
