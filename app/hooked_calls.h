// Blocking calls that leave their caller's thread free for a hook: the call runs on a thread of
// its own, kept for the next one, while the caller's thread calls the hook every few tens of
// milliseconds until the call returns. For libraries whose calls block without a hook of their
// own (libssh); the call must bound its own wait.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class HookedCalls
{
  public:
    HookedCalls() = default;
    ~HookedCalls();
    HookedCalls(const HookedCalls&) = delete;
    HookedCalls& operator=(const HookedCalls&) = delete;

    // Runs `call` and returns when it has: on the thread of its own while `hook` calls, on this
    // one without a hook (or when no thread can be had). What either throws comes out of run()
    // once the call has ended.
    void run(const std::function<void()>& call, const std::function<void()>& hook);

  private:
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void()>* job_ = nullptr;
    std::exception_ptr thrown_; // by the last call on the thread
    bool done_ = false, quit_ = false;
    std::thread thread_;
};
