// siltingupclass: sealing of tilled soil by rain (module and section
// SiltingUpModel; orvanvzo64 only). Per cell and step the kinetic energy of
// the rain on the uncovered soil is summed since the last long rain pause,
// the infiltration capacity decays with it, and the water beyond the
// capacity becomes direct runoff, taken off the soil's water input. The
// physics is in lateral/siltingup_kernels.h; method 3 replaces the built-in
// formulas by user expressions (lateral/expression_parser.h).
//
// "[SiltingUpModel]" after the head ("flow control parameter", "time
// interval"), one value first on its line:
//   method (optional: a line not starting with an integer is the next
//     item; 1 built-in formulas, 2 the same with parameters A..H read
//     below, 3 user expressions; any other number is 1)
//   SDISP statistics "<file> <code>", QDSU statistics "<file> <code>"
//   file and write code of SiltingUpDisposition, RainPause, KineticEnergy,
//     TimeSinceLastSoilTillage, DirectRunoffSiltingUp (ten lines)
//   subbasin codes (ascending, across lines, up to the largest code), then
//     the minimum rain pause [d] of each listed code (the first also covers
//     the subbasins before the first listed code, each the subbasins up to
//     the next one)
//   readgrid (1: the first four grids are read from their files)
//   method 2: A..H, one per line; method 3: the block
//     SiltingUpExpressions { Z = ...; W = ...; V = ...; }
//     (keyword in column 1; pieces cut at ";", blanks removed). Variables
//     set per cell: A..J the soil's SU_PAR01..10, K the geometric mean
//     grain diameter [mm], L sand, M clay, N silt, O days since tillage,
//     P rain intensity [mm/h], Q kinetic energy (the old one; the new one
//     from the first expression containing "V=" on), R the step [min].
//     Results: Z disposition, W energy per mm of rain, V capacity of the
//     step [mm]; undefined ones are 0.
//
// Grids looked up: the water input (SelectPrecipitationInput: the first of
// snowcover_outflow, throughfall0, precipitation when interception runs
// first, else throughfall0, snowcover_outflow, precipitation) [mm/step],
// read and reduced by the direct runoff; with the soil's layered snow
// (SplitSnowLayersInput) the water that enters the layers instead, the
// liquid level 0 of SnowWaterEquivalentLiquid [mm] (the pack's water
// released in the step) and rain_fraction [mm/step], both required (33),
// and the input grid set to the infiltrating share; landuse1..n and
// vegetation_coverage_degree1..n [-], soil_types, SurfStorSiltingUp [mm]
// (required, 33; added to the input and 0 after the step), the elevation
// (entry 2) [m]; SurfaceRoutingWeights (only whether it exists, at the
// first step: without it the storage is emptied before the step). Refused:
// GlacierizedCells, GlacierCodes (2).
// Grids registered, in consecutive entries from the first free one:
// SiltingUpDisposition [1/(J/m2)], RainPause [d], KineticEnergy [J/m2],
// TimeSinceLastSoilTillage [d], DirectRunoffSiltingUp [mm/step]. The first
// four carry over between steps (0 at the start, or read with readgrid 1)
// and go on in a continued run (carried).
// Statistics: SDISP "Silting_up_disposition_", QDSU
// "Direct_Discharge_Silting_Up" per subbasin of the zone grid. Tracers:
// storage and outflow concentrations (frame/tracers.h), the input value as
// the soil would take it (FindInputTracerGrid); the outflow value is that
// of the mix of input and storage, for the infiltrating water and the
// direct runoff alike (PassTracers); none when the model is switched off.
//
// Errors thrown: 2 (glacier grids), 33 (a grid missing), 17 (a value),
// 10 (subbasin codes and minimum rain pauses, with the help text), 29 (a
// land use or soil of a cell that is no table entry), 400, 401, 402 (the
// expression block: no "{", no "}", no expressions), 403 (an expression
// that fails for a cell, with the parser's message), 11, 12, 103.
//
// Literature: the energy per millimetre of rain follows the kinetic-energy
// relation for natural rain (11.89 + 8.73 log10 I, J/(m2 mm), constant
// above 76.2 mm/h); the decay of the infiltration capacity with the summed
// energy follows the exponential sealing law of the soil-crust models.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "frame/hru_copy.h"
#include "frame/zonal_statistic.h"
#include "lateral/expression_parser.h"
#include "lateral/siltingup_contract.h"
#include "lateral/siltingup_kernels.h"

struct LanduseTableEntry;
struct SoilTableEntry;

enum class SealingMethod { Formulas = 1, Parameters = 2, Expressions = 3 };

// The method of a number read; any other number than 2 or 3 is 1.
SealingMethod SealingMethodOf(int number);

// The grids of the model, in the order of their grid-table entries and of
// the output.
enum class SealingGrid : std::size_t {
    Disposition,
    RainPause,
    KineticEnergy,
    TimeSinceTillage,
    DirectRunoff,
    Count
};
inline constexpr std::size_t kSealingGridCount = static_cast<std::size_t>(SealingGrid::Count);

// The subbasins listed by a codes line (index 1..N of the zone table):
// listed[i] is the code whose value subbasin i reads, or -1 (or 0) when it
// takes the preceding subbasin's value.
class SealingSubbasinCodes {
public:
    // codes[1..N] ascending, codeToIndex[code] the index or 0.
    SealingSubbasinCodes(std::vector<int> codes, std::vector<int> codeToIndex);
    enum class Result { More, Done, NoSuchCode };
    Result Add(int code);
    const std::vector<int>& Listed() const { return listed_; }

private:
    std::vector<int> codes_;
    std::vector<int> codeToIndex_;
    std::vector<int> listed_;
    int previous_ = 1;
    bool first_ = true;
};

// The expressions of the text between "{" and "}": each piece before a ";"
// with every blank, tab, line feed and carriage return removed; text after
// the last ";" is dropped. No ";": none.
std::vector<std::string> SplitExpressionBlock(const std::string& content);

class siltingupclass final : public SiltingUpContract {
public:
    siltingupclass(const ModelSettings& common, const std::string& moduleName);

    void SelectPrecipitationInput(bool interceptionFirst) override;
    void SplitSnowLayersInput(bool layeredSnow) override;
    void RunTimeStep(const ModelDate& date) override;
    void ResetStatistics() override;
    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    void DeleteModule() override;
    // Switched off, nothing. On [concentration x m3]: received (entered,
    // when the input is the meteorological one) the tracer of the water
    // input, received the tracer of the stored water (from surface
    // routing), given all of it to the soil; it holds none after a step.
    TracerMass ReportTracerMass(int tracer) override;
    // Part "sealing" (lateral/siltingup_step.cpp): it receives the water
    // input (enters, when it is the precipitation) and the water surface
    // routing kept on the cell (booked as given by "surface" too), and gives
    // both on to the soil, the infiltrating water and the direct runoff.
    // Under layered snow the input is the water that enters the layers,
    // which "snow" gives, and the infiltrating water goes back into the
    // layers ("snow" receives it) and reaches the soil through them. It
    // holds the surface storage only without surface routing, which holds
    // it otherwise (and before the first step it is all the sealing holds:
    // each step passes all of it on).
    void SetWaterAccount(WaterAccount* account) override;
    void HoldWater() override;

    // ---- inspection
    SealingMethod GetMethod() const { return method; }
    const siltingup::SealingParameters& GetParameters() const { return parameters; }
    const std::vector<std::string>& GetExpressions() const { return expressions; }
    // Minimum rain pause [d] of subbasins 1..N (entry 0 unused).
    const std::vector<double>& GetMinimumRainPauses() const { return minimumRainPause; }
    double** Grid(SealingGrid g) const { return grids[static_cast<std::size_t>(g)].data; }
    int GridIndex(SealingGrid g) const { return grids[static_cast<std::size_t>(g)].index; }
    double** GetWaterInput() const { return inputs.water; }

private:
    struct StatisticSlot {
        std::string name;
        int code = 0;
        std::vector<ZoneRecord> records;
        std::string path;
        std::unique_ptr<zonalstatistic> statistic;
    };
    struct GridOutput {
        std::string name;
        int code = 0;
    };
    struct InputGrids {
        double** water = nullptr;      // [mm/step]
        // Layered snow: what enters the layers, their released water
        // (level 0) [mm] and the step's rain [mm/step]; null otherwise.
        double*** layersReleased = nullptr;
        double** layersRain = nullptr;
        double** surfaceStore = nullptr;  // [mm]
        double** soilTypes = nullptr;
        double** elevation = nullptr;  // [m]
        double** processRegions = nullptr;
        double** hydrologicResponseUnits = nullptr;
        double** masterHydrologicResponseUnits = nullptr;
        std::vector<double**> landuse;   // layers 1..n
        std::vector<double**> coverage;  // layers 1..n, [-]
    };
    // What the cell loop needs of a soil type.
    struct SoilValues {
        siltingup::GrainSizes grains;
        double Dg = 0.0;  // [mm]
        std::array<double, 10> parameters{};  // SU_PAR01..10
    };
    // The first expression that failed in a row.
    struct RowFailure {
        bool failed = false;
        int column = 0;
        std::size_t expression = 0;
        std::string answer;
        // A result the expressions gave that no sealing allows (the
        // expressions themselves ran): its name and value.
        const char* result = nullptr;
        double value = 0.0;
    };
    // One parser per thread for method 3, with its list.
    struct ThreadParser {
        VariableList variables;
        ExpressionParser parser{&variables};
    };
    struct StepValues {
        double dt = 0.0;  // [min]
        int dayOfYear = 0;
    };

    void Configure(const ModelSettings& common);
    void ReadSection();
    void ReadSubbasinValues();
    void ReadExpressionBlock();
    void OpenStatistics();
    void CreateGrids();
    void CheckTableEntries() const;
    bool Computed(int row, int column) const;
    int SubbasinOf(int row, int column) const;
    // The cell's step; false when an expression failed (recorded in `failure`).
    bool ComputeCell(int row, int column, const StepValues& step, ThreadParser* parser, RowFailure& failure);
    void CheckParameters() const;
    bool Evaluate(ThreadParser& p, std::size_t first, std::size_t last, int column, RowFailure& failure);
    // Records a result no sealing allows (the first of the row); false.
    static bool Refuse(RowFailure& failure, int column, std::size_t expression, const char* name, double value);
    // The tracers of the cell's water (input and storage [mm]) to the flux
    // grids, booked in the row's entries of tracerBook.
    void PassTracers(int row, int column, double input, double storage);
    double CellWeight(int row, int column) const;
    void CopyHruMasters();
    void AddStatistics();
    void AddTracerBook();
    void ReleaseStatistics();

    SealingMethod method = SealingMethod::Formulas;
    siltingup::SealingParameters parameters;
    std::vector<std::string> expressions;
    std::size_t firstCapacityExpression = 0;  // the first containing "V=", or the count
    std::vector<double> minimumRainPause;     // [d] subbasins 1..N
    int readgrid = 0;
    bool interceptionFirst = false;
    bool routingWeightsChecked = false;
    bool routingWeights = false;
    int layers = 1;
    bool hruInUse = false;
    const HruList* hruList = nullptr;
    const LanduseTableEntry* landuseTable = nullptr;
    const SoilTableEntry* soilTable = nullptr;  // entries 1..soilEntries
    int soilEntries = 0;
    std::vector<SoilValues> soils;  // 1..entries

    InputGrids inputs;
    std::array<GridOutput, kSealingGridCount> outputs{};
    std::array<OwnedGrid, kSealingGridCount> grids{};
    StatisticSlot disposition;  // SDISP
    StatisticSlot runoff;       // QDSU
    std::vector<double**> tracerInputs;  // 1..tracers
    std::vector<bool> tracerInputEnters;  // 1..tracers: the input is the meteorological one
    // Per row and tracer: the tracer of the input, of the stored water and
    // of the water passed on (concentration x mm, weighted by the cells'
    // relative area), summed in row order after the cell loop.
    static constexpr std::size_t kBookEntries = 3;
    std::vector<double> tracerBook;
    std::vector<TracerMass> tracerReport;  // 1..tracers, since the last report
    std::vector<double> tracerOutflow;   // scratch of the statistics: per tracer, none in the loop

    std::vector<std::unique_ptr<ThreadParser>> parsers;  // one per thread
    std::vector<RowFailure> failures;                     // per row
    HruCopy hruCopy;
    bool released = false;
    WaterBook* sealingBook = nullptr;   // null without an account
    WaterBook* surfaceBook = nullptr;   // surface routing's, when it runs
    WaterBook* snowBook = nullptr;      // snow's, under layered snow
    WaterFlow inputFlow = WaterFlow::kReceived;
};
