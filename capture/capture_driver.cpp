/*
 * Words durations and reasons for messages: 2000 ms gives "2 seconds", 1500 ms gives "1.5
 * seconds", and an empty reason stays empty.
 */
#include "capture/capture_driver.h"

#include <cstdio>

std::string DescribeDuration(DWORD ms)
{
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f seconds", ms / 1000.0);
    return text;
}

std::string AsSentence(std::string text)
{
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}
