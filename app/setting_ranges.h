// The values a setting may take, wherever it comes from: the profile or the command line.
#pragma once

struct SettingRange {
    int low;
    int high;
    constexpr bool holds(long long value) const { return value >= low && value <= high; }
};

// A server's TCP port.
inline constexpr SettingRange kPortRange{1, 65535};
// Where an FTP server listens unless told otherwise.
inline constexpr int kDefaultFtpPort = 21;
// JPEG quality.
inline constexpr SettingRange kQualityRange{0, 100};
// The caption strip's height in pixel rows; its last 8 rows are never sent.
inline constexpr SettingRange kStripHeightRange{8, 1000};
// Live frames a palette is made from.
inline constexpr SettingRange kSampleFramesRange{1, 100};
// The longest time between pictures: intervals are kept in whole microseconds in a signed
// 32-bit setting.
inline constexpr int kMaxIntervalSeconds = 2147;
