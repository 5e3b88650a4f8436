/*
 * Carries direct runoff and interflow through flow-time zones and linear storages to the subbasin
 * outlets and sums them with base flow and glacier runoff. Index 0 of the tracer dimension is the
 * water itself; higher indices hold concentrations that are weighed with it. In a step, StartStep
 * shifts the zones, RouteStorages empties the outlet zones into the storages, MixTracerRunoff
 * forms the tracer totals from its results, and Publish copies the outcome to the runoff record.
 * The arrays and zones must be allocated before any of these steps.
 */
#include "lateral/surface_flow_time_zones.h"

void SurfaceFlowTimeZones::AllocateRunoff(size_t tracers, size_t subbasins)
{
    for (auto* arrays : {&qg, &directInflow, &qdd, &interInflow, &qii}) {
        arrays->assign(tracers + 1, std::vector<double>(subbasins, 0.0));
    }
    qgRows.assign(tracers + 1, nullptr);
    // These pointers lead into qg, so they must be rebuilt whenever qg is assigned anew.
    for (size_t i = 0; i <= tracers; ++i) qgRows[i] = qg[i].data();
}

// Needs maxzeit filled beforehand. Here subbasins is the array length, including the unused index
// 0, whereas RouteStorages takes the last subbasin number.
void SurfaceFlowTimeZones::AllocateZones(size_t tracers, size_t subbasins)
{
    for (Zones* kind : {&direct, &inter}) {
        kind->assign(tracers + 1, std::vector<std::vector<runoffconc::FlowTimeZone>>(subbasins));
        for (std::vector<std::vector<runoffconc::FlowTimeZone>>& tracer : *kind) {
            // A maxzeit of 3 gives the four zones 0 to 3. RouteStorages reads zone 1, so maxzeit
            // must be at least 1.
            for (size_t i = 1; i < subbasins; ++i) tracer[i].assign(static_cast<size_t>(maxzeit[i]) + 1, {});
        }
    }
}

void SurfaceFlowTimeZones::Claim(SubbasinRunoff& record, const std::string& moduleName, DiagStream* log)
{
    for (SubbasinRunoff::Field field : {SubbasinRunoff::kQD, SubbasinRunoff::kQI, SubbasinRunoff::kTotal}) {
        record.Claim(field, moduleName, log);
    }
    baseflow = record.Rows(SubbasinRunoff::kQB);
    glacierRunoff = record.Rows(SubbasinRunoff::kGlacier)[0];
    runoffRecord = &record;
    // Hands over the current arrays at once; runoffRecord has to be set first, as Publish returns
    // without it.
    Publish();
}

void SurfaceFlowTimeZones::Publish()
{
    if (runoffRecord == nullptr) return;
    runoffRecord->Fill(SubbasinRunoff::kQD, qdd);
    runoffRecord->Fill(SubbasinRunoff::kQI, qii);
    runoffRecord->Fill(SubbasinRunoff::kTotal, qg);
}

void SurfaceFlowTimeZones::StartStep()
{
    for (const std::unique_ptr<zonalstatistic>& statistic : statistics) {
        if (statistic) statistic->NewRow();
    }
    for (Zones* kind : {&direct, &inter}) {
        // Water and tracers are shifted alike, so that a concentration stays in the same zone as
        // the water it belongs to.
        for (std::vector<std::vector<runoffconc::FlowTimeZone>>& tracer : *kind) {
            for (size_t z = 1; z < tracer.size(); ++z) {
                runoffconc::AdvanceZones(tracer[z].data(), ZoneCount(static_cast<int>(z)));
            }
        }
    }
}

void SurfaceFlowTimeZones::RouteStorages(int subbasins, int timeStep, int tracers)
{
    // Stores one subbasin's value weighted by its area share: a share of 0.25 and a value of 4
    // give a value sum of 1 over an area sum of 0.25. Without records it does nothing.
    const auto book = [&](int which, int i, double value) {
        std::vector<ZoneRecord>& records = statisticRecords[static_cast<size_t>(which)];
        if (records.empty()) return;
        ZoneRecord& record = records[static_cast<size_t>(i)];
        record.weightCount = record.areaShare;
        record.weightedAreaSum = record.areaShare;
        record.weightedValueSum = record.areaShare * value;
    };
    for (int i = 1; i <= subbasins; ++i) {
        const size_t s = static_cast<size_t>(i);
        const double qdIn = runoffconc::OutletInflow(direct[0][s][1]);
        const double qiIn = runoffconc::OutletInflow(inter[0][s][1]);
        directInflow[0][s] = qdIn;
        interInflow[0][s] = qiIn;
        const double hd = runoffconc::StorageRetention(timeStep, directRecession ? directRecession[i] : 0.0, false);
        const double hi = runoffconc::StorageRetention(timeStep, interRecession ? interRecession[i] : 0.0, false);
        const double qd = runoffconc::LinearStorageOutflow(hd, qdd[0][s], qdIn);
        const double qi = runoffconc::LinearStorageOutflow(hi, qii[0][s], qiIn);
        // The concentrations leaving the storages mix the water held
        // (the outflow before this step's) with the inflow.
        for (int t = 1; t <= tracers; ++t) {
            const size_t k = static_cast<size_t>(t);
            directInflow[k][s] = runoffconc::OutletInflow(direct[k][s][1]);
            interInflow[k][s] = runoffconc::OutletInflow(inter[k][s][1]);
            // With a retention of 0.8, an old outflow of 2 at concentration 10 and an inflow of 1
            // at 20, a new outflow of 1.8 carries (16 + 4) / 1.8 = 11.1.
            qdd[k][s] = qd > 0.0 ? (hd * qdd[0][s] * qdd[k][s] + qdIn * directInflow[k][s] * (1.0 - hd)) / qd : 0.0;
            qii[k][s] = qi > 0.0 ? (hi * qii[0][s] * qii[k][s] + qiIn * interInflow[k][s] * (1.0 - hi)) / qi : 0.0;
        }
        // Replaced only after the tracer loop, which still needs the old outflow as the weight of
        // the water held.
        qdd[0][s] = qd;
        qii[0][s] = qi;
        const double base = baseflow != nullptr ? baseflow[0][i] : 0.0;
        // The glacier runoff passes on as the soil-water model's Qg
        // would pass it.
        const double glacier = glacierRunoff != nullptr ? glacierRunoff[i] : 0.0;
        qg[0][s] = qdd[0][s] + qii[0][s] + base + glacier;
        book(0, i, qdd[0][s]);
        book(1, i, qii[0][s]);
        book(2, i, base);
        book(3, i, qg[0][s]);
    }
}

// Uses the storage outflows of the current step, so it follows RouteStorages, and precedes Publish
// if the record is to get the new values.
void SurfaceFlowTimeZones::MixTracerRunoff(int t, int subbasins)
{
    const size_t k = static_cast<size_t>(t);
    for (int j = 1; j <= subbasins; ++j) {
        const size_t s = static_cast<size_t>(j);
        const double water = baseflow != nullptr ? baseflow[0][j] : 0.0;
        const double base = baseflow != nullptr ? baseflow[t][j] : 0.0;
        // Weighed by all of Qg: the glacier's water, which carries no
        // tracer, dilutes it (weighed without it, it would carry the mean).
        const double glacier = glacierRunoff != nullptr ? glacierRunoff[j] : 0.0;
        const double sum = water + qii[0][s] + qdd[0][s] + glacier;
        // Base flow of 1 at 10, interflow of 1 at 20 and glacier runoff of 2 give 30 / 4 = 7.5,
        // where 15 would result without the glacier water.
        qg[k][s] = sum > 0.0 ? (water * base + qii[0][s] * qii[k][s] + qdd[0][s] * qdd[k][s]) / sum : 0.0;
    }
}

double SurfaceFlowTimeZones::TracerHeld(int t, int s, int timeStep) const
{
    const size_t k = static_cast<size_t>(t);
    const size_t i = static_cast<size_t>(s);
    const auto stored = [&](const double* recession, const std::vector<std::vector<double>>& q) {
        const double e = runoffconc::StorageRetention(timeStep, recession ? recession[s] : 0.0, false);
        // An outflow of 2 with retention 0.8 stands for 2 * 0.8 / 0.2 = 8 mm held. Retention 0
        // holds nothing, and 1 would divide by zero.
        return e > 0.0 && e < 1.0 ? q[0][i] * e / (1.0 - e) * q[k][i] : 0.0;
    };
    double held = stored(directRecession, qdd) + stored(interRecession, qii);
    for (const Zones* kind : {&direct, &inter}) {
        const std::vector<runoffconc::FlowTimeZone>& water = (*kind)[0][i];
        const std::vector<runoffconc::FlowTimeZone>& tracer = (*kind)[k][i];
        // Zone 1 is left out because RouteStorages has already passed it into the storages;
        // counting it would book that tracer twice.
        for (size_t z = 2; z < water.size() && z < tracer.size(); ++z) {
            held += runoffconc::OutletInflow(water[z]) * runoffconc::OutletInflow(tracer[z]);
        }
    }
    return held;
}

void SurfaceFlowTimeZones::CompleteRows(const ModelDate& date)
{
    // QDSR, QISR, QGSR, QBSR, surface storage: the order of the files' rows.
    for (int which : {0, 1, 3, 2, 4}) {
        zonalstatistic* statistic = statistics[static_cast<size_t>(which)].get();
        if (statistic) statistic->CompleteRow(date.year, date.month, date.day, date.hour, date.minute);
    }
}

void SurfaceFlowTimeZones::Flush()
{
    for (const std::unique_ptr<zonalstatistic>& statistic : statistics) {
        if (statistic) statistic->Flush();
    }
}

void SurfaceFlowTimeZones::ReleaseStatistics()
{
    for (size_t i = 0; i < statistics.size(); ++i) {
        if (statistics[i]) {
            statistics[i]->Release();
            statistics[i].reset();
        }
        // With its records empty, the booking in RouteStorages skips this statistic from now on.
        statisticRecords[i].clear();
    }
}

void SurfaceFlowTimeZones::FreeRunoff()
{
    for (auto* arrays : {&qg, &directInflow, &qdd, &interInflow, &qii}) arrays->clear();
    // The row pointers would dangle once qg is cleared. The zones are kept, but RouteStorages
    // needs AllocateRunoff again before its next call.
    qgRows.clear();
}
