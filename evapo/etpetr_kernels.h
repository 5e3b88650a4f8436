// Per-cell rules of the evapotranspiration model (verdunstungsmodellklasse,
// evapo/etpetr.h) as free functions on plain values: snow evaporation within
// the potentials, the end-of-step total of the real evapotranspiration, the
// withdrawal from the soil storage of the TOPMODEL-style variant, and the
// lower end x0 of the sunshine polynomial.
//
// No grid table, no log, no allocation: the module's loops gather the cell's
// values, call these and scatter the results.
#pragma once

#include <array>
#include <optional>

namespace etpkernels {

// Snow methods of the snow model whose energy balance computes the
// sublimation itself: the evapotranspiration model computes no snow
// evaporation for them and only blocks the potentials under snow.
bool SnowMethodBlocksEvaporation(int snowMethod) noexcept;

// Glacier share g of a cell from its glacier-fraction value, limited to
// 0..1 [-].
double GlacierShare(double fraction) noexcept;

// Evaporates snow within one potential: the smaller of the storage S and
// the potential P [mm] leaves both and is returned.
double EvaporateSnow(double& storage, double& potential) noexcept;

// The end-of-step total of one cell [mm]:
//   with the interception grid bound T0 = snow + interception + soil
//   evaporation + the transpiration of the layers; without it
//   T0 = the grid's value + snow.
struct RealEtTotalInput {
    bool interceptionBound = false;
    double currentTotal = 0.0;       // [mm] "real_transpiration0" before the sum
    double snowEvaporation = 0.0;    // [mm]
    double interception = 0.0;       // [mm] "interception_evaporation0"
    double soilEvaporation = 0.0;    // [mm] "real_evaporation"
    double layerTranspiration = 0.0; // [mm] sum of "real_transpiration1..L"
};
double RealEtTotal(const RealEtTotalInput& in) noexcept;

// The statistics value of layer 0: T0 m + g Eg, with m = 1 - g and Eg the
// snow evaporation of the glaciated share [mm].
double RealEtStatisticValue(double total, double glacierShare, double glacierSnowEvaporation) noexcept;

// Takes `demand` [mm] from a relative soil storage W (0..1) of capacity
// `capacity` [mm]: W -= demand / capacity; what the storage cannot give is
// not taken and W stops at 0. Returns the amount taken [mm]. A capacity of
// 0 or less takes nothing (the storage stays as it is).
double TakeFromSoilStorage(double& storage, double capacity, double demand) noexcept;

// Actual transpiration demand a0 of a layer from its potential P and the
// soil moisture W: P W / 0.6 below W = 0.6, else P [mm].
double TranspirationDemand(double potential, double soilMoisture) noexcept;

// Takes `demand` [mm] from the ponded water first: returns the amount taken
// and lowers ponding and demand.
double TakeFromPonding(double& ponding, double& demand) noexcept;

// Real zeros of x^2 + a x + b: 2 with x1 < x2, 1 with x1 = x2, 0 (x1 = x2 =
// 0) without.
int SolveQuadratic(double a, double b, double& x1, double& x2) noexcept;

// x0, the lower end of the radiation ratio for which sunshine is estimated,
// from the coefficients of CS[0] + CS[1] x + CS[2] x^2 + CS[3] x^3: the zero
// of the slope (cubic) or of the polynomial (quadratic, linear) in 0..1,
// the larger zero first. None without such a zero or with CS[1..3] all 0
// (`linearMissing` tells the two apart).
std::optional<double> SunshineLowerBound(const std::array<double, 4>& cs, bool& linearMissing) noexcept;

}  // namespace etpkernels
