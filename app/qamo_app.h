// The window program's application object: it is the settings (app/settings.h) and owns the
// capture state, the image buffer, the upload session and the presenter, for the whole run.
// Its members live in
// one file per topic: qamo_app.cpp the object, start-up and shut-down; about_app.cpp the About
// command; settings.cpp the settings store; capture_app.cpp the capture window;
// image_buffer_app.cpp the image buffer and row order; encode_and_send.cpp the per-frame operation.
#pragma once

#include "app/app_main_frame.h"
#include "app/frame_outcome.h"
#include "app/ftp_destination.h"
#include "app/server_relogin.h"
#include "app/settings.h"
#include "app/transfer_presenter.h"
#include "app/upload_session.h"
#include "app/upload_tally.h"
#include "capture/capture_records.h"
#include "ftp/a_socket.h"
#include "image/image_type.h"
#include "platform/types.h"
#include "platform/win_app.h"

#include <map>
#include <string>

class QEvent;

class CQAMOApp : public CWinApp, public Settings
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

    // The settings (the Settings this object is) from and to the profile.
    void LoadSettings();
    void SaveSettings();
    void ReadWindowRect();
    // Whether the profile holds where the window stood (its top or left); not on a first run.
    bool HasStoredWindowPlace();
    // How the session speaks to `server`: passive mode and TLS as set, and the certificate the
    // user trusts for that server, if any.
    FtpOptions GetTransferOptions(const std::string& server);
    // Keeps `fingerprint` (SHA-256, "AB:CD:...") as the certificate trusted for `server`; an
    // empty one trusts none for it any more.
    void TrustServerCertificate(const std::string& server, const std::string& fingerprint);

    // Capture window and streaming.
    void CreateCaptureWindow();
    // A driver that could not connect at start-up has connected since (its Source dialog
    // found a source): what start-up does for a connected driver is done now. FALSE when
    // there was nothing to do.
    BOOL OnCaptureDriverConnected();
    void PrepareCaptureParms();
    void RunGenPalCapture();

    // Image buffer, row order and the per-frame operation.
    BOOL AllocImageBuffer();
    void FlipImageRows(BYTE* src, BYTE* dst, int height, int width);
    // Encodes `picture` and publishes it through the session; nothing is shown.
    FrameOutcome EncodeAndSendFrame(BYTE* picture);

    // The main frame, or null before it exists and after it is gone; SetMainFrame also sets
    // m_pMainWnd.
    AppMainFrame* GetMainFrame() const { return m_pMainFrame; }
    void SetMainFrame(AppMainFrame* frame);

    // What WM_CAP_DRIVER_CONNECT is given: the driver's settings file beside the profile, the
    // source chosen on the command line, and read-only when the profile is.
    CaptureDriverOptions GetCaptureDriverOptions() const;

    // The FTP control connection of the session: how it speaks is set on it before a login.
    ASocket& FtpControl() { return m_ftp->control(); }

    // The pictures' way to the server, the values of its last login and whether the user's
    // connection is open.
    UploadSession m_session;
    // What the window's user is told of a failure.
    TransferPresenter m_presenter;
    BOOL m_bCapConnected;
    HWND m_hCapWnd = nullptr;
    BYTE* m_pImageBuffer = nullptr;
    CAPDRIVERCAPS m_CapDriverCaps;
    CAPTUREPARMS m_CaptureParms;
    CAPSTATUS m_CapStatus;
    // Our own: the capture source chosen on the command line (empty: the driver's own choice),
    // the rows the image buffer was allocated with, and whether LoadSettings ran.
    std::string m_strCaptureSource;
    size_t m_nImageBufferRows = 0;
    bool m_bSettingsLoaded = false;
    // What the window's transfers have done in this run, for the status pane that shows how
    // fresh the picture on the server is.
    UploadTally m_uploadTally;

  private:
    // The connected driver's capabilities, callbacks and preview; m_bCapConnected set.
    void TakeConnectedDriver();
    // The status, window size, streaming parameters, capabilities for the frame, the palette
    // and the text window of a connected driver.
    void PrepareConnectedCapture(AppMainFrame& frame);

    // Certificates the user trusted in this run, by server, whatever the profile may hold.
    std::map<std::string, std::string> m_certificatesTrustedNow;

    FtpDestination* m_ftp = nullptr; // the session's destination

    MainWindowTemplate m_docTemplate;
    AppMainFrame* m_pMainFrame = nullptr;
};

extern CQAMOApp theApp;


// The one application object.
CQAMOApp* AfxGetApp();

// Routes every event of the QApplication through theApp.PreTranslateMessage.
void InstallPreTranslateFilter();
