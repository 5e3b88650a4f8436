// The land-use table the land-use tests share: 10 a "VariableDayCount"
// entry, 20 a "DynamicPhenology_2" entry without "DP2_Offset_1", 30 an
// old-format line of orvanvzo64 (with RootDist and HReduDry).
#pragma once

#include <string>

namespace landusetest {

inline const std::string kEntry10 =
    "10 grassland method VariableDayCount {\n"
    "  RootDist = 1.0; TReduWet = 0.95; LimitReduWet = 0.5; HReduDry = 3.45;\n"
    "  JulDays = 1 121 131 366;\n"
    "  Albedo = 0.25 0.25 0.2 0.2;\n"
    "  rsc = 80 80 60 60;\n"
    "  LAI = 1 1 2 2;\n"
    "  Z0 = 0.02 0.02 0.05 0.05;\n"
    "  VCF = 0.5 0.5 0.9 0.9;\n"
    "  RootDepth = 0.2 0.2 0.4 0.4;\n"
    "  AltDep = 0.025 0.025 -0.025 -0.025;\n"
    "}\n";

// Every key of the method; `without` is left out.
inline std::string Entry20(const std::string& without = "DP2_Offset_1")
{
    std::string items;
    for (const char* item : {"F* = 150", "DP1_t1_dorm = 5", "DP1_T_Bf = 4.5", "JDReset_TStart = 300",
                             "maxStartJDforDP1 = 160", "DP2_t0_dorm = 10", "DP2_t1_dorm = 20", "DP2_T_Bf = 5",
                             "DP2_T_Bc = 2", "DP2_Par_a = 0.5", "DP2_Par_b = 0.1", "DP2_Offset_1 = -2",
                             "DP2_Offset_2 = 10"}) {
        const std::string text = item;
        if (text.starts_with(without + " ")) continue;
        items += "  " + text + ";\n";
    }
    return "20 deciduous_forest method DynamicPhenology_2 {\n"
           "  RootDist = 1.2; TReduWet = 0.9; HReduDry = 4.0;\n"
           "  JulDays = 1 -1 30 366;\n" +
           items +
           "  Albedo = 0.15 0.15 0.15 0.15;\n"
           "  rsc = 70 70 50 50;\n"
           "  LAI = 0.5 0.5 5 5;\n"
           "  Z0 = 1 1 1 1;\n"
           "  VCF = 0.8 0.8 0.95 0.95;\n"
           "  RootDepth = 1 1 1 1;\n"
           "  AltDep = 0 0 0 0;\n"
           "}\n";
}

// Code name albedo, 12 monthly rsc, 4 JulDays, 4 LAI, 4 Z0, 4 VCF, 4
// RootDepth, then RootDist and HReduDry.
inline const std::string kEntry30Short =
    "30 arable 0.18 101 102 103 104 105 106 107 108 109 110 111 112 1 110 280 366 1 3 4 1 0.05 0.1 0.2 0.05 "
    "0.3 0.6 0.9 0.3 0.1 0.3 0.5 0.1";
inline const std::string kEntry30 = kEntry30Short + " 1.1 3.3\n";

inline std::string Table(const std::string& extra = "", int count = 3, const std::string& entry20 = Entry20(),
                         const std::string& entry30 = kEntry30)
{
    return "[landuse_table]\n" + std::to_string(count) + "   number of entries\n" + kEntry10 + entry20 + entry30 +
           extra;
}

}  // namespace landusetest
