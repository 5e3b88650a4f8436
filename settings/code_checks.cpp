// defaultini: the multilayer land-use and irrigation tables, and the code
// grids against the land-use, multilayer, soil and irrigation tables.
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/grid_table.h"
#include "settings/defltuzr.h"

namespace {

// Element j the code of entry j; element 0 unused.
template <typename Table>
std::vector<int> CodesOf(const Table& table)
{
    // An empty table still gives one element, so element 0 exists in every case. Codes 3 and 8 in
    // entries 1 and 2 give {0, 3, 8}.
    std::vector<int> codes(table.empty() ? 1 : table.size(), 0);
    for (size_t j = 1; j < table.size(); ++j) codes[j] = table[j].code;
    return codes;
}

}  // namespace

void defaultini::ReadMultilayerLanduse()
{
    multilayerTable = ReadMultilayerLanduseSection(log, controlFile);
    // The new table holds codes as they were read, so the next CheckLanduseCodes has to replace
    // its layer codes again.
    layerCodesReplaced = false;
}

void defaultini::ReadIrrigationTable()
{
    SeekSection(kIrrigationSection, SectionLookup::Required);
    ReadChecked(irrigationSwitch, "flow control parameter for ", ValueDomain::WholeNumber());
    // Emptied before the switch is tested, so a later read that turns irrigation off keeps no
    // entries of an earlier one.
    irrigationTable.clear();
    if (irrigationSwitch == 0) return;
    irrigationTable = ReadIrrigationTableSection(log, controlFile, monthLength);
}

void defaultini::IrrigationRuleError(int position)
{
    ::IrrigationRuleError(log, position);
}

// Describes one grid for the code checks. The cells are the grid's own data, not a copy, so a
// replaced code changes the grid table's content. The index must name an existing entry.
CodeGrid defaultini::CodeGridOf(int index)
{
    const GridEntry& entry = Table()[index];
    CodeGrid grid;
    grid.cells = entry.data;
    grid.zone = zoneMatrix;
    grid.nrows = nrows;
    grid.ncols = ncols;
    grid.nodata = nodata;
    grid.fileName = entry.datedName.empty() ? entry.fileName.value_or(std::string{}) : entry.datedName;
    grid.gridName = entry.gridName.value_or(std::string{});
    // At start-up the copy a non-persistent grid returns to still holds
    // codes; after that it holds positions already.
    if (initState < kInitStateCount && entry.savedValues) grid.firstContent = entry.savedValues.rows();
    return grid;
}

void defaultini::CheckLanduseCodes(int landuseIndex)
{
    if (landuseIndex <= 0 || Table()[landuseIndex].data == nullptr) return;
    if (landuse.layers.empty()) landuse.layers.resize(1);
    landuse.layers[0] = Table()[landuseIndex].data;
    // Only the process of rank 0 checks; the others take its grid.
    if (processRank == 0) {
        const CodeGrid grid = CodeGridOf(landuseIndex);
        if (multilayerTable.empty()) {
            CheckAndReplaceCodes(log, grid, CodesOf(landuseTable), CodeGridKind::Landuse);
        } else {
            CheckAndReplaceCodes(log, grid, CodesOf(multilayerTable), CodeGridKind::Multilayer);
            // The layer codes belong to the table, not to the grid, so one replacement per table
            // read is enough. A second pass, when the land-use grid is checked again, would look
            // up positions as if they were codes.
            if (!layerCodesReplaced) {
                CheckAndReplaceLayerCodes(log, multilayerTable, CodesOf(landuseTable), nodata);
                layerCodesReplaced = true;
            }
        }
    }
    if (!multilayerTable.empty()) {
        landuse.multilayer.assign(multilayerTable.size(), LanduseLayerCodes{});
        for (size_t j = 1; j < multilayerTable.size(); ++j) {
            const std::vector<int>& codes = multilayerTable[j].layerCodes;
            // Element 0 is left out, so layer 1 lands at index 0: {0, 5, 7} becomes {5, 7}. The
            // test for empty keeps begin() + 1 within the vector.
            if (!codes.empty()) landuse.multilayer[j].assign(codes.begin() + 1, codes.end());
        }
    }
    // Called on every rank, also on those that skipped the check above, since they need the grid
    // as rank 0 changed it.
    ExchangeGrid(landuseIndex, nullptr);
}

void defaultini::check_irrig_Codes(int irrigationIndex)
{
    if (irrigationIndex <= 0 || Table()[irrigationIndex].data == nullptr) return;
    if (processRank == 0) {
        CheckAndReplaceCodes(log, CodeGridOf(irrigationIndex), CodesOf(irrigationTable), CodeGridKind::Irrigation);
    }
    ExchangeGrid(irrigationIndex, nullptr);
}

void defaultini::check_SOIL_Codes(int soilIndex)
{
    if (soilIndex <= 0 || Table()[soilIndex].data == nullptr) return;
    if (processRank == 0) {
        CheckAndReplaceCodes(log, CodeGridOf(soilIndex), CodesOf(soilTable), CodeGridKind::Soil);
    }
    ExchangeGrid(soilIndex, nullptr);
}
