// Static glaciers per cell and per subbasin: the glacier share of a
// subbasin, the melt of snow lying on a glacier cell, the melt of ice and
// firn, the seasonal radiation coefficients of the radiation method, the
// three linear storages that turn the melt of a subbasin into glacier
// runoff. (The grouped per-subbasin table of "[ice_firn]" is read with
// frame/subbasin_code_line.h.)
//
// Units: water in mm per step, air temperature in degC, radiation I in
// W/m2 (the value of the radiation grid), degree-day factors in
// mm/(degC d), n = 1440/dt steps per day, recession constants and the step
// in hours.
//
// Melt, with dT = T - T0 (only for T > T0):
//   snow on the glacier cell (its storage at the end of the previous step
//   above 0):  method 1  M = dT DDFsnow / n
//              method 2  M = (MF/n + a_snow I) dT
//   ice (grid value 1):  method 1  Mi = w B DDFice dT / n
//                        method 2  Mi = (MF/n + a_ice I) w B dT
//   firn (grid value 2): method 1  Mf = DDFfirn dT / n
//                        method 2  Mf = (MF/n + a_snow I) dT
// with w the debris factor of the cell and B the global debris scaling.
//
// Linear storages (per subbasin, g its glacierized share, g > 0):
//   Q := Q exp(-dt/k) + (1 - exp(-dt/k)) I / g
// for ice, firn and snow on ice; the runoff is R = (Qice + Qfirn + Qsnow) g.
// g <= 0 empties the three storages.
//
// All functions are free and noexcept; they touch only the values handed
// to them.
#pragma once

#include <optional>
#include <string>

namespace glacier {

// The melt factors of a glacier method: degree-day factors alone, or with
// the radiation term.
enum class StaticMethod { DegreeDay = 1, Radiation = 2 };

// The glacier methods of "[ice_firn]": static glaciers by degree-day (1)
// or with radiation (2); dynamic glaciers (snow/glacier_dynamics.h) with
// the factors of 1 (11) or of 2 (12), or with the factors of 2 for ice and
// firn and the snow method of "[snow_model]" for the snow on the glacier
// part (13).
enum class GlacierMethod {
    DegreeDay = 1,
    Radiation = 2,
    DynamicDegreeDay = 11,
    DynamicRadiation = 12,
    DynamicSnowMethod = 13,
};
// The method of "[ice_firn]"'s number: 100 added asks for the per-subbasin
// table instead of single values. None for any other number.
struct GlacierMethodCode {
    GlacierMethod method = GlacierMethod::DegreeDay;
    bool subbasinTable = false;
};
std::optional<GlacierMethodCode> ParseGlacierMethod(int number) noexcept;
// Methods 11, 12 and 13.
bool IsDynamic(GlacierMethod method) noexcept;
// The melt factors a method uses: 11 those of 1, 12 and 13 those of 2.
StaticMethod MeltFactorsOf(GlacierMethod method) noexcept;

// What a static glacier cell is: ice_firn 1 ice, 2 firn, anything else
// neither (a fraction melts only the snow lying on it).
enum class CellKind { Neither, Ice, Firn };
CellKind KindOfCell(double gridValue) noexcept;

// The glacier fraction of a cell: the grid value clipped to 0..1.
double GlacierFraction(double gridValue) noexcept;

// Glacier share of a subbasin, built from its cells' glacier-grid values.
struct SubbasinGlacierShare {
    bool hasGlacier = false;
    double glacierShareSum = 0.0;  // sum of the cells' fractions clipped to 0..1
    double openShareSum = 0.0;     // sum of 1 minus those
};
// Adds one cell: g > 1 counts as 1 (and marks a glacier), g < 0 as 0.
void AddCellShare(SubbasinGlacierShare& share, double gridValue) noexcept;
// glacierShareSum / (glacierShareSum + openShareSum); 0 without cells.
double GlacierizedShare(const SubbasinGlacierShare& share) noexcept;

// Per-subbasin melt factors of one cell's subbasin.
struct MeltFactors {
    double DDFice = 0.0;   // [mm/(degC d)]
    double DDFfirn = 0.0;  // [mm/(degC d)]
    double DDFsnow = 0.0;  // [mm/(degC d)]
    double MF = 0.0;       // [mm/(degC d)]
    double aIce = 0.0;     // radiation coefficient of ice of the day
    double aSnow = 0.0;    // radiation coefficient of snow of the day
};

// Melt of the snow on a glacier cell (not limited to the storage); 0 unless
// T > T0 and the cell's total snow storage of the previous step is above 0.
double SnowOnGlacierMelt(StaticMethod method, const MeltFactors& f, double T, double T0, double previousTotal,
                         double radiation, double n) noexcept;

// Ice and firn melt of a glacier cell before recording: the melt Ms of the
// snow on the glacier is subtracted; only positive values are to be
// recorded. Both 0 unless T > T0; the one that does not apply is 0.
struct IceFirnMelt {
    double ice = 0.0;   // [mm]
    double firn = 0.0;  // [mm]
};
IceFirnMelt StaticIceFirnMelt(StaticMethod method, CellKind kind, const MeltFactors& f, double T, double T0,
                              double radiation, double debris, double debrisScaling, double snowMelt,
                              double n) noexcept;

// The debris factor of a cell: the grid value where it exceeds nodata + 1,
// else 1.
double DebrisFactor(double gridValue, double nodata) noexcept;

// Seasonal radiation coefficient mean + halfRange sin((N - 80) 0.017214206)
// for the day number N of the snow model's seasonal factors.
double SeasonalCoefficient(double mean, double halfRange, int dayNumber) noexcept;

// The three linear storages of a subbasin [mm/step over the glacierized
// area] and their recession constants [h].
struct Storages {
    double ice = 0.0;
    double firn = 0.0;
    double snow = 0.0;
};
struct Recessions {
    double ice = 1.0;
    double firn = 1.0;
    double snow = 1.0;
};
// Routes the zone means of the step (melt from ice areas, from firn areas
// and of snow from ice areas, mm over the subbasin) through the storages
// for a step of dtHours; returns the runoff R = (sum of storages) g.
double RouteGlacierMelt(Storages& q, const Storages& melt, const Recessions& k, double dtHours, double g) noexcept;

// The statistics name of snow melt from ice areas: the name up to its last
// point, "_qsgl_", the rest from that point ("a.b" gives "a_qsgl_.b");
// none without a point.
std::optional<std::string> SnowOnIceStatisticName(const std::string& glacierMeltName);

}  // namespace glacier
