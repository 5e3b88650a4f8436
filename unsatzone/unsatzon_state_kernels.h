// The start state of one soil column: the layer boundaries, the groundwater
// layer of a cold start or of a read groundwater distance, the water
// contents in hydrostatic equilibrium above it, the hydraulic heads, the
// groundwater search, the drain layer and the soil water of the column.
//
// Arrays are indexed by level 0..L as the stacks hold them: h[0] the ground
// elevation and h[k] the elevation of the lower boundary of layer k [m];
// theta[0] the saturated content of layer 1, theta[k] the content of layer k
// [m3/m3]; heads[0] the ground, heads[k] the hydraulic head of layer k [m].
// Layer k of the soil-table entry has thickness[k], theta_sat[k] and its
// retention table. No grid table, no log: the caller loops over the cells.
#pragma once

#include "tables/soil_table.h"

// [m] h[0] = ground, h[k] = h[k-1] - thickness of layer k, k = 1..layers.
void LayerBoundaries(const SoilTableEntry& soil, int layers, double ground, double* h) noexcept;

// The groundwater layer u of a cold start: floor((L - 1) / iniGwLevel) + 1,
// taken as the integer part of that + 1.4999. iniGwLevel must be above 0.
int ColdStartGroundwaterLayer(int layers, double iniGwLevel) noexcept;

// The groundwater layer u under a groundwater table `distance` m relative
// to the ground (negative below): the number of layers whose lower boundary
// lies strictly less deep than -distance.
int GroundwaterLayerFromDistance(const double* h, int layers, double distance) noexcept;

// Water contents of a column whose layer u + 1 is saturated and in
// hydrostatic equilibrium with layers 1..u (suction of layer k: the height
// of its middle above the middle of layer u + 1); layers u + 1..L saturated.
// u must lie in 0..L - 1.
void EquilibriumTheta(const SoilTableEntry& soil, int layers, int u, const double* h, double* theta) noexcept;

// [m] heads[0] = h[0]; heads[k] = middle of layer k - suction of theta[k].
void HydraulicHeads(const SoilTableEntry& soil, int layers, const double* h, const double* theta,
                    double* heads) noexcept;

// Result of the groundwater search of a column.
struct GroundwaterSearch {
    double distance = 0.0;  // [m] top of the groundwater layer relative to the ground
    int level = 0;          // the highest saturated layer of the bottom block; 0 none
    double thetaAbove = 0.0;  // [m3/m3] content of the layer above it (theta[1] without one)
};

// Searches the saturated block at the bottom of the profile, from layer
// L - 1 upward: a layer with theta > 0.9995 theta_sat extends the block;
// before the first such layer an unsaturated layer stops the search only
// when its theta_sat differs from theta[L]; after it, the first unsaturated
// layer ends the block.
GroundwaterSearch SearchGroundwater(const SoilTableEntry& soil, int layers, const double* h,
                                    const double* theta) noexcept;

// The drain layer: 0 when drainDepth - 0.01 is not above 0, else the first
// layer whose lower boundary lies at least that deep; drains below the
// profile take the bottom layer L.
int DrainageLayer(const double* h, int layers, double drainDepth) noexcept;

// [m] sum of thickness x value of layers 1..layers.
double ColumnWater(const SoilTableEntry& soil, int layers, const double* values) noexcept;
// [m] the same with the saturated contents.
double ColumnWaterSaturated(const SoilTableEntry& soil, int layers) noexcept;

// [m3/m3] mean water content of the root zone 0..rootDepth (the water depth
// in it divided by rootDepth; the bottom of the profile at most); theta[1]
// when the root depth is not above 0.
double RootZoneMeanTheta(const SoilTableEntry& soil, int layers, const double* theta, double rootDepth) noexcept;

// ---- a start state read from files (readgrid 1 or 3)

// [-] How far a read water content may lie outside its layer's range and
// still be taken (set to the bound): a state written as ASCII keeps six
// digits.
inline constexpr double kStartContentTolerance = 0.001;

// A read water content against its layer's range [least, most].
struct StartContent {
    bool wrong = false;   // not finite, or farther than the tolerance outside
    double excess = 0.0;  // [-] by how much it lay outside (0: inside)
};

// Checks `theta` against [least, most]: inside it stays; outside by at most
// kStartContentTolerance it is set to the bound; farther, or not finite, it
// is wrong and stays as it is.
StartContent MendStartContent(double& theta, double least, double most) noexcept;

// Whether a read "groundwater_level" names a layer of a column of `layers`
// layers: finite, its whole part 1..layers (a fraction places the table
// inside that layer), or exactly 0, the level of a column without a
// saturated block, which the step takes as layer 1.
bool ValidStartLevel(double level, int layers) noexcept;
