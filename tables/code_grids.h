// Code grids against their tables: the land-use, soil-type and irrigation
// grids hold codes of their tables in the control file; after the check
// every cell holds the 1-based position of its code's table entry, which
// every module then uses as the index into the table.
//
// Check: every cell of the grid is copied into a work matrix; a domain cell
// (zone above nodata; for irrigation also a value above 0) whose value, cut
// to an integer, is no code of the table stops the run at the first such
// cell, row by row. Replace: for each entry j in table order whose code
// differs from j, "<code> replaced by <j> ..." is logged and every cell of
// the whole grid whose work-matrix value, cut to an integer, equals the
// code gets j. Comparing the work matrix means a code is never replaced
// twice. A copy of the grid's first content (kept for grids that are not
// persistent) is replaced alike, so that it returns positions, not codes.
//
// Multilayer land use: the land-use grid holds multilayer codes and is
// checked and replaced against the multilayer table; the layer codes of the
// multilayer entries must be land-use codes (the first layer above nodata,
// later layers may be nodata or below) and are replaced by land-use table
// positions, comparing the codes as read.
//
// Errors thrown: 31 (land-use or irrigation code missing), 32 (soil code),
// 311 (multilayer code), 312 (layer code).
#pragma once

#include <string>
#include <vector>

class DiagStream;
struct LanduseTableEntry;
struct MultilayerLanduseEntry;

enum class CodeGridKind { Landuse, Multilayer, Soil, Irrigation };

// The grid and where it came from, for the messages.
struct CodeGrid {
    double** cells = nullptr;            // rows 1..nrows, columns 1..ncols
    const double* const* zone = nullptr; // the zone grid
    int nrows = 0;
    int ncols = 0;
    double nodata = -9999.0;
    std::string fileName;
    std::string gridName;
    // A copy of the grid as first read (the content a non-persistent grid
    // returns to), or null: its codes are replaced alike.
    double** firstContent = nullptr;
};

// Checks the grid against `codes` (element j the code of entry j, element 0
// unused) and replaces its codes by positions, logging both progress lines
// and every replacement.
void CheckAndReplaceCodes(DiagStream* log, const CodeGrid& grid, const std::vector<int>& codes, CodeGridKind kind);

// The layer codes of the multilayer entries against the land-use table,
// then their replacement by land-use positions (each logged).
void CheckAndReplaceLayerCodes(DiagStream* log, std::vector<MultilayerLanduseEntry>& multilayer,
                               const std::vector<int>& landuseCodes, double nodata);
