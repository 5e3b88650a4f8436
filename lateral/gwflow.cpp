#include "lateral/gwflow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "frame/checked_read.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "lateral/gwflow_kernels.h"
#include "tables/soil_table.h"

namespace {

constexpr const char* kSourceName = "gwflow";
constexpr const char* kTuningSection = "[groundwater_tuning]";
constexpr const char* kFrozenDepthScaling = "frozenDepthScaling";

// Grid names of this module (those shared with others are in
// frame/grid_names.h); each followed by the layer number.
constexpr const char* kFixedHead = "gw_boundary_fix_h_";
constexpr const char* kFixedFlux = "gw_boundary_fix_q_";
constexpr const char* kHeadOld = "gw_head_old_";
constexpr const char* kHeadOldOld = "gw_head_old_old_";
constexpr const char* kTransmissivityX = "gw_transmissivity_x_";
constexpr const char* kTransmissivityY = "gw_transmissivity_y_";
constexpr const char* kFlowX = "gw_flow_x_";
constexpr const char* kFlowY = "gw_flow_y_";
constexpr const char* kBalance = "gw_balance";
constexpr const char* kLeakage = "gw_leakage_";
constexpr const char* kUpperLimit = "aquifer_upper_limit";
constexpr const char* kLayerWater = "gw_layer_water_";

// Every grid of the module takes the first entry without grid name.
constexpr FreeEntryRule kFreeEntry{.by = FreeEntryBy::GridName,
                                   .text = "no free grid (gridmaxanzahl must be larger than ",
                                   .tail = ")!\n"};

std::string LayerName(const char* prefix, int layer) { return prefix + std::to_string(layer); }

}  // namespace

gwflowclass::gwflowclass(const ModelSettings& common, const std::string& name, int steps)
    : GroundwaterContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, name, common,
                          steps, true)
{
    if (moduleName.empty()) moduleName = name;
    if (common.routingOnly && moduleSwitch != 0) {
        moduleSwitch = 0;
        CloseControlFile();
    }
    if (moduleSwitch == 0) return;
    lakesOffBySpinUp = common.spinUpSwitch != 0;
    try {
        Configure(common);
    } catch (const ModelError&) {
        throw;
    } catch (const std::bad_alloc&) {
        MemoryError(1);
    } catch (...) {
        throw ModelError{err::kForeignException};
    }
}

gwflowclass::~gwflowclass() = default;

void gwflowclass::Configure(const ModelSettings& common)
{
    if (const int index = FindGrid(gridname::kMPIRegions, false); index > 0) regions = (*gridTable)[index].data;
    if (const int index = FindGrid(gridname::kMPIHelper, false); index > 0) regionHelper = (*gridTable)[index].data;
    if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;

    ReadSection();
    ReadTuning();
    BindGrids();
    SetLayerOneThickness(common.soilTable);
    CheckAquiferValues();
    NextFreeEntry(kFreeEntry);
    CreateHeads();
    CheckStartHeads();
    CreateLayerGrids();
    CreateLayerWater();
    CheckNoInputOverwritten(*log, gridInputs, RegisteredGridOutputs(*gridTable, outputDirectory));

    rowMax.assign(static_cast<size_t>(nrows) + 2, 0.0);
    rowSum.assign(static_cast<size_t>(nrows) + 2, 0.0);
    rowCount.assign(static_cast<size_t>(nrows) + 2, 0);

    CreateControlPoint();
    initialized = 0;
    InitLakes(sectionname::kLakeModel);
}

// ------------------------------------------------------------ control file

GroundwaterSolver gwflowclass::ParseSolverMethod(int method)
{
    if (method == 1) return GroundwaterSolver::PointIteration;
    if (method == 2) return GroundwaterSolver::RowSolver;
    return GroundwaterSolver::None;
}

void gwflowclass::ReadSection()
{
    Settings& s = settings;
    int method = 0;
    ReadChecked(method, "method in ", ValueDomain::WholeNumber(), "method");
    s.method = ParseSolverMethod(method);
    ReadChecked(s.maxIterations, "maxiter in ", ValueDomain::WholeNumber(), "maxiter");
    ReadChecked(s.maxError, "maxerror_allowed in ", ValueDomain::Finite());
    ReadChecked(s.alpha, "alpha in ", ValueDomain::Finite());
    ReadChecked(s.relaxation, "sor-parameter in ", ValueDomain::Finite());
    ReadChecked(s.readGrids, "grid read parameter in ", ValueDomain::WholeNumber());
    ReadChecked(s.layerCount, "number of layers in ", ValueDomain::WholeNumber());
    ReadTwoChecked(s.controlRow, s.controlColumn, "control_row/column for control point fluxes in ",
                   ValueDomain::WholeNumber());
    ReadValue("%s", s.controlFile, "name of the control point file  ");
    PrependDirectory(outputDirectory, s.controlFile);

    if (s.controlRow < 0 || s.controlRow > nrows) {
        fatal(log, err::kControlPointRow, "in modul ", moduleName, ":\n", "row index (", s.controlRow,
              ") for output-cell must be between ", 1, " and ", nrows, " (Input as row col) or 0 0 ");
    }
    if (s.controlColumn < 0 || s.controlColumn > ncols) {
        fatal(log, err::kControlPointColumn, "in modul ", moduleName, ":\n", "column index (", s.controlColumn,
              ") for output-cell must be between ", 1, " and ", ncols, " (Input as row col) ");
    }
    if (s.layerCount < 1) {
        fatal(log, err::kControlValue, "in modul ", moduleName, ": the number of layers must be at least 1 (read: ",
              s.layerCount, ")");
    }
    if (s.method == GroundwaterSolver::PointIteration && s.maxIterations < 1) {
        fatal(log, err::kControlValue, "in modul ", moduleName, ": maxiter must be at least 1 (read: ",
              s.maxIterations, ")");
    }
    CheckSettings();

    std::string headLine;
    ReadPondFlag(headLine);

    layers.resize(static_cast<size_t>(s.layerCount) + 1);
    for (int m = 1; m <= s.layerCount; ++m) {
        Layer& L = layers[static_cast<size_t>(m)];
        if (m == 1 && !headLine.empty()) {
            // Read with the flag's test: the word and the rest of its line.
            const std::size_t end = headLine.find_first_of(" \t\r\n");
            L.headOut.file = headLine.substr(0, end);
            restOfLine = end == std::string::npos ? std::string() : headLine.substr(end);
        } else {
            ReadValue("%s", L.headOut.file, "name of grid with hydraulic heads in ");
        }
        ReadChecked(L.headOut.code, "Writegrid (hydraulic heads) in ", ValueDomain::WholeNumber());
        ReadValue("%s", L.flowXOut.file, "name of grid with x-transmissivities in ");
        ReadChecked(L.flowXOut.code, "Writegrid x-transmissivities in ", ValueDomain::WholeNumber());
        ReadValue("%s", L.flowYOut.file, "name of grid with y-transmissivities in ");
        ReadChecked(L.flowYOut.code, "Writegrid y-transmissivities in ", ValueDomain::WholeNumber());
        ReadValue("%s", L.balanceOut.file, "name of grid with balances in ");
        ReadChecked(L.balanceOut.code, "Writegrid balances in ", ValueDomain::WholeNumber());
    }
    CloseControlFile();
}

// Values of the section the solvers cannot work with. The sub-step length
// comes from the time interval; maxerror_allowed ends the sweeps and bounds
// the oscillation count; alpha weights the new heads; a relaxation factor
// of 2 or more makes the point iteration diverge (0 or less: adaptive).
void gwflowclass::CheckSettings() const
{
    if (!(std::isfinite(timeStep) && timeStep > 0.0)) {
        fatal(log, err::kTimeStepTooShort, "in ", sectionHeader, " of control file \"", controlFileName,
              "\": the time interval is ", timeStep, " minutes; it must be above 0");
    }
    const Settings& s = settings;
    const auto refuse = [&](const char* key, double value, const char* rule) {
        fatal(log, err::kControlValue, "in ", sectionHeader, " of control file \"", controlFileName, "\": ", key,
              " is ", value, "; it must be ", rule);
    };
    if (!(std::isfinite(s.maxError) && s.maxError > 0.0)) {
        refuse("maxerror_allowed", s.maxError, "a finite number above 0 [m]");
    }
    if (!(s.alpha >= 0.0 && s.alpha <= 1.0)) refuse("alpha", s.alpha, "between 0 and 1");
    if (!(std::isfinite(s.relaxation) && s.relaxation < 2.0)) {
        refuse("sor-parameter", s.relaxation, "a finite number below 2 (0 or less: adaptive)");
    }
}

// The flag stands in the first column of its line; a line that does not
// start with 0 or 1 is the next value's (the flag's line is optional). A
// line whose first word is a number is the flag's whatever the number
// ("nan", "-1e30", "2" are refused naming it, not taken for a grid name);
// a line that only starts like one ("n_heads.bin") is the first layer's
// head grid line, handed back in `headLine`.
void gwflowclass::ReadPondFlag(std::string& headLine)
{
    ControlFile& file = GetControlFile();
    int c = file.PeekChar();
    headLine.clear();
    if (c != EOF && std::strchr("0123456789+-.nNiI", c) != nullptr) {
        std::string line;
        file.ReadLine(line);
        const std::size_t end = line.find_first_of(" \t\r\n");
        double value = 0.0;
        if (ParseNumberText(std::string_view(line).substr(0, end), value)) {
            c = '0' + CheckedWhole<int>(log, err::kControlValue, {file.ControlPlaceFile(), file.CurrentSection()},
                                        "Use-Pond-Flag", value, ValueDomain::Whole(0, 1));
        } else if (c != '0' && c != '1') {
            headLine = line;
        }
    } else if (c == '0' || c == '1') {
        file.SkipRestOfLine();
    }
    if (c != '0' && c != '1') {
        settings.pondFlag = 0;
        if (log != nullptr) {
            *log << "INFO: in modul " << moduleName << ": no POND-Grid will be used because Use-Pond-Flag is not present"
                 << kEndEntry;
        }
        return;
    }
    settings.pondFlag = c - '0';
    if (settings.pondFlag == 0) {
        if (log != nullptr) {
            *log << "INFO: in modul " << moduleName << ": Use-Pond-Flag is " << 0
                 << "; --> no PONDs will be used in GW-Model" << kEndEntry;
        }
        return;
    }
    const int index = FindGrid(gridname::kPondingStorage, false);
    if (index > 0) {
        pond = (*gridTable)[index].data;
        settings.pondUsed = true;
    }
    if (log != nullptr) {
        *log << "INFO: in modul " << moduleName << ": Use-Pond-Flag is " << 1
             << (index > 0 ? "\n POND-Grid was found --> PONDs will be used in GW-Model"
                           : "\n POND-Grid was not found --> no PONDs will be used in GW-Model")
             << kEndEntry;
    }
}

// "[groundwater_tuning]": lines up to the first empty one (a line end, with
// or without carriage return, after leading blanks and tabs) or the end of
// the file; a last line without line end is not read.
void gwflowclass::ReadTuning()
{
    ControlFile tuning;
    tuning.Open(log, controlFileName);
    if (tuning.SeekSection(log, kTuningSection, SectionLookup::Optional)) {
        std::string line;
        while (tuning.ReadLine(line)) {
            const size_t start = line.find_first_not_of(" \t");
            if (line.empty() || line.back() != '\n' || start == std::string::npos || line[start] == '\n' ||
                line[start] == '\r') {
                break;
            }
            if (line.find(kFrozenDepthScaling, start) == std::string::npos) continue;
            const size_t equals = line.find('=', start);
            if (equals == std::string::npos) continue;
            // Text that is no number reads 0, as it always did.
            double value = 0.0;
            if (ScanNumberText(std::string_view(line).substr(equals + 1), value) == 0) value = 0.0;
            settings.frozenDepthScaling = CheckedValue(log, err::kControlValue,
                                                       {tuning.ControlPlaceFile(), kTuningSection},
                                                       kFrozenDepthScaling, value, ValueDomain::NotNegative());
        }
    }
    if (!tuning.TryClose()) {
        fatal(log, err::kControlFileClose, "control file \"", controlFileName, "\" cannot be closed");
    }
}

// ------------------------------------------------------------ grids

double** gwflowclass::Input(const std::string& prefix, int layer, int* index)
{
    const int found = RequireGrid(layer > 0 ? prefix + std::to_string(layer) : prefix);
    if (index != nullptr) *index = found;
    return (*gridTable)[found].data;
}

void gwflowclass::BindGrids()
{
    elevation = Input(gridname::kElevationModel, 0);
    recharge = Input(gridname::kGroundwaterRecharge, 0);
    distance = Input(gridname::kGroundwaterDistance, 0);
    soilTypes = Input(gridname::kSoilTypes, 0);
    baseflow = Input(gridname::kBaseflow, 0, &baseflowIndex);
    if (relCellArea != nullptr) {
        cellSizeX = Input(gridname::kCellSizeX, 0);
        cellSizeY = Input(gridname::kCellSizeY, 0);
    }
    if (const int index = FindGrid(gridname::kGlacierizedCells, false); index > 0) {
        glacier = (*gridTable)[index].data;
    } else if (const int ice = FindGrid(gridname::kIceFirn, false); ice > 0) {
        glacier = (*gridTable)[ice].data;
    }

    const int n = settings.layerCount;
    for (int m = 1; m <= n; ++m) {
        Layer& L = layers[static_cast<size_t>(m)];
        L.thickness = Input(gridname::kAquiferThickness, m);
        L.kx = Input(gridname::kGwConductivityX, m);
        L.ky = Input(gridname::kGwConductivityY, m);
        L.storage = Input(gridname::kGwStorageCoeff, m, &L.storageIndex);
        L.fixHead = Input(kFixedHead, m);
        L.fixFlux = Input(kFixedFlux, m);
    }
    for (int m = 1; m < n; ++m) {
        Layer& L = layers[static_cast<size_t>(m)];
        L.leakance = Input(gridname::kGwKolmation, m, &L.leakanceIndex);
    }

    const int permafrost = FindGrid(gridname::kPermafrostThawDepth, false);
    if (permafrost > 0 && FindGrid(gridname::kSnowFreeDaysGrid, false) > 0 &&
        FindGrid(gridname::kThawCoeffPermaFrost, false) > 0) {
        thawDepth = (*gridTable)[permafrost].data;
    } else if (const int thaw = FindGrid(gridname::kThawDepthTMod, false); thaw > 0) {
        thawDepth = (*gridTable)[thaw].data;
        frozenDepth = Input(gridname::kFrozenSoilInGroundwater, 0);
    }
    if (const int surface = FindGrid(gridname::kSurfStorSiltingUp, false);
        surface > 0 && FindGrid(gridname::kDirectRunoffSiltingUp, false) == 0) {
        sealingStorage = (*gridTable)[surface].data;
    }
}

// Layer 1 reaches down to the bottom of the soil profile: its thickness is
// the soil's, where a thickness and a soil are given.
void gwflowclass::SetLayerOneThickness(const SoilTableView& soilTable)
{
    double** b = layers[1].thickness;
    const int entries = soilTable.Exists() ? soilTable.count : 0;
    ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
        if (!Own(row, column)) return;
        const double soil = soilTypes[row][column];
        if (b[row][column] <= nodata || soil <= nodata) {
            b[row][column] = nodata;
            return;
        }
        if (!(soil >= 1.0 && soil <= static_cast<double>(entries))) {
            fatal(log, err::kSoilCodeMissing, "soil type ", soil, " of cell row ", row, " column ", column,
                  " is no entry of the soil table (", moduleName, ")");
        }
        b[row][column] = soilTable.entries[static_cast<int>(soil)].totalThickness;
    });
}

// No aquifer has a negative thickness, conductivity or storage
// coefficient, nor stores more than its volume: such a value (or a
// non-number) in a computed cell stops the start-up instead of giving heads
// no physics allows. Nodata cells are left to the zone grid.
void gwflowclass::CheckAquiferValues() const
{
    CheckLayerValues();
    struct Checked {
        const char* prefix;
        double** Layer::*grid;
        double most;
    };
    const Checked checked[] = {{gridname::kAquiferThickness, &Layer::thickness, gwflow::kMostThickness},
                               {gridname::kGwConductivityX, &Layer::kx, gwflow::kMostConductivity},
                               {gridname::kGwConductivityY, &Layer::ky, gwflow::kMostConductivity},
                               {gridname::kGwStorageCoeff, &Layer::storage, 1.0}};
    for (int m = 1; m <= settings.layerCount; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        for (const Checked& c : checked) {
            double** grid = L.*(c.grid);
            ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
                const double v = grid[row][column];
                if (!Own(row, column) || v == nodata || (v >= 0.0 && v <= c.most)) return;
                // Below 0 or no number: the message these grids always had
                // (a storage coefficient's upper bound is its own, 1).
                if (!(v >= 0.0) && c.most != 1.0) {
                    fatal(log, err::kControlValue, "in modul ", moduleName, ": the grid ", c.prefix, m, " holds ", v,
                          " at row ", row, ", column ", column, " (must be 0 or more)");
                }
                fatal(log, err::kControlValue, "in modul ", moduleName, ": the grid ", c.prefix, m, " holds ", v,
                      " at row ", row, ", column ", column, " (must be 0 or more and at most ", c.most, ")");
            });
        }
    }
}

// Per layer: fixed heads and inflows are numbers (nodata: none); a
// leakance is a number of 0 or more; a cell that conducts in neither
// direction has a storage coefficient above 0, or nothing could change its
// head. A leakance above 0 with the row solver, which exchanges nothing
// between layers, is reported once.
void gwflowclass::CheckLayerValues() const
{
    const ValueDomain kHeadDomain = ValueDomain::Between(-gwflow::kMostHead, gwflow::kMostHead);
    const ValueDomain kInflowDomain = ValueDomain::Between(-gwflow::kMostInflow, gwflow::kMostInflow);
    const int n = settings.layerCount;
    const auto refuse = [&](const std::string& grid, double v, int row, int column, const char* rule) {
        fatal(log, err::kControlValue, "in modul ", moduleName, ": the grid ", grid, " holds ", v, " at row ", row,
              ", column ", column, "; ", rule);
    };
    for (int m = 1; m <= n; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            if (!Own(row, column)) return;
            const double h = L.fixHead[row][column];
            if (h != nodata && !std::isfinite(h)) {
                refuse(LayerName(kFixedHead, m), h, row, column, "a fixed head must be a finite number [m]");
            }
            if (h != nodata && std::isfinite(h) && !kHeadDomain.Contains(h)) {
                refuse(LayerName(kFixedHead, m), h, row, column,
                       ("a fixed head must be " + DescribeDomain(kHeadDomain) + " [m]").c_str());
            }
            const double q = L.fixFlux[row][column];
            if (q != nodata && !std::isfinite(q)) {
                refuse(LayerName(kFixedFlux, m), q, row, column, "a fixed inflow must be a finite number [m/s]");
            }
            if (q != nodata && std::isfinite(q) && !kInflowDomain.Contains(q)) {
                refuse(LayerName(kFixedFlux, m), q, row, column,
                       ("a fixed inflow must be " + DescribeDomain(kInflowDomain) + " [m/s]").c_str());
            }
            const double s = L.storage[row][column];
            if (L.kx[row][column] == 0.0 && L.ky[row][column] == 0.0 && s == 0.0) {
                refuse(LayerName(gridname::kGwStorageCoeff, m), s, row, column,
                       "a cell whose k_x and k_y are 0 needs a storage coefficient above 0");
            }
            if (m < n) {
                const double leakance = L.leakance[row][column];
                if (leakance != nodata && !(std::isfinite(leakance) && leakance >= 0.0)) {
                    refuse(LayerName(gridname::kGwKolmation, m), leakance, row, column,
                           "a leakance must be a finite number of 0 or more [1/s]");
                }
            }
        });
    }
    if (settings.method != GroundwaterSolver::RowSolver) return;
    // The row solver takes the exchange across rows at the start heads, an
    // explicit step: it keeps a head between its neighbours' only while
    // T dt / (S dy²) is at most 1 / (the cell's neighbours across rows), 1/2
    // inside (T = k_y x thickness, full; S the layer's coefficient). Beyond
    // it the heads swing wider every sub-step, so the run is refused.
    const double dt = SubStepSeconds();
    for (int m = 1; m <= n; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            const double s = L.storage[row][column];
            if (!Own(row, column) || L.fixHead[row][column] != nodata || !(s > 0.0)) return;
            const int across = (row > 1 && zoneGrid[row - 1][column] != nodata ? 1 : 0) +
                               (row < nrows && zoneGrid[row + 1][column] != nodata ? 1 : 0);
            const double dy = Dy(row, column);
            const double number = L.ky[row][column] * std::max(L.thickness[row][column], 0.0) * dt / (s * dy * dy);
            if (across == 0 || number <= 1.0 / across) return;
            fatal(log, err::kControlValue, "in modul ", moduleName, ": method 2 is unstable in layer ", m,
                  ": T dt / (S dy^2) is ", number, " at row ", row, ", column ", column, " (T = k_y x thickness, dt = ",
                  dt, " s), and a cell with ", across, across == 1 ? " neighbour" : " neighbours",
                  " across rows allows at most ", 1.0 / across,
                  ": take method 1, more sub-steps, a shorter time interval or a larger storage coefficient");
        });
    }
    if (n < 2 || log == nullptr) return;
    for (int m = 1; m < n; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        bool leaks = false;
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            leaks = leaks || (Own(row, column) && L.leakance[row][column] > 0.0);
        });
        if (!leaks) continue;
        *log << "WARNING: in modul " << moduleName << ": method 2 exchanges no water between layers, but the grid "
             << LayerName(gridname::kGwKolmation, m) << " holds a leakance above 0; the layers stay apart"
             << kEndEntry;
        return;
    }
}

double gwflowclass::StartHeadAt(int row, int column) const noexcept
{
    return gwflow::StartHead(elevation[row][column], distance[row][column], settings.pondUsed,
                             pond != nullptr ? pond[row][column] : 0.0, sealingStorage != nullptr,
                             sealingStorage != nullptr ? sealingStorage[row][column] : 0.0);
}

// Heads of every layer, registered first in pairs (head, head at the start
// of the sub-step): read from the head files, or the start head of layer 1
// in every layer.
void gwflowclass::CreateHeads()
{
    const int n = settings.layerCount;
    const auto active = [&](int row, int column) {
        return zoneGrid[row][column] != nodata && Own(row, column);
    };
    for (int m = 1; m <= n; ++m) {
        Layer& L = layers[static_cast<size_t>(m)];
        const std::string oldFile = gwflow::OldHeadFileName(L.headOut.file);
        const GridRegistration headAs{L.headOut.file, LayerName(gridname::kGwHead, m), L.headOut.code};
        const GridRegistration oldAs{oldFile, LayerName(kHeadOld, m), L.headOut.code};
        if (settings.readGrids == 1) {
            for (const GridRegistration* as : {&headAs, &oldAs}) {
                Grid2D grid;
                ReadGrid(as->fileName, grid, GridReadOptions{});
                std::string path = as->fileName;
                PrependDirectory(initialStateDirectory, path);
                gridInputs.push_back({as->gridName, path});
                const OwnedGrid owned = OwnGrid(std::move(grid), *as, kFreeEntry);
                (as == &headAs ? L.head : L.headOld) = owned.data;
                (as == &headAs ? L.headIndex : L.headOldIndex) = owned.index;
            }
            continue;
        }
        const GridFill fill{.inside = nodata, .outside = nodata, .mask = {}};
        const OwnedGrid head = OwnGrid(headAs, fill, kFreeEntry);
        const OwnedGrid old = OwnGrid(oldAs, fill, kFreeEntry);
        L.head = head.data;
        L.headIndex = head.index;
        L.headOld = old.data;
        L.headOldIndex = old.index;
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
            for (int column = first; column <= last; ++column) {
                const double h = active(row, column) ? StartHeadAt(row, column) : nodata;
                L.head[row][column] = h;
                L.headOld[row][column] = h;
            }
        });
    }
}

// The start heads, read or made from the elevation and the groundwater
// distance: a non-number or a head beyond any elevation in a computed cell
// stops the start-up naming the grid and the cell, before the first step.
void gwflowclass::CheckStartHeads() const
{
    const ValueDomain domain = ValueDomain::Between(-gwflow::kMostHead, gwflow::kMostHead);
    for (int m = 1; m <= settings.layerCount; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        for (double** grid : {L.head, L.headOld}) {
            const std::string name = LayerName(grid == L.head ? gridname::kGwHead : kHeadOld, m);
            ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
                const double h = grid[row][column];
                if (!Own(row, column) || domain.Contains(h)) return;
                fatal(log, err::kControlValue, "in modul ", moduleName, ": the start head ", name, " holds ",
                      NumberText(h), " at row ", row, ", column ", column, "; it must be ", DescribeDomain(domain),
                      " [m]");
            });
        }
    }
}

void gwflowclass::CreateLayerGrids()
{
    const int n = settings.layerCount;
    const auto own = [&](const std::string& file, const std::string& grid, int code) {
        return OwnGrid({file, grid, code}, GridFill{}, kFreeEntry);
    };
    const auto internal = [&](const char* prefix, int m) {
        const std::string name = LayerName(prefix, m);
        return own(name, name, 0).data;
    };
    for (int m = 1; m <= n; ++m) {
        Layer& L = layers[static_cast<size_t>(m)];
        L.headTwo = internal(kHeadOldOld, m);
        L.tx = internal(kTransmissivityX, m);
        L.ty = internal(kTransmissivityY, m);
        const OwnedGrid fx = own(L.flowXOut.file, LayerName(kFlowX, m), L.flowXOut.code);
        const OwnedGrid fy = own(L.flowYOut.file, LayerName(kFlowY, m), L.flowYOut.code);
        const OwnedGrid balance = own(L.balanceOut.file, LayerName(kBalance, m), L.balanceOut.code);
        L.flowX = fx.data;
        L.flowXIndex = fx.index;
        L.flowY = fy.data;
        L.flowYIndex = fy.index;
        L.balance = balance.data;
        L.balanceIndex = balance.index;
        L.leakage = internal(kLeakage, m);
        L.top = internal(kUpperLimit, m);
        L.iterate = matrix(1, nrows, 0, ncols, nrows);

        const Layer* above = m > 1 ? &layers[static_cast<size_t>(m) - 1] : nullptr;
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
            for (int column = first; column <= last; ++column) {
                const bool active = zoneGrid[row][column] != nodata && Own(row, column);
                const double h = L.head[row][column];
                L.headTwo[row][column] = active ? h : nodata;
                L.iterate[row][column] = h;
                const double wet = L.thickness[row][column] + distance[row][column];
                L.tx[row][column] = active ? wet * L.kx[row][column] : nodata;
                L.ty[row][column] = active ? wet * L.ky[row][column] : nodata;
                const double zero = active ? 0.0 : nodata;
                L.flowX[row][column] = zero;
                L.flowY[row][column] = zero;
                L.balance[row][column] = zero;
                L.leakage[row][column] = zero;
                L.top[row][column] = !active        ? nodata
                                     : above == nullptr ? elevation[row][column]
                                                        : above->top[row][column] - above->thickness[row][column];
            }
        });
    }
}

// The water of every layer below the first [m³], a state of its own: it
// starts as layer 1's storage coefficient of the start times the saturated
// thickness and changes in every sub-step by what the solve stored
// (Gained). The unsaturated zone rewrites layer 1's coefficient every step,
// so no function of the heads alone gives it back: a continued run takes
// it from the former part to the last bit (gridio/carried_state.h).
void gwflowclass::CreateLayerWater()
{
    for (int m = 2; m <= settings.layerCount; ++m) {
        Layer& L = layers[static_cast<size_t>(m)];
        const std::string name = LayerName(kLayerWater, m);
        const OwnedGrid water = OwnGrid({name, name, 0}, GridFill{}, kFreeEntry);
        (*gridTable)[water.index].carried = true;
        L.water = water.data;
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int row, int first, int last) {
            for (int column = first; column <= last; ++column) {
                const bool active = zoneGrid[row][column] != nodata && Own(row, column);
                L.water[row][column] =
                    active ? layers[1].storage[row][column] * Dx(row, column) * Dy(row, column) *
                                 gwflow::SaturatedThickness(L.thickness[row][column], L.top[row][column],
                                                            L.head[row][column])
                           : nodata;
            }
        });
    }
}

// ------------------------------------------------------------ contract

void gwflowclass::SetRiverExchangeRecords(RiverExchangeRecord* records)
{
    if (IsActive()) riverRecords = records;
}

// Water leaves the aquifers through fixed heads, fixed outflows (negative
// inflows) and the unsaturated zone's exchange with the rivers; without
// any of them the heads can only rise and the base flow stays 0.
void gwflowclass::WarnIfClosed(int surfaceWaterInteraction)
{
    if (!IsActive() || surfaceWaterInteraction != 0 || log == nullptr) return;
    for (int m = 1; m <= settings.layerCount; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        bool exit = false;
        ForDomainCells(firstRow, lastRow, rowExtents, zoneGrid, nodata, [&](int row, int column) {
            const double q = L.fixFlux[row][column];
            exit = exit || (Own(row, column) && (L.fixHead[row][column] != nodata || (q != nodata && q < 0.0)));
        });
        if (exit) return;
    }
    *log << "WARNING: in modul " << moduleName << ": no water can leave the aquifer: no grid " << kFixedHead
         << "<m> holds a fixed head, no grid " << kFixedFlux
         << "<m> a negative fixed inflow, and the river exchange is off (surface water interaction parameter 0)"
         << kEndEntry;
}

void gwflowclass::StartTimeStep(const ModelDate& date, int /*subStep*/)
{
    if (IsActive() && InParallelWork()) {
        SetCurrentStepDate(date);
        return;
    }
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
}

void gwflowclass::RegisterFiles(RunFileRegistry& files) const
{
    if (controlPoint) files.Written("the groundwater model's control point file", controlPoint->Path());
}

void gwflowclass::CreateFiles()
{
    if (controlPoint) controlPoint->WritePendingHeader(*log);
}
