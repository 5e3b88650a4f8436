// Dynamic glaciers (snow/dynamic_glaciers.h): their rows of "[ice_firn]"
// (the outputs of the glacier state, the firn levels, the evaluation date,
// the volume-area relation and the creation of new glacier cells), their
// grids, the yearly update and the end.
#include "snow/dynamic_glaciers.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "snow/glacier_dynamics_kernels.h"

// Takes the rows strictly in sequence, so the order of the calls below is the row order of the
// section; moving one shifts every later value. The results go into settings, except
// debrisScaling, which is handed back to the caller. Start and CreateGrids work from these
// settings, so this has to run before them.
void DynamicGlaciers::ReadRows(teilmodellklasse& model, double& debrisScaling)
{
    active = true;
    glacier::DynamicGlacierSettings& d = settings;
    ControlFile& file = model.GetControlFile();
    DiagStream* log = model.GetLog();
    // A grid output takes its name and its write code in two reads, each with its own label; the
    // statistic helper below takes both in a single read.
    const auto output = [&](glacier::NamedOutput& o, const char* nameLabel, const char* codeLabel) {
        model.ReadValue("%s", o.name, nameLabel);
        model.ReadChecked(o.code, codeLabel, ValueDomain::WholeNumber());
    };
    const auto statistic = [&](glacier::NamedOutput& o, const char* label) {
        model.ReadTwoValues("%s%d", o.name, o.code, label);
    };
    // Free-format numbers that may run over line ends; the rest of the
    // line is skipped afterwards.
    const auto scan = [&](auto&... targets) {
        // The fold runs from left to right and stops scanning at the first failure, so the result
        // is the number of leading values read. Two numbers followed by a word give 2, and the
        // third target is not scanned at all.
        int read = 0;
        bool ok = true;
        ((ok = ok && file.ScanNumber(targets) == 1, read += ok ? 1 : 0), ...);
        // Also runs after a failed scan, so that what is left of the line is not taken for the
        // next row.
        file.SkipRestOfLine();
        return read;
    };
    const char* fatalHead = "\n------------- Fatal Error: -------------\n";

    statistic(d.snowOnGlacierMeltStatistic, "name of the qSnowOnGlac-statistic-file for ");
    model.ReadChecked(d.stateSwitch, "read grid parameter for glacier model ", ValueDomain::WholeNumber());
    // All three values are required here even though they can be replaced later: a stack read from
    // file brings its own level count, and a subbasin table its own firn base and gradient.
    if (scan(d.firnLevels, d.firnBase, d.deltaFirnPer100m) != 3) {
        fatal(log, err::kGlacierParameters, fatalHead, "Could not read the three parameters firn_levels (int),\n",
             "firn_base (double), and deltafirnper100m (double)  \n", "for dynamic glacier modelling ");
    }
    if (scan(d.evalDay, d.evalMonth) != 2) {
        fatal(log, err::kGlacierParameters, fatalHead, "Could not read the two parameters GMBEvalDay (int 1...31)\n",
             "and GMBEvalMonth (int 1..12) for dynamic glacier modelling ");
    }
    glacier::GlacierParameters& p = d.parameters;
    if (scan(p.vaScaling, p.vaExponent, p.bandCount, p.extraWeight) != 4) {
        fatal(log, err::kGlacierParameters, fatalHead,
             "Could not read the four parameters VAscaling, VAexponent, numElevBands and extraWeightFactorBand0\n",
             "for Volume-Area-Relation in dynamic glacier modelling ");
    }
    output(d.firnStack, "name of the firn stack for ", "write code for the firn stack in ");
    statistic(d.firnStatistic, "name of the firn-statistic-file for ");
    output(d.massBalance, "name of the glacier mass balance grid for ",
           "write code for glacier mass balance grid in ");
    output(d.oldMassBalance, "name of the glacier mass balance grid (old reference) for ",
           "write code for glacier mass balance grid (old reference) in ");
    statistic(d.massBalanceStatistic, "name of the glacier mass balance statistics file (1) for ");
    statistic(d.massBalanceGlacierPartStatistic, "name of the glacier mass balance statistics file (2) for ");
    model.ReadChecked(debrisScaling,
              "global debris scaling factor (requirede when using a debris_on_glaciers grid) ", ValueDomain::Finite());
    statistic(d.snowOutsideGlaciersStatistic, "name of the snow statistics for snow on glacier for ");
    output(d.solidOnGlacier,
           "name of the snow storage grid (solid fraction of WE, glacierized fraction of cell) for ",
           "write code for snow storage grid (solid fraction of WE, glacierized fraction of cell) in ");
    output(d.liquidOnGlacier,
           "name of the snow storage grid (liquid fraction of WE, glacierized fraction of cell) for ",
           "write code for snow storage grid (liquid fraction of WE, glacierized fraction of cell) in ");
    output(d.totalOnGlacier, "name of the snow storage grid (total on glacierized fraction of cell) for ",
           "write code for snow storage grid (total on glacierized fraction of cell) in ");
    output(d.snowMeltOnGlacier,
           "name of the snow snow melt grid (incl. rain, total on glacierized fraction of cell) for ",
           "write code for snow melt grid (incl. rain, total on glacierized fraction of cell) in ");
    output(d.surftempOnGlacier,
           "name of the snow surface temperature grid (incl. rain, total on glacierized fraction of cell) for ",
           "write code for snow surface temperature  (incl. rain, total on glacierized fraction of cell) in ");
    output(d.snowtempOnGlacier,
           "name of the snow temperature grid (incl. rain, total on glacierized fraction of cell) for ",
           "write code for snow temperature grid (incl. rain, total on glacierized fraction of cell) in ");
    output(d.evaporationOnGlacier,
           "name of the snow evaporation grid (incl. rain, total on glacierized fraction of cell) for ",
           "write code for snow evaporation grid (incl. rain, total on glacierized fraction of cell) in ");

    // Optional: the snow depth above which snow becomes glacier and the
    // fraction a new glacier cell starts with.
    double maxSnowPack = p.maxSnowPackToCreateGlacier;
    // Both locals start from the current parameters, and only values that were really read are
    // copied back.
    double relSize = p.relSizeNewGlacier;
    const int read = scan(maxSnowPack, relSize);
    // A single number is enough to change the snow depth; relSizeNewGlacier then keeps its default
    // and the warning is still logged.
    if (read >= 1) p.maxSnowPackToCreateGlacier = maxSnowPack;
    if (read == 2) {
        p.relSizeNewGlacier = relSize;
    } else if (log != nullptr) {
        *log << "WARNING: \n------------- warning: -------------\n"
             << "Could not read the two optional parameters maxSnowPackToCreateGlacier (double),\n"
             << "and relSizeNewGlacier (double) for dynamic glacier modelling that will be used for creating new "
                "glaciers\n"
             << "Setting default values of 1000 and 0.25, i.e. 1000 mm SWE will rmain on a cell that is partly "
                "glacierized already, the rest is put into the glacier.\n"
             << "For cells with no existing glacier, the amount > 1000 will be used to create a glacier that "
                "encompasses 25% of the cell"
             << kEndEntry;
    }
}

namespace {
constexpr const char* kGlacierCodesGrid = gridname::kGlacierCodes;  // glacier code per cell
// CreateGrids registers the two old grids under these names and looks them up by name again to
// mark them as carried, so both places have to use the same constant.
constexpr const char* kGlacierizedCellsOldGrid = gridname::kGlacierizedCellsOld;
constexpr const char* kGlacierCodesOldGrid = "GlacierCodesOld";
constexpr const char* kGlacierMassBalanceGrid = gridname::kGlacierMassBalance;       // [mm]
constexpr const char* kOldGlacierMassBalanceGrid = "OldGlacierMassBalance";  // [mm]
constexpr const char* kSolidOnGlacierGrid = gridname::kSolidSnowStorageOnGlacier;    // [mm]
constexpr const char* kLiquidOnGlacierGrid = gridname::kLiquidSnowStorageOnGlacier;  // [mm]
constexpr const char* kTotalOnGlacierGrid = gridname::kTotalSnowStorageOnGlacier;    // [mm]
constexpr const char* kSnowMeltOnGlacierGrid = "SnowMelt_onGlacier";         // [mm/step]
constexpr const char* kFirnStackGrid = "firn_WE_stack";                      // [mm]
constexpr const char* kSnowtempOnGlacierGrid = "snowtemp_onGlacier";         // [K]
constexpr const char* kSnowEvaporationOnGlacierGrid = gridname::kSnowEvaporationOnGlacier;  // [mm/step]
}  // namespace

// Collects the geometry and the existing input grids in a GlacierField, checks them and builds the
// glacier list. The rowExtents pointer is stored, not the rows behind it, so the caller has to
// keep them alive as long as the field is in use.
void DynamicGlaciers::Start(teilmodellklasse& model, const SubmodelZoneRanking& ranking, const RowExtent* rowExtents)
{
    if (!IsActive()) return;
    GridTable& table = *model.GetGridTable();
    const GridGeometry geometry = model.Geometry();
    glacier::GlacierField start;
    start.nrows = geometry.nrows;
    start.ncols = geometry.ncols;
    start.cellSize = geometry.cellsize;
    start.nodata = geometry.nodata;
    start.rowExtents = rowExtents;
    start.zone = ranking.zoneGrid;
    // RequireGrid looks the grids up by name, so elevation, glacierized fraction and glacier codes
    // have to be in the grid table before this runs.
    start.elevation = table[model.RequireGrid(gridname::kElevationModel)].data;
    // The update at the evaluation date rewrites the extent and the codes:
    // a continued run starts from them as the former part left them (read
    // back right after the standard grids).
    GridEntry& fraction = table[model.RequireGrid(gridname::kGlacierizedCells)];
    fraction.carried = true;
    start.fraction = fraction.data;
    GridEntry& codes = table[model.RequireGrid(kGlacierCodesGrid)];
    codes.carried = true;
    start.codes = codes.data;
    glacier::CheckGlacierGrids(start, codes.fileName.value_or(""), model.GetLog());
    // The list depends on the volume-area values in settings.parameters, hence on a finished
    // ReadRows.
    glacier::BuildGlacierList(glaciers, start, settings.parameters, model.GetLog());
    // Replaces the whole field, so it has to come before CreateGrids, which adds the firn, mass
    // balance and old-copy pointers to it. A later Start would drop them.
    field = start;
}

// Delivers one grid in one of three ways: bound to an entry already in the table, read from its
// file, or newly filled. The last two are registered through OwnGrid and noted in ownedIndices for
// Release.
OwnedGrid DynamicGlaciers::Grid(teilmodellklasse& model, const glacier::NamedOutput& file, const char* gridName,
                                GridStart start, const SubmodelZoneRanking& ranking, const FreeEntryRule& rule)
{
    if (start == GridStart::BoundOrNew) {
        // An index above 0 means that the grid exists. It is returned without an entry in
        // ownedIndices, so Release leaves it in place. If nothing is found, the code falls through
        // to creating a new grid.
        if (const int index = model.FindGrid(gridName, false); index > 0) {
            return {index, (*model.GetGridTable())[index].data, nullptr};
        }
    }
    OwnedGrid grid;
    if (start == GridStart::Read) {
        // The glacier state is taken as written: no hole filling.
        Grid2D data;
        GridReadOptions options;
        options.fillMode = 0;
        model.ReadGrid(file.name, data, options);
        // Remembers which grid came from which file; this happens only for state that was read,
        // not for new or bound grids.
        stateFiles.push_back({gridName, file.name});
        grid = model.OwnGrid(std::move(data), {file.name, gridName, file.code}, rule);
    } else {
        // 0 inside the subbasins of the glacier model, nodata outside.
        GridFill subbasins;
        subbasins.outside = model.GetNodata();
        subbasins.mask.zones = ranking.zoneGrid;
        grid = model.OwnGrid({file.name, gridName, file.code}, subbasins, rule);
    }
    ownedIndices.push_back(grid.index);
    return grid;
}

// Sets up the firn levels and the separate grid of their totals, either from the stack file or
// from the elevation. Start has to come first, because the cell loop and StartFirnStack use the
// dimensions and grids in field. Without a subbasin table the caller's two vectors are
// overwritten.
void DynamicGlaciers::CreateFirnStack(teilmodellklasse& model, const SubmodelZoneRanking& ranking,
                                      bool subbasinTable, std::vector<double>& firnBase,
                                      std::vector<double>& deltaFirnPer100m, const FreeEntryRule& rule)
{
    glacier::DynamicGlacierSettings& d = settings;
    const bool read = d.stateSwitch == 1;
    const GridRegistration as{d.firnStack.name, kFirnStackGrid, d.firnStack.code};
    // A full table stops the start-up before the stack is read.
    model.NextFreeEntry(rule);
    OwnedGrid stack;
    if (read) {
        // From its file: its level count replaces the one of the section.
        Stack3D levels;
        // The level count has to be known before OwnStack and field.firnLevels take it over. If
        // the section says 5 levels and the file holds 7, everything from here on works with 7.
        d.firnLevels = model.ReadStack(d.firnStack.name, levels, 0);
        stateFiles.push_back({kFirnStackGrid, d.firnStack.name});
        stack = model.OwnStack(std::move(levels), d.firnLevels, as, rule);
    } else {
        stack = model.OwnStack(as, d.firnLevels, {}, rule);
    }
    // Kept apart from writtenIndices because WriteGrids outputs the stack in another way than the
    // plain grids.
    firnStackIndex = stack.index;
    ownedIndices.push_back(stack.index);
    field.firnLevels = d.firnLevels;
    field.firn = stack.stack;
    field.firnTotal = stack.data;
    if (read) {
        // Entry 0 of a cell's column holds its total and the levels start at 1. The totals grid is
        // filled from it because only the stack was read from file.
        ForGridCells(field.nrows, field.ncols,
                     [&](int r, int c) { field.firnTotal[r][c] = field.firn[r][c][0]; });
    } else {
        // Otherwise from the elevation, by the subbasins' firn base and
        // gradient.
        if (!subbasinTable) {
            // Entry 0 stays untouched, as subbasin indexes start at 1: with three subbasins the
            // vectors have four entries and 1..3 get the common value. Both vectors therefore need
            // at least entry 0.
            std::fill(firnBase.begin() + 1, firnBase.end(), d.firnBase);
            std::fill(deltaFirnPer100m.begin() + 1, deltaFirnPer100m.end(), d.deltaFirnPer100m);
        }
        glacier::StartFirnStack(field, firnBase, deltaFirnPer100m, ranking.codeToIndex);
    }
}

// Completes what Start began: it adds the firn, mass balance, snow and old-copy grids to field,
// snow and part. A state switch of 1 reads the state from files, any other value starts it new.
// Melt and evaporation of the step are created new in both cases.
void DynamicGlaciers::CreateGrids(teilmodellklasse& model, const SubmodelZoneRanking& ranking, bool energyBalance,
                                  bool subbasinTable, std::vector<double>& firnBase,
                                  std::vector<double>& deltaFirnPer100m, const glacier::SnowStorageGrids& cover,
                                  const FreeEntryRule& rule)
{
    if (!IsActive()) return;
    glacier::DynamicGlacierSettings& d = settings;
    const bool read = d.stateSwitch == 1;
    const GridStart state = read ? GridStart::Read : GridStart::New;
    const auto grid = [&](const glacier::NamedOutput& file, const char* gridName, GridStart start) {
        return Grid(model, file, gridName, start, ranking, rule).data;
    };
    // The grids written after every step, with their statistics.
    const auto written = [&](const glacier::NamedOutput& file, const char* gridName, GridStart start) {
        // Unlike the helper above, this one also notes the index for WriteGrids. That includes
        // temperature grids that were only bound, which are written here but not released.
        const OwnedGrid g = Grid(model, file, gridName, start, ranking, rule);
        writtenIndices.push_back(g.index);
        return g.data;
    };

    CreateFirnStack(model, ranking, subbasinTable, firnBase, deltaFirnPer100m, rule);
    field.massBalance = written(d.massBalance, kGlacierMassBalanceGrid, state);
    field.oldMassBalance = written(d.oldMassBalance, kOldGlacierMassBalanceGrid, state);
    // Needed only for balances from files; new ones both start at 0 inside the subbasins and
    // already agree.
    if (read) glacier::PairMassBalances(field);

    // Snow on the glacier part of the cells.
    snow.solidOnGlacier = written(d.solidOnGlacier, kSolidOnGlacierGrid, state);
    snow.liquidOnGlacier = written(d.liquidOnGlacier, kLiquidOnGlacierGrid, state);
    snow.totalOnGlacier = written(d.totalOnGlacier, kTotalOnGlacierGrid, state);
    if (energyBalance) {
        // Temperatures of the glacier part: read as written with the state
        // switch, else taken when present; the energy never read.
        const GridStart temperatures = read ? GridStart::Read : GridStart::BoundOrNew;
        part.surftemp = written(d.surftempOnGlacier, gridname::kSurftempOnGlacier, temperatures);
        part.snowtemp = written(d.snowtempOnGlacier, kSnowtempOnGlacierGrid, temperatures);
        // Created through grid and not written, so WriteGrids does not output it.
        part.energy = grid({gridname::kEnergyBalanceOnGlacier, 0}, gridname::kEnergyBalanceOnGlacier,
                           GridStart::BoundOrNew);
    }

    // The copies kept at the last evaluation.
    field.fractionOld = grid({"", 0}, kGlacierizedCellsOldGrid, GridStart::New);
    field.codesOld = grid({"", 0}, kGlacierCodesOldGrid, GridStart::New);
    // Both target grids have to exist by now. The old extent and codes start equal to the current
    // ones, so the first evaluation has something to compare with.
    glacier::CopyToOldGrids(field);
    // ... and carried: the next evaluation compares with them.
    for (const char* name : {kGlacierizedCellsOldGrid, kGlacierCodesOldGrid}) {
        (*model.GetGridTable())[model.RequireGrid(name)].carried = true;
    }

    // Outflow and sublimation of the snow on the glacier part.
    part.snowMelt = written(d.snowMeltOnGlacier, kSnowMeltOnGlacierGrid, GridStart::New);
    part.evaporation = written(d.evaporationOnGlacier, kSnowEvaporationOnGlacierGrid, GridStart::New);

    // These three belong to the caller: they are not in ownedIndices and have to stay valid as
    // long as snow is used.
    snow.total = cover.total;
    snow.solid = cover.solid;
    snow.liquid = cover.liquid;
}

void DynamicGlaciers::InitialGeometry()
{
    // Uses the glacier list and the field, so Start has to come first.
    if (IsActive()) glacier::InitialGlacierGeometry(glaciers, field);
}

// ------------------------------------------------------------ end of step

void DynamicGlaciers::UpdateAtEvaluationDate(teilmodellklasse& model, const ModelDate& date,
                                             std::vector<glacier::SubbasinGlacierShare>& shares,
                                             const std::vector<int>& codeToIndex,
                                             const glacier::SnowLayerChange& layers, WaterBook* book)
{
    if (!IsActive()) return;
    const glacier::DynamicGlacierSettings& d = settings;
    // On all other steps the method returns here, before any grid or water book is touched.
    if (!glacier::IsEvaluationStep(date.minute, date.hour, date.day, date.month, model.GetHourShift(), d.evalDay,
                                   d.evalMonth)) {
        return;
    }
    // Has to come before the EvaluationDate call, since it books the oldest firn as it stands
    // before the yearly update.
    if (book != nullptr) {
        // Serial, once a year: booked into the subbasins' own records.
        const int L = field.firnLevels;
        for (int r = 1; r <= field.nrows; ++r) {
            for (int c = 1; c <= field.ncols; ++c) {
                if (field.zone[r][c] == field.nodata) continue;
                // Limits the fraction to 0..1; a negative nodata value becomes 0 and the cell is
                // skipped by the next test, which also drops a NaN.
                const double h = std::clamp(field.fraction[r][c], 0.0, 1.0);
                if (!(h > 0.0)) continue;
                // Level L is the oldest firn. Without firn levels the snow on the glacier, solid
                // plus liquid, takes its place.
                const double oldest = L >= 1 ? field.firn[r][c][L]
                                             : snow.solidOnGlacier[r][c] + snow.liquidOnGlacier[r][c];
                // The storage refers to the glacier part only, so h converts it to the whole cell:
                // 800 mm on a fraction of 0.25 are booked as 200 mm.
                if (oldest > 0.0 && oldest != field.nodata) book->AddAt(WaterFlow::kLeft, 0, r, c, h * oldest);
            }
        }
    }
    // Passed on at each evaluation, because Start builds field without the lake codes.
    field.lakeCodes = lakeCodes;
    glacier::EvaluationDate(glaciers, field, snow, d.parameters, shares, codeToIndex, layers, *model.GetLog(),
                            std::cerr);
}

void DynamicGlaciers::WriteGrids(teilmodellklasse& model) const
{
    if (!IsActive()) return;
    // A stack is written level by level; its statistic-grid path would
    // copy level 1 over the totals.
    model.WriteGridEntry(firnStackIndex);
    // Goes through the grids in the order in which CreateGrids made them, so reordering the calls
    // there also changes the order of output.
    for (int index : writtenIndices) model.WriteStatisticGrids(index, 1, 0);
}

void DynamicGlaciers::AddCopiedGrids(bool energyBalance, std::vector<double**>& copied) const
{
    if (!IsActive()) return;
    // Appends the grid pointers to the caller's list and keeps what is already in it. CreateGrids
    // has to run first, or the pointers are not set yet.
    for (double** g : {field.massBalance, field.oldMassBalance, snow.solidOnGlacier, snow.liquidOnGlacier,
                       snow.totalOnGlacier, part.snowMelt, field.firnTotal}) {
        copied.push_back(g);
    }
    // The two temperature grids exist only if CreateGrids ran with the energy balance, so both
    // calls need the same flag.
    if (energyBalance) {
        copied.push_back(part.surftemp);
        copied.push_back(part.snowtemp);
    }
    copied.push_back(part.evaporation);
}

// Releases the grids and the stack registered by this object; grids it only bound to stay in the
// table. Assigning a fresh object afterwards clears settings, pointers and index lists together,
// so a second call finds nothing to release.
void DynamicGlaciers::Release(teilmodellklasse& model)
{
    // The grid table must not keep pointers into the grids freed here.
    for (int index : ownedIndices) model.ReleaseOwnGrid(index);
    *this = DynamicGlaciers{};
}
