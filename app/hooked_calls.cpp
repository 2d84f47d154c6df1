#include "app/hooked_calls.h"

#include "ftp/socket_wait.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

namespace
{
// As often as a socket wait calls its hook.
constexpr auto kHookSlice = std::chrono::milliseconds(50);
} // namespace

HookedCalls::~HookedCalls()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HookedCalls::run(const std::function<void()>& call, const std::function<void()>& hook)
{
    if (hook && !thread_.joinable()) {
        try {
            thread_ = std::thread([this] { serve(); });
        } catch (const std::system_error&) {
            // No thread to be had: the call waits without the hook.
        }
    }
    if (!hook || !thread_.joinable()) {
        call();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &call;
    done_ = false;
    thrown_ = nullptr;
    wake_.notify_all();
    while (!wake_.wait_for(lock, kHookSlice, [this] { return done_; })) {
        lock.unlock();
        try {
            hook();
        } catch (...) {
            // The call works in the caller's frame: it ends (within its own bound) first.
            lock.lock();
            wake_.wait(lock, [this] { return done_; });
            throw;
        }
        lock.lock();
    }
    // As it would have come out of the call on this thread.
    if (std::exception_ptr thrown = std::exchange(thrown_, nullptr))
        std::rethrow_exception(thrown);
}

void HookedCalls::serve()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || job_ != nullptr; });
        if (quit_)
            return;
        const std::function<void()>* job = job_;
        job_ = nullptr;
        lock.unlock();
        std::exception_ptr thrown;
        try {
            (*job)();
        } catch (...) {
            thrown = std::current_exception();
        }
        lock.lock();
        thrown_ = thrown;
        done_ = true;
        wake_.notify_all();
    }
}
