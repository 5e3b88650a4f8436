/*
 * Computes, one cell at a time, the firn levels of a glacier cell, the mass balance of a step and
 * the change of snow into firn or new glacier at the evaluation date. Nothing is stored between
 * calls: the caller hands in the cell and its level array, and the functions that change levels
 * also bring level 0 back to their sum. In EvaluateGlacierCell the snow first moves from the open
 * part to the glacier part and only then enters firn level 1.
 */
#include "snow/glacier_dynamics_kernels.h"

#include <cmath>

namespace glacier {

double StartFirnLevels(double* levels, int L, double elevation, double firnBase, double deltaPer100m) noexcept
{
    double v = (elevation - firnBase) * deltaPer100m;
    if (v < 0.0) v = 0.0;
    double sum = 0.0;
    for (int k = 1; k <= L; ++k) {
        // Each level gets the full v, not a share of it: v = 200 with L = 3 gives a total of 600.
        levels[k] = v;
        sum += v;
    }
    levels[0] = sum;
    return sum;
}

double FirnLevelSum(const double* levels, int L, double nodata) noexcept
{
    double sum = 0.0;
    for (int k = 1; k <= L; ++k) sum += levels[k] == nodata ? 0.0 : levels[k];
    return sum;
}

double DrainFirnLevels(double* levels, int L, double firnMelt, double nodata) noexcept
{
    double rest = firnMelt > 0.0 ? firnMelt : 0.0;
    if (L <= 0) {
        if (levels != nullptr) levels[0] = 0.0;
        return rest;
    }
    // With levels 30 and 50 and a melt of 60, level 1 falls to 0, level 2 to 20, and nothing is
    // returned. A nodata level passed on the way becomes 0, while levels not reached keep their
    // value.
    for (int k = 1; k <= L && rest > 0.0; ++k) {
        const double held = levels[k] == nodata ? 0.0 : levels[k];
        if (held >= rest) {
            levels[k] = held - rest;
            rest = 0.0;
        } else {
            levels[k] = 0.0;
            rest -= held;
        }
    }
    levels[0] = FirnLevelSum(levels, L, nodata);
    return rest;
}

double MassBalanceIncrement(const MassBalanceTerms& t) noexcept
{
    double d = t.snow + t.rain - t.snowMeltOnGlacier - t.firnMelt - t.iceMelt;
    if (t.slides) d += t.mobileMass + t.deposition - t.inputMass;
    if (t.evaporation) d -= t.snowEvaporationOnGlacier;
    return d;
}

namespace {

// Moves the excess above maxSnowPack of the cell's snow to the glacier part
// (whose share is h); returns the excess.
double MoveExcessToGlacier(EvaluationCell& cell, double maxSnowPack, double h) noexcept
{
    const double T = cell.total;
    const double e = T - maxSnowPack;
    // The excess is a depth over the open part 1 - h, so it is rescaled to a depth over h to keep
    // the volume. With h = 0.25 and e = 400 the glacier part gains 1200, as 0.75 * 400 = 0.25 *
    // 1200. h must be above 0.
    const double scale = (1.0 - h) / h;
    // The shares are fixed before cell.total changes, so solid and liquid keep their proportions
    // on both sides.
    const double solidShare = cell.solid / T;
    const double liquidShare = cell.liquid / T;
    cell.totalOnGlacier += e * scale;
    cell.solidOnGlacier += e * solidShare * scale;
    cell.liquidOnGlacier += e * liquidShare * scale;
    cell.total -= e;
    cell.solid -= e * solidShare;
    cell.liquid -= e * liquidShare;
    cell.massBalance += e;
    return e;
}

// Level 1 takes the snow of the glacier part (or of the cell), which is
// emptied.
double TakeSnowIntoFirn(EvaluationCell& cell) noexcept
{
    double snow = 0.0;
    if (cell.glacierSnow) {
        snow = cell.totalOnGlacier;
        cell.totalOnGlacier = 0.0;
        cell.solidOnGlacier = 0.0;
        cell.liquidOnGlacier = 0.0;
    } else {
        snow = cell.total;
        cell.total = 0.0;
        cell.solid = 0.0;
        cell.liquid = 0.0;
    }
    return snow;
}

}  // namespace

EvaluationResult EvaluateGlacierCell(EvaluationCell& cell, double* levels, int L, double maxSnowPack,
                                     double relSizeNewGlacier, double nodata) noexcept
{
    EvaluationResult result;
    const double h = cell.fraction;
    if (h > 0.0) {
        if (h < 1.0 && cell.glacierSnow && cell.total > maxSnowPack) {
            result.layerAmount = -MoveExcessToGlacier(cell, maxSnowPack, h);
            result.layerChange = true;
        }
        if (h >= 1.0) {
            cell.total = 0.0;
            cell.liquid = 0.0;
            cell.solid = 0.0;
        }
        cell.codeOld = cell.code;
        const double snow = TakeSnowIntoFirn(cell);
        if (L >= 1) {
            // Runs from the oldest level down, since an ascending loop would copy level 1 into all
            // the others.
            for (int k = L; k >= 2; --k) levels[k] = levels[k - 1];
            levels[1] = snow;
            levels[0] = FirnLevelSum(levels, L, nodata);
            cell.firnTotal = levels[0];
        }
        return result;
    }
    if (!(cell.total > maxSnowPack)) return result;
    result.becameGlacier = true;
    // Code 0 marks no glacier as negative codes do: the cell gets its code
    // from its neighbours.
    if (cell.code < 1.0) {
        cell.code = -1.0;
    } else {
        cell.codeOld = cell.code;
    }
    cell.fraction = relSizeNewGlacier;
    cell.fractionOld = relSizeNewGlacier;
    if (cell.glacierSnow) {
        cell.totalOnGlacier = cell.total;
        cell.liquidOnGlacier = cell.liquid;
        cell.solidOnGlacier = cell.solid;
        // For 1400 mm, a limit of 1000 and a new fraction of 0.25, the glacier part starts with
        // 1400 and gains 1200. Its 2600 become firn and 1000 stay outside: 0.25 * 2600 + 0.75 *
        // 1000 = 1400.
        result.layerAmount = -MoveExcessToGlacier(cell, maxSnowPack, relSizeNewGlacier);
        result.layerChange = true;
    }
    const double snow = TakeSnowIntoFirn(cell);
    if (L >= 1) {
        for (int k = 2; k <= L; ++k) levels[k] = 0.0;
        levels[1] = snow;
        levels[0] = snow;
    }
    cell.firnTotal = L >= 1 ? snow : 0.0;
    // Assigned, not added: this replaces the excess that MoveExcessToGlacier has just put into the
    // mass balance.
    cell.massBalance = cell.firnTotal;
    cell.oldMassBalance = cell.firnTotal;
    return result;
}

bool IsEvaluationStep(int minute, int hour, int day, int month, double hourShift, int evalDay,
                      int evalMonth) noexcept
{
    if (day != evalDay || month != evalMonth) return false;
    // A step stamped 23:00 with a shift of 1 h gives 60 + 1380 = 1440. The test is for equality,
    // so a step that ends at another minute does not count.
    return static_cast<int>(std::trunc(minute + hourShift * 60.0)) + hour * 60 == 1440;
}

}  // namespace glacier
