// The window program's application object: the parts both programs hold (app/app_core.h) and
// the window's own on top, the capture window, the presenter and the tally, for the whole run.
// Its members live in one file per topic: qamo_app.cpp the object, start-up and shut-down;
// about_app.cpp the About command; capture_app.cpp the capture window.
#pragma once

#include "app/app_core.h"
#include "ui/app_main_frame.h"
#include "app/server_relogin.h"
#include "app/transfer_presenter.h"
#include "app/upload_tally.h"
#include "capture/capture_records.h"
#include "platform/types.h"

#include <string>

class QEvent;

class CQAMOApp : public AppCore
{
  public:
    CQAMOApp();
    ~CQAMOApp() override;

    // Which main window start-up makes (the program's main() says so before InitInstance).
    void AddDocTemplate(const MainWindowTemplate& docTemplate);

    BOOL InitInstance() override;
    // Every event of the program passes here first (see InstallPreTranslateFilter).
    BOOL PreTranslateMessage(QEvent* event);
    int ExitInstance() override;

    void OnAppAbout();

    // The frame size as the capture window has it now, then the buffer for it.
    BOOL AllocImageBuffer() override;

    // Capture window and streaming.
    void CreateCaptureWindow();
    // A driver that could not connect at start-up has connected since (its Source dialog
    // found a source): what start-up does for a connected driver is done now. FALSE when
    // there was nothing to do.
    BOOL OnCaptureDriverConnected();
    void PrepareCaptureParms();
    void RunGenPalCapture();

    // The main frame, or null before it exists and after it is gone; SetMainFrame also sets
    // m_pMainWnd.
    AppMainFrame* GetMainFrame() const { return m_pMainFrame; }
    void SetMainFrame(AppMainFrame* frame);

    // What the window's user is told of a failure.
    TransferPresenter m_presenter;
    BOOL m_bCapConnected;
    HWND m_hCapWnd = nullptr;
    CAPDRIVERCAPS m_CapDriverCaps;
    CAPTUREPARMS m_CaptureParms;
    // What the window's transfers have done in this run, for the status pane that shows how
    // fresh the picture on the server is.
    UploadTally m_uploadTally;

  private:
    // The connected driver's capabilities, callbacks and preview; m_bCapConnected set.
    void TakeConnectedDriver();
    // The status, window size, streaming parameters, capabilities for the frame, the palette
    // and the text window of a connected driver.
    void PrepareConnectedCapture(AppMainFrame& frame);

    MainWindowTemplate m_docTemplate;
    AppMainFrame* m_pMainFrame = nullptr;
};

extern CQAMOApp theApp;


// The one application object.
CQAMOApp* AfxGetApp();

// Routes every event of the QApplication through theApp.PreTranslateMessage.
void InstallPreTranslateFilter();
