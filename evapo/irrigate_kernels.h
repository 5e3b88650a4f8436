// Irrigation kernels: the per-cell amount of a step by the cell's row of the
// irrigation table, and the per-subbasin balance of surface-water demand
// against the water that reservoirs and rivers offer.
//
// Amounts are in mm per model step of d minutes; a daily amount is spread
// over the steps of its day (d / 1440). Demand rules fill the root zone from
// the current water content up to the content at the row's wet suction:
//   S = (theta_high - theta) * root depth [m] * 1000 * d / 1440.
//
// Balance of one step, per subbasin k (all in mm over the subbasin):
//   D_k  the mean surface-water demand, f_k the part reservoirs cover
//        (min(R_k, D_k) when the reservoir water R_k > 0, else 0),
//   M_k  the river water the routing holds for k (out of the river: the
//        water held for u is not in the river below it); a booking of
//        subbasin u takes E = max(0, min(M_u, D_u - f_u)) from it and lowers
//        the river records of u and every subbasin below by the discharge
//        taken,
//   q_k  = min(1, M_k / (D_k - f_k)) the part of the river demand met.
// What the subbasin gets is its supply min(D_k, f_k + E_k): every
// surface-water cell receives its amount times supply / D_k, the river
// gives E_k and the reservoirs exactly f_k, so that the water on the cells
// is the water taken.
// Subbasins are booked upstream before downstream (BookingOrder).
#pragma once

#include <vector>

#include "frame/river_exchange_record.h"

namespace irrigation {

// [mm/step]/[km2] per step of d minutes -> [m3/s]: mm x km2 / (d x 0.06).
inline constexpr double kM3sPerMmKm2Minute = 0.06;
inline constexpr double kMinutesPerDay = 1440.0;
// Smallest river demand D - f [mm] whose ratio q is computed.
inline constexpr double kSmallestRiverDemand = 1e-8;

// Rule types of the irrigation table.
enum class Rule {
    None,             // below 1: no irrigation
    Calendar,         // 1 events, 2 schedule rules (both held as events)
    SoilSuction,      // 3 demand when the soil dries below its start content
    EtrRatio,         // 4 demand when ETR/ETP falls below the row's ratio
    KeepAmount,       // 5 and above: the amount stays as it is
};
Rule RuleOfMethod(int method) noexcept;

// Water sources.
enum class Origin {
    Groundwater,   // 1: capped by the pumping limit
    SurfaceWater,  // 2: balanced against reservoirs and rivers
    Other,         // any other value: not counted in either file
};
Origin OriginOf(int origin) noexcept;

struct CalendarEvent {
    int month = 0;
    int day = 0;
    double amount = 0.0;  // [mm/d]
};

// One row of the irrigation table as the step uses it.
struct IrrigationRow {
    Rule rule = Rule::None;
    Origin origin = Origin::Other;
    double minEtrEtpRatio = 0.0;  // [-] method 4
    std::vector<CalendarEvent> events;
};

// What a demand rule reads of a cell.
struct SoilWaterInputs {
    double content = 0.0;    // [-] SB_1: water content now
    double startContent = 0.0;  // [-] SBLOW: content at psi_dry
    double fillContent = 0.0;   // [-] SBHIGH: content at psi_wet
    double rootDepth = 0.0;  // [m] of the first land-use layer
    double etrEtp = 1.0;     // [-] ratio of real to potential evapotranspiration
};

// The amount of a step for one cell before the source's cap [mm/step].
// `previous`: the cell's amount of the step before (demand rules keep an
// event running with it; rule 5+ keeps it). `month`, `day` of the step;
// `stepMinutes` d.
double CellAmount(const IrrigationRow& row, double previous, const SoilWaterInputs& soil, int month, int day,
                  double stepMinutes) noexcept;

// The part of demand D that reservoir water R covers [mm].
double ReservoirShare(double reservoirWater, double demand) noexcept;

// The part of the river demand met, q in 0..1.
double RiverRatio(double riverWater, double demand, double reservoirPart, bool surfaceDemandExists) noexcept;

// The part of the demand D [mm] that the reservoirs' part f and the river's
// E [mm] supply: min(1, (f + E) / D); 1 without demand.
double SupplyScale(double demand, double reservoirPart, double riverTaken) noexcept;

// Subtracts `mm` over `areaKm2` in a step of `stepMinutes` from the record's
// discharge and recomputes its flow_mm[0] over the catchment area; a
// negative discharge becomes 0 in both.
void LowerRiverRecord(RiverExchangeRecord& record, double mm, double areaKm2, double stepMinutes) noexcept;

// Whether irrigation may book a record: a routed stretch owns it and its
// catchment area is positive.
bool IsBookable(const RiverExchangeRecord& record) noexcept;

// Subbasins 1..n in booking order: more routing-target links to the outlet
// first, ties by index. `target[k]` is the subbasin k drains into (0 or
// less, or above n: none). `order` and `links` are the caller's buffers
// (resized to n and n + 1). Returns 0, or the first subbasin whose chain is
// longer than n links (a cycle).
int BookingOrder(const int* target, int n, std::vector<int>& order, std::vector<int>& links);

// What the balance reads and changes per subbasin 1..n (entry 0 unused).
struct BalanceArrays {
    const double* demand = nullptr;     // D [mm]
    const double* part = nullptr;       // f [mm]
    const double* share = nullptr;      // a [-]
    const double* riverWater = nullptr;  // M [mm]
    const int* target = nullptr;        // drains into
    RiverExchangeRecord* records = nullptr;  // riverflow_table or null
    int n = 0;
    double totalArea = 0.0;   // A [km2]
    double stepMinutes = 0.0;  // d
};

// Books subbasin u: E from its own river record, D_u - f_u from the records
// below. Returns E.
double BookWithdrawal(const BalanceArrays& b, int u) noexcept;

}  // namespace irrigation
