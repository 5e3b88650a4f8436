// Dump files of the snow model: in dump mode ("-dumpmode[:<max>]",
// "-closeAfterDump", "-repairAfterDump") a cell whose snow layers above the
// soil column are inconsistent after its step (snow above an empty layer,
// or liquid water in a layer without snow) is written to a binary file for
// debugging.
//
// The cell loop only marks such cells (Mark, allocation-free, one cell per
// thread); after the loop, on the calling thread and in row order,
// WriteMarked writes the files, counts them and logs, so which cells are
// dumped does not depend on the number of threads.
//
// File "MPI_<process>_[swes(<i>)_][swel(<j>)_]dump_row_<row>_col_<column>_
// <year><MM><DD><hh>.dmp" in the output directory (month, day, hour with two
// digits); i is the first layer holding snow over an empty one, j the first
// layer with liquid water but no snow. Content, without header or padding,
// little-endian: doubles of the cell after its step, then the five int32
// minute, hour, day, month, year of the step:
//   1-4  the snow-layer stacks of solid water, liquid water, thickness and
//        density, levels 0..N each
//   5    the index of the uppermost layer holding snow
//   6    snow evaporation (-9999 when the grid does not exist)
//   7    snowstorage_solid, snowstorage_liquid, snow_storage_total, air
//        temperature, albedo
//   8    landuse1..L
//   9    elevation, precipitation
//   10   glacier grid (with glaciers)
//   11   snow storages on glaciers: solid, liquid, evaporation (when they exist)
//   12   snow and surface temperature and energy balance on glaciers (as 11,
//        energy-balance methods)
//   13   snowtemp, surftemp, EnergyBalance, relative humidity, cloudiness,
//        global radiation (energy-balance methods)
//   14   firn levels 0..F (dynamic glaciers)
//   15   lake code, ponding storage (lakes on)
//   16   wind speed (methods other than 1, 8, 9, 10)
//   17   radiation correction (when bound)
// A file that cannot be opened is skipped without a message.
//
// Errors thrown: 199 (close after dump: the run ends after the first
// inconsistent cell).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/model_date.h"
#include "frame/model_settings.h"

class DiagStream;

// The first inconsistent layer of each kind, 0 for none.
struct SnowLayerMarks {
    int solid = 0;   // snow above an empty layer
    int liquid = 0;  // liquid water in a layer without snow
    bool Any() const noexcept { return solid != 0 || liquid != 0; }
};

// Marks of a column of N layers; levels 1..N of the two arrays are the
// layers (level 0 is not read).
SnowLayerMarks FindSnowLayerMarks(const double* solid, const double* liquid, int layers) noexcept;

// The file name without directory.
std::string SnowDumpFileName(int process, const SnowLayerMarks& marks, int row, int column, const ModelDate& date);

// Where the values of a dumped cell come from; an absent grid is null. The
// presence rules of the rows above follow from which pointers are set.
struct SnowDumpSources {
    int layers = 0;  // N
    double*** sweSolid = nullptr;    // stacks [row][column][level], levels 0..N
    double*** sweLiquid = nullptr;
    double*** thickness = nullptr;
    double*** density = nullptr;
    double** upperIndexSnow = nullptr;
    double** snowEvaporation = nullptr;
    double** solid = nullptr;
    double** liquid = nullptr;
    double** total = nullptr;
    double** airTemperature = nullptr;
    double** albedo = nullptr;
    std::vector<double**> landuse;  // layers 1..L in order
    double** elevation = nullptr;
    double** precipitation = nullptr;
    double** glacier = nullptr;
    double** glacierSolid = nullptr;       // the three storages on glaciers: all or none
    double** glacierLiquid = nullptr;
    double** glacierEvaporation = nullptr;
    bool energyBalance = false;
    double** glacierSnowtemp = nullptr;
    double** glacierSurftemp = nullptr;
    double** glacierEnergyBalance = nullptr;
    double** snowtemp = nullptr;
    double** surftemp = nullptr;
    double** energyBalanceGrid = nullptr;
    double** humidity = nullptr;
    double** cloudiness = nullptr;
    double** radiation = nullptr;
    double*** firn = nullptr;  // levels 0..firnLevels
    int firnLevels = 0;
    bool lakes = false;
    double** lakeCodes = nullptr;
    double** ponding = nullptr;
    double** wind = nullptr;
    double** radiationCorrection = nullptr;
};

// The bytes of one dump file.
std::string EncodeSnowDump(const SnowDumpSources& s, int row, int column, const ModelDate& date);

struct SnowDumpSettings {
    bool closeAfterDump = false;
    bool repairAfterDump = false;
    long maxDumpFiles = 0;  // 0: no limit
};

class SnowDumpFiles {
public:
    // Room for the marks of rows 1..nrows, columns 1..ncols.
    void Prepare(int nrows, int ncols);
    bool Prepared() const { return !marks_.empty(); }

    // In the cell loop: the cell's marks of this step (none clears it).
    void Mark(int row, int column, const SnowLayerMarks& marks) noexcept
    {
        marks_[static_cast<std::size_t>(row) * stride_ + static_cast<std::size_t>(column)] = marks;
    }

    // After the loop, on the calling thread: every marked cell of the row
    // extents in row order is counted and, while the limit allows, written
    // to outputDirectory; entries of the limit and of repair go to the log;
    // with close after dump the run ends (199) after the first marked cell.
    // The marks are cleared.
    void WriteMarked(DiagStream& log, const SnowDumpSettings& settings,
                     const std::optional<std::string>& outputDirectory,
                     int process, const ModelDate& date, const SnowDumpSources& sources, int firstRow, int lastRow,
                     const RowExtent* extents);

    // Inconsistent cells found so far.
    long Count() const { return counter_; }

private:
    std::vector<SnowLayerMarks> marks_;
    std::size_t stride_ = 0;
    long counter_ = 0;
};
