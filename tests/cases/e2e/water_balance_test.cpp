// End-to-end: the water balance of the whole example valley (radiation
// correction, evapotranspiration, interception before snow, snow with one
// ice cell per subbasin, the soil-water model). The real orvanvzo64 runs
// it, then water_balance balances it from the run's statistics files:
// precipitation and ice melt against evapotranspiration, runoff and the
// change of every storage, per subbasin and for the basin.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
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

// The generator's whole valley over `days` days, in a folder of its own.
class WholeValley {
public:
    explicit WholeValley(int days)
    {
        const ProcessResult made = RunProcess(ProgramPath("make_example_basin"),
                                              {dir_.path().string(), "--whole", "--days", std::to_string(days)},
                                              dir_.path());
        EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
    }

    fs::path Path(const std::string& name) const { return dir_.path() / name; }

    void Edit(const std::string& from, const std::string& to)
    {
        std::string control = ReadFile(Path("basin.ctl"));
        ReplaceOnce(control, from, to);
        WriteFile(Path("basin.ctl"), control);
    }

    // The ice cells become plain land: the valley without glaciers.
    void RemoveIceCells()
    {
        const AsciiGrid ice = ReadGrid(Path("icefirn.asc"));
        std::string grid;
        for (const std::string& line : ice.header) grid += line + "\n";
        for (const std::vector<double>& row : ice.rows) {
            for (size_t c = 0; c < row.size(); ++c) {
                grid += c > 0 ? " " : "";
                grid += row[c] == -9999.0 ? "-9999" : "0";
            }
            grid += "\n";
        }
        WriteFile(Path("icefirn.asc"), grid);
    }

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

// Five days: the snow of days 1 and 2, the rain of day 5, the run ending
// with snow lying, water on the leaves and in the direct-runoff storage;
// the ice cells melt on the first day, before the snow covers them. Every
// millimetre is accounted for in both subbasins and the basin, with the
// ice cells and without them.
//
// The ice cells' melt enters the balance and leaves as glacier runoff
// through the replayed storages, which hold exactly what the snow model's
// glacier runoff has not yet released. What the ice cells leave open is
// the evaporation of the soil beneath them (no glacier share for the
// soil-water model without a glacierized-fraction grid): the
// evapotranspiration statistics count only the snow evaporation of an ice
// cell. The residual with the ice cells exceeds the one without them by
// that evaporation, spread over the subbasin.
TEST_F(WaterBalance, ClosesWithAndWithoutIceCells)
{
    struct Variant {
        std::string name;
        bool ice;
    };
    std::map<bool, std::map<std::string, std::vector<double>>> balances;
    std::vector<double> underIce(2, 0.0);
    for (const Variant& variant : {Variant{"ice cells", true}, Variant{"no ice cells", false}}) {
        SCOPED_TRACE(variant.name);
        WholeValley valley(5);
        if (variant.ice) {
            valley.WriteEvaporationSums();
        } else {
            valley.RemoveIceCells();
        }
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
            if (!variant.ice) {
                EXPECT_EQ(rows.at("ice and firn melt")[column], 0.0);
                EXPECT_EQ(rows.at("glacier storages")[column], 0.0);
                continue;
            }
            EXPECT_GT(rows.at("ice and firn melt")[column], 0.01);
            if (column == 2) continue;
            const double glacierRunoff = SumAfterFirstStep(valley.Path("out/glaciermelt.stat"), column);
            EXPECT_GT(glacierRunoff, 0.0);
            EXPECT_NEAR(rows.at("glacier storages")[column], rows.at("ice and firn melt")[column] - glacierRunoff,
                        0.001)
                << written;
        }
        balances[variant.ice] = rows;
        if (!variant.ice) continue;
        const AsciiGrid zones = ReadGrid(valley.Path("zone.asc"));
        const AsciiGrid ice = ReadGrid(valley.Path("icefirn.asc"));
        const AsciiGrid evapotranspiration = ReadGrid(valley.Path("out/etr.sum"));
        const AsciiGrid snowEvaporation = ReadGrid(valley.Path("out/snowevap.sum"));
        std::vector<double> cells(2, 0.0);
        for (size_t r = 0; r < zones.rows.size(); ++r) {
            for (size_t c = 0; c < zones.rows[r].size(); ++c) {
                const double zone = zones.rows[r][c];
                if (zone != 1.0 && zone != 2.0) continue;
                const size_t z = zone == 1.0 ? 0 : 1;
                cells[z] += 1.0;
                if (ice.rows.at(r).at(c) != 1.0) continue;
                underIce[z] += evapotranspiration.rows.at(r).at(c) - snowEvaporation.rows.at(r).at(c);
            }
        }
        for (size_t z = 0; z < 2; ++z) {
            EXPECT_GT(underIce[z], 1.0) << "subbasin " << z + 1;
            underIce[z] /= cells[z];
        }
    }
    ASSERT_EQ(balances.size(), 2u);
    for (size_t z = 0; z < 2; ++z) {
        SCOPED_TRACE("subbasin " + std::to_string(z + 1));
        // The sums over the run include the first step's evaporation, which
        // the balance leaves out (a night hour: below 10^-4 mm here).
        EXPECT_NEAR(balances[true].at("residual")[z] - balances[false].at("residual")[z], underIce[z], 0.001);
    }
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
        {"snow in the canopy", "\n11      method", "\n21      method", 2,
         {"the balance does not follow snow held in the canopy", "method 21"}},
        {"flow-time zones", "5       number of standard grids\n",
         "6       number of standard grids\nzone.asc flow_times 0\n", 2,
         {"one flow-time zone per subbasin", "flow_times"}},
        {"surface routing on", "[SurfaceRoutingModel]\n0 ", "[SurfaceRoutingModel]\n1 ", 2,
         {"the balance follows the vertical model alone", "[SurfaceRoutingModel] of case.ctl is switched on"}},
        {"groundwater on", "[groundwater_flow]\n0 ", "[groundwater_flow]\n1 ", 2,
         {"[groundwater_flow] of case.ctl is switched on: its storages are in no statistics file"}},
        {"dynamic glaciers", "[ice_firn]\n1 ", "[ice_firn]\n3 ", 2,
         {"the balance follows static glaciers only", "gives method 3"}},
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
    EXPECT_NE(usage.err.find("usage: water_balance <folder> [<control file>]"), std::string::npos) << usage.err;
}

}  // namespace

}  // namespace water_balance_test
