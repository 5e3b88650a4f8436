/*
 * Checks how the settings read and prepare the grids named in the control file: parsing a standard
 * grid line, reading the zone grid's header in several formats, loading and filling cells, ranking
 * zones and regions, and refusing bad input. Most tests change one part of ControlText, let
 * BasinRun call InitStep up to a given state and then look at the grid table, the getters, the
 * error code and the log. Small classes derived from defaultini reach the header reader and the
 * neighbour functions without a full run. In the table the zone grid is entry 1, the elevation
 * model entry 2, and the standard grids follow from entry 3.
 */
#include "settings/standard_grids.h"

#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_table.h"
#include "gridio/grid_formats.h"
#include "gridio/netcdf_grids.h"
#include "settings/defltuzr.h"
#include "tests/settings/settings_test_support.h"

namespace standard_grids_test {

using settingstest::ErrorCodeOf;
using settingstest::Expected;
using settingstest::LogEntry;
using settingstest::LoggedRun;

namespace {

// The value also matters for recognising binary files: a single-precision header with -1 in its
// place is refused as an unknown format.
constexpr double kNodata = -9999.0;

// Level and text must both match exactly. The text is compared in its escaped form, so build the
// wanted entry with Expected.
bool HasEntry(const std::vector<LogEntry>& entries, const LogEntry& entry)
{
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// A binary grid: the header's first six fields, zeros in 7..12, then the
// cells row by row.
void WriteBinaryGrid(const std::string& path, BinaryPrecision precision, std::array<double, 6> geometry,
                     const std::vector<double>& cells, size_t keepBytes = std::string::npos)
{
    // The cells start behind twelve header values, so fields 7 to 12 are kept as zeros even though
    // the tests do not set them.
    std::vector<double> values(12, 0.0);
    std::copy(geometry.begin(), geometry.end(), values.begin());
    values.insert(values.end(), cells.begin(), cells.end());
    std::vector<unsigned char> bytes(values.size() * BinaryValueBytes(precision));
    EncodeValues(precision, values, bytes);
    // `keepBytes` cuts the file short for the tests of damaged headers. Its default npos is the
    // largest size_t, so min then leaves the length as it is.
    bytes.resize(std::min(bytes.size(), keepBytes));
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// The basin of the tests: 8 x 6 cells of 100 m, corner 3500000/5500000; zone
// 7 in columns 2-4 and zone 3 in columns 5-7 of rows 2-5 inside a nodata
// frame, with the interior nodata cell (3, 6); dem.asc holds 500 + column.
const char* const kBasinFiles[] = {"zone.asc", "dem.asc", "river_links.asc", "regions.asc", "holes.asc"};

// Four rows of six columns less the hole give 23 cells, the number behind the area shares below.
bool InZone(int row, int column)
{
    return row >= 2 && row <= 5 && column >= 2 && column <= 7 && !(row == 3 && column == 6);
}

// The text is split so that a test can replace one part and keep the rest valid. A replaced part
// has to end with a newline, because Text only joins the parts.
struct ControlText {
    std::string outputInterval = "[output_interval]\n24\n1\n0\n0\nDefaultOutputDirectory = out/\n\n";
    std::string rest =
        "[output_list]\n0\n[coordinates]\n50.5\n8.25\n15\n1\n[meteo_data_count]\n1\n[meteo_names]\ntemperature\n"
        "[model_time]\n0\n1\n3\n2020\n23\n31\n3\n2020\n[radiation_correction]\n0\n[irrigation]\n0\n"
        "[variable_grids]\n0\n[region_transition_distance]\n0\n[landuse_table]\n0\n[soil_table]\n0\n";
    // The number under [standard_grids] has to match the lines below it. The lines mix the old
    // form, a bare fill code after the identifier, with the key=value form. albedo.asc does not
    // exist in the folder; readcode=0 makes the grid from its default value instead.
    std::string grids =
        "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n5\n"
        "river_links.asc river_links 0\n"
        "regions.asc regions 0\n"
        "dem_single.bin elevation_copy fillcode=1 writecode=1 outname=elev_copy.asc\n"
        "holes.asc holes 1\n"
        "albedo.asc albedo_dummy fillcode=0 readcode=0 defaultValue=0.2 writecode=331\n";

    std::string Text() const { return outputInterval + grids + rest; }
};

// Counts the grids written once during the initialisation.
class RecordingSettings : public defaultini {
public:
    using defaultini::defaultini;
    // Overrides the writing itself, so such a write leaves no file and only its arguments are
    // kept.
    void WriteStatisticGrids(int index, int regionFlag, int suppress) override
    {
        once.push_back({index, regionFlag, suppress});
    }
    std::vector<std::array<int, 3>> once;
};

// A run of the initialisation on the fixture basin in its own temporary folder. The table belongs
// to the test and is passed to the settings by pointer, so its entries can be inspected while the
// settings still exist.
struct BasinRun : LoggedRun {
    GridTable table;
    std::unique_ptr<RecordingSettings> settings;
    int constructorCode = -1;
    // Counts the InitStep calls including the one that throws, so the state that failed is `calls`
    // - 1.
    int calls = 0;

    BasinRun()
    {
        for (const char* name : kBasinFiles) {
            std::filesystem::copy_file(settingstest::FixturePath(std::string("basin8x6/") + name), file(name));
        }
        std::vector<double> dem;
        for (int row = 1; row <= 6; ++row) {
            for (int column = 1; column <= 8; ++column) dem.push_back(500.0 + column);
        }
        // Holds 500 + column like dem.asc, but in single precision, so the binary reader is
        // exercised on values that are known in advance.
        WriteBinaryGrid(file("dem_single.bin"), BinaryPrecision::Single, {8, 6, 3500000, 5500000, 100, kNodata}, dem);
    }

    // Runs states 0 .. states - 1; returns the code the run ended with (0:
    // all states done).
    int Run(const std::string& control, int states)
    {
        Write("basin.ctl", control);
        settings = std::make_unique<RecordingSettings>(constructorCode, log, "basin.ctl", nullptr,
                                                       kStatisticsRegistryCapacity, 2, &table);
        EXPECT_EQ(constructorCode, 0);
        const int code = ErrorCodeOf([&] {
            bool done = false;
            // Ends at the wanted number of states or when the settings report that they are done,
            // whichever comes first.
            while (calls < states && !done) {
                ++calls;
                settings->InitStep(done);
            }
        });
        // ErrorCodeOf answers -1 when no error was thrown; this is turned into the 0 that the
        // tests expect.
        return code == -1 ? 0 : code;
    }
};

}  // namespace

// ------------------------------------------------------------ grid lines

TEST(StandardGrids, GridLines)
{
    struct Case {
        const char* line;
        bool wordsRead, oldForm, fillCodeFound;
        int fillCode, readCode;
        double defaultValue;
        int writeCode;
        std::optional<std::string> outputName, statisticsFileName;
    };
    using S = std::optional<std::string>;
    // What a line leaves out keeps its default: read code 1, write code 0, default value 0 and no
    // names. A bare number after the identifier makes the old form and is the fill code, but a
    // fillcode key on the same line wins, as in "b 3 fillcode=2". A key whose value is no number
    // counts as found and gives 0.
    const Case cases[] = {
        {"landuse.asc landuse 1 readcode=0 defaultValue=3", true, true, true, 1, 0, 3.0, 0, {}, {}},
        {"landuse.asc landuse readcode=1", true, false, false, 0, 1, 0.0, 0, {}, {}},
        {"a.asc b fillcode=2 outname=out/b.asc", true, false, true, 2, 1, 0.0, 0, S("out/b.asc"), {}},
        {"soil.asc soil_types fillcode = 1 readcode=1 writecode=0 defaultValue = 2.5",
         true,
         false,
         true,
         1,
         1,
         2.5,
         0,
         {},
         {}},
        {"a.asc b 3 fillcode=2 writecode = 331", true, true, true, 2, 1, 0.0, 331, {}, {}},
        // The key occurs inside the output name: no "=" follows it there.
        {"a.asc b 1 outname=statfile.asc", true, true, true, 1, 1, 0.0, 0, S("statfile.asc"), S("statfile.asc")},
        // Without its own "=" a key takes the value after the next one.
        {"a.asc b fillcode 1 writecode=331", true, false, true, 331, 1, 0.0, 331, {}, {}},
        {"a.asc b fillcode=x", true, false, true, 0, 1, 0.0, 0, {}, {}},
        {"a.asc b", true, false, false, 0, 1, 0.0, 0, {}, {}},
        {"a.asc", false, false, false, 0, 1, 0.0, 0, {}, {}},
        {"", false, false, false, 0, 1, 0.0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        const StandardGridLine g = ParseStandardGridLine(c.line);
        EXPECT_EQ(g.wordsRead, c.wordsRead) << c.line;
        EXPECT_EQ(g.oldForm, c.oldForm) << c.line;
        EXPECT_EQ(g.fillCodeFound, c.fillCodeFound) << c.line;
        EXPECT_EQ(g.fillCode, c.fillCode) << c.line;
        EXPECT_EQ(g.readCode, c.readCode) << c.line;
        EXPECT_EQ(g.defaultValue, c.defaultValue) << c.line;
        EXPECT_EQ(g.writeCode, c.writeCode) << c.line;
        EXPECT_EQ(g.outputName, c.outputName) << c.line;
        EXPECT_EQ(g.statisticsFileName, c.statisticsFileName) << c.line;
    }

    // Some keys take several values: periodicity reads a count, a word and a step (12, month, 3),
    // and persistent reads a flag and a count (0 and 24).
    const StandardGridLine p =
        ParseStandardGridLine("lu.asc landuse 1 periodicity = 12 month 3 persistent = 0 24 statcode=5");
    EXPECT_EQ(p.periodCount, 12);
    EXPECT_EQ(p.periodWord, "month");
    EXPECT_EQ(p.stepInPeriod, 3);
    EXPECT_FALSE(p.persistent);
    EXPECT_EQ(p.persistentCount, 24);
    EXPECT_EQ(p.statisticsCode, 5);
    // Without these keys the period fields are -1 and the grid is persistent.
    const StandardGridLine d = ParseStandardGridLine("lu.asc landuse 1");
    EXPECT_EQ(d.periodCount, -1);
    EXPECT_EQ(d.stepInPeriod, -1);
    EXPECT_TRUE(d.persistent);
    EXPECT_EQ(d.persistentCount, 0);
    // The bare word without a value turns persistence off, just like persistent=0.
    EXPECT_EQ(ParseStandardGridLine("lu.asc landuse 1 persistent").persistent, false);
}

// -------------------------------------------------------- the fixture basin

TEST(StandardGrids, BasinUpToState13)
{
    BasinRun run;
    // Thirteen calls run the states 0 to 12.
    ASSERT_EQ(run.Run(ControlText{}.Text(), 13), 0);
    defaultini& s = *run.settings;
    GridTable& t = run.table;

    EXPECT_EQ(s.GetNcols(), 8);
    EXPECT_EQ(s.GetNrows(), 6);
    const ModelSettings m = s.GetModelSettings();
    EXPECT_EQ(m.geometry.xllcorner, 3500000.0);
    EXPECT_EQ(m.geometry.yllcorner, 5500000.0);
    EXPECT_EQ(m.geometry.cellsize, 100.0);
    EXPECT_EQ(m.geometry.nodata, kNodata);
    // The five grids of the control file, the three process-region grids
    // and the cell-size and coordinate grids.
    EXPECT_EQ(m.standardGridCount, 13);

    EXPECT_EQ(t[1].gridName, std::optional<std::string>("[zone_grid]"));
    EXPECT_EQ(t[2].gridName, std::optional<std::string>("[elevation_model]"));
    // The getters hand out the row pointers of the table entries, not copies.
    EXPECT_EQ(s.GetZoneMatrix(), t[1].data);
    EXPECT_EQ(s.GetElevationMatrix(), t[2].data);
    struct Grid {
        const char* name;
        const char* outputName;
        int writeMode, runningStatistic, minimum, maximum;
    };
    // Without outname the output name is the input file's name. A write code of 1 sets the write
    // mode alone, while 331 gives write mode 1, the running-statistic digit 3 and both the minimum
    // and the maximum.
    const Grid grids[] = {
        {"river_links", "river_links.asc", 0, 0, 0, 0},  {"regions", "regions.asc", 0, 0, 0, 0},
        {"elevation_copy", "elev_copy.asc", 1, 0, 0, 0}, {"holes", "holes.asc", 0, 0, 0, 0},
        {"albedo_dummy", "albedo.asc", 1, 3, 1, 1},
    };
    for (int k = 0; k < 5; ++k) {
        const GridEntry& e = t[k + 3];
        EXPECT_EQ(e.gridName, std::optional<std::string>(grids[k].name)) << k;
        EXPECT_EQ(e.outputName, std::optional<std::string>(grids[k].outputName)) << k;
        EXPECT_NE(e.data, nullptr) << k;
        EXPECT_EQ(e.writeMode, grids[k].writeMode) << k;
        EXPECT_EQ(e.runningStatisticDigit, grids[k].runningStatistic) << k;
        EXPECT_EQ(e.minimumWanted, grids[k].minimum) << k;
        EXPECT_EQ(e.maximumWanted, grids[k].maximum) << k;
        EXPECT_EQ(e.firstRow, 1);
        EXPECT_EQ(e.lastRow, 6);
    }
    EXPECT_EQ(t[8].gridName, std::optional<std::string>("MPIRegions"));

    double** albedo = t[7].data;
    double** holes = t[6].data;
    double** copy = t[5].data;
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 8; ++column) {
            // A grid made from its default value follows the zone grid: cells outside the zones,
            // the hole (3, 6) included, are nodata.
            EXPECT_EQ(albedo[row][column], InZone(row, column) ? 0.2 : kNodata) << row << "," << column;
            // A grid read from a file keeps its values outside the zones as well.
            EXPECT_EQ(copy[row][column], 500.0 + column) << row << "," << column;
        }
    }
    // The two holes are filled from their nearest neighbours in the search
    // order of the grid reader.
    EXPECT_EQ(holes[2][3], 22.0);
    EXPECT_EQ(holes[5][6], 46.0);
    EXPECT_EQ(holes[4][4], 44.0);

    const ZoneRanking& z = s.GetZoneRanking();
    ASSERT_EQ(z.zoneCount, 2);
    EXPECT_EQ(m.zoneCount, 2);
    EXPECT_EQ(m.highestZoneCode, 7);
    // `zoneCodes` leads from a code to its rank, and `zoneRecords` leads back from the rank to the
    // code. Ranks start at 1 in rising order of the codes, so 3 comes before 7.
    EXPECT_EQ(m.zoneCodes[3], 1);
    EXPECT_EQ(m.zoneCodes[7], 2);
    EXPECT_EQ(m.zoneRecords[1].zoneCode, 3.0);
    EXPECT_EQ(m.zoneRecords[2].zoneCode, 7.0);
    // Zone 3 covers 3 columns in 4 rows less the hole, 11 cells, and zone 7 has all 12 of its
    // cells.
    EXPECT_DOUBLE_EQ(m.zoneRecords[1].areaShare, 11.0 / 23.0);
    EXPECT_DOUBLE_EQ(m.zoneRecords[2].areaShare, 12.0 / 23.0);
    // Record 0 stands for the whole basin and holds its area, not a share: 23 cells of 100 m x 100
    // m are 230000 m², or 0.23 km².
    EXPECT_DOUBLE_EQ(m.zoneRecords[0].areaShare, 0.23);
    for (int row : {1, 6}) {
        EXPECT_EQ(m.rowExtents[row].firstColumn, 0) << row;
        // A row without zone cells gets the range 0 to -1, so a loop from the first to the last
        // column does nothing there.
        EXPECT_EQ(m.rowExtents[row].lastColumn, -1) << row;
    }
    for (int row = 2; row <= 5; ++row) {
        // The extent runs from the first to the last zone cell of a row and does not break at a
        // hole. In row 3 it still covers column 6, so code that walks the extent has to test for
        // nodata itself.
        EXPECT_EQ(m.rowExtents[row].firstColumn, 2) << row;
        EXPECT_EQ(m.rowExtents[row].lastColumn, 7) << row;
    }
    // Column 8 of the elevation model (508) lies outside the domain.
    EXPECT_EQ(s.GetGridMaximum(), 507.0);
    // Only the derived grids are written during the initialisation.
    for (const auto& write : run.settings->once) EXPECT_GT(write[0], 10);

    const auto entries = run.Entries();
    EXPECT_TRUE(HasEntry(entries, Expected(4, "ranking zones from zone.asc for defaults")));
}

TEST(StandardGrids, GridLineErrors)
{
    struct Case {
        const char* name;
        std::string thirdLine;
        std::string entry;
    };
    const Case cases[] = {
        {"new form without fillcode", "dem_single.bin elevation_copy writecode=1 outname=elev_copy.asc\n",
         "error in control file, \nerror reading the fillcode for standard grid 3 (found neither in old nor in new "
         "style standard grid definition) in\n; defaultsnot found!"},
        {"no identifier", "dem_single.bin\n",
         "error in control file, \nerror reading a grid name or identifier 3 in\n; defaultsnot found!"},
    };
    for (const Case& c : cases) {
        BasinRun run;
        ControlText control;
        const std::string third = "dem_single.bin elevation_copy fillcode=1 writecode=1 outname=elev_copy.asc\n";
        // Only the third line changes, which is why the messages speak of grid 3 and the lines
        // before it are read without error.
        control.grids.replace(control.grids.find(third), third.size(), c.thirdLine);
        EXPECT_EQ(run.Run(control.Text(), 13), err::kControlValue) << c.name;
        // Two calls mean that the grid lines are read in state 1 and that the run stops there.
        EXPECT_EQ(run.calls, 2) << c.name;
        const auto entries = run.Entries();
        EXPECT_TRUE(HasEntry(entries, Expected(0, c.entry))) << c.name;
        // One fault gives exactly one FATAL entry; the error must not be logged a second time on
        // its way out.
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const LogEntry& e) { return e.level == 0; }), 1)
            << c.name;
    }
    {
        BasinRun run;
        ControlText control;
        // Leaves out the section [elevation_model] altogether; the search for it reaches the end
        // of the control file.
        control.grids = "[zone_grid]\nzone.asc\n[standard_grids]\n0\n";
        EXPECT_EQ(run.Run(control.Text(), 13), err::kControlValue);
        EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, "error in control file, [elevation_model]; (EOF)not found!")));
    }
}

TEST(StandardGrids, ZoneGridFaults)
{
    {
        BasinRun run;
        std::string zone = testsupport::ReadFile(run.file("zone.asc"));
        // 32768 is one above the highest code allowed. The replaced text is six characters long, a
        // tab and a digit three times. If the fixture no longer held it, find would give npos and
        // replace would throw.
        zone.replace(zone.find("\t3\t3\t3"), 6, "\t32768\t3\t3");
        run.Write("zone.asc", zone);
        EXPECT_EQ(run.Run(ControlText{}.Text(), 13), err::kWrongZoneCode);
        // The codes are checked in state 7, after the zone grid has been read.
        EXPECT_EQ(run.calls, 8);
        const std::string text = "invalid zone code in zone.asc!\n (codes has to be between 0 and 32767)!";
        EXPECT_NE(run.console.str().find(text + "\n"), std::string::npos);
        EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, text)));
    }
    {
        BasinRun run;
        const auto lines = testsupport::ReadLines(run.file("zone.asc"));
        std::string zone;
        // The six header lines are kept, so only the cells make this grid invalid.
        for (size_t k = 0; k < 6; ++k) zone += lines[k] + "\n";
        for (int row = 1; row <= 6; ++row) zone += "-9999 -9999 -9999 -9999 -9999 -9999 -9999 -9999\n";
        run.Write("zone.asc", zone);
        EXPECT_EQ(run.Run(ControlText{}.Text(), 13), err::kZoneGridAllNodata);
        EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, "all cells in the zone grid zone.asc are NODATA!")));
    }
}

TEST(StandardGrids, LatitudeAndLongitudeGrids)
{
    BasinRun run;
    ControlText control;
    // The files named here do not exist. Two states only read the control file's lines, so none of
    // them is opened.
    control.grids =
        "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n5\n"
        "a.asc a 1\n\nb.asc b 1\nc.asc c 1\nlat.asc latitude 1\nlon.asc longitude 1\n";
    ASSERT_EQ(run.Run(control.Text(), 2), 0);
    EXPECT_TRUE(run.table[1].hasLatitudeGrid);
    // The log counts positions within [standard_grids], while the index counts table entries. The
    // two grids in front shift it by 2: latitude is at position 4 and entry 6, longitude at
    // position 5 and entry 7.
    EXPECT_EQ(run.table[1].latitudeIndex, 6);
    EXPECT_TRUE(run.table[1].hasLongitudeGrid);
    EXPECT_EQ(run.table[1].longitudeIndex, 7);
    EXPECT_EQ(run.table[4].fileName, std::optional<std::string>("b.asc"));  // the empty line is passed over
    const auto entries = run.Entries();
    EXPECT_TRUE(HasEntry(entries, Expected(4, "found latitude grid on position: 4")));
    EXPECT_TRUE(HasEntry(entries, Expected(4, "found longitude grid on position: 5")));
}

TEST(StandardGrids, OnceOnlyOutputAndPersistence)
{
    BasinRun run;
    ControlText control;
    // These lines become the entries 3, 4 and 5. c.asc does not exist and is not needed, since
    // readcode=0 fills the grid from its default value.
    control.grids =
        "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n3\n"
        "holes.asc holes 1 writecode=8\n"
        "regions.asc regions 0 persistent=0 writecode=318\n"
        "c.asc fives fillcode=0 readcode=0 defaultValue=5\n";
    ASSERT_EQ(run.Run(control.Text(), 9), 0);
    // Only the grid whose write code is 8 is written during the
    // initialisation, once.
    ASSERT_EQ(run.settings->once.size(), 1u);
    // The first number is the table index: entry 3 is `holes`. The write code 318 of `regions`
    // also ends in 8 but causes no write at this stage.
    EXPECT_EQ(run.settings->once[0], (std::array<int, 3>{3, 1, 0}));
    const GridEntry& regions = run.table[4];
    // persistent=0 makes the settings keep a second set of the grid's values. The checks below
    // want equal values in separate storage, so that a change to the live grid leaves the saved
    // one alone.
    ASSERT_TRUE(regions.savedValues);
    EXPECT_EQ(regions.savedValues[2][2], regions.data[2][2]);
    EXPECT_NE(regions.savedValues.rows(), regions.data);
    // `holes` has no persistent key, so it is persistent by default and needs no saved values.
    EXPECT_FALSE(run.table[3].savedValues);
    EXPECT_EQ(run.table[5].data[2][2], 5.0);
    EXPECT_EQ(run.table[5].data[3][6], kNodata);
}

TEST(StandardGrids, OutputMustNotOverwriteAnInput)
{
    struct Case {
        const char* name;
        std::string outputKeys;
        std::string line;
        int code;
    };
    // A clash needs an output that is really written and a path that ends at an input file. Write
    // codes 0 and 9 write nothing and pass even with the same name. The zone grid is protected
    // like the standard grids.
    const Case cases[] = {
        {"same name, no directories", "", "holes.asc holes 1 writecode=1", err::kOutputOverwritesInput},
        {"output directory spelt otherwise", "InitialStateDirectory = ./\nDefaultOutputDirectory = sub/../\n",
         "holes.asc holes 1 writecode=4", err::kOutputOverwritesInput},
        {"write code 0 writes nothing", "", "holes.asc holes 1 writecode=0", 0},
        {"write code 9 writes nothing", "", "holes.asc holes 1 writecode=9", 0},
        {"another output name", "", "holes.asc holes 1 writecode=1 outname=holes_out.asc", 0},
        {"an output directory", "DefaultOutputDirectory = out/\n", "holes.asc holes 1 writecode=1", 0},
        {"over the zone grid", "", "holes.asc holes 1 writecode=3 outname=zone.asc", err::kOutputOverwritesInput},
    };
    for (const Case& c : cases) {
        BasinRun run;
        // The folder has to exist, so that sub/../ can be followed on disk back to the folder of
        // the inputs.
        std::filesystem::create_directory(run.file("sub"));
        ControlText control;
        control.outputInterval = "[output_interval]\n24\n1\n0\n0\n" + c.outputKeys + "\n";
        control.grids = "[zone_grid]\nzone.asc\n[elevation_model]\ndem.asc\n[standard_grids]\n1\n" + c.line + "\n";
        EXPECT_EQ(run.Run(control.Text(), 9), c.code) << c.name;
        if (c.code == 0) continue;
        // The comparison takes place in state 8. That is why the accepted cases also run for nine
        // states: with fewer, they would pass without being compared.
        EXPECT_EQ(run.calls, 9) << c.name;
        const bool zone = c.line.find("zone.asc") != std::string::npos;
        // The message shows the resolved path. canonical follows symbolic links in the temporary
        // folder's path in the same way, so the texts agree on systems where that folder is a
        // link.
        const std::string path =
            (std::filesystem::canonical(run.dir.path()) / (zone ? "zone.asc" : "holes.asc")).string();
        const std::string text = "the output of grid holes would overwrite the input grid " +
                                 std::string(zone ? "[zone_grid]" : "holes") + ": " + path;
        EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, text))) << c.name;
    }
}

// ------------------------------------------------------- the zone grid's header

namespace {

// Gives the test access to the directory that the settings otherwise take from the control file.
class HeaderProbe : public defaultini {
public:
    using defaultini::defaultini;
    void SetInitialStateDirectory(const std::string& directory) { initialStateDirectory = directory; }
};

struct HeaderRun : LoggedRun {
    GridTable table;
    // `code` and `table` have to stay in front of `probe`: members are initialised in the order of
    // their declaration, and the constructor of the probe receives both. With `code` further down,
    // its initialiser would overwrite the constructor's result.
    int code = -1;
    HeaderProbe probe{code, log, "none.ctl", nullptr, kStatisticsRegistryCapacity, 2, &table};
    int ncols = 0, nrows = 0;
    double xll = 0, yll = 0, cs = 0, nodata = 0;

    int Read(const std::string& name)
    {
        // The header reader takes the file name from entry 1, the place of the zone grid.
        table[1].fileName = name;
        const int result = ErrorCodeOf([&] {
            // If this throws, the fields below keep their zeros and only the code is useful.
            const GridGeometry g = probe.ReadGridHeader();
            ncols = g.ncols;
            nrows = g.nrows;
            xll = g.xllcorner;
            yll = g.yllcorner;
            cs = g.cellsize;
            nodata = g.nodata;
        });
        return result == -1 ? 0 : result;
    }
};

// The cells remain two rows of three whatever column count is given, so the cases with 10.7 and 4
// columns are accepted on the header alone.
std::string AsciiHeader(const std::string& ncolsText, const std::string& first = "ncols")
{
    return first + "\t" + ncolsText +
           "\nnrows\t2\nxllcorner\t1000.5\nyllcorner\t2000\ncellsize\t50\nnodata_value\t-1\n" + "1 2 3\n4 5 6\n";
}

}  // namespace

TEST(StandardGrids, ZoneGridHeader)
{
    struct Case {
        const char* name;
        std::function<void(HeaderRun&)> write;
        int code;
        std::array<double, 6> geometry;
        std::string entry;
    };
    const std::vector<double> cells(6, 1.0);
    const Case cases[] = {
        {"ASCII", [](HeaderRun& r) { r.Write("z", AsciiHeader("3")); }, 0, {3, 2, 1000.5, 2000, 50, -1}, ""},
        {"ASCII, ncols 10.7",
         [](HeaderRun& r) { r.Write("z", AsciiHeader("10.7")); },
         0,
         {10, 2, 1000.5, 2000, 50, -1},
         ""},
        {"ASCII, upper case",
         [](HeaderRun& r) { r.Write("z", AsciiHeader("3", "NCOLS")); },
         0,
         {3, 2, 1000.5, 2000, 50, -1},
         ""},
        {"single precision",
         [&](HeaderRun& r) {
             WriteBinaryGrid(r.file("z"), BinaryPrecision::Single, {3, 2, 100, 200, 25, kNodata}, cells);
         },
         0,
         {3, 2, 100, 200, 25, kNodata},
         ""},
        {"double precision",
         [&](HeaderRun& r) {
             WriteBinaryGrid(r.file("z"), BinaryPrecision::Double, {3, 2, 100, 200, 25, kNodata}, cells);
         },
         0,
         {3, 2, 100, 200, 25, kNodata},
         ""},
        {"single precision with nodata -1",
         [&](HeaderRun& r) {
             WriteBinaryGrid(r.file("z"), BinaryPrecision::Single, {3, 2, 100, 200, 25, -1}, cells);
         },
         err::kGridFormat,
         {},
         "could not recognise file format (ascii, float or double) for z"},
        {"single-precision header cut after ten values",
         [&](HeaderRun& r) {
             // 40 bytes are ten values of four bytes, so reading fails at the eleventh, the number
             // in the expected message.
             WriteBinaryGrid(r.file("z"), BinaryPrecision::Single, {3, 2, 100, 200, 25, kNodata}, {}, 40);
         },
         err::kGridFormat,
         {},
         "error reading double value #11 from the header of z"},
        {"ASCII header cut",
         [](HeaderRun& r) { r.Write("z", "ncols 3\nnrows 2\nxllcorner\n"); },
         err::kGridFormat,
         {},
         "error reading z"},
        {"no columns", [](HeaderRun& r) { r.Write("z", AsciiHeader("0")); }, err::kGridFormat, {}, ""},
        {"cell size 0",
         [](HeaderRun& r) {
             // A cell size of 0 is refused although the rest of the header and the six cells are
             // in order.
             r.Write("z", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 0\nnodata_value -1\n1 2 3 4 5 6\n");
         },
         err::kGridFormat,
         {},
         ""},
        {"more cells than the file holds",
         [&](HeaderRun& r) {
             // The header promises 3000 x 2000 cells, 48 million bytes in double precision, while
             // the file has 18 values or 144 bytes. It must be refused instead of becoming the
             // size of the model.
             WriteBinaryGrid(r.file("z"), BinaryPrecision::Double, {3000, 2000, 100, 200, 25, kNodata}, cells);
         },
         err::kGridFormat,
         {},
         ""},
        {"missing file", [](HeaderRun&) {}, err::kGridOpenRead, {}, "error opening z"},
        {"GIF at the GIF georeference",
         [](HeaderRun& r) {
             std::filesystem::copy_file(
                 testsupport::SourcePath("tests/gridio/fixtures/gif_7x5_nodata.gif"), r.file("z"));
         },
         0,
         {7, 5, 255000, -160000, 1000, kNodata},
         ""},
        {"netCDF: size, lower-left corner, cell size and missing value of the slice",
         [](HeaderRun& r) {
             NcGridWriter writer(nullptr);
             // The corner 100/200 reaches the file only through this call, as WriteGrid is given
             // no corner.
             writer.SetGeoreference(100, 200, 25);
             const std::vector<double> field(6, 1.0);
             writer.WriteGrid(1, field.data(), nullptr, r.file("z"), "z", -1, 25, 2, 3, -1, -1, -1, -1, -1);
         },
         0,
         {3, 2, 100, 200, 25, -1},
         ""},
    };
    for (const Case& c : cases) {
        // Each case gets a new run, because Entries closes the log and a file "z" left from the
        // case before would hide a missing one.
        HeaderRun run;
        ASSERT_EQ(run.code, 0);
        c.write(run);
        EXPECT_EQ(run.Read("z"), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(run.ncols, c.geometry[0]) << c.name;
            EXPECT_EQ(run.nrows, c.geometry[1]) << c.name;
            EXPECT_EQ(run.xll, c.geometry[2]) << c.name;
            EXPECT_EQ(run.yll, c.geometry[3]) << c.name;
            EXPECT_EQ(run.cs, c.geometry[4]) << c.name;
            EXPECT_EQ(run.nodata, c.geometry[5]) << c.name;
        } else if (!c.entry.empty()) {
            EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, c.entry))) << c.name;
        }
    }
}

TEST(StandardGrids, HeaderFromTheInitialStateDirectoryRestoresSigint)
{
    HeaderRun run;
    std::filesystem::create_directory(run.file("init"));
    // z.asc exists only in init/, so a successful read with 4 columns shows that the directory was
    // put in front of the name.
    run.Write("init/z.asc", AsciiHeader("4"));
    run.probe.SetInitialStateDirectory("init/");

    // The test installs a handler of its own, so that a handler merely reset to the default could
    // be told from one that was restored.
    struct sigaction mine {};
    mine.sa_handler = [](int) {};
    sigemptyset(&mine.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);
    EXPECT_EQ(run.Read("z.asc"), 0);
    EXPECT_EQ(run.ncols, 4);
    struct sigaction after {};
    // One call puts back the handler from before the test and fetches the one in force after the
    // read, so the tests that follow are not affected.
    sigaction(SIGINT, &before, &after);
    EXPECT_EQ(after.sa_handler, mine.sa_handler);

    // A full path is not joined to the initial state directory: the message names it without init/
    // in front.
    EXPECT_EQ(run.Read("/nonexistent/z.asc"), err::kGridOpenRead);
    EXPECT_TRUE(HasEntry(run.Entries(), Expected(0, "error opening /nonexistent/z.asc")));
}

// ------------------------------------------------------- neighbours, maximum

namespace {

// Sets the size of the grid by hand, so the functions on cells can be tested on a 3 x 3 grid
// without a control file or input grids.
class GeometryProbe : public defaultini {
public:
    using defaultini::defaultini;
    void SetGeometry(int columns, int rows)
    {
        ncols = columns;
        nrows = rows;
        firstRow = 1;
        lastRow = rows;
    }
};

}  // namespace

TEST(StandardGrids, FillFromNeighboursAndGridMaximum)
{
    LoggedRun run;
    GridTable table;
    int code = -1;
    GeometryProbe s(code, run.log, "none.ctl", nullptr, kStatisticsRegistryCapacity, 2, &table);
    s.SetGeometry(3, 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Row 0 and column 0 are fillers, since the cells are counted from 1.
    std::vector<std::vector<double>> cells = {
        {0, 0, 0, 0}, {0, 0, 2, kNodata}, {0, 4, 6, kNodata}, {0, kNodata, kNodata, kNodata}};
    std::vector<double*> rows;
    for (auto& row : cells) rows.push_back(row.data());
    double** m = rows.data();

    // Corner (1, 1): neighbours (1, 2), (2, 2) and (2, 1) only.
    s.FillFromNeighbours(1, 1, m);
    // The mean is 12 / 3 = 4. The cell's own 0 takes no part, and a corner simply has fewer
    // neighbours.
    EXPECT_EQ(m[1][1], (2.0 + 6.0 + 4.0) / 3.0);
    // All neighbours nodata: unchanged.
    cells[1][1] = kNodata;
    cells[1][2] = kNodata;
    cells[2][1] = kNodata;
    // Of the three neighbours of (3, 3), namely (2, 2), (2, 3) and (3, 2), only this one has a
    // value, so the mean is 9.
    cells[2][2] = 9;
    s.FillFromNeighbours(3, 3, m);
    EXPECT_EQ(m[3][3], 9.0);  // (2, 2) counts
    cells[2][2] = kNodata;
    // The 1 is there to be kept: with no neighbour to average, the cell must not be overwritten.
    cells[3][3] = 1;
    s.FillFromNeighbours(3, 3, m);
    EXPECT_EQ(m[3][3], 1.0);
    // A neighbour that is not a number counts.
    cells[2][3] = nan;
    s.FillFromNeighbours(3, 3, m);
    // NaN is not equal to nodata, so it enters the sum and makes the whole mean NaN.
    EXPECT_TRUE(std::isnan(m[3][3]));

    // The maximum skips NaN; with no cell above nodata it is nodata.
    table[2].fileName = "dem";
    table[2].gridName = "dem";
    table[2].data = m;
    cells = {{0, 0, 0, 0}, {0, nan, 3, kNodata}, {0, 8, nan, 1}, {0, kNodata, 2, kNodata}};
    // The candidates are 3, 8, 1 and 2; the two NaN cells are passed over and do not spoil the
    // result.
    EXPECT_EQ(s.ComputeGridMaximum(2), 8.0);
    cells = {{0, 0, 0, 0}, {0, kNodata, nan, kNodata}, {0, kNodata, kNodata, kNodata}, {0, kNodata, kNodata, kNodata}};
    EXPECT_EQ(s.ComputeGridMaximum(2), kNodata);
}

TEST(StandardGrids, RegionRanking)
{
    BasinRun run;
    ASSERT_EQ(run.Run(ControlText{}.Text(), 13), 0);
    // "regions" (entry 4): region 1 in columns 2-4, region 2 in columns 5-7.
    const std::vector<RegionRecord>& records = run.settings->RankRegions(4);
    // Record 0 is not a region, so two regions give three records.
    ASSERT_EQ(records.size(), 3u);
    // Region 1 fills columns 2 to 4 of four rows, which also makes its mean column 3. Region 2
    // loses the cell (3, 6), which belongs to no zone, and has 11.
    EXPECT_EQ(records[1].cellCount, 12.0);
    EXPECT_EQ(records[2].cellCount, 11.0);
    EXPECT_EQ(records[1].meanColumn, 3);
    EXPECT_EQ(run.settings->GetRegionRanking().highestCode, 2);

    // (3, 3) lies inside a zone, and such a cell needs a region code from 1 to 32767, so nodata is
    // an error here. It shares its error code with a wrong zone code; only the message tells them
    // apart.
    run.table[4].data[3][3] = kNodata;
    EXPECT_EQ(ErrorCodeOf([&] { run.settings->RankRegions(4); }), err::kWrongZoneCode);
    const auto entries = run.Entries();
    EXPECT_TRUE(HasEntry(entries, Expected(4, "ranking regions from regions.asc for defaults")));
    EXPECT_TRUE(HasEntry(entries,
                         Expected(0, "invalid region code in regions.asc!\n (codes has to be between 1 and 32767)!\n")));
}

// A 13-byte GIF whose screen is 65535 x 65535 given as the zone grid would
// become the model geometry of 4 billion cells: refused at once (code 22)
// with the file named.
TEST(StandardGrids, GifZoneGridLargerThanItsFileIsRefused)
{
    BasinRun run;
    std::filesystem::copy_file(testsupport::SourcePath("tests/gridio/fixtures/huge_screen.gif"),
                               run.file("huge.gif"));
    ControlText control;
    const std::string text = control.Text();
    std::string changed = text;
    // 20 is the length of the replaced text: 11 characters for the section name, the newline and 8
    // for the file name.
    changed.replace(changed.find("[zone_grid]\nzone.asc"), 20, "[zone_grid]\nhuge.gif");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Run(changed, 13), err::kGridFormat);
    // The limit shows that the size is compared with the file's length before any work is done on
    // the 65535 x 65535 cells.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(HasEntry(run.Entries(),
                         Expected(0, "error reading GIF huge.gif (logical screen of 65535 x 65535 pixels is more "
                                     "than a file of 13 bytes can fill)")));
}

}  // namespace standard_grids_test
