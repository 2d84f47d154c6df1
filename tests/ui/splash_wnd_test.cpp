// The start-up picture: its switch, where it stands, and how it goes.
#include "ui/splash_wnd.h"
#include "ui/startup_picture.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace
{

// Holds the start-up picture's switch for one test and leaves no picture behind at scope end. Each
// test declares it before its owner window, so the owner is destroyed first and this destructor
// runs after it; the null check covers tests in which the picture is already gone.
struct Enabled {
    explicit Enabled(BOOL on) { CSplashWnd::EnableStartupPicture(on); }
    ~Enabled()
    {
        if (CSplashWnd::Instance())
            CSplashWnd::Instance()->HideStartupPicture();
        // An object given to deleteLater() dies only when its DeferredDelete event is delivered.
        // The null receiver means pending ones for all objects are handled now, before the next
        // test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CSplashWnd::EnableStartupPicture(FALSE);
    }
};

TEST(StartupPictureWindow, TheSwitchOffShowsNothing)
{
    Enabled off(FALSE);
    QMainWindow owner;
    CSplashWnd::ShowStartupPicture(&owner);
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
}

TEST(StartupPictureWindow, ShowsCentredOnceAndGoesAtTheTimersTick)
{
    Enabled on(TRUE);
    QMainWindow owner;
    CSplashWnd::ShowStartupPicture(&owner);
    // The QPointer turns null when the window object is destroyed, so the loop below can watch it
    // without touching freed memory.
    QPointer<CSplashWnd> splash = CSplashWnd::Instance();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    EXPECT_EQ(splash->size(), kStartupPictureSize);
    EXPECT_EQ(splash->geometry().center(), owner.screen()->availableGeometry().center());
    CSplashWnd::ShowStartupPicture(&owner);
    EXPECT_EQ(CSplashWnd::Instance(), splash.data()) << "a second call does nothing";

    // No input: gone at the first tick.
    for (int i = 0; i < 100 && splash; ++i) {
        // At most 100 turns of 50 ms, 5 seconds in all; the loop ends as soon as the window is
        // destroyed.
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(splash.isNull());
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
}

TEST(StartupPictureWindow, AClickHidesItAndStillReachesItsTarget)
{
    Enabled on(TRUE);
    QMainWindow owner;
    auto* button = new QPushButton("target", &owner);
    owner.setCentralWidget(button);
    owner.show();
    QSignalSpy clicked(button, &QPushButton::clicked);
    CSplashWnd::ShowStartupPicture(&owner);
    ASSERT_NE(CSplashWnd::Instance(), nullptr);

    // Every event passes the picture's check first, as the program's own filter routes them.
    struct Filter : QObject {
        // The check's result is the filter's answer: true would swallow the event, false lets it
        // travel on to the button.
        bool eventFilter(QObject*, QEvent* e) override { return CSplashWnd::CheckStartupInput(e); }
    } filter;
    qApp->installEventFilter(&filter);
    QTest::mouseClick(button, Qt::LeftButton);
    qApp->removeEventFilter(&filter);
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    EXPECT_EQ(clicked.count(), 1);

    CSplashWnd::ShowStartupPicture(&owner);
    ASSERT_NE(CSplashWnd::Instance(), nullptr);
    // This event is handed to the check directly and sent to no widget, so only the return value
    // and the hiding are tested.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_FALSE(CSplashWnd::CheckStartupInput(&key)) << "the key goes on to its target";
    EXPECT_EQ(CSplashWnd::Instance(), nullptr);
    QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    CSplashWnd::ShowStartupPicture(&owner);
    CSplashWnd::CheckStartupInput(&move);
    EXPECT_NE(CSplashWnd::Instance(), nullptr) << "moving the pointer is not a press";
}

} // namespace
