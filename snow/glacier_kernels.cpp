/*
 * Turns a glacier method number into melt factors, computes the melt of snow, ice and firn on a
 * static glacier cell and routes a subbasin's melt to runoff. Cell values of the glacier grid are
 * used in two ways: as a kind, ice or firn, for the melt, and as a fraction clipped to 0..1 for
 * the subbasin's share. That share is the g which RouteGlacierMelt needs. The only state is in the
 * structures the caller passes in, the share sums and the three storages.
 */
#include "snow/glacier_kernels.h"

#include <cmath>

namespace glacier {

std::optional<GlacierMethodCode> ParseGlacierMethod(int number) noexcept
{
    GlacierMethodCode code;
    // 111 becomes method 11 with the table. 100 itself is not reduced and gives none, as does 213,
    // because 100 is taken off only once.
    if (number > 100) {
        number -= 100;
        code.subbasinTable = true;
    }
    // Checked before the cast, so that the enum holds one of its named values.
    if (number != 1 && number != 2 && number != 11 && number != 12 && number != 13) return std::nullopt;
    code.method = static_cast<GlacierMethod>(number);
    return code;
}

bool IsDynamic(GlacierMethod method) noexcept
{
    switch (method) {
        case GlacierMethod::DegreeDay:
        case GlacierMethod::Radiation:
            return false;
        case GlacierMethod::DynamicDegreeDay:
        case GlacierMethod::DynamicRadiation:
        case GlacierMethod::DynamicSnowMethod:
            return true;
    }
    return false;
}

StaticMethod MeltFactorsOf(GlacierMethod method) noexcept
{
    switch (method) {
        case GlacierMethod::DegreeDay:
        case GlacierMethod::DynamicDegreeDay:
            return StaticMethod::DegreeDay;
        case GlacierMethod::Radiation:
        case GlacierMethod::DynamicRadiation:
        case GlacierMethod::DynamicSnowMethod:
            return StaticMethod::Radiation;
    }
    return StaticMethod::DegreeDay;
}

namespace {
// 365 steps of this size make a full circle, so the coefficient repeats every 365 days.
constexpr double kAngularStep = 0.017214206;  // [rad/d]
constexpr double kDayShift = -80.0;           // [d]
}  // namespace

CellKind KindOfCell(double gridValue) noexcept
{
    // Exact comparison: a fraction such as 0.5 is neither ice nor firn.
    if (gridValue == 1.0) return CellKind::Ice;
    if (gridValue == 2.0) return CellKind::Firn;
    return CellKind::Neither;
}

double GlacierFraction(double gridValue) noexcept
{
    if (gridValue > 1.0) return 1.0;
    if (gridValue < 0.0) return 0.0;
    return gridValue;
}

void AddCellShare(SubbasinGlacierShare& share, double gridValue) noexcept
{
    // Each cell adds 1 in total to the two sums, so together they count the cells. The values 2,
    // 0.5, 0 and -1 give 1.5 and 2.5, a share of 0.375.
    if (gridValue > 1.0) {
        share.hasGlacier = true;
        share.glacierShareSum += 1.0;
    } else if (gridValue < 0.0) {
        share.openShareSum += 1.0;
    } else {
        share.glacierShareSum += gridValue;
        share.openShareSum += 1.0 - gridValue;
        if (gridValue > 0.0) share.hasGlacier = true;
    }
}

double GlacierizedShare(const SubbasinGlacierShare& share) noexcept
{
    const double all = share.glacierShareSum + share.openShareSum;
    return all > 0.0 ? share.glacierShareSum / all : 0.0;
}

double SnowOnGlacierMelt(StaticMethod method, const MeltFactors& f, double T, double T0, double previousTotal,
                         double radiation, double n) noexcept
{
    // Written as negations so that a NaN temperature or storage also gives 0.
    if (!(T > T0) || !(previousTotal > 0.0)) return 0.0;
    const double dT = T - T0;
    switch (method) {
    case StaticMethod::DegreeDay:
        // The daily factor is spread over the steps: 3 degrees above T0, a factor of 4 and n = 24
        // give 0.5 mm.
        return dT * f.DDFsnow / n;
    case StaticMethod::Radiation:
        return (f.MF / n + f.aSnow * radiation) * dT;
    }
    return 0.0;
}

IceFirnMelt StaticIceFirnMelt(StaticMethod method, CellKind kind, const MeltFactors& f, double T, double T0,
                              double radiation, double debris, double debrisScaling, double snowMelt,
                              double n) noexcept
{
    IceFirnMelt m;
    if (!(T > T0)) return m;
    const double dT = T - T0;
    switch (kind) {
    case CellKind::Ice:
        m.ice = method == StaticMethod::DegreeDay ? debris * debrisScaling * f.DDFice * dT / n
                                                  : (f.MF / n + f.aIce * radiation) * debris * debrisScaling * dT;
        // The snow melt uses up part of the melt energy, so the result can be negative: 0.5 mm of
        // ice melt less 0.8 mm of snow melt leaves -0.3.
        m.ice -= snowMelt;
        break;
    case CellKind::Firn:
        m.firn = method == StaticMethod::DegreeDay ? f.DDFfirn * dT / n : (f.MF / n + f.aSnow * radiation) * dT;
        m.firn -= snowMelt;
        break;
    case CellKind::Neither:
        break;
    }
    return m;
}

double DebrisFactor(double gridValue, double nodata) noexcept
{
    // The margin of 1 keeps values that differ from nodata only by rounding from being taken as a
    // factor.
    return gridValue > nodata + 1.0 ? gridValue : 1.0;
}

double SeasonalCoefficient(double mean, double halfRange, int dayNumber) noexcept
{
    // The mean is reached on day 80 and the maximum about 91 days later, for a positive halfRange.
    return mean + halfRange * std::sin((static_cast<double>(dayNumber) + kDayShift) * kAngularStep);
}

double RouteGlacierMelt(Storages& q, const Storages& melt, const Recessions& k, double dtHours, double g) noexcept
{
    // Stops before the division by g below.
    if (!(g > 0.0)) {
        q = Storages{};
        return 0.0;
    }
    const auto step = [&](double& storage, double input, double recession) {
        const double keep = std::exp(-dtHours / recession);
        // Dividing by g turns a depth over the subbasin into one over the glacier, and the return
        // value turns it back. With g = 0.25, a melt of 2 and dt = k, an empty storage rises to
        // 0.632 * 8 = 5.06 and yields 1.26.
        storage = storage * keep + (1.0 - keep) * input / g;
    };
    step(q.ice, melt.ice, k.ice);
    step(q.firn, melt.firn, k.firn);
    step(q.snow, melt.snow, k.snow);
    return (q.ice + q.firn + q.snow) * g;
}

std::optional<std::string> SnowOnIceStatisticName(const std::string& glacierMeltName)
{
    const std::size_t point = glacierMeltName.rfind('.');
    if (point == std::string::npos) return std::nullopt;
    // Both parts are cut at the last point, which stays with the ending: "a.b.c" gives
    // "a.b_qsgl_.c".
    return glacierMeltName.substr(0, point) + "_qsgl_" + glacierMeltName.substr(point);
}

}  // namespace glacier
