/*
 * Samples grids at fixed points and writes them as tab-separated time series, one file per brace
 * block of the control section. SpecialOutputClass parses the blocks at construction into
 * BufferedOutputFile objects, each with its entities and a row buffer. The files appear later:
 * RegisterFiles claims the paths, then CreateFiles writes the header lines. During the run
 * WriteTimeStep fills the current buffer row, possibly over several sub-step calls, and the call
 * with flag 0 closes it. Rows reach the disk when the buffer is full, on FlushBuffers or on
 * DeleteModule.
 */
#include "output/special_output.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <memory>

#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "output/rule_text.h"

namespace {

constexpr const char* kSourceName = "teilmod";
constexpr long long kBufferBytes = 2097152;
constexpr double kNoValue = -9999.0;
constexpr const char* kSectionError = "Error in section [special_output]: ";

std::string Number(double value)
{
    std::string text;
    AppendFormat(text, "%g", value);
    return text;
}

bool IsSummedFlux(const std::string& id)
{
    return std::any_of(kSummedFluxNames.begin(), kSummedFluxNames.end(),
                       [&](std::string_view name) { return id.find(name) != std::string::npos; });
}

// The 1-based cell index of a coordinate, or 0 when it lies outside
// 1..count (NaN and values too large for an int included).
int ColumnOf(double x, double xll, double cellSize, int count)
{
    // With xll 3500000 and cells of 100, x 3500250 gives ceil(2.5) = column 3, x 3500200 still
    // column 2, and x 3500000 gives 0, outside. The range is tested on the double before the cast,
    // since casting NaN or a huge value to int is undefined.
    const double column = std::ceil((x - xll) / cellSize);
    return column >= 1.0 && column <= count ? static_cast<int>(column) : 0;
}

int RowOf(double y, double yll, double cellSize, int count)
{
    // Rows count from the north while y grows northwards, hence the subtraction. With 5 rows, yll
    // 5500000 and cells of 100, y 5500350 gives 5 - 3 = row 2, y 5500000 gives row 5, and the
    // northern edge 5500500 gives 0, outside.
    const double row = count - std::floor((y - yll) / cellSize);
    return row >= 1.0 && row <= count ? static_cast<int>(row) : 0;
}

// Closes a C file on every path.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int SpecialOutputCapacity(long long valuesPerRow)
{
    // With P = 9 a row is reckoned as 8 x 10 + 32 = 112 bytes, so 2097152 / 112 gives 18724 rows.
    // However wide the row, the capacity is at least 1, so WriteTimeStep has a row to fill.
    return static_cast<int>(std::max(1LL, kBufferBytes / (8 * (valuesPerRow + 1) + 32)));
}

// Fills one entity's slice of the buffer row and returns where the next entity starts, so a
// skipped entity must still advance by its point count. A state grid is skipped in sub-step calls
// and read at the end of the step; a summed flux builds its total in the sub-steps and keeps it at
// the end.
int SpecialOutputEntity::SampleValues(const SamplingContext& at, double* values, int first, int subStepFlag,
                                      int subStep) const
{
    const int n = PointCount();
    if (!summing && subStepFlag != 0) return first + n;
    const GridEntry* entry = gridIndex != 0 && at.table != nullptr ? &(*at.table)[gridIndex] : nullptr;
    for (int i = 0; i < n; ++i) {
        const auto p = static_cast<std::size_t>(i);
        const int r = rows[p];
        const int k = columns[p];
        double& target = values[first + i];
        const bool inside = r >= at.firstRow && r <= at.lastRow && k >= 1 && k <= at.ncols;
        const bool ownCell = at.processMap == nullptr ||
                             (at.processMap[r] != nullptr && static_cast<int>(at.processMap[r][k]) == at.processNumber);
        double value = kNoValue;
        bool valid = entry != nullptr && ownCell && inside;
        // A stack is read by level when the entity gives levels; otherwise the two-dimensional
        // data is used, and a null data pointer gives -9999. Levels run from 0 up to and including
        // levelCount.
        if (valid && entry->stack != nullptr && !levels.empty()) {
            const int level = levels[p];
            valid = level >= 0 && level <= entry->levelCount;
            if (valid) value = entry->stack[r][k][level];
        } else if (valid) {
            valid = entry->data != nullptr;
            if (valid) value = entry->data[r][k];
        }
        // The missing value also replaces a running sum, in the end-of-step call too. For a valid
        // summed flux that call changes nothing.
        if (!valid) {
            target = kNoValue;
        } else if (!summing) {
            target = value;
        } else if (subStepFlag != 0) {
            // Sub-step 1 replaces what an earlier row left in the reused buffer, later ones add:
            // 0.2, 0.3 and 0.1 end as 0.6.
            target = subStep == 1 ? value : target + value;
        }
    }
    return first + n;
}

BufferedOutputFile::BufferedOutputFile(modelobject& owner, DiagStream* log, const std::string& blockText,
                                       const GridGeometry& geometry,
                                       const std::optional<std::string>& outputDirectory, int subSteps,
                                       bool deferCreate)
    : log_(log), subSteps_(subSteps)
{
    GetStringValue(blockText, "header", header_);
    GetStringValue(blockText, "filename", fileName_);
    ruleFileName_ = fileName_;
    PrependDirectory(outputDirectory, fileName_);

    std::string remaining = blockText;
    // Each pass cuts one block off the front and goes on with the text after its first "}".
    // SplitBraces starts at the first "{", so if the file block's own opening brace is still in
    // the text, the first entity's text also holds the lines between the two braces.
    while (remaining.find("entity") != std::string::npos) {
        // A text that no longer shrinks (a "{" without any "}") would loop.
        if (remaining.find('{') != std::string::npos && remaining.find('}') == std::string::npos) {
            throw RuleTextError("entity block without \"}\"");
        }
        const std::string text = SplitBraces(remaining);
        entities_.push_back(ReadEntity(owner, text, geometry));
        valuesPerRow_ += entities_.back().xs.size();
    }

    capacity_ = SpecialOutputCapacity(static_cast<long long>(valuesPerRow_));
    // One row more than the capacity, since rows count from 1. Within a row element 0 is unused
    // too, which is why RowValues steps by P + 1.
    const auto rowsAllocated = static_cast<std::size_t>(capacity_) + 1;
    dates_.assign(rowsAllocated, ModelDate{});
    values_.assign(rowsAllocated * (valuesPerRow_ + 1), 0.0);
    if (!deferCreate) WriteHeader();
}

// Reads one entity and turns its coordinates into cells. It needs subSteps_ to be set already:
// with a single sub-step a flux is sampled like a state grid instead of being summed.
SpecialOutputEntity BufferedOutputFile::ReadEntity(modelobject& owner, const std::string& text,
                                                   const GridGeometry& geometry) const
{
    SpecialOutputEntity entity;
    GetStringValue(text, "ID", entity.id);
    GetStringValue(text, "Symbol", entity.symbol);
    GetDoubleList(text, "Xcoords", entity.xs);
    GetDoubleList(text, "Ycoords", entity.ys);
    GetIntList(text, "Level", entity.levels);
    // SampleValues and WriteHeader index the coordinates, cells and any levels with one point
    // number, so their sizes are made equal here.
    if (entity.xs.size() != entity.ys.size()) {
        fatal(log_, err::kSpecialOutputCoordinates, kSectionError,
              "count of X coordinates dos not match the number of Y coordinates for entity ", entity.id);
    }
    if (!entity.levels.empty() && entity.levels.size() != entity.xs.size()) {
        fatal(log_, err::kSpecialOutputLevels, kSectionError,
              "number of levels dos not match the number of X and Y coordinates for entity ", entity.id,
              ". EIther each point has a level or none has.");
    }
    const std::size_t n = entity.xs.size();
    entity.columns.assign(n, 0);
    entity.rows.assign(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        entity.columns[j] = ColumnOf(entity.xs[j], geometry.xllcorner, geometry.cellsize, geometry.ncols);
        if (entity.columns[j] == 0) {
            fatal(log_, err::kSpecialOutputPoint, kSectionError, "x-coordinate ", Number(entity.xs[j]),
                  ", defined as point ", j, " for entity ", entity.id, ", is located outside the actual grid.");
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        entity.rows[j] = RowOf(entity.ys[j], geometry.yllcorner, geometry.cellsize, geometry.nrows);
        if (entity.rows[j] == 0) {
            fatal(log_, err::kSpecialOutputPoint, kSectionError, "y-coordinate ", Number(entity.ys[j]),
                  ", defined as point ", j, " for entity ", entity.id, ", is located outside the actual grid.");
        }
    }
    // The grid is looked up just this once, so it has to be in the table before this module is
    // built.
    entity.gridIndex = owner.FindGrid(entity.id, false);
    entity.summing = subSteps_ > 1 && IsSummedFlux(entity.id);
    return entity;
}

// Entities and points are walked in the order SampleValues uses, so labels and values line up.
// Coordinates get the six significant digits of %g: 3500250 is labelled 3.50025e+06. Opening with
// "w" empties an existing file.
void BufferedOutputFile::WriteHeader() const
{
    std::string text = "YY\tMM\tDD\tHH";
    for (const SpecialOutputEntity& entity : entities_) {
        for (std::size_t j = 0; j < entity.xs.size(); ++j) {
            AppendFormat(text, "\t%s/%d/%d", entity.symbol.c_str(), entity.columns[j], entity.rows[j]);
            if (!entity.levels.empty()) AppendFormat(text, "/%d", entity.levels[j]);
        }
    }
    text += "\n" + header_ + "\nYY\tMM\tDD\tHH";
    for (const SpecialOutputEntity& entity : entities_) {
        for (std::size_t j = 0; j < entity.xs.size(); ++j) {
            AppendFormat(text, "\t%s/%g/%g", entity.symbol.c_str(), entity.xs[j], entity.ys[j]);
            if (!entity.levels.empty()) AppendFormat(text, "/%d", entity.levels[j]);
        }
    }
    text += '\n';
    SigintGuard guard;
    const FilePtr file(std::fopen(fileName_.c_str(), "w"));
    if (!file) {
        fatal(log_, err::kSpecialOutputCreate, "error opening file for special output of file\n", fileName_,
              "\n-> check file name, disk space or user rights");
    }
    std::fwrite(text.data(), 1, text.size(), file.get());
}

void BufferedOutputFile::WriteTimeStep(const SamplingContext& at, const ModelDate& date, int subStepFlag,
                                       int subStep)
{
    // A row opens at the first call after a closed one and takes that call's date; with sub-steps
    // this is the date passed in the first of them.
    if (newRow_) {
        ++rowCount_;
        dates_[static_cast<std::size_t>(rowCount_)] = date;
        newRow_ = false;
    }
    double* values = RowValues(rowCount_);
    int first = 1;
    for (const SpecialOutputEntity& entity : entities_) {
        first = entity.SampleValues(at, values, first, subStepFlag, subStep);
    }
    // Flushing right at the capacity keeps the next row number within the arrays, as WriteBuffer
    // sets rowCount_ back to 0.
    if (subStepFlag == 0) {
        if (rowCount_ >= capacity_) WriteBuffer();
        newRow_ = true;
    }
}

void BufferedOutputFile::WriteBuffer()
{
    SigintGuard guard;
    if (log_ != nullptr) *log_ << "write " << fileName_ << kEndEntry;
    const FilePtr file(std::fopen(fileName_.c_str(), "a+"));
    if (!file) fatal(log_, err::kSpecialOutputAppend, "\nerror opening file ", fileName_);
    std::string text;
    for (int r = 1; r <= rowCount_; ++r) {
        const ModelDate& date = dates_[static_cast<std::size_t>(r)];
        AppendFormat(text, "%ld\t%ld\t%ld\t%ld", static_cast<long>(date.year), static_cast<long>(date.month),
                     static_cast<long>(date.day), static_cast<long>(date.hour));
        const double* values = RowValues(r);
        for (std::size_t v = 1; v <= valuesPerRow_; ++v) AppendFormat(text, "\t%g", values[v]);
        text += '\n';
    }
    std::fwrite(text.data(), 1, text.size(), file.get());
    const long long bytes = (static_cast<long long>(valuesPerRow_) + 4) * rowCount_ * 8;
    if (log_ != nullptr) *log_ << "(" << bytes << " of " << kBufferBytes << " buffer-bytes)" << kEndEntry;
    rowCount_ = 0;
}

SpecialOutputClass::SpecialOutputClass(const ModelSettings& common, const std::string& moduleName, int subSteps)
    : SpecialOutputContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                            common, subSteps, false)
{
    if (!IsActive()) return;
    // The map pointer is taken once, so MPIRegions must be in the table by now. Without it the
    // pointer stays null and no cell is left out because of its process.
    if (gridTable != nullptr) {
        const int regions = gridTable->Find(gridname::kMPIRegions, false);
        if (regions > 0) processMap_ = (*gridTable)[regions].data;
    }
    if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    try {
        std::string line;
        if (!controlFile.ReadFullLine(line)) throw RuleTextError("no \"numfiles\" line");
        GetIntValue(line, "numfiles", fileCount_);
        if (fileCount_ < 0) {
            fatal(log, err::kSpecialOutputText, kSectionError, "numfiles = ", fileCount_, " is below 0");
        }
        // The files are created once every module named its own (CreateFiles).
        for (int i = 1; i <= fileCount_; ++i) {
            const std::string block = ReadBraceBlock(controlFile);
            files_.emplace_back(*this, log, block, Geometry(), outputDirectory, subSteps, true);
        }
    } catch (const RuleTextRangeError& e) {
        fatal(log, err::kSpecialOutputText, kSectionError, e.what());
    } catch (const RuleTextError&) {
        throw ModelError{err::kSpecialOutputText};
    }
    CloseControlFile();
}

// Compares the normalised paths of all blocks pairwise before claiming them, since two blocks with
// one path would append their rows to the same file. Messages number the blocks from 1.
void SpecialOutputClass::RegisterFiles(RunFileRegistry& files) const
{
    if (!IsActive()) return;
    std::vector<std::string> paths;
    const auto block = [&](std::size_t i) {
        std::string text = "block ";
        AppendFormat(text, "%zu", i + 1);
        return text + " (filename = " + files_[i].RuleFileName() + ";)";
    };
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const std::string path = NormalisedPath(files_[i].FileName());
        for (std::size_t j = 0; j < i; ++j) {
            if (paths[j] != path) continue;
            fatal(log, err::kOutputOverwritesInput, kSectionError, block(i), " and ", block(j),
                  " write the same file: ", path);
        }
        paths.push_back(path);
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        files.Written("the special output of " + block(i), files_[i].FileName(), {},
                      kSectionError + block(i) + ": the output file " + files_[i].FileName());
    }
}

void SpecialOutputClass::CreateFiles()
{
    if (!IsActive()) return;
    for (const BufferedOutputFile& file : files_) file.Create();
}

// Built anew for each step from the current row range. A lastRow of 0 or less stands for the whole
// grid and becomes nrows.
SamplingContext SpecialOutputClass::Context() const
{
    SamplingContext at;
    at.table = gridTable;
    at.ncols = ncols;
    at.firstRow = firstRow;
    at.lastRow = lastRow > 0 ? lastRow : nrows;
    at.processNumber = processRank;
    at.processMap = processMap_;
    return at;
}

void SpecialOutputClass::WriteTimeStep(const ModelDate& date, int subStepFlag, int subStep)
{
    if (!IsActive() || files_.empty()) return;
    const SamplingContext at = Context();
    for (BufferedOutputFile& file : files_) file.WriteTimeStep(at, date, subStepFlag, subStep);
}

void SpecialOutputClass::FlushBuffers()
{
    for (BufferedOutputFile& file : files_) {
        if (file.RowCount() > 0) file.WriteBuffer();
    }
}

// The buffered rows are written first, since clearing files_ would drop them.
void SpecialOutputClass::DeleteModule()
{
    FlushBuffers();
    files_.clear();
    SpecialOutputContract::DeleteModule();
}
