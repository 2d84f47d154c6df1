// A command the user gave to be told of something (a camera whose picture went stale, and again
// when it is back): run without a shell, its words split at blanks and nothing in them expanded,
// what it prints going to our standard error, for at most a bounded time. It never holds up the
// caller: poll() reaps it and ends one that overstays.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class AlertCommand
{
  public:
    using Clock = std::chrono::steady_clock;
    // How long one run may take before it is asked to end (SIGTERM), and then killed.
    static constexpr std::chrono::seconds kTimeLimit{30};
    static constexpr std::chrono::seconds kKillAfter{5};

    explicit AlertCommand(std::chrono::milliseconds timeLimit = kTimeLimit) : timeLimit_(timeLimit)
    {
    }
    ~AlertCommand();
    AlertCommand(const AlertCommand&) = delete;
    AlertCommand& operator=(const AlertCommand&) = delete;

    // The words of `command`: split at spaces and tabs. Empty for a blank one.
    static std::vector<std::string> Words(const std::string& command);

    // Starts `command` with `environment` added to ours; while one runs, this one starts when it
    // has ended (only the newest waits). takeSaid() then has one line for the start and the end
    // of each run, and for one that could not start.
    void run(const std::string& command, const std::map<std::string, std::string>& environment);
    // Reaps a run that ended, ends one past its time, starts the one waiting. Never blocks.
    void poll();
    bool running() const { return pid_ > 0 || pending_; }

    // What poll() and run() said since the last take (for the caller's log).
    std::vector<std::string> takeSaid();

  private:
    std::string limitText() const;
    void start(const std::string& command, const std::map<std::string, std::string>& environment);

    std::chrono::milliseconds timeLimit_;
    pid_t pid_ = -1;
    std::string runningCommand_;
    Clock::time_point startedAt_{};
    bool termSent_ = false;
    bool pending_ = false;
    std::string pendingCommand_;
    std::map<std::string, std::string> pendingEnvironment_;
    std::vector<std::string> said_;
};
