/*
 * Turns text blocks of a control-file section into entities, then fills one output grid per entity
 * at each time step with a sum of input grids weighted by region. The owner reads the entity count
 * and collects one block at a time; the entity's constructor parses it, checks it against the
 * region tables and only then registers its output grid. After that, Compute fills the grid and
 * stores the date, and WriteResults uses both, so it has to follow Compute. Parsing failures
 * throw, and the constructors undo what was registered until then. Grid-table entries are given
 * back through Release, not through destruction.
 */
#include "meteo/regsuper.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"

namespace {

// The keys are matched as plain substrings of the block or line, with case significant, so one key
// must not be contained in another that may stand before it.
constexpr const char* kCountKeyword = "NumberOfEntities";
constexpr const char* kInputKey = "entityinputgrid";
constexpr const char* kRegionsKey = "regions";
constexpr const char* kWeightsKey = "weights";
constexpr const char* kOutputGridKey = "outputgrid";
constexpr const char* kWriteCodeKey = "writecode";
constexpr const char* kOutputTableKey = "outputtable";
constexpr const char* kStatCodeKey = "statcode";

// Region and weight lists split at these characters.
constexpr std::string_view kListDelimiters = " \t\r\n;,";
constexpr std::string_view kBlanks = " \t\r\n";

// The region sets: code grid and weight grid, set 1 first.
constexpr const char* kRegionGridNames[3][2] = {{gridname::kRegressionRegions, gridname::kRegressionWeights1},
                                                {gridname::kRegressionRegions2, gridname::kRegressionWeights2},
                                                {gridname::kRegressionRegions3, gridname::kRegressionWeights3}};
// Has to agree with the rows of kRegionGridNames and with the length of cSuperposition::sets,
// because BindRegionSets indexes both up to this bound.
constexpr int kMaxRegionSets = 3;

// Statistics files of the entities.
constexpr int kStatisticsPrecision = 4;

// The first whitespace-delimited word of `text`; empty when none.
std::string FirstWord(std::string_view text)
{
    // For " tw.asc " start is 1 and end is 7, giving the six characters "tw.asc". Text of blanks
    // alone gives an empty string, which the callers treat like a missing key.
    const size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) return {};
    const size_t end = text.find_first_of(kBlanks, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The entity name of a block: the first word of the text before "{".
std::string EntityName(const std::string& block) { return FirstWord(std::string_view(block).substr(0, block.find('{'))); }

// A whole number at the start of `text` (after blanks): false when the text
// does not start with a number; a number that is not a whole one of an int
// ("2.5", "nan", "1e30") is refused naming `key`, with `code`.
bool ParseInteger(const std::string& text, int& value, DiagStream* log, int code, const ValuePlace& place,
                  std::string_view key)
{
    double number = 0.0;
    // False leaves value untouched and lets the caller choose the message. Text after the number
    // is accepted, so " 1;" reads as 1; ListNumber, in contrast, wants the whole token to be a
    // number.
    if (ScanNumberText(text, number) == 0) return false;
    value = CheckedWhole<int>(log, code, place, key, number, ValueDomain::WholeNumber());
    return true;
}

// One number of a list: the whole token, as "%lf" reads it; anything else
// is refused naming `key`, with `code`.
double ListNumber(const std::string& token, DiagStream* log, int code, const ValuePlace& place, std::string_view key,
                  const ValueDomain& domain)
{
    double number = 0.0;
    if (!ParseNumberText(token, number)) RefuseValue(log, code, place, key, token, DescribeDomain(domain));
    return CheckedValue(log, code, place, key, number, domain);
}

// Index 1..n of the region whose code the cell holds (truncated); 0 for a
// value that is no region code: nodata, 0 or less, above the highest code.
int RegionIndex(const int* regionCodes, int highestRegionCode, double value) noexcept
{
    // The negated comparison also turns away NaN, and both tests come before the cast because
    // converting a double outside the int range is undefined. With a highest code of 5, 5.9 is
    // accepted and truncated to 5, while 6.0 and 0.99 give 0.
    if (!(value >= 1.0) || value >= static_cast<double>(highestRegionCode) + 1.0) return 0;
    // A code within the range that belongs to no region has the entry 0 in the table, so gaps
    // between codes also come back as 0.
    return regionCodes[static_cast<int>(value)];
}

// Logs `pieces` as one entry and throws `code`. The entity messages carry
// no level prefix, so the log files them at its default level.
template <typename... Pieces>
[[noreturn]] void Report(DiagStream* log, int code, const Pieces&... pieces)
{
    // A null log only suppresses the message; the exception is thrown either way.
    if (log != nullptr) {
        ((*log << pieces), ...);
        *log << kEndEntry;
    }
    throw ModelError{code};
}

// The same as a FATAL entry: a region or weight list the user must mend is
// the cause of the stop and must reach a log filtered down to its errors.
template <typename... Pieces>
[[noreturn]] void ReportFatal(DiagStream* log, int code, const Pieces&... pieces)
{
    Report(log, code, "FATAL: ", pieces...);
}

}  // namespace

// ------------------------------------------------------------ cSuperposition

cSuperposition::cSuperposition(RegionalSuperposition& superposition, std::string text)
    : firstRow(superposition.firstRow),
      lastRow(superposition.lastRow),
      nodata(superposition.nodata),
      zoneCodes(superposition.zoneCodes),
      regionCodes(superposition.regionCodes),
      rowExtents(superposition.rowExtents),
      regionCount(superposition.regionCodes != nullptr ? superposition.regionCount : 0),
      highestRegionCode(superposition.highestRegionCode),
      zoneGrid(superposition.zoneGrid),
      name(EntityName(text)),
      owner(superposition),
      block(std::move(text)),
      processRank(superposition.processRank)
{
    // The entity name was taken before the text was moved into block, because members are
    // initialised in declaration order and name is declared before block. Without this grid
    // processRegions stays null, which Computed reads as no division among processes.
    if (const int index = owner.FindGrid(gridname::kMPIRegions, false); index > 0) {
        processRegions = (*owner.GetGridTable())[index].data;
    }
    // The sets are bound first because ReadInput checks them while parsing. The block has to be
    // read before the warning, which dereferences the code grid of set 1, and before the output
    // grid, which needs the file name and write code.
    BindRegionSets();
    ReadBlock();
    WarnCellsWithoutRegion();
    MakeOutputGrid();
    // The output grid is registered by now, but a constructor that throws never gets its
    // destructor run, and the owner does not hold this entity yet. The grid-table entry is
    // therefore freed here before the exception goes on.
    try {
        MakeStatistics();
    } catch (...) {
        Release();
        throw;
    }
}

// Looks up the grids without failing: a grid that is not found leaves its pointer null, and
// RequireRegionGrids decides later whether that stops the run.
void cSuperposition::BindRegionSets()
{
    // Two regions use two sets and five regions use three; without a region table no set is used.
    setCount = regionCodes != nullptr ? std::min(regionCount, kMaxRegionSets) : 0;
    for (int k = 0; k < setCount; ++k) {
        RegionSet& set = sets[k];
        set.codeIndex = owner.FindGrid(kRegionGridNames[k][0], false);
        set.weightIndex = owner.FindGrid(kRegionGridNames[k][1], false);
        if (set.codeIndex > 0) set.codes = (*owner.GetGridTable())[set.codeIndex].data;
        if (set.weightIndex > 0) set.weights = (*owner.GetGridTable())[set.weightIndex].data;
    }
}

// Without the region table, or with a region set missing, the weights of a
// cell could not be told: such a configuration stops here.
void cSuperposition::RequireRegionGrids()
{
    // Starts false when there is no set at all, so the loop below cannot pass an empty
    // configuration as complete.
    bool complete = regionCodes != nullptr && setCount > 0;
    for (int k = 0; k < setCount; ++k) {
        complete = complete && sets[k].codes != nullptr && sets[k].weights != nullptr;
    }
    if (!complete) {
        owner.Fail(err::kSuperpositionRegions, "regional superposition needs the region grids of the model settings");
    }
}

// Returns the raw text between "=" and ";", blanks included: "regions = 1 2;" gives " 1 2".
// Callers trim or split it themselves. The offset handed back lies behind the key, not behind its
// value, so a following search still runs over the value text.
std::string cSuperposition::Value(const std::string& key, size_t from, size_t* keyEnd)
{
    const size_t at = body.find(key, from);
    if (at == std::string::npos) MissingKey(key);
    *keyEnd = at + key.size();
    // Every key but the input key needs one character before its "=".
    const size_t equals = body.find('=', *keyEnd + (key == kInputKey ? 0 : 1));
    // A key without "=" is reported in the same way as an absent key.
    if (equals == std::string::npos) MissingKey(key);
    // A last value without ";" runs to the end of the body.
    const size_t end = body.find(';', equals + 1);
    return body.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
}

void cSuperposition::MissingKey(const std::string& key)
{
    owner.Fail(err::kSuperpositionEntity, "key \"", key, "\" missing in entity ", name, " of section [",
               owner.moduleName, "]");
}

// Parses in two stages: first the repeated input groups, whose order is fixed by the advancing
// offset, then the four closing keys, each searched from the same offset and so free in their
// order.
void cSuperposition::ReadBlock()
{
    // The text between "{" and the "}" that ended the block.
    const size_t close = block.find('}');
    // In "tw { a = b; }" the braces are at 3 and 12, so body becomes the eight characters " a = b;
    // ". With no "{" before the first "}" body stays empty, and the first ReadInput fails on the
    // missing input key.
    const size_t open = block.find('{');
    if (open != std::string::npos && open < close) body = block.substr(open + 1, close - open - 1);

    size_t consumed = 0;
    // The body runs at least once, so an entity without an input is an error. Another group is
    // read as long as the input key occurs behind the "weights" key of the previous one.
    do {
        ReadInput(consumed);
    } while (body.find(kInputKey, consumed) != std::string::npos);

    size_t keyEnd = 0;
    outputFileName = FirstWord(Value(kOutputGridKey, consumed, &keyEnd));
    // A key that is present but has a blank value is reported as missing too.
    if (outputFileName.empty()) MissingKey(kOutputGridKey);
    const std::string file = owner.GetControlFile().ControlPlaceFile();
    const std::string where = "[" + owner.moduleName + "], entity " + name;
    const ValuePlace place{file, where};
    const int code = err::kSuperpositionEntity;
    // Two failures are told apart: text that does not start with a number ends in MissingKey,
    // while a number that is not whole is refused inside ParseInteger with its own message.
    if (!ParseInteger(Value(kWriteCodeKey, consumed, &keyEnd), writeCode, owner.log, code, place, kWriteCodeKey)) {
        MissingKey(kWriteCodeKey);
    }
    statisticsFileName = FirstWord(Value(kOutputTableKey, consumed, &keyEnd));
    if (statisticsFileName.empty()) MissingKey(kOutputTableKey);
    if (!ParseInteger(Value(kStatCodeKey, consumed, &keyEnd), statisticsCode, owner.log, code, place, kStatCodeKey)) {
        MissingKey(kStatCodeKey);
    }
}

// Reads one group of input grid, regions and weights, moving consumed past each key as it is
// found. This enforces the order within a group and keeps a later group from finding the keys of
// an earlier one.
void cSuperposition::ReadInput(size_t& consumed)
{
    SuperpositionInput input;
    size_t keyEnd = 0;
    input.gridName = FirstWord(Value(kInputKey, consumed, &keyEnd));
    if (input.gridName.empty()) MissingKey(kInputKey);
    consumed = keyEnd;
    // Only grids already in the table can be named. The entity's own output is registered after
    // parsing, so it cannot be found here as its own input.
    input.gridIndex = owner.RequireGrid(input.gridName);
    input.grid = (*owner.GetGridTable())[input.gridIndex].data;
    // Once this returns, setCount is above 0 and the grids of the used sets are not null. Compute
    // and WarnCellsWithoutRegion rely on that and do not check again.
    RequireRegionGrids();

    const std::string regions = Value(kRegionsKey, consumed, &keyEnd);
    consumed = keyEnd;
    // Has to precede ReadWeights, which compares its count with the region codes stored here.
    ReadRegions(input, regions);

    const std::string weights = Value(kWeightsKey, consumed, &keyEnd);
    consumed = keyEnd;
    ReadWeights(input, weights);

    inputs.push_back(std::move(input));
}

// Accepts only the complete list of region codes in index order. This is what allows Compute to
// use a region's index directly as the position of its weight, without searching the codes of the
// input.
void cSuperposition::ReadRegions(SuperpositionInput& input, const std::string& value)
{
    std::vector<std::string> tokens;
    SplitString(value, kListDelimiters, tokens, false);
    const std::string& module = owner.moduleName;
    const std::string file = owner.GetControlFile().ControlPlaceFile();
    const std::string where = "[" + module + "], entity " + name + ", inputgrid " + input.gridName;
    for (const std::string& token : tokens) {
        input.regionCodes.push_back(static_cast<int>(ListNumber(token, owner.log, err::kSuperpositionRegions,
                                                                {file, where}, "regions", WholeIn<int>({}))));
    }

    const int count = static_cast<int>(input.regionCodes.size());
    // Comparing the counts first means that the loop below, which demands index i at position i,
    // covers each region exactly once.
    if (count != regionCount) {
        ReportFatal(owner.log, err::kSuperpositionRegions, "\nerror reading regions in ", module, " entity: ", name,
               ", inputgrid ", input.gridName, "\nThe number of regions here (", count,
               ") does not equal the number of", "\nregions in the regiongrid (", regionCount, ")\n");
    }
    for (int i = 1; i <= count; ++i) {
        const int code = input.regionCodes[static_cast<size_t>(i - 1)];
        // The range test guards the table access, since the code comes straight from the user's
        // text.
        const int index = code >= 1 && code <= highestRegionCode ? regionCodes[code] : 0;
        if (index == 0) {
            ReportFatal(owner.log, err::kSuperpositionRegions, "\nerror reading regions in ", module, " entity: ", name,
                   ", inputgrid ", input.gridName, "\nregion on position ", i, " was read as ", code,
                   "\nThere is now region with this code in the region grid\n",
                   "\nOnly the region codes from the region grid must be listet in ascending order here\n",
                   "regardless of their actual weight for this superposition instance\n");
        }
        // Catches wrong order and duplicates alike. If codes 3 and 7 have the indices 1 and 2, the
        // list "7 3" fails at position 1, where 3 is expected, and "3 3" fails at position 2,
        // where 7 is expected.
        if (index != i) {
            int expected = 0;
            // The table leads from code to index, so the expected code is found by searching it
            // backwards for index i.
            for (int c = 1; c <= highestRegionCode && expected == 0; ++c) {
                if (regionCodes[c] == i) expected = c;
            }
            ReportFatal(owner.log, err::kSuperpositionRegions, "\nerror reading regions in ", module, " entity: ", name,
                   ", inputgrid ", input.gridName, "\nregion on position ", i,
                   " in the region list should have value ", expected, "\nbut was read as ", code,
                   "\nAll regions must be listet in ascending order here\n",
                   "regardless of their actual weight for this superposition instance\n");
        }
    }
}

// Keeps the weights as written: they are neither normalised nor checked for their sum, so 0.5 and
// 2.0 in one list are valid.
void cSuperposition::ReadWeights(SuperpositionInput& input, const std::string& value)
{
    std::vector<std::string> tokens;
    SplitString(value, kListDelimiters, tokens, false);
    const std::string file = owner.GetControlFile().ControlPlaceFile();
    const std::string where = "[" + owner.moduleName + "], entity " + name + ", inputgrid " + input.gridName;
    for (const std::string& token : tokens) {
        input.weights.push_back(ListNumber(token, owner.log, err::kSuperpositionWeights, {file, where}, "weights",
                                           ValueDomain::Finite()));
    }
    // Equal lengths keep the access weights[index - 1] in Compute within the list.
    if (input.weights.size() != input.regionCodes.size()) {
        ReportFatal(owner.log, err::kSuperpositionWeights, "\nerror reading weights for regions in ", owner.moduleName,
               " entity: ", name, ", inputgrid ", input.gridName, "\nThe number of regions (",
               static_cast<int>(input.regionCodes.size()), ") does not equal the number of weights (",
               static_cast<int>(input.weights.size()), ")\n");
    }
}

// Decides which cells this process works on. Compute, WriteResults and the warning count share
// this test, so statistics take in only cells that Compute has written.
bool cSuperposition::Computed(int row, int column) const
{
    // Without a zone grid no cell is masked out. The comparison with nodata is exact, so the grid
    // has to carry that very value.
    if (zoneGrid != nullptr && zoneGrid[row][column] == nodata) return false;
    return processRegions == nullptr || processRegions[row][column] == static_cast<double>(processRank);
}

// A cell whose set-1 code is no region gets no term from that set; with all
// sets empty it holds 0. One note per entity tells how many such cells
// the domain has.
void cSuperposition::WarnCellsWithoutRegion()
{
    if (setCount == 0 || owner.log == nullptr) return;
    long count = 0;
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowExtent extent = rowExtents[row];
        for (int column = extent.firstColumn; column <= extent.lastColumn; ++column) {
            // Only set 1 is examined, since code 0 is normal in the other sets. Computed limits
            // the count to the cells of this process, so with several processes each one reports
            // its own share.
            if (Computed(row, column) &&
                RegionIndex(regionCodes, highestRegionCode, sets[0].codes[row][column]) == 0) {
                ++count;
            }
        }
    }
    if (count > 0) {
        *owner.log << "WARNING: entity " << name << ": " << count
                   << " cells of the model domain have no region in regression_regions" << kEndEntry;
    }
}

void cSuperposition::MakeOutputGrid()
{
    // A full table is reported without a level, as the entity's other
    // messages.
    const FreeEntryRule entry{.by = FreeEntryBy::GridName,
                              .text = "no free grid anymore, allowed number of grids is ",
                              .tail = "!",
                              .fatal = false};
    // Compute skips cells outside the domain and cells of other processes, so these keep the
    // values set here: nodata outside the domain and 0 inside it.
    const OwnedGrid own = owner.OwnGrid(
        {outputFileName, name, writeCode},
        {.inside = 0.0, .outside = nodata, .mask = {.zones = zoneGrid}, .firstRow = firstRow, .lastRow = lastRow},
        entry);
    // The pointer is only borrowed from the owner; it is valid until Release hands the entry back
    // by its index.
    output = own.data;
    outputIndex = own.index;
}

void cSuperposition::MakeStatistics()
{
    // The vector is passed by reference and stays in use by the statistics file, so it must live
    // as long as statistic does.
    statistic = owner.OpenZoneStatistic(zoneRecords, statisticsFileName, statisticsCode, kStatisticsPrecision, name,
                                        owner.moduleName);
}

void cSuperposition::Compute(const ModelDate& stepDate)
{
    // Kept for WriteResults, which stamps the statistics row with it.
    date = stepDate;
    if (statistic) statistic->NewRow();
    double** out = output;
    // The rows can run in parallel without locks: each one writes only its own row of the output,
    // and the inputs, weights and region grids are only read.
    ParallelRowExtents(firstRow, lastRow, rowExtents, [&](int row, int firstColumn, int lastColumn) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (!Computed(row, column)) continue;
            // Starts from 0 at each step, so nothing carries over from the step before.
            double value = 0.0;
            for (int k = 0; k < setCount; ++k) {
                const int index = RegionIndex(regionCodes, highestRegionCode, sets[k].codes[row][column]);
                // Drops this set alone; the remaining sets still add their terms.
                if (index == 0) continue;
                const double weight = sets[k].weights[row][column];
                for (const SuperpositionInput& input : inputs) {
                    // With an input of 10 and the weights 0.5 and 2.0, a cell with region 1 at set
                    // weight 0.75 and region 2 at 0.25 gets 10 * 0.5 * 0.75 + 10 * 2.0 * 0.25 =
                    // 3.75 + 5 = 8.75.
                    value += input.grid[row][column] * input.weights[static_cast<size_t>(index - 1)] * weight;
                }
            }
            out[row][column] = value;
        }
    });
}

void cSuperposition::WriteResults()
{
    // Comes before the test on the statistics, so the grid is handled even when the statistics
    // file is inactive.
    owner.WriteStatisticGrids(outputIndex, 1, 0);
    if (!statistic || !statistic->IsActive()) return;
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowExtent extent = rowExtents[row];
        for (int column = extent.firstColumn; column <= extent.lastColumn; ++column) {
            if (!Computed(row, column)) continue;
            // The zone grid holds zone codes, which the table turns into the zone index that the
            // statistics work with.
            const int zone = zoneCodes[static_cast<int>(zoneGrid[row][column])];
            statistic->AddCell(row, column, zone, output[row][column], 1.0);
        }
    }
    // Closes the row that Compute began with NewRow, after the last cell has been added.
    statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute, 1);
}

void cSuperposition::FlushStatistics()
{
    if (statistic) statistic->Flush();
}

void cSuperposition::Release()
{
    // The index and pointer are cleared right after the entry is handed back, so the getters do
    // not return a grid that no longer belongs to this entity.
    owner.ReleaseOwnGrid(outputIndex);
    outputIndex = 0;
    output = nullptr;
    if (statistic) {
        // The statistics file is released before the zone records are cleared, because it keeps
        // their address and writes its buffered rows at this point. The pointer is null when the
        // constructor calls Release after a failure to open the file.
        statistic->Release();
        statistic.reset();
    }
    zoneRecords.clear();
}

// ------------------------------------------------------ RegionalSuperposition

RegionalSuperposition::RegionalSuperposition(const ModelSettings& common, const std::string& name)
    : RegionalSuperpositionContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name,
                                    common, 1, true)
{
    if (moduleName.empty()) moduleName = name;
    // Switched off, the module reads no entities, and the later calls return early on the same
    // switch.
    if (moduleSwitch == 0) return;
    if (common.routingOnly) {
        // Routing-only mode has no meteorology to superpose.
        CloseControlFile();
        // Clearing the switch gives routing-only mode the same behaviour as a module switched off
        // in the control file.
        moduleSwitch = 0;
        return;
    }
    // Set before ReadEntities, because each entity copies these three values from its owner while
    // it is constructed.
    regionCodes = common.regionCodes;
    regionCount = common.regionCount;
    highestRegionCode = common.highestRegionCode;
    try {
        ReadEntities();
        CloseControlFile();
    } catch (...) {
        // Entities finished before the failure hold grid-table entries that their destructors
        // would not free; the one that failed has already cleaned up after itself.
        ReleaseEntities();
        throw;
    }
}

// Destroying the entities does not call their Release, so DeleteModule has to run first for their
// grid-table entries to be given back.
RegionalSuperposition::~RegionalSuperposition() = default;

// The first line read must carry the count; then that many blocks follow. A count of 0 is valid
// and leaves the module without entities.
void RegionalSuperposition::ReadEntities()
{
    std::string line;
    int count = 0;
    bool counted = false;
    if (controlFile.ReadLine(line) && line.find(kCountKeyword) != std::string::npos) {
        const size_t equals = line.find('=');
        const std::string file = controlFile.ControlPlaceFile();
        const std::string where = "[" + moduleName + "]";
        // For "NumberOfEntities = 1;" the text behind "=" is " 1;", which reads as 1. A missing
        // "=" or a value that does not start with a number leaves counted false.
        counted = equals != std::string::npos &&
                  ParseInteger(line.substr(equals + 1), count, log, err::kSuperpositionEntity, {file, where},
                               kCountKeyword);
        if (counted && count < 0) {
            RefuseValue(log, err::kSuperpositionEntity, {file, where}, kCountKeyword, std::to_string(count),
                        "a whole number of 0 or more");
        }
    }
    if (!counted) {
        Fail(err::kSuperpositionEntity, "could not read \"", kCountKeyword, "\" keyword in section [", moduleName,
             "]\n\n");
    }

    for (int i = 0; i < count; ++i) {
        std::string block;
        bool closed = false;
        // Lines are joined until one contains "}". ReadLine returning false ends the loop as well,
        // which is how an unclosed block is noticed.
        while (!closed && controlFile.ReadLine(line)) {
            block += line;
            closed = line.find('}') != std::string::npos;
        }
        if (!closed) {
            Fail(err::kSuperpositionEntity, "entity block ", EntityName(block), " in section [", moduleName,
                 "] has no closing \"}\"");
        }
        // Entities are built one after another, so a later block can name the output of an earlier
        // entity as its input. An entity enters the list only once its constructor has succeeded.
        entities.push_back(std::make_unique<cSuperposition>(*this, std::move(block)));
    }
}

void RegionalSuperposition::ReleaseEntities()
{
    // Release has to be called explicitly before the list is cleared, since destruction alone
    // leaves the output grids registered.
    for (auto& entity : entities) entity->Release();
    entities.clear();
}

void RegionalSuperposition::DoTimeStep(const ModelDate& date)
{
    // Done before the switch is tested, so the date is current even for a module that is off.
    SetCurrentStepDate(date);
    if (moduleSwitch == 0) return;
    // Runs in the order of the control file, so an entity that uses an earlier entity's output
    // sees the values of the same step.
    for (auto& entity : entities) entity->Compute(date);
}

void RegionalSuperposition::WriteResults()
{
    if (moduleSwitch == 0) return;
    for (auto& entity : entities) entity->WriteResults();
}

void RegionalSuperposition::FlushStatistics()
{
    if (moduleSwitch == 0) return;
    for (auto& entity : entities) entity->FlushStatistics();
}

void RegionalSuperposition::DeleteModule()
{
    // The entities go before the base class is released, because their Release calls back into the
    // owner to free the grids.
    if (moduleSwitch != 0) ReleaseEntities();
    RegionalSuperpositionContract::DeleteModule();
}
