// expokorrklasse: radiation and exposure correction. Per cell and computed
// step it sums the clear-sky direct radiation on the cell's inclined surface
// over s sub-steps, optionally in the shadows of the relief, and publishes
// the ratio to the radiation on a horizontal surface (handed by the
// application to evapotranspiration and snow), the summed slope radiation
// and, for methods 2 and 4, a temperature corrected with that ratio. The
// method and its equations: evapo/expokorr_kernels.h.
//
// Control-file section: the module name in brackets (required). After the
// flow control parameter (0 off; 1 on and the ratio handed over; 2 or more
// on, nothing handed over) and the time interval [min], one value per line:
//   1  method: 1 shadows, 2 shadows + temperature, 3 none, 4 temperature;
//      any other number is 2
//   2  file name of the corrected-temperature grid, 3 its write code
//   4  temperature scaling factor c [K]
//   5  file name of the correction-factor grid, 6 its write code
//   7  file name of the shadow grid, 8 its write code
//   9  period n: computed in the first step, then every n-th
//  10  number of sub-steps s per computed step, 1 or more
//
// Grids registered (module on), each in the first free grid-table entry at
// its turn, nodata outside the zones and 0 inside at the start:
//   expokorr::kCorrectionFactorGrid  correction factor f [-]; 1 level
//   gridname::kShadow                1 in the relief's shadow in the latest
//                                    sub-step, else 0 [-]; 1 level
//   gridname::kIeffMax               slope radiation of the step [W h m-2]
//   gridname::kCorrectedTemperature  [deg C]; methods 2 and 4 with a
//                                    temperature grid
//   gridname::kTemperatureNight      copy of the temperature [deg C], time
//                                    steps above 720 min with a temperature
//                                    grid, also with the module off
// Grids looked up: the elevation model, slope_angle and slope_aspect [deg]
// (settings; required), sunshine_duration [-] (optional), the temperature
// (inputname::kTemperature, else gridname::kTemperature14) [deg C], MPIRegions,
// and with hydrologic response units their two grids (required).
// With response units only their masters are computed; after each computed
// step the other cells of a unit take their master's factor, slope
// radiation and corrected temperature, and every step its copy of the
// temperature for long steps.
// No state-file section: a continued run takes the factor, shadow, slope
// radiation and corrected temperature of the last computed step and the
// count of steps since from the carried grid state (gridio/carried_state.h).
//
// Errors of the constructor (the factory hands them on): 28, 11, 17 (control
// file; 17 also for fewer than one sub-step), 33 (required grid missing), 12
// (no free grid-table entry), 1401 ("invalid hydrologic response unit <id>
// at row <r>, column <c> in <module>": a member cell whose unit the list
// does not hold).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "evapo/expokorr_contract.h"
#include "evapo/expokorr_kernels.h"
#include "frame/grid_names.h"
#include "frame/booking_cells.h"
#include "frame/memory_handling.h"
#include "frame/parallel_phases.h"

namespace expokorr {

// The correction-factor grid carries the module's name.
inline constexpr const char* kCorrectionFactorGrid = modulename::kRadiationCorrection;

enum class Method {
    Shadows = 1,
    ShadowsAndTemperature = 2,
    Plain = 3,
    Temperature = 4,
};

// The method of a control-file number; any other number is 2.
Method MethodOf(int number) noexcept;
bool TracesShadows(Method method) noexcept;
bool CorrectsTemperature(Method method) noexcept;

}  // namespace expokorr

class expokorrklasse : public RadiationCorrectionContract {
public:
    expokorrklasse(const ModelSettings& common, const std::string& moduleName);

    // The correction-factor grid when the switch is exactly 1, else none.
    double** GetCorrectedRadiation() override;
    void DoTimeStep(const ModelDate& date) override;
    void DeleteModule() override;

    expokorr::Method GetMethod() const { return parameters.method; }

private:
    struct Parameters {
        expokorr::Method method = expokorr::Method::ShadowsAndTemperature;
        std::string temperatureFile;
        int temperatureWriteCode = 0;
        double scaling = 0.0;  // c [K]
        std::string factorFile;
        int factorWriteCode = 0;
        std::string shadowFile;
        int shadowWriteCode = 0;
        int period = 1;    // n
        int subSteps = 1;  // s
    };
    // Grids looked up in the grid table; null when absent.
    struct Bindings {
        double** elevation = nullptr;  // [m]
        double** slope = nullptr;      // [deg]
        double** aspect = nullptr;     // [deg]
        double** sunshine = nullptr;   // [-]
        double** temperature = nullptr;  // [deg C]
        double** regions = nullptr;    // MPIRegions
        double** units = nullptr;        // HydrologicResponseUnits
        double** masterUnits = nullptr;  // MasterHydrologicResponseUnits
    };
    // A cell of a hydrologic response unit that is not its master: it takes
    // the master's values.
    struct UnitMember {
        int row = 0;
        int column = 0;
        int masterRow = 0;
        int masterColumn = 0;
    };
    // What one computed step works with.
    struct StepValues {
        double horizontalSum = 0.0;  // H [W h m-2]
        double sunrise = 0.0;        // [h]
        double sunset = 0.0;         // [h]
        double noonElevation = 0.0;  // e_noon [rad]
        double elevationRatio = 0.0; // q of the latest sub-step
    };

    void ReadParameters();
    void BindGrids();
    // Marks the grids a continued run takes over and starts the count of
    // steps since the last computed one (gridio/carried_state.h).
    void CarryBetweenComputedSteps();
    // A grid of the model's size in the first free entry: nodata outside
    // the zones, 0 inside.
    OwnedGrid AddGrid(const std::string& fileName, const std::string& gridName, int writeCode);

    // One sub-step: its sun, the sun's elevation [rad] and whether its
    // shadows are traced.
    // A traced sub-step's marks are those of its parts, in ray order:
    // shadowMarks[firstPart..firstPart+parts-1].
    struct SubStep {
        expokorr::SubStepSun sun;
        double elevation = 0.0;
        bool traced = false;
        int firstPart = 0;
        int parts = 0;
    };
    // Rays firstRay..endRay-1 of sub-step subStep's trace.
    struct TracePart {
        int subStep = 0;
        int firstRay = 0;
        int endRay = 0;
    };
    // The sun of the sub-step centred on `midpoint` [h] of `length` [h];
    // adds its horizontal radiation to the step's sum and sets the
    // elevation ratio.
    SubStep SunOfSubStep(const ModelDate& date, double midpoint, double length);
    // Splits the traces of the sub-steps into parts, about one per thread
    // in all, and sizes their marks; the number of parts.
    int PrepareTraceParts();
    void TracePartShadows(int part);
    // The cell pass of sub-steps first..last-1: rows on their own, or as
    // the last loop of the caller's phases.
    void RunCellPass(int first, int last, RowPhaseLoop* phases = nullptr);
    // Lays the marks of sub-steps first..last-1 over the shadows of columns
    // from..to of a row.
    void MarkColumns(int row, int first, int last, int from, int to);
    // The members of the response units among the domain cells of this
    // process, row order; 1401 for a unit the list does not hold.
    void FindUnitMembers(const HruList& units);
    // Each member takes its master's values of the grids (null: skipped);
    // main thread, row order.
    void CopyToUnitMembers(std::initializer_list<double**> grids) const;

    // body(row, column) over the module's cells, in parallel.
    template <typename Body>
    void ForModuleCells(Body&& body);

    Parameters parameters;
    Bindings bindings;
    // The module's own grids and their grid-table entries (0: none).
    OwnedGrid factor;              // f; the slope-radiation sum during the sub-steps
    OwnedGrid shadow;
    OwnedGrid slopeRadiation;      // Ieff_max
    OwnedGrid correctedTemperature;
    OwnedGrid temperatureNight;
    const RowExtent* extents = nullptr;
    std::vector<RowExtent> wholeRows;
    std::vector<RowExtent> passRows;  // every row, columns 1..ncols
    double timeShift = 0.0;  // [h] data time to local time
    bool hruInUse = false;
    std::vector<UnitMember> unitMembers;
    StepValues step;
    // The step's sub-steps and the shadow marks of the traced ones
    // (expokorr::TraceShadowMarks), kept from step to step.
    std::vector<SubStep> subStepSuns;
    std::vector<TracePart> traceParts;
    // Per trace part, each of shadowMarkCount marks; not initialised:
    // TraceShadowMarks fills a part's marks before it traces.
    std::vector<std::unique_ptr<std::int8_t[]>> shadowMarks;
    std::size_t shadowMarkCount = 0;
    std::vector<const std::int8_t*> partMarks;  // their first marks
    // The module cells' slope angles as the slope radiation takes them,
    // kSlopeGeometryValues values from kSlopeGeometryValues * (row * (ncols
    // + 1) + column): the aspect and slope [deg] they were taken from, then
    // expokorr::SlopeGeometry (aspect, cosine and sine of the slope); set in
    // the first pass that adds radiation, and where the terrain changed.
    static constexpr std::size_t kSlopeGeometryValues = 5;
    std::unique_ptr<double[]> slopeGeometry;
    bool slopeGeometryKept = false;
    PhaseTasks traceTasks;
};
