// The control-file section of the evapotranspiration model: its items,
// the checks of the coefficients and the ArcVeg section.
#include "evapo/etpetr.h"

#include <cmath>
#include <string>

#include "evapo/etpetr_kernels.h"
#include "frame/checked_name_code.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/model_error.h"

namespace {

constexpr const char* kArcVegSection = "[ArcVegIntegration]";
constexpr const char* kHamonOpenWaterKey = "HamonCorrectionOpenWater";

constexpr int kDailyStep = 1440;                // [min]
constexpr double kMinDiffuseFraction = 0.05;
constexpr double kMaxDiffuseFraction = 0.5;
// The d coefficients pass when their sum lies from about 0.99 to 1.01, which leaves room for
// control files that give them to two decimals.
constexpr double kCoefficientSumTolerance = 0.01;
// A cloudiness line with fewer characters than this is taken as empty: "ab" without a line end
// leaves the preset name and code in place.
constexpr size_t kShortCloudinessLine = 3;      // characters, line end included

// The coefficients of the radiation and sunshine polynomials over a
// fraction in [0, 1]: a cubic that stays within [0, 1] there has none
// larger than 48 in size, so 100 refuses only slips.
constexpr double kMaxPolynomialCoefficient = 100.0;
constexpr ValueDomain kCoefficient = ValueDomain::Between(-kMaxPolynomialCoefficient, kMaxPolynomialCoefficient);
// A daily temperature amplitude [K].
constexpr ValueDomain kAmplitude = ValueDomain::Between(0.0, 100.0);

// The key tables are matched to the numbers by position, so the order here must be the order on
// the control-file line, and a table needs at least as many entries as ReadNumbers is told to
// read.
constexpr const char* kDKeys[] = {"d0", "d1", "d2", "d3"};
constexpr const char* kCsKeys[] = {"CS[0]", "CS[1]", "CS[2]", "CS[3]"};
constexpr const char* kTransmissivityKeys[] = {"a", "b"};
constexpr const char* kElevationScaleKeys[] = {"zA"};
constexpr const char* kAmplitudeKeys[] = {"amplitude January", "amplitude February", "amplitude March",
                                          "amplitude April", "amplitude May", "amplitude June",
                                          "amplitude July", "amplitude August", "amplitude September",
                                          "amplitude October", "amplitude November", "amplitude December"};

constexpr const char* kRule = "\n-----------------------------------------------------------------------\n";
constexpr const char* kEtpBanner =
    "\n---------------------- error in evapotranspiration model ------------------- \n";

}  // namespace

// ------------------------------------------------------------ control file

void verdunstungsmodellklasse::ReadSection()
{
    // The items are taken one after the other from the current place in the file, so the order of
    // these calls is the layout of the section. Moving, adding or dropping one shifts what the
    // calls after it read.
    Parameters& p = params;
    ReadChecked(p.method, "Methode fuer ", ValueDomain::WholeNumber());
    // Method 1 is the one that works through vegetation layers; the higher numbers use a single
    // formula per cell. Method 2 with 3 layers therefore ends the run, while method 1 with 3
    // layers, or method 2 with one, goes on.
    if (p.method > 1 && layerCount > 1) {
        fatal(log, err::kEtpLayeredMethod, kEtpBanner,
              "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE is only possible\n"
              "for unlayered Vegetation. Actual parameters: method: ",
              p.method, ", number of layers: ", layerCount, "\n", kRule);
    }
    // This is a warning and the run continues: the formulas give daily values that the kernels
    // scale by step/1440, so a 60-minute step gets 1/24 of a day's amount. The log may be null and
    // is tested before it is written to.
    if (p.method > 1 && GetTimeStep() < kDailyStep && log != nullptr) {
        *log << "WARNING: " << kEtpBanner
             << "\nModelling evapotranspiration after HAMON, WENDLING or HAUDE should only be used\n"
                "for daily time steps or larger. The actual time step is less than 1440 min.\n"
                "actual parameters: method: "
             << p.method << ", timestep: " << GetTimeStep() << " minutes\n" << kRule << kEndEntry;
    }
    // Both monthly tables are read whatever the method is, because their numbers stand in the
    // section in any case and have to be passed to reach fk.
    ReadMonthlyFactors(p.pec, "PEC", "there have to be 12 (monthly) values for the PEC-parameter for \n"
                                     "HAMON-evaporation in the control file.\n");
    ReadMonthlyFactors(p.fh, "fh", "there have to be 12 (monthly) values for the fh-parameter for \n"
                                   "HAUDE-evaporation in the control file.\n");
    ReadChecked(p.fk, "fk - Coastfactor (WENDLING) for", ValueDomain::NotNegative(), "fk");
    ReadOutputFamily(p.etp, "Name of the ETP-Grids for ", "Writegrid ETP for ", "Name of ETP-stat.file for ");
    ReadOutputFamily(p.etr, "Name of the ETR-Grids for ", "Writegrid ETR for    ", "Name of the ETR-stat.file for ");
    ReadOutputFamily(p.evap, "Name of the evaporation_potential-grid for ", "Writegrid EVAP for    ",
                     "Name of the evaporation_potential-stat.files for ");
    ReadOutputFamily(p.realEvaporation, "Name of the evaporation_real grid for ", "Writegrid evaporation real for    ",
                     "Name of the evaporation_real-stat.files for ");
    ReadOutputFamily(p.snowEvaporation, "Name of the snow evaporation grid for ",
                     "Writegrid snow evaporation for    ", "Name of the evaporation_real-stat.files for ");
    ReadOutputFamily(p.eip, "Name of the EIP-Grids for ", "Writegrid ETP for ", "Name of EIP-stat.file for ");
    // For RGEX the section holds a statistics line but neither a grid name nor a write code, so
    // ReadOutputFamily would take two items too many here.
    ReadStatistics(p.rgex, "Name of the RGEX-stat.file for ");
    // d0 is the diffuse fraction; the checks of the coefficients follow.
    ReadNumbers(p.d.data(), 4, "radiation coefficients d0..d3 for ", kDKeys, kCoefficient);
    ReadNumbers(p.cs.data(), 4, "sunshine coefficients CS[0]..CS[3] for ", kCsKeys, kCoefficient);
    // The two numbers share one line but end up in separate fields, hence the local pair. Here
    // they only have to be finite; their joint range over the year is tested in CheckCoefficients.
    double transmissivity[2] = {0.0, 0.0};
    ReadNumbers(transmissivity, 2, "transmissivity coefficients a b for ", kTransmissivityKeys, ValueDomain::Finite());
    p.transmissivityA = transmissivity[0];
    p.transmissivityB = transmissivity[1];
    // exp(-z / zA): a scale of 0 or below divides by 0 or grows without bound.
    ReadNumbers(&p.amplitudeElevationScale, 1, "elevation scale of the temperature amplitude for ",
                kElevationScaleKeys, ValueDomain::Positive());
    // The table has 14 places with the months at 1..12, so reading starts at index 1.
    ReadNumbers(&p.amplitude[1], 12, "monthly temperature amplitudes for ", kAmplitudeKeys, kAmplitude);
    // Places 0 and 13 repeat December and January, so that a look at the month before January or
    // after December stays inside the table. With 6 K in December, amplitude[0] becomes 6 as well.
    // Both copies must follow the reading.
    p.amplitude[0] = p.amplitude[12];
    p.amplitude[13] = p.amplitude[1];

    ControlFile& file = GetControlFile();
    // When fd cannot be read, vA is not tried. A finite fd outside 0..1 passes here and is refused
    // by CheckCoefficients with its own message.
    if (file.ScanChecked(log, p.dayFraction, ValueDomain::Finite(), "fd") != 1 ||
        file.ScanChecked(log, p.annualVariability, ValueDomain::Finite(), "vA") != 1) {
        fatal(log, err::kEtpCoefficients, "error reading fraction for temperature amplitude for day/night\n",
              "or the annual variability\n");
    }
    // ReadTrailingLines takes whole lines, so the rest of this one has to go first; otherwise the
    // remainder after vA would be taken for the cloudiness line.
    file.SkipRestOfLine(restOfLine);
    // The two shares add up to 1: fd = 0.6 gives 0.4 for the night. An fd of 1.2 would give -0.2,
    // so CheckCoefficients has to run before the shares are used.
    p.nightFraction = 1.0 - p.dayFraction;
    ReadTrailingLines();
}

// Twelve monthly factors, free format: they may run over lines, and what
// follows the twelfth on its line is the next item.
void verdunstungsmodellklasse::ReadMonthlyFactors(std::array<double, 14>& table, const char* key,
                                                  const char* message)
{
    // A factor of ETP: below 0 it would make water.
    for (int month = 1; month <= 12; ++month) {
        // Any result other than 1 counts as a missing or unreadable number and ends the run, so a
        // table with eleven factors is not accepted.
        if (GetControlFile().ScanChecked(log, table[static_cast<size_t>(month)], ValueDomain::NotNegative(), key) != 1) {
            fatal(log, err::kEtpMonthlyFactors, kEtpBanner, message, kRule);
        }
    }
    // The ends wrap round as in the amplitude table: index 0 is December, index 13 is January.
    table[0] = table[12];
    table[13] = table[1];
}

// Reads the three items that an output grid takes in the section, in this order: the grid name,
// the write code, and the line with statistics file and code.
void verdunstungsmodellklasse::ReadOutputFamily(OutputFamily& family, const char* nameLabel, const char* writeLabel,
                                                const char* statLabel)
{
    ReadValue("%s", family.gridName, nameLabel);
    ReadChecked(family.writeCode, writeLabel, ValueDomain::WholeNumber());
    ReadStatistics(family.statistics, statLabel);
}

// A file name and a statistics code on one line.
void verdunstungsmodellklasse::ReadStatistics(StatisticsFile& file, const char* label)
{
    ReadNameAndCode(GetControlFile(), log, file.name, file.code, ValueDomain::WholeNumber(), label, moduleName,
                    restOfLine);
}

// `count` numbers on one line, the rest of the line skipped; an unreadable
// number is the control-file error, one outside `domain` is refused by name.
void verdunstungsmodellklasse::ReadNumbers(double* values, int count, const char* label, const char* const* keys,
                                           const ValueDomain& domain)
{
    ControlFile& control = GetControlFile();
    for (int k = 0; k < count; ++k) {
        // values[k] and keys[k] belong together, so a refused number is reported under its own
        // key, while an unreadable one is reported with the label of the whole line.
        if (control.ScanChecked(log, values[k], domain, keys[k]) != 1) ControlFileError(label, moduleName);
    }
    // Text behind the last number is dropped, so a remark may follow the values on their line.
    control.SkipRestOfLine(restOfLine);
}

// Writes a log entry with file, section, key, value and expected range, and then returns. It does
// so by raising the usual refusal and catching it, so each caller has to follow with its own fatal
// call to end the run. Exceptions other than ModelError pass through.
void verdunstungsmodellklasse::NameValue(const char* key, double value, const std::string& expected) const
{
    const std::string file = controlFile.ControlPlaceFile();
    const std::string section = "[" + moduleName + "]";
    try {
        RefuseValue(log, err::kEtpCoefficients, ValuePlace{file, section}, key, NumberText(value), expected);
    } catch (const ModelError&) {
        // Only the entry: the caller's own message and code end the run.
    }
}

// The cloudiness statistics line and the line that may hold the open-water
// correction of the Hamon method; both lines must be there.
void verdunstungsmodellklasse::ReadTrailingLines()
{
    ControlFile& control = GetControlFile();
    std::string line;
    const auto sectionEnd = [&](const char* what) {
        fatal(log, err::kEtpSectionEnd, "[", moduleName, "] ends before the line of the ", what);
    };
    const std::string file = control.ControlPlaceFile();
    const std::string section = "[" + moduleName + "]";
    const ValuePlace place{file, section};
    if (!control.ReadLine(line)) sectionEnd("cloudiness statistics");
    // The defaults are set before the line is looked at, so a blank or very short line leaves the
    // standard name and code 0.
    params.cloudiness = {gridname::kCloudiness, 0};
    if (line.size() >= kShortCloudinessLine) {
        const size_t start = line.find_first_not_of(" \t\r\n");
        if (start != std::string::npos) {
            // The name ends at the next blank, tab or line end, and the code is searched behind
            // it: "cl.dat 2" gives the name cl.dat and code 2, "cl.dat" alone gives code 0.
            const size_t end = line.find_first_of(" \t\r\n", start);
            params.cloudiness.name = line.substr(start, end - start);
            // A code that is no number reads 0; a number must be whole.
            double code = 0.0;
            if (end != std::string::npos && ScanNumberText(std::string_view(line).substr(end), code) == 0) code = 0.0;
            params.cloudiness.code = CheckedWhole<int>(log, err::kControlValue, place, "cloudiness statistics code",
                                                       code, ValueDomain::WholeNumber());
        }
    }
    // This line is consumed whatever it holds. Without the key and an equals sign nothing is taken
    // from it and hamonOpenWater keeps the value it had.
    if (!control.ReadLine(line)) sectionEnd("open-water correction");
    const size_t equals = line.find('=');
    if (line.find(kHamonOpenWaterKey) != std::string::npos && equals != std::string::npos) {
        // Text that is no number gives 0; a number is a factor of ETP.
        double factor = 0.0;
        // The number is read from behind the first equals sign, so "HamonCorrectionOpenWater=1.2"
        // gives 1.2.
        if (ScanNumberText(std::string_view(line).substr(equals + 1), factor) == 0) factor = 0.0;
        params.hamonOpenWater = CheckedValue(log, err::kControlValue, place, kHamonOpenWaterKey, factor,
                                             ValueDomain::NotNegative());
    }
}

// Tests what ReadSection has stored and derives x0 from it, so it has to run after the reading and
// before the kernels use the coefficients. The first violation ends the run; x0 is the one
// parameter it sets.
void verdunstungsmodellklasse::CheckCoefficients()
{
    // Each check keeps its own message and code; the entry before it names
    // the file, the section and the value.
    const Parameters& p = params;
    // Both ends are allowed: with fd = 1 the whole amplitude goes to the day temperature, with fd
    // = 0 to the night temperature.
    if (p.dayFraction < 0.0 || p.dayFraction > 1.0) {
        NameValue("fd", p.dayFraction, DescribeDomain(ValueDomain::Fraction()));
        fatal(log, err::kEtpCoefficients,
              "\n---------------------------- error in control file --------------------\n\n"
              "The splitting of the temperature amplitude between day and night\n"
              "has to be done in a way that the fraction for the bright day is between 0..1\n"
              "read: amplitude_fraction_day: ",
              p.dayFraction, "\n", kRule);
    }
    const std::string diffuseRange = DescribeDomain(ValueDomain::Between(kMinDiffuseFraction, kMaxDiffuseFraction));
    if (p.d[0] < kMinDiffuseFraction) {
        NameValue("d0", p.d[0], diffuseRange);
        fatal(log, err::kEtpCoefficients, "fraction of diffuse radiation is too small: ", p.d[0],
              " (should be 0.05 ... 0.5)\n");
    }
    if (p.d[0] > kMaxDiffuseFraction) {
        NameValue("d0", p.d[0], diffuseRange);
        fatal(log, err::kEtpCoefficients, "fraction of diffuse radiation is too large: ", p.d[0],
              " (should be 0.05 ... 0.5)\n");
    }
    // The kernels use the d values as a polynomial of the relative sunshine, which at full
    // sunshine equals their sum. A sum of 1 thus makes a fully sunny step reach the clear-sky
    // radiation. For example 0.2 + 1.0 - 0.3 + 0.12 = 1.02 is refused.
    const double sum = p.d[0] + p.d[1] + p.d[2] + p.d[3];
    if (std::abs(sum - 1.0) > kCoefficientSumTolerance) {
        NameValue("d0 + d1 + d2 + d3", sum, "1 within 0.01");
        fatal(log, err::kEtpCoefficients,
              "die Koeffizienten fuer die Modellierung der Globalstrahlung muessen in ihrer Summe 1 ergeben\n",
              " derzeitige Summe: ", p.d[0], " + ", p.d[1], " + ", p.d[2], " + ", p.d[3], " = ", sum);
    }
    bool linearMissing = false;
    const std::optional<double> x0 = etpkernels::SunshineLowerBound(p.cs, linearMissing);
    // SunshineLowerBound returns no value in both failing cases, so this flag has to be tested
    // first; otherwise a missing linear term would be reported as a missing root.
    if (linearMissing) {
        NameValue("CS[1]", p.cs[1], "other than 0 where CS[2] and CS[3] are 0");
        fatal(log, err::kEtpCoefficients,
              "The coefficients for sunshine duration modelling are wrong!\nThere must be at minimum a linear "
              "relationship\nbetween radiation and sunshine duration\nCS[0]=",
              p.cs[0], ", CS[1]=", p.cs[1], ", CS[2]=", p.cs[2], ", CS[3]=", p.cs[3], "\n\n");
    }
    if (!x0) {
        NameValue("CS[0]", p.cs[0], "such that the sunshine polynomial has a root in 0..1");
        fatal(log, err::kEtpCoefficients,
              "\n----------------------------!! Error !! -----------------------\n"
              "The coefficients for sunshine duration modelling are wrong!\n"
              "No null point (root) was found between 0 and 1!\nCS[0]=",
              p.cs[0], ", CS[1]=", p.cs[1], ", CS[2]=", p.cs[2], ", CS[3]=", p.cs[3],
              "\n\nuse e.g.: CS[0]=0.072, CS[1]=-0.808, CS[2]=1.749, CS[3]=-0.239\n"
              "----------------------------------------------------------------");
    }
    // This point is reached with a value in x0, since the fatal call above does not come back;
    // reading an empty optional would be undefined. The kernels set the sunshine to 0 where the
    // relative radiation is not above x0.
    params.x0 = *x0;

    // tau = a + b cos(..) swings between a - |b| and a + |b| over the year;
    // a tau of 0 or below gives no or negative radiation, one above 1 more
    // than reaches the top of the atmosphere. Written so that NaN fails.
    const std::string file = controlFile.ControlPlaceFile();
    const std::string section = "[" + moduleName + "]";
    const ValuePlace place{file, section};
    CheckedValue(log, err::kEtpCoefficients, place, "a", p.transmissivityA, ValueDomain::Above(0.0).AndAtMost(1.0));
    // With a = 0.8, a b of 0.1 or -0.1 gives the range 0.7 to 0.9 and passes, while a b of 0.3
    // reaches 1.1 and is refused.
    const double lowest = p.transmissivityA - std::abs(p.transmissivityB);
    const double highest = p.transmissivityA + std::abs(p.transmissivityB);
    if (!(lowest > 0.0) || !(highest <= 1.0)) {
        RefuseValue(log, err::kEtpCoefficients, place, "b", NumberText(p.transmissivityB),
                    "a number with a - |b| > 0 and a + |b| <= 1 (a = " + NumberText(p.transmissivityA) +
                        "), so that a + b*cos(..) stays in (0, 1] all year");
    }
}

// Reads the optional ArcVeg section and then closes the control file whether or not the section
// was there, so reading from the file has to be finished before this call.
void verdunstungsmodellklasse::ReadArcVeg()
{
    if (SeekSection(kArcVegSection, SectionLookup::Optional)) {
        ReadChecked(arcVegSwitch, "", ValueDomain::WholeNumber());
        if (arcVegSwitch > 0) {
            arcVegLayerCount = layerCount;
            // Starting from the layer count makes a model without layers fail the test below,
            // although the loop then finds no missing grid.
            bool complete = layerCount >= 1;
            for (int k = 1; k <= layerCount; ++k) {
                const std::string fraction = gridname::kArcVegFraction + std::to_string(k);
                layers[static_cast<size_t>(k)].arcVegFraction = FindData(fraction.c_str());
                // Each pointer has to be there, because the Penman-Monteith cell loop reads the
                // fraction grid of each layer it computes without a null test when its arcVeg is
                // positive. The loop goes on after a missing grid, so the other layers still get
                // theirs.
                complete = complete && layers[static_cast<size_t>(k)].arcVegFraction != nullptr;
            }
            if (!complete) {
                fatal(log, err::kArcVegFractions,
                      "ERROR in initializing ETPETR: [ArcVegIntegration] is active but there are no or not all "
                      "fraction grids found as standard grids (ArcVeg_Fraction_1..n according to the number of land "
                      "use layers)");
            }
        }
    }
    CloseControlFile();
}
