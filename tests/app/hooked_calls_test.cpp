// A call run beside its hook: whatever throws, the hook on the caller's thread or the call on
// its own, run() returns only once the call has ended, with the exception, and the next call is
// run whole.
#include "app/hooked_calls.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace
{
using namespace std::chrono_literals;

TEST(HookedCalls, AThrowIsPassedOnOnlyOnceTheCallHasEndedAndTheNextCallRunsWhole)
{
    const struct {
        const char* name;
        bool hookThrows; // else the call does
    } cases[] = {{"the hook throws", true}, {"the call throws", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookedCalls calls;
        std::atomic<bool> ended{false};
        const bool hookThrows = c.hookThrows;
        EXPECT_THROW(calls.run(
                         [&] {
                             // Long enough for the hook to be called a few times.
                             std::this_thread::sleep_for(300ms);
                             ended = true;
                             if (!hookThrows)
                                 throw std::runtime_error("the call");
                         },
                         [&] {
                             if (hookThrows)
                                 throw std::runtime_error("the hook");
                         }),
                     std::runtime_error);
        EXPECT_TRUE(ended) << "run() gave up while the call still ran on the caller's frame";
        std::atomic<int> second{0};
        calls.run(
            [&] {
                std::this_thread::sleep_for(100ms);
                second = 1;
            },
            [] {});
        EXPECT_EQ(second, 1) << "the next run() returned before its call had ended";
    }
}
} // namespace
