// Time codes in a caption: %Y %m %d %H %M %S %a %b %Z and %%, with strftime's meaning, in local
// time. Any other % sequence is left as typed, so a caption written before codes existed ("50%
// off") reads as it did.
#pragma once

#include <QString>
#include <ctime>

// True when the text holds a code whose expansion changes with the time (%% alone does not).
bool HasTimeCodes(const QString& text);

// The text with each code replaced by its value at `when`, local time.
QString ExpandTimeCodes(const QString& text, std::time_t when);
