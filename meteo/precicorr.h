// precicorrclass: correction of measured precipitation for the catch error
// of the gauges (module precipitation_correction), a linear function of
// wind speed, separately for rain and snow (meteo/precicorr_kernels.h):
//
//   P' = (b + a u) P,  rain pair when T > threshold, else the snow pair
//
// Two modes, fixed at construction:
//   station mode  before the interpolation (CorrectStationValues): each
//                 station value of the input precipitation is corrected
//                 with the temperature and wind that the interpolators of
//                 temperature and wind_speed give at the station
//                 (meteointerpol::InterpolateAtPoint); for precipitation
//                 methods 2, 3, 10 and 11 the elevation regression is then
//                 refitted to corrected values (methods 2 and 10 have no
//                 station values to correct), and each station's factor is
//                 kept beside its value for the lapse-rate shift of
//                 method 12 (meteointerpol::CatchFactors)
//   grid mode     after the interpolation and the regional superposition
//                 (CorrectGrid): every domain cell of the precipitation
//                 grid is corrected with the cell's temperature and
//                 wind_speed values
// Grid mode is chosen when precipitation is no meteorological input, when
// the temperature exists only as a grid (a standard grid temperature),
// or when the precipitation, temperature or wind interpolator reads grids
// (method 9): listed precipitation grids are corrected cell by cell with the
// interpolated temperature and wind of each cell. The
// application runs the station correction when the regional superposition
// is off, and the grid correction when it is on or in grid mode.
// Missing values: a missing precipitation stays missing (also a cell at the
// grid nodata value); a missing temperature counts as rain and a missing
// wind as calm, as do a temperature and wind that are not inputs at all.
//
// Control-file section "[precipitation_correction]" (required; positional,
// the labels are those of the error messages):
//   1  "do_it fuer "              0: no correction (routing-only mode: 0)
//   2  "Grenztemperatur fuer "    threshold temperature [deg C]
//   3  "Konstante Regen fuer "    b_rain [-]
//   4  "Anstieg Regen fuer "      a_rain [s/m]
//   5  "Konstante Schnee fuer "   b_snow [-]
//   6  "Anstieg Schnee fuer "     a_snow [s/m]
// Every value finite, b_rain and b_snow not below 0; otherwise 17.
//
// Grids looked up (frame/grid_names.h): precipitation [mm] (required with
// do_it on, from its interpolator or the settings), temperature [deg C] and
// wind_speed [m/s] (when present), MPIRegions (at the first grid
// correction, when present). Registers none. The refitted elevation regression uses the
// highest elevation of the basin (SetMaxElevation).
//
// Errors thrown by the constructor (the factory hands them on): 28, 11
// (control file), 17 (section or value missing), 33 (no precipitation
// grid).
#pragma once

#include <string>
#include <vector>

#include "meteo/meteoint_contract.h"
#include "meteo/precicorr_contract.h"
#include "meteo/precicorr_kernels.h"

class meteointerpol;

class precicorrclass : public PrecipitationCorrectionContract {
public:
    // The application's interpolators and input names (entry 0 unused).
    precicorrclass(const ModelSettings& common, const InterpolatorList& interpolators,
                   const std::vector<std::string>& inputNames, int inputCount);

    // [m] the highest elevation of the basin: the top of the refit's zone 3.
    void SetMaxElevation(double elevation) override { maxElevation = elevation; }
    void CorrectStationValues() override;
    void CorrectGrid() override;
    void DeleteModule() override;

    int GetSwitch() const { return doIt; }
    const precicorr::CatchCoefficients& Coefficients() const { return coefficients; }

private:
    // One of the inputs precipitation, temperature, wind_speed.
    struct Input {
        meteointerpol* interpolator = nullptr;  // null: no such input, or grids only
        double** grid = nullptr;                // its grid; null: none
        double bound = 9999.0;                  // station nodata bound of its interpolator
    };

    // Stops (17) at a coefficient that is not finite, or at a negative b.
    void CheckCoefficient(const std::string& section, const char* label, const char* key, double value,
                          bool notNegative) const;
    void BindInputs(const InterpolatorList& interpolators, const std::vector<std::string>& inputNames,
                    int inputCount);
    // The temperature and wind of a point, as the correction takes them.
    precicorr::PointWeather WeatherAt(double x, double y, double z);
    void RefitRegression();

    int doIt = 0;
    precicorr::CatchCoefficients coefficients;
    double maxElevation = 0.0;  // [m]

    Input precipitation;
    Input temperature;
    Input wind;
};
