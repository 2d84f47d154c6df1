// The title picture shown while the program starts: centred, in front of the main window, gone
// at the first tick of its timer or at the first key or mouse press, which still reaches its
// target.
#pragma once

#include "platform/types.h"

#include <QPixmap>
#include <QWidget>

class QEvent;
class QTimer;

class CSplashWnd : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int kTimerMs = 750;

    ~CSplashWnd() override;

    // The switch, set once at start-up from the command line.
    static void EnableStartupPicture(BOOL bEnable) { s_bEnabled = bEnable; }
    static BOOL IsEnabled() { return s_bEnabled; }

    // Shows the picture in front of `owner`; nothing when disabled or already shown.
    static void ShowStartupPicture(QWidget* owner);
    // Sees every event first: a key or mouse press hides the picture. Never uses the event up.
    static BOOL CheckStartupInput(QEvent* event);

    // The picture while it is shown, null otherwise.
    static CSplashWnd* Instance() { return s_pInstance; }

    void HideStartupPicture();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    explicit CSplashWnd(QWidget* owner);

    QPixmap m_bitmap;
    QTimer* m_pTimer = nullptr;

    static inline BOOL s_bEnabled = FALSE;
    static inline CSplashWnd* s_pInstance = nullptr;
};
