#include "frame/teilmod.h"

#include <limits>

#include "frame/control_file.h"
#include "frame/diag_stream.h"
#include "frame/error_codes.h"
#include "frame/grid_names.h"
#include "frame/grid_table.h"
#include "frame/parallel_team.h"

namespace {

// The routing may run on a time step shorter than min_to_int_end.
constexpr const char* kRoutingModule = modulename::kRouting;
// [h] tolerance of the min_to_int_end check.
constexpr double kHourShiftTolerance = 0.00001;
// Width of the right-aligned label of the progress line.
constexpr std::size_t kLabelWidth = 20;

// [min] A switched-on module divides the day by its time interval; a
// switched-off one never uses it. Either way the interval is cast to whole
// minutes, so it must fit an int.
ValueDomain TimeIntervalDomain(int moduleSwitch)
{
    const ValueDomain domain = ValueDomain::AtMost(static_cast<double>(std::numeric_limits<int>::max()));
    return moduleSwitch != 0 ? domain.AndAbove(0.0) : domain.AndAtLeast(0.0);
}

ModelSettings WithLog(const ModelSettings& settings, DiagStream* log)
{
    ModelSettings copy = settings;
    if (log != nullptr) {
        copy.log = log;
    }
    return copy;
}

}  // namespace

teilmodellklasse::teilmodellklasse(DiagStream* diagLog, StatisticsRegistryEntry* registry, int registryCapacity,
                                   const std::string& name, const ModelSettings& settings, int subStepCount,
                                   bool sectionRequired)
    : modelobject(WithLog(settings, diagLog)),
      subSteps(subStepCount)
{
    // Without a zone ranking (test doubles) the object keeps its defaults.
    if (settings.zoneCodes == nullptr) {
        return;
    }

    statisticsRegistry = registry;
    statisticsRegistryCapacity = registryCapacity;
    latitude = settings.latitude;
    longitude = settings.longitude;
    referenceMeridian = settings.referenceMeridian;
    if (outputList != nullptr) {
        outputList[0] = outputListLength;
    }
    if (gridTable != nullptr) {
        zoneGrid = (*gridTable)[1].data;
    }
    pi = kPi;
    degreesPerRadian = kDegreesPerRadian;

    moduleName = name;
    if (log != nullptr) {
        *log << "DEBUG: initializing module " << moduleName << kEndEntry;
    }

    OpenControlFile();
    sectionHeader = "[" + moduleName + "]";
    if (!SeekSection(sectionHeader, sectionRequired ? SectionLookup::Required : SectionLookup::OptionalWithNote)) {
        // Inactive without its section; the file is not kept open, since an
        // open control file holds Ctrl-C off.
        moduleSwitch = 0;
        CloseControlFile();
        return;
    }
    ReadChecked(moduleSwitch, "flow control parameter for ", ValueDomain::WholeNumber());
    ReadChecked(timeStep, "time interval for ", TimeIntervalDomain(moduleSwitch));

    timeStepMinutes = static_cast<int>(timeStep);
    minToIntEndHours = minToIntEnd / 60.0;

    if (minToIntEnd / 60.0 > timeStep / 60.0 + kHourShiftTolerance && moduleName != kRoutingModule) {
        Fail(err::kTimeStepTooShort, "\n-------- error --------\n\nthe time step ", timeStep,
             " minutes as given in the section for the module ", moduleName,
             " \nis shorter than the parameter min_to_int_end with ", minToIntEnd,
             " minutes\nfrom the [output_interval]-section which gives the shift from \n"
             "the hour entry of meteo-data to the time step end\n"
             "this parameter (the 4-th in the section [output_interval])\n"
             "should be set to 0 if the hour markes the end of the time step\n"
             "e.g. like in \"1984 01 01 24\" for daily time steps -> parameter set to 0\n"
             "and it should set to the variable $time, if the hour marks the time step start\n"
             "e.g. like in \"1984 01 01 00\" for daily time steps -> parameter set to 1440 or $time\n\n"
             "-------- error --------");
    }

    stepsPerDay = 1440.0 / timeStep;

    if (moduleSwitch == 0) {
        CloseControlFile();
    }
}

int teilmodellklasse::GetModuleSwitch() { return moduleSwitch; }

int teilmodellklasse::GetTimeStep() { return static_cast<int>(timeStep); }

int teilmodellklasse::GetSubSteps() { return subSteps; }

void teilmodellklasse::SetSubSteps(int subStepCount) { subSteps = subStepCount; }

void teilmodellklasse::ReportFpe(int i1, int i2, int i3, int i4, double a1, double a2, double a3, double a4,
                                 double a5)
{
    // The common case, called from the cell loops of every thread: a plain
    // read of the flag, no write to the shared line.
    if (fpeFlag.load(std::memory_order_relaxed) == 0) return;
    int raised = 1;
    if (fpeFlag.compare_exchange_strong(raised, 2)) {
        if (log != nullptr) {
            *log << "INFO: fpe in i1: " << i1 << ", i2: " << i2 << ", i3: " << i3 << ", i4: " << i4
                 << "\na1: " << a1 << " a2: " << a2 << " a3: " << a3 << " a4: " << a4 << " a5: " << a5 << " "
                 << kEndEntry;
        }
        return;
    }
    // Clear a reported flag, but never a flag the handler raised meanwhile.
    int reported = 2;
    fpeFlag.compare_exchange_strong(reported, 0);
}

// The solar operations compute with the kernels' constants, which are the
// object's.
static_assert(teilmodellklasse::kPi == solar::kPi && teilmodellklasse::kDegreesPerRadian == solar::kDegreesPerRadian);

double teilmodellklasse::SolarDeclination(int64_t day, int month)
{
    return solar::SolarDeclination(day, month, monthLength);
}

double teilmodellklasse::EquationOfTime(int64_t day, int month) { return solar::EquationOfTime(day, month, monthLength); }

double teilmodellklasse::SunElevation(int64_t day, int month, double latitudeDeg, double longitudeDeg, double hour)
{
    const solar::SolarDay sun{SolarDeclination(day, month), EquationOfTime(day, month)};
    return solar::SunElevationDegrees(sun, {latitudeDeg, longitudeDeg, referenceMeridian}, hour);
}

double teilmodellklasse::SunPosition(int64_t day, int month, double& azimuth, double& elevation, double latitudeDeg,
                                     double longitudeDeg, double hour)
{
    const solar::SolarDay sun{SolarDeclination(day, month), EquationOfTime(day, month)};
    const solar::SolarPosition position = solar::SunPosition(sun, {latitudeDeg, longitudeDeg, referenceMeridian}, hour);
    azimuth = position.azimuth;
    elevation = position.elevation;
    return position.azimuth;
}

double teilmodellklasse::IncidenceCosine(double azimuth1, double zenith1, double azimuth2, double zenith2)
{
    return solar::IncidenceCosine(azimuth1, zenith1, azimuth2, zenith2);
}

void teilmodellklasse::SunriseSunset(int64_t day, int month, double& sunrise, double& sunset, double latitudeDeg,
                                     double longitudeDeg)
{
    const solar::SolarDay sun{SolarDeclination(day, month), EquationOfTime(day, month)};
    const solar::SunTimes times = solar::SunriseSunset(sun, {latitudeDeg, longitudeDeg, referenceMeridian});
    sunrise = times.sunrise;
    sunset = times.sunset;
}

void teilmodellklasse::DayNightFraction()
{
    const ModelDate& date = currentDate;
    const int month = static_cast<int>(date.month);
    const solar::SolarDay sun{SolarDeclination(date.day, month), EquationOfTime(date.day, month)};
    // The kernel's sun times, not SunriseSunset's: they tell polar night
    // from polar day.
    const solar::SunTimes times = solar::SunriseSunset(sun, {latitude, longitude, referenceMeridian});
    // [h] the step's end as dated; the minute counts for sub-hourly steps.
    const double hour = static_cast<double>(date.hour) + (date.minute > 0 ? static_cast<double>(date.minute) / 60.0 : 0.0);
    dayNight = solar::DayNightFraction(times, hour, timeStep, minToIntEndHours);
}

double teilmodellklasse::Multiply(double a, double b) { return a * b; }

double teilmodellklasse::WeightedMean(double a, double b, double c, double d)
{
    return c + d == 0.0 ? 0.0 : (a * c + b * d) / (c + d);
}

double teilmodellklasse::ScaledRatio(double a, double b, double c) { return b == c ? 0.0 : b * a / (b - c); }

void teilmodellklasse::LogTimeStep(int64_t minute, int64_t hour, int64_t day, int64_t month, int64_t year,
                                   const std::optional<std::string>& label, const std::optional<std::string>& suffix)
{
    if (moduleSwitch == 0) {
        return;
    }
    const ModelDate date{year, month, day, hour, minute};
    if (InParallelWork()) {
        // Every thread stores the same date; nothing is logged.
#pragma omp critical(teilmodellklasse_step_date)
        SetCurrentStepDate(date);
        return;
    }
    SetCurrentStepDate(date);
    if (log == nullptr) {
        return;
    }

    const int interval = outputInterval;  // [h]
    const bool subHourly = timeStep > 0.0 && timeStep < 60.0;
    bool due = false;
    bool withMinute = false;
    if (interval == 1) {
        due = true;
        withMinute = subHourly;
    } else if (interval == 0) {
        // An interval of 0 hours would divide by zero: no progress lines.
        due = false;
    } else if (subHourly) {
        const int64_t minuteOfDay = hour * 60 + static_cast<int64_t>(minToIntEndHours * 60.0 + static_cast<double>(minute));
        due = minuteOfDay % (static_cast<int64_t>(interval) * 60) == 0 && hour != 0;
        withMinute = true;
    } else {
        due = (static_cast<int64_t>(minToIntEndHours) + hour) % interval == 0;
    }
    if (!due) {
        return;
    }

    const std::string& text = label ? *label : moduleName;
    std::string line;
    if (text.size() < kLabelWidth) {
        line.assign(kLabelWidth - text.size(), ' ');
    }
    line += text;
    line += ' ' + std::to_string(day) + '.' + std::to_string(month) + '.' + std::to_string(year) + ' ' +
            std::to_string(hour);
    if (withMinute) {
        line += ':' + std::to_string(minute) + " h ";
    } else {
        line += ". h ";
    }
    line += "(time of meteo data)";
    if (suffix) {
        line += *suffix;
    }
    *log << line << kEndEntry;
}

int teilmodellklasse::ReadModuleTimeStep(const std::string& name)
{
    if (name.empty() || name == moduleName) {
        return static_cast<int>(timeStep);
    }
    // A handle of its own: the object's control file may be open in the
    // middle of its own section (the routing calls this from its constructor).
    ControlFile other;
    other.Open(log, controlFileName);
    other.SeekSection(log, "[" + name + "]", SectionLookup::Required);
    std::string rest;
    int otherSwitch = 0;
    double otherStep = 0.0;
    // A value that cannot be read is named by the section it stands in.
    const std::string section = "[" + name + "]";
    other.ReadChecked(log, otherSwitch, ValueDomain::WholeNumber(), "flow control parameter for ", section, rest);
    other.ReadChecked(log, otherStep, TimeIntervalDomain(otherSwitch), "time interval for ", section, rest);
    other.Close(log);
    // The whole minutes, as the module's own reading gives them.
    return static_cast<int>(otherStep);
}
