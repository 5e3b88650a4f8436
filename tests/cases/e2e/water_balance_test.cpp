// End-to-end: the water balance of the valley with every built process
// (soil water, evapotranspiration, snow, interception before snow), made
// by hand from the generator's valley. The real orvanvzo64 runs it, then
// water_balance balances it from the run's statistics files: precipitation
// (+ ice melt) against evapotranspiration, runoff and the change of every
// storage, per subbasin and for the basin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

const std::string kInterceptionOff =
    "[interception_model]\n0       flow control parameter (0 = off)\n60      time interval [min]\n";
// Method 11: interception before snow, which then takes the throughfall.
const std::string kInterceptionOn =
    "[interception_model]\n"
    "1             flow control parameter\n"
    "60            time interval [min]\n"
    "11            method: 1, 2, 11, 12\n"
    "through.asc   throughfall grids\n"
    "0             write code\n"
    "through.stat 2001  statistics file and code\n"
    "ievap.asc     interception evaporation grids\n"
    "0             write code\n"
    "ievap.stat 2001    statistics file and code\n"
    "istore.asc    storage grids\n"
    "0             write code\n"
    "istore.stat 2001   statistics file and code\n"
    "0.2           storage maximum [mm per unit LAI]\n"
    "0             1: the storages start from the storage files, else 0\n";

// Static glacier, degree-day melt, empty storages at the start.
const std::string kIceFirn =
    "[ice_firn]\n"
    "1        Glacier-Method\n"
    "6        DDFice\n"
    "4.8      DDFfirn\n"
    "3.6      DDFsnow\n"
    "2.4      MF\n"
    "0.0003   Aice_min\n"
    "0.0003   Aice_max\n"
    "0.0002   Asnow_min\n"
    "0.0002   Asnow_max\n"
    "24       kice_els [h]\n"
    "12       kfirn_els [h]\n"
    "6        ksnow_els [h]\n"
    "0        initial Qice_els\n"
    "0        initial Qfirn_els\n"
    "0        initial Qsnow_els\n"
    "firnmelt.grd\n"
    "0\n"
    "qfirn.txt 2001\n"
    "icemelt.grd\n"
    "0\n"
    "qice.txt 2001\n"
    "qglac.txt 2001\n";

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

struct Cell {
    size_t row = 0;
    size_t column = 0;
};

// The valley of `days` days with every built process on: the generator's
// soil-water valley with evapotranspiration and snow, interception switched
// on by hand, and the statistics of the soil-water model the balance needs.
// The constant evapotranspiration results the generator gives the soil
// model as variable grids go: lookups take a name's first entry, so they
// would hide the evapotranspiration model's results from the soil.
class Valley {
public:
    explicit Valley(int days)
    {
        const ProcessResult made =
            RunProcess(ProgramPath("make_example_basin"),
                       {dir_.path().string(), "--uz-column", "--valley", "--days", std::to_string(days), "--module",
                        "evapotranspiration=1", "--module", "snow_model=1"},
                       dir_.path());
        EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
        std::string control = ReadFile(Path("basin.ctl"));
        ReplaceOnce(control, kInterceptionOff, kInterceptionOn);
        for (const char* stat : {"sb2", "qd", "qi", "qg"}) {
            ReplaceOnce(control, std::string("\n") + stat + ".stat 0 ", std::string("\n") + stat + ".stat 2001 ");
        }
        std::vector<std::string> kept;
        const std::vector<std::string> lines = SplitLines(control);
        for (size_t i = 0; i < lines.size(); ++i) {
            bool constantResult = false;
            for (const char* name : {"pot_transpiration0.asc ", "pot_transpiration1.asc ",
                                     "real_transpiration0.asc ", "real_transpiration1.asc ",
                                     "potential_evaporation.asc ", "real_evaporation.asc "}) {
                constantResult = constantResult || lines[i].rfind(name, 0) == 0;
            }
            if (constantResult) {
                i += 2;  // and its output and read codes
                continue;
            }
            kept.push_back(lines[i].rfind("7       number of variable grids", 0) == 0
                               ? "1       number of variable grids"
                               : lines[i]);
        }
        control.clear();
        for (const std::string& line : kept) control += line + "\n";
        WriteFile(Path("basin.ctl"), control);
    }

    fs::path Path(const std::string& name) const { return dir_.path() / name; }

    void Edit(const std::string& from, const std::string& to)
    {
        std::string control = ReadFile(Path("basin.ctl"));
        ReplaceOnce(control, from, to);
        WriteFile(Path("basin.ctl"), control);
    }

    // Ice on the two highest cells of the upper valley (zone 1); the
    // evapotranspiration model also writes its real values and the snow
    // evaporation summed over the run. Returns the two cells and the
    // zone's number of cells.
    size_t AddIceCells(std::vector<Cell>& ice)
    {
        const AsciiGrid zones = ReadGrid(Path("zone.asc"));
        const AsciiGrid heights = ReadGrid(Path("dem.asc"));
        std::vector<std::pair<double, Cell>> upper;
        for (size_t r = 0; r < zones.rows.size(); ++r) {
            for (size_t c = 0; c < zones.rows[r].size(); ++c) {
                if (zones.rows[r][c] == 1.0) upper.push_back({heights.rows[r][c], Cell{r, c}});
            }
        }
        std::stable_sort(upper.begin(), upper.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        ice = {upper.at(0).second, upper.at(1).second};
        std::string grid;
        for (const std::string& line : zones.header) grid += line + "\n";
        for (size_t r = 0; r < zones.rows.size(); ++r) {
            for (size_t c = 0; c < zones.rows[r].size(); ++c) {
                const bool isIce = (ice[0].row == r && ice[0].column == c) || (ice[1].row == r && ice[1].column == c);
                grid += c > 0 ? " " : "";
                grid += zones.rows[r][c] == -9999.0 ? "-9999" : (isIce ? "1" : "0");
            }
            grid += "\n";
        }
        WriteFile(Path("ice_firn.asc"), grid);
        Edit("5       number of standard grids\n", "6       number of standard grids\nice_firn.asc ice_firn 0\n");
        std::string control = ReadFile(Path("basin.ctl"));
        WriteFile(Path("basin.ctl"), control + kIceFirn);
        Edit("etr.asc real transpiration grids\n0 ", "etr.asc real transpiration grids\n10 ");
        Edit("snowevap.asc snow evaporation grid\n0 ", "snowevap.asc snow evaporation grid\n10 ");
        return upper.size();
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

// Ten days: the rain and snow of days 3 and 9 to 10, the run ending with
// snow lying, water on the leaves and in the direct-runoff storage. Every
// millimetre is accounted for in both subbasins and the basin.
TEST_F(WaterBalance, ClosesOnTheValleyWithEveryProcess)
{
    Valley valley(10);
    valley.RunModel();
    const ProcessResult r = valley.RunBalance();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const std::string written = ReadFile(valley.Path("out/water_balance.txt"));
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
        EXPECT_GT(rows.at("direct-runoff storage")[column], 0.0);
        EXPECT_EQ(rows.at("ice and firn melt")[column], 0.0);
    }
}

// Two ice cells on the ridges of the upper valley. Their melt enters the
// balance and leaves as glacier runoff through the replayed storages, which
// hold exactly what the snow model's glacier runoff has not yet released.
// The upper valley then does not close: the soil under an ice cell (no
// glacier share for the soil-water model without a glacierized-fraction
// grid) evaporates and transpires, while the evapotranspiration statistics
// count only the snow evaporation of a cell's glacier share. The residual
// is that evaporation of the two cells, spread over the subbasin.
TEST_F(WaterBalance, IceCellsMeltIntoTheBalance)
{
    Valley valley(10);
    std::vector<Cell> ice;
    const size_t cells = valley.AddIceCells(ice);
    valley.RunModel();
    const ProcessResult r = valley.RunBalance();
    ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
    const auto rows = BalanceRows(r.out);
    ASSERT_EQ(rows.count("residual"), 1u) << r.out;

    EXPECT_GT(rows.at("ice and firn melt")[0], 0.1);
    EXPECT_EQ(rows.at("ice and firn melt")[1], 0.0);
    const double melt = rows.at("ice and firn melt")[0];
    const double glacierRunoff = SumAfterFirstStep(valley.Path("out/qglac.txt"), 0);
    EXPECT_GT(glacierRunoff, 0.0);
    EXPECT_NEAR(rows.at("glacier storages")[0], melt - glacierRunoff, 0.001) << r.out;

    EXPECT_LE(std::fabs(rows.at("residual")[1]), 0.001 * rows.at("precipitation")[1]) << r.out;
    const AsciiGrid evapotranspiration = ReadGrid(valley.Path("out/etr.sum"));
    const AsciiGrid snowEvaporation = ReadGrid(valley.Path("out/snowevap.sum"));
    double underIce = 0.0;
    for (const Cell& c : ice) {
        underIce += evapotranspiration.rows.at(c.row).at(c.column) - snowEvaporation.rows.at(c.row).at(c.column);
    }
    underIce /= static_cast<double>(cells);
    EXPECT_GT(underIce, 0.01);
    // The sums over the run include the first step's evaporation, which
    // the balance leaves out (a night hour: below 10^-4 mm here).
    EXPECT_NEAR(rows.at("residual")[0], underIce, 0.002) << r.out;
}

// A run whose balance the statistics cannot give stops with status 2 and
// says what to switch on; a statistics file that is missing or does not fit
// the others stops with status 1.
TEST_F(WaterBalance, StopsNamingWhatIsMissing)
{
    Valley valley(1);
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
        {"snow in the canopy", "\n11            method", "\n21            method", 2,
         {"the balance does not follow snow held in the canopy", "method 21"}},
        {"flow-time zones", "5       number of standard grids\n",
         "6       number of standard grids\nzone.asc flow_times 0\n", 2,
         {"one flow-time zone per subbasin", "flow_times"}},
        {"file not written", "\nsb2.stat 2001 ", "\nsb9.stat 2001 ", 1, {"cannot read", "out/sb9.stat"}},
        {"rows missing", "etr.stat 2001", "etr_short.stat 2001", 1,
         {"out/etr_short.stat holds other rows than", "a row of every step"}},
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
    EXPECT_NE(usage.err.find("usage: water_balance <folder> [<control file>]"), std::string::npos) << usage.err;
}

}  // namespace

}  // namespace water_balance_test
