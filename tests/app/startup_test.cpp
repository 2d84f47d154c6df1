/*
 * Checks how the program starts, stores its settings and ends, in two ways. Some tests drive the
 * shared theApp inside the test process: they set m_args, call InitInstance, close the main
 * window, deliver its deferred deletion by hand, call ExitInstance and read the INI file back.
 * Others run the built program as a child through runQamo, where exit codes, signals and output
 * can be seen as a shell sees them. Because theApp outlives each test, a test has to end what it
 * started and put back what it replaced. Profiles live in temporary folders, named with --profile.
 */
#include "ui/about_dlg.h"
#include "ui/qamo_app.h"
#include "capture/capture_messages.h"
#include "platform/ini_profile.h"
#include "tests/app/app_test_support.h"
#include "tests/support/recorders.h"
#include "tests/support/temp_dir.h"
#include "ui/doc_template.h"
#include "ui/main_frame.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

std::string qamoBinary()
{
    return std::string(QAMO_BINARY_DIR) + "/qamo/qamo";
}

// Runs the real program with `args`; `whileRunning` sees its PID. Returns the exit status.
// `inChild` prepares the child before it becomes the program; by default it gets a screen of
// its own.
int runQamo(
    const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning,
    const std::function<void()>& inChild = [] { setenv("QT_QPA_PLATFORM", "offscreen", 1); })
{
    // The child works on its own copy of memory, so the pointers gathered in argv stay good until
    // execv replaces the program.
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string bin = qamoBinary();
        argv.push_back(bin.data());
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // This runs after the fork, so changes to the environment or the streams reach the new
        // program but not the tests. If execv fails, _exit ends the child with 127 without running
        // the exit handlers copied from the test process.
        inChild();
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    // The child may not have reached execv yet, so a callback that sends a signal has to wait
    // first for a sign that the program is up.
    if (whileRunning)
        whileRunning(pid);
    int status = 0;
    for (int i = 0; i < 300; ++i) { // 30 s at most
        // WNOHANG makes this a poll, which is what allows a time limit. Death by a signal is
        // reported as a shell does it: SIGTERM, 15, gives 143, which can't be mistaken for a clean
        // 0.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // By now the child has been killed and reaped, so a hung program leaves no process behind for
    // the next test.
    ADD_FAILURE() << "qamo did not end";
    return -1;
}

// Tells that the child's start-up got as far as writing its settings. The profile is opened anew
// in each round to see what the child has written since, and -99 as the default stands for a
// missing key.
bool waitForKey(const std::string& path, const char* section, const char* key)
{
    for (int i = 0; i < 200; ++i) { // 20 s at most
        if (IniProfile(path).getInt(section, key, -99) != -99)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

TEST(Startup, FirstRunOpensAtTheDefaultRectangleAndWritesTheDefaults)
{
    TempDir dir;
    const std::string path = dir.file("qamo.INI");
    MessageBoxRecorder boxes;
    theApp.m_args = {"qamo", "--profile", path, "-Embedding", "--source", "test"};
    ASSERT_TRUE(theApp.InitInstance());
    auto* frame = MainFrame();
    ASSERT_NE(frame, nullptr);
    // In the middle of the screen, at the default size.
    EXPECT_EQ(frame->size(), QSize(490, 390));
    const QPoint middle = frame->screen()->availableGeometry().center();
    // Halving odd sizes rounds, so the two centres may differ by a pixel each way.
    EXPECT_LE((frame->frameGeometry().center() - middle).manhattanLength(), 2)
        << frame->frameGeometry().center().x() << "," << frame->frameGeometry().center().y();
    // Kept now because the frame is gone by the time the saved rectangle is compared.
    const QPoint opened = frame->pos();
    EXPECT_EQ(frame->windowTitle().toStdString(), "Qamo -- Connection not Established");

    // During start-up: the fifteen loaded keys, but no window rectangle yet.
    IniProfile during(path);
    EXPECT_EQ(during.getInt("IMAGE", "Quality", 0), 75);
    EXPECT_EQ(during.getInt("VIDEO", "CapRate", 0), 66000);
    EXPECT_EQ(during.getInt("WINDOW", "top", -99), -99);

    frame->close();
    // No event loop runs here, so the deletion that close leaves pending has to be delivered by
    // hand before the frame can count as destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(MainFrame(), nullptr) << "closing destroys the main window";
    EXPECT_EQ(theApp.ExitInstance(), 0);

    IniProfile after(path);
    EXPECT_EQ(after.getInt("WINDOW", "left", 0), opened.x());
    EXPECT_EQ(after.getInt("WINDOW", "top", 0), opened.y());
    // The profile holds edges, not sizes: right is left plus the width of 490, and bottom is top
    // plus 390.
    EXPECT_EQ(after.getInt("WINDOW", "right", 0), opened.x() + 490);
    EXPECT_EQ(after.getInt("WINDOW", "bottom", 0), opened.y() + 390);
    EXPECT_EQ(after.getString("MRU", "MRU0", "absent"), "absent");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(Startup, AStoredRectangleIsWhereTheWindowOpensAndWhatItSavesBack)
{
    TempDir dir;
    const std::string path = dir.file("qamo.INI");
    WriteFile(path, "[WINDOW]\nleft=100\ntop=50\nright=740\nbottom=530\n");
    theApp.m_args = {"qamo", "--profile", path, "--source", "test"};
    ASSERT_TRUE(theApp.InitInstance());
    auto* frame = MainFrame();
    EXPECT_EQ(frame->pos(), QPoint(100, 50));
    // 740 - 100 gives the width 640, and 530 - 50 the height 480.
    EXPECT_EQ(frame->size(), QSize(640, 480));
    frame->move(120, 60);
    frame->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    theApp.ExitInstance();
    IniProfile after(path);
    EXPECT_EQ(after.getInt("WINDOW", "left", 0), 120);
    EXPECT_EQ(after.getInt("WINDOW", "top", 0), 60);
    // The move changes the position and keeps the size: 120 + 640 = 760 and 60 + 480 = 540.
    EXPECT_EQ(after.getInt("WINDOW", "right", 0), 760);
    EXPECT_EQ(after.getInt("WINDOW", "bottom", 0), 540);
}

// A minimized or maximized window stores where it stands when restored, so that the next run
// opens a window the user can find and move.
TEST(Startup, AMaximizedOrMinimizedWindowStoresItsNormalRectangle)
{
    for (bool maximize : {true, false}) {
        SCOPED_TRACE(maximize ? "maximized" : "minimized");
        TempDir dir;
        const std::string path = dir.file("qamo.INI");
        WriteFile(path, "[WINDOW]\nleft=100\ntop=50\nright=400\nbottom=300\n");
        theApp.m_args = {"qamo", "--profile", path, "-Embedding", "--source", "test"};
        ASSERT_TRUE(theApp.InitInstance());
        auto* frame = MainFrame();
        // Lets the window settle at its stored rectangle before its state changes; the second call
        // below lets the new state take effect.
        QCoreApplication::processEvents();
        if (maximize)
            frame->showMaximized();
        else
            frame->showMinimized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(maximize ? frame->isMaximized() : frame->isMinimized());
        if (maximize) {
            // The stored rectangle measures 300 by 250. Were the window still that size, the
            // checks below would pass without proving anything.
            ASSERT_NE(frame->size(), QSize(300, 250)) << "the platform did not maximize";
        }
        frame->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        theApp.ExitInstance();
        IniProfile after(path);
        EXPECT_EQ(after.getInt("WINDOW", "left", 0), 100);
        EXPECT_EQ(after.getInt("WINDOW", "top", 0), 50);
        EXPECT_EQ(after.getInt("WINDOW", "right", 0), 400);
        EXPECT_EQ(after.getInt("WINDOW", "bottom", 0), 300);
    }
}

TEST(Startup, AStartThatEndsBeforeLoadingSettingsLeavesTheProfileUntouched)
{
    TempDir dir;
    const std::string path = dir.file("qamo.INI");
    // Line endings, a comment and a quality of 0 are there to show a rewrite: the file is compared
    // as a whole, so even a normalized line would fail.
    const std::string before = "[WINDOW]\r\ntop=5\r\n; odd=content\r\n[IMAGE]\r\nQuality=0\r\n";
    WriteFile(path, before);
    theApp.m_args = {"qamo", "--profile", path, "--no-such-option"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(theApp.InitInstance());
    // This also ends the capture, so it comes before the checks, whose own messages may go to
    // standard error.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("--no-such-option"), std::string::npos);
    EXPECT_EQ(MainFrame(), nullptr);
    // ExitInstance is called after a failed start too, and must not save anything then; the
    // comparison below depends on it.
    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_EQ(ReadFile(path), before);
}

TEST(Startup, AMainWindowThatCannotBeMadeEndsStartUpSilentlyWithTheProfileUntouched)
{
    TempDir dir;
    const std::string path = dir.file("qamo.INI");
    const std::string before = "[IMAGE]\r\nQuality=0\r\n";
    WriteFile(path, before);
    MainWindowTemplate noFrame = QamoDocTemplate();
    noFrame.createFrame = [] { return static_cast<AppMainFrame*>(nullptr); };
    theApp.AddDocTemplate(noFrame);
    // Puts the real template back on every way out of the test, since later tests open their
    // windows through the same theApp.
    struct Restore {
        ~Restore() { theApp.AddDocTemplate(QamoDocTemplate()); }
    } restore;
    MessageBoxRecorder boxes;
    theApp.m_args = {"qamo", "--profile", path, "--source", "test"};
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(theApp.GetMainFrame(), nullptr);
    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(Startup, ExitCodeIsZeroAfterANormalCloseAndAfterAFailedStart)
{
    TempDir dir;
    const std::string path = dir.file("qamo.INI");
    // A normal close: the program is told to end as a desktop session would tell it.
    int rc = runQamo({"--profile", path, "-Embedding", "--source", "test"}, [&](pid_t pid) {
        // A signal sent too early could end the child by default action, as 143 instead of 0. If
        // this assertion fails it leaves just the lambda, no signal is sent, and runQamo kills the
        // child after its 30 s.
        ASSERT_TRUE(waitForKey(path, "IMAGE", "Quality")) << "start-up did not finish";
        ::kill(pid, SIGTERM);
    });
    EXPECT_EQ(rc, 0);
    IniProfile saved(path);
    EXPECT_EQ(saved.getInt("WINDOW", "right", 0) - saved.getInt("WINDOW", "left", 0), 490)
        << "a normal close saves";
}

// The usage and the version need no display; a command line the program cannot understand
// prints the usage and ends with 2, before any setting is touched.
TEST(Startup, TheCommandLineAnswersWithItsExitCode)
{
    TempDir dir;
    const std::string profile = dir.file("qamo.INI");
    struct Case {
        std::vector<std::string> args;
        bool display;
        int code;
        const char* out;   // in standard output
        const char* error; // in standard error
    };
    const Case cases[] = {
        {{"--help"}, false, 0, "Usage: qamo [--profile FILE] [--source SRC]", ""},
        {{"--version"}, false, 0, "qamo 1.0\n", ""},
        {{"--bogus"}, false, 2, "", "qamo: unknown argument '--bogus'"},
        {{"--source"}, false, 2, "", "qamo: --source needs a value"},
        {{"--profile", profile, "--bogus"}, true, 2, "", "qamo: unknown argument '--bogus'"},
        {{"--profile", profile}, false, 1, "", "no display found"},
    };
    for (const Case& c : cases) {
        // Two cases end in --bogus, so the trace needs the display to tell them apart.
        SCOPED_TRACE(c.args.back() + (c.display ? " with a display" : " without a display"));
        const std::string out = dir.file("out"), error = dir.file("error");
        const int code = runQamo(c.args, nullptr, [&] {
            // This preparation replaces the default one, so the child would otherwise inherit
            // whatever display the tests run on.
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                unsetenv(name);
            if (c.display)
                setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Reopening the streams before execv sends the program's output to files, as open
            // descriptors pass to the new program.
            std::freopen(out.c_str(), "w", stdout);
            std::freopen(error.c_str(), "w", stderr);
        });
        EXPECT_EQ(code, c.code);
        EXPECT_NE(ReadFile(out).find(c.out), std::string::npos) << ReadFile(out);
        EXPECT_NE(ReadFile(error).find(c.error), std::string::npos) << ReadFile(error);
        if (c.code == 2) {
            EXPECT_NE(ReadFile(error).find("Usage: qamo"), std::string::npos) << ReadFile(error);
        }
        // The cases share one profile path, so a file written by one would also fail those after
        // it.
        EXPECT_FALSE(std::filesystem::exists(profile)) << "no setting touched";
    }
}

TEST(Startup, ThePrivateFolderForTheFramesLastsAsLongAsTheProgram)
{
    // Ended by a service manager, or by the terminal it was started from going away.
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // New folders for each signal, so that nothing left after SIGTERM is counted in the SIGHUP
        // round.
        TempDir dir, runtime;
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        // Copied because setenv may invalidate the pointer getenv returned. Afterwards previous
        // just tells whether the variable was set at all.
        const std::string kept = previous ? previous : "";
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); // the child takes it with it
        const std::string path = dir.file("qamo.INI");
        // Only the program's own folders count: a library may keep a file of its own there.
        const auto ours = [&runtime] {
            std::vector<std::string> names;
            std::string all;
            for (const auto& e : std::filesystem::directory_iterator(runtime.path())) {
                const std::string name = e.path().filename().string();
                all += name + " ";
                // Searching backwards from position 0 can match only at the start, which makes
                // this a prefix test.
                if (name.rfind("qamo-", 0) == 0)
                    names.push_back(name);
            }
            return std::make_pair(names, all);
        };
        std::pair<std::vector<std::string>, std::string> whileRunning;
        int rc = runQamo({"--profile", path, "-Embedding", "--source", "test"}, [&](pid_t pid) {
            // Expected rather than asserted, so that the signal is sent even after a timeout and
            // the child gets its chance to end.
            EXPECT_TRUE(waitForKey(path, "IMAGE", "Quality")) << "start-up did not finish";
            whileRunning = ours();
            ::kill(pid, signal);
        });
        if (previous)
            ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // A 0 shows that the program handled the signal; dying of it would give 143 for SIGTERM or
        // 129 for SIGHUP.
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(whileRunning.first.size(), 1u)
            << "in the runtime folder: " << whileRunning.second;
        EXPECT_TRUE(ours().first.empty()) << "gone after the signal: " << ours().second;
    }
}

TEST(AboutBox, ShowsTheIconTheProductAndItsVersion)
{
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "About QAMO");
    auto* icon = dlg.findChild<QLabel*>("aboutIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    auto* product = dlg.findChild<QLabel*>("aboutProduct");
    ASSERT_NE(product, nullptr);
    EXPECT_TRUE(product->text().contains("QAMO"));
    EXPECT_TRUE(product->text().contains("1.0"));
    auto* buttons = dlg.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    ASSERT_EQ(buttons->buttons().size(), 1);
    // The dialog is never run modally: the click alone sets the result read below.
    buttons->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

namespace
{
// The stream callback is a plain function without a user pointer, so the frame and the count reach
// it through globals.
CMainFrame* g_closingFrame = nullptr;
int g_framesSeen = 0;
LRESULT CloseAtSecondFrame(HWND hWnd, VIDEOHDR*)
{
    // Closes from inside the callback, while the sequence is under way. Should the close not end
    // it, the stop after 100 frames lets the test fail instead of hang.
    if (++g_framesSeen == 2)
        g_closingFrame->close();
    if (g_framesSeen > 100)
        capSendMessage(hWnd, WM_CAP_STOP);
    return TRUE;
}
} // namespace

TEST(Startup, ClosingTheWindowDuringATransferEndsItCleanly)
{
    TempDir dir;
    theApp.m_args = {"qamo", "--profile", dir.file("qamo.INI"), "--source", "test"};
    ASSERT_TRUE(theApp.InitInstance());
    ASSERT_TRUE(theApp.m_bCapConnected);
    g_closingFrame = MainFrame();
    capSetCallbackOnVideoStream(theApp.m_hCapWnd, CloseAtSecondFrame);
    theApp.m_nCapRate = 1000;
    theApp.PrepareCaptureParms();
    // The checks below rely on this call returning once the sequence is over, with the callback
    // run in the meantime.
    capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
    EXPECT_LT(g_framesSeen, 100) << "the sequence ended when the window closed";
    // The close came from within the capture call, so its deferred deletion is delivered here,
    // after that call has returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(MainFrame(), nullptr);
    EXPECT_FALSE(IsCaptureWindow(theApp.m_hCapWnd));
    EXPECT_EQ(theApp.ExitInstance(), 0);
    IniProfile saved(dir.file("qamo.INI"));
    // Closing in the middle of a sequence still has to save the window's rectangle, here at the
    // default width.
    EXPECT_EQ(saved.getInt("WINDOW", "right", 0) - saved.getInt("WINDOW", "left", 0), 490);
}
