// The parts of make_example_basin (make_example_basin.cpp tells what it
// writes): the control-file sections, the grids and the station files of
// each variant, the options and the writers, one file per concern.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "examples/make_example_basin/basin_types.h"

namespace examplebasin {

// What the command line asks for.
struct Options {
    bool meteo = false;
    bool valley = false;
    bool whole = false;
    bool complete = false;
    bool daily = false;
    bool heat = false;
    bool connected = false;
    bool lake = false;
    bool canopySnow = false;
    bool thinSoil = false;
    int irrigation = 0;  // --irrigation: 2 surface water, 1 (--origin 1) groundwater
    double rain = 1.0;  // --rain: the factor of the station precipitation
    // Kept apart from shape because the shape cannot tell whether --size was given: --size 40x30
    // yields the same values as the defaults.
    bool sized = false;
    ValleyShape shape;
    bool snowInputs = false;     // a switched-on snow model and its inputs
    bool sealingInputs = false;  // a switched-on soil sealing and its inputs
    bool uzColumn = false;
    bool uzBasin = false;
    bool routing = false;
    bool strip = false;
    int tracers = 0;  // --tracer 1, --two-tracers 2
    int days = 21;
    // 480 / 24 = 20 days. Held apart from days because --days means the valley's run in one case
    // and the column's in the other, with different defaults (21 and 20) and upper limits (21 and
    // 366).
    int columnDays = kColumnHours / 24;
    int startDay = 0;         // 0: not a part of a continued series
    std::string stateFolder;  // --state: the former part's end state
};

// The steps of a run return this to go on, or the exit status to end with.
constexpr int kGoOn = -1;

// the steps of a run (run.cpp)
int ReadFlags(int argc, char** argv, Options& o);
// main puts this call and ReadFlags into one braced list, so both run, left to right, before
// either status is looked at. It must therefore cope with options that ReadFlags has rejected.
int MakeVariants(Options& o, std::vector<Section>& sections);
int SetModule(const std::string& value, Options& o, std::vector<Section>& sections);
int ReadValueOptions(int argc, char** argv, Options& o, std::vector<Section>& sections);
// The last step that may change the sections: afterwards main turns them into the control text in
// vector order and passes them on as const. It runs before main creates the output folders, so it
// cannot count on out/ being there.
int FinishSections(const std::filesystem::path& folder, Options& o, std::vector<Section>& sections);
// The text before the first section. main also hands it to WriteVariant separately, since
// FirstStepControl needs it again for a second control file.
std::string ControlHead(const Options& o);
// Its result becomes the exit status of the program, so success is 0 here and not kGoOn. By then
// main has created out/, and out/first_step for the complete valley.
int WriteVariant(const std::filesystem::path& folder, const Options& o, const std::vector<Section>& sections,
                 const std::string& control, const std::string& head);

// options and usage (options.cpp)
int Usage(const std::string& problem);
// main looks for -h and --help before it checks anything else, so the help wins over a wrong or
// absent argument.
int Help();
bool IsFlagOption(const std::string& text);
bool IsValueOption(const std::string& text);
// An empty string means the arguments are in order; any other text goes to Usage as the problem.
// main calls it with at least one argument present.
std::string ArgumentProblem(int argc, char ** argv);
bool IsCount(const std::string& text);
// The lower bound of 8 columns also keeps the divisor columns - 1 in ValleyShape::Floor away from
// zero.
bool ParseSize(const std::string& text, ValleyShape& shape);
bool IsInteger(const std::string& text);

// terrain and grids (terrain.cpp)
std::string Grid(double (* value)(int row, int column));
// Rows and columns count from 1. The frame leaves rows 2-5 of the 6, so each zone has 3 x 4 = 12
// cells.
bool InFrame(int row, int column);
double Zone(int row, int column);
// The row is unnamed because the height depends on the column alone; it stays in the signature so
// that the function fits the pointer Grid takes.
double Elevation(int, int column);
double Landuse(int row, int column);
double RiverLink(int row, int column);
double Region(int, int column);
// The functions that take a shape do not fit the plain pointer of Grid. ValleyShape::Grid accepts
// a std::function, so a lambda can carry the shape along.
double ValleyAlbedo(const ValleyShape& shape, int row, int column);
double ValleyLanduse(const ValleyShape& shape, int row, int column);
double ValleySoil(const ValleyShape& shape, int row, int column);
double ValleyIceFirn(const ValleyShape& shape, int row, int column);
double ValleyTopographicIndex(const ValleyShape& shape, int row, int column);
double ColumnZone(int row, int column);
double ColumnElevation(int, int);
std::string ColumnGrid(double (* value)(int row, int column));
std::vector<std::string> ConstantGrid(const std::string& name, const std::string& value, const std::string& code);
std::string StripGrid(const std::vector<double>& values);
double BasinZone(int, int);
double BasinFlowTime(int row, int);
std::string BasinGrid(double (* value)(int row, int column));
// On 30 rows the axis lies at 15.5, so a half width of 2.5 takes in rows 13 to 18, six rows. With
// an odd number of rows, such as 31, the axis is row 16 and five rows remain (14 to 18).
double ValleyRiverDepth(const ValleyShape& shape, int row, int column);
double ValleyRiverWidth(const ValleyShape& shape, int row, int column);
// At kDailyFlowSpeed of 0.01 m/s the water needs 10000 s for a cell of 100 m and covers 864 m in a
// day.
double ValleyDailyFlowTime(const ValleyShape& shape, int row, int column);
std::vector<AquiferGrid> AquiferGrids();
// Rows times columns would be too much, as cells beyond the ridges have no zone. With an odd
// number of columns zone 2 gets the extra one: of 41 columns, 1-20 are zone 1 and 21-41 zone 2.
double ValleyArea(const ValleyShape& shape, int zone);
bool InLakeBlock(const ValleyShape& shape, int row, int column);
double LakeTop(const ValleyShape& shape);
double ValleyFlowTime(const ValleyShape& shape, int row, int column);
// Meadow on loam gives 0.25 x 500 mm = 125 mm, forest on sandy loam 0.18 x 1200 mm = 216 mm.
double ValleyAvailableSoilMoisture(const ValleyShape& shape, int row, int column);

// weather and station files (weather.cpp)
std::string StationFile();
std::string PrecipitationFile();
double StationX(const ValleyShape& shape, const ValleyStation& s);
// Rows count from the north edge while y grows northwards from 5200000, so a larger row means a
// smaller y.
double StationY(const ValleyShape& shape, const ValleyStation& s);
// The precipitation comes in as an argument, so that each weather can pass its own and stay
// consistent with it.
double HumidityFor(int hour, double precipitation);
// Both kValleyWeather and kWholeWeather use this function; a change here alters the wind of either
// variant.
double ValleyWind(int hour, double altitude);
double RadiationFor(int hour, double altitude, double precipitation);
double EventRate(int offset, int hours, double peak, double altitude);
double ValleyPrecipitation(int hour, double altitude);
double ValleyTemperature(int hour, double altitude);
double ValleyHumidity(int hour, double altitude);
double ValleyRadiation(int hour, double altitude);
// In a week of 168 hours the front covers hours 20 to 37 and the shower hours 110 to 113. Hour
// 190, for example, is hour 22 of the second week, 2 hours after its front begins.
double WholePrecipitation(int hour, double altitude);
double WholeTemperature(int hour, double altitude);
double WholeHumidity(int hour, double altitude);
double WholeRadiation(int hour, double altitude);
// Precipitation is a rate in mm/h, so its daily value is a sum, whereas temperature or wind need
// the mean. The defaults give hourly, unscaled rows.
std::string ValleyStationFile(const ValleyShape& shape, const char* title, StationSeries value,
                              DailyValue daily = DailyValue::none, double factor = 1.0);
// 366 days from 1.1.2020 end on 31.12.2020, since 2020 is a leap year.
std::string ColumnStationFile(int days);
std::string StripStationFile();
double ObservedDischarge(int hour);
std::string ObservedDischargeFile(bool daily);
std::string FormerRunoffFile();

// the control file and its model-wide sections (sections.cpp)
Section Module(const std::string& name);
std::vector<Section> ControlSections();
bool IsSwitchedOn(const std::vector<Section>& sections, const std::string& name);
Section Interpolator(const std::string& name, const std::string& method, const std::string& stationFile,
                     const std::string& methodLine);
void AddMeteorology(std::vector<Section>& sections);
Section ValleyInterpolator(const ValleyShape& shape, const std::string& name, const std::string& method,
                           const std::string& methodLine, const std::string& anisotropyRatio,
                           const std::string& lower, const std::string& upper, const std::string& scaling = "1   ");
void MakeValley(std::vector<Section>& sections, int days, const ValleyShape& shape);
// The pointer refers to an element of the vector, so adding or removing sections can leave it
// dangling; look the section up again afterwards.
Section * FindSection(std::vector<Section>& sections, const std::string& name);
void SwitchOn(std::vector<Section>& sections, const std::string& name, const std::vector<std::string>& values = {});
std::string Number(double value);

// the soil-water model, soil sealing and the soil columns (sections_soil.cpp)
std::vector<std::string> SoilWaterValues(const SoilWaterSetup& setup = {});
bool GivesGrid(const std::vector<Section>& sections, const std::string& name);
std::vector<std::string> SealingValues();
void AddSealingInputs(std::vector<Section>& sections);
void AddSoilWaterGrids(std::vector<Section>& sections);
bool IsEvapotranspirationResult(const std::string& name);
void DropEvapotranspirationConstants(std::vector<Section>& sections);
std::vector<std::string> ColumnModelTime(int days);
void MakeColumn(std::vector<Section>& sections);
void MakeColumnBasin(std::vector<Section>& sections);
// The default subbasin table of SoilWaterSetup carries the codes 3 and 7 of the small basin; the
// valley's zones are 1 and 2.
SoilWaterSetup ValleySoilSetup();
void SetValleySoils(std::vector<Section>& sections, const SoilWaterSetup& setup);
void MakeValleySoils(std::vector<Section>& sections);
Section HeatTransferSection();
void ThinSoil(std::vector<Section>& sections);

// snow, interception, ice and the whole valley (sections_vertical.cpp)
std::vector<std::string> SnowValues(const char* totalWriteCode = "0");
void AddSnowInputs(std::vector<Section>& sections);
std::vector<std::string> InterceptionValues();
std::vector<std::string> CanopySnowInterceptionValues();
Section IceFirnSection();
void MakeWhole(std::vector<Section>& sections, bool heat, bool canopySnow);

// groundwater, surface and channel routing, the daily valley, continued runs (sections_lateral.cpp)
std::vector<std::string> ValleyChannel(const ValleyShape& shape);
void MakeComplete(std::vector<Section>& sections, const ValleyShape& shape, bool connected);
void MakeLake(std::vector<Section>& sections);
void MakeDaily(std::vector<Section>& sections, int days, int startDay);
void DailyOff(std::vector<Section>& sections);
void NameBinaryGrids(std::vector<Section>& sections);
// Takes the sections by value: what it changes for the run of one step stays out of the list that
// the main control file is made from.
std::string FirstStepControl(std::vector<Section> sections, const std::string& head);
void SetLeadingValue(std::string& line, const std::string& from, const std::string& value);
void WriteAtTheEnd(Section& section, const std::string& label, const std::vector<int>& entries);
void ReadTheState(Section& section);
void MakeContinuable(std::vector<Section>& sections, int startDay, const std::string& state);
// The 21st line after the section head is lines[20], because Section::lines does not hold the
// head.
void AddRouting(std::vector<Section>& sections, bool uzBasin);

// the complete valley with irrigation (irrigation.cpp)
void MakeIrrigation(std::vector<Section>& sections, int origin);
bool WriteIrrigationGrid(const std::filesystem::path& folder, const ValleyShape& shape);

// the tracers of --tracer and --two-tracers (tracers.cpp)
double SecondTracerInput(const ValleyShape& shape, int row, int column);
void MakeTracers(std::vector<Section>& sections, int count);
bool WriteTracerGrids(const std::filesystem::path& folder, const ValleyShape& shape, int count);

// orvanvco64's soil model (sections_topmodel.cpp)
std::vector<std::string> SoilModelValues();
void MakeTopmodelStrip(std::vector<Section>& sections);
std::vector<std::string> TopmodelRouting(const ValleyShape& shape);
std::string TopmodelState(const std::string& state);
// It is given no sections, so changes made to main's list by --module or --without do not reach
// this text.
std::string TopmodelValleyControl(int days, const ValleyShape& shape, int startDay, const std::string& state,
                                 bool daily);

// writers (writers.cpp)
bool Write(const std::filesystem::path& path, const std::string& text);
bool WriteValley(const std::filesystem::path& folder, const std::string& control, const ValleyShape& shape,
                 const ValleyWeather& weather, bool soils, bool whole, bool daily = false, double rain = 1.0);
bool WriteTopmodelStrip(const std::filesystem::path& folder, const std::string& control);
bool WriteLakeGrids(const std::filesystem::path& folder, const ValleyShape& shape);
bool WriteCompleteGrids(const std::filesystem::path& folder, const ValleyShape& shape, bool daily);
bool WriteTopmodelValley(const std::filesystem::path& folder, int days, const ValleyShape& shape, int startDay,
                         const std::string& state, bool daily);
bool WriteInputsIntoState(const std::filesystem::path& folder, const std::string& state);

// The members are filled by position and share one type, so two swapped functions would still
// compile. Keep the order of ValleyWeather: temperature, precipitation, humidity, wind, radiation.
constexpr ValleyWeather kValleyWeather = {ValleyTemperature, ValleyPrecipitation, ValleyHumidity, ValleyWind,
                                          ValleyRadiation};

constexpr ValleyWeather kWholeWeather = {WholeTemperature, WholePrecipitation, WholeHumidity, ValleyWind,
                                         WholeRadiation};

}  // namespace examplebasin
