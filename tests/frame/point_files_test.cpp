// The point-file buffer of the unsaturated zone (frame/point_files.h):
// capacities, header lines, records, the flush with its log entry, the
// empty flush, and the two failures (62 when the header cannot be written,
// 65 when the records cannot be appended, which keeps them).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/test_support.h"
#include "unsatzone/control_point.h"
#include "frame/point_files.h"

namespace point_files_test {

using settingstest::Expected;
using settingstest::LoggedRun;
using testsupport::CodeOf;
using testsupport::ReadFile;

TEST(PointFileBuffer, CapacityFollowsTheRecordWidth)
{
    struct Case {
        const char* name;
        int lastIndex;
        std::uint64_t capacity;
    };
    // The expected values are 2097152 / (8 * (lastIndex + 5)) rounded down, but at least one
    // record. With lastIndex 6 that is 2097152 / 88 = 23831; with 300000 the quotient is 0 and the
    // capacity stays 1.
    const Case cases[] = {
        {"three layers", 3, 32768},
        {"six layers", 6, 23831},
        {"other data of one land-use layer (6 + 18)", 24, 9039},
        {"other data of two land-use layers (12 + 18)", 30, 7489},
        {"one record larger than the buffer", 300000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointFileBuffer::CapacityFor(c.lastIndex), c.capacity) << c.name;
        EXPECT_EQ(PointFileBuffer("x.txt", 1, c.lastIndex, 6).Capacity(), c.capacity) << c.name;
    }
}

TEST(PointFileBuffer, HeaderLines)
{
    // The full label stands only before the first index, later columns are just their index, and a
    // tab follows each column, the last one included.
    EXPECT_EQ(LayerPointHeader(ControlPointLabel("theta", 5, 7), 1, 3), "YY\tMM\tDD\tHH\ttheta[5][7][1]\t[2]\t[3]\t\n");
    EXPECT_EQ(LayerPointHeader(ControlPointLabel("etr", 3, 3) + "(etr[0] is evaporation from first layer)", 0, 2),
              "YY\tMM\tDD\tHH\tetr[3][3](etr[0] is evaporation from first layer)[0]\t[1]\t[2]\t\n");
}

TEST(PointFileBuffer, RecordsAreAppendedAtTheFlushAndLogged)
{
    LoggedRun run;
    PointFileBuffer buffer(run.file("theta.txt"), 1, 3, 3);
    buffer.CreateFile(run.log, "YY\tMM\tDD\tHH\ttheta[2][2][1]\t[2]\t[3]\t\n", "not used");
    for (int d = 1; d <= 10; ++d) {
        // Add opens a new record and returns its values, addressed by the same indices as the
        // file's columns: with a first index of 1 they are v[1] to v[3]. The minute 30 has no
        // column and does not show in the line.
        double* v = buffer.Add(ModelDate{2001, 1, d, 6, 30});
        v[1] = 0.43;
        v[2] = 1e-7 * d;
        v[3] = -9999.0;
    }
    EXPECT_EQ(buffer.Count(), 10u);
    buffer.Flush(run.log);
    EXPECT_EQ(buffer.Count(), 0u);
    buffer.Flush(run.log);  // empty: writes and logs nothing

    std::string expected = "YY\tMM\tDD\tHH\ttheta[2][2][1]\t[2]\t[3]\t\n";
    for (int d = 1; d <= 10; ++d) {
        char line[96];
        std::snprintf(line, sizeof line, "2001\t1\t%d\t6\t0.43\t%g\t-9999\n", d, 1e-7 * d);
        expected += line;
    }
    EXPECT_EQ(ReadFile(run.file("theta.txt")), expected);

    // The etr-detail file starts at index 0; the byte count of its entry
    // uses the layer count handed in, whatever the width.
    PointFileBuffer etr(run.file("etr.txt"), 0, 2, 6);
    double* v = etr.Add(ModelDate{2001, 12, 31, 23, 0});
    v[0] = 1.5;
    v[1] = 0.0;
    v[2] = -0.25;
    etr.Flush(run.log);
    EXPECT_EQ(ReadFile(run.file("etr.txt")), "2001\t12\t31\t23\t1.5\t0\t-0.25\n");

    const auto entries = run.Entries();
    // The byte count is 8 * (layers + 4) for each record: 10 * 8 * 7 = 560 for theta, and 8 * 10 =
    // 80 for the one etr record, whose layer count is given as 6 although it has three values. The
    // second, empty flush of theta adds no entry.
    const std::vector<settingstest::LogEntry> writes = {
        Expected(4, "write " + run.file("theta.txt") + "(560 of 2097152 buffer-bytes)"),
        Expected(4, "write " + run.file("etr.txt") + "(80 of 2097152 buffer-bytes)"),
    };
    std::vector<settingstest::LogEntry> found;
    for (const auto& e : entries) {
        if (e.description.starts_with("write ")) found.push_back(e);
    }
    EXPECT_EQ(found, writes);
}

TEST(PointFileBuffer, FullAtItsCapacity)
{
    // One record of this width exceeds the buffer, so the capacity is 1 and the first Add fills
    // it. No file is involved, as neither CreateFile nor Flush is called.
    PointFileBuffer wide("wide.txt", 1, 300000, 6);
    EXPECT_FALSE(wide.Full());
    wide.Add(ModelDate{2001, 1, 1, 0, 0})[300000] = 7.0;
    EXPECT_TRUE(wide.Full());
    EXPECT_EQ(wide.RecordValue(0, 300000), 7.0);
}

TEST(PointFileBuffer, FailuresNameTheFileAndKeepTheRecords)
{
    LoggedRun run;
    // The folder "missing" does not exist, so opening the file fails both when it is created and
    // when records are appended.
    const std::string path = run.file("missing/other.txt");
    PointFileBuffer buffer(path, 1, 24, 6);
    const std::string text = "error opening file for other detail data (single point) \n-> check disk space or user rights";
    EXPECT_EQ(CodeOf([&] { buffer.CreateFile(run.log, "YY\n", text); }), err::kPointFileCreate);
    buffer.Add(ModelDate{2001, 1, 1, 0, 0})[1] = 3.0;
    EXPECT_EQ(CodeOf([&] { buffer.Flush(run.log); }), err::kPointFileAppend);
    EXPECT_EQ(buffer.Count(), 1u);
    EXPECT_EQ(buffer.RecordValue(0, 1), 3.0);

    const auto entries = run.Entries();
    // Creating logs the text handed in, appending a text of its own with the path. A write entry
    // must not follow either failure, since it stands for records that reached the file.
    const std::vector<settingstest::LogEntry> fatals = {Expected(0, text),
                                                        Expected(0, "\nerror opening file " + path)};
    std::vector<settingstest::LogEntry> found;
    for (const auto& e : entries) {
        if (e.level == 0) found.push_back(e);
        EXPECT_FALSE(e.description.starts_with("write ")) << e;
    }
    EXPECT_EQ(found, fatals);
}

TEST(ControlPointFiles, HeadersOfTwoLanduseLayers)
{
    const auto h = uzpoint::ControlPointHeaders(3, 4, 2, 2);
    EXPECT_EQ(h[uzpoint::kFileBottomFlux], "YY\tMM\tDD\tHH\tq_bottom[3][4][1]\t[2]\t\n");
    EXPECT_EQ(h[uzpoint::kFileHeads], "YY\tMM\tDD\tHH\thhyd[3][4][1]\t[2]\t\n");
    EXPECT_EQ(h[uzpoint::kFileInterflow], "YY\tMM\tDD\tHH\tinterflow_per_layer[3][4][1]\t[2]\t\n");
    EXPECT_EQ(h[uzpoint::kFileTemperature], "YY\tMM\tDD\tHH\ttemper[3][4][1]\t[2]\t\n");
    EXPECT_EQ(h[uzpoint::kFileEtrDetail],
              "YY\tMM\tDD\tHH\tetr[3][4](etr[0] is evaporation from first layer)[0]\t[1]\t[2]\t\n");
    // 18 fixed columns are followed by 6 for each land-use layer, here 18 + 12 = 30, the last
    // index of the two-layer case in the capacity test. Unlike the layer headers, this one has no
    // tab at the end of the line.
    EXPECT_EQ(h[uzpoint::kFileOtherData],
              "YY\tMM\tDD\tHH\totherdata[3][4]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\tMACR\tQDRAIN"
              "\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE\tLAI_1\tVCF_1\tRSC_1\tRSI_1\tROOT_1\tZ0_1"
              "\tLAI_2\tVCF_2\tRSC_2\tRSI_2\tROOT_2\tZ0_2\n");
}

TEST(ControlPointFiles, CreatedInOrderAndFlushedByCapacity)
{
    LoggedRun run;
    uzpoint::ControlPointFiles files;
    uzpoint::ControlPointFiles::Layout layout;
    layout.row = 3;
    layout.column = 3;
    layout.layers = 6;
    const char* names[] = {"qb.txt", "theta.txt", "hhyd.txt", "other.txt", "etr.txt", "inter.txt", "temp.txt"};
    // The names have to stand in the order of the file indices, because the checks further down
    // look for the files by name.
    for (std::size_t f = 0; f < uzpoint::kControlFileCount; ++f) layout.paths[f] = run.file(names[f]);
    // The Qbottom file cannot be created: hhyd, other data and theta come
    // before it and keep their headers, the others are not made.
    layout.paths[uzpoint::kFileBottomFlux] = run.file("missing/qb.txt");
    EXPECT_EQ(CodeOf([&] { files.Create(run.log, layout); }), err::kPointFileCreate);
    for (const char* made : {"hhyd.txt", "other.txt", "theta.txt"}) {
        EXPECT_TRUE(std::filesystem::exists(run.file(made))) << made;
    }
    for (const char* absent : {"etr.txt", "inter.txt", "temp.txt"}) {
        EXPECT_FALSE(std::filesystem::exists(run.file(absent))) << absent;
    }

    uzpoint::ControlPointFiles ok;
    layout.paths[uzpoint::kFileBottomFlux] = run.file("qb.txt");
    ok.Create(run.log, layout);
    // With the remaining layout fields at their defaults no temperature buffer is made, and the
    // other-data file ends at index 24 = 18 + 6, which is one land-use layer.
    EXPECT_FALSE(ok.Has(uzpoint::kFileTemperature));
    EXPECT_EQ(ok.Buffer(uzpoint::kFileTheta).Capacity(), 23831u);
    EXPECT_EQ(ok.Buffer(uzpoint::kFileOtherData).Capacity(), 9039u);
    EXPECT_EQ(ok.Buffer(uzpoint::kFileOtherData).LastIndex(), 24);
    EXPECT_EQ(ok.Buffer(uzpoint::kFileEtrDetail).FirstIndex(), 0);
    ok.Buffer(uzpoint::kFileTheta).Add(ModelDate{2001, 1, 1, 0, 0});
    ok.FlushFull(run.log);  // nothing is full
    EXPECT_EQ(ok.Buffer(uzpoint::kFileTheta).Count(), 1u);
    ok.FlushAll(run.log);
    EXPECT_EQ(ok.Buffer(uzpoint::kFileTheta).Count(), 0u);
    // theta.txt already exists from the failed attempt. One header and one record make two lines,
    // so creating the file again replaces it and does not add a second header.
    EXPECT_EQ(testsupport::ReadLines(run.file("theta.txt")).size(), 2u);
}

}  // namespace point_files_test
