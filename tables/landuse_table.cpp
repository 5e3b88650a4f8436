/*
 * Reads the land-use section of a control file into a table of entries, each parsed from a brace
 * block or from a one-line old format and then checked against value domains.
 * ReadLanduseTableSection picks the format from an entry's first line, hands the text to ReadEntry
 * or ReadOldFormat and calls CheckValues on the result. In both formats the day list is parsed and
 * checked before the lists that follow it, and in brace entries its length n sizes the
 * per-fix-point lists. Helpers log a specific message and throw ItemMissing, which the entry
 * reader turns into the general report for the entry; ItemRefused goes to RefuseItem with the
 * place of the value.
 */
#include "tables/landuse_table.h"

#include <array>
#include <string>
#include <type_traits>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tables/table_entry_reader.h"

using namespace TableEntryReader;

namespace {

// The order carries the numbering: index 0 becomes method 2 and index 4 becomes method 6.
// ReadEntry adds kVariableDayCount to the index and ReadDynamicPhenology subtracts 2 to get back
// to the name, so a name inserted in the middle would renumber those after it.
constexpr std::array<const char*, 5> kMethodNames = {"VariableDayCount", "DynamicPhenology_1", "DynamicPhenology_2",
                                                     "DynamicPhenology_3", "DynamicPhenology_4"};

// Method numbers of the brace entries.
constexpr int kVariableDayCount = 2;
constexpr int kDynamicPhenology1 = 3;
constexpr int kDynamicPhenology2 = 4;
constexpr int kDynamicPhenology3 = 5;
constexpr int kDynamicPhenology4 = 6;

constexpr double kMaxRootDepth = 100.0;     // [m]
constexpr double kMaxAltitudeShift = 366.0;  // [days per m]
constexpr double kMaxRootDist = 1e6;         // [-]

// Writes its own entry without ending the read; callers throw afterwards, so the general report
// follows this one in the log. With a null log nothing is written, and the caller's throw still
// takes place.
void OwnFatalEntry(DiagStream* log, const auto&... pieces)
{
    if (log == nullptr) return;
    *log << "FATAL: ";
    ((*log << pieces), ...);
    *log << kEndEntry;
}

// A required method parameter: its own message, then the entry's report.
template <typename T>
void ReadRequired(DiagStream* log, std::string_view cut, const char* key, int code, T& destination)
{
    // The key is looked for first so that the log names the parameter and the land use;
    // ItemMissing alone carries neither.
    if (!HasKey(cut, key)) {
        OwnFatalEntry(log, "parameter \"", key, "\" not found for land use ", code);
        throw ItemMissing{};
    }
    // The type of the destination selects the reader: an int takes an integer, every other type
    // goes to ReadNumber.
    if constexpr (std::is_same_v<T, int>) {
        ReadInteger(cut, key, destination);
    } else {
        ReadNumber(cut, key, destination);
    }
}

// T is deduced from both the destination and the fallback, so the two must have the same type: an
// int member needs 0, a double member 0.0.
template <typename T>
void ReadOptional(std::string_view cut, const char* key, T& destination, T fallback)
{
    // Assigned before the lookup, so an absent key yields the fallback whatever the member
    // initializer in the class says.
    destination = fallback;
    if (!HasKey(cut, key)) return;
    if constexpr (std::is_same_v<T, int>) {
        ReadInteger(cut, key, destination);
    } else {
        ReadNumber(cut, key, destination);
    }
}

void ReadOptionalList(std::string_view cut, const char* key, std::vector<double>& destination, int n,
                      double fallback)
{
    if (HasKey(cut, key)) {
        ReadList(cut, key, destination, n);
    } else {
        // Element 0 is filled as well, to keep the 1-based layout: n = 4 gives five equal
        // elements.
        destination.assign(static_cast<size_t>(n) + 1, fallback);
    }
}

// Days of an integer list: elements 1..count, element 0 = element count - 366.
std::vector<int> DayList(std::string_view value, int count, std::string_view key)
{
    // For "60 150 250 330" with count 4 the result is {-36, 60, 150, 250, 330}, since 330 - 366 =
    // -36. The count should be at least 1; both callers deal with an empty list before they come
    // here.
    const std::vector<int> numbers = ReadIntegers(value, count, key);
    std::vector<int> days(static_cast<size_t>(count) + 1, 0);
    for (int i = 1; i <= count; ++i) days[static_cast<size_t>(i)] = numbers[static_cast<size_t>(i - 1)];
    days[0] = days[static_cast<size_t>(count)] - 366;
    return days;
}

}  // namespace

std::string LanduseTableEntry::Where(int entry) const
{
    // Uses the code held at the time of the call. Until the code has been read from the text, that
    // is the position set by ReadLanduseTableSection.
    return std::string(kLanduseTableSection) + ", entry " + std::to_string(entry) + ", land use " + std::to_string(code);
}

void LanduseTableEntry::ReadEntry(DiagStream* log, std::string_view text, std::string_view methodName, int entry,
                                  std::string_view file)
{
    int methodIndex = -1;
    // Whole names are compared here, unlike the substring search in ReadLanduseTableSection; the
    // names differ, so at most one index matches.
    for (size_t i = 0; i < kMethodNames.size(); ++i) {
        if (methodName == kMethodNames[i]) methodIndex = static_cast<int>(i);
    }
    if (methodIndex < 0) fatal(log, err::kTableEntry, "landuse table method unknown ", text);
    method = kVariableDayCount + methodIndex;
    forcing = false;
    defaultStartDay = -1;

    // The items are looked up in the cut text, while the code and name below are taken from the
    // whole text.
    const std::string_view cut = CutAtBrace(text);
    try {
        // Comes before the items because the messages of ReadItems and of both handlers name the
        // land use by this code.
        if (!ReadCodeAndName(text, code, name)) throw ItemMissing{};
        ReadItems(log, cut, entry, file);
    } catch (const ItemMissing&) {
        fatal(log, err::kTableEntry, "landuse table code ", code, ": some values could not be read\n", cut);
    } catch (const ItemRefused& refused) {
        RefuseItem(log, err::kTableEntry, ValuePlace{file, Where(entry)}, refused);
    }
}

// The order of the calls matters: ReadJulDays sets n, ReadDynamicPhenology finds the marker among
// those days, CheckJulDays needs that marker, and the lists after it are read with length n.
void LanduseTableEntry::ReadItems(DiagStream* log, std::string_view cut, int entry, std::string_view file)
{
    ReadNumber(cut, "RootDist", RootDist);
    ReadNumber(cut, "TReduWet", TReduWet);
    // The default of eight ones and the mask 255 say the same thing, so text and mask must be
    // changed together.
    useInternalParameters = "11111111";
    internalParametersMask = 255;
    if (const auto value = FindValue(cut, "useInternalParameters")) {
        // Skips whatever stands before the first binary digit; a value without any 0 or 1 counts
        // as unreadable.
        const size_t first = value->find_first_of("01");
        if (first == std::string_view::npos) throw ItemMissing{};
        useInternalParameters.assign(value->substr(first));
        internalParametersMask = 0;
        // The leftmost character is the highest bit: "10000001" gives 128 + 1 = 129. A shorter
        // text leaves the low bits clear, so "11" gives 128 + 64 = 192, and characters after the
        // eighth do not affect the mask.
        for (size_t i = 0; i < 8 && i < useInternalParameters.size(); ++i) {
            if (useInternalParameters[i] == '1') internalParametersMask += 128 >> i;
        }
    }
    ReadOptional(cut, "LimitReduWet", LimitReduWet, 0.0);
    ReadOptional(cut, "ETPHamonFactor", ETPHamonFactor, 1.0);
    ReadNumber(cut, "HReduDry", HReduDry);
    ReadOptional(cut, "StartVegetationPeriodForBalance", StartVegetationPeriodForBalance, 0);
    ReadOptional(cut, "StopVegetationPeriodForBalance", StopVegetationPeriodForBalance, 0);
    // -1 stands for no day given: ReadLanduseTableSection takes over only values of at least 1
    // into the header entry. The next item follows the same rule.
    ReadOptional(cut, "JDVegetationResetForBalance", JDVegetationResetForBalance, -1);
    ReadOptional(cut, "JDVegetationWriteForBalance", JDVegetationWriteForBalance, -1);
    ReadOptional(cut, "IntercepCap", IntercepCap, -1.0);
    ReadOptional(cut, "StressFactorDynPhen", StressFactorDynPhen, 0.0);

    ReadJulDays(log, cut);

    ReadDynamicPhenology(log, cut);
    // Must follow ReadDynamicPhenology, since dynamicFixPointIndex decides which two values are
    // exempt from the check as dates.
    CheckJulDays(log, entry, file);

    // For the other methods the list is not filled; an empty list has no elements for CheckValues
    // to test.
    if (method == kDynamicPhenology3) ReadList(cut, "ForcingThreshold", ForcingThreshold, n);
    ReadList(cut, "Albedo", Albedo, n);
    ReadList(cut, "rsc", rsc, n);
    ReadList(cut, "LAI", LAI, n);
    ReadList(cut, "Z0", Z0, n);
    ReadList(cut, "VCF", VCF, n);
    ReadList(cut, "RootDepth", RootDepth, n);
    ReadList(cut, "AltDep", AltDep, n);
    // When absent, these lists still get n + 1 elements, so that they can be indexed by fix point
    // like the required ones.
    ReadOptionalList(cut, "rs_interception", rs_interception, n, 20.0);
    ReadOptionalList(cut, "rs_evaporation", rs_evaporation, n, 200.0);
    ReadErosionItems(log, cut);
    ReadOptionalList(cut, "n-factor", nFactor, n, -9999.9);
    ReadOptional(cut, "nf_freezing", nf_freezing, -9999.9);
    ReadOptional(cut, "nf_thawing", nf_thawing, -9999.9);
    ReadArcVegItems(cut);
}

// The parameters of the dynamic phenology methods 1, 2 and 4 and their
// fix point.
void LanduseTableEntry::ReadDynamicPhenology(DiagStream* log, std::string_view cut)
{
    const bool dynamic1to4 = method >= kDynamicPhenology1 && method <= kDynamicPhenology4;
    if (method == kDynamicPhenology1 || method == kDynamicPhenology2 || method == kDynamicPhenology4) {
        ReadRequired(log, cut, "F*", code, Fstar);
    }
    // DynamicPhenology_3 takes these four too, although it is left out of the F* parameter above
    // and of the marker search at the end.
    if (dynamic1to4) {
        ReadRequired(log, cut, "DP1_t1_dorm", code, DP1_t1_dorm);
        ReadRequired(log, cut, "DP1_T_Bf", code, DP1_T_Bf);
        ReadRequired(log, cut, "JDReset_TStart", code, JDReset_TStart);
        ReadRequired(log, cut, "maxStartJDforDP1", code, maxStartJDforDP1);
    }
    if (method == kDynamicPhenology2) {
        ReadRequired(log, cut, "DP2_t0_dorm", code, DP2_t0_dorm);
        ReadRequired(log, cut, "DP2_t1_dorm", code, DP2_t1_dorm);
        ReadRequired(log, cut, "DP2_T_Bf", code, DP2_T_Bf);
        ReadRequired(log, cut, "DP2_T_Bc", code, DP2_T_Bc);
        ReadRequired(log, cut, "DP2_Par_a", code, DP2_Par_a);
        ReadRequired(log, cut, "DP2_Par_b", code, DP2_Par_b);
        struct Offset {
            const char* key;
            double* destination;
            double fallback;
            const char* printed;
        };
        // The two offsets are the parameters of this method that may be absent: the default is
        // stored and an INFO entry tells the user. The printed text is kept beside the number so
        // that the message shows exactly "-3.4" or "12"; change both together.
        for (const Offset& o : {Offset{"DP2_Offset_1", &DP2_Offset_1, -3.4, "-3.4"},
                                Offset{"DP2_Offset_2", &DP2_Offset_2, 12.0, "12"}}) {
            if (HasKey(cut, o.key)) {
                ReadNumber(cut, o.key, *o.destination);
            } else {
                *o.destination = o.fallback;
                if (log != nullptr) {
                    *log << "INFO: parameter \"" << o.key << "\" not found for land use " << code
                         << "; Using default of " << o.printed << kEndEntry;
                }
            }
        }
    }
    if (method == kDynamicPhenology4) {
        ReadRequired(log, cut, "DP4_t0_dorm", code, DP4_t0_dorm);
        ReadRequired(log, cut, "DP4_t1_dorm", code, DP4_t1_dorm);
        ReadRequired(log, cut, "DP4_T0", code, DP4_T0);
        ReadRequired(log, cut, "DP4_T1", code, DP4_T1);
        ReadRequired(log, cut, "DP4_Par_a", code, DP4_Par_a);
        ReadRequired(log, cut, "DP4_Par_b", code, DP4_Par_b);
        ReadRequired(log, cut, "DP4_T_xylstop", code, DP4_T_xylstop);
        ReadRequired(log, cut, "DP4_t_xs1", code, DP4_t_xs1);
        ReadRequired(log, cut, "DP4_SPSLF", code, DP4_SPSLF);
    }

    // The dynamic fix point: the phenology moves the first negative day; the
    // last fix point is not examined.
    if (method == kDynamicPhenology1 || method == kDynamicPhenology2 || method == kDynamicPhenology4) {
        // Only the first negative day counts. In "60 -1 40 250 330" the index becomes 2, and the
        // 40 after it is then a number of days, not a date. The search ends at n - 1 because the
        // marker needs such a value behind it; with n = 1 nothing is searched and the entry is
        // refused.
        dynamicFixPointIndex = -1;
        for (int i = 1; i <= n - 1; ++i) {
            if (JulDays[static_cast<size_t>(i)] < 0) {
                dynamicFixPointIndex = i;
                break;
            }
        }
        if (dynamicFixPointIndex < 0) {
            // The method number less 2 is the index of its name: method 4 gives index 2,
            // "DynamicPhenology_2".
            OwnFatalEntry(log, "landuse table code ", code, ": method ", kMethodNames[static_cast<size_t>(method - 2)],
                          " needs a negative JulDays value before the last fix point");
            throw ItemMissing{};
        }
    }
}

// Soil tillage, cultivation and the roughness of the erosion model.
void LanduseTableEntry::ReadErosionItems(DiagStream* log, std::string_view cut)
{
    if (HasKey(cut, "SoilTillage")) {
        ReadSoilTillage(cut);
    } else {
        // Without tillage the count is 0 and the vector keeps one placeholder element;
        // GetSoilTillage hands out both, and the count tells that there are no days.
        SoilTillageCount = 0;
        SoilTillage.assign(1, -9999);
    }
    SR_cultivation = 3;
    if (const auto value = FindValue(cut, "SR_cultivation")) {
        // The order of the tests matters: "nonconserving" contains "conserving", so the longer
        // word has to be looked for first or it would be stored as 1. A value with none of the
        // three words is refused, whereas an absent key keeps 3.
        if (value->find("other") != std::string_view::npos) {
            SR_cultivation = 3;
        } else if (value->find("nonconserving") != std::string_view::npos) {
            SR_cultivation = 2;
        } else if (value->find("conserving") != std::string_view::npos) {
            SR_cultivation = 1;
        } else {
            OwnFatalEntry(log, "no valid value for parameter \"SR_cultivation\" for land use ", code);
            throw ItemMissing{};
        }
    }
    ReadOptional(cut, "SR_CropDistX", SR_CropDistX, 0.3);
    ReadOptional(cut, "SR_CropDistY", SR_CropDistY, 0.3);
    ReadOptional(cut, "SR_K_ST", SR_K_ST, 10.0);
    ReadOptional(cut, "SR_C_WR", SR_C_WR, 1.5);
    // Both lists have three coefficients whatever n is. The fallback has four elements because
    // GetRoughCoeff1 and GetRoughCoeff2 return elements 1 to 3; element 0 is filler.
    for (auto* coefficients : {&SR_rough_coeff1, &SR_rough_coeff2}) {
        const char* key = coefficients == &SR_rough_coeff1 ? "SR_rough_coeff1" : "SR_rough_coeff2";
        if (HasKey(cut, key)) {
            ReadList(cut, key, *coefficients, 3);
        } else {
            *coefficients = {0.0, 0.0198, 0.712, 0.142};
        }
    }
    // Unlike the coefficients above, these go by fix point and so depend on the n set by
    // ReadJulDays.
    ReadOptionalList(cut, "SR_StemDiameter", SR_StemDiameter, n, 0.01);
    ReadOptionalList(cut, "SR_ResidCovrg", SR_ResidCovrg, n, 0.01);
}

void LanduseTableEntry::ReadArcVegItems(std::string_view cut)
{
    ReadOptional(cut, "ArcVegInFactFull", ArcVegInFactFull, 1.0);
    ReadOptional(cut, "ArcVegInFactSome", ArcVegInFactSome, 1.0);
    ReadOptional(cut, "ArcVegInUDIceWdg", ArcVegInUDIceWdg, 1.0);
    ReadOptional(cut, "ArcVegBNratio", ArcVegBNratio, 1.0);
    ReadOptional(cut, "ArcVegSenesce", ArcVegSenesce, 1.0);
    ReadOptional(cut, "ArcVegRetran", ArcVegRetran, 1.0);
    ReadOptional(cut, "ArcVegFoliarProp", ArcVegFoliarProp, 1.0);
    ReadOptional(cut, "ArcVegPropN", ArcVegPropN, 1.0);
    ReadOptional(cut, "ArcVegAGProp", ArcVegAGProp, 1.0);
    ReadOptional(cut, "ArcVegMaxBio", ArcVegMaxBio, 1.0);
    // Eight elements for seven numbers: the loop shifts them by one, so the first number lands in
    // element 1 and element 0 stays 0. Without the key all elements are 0.
    ArcVegSeedMaxProb.assign(8, 0.0);
    if (const auto value = FindValue(cut, "ArcVegSeedMaxProb")) {
        const std::vector<double> numbers = ReadNumbers(*value, 7);
        for (size_t i = 0; i < 7; ++i) ArcVegSeedMaxProb[i + 1] = numbers[i];
    }
    // Five numbers go to elements 1 to 5; elements 0 and 6 stay 0.
    ArcVegUptakeEfficiency.assign(7, 0.0);
    if (const auto value = FindValue(cut, "ArcVegUptakeEfficiency")) {
        const std::vector<double> numbers = ReadNumbers(*value, 5);
        for (size_t i = 0; i < 5; ++i) ArcVegUptakeEfficiency[i + 1] = numbers[i];
    }
}

void LanduseTableEntry::ReadJulDays(DiagStream* log, std::string_view cut)
{
    const auto value = FindValue(cut, "JulDays");
    if (!value) throw ItemMissing{};
    // The length of this list defines the number of fix points; the other per-fix-point lists of
    // the entry are then read with the same n.
    n = CountTokens(*value);
    if (n < 1) throw ItemMissing{};
    JulDays = DayList(*value, n, "JulDays");
    workingDays = JulDays;
    // The days must span the whole year, from 1 to 366, which makes element 0 equal to 366 - 366 =
    // 0. A list with a single day cannot meet both conditions and is refused.
    if (method == kDynamicPhenology3) {
        if (JulDays[1] != 1) {
            OwnFatalEntry(log, "Error in Landuse Table (Code: ", code,
                          "): for Method DynamicPhenology_3 the first sample day (JulDay) must be 1 and not ",
                          JulDays[1]);
            throw ItemMissing{};
        }
        if (JulDays[static_cast<size_t>(n)] != 366) {
            OwnFatalEntry(log, "Error in Landuse Table (Code: ", code,
                          "): for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 and not ",
                          JulDays[static_cast<size_t>(n)]);
            throw ItemMissing{};
        }
    }
}

void LanduseTableEntry::CheckJulDays(DiagStream* log, int entry, std::string_view file) const
{
    const bool dynamic = method == kDynamicPhenology1 || method == kDynamicPhenology2 || method == kDynamicPhenology4;
    // The stored index is used just for the methods that search for a marker; with -1 both
    // exemptions in the loop are off, and a negative day is refused like any other day outside the
    // range.
    const int marker = dynamic ? dynamicFixPointIndex : -1;
    const auto day = [&](int i) { return JulDays[static_cast<size_t>(i)]; };
    // Logs the place, the full list and the problem, then throws, so the first problem found ends
    // the check. The callers turn the exception into the general report.
    const auto refuse = [&](const auto&... problem) {
        std::string values;
        for (int i = 1; i <= n; ++i) {
            values += ' ';
            values += std::to_string(day(i));
        }
        // Without a file name the message begins directly with the section, with no stray "error
        // in" or comma.
        const std::string_view prefix = file.empty() ? "" : "error in ";
        const std::string_view comma = file.empty() ? "" : ", ";
        OwnFatalEntry(log, prefix, file, comma, Where(entry), ": \"JulDays\"", values, ": ", problem...);
        throw ItemMissing{};
    };
    int previous = 0;  // the dated fix point before, 0 for none
    for (int i = 1; i <= n; ++i) {
        // The marker and the value after it leave previous unchanged, so dates are compared across
        // them: in "60 -1 40 250 330" the 250 is compared with the 60, not with the 40.
        if (marker > 0 && i == marker) continue;
        if (marker > 0 && i == marker + 1) {
            if (day(i) < 0) {
                refuse("fix point ", i, " holds the days after the dynamic start, ", day(i),
                       "; it must be 0 or more");
            }
            continue;
        }
        if (day(i) < 1 || day(i) > 366) refuse("fix point ", i, " is day ", day(i), ", outside 1..366");
        // Equal days pass. In "60 200 100 330" fix point 3 (day 100) is refused because it lies
        // before fix point 2 (day 200).
        if (previous > 0 && day(i) < day(previous)) {
            refuse("fix point ", i, " (day ", day(i), ") lies before fix point ", previous, " (day ", day(previous),
                   ")");
        }
        previous = i;
    }
}

void LanduseTableEntry::ReadSoilTillage(std::string_view cut)
{
    const auto value = FindValue(cut, "SoilTillage");
    if (!value) throw ItemMissing{};
    SoilTillageCount = CountTokens(*value);
    // A key with an empty value is treated like an absent key, and DayList is not called with a
    // count of 0.
    if (SoilTillageCount == 0) {
        SoilTillage.assign(1, -9999);
        return;
    }
    SoilTillage = DayList(*value, SoilTillageCount, "SoilTillage");
}

void LanduseTableEntry::ReadOldFormat(DiagStream* log, std::string_view line, int variant, int entry,
                                      std::string_view file)
{
    // Only refused items are handled here; the ItemMissing of the day check is caught inside
    // ReadOldFormatTokens, where the report for the whole line is at hand.
    try {
        ReadOldFormatTokens(log, line, variant, entry, file);
    } catch (const ItemRefused& refused) {
        RefuseItem(log, err::kTableEntry, ValuePlace{file, Where(entry)}, refused);
    }
}

void LanduseTableEntry::ReadOldFormatTokens(DiagStream* log, std::string_view line, int variant, int entry,
                                            std::string_view file)
{
    // The old format has no method or count in its text: it is fixed at method 1 with four fix
    // points, so the per-fix-point lists below have five elements.
    method = 1;
    n = 4;
    // Reads the code when called, not when defined, so a failure after the code token names the
    // land use from the line.
    const auto report = [&] {
        fatal(log, err::kTableEntry, "landuse table code ", code, ": some values could not be read\n", line);
    };
    OldFormatTokens tokens(line, report);
    // Takes the next four tokens and copies the last into element 0: 1 2 3 4 becomes {4, 1, 2, 3,
    // 4}.
    const auto fourValues = [&](std::vector<double>& values) {
        values.assign(5, 0.0);
        for (size_t i = 1; i <= 4; ++i) values[i] = tokens.Number();
        values[0] = values[4];
    };

    // The tokens are taken strictly from left to right, so the order of the statements from here
    // to the variant test is the file format; moving one would assign values to the wrong members.
    code = tokens.Integer("code");
    name = tokens.Word();
    // The line holds one albedo for the whole year, repeated for the four fix points and element
    // 0.
    const double albedo = tokens.Number();
    Albedo.assign(5, albedo);

    // Indexed by month, not by fix point, hence 14 elements: January to December in 1 to 12, with
    // the neighbouring December and January copied to the ends.
    rsc.assign(14, 0.0);
    for (size_t m = 1; m <= 12; ++m) rsc[m] = tokens.Number();
    rsc[0] = rsc[12];
    rsc[13] = rsc[1];
    // Copied after both ends are set, so that the evaporation resistances have the same
    // wrap-around elements.
    rs_evaporation = rsc;
    rs_interception.assign(14, 20.0);

    JulDays.assign(5, 0);
    for (size_t i = 1; i <= 4; ++i) JulDays[i] = tokens.Integer("JulDays");
    // The same layout as DayList builds: a last day of 330 puts -36 into element 0.
    JulDays[0] = JulDays[4] - 366;
    workingDays = JulDays;
    // The check has already logged which day is wrong; this adds the general report with the whole
    // line, before the remaining lists are read.
    try {
        CheckJulDays(log, entry, file);
    } catch (const ItemMissing&) {
        report();
    }
    fourValues(LAI);
    fourValues(Z0);
    fourValues(VCF);
    fourValues(RootDepth);
    // For other variants both members keep the values they had, 0.0 in a new entry.
    if (variant == 2) {
        RootDist = tokens.Number();
        HReduDry = tokens.Number();
    }
    TReduWet = 0.95;
    LimitReduWet = 0.0;
    // Days of shift per metre, element 0 again equal to element 4. A factor of 0.025 amounts to 10
    // days over 400 m.
    AltDep = {-0.025, 0.025, 0.025, -0.025, -0.025};

    // What a brace entry without these keys holds.
    ETPHamonFactor = 1.0;
    nf_freezing = -9999.9;
    nf_thawing = -9999.9;
    SR_StemDiameter.assign(5, 0.01);
    SR_ResidCovrg.assign(5, 0.01);
    nFactor.assign(5, -9999.9);
    SR_rough_coeff1 = {0.0, 0.0198, 0.712, 0.142};
    SR_rough_coeff2 = {0.0, 0.0198, 0.712, 0.142};
    SoilTillageCount = 0;
    SoilTillage.assign(1, -9999);
}

// Applies one table of rules to entries of both formats, whatever the method. Parameters the entry
// did not read are tested with their member initializers, so a new rule must accept the
// initializer or it would refuse entries that do not use the parameter.
void LanduseTableEntry::CheckValues(DiagStream* log, const ValuePlace& place) const
{
    // Fractions in [0, 1]; leaf area, resistances and root depth not below
    // 0, the roughness length too; what has no physical bound (temperatures,
    // fitted coefficients) finite. Bounds beyond physics where a huge value
    // overflows: a root depth of at most kMaxRootDepth (the storage of the
    // root zone grows with it), an altitude shift of at most a year per
    // metre (the shifted day is an int). The root distribution's weight
    // (1 + RootDist x) (1 - x) over the root zone (x in [0, 1]) must not turn
    // negative, so RootDist is at least -1; beyond kMaxRootDist the shape no
    // longer changes.
    struct ListRule {
        const char* key;
        const std::vector<double>* values;
        ValueDomain domain;
    };
    const ListRule lists[] = {
        {"Albedo", &Albedo, ValueDomain::Fraction()},
        {"rsc", &rsc, ValueDomain::NotNegative()},
        {"LAI", &LAI, ValueDomain::NotNegative()},
        {"Z0", &Z0, ValueDomain::NotNegative()},
        {"VCF", &VCF, ValueDomain::Fraction()},
        {"RootDepth", &RootDepth, ValueDomain::Between(0.0, kMaxRootDepth)},
        {"AltDep", &AltDep, ValueDomain::Between(-kMaxAltitudeShift, kMaxAltitudeShift)},
        {"ForcingThreshold", &ForcingThreshold, ValueDomain::Finite()},
        {"rs_interception", &rs_interception, ValueDomain::NotNegative()},
        {"rs_evaporation", &rs_evaporation, ValueDomain::NotNegative()},
        {"n-factor", &nFactor, ValueDomain::Finite()},
        {"SR_StemDiameter", &SR_StemDiameter, ValueDomain::NotNegative()},
        {"SR_ResidCovrg", &SR_ResidCovrg, ValueDomain::Fraction()},
        {"SR_rough_coeff1", &SR_rough_coeff1, ValueDomain::Finite()},
        {"SR_rough_coeff2", &SR_rough_coeff2, ValueDomain::Finite()},
        {"ArcVegSeedMaxProb", &ArcVegSeedMaxProb, ValueDomain::Finite()},
        {"ArcVegUptakeEfficiency", &ArcVegUptakeEfficiency, ValueDomain::Finite()},
    };
    // Lists are tested over their actual size rather than n, which suits the monthly lists and the
    // fixed-length coefficients; empty lists pass.
    for (const ListRule& rule : lists) {
        // Element 0 (and past the last, for the monthly rsc) copy others.
        for (size_t i = 1; i < rule.values->size(); ++i) {
            const double v = (*rule.values)[i];
            if (rule.domain.Contains(v)) continue;
            // Element 0 is not part of the input, so the index is also the position of the number
            // in the user's list.
            const std::string where = std::string(place.where) + ", value " + std::to_string(i) + " of the list";
            RefuseValue(log, err::kTableEntry, ValuePlace{place.file, where}, rule.key, NumberText(v),
                        DescribeDomain(rule.domain));
        }
    }
    struct ValueRule {
        const char* key;
        double value;
        ValueDomain domain;
    };
    const ValueRule values[] = {
        {"RootDist", RootDist, ValueDomain::Between(-1.0, kMaxRootDist)},
        {"HReduDry", HReduDry, ValueDomain::NotNegative()},
        {"TReduWet", TReduWet, ValueDomain::NotNegative()},
        {"LimitReduWet", LimitReduWet, ValueDomain::Fraction()},
        {"ETPHamonFactor", ETPHamonFactor, ValueDomain::NotNegative()},
        {"F*", Fstar, ValueDomain::Finite()},
        {"DP1_T_Bf", DP1_T_Bf, ValueDomain::Finite()},
        {"DP2_T_Bc", DP2_T_Bc, ValueDomain::Finite()},
        {"DP2_T_Bf", DP2_T_Bf, ValueDomain::Finite()},
        {"DP2_Par_a", DP2_Par_a, ValueDomain::Finite()},
        {"DP2_Par_b", DP2_Par_b, ValueDomain::Finite()},
        {"DP2_Offset_1", DP2_Offset_1, ValueDomain::Finite()},
        {"DP2_Offset_2", DP2_Offset_2, ValueDomain::Finite()},
        {"DP4_T0", DP4_T0, ValueDomain::Finite()},
        {"DP4_T1", DP4_T1, ValueDomain::Finite()},
        {"DP4_Par_a", DP4_Par_a, ValueDomain::Finite()},
        {"DP4_Par_b", DP4_Par_b, ValueDomain::Finite()},
        {"DP4_T_xylstop", DP4_T_xylstop, ValueDomain::Finite()},
        {"StressFactorDynPhen", StressFactorDynPhen, ValueDomain::Finite()},
        {"IntercepCap", IntercepCap, ValueDomain::Finite()},
        {"SR_CropDistX", SR_CropDistX, ValueDomain::NotNegative()},
        {"SR_CropDistY", SR_CropDistY, ValueDomain::NotNegative()},
        {"SR_K_ST", SR_K_ST, ValueDomain::NotNegative()},
        {"SR_C_WR", SR_C_WR, ValueDomain::NotNegative()},
        {"nf_freezing", nf_freezing, ValueDomain::Finite()},
        {"nf_thawing", nf_thawing, ValueDomain::Finite()},
        {"ArcVegInFactFull", ArcVegInFactFull, ValueDomain::Finite()},
        {"ArcVegInFactSome", ArcVegInFactSome, ValueDomain::Finite()},
        {"ArcVegInUDIceWdg", ArcVegInUDIceWdg, ValueDomain::Finite()},
        {"ArcVegBNratio", ArcVegBNratio, ValueDomain::Finite()},
        {"ArcVegSenesce", ArcVegSenesce, ValueDomain::Finite()},
        {"ArcVegRetran", ArcVegRetran, ValueDomain::Finite()},
        {"ArcVegFoliarProp", ArcVegFoliarProp, ValueDomain::Finite()},
        {"ArcVegPropN", ArcVegPropN, ValueDomain::Finite()},
        {"ArcVegAGProp", ArcVegAGProp, ValueDomain::Finite()},
        {"ArcVegMaxBio", ArcVegMaxBio, ValueDomain::Finite()},
    };
    // Single values need no list position, so the place of the entry is passed on unchanged.
    for (const ValueRule& rule : values) CheckedValue(log, err::kTableEntry, place, rule.key, rule.value, rule.domain);
}

std::vector<LanduseTableEntry> ReadLanduseTableSection(DiagStream* log, ControlFile& file, int variant,
                                                       int maxEntries)
{
    const std::string section = kLanduseTableSection;
    const int count = ReadEntryCount(log, file, section, maxEntries);
    // Entries are made as they are read: a file that ends early has not
    // built the whole table first.
    std::vector<LanduseTableEntry> table;
    table.reserve(static_cast<size_t>(count) + 1);
    // The header takes index 0 before any entry is read, so that table[j] is entry j of the
    // section.
    table.emplace_back().code = count;
    for (int j = 1; j <= count; ++j) {
        LanduseTableEntry& entry = table.emplace_back();
        // A provisional code: errors raised before the real code is read then name the entry's
        // position.
        entry.code = j;
        std::string text = ReadEntryLine(log, file, section, err::kTableEntry, j, count);
        const char* methodName = nullptr;
        // A brace entry needs the word "method", an opening brace and a known method name, all in
        // the first line. If one of them is missing, the line goes to the old-format reader.
        if (text.find("method") != std::string::npos && text.find('{') != std::string::npos) {
            for (const char* candidate : kMethodNames) {
                if (text.find(candidate) != std::string::npos) {
                    methodName = candidate;
                    break;
                }
            }
        }
        // Kept in a local for the whole iteration because the readers and the check receive views
        // of this text.
        const std::string fileText = file.ControlPlaceFile();
        if (methodName != nullptr) {
            // The text so far is the first line; the rest of the brace entry has to be gathered
            // before it can be parsed.
            GatherBraceEntry(log, file, section, err::kTableEntry, j, count, text);
            entry.ReadEntry(log, text, methodName, j, fileText);
        } else {
            entry.ReadOldFormat(log, text, variant, j, fileText);
        }
        // Where is called again after reading, so the place now shows the code from the file
        // instead of the position.
        entry.CheckValues(log, ValuePlace{fileText, entry.Where(j)});
    }
    // The values kept when no entry supplies a day, including a section with a count of 0.
    table[0].JDVegetationResetForBalance = 1;
    table[0].JDVegetationWriteForBalance = 365;
    // Runs backwards so that the lowest entry with a valid day writes last and wins: reset days
    // -1, 120 and 90 in entries 1 to 3 give 120. The two days are chosen independently and may
    // come from different entries. An old-format entry keeps the initializers 1 and 0, so it
    // supplies a reset day but no write day.
    for (int j = count; j >= 1; --j) {
        const LanduseTableEntry& entry = table[static_cast<size_t>(j)];
        if (entry.JDVegetationResetForBalance >= 1) table[0].JDVegetationResetForBalance = entry.JDVegetationResetForBalance;
        if (entry.JDVegetationWriteForBalance >= 1) table[0].JDVegetationWriteForBalance = entry.JDVegetationWriteForBalance;
    }
    return table;
}
