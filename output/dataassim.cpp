#include "output/dataassim.h"

#include <cstdlib>
#include <string_view>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "output/rule_text.h"

namespace {

constexpr const char* kSourceName = "dataassim";
constexpr const char* kHead = "\n---------------------- error in data assimilation model ------------------- \n";
constexpr const char* kTail = "\n-----------------------------------------------------------------------\n";
constexpr const char* kGlacierHint =
    "\nset \"weighing-by-glacierized-fraction\" to false when glacier model is inactive ";

// Fixed columns of a "bafu" line: the date fields, and the value from
// position 39 on.
constexpr std::size_t kBafuDateChars = 33;
constexpr std::size_t kBafuValueStart = 39;
constexpr std::size_t kBafuValueChars = 10;

// The part of `line` at [first, first + length), shortened where the line
// ends, read as a decimal integer as far as it holds digits (0 when none).
int64_t BafuField(const std::string& line, std::size_t first, std::size_t length)
{
    if (first >= line.size()) return 0;
    const std::string field = line.substr(first, length);
    return std::strtoll(field.c_str(), nullptr, 10);
}

// The options block of a rule's content, empty when it has none.
bool OptionsOf(const std::string& content, std::string& options)
{
    const std::size_t at = content.find("options");
    if (at == std::string::npos) return false;
    std::string rest = content.substr(at);
    options = SplitBraces(rest);
    return true;
}

// Reads every rule text failure that carries no code of its own as 1299.
template <typename Make>
auto RuleOrCode(Make&& make) -> decltype(make())
{
    try {
        return make();
    } catch (const ModelError&) {
        throw;
    } catch (...) {
        throw ModelError{err::kAssimilationRule};
    }
}

void WarnSkipped(DiagStream* log, int count, const std::string& file, const ModelDate& first, const ModelDate& last)
{
    if (log == nullptr) return;
    *log << "WARNING: data assimilation: " << count << " entries of " << file << " from " << MessageDateText(first)
         << " to " << MessageDateText(last) << " match no model step and were skipped" << kEndEntry;
}


// Brings a rule's next entry up to the step at time t: the entries before
// it are read past with one WARNING for the run of them. True when the next
// entry is the step's; `has` turns false at the end of the file.
template <typename ReadNext>
bool CatchUpWithStep(AssimilationEntry& next, bool& has, int64_t t, DiagStream* log, const std::string& file,
                     ReadNext readNext)
{
    if (!has || t < next.time) return false;
    if (t > next.time) {
        const ModelDate first = next.date;
        ModelDate last = first;
        int skipped = 0;
        while (has && next.time < t) {
            last = next.date;
            ++skipped;
            has = readNext();
        }
        if (!has) return false;
        WarnSkipped(log, skipped, file, first, last);
    }
    return next.time == t;
}

}  // namespace

int AssimilationHourShift(int intervalMinutes, double minToIntEnd)
{
    return static_cast<int>((intervalMinutes - minToIntEnd) / 60.0);
}

int64_t AssimilationTime(int64_t year, int64_t month, int64_t day, int64_t hour, int shift)
{
    return UtcSeconds(year, month, day, hour - shift);
}

void SplitSnowCell(SnowCell& cell, double total, double liquidPercent, bool weighing)
{
    const auto split = [&](double& liquid, double& solid) {
        if (solid > 0.0) {
            const double share = liquid / (solid + liquid);
            liquid = share * total;
            solid = (1.0 - share) * total;
        } else {
            liquid = liquidPercent / 100.0 * total;
            solid = (100.0 - liquidPercent) / 100.0 * total;
        }
    };
    split(cell.liquid, cell.solid);
    if (!weighing) return;
    split(cell.liquidOnGlacier, cell.solidOnGlacier);
    cell.totalOnGlacier = total;
    if (cell.glacierFraction >= 1.0) {
        cell.liquid = 0.0;
        cell.solid = 0.0;
    }
    if (cell.glacierFraction <= 0.0) {
        cell.liquidOnGlacier = 0.0;
        cell.solidOnGlacier = 0.0;
        cell.totalOnGlacier = 0.0;
    }
}

// ---- grid rule

GridAssimilationRule::GridAssimilationRule(modelobject& module, const AssimilationSetting& setting,
                                           const std::string& ruleText)
    : module_(module), setting_(setting)
{
    std::string text = ruleText;
    const std::string content = SplitBraces(text);
    GetStringValue(content, "grid-ID", gridName_);
    target_ = RequireGrid(gridName_, err::kAssimilationGrid, "", &gridIndex_);
    GetStringValue(content, "listfilename", listName_);

    std::string options;
    if (OptionsOf(content, options)) {
        std::string splitWord = "false";
        std::string weighingWord = "false";
        GetStringValue(options, "split-into-liquid-and-solid", splitWord);
        GetStringValue(options, "weighing-by-glacierized-fraction", weighingWord);
        split_ = splitWord == "true";
        weighing_ = weighingWord == "true";
        if (split_) {
            GetDoubleValue(options, "default-liquid-percentage", liquidPercent_);
            liquid_ = RequireGrid(gridname::kSnowstorageLiquid, err::kAssimilationLiquidGrid, "");
            solid_ = RequireGrid(gridname::kSnowstorageSolid, err::kAssimilationSolidGrid, "");
        }
        if (weighing_) {
            totalOnGlacier_ =
                RequireGrid(gridname::kTotalSnowStorageOnGlacier, err::kAssimilationGlacierGrid, kGlacierHint);
            solidOnGlacier_ =
                RequireGrid(gridname::kSolidSnowStorageOnGlacier, err::kAssimilationGlacierSolid, kGlacierHint);
            liquidOnGlacier_ =
                RequireGrid(gridname::kLiquidSnowStorageOnGlacier, err::kAssimilationGlacierLiquid, kGlacierHint);
            glacierized_ = RequireGrid(gridname::kGlacierizedCells, err::kAssimilationGlacierGrid, kGlacierHint);
        }
    }

    list_.open(listName_);
    if (!list_) {
        fatal(setting_.log, err::kAssimilationListFile, kHead, "error opening input list file ", listName_,
              " for grid-type data assimilation in entity ", gridName_, kTail);
    }
    // A title line, then four header records of four words and a value.
    std::string word;
    std::getline(list_, word);
    for (int i = 0; i < 20; ++i) list_ >> word;
    hasEntry_ = ReadEntry();
    while (hasEntry_ && next_.time < setting_.startTime) hasEntry_ = ReadEntry();
}

double** GridAssimilationRule::RequireGrid(const std::string& name, int code, const char* hint, int* found)
{
    const int index = module_.FindGrid(name, false);
    if (found != nullptr) *found = index;
    if (index == 0) {
        fatal(setting_.log, code, kHead, "entity ", name, " not available as grid in the actual model configuration",
              hint, kTail);
    }
    return (*module_.GetGridTable())[index].data;
}

bool GridAssimilationRule::ReadEntry()
{
    ModelDate& d = next_.date;
    if (!(list_ >> d.year >> d.month >> d.day >> d.hour >> gridFile_)) return false;
    d.minute = 0;
    next_.time = AssimilationTime(d.year, d.month, d.day, d.hour, setting_.hourShift);
    return true;
}

void GridAssimilationRule::Assimilate(const ModelDate& date)
{
    const int64_t t = AssimilationTime(date.year, date.month, date.day, date.hour, setting_.hourShift);
    if (!CatchUpWithStep(next_, hasEntry_, t, setting_.log, listName_, [this] { return ReadEntry(); })) return;
    const GridEntry& entry = (*module_.GetGridTable())[gridIndex_];
    module_.ReadGridInto(gridFile_, target_, {.fillMode = entry.fillCode, .defaultValue = entry.defaultValue});
    if (split_) Split();
    hasEntry_ = ReadEntry();
}

void GridAssimilationRule::Split() const
{
    const int lastRow = setting_.lastRow > 0 ? setting_.lastRow : module_.GetNrows();
    const RowExtent allColumns{1, module_.GetNcols()};
    for (int r = setting_.firstRow; r <= lastRow; ++r) {
        const RowExtent& extent = setting_.rowExtents != nullptr ? setting_.rowExtents[r] : allColumns;
        for (int c = extent.firstColumn; c <= extent.lastColumn; ++c) {
            if (setting_.zones != nullptr && setting_.zones[r][c] == setting_.nodata) continue;
            SnowCell cell;
            cell.liquid = liquid_[r][c];
            cell.solid = solid_[r][c];
            if (weighing_) {
                cell.liquidOnGlacier = liquidOnGlacier_[r][c];
                cell.solidOnGlacier = solidOnGlacier_[r][c];
                cell.glacierFraction = glacierized_[r][c];
            }
            SplitSnowCell(cell, target_[r][c], liquidPercent_, weighing_);
            liquid_[r][c] = cell.liquid;
            solid_[r][c] = cell.solid;
            if (weighing_) {
                liquidOnGlacier_[r][c] = cell.liquidOnGlacier;
                solidOnGlacier_[r][c] = cell.solidOnGlacier;
                totalOnGlacier_[r][c] = cell.totalOnGlacier;
            }
        }
    }
}

// ---- reservoir rule

ReservoirAssimilationRule::ReservoirAssimilationRule(const AssimilationSetting& setting, const std::string& ruleText,
                                                     ReservoirList& reservoirs)
    : setting_(setting)
{
    std::string text = ruleText;
    const std::string content = SplitBraces(text);
    GetIntValue(content, "lake-ID", code_);
    for (ReservoirContract* reservoir : reservoirs) {
        if (reservoir != nullptr && reservoir->Code() == code_) {
            reservoir_ = reservoir;
            break;
        }
    }
    if (reservoir_ == nullptr) {
        fatal(setting_.log, err::kAssimilationReservoir, kHead, "reservoir ", code_,
              " as defined for data assimilation not found in the actual model configuration", kTail);
    }
    // Without a table an observed level would give the volume 0.
    if (!reservoir_->HasLevelVolumeTable()) {
        fatal(setting_.log, err::kAssimilationReservoir, kHead, "reservoir ", code_,
              " has no water-level/volume table; reservoir-type data assimilation needs a lake", kTail);
    }
    GetDoubleValue(content, "AverageWaterTable", averageWaterTable_);
    GetStringValue(content, "listfilename", fileName_);

    std::string options;
    if (OptionsOf(content, options)) {
        std::string format = "orvan";
        GetStringValue(options, "format", format);
        bafu_ = format.find("bafu") != std::string::npos;
        if (!bafu_ && format.find("orvan") == std::string::npos) {
            fatal(setting_.log, err::kAssimilationReservoir, kHead, "for reservoir ", code_, ": format ", format,
                  "not defined ", kTail);
        }
        GetIntValue(options, "skiprows", skipRows_);
    }

    file_.open(fileName_);
    if (!file_) {
        fatal(setting_.log, err::kAssimilationListFile, kHead, "error opening input list file ", fileName_,
              " for reservoir-type data assimilation for reservoir ", code_, kTail);
    }
    SkipToStart();
}

bool ReservoirAssimilationRule::ParseBafuLine(const std::string& line)
{
    if (line.size() < kBafuDateChars) return false;
    ModelDate& d = next_.date;
    d.year = BafuField(line, 22, 4);
    d.month = BafuField(line, 27, 2);
    d.day = BafuField(line, 30, 2);
    d.hour = BafuField(line, 33, 2);
    d.minute = 0;
    // A line without the value field counts as a missing observation.
    value_ = line.size() > kBafuValueStart
                 ? std::strtod(line.substr(kBafuValueStart, kBafuValueChars).c_str(), nullptr)
                 : setting_.nodata;
    next_.time = AssimilationTime(d.year, d.month, d.day, d.hour, setting_.hourShift);
    return true;
}

bool ReservoirAssimilationRule::ReadObservation()
{
    if (bafu_) {
        std::string line;
        if (!std::getline(file_, line)) return false;
        return ParseBafuLine(line);
    }
    ModelDate& d = next_.date;
    if (!(file_ >> d.year >> d.month >> d.day >> d.hour >> value_)) return false;
    d.minute = 0;
    next_.time = AssimilationTime(d.year, d.month, d.day, d.hour, setting_.hourShift);
    return true;
}

void ReservoirAssimilationRule::SkipToStart()
{
    std::string line;
    if (bafu_) {
        for (int i = 0; i < 3; ++i) std::getline(file_, line);
    } else {
        // A title line, three records of four words and a number, one of
        // four words and the station name.
        std::getline(file_, line);
        for (int i = 0; i < 20; ++i) file_ >> line;
    }
    int64_t month = 0;
    bool dotted = false;
    const auto progress = [&] {
        if (next_.date.month != month && setting_.log != nullptr) {
            *setting_.log << ".";
            dotted = true;
            month = next_.date.month;
        }
    };
    hasObservation_ = ReadObservation();
    // A "bafu" file must reach the start with lines long enough for their
    // dates.
    if (bafu_ && !hasObservation_) throw ModelError{err::kAssimilationRule};
    if (hasObservation_) progress();
    while (hasObservation_ && next_.time < setting_.startTime) {
        hasObservation_ = ReadObservation();
        if (bafu_ && !hasObservation_) throw ModelError{err::kAssimilationRule};
        if (hasObservation_) progress();
    }
    if (dotted) *setting_.log << kEndEntry;
}

void ReservoirAssimilationRule::Assimilate(const ModelDate& date)
{
    const int64_t t = AssimilationTime(date.year, date.month, date.day, date.hour, setting_.hourShift);
    if (!CatchUpWithStep(next_, hasObservation_, t, setting_.log, fileName_, [this] { return ReadObservation(); })) {
        return;
    }
    if (value_ > setting_.nodata) {
        const double volume = reservoir_->VolumeFromLevel(value_);
        reservoir_->SetLakeVolume(volume);
        reservoir_->SetStoredVolumeAndLevel(volume, value_);
    }
    // An "orvan" observation was read value by value: the first skip only
    // ends its line.
    std::string line;
    for (int i = 0; i < skipRows_; ++i) std::getline(file_, line);
    hasObservation_ = ReadObservation();
}

// ---- module

data_assimilation::data_assimilation(const ModelSettings& common, const std::string& moduleName,
                                     const ModelDate& start, ReservoirList& reservoirs,
                                     routstatistic* /*dischargeStatistics*/, int subSteps)
    : DataAssimilationContract(common.log, common.statisticsRegistry, common.statisticsRegistryCapacity, moduleName,
                               common, subSteps, false)
{
    if (common.routingOnly && moduleSwitch != 0) {
        // Routing-only mode assimilates nothing; the section stays unread.
        CloseControlFile();
        moduleSwitch = 0;
    }
    if (moduleSwitch == 0) return;
    if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;

    SeekSection("[" + moduleName + "]", SectionLookup::Required);
    int switchValue = 0;
    double interval = 0.0;
    ReadValue("%d", switchValue, "flow control parameter");
    ReadValue("%lf", interval, "time interval");
    ReadValue("%d", ruleCount_, "number of data-assimilation rules ");

    AssimilationSetting setting;
    setting.log = log;
    setting.nodata = nodata;
    setting.hourShift = AssimilationHourShift(static_cast<int>(timeStep), minToIntEnd);
    setting.startTime = AssimilationTime(start.year, start.month, start.day, start.hour, setting.hourShift);
    setting.firstRow = firstRow;
    setting.lastRow = lastRow > 0 ? lastRow : nrows;
    setting.rowExtents = rowExtents;
    setting.zones = zoneGrid;

    for (int i = 1; i <= ruleCount_; ++i) {
        // The end of the control file inside a block is no rule failure.
        const std::string block = ReadBraceBlock(controlFile);
        const std::string_view head(block);
        if (head.starts_with("grid")) {
            rules_.push_back(RuleOrCode([&] { return std::make_unique<GridAssimilationRule>(*this, setting, block); }));
        } else if (head.starts_with("reservoir")) {
            RequireGrid(gridname::kPondingStorage);
            RequireGrid(gridname::kLakeCodes);
            rules_.push_back(
                RuleOrCode([&] { return std::make_unique<ReservoirAssimilationRule>(setting, block, reservoirs); }));
        }
    }
    CloseControlFile();
}

void data_assimilation::DoTimeStep(const ModelDate& date)
{
    if (moduleSwitch == 0) return;
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    for (const auto& rule : rules_) {
        if (!rule->IsReservoirRule()) rule->Assimilate(date);
    }
    for (const auto& rule : rules_) {
        if (rule->IsReservoirRule()) rule->Assimilate(date);
    }
}

void data_assimilation::InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                                    int capacity)
{
    error = 0;
    if (moduleSwitch == 0) return;
    DataAssimilationContract::InitTracers(error, count, tracers, registry, capacity);
    if (error != 0) throw ModelError{error};
}

void data_assimilation::FreeTracers()
{
    if (moduleSwitch != 0) DataAssimilationContract::FreeTracers();
}

void data_assimilation::DeleteModule()
{
    rules_.clear();
    DataAssimilationContract::DeleteModule();
}
