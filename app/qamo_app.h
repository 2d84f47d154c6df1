// The application object: it owns the capture state, the image buffer, the FTP control socket,
// the login flag, the recent file names and every setting, for the whole run.
#pragma once

#include "capture/capture_records.h"
#include "ftp/a_socket.h"
#include "platform/types.h"
#include "platform/win_app.h"

#include <string>

class CMainFrame;
class QEvent;

class CQAMOApp : public CWinApp
{
  public:
    CQAMOApp();
    ~CQAMOApp() override;

    BOOL InitInstance() override;
    // Every event of the program passes here first (see InstallPreTranslateFilter).
    BOOL PreTranslateMessage(QEvent* event);
    int ExitInstance() override;

    void OnAppAbout();

    // Settings store.
    void LoadSettings();
    void SaveSettings();
    void ReadWindowRect();

    // Capture window and streaming.
    void CreateCaptureWindow();
    void PrepareCaptureParms();
    void RunGenPalCapture();

    // Image buffer, row order and the per-frame operation.
    BOOL AllocImageBuffer();
    void FlipImageRows(BYTE* src, BYTE* dst, int height, int width);
    BOOL EncodeAndSendFrame(BYTE* picture);

    // The main frame, or null before it exists and after it is gone.
    CMainFrame* GetMainFrame() const;

    RECT m_rcWindow;
    ASocket m_ControlSocket;
    ASocket m_DataSocket;
    BOOL m_bCapConnected;
    HWND m_hCapWnd = nullptr;
    BOOL m_bConnected;
    int m_nFrameRate = 0;
    int m_nCapRate = 0;
    int m_nSampleFrames;
    BOOL m_bTranslate;
    BOOL m_bGenPal;
    BOOL m_bInitPalette;
    BOOL m_bTextWindow;
    BOOL m_bDocking;
    int m_nWindowHeight = 0;
    BYTE* m_pImageBuffer = nullptr;
    std::string m_strFileMRU[15];
    CAPDRIVERCAPS m_CapDriverCaps;
    CAPTUREPARMS m_CaptureParms;
    CAPSTATUS m_CapStatus;
    char m_cTransferMode;
    char m_cTransferType;
    char m_cTransferStru;
    int m_nTransferPort;
    int m_nImageType = 0;
    int m_nQuality = 0;

    // Our own: the capture source chosen on the command line (empty: the driver's own choice),
    // the rows the image buffer was allocated with, and whether LoadSettings ran.
    std::string m_strCaptureSource;
    size_t m_nImageBufferRows = 0;
    size_t m_nLastImageBytes = 0; // size of the last JPEG file that was encoded
    bool m_bSettingsLoaded = false;
};

extern CQAMOApp theApp;

// The one application object.
CQAMOApp* AfxGetApp();

// Routes every event of the QApplication through theApp.PreTranslateMessage.
void InstallPreTranslateFilter();
