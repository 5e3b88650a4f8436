/*
 * Writes one mass file per tracer with a row per model step: the sums over the basin, then three
 * columns for each part. Create opens the files and fixes the column order, Start lets the parts
 * take their opening stock, and Book collects the reports in that same order. Without routing, the
 * runoff record supplies mass that passes straight through the rivers part.
 */
#include "app/basin_tracer_mass.h"

namespace {

constexpr const char* kRivers = waterpart::kRivers;
constexpr double kM3PerMmKm2 = 1000.0;  // 1 mm over 1 km2

}  // namespace

void BasinTracerMass::SetUnroutedRunoff(const SubbasinRunoff* record, const ZoneRankingView& zones)
{
    unrouted_ = record;
    zones_ = zones;
}

double BasinTracerMass::UnroutedMass(int tracer) const
{
    if (unrouted_ == nullptr || zones_.zoneRecords == nullptr || !unrouted_->HasWriter(SubbasinRunoff::kTotal) ||
        tracer > unrouted_->Tracers()) {
        return 0.0;
    }
    const double* const* total = unrouted_->Rows(SubbasinRunoff::kTotal);
    // Runoff in mm times the tracer's row, weighted by each subbasin's share, then scaled by the
    // basin's area in entry 0. With 2 mm, a tracer value of 5 and a quarter of 10 km2: 2 * 5 *
    // 0.25 = 2.5, times 10 and 1000 gives 25000.
    double mm = 0.0;
    for (int i = 1; i <= zones_.zoneCount && i <= unrouted_->Subbasins(); ++i) {
        mm += total[0][i] * total[tracer][i] * zones_.zoneRecords[i].areaShare;
    }
    return mm * zones_.zoneRecords[0].areaShare * kM3PerMmKm2;
}

void BasinTracerMass::Create(DiagStream* log, const std::optional<std::string>& directory,
                             const TracerSettings* settings, int count, bool minuteColumn,
                             const std::vector<Part>& parts)
{
    parts_.clear();
    for (const Part& part : parts) {
        if (part.model != nullptr) parts_.push_back(part);
    }
    // Book fills its rows in this order: five sums, then received, given and held of each part.
    std::vector<std::string> columns = {"entered", "left", "evaporated", "decayed", "held"};
    for (const Part& part : parts_) {
        for (const char* what : {"_received", "_given", "_held"}) columns.push_back(part.name + what);
    }
    files_.assign(static_cast<size_t>(count > 0 ? count : 0), TracerMassFile{});
    for (int t = 1; t <= count; ++t) {
        const TracerSettings& tracer = settings[t];
        files_[static_cast<size_t>(t - 1)].Create(log, directory,
                                                  TracerFileName(tracer.path, tracer.name, "basin", tracer.statext),
                                                  t, tracer.name, minuteColumn, columns, "the basin");
    }
    row_.reserve(columns.size());
}

void BasinTracerMass::RegisterFiles(RunFileRegistry& files) const
{
    for (std::size_t t = 0; t < files_.size(); ++t) {
        files.Written("the mass file of tracer " + std::to_string(t + 1) + " in the basin", files_[t].Path());
    }
}

void BasinTracerMass::Start()
{
    for (const Part& part : parts_) part.model->StartTracerMass();
}

void BasinTracerMass::Book(const ModelDate& date)
{
    for (size_t t = 0; t < files_.size(); ++t) {
        TracerMass basin;
        row_.assign(5, 0.0);
        const double unrouted = UnroutedMass(static_cast<int>(t + 1));
        for (const Part& part : parts_) {
            TracerMass mass = part.model->ReportTracerMass(static_cast<int>(t + 1));
            // Added to both received and left, the mass passes through the rivers without changing
            // what they hold; a list without that part books none of it.
            if (part.name == kRivers) {
                mass.received += unrouted;
                mass.left += unrouted;
            }
            basin += mass;
            row_.push_back(mass.received);
            row_.push_back(mass.given);
            row_.push_back(mass.held);
        }
        row_[0] = basin.entered;
        row_[1] = basin.left;
        row_[2] = basin.evaporated;
        row_[3] = basin.decayed;
        row_[4] = basin.held;
        files_[t].AppendRow(date.year, date.month, date.day, date.hour, date.minute, row_);
    }
}

void BasinTracerMass::Flush(DiagStream* log)
{
    for (TracerMassFile& file : files_) file.Flush(log);
}
