// The configuration of the unsaturated zone as its constructor reads it:
// the values of "[unsatzon_model]" with the subbasin parameter table and
// "[unsatzon_tuning]", with their defaults ("[heat_transfer]" and
// "[permafrost]": unsatzone/soil_heat.h; "[ArcVegIntegration]":
// unsatzone/arcveg.h). Plain data
// and the few pure rules of the reading (unit conversions, the tuning
// lines, the feature tag), so that they are tested without a control file.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// How far the start-up of a module that is on goes.
enum class UnsatzonStartup {
    Complete,           // everything
    ConfigurationOnly,  // keeps the configuration read, without solver (inspection)
    SectionsOnly,       // reads and checks the control-file sections only: no grids, no start state
};

// `methode` of "[unsatzon_model]": the finite-difference scheme of the
// column solver.
enum class UnsatzonMethod {
    FixedStep = 2,    // finite differences with a fixed time step
    DynamicStep = 3,  // with a dynamically calculated time step
};

// A file name with its output code: statistics files (code 1000 or less
// writes nothing), grids and stacks (the write code of the grid files).
struct NamedOutput {
    std::string name;
    int code = 0;
};

// Statistics files of "[unsatzon_model]", in file order.
enum UnsatzonStatistic : std::size_t {
    kStatDrainage,           // QDRAIN
    kStatGroundwaterLevel,   // GWSTAND
    kStatRecharge,           // GWN
    kStatRootZoneMoisture,   // SB_1_
    kStatProfileMoisture,    // SB_2_
    kStatRootDepth,          // ROOT
    kStatInfiltrationExcess, // INFEX
    kStatPonding,            // POND
    kStatDirectRunoff,       // QD
    kStatInterflow,          // QI
    kStatBaseflow,           // QB
    kStatTotalRunoff,        // Qg: the 21st line after the header, read by position in routing-only mode
    kStatRiverInfiltration,  // GWIN
    kStatRiverExfiltration,  // GWEX
    kStatMacropores,         // MACRO
    kStatInfiltration,       // INFILT
    kStatisticCount
};

// Grids and stacks of "[unsatzon_model]" (name line, then code line), in
// file order.
enum UnsatzonGridOutput : std::size_t {
    kGridSB1,                // the upper soil-water grid (gridname::kSoilWaterTop)
    kGridSB2,                // "SB_2_grid"
    kGridRoot,               // "ROOTgrid"
    kStackTheta,             // "theta"
    kStackHydraulicHeads,    // "hydraulic_heads"
    kStackGeodeticHeads,     // "geodetic_heads"
    kStackFluxDown,          // "q_down"
    kGridGroundwaterDistance,// groundwater_distance
    kGridThetaAtGroundwater, // "Theta_in_GWLEVEL"
    kGridRecharge,           // groundwater_recharge
    kGridGroundwaterLevel,   // "groundwater_level"
    kGridDrainage,           // "drainage_flow"
    kGridSaturation,         // "infiltration_saturation"
    kGridInfiltrationExcess, // "infiltration_excess"
    kGridDirectRunoff,       // directflow
    kGridInterflow,          // interflow
    kGridBaseflow,           // baseflow
    kGridRiverInfiltration,  // "river_infiltration"
    kGridRiverExfiltration,  // "river_exfiltration"
    kGridPonding,            // ponding_storage
    kGridCapillaryRise,      // "Capillar_Uprise"
    kGridPercolation,        // "Percolation"
    kGridMacropores,         // "macropore_infiltration"
    kGridIrrigation,         // the irrigation amounts
    kGridOutputCount
};

// Point files of the control point, in file order; the output directory is
// put in front of each.
enum UnsatzonPointFile : std::size_t {
    kPointBottomFluxes,  // Qbottom
    kPointTheta,         // water contents
    kPointHeads,         // hydraulic heads
    kPointOtherData,     // other cell values
    kPointEtrDetail,     // evaporation and transpiration per layer
    kPointInterflow,     // interflow per layer
    kPointFileCount
};

// The subbasin parameter table of "[unsatzon_model]": a row of codes (ints,
// read until the largest zone code), then one row each of kelsqd [h],
// kelsqi [h], channel network density, kelsqlat, QB-Red.Faktor,
// SnowRunoff_fraction with one number per listed code; a code not listed
// takes the values of the next lower listed one; the first and the last code
// must be listed. Rows may run over several lines; the rest of the line after
// a row is skipped. Kept per subbasin rank 1..S (entry 0 unused).
struct SubbasinParameters {
    std::vector<double> codes;                 // zone code of each rank, after reading
    std::vector<double> kelsqd;                // [min] storage coefficient of direct runoff
    std::vector<double> kelsqi;                // [min] storage coefficient of interflow
    std::vector<double> channelDensity;        // channel network density
    std::vector<double> inverseKelsqlat;       // 1 / kelsqlat; +inf for 0, 0 for negative
    std::vector<double> baseflowReduction;     // QB-Red.Faktor
    std::vector<double> snowRunoffFraction;    // SnowRunoff_fraction

    void Resize(int subbasins);
};

// "[unsatzon_tuning]".
struct SolverTuning {
    double max_error = 1e-5;
    double max_iterations = 100.0;  // a double, as the solver compares it
};

// Everything "[unsatzon_model]" holds besides the subbasin table.
struct UnsatzonModelParameters {
    UnsatzonMethod methode = UnsatzonMethod::FixedStep;
    int methodeRead = 0;                  // as written, for the message of a wrong value
    int surfaceWaterInteraction = 0;
    int pondParameter = 0;
    int drainageParameter = 0;
    int clayParameter = 0;
    double kSatClay = 0.0;                // [m/s]
    double iniGwLevel = 0.0;
    std::array<NamedOutput, kStatisticCount> statistics;
    std::array<NamedOutput, kGridOutputCount> grids;
    int controlRow = 0;                   // 1-based; 0 0 = no control point
    int controlColumn = 0;
    std::array<std::string, kPointFileCount> pointFiles;
    int readgrid = 0;
    std::string storageFile;              // with "_<process>" appended
    double dParameterMinStep = 0.0;       // [s] methode 3 only
    NamedOutput substepsStatistic;        // methode 3 only
    NamedOutput substepsGrid;             // "number_of_substeps", methode 3 only

    bool Ponding() const { return pondParameter == 1; }
    bool Drainage() const { return drainageParameter == 1; }
    bool Clay() const { return clayParameter == 1; }
};

// [min] a storage coefficient given in hours; below 0.001 h it becomes
// 0.06 min.
double RecessionMinutes(double hours) noexcept;
// The stored inverse of kelsqlat: 1 / value (+inf for 0), 0 for a negative
// value.
double InverseKelsqlat(double value) noexcept;

// One line of "[unsatzon_tuning]" (line end included or not). Returns false
// when the line ends the block: a line of nothing but blanks, tabs, carriage
// returns and line feeds. A line holding "max_error" sets it from the text
// after its first "=", otherwise one holding "max_iterations" sets that; a
// text without a number gives 0.
bool ApplyTuningLine(std::string_view line, SolverTuning& tuning);

// The text the step line carries: "+ft," flow times, "+ir," irrigation,
// "+srf1" / "+srf2," river interaction, "+dr," drainage, "+cl," clay,
// "+po," ponding.
std::string FeatureTag(bool flowTimes, bool irrigation, int surfaceWaterInteraction, bool drainage, bool clay,
                       bool ponding);
