// End-to-end: the water balance of the whole example valley (radiation
// correction, evapotranspiration, interception before snow, snow with one
// ice cell per subbasin, the soil-water model). The real orvanvzo64 runs
// it, then water_balance balances it from the run's statistics files:
// precipitation and ice melt against evapotranspiration, runoff and the
// change of every storage, per subbasin and for the basin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace water_balance_test {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ProgramPath;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::SplitLines;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// What every refusal of a process the statistics do not hold adds.
const std::string kFromTheAccount =
    "(\"WriteWaterAccount = 1\" in [output_interval] lets the balance follow it from the run's own water account)";

void ReplaceOnce(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "not found: " << from;
    text.replace(at, from.size(), to);
}

// An ASCII grid: its six header lines and its rows of values.
struct AsciiGrid {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;
};

AsciiGrid ReadGrid(const fs::path& path)
{
    AsciiGrid grid;
    const std::vector<std::string> lines = ReadLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i < 6) {
            grid.header.push_back(lines[i]);
            continue;
        }
        std::istringstream in(lines[i]);
        std::vector<double> row;
        for (double v = 0.0; in >> v;) row.push_back(v);
        if (!row.empty()) grid.rows.push_back(row);
    }
    return grid;
}

// The ice cells of the generator's valley in `folder` become plain land
// (0 in its "ice_firn" grid, which stays): the valley without glaciers.
void RemoveIceCellsIn(const fs::path& folder)
{
    const AsciiGrid ice = ReadGrid(folder / "icefirn.asc");
    std::string grid;
    for (const std::string& line : ice.header) grid += line + "\n";
    for (const std::vector<double>& row : ice.rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            grid += c > 0 ? " " : "";
            grid += row[c] == -9999.0 ? "-9999" : "0";
        }
        grid += "\n";
    }
    WriteFile(folder / "icefirn.asc", grid);
}

// A generated control file as the balance from the statistics needs it:
// without the water account (which the balance would read instead), the
// soil's "baseflow" written at the end (what it still draws from the
// groundwater model in its next step).
void BalanceFromStatistics(std::string& control)
{
    ReplaceOnce(control, "WriteWaterAccount = 1\n", "");
    const std::string baseflow = "deltagw.grd name of the grid or stack\n0 ";
    const size_t at = control.find(baseflow);
    if (at != std::string::npos) control[at + baseflow.size() - 2] = '3';
}

// A grid of the shape of `like` (an ASCII grid of the folder): `value` of
// each cell (row and column from 0) where `like` holds data, nodata
// elsewhere.
void WriteGridLike(const fs::path& like, const fs::path& path, const std::function<double(size_t, size_t)>& value)
{
    const AsciiGrid grid = ReadGrid(like);
    std::string text;
    for (const std::string& line : grid.header) text += line + "\n";
    for (size_t r = 0; r < grid.rows.size(); ++r) {
        for (size_t c = 0; c < grid.rows[r].size(); ++c) {
            char cell[32];
            std::snprintf(cell, sizeof cell, "%s%.10g", c > 0 ? " " : "", grid.rows[r][c] == -9999.0 ? -9999.0 : value(r, c));
            text += cell;
        }
        text += "\n";
    }
    WriteFile(path, text);
}

// The generator's whole valley over `days` days, in a folder of its own,
// balanced from its statistics.
class WholeValley {
public:
    // `options` follow "--whole --days <days>" (such as "--size" "8x6").
    explicit WholeValley(int days, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments = {dir_.path().string(), "--whole", "--days", std::to_string(days)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), arguments, dir_.path());
        EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
        std::string control = ReadFile(Path("basin.ctl"));
        BalanceFromStatistics(control);
        WriteFile(Path("basin.ctl"), control);
    }

    fs::path Path(const std::string& name) const { return dir_.path() / name; }

    void Edit(const std::string& from, const std::string& to)
    {
        std::string control = ReadFile(Path("basin.ctl"));
        ReplaceOnce(control, from, to);
        WriteFile(Path("basin.ctl"), control);
    }

    // The ice cells become plain land: the valley without glaciers.
    void RemoveIceCells() const { RemoveIceCellsIn(dir_.path()); }

    // The evapotranspiration model also writes its real values and the
    // snow evaporation summed over the run (out/etr.sum, out/snowevap.sum).
    void WriteEvaporationSums()
    {
        Edit("etr.asc real transpiration grids\n0 ", "etr.asc real transpiration grids\n10 ");
        Edit("snowevap.asc snow evaporation grid\n0 ", "snowevap.asc snow evaporation grid\n10 ");
    }

    void RunModel() const
    {
        const ProcessResult r = RunProcess(ProgramPath("orvanvzo64"), {"basin.ctl"}, dir_.path(), {}, 240);
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    }

    ProcessResult RunBalance(const std::vector<std::string>& args = {"."}) const
    {
        return RunProcess(ProgramPath("water_balance"), args, dir_.path());
    }

private:
    TempDir dir_;
};

// The rows of out/water_balance.txt by label: subbasin 1, subbasin 2, basin.
std::map<std::string, std::vector<double>> BalanceRows(const std::string& text)
{
    std::map<std::string, std::vector<double>> rows;
    for (const std::string& line : SplitLines(text)) {
        if (line.size() < 28) continue;
        std::string label = line.substr(0, 28);
        const size_t first = label.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        label = label.substr(first);
        label = label.substr(0, label.find_last_not_of(' ') + 1);
        std::istringstream in(line.substr(28));
        std::vector<double> values;
        for (double v = 0.0; in >> v;) values.push_back(v);
        if (values.size() == 3) rows[label] = values;
    }
    return rows;
}

// Sum of the rows of steps 2..N of one zone column of a statistics file.
double SumAfterFirstStep(const fs::path& path, size_t zone)
{
    const std::vector<std::string> lines = ReadLines(path);
    double sum = 0.0;
    for (size_t i = 4; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::vector<double> fields;
        for (double v = 0.0; in >> v;) fields.push_back(v);
        sum += fields.at(4 + zone);
    }
    return sum;
}

class WaterBalance : public ::testing::Test {
protected:
    void SetUp() override { setenv("OMP_WAIT_POLICY", "passive", 0); }
};

// Five days of the valley: the snow of days 1 and 2, the rain of day 5,
// the run ending with snow lying, water on the leaves and in the
// direct-runoff storage; the ice cells melt on the first day, before the
// snow covers them. One day of the valley on 40 x 30 and on 8 x 6 cells,
// where each ice cell is a twentieth of its subbasin. Every millimetre is
// accounted for in both subbasins and the basin, with the ice cells and
// without them (0 in the "ice_firn" grid).
//
// The ice cells' melt enters the balance and leaves as glacier runoff
// through the replayed storages, which hold exactly what the snow model's
// glacier runoff has not yet released. The soil beneath an ice cell (the
// soil-water model keeps the whole soil of a static glacier) gives
// millimetres of evapotranspiration, which the statistics count as they
// count any cell's. What is left open is the rounding of the statistics,
// above all the precipitation's three decimals per step, which is the same
// with ice cells and without; with a glacier grid the snow storage comes
// with five decimals, so that the residual with ice cells is no larger than
// without them plus 1e-5 of the precipitation, in every column.
TEST_F(WaterBalance, ClosesWithAndWithoutIceCells)
{
    struct Valley {
        std::string name;
        int days;
        std::vector<std::string> options;
    };
    constexpr double kBound = 1e-5;  // [-] of the precipitation
    for (const Valley& valley : {Valley{"five days", 5, {}}, Valley{"40 x 30, one day", 1, {"--size", "40x30"}},
                                 Valley{"8 x 6, one day", 1, {"--size", "8x6"}}}) {
        SCOPED_TRACE(valley.name);
        std::map<bool, std::map<std::string, std::vector<double>>> balances;
        std::vector<double> underIce(2, 0.0);
        for (const bool ice : {true, false}) {
            SCOPED_TRACE(ice ? "ice cells" : "no ice cells");
            WholeValley run(valley.days, valley.options);
            if (ice) {
                run.WriteEvaporationSums();
            } else {
                run.RemoveIceCells();
            }
            run.RunModel();
            const ProcessResult r = run.RunBalance();
            ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
            const std::string written = ReadFile(run.Path("out/water_balance.txt"));
            EXPECT_EQ(r.out, written);
            const auto rows = BalanceRows(written);
            ASSERT_EQ(rows.count("residual"), 1u) << written;
            for (size_t column = 0; column < 3; ++column) {
                SCOPED_TRACE(column < 2 ? "subbasin " + std::to_string(column + 1) : std::string("basin"));
                const double P = rows.at("precipitation")[column];
                EXPECT_GT(P, 0.0);
                EXPECT_GT(rows.at("real evapotranspiration")[column], 0.0);
                EXPECT_GT(rows.at("total runoff")[column], 0.0);
                EXPECT_LE(std::fabs(rows.at("residual")[column]), 0.001 * P) << written;
                // The storages the balance has to follow hold water at the end.
                EXPECT_GT(rows.at("snow")[column], 0.0);
                EXPECT_GT(rows.at("interception")[column], 0.0);
                if (valley.days > 1) {
                    EXPECT_GT(rows.at("direct-runoff storage")[column], 0.0);
                }
                if (!ice) {
                    EXPECT_EQ(rows.at("ice and firn melt")[column], 0.0);
                    EXPECT_EQ(rows.at("glacier storages")[column], 0.0);
                    continue;
                }
                EXPECT_GT(rows.at("ice and firn melt")[column], 0.01);
                if (column == 2) continue;
                const double glacierRunoff = SumAfterFirstStep(run.Path("out/glaciermelt.stat"), column);
                EXPECT_GT(glacierRunoff, 0.0);
                EXPECT_NEAR(rows.at("glacier storages")[column],
                            rows.at("ice and firn melt")[column] - glacierRunoff, 0.001)
                    << written;
            }
            balances[ice] = rows;
            if (!ice) continue;
            const AsciiGrid zones = ReadGrid(run.Path("zone.asc"));
            const AsciiGrid iceCells = ReadGrid(run.Path("icefirn.asc"));
            const AsciiGrid evapotranspiration = ReadGrid(run.Path("out/etr.sum"));
            const AsciiGrid snowEvaporation = ReadGrid(run.Path("out/snowevap.sum"));
            std::vector<double> cells(2, 0.0);
            for (size_t r = 0; r < zones.rows.size(); ++r) {
                for (size_t c = 0; c < zones.rows[r].size(); ++c) {
                    const double zone = zones.rows[r][c];
                    if (zone != 1.0 && zone != 2.0) continue;
                    const size_t z = zone == 1.0 ? 0 : 1;
                    cells[z] += 1.0;
                    if (iceCells.rows.at(r).at(c) != 1.0) continue;
                    underIce[z] += evapotranspiration.rows.at(r).at(c) - snowEvaporation.rows.at(r).at(c);
                }
            }
            for (size_t z = 0; z < 2; ++z) {
                EXPECT_GT(underIce[z], 1.0) << "subbasin " << z + 1;
                underIce[z] /= cells[z];
            }
        }
        ASSERT_EQ(balances.size(), 2u);
        for (size_t column = 0; column < 3; ++column) {
            SCOPED_TRACE(column < 2 ? "subbasin " + std::to_string(column + 1) : std::string("basin"));
            const double withIce = balances[true].at("residual / precipitation")[column];
            const double without = balances[false].at("residual / precipitation")[column];
            EXPECT_LE(std::fabs(withIce), std::fabs(without) + kBound) << withIce << " " << without;
            // Left out of the statistics, the evaporation beneath the ice
            // would open the balance by underIce.
            if (column < 2) {
                EXPECT_GT(underIce[column], 10 * kBound * balances[true].at("precipitation")[column]);
            }
        }
    }
}

// One ice cell of the 8 x 6 valley through its day, from its own grids in
// double precision (every step dated, the fluxes also summed over the run),
// steps 2..24: its rain and snow all reach the snow cover, which neither
// evaporates nor keeps any interception on ice; what leaves the cover is
// the snow outflow into the soil, which keeps the whole cell's soil: its
// evaporation and transpiration (the cell's whole evapotranspiration,
// which the statistics count with the cell's whole weight), its direct
// runoff, interflow and base flow, the rest the change of its profile's
// water. Its ice melt leaves the column for the subbasin's glacier
// storages. Input = evapotranspiration + outflow + storage change, above
// the soil, in the soil and through the whole column.
TEST_F(WaterBalance, OneIceCellBalancesOverItsDay)
{
    WholeValley valley(1, {"--size", "8x6"});
    valley.Edit("WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    // Each step dated; with 1 in the tens also the sum over the run.
    for (const auto& [grid, code] : std::vector<std::pair<std::string, std::string>>{
             {"precipitation.asc   result grid", "12"},
             {"through.asc throughfall grids", "12"},
             {"ievap.asc interception evaporation grids", "12"},
             {"istore.asc storage grids", "2"},
             {"snowoutflow.grd name of the grid", "12"},
             {"snowtotal.grd name of the grid", "2"},
             {"snowevap.asc snow evaporation grid", "12"},
             {"etr.asc real transpiration grids", "12"},
             {"evar.asc real evaporation grid", "12"},
             {"icemelt.asc ice melt grid", "12"},
             {"sb1.grd name of the grid", "2"},  // the profile's water, "SB_2_grid"
             {"qd.grd name of the grid", "12"},
             {"qi.grd name of the grid", "12"},
             {"deltagw.grd name of the grid", "12"}}) {
        std::string control = ReadFile(valley.Path("basin.ctl"));
        const size_t at = control.find(grid);
        ASSERT_NE(at, std::string::npos) << grid;
        const size_t next = control.find('\n', at) + 1;
        const size_t end = control.find_first_of(" \t", next);
        control.replace(next, end - next, code);
        WriteFile(valley.Path("basin.ctl"), control);
    }
    valley.RunModel();

    const AsciiGrid ice = ReadGrid(valley.Path("icefirn.asc"));
    size_t cell = 0;
    bool found = false;
    for (size_t r = 0; r < ice.rows.size() && !found; ++r) {
        for (size_t c = 0; c < ice.rows[r].size() && !found; ++c) {
            found = ice.rows[r][c] == 1.0;
            if (found) cell = r * ice.rows[r].size() + c;
        }
    }
    ASSERT_TRUE(found);
    const auto value = [&](const std::string& name) {
        const std::vector<double> values = testsupport::BinaryDoubles(valley.Path("out/" + name));
        EXPECT_GT(values.size(), cell) << name;
        return cell < values.size() ? values[cell] : 0.0;
    };
    // Steps 2..24: a flux's sum over the run less its first step; a
    // storage's change from the end of the first step to the end.
    const auto flux = [&](const std::string& name) {
        return value(name + ".sum") - value(name + "_20010501.0000");
    };
    const auto change = [&](const std::string& name) {
        return value(name + "_20010501.2300") - value(name + "_20010501.0000");
    };
    const double precipitation = flux("precipitation");
    const double throughfall = flux("through");
    const double interceptionEvaporation = flux("ievap");
    const double interception = change("istore");
    const double outflow = flux("snowoutflow");
    const double snow = change("snowtotal");
    const double snowEvaporation = flux("snowevap");
    const double soilEvaporation = flux("evar");
    const double transpiration = flux("etr_Layer_1");
    const double evapotranspiration = flux("etr");
    const double iceMelt = flux("icemelt");
    const double profile = change("sb1");
    const double runoff = flux("qd") + flux("qi") + flux("deltagw");
    EXPECT_GT(precipitation, 1.0);
    EXPECT_GT(outflow, 0.1);
    EXPECT_GT(snow, 1.0);
    EXPECT_GT(iceMelt, 1.0);
    EXPECT_GT(runoff, 0.1);
    EXPECT_NE(profile, 0.0);
    EXPECT_EQ(interceptionEvaporation, 0.0);
    EXPECT_EQ(interception, 0.0);
    EXPECT_EQ(snowEvaporation, 0.0);
    // Above the soil ...
    EXPECT_NEAR(precipitation, throughfall + interceptionEvaporation + interception, 1e-12);
    EXPECT_NEAR(throughfall, outflow + snow + snowEvaporation, 1e-12);
    // ... the cell's evapotranspiration is its soil's ...
    EXPECT_GT(soilEvaporation + transpiration, 1.0);
    EXPECT_NEAR(evapotranspiration, soilEvaporation + transpiration + interceptionEvaporation + snowEvaporation, 1e-12);
    // ... in the soil ...
    EXPECT_NEAR(outflow, soilEvaporation + transpiration + runoff + profile, 1e-12);
    // ... and through the whole column.
    EXPECT_NEAR(precipitation, evapotranspiration + runoff + snow + interception + profile, 1e-12);
}

// A run whose balance the statistics cannot give stops with status 2 and
// says what to switch on; a statistics file that is missing or does not fit
// the others, or a recession constant that is not above 0, stops with
// status 1.
TEST_F(WaterBalance, StopsNamingWhatIsMissing)
{
    WholeValley valley(1);
    valley.RunModel();
    ASSERT_EQ(valley.RunBalance().exitStatus, 0);
    const std::string control = ReadFile(valley.Path("basin.ctl"));
    // A copy of the real-evapotranspiration statistics without its last row.
    std::string shortened;
    const std::vector<std::string> lines = ReadLines(valley.Path("out/etr.stat"));
    for (size_t i = 0; i + 1 < lines.size(); ++i) shortened += lines[i] + "\n";
    WriteFile(valley.Path("out/etr_short.stat"), shortened);

    struct Case {
        std::string name;
        std::string from;
        std::string to;
        int status;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"statistics switched off", "\nqd.stat 2001 ", "\nqd.stat 0 ", 2,
         {"the balance needs the direct runoff", "does not write out/qd.stat",
          "give \"qd.stat\" in [unsatzon_model] of case.ctl the statistics code 2001"}},
        {"a row of a day", "istore.stat 2001", "istore.stat 2024", 2,
         {"out/istore.stat has the statistics code 2024", "the statistics code 2001"}},
        {"evapotranspiration off", "[evapotranspiration]\n1 ", "[evapotranspiration]\n0 ", 2,
         {"the balance needs the evapotranspiration model"}},
        {"several soil sub-intervals", "[soil_surface_groundwater_substeps]\n1 ",
         "[soil_surface_groundwater_substeps]\n2 ", 2,
         {"the balance does not follow several soil sub-intervals: [soil_surface_groundwater_substeps] of case.ctl "
          "gives 2", "the mean of the sub-intervals", kFromTheAccount}},
        {"flow-time zones without the first step", "5       number of standard grids\n",
         "6       number of standard grids\nzone.asc flow_times 0\n", 2,
         {"the balance needs the water in the flow-time zones at the end of the first step of case.ctl"}},
        {"dynamic glaciers", "[ice_firn]\n1 ", "[ice_firn]\n3 ", 2,
         {"the balance follows static glaciers only", "gives method 3", kFromTheAccount}},
        {"grid assimilation", "[output_interval]",
         "[data_assimilation]\n1 switch\n60 interval\n1 rule\ngrid {\n  grid-ID = snowstorage_solid;\n"
         "  listfilename = swe.lst;\n}\n[output_interval]",
         2,
         {"the balance does not follow data assimilation's grid rules: [data_assimilation] of case.ctl sets the "
          "grid snowstorage_solid", kFromTheAccount}},
        {"glacier storages not empty", "\n0       initial Qfirn_els", "\n2       initial Qfirn_els", 2,
         {"start at 2 mm: the balance replays them from empty storages only"}},
        {"file not written", "\nsb2.stat 2001 ", "\nsb9.stat 2001 ", 1, {"cannot read", "out/sb9.stat"}},
        {"rows missing", "etr.stat 2001", "etr_short.stat 2001", 1,
         {"out/etr_short.stat holds other rows than", "a row of every step"}},
        {"no glacier recession", "\n24      kice_els", "\n0       kice_els", 1,
         {"the recession constants kice_els and kfirn_els of subbasin 1", "must be above 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string edited = control;
        ReplaceOnce(edited, c.from, c.to);
        WriteFile(valley.Path("case.ctl"), edited);
        const ProcessResult r = valley.RunBalance({".", "case.ctl"});
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        for (const std::string& piece : c.says) EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
    }

    const ProcessResult usage = valley.RunBalance({});
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_NE(usage.err.find("usage: water_balance <folder> [<control file> [<control file of the first step>]]"),
              std::string::npos)
        << usage.err;
}

// ---------------------------------------------------------------------------
// The complete valley: groundwater in two layers, surface routing and the
// channel routing of subbasin 1 into 2 and of 2 through a reservoir, with
// an abstraction from it, to the outlet, two days. The first step runs alone first (first_step.ctl), so
// that the routing state and the heads of layer 2 are there where the
// balance starts.

class CompleteValley {
public:
    // `edits`: replacements in both control files before the runs;
    // `options` those of the generator after "--complete"; `prepare` may
    // change the folder and each control file's text (its name given).
    explicit CompleteValley(const std::vector<std::pair<std::string, std::string>>& edits = {},
                            const std::vector<std::string>& options = {"--days", "2"},
                            const std::function<void(const fs::path&, const std::string&, std::string&)>& prepare = {})
    {
        std::vector<std::string> arguments = {dir_.path().string(), "--complete"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"), arguments, dir_.path());
        EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
        for (const char* control : {"basin.ctl", "first_step.ctl"}) {
            std::string text = ReadFile(Path(control));
            BalanceFromStatistics(text);
            for (const auto& edit : edits) ReplaceOnce(text, edit.first, edit.second);
            if (prepare) prepare(dir_.path(), control, text);
            WriteFile(Path(control), text);
        }
        for (const char* control : {"first_step.ctl", "basin.ctl"}) {
            const ProcessResult r = RunProcess("/usr/bin/env", {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"),
                                                                control},
                                               dir_.path(), {}, 300);
            EXPECT_EQ(r.exitStatus, 0) << control << "\n" << r.out << r.err;
        }
    }

    fs::path Path(const std::string& name) const { return dir_.path() / name; }

    ProcessResult RunBalance(const std::vector<std::string>& args = {".", "basin.ctl", "first_step.ctl"}) const
    {
        return RunProcess(ProgramPath("water_balance"), args, dir_.path());
    }

private:
    TempDir dir_;
};

using testsupport::NumberRows;

// [m3] The volume of the reservoir file's row of the step ending `date`
// (year, month, day, hour).
double ReservoirVolume(const fs::path& path, const std::vector<double>& date)
{
    for (const std::vector<double>& row : NumberRows(path, 3)) {
        if (row.size() > 6 && std::equal(date.begin(), date.end(), row.begin())) return row[6];
    }
    ADD_FAILURE() << "no row of " << date[0] << "-" << date[1] << "-" << date[2] << " " << date[3] << " in "
                  << path;
    return 0.0;
}

// The outlet's reservoir as a lake (--lake) whose level data assimilation
// sets three times: above the lake's level, below it, and above the top of
// its level-volume table (taken as the top). Each volume it sets less the
// one it replaced stands in the reservoir file's column Assim[m3] of that
// step, signed, apart from dV and Err; the balance books their sum over
// subbasin 2 as the input "assimilation" and closes.
TEST_F(WaterBalance, AssimilatedLakeVolumesAreATermOfTheirOwn)
{
    const auto assimilate = [](const fs::path& folder, const std::string& control, std::string& text) {
        if (control != "basin.ctl") return;
        WriteFile(folder / "lake1.txt",
                  "observed level of lake 1\nYYYY MM DD HH 754\nYYYY MM DD HH 600000\nYYYY MM DD HH 5200000\n"
                  "YYYY MM DD HH lake1\n2001 5 1 12 754.0\n2001 5 2 6 753.6\n2001 5 2 12 760.0\n");
        text += "[data_assimilation]\n1       flow control parameter\n60      time interval [min]\n"
                "1       number of data-assimilation rules\n"
                "reservoir {\n  lake-ID = 1;\n  AverageWaterTable = 0;\n  listfilename = lake1.txt;\n}\n";
    };
    const CompleteValley valley({}, {"--days", "2", "--lake"}, assimilate);
    std::istringstream first(ReadLines(valley.Path("out/res1.txt")).at(0));
    std::vector<std::string> names;
    for (std::string name; first >> name;) names.push_back(name);
    const auto at = [&](const std::string& name) {
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    ASSERT_LT(at("Assim[m3]"), names.size());
    EXPECT_EQ(at("Assim[m3]"), at("Err[m3s]") + 1);
    std::vector<std::vector<double>> assimilated;
    double sum = 0.0;
    for (const std::vector<double>& row : NumberRows(valley.Path("out/res1.txt"), 3)) {
        ASSERT_EQ(row.size(), names.size());
        if (row[at("Assim[m3]")] == 0.0) continue;
        assimilated.push_back(row);
        sum += row[at("Assim[m3]")];
    }
    ASSERT_EQ(assimilated.size(), 3u);
    const std::vector<std::vector<double>> dates = {{2001, 5, 1, 12}, {2001, 5, 2, 6}, {2001, 5, 2, 12}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::equal(dates[i].begin(), dates[i].end(), assimilated[i].begin()));
        const double volume = assimilated[i][at("Assim[m3]")];
        EXPECT_EQ(volume > 0.0, i != 1) << volume;
        EXPECT_GT(std::fabs(volume), 1000.0);
        // The step's own error stays that of a step without assimilation.
        EXPECT_LT(std::fabs(assimilated[i][at("Err[m3]")]), 0.01 * std::fabs(volume));
    }
    EXPECT_GT(sum, 0.0);

    const ProcessResult r = valley.RunBalance();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const std::string written = ReadFile(valley.Path("out/water_balance.txt"));
    EXPECT_NE(written.find("inflow from upstream + assimilation\n"), std::string::npos) << written;
    const auto rows = BalanceRows(written);
    ASSERT_EQ(rows.count("assimilation"), 1u) << written;
    EXPECT_EQ(rows.at("assimilation")[0], 0.0);
    for (size_t column = 1; column < 3; ++column) {
        const double P = rows.at("precipitation")[column];
        EXPECT_GT(rows.at("assimilation")[column], 0.01 * P) << written;
        EXPECT_LE(std::fabs(rows.at("residual")[column]), 0.001 * P) << written;
    }
    // Subbasin 2's millimetres are the column's cubic metres over its area,
    // the basin's a share of them.
    EXPECT_NEAR(rows.at("assimilation")[2], 0.5 * rows.at("assimilation")[1], 1e-4);
}

// Every millimetre of the complete valley is accounted for, in each
// subbasin with what its stretch hands on, and for the basin: with all
// lateral models, with groundwater and surface routing alone, and with
// groundwater alone (the soil takes the groundwater model's base flow: the
// basin missed by 5 % before). The terms agree with the model's own files.
// The complete valley of the example over its three weeks: with its ice
// cells the balance closes no worse than without them, plus 1e-5 of the
// precipitation, in every column. Two whole runs: CI's sanitizer pass
// leaves it to the normal pass.
TEST_F(WaterBalance, TheExampleValleyClosesWithItsIceAsWithout)
{
    std::map<bool, std::map<std::string, std::vector<double>>> balances;
    for (const bool ice : {true, false}) {
        SCOPED_TRACE(ice ? "ice cells" : "no ice cells");
        const auto prepare = [ice](const fs::path& folder, const std::string&, std::string&) {
            if (!ice) RemoveIceCellsIn(folder);
        };
        const CompleteValley valley({}, {}, prepare);
        const ProcessResult r = valley.RunBalance();
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        balances[ice] = BalanceRows(r.out);
        ASSERT_EQ(balances[ice].count("residual"), 1u) << r.out;
        EXPECT_EQ(balances[ice].at("ice and firn melt")[2] > 0.0, ice) << r.out;
    }
    for (size_t column = 0; column < 3; ++column) {
        SCOPED_TRACE(column < 2 ? "subbasin " + std::to_string(column + 1) : std::string("basin"));
        const auto relative = [&](bool ice) {
            return std::fabs(balances[ice].at("residual")[column]) / balances[ice].at("precipitation")[column];
        };
        EXPECT_LE(relative(true), relative(false) + 1e-5);
    }
}

TEST_F(WaterBalance, TheCompleteValleyClosesWithEachLateralModel)
{
    struct Variant {
        std::string name;
        std::vector<std::pair<std::string, std::string>> edits;
        bool routing;
        bool surface;
    };
    const std::vector<Variant> variants = {
        {"groundwater, surface and channel routing", {}, true, true},
        {"groundwater and surface routing", {{"[routing_model]\n3 ", "[routing_model]\n0 "}}, false, true},
        {"groundwater",
         {{"[routing_model]\n3 ", "[routing_model]\n0 "}, {"[SurfaceRoutingModel]\n1 ", "[SurfaceRoutingModel]\n0 "}},
         false, false},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        const CompleteValley valley(variant.edits);
        const ProcessResult r = valley.RunBalance();
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        const std::string written = ReadFile(valley.Path("out/water_balance.txt"));
        EXPECT_EQ(r.out, written);
        const auto rows = BalanceRows(written);
        ASSERT_EQ(rows.count("residual"), 1u) << written;
        EXPECT_EQ(rows.count("aquifer layer 2"), 1u) << written;
        EXPECT_EQ(rows.count("surface water"), variant.surface ? 1u : 0u) << written;
        EXPECT_EQ(rows.count("reservoirs"), variant.routing ? 1u : 0u) << written;
        for (size_t column = 0; column < 3; ++column) {
            SCOPED_TRACE(column < 2 ? "subbasin " + std::to_string(column + 1) : std::string("basin"));
            const double P = rows.at("precipitation")[column];
            EXPECT_GT(P, 40.0);
            EXPECT_LE(std::fabs(rows.at("residual")[column]), 0.001 * P) << written;
            EXPECT_NE(rows.at("aquifer layer 2")[column], 0.0);
        }
        if (!variant.routing) continue;
        // Subbasin 2 takes what leaves subbasin 1 (areas of 4.94 km2 each),
        // the basin loses what leaves the outlet: the routed discharge of
        // steps 2..N [m3/s over an hour], mm over the catchments of 4.94
        // and 9.88 km2.
        const std::vector<std::vector<double>> routed = NumberRows(valley.Path("out/qrouted.txt"), 3);
        ASSERT_EQ(routed.size(), 48u);
        double upper = 0.0;
        double outlet = 0.0;
        for (size_t i = 1; i < routed.size(); ++i) {
            upper += routed[i][4] * 3600.0 / 4940.0;
            outlet += routed[i][5] * 3600.0 / 9880.0;
        }
        EXPECT_GT(upper, 0.0);
        EXPECT_NEAR(rows.at("outflow")[0], upper, 1e-4);
        EXPECT_NEAR(rows.at("inflow from upstream")[1], upper, 1e-4);
        EXPECT_NEAR(rows.at("outflow")[1], 2.0 * outlet, 1e-4);
        EXPECT_NEAR(rows.at("outflow")[2], outlet, 1e-4);
        EXPECT_EQ(rows.at("inflow from upstream")[2], 0.0);
        // The reservoir's change, as its file has the volumes at the end of
        // the first and the last step, over subbasin 2's 4.94 km2.
        const fs::path reservoir = valley.Path("out/res1.txt");
        const double change =
            ReservoirVolume(reservoir, {2001, 5, 2, 23}) - ReservoirVolume(reservoir, {2001, 5, 1, 0});
        EXPECT_NE(change, 0.0);
        EXPECT_NEAR(rows.at("reservoirs")[1], change / 4940.0, 1e-4);
        EXPECT_GT(rows.at("channels")[1], 0.0);
        EXPECT_EQ(rows.at("channels")[0], 0.0);
        // The abstraction from the reservoir, as its file has it [m3/s]
        // over the steps 2..N of an hour.
        const std::vector<std::vector<double>> taken = NumberRows(valley.Path("out/ab1.txt"), 3);
        double abstracted = 0.0;
        size_t steps = 0;
        for (const std::vector<double>& row : taken) {
            if (row.size() < 5 || row[0] == 0.0 || steps++ == 0) continue;
            abstracted += row[4] * 3600.0;
        }
        EXPECT_EQ(steps, 48u);
        EXPECT_GT(abstracted, 0.0);
        EXPECT_NEAR(rows.at("abstractions")[1], abstracted / 4940.0, 1e-4);
        EXPECT_EQ(rows.at("abstractions")[0], 0.0);
    }
}

// The complete valley at a daily step (--daily): "[model_time]" in its key
// form, 24 routing sub-intervals of an hour, a channel whose water stays
// days in its delay lines and a flow-time grid with three zones per
// subbasin; groundwater and surface routing off. The balance follows the
// water in the flow-time zones and in the channel's delay lines and
// storages, whose outflow each sub-interval carries on its own. Two days
// end in the rain of the first front, with water on its way through the
// zones; the three weeks end with the channel fuller than it started.
TEST_F(WaterBalance, TheDailyValleyClosesWithFlowTimeZonesAndDelayLines)
{
    for (const std::string days : {"2", "21"}) {
        SCOPED_TRACE(days + " days");
        TempDir dir;
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                              {dir.path().string(), "--complete", "--daily", "--days", days}, dir.path());
        ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
        const std::string control = ReadFile(dir.path() / "basin.ctl");
        EXPECT_NE(control.find("timestep = 1440\n"), std::string::npos);
        EXPECT_NE(control.find("[model_time]\nstartminute = 0\n"), std::string::npos);
        // orvanvco64's valley steps by days too.
        const std::string topmodel = ReadFile(dir.path() / "basin_topmodel.ctl");
        EXPECT_NE(topmodel.find("timestep = 1440\n"), std::string::npos);
        EXPECT_EQ(topmodel.find("60      time interval [min]"), std::string::npos);
        for (const char* file : {"first_step.ctl", "basin.ctl"}) {
            std::string text = ReadFile(dir.path() / file);
            BalanceFromStatistics(text);
            WriteFile(dir.path() / file, text);
        }
        for (const char* file : {"first_step.ctl", "basin.ctl"}) {
            const ProcessResult r = RunProcess("/usr/bin/env", {"OMP_WAIT_POLICY=passive", ProgramPath("orvanvzo64"),
                                                                file},
                                               dir.path(), {}, 300);
            ASSERT_EQ(r.exitStatus, 0) << file << "\n" << r.out << r.err;
        }
        const ProcessResult r =
            RunProcess(ProgramPath("water_balance"), {".", "basin.ctl", "first_step.ctl"}, dir.path());
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        const auto rows = BalanceRows(r.out);
        ASSERT_EQ(rows.count("flow-time zones"), 1u) << r.out;
        EXPECT_EQ(rows.count("aquifer layer 2"), 0u) << r.out;
        EXPECT_EQ(rows.count("surface water"), 0u) << r.out;
        for (size_t column = 0; column < 3; ++column) {
            SCOPED_TRACE(column < 2 ? "subbasin " + std::to_string(column + 1) : std::string("basin"));
            const double P = rows.at("precipitation")[column];
            EXPECT_GT(P, 20.0);
            EXPECT_LE(std::fabs(rows.at("residual")[column]), 0.001 * P) << r.out;
        }
        // The channel's water stays two routing steps and more in it:
        // its sub-channels delay it by maxdelta sub-intervals each.
        const std::vector<std::string> state = ReadLines(dir.path() / "out/state.txt_0");
        const auto header = std::find_if(state.begin(), state.end(), [](const std::string& line) {
            return line.find("(tracer/flow index and tributary subbasin") != std::string::npos;
        });
        ASSERT_NE(header, state.end());
        std::istringstream values(*header);
        int tracer = 0, position = 0, subIntervals = 0, maxDelta = 0, subChannels = 0;
        values >> tracer >> position >> subIntervals >> maxDelta >> subChannels;
        EXPECT_EQ(subIntervals, 24);
        EXPECT_GE(maxDelta * subChannels, 2 * subIntervals);
        if (days == "2") {
            EXPECT_GT(rows.at("flow-time zones")[0], 0.001) << r.out;
            EXPECT_GT(rows.at("flow-time zones")[1], 0.001) << r.out;
        } else {
            EXPECT_GT(rows.at("channels")[1], 1.0) << r.out;
        }
    }
}

// The balance on basins unlike the example's, every subbasin within 0.1 %
// of its precipitation:
// - a first subbasin without tributaries at a daily routing step (24
//   sub-intervals, bounds 0.5 500 20 24) whose 105 km channel is described
//   on a line of its own after both "TG" lines: the state is matched by
//   the stretches' codes and its delay lines counted up to their ends;
// - the valley with flow-time zones of up to 53 h (its TOPMODEL flow times
//   times 100), a channel of 40 km, surface routing off, ending three hours
//   after a shower with water in the zones and the delay lines; blank lines
//   set the descriptions apart, and the reservoir and the abstraction after
//   them still count (the channel storage once took 5.41 mm for 3.69).
TEST_F(WaterBalance, ClosesOnAnyBasin)
{
    // The descriptions from "TG 1" to their end line replaced.
    const auto describe = [](std::string& text, const std::string& descriptions) {
        const size_t from = text.find("TG 1 (area");
        const size_t to = text.find("end of descriptions");
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        text.replace(from, to - from, descriptions);
    };
    const std::string tg = "TG 1 (area = 4.94, factor = 1.0)\n";
    const std::string tg2 = "TG 2 (area = 9.88, factor = 1.0)\n";
    const CompleteValley daily(
        {{"10 1000 10 24   qmin", "0.5 500 20 24   qmin"}}, {"--daily", "--days", "4"},
        [&](const fs::path&, const std::string&, std::string& text) {
            describe(text, tg + tg2 +
                               "OL 1 (k_main = 12, k_flood = 24, b_main = 60, b_flood = 300, depth = 3, n_main = 30, "
                               "n_flood = 15, slope = 0.000475, length = 105361, area = 4.94)\n");
        });
    const CompleteValley zones(
        {{"[SurfaceRoutingModel]\n1 ", "[SurfaceRoutingModel]\n0 "},
         {"21       number of standard grids\n", "22       number of standard grids\n"},
         {"gw_boundary_fix_q_2 0\n", "gw_boundary_fix_q_2 0\nflow100.asc flow_times 0\n"}},
        {"--days", "12"}, [&](const fs::path& folder, const std::string& control, std::string& text) {
            const AsciiGrid flow = ReadGrid(folder / "topmodel_flow.asc");
            std::string grid;
            for (const std::string& line : flow.header) grid += line + "\n";
            for (const std::vector<double>& row : flow.rows) {
                for (size_t c = 0; c < row.size(); ++c) {
                    grid += (c > 0 ? " " : "") + (row[c] == -9999.0 ? std::string("-9999") : std::to_string(100.0 * row[c]));
                }
                grid += "\n";
            }
            WriteFile(folder / "flow100.asc", grid);
            const size_t ol = text.find("OL 1 (");
            ASSERT_NE(ol, std::string::npos);
            std::string descriptions = text.substr(ol, text.find("end of descriptions") - ol);
            ReplaceOnce(descriptions, "length = 2000", "length = 40000");
            ReplaceOnce(descriptions, "\nSP 1", "\n\nSP 1");
            describe(text, tg + "\n" + tg2 + "\n" + descriptions);
            if (control == "basin.ctl") ReplaceOnce(text, "23      end hour\n12      end day", "20      end hour\n12      end day");
        });
    for (const CompleteValley* valley : {&daily, &zones}) {
        SCOPED_TRACE(valley == &daily ? "daily" : "long zones and channel");
        const ProcessResult r = valley->RunBalance();
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        const auto rows = BalanceRows(r.out);
        ASSERT_EQ(rows.count("residual"), 1u) << r.out;
        for (size_t column = 0; column < 3; ++column) {
            SCOPED_TRACE(column);
            const double P = rows.at("precipitation")[column];
            EXPECT_GT(P, 20.0);
            EXPECT_LE(std::fabs(rows.at("residual")[column]), 0.001 * P) << r.out;
        }
        EXPECT_GT(rows.at("channels")[1], 1.0) << r.out;
    }
    const auto rows = BalanceRows(zones.RunBalance().out);
    EXPECT_GT(rows.at("flow-time zones")[1], 0.1);
    EXPECT_NE(rows.at("reservoirs")[1], 0.0);
    EXPECT_GT(rows.at("abstractions")[1], 0.0);
}

// A stretch's outflow dropped from the routed discharge (a planted fault):
// the water of subbasin 1 goes nowhere and subbasin 2 misses its inflow;
// the balance is written and fails with status 3, naming the first
// subbasin that does not close. The basin, which loses only what leaves
// the outlet, still closes.
TEST_F(WaterBalance, ADroppedOutflowFailsTheBalance)
{
    const CompleteValley valley;
    ASSERT_EQ(valley.RunBalance().exitStatus, 0);
    const fs::path routed = valley.Path("out/qrouted.txt");
    std::string dropped;
    size_t line = 0;
    for (const std::string& text : ReadLines(routed)) {
        std::vector<std::string> fields;
        std::istringstream in(text);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        // After the three header lines the rows, up to the fit blocks.
        if (++line > 3 && fields.size() == 6 && text.rfind("---", 0) != 0) fields[4] = "0.00000";
        for (size_t i = 0; i < fields.size(); ++i) dropped += (i > 0 ? "\t" : "") + fields[i];
        dropped += "\n";
    }
    WriteFile(routed, dropped);
    const ProcessResult r = valley.RunBalance();
    EXPECT_EQ(r.exitStatus, 3) << r.err;
    EXPECT_NE(r.err.find("water_balance: the balance of subbasin 1 does not close: its residual of "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("is more than 0.1 % of its precipitation"), std::string::npos) << r.err;
    const auto rows = BalanceRows(ReadFile(valley.Path("out/water_balance.txt")));
    ASSERT_EQ(rows.count("residual"), 1u);
    EXPECT_EQ(rows.at("outflow")[0], 0.0);
    EXPECT_EQ(rows.at("inflow from upstream")[1], 0.0);
    EXPECT_GT(rows.at("residual")[0], 0.001 * rows.at("precipitation")[0]);
    EXPECT_LT(rows.at("residual")[1], -0.001 * rows.at("precipitation")[1]);
    EXPECT_LE(std::fabs(rows.at("residual")[2]), 0.001 * rows.at("precipitation")[2]);
}

// What the balance of the lateral models cannot follow stops it with
// status 2 and says what to change; a first step that is not the run's
// first step stops it with status 1.
TEST_F(WaterBalance, TheLateralModelsStopNamingWhatIsMissing)
{
    const CompleteValley valley;
    ASSERT_EQ(valley.RunBalance().exitStatus, 0);
    const std::string control = ReadFile(valley.Path("basin.ctl"));
    const std::string first = ReadFile(valley.Path("first_step.ctl"));
    // The first step from another start state: its soil water begins with
    // another row.
    std::string other = first;
    ReplaceOnce(other, "1.5       ini_gw_level", "0.5       ini_gw_level");
    ReplaceOnce(other, "= out/first_step/", "= out/other/");
    fs::create_directories(valley.Path("out/other"));
    WriteFile(valley.Path("other.ctl"), other);
    ASSERT_EQ(RunProcess(ProgramPath("orvanvzo64"), {"other.ctl"}, valley.Path(""), {}, 120).exitStatus, 0);

    struct Case {
        std::string name;
        std::string from;  // in basin.ctl
        std::string to;
        std::string firstStep;  // the third argument
        int status;
        std::vector<std::string> says;
    };
    const std::vector<Case> cases = {
        {"no first step", "", "", "", 2,
         {"the balance needs the routing state at the end of the first step of case.ctl",
          "give that control file after case.ctl"}},
        {"groundwater across the borders", "[groundwater_flow]\n3 ", "[groundwater_flow]\n1 ", "first_step.ctl", 2,
         {"each subbasin's groundwater to stay in it", "the flow control parameter 1 (3: no exchange"}},
        {"heads not written", "heads2.bin heads of layer 2\n3 ", "heads2.bin heads of layer 2\n0 ", "first_step.ctl",
         2, {"the heads of aquifer layer 2 at the end of the run: give \"heads2.bin\"", "the write code 3"}},
        {"balance grid not summed", "balance2.bin balance of layer 2\n10 ", "balance2.bin balance of layer 2\n0 ",
         "first_step.ctl", 2, {"the sum of the balance grid of aquifer layer 2", "the write code 10"}},
        {"base flow in transit not written", "deltagw.grd name of the grid or stack\n3 ",
         "deltagw.grd name of the grid or stack\n0 ", "first_step.ctl", 2,
         {"the balance needs the base flow the soil draws from the groundwater model in its next step at the end of "
          "the run and of its first step: give \"deltagw.grd\" in [unsatzon_model] of case.ctl",
          "the write code 3"}},
        {"an abstraction to another stretch", "AL 1 = extern ab1.txt", "AL 1 = intern", "first_step.ctl", 2,
         {"the balance follows channels (OL), reservoirs (SP) and abstractions that leave the basin",
          "\"AL 1 = intern 0.02 0.5 0.01 m3/s\""}},
        {"a first step of the whole run", "", "", "case.ctl", 2,
         {"case.ctl must run the first step of case.ctl alone"}},
        {"another first step", "", "", "other.ctl", 1,
         {"out/other/sb2.stat does not begin with the first row of", "is not the first step of the run of case.ctl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string edited = control;
        if (!c.from.empty()) ReplaceOnce(edited, c.from, c.to);
        WriteFile(valley.Path("case.ctl"), edited);
        std::vector<std::string> args = {".", "case.ctl"};
        if (!c.firstStep.empty()) args.push_back(c.firstStep);
        const ProcessResult r = valley.RunBalance(args);
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        for (const std::string& piece : c.says) EXPECT_NE(r.err.find(piece), std::string::npos) << r.err;
    }
}

// The rows of the balance of the configurations the statistics path follows
// since the water account came: each closes within 0.1 % of its
// precipitation, and the term that makes it close is large enough that the
// balance would not close without it.
// - The daily valley with groundwater: the soil draws what the groundwater
//   model took from its first layer a step later; without that water in
//   transit the residual was -1.2e-3 of the precipitation and status 3.
// - Snow in the canopy, on the whole valley with its ice cells: the
//   canopy's load and sublimation, whose statistics average over the open
//   part of each subbasin only.
// - Snow method 10 with a deposition index of 0.5 on a valley without ice:
//   the snowfall it adds, the snow model's rain and snow less its input.
TEST_F(WaterBalance, FollowsWhatTheStatisticsHold)
{
    struct Term {
        std::string row;
        bool output;  // an outflow or a storage: it lowers the residual
    };
    const auto expectCloses = [](const ProcessResult& r, const Term& term) {
        ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
        const auto rows = BalanceRows(r.out);
        ASSERT_EQ(rows.count(term.row), 1u) << r.out;
        for (size_t column = 0; column < 3; ++column) {
            SCOPED_TRACE(column < 2 ? "subbasin " + std::to_string(column + 1) : std::string("basin"));
            const double P = rows.at("precipitation")[column];
            const double residual = rows.at("residual")[column];
            EXPECT_LE(std::fabs(residual), 0.001 * P) << r.out;
            const double without = residual + (term.output ? 1.0 : -1.0) * rows.at(term.row)[column];
            EXPECT_GT(std::fabs(without), 0.001 * P) << term.row << "\n" << r.out;
        }
    };
    {
        SCOPED_TRACE("daily valley with groundwater");
        const CompleteValley valley({}, {"--daily", "--module", "groundwater_flow=3"});
        expectCloses(valley.RunBalance(), {"base flow in transit", true});
    }
    {
        SCOPED_TRACE("snow in the canopy");
        WholeValley valley(2, {"--size", "8x6", "--canopy-snow"});
        valley.RunModel();
        expectCloses(valley.RunBalance(), {"canopy snow", true});
        expectCloses(valley.RunBalance(), {"canopy snow sublimation", true});
    }
    {
        SCOPED_TRACE("deposition index");
        WholeValley valley(2, {"--size", "8x6"});
        valley.Edit("1       method (1: temperature index)", "10      method: degree-day, deposition index");
        valley.Edit("5       number of standard grids\n", "6       number of standard grids\ndepo.asc deposition_index 0\n");
        std::string block;
        for (const char* grid : {"snowtemp", "surftemp", "inputmass", "mobile", "depos"}) {
            block += std::string(grid) + ".grd name\n0 write code\n" + grid + ".stat 0 statistics\n";
        }
        block += "60 maxDepositionSlope\n1 maxDepositionFactor\n30 minSlideSlope\n0.5 slideMassFrac\n1 LWINcorr\n"
                 "1 LWOUTcorr\n";
        valley.Edit("0       readgrid: 1 reads the snow state grids\n",
                    "0       readgrid: 1 reads the snow state grids\n" + block);
        WriteGridLike(valley.Path("zone.asc"), valley.Path("depo.asc"), [](size_t, size_t) { return 0.5; });
        // With its ice cells the balance stops: the statistics of rain and
        // snow do not hold what glacier cells take.
        valley.RunModel();
        const ProcessResult ice = valley.RunBalance();
        EXPECT_EQ(ice.exitStatus, 2) << ice.out << ice.err;
        EXPECT_NE(ice.err.find("the balance does not follow the snowfall a deposition index adds in a basin with "
                               "glacier cells"),
                  std::string::npos)
            << ice.err;
        EXPECT_NE(ice.err.find(kFromTheAccount), std::string::npos) << ice.err;
        valley.RemoveIceCells();
        valley.RunModel();
        expectCloses(valley.RunBalance(), {"deposition", false});
    }
}

// River exchange both ways on the complete valley, the river in the
// lowest cell of each column and the table below its bed: cells of
// subbasin 1 soak up the water of the channel of subbasin 1, which the
// stretch of subbasin 2 routes, so the balance moves that water from
// subbasin 2 to subbasin 1 (it was booked in subbasin 1 alone before). It
// needs the run's sums of "river_infiltration", without which it stops.
TEST_F(WaterBalance, RiverWaterTakenFromAnotherSubbasinsChannel)
{
    const auto prepare = [](const fs::path& folder, const std::string&, std::string& text) {
        const AsciiGrid zones = ReadGrid(folder / "zone.asc");
        const AsciiGrid dem = ReadGrid(folder / "dem.asc");
        std::vector<size_t> riverRow(zones.rows.front().size(), zones.rows.size());
        for (size_t c = 0; c < riverRow.size(); ++c) {
            for (size_t r = 0; r < zones.rows.size(); ++r) {
                if (zones.rows[r][c] == -9999.0) continue;
                if (riverRow[c] == zones.rows.size() || dem.rows[r][c] < dem.rows[riverRow[c]][c]) riverRow[c] = r;
            }
        }
        const auto river = [&](double inRiver) {
            return [&riverRow, inRiver](size_t r, size_t c) { return r == riverRow[c] ? inRiver : 0.0; };
        };
        WriteGridLike(folder / "zone.asc", folder / "river_depth.asc", river(0.3));
        WriteGridLike(folder / "zone.asc", folder / "river_width.asc", river(5.0));
        WriteGridLike(folder / "zone.asc", folder / "river_links.asc", [&](size_t r, size_t c) {
            return r == riverRow[c] ? zones.rows[r][c] : 0.0;
        });
        WriteGridLike(folder / "zone.asc", folder / "kolmation.asc", [](size_t, size_t) { return 1e-5; });
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"0       surface water interaction parameter", "2       surface water interaction parameter"},
                 {"1.5       ini_gw_level", "4       ini_gw_level"},
                 {"gwin.grd name of the grid or stack\n0 ", "gwin.grd name of the grid or stack\n10 "},
                 {"21       number of standard grids\n",
                  "23       number of standard grids\nriver_links.asc river_links 0\nkolmation.asc kolmation 0\n"}}) {
            ReplaceOnce(text, from, to);
        }
    };
    const CompleteValley valley({}, {"--days", "2"}, prepare);
    const ProcessResult r = valley.RunBalance();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const auto rows = BalanceRows(r.out);
    ASSERT_EQ(rows.count("river water from others"), 1u) << r.out;
    const double taken = rows.at("river water from others")[0];
    EXPECT_GT(taken, 0.01) << r.out;
    // Both subbasins have 494 cells: the same millimetres on either side.
    EXPECT_NEAR(rows.at("river water to others")[1], taken, 1e-4) << r.out;
    for (const char* row : {"river water from others", "river water to others"}) {
        EXPECT_EQ(rows.at(row)[2], 0.0) << row;
    }
    EXPECT_EQ(rows.at("river water from others")[1], 0.0);
    EXPECT_EQ(rows.at("river water to others")[0], 0.0);
    for (size_t column = 0; column < 3; ++column) {
        EXPECT_LE(std::fabs(rows.at("residual")[column]), 0.001 * rows.at("precipitation")[column]) << r.out;
    }

    std::string control = ReadFile(valley.Path("basin.ctl"));
    ReplaceOnce(control, "gwin.grd name of the grid or stack\n10 ", "gwin.grd name of the grid or stack\n0 ");
    WriteFile(valley.Path("case.ctl"), control);
    const ProcessResult unsummed = valley.RunBalance({".", "case.ctl", "first_step.ctl"});
    EXPECT_EQ(unsummed.exitStatus, 2) << unsummed.err;
    EXPECT_NE(unsummed.err.find("the balance needs the river water that cells take from another subbasin's channel "
                                "(river_links.asc links cells to channels routed in other subbasins): give "
                                "\"gwin.grd\" in [unsatzon_model] of case.ctl and of the first step's control file "
                                "the write code 10"),
              std::string::npos)
        << unsummed.err;
}

}  // namespace

}  // namespace water_balance_test
