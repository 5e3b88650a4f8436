/*
 * Overwrites model state with observations while the model runs: a grid rule reads an observed
 * grid over a state grid, a reservoir rule turns an observed lake level into a volume. The
 * module's constructor reads the rules from the control file; their constructors open the lists
 * and move to the first entry not before the start. From then on a rule holds one entry read
 * ahead, which CatchUpWithStep compares with the step's time and Assimilate replaces once it is
 * used. Steps and entries pass through the same hour shift, so their times compare directly. With
 * a water account set, grid rules also book the water they add or remove.
 */
#include "output/dataassim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "frame/checked_read.h"
#include "frame/error_codes.h"
#include "frame/level_volume_table.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"
#include "frame/string_helpers.h"
#include "gridio/netcdf_grids.h"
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
// Positions count from 0, so the value field covers 39 to 48. A line longer than 39 characters has
// at least one character of it, and a shorter field is read as far as it goes.
constexpr std::size_t kBafuValueStart = 39;
constexpr std::size_t kBafuValueChars = 10;

// The part of `line` at [first, first + length), shortened where the line
// ends, read as a decimal integer as far as it holds digits (0 when none).
int64_t BafuField(const std::string& line, std::size_t first, std::size_t length)
{
    // substr throws when the start lies beyond the end of the string, so a short line has to leave
    // here; it then reads as 0.
    if (first >= line.size()) return 0;
    const std::string field = line.substr(first, length);
    // strtoll skips leading blanks and stops at the first character that is no digit: " 7" gives
    // 7, "1x" gives 1 and blanks alone give 0.
    return std::strtoll(field.c_str(), nullptr, 10);
}

// [m] The largest magnitude an observed lake level may have: beyond it the
// value is no level of any lake.
constexpr double kLargestLevel = 100000.0;

// The number the whole of `text` (blanks around it allowed) reads as; none
// when it holds anything else or nothing.
std::optional<double> WholeNumber(const std::string& text)
{
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::string_view all(text);
    const size_t first = all.find_first_not_of(kBlanks);
    // Empty or blank text leaves here, because the trimming below needs at least one character
    // that is no blank. With "  12 " first is 2 and last is 3, so the two characters "12" go on to
    // the parser.
    if (first == std::string_view::npos) return std::nullopt;
    const size_t last = all.find_last_not_of(kBlanks);
    double value = 0.0;
    if (!ParseNumberText(all.substr(first, last - first + 1), value)) return std::nullopt;
    return value;
}

// The 1-based line of `file` that holds the character at `position`.
long LineAt(const std::string& file, std::streamoff position)
{
    // A stream of its own leaves the read position of the rule's file alone, and binary mode
    // counts the bytes untranslated. The scan starts at the top of the file, so it suits messages
    // rather than regular reading. A negative position, as tellg gives on failure, skips the loop
    // and returns 1.
    std::ifstream in(file, std::ios::binary);
    long line = 1;
    for (std::streamoff i = 0; i < position; ++i) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) break;
        if (c == '\n') ++line;
    }
    return line;
}

// The options block of a rule's content, empty when it has none.
bool OptionsOf(const std::string& content, std::string& options)
{
    // The first "options" anywhere in the content counts. The braces are split on a copy from that
    // word on, so the caller can go on reading its other keys from content. On false the output
    // string is left as it was.
    const std::size_t at = content.find("options");
    if (at == std::string::npos) return false;
    std::string rest = content.substr(at);
    options = SplitBraces(rest);
    return true;
}

// Reads every rule text failure that carries no code of its own as 1299,
// naming the rule (its number and kind), the control file and what is
// missing; a number beyond the range of a double is named as it stands.
template <typename Make>
auto RuleOrCode(DiagStream* log, int rule, const char* kind, const std::string& file, Make&& make) -> decltype(make())
{
    // The order of the handlers matters. A ModelError already carries its code and goes through
    // unchanged, and a range error goes out with its own text instead of the rule prefix. Whatever
    // else is thrown ends as the rule error, so a failure while a rule is built does not escape
    // without a code.
    try {
        return make();
    } catch (const ModelError&) {
        throw;
    } catch (const RuleTextRangeError& e) {
        fatal(log, err::kAssimilationRule, kHead, e.what(), kTail);
    } catch (const RuleTextError& e) {
        fatal(log, err::kAssimilationRule, kHead, "rule ", rule, " (", kind, ") of [data_assimilation] in ", file,
              ": ", e.what(), kTail);
    } catch (...) {
        fatal(log, err::kAssimilationRule, kHead, "rule ", rule, " (", kind, ") of [data_assimilation] in ", file,
              ": the rule cannot be read", kTail);
    }
}

// The layer l of an interception layer's storage grid
// ("interception_storage<l>", l from 1); 0 for any other grid.
int InterceptionLayer(const std::string& gridName)
{
    // The bare stem is too short and gives 0, and so does the stem followed by "0", because
    // callers ask for a layer above 0. With "12" behind the stem the loop gives 1, then 1 * 10 + 2
    // = 12. The limit of four digits keeps the sum far inside an int.
    const std::string_view stem = gridname::kInterceptionStorage;
    if (gridName.size() <= stem.size() || gridName.compare(0, stem.size(), stem) != 0) return 0;
    const std::string digits = gridName.substr(stem.size());
    if (digits.size() > 4 || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        return 0;
    }
    int layer = 0;
    for (const char ch : digits) layer = layer * 10 + (ch - '0');
    return layer;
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
    // A step before the next entry leaves that entry in place for a later step, so calling this at
    // each model step costs nothing while no observation is due.
    if (!has || t < next.time) return false;
    if (t > next.time) {
        // readNext overwrites `next` in place, so the dates for the warning are copied before each
        // read. With entries at 6, 12 and 18 h and a step at 18 h, the loop skips two, reports 6
        // to 12 h and stops on the entry of 18 h.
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
    // After the catch-up the entry is at or after t. A later one returns false and stays pending.
    return next.time == t;
}

}  // namespace

// Whole hours from the interval's length less minToIntEnd, cut towards zero: 1440 and 60 minutes
// give 23, 60 and 60 give 0, 90 and 0 give 1. An interval below one hour with minToIntEnd from 0
// up to the interval gives 0.
int AssimilationHourShift(int intervalMinutes, double minToIntEnd)
{
    return static_cast<int>((intervalMinutes - minToIntEnd) / 60.0);
}

// The hour handed on may be negative, such as 0 - 23 = -23 for a shift of 23, so UtcSeconds must
// carry it into the day before. Minutes do not enter: steps within one hour have the same time,
// and the first of them uses up the entry.
int64_t AssimilationTime(int64_t year, int64_t month, int64_t day, int64_t hour, int shift)
{
    return UtcSeconds(year, month, day, hour - shift);
}

// Sets the storages of one cell so that they add up to the observed total, keeping the ratio the
// model had. With liquid 10, solid 30 and a total of 80 the share is 0.25, which gives 20 and 60.
// Without solid snow there is no ratio to keep and the percentage decides: 10 percent of 80 gives
// 8 and 72.
void SplitSnowCell(SnowCell& cell, double total, double liquidPercent, bool weighing)
{
    const auto split = [&](double& liquid, double& solid) {
        if (solid > 0.0) {
            // The share has to be taken before liquid is overwritten; both new values then come
            // from it and from the total.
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
    // The glacier part gets the full total as well, not a remainder: both parts are depths over
    // their own share of the cell, and StoredWater weighs them by that share when it adds them up.
    split(cell.liquidOnGlacier, cell.solidOnGlacier);
    cell.totalOnGlacier = total;
    // A part without area must hold no snow, so these resets follow the splits, which would fill
    // it again. A fraction strictly between 0 and 1 keeps both parts. A negative fraction, such as
    // a negative nodata value, counts as no glacier.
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
    // Stops the run when the grid is missing. The index is kept beside the data pointer because
    // Refusal and Assimilate need the table entry itself, for its stack, fill code and default
    // value.
    target_ = RequireGrid(gridName_, err::kAssimilationGrid, "", &gridIndex_);
    GetStringValue(content, "listfilename", listName_);

    std::string options;
    if (OptionsOf(content, options)) {
        std::string splitWord = "false";
        std::string weighingWord = "false";
        GetStringValue(options, "split-into-liquid-and-solid", splitWord);
        GetStringValue(options, "weighing-by-glacierized-fraction", weighingWord);
        // The exact word "true" switches an option on; other spellings such as "TRUE" or "1" leave
        // it off.
        split_ = splitWord == "true";
        weighing_ = weighingWord == "true";
        if (split_) {
            GetDoubleValue(options, "default-liquid-percentage", liquidPercent_);
            // A share of the observed total: more than all of it would make
            // a negative solid storage.
            if (!(liquidPercent_ >= 0.0 && liquidPercent_ <= 100.0)) {
                fatal(setting_.log, err::kAssimilationRule, kHead, "default-liquid-percentage = ", liquidPercent_,
                      " of the rule for ", gridName_, " must be from 0 to 100", kTail);
            }
            liquid_ = RequireGrid(gridname::kSnowstorageLiquid, err::kAssimilationLiquidGrid, "");
            solid_ = RequireGrid(gridname::kSnowstorageSolid, err::kAssimilationSolidGrid, "");
        }
        // Tested apart from the split, so a rule that asks for weighing needs these four grids
        // even when it does not split.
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

    // The split sets the snow storages from a total it checks itself.
    if (!split_) {
        // Grids named in neither branch leave domain_ unset, and CheckTargetDomain then returns at
        // once.
        if (gridName_ == gridname::kSoilStorage) {
            domain_ = ValueDomain::Fraction();
        } else if (gridName_ == gridname::kSnowstorageSolid || gridName_ == gridname::kSnowstorageLiquid ||
                   gridName_ == gridname::kSolidSnowStorageOnGlacier ||
                   gridName_ == gridname::kLiquidSnowStorageOnGlacier || gridName_ == gridname::kSnowCanopyLoad ||
                   gridName_ == gridname::kPondingStorage ||
                   InterceptionLayer(gridName_) > 0) {
            domain_ = ValueDomain::NotNegative();
        }
    }
    refusal_ = Refusal();
    list_.open(listName_);
    if (!list_) {
        fatal(setting_.log, err::kAssimilationListFile, kHead, "error opening input list file ", listName_,
              " for grid-type data assimilation in entity ", gridName_, kTail);
    }
    // A title line, then four header records of four words and a value
    // ("YYYY MM DD HH 500"): a record that starts with a number is an entry.
    std::string line;
    // listLine_ counts from this title line on, so the messages give the line as an editor shows
    // it.
    std::getline(list_, line);
    ++listLine_;
    for (int i = 0; i < 4; ++i) {
        const bool read = static_cast<bool>(std::getline(list_, line));
        ++listLine_;
        // At the end of the file getline can leave the previous line in place; clearing it makes
        // the message quote an empty line instead of the wrong one.
        if (!read) line.clear();
        std::istringstream words(line);
        std::string first;
        std::string value;
        std::string rest;
        // The first word is kept for the test below and the next three are passed over. With fewer
        // than four words the stream has failed by now, so reading the value fails too and the
        // line is refused.
        for (int w = 0; w < 4 && words >> rest; ++w) {
            if (w == 0) first = rest;
        }
        // The test on the first word catches a list with too few header lines: its first entry,
        // starting with a year, would otherwise be swallowed as a header and its observation lost
        // without a word.
        const bool record = read && !first.empty() && static_cast<bool>(words >> value) &&
                            !WholeNumber(first).has_value();
        if (!record) {
            fatal(setting_.log, err::kAssimilationListFile, kHead, "line ", listLine_, " of ", listName_,
                  " is no header record (four words and a value): \"", line, "\"",
                  "; a list starts with a title line and four header records", kTail);
        }
    }
    // Entries before the start are dropped without a warning, unlike those that CatchUpWithStep
    // passes during the run. A list that ends before the start leaves hasEntry_ false, and the
    // rule then does nothing.
    hasEntry_ = ReadEntry();
    while (hasEntry_ && next_.time < setting_.startTime) hasEntry_ = ReadEntry();
}

// Index 0 means that the model has no such grid. The code after a call uses the pointer without a
// test, so it relies on fatal not returning. `found`, when given, receives the index before the
// check.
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

// A store the model computes from others each step, or keeps in levels, or
// that is no store of this program: what the rule sets would not be the
// water the model holds.
std::string GridAssimilationRule::Refusal() const
{
    // A splitting rule uses its target grid to carry the observed total and writes the liquid and
    // solid storages itself, so the reasons below do not apply to it. An empty text means that the
    // rule is accepted.
    if (split_) return {};
    const GridEntry& entry = (*module_.GetGridTable())[gridIndex_];
    if (entry.stack != nullptr) {
        return "is a stack of levels, which its model keeps level by level; a grid rule sets a grid of one level";
    }
    if (gridName_ == std::string(gridname::kInterceptionStorage) + "0") {
        return "is the interception's total over its layers, which its step sets from the layers' storages; a rule "
               "sets those (interception_storage1, interception_storage2, ...)";
    }
    if (gridName_ == gridname::kSnowStorageTotal) {
        return std::string("is the sum of ") + gridname::kSnowstorageSolid + " and " + gridname::kSnowstorageLiquid +
               ", which the snow model's step sets from them; a rule sets those, or splits an observed total into "
               "them (split-into-liquid-and-solid)";
    }
    if (gridName_ == gridname::kTotalSnowStorageOnGlacier) {
        return std::string("is the sum of ") + gridname::kSolidSnowStorageOnGlacier + " and " +
               gridname::kLiquidSnowStorageOnGlacier + ", which the snow model's step sets from them; a rule sets "
               "those, or splits an observed total into them (weighing-by-glacierized-fraction)";
    }
    // The presence of the available soil moisture grid tells which soil model runs. The soil
    // storage is accepted with that grid alone, and SetWaterAccount uses the same test to decide
    // whether ponds are booked.
    const bool topmodel = module_.FindGrid(gridname::kAvailableSoilMoisture, false) > 0;
    if (gridName_ == gridname::kSoilStorage && !topmodel) {
        return "is the soil storage of orvanvco64's soil model, which this program does not run";
    }
    // Ponds are refused when no available soil moisture grid exists, the lake switch is on, the
    // routing has at least one lake and the lake code grid is there. If one of these fails, the
    // rule may set them.
    if (gridName_ == gridname::kPondingStorage && !topmodel && setting_.lakes && !setting_.routedLakes.empty() &&
        module_.FindGrid(gridname::kLakeCodes, false) > 0) {
        return "holds on the cells of the routing's lakes their water, which the routing keeps as the lakes' "
               "volumes; a reservoir rule sets a lake (lake-ID)";
    }
    return {};
}

bool GridAssimilationRule::ReadEntry()
{
    std::string line;
    if (!ReadListLine(line)) return false;
    ModelDate& d = next_.date;
    std::istringstream words(line);
    std::string fields[5];
    // Fields that the line lacks stay empty. An empty fifth field or a sixth word makes the line
    // no entry, so a file name with a blank in it is refused.
    for (std::string& field : fields) words >> field;
    std::string more;
    std::optional<double> numbers[4];
    // The four date fields must be whole numbers: 6.5 is refused, NaN fails the comparison with
    // its floor and infinity fails the limit. The limit of 1e9 also keeps the casts to int64_t
    // below within range.
    for (int i = 0; i < 4; ++i) numbers[i] = WholeNumber(fields[i]);
    const bool entry = !fields[4].empty() && !(words >> more) &&
                       std::all_of(std::begin(numbers), std::end(numbers), [](const std::optional<double>& v) {
                           return v.has_value() && *v == std::floor(*v) && std::fabs(*v) < 1.0e9;
                       });
    if (!entry) {
        fatal(setting_.log, err::kAssimilationListFile, kHead, "line ", listLine_, " of ", listName_,
              " is no entry (year month day hour grid file): \"", line, "\"", kTail);
    }
    d.year = static_cast<int64_t>(*numbers[0]);
    d.month = static_cast<int64_t>(*numbers[1]);
    d.day = static_cast<int64_t>(*numbers[2]);
    d.hour = static_cast<int64_t>(*numbers[3]);
    gridFile_ = fields[4];
    d.minute = 0;
    // The old time is saved because next_ is overwritten in place, and readEntry_ keeps the first
    // entry from being compared with a time that was never read. Equal dates pass. The second of
    // two equal entries is applied if another step has the same time, else it is skipped with a
    // warning at a later step.
    const int64_t previous = next_.time;
    next_.time = AssimilationTime(d.year, d.month, d.day, d.hour, setting_.hourShift);
    // An entry dated before the one above it would never be reached.
    if (readEntry_ && next_.time < previous) {
        fatal(setting_.log, err::kAssimilationListFile, kHead, "line ", listLine_, " of ", listName_, " (",
              MessageDateText(d), ") is dated before the entry above it; the entries of a list must follow their "
              "dates", kTail);
    }
    readEntry_ = true;
    return true;
}

void GridAssimilationRule::RegisterFiles(RunFileRegistry& files, const std::optional<std::string>& gridDirectory) const
{
    const std::string rule = "the data assimilation's grid rule for " + gridName_;
    files.Read("the list of " + rule, listName_);
    // The list is opened a second time so that listing its files does not move the position from
    // which the rule reads its entries.
    std::ifstream list(listName_);
    std::string line;
    // The title and the four header records, then entries "y m d h grid".
    for (int skipped = 0; skipped < 5 && std::getline(list, line); ++skipped) {
    }
    while (std::getline(list, line)) {
        std::istringstream words(line);
        std::string fields[5];
        for (std::string& field : fields) words >> field;
        // Lines that do not look like entries are passed over here without an error; ReadEntry is
        // where a malformed one stops the run.
        if (fields[4].empty() || !WholeNumber(fields[0]).has_value()) continue;
        // The entry may point to something inside a file, but the registry is given the path part
        // alone, with the grid directory put before it.
        std::string path = SplitNcReference(fields[4]).path;
        PrependDirectory(gridDirectory, path);
        files.Read("an observed grid of " + rule, path);
    }
}

bool GridAssimilationRule::ReadListLine(std::string& line)
{
    // Blank lines (a last line end, a trailing blank line) hold no entry.
    while (std::getline(list_, line)) {
        // Counted before the test for blanks, so that blank lines do not shift the line numbers in
        // later messages.
        ++listLine_;
        if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
    }
    return false;
}

// Visits the cells of this process's domain, with rows and columns counted from 1. A last row of 0
// stands for the whole grid, missing row extents for full rows, and a missing zone grid for no
// masking. Reading the water before and after an observation with the same walk keeps the two
// comparable.
template <typename Visit>
void GridAssimilationRule::ForEachCell(Visit visit) const
{
    const int lastRow = setting_.lastRow > 0 ? setting_.lastRow : module_.GetNrows();
    const RowExtent allColumns{1, module_.GetNcols()};
    for (int r = setting_.firstRow; r <= lastRow; ++r) {
        const RowExtent& extent = setting_.rowExtents != nullptr ? setting_.rowExtents[r] : allColumns;
        for (int c = extent.firstColumn; c <= extent.lastColumn; ++c) {
            if (setting_.zones != nullptr && setting_.zones[r][c] == setting_.nodata) continue;
            visit(r, c);
        }
    }
}

// Gives the water of one cell as a depth over the whole cell, in the way its water part counts it.
// Assimilate calls it before and after the change and books the difference, so a weight missing
// here would book water that the part does not hold. Nodata and values that are not finite count
// as 0.
double GridAssimilationRule::StoredWater(int r, int c) const
{
    const auto water = [&](double value) { return value == setting_.nodata || !std::isfinite(value) ? 0.0 : value; };
    if (coverShare_.fraction != nullptr) {
        // Beside dynamic glaciers the snow part holds the cover over the
        // cell's open share and the glacier part's snow over the glacierized
        // one, whichever of the four storages the rule sets.
        const double h = std::clamp(water(coverShare_.fraction[r][c]), 0.0, 1.0);
        const double cover = water(coverShare_.coverSolid[r][c]) + water(coverShare_.coverLiquid[r][c]);
        const double onGlacier = water(coverShare_.solid[r][c]) + water(coverShare_.liquid[r][c]);
        // With a glacier share of 0.25, a cover of 40 and 80 on the glacier, the cell holds 0.75 *
        // 40 + 0.25 * 80 = 50.
        return (1.0 - h) * cover + h * onGlacier;
    }
    double value = water(split_ ? liquid_[r][c] + solid_[r][c] : target_[r][c]);
    // The soil storage is a share of the available soil moisture; glacier
    // and lake cells keep none (the soil step resets them).
    if (soilCapacity_ != nullptr) value *= soilCapacity_[r][c];
    if (soilIce_ != nullptr && soilIce_[r][c] > 0.0) return 0.0;
    if (soilLakes_ != nullptr && static_cast<double>(static_cast<int>(soilLakes_[r][c])) != setting_.nodata) return 0.0;
    if (pond_) {
        // Ponds count over the ice-free share alone: 10 mm with a glacier share of 0.3 gives 7 mm
        // over the cell.
        const double g = pondGlacier_ != nullptr ? std::clamp(water(pondGlacier_[r][c]), 0.0, 1.0) : 0.0;
        return (1.0 - g) * value;
    }
    if (layerShare_.active) {
        // A glacierized share lets the input through; a cell all glacier
        // holds nothing.
        const double g = layerShare_.glacier != nullptr ? water(layerShare_.glacier[r][c]) : 0.0;
        const double open = g >= 1.0 ? 0.0 : 1.0 - std::max(g, 0.0);
        // Without a vegetation fraction grid the layer counts over the whole open share. With a
        // glacier share of 0.5, a layer fraction of 0.4 and 2 mm stored, the cell holds 0.5 * 0.4
        // * 2 = 0.4 mm.
        const double share = layerShare_.layer != nullptr ? layerShare_.layer[r][c] : 1.0;
        return open * share * value;
    }
    return value;
}

// Runs on the target after the read, so it sees observed values and the model's own values where
// the observation left gaps. The first cell outside the domain ends the run, before a split or a
// booking uses it; nodata passes.
void GridAssimilationRule::CheckTargetDomain(const ModelDate& date) const
{
    if (!domain_) return;
    ForEachCell([&](int r, int c) {
        const double value = target_[r][c];
        if (value == setting_.nodata || domain_->Contains(value)) return;
        fatal(setting_.log, err::kAssimilationGrid, kHead, "the grid ", gridFile_, " of ", listName_, " for ",
              MessageDateText(date), " holds ", NumberText(value), " at row ", r, ", column ", c, "; ", gridName_,
              " must be ", DescribeDomain(*domain_), kTail);
    });
}

// Chooses the part that the rule's changes are booked to and the grids StoredWater needs to weigh
// them. The fields cleared first belong to an earlier call; a null account leaves book_ null,
// which switches the booking off.
void GridAssimilationRule::SetWaterAccount(WaterAccount* account)
{
    book_ = nullptr;
    layerShare_ = {};
    pond_ = false;
    pondGlacier_ = nullptr;
    if (account == nullptr) return;
    // The grids that are a store of water [mm over the cell], by their part;
    // a split sets the snow storages whatever the observed grid is.
    const char* part = nullptr;
    if (split_) {
        part = waterpart::kSnow;
    } else if (gridName_ == gridname::kSnowstorageSolid || gridName_ == gridname::kSnowstorageLiquid ||
               gridName_ == gridname::kSolidSnowStorageOnGlacier || gridName_ == gridname::kLiquidSnowStorageOnGlacier) {
        part = waterpart::kSnow;
    } else if (const int layer = InterceptionLayer(gridName_); layer > 0 || gridName_ == gridname::kSnowCanopyLoad) {
        // A layer's storage, or the snow in the crowns over the open share.
        part = waterpart::kInterception;
        const auto grid = [&](const std::string& name) {
            const int index = module_.FindGrid(name, false);
            return index > 0 ? (*module_.GetGridTable())[index].data : nullptr;
        };
        layerShare_.active = true;
        // The glacierized share is preferred, with the ice and firn grid as its substitute. If
        // neither exists, the pointer stays null and StoredWater takes the cell as open.
        layerShare_.glacier = grid(gridname::kGlacierizedCells);
        if (layerShare_.glacier == nullptr) layerShare_.glacier = grid(gridname::kIceFirn);
        if (setting_.arcVeg && layer > 0) layerShare_.layer = grid(gridname::kArcVegFraction + std::to_string(layer));
    } else if (gridName_ == gridname::kSoilStorage) {
        part = waterpart::kSoil;
        // The grids found here may be absent. StoredWater tests each pointer, so a missing one
        // drops its factor or its reset instead of stopping the run.
        const int capacity = module_.FindGrid(gridname::kAvailableSoilMoisture, false);
        soilCapacity_ = capacity > 0 ? (*module_.GetGridTable())[capacity].data : nullptr;
        const int ice = module_.FindGrid(gridname::kIceFirn, false);
        soilIce_ = ice > 0 ? (*module_.GetGridTable())[ice].data : nullptr;
        const int lakes = setting_.lakes ? module_.FindGrid(gridname::kLakeCodes, false) : 0;
        soilLakes_ = lakes > 0 ? (*module_.GetGridTable())[lakes].data : nullptr;
    } else if (gridName_ == gridname::kPondingStorage && module_.FindGrid(gridname::kAvailableSoilMoisture, false) <= 0) {
        // The soil water model's ponds, in its part.
        part = waterpart::kSoil;
        pond_ = true;
        const auto grid = [&](const char* name) {
            const int index = module_.FindGrid(name, false);
            return index > 0 ? (*module_.GetGridTable())[index].data : nullptr;
        };
        // The glacier share reduces the ponds when the grid of old glacierized cells exists too;
        // without it they count over the whole cell.
        if (grid(gridname::kGlacierizedCellsOld) != nullptr) pondGlacier_ = grid(gridname::kGlacierizedCells);
    }
    // A grid that is no store of water still gets its observations; book_ stays null and nothing
    // is booked.
    if (part == nullptr) return;
    book_ = account->Find(part);
    coverShare_ = {};
    // This compares pointers, not text. It holds because `part` was assigned from the same
    // constant above.
    if (book_ != nullptr && part == waterpart::kSnow) {
        // Dynamic glaciers keep the snow of the cells' glacierized shares
        // apart; the snow part weighs the two by the share.
        const auto grid = [&](const char* name) {
            const int index = module_.FindGrid(name, false);
            return index > 0 ? (*module_.GetGridTable())[index].data : nullptr;
        };
        CoverShare share{grid(gridname::kGlacierizedCells), grid(gridname::kSolidSnowStorageOnGlacier),
                         grid(gridname::kLiquidSnowStorageOnGlacier), grid(gridname::kSnowstorageSolid),
                         grid(gridname::kSnowstorageLiquid)};
        // The weighing needs all five grids. If one is missing, StoredWater falls back to the
        // value that the rule sets.
        if (share.fraction != nullptr && share.solid != nullptr && share.liquid != nullptr &&
            share.coverSolid != nullptr && share.coverLiquid != nullptr) {
            coverShare_ = share;
        }
    }
    if (book_ != nullptr) {
        // One extra row and column let the indices from 1 be used as they are. With 10 columns,
        // row 2 and column 3 lie at 2 * 11 + 3 = 25. Without a booking the memory is not taken.
        before_.assign(static_cast<std::size_t>(module_.GetNrows() + 1) * static_cast<std::size_t>(module_.GetNcols() + 1),
                       0.0);
    }
}

// The order is fixed: note the stored water, read the observation over the target, check it, split
// it, book the difference, then read the next entry. Returning early keeps the pending entry for a
// later step.
void GridAssimilationRule::Assimilate(const ModelDate& date)
{
    const int64_t t = AssimilationTime(date.year, date.month, date.day, date.hour, setting_.hourShift);
    if (!CatchUpWithStep(next_, hasEntry_, t, setting_.log, listName_, [this] { return ReadEntry(); })) return;
    const GridEntry& entry = (*module_.GetGridTable())[gridIndex_];
    const auto cell = [&](int r, int c) {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(module_.GetNcols() + 1) + static_cast<std::size_t>(c);
    };
    // Has to come before the read, which overwrites the target in place; afterwards the old
    // storage could not be recovered.
    if (book_ != nullptr) ForEachCell([&](int r, int c) { before_[cell(r, c)] = StoredWater(r, c); });
    // An observation may cover part of the basin: the rest keeps the model's
    // values.
    module_.ReadGridInto(gridFile_, target_,
                         {.fillMode = entry.fillCode, .defaultValue = entry.defaultValue, .partialCoverage = true});
    CheckTargetDomain(date);
    // Comes before the booking because a splitting rule's water is the sum of the liquid and solid
    // storages, which change here and not in the read.
    if (split_) Split(date);
    if (book_ != nullptr) {
        ForEachCell([&](int r, int c) {
            const double added = StoredWater(r, c) - before_[cell(r, c)];
            // The account takes positive amounts and a direction: a cell going from 30 to 50
            // enters 20, one going from 50 to 30 leaves 20. Unchanged cells book nothing.
            if (added > 0.0) book_->Add(WaterFlow::kEntered, r, c, added);
            if (added < 0.0) book_->Add(WaterFlow::kLeft, r, c, -added);
        });
    }
    hasEntry_ = ReadEntry();
}

// Walks the same cells as ForEachCell. Cells without a usable total are counted, so that one
// warning covers the whole grid instead of one for each cell.
void GridAssimilationRule::Split(const ModelDate& date) const
{
    const int lastRow = setting_.lastRow > 0 ? setting_.lastRow : module_.GetNrows();
    const RowExtent allColumns{1, module_.GetNcols()};
    long skipped = 0;
    for (int r = setting_.firstRow; r <= lastRow; ++r) {
        const RowExtent& extent = setting_.rowExtents != nullptr ? setting_.rowExtents[r] : allColumns;
        for (int c = extent.firstColumn; c <= extent.lastColumn; ++c) {
            if (setting_.zones != nullptr && setting_.zones[r][c] == setting_.nodata) continue;
            // No observation, or none a snow cover can have: the cell keeps
            // its storages.
            const double total = target_[r][c];
            // Writing the test as !(total >= 0.0) catches NaN together with negative totals, and
            // isfinite removes infinity.
            if (total == setting_.nodata || !(total >= 0.0) || !std::isfinite(total)) {
                ++skipped;
                continue;
            }
            // SplitSnowCell works on a copy of the cell's values, so the model grids change in the
            // writes that follow it. Without weighing, the glacier fields are neither filled nor
            // written back.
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
    if (skipped > 0 && setting_.log != nullptr) {
        *setting_.log << "WARNING: data assimilation: " << skipped << " cells of " << gridFile_ << " for "
                      << MessageDateText(date) << " hold nodata or a negative total; their liquid and solid "
                      << "storages stay as they were" << kEndEntry;
    }
}

// ---- reservoir rule

void ReservoirAssimilationRule::RegisterFiles(RunFileRegistry& files, const std::optional<std::string>&) const
{
    files.Read("the observed levels of the data assimilation's rule for reservoir " + std::to_string(code_),
               fileName_);
}

ReservoirAssimilationRule::ReservoirAssimilationRule(const AssimilationSetting& setting, const std::string& ruleText,
                                                     ReservoirList& reservoirs)
    : setting_(setting)
{
    std::string text = ruleText;
    const std::string content = SplitBraces(text);
    GetIntValue(content, "lake-ID", code_);
    // The list may hold null pointers. The first reservoir with the code is taken, and the rule
    // keeps a pointer to it without owning it.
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

    // Both options have defaults: an options block may leave either out.
    std::string options;
    if (OptionsOf(content, options)) {
        std::string format = "orvan";
        if (options.find("format") != std::string::npos) GetStringValue(options, "format", format);
        // The word need only occur within the format's text. "bafu" is tested first and wins if
        // both names occur; a text with neither is refused.
        bafu_ = format.find("bafu") != std::string::npos;
        if (!bafu_ && format.find("orvan") == std::string::npos) {
            fatal(setting_.log, err::kAssimilationReservoir, kHead, "for reservoir ", code_, ": format ", format,
                  "not defined ", kTail);
        }
        if (options.find("skiprows") != std::string::npos) GetIntValue(options, "skiprows", skipRows_);
    }

    file_.open(fileName_);
    if (!file_) {
        fatal(setting_.log, err::kAssimilationListFile, kHead, "error opening input list file ", fileName_,
              " for reservoir-type data assimilation for reservoir ", code_, kTail);
    }
    // Runs last, because it needs the format, the open file and the start time to find the first
    // observation.
    SkipToStart();
}

bool ReservoirAssimilationRule::ParseBafuLine(const std::string& line)
{
    // False for a line too short for its date stops the reading just as the end of the file does:
    // SkipToStart turns it into an error, and later in the run it leaves the rule without
    // observations.
    if (line.size() < kBafuDateChars) return false;
    ModelDate& d = next_.date;
    d.year = BafuField(line, 22, 4);
    d.month = BafuField(line, 27, 2);
    d.day = BafuField(line, 30, 2);
    // A line of exactly 33 characters passes the length test but ends before this field, and its
    // hour then reads as 0.
    d.hour = BafuField(line, 33, 2);
    d.minute = 0;
    // A line without the value field counts as a missing observation.
    value_ = setting_.nodata;
    if (line.size() > kBafuValueStart) {
        const std::string field = line.substr(kBafuValueStart, kBafuValueChars);
        value_ = ReadableLevel(WholeNumber(field), field, fileLine_);
    }
    next_.time = AssimilationTime(d.year, d.month, d.day, d.hour, setting_.hourShift);
    return true;
}

// Maps a level that cannot be used to nodata, which Assimilate passes over, and names the line in
// a warning. The limit itself is still accepted, and a number that is not finite is treated like
// unreadable text.
double ReservoirAssimilationRule::ReadableLevel(const std::optional<double>& value, const std::string& text,
                                                long line) const
{
    if (value.has_value() && std::isfinite(*value) && std::fabs(*value) <= kLargestLevel) return *value;
    if (setting_.log != nullptr) {
        *setting_.log << "WARNING: data assimilation: line " << line << " of " << fileName_ << " holds no level (\""
                      << text << "\") for reservoir " << code_ << "; skipped" << kEndEntry;
    }
    return setting_.nodata;
}

bool ReservoirAssimilationRule::ReadObservation()
{
    if (bafu_) {
        std::string line;
        if (!std::getline(file_, line)) return false;
        ++fileLine_;
        return ParseBafuLine(line);
    }
    ModelDate& d = next_.date;
    // Read as a word and not as a number, so that text in the value's place does not put the
    // stream into a failed state and the observations behind it can still be read.
    std::string value;
    if (!(file_ >> d.year >> d.month >> d.day >> d.hour)) return false;
    const std::streamoff at = file_.tellg();
    if (!(file_ >> value)) return false;
    const std::optional<double> number = WholeNumber(value);
    // The test of ReadableLevel is repeated here because LineAt reads the file from its top; a
    // good value must not pay for a line number that it does not need.
    value_ = number.has_value() && std::isfinite(*number) && std::fabs(*number) <= kLargestLevel
                 ? *number
                 : ReadableLevel(number, value, LineAt(fileName_, at));
    d.minute = 0;
    next_.time = AssimilationTime(d.year, d.month, d.day, d.hour, setting_.hourShift);
    return true;
}

void ReservoirAssimilationRule::SkipToStart()
{
    std::string line;
    if (bafu_) {
        for (int i = 0; i < 3; ++i) {
            std::getline(file_, line);
            ++fileLine_;
        }
    } else {
        // A title line, three records of four words and a number, one of
        // four words and the station name.
        std::getline(file_, line);
        // Three records of five words and one of four words and a name make 3 * 5 + 5 = 20 words,
        // so the station name has to be a single word.
        for (int i = 0; i < 20; ++i) file_ >> line;
    }
    int64_t month = 0;
    bool dotted = false;
    const auto progress = [&] {
        // The dots show progress through a long file, one for each change of month. Starting from
        // month 0 gives the first observation its dot too.
        if (next_.date.month != month && setting_.log != nullptr) {
            *setting_.log << ".";
            dotted = true;
            month = next_.date.month;
        }
    };
    // A "bafu" file must reach the start with lines long enough for their
    // dates.
    const auto reachStart = [&] {
        // An "orvan" file that ends before the start is no error; its rule simply has nothing to
        // set.
        if (!bafu_ || hasObservation_) return;
        fatal(setting_.log, err::kAssimilationRule, kHead, "reservoir rule for lake-ID ", code_, ": the observation file ",
              fileName_, " (format bafu) has no observation at or after the start: ",
              file_.eof() ? std::string("it ends after line ") + std::to_string(fileLine_)
                          : "line " + std::to_string(fileLine_) + " is too short for its date",
              kTail);
    };
    hasObservation_ = ReadObservation();
    reachStart();
    if (hasObservation_) progress();
    while (hasObservation_ && next_.time < setting_.startTime) {
        hasObservation_ = ReadObservation();
        reachStart();
        if (hasObservation_) progress();
    }
    // dotted is set only where the log exists, so the pointer needs no further test. This closes
    // the entry that the dots opened.
    if (dotted) *setting_.log << kEndEntry;
}

void ReservoirAssimilationRule::Assimilate(const ModelDate& date)
{
    const int64_t t = AssimilationTime(date.year, date.month, date.day, date.hour, setting_.hourShift);
    if (!CatchUpWithStep(next_, hasObservation_, t, setting_.log, fileName_, [this] { return ReadObservation(); })) {
        return;
    }
    // A missing observation holds nodata, fails this test and leaves the lake as it is. It is
    // still used up, as the reading below goes on either way.
    if (value_ > setting_.nodata) {
        // The table ends bound the level: below the lowest the volume would
        // be extrapolated below the lake floor, negative.
        double level = value_;
        double lowest = 0.0;
        double highest = 0.0;
        // A reservoir that does not offer its table ends gives a null pointer here, and the level
        // is then used as observed. With a table from 400 to 410 m, a level of 412.3 is taken as
        // 410.
        const auto* table = dynamic_cast<const LevelVolumeTableEnds*>(reservoir_);
        if (table != nullptr && table->LevelTableEnds(lowest, highest) && (level < lowest || level > highest)) {
            level = level < lowest ? lowest : highest;
            if (setting_.log != nullptr) {
                *setting_.log << "WARNING: data assimilation: the level " << value_ << " m of " << fileName_
                              << " for " << MessageDateText(next_.date) << " lies outside the water-level/volume "
                              << "table of reservoir " << code_ << " (" << lowest << " to " << highest
                              << " m); taken as " << level << " m" << kEndEntry;
            }
        }
        const double volume = std::max(0.0, reservoir_->VolumeFromLevel(level));
        // The volume and the level passed on must belong together, so both come from the bounded
        // level and not from the observed one.
        reservoir_->SetLakeVolume(volume);
        reservoir_->SetStoredVolumeAndLevel(volume, level);
    }
    // An "orvan" observation was read value by value: the first skip only
    // ends its line.
    std::string line;
    // The same count skips differently by format. A "bafu" line was read whole, so skiprows 1
    // drops one observation. An "orvan" read stops behind the value, so 1 ends that line and 2
    // drops one observation. This happens after an observation was due, not while earlier ones are
    // passed.
    for (int i = 0; i < skipRows_; ++i) {
        if (std::getline(file_, line)) ++fileLine_;
    }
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
    // A module that is switched off keeps an empty rule list, and its later calls do nothing or
    // pass through.
    if (moduleSwitch == 0) return;
    if (log != nullptr) *log << "file " << kSourceName << ", compiled at " << __DATE__ << ", " << __TIME__ << kEndEntry;

    // An assimilated store is booked as its part holds it: an interception
    // layer by the vegetation fractions when the interception weighs its
    // layers by them, orvanvco64's soil storage not on the lake cells.
    int arcVeg = 0;
    // Each look-up moves the position in the control file, so both optional sections are read
    // before the module's own one. From there the reading runs straight on through the switches
    // and the rule blocks. An absent section leaves its switch at 0.
    if (SeekSection("[ArcVegIntegration]", SectionLookup::Optional)) {
        ReadChecked(arcVeg, "", ValueDomain::WholeNumber());
    }
    int lakeSwitch = 0;
    if (SeekSection(sectionname::kLakeModel, SectionLookup::Optional)) {
        ReadChecked(lakeSwitch, "", ValueDomain::WholeNumber());
    }
    SeekSection("[" + moduleName + "]", SectionLookup::Required);
    int switchValue = 0;
    double interval = 0.0;
    // Read again only to pass them; the base class has taken them.
    ReadChecked(switchValue, "flow control parameter", ValueDomain::WholeNumber());
    ReadChecked(interval, "time interval", ValueDomain::Finite());
    ReadChecked(ruleCount_, "number of data-assimilation rules ", ValueDomain::WholeNumber());

    AssimilationSetting setting;
    setting.log = log;
    setting.nodata = nodata;
    // Must be set before startTime, which uses it. If start, steps and entries had different
    // shifts, observations would land on the wrong step or on none.
    setting.hourShift = AssimilationHourShift(static_cast<int>(timeStep), minToIntEnd);
    setting.startTime = AssimilationTime(start.year, start.month, start.day, start.hour, setting.hourShift);
    setting.firstRow = firstRow;
    setting.lastRow = lastRow > 0 ? lastRow : nrows;
    setting.rowExtents = rowExtents;
    setting.zones = zoneGrid;
    setting.arcVeg = arcVeg > 0;
    setting.lakes = lakeSwitch != 0;
    // Lake codes are collected so that Refusal can tell whether the routing keeps lakes at all, in
    // which case it owns the water on their cells.
    for (const ReservoirContract* reservoir : reservoirs) {
        if (reservoir != nullptr && reservoir->IsLake()) setting.routedLakes.push_back(reservoir->Code());
    }

    for (int i = 1; i <= ruleCount_; ++i) {
        // The end of the control file inside a block is no rule failure.
        const std::string block = ReadBraceBlock(controlFile);
        // The view points into `block`, which lives as long as this pass of the loop. A block that
        // starts with neither word adds no rule, though it still counts towards ruleCount_.
        const std::string_view head(block);
        if (head.starts_with("grid")) {
            std::unique_ptr<GridAssimilationRule> rule = RuleOrCode(log, i, "grid", controlFileName, [&] {
                return std::make_unique<GridAssimilationRule>(*this, setting, block);
            });
            // A refusal is raised here and not in the rule's constructor, because the rule's
            // number and the control file's name are known here. A fault in the list file
            // therefore shows up first.
            if (!rule->Refused().empty()) {
                fatal(log, err::kAssimilationGrid, kHead, "rule ", i, " (grid, list ", rule->ListName(),
                      ") of [data_assimilation] in ", controlFileName, " sets ", rule->GridName(), ", which ",
                      rule->Refused(), kTail);
            }
            rules_.push_back(std::move(rule));
        } else if (head.starts_with("reservoir")) {
            // The returned grids are not used; the calls state that a reservoir rule needs both
            // grids in the model.
            RequireGrid(gridname::kPondingStorage);
            RequireGrid(gridname::kLakeCodes);
            rules_.push_back(RuleOrCode(log, i, "reservoir", controlFileName, [&] {
                return std::make_unique<ReservoirAssimilationRule>(setting, block, reservoirs);
            }));
        }
    }
    CloseControlFile();
}

void data_assimilation::DoTimeStep(const ModelDate& date)
{
    if (moduleSwitch == 0) return;
    LogTimeStep(date.minute, date.hour, date.day, date.month, date.year);
    // Grid rules run first and reservoir rules second, whatever their order in the control file,
    // so an observed lake level is applied on top of the grids of the same step.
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
    // The base class reports failure through the code; here it becomes an exception as well, with
    // `error` already set for the caller.
    if (error != 0) throw ModelError{error};
}

void data_assimilation::FreeTracers()
{
    if (moduleSwitch != 0) DataAssimilationContract::FreeTracers();
}

void data_assimilation::RegisterFiles(RunFileRegistry& files) const
{
    for (const auto& rule : rules_) {
        if (rule) rule->RegisterFiles(files, initialStateDirectory);
    }
}

void data_assimilation::SetWaterAccount(WaterAccount* account)
{
    waterAccount = account;
    // Each rule looks up its own part in the account. With the module switched off the rules get
    // null, which means no booking.
    for (const auto& rule : rules_) rule->SetWaterAccount(moduleSwitch != 0 ? account : nullptr);
}

void data_assimilation::DeleteModule()
{
    // The rules hold pointers into the model's grids and reservoirs, so they are destroyed, and
    // their files closed, before the base class cleans up.
    rules_.clear();
    DataAssimilationContract::DeleteModule();
}
