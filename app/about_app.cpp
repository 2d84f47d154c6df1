// The About command, the one command the application object handles itself.
#include "app/qamo_app.h"

#include "app/about_dlg.h"

void CQAMOApp::OnAppAbout()
{
    CAboutDlg aboutDlg(m_pMainWnd);
    aboutDlg.exec();
}
