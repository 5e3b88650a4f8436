// SurfaceFlowTimeZones: the flow-time zones of surface routing with their
// linear storages and the hand-over into the runoff record, a component of
// surfaceroutingclass.
//
// Zones (set up by the model's InitTracers): maxzeit per subbasin, per
// tracer 0..t and subbasin 1..m the zones 0..maxzeit of direct runoff (QD)
// and interflow (QI). The model books every own cell into its zone after
// each routing call; Advance shifts the zones at the start of a step;
// RouteStorages passes the outlet zones through the linear storages
// (exp(-interval / kelsqd), kelsqi) and forms Qg = QDd + QIi + QBb + the
// glacier runoff of the runoff record (which the snow model writes; 0
// without), booking the rows of QDSR, QISR, QBSR and QGSR; CompleteRows
// completes the rows of the five statistics in the order QDSR, QISR, QGSR,
// QBSR, surface storage.
//
// Tracers: the storages' outflow concentrations mix what they held with the
// inflow, (h Q_old c_old + I c_I (1 - h)) / Q_new (0 without outflow); Qg of
// a tracer is the flow-weighted mean of base flow, interflow and direct
// runoff.
//
// The runoff record (frame/subbasin_runoff.h): QD, QI and the total are
// claimed and written by Publish; QB and the glacier runoff are read.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "frame/diag_stream.h"
#include "frame/model_date.h"
#include "frame/subbasin_runoff.h"
#include "frame/zonal_statistic.h"
#include "unsatzone/runoff_concentration_kernels.h"

class SurfaceFlowTimeZones {
public:
    using Zones = std::vector<std::vector<std::vector<runoffconc::FlowTimeZone>>>;  // [tracer][subbasin][zone]

    // The runoff arrays Qg, QDd, QIi and their inflows for tracers 0..t and
    // subbasins 0..m, all 0.
    void AllocateRunoff(size_t tracers, size_t subbasins);
    // The zones 0..maxzeit of every tracer and subbasin, all empty.
    void AllocateZones(size_t tracers, size_t subbasins);
    bool HasZones() const { return !direct.empty(); }
    int ZoneCount(int subbasin) const { return static_cast<int>(maxzeit[static_cast<size_t>(subbasin)]); }
    // Claims QD, QI and the total of the record and reads QB and the
    // glacier runoff from it.
    void Claim(SubbasinRunoff& record, const std::string& moduleName, DiagStream* log);
    // Copies QDd, QIi and Qg into the runoff record when one was handed.
    void Publish();

    // The start of a step: new statistics rows, the zones shifted.
    void StartStep();
    // Rank 0: the outlet zones through the linear storages of subbasins
    // 1..m, Qg and the statistics rows of QDSR, QISR, QBSR, QGSR.
    void RouteStorages(int subbasins, int timeStep, int tracers);
    // Qg of tracer t per subbasin 1..m, the flow-weighted mean; the
    // glacier runoff brings none.
    void MixTracerRunoff(int t, int subbasins);
    // [mm x concentration over the subbasin] What subbasin s holds of
    // tracer t after RouteStorages: the linear storages, whose water is
    // Q e / (1 - e) (e the retention; so that it keeps what enters less
    // what leaves), and the zones that have not reached the outlet (2..).
    double TracerHeld(int t, int s, int timeStep) const;
    void CompleteRows(const ModelDate& date);
    void Flush();
    // Releases the statistics and their records.
    void ReleaseStatistics();
    // Releases the runoff arrays.
    void FreeRunoff();

    // Flow-time zones and what flows out of them.
    std::vector<double> maxzeit;
    Zones direct, inter;  // QD, QI
    std::vector<std::vector<double>> qg, directInflow, qdd, interInflow, qii;
    std::vector<double*> qgRows;
    // Statistics: QDSR, QISR, QBSR, QGSR, surface storage.
    std::array<std::vector<ZoneRecord>, 5> statisticRecords;
    std::array<std::unique_ptr<zonalstatistic>, 5> statistics;
    // Handed over by the application.
    double** baseflow = nullptr;               // QBb [tracer][subbasin] mm per step
    const double* glacierRunoff = nullptr;     // [subbasin] mm per step
    SubbasinRunoff* runoffRecord = nullptr;    // QD, QI and total written
    double* directRecession = nullptr;         // kelsqd [subbasin] min
    double* interRecession = nullptr;          // kelsqi [subbasin] min
};
