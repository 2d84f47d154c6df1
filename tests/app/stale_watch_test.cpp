// When the picture on the server counts as stale, and the durations the user writes for it.
#include "app/stale_watch.h"

#include <gtest/gtest.h>

namespace
{
using std::chrono::seconds;
using Change = StaleWatch::Change;

TEST(StaleWatch, GoesStaleOnceAfterTheBoundAndRecoversWithTheNextUpload)
{
    const StaleWatch::WallClock::time_point start{seconds(1000000)};
    StaleWatch watch(seconds(600), start);
    // A default time point stands for no upload yet, and the age then counts from start. The times
    // are passed in, so ten minutes go by without sleeping. The bound itself is already too old:
    // 599 s is fresh, 600 s is stale.
    const StaleWatch::WallClock::time_point none{};
    EXPECT_EQ(watch.check(none, start + seconds(599)), Change::None) << "counted from the start";
    EXPECT_EQ(watch.check(none, start + seconds(600)), Change::Stale);
    EXPECT_EQ(watch.check(none, start + seconds(5000)), Change::None) << "said once";
    const auto upload = start + seconds(5001);
    // The upload time is also passed as the present, so the age is 0 and the stale state ends.
    EXPECT_EQ(watch.check(upload, upload), Change::Recovered);
    EXPECT_FALSE(watch.stale());
    EXPECT_EQ(watch.check(upload, upload + seconds(599)), Change::None) << "from the upload now";
    EXPECT_EQ(watch.check(upload, upload + seconds(600)), Change::Stale);
}

TEST(StaleWatch, DurationsAreSecondsMinutesOrHoursFromOneSecondToAWeek)
{
    const struct {
        const char* text;
        long long seconds; // 0: refused
        const char* shown;
    } cases[] = {
        {"90", 90, "90 s"},
        {"90s", 90, "90 s"},
        {"10m", 600, "10 min"},
        {"2h", 7200, "2 h"},
        {"168h", 604800, "168 h"},
        {"169h", 0, ""},
        {"0", 0, ""},
        {"", 0, ""},
        {"m", 0, ""},
        {"-5m", 0, ""},
        {"1.5h", 0, ""},
        {"10 m", 0, ""},
        {"99999999999999s", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseDuration(c.text);
        // A 0 in the table can mark a refusal because the shortest duration accepted is one
        // second.
        ASSERT_EQ(parsed.has_value(), c.seconds != 0);
        if (parsed) {
            EXPECT_EQ(parsed->count(), c.seconds);
            // The text is built from the parsed value, not echoed: 90 and 90s both show as 90 s.
            EXPECT_EQ(DurationText(*parsed), c.shown);
        }
    }
}

} // namespace
