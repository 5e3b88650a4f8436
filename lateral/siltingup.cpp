/*
 * Sets up and tears down the sealing model: it reads the model's control-file section, binds the
 * grids and tables the cell loop needs, creates the model's own grids and opens its two subbasin
 * statistics. The constructor drives this through Configure, whose order matters, because
 * ReadSection supplies the file names, write codes and readgrid that OpenStatistics and
 * CreateGrids use. Afterwards SelectPrecipitationInput must pick the water grid before InitTracers
 * looks up the tracers of that water. A switched-off model leaves the constructor before any of
 * this, so later calls that would touch grids or statistics test IsActive() first.
 */
#include "lateral/siltingup.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <omp.h>
#include <utility>

#include "frame/checked_name_code.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "tables/landuse_table.h"
#include "tables/multilayer_landuse.h"
#include "tables/soil_table.h"

namespace {

constexpr const char* kSourceName = "siltingup";
constexpr const char* kErrorHead = "\n-----------------error------------\n";
// Appended to each error of ReadSubbasinValues, so that a failed code, an unknown code and a
// failed rain pause all show the expected layout.
constexpr const char* kTableHelp =
    "\npossible error by using the same parameters\nfor groups of subbasins:\nat least the first AND the last "
    "subbasin code have\nto be specified with all their parameters like this:\n(if the smallest code is 1 and "
    "the largest code is 8)\n1\t8\n3\t3\n8\t8\n14\t14\n0.4\t0.4\n0.01\t0.01\n0.1\t0.1\n..\t..\nThen, to all "
    "subcatchments with zone-codes ranging from 1 to 7 the \nparameters of subbasin 1 will be assigned!";
constexpr const char* kBlockKeyword = "SiltingUpExpressions";

// Names of this module's own grids (the shared ones are in
// frame/grid_names.h).
constexpr const char* kDispositionGrid = "SiltingUpDisposition";          // [1/(J/m2)]
constexpr const char* kRainPauseGrid = "RainPause";                       // [d]
constexpr const char* kKineticEnergyGrid = "KineticEnergy";               // [J/m2]
constexpr const char* kTimeSinceTillageGrid = "TimeSinceLastSoilTillage"; // [d]

// Just these four characters count as blank, whatever the locale; SplitExpressionBlock removes the
// same set that OnlySpace accepts.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True for empty text too. ReadExpressionBlock uses it to allow nothing but blanks and line ends
// while it still looks for "{" on the lines after the keyword.
bool OnlySpace(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return IsSpace(c); });
}

}  // namespace

// A number such as 0 or 7 is not refused but selects the built-in formulas, for which ReadSection
// reads no further lines after readgrid.
SealingMethod SealingMethodOf(int number)
{
    switch (number) {
    case 2: return SealingMethod::Parameters;
    case 3: return SealingMethod::Expressions;
    default: return SealingMethod::Formulas;
    }
}

// ------------------------------------------------------------ codes line

SealingSubbasinCodes::SealingSubbasinCodes(std::vector<int> codes, std::vector<int> codeToIndex)
    : codes_(std::move(codes)), codeToIndex_(std::move(codeToIndex)), listed_(codes_.size(), 0)
{
}

// Enters one code of the codes line and marks the subbasins skipped since the previous code with
// -1, so that they copy their predecessor's value. With subbasin codes 1, 3, 8, 14 and the line "1
// 8 14", listed_[1..4] becomes 1, -1, 8, 14 and three values are read later. The caller must stop
// at Done, which the largest code returns.
SealingSubbasinCodes::Result SealingSubbasinCodes::Add(int code)
{
    // Entry 0 of codes_ is unused, hence the - 1. Without any subbasin the first code already ends
    // the line.
    const int count = static_cast<int>(codes_.size()) - 1;
    if (count < 1) return Result::Done;
    // The last entry is the largest code only because codes_ is ascending.
    const int largest = codes_[static_cast<std::size_t>(count)];
    // The range tests come first because they guard the lookup in codeToIndex_: a negative or too
    // large code must not be used as an index. An index of 0 means that no subbasin has this code.
    if (code < 1 || code > largest || static_cast<std::size_t>(code) >= codeToIndex_.size() ||
        codeToIndex_[static_cast<std::size_t>(code)] < 1) {
        return Result::NoSuchCode;
    }
    const int index = codeToIndex_[static_cast<std::size_t>(code)];
    listed_[static_cast<std::size_t>(index)] = code;
    // previous_ starts at 1, so at the first code this loop leaves subbasin 1 alone; the branch
    // below deals with it.
    for (int i = previous_ + 1; i < index; ++i) listed_[static_cast<std::size_t>(i)] = -1;
    // Example with the codes 1, 3, 8, 14 and a line starting with 3: index is 2, listed_[1]
    // becomes 1 and listed_[2] goes from 3 back to -1. The one value given for code 3 is thus read
    // at subbasin 1 and copied to subbasin 2.
    if (first_ && index != 1) {
        // The first value also covers the subbasins before the first code.
        listed_[1] = codes_[1];
        // Runs up to and including index, which undoes the entry made above. If it stayed, two
        // values would be read for one listed code and every later value would shift by one
        // subbasin.
        for (int i = 2; i <= index; ++i) listed_[static_cast<std::size_t>(i)] = -1;
    }
    first_ = false;
    previous_ = index;
    return code == largest ? Result::Done : Result::More;
}

// Cuts at each ";" and keeps what stands before it, so "Z = A*2; V = 3" gives only "Z=A*2". Two
// semicolons in a row give an empty piece, which is kept and counts as an expression.
std::vector<std::string> SplitExpressionBlock(const std::string& content)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    // start moves behind the semicolon just used before the next search, so no piece contains a
    // ";".
    for (std::size_t end = content.find(';'); end != std::string::npos; end = content.find(';', start)) {
        std::string piece;
        for (std::size_t k = start; k < end; ++k) {
            if (!IsSpace(content[k])) piece.push_back(content[k]);
        }
        result.push_back(std::move(piece));
        start = end + 1;
    }
    return result;
}

// ------------------------------------------------------------ start-up

siltingupclass::siltingupclass(const ModelSettings& common, const std::string& name)
    : SiltingUpContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name, common, 1,
                        true)
{
    // Falls back to the constructor's name so that the error messages and the section name "[...]"
    // are not empty.
    if (moduleName.empty()) moduleName = name;
    // A run that only routes water needs no sealing: the module is switched off here and its
    // control file closed, since Configure, which closes it otherwise, is not reached.
    if (common.routingOnly && moduleSwitch != 0) {
        moduleSwitch = 0;
        CloseControlFile();
    }
    // Switched off, the members keep their defaults: no grids, no statistics and null inputs.
    if (moduleSwitch == 0) return;
    try {
        // A ModelError passes on unchanged so that its code reaches the caller; a failed
        // allocation goes to MemoryError, and any other exception becomes a ModelError with
        // kForeignException. The catch-all has to stay last.
        Configure(common);
    } catch (const ModelError&) {
        throw;
    } catch (const std::bad_alloc&) {
        MemoryError(1);
    } catch (...) {
        throw ModelError{err::kForeignException};
    }
}

// Runs once, from the constructor of an active model. Everything up to CloseControlFile depends on
// the position in the control file or on grids that other modules have registered; what follows
// builds on the values read.
void siltingupclass::Configure(const ModelSettings& common)
{
    if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    hruInUse = common.hruList != nullptr && common.hruList->size() > 1;
    hruList = common.hruList;
    landuseTable = common.landuseTable;
    soilTable = common.soilTable.entries;
    soilEntries = common.soilTable.count;

    // The region grid is optional. If neither the member nor the grid table has it,
    // inputs.processRegions stays null and every domain cell counts as belonging to this process.
    if (processRegionGrid == nullptr) {
        if (const int index = FindGrid(gridname::kMPIRegions, false); index > 0) {
            inputs.processRegions = (*gridTable)[index].data;
        }
    } else {
        inputs.processRegions = processRegionGrid;
    }
    if (FindGrid(gridname::kGlacierizedCells, false) > 0 || FindGrid(gridname::kGlacierCodes, false) > 0) {
        Fail(err::kSealingWithGlaciers,
             "error: Silting-Up module cannot be used when glacier model is active. Remove grids for glacier codes "
             "and glaciated cell fractions from the grid list");
    }

    // The elevation has a fixed place, entry 2 of the grid table, and is therefore not looked up
    // by name.
    inputs.elevation = (*gridTable)[2].data;
    const MultilayerLanduseEntry* multilayer = common.multilayerTable;
    // Without a multilayer table, or with one whose entry 0 has a code below 1, there is one
    // layer. Otherwise the layer count of entry 1 applies to the whole model.
    layers = multilayer != nullptr && multilayer[0].code >= 1 ? multilayer[1].layerCount : 1;
    // One element more than there are layers, because layers are numbered from 1 like the grid
    // names: with 2 layers, elements 1 and 2 hold landuse1 and landuse2, and element 0 stays null.
    inputs.landuse.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    inputs.coverage.assign(static_cast<std::size_t>(layers) + 1, nullptr);
    for (int l = 1; l <= layers; ++l) {
        const std::string n = std::to_string(l);
        inputs.landuse[static_cast<std::size_t>(l)] =
            (*gridTable)[RequireGrid(std::string(gridname::kLanduse) + n)].data;
        inputs.coverage[static_cast<std::size_t>(l)] =
            (*gridTable)[RequireGrid(std::string(gridname::kVegetationCoverageDegree) + n)].data;
    }
    inputs.soilTypes = (*gridTable)[RequireGrid(gridname::kSoilTypes)].data;
    inputs.surfaceStore = (*gridTable)[RequireGrid(gridname::kSurfStorSiltingUp)].data;

    // The section must be read completely before the file is closed, and before the next two
    // calls, which use the names and codes just read.
    ReadSection();
    CloseControlFile();
    OpenStatistics();
    CreateGrids();

    // What the cell loop needs of each soil type, once.
    soils.assign(static_cast<std::size_t>(soilEntries) + 1, SoilValues{});
    // The geometric mean diameter depends on the soil type alone, so it is computed once per table
    // entry and not per cell and step. Entry 0 stays at its defaults, which lets a soil number
    // serve directly as the index.
    for (int e = 1; e <= soilEntries; ++e) {
        const SoilTableEntry& s = soilTable[e];
        SoilValues& v = soils[static_cast<std::size_t>(e)];
        v.grains = {s.sand, s.silt, s.clay, {s.stones1, s.stones2, s.stones3, s.stones4}};
        v.Dg = siltingup::GeometricMeanDiameter(v.grains);
        v.parameters = {s.SU_PAR01, s.SU_PAR02, s.SU_PAR03, s.SU_PAR04, s.SU_PAR05,
                        s.SU_PAR06, s.SU_PAR07, s.SU_PAR08, s.SU_PAR09, s.SU_PAR10};
    }
    // Needs soils filled, because the number of valid soil types is taken from its size.
    CheckTableEntries();

    if (hruInUse) {
        inputs.hydrologicResponseUnits = (*gridTable)[RequireGrid(gridname::kHydrologicResponseUnits)].data;
        inputs.masterHydrologicResponseUnits =
            (*gridTable)[RequireGrid(gridname::kMasterHydrologicResponseUnits)].data;
        std::vector<std::pair<int, int>> cells;
        // Collects the domain cells of this process: those without a region grid or with region
        // value 0. Only they are handed to hruCopy, which later serves to copy results between
        // response units.
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            if (inputs.processRegions == nullptr || inputs.processRegions[row][column] == 0.0) {
                cells.emplace_back(row, column);
            }
        });
        hruCopy.Build(log, cells, inputs.hydrologicResponseUnits, inputs.masterHydrologicResponseUnits, nodata,
                      *hruList, moduleName, nrows);
    }
    // One record per row, indexed by row number, so that threads working on different rows never
    // write the same record.
    failures.assign(static_cast<std::size_t>(nrows) + 1, RowFailure{});
    initialized = 0;
}

// Reads the items strictly in the order of the control file. Each call continues where the last
// one stopped, so moving a line here shifts every value behind it.
void siltingupclass::ReadSection()
{
    int number = 1;
    std::string rest;
    // The method line is optional: if no integer is found, number is set back to 1 and the same
    // line is read as the next item, the SDISP statistics.
    if (controlFile.TryReadChecked(log, number, ValueDomain::WholeNumber(), "method", rest) != 1) number = 1;
    method = SealingMethodOf(number);
    ReadNameAndCode(controlFile, log, disposition.name, disposition.code, ValueDomain::WholeNumber(),
                    "name of the statistics for silting disposition SDISP ", moduleName, restOfLine);
    ReadNameAndCode(controlFile, log, runoff.name, runoff.code, ValueDomain::WholeNumber(),
                    "name of the statistics for direct runoff from silting up model (QDSU) ", moduleName, restOfLine);
    // Takes two lines per grid, first the file name and then the write code, and stores them at
    // the grid's enum position, where CreateGrids picks them up.
    const auto output = [&](SealingGrid g, const char* nameLabel, const char* codeLabel) {
        GridOutput& o = outputs[static_cast<std::size_t>(g)];
        ReadValue("%s", o.name, nameLabel);
        ReadChecked(o.code, codeLabel, ValueDomain::WholeNumber());
    };
    output(SealingGrid::Disposition, "name of the silting-up-disposition-grid, ",
           "Writegrid for silting-up-disposition-grid, ");
    output(SealingGrid::RainPause, "name of the RAINPAUSE-grid, ", "Writegrid for RAINPAUSE-grid, ");
    output(SealingGrid::KineticEnergy, "name of the EKIN-grid, ", "Writegrid for EKIN-grid, ");
    output(SealingGrid::TimeSinceTillage, "name of the TSBB-grid, ", "Writegrid for TSBB-grid, ");
    output(SealingGrid::DirectRunoff, "name of the QDSU-grid, ", "Writegrid for QDSU-grid, ");
    ReadSubbasinValues();
    // Stands behind the subbasin values and before the method's own lines. Only the value 1 makes
    // CreateGrids read the state grids; other whole numbers start them at 0.
    ReadChecked(readgrid, "read control parameter for storage grids for ", ValueDomain::WholeNumber());
    switch (method) {
    case SealingMethod::Formulas: break;
    case SealingMethod::Parameters: {
        siltingup::SealingParameters& p = parameters;
        ReadChecked(p.A, "parameter A for method 2 (I_0) ", ValueDomain::Finite());
        ReadChecked(p.B, "parameter B for method 2 (I_inf) ", ValueDomain::Finite());
        ReadChecked(p.C, "parameter C for method 2 (I_inf) ", ValueDomain::Finite());
        ReadChecked(p.D, "parameter D for method 2 (I_inf) ", ValueDomain::Finite());
        ReadChecked(p.E, "parameter E for method 2 (C_v) ", ValueDomain::Finite());
        ReadChecked(p.F, "parameter F for method 2 (C_v) ", ValueDomain::Finite());
        ReadChecked(p.G, "parameter G for method 2 (C_v) ", ValueDomain::Finite());
        ReadChecked(p.H, "parameter H for method 2 (C_v) ", ValueDomain::Finite());
        // The reads above only ask for finite numbers; the signs and the sizes of the exponents
        // are checked here, before any cell uses them.
        CheckParameters();
        break;
    }
    case SealingMethod::Expressions: ReadExpressionBlock(); break;
    }
}

// Method 2's parameters: all finite; the capacities I_0 (A), I_inf (B) and
// the factor of C_v (E) not below 0, since a negative capacity would make
// water.
void siltingupclass::CheckParameters() const
{
    const siltingup::SealingParameters& p = parameters;
    const struct {
        const char* name;
        double value;
        bool notNegative;
    } values[] = {{"A", p.A, true},  {"B", p.B, true},  {"C", p.C, false}, {"D", p.D, false},
                  {"E", p.E, true},  {"F", p.F, false}, {"G", p.G, false}, {"H", p.H, false}};
    for (const auto& v : values) {
        // isfinite is tested first because a NaN would pass the comparison with 0.
        if (std::isfinite(v.value) && !(v.notNegative && v.value < 0.0)) continue;
        Fail(err::kControlValue, "in [", moduleName, "] of control file \"", controlFileName, "\": parameter ",
             v.name, " for method 2 is ", v.value,
             v.notNegative ? "; it must be a finite number of 0 or more" : "; it must be a finite number");
    }
    // The exponents C, D, F, G and H raise Dg, 100 sand and T to their
    // power: beyond kMostSealingExponent a power overflows (F = 1e5 made
    // the disposition inf), while measured ones lie near 1.
    const ValueDomain exponent = ValueDomain::Between(-siltingup::kMostSealingExponent,
                                                      siltingup::kMostSealingExponent);
    const std::string file = controlFile.ControlPlaceFile();
    const std::string section = "[" + moduleName + "]";
    for (const auto& v : values) {
        // A, B and E are factors and not exponents, so the limit does not apply to them.
        if (v.notNegative) continue;
        CheckedValue(log, err::kControlValue, {file, section}, std::string("parameter ") + v.name + " for method 2",
                     v.value, exponent);
    }
}

// Codes across line ends up to the largest subbasin code, then one minimum
// rain pause per listed code.
void siltingupclass::ReadSubbasinValues()
{
    const int count = zoneCount;
    std::vector<int> codes(static_cast<std::size_t>(count) + 1, 0);
    // Indexed by the code itself, so it needs highestZoneCode + 1 elements; 0 marks a code that no
    // subbasin has.
    std::vector<int> codeToIndex(static_cast<std::size_t>(highestZoneCode) + 1, 0);
    for (int i = 1; i <= count; ++i) {
        const int code = static_cast<int>(zoneRecords[i].zoneCode);
        codes[static_cast<std::size_t>(i)] = code;
        if (code >= 0 && code <= highestZoneCode) codeToIndex[static_cast<std::size_t>(code)] = i;
    }
    SealingSubbasinCodes line(codes, codeToIndex);
    int code = 0;
    // Ends at the largest subbasin code and not at a line end, so the codes may run over several
    // lines. If that code is missing, the loop goes on into the following values until a number is
    // unknown or cannot be read.
    for (;;) {
        if (controlFile.ScanNumber(code) != 1) {
            Fail(err::kSubbasinTable, kErrorHead, "error reading code[", code, "] for ", moduleName, kTableHelp);
        }
        const SealingSubbasinCodes::Result result = line.Add(code);
        if (result == SealingSubbasinCodes::Result::NoSuchCode) {
            Fail(err::kSubbasinTable, kErrorHead, "error! there is no code ", code, " (from ", controlFileName,
                 ") for a subbasin in ", moduleName, kTableHelp);
        }
        if (result == SealingSubbasinCodes::Result::Done) break;
    }
    // Drops whatever follows the last code on its line, so that it is not taken for the first rain
    // pause.
    controlFile.SkipRestOfLine();
    const std::vector<int>& listed = line.Listed();
    minimumRainPause.assign(static_cast<std::size_t>(count) + 1, 0.0);
    for (int i = 1; i <= count; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        // Both -1 and 0 mean "not listed". Going upwards makes sure that entry k - 1 is already
        // final when it is copied; entry 0 exists and holds 0.0.
        if (listed[k] < 1) {
            minimumRainPause[k] = minimumRainPause[k - 1];
            continue;
        }
        if (controlFile.ScanNumber(minimumRainPause[k]) != 1) {
            Fail(err::kSubbasinTable, kErrorHead, "error reading RainPause[", codes[k], "] for ", moduleName,
                 " (minimum rainpause)", kTableHelp);
        }
    }
    controlFile.SkipRestOfLine();
}

// Finds the keyword at the start of a line, gathers lines until both brackets are there and splits
// the text between them. The brackets may stand on different lines, and text behind "}" is
// dropped.
void siltingupclass::ReadExpressionBlock()
{
    expressions.clear();
    const std::string keyword = kBlockKeyword;
    const auto noOpening = [&] {
        Fail(err::kSealingBlockOpen, "error looking for opening bracket \"{\" after \"", keyword,
             "\" in control file \"", controlFileName, "\"");
    };
    std::string line;
    // A block without any ";" yields no expressions, so the search goes on behind it.
    while (expressions.empty()) {
        // The search stops at the end of the file, at an empty line and at a last line without a
        // line feed. A block behind an empty line is therefore not found, and the error for
        // missing expressions follows.
        if (!controlFile.ReadFullLine(line) || line.empty() || line.front() == '\n' || line.back() != '\n') break;
        if (line.compare(0, keyword.size(), keyword) != 0) continue;
        std::string text = line.substr(keyword.size());
        std::string more;
        while (text.find('{') == std::string::npos) {
            // Only blanks may stand between the keyword and "{" across lines; other text, or the
            // end of the file, ends in the error for the missing bracket.
            if (!OnlySpace(text) || !controlFile.ReadFullLine(more)) noOpening();
            text += more;
        }
        const std::size_t open = text.find('{');
        // Searches from the opening bracket on, so a "}" in front of it does not close the block.
        while (text.find('}', open) == std::string::npos) {
            if (!controlFile.ReadFullLine(more)) {
                Fail(err::kSealingBlockClose, "error looking for closing bracket \"}\" after \"", keyword,
                     "\" in control file \"", controlFileName, "\"");
            }
            text += more;
        }
        const std::size_t close = text.find('}', open);
        expressions = SplitExpressionBlock(text.substr(open + 1, close - open - 1));
    }
    if (expressions.empty()) {
        Fail(err::kSealingNoExpressions,
             "no SiltingUpExpressios found (at least X, Y and Z must be initialized) in control file \"",
             controlFileName, "\"");
    }
    // The count means that no expression sets V. For "Z=..", "W=..", "V=.." the result is 2:
    // expressions 0 and 1 see the old kinetic energy, those from 2 on the new one.
    firstCapacityExpression = expressions.size();
    for (std::size_t k = 0; k < expressions.size(); ++k) {
        // Matches "V = ..." as written by the user too, because SplitExpressionBlock has already
        // removed the blanks.
        if (expressions[k].find("V=") != std::string::npos) {
            firstCapacityExpression = k;
            break;
        }
    }
}

void siltingupclass::OpenStatistics()
{
    disposition.path = disposition.name;
    disposition.statistic = OpenZoneStatistic(disposition.records, disposition.path, disposition.code, 4,
                                              "Silting_up_disposition_", moduleName);
    runoff.path = runoff.name;
    runoff.statistic =
        OpenZoneStatistic(runoff.records, runoff.path, runoff.code, 4, "Direct_Discharge_Silting_Up", moduleName);
}

// Registers the grids in the order of SealingGrid. The names array below must follow the same
// order, since grids, outputs and names share the index g.
void siltingupclass::CreateGrids()
{
    FreeEntryRule rule;
    rule.by = FreeEntryBy::FileName;
    rule.text = "no free grid left, allowed number of grids is (contact the author)";
    rule.tail = "!";
    GridFill fill;
    fill.inside = 0.0;
    fill.outside = nodata;
    // Without a zone grid of its own the model takes entry 1 of the grid table as the mask: cells
    // inside start at 0, cells outside hold nodata.
    fill.mask.zones = zoneGrid != nullptr ? zoneGrid : (*gridTable)[1].data;
    const char* const names[kSealingGridCount] = {kDispositionGrid, kRainPauseGrid, kKineticEnergyGrid,
                                                  kTimeSinceTillageGrid, gridname::kDirectRunoffSiltingUp};
    NextFreeEntry(rule);
    for (std::size_t g = 0; g < kSealingGridCount; ++g) {
        const GridRegistration as{outputs[g].name, names[g], outputs[g].code};
        // Direct runoff is a result of the single step and not a state, so it always starts at 0,
        // even with readgrid 1, and is not carried into a continued run.
        const bool state = static_cast<SealingGrid>(g) != SealingGrid::DirectRunoff;
        if (state && readgrid == 1) {
            Grid2D data;
            // The starting values come from the same file name under which the grid is registered
            // for output.
            ReadGrid(outputs[g].name, data, GridReadOptions{});
            grids[g] = OwnGrid(std::move(data), as, rule);
        } else {
            grids[g] = OwnGrid(as, fill, rule);
        }
        // The state goes on in a continued run as the former part left it.
        (*gridTable)[grids[g].index].carried = state;
    }
}

// Every computed cell's land use of layer 1 and soil must be table
// entries: the cell loop reads them unchecked.
void siltingupclass::CheckTableEntries() const
{
    // Entry 0 of the land-use table holds the number of entries in its code field; without a table
    // the number is 0 and every cell is refused.
    const int landuseEntries = landuseTable != nullptr ? landuseTable[0].code : 0;
    const int soilEntries = static_cast<int>(soils.size()) - 1;
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        const double use = inputs.landuse[1][row][column];
        // Written as a negated condition so that NaN, for which every comparison is false, is
        // refused too. The range is tested before the cast to int, which would be undefined for
        // huge values; a value such as 2.5 fails the last test.
        if (!(use >= 1.0 && use <= landuseEntries && use == static_cast<int>(use))) {
            Fail(err::kTableEntry, moduleName, ": the grid ", gridname::kLanduse, "1 holds ", use, " at row ", row,
                 ", column ", column, ", which is no entry of the land-use table (1..", landuseEntries, ")");
        }
        const double soil = inputs.soilTypes[row][column];
        if (!(soil >= 1.0 && soil <= soilEntries && soil == static_cast<int>(soil))) {
            Fail(err::kTableEntry, moduleName, ": the grid ", gridname::kSoilTypes, " holds ", soil, " at row ", row,
                 ", column ", column, ", which is no entry of the soil table (1..", soilEntries, ")");
        }
    });
}

// The first call on an active model fixes the water grid. A later call still changes
// interceptionFirst but leaves the grid as it is.
void siltingupclass::SelectPrecipitationInput(bool first)
{
    if (!IsActive()) return;
    interceptionFirst = first;
    if (inputs.water != nullptr) return;
    const std::string throughfall = std::string(gridname::kThroughfall) + "0";
    const int index = first ? RequireOneOfThreeGrids(gridname::kSnowcoverOutflow, throughfall, inputname::kPrecipitation)
                            : RequireOneOfThreeGrids(throughfall, gridname::kSnowcoverOutflow, inputname::kPrecipitation);
    inputs.water = (*gridTable)[index].data;
}

// The soil lets its water input into the snow layers and takes what they
// let through: the water reaching the ground is the layers' input, of which
// the sealing's direct runoff is taken before it enters them.
void siltingupclass::SplitSnowLayersInput(bool layeredSnow)
{
    if (!IsActive() || !layeredSnow) return;
    const GridEntry& liquid = (*gridTable)[RequireGrid(gridname::kSnowWaterEquivalentLiquid)];
    // The grid may exist with a single level only; the released water is level 0 of the stack, so
    // the stack itself is required.
    if (liquid.stack == nullptr) {
        Fail(err::kGridRequired, "\n", gridname::kSnowWaterEquivalentLiquid,
             " holds no stack of the snow layers within ", moduleName, "\n");
    }
    inputs.layersReleased = liquid.stack;
    inputs.layersRain = (*gridTable)[RequireGrid(gridname::kRainFraction)].data;
}

// Reports failure through `error` and not by throwing: a ModelError from the lookup is turned into
// its code. SelectPrecipitationInput has to come first, because the lookup takes inputs.water.
void siltingupclass::InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                                 int capacity)
{
    // Switched off, the model carries no tracer: no grids, no files.
    error = 0;
    if (!IsActive()) return;
    // The base class goes first; the lists below are sized with tracerCount and are only built if
    // it succeeded.
    teilmodellklasse::InitTracers(error, count, tracers, registry, capacity);
    if (error != 0) return;
    try {
        const std::size_t entries = static_cast<std::size_t>(tracerCount) + 1;
        tracerInputs.assign(entries, nullptr);
        tracerInputEnters.assign(entries, false);
        tracerReport.assign(entries, TracerMass{});
        // kBookEntries sums per row and tracer: 100 rows and 2 tracers need 101 * 2 * 3 = 606
        // values. Separate entries per row let the cell loop run in parallel, and adding them up
        // in row order keeps the total independent of the number of threads.
        tracerBook.assign((static_cast<std::size_t>(nrows) + 1) * static_cast<std::size_t>(tracerCount) * kBookEntries,
                          0.0);
        // The value of the water this model takes, as the soil would take it.
        for (int i = 1; i <= tracerCount; ++i) {
            const InputTracerGrid input = FindInputTracerGrid(*this, i, inputs.water);
            tracerInputs[static_cast<std::size_t>(i)] = input.data;
            tracerInputEnters[static_cast<std::size_t>(i)] = input.enters;
        }
    } catch (const ModelError& e) {
        error = e.code;
    }
}

void siltingupclass::FreeTracers()
{
    teilmodellklasse::FreeTracers();
    tracerInputs.clear();
    tracerInputEnters.clear();
    tracerBook.clear();
    tracerReport.clear();
}

// Tracers are numbered from 1. An unknown number or a switched-off model gives an empty mass,
// which also avoids indexing a list that was never filled.
TracerMass siltingupclass::ReportTracerMass(int tracer)
{
    if (!IsActive() || tracer < 1 || tracer > tracerCount) return {};
    return TakeTracerReport(tracerReport[static_cast<std::size_t>(tracer)]);
}

// Flushes the model's two statistics and those of the tracers but keeps them open, unlike
// ReleaseStatistics. A slot may hold no statistic, hence the tests.
void siltingupclass::ResetStatistics()
{
    if (!IsActive()) return;
    for (StatisticSlot* slot : {&disposition, &runoff}) {
        if (slot->statistic) slot->statistic->Flush();
    }
    for (int t = 1; t <= tracerCount; ++t) {
        TracerState& state = tracerStates[static_cast<std::size_t>(t)];
        if (state.statistic) state.statistic->Flush();
    }
}

// Each statistic is released and destroyed before the records it was opened with are cleared.
void siltingupclass::ReleaseStatistics()
{
    for (StatisticSlot* slot : {&disposition, &runoff}) {
        if (slot->statistic) {
            slot->statistic->Release();
            slot->statistic.reset();
        }
        slot->records.clear();
    }
}

void siltingupclass::DeleteModule()
{
    // The released flag makes a second call harmless for the model's own grids and statistics; the
    // base class is called each time.
    if (!released && IsActive()) {
        released = true;
        ReleaseStatistics();
        ReleaseOwnGrids();
        // Resets the entries after the grids are released, so that Grid() no longer returns
        // pointers to them.
        grids = {};
        minimumRainPause.clear();
        expressions.clear();
        parsers.clear();
        // Drops only the pointers: the land-use and coverage grids were taken from the grid table
        // and are not freed here.
        inputs.landuse.clear();
        inputs.coverage.clear();
    }
    modelobject::DeleteModule();
}
