// What surrounds the groundwater step: the grids and statistics handed to
// the output, the control-point file, the tracers, the lake settings and
// the release at the end of the run.
#include <algorithm>
#include <new>
#include <string>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "frame/zone_ranking_submodel.h"
#include "lateral/gwflow.h"
#include "lateral/gwflow_kernels.h"

namespace {

// Values a control-point record holds per layer: the heads of the cell and
// of its north, east, south and west neighbours, and the cell's baseflow.
constexpr int kPointValuesPerLayer = 6;
// A neighbour beyond the edge of the grid.
constexpr double kNoNeighbour = -8888.0;
constexpr const char* kControlPointLabel = "control_point_fluxes";
constexpr const char* kControlPointCreateFailure =
    "error opening file for gw-fluxes (single point) \n-> check disk space or user rights\n";
constexpr const char* kControlPointAppendFailure = "error opening file ";

// Tracer statistics are written with "%.6g".
constexpr int kTracerStatisticPrecision = 99;
// Shorter steps get a minute column in the statistics file [min].
constexpr int kMinuteColumnBelow = 60;
// Characters of the tracer and of the module name in the tracer file names.
constexpr size_t kTracerNameCut = 3;
constexpr size_t kModuleNameCut = 4;

// Text shorter than n comes back whole: with n = 3, "chloride" gives "chl" and "Cl" stays "Cl".
std::string Cut(const std::string& text, size_t n) { return text.substr(0, std::min(n, text.size())); }

}  // namespace

// ------------------------------------------------------------ control point

void gwflowclass::CreateControlPoint()
{
    const int row = settings.controlRow;
    const int column = settings.controlColumn;
    // A row below 1 means that no control point is wanted; it is tested first, so Own is not asked
    // about such a row. Where the function returns here, controlPoint stays empty, and
    // RecordControlPoint and FlushControlPoint then do nothing. So only the process that owns the
    // cell writes the file.
    if (row < 1 || !Own(row, column)) return;
    const int n = settings.layerCount;
    const int values = kPointValuesPerLayer * n;
    controlPoint.emplace(settings.controlFile, 1, values, values + 1, kControlPointAppendFailure);
    std::string header = "YY\tMM\tDD\tHH\t" + ControlPointLabel(kControlPointLabel, row, column);
    for (int l = 1; l <= n; ++l) {
        const std::string lr = "[lr: " + std::to_string(l) + ", ";
        for (const char* title : {"1]\t", "2]\t", "3]\t", "4]\t", "up]\t", "down]\t"}) header += lr + title;
    }
    header += "\n";
    controlPoint->CreateFile(*log, header, kControlPointCreateFailure);
}

// One record per sub-step, stamped with the date of the step.
void gwflowclass::RecordControlPoint()
{
    // RunTimeStep calls this after ClearInactiveHeads, so a control cell without a zone is
    // recorded with nodata as its head.
    if (!controlPoint) return;
    const int r = settings.controlRow;
    const int c = settings.controlColumn;
    double* v = controlPoint->Add(GetCurrentStepDate());
    for (int l = 1; l <= settings.layerCount; ++l) {
        double** h = layers[static_cast<size_t>(l)].head;
        // Each layer fills the slots 1 to 6 behind its own offset: layer 1 has offset 0 and fills
        // v[1] to v[6], layer 2 has offset 6 and fills v[7] to v[12]. v[0] is not written here.
        double* layer = v + kPointValuesPerLayer * (l - 1);
        layer[1] = h[r][c];
        // The edge test comes before the read, so no row or column outside 1..nrows and 1..ncols
        // is touched.
        layer[2] = r > 1 ? h[r - 1][c] : kNoNeighbour;
        layer[3] = c < ncols ? h[r][c + 1] : kNoNeighbour;
        layer[4] = r < nrows ? h[r + 1][c] : kNoNeighbour;
        layer[5] = c > 1 ? h[r][c - 1] : kNoNeighbour;
        // The base flow is one grid for the whole cell, not one per layer, so every layer's group
        // repeats the same value.
        layer[6] = baseflow[r][c];
    }
    // A full buffer is emptied at once, so that the next sub-step's Add finds room.
    if (controlPoint->Full()) FlushControlPoint();
}

// Called when the buffer is full, at the end of the run and before the buffer is dropped in
// DeleteModule; without a control point it does nothing.
void gwflowclass::FlushControlPoint()
{
    if (controlPoint) controlPoint->Flush(*log);
}

// ------------------------------------------------------------ tracers

int gwflowclass::SubbasinOf(int row, int column) const noexcept
{
    const double code = SubmodelZoneCodeOf(soilZones[row][column]);
    // The negated comparison also turns away NaN, which code < 0.0 would let through. The upper
    // bound keeps the index within zoneCodes. The result 0 means no subbasin, and MixTracers
    // leaves such a cell out of the zone sums.
    if (zoneCodes == nullptr || !(code >= 0.0) || code > highestZoneCode) return 0;
    return zoneCodes[static_cast<int>(code)];
}

// Failures leave through the error code, not as exceptions. An inactive module or a count of 0 or
// less is no failure: error is 0 and nothing is created. The heads, layer grids and zone records
// must be set up before the call, because the start values are computed from them.
void gwflowclass::InitTracers(int& error, int count, TracerSettings* settingsOfTracers,
                              StatisticsRegistryEntry* registry, int capacity)
{
    error = 0;
    if (!IsActive() || count <= 0) return;
    try {
        tracerCount = count;
        tracerSettings = settingsOfTracers;
        soilZones = (*gridTable)[RequireGrid(gridname::kSubmodelZoneGrid)].data;
        // Remembers how many input files were known, so that the check below runs only if
        // CreateTracer has added some.
        const size_t inputsBefore = gridInputs.size();
        tracers.clear();
        // Tracers are numbered from 1 and entry 0 is a filler. The loops over tracers therefore
        // start at 1, and a size of 1 or less means that there are none.
        tracers.resize(static_cast<size_t>(count) + 1);
        for (int k = 1; k <= count; ++k) CreateTracer(k, settingsOfTracers[k], registry, capacity);
        mixedVolume = matrix(1, nrows, 0, ncols, nrows);
        // Columns run from 0 to ncols, hence ncols + 1 values a row. In this grid nodata marks a
        // cell that the mixing skipped, and MixTracers tests for it before it adds zone sums or
        // replaces a concentration.
        for (int r = 1; r <= nrows; ++r) std::fill_n(mixedVolume[r], ncols + 1, nodata);
        CreateTracerWater();
        if (gridInputs.size() > inputsBefore) {
            CheckNoInputOverwritten(*log, gridInputs, RegisteredGridOutputs(*gridTable, outputDirectory));
        }
    } catch (const ModelError& failure) {
        error = failure.code;
    } catch (const std::bad_alloc&) {
        error = err::kMemoryExhausted;
    } catch (...) {
        error = err::kForeignException;
    }
}

void gwflowclass::CreateTracer(int k, const TracerSettings& t, StatisticsRegistryEntry* registry, int capacity)
{
    const int n = settings.layerCount;
    Tracer& tracer = tracers[static_cast<size_t>(k)];
    // The cast keeps the fraction of a sub-step's length: 10 minutes in 4 sub-steps are 2.5
    // minutes. A tracer that does not decay gets the factor 1.0, for which StartTracerBook books
    // no decay and leaves the concentrations alone.
    tracer.decayFactor =
        t.radioactive == 1 ? TracerDecayFactor(static_cast<double>(timeStep) / subSteps, t.half_time) : 1.0;
    tracer.layers.resize(static_cast<size_t>(n) + 1);
    const std::string tracerName = Cut(t.name, kTracerNameCut);
    const std::string module = Cut(moduleName, kModuleNameCut);
    int lastIndex = 0;
    for (int m = 1; m <= n; ++m) {
        TracerLayer& layer = tracer.layers[static_cast<size_t>(m)];
        const Layer& L = layers[static_cast<size_t>(m)];
        const std::string number = std::to_string(m);

        // Every tracer layer has its own zone records, so the sums of different tracers and layers
        // do not mix. Entry 0 is a filler, and a negative zoneCount counts as 0.
        layer.zones.assign(static_cast<size_t>(std::max(zoneCount, 0)) + 1, ZoneRecord{});
        for (int z = 1; z <= zoneCount && zoneRecords != nullptr; ++z) {
            layer.zones[static_cast<size_t>(z)].zoneCode = zoneRecords[z].zoneCode;
            layer.zones[static_cast<size_t>(z)].areaShare = zoneRecords[z].areaShare;
        }
        // For the tracer "chloride" in layer 2 of a module "groundwater" the name after the path
        // is "chlgrou2."; the grid file below puts the number before the module, "chl2grou.".
        layer.statisticsFileName = t.path + tracerName + module + number + "." + t.statext;
        // The statistic is handed the address of the zone records, and MixTracers adds its sums to
        // those same records. The vector must therefore not be resized from here on.
        layer.statistic = std::make_unique<zonalstatistic>(
            *log, relCellArea, nrows, ncols, layer.zones.data(), zoneCount, t.statcode, kTracerStatisticPrecision,
            layer.statisticsFileName, outputDirectory, outputListLength, outputList, timeStep < kMinuteColumnBelow);
        layer.statistic->WriteHeader(moduleName,
                                     "tracer concentration for tracer " + std::to_string(k) + " in layer " + number +
                                         " (" + t.name + ") ",
                                     registry, capacity);

        const int index = gridTable->FirstFreeByGridName();
        if (index == 0) fatal(log, err::kNoFreeGrid, "no free grid left ", kMaxGridIndex);
        layer.gridFileName = t.path + tracerName + number + module + "." + t.gridext;
        const std::string gridName = gridname::GroundwaterTracerStorage(k, m);
        if (settings.readGrids == 1) {
            ReadGrid(layer.gridFileName, layer.storage, GridReadOptions{});
            std::string path = layer.gridFileName;
            PrependDirectory(initialStateDirectory, path);
            // The full path is noted so that InitTracers can check that no grid output of the run
            // would overwrite this start file.
            gridInputs.push_back({gridName, path});
        } else {
            layer.storage = matrix(1, nrows, 0, ncols, nrows);
            double** c = layer.storage.rows();
            const double fill = t.evaporating == 1 ? 1.0 : 1000.0;
            for (int r = 1; r <= nrows; ++r) {
                for (int col = 1; col <= ncols; ++col) {
                    // Cells outside the domain and cells of another process start as nodata.
                    const bool active = zoneGrid[r][col] != nodata && Own(r, col);
                    c[r][col] = !active             ? nodata
                                : t.evaporating == 1 ? t.gwini
                                                     : t.gwini * L.thickness[r][col] * L.storage[r][col] * fill;
                }
            }
        }
        RegisterGrid(index, layer.gridFileName, layer.storage.rows(), nullptr, 0, gridName, t.gridcode, 1, nrows);
        // A continued run takes the former part's values to the last bit
        // (gridio/carried_state.h).
        (*gridTable)[index].carried = true;
        // Noted only after the grid is registered: FreeTracers releases every index above 0, and
        // WriteGrids writes the grid through it.
        layer.storageIndex = index;
        lastIndex = index;
    }
    // The entry after the last storage grid, unless grids released before
    // left it taken; then the first free one.
    int fluxIndex = lastIndex + 1;
    // The bound is tested first, so the table is not read past its last entry. If the last storage
    // grid sits at 41, entry 42 is tried before the search for a free one.
    if (fluxIndex > kLastGridIndex || (*gridTable)[fluxIndex].gridName.has_value()) {
        fluxIndex = gridTable->FirstFreeByGridName();
        if (fluxIndex == 0) fatal(log, err::kNoFreeGrid, "no free grid left ", kMaxGridIndex);
    }
    // The mixed concentrations wait here until the whole layer is done. Written straight into the
    // storage grid, they would change what neighbouring cells still have to read as start values.
    tracer.flux = matrix(1, nrows, 0, ncols, nrows);
    // Holds a layer's concentrations from before its mixing. The layers are mixed from the top
    // down, so without this copy the layer below would take leakage from above at the new value
    // instead of the start value.
    tracer.aboveStart = matrix(1, nrows, 0, ncols, nrows);
    // One book per row lets the parallel row loops add without sharing a sum; the rows are added
    // up afterwards in row order.
    tracer.rows.assign(static_cast<size_t>(nrows) + 2, RowBook{});
    RegisterGrid(fluxIndex, tracer.layers[static_cast<size_t>(n)].gridFileName, tracer.flux.rows(), nullptr, 0,
                 "concflux_tracer_" + std::to_string(k) + "_" + moduleName, 0, 1, nrows);
    tracer.fluxIndex = fluxIndex;
    // What the tracer mass book needs of the last sub-step: a continued run
    // takes it from the former part (an older state leaves the deep layers'
    // nodata, and the first sub-step then starts their book).
    for (const bool deep : {false, true}) {
        Grid2D& grid = deep ? tracer.deepEnd : tracer.toSoil;
        grid = matrix(1, nrows, 0, ncols, nrows);
        // toSoil is a running sum and so starts at 0. deepEnd must start as nodata, because
        // StartTracerBook takes the difference to the former sub-step only where it finds another
        // value.
        for (int r = 1; r <= nrows; ++r) std::fill_n(grid[r], ncols + 1, deep ? nodata : 0.0);
        const int index = gridTable->FirstFreeByGridName();
        if (index == 0) fatal(log, err::kNoFreeGrid, "no free grid left ", kMaxGridIndex);
        const std::string name = deep ? "tracer_mass_" + std::to_string(k) + "_deep_" + moduleName
                                      : gridname::GroundwaterTracerToSoil(static_cast<int>(k));
        RegisterGrid(index, name, grid.rows(), nullptr, 0, name, 0, 1, nrows);
        (*gridTable)[index].carried = true;
        (deep ? tracer.deepEndIndex : tracer.toSoilIndex) = index;
    }
}

// The water of the layers below the first at the start: layer 1's storage
// coefficient of the start times the saturated thickness (the unsaturated
// zone rewrites layer 1's coefficient every sub-step with the soil's
// moisture; the layers below keep their water).
void gwflowclass::CreateTracerWater()
{
    const int n = settings.layerCount;
    // Entries 0 and 1 stay empty: LayerWater computes layer 1's water anew at each call and looks
    // up only the layers from 2 on. With a single layer the loop below does not run at all.
    tracerWater.resize(static_cast<size_t>(n) + 1);
    tracerWaterIndex.assign(static_cast<size_t>(n) + 1, 0);
    for (int m = 2; m <= n; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        Grid2D& water = tracerWater[static_cast<size_t>(m)];
        water = matrix(1, nrows, 0, ncols, nrows);
        for (int r = 1; r <= nrows; ++r) {
            std::fill_n(water[r], ncols + 1, nodata);
            for (int c = 1; c <= ncols; ++c) {
                if (zoneGrid[r][c] == nodata || !Own(r, c)) continue;
                // In m³: a coefficient of 0.2 on a cell of 100 m by 100 m with 5 m saturated gives
                // 0.2 * 100 * 100 * 5 = 10000. The heads of the start must already be in headOld.
                water[r][c] = layers[1].storage[r][c] * Dx(r, c) * Dy(r, c) *
                              gwflow::SaturatedThickness(L.thickness[r][c], L.top[r][c], L.headOld[r][c]);
            }
        }
        const int index = gridTable->FirstFreeByGridName();
        if (index == 0) fatal(log, err::kNoFreeGrid, "no free grid left ", kMaxGridIndex);
        const std::string name = "tracer_water_" + std::to_string(m) + "_" + moduleName;
        RegisterGrid(index, name, water.rows(), nullptr, 0, name, 0, 1, nrows);
        (*gridTable)[index].carried = true;
        tracerWaterIndex[static_cast<size_t>(m)] = index;
    }
}

void gwflowclass::FreeTracers()
{
    // A second call finds no tracers and returns, so nothing is released twice.
    if (!IsActive() || tracers.empty()) return;
    for (Tracer& tracer : tracers) {
        for (TracerLayer& layer : tracer.layers) {
            // The table entry goes before the matrix, since it was registered with the matrix's
            // rows and must not outlive them.
            if (layer.storageIndex > 0) FreeGrid(layer.storageIndex);
            FreeMatrix(layer.storage);
            if (layer.statistic) {
                // The statistic goes while the zone records it was given still exist;
                // tracers.clear() below destroys them.
                layer.statistic->Release();
                layer.statistic.reset();
            }
        }
        if (tracer.fluxIndex > 0) FreeGrid(tracer.fluxIndex);
        FreeMatrix(tracer.flux);
        FreeMatrix(tracer.aboveStart);
        for (const int index : {tracer.toSoilIndex, tracer.deepEndIndex}) {
            if (index > 0) FreeGrid(index);
        }
        FreeMatrix(tracer.toSoil);
        FreeMatrix(tracer.deepEnd);
    }
    tracers.clear();
    FreeMatrix(mixedVolume);
    for (size_t m = 0; m < tracerWater.size(); ++m) {
        // Entries 0 and 1 kept the index 0, as no grid was registered for them.
        if (tracerWaterIndex[m] > 0) FreeGrid(tracerWaterIndex[m]);
        FreeMatrix(tracerWater[m]);
    }
    tracerWater.clear();
    tracerWaterIndex.clear();
    tracerCount = 0;
    tracerSettings = nullptr;
}

// ------------------------------------------------------------ lakes

void gwflowclass::InitLakes(const std::string& section)
{
    if (FindGrid(gridname::kLakeCodes, false) <= 0) {
        if (log != nullptr) {
            *log << "INFO: no LAKE-grid was found in " << moduleName << "\n"
                 << "Lake modelling is switched off for " << moduleName << ".\n"
                 << kEndEntry;
        }
        return;
    }
    OpenControlFile();
    SeekSection(section, SectionLookup::Required);
    ControlFile& control = GetControlFile();
    // The switch and the initialization method are read one after the other from the same section,
    // so the order of the two ReadChecked calls has to follow the control file.
    control.ReadChecked(log, lakes.lakeSwitch, ValueDomain::WholeNumber(), "flow control parameter for ", section, restOfLine);
    // A spin-up without lakes overrides the switch just read, and the return below then skips the
    // remaining settings and checks.
    if (lakesOffBySpinUp) lakes.lakeSwitch = 0;
    if (lakes.lakeSwitch == 0) {
        CloseControlFile();
        return;
    }
    const std::string frame = "\n=======================================\n";
    // Lakes need the ponding option. The control file is closed before the error is raised,
    // because fatal does not return.
    if (settings.pondFlag != 1) {
        CloseControlFile();
        fatal(log, err::kGroundwaterLakeSettings, frame, "!!!! ERROR !!!! \n\n", "Error in initialization method for ",
              section, ".\n", "pond_use must be set in ", moduleName, "\n", "for using the ", section, "\n", frame);
    }
    int initMethod = 0;
    control.ReadChecked(log, initMethod, ValueDomain::WholeNumber(), "initialization method for ", section, restOfLine);
    if (!control.TryClose()) {
        fatal(log, err::kControlFileClose, "error closing ", controlFileName,
              "after reading initialization method for ", section);
    }
    lakes.lakeCodes = (*gridTable)[RequireGrid(gridname::kLakeCodes)].data;
    const int ponding = FindGrid(gridname::kPondingStorage, false);
    // A lake grid alone is not enough: the pointer to the ponding grid is taken below, so a
    // missing grid has to end the run first.
    if (ponding <= 0) {
        fatal(log, err::kLakeWithoutPonding, frame, "!!!! ERROR !!!! \n\n",
              "\nLAKE-grid was found, but no POND-Grid. For using lakes,", "\nboth grids must be present.", "\n",
              frame);
    }
    lakes.ponding = (*gridTable)[ponding].data;
    lakes.initMethod = ParseLakeInitMethod(initMethod, section);
}

// Only 1 and 2 are accepted. Any other number ends in fatal, which is why no value is returned
// after it.
LakeInitialisation gwflowclass::ParseLakeInitMethod(int method, const std::string& section) const
{
    if (method == 1) return LakeInitialisation::KeepGrids;
    if (method == 2) return LakeInitialisation::AdjustTerrain;
    const std::string frame = "\n=======================================\n";
    fatal(log, err::kGroundwaterLakeSettings, frame, "!!!! ERROR !!!! \n\n ", "Error in initialization method for ",
          section, ".\n", "Lake initialization method (", method, ") not valid.\n",
          "Allowed values are 1 (no change of grids) or 2 (adjust DEM, SLOPE, DRAIN).\n",
          "In either case, theta_soil will be set to saturation,\n",
          "if the cell is marked as lake and POND is > 0. Also, the groudwater level\n", "will be set to 0.", "\n",
          frame);
}

// ------------------------------------------------------------ output and release

void gwflowclass::WriteGrids(const ModelDate& /*date*/, int /*subStep*/)
{
    if (!IsActive()) return;
    // The date comes from the module's own step, not from the arguments, which are unused.
    const ModelDate& d = GetCurrentStepDate();
    WriteStatisticGrids(baseflowIndex);
    for (int m = 1; m <= settings.layerCount; ++m) {
        const Layer& L = layers[static_cast<size_t>(m)];
        for (const int index : {L.headIndex, L.headOldIndex, L.flowXIndex, L.flowYIndex, L.balanceIndex}) {
            WriteStatisticGrids(index);
        }
        for (size_t k = 1; k < tracers.size(); ++k) {
            TracerLayer& layer = tracers[k].layers[static_cast<size_t>(m)];
            WriteStatisticGrids(layer.storageIndex);
            // Closes the row that RunTimeStep began with NewRow in the first sub-step, so this
            // belongs after the last sub-step of a time step, once per step.
            layer.statistic->CompleteRow(d.year, d.month, d.day, d.hour, d.minute);
        }
    }
}

void gwflowclass::FinishRun()
{
    if (!IsActive()) return;
    for (size_t k = 1; k < tracers.size(); ++k) {
        // Layer entry 0 has no statistic, so the loop must start at 1.
        for (size_t m = 1; m < tracers[k].layers.size(); ++m) tracers[k].layers[m].statistic->Flush();
    }
    FlushControlPoint();
}

void gwflowclass::DeleteModule()
{
    if (IsActive()) {
        // Records still in the buffer are written before it is dropped; a module that was not
        // initialized drops it unwritten.
        if (controlPoint && initialized != 0) FlushControlPoint();
        controlPoint.reset();
        ReleaseOwnGrids();
        for (Layer& L : layers) L.iterate = Grid2D{};
        layers.clear();
        rowWork.clear();
    }
    // The base class is released last, and also for an inactive module, which holds nothing of the
    // above to give back.
    teilmodellklasse::DeleteModule();
}
