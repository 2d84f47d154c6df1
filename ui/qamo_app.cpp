// The application object itself: the one instance, start-up and shut-down.
#include "ui/qamo_app.h"

#include "app/window_texts.h"
#include "capture/capture_records.h"
#include "platform/command_line.h"
#include "platform/main_window_texts.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

// Holds the single application object and runs the program's start-up and shut-down. Start-up
// reads the command line, makes the main window through the factory given to AddDocTemplate, and
// only then loads settings and opens the capture window, so AddDocTemplate must be called before
// InitInstance. Once the filter is installed, application events reach PreTranslateMessage, which
// offers them to the start-up picture and lets them all go on.
CQAMOApp theApp;

CQAMOApp* AfxGetApp()
{
    return &theApp;
}

CQAMOApp::CQAMOApp() : m_bCapConnected(FALSE) {}

CQAMOApp::~CQAMOApp() = default;

void CQAMOApp::AddDocTemplate(const MainWindowTemplate& docTemplate)
{
    m_docTemplate = docTemplate;
}

void CQAMOApp::SetMainFrame(AppMainFrame* frame)
{
    m_pMainFrame = frame;
    // The window pointer follows the frame: passing null clears both, and message boxes then have
    // no owner.
    m_pMainWnd = frame ? frame->GetWindow() : nullptr;
}

BOOL CQAMOApp::PreTranslateMessage(QEvent* event)
{
    if (m_docTemplate.startupPictureInput)
        m_docTemplate.startupPictureInput(event);
    return FALSE;
}

namespace
{
class PreTranslateFilter : public QObject
{
  public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override
    {
        return theApp.PreTranslateMessage(event) != FALSE;
    }
};
} // namespace

void InstallPreTranslateFilter()
{
    // Needs the Qt application object to exist already, and does nothing before that; the
    // application then owns the filter.
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(new PreTranslateFilter(app));
}

BOOL CQAMOApp::InitInstance()
{
    CCommandLineInfo cmdInfo;
    ParseCommandLine(m_args, cmdInfo);
    if (m_docTemplate.enableStartupPicture)
        m_docTemplate.enableStartupPicture(cmdInfo.m_bShowSplash);
    // A profile path set before this call wins over the one from the command line.
    if (GetProfilePath().empty())
        SetProfilePath(ResolveProfilePath(cmdInfo.m_strProfile, "qamo"));
    m_strCaptureSource = cmdInfo.m_strSource;

    // Sockets need no start-up here; a peer that closes must give an error, not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    ReadWindowRect();

    // The shell command: a bad command line ends start-up here, before any setting is touched.
    if (cmdInfo.m_bShowHelp || !cmdInfo.m_strError.empty()) {
        if (!cmdInfo.m_strError.empty())
            std::fprintf(stderr, "qamo: %s\n", cmdInfo.m_strError.c_str());
        std::fputs(kCommandLineUsage, stderr);
        return FALSE;
    }
    AppMainFrame* frame = m_docTemplate.createFrame ? m_docTemplate.createFrame() : nullptr;
    if (!frame)
        return FALSE;
    SetMainFrame(frame);
    frame->ShowWindow();

    LoadSettings();

    CreateCaptureWindow();

    if (m_bCapConnected)
        PrepareConnectedCapture(*frame);

    AllocImageBuffer();
    frame->UpdateCaptureLayout();
    mainWindowTexts().setTitle(kNotConnectedTitle);
    return TRUE;
}

int CQAMOApp::ExitInstance()
{
    if (IsCaptureWindow(m_hCapWnd))
        capSendMessage(m_hCapWnd, WM_CAP_DRIVER_DISCONNECT);
    CWinApp::ExitInstance();
    ReleaseImageBuffer();
    // Settings are saved only if they were loaded, so a run that ended early, as after a help
    // request, does not write values it never read.
    if (m_bSettingsLoaded)
        SaveSettings();
    return 0;
}
