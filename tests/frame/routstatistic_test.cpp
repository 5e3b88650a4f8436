/*
 * Checks the statistic that writes the discharge of each subbasin to a text file, the two registry
 * entries it shares with the routing model, and the fit measures of simulated against observed
 * discharge. A test makes a statistic through the fixture, calls WriteHeader, which writes the
 * heading and registers the entries, feeds it steps, and may then let WriteFitStatistics append
 * four blocks. Rows are buffered, so the file is compared only after Release or after the blocks.
 * Zone records, per-subbasin values and registry belong to the fixture and are passed as plain
 * pointers, with subbasins counted from 1.
 */
#include "frame/routstatistic.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frame/model_error.h"
#include "tests/support/test_support.h"

namespace routstatistic_test {

namespace {

using testsupport::CodeOf;
using testsupport::DiagLine;
using testsupport::DiagMessageLines;
using testsupport::ReadLines;
using testsupport::TempDir;

const std::string kSeparator = "----------------------";

// Three subbasins of codes 3, 5 and 7 with a per-subbasin value each, a log
// and a registry in a temporary folder.
class RoutStatisticTest : public ::testing::Test {
protected:
    // log_ is built from dir_ and console_, and path_ from dir_, so these have to be declared
    // before them. The four zone records leave index 0 unused.
    RoutStatisticTest() : log_(dir_.file("diag.xml"), 4, console_)
    {
        registry_.resize(kStatisticsRegistrySize);
        zones_.assign(4, ZoneRecord{});
        const double codes[] = {0, 3, 5, 7};
        for (int k = 1; k <= 3; ++k) {
            zones_[k].zoneCode = codes[k];
            // The equal area shares differ from the values in zoneValues_, so a test can tell
            // which of the two ended up in the registry.
            zones_[k].areaShare = 1.0 / 3.0;
        }
    }

    std::unique_ptr<routstatistic> Make(int code, int precision, std::vector<int> list = {}, bool minute = false)
    {
        list_ = std::move(list);
        // The list is passed with its own length in front: {5, 7} becomes {2, 5, 7}, with 2 also
        // given as the count. An empty list becomes {0} and is passed as a null pointer. It is
        // kept in a member so that the pointer stays valid after Make returns, until the next Make
        // replaces it.
        list_.insert(list_.begin(), static_cast<int>(list_.size()));
        return std::make_unique<routstatistic>(log_, nullptr, 1, 1, zones_.data(), zoneValues_.data(), 3, code,
                                               precision, path_, outputDirectory_,
                                               static_cast<int>(list_.size()) - 1,
                                               list_.size() > 1 ? list_.data() : nullptr, minute);
    }

    // One routing step: the discharge of each subbasin (index 1..3).
    static void Step(routstatistic& stat, const std::vector<double>& discharge, int64_t hour, int64_t minute = 0)
    {
        // The three calls belong together in this order: open the row, add the subbasins' cells,
        // then close the step with its time. discharge[0] goes to subbasin 1, and a vector shorter
        // than three leaves the last subbasins without a cell.
        stat.NewRow();
        for (std::size_t k = 0; k < discharge.size(); ++k) {
            stat.AddCell(1, 1, static_cast<int>(k) + 1, discharge[k], 1.0);
        }
        stat.CompleteRouteRow(2000, 1, 1, hour, minute);
    }

    std::vector<std::string> FileLines() const { return ReadLines(dir_.file("Q.txt")); }

    TempDir dir_;
    std::ostringstream console_;
    DiagStream log_;
    std::vector<ZoneRecord> zones_;
    std::vector<double> zoneValues_ = {0.0, 12.5, 30.0, 7.25};
    std::vector<StatisticsRegistryEntry> registry_;
    std::vector<int> list_;
    std::string path_ = dir_.file("Q.txt");
    std::optional<std::string> outputDirectory_;
};

TEST_F(RoutStatisticTest, HeaderAndRowsWithoutTotal)
{
    struct Case {
        const char* name;
        int code;
        std::vector<int> list;
        bool minute;
        std::vector<std::string> lines;
    };
    const std::string allHeader = "YY\tMM\tDD\tHH\t\"3\"\t\"5\"\t\"7\"";
    const std::string allValues = "--\t--\t--\t--\t12.5000000\t30.0000000\t7.2500000";
    // Here the last digit of the code is the number of steps in a row, and a row carries the time
    // of its last step. The mean divides by the steps in which a subbasin had a cell: subbasin 1
    // gives (1 + 3) / 2 = 2, subbasin 3 gives 3 / 1 = 3. The heading's values have seven decimals
    // whatever precision is asked for the rows.
    const std::vector<Case> cases = {
        {"every subbasin, one row per step", 2001, {}, false,
         {allHeader, "Q_submodel:routing", allValues,
          "2000\t 1\t 1\t 1\t1.000\t2.000\t3.000", "2000\t 1\t 1\t 2\t3.000\t6.000\t0.000"}},
        {"listed subbasins with a minute column", 5001, {5, 7}, true,
         {"YY\tMM\tDD\tHH\tmm\t\"5\"\t\"7\"", "Q_submodel:routing", "--\t--\t--\t--\t--\t30.0000000\t7.2500000",
          "2000\t 1\t 1\t 1\t15\t2.000\t3.000", "2000\t 1\t 1\t 2\t15\t6.000\t0.000"}},
        {"mean over two steps", 2002, {}, false,
         {allHeader, "Q_submodel:routing", allValues,
          "2000\t 1\t 1\t 2\t2.000\t4.000\t3.000"}},
        {"sum over two steps", 4002, {}, false,
         {allHeader, "Q_submodel:routing", allValues,
          "2000\t 1\t 1\t 2\t4.000\t8.000\t0.000"}},  // divided by the last step's weight
        {"no subbasin columns", 1001, {}, false,
         {"YY\tMM\tDD\tHH", "Q_submodel:routing", "--\t--\t--\t--", "2000\t 1\t 1\t 1", "2000\t 1\t 1\t 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry_.assign(kStatisticsRegistrySize, StatisticsRegistryEntry{});
        auto stat = Make(c.code, 3, c.list, c.minute);
        // The result is the index of the entry for the observed discharge, here 1 because the
        // routed discharge took entry 0; -1 means there is no such entry.
        EXPECT_EQ(stat->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity), 1);
        // Subbasin 3 has no discharge in the second step: no cell, value 0.
        Step(*stat, {1.0, 2.0, 3.0}, 1, 15);
        Step(*stat, {3.0, 6.0}, 2, 15);
        // Release writes the rows still in the buffer, so it has to come before the file is read.
        stat->Release();
        EXPECT_EQ(FileLines(), c.lines);
    }
}

TEST_F(RoutStatisticTest, TwoRegistryEntriesRoutedAndObserved)
{
    auto stat = Make(2001, 3);
    ASSERT_EQ(stat->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity), 1);

    const StatisticsRegistryEntry& routed = registry_[0];
    const StatisticsRegistryEntry& observed = registry_[1];
    ASSERT_FALSE(routed.IsFree());
    ASSERT_FALSE(observed.IsFree());
    EXPECT_EQ(routed.valueSlots, 3) << "one less than a zonal statistic: no total";
    EXPECT_EQ(observed.valueSlots, 3);
    EXPECT_EQ(*routed.nameText, "Q_submodel:routing");
    EXPECT_EQ(*observed.nameText, "observed Runoff");
    for (const StatisticsRegistryEntry* entry : {&routed, &observed}) {
        EXPECT_EQ(entry->zoneCodes[1], 3);
        EXPECT_EQ(entry->zoneCodes[3], 7);
        EXPECT_DOUBLE_EQ(entry->areaShares[2], 30.0) << "the per-subbasin value, not the area share";
        EXPECT_DOUBLE_EQ(entry->currentValues[1], 0.0);
    }
    // The entry points to the statistic's own array, not to a copy. What is written through the
    // registry is therefore what ObservedValues returns, and a step of routed discharge leaves it
    // alone.
    EXPECT_EQ(observed.currentValues, stat->ObservedValues());

    // The routing model writes the observed discharge into its entry.
    registry_[1].currentValues[2] = 4.5;
    Step(*stat, {1.0, 2.0, 3.0}, 1);
    EXPECT_DOUBLE_EQ(routed.currentValues[3], 3.0);
    EXPECT_DOUBLE_EQ(stat->ObservedValues()[2], 4.5);

    // A second header takes the same two entries again.
    EXPECT_EQ(stat->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity), 1);
    // A third entry in use would mean that the second header had registered the statistic anew
    // instead of taking its old places.
    EXPECT_TRUE(registry_[2].IsFree());

    stat->Release();
    EXPECT_TRUE(registry_[0].IsFree());
    EXPECT_TRUE(registry_[1].IsFree());

    // Modes without subbasin columns register one observed column.
    auto plain = Make(3001, 3);
    EXPECT_EQ(plain->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity), 1);
    EXPECT_EQ(registry_[0].valueSlots, 1);
    EXPECT_EQ(registry_[1].valueSlots, 1);
    // Here the destructor alone has to free both entries, as Release is not called.
    plain.reset();
    EXPECT_TRUE(registry_[0].IsFree()) << "a destroyed statistic leaves no pointer behind";
    EXPECT_TRUE(registry_[1].IsFree());
}

TEST_F(RoutStatisticTest, ObservedEntryThatIsTakenOrBeyondTheCapacity)
{
    double dummy = 0.0;
    // An entry counts as taken once its currentValues is set, so a pointer to a dummy is enough to
    // occupy it. The routed entry is still registered, and destroying the statistic must free that
    // one but not the foreign entry behind it.
    registry_[1].currentValues = &dummy;
    auto stat = Make(2001, 3);
    EXPECT_EQ(stat->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity), -1)
        << "never the index of another statistic's entry";
    EXPECT_FALSE(registry_[0].IsFree());
    EXPECT_EQ(registry_[1].currentValues, &dummy);
    stat.reset();
    EXPECT_TRUE(registry_[0].IsFree());
    EXPECT_EQ(registry_[1].currentValues, &dummy);

    // Only the last entry within the capacity is left free and goes to the routed discharge. The
    // observed one would need index kStatisticsRegistryCapacity, which exists in the vector but
    // lies past the limit handed to WriteHeader, so the result is -1.
    for (int i = 0; i < kStatisticsRegistryCapacity - 1; ++i) {
        registry_[i].currentValues = &dummy;
    }
    auto last = Make(2001, 3);
    EXPECT_EQ(last->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity), -1);
    EXPECT_FALSE(registry_[kStatisticsRegistryCapacity - 1].IsFree());
    EXPECT_TRUE(registry_[kStatisticsRegistryCapacity].IsFree()) << "the entry past the capacity stays unused";

    auto inactive = Make(1000, 3);
    EXPECT_EQ(inactive->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity), -1);
    EXPECT_FALSE(inactive->IsActive());
}

TEST(GaugeFitTest, RSquareAndCoefficient)
{
    struct Case {
        const char* name;
        std::vector<double> simulated;
        std::vector<double> observed;
        double linRSquare;
        double linCoefficient;
        double logRSquare;
        double logCoefficient;
        double logPairs;
    };
    const double e = std::exp(1.0);
    const double kNoFit = -9999.0;
    // NaN serves as the mark because no expected result is NaN; the comparison below skips such
    // values.
    const double kAny = std::nan("");  // a value the case does not pin down
    // R-square sets the squared differences against the observed variance, the coefficient sets
    // the variance of the differences against it. A constant bias of 1 over observed 1..5 gives 1
    // - 1.25 / 2.5 = 0.5 for the first and 1 for the second, as its differences do not vary. The
    // cases with 0.1 guard against rounding: a constant series whose sums are not exact must still
    // count as having no variance.
    const std::vector<Case> cases = {
        // Without three pairs or without variance of the observations there is
        // no fit: -9999, never a perfect 1.
        {"two pairs are too few", {1.0, 5.0}, {2.0, 3.0}, kNoFit, kNoFit, kNoFit, kNoFit, 2.0},
        {"no pairs", {}, {}, kNoFit, kNoFit, kNoFit, kNoFit, 0.0},
        {"constant observed discharge", {1.0, 5.0, 9.0}, {2.0, 2.0, 2.0}, kNoFit, kNoFit, kNoFit, kNoFit, 3.0},
        {"identical series", {1.0, 2.0, 4.0, 8.0}, {1.0, 2.0, 4.0, 8.0}, 1.0, 1.0, 1.0, 1.0, 4.0},
        // Observed variance 2.5, squared differences 5 / 4 = 1.25.
        {"constant bias", {2.0, 3.0, 4.0, 5.0, 6.0}, {1.0, 2.0, 3.0, 4.0, 5.0}, 0.5, 1.0, kAny, kAny, 5.0},
        {"constant observed discharge that is no binary fraction", {0.1, 0.5, 0.9, 0.2}, {0.1, 0.1, 0.1, 0.1}, kNoFit,
         kNoFit, kNoFit, kNoFit, 4.0},
        {"constant bias that is no binary fraction", {1.4, 2.4, 3.4, 4.4}, {1.1, 2.1, 3.1, 4.1}, kAny, 1.0, kAny,
         kAny, 4.0},
        // Logarithms of the three positive pairs: simulated 1, 2, 1 and
        // observed 0, 1, 2; variance 1, differences 1, 1, -1: squared 3 / 2,
        // variance of the differences (3 - 1/3) / 2.
        {"pairs with a value of 0 or less are no logarithmic pairs",
         {e, e * e, e, 0.0, 3.0, -1.0},
         {1.0, e, e * e, 4.0, 0.0, 2.0},
         kAny, kAny, -0.5, -1.0 / 3.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GaugePairSums linear;
        GaugePairSums logarithmic;
        for (std::size_t i = 0; i < c.simulated.size(); ++i) {
            AddGaugePair(linear, logarithmic, c.simulated[i], c.observed[i]);
        }
        // Each pair enters the linear sums, but the logarithmic ones only when both values are
        // above 0.
        EXPECT_DOUBLE_EQ(linear.pairs, static_cast<double>(c.simulated.size()));
        EXPECT_DOUBLE_EQ(logarithmic.pairs, c.logPairs);
        EXPECT_DOUBLE_EQ(logarithmic.observedPairs, c.logPairs);
        const double results[] = {FitRSquare(linear), FitCoefficient(linear), FitRSquare(logarithmic),
                                  FitCoefficient(logarithmic)};
        const double expected[] = {c.linRSquare, c.linCoefficient, c.logRSquare, c.logCoefficient};
        for (int i = 0; i < 4; ++i) {
            if (!std::isnan(expected[i])) {
                EXPECT_NEAR(results[i], expected[i], 1e-12) << "value " << i;
            }
        }
    }
}

// Sums per shift and zone: shift s gives zone k a fit of constant bias k
// over five pairs, or too few pairs when s is odd.
struct FitFixture {
    std::array<std::vector<GaugePairSums>, kFitShiftCount> linear;
    std::array<std::vector<GaugePairSums>, kFitShiftCount> logarithmic;
    // The tables hold pointers into the vectors above, one for each shift, at index shift +
    // kMaxFitShift. A copy of this struct would still point into the original, and the vectors
    // must not be resized after the constructor.
    GaugePairSumsByShift linearByShift{};
    GaugePairSumsByShift logarithmicByShift{};

    FitFixture()
    {
        for (int s = 0; s < kFitShiftCount; ++s) {
            linear[s].assign(4, GaugePairSums{});
            logarithmic[s].assign(4, GaugePairSums{});
            for (int k = 1; k <= 3; ++k) {
                // s is an index here, so the shift is s - kMaxFitShift. Comparing the remainder
                // with 0 works for negative shifts too, whereas an odd one gives -1 and not 1.
                const int pairs = (s - kMaxFitShift) % 2 == 0 ? 5 : 2;
                for (int i = 1; i <= pairs; ++i) {
                    AddGaugePair(linear[s][k], logarithmic[s][k], i + k, i);
                }
            }
            linearByShift[s] = linear[s].data();
            logarithmicByShift[s] = logarithmic[s].data();
        }
    }
};

std::string BiasRSquare(int bias)
{
    // Observed 1..5: variance 2.5; squared differences 5 bias^2 / 4.
    char text[32];
    // Bias 1 gives 1 - 1.25 / 2.5 = 0.50, bias 2 gives 1 - 5 / 2.5 = -1.00 and bias 3 gives 1 -
    // 11.25 / 2.5 = -3.50.
    std::snprintf(text, sizeof text, "%.2f", 1.0 - 1.25 * bias * bias / 2.5);
    return text;
}

TEST_F(RoutStatisticTest, FitBlocksAfterTheLastRow)
{
    struct Case {
        const char* name;
        int code;
        std::vector<int> list;
        std::vector<int> zones;  // the zones (= biases) of the columns
    };
    const std::vector<Case> cases = {
        {"every subbasin", 2001, {}, {1, 2, 3}},
        {"listed subbasins in list order", 5001, {5, 7}, {2, 3}},
        {"no subbasin columns", 1001, {}, {}},
    };
    const FitFixture fit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry_.assign(kStatisticsRegistrySize, StatisticsRegistryEntry{});
        auto stat = Make(c.code, 3, c.list);
        stat->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity);
        Step(*stat, {1.0, 2.0, 3.0}, 1);
        stat->WriteFitStatistics(fit.linearByShift, fit.logarithmicByShift);

        const std::vector<std::string> lines = FileLines();
        // Three heading lines and one row, then a separator, then four blocks of 21 shifts from
        // -10 to 10 with a separator after each. ASSERT is needed because the lines are indexed
        // below.
        ASSERT_EQ(lines.size(), 4u + 1u + 4u * 22u);
        EXPECT_EQ(lines[3].substr(0, 13), "2000\t 1\t 1\t 1") << "the buffered row comes first";

        std::vector<std::string> expected = {kSeparator};
        const char* labels[4][2] = {{"lin. R-square", "LIN. R-SQUARE"},
                                    {"log. R-square", "LOG. R-SQUARE"},
                                    {"coeff.var.lin", "COEFF.VAR.LIN"},
                                    {"coeff.var.log", "COEFF.VAR.LOG"}};
        for (int block = 0; block < 4; ++block) {
            for (int s = -kMaxFitShift; s <= kMaxFitShift; ++s) {
                // The line without shift is set apart by its label in capitals.
                std::string line = labels[block][s == 0 ? 1 : 0];
                line.append("\t").append(std::to_string(s));
                for (const int zone : c.zones) {
                    const bool enoughPairs = s % 2 == 0;
                    if (block == 0 && enoughPairs) {
                        line.append("\t").append(BiasRSquare(zone));
                    } else if (!enoughPairs) {
                        line += "\t-9999.00";  // too few pairs: no fit
                    } else if (block == 2) {
                        line += "\t1.00";  // bias only
                    } else {
                        // A constant bias is no longer constant after taking logarithms, so there
                        // is no short formula for these values. They come from the fit functions
                        // that GaugeFitTest checks by hand, with two decimals for a precision of
                        // 3.
                        const GaugePairSums& sums = fit.logarithmic[s + kMaxFitShift][zone];
                        char text[32];
                        std::snprintf(text, sizeof text, "\t%.2f",
                                      block == 1 ? FitRSquare(sums) : FitCoefficient(sums));
                        line += text;
                    }
                }
                expected.push_back(line);
            }
            expected.push_back(kSeparator);
        }
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), expected);

        stat->Release();
        EXPECT_EQ(FileLines().size(), lines.size()) << "nothing left to write after the blocks";
    }
}

TEST_F(RoutStatisticTest, UnshiftedLinearCoefficientInEveryZoneRecord)
{
    // Only subbasin 7 is listed; the records of all three get their value.
    std::array<std::vector<GaugePairSums>, kFitShiftCount> linear;
    std::array<std::vector<GaugePairSums>, kFitShiftCount> logarithmic;
    GaugePairSumsByShift linearByShift{};
    GaugePairSumsByShift logarithmicByShift{};
    for (int s = 0; s < kFitShiftCount; ++s) {
        linear[s].assign(4, GaugePairSums{});
        logarithmic[s].assign(4, GaugePairSums{});
        linearByShift[s] = linear[s].data();
        logarithmicByShift[s] = logarithmic[s].data();
    }
    // Subbasin 1: one difference of 1 among five pairs, observed 1..5:
    // 1 - ((1 - 1/5) / 4) / 2.5 = 0.92. Subbasin 2: no pairs, no fit.
    // Subbasin 3: identical without shift, a bias of 3 with shift +1.
    for (int i = 1; i <= 5; ++i) {
        AddGaugePair(linear[kMaxFitShift][1], logarithmic[kMaxFitShift][1], i == 5 ? 6.0 : i, i);
        AddGaugePair(linear[kMaxFitShift][3], logarithmic[kMaxFitShift][3], i, i);
        AddGaugePair(linear[kMaxFitShift + 1][3], logarithmic[kMaxFitShift + 1][3], i + 3.0, i);
    }
    auto stat = Make(5001, 4, {7});
    stat->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity);
    // The value left from earlier use shows that a subbasin without a fit is overwritten with
    // -9999 and not skipped.
    zones_[2].weightedValueSum = 42.0;
    stat->WriteFitStatistics(linearByShift, logarithmicByShift);
    const double expected[] = {0.0, 0.92, -9999.0, 1.0};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(zones_[k].weightedValueSum, expected[k], 1e-12) << k;
        // With a count of 1, the sum divided by the count is the coefficient itself.
        EXPECT_DOUBLE_EQ(zones_[k].weightCount, 1.0) << k;
    }
    const std::vector<std::string> lines = FileLines();
    // No step was added, so three heading lines and the separator come before the blocks. The
    // first block starts at index 4 with shift -10, which puts shift 0 at 4 + 10; the third starts
    // two blocks of 22 lines later.
    ASSERT_EQ(lines.size(), 3u + 1u + 4u * 22u);
    EXPECT_EQ(lines[4 + 10], "LIN. R-SQUARE\t0\t1.000");
    EXPECT_EQ(lines[4 + 11], "lin. R-square\t1\t-3.500") << "1 - (45 / 4) / 2.5 with precision 4 - 1";
    EXPECT_EQ(lines[4 + 22 * 2 + 11], "coeff.var.lin\t1\t1.000");
}

TEST_F(RoutStatisticTest, FileThatCannotBeOpenedFails)
{
    // Make passes path_ on, so it has to be changed before the statistic is made.
    path_ = dir_.path().string();  // a folder cannot be opened for writing, also as root
    auto stat = Make(2001, 3);
    EXPECT_EQ(CodeOf([&] { stat->WriteHeader("Q", "routing", registry_.data(), kStatisticsRegistryCapacity); }), 15);
    EXPECT_TRUE(registry_[0].IsFree()) << "nothing registered for a file that was never written";
    // The log is closed before its file is read back, so that the message is in it.
    log_.Close();
    const std::vector<std::string> messages = DiagMessageLines(dir_.file("diag.xml"));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), DiagLine(0, "error opening \n" + path_));
}

}  // namespace

}  // namespace routstatistic_test
