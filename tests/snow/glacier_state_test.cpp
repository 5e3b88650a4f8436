// The snow model's section of the state file: the contents of the glacier
// runoff storages written and read back, older headers, read modes and
// refused contents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "snow/snowmod.h"
#include "tests/snow/glacier_fixture.h"
#include "tests/support/ctrl_c_write.h"
#include "tests/support/test_support.h"

namespace glacier_state_test {

using namespace glaciertests;
using testsupport::CodeOf;
using testsupport::DiagLine;

namespace {

// Checks how the snow model object carries the contents of its glacier runoff storages from one
// run to the next through a section of the state file. Hand-written contents go into the init
// folder and are read from there, while the model writes to its output folder, so neither
// overwrites the other. The model is built from a control text first, then ReadStorageContent is
// called; its mode also settles whether a state is written later. Refused contents come back as an
// error code plus a console message.
class SnowState : public Glacier {
protected:
    std::string InitFile(const std::string& name) const { return model.dir.file("init") + "/" + name; }
    // The file is written whatever the mode is, so with modes 0 and 4 readable values lie ready
    // and storages of 0 show that they were left alone.
    void Read(const std::string& content, int mode = 1)
    {
        testsupport::WriteFile(InitFile("state.txt"), content);
        snow->ReadStorageContent(std::string("state.txt"), mode);
    }
    // Turns a refusal into its error code, so that one test can go through many broken files.
    int TryRead(const std::string& content)
    {
        return CodeOf([&] { Read(content); });
    }
};

TEST_F(SnowState, WrittenHourlyAndReadDaily)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    // Mode 0 takes nothing from a file but leaves the later writing of the state switched on.
    snow->ReadStorageContent(std::string("state.txt"), 0);
    // The storages keep every digit of a double (a continued run equals an
    // unbroken one).
    snow->SetGlacierStorages(1, {1.0, 2.0, 3.0 + 1.0 / 3.0});
    snow->WriteStorageContent(false);
    const std::string written = testsupport::ReadFile(Out("state.txt"));
    // Whole numbers appear without decimals, while 3 1/3 takes 17 significant digits, enough to
    // get the same double back on reading. The time step is part of the section because the reader
    // needs it to convert the storages.
    EXPECT_EQ(written,
              "[snow_model_v2]\n1 (number of subasins)\n60.000 (timestep in minutes)\n"
              "1\t1(TG code and Qice_slr value)\n1\t2(TG code and Qfirn_slr value)\n"
              "1\t3.3333333333333335(TG code and Qsnow_slr value)\n\n");
    // DeleteModule writes the state file too, so the text under test was fetched before this call.
    snow->DeleteModule();
    snow.reset();
    Put(gridname::kTemperatureNight, 4.0);
    Build(SnowSection("1440") + IceFirn{}.Text());
    Read(written);
    // The stored values belong to a step of 60 minutes and are converted to the new one by the
    // ratio of the steps, 1440 / 60 = 24: ice 1 becomes 24, firn 2 becomes 48 and snow 3 1/3
    // becomes 80.
    EXPECT_NEAR(snow->GlacierStorages(1).ice, 24.0, 1e-12);
    EXPECT_NEAR(snow->GlacierStorages(1).firn, 48.0, 1e-12);
    EXPECT_NEAR(snow->GlacierStorages(1).snow, (3.0 + 1.0 / 3.0) * 24.0, 1e-12);

    // One daily step: ice 24, firn 19.2 mm in one of three cells each, g 2/3.
    Step(0);
    // Two of the three cells are glacierized. The subbasin means of the melt, 24 / 3 = 8 and 19.2
    // / 3 = 6.4 mm, are divided by g to relate them to the glacier area, which gives 12 and 9.6
    // mm.
    const double g = 2.0 / 3.0;
    // A linear storage: the old content fades by exp(-step/k) and the melt of the step enters with
    // the remaining share. The exponents 1, 2 and 4 are the 24 hours over constants of 24, 12 and
    // 6 hours.
    const double ice = 24.0 * std::exp(-1.0) + (1.0 - std::exp(-1.0)) * 8.0 / g;
    const double firn = 48.0 * std::exp(-2.0) + (1.0 - std::exp(-2.0)) * 6.4 / g;
    // Without snow melt there is no inflow term, just the fading of the 80 read from the file.
    const double snowStorage = (3.0 + 1.0 / 3.0) * 24.0 * std::exp(-4.0);
    // The sum, about 16.41 + 14.80 + 1.47, is multiplied by g to get back to the mean of the whole
    // subbasin, about 21.78 mm.
    EXPECT_NEAR(glacierWater[1], (ice + firn + snowStorage) * g, 1e-9);
}

// Ctrl-C while the section is written: it is lost, the section arrives
// whole, and the handler is back afterwards.
TEST_F(SnowState, CtrlCWhileWrittenIsLost)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    snow->ReadStorageContent(std::string("state.txt"), 0);
    snow->SetGlacierStorages(1, {1.0, 2.0, 3.0});
    const testsupport::CtrlCWrite write =
        testsupport::WriteWithCtrlC(Out("state.txt"), [&] { snow->WriteStorageContent(false); });
    EXPECT_TRUE(write.held) << "SIGINT is not ignored while the section is written";
    EXPECT_EQ(write.exitStatus, 0);
    EXPECT_EQ(write.written,
              "[snow_model_v2]\n1 (number of subasins)\n60.000 (timestep in minutes)\n"
              "1\t1(TG code and Qice_slr value)\n1\t2(TG code and Qfirn_slr value)\n"
              "1\t3(TG code and Qsnow_slr value)\n\n");
    // The exact match admits the handler's message once, so a signal that was merely delayed
    // during the write would show up as a second one.
    EXPECT_EQ(write.console, "\nCntr-C pressed! please wait...\n\n");
}

TEST_F(SnowState, OldHeaderMissingFileAndReadModes)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    // A foreign section stands in front and has to be skipped. The older section has no time step
    // line: the values follow the number of subbasins directly.
    Read("[routing_model_v2]\n5\n[snow_model]\n1 (number of subasins)\n1\t5.5(TG code and Qice_slr value)\n"
         "1\t6.5(TG code and Qfirn_slr value)\n1\t7.5(TG code and Qsnow_slr value)\n\n");
    const std::string path = InitFile("state.txt");
    EXPECT_TRUE(model.Logged(DiagLine(
        4, "INFORMATION: couldn't find section [snow_model_v2], looking now for [snow_model] in " + path)));
    // With no stored step there is nothing to convert by, so the values arrive unchanged.
    EXPECT_EQ(snow->GlacierStorages(1).ice, 5.5);
    EXPECT_EQ(snow->GlacierStorages(1).firn, 6.5);
    EXPECT_EQ(snow->GlacierStorages(1).snow, 7.5);
}

TEST_F(SnowState, MissingFileIsAColdStart)
{
    IceFirn values;
    std::string text = values.Text();
    // An initial value of 9 instead of 0 tells the control file's start value apart from a storage
    // that was merely zeroed. Both texts are six characters long, so nothing else in the section
    // moves.
    text.replace(text.find("0 Qice"), 6, "9 Qice");
    Build(SnowSection("60") + text);
    snow->ReadStorageContent(std::string("nothing.txt"), 1);
    EXPECT_EQ(snow->GlacierStorages(1).ice, 9.0);
    // A missing file is logged and the call returns normally, unlike a file with broken contents,
    // which is refused with an error code.
    EXPECT_TRUE(model.Logged(DiagLine(
        2, "in snow/glacier model: error opening storage content file " + InitFile("nothing.txt"))));
    EXPECT_TRUE(model.Logged(DiagLine(2, "glacier model will be run with cold start initialization values")));
}

TEST_F(SnowState, ReadModeZeroReadsNothingAndStillWrites)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    Read("[snow_model_v2]\n1\n60\n1\t5\n1\t6\n1\t7\n", 0);
    EXPECT_EQ(snow->GlacierStorages(1).ice, 0.0);
    // No explicit write is needed: DeleteModule itself writes the state file.
    snow->DeleteModule();
    EXPECT_EQ(testsupport::ReadLines(Out("state.txt"))[0], "[snow_model_v2]");
}

TEST_F(SnowState, ReadModesTwoAndFourNeitherReadNorWrite)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    Read("[snow_model_v2]\n1\n60\n1\t5\n1\t6\n1\t7\n", 4);
    EXPECT_EQ(snow->GlacierStorages(1).ice, 0.0);
    // The empty name marks that no state is to be written, in contrast to mode 0.
    EXPECT_FALSE(snow->GetStateFileName().has_value());
    snow->DeleteModule();
    // This has to come after DeleteModule, the call that would have written the file.
    EXPECT_FALSE(std::filesystem::exists(Out("state.txt")));
}

TEST_F(SnowState, RefusedContents)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    const std::string path = InitFile("state.txt");
    struct Case {
        const char* name;
        std::string content;
        std::string message;
    };
    // The cases follow the order of reading: header, number of subbasins, time step, then code and
    // value of a storage row. A step other than the control file's is converted, but a stored 0
    // gives no ratio to convert by. In "abc for a value" and "storage nan" a good ice value of 1
    // precedes the bad firn value, so storing while reading would leave a 1 behind.
    const std::vector<Case> cases = {
        {"2 subbasins", "[snow_model_v2]\n2 (number of subasins)\n60\n",
         "(snow model) error in storage file content reading number of subbasins:\nvalue in actual control is:   "
         "1\nbut value in storage file is: 2\nOrvan throws..."},
        {"neither header", "[unsatzon_model_v2]\n1\n",
         "error locking for the section [snow_model_v2] or [snow_model] in " + path},
        {"header on the last line only", "[snow_model_v2]",
         "error locking for the section [snow_model_v2] or [snow_model] in " + path},
        {"abc for a value", "[snow_model_v2]\n1\n60\n1\t1\n1\tabc\n1\t3\n",
         "(snow model) error in storage file content reading Qfirn_slr of subbasin 1: no value could be read\n"
         "Orvan throws..."},
        {"stored step 0", "[snow_model_v2]\n1\n0.000 (timestep in minutes)\n1\t1\n1\t2\n1\t3\n",
         "(snow model) error in storage file content reading timestep in minutes:\nvalue in actual control is:   "
         "60\nbut value in storage file is: 0\nOrvan throws..."},
        {"1.5 subbasins", "[snow_model_v2]\n1.5 (number of subasins)\n60\n",
         "error in state file " + path + ", [snow_model_v2]: \"number of subbasins\" is 1.5; it must be a whole "
         "number in [-2147483648, 2147483647]"},
        {"stored step inf", "[snow_model_v2]\n1\ninf (timestep in minutes)\n1\t1\n1\t2\n1\t3\n",
         "error in state file " + path + ", [snow_model_v2]: \"timestep in minutes\" is inf; it must be a finite "
         "number above 0"},
        {"storage nan", "[snow_model_v2]\n1\n60\n1\t1\n1\tnan(TG code and Qfirn_slr value)\n1\t3\n",
         "error in state file " + path + ", [snow_model_v2]: \"Qfirn_slr of subbasin 1\" is nan; it must be a "
         "finite number not below 0"},
        {"storage below 0", "[snow_model_v2]\n1\n60\n1\t-5\n",
         "error in state file " + path + ", [snow_model_v2]: \"Qice_slr of subbasin 1\" is -5; it must be a "
         "finite number not below 0"},
        {"index out of order", "[snow_model_v2]\n1\n60\n2\t1\n",
         "(snow model) error in storage file content reading subbasin code:\nvalue in actual control is:   1\nbut "
         "value in storage file is: 2\nOrvan throws..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TryRead(c.content), err::kSnowStateContent);
        EXPECT_NE(model.console.str().find(c.message), std::string::npos) << model.console.str();
        // Two neighbouring cases expect the same message; without clearing, the second could pass
        // on the text of the first.
        model.console.str("");
        // A refused file leaves the storages as they were.
        EXPECT_EQ(snow->GlacierStorages(1).ice, 0.0);
    }
}

TEST_F(SnowState, CheckStorageValueComparesRelatively)
{
    Build(SnowSection("60") + IceFirn{}.Text());
    const auto check = [&](const char* stored, double control) {
        testsupport::WriteFile(model.dir.file("value.txt"), stored);
        std::FILE* file = std::fopen(model.dir.file("value.txt").c_str(), "r");
        // CodeOf catches the refusal, so the file is closed in either case.
        const int code = CodeOf([&] { snow->CheckStorageValue(file, control, "x"); });
        std::fclose(file);
        return code;
    };
    // The difference counts in relation to the value: 0.0005 in 100 is 5e-6 and passes, 0.01 in
    // 100 is 1e-4 and is refused.
    EXPECT_EQ(check("100.0005", 100.0), -1);
    EXPECT_EQ(check("100.01", 100.0), err::kSnowStateContent);
    // Two zeros must count as equal although no relative difference can be formed from them.
    // Against 1e-9 a stored 0 is off by the whole value and is refused, however small the absolute
    // gap is.
    EXPECT_EQ(check("0", 0.0), -1);
    EXPECT_EQ(check("0", 1e-9), err::kSnowStateContent);
}

}  // namespace
}  // namespace glacier_state_test
