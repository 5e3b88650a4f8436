// Resampling of a grid onto a grid of another geometry: how a grid file of
// foreign size, corner or cell size, a GIF image or a georeferenced netCDF
// slice comes onto the model grid (gridio/grid_reader.cpp).
//
// The value of a target cell is taken at its centre, with source cells
// counted at their centres (so a grid is not shifted by half a cell): bilinear when the four surrounding source
// cells hold data, an inverse-distance mean of those that do otherwise, the
// value of a source centre the point falls on exactly, and -9999 when none
// holds data. Points outside the source take the values of its edge cells.
// Values at or below -9999 are missing, whatever nodata the geometries name.
//
// Matrices are tables of row pointers indexed by 1-based row, each row
// indexed by 1-based column (column 0 unused), as the model keeps its grids;
// a geometry's ncols and nrows are the cells worked on.
#pragma once

#include "frame/grid_geometry.h"

// Fills target cells 1..target.nrows x 1..target.ncols by interpolation
// from source cells 1..source.nrows x 1..source.ncols (see above). A target
// cell whose mask value is at or below -9999 takes the mask value. With an
// empty source or a source cell size that is not positive every unmasked
// target cell becomes -9999.
void ResampleToGrid(const double* const* source, const GridGeometry& sourceGeometry, double* const* target,
                    const GridGeometry& targetGeometry, const double* const* mask = nullptr);
