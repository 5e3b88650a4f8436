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
// a copy of element n; day arrays hold element n - 366 in element 0, so that
// the day lookups can wrap around the turn of the year. Old-format entries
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
// Errors thrown: 17 (section or entry count missing, count negative), 29
// (an entry that cannot be read, the file ending inside an entry).
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

    // One brace entry (the gathered text from its first line); 29 on failure.
    void ReadEntry(DiagStream* log, std::string_view text, std::string_view methodName);
    // One old-format line; variant 2 reads RootDist and HReduDry too.
    void ReadOldFormat(DiagStream* log, std::string_view line, int variant);
    // The "JulDays" list of the cut text (throws ItemMissing, logs the
    // method-5 messages).
    void ReadJulDays(DiagStream* log, std::string_view cut);
    // The "SoilTillage" list of the cut text.
    void ReadSoilTillage(std::string_view cut);

private:
    void ReadItems(DiagStream* log, std::string_view cut);
};

// Reads "[landuse_table]" from the open control file: count + 1 entries,
// entry 0 the header.
std::vector<LanduseTableEntry> ReadLanduseTableSection(DiagStream* log, ControlFile& file, int variant);
