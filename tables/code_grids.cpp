/*
 * Translates the codes users write in their tables into table positions, so a cell or layer ends
 * up holding the index of its entry. Both public functions first check the codes against a list,
 * reporting unknown ones through fatal, and then replace them in place. The lists are 1-based:
 * element 0 is skipped throughout. Replacement looks at the values as they were read, not at
 * values already replaced, because a new index can equal another entry's code.
 */
#include "tables/code_grids.h"

#include <cmath>
#include <unordered_map>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "tables/multilayer_landuse.h"

namespace {

constexpr const char* kRule = "-----------------------------------------------------------------------\n";

// Message parts and error code for one kind of grid. The failure text is built as what, cell
// value, grid names, missing, so the spaces and line ends inside the strings matter.
struct KindTexts {
    const char* checking;
    const char* replacing;
    const char* what;     // before the value
    const char* missing;  // after the grid's names
    int code;
};

KindTexts TextsOf(CodeGridKind kind)
{
    switch (kind) {
        case CodeGridKind::Landuse:
            return {"1.: checking codes in land use grid", "2.:replacing codes in land use grid ", "land use ",
                    "is not present in the land use table in the control file \n", err::kLanduseCodeMissing};
        case CodeGridKind::Multilayer:
            return {"1.: checking codes in land use grid", "2.:replacing codes in land use grid ", "land use ",
                    "is not present in the multilayer-landuse-table in the control file \n",
                    err::kMultilayerCodeMissing};
        case CodeGridKind::Soil:
            return {"1.: checking soil type codes", "2.:replacing soil type codes ", "soil type ",
                    "is not present in the control file \n", err::kSoilCodeMissing};
        case CodeGridKind::Irrigation:
            return {"1.: checking codes in irrigation grid", "2.:replacing codes in irrigation grid ",
                    "irrigation type ", "is not present in the irrigation table in the control file \n",
                    err::kLanduseCodeMissing};
    }
    // A kind without a case gets null texts and code 0, so a new kind needs its own case above.
    return {};
}

// The integer part of a cell value as a key; false for values that are no
// integer code at all (NaN, beyond the int range).
bool CodeOf(double value, long long& code)
{
    const double whole = std::trunc(value);
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    // The test must precede the cast, since converting an out-of-range double to an integer is
    // undefined. Example: 3.7 gives code 3, 1e12 gives false.
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return false;
    code = static_cast<long long>(whole);
    return true;
}

}  // namespace

// Checks the cells inside the zone, then replaces codes in the whole grid, including cells outside
// the zone. Although grid is a const reference, its cells and firstContent are overwritten.
void CheckAndReplaceCodes(DiagStream* log, const CodeGrid& grid, const std::vector<int>& codes, CodeGridKind kind)
{
    const KindTexts texts = TextsOf(kind);
    if (log != nullptr) *log << texts.checking << kEndEntry;

    std::unordered_map<long long, int> known;
    for (size_t j = 1; j < codes.size(); ++j) known.emplace(codes[j], static_cast<int>(j));

    const size_t columns = static_cast<size_t>(grid.ncols) + 1;
    // Snapshot of the cells with an unused row 0 and column 0, so the 1-based indices of the grid
    // fit unchanged. Cells outside the zone are copied as well, because the replacement reads from
    // here.
    std::vector<double> work(static_cast<size_t>(grid.nrows + 1) * columns, 0.0);
    for (int row = 1; row <= grid.nrows; ++row) {
        for (int column = 1; column <= grid.ncols; ++column) {
            const double value = grid.cells[row][column];
            work[static_cast<size_t>(row) * columns + static_cast<size_t>(column)] = value;
            if (!(grid.zone[row][column] > grid.nodata)) continue;
            // Irrigation code 0 or below: the cell is not irrigated.
            if (kind == CodeGridKind::Irrigation && !(value > 0.0)) continue;
            long long code = 0;
            if (!CodeOf(value, code) || known.find(code) == known.end()) {
                fatal(log, texts.code, "\n", kRule, texts.what, value, " in grid ", grid.fileName, " (",
                      grid.gridName, ")\n", texts.missing, kRule, "\n");
            }
        }
    }

    if (log != nullptr) *log << texts.replacing << grid.fileName << kEndEntry;
    // Later entries with the same code win, as replacing entry by entry does.
    std::unordered_map<long long, int> position;
    for (size_t j = 1; j < codes.size(); ++j) {
        const int target = static_cast<int>(j);
        // An entry whose code already equals its position needs no change. With codes 5, 2, 1 at
        // positions 1 to 3, only 5 -> 1 and 1 -> 3 are recorded.
        if (codes[j] == target) continue;
        if (log != nullptr) *log << codes[j] << " replaced by " << target << " ..." << kEndEntry;
        position[codes[j]] = target;
    }
    if (position.empty()) return;
    for (int row = 1; row <= grid.nrows; ++row) {
        for (int column = 1; column <= grid.ncols; ++column) {
            long long code = 0;
            if (!CodeOf(work[static_cast<size_t>(row) * columns + static_cast<size_t>(column)], code)) continue;
            // One lookup per cell keeps replacements from chaining: with 5 -> 1 and 1 -> 3, a cell
            // holding 5 becomes 1 and not 3. Codes without an entry in the map stay as they are.
            const auto found = position.find(code);
            if (found != position.end()) grid.cells[row][column] = found->second;
        }
    }
    // The optional second grid gets the same mapping, looked up from its own values. Its codes are
    // not checked, so unknown ones simply remain.
    if (grid.firstContent == nullptr) return;
    for (int row = 1; row <= grid.nrows; ++row) {
        for (int column = 1; column <= grid.ncols; ++column) {
            long long code = 0;
            if (!CodeOf(grid.firstContent[row][column], code)) continue;
            const auto found = position.find(code);
            if (found != position.end()) grid.firstContent[row][column] = found->second;
        }
    }
}

// Does for the layers of multilayer entries what the grid function does for cells: the layer codes
// must exist in landuseCodes and become positions in it.
void CheckAndReplaceLayerCodes(DiagStream* log, std::vector<MultilayerLanduseEntry>& multilayer,
                               const std::vector<int>& landuseCodes, double nodata)
{
    const auto isLanduseCode = [&](int code) {
        for (size_t j = 1; j < landuseCodes.size(); ++j) {
            if (landuseCodes[j] == code) return true;
        }
        return false;
    };
    for (size_t j = 1; j < multilayer.size(); ++j) {
        const MultilayerLanduseEntry& entry = multilayer[j];
        for (int i = 1; i < static_cast<int>(entry.layerCodes.size()); ++i) {
            const int layerCode = entry.layerCodes[static_cast<size_t>(i)];
            // A value at or below nodata marks an unused layer and is accepted, except in layer 1,
            // which must hold a real code. With nodata -9999, layers 3, -9999 pass if 3 is a known
            // code, while -9999, 3 is reported.
            if (layerCode > nodata) {
                if (!isLanduseCode(layerCode)) {
                    fatal(log, err::kLayerCodeMissing, "\n", kRule, "Error: not all layer codes from landuse ",
                          entry.code,
                          " from MultiLayer_Landuse-Table\nare present in the landuse-table in the control file: "
                          "Here, code ",
                          layerCode, " is missing.\n", kRule, "\n");
                }
            } else if (i == 1) {
                fatal(log, err::kLayerCodeMissing, "\n\n", kRule,
                      "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid entry (not "
                      "9999 or larger):\nHere, line ",
                      j, " contains ", layerCode, " as first layer code.\n", kRule, "\n");
            }
        }
    }
    for (size_t J = 1; J < landuseCodes.size(); ++J) {
        const int K = landuseCodes[J];
        if (K == static_cast<int>(J)) continue;
        for (size_t L = 1; L < multilayer.size(); ++L) {
            MultilayerLanduseEntry& entry = multilayer[L];
            // Bounded by both vectors, since the codes as read and the working codes are separate
            // and may differ in length.
            for (size_t P = 1; P < entry.layerCodesAsRead.size() && P < entry.layerCodes.size(); ++P) {
                // Compares with the code as read, which this loop never changes. With landuseCodes
                // 2, 1 at positions 1 and 2, a layer read as 2 becomes 1 in the first pass and is
                // not turned back into 2 by the second. If a code occurs twice among the entries
                // to replace, the later position wins.
                if (entry.layerCodesAsRead[P] != K) continue;
                entry.layerCodes[P] = static_cast<int>(J);
                if (log != nullptr) {
                    *log << "Code replacement in MultiLayer-Landuse " << L << ": changed Layer-Code #" << P
                         << " from " << K << " to " << J << kEndEntry;
                }
            }
        }
    }
}
