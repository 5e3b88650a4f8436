// The routing model's section of the state file (frame/state_file.h gives
// the file's rules):
//   [routing_model_v2]
//   <routing time step %.3lf> (timestep in minutes)
//   one block per stretch in description order (routing/routingclass_state.cpp)
//   a final line break
// An older section "[routing_model]" has no time-step line and no stored
// layout per channel; its step is taken to be the current one.
//
// With irrigation a second section follows, what the exchange carries from
// one model step to the next:
//   [routing_irrigation]
//   <n> <tracer count> (subbasins and tracers)
//   per subbasin position 1..n one row ("%.17g"): the river water held for
//   the next step's irrigation, the river water offered (maxirrig) and the
//   reservoirs' (maxirrigFromReservoirs), each for tracers 0..count
// A file without it (written before, or without irrigation) starts the
// exchange as a fresh run does: nothing held, nothing offered.
//
// With inflows ("ZL") a last section holds what waits at each inflow's
// position for the next routing step: an internal inflow gets the water its
// abstraction took in the step before when the abstraction's description
// comes later (a reservoir's served abstraction always does):
//   [routing_inflows]
//   <n> <k> <tracer count> (subbasins, inflows and tracers)
//   per inflow 1..k one row ("%.17g"): its input [mm] for tracers 0..count,
//   then the water waiting in its position for the water account [m3]
// A file without it starts with nothing waiting (a WARNING names the
// section when an internal inflow could have had some).
//
// Routing-only runs read it too when the state-read switch of
// "[unsatzon_model]" asks for it (the soil model itself stays off and reads
// nothing of its own section of the state).
//
// The routing writes first at the end of a run and creates (or truncates)
// the file; without a name it writes "storage.ftz". A file that cannot be
// opened for writing is a WARNING: the run's results stand.
#include <cmath>

#include "frame/c_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/state_file.h"
#include "routing/abfluss.h"
#include "routing/state_numbers.h"

namespace {

constexpr const char* kHeader = "[routing_model_v2]";
constexpr const char* kOlderHeader = "[routing_model]";
constexpr const char* kIrrigationHeader = "[routing_irrigation]";
constexpr const char* kInflowsHeader = "[routing_inflows]";
// The file written when no name was handed over.
constexpr const char* kDefaultStateFile = "storage.ftz";

// Read modes that leave the routing's state as initialised.
bool ReadsState(int readFlag) { return readFlag != 0 && readFlag != 2 && readFlag != 4; }

// The inflows' positions first..first + count - 1 of `input` [tracer]
// [position] and of `waiting` [m3] from the section's rows; false on a
// value that is not there or not finite.
bool ReadWaitingInflows(std::FILE* file, const routing::StatePlace& head, int first, int count,
                        std::vector<std::vector<double>>& input, std::vector<double>& waiting)
{
    for (int k = 0; k < count; ++k) {
        const auto p = static_cast<std::size_t>(first + k);
        const routing::StatePlace place{head.log, head.file, std::string(kInflowsHeader) + ", inflow " + std::to_string(k + 1)};
        for (std::vector<double>& tracer : input) {
            if (!routing::ReadStateValue(file, place, "input", ValueDomain::Finite(), tracer[p])) return false;
        }
        if (!routing::ReadStateValue(file, place, "water waiting", ValueDomain::AtLeast(0.0), waiting[p])) return false;
        statefile::SkipRestOfLine(file);
    }
    return true;
}

}  // namespace

void abflussmodellklasse::ReadStorageContent(const std::optional<std::string>& stateFile, int readFlag)
{
    if (!IsActive()) return;
    stateFileName = stateFile;
    const bool reads = stateFile.has_value() && ReadsState(readFlag) && !input.empty();
    const std::string path = reads ? statefile::ReadPath(initialStateDirectory, *stateFile) : std::string();
    if (routingOnly) {
        // Routing only reads the routing's state when the soil model's
        // state-read switch asks for it, as a full run does.
        if (reads) {
            *log << "INFO: routing only: the routing state is read from " << path << kEndEntry;
        } else if (initialStateFlag == 0) {
            *log << "INFO: routing only: no routing state is read; the start-up passes fill the channels"
                 << kEndEntry;
        } else {
            *log << "INFO: routing only: no routing state is read; the channels start empty" << kEndEntry;
        }
    }
    if (!reads) return;
    // A lake's own read switch may have let the start-up passes run; the
    // state read here replaces what they routed, so the record has no
    // start row, as in any continued run.
    routedRunoff.ForgetStart();

    CFile file = OpenCFile(path, "rt");
    if (!file) fatal(log, err::kRoutingStateOpen, "error opening storage content file ", path);
    const statefile::SectionFound found = statefile::FindSection(file.get(), kHeader, kOlderHeader);
    if (found == statefile::SectionFound::Missing) {
        fatal(log, err::kRoutingStateContent, "error locking for the section [routing_model_v2] or [routing_model] in ",
              path);
    }
    const int format = found == statefile::SectionFound::Current ? 2 : 1;
    double storedStep = std::floor(timeStep);
    if (format == 2) {
        double stored = 0.0;
        if (routing::ScanStateNumber(file.get(), stored) != 1 || !(stored > 0.0)) {
            fatal(log, err::kRoutingStateContent, "error reading the routing time step in file ", path);
        }
        // A step the resampling scales by: above 0 (tested above) and finite.
        storedStep = CheckedValue(log, err::kRoutingStateContent, {"storage content file " + path, kHeader},
                                  "timestep in minutes", stored, ValueDomain::Positive());
        statefile::SkipRestOfLine(file.get());
    }
    for (const auto& stretch : stretches) stretch->ReadStretchState(file.get(), path, format, storedStep);
    const long afterStretches = std::ftell(file.get());
    if (counts.inflows > 0) {
        const int tracers = static_cast<int>(input.size()) - 1;
        const routing::StatePlace head{log, "storage content file " + path, kInflowsHeader};
        int stored[3] = {0, 0, 0};
        if (!statefile::FindHeaderLine(file.get(), kInflowsHeader)) {
            *log << "WARNING: " << path << " has no section " << kInflowsHeader
                 << ": the inflows start with nothing waiting" << kEndEntry;
        } else if (!routing::ReadStateWhole(file.get(), head, "number of subbasins", ValueDomain::AtLeast(0.0), stored[0]) ||
                   !routing::ReadStateWhole(file.get(), head, "number of inflows", ValueDomain::AtLeast(0.0), stored[1]) ||
                   !routing::ReadStateWhole(file.get(), head, "number of tracers", ValueDomain::AtLeast(0.0), stored[2])) {
            fatal(log, err::kRoutingStateContent, "error reading the waiting inflows in file ", path);
        } else {
            statefile::SkipRestOfLine(file.get());
            if (stored[0] != zoneCount) StorageContentMismatch("number of subbasins", zoneCount, stored[0]);
            if (stored[1] != counts.inflows) StorageContentMismatch("number of inflows", counts.inflows, stored[1]);
            if (stored[2] != tracers) StorageContentMismatch("number of tracers", tracers, stored[2]);
            riverBook.pending.resize(static_cast<std::size_t>(zoneCount + counts.inflows) + 1, 0.0);
            if (!ReadWaitingInflows(file.get(), head, zoneCount + 1, counts.inflows, input, riverBook.pending)) {
                fatal(log, err::kRoutingStateContent, "error reading the waiting inflows in file ", path);
            }
        }
    }
    std::fseek(file.get(), afterStretches, SEEK_SET);
    if (surfaceWater == nullptr || !statefile::FindHeaderLine(file.get(), kIrrigationHeader)) return;
    const int tracers = static_cast<int>(maxIrrig.size());
    const routing::StatePlace head{log, "storage content file " + path, kIrrigationHeader};
    int storedCount = 0;
    int storedTracers = 0;
    if (!routing::ReadStateWhole(file.get(), head, "number of irrigated subbasins", ValueDomain::AtLeast(0.0),
                                 storedCount) ||
        !routing::ReadStateWhole(file.get(), head, "number of tracers", ValueDomain::AtLeast(0.0), storedTracers)) {
        fatal(log, err::kRoutingStateContent, "error reading the irrigation exchange in file ", path);
    }
    statefile::SkipRestOfLine(file.get());
    if (storedCount != zoneCount) StorageContentMismatch("number of irrigated subbasins", zoneCount, storedCount);
    if (storedTracers != tracers - 1) StorageContentMismatch("number of tracers", tracers - 1, storedTracers);
    for (int i = 1; i <= zoneCount; ++i) {
        const auto p = static_cast<std::size_t>(i);
        const routing::StatePlace place{log, head.file,
                                        std::string(kIrrigationHeader) + ", subbasin " + std::to_string(i)};
        bool ok = routing::ReadStateValue(file.get(), place, "river water held", ValueDomain::AtLeast(0.0),
                                          irrigationHeld[p]);
        for (auto* offers : {&maxIrrig, &maxIrrigFromReservoirs}) {
            const char* key = offers == &maxIrrig ? "river offer" : "reservoir offer";
            for (std::vector<double>& tracer : *offers) {
                ok = ok && routing::ReadStateValue(file.get(), place, key, ValueDomain::Finite(), tracer[p]);
            }
        }
        if (!ok) fatal(log, err::kRoutingStateContent, "error reading the irrigation exchange in file ", path);
        statefile::SkipRestOfLine(file.get());
    }
}

void abflussmodellklasse::WriteStorageContent()
{
    const std::string path = statefile::WritePath(outputDirectory, stateFileName.value_or(kDefaultStateFile));
    // A Ctrl-C must not cut the section short.
    SigintGuard guard;
    CFile file = OpenCFile(path, "wt");
    if (!file) {
        if (stateFileName.has_value()) {
            *log << "WARNING: couldn't open file \"" << path
                 << "\" \n(model version doesn't support this feature or write access error)" << kEndEntry;
        } else {
            *log << "WARNING: couldn't open file " << path
                 << " \n(no filename was given or model version \ndoesn't support this feature or the current user has "
                    "no write access)"
                 << kEndEntry;
        }
        return;
    }
    std::fprintf(file.get(), "%s\n%.3lf (timestep in minutes)\n", kHeader, timeStep);
    for (const auto& stretch : stretches) stretch->WriteStretchState(file.get());
    std::fprintf(file.get(), "\n");
    WriteIrrigationExchange(file.get());
    if (counts.inflows <= 0) return;
    std::fprintf(file.get(), "%s\n%d %d %d (subbasins, inflows and tracers)\n", kInflowsHeader, zoneCount,
                 counts.inflows, static_cast<int>(input.size()) - 1);
    for (int k = 1; k <= counts.inflows; ++k) {
        const auto p = static_cast<std::size_t>(zoneCount + k);
        for (const std::vector<double>& tracer : input) std::fprintf(file.get(), "%.17g ", tracer[p]);
        std::fprintf(file.get(), "%.17g (input and water waiting, inflow %d)\n",
                     p < riverBook.pending.size() ? riverBook.pending[p] : 0.0, k);
    }
}

void abflussmodellklasse::WriteIrrigationExchange(std::FILE* file)
{
    if (surfaceWater == nullptr) return;
    std::fprintf(file, "%s\n%d %d (subbasins and tracers)\n", kIrrigationHeader, zoneCount,
                 static_cast<int>(maxIrrig.size()) - 1);
    for (int i = 1; i <= zoneCount; ++i) {
        const auto p = static_cast<std::size_t>(i);
        std::fprintf(file, "%.17g", irrigationHeld[p]);
        for (const auto* offers : {&maxIrrig, &maxIrrigFromReservoirs}) {
            for (const std::vector<double>& tracer : *offers) std::fprintf(file, " %.17g", tracer[p]);
        }
        std::fprintf(file, " (held, offered by the river and the reservoirs, subbasin %d)\n", i);
    }
}

void abflussmodellklasse::StorageContentMismatch(const std::string& what, double control, double stored)
{
    fatal(log, err::kRoutingStateMismatch, "error in storage file content reading ", what,
          ":\nvalue in actual control is:   ", control, "\nbut value in storage file is: ", stored,
          "\nOrvan throws...");
}
