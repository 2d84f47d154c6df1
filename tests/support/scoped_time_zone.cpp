/*
 * Changes the process-wide TZ variable and turns calendar dates into time_t; tzset() follows each
 * change so the C library takes it up.
 */
#include "tests/support/scoped_time_zone.h"

#include <cstdlib>
#include <ctime>

ScopedTimeZone::ScopedTimeZone(const char* tz)
{
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied because setenv() may invalidate getenv()'s pointer; had_ tells an unset TZ from an
    // empty one.
    saved_ = old ? old : "";
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (had_)
        ::setenv("TZ", saved_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

namespace
{
std::tm calendar(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // tm counts years from 1900: 2024 becomes 124.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}
} // namespace

std::time_t UtcTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t = calendar(year, month, day, hour, minute, second);
    return ::timegm(&t);
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t = calendar(year, month, day, hour, minute, second);
    // Lets mktime() decide whether daylight saving applies.
    t.tm_isdst = -1;
    return std::mktime(&t);
}
