// A destination that does what each test scripts: each open and each publish gives the next
// outcome of its list (success once the list runs out), and so does each archive copy; it
// notes what it was asked.
#pragma once

#include "app/destination.h"

#include <deque>
#include <functional>
#include <vector>

inline FtpOutcome ScriptedFailure(FtpStep step, FtpProblem problem = FtpProblem::NoReply)
{
    FtpOutcome outcome;
    outcome.step = step;
    outcome.problem = problem;
    return outcome;
}

class ScriptedDestination : public Destination
{
  public:
    std::deque<DestinationOutcome> opens;
    std::deque<DestinationOutcome> publishes;
    bool dropped = false;
    int openCount = 0;
    int publishCount = 0;
    std::vector<BYTE> lastPicture;   // the last picture that went up
    std::function<void()> onPublish; // runs at the start of every publish
    std::deque<DestinationOutcome> archiveCopies; // what each publishAs gives
    std::vector<std::string> archived;            // the names asked for, in order
    // Whether the session is open: a publish on a closed one fails as the server closed it.
    bool opened = true;
    std::function<void()> onPublishAs; // runs at the start of every publishAs

    DestinationOutcome open(const ServerLogin&, DestinationProgress&) override
    {
        ++openCount;
        dropped = false;
        opened = true;
        return next(opens);
    }
    void close() override {}
    bool isOpen() const override { return opened; }
    bool droppedByPeer() override { return dropped; }
    DestinationOutcome publish(const std::vector<BYTE>& jpeg) override
    {
        ++publishCount;
        if (onPublish)
            onPublish();
        if (!opened)
            return ScriptedFailure(FtpStep::Upload, FtpProblem::Closed);
        DestinationOutcome outcome = next(publishes);
        if (outcome.ok())
            lastPicture = jpeg;
        return outcome;
    }
    DestinationOutcome publishAs(const std::string& name, const std::vector<BYTE>&) override
    {
        archived.push_back(name);
        if (onPublishAs)
            onPublishAs();
        return next(archiveCopies);
    }
    std::string serverName() const override { return "scripted"; }
    bool protectsLogin() const override { return true; }
    void setStopGrace(std::chrono::milliseconds) override {}

  private:
    static DestinationOutcome next(std::deque<DestinationOutcome>& script)
    {
        if (script.empty())
            return {};
        DestinationOutcome outcome = script.front();
        script.pop_front();
        return outcome;
    }
};
