// orvanvzo64 continuing a run of the valley (make_example_basin --uz-column
// --valley, one day of hourly steps, evapotranspiration and snow on): the
// second run reads the first one's end state (readgrid 1, the state grids,
// stacks and state file of its out/ as the initial-state folder). One
// change of the start files each: a groundwater level that names no layer
// and a water content no layer can hold stop the run with 17 before any
// step; a content a rounding off the range is set to its bound with one
// WARNING, in a binary stack of doubles taken as written; a value of the
// state section no state can hold stops with 71 naming its line.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace uz_start_state_run_test {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::ReadFile;
using testsupport::ReplaceFirst;
using testsupport::SplitLines;

namespace {

constexpr double kNodata = -9999.0;
constexpr int kLevels = 21;          // levels 0..20 of the valley's stacks
constexpr int kGridHeaderLines = 6;  // of an ASCII grid
constexpr int kStackHeaderLines = 12;

// A value as the state files write it ("%g"-like, 15 digits).
std::string Number(double value)
{
    std::ostringstream out;
    out.precision(15);
    out << value;
    return out.str();
}

// The grid text with every value other than nodata replaced by f(value).
std::string MapGrid(const std::string& text, const std::function<double(double)>& f)
{
    std::string out;
    int line = 0;
    for (const std::string& row : SplitLines(text)) {
        if (line++ < kGridHeaderLines) {
            out += row + "\n";
            continue;
        }
        std::istringstream values(row);
        std::string separator;
        double v = 0.0;
        while (values >> v) {
            out += separator + (v == kNodata ? std::string("-9999") : Number(f(v)));
            separator = "\t";
        }
        out += "\n";
    }
    return out;
}

// The stack text (one value a line, the levels of a cell one after another)
// with layers 1..20 of every domain cell replaced by f(value, level 0: the
// theta_s of the cell's soil).
std::string MapStack(const std::string& text, const std::function<double(double, double)>& f)
{
    const std::vector<std::string> lines = SplitLines(text);
    std::string out;
    for (int i = 0; i < kStackHeaderLines; ++i) out += lines[static_cast<size_t>(i)] + "\n";
    for (size_t cell = kStackHeaderLines; cell + kLevels <= lines.size(); cell += kLevels) {
        const double saturated = std::stod(lines[cell]);
        out += lines[cell] + "\n";
        for (size_t k = 1; k < kLevels; ++k) {
            const double v = std::stod(lines[cell + k]);
            out += (v == kNodata ? lines[cell + k] : Number(f(v, saturated))) + "\n";
        }
    }
    return out;
}

// The ASCII stack text as a binary stack of doubles: its twelve header
// values, then its values in the same order.
std::string DoubleStack(const std::string& text)
{
    std::string out;
    const auto put = [&out](double v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    int line = 0;
    for (const std::string& row : SplitLines(text)) {
        if (row.empty()) continue;
        const std::size_t tab = row.find('\t');
        put(std::stod(line++ < kStackHeaderLines && tab != std::string::npos ? row.substr(tab + 1) : row));
    }
    return out;
}

}  // namespace

class UzStartStateRun : public ::testing::Test {
protected:
    // The first run, once for all cases.
    static void SetUpTestSuite()
    {
        first_ = std::make_unique<ProgramRun>();
        first_->MakeExample({"--uz-column", "--valley", "--days", "1", "--module", "evapotranspiration=1", "--module",
                             "snow_model=1"});
        first_->threads = "2";
        first_->Run();
    }
    static void TearDownTestSuite() { first_.reset(); }

    // The continuing run: the first run's folder, its out/ and its input
    // grids in in/ (the initial-state folder), readgrid 1.
    static std::unique_ptr<ProgramRun> Continuing()
    {
        auto run = std::make_unique<ProgramRun>(first_->dir.path());
        run->threads = "2";
        run->Edit("0       readgrid: cold start", "1       readgrid: cold start");
        run->Edit("DefaultOutputDirectory = out/", "DefaultOutputDirectory = out/\nInitialStateDirectory = in/");
        fs::create_directory(run->Path("in"));
        for (const auto& file : fs::directory_iterator(first_->dir.path() / "out")) {
            fs::copy_file(file.path(), run->Path("in") / file.path().filename());
        }
        for (const auto& file : fs::directory_iterator(first_->dir.path())) {
            if (file.path().extension() == ".asc") fs::copy_file(file.path(), run->Path("in") / file.path().filename());
        }
        return run;
    }

    // Two continuing runs from the first run's contents set to theta_s +
    // 0.0004 and to theta_s, the stack written as text or as doubles.
    static std::array<std::unique_ptr<ProgramRun>, 2> FromAboveAndAtSaturation(bool asDoubles)
    {
        std::array<std::unique_ptr<ProgramRun>, 2> runs;
        const double offsets[] = {0.0004, 0.0};
        for (int i = 0; i < 2; ++i) {
            runs[i] = Continuing();
            const double offset = offsets[i];
            const std::string stack =
                MapStack(runs[i]->Read("in/theta.grd"), [offset](double, double sat) { return sat + offset; });
            runs[i]->Write("in/theta.grd", asDoubles ? DoubleStack(stack) : stack);
            runs[i]->Run();
        }
        return runs;
    }

    static std::unique_ptr<ProgramRun> first_;
};

std::unique_ptr<ProgramRun> UzStartStateRun::first_;

TEST_F(UzStartStateRun, TheUnchangedStateContinues)
{
    ASSERT_EQ(first_->result.exitStatus, 0) << first_->result.out;
    auto run = Continuing();
    run->Run();
    EXPECT_EQ(run->result.exitStatus, 0) << run->result.out;
    EXPECT_TRUE(run->LinesOfLevel(0).empty());
    for (const std::string& line : run->LinesOfLevel(2)) EXPECT_EQ(line.find("state stack"), std::string::npos) << line;
}

// A start file that no column can start from: the run stops before its
// first step with the code and a FATAL entry naming file, cell and value.
TEST_F(UzStartStateRun, StartFilesOutOfRangeStopTheRun)
{
    ASSERT_EQ(first_->result.exitStatus, 0) << first_->result.out;
    struct Case {
        const char* name;
        const char* file;  // in in/
        std::function<std::string(const std::string&)> change;
        int status;
        std::string fatal;  // a part of the FATAL entry
    };
    const auto level = [](double value) {
        return [value](const std::string& text) { return MapGrid(text, [value](double) { return value; }); };
    };
    const auto content = [](double value) {
        return [value](const std::string& text) { return MapStack(text, [value](double, double) { return value; }); };
    };
    const auto section = [](const std::string& from, const std::string& to) {
        return [from, to](const std::string& text) { return ReplaceFirst(text, from, to); };
    };
    const std::string levelHead = "the state grid gwlevel.grd of unsatzon_model holds ";
    const std::string levelTail =
        " at row 3, column 10 (must name a soil layer of the cell, 1 to 20; a fraction places the table inside it)";
    const std::string thetaHead = "the state stack theta.grd of unsatzon_model holds ";
    const std::string thetaTail =
        " at row 3, column 10, layer 1 (must lie between 0 and 0.41, the range of this soil layer)";
    const std::string storage = "error in storage file content reading ";
    const Case cases[] = {
        // A value that is no number is refused by the grid reader itself.
        {"level nan", "gwlevel.grd", level(std::nan("")), err::kGridFormat,
         "error reading grid in/gwlevel.grd: the value in row 3, column 10 is not a finite number (nan)"},
        {"level 1e12", "gwlevel.grd", level(1e12), err::kControlValue, levelHead + "1e+12" + levelTail},
        {"level 999", "gwlevel.grd", level(999), err::kControlValue, levelHead + "999" + levelTail},
        {"level -5", "gwlevel.grd", level(-5), err::kControlValue, levelHead + "-5" + levelTail},
        {"level 21, below the 20 layers", "gwlevel.grd", level(21), err::kControlValue, levelHead + "21" + levelTail},
        {"theta nan", "theta.grd", content(std::nan("")), err::kGridFormat,
         "error reading stack in/theta.grd: the value in row 3, column 10, level 1 is not a finite number"},
        {"theta 0.9", "theta.grd", content(0.9), err::kControlValue, thetaHead + "0.9" + thetaTail},
        {"theta -0.5", "theta.grd", content(-0.5), err::kControlValue, thetaHead + "-0.5" + thetaTail},
        {"theta_s + 0.0011", "theta.grd",
         [](const std::string& text) { return MapStack(text, [](double, double sat) { return sat + 0.0011; }); },
         err::kControlValue, thetaHead + "0.4111" + thetaTail},
        {"time step 0", "state.txt_0", section("60.000 (timestep", "0 (timestep"), err::kStorageContent,
         storage + "timestep in minutes in line 3 of in/state.txt_0: 0 is no value the state can hold"},
        {"time step nan", "state.txt_0", section("60.000 (timestep", "nan (timestep"), err::kStorageContent,
         storage + "timestep in minutes in line 3 of in/state.txt_0: nan is no value"},
        {"QDd nan", "state.txt_0", section("0 (QDd[0][1])", "nan (QDd[0][1])"), err::kStorageContent,
         storage + "QDd[0][1] in line 16 of in/state.txt_0: nan is no value"},
        {"QDd -1e6", "state.txt_0", section("0 (QDd[0][1])", "-1e6 (QDd[0][1])"), err::kStorageContent,
         storage + "QDd[0][1] in line 16 of in/state.txt_0: -1e+06 is no value"},
        {"QIi inf", "state.txt_0", section("0 (QIi[0][2])", "inf (QIi[0][2])"), err::kStorageContent,
         storage + "QIi[0][2] in line 22 of in/state.txt_0: inf is no value"},
        {"a zone's water below 0", "state.txt_0",
         section("494 0 0 1 494 (zoneFZT_QI", "494 -1 0 1 494 (zoneFZT_QI"), err::kStorageContent,
         storage + "zoneFZT_QI.sx of zone 1 of subbasin 1 (component 0) in line 15 of in/state.txt_0: -1 is no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Continuing();
        run->Write(std::string("in/") + c.file, c.change(run->Read(std::string("in/") + c.file)));
        run->Run();
        EXPECT_EQ(run->result.exitStatus, c.status) << run->result.out;
        EXPECT_TRUE(run->Mentions(c.fatal)) << run->FirstFatal();
        // Stopped at start-up: no step was written.
        EXPECT_TRUE(run->OutNames("sb1_").empty());
    }
}

// Contents off the soil's range by a rounding (theta_s + 0.0004 in every
// layer of every cell) are set to theta_s with one WARNING: the run equals,
// byte for byte, one that starts from theta_s itself.
TEST_F(UzStartStateRun, RoundedContentsAreSetToTheBoundWithOneWarning)
{
    ASSERT_EQ(first_->result.exitStatus, 0) << first_->result.out;
    const auto runs = FromAboveAndAtSaturation(false);
    for (const auto& run : runs) ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
    std::vector<std::string> warned;
    for (const std::string& line : runs[0]->LinesOfLevel(2)) {
        if (line.find("state stack") != std::string::npos) warned.push_back(line);
    }
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("the state stack theta.grd of unsatzon_model holds "), std::string::npos) << warned[0];
    EXPECT_NE(warned[0].find(" water contents outside the range of their soil layer by at most 0.0004; they are set "
                             "to the nearest bound"),
              std::string::npos)
        << warned[0];
    for (const std::string& line : runs[1]->LinesOfLevel(2)) EXPECT_EQ(line.find("state stack"), std::string::npos);
    const auto a = runs[0]->OutBytes();
    const auto b = runs[1]->OutBytes();
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].first, b[k].first);
        EXPECT_TRUE(a[k].second == b[k].second) << a[k].first;
    }
}

// A binary stack of doubles holds the contents as the run before held them:
// the same contents off the range by a rounding (theta_s + 0.0004) are taken
// as written, without a WARNING, and the run goes on from them, not from
// theta_s.
TEST_F(UzStartStateRun, ContentsOfADoubleStackAreTakenAsWritten)
{
    ASSERT_EQ(first_->result.exitStatus, 0) << first_->result.out;
    const auto runs = FromAboveAndAtSaturation(true);
    for (const auto& run : runs) {
        ASSERT_EQ(run->result.exitStatus, 0) << run->result.out;
        for (const std::string& line : run->LinesOfLevel(2)) EXPECT_EQ(line.find("state stack"), std::string::npos);
    }
    const auto a = runs[0]->OutBytes();
    const auto b = runs[1]->OutBytes();
    ASSERT_EQ(a.size(), b.size());
    bool differs = false;
    for (size_t k = 0; k < a.size(); ++k) {
        differs = differs || (a[k].first == "theta.grd" && a[k].second != b[k].second);
    }
    EXPECT_TRUE(differs) << "theta.grd of the run from theta_s + 0.0004 is that of the run from theta_s";
}

}  // namespace uz_start_state_run_test
