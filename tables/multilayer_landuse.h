// MultilayerLanduseEntry: one type of "[multilayer_landuse]" (a land-use
// code per vegetation layer) and the reader of the section.
//
// Section (optional): the number of types n, then per type a brace entry
// whose first line holds the word "Landuse_Layers":
//   <code> <name> { Landuse_Layers = 20, 10; [ArcVeg_Initial_Fractions = ..;]
//                   [ArcVeg_Initial_Biomass = ..;] [ArcVeg_Initial_Retrans = ..;]
//                   [k_extinct = 0.3;] [LAI_scale = 10;] }
// The keys are searched in the whole entry text (not cut at "{"). A list is
// split at ",", ";" and blanks, so "10 11 12" reads like "10, 11, 12"; a
// piece that does not begin with a number is dropped. Lists are 1-based with element 0
// holding the number of values.
//
// Every type must have as many layers as the one before it, and as many
// values in each ArcVeg list (0 without the list); a type's own ArcVeg lists
// must have one value per layer. The number of layers of the types is the
// model's number of vegetation layers.
//
// Errors thrown: 17 (count missing or negative), 110 (an entry without
// "Landuse_Layers" on its first line, without a code and name, with no
// layer code, or the file ending inside it), 111 (counts that disagree).
#pragma once

#include <string>
#include <string_view>
#include <vector>

class ControlFile;
class DiagStream;

inline constexpr const char* kMultilayerLanduseSection = "[multilayer_landuse]";

struct MultilayerLanduseEntry {
    std::string name;
    int code = 0;                          // multilayer code (the value in the land-use grid)
    std::vector<int> layerCodes;           // [0] count, [i] land-use code of layer i; table positions after the check
    std::vector<double> arcVegFractions;   // [0] count; empty without the key
    std::vector<double> arcVegBiomass;     // [0] count; empty without the key
    std::vector<double> arcVegRetrans;     // [0] count; empty without the key
    int layerCount = 1;
    int arcVegFractionCount = 0;
    int arcVegBiomassCount = 0;
    int arcVegRetransCount = 0;
    std::vector<int> layerCodesAsRead;     // layerCodes as read, never replaced
    int codeAsRead = 0;
    double k_extinct = 0.3;                // [-] light extinction coefficient
    double LAI_scale = 10.0;               // [m²/m²]

    MultilayerLanduseEntry() = default;
    explicit MultilayerLanduseEntry(int entryCode) : code(entryCode), codeAsRead(entryCode) {}

    // Fills the entry from its gathered text; 110 through fatal when the
    // code, the name or every layer code is missing, or when a number lies
    // outside its domain (named with `file` and its 1-based `entry`).
    void ReadEntry(DiagStream* log, std::string_view text, int entry = 1, std::string_view file = {});

private:
    void ReadItems(DiagStream* log, std::string_view text);
};

// Reads "[multilayer_landuse]" from the open control file: count + 1
// entries, entry 0 a header whose code is the count; empty when the section
// is missing.
std::vector<MultilayerLanduseEntry> ReadMultilayerLanduseSection(DiagStream* log, ControlFile& file);

// The model's number of vegetation layers: that of the first type of the
// table (every type has the same); 1 without a table (null or no type).
int VegetationLayerCount(const MultilayerLanduseEntry* table);

// The numbers of a list value split at ",", ";" and blanks (pieces that do not begin
// with a number dropped), with the count in front.
std::vector<int> SplitIntegerList(std::string_view value);
std::vector<double> SplitNumberList(std::string_view value);
