// What pane 0 says while a transfer keeps going after a failure.
#include "ui/window_transfer.h"

#include <gtest/gtest.h>

namespace
{

using std::chrono::milliseconds;

TEST(KeepGoingText, OneLineWithTheReasonAndTheWaitInWholeSeconds)
{
    struct Case {
        const char* what;
        const char* reason;
        milliseconds wait;
        const char* shown;
    };
    const Case cases[] = {
        {"Upload", "The attempt to connect was rejected.", milliseconds(8000),
         "Upload failed: The attempt to connect was rejected. Next attempt in 8 s"},
        // A box's two lines become one; the reply keeps its own words.
        {"Upload", "The server refused \"STOR cam.jpg.tmp\":\n553 Could not create file.",
         milliseconds(1000),
         "Upload failed: The server refused \"STOR cam.jpg.tmp\": 553 Could not create file. Next "
         "attempt in 1 s"},
        // Part of a second counts as a whole one, and no wait reads as less than one.
        {"Capture", "The camera is gone", milliseconds(1500),
         "Capture failed: The camera is gone. Next attempt in 2 s"},
        {"Upload", "", milliseconds(0), "Upload failed: no reason given. Next attempt in 1 s"},
        {"Upload", "Stalled. ", milliseconds(60000),
         "Upload failed: Stalled. Next attempt in 60 s"},
        // A server's words are text: its controls and direction marks do nothing.
        {"Upload", "550 \x1b[2Jgone\u202e gpj.mac", milliseconds(1000),
         "Upload failed: 550 ?[2Jgone? gpj.mac. Next attempt in 1 s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowTransfer::FailureText(c.what, c.reason, c.wait), c.shown) << c.reason;
}

} // namespace
