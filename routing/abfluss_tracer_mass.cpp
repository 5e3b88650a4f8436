// The tracer mass files of the routing: per tracer and routing step the
// mass [concentration x m3] the rivers received from the land, let out at
// the outlet and lost to the abstractions, and the mass they hold at its
// end, so that whoever reads them can check that the rivers neither make
// nor lose tracer (received = outlet + abstracted + change of held).
//
// "<path><tracer><routi>_mass.txt" in the output directory:
//   YY\tMM\tDD\tHH[\tmm]\treceived\toutlet\tabstracted\theld
//   tracer mass [concentration x m3] of tracer <t> (<name>) in the rivers
//   rows: the date as the statistics write it, then "\t%.17g" per value
// Received: the runoff of every subbasin as the routing reads it (its
// depth over the subbasin's own area times its concentration). Outlet: the
// last description's outflow. Held: the channels' delay lines and
// storages and the reservoirs. Rows are written for the steps of the run,
// not for the start-up passes; the file is created ("w") at the start and
// the rows appended ("a+") whenever the other outputs are flushed.
#include <string>

#include "frame/c_file.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"
#include "frame/signals.h"
#include "frame/string_helpers.h"
#include "routing/abfluss.h"

namespace {

// [min] Routing steps shorter than this write a minute column.
constexpr double kMinuteColumnBelow = 60.0;

}  // namespace

void abflussmodellklasse::CreateTracerMassFile(RoutedTracer& tracer, int number, const std::string& tracerName,
                                               const std::string& stem)
{
    // The statistics' name, "_mass.txt" in place of its extension.
    tracer.massFile = stem.substr(0, stem.size() - 1) + "_mass.txt";
    PrependDirectory(outputDirectory, tracer.massFile);
    std::string header = timeStep < kMinuteColumnBelow ? "YY\tMM\tDD\tHH\tmm" : "YY\tMM\tDD\tHH";
    header += "\treceived\toutlet\tabstracted\theld\n";
    header += "tracer mass [concentration x m3] of tracer " + std::to_string(number) + " (" + tracerName +
              ") in the rivers\n";
    CFile file = OpenCFile(tracer.massFile, "w");
    if (!file || std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) {
        fatal(log, err::kStatisticOpen, "error opening ", tracer.massFile, " for the mass of tracer ", number);
    }
}

void abflussmodellklasse::TakeReceivedTracerMass()
{
    // The subbasins' own areas [km2]: entry 0 of the shares is the basin's.
    const double basin = zoneRecords != nullptr ? zoneRecords[0].areaShare : 0.0;
    for (std::size_t t = 1; t < routedTracers.size() && t < input.size(); ++t) {
        double mm = 0.0;  // [mm x km2]
        for (int i = 1; i <= zoneCount; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            mm += input[0][ii] * input[t][ii] * zoneRecords[i].areaShare;
        }
        routedTracers[t].received = routing::MmToM3(mm, basin);
    }
}

void abflussmodellklasse::AppendTracerMassRows(int64_t year, int64_t month, int64_t day, int64_t hour,
                                               int64_t minute)
{
    if (stretches.empty()) return;
    const routingclass& outlet = *stretches.back();
    const auto own = static_cast<std::size_t>(outlet.Position());
    const double seconds = timeStep * 60.0;
    for (std::size_t t = 1; t < routedTracers.size() && t < input.size(); ++t) {
        RoutedTracer& tracer = routedTracers[t];
        const int tr = static_cast<int>(t);
        double abstracted = 0.0;
        double held = 0.0;
        for (const auto& stretch : stretches) {
            abstracted += stretch->TracerAbstracted(tr);
            held += stretch->TracerHeld(tr);
        }
        const double out =
            routing::MmToM3s(input[0][own], outlet.ReferenceArea(), timeStep) * seconds * input[t][own];
        AppendFormat(tracer.massRows, "%2lld\t%2lld\t%2lld\t%2lld", static_cast<long long>(year),
                     static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(hour));
        if (timeStep < kMinuteColumnBelow) AppendFormat(tracer.massRows, "\t%2lld", static_cast<long long>(minute));
        AppendFormat(tracer.massRows, "\t%.17g\t%.17g\t%.17g\t%.17g\n", tracer.received, out, abstracted, held);
    }
}

void abflussmodellklasse::FlushTracerMass()
{
    for (RoutedTracer& tracer : routedTracers) {
        if (tracer.massRows.empty() || tracer.massFile.empty()) continue;
        SigintGuard guard;
        CFile file = OpenCFile(tracer.massFile, "a+");
        if (!file || std::fwrite(tracer.massRows.data(), 1, tracer.massRows.size(), file.get()) !=
                         tracer.massRows.size()) {
            fatal(log, err::kStatisticOpen, "error opening ", tracer.massFile, " for appending its rows");
        }
        tracer.massRows.clear();
    }
}
