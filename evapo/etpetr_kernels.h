// Per-cell rules of the evapotranspiration model (verdunstungsmodellklasse,
// evapo/etpetr.h) as free functions on plain values: snow evaporation within
// the potentials, the end-of-step total of the real evapotranspiration, the
// withdrawal from the soil storage of the TOPMODEL-style variant, and the
// lower end x0 of the sunshine polynomial.
//
// No grid table, no log, no allocation: the module's loops gather the cell's
// values, call these and scatter the results.
//
// Potential evapotranspiration (the second half of this header): the
// Penman-Monteith equation per vegetation layer and part of the step
// (daylight or night), and the cell computation of a step by
// Penman-Monteith, Hamon, Wendling or Haude on plain grid views.
//
// Penman-Monteith, per layer and part f of the step (mm of water):
//   E = ((D/g) Rc + A) / (D/g + 1 + r_s / ra),  A = f dt 60 c VPD / ((T + 273.15) ra)
// with D the slope of the saturation curve, g the psychrometric constant,
// Rc the radiation the canopy takes (net radiation / latent heat, shared
// from the top layer down by the Beer-Lambert law exp(-kx LAI)), r_s the
// surface resistance of the canopy (rc), of the intercepted water (ri) or
// of the soil (rse), ra the aerodynamic resistance. The long-wave loss is
//   Rl = (d0 + (1 - d0) S) (0.48 - 0.065 sqrt(e)) f sigma dt (T + 273.15)^4.
// Literature: Monteith (1965); the Brunt emissivity; Hamon (1961), Wendling
// (1975), Haude (1955).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "frame/model_settings.h"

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
    double soilEvaporation = 0.0;    // [mm] the soil evaporation grid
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

// ------------------------------------------------------------ potential evapotranspiration

// [hPa] saturation vapour pressure over water at T [deg C].
double SaturationVapourPressure(double temperature) noexcept;
// [hPa/K] slope of the saturation curve at T [deg C].
double SaturationSlope(double temperature) noexcept;
// [hPa/K] psychrometric constant at the pressure p [hPa] and T [deg C].
double PsychrometricConstant(double pressure, double temperature) noexcept;
// [Wh/m2 per mm] latent heat of evaporation at T [deg C].
double LatentHeat(double temperature) noexcept;
// [hPa] air pressure at the elevation z [m] and T [deg C] without a
// pressure input.
double AirPressure(double elevation, double temperature) noexcept;
// [s/m] aerodynamic resistance of a top layer of roughness z0 [m] at the
// wind speed u [m/s]; a negative wind speed counts as calm.
double AerodynamicResistance(double roughness, double windSpeed) noexcept;
// [s/m] canopy resistance of a layer: leaf area LAI, cover c, surface
// resistance rsc [s/m]; by day (or for open water) the light-limited
// value, by night the night conductance, 2500 without leaves or cover.
double CanopyResistance(double leafArea, double cover, double surfaceResistance, bool daylight) noexcept;
// [-] cloudiness from the relative radiation E.
double Cloudiness(double relativeRadiation) noexcept;
// Number of sun-height samples of a step of dt minutes with day fraction
// fday: ceil(dt/60 fday - 0.001), at least 0.
int SunSampleCount(double timeStepMinutes, double dayFraction) noexcept;
// [-] the open-water factor of the Hamon method for a cell: the
// correction when the land-use Hamon factor h is exactly 1 and the cell is
// a ponded lake cell, else h.
double HamonLandFactor(double hamonFactor, bool openWater, double openWaterCorrection) noexcept;
// [mm/step] Hamon: PEC factor of the day, day fraction, T [deg C], dt [min].
double HamonEtp(double pec, double dayFraction, double temperature, double timeStepMinutes) noexcept;
// [mm/step] Wendling: radiation R [Wh/m2], albedo, coast factor fk.
double WendlingEtp(double radiation, double albedo, double coastFactor, double temperature,
                   double timeStepMinutes) noexcept;
// [mm/step] Haude: 14 h temperature, monthly factor fh, deficit factor D
// (1 - relative humidity), capped at 7 mm per day before the scaling.
double HaudeEtp(double temperature14, double factor, double deficit, double timeStepMinutes) noexcept;
// [hPa] saturation vapour pressure of the Haude method (over ice below 0).
double HaudeSaturationPressure(double temperature) noexcept;

// Everything one Penman-Monteith call reads.
struct LayerInput {
    // the layer
    double leafArea = 0.0;              // [m2/m2] LAI
    double cover = 0.0;                 // [-] c
    double canopyResistance = 0.0;      // [s/m] rsc
    double interceptionResistance = 0.0;  // [s/m] ri
    double roughness = 0.0;             // [m] z0
    bool top = true;                    // k = 1 or ArcVeg on
    bool lowest = true;                 // gets the soil evaporation
    bool openWater = false;             // lowest layer of a ponded lake cell
    int arcVeg = 0;                     // ArcVeg switch
    double extinction = 0.3;            // [-] kx
    double leafAreaScale = 10.0;        // [s/m per LAI] H
    // the cell
    double windSpeed = 0.0;             // [m/s]
    double soilResistance = 0.0;        // [s/m] rse
    double vapourPressure = 0.0;        // [hPa] e, when given
    bool hasVapourPressure = false;
    double humidity = 0.0;              // [-] relative humidity, else
    double pressure = 0.0;              // [hPa] p, when given
    bool hasPressure = false;
    double elevation = 0.0;             // [m]
    bool netRadiationMode = false;
    double netRadiation = 0.0;          // [Wh/m2] the cell's net radiation
    double shortWave = 0.0;             // [Wh/m2] Rs
    double sunshine = 0.0;              // [-] S
    // the part of the step
    double temperature = 0.0;           // [deg C] T of the part
    double part = 0.0;                  // [-] f
    bool daylight = true;
    // the model
    double diffuseFraction = 0.2;       // [-] d0
    double stefanBoltzmannStep = 0.0;   // [Wh/(m2 K4)] per step
    double timeStepMinutes = 60.0;      // [min]
};

// What the caller keeps per cell across the layers and parts; all 0 at the
// cell's start.
struct LayerAccumulators {
    double topRa = 0.0;          // [s/m] aerodynamic resistance of the top layer
    double leafAreaAbove = 0.0;  // [m2/m2]
    double nightRadiation = 0.0;  // [mm] q
    double dayRadiation = 0.0;    // [mm] r
};

// Results of one call [mm of water in the part], with the intermediate
// values for checks.
struct LayerResult {
    double transpiration = 0.0;
    double interception = 0.0;
    double soil = 0.0;
    double longWave = 0.0;    // [Wh/m2] Rl (0 in net-radiation mode and lower layers)
    double net = 0.0;         // [mm] Rn of a top layer
    double canopy = 0.0;      // [mm] Rc
    double slope = 0.0;       // [hPa/K]
    double gamma = 0.0;       // [hPa/K]
    double ra = 0.0;          // [s/m]
    double rc = 0.0;          // [s/m]
    double deficitTerm = 0.0;  // [mm] A
};

LayerResult PenmanMonteith(const LayerInput& in, LayerAccumulators& acc) noexcept;

// ------------------------------------------------------------ cell computation

// The grids of vegetation layer k (1..L) and the output grids of layers
// 0..L. Inputs may be null where the method does not read them.
struct EtpLayerGrids {
    double** landuse = nullptr;
    double** leafArea = nullptr;
    double** cover = nullptr;
    double** canopyResistance = nullptr;
    double** interceptionResistance = nullptr;
    double** roughness = nullptr;
    double** arcVegFraction = nullptr;
    double** pot = nullptr;    // pot_transpiration<k>
    double** eip = nullptr;    // potential_InterceptionEvap<k>
    double** real = nullptr;   // real_transpiration<k>
};

// Extinction coefficient and leaf-area scale of one multilayer entry.
struct CanopyShape {
    double extinction = 0.3;
    double leafAreaScale = 10.0;
};

// Everything the cell computation of one step reads: settings, the values
// of the step (set before the loop) and the grid views. Only read inside
// the loop; each cell writes only its own cells.
struct EtpStep {
    enum class Method { PenmanMonteith = 1, Hamon = 2, Wendling = 3, Haude = 4 };
    Method method = Method::PenmanMonteith;
    int layerCount = 1;
    const EtpLayerGrids* layers = nullptr;  // 0..layerCount
    double nodata = -9999.0;
    double processRank = 0.0;
    bool hruMode = false;

    // flags of the inputs
    bool radiationFlag = false;
    bool sunshineFlag = false;
    bool netRadiationMode = false;
    bool pressureFlag = false;
    bool humidityFlag = false;
    bool vapourPressureFlag = false;

    // the step
    bool nightFlag = false;
    double dayFraction = 0.0;    // [-] fday
    double nightFraction = 0.0;  // [-] fnight
    const double* samples = nullptr;  // sines of the sun's height, 1..sampleCount
    int sampleCount = 0;
    double sampleHours = 0.0;    // [h] length of one sample
    double transmissivity = 0.0; // [-] tau of the day
    bool dailyAmplitude = false; // method 1, dt above 720 minutes
    double amplitude = 0.0;      // [K] A(d)
    double annualTerm = 0.0;     // [-]
    double pec = 1.0;            // [-] Hamon factor of the day
    double fh = 0.0;             // [-] Haude factor of the month

    // settings
    double timeStepMinutes = 60.0;
    double stefanBoltzmannStep = 0.0;
    std::array<double, 4> d{};
    std::array<double, 4> cs{};
    double x0 = 0.0;
    double coastFactor = 0.0;          // fk
    double amplitudeElevationScale = 1.0;  // [m] zA
    double amplitudeDayShare = 0.5;    // fd
    int arcVeg = 0;
    int lakeSwitch = 0;
    double lakeAlbedo = 0.0;
    double lakeRoughness = 0.0;
    double hamonOpenWater = 1.0;
    // Per land-use table position (1..count) the Hamon factor; per
    // multilayer position the canopy shape (used with L > 1 and ArcVeg 0).
    const double* hamonFactors = nullptr;
    int hamonFactorCount = 0;
    const CanopyShape* canopyShapes = nullptr;
    int canopyShapeCount = 0;

    // cell grids (inputs)
    double** zone = nullptr;
    double** processRegions = nullptr;
    double** masterHru = nullptr;
    double** temperature = nullptr;
    double** nightTemperature = nullptr;
    double** elevation = nullptr;
    double** albedo = nullptr;
    double** windSpeed = nullptr;
    double** humidity = nullptr;       // [-] scanned before the loop; above 1 counts as 1
    double** vapourPressure = nullptr;
    double** pressure = nullptr;
    double** radiation = nullptr;      // global or net radiation; written back with a correction
    double** sunshine = nullptr;
    double** soilResistance = nullptr;
    double** landuseTypes = nullptr;   // multilayer positions, L > 1
    double** correction = nullptr;     // radiation-correction factor
    double** lakeCodes = nullptr;
    double** ponding = nullptr;
    // cell grids (outputs)
    double** potEvaporation = nullptr;
    double** realEvaporation = nullptr;
    double** snowEvaporation = nullptr;
    double** correctedRadiation = nullptr;
    double** cloudiness = nullptr;
    double** ssdTemp = nullptr;
};

// The cell computation of one step for one cell.
void PotentialEtpCell(const EtpStep& step, int row, int column) noexcept;

// The cell computation for columns firstColumn..lastColumn of one row. A
// cell takes over the results of the costly calls of the cell before while
// their operands keep their bits (neighbours mostly share their land use):
// every grid gets the bits PotentialEtpCell gives it cell by cell.
void PotentialEtpCells(const EtpStep& step, int row, int firstColumn, int lastColumn) noexcept;

// The cell computation over the domain cells of rows first..last on the
// frame's parallel row loop (extents[row] the row's domain columns).
void PotentialEtpRows(const EtpStep& step, int firstRow, int lastRow, const RowExtent* extents);

}  // namespace etpkernels
