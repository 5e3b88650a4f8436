/*
 * Writes the contents of the flow-time zones and linear storages as a text section of the state
 * file, and reads such a section back into the model's stores. FormatStorageSection and
 * ReadStorageSection must keep the same order of values, because the reader goes by position and
 * skips the labels. Reading first compares counts, codes and parameters with the running model,
 * then hands each component and subbasin to ReadSubbasinStore, which calls ResampleZones when the
 * stored time step differs. The first disagreement or unusable value ends the reading with a
 * result that says what was expected and what was found.
 */
#include "unsatzone/storage_content_kernels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>

#include "frame/checked_read.h"
#include "frame/state_file.h"

namespace uzstate {

namespace {

constexpr std::string_view kHeader = "[unsatzon_model_v2]";
// A section under this header has no time step line; the reader then takes the model's own step.
constexpr std::string_view kOldHeader = "[unsatzon_model]";
// The five fields go in the order n, sx, zonenwert, rel, RelCellSum, which AppendZone,
// Scanner::Zone, BadZoneField and the field names in ReadSubbasinStore have to share.
constexpr int kZoneFields = 5;

// Formats into a stack buffer first; vsnprintf returns the full length even when the text was cut,
// so a text of 256 characters or more is formatted again into a string of the right size, with one
// character more for the terminating zero.
void Appendf(std::string& out, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(length));
        return;
    }
    std::string big(static_cast<std::size_t>(length) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started anew before the
    // second pass.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    out.append(big.data(), static_cast<std::size_t>(length));
}

// Entry 0 of values is unused, subbasins count from 1. The format keeps six significant digits, so
// a parameter may come back slightly rounded, which is why the reader compares it with a relative
// tolerance.
void AppendRow(std::string& out, const std::vector<double>& values, int S, const char* label)
{
    for (int s = 1; s <= S; ++s) Appendf(out, "%g ", values[static_cast<std::size_t>(s)]);
    out += label;
}

void AppendZone(std::string& out, const FlowTimeZone& z, const char* label)
{
    // Seventeen significant digits bring a double back exactly, so a continued run with the same
    // step starts from the same zone contents.
    Appendf(out, "%.17g %.17g %.17g %.17g %.17g ", z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum);
    out += label;
}

// Reads the section's values the way the formatted reading of a C stream
// does: a number skips any white space before it (line ends included); the
// rest of a line is skipped explicitly.
class Scanner {
public:
    Scanner(std::string_view text, std::size_t at) : text_(text), at_(at) {}

    // A whole number in int's range; "2.5", "nan" or "1e12" read as none.
    bool Int(int& value)
    {
        // Read as a double first, so that a fraction or a number too large for int is refused
        // before the cast, which would be undefined for it. On refusal value stays as it was.
        double number = 0.0;
        if (!Number(number) || !WholeIn<int>(ValueDomain::WholeNumber()).Contains(number)) return false;
        value = static_cast<int>(number);
        return true;
    }

    // Any number, "nan" and "inf" included: the callers test the domain.
    bool Double(double& value)
    {
        SkipSpace();
        // Noted after the blanks are skipped, so that LineOfLast gives the line the number stands
        // on and not the end of the line before. Int does not set it.
        last_ = at_;
        return Number(value);
    }

    // Up to five values of a zone row; the count read.
    int Zone(FlowTimeZone& z)
    {
        // A row that is too short stops at the "(" of its label, which reads as no number, and the
        // count tells how many fields came before it.
        double* fields[kZoneFields] = {&z.n, &z.sx, &z.zonenwert, &z.rel, &z.RelCellSum};
        for (int i = 0; i < kZoneFields; ++i) {
            if (!Double(*fields[i])) return i;
        }
        return kZoneFields;
    }

    // The line (from 1) of the last number read.
    int LineOfLast() const
    {
        // Counts line ends from the start of the whole text, so the line refers to the file text
        // handed in and not to the section. This is done just when a bad value is reported.
        return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(last_), '\n'));
    }

    // Has to follow the last value of a labelled line: otherwise the next number would be sought
    // at the label's "(" and read as missing. Without a further line end the position goes to the
    // end of the text.
    void RestOfLine()
    {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

private:
    // The cast to unsigned char is needed because std::isspace is undefined for negative values,
    // which bytes above 127 have where char is signed.
    void SkipSpace()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])) != 0) ++at_;
    }
    // The number at the read position, read from a word of at most 64
    // characters (up to a blank or "("), so that a long text is not copied
    // for every number.
    bool Number(double& value)
    {
        SkipSpace();
        std::size_t end = at_;
        while (end < text_.size() && end - at_ < 64) {
            const char c = text_[end];
            if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '(') break;
            ++end;
        }
        // The position moves on by the characters the number took, so a word that is no number
        // leaves it in front of that word.
        const std::size_t used = ScanNumberText(text_.substr(at_, end - at_), value);
        at_ += used;
        return used > 0;
    }

    std::string_view text_;
    std::size_t at_;
    std::size_t last_ = 0;  // where the last number began
};

// The result comes in by value, so what was already found out (oldSection, ratio) stays in the
// report. For a number that could not be read the callers pass current 1 and stored 0.
ReadResult Mismatch(ReadResult result, const char* label, double current, double stored)
{
    result.outcome = ReadOutcome::Mismatch;
    result.label = label;
    result.current = current;
    result.stored = stored;
    return result;
}

ReadResult BadValue(ReadResult result, const std::string& label, double value, const Scanner& in)
{
    result.outcome = ReadOutcome::BadValue;
    result.label = label;
    result.stored = value;
    result.line = in.LineOfLast();
    return result;
}

// A stored value of component t: finite, and for the water (t = 0) 0 or
// more; a tracer's values may be negative (isotope ratios).
bool Storable(double value, int t) noexcept { return std::isfinite(value) && (t > 0 || value >= 0.0); }

// The first of the five values of a zone row of component t that cannot be
// stored; -1 when none.
int BadZoneField(const FlowTimeZone& z, int t) noexcept
{
    const double fields[kZoneFields] = {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum};
    for (int i = 0; i < kZoneFields; ++i) {
        if (!Storable(fields[i], t)) return i;
    }
    return -1;
}

// How the stored step relates to the model's.
struct StepRatio {
    bool same = true;
    double rho = 1.0;  // stored step over the model's
};

// The flow-time zones and the two storages of subbasin s of component t,
// from its "zone maxzeit" line on; rowsQd and rowsQi are scratch. Nothing
// when they were read into the store, else the failure.
std::optional<ReadResult> ReadSubbasinStore(Scanner& in, const ReadResult& result, int t, int s, StepRatio step,
                                            SubbasinStore& store, std::vector<FlowTimeZone>& rowsQd,
                                            std::vector<FlowTimeZone>& rowsQi)
{
    const bool sameStep = step.same;
    const double rho = step.rho;
    const int Z = store.ZoneCount();
    int zone = 0;
    int Zs = 0;
    // The subbasin number is stored with its zone count so that a shifted or damaged section is
    // noticed here, before its rows are taken for those of another subbasin.
    if (!in.Int(zone)) return Mismatch(result, "actual zone", 1, 0);
    if (!in.Int(Zs)) return Mismatch(result, "maxzeit of actual subbasin", 1, 0);
    in.RestOfLine();
    if (zone != s) return Mismatch(result, "actual zone", s, zone);
    // With equal steps the rows are copied one to one, so the counts must agree; with another step
    // they may differ, and ResampleZones fits the rows.
    if (sameStep && Zs != Z) return Mismatch(result, "maxzeit of actual subbasin", Z, Zs);
    // Refused before Zs becomes a vector size, where a negative count would turn into a huge one.
    if (Zs < 0) return Mismatch(result, "maxzeit of actual subbasin", Z, Zs);

    // Zone 0 is unused, hence one entry more. ResampleZones derives the stored zone count from
    // this size, so the scratch vectors must be sized exactly, not just large enough.
    rowsQd.assign(static_cast<std::size_t>(Zs) + 1, FlowTimeZone{});
    rowsQi.assign(static_cast<std::size_t>(Zs) + 1, FlowTimeZone{});
    static constexpr const char* kFieldNames[kZoneFields] = {"n", "sx", "zonenwert", "rel", "RelCellSum"};
    const auto badZone = [&](const FlowTimeZone& zone, const char* kind, int z) -> std::optional<ReadResult> {
        const int field = BadZoneField(zone, t);
        if (field < 0) return std::nullopt;
        const double values[kZoneFields] = {zone.n, zone.sx, zone.zonenwert, zone.rel, zone.RelCellSum};
        return BadValue(result,
                        std::string("zoneFZT_") + kind + "." + kFieldNames[field] + " of zone " +
                            std::to_string(z) + " of subbasin " + std::to_string(s) + " (component " +
                            std::to_string(t) + ")",
                        values[field], in);
    };
    for (int z = 1; z <= Zs; ++z) {
        const int readQd = in.Zone(rowsQd[static_cast<std::size_t>(z)]);
        if (readQd != kZoneFields) {
            in.RestOfLine();
            return Mismatch(result, "number of fields for zonal statistics QD", kZoneFields, readQd);
        }
        // Tested before anything of the row reaches the store, so a value that is not finite, or
        // negative water, ends the reading here.
        if (auto bad = badZone(rowsQd[static_cast<std::size_t>(z)], "QD", z)) return *bad;
        in.RestOfLine();
        const int readQi = in.Zone(rowsQi[static_cast<std::size_t>(z)]);
        if (readQi != kZoneFields) {
            in.RestOfLine();
            return Mismatch(result, "number of fields for zonal statistics QI", kZoneFields, readQi);
        }
        if (auto bad = badZone(rowsQi[static_cast<std::size_t>(z)], "QI", z)) return *bad;
        in.RestOfLine();
    }
    // The copy takes over all five fields. Resampling carries over less: sx, and when rows are
    // merged also n and RelCellSum, while zonenwert and rel keep the model's values.
    if (sameStep) {
        for (int z = 1; z <= Z; ++z) {
            store.qd[static_cast<std::size_t>(z)] = rowsQd[static_cast<std::size_t>(z)];
            store.qi[static_cast<std::size_t>(z)] = rowsQi[static_cast<std::size_t>(z)];
        }
    } else {
        ResampleZones(rowsQd, rowsQi, rho, store);
    }

    const auto storage = [&](const char* name) {
        return std::string(name) + "[" + std::to_string(t) + "][" + std::to_string(s) + "]";
    };
    double value = 0.0;
    if (!in.Double(value)) return Mismatch(result, "number of fields for QDd", 1, 0);
    if (!Storable(value, t)) return BadValue(result, storage("QDd"), value, in);
    in.RestOfLine();
    // Scaled from the stored step to the model's: with 60 minutes stored and 30 in the model rho
    // is 2, and a stored 10 becomes 5. With equal steps rho is 1 and the value stays unchanged.
    store.QDd = value / rho;
    if (!in.Double(value)) return Mismatch(result, "number of fields for QIi", 1, 0);
    if (!Storable(value, t)) return BadValue(result, storage("QIi"), value, in);
    in.RestOfLine();
    store.QIi = value / rho;
    return std::nullopt;
}

}  // namespace

// Component 0 is the water, 1 to tracers are the tracers, each with its subbasins from 1 to S. The
// parameters are written for comparison at the next start; the reader does not put them into the
// model.
std::string FormatStorageSection(const StorageSection& section)
{
    const int S = section.Subbasins();
    std::string out;
    out += kHeader;
    out += '\n';
    Appendf(out, "%d (number of subasins)\n", S);
    Appendf(out, "%.3lf (timestep in minutes)\n", section.timeStep);
    for (int s = 1; s <= S; ++s) Appendf(out, "%.0f\t", static_cast<double>(section.codes[static_cast<std::size_t>(s)]));
    out += "(code)\n";
    AppendRow(out, section.kelsqd, S, "(kelsqd in min)\n");
    AppendRow(out, section.kelsqi, S, "(kelsqi in min)\n");
    AppendRow(out, section.density, S, "(drainage density)\n");
    AppendRow(out, section.kelsqlat, S,
              "(inverse recession constant for baseflow [needed when using no groundwater model])\n");
    AppendRow(out, section.baseflowMax, S, "(max. baseflow [needed when using no groundwater model])\n");
    AppendRow(out, section.snowFraction, S, "(surface runoff fraction of snowmelt)\n");
    Appendf(out, "%d (number of tracers)\n", section.tracers);
    for (int t = 0; t <= section.tracers; ++t) {
        Appendf(out, "%d (0=runoff, 1...9 = tracers)\n", t);
        for (int s = 1; s <= S; ++s) {
            const SubbasinStore& store = section.stores[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
            const int Z = store.ZoneCount();
            // The zone count goes in front of the rows because the reader needs it to know how
            // many pairs of QD and QI rows follow.
            Appendf(out, "%d %d (zone %d and maxzeit)\n", s, Z, s);
            for (int z = 1; z <= Z; ++z) {
                AppendZone(out, store.qd[static_cast<std::size_t>(z)],
                           "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n");
                AppendZone(out, store.qi[static_cast<std::size_t>(z)],
                           "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n");
            }
            Appendf(out, "%.17g (QDd[%d][%d])\n", store.QDd, t, s);
            Appendf(out, "%.17g (QIi[%d][%d])\n", store.QIi, t, s);
        }
    }
    out += '\n';
    return out;
}

// The difference is taken relative to the stored value. A stored 0 is handled apart, since it
// cannot be divided by, and agrees with nothing but a current 0.
bool StoredValueAgrees(double stored, double current) noexcept
{
    if (stored != 0.0) return !(std::fabs((stored - current) / stored) > kParameterTolerance);
    return current == 0.0;
}

// Fits stored rows to the model's zones after a change of the time step. With a longer step or
// fewer zones several rows are merged into one zone; otherwise a row is spread over floor(rho)
// zones, weighted by their n. The store must already have its zones, and for spreading also their
// n in qi.
void ResampleZones(const std::vector<FlowTimeZone>& storedQd, const std::vector<FlowTimeZone>& storedQi, double rho,
                   SubbasinStore& store)
{
    const int Z = store.ZoneCount();
    const int Zs = static_cast<int>(storedQd.size()) - 1;
    // Without zones there is nothing to fill, and std::clamp below would be undefined with an
    // upper bound under 1.
    if (Z < 1) return;
    auto& qd = store.qd;
    auto& qi = store.qi;
    // The number of current zones a stored row is spread over: 2 for a stored step of 60 minutes
    // and a model step of 30, 0 when the model's step is the longer one.
    const int m = static_cast<int>(std::floor(rho));
    // A grown step merges rows (also when the zone count did not shrink:
    // spreading over floor(rho) = 0 zones would lose the stored water).
    if (Z < Zs || m < 1) {
        // Clearing n and RelCellSum matters as much as clearing sx: add takes a value of 0 as "not
        // yet set", so the model's own values would otherwise stay.
        for (int z = 1; z <= Z; ++z) {
            for (FlowTimeZone* zone : {&qd[static_cast<std::size_t>(z)], &qi[static_cast<std::size_t>(z)]}) {
                zone->n = 0.0;
                zone->sx = 0.0;
                zone->RelCellSum = 0.0;
            }
        }
        // Contents add up, while n and RelCellSum come from the first row that has them: rows with
        // n 12 and 20 and sx 3 and 5 give n 12 and sx 8.
        const auto add = [](FlowTimeZone& zone, const FlowTimeZone& row) {
            if (zone.n == 0.0) zone.n = row.n;
            zone.sx += row.sx;
            if (zone.RelCellSum == 0.0) zone.RelCellSum = row.RelCellSum;
        };
        for (int k = 1; k <= Zs; ++k) {
            // A row beyond the current zones goes to the last one, so no
            // stored water is lost.
            const int target = std::clamp(static_cast<int>(std::ceil(k * rho - 0.0001)), 1, Z);
            // With rho 0.5 rows 1 and 2 go to zone 1, rows 3 and 4 to zone 2. The 0.0001 taken off
            // before rounding up keeps a product that lands a trace above a whole number from
            // slipping into the next zone.
            add(qd[static_cast<std::size_t>(target)], storedQd[static_cast<std::size_t>(k)]);
            add(qi[static_cast<std::size_t>(target)], storedQi[static_cast<std::size_t>(k)]);
        }
        return;
    }
    for (int z = 1; z <= Z; ++z) {
        qd[static_cast<std::size_t>(z)].sx = 0.0;
        qi[static_cast<std::size_t>(z)].sx = 0.0;
        // The direct runoff takes the interflow's n, so that the one sum w below serves both and
        // their shares of a row add up to 1.
        qd[static_cast<std::size_t>(z)].n = qi[static_cast<std::size_t>(z)].n;
    }
    for (int j = 1; j <= Zs; ++j) {
        const int first = (j - 1) * m + 1;
        const int last = std::min(j * m, Z);
        if (first > last) continue;
        double w = 0.0;
        for (int z = first; z <= last; ++z) w += qi[static_cast<std::size_t>(z)].n;
        if (!(w > 0.0)) continue;
        for (int z = first; z <= last; ++z) {
            FlowTimeZone& zd = qd[static_cast<std::size_t>(z)];
            FlowTimeZone& zi = qi[static_cast<std::size_t>(z)];
            // Example: a row with sx 10 over two zones with n 30 and 10 has w = 40 and gives them
            // 7.5 and 2.5.
            zd.sx = zd.n / w * storedQd[static_cast<std::size_t>(j)].sx;
            zi.sx = zi.n / w * storedQi[static_cast<std::size_t>(j)].sx;
        }
    }
}

// The stores are filled while reading, so after a failure in a later subbasin or tracer the
// earlier ones already hold the stored values; the caller must look at the outcome before using
// them.
ReadResult ReadStorageSection(std::string_view text, StorageSection& section)
{
    ReadResult result;
    std::size_t at = statefile::AfterHeaderLine(text, kHeader);
    if (at == std::string_view::npos) {
        result.oldSection = true;
        at = statefile::AfterHeaderLine(text, kOldHeader);
        if (at == std::string_view::npos) {
            result.outcome = ReadOutcome::NoSection;
            return result;
        }
    }
    Scanner in(text, at);
    const int S = section.Subbasins();

    int storedCount = 0;
    if (!in.Int(storedCount)) return Mismatch(result, "number of subbasins", 1, 0);
    in.RestOfLine();
    if (storedCount != S) return Mismatch(result, "number of subbasins", S, storedCount);

    // Starts as the model's step, so that an old section gets a ratio of exactly 1 and its rows
    // are copied without resampling.
    double storedStep = section.timeStep;
    if (!result.oldSection) {
        if (!in.Double(storedStep)) return Mismatch(result, "timestep in minutes", 1, 0);
        // A step of 0 would make rho 0, by which the linear storages are divided later.
        if (!(std::isfinite(storedStep) && storedStep > 0.0)) {
            return BadValue(result, "timestep in minutes", storedStep, in);
        }
        in.RestOfLine();
    }
    // Above 1 when the model now runs with a shorter step than the stored run: 60 minutes stored
    // over 30 gives 2, 30 over 60 gives 0.5.
    const double rho = storedStep / section.timeStep;
    const bool sameStep = storedStep == section.timeStep;
    result.ratio = rho;

    for (int s = 1; s <= S; ++s) {
        int code = 0;
        if (!in.Int(code)) return Mismatch(result, "subbasin code", 1, 0);
        const int current = section.codes[static_cast<std::size_t>(s)];
        if (code != current) return Mismatch(result, "subbasin code", current, code);
    }
    // The codes share one line, so its label is skipped once after the loop; the parameter rows
    // below work the same way.
    in.RestOfLine();

    // The order must be that of the rows in FormatStorageSection. The labels serve the report of a
    // mismatch and are not compared with the text of the file.
    const struct {
        const std::vector<double>* values;
        const char* label;
    } parameters[] = {{&section.kelsqd, "m"},        {&section.kelsqi, "kelsqi"},   {&section.density, "flussdichte"},
                      {&section.kelsqlat, "kelsqlat"}, {&section.baseflowMax, "Q0"}, {&section.snowFraction, "SR_Anteil"}};
    for (const auto& row : parameters) {
        for (int s = 1; s <= S; ++s) {
            double stored = 0.0;
            if (!in.Double(stored)) return Mismatch(result, row.label, 1, 0);
            const double current = (*row.values)[static_cast<std::size_t>(s)];
            if (!StoredValueAgrees(stored, current)) return Mismatch(result, row.label, current, stored);
        }
        in.RestOfLine();
    }

    int storedTracers = 0;
    if (!in.Int(storedTracers)) return Mismatch(result, "number of tracers", 1, 0);
    in.RestOfLine();
    // The loop below indexes the stores by component up to section.tracers, so the section must
    // hold exactly that many.
    if (storedTracers != section.tracers) return Mismatch(result, "number of tracers", section.tracers, storedTracers);

    // Kept outside the loops so that their memory is reused from one subbasin to the next.
    std::vector<FlowTimeZone> rowsQd;
    std::vector<FlowTimeZone> rowsQi;
    for (int t = 0; t <= section.tracers; ++t) {
        int component = 0;
        if (!in.Int(component)) return Mismatch(result, "actual tracers(0=runoff)", 1, 0);
        in.RestOfLine();
        if (component != t) return Mismatch(result, "actual tracers(0=runoff)", t, component);
        for (int s = 1; s <= S; ++s) {
            SubbasinStore& store = section.stores[static_cast<std::size_t>(t)][static_cast<std::size_t>(s)];
            if (auto failed = ReadSubbasinStore(in, result, t, s, {sameStep, rho}, store, rowsQd, rowsQi)) {
                return *failed;
            }
        }
    }
    return result;
}

}  // namespace uzstate
