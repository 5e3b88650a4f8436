/*
 * Turns marks of inconsistent snow layers into binary dump files. FindSnowLayerMarks inspects one
 * cell's column; the marks wait in a grid shared by the cell loop and WriteMarked, which takes
 * them row by row, names a file, encodes the cell's values and writes it. Prepare must run before
 * the first mark, because it sizes that grid. The count of marked cells outlives a step and
 * decides when the file limit is reached.
 */
#include "snow/snow_dump.h"

#include <cstdio>
#include <cstring>

#include "frame/diag_stream.h"
#include "frame/dump_files.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"

namespace {

// Stands in for the values of an absent grid, so that those after it keep their position.
constexpr double kMissing = -9999.0;

}  // namespace

// Each kind keeps its lowest layer, because a mark is set only while it is still 0. With solid 5,
// 0, 3, 0 and liquid 0, 1, 0, 0 in layers 1..4, solid becomes 1 and liquid 2; layer 3 also lies
// over an empty one but no longer changes the mark.
SnowLayerMarks FindSnowLayerMarks(const double* solid, const double* liquid, int layers) noexcept
{
    SnowLayerMarks m;
    for (int i = 1; i < layers; ++i) {
        if (m.solid == 0 && solid[i] > 0.0 && solid[i + 1] <= 0.0) m.solid = i;
        if (m.liquid == 0 && liquid[i] > 0.0 && solid[i] <= 0.0) m.liquid = i;
    }
    return m;
}

std::string SnowDumpFileName(int process, const SnowLayerMarks& marks, int row, int column, const ModelDate& date)
{
    std::string name = "MPI_" + std::to_string(process) + "_";
    if (marks.solid != 0) name += "swes(" + std::to_string(marks.solid) + ")_";
    if (marks.liquid != 0) name += "swel(" + std::to_string(marks.liquid) + ")_";
    return name + "dump_row_" + std::to_string(row) + "_col_" + std::to_string(column) + "_" + DumpDateStamp(date) +
           ".dmp";
}

std::string EncodeSnowDump(const SnowDumpSources& s, int row, int column, const ModelDate& date)
{
    DumpBytes bytes;
    const auto put = [&](double** grid) { bytes.Double(grid != nullptr ? grid[row][column] : kMissing); };
    // Level 0 is included, so 3 layers give four doubles, also when the stack is absent.
    const auto levels = [&](double*** stack, int top) {
        for (int level = 0; level <= top; ++level) bytes.Double(stack != nullptr ? stack[row][column][level] : kMissing);
    };
    levels(s.sweSolid, s.layers);
    levels(s.sweLiquid, s.layers);
    levels(s.thickness, s.layers);
    levels(s.density, s.layers);
    put(s.upperIndexSnow);
    put(s.snowEvaporation);
    put(s.solid);
    put(s.liquid);
    put(s.total);
    put(s.airTemperature);
    put(s.albedo);
    for (double** landuse : s.landuse) put(landuse);
    put(s.elevation);
    put(s.precipitation);
    // From here on an absent input can drop its values altogether, so the file's length depends on
    // the configuration and a reader has to know which blocks were set.
    if (s.glacier != nullptr) put(s.glacier);
    const bool glacierStorages = s.glacierSolid != nullptr;
    if (glacierStorages) {
        put(s.glacierSolid);
        put(s.glacierLiquid);
        put(s.glacierEvaporation);
    }
    if (glacierStorages && s.energyBalance) {
        put(s.glacierSnowtemp);
        put(s.glacierSurftemp);
        put(s.glacierEnergyBalance);
    }
    if (s.energyBalance) {
        put(s.snowtemp);
        put(s.surftemp);
        put(s.energyBalanceGrid);
        put(s.humidity);
        put(s.cloudiness);
        put(s.radiation);
    }
    if (s.glacier != nullptr && s.firn != nullptr) levels(s.firn, s.firnLevels);
    if (s.lakes) {
        put(s.lakeCodes);
        put(s.ponding);
    }
    if (s.wind != nullptr) put(s.wind);
    if (s.radiationCorrection != nullptr) put(s.radiationCorrection);
    bytes.Int32(date.minute);
    bytes.Int32(date.hour);
    bytes.Int32(date.day);
    bytes.Int32(date.month);
    bytes.Int32(date.year);
    return std::move(bytes.Bytes());
}

void SnowDumpFiles::Prepare(int nrows, int ncols)
{
    // Rows and columns count from 1, hence the extra place: with 3 columns the stride is 4, and
    // row 2, column 1 lies at 9.
    stride_ = static_cast<std::size_t>(ncols) + 1;
    marks_.assign((static_cast<std::size_t>(nrows) + 1) * stride_, SnowLayerMarks{});
}

void SnowDumpFiles::WriteMarked(DiagStream& log, const SnowDumpSettings& settings,
                                const std::optional<std::string>& outputDirectory,
                                int process, const ModelDate& date, const SnowDumpSources& sources, int firstRow,
                                int lastRow, const RowExtent* extents)
{
    for (int row = firstRow; row <= lastRow; ++row) {
        const RowExtent e = extents[row];
        for (int column = e.firstColumn; column <= e.lastColumn; ++column) {
            SnowLayerMarks& marks = marks_[static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(column)];
            if (!marks.Any()) continue;
            // Copied before the clearing because marks refers to the stored entry. Clearing also
            // past the limit keeps an old mark from being dumped in a later step.
            const SnowLayerMarks found = marks;
            marks = SnowLayerMarks{};
            const long limit = settings.maxDumpFiles;
            // The counter still excludes this cell: a limit of 2 writes at counts 0 and 1.
            if (counter_ < limit || limit == 0) {
                std::string path = SnowDumpFileName(process, found, row, column, date);
                PrependDirectory(outputDirectory, path);
                WriteDumpFile(path, EncodeSnowDump(sources, row, column, date));
            }
            ++counter_;
            if (settings.closeAfterDump) {
                fatal(log, err::kCloseAfterDump,
                      "\n\n -------- Snowm odel: command line option -closeAfterDump active! "
                      "---------------------------------------------\n\n",
                      " a dumpfile has been written and Orvan aborts now.\n",
                      "-------------------------------------------------------------\n\n");
            }
            if (counter_ < limit && settings.repairAfterDump) {
                log << "DEBUG: \n ---- Snow model: command line option -repairAfterDump active! --------\n"
                    << "nothing to here" << kEndEntry;
            } else if (counter_ == limit) {
                // Logged once, since the count grows by one per marked cell. With limit 0 it is
                // already at least 1 here and does not match.
                log << "DEBUG: \n ---- Snow model: command line option -dumpmode:<maxDumpFiles> with maxDumpFiles="
                    << limit << " active! --------\n"
                    << "\n " << limit
                    << " has now be written. Continuing from now on without writing dump files for this instance "
                       "and MPI-rank..."
                    << kEndEntry;
            }
        }
    }
}
