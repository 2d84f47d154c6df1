// The main window: title, status bar and the view that hosts the capture window.
#pragma once

#include "app/app_main_frame.h"
#include "capture/capture_records.h"
#include "platform/main_window_texts.h"
#include "platform/types.h"

#include <QMainWindow>

class QLabel;
class CQAMOView;

class CMainFrame : public QMainWindow, public AppMainFrame, public MainWindowTexts
{
    Q_OBJECT
  public:
    CMainFrame();
    ~CMainFrame() override;

    // Builds the bars and the view and places the window from the application's m_rcWindow.
    BOOL Create();

    CQAMOView* GetActiveView() const { return m_pView; }

    // AppMainFrame
    QWidget* GetWindow() override { return this; }
    void ShowWindow() override { show(); }
    HWND GetCaptureParent() override;
    void SetDriverCaps(CAPDRIVERCAPS* pCaps) override { m_pDriverCaps = pCaps; }
    void PositionTextWindow(BOOL bCreate) override;
    void UpdateCaptureLayout() override;
    void ResizeCaptureWindow(int width, int height) override;
    BOOL IsTransferring() const override { return m_bTransferring; }
    void SetTransferring(BOOL bTransferring) override { m_bTransferring = bTransferring; }

    // MainWindowTexts
    void setTitle(const std::string& title) override;
    std::string title() const override;
    void setStatusText(const std::string& text, bool repaintNow) override;
    std::string statusText() const override;

    HPALETTE m_pPalette = nullptr;
    BOOL m_bTransferring = FALSE;
    CAPDRIVERCAPS* m_pDriverCaps = nullptr;
    BOOL m_bConnectionOpen = FALSE;
    int m_nVideoMode = 1;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    CQAMOView* m_pView = nullptr;
    QLabel* m_paneMessage = nullptr;
    QLabel* m_paneVideoStatus = nullptr;
    MainWindowTexts* m_previousTexts = nullptr;
};
