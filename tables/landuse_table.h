// LanduseTableEntry: one land-use class of "[landuse_table]" and the reader of
// the section.
//
// Section: "[landuse_table]", the number of entries, then per entry either a
// brace entry (first line: code, name, "method", one of "VariableDayCount",
// "DynamicPhenology_1" .. "DynamicPhenology_4", and "{"; items as in
// tables/table_entry_reader.h) or an old one-line entry: code name albedo,
// 12 monthly rsc, 4 JulDays, 4 LAI, 4 Z0, 4 VCF, 4 RootDepth and, in
// orvanvzo64 (variant 2), RootDist and HReduDry. The first line alone decides
// the format.
//
// Arrays are 1-based: per-fix-point arrays have n + 1 elements with element 0
// a copy of element n; day arrays hold element n - 366 in element 0 (the
// day lookups wrap around the turn of the year from the last fix point as
// shifted at the cell's altitude). Old-format entries
// keep rsc, rs_interception and rs_evaporation by month (14 elements: 0 the
// December before, 13 the January after).
//
// Methods: 1 old format, 2 "VariableDayCount", 3 to 6 "DynamicPhenology_1"
// to "DynamicPhenology_4".
//
// The table: count + 1 entries; entry 0 is a header whose code is the count
// and whose JDVegetationResetForBalance and JDVegetationWriteForBalance are
// those of the first entry with a value of at least 1 (1 and 365 without).
//
// JulDays, checked when an entry is read: each dated fix point lies on a day
// of 1..366 and none before the dated one before it (two on one day are
// allowed); in methods 3, 4 and 6 the negative marker of the dynamic start is
// no date and the value after it is a number of days, 0 or more. A failure
// has its own FATAL entry naming section, entry, code and the values before
// the entry's general report.
//
// Errors thrown: 17 (section or entry count missing, count negative or above
// 100000), 29 (an entry that cannot be read or fails a check, the file ending
// inside an entry).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frame/checked_read.h"

#include "tables/table_entry_reader.h"

class ControlFile;
class DiagStream;

inline constexpr const char* kLanduseTableSection = "[landuse_table]";

struct LanduseTableEntry {
    std::string name;
    int code = 0;
    int method = 0;
    int n = 0;                 // fix-point count
    int largestFixPointCount = 0;
    int StartVegetationPeriodForBalance = 0;
    int StopVegetationPeriodForBalance = 1000;
    int JDVegetationResetForBalance = 1;
    int JDVegetationWriteForBalance = 0;
    int internalParametersMask = 255;
    std::string useInternalParameters = "11111111";
    int defaultStartDay = 0;
    int dynamicFixPointIndex = 0;

    std::vector<int> JulDays;          // [0..n] day of year
    std::vector<int> workingDays;      // [0..n] shifted by the day lookups
    std::vector<double> rsc;           // [s/m]
    std::vector<double> rs_interception;  // [s/m]
    std::vector<double> rs_evaporation;   // [s/m]
    std::vector<double> Albedo;        // [-]
    std::vector<double> LAI;           // [m²/m²]
    std::vector<double> Z0;            // [m]
    std::vector<double> VCF;           // [-]
    std::vector<double> RootDepth;     // [m]
    std::vector<double> AltDep;        // [d/m] shift of a fix-point day per metre of altitude
    std::vector<double> ForcingThreshold;  // method 5 only

    double RootDist = 0.0;
    double HReduDry = 0.0;
    double TReduWet = 0.0;
    double LimitReduWet = 0.0;
    double ETPHamonFactor = 1.0;
    double Fstar = 0.0;  // "F*"
    int JDReset_TStart = 0;
    int DP1_t1_dorm = 0;
    double DP1_T_Bf = 0.0;
    int DP2_t0_dorm = 0;
    int DP2_t1_dorm = 0;
    double DP2_T_Bc = 0.0;
    double DP2_T_Bf = 0.0;
    double DP2_Par_a = 0.0;
    double DP2_Par_b = 0.0;
    double DP2_Offset_1 = 0.0;
    double DP2_Offset_2 = 0.0;
    int DP4_t0_dorm = 0;
    int DP4_t1_dorm = 0;
    double DP4_T0 = 0.0;
    double DP4_T1 = 0.0;
    double DP4_Par_a = 0.0;
    double DP4_Par_b = 0.0;
    double DP4_T_xylstop = 0.0;
    int DP4_t_xs1 = 0;
    int DP4_SPSLF = 0;
    int maxStartJDforDP1 = 0;
    bool forcing = false;
    double StressFactorDynPhen = 0.0;
    double IntercepCap = -1.0;  // [mm]

    std::vector<int> SoilTillage{-9999};  // [0..k] day of year
    int SoilTillageCount = 0;
    int SR_cultivation = 0;  // 1 conserving, 2 nonconserving, 3 other
    std::vector<double> SR_StemDiameter;
    std::vector<double> SR_ResidCovrg;
    double SR_CropDistX = 0.0;
    double SR_CropDistY = 0.0;
    double SR_K_ST = 0.0;
    double SR_C_WR = 0.0;
    std::vector<double> SR_rough_coeff1{0.0, 0.0198, 0.712, 0.142};
    std::vector<double> SR_rough_coeff2{0.0, 0.0198, 0.712, 0.142};
    std::vector<double> nFactor;  // "n-factor"
    double nf_freezing = -9999.9;
    double nf_thawing = -9999.9;
    double ArcVegInFactFull = 1.0;
    double ArcVegInFactSome = 1.0;
    double ArcVegInUDIceWdg = 1.0;
    double ArcVegBNratio = 1.0;
    double ArcVegSenesce = 1.0;
    double ArcVegRetran = 1.0;
    double ArcVegFoliarProp = 1.0;
    double ArcVegPropN = 1.0;
    double ArcVegAGProp = 1.0;
    double ArcVegMaxBio = 1.0;
    std::vector<double> ArcVegSeedMaxProb = std::vector<double>(8, 0.0);       // [0..7]
    std::vector<double> ArcVegUptakeEfficiency = std::vector<double>(7, 0.0);  // [0..6], 6 not written
    // Element 0 the December before January; February set by the lookups.
    std::vector<int> monthLengths{31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

    // The phenology grids of one vegetation layer; null where absent. Set
    // for entries of the dynamic-phenology methods when the parameter grids
    // are generated; read-only while the time steps run.
    struct PhenologyReferences {
        double** phenoStart = nullptr;          // Pheno_start [row][column]
        double** sumOfForcingUnits = nullptr;   // SumOfForcingUnits [row][column]
        double*** multipleStartTimes = nullptr; // MultipleStartTimes [row][column][0..n]
    };
    std::vector<PhenologyReferences> phenology;  // [layer - 1]; empty without references

    // Day of year of a date (0..366); 150 thrown without an entry outside.
    static int DayOfYear(int day, int month, int year);
    // The interval index k (1..n + 1) of day t for start day S and altitude
    // z; fills shifted[0..n] when `shifted` is given (n + 1 elements). 152
    // through fatal when a fix point leaves -1..366. The shifted days are
    // computed on the fly, so the entry is never written.
    int ShiftFixPoints(DiagStream* log, int t, int start, double altitude, int* shifted = nullptr) const;
    // Shifted day of fix point i (1..n), unchecked.
    int ShiftedDay(int i, int start, double altitude) const;

    // Parameter lookups: date form (log, day, month, year, layer, altitude,
    // row, column) and day form (log, day of year, layer, row, column,
    // altitude). Thread-safe and allocation-free.
#define ORVAN_LANDUSE_LOOKUP(Name)                                                                      \
    double Name(DiagStream* log, int day, int month, int year, int layer, double altitude, int row,      \
                int column) const;                                                                    \
    double Name(DiagStream* log, int dayOfYear, int layer, int row, int column, double altitude) const;
    ORVAN_LANDUSE_LOOKUP(GetAlbedo)
    ORVAN_LANDUSE_LOOKUP(GetRsc)
    ORVAN_LANDUSE_LOOKUP(GetRsInterception)
    ORVAN_LANDUSE_LOOKUP(GetRsEvaporation)
    ORVAN_LANDUSE_LOOKUP(GetZ0)
    ORVAN_LANDUSE_LOOKUP(GetLAI)
    ORVAN_LANDUSE_LOOKUP(GetVCF)
    ORVAN_LANDUSE_LOOKUP(GetRootDepth)
    ORVAN_LANDUSE_LOOKUP(GetStemDiameter)
    ORVAN_LANDUSE_LOOKUP(GetResidueCoverage)
    ORVAN_LANDUSE_LOOKUP(InVegetationPeriod)
    ORVAN_LANDUSE_LOOKUP(IsVegetationPeriodEnd)
#undef ORVAN_LANDUSE_LOOKUP

    // "n-factor" by the unshifted fix points.
    double GetNFactor(DiagStream* log, int day, int month, int year) const;
    double GetNFactor(DiagStream* log, int dayOfYear) const;

    // Plain accessors.
    const std::string& GetName() const { return name; }
    int GetCode() const { return code; }
    double GetRootDist() const { return RootDist; }
    double GetHReduDry() const { return HReduDry; }
    double GetTReduWet() const { return TReduWet; }
    double GetLimitReduWet() const { return LimitReduWet; }
    double GetETPHamonFactor() const { return ETPHamonFactor; }
    double GetIntercepCap() const { return IntercepCap; }
    void GetSoilTillage(int& count, const int*& days) const
    {
        count = SoilTillageCount;
        days = SoilTillage.data();
    }
    int GetCultivation() const { return SR_cultivation; }
    double GetCropDistX() const { return SR_CropDistX; }
    double GetCropDistY() const { return SR_CropDistY; }
    double GetK_ST() const { return SR_K_ST; }
    double GetC_WR() const { return SR_C_WR; }
    void GetRoughCoeff1(double& c1, double& c2, double& c3) const
    {
        c1 = SR_rough_coeff1[1];
        c2 = SR_rough_coeff1[2];
        c3 = SR_rough_coeff1[3];
    }
    void GetRoughCoeff2(double& c1, double& c2, double& c3) const
    {
        c1 = SR_rough_coeff2[1];
        c2 = SR_rough_coeff2[2];
        c3 = SR_rough_coeff2[3];
    }
    double GetNfFreezing() const { return nf_freezing; }
    double GetNfThawing() const { return nf_thawing; }
    double GetArcVegInFactFull() const { return ArcVegInFactFull; }
    double GetArcVegInFactSome() const { return ArcVegInFactSome; }
    double GetArcVegInUDIceWdg() const { return ArcVegInUDIceWdg; }
    double GetArcVegBNratio() const { return ArcVegBNratio; }
    double GetArcVegSenesce() const { return ArcVegSenesce; }
    double GetArcVegRetran() const { return ArcVegRetran; }
    double GetArcVegFoliarProp() const { return ArcVegFoliarProp; }
    double GetArcVegPropN() const { return ArcVegPropN; }
    double GetArcVegAGProp() const { return ArcVegAGProp; }
    double GetArcVegMaxBio() const { return ArcVegMaxBio; }
    // Elements 1..7 (respectively 1..5) hold the values.
    const std::vector<double>& GetArcVegSeedMaxProb() const { return ArcVegSeedMaxProb; }
    const std::vector<double>& GetArcVegUptakeEfficiency() const { return ArcVegUptakeEfficiency; }

    // One brace entry (the gathered text from its first line); 29 on failure.
    // `entry` is its 1-based position in the section and `file` the file as
    // the messages name it ("control file basin.ctl.intern"), for the
    // messages of values outside their domains.
    void ReadEntry(DiagStream* log, std::string_view text, std::string_view methodName, int entry = 1,
                   std::string_view file = {});
    // One old-format line; variant 2 reads RootDist and HReduDry too.
    void ReadOldFormat(DiagStream* log, std::string_view line, int variant, int entry = 1,
                       std::string_view file = {});
    // The "JulDays" list of the cut text (throws ItemMissing, logs the
    // method-5 messages).
    void ReadJulDays(DiagStream* log, std::string_view cut);
    // The "SoilTillage" list of the cut text.
    void ReadSoilTillage(std::string_view cut);
    // Every number of the entry within its domain; otherwise 29 naming the
    // place, the key (with its list position) and the value.
    void CheckValues(DiagStream* log, const ValuePlace& place) const;
    // "[landuse_table], entry <entry>, land use <code>", for the messages.
    std::string Where(int entry) const;

private:
    // Where a lookup takes its values: by fix points or by the cell's stack.
    const PhenologyReferences* LayerReferences(int layer) const;
    double ByFixPoints(DiagStream* log, const std::vector<double>& values, int t, int layer, int row, int column,
                       double altitude) const;
    double ByStack(const std::vector<double>& values, int t, const PhenologyReferences& refs, int row,
                   int column) const;
    // Every lookup by fix points: a fix point out of the year (152) names
    // the cell in a second FATAL entry.
    double Lookup(DiagStream* log, const std::vector<double>& values, int t, int layer, int row, int column,
                  double altitude) const;
    [[noreturn]] void FixPointContext(DiagStream* log, int t, int layer, int row, int column, double altitude) const;
    // Method 5: whether the phase ending at level e of the cell's levels q
    // began at a forcing fix point that the forcing did not reach, set on
    // its latest day (it then runs by date, not by the forcing formula).
    bool PhaseBegunOnLatestDate(const double* q, int e) const;
    double Monthly(const std::vector<double>& values, int day, int month, int year) const;
    int StartDay(const PhenologyReferences* refs, int row, int column) const;
    double VegetationTest(DiagStream* log, bool endTest, int t, int layer, int row, int column,
                          double altitude) const;

    void ReadItems(DiagStream* log, std::string_view cut, int entry, std::string_view file);
    void ReadOldFormatTokens(DiagStream* log, std::string_view line, int variant, int entry, std::string_view file);
    // ReadItems' groups: the dynamic-phenology parameters and fix point, the
    // erosion (soil tillage and roughness) items, the ArcVeg items.
    void ReadDynamicPhenology(DiagStream* log, std::string_view cut);
    void ReadErosionItems(DiagStream* log, std::string_view cut);
    void ReadArcVegItems(std::string_view cut);
    // The fix-point days (see the head of this file); throws ItemMissing
    // after its own FATAL entry.
    void CheckJulDays(DiagStream* log, int entry, std::string_view file) const;
};

// Reads "[landuse_table]" from the open control file: count + 1 entries,
// entry 0 the header. The cap is the model's; fuzzing passes a lower one.
std::vector<LanduseTableEntry> ReadLanduseTableSection(DiagStream* log, ControlFile& file, int variant,
                                                       int maxEntries = TableEntryReader::kMaxTableEntries);
