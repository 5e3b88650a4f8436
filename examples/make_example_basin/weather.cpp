// make_example_basin: weather and station files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/make_example_basin/basin.h"

namespace examplebasin {

std::string StationFile()
{
    std::ostringstream out;
    out << "example stations\nYYYY MM DD HH";
    for (double z : kStationAltitude) out << " " << z;
    out << "\nYYYY MM DD HH";
    for (double x : kStationX) out << " " << static_cast<long>(x);
    out << "\nYYYY MM DD HH";
    for (double y : kStationY) out << " " << static_cast<long>(y);
    out << "\nValley Ridge Middle\n";
    constexpr double kPi = 3.14159265358979323846;
    for (int hour = 0; hour < 48; ++hour) {
        char row[160];
        const int day = 1 + hour / 24;
        const int h = hour % 24;
        const double cycle = 4.0 * std::sin(2.0 * kPi * (h - 9) / 24.0);
        std::snprintf(row, sizeof row, "2020 01 %02d %02d", day, h);
        out << row;
        for (int s = 0; s < kStations; ++s) {
            std::snprintf(row, sizeof row, " %.2f", 3.0 + cycle - 0.0065 * (kStationAltitude[s] - 500.0));
            out << row;
        }
        out << "\n";
    }
    return out.str();
}

// Precipitation [mm/h] of the same stations, in a file of its own.
std::string PrecipitationFile()
{
    std::ostringstream out;
    out << "example precipitation\nYYYY MM DD HH";
    for (double z : kStationAltitude) out << " " << z;
    out << "\nYYYY MM DD HH";
    for (double x : kStationX) out << " " << static_cast<long>(x);
    out << "\nYYYY MM DD HH";
    for (double y : kStationY) out << " " << static_cast<long>(y);
    out << "\nValley Ridge Middle\n";
    for (int hour = 0; hour < 48; ++hour) {
        char row[160];
        std::snprintf(row, sizeof row, "2020 01 %02d %02d", 1 + hour / 24, hour % 24);
        out << row;
        const bool shower = hour >= 6 && hour <= 9;
        for (int s = 0; s < kStations; ++s) {
            std::snprintf(row, sizeof row, " %.2f", shower ? 1.0 + 0.02 * (kStationAltitude[s] - 480.0) : 0.0);
            out << row;
        }
        out << "\n";
    }
    return out.str();
}

// Cell centres in the grid's projected metres.
double StationX(const ValleyShape& shape, const ValleyStation& s)
{
    return 600000.0 + (shape.ColumnAt((s.column - 0.5) / kValleyColumns) - 0.5) * 100.0;
}

double StationY(const ValleyShape& shape, const ValleyStation& s)
{
    return 5200000.0 + (shape.rows - shape.RowAt((s.row - 0.5) / kValleyRows) + 0.5) * 100.0;
}

// Relative humidity [%] for a precipitation [mm/h]: 55 to 95 against the
// daily cycle, 100 in rain.
double HumidityFor(int hour, double precipitation)
{
    if (precipitation > 0.0) return 100.0;
    return 75.0 - 20.0 * std::sin(2.0 * kPi * (hour % 24 - 9) / 24.0);
}

// Wind speed [m/s]: 1 to 6, strongest on the ridge and in the afternoon.
double ValleyWind(int hour, double altitude)
{
    return (1.5 + 3.0 * (altitude - 700.0) / 1250.0) * (1.0 + 0.3 * std::sin(2.0 * kPi * (hour % 24 - 8) / 24.0));
}

// Global radiation [W/m2] for a precipitation [mm/h]: a clear-sky day curve
// for 47 deg N (solar time), 0 at night, cut to 30 % in rain.
double RadiationFor(int hour, double altitude, double precipitation)
{
    const double dayOfYear = 121.0 + hour / 24;
    const double declination = 23.45 * kPi / 180.0 * std::sin(2.0 * kPi * (284.0 + dayOfYear) / 365.0);
    const double latitude = 47.0 * kPi / 180.0;
    const double hourAngle = 15.0 * kPi / 180.0 * (hour % 24 + 0.5 - 12.0);
    const double sine = std::sin(latitude) * std::sin(declination) +
                        std::cos(latitude) * std::cos(declination) * std::cos(hourAngle);
    if (sine <= 0.0) return 0.0;
    const double clear = 1100.0 * std::pow(sine, 1.15) * (1.0 + 0.00005 * (altitude - 700.0));
    return precipitation > 0.0 ? 0.3 * clear : clear;
}

// The event's rate [mm/h] in its hour `offset` of `hours`: a sine over the
// event, more at altitude (+60 % from 700 m to 1950 m), at most `peak` at
// 700 m.
double EventRate(int offset, int hours, double peak, double altitude)
{
    const double shape = std::sin(kPi * (offset + 0.5) / hours);
    return peak * (1.0 + 0.6 * (altitude - 700.0) / 1250.0) * shape;
}

// Precipitation [mm/h] of the valley: three events, the second in the cold
// spell; at most 4 mm/h on the ridge.
double ValleyPrecipitation(int hour, double altitude)
{
    struct Event {
        int start;
        int hours;
    };
    constexpr Event kEvents[] = {{2 * 24 + 6, 12}, {8 * 24 + 3, 18}, {15 * 24 + 14, 6}};
    for (const Event& e : kEvents) {
        if (hour >= e.start && hour < e.start + e.hours) return EventRate(hour - e.start, e.hours, 2.5, altitude);
    }
    return 0.0;
}

// Temperature [deg C]: a daily cycle of +-5 K around 12 deg C at 700 m,
// -0.0065 K/m, and a cold spell of up to 8 K over days 8 to 10.
double ValleyTemperature(int hour, double altitude)
{
    const int h = hour % 24;
    const double cycle = 5.0 * std::sin(2.0 * kPi * (h - 9) / 24.0);
    const double spell = hour >= 7 * 24 && hour < 10 * 24 ? 8.0 * std::sin(kPi * (hour - 7 * 24) / 72.0) : 0.0;
    return 12.0 + cycle - 0.0065 * (altitude - 700.0) - spell;
}

double ValleyHumidity(int hour, double altitude) { return HumidityFor(hour, ValleyPrecipitation(hour, altitude)); }

double ValleyRadiation(int hour, double altitude)
{
    return RadiationFor(hour, altitude, ValleyPrecipitation(hour, altitude));
}

double WholePrecipitation(int hour, double altitude)
{
    const int t = hour % kWeekHours;
    if (t >= kFrontStart && t < kFrontStart + kFrontHours) {
        return EventRate(t - kFrontStart, kFrontHours, 2.5, altitude);
    }
    if (t >= kShowerStart && t < kShowerStart + kShowerHours) {
        return EventRate(t - kShowerStart, kShowerHours, 1.5, altitude);
    }
    return 0.0;
}

// Temperature [deg C]: a daily cycle of +-5 K around 12 deg C at 700 m on
// the first day, 0.15 K more every day, -0.0065 K/m, and the front's cold
// of up to 14 K around 06:00 of the week's second day.
double WholeTemperature(int hour, double altitude)
{
    const double cycle = 5.0 * std::sin(2.0 * kPi * (hour % 24 - 9) / 24.0);
    const double front = (hour % kWeekHours - 30.0) / 12.0;
    return 12.0 + 0.15 * hour / 24.0 + cycle - 0.0065 * (altitude - 700.0) - 14.0 * std::exp(-front * front);
}

double WholeHumidity(int hour, double altitude) { return HumidityFor(hour, WholePrecipitation(hour, altitude)); }

double WholeRadiation(int hour, double altitude)
{
    return RadiationFor(hour, altitude, WholePrecipitation(hour, altitude));
}

std::string ValleyStationFile(const ValleyShape& shape, const char* title, StationSeries value,
                              DailyValue daily, double factor)
{
    std::ostringstream out;
    out << title << "\nYYYY MM DD HH";
    for (const ValleyStation& s : kValleyStations) out << " " << s.altitude;
    out << "\nYYYY MM DD HH";
    for (const ValleyStation& s : kValleyStations) out << " " << static_cast<long>(StationX(shape, s));
    out << "\nYYYY MM DD HH";
    for (const ValleyStation& s : kValleyStations) out << " " << static_cast<long>(StationY(shape, s));
    out << "\n";
    for (const ValleyStation& s : kValleyStations) out << (&s == kValleyStations ? "" : " ") << s.name;
    out << "\n";
    // Daily rows are stamped 00, the start of their day: the sum or the
    // mean of the day's 24 hourly values.
    const int hours = daily == DailyValue::none ? 1 : 24;
    for (int hour = 0; hour < kValleyHours; hour += hours) {
        char row[64];
        std::snprintf(row, sizeof row, "2001 05 %02d %02d", 1 + hour / 24, hour % 24);
        out << row;
        for (const ValleyStation& s : kValleyStations) {
            double sum = 0.0;
            for (int h = hour; h < hour + hours; ++h) sum += factor * value(h, s.altitude);
            std::snprintf(row, sizeof row, " %.2f", daily == DailyValue::mean ? sum / hours : sum);
            out << row;
        }
        out << "\n";
    }
    return out.str();
}

// 1.0 mm every hour of `days` days from 1.1.2020 (2020 is a leap year).
std::string ColumnStationFile(int days)
{
    constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::ostringstream out;
    out << "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 3500150\nYYYY MM DD HH 5500150\nstation\n";
    int month = 0;
    int day = 1;
    for (int d = 0; d < days; ++d) {
        for (int hour = 0; hour < 24; ++hour) {
            char row[48];
            std::snprintf(row, sizeof row, "2020 %02d %02d %02d 1.0\n", month + 1, day, hour);
            out << row;
        }
        if (++day > kMonthDays[month]) {
            day = 1;
            ++month;
        }
    }
    return out.str();
}

std::string StripStationFile()
{
    return "precipitation\nYYYY MM DD HH 500\nYYYY MM DD HH 2500\nYYYY MM DD HH 500\nstation\n"
           "2020 01 01 00 12.0\n2020 01 01 01 0.0\n";
}

// The observed discharge at the outlet [m3/s], hourly over the three
// weeks from 1.5.2001 00:00, from closed formulas: a base flow of
// 0.03 m3/s, and each week a wave after the cold front (its crest 12 h
// after the front has passed, 0.08 m3/s above the base) and a smaller one
// after the shower of the fifth day.
double ObservedDischarge(int hour)
{
    const auto wave = [](double since, double crest, double peak) {
        if (since <= 0.0) return 0.0;
        const double x = since / crest;
        return peak * x * std::exp(1.0 - x);
    };
    const int t = hour % kWeekHours;
    return 0.03 + wave(t - (kFrontStart + kFrontHours), 12.0, 0.08) + wave(t - (kShowerStart + kShowerHours), 6.0, 0.02);
}

// The observed discharge file; `daily`: one row a day (stamped 00), the
// day's mean.
std::string ObservedDischargeFile(bool daily)
{
    std::ostringstream out;
    out << "YY\tMM\tDD\tHH\tQ_outlet\n";
    const int hours = daily ? 24 : 1;
    for (int hour = 0; hour < kValleyHours; hour += hours) {
        double sum = 0.0;
        for (int h = hour; h < hour + hours; ++h) sum += ObservedDischarge(h);
        char row[96];
        std::snprintf(row, sizeof row, "2001\t5\t%d\t%d\t%.5f\n", 1 + hour / 24, hour % 24, sum / hours);
        out << row;
    }
    return out.str();
}

// The total runoff per subbasin [mm per hour] of a former run of the
// basin, 48 hourly rows from 1.1.2020 00:00: 0.1 mm from both zones, and
// from zone 7 a wave of 2 mm between 6:00 and 17:00 of the first day.
std::string FormerRunoffFile()
{
    std::ostringstream out;
    out << "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\ttot_average\n"
        << "total runoff [mm] (of a former run, written by make_example_basin --routing)\n--\t--\t--\t--\t0.5\t0.5\t1\n";
    for (int h = 0; h < 48; ++h) {
        const double west = h >= 6 && h <= 17 ? 2.0 : 0.1;
        const double east = 0.1;
        char row[128];
        std::snprintf(row, sizeof row, "2020\t%2d\t%2d\t%2d\t%.3f\t%.3f\t%.3f\n", 1, 1 + h / 24, h % 24, east, west,
                      (east + west) / 2.0);
        out << row;
    }
    return out.str();
}

}  // namespace examplebasin
