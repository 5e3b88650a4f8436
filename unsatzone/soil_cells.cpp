/*
 * Finds a cell's soil-table entry, stopping with an error that names the cell when its code is out
 * of range.
 */
#include "unsatzone/soil_cells.h"

#include "frame/error_codes.h"
#include "frame/model_error.h"

const SoilTableEntry& SoilCells::SoilOf(int row, int column) const
{
    const double value = soilTypes[row][column];
    const int entries = soilEntries;
    // Written as a negated range so that a NaN code fails too; a fraction is truncated later, 3.7
    // giving entry 3.
    if (!(value >= 1.0 && value <= static_cast<double>(entries))) {
        fatal(log, err::kSoilCodeMissing, "soil type ", value, " of cell row ", row, " column ", column,
              " is no entry of the soil table (", *moduleName, ")");
    }
    return soilTable[static_cast<int>(value)];
}
