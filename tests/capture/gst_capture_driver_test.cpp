// The GStreamer driver behind a capture window: what it refuses, the frames it delivers, its
// dialogs, its settings file, and how it ends when its source stops. All on real sources.
#include "capture/capture_messages.h"
#include "capture/capture_window.h"
#include "capture/gst_capture_driver.h"
#include "capture/test_pattern_clock.h"
#include "capture/video_format_dialog.h"
#include "capture/video_source_dialog.h"
#include "platform/ini_profile.h"
#include "tests/capture/capture_test_support.h"
#include "tests/support/recorders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_user.h"

#include <QCheckBox>
#include <QDialog>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST(GstCaptureDriver, ADriverThatCannotStartDoesNotConnect)
{
    struct Case {
        std::string source;
        std::string reason;
    };
    std::vector<Case> cases = {{"/dev/video99", "/dev/video99"},
                               {"notanelement", "notanelement"},
                               {"videotestsrc ! fakesink", "no free output"},
                               {"videotestsrc ! jpegenc", "needs a decoder"}};
    if (GstCaptureDriver::listCameras().empty())
        cases.push_back({"auto", "no camera was found"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        MessageBoxRecorder boxes;
        HWND hWnd = capCreateCaptureWindowA(" ", WS_VISIBLE, 0, 0, 320, 240, nullptr, 0);
        ASSERT_TRUE(hWnd);
        CaptureErrorLog errors(hWnd);
        CaptureDriverOptions options;
        options.source = c.source;
        options.dwStartTimeoutMS = 2000;
        EXPECT_EQ(capDriverConnect(hWnd, 0, options), FALSE);
        auto* window = CaptureWindow::fromHandle(hWnd);
        EXPECT_NE(window->noPictureReason().find(c.reason), std::string::npos)
            << window->noPictureReason();

        // Only the Source dialog, to choose one that starts.
        CAPDRIVERCAPS caps;
        capDriverGetCaps(hWnd, caps);
        EXPECT_TRUE(caps.fHasDlgVideoSource);
        EXPECT_FALSE(caps.fCaptureInitialized || caps.fHasDlgVideoFormat ||
                     caps.fDriverSuppliesPalettes);
        EXPECT_EQ(ReadStatus(hWnd).uiImageWidth, 0u);
        EXPECT_EQ(RunSequence(hWnd, SequencePlan()), FALSE);
        EXPECT_EQ(g_sequence.frames, 0);
        EXPECT_EQ(capSendMessage(hWnd, WM_CAP_SET_PREVIEW, 1), FALSE);
        EXPECT_TRUE(boxes.boxes.empty() && errors.entries.empty()) << "no driver is no message";

        // The test pattern chosen there connects the driver.
        EXPECT_TRUE(WithModalDialog(
            "VideoSourceDialog",
            [](QDialog* d) {
                static_cast<VideoSourceDialog*>(d)->choose("test");
                d->accept();
                if (d->isVisible())
                    d->reject(); // refused: the test fails below, without a dialog left open
            },
            [&] { return capSendMessage(hWnd, WM_CAP_DLG_VIDEOSOURCE); }));
        capDriverGetCaps(hWnd, caps);
        EXPECT_TRUE(caps.fCaptureInitialized);
        EXPECT_TRUE(window->noPictureReason().empty()) << window->noPictureReason();
        SequencePlan run;
        run.safetyStopAt = 1;
        EXPECT_EQ(RunSequence(hWnd, run), TRUE);
        EXPECT_EQ(g_sequence.frames, 1);
        CloseCaptureWindow(hWnd);
    }
}

TEST(GstCaptureDriver, CapabilitiesTellTheTruth)
{
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "test");
    ASSERT_TRUE(hWnd);
    CAPDRIVERCAPS caps;
    caps.fHasOverlay = TRUE;
    EXPECT_TRUE(capDriverGetCaps(hWnd, caps));
    EXPECT_TRUE(caps.fCaptureInitialized);
    EXPECT_FALSE(caps.fHasOverlay);
    EXPECT_TRUE(caps.fHasDlgVideoSource && caps.fHasDlgVideoFormat && caps.fHasDlgVideoDisplay);
    EXPECT_TRUE(caps.fDriverSuppliesPalettes);
    EXPECT_EQ(capSendMessage(hWnd, WM_CAP_SET_OVERLAY, 1), FALSE);
    CloseCaptureWindow(hWnd);
}

TEST(GstCaptureDriver, FramesAreRgbRowsOfWTimes3BytesInTheOrderAskedFor)
{
    // The SMPTE bars: light grey at the top left, blue at the top right, dark blue at the
    // bottom left. 322 pixels make GStreamer pad its rows (stride 968, not 966). A source that
    // makes only another format and size has its frames converted and scaled when pulled.
    struct Case {
        const char* source;
        int w, h;
    };
    for (auto [source, w, h] :
         {Case{"test", 320, 240}, Case{"test", 322, 242},
          Case{"videotestsrc ! video/x-raw,format=YUY2,width=160,height=120", 322, 242}}) {
        SCOPED_TRACE(std::string(source) + " " + std::to_string(w) + "x" + std::to_string(h));
        TempDir dir;
        HWND hWnd = OpenCaptureWindow(dir, source, w, h);
        ASSERT_TRUE(hWnd);
        EXPECT_EQ(ReadStatus(hWnd).uiImageWidth, static_cast<UINT>(w));
        EXPECT_EQ(ReadStatus(hWnd).uiImageHeight, static_cast<UINT>(h));
        SequencePlan run;
        run.safetyStopAt = 1;
        ASSERT_EQ(RunSequence(hWnd, run), TRUE);
        const std::vector<BYTE>& f = g_sequence.firstFrame;
        ASSERT_EQ(f.size(), static_cast<size_t>(w) * h * 3);
        EXPECT_TRUE(g_sequence.firstFlags & VHDR_TOP_ROW_FIRST);

        // Every row of the bars' band, from its first to its last pixel.
        int badRows = 0;
        for (int fromTop = 0; fromTop < h / 2; ++fromTop) {
            const Pixel left = PixelAt(f, w, fromTop, 0);
            const Pixel right = PixelAt(f, w, fromTop, w - 1);
            const bool grey = left.r > 180 && left.g > 180 && left.b > 180;
            const bool blue = right.b > 180 && right.r < 40 && right.g < 40;
            if (!grey || !blue)
                ++badRows;
        }
        EXPECT_EQ(badRows, 0);
        const Pixel bottomLeft = PixelAt(f, w, h - 1, 0);
        EXPECT_LT(bottomLeft.r, 40);
        EXPECT_GT(bottomLeft.b, 80) << "a sequence's frames come top row first";

        // Asked for the bottom row first, the same rows in the other order (the bars' band: the
        // pattern's lowest band changes from frame to frame).
        std::vector<BYTE> bottomFirst;
        ASSERT_EQ(CaptureWindow::fromHandle(hWnd)->driver().pullFrame(bottomFirst, 1000),
                  CaptureDriver::Pull::Frame);
        ASSERT_EQ(bottomFirst.size(), f.size());
        const ptrdiff_t row = ptrdiff_t(w) * 3;
        int misplaced = 0;
        for (int r = 0; r < h / 2; ++r)
            misplaced += !std::equal(f.begin() + r * row, f.begin() + (r + 1) * row,
                                     bottomFirst.begin() + (h - 1 - r) * row);
        EXPECT_EQ(misplaced, 0);
        CloseCaptureWindow(hWnd);
    }
}

// The test pattern stands still, but each frame taken carries the time it was taken, drawn
// into its bottom right corner and nowhere else.
TEST(GstCaptureDriver, TheTestPatternShowsTheTimeEachFrameWasTaken)
{
    constexpr int w = 320, h = 240;
    const std::vector<BYTE> grey(size_t(w) * h * 3, 0x80);
    std::vector<BYTE> at10 = grey, at11 = grey;
    const ClockPlace place = StampClock(at10, w, h, 10, CaptureDriver::Rows::BottomFirst);
    StampClock(at11, w, h, 11, CaptureDriver::Rows::BottomFirst);
    EXPECT_NE(at10, at11) << "another second, another picture";
    ASSERT_GT(place.width, 0);
    EXPECT_LE(place.x + place.width, w);
    EXPECT_LE(place.y + place.height, h);
    EXPECT_GT(place.y, h / 2) << "below the bars";
    size_t changedOutside = 0, white = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel p = PixelAt(at10, w, h - 1 - y, x); // rows bottom first
            const bool inside = x >= place.x && x < place.x + place.width && y >= place.y &&
                                y < place.y + place.height;
            changedOutside += !inside && p.r != 0x80;
            white += inside && p.r == 255;
        }
    EXPECT_EQ(changedOutside, 0u);
    EXPECT_GT(white, 50u) << "digits are drawn";
    // Top row first, the same picture with its rows the other way round.
    std::vector<BYTE> topFirst = grey;
    StampClock(topFirst, w, h, 10, CaptureDriver::Rows::TopFirst);
    const size_t row = size_t(w) * 3;
    int misplaced = 0;
    for (int r = 0; r < h; ++r)
        misplaced += !std::equal(topFirst.begin() + r * row, topFirst.begin() + (r + 1) * row,
                                 at10.begin() + (h - 1 - r) * row);
    EXPECT_EQ(misplaced, 0) << "the clock sits in the bottom right corner either way";
    std::vector<BYTE> tiny(size_t(16) * 16 * 3, 0x80);
    EXPECT_EQ(StampClock(tiny, 16, 16, 10, CaptureDriver::Rows::BottomFirst).width, 0)
        << "no room, nothing drawn";
    EXPECT_EQ(tiny, std::vector<BYTE>(size_t(16) * 16 * 3, 0x80));

    // A frame of the driver's shows the time it was pulled at.
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "test", w, h);
    ASSERT_TRUE(hWnd);
    SequencePlan run;
    run.safetyStopAt = 1;
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(RunSequence(hWnd, run), TRUE);
    const std::time_t after = std::time(nullptr);
    const std::vector<BYTE>& frame = g_sequence.firstFrame;
    ASSERT_TRUE(g_sequence.firstFlags & VHDR_TOP_ROW_FIRST);
    bool shown = false;
    for (std::time_t t = before; t <= after && !shown; ++t) {
        std::vector<BYTE> stamped = frame;
        StampClock(stamped, w, h, t, CaptureDriver::Rows::TopFirst);
        shown = stamped == frame;
    }
    EXPECT_TRUE(shown) << "the frame carries the time it was taken";
    CloseCaptureWindow(hWnd);
}

TEST(GstCaptureDriver, TheFormatDialogChangesTheFrameSize)
{
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "test", 320, 240);
    ASSERT_TRUE(hWnd);
    auto* window = CaptureWindow::fromHandle(hWnd);

    // A size the driver refuses leaves everything as it was.
    std::string why;
    EXPECT_FALSE(window->driver().changeFrameSize(8, 8, &why));
    EXPECT_NE(why.find("between"), std::string::npos) << why;
    EXPECT_EQ(ReadStatus(hWnd).uiImageWidth, 320u);

    // Cancel changes nothing.
    WithModalDialog(
        "VideoFormatDialog",
        [](QDialog* d) {
            static_cast<VideoFormatDialog*>(d)->setFrameSize(640, 480);
            d->reject();
        },
        [&] { return capSendMessage(hWnd, WM_CAP_DLG_VIDEOFORMAT); });
    EXPECT_EQ(ReadStatus(hWnd).uiImageWidth, 320u);

    EXPECT_TRUE(WithModalDialog(
        "VideoFormatDialog",
        [](QDialog* d) {
            static_cast<VideoFormatDialog*>(d)->setFrameSize(160, 120);
            d->accept();
        },
        [&] { return capSendMessage(hWnd, WM_CAP_DLG_VIDEOFORMAT); }));
    const CAPSTATUS status = ReadStatus(hWnd);
    EXPECT_EQ(status.uiImageWidth, 160u);
    EXPECT_EQ(status.uiImageHeight, 120u);
    SequencePlan run;
    run.safetyStopAt = 2;
    ASSERT_EQ(RunSequence(hWnd, run), TRUE);
    EXPECT_EQ(g_sequence.firstFrame.size(), 160u * 120 * 3);
    EXPECT_EQ(g_sequence.wrongSizes, 0);
    // The driver keeps the size in its own file.
    IniProfile settings(dir.file("qamo-capture.INI"));
    EXPECT_EQ(settings.getInt("DRIVER", "Width", 0), 160);
    EXPECT_EQ(settings.getInt("DRIVER", "Height", 0), 120);
    CloseCaptureWindow(hWnd);
}

TEST(GstCaptureDriver, TheSourceDialogRefusesASourceThatDoesNotStart)
{
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "test", 160, 120);
    ASSERT_TRUE(hWnd);
    auto& driver = dynamic_cast<GstCaptureDriver&>(CaptureWindow::fromHandle(hWnd)->driver());
    struct Case {
        const char* pipeline;
        const char* reason;
    };
    const Case refused[] = {
        {"notanelement", "notanelement"},
        {"videotestsrc ! fakesink", "no free output"},
        {"audiotestsrc", "is not raw video"},
        {"", "Type a GStreamer source pipeline"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.pipeline);
        VideoSourceDialog dialog(driver);
        dialog.show();
        dialog.choose(c.pipeline);
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << "a refused source keeps the dialog open";
        EXPECT_NE(dialog.errorText().toStdString().find(c.reason), std::string::npos)
            << dialog.errorText().toStdString();
        EXPECT_EQ(driver.source(), "test");
        SequencePlan run;
        run.safetyStopAt = 1;
        EXPECT_EQ(RunSequence(hWnd, run), TRUE) << "the previous source runs on";
        EXPECT_EQ(PixelAt(g_sequence.firstFrame, 160, 0, 159).b, 255);
    }

    const std::string red = "videotestsrc is-live=true pattern=red";
    VideoSourceDialog dialog(driver);
    dialog.show();
    dialog.choose(red);
    EXPECT_EQ(dialog.chosenSource(), red);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(driver.source(), red);
    SequencePlan run;
    run.safetyStopAt = 1;
    ASSERT_EQ(RunSequence(hWnd, run), TRUE);
    const Pixel p = PixelAt(g_sequence.firstFrame, 160, 60, 80);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.g + p.b, 0);
    EXPECT_EQ(IniProfile(dir.file("qamo-capture.INI")).getString("DRIVER", "Source", ""), red);
    CloseCaptureWindow(hWnd);
}

TEST(GstCaptureDriver, ASourceChosenForOneRunIsNotStored)
{
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "test", 160, 120);
    ASSERT_TRUE(hWnd);
    auto* window = CaptureWindow::fromHandle(hWnd);
    std::string why;
    ASSERT_TRUE(window->driver().changeFrameSize(176, 144, &why)) << why;
    IniProfile settings(dir.file("qamo-capture.INI"));
    EXPECT_EQ(settings.getString("DRIVER", "Source", "none"), "auto");
    EXPECT_EQ(settings.getInt("DRIVER", "Width", 0), 176);
    CloseCaptureWindow(hWnd);
}

TEST(GstCaptureDriver, ASourceSlowerThanThePeriodIsWaitedForNotCalledStopped)
{
    // One picture a second, asked for every 0.7 s: each frame is due 0.3 s before it comes,
    // well inside the 0.8 s the source may stay silent, though a second passes between pictures.
    // (The pipeline ends in caps, as users write it.)
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "videotestsrc is-live=true ! video/x-raw,framerate=1/1", 160,
                                  120, 800);
    ASSERT_TRUE(hWnd);
    SetPeriod(hWnd, 700000);
    CaptureErrorLog errors(hWnd);
    SequencePlan run;
    run.safetyStopAt = 3;
    RunSequence(hWnd, run);
    EXPECT_EQ(g_sequence.frames, 3);
    EXPECT_TRUE(errors.entries.empty()) << errors.entries[0].text;
    EXPECT_EQ(ReadStatus(hWnd).dwReturn, CAP_SEQUENCE_STOPPED);
    CloseCaptureWindow(hWnd);
}

TEST(GstCaptureDriver, ASourceThatStopsDeliveringEndsTheSequenceWithOneError)
{
    struct Case {
        const char* source;
        const char* reason;
    };
    const Case cases[] = {
        {"videotestsrc is-live=true num-buffers=3", "the stream ended"},
        {"videotestsrc is-live=true ! identity error-after=3", "Failed after iterations"},
        {"videotestsrc is-live=true ! identity sleep-time=600000", "no picture came for 0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        TempDir dir;
        HWND hWnd = OpenCaptureWindow(dir, c.source, 160, 120, 200);
        ASSERT_TRUE(hWnd);
        SetPeriod(hWnd, 1000);
        CaptureErrorLog errors(hWnd);
        SequencePlan run;
        run.safetyStopAt = 1000;
        EXPECT_EQ(RunSequence(hWnd, run), FALSE);
        EXPECT_GE(g_sequence.frames, 1);
        EXPECT_LE(g_sequence.frames, 3);
        ASSERT_EQ(errors.entries.size(), 1u);
        EXPECT_EQ(errors.entries[0].id, CAPERR_SOURCE_STOPPED);
        EXPECT_NE(errors.entries[0].text.find(c.reason), std::string::npos)
            << errors.entries[0].text;
        const CAPSTATUS status = ReadStatus(hWnd);
        EXPECT_FALSE(status.fCapturingNow);
        EXPECT_EQ(status.dwReturn, CAP_SEQUENCE_SOURCE_FAILED);

        // Still usable: the next sequence starts the source again.
        errors.entries.clear();
        SequencePlan again;
        again.safetyStopAt = 1;
        EXPECT_EQ(RunSequence(hWnd, again), TRUE);
        EXPECT_EQ(g_sequence.frames, 1);
        EXPECT_TRUE(errors.entries.empty());
        CloseCaptureWindow(hWnd);
    }
}

TEST(GstCaptureDriver, PreviewFreezeAndTheDisplayDialog)
{
    TempDir dir;
    HWND hWnd = OpenCaptureWindow(dir, "test", 160, 120);
    ASSERT_TRUE(hWnd);
    auto* window = CaptureWindow::fromHandle(hWnd);
    capSendMessage(hWnd, WM_CAP_SET_PREVIEWRATE, 10);
    ASSERT_TRUE(capSendMessage(hWnd, WM_CAP_SET_PREVIEW, 1));
    EXPECT_TRUE(ReadStatus(hWnd).fLiveWindow);
    ASSERT_TRUE(WaitUntil([&] { return !window->shownImage().isNull(); }));
    EXPECT_EQ(window->shownImage().pixelColor(0, 0).red(), 255);
    EXPECT_EQ(window->shownImage().pixelColor(159, 0).blue(), 255);

    // Mirrored on screen: the blue bar comes to the left.
    EXPECT_TRUE(WithModalDialog(
        "VideoDisplayDialog",
        [](QDialog* d) {
            d->findChild<QCheckBox*>("mirrorCheck")->setChecked(true);
            d->accept();
        },
        [&] { return capSendMessage(hWnd, WM_CAP_DLG_VIDEODISPLAY); }));
    EXPECT_TRUE(capSendMessage(hWnd, WM_CAP_GRAB_FRAME));
    EXPECT_FALSE(ReadStatus(hWnd).fLiveWindow) << "freeze ends the preview";
    const QColor left = window->shownImage().pixelColor(0, 0);
    EXPECT_EQ(left.blue(), 255);
    EXPECT_EQ(left.red(), 0);
    EXPECT_EQ(IniProfile(dir.file("qamo-capture.INI")).getInt("DRIVER", "Mirror", 0), 1);

    // The frames themselves are never mirrored.
    SequencePlan run;
    run.safetyStopAt = 1;
    ASSERT_EQ(RunSequence(hWnd, run), TRUE);
    EXPECT_EQ(PixelAt(g_sequence.firstFrame, 160, 0, 0).r, 255);
    CloseCaptureWindow(hWnd);
}

// Without a window a frame is taken every so often, and the source is asked for fewer frames:
// three for each one taken, at least two a second, and its own rate when that would be as many.
// A source that cannot lower its rate still delivers.
TEST(GstCaptureDriver, WithoutAWindowTheSourceIsAskedForOnlyTheFramesThatAreUsed)
{
    struct Rate {
        DWORD usedEveryUS;
        int fps;
    };
    for (auto [usedEveryUS, fps] : {Rate{0, 0}, Rate{66000, 0}, Rate{100000, 0}, Rate{200000, 15},
                                    Rate{1000000, 3}, Rate{5000000, 2}, Rate{600000000, 2}})
        EXPECT_EQ(GstCaptureDriver::FramesPerSecondFor(usedEveryUS), fps) << usedEveryUS;

    for (const char* source : {"test", "videotestsrc is-live=true ! video/x-raw,framerate=30/1"}) {
        SCOPED_TRACE(source);
        TempDir dir;
        GstCaptureDriver driver;
        CaptureDriverOptions options;
        options.settingsFile = dir.file("capture.INI");
        options.source = source;
        options.dwFramesUsedEveryUS = 1000000;
        ASSERT_TRUE(driver.connect(options)) << driver.lastError();
        ASSERT_TRUE(driver.start()) << driver.lastError();
        std::vector<BYTE> frame;
        CaptureDriver::Pull pulled = CaptureDriver::Pull::NoFrame;
        for (int tries = 0; tries < 50 && pulled == CaptureDriver::Pull::NoFrame; ++tries)
            pulled = driver.pullFrame(frame, 100);
        EXPECT_EQ(pulled, CaptureDriver::Pull::Frame) << driver.lastError();
        EXPECT_EQ(frame.size(), size_t(driver.width()) * driver.height() * 3);
        driver.stop(std::string());
    }
}

// A file or a pattern drawn without a clock makes pictures as fast as it can: it must wait for
// each to be taken, not run ahead and drop them (a file would be over in seconds).
TEST(GstCaptureDriver, ASourceThatIsNotLiveGivesEveryPictureInTurn)
{
    TempDir dir;
    GstCaptureDriver driver;
    CaptureDriverOptions options;
    options.settingsFile = dir.file("capture.INI");
    options.source = "videotestsrc is-live=false num-buffers=30 pattern=ball";
    ASSERT_TRUE(driver.connect(options)) << driver.lastError();
    ASSERT_TRUE(driver.start()) << driver.lastError();
    std::vector<BYTE> frame;
    int pictures = 0;
    for (int pulls = 0; pulls < 200; ++pulls) {
        const CaptureDriver::Pull pulled = driver.pullFrame(frame, 1000);
        if (pulled == CaptureDriver::Pull::Ended)
            break;
        if (pulled == CaptureDriver::Pull::Frame)
            ++pictures;
        // Slower than the source could make them.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(pictures, 30) << driver.lastError();
    driver.stop(std::string());
}

// A pipeline can write files and connect anywhere: from the settings file it runs only when no
// one else can have put it there. This one leaves a marker file when it runs.
TEST(GstCaptureDriver, AStoredPipelineRunsOnlyFromAFileOnlyTheUserCanHaveWritten)
{
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        bool otherOwner;     // the file belongs to another user (planted as root only)
        const char* source;  // in the file; null: the pipeline that leaves the marker
        const char* forRun;  // the source given for this run, as --source does
        const char* runs;    // the source that runs; null: the pipeline
        const char* refusal; // a part of what the program is told; "" when nothing
    };
    const Case cases[] = {
        {"a private file", 0700, 0600, false, nullptr, "", nullptr, ""},
        {"a file others may read", 0755, 0644, false, nullptr, "", nullptr, ""},
        {"a file its group may write", 0700, 0664, false, nullptr, "", "auto",
         "group or others may write it (mode 0664): the first camera is used instead."},
        {"a folder anyone may write", 0777, 0644, false, nullptr, "", "auto",
         "may write the folder"},
        {"a file of another user", 0755, 0644, true, nullptr, "", "auto",
         "it belongs to another user (uid 65534)"},
        {"the test pattern from a shared file", 0777, 0666, false, "test", "", "test", ""},
        {"a source given for the run", 0700, 0664, false, nullptr, "test", "test", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && ::geteuid() != 0)
            continue;
        TempDir dir;
        const std::string marker = dir.file("marker");
        const std::string pipeline = "videotestsrc num-buffers=1 ! filesink location=" + marker +
                                     " videotestsrc is-live=true";
        const std::string stored = c.source ? c.source : pipeline;
        const std::string file =
            PlantFile(dir.path(), "cfg", c.folderMode, "qamo-capture.INI", c.fileMode,
                      "[DRIVER]\nSource=" + stored + "\nWidth=160\nHeight=120\n", c.otherOwner);
        ASSERT_FALSE(file.empty());

        GstCaptureDriver driver;
        CaptureDriverOptions options;
        options.settingsFile = file;
        options.source = c.forRun;
        options.fReadOnlySettings = true;
        std::vector<std::string> told;
        options.settingNotTaken = [&](const std::string& text) { told.push_back(text); };
        const bool connected = driver.connect(options);
        const std::string runs = c.runs ? c.runs : pipeline;
        EXPECT_EQ(driver.source(), runs);
        EXPECT_EQ(FileExists(marker), runs == pipeline);
        if (runs != "auto") {
            EXPECT_TRUE(connected) << driver.lastError();
        }
        if (*c.refusal == '\0') {
            EXPECT_TRUE(told.empty()) << told.front();
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].rfind("The source pipeline in " + file + " is not used, as ", 0), 0u)
                << told[0];
            EXPECT_NE(told[0].find(c.refusal), std::string::npos) << told[0];
        }
        driver.disconnect();
    }
}
