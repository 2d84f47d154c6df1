// Local time as a test needs it: TZ set for the scope, the previous value back after it, and
// the moments a test names by the calendar.
#pragma once

#include <ctime>
#include <string>

// Central European time with its rules for daylight saving, as Europe/Berlin has them.
constexpr const char* kBerlinTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// The moment of a calendar date and time (month 1-12) in UTC, and in the local time zone
// (whose rules decide daylight saving).
std::time_t UtcTime(int year, int month, int day, int hour, int minute, int second);
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second = 0);

class ScopedTimeZone
{
  public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  private:
    bool had_ = false;
    std::string saved_;
};
