// Local time as a test needs it: TZ set for the scope, the previous value back after it.
#pragma once

#include <string>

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
