// The unsaturated zone's section of the state file ("[unsatzon_model_v2]")
// on plain data: the text written at the end of a run and the reading at the
// start of a later one, which checks the stored subbasin parameters against
// the current ones and restores the flow-time zones and the outflows of the
// two linear storages of every subbasin and component (0 water, 1..T
// tracers). When the model time step changed between the runs the stored
// zones are resampled onto the new step.
//
// Layout (one value or row per line, each followed by its label):
//   [unsatzon_model_v2]
//   S (number of subasins)
//   the time step [min], three decimals
//   the S subbasin codes, then six rows of S parameters each:
//     kelsqd, kelsqi [min], channel network density, inverse kelsqlat,
//     QB-Red.Faktor, SnowRunoff_fraction
//   T (number of tracers)
//   per component t: t, then per subbasin s: "s Z" and Z pairs of zone
//     rows (QD, QI: n, sx, zonenwert, rel, RelCellSum), QDd[t][s], QIi[t][s]
//   an empty line
// The zone rows and the two storages are written with round-trip precision
// ("%.17g") so that a run continued from the file gives the same runoff as
// one that never stopped; six digits ("%g", "%lg") still read. The older
// section "[unsatzon_model]" lacks the time-step line; it is read, never
// written.
//
// No log, no grid table: the model object opens the file, logs and throws
// (unsatzone/unsatzon_step.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "unsatzone/runoff_concentration_kernels.h"

namespace uzstate {

// One flow-time zone of one subbasin and component (n, sx, zonenwert, rel,
// RelCellSum).
using FlowTimeZone = runoffconc::FlowTimeZone;

// The stores of one subbasin and component: zones 0..Z (zone 0 is neither
// written nor read) of direct runoff and interflow, and the storages'
// outflows [mm per step].
struct SubbasinStore {
    std::vector<FlowTimeZone> qd;
    std::vector<FlowTimeZone> qi;
    double QDd = 0.0;
    double QIi = 0.0;

    int ZoneCount() const { return static_cast<int>(qd.size()) - 1; }
};

// What the section holds, per subbasin rank 1..S (index 0 unused).
struct StorageSection {
    double timeStep = 0.0;  // [min]
    std::vector<int> codes;
    std::vector<double> kelsqd;         // [min]
    std::vector<double> kelsqi;         // [min]
    std::vector<double> density;        // channel network density
    std::vector<double> kelsqlat;       // inverse, as held
    std::vector<double> baseflowMax;    // QB-Red.Faktor
    std::vector<double> snowFraction;   // SnowRunoff_fraction
    int tracers = 0;                    // T
    std::vector<std::vector<SubbasinStore>> stores;  // [t = 0..T][s = 0..S]

    int Subbasins() const { return static_cast<int>(codes.size()) - 1; }
};

// The section's text, closed by its empty line.
std::string FormatStorageSection(const StorageSection& section);

enum class ReadOutcome {
    Read,        // zones and storages restored
    NoSection,   // neither header in the text
    Mismatch,    // a stored value disagrees with the current one, or cannot be read
    BadValue,    // a stored value no state can hold: a time step not above 0, a
                 // water zone value or storage outflow below 0, anything not finite
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::Read;
    bool oldSection = false;    // "[unsatzon_model_v2]" missing (then looked for "[unsatzon_model]")
    std::string label;          // of the mismatch or the bad value
    double current = 0.0;
    double stored = 0.0;        // also the bad value
    double ratio = 1.0;         // stored step / current step
    int line = 0;               // of the bad value in the text, from 1
};

// Relative tolerance of a stored parameter against the current one.
inline constexpr double kParameterTolerance = 1e-5;

// The stored value x agrees with the current value c: |(x - c) / x| at most
// the tolerance, or both 0.
bool StoredValueAgrees(double stored, double current) noexcept;

// Finds the section in the state file's text and reads it into section,
// whose parameters, codes, tracer count and zone counts are the current
// ones. The time step must be finite and above 0, the five values of every
// zone row and the two storage outflows finite, and for the water
// (component 0) 0 or more (BadValue, with the line). Up to a mismatch or a bad value the zones already read
// stay replaced.
ReadResult ReadStorageSection(std::string_view text, StorageSection& section);

// Resampling of one subbasin's stored zone rows (rows 1..Z_s, each with the
// five fields of its QD and its QI zone) onto the current zones of store, for
// a stored step ratio rho = stored / current. Zones the step grew over add
// up in the zone ceil(k rho - 0.0001) (1..Z), also when Z is not below Z_s;
// a shortened step spreads each row over floor(rho) zones by their interflow
// weights.
void ResampleZones(const std::vector<FlowTimeZone>& storedQd, const std::vector<FlowTimeZone>& storedQi, double rho,
                   SubbasinStore& store);

}  // namespace uzstate
