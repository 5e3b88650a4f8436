// The checked reads: domains (bounds open and closed, whole numbers, the
// non-finite values), the message that names file, section, key and value,
// and the control-file reads that keep ReadValue's failure for what cannot be
// read at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "frame/checked_read.h"
#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "tests/support/test_support.h"

namespace checked_read_test {

using namespace testsupport;

// Tests how numbers are checked against a ValueDomain before they are used, and the texts that
// report a refusal. The cases build up from the domain and its description, through single values,
// ordered pairs and whole numbers, to text parsing and the ControlFile reads that join these
// steps. A refusal shows in two places: CodeOf gives the error code, and a DiagStream writing to a
// string stream gives the message. The tests stand alone, but the reads within the control-file
// test depend on their order.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CheckedRead, DomainsTakeTheirBoundsAndNeverANonFiniteValue)
{
    struct Case {
        const char* name;
        ValueDomain domain;
        double value;
        bool inside;
    };
    // The values 1e-300 and -1e-300 show that bounds are compared without a tolerance. -inf would
    // satisfy AtMost(0) by comparison alone, so its refusal needs a test of its own. In the
    // narrowing case the later, looser bound 0 must not replace 1, or 0.5 would pass.
    const Case cases[] = {
        {"finite", ValueDomain::Finite(), -1e300, true},
        {"nan is in no domain", ValueDomain::Finite(), kNan, false},
        {"inf is in no domain", ValueDomain::Finite(), kInf, false},
        {"-inf is in no domain", ValueDomain::AtMost(0.0), -kInf, false},
        {"closed lower bound", ValueDomain::NotNegative(), 0.0, true},
        {"below a closed bound", ValueDomain::NotNegative(), -1e-300, false},
        {"open lower bound", ValueDomain::Positive(), 0.0, false},
        {"above an open bound", ValueDomain::Positive(), 1e-300, true},
        {"fraction top", ValueDomain::Fraction(), 1.0, true},
        {"fraction above", ValueDomain::Fraction(), 1.5, false},
        {"open upper bound", ValueDomain::Below(2.0), 2.0, false},
        {"narrowed twice keeps the tighter", ValueDomain::AtLeast(1.0).AndAtLeast(0.0), 0.5, false},
        {"whole", ValueDomain::Whole(1, 10), 3.0, true},
        {"not whole", ValueDomain::Whole(1, 10), 2.5, false},
        {"whole beyond its bound", ValueDomain::Whole(1, 10), 11.0, false},
    };
    // The name goes into the failure text because all cases share this one line.
    for (const Case& c : cases) EXPECT_EQ(c.domain.Contains(c.value), c.inside) << c.name;
}

TEST(CheckedRead, DescriptionsSayTheBoundsAsRead)
{
    // One bound is put in words, two bounds as an interval, where a round bracket marks an open
    // end and a square one a closed end.
    EXPECT_EQ(DescribeDomain(ValueDomain::Finite()), "a finite number");
    EXPECT_EQ(DescribeDomain(ValueDomain::NotNegative()), "a finite number not below 0");
    EXPECT_EQ(DescribeDomain(ValueDomain::Positive()), "a finite number above 0");
    EXPECT_EQ(DescribeDomain(ValueDomain::Below(1e30)), "a finite number below 1e+30");
    EXPECT_EQ(DescribeDomain(ValueDomain::Fraction()), "a finite number in [0, 1]");
    EXPECT_EQ(DescribeDomain(ValueDomain::Positive().AndBelow(2.0)), "a finite number in (0, 2)");
    // No upper bound was given; WholeIn<int> adds the largest int, so the text shows the limit
    // that really applies.
    EXPECT_EQ(DescribeDomain(WholeIn<int>(ValueDomain::AtLeast(1.0))), "a whole number in [1, 2147483647]");
    EXPECT_EQ(NumberText(0.3), "0.3");
    EXPECT_EQ(NumberText(-kInf), "-inf");
    // The sign of a NaN is dropped, so the text does not depend on how the C library prints a
    // negative one.
    EXPECT_EQ(NumberText(-kNan), "nan");
}

TEST(CheckedRead, RefusalNamesFileSectionKeyAndValueWithTheCallersCode)
{
    TempDir dir;
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};
    const ValuePlace place{"land-use table lu.tab", "entry 2, code 5"};
    EXPECT_EQ(CodeOf([&] { CheckedValue(&log, err::kTableEntry, place, "LAI", -3.0, ValueDomain::NotNegative()); }),
              err::kTableEntry);
    EXPECT_NE(console.str().find("error in land-use table lu.tab, entry 2, code 5: \"LAI\" is -3; it must be a "
                                 "finite number not below 0"),
              std::string::npos)
        << console.str();
    EXPECT_EQ(CheckedValue(&log, 1, place, "LAI", 4.5, ValueDomain::NotNegative()), 4.5);
    // With an empty file name the message starts at the section, without a leading comma.
    EXPECT_EQ(CodeOf([&] { CheckedOrder(&log, 17, {"", "[snow_model]"}, "ALBsnow_min", 0.9, "ALBsnow_max", 0.3); }),
              17);
    EXPECT_NE(console.str().find("error in [snow_model]: \"ALBsnow_min\" is 0.9; it must be not above "
                                 "\"ALBsnow_max\" (0.3)"),
              std::string::npos)
        << console.str();
    // CodeOf gives -1 when nothing is thrown: only a minimum above the maximum is refused.
    EXPECT_EQ(CodeOf([&] { CheckedOrder(nullptr, 17, place, "min", 0.3, "max", 0.3); }), -1) << "equal limits";
}

TEST(CheckedRead, WholeNumbersAreTestedBeforeTheCast)
{
    const ValuePlace place{"", "[routing]"};
    EXPECT_EQ(CheckedWhole<int>(nullptr, 17, place, "n", 4.0, ValueDomain::AtLeast(1.0)), 4);
    // Each value fails for its own reason: a fraction, a number too large for int, the two
    // non-finite ones, and 0 below the bound 1. Casting a double outside int's range is undefined
    // in C++, so the test has to come first. The null log does not keep the error from being
    // raised.
    for (const double bad : {2.5, 1e12, -kInf, kNan, 0.0}) {
        EXPECT_EQ(CodeOf([&] { CheckedWhole<int>(nullptr, 17, place, "n", bad, ValueDomain::AtLeast(1.0)); }), 17)
            << bad;
    }
    // The same 1e12 passes here, since the range follows from the target type.
    EXPECT_EQ(CheckedWhole<long long>(nullptr, 17, place, "n", 1e12, ValueDomain::WholeNumber()), 1000000000000LL);
}

TEST(CheckedRead, TextNumbersAsScanfReadsThem)
{
    double v = 0.0;
    // The result is the number of characters used, leading blanks included: two blanks and "2.5"
    // make 5. A result of 0 means no number was found.
    EXPECT_EQ(ScanNumberText("  2.5 rest", v), 5u);
    EXPECT_EQ(v, 2.5);
    EXPECT_EQ(ScanNumberText("abc", v), 0u);
    EXPECT_EQ(ScanNumberText("   ", v), 0u);
    EXPECT_GT(ScanNumberText("1e400", v), 0u) << "an overflow is a number, read as inf";
    EXPECT_TRUE(std::isinf(v));
    EXPECT_TRUE(ParseNumberText("nan", v)) << "read, and left to the domain to refuse";
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(ParseNumberText("-1e-3", v));
    EXPECT_EQ(v, -1e-3);
    // ParseNumberText wants the whole text to be the number: a trailing character, a leading blank
    // or an empty text fails, where ScanNumberText skips blanks and stops at the first character
    // that does not fit.
    EXPECT_FALSE(ParseNumberText("3;", v));
    EXPECT_FALSE(ParseNumberText(" 3", v));
    EXPECT_FALSE(ParseNumberText("", v));
    // The label loses its outer blanks and a closing "for" or "in", so that a message can quote it
    // as a key.
    EXPECT_EQ(KeyOfLabel(" scaling factor for "), "scaling factor");
    EXPECT_EQ(KeyOfLabel("parameter F in "), "parameter F");
    EXPECT_EQ(KeyOfLabel(" dTModLamIce"), "dTModLamIce");
}

TEST(CheckedRead, ControlFileReadsKeepReadValuesFailureAndAddTheDomain)
{
    TempDir dir;
    const std::string name = dir.file("run.ctl");
    // One line for each read below, in that order; a new line here shifts every read after it.
    WriteFile(name, "[heat_transfer]\n-800 dTModCDrySoil\n2.5 substeps\n3 substeps\nword here\n7 8 row column\n"
                    "nan optional\n");
    std::ostringstream console;
    DiagStream log{dir.file("diag.xml"), 4, console};
    ControlFile file;
    file.Open(&log, name);
    ASSERT_TRUE(file.SeekSection(&log, "[heat_transfer]", SectionLookup::Required));
    std::string rest;
    double d = 1.0;
    EXPECT_EQ(CodeOf([&] { file.ReadChecked(&log, d, ValueDomain::NotNegative(), " dTModCDrySoil", "", rest); }),
              err::kControlValue);
    EXPECT_NE(console.str().find("error in control file " + name +
                                 ", [heat_transfer]: \"dTModCDrySoil\" is -800; it must be a finite number not "
                                 "below 0"),
              std::string::npos)
        << console.str();
    EXPECT_EQ(d, 1.0) << "a refused value is not stored";
    int n = 0;
    // The refused -800 has been used up, so this read meets 2.5. The same holds for 2.5, and the
    // next read gets 3.
    EXPECT_EQ(CodeOf([&] { file.ReadChecked(&log, n, ValueDomain::AtLeast(1.0), "sub-intervals", "", rest); }),
              err::kControlValue)
        << "2.5 is no count";
    EXPECT_NE(console.str().find("\"sub-intervals\" is 2.5; it must be a whole number in [1, 2147483647]"),
              std::string::npos);
    // Returns how many values were read; the remainder of the line, with its line break, goes to
    // rest.
    EXPECT_EQ(file.ReadChecked(&log, n, ValueDomain::AtLeast(1.0), "sub-intervals", "", rest), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rest, " substeps\n");
    EXPECT_EQ(CodeOf([&] { file.ReadChecked(&log, d, ValueDomain::Finite(), "a value for ", "[heat_transfer]", rest); }),
              err::kControlValue);
    EXPECT_NE(console.str().find("error in control file, a value for ; [heat_transfer]not found!"),
              std::string::npos)
        << "what is no number fails as ReadValue does";
    // A word that is no number stays in the file, unlike a refused number, so its line must be
    // skipped before the next read.
    file.SkipRestOfLine();
    int row = 0;
    int column = 0;
    EXPECT_EQ(file.ReadTwoChecked(&log, row, column, ValueDomain::AtLeast(0.0), "row/column", "", rest), 2);
    // Checks both values and their order at once: 7 and 8 give 78, swapped they would give 87.
    EXPECT_EQ(row * 10 + column, 78);
    EXPECT_EQ(CodeOf([&] { file.TryReadChecked(&log, d, ValueDomain::Finite(), "optional", rest); }),
              err::kControlValue)
        << "a value present as nan is refused, not taken as absent";
    file.Close(&log);
}

}  // namespace checked_read_test
