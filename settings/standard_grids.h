// Standard grids: the grid lines of "[standard_grids]" and the checks on the
// files they name.
//
// Control file:
//   [zone_grid]        first word: file of the zone grid (grid-table entry
//                      1, [zone_grid]); its header fixes the model geometry
//   [elevation_model]  first word: file of the elevation model (entry 2,
//                      [elevation_model])
//   [standard_grids]   the number N, then N grid lines (entries 3..N+2)
// A grid line is of the old form when it starts with file name, identifier
// and an integer fill code, otherwise of the new form with file name and
// identifier only. Keys follow anywhere in the rest of the line:
//   fillcode      int     hole filling of the grid reader (required in the
//                         new form; overrides the old form's third word)
//   readcode      int     1 or more: read the file; 0 or less: fill the
//                         domain with defaultValue and nodata elsewhere
//   defaultValue  double  (0)
//   writecode     int     output code (0): units write mode, tens running
//                         statistic, hundreds extremes, thousands vegetation
//                         period (gridio/grid_output.h)
//   outname       word    output name (the file name)
//   statfile      word    zonal statistics file (none)
//   statcode      int     its statistics code (0)
//   periodicity   int word int   period count, period word, step in the
//                         period (-1, none, -1)
//   persistent    flag int       (1, 0)
// A key is found at its first occurrence, also inside another word; its
// value is the text after the next "=", else the text from the key itself
// on ("outname=statfile.asc" sets the statistics file to "statfile.asc"
// too). A value that starts with no number is 0, a flag false.
//
// The functions here are pure; defaultini (settings/standard_grids.cpp)
// reads the sections, the zone grid's header and the grids, and registers
// them in the grid table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/number_check.h"

// One grid line as read.
struct StandardGridLine {
    bool wordsRead = false;      // file name and identifier were found
    bool oldForm = false;        // an integer third word
    bool fillCodeFound = false;  // old form or the key "fillcode"
    std::string fileName;
    std::string identifier;
    int fillCode = 0;
    int readCode = 1;
    double defaultValue = 0.0;
    int writeCode = 0;
    std::optional<std::string> outputName;
    std::optional<std::string> statisticsFileName;
    int statisticsCode = 0;
    int periodCount = -1;
    std::string periodWord;  // at most kPeriodWordChars characters
    int stepInPeriod = -1;
    bool persistent = true;
    int persistentCount = 0;
};

// Characters of a period word that are kept.
inline constexpr size_t kPeriodWordChars = 99;

// Every number read goes through `check` with its domain (a whole number an
// int holds; defaultValue a finite number) and the key "<identifier> <key>".
StandardGridLine ParseStandardGridLine(std::string_view line, const NumberCheck& check = AcceptNumber);

// The text a key's value is read from (see above); std::nullopt when the key
// does not occur in `rest`.
std::optional<std::string_view> KeyValueText(std::string_view rest, std::string_view key);
