// qamo: the program with the main window.
#include "platform/command_line.h"
#include "platform/private_temp_dir.h"
#include "ui/doc_template.h"
#include "ui/qamo_app.h"
#include "ui/qt_message_box.h"
#include "ui/termination_signals.h"
#include "version.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Qt aborts when it cannot reach a display; say so plainly instead.
bool haveDisplay()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// A command line that cannot be understood: what was wrong, then the usage.
int usageError(const CCommandLineInfo& info)
{
    std::fprintf(stderr, "qamo: %s\n\n%s", info.m_strError.c_str(), kCommandLineUsage);
    return kCommandLineUsageExit;
}
} // namespace

int main(int argc, char** argv)
{
    // The usage and the version need no window, so no display either.
    CCommandLineInfo asked;
    ParseCommandLine(std::vector<std::string>(argv, argv + argc), asked);
    if (asked.m_bShowHelp) {
        std::fputs(kCommandLineUsage, stdout);
        return 0;
    }
    if (asked.m_bShowVersion) {
        std::printf("qamo %s\n", kQamoVersion);
        return 0;
    }
    if (!haveDisplay()) {
        if (!asked.m_strError.empty())
            return usageError(asked);
        std::fputs("qamo: no display found (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                   "Start it from a desktop session, or for a run without a screen use\n"
                   "xvfb-run or QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 1;
    }
    CatchTerminationSignals();
    // Each frame's file lives in a folder of our own; a frame also tries to make it, and says why
    // when it cannot.
    if (std::string why; !MakePrivateTempDir(why))
        std::fprintf(stderr, "qamo: %s\n", why.c_str());
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("qamo");
    InstallQtMessageBoxes();
    InstallPreTranslateFilter();
    // While a socket call of the session waits the window keeps repainting; user input and our
    // own signal notifier wait until the call is done.
    theApp.SetWaitHook([] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
    });

    for (const QString& arg : QApplication::arguments())
        theApp.m_args.push_back(arg.toStdString());
    // Checked again without the options Qt took for itself (-display, -platform and the like).
    CCommandLineInfo remaining;
    ParseCommandLine(theApp.m_args, remaining);
    if (!remaining.m_strError.empty()) {
        RemovePrivateTempDir();
        return usageError(remaining);
    }
    theApp.AddDocTemplate(QamoDocTemplate());

    if (theApp.InitInstance()) {
        CloseOnTerminationSignals(theApp.m_pMainWnd);
        qapp.exec();
    } else
        delete theApp.m_pMainWnd; // a failed start-up still closes what it opened
    const int code = theApp.ExitInstance();
    RemovePrivateTempDir();
    return code;
}
