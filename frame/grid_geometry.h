// GridGeometry: where a grid lies and how large it is, the first six
// numbers of every grid file header. The one value type for a grid's
// geometry: the settings hand it to every model object (ModelSettings), the
// model object keeps and hands it on (modelobject::Geometry), the grid
// formats build headers from it (gridio/grid_formats.h) and the resampler
// maps one geometry onto another (gridio/resample.h).
#pragma once

// The model's nodata value, whatever nodata the files it reads name: every
// grid, output and state file of a run holds it.
inline constexpr double kModelNodata = -9999.0;

struct GridGeometry {
    int ncols = 0;
    int nrows = 0;
    double xllcorner = 0.0;  // [m] lower-left corner
    double yllcorner = 0.0;  // [m]
    double cellsize = 0.0;   // [m]
    double nodata = kModelNodata;
};
