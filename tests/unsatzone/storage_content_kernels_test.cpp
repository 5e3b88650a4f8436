// The unsaturated zone's section of the state file on plain data: its text,
// the checks of the stored parameters and the restored (or resampled) zones.
#include "unsatzone/storage_content_kernels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace storage_content_kernels_test {

using namespace uzstate;

namespace {

// S subbasins (codes 1, 3, ...), T tracers, zones per subbasin as given; the
// zones and storages hold values that six digits would not keep.
StorageSection Section(std::vector<int> zones, int tracers = 0, double step = 60.0)
{
    // Equal arguments give equal sections, so a test can write one and read it into another
    // without a mismatch. The literal texts searched for further down depend on the numbers set
    // here; change both together.
    StorageSection s;
    const int S = static_cast<int>(zones.size());
    s.timeStep = step;
    // Index 0 is a filler in the codes, the parameter rows, the stores and the zones alike;
    // subbasins and zones count from 1.
    s.codes.assign(1, 0);
    for (int i = 1; i <= S; ++i) s.codes.push_back(2 * i - 1);
    for (auto* row : {&s.kelsqd, &s.kelsqi, &s.density, &s.kelsqlat, &s.baseflowMax, &s.snowFraction}) {
        row->assign(static_cast<std::size_t>(S) + 1, 0.0);
    }
    for (int i = 1; i <= S; ++i) {
        s.kelsqd[i] = 60.0;
        // Differs from subbasin to subbasin (60, 120, 180), so a value taken from the wrong column
        // would show.
        s.kelsqi[i] = 60.0 * i;
        s.density[i] = 0.0;
        s.kelsqlat[i] = 1.0;
        s.baseflowMax[i] = 10.0;
        s.snowFraction[i] = 0.0;
    }
    s.tracers = tracers;
    // The first index is the component: 0 is the water, 1 to tracers are the tracers.
    s.stores.assign(static_cast<std::size_t>(tracers) + 1, std::vector<SubbasinStore>(static_cast<std::size_t>(S) + 1));
    for (int t = 0; t <= tracers; ++t) {
        for (int i = 1; i <= S; ++i) {
            SubbasinStore& store = s.stores[t][i];
            const int Z = zones[static_cast<std::size_t>(i - 1)];
            store.qd.assign(static_cast<std::size_t>(Z) + 1, FlowTimeZone{});
            store.qi.assign(static_cast<std::size_t>(Z) + 1, FlowTimeZone{});
            for (int z = 1; z <= Z; ++z) {
                // The fields are n, sx, zonenwert, rel and RelCellSum. The component t is added to
                // n here but to sx in the interflow zones, which makes some lines of a tracer
                // differ from those of the water.
                store.qd[z] = {0.1 * z + t, 1.0 / 3.0 * z, double(z), 0.2 / 3.0, 7.1 * z};
                store.qi[z] = {0.3 * z, 2.0 / 7.0 * z + t, double(z), 0.2 / 3.0, 7.1 * z};
            }
            // In doubles 0.1 + 0.2 is 0.30000000000000004, which needs 17 digits to survive as
            // text.
            store.QDd = 0.1 + 0.2 + t;
            store.QIi = 1.0 / 3.0 + i;
        }
    }
    return s;
}

// The same section with every zone and storage emptied.
StorageSection Emptied(StorageSection s)
{
    // Parameters and zone counts stay, since the reader compares the text with them. A value that
    // is not restored then shows up as 0.
    for (auto& component : s.stores) {
        for (auto& store : component) {
            for (auto& z : store.qd) z = FlowTimeZone{};
            for (auto& z : store.qi) z = FlowTimeZone{};
            store.QDd = 0.0;
            store.QIi = 0.0;
        }
    }
    return s;
}

// Replaces the first occurrence of what in text.
std::string Replaced(std::string text, const std::string& what, const std::string& by)
{
    // Only the first match is replaced, so the pattern has to carry enough of its line to be
    // unique or to come first. EXPECT is used because gtest's ASSERT macros cannot stand in a
    // function that returns a value; the check below keeps replace from throwing on npos.
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), by);
    return text;
}

// Compares with == on purpose: the text has to give back the same double, not a close one.
bool SameZone(const FlowTimeZone& a, const FlowTimeZone& b)
{
    return a.n == b.n && a.sx == b.sx && a.zonenwert == b.zonenwert && a.rel == b.rel && a.RelCellSum == b.RelCellSum;
}

}  // namespace

TEST(StorageSection, TextOfOneSubbasin)
{
    StorageSection s = Section({3});
    // Short values in zone 1 show that trailing zeros are dropped: 0.5 is written as 0.5, while
    // 0.3 in the next line needs all 17 digits.
    s.stores[0][1].qd[1] = {2, 0.5, 1, 0.25, 2};
    const std::string text = FormatStorageSection(s);
    const std::string head =
        "[unsatzon_model_v2]\n1 (number of subasins)\n60.000 (timestep in minutes)\n1\t(code)\n60 (kelsqd in min)\n"
        "60 (kelsqi in min)\n0 (drainage density)\n1 (inverse recession constant for baseflow [needed when using no "
        "groundwater model])\n10 (max. baseflow [needed when using no groundwater model])\n0 (surface runoff "
        "fraction of snowmelt)\n0 (number of tracers)\n0 (0=runoff, 1...9 = tracers)\n1 3 (zone 1 and maxzeit)\n"
        "2 0.5 1 0.25 2 (zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)\n"
        "0.29999999999999999 0.2857142857142857 1 0.066666666666666666 7.0999999999999996 "
        "(zoneFZT_QI.n/.sx/.zonenwert/.rel/.RelCellSum)\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // The section ends with an empty line. The lines of zones 2 and 3, between head and tail, are
    // not compared.
    const std::string tail = "0.30000000000000004 (QDd[0][1])\n1.3333333333333333 (QIi[0][1])\n\n";
    // If the text were shorter than the tail, the unsigned difference below would wrap around and
    // substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// Written and read back (also after another module's section, and with
// tracers), every zone and storage is the same double.
TEST(StorageSection, RoundTripKeepsEveryBit)
{
    // The zone counts differ between the subbasins, so a reader that slips by a line cannot end up
    // with matching values.
    const StorageSection written = Section({3, 1, 2}, 2);
    StorageSection read = Emptied(written);
    // A foreign section stands on either side: the reader has to skip the first and stop before
    // the second.
    const std::string text = "[routing_model_v2]\n1 2 3\n\n" + FormatStorageSection(written) + "[snow_model_v2]\n";
    const ReadResult r = ReadStorageSection(text, read);
    ASSERT_EQ(r.outcome, ReadOutcome::Read) << r.label;
    EXPECT_FALSE(r.oldSection);
    for (int t = 0; t <= 2; ++t) {
        for (int s = 1; s <= 3; ++s) {
            const SubbasinStore& a = written.stores[t][s];
            const SubbasinStore& b = read.stores[t][s];
            for (int z = 1; z <= a.ZoneCount(); ++z) {
                EXPECT_TRUE(SameZone(a.qd[z], b.qd[z])) << t << " " << s << " " << z;
                EXPECT_TRUE(SameZone(a.qi[z], b.qi[z])) << t << " " << s << " " << z;
            }
            EXPECT_EQ(a.QDd, b.QDd);
            EXPECT_EQ(a.QIi, b.QIi);
        }
    }
}

TEST(StorageSection, OlderSectionsAndShortNumbersStillRead)
{
    const StorageSection written = Section({2});
    std::string text = FormatStorageSection(written);
    text = Replaced(text, "[unsatzon_model_v2]", "[unsatzon_model]");
    // The old header goes with a section that has no time step line, so both are changed together.
    // The zones are then restored one to one, as the check of qi[2] shows.
    text = Replaced(text, "60.000 (timestep in minutes)\n", "");
    text = Replaced(text, "0.30000000000000004 (QDd", "0.3 (QDd");
    text = Replaced(text, "0.29999999999999999 0.2857142857142857", "0.3 0.285714");
    StorageSection read = Emptied(written);
    const ReadResult r = ReadStorageSection(text, read);
    ASSERT_EQ(r.outcome, ReadOutcome::Read) << r.label;
    EXPECT_TRUE(r.oldSection);
    EXPECT_EQ(read.stores[0][1].QDd, 0.3);
    EXPECT_EQ(read.stores[0][1].qi[1].sx, 0.285714);
    EXPECT_EQ(read.stores[0][1].qi[2].sx, written.stores[0][1].qi[2].sx);
}

TEST(StorageSection, HeaderIsFoundInLinesOfAnyLength)
{
    const StorageSection written = Section({1});
    StorageSection read = Emptied(written);
    // The header follows 5000 characters on the same line. The section's own header is cut off, so
    // that it occurs only once in the text.
    const std::string text = std::string(5000, 'x') + "[unsatzon_model_v2]\n" +
                             FormatStorageSection(written).substr(std::string("[unsatzon_model_v2]\n").size());
    EXPECT_EQ(ReadStorageSection(text, read).outcome, ReadOutcome::Read);
    EXPECT_EQ(read.stores[0][1].QDd, written.stores[0][1].QDd);

    EXPECT_EQ(ReadStorageSection("[routing_model_v2]\n1\n", read).outcome, ReadOutcome::NoSection);
    const ReadResult none = ReadStorageSection("", read);
    EXPECT_EQ(none.outcome, ReadOutcome::NoSection);
    // The flag is also set when nothing was found, so the outcome has to be looked at before
    // oldSection.
    EXPECT_TRUE(none.oldSection);
}

TEST(StorageSection, EveryMismatchNamesItsLabel)
{
    const std::string text = FormatStorageSection(Section({2, 1}, 1));
    struct Case {
        const char* what;
        const char* by;
        const char* label;
        // The model's value, or, where the line itself is malformed, how many numbers it should
        // have.
        double current;
        // The value in the text, or how many numbers could be read. A zone line cut after its
        // second number gives 2 against 5; an "x" in place of the number of subbasins gives 0
        // against 1.
        double stored;
    } cases[] = {
        {"2 (number of subasins)", "3 (number of subasins)", "number of subbasins", 2, 3},
        {"2 (number of subasins)", "x (number of subasins)", "number of subbasins", 1, 0},
        {"1\t3\t(code)", "1\t4\t(code)", "subbasin code", 3, 4},
        {"60 60 (kelsqd", "60 120 (kelsqd", "m", 60, 120},
        {"60 120 (kelsqi", "60 121 (kelsqi", "kelsqi", 120, 121},
        {"0 0 (drainage", "0 0.5 (drainage", "flussdichte", 0, 0.5},
        {"1 1 (inverse", "1 2 (inverse", "kelsqlat", 1, 2},
        {"10 10 (max.", "10 9 (max.", "Q0", 10, 9},
        {"0 0 (surface", "0 1 (surface", "SR_Anteil", 0, 1},
        {"1 (number of tracers)", "0 (number of tracers)", "number of tracers", 1, 0},
        {"0 (0=runoff", "1 (0=runoff", "actual tracers(0=runoff)", 0, 1},
        {"2 1 (zone 2 and maxzeit)", "3 1 (zone 2 and maxzeit)", "actual zone", 2, 3},
        {"1 2 (zone 1 and maxzeit)", "1 3 (zone 1 and maxzeit)", "maxzeit of actual subbasin", 2, 3},
        {"0.10000000000000001 0.33333333333333331 1", "0.10000000000000001 0.33333333333333331 (",
         "number of fields for zonal statistics QD", 5, 2},
        {"0.29999999999999999 0.2857142857142857 1", "0.29999999999999999 (",
         "number of fields for zonal statistics QI", 5, 1},
        {"0.30000000000000004 (QDd[0][1])", "abc (QDd[0][1])", "number of fields for QDd", 1, 0},
        {"1.3333333333333333 (QIi[0][1])", "(QIi[0][1])", "number of fields for QIi", 1, 0},
    };
    for (const Case& c : cases) {
        // A fresh section for each case, so that nothing read before an earlier mismatch carries
        // over.
        StorageSection read = Section({2, 1}, 1);
        const ReadResult r = ReadStorageSection(Replaced(text, c.what, c.by), read);
        EXPECT_EQ(r.outcome, ReadOutcome::Mismatch) << c.label;
        EXPECT_EQ(r.label, c.label);
        EXPECT_EQ(r.current, c.current) << c.label;
        EXPECT_EQ(r.stored, c.stored) << c.label;
    }
}

// A value no state can hold stops the reading with its label and line; a
// tracer's values may be negative (isotope ratios), the water's may not.
TEST(StorageSection, ValuesNoStateCanHoldNameTheirLine)
{
    const std::string text = FormatStorageSection(Section({2, 1}, 1));
    struct Case {
        const char* what;
        const char* by;
        ReadOutcome outcome;
        const char* label;
        int line;
    } cases[] = {
        {"60.000 (timestep", "0 (timestep", ReadOutcome::BadValue, "timestep in minutes", 3},
        {"60.000 (timestep", "-60 (timestep", ReadOutcome::BadValue, "timestep in minutes", 3},
        {"60.000 (timestep", "nan (timestep", ReadOutcome::BadValue, "timestep in minutes", 3},
        {"60.000 (timestep", "inf (timestep", ReadOutcome::BadValue, "timestep in minutes", 3},
        {"0.30000000000000004 (QDd[0][1])", "nan (QDd[0][1])", ReadOutcome::BadValue, "QDd[0][1]", 18},
        {"0.30000000000000004 (QDd[0][1])", "-1e6 (QDd[0][1])", ReadOutcome::BadValue, "QDd[0][1]", 18},
        {"1.3333333333333333 (QIi[0][1])", "-0.1 (QIi[0][1])", ReadOutcome::BadValue, "QIi[0][1]", 19},
        {"0.10000000000000001 0.33333333333333331 1", "0.10000000000000001 -0.33333333333333331 1",
         ReadOutcome::BadValue, "zoneFZT_QD.sx of zone 1 of subbasin 1 (component 0)", 14},
        {"0.29999999999999999 0.2857142857142857 1 0.066666666666666666 7.0999999999999996",
         "0.29999999999999999 0.2857142857142857 1 0.066666666666666666 nan", ReadOutcome::BadValue,
         "zoneFZT_QI.RelCellSum of zone 1 of subbasin 1 (component 0)", 15},
        {"1.3 (QDd[1][1])", "nan (QDd[1][1])", ReadOutcome::BadValue, "QDd[1][1]", 0},
        {"1.3 (QDd[1][1])", "-1.3 (QDd[1][1])", ReadOutcome::Read, "", 0},
        {"0.29999999999999999 1.2857142857142856", "0.29999999999999999 -1.2857142857142856", ReadOutcome::Read, "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.by);
        StorageSection read = Section({2, 1}, 1);
        const ReadResult r = ReadStorageSection(Replaced(text, c.what, c.by), read);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.label, c.label);
        if (c.line > 0) { EXPECT_EQ(r.line, c.line); }
    }
}

TEST(StorageSection, ParametersAgreeWithinARelativeTolerance)
{
    struct Case {
        double stored;
        double current;
        bool agrees;
    } cases[] = {
        {100000.0, 100001.0, true},   // exactly 1e-5
        {100000.0, 99999.0, true},
        {100000.0, 100002.0, false},
        {0.0, 0.0, true},
        {0.0, 0.5, false},
        {0.5, 0.0, false},
        {60.0, 60.0, true},
    };
    // The limit belongs to the range: 100001 against 100000 is off by exactly 1e-5 and agrees,
    // 100002 does not. A 0 agrees only with another 0, whichever side it is on.
    for (const Case& c : cases) EXPECT_EQ(StoredValueAgrees(c.stored, c.current), c.agrees) << c.stored << " " << c.current;

    // A stored kelsqd of 0 against 0.5 stops with the label "m".
    StorageSection written = Section({1});
    written.kelsqd[1] = 0.0;
    StorageSection read = Section({1});
    read.kelsqd[1] = 0.5;
    const ReadResult r = ReadStorageSection(FormatStorageSection(written), read);
    EXPECT_EQ(r.outcome, ReadOutcome::Mismatch);
    EXPECT_EQ(r.label, "m");
    // The current value comes from the section passed in and the stored one from the text;
    // swapping them would turn the message round.
    EXPECT_EQ(r.current, 0.5);
    EXPECT_EQ(r.stored, 0.0);
}

// Step doubled: four stored zones into two, rows 1-2 to zone 1, rows 3-4 to
// zone 2; sx adds up, n and RelCellSum come from the first row; the storages'
// outflows double per (longer) step.
TEST(StorageSectionResampling, StepDoubled)
{
    StorageSection written = Section({4}, 0, 60.0);
    // Zone counts may differ here because the time steps do; with equal steps a different count is
    // a mismatch.
    StorageSection read = Section({2}, 0, 120.0);
    // Kept because reading overwrites the section, while zonenwert and rel are expected to stay as
    // the model had them.
    const StorageSection before = read;
    const ReadResult r = ReadStorageSection(FormatStorageSection(written), read);
    ASSERT_EQ(r.outcome, ReadOutcome::Read) << r.label;
    // Stored step over current step, 60 / 120. Dividing an outflow by it converts the outflow to
    // the new step.
    EXPECT_EQ(r.ratio, 0.5);
    const SubbasinStore& w = written.stores[0][1];
    const SubbasinStore& s = read.stores[0][1];
    EXPECT_EQ(s.qd[1].sx, w.qd[1].sx + w.qd[2].sx);
    EXPECT_EQ(s.qd[2].sx, w.qd[3].sx + w.qd[4].sx);
    EXPECT_EQ(s.qi[2].sx, w.qi[3].sx + w.qi[4].sx);
    EXPECT_EQ(s.qd[1].n, w.qd[1].n);
    // Zone 2 starts with stored row 3, so its n is 0.3; the n of row 4 is not added.
    EXPECT_EQ(s.qd[2].n, w.qd[3].n);
    EXPECT_EQ(s.qi[2].RelCellSum, w.qi[3].RelCellSum);
    // Stays at the model's 2; the stored row 3 would have brought 3.
    EXPECT_EQ(s.qd[2].zonenwert, before.stores[0][1].qd[2].zonenwert);
    EXPECT_EQ(s.qd[2].rel, before.stores[0][1].qd[2].rel);
    EXPECT_EQ(s.QDd, w.QDd * 2.0);
    EXPECT_EQ(s.QIi, w.QIi * 2.0);
}

// Step halved: each stored row spreads over two zones by their interflow
// weights; the outflows halve.
TEST(StorageSectionResampling, StepHalved)
{
    StorageSection written = Section({2}, 0, 60.0);
    StorageSection read = Section({4}, 0, 30.0);
    const StorageSection before = read;
    const ReadResult r = ReadStorageSection(FormatStorageSection(written), read);
    ASSERT_EQ(r.outcome, ReadOutcome::Read) << r.label;
    const SubbasinStore& w = written.stores[0][1];
    const SubbasinStore& b = before.stores[0][1];
    const SubbasinStore& s = read.stores[0][1];
    for (int j = 1; j <= 2; ++j) {
        // The weights are the interflow n of the two target zones, as they were before reading.
        // For row 1 these are 0.3 and 0.6, so zone 1 receives a third of the stored sx and zone 2
        // two thirds.
        const double weight = b.qi[2 * j - 1].n + b.qi[2 * j].n;
        for (int z = 2 * j - 1; z <= 2 * j; ++z) {
            EXPECT_DOUBLE_EQ(s.qi[z].sx, b.qi[z].n / weight * w.qi[j].sx) << z;
            EXPECT_DOUBLE_EQ(s.qd[z].sx, b.qi[z].n / weight * w.qd[j].sx) << z;
            // The direct-flow zones take over the interflow n as well: zone 1 ends with 0.3, not
            // with its own 0.1.
            EXPECT_EQ(s.qd[z].n, b.qi[z].n) << z;
        }
    }
    // Spreading must neither create nor lose water: the four zones together hold what the two
    // stored rows held, 1/3 + 2/3 = 1.
    EXPECT_DOUBLE_EQ(s.qd[1].sx + s.qd[2].sx + s.qd[3].sx + s.qd[4].sx, w.qd[1].sx + w.qd[2].sx);
    EXPECT_EQ(s.QDd, w.QDd / 2.0);
    EXPECT_EQ(s.QIi, w.QIi / 2.0);
}

// Four stored zones of a 60-minute run read at 120 minutes into one zone:
// rows 3 and 4 (target zone 2) stay in the last zone, and the lines after
// them are still read in place.
TEST(StorageSectionResampling, RowsBeyondTheLastZoneGoToIt)
{
    StorageSection written = Section({4, 2}, 0, 60.0);
    // Subbasin 1 has room for one zone only, while its four stored rows map to zones 1 and 2. The
    // second subbasin is there to show that the reader's position is still right afterwards.
    StorageSection read = Section({1, 2}, 0, 120.0);
    const ReadResult r = ReadStorageSection(FormatStorageSection(written), read);
    ASSERT_EQ(r.outcome, ReadOutcome::Read) << r.label;
    const SubbasinStore& w = written.stores[0][1];
    const SubbasinStore& s = read.stores[0][1];
    // All four rows add up in the one zone, (1 + 2 + 3 + 4) / 3 = 10/3, so no stored water is
    // dropped.
    EXPECT_DOUBLE_EQ(s.qd[1].sx, w.qd[1].sx + w.qd[2].sx + w.qd[3].sx + w.qd[4].sx);
    EXPECT_DOUBLE_EQ(s.qi[1].sx, w.qi[1].sx + w.qi[2].sx + w.qi[3].sx + w.qi[4].sx);
    EXPECT_EQ(s.QDd, w.QDd * 2.0);
    // Had rows 3 and 4 of subbasin 1 been left unread, the lines here would be off and this sum
    // would not be reached.
    EXPECT_EQ(read.stores[0][2].qd[1].sx, written.stores[0][2].qd[1].sx + written.stores[0][2].qd[2].sx);
}

}  // namespace storage_content_kernels_test
