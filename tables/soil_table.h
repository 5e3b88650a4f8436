// SoilTableEntry: one soil type of "[soil_table]" (and one snow-layer type of
// the unsaturated zone's "[LayeredSnowProperties]"), its reader and its
// tabulated retention, conductivity and freezing curves.
//
// Section: "[soil_table]", the number of entries, then per entry either a
// brace entry (first line: code, name, "method MultipleHorizons {", keys as
// in tables/table_entry_reader.h, the text from the first "{" on) or an old
// one-line entry: code name FCap mSB ksat_topmodel suction and, in
// orvanvzo64 (variant 2), method (must be 1) theta_sat theta_res alpha n
// layers thickness maxratio kReduction. A first line with none of
// "MultipleHorizons", "method" and "{" is an old-format line. Then the
// optional "[GlobalSoilParameters]": a line with "psi_FC_global = <m>;" and
// a line with "usePsiFCglobalForUnassignedOnly = <mode>;" (0 all entries, 1
// only those without "psi_FC", other modes none).
//
// Layers are numbered 1..layers from the top; every per-layer array has
// layers + 1 elements, element 0 a copy of layer 1 for values read. A table
// is one vector of rows 0..layers. All entries of a table have the same
// number of layers; horizons may differ.
//
// Units: suctions psi and psi_FC in m of water column, water contents as
// volume fractions, thicknesses in m, alpha in 1/m, ksat as given (the
// unsaturated zone works in m/s), PMacroThresh and MacroCapacity stored per
// hour / 3600000, temperatures in deg C.
//
// Old-format entries of orvanvco64 (variant 1) have 0 layers, per-layer
// arrays of one element and no tables; that program never looks them up.
//
// Lookups (soil_table_lookup.cpp): `const`, no allocation, no log; the
// unsaturated zone calls them from its parallel cell loops. The builders run
// on the main thread before.
//
// The table: count + 1 entries; entry 0 is no soil type, its code is the
// count and its `layers` the largest layer count (0 after reading, set by
// the unsaturated zone).
//
// Checks, each with its own FATAL entry naming section, entry, soil code,
// key, layer and value before the entry's general report: per layer
// thickness above 0 (after ThicknessScaling), ksat 0 or above, alpha above
// 0, Par_n above 1, all finite; at most kMaxSoilLayers layers, checked
// before anything per layer is allocated (a layer holds about 25 KB of
// tables). The old format checks alpha, n, ksat_topmodel and its number of
// layers alike.
//
// Errors thrown: 17 ("[soil_table]" or its count missing, a count above
// 100000, a line of "[GlobalSoilParameters]" without its key), 29 (a brace
// entry that cannot be read or fails a check, the file ending inside the
// table), 30 (entries with different numbers of layers, a faulty or failing
// old-format line).
//
// Literature: van Genuchten (1980) retention curve, Mualem (1976) relative
// conductivity with tortuosity exponent tau.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tables/table_entry_reader.h"

class ControlFile;
class DiagStream;

inline constexpr const char* kSoilTableSection = "[soil_table]";
inline constexpr const char* kGlobalSoilParametersSection = "[GlobalSoilParameters]";

// The most layers an entry may have.
inline constexpr int kMaxSoilLayers = 1000;

// Where an entry stands, for its messages ("[soil_table]" or the unsaturated
// zone's "[LayeredSnowProperties]", the 1-based position in it), the most
// layers it may have and the file as the messages name it ("control file
// basin.ctl.intern"; empty: not named).
struct SoilEntryPlace {
    std::string_view section = kSoilTableSection;
    int entry = 1;
    int maxLayers = kMaxSoilLayers;
    std::string_view file = {};
};

// A per-layer table: rows 0..layers, each row indexed by table point.
using SoilLayerTable = std::vector<std::vector<double>>;

// One layer's retention and conductivity tables, addressed directly: a
// column that looks a layer up many times keeps these instead of going
// through the entry's nested tables each time. The lookups are those of the
// entry (SoilTableEntry::PsiFromTheta and KrelFromTheta after the mapping
// of the content onto the layer), bit for bit.
struct SoilLayerTables {
    const double* suctionTheta = nullptr;
    const double* suctionValue = nullptr;
    const double* krelTheta = nullptr;
    const double* krelValue = nullptr;
    int suctionSteps = 0;
    int krelSteps = 0;
    bool suctionFalls = false;
    bool krelFalls = false;
    double thetaRes = 0.0;  // [-] the layer's own range
    double span = 0.0;      // [-] theta_sat - theta_res of the layer

    // [m] Suction of a content t already mapped onto the layer; `interval`
    // as for SoilTableEntry::PsiFromTheta.
    double Suction(double t, int& interval) const noexcept
    {
        return SuctionOf(suctionTheta, suctionValue, suctionSteps, suctionFalls, t, interval);
    }
    // [-] Relative conductivity of a content already mapped onto the layer
    // (and raised to its residual content).
    double Conductivity(double t, int& interval) const noexcept
    {
        return ConductivityOf(krelTheta, krelValue, krelSteps, krelFalls, t, interval);
    }

    static double SuctionOf(const double* sTheta, const double* sValue, int steps, bool falls, double t,
                            int& interval) noexcept
    {
        if (!(t > sTheta[steps])) return sValue[steps];
        if (t >= sTheta[1]) return 0.0;
        // Between's test of the given interval without its chain of
        // branches: most lookups find t in it, and the outcome of each of
        // its parts is hard to foresee. Past the ends checked above the
        // table has at least two intervals, so interval 1 may stand in for
        // one out of range.
        int i = interval;
        const bool inside = (i >= 1) & (i < steps);
        const int c = inside ? i : 1;
        const bool known = inside & falls & (sTheta[c] > t) & !(sTheta[c + 1] > t);
        if (!known) {
            i = OtherInterval(sTheta, steps, falls, t, i);
            interval = i;
        }
        const double w = (t - sTheta[i + 1]) / (sTheta[i] - sTheta[i + 1]);
        return w * sValue[i] + (1.0 - w) * sValue[i + 1];
    }
    static double ConductivityOf(const double* kTheta, const double* kValue, int steps, bool falls, double t,
                                 int& interval) noexcept
    {
        if (t >= kTheta[1]) return 1.0;
        return Between(kTheta, kValue, steps, falls, t, interval);
    }
    // The value at t inside a table's ends, linear in the interval that
    // brackets t. In a falling table only one interval brackets t, the one
    // the bisection finds: the caller's `interval`, when it still brackets
    // t, is it.
    static double Between(const double* x, const double* v, int steps, bool falls, double t, int& interval) noexcept
    {
        int i = interval;
        const bool known = i >= 1 && i < steps && falls && x[i] > t && !(x[i + 1] > t);
        if (!known) {
            i = OtherInterval(x, steps, falls, t, i);
            interval = i;
        }
        const double w = (t - x[i + 1]) / (x[i] - x[i + 1]);
        return w * v[i] + (1.0 - w) * v[i + 1];
    }
    // The bisection (out of line: needed only when the caller's interval no
    // longer brackets): the largest index 1..last - 1 whose value is above x
    // in a column that falls with the index.
    static int FallingInterval(const double* column, int last, double x) noexcept;
    // The interval the bisection finds when `interval` does not bracket t:
    // in a falling table the one a short walk from `interval` towards t
    // reaches (a content mostly moves into the next interval or the one
    // after, and the bisection's branches cost more than a few
    // comparisons), else the bisection's.
    static int OtherInterval(const double* x, int steps, bool falls, double t, int interval) noexcept;
};

struct SoilTableEntry {
    static constexpr int kTableSteps = 30;       // last index of the retention and conductivity tables
    static constexpr int kFreezingSteps = 1000;  // last index of the freezing tables

    SoilTableEntry() = default;
    explicit SoilTableEntry(int entryCode) : code(entryCode) {}

    std::string name;
    int code = 0;
    int oldMethod = 0;
    double isArcVegTypeValue = 0.0;
    bool isArcVegType = false;
    double FCap = 0.0;           // [%] TOPMODEL soil storage
    double mSB = 0.0;            // [%] TOPMODEL soil storage
    double mSBminusFCap = 0.0;   // (mSB - FCap) * 0.01
    double ksat_topmodel = 0.0;  // TOPMODEL saturated conductivity
    double suction = 0.0;        // suction of the orvanvco64 infiltration model
    int krelSteps = 0;
    int suctionSteps = 0;
    int layers = 0;
    int horizons = 0;
    std::vector<int> horizonLayers;  // [0..horizons], element 0 their sum
    SoilLayerTable krelTheta;        // [-] water contents of the conductivity table
    SoilLayerTable krelValue;        // [-] relative conductivity
    SoilLayerTable suctionTheta;     // [-] water contents of the retention table
    SoilLayerTable suctionValue;     // [m] suctions of the retention table
    // Per layer 1 when the retention table's contents never rise with the
    // index (then a lookup's interval is the only one that brackets it).
    std::vector<unsigned char> suctionFalls;
    // The same for the conductivity table's contents.
    std::vector<unsigned char> krelFalls;
    std::vector<double> ksat;
    std::vector<double> thickness;   // [m] after ThicknessScaling
    std::vector<double> theta_sat;   // [-]
    std::vector<double> theta_res;   // [-]
    std::vector<double> psi_FC;      // [m] suction at field capacity
    bool psiFCDefaulted = false;
    std::vector<double> Par_n;       // [-] van Genuchten n
    std::vector<double> Par_m;       // [-] van Genuchten m
    std::vector<double> alpha;       // [1/m] van Genuchten alpha
    std::vector<double> Par_tau;     // [-] tortuosity exponent
    std::vector<double> k_recession; // [-] decrease of ksat per m within a horizon
    double kReduction = 0.0;         // old format: decrease of ksat with depth
    double maxratio = 0.0;
    double EvapMaxDepth = 0.1;       // [m]
    double MaxInterflowDepth = 2.0;  // [m]
    double ThicknessScaling = 1.0;
    double totalThickness = 0.0;     // [m]
    double PMacroThresh = 1.0;       // [mm/h / 3600000 after reading]
    double MacroCapacity = 0.0;      // [mm/h / 3600000 after reading]
    double MacroDepth = 0.0;         // [m]
    double CapacityRedu = 1.0;
    double sand = 0.3333;
    double silt = 0.3333;
    double clay = 0.3334;
    double stones1 = 0.0;
    double stones2 = 0.0;
    double stones3 = 0.0;
    double stones4 = 0.0;
    // Soil-sealing parameters "SU_PAR00" .. "SU_PAR10".
    double SU_PAR00 = 0.0, SU_PAR01 = 0.0, SU_PAR02 = 0.0, SU_PAR03 = 0.0, SU_PAR04 = 0.0, SU_PAR05 = 0.0,
           SU_PAR06 = 0.0, SU_PAR07 = 0.0, SU_PAR08 = 0.0, SU_PAR09 = 0.0, SU_PAR10 = 0.0;
    std::vector<double> DryHeatCapacity;    // negative: not given
    std::vector<double> DryDensity;         // negative: not given
    std::vector<double> DryThermalConduct;  // negative: not given
    double KMinFrozenSoil = -1.0;    // negative: not given
    double lnKMinFrozenSoil = -20.0;
    double freezingRangeLow = -10.0; // [deg C]
    double dryConductionCache = -1.0;    // kept by the unsaturated zone
    double waterConductionCache = -1.0;  // kept by the unsaturated zone
    int freezingSteps = kFreezingSteps;
    SoilLayerTable liquidTable;        // [-] relative unfrozen water content by temperature
    SoilLayerTable liquidSlopeTable;   // [1/K] its slope
    SoilLayerTable freezingShiftTable; // [deg C] freezing-point shift by relative saturation

    // ---- reading (soil_table.cpp)
    // One brace entry of the MultipleHorizons syntax (the gathered text from
    // its first line); builds the retention tables. 29 on failure.
    void ReadEntry(DiagStream* log, std::string_view text, const SoilEntryPlace& place = {});
    // One old-format line; variant 2 reads the van Genuchten part and
    // builds the tables. 30 on failure.
    void ReadOldFormat(DiagStream* log, std::string_view line, int variant, const SoilEntryPlace& place = {});
    // Mode 0: psi_FC of elements 0..layers becomes `value`; mode 1 only
    // where it took its default; any other mode changes nothing.
    void ApplyGlobalPsiFC(int mode, double value);

    // ---- tables (soil_table_lookup.cpp)
    // The retention and conductivity rows of layer k.
    void BuildRetentionTables(int k);
    // The three freezing rows of layer k (allocated by the readers); x turns
    // a temperature below 0 deg C into a suction [m/K].
    void BuildFreezingCurves(int k, double x);

    // Cell ranges: where thetaResCell and thetaSatCell are both above 0 and
    // thetaSatCell above thetaResCell, water contents are mapped linearly
    // between the cell's range and the layer's; pass -1 for none.
    // [m] Suction of water content theta in layer k.
    double PsiFromTheta(int k, double theta, double thetaResCell, double thetaSatCell) const noexcept;
    // The same; `interval` is the table interval of the caller's previous
    // lookup in this layer (0 for none) and is tried first, then replaced
    // by the interval found. The result does not depend on it.
    double PsiFromTheta(int k, double theta, double thetaResCell, double thetaSatCell, int& interval) const noexcept;
    // [-] Relative conductivity; f scales the water above the residual
    // content (1 less an ice share).
    double KrelFromTheta(int k, double theta, double f, double thetaResCell, double thetaSatCell) const noexcept;
    // The same; `interval` as for PsiFromTheta (the result does not
    // depend on it).
    double KrelFromTheta(int k, double theta, double f, double thetaResCell, double thetaSatCell,
                         int& interval) const noexcept;
    // [-] Water content at suction psi [m].
    double ThetaFromPsi(int k, double psi, double thetaResCell, double thetaSatCell) const noexcept;
    // [-] A content of layer k's own range mapped onto the cell's range (as
    // ThetaFromPsi maps the table's content): ThetaFromPsi(k, psi, r, s) is
    // RescaledContent(k, ThetaFromPsi(k, psi, -1, -1), r, s) bit for bit.
    double RescaledContent(int k, double theta, double thetaResCell, double thetaSatCell) const noexcept;
    // True when layer k's retention table falls in content as the suction
    // rises (the suctions are the fixed rising ones): then PsiFromTheta
    // interpolates a curve that never rises with the content.
    bool SuctionFalls(int k) const noexcept
    {
        const size_t layer = static_cast<size_t>(k);
        return layer < suctionFalls.size() && suctionFalls[layer] != 0;
    }
    const std::vector<double>& GetKsat() const noexcept { return ksat; }
    // Layer k's tables for direct lookups; valid while the entry stays.
    SoilLayerTables LayerTables(int k) const noexcept;
    // [K] Freezing-point depression at relative saturation S (0 or above).
    double FreezingShift(int k, double S) const noexcept;

    // Per-layer operations for layers 1..layers. Caller arrays are indexed
    // at o + k (o is 0 for a soil column, negative for snow layers); the
    // arrays thetaRes and thetaSat at k.
    void FrozenFractions(int o, double* liquid, double* slope, const double* temperature, const double* theta,
                         const double* thetaRes, const double* thetaSat) const noexcept;
    // Liquid share and its slope [1/K] of layer k at one temperature.
    void Frozen(int k, double temperature, double theta, double thetaRes, double thetaSat, double& liquid,
                double& slope) const noexcept;
    void LiquidFraction(double* liquid, const double* temperature, const double* theta) const noexcept;
    void LiquidFractionSlope(double* slope, const double* temperature, const double* theta) const noexcept;
    // heat[o + k] = DryDensity * DryHeatCapacity + b * theta * (l * c + (1 - l) * g(T)) + additional,
    // with b the density and c the heat capacity of water, g of ice blended
    // from d at 0 deg C to e at -20 deg C.
    void LayerHeatTerms(int o, const double* temperature, double* heat, const double* liquid,
                        const double* additional, double b, double c, double d, double e,
                        const double* theta) const noexcept;
    // Conductivity log-linearly between ksat * Krel and KMinFrozenSoil by
    // the frozen share; liquid may be null (then ksat).
    void FrozenConductivity(double* conductivity, const double* liquid, const double* theta,
                            const double* thetaReference) const noexcept;

private:
    void ReadItems(DiagStream* log, std::string_view cut, const SoilEntryPlace& place);
    void ReadOldFormatTokens(DiagStream* log, std::string_view line, int variant, const SoilEntryPlace& place);
    // Throws ItemMissing after its own FATAL entry.
    void CheckLayerValues(DiagStream* log, const SoilEntryPlace& place) const;
    void CheckWaterValues(DiagStream* log, const SoilEntryPlace& place) const;
    void CheckGrainSizes(DiagStream* log, std::string_view cut) const;
    void CheckSaturation(DiagStream* log, int errorCode) const;
    void AllocateTables(bool buildRetention);
    // The old format's layers: the top layer, then `D` [m] each, with the
    // conductivity falling by kReduction with depth.
    void SetOldFormatLayers(double D);
    void ApplyRecession();
    // Krel of a water content already mapped to the layer (steps after the
    // mapping).
    double KrelOfLayerTheta(int k, double theta, int& interval) const noexcept;
};

// Inline: the column solver's head search calls it in its innermost loop.
inline double SoilTableEntry::PsiFromTheta(int k, double theta, double thetaResCell, double thetaSatCell,
                                           int& interval) const noexcept
{
    const size_t layer = static_cast<size_t>(k);
    const double thetaRes = theta_res[layer];
    const double thetaSat = theta_sat[layer];
    double t = theta;
    if (thetaResCell > 0.0 && thetaSatCell > 0.0 && thetaSatCell > thetaResCell) {
        t = thetaRes + (theta - thetaResCell) / (thetaSatCell - thetaResCell) * (thetaSat - thetaRes);
    }
    const bool falls = layer < suctionFalls.size() && suctionFalls[layer] != 0;
    return SoilLayerTables::SuctionOf(suctionTheta[layer].data(), suctionValue[layer].data(), suctionSteps, falls, t,
                                      interval);
}

// Inline as well: the column solver's conductivities call them once per
// layer pair and iteration.
inline double SoilTableEntry::KrelOfLayerTheta(int k, double theta, int& interval) const noexcept
{
    const size_t layer = static_cast<size_t>(k);
    const bool falls = layer < krelFalls.size() && krelFalls[layer] != 0;
    return SoilLayerTables::ConductivityOf(krelTheta[layer].data(), krelValue[layer].data(), krelSteps, falls, theta,
                                           interval);
}

inline double SoilTableEntry::KrelFromTheta(int k, double theta, double f, double thetaResCell, double thetaSatCell,
                                            int& interval) const noexcept
{
    const size_t layer = static_cast<size_t>(k);
    const double thetaRes = theta_res[layer];
    const double thetaSat = theta_sat[layer];
    const bool rescales = thetaResCell > 0.0 && thetaSatCell > 0.0 && thetaSatCell > thetaResCell;
    double t = rescales ? thetaRes + f * (thetaSat - thetaRes) * (theta - thetaResCell) / (thetaSatCell - thetaResCell)
                        : thetaRes + f * (theta - thetaRes);
    // Never drier than the residual content (also for a value that is not
    // a number).
    if (!(t > thetaRes)) t = thetaRes;
    return KrelOfLayerTheta(k, t, interval);
}

// Reads "[soil_table]" and "[GlobalSoilParameters]" from the open control
// file: count + 1 entries, entry 0 the header. The caps are those of the
// model; tests and fuzzing pass lower ones.
std::vector<SoilTableEntry> ReadSoilTableSection(DiagStream* log, ControlFile& file, int variant,
                                                 int maxLayers = kMaxSoilLayers,
                                                 int maxEntries = TableEntryReader::kMaxTableEntries);
