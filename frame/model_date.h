// Dates of the model: five integers year, month, day, hour, minute (all
// -9999 when there is no date), the DateKey that orders them, and the one
// month-length rule every part of the model uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr int64_t kNoDate = -9999;

// Weights of the DateKey: every month counts as 31 days, so the key orders
// dates but is no count of minutes.
inline constexpr int64_t kKeyYear = 535680;
inline constexpr int64_t kKeyMonth = 44640;
inline constexpr int64_t kKeyDay = 1440;
inline constexpr int64_t kKeyHour = 60;
inline constexpr int64_t kKeyMinute = 1;

using DateKey = int64_t;

constexpr DateKey MakeDateKey(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute)
{
    return year * kKeyYear + month * kKeyMonth + day * kKeyDay + hour * kKeyHour + minute * kKeyMinute;
}

struct ModelDate {
    int64_t year = kNoDate;
    int64_t month = kNoDate;
    int64_t day = kNoDate;
    int64_t hour = kNoDate;
    int64_t minute = kNoDate;

    constexpr DateKey Key() const { return MakeDateKey(year, month, day, hour, minute); }
    constexpr bool IsSet() const { return year != kNoDate; }
    friend constexpr bool operator==(const ModelDate&, const ModelDate&) = default;
};

// Gregorian rule.
// The date as the messages name it: "1.5.2001 03:00".
inline std::string MessageDateText(const ModelDate& date)
{
    char text[128];
    std::snprintf(text, sizeof text, "%lld.%lld.%lld %02lld:%02lld", static_cast<long long>(date.day),
                  static_cast<long long>(date.month), static_cast<long long>(date.year),
                  static_cast<long long>(date.hour), static_cast<long long>(date.minute));
    return text;
}

constexpr bool IsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Length of month 1..12 of the given year; 0 for a month outside 1..12.
constexpr int DaysInMonth(int64_t year, int64_t month)
{
    constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month];
}

// Days from 1970-01-01 to the civil date; months outside 1..12 carry into
// the neighbouring years, days outside the month into the neighbouring
// months, as the C library's UTC conversion does.
constexpr int64_t UtcDayNumber(int64_t year, int64_t month, int64_t day)
{
    const int64_t monthIndex = month - 1;
    const int64_t carry = monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12);
    year += carry;
    month = monthIndex - carry * 12 + 1;
    // Years counted from March, so February's length closes the year.
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + (day - 1);
}

// Seconds since 1970-01-01 00:00 UTC of year-month-day hour:00:00; hours
// outside 0..23 carry into the neighbouring days (hour 24 is 0:00 of the
// next day). Independent of the machine's time zone.
constexpr int64_t UtcSeconds(int64_t year, int64_t month, int64_t day, int64_t hour)
{
    return (UtcDayNumber(year, month, day) * 24 + hour) * 3600;
}
