// The login the window keeps for logging in again: its password leaves no bytes behind where it
// was, and while the program holds one it cannot be dumped.
#include "app/server_relogin.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/prctl.h>

namespace
{

// Whether any byte of `was` is still in its place at `at`.
bool anyByteLeft(const char* at, const std::string& was)
{
    for (size_t i = 0; i < was.size(); ++i)
        if (at[i] == was[i])
            return true;
    return false;
}

TEST(KeptLogin, ItsPasswordLeavesNoBytesBehindAndCannotBeDumped)
{
    // Longer than a string keeps in itself: the bytes live in a buffer of their own.
    const std::string typed = "typed into Connection Setup";
    ServerLogin elsewhere;
    struct Case {
        const char* what;
        std::function<void(ServerLogin& kept)> handOn;
    };
    const Case cases[] = {
        {"Close Connection forgets it", [](ServerLogin& kept) { kept = ServerLogin(); }},
        {"another Connection Setup replaces it",
         [](ServerLogin& kept) {
             kept = {"192.0.2.1", 21, "other", std::string("another"), "cam.jpg", true};
         }},
        {"it is moved on", [&](ServerLogin& kept) { elsewhere = std::move(kept); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerLogin kept{"127.0.0.1", 21, "qamo", typed, "cam.jpg", true};
        EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 0) << "a core file or a debugger could read it";
        const char* bytes = kept.password.text().data();
        c.handOn(kept);
        // The buffer is still the string's own; what was there is gone.
        EXPECT_FALSE(anyByteLeft(bytes, typed));
    }
    EXPECT_EQ(elsewhere.password.text(), typed);
}

} // namespace
