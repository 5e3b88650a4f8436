#include "routing/abfluss.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/model_error.h"

// The routing descriptions follow the fixed values of "[routing_model]", up
// to the first line without a key word ("TG", "OL", "SUMTRIB", "ZL", "AL",
// "SP"; a key word counts anywhere in a line, inside words too) or the next
// section's head; blank lines between them end nothing. A
// description starts with its "TG" line and takes the following lines up to
// the next "TG"; its lines are joined without separator:
//   TG <code> (area = <km2>, factor = <f>)
//   OL <code> (ten channel values, each after an "=")
//   SUMTRIB <code>&<code>&... (ten channel values)
//   ZL <inflow> (= constant <m3/s> | = intern | = extern <file> <row>
//      <column>, then ten channel values)
//   AL <code> (the abstraction's entry, routing/abstraction.h)
//   SP <code> (the reservoir's entry, routing/reservoir.h)
// The ten channel values: storage constants of the mean channel and of the
// flood plain [h], widths of the mean channel and of the flood plains [m],
// bankfull depth [m], Manning coefficients of the mean channel and of the
// flood plain [m^(1/3)/s], slope [-], channel length [m], catchment area of
// the channel [km2]; values not above 0 take defaults. The words before each
// "=" are free. Upstream descriptions come first.
//
// A first pass counts the descriptions and their entries, the second builds
// one stretch per description and the network they form is checked.

namespace {

// Key words of a description line.
constexpr const char* kKeyWords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};
// A description line with its line end must fit in this many characters.
constexpr std::size_t kDescriptionLineChars = 2399;
// Characters of an inflow's mode word and file name.
constexpr std::size_t kInflowModeChars = 19;
constexpr std::size_t kInflowFileChars = 299;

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
// Its numbers go through the checked reads: a number present is refused
// (17, naming the description and the key) when it lies outside its
// domain; a number absent reads as 0, as it always did.
class DescriptionText {
public:
    DescriptionText(const std::string& text, DiagStream* log, const ValuePlace& place)
        : text_(text), log_(log), place_(place)
    {
    }

    // The next occurrence of `word` from the position; the position moves
    // behind it. False when there is none.
    bool Find(const char* word)
    {
        const std::size_t at = text_.find(word, at_);
        if (at == std::string::npos) return false;
        at_ = at + std::strlen(word);
        return true;
    }
    // A whole number at the position (white space skipped); 0 when none.
    int Int(std::string_view key)
    {
        double value = 0.0;
        if (!Scan(value)) return 0;
        return CheckedWhole<int>(log_, err::kControlValue, place_, key, value, ValueDomain::WholeNumber());
    }
    // A finite number at the position; 0 when none.
    double Double(std::string_view key)
    {
        double value = 0.0;
        if (!Scan(value)) return 0.0;
        return CheckedValue(log_, err::kControlValue, place_, key, value, ValueDomain::Finite());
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
        return Double(key_);
    }
    // The word in front of the "=" of the last value read.
    const std::string& Key() const { return key_; }
    // The ten values of a channel, each finite.
    routing::ChannelValues ChannelValues()
    {
        routing::ChannelValues values{};
        for (double& value : values) value = ValueAfterEquals();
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
    bool Scan(double& value)
    {
        if (at_ >= text_.size()) return false;
        const std::size_t used = ScanNumberText(std::string_view(text_).substr(at_), value);
        at_ += used;
        return used > 0;
    }

    const std::string& text_;
    DiagStream* log_;
    ValuePlace place_;
    std::size_t at_ = 0;
    std::string key_;
};

// The description of subbasin `code` as a refused value names it.
std::string DescriptionWhere(const std::string& moduleName, int code)
{
    return "[" + moduleName + "], TG " + std::to_string(code);
}

}  // namespace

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
    bool blank = false;
    for (;;) {
        if (!controlFile.ReadFullLine(line)) {
            // Blank lines before the file's end close the block as its end
            // line would.
            if (blank) break;
            endOfFile();
        }
        // A blank line ends nothing: descriptions may be set apart by them.
        if (line.find_first_not_of(" \t\r\n") == std::string::npos) {
            blank = true;
            continue;
        }
        blank = false;
        if (line.front() == '[' || !HasKeyWord(line)) break;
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

StretchSetup abflussmodellklasse::StretchSetupFor(const std::string& joined)
{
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
    return setup;
}

void abflussmodellklasse::BuildStretch(int k, const std::string& joined)
{
    const std::string file = "control file " + controlFileName;
    const std::string section = "[" + moduleName + "]";
    DescriptionText head(joined, log, ValuePlace{file, section});
    StretchSetup setup = StretchSetupFor(joined);

    head.Find("TG");
    const int code = head.Int("TG");
    const std::string where = DescriptionWhere(moduleName, code);
    DescriptionText text(joined, log, ValuePlace{file, where});
    text.MoveTo(head.Position());
    if (code < 0 || code > highestZoneCode || zoneCodes[code] < 1 || zoneCodes[code] > zoneCount) {
        UnknownSubbasin(code);
    }
    setup.code = code;
    setup.position = zoneCodes[code];
    setup.area = text.ValueAfterEquals();
    setup.areaFactor = text.ValueAfterEquals();
    if (!(setup.areaFactor > 0.0) || !std::isfinite(setup.areaFactor)) {
        fatal(log, err::kControlValue, "invalid area factor in [", moduleName, "] of ", controlFileName,
              ", description of subbasin ", code, ": factor ", setup.areaFactor, " (must be above 0)");
    }
    const std::size_t afterFactor = text.Position();

    auto stretch = std::make_unique<routingclass>(setup);
    routingTarget[2][static_cast<std::size_t>(setup.position)] = k;
    describedBy.push_back(code);

    int channel = 0;
    ReadTributaryChannels(*stretch, k, code, setup.position, joined, afterFactor, channel);
    ReadInflowChannels(*stretch, code, joined, channel);

    // An abstraction's entry ends where the next key word begins: the
    // lines are joined without a separator, and a unit word or file name at
    // a line's end would otherwise take the next line's key word along.
    for (std::size_t at = joined.find("AL"); at != std::string::npos; at = joined.find("AL", at + 2)) {
        ++channel;
        std::size_t end = joined.size();
        for (const char* word : kKeyWords) end = std::min(end, joined.find(word, at + 2));
        const std::string entry = joined.substr(at + 2, end - at - 2);
        DescriptionText alText(entry, log, ValuePlace{file, where});
        const int abstraction = alText.Int("AL");
        std::size_t position = alText.Position();
        stretch->SetAblaufModus(channel, abstraction, entry, position);
    }
    stretch->LinkAbstractionsToReservoirs();

    text.Rewind();
    for (int p = 1; p <= setup.reservoirs && text.Find("SP"); ++p) {
        const int reservoirCode = text.Int("SP");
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

void abflussmodellklasse::ReadTributaryChannels(routingclass& stretch, int k, int code, int ownPosition,
                                                const std::string& joined, std::size_t from, int& channel)
{
    const std::string file = "control file " + controlFileName;
    const std::string where = DescriptionWhere(moduleName, code);
    DescriptionText text(joined, log, ValuePlace{file, where});
    const std::vector<int> noMembers;
    text.MoveTo(from);
    while (text.Find("OL")) {
        ++channel;
        const int tributary = text.Int("OL");
        const int position = CheckedPosition(tributary, "\n", code, channel);
        network.push_back({k, code, tributary});
        stretch.BuildWQTable(channel, ChannelKind::Tributary, tributary, noMembers, text.ChannelValues(), bounds,
                             true);
        AppendTributary(position, ownPosition);
    }

    text.Rewind();
    while (text.Find("SUMTRIB")) {
        ++channel;
        const int first = text.Int("SUMTRIB");
        const int position = CheckedPosition(first, "", code, channel);
        network.push_back({k, code, first});
        AppendTributary(position, ownPosition);
        std::vector<int> members;
        const std::string memberText = text.UpToBlank();
        for (std::size_t amp = memberText.find('&'); amp != std::string::npos; amp = memberText.find('&', amp + 1)) {
            DescriptionText memberNumber(memberText, log, ValuePlace{file, where});
            memberNumber.MoveTo(amp + 1);
            const int member = memberNumber.Int("SUMTRIB member");
            const int memberPosition = CheckedPosition(member, "", code, channel);
            network.push_back({k, code, member});
            members.push_back(member);
            AppendTributary(memberPosition, ownPosition);
        }
        stretch.BuildWQTable(channel, ChannelKind::TributarySum, first, members, text.ChannelValues(), bounds, true);
    }
}

void abflussmodellklasse::ReadInflowChannels(routingclass& stretch, int code, const std::string& joined, int& channel)
{
    const std::string file = "control file " + controlFileName;
    const std::string where = DescriptionWhere(moduleName, code);
    DescriptionText text(joined, log, ValuePlace{file, where});
    const std::vector<int> noMembers;
    while (text.Find("ZL")) {
        ++channel;
        const int inflow = text.Int("ZL");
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
            constant = text.Double("constant");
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
            startRow = text.Int("start row");
            column = text.Int("column");
        } else {
            fatal(log, err::kRoutingInflow, "the modus \"", mode, "\" is not supported for inflow ", inflow);
        }
        stretch.OpenInflowFile(channel, inflow, inflowMode, constant, fileName, startRow, column);
        stretch.BuildWQTable(channel, ChannelKind::Inflow, inflow, noMembers, text.ChannelValues(), bounds, false);
    }
}
