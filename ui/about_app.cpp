// The About command, the one command the application object handles itself.
#include "ui/qamo_app.h"

#include "ui/about_dlg.h"

void CQAMOApp::OnAppAbout()
{
    // A box that held the program would hold a running transfer with it: then it only keeps the
    // window under it from input.
    if (AppMainFrame* frame = GetMainFrame(); frame && frame->IsTransferring()) {
        auto* about = new CAboutDlg(m_pMainWnd);
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->open();
        return;
    }
    CAboutDlg aboutDlg(m_pMainWnd);
    aboutDlg.exec();
}
