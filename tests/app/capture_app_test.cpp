// The application object's side of the capture window: creating it and connecting driver 0, the
// streaming parameters, the stream callbacks, the palette-per-frame loop and the start-up palette.
#include "ui/qamo_app.h"
#include "ui/stream_callbacks.h"
#include "app/streamed_frame.h"
#include "app/transfer_presenter.h"
#include "capture/capture_messages.h"
#include "capture/capture_palette.h"
#include "capture/capture_window.h"
#include "capture/console_keyboard.h"
#include "capture/gst_capture_driver.h"
#include "platform/ini_profile.h"
#include "tests/app/app_test_support.h"
#include "tests/capture/capture_test_support.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/recorders.h"
#include "tests/support/terminal_on_stdin.h"
#include "ui/main_frame.h"
#include "ui/qamo_view.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace
{

// The server a login names; the login itself is not under test here.
struct ServerOf : ASocket {
    // The derived struct exists for access alone: the language lets a derived class name a
    // protected member through itself, and the pointer to member formed this way then applies to a
    // plain ASocket. The socket passed in is never cast to a ServerOf.
    static void set(ASocket& socket, const std::string& server)
    {
        socket.*(&ServerOf::m_strServer) = server;
    }
};

// Keeps the titles in the order they were set and drops those without a frame number, so the size
// of the result tells how many frames announced themselves.
std::vector<std::string> FrameTitles(const TextsRecorder& texts)
{
    std::vector<std::string> frames;
    for (const std::string& t : texts.titles)
        if (t.find("Capture Frame#") != std::string::npos)
            frames.push_back(t);
    return frames;
}

// The application object with a main frame whose view holds the capture window on the test
// pattern, in a folder of its own (the encoder writes its temporary file there).
class CaptureApp : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.path());
        theApp.SetProfilePath(dir_.file("qamo.INI"));
        // Written before the capture window is created, because connecting the driver picks up
        // this size: 160 by 120, or 160 * 120 * 3 = 57600 bytes a frame, which the tests below
        // compute from m_CapStatus.
        WriteFile(dir_.file("qamo-capture.INI"), "[DRIVER]\nWidth=160\nHeight=120\n");
        // The virtual call works because SetUp runs on the finished object; from a constructor the
        // fixture's own "test" would be used in the derived fixtures too.
        theApp.m_strCaptureSource = source();
        theApp.m_nFrameRate = 66;
        // In microseconds, since PrepareCaptureParms passes it on as dwRequestMicroSecPerFrame:
        // 1000 asks for a frame every millisecond, so the tests spend little time waiting between
        // frames.
        theApp.m_nCapRate = 1000;
        frame_ = new CMainFrame;
        ASSERT_TRUE(frame_->Create());
        theApp.SetMainFrame(frame_);
        texts_ = std::make_unique<TextsRecorder>();
        // Comes after SetMainFrame, as the capture window becomes a child of the main frame's
        // active view.
        theApp.CreateCaptureWindow();
    }
    void TearDown() override
    {
        texts_.reset();
        // The capture window is a descendant of the frame's view, so Qt destroys it with the
        // frame. theApp is a global that outlives each test, hence the handle and the connected
        // flag are cleared afterwards, or the next test would start with a dead handle.
        delete frame_;
        theApp.m_hCapWnd = nullptr;
        theApp.m_bCapConnected = FALSE;
    }
    virtual std::string source() const { return "test"; }

    // As start-up leaves it: the streaming parameters set and the image buffer made.
    void prepare()
    {
        ASSERT_TRUE(theApp.m_bCapConnected);
        capGetStatus(theApp.m_hCapWnd, theApp.m_CapStatus);
        theApp.PrepareCaptureParms();
        theApp.AllocImageBuffer();
        ASSERT_TRUE(theApp.m_pImageBuffer);
    }

    // Members are destroyed in reverse order, so dir_ has to stand before cwd_: the scoped working
    // directory then ends before the folder it points into.
    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    MessageBoxRecorder boxes_;
    CMainFrame* frame_ = nullptr;
    std::unique_ptr<TextsRecorder> texts_;
};

class CaptureAppWithoutCamera : public CaptureApp
{
    std::string source() const override { return "auto"; }
};

// The test pattern's bars without its clock: every frame the same, whenever it is taken.
class CaptureAppOnAStillPicture : public CaptureApp
{
    std::string source() const override
    {
        // videotestsrc makes a single buffer and imagefreeze repeats it, so two separate pulls can
        // be compared byte for byte.
        return "videotestsrc num-buffers=1 ! imagefreeze is-live=true";
    }
};

// A source that ends after three pictures.
class CaptureAppOnAShortSource : public CaptureApp
{
    std::string source() const override { return "videotestsrc is-live=true num-buffers=3"; }
};

// Takes each frame without uploading it, so that no failed upload ends the sequence first and only
// the source can.
LRESULT TakeEveryFrame(HWND, VIDEOHDR*)
{
    return TRUE;
}

// Counts frames and types on the terminal at frame 2; stops at frame 200 if nothing else does.
TerminalOnStdin* g_terminal = nullptr;
// The callback is a plain function without a context argument, so the terminal and the count live
// at namespace scope. A test sets both before it installs the callback.
int g_frames = 0;
LRESULT TypingCallback(HWND hWnd, VIDEOHDR*)
{
    if (++g_frames == 2)
        g_terminal->typeLater("\x1b");
    // The fallback sends WM_CAP_STOP, while Escape shows up as WM_CAP_ABORT. The message log can
    // therefore tell which of the two ended the sequence.
    if (g_frames >= 200)
        capSendMessage(hWnd, WM_CAP_STOP);
    return TRUE;
}

} // namespace

TEST_F(CaptureApp, CreateCaptureWindowPutsDriver0IntoTheView)
{
    ASSERT_TRUE(theApp.m_bCapConnected);
    auto* window = CaptureWindow::fromHandle(theApp.m_hCapWnd);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->parentWidget(), frame_->GetActiveView()->contents());
    // The window is made 320 by 240 although the picture is 160 by 120; fitting it to the picture
    // is a later step of start-up, which CaptureStartup checks.
    EXPECT_EQ(window->geometry(), QRect(0, 0, 320, 240));
    EXPECT_EQ(window->windowTitle(), " ");
    const CAPDRIVERCAPS& caps = theApp.m_CapDriverCaps;
    EXPECT_TRUE(caps.fCaptureInitialized && caps.fDriverSuppliesPalettes);
    EXPECT_TRUE(caps.fHasDlgVideoSource && caps.fHasDlgVideoFormat && caps.fHasDlgVideoDisplay);
    EXPECT_FALSE(caps.fHasOverlay);
    const CAPSTATUS status = ReadStatus(theApp.m_hCapWnd);
    EXPECT_TRUE(status.fLiveWindow) << "preview is on";
    EXPECT_EQ(status.uiImageWidth, 160u) << "the size kept beside the profile";
}

TEST_F(CaptureAppWithoutCamera, WithoutACameraTheProgramRunsWithoutVideo)
{
    // With a camera present the source "auto" could connect, and the expectations below would not
    // apply.
    if (!GstCaptureDriver::listCameras().empty())
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_FALSE(theApp.m_bCapConnected);
    EXPECT_TRUE(IsCaptureWindow(theApp.m_hCapWnd)) << "the window stays";
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(CaptureAppOnAShortSource, ASourceThatStopsDeliveringIsShownInOneBox)
{
    prepare();
    capSetCallbackOnVideoStream(theApp.m_hCapWnd, TakeEveryFrame);
    EXPECT_FALSE(capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE));
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "The video source stopped delivering pictures: the stream "
                                    "ended.\nThe transfer has ended.");
    EXPECT_EQ(boxes_.boxes[0].caption, kAppTitle);
    EXPECT_TRUE(boxes_.boxes[0].flags & MB_ICONERROR);
}

TEST_F(CaptureApp, PrepareCaptureParmsSetsFiveFieldsAndKeepsTheRest)
{
    // The starting values differ from the ones PrepareCaptureParms sets, so a field it failed to
    // write would show. Audio and the abort key must change, while the 7 in wNumVideoRequested
    // must survive, which it does only if the present setup is read, altered and written back.
    CAPTUREPARMS before = ReadSequenceSetup(theApp.m_hCapWnd);
    before.wNumVideoRequested = 7;
    before.fCaptureAudio = TRUE;
    before.vKeyAbort = 'Q';
    capCaptureSetSetup(theApp.m_hCapWnd, before);
    theApp.m_nCapRate = 66000;
    theApp.PrepareCaptureParms();
    const CAPTUREPARMS after = ReadSequenceSetup(theApp.m_hCapWnd);
    EXPECT_EQ(after.dwRequestMicroSecPerFrame, 66000u);
    EXPECT_FALSE(after.fCaptureAudio);
    EXPECT_EQ(after.vKeyAbort, 27u);
    EXPECT_FALSE(after.fAbortLeftMouse);
    EXPECT_FALSE(after.fAbortRightMouse);
    EXPECT_EQ(after.wNumVideoRequested, 7u);
    EXPECT_FALSE(after.fYield);
    EXPECT_EQ(theApp.m_CaptureParms.dwRequestMicroSecPerFrame, 66000u);
}

TEST_F(CaptureApp, EachFrameShowsItsNumberAndAFailedFrameAbortsOnce)
{
    prepare();
    // Only the name is set, for the title to show; no connection is opened, so the upload cannot
    // succeed.
    ServerOf::set(theApp.FtpControl(), "127.0.0.1");
    for (BOOL genPal : {FALSE, TRUE}) {
        SCOPED_TRACE(genPal ? "palette per frame" : "plain");
        theApp.m_bGenPal = genPal;
        MessageLog log;
        // Not logged in anywhere: the upload fails, and that is a failed frame.
        capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
        // One abort in both modes: a palette-per-frame sequence ends after its frame anyway, and a
        // failed frame must not add a second abort to that.
        EXPECT_EQ(log.count(WM_CAP_ABORT), 1);
        EXPECT_EQ(ReadStatus(theApp.m_hCapWnd).dwCurrentVideoFrame, 1u);
    }
    const std::vector<std::string> titles = FrameTitles(*texts_);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], "Qamo -- Connected to: 127.0.0.1  Capture Frame# 1");
    EXPECT_EQ(titles[1], "Qamo -- Connected to: 127.0.0.1  Capture Frame# 2");
    // The number goes up after it is shown, so it stands at 3 once frames 1 and 2 have had their
    // titles. It runs on from one sequence to the next, unlike dwCurrentVideoFrame, which read 1
    // after each.
    EXPECT_EQ(g_nFrameNumber, 3);

    // Before any login the title is the number alone.
    ServerOf::set(theApp.FtpControl(), "");
    capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
    EXPECT_EQ(FrameTitles(*texts_).back(), "  Capture Frame# 3");
}

TEST_F(CaptureApp, AFrameSmallerThanTheBufferExpectsFailsWithoutBeingRead)
{
    prepare();
    // Three bytes a pixel without row padding: 160 * 120 * 3 = 57600. The frame made below holds
    // half of that, 28800 bytes, and a copy of a full picture out of it would read past its end.
    const size_t frameBytes =
        size_t{theApp.m_CapStatus.uiImageWidth} * theApp.m_CapStatus.uiImageHeight * 3;
    std::vector<BYTE> shortFrame(frameBytes / 2, 0x11);
    VIDEOHDR header;
    header.lpData = shortFrame.data();
    header.dwBufferLength = header.dwBytesUsed = static_cast<DWORD>(shortFrame.size());
    std::memset(theApp.m_pImageBuffer, 0xAB, frameBytes);
    for (BOOL translate : {TRUE, FALSE}) {
        SCOPED_TRACE(translate ? "translate" : "as delivered");
        theApp.m_bTranslate = translate;
        boxes_.boxes.clear();
        MessageLog log;
        // The callback is called directly because the test pattern delivers only whole frames; a
        // sequence would not hand it a short one.
        EXPECT_EQ(VideoStreamCallback(theApp.m_hCapWnd, &header), FALSE);
        EXPECT_EQ(log.count(WM_CAP_ABORT), 1);
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_NE(boxes_.boxes[0].text.find("another size"), std::string::npos);
        EXPECT_EQ(theApp.m_pImageBuffer[0], 0xAB) << "nothing was copied";
    }
}

TEST_F(CaptureApp, AJpegFrameWithoutAnImageBufferFailsWithOneMessage)
{
    prepare();
    // The buffer comes from the C allocator, so free is its counterpart. The pointer and the row
    // count are cleared together, as both describe the same allocation.
    std::free(theApp.m_pImageBuffer); // as a failed allocation leaves it
    theApp.m_pImageBuffer = nullptr;
    theApp.m_nImageBufferRows = 0;
    // Translate has to be on, since with it off a frame goes up without the image buffer and its
    // absence would not matter.
    theApp.m_bTranslate = TRUE;
    MessageLog log;
    capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
    EXPECT_EQ(log.count(WM_CAP_ABORT), 1);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_NE(boxes_.boxes[0].text.find("not enough memory"), std::string::npos)
        << boxes_.boxes[0].text;
}

TEST_F(CaptureApp, TranslateDecidesWhetherTheImageBufferIsTouched)
{
    prepare();
    const UINT w = theApp.m_CapStatus.uiImageWidth, h = theApp.m_CapStatus.uiImageHeight;
    const size_t frameBytes = size_t{w} * h * 3;
    for (BOOL translate : {FALSE, TRUE}) {
        SCOPED_TRACE(translate ? "translate" : "as delivered");
        theApp.m_bTranslate = translate;
        std::memset(theApp.m_pImageBuffer, 0xAB, frameBytes);
        // No server is connected, so the upload fails, but the buffer is filled before that and
        // can still be examined.
        capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
        std::vector<BYTE> buffer(theApp.m_pImageBuffer, theApp.m_pImageBuffer + frameBytes);
        if (!translate) {
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB),
                      static_cast<std::ptrdiff_t>(frameBytes));
            continue;
        }
        // Upright: the buffer's first row is the top of the picture, light grey on the left.
        const Pixel topLeft = PixelAt(buffer, static_cast<int>(w), 0, 0);
        // The filler 0xAB is 171, so the limits also catch a buffer that was never written: 171 is
        // not above 180 at the top left, nor below 40 for the red at the bottom left.
        const Pixel bottomLeft = PixelAt(buffer, static_cast<int>(w), static_cast<int>(h) - 1, 0);
        EXPECT_GT(topLeft.r, 180);
        EXPECT_GT(topLeft.g, 180);
        EXPECT_LT(bottomLeft.r, 40);
        EXPECT_GT(bottomLeft.b, 80);
    }
}

// A sequence hands its frames top row first, as the image buffer holds them, so that no row is
// reversed twice. The buffer and the picture that goes up are byte for byte those of the same
// frame handed bottom row first, with Translate on (under a strip) and off, and through a whole
// sequence too.
TEST_F(CaptureAppOnAStillPicture, AFrameTopRowFirstMakesTheSameBufferAndPictureAsOneBottomRowFirst)
{
    prepare();
    // theApp is shared by the tests, so the settings changed here are put back at the end.
    const BOOL savedTranslate = theApp.m_bTranslate, savedStrip = theApp.m_bTextWindow;
    const int savedStripHeight = theApp.m_nWindowHeight;
    // The strip's settings come before the second AllocImageBuffer, because the buffer prepare()
    // made was sized without them. Each strip row adds 160 * 3 = 480 bytes behind the picture.
    theApp.m_nWindowHeight = 20;
    theApp.m_bTextWindow = TRUE;
    ASSERT_TRUE(theApp.AllocImageBuffer());
    const size_t w = theApp.m_CapStatus.uiImageWidth, h = theApp.m_CapStatus.uiImageHeight;
    const size_t frameBytes = w * h * 3;
    const size_t bufferBytes = theApp.m_nImageBufferRows * w * 3;
    // The bytes rise by 7 modulo 256, so one strip row starts 480 * 7 mod 256 = 32 above the row
    // before it. Strip rows that were swapped, reversed or shifted would not compare equal.
    for (size_t i = frameBytes; i < bufferBytes; ++i)
        theApp.m_pImageBuffer[i] = BYTE(i * 7); // strip rows, as a caption leaves them

    // One frame of the still picture in each order.
    CaptureDriver& driver = CaptureWindow::fromHandle(theApp.m_hCapWnd)->driver();
    std::vector<BYTE> topFirst, bottomFirst;
    ASSERT_EQ(driver.pullFrame(topFirst, 5000, CaptureDriver::Rows::TopFirst),
              CaptureDriver::Pull::Frame);
    // Without the third argument the driver hands the bottom row first.
    ASSERT_EQ(driver.pullFrame(bottomFirst, 5000), CaptureDriver::Pull::Frame);
    ASSERT_EQ(topFirst.size(), frameBytes);
    // Guards the test itself: a picture that looked the same upside down would pass every
    // comparison below even if the row order were ignored.
    ASSERT_NE(topFirst, bottomFirst);

    FakeFtpServer server;
    FtpOutcome outcome;
    ASSERT_TRUE(OpenServerConnection(theApp.FtpControl(), "127.0.0.1", server.port(), "qamo",
                                     "cam pass 1", "cam.jpg", outcome));
    // One row order's trip through the upload: the frame and its flags go in, and the image buffer
    // afterwards and the file the server received come out.
    struct Road {
        std::vector<BYTE>* frame;
        DWORD flags;
        std::vector<BYTE> buffer;
        std::string picture;
    };
    auto send = [&](Road& road) {
        // Only the picture's rows are refilled. The strip rows keep their pattern from one send to
        // the next, and the copy taken after sending includes them, so a send that disturbed them
        // would show.
        std::memset(theApp.m_pImageBuffer, 0xAB, frameBytes);
        VIDEOHDR header;
        header.lpData = road.frame->data();
        header.dwBufferLength = header.dwBytesUsed = static_cast<DWORD>(frameBytes);
        // The flag is all that tells SendStreamedFrame the row order; 0 means bottom row first.
        header.dwFlags = road.flags;
        EXPECT_TRUE(SendStreamedFrame(theApp, &header).ok());
        road.buffer.assign(theApp.m_pImageBuffer, theApp.m_pImageBuffer + bufferBytes);
        road.picture = server.files()["cam.jpg"];
    };
    for (BOOL translate : {TRUE, FALSE}) {
        SCOPED_TRACE(translate ? "translate" : "as delivered");
        theApp.m_bTranslate = translate;
        Road bottom{&bottomFirst, 0, {}, {}}, top{&topFirst, VHDR_TOP_ROW_FIRST, {}, {}};
        send(bottom);
        send(top);
        EXPECT_TRUE(bottom.buffer == top.buffer);
        // Two uploads that both left nothing would compare equal, so an empty picture is ruled out
        // first.
        EXPECT_FALSE(bottom.picture.empty());
        EXPECT_TRUE(bottom.picture == top.picture);
        if (translate)
            EXPECT_TRUE(std::equal(topFirst.begin(), topFirst.end(), top.buffer.begin()));
        else
            EXPECT_EQ(
                std::count(top.buffer.begin(), top.buffer.begin() + ptrdiff_t(frameBytes), 0xAB),
                ptrdiff_t(frameBytes));

        // The frame a sequence hands the program's stream callback: one, as palette per frame
        // ends the sequence after it.
        theApp.m_bGenPal = TRUE;
        // Filled again, so that what the last send left in the buffer cannot pass for the
        // sequence's own work.
        std::memset(theApp.m_pImageBuffer, 0xAB, frameBytes);
        capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
        theApp.m_bGenPal = FALSE;
        EXPECT_TRUE(std::equal(bottom.buffer.begin(), bottom.buffer.end(), theApp.m_pImageBuffer));
        EXPECT_TRUE(server.files()["cam.jpg"] == bottom.picture);
    }
    EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
    // The socket belongs to theApp and outlives this test, while the server is local to it, so the
    // connection is closed before the server goes.
    theApp.FtpControl().Close();
    theApp.m_bTranslate = savedTranslate;
    theApp.m_bTextWindow = savedStrip;
    theApp.m_nWindowHeight = savedStripHeight;
}

TEST_F(CaptureApp, PalettePerFrameUploadsOneFramePerPass)
{
    prepare();
    theApp.m_bGenPal = TRUE;
    // The loop runs while this flag is set, so the test sets it as a started transfer would.
    frame_->m_bTransferring = TRUE;
    MessageLog log;
    int sequences = 0;
    // The hook clears the flag while the third sequence message is on its way. That pass still
    // takes its frame, and the loop ends before a fourth palette, which gives three palettes,
    // three sequences and three titles.
    log.onMessage = [&](const MessageLog::Entry& e) {
        // Stop Transfer during the third pass.
        if (e.msg == WM_CAP_SEQUENCE_NOFILE && ++sequences == 3)
            frame_->m_bTransferring = FALSE;
    };
    theApp.RunGenPalCapture();
    EXPECT_FALSE(frame_->m_bTransferring);
    EXPECT_EQ(sequences, 3);
    int palettes = 0;
    for (size_t i = 0; i < log.entries.size(); ++i) {
        if (log.entries[i].msg != WM_CAP_PAL_AUTOCREATE)
            continue;
        ++palettes;
        // One frame to build the palette from, and at most 256 colours.
        EXPECT_EQ(log.entries[i].wParam, 1u);
        EXPECT_EQ(log.entries[i].lParam, 256);
        ASSERT_LT(i + 1, log.entries.size());
        EXPECT_EQ(log.entries[i + 1].msg, WM_CAP_SEQUENCE_NOFILE)
            << "a fresh palette, then a frame";
    }
    EXPECT_EQ(palettes, 3);
    const std::vector<std::string> titles = FrameTitles(*texts_);
    ASSERT_EQ(titles.size(), 3u) << "one frame per pass";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(titles[i], "  Capture Frame# " + std::to_string(i + 1));
}

TEST_F(CaptureApp, EscapeInTheMainWindowEndsThePalettePerFrameLoop)
{
    prepare();
    theApp.m_bGenPal = TRUE;
    frame_->m_bTransferring = TRUE;
    MessageLog log;
    int sequences = 0;
    log.onMessage = [&](const MessageLog::Entry& e) {
        // Posted rather than sent, so the key waits in the queue until the sequence handles events
        // instead of arriving inside this hook. Qt takes ownership of the event, hence the new
        // without a delete.
        if (e.msg == WM_CAP_SEQUENCE_NOFILE && ++sequences == 2)
            QCoreApplication::postEvent(
                frame_, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        if (sequences > 5) // the loop would run on
            frame_->m_bTransferring = FALSE;
    };
    theApp.RunGenPalCapture();
    EXPECT_EQ(sequences, 2);
    EXPECT_FALSE(frame_->m_bTransferring);
    EXPECT_EQ(ReadStatus(theApp.m_hCapWnd).dwReturn, CAP_SEQUENCE_USER_ABORT);
    // The first pass showed its frame; Escape ended the second before it had one to show.
    EXPECT_EQ(FrameTitles(*texts_).size(), 1u);
}

TEST_F(CaptureApp, PalettePerFrameEndsWhenTheCaptureWindowIsGone)
{
    prepare();
    theApp.m_bGenPal = TRUE;
    frame_->m_bTransferring = TRUE;
    // The flag stays set while the window goes, so the loop itself must notice the dead handle and
    // clear the flag; otherwise it would go round without end.
    CloseCaptureWindow(theApp.m_hCapWnd);
    theApp.RunGenPalCapture();
    EXPECT_FALSE(frame_->m_bTransferring);
}

TEST_F(CaptureApp, EscapeOnTheConsoleEndsASequenceAndThePalettePerFrameLoop)
{
    prepare();
    TerminalOnStdin terminal;
    ASSERT_TRUE(terminal.ok());

    {
        SCOPED_TRACE("yield callback");
        g_terminal = &terminal;
        g_frames = 0;
        capSetCallbackOnVideoStream(theApp.m_hCapWnd, TypingCallback);
        MessageLog log;
        capSendMessage(theApp.m_hCapWnd, WM_CAP_SEQUENCE_NOFILE);
        // At least 2 and not exactly 2, as the key is typed with typeLater and further frames may
        // pass before it is read.
        EXPECT_GE(g_frames, 2);
        EXPECT_LT(g_frames, 200) << "the Escape typed at frame 2 ended it";
        EXPECT_EQ(log.count(WM_CAP_ABORT), 1);
        EXPECT_EQ(log.count(WM_CAP_STOP), 0);
        // Reads the console until it is empty. An Escape left over from this block would otherwise
        // end the loop in the next one, whatever the loop did with its own key.
        while (ReadConsoleKey() != -1) {
        }
    }
    {
        SCOPED_TRACE("palette-per-frame loop");
        theApp.m_bGenPal = TRUE;
        frame_->m_bTransferring = TRUE;
        // Typed before the loop starts, so it is found before the first palette is made: one abort
        // and no WM_CAP_PAL_AUTOCREATE.
        ASSERT_TRUE(terminal.type("\x1b"));
        MessageLog log;
        theApp.RunGenPalCapture();
        EXPECT_FALSE(frame_->m_bTransferring);
        EXPECT_EQ(log.count(WM_CAP_PAL_AUTOCREATE), 0);
        EXPECT_EQ(log.count(WM_CAP_ABORT), 1);
    }
}

// Start-up through InitInstance on the test pattern, with the given lines in the profile's VIDEO
// section.
class CaptureStartup : public ::testing::Test
{
  protected:
    void start(const std::string& videoSection)
    {
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.path());
        const std::string bw = std::string(QAMO_BINARY_DIR) + "/qamo/bw.pal";
        // The palette and the profile must be in the folder before InitInstance runs, since
        // start-up reads both.
        WriteFile(dir_.file("bw.pal"), ReadFile(bw));
        WriteFile(dir_.file("qamo.INI"), "[VIDEO]\n" + videoSection);
        theApp.m_args = {"qamo",     "--profile", dir_.file("qamo.INI"),
                         "--source", "test",      "-Embedding"};
        ASSERT_TRUE(theApp.InitInstance());
        frame_ = MainFrame();
        ASSERT_TRUE(frame_);
        ASSERT_TRUE(theApp.m_bCapConnected);
    }
    void TearDown() override
    {
        // frame_ is still null when start() failed before it was set, and then there is no frame
        // to take down.
        if (frame_) {
            theApp.ExitInstance();
            delete MainFrame();
        }
    }

    TempDir dir_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    MessageBoxRecorder boxes_;
    // A member rather than a local in the tests, so it is already recording when start() runs and
    // holds the messages InitInstance sends.
    MessageLog log_;
    CMainFrame* frame_ = nullptr;
};

TEST_F(CaptureStartup, StartupSizesTheWindowSetsTheParametersAndLoadsBwPal)
{
    start("");
    auto* window = CaptureWindow::fromHandle(theApp.m_hCapWnd);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(),
              QSize(int(theApp.m_CapStatus.uiImageWidth), int(theApp.m_CapStatus.uiImageHeight)));
    EXPECT_EQ(theApp.m_CaptureParms.dwRequestMicroSecPerFrame, 66000u);
    EXPECT_EQ(theApp.m_CaptureParms.vKeyAbort, 27u);
    EXPECT_EQ(frame_->m_pDriverCaps, &theApp.m_CapDriverCaps);
    // The status read of AllocImageBuffer records the palette start-up loaded.
    const HPALETTE pal = theApp.m_CapStatus.hPalCurrent;
    // With no entries asked for and a null pointer, GetPaletteEntries returns how many the palette
    // has, so the array of 256 below is exactly filled.
    ASSERT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 256u);
    PALETTEENTRY e[256];
    GetPaletteEntries(pal, 0, 256, e);
    // Entry 100 being the grey 100, 100, 100 tells the loaded palette from one built out of the
    // coloured bars.
    EXPECT_TRUE(e[100].peRed == 100 && e[100].peGreen == 100 && e[100].peBlue == 100);
    EXPECT_EQ(log_.count(WM_CAP_PAL_AUTOCREATE), 0);
    EXPECT_EQ(log_.count(WM_CAP_PAL_OPEN), 1);
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(CaptureStartup, WithInitPaletteStartupBuildsThePaletteFromLiveFrames)
{
    // iFrame is the number of frames the palette is built from and arrives as the message's
    // wParam; the 256 in lParam is the limit on colours.
    start("InitPalette=1\niFrame=2\n");
    EXPECT_EQ(log_.count(WM_CAP_PAL_OPEN), 0);
    ASSERT_EQ(log_.count(WM_CAP_PAL_AUTOCREATE), 1);
    for (const MessageLog::Entry& e : log_.entries) {
        if (e.msg == WM_CAP_PAL_AUTOCREATE) {
            EXPECT_EQ(e.wParam, 2u);
            EXPECT_EQ(e.lParam, 256);
        }
    }
    const HPALETTE pal = theApp.m_CapStatus.hPalCurrent;
    // The count is asked for first because a palette built from frames may hold fewer than 256
    // colours.
    const UINT n = GetPaletteEntries(pal, 0, 0, nullptr);
    ASSERT_GT(n, 0u);
    std::vector<PALETTEENTRY> entries(n);
    GetPaletteEntries(pal, 0, n, entries.data());
    bool yellow = false;
    // Searches all entries, as the place a colour gets in a built palette is not fixed.
    for (const PALETTEENTRY& p : entries)
        yellow |= p.peRed == 255 && p.peGreen == 255 && p.peBlue == 0;
    EXPECT_TRUE(yellow) << "the test pattern's yellow bar";
}
