#include "lateral/surfrout.h"

#include <cstdio>

#include "frame/c_file.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"

// The flow-time zones of surface routing as the model's cells make them,
// and the hand-over of a routing call into them; the zones themselves and
// their storages are SurfaceFlowTimeZones.

void surfaceroutingclass::InitFlowTimeZones()
{
    const size_t m = static_cast<size_t>(zoneCount);
    if (log != nullptr) *log << "looking for longest flow travel time" << kEndEntry;
    zones_.maxzeit.assign(m + 1, 0.0);
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const int s = SubbasinOf(r, c);
            const int zone = ZoneOfCell(r, c);
            if (s > 0 && zone > zones_.maxzeit[static_cast<size_t>(s)]) zones_.maxzeit[static_cast<size_t>(s)] = zone;
        }
    });
    if (log != nullptr) *log << "done" << kEndEntry;
    zones_.AllocateZones(tracers_.direct.size() - 1, m + 1);
    const std::string modelLog = "modell_0.log";
    if (bound_.flowTimes == nullptr) {
        for (auto* kind : {&zones_.direct, &zones_.inter}) {
            for (std::vector<std::vector<runoffconc::FlowTimeZone>>& tracer : *kind) {
                for (size_t i = 1; i <= m; ++i) tracer[i][1].rel = 1.0;
            }
        }
        if (processRank == 0) {
            CFile file = OpenCFile(modelLog, "a");
            if (file) {
                std::fputs("flow time distribution will not be calculated (no flow time grid provided)\n", file.get());
                CloseCFile(file);
            } else if (log != nullptr) {
                *log << "WARNING: log-file " << modelLog << " could not be opened" << kEndEntry;
            }
        }
        return;
    }
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        if (log != nullptr) *log << ".";
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const int s = SubbasinOf(r, c);
            const int zone = ZoneOfCell(r, c);
            if (s <= 0 || zone < 1) continue;
            const double a = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            for (auto* kind : {&zones_.direct, &zones_.inter}) {
                runoffconc::FlowTimeZone& record = (*kind)[0][static_cast<size_t>(s)][static_cast<size_t>(zone)];
                // Weighed as the hand-over will book it, once per sub-step.
                record.n += a;
                record.RelCellSum += a * subSteps;
            }
        }
    });
    if (log != nullptr) *log << kEndEntry;
    CFile file;
    if (processRank == 0) {
        file = OpenCFile(modelLog, "a");
        if (file) {
            std::fputs("Flow time distribution:\n", file.get());
        } else if (log != nullptr) {
            *log << "WARNING:warning: error opening log-file " << modelLog << kEndEntry;
        }
    }
    const int index = FindGrid(gridname::kFlowTimes, false);
    const std::optional<std::string>& fileName = (*gridTable)[index].fileName;
    for (size_t i = 1; i <= m; ++i) {
        const int code = static_cast<int>(zoneRecords[i].zoneCode);
        const int count = static_cast<int>(zones_.maxzeit[i]);
        if (file) std::fprintf(file.get(), "TG\t%4d\t(%3d\tZonen):", code, count);
        std::vector<runoffconc::FlowTimeZone>& direct = zones_.direct[0][i];
        double sum = 0.0;
        for (int z = 1; z <= count; ++z) sum += direct[static_cast<size_t>(z)].n;
        if (count < 1 || sum == 0.0) {
            fatal(log, err::kFlowTimesAllNodata, "all cells in ", fileName ? *fileName : std::string(gridname::kFlowTimes),
                  ", subbasin ", code, " are NODATA!");
        }
        for (int z = 1; z <= count; ++z) {
            const size_t zi = static_cast<size_t>(z);
            const double rel = direct[zi].n / sum;
            for (size_t k = 0; k < zones_.direct.size(); ++k) {
                for (auto* kind : {&zones_.direct, &zones_.inter}) {
                    runoffconc::FlowTimeZone& record = (*kind)[k][i][zi];
                    record.zonenwert = z;
                    record.rel = k == 0 ? rel : 0.0;
                }
            }
            if (file) std::fprintf(file.get(), "\t%5.3f", rel);
            if (z == 1 && !(rel > 0.0)) {
                fatal(log, err::kFlowTimesOutletZoneEmpty,
                      "in flow-travel-time grid: the first time zone of subbasin ", code, " has no cells!");
            }
        }
        // Direct runoff counts its entries anew; interflow keeps them.
        for (int z = 1; z <= count; ++z) direct[static_cast<size_t>(z)].n = 0.0;
        if (file) std::fputs("\n", file.get());
    }
    CloseCFile(file);
    for (size_t i = 1; i <= m; ++i) {
        runoffconc::AccumulateStartWeights(zones_.direct[0][i].data(), ZoneCount(static_cast<int>(i)));
        runoffconc::AccumulateStartWeights(zones_.inter[0][i].data(), ZoneCount(static_cast<int>(i)));
    }
}

int surfaceroutingclass::ZoneOfCell(int r, int c) const
{
    if (bound_.flowTimes == nullptr) return 1;
    // The unsaturated zone left whole zone numbers; anything below 1 has none.
    const double value = bound_.flowTimes[r][c];
    return value >= 1.0 ? static_cast<int>(value) : 0;
}

void surfaceroutingclass::HandOver()
{
    zonalstatistic* storage = zones_.statistics[4].get();
    const double n = subSteps;
    const bool levels = settings_.method == SurfaceFlowMethod::WaterLevelScheme;
    const int tracers = tracers_.Count();
    for (double* kept : tracers_.keptAtHandOver) {
        if (kept != nullptr) *kept = 0.0;
    }
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (!IsOwnCell(r, c)) continue;
            const int s = SubbasinOf(r, c);
            if (s <= 0) continue;
            const bool river = IsRiverCell(r, c);
            const double rho = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
            if (!river) {
                bound_.directflow[r][c] = 0.0;
            } else if (levels) {
                // A depth over the subbasin's river area: each river cell
                // takes its area's share.
                const double area = call_.riverArea[static_cast<size_t>(s)];
                bound_.directflow[r][c] = area > 0.0 ? call_.released[static_cast<size_t>(s)] / area : 0.0;
            }
            // The tracers left on the surface go to the sealing's grids; the
            // rivers' amounts become concentrations. Masses count each cell
            // by its area.
            for (int t = 1; t <= tracers; ++t) {
                const size_t i = static_cast<size_t>(t);
                double& ct = tracerStates[i].storage.rows()[r][c];
                tracers_.storage[i][r][c] = ct;
                ct = 0.0;
                // What the cells keep and what the rivers collected leave
                // the call's book; the rest it did not carry.
                double& left = tracers_.report[i].left;
                const double kept =
                    CellTracerMass(bound_.surfaceStorage[r][c] * tracers_.storage[i][r][c] * rho, cellsize);
                left -= kept;
                if (double* sealing = tracers_.keptAtHandOver[i]; sealing != nullptr) *sealing += kept;
                if (river) {
                    double& direct = tracers_.direct[i][r][c];
                    left -= CellTracerMass(direct * rho, cellsize);
                    direct = bound_.directflow[r][c] > 0.0 ? direct / bound_.directflow[r][c] : 0.0;
                }
            }
            if (storage != nullptr) storage->AddCell(r, c, s, bound_.surfaceStorage[r][c], 1.0);
            const int zone = ZoneOfCell(r, c);
            if (zone < 1 || zone > ZoneCount(s)) continue;
            const size_t si = static_cast<size_t>(s);
            const size_t zi = static_cast<size_t>(zone);
            runoffconc::FlowTimeZone& qd = zones_.direct[0][si][zi];
            runoffconc::FlowTimeZone& qi = zones_.inter[0][si][zi];
            // Both kinds count each of the n sub-steps, so each books n times
            // its value: the outlet's sx / RelCellSum is then a step sum.
            const double direct = river ? bound_.directflow[r][c] : 0.0;
            const double inter = bound_.interflow[r][c];
            if (book_ != nullptr) book_->Add(WaterFlow::kReceived, r, c, inter);
            qd.sx += direct * rho * n;
            qd.n += 1.0;
            qd.RelCellSum += rho;
            qi.sx += inter * rho * n;
            qi.n += 1.0;
            qi.RelCellSum += rho;
            // A tracer's zones weigh its concentration by the water, once per
            // sub-step: the outlet's sx / RelCellSum is the flow-weighted
            // concentration.
            for (int t = 1; t <= tracers; ++t) {
                const size_t i = static_cast<size_t>(t);
                runoffconc::FlowTimeZone& td = zones_.direct[i][si][zi];
                runoffconc::FlowTimeZone& ti = zones_.inter[i][si][zi];
                if (river) {
                    td.sx += tracers_.direct[i][r][c] * direct * rho;
                    td.n += direct;
                    td.RelCellSum += direct * rho;
                }
                const double ci =
                    surfrout::EntryConcentration(tracers_.inter[i][r][c], inter, tracerSettings[t].evaporating == 1);
                ti.sx += ci * inter * rho;
                ti.n += inter;
                ti.RelCellSum += inter * rho;
                tracers_.report[i].received += CellTracerMass(ci * inter * rho, cellsize);
            }
        }
    });
    if (!levels) return;
    // The levels drained the land of a subbasin without river cells all the
    // same: no cell keeps that water, so it leaves by the subbasin's outlet,
    // in the zone that passes it in this step (without the tracer of its
    // drained cells: with no river cell to take it, that stays booked as not
    // carried).
    for (int s = 1; s <= zoneCount; ++s) {
        const size_t si = static_cast<size_t>(s);
        if (call_.riverArea[si] > 0.0 || !(call_.released[si] > 0.0) || ZoneCount(s) < 1) continue;
        zones_.direct[0][si][1].sx += call_.released[si] * n;
    }
}

// Method 6 moves no tracer between land cells: each keeps the mass its
// water held at the call's start (kept in the tracers' copies), over the
// water it holds at the end; what a river cell or a drained land cell held
// goes with the subbasin's released water to its river cells, and where
// nothing was released, to its wet land.
void surfaceroutingclass::StartLevelTracers()
{
    const int tracers = tracers_.Count();
    for (int t = 1; t <= tracers; ++t) {
        const size_t i = static_cast<size_t>(t);
        double** conc = tracerStates[i].storage.rows();
        double** mass = tracers_.copy[i].rows();
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                if (IsOwnCell(r, c)) mass[r][c] = bound_.surfaceStorage[r][c] * conc[r][c];
            }
        });
    }
}

void surfaceroutingclass::KeepLevelTracers()
{
    const int tracers = tracers_.Count();
    if (tracers == 0) return;
    // Per tracer and subbasin what no land cell keeps [mm x concentration
    // over a cell of the model's cell size]; per subbasin the water its wet
    // land cells hold [mm over such a cell].
    const size_t width = static_cast<size_t>(zoneCount) + 1;
    std::vector<double> loose(width * static_cast<size_t>(tracers), 0.0);
    std::vector<double> wetLand(width, 0.0);
    const auto each = [&](const auto& cell) {
        ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
            for (int c = first; c <= last; ++c) {
                const int s = IsOwnCell(r, c) ? SubbasinOf(r, c) : 0;
                if (s > 0) cell(r, c, static_cast<size_t>(s), IsRiverCell(r, c));
            }
        });
    };
    const auto rhoOf = [&](int r, int c) { return relCellArea != nullptr ? relCellArea[r][c] : 1.0; };
    each([&](int r, int c, size_t s, bool river) {
        const double held = bound_.surfaceStorage[r][c];
        const double rho = rhoOf(r, c);
        if (!river && held > 0.0) wetLand[s] += held * rho;
        for (int t = 1; t <= tracers; ++t) {
            const size_t i = static_cast<size_t>(t);
            double& ct = tracerStates[i].storage.rows()[r][c];
            const double mass = tracers_.copy[i].rows()[r][c];
            if (!river && held > 0.0) {
                ct = mass / held;
            } else {
                loose[(i - 1) * width + s] += mass * rho;
                ct = 0.0;
            }
        }
    });
    // Where the loose tracer goes: with the released water to the river
    // cells (the hand-over takes a river cell's amount as what it collected,
    // over the water it hands the rivers); where the land released nothing,
    // the water the river cells held went onto the wet land (over its own
    // or another subbasin's border), whose cells take the tracer by the
    // water they hold. A subbasin without river cells has only drained land
    // cells' tracer loose, which the levels, draining no cell dry, hardly
    // ever leave; with nothing to carry it, it stays booked as not carried.
    enum class Goes { Stays, Rivers, Land };
    std::vector<Goes> goes(width, Goes::Stays);
    for (size_t s = 1; s < width; ++s) {
        const bool released = call_.released[s] > 0.0;
        if (released && call_.riverArea[s] > 0.0) {
            goes[s] = Goes::Rivers;
        } else if (!released && wetLand[s] > 0.0) {
            goes[s] = Goes::Land;
        }
    }
    each([&](int r, int c, size_t s, bool river) {
        const bool wet = !river && bound_.surfaceStorage[r][c] > 0.0;
        if (!(goes[s] == Goes::Rivers && river) && !(goes[s] == Goes::Land && wet)) return;
        for (int t = 1; t <= tracers; ++t) {
            const size_t i = static_cast<size_t>(t);
            const double share = loose[(i - 1) * width + s];
            if (goes[s] == Goes::Rivers) tracers_.direct[i][r][c] = share / call_.riverArea[s];
            if (goes[s] == Goes::Land) tracerStates[i].storage.rows()[r][c] += share / wetLand[s];
        }
    });
}

// The tracer mass report, per tracer, each a mass [concentration x m3]:
// held, the water on the cells (the soil takes it back before the next
// call) and in the subbasins' zones and linear storages; received, the
// soil's direct runoff, interflow and base flow; given, what the soil took
// back and Qg to the rivers; left, what the routing of the cells' water
// did not carry (method 6: what a drained cell held where its subbasin has
// no river cell, or what a river or drained cell held where the subbasin
// released nothing and holds no water on its land). Here after the storages are routed:
// Qg and the base flow of tracer t and what is held at the end of the step.
void surfaceroutingclass::BookSubbasins(int t)
{
    const size_t k = static_cast<size_t>(t);
    TracerMass& report = tracers_.report[k];
    double** base = zones_.baseflow;
    // As the rivers take it: a depth over the subbasin's share of the area
    // in km², 1000 m³ per mm and km².
    const auto SubbasinMass = [&](int s, double mmTimesConcentration) {
        return mmTimesConcentration * zoneRecords[s].areaShare * zoneRecords[0].areaShare * 1000.0;
    };
    double held = 0.0;
    for (int s = 1; s <= zoneCount; ++s) {
        const size_t i = static_cast<size_t>(s);
        if (base != nullptr) report.received += SubbasinMass(s, base[0][s] * base[t][s]);
        report.given += SubbasinMass(s, zones_.qg[0][i] * zones_.qg[k][i]);
        held += SubbasinMass(s, zones_.TracerHeld(t, s, timeStep));
    }
    double kept = 0.0;
    ForRowExtents(firstRow, lastRow, rowExtents, [&](int r, int first, int last) {
        for (int c = first; c <= last; ++c) {
            if (IsOwnCell(r, c) && tracers_.storage[k][r][c] != nodata) {
                const double rho = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
                kept += bound_.surfaceStorage[r][c] * tracers_.storage[k][r][c] * rho;
            }
        }
    });
    report.held = held + CellTracerMass(kept, cellsize);
}

TracerMass surfaceroutingclass::ReportTracerMass(int tracer)
{
    if (tracer < 1 || static_cast<size_t>(tracer) >= tracers_.report.size()) return {};
    return TakeTracerReport(tracers_.report[static_cast<size_t>(tracer)]);
}
