// Dump mode of the column solver, on plain data: the checks made after the
// iteration of every internal step, the repair of what they found, the
// start-of-step record of a column and its two files.
//
// Checks (TestColumnForDump), in tag order of the file name:
//   heat(k)_       heat transfer on: the first layer k (1-m..n, temperature
//                  above -9998.9) below -70 or above 70 deg C, or a spike:
//                  more than 0.001 above (or below) each of its start value
//                  P_k, its upper neighbour (top layer a+1: n_f T_s; others
//                  P_(k-1) and T_(k-1)) and its lower neighbour P_(k+1),
//                  T_(k+1); layer n has no lower neighbour and is compared
//                  with the neighbours it has
//   theta(k)_      the first layer k (1-m..n) with -9998.9 < theta < 0 or
//                  theta > theta_s + 0.001
//   dgw_           the cell's base flow below -10 or above 10
//   thetasnow(k)_  m >= 2: the first snow layer k (2-m..0) without water
//                  (theta <= -9998.9) below one holding water
// A NaN fails every comparison of the checks (a NaN base flow, content or
// temperature, or a NaN among a temperature's comparison values), so a
// column gone NaN is dumped.
// Repair (RepairColumn), only for what failed: base flow to -10 / 10; soil
// layers 1..n: theta < 0 to 0, theta > theta_s + 0.001 to theta_s; T to
// -70 / 70, spikes flattened from layer 1 down to the largest (smallest)
// of the comparison values, layer 1 against n_f T_air. Snow layers are not
// repaired.
//
// Binary file ".dmp" (little-endian, no header; j = -m..n, m snow layers,
// n soil layers, L land-use layers):
//   int32 root layers; double mean suction, inflow rate [m/s], base flow;
//   L+1 doubles transpiration; 14 x (m+n+1) doubles river in, river out,
//   psi_old, theta_old, theta_new, H, z, q, interflow, theta_s, dz, balance
//   result, theta_r, theta; [heat: 7 x (m+n+1) doubles liquid share, T,
//   lambda, dE/dT, heat capacity, heat flux, T at the start of the heat
//   step; double heat step length [s]]; [snow: 4 x (m+1) doubles solid,
//   liquid, density, thickness of levels 0..m; 4 doubles upperIndexSnow,
//   snowstorage_solid, snowstorage_liquid, snow_storage_total]; int32 soil
//   entry; L doubles land uses; 4 int32 hour, day, month, year; doubles S,
//   dt_s [s]; int32 top index; [heat: double H, int32 R, double air
//   temperature, double surface temperature]
// Text file ".dmp_asc" (heat transfer or layered snow on): a title line,
// then pairs of a current-value line and a record line (labels below),
// each value followed by a tab, six significant digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/model_date.h"

namespace unsatkernels {

// The shape of a column record.
struct ColumnDumpLayout {
    int m = 0;              // snow layers
    int n = 0;              // soil layers
    int landuseLayers = 1;  // L
    bool heat = false;
    bool snow = false;
    int Levels() const noexcept { return m + n + 1; }
};

// Bytes of the binary file of a layout.
std::size_t ColumnDumpBytes(const ColumnDumpLayout& layout) noexcept;

// The failed checks of a column; a layer index only counts with its flag.
struct ColumnDumpTags {
    bool heat = false;
    int heatLayer = 0;
    bool theta = false;
    int thetaLayer = 0;
    bool baseflow = false;
    bool snow = false;
    int snowLayer = 0;
    bool Any() const noexcept { return heat || theta || baseflow || snow; }
};

// "MPI_<p>_" + tags (heat, theta, dgw, thetasnow) + "dump_row_<r>_col_<c>_
// substep_<k>_<YYYYMMDDHH>", without extension.
std::string ColumnDumpBaseName(int process, const ColumnDumpTags& tags, int row, int column, int step,
                               const ModelDate& date);

// A column array over -m..n: element j + m is layer j.
using LayerArray = std::vector<double>;

// The column's state at the start of an internal step, with what the files
// need besides. Arrays are sized by Prepare once; filling them allocates
// nothing.
struct ColumnDumpRecord {
    enum ColumnArray { kRiverIn, kRiverOut, kPsiOld, kThetaOld, kThetaNew, kHeads, kZ, kQ, kInterflow, kThetaSat,
                       kDz, kBalance, kThetaRes, kTheta, kColumnArrays };
    enum HeatArray { kLiquid, kTemperature, kLambda, kLatent, kHeatCapacity, kHeatFlux, kTemperatureStart,
                     kHeatArrays };
    enum SnowStack { kSnowSolid, kSnowLiquid, kSnowDensity, kSnowThickness, kSnowStacks };

    // Where and when (set when the record is kept).
    int row = 0;
    int column = 0;
    int step = 0;           // internal step 1..S
    ColumnDumpTags tags;

    int rootLayers = 0;
    double meanSuction = 0.0;
    double inflowRate = 0.0;  // [m/s]
    double baseflow = 0.0;
    std::vector<double> transpiration;          // L + 1
    std::vector<LayerArray> columns;            // kColumnArrays x (m+n+1)
    std::vector<LayerArray> heat;               // kHeatArrays x (m+n+1), heat on
    double heatStepLength = 0.0;                // [s]
    std::vector<std::vector<double>> snowLevels;  // kSnowStacks x (m+1), snow on
    double snowValues[4] = {};                  // upperIndexSnow, solid, liquid, total
    int soilEntry = 0;
    std::vector<double> landuse;                // L, read when the file is written
    ModelDate date;
    double steps = 0.0;                         // S
    double stepLength = 0.0;                    // dt_s [s]
    int topIndex = 0;
    double heatSteps = 0.0;                     // H
    int heatRatio = 0;                          // R
    double airTemperature = 0.0;                // read when the file is written
    double surfaceTemperature = 0.0;            // of the heat model

    // Values after the iteration, for the text file: theta and the heat
    // arrays (kLiquid..kHeatCapacity) of layers -m..n, the surface
    // temperature and the snow stacks' levels 1..m.
    LayerArray currentTheta;
    std::vector<LayerArray> currentHeat;        // kHeatCapacity + 1 arrays
    double currentSurfaceTemperature = 0.0;
    std::vector<std::vector<double>> currentSnow;  // kSnowStacks x (m+1)

    void Prepare(const ColumnDumpLayout& layout);
};

// The binary and the text file.
std::string EncodeColumnDump(const ColumnDumpRecord& r, const ColumnDumpLayout& layout);
std::string ColumnDumpText(const ColumnDumpRecord& r, const ColumnDumpLayout& layout);

// What the checks and the repair look at; arrays indexed -m..n through a
// pointer to layer 0 (theta[-m] .. theta[n]).
struct ColumnDumpCheck {
    int m = 0;
    int n = 0;
    int top = 0;                      // a: the layer above the top layer
    double* theta = nullptr;
    const double* thetaSat = nullptr;
    double* baseflow = nullptr;
    // Heat transfer on (else null): T after the step, P at its start.
    double* T = nullptr;
    const double* P = nullptr;
    double nfSurface = 0.0;           // n_f T_s (check)
    double nfAir = 0.0;               // n_f T_air (repair of layer 1)
};

ColumnDumpTags TestColumnForDump(const ColumnDumpCheck& c) noexcept;
void RepairColumn(const ColumnDumpCheck& c, const ColumnDumpTags& failed) noexcept;

}  // namespace unsatkernels
