/*
 * Shows a borderless start-up picture, of which s_pInstance holds the current one.
 * ShowStartupPicture creates it if the switch is on; the one-shot timer, or a press seen by
 * CheckStartupInput, ends it through HideStartupPicture. The switch starts off, so
 * EnableStartupPicture has to come first.
 */
#include "ui/splash_wnd.h"

#include "ui/startup_picture.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

CSplashWnd::CSplashWnd(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("CSplashWnd");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    m_bitmap = StartupPicture(screen ? screen->devicePixelRatio() : 1.0);
    setFixedSize(kStartupPictureSize);
    // The owner is not shown yet, so the picture stands in the middle of the screen's work area.
    if (screen) {
        QRect area(QPoint(0, 0), kStartupPictureSize);
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    connect(m_pTimer, &QTimer::timeout, this, &CSplashWnd::HideStartupPicture);
    m_pTimer->start(kTimerMs);
}

CSplashWnd::~CSplashWnd()
{
    // A hidden picture has already given up the pointer, and a newer one may hold it by now, so
    // only its own entry is cleared.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void CSplashWnd::ShowStartupPicture(QWidget* owner)
{
    if (!s_bEnabled || s_pInstance)
        return;
    s_pInstance = new CSplashWnd(owner);
    if (s_pInstance->m_bitmap.isNull()) {
        delete s_pInstance;
        return;
    }
    s_pInstance->show();
    // Paints at once instead of waiting for the event loop, which start-up may not reach for a
    // while.
    s_pInstance->repaint();
}

BOOL CSplashWnd::CheckStartupInput(QEvent* event)
{
    if (!s_pInstance || !event)
        return FALSE;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::TabletPress:
    case QEvent::TouchBegin:
        s_pInstance->HideStartupPicture();
        break;
    default:
        break;
    }
    return FALSE;
}

void CSplashWnd::HideStartupPicture()
{
    m_pTimer->stop();
    QWidget* owner = parentWidget();
    if (s_pInstance == this)
        s_pInstance = nullptr;
    hide();
    // Deletion waits for the event loop because this can run inside the timer's own signal or
    // while an event is being filtered.
    deleteLater();
    if (owner)
        owner->update();
}

void CSplashWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0), m_bitmap);
}
