/*
 * Turns the solver's records of failed cell steps into dump files. BindSolver tells the solver
 * what a record holds, StartSubInterval limits how many it may keep, and Write collects them, adds
 * what the solver does not know and encodes them. The run-wide `count_` links the last two: it
 * sets the quota left for the next pass and decides which steps still get files. It also counts
 * dumped steps that get no file.
 */
#include "unsatzone/soil_dump.h"

#include <algorithm>
#include <string>

#include "frame/diag_stream.h"
#include "frame/dump_files.h"
#include "frame/string_helpers.h"

void SoilDumpMode::SetOptions(int mode, int close, int repair, long maxFiles)
{
    dumpMode_ = mode != 0;
    closeAfterDump_ = close != 0;
    repairAfterDump_ = repair != 0;
    maxFiles_ = maxFiles > 0 ? static_cast<unsigned long long>(maxFiles) : 0;
}

// Has to run before the other per-step calls, since Write uses `solver_` and `setup_`. The binding
// passed to the solver is a member, so this object must stay in place while the solver uses it.
void SoilDumpMode::BindSolver(unsatkernels::ColumnGridBinding& b, unsatkernels::ColumnGridSolver& solver,
                              const Setup& setup)
{
    if (!IsActive()) return;
    setup_ = setup;
    solver_ = &solver;
    binding_.layout.snow = setup.snow != nullptr;
    binding_.layout.m = binding_.layout.snow ? setup.snow->m : 0;
    binding_.layout.n = setup.layers;
    binding_.layout.landuseLayers = setup.landuseLayers;
    binding_.layout.heat = setup.heat;
    binding_.closeAfterDump = closeAfterDump_;
    // Closing wins over repairing when both options are set.
    binding_.repair = repairAfterDump_ && !closeAfterDump_;
    binding_.log = model_.GetLog();
    solver.PrepareDumps(binding_.layout);
    b.dump = &binding_;
}

// Sets the quota to the files still allowed: with M = 5 and 3 steps already counted, `keep` is 2,
// and once 5 are counted it is 0.
void SoilDumpMode::StartSubInterval()
{
    if (!IsActive()) return;
    if (maxFiles_ == 0) {
        binding_.keep = static_cast<std::size_t>(-1);
    } else {
        const auto done = static_cast<unsigned long long>(count_);
        binding_.keep = done < maxFiles_ ? static_cast<std::size_t>(maxFiles_ - done) : 0;
    }
    // Write returns after the first dumped step in this mode, so more than one record would be
    // wasted.
    if (closeAfterDump_) binding_.keep = std::min<std::size_t>(binding_.keep, 1);
}

// What the solver does not keep of the snow: level 0 of the thickness stack
// and the snow model's three storages, as they stand after the loop.
void SoilDumpMode::FillSnowFields(unsatkernels::ColumnDumpRecord& r, int row, int column) const
{
    using R = unsatkernels::ColumnDumpRecord;
    const LayeredSnowGrids& s = *setup_.snow;
    const double nodata = setup_.nodata;
    r.snowLevels[R::kSnowThickness][0] = s.thickness != nullptr ? s.thickness[row][column][0] : nodata;
    double** values[3] = {s.storageSolid, s.storageLiquid, s.storageTotal};
    for (int k = 0; k < 3; ++k) r.snowValues[k + 1] = values[k] != nullptr ? values[k][row][column] : nodata;
}

// Completes a record from the model's grids at the record's own row and column; a missing land-use
// or air temperature grid gives nodata. Land-use layer 1 goes to slot 0.
void SoilDumpMode::FillRecord(unsatkernels::ColumnDumpRecord& r, const ModelDate& date) const
{
    const int row = r.row;
    const int column = r.column;
    const double nodata = setup_.nodata;
    r.date = date;
    r.soilEntry = static_cast<int>(setup_.soilTypes[row][column]);
    for (int l = 1; l <= setup_.landuseLayers; ++l) {
        double** grid = (*setup_.landuse)[static_cast<std::size_t>(l)].landuse;
        r.landuse[static_cast<std::size_t>(l) - 1] = grid != nullptr ? grid[row][column] : nodata;
    }
    double** air = setup_.airTemperature;
    r.airTemperature = air != nullptr ? air[row][column] : nodata;
    if (binding_.layout.snow) FillSnowFields(r, row, column);
}

void SoilDumpMode::Write(const ModelDate& date)
{
    if (!IsActive()) return;
    solver_->CollectDumps(dumps_);
    const unsatkernels::ColumnDumpLayout& layout = binding_.layout;
    const bool text = layout.heat || layout.snow;
    const auto limit = static_cast<long long>(maxFiles_);
    std::size_t next = 0;
    for (long long i = 0; i < dumps_.count; ++i) {
        // `dumps_.count` can exceed the number of records kept, so `next` moves on its own. With M
        // = 5, 3 steps counted before and 4 new ones, two files are written and `count_` ends at
        // 7.
        if ((limit == 0 || count_ < limit) && next < dumps_.records.size()) {
            unsatkernels::ColumnDumpRecord& r = *dumps_.records[next++];
            FillRecord(r, date);
            std::string base =
                unsatkernels::ColumnDumpBaseName(setup_.processRank, r.tags, r.row, r.column, r.step, date);
            PrependDirectory(setup_.outputDirectory, base);
            WriteDumpFile(base + ".dmp", unsatkernels::EncodeColumnDump(r, layout));
            if (text) WriteDumpFile(base + ".dmp_asc", unsatkernels::ColumnDumpText(r, layout));
        }
        ++count_;
        // The loop has ended the run already (its entry is logged).
        if (closeAfterDump_) return;
        // `count_` already includes this step, so with M = 2 the entry appears for steps 1 and 2,
        // the second with the closing line.
        if (repairAfterDump_ && limit > 0 && count_ <= limit) {
            DiagStream& log = *model_.GetLog();
            log << "DEBUG: \n ---- command line option -repairAfterDump active! --------\n"
                << "setting the misbehaving parameter back to what is expected of it :-)";
            if (count_ == limit) log << "\n continuing from now on without that message...";
            log << kEndEntry;
        }
    }
}
