#include "ui/termination_signals.h"

#include "ftp/socket_wait.h"
#include "platform/termination_signals.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_terminating = 0;

void onSignal(int)
{
    g_terminating = 1;
    // A socket wait in progress ends within its grace instead of its own bound.
    RequestSocketStop();
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

void CatchTerminationSignals()
{
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    OnTerminationSignals(onSignal);
}

bool TerminationRequested()
{
    return g_terminating != 0;
}

void CloseOnTerminationSignals(QWidget* mainWindow)
{
    if (g_signalPipe[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, mainWindow);
    QPointer<QWidget> window(mainWindow);
    QObject::connect(notifier, &QSocketNotifier::activated, mainWindow, [window] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        // A box that is up would hold the end until someone answers it; its text has been shown.
        for (int boxes = 0; boxes < 8; ++boxes) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == window)
                break;
            modal->close();
        }
        if (window)
            window->close();
    });
}
