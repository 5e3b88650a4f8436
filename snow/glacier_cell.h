// The glaciers' part of one cell's step (Glaciers, snow/glacier.h, and its
// dynamic part), inline so that it compiles into the snow model's cell loop
// (snow/snowmod_step.cpp) with the rest of the cell. Nothing here
// allocates, logs or looks anything up; every cell writes only its own
// values.
#pragma once

#include <algorithm>
#include <cstddef>

#include "snow/glacier.h"
#include "snow/glacier_dynamics_kernels.h"
#include "snow/snowcell_kernels.h"

// ------------------------------------------------------------ dynamic part

inline void DynamicGlaciers::StartCell(int row, int column, double gridValue) const
{
    part.snowMelt[row][column] = 0.0;
    field.fractionOld[row][column] = gridValue;
}

inline void DynamicGlaciers::ClearPartSnow(int row, int column) const
{
    snow.solidOnGlacier[row][column] = 0.0;
    snow.liquidOnGlacier[row][column] = 0.0;
    snow.totalOnGlacier[row][column] = 0.0;
}

inline void DynamicGlaciers::AddPrecipitation(int row, int column, double snowfall, double rain) const
{
    snow.solidOnGlacier[row][column] += snowfall;
    snow.liquidOnGlacier[row][column] += rain;
}

inline double DynamicGlaciers::MeltPartSnow(int row, int column, double melt, double CWH) const
{
    const snowcell::MeltApplication onIce =
        snowcell::ApplyMelt(melt, CWH, snow.solidOnGlacier[row][column], snow.liquidOnGlacier[row][column]);
    part.snowMelt[row][column] = onIce.outflow;
    return onIce.applied;
}

inline double DynamicGlaciers::DrainFirn(int row, int column, double firnMelt, double nodata) const
{
    double* levels = field.firn[row][column];
    const double toIce = glacier::DrainFirnLevels(levels, field.firnLevels, firnMelt, nodata);
    field.firnTotal[row][column] = field.firnLevels > 0 ? levels[0] : 0.0;
    if (field.firnLevels == 0) levels[0] = 0.0;
    return toIce;
}

inline void DynamicGlaciers::FinishPartSnow(int row, int column) const
{
    snow.totalOnGlacier[row][column] = snow.solidOnGlacier[row][column] + snow.liquidOnGlacier[row][column];
}

// ------------------------------------------------------------ glaciers

inline Glaciers::Cell Glaciers::StartCell(int row, int column) const
{
    firnMelt.data[row][column] = 0.0;
    iceMelt.data[row][column] = 0.0;
    Cell cell;
    cell.gridValue = grid[row][column];
    if (dynamic.IsActive()) dynamic.StartCell(row, column, cell.gridValue);
    if (!(glacier::GlacierFraction(cell.gridValue) > 0.0)) {
        if (dynamic.IsActive()) dynamic.ClearPartSnow(row, column);
        return cell;
    }
    cell.glacier = true;
    const std::size_t sb = static_cast<std::size_t>(SubbasinIndexOf(row, column));
    const GlacierSubbasinParameters& p = subbasin;
    cell.factors.DDFice = p.DDFice[sb];
    cell.factors.DDFfirn = p.DDFfirn[sb];
    cell.factors.DDFsnow = p.DDFsnow[sb];
    cell.factors.MF = p.MF[sb];
    cell.factors.aIce = p.aIce[sb];
    cell.factors.aSnow = p.aSnow[sb];
    cell.radiation = radiation != nullptr ? radiation[row][column] : 0.0;
    return cell;
}

inline Glaciers::CoverMelt Glaciers::MeltCover(int row, int column, double T, double P, double unloaded,
                                               const Cell& cell) const
{
    CoverMelt result;
    const double n = stepsPerDay;
    const double I = cell.radiation;
    // Precipitation joins the cell's own snow cover.
    double& solid = cover.solid[row][column];
    double& liquid = cover.liquid[row][column];
    const double s = snowcell::SnowFraction(T, thresholds.T0R, thresholds.transzone);
    cover.snowFraction[row][column] = s * P + unloaded;
    cover.rainFraction[row][column] = (1.0 - s) * P;
    solid += s * P + unloaded;
    liquid += (1.0 - s) * P;
    if (dynamic.IsActive()) dynamic.AddPrecipitation(row, column, s * P, (1.0 - s) * P);
    result.snowfall = s * P + unloaded;

    // Snow lying since the previous step melts by the glacier factors.
    const double previousTotal = cover.total[row][column];
    const double M = glacier::SnowOnGlacierMelt(meltFactors, cell.factors, T, thresholds.T0, previousTotal, I, n);
    const snowcell::MeltApplication applied = snowcell::ApplyMelt(M, thresholds.CWH, solid, liquid);
    cover.outflow[row][column] = applied.outflow;
    cover.meltOnly[row][column] = applied.meltOut;
    result.melt = applied.applied;

    // Dynamic glaciers keep the snow of the glacier part apart; it melts
    // by the same factors, from its own total of the previous step.
    if (dynamic.IsActive()) {
        const double Ms = glacier::SnowOnGlacierMelt(meltFactors, cell.factors, T, thresholds.T0,
                                                     dynamic.PartTotal(row, column), I, n);
        result.partMelt = dynamic.MeltPartSnow(row, column, Ms, thresholds.CWH);
    }
    return result;
}

inline void Glaciers::MeltIceAndFirn(int row, int column, double T, const Cell& cell, double partMelt) const
{
    double& meltFirn = firnMelt.data[row][column];
    double& meltIce = iceMelt.data[row][column];
    // Ice and firn melt once the snow on the glacier is gone; a static
    // glacier keeps no snow of its own, so nothing is subtracted there.
    const bool dynamicGlaciers = dynamic.IsActive();
    const double glacierSnow = dynamicGlaciers ? dynamic.PartSolid(row, column) : cover.solid[row][column];
    if (!(glacierSnow > 0.0)) {
        const double w = debris != nullptr ? glacier::DebrisFactor(debris[row][column], nodata) : 1.0;
        glacier::CellKind kind = glacier::KindOfCell(cell.gridValue);
        if (dynamicGlaciers) kind = dynamic.HasFirn(row, column) ? glacier::CellKind::Firn : glacier::CellKind::Ice;
        const glacier::IceFirnMelt m =
            glacier::StaticIceFirnMelt(meltFactors, kind, cell.factors, T, thresholds.T0, cell.radiation, w,
                                       debrisScaling, partMelt, stepsPerDay);
        if (m.ice > 0.0) meltIce = m.ice;
        if (m.firn > 0.0) meltFirn += m.firn;
        if (dynamicGlaciers && T > thresholds.T0) {
            // The firn melt comes out of the levels, the youngest first;
            // what they cannot give melts ice.
            meltIce += dynamic.DrainFirn(row, column, std::max(m.firn, 0.0), nodata);
        }
    }
    if (dynamicGlaciers) dynamic.FinishPartSnow(row, column);
}
