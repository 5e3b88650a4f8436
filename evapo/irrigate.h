// irrigationclass: irrigation by calendar and by soil-water demand, drawn
// from groundwater or from surface water (module and section name
// modulename::kIrrigation, orvanvzo64 only).
//
// Per step and cell the row of the irrigation table (the cell's value of the
// irrigation code grid, a table position) decides the amount
// (evapo/irrigate_kernels.h): calendar events (methods 1, 2), a demand
// event while the soil water lies below its start content (3) or while
// ETR/ETP lies below the row's ratio (4), the amount kept (5 and above).
// Groundwater amounts (origin 1) are capped by the pumping limit (the
// unsaturated zone pumps them from the cell's saturated layers); surface
// water (origin 2) is balanced per subbasin against the reservoir and river
// water that routing lends, the river withdrawals are booked in the river
// records (upstream before downstream), and where the rivers fall short the
// surface-water amounts are scaled down. The amounts are added to the
// precipitation grid, so interception, snow and soil see them as input.
// Where reservoirs and rivers fall short, a subbasin's supply is
// min(D, f + river water) and every surface-water cell gets its amount
// times supply / D; the reservoirs' offer becomes the part f they release.
//
// Subbasins are those of the unsaturated zone's ranking of
// zonegrid_soilmodel, handed over at construction; without a ranking
// (unsaturated zone off) no section is read and the module stays inactive.
// It is also inactive in routing-only mode and does nothing with hydrologic
// response units in use.
//
// Control file, "[irrigation]" after the switch and the time interval:
//   <file> <code>   groundwater statistics file and its statistics code
//   <file> <code>   surface-water statistics file and its statistics code
//
// Grids looked up at construction (all required, code 33 when missing):
//   precipitation [mm/step]        meteorological input; the amounts are added
//   irrigation_codes [-]           settings; table positions
//   irrigation_amounts [mm/step]   unsaturated zone; written every step
//   Max_Pumping [mm/step]          unsaturated zone; groundwater limit
//   SB_1_grid, SBLOW_grid, SBHIGH_grid [-]  unsaturated zone; water contents
//   ETR2ETP [-]                    unsaturated zone or another model
//   root_depth1 [m]                land-use parameter grids
//   zonegrid_soilmodel [-]         the subbasins (else the zone grid)
// Tracers: per tracer the input concentration "concflux_tracer_<t>_input"
// (InitTracers) and the unsaturated zone's storage concentration
// (InitTracerStorage); the base's flux grid holds the concentration of the
// water reaching the ground in every cell of the domain, irrigated or not
// (irrigation water of neither origin comes without tracer). The rain's
// tracer enters the basin here (ReportTracerMass).
//
// Own state: per cell the amount this module set in its previous step. The
// unsaturated zone clears the shared amounts grid in every cell it computes,
// so demand events (methods 3, 4) keep running on this grid; the others read
// the shared grid. It is registered as "irrigation_previous_amounts" and
// carried to a continued run (gridio/carried_state.h).
//
// Tables: the groundwater and the surface-water table, records 0..n of
// ZoneRecord (count, sum of amount x cell weight, code, share of the total
// area, sum of cell weights; record 0's share the total area [km2]). Count,
// sum and area are cleared and accumulated every step whatever the
// statistics codes; the statistics files keep records of their own. The
// surface-water table goes to routing, with the step's demand D per
// subbasin (before scaling), which bounds the river water routing holds.
//
// Errors thrown: 17 (section or settings line), 33 (grid), 60 (routing's
// arrays missing while on), 1070 (routing targets in a cycle), the
// statistics files' 1, 15, 16.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "evapo/irrigate_contract.h"
#include "evapo/irrigate_kernels.h"
#include "frame/memory_handling.h"
#include "frame/tracer_mass_rows.h"
#include "frame/zonal_statistic.h"

class irrigationclass : public IrrigationContract {
public:
    // `common` carries the unsaturated zone's zone ranking and the
    // irrigation table.
    irrigationclass(const ModelSettings& common, const std::string& moduleName);
    ~irrigationclass() override;

    void SetRiverflowTable(RiverExchangeRecord* records) override;
    void InitTracerStorage() override;
    void SetMaxIrrigation(double** river, double** reservoirs) override;
    void SetRoutingTarget(int** table) override;
    void SetAbfrel(double* abfrel) override;
    ZoneRecord* GetSurfaceWaterTable() override;
    const double* GetSurfaceWaterDemand() override;
    void DoTimeStep(const ModelDate& date) override;
    void FlushStatistics() override;

    void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                     int capacity) override;
    void FreeTracers() override;
    // Holds nothing: the rain's tracer entered here, the irrigation
    // water's received from the soil (groundwater) or the rivers, both
    // given with the mixed water to the precipitation's first taker
    // (interception, snow, sealing or soil).
    TracerMass ReportTracerMass(int tracer) override;
    void DeleteModule() override;
    // Part `irrigation` of the water account, booked where the amounts join
    // the precipitation grid, per cell: the rain entered, water from outside
    // entered, from groundwater (the soil's pumps) and surface water (the
    // rivers and reservoirs) received; rain and irrigation together given to
    // whoever takes the precipitation grid, which books it as received
    // (PrecipitationGridFlow, frame/water_account.h). It holds nothing: what
    // it sets is handed on in the same step.
    void SetWaterAccount(WaterAccount* account) override;

    // The table of groundwater amounts (records 0..n); none when off.
    const ZoneRecord* GetGroundwaterTable() const { return Working() ? groundwaterTable.data() : nullptr; }
    int GetSubbasinCount() const { return zoneCount; }

private:
    struct Settings {
        std::string groundwaterFile;
        int groundwaterCode = 0;
        std::string surfaceFile;
        int surfaceCode = 0;
    };
    struct Bindings {
        double** zones = nullptr;  // subbasin codes
        double** precipitation = nullptr;
        double** codes = nullptr;
        double** amounts = nullptr;
        double** maxPumping = nullptr;
        double** soilWater = nullptr;
        double** startContent = nullptr;
        double** fillContent = nullptr;
        double** etrEtp = nullptr;
        double** rootDepth = nullptr;
        int precipitationIndex = 0;
        int amountsIndex = 0;
    };
    // What routing and the unsaturated zone lend; never owned.
    struct Lent {
        double** maxIrrig = nullptr;               // [0] river water [mm], [t] its concentration
        double** maxIrrigFromReservoirs = nullptr;  // [0] reservoir water [mm], [t] its concentration
        int** routingTarget = nullptr;             // [1] the subbasin each drains into
        double* abfrel = nullptr;
        RiverExchangeRecord* riverflowTable = nullptr;
    };
    // One statistics file with the zone records it works on.
    struct AmountFile {
        std::vector<ZoneRecord> records;
        std::unique_ptr<zonalstatistic> statistic;
    };

    bool Working() const { return IsActive() && !hrusInUse; }
    void ReadSettings();
    void BindGrids();
    void BuildTables();
    // An error 60 while on when `array` is none.
    void RequireLent(const void* array, const char* text) const;
    // The subbasin index of a cell, 0 for a cell outside every subbasin.
    int SubbasinOf(int row, int column) const;
    double CellWeight(int row, int column) const;
    // Row of table position c, or null for a position outside the table.
    const irrigation::IrrigationRow* RowAt(double code) const;
    // Adds one cell to a table and its statistics file.
    void Count(std::vector<ZoneRecord>& table, AmountFile& file, int row, int column, int zone, double value);
    void ClearSums(std::vector<ZoneRecord>& table, int first) const;

    void ComputeCellAmounts(const ModelDate& date);
    // The surface-water balance; true when amounts must be rescaled.
    bool BalanceSubbasins();
    void RescaleSurfaceWater();
    void AddToPrecipitation();
    // The concentration of tracer `tracer` in the surface water subbasin
    // `zone` receives: its reservoirs' part and its river's mixed.
    double SuppliedConcentration(int tracer, int zone) const;

    Settings settings;
    Bindings grids;
    Lent lent;
    bool hrusInUse = false;
    std::vector<irrigation::IrrigationRow> rows;  // 1..count; entry 0 unused
    Grid2D previousAmounts;                        // [mm/step] set in the step before
    int previousIndex = 0;                         // its grid-table entry, carried to a continued run

    std::vector<ZoneRecord> groundwaterTable;  // 0..n
    std::vector<ZoneRecord> surfaceTable;      // 0..n, lent to routing
    AmountFile groundwaterFile;
    AmountFile surfaceFile;

    // Per subbasin 1..n, for the balance of one step.
    std::vector<double> demand;  // D [mm]
    std::vector<double> part;    // f [mm]
    std::vector<double> share;   // a [-]
    std::vector<double> scale;   // supply / D [-]
    std::vector<double> riverPart;  // E [mm]
    std::vector<int> order;
    std::vector<int> links;

    // Per tracer 1..count.
    std::vector<double**> inputConcentration;
    std::vector<double**> storageConcentration;
    TracerMassRows massRows;  // since the last ReportTracerMass
    WaterBook* book = nullptr;  // none while the account is off
};
