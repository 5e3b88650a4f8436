#include "routing/abfluss.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/parallel.h"
#include "frame/string_helpers.h"
#include "frame/tracers.h"

namespace {

constexpr const char* kSourceName = "abfluss";
// Key words of a description line.
constexpr const char* kKeyWords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};
// A description line with its line end must fit in this many characters.
constexpr std::size_t kDescriptionLineChars = 2399;
// [bytes] buffer of the observed-discharge table.
constexpr int64_t kObservedBufferBytes = 1000000;
// Rows of the observed window: lags -10..+10 around row 10.
constexpr int kWindowRows = 21;
constexpr int kWindowCurrentRow = 10;
// Rows past its end after which the observed table is no longer compared.
constexpr int kComparisonOff = 10;
// Routed discharge [m3/s or mm] with five decimals; tracers with "%.6g".
constexpr int kDischargePrecision = 5;
constexpr int kTracerPrecision = 99;
// 1 / ln 2: half-time to the e-folding time.
constexpr double kHalfTimeToEFolding = 1.442695041111;
constexpr double kMinuteColumnBelow = 60.0;  // [min]
// [bytes] buffer of the routing-only input.
constexpr int64_t kRoutingOnlyBufferBytes = 1000000;
// Lines between "[unsatzon_model]" and the entry of its runoff statistics.
constexpr int kQgStatisticsLine = 21;
// Characters of an inflow's mode word and file name.
constexpr std::size_t kInflowModeChars = 19;
constexpr std::size_t kInflowFileChars = 299;
// m3/s from mm per step over km2: q A 16.6666667 / dt.
constexpr double kMmKm2PerMinuteToM3s = 16.6666667;

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

bool HasKeyWord(const std::string& line)
{
    return std::any_of(std::begin(kKeyWords), std::end(kKeyWords), [&](const char* w) { return Contains(line, w); });
}

std::string WithoutLineEnd(const std::string& line)
{
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Reading the joined text of a description at a position that advances.
class DescriptionText {
public:
    explicit DescriptionText(const std::string& text) : text_(text) {}

    // The next occurrence of `word` from the position; the position moves
    // behind it. False when there is none.
    bool Find(const char* word)
    {
        const std::size_t at = text_.find(word, at_);
        if (at == std::string::npos) return false;
        at_ = at + std::strlen(word);
        return true;
    }
    // An integer at the position (white space skipped); 0 when none.
    int Int()
    {
        int value = 0;
        int used = 0;
        if (at_ < text_.size() && std::sscanf(text_.c_str() + at_, "%d%n", &value, &used) == 1) {
            at_ += static_cast<std::size_t>(used);
            return value;
        }
        return 0;
    }
    // A number at the position; 0 when none.
    double Double()
    {
        double value = 0.0;
        int used = 0;
        if (at_ < text_.size() && std::sscanf(text_.c_str() + at_, "%lf%n", &value, &used) == 1) {
            at_ += static_cast<std::size_t>(used);
            return value;
        }
        return 0.0;
    }
    // A word of at most `limit` characters at the position.
    std::string Word(std::size_t limit)
    {
        std::size_t begin = at_;
        while (begin < text_.size() && std::isspace(static_cast<unsigned char>(text_[begin])) != 0) ++begin;
        std::size_t end = begin;
        while (end < text_.size() && end - begin < limit && std::isspace(static_cast<unsigned char>(text_[end])) == 0) {
            ++end;
        }
        at_ = end;
        return text_.substr(begin, end - begin);
    }
    // The number after the next "=", 0 when there is none.
    double ValueAfterEquals()
    {
        if (!Find("=")) {
            key_.clear();
            return 0.0;
        }
        // The word in front of the "=" names the value in messages (it is
        // never compared with anything).
        std::size_t end = at_ - 1;
        while (end > 0 && std::isspace(static_cast<unsigned char>(text_[end - 1])) != 0) --end;
        std::size_t begin = end;
        while (begin > 0 && std::isspace(static_cast<unsigned char>(text_[begin - 1])) == 0 && text_[begin - 1] != '(' &&
               text_[begin - 1] != ',') {
            --begin;
        }
        key_ = text_.substr(begin, end - begin);
        return Double();
    }
    // The word in front of the "=" of the last value read.
    const std::string& Key() const { return key_; }
    // The ten values of a channel; `check` sees each with its key.
    template <typename Check>
    routing::ChannelValues ChannelValues(Check check)
    {
        routing::ChannelValues values{};
        for (double& value : values) {
            value = ValueAfterEquals();
            check(key_, value);
        }
        return values;
    }
    // The text from the position up to the first blank, "(" or "k".
    std::string UpToBlank() const
    {
        const std::size_t end = text_.find_first_of(" (k", at_);
        return text_.substr(at_, end == std::string::npos ? std::string::npos : end - at_);
    }
    void Rewind() { at_ = 0; }
    void MoveTo(std::size_t at) { at_ = at; }
    std::size_t Position() const { return at_; }

private:
    const std::string& text_;
    std::size_t at_ = 0;
    std::string key_;
};

}  // namespace

abflussmodellklasse::abflussmodellklasse(const ModelSettings& common, const std::string& moduleName,
                                         const RoutingConstruction& routingConstruction)
    : RoutingContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                      WithZoneRanking(common, routingConstruction.ranking), 1, true),
      construction(routingConstruction)
{
    if (this->moduleName.empty()) this->moduleName = moduleName;
    routingOnly = common.routingOnly;
    if (!IsActive()) return;

    *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;
    const int n = zoneCount;
    observedMode = moduleSwitch - 1;
    callsPerModelStep = timeStep > 0.0 ? construction.soilTimeStep / timeStep : 0.0;
    initialStateFlag = construction.readFlag;
    const auto size = static_cast<std::size_t>(n) + 1;
    abfrel[0].assign(size, 0.0);
    abfrel[1].assign(size, 1.0);
    for (int i = 0; i <= n && zoneRecords != nullptr; ++i) {
        abfrel[0][static_cast<std::size_t>(i)] = zoneRecords[i].areaShare;
    }
    routingTarget[0].assign(2 * size - 1, 0);
    routingTarget[1].assign(size, 0);
    routingTarget[2].assign(size, 0);
    for (std::size_t r = 0; r < 3; ++r) routingTargetRows[r] = routingTarget[r].data();
    observedColumns.assign(size, 0);

    ReadFixedValues();
    CountDescriptions();
    ReportCounts();

    int error = 0;
    InitTracers(error, construction.tracerCount, construction.tracers, statisticsRegistry,
                statisticsRegistryCapacity);
    if (error != 0) throw ModelError{error};
    const auto tracers = static_cast<std::size_t>(std::max(construction.tracerCount, 0)) + 1;
    maxIrrig.assign(tracers, std::vector<double>(size, 0.0));
    maxIrrigFromReservoirs.assign(tracers, std::vector<double>(size, 0.0));
    for (std::size_t t = 0; t < tracers; ++t) {
        maxIrrigRows.push_back(maxIrrig[t].data());
        maxIrrigFromReservoirsRows.push_back(maxIrrigFromReservoirs[t].data());
    }

    ReadLakeModelSettings(common.routingOnly, common.spinUpSwitch);
    RegisterPrecOnLakes();
    BuildStretches();
    FinishStretches();
    OpenDischargeStatistics();
    OpenObservedDischarge();
    ReportObservedInflows();
    FinishReservoirs();
    ResetFitSums();
    CloseControlFile();
}

void abflussmodellklasse::ReportObservedInflows()
{
    // With flow control parameter 2 or more an observed column replaces the
    // routed inflow of a tributary: said once, as it changes the water.
    if (observedMode <= 0 || !observed) return;
    for (const auto& stretch : stretches) {
        std::string replaced;
        for (int k = 1; k <= stretch->ChannelCount(); ++k) {
            const routingclass::Channel& channel = stretch->GetChannel(k);
            if (channel.kind == ChannelKind::Inflow) continue;
            std::vector<int> codes = channel.members;
            codes.push_back(channel.code);
            for (const int tributary : codes) {
                if (tributary < 0 || tributary > highestZoneCode) continue;
                const int column = observedColumns[static_cast<std::size_t>(zoneCodes[tributary])];
                if (column <= 0) continue;
                replaced += std::string(replaced.empty() ? "" : ", ") + "the inflow from subbasin " +
                            std::to_string(tributary) + " is the observed discharge of column " + std::to_string(column);
            }
        }
        if (replaced.empty()) continue;
        *log << "INFO: TG " << stretch->Code() << ": " << replaced << " of " << observedFileName
             << " (flow control parameter " << observedMode + 1 << "), not the simulated one" << kEndEntry;
    }
}

void abflussmodellklasse::FinishReservoirs()
{
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) {
            SP_class& reservoir = stretch->Reservoir(p);
            reservoir.ReadRules(controlFile);
            reservoir.RegisterReservoir(reservoirRegistry);
            if (p == stretch->ReservoirCount()) reservoir.RegisterConnectionFlag(connectionFlags, stretch->Position());
        }
    }
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) stretch->Reservoir(p).CheckConnectionTarget();
    }
    for (const auto& stretch : stretches) {
        for (int a = 1; a <= stretch->AbstractionCount(); ++a) stretch->GetAbstraction(a).ReadRules(controlFile);
    }
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) {
            stretch->Reservoir(p).FirstOutflow(static_cast<int>(startDate.year), static_cast<int>(startDate.month),
                                               static_cast<int>(startDate.day), static_cast<int>(startDate.hour),
                                               static_cast<int>(startDate.minute), timeStep);
        }
    }
}

void abflussmodellklasse::CollectReservoirs(ReservoirList& reservoirs)
{
    for (const auto& stretch : stretches) {
        for (int p = 1; p <= stretch->ReservoirCount(); ++p) reservoirs.push_back(&stretch->Reservoir(p));
    }
}

abflussmodellklasse::~abflussmodellklasse() = default;

void abflussmodellklasse::ReadFixedValues()
{
    std::string line;
    double intervals = 0.0;
    const bool read = controlFile.ReadLine(line) && std::sscanf(line.c_str(), "%lf%lf%lf%d", &bounds.qmin,
                                                                &bounds.qmax, &intervals, &bounds.subIntervals) == 4;
    if (!read) {
        fatal(log, err::kControlValue,
              "values for min/max specific discharge and/or discharge and time interval splitting   \nnot found in "
              "control file");
    }
    bounds.intervals = static_cast<int>(intervals);
    if (!routing::ValidTableBounds(bounds)) {
        fatal(log, err::kControlValue, "invalid table bounds in [", moduleName, "]: qmin ", bounds.qmin, ", qmax ",
              bounds.qmax, ", intervals ", bounds.intervals, ", splitting ", bounds.subIntervals);
    }
    ReadTwoValues("%s%d", statisticsFileName, statisticsCode, "name of the Qstatfiles for ");
    ReadValue("%s", observedFileName, "name of spec.discharge files for ");
    int descriptors = 0;
    ReadValue("%d", descriptors, "number column descriptors for");
    ReadColumnDescriptors(descriptors);
    ReadValue("%d", fitOffset, "Zeitoffset fuer Beginn der R-square-Berechnung fuer ");
}

void abflussmodellklasse::ReadColumnDescriptors(int count)
{
    if (count > zoneCount) {
        fatal(log, err::kControlValue, "too much column descriptors (", count,
              ") in routing model (more than sub basins: ", zoneCount, ")");
    }
    for (int i = 0; i < count; ++i) {
        int code = 0;
        int column = 0;
        if (controlFile.ScanItem("%d", code) != 1) {
            fatal(log, err::kControlValue,
                  "error reading a subbasin index for column indexing in routing model");
        }
        if (controlFile.ScanItem("%d", column) != 1 || column < 0) {
            fatal(log, err::kControlValue, "error reading a column number for column indexing in routing model");
        }
        if (code < 0 || code > highestZoneCode || zoneCodes[code] < 1 || zoneCodes[code] > zoneCount) {
            UnknownSubbasin(code);
        }
        observedColumns[static_cast<std::size_t>(zoneCodes[code])] = column;
    }
    if (count > 0) controlFile.SkipRestOfLine();
}

void abflussmodellklasse::UnknownSubbasin(int code)
{
    fatal(log, err::kRoutingCode, "there is no subbasin with code ", code);
}

void abflussmodellklasse::CountDescriptions()
{
    const auto endOfFile = [&] {
        fatal(log, err::kRoutingEndOfFile, "error reading a routing description from control file! (eof reached).");
    };
    std::string line;
    for (;;) {
        if (!controlFile.ReadFullLine(line)) endOfFile();
        if (!HasKeyWord(line)) break;
        if (Contains(line, "TG")) ++counts.descriptions;
        counts.tributaries += routing::CountPattern(line, "OL");
        counts.members += routing::CountPattern(line, "&");
        counts.tributarySums += routing::CountPattern(line, "SUMTRIB");
        counts.inflows += routing::CountPattern(line, "ZL");
        counts.abstractions += routing::CountPattern(line, "AL");
        counts.reservoirs += routing::CountPattern(line, "SP");
        descriptionLines.push_back(line);
        if (line.back() != '\n') endOfFile();
    }
}

void abflussmodellklasse::ReportCounts()
{
    const DescriptionCounts& c = counts;
    *log << "DEBUG: number inbetween areas (routings)    : " << c.descriptions << kEndEntry;
    *log << "DEBUG: number tributaries  total      (OL)  : " << c.members + c.tributaries + c.tributarySums
         << kEndEntry;
    *log << "DEBUG:  - flowing into another at the end   : " << c.tributaries << kEndEntry;
    *log << "DEBUG:  - flowing into another at the start : " << c.tributarySums + c.members << kEndEntry;
    *log << "DEBUG: so the total of routingchannels is   : " << c.tributarySums + c.tributaries << kEndEntry;
    *log << "DEBUG: number of inflows              (ZL)  : " << c.inflows << kEndEntry;
    *log << "DEBUG: number of abstractions         (AL)  : " << c.abstractions << kEndEntry;
    *log << "DEBUG: number reservoirs              (SP)  : " << c.reservoirs << kEndEntry;
}

void abflussmodellklasse::InitTracers(int& error, int count, TracerSettings* tracers,
                                      StatisticsRegistryEntry* registry, int capacity)
{
    error = 0;
    if (!IsActive()) return;
    try {
        routedTracers.clear();
        // Sized once: the statistics keep the address of their file name.
        routedTracers.resize(static_cast<std::size_t>(std::max(count, 0)) + 1);
        for (int i = 1; i <= count; ++i) {
            const TracerSettings& settings = tracers[i];
            RoutedTracer& tracer = routedTracers[static_cast<std::size_t>(i)];
            if (settings.radioactive == 1) {
                const double T = settings.half_time;
                const double stepDays = timeStep / 60.0 / 24.0;
                const double subIntervalDays = timeStep / bounds.subIntervals / 60.0 / 24.0;
                tracer.decayPerStep = T > 0.0 ? std::exp(-stepDays / (T * kHalfTimeToEFolding)) : 0.0;
                tracer.decayPerSubInterval = T > 0.0 ? std::exp(-subIntervalDays / (kHalfTimeToEFolding * T)) : 0.0;
            }
            tracer.zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
            for (int z = 1; z <= zoneCount && zoneRecords != nullptr; ++z) {
                tracer.zones[static_cast<std::size_t>(z)].zoneCode = zoneRecords[z].zoneCode;
                tracer.zones[static_cast<std::size_t>(z)].areaShare = zoneRecords[z].areaShare;
                tracer.zones[static_cast<std::size_t>(z)].weightedAreaSum = zoneRecords[z].weightedAreaSum;
            }
            tracer.fileName = TracerFileName(settings.path, settings.name, moduleName, settings.statext);
            tracer.statistic = std::make_unique<zonalstatistic>(
                *log, nullptr, 0, 0, tracer.zones.data(), zoneCount, settings.statcode, kTracerPrecision,
                tracer.fileName, outputDirectory, outputListLength, outputList, timeStep < kMinuteColumnBelow);
            tracer.statistic->WriteHeader(
                "tracer concentration for tracer " + std::to_string(i) + " (" + settings.name + ") ", moduleName,
                registry, capacity);
        }
        tracerCount = std::max(count, 0);
        tracerSettings = tracers;
    } catch (const ModelError& failure) {
        error = failure.code;
    } catch (...) {
        error = err::kForeignException;
    }
}

void abflussmodellklasse::FreeTracers()
{
    for (RoutedTracer& tracer : routedTracers) {
        if (tracer.statistic) tracer.statistic->Release();
        tracer.statistic.reset();
    }
    routedTracers.clear();
}

void abflussmodellklasse::ReadLakeModelSettings(bool routingOnly, int spinUpSwitch)
{
    if (FindGrid(gridname::kLakeCodes, false) == 0) {
        *log << "INFO: no LAKE-grid was found in " << moduleName << "\n"
             << "Lake modelling is switched off for " << moduleName << ".\n"
             << kEndEntry;
        return;
    }
    SeekSection(sectionname::kLakeModel, SectionLookup::Required);
    ReadValue("%d", lakeSwitch, "flow control parameter for ");
    if (routingOnly || spinUpSwitch != 0) {
        lakeSwitch = 0;
        initialStateFlag = 0;
    } else if (lakeSwitch == 0) {
        initialStateFlag = 0;
    } else {
        std::string skipped;
        for (int i = 0; i < 3; ++i) controlFile.ReadLine(skipped);
        ReadValue("%d", initialStateFlag, "readgrids for ");
    }
}

void abflussmodellklasse::RegisterPrecOnLakes()
{
    precOnLakesIndex = NextFreeEntry(
        {.by = FreeEntryBy::GridName, .text = "no more free grids in memory, (max. ", .tail = ")!"});
    RegisterOwnedGrid(ownedGrids, precOnLakesIndex, gridname::kPrecOnLakes, gridname::kPrecOnLakes);
}

void abflussmodellklasse::BindLakeGrids()
{
    if (lakeSwitch == 0) return;
    const auto grid = [&](int index) { return (*gridTable)[index].data; };
    const auto optional = [&](const std::string& name) {
        const int index = FindGrid(name, false);
        return index > 0 ? grid(index) : nullptr;
    };
    LakeGrids& g = lakeGrids;
    g.lakeCodes = grid(RequireGrid(gridname::kLakeCodes));
    g.ponding = grid(FindGrid(gridname::kPondingStorage, false) > 0 ? RequireGrid(gridname::kPondingStorage)
                                                                    : RequireGrid(gridname::kPondingStorageTop));
    g.maxPonding = grid(RequireGrid(gridname::kMaxPondingStorage));
    g.zones = grid(RequireGrid(gridname::kSubmodelZoneGrid));
    g.elevation = grid(RequireGrid(gridname::kElevationModel));
    g.precipitation = grid(RequireGrid(gridname::kPrecOnLakes));
    g.transpiration = optional(std::string(gridname::kRealTranspiration) + "0");
    g.interceptionEvaporation = optional(std::string(gridname::kInterceptionEvaporation) + "0");
    g.drainage = optional(gridname::kQDownExt);
    g.baseflow = optional(gridname::kBaseflow);
    g.tracers.assign(static_cast<std::size_t>(std::max(tracerCount, 0)) + 1, nullptr);
    for (int t = 1; t <= tracerCount; ++t) {
        g.tracers[static_cast<std::size_t>(t)] = (*gridTable)[RequireGrid(gridname::SoilTracerStorage(t))].stack;
    }
}

void abflussmodellklasse::InitLakeGrids(bool /*interceptionFirst*/)
{
    if (!IsActive() || lakeSwitch == 0) return;
    lakeCellsPerRank.assign(2, 0);
    lakeCodesIndex = FindGrid(gridname::kLakeCodes, false);
    if (lakeCodesIndex == 0) return;
    RequireGrid(FindGrid(gridname::kPondingStorage, false) > 0 ? gridname::kPondingStorage
                                                                : gridname::kPondingStorageTop);
    RequireGrid(std::string(gridname::kRealTranspiration) + "0");
    RequireGrid(std::string(gridname::kInterceptionEvaporation) + "0");
    // Throughfall whenever it exists, whatever comes first in the model.
    lakeInputIndex = RequireOneOfThreeGrids(std::string(gridname::kThroughfall) + "0", gridname::kSnowcoverOutflow,
                                            inputname::kPrecipitation);
    for (int t = 1; t <= tracerCount; ++t) RequireGrid(gridname::SoilTracerStorage(t));
    const int regionsIndex = FindGrid(gridname::kMPIRegions, false);
    double** regions = regionsIndex > 0 ? (*gridTable)[regionsIndex].data : nullptr;
    double** zones = (*gridTable)[1].data;
    double** lakes = (*gridTable)[lakeCodesIndex].data;
    int64_t count = 0;
    ForRowExtents(1, nrows, rowExtents, [&](int i, int firstColumn, int lastColumn) {
        for (int j = firstColumn; j <= lastColumn; ++j) {
            if (zones[i][j] > nodata && lakes[i][j] > nodata && (regions == nullptr || regions[i][j] == processRank)) {
                ++count;
            }
        }
    });
    lakeCellsPerRank[static_cast<std::size_t>(processRank)] = count;
    for (std::size_t i = 0; i + 1 < lakeCellsPerRank.size(); ++i) {
        *log << "DEBUG: lakeCellsPerMPIRank[" << static_cast<int>(i) << "] " << lakeCellsPerRank[i] << kEndEntry;
    }
}

void abflussmodellklasse::BuildStretches()
{
    std::size_t line = 0;
    const auto append = [&](std::string& text) {
        const std::string& current = descriptionLines[line];
        if (current.size() > kDescriptionLineChars) {
            fatal(log, err::kRoutingLineTooLong, "string is too long (max. ", kDescriptionLineChars + 1,
                  " chars):\n", current.substr(0, kDescriptionLineChars));
        }
        text += WithoutLineEnd(current);
        ++line;
    };
    int k = 0;
    while (line < descriptionLines.size() && Contains(descriptionLines[line], "TG")) {
        ++k;
        *log << "reading routing description " << k << kEndEntry;
        std::string text;
        append(text);
        while (line < descriptionLines.size() && !Contains(descriptionLines[line], "TG")) append(text);
        BuildStretch(k, text);
    }
    CheckNetwork();
}

void abflussmodellklasse::CheckNetwork()
{
    // The stretches route in the order of their descriptions, each taking
    // its tributaries' routed water as it stands: a tributary described
    // later would hand over nothing yet, a subbasin taken or described
    // twice would be counted twice.
    const auto described = [&](int description) { return describedBy[static_cast<std::size_t>(description - 1)]; };
    for (std::size_t a = 0; a < describedBy.size(); ++a) {
        for (std::size_t b = a + 1; b < describedBy.size(); ++b) {
            if (describedBy[a] == describedBy[b]) {
                fatal(log, err::kRoutingCode, "subbasin ", describedBy[a], " has two routing descriptions: TG ",
                      describedBy[a], " (description ", a + 1, ") and TG ", describedBy[b], " (description ", b + 1,
                      ") in [", moduleName, "]");
            }
        }
    }
    for (std::size_t e = 0; e < network.size(); ++e) {
        const NetworkLink& link = network[e];
        for (std::size_t f = 0; f < e; ++f) {
            if (network[f].tributary != link.tributary) continue;
            fatal(log, err::kRoutingCode, "the water of subbasin ", link.tributary, " is taken twice: by TG ",
                  network[f].subbasin, " (description ", network[f].description, ") and by TG ", link.subbasin,
                  " (description ", link.description, ") in [", moduleName,
                  "]; a subbasin flows into one subbasin only");
        }
        for (std::size_t d = 0; d < describedBy.size(); ++d) {
            const int own = static_cast<int>(d) + 1;
            if (describedBy[d] != link.tributary || own < link.description) continue;
            fatal(log, err::kRoutingCode, "TG ", link.subbasin, " (description ", link.description,
                  ") takes the water of subbasin ", link.tributary, ", but TG ", described(own), " (description ", own,
                  ") comes later in [", moduleName,
                  "]; the description of a tributary must come before the one it flows into (no cycles)");
        }
    }
}

int abflussmodellklasse::CheckedPosition(int code, const char* messageEnd, int subbasinCode, int channel)
{
    if (code < 0 || code > highestZoneCode || zoneCodes[code] < 1 || zoneCodes[code] > zoneCount) {
        fatal(log, err::kRoutingCode, "there cant be a tributary with code ", code,
              " for no subbasin (according to zones)", messageEnd);
    }
    if (code == subbasinCode) {
        fatal(log, err::kRoutingCode, "subbasin ", subbasinCode, ": code of tributary ", channel, " (", code,
              ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin back into \nthe same "
              "subbasin. Use a reservoir instead.",
              messageEnd);
    }
    return zoneCodes[code];
}

void abflussmodellklasse::AppendTributary(int position, int ownPosition)
{
    std::vector<int>& order = routingTarget[0];
    const auto free = std::find_if(order.begin() + 1, order.end(), [](int slot) { return slot <= 0; });
    if (free != order.end()) *free = position;
    routingTarget[1][static_cast<std::size_t>(position)] = ownPosition;
}

void abflussmodellklasse::BuildStretch(int k, const std::string& joined)
{
    DescriptionText text(joined);
    StretchSetup setup;
    setup.log = log;
    setup.subbasinCount = zoneCount;
    setup.stepMinutes = timeStep;
    setup.callsPerModelStep = static_cast<int>(callsPerModelStep);
    setup.stepsPerModelStep = callsPerModelStep > 0.0 ? callsPerModelStep : 1.0;
    setup.subIntervals = bounds.subIntervals;
    setup.tracerCount = tracerCount;
    setup.observedMode = observedMode;
    setup.tributaries = routing::CountPattern(joined, "OL");
    setup.tributarySums = routing::CountPattern(joined, "SUMTRIB");
    setup.members = routing::CountPattern(joined, "&");
    setup.inflows = routing::CountPattern(joined, "ZL");
    setup.abstractions = routing::CountPattern(joined, "AL");
    setup.reservoirs = routing::CountPattern(joined, "SP");
    // The lakes' grids, bound when the first lake needs them.
    if (setup.reservoirs > 0 && lakeSwitch != 0 && lakeGrids.lakeCodes == nullptr) BindLakeGrids();
    setup.reservoirContext.tracers = construction.tracers;
    setup.reservoirContext.decayPerStep.assign(static_cast<std::size_t>(tracerCount) + 1, 1.0);
    for (int t = 1; t <= tracerCount && static_cast<std::size_t>(t) < routedTracers.size(); ++t) {
        setup.reservoirContext.decayPerStep[static_cast<std::size_t>(t)] =
            routedTracers[static_cast<std::size_t>(t)].decayPerStep;
    }
    setup.reservoirContext.hourShift = GetHourShift();
    setup.reservoirContext.outputDirectory = outputDirectory;
    setup.reservoirContext.controlFileName = controlFileName;
    setup.reservoirContext.lakeSwitch = lakeSwitch;
    setup.reservoirContext.lakeGrids = lakeGrids;
    setup.reservoirContext.lakeGeometry = {nrows, ncols, cellsize, nodata, rowExtents, zoneCodes, highestZoneCode};
    setup.reservoirContext.readGrids = lakeSwitch != 0 && initialStateFlag != 0;
    setup.start = construction.start;
    setup.outputDirectory = outputDirectory.value_or("");
    setup.tracerNames.assign(static_cast<std::size_t>(tracerCount) + 1, std::string{});
    for (int t = 1; t <= tracerCount && tracerSettings != nullptr; ++t) {
        setup.tracerNames[static_cast<std::size_t>(t)] = tracerSettings[t].name;
    }

    text.Find("TG");
    const int code = text.Int();
    if (code < 0 || code > highestZoneCode || zoneCodes[code] < 1 || zoneCodes[code] > zoneCount) {
        UnknownSubbasin(code);
    }
    setup.code = code;
    setup.position = zoneCodes[code];
    // Every number of a description must be finite: NaN or infinity would
    // run through the tables and the routing as if they were water.
    const auto finite = [&](const std::string& key, double value) {
        if (!std::isfinite(value)) {
            fatal(log, err::kControlValue, "TG ", code, ": the value of \"", key, "\" is ", value,
                  " in the routing description in [", moduleName, "] of ", controlFileName,
                  " (must be a finite number)");
        }
    };
    setup.area = text.ValueAfterEquals();
    finite(text.Key(), setup.area);
    setup.areaFactor = text.ValueAfterEquals();
    finite(text.Key(), setup.areaFactor);
    if (!(setup.areaFactor > 0.0) || !std::isfinite(setup.areaFactor)) {
        fatal(log, err::kControlValue, "invalid area factor in [", moduleName, "] of ", controlFileName,
              ", description of subbasin ", code, ": factor ", setup.areaFactor, " (must be above 0)");
    }
    const std::size_t afterFactor = text.Position();

    auto stretch = std::make_unique<routingclass>(setup);
    routingTarget[2][static_cast<std::size_t>(setup.position)] = k;
    describedBy.push_back(code);

    int channel = 0;
    const std::vector<int> noMembers;
    text.MoveTo(afterFactor);
    while (text.Find("OL")) {
        ++channel;
        const int tributary = text.Int();
        const int position = CheckedPosition(tributary, "\n", code, channel);
        network.push_back({k, code, tributary});
        stretch->BuildWQTable(channel, ChannelKind::Tributary, tributary, noMembers, text.ChannelValues(finite), bounds,
                              true);
        AppendTributary(position, setup.position);
    }

    text.Rewind();
    while (text.Find("SUMTRIB")) {
        ++channel;
        const int first = text.Int();
        const int position = CheckedPosition(first, "", code, channel);
        network.push_back({k, code, first});
        AppendTributary(position, setup.position);
        std::vector<int> members;
        const std::string memberText = text.UpToBlank();
        for (std::size_t amp = memberText.find('&'); amp != std::string::npos; amp = memberText.find('&', amp + 1)) {
            int member = 0;
            if (std::sscanf(memberText.c_str() + amp + 1, "%d", &member) != 1) member = 0;
            const int memberPosition = CheckedPosition(member, "", code, channel);
            network.push_back({k, code, member});
            members.push_back(member);
            AppendTributary(memberPosition, setup.position);
        }
        stretch->BuildWQTable(channel, ChannelKind::TributarySum, first, members, text.ChannelValues(finite), bounds, true);
    }

    text.Rewind();
    while (text.Find("ZL")) {
        ++channel;
        const int inflow = text.Int();
        if (inflow > counts.inflows || inflow < 1) {
            fatal(log, err::kRoutingInflow, "there is/are only ", counts.inflows,
                  " inflow(s) for the entire basin,\n but the codes ranges from 1 to at least ", inflow, "! in ",
                  moduleName);
        }
        text.Find("=");
        const std::string mode = text.Word(kInflowModeChars);
        double constant = 0.0;
        InflowMode inflowMode = InflowMode::Constant;
        std::string fileName;
        int startRow = 0;
        int column = 0;
        if (mode == "constant") {
            constant = text.Double();
            // A negative discharge would take water out of the river.
            if (!(constant >= 0.0) || !std::isfinite(constant)) {
                fatal(log, err::kRoutingInflow, "TG ", code, ": the constant discharge of inflow ", inflow, " is ",
                      constant, " m3/s in [", moduleName, "] of ", controlFileName,
                      " (must be 0 or above and finite)");
            }
        } else if (mode == "intern") {
            inflowMode = InflowMode::Internal;
        } else if (mode == "extern") {
            inflowMode = InflowMode::External;
            fileName = text.Word(kInflowFileChars);
            startRow = text.Int();
            column = text.Int();
        } else {
            fatal(log, err::kRoutingInflow, "the modus \"", mode, "\" is not supported for inflow ", inflow);
        }
        stretch->OpenInflowFile(channel, inflow, inflowMode, constant, fileName, startRow, column);
        stretch->BuildWQTable(channel, ChannelKind::Inflow, inflow, noMembers, text.ChannelValues(finite), bounds, false);
    }

    // An abstraction's entry ends where the next key word begins: the
    // lines are joined without a separator, and a unit word or file name at
    // a line's end would otherwise take the next line's key word along.
    for (std::size_t at = joined.find("AL"); at != std::string::npos; at = joined.find("AL", at + 2)) {
        ++channel;
        std::size_t end = joined.size();
        for (const char* word : kKeyWords) end = std::min(end, joined.find(word, at + 2));
        const std::string entry = joined.substr(at + 2, end - at - 2);
        int abstraction = 0;
        int used = 0;
        if (std::sscanf(entry.c_str(), "%d%n", &abstraction, &used) != 1) used = 0;
        std::size_t position = static_cast<std::size_t>(used);
        stretch->SetAblaufModus(channel, abstraction, entry, position);
    }
    stretch->LinkAbstractionsToReservoirs();

    text.Rewind();
    for (int p = 1; p <= setup.reservoirs && text.Find("SP"); ++p) {
        const int reservoirCode = text.Int();
        // Rules, state and links find a reservoir by its code.
        for (const auto& [otherCode, otherSubbasin] : reservoirCodes) {
            if (otherCode != reservoirCode) continue;
            fatal(log, err::kReservoirEntry, "for reservoir ", reservoirCode, ": the code is given to two SP entries (TG ",
                  otherSubbasin, " and TG ", code, "); every reservoir needs a code of its own");
        }
        reservoirCodes.emplace_back(reservoirCode, code);
        stretch->ReadReservoir(p, reservoirCode, joined, text.Position());
    }
    stretches.push_back(std::move(stretch));
}

void abflussmodellklasse::FinishStretches()
{
    for (const auto& stretch : stretches) largestDelay = stretch->GetMaxDelay(largestDelay);
    for (const auto& stretch : stretches) {
        stretch->CheckSubbasinArea(abfrel[0], abfrel[1], zoneCodes);
        stretch->WriteWQTables(zoneCodes);
    }
}

void abflussmodellklasse::OpenDischargeStatistics()
{
    // The statistics sum into records of their own: the zone table is the
    // unsaturated zone's (or the settings').
    dischargeZones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
    for (int z = 0; z <= zoneCount && zoneRecords != nullptr; ++z) {
        dischargeZones[static_cast<std::size_t>(z)].zoneCode = zoneRecords[z].zoneCode;
        dischargeZones[static_cast<std::size_t>(z)].areaShare = zoneRecords[z].areaShare;
    }
    discharge = std::make_unique<routstatistic>(*log, nullptr, 0, 0, dischargeZones.data(), abfrel[0].data(),
                                                zoneCount, statisticsCode, kDischargePrecision, statisticsFileName,
                                                outputDirectory, outputListLength, outputList,
                                                timeStep < kMinuteColumnBelow);

    SeekSection("[output_interval]", SectionLookup::Required);
    std::string skipped;
    controlFile.ReadLine(skipped);
    controlFile.ReadLine(skipped);
    ReadValue("%d", measure, "measure of the routed discharge (third value of [output_interval]) for ");
    const char* title = measure == 0   ? "routed discharge [mm per subbasin] "
                        : measure == 1 ? "routed discharge [ m3 per sec ] "
                                       : "routed discharge (unknown measure)";
    discharge->WriteHeader(title, moduleName, statisticsRegistry, statisticsRegistryCapacity);
    hasDischargeStatistics = true;
    dischargeStatistics = discharge.get();
}

void abflussmodellklasse::OpenObservedDischarge()
{
    observed = std::make_unique<TimeSeriesTable>();
    int state = TimeSeriesTable::kReadError;
    try {
        state = observed->Open(observedFileName, kObservedBufferBytes);
    } catch (const ModelError&) {
        state = TimeSeriesTable::kReadError;
    }
    const auto readError = [&] { ObservedReadError(); };
    if (state == TimeSeriesTable::kCannotOpen) {
        *log << "INFO: error opening " << observedFileName
             << "\nRouting will be done without comparison to observed discharge data!" << kEndEntry;
        rowsPastEnd = kComparisonOff;
        observedMode = 0;
        observed.reset();
        return;
    }
    if (state == TimeSeriesTable::kReadError || state == TimeSeriesTable::kNotOpened) readError();

    const auto columns = static_cast<int>(observed->ValueColumns());
    for (int& column : observedColumns) {
        if (column > columns) column = 0;
    }
    observedWindow.assign(kWindowRows, std::vector<double>(static_cast<std::size_t>(columns) + 1, 0.0));

    const auto rowDate = [&] {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        observed->GetRowDate(y, mo, d, h, mi);
        observedRowDate = {y < 1000 ? y + 1900 : y, mo, d, h, mi};
    };
    const auto advance = [&] {
        observed->NextRow();
        if (observed->State() == TimeSeriesTable::kReadError) readError();
        return observed->State() != TimeSeriesTable::kPastLastRow;
    };

    // The start row: year, month, day and hour of the start date.
    const ModelDate& start = construction.start;
    *log << "INFO: looking for starting date in " << observedFileName;
    int64_t previousDay = 0;
    for (;;) {
        rowDate();
        if (observedRowDate.year == start.year && observedRowDate.month == start.month &&
            observedRowDate.day == start.day && observedRowDate.hour == start.hour) {
            break;
        }
        if (observedRowDate.day < previousDay) *log << ".";
        previousDay = observedRowDate.day;
        if (!advance()) {
            ++rowsPastEnd;
            break;
        }
    }
    *log << kEndEntry;

    // Rows 10..20: the start row and the ten after it; rows 0..9 as row 10.
    for (int r = kWindowCurrentRow; r < kWindowRows; ++r) {
        if (observed->State() == TimeSeriesTable::kPastLastRow) ++rowsPastEnd;
        std::vector<double>& row = observedWindow[static_cast<std::size_t>(r)];
        for (int c = 1; c <= columns; ++c) row[static_cast<std::size_t>(c)] = observed->GetValue(c - 1);
        rowDate();
        if (observed->State() != TimeSeriesTable::kPastLastRow && advance()) {
            const ModelDate before = observedRowDate;
            rowDate();
            CheckObservedInterval(before);
        }
    }
    for (int r = 0; r < kWindowCurrentRow; ++r) {
        observedWindow[static_cast<std::size_t>(r)] = observedWindow[static_cast<std::size_t>(kWindowCurrentRow)];
    }
}

void abflussmodellklasse::CheckObservedInterval(const ModelDate& before) const
{
    // The window moves one row per routing step and compares row by row:
    // rows of another interval, or a gap, would compare other times.
    const ModelDate& after = observedRowDate;
    const int64_t minutes = (UtcSeconds(after.year, after.month, after.day, after.hour) + 60 * after.minute -
                             UtcSeconds(before.year, before.month, before.day, before.hour) - 60 * before.minute) /
                            60;
    if (minutes == static_cast<int64_t>(timeStep)) return;
    fatal(log, err::kObservedDischarge, "the row of ", RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", after),
          " in ", observedFileName, " lies ", minutes, " minutes after the row of ",
          RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", before), ", the routing time step is ", timeStep,
          " minutes: the observed discharge needs one row per routing step, without gaps");
}

void abflussmodellklasse::ObservedReadError()
{
    fatal(log, err::kObservedDischarge, "error analysing or reading ", observedFileName, " at row ",
          observed->Cursor(),
          " or before \n(e.g. due to wrong formatting or wrong number of columns or start date not found)");
}

void abflussmodellklasse::SetRunoffRecord(SubbasinRunoff& record)
{
    if (!IsActive()) return;
    if (routingOnly) {
        if (record.Tracers() >= tracerCount && record.Subbasins() >= zoneCount) {
            record.Claim(SubbasinRunoff::kTotal, moduleName, log);
            fileRunoff = &record;
        }
        SetRunoffInput(nullptr);
        return;
    }
    SetRunoffInput(record.HasWriter(SubbasinRunoff::kTotal) ? record.Rows(SubbasinRunoff::kTotal) : nullptr);
}

void abflussmodellklasse::SetRunoffInput(double** runoffInput)
{
    if (!IsActive()) return;
    if (!routingOnly || runoffInput != nullptr) {
        runoff = runoffInput;
    } else {
        InitRoutingOnlyMode();
    }
    AllocateInputArrays();
    if (runoff == nullptr) {
        fatal(log, err::kRoutingNoRunoff,
              "No valid discharges for discharge routing!\nYou have to run the model including at least precipitation "
              "interpolation and soil model\nif discharges are wished.");
    }
}

void abflussmodellklasse::AllocateInputArrays()
{
    const auto tracers = static_cast<std::size_t>(tracerCount) + 1;
    const auto positions = static_cast<std::size_t>(zoneCount + counts.inflows) + 1;
    input.assign(tracers, std::vector<double>(positions + static_cast<std::size_t>(counts.abstractions) + 2, 0.0));
    subInput.assign(tracers, std::vector<std::vector<double>>(static_cast<std::size_t>(bounds.subIntervals) + 1,
                                                              std::vector<double>(positions, 0.0)));
    lines.assign(tracers, std::vector<std::vector<double>>(positions));
    savedInput.assign(tracers, std::vector<double>(positions, 0.0));
    decayPerSubInterval.assign(tracers, 1.0);
    for (std::size_t t = 1; t < tracers && t < routedTracers.size(); ++t) {
        decayPerSubInterval[t] = routedTracers[t].decayPerSubInterval;
    }
}

std::string abflussmodellklasse::RoutingOnlyDateText(const char* format, const ModelDate& date) const
{
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<long long>(date.year), static_cast<long long>(date.month),
                  static_cast<long long>(date.day), static_cast<long long>(date.hour),
                  static_cast<long long>(date.minute));
    return text;
}

void abflussmodellklasse::InitRoutingOnlyMode()
{
    const auto tracers = static_cast<std::size_t>(tracerCount) + 1;
    if (fileRunoff != nullptr) {
        runoff = fileRunoff->Rows(SubbasinRunoff::kTotal);
    } else {
        ownRunoff.assign(tracers, std::vector<double>(static_cast<std::size_t>(zoneCount) + 1, 0.0));
        ownRunoffRows.clear();
        for (std::vector<double>& row : ownRunoff) ownRunoffRows.push_back(row.data());
        runoff = ownRunoffRows.data();
    }

    // The name of the unsaturated zone's runoff statistics, by its place.
    ControlFile file;
    if (!file.TryOpen(controlFileName)) {
        fatal(log, err::kControlFileOpen, "error opening ", controlFileName, " (in initialize routingmode)");
    }
    file.SeekSection(log, "[unsatzon_model]", SectionLookup::Required);
    std::string skipped;
    for (int i = 1; i < kQgStatisticsLine; ++i) file.ReadLine(skipped);
    int code = 0;
    std::string rest;
    file.ReadTwoValues(log, "%s%d", routingOnlyFileName, code, "name of the Qgstatfiles in ",
                       modulename::kUnsaturatedZone, rest);
    PrependDirectory(outputDirectory, routingOnlyFileName);
    if (!file.TryClose()) {
        fatal(log, err::kControlFileClose, "control file \"", controlFileName,
              "\" cannot be closed (in initialize routingmode)");
    }

    const std::string& name = routingOnlyFileName;
    routingOnlyTable = std::make_unique<TimeSeriesTable>();
    const int state = routingOnlyTable->Open(name, kRoutingOnlyBufferBytes);
    if (state == TimeSeriesTable::kCannotOpen || state == TimeSeriesTable::kReadError) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyInput, "error opening ", name,
                        "\nseparate routing with -mode:routing can only be done with valid input data as result of a "
                        "former model run (total runoff for each subbasin)!");
    }
    *log << "INFO: looking for starting date in " << name;
    if (routingOnlyTable->ValueColumns() != zoneCount + 1) {
        *log << kEndEntry;
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyColumns, "error: number of expected columns in ", name,
                        " doesn't match the number of subbasins defined in the control file!");
    }

    // The row of the model's start date, from before the first row.
    TimeSeriesTable& table = *routingOnlyTable;
    table.SetRow(-1);
    ModelDate row;
    bool found = false;
    int64_t previousDay = 0;
    for (;;) {
        table.NextRow();
        if (table.State() == TimeSeriesTable::kPastLastRow) {
            ++routingOnlyPastEnd;
            break;
        }
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        table.GetRowDate(y, mo, d, h, mi);
        row = {y < 1000 ? y + 1900 : y, mo, d, h, mi};
        if (row.day < previousDay) *log << ".";
        previousDay = row.day;
        if (row == ModelDate{startDate.year, startDate.month, startDate.day, startDate.hour, startDate.minute}) {
            found = true;
            break;
        }
    }
    *log << kEndEntry;
    if (!found) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyStart, "error looking for start date ",
                        RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", startDate),
                        " (run into error at actual position: ",
                        RoutingOnlyDateText("%02lld-%02lld-%02lld %02lld:%02lld", row), ") in ", name);
    }
    TakeRoutingOnlyRow(false);
}

void abflussmodellklasse::TakeRoutingOnlyRow(bool follows)
{
    const TimeSeriesTable& table = *routingOnlyTable;
    const std::string& name = routingOnlyFileName;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    table.GetRowDate(y, mo, d, h, mi);
    if (y < 1000) y += 1900;
    const ModelDate row{y, mo, d, h, mi};
    const std::string rowText = RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", row);
    // Each row is routed as the step of its date: a row out of order, twice
    // or missing would route the runoff at the wrong time.
    const int64_t seconds = UtcSeconds(y, mo, d, h) + 60 * static_cast<int64_t>(mi);
    const int64_t step = 60 * static_cast<int64_t>(construction.soilTimeStep);
    if (follows && seconds - routingOnlyRowSeconds != step) {
        fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyRowDate, "the row of ", rowText, " in ", name,
                        " follows the row of ",
                        RoutingOnlyDateText("%04lld-%02lld-%02lld %02lld:%02lld", routingOnlyRowDate),
                        " instead of lying one model time step of ", construction.soilTimeStep,
                        " minutes after it (-mode:routing routes the rows as consecutive steps)");
    }
    routingOnlyRowDate = row;
    routingOnlyRowSeconds = seconds;
    for (int i = 1; i <= zoneCount; ++i) {
        const double value = table.GetValue(i - 1);
        if (!std::isfinite(value)) {
            fatalWithPrefix(*log, "ERROR: ", err::kRoutingOnlyValue, "the row of ", rowText, " in ", name,
                            " holds the runoff ", value, " in value column ", i,
                            "); -mode:routing routes finite values only");
        }
        runoff[0][i] = value;
    }
}

void abflussmodellklasse::ReadRoutingOnlyRow()
{
    if (!routingOnlyTable) return;
    routingOnlyTable->NextRow();
    if (routingOnlyTable->State() == TimeSeriesTable::kPastLastRow) {
        ++routingOnlyPastEnd;
        return;
    }
    // After the end of the run the next row is never routed.
    if (routingOnlyEnded) return;
    TakeRoutingOnlyRow(true);
}

bool abflussmodellklasse::RoutingOnlyEndReached()
{
    routingOnlyEnded = RoutingOnlyEndTest();
    return routingOnlyEnded;
}

bool abflussmodellklasse::RoutingOnlyEndTest() const
{
    if (!routingOnlyTable) return true;
    const TimeSeriesTable& table = *routingOnlyTable;
    if (table.State() > TimeSeriesTable::kMoreRows && table.Cursor() >= table.RowsInBuffer() - 1) return true;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    table.GetRowDate(y, mo, d, h, mi);
    return ModelDate{y, mo, d, h, mi} == ModelDate{endDate.year, endDate.month, endDate.day, endDate.hour,
                                                    endDate.minute};
}

void abflussmodellklasse::CopyInputToSubIntervals()
{
    const auto positions = static_cast<std::size_t>(zoneCount + counts.inflows);
    for (std::size_t t = 0; t < input.size(); ++t) {
        for (int s = 1; s <= bounds.subIntervals; ++s) {
            std::copy(input[t].begin() + 1, input[t].begin() + static_cast<std::ptrdiff_t>(positions) + 1,
                      subInput[t][static_cast<std::size_t>(s)].begin() + 1);
        }
    }
}

void abflussmodellklasse::CheckInternalInflows()
{
    *log << "checking connection of internal inflows and abstractions" << kEndEntry;
    const char* head = "\n ---> Error in connecting internal abstractions with internal inflows:\n";
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        const routingclass& stretch = *stretches[s];
        for (int i = 1; i <= stretch.InflowCount(); ++i) {
            const routingclass::InflowRecord& inflow = stretch.GetInflow(i);
            if (inflow.mode != InflowMode::Internal) continue;
            int connected = 0;
            for (std::size_t j = 0; j < stretches.size(); ++j) {
                routingclass& other = *stretches[j];
                for (int a = 1; a <= other.AbstractionCount(); ++a) {
                    AL_class& abstraction = other.GetAbstraction(a);
                    if (!abstraction.IsInternal() || abstraction.Code() != inflow.code) continue;
                    if (connected > 0) {
                        fatal(log, err::kAbstractionPairedTwice, head, "in routing description ", j + 1, " for TG ",
                              other.Code(), ":\nInflow ", inflow.code,
                              " is already connected to an internal abstraction.\nEach abstaction (AL-element) must "
                              "be conencted to exactly one internal inflow(ZL-element)\n");
                    }
                    if (j == s) {
                        fatal(log, err::kAbstractionSameStretch, head, "Abstraction AL ", abstraction.Code(),
                              " from routing description ", j + 1, " and inflow ZL ", inflow.code,
                              " are both defined for the same routing-subbasin TG ", other.Code(),
                              ".\nthis is not allowed\n");
                    }
                    abstraction.ConnectInternalInflow(stretch.Position(), stretch.FirstTributaryPosition(),
                                                      stretch.Area(), stretch.AreaFactor());
                    ++connected;
                }
            }
            if (connected == 0) {
                fatal(log, err::kInflowWithoutAbstraction, head, "in routing description ", s + 1, " for TG ",
                      stretch.Code(), ":\nInternal Inflow ZL ", inflow.code,
                      " has no conenction to an internal abstraction.\nthis is not allowed\n");
            }
        }
    }
    for (std::size_t j = 0; j < stretches.size(); ++j) {
        const routingclass& stretch = *stretches[j];
        for (int a = 1; a <= stretch.AbstractionCount(); ++a) {
            const AL_class& abstraction = stretch.GetAbstraction(a);
            if (!abstraction.IsInternal() || abstraction.InflowPosition() > 0) continue;
            fatal(log, err::kAbstractionWithoutInflow, head, "in routing description ", j + 1, " for TG ",
                  stretch.Code(), ":\nInternal abstraction AL ", abstraction.Code(),
                  " is not connected to any internal inflow.\n");
        }
    }
}

void abflussmodellklasse::InitRouting()
{
    if (!IsActive() || input.empty()) return;
    const int n = zoneCount;
    const auto tracers = input.size();

    // The start runoff, divided among the routing steps as a step does.
    for (std::size_t t = 0; t < tracers; ++t) {
        const double divisor = t == 0 && callsPerModelStep > 0.0 ? callsPerModelStep : 1.0;
        for (int i = 1; i <= n; ++i) input[t][static_cast<std::size_t>(i)] = runoff[t][i] / divisor;
        for (int i = n + 1; i <= n + counts.inflows; ++i) input[t][static_cast<std::size_t>(i)] = 0.0;
    }
    RoutingFlows flows;
    flows.input = &input;
    flows.subInput = &subInput;
    flows.lines = &lines;
    flows.cells = abfrel[0].data();
    flows.factors = abfrel[1].data();
    flows.positionOf = zoneCodes;
    flows.connectionFlags = &connectionFlags;
    flows.decayPerSubInterval = &decayPerSubInterval;
    flows.observedRow = observed ? &observedWindow[static_cast<std::size_t>(kWindowCurrentRow)] : nullptr;
    flows.observedColumns = &observedColumns;
    flows.maxIrrigFromReservoirs = &maxIrrigFromReservoirs;
    for (const auto& stretch : stretches) stretch->AllocFlowArrays(flows);
    HandIrrigationExchange();
    CopyInputToSubIntervals();
    CheckInternalInflows();
    for (const auto& stretch : stretches) stretch->InitChannelStorages();

    // Passes over the longest travel time at the smallest flow.
    int travelHours = 0;
    for (const auto& stretch : stretches) travelHours += stretch->FirstRowTravelHours();
    if (initialStateFlag != 0) return;
    initializationPasses = std::max(1, static_cast<int>(std::ceil(travelHours / timeStep * 60.0)));
    *log << "routing the initialization discharges (" << initializationPasses << " times)";
    const auto positions = static_cast<std::size_t>(n + counts.inflows) + 1;
    for (int pass = 0; pass < initializationPasses; ++pass) {
        *log << ".";
        for (std::size_t t = 0; t < tracers; ++t) {
            std::copy(input[t].begin(), input[t].begin() + static_cast<std::ptrdiff_t>(positions),
                      savedInput[t].begin());
        }
        CopyInputToSubIntervals();
        for (const auto& stretch : stretches) {
            stretch->RouteStep(0, static_cast<int>(startDate.month), static_cast<int>(startDate.day),
                               static_cast<int>(startDate.hour), 0, 0, 1);
        }
        for (std::size_t t = 0; t < tracers; ++t) {
            std::copy(savedInput[t].begin() + 1, savedInput[t].begin() + n + 1, input[t].begin() + 1);
        }
    }
    *log << kEndEntry;
}

void abflussmodellklasse::RunTimeStep(int minute, int hour, int64_t day, int64_t month, int64_t year,
                                      int subInterval, int subIntervalCount)
{
    if (!IsActive()) return;
    // The lake input of the model step on the lake cells.
    if (lakeSwitch != 0 && lakeInputIndex > 0 && lakeCodesIndex > 0 && precOnLakesIndex > 0) {
        CopyMaskedCells(lakeInputIndex, lakeCodesIndex, 0, (*gridTable)[precOnLakesIndex].data);
    }
    if (input.empty()) return;
    if (routingOnly) {
        if (day != dayLineDay) {
            char text[64];
            std::snprintf(text, sizeof text, "routing only for day %.04lld-%.02lld-%.02lld",
                          static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day));
            dayLine = text;
            dayLineDay = day;
        }
    } else {
        dayLine.clear();
    }
    LogTimeStep(minute, hour, day, month, year, std::nullopt, dayLine);

    // The step's runoff: the water shared among the routing steps of the
    // model step, the concentrations as they are.
    for (std::size_t t = 0; t < input.size(); ++t) {
        const double divisor = t == 0 && callsPerModelStep > 0.0 ? callsPerModelStep : 1.0;
        for (int i = 1; i <= zoneCount; ++i) input[t][static_cast<std::size_t>(i)] = runoff[t][i] / divisor;
    }
    PrepareIrrigationDemand(month, subIntervalCount);
    for (const auto& stretch : stretches) {
        stretch->ReadInflowValues(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), hour, minute);
    }
    CopyInputToSubIntervals();
    for (const auto& stretch : stretches) {
        stretch->RouteStep(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), hour, minute,
                           subInterval, subIntervalCount);
        if (subInterval + 1 == subIntervalCount) stretch->UpdateRiverflowTable();
    }
    PassIrrigationDownstream(month);
    CompareObservedDischarge(year, month, day, hour);
    WriteStatistics(year, month, day, hour, minute);
}

void abflussmodellklasse::WriteStatistics(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    if (discharge) {
        discharge->NewRow();
        const double basin = abfrel[0][0];
        for (int i = 1; i <= zoneCount; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            double value = input[0][ii];
            if (measure == 1) value = value * basin * abfrel[0][ii] * kMmKm2PerMinuteToM3s / timeStep / abfrel[1][ii];
            ZoneRecord& record = dischargeZones[ii];
            record.weightCount += 1.0;
            record.weightedAreaSum += 1.0;
            record.weightedValueSum += value;
        }
        discharge->CompleteRouteRow(year, month, day, hour, minute);
    }
    for (std::size_t t = 1; t < routedTracers.size() && t < input.size(); ++t) {
        RoutedTracer& tracer = routedTracers[t];
        if (!tracer.statistic) continue;
        tracer.statistic->NewRow();
        for (int i = 1; i <= zoneCount; ++i) {
            const auto ii = static_cast<std::size_t>(i);
            ZoneRecord& record = tracer.zones[ii];
            record.weightCount += 1.0;
            record.weightedAreaSum += 1.0;
            record.weightedValueSum += input[t][ii];
        }
        tracer.statistic->CompleteRow(year, month, day, hour, minute, 1);
    }
}

void abflussmodellklasse::FlushOutputs()
{
    if (!IsActive()) return;
    if (discharge) discharge->Flush();
    for (RoutedTracer& tracer : routedTracers) {
        if (tracer.statistic) tracer.statistic->Flush();
    }
    for (const auto& stretch : stretches) stretch->FlushReservoirs();
    for (const auto& stretch : stretches) stretch->FlushOutputFiles();
}

void abflussmodellklasse::SetSurfaceWaterTable(ZoneRecord* table)
{
    if (!IsActive()) return;
    surfaceWater = table;
    HandIrrigationExchange();
}

void abflussmodellklasse::SetRiverflowTable(RiverExchangeRecord* records)
{
    if (!IsActive()) return;
    riverflowTable = records;
    for (std::size_t k = 0; k < stretches.size(); ++k) stretches[k]->SetRiverflowTable(records, static_cast<int>(k) + 1);
}

void abflussmodellklasse::HandIrrigationExchange()
{
    irrigationDemand.assign(static_cast<std::size_t>(zoneCount) + 1, 0.0);
    IrrigationExchange exchange;
    exchange.surfaceWater = surfaceWater;
    exchange.demand = irrigationDemand.data();
    exchange.maxIrrig = &maxIrrig;
    exchange.maxIrrigFromReservoirs = &maxIrrigFromReservoirs;
    for (const auto& stretch : stretches) stretch->SetIrrigationExchange(exchange);
}

void abflussmodellklasse::PrepareIrrigationDemand(int64_t month, int stepsPerModelStep)
{
    if (surfaceWater == nullptr || month <= 0) return;
    // Irrigation's amounts are per model step; each routing step takes its
    // part of the river demand, what reservoirs cover left out.
    const double steps = std::max(stepsPerModelStep, 1);
    for (int i = 1; i <= zoneCount; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        for (std::vector<double>& tracer : maxIrrig) tracer[ii] = 0.0;
        const ZoneRecord& record = surfaceWater[i];
        const double demand = record.weightedAreaSum > 0.0 ? record.weightedValueSum / record.weightedAreaSum : 0.0;
        irrigationDemand[ii] = std::max(0.0, demand - maxIrrigFromReservoirs[0][ii]) / steps;
    }
}

void abflussmodellklasse::PassIrrigationDownstream(int64_t month)
{
    if (surfaceWater == nullptr || month <= 0) return;
    const std::vector<int>& order = routingTarget[0];
    const std::vector<int>& target = routingTarget[1];
    for (int index = 1; index <= zoneCount && static_cast<std::size_t>(index) < order.size(); ++index) {
        const int t = order[static_cast<std::size_t>(index)];
        if (t <= 0) continue;
        const double surplus =
            routingTarget[2][static_cast<std::size_t>(t)] > 0 ? irrigationDemand[static_cast<std::size_t>(t)] : 0.0;
        const double share = surfaceWater[t].areaShare;
        // A chain is at most n links long: the network has no cycles.
        int links = 0;
        for (int v = target[static_cast<std::size_t>(t)]; v > 0 && links < zoneCount;
             v = target[static_cast<std::size_t>(v)], ++links) {
            const double below = surfaceWater[v].areaShare;
            if (below > 0.0) maxIrrig[0][static_cast<std::size_t>(v)] += std::max(0.0, surplus) * share / below;
        }
    }
}

double** abflussmodellklasse::GetMaxIrrig() { return IsActive() ? maxIrrigRows.data() : nullptr; }

double** abflussmodellklasse::GetMaxIrrigFromReservoirs()
{
    return IsActive() ? maxIrrigFromReservoirsRows.data() : nullptr;
}

int** abflussmodellklasse::GetRoutingTarget() { return IsActive() ? routingTargetRows.data() : nullptr; }

double* abflussmodellklasse::GetAbfrel() { return IsActive() ? abfrel[0].data() : nullptr; }

void abflussmodellklasse::DeleteModule()
{
    if (IsActive() && IsInitialized() != 0) WriteStorageContent();
    FreeTracers();
    if (IsInitialized() != 0) WriteFitBlocks();
    observed.reset();
    if (discharge) discharge->Release();
    for (const auto& stretch : stretches) stretch->DeleteModule();
    subInput.clear();
    input.clear();
    lines.clear();
    savedInput.clear();
    connectionFlags.clear();
    if (precOnLakesIndex > 0) {
        FreeGrid(precOnLakesIndex);
        FreeMatrix(ownedGrids[static_cast<std::size_t>(precOnLakesIndex)]);
        precOnLakesIndex = 0;
    }
    RoutingContract::DeleteModule();
}

void abflussmodellklasse::GetRoutingOnlyDate(int64_t& minute, int64_t& hour, int64_t& day, int64_t& month,
                                             int64_t& year)
{
    minute = hour = day = month = year = kNoDate;
    if (!routingOnlyTable) return;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    routingOnlyTable->GetRowDate(y, mo, d, h, mi);
    year = y;
    month = mo;
    day = d;
    hour = h;
    minute = mi;
}
