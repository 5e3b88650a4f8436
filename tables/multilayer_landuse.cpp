/*
 * Reads the optional list of multilayer land-use types from the control file into a 1-based table
 * whose entry 0 carries the number of types. For each type ReadMultilayerLanduseSection gathers
 * the entry's text, has ReadEntry parse it, then compares its ArcVeg counts with its own layers
 * and with the type before it. This chain of neighbour checks makes the layer count equal
 * throughout the table, which is why VegetationLayerCount can take it from entry 1. A refused item
 * travels as ItemRefused up to ReadEntry, which adds the place for the report.
 */
#include "tables/multilayer_landuse.h"

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tables/table_entry_reader.h"

using namespace TableEntryReader;

namespace {

// Pieces of a value between ",", ";" and blanks (as every other list of the
// tables is written), empty pieces left out.
template <typename T, typename Parse>
std::vector<T> SplitList(std::string_view value, Parse parse)
{
    // Slot 0 is held for the count and filled in at the end, so a value without numbers still
    // gives a list of one element, 0. "20, 10" gives {2, 20, 10}.
    std::vector<T> numbers{T{}};
    size_t at = 0;
    // After a trailing separator `at` equals value.size(); substr accepts that position and gives
    // an empty piece, which is skipped.
    while (at <= value.size()) {
        const size_t end = value.find_first_of(",; \t\r\n", at);
        const std::string_view piece = value.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        T number{};
        if (!piece.empty() && parse(piece, number) > 0) numbers.push_back(number);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    numbers[0] = static_cast<T>(numbers.size() - 1);
    return numbers;
}

// An optional ArcVeg list: the values and their count, or nothing.
void ReadOptionalList(std::string_view text, std::string_view key, std::vector<double>& list, int& count)
{
    const auto value = FindValue(text, key);
    // Without the key both outputs keep what they held. A key whose value has no number gives the
    // list {0} instead, which is not empty, and CheckOwnLists relies on that difference.
    if (!value) return;
    list = SplitNumberList(*value);
    for (size_t i = 1; i < list.size(); ++i) CheckedItem(key, list[i], ValueDomain::Finite());
    count = static_cast<int>(list.size()) - 1;
}

// Text that is no number reads 0; a number must lie in `domain`.
double OptionalNumber(std::string_view text, std::string_view key, double otherwise, const ValueDomain& domain)
{
    const auto value = FindValue(text, key);
    if (!value) return otherwise;
    double number = 0.0;
    return ParseValue(*value, number) > 0 ? CheckedItem(key, number, domain) : 0.0;
}

}  // namespace

std::vector<int> SplitIntegerList(std::string_view value)
{
    return SplitList<int>(value, [](std::string_view t, int& v) { return ParseInteger(t, v); });
}

std::vector<double> SplitNumberList(std::string_view value)
{
    return SplitList<double>(value, [](std::string_view t, double& v) { return ParseValue(t, v); });
}

void MultilayerLanduseEntry::ReadEntry(DiagStream* log, std::string_view text, int entry, std::string_view file)
{
    try {
        ReadItems(log, text);
    } catch (const ItemRefused& refused) {
        // The checked lists and numbers are read after `code` is set, so a refusal among them is
        // reported with the code from the file, not with the preset entry number.
        const std::string where =
            std::string(kMultilayerLanduseSection) + ", entry " + std::to_string(entry) + ", code " + std::to_string(code);
        RefuseItem(log, err::kMultilayerEntry, ValuePlace{file, where}, refused);
    }
}

void MultilayerLanduseEntry::ReadItems(DiagStream* log, std::string_view text)
{
    // The callers below rely on this not returning: `*layers` is used right after its test.
    const auto unreadable = [&] {
        fatal(log, err::kMultilayerEntry, "multilayer_landuse_table code ", code,
              ": some parameters could not be read\n", text);
    };
    // Locals keep the preset `code` unchanged until the reading has succeeded, so the failure
    // message can still name the entry.
    int readCode = 0;
    std::string readName;
    if (!ReadCodeAndName(text, readCode, readName)) unreadable();
    code = readCode;
    codeAsRead = readCode;
    name = readName;

    // Without a layer code the model would have no vegetation layer.
    const auto layers = FindValue(text, "Landuse_Layers");
    if (!layers) unreadable();
    // Element 0 exists even when no piece was a number, so the count can be read before it is
    // tested.
    layerCodes = SplitIntegerList(*layers);
    layerCount = layerCodes[0];
    if (layerCount < 1) unreadable();
    layerCodesAsRead = layerCodes;

    ReadOptionalList(text, "ArcVeg_Initial_Fractions", arcVegFractions, arcVegFractionCount);
    ReadOptionalList(text, "ArcVeg_Initial_Biomass", arcVegBiomass, arcVegBiomassCount);
    ReadOptionalList(text, "ArcVeg_Initial_Retrans", arcVegRetrans, arcVegRetransCount);
    k_extinct = OptionalNumber(text, "k_extinct", 0.3, ValueDomain::NotNegative());
    LAI_scale = OptionalNumber(text, "LAI_scale", 10.0, ValueDomain::NotNegative());
}

namespace {

// A type's own ArcVeg lists against its layers.
void CheckOwnLists(DiagStream* log, const MultilayerLanduseEntry& e, int j)
{
    struct OwnList {
        // Presence is judged by the list, not by its count: a key without any number has count 0
        // and is still refused, because layerCount is at least 1 here. Two layers with three
        // fractions fail as 3 against 2.
        bool present;
        int count;
        const char* first;
        const char* second;
    };
    const OwnList lists[] = {
        {!e.arcVegFractions.empty(), e.arcVegFractionCount,
         "\nError in [multilayer_landuse]: The numbers of landuse layers and ArcVeg_Initial_Fractions has to be "
         "identical if ArcVeg_Initial_Fractions are used. \n(here: multilayer-landuse type ",
         " , but number of fractions for ArcVeg is "},
        {!e.arcVegBiomass.empty(), e.arcVegBiomassCount,
         "\nError in [multilayer_landuse]: The numbers of landuse layers and ArcVeg_Initial_Biomass has to be "
         "identical if ArcVeg_Initial_Biomass is used. \n(here: multilayer-landuse type ",
         " , but number of biomasses for ArcVeg is "},
        {!e.arcVegRetrans.empty(), e.arcVegRetransCount,
         "\nError in [multilayer_landuse]: The numbers of landuse layers and ArcVeg_Initial_Retrans has to be "
         "identical if ArcVeg_Initial_Retrans is used. \n(here: multilayer-landuse type ",
         " , but number of Retrans for ArcVeg is "},
    };
    for (const OwnList& list : lists) {
        if (list.present && list.count != e.layerCount) {
            fatal(log, err::kMultilayerMismatch, list.first, e.code, " (entry number ", j, "), number of layers is ",
                  e.layerCount, list.second, list.count, ")");
        }
    }
}

// Type j against type j - 1.
void CheckAgainstPrevious(DiagStream* log, const MultilayerLanduseEntry& e, const MultilayerLanduseEntry& previous,
                          int j)
{
    if (e.layerCount != previous.layerCount) {
        fatal(log, err::kMultilayerMismatch,
              "\nError in [multilayer_landuse]: The numbers of landuse layers has to be equal for all "
              "multilayer-landuse types\n(here: multilayer-landuse type ",
              e.code, " (entry number ", j, "): ", e.layerCount, " layers, but multilayer-landuse type ",
              previous.code, ": ", previous.layerCount, " layers)\n\n");
    }
    struct Counts {
        int own;
        int before;
        const char* first;
        const char* last;
    };
    const Counts counts[] = {
        {e.arcVegFractionCount, previous.arcVegFractionCount,
         "\nError in [multilayer_landuse]: The numbers of ArcVeg_Initial_Fractions has to be equal for all "
         "multilayer-landuse types if ArcVeg_Initial_Fractions are used.\n(here: multilayer-landuse type ",
         " fractions)\n\n"},
        {e.arcVegBiomassCount, previous.arcVegBiomassCount,
         "\nError in [multilayer_landuse]: The numbers of ArcVeg_Biomass has to be equal for all multilayer-landuse "
         "types if ArcVeg_Initial_Biomass are used.\n(here: multilayer-landuse type ",
         " biomases)\n\n"},
        {e.arcVegRetransCount, previous.arcVegRetransCount,
         "\nError in [multilayer_landuse]: The numbers of ArcVeg_Retrans has to be equal for all multilayer-landuse "
         "types if ArcVeg_Initial_Retrans are used.\n(here: multilayer-landuse type ",
         " biomases)\n\n"},
    };
    // Each count has already been found to be either 0 or the type's own layer count, and the
    // layer counts agree. A difference here therefore means that one type has the list and its
    // neighbour does not, such as 2 against 0.
    for (const Counts& c : counts) {
        if (c.own != c.before) {
            fatal(log, err::kMultilayerMismatch, c.first, e.code, " (entry number ", j, "): ", c.own,
                  " fractions, but multilayer-landuse type ", previous.code, ": ", c.before, c.last);
        }
    }
}

}  // namespace

std::vector<MultilayerLanduseEntry> ReadMultilayerLanduseSection(DiagStream* log, ControlFile& file)
{
    const std::string section = kMultilayerLanduseSection;
    // A missing section gives an empty vector, while a section with 0 types still gives the header
    // entry.
    if (!file.SeekSection(log, section, SectionLookup::Optional)) return {};
    const int count = ReadEntryCount(log, file, section);
    std::vector<MultilayerLanduseEntry> table(static_cast<size_t>(count) + 1);
    table[0].code = count;
    const std::string fileText = file.ControlPlaceFile();
    for (int j = 1; j <= count; ++j) {
        MultilayerLanduseEntry& entry = table[static_cast<size_t>(j)];
        // Preset for messages written before the entry's own code is known; ReadEntry replaces it.
        entry.code = j;
        std::string text = ReadEntryLine(log, file, section, err::kMultilayerEntry, j, count);
        // An entry without layer codes would leave the code check and the
        // layer grids without anything to read.
        if (text.find("Landuse_Layers") == std::string::npos) {
            fatal(log, err::kMultilayerEntry, "multilayer_landuse_table code ", j,
                  ": some parameters could not be read\n", text);
        }
        // The test for Landuse_Layers has to come before this call, since it is meant for the
        // first line alone.
        GatherBraceEntry(log, file, section, err::kMultilayerEntry, j, count, text);
        entry.ReadEntry(log, text, j, fileText);
        CheckOwnLists(log, entry, j);
        // Entry 0 is the header and has no layers of its own to compare, so the first pair is 2
        // against 1.
        if (j >= 2) CheckAgainstPrevious(log, entry, table[static_cast<size_t>(j) - 1], j);
    }
    return table;
}

int VegetationLayerCount(const MultilayerLanduseEntry* table)
{
    // The order matters: the null test protects the access to the header, and a header count below
    // 1 means that table[1] does not exist.
    if (table == nullptr || table[0].code < 1) return 1;
    return table[1].layerCount;
}
