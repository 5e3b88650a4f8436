// The rows of "[ice_firn]" that only dynamic glaciers read: the outputs of
// the glacier state (firn stack, mass balances, the snow on the glacier
// part), the firn levels, the evaluation date, the volume-area relation
// and the creation of new glacier cells.
#include <algorithm>
#include <string>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/string_helpers.h"
#include "snow/snowmod.h"

// Reads the rows strictly in the order of the calls below, which is therefore the row order the
// section must have. Most values go to glacierModel.dynamicSettings, where StartDynamicGlaciers
// and CreateDynamicGlacierGrids pick them up; a few belong to the snow model's own parameters and
// are partly copied over at the end.
void schneemodellklasse::ReadDynamicGlacierRows()
{
    glacier::DynamicGlacierSettings& d = glacierModel.dynamicSettings;
    ControlFile& file = GetControlFile();
    const auto output = [&](glacier::NamedOutput& o, const char* nameLabel, const char* codeLabel) {
        // An output takes two reads, the name and then the write code, whereas a statistic takes
        // both in a single read.
        ReadValue("%s", o.name, nameLabel);
        ReadValue("%d", o.code, codeLabel);
    };
    const auto statistic = [&](glacier::NamedOutput& o, const char* label) {
        ReadTwoValues("%s%d", o.name, o.code, label);
    };
    // Free-format numbers that may run over line ends; the rest of the
    // line is skipped afterwards.
    const auto scan = [&](auto&... targets) {
        // Counts the numbers read before the first failure. Once ok is false the && keeps
        // ScanNumber from being called again, so later targets are not touched and the count tells
        // exactly which leading targets are valid.
        int read = 0;
        bool ok = true;
        ((ok = ok && file.ScanNumber(targets) == 1, read += ok ? 1 : 0), ...);
        // Done after success and failure alike, so that the next read does not start in the
        // remainder of this line.
        file.SkipRestOfLine();
        return read;
    };
    const char* fatalHead = "\n------------- Fatal Error: -------------\n";

    statistic(d.snowOnGlacierMeltStatistic, "name of the qSnowOnGlac-statistic-file for ");
    // CreateDynamicGlacierGrids reads the saved glacier state only when this is 1; with any other
    // value it creates new grids.
    ReadValue("%d", d.stateSwitch, "read grid parameter for glacier model ");
    // These three serve a start without saved state. With the state switch the level count is
    // replaced by that of the firn stack file, and the other two are not used for the stack.
    if (scan(d.firnLevels, d.firnBase, d.deltaFirnPer100m) != 3) {
        Fail(err::kGlacierParameters, fatalHead, "Could not read the three parameters firn_levels (int),\n",
             "firn_base (double), and deltafirnper100m (double)  \n", "for dynamic glacier modelling ");
    }
    if (scan(d.evalDay, d.evalMonth) != 2) {
        Fail(err::kGlacierParameters, fatalHead, "Could not read the two parameters GMBEvalDay (int 1...31)\n",
             "and GMBEvalMonth (int 1..12) for dynamic glacier modelling ");
    }
    // A reference into the settings, so the values scanned here and those copied at the end land
    // in the same structure that BuildGlacierList receives.
    glacier::GlacierParameters& p = d.parameters;
    if (scan(p.vaScaling, p.vaExponent, p.bandCount, p.extraWeight) != 4) {
        Fail(err::kGlacierParameters, fatalHead,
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
    // Stored with the snow model's parameters and not in the dynamic settings, unlike the rows
    // around it.
    ReadValue("%lf", parameters.debrisScaling,
              "global debris scaling factor (requirede when using a debris_on_glaciers grid) ");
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
    double maxSnowPack = parameters.maxSnowPackToCreateGlacier;
    double relSize = parameters.relSizeNewGlacier;
    // Scans into local copies, and only numbers that were really read are written back. If just
    // the first is found, it is taken over and relSizeNewGlacier keeps the value it had; if none
    // is found, both keep theirs. Less than two numbers is no error and only leads to the warning.
    const int read = scan(maxSnowPack, relSize);
    if (read >= 1) parameters.maxSnowPackToCreateGlacier = maxSnowPack;
    if (read == 2) {
        parameters.relSizeNewGlacier = relSize;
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
    // Copied after the optional row, so that the glacier parameters carry the final values.
    // densityRatio is taken as it stands now and has to be set before this function runs.
    p.maxSnowPackToCreateGlacier = parameters.maxSnowPackToCreateGlacier;
    p.relSizeNewGlacier = parameters.relSizeNewGlacier;
    p.densityRatio = parameters.densityRatio;
}

namespace {
// Names under which the grids are registered and looked up in the grid table. A grid is found only
// by the same text, so changing a name here cuts off whoever looks it up by the old one.
constexpr const char* kGlacierCodesGrid = "GlacierCodes";          // glacier code per cell
constexpr const char* kGlacierizedCellsOldGrid = gridname::kGlacierizedCellsOld;
constexpr const char* kGlacierCodesOldGrid = "GlacierCodesOld";
constexpr const char* kGlacierMassBalanceGrid = gridname::kGlacierMassBalance;       // [mm]
constexpr const char* kOldGlacierMassBalanceGrid = "OldGlacierMassBalance";  // [mm]
constexpr const char* kSolidOnGlacierGrid = gridname::kSolidSnowStorageOnGlacier;    // [mm]
constexpr const char* kLiquidOnGlacierGrid = "LiquidSnowStorage_onGlacier";  // [mm]
constexpr const char* kTotalOnGlacierGrid = gridname::kTotalSnowStorageOnGlacier;    // [mm]
constexpr const char* kSnowMeltOnGlacierGrid = "SnowMelt_onGlacier";         // [mm/step]
constexpr const char* kFirnStackGrid = "firn_WE_stack";                      // [mm]
constexpr const char* kSnowtempOnGlacierGrid = "snowtemp_onGlacier";         // [K]
constexpr const char* kSnowEvaporationOnGlacierGrid = gridname::kSnowEvaporationOnGlacier;  // [mm/step]
}  // namespace

// Gathers the geometry and the input grids into a GlacierField, has them checked and builds the
// glacier list. It has to run before CreateDynamicGlacierGrids, which adds the firn, mass-balance
// and old-value grids to the stored field; a later call would replace the field and lose those
// pointers.
void schneemodellklasse::StartDynamicGlaciers()
{
    SnowGlacier& g = glacierModel;
    glacier::GlacierField field;
    field.nrows = nrows;
    field.ncols = ncols;
    field.cellSize = cellsize;
    field.nodata = nodata;
    field.rowExtents = rowExtents;
    field.zone = ranking.zoneGrid;
    // The field holds the data pointers of the grid table and no copies, so a change to fraction
    // or codes through the field is a change of the registered grids.
    field.elevation = (*gridTable)[RequireGrid(gridname::kElevationModel)].data;
    field.fraction = (*gridTable)[RequireGrid(gridname::kGlacierizedCells)].data;
    const GridEntry& codes = (*gridTable)[RequireGrid(kGlacierCodesGrid)];
    field.codes = codes.data;
    // The file name of the code grid is handed over besides the field; a grid without one is
    // passed as an empty name.
    glacier::CheckGlacierGrids(field, codes.fileName.value_or(""), log);
    // At this point the field has only its geometry and input grids. The list cannot draw on firn
    // or mass balances, which are set later.
    glacier::BuildGlacierList(g.glaciers, field, g.dynamicSettings.parameters, log);
    // Stored for CreateDynamicGlacierGrids, which completes this same field.
    g.field = field;
}

schneemodellklasse::DynamicGridEntry schneemodellklasse::DynamicGlacierGrid(const glacier::NamedOutput& file,
                                                                            const char* gridName,
                                                                            DynamicGridStart start)
{
    SnowGlacier& g = glacierModel;
    if (start == DynamicGridStart::BoundOrNew) {
        // Index 0 or below means not found, and the code goes on to create a new grid. A grid
        // found here stays with its owner: it is added neither to dynamicGrids nor to
        // registeredEntries.
        if (const int index = FindGrid(gridName, false); index > 0) return {(*gridTable)[index].data, index};
    }
    Grid2D data;
    if (start == DynamicGridStart::Read) {
        // The glacier state is taken as written: no hole filling.
        GridReadOptions options;
        options.fillMode = 0;
        ReadGrid(file.name, data, options);
        // A copy, because the directory is put in front in place and file.name is needed unchanged
        // for the registration below.
        std::string path = file.name;
        PrependDirectory(initialStateDirectory, path);
        gridInputs.push_back({gridName, path});
    } else {
        // 0 inside the subbasins of the glacier model, nodata outside.
        data = matrix(1, nrows, 0, ncols, 0);
        // Columns are allocated from 0, but the cells begin at column 1, as everywhere in these
        // loops.
        for (int r = 1; r <= nrows; ++r) {
            for (int c = 1; c <= ncols; ++c) data[r][c] = ranking.zoneGrid[r][c] != nodata ? 0.0 : nodata;
        }
    }
    const int at = FreeEntry();
    // Taken before the move, after which data no longer owns the rows. The grid table and the
    // glacier field keep this pointer, so the grid must stay in dynamicGrids as long as they are
    // in use.
    double** rows = data.rows();
    g.dynamicGrids.push_back(std::move(data));
    // A plain grid has no level stack, hence nullptr and 0 levels; compare the registration of the
    // firn stack.
    RegisterGrid(at, file.name, rows, nullptr, 0, gridName, file.code, 1, nrows);
    // Lists the entries created for dynamic glaciers, as opposed to grids that were merely found
    // in the table.
    g.registeredEntries.push_back(at);
    return {rows, at};
}

// Completes the field left by StartDynamicGlaciers with the firn stack, the mass balances, the
// snow on the glacier part and the old copies, either from the saved state or new. The snow grids
// of the whole cell must already have their data, since their pointers are taken at the end.
void schneemodellklasse::CreateDynamicGlacierGrids()
{
    SnowGlacier& g = glacierModel;
    glacier::DynamicGlacierSettings& d = g.dynamicSettings;
    glacier::GlacierField& field = g.field;
    const bool read = d.stateSwitch == 1;
    const DynamicGridStart state = read ? DynamicGridStart::Read : DynamicGridStart::New;
    // The grids written after every step, with their statistics.
    const auto written = [&](DynamicGridEntry entry) {
        // Only grids passed through this helper join the list, in the order of the calls. The firn
        // stack, the energy grid and the old copies are left out.
        g.dynamicGridIndices.push_back(entry.index);
        return entry.rows;
    };

    // The firn stack: from its file with the state switch (its level count
    // replaces the one of the section), otherwise from the elevation.
    g.firnStackIndex = FreeEntry();
    if (read) {
        d.firnLevels = ReadStack(d.firnStack.name, g.firnStack, 0);
        std::string path = d.firnStack.name;
        PrependDirectory(initialStateDirectory, path);
        gridInputs.push_back({kFirnStackGrid, path});
    } else {
        g.firnStack = Matrix3D(1, nrows, 0, ncols, d.firnLevels, nrows);
    }
    // Set after both branches, because reading the stack may have changed the level count.
    field.firnLevels = d.firnLevels;
    field.firn = g.firnStack.planes();
    // Level 0 is also kept as a grid of its own, since the table entry needs plain rows for the
    // total beside the stack of levels.
    Grid2D total = matrix(1, nrows, 0, ncols, 0);
    field.firnTotal = total.rows();
    g.dynamicGrids.push_back(std::move(total));
    if (read) {
        for (int r = 1; r <= nrows; ++r) {
            // The total is taken from level 0 of the file and not summed again from the layers.
            for (int c = 1; c <= ncols; ++c) field.firnTotal[r][c] = field.firn[r][c][0];
        }
    } else {
        GlacierSubbasinParameters& p = g.subbasin;
        // Without a per-subbasin table the two single values are spread over all subbasins, whose
        // indices start at 1; element 0 is left alone. With a table the arrays are not
        // overwritten.
        if (!g.subbasinTable) {
            std::fill(p.firn_base.begin() + 1, p.firn_base.end(), d.firnBase);
            std::fill(p.deltafirnper100m.begin() + 1, p.deltafirnper100m.end(), d.deltaFirnPer100m);
        }
        // Needs the level count, the stack and the total grid in the field, so it comes after they
        // are set. codeToIndex leads from the zone codes to the positions in the two parameter
        // arrays.
        glacier::StartFirnStack(field, p.firn_base, p.deltafirnper100m, ranking.codeToIndex);
    }
    // Uses the entry reserved above. The total goes in as the grid and the levels as its stack,
    // both under one name.
    RegisterGrid(g.firnStackIndex, d.firnStack.name, field.firnTotal, field.firn, field.firnLevels, kFirnStackGrid,
                 d.firnStack.code, 1, nrows);
    g.registeredEntries.push_back(g.firnStackIndex);

    field.massBalance = written(DynamicGlacierGrid(d.massBalance, kGlacierMassBalanceGrid, state));
    field.oldMassBalance = written(DynamicGlacierGrid(d.oldMassBalance, kOldGlacierMassBalanceGrid, state));
    // Only for a state that was read, and only once both mass balances are in the field; new ones
    // both start at 0 inside the subbasins.
    if (read) glacier::PairMassBalances(field);

    // Snow on the glacier part of the cells.
    g.glacierSnow.solidOnGlacier = written(DynamicGlacierGrid(d.solidOnGlacier, kSolidOnGlacierGrid, state));
    g.glacierSnow.liquidOnGlacier = written(DynamicGlacierGrid(d.liquidOnGlacier, kLiquidOnGlacierGrid, state));
    g.glacierSnow.totalOnGlacier = written(DynamicGlacierGrid(d.totalOnGlacier, kTotalOnGlacierGrid, state));
    // Without the energy balance none of the three grids is created and their pointers are not set
    // here.
    if (traits.energyBalance) {
        // Temperatures of the glacier part: read as written with the state
        // switch, else taken when present; the energy never read.
        const DynamicGridStart temperatures = read ? DynamicGridStart::Read : DynamicGridStart::BoundOrNew;
        g.surftempOnGlacier =
            written(DynamicGlacierGrid(d.surftempOnGlacier, gridname::kSurftempOnGlacier, temperatures));
        g.snowtempOnGlacier = written(DynamicGlacierGrid(d.snowtempOnGlacier, kSnowtempOnGlacierGrid, temperatures));
        // The output is made up on the spot with write code 0, and only the rows are kept, so this
        // grid does not join those written after every step.
        g.energyOnGlacier =
            DynamicGlacierGrid({gridname::kEnergyBalanceOnGlacier, 0}, gridname::kEnergyBalanceOnGlacier,
                               DynamicGridStart::BoundOrNew)
                .rows;
    }

    // The copies kept at the last evaluation.
    field.fractionOld = DynamicGlacierGrid({"", 0}, kGlacierizedCellsOldGrid, DynamicGridStart::New).rows;
    // Created new even when the state is read: the old copies come from the current fractions and
    // codes and not from files.
    field.codesOld = DynamicGlacierGrid({"", 0}, kGlacierCodesOldGrid, DynamicGridStart::New).rows;
    // Must follow the creation of both old grids, which until now hold only 0 and nodata.
    glacier::CopyToOldGrids(field);

    // Outflow and sublimation of the snow on the glacier part.
    g.snowMeltOnGlacier =
        written(DynamicGlacierGrid(d.snowMeltOnGlacier, kSnowMeltOnGlacierGrid, DynamicGridStart::New));
    // Like the melt grid before it, a quantity of the single step, so it starts new and is not
    // read with the state.
    g.evaporationOnGlacier =
        written(DynamicGlacierGrid(d.evaporationOnGlacier, kSnowEvaporationOnGlacierGrid, DynamicGridStart::New));

    // Pointers to the snow model's own grids for the whole cell, kept next to those of the glacier
    // part so that snow can be moved between the two.
    g.glacierSnow.total = grids[Slot(SnowGrid::SnowStorageTotal)].data;
    g.glacierSnow.solid = grids[Slot(SnowGrid::SnowstorageSolid)].data;
    g.glacierSnow.liquid = grids[Slot(SnowGrid::SnowstorageLiquid)].data;
}
