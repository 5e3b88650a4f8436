// Dump mode of the unsaturated zone ("-dumpmode[:M]", "-closeAfterDump",
// "-repairAfterDump"): the solver keeps the start-of-step records of the
// cell steps whose checks fail (unsatzone/column_dump.h); after its loop,
// on the main thread and in row, column and step order, every dumped cell
// step is counted and, while the limit M allows (M = 0: no limit), written
// to "<base>.dmp" and, with heat transfer or layered snow, "<base>.dmp_asc"
// in the output directory. So exactly the first M dumped cell steps of the
// run get files, the same for any number of threads; the repair entries
// follow the same order.
#include <algorithm>
#include <string>

#include "frame/diag_stream.h"
#include "frame/dump_files.h"
#include "frame/string_helpers.h"
#include "unsatzone/unsatzon.h"

void unsatzonmodellklasse::PrepareColumnDumps()
{
    if (!dumpMode) return;
    const LayeredSnowGrids& snow = layeredSnow.Grids();
    dumpBinding.layout.snow = layeredSnow.IsActive() && snow.solid != nullptr;
    dumpBinding.layout.m = dumpBinding.layout.snow ? snow.m : 0;
    dumpBinding.layout.n = layerCount;
    dumpBinding.layout.landuseLayers = landuseLayerCount;
    dumpBinding.layout.heat = heat.IsActive();
    dumpBinding.closeAfterDump = closeAfterDump;
    dumpBinding.repair = repairAfterDump && !closeAfterDump;
    dumpBinding.log = log;
    solver->PrepareDumps(dumpBinding.layout);
    binding.dump = &dumpBinding;
}

void unsatzonmodellklasse::LimitDumpRecords()
{
    if (maxDumpFiles == 0) {
        dumpBinding.keep = static_cast<std::size_t>(-1);
    } else {
        const auto done = static_cast<unsigned long long>(dumpCount);
        dumpBinding.keep = done < maxDumpFiles ? static_cast<std::size_t>(maxDumpFiles - done) : 0;
    }
    if (closeAfterDump) dumpBinding.keep = std::min<std::size_t>(dumpBinding.keep, 1);
}

// What the solver does not keep of the snow: level 0 of the thickness stack
// and the snow model's three storages, as they stand after the loop.
void unsatzonmodellklasse::FillSnowFields(unsatkernels::ColumnDumpRecord& r, int row, int column) const
{
    using R = unsatkernels::ColumnDumpRecord;
    const LayeredSnowGrids& s = layeredSnow.Grids();
    r.snowLevels[R::kSnowThickness][0] = s.thickness != nullptr ? s.thickness[row][column][0] : nodata;
    double** values[3] = {s.storageSolid, s.storageLiquid, s.storageTotal};
    for (int k = 0; k < 3; ++k) r.snowValues[k + 1] = values[k] != nullptr ? values[k][row][column] : nodata;
}

void unsatzonmodellklasse::WriteColumnDumps(const ModelDate& date)
{
    solver->CollectDumps(dumps);
    const unsatkernels::ColumnDumpLayout& layout = dumpBinding.layout;
    const bool text = layout.heat || layout.snow;
    const auto limit = static_cast<long long>(maxDumpFiles);
    std::size_t next = 0;
    for (long long i = 0; i < dumps.count; ++i) {
        if ((limit == 0 || dumpCount < limit) && next < dumps.records.size()) {
            unsatkernels::ColumnDumpRecord& r = *dumps.records[next++];
            const int row = r.row;
            const int column = r.column;
            r.date = date;
            r.soilEntry = static_cast<int>(soilTypes[row][column]);
            for (int l = 1; l <= landuseLayerCount; ++l) {
                double** grid = layerGrids[static_cast<std::size_t>(l)].landuse;
                r.landuse[static_cast<std::size_t>(l) - 1] = grid != nullptr ? grid[row][column] : nodata;
            }
            double** air = heat.AirTemperature();
            r.airTemperature = air != nullptr ? air[row][column] : nodata;
            if (layout.snow) FillSnowFields(r, row, column);
            std::string base = unsatkernels::ColumnDumpBaseName(processRank, r.tags, row, column, r.step, date);
            PrependDirectory(outputDirectory, base);
            WriteDumpFile(base + ".dmp", unsatkernels::EncodeColumnDump(r, layout));
            if (text) WriteDumpFile(base + ".dmp_asc", unsatkernels::ColumnDumpText(r, layout));
        }
        ++dumpCount;
        // The loop has ended the run already (its entry is logged).
        if (closeAfterDump) return;
        if (repairAfterDump && limit > 0 && dumpCount <= limit) {
            *log << "DEBUG: \n ---- command line option -repairAfterDump active! --------\n"
                 << "setting the misbehaving parameter back to what is expected of it :-)";
            if (dumpCount == limit) *log << "\n continuing from now on without that message...";
            *log << kEndEntry;
        }
    }
}
