/*
 * Turns the soil table of the control file into a 1-based vector of soil types, with a header as
 * entry 0. ReadSoilTableSection sends each entry down one of two paths: ReadEntry takes keyed
 * entries whose values are given per horizon and spread over its layers, ReadOldFormat takes
 * positional lines whose layers follow from one thickness and one reduction factor. On both paths
 * the layer count is settled before the per-layer arrays are sized, and theta_sat is checked
 * against theta_res before retention tables are built. In the keyed path ItemMissing and
 * ItemRefused carry failures up to ReadEntry, which makes the final report. Global psi_FC settings
 * are applied last, over the finished entries.
 */
#include "tables/soil_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tables/table_entry_reader.h"

using namespace TableEntryReader;

namespace {

// A FATAL entry that does not end the run by itself: the entry reader's
// general report follows it.
void OwnFatalEntry(DiagStream* log, const auto&... pieces)
{
    // Without a log just the message is lost; the callers still throw or report afterwards.
    if (log == nullptr) return;
    *log << "FATAL: ";
    ((*log << pieces), ...);
    *log << kEndEntry;
}

// "[soil_table], entry 2, soil type 20", for the messages.
std::string Where(const SoilEntryPlace& place, int code)
{
    return std::string(place.section) + ", entry " + std::to_string(place.entry) + ", soil type " +
           std::to_string(code);
}

// The same with the file before it: "error in control file basin.ctl.intern,
// [soil_table], entry 2, soil type 20".
std::string Head(const SoilEntryPlace& place, int code)
{
    return place.file.empty() ? Where(place, code) : "error in " + std::string(place.file) + ", " + Where(place, code);
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// The value of the last occurrence of `key`, by the same rules as the first.
std::string_view LastValue(std::string_view text, std::string_view key)
{
    // Starting the text at the last occurrence makes FindValue return that one. With "thickness =
    // 0.1; thickness = 0.2;" the value is 0.2.
    const size_t at = text.rfind(key);
    if (at == std::string_view::npos) throw ItemMissing{};
    const auto value = FindValue(text.substr(at), key);
    if (!value) throw ItemMissing{};
    return *value;
}

constexpr double kDefaultPsiFC = 200.0;          // [m]
// 1000 mm per m times 3600 s per hour: 36 mm/h divided by this is 1e-5 m/s.
constexpr double kMacroUnit = 3600000.0;         // per hour in mm to per second in m
constexpr double kLnKMinWithoutPositive = -27.631;
constexpr double kGrainSizeTolerance = 0.0001;
constexpr double kOldTopLayer = 0.05;            // [m] top layer of an old-format entry
constexpr double kMaxLayerThickness = 100.0;     // [m]
// Field capacity and the largest soil moisture of the TOPMODEL-style soil
// model, in percent of the volume.
constexpr ValueDomain kVolumePercent = ValueDomain::Between(0.0, 100.0);

}  // namespace

// ------------------------------------------------------------ item readers

namespace TableEntryReader {

void ReadGrainSizeDist(SoilTableEntry& entry, std::string_view text)
{
    const auto value = FindValue(text, "GrainSizeDist");
    if (!value) throw ItemMissing{};
    const std::vector<double> f = ReadNumbers(*value, 7);
    // CheckGrainSizes depends on this test: its comparisons for negative fractions and for the sum
    // are false for NaN and would let it through.
    for (const double fraction : f) CheckedItem("GrainSizeDist", fraction, ValueDomain::Finite());
    entry.sand = f[0];
    entry.silt = f[1];
    entry.clay = f[2];
    entry.stones1 = f[3];
    entry.stones2 = f[4];
    entry.stones3 = f[5];
    entry.stones4 = f[6];
}

// Works in two modes chosen by `count`. At 0 or below, the value is the list of layers per
// horizon: it sets horizons and horizonLayers, returns the total and leaves `destination` alone.
// With a positive count it takes one number per horizon and repeats it for that horizon's layers,
// so "layers" must be read before any other list. Layers "2, 3" with ksat "1e-5, 1e-6" fill
// elements 1 and 2 with 1e-5 and elements 3 to 5 with 1e-6.
int ReadLayerList(SoilTableEntry& entry, std::string_view text, std::string_view key,
                  std::vector<double>& destination, int& count)
{
    const std::string_view value = LastValue(text, key);
    if (count <= 0) {
        const int horizons = CountTokens(value);
        if (horizons < 1) throw ItemMissing{};
        const std::vector<int> perHorizon = ReadIntegers(value, horizons, "layers", ValueDomain::NotNegative());
        entry.horizons = horizons;
        entry.horizonLayers.assign(static_cast<size_t>(horizons) + 1, 0);
        // The sum stops at INT_MAX: the caller's layer cap refuses it.
        long long sum = 0;
        for (int h = 1; h <= horizons; ++h) {
            const int n = perHorizon[static_cast<size_t>(h - 1)];
            if (n < 0) throw ItemMissing{};
            entry.horizonLayers[static_cast<size_t>(h)] = n;
            sum = std::min<long long>(sum + n, INT_MAX);
        }
        // Single horizons may have 0 layers, but the soil needs at least one: ReadItems uses
        // thickness[1] without a further test.
        if (sum < 1) throw ItemMissing{};
        // Element 0 holds the total over the horizons; the counts per horizon start at 1.
        entry.horizonLayers[0] = static_cast<int>(sum);
        count = horizons;
        return static_cast<int>(sum);
    }

    size_t at = 0;
    double number = 0.0;
    bool anyNumber = false;
    int position = 0;
    for (int h = 1; h <= count; ++h) {
        while (at < value.size() && IsSeparator(value[at])) ++at;
        // When the list is shorter than the number of horizons, its last number is carried on:
        // "0.4, 0.3" for three horizons gives 0.4, 0.3, 0.3. A list without any number has nothing
        // to carry on and counts as missing. Numbers beyond the last horizon are not read.
        if (at < value.size()) {
            const size_t used = ParseValue(value.substr(at), number);
            if (used == 0) throw ItemMissing{};
            at += used;
            anyNumber = true;
        }
        if (!anyNumber) throw ItemMissing{};
        // A horizon of 0 layers has still used up its number, so the later numbers stay with their
        // horizons.
        const int layersOfHorizon = entry.horizonLayers[static_cast<size_t>(h)];
        for (int l = 0; l < layersOfHorizon; ++l) {
            ++position;
            // `destination` must already have one element per layer plus element 0; a shorter one
            // is refused here instead of being written past its end.
            if (static_cast<size_t>(position) >= destination.size()) throw ItemMissing{};
            destination[static_cast<size_t>(position)] = number;
        }
    }
    if (destination.size() > 1) destination[0] = destination[1];
    return position;
}

}  // namespace TableEntryReader

// ------------------------------------------------------------ brace entries

void SoilTableEntry::ReadEntry(DiagStream* log, std::string_view text, const SoilEntryPlace& place)
{
    // An entry can be sent here for its "{" or the word "method" alone, so the keyword is tested
    // again.
    if (text.find("MultipleHorizons") == std::string_view::npos) {
        fatal(log, err::kTableEntry, "soil table definition method unknown ", text);
    }
    // Code and name are read from the full text, the keyed items from the cut one.
    const std::string_view cut = CutAtBrace(text);
    try {
        if (!ReadCodeAndName(text, code, name)) throw ItemMissing{};
        ReadItems(log, cut, place);
    } catch (const ItemMissing&) {
        fatal(log, err::kTableEntry, "Soil table code ", code, ": some values could not be read\n", cut);
    } catch (const ItemRefused& refused) {
        RefuseItem(log, err::kTableEntry, ValuePlace{place.file, Where(place, code)}, refused);
    }
    // The saturation check comes first because building the tables divides by theta_sat -
    // theta_res. ApplyRecession changes ksat in place and must run once, after the values have
    // been read and checked.
    CheckSaturation(log, err::kTableEntry);
    krelSteps = kTableSteps;
    suctionSteps = kTableSteps;
    AllocateTables(true);
    ApplyRecession();
}

void SoilTableEntry::ReadItems(DiagStream* log, std::string_view cut, const SoilEntryPlace& place)
{
    // A count below 1 selects the mode of ReadLayerList that reads the horizons. `horizons` is
    // both its count argument and a member it sets; both writes store the same number.
    horizons = -1;
    std::vector<double> unused;
    int layersRead = 0;
    try {
        layersRead = ReadLayerList(*this, cut, "layers", unused, horizons);
    } catch (const ItemMissing&) {
        // Named by key and value: the count every later list depends on.
        std::string_view value = cut.find("layers") != std::string_view::npos ? LastValue(cut, "layers") : "";
        while (!value.empty() && IsSeparator(value.front())) value.remove_prefix(1);
        while (!value.empty() && IsSeparator(value.back())) value.remove_suffix(1);
        // The specific message goes out first, then the rethrow leads to the general report in
        // ReadEntry.
        OwnFatalEntry(log, Head(place, code), ": \"layers\" is \"", value,
                      "\"; it must give a whole number of 0 or more layers per horizon, at least 1 layer in all");
        throw;
    }
    // Tested before the arrays are sized, so that an excessive count, which can be as high as
    // INT_MAX, does not turn into an allocation.
    if (layersRead > place.maxLayers) {
        OwnFatalEntry(log, Head(place, code), ": \"layers\" gives ",
                      layersRead, " layers; at most ", place.maxLayers, " are allowed");
        throw ItemMissing{};
    }
    layers = layersRead;
    const size_t size = static_cast<size_t>(layers) + 1;
    // All arrays get their size before any list is read, because ReadLayerList refuses a
    // destination that is too short.
    for (std::vector<double>* array : {&thickness, &ksat, &theta_sat, &theta_res, &psi_FC, &Par_m, &Par_n, &alpha,
                                       &Par_tau, &k_recession, &DryHeatCapacity, &DryDensity, &DryThermalConduct}) {
        array->assign(size, 0.0);
    }
    // A per-layer key: its list when present, else `fallback` everywhere.
    // Every number is finite; `domain` narrows it where physics does.
    const auto perLayer = [&](const char* key, std::vector<double>& destination, double fallback,
                              const ValueDomain& domain = ValueDomain::Finite()) {
        // The result tells whether the key was present, which the caller cannot see from the
        // values when they equal the fallback. The fallback itself is not tested against `domain`.
        if (HasKey(cut, key)) {
            int count = horizons;
            ReadLayerList(*this, cut, key, destination, count);
            for (size_t k = 1; k < destination.size(); ++k) CheckedItem(key, destination[k], domain);
            return true;
        }
        destination.assign(size, fallback);
        return false;
    };
    const auto number = [&](const char* key, double& destination, double fallback,
                            const ValueDomain& domain = ValueDomain::Finite()) {
        // Set first, so that an absent key leaves the fallback in place. As with perLayer,
        // `domain` applies to numbers from the file, and the result tells whether there was one.
        destination = fallback;
        if (!HasKey(cut, key)) return false;
        ReadNumber(cut, key, destination);
        CheckedItem(key, destination, domain);
        return true;
    };

    // These six lists have no fallback: an absent key ends the entry as ItemMissing. Their ranges
    // are tested further on, in CheckLayerValues and CheckWaterValues.
    for (const auto& [key, destination] : {std::pair{"ksat", &ksat}, std::pair{"theta_sat", &theta_sat},
                                           std::pair{"theta_res", &theta_res}, std::pair{"alpha", &alpha},
                                           std::pair{"Par_n", &Par_n}, std::pair{"thickness", &thickness}}) {
        int count = horizons;
        ReadLayerList(*this, cut, key, *destination, count);
    }
    // Serves as the default of EvapMaxDepth. With a first layer of 0.1 m and a ThicknessScaling of
    // 2 the layer becomes 0.2 m thick, while the default depth stays 0.1 m.
    const double firstThickness = thickness[1];  // [m] as read, before scaling

    isArcVegType = number("isArcVegType", isArcVegTypeValue, 0.0) && isArcVegTypeValue != 0.0;
    number("EvapMaxDepth", EvapMaxDepth, firstThickness, ValueDomain::NotNegative());
    number("ThicknessScaling", ThicknessScaling, 1.0);
    if (ThicknessScaling != 1.0) {
        if (log != nullptr) {
            *log << "INFO: Soil layers for soil type " << code << " will be scaled by a factor of "
                 << ThicknessScaling << kEndEntry;
        }
        // Element 0 is scaled along with the layers, so it remains a copy of layer 1.
        for (double& t : thickness) t *= ThicknessScaling;
    }
    totalThickness = 0.0;
    // The sum starts at 1, as element 0 would count the first layer twice.
    for (int k = 1; k <= layers; ++k) totalThickness += thickness[static_cast<size_t>(k)];
    // Placed after the scaling, so that the limits hold for the thickness in use, and before Par_m
    // is derived, which needs Par_n above 1.
    CheckLayerValues(log, place);

    if (HasKey(cut, "GrainSizeDist")) {
        ReadGrainSizeDist(*this, cut);
        CheckGrainSizes(log, cut);
    }
    double* const suPar[] = {&SU_PAR00, &SU_PAR01, &SU_PAR02, &SU_PAR03, &SU_PAR04, &SU_PAR05,
                             &SU_PAR06, &SU_PAR07, &SU_PAR08, &SU_PAR09, &SU_PAR10};
    for (int i = 0; i <= 10; ++i) {
        char key[16];
        // The precision pads to two digits, so 7 gives "SU_PAR07" and 10 gives "SU_PAR10".
        std::snprintf(key, sizeof key, "SU_PAR%.02d", i);
        number(key, *suPar[i], 0.0);
    }
    // Remembered for ApplyGlobalPsiFC, which in mode 1 replaces psi_FC just in the types that did
    // not give it.
    psiFCDefaulted = !perLayer("psi_FC", psi_FC, kDefaultPsiFC, ValueDomain::NotNegative());
    perLayer("Par_tau", Par_tau, 0.5);
    perLayer("k_recession", k_recession, 1.0);
    number("PMacroThresh", PMacroThresh, 1000.0, ValueDomain::NotNegative());
    number("MacroCapacity", MacroCapacity, 0.0, ValueDomain::NotNegative());
    number("CapacityRedu", CapacityRedu, 1.0, ValueDomain::NotNegative());
    number("MacroDepth", MacroDepth, 1.0, ValueDomain::NotNegative());
    perLayer("DryHeatCapacity", DryHeatCapacity, -1.0);
    perLayer("DryDensity", DryDensity, -1.0);
    perLayer("DryThermalConduct", DryThermalConduct, -1.0);
    // Three cases: a given value above 0 yields its natural logarithm, about -20.72 for 1e-9; a
    // given value of 0 or below has no finite logarithm and takes the fixed substitute; an absent
    // key yields -20.
    if (number("KMinFrozenSoil", KMinFrozenSoil, -1.0)) {
        lnKMinFrozenSoil = KMinFrozenSoil > 0.0 ? std::log(KMinFrozenSoil) : kLnKMinWithoutPositive;
    } else {
        lnKMinFrozenSoil = -20.0;
    }
    // Converts the defaults as well as given values: the default threshold of 1000 mm/h becomes
    // about 2.78e-4 m/s. The domain checks above saw the numbers in the unit of the file.
    PMacroThresh /= kMacroUnit;
    MacroCapacity /= kMacroUnit;
    number("maxratio", maxratio, 1000.0);
    number("FCap", FCap, 25.0, kVolumePercent);
    number("mSB", mSB, 35.0, kVolumePercent);
    number("ksat_topmodel", ksat_topmodel, 1e-5, ValueDomain::NotNegative());
    number("suction", suction, 300.0, ValueDomain::NotNegative());
    // The factor turns percent into a volume fraction: the defaults 35 and 25 give 0.1.
    mSBminusFCap = (mSB - FCap) * 0.01;
    // A given Par_m must be above 0 because CheckWaterValues divides by it. Without the key it
    // follows from Par_n as 1 - 1/n, so a Par_n of 2 gives 0.5; element 0 is included, as Par_n[0]
    // copies layer 1.
    if (!perLayer("Par_m", Par_m, 0.0, ValueDomain::Between(0.0, 1.0).AndAbove(0.0))) {
        for (size_t k = 0; k < size; ++k) Par_m[k] = Par_n[k] == 0.0 ? 0.0 : 1.0 - 1.0 / Par_n[k];
    }
    number("MaxInterflowDepth", MaxInterflowDepth, 2.0, ValueDomain::NotNegative());
    // Comes last because the lower bound for Par_tau needs the final Par_m.
    CheckWaterValues(log, place);
}

void SoilTableEntry::CheckLayerValues(DiagStream* log, const SoilEntryPlace& place) const
{
    // Each bound as a test that NaN fails; element 0 copies layer 1. A
    // layer is at most kMaxLayerThickness thick: the column, and the
    // aquifer made from it, would otherwise grow beyond any store.
    struct Rule {
        const char* key;
        const std::vector<double>* values;
        double bound;
        // Decides whether a value equal to `bound` passes: a ksat of 0 does, a thickness of 0 does
        // not.
        bool boundAllowed;
        const char* expected;
        // Rules that leave this out have no upper limit beyond being finite.
        double upper = HUGE_VAL;
    };
    const Rule rules[] = {
        {"thickness", &thickness, 0.0, false, "above 0 and at most 100", kMaxLayerThickness},
        {"ksat", &ksat, 0.0, true, "0 or above"},
        {"alpha", &alpha, 0.0, false, "above 0"},
        {"Par_n", &Par_n, 1.0, false, "above 1"},
    };
    for (const Rule& rule : rules) {
        for (int k = 1; k <= layers; ++k) {
            const double v = (*rule.values)[static_cast<size_t>(k)];
            const bool valid =
                std::isfinite(v) && (v > rule.bound || (rule.boundAllowed && v == rule.bound)) && v <= rule.upper;
            if (valid) continue;
            // Comparing addresses identifies the thickness rule. The message then names the
            // scaling, since the number shown differs from the one in the file.
            const bool scaled = rule.values == &thickness && ThicknessScaling != 1.0;
            if (scaled) {
                OwnFatalEntry(log, Head(place, code), ": \"", rule.key,
                              "\" in layer ", k, " is ", v, " after ThicknessScaling ", ThicknessScaling,
                              "; it must be finite and ", rule.expected);
            } else {
                OwnFatalEntry(log, Head(place, code), ": \"", rule.key,
                              "\" in layer ", k, " is ", v, "; it must be finite and ", rule.expected);
            }
            throw ItemMissing{};
        }
    }
}

void SoilTableEntry::CheckWaterValues(DiagStream* log, const SoilEntryPlace& place) const
{
    // Each test is written so that NaN fails it. A recession factor of 0
    // leaves no conductivity below the first layer, a maxratio of 0 none
    // between layers; theta is a volume fraction (CheckSaturation then
    // orders the pair).
    const auto refuse = [&](const char* key, int layer, double value, const std::string& expected) {
        // Layer 0 marks an item that has one value for the whole soil type, so the message leaves
        // the layer out.
        if (layer > 0) {
            OwnFatalEntry(log, Head(place, code), ": \"", key,
                          "\" in layer ", layer, " is ", value, "; it must be finite and ", expected);
        } else {
            OwnFatalEntry(log, Head(place, code), ": \"", key, "\" is ",
                          value, "; it must be finite and ", expected);
        }
        throw ItemMissing{};
    };
    if (!(std::isfinite(maxratio) && maxratio > 0.0)) refuse("maxratio", 0, maxratio, "above 0");
    for (int k = 1; k <= layers; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (!(std::isfinite(k_recession[i]) && k_recession[i] > 0.0)) {
            refuse("k_recession", k, k_recession[i], "above 0");
        }
        if (!(theta_res[i] >= 0.0 && theta_res[i] < 1.0)) refuse("theta_res", k, theta_res[i], "in 0..1");
        if (!(theta_sat[i] > 0.0 && theta_sat[i] <= 1.0)) refuse("theta_sat", k, theta_sat[i], "in 0..1");
        // The conductivity Se^tau (1 - (1 - Se^(1/m))^m)^2 falls like
        // Se^(tau + 2/m) as the soil dries: below -2/m it would grow without
        // bound instead.
        const double lowestTau = -2.0 / Par_m[i];
        if (!(Par_tau[i] >= lowestTau)) {
            refuse("Par_tau", k, Par_tau[i], "not below -2/m (" + NumberText(lowestTau) + ")");
        }
    }
}

void SoilTableEntry::CheckGrainSizes(DiagStream* log, std::string_view cut) const
{
    // The first test that fails gives the message. The sum may be off by the tolerance: 0.99995
    // passes, 0.9995 is refused.
    const char* message = nullptr;
    if (!(sand > 0.0)) {
        message = "Grainsize distribution: fraction of sand must be > 0 \nsoil type: ";
    } else if (silt < 0.0 || clay < 0.0 || stones1 < 0.0 || stones2 < 0.0 || stones3 < 0.0 || stones4 < 0.0) {
        message = "Grainsize distribution: all grain size fractions must be >= 0 (sand must be >0)\nsoil type: ";
    } else if (std::fabs(sand + silt + clay + stones1 + stones2 + stones3 + stones4 - 1.0) > kGrainSizeTolerance) {
        message = "Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be 1.0\n soil type: ";
    }
    if (message == nullptr) return;
    OwnFatalEntry(log, message, code, "\n", cut);
    throw ItemMissing{};
}

// Used by both formats, each with its own error code. Equal values fail as well as reversed ones,
// since their difference of 0 could not be divided by.
void SoilTableEntry::CheckSaturation(DiagStream* log, int errorCode) const
{
    // The tables and the relative saturation divide by theta_sat - theta_res.
    for (int k = 1; k <= layers; ++k) {
        const size_t i = static_cast<size_t>(k);
        if (!(theta_sat[i] > theta_res[i])) {
            fatal(log, errorCode, "soil type ", code, ": theta_sat (", theta_sat[i], ") must be above theta_res (",
                  theta_res[i], ") in layer ", k);
        }
    }
}

// Gives every table one row per layer plus row 0. The three freezing tables get full rows of
// zeros, while the krel and suction rows start empty and are left to BuildRetentionTables. That
// runs for row 0 too, so element 0 of the parameter arrays must hold usable values before this
// call.
void SoilTableEntry::AllocateTables(bool buildRetention)
{
    const size_t rows = static_cast<size_t>(layers) + 1;
    krelTheta.assign(rows, {});
    krelValue.assign(rows, {});
    suctionTheta.assign(rows, {});
    suctionValue.assign(rows, {});
    const std::vector<double> freezingRow(static_cast<size_t>(freezingSteps) + 1, 0.0);
    liquidTable.assign(rows, freezingRow);
    liquidSlopeTable.assign(rows, freezingRow);
    freezingShiftTable.assign(rows, freezingRow);
    if (!buildRetention) return;
    for (int k = 0; k <= layers; ++k) BuildRetentionTables(k);
}

// Multiplies each ksat by k_recession to the power d, the depth of the layer's middle below the
// top of its horizon. Two layers of 0.2 m with a factor of 0.5 have d = 0.1 and 0.3, which leaves
// about 0.933 and 0.812 of their ksat. Since d restarts in every horizon, a deeper horizon begins
// again near its own ksat.
void SoilTableEntry::ApplyRecession()
{
    int k = 0;
    double z = 0.0;                  // [m] middle of layer k below the surface
    double previousThickness = 0.0;  // [m]
    for (int h = 1; h <= horizons; ++h) {
        double d = 0.0;  // [m] middle of layer k below the top of its horizon
        double previousInHorizon = 0.0;
        for (int l = 0; l < horizonLayers[static_cast<size_t>(h)]; ++l) {
            ++k;
            const size_t i = static_cast<size_t>(k);
            const double t = thickness[i];
            // Going from middle to middle adds half of the layer above and half of this one. For
            // the first layer the previous thickness is 0, which leaves half its own.
            z += previousThickness / 2.0 + t / 2.0;
            d += previousInHorizon / 2.0 + t / 2.0;
            previousThickness = t;
            previousInHorizon = t;
            // Depth only grows from layer to layer, so the first middle below the limit ends the
            // work for all deeper layers too; they keep their ksat as read.
            if (z > MaxInterflowDepth) return;
            ksat[i] *= std::pow(k_recession[i], d);
        }
    }
}

void SoilTableEntry::ApplyGlobalPsiFC(int mode, double value)
{
    // Mode 0 overrides psi_FC in every type, mode 1 just where it was defaulted; other modes
    // change nothing.
    if (mode == 0 || (mode == 1 && psiFCDefaulted)) {
        for (double& psi : psi_FC) psi = value;
    }
}

// ------------------------------------------------------------ old format

void SoilTableEntry::ReadOldFormat(DiagStream* log, std::string_view line, int variant, const SoilEntryPlace& place)
{
    try {
        ReadOldFormatTokens(log, line, variant, place);
    } catch (const ItemRefused& refused) {
        RefuseItem(log, err::kSoilTableMismatch, ValuePlace{place.file, Where(place, code)}, refused);
    }
}

void SoilTableEntry::ReadOldFormatTokens(DiagStream* log, std::string_view line, int variant,
                                         const SoilEntryPlace& place)
{
    // Later statements rely on this not returning: a negative `layers`, for instance, must not
    // reach the array sizes.
    const auto report = [&] {
        fatal(log, err::kSoilTableMismatch, "soil table code ", code, ": some values could not be read\n", line);
    };
    // A value that no soil allows: its own entry, then the report. The
    // tests are written so that NaN fails them.
    const auto require = [&](bool valid, const char* key, double value, const char* expected) {
        if (valid && std::isfinite(value)) return;
        OwnFatalEntry(log, Head(place, code), ": \"", key, "\" is ",
                      value, "; it must be finite and ", expected);
        report();
    };
    // The tokens have no keys, so the order of the reads below is the file format. Moving, adding
    // or dropping one shifts the meaning of all that follow.
    OldFormatTokens tokens(line, report);

    code = tokens.Integer("code");
    name = tokens.Word();
    FCap = tokens.Number();
    mSB = tokens.Number();
    ksat_topmodel = tokens.Number();
    suction = tokens.Number();
    mSBminusFCap = (mSB - FCap) * 0.01;
    require(FCap >= 0.0 && FCap <= 100.0, "FCap", FCap, "in 0..100");
    require(mSB >= 0.0 && mSB <= 100.0, "mSB", mSB, "in 0..100");
    require(ksat_topmodel >= 0.0, "ksat_topmodel", ksat_topmodel, "0 or above");
    // The suction is the soil model's to check (it names its cell and code).

    // What a MultipleHorizons entry without the keys holds.
    psiFCDefaulted = true;
    isArcVegTypeValue = 0.0;
    isArcVegType = false;
    MaxInterflowDepth = 2.0;
    ThicknessScaling = 1.0;
    for (double* p : {&SU_PAR00, &SU_PAR01, &SU_PAR02, &SU_PAR03, &SU_PAR04, &SU_PAR05, &SU_PAR06, &SU_PAR07,
                      &SU_PAR08, &SU_PAR09, &SU_PAR10}) {
        *p = 0.0;
    }
    // Needs the final `layers`, so each branch calls it after setting that.
    const auto perLayerDefaults = [&] {
        const size_t size = static_cast<size_t>(layers) + 1;
        psi_FC.assign(size, kDefaultPsiFC);
        k_recession.assign(size, 1.0);
        DryHeatCapacity.assign(size, -1.0);
        DryDensity.assign(size, -1.0);
        DryThermalConduct.assign(size, -1.0);
        horizons = 1;
        // One horizon holds all layers: element 0 is the total, element 1 the count of horizon 1.
        horizonLayers = {layers, layers};
    };

    // Variants other than 2 use the line just up to the suction. The soil then has 0 layers, the
    // arrays keep element 0 alone, and no retention tables are built.
    if (variant != 2) {
        layers = 0;
        for (std::vector<double>* array : {&thickness, &ksat, &theta_sat, &theta_res, &Par_m, &Par_n, &alpha,
                                           &Par_tau}) {
            array->assign(1, 0.0);
        }
        perLayerDefaults();
        totalThickness = 0.0;
        return;
    }

    oldMethod = tokens.Integer("method");
    if (oldMethod != 1) {
        OwnFatalEntry(log, "error reading soil parameters for soil type ", code,
                      ": only old method 1 (van-Genuchten Parameter) is supported in Orvan newer than 6.4.\n",
                      "Use the new soil type table format instead.");
        report();
    }
    const double thetaSat = tokens.Number();
    const double thetaRes = tokens.Number();
    const double alphaValue = tokens.Number();
    const double n = tokens.Number();
    layers = tokens.Integer("layers");
    const double D = tokens.Number();  // [m] thickness of the layers below the top two
    maxratio = tokens.Number();
    kReduction = tokens.Number();
    // A negative base with a fractional exponent would make pow in SetOldFormatLayers return NaN.
    require(kReduction >= 0.0, "kReduction", kReduction, "0 or above");
    if (layers < 0) report();
    if (layers > place.maxLayers) {
        OwnFatalEntry(log, Head(place, code), ": \"layers\" gives ",
                      layers, " layers; at most ", place.maxLayers, " are allowed");
        report();
    }
    require(alphaValue > 0.0, "alpha", alphaValue, "above 0");
    // Keeps Par_m = 1 - 1/n above 0.
    require(n > 1.0, "n", n, "above 1");
    require(maxratio > 0.0, "maxratio", maxratio, "above 0");
    require(thetaRes >= 0.0 && thetaRes < 1.0, "theta_res", thetaRes, "in 0..1");
    require(thetaSat > 0.0 && thetaSat <= 1.0, "theta_sat", thetaSat, "in 0..1");

    const size_t size = static_cast<size_t>(layers) + 1;
    theta_sat.assign(size, thetaSat);
    theta_res.assign(size, thetaRes);
    alpha.assign(size, alphaValue);
    Par_n.assign(size, n);
    Par_m.assign(size, 1.0 - 1.0 / n);
    Par_tau.assign(size, 0.5);
    thickness.assign(size, 0.0);
    ksat.assign(size, 0.0);
    perLayerDefaults();
    CheckSaturation(log, err::kSoilTableMismatch);

    krelSteps = kTableSteps;
    suctionSteps = kTableSteps;
    // thickness and ksat are still 0 here and are filled by SetOldFormatLayers afterwards, so
    // building the tables cannot draw on them.
    AllocateTables(true);

    // Must come before the next test, as NaN < 0.1 is false and would pass it.
    if (!std::isfinite(D)) require(false, "D", D, "0.1 or above");
    // The limit is twice kOldTopLayer, so layer 2, which gets D - 0.05, is not thinner than the
    // top layer.
    if (D < 0.1) {
        OwnFatalEntry(log, "\nerror soil type ", code, ":\nthickness of single layers (here ", D,
                      " m)\nhas to be at minimum twice as thick as the\nthickness of the top layer (here ",
                      kOldTopLayer, " m)");
        report();
    }
    SetOldFormatLayers(D);
}

// Layers 1 and 2 share the first D metres and every further layer is D thick: D = 0.5 with four
// layers gives 0.05, 0.45, 0.5 and 0.5, in total 1.5 m. ksat falls as kReduction to the power of a
// depth in metres. Unlike in the keyed format, thickness[0] holds D, not a copy of layer 1.
void SoilTableEntry::SetOldFormatLayers(double D)
{
    thickness[0] = D;
    if (layers >= 1) thickness[1] = kOldTopLayer;
    if (layers >= 2) thickness[2] = D - kOldTopLayer;
    for (int k = 3; k <= layers; ++k) thickness[static_cast<size_t>(k)] = D;

    // 0.025 is half of kOldTopLayer, the middle of the top layer.
    if (layers >= 1) ksat[1] = ksat_topmodel * std::pow(kReduction, 0.025);
    // As thickness[2] is D - 0.05, the exponent works out to D / 2, or 0.25 for D = 0.5.
    if (layers >= 2) ksat[2] = ksat_topmodel * std::pow(kReduction, 0.5 * (thickness[2] - kOldTopLayer) + kOldTopLayer);
    for (int k = 3; k <= layers; ++k) {
        const double exponent = (k - 1.5) * D;
        const size_t i = static_cast<size_t>(k);
        // The exponent is the depth of the layer's middle: for D = 0.5 it is 0.75 in layer 3 and
        // 1.75 in layer 5. Layer 6 would have 2.25, beyond the limit of 2, and so takes the ksat
        // of layer 5, as do the layers below it.
        ksat[i] = exponent <= 2.0 ? ksat_topmodel * std::pow(kReduction, exponent) : ksat[i - 1];
    }
    if (layers >= 1) ksat[0] = ksat[1];
    totalThickness = 0.0;
    for (int k = 1; k <= layers; ++k) totalThickness += thickness[static_cast<size_t>(k)];
}

// ------------------------------------------------------------ the section

namespace {

// One line of "[GlobalSoilParameters]" that must hold `key`: the text
// after its "=" up to its ";".
std::string GlobalLine(DiagStream* log, ControlFile& file, const char* key)
{
    std::string line;
    // Each call consumes the next line, so the keys must stand in the file in the order in which
    // they are asked for.
    if (!file.ReadFullLine(line) || line.find(key) == std::string::npos) {
        ControlFileError(log, kGlobalSoilParametersSection, std::string(key) + " ");
    }
    const auto value = FindValue(line, key);
    return value ? std::string(*value) : std::string();
}

void ReadGlobalSoilParameters(DiagStream* log, ControlFile& file, std::vector<SoilTableEntry>& table)
{
    if (!file.SeekSection(log, kGlobalSoilParametersSection, SectionLookup::Optional)) return;
    // Text that is no number gives 0; a number must be a suction (not below
    // 0) and a whole mode, named with the file otherwise.
    const std::string fileText = file.ControlPlaceFile();
    const ValuePlace place{fileText, kGlobalSoilParametersSection};
    double value = 0.0;
    if (ParseValue(GlobalLine(log, file, "psi_FC_global"), value) == 0) value = 0.0;
    CheckedValue(log, err::kControlValue, place, "psi_FC_global", value, ValueDomain::NotNegative());
    double modeValue = 0.0;
    // An unreadable mode becomes 0, and mode 0 replaces psi_FC in all soil types.
    if (ParseValue(GlobalLine(log, file, "usePsiFCglobalForUnassignedOnly"), modeValue) == 0) modeValue = 0.0;
    const int mode = CheckedWhole<int>(log, err::kControlValue, place, "usePsiFCglobalForUnassignedOnly", modeValue,
                                       ValueDomain::WholeNumber());
    for (size_t i = 1; i < table.size(); ++i) table[i].ApplyGlobalPsiFC(mode, value);
}

}  // namespace

std::vector<SoilTableEntry> ReadSoilTableSection(DiagStream* log, ControlFile& file, int variant, int maxLayers,
                                                 int maxEntries)
{
    const std::string section = kSoilTableSection;
    const int count = ReadEntryCount(log, file, section, maxEntries);
    std::vector<SoilTableEntry> table;
    table.reserve(static_cast<size_t>(count) + 1);
    // The header takes index 0, so soil type i of the file stands at index i.
    table.emplace_back(count);
    const std::string fileText = file.ControlPlaceFile();
    for (int i = 1; i <= count; ++i) {
        SoilTableEntry& entry = table.emplace_back(i);
        std::string text = ReadEntryLine(log, file, section, err::kTableEntry, i, count);
        // Decided on the first line alone, before the rest of a brace entry is gathered. A line
        // with none of the three marks is read as old format.
        const bool braceEntry = text.find("MultipleHorizons") != std::string::npos ||
                                text.find("method") != std::string::npos || text.find('{') != std::string::npos;
        const SoilEntryPlace place{section, i, maxLayers, fileText};
        if (braceEntry) {
            GatherBraceEntry(log, file, section, err::kTableEntry, i, count, text);
            entry.ReadEntry(log, text, place);
        } else {
            entry.ReadOldFormat(log, text, variant, place);
        }
        if (i >= 2) {
            const SoilTableEntry& previous = table[static_cast<size_t>(i - 1)];
            // Comparing neighbours is enough to make the layer count equal in the whole table,
            // because a mismatch ends the reading.
            if (entry.layers != previous.layers) {
                fatal(log, err::kSoilTableMismatch,
                      "the numbers of soil layers has to be equal for all soil types\n(here: soil type ", entry.code,
                      ": ", entry.layers, " layers, but soil type ", previous.code, ": ", previous.layers,
                      " layers)\n\n");
            }
        }
    }
    // Has to follow the loop: seeking another section leaves the place where the entries are read,
    // and psiFCDefaulted must be settled for every type.
    ReadGlobalSoilParameters(log, file, table);
    return table;
}
