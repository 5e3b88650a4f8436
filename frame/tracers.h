// Tracers: the dissolved substances carried with the water.
//
// TracerSettings: one record per tracer, read from "[substance_transport]"
// by tracer_ini_class (settings/tracer_ini.h), which owns the table
// (entries 1..count, entry 0 holds no tracer) until its DeleteModule.
//
// TracerState: what a tracer-carrying sub-model keeps per tracer, made by
// teilmodellklasse::InitTracers and released by teilmodellklasse::FreeTracers
// (both defined in frame/tracers.cpp):
//   storage grid "concstor_tracer_<i>_<module>"  in the first entry k of the
//       grid table without grid name, written by the tracer's gridcode;
//       read from the grid file when the module takes its state from grids,
//       otherwise 0 on the domain and nodata outside the zone grid; marked
//       `carried`, so that a continued run takes the former part's values
//   flux grid    "concflux_tracer_<i>_<module>"  in entry k + 1, same file
//       name, output code 0 (never written), all 0
//   a statistics file of the tracer concentration (statcode, precision
//       "%.6g"), header "tracer concentration for tracer <i> (<name>) "
// File names: path + the first 3 characters of the tracer name + the first
// 5 of the module name + "." + the first 3 of the extension (statext for the
// statistics file, gridext for the grid file): tracer "chl" of snow_model
// with path "/out/" and gridext "grd" gives "/out/chlsnow_.grd".
// Decay: each module keeps, per tracer, the fraction that remains after one
// of its own steps, 0.5^(step [d] / half_time) (1 for a tracer that does
// not decay); the shared settings record is not written.
// The input concentration grid "concflux_tracer_<i>_input", when there is
// one, holds in every domain cell a finite number not below 0.
// Errors (through InitTracers' out code, never thrown): 22 (an input
// concentration that is none, naming file, grid, row and column), 12 (no free grid
// entry: "no free grid left. Please contact the author to set the number of
// available grids to a larger value 1000"), the codes of the statistics file
// (1, 15) and of the grid reader, 103 for anything else.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/memory_handling.h"
#include "frame/model_settings.h"
#include "frame/zonal_statistic.h"

struct TracerSettings {
    std::string name;         // exactly three characters, lower case, "_"-filled
    int radioactive = 0;      // 1 "radioactive", 0 "non_radioactive"
    int evaporating = 0;      // 1 "evaporating", 0 "non_evaporating"
    double min_conc = 0.0;
    double max_conc = 0.0;
    double half_time = -9999.0;  // [d]; -9999 for a tracer that does not decay
    double gwini = 0.0;          // initial concentration in groundwater
    double soilini = 0.0;        // initial concentration in the soil
    std::string path;
    std::string statext;
    std::string gridext;
    int statcode = 0;  // statistics code of the tracer's statistics files
    int gridcode = 0;  // output code of the tracer's storage grids
};

struct TracerState {
    std::vector<ZoneRecord> zones;  // 0..zoneCount; code and share from the module's table
    // Fraction of the tracer left after one step of this module (1 for a
    // tracer that does not decay). Kept per module: modules run with
    // different time steps, so one shared factor would decay all but one
    // of them at the wrong rate.
    double decayFactor = 1.0;
    std::unique_ptr<zonalstatistic> statistic;
    std::string statisticsFileName;
    std::string gridFileName;
    int storageIndex = 0;  // grid-table entries
    int fluxIndex = 0;
    Grid2D storage;  // rows 1..nrows
    Grid2D flux;
};

// What a tracer-carrying sub-model reports of one tracer at the end of a
// model step (teilmodellklasse::ReportTracerMass), each a mass
// [concentration x m3]: what it holds now, and since its last report what
// entered the basin through it (the tracer of the inputs, precipitation
// and snow), left the basin through it (the outlet, abstractions that leave
// the rivers), evaporated with its water (an evaporating tracer) and
// decayed in it. received and given: what it took from and handed to the
// other sub-models, so that each sub-model's own balance can be read
// (held now - held before = entered + received - given - left -
// evaporated - decayed).
struct TracerMass {
    double entered = 0.0;
    double received = 0.0;
    double given = 0.0;
    double left = 0.0;
    double evaporated = 0.0;
    double decayed = 0.0;
    double held = 0.0;

    TracerMass& operator+=(const TracerMass& other)
    {
        entered += other.entered;
        received += other.received;
        given += other.given;
        left += other.left;
        evaporated += other.evaporated;
        decayed += other.decayed;
        held += other.held;
        return *this;
    }
};

// The report of the steps since the last one: `report` as it stands, after
// which its sums start anew and only held stays.
inline TracerMass TakeTracerReport(TracerMass& report)
{
    const TracerMass reported = report;
    report = TracerMass{};
    report.held = reported.held;
    return reported;
}

class modelobject;

// The value of the water a sub-model takes as its input (`water`, a grid of
// the table; null: any) for tracer `tracer`: the first present of
// "concflux_tracer_<t>_" + interception_model (only when the interception's
// throughfall is that water), snow_model (only when the snow cover's
// outflow is), irrigation and input. `enters`: it is the input's own, so the tracer enters the
// basin with it. None present throws the missing-grid error (33) naming the
// eligible ones.
struct InputTracerGrid {
    double** data = nullptr;
    bool enters = false;
};
InputTracerGrid FindInputTracerGrid(modelobject& model, int tracer, double** water);

// path + name[0..3) + module[0..5) + "." + extension[0..3).
std::string TracerFileName(const std::string& path, const std::string& tracerName, const std::string& moduleName,
                           const std::string& extension);
// Fraction of a decaying tracer left after one step of `stepMinutes`.
double TracerDecayFactor(double stepMinutes, double halfTimeDays);
