/*
 * Turns a signal into a window close through a pipe: the handler writes a byte, and a Qt notifier
 * reads it in the event loop. CatchTerminationSignals() makes the pipe, so it must come first.
 */
#include "app/termination_signals.h"

#include "platform/termination_signals.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    char byte = 1;
    // A signal handler may call write() but not Qt. A full pipe drops the byte, and those waiting
    // suffice.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

void CatchTerminationSignals()
{
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    OnTerminationSignals(onSignal);
}

void CloseOnTerminationSignals(QWidget* mainWindow)
{
    if (g_signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, mainWindow);
    QPointer<QWidget> window(mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [window] {
        char buf[16];
        // Emptied, so that signals waiting together make one close; the non-blocking read ends the
        // loop.
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        if (window)
            window->close();
    });
}
