// teilmodellklasse: the base of every sub-model (snow, soil water,
// evapotranspiration, groundwater, routing, ...), derived from modelobject.
//
// The constructor takes the model-wide values from the settings
// (ModelSettings), reads the head of the module's own control-file section
// and logs the module's start:
//
//   [snow_model]
//   1        flow control parameter: 0 = module off
//   60       time interval [min]
//   ...      the sub-model's own values, read by the derived constructor
//
// With a switch other than 0 the control file stays open, positioned after
// the "time interval" line, for the derived constructor, which closes it.
// A switched-off module is still created and stays inactive (IsActive()).
// A missing section is an error (17) when the section-required flag is set;
// otherwise it is noted as an INFO entry and the module stays inactive.
//
// Per step every sub-model calls LogTimeStep with the step's date: it stores
// the date (the month table follows its year) and writes the progress line
// at the log output interval.
//
// Floating-point errors: the SIGFPE handler sets the flag of FpeFlag() to 1;
// the sub-model calls ReportFpe with its loop indexes and values at points
// where it checks, which reports a raised flag once.
//
// Control-file section read: "[<module name>]", its first two values.
// Errors thrown: 28 (control file cannot be opened), 17 (section or value
// missing), 63 (time step shorter than min_to_int_end, the routing exempt),
// 11 (control file cannot be closed).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/model_settings.h"
#include "frame/modelobject.h"
#include "frame/run_file_registry.h"
#include "frame/solar_kernels.h"
#include "frame/tracers.h"
#include "frame/water_account.h"
#include "frame/zonal_statistic.h"
#include "frame/zone_ranking_submodel.h"

// The cells of a new grid that take its inside value: in each row, the
// columns of the row's extent (every column when `extents` is null) whose
// value in `zones` is not nodata (every cell when null) and, when `regions`
// is not null, whose region there is this process's.
struct CellMask {
    double* const* zones = nullptr;
    const RowExtent* extents = nullptr;
    double* const* regions = nullptr;
};

// What a new grid of a sub-model holds: rows firstRow..lastRow (lastRow 0:
// the model's last row), `inside` on the cells of `mask`, `outside` on the
// other cells of columns 1..ncols; column 0 is 0.
struct GridFill {
    double inside = 0.0;
    double outside = 0.0;
    CellMask mask;
    int firstRow = 1;
    int lastRow = 0;
};

// A grid (or a stack with its plain grid) that a sub-model registered and
// owns through OwnGrid or OwnStack.
struct OwnedGrid {
    int index = 0;              // its grid-table entry
    double** data = nullptr;    // rows of the grid
    double*** stack = nullptr;  // the stack, null for a grid
};

// The zones a statistics file averages over: entries 0..count of a zone
// table (the object's own, or a sub-model's zone ranking).
struct ZoneTableView {
    const ZoneRecord* records = nullptr;
    int count = 0;
};

class teilmodellklasse : public modelobject {
public:
    static constexpr double kPi = 3.141592653;
    static constexpr double kDegreesPerRadian = 57.29577952383886;

    // log: the diagnostics log (replaces the settings' log when not null).
    // registry, registryCapacity: the application's statistics registry,
    //   kept for the sub-model's statistics files.
    // moduleName: the control-file section without brackets.
    // sectionRequired: a missing section is an error (17) rather than an
    //   inactive module.
    // A settings object without zone-code table (zoneCodes null) makes an
    // object that reads no section and logs nothing (test doubles).
    teilmodellklasse(DiagStream* log, StatisticsRegistryEntry* registry, int registryCapacity,
                     const std::string& moduleName, const ModelSettings& settings, int subSteps,
                     bool sectionRequired);
    ~teilmodellklasse() override = default;

    // The "flow control parameter"; 0 = module off.
    virtual int GetModuleSwitch();
    // The time step truncated to whole minutes.
    virtual int GetTimeStep();
    // The "time interval" as read [min].
    double TimeIntervalMinutes() const { return timeStep; }
    virtual int GetSubSteps();
    virtual void SetSubSteps(int subSteps);
    // When the floating-point-error flag is 1, logs one INFO entry with the
    // given indexes and values and sets the flag to 2; otherwise clears it.
    virtual void ReportFpe(int i1, int i2, int i3, int i4, double a1, double a2, double a3, double a4, double a5);

    // Solar geometry (frame/solar_kernels.h) with the object's reference
    // meridian and month lengths; day and month of the date at hand.
    // [deg] declination of the sun.
    virtual double SolarDeclination(int64_t day, int month);
    // [h] equation of time.
    virtual double EquationOfTime(int64_t day, int month);
    // [deg] the sun's elevation at a local hour; below the horizon its
    // depression, also positive. Latitude and longitude in degrees.
    virtual double SunElevation(int64_t day, int month, double latitudeDeg, double longitudeDeg, double hour);
    // Azimuth (clockwise from north) and elevation of the sun [rad]; returns
    // the azimuth.
    virtual double SunPosition(int64_t day, int month, double& azimuth, double& elevation, double latitudeDeg,
                               double longitudeDeg, double hour);
    // Cosine of the angle between two directions given by azimuth and
    // zenith angle [rad].
    virtual double IncidenceCosine(double azimuth1, double zenith1, double azimuth2, double zenith2);
    // [h] local sunrise and sunset; 24 and 0 without either (polar day or
    // night).
    virtual void SunriseSunset(int64_t day, int month, double& sunrise, double& sunset, double latitudeDeg,
                               double longitudeDeg);
    // Splits the current step (the date of the last LogTimeStep, the time
    // step and the hour shift) into day and night at the object's position;
    // the results are read through GetDayNightSplit().
    virtual void DayNightFraction();
    const solar::DayNightSplit& GetDayNightSplit() const { return dayNight; }

    // a x b.
    virtual double Multiply(double a, double b);
    // (a c + b d) / (c + d); 0 when c + d = 0.
    virtual double WeightedMean(double a, double b, double c, double d);
    // b a / (b - c); 0 when b = c.
    virtual double ScaledRatio(double a, double b, double c);

    // Tracer bookkeeping (frame/tracers.h, defined in frame/tracers.cpp):
    // per tracer a storage and a flux grid and a statistics file. The out
    // code is 0 on success and carries the error code otherwise; nothing is
    // thrown. Overrides call the base and add their own tracer state.
    virtual void InitTracers(int& error, int count, TracerSettings* tracers, StatisticsRegistryEntry* registry,
                             int capacity);
    // Releases what InitTracers made; the statistics write what they buffer.
    virtual void FreeTracers();
    // Tracer t's mass (1..count) at the end of a model step, and what
    // entered, left, evaporated, decayed, was received and given since the
    // last report (frame/tracers.h), whose sums start anew. A sub-model
    // without tracer stores reports nothing.
    virtual TracerMass ReportTracerMass(int /*tracer*/) { return {}; }
    // Once after the start-up (every module's state read, a lake's water
    // put back on its cells), before the first step: what the sub-model's
    // tracer stores hold now is where its first report starts from. For a
    // sub-model whose report books what others changed in its stores since
    // the report before; nothing for the others.
    virtual void StartTracerMass() {}

    // The model's water account (frame/water_account.h), null when the run
    // keeps none; set after the start-up, before the first step. A
    // sub-model books in its loops what they move (into its part's book,
    // and into the book of any other part whose store a loop changes), and
    // HoldWater adds what its stores hold now to its part's book: the
    // account asks before the first step and at the end of every step.
    virtual void SetWaterAccount(WaterAccount* account) { waterAccount = account; }
    virtual void HoldWater() {}

    // Names every file the sub-model reads or writes beyond the grid table,
    // its statistics and the state file (frame/run_file_registry.h), once at
    // the end of the start-up, before any of its outputs holds a byte.
    virtual void RegisterFiles(RunFileRegistry& /*files*/) const {}
    // Once the run's files were checked: writes the files the start-up
    // prepared (tables, headers), so that nothing was written before.
    virtual void CreateFiles() {}

    // Stores the step's date and writes the progress line when due (not
    // inside an OpenMP parallel region). Label: the module name when not
    // given; suffix: nothing when not given. Does nothing when switched off.
    virtual void LogTimeStep(int64_t minute, int64_t hour, int64_t day, int64_t month, int64_t year,
                             const std::optional<std::string>& label = std::nullopt,
                             const std::optional<std::string>& suffix = std::nullopt);
    // The time step in whole minutes of the module of section `name` (the
    // own one for an empty name or the own name), read with a file handle
    // of its own, so the object's open section is not disturbed.
    virtual int ReadModuleTimeStep(const std::string& name);

    // Ranks the grid zonegrid_soilmodel for the snow and soil models
    // (frame/zone_ranking_submodel.h); the caller owns the tables. Errors:
    // 33, 3, 4, 7.
    SubmodelZoneRanking RankZones();

    // ---- grids and statistics of the sub-model (frame/teilmod_grids.cpp)
    //
    // The sub-model's own grids: each is allocated, filled, registered in
    // the grid table in the entry `rule` gives at the moment of the call,
    // and owned here until ReleaseOwnGrids or an early ReleaseOwnGrid.
    // Releasing frees the entry when it still holds the grid, then the
    // matrices. A full table fails as the rule says (12).
    //
    // A new grid filled as `fill` says, registered with rows
    // fill.firstRow..lastRow.
    OwnedGrid OwnGrid(const GridRegistration& as, const GridFill& fill, const FreeEntryRule& rule);
    // A grid the sub-model made or read (ReadGrid), with its own rows.
    OwnedGrid OwnGrid(Grid2D grid, const GridRegistration& as, const FreeEntryRule& rule);
    // A new stack of levels 0..levelCount, rows 1..nrows, with its plain
    // grid; both hold `fill` (its rows are ignored) in every level.
    OwnedGrid OwnStack(const GridRegistration& as, int levelCount, const GridFill& fill, const FreeEntryRule& rule);
    // A stack the sub-model read (ReadStack), with a new plain grid of 0.
    OwnedGrid OwnStack(Stack3D stack, int levelCount, const GridRegistration& as, const FreeEntryRule& rule);
    // Releases the grid of entry `index` now (nothing when none is owned
    // there).
    void ReleaseOwnGrid(int index);
    // Releases every owned grid, in the order they were owned.
    void ReleaseOwnGrids();
    // A statistics file of one output (frame/zonal_statistic.h): `records`
    // take the codes and area shares of `zones` (the object's own zones when
    // not given) and become the statistic's sums; the file `path` (the
    // output directory put in front) gets the header "<name>_submodel:
    // <text>" and the statistic enters the registry. A minute column when
    // the time step is shorter than an hour. Errors: those of
    // zonalstatistic (1, 15, 16).
    std::unique_ptr<zonalstatistic> OpenZoneStatistic(std::vector<ZoneRecord>& records, std::string& path, int code,
                                                      int precision, std::string_view name, std::string_view text);
    std::unique_ptr<zonalstatistic> OpenZoneStatistic(std::vector<ZoneRecord>& records, std::string& path, int code,
                                                      int precision, std::string_view name, std::string_view text,
                                                      ZoneTableView zones);

    bool IsActive() const { return moduleSwitch != 0; }
    double GetStepsPerDay() const { return stepsPerDay; }
    // The flag the SIGFPE handler sets; the application registers it.
    std::atomic<int>& FpeFlag() { return fpeFlag; }
    int GetStateFromGrids() const { return stateFromGrids; }
    void SetStateFromGrids(int flag) { stateFromGrids = flag; }

protected:
    // Control-file section head.
    int moduleSwitch = 0;
    double timeStep = 0.0;    // [min] the "time interval"
    double stepsPerDay = 0.0; // 1440 / time step
    int subSteps = 1;
    int stateFromGrids = 0;   // set by sub-models whose initial state comes from grids
    std::atomic<int> fpeFlag{0};  // 0 none, 1 raised by the SIGFPE handler, 2 reported

    WaterAccount* waterAccount = nullptr;  // the run's, or none

    int tracerCount = 0;
    TracerSettings* tracerSettings = nullptr;  // entries 1..tracerCount, owned by tracer_ini_class
    std::vector<TracerState> tracerStates;     // entries 1..tracerCount

    // Geographic position from "[coordinates]" [deg].
    double latitude = 0.0;
    double longitude = 0.0;
    double referenceMeridian = 0.0;
    double pi = 0.0;
    double degreesPerRadian = 0.0;
    solar::DayNightSplit dayNight;  // of the last DayNightFraction

    double** zoneGrid = nullptr;  // data of grid-table entry 1

    StatisticsRegistryEntry* statisticsRegistry = nullptr;
    int statisticsRegistryCapacity = 0;

private:
    struct OwnedEntry {
        int index = 0;
        Grid2D grid;
        Stack3D stack;
    };
    OwnedGrid Own(OwnedEntry entry, const GridRegistration& as, int levelCount, const FreeEntryRule& rule);
    void Fill(double** cells, double*** stack, int levelCount, const GridFill& fill) const;
    // Fails (22) on a domain cell of tracer i's input grid that holds no concentration.
    void CheckTracerInput(int i, const std::string& tracerName, double** zones);

    std::vector<OwnedEntry> ownedGrids;  // in the order they were owned
};
